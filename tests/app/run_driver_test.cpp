// The run driver through the plydrum program: bad designs and ids end with status 2 before any file
// is written; the sample cube becomes a CLI file of closed square contours.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_checks.h"
#include "support/contour_checks.h"
#include "support/program_run.h"
#include "support/step_boxes.h"
#include "support/step_reading.h"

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
    // The program on a solid of the test data's "solids", one layer of 1 and no contour offset,
    // with the arguments; the CLI file it wrote goes to the out file of the test's folder.
    ProgramOutcome runSolid(const char* file, const char* args, std::string* out) const
    {
        *out = dir + "/out.cli";
        std::remove(out->c_str());
        return run_plydrum_program(std::string(PLYDRUM_SOURCE_DIR "/tests/app/data/solids/") + file +
                                       " -layer 1 -offset1 0 " + args + " -o " + *out,
                                   dir);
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
        {"missing file", "nothere.stp -o " + out, "Filename = nothere.stp\nCould not read design: nothere.stp: No such file or directory\n"},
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

// A file without anything to slice is a failed run, so that a script does not take it for a part.
TEST_F(RunDriverTest, DesignWithoutShapeWritesNothingAndFails)
{
    const std::string data = std::string(PLYDRUM_TEST_DATA_DIR) + "/no_shape.stp";
    const ProgramOutcome o = run_plydrum_program(data + " -o " + dir + "/none.cli", dir);
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_NE(o.out.find("Writing to Cli file: " + dir + "/none.cli\nProcessing\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Shape:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("No solid, shell or surface of the file could be meshed: no CLI file written\n"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(exists(dir + "/none.cli"));
}

// The cube's shape lists a placement before the solid: the solid is found and sliced.
// Without "-o" the CLI file goes beside the STEP file, named after it.
TEST_F(RunDriverTest, CubeBecomesClosedSquaresInEveryLayer)
{
    const std::string step = dir + "/cube.stp";
    std::ofstream(step, std::ios::binary) << slurp(kCube);
    const ProgramOutcome o = run_plydrum_program(step, dir);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("Processing\nShape: #168\nItem: #158 manifold_solid_brep\n"), std::string::npos) << o.out;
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
    // An assembly of a board and a cylinder: the part not sliced is named.
    EXPECT_NE(o.out.find("1 more shape representation(s) hold solids that are not sliced (#255): give one's "
                         "entity id to slice it\n"),
              std::string::npos)
        << o.out;
    CliSummary summary;
    EXPECT_TRUE(check_cli_text(slurp(dir + "/pca.cli"), &summary));
    EXPECT_GT(summary.header_layers, 0);
}

// Boxes of our own: A, the closed 10 mm cube at the origin (#1 .. #70); B, a 10 mm box at 20 .. 30
// without its x+ side (#101 .. #170, an open shell whose sections do not close).
const double kBoxALo[3] = {0, 0, 0};
const double kBoxAHi[3] = {10, 10, 10};
const double kBoxBLo[3] = {20, 20, 20};
const double kBoxBHi[3] = {30, 30, 30};

std::string box_a(const char* shell = "CLOSED_SHELL") { return step_box(0, kBoxALo, kBoxAHi, shell); }
std::string open_box_b() { return step_box(100, kBoxBLo, kBoxBHi, "OPEN_SHELL", 5); }

// A point, an open surface model and a solid, each in its own representation, in that order.
const std::string kSolidBesideOthers = box_a() + open_box_b() + step_mm_context() +
                                       "#400=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                       "#500=SHAPE_REPRESENTATION('',(#400),#903);\n"
                                       "#410=SHELL_BASED_SURFACE_MODEL('',(#170));\n"
                                       "#501=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#410),#903);\n"
                                       "#420=MANIFOLD_SOLID_BREP('',#70);\n"
                                       "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420),#903);\n";

// Without ids the solid is sliced wherever it stands; ids still choose the shape.
TEST_F(RunDriverTest, SolidIsChosenBeforeSurfacesAndPointsBesideIt)
{
    const std::string step = dir + "/beside.stp";
    std::ofstream(step, std::ios::binary) << step_file_text(kSolidBesideOthers);
    const struct {
        const char* caption;
        const char* ids;
        int status;
        const char* says;
        bool written;
    } cases[] = {
        {"no ids", "", 0, "Processing\nShape: #502\nItem: #420 manifold_solid_brep\n", true},
        {"the surface model's shape", " 501", 2, "Shape: #501\nItem: #410 shell_based_surface_model\n", false},
        {"the point's shape", " 500", 2,
         "Shape: #500\nNo shell\nNo solid, shell or surface of the given shapes could be meshed", false},
    };
    for (const auto& c : cases) {
        const std::string out = dir + "/beside.cli";
        std::remove(out.c_str());
        const ProgramOutcome o = run_plydrum_program(step + c.ids + " -layer 1 -o " + out, dir);
        EXPECT_EQ(o.status, c.status) << c.caption << "\n" << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << c.caption << "\n" << o.out;
        EXPECT_EQ(exists(out), c.written) << c.caption;
        if (!c.written) continue;
        CliSummary summary;
        ASSERT_TRUE(check_cli_text(slurp(out), &summary)) << c.caption;
        ASSERT_EQ(summary.layers.size(), 10u) << c.caption;
        for (size_t i = 1; i < summary.layers.size(); ++i)
            EXPECT_EQ(summary.layers[i].polyline_points, (std::vector<int>{5, 5})) << c.caption << " layer " << i;
    }
}

// A file without a solid whose part is a surface model (open: the box without its x+ side), and which
// also gives one face of it as the shape of a shape aspect, as writers give faces or features on their
// own: the part's surfaces are sliced whichever the file lists first and whatever kind of shape holds
// the aspect's (the cursor's order is not the file's), and an id still chooses the aspect's.
TEST_F(RunDriverTest, SurfacesOfThePartAreSlicedBeforeAnAspectsShape)
{
    const std::string box = step_box(0, kBoxALo, kBoxAHi, "OPEN_SHELL", 5) + step_mm_context();
    const std::string part = "#410=SHELL_BASED_SURFACE_MODEL('',(#70));\n"
                             "#501=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#410),#903);\n"
                             "#600=APPLICATION_CONTEXT('');\n#601=PRODUCT_CONTEXT('',#600,'mechanical');\n"
                             "#602=PRODUCT('part','part','',(#601));\n#603=PRODUCT_DEFINITION_FORMATION('','',#602);\n"
                             "#604=PRODUCT_DEFINITION_CONTEXT('',#600,'design');\n"
                             "#605=PRODUCT_DEFINITION('','',#603,#604);\n#606=PRODUCT_DEFINITION_SHAPE('','',#605);\n"
                             "#607=SHAPE_DEFINITION_REPRESENTATION(#606,#501);\n";
    const auto aspect = [](const char* kind) {
        return std::string("#610=SHAPE_ASPECT('','side',#606,.F.);\n#611=PROPERTY_DEFINITION('','',#610);\n"
                           "#171=OPEN_SHELL('',(#60));\n#411=SHELL_BASED_SURFACE_MODEL('',(#171));\n#612=") +
               kind + "('',(#411),#903);\n#613=SHAPE_DEFINITION_REPRESENTATION(#611,#612);\n";
    };
    const struct {
        const char* caption;
        std::string data;
        const char* ids;
        const char* says;
    } cases[] = {
        {"aspect's plain shape written after the part", box + part + aspect("SHAPE_REPRESENTATION"), "",
         "Shape: #501\nItem: #410 shell_based_surface_model\n"},
        {"aspect's surface shape written before the part",
         box + aspect("MANIFOLD_SURFACE_SHAPE_REPRESENTATION") + part, "",
         "Shape: #501\nItem: #410 shell_based_surface_model\n"},
        {"the aspect's shape named", box + part + aspect("SHAPE_REPRESENTATION"), " 612",
         "Shape: #612\nItem: #411 shell_based_surface_model\n"},
    };
    for (const auto& c : cases) {
        const std::string step = dir + "/aspect.stp";
        std::ofstream(step, std::ios::binary) << step_file_text(c.data);
        const ProgramOutcome o = run_plydrum_program(step + c.ids + " -layer 1 -o " + dir + "/aspect.cli", dir);
        // Both shapes are open: their sections do not close.
        EXPECT_EQ(o.status, 2) << c.caption << "\n" << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << c.caption << "\n" << o.out;
    }
}

// The file named is the one read, also when a file of the same name with a design extension, or
// one without the dot its name ends in, lies beside it: the cube there must not be sliced instead.
TEST_F(RunDriverTest, TheFileNamedIsReadNotOneBesideIt)
{
    const std::string box = step_file_text(box_a() + "#420=MANIFOLD_SOLID_BREP('',#70);\n"
                                           "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420),#903);\n" +
                                           step_mm_context());
    const struct {
        const char* named;   // the file run, holding the box (shape #502)
        const char* beside;  // holding the cube (shape #168)
    } cases[] = {{"part", "part.stp"}, {"part..stp", "part.stp"}, {".stp", "stp"}};
    for (const auto& c : cases) {
        std::ofstream(dir + "/" + c.named, std::ios::binary) << box;
        std::ofstream(dir + "/" + c.beside, std::ios::binary) << slurp(kCube);
        const ProgramOutcome o = run_plydrum_program(std::string("'") + c.named + "' -layer 1 -o out.cli", dir);
        EXPECT_EQ(o.status, 0) << c.named << "\n" << o.out;
        EXPECT_NE(o.out.find("Shape: #502\n"), std::string::npos) << c.named << "\n" << o.out;
        std::remove((dir + "/" + c.named).c_str());
        std::remove((dir + "/" + c.beside).c_str());
    }
}

// A part written as several solids of one shape: every body is sliced. Box A with a cube far above
// it, with a box beside it that touches it along x = 10, and with one overlapping its half x > 5
// (one contour round both).
TEST_F(RunDriverTest, EveryBodyOfAShapeIsSliced)
{
    const double besideLo[3] = {10, 0, 0};
    const double besideHi[3] = {20, 10, 10};
    const double overLo[3] = {5, 0, 0};
    const double overHi[3] = {15, 10, 10};
    const std::vector<int> none, square = {5, 5};
    const struct {
        const char* caption;
        std::string second;
        size_t layers;
        std::vector<int> low, middle;  // contour points of layers 1 .. 9, and of 11 .. 19
    } cases[] = {
        {"apart", step_box(100, kBoxBLo, kBoxBHi), 30, square, none},
        {"touching", step_box(100, besideLo, besideHi), 10, square, none},
        {"overlapping", step_box(100, overLo, overHi), 10, square, none},
    };
    for (const auto& c : cases) {
        const std::string step = dir + "/bodies.stp";
        std::ofstream(step, std::ios::binary)
            << step_file_text(box_a() + c.second + "#420=MANIFOLD_SOLID_BREP('',#70);\n#421=MANIFOLD_SOLID_BREP('',#170);\n"
                              "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420,#421),#903);\n" + step_mm_context());
        const std::string out = dir + "/bodies.cli";
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + out, dir);
        EXPECT_EQ(o.status, 0) << c.caption << "\n" << o.out;
        EXPECT_NE(o.out.find("Item: #420 manifold_solid_brep\nItem: #421 manifold_solid_brep\n"), std::string::npos)
            << c.caption << "\n" << o.out;
        CliSummary summary;
        ASSERT_TRUE(check_cli_text(slurp(out), &summary)) << c.caption;
        ASSERT_EQ(summary.layers.size(), c.layers) << c.caption;
        for (size_t i = 1; i < c.layers; ++i) {
            const std::vector<int>& want = i < 10 ? c.low : i > 10 && i < 20 ? c.middle : square;
            if (i == 10 || i == 20) continue;  // planes through the bodies' tops and bottoms
            EXPECT_EQ(summary.layers[i].polyline_points, want) << c.caption << " layer " << i;
        }
    }
}

// Bodies that overlap or touch are sliced as their union on every layer, whatever the angle of the
// layer's frame: one outline per contour and nothing lost. A staircase of 150 boxes, each overlapping
// all its neighbours (their sections cross thousands of times); a box written twice 1e-7 apart, or a
// rounding inside itself (its loops cross nowhere, and nothing is lost though one loop is offset); two
// boxes side by side overlapping by 1e-9 or 1e-6 apart (float noise on their shared wall, which must
// vanish), with the default offsets and with contour 1 on the section itself.
TEST_F(RunDriverTest, BodiesPiledOrTouchingAreSlicedAsTheirUnionOnEveryLayer)
{
    struct Box {
        double lo[3], hi[3];
    };
    std::vector<Box> stairs;
    for (int i = 0; i < 150; ++i) stairs.push_back({{0.1 * i, 0, 0}, {0.1 * i + 10, 5, 0.1 * i + 0.13}});
    const struct {
        const char* caption;
        std::vector<Box> boxes;
        const char* args;
    } cases[] = {
        {"150 boxes piled as stairs", stairs, "-layer 0.25"},
        {"a box written twice 1e-7 apart",
         {{{0, 0, 0}, {10, 10, 10}}, {{1e-7, 1e-7, 1e-7}, {10 + 1e-7, 10 + 1e-7, 10 + 1e-7}}},
         ""},
        {"two boxes overlapping by 1e-9", {{{0, 0, 0}, {10, 10, 10}}, {{10 - 1e-9, 0, 0}, {20 - 1e-9, 10, 10}}}, ""},
        {"a box written twice, a rounding inside itself",
         {{{0, 0, 0}, {10, 10, 10}}, {{1e-12, 1e-12, 0}, {10 - 1e-12, 10 - 1e-12, 10}}},
         ""},
        {"two boxes 1e-6 apart", {{{0, 0, 0}, {10, 10, 10}}, {{10 + 1e-6, 0, 0}, {20 + 1e-6, 10, 10}}}, ""},
        {"two boxes overlapping by 1e-9, contour 1 on the section",
         {{{0, 0, 0}, {10, 10, 10}}, {{10 - 1e-9, 0, 0}, {20 - 1e-9, 10, 10}}}, "-offset1 0"},
    };
    for (const auto& c : cases) {
        std::string data, items;
        for (size_t k = 0; k < c.boxes.size(); ++k) {
            const int base = 1000 + 100 * static_cast<int>(k);
            data += step_box(base, c.boxes[k].lo, c.boxes[k].hi, "CLOSED_SHELL", 6, 12) + "#" +
                    std::to_string(base + 71) + "=MANIFOLD_SOLID_BREP('',#" + std::to_string(base + 70) + ");\n";
            items += (k ? ",#" : "#") + std::to_string(base + 71);
        }
        const std::string step = dir + "/bodies.stp", out = dir + "/bodies.cli";
        std::ofstream(step, std::ios::binary)
            << step_file_text(data + "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + items + "),#903);\n" +
                              step_mm_context());
        const ProgramOutcome o = run_plydrum_program(step + " " + c.args + " -o " + out, dir);
        EXPECT_EQ(o.status, 0) << c.caption << "\n" << o.out.substr(o.out.size() - std::min<size_t>(o.out.size(), 600));
        CliSummary summary;
        ASSERT_TRUE(check_cli_text(slurp(out), &summary)) << c.caption;
        ASSERT_GT(summary.layers.size(), 30u) << c.caption;
        for (size_t i = 1; i < summary.layers.size(); ++i)
            EXPECT_EQ(summary.layers[i].polyline_points, std::vector<int>({5, 5})) << c.caption << " layer " << i;
    }
}

