// Part 21 writer with the merged schema: a file read, written and read again holds the same instances
// with the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/step_reading.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDomain.h"
#include "vorn/io/VornP21Writer.h"

namespace {

// A file in the temporary folder; the process id keeps test programs of other builds running at the
// same time from writing the same file.
std::string roundTripPath(const std::string& name)
{
    return std::string(P_tmpdir) + "/" + std::to_string(getpid()) + "-" + name;
}

// Instances per domain name.
std::map<std::string, int> census(VornDesign* design)
{
    std::map<std::string, int> counts;
    VornCursor cursor;
    cursor.traverse(design);
    while (VornObject* o = cursor.next())
        if (VornDomain* d = vorn_object_domain(o)) ++counts[d->name() ? d->name() : ""];
    return counts;
}

// The design written as exchange-file text, without the time stamp line.
std::string writtenText(VornDesign* design, const std::string& path)
{
    vorn_p21_short_names = 0;
    vorn_p21_writer_install();
    std::string messages;
    int32_t status = -1;
    messages = capture_messages([&] { status = vorn_write_design(design, path.c_str(), "step"); });
    EXPECT_EQ(status, 0) << messages;
    std::ifstream in(path);
    std::string line, text;
    while (std::getline(in, line))
        if (line.find("/* time_stamp */") == std::string::npos) text += line + "\n";
    return text;
}

// The instances of written text (one per statement, line breaks removed), with every instance number
// blanked and sorted: equal for two writings of equal values, whatever order and numbering they took.
std::vector<std::string> instanceValues(const std::string& text)
{
    const size_t start = text.find("DATA;\n");
    const size_t end = text.rfind("ENDSEC;");
    std::string data = text.substr(start, end - start);
    // Line breaks and the blanks of continued lines move with the numbering: only strings keep blanks.
    std::string packed;
    bool quoted = false;
    for (char c : data) {
        if (c == '\'') quoted = !quoted;
        if (quoted || !std::isspace(static_cast<unsigned char>(c))) packed += c;
    }
    data.swap(packed);
    data = std::regex_replace(data, std::regex("#[0-9]+"), "#");
    std::vector<std::string> out;
    std::istringstream statements(data);
    for (std::string one; std::getline(statements, one, ';');) out.push_back(one);
    std::sort(out.begin(), out.end());
    return out;
}

// The "*" parameters of the data section per keyword they belong to (the last one opened before them;
// strings and comments skipped): the attributes a subtype derives, which strict readers require to stay "*".
std::map<std::string, int> starParameters(const std::string& text)
{
    std::map<std::string, int> stars;
    size_t start = text.find("DATA;");
    char before = 0;  // last character outside strings, comments and blanks
    std::string word, keyword;
    for (size_t i = start == std::string::npos ? text.size() : start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            for (++i; i < text.size(); ++i)
                if (text[i] == '\'' && !(i + 1 < text.size() && text[i + 1] == '\'' && ++i)) break;
            before = '\'';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                word += c;
            } else {
                if (c == '(' && !word.empty() && !std::isdigit(static_cast<unsigned char>(word[0]))) keyword = word;
                word.clear();
            }
            if (c == '*' && (before == '(' || before == ',')) ++stars[keyword];
            before = c;
        }
    }
    return stars;
}

