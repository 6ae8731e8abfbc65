// Buffered byte input: the base stream and the stream over a C FILE.
#include "vorn/io/VornInputStream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "vorn/core/VornMessage.h"

VornInputStream::VornInputStream() : buffer_(new unsigned char[kStart + kCapacity]) {}

VornInputStream::~VornInputStream() { delete[] buffer_; }

uint64_t VornInputStream::fill() { return delivered(0); }

FILE* VornInputStream::file() { return nullptr; }

VornInputFile::VornInputFile(FILE* file, const char* name) : file_(file) { setName(name); }

uint64_t VornInputFile::fill() {
    if (!file_ || feof(file_)) return delivered(0);
    errno = 0;
    size_t n = fread(buffer() + start(), 1, capacity(), file_);
    if (n < capacity() && ferror(file_) && !failed()) {
        // A read error is not the end of the file: say so once, the reader sees the end.
        const std::string what = errno ? std::strerror(errno) : "unknown error";
        setFailed();
        setStoppedEarly(("read error: " + what).c_str());
        vorn_error(vorn_p21_errors(), "%s: Error reading file: %s", name() ? name() : "stream", what.c_str());
    }
    return delivered(n);
}