// A ball beside a plate a hundred times its size: the part's chord tolerance is a share of the box
// round both, and the ball, faceted alone at a share of its own box, took forty times the facets
// the part needed (a ball grid package of hundreds of them, minutes and gigabytes). Its section is
// still the disc within that tolerance.
TEST_F(RunDriverTest, EveryBodyIsFacetedAtTheTolerancesOfThePartTheyMake)
{
    const double plateLo[3] = {0, 0, 0}, plateHi[3] = {100, 100, 10};
    const std::string ball = "#601=CARTESIAN_POINT('',(105.,50.,5.));\n#602=DIRECTION('',(0.,0.,1.));\n"
                             "#603=DIRECTION('',(1.,0.,0.));\n#604=AXIS2_PLACEMENT_3D('',#601,#602,#603);\n"
                             "#605=SPHERICAL_SURFACE('',#604,1.);\n#606=ADVANCED_FACE('',(),#605,.T.);\n"
                             "#607=CLOSED_SHELL('',(#606));\n#608=MANIFOLD_SOLID_BREP('',#607);\n";
    size_t points[2] = {0, 0};
    for (int beside = 0; beside < 2; ++beside) {
        SCOPED_TRACE(beside ? "beside the plate" : "alone");
        const std::string step = dir + "/ball.stp", out = dir + "/ball.cli";
        std::ofstream(step, std::ios::binary)
            << step_file_text(ball + (beside ? step_box(100, plateLo, plateHi) + "#420=MANIFOLD_SOLID_BREP('',#170);\n"
                                              "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420,#608),#903);\n"
                                            : std::string("#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#608),#903);\n")) +
                              step_mm_context());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -offset1 0 -o " + out, dir);
        ASSERT_EQ(o.status, 0) << o.out;
        std::vector<ContourRing> discs;
        for (const ContourRing& ring : contour_loops(slurp(out), "5.0000", "90"))
            if (!ring.empty() && ring[0] > 102.0) discs.push_back(ring);
        ASSERT_EQ(discs.size(), 1u);
        points[beside] = discs[0].size() / 2;
        // The chord tolerance is 1e-4 of the part's diagonal (0.015 mm beside the plate).
        EXPECT_NEAR(rings_area(discs), M_PI, 0.05 * M_PI);
    }
    EXPECT_LT(points[1] * 3, points[0]) << points[1] << " points beside the plate, " << points[0] << " alone";
}

