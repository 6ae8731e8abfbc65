// Buffered byte output for the design writers: the base stream and the stream over a C FILE.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vorn/core/VornString.h"

// A 4096-byte buffer emptied by one virtual operation. `error` is 0 while all is well,
// 1 after a failed write, -2 after a zlib stream error, and is never cleared.
// Destroying a stream does not flush it: whoever built it flushes first.
class VornOutputStream {
public:
    static constexpr uint64_t kCapacity = 4096;

    VornOutputStream();
    virtual ~VornOutputStream();
    VornOutputStream(const VornOutputStream&) = delete;
    VornOutputStream& operator=(const VornOutputStream&) = delete;

    // Empties the buffer; answers `error`.
    virtual int32_t flush();
    // The C FILE behind the stream, null when there is none.
    virtual FILE* file();

    // Stores one byte: 1, or -1 when the full buffer could not be emptied.
    int putChar(int c) {
        if (count_ >= kCapacity && !makeRoom()) return -1;
        buffer_[count_++] = static_cast<unsigned char>(c);
        return 1;
    }
    // Stores a C string: its length, 0 for null, -1 as soon as a flush fails.
    int64_t putString(const char* s);
    // Stores n bytes: n, or -1 as soon as a flush fails.
    int64_t putBytes(const char* s, uint64_t n);

    const char* name() const { return name_.text(); }
    void setName(const char* name) { name_.assign(name); }

    int32_t error() const { return error_; }
    unsigned char* buffer() { return buffer_; }
    uint64_t capacity() const { return kCapacity; }
    uint64_t count() const { return count_; }
    void setCount(uint64_t count) { count_ = count; }

protected:
    void setError(int32_t error) { error_ = error; }

private:
    // Flushes a full buffer; false when that left no room (failure, or no target).
    bool makeRoom();

    VornString name_;
    unsigned char* buffer_;
    uint64_t count_ = 0;
    int32_t error_ = 0;
};

// Output to a C FILE that the caller opened and will close.
class VornOutputFile : public VornOutputStream {
public:
    VornOutputFile(FILE* file, const char* path);
    int32_t flush() override;
    // Empties the buffer first, so that the FILE holds every byte put so far.
    FILE* file() override;

private:
    FILE* file_;
};
