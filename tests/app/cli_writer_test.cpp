// The CLI writer on hand-made meshes: header, layers, contour and hatch blocks, units, gnuplot files, safe save.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/cli_gnuplot.h"
#include "app/cli_writer.h"
#include "support/cli_checks.h"
#include "support/contour_checks.h"
#include "support/prism_meshes.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> dir_entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A fresh directory per test, removed with its files afterwards.
class CliWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/plydrum-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        init_cli_params(params_);
        params_.rot = 0.0;
        settings_.console = nullptr;
        settings_.gp_dir = dir_;
        settings_.fixed_date = true;
        settings_.date = {13, 12, 2026};
    }

    void TearDown() override
    {
        for (const std::string& name : dir_entries(dir_))
            unlink((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }

    // Writes the mesh to out.cli; answers the file's text ("" when nothing was written).
    std::string write(VornMesh& mesh, int32_t part_unit = 2, uint32_t first = kCliNoLayer,
                      uint32_t last = kCliNoLayer)
    {
        ok_ = write_shell(path(), params_, mesh, part_unit, first, last, settings_, error_);
        return ok_ ? read_file(path()) : std::string();
    }

    std::string path() const { return dir_ + "/out.cli"; }

    std::string dir_;
    CliParams params_;
    CliWriteSettings settings_;
    int ok_ = 0;
    std::string error_;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The first "$$POLYLINE" record of a layer's text, or "".
std::string first_record(const std::string& text, const std::string& layer, const std::string& key)
{
    const size_t at = text.find("$$LAYER/" + layer + "\n");
    if (at == std::string::npos)
        return "";
    const size_t rec = text.find(key, at);
    return rec == std::string::npos ? "" : text.substr(rec, text.find('\n', rec) - rec);
}

}  // namespace

TEST_F(CliWriterTest, CubeWithDefaultsGivesTheGoldenFile)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 10);
    const std::string text = write(cube);
    ASSERT_EQ(ok_, 1) << error_;
    CliSummary s;
    ASSERT_TRUE(check_cli_text(text, &s));

    const std::vector<std::string> header = {"$$HEADERSTART", "$$ASCII",   "$$UNITS/1.00000000", "$$DATE/131226",
                                             "$$LABEL/1,\"part \"", "$$LAYERS/200", "$$HEADEREND",
                                             "$$GEOMETRYSTART"};
    EXPECT_EQ(s.header, header);
    ASSERT_EQ(s.layers.size(), 200u);
    EXPECT_NE(text.find("$$LAYER/0.0000\n"), std::string::npos);
    EXPECT_NE(text.find("$$LAYER/9.9500\n$$POWER"), std::string::npos);
    for (size_t i = 0; i < s.layers.size(); ++i) {
        EXPECT_NEAR(s.layers[i].height, 0.05 * i, 1e-9);
        if (i == 0) {
            EXPECT_TRUE(s.layers[i].polyline_points.empty() && s.layers[i].hatch_counts.empty());
            continue;
        }
        EXPECT_EQ(s.layers[i].polyline_points, std::vector<int>({5, 5})) << "layer " << i;
        // Lines at whole multiples of 0.12 between 0.14 and 9.86; one stripe covers the part.
        EXPECT_EQ(s.layers[i].hatch_counts, std::vector<int>({81})) << "layer " << i;
        EXPECT_EQ(s.layers[i].settings, std::vector<std::string>({"$$POWER/90", "$$SPEED/300", "$$POWER/80",
                                                                  "$$SPEED/300", "$$POWER/250", "$$SPEED/1000"}));
    }
    // Contour 1 is the square moved in by 0.08, contour 2 by 0.16.
    const std::string c1 = first_record(text, "0.0500", "$$POLYLINE");
    EXPECT_EQ(c1.rfind("$$POLYLINE/1,1,5,", 0), 0u) << c1;
    for (const char* coord : {"0.0800", "9.9200"})
        EXPECT_NE(c1.find(coord), std::string::npos) << c1;

    // The first layers byte for byte (PLYDRUM_UPDATE_GOLDEN=1 rewrites the golden file).
    const std::string golden_path = std::string(PLYDRUM_TEST_DATA_DIR) + "/cube10_rot0_layers0-2.cli";
    const std::string head = write(cube, 2, 0, 3);
    if (std::getenv("PLYDRUM_UPDATE_GOLDEN")) {
        std::ofstream(golden_path, std::ios::binary) << head;
    }
    EXPECT_EQ(head, read_file(golden_path));
}

TEST_F(CliWriterTest, FillPatterns)
{
    VornMesh block;
    add_box(block, 0, 0, 0, 50, 50, 1);
    params_.layer_thickness = 0.5;  // layers 0 and 1

    CliSummary s;
    ASSERT_TRUE(check_cli_text(write(block), &s)) << error_;
    ASSERT_EQ(s.layers.size(), 2u);
    // Stripes 30 wide, 29.88 apart from 1% left of the region: two stripes of all 414 lines each.
    EXPECT_EQ(s.layers[1].hatch_counts, std::vector<int>({414, 414}));

    // Chessboard 20 x 30 from (-20, -30): columns at 0, 20, 40 and rows at 0, 30 meet the part.
    params_.fill_pattern = kFillChess;
    ASSERT_TRUE(check_cli_text(write(block), &s)) << error_;
    EXPECT_EQ(s.layers[1].hatch_counts.size(), 6u);

    // Cells are counted over the whole layer, hatched or not: the 10 mm cube lies in the fourth cell
    // visited from (-20, -30), so a theta of 22.5 turns its lines by 90 degrees.
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 1);
    params_.theta = 22.5;
    const std::string text = write(cube);
    ASSERT_TRUE(check_cli_text(text, &s)) << error_;
    EXPECT_EQ(s.layers[1].hatch_counts, std::vector<int>({81}));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(first_record(text, "0.5000", "$$HATCHES").c_str(), "$$HATCHES/1,81,%lf,%lf,%lf,%lf", &x0,
                          &y0, &x1, &y1),
              4);
    EXPECT_EQ(x0, x1);
    EXPECT_NE(y0, y1);
    params_.theta = 0.0;

    // Any other pattern: no hatch block at all, the contours stay.
    params_.fill_pattern = 0;
    ASSERT_TRUE(check_cli_text(write(block), &s)) << error_;
    EXPECT_TRUE(s.layers[1].hatch_counts.empty());
    EXPECT_EQ(s.layers[1].settings.size(), 4u);
    EXPECT_EQ(s.layers[1].polyline_points.size(), 2u);
}

