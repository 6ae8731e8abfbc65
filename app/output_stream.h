// A -o that names one of the program's streams ("-" and /dev/stdout for standard output, /dev/stderr,
// /dev/fd/N): the CLI text goes to that descriptor as it stands, at its offset (appended where it was
// opened to append). Written through the name, the stream's file was replaced by a new one, and the
// text it held before was lost. The console then moves to standard error, so that the layers and the
// run's messages do not mix.
#pragma once

#include <cstddef>
#include <string>

// The descriptor number the output name stands for, or -1 for a name of a file.
int output_stream_number(const std::string& path);

// Takes the stream over for the CLI text: answers a descriptor of the run's own onto it (-1 with errno
// set when the stream is not open for writing); from then on console lines go to standard error,
// unless the stream is standard error itself.
int take_output_stream(int number);

// Writes all of the bytes at the descriptor's offset; false with errno set when it refuses some.
bool write_all(int fd, const char* data, size_t size);
