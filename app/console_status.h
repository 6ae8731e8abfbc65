// The run's console (standard output): its progress lines and messages. A console that can no longer
// be written (its reader went away, its disk is full) ends the run: what the run would say is lost,
// and slicing on for nobody could take hours.
#pragma once

#include <cstdio>
#include <string>

// Opens /dev/null on any of the standard streams' descriptors (0 to 2) that the program was started
// without: the first file opened would take that number, and with standard output closed the
// progress lines went into the CLI file being written. Standard output and error shared in non-blocking
// mode are opened again, blocking, for this process alone: a slow reader then makes the run wait, not fail.
void console_open_standard_streams();

// Writes console text; false when the stream refused it (its errno kept for console_failure).
bool console_put(std::FILE* stream, const char* text);

// Whether a write to the stream failed, here or anywhere else it was written to.
bool console_failed(std::FILE* stream);

// "Standard output could not be written: Broken pipe" (without the reason when no failed write
// here kept one).
std::string console_failure(std::FILE* stream);