// The instance lines of `data` with every entity id moved up by `by`.
std::string ids_moved(const std::string& data, int by)
{
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        out += data[i];
        if (data[i] != '#' || i + 1 >= data.size() || !std::isdigit(static_cast<unsigned char>(data[i + 1]))) continue;
        size_t end = i + 1;
        while (end < data.size() && std::isdigit(static_cast<unsigned char>(data[end]))) ++end;
        out += std::to_string(std::stoi(data.substr(i + 1, end - i - 1)) + by);
        i = end - 1;
    }
    return out;
}

// A body written twice in its shape is one body: the CLI file is that of the body written once
// (contours and fill), with nothing lost. Flat sides, a void whose holes are written twice, and a
// curved ring.
TEST_F(RunDriverTest, ABodyWrittenTwiceIsSlicedOnce)
{
    const double voidLo[3] = {3, 3, 3};
    const double voidHi[3] = {7, 7, 7};
    // The ring's lines up to its solid, #24; its context is left out for the one below.
    const std::string torus = slurp(PLYDRUM_TEST_DATA_DIR "/solids/torus_ring.stp");
    const size_t from = torus.find("#1="), to = torus.find("#25=");
    const struct {
        const char* caption;
        std::string body;
        int item;
    } cases[] = {
        {"cube", box_a() + "#420=MANIFOLD_SOLID_BREP('',#70);\n", 420},
        {"cube with a void", box_a() + step_box(100, voidLo, voidHi) +
                                 "#200=ORIENTED_CLOSED_SHELL('',*,#170,.F.);\n#420=BREP_WITH_VOIDS('',#70,(#200));\n", 420},
        {"torus ring", torus.substr(from, to - from), 24},
    };
    for (const auto& c : cases) {
        std::string cli[2];
        for (int twice = 0; twice < 2; ++twice) {
            const std::string step = dir + "/twice.stp", out = dir + "/twice.cli";
            std::ofstream(step, std::ios::binary)
                << step_file_text(c.body + (twice ? ids_moved(c.body, 1000) : "") + step_mm_context() +
                                  "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#" + std::to_string(c.item) +
                                  (twice ? ",#" + std::to_string(c.item + 1000) : "") + "),#903);\n");
            const ProgramOutcome o = run_plydrum_program(step + " -layer 0.5 -o " + out, dir);
            EXPECT_EQ(o.status, 0) << c.caption << (twice ? " twice\n" : " once\n") << o.out;
            cli[twice] = slurp(out);
        }
        EXPECT_TRUE(check_cli_text(cli[0])) << c.caption;
        // The header's date is the day each run wrote it: two runs across midnight differ there alone.
        for (std::string& text : cli) {
            const size_t date = text.find("$$DATE/");
            if (date != std::string::npos) text.erase(date, text.find('\n', date) - date);
        }
        EXPECT_TRUE(cli[0] == cli[1]) << c.caption;
    }
}

// Other forms of the solid in its own shape are that body again, and the solid alone is sliced, not
// the forms overlaid: a tessellated solid listed before the B-rep it names, and a surface model of
// the B-rep's own shell.
TEST_F(RunDriverTest, OtherFormsOfTheSolidAreNotSlicedAgain)
{
    const std::string modelBeside = dir + "/model_beside.stp";
    std::ofstream(modelBeside, std::ios::binary)
        << step_file_text(box_a() + "#410=SHELL_BASED_SURFACE_MODEL('',(#70));\n#420=MANIFOLD_SOLID_BREP('',#70);\n"
                          "#502=SHAPE_REPRESENTATION('',(#420,#410),#903);\n" + step_mm_context());
    const struct {
        std::string step;
        const char* says;
    } cases[] = {
        {std::string(PLYDRUM_TEST_DATA_DIR) + "/solids/tessellated_twin_in_shape.stp",
         "Shape: #1\nItem: #78 manifold_solid_brep\nwrite_shell"},
        {modelBeside, "Shape: #502\nItem: #420 manifold_solid_brep\nwrite_shell"},
    };
    for (const auto& c : cases) {
        const ProgramOutcome o = run_plydrum_program(c.step + " -layer 1 -o " + dir + "/twin.cli", dir);
        EXPECT_EQ(o.status, 0) << c.step << "\n" << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << c.step << "\n" << o.out;
    }
}

// Box A in triangles as a viewer copy states it: a tessellated solid (#base+20) of six faces, each with
// a coordinates list of its own repeating the corners its neighbours share, in a tessellated shape
// representation #base+30.
std::string tessellated_box_a(int base)
{
    static const int loops[6][4] = {{0, 4, 6, 2}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}, {1, 3, 7, 5}};
    std::string text, faces;
    for (int f = 0; f < 6; ++f) {
        std::string points;
        for (int c : loops[f]) {
            const double p[3] = {(c & 1) ? kBoxAHi[0] : kBoxALo[0], (c & 2) ? kBoxAHi[1] : kBoxALo[1],
                                 (c & 4) ? kBoxAHi[2] : kBoxALo[2]};
            points += (points.empty() ? "(" : ",(") + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                      std::to_string(p[2]) + ")";
        }
        const std::string list = std::to_string(base + 1 + f), face = std::to_string(base + 11 + f);
        text += "#" + list + "=COORDINATES_LIST('',4,(" + points + "));\n#" + face + "=TRIANGULATED_FACE('',#" + list +
                ",4,(),$,(),((1,2,3),(1,3,4)));\n";
        faces += (faces.empty() ? "#" : ",#") + face;
    }
    const std::string solid = std::to_string(base + 20);
    return text + "#" + solid + "=TESSELLATED_SOLID('',(" + faces + "),$);\n#" + std::to_string(base + 30) +
           "=TESSELLATED_SHAPE_REPRESENTATION('',(#" + solid + "),#903);\n";
}

// A product whose shape (#806) shape representation #502 gives (#800 .. #807).
const std::string kProductOf502 =
    "#800=APPLICATION_CONTEXT('');\n#801=PRODUCT_CONTEXT('',#800,'mechanical');\n"
    "#802=PRODUCT('a','a','',(#801));\n#803=PRODUCT_DEFINITION_FORMATION('','',#802);\n"
    "#804=PRODUCT_DEFINITION_CONTEXT('part definition',#800,'design');\n"
    "#805=PRODUCT_DEFINITION('design','',#803,#804);\n#806=PRODUCT_DEFINITION_SHAPE('','',#805);\n"
    "#807=SHAPE_DEFINITION_REPRESENTATION(#806,#502);\n";

