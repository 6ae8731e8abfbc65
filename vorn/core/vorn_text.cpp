// Case-insensitive hash and comparisons, in-place case conversion and centring of ASCII names.
#include "vorn/core/vorn_text.h"

#include <cstring>

namespace {

// Folds, hashes and compares names byte by byte, changing ASCII letters only, so the locale plays
// no part. The hash and vorn_strcasecmp share the lower-case fold, so names that compare equal
// there hash alike.
inline unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

template <unsigned char (*Fold)(unsigned char)>
int compareFolded(const char* a, const char* b)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (; *p && *q; ++p, ++q) {
        unsigned char x = Fold(*p);
        unsigned char y = Fold(*q);
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    }
    // Reached when either text ends, so a prefix sorts first: "ab" against "abc" gives 0 - 99 =
    // -99.
    return static_cast<int>(*p) - static_cast<int>(*q);
}

}  // namespace

uint32_t vorn_name_hash(const char* text)
{
    uint32_t h = 0;
    if (text) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            // Unsigned arithmetic wraps on long names. "A" and "a" both give 7 * 1999 + 97 =
            // 14090.
            h = ((h & 0x7FFFFFFFu) + 7u) * 1999u + vorn_lower_ascii(*p);
        }
    }
    return h ? h : 1;
}

int vorn_strcasecmp(const char* a, const char* b) { return compareFolded<vorn_lower_ascii>(a, b); }

int vorn_strcasecmp_upper(const char* a, const char* b) { return compareFolded<upper>(a, b); }

char* vorn_strlower(char* text)
{
    if (text) {
        for (char* p = text; *p; ++p) *p = static_cast<char>(vorn_lower_ascii(static_cast<unsigned char>(*p)));
    }
    return text;
}

char* vorn_strupper(char* text)
{
    if (text) {
        for (char* p = text; *p; ++p) *p = static_cast<char>(upper(static_cast<unsigned char>(*p)));
    }
    return text;
}

char* vorn_str_center(char* buffer, const char* text, int width)
{
    if (!text) text = "";
    size_t length = std::strlen(text);
    // Comparing before subtracting keeps the unsigned difference from wrapping. Width 10 with
    // "abc" gives 3 spaces, and nothing is added on the right.
    size_t pad = width > 0 && static_cast<size_t>(width) > length ? (static_cast<size_t>(width) - length) / 2 : 0;
    std::memset(buffer, ' ', pad);
    // The buffer must hold pad + length + 1 bytes and must not overlap the text.
    std::memcpy(buffer + pad, text, length + 1);
    return buffer;
}