TEST_F(CliWriterTest, IntegerOutputRoundsHeightsAndCoordinates)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 10);
    params_.int_coords = 1;
    params_.scale = 1000.0;
    params_.layer_thickness = 0.03;  // i * 0.03 * 1000 is not always a whole number in doubles
    const std::string text = write(cube, 2, 0, 40);
    CliSummary s;
    ASSERT_TRUE(check_cli_text(text, &s, false)) << error_;
    EXPECT_EQ(s.header[2], "$$UNITS/0.00100000");
    EXPECT_EQ(s.header_layers, 334);
    ASSERT_EQ(s.layers.size(), 40u);
    for (size_t i = 0; i < s.layers.size(); ++i)
        EXPECT_EQ(s.layers[i].height, 30.0 * i) << "layer " << i;
    const std::string c1 = first_record(text, "30", "$$POLYLINE");
    EXPECT_EQ(c1.find('.'), std::string::npos) << c1;
    EXPECT_NE(c1.find(",80,80"), std::string::npos) << c1;
    EXPECT_NE(c1.find(",9920,9920"), std::string::npos) << c1;
}

TEST_F(CliWriterTest, IntegerOutputRefusesLayersItCannotKeepApart)
{
    // Whole-number heights of layers thinner than the written unit came out as 0, 1, 1, 2, 2, ...:
    // layers on top of each other, with status 0. A step of many units may be rounded.
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 10);
    params_.int_coords = 1;
    params_.hatch = 1.0;  // hatch lines closer than a written unit are refused on their own
    const struct {
        double scale, layer;
        const char* refusal;  // in the error; null: written, heights one layer apart
    } kCases[] = {
        {1.0, 0.5, "the layer thickness is 0.5 of the written unit: give a -scale that makes it whole (such as -scale 10)"},
        {10.0, 0.25, "the layer thickness is 2.5 of the written unit: give a -scale that makes it whole (such as -scale 100)"},
        {1.0, 2.0, nullptr},
        {1000.0, 0.05, nullptr},
        {1000.0, 0.1234, nullptr},  // rounding moves a layer by 0.4 % of its thickness at most
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.layer);
        params_.scale = c.scale;
        params_.layer_thickness = c.layer;
        const std::string text = write(cube, 2, 0, 4);
        if (c.refusal) {
            EXPECT_EQ(ok_, 0);
            EXPECT_NE(error_.find(c.refusal), std::string::npos) << error_;
            EXPECT_FALSE(file_exists(path()));
            continue;
        }
        CliSummary s;
        ASSERT_TRUE(check_cli_text(text, &s, false)) << error_;
        ASSERT_EQ(s.layers.size(), 4u);
        for (size_t i = 0; i < s.layers.size(); ++i)
            EXPECT_EQ(s.layers[i].height, std::round(c.scale * c.layer * i)) << "layer " << i;
    }
}

TEST_F(CliWriterTest, LayerRangeQuickAndFocus)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 10);
    CliSummary s;

    // The header keeps the full count; layers 5 and 6 only.
    ASSERT_TRUE(check_cli_text(write(cube, 2, 5, 7), &s, false)) << error_;
    EXPECT_EQ(s.header_layers, 200);
    ASSERT_EQ(s.layers.size(), 2u);
    EXPECT_NEAR(s.layers[0].height, 0.25, 1e-12);
    EXPECT_NEAR(s.layers[1].height, 0.30, 1e-12);

    // An end past the count is taken as given: layers above the part have a height and nothing else.
    ASSERT_TRUE(check_cli_text(write(cube, 2, 199, 202), &s, false)) << error_;
    ASSERT_EQ(s.layers.size(), 3u);
    EXPECT_NEAR(s.layers[2].height, 10.05, 1e-9);
    EXPECT_TRUE(s.layers[2].settings.empty());

    // $$LAYERS: the part's count when the file holds fewer records, the file's records when it holds more.
    const struct {
        uint32_t first, last;
        size_t records;
        long header;
    } ranges[] = {{0, 250, 250, 250}, {100, 250, 150, 200}, {kCliNoLayer, 201, 201, 201}, {0, 200, 200, 200}};
    for (const auto& r : ranges) {
        ASSERT_TRUE(check_cli_text(write(cube, 2, r.first, r.last), &s, false)) << error_;
        EXPECT_EQ(s.layers.size(), r.records) << r.first << ".." << r.last;
        EXPECT_EQ(s.header_layers, r.header) << r.first << ".." << r.last;
    }

    // A start at or past the end writes the header and the end record only.
    ASSERT_TRUE(check_cli_text(write(cube, 2, 7, 7), &s, false)) << error_;
    EXPECT_TRUE(s.layers.empty());

    params_.quick = 1;
    params_.hatch_pass.focus = 0.5;
    ASSERT_TRUE(check_cli_text(write(cube), &s)) << error_;
    ASSERT_EQ(s.layers.size(), 10u);
    EXPECT_EQ(s.layers[9].height, 9.0);
    EXPECT_EQ(s.layers[1].settings,
              std::vector<std::string>({"$$POWER/90", "$$SPEED/300", "$$POWER/80", "$$SPEED/300", "$$POWER/250",
                                        "$$SPEED/1000", "$$FOCUS/0.5"}));
}

TEST_F(CliWriterTest, ContoursAsHatchesWithoutPolyline)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 1);
    params_.polyline = 0;
    params_.layer_thickness = 0.5;
    CliSummary s;
    ASSERT_TRUE(check_cli_text(write(cube), &s)) << error_;
    ASSERT_EQ(s.layers.size(), 2u);
    // One hatch per edge of each offset square, then the fill.
    EXPECT_TRUE(s.layers[1].polyline_points.empty());
    EXPECT_EQ(s.layers[1].hatch_counts, std::vector<int>({4, 4, 81}));
}

