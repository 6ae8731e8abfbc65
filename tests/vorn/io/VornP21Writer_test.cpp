// Part 21 writer: the spelling of reals, integers, logicals, strings with their escapes, urls and
// comment text; instances of every value kind; numbering with kept ids; editions and sections.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "io_test_files.h"
#include "support/p21_test_schema.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/io/VornOutputStream.h"
#include "vorn/io/VornP21Reader.h"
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

// A design read from exchange-file data in the small test schema.
VornDesign* readData(const std::string& data)
{
    p21_schema();
    const std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('test'),'2;1');\n"
                             "FILE_NAME('t.stp','2026-12-13T00:00:00',(''),(''),'','','');\n"
                             "FILE_SCHEMA(('P21_TST_SCHEMA'));\nENDSEC;\nDATA;\n" +
                             data + "ENDSEC;\nEND-ISO-10303-21;\n";
    VornDesign* design = nullptr;
    std::string messages = capture_messages([&] {
        StringInput input(text, 4096, "t.stp");
        VornP21Reader reader;
        design = reader.read(&input, "t.stp");
    });
    EXPECT_EQ(messages, "");
    return design;
}

// The whole design written; `answer` receives the writer's result, `said` its messages.
std::string writtenDesign(VornDesign* design, uint32_t* answer = nullptr, std::string* said = nullptr)
{
    std::string messages;
    const std::string text = written([&](VornP21Writer& w, VornOutputStream& s) {
        messages = capture_messages([&] {
            const uint32_t result = w.write(&s, design);
            if (answer) *answer = result;
        });
    });
    if (said) *said = messages;
    return text;
}

std::string dataSection(const std::string& text)
{
    const size_t start = text.find("DATA");
    const size_t end = text.rfind("END-ISO-10303-21;");
    return start == std::string::npos || end == std::string::npos ? text : text.substr(start, end - start);
}

// Kept ids, sorted: the data comes back as it was read, in the writer's own spelling.
TEST(VornP21Writer, EveryValueKindIsWrittenAsRead)
{
    const std::string data =
        "#1=TST_POINT(1.5,'it''s');\n"
        "#2=P_SUB(2.,$,7);\n"
        // The line breaks after the first separator at or past column 70.
        "#3=P_ITEM('\\X2\\20AC\\X0\\',-4,.U.,.FAST.,$,#1,P_LENGTH(2.5),(#1,#2),((#1),\n"
        "(#2)),(1.,1.E-7));\n"
        "#4=P_ITEM($,$,.F.,$,$,$,#2,(),(),$);\n"
        "#5=(\nP_A(3)\nP_B(4.5)\n);\n"
        "#6=P_GAUGE(0.25);\n";
    VornDesign* design = readData(data);
    ASSERT_NE(design, nullptr);
    vorn_p21_keep_ids = true;
    vorn_p21_sort_by_id = true;
    uint32_t answer = 9;
    const std::string text = writtenDesign(design, &answer);
    vorn_p21_keep_ids = false;
    vorn_p21_sort_by_id = false;
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(dataSection(text), "DATA;\n" + data + "ENDSEC;\n");
    EXPECT_NE(text.find("FILE_SCHEMA (("), std::string::npos);
    delete design;
}

TEST(VornP21Writer, KeptIdsGiveNewInstancesTheNextOrTheFreeNumbers)
{
    const struct {
        const char* data;
        uint32_t first, second;  // ids of the two new instances
    } cases[] = {
        {"#10=P_OTHER(1);\n#11=P_OTHER(2);\n#12=P_OTHER(3);\n", 13, 14},  // 12 / 5 is not above 5
        {"#10=P_OTHER(1);\n#20=P_OTHER(2);\n#30=P_OTHER(3);\n", 11, 12},  // 30 / 5 is: the gaps are used
    };
    for (const auto& c : cases) {
        VornDesign* design = readData(c.data);
        ASSERT_NE(design, nullptr);
        P21Schema& s = p21_schema();
        VornObject* first = vorn_create_object(design, s.other, 0);
        VornObject* second = vorn_create_object(design, s.other, 0);
        vorn_p21_keep_ids = true;
        writtenDesign(design);
        vorn_p21_keep_ids = false;
        EXPECT_EQ(first->entityId() + second->entityId(), c.first + c.second) << c.data;
        EXPECT_EQ(std::min(first->entityId(), second->entityId()), c.first) << c.data;
        delete design;
    }
}

