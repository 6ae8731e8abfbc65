// Part 21 writer with the merged schema: a file read, written and read again holds the same instances
// with the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/step_reading.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDomain.h"
#include "vorn/io/VornP21Writer.h"

namespace {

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
    data.erase(std::remove(data.begin(), data.end(), '\n'), data.end());
    data = std::regex_replace(data, std::regex("#[0-9]+"), "#");
    std::vector<std::string> out;
    std::istringstream statements(data);
    for (std::string one; std::getline(statements, one, ';');) out.push_back(one);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(P21RoundTrip, SampleCubeReadsBackWithTheSameValues)
{
    std::string messages;
    VornDesign* first = read_step_file(PLYDRUM_SOURCE_DIR "/samples/cube.stp", &messages);
    ASSERT_NE(first, nullptr) << messages;
    const std::string path = std::string(P_tmpdir) + "/plydrum_round_trip_cube.stp";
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
        const std::string path = std::string(P_tmpdir) + "/" + c.name;
        int32_t status = -1;
        messages = capture_messages([&] { status = vorn_write_design(first, path.c_str(), c.format); });
        EXPECT_EQ(status, 0) << c.format << " " << messages;
        VornDesign* back = read_step_file(path, &messages);
        ASSERT_NE(back, nullptr) << c.format << " " << messages;
        EXPECT_EQ(census(back), census(first)) << c.format;
        std::remove(path.c_str());
    }
}

}  // namespace