TEST_F(CliWriterTest, HolesAndRoundParts)
{
    VornMesh tube;
    add_tube(tube, 0, 0, 10, 5, 24, 0, 1);
    params_.layer_thickness = 0.5;
    std::string text = write(tube);
    CliSummary s;
    ASSERT_TRUE(check_cli_text(text, &s)) << error_;
    ASSERT_EQ(s.layers.size(), 2u);
    // Outer boundary (code 1) and hole (code 0) in each contour block, and a fill between them.
    std::string layer1 = text.substr(text.find("$$LAYER/0.5000"));
    EXPECT_NE(layer1.find("$$POLYLINE/1,1,25,"), std::string::npos);
    EXPECT_NE(layer1.find("$$POLYLINE/1,0,"), std::string::npos);
    EXPECT_EQ(s.layers[1].polyline_points.size(), 4u);
    EXPECT_FALSE(s.layers[1].hatch_counts.empty());

    // A square hole: its corners part when offset into the material and are rounded.
    VornMesh square_tube;
    add_tube(square_tube, 0, 0, 10, 5, 4, 0, 1);
    text = write(square_tube);
    ASSERT_TRUE(check_cli_text(text, &s)) << error_;
    layer1 = text.substr(text.find("$$LAYER/0.5000"));
    EXPECT_NE(layer1.find("$$POLYLINE/1,1,5,"), std::string::npos);
    const std::string hole = layer1.substr(layer1.find("$$POLYLINE/1,0,"));
    EXPECT_GT(std::atoi(hole.c_str() + 15), 5) << hole.substr(0, 40);

    VornMesh cylinder;
    add_cylinder(cylinder, 100, 100, 5, 32, 0, 1);
    ASSERT_TRUE(check_cli_text(write(cylinder), &s)) << error_;
    EXPECT_EQ(s.layers[1].polyline_points, std::vector<int>({33, 33}));
}

TEST_F(CliWriterTest, UnitsOfPartAndParameters)
{
    // A part modelled in inches, one inch high: sliced in millimetres by default.
    VornMesh inch_cube;
    add_box(inch_cube, 0, 0, 0, 1, 1, 1);
    CliSummary s;
    std::string text = write(inch_cube, 5, 0, 3);
    ASSERT_TRUE(check_cli_text(text, &s, false)) << error_;
    EXPECT_EQ(s.header[2], "$$UNITS/1.00000000");
    EXPECT_EQ(s.header_layers, 508);
    EXPECT_NE(first_record(text, "0.0500", "$$POLYLINE").find("25.3200"), std::string::npos);

    // In the part's unit: heights and coordinates in inches, offsets converted from millimetres.
    params_.use_part_unit = 1;
    text = write(inch_cube, 5, 0, 3);
    ASSERT_TRUE(check_cli_text(text, &s, false)) << error_;
    EXPECT_EQ(s.header[2], "$$UNITS/25.40000000");
    EXPECT_EQ(s.header_layers, 508);
    EXPECT_NEAR(s.layers[1].height, 0.05 / 25.4, 1e-4);
    EXPECT_NE(first_record(text, "0.0020", "$$POLYLINE").find("0.9969"), std::string::npos);  // 1 - 0.08 / 25.4

    // Parameters given in inches are converted, not taken as millimetres.
    params_.use_part_unit = 0;
    params_.unit = 5;
    params_.offset1 = 0.01;
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 10);
    text = write(cube, 2, 0, 2);
    ASSERT_TRUE(check_cli_text(text, &s, false)) << error_;
    EXPECT_EQ(s.header_layers, 8);  // 0.05 in = 1.27 mm
    const std::string c1 = first_record(text, "1.2700", "$$POLYLINE");
    EXPECT_NE(c1.find("0.2540"), std::string::npos) << c1;
    EXPECT_NE(c1.find("9.7460"), std::string::npos) << c1;
}

TEST_F(CliWriterTest, PartUnitCutsAsMillimetresDo)
{
    // A part in metres: a 10 mm cube beside a step whose top lies 0.9 um below the layer at 5 mm.
    // A height within the slicer's snapping distance of a plane counts as on it; that distance is
    // the same length whichever unit the mesh is sliced in, so both runs leave the step out there.
    VornMesh part;
    add_box(part, 0, 0, 0, 0.01, 0.01, 0.01);
    add_box(part, 0.01, 0, 0, 0.02, 0.01, 0.0049999991);
    params_.offset1 = 0.0;
    params_.layer_thickness = 0.5;
    const struct {
        const char* layer;  // as written in each unit
        const char* layerInPartUnit;
        double areaMm2;
    } kLayers[] = {{"4.5000", "0.004500", 200.0}, {"5.0000", "0.005000", 100.0}, {"5.5000", "0.005500", 100.0}};
    const std::string mm = write(part, kVornUnitMetre, 0, 12);
    ASSERT_EQ(ok_, 1) << error_;
    params_.use_part_unit = 1;
    const std::string metres = write(part, kVornUnitMetre, 0, 12);
    ASSERT_EQ(ok_, 1) << error_;
    for (const auto& l : kLayers) {
        SCOPED_TRACE(l.layer);
        EXPECT_NEAR(rings_area(contour_loops(mm, l.layer, "90")), l.areaMm2, 1e-6);
        EXPECT_NEAR(rings_area(contour_loops(metres, l.layerInPartUnit, "90")) * 1e6, l.areaMm2, 1e-6);
    }
}