TEST(VornP21Writer, DuplicateKeptIdIsReportedAndRenumbered)
{
    VornDesign* design = readData("#15=P_OTHER(1);\n#16=P_OTHER(2);\n");
    ASSERT_NE(design, nullptr);
    VornObject* copy = vorn_create_object(design, p21_schema().other, 0);
    copy->setEntityId(15);
    VornObject* kept = design->findByEid(15);
    vorn_p21_keep_ids = true;
    std::string messages;
    writtenDesign(design, nullptr, &messages);
    vorn_p21_keep_ids = false;
    EXPECT_NE(messages.find("Instance id #15 (p_other)is not unique."), std::string::npos) << messages;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->entityId(), 15u);
    EXPECT_EQ(copy->entityId(), 17u);
    delete design;
}

TEST(VornP21Writer, NumberingHookAnswerEndsTheWriteBeforeAnyByte)
{
    VornDesign* design = readData("#1=P_OTHER(1);\n");
    ASSERT_NE(design, nullptr);
    vorn_p21_renumber_hook = [](VornDesign*) { return 7; };
    uint32_t answer = 0;
    EXPECT_EQ(writtenDesign(design, &answer), "");
    vorn_p21_renumber_hook = nullptr;
    EXPECT_EQ(answer, 7u);
    delete design;
}

// The header comment goes first in the header; a progress answer other than 0 stops the data there.
TEST(VornP21Writer, HeaderCommentAndProgressHooks)
{
    VornDesign* design = readData("#1=P_OTHER(1);\n#2=P_OTHER(2);\n#3=P_OTHER(3);\n");
    ASSERT_NE(design, nullptr);
    static uint32_t calls = 0;
    calls = 0;
    vorn_p21_header_comment_hook = [](VornOutputStream* s) { s->putString("/* ours */"); };
    vorn_p21_progress_hook = [](VornP21Writer*, uint32_t count) { return ++calls, count >= 2 ? 1 : 0; };
    vorn_p21_progress_interval = 1;
    const std::string text = writtenDesign(design);
    vorn_p21_header_comment_hook = nullptr;
    vorn_p21_progress_hook = nullptr;
    vorn_p21_progress_interval = 0;
    EXPECT_EQ(text.rfind("ISO-10303-21;\nHEADER;\n/* ours */\n/* Generated", 0), 0u) << text;
    EXPECT_EQ(calls, 2u);
    EXPECT_NE(text.find("DATA;\n#10=P_OTHER(1);\n#11=P_OTHER(2);\nEND-ISO-10303-21;\n"), std::string::npos) << text;
    delete design;
}

// Edition 1 has no typed select values: the value alone, and the older level and option line.
TEST(VornP21Writer, EditionOneWritesSelectValuesUntyped)
{
    VornDesign* design = readData("#1=P_ITEM($,$,$,$,$,$,P_LENGTH(2.5),$,$,$);\n");
    ASSERT_NE(design, nullptr);
    vorn_p21_write_edition = 1;
    const std::string text = writtenDesign(design);
    vorn_p21_write_edition = 2;
    EXPECT_NE(text.find("/* OPTION: using older ISO 10303-21:1994 (E) spec */\n"), std::string::npos) << text;
    EXPECT_NE(text.find("/* implementation_level */ '1');"), std::string::npos) << text;
    EXPECT_NE(text.find("#10=P_ITEM($,$,$,$,$,$,2.5,$,$,$);"), std::string::npos) << text;
    delete design;
}

// Without kept ids the instances are numbered from 10; a named data section raises the edition to 3.
TEST(VornP21Writer, NamedDataSectionWritesEditionThree)
{
    VornDesign* design = readData("#1=P_OTHER(1);\n");
    ASSERT_NE(design, nullptr);
    std::string text = writtenDesign(design);
    EXPECT_NE(text.find("'2;1');"), std::string::npos);
    EXPECT_NE(text.find("DATA;\n#10=P_OTHER(1);\nENDSEC;\n"), std::string::npos) << text;
    design->dflt_section()->sectionName.assign("geometry");
    text = writtenDesign(design);
    EXPECT_NE(text.find("'3;1');"), std::string::npos) << text;
    EXPECT_NE(text.find(" */\nDATA('geometry',('"), std::string::npos) << text;
    delete design;
}

