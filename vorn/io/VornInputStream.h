// Buffered byte input for the design readers: the base stream and the stream over a C FILE.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vorn/core/VornString.h"

// A 4096-byte buffer refilled by one virtual operation. Two spare bytes sit in front of
// the fill area so that a scanner can put back two bytes even right after a refill.
class VornInputStream {
public:
    static constexpr uint64_t kCapacity = 4096;
    static constexpr uint64_t kStart = 2;

    VornInputStream();
    virtual ~VornInputStream();
    VornInputStream(const VornInputStream&) = delete;
    VornInputStream& operator=(const VornInputStream&) = delete;

    // Refills the buffer at buffer[start]; answers the bytes delivered, 0 at the end.
    virtual uint64_t fill();
    // The C FILE behind the stream, null when there is none.
    virtual FILE* file();

    // Next byte as 0..255, -1 at the end.
    int getChar() {
        if (pos_ >= end_ && fill() == 0) return -1;
        return buffer_[pos_++];
    }
    // Steps back one byte and stores c there; at most two bytes after a refill.
    void putBack(int c) {
        if (c < 0 || pos_ == 0) return;
        buffer_[--pos_] = static_cast<unsigned char>(c);
    }

    const char* name() const { return name_.text(); }
    void setName(const char* name) { name_.assign(name); }

    // True once the source failed (damaged or truncated data); the failure has been reported.
    bool failed() const { return failed_; }
    // Set by a reader that stopped before the end of its format's data (a cut or broken file), and
    // handed outwards by the container formats. Whatever was read stays usable, but the file was
    // not read whole. `why`, when the reader can name it, says where and what stopped it ("line 10:
    // a second DATA section ..."); the first one given is kept.
    void setStoppedEarly(const char* why = nullptr) {
        stoppedEarly_ = true;
        if (why && *why && stopReason_.isEmpty()) stopReason_.assign(why);
    }
    bool stoppedEarly() const { return stoppedEarly_ || failed_; }
    // Why the read stopped, as given to setStoppedEarly; "" when unnamed.
    const char* stopReason() const { return stopReason_.isEmpty() ? "" : stopReason_.text(); }

    unsigned char* buffer() { return buffer_; }
    uint64_t capacity() const { return kCapacity; }
    uint64_t start() const { return kStart; }
    uint64_t pos() const { return pos_; }
    uint64_t end() const { return end_; }
    void setPos(uint64_t pos) { pos_ = pos; }

protected:
    // Marks a fill of n bytes at buffer[start] (n may be 0: end of input).
    uint64_t delivered(uint64_t n) {
        pos_ = kStart;
        end_ = kStart + n;
        return n;
    }
    // The source is damaged or could not be read (already reported). `why` names the fault and takes
    // the place of any stop reason given before: the reader's own complaints follow from it.
    void setFailed(const char* why = nullptr) {
        failed_ = true;
        if (why && *why) stopReason_.assign(why);
    }

private:
    VornString name_;
    unsigned char* buffer_;
    uint64_t pos_ = kStart;
    uint64_t end_ = kStart;
    bool failed_ = false;
    bool stoppedEarly_ = false;
    VornString stopReason_;
};

// Input from a C FILE that the caller opened and will close.
class VornInputFile : public VornInputStream {
public:
    VornInputFile(FILE* file, const char* name);
    uint64_t fill() override;
    FILE* file() override { return file_; }

private:
    FILE* file_;
};
