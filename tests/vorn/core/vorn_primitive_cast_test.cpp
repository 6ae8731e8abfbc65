// Primitive values: conversions between kinds, texts, enumerations and binary values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/message_capture.h"
#include "support/vorn_test_classes.h"
#include "vorn/core/VornBinary.h"
#include "vorn/core/vorn_enum.h"
#include "vorn/core/vorn_primitive_cast.h"

namespace {

class VornPrimitiveTest : public ::testing::Test {
protected:
    void SetUp() override { tst_register_classes(); }
};

// Converts a value through its type's typecast into an 8-byte buffer; false when refused.
template <typename T>
bool convert(VornTypePtr* from, T value, VornTypePtr* to, uint64_t* out)
{
    *out = 0;
    bool ok = false;
    capture_messages([&] { ok = vorn_type_get(from)->typecast(&value, to, out, nullptr) != nullptr; });
    return ok;
}

template <typename T>
std::string asText(VornTypePtr* from, T value)
{
    uint64_t out = 0;
    if (!convert(from, value, &vorn_type_VornSTR, &out)) return "<refused>";
    const char* text;
    std::memcpy(&text, &out, sizeof text);
    return text;
}

TEST_F(VornPrimitiveTest, NumbersToText)
{
    EXPECT_EQ(asText(&vorn_type_double, 1.0E20), "1E+20");
    EXPECT_EQ(asText(&vorn_type_double, 0.1), "0.1");
    EXPECT_EQ(asText(&vorn_type_float, 0.1f), "0.1");
    EXPECT_EQ(asText(&vorn_type_double, -DBL_MAX), "-1.79769313486232E+308");
    EXPECT_EQ(asText(&vorn_type_uint, 4294967295u), "4294967295");
    EXPECT_EQ(asText(&vorn_type_ulong, 4294967295u), "4294967295");
    EXPECT_EQ(asText(&vorn_type_int, -7), "-7");
    EXPECT_EQ(asText(&vorn_type_byte, uint8_t{200}), "200");
    EXPECT_EQ(asText(&vorn_type_char, uint8_t{200}), "-56");
}

TEST_F(VornPrimitiveTest, IdentifierTextFitsTheSharedBuffer)
{
    // The identifier layer's text form is 42 characters long.
    vorn_set_oid_text_hooks(
        [](uint32_t, char* text, unsigned size) {
            std::snprintf(text, size, "%s", "0123456789ABCDEF0123456789ABCDEF01234567-9");
            return true;
        },
        nullptr);
    EXPECT_EQ(asText(&vorn_type_VornOID, 77u), "0123456789ABCDEF0123456789ABCDEF01234567-9");
    vorn_set_oid_text_hooks(nullptr, nullptr);
    EXPECT_EQ(asText(&vorn_type_VornOID, 77u), "77");
}

TEST_F(VornPrimitiveTest, NumbersBetweenKinds)
{
    uint64_t out;
    ASSERT_TRUE(convert(&vorn_type_uint, 4294967295u, &vorn_type_double, &out));
    double d;
    std::memcpy(&d, &out, sizeof d);
    EXPECT_EQ(d, 4294967295.0);
    ASSERT_TRUE(convert(&vorn_type_int, -1, &vorn_type_ushort, &out));
    EXPECT_EQ(out, 65535u);
    ASSERT_TRUE(convert(&vorn_type_double, 3000000000.0, &vorn_type_uint, &out));
    EXPECT_EQ(out, 3000000000u);
    ASSERT_TRUE(convert(&vorn_type_double, -2.9, &vorn_type_int, &out));
    EXPECT_EQ(static_cast<int32_t>(out), -2);
    // A real outside the integer's range is refused rather than wrapped.
    EXPECT_FALSE(convert(&vorn_type_double, 1e12, &vorn_type_int, &out));
    EXPECT_FALSE(convert(&vorn_type_double, 0.0 / 0.0, &vorn_type_long, &out));
    EXPECT_FALSE(convert(&vorn_type_double, 1e30, &vorn_type_uint, &out));
    // Identifiers and binaries are not targets of the number hooks; an identifier is not one either.
    EXPECT_FALSE(convert(&vorn_type_int, 5, &vorn_type_VornOID, &out));
    EXPECT_FALSE(convert(&vorn_type_double, 5.0, &vorn_type_VornBinarySTR, &out));
    EXPECT_FALSE(convert(&vorn_type_VornOID, 5u, &vorn_type_VornOID, &out));
}

TEST_F(VornPrimitiveTest, TextsToValues)
{
    struct Case {
        const char* text;
        VornTypePtr* target;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"true", &vorn_type_VornBoolean, true, 1}, {"Yes", &vorn_type_VornBoolean, true, 1},
        {"no", &vorn_type_VornBoolean, true, 0},   {"Unknown", &vorn_type_VornLogical, true, 2},
        {"1", &vorn_type_VornBoolean, true, 1},    {"0x1F", &vorn_type_int, true, 31},
        {"017", &vorn_type_int, true, 15},         {"", &vorn_type_int, false, 0},
        {"-3", &vorn_type_short, true, 0xFFFD},    {"green", &tst_colour, true, 1},
        {"BLUE", &tst_colour, true, 2},            {"$", &tst_colour, true, 0xFFFFFFFF},
        {"NULL", &tst_colour, true, 0xFFFFFFFF},   {"purple", &tst_colour, true, 0xFFFFFFFF},
        {"dark", &tst_shade, true, 1},
    };
    for (const Case& c : cases) {
        uint64_t out = 0;
        EXPECT_EQ(convert(&vorn_type_VornSTR, c.text, c.target, &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
    uint64_t out = 0;
    ASSERT_TRUE(convert(&vorn_type_VornSTR, "2.5e3", &vorn_type_double, &out));
    double d;
    std::memcpy(&d, &out, sizeof d);
    EXPECT_EQ(d, 2500.0);
    EXPECT_FALSE(convert(&vorn_type_VornSTR, "abc", &vorn_type_double, &out));
    EXPECT_FALSE(convert(&vorn_type_VornSTR, static_cast<const char*>(nullptr), &vorn_type_double, &out));
}

TEST_F(VornPrimitiveTest, EnumerationSlots)
{
    uint8_t small = 0xFF;
    EXPECT_EQ(vorn_enum_get(&small, &tst_shade), -1);
    EXPECT_EQ(vorn_enum_put(&small, &tst_shade, 1), 0);
    EXPECT_EQ(small, 1);
    EXPECT_STREQ(vorn_enum_name(1, &tst_shade), "dark");
    EXPECT_EQ(vorn_enum_name(-1, &tst_shade), nullptr);
    EXPECT_EQ(vorn_enum_name(5, &tst_shade), nullptr);
    EXPECT_EQ(vorn_enum_value("Light", &tst_shade), 0);
    EXPECT_EQ(vorn_enum_value("", &tst_shade), -1);
    EXPECT_EQ(vorn_enum_value("$", &tst_colour), -1);
    int64_t wide = 0;
    std::string text = capture_messages([&] { EXPECT_EQ(vorn_enum_put(&wide, &vorn_type_double, 1), 3); });
    EXPECT_NE(text.find("Found enum of size (8).  Expected: 1 2 or 4"), std::string::npos) << text;
}

TEST_F(VornPrimitiveTest, BinaryTextRoundTrips)
{
    struct Case {
        const char* text;
        const char* printed;
        uint64_t bits;
        const char* message;
    } cases[] = {
        {"0", "0", 0, nullptr},
        {"3F", "31", 1, nullptr},
        {"0FF", "0FF", 8, nullptr},
        {"1FFF", "17FF", 11, nullptr},
        {"4F", "0", 0, "Bad first character '4' for binary value. Expecting 0-3."},
        {"2", "0", 0, "Empty binary with nonzero pad '2'"},
        {"0G1", "001", 8, "Bad hex character 'G' for binary value. Using '0'."},
    };
    for (const Case& c : cases) {
        VornBinary* value = nullptr;
        std::string text = capture_messages([&] { value = vorn_binary_parse(c.text); });
        EXPECT_EQ(vorn_binary_to_string(value), std::string(c.printed)) << c.text;
        EXPECT_EQ(value ? value->bits : 0, c.bits) << c.text;
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << c.text << ": " << text;
        }
        vorn_binary_release(&value);
    }
    VornBinary* value = vorn_binary_parse("012345678");
    EXPECT_EQ(vorn_binary_word(value, 0), 0x12345678u);
    EXPECT_EQ(vorn_binary_byte(value, 0), 0x78);
    EXPECT_EQ(vorn_binary_word(value, 1), 0u);
    vorn_binary_resize(&value, 12);  // keeps the low bytes
    EXPECT_EQ(vorn_binary_byte(value, 1), 0x56);
    EXPECT_EQ(vorn_binary_byte(value, 2), 0);
    vorn_binary_release(&value);
    uint64_t out = 0;
    ASSERT_TRUE(convert(&vorn_type_VornBinarySTR, "012345678", &vorn_type_int, &out));
    EXPECT_EQ(out, 0x12345678u);
}

}  // namespace
