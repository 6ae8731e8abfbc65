// Binary values: parsing, printing, resizing and byte/word access.
#include "vorn/core/VornBinary.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/core/VornMessage.h"

namespace {

// Holds bit strings as a bit count with a byte buffer, lowest byte first, in records that several
// handles can share. Parsing drops the handle's old value, obtains a zeroed record through
// resizing and fills it nibble by nibble from the last digit; printing walks the bytes back from
// the top. A change of size builds a new record and releases the handle's hold on the old one, so
// other holders keep theirs. Reading a byte or word outside the value gives 0.
uint64_t byteCount(uint64_t bits) { return (bits + 7) / 8; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

VornBinary* newRecord(uint64_t bits)
{
    uint64_t n = byteCount(bits);
    if (n > SIZE_MAX) return nullptr;
    // The zeroed buffer matters: parsing ORs nibbles into it, and a grown value relies on its
    // added bytes being 0.
    auto* bytes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n), 1));
    if (!bytes) return nullptr;
    return new VornBinary{bytes, bits, 0};
}

}  // namespace

void vorn_binary_release(VornBinary** handle)
{
    if (!handle || !*handle) return;
    VornBinary* value = *handle;
    *handle = nullptr;
    // The count excludes the current holder: at 2 there are three handles, two releases bring it
    // to 0 and the third frees the record.
    if (value->shareCount > 0) {
        --value->shareCount;
        return;
    }
    std::free(value->bytes);
    delete value;
}

void vorn_binary_resize(VornBinary** handle, uint64_t bits)
{
    if (!handle) return;
    if (bits == 0) {
        vorn_binary_release(handle);
        return;
    }
    VornBinary* old = *handle;
    // An unchanged size keeps the same record, still shared with its other holders.
    if (old && old->bits == bits) return;
    VornBinary* fresh = newRecord(bits);
    // Allocation comes before the release, so on failure the handle keeps its old value.
    if (!fresh) {
        vorn_report_code(vorn_errors(), 2);
        return;
    }
    if (old) {
        uint64_t keep = byteCount(old->bits) < byteCount(bits) ? byteCount(old->bits) : byteCount(bits);
        std::memcpy(fresh->bytes, old->bytes, static_cast<size_t>(keep));
        vorn_binary_release(handle);
    }
    *handle = fresh;
}

void vorn_binary_from_string(VornBinary** handle, const char* text)
{
    if (!handle) return;
    // Dropping the old value first leaves the handle null on rejected text and keeps old bytes
    // from being ORed with new ones.
    vorn_binary_release(handle);
    if (!text || !*text) return;
    char first = text[0];
    if (first < '0' || first > '3') {
        vorn_report_code(vorn_errors(), 1008, first);
        return;
    }
    uint64_t digits = std::strlen(text + 1);
    if (digits == 0) {
        if (first != '0') vorn_report_code(vorn_errors(), 1061, first);
        return;
    }
    uint64_t pad = static_cast<uint64_t>(first - '0');
    // At least one digit and a pad of at most 3 give at least 1 bit. Text "27A" has two hex digits
    // and pad 2, hence 6 bits.
    uint64_t bits = 4 * digits - pad;
    vorn_binary_resize(handle, bits);
    VornBinary* value = *handle;
    if (!value) return;
    const char* hex = text + 1;
    for (uint64_t k = 0; k < digits; ++k) {
        // Digit k counted from the last one fills nibble k.
        char c = hex[digits - 1 - k];
        int d = hexDigit(c);
        if (d < 0) {
            vorn_report_code(vorn_errors(), 1007, c);
            // A bad digit is reported and counts as 0; parsing goes on with the rest.
            d = 0;
        }
        uint64_t byte = k / 2;
        if (byte < byteCount(bits)) value->bytes[byte] |= static_cast<uint8_t>(k % 2 ? d << 4 : d);
    }
    // Clears bits above the declared size: for "27A" the mask is 3F and byte 7A becomes 3A.
    if (pad && bits % 8) value->bytes[byteCount(bits) - 1] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
}

VornBinary* vorn_binary_parse(const char* text)
{
    VornBinary* value = nullptr;
    vorn_binary_from_string(&value, text);
    return value;
}

const char* vorn_binary_to_string(const VornBinary* value)
{
    static std::string text;
    static const char kHex[] = "0123456789ABCDEF";
    text.clear();
    if (!value || value->bits == 0) {
        text = "0";
        return text.c_str();
    }
    // The outer remainder turns 4 into 0 for whole nibbles; 6 bits give 2, 8 bits give 0.
    text.push_back(static_cast<char>('0' + (4 - value->bits % 4) % 4));
    uint64_t n = byteCount(value->bits);
    uint64_t topBits = value->bits % 8;
    for (uint64_t i = n; i-- > 0;) {
        uint8_t b = value->bytes[i];
        // A top byte with 1 to 4 used bits has a single digit, so 9 bits print as three hex
        // digits, not four.
        if (!(i == n - 1 && topBits >= 1 && topBits <= 4)) text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text.c_str();
}

VornString vorn_binary_hex_string(const VornBinary* value) { return VornString(vorn_binary_to_string(value)); }

uint8_t vorn_binary_byte(const VornBinary* value, uint64_t i)
{
    return value && i < byteCount(value->bits) ? value->bytes[i] : 0;
}

uint32_t vorn_binary_word(const VornBinary* value, uint64_t i)
{
    if (!value || i >= (value->bits + 31) / 32) return 0;
    uint32_t word = 0;
    // Byte 0 of the word is the lowest. For a 40-bit value word 1 holds byte 4, and the bytes past
    // the end read as 0.
    for (unsigned k = 0; k < 4; ++k) word |= static_cast<uint32_t>(vorn_binary_byte(value, 4 * i + k)) << (8 * k);
    return word;
}
