// Zip archives written byte by byte, for the tests and the fuzz mutator that need members a zip
// library would not write: wrong checksums or sizes, zip64 records, data descriptors, other methods,
// members far into a sparse file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/gzip_bytes.h"

struct ZipEntrySpec {
    ZipEntrySpec(std::string name = "", std::string data = "", bool deflated = true)
        : name(std::move(name)), data(std::move(data)), deflated(deflated) {}

    std::string name;
    std::string data;                    // the member's bytes
    bool deflated = true;                // else stored
    uint64_t hole = 0;                   // a stored member of this many zero bytes, left unwritten (`data` unused)
    bool zip64 = false;                  // sizes and offset in zip64 extra fields, their 32-bit fields 0xFFFFFFFF
    bool descriptor = false;             // flag bit 3: no sizes in the local header, a data descriptor after the data
    uint16_t flags = 0;                  // further flag bits (bit 0: encrypted)
    std::optional<uint16_t> method;      // recorded instead of the true one
    std::optional<uint32_t> crc;         // recorded (in both headers) instead of the true one
    std::optional<uint64_t> size;        // recorded uncompressed size instead of the true one
    std::optional<uint64_t> packedSize;  // recorded compressed size instead of the true one
    uint32_t externalAttributes = 0;
};

// Bytes of an archive at their offsets; the gaps between pieces are zeros (holes of a sparse file).
struct ZipPiece {
    uint64_t offset;
    std::string bytes;
};

// Raw deflate data (no wrapper) of `text`; empty when zlib fails.
inline std::string deflate_raw(const std::string& text, int level = Z_DEFAULT_COMPRESSION) {
    return deflate_bytes(text, level, -MAX_WBITS);
}

namespace zip_bytes_detail {

inline void put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr uint64_t kSaturated32 = 0xFFFFFFFFu;

// The zip64 extra field (id 1) with the given values in the format's order.
inline std::string zip64Extra(const std::vector<uint64_t>& values) {
    std::string extra;
    put(extra, 1, 2);
    put(extra, 8 * values.size(), 2);
    for (uint64_t v : values) put(extra, v, 8);
    return extra;
}

}  // namespace zip_bytes_detail