// A part written twice, exact and as a copy in triangles tied to it (by a relationship, or as a second
// representation of its product's shape, before or after it): the B-rep is sliced, once, and the run
// names the copy. The copy alone is a closed solid; a tessellated part of a product of its own is
// another part.
TEST_F(RunDriverTest, ACopyOfThePartInTrianglesIsNotSlicedAgain)
{
    const std::string exact =
        box_a() + "#420=MANIFOLD_SOLID_BREP('',#70);\n#502=SHAPE_REPRESENTATION('',(#420),#903);\n" + kProductOf502;
    const struct {
        const char* caption;
        std::string body;
        const char* says;
        const char* never;
    } cases[] = {
        {"tied by a relationship, written after",
         exact + tessellated_box_a(600) + "#810=SHAPE_REPRESENTATION_RELATIONSHIP('','',#502,#630);\n",
         "Item: #420 manifold_solid_brep\n", "hold solids that are not sliced"},
        {"the product's shape again, written first",
         exact + tessellated_box_a(300) + "#810=SHAPE_DEFINITION_REPRESENTATION(#806,#330);\n",
         "Item: #420 manifold_solid_brep\n", "hold solids that are not sliced"},
        {"the copy alone", tessellated_box_a(300), "Item: #320 tessellated_solid\n", "lost"},
        {"a part of its own, written first", exact + tessellated_box_a(300),
         "1 more shape representation(s) hold solids that are not sliced (#502)", "tessellated copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::string step = dir + "/copy.stp", out = dir + "/copy.cli";
        std::ofstream(step, std::ios::binary) << step_file_text(c.body + step_mm_context());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -offset1 0 -o " + out, dir);
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find(c.never), std::string::npos) << o.out;
        EXPECT_TRUE(check_cli_text(slurp(out))) << o.out;
        if (c.body.find("#420=") != std::string::npos && c.body.find("#810=") != std::string::npos) {
            EXPECT_NE(o.out.find("tessellated copy of this part: the part is sliced once, from shape #502"),
                      std::string::npos)
                << o.out;
        }
    }
}

// A part written as one body per representation (box A in #502, box B in #512): tied by a relationship
// without a transformation, or both given as the product's shape, the bodies are one part and are
// sliced together, in layers up to box B's top. Untied, or in another length unit, B stays another
// shape, named and not sliced.
TEST_F(RunDriverTest, EveryBodyOfAPartIsSlicedWhicheverShapeHoldsIt)
{
    const std::string metres = "#910=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
                               "#913=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#910,#901,#902))"
                               "REPRESENTATION_CONTEXT('',''));\n";
    const std::string bodies = box_a() + step_box(100, kBoxBLo, kBoxBHi) + kProductOf502 + metres +
                               "#420=MANIFOLD_SOLID_BREP('',#70);\n#421=MANIFOLD_SOLID_BREP('',#170);\n"
                               "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420),#903);\n";
    const std::string unitless = "#914=(GEOMETRIC_REPRESENTATION_CONTEXT(3)REPRESENTATION_CONTEXT('',''));\n";
    const std::string notSliced = "1 more shape representation(s) hold solids that are not sliced (#512)";
    // A body of the part in another length unit, or without one, is lost from the layers: named, status 2.
    const struct {
        const char* caption;
        std::string rest;
        bool joined;
        const char* lost;  // the line that names the body left out, or null
    } cases[] = {
        {"tied by a relationship",
         "#512=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#421),#903);\n"
         "#810=SHAPE_REPRESENTATION_RELATIONSHIP('','',#502,#512);\n",
         true, nullptr},
        {"the product's shape again",
         "#512=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#421),#903);\n#810=SHAPE_DEFINITION_REPRESENTATION(#806,#512);\n",
         true, nullptr},
        {"untied", "#512=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#421),#903);\n", false, nullptr},
        {"in metres",
         "#512=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#421),#913);\n"
         "#810=SHAPE_REPRESENTATION_RELATIONSHIP('','',#502,#512);\n",
         false, "Shape #512, more of the part, holds solids that are not sliced: its length unit is not the part's\n"},
        {"without a unit",
         unitless + "#512=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#421),#914);\n"
                    "#810=SHAPE_REPRESENTATION_RELATIONSHIP('','',#502,#512);\n",
         false, "Shape #512, more of the part, holds solids that are not sliced: it has no length unit\n"},
        {"in metres beside the same body in millimetres",
         "#512=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#421),#903);\n"
         "#513=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#421),#913);\n"
         "#810=SHAPE_REPRESENTATION_RELATIONSHIP('','',#502,#512);\n"
         "#811=SHAPE_REPRESENTATION_RELATIONSHIP('','',#502,#513);\n",
         true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::string step = dir + "/part.stp", out = dir + "/part.cli";
        std::ofstream(step, std::ios::binary) << step_file_text(bodies + c.rest + step_mm_context());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -offset1 0 -o " + out, dir);
        EXPECT_EQ(o.status, c.lost ? 2 : 0) << o.out;
        if (c.lost) {
            EXPECT_NE(o.out.find(c.lost), std::string::npos) << o.out;
        }
        EXPECT_EQ(o.out.find("Item: #420 manifold_solid_brep\nItem: #421 manifold_solid_brep\n") != std::string::npos,
                  c.joined)
            << o.out;
        EXPECT_EQ(o.out.find(notSliced) == std::string::npos, c.joined) << o.out;
        CliSummary summary;
        ASSERT_TRUE(check_cli_text(slurp(out), &summary)) << o.out;
        EXPECT_EQ(summary.layers.size(), c.joined ? 30u : 10u);
    }
}

// Box A kept in a representation of its own (#520) that the part's representation (#500, written
// first) reaches through a mapped item (beside box B's representation #510) or places in an
// assembly. The part is sliced in its own frame: turned, moved or mirrored it is box A all the same,
// while a placement at another scale is not the part the file shows, and the run says so.
TEST_F(RunDriverTest, SolidPlacedByAMapOrAnAssemblyIsSlicedOnlyWhereItKeepsItsSize)
{
    const std::string common = box_a() + step_box(100, kBoxBLo, kBoxBHi) + step_mm_context() +
                               "#420=MANIFOLD_SOLID_BREP('',#70);\n#421=MANIFOLD_SOLID_BREP('',#170);\n"
                               "#430=CARTESIAN_POINT('',(0.,0.,0.));\n#431=DIRECTION('',(0.,0.,1.));\n"
                               "#432=DIRECTION('',(1.,0.,0.));\n#433=AXIS2_PLACEMENT_3D('',#430,#431,#432);\n"
                               "#434=CARTESIAN_POINT('',(40.,-5.,0.));\n#435=DIRECTION('',(0.6,0.8,0.));\n"
                               "#437=DIRECTION('',(-0.8,0.6,0.));\n";
    // The mapped item's target, #450: a turned placement, or a transformation operator.
    const std::string map = "#510=ADVANCED_BREP_SHAPE_REPRESENTATION('other',(#421),#903);\n"
                            "#440=REPRESENTATION_MAP(#433,#520);\n#441=MAPPED_ITEM('',#440,#450);\n"
                            "#500=SHAPE_REPRESENTATION('part',(#441),#903);\n"
                            "#520=ADVANCED_BREP_SHAPE_REPRESENTATION('body',(#420,#433),#903);\n";
    // The body's representation placed in the part's by an item-defined transformation to #450.
    const std::string assembly = "#500=SHAPE_REPRESENTATION('top',(#433,#450),#903);\n"
                                 "#520=ADVANCED_BREP_SHAPE_REPRESENTATION('body',(#420,#433),#903);\n"
                                 "#441=ITEM_DEFINED_TRANSFORMATION('','',#433,#450);\n"
                                 "#442=(REPRESENTATION_RELATIONSHIP('','',#520,#500)"
                                 "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#441)"
                                 "SHAPE_REPRESENTATION_RELATIONSHIP());\n";
    // An open surface model of five of box A's sides in its own representation, mapped.
    const std::string surfaces = "#180=OPEN_SHELL('',(#60,#61,#62,#63,#64));\n"
                                 "#460=SHELL_BASED_SURFACE_MODEL('',(#180));\n"
                                 "#440=REPRESENTATION_MAP(#433,#520);\n#441=MAPPED_ITEM('',#440,#450);\n"
                                 "#500=SHAPE_REPRESENTATION('part',(#441),#903);\n"
                                 "#520=SHAPE_REPRESENTATION('body',(#460,#433),#903);\n";
    const std::string turned = "#450=AXIS2_PLACEMENT_3D('',#434,#431,#435);\n";
    const std::string mirrored = "#450=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#435,#451,#434,$,#431);\n"
                                 "#451=DIRECTION('',(0.8,-0.6,0.));\n";
    const std::string doubled = "#450=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#435,#437,#434,2.,#431);\n";
    // A scale a ten-millionth off 1: refused all the same, and not shown as "scale 1".
    const std::string nearlyOne =
        "#450=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#435,#437,#434,1.0000001,#431);\n";
    const char* sliced = "Shape: #520\nItem: #420 manifold_solid_brep\n";
    const char* refused = "Shape #520 is placed at scale 2 by #450: the part would be sliced at another size; give "
                          "its entity id to slice it at its own\n";
    const struct {
        const char* caption;
        std::string data;
        int status;
        const char* says;
    } cases[] = {
        {"mapped, turned and moved", map + turned, 0, sliced},
        {"mapped by an operator, mirrored", map + mirrored, 0, sliced},
        {"mapped at scale 2", map + doubled, 2, refused},
        {"mapped at a scale just above 1", map + nearlyOne, 2,
         "Shape #520 is placed at scale 1.0000001 by #450: the part would be sliced at another size"},
        {"assembly, turned and moved", assembly + turned, 0, sliced},
        {"assembly at scale 2", assembly + doubled, 2, refused},
        {"surface model mapped at scale 2", surfaces + doubled, 2, refused},
        // The assembly's own representation missing from the file is no loss of the part.
        {"assembly without its top", assembly.substr(assembly.find('\n') + 1) + turned, 0, sliced},
    };
    const std::string step = dir + "/placed.stp", out = dir + "/placed.cli";
    for (const auto& c : cases) {
        std::ofstream(step, std::ios::binary) << step_file_text(common + c.data);
        std::remove(out.c_str());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + out, dir);
        EXPECT_EQ(o.status, c.status) << c.caption << "\n" << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << c.caption << "\n" << o.out;
        EXPECT_EQ(exists(out), c.status == 0) << c.caption;
        if (c.status != 0) continue;
        CliSummary summary;
        ASSERT_TRUE(check_cli_text(slurp(out), &summary)) << c.caption;
        EXPECT_EQ(summary.layers.size(), 10u) << c.caption;
    }
    // Asked for by its entity id, the body is sliced at its own size.
    std::ofstream(step, std::ios::binary) << step_file_text(common + map + doubled);
    const ProgramOutcome o = run_plydrum_program(step + " 520 -layer 1 -o " + out, dir);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find(sliced), std::string::npos) << o.out;
}

