// The directory of a zip archive held in a C FILE: its end records, its central directory and a
// member's local header, with the 64-bit sizes and offsets of zip64 archives.
//
// Read here rather than through minizip: the system's minizip (1.1) takes a zip64 extra field's values
// only where unsigned long has 32 bits, so on 64-bit Linux it sees a zip64 member as 4 GiB - 1 bytes
// at offset 4 GiB - 1 and cannot read past about 2 GiB of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One member as the central directory records it. Sizes and offset are the zip64 values where the
// 32-bit fields hold 0xFFFFFFFF; the offset counts from the start of the file.
struct VornZipEntry {
    std::string name;
    uint16_t madeBy = 0;  // high byte: the system that wrote it (3 = Unix)
    uint16_t flags = 0;   // bit 0: encrypted; bit 3: sizes in a data descriptor
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint32_t crc = 0;
    uint64_t packedSize = 0;  // compressed
    uint64_t size = 0;        // uncompressed
    uint64_t headerOffset = 0;
    uint32_t externalAttributes = 0;

    // A folder entry: its name ends with a slash, or its attributes say so (DOS or Unix).
    bool isDirectory() const;
};

// The member a STEP archive is read from: the first named "ISO-10303-21.txt", else "ISO-10303-28.xml",
// else "iso_10303_28.xml" (in any letter case), else the first member.
struct VornZipChoice {
    VornZipEntry entry;
    bool found = false;   // the archive has a member at all
    bool byName = false;  // chosen by one of those names, not as the first member
};

// Reads the end records and the central directory of the archive in `file` and chooses its member;
// false with the reason in *why (no end record, a directory outside the file or cut short, a
// multi-part archive, a read or seek error).
bool vorn_zip_choose_member(FILE* file, VornZipChoice* choice, std::string* why);

// Reads the member's local header, which must agree with its central directory entry, and answers in
// *offset where the member's data begins; false with the reason in *why.
bool vorn_zip_data_offset(FILE* file, const VornZipEntry& entry, uint64_t* offset, std::string* why);

// Replaces each of *size, *packedSize and *offset (null: not recorded in this header) that holds
// 0xFFFFFFFF by the next 64-bit value of the zip64 extra field (header id 1) in `extra`, in that
// order. Values stay when the extra data has no such field; false when the field is too short.
bool vorn_zip64_values(const unsigned char* extra, size_t length, uint64_t* size, uint64_t* packedSize,
                       uint64_t* offset);

// A member's name as messages show it: control bytes and quotes as '?', a long one cut with its length.
std::string vorn_zip_shown_name(const std::string& name);