// A schema or section name read from a damaged header can hold quotes and control characters: the
// header and the data section's name escape them as any string, so the file reads again; plain names
// are written as they were.
TEST(VornP21Writer, SchemaAndSectionNamesAreEscapedWhereTheyNeedIt)
{
    static VornSchemaSet odd, plain;
    vorn_schema_set_register(&odd, "odd',(#1));\nname", 0);
    vorn_schema_set_register(&plain, "P21_TST_SCHEMA { 1 0 10303 999 1 1 1 1 } with a long tail", 0);
    const struct {
        VornSchemaSet* set;
        const char* section;
        const char* header;  // FILE_SCHEMA as written
        const char* data;    // the data section's first line
    } cases[] = {
        {&odd, "it's", "FILE_SCHEMA (('ODD'',(#1));\\X\\0ANAME'));",
         "DATA('it''s',('ODD'',(#1));\\X\\0ANAME'));"},
        {&plain, "geometry", "FILE_SCHEMA (('P21_TST_SCHEMA { 1 0 10303 999 1 1 1 1 } WITH A LONG TAIL'));",
         "DATA('geometry',('P21_TST_SCHEMA { 1 0 10303 999 1 1 1 1 } WITH A LONG TAIL'));"},
    };
    for (const auto& c : cases) {
        VornDesign* design = readData("#1=P_OTHER(1);\n");
        ASSERT_NE(design, nullptr);
        design->dflt_section()->sectionName.assign(c.section);
        design->dflt_section()->schemaSet = c.set;
        const std::string text = writtenDesign(design);
        EXPECT_NE(text.find(c.header), std::string::npos) << text;
        EXPECT_NE(text.find(c.data), std::string::npos) << text;
        delete design;
        VornDesign* again = nullptr;
        const std::string said = capture_messages([&] {
            StringInput input(text, 4096, "again.stp");
            VornP21Reader reader;
            again = reader.read(&input, "again.stp");
        });
        // (A schema of that name is not known: a warning, no error.)
        EXPECT_NE(again, nullptr) << text;
        EXPECT_EQ(said.find("error"), std::string::npos) << said;
        delete again;
    }
}

// Edition 4 when allowed: anchors and outside references get their sections, and a slot holding an
// outside instance names its reference.
TEST(VornP21Writer, AnchorsAndReferencesNeedEditionFour)
{
    p21_schema();
    const std::string text = "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'4;1');FILE_NAME('','',(''),(''),'','','');"
                             "FILE_SCHEMA(('P21_TST_SCHEMA'));ENDSEC;ANCHOR;<first>=#1;ENDSEC;"
                             "REFERENCE;#5=<other.stp#12>;ENDSEC;DATA;#1=TST_POINT(1.,'one');"
                             "#6=P_ITEM('i',1,.T.,.SLOW.,$,#5,$,$,$,$);ENDSEC;END-ISO-10303-21;";
    VornDesign* design = nullptr;
    capture_messages([&] {
        StringInput input(text, 4096, "t.stp");
        VornP21Reader reader;
        design = reader.read(&input, "t.stp");
    });
    ASSERT_NE(design, nullptr);
    const std::string three = writtenDesign(design);
    EXPECT_NE(three.find("'2;1');"), std::string::npos) << three;
    EXPECT_EQ(three.find("ANCHOR;"), std::string::npos) << three;
    vorn_p21_max_edition = 4;
    const std::string four = writtenDesign(design);
    vorn_p21_max_edition = 3;
    EXPECT_NE(four.find("'4;1');"), std::string::npos) << four;
    VornObject* point = design->findObject("first");
    ASSERT_NE(point, nullptr);
    // tst_point has no attribute "name" or "id": the comment holds the domain name alone.
    const std::string id = "#" + std::to_string(point->entityId());
    EXPECT_NE(four.find("ANCHOR;\n<first>=" + id + ";  /* tst_point */ \nENDSEC;\n"), std::string::npos) << four;
    const size_t at = four.find("REFERENCE;\n#");
    ASSERT_NE(at, std::string::npos) << four;
    const std::string reference = four.substr(at + 11, four.find('=', at) - at - 11);
    EXPECT_NE(four.find(reference + "=<other.stp#12>;\nENDSEC;\n"), std::string::npos) << four;
    EXPECT_NE(four.find("P_ITEM('i',1,.T.,.SLOW.,$," + reference + ",$,$,$,$);"), std::string::npos) << four;
    delete design;
}

}  // namespace