TEST_F(CliWriterTest, CoarseWrittenUnitsKeepMicrometres)
{
    // Four decimals of a metre are 0.1 mm: contours 0.08 mm inside a 10 mm cube were written on the
    // cube's outline, and hatches 0.12 mm apart at steps of 0.1 and 0.2 mm.
    const struct {
        int32_t partUnit;
        int usePartUnit;
        double scale;
        double side;               // of the cube, in the part's unit
        const char* layer;         // layer 1's height as written
        std::vector<const char*> contour;  // in layer 1's first contour
    } kCases[] = {
        {kVornUnitMetre, 1, 1.0, 0.01, "0.000050", {",0.000080,0.000080,", ",0.009920,0.009920,"}},
        {kVornUnitMillimetre, 0, 0.01, 10.0, "0.00050", {",0.00080,0.00080,", ",0.09920,0.09920,"}},
        {kVornUnitMillimetre, 0, 0.1, 10.0, "0.0050", {",0.0080,0.0080,", ",0.9920,0.9920,"}},
        {5, 1, 1.0, 0.5, "0.0020", {",0.0031,0.0031,", ",0.4969,0.4969,"}},  // inches keep four
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.layer);
        VornMesh cube;
        add_box(cube, 0, 0, 0, c.side, c.side, c.side);
        params_.use_part_unit = c.usePartUnit;
        params_.scale = c.scale;
        const std::string text = write(cube, c.partUnit, 0, 2);
        ASSERT_TRUE(check_cli_text(text, nullptr, false)) << error_;
        const std::string c1 = first_record(text, c.layer, "$$POLYLINE");
        for (const char* part : c.contour) EXPECT_NE(c1.find(part), std::string::npos) << part << " in " << c1;
    }
    // A unit so coarse that twelve decimals are too few wrote every coordinate as zero, with status 0.
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 10);
    params_.use_part_unit = 0;
    params_.scale = 1e-300;
    write(cube, kVornUnitMillimetre, 0, 2);
    EXPECT_EQ(ok_, 0);
    EXPECT_EQ(error_, "With -scale 1e-300 the written unit is 1e+300 mm: too coarse for coordinates to keep 10 um in 12 "
                      "decimals");
}

TEST_F(CliWriterTest, FineWrittenUnitsKeepTheirHeaderAndWholeNumbers)
{
    // A large -scale makes the written unit fine: eight decimals wrote its size in the header as zero
    // millimetres; -int clamped coordinates past 64 bits, and past 2^53 digits are float noise.
    const struct {
        double scale;
        int32_t intCoords;
        const char* units;  // the header's line, or nullptr: refused with `error`
        const char* error;
    } kCases[] = {
        {1.0, 0, "$$UNITS/1.00000000", ""},
        {3.0, 0, "$$UNITS/0.33333333", ""},
        {1000.0, 1, "$$UNITS/0.00100000", ""},
        {1e9, 0, "$$UNITS/0.000000001", ""},
        {3e9, 0, "$$UNITS/0.0000000003333333", ""},
        {2e13, 1, "$$UNITS/0.00000000000005", ""},
        {1e15, 1, nullptr,
         "With -scale 1e+15 the part's coordinates reach 1e+16 written units: more than a number keeps to the unit "
         "(9.0072e+15)"},
        {1e18, 0, nullptr,
         "With -scale 1e+18 the part's coordinates reach 1e+19 written units: more than a number keeps to the unit "
         "(9.0072e+15)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.scale);
        VornMesh cube;
        add_box(cube, 0, 0, 0, 10, 10, 10);
        params_.scale = c.scale;
        params_.int_coords = c.intCoords;
        params_.layer_thickness = 1.0;
        const std::string text = write(cube, kVornUnitMillimetre, 0, 2);
        if (!c.units) {
            EXPECT_EQ(ok_, 0);
            EXPECT_EQ(error_, c.error);
            continue;
        }
        ASSERT_EQ(ok_, 1) << error_;
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[2], c.units);
        // The header's unit times a written height gives the height in millimetres.
        const size_t at = text.find("$$LAYER/", text.find("$$LAYER/") + 1);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(lines[2].substr(8)) * std::stod(text.substr(at + 8)), 1.0, 1e-6);
    }
}

TEST_F(CliWriterTest, LayerCountIgnoresFloatNoise)
{
    // A height of 0.1 + 0.2 over 0.05 is 6.000000000000001: six layers, none on the top face.
    VornMesh slab;
    add_box(slab, 0, 0, 0, 10, 10, 0.1 + 0.2);
    CliSummary s;
    ASSERT_TRUE(check_cli_text(write(slab), &s)) << error_;
    EXPECT_EQ(s.header_layers, 6);

    // A thickness left unset takes the layer count instead.
    params_.layer_thickness = kCliUnset;
    params_.layer_count = 4;
    ASSERT_TRUE(check_cli_text(write(slab), &s)) << error_;
    EXPECT_EQ(s.header_layers, 4);
}

TEST_F(CliWriterTest, GnuplotFilesPerLayer)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 10);
    params_.gp = 1;
    ASSERT_TRUE(check_cli_text(write(cube, 2, 0, 2), nullptr, false)) << error_;
    EXPECT_EQ(read_file(dir_ + "/layer-0000.txt"), "#layer 0/200 z=0\n");
    EXPECT_EQ(read_file(dir_ + "/slice-0000.txt"), "");

    const std::vector<std::string> layer = lines_of(read_file(dir_ + "/layer-0001.txt"));
    ASSERT_FALSE(layer.empty());
    EXPECT_EQ(layer[0], "#layer 1/200 z=0.05");
    // Two polylines of 5 points (a blank line after each), then 81 hatches (a blank line after each).
    size_t vectors = 0, blanks = 0;
    for (size_t i = 1; i < layer.size(); ++i) {
        if (layer[i].empty()) {
            ++blanks;
            continue;
        }
        double v[4];
        ASSERT_EQ(std::sscanf(layer[i].c_str(), "%lg %lg %lg %lg", &v[0], &v[1], &v[2], &v[3]), 4) << layer[i];
        ++vectors;
    }
    EXPECT_EQ(vectors, 5u + 5u + 81u);
    EXPECT_EQ(blanks, 2u + 81u);
    EXPECT_NE(read_file(dir_ + "/layer-0001.txt").find("0.08 0.08 "), std::string::npos);

    // The section itself: one closed square in model coordinates.
    const std::vector<std::string> slice = lines_of(read_file(dir_ + "/slice-0001.txt"));
    ASSERT_GE(slice.size(), 5u);
    EXPECT_EQ(slice.front(), slice.back());
    EXPECT_EQ(std::count(slice.begin(), slice.end(), std::string()), 0);
    EXPECT_FALSE(file_exists(dir_ + "/layer-0002.txt"));
}

