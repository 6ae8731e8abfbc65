// Tests of content sniffing: which format the first bytes of a file hold.
#include "vorn/io/format_sniff.h"

#include <gtest/gtest.h>

#include <string>

TEST(FormatSniff, RecognisesEachFormatFromItsFirstBytes) {
    const std::string bom = "\xEF\xBB\xBF";
    // The comment closes only after 5004 bytes. Cut to 4096 below, the text never shows its end or
    // the keyword behind it, so nothing may be recognised.
    std::string longComment = "/*" + std::string(5000, 'x') + "*/ISO-10303-21;";
    struct Case {
        const char* caption;
        // Entries with zero bytes give their length, as a plain literal would be cut at the first
        // zero.
        std::string bytes;
        // A keyword that is cut short gives null and not a guess: "ISO-10303-2" lacks its last
        // characters, and "PK\x03" lacks the fourth byte of the zip signature.
        const char* format;  // null: not recognised
    } cases[] = {
        {"plain Part 21", "ISO-10303-21;\nHEADER;", "p21"},
        {"blank lines and comment first", "\n\r\n  /* made by hand */\n\tISO-10303-21;", "p21"},
        {"byte-order mark", bom + "ISO-10303-21;", "p21"},
        {"byte-order mark, comment", bom + "/* c */ ISO-10303-21;", "p21"},
        {"keyword cut by the buffer end", "ISO-10303-2", nullptr},
        {"lower-case keyword", "iso-10303-21;", nullptr},
        {"comment never closed", "/* ISO-10303-21;", nullptr},
        {"comment beyond the first buffer", longComment.substr(0, 4096), nullptr},
        {"zip", std::string("PK\x03\x04\x14\x00", 6), "zip"},
        {"zip, short", std::string("PK\x03", 3), nullptr},
        {"gzip", std::string("\x1F\x8B\x08\x00", 4), "gzip"},
        {"native text", "Format = \"vorn_r3.0\"\n", "vorntxt"},
        {"native binary", "Format = \"standard_3.0\"\n", "vornbin"},
        {"native binary, cut short", "Format = \"standard_3.", nullptr},
        {"xml after blanks", "  \n<?xml version=\"1.0\"?>", "xml"},
        {"xml with byte-order mark", bom + "<iso_10303_28>", "xml"},
        {"empty", "", nullptr},
        {"garbage", "\x01\x02\x03 not a design", nullptr},
        {"text that is no design", "HEADER;", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // The length goes along with the pointer, so the sniffer must stay within it and cannot
        // count on a closing zero.
        const char* got = vorn_format_sniff(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        if (c.format) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.format);
        } else {
            EXPECT_EQ(got, nullptr) << got;
        }
    }
    // A null pointer must be refused even when the length claims ten bytes.
    EXPECT_EQ(vorn_format_sniff(nullptr, 10), nullptr);
}
