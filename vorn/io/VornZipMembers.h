// Streams over one member of a zip archive: reading a member's data, writing a new one (minizip).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"
#include "vorn/io/zip_directory.h"

struct z_stream_s;

// Reads the data of one zip member straight from the archive's C FILE (not owned), inflating a
// deflated member, and checks it at its end against the central directory: its CRC-32, its size and
// the size of its compressed data. A mismatch, damaged compressed data or a read error is reported
// once and ends the stream (failed(), with the fault as its stop reason); so does data that runs past
// the size recorded for it, as soon as it does.
class VornInputZipMember : public VornInputStream {
public:
    VornInputZipMember(FILE* file, const VornZipEntry& entry, uint64_t dataOffset, const char* name);
    ~VornInputZipMember() override;
    uint64_t fill() override;

private:
    uint64_t fillStored();
    uint64_t fillInflated();
    // Fault found: reported, the stream ends; answers 0 for the fill.
    uint64_t fail(const std::string& what);
    // The data ended: the checks against the central directory; answers 0 for the fill.
    uint64_t finish();
    bool readPacked(unsigned char* into, uint64_t bytes);

    FILE* file_;
    VornZipEntry entry_;
    uint64_t dataOffset_;
    uint64_t packedLeft_;      // compressed bytes not yet read from the file
    uint64_t total_ = 0;       // bytes delivered so far
    uint32_t crc_ = 0;         // CRC-32 of those bytes
    bool started_ = false;     // the file is at the member's data
    bool ended_ = false;
    bool streamEnded_ = false; // the deflate data reached its end
    z_stream_s* zstream_ = nullptr;
    std::vector<unsigned char> packed_;
};

// Writes into the member open for writing in the zip handle `zip` (not owned).
class VornOutputZipMember : public VornOutputStream {
public:
    VornOutputZipMember(void* zip, const char* name);
    int32_t flush() override;

private:
    void* zip_;
};
