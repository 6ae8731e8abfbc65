// Content tests for Part 21 text, zip, gzip, the native formats and xml, in that order.
#include "vorn/io/format_sniff.h"

#include <cctype>
#include <cstring>

namespace {

using Sniffer = const char* (*)(const unsigned char* bytes, uint64_t length);

// The result is an offset to start scanning at: 3 when the UTF-8 byte order mark leads, else 0.
// Buffers of fewer than three bytes answer 0 before any byte is read.
uint64_t skipByteOrderMark(const unsigned char* bytes, uint64_t length) {
    return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

// The length test comes first, so memcmp never reads past a buffer shorter than the text.
bool startsWith(const unsigned char* bytes, uint64_t length, const char* text) {
    uint64_t n = strlen(text);
    return length >= n && memcmp(bytes, text, n) == 0;
}

// Blank space and comments may come before the keyword; all of it must lie in the buffer.
const char* sniffPart21(const unsigned char* bytes, uint64_t length) {
    static const char kKeyword[] = "ISO-10303-21";
    bool comment = false;
    for (uint64_t i = skipByteOrderMark(bytes, length); i < length; ++i) {
        unsigned char c = bytes[i];
        if (comment) {
            if (c == '*' && i + 1 < length && bytes[i + 1] == '/') {
                comment = false;
                ++i;
            }
        } else if (c == '/' && i + 1 < length && bytes[i + 1] == '*') {
            comment = true;
            ++i;
        } else if (isspace(c)) {
            continue;
        } else {
            return startsWith(bytes + i, length - i, kKeyword) ? "p21" : nullptr;
        }
    }
    // The bytes ran out inside blanks or a comment, before any keyword.
    return nullptr;
}

const char* sniffZip(const unsigned char* bytes, uint64_t length) {
    return length >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4 ? "zip" : nullptr;
}

const char* sniffGzip(const unsigned char* bytes, uint64_t length) {
    return length >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B ? "gzip" : nullptr;
}

const char* sniffNative(const unsigned char* bytes, uint64_t length) {
    if (startsWith(bytes, length, "Format = \"standard_3.0\"")) return "vornbin";
    if (startsWith(bytes, length, "Format = \"vorn_r3.0\"")) return "vorntxt";
    return nullptr;
}

const char* sniffXml(const unsigned char* bytes, uint64_t length) {
    // Any first non-blank '<' is enough, so html passes as xml too.
    uint64_t i = skipByteOrderMark(bytes, length);
    while (i < length && isspace(bytes[i])) ++i;
    return i < length && bytes[i] == '<' ? "xml" : nullptr;
}

constexpr Sniffer kSniffers[] = {sniffPart21, sniffZip, sniffGzip, sniffNative, sniffXml};

}  // namespace

const char* vorn_format_sniff(const unsigned char* bytes, uint64_t length) {
    if (!bytes || length == 0) return nullptr;
    for (Sniffer sniff : kSniffers) {
        if (const char* name = sniff(bytes, length)) return name;
    }
    return nullptr;
}

const char* vorn_compression_sniff(const unsigned char* bytes, uint64_t length) {
    if (!bytes) return nullptr;
    // Sizes are stored because the xz magic ends in a zero byte, which strlen would drop (5
    // instead of 6). Its literal is split since "\xFD7" would take the 7 as another hex digit.
    static const struct {
        const char* magic;
        uint64_t size;
        const char* name;
    } kCompressions[] = {
        {"BZh", 3, "bzip2"},       {"\xFD" "7zXZ\0", 6, "xz"}, {"\x28\xB5\x2F\xFD", 4, "zstd"},
        {"LZIP", 4, "lzip"},       {"\x04\x22\x4D\x18", 4, "lz4"}, {"\x1F\x9D", 2, "compress"},
    };
    for (const auto& c : kCompressions) {
        if (length >= c.size && memcmp(bytes, c.magic, c.size) == 0) return c.name;
    }
    return nullptr;
}