// A gear of 10,000 teeth a tenth of a millimetre high, its contour moved 1000 mm outwards, would round
// each tooth with some 3,000 points: refused in one line before the offset is made, with no file. The
// same gear at the default offsets is written.
TEST_F(CliWriterTest, OffsetsRoundingCornersWithTooManyPointsAreRefused)
{
    std::vector<double> teeth;
    for (int i = 0; i < 20000; ++i) {
        const double a = M_PI * i / 10000, r = i % 2 ? 49.9 : 50.0;
        teeth.push_back(r * std::cos(a));
        teeth.push_back(r * std::sin(a));
    }
    VornMesh mesh;
    add_star_shaped_prism(mesh, teeth, 0.0, 0.0, 0.0, 1.0);
    params_.layer_thickness = 0.5;
    params_.offset1 = -1000.0;
    EXPECT_EQ(write(mesh), "");
    EXPECT_EQ(error_.rfind("Moving the section's loops by -offset1 -1000 (-1000 mm) would round their corners with "
                           "about 3.",
                           0),
              0u)
        << error_;
    EXPECT_NE(error_.find("points, more than the 20000000 one offset of a layer may make"), std::string::npos) << error_;
    EXPECT_FALSE(file_exists(path()));
    init_cli_params(params_);
    params_.layer_thickness = 0.5;
    EXPECT_NE(write(mesh), "") << error_;
}

TEST_F(CliWriterTest, FailedRunsKeepTheEarlierFile)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 1);
    const std::string good = write(cube);
    ASSERT_EQ(ok_, 1) << error_;

    // Hatch lines too dense to draw: the run fails, the earlier file stays, no temporary is left.
    params_.hatch = 1e-9;
    EXPECT_EQ(write(cube), "");
    EXPECT_EQ(ok_, 0);
    EXPECT_FALSE(error_.empty());
    EXPECT_EQ(read_file(path()), good);
    EXPECT_EQ(dir_entries(dir_), std::vector<std::string>({"out.cli"}));

    // A target that cannot be created is an error, not a quiet success.
    ok_ = write_shell(dir_ + "/missing/out.cli", params_, cube, 2, kCliNoLayer, kCliNoLayer, settings_, error_);
    EXPECT_EQ(ok_, 0);
    EXPECT_EQ(error_.rfind("Cannot open CLI file for writing: ", 0), 0u) << error_;

    VornMesh empty;
    params_.hatch = 0.12;
    EXPECT_EQ(write(empty), "");
    EXPECT_EQ(error_, "The part's mesh has no points: nothing to slice");
    EXPECT_EQ(read_file(path()), good);
}

// Sections that hold material but are too thin for every offset get no contour and no hatch: such
// layers are named in the report, and a part none of whose layers gets any is refused, with no file.
TEST_F(CliWriterTest, SectionsTooThinForTheOffsetsAreNotBuilt)
{
    struct Case {
        const char* name;
        std::function<void(VornMesh&)> make;
        double offset;  // all three offsets
        bool written;
        std::vector<uint32_t> unbuilt;
    } cases[] = {
        {"fin 0.1 mm thick", [](VornMesh& m) { add_box(m, 0, 0, 0, 10, 0.1, 2); }, 0.08, false, {1, 2, 3, 4}},
        {"cube, offsets half its width", [](VornMesh& m) { add_box(m, 0, 0, 0, 10, 10, 2); }, 5.0, false,
         {1, 2, 3, 4}},
        {"cube, offsets just below half its width", [](VornMesh& m) { add_box(m, 0, 0, 0, 10, 10, 2); }, 4.9, true,
         {}},
        {"fin on a plate",
         [](VornMesh& m) {
             add_box(m, 0, 0, 0, 10, 10, 0.9);
             add_box(m, 0, 0, 0.9, 10, 0.1, 2);
         },
         0.08, true, {3, 4}},
    };
    params_.layer_thickness = 0.4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VornMesh mesh;
        c.make(mesh);
        params_.offset1 = params_.offset2 = params_.offset_hatch = c.offset;
        CliWriteReport report;
        settings_.report = &report;
        const std::string text = write(mesh);
        EXPECT_EQ(ok_, c.written ? 1 : 0) << error_;
        EXPECT_EQ(file_exists(path()), c.written);
        if (!c.written) {
            EXPECT_EQ(error_.rfind("No layer of the part gets a contour or a hatch: nothing to build (every section of "
                                   "the part is too thin for the offsets -offset1 ",
                                   0),
                      0u)
                << error_;
        }
        std::vector<uint32_t> unbuilt;
        for (const auto& layer : report.unbuilt) unbuilt.push_back(layer.first);
        EXPECT_EQ(unbuilt, c.unbuilt);
        unlink(path().c_str());
    }
    settings_.report = nullptr;
    CliWriteReport two;
    two.unbuilt = {{3, 1.2}, {4, 1.6}};
    EXPECT_EQ(unbuilt_line(two), "2 layers from layer 3 z=1.2 to layer 4 z=1.6: the section holds material but is "
                                 "too thin for the offsets: it gets no contour and no hatch, and is not built\n");
}

// A gnuplot file is made anew in its place: a link there is replaced, not followed, and so is a name
// another file shares; the run's input, under its own name or the link it was named by, and a
// directory are left as they are, named with the reason. The other files of the layer are written.
TEST_F(CliWriterTest, GnuplotFilesAreMadeAnewOrNamed)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 1);
    params_.gp = 1;
    params_.layer_thickness = 0.5;
    const std::string name = dir_ + "/layer-0001.txt", other = dir_ + "/other.txt";
    struct Case {
        const char* name;
        std::function<void()> place;  // puts something at `name`
        bool input;                   // `name` is given as the run's input
        const char* failure;          // the reason named, or null: the file is written
    } cases[] = {
        {"nothing there", [] {}, false, nullptr},
        {"an earlier file", [&] { std::ofstream(name) << "old"; }, false, nullptr},
        {"a link to another file", [&] { ASSERT_EQ(symlink(other.c_str(), name.c_str()), 0); }, false, nullptr},
        {"a link to nothing", [&] { ASSERT_EQ(symlink("nowhere.txt", name.c_str()), 0); }, false, nullptr},
        {"another name of another file", [&] { ASSERT_EQ(link(other.c_str(), name.c_str()), 0); }, false, nullptr},
        {"the input file", [&] { std::ofstream(name) << "input"; }, true, "it is the input file, which is left as it is"},
        {"the link the input was named by", [&] { ASSERT_EQ(symlink(other.c_str(), name.c_str()), 0); }, true,
         "it is the input file, which is left as it is"},
        {"a directory", [&] { ASSERT_EQ(mkdir(name.c_str(), 0700), 0); }, false, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(other) << "other";
        c.place();
        struct stat before {};
        ASSERT_EQ(lstat(name.c_str(), &before) == 0, std::string(c.name) != "nothing there");
        const std::string held = read_file(name);
        settings_.input_path = c.input ? name : "";
        CliWriteReport report;
        settings_.report = &report;
        ASSERT_TRUE(check_cli_text(write(cube, 2, 1, 2), nullptr, false)) << error_;
        EXPECT_EQ(read_file(other), "other");
        EXPECT_EQ(read_file(dir_ + "/slice-0001.txt").empty(), false);
        struct stat after {};
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        if (c.failure) {
            EXPECT_EQ(report.gp_failures, 1u);
            EXPECT_EQ(gnuplot_failure_lines(report), "Gnuplot file not written whole: " + name + ": " + c.failure + "\n");
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(read_file(name), held);
            }
        } else {
            EXPECT_EQ(report.gp_failures, 0u) << gnuplot_failure_lines(report);
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_nlink, 1u);
            EXPECT_EQ(read_file(name).rfind("#layer 1/2 z=0.5\n", 0), 0u);
        }
        settings_.report = nullptr;
        settings_.input_path.clear();
        rmdir(name.c_str());
        for (const std::string& entry : dir_entries(dir_)) unlink((dir_ + "/" + entry).c_str());
    }
}

