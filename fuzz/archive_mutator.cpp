// Mutator for the read target's archive build: it takes the file out of a gzip or zip input (a plain
// input as it is), mutates those bytes with libFuzzer's own mutations and wraps them again with valid
// headers, checksums and sizes, so that the mutations reach the reader inside the archive instead of
// ending at its checksum. The wrapping itself varies (members, names, stored or deflated, zip64
// records, data descriptors, gzip header fields), and one mutation in four then damages the archive's
// own fields: a checksum, a size, a method or flag, a header byte, the end of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "support/gzip_bytes.h"
#include "support/zip_bytes.h"
#include "vorn/io/VornGzipStreams.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornZipMembers.h"
#include "vorn/io/zip_directory.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using Random = std::mt19937;

uint32_t below(Random& rng, uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

// All bytes a stream delivers; false when it failed.
bool readAll(VornInputStream& stream, std::string* out) {
    while (stream.fill() > 0) out->append(reinterpret_cast<const char*>(stream.buffer() + stream.pos()), stream.end() - stream.pos());
    return !stream.failed();
}

// The content of a gzip or zip input, read with the program's own streams; false when it is neither
// or cannot be read whole (a damaged archive is then mutated as plain bytes).
bool unwrap(const uint8_t* data, size_t size, std::string* content, bool* zip) {
    const bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    *zip = size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
    if (!gzip && !*zip) return false;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return false;
    bool ok = false;
    {
        VornInputFile input(file, "fuzz");
        if (gzip) {
            VornInputGzipStream stream(&input);
            ok = readAll(stream, content);
        } else {
            VornZipChoice choice;
            std::string why;
            uint64_t offset = 0;
            if (vorn_zip_choose_member(file, &choice, &why) && choice.found &&
                vorn_zip_data_offset(file, choice.entry, &offset, &why)) {
                VornInputZipMember stream(file, choice.entry, offset, "fuzz");
                ok = readAll(stream, content);
            }
        }
    }
    std::fclose(file);
    return ok;
}

void putLittle(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One gzip member of `text` with the optional header fields a writer may set (name, comment, extra
// data, header CRC), deflated at a random level.
std::string gzipMember(const std::string& text, Random& rng) {
    const uint8_t flags = static_cast<uint8_t>(rng() & 0x1E);  // FHCRC, FEXTRA, FNAME, FCOMMENT
    std::string header = "\x1F\x8B\x08";
    header += static_cast<char>(flags);
    putLittle(header, rng(), 4);
    header += "\x00\x03";
    if (flags & 4) {
        putLittle(header, 6, 2);
        header += "AB\x02\x00xy";
    }
    if (flags & 8) header += std::string("part.stp") + '\0';
    if (flags & 16) header += std::string("exported") + '\0';
    if (flags & 2)
        putLittle(header, crc32(0L, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())) & 0xFFFF, 2);
    std::string member = header + deflate_raw(text, static_cast<int>(below(rng, 10)));
    putLittle(member, crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())), 4);
    putLittle(member, text.size() & 0xFFFFFFFF, 4);
    return member;
}

// The text in one to three gzip members, cut at random places.
std::string wrapGzip(const std::string& text, Random& rng) {
    std::vector<size_t> cuts = {0};
    for (uint32_t n = below(rng, 3); n > 0; --n) cuts.push_back(below(rng, static_cast<uint32_t>(text.size() + 1)));
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(text.size());
    std::string out;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) out += gzipMember(text.substr(cuts[i], cuts[i + 1] - cuts[i]), rng);
    return out;
}

ZipEntrySpec randomEntry(std::string name, std::string data, Random& rng) {
    ZipEntrySpec entry{std::move(name), std::move(data), below(rng, 3) != 0};
    entry.zip64 = below(rng, 4) == 0;
    entry.descriptor = below(rng, 4) == 0;
    return entry;
}

// The text as one member of a zip archive, with other members around it.
std::vector<ZipEntrySpec> zipEntries(const std::string& text, Random& rng) {
    static const char* const kNames[] = {"ISO-10303-21.txt", "iso-10303-21.TXT", "part.stp", "ISO-10303-28.xml",
                                         "iso_10303_28.xml", "a/b/part.step"};
    static const char* const kOthers[] = {"readme.txt", "part/", "notes.pdf", "ISO-10303-21.txt.bak"};
    std::vector<ZipEntrySpec> entries;
    for (uint32_t n = below(rng, 3); n > 0; --n) {
        const char* other = kOthers[below(rng, 4)];
        entries.push_back(randomEntry(other, other[std::strlen(other) - 1] == '/' ? "" : "not this one", rng));
    }
    entries.insert(entries.begin() + below(rng, static_cast<uint32_t>(entries.size() + 1)),
                   randomEntry(kNames[below(rng, 6)], text, rng));
    return entries;
}