// Keywords whose "*" parameters the written text lost, with the counts before and after.
std::string lostStars(const std::map<std::string, int>& original, const std::map<std::string, int>& written)
{
    std::string lost;
    for (const auto& [keyword, count] : original) {
        auto it = written.find(keyword);
        const int now = it == written.end() ? 0 : it->second;
        if (now < count) lost += keyword + " " + std::to_string(count) + "->" + std::to_string(now) + "; ";
    }
    return lost;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(P21RoundTrip, SampleCubeReadsBackWithTheSameValues)
{
    std::string messages;
    VornDesign* first = read_step_file(PLYDRUM_SOURCE_DIR "/samples/cube.stp", &messages);
    ASSERT_NE(first, nullptr) << messages;
    const std::string path = roundTripPath("plydrum_round_trip_cube.stp");
    const std::string text = writtenText(first, path);
    EXPECT_EQ(text.rfind("ISO-10303-21;\nHEADER;\n", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("/* implementation_level */ '2;1');"), std::string::npos);
    EXPECT_NE(text.find("ENDSEC;\n\nDATA;\n#10="), std::string::npos);
    // Complex instances (the units, the context) are written part by part.
    EXPECT_NE(text.find("=(\n"), std::string::npos);
    EXPECT_NE(text.find("ENDSEC;\nEND-ISO-10303-21;\n"), std::string::npos);

    VornDesign* second = read_step_file(path, &messages);
    ASSERT_NE(second, nullptr) << messages;
    EXPECT_EQ(second->size(), first->size());
    EXPECT_EQ(census(second), census(first));
    const std::vector<std::string> values = instanceValues(text);
    EXPECT_GT(values.size(), 150u);
    EXPECT_EQ(instanceValues(writtenText(second, path)), values);
    std::remove(path.c_str());
}

// The compressed forms wrap the same writer.
TEST(P21RoundTrip, GzipAndZipFilesReadBackTheSameInstances)
{
    std::string messages;
    VornDesign* first = read_step_file(PLYDRUM_SOURCE_DIR "/samples/cube.stp", &messages);
    ASSERT_NE(first, nullptr) << messages;
    vorn_p21_writer_install();
    const struct {
        const char* format;
        const char* name;
    } cases[] = {{"step-gzip", "plydrum_round_trip_cube.stp.gz"}, {"step-zip", "plydrum_round_trip_cube.zip"}};
    for (const auto& c : cases) {
        const std::string path = roundTripPath(c.name);
        int32_t status = -1;
        messages = capture_messages([&] { status = vorn_write_design(first, path.c_str(), c.format); });
        EXPECT_EQ(status, 0) << c.format << " " << messages;
        VornDesign* back = read_step_file(path, &messages);
        ASSERT_NE(back, nullptr) << c.format << " " << messages;
        EXPECT_EQ(census(back), census(first)) << c.format;
        std::remove(path.c_str());
    }
}

// Attributes that a subtype derives come back as "*", never as "$" (the cube's oriented edges and
// units); with short names on every entity that has one is written by it and the file reads back the same.
TEST(P21RoundTrip, DerivedAttributesStayStarsAndShortNamesReadBack)
{
    std::string messages;
    const std::string original = readText(PLYDRUM_SOURCE_DIR "/samples/cube.stp");
    VornDesign* first = read_step_file(PLYDRUM_SOURCE_DIR "/samples/cube.stp", &messages);
    ASSERT_NE(first, nullptr) << messages;
    const std::string path = roundTripPath("plydrum_round_trip_short.stp");
    const std::string text = writtenText(first, path);
    EXPECT_EQ(starParameters(text), starParameters(original));
    EXPECT_TRUE(std::regex_search(text, std::regex("ORIENTED_EDGE\\('',\\*,\\*,#[0-9]+,\\.T\\.\\)"))) << text;
    EXPECT_NE(text.find("NAMED_UNIT(*)"), std::string::npos);

    vorn_p21_writer_install();
    vorn_p21_short_names = 1;
    int32_t status = -1;
    messages = capture_messages([&] { status = vorn_write_design(first, path.c_str(), "step"); });
    vorn_p21_short_names = 0;
    ASSERT_EQ(status, 0) << messages;
    const std::string shortText = readText(path);
    // Keywords of the data section: each is a short name wherever the entity has one.
    const size_t data = shortText.find("DATA;");
    ASSERT_NE(data, std::string::npos);
    std::set<std::string> longWithShort;
    const std::regex keyword("([A-Z][A-Z0-9_]*)\\(");
    for (auto it = std::sregex_iterator(shortText.begin() + static_cast<long>(data), shortText.end(), keyword);
         it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        VornDomain* domain = vorn_find_named_object(vorn_find_design("step_merged_ap_schema"), name.c_str());
        if (domain && domain->name() && name == domain->name() && domain->shortName() && *domain->shortName())
            longWithShort.insert(name);
    }
    EXPECT_TRUE(longWithShort.empty()) << *longWithShort.begin();
    EXPECT_NE(shortText.find("CRTPNT("), std::string::npos);

    VornDesign* back = read_step_file(path, &messages);
    ASSERT_NE(back, nullptr) << messages;
    EXPECT_EQ(census(back), census(first));
    EXPECT_EQ(instanceValues(writtenText(back, path)), instanceValues(text));
    std::remove(path.c_str());
}

// Values of selects whose alternatives the schema does not know are kept, whichever entity they name,
// also when it comes later in the file.
TEST(P21RoundTrip, SelectsOfUnknownAlternativesKeepAnyEntity)
{
    const std::string data =
        "#1=APPROVAL_STATUS('approved');\n#2=APPROVAL(#1,'final');\n"
        "#3=DRAUGHTING_APPROVAL_ASSIGNMENT(#2,(#1,#9));\n#4=EXPRESSION_ITEM_REPRESENTATION_ITEM('e',#2);\n"
        "#5=ACTION_METHOD('m','','','');\n#6=ACTION('a','',#5);\n#7=ORDERED_PART(#6,'p','',(#2));\n"
        "#8=EXPRESSION_ITEM_REPRESENTATION_ITEM('f',#9);\n#9=APPROVAL_STATUS('later');\n";
    std::string messages;
    VornDesign* design = read_step_text(data, "unknown_alternatives", &messages);
    ASSERT_NE(design, nullptr) << messages;
    EXPECT_EQ(messages.find("rror"), std::string::npos) << messages;
    const std::string path = roundTripPath("plydrum_unknown_alternatives.stp");
    std::string text = writtenText(design, path);
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    const char* expected[] = {
        "DRAUGHTING_APPROVAL_ASSIGNMENT\\(#[0-9]+,\\(#[0-9]+,#[0-9]+\\)\\)",
        "EXPRESSION_ITEM_REPRESENTATION_ITEM\\('e',#[0-9]+\\)",
        "EXPRESSION_ITEM_REPRESENTATION_ITEM\\('f',#[0-9]+\\)",
        "ORDERED_PART\\(#[0-9]+,'p','',\\(#[0-9]+\\)\\)",
    };
    for (const char* e : expected) EXPECT_TRUE(std::regex_search(text, std::regex(e))) << e << "\n" << text;
    std::remove(path.c_str());
}

// Every real sample file: read, written and read again holds the same instances with the same values,
// and keeps every "*" of the original.
TEST(P21RoundTrip, SharedSampleFilesReadBackWithTheSameValues)
{
#ifndef PLYDRUM_SHARED_DIR
    GTEST_SKIP() << "no shared data";
#else
    const std::string dir = std::string(PLYDRUM_SHARED_DIR) + "/data/step";
    std::error_code error;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext == ".stp" || ext == ".step") files.push_back(name);
    }
    if (files.empty()) GTEST_SKIP() << dir << " holds no STEP file";
    std::sort(files.begin(), files.end());
    const std::string path = roundTripPath("plydrum_round_trip_shared.stp");
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        std::string messages;
        VornDesign* first = read_step_file(dir + "/" + name, &messages);
        ASSERT_NE(first, nullptr) << messages;
        const std::string text = writtenText(first, path);
        // A file may give a value where the schema derives one; every "*" it has stays.
        EXPECT_EQ(lostStars(starParameters(readText(dir + "/" + name)), starParameters(text)), "");
        VornDesign* second = read_step_file(path, &messages);
        ASSERT_NE(second, nullptr) << messages;
        EXPECT_EQ(census(second), census(first));
        EXPECT_EQ(instanceValues(writtenText(second, path)), instanceValues(text));
        delete first;
        delete second;
    }
    std::remove(path.c_str());
#endif
}

}  // namespace
