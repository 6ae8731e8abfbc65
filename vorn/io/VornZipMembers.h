// Streams over one member of a zip archive (minizip): reading an opened member, writing a new one.
#pragma once

#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"

// Reads the member that is open in the unzip handle `zip` (not owned). A read error, a CRC mismatch
// or fewer bytes than the member's recorded size at its end is reported once and ends the stream
// (failed()).
class VornInputZipMember : public VornInputStream {
public:
    VornInputZipMember(void* zip, const char* name);
    uint64_t fill() override;

private:
    void* zip_;
    bool ended_ = false;
    uint64_t total_ = 0;  // bytes delivered so far
};

// Writes into the member open for writing in the zip handle `zip` (not owned).
class VornOutputZipMember : public VornOutputStream {
public:
    VornOutputZipMember(void* zip, const char* name);
    int32_t flush() override;

private:
    void* zip_;
};