uint64_t oddValue(uint64_t was, Random& rng) {
    switch (below(rng, 7)) {
        case 0: return was + 1;
        case 1: return was ? was - 1 : 0;
        case 2: return 0;
        case 3: return 0xFFFFFFFFu;
        case 4: return 1ull << (32 + below(rng, 31));
        case 5: return was ^ (1ull << below(rng, 32));
        default: return rng();
    }
}

// A recorded field of one member set off its true value.
void damageEntry(ZipEntrySpec& entry, Random& rng) {
    const uint64_t size = entry.data.size();
    switch (below(rng, 7)) {
        case 0: entry.crc = static_cast<uint32_t>(oddValue(crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                                                                  static_cast<uInt>(size)), rng)); break;
        case 1: entry.size = oddValue(size, rng); break;
        case 2: entry.packedSize = oddValue(entry.deflated ? deflate_raw(entry.data).size() : size, rng); break;
        case 3: entry.method = static_cast<uint16_t>(below(rng, 4) == 0 ? rng() : below(rng, 20)); break;
        case 4: entry.flags = static_cast<uint16_t>(1u << below(rng, 16)); break;
        case 5: entry.externalAttributes = static_cast<uint32_t>(rng()); break;
        default: entry.name = entry.name.substr(0, below(rng, static_cast<uint32_t>(entry.name.size() + 1))); break;
    }
}

// A few bytes of the archive's structure (or anywhere, or its end) changed.
void damageBytes(std::string& bytes, size_t structureFrom, Random& rng) {
    if (bytes.empty()) return;
    switch (below(rng, 4)) {
        case 0: bytes.resize(below(rng, static_cast<uint32_t>(bytes.size()))); return;
        case 1: bytes += std::string(1 + below(rng, 40), static_cast<char>(below(rng, 2) ? 0 : rng())); return;
        default: {
            const size_t from = below(rng, 2) ? std::min(structureFrom, bytes.size() - 1) : 0;
            for (uint32_t n = 1 + below(rng, 3); n > 0; --n)
                bytes[from + below(rng, static_cast<uint32_t>(bytes.size() - from))] = static_cast<char>(rng());
        }
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    fuzz_startup();  // the streams' messages go nowhere
    Random rng(seed);
    std::string content;
    bool zip = false;
    if (!unwrap(data, size, &content, &zip)) {
        // A plain file is wrapped, mostly after a mutation of its own; a damaged archive is mutated as bytes.
        if (size >= 2 && (data[0] == 0x1F || data[0] == 'P') && below(rng, 2)) return LLVMFuzzerMutate(data, size, maxSize);
        content.assign(reinterpret_cast<const char*>(data), size);
        zip = below(rng, 2);
    } else if (below(rng, 8) == 0) {
        zip = !zip;
    }
    // Compressed, the content may well be larger than the input.
    const size_t room = std::max<size_t>(content.size() + 256, 4 * maxSize);
    if (below(rng, 8) != 0) {
        content.resize(std::max<size_t>(content.size(), 1));
        std::vector<uint8_t> bytes(content.begin(), content.end());
        bytes.resize(room);
        bytes.resize(LLVMFuzzerMutate(bytes.data(), content.size(), room));
        content.assign(bytes.begin(), bytes.end());
    }
    const bool damage = below(rng, 4) == 0;
    std::string out;
    if (zip) {
        std::vector<ZipEntrySpec> entries = zipEntries(content, rng);
        if (damage && below(rng, 2)) damageEntry(entries[below(rng, static_cast<uint32_t>(entries.size()))], rng);
        const std::vector<ZipPiece> pieces = zip_pieces(entries);
        out = zip_flat(pieces);
        if (damage && below(rng, 2)) damageBytes(out, pieces.back().offset, rng);
    } else {
        out = wrapGzip(content, rng);
        // The header, the last trailer, or anywhere.
        if (damage) damageBytes(out, below(rng, 2) ? 0 : out.size() >= 8 ? out.size() - 8 : 0, rng);
    }
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