inline std::vector<ZipPiece> zip_pieces(const std::vector<ZipEntrySpec>& entries) {
    using namespace zip_bytes_detail;
    std::vector<ZipPiece> pieces;
    std::string central;
    uint64_t at = 0;
    bool needZip64 = entries.size() >= 0xFFFF;
    for (const ZipEntrySpec& e : entries) {
        const bool hole = e.hole > 0;
        const std::string packed = hole ? std::string() : e.deflated ? deflate_raw(e.data) : e.data;
        const uint64_t trueSize = hole ? e.hole : e.data.size();
        const uint64_t packedSize = e.packedSize.value_or(hole ? e.hole : packed.size());
        const uint64_t size = e.size.value_or(trueSize);
        const uint32_t crc = e.crc.value_or(
            hole ? 0u
                 : static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()),
                                               static_cast<uInt>(e.data.size()))));
        const uint16_t method = e.method.value_or(e.deflated && !hole ? 8 : 0);
        const uint16_t flags = static_cast<uint16_t>(e.flags | (e.descriptor ? 8 : 0));
        const uint64_t offset = at;
        const bool zip64 = e.zip64 || size >= kSaturated32 || packedSize >= kSaturated32 || offset >= kSaturated32;
        needZip64 = needZip64 || zip64;

        std::string local;
        put(local, 0x04034b50, 4);
        put(local, zip64 ? 45 : 20, 2);
        put(local, flags, 2);
        put(local, method, 2);
        put(local, 0, 4);  // time and date
        const std::string localExtra = zip64 ? zip64Extra({e.descriptor ? 0 : size, e.descriptor ? 0 : packedSize}) : "";
        put(local, e.descriptor ? 0 : crc, 4);
        put(local, e.descriptor ? 0 : zip64 ? kSaturated32 : packedSize, 4);
        put(local, e.descriptor ? 0 : zip64 ? kSaturated32 : size, 4);
        put(local, e.name.size(), 2);
        put(local, localExtra.size(), 2);
        local += e.name + localExtra;
        const uint64_t dataAt = at + local.size();
        pieces.push_back({at, local + packed});
        at = dataAt + (hole ? e.hole : packed.size());
        if (e.descriptor) {
            std::string descriptor;
            put(descriptor, 0x08074b50, 4);
            put(descriptor, crc, 4);
            put(descriptor, packedSize, zip64 ? 8 : 4);
            put(descriptor, size, zip64 ? 8 : 4);
            pieces.push_back({at, descriptor});
            at += descriptor.size();
        }

        const std::string extra = zip64 ? zip64Extra({size, packedSize, offset}) : "";
        put(central, 0x02014b50, 4);
        put(central, 0x0300 | (zip64 ? 45 : 20), 2);  // made on Unix
        put(central, zip64 ? 45 : 20, 2);
        put(central, flags, 2);
        put(central, method, 2);
        put(central, 0, 4);
        put(central, crc, 4);
        put(central, zip64 ? kSaturated32 : packedSize, 4);
        put(central, zip64 ? kSaturated32 : size, 4);
        put(central, e.name.size(), 2);
        put(central, extra.size(), 2);
        put(central, 0, 2);  // comment
        put(central, 0, 2);  // disk
        put(central, 0, 2);  // internal attributes
        put(central, e.externalAttributes, 4);
        put(central, zip64 ? kSaturated32 : offset, 4);
        central += e.name + extra;
    }
    const uint64_t centralAt = at;
    std::string tail = central;
    needZip64 = needZip64 || centralAt >= kSaturated32;
    if (needZip64) {
        const uint64_t recordAt = centralAt + central.size();
        put(tail, 0x06064b50, 4);
        put(tail, 44, 8);  // size of the rest of the record
        put(tail, 45, 2);
        put(tail, 45, 2);
        put(tail, 0, 4);
        put(tail, 0, 4);
        put(tail, entries.size(), 8);
        put(tail, entries.size(), 8);
        put(tail, central.size(), 8);
        put(tail, centralAt, 8);
        put(tail, 0x07064b50, 4);  // locator
        put(tail, 0, 4);
        put(tail, recordAt, 8);
        put(tail, 1, 4);
    }
    put(tail, 0x06054b50, 4);
    put(tail, 0, 2);
    put(tail, 0, 2);
    // Only a value too large for its field is left to the zip64 record.
    put(tail, entries.size() >= 0xFFFF ? 0xFFFF : entries.size(), 2);
    put(tail, entries.size() >= 0xFFFF ? 0xFFFF : entries.size(), 2);
    put(tail, central.size() >= kSaturated32 ? kSaturated32 : central.size(), 4);
    put(tail, centralAt >= kSaturated32 ? kSaturated32 : centralAt, 4);
    put(tail, 0, 2);
    pieces.push_back({centralAt, tail});
    return pieces;
}

// The pieces as one string, holes filled with zeros (keep them small here).
inline std::string zip_flat(const std::vector<ZipPiece>& pieces) {
    std::string out;
    for (const ZipPiece& piece : pieces) {
        out.resize(piece.offset, '\0');
        out += piece.bytes;
    }
    return out;
}

inline std::string zip_bytes(const std::vector<ZipEntrySpec>& entries) { return zip_flat(zip_pieces(entries)); }

// Writes the pieces at their offsets into a new file, leaving the gaps between them as holes; false
// (with nothing large written) where the file system does not keep holes, or a write fails.
inline bool write_zip_pieces(const std::string& path, const std::vector<ZipPiece>& pieces) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    constexpr off_t kProbe = 64 << 20;
    struct stat st;
    bool ok = pwrite(fd, "x", 1, kProbe) == 1 && fstat(fd, &st) == 0 && st.st_blocks * 512 < kProbe / 2 &&
              ftruncate(fd, 0) == 0;
    for (size_t i = 0; ok && i < pieces.size(); ++i) {
        const ZipPiece& piece = pieces[i];
        ok = pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.offset)) ==
             static_cast<ssize_t>(piece.bytes.size());
    }
    close(fd);
    return ok;
}
