// The run driver through the plydrum program: bad designs and ids end with status 2 before any file
// is written; the sample cube becomes a CLI file of closed square contours.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_checks.h"
#include "support/program_run.h"

namespace {

const std::string kCube = PLYDRUM_SOURCE_DIR "/samples/cube.stp";

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder under the temporary folder, removed with what the program wrote into it.
class RunDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
        char pattern[] = "/tmp/plydrum_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
};

TEST_F(RunDriverTest, BadDesignsAndIdsEndWithStatusTwoBeforeAnyFile)
{
    const std::string out = dir + "/out.cli";
    const struct {
        const char* caption;
        std::string args;
        std::string says;
    } cases[] = {
        {"missing file", "nothere.stp -o " + out, "Filename = nothere.stp\nCould not read design: nothere.stp\n"},
        {"id 0", kCube + " 0 -o " + out, "Bad ID\n"},
        {"unknown id", kCube + " 9999 -o " + out, "Could not find object #9999\n"},
        {"unknown large id", kCube + " 3000000000 -o " + out, "Could not find object #3000000000\n"},
        // The shape is fine; the product (#4) stops the run before anything is written.
        {"id of a product", kCube + " 168 4 -o " + out, "Unexpected type of root object: #4 product\n"},
    };
    for (const auto& c : cases) {
        const ProgramOutcome o = run_plydrum_program(c.args, dir);
        EXPECT_EQ(o.status, 2) << c.caption << "\n" << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << c.caption << "\n" << o.out;
        EXPECT_EQ(o.out.find("Writing to Cli file"), std::string::npos) << c.caption;
        EXPECT_FALSE(exists(out)) << c.caption;
    }
}

TEST_F(RunDriverTest, DesignWithoutShapeWritesNothingAndSucceeds)
{
    const std::string data = std::string(PLYDRUM_TEST_DATA_DIR) + "/no_shape.stp";
    const ProgramOutcome o = run_plydrum_program(data + " -o " + dir + "/none.cli", dir);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("Writing to Cli file: " + dir + "/none.cli\nProcessing\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Shape:"), std::string::npos) << o.out;
    EXPECT_FALSE(exists(dir + "/none.cli"));
}

// The cube's shape lists a placement before the solid: one "No shell", then the solid is sliced.
// Without "-o" the CLI file goes beside the STEP file, named after it.
TEST_F(RunDriverTest, CubeBecomesClosedSquaresInEveryLayer)
{
    const std::string step = dir + "/cube.stp";
    std::ofstream(step, std::ios::binary) << slurp(kCube);
    const ProgramOutcome o = run_plydrum_program(step, dir);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("Processing\nShape: #168\nNo shell\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Done processing shape\n"), std::string::npos) << o.out;
    const std::string text = slurp(dir + "/cube.cli");
    CliSummary summary;
    ASSERT_TRUE(check_cli_text(text, &summary));
    // 10 mm at the default 0.05 mm: 200 layers; the cut at z = 0 touches only the bottom face.
    EXPECT_EQ(summary.header_layers, 200);
    ASSERT_EQ(summary.layers.size(), 200u);
    for (size_t i = 1; i < summary.layers.size(); ++i)
        EXPECT_EQ(summary.layers[i].polyline_points, (std::vector<int>{5, 5})) << "layer " << i;
    // Contour 1 lies 0.08 inside the 10 mm square.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && line.rfind("$$POLYLINE/", 0) != 0) {
    }
    bool ok = false;
    std::vector<double> values = cli_checks_detail::numbers(line.substr(11), ok);
    ASSERT_TRUE(ok) << line;
    ASSERT_EQ(values.size(), 13u) << line;
    for (size_t i = 3; i < values.size(); ++i)
        EXPECT_TRUE(std::abs(values[i] - 0.08) < 1e-3 || std::abs(values[i] - 9.92) < 1e-3) << line;
}

// Given ids, only the first shape that is written counts; no "Done processing shape" on this road.
TEST_F(RunDriverTest, ShapeChosenByIdIsWritten)
{
    const ProgramOutcome o = run_plydrum_program(kCube + " 168 -o " + dir + "/by_id.cli", dir);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("Shape: #168\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Processing\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Done processing shape"), std::string::npos) << o.out;
    EXPECT_TRUE(check_cli_text(slurp(dir + "/by_id.cli")));
}

// A real AP214 file from the shared samples: its first shape is written as a valid CLI file.
TEST_F(RunDriverTest, SharedSampleFileIsSliced)
{
    const std::string step = PLYDRUM_SHARED_DIR "/data/step/abstract_pca.step";
    if (!exists(step)) GTEST_SKIP() << "no shared data";
    const ProgramOutcome o = run_plydrum_program(step + " -o " + dir + "/pca.cli", dir);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("Done processing shape\n"), std::string::npos) << o.out;
    CliSummary summary;
    EXPECT_TRUE(check_cli_text(slurp(dir + "/pca.cli"), &summary));
    EXPECT_GT(summary.header_layers, 0);
}

}  // namespace