// The box of each ring (x and y ranges), sorted.
std::vector<std::vector<double>> ring_boxes(const std::vector<ContourRing>& rings)
{
    std::vector<std::vector<double>> boxes;
    for (const ContourRing& ring : rings) {
        std::vector<double> box{1e300, -1e300, 1e300, -1e300};
        for (size_t i = 0; i + 1 < ring.size(); i += 2) {
            box[0] = std::min(box[0], ring[i]), box[1] = std::max(box[1], ring[i]);
            box[2] = std::min(box[2], ring[i + 1]), box[3] = std::max(box[3], ring[i + 1]);
        }
        boxes.push_back(box);
    }
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

// A part kept as one body per representation, each placed in the part's representation #500 by a mapped
// item: box A (#420 in #520) at the origin, and cube C (#421 in #530, the same 10 mm cube as A) turned
// a quarter about z and moved to stand at x 20 .. 30, by a placement, through a map of a map, or as a
// mirror image by a transformation operator; or A placed twice. The layers hold both bodies where they
// stand, each section a square wound as material. A placement at scale 2 is refused and named, and
// an assembly's component (another product's shape) stays another part.
TEST_F(RunDriverTest, EveryBodyAPartPlacesByMappedItemsIsSlicedWhereItStands)
{
    const double cubeHi[3] = {10, 10, 10};
    const std::string atOrigin = "#420=MANIFOLD_SOLID_BREP('',#70);\n#430=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                 "#431=DIRECTION('',(0.,0.,1.));\n#432=DIRECTION('',(1.,0.,0.));\n"
                                 "#433=AXIS2_PLACEMENT_3D('',#430,#431,#432);\n";
    const std::string common =
        box_a() + step_box(100, kBoxALo, cubeHi) + step_mm_context() + atOrigin +
        "#421=MANIFOLD_SOLID_BREP('',#170);\n#434=DIRECTION('',(0.,1.,0.));\n"
        "#435=CARTESIAN_POINT('',(30.,0.,0.));\n#436=AXIS2_PLACEMENT_3D('',#435,#431,#434);\n"
        "#500=SHAPE_REPRESENTATION('part',(#433,#441,#442),#903);\n"
        "#520=ADVANCED_BREP_SHAPE_REPRESENTATION('a',(#420,#433),#903);\n"
        "#530=ADVANCED_BREP_SHAPE_REPRESENTATION('c',(#421,#433),#903);\n"
        "#440=REPRESENTATION_MAP(#433,#520);\n#441=MAPPED_ITEM('',#440,#433);\n";
    // C's map (#445) and mapped item #442 to the target #450.
    const std::string mapC = "#445=REPRESENTATION_MAP(#433,#530);\n#442=MAPPED_ITEM('',#445,#450);\n";
    const std::string turned = mapC + "#450=AXIS2_PLACEMENT_3D('',#435,#431,#434);\n";
    // x -> 20 + x, y -> 10 - y: C where the turn puts it, mirrored.
    const std::string mirrored = mapC + "#451=CARTESIAN_POINT('',(20.,10.,0.));\n#452=DIRECTION('',(0.,-1.,0.));\n"
                                        "#450=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#432,#452,#451,1.,#431);\n";
    const std::string doubled = mapC + "#450=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#432,#434,#435,2.,#431);\n";
    // #442 maps #540 ten along x, whose own map places C twenty further on, turned.
    const std::string nested = "#453=CARTESIAN_POINT('',(10.,0.,0.));\n#450=AXIS2_PLACEMENT_3D('',#453,#431,#432);\n"
                               "#445=REPRESENTATION_MAP(#433,#540);\n#442=MAPPED_ITEM('',#445,#450);\n"
                               "#540=SHAPE_REPRESENTATION('c placed',(#433,#447),#903);\n"
                               "#454=CARTESIAN_POINT('',(20.,0.,0.));\n#455=AXIS2_PLACEMENT_3D('',#454,#431,#434);\n"
                               "#446=REPRESENTATION_MAP(#433,#530);\n#447=MAPPED_ITEM('',#446,#455);\n";
    // A's representation again, its map's origin at (5, 5) and the target at (25, 5).
    const std::string twice = "#456=CARTESIAN_POINT('',(5.,5.,0.));\n#457=AXIS2_PLACEMENT_3D('',#456,#431,#432);\n"
                              "#458=CARTESIAN_POINT('',(25.,5.,0.));\n#450=AXIS2_PLACEMENT_3D('',#458,#431,#432);\n"
                              "#445=REPRESENTATION_MAP(#457,#520);\n#442=MAPPED_ITEM('',#445,#450);\n";
    // Products of the part (#500) and of C (#530): C is a component of an assembly.
    std::string products;
    for (const auto& [base, rep] : {std::pair{800, 500}, std::pair{810, 530}}) {
        const auto id = [base = base](int k) { return "#" + std::to_string(base + k); };
        products += id(0) + "=APPLICATION_CONTEXT('');\n" + id(1) + "=PRODUCT_CONTEXT(''," + id(0) + ",'mechanical');\n" +
                    id(2) + "=PRODUCT('p','p',''," + "(" + id(1) + "));\n" + id(3) + "=PRODUCT_DEFINITION_FORMATION('',''," +
                    id(2) + ");\n" + id(4) + "=PRODUCT_DEFINITION_CONTEXT('part definition'," + id(0) + ",'design');\n" +
                    id(5) + "=PRODUCT_DEFINITION('design',''," + id(3) + "," + id(4) + ");\n" + id(6) +
                    "=PRODUCT_DEFINITION_SHAPE('',''," + id(5) + ");\n" + id(7) + "=SHAPE_DEFINITION_REPRESENTATION(" +
                    id(6) + ",#" + std::to_string(rep) + ");\n";
    }
    const std::vector<std::vector<double>> both = {{0, 10, 0, 10}, {20, 30, 0, 10}}, aAlone = {{0, 10, 0, 10}};
    const struct {
        const char* caption;
        std::string data;
        int status;
        std::vector<std::vector<double>> squares;  // the boxes of the sections at z = 5
        const char* says;
    } cases[] = {
        {"turned and moved", turned, 0, both, "Item: #421 manifold_solid_brep, placed by mapped item #442\n"},
        {"mirrored by an operator", mirrored, 0, both, "Item: #421 manifold_solid_brep, placed by mapped item #442\n"},
        {"through a map of a map", nested, 0, both, "Item: #421 manifold_solid_brep, placed by mapped item #447\n"},
        {"the same body twice", twice, 0, both, "Item: #420 manifold_solid_brep, placed by mapped item #442\n"},
        {"at scale 2", doubled, 2, aAlone,
         "Mapped item #442 places shape #530, whose solids are not sliced: #450 places it at scale 2\n"},
        {"another product's shape", turned + products, 0, aAlone,
         "1 more shape representation(s) hold solids that are not sliced (#530)"},
    };
    const std::string step = dir + "/mapped.stp", out = dir + "/mapped.cli";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        std::ofstream(step, std::ios::binary) << step_file_text(common + c.data);
        std::remove(out.c_str());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -offset1 0 -o " + out, dir);
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_NE(o.out.find("Shape: #520\nItem: #420 manifold_solid_brep\n"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        const std::string text = slurp(out);
        CliSummary summary;
        EXPECT_TRUE(check_cli_text(text, &summary)) << o.out;
        EXPECT_EQ(summary.layers.size(), 10u);
        const std::vector<ContourRing> rings = contour_loops(text, "5.0000", "90");
        const std::vector<std::vector<double>> boxes = ring_boxes(rings);
        EXPECT_EQ(boxes.size(), c.squares.size()) << o.out;
        for (size_t i = 0; i < boxes.size() && i < c.squares.size(); ++i) {
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(boxes[i][k], c.squares[i][k], 1e-3) << "ring " << i;
        }
        EXPECT_NEAR(rings_area(rings), 100.0 * c.squares.size(), 1e-3);
    }
    // Maps five wide at each of eight levels would place box A 390,625 times: the placements are
    // counted before any is followed, and the run refuses the part, with the counts, writing nothing.
    std::string fan =
        box_a() + step_mm_context() + atOrigin + "#208=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420),#903);\n";
    for (int level = 0; level < 8; ++level) {
        const std::string rep = std::to_string(200 + level), map = std::to_string(300 + level);
        fan += "#" + map + "=REPRESENTATION_MAP(#433,#" + std::to_string(201 + level) + ");\n";
        std::string items;
        for (int k = 0; k < 5; ++k) {
            const std::string id = std::to_string(310 + 10 * level + k);
            fan += "#" + id + "=MAPPED_ITEM('',#" + map + ",#433);\n";
            items += (k ? ",#" : "#") + id;
        }
        fan += "#" + rep + "=SHAPE_REPRESENTATION('',(" + items + "),#903);\n";
    }
    std::ofstream(step, std::ios::binary) << step_file_text(fan);
    std::remove(out.c_str());
    const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + out, dir);
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_NE(o.out.find("Shape #200 places shape representations 488280 times through nested mapped items "
                         "(390625 of them holding solids): more than the 65536 placements a run follows, so the "
                         "part is not sliced"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(exists(out)) << o.out;
}

// Runs that lost part of the model end with status 2: with the file when some of it could be built
// (each loss named), without it when nothing could.
TEST_F(RunDriverTest, LossesAndFailuresEndWithStatusTwo)
{
    // #80 is a face that cannot be resolved: a plain face has no surface.
    const std::string badFace = "#80=FACE('',(#50));\n";
    const std::string solidOf = "#420=MANIFOLD_SOLID_BREP('',#70);\n#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420),#903);\n";
    const std::string modelOf = "#501=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#410),#903);\n";
    const struct {
        const char* caption;
        std::string data;
        const char* output;  // "-o" path below the test folder
        bool written;
        std::vector<std::string> says;
    } cases[] = {
        {"a face of the solid lost", step_box(0, kBoxALo, kBoxAHi, "") + badFace +
             "#70=CLOSED_SHELL('',(#60,#61,#62,#63,#64,#65,#80));\n" + solidOf,
         "out.cli", true, {"Face #80 could not be meshed: it is of type face, which holds no surface to mesh\n", "1 face(s) of #420 could not be meshed"}},
        {"layers that lost loops", box_a() + open_box_b() + "#410=SHELL_BASED_SURFACE_MODEL('',(#70,#170));\n" + modelOf,
         "out.cli", true, {" cut chain(s) do not close", " of 30 layers lost loops (named above)\n"}},
        {"no layer with contours", open_box_b() + "#410=SHELL_BASED_SURFACE_MODEL('',(#170));\n" + modelOf, "out.cli",
         false, {"No layer of the part has contours: nothing to build\n"}},
        {"a part without height", box_a("") + "#70=OPEN_SHELL('',(#63));\n#410=SHELL_BASED_SURFACE_MODEL('',(#70));\n" +
             modelOf, "out.cli", false, {"No layer of the part has contours: nothing to build\n"}},
        {"an item without facets", box_a("") + badFace + "#70=OPEN_SHELL('',(#80));\n"
             "#410=SHELL_BASED_SURFACE_MODEL('',(#70));\n" + modelOf, "out.cli", false,
         {"Face #80 could not be meshed: it is of type face, which holds no surface to mesh\n", "Item #410 gave no facets: nothing to slice\n"}},
        {"a second body of the part without facets", box_a() + badFace + "#171=CLOSED_SHELL('',(#80));\n"
             "#420=MANIFOLD_SOLID_BREP('',#70);\n#421=MANIFOLD_SOLID_BREP('',#171);\n"
             "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420,#421),#903);\n",
         "out.cli", true, {"Face #80 could not be meshed: it is of type face, which holds no surface to mesh\n", "Solid #421 of shape #502 could not be meshed: the layers miss it\n"}},
        {"a CLI file that cannot be opened", box_a() + solidOf, "missing/out.cli", false,
         {"Cannot open CLI file for writing: "}},
    };
    for (const auto& c : cases) {
        const std::string step = dir + "/lossy.stp";
        std::ofstream(step, std::ios::binary) << step_file_text(c.data + step_mm_context());
        const std::string out = dir + "/" + c.output;
        std::remove(out.c_str());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + out, dir);
        EXPECT_EQ(o.status, 2) << c.caption << "\n" << o.out;
        for (const std::string& line : c.says) EXPECT_NE(o.out.find(line), std::string::npos) << c.caption << "\n" << o.out;
        EXPECT_EQ(exists(out), c.written) << c.caption;
        if (c.written) {
            EXPECT_TRUE(check_cli_text(slurp(out))) << c.caption;
        }
    }
}

// An open shell leaves open cut chains in every layer across it: one line for the run names how many
// layers and the first and last, instead of one line per layer, and the run still ends with status 2.
TEST_F(RunDriverTest, OpenChainsOfManyLayersAreNamedOnceForTheRun)
{
    const std::string step = dir + "/open.stp";
    std::ofstream(step, std::ios::binary)
        << step_file_text(box_a() + open_box_b() + "#410=SHELL_BASED_SURFACE_MODEL('',(#70,#170));\n"
                          "#501=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#410),#903);\n" + step_mm_context());
    const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + dir + "/open.cli", dir);
    EXPECT_EQ(o.status, 2) << o.out;
    size_t lines = 0;
    for (size_t at = o.out.find("do not close"); at != std::string::npos; at = o.out.find("do not close", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << o.out;
    EXPECT_NE(o.out.find("9 layers from layer 21 z=21 to layer 29 z=29: 9 cut chain(s) do not close and are left "
                         "out of the contours\n"),
              std::string::npos)
        << o.out;
}

// A face whose boundary lies far off its own surface (a placement or radius of the file changed) was
// meshed along its boundary and the run ended with status 0. It is still meshed as before, but named,
// and the run ends with status 2; a gap as small as real files carry passes. The cylinder is 1 inch in
// radius and 2 inches high (chord tolerance 0.00035 inch), the box 10 mm (0.0017 mm).
TEST_F(RunDriverTest, FacesFarOffTheirSurfaceEndWithStatusTwo)
{
    const std::string radius = "#32=CYLINDRICAL_SURFACE('',#31,1.);";
    const std::string corner = "#142=CARTESIAN_POINT('',(10.,0.,0.));";
    const struct {
        const char* caption;
        const char* file;      // in the test data's "solids"
        std::string from, to;  // one instance of the file replaced
        int status;
        const char* says;  // null: no face is named
    } cases[] = {
        {"intact", "cylinder_inch.stp", radius, radius, 0, nullptr},
        {"the cylinder a tenth of its radius wider than its loops", "cylinder_inch.stp", radius,
         "#32=CYLINDRICAL_SURFACE('',#31,1.1);", 2, "Face #33: its boundary lies 2.54 mm off its surface\n"},
        {"the top plane lifted 0.3 inch off its circle", "cylinder_inch.stp", "#42=CARTESIAN_POINT('',(0.,0.,2.));",
         "#42=CARTESIAN_POINT('',(0.,0.,2.3));", 2, "Face #47: its boundary lies 7.62 mm off its surface\n"},
        {"a gap of a thousandth of an inch", "cylinder_inch.stp", radius, "#32=CYLINDRICAL_SURFACE('',#31,1.001);", 0,
         nullptr},
        {"a corner of a spline face 2 mm off its edges", "box_bezier_face.stp", corner,
         "#142=CARTESIAN_POINT('',(12.,0.,0.));", 2, "Face #148: its boundary lies 1.93 mm off its surface\n"},
        {"a corner of a spline face 0.003 mm off its edges", "box_bezier_face.stp", corner,
         "#142=CARTESIAN_POINT('',(10.003,0.,0.));", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        std::string data = slurp(std::string(PLYDRUM_TEST_DATA_DIR "/solids/") + c.file);
        const size_t at = data.find(c.from);
        ASSERT_NE(at, std::string::npos);
        data.replace(at, c.from.size(), c.to);
        const std::string step = dir + "/off_surface.stp", out = dir + "/out.cli";
        std::ofstream(step, std::ios::binary) << data;
        std::remove(out.c_str());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + out, dir);
        EXPECT_EQ(o.status, c.status) << o.out;
        if (c.says) EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        else EXPECT_EQ(o.out.find("off its surface"), std::string::npos) << o.out;
        ASSERT_TRUE(exists(out));
        EXPECT_TRUE(check_cli_text(slurp(out)));
    }
}

// A context that leaves out its plane angle unit: the run says once which units it read the angles
// in, and a part whose angles are radians (a cone's semi-angle) gives the same layers as with the
// unit given.
TEST_F(RunDriverTest, MissingAngleUnitIsNamedOnce)
{
    const std::string given = PLYDRUM_TEST_DATA_DIR "/solids/cone_frustum.stp";
    std::string data = slurp(given);
    const std::string units = "((#50,#51,#52))";
    const size_t at = data.find(units);
    ASSERT_NE(at, std::string::npos);
    data.replace(at, units.size(), "((#50,#52))");
    const std::string step = dir + "/no_angle.stp", out = dir + "/no_angle.cli", ref = dir + "/radians.cli";
    std::ofstream(step, std::ios::binary) << data;
    const ProgramOutcome withUnit = run_plydrum_program(given + " -layer 1 -o " + ref, dir);
    const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + out, dir);
    ASSERT_EQ(withUnit.status, 0) << withUnit.out;
    EXPECT_EQ(o.status, 0) << o.out;
    const std::string says = "Context #54 names no plane angle unit: circle and ellipse trim parameters read as "
                             "degrees, other angles as radians";
    const size_t first = o.out.find(says);
    EXPECT_NE(first, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(says, first + 1), std::string::npos) << o.out;
    EXPECT_EQ(withUnit.out.find("no plane angle unit"), std::string::npos) << withUnit.out;
    EXPECT_EQ(slurp(out), slurp(ref));
}

// "-tol" is a length like the layer thickness: given in the parameters' unit (millimetres unless
// "-unit" says otherwise), whatever unit the part is modelled in. Taken in the part's unit, 0.01 was
// 10 mm on a cylinder of radius 5 modelled in metres, 0.254 mm on one in inches.
TEST_F(RunDriverTest, AbsoluteToleranceIsInTheParametersUnit)
{
    const struct {
        const char* file;  // in the test data's "solids"
        const char* args;
        const char* layer;
        double radius;  // mm
    } cases[] = {
        {"cylinder_metre.stp", "-tol 0.01", "5.0000", 5.0},
        {"cylinder_centimetre.stp", "-tol 0.01", "5.0000", 5.0},
        {"cylinder_inch.stp", "-tol 0.01", "25.0000", 25.4},
        {"cylinder_metre.stp", "-unit inch -layer 0.04 -tol 0.0004", "5.0800", 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.args);
        std::string out;
        const ProgramOutcome o = runSolid(c.file, c.args, &out);
        EXPECT_EQ(o.status, 0) << o.out;
        const double area = rings_area(contour_loops(slurp(out), c.layer, "90"));
        // A chord error of 0.01 mm takes about 0.3 % off a disc of radius 5.
        EXPECT_NEAR(area, M_PI * c.radius * c.radius, 0.005 * M_PI * c.radius * c.radius);
    }
}

// A chord tolerance coarse for the part's curves sampled loops so coarsely that they crossed, or left
// no triangle inside them: faces were lost (status 2). The tolerance is a bound: the part is faceted
// finer until it is whole, and a layer's section lies within the tolerance asked of the exact one.
TEST_F(RunDriverTest, CoarseToleranceGivesAWholeMesh)
{
    const struct {
        const char* file;   // in the test data's "solids"
        const char* args;   // the tolerance asked
        double bound;       // that tolerance in mm
        const char* layer;  // its height as written
        double solid;       // exact section: the disc of radius `solid` ...
        double hole;        // ... less the disc of radius `hole` (0: none), or a square of side `square` less it
        double square;      // 0: no square
        bool again;         // the mesh at the tolerance asked has faults, so a finer one is made
    } cases[] = {
        {"sphere_no_bounds.stp", "-tol 2", 2.0, "0.0000", 10.0, 0.0, 0.0, true},
        // A tenth of the diagonal of its 20 mm box.
        {"sphere_no_bounds.stp", "-ftol 0.1", 0.2 * std::sqrt(300.0), "0.0000", 10.0, 0.0, 0.0, true},
        {"box_sphere_void.stp", "-tol 0.5", 0.5, "10.0000", 0.0, 5.0, 20.0, true},
        {"sphere_rational_bspline.stp", "-tol 2", 2.0, "0.0000", 10.0, 0.0, 0.0, true},
        {"lemon_degenerate_torus.stp", "-tol 1", 1.0, "0.0000", 2.0, 0.0, 0.0, true},
        // Its loop vertices are solved finely where the coarse solve left them loose: the mesh at the
        // tolerance asked is whole.
        {"plate_countersunk_hole.stp", "-tol 5", 5.0, "5.0000", 0.0, 3.0, 20.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.args);
        std::string out;
        const ProgramOutcome o = runSolid(c.file, c.args, &out);
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(o.out.find("could not be meshed"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("faceting again at ") != std::string::npos, c.again) << o.out;
        const double tol = c.bound;
        // Facets lie within the tolerance of the surface: each circle's radius within tol of its own.
        const auto band = [&](double r, double shift) { return r > 0.0 ? M_PI * std::pow(std::max(0.0, r + shift), 2) : 0.0; };
        const double base = c.square * c.square;
        const double least = (base > 0.0 ? base : band(c.solid, -tol)) - band(c.hole, tol);
        const double most = (base > 0.0 ? base : band(c.solid, 0.0)) - band(c.hole, -tol);
        const double area = rings_area(contour_loops(slurp(out), c.layer, "90"));
        EXPECT_GE(area, least * (1.0 - 1e-6));
        EXPECT_LE(area, most * (1.0 + 1e-6));
    }
}

// A shell that lists only the side and top of a cylinder: finer meshes only have more open edges
// along its open rim. Going on down to the default tolerance and back cost twice the meshing and
// gave the same mesh; one finer try that mends nothing is enough.
TEST_F(RunDriverTest, CoarseToleranceStopsGoingFinerWhenThatMendsNothing)
{
    std::string text = slurp(PLYDRUM_SOURCE_DIR "/tests/app/data/solids/cylinder_metre.stp");
    const std::string shell = "#48=CLOSED_SHELL('',(#33,#38,#47));";
    ASSERT_NE(text.find(shell), std::string::npos);
    text.replace(text.find(shell), shell.size(), "#48=CLOSED_SHELL('',(#33,#47));");
    const std::string step = dir + "/open_cylinder.stp", out = dir + "/out.cli";
    std::ofstream(step, std::ios::binary) << text;
    const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -tol 1 -o " + out, dir);
    const size_t again = o.out.find("faceting again at ");
    ASSERT_NE(again, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("faceting again at ", again + 1), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Kept the mesh with the fewest faults, faceted at 0.001\n"), std::string::npos) << o.out;
}

// An instance missing from the file is named once, by the read that finds it missing, wherever it is
// used: by an item passed over (a set of points, one of them missing), by the part, or as a face of the
// solid (counted with the lost faces, not named "#0"); the run ends with status 2 all the same.
TEST_F(RunDriverTest, MissingInstancesAreNamedAgainstTheirItem)
{
    const std::string pointSet = "#430=GEOMETRIC_SET('',(#1,#999));\n";
    const struct {
        const char* caption;
        std::string data;
        const char* says;
        const char* never;
    } cases[] = {
        {"an item passed over before the surface model sliced",
         open_box_b() + pointSet + "#410=SHELL_BASED_SURFACE_MODEL('',(#170));\n"
             "#501=SHAPE_REPRESENTATION('',(#430,#410),#903);\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n",
         "warning: Unresolved reference to instance #999.\n", "is missing from the file"},
        {"no item that can be meshed", pointSet + "#501=SHAPE_REPRESENTATION('',(#430),#903);\n"
             "#1=CARTESIAN_POINT('',(0.,0.,0.));\n",
         "warning: Unresolved reference to instance #999.\n", "is missing from the file"},
        {"an item of the shape missing", box_a() + "#420=MANIFOLD_SOLID_BREP('',#70);\n"
             "#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#998,#420),#903);\n",
         "warning: Unresolved reference to instance #998.\n", "is missing from the file"},
        {"a face of the solid missing", box_a("") + "#70=CLOSED_SHELL('',(#60,#61,#62,#63,#64,#65,#997));\n"
             "#420=MANIFOLD_SOLID_BREP('',#70);\n#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420),#903);\n",
         "warning: Unresolved reference to instance #997.\n", "missing from the file could not be meshed"},
        {"every face of the solid missing", box_a("") + "#70=CLOSED_SHELL('',(#996,#997));\n"
             "#420=MANIFOLD_SOLID_BREP('',#70);\n#502=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#420),#903);\n",
         "warning: Unresolved reference to instance #997.\n", "Face #0"},
    };
    for (const auto& c : cases) {
        const std::string step = dir + "/missing.stp";
        std::ofstream(step, std::ios::binary) << step_file_text(c.data + step_mm_context());
        const ProgramOutcome o = run_plydrum_program(step + " -layer 1 -o " + dir + "/missing.cli", dir);
        EXPECT_EQ(o.status, 2) << c.caption << "\n" << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << c.caption << "\n" << o.out;
        EXPECT_EQ(o.out.find(c.never), std::string::npos) << c.caption << "\n" << o.out;
    }
}

// Real parts whose sections gave contours across holes or lost them: a ring round a hole holding a
// second ring, the hole cut from a finely faceted surface that wiggles far below the contour offsets
// (ftc_11); holes whose moved loops cross themselves in knots closer than the tolerance, and a short
// edge whose moved form overshoots (trj7). Every contour point, and the middle of every contour edge,
// lies in the material no nearer to the section's boundary than its offset, and no loop is lost.
TEST_F(RunDriverTest, ContoursOfSharedSamplesStayInTheMaterial)
{
    const struct {
        const char* file;
        uint32_t layer;
        const char* height;        // the layer record's text
        size_t section, loops[2];  // loops of the section and of the two contour blocks
    } cases[] = {
        {"nist_ftc_11_asme1_ap242-e2.stp", 40, "0.5000", 4, {4, 4}},
        {"trj7_b1-ec-214.stp", 172, "-14.9000", 3, {3, 3}},
        {"trj7_b1-ec-214.stp", 352, "-5.9000", 4, {4, 4}},
    };
    // One run per file over all its layers of the table (meshing dominates the time).
    std::map<std::string, std::pair<uint32_t, uint32_t>> ranges;
    for (const auto& c : cases) {
        auto found = ranges.emplace(c.file, std::make_pair(c.layer, c.layer)).first;
        found->second.first = std::min(found->second.first, c.layer);
        found->second.second = std::max(found->second.second, c.layer);
    }
    for (const auto& run : ranges) {
        const std::string step = PLYDRUM_SHARED_DIR "/data/step/" + run.first;
        if (!exists(step)) GTEST_SKIP() << "no shared data";
        const std::string range =
            " -first " + std::to_string(run.second.first) + " -last " + std::to_string(run.second.second + 1);
        // trj7 ends with status 2 for a face it cannot mesh; the file is written all the same.
        const ProgramOutcome o = run_plydrum_program(step + " -o " + dir + "/" + run.first + ".cli -gp" + range, dir);
        ASSERT_TRUE(exists(dir + "/" + run.first + ".cli")) << o.out;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " layer " + std::to_string(c.layer));
        const std::string text = slurp(dir + "/" + c.file + ".cli");
        char slice[32];
        std::snprintf(slice, sizeof slice, "/slice-%04u.txt", c.layer);
        const std::vector<ContourRing> section = gnuplot_rings(dir + slice);
        ASSERT_EQ(section.size(), c.section);
        const std::pair<const char*, double> blocks[] = {{"90", 0.08}, {"80", 0.16}};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(blocks[k].first);
            const std::vector<ContourRing> loops = contour_loops(text, c.height, blocks[k].first);
            EXPECT_EQ(loops.size(), c.loops[k]);
            int off = 0;
            for (const ContourRing& loop : loops) {
                for (size_t i = 0; i + 3 < loop.size(); i += 2) {
                    for (double t : {0.0, 0.5}) {
                        const double x = loop[i] + t * (loop[i + 2] - loop[i]);
                        const double y = loop[i + 1] + t * (loop[i + 3] - loop[i + 1]);
                        // Six digits in the section file, four in the CLI file; a mitred corner between
                        // short edges lies a little farther in.
                        const double d = distance_to_rings(section, x, y);
                        if (!inside_rings(section, x, y) || d < blocks[k].second - 3e-3 || d > 2 * blocks[k].second)
                            ++off;
                    }
                }
            }
            EXPECT_EQ(off, 0);
        }
    }
}

}  // namespace