// A gnuplot file the disk refuses (here /dev/full in its place) is named with the reason and removed,
// not left half written; past the first ten, failures are counted in one line.
TEST(GnuplotFile, WritesRefusedAreNamedAndTheirFilesRemoved)
{
    char pattern[] = "/tmp/plydrum-gp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    CliWriter writer;
    for (int i = 0; i < 12; ++i) {
        CliGnuplotFile file;
        file.name = dir + "/layer-" + std::to_string(i) + ".txt";
        std::ofstream(file.name) << "";
        file.fp = std::fopen("/dev/full", "w");
        ASSERT_NE(file.fp, nullptr);
        file.out.reset(new CliOutput(file.fp));
        file.out->put("1 2 3 4\n");
        file.close(writer);
        EXPECT_FALSE(file_exists(file.name));
    }
    rmdir(dir.c_str());
    const std::vector<std::string> lines = lines_of(gnuplot_failure_lines(writer.report));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Gnuplot file not written whole: " + dir + "/layer-0.txt: " + std::strerror(ENOSPC) + " (removed)");
    EXPECT_EQ(lines[10], "2 more gnuplot files could not be written whole (12 in all)");
}

// Names up to the longest a directory takes are written; the temporary beside them is named shorter
// where its suffix would not fit (a UTF-8 name cut at a character's start). One byte more is refused.
TEST_F(CliWriterTest, LongOutputNamesAreWritten)
{
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 1);
    std::string accented;
    for (int i = 0; i < 126; ++i) accented += "\xc3\xa9";  // e acute: 252 bytes
    const struct {
        std::string name;
        bool written;
    } cases[] = {{std::string(248, 'a'), true},  {std::string(249, 'b'), true}, {std::string(251, 'c') + ".cli", true},
                 {accented + ".c", true},        {std::string(256, 'd'), false}};
    for (const auto& c : cases) {
        const std::string path = dir_ + "/" + c.name;
        ok_ = write_shell(path, params_, cube, 2, kCliNoLayer, kCliNoLayer, settings_, error_);
        EXPECT_EQ(ok_, c.written ? 1 : 0) << c.name.size() << ": " << error_;
        if (c.written) {
            EXPECT_TRUE(check_cli_text(read_file(path))) << c.name.size();
            EXPECT_EQ(dir_entries(dir_), std::vector<std::string>({c.name}));
        } else {
            EXPECT_EQ(error_, "Cannot open CLI file for writing: " + path + ": " + std::strerror(ENAMETOOLONG));
            EXPECT_TRUE(dir_entries(dir_).empty());
        }
        unlink(path.c_str());
    }
}

// A pipe (or a device such as /dev/null) named as the output is written in place and stays what it
// was: a finished file renamed over it would replace the pipe itself.
TEST_F(CliWriterTest, PipeOutputIsWrittenInPlace)
{
    const std::string fifo = dir_ + "/out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing: opening never blocks, and reads wait for data, not for a writer.
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready > 0) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) received.append(buffer, static_cast<size_t>(n));
            } else if (done) {
                break;
            }
        }
    });
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 1);
    ok_ = write_shell(fifo, params_, cube, 2, kCliNoLayer, kCliNoLayer, settings_, error_);
    done = true;
    reader.join();
    close(fd);
    EXPECT_EQ(ok_, 1) << error_;
    EXPECT_EQ(received.rfind("$$HEADERSTART", 0), 0u);
    EXPECT_NE(received.find("$$GEOMETRYEND"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir_entries(dir_), std::vector<std::string>({"out.fifo"}));
}

// A device output whose temporary cannot be made fails naming that temporary, not the device,
// which is there.
TEST_F(CliWriterTest, DeviceOutputWithoutItsTemporaryNamesTheTemporary)
{
    const char* old = std::getenv("TMPDIR");
    const std::string kept = old ? old : "";
    const std::string missing = dir_ + "/no_such_dir";
    ASSERT_EQ(setenv("TMPDIR", missing.c_str(), 1), 0);
    VornMesh cube;
    add_box(cube, 0, 0, 0, 10, 10, 1);
    ok_ = write_shell("/dev/null", params_, cube, 2, kCliNoLayer, kCliNoLayer, settings_, error_);
    if (old) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(ok_, 0);
    EXPECT_EQ(error_, "Cannot open CLI file for writing: /dev/null (its temporary " + missing +
                          "/plydrum-cli): " + std::strerror(ENOENT));
}

namespace {

std::vector<double> square_ring(double x0, double y0, double x1, double y1)
{
    return {x0, y0, x1, y0, x1, y1, x0, y1};
}

}  // namespace

