// Part 21 writer: the spelling of reals, integers, logicals, strings with their escapes, urls and
// comment text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "vorn/io/VornOutputStream.h"
#include "vorn/io/VornP21Writer.h"

namespace {

// What `write` puts on a stream, as text.
std::string written(const std::function<void(VornP21Writer&, VornOutputStream&)>& write)
{
    std::FILE* file = std::tmpfile();
    if (!file) return "<no temporary file>";
    {
        VornOutputFile stream(file, "values");
        VornP21Writer writer;
        writer.bind(&stream, nullptr);
        write(writer, stream);
        stream.flush();
    }
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

TEST(VornP21Writer, RealsHaveAPointAndNoPlusOrLeadingExponentZeros)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100.0, "100."},
        {0.5, "0.5"},
        {1e20, "1.E20"},
        {1e-5, "1.E-5"},
        {1.5e-7, "1.5E-7"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.5e300, "-2.5E300"},
        {0.0, "0."},
        {-0.0, "0."},
        {DBL_MIN, "$"},
        {std::numeric_limits<double>::infinity(), "$ /* infinity */"},
        {std::nan(""), "$ /* NaN */"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written([&](VornP21Writer& w, VornOutputStream&) { w.writeReal(c.value); }), c.text) << c.value;
}

TEST(VornP21Writer, UnsetIntegersAndUnknownLogicalBytesAreNull)
{
    EXPECT_EQ(written([](VornP21Writer& w, VornOutputStream&) { w.writeInteger(INT32_MIN); }), "$");
    EXPECT_EQ(written([](VornP21Writer& w, VornOutputStream&) { w.writeInteger(-2147483647); }), "-2147483647");
    // At the start of a line a logical gets one blank before it.
    EXPECT_EQ(written([](VornP21Writer& w, VornOutputStream&) {
                  w.writeLogical(0);
                  w.writeLogical(1);
                  w.writeLogical(2);
                  w.writeLogical(3);
              }),
              " .F..T..U.$");
}

TEST(VornP21Writer, StringsEscapeQuotesControlsAndCodePoints)
{
    const struct {
        const char* input;
        const char* text;  // without the enclosing quotes
    } cases[] = {
        {"it's", "it''s"},
        {"a\\b", "a\\\\b"},
        {"\n", "\\X\\0A"},
        {"\xC3\xA9", "\\X\\E9"},
        {"\xE2\x82\xAC", "\\X2\\20AC\\X0\\"},
        {"\xE2\x82\xAC\xC3\xA9", "\\X2\\20AC00E9\\X0\\"},
        {"\xC3\xA9\xE2\x82\xAC", "\\X\\E9\\X2\\20AC\\X0\\"},
        {"\xE2\x82\xAC" "A", "\\X2\\20AC\\X0\\A"},
        {"\xF0\x9F\x98\x80", "\\X4\\0001F600\\X0\\"},
        {"\xFF", ""},
        {"\xE2\x82", ""},  // a cut sequence is dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(written([&](VornP21Writer& w, VornOutputStream&) { w.writeString(c.input); }),
                  std::string("'") + c.text + "'")
            << c.text;
    EXPECT_EQ(written([](VornP21Writer& w, VornOutputStream&) { w.writeString(nullptr); }), "$");
    vorn_p21_write_utf8 = 1;
    EXPECT_EQ(written([](VornP21Writer& w, VornOutputStream&) { w.writeString("\xC3\xA9\n"); }), "'\xC3\xA9\\X\\0A'");
    vorn_p21_write_utf8 = 0;
}

// A long string starts on a new line and breaks inside the quotes, never before a '.'; without a line
// length nothing breaks.
TEST(VornP21Writer, LongStringsBreakAtTheLineLength)
{
    const std::string long_text(100, 'x');
    const std::string text = written([&](VornP21Writer& w, VornOutputStream&) {
        w.writeUpper("abc");
        w.writeString(long_text.c_str());
    });
    EXPECT_EQ(text, "ABC\n'" + std::string(69, 'x') + "\n" + std::string(31, 'x') + "'");
    vorn_p21_line_length = 0;
    EXPECT_EQ(written([&](VornP21Writer& w, VornOutputStream&) { w.writeString(long_text.c_str()); }).find('\n'),
              std::string::npos);
    vorn_p21_line_length = 70;
}

TEST(VornP21Writer, UrlsAndCommentText)
{
    EXPECT_EQ(written([](VornP21Writer& w, VornOutputStream&) { w.writeUrl("a\t\xC3\xA9<b>"); }), "<a%09%C3%A9%3Cb%3E>");
    const struct {
        const char* input;
        const char* text;
    } comments[] = {{"a*/b", "a* /b"}, {"/x", " /x"}, {"x/", "x/ "}, {"a/*b", "a/ *b"}, {"", ""}};
    for (const auto& c : comments)
        EXPECT_EQ(written([&](VornP21Writer&, VornOutputStream& s) { vorn_p21_comment_text(&s, c.input); }), c.text)
            << c.input;
}

}  // namespace
