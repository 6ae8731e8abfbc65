// Tests of the name hash, case-insensitive comparisons, case conversion, centring and UTF-8 helpers.
#include "vorn/core/vorn_text.h"
#include "vorn/core/vorn_utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Three casings of one word must share one hash, so the letters A to Z are folded before hashing,
// and the empty string hashes to 1, not 0. Exact values are pinned, so a different hash that
// merely ignored case would still fail.
TEST(VornText, NameHash)
{
    struct Case {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"abc", 497261243u},
        {"ABC", 497261243u},
        {"aBc", 497261243u},
        {"", 1u},
    };
    for (const Case& c : cases) EXPECT_EQ(vorn_name_hash(c.text), c.hash) << c.text;
    // Bytes of 0x80 and above are taken as they are, not folded.
    EXPECT_NE(vorn_name_hash("\xC3\xA9"), vorn_name_hash("\xC3\x89"));
}

// Both functions ignore ASCII case and treat null as equal to an empty string; they differ only in
// the case they fold to. '_' is 0x5F: against 'a' folded to lower (0x61) it sorts first, against
// 'A' (0x41) it sorts last.
TEST(VornText, CaseInsensitiveCompare)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;       // sign of vorn_strcasecmp
        int upperSign;  // sign of vorn_strcasecmp_upper
    } cases[] = {
        {nullptr, "", 0, 0},
        {"Name", "NAME", 0, 0},
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"_", "a", -1, 1},  // '_' sorts between the upper and the lower letters
        {"\xC3\xA9", "\xC3\x89", 1, 1},  // no folding above 0x7F
    };
    // Only the sign of a comparison is checked, so its magnitude is reduced to -1, 0 or 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(vorn_strcasecmp(c.a, c.b)), c.sign) << (c.a ? c.a : "(null)") << " / " << c.b;
        EXPECT_EQ(sign(vorn_strcasecmp_upper(c.a, c.b)), c.upperSign) << (c.a ? c.a : "(null)") << " / " << c.b;
    }
}

TEST(VornText, CaseConversionAndCentring)
{
    // Digits, punctuation and the two bytes above 0x7F must come through both conversions
    // unchanged.
    char text[] = "Mixed_Case-9\xC3\x89";
    EXPECT_STREQ(vorn_strlower(text), "mixed_case-9\xC3\x89");
    EXPECT_STREQ(vorn_strupper(text), "MIXED_CASE-9\xC3\x89");
    EXPECT_EQ(vorn_strlower(nullptr), nullptr);

    char buffer[32];
    // Padding goes on the left only, at half the spare width rounded down: (10 - 4) / 2 = 3
    // spaces, (9 - 4) / 2 = 2. Text wider than the field is neither padded nor cut.
    EXPECT_STREQ(vorn_str_center(buffer, "abcd", 10), "   abcd");
    EXPECT_STREQ(vorn_str_center(buffer, "abcd", 9), "  abcd");
    EXPECT_STREQ(vorn_str_center(buffer, "abcdef", 3), "abcdef");
}

// The codes sit on the edges where the length changes: 0x80 is the first to need two bytes, 0x800
// three, 0x10000 four. Past 0x10FFFF nothing is written and the returned end equals the start.
TEST(VornUtf8, EncodeLengths)
{
    struct Case {
        uint32_t code;
        const char* bytes;
    } cases[] = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
    };
    for (const Case& c : cases) {
        char buffer[8];
        char* end = vorn_utf8_encode(buffer, c.code);
        EXPECT_EQ(std::string(buffer, end), std::string(c.bytes)) << std::hex << c.code;
    }
}

// A byte with no mapping in its part, or a part that does not exist, yields the byte itself rather
// than an error.
TEST(VornUtf8, Iso8859UpperHalf)
{
    struct Case {
        int part;
        uint8_t byte;
        uint32_t code;
    } cases[] = {
        {2, 0xA1, 0x104},   // A with ogonek
        {3, 0xA5, 0xA5},    // unassigned: the byte itself
        {1, 0xE9, 0xE9},
        {7, 0xA4, 0x20AC},  // euro sign
        {7, 0xA5, 0x20AF},  // drachma sign
        {5, 0xB0, 0x410},   // Cyrillic A
        {15, 0xA4, 0x20AC},
        {12, 0xC0, 0xC0},   // no part 12
        {2, 0x41, 0x41},    // below 0xA0 unchanged
        {17, 0xE9, 0xE9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vorn_iso8859_char(c.part, c.byte), c.code) << "part " << c.part << " byte " << int(c.byte);
    }
}

TEST(VornUtf8, WideCopy)
{
    // U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits give 0xD83D
    // and lower ten 0xDE00. The comparison covers the closing zero too.
    char16_t* wide = vorn_utf8_to_wide("a\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_NE(wide, nullptr);
    const char16_t expected[] = {u'a', 0xE9, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(std::memcmp(wide, expected, sizeof(expected)), 0);
    std::free(wide);

    // In turn: a sequence cut short, an overlong zero, an encoded surrogate, a byte that never
    // occurs in UTF-8, and a stray continuation byte. The last shows that one bad byte refuses the
    // whole text, even after valid letters.
    const char* malformed[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF", "ab\x80"};
    for (const char* text : malformed) EXPECT_EQ(vorn_utf8_to_wide(text), nullptr) << text;
    EXPECT_EQ(vorn_utf8_to_wide(nullptr), nullptr);
    EXPECT_EQ(vorn_utf8_strings(), 1);
    EXPECT_EQ(vorn_utf8_paths(), 1);
}