TEST_F(CliWriterTest, ContoursStayInsideThinWalls)
{
    // Prisms with one hole, cut at z = 0.5. Every contour point lies in the material at exactly its
    // contour's offset from the nearest boundary (to the chord tolerance and the file's four decimals);
    // where a wall is thinner than twice the offset the contours of its two sides join round it, and a
    // part made only of such walls gets none: nothing to build, and no file.
    using prism_meshes_detail::regular_polygon;
    struct Case {
        const char* name;
        std::vector<double> outer, hole;
        size_t loops1, loops2;  // contour loops at the offsets 0.08 and 0.16
    } cases[] = {
        {"tube 10 / 9.9", regular_polygon(0, 0, 10, 64), regular_polygon(0, 0, 9.9, 64), 0, 0},
        {"tube 10 / 9.75", regular_polygon(0, 0, 10, 64), regular_polygon(0, 0, 9.75, 64), 2, 0},
        {"tube 10 / 5", regular_polygon(0, 0, 10, 64), regular_polygon(0, 0, 5, 64), 2, 2},
        {"hole off centre, wall 0.1 on one side", regular_polygon(0, 0, 10, 64), regular_polygon(0.9, 0, 9, 64), 1,
         1},
        // Along the walls the two sides' contours meet and vanish; the corners keep a small loop each.
        {"frame of walls exactly twice the offset", square_ring(0, 0, 10, 10), square_ring(0.16, 0.16, 9.84, 9.84), 4,
         0},
        {"one wall exactly twice the offset", square_ring(0, 0, 10, 10), square_ring(0.16, 1, 9, 9), 1, 1},
    };
    params_.layer_thickness = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VornMesh mesh;
        add_holed_prism(mesh, c.outer, c.hole, 0, 1);
        const std::string text = write(mesh);
        if (c.loops1 == 0 && c.loops2 == 0) {
            EXPECT_EQ(ok_, 0);
            EXPECT_EQ(error_.rfind("No layer of the part gets a contour or a hatch: nothing to build", 0), 0u) << error_;
            continue;
        }
        ASSERT_EQ(ok_, 1) << error_;
        ASSERT_TRUE(check_cli_text(text));
        const struct {
            const char* power;
            double offset;
            size_t loops;
        } blocks[] = {{"90", 0.08, c.loops1}, {"80", 0.16, c.loops2}};
        for (const auto& block : blocks) {
            SCOPED_TRACE(block.offset);
            const auto loops = contour_loops(text, "0.5000", block.power);
            EXPECT_EQ(loops.size(), block.loops);
            for (const std::vector<double>& loop : loops) {
                for (size_t i = 0; i + 1 < loop.size(); i += 2) {
                    const double x = loop[i], y = loop[i + 1];
                    EXPECT_TRUE(inside_rings({c.outer, c.hole}, x, y)) << x << " " << y;
                    const double d = distance_to_rings({c.outer, c.hole}, x, y);
                    EXPECT_NEAR(d, block.offset, 2.5e-4) << x << " " << y;
                }
            }
        }
    }
}

TEST_F(CliWriterTest, SolidsStackedOnOnePlaneGiveOneContourAtThatPlane)
{
    // The upper box overhangs the lower in x and y; at z = 5 the section meets the lower box's top
    // and the upper box's bottom, whose outlines overlap: each contour is the outline of their union.
    VornMesh mesh;
    add_box(mesh, 0, 0, 0, 10, 10, 5);
    add_box(mesh, 5, 5, 5, 15, 15, 10);
    params_.layer_thickness = 5.0;
    params_.offset1 = 0.0;
    const std::string text = write(mesh);
    ASSERT_EQ(ok_, 1) << error_;
    CliSummary s;
    ASSERT_TRUE(check_cli_text(text, &s));
    ASSERT_EQ(s.layers.size(), 2u);
    const struct {
        const char* power;
        double offset;
    } blocks[] = {{"90", 0.0}, {"80", 0.16}};
    for (const auto& block : blocks) {
        SCOPED_TRACE(block.offset);
        const auto loops = contour_loops(text, "5.0000", block.power);
        ASSERT_EQ(loops.size(), 1u);
        // The L-shaped union (175 mm2, 60 mm round) moved in by d: six square corners where the moved
        // sides meet, two inner corners rounded by quarter circles.
        const double d = block.offset;
        const double union_area = 175 - 60 * d + 6 * d * d - 2 * (3.141592653589793 / 4) * d * d;
        double area2 = 0;
        const std::vector<double>& loop = loops[0];
        for (size_t i = 0; i + 3 < loop.size(); i += 2)
            area2 += loop[i] * loop[i + 3] - loop[i + 2] * loop[i + 1];
        EXPECT_NEAR(area2 / 2, union_area, 0.01);
    }
}

TEST_F(CliWriterTest, MeshesPassingThroughThemselvesLoseNoLoop)
{
    // A 10 by 10 prism with a hole, 1 high, cut at z = 0.5, faceted at a chord tolerance of 0.001.
    // A bore whose facets stick out through a wall thinner than the chord tolerance is nested in no
    // outer loop, yet it is the bore and stays open. A strip turned inside out in the bore (the two
    // sheets of a fold the file writes a few micrometres apart) is left out: a loss only where it is
    // wider than both the chord tolerance and the file's own imprecision.
    struct Case {
        const char* name;
        std::vector<double> hole;
        double strip;        // width of the inside-out strip; 0: none
        double imprecision;  // the file's
        bool lossy;
        std::vector<std::array<double, 3>> points;  // x, y, and 1 when in the material
    } cases[] = {
        {"bore sticking out through the wall", square_ring(9, 3, 20, 7), 0, 0, false,
         {{5, 5, 1}, {9.5, 5, 0}, {9.5, 2, 1}, {15, 5, 0}}},
        {"strip within the file's imprecision", square_ring(2, 2, 8, 8), 0.002, 0.01, false, {{1, 5, 1}, {5, 5, 0}}},
        {"strip wider than the imprecision", square_ring(2, 2, 8, 8), 0.002, 0.0015, true, {{1, 5, 1}, {5, 5, 0}}},
    };
    params_.layer_thickness = 0.5;
    params_.offset1 = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VornMesh mesh;
        add_holed_prism(mesh, square_ring(0, 0, 10, 10), c.hole, 0, 1);
        if (c.strip > 0) {
            const uint32_t first = mesh.facets.count();
            add_box(mesh, 3, 5 - c.strip / 2, 0.25, 7, 5 + c.strip / 2, 0.75);
            for (uint32_t f = first; f < mesh.facets.count(); ++f)
                std::swap(mesh.facets[f].vertex[0], mesh.facets[f].vertex[2]);
        }
        mesh.options.tolerance = 0.001;
        mesh.strayVertexAllowance = c.imprecision;
        CliWriteReport report;
        settings_.report = &report;
        const std::string text = write(mesh);
        ASSERT_EQ(ok_, 1) << error_;
        EXPECT_EQ(std::count(report.lossy_layers.begin(), report.lossy_layers.end(), 1u), c.lossy ? 1 : 0);
        const auto loops = contour_loops(text, "0.5000", "90");
        for (const auto& p : c.points) EXPECT_EQ(inside_rings(loops, p[0], p[1]), p[2] == 1) << p[0] << " " << p[1];
    }
}

