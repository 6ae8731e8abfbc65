// UTF-8 encoding of code points, UTF-8 to UTF-16 conversion and the two fixed text settings.
#include "vorn/core/vorn_utf8.h"

#include <cstdlib>
#include <cstring>

// Converts between code points, UTF-8 and UTF-16. The encoder writes one to four bytes by the size
// of the code and adds no terminator, so a caller can append code after code from the position
// answered. The decoder is strict: it walks the bytes once and gives up the whole text at the
// first malformed sequence. The two settings are constants.
char* vorn_utf8_encode(char* buffer, uint32_t code)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(buffer);
    // The first byte carries the length mark and the top bits, each later byte six more bits under
    // 0x80: 0x20AC becomes E2 82 AC.
    if (code < 0x80) {
        *p++ = static_cast<unsigned char>(code);
    } else if (code < 0x800) {
        *p++ = static_cast<unsigned char>(0xC0 | (code >> 6));
        *p++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *p++ = static_cast<unsigned char>(0xE0 | (code >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else if (code <= 0x10FFFF) {
        *p++ = static_cast<unsigned char>(0xF0 | (code >> 18));
        *p++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    }
    return reinterpret_cast<char*>(p);
}

char16_t* vorn_utf8_to_wide(const char* text)
{
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    // Every code point takes at least as many bytes as UTF-16 units, so length + 1 units suffice.
    char16_t* wide = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    // Running out of memory looks the same to the caller as malformed text.
    if (!wide) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    char16_t* out = wide;
    while (p < end) {
        uint32_t code;
        int extra;
        unsigned char c = *p++;
        if (c < 0x80) {
            code = c;
            extra = 0;
        } else if (c >= 0xC2 && c < 0xE0) {
            code = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c < 0xF0) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c < 0xF5) {
            code = c & 0x07;
            extra = 3;
        } else {
            // Lands here for a continuation byte with no lead, for C0 and C1, which could only
            // start overlong forms, and for F5 and up, which would pass 0x10FFFF.
            std::free(wide);
            return nullptr;
        }
        // Checked before the loop below so that a sequence cut short by the end of the text is not
        // read past it.
        if (end - p < extra) {
            std::free(wide);
            return nullptr;
        }
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                std::free(wide);
                return nullptr;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (*p & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are malformed.
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // The minimum is looked up by the number of continuation bytes: E0 80 80 decodes to 0,
        // below 0x800, and is refused. F4 90 80 80 gives 0x110000 and fails the upper bound.
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            std::free(wide);
            return nullptr;
        }
        if (code >= 0x10000) {
            // The 20 bits left are split into two halves of ten: 0x1F600 leaves 0xF600, giving
            // D83D and DE00.
            code -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 | (code >> 10));
            *out++ = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(code);
        }
    }
    *out = 0;
    return wide;
}

int vorn_utf8_strings() { return 1; }

int vorn_utf8_paths() { return 1; }
