// Zip end records, central directory and local headers, read with 64-bit offsets (fseeko/ftello).
#include "vorn/io/zip_directory.h"

#include <sys/types.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64EndRecord = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
// Sizes of the fixed parts only. Names, extra fields and comments follow them, with lengths stored
// in the fixed part, so positions after a header are always computed from both.
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kCentralHeaderBytes = 46;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kZip64EndRecordBytes = 56;
constexpr size_t kZip64LocatorBytes = 20;
constexpr uint64_t kSaturated32 = 0xFFFFFFFFu;
constexpr uint16_t kZip64ExtraId = 1;
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kUnixTypeMask = 0170000, kUnixDirectory = 0040000;

// Assembles the value byte by byte from the highest one down, so neither alignment nor the host's
// byte order matters: 50 4B 05 06 gives 0x06054b50. `bytes` may be at most 8.
uint64_t le(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The archive's file and its length: every read is checked against the length first, so that a
// record pointing past the end fails alike in any kind of file (a memory file refuses the seek).
struct Archive {
    FILE* file;
    uint64_t size;
};

// Reads `length` bytes at `offset`; false with the reason (`part`: what the file ends before).
bool readAt(const Archive& archive, uint64_t offset, void* into, size_t length, const char* part, std::string* why) {
    // The offset is compared first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With a size of 100, reading 20 bytes at 90 fails because 20 > 10.
    if (offset > archive.size || length > archive.size - offset) {
        *why = std::string("the file ends before ") + part;
        return false;
    }
    if (fseeko(archive.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        *why = std::string("cannot seek in the file (") + std::strerror(errno) + ")";
        return false;
    }
    if (fread(into, 1, length, archive.file) == length) return true;
    *why = ferror(archive.file) ? std::string("read error (") + std::strerror(errno) + ")"
                                : std::string("the file ends before ") + part;
    return false;
}

bool sameLetters(const std::string& a, const char* b) {
    // Equal lengths are settled first, which keeps b[i] inside the literal. Folding touches only A
    // to Z, so the result does not depend on the locale.
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// 0 to 2 for the names a STEP archive's member goes by, 3 for any other.
int nameRank(const std::string& name) {
    static const char* const kNames[] = {"ISO-10303-21.txt", "ISO-10303-28.xml", "iso_10303_28.xml"};
    for (int rank = 0; rank < 3; ++rank)
        if (sameLetters(name, kNames[rank])) return rank;
    // A name that is not listed still ranks below the starting value of 4 in
    // vorn_zip_choose_member, which is how the first member becomes the fallback.
    return 3;
}

// Where the central directory lies, from the end record (and the zip64 one it points to).
struct DirectorySpan {
    uint64_t entries = 0;
    uint64_t offset = 0;  // in the file
    uint64_t bytes = 0;
    uint64_t base = 0;    // where the archive's own offset 0 lies in the file
};

bool openArchive(FILE* file, Archive* archive, std::string* why) {
    archive->file = file;
    off_t end = -1;
    // The stream is left at its end. That is harmless here because readAt seeks to an absolute
    // offset before each read.
    if (fseeko(file, 0, SEEK_END) != 0 || (end = ftello(file)) < 0) {
        *why = std::string("cannot seek in the file (") + std::strerror(errno) + ")";
        return false;
    }
    archive->size = static_cast<uint64_t>(end);
    return true;
}

bool findDirectory(const Archive& archive, DirectorySpan* span, std::string* why) {
    const uint64_t size = archive.size;
    // The end record (22 bytes and a comment of up to 65535) closes the file: the last one found wins.
    const uint64_t tailBytes = std::min<uint64_t>(size, kEndRecordBytes + 0xFFFF + kZip64LocatorBytes);
    std::vector<unsigned char> tail(tailBytes);
    // An empty file skips the read, leaves the tail empty and so falls through to the missing end
    // record message below.
    if (tailBytes && !readAt(archive, size - tailBytes, tail.data(), tail.size(), "its end record", why)) return false;
    // `at` is one more than the position tested, so 0 can mean that nothing was found. For a
    // 1000-byte file without a comment it starts at 979 and tests 978, exactly 22 bytes before the
    // end. A tail shorter than 22 bytes starts at 0 and skips the loop.
    size_t at = tail.size() >= kEndRecordBytes ? tail.size() - kEndRecordBytes + 1 : 0;
    while (at > 0 && le(&tail[at - 1], 4) != kEndRecord) --at;
    if (at == 0) {
        *why = "no end of central directory record";
        return false;
    }
    // Turns `at` back into the real index of the record in the tail; the file position and the
    // locator test below rely on that.
    const unsigned char* end = &tail[--at];
    uint64_t recordAt = size - tailBytes + at;
    uint64_t disk = le(end + 4, 2), directoryDisk = le(end + 6, 2);
    span->entries = le(end + 10, 2);
    span->bytes = le(end + 12, 4);
    span->offset = le(end + 16, 4);
    // The zip64 locator sits directly before the end record. The tail was read 20 bytes longer
    // than the end record with its largest comment so that the locator is in the buffer even then.
    if (at >= kZip64LocatorBytes && le(end - kZip64LocatorBytes, 4) == kZip64Locator) {
        const unsigned char* locator = end - kZip64LocatorBytes;
        const uint64_t zip64At = le(locator + 8, 8);
        unsigned char record[kZip64EndRecordBytes];
        if (le(locator + 16, 4) > 1) {
            *why = "a multi-part archive";
            return false;
        }
        if (!readAt(archive, zip64At, record, sizeof record, "its zip64 end record", why)) return false;
        if (le(record, 4) != kZip64EndRecord) {
            *why = "no zip64 end of central directory record where its locator points";
            return false;
        }
        // In a zip64 archive the directory is followed by the zip64 end record, so the base
        // computed below must be measured from there. The counts, sizes and disk numbers of the
        // short record are all replaced, not only the saturated ones.
        recordAt = zip64At;
        disk = le(record + 16, 4);
        directoryDisk = le(record + 20, 4);
        span->entries = le(record + 32, 8);
        span->bytes = le(record + 40, 8);
        span->offset = le(record + 48, 8);
    }
    if (disk != 0 || directoryDisk != 0) {
        *why = "a multi-part archive";
        return false;
    }
    // The directory ends where the end record begins; bytes before the archive (a self-extractor's
    // program) move every offset the archive records by as much.
    if (span->bytes > recordAt || span->offset > recordAt - span->bytes) {
        *why = "the central directory lies outside the file";
        return false;
    }
    // Example: an end record at 978, a directory of 100 bytes and a recorded offset of 678 give a
    // base of 200, so 200 bytes precede the archive. The directory then starts at 878 and ends at
    // 978. The check above keeps both subtractions from wrapping.
    span->base = recordAt - span->bytes - span->offset;
    span->offset += span->base;
    return true;
}

// Reads one central directory entry at *at (moving past it), within `limit`.
bool readEntry(const Archive& archive, uint64_t* at, uint64_t limit, uint64_t base, VornZipEntry* entry, std::string* why) {
    unsigned char h[kCentralHeaderBytes];
    // Relies on *at never exceeding `limit`. The caller starts at or below it, and the length
    // check further down lets *at advance only by what still fits.
    if (limit - *at < sizeof h) {
        *why = "the central directory ends before its last entry";
        return false;
    }
    if (!readAt(archive, *at, h, sizeof h, "the end of the central directory", why)) return false;
    if (le(h, 4) != kCentralHeader) {
        *why = "a damaged central directory entry";
        return false;
    }
    const size_t nameBytes = le(h + 28, 2), extraBytes = le(h + 30, 2), commentBytes = le(h + 32, 2);
    if (limit - *at - sizeof h < nameBytes + extraBytes + commentBytes) {
        *why = "the central directory ends before its last entry";
        return false;
    }
    std::vector<unsigned char> rest(nameBytes + extraBytes);
    if (!rest.empty() &&
        !readAt(archive, *at + sizeof h, rest.data(), rest.size(), "the end of the central directory", why))
        return false;
    entry->madeBy = static_cast<uint16_t>(le(h + 4, 2));
    entry->flags = static_cast<uint16_t>(le(h + 8, 2));
    entry->method = static_cast<uint16_t>(le(h + 10, 2));
    entry->crc = static_cast<uint32_t>(le(h + 16, 4));
    entry->packedSize = le(h + 20, 4);
    entry->size = le(h + 24, 4);
    entry->externalAttributes = static_cast<uint32_t>(le(h + 38, 4));
    entry->headerOffset = le(h + 42, 4);
    entry->name.assign(reinterpret_cast<const char*>(rest.data()), nameBytes);
    // Must run after the 32-bit fields are stored, since it replaces only those that hold the
    // saturated value. The extra data begins right after the name in `rest`.
    if (!vorn_zip64_values(rest.data() + nameBytes, extraBytes, &entry->size, &entry->packedSize,
                           &entry->headerOffset)) {
        *why = "member '" + vorn_zip_shown_name(entry->name) + "' has a zip64 extra field too short for its values";
        return false;
    }
    if (entry->headerOffset > UINT64_MAX - base) {
        *why = "member '" + vorn_zip_shown_name(entry->name) + "' lies outside the file";
        return false;
    }
    // The base is added only after the zip64 value is in place. From here on the offset counts
    // from the start of the file, as vorn_zip_data_offset expects.
    entry->headerOffset += base;
    *at += sizeof h + nameBytes + extraBytes + commentBytes;
    return true;
}

}  // namespace

bool VornZipEntry::isDirectory() const {
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
    if (externalAttributes & kDosDirectory) return true;
    // Unix keeps the file mode in the upper 16 bits. Attributes 0x41ED0000 give mode 040755, whose
    // type bits are 040000, a directory. The whole type is compared because other types, such as
    // block devices (060000), contain that bit too.
    return (madeBy >> 8) == 3 && ((externalAttributes >> 16) & kUnixTypeMask) == kUnixDirectory;
}

bool vorn_zip64_values(const unsigned char* extra, size_t length, uint64_t* size, uint64_t* packedSize,
                       uint64_t* offset) {
    size_t at = 0;
    while (at + 4 <= length) {
        const uint64_t id = le(extra + at, 2), bytes = le(extra + at + 2, 2);
        const unsigned char* data = extra + at + 4;
        // A field that claims more bytes than remain is cut to what is there, so the values read
        // below stay inside `extra`.
        const size_t room = std::min<uint64_t>(bytes, length - at - 4);
        if (id == kZip64ExtraId) {
            size_t used = 0;
            for (uint64_t* value : {size, packedSize, offset}) {
                // Values that are not saturated take no space in the field. With `size` and
                // `offset` saturated and `packedSize` 5000, bytes 0 to 7 are the size and bytes 8
                // to 15 the offset.
                if (!value || *value != kSaturated32) continue;
                if (room - used < 8) return false;
                *value = le(data + used, 8);
                used += 8;
            }
            return true;
        }
        at += 4 + bytes;
    }
    return true;
}

bool vorn_zip_choose_member(FILE* file, VornZipChoice* choice, std::string* why) {
    *choice = VornZipChoice();
    Archive archive;
    DirectorySpan span;
    if (!openArchive(file, &archive, why) || !findDirectory(archive, &span, why)) return false;
    const uint64_t limit = span.offset + span.bytes;
    uint64_t at = span.offset;
    // One worse than any rank, so the first member is always taken. If it stays 4 the directory
    // had no entries, which is still a success, with `found` false.
    int bestRank = 4;
    VornZipEntry entry;
    // Each entry takes at least 46 bytes of the directory, whatever count the end record claims.
    for (uint64_t i = 0; i < span.entries && bestRank > 0; ++i) {
        if (!readEntry(archive, &at, limit, span.base, &entry, why)) return false;
        const int rank = nameRank(entry.name);
        // Strictly less, so the earlier of two equal ranks stays. For a.stp (3) followed by
        // ISO-10303-28.xml (1) the second is chosen; reaching rank 0 ends the loop without reading
        // further entries.
        if (rank < bestRank) {
            bestRank = rank;
            choice->entry = entry;
        }
    }
    choice->found = bestRank < 4;
    choice->byName = bestRank < 3;
    return true;
}

bool vorn_zip_data_offset(FILE* file, const VornZipEntry& entry, uint64_t* offset, std::string* why) {
    Archive archive;
    unsigned char h[kLocalHeaderBytes];
    // The archive is opened afresh because the length is needed for the bounds checks; the entry's
    // offset already includes the base.
    if (!openArchive(file, &archive, why) ||
        !readAt(archive, entry.headerOffset, h, sizeof h, "the member's local header", why))
        return false;
    if (le(h, 4) != kLocalHeader) {
        *why = "no local header where the central directory places it";
        return false;
    }
    // Name and extra lengths come from the local header, since its extra field may differ in
    // length from the central one. The name is compared by length only.
    const uint64_t flags = le(h + 6, 2), method = le(h + 8, 2), crc = le(h + 14, 4);
    const uint64_t packedSize = le(h + 18, 4), size = le(h + 22, 4);
    const uint64_t nameBytes = le(h + 26, 2), extraBytes = le(h + 28, 2);
    // As minizip checks it: the sizes only where they are in this header and not left to zip64 fields.
    const bool sized = !(flags & 8);
    const bool agrees = method == entry.method && nameBytes == entry.name.size() && (!sized || crc == entry.crc) &&
                        (!sized || packedSize == kSaturated32 || packedSize == entry.packedSize) &&
                        (!sized || size == kSaturated32 || size == entry.size);
    if (!agrees) {
        *why = "its local header does not match the central directory";
        return false;
    }
    *offset = entry.headerOffset + sizeof h + nameBytes + extraBytes;
    // The sum above cannot wrap: readAt has proved that the header lies inside the file, and both
    // lengths are 16-bit. Subtracting after the first test also keeps a huge packed size from
    // overflowing.
    if (*offset > archive.size || entry.packedSize > archive.size - *offset) {
        *why = "the file ends inside its data";
        return false;
    }
    return true;
}

std::string vorn_zip_shown_name(const std::string& name) {
    constexpr size_t kShown = 80;
    std::string shown;
    for (size_t i = 0; i < name.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Bytes from 0x80 up pass unchanged. The quote is replaced because the messages put the
        // name between quotes.
        shown += (c >= 0x20 && c != 0x7F && c != '\'') ? static_cast<char>(c) : '?';
    }
    // A name of 100 bytes shows its first 80, then "... (100 bytes)".
    if (name.size() > kShown) shown += "... (" + std::to_string(name.size()) + " bytes)";
    return shown;
}