TEST_F(CliWriterTest, SectionLoopsTwistedBeyondTheChordToleranceAreLosses)
{
    // A prism over a square whose top right corner runs out and back across its own edge (a wall meshed
    // on the wrong side): its sections twist a lobe 0.28 wide the wrong way round, which the outline
    // leaves out. Shrunk a thousandfold the lobe lies within the chord tolerance, as a fold does.
    struct Case {
        const char* name;
        double scale;  // of the lobe about the crossing
        bool lossy;
    } cases[] = {{"lobe 0.28 wide", 1.0, true}, {"lobe within the chord tolerance", 1e-3, false}};
    params_.layer_thickness = 0.5;
    settings_.console = stdout;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xy = {0, 0, 10, 0, 10, 10, 8, 12, 12, 12, 0, 10};
        for (size_t i = 6; i < 10; i += 2) {
            xy[i] = 60.0 / 7 + (xy[i] - 60.0 / 7) * c.scale;
            xy[i + 1] = 80.0 / 7 + (xy[i + 1] - 80.0 / 7) * c.scale;
        }
        VornMesh mesh;
        add_convex_prism(mesh, xy, 0, 1);
        mesh.options.tolerance = 0.001;
        CliWriteReport report;
        settings_.report = &report;
        testing::internal::CaptureStdout();
        write(mesh);
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok_, 1) << error_;
        EXPECT_EQ(report.twisted.size(), c.lossy ? 1u : 0u);
        EXPECT_EQ(std::count(report.lossy_layers.begin(), report.lossy_layers.end(), 1u), c.lossy ? 1 : 0);
        EXPECT_EQ(console.find("Layer 1 z=0.5: a section loop crosses itself by more than the chord tolerance") !=
                      std::string::npos,
                  c.lossy)
            << console;
    }
}

TEST_F(CliWriterTest, LayersSlicedOnThreadsComeOutInOrder)
{
    // A tube beside a box that lacks one triangle of a wall: every layer has a hole, and every layer's
    // cut around the box does not close, which the run says once for all of them. Sliced on one thread
    // or on several, the file and the console lines are the same, in layer order.
    VornMesh mesh;
    add_tube(mesh, 0, 0, 10, 5, 48, 0, 6);
    VornMesh box;
    add_box(box, 20, 0, 0, 30, 10, 6);
    const int32_t base = static_cast<int32_t>(mesh.vertices.count() / 3);
    for (uint32_t i = 0; i < box.vertices.count(); i += 3)
        mesh.addVertex(box.vertices.items() + i);
    for (uint32_t f = 0; f < box.facets.count(); ++f)
        if (f != 4)  // the first triangle of the walls (after the four of the caps) is left out
            prism_meshes_detail::facet(mesh, base + box.facets[f].vertex[0], base + box.facets[f].vertex[1],
                                   base + box.facets[f].vertex[2]);
    params_.layer_thickness = 0.1;
    settings_.console = stdout;
    struct Run {
        std::string text, console;
    };
    auto run = [&](uint32_t threads, uint32_t first, uint32_t last) {
        settings_.threads = threads;
        testing::internal::CaptureStdout();
        Run r;
        r.text = write(mesh, 2, first, last);
        r.console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok_, 1) << error_;
        return r;
    };
    const Run one = run(1, kCliNoLayer, kCliNoLayer);
    ASSERT_TRUE(check_cli_text(one.text));
    size_t at = 0;
    for (int i = 1; i < 60; ++i) {
        at = one.console.find("===Slice layer: " + std::to_string(i) + "/60", at);
        ASSERT_NE(at, std::string::npos) << i;
    }
    // The open cut is named once, after the layers, for all of them.
    EXPECT_NE(one.console.find("\n59 layers from layer 1 z=0.1 to layer 59 z=5.9: 59 cut chain(s) do not close", at),
              std::string::npos)
        << one.console;
    EXPECT_EQ(one.console.find("Layer "), std::string::npos) << one.console;
    for (uint32_t threads : {2u, 5u}) {
        const Run many = run(threads, kCliNoLayer, kCliNoLayer);
        EXPECT_EQ(many.text, one.text) << threads;
        EXPECT_EQ(many.console, one.console) << threads;
    }
    EXPECT_EQ(run(3, 7, 23).text, run(1, 7, 23).text);
}

// A stripe or chessboard fill of a part lying so far off (1e17 mm) that its 1 mm stripe step or cell is
// below the rounding of x there is refused in one line, not stepped for ever on the spot.
TEST(HatchFill, StepBelowTheRoundingOfThePlaceIsRefused)
{
    struct Row {
        int32_t pattern;
        const char* message;
    };
    const Row rows[] = {
        {kFillStripe, "Stripe step (width - overlap) too small: 1"},
        {kFillChess, "Chessboard cells too small for the part: 1"},
    };
    for (const Row& row : rows) {
        CliParams params;
        init_cli_params(params);
        params.width = params.length = 1.0;
        params.stripe_overlap = 0.0;
        params.hatch = 0.5;
        CliOutput text;
        CliWriter writer;
        writer.params = &params;
        writer.file = &text;
        VornVec<double> region;
        for (double xy : {1e17, 0.0, 1e17 + 64, 0.0, 1e17 + 64, 10.0, 1e17, 10.0, 1e17, 0.0}) region.append(xy);
        const int ok = row.pattern == kFillStripe ? write_stripe_fill(writer, params.hatch_pass, region, VornTransform())
                                                  : write_chess_fill(writer, params.hatch_pass, region, VornTransform());
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(writer.error, row.message);
    }
}
