// The CLI file written under a temporary name and put in place only when whole, so that a failed or
// interrupted run leaves an earlier file as it was: the temporary lies beside the file the output path
// names (links followed) and is renamed over it; a device or pipe named as the output (/dev/null, a
// FIFO) or a stream of the program (output_stream.h) gets the finished file's bytes copied in, from a
// temporary in the temporary directory. While
// the temporary exists an interrupt removes it (interrupt_cleanup.h).
#pragma once

#include <cstdio>
#include <string>

struct CliSave {
    std::string path;       // the output as named
    bool special = false;   // a device, pipe or stream: copied into, not renamed over
    int stream_fd = -1;     // a stream the output name stands for (output_stream.h), written as it is
    std::string target;     // the file the temporary is renamed over
    std::string temp_base;  // the temporary's name less its random suffix
    std::string temp_path;  // the temporary, once made
};

// Makes the temporary for path and opens it for writing; null, with errno set, when it cannot be made.
// stream_fd >= 0: the output is that descriptor, which path names (output_stream.h).
std::FILE* cli_save_open(const std::string& path, CliSave* save, int stream_fd = -1);
// The directory the temporary lies in, in full where it can be told, for messages.
std::string cli_save_directory(const CliSave& save);
// A directory in full (links and dots resolved) where it can be told, else as given, for messages.
std::string cli_full_directory(const std::string& dir);
// Removes the temporary of a run that failed.
void cli_save_discard(const CliSave& save);
// Puts the finished (closed) temporary in place; 1, or 0 with the reason in error.
int cli_save_commit(const CliSave& save, std::string& error);
