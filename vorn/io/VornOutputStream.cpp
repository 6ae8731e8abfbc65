// Buffered byte output: the base stream and the stream over a C FILE.
#include "vorn/io/VornOutputStream.h"

#include <cstring>

// Gathers bytes in a fixed buffer that the put calls empty through makeRoom and the virtual flush,
// and only once it is full. A last partial buffer therefore stays behind until flush or file is
// called on the file stream.
VornOutputStream::VornOutputStream() : buffer_(new unsigned char[kCapacity]) {}

VornOutputStream::~VornOutputStream() { delete[] buffer_; }

int32_t VornOutputStream::flush() { return error_; }

FILE* VornOutputStream::file() { return nullptr; }

bool VornOutputStream::makeRoom() {
    if (flush() != 0) return false;
    // A stream without a target empties nothing: refuse rather than overrun the buffer.
    if (count_ >= kCapacity) {
        if (error_ == 0) error_ = 1;
        return false;
    }
    return true;
}

int64_t VornOutputStream::putString(const char* s) {
    if (!s) return 0;
    return putBytes(s, strlen(s));
}

int64_t VornOutputStream::putBytes(const char* s, uint64_t n) {
    uint64_t done = 0;
    while (done < n) {
        if (count_ >= kCapacity && !makeRoom()) return -1;
        // 5000 bytes put into an empty buffer go as 4096, a flush, then 904.
        uint64_t room = kCapacity - count_;
        uint64_t take = n - done < room ? n - done : room;
        memcpy(buffer_ + count_, s + done, take);
        count_ += take;
        done += take;
    }
    return static_cast<int64_t>(n);
}

VornOutputFile::VornOutputFile(FILE* file, const char* path) : file_(file) { setName(path); }

int32_t VornOutputFile::flush() {
    // With no FILE the count stays, so makeRoom finds a full buffer still full and sets the error.
    if (count() == 0 || !file_) return error();
    if (fwrite(buffer(), 1, count(), file_) != count()) setError(1);
    // Emptied even after a short write: those bytes are not retried, and the lasting error makes
    // makeRoom refuse from then on.
    setCount(0);
    return error();
}

FILE* VornOutputFile::file() {
    flush();
    return file_;
}
