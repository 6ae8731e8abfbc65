// A layer's fill foreseen from its region's edges, against the fill drawn: never fewer hatches than it
// draws, and not many more.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CliParams.h"
#include "app/cli_writer.h"
#include "app/layer_foresight.h"
#include "app/hatch_lines.h"
#include "support/loop_shapes.h"

using namespace loop_shapes;

// Named, not anonymous: the test files of a folder are compiled together.
namespace layer_foresight_cases {

// The chessboard fill of the region foreseen on the board the writer lays over it.
FillForesight foresee_chess(const VornVec<double>& region, double spacing, double length, double width, double theta)
{
    VornBox2 box;
    vorn_box2_unset(&box);
    vorn_box2_add_list(&box, region.items(), region.count());
    double x0, y0;
    vorn_chess_corner(box, length, width, &x0, &y0);
    return foresee_chess_fill(region, box, vorn_chess_grid(box, x0, y0, length, width), spacing, theta);
}

// A comb: a back 10 mm high with `teeth` teeth 1 mm wide and 30 mm long, 1 mm apart, counter-clockwise.
VornVec<double> comb(int teeth)
{
    const double right = 2.0 * teeth - 1.0;
    std::vector<double> xy = {0, 0, right, 0};
    for (int i = teeth - 1; i >= 0; --i) {
        if (i != teeth - 1) xy.insert(xy.end(), {2.0 * i + 1, 10});
        xy.insert(xy.end(), {2.0 * i + 1, 40, 2.0 * i, 40});
        if (i != 0) xy.insert(xy.end(), {2.0 * i, 10});
    }
    return closed(xy);
}

// Squares of side 1 on a grid of pitch 2: a section cut through a lattice of struts.
VornVec<double> lattice(int n)
{
    std::vector<VornVec<double>> loops;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) loops.push_back(rect(2.0 * i, 2.0 * j, 2.0 * i + 1, 2.0 * j + 1));
    return region(loops);
}

// A bar 1 mm thick running diagonally across a 100 mm square, as a 48-gon's ring would not.
VornVec<double> diagonal_bar()
{
    return closed({0, 0, 1, 0, 100, 99, 100, 100, 99, 100, 0, 1});
}

struct Region {
    const char* caption;
    VornVec<double> loops;
};

std::vector<Region> regions()
{
    return {
        {"square", rect(0.5, 0.5, 47.5, 31.5)},
        {"square far off the origin", rect(1500.3, -1200.7, 1547.1, -1170.2)},
        {"square with a square hole", region({rect(0, 0, 40, 40), rect(10, 10, 30, 30, false)})},
        {"ring", region({ngon(0, 0, 20, 96), ngon(0, 0, 18.5, 96, false)})},
        {"comb", comb(20)},
        {"lattice", lattice(12)},
        {"diagonal bar", diagonal_bar()},
    };
}

// The hatch vectors of the "$$HATCHES" records of a fill's text.
double hatches_in(const std::string& text)
{
    double n = 0.0;
    const std::string key = "$$HATCHES/1,";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        n += std::strtod(text.c_str() + at + key.size(), nullptr);
    return n;
}

// Crossings of the lines k * spacing across `angle` with the region's edges, line by line and edge by
// edge: a point on a line counts as below it.
double crossings_one_by_one(const VornVec<double>& region, double spacing, double angle)
{
    const double a = angle * M_PI / 180.0;
    const double v[2] = {-std::sin(a), std::cos(a)};
    double count = 0.0;
    for (const std::vector<double>& loop : split(region)) {
        for (size_t i = 0; i + 3 < loop.size(); i += 2) {
            const double vp = loop[i] * v[0] + loop[i + 1] * v[1], vq = loop[i + 2] * v[0] + loop[i + 3] * v[1];
            for (double k = std::floor(std::min(vp, vq) / spacing) - 2; k * spacing <= std::max(vp, vq) + spacing; ++k)
                count += (vp > k * spacing) != (vq > k * spacing);
        }
    }
    return count;
}

struct Layout {
    const char* caption;
    int32_t pattern;
    double hatch, width, overlap, length, theta;
    double close;  // the most the foreseen count may be, as a multiple of the count written
};

}  // namespace layer_foresight_cases

using namespace layer_foresight_cases;

// The length of the lines inside a region, found from its edges, is that of the hatches one cell
// holding it all draws, at any angle; its crossings are those found line by line.
TEST(FillForesight, ReachOfALineFamilyIsTheHatchesOfOneCell)
{
    for (const Region& r : regions()) {
        for (double angle : {0.0, 30.0, 90.0, 137.0}) {
            SCOPED_TRACE(std::string(r.caption) + " at " + std::to_string(angle));
            VornBox2 box;
            vorn_box2_add_list(&box, r.loops);
            const VornBox2 cell{box.xmin - 200, box.ymin - 200, box.xmax + 200, box.ymax + 200};
            VornVec<double> out;
            const int drawn = vorn_hatch_lines(out, r.loops, cell, 0.37, angle, 1, kVornUnitDegree, DBL_MIN);
            ASSERT_GT(drawn, 0);
            double length = 0.0;
            for (uint32_t i = 0; i + 3 < out.count(); i += 4)
                length += std::hypot(out[i + 2] - out[i], out[i + 3] - out[i + 1]);
            const VornHatchReach reach = vorn_hatch_reach(r.loops, 0.37, angle);
            EXPECT_NEAR(reach.inside, length, 1e-9 * length);
            EXPECT_EQ(reach.crossings, crossings_one_by_one(r.loops, 0.37, angle));
            EXPECT_GE(reach.crossings, 2.0 * drawn);
        }
    }
}

// Stripes and chessboards, with and without turning cells, on every region: the foreseen count is at
// least what the fill writes, and within the row's factor of it. Stripes and unturned cells count each
// span's ends in full (a span of the lattice, in one stripe, is foreseen as two); turned cells bound
// the lines entering each cell through its sides, which small cells over a lattice's struts hold few of.
TEST(FillForesight, ForeseenHatchesBoundTheFillWritten)
{
    const Layout layouts[] = {
        {"stripes of the defaults", kFillStripe, 0.12, 30, 0.12, 20, 0, 2.1},
        {"narrow stripes", kFillStripe, 0.1, 2, 0, 20, 0, 2.5},
        {"stripes overlapping by half", kFillStripe, 0.2, 4, 2, 20, 0, 1.9},
        {"chessboard of the defaults", kFillChess, 0.12, 30, 0.12, 20, 0, 2.3},
        {"chessboard of small cells", kFillChess, 0.1, 1.5, 0, 2, 0, 2.5},
        {"chessboard turning by 30 degrees", kFillChess, 0.1, 5, 0, 5, 30, 2.5},
        {"chessboard of small cells turning by 67 degrees", kFillChess, 0.25, 1, 0, 1.5, 67, 5.5},
    };
    for (const Layout& l : layouts) {
        CliParams params;
        init_cli_params(params);
        params.hatch = l.hatch;
        params.width = l.width;
        params.stripe_overlap = l.overlap;
        params.length = l.length;
        params.theta = l.theta;
        for (const Region& r : regions()) {
            SCOPED_TRACE(std::string(l.caption) + ", " + r.caption);
            CliOutput text;
            CliWriter writer;
            writer.params = &params;
            writer.file = &text;
            const bool stripes = l.pattern == kFillStripe;
            const FillForesight foreseen = stripes ? foresee_stripe_fill(r.loops, l.hatch, l.width, l.width - l.overlap)
                                                   : foresee_chess(r.loops, l.hatch, l.length, l.width, l.theta);
            const int ok = stripes ? write_stripe_fill(writer, params.hatch_pass, r.loops, VornTransform())
                                   : write_chess_fill(writer, params.hatch_pass, r.loops, VornTransform());
            ASSERT_EQ(ok, 1) << writer.error;
            const double written = hatches_in(text.text());
            ASSERT_GT(written, 0.0);
            EXPECT_GE(foreseen.hatches, written);
            EXPECT_LE(foreseen.hatches, l.close * written) << written;
            EXPECT_GT(foreseen.steps, foreseen.hatches);
        }
    }
}

// Past a layer's budget the fill is refused before a line is drawn, naming the count and the options.
TEST(FillForesight, FillsBeyondALayersBudgetAreRefused)
{
    struct Row {
        const char* caption;
        int32_t pattern;
        double hatch, width, length, theta;
        const char* message;
    };
    const Row rows[] = {
        {"stripes 1 um wide, lines 0.1 um apart", kFillStripe, 1e-4, 1e-3, 20, 0,
         "The stripe fill of a layer would draw about 1e+09 hatch vectors, more than the 20000000 one layer may hold: "
         "-hatch 0.0001 (0.0001 mm) in stripes of -width 0.001 less -stripe-overlap 0 (one every 0.001 mm)"},
        {"cells of 10 um, lines 0.1 um apart", kFillChess, 1e-4, 0.01, 0.01, 0,
         "The chessboard fill of a layer would draw about 1e+08 hatch vectors, more than the 20000000 one layer may "
         "hold: -hatch 0.0001 (0.0001 mm) in cells of -length 0.01 by -width 0.01 (0.01 by 0.01 mm)"},
        // Few hatches, but 6 million cells that each go over 5,660 lines, nearly all outside the two
        // specks of material at the corners of the section's box.
        {"turning cells of 4 um, lines 1 nm apart, over a sparse section", kFillChess, 1e-6, 0.004, 0.004, 10,
         "The chessboard fill of a layer would take about"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        CliParams params;
        init_cli_params(params);
        params.hatch = row.hatch;
        params.width = row.width;
        params.stripe_overlap = 0.0;
        params.length = row.length;
        params.theta = row.theta;
        CliOutput text;
        CliWriter writer;
        writer.params = &params;
        writer.file = &text;
        const VornVec<double> region =
            row.theta == 0.0 ? rect(0, 0, 10, 10) : loop_shapes::region({rect(0, 0, 0.001, 0.001), rect(10, 10, 10.001, 10.001)});
        const int ok = row.pattern == kFillStripe ? write_stripe_fill(writer, params.hatch_pass, region, VornTransform())
                                                  : write_chess_fill(writer, params.hatch_pass, region, VornTransform());
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(writer.error.rfind(row.message, 0), 0u) << writer.error;
        EXPECT_EQ(hatches_in(text.text()), 0.0);
    }
}

// Turned cells cost the edges that reach each cell and the cells' lines, not every cell going over the
// whole boundary: fills of fine cells over sections of many edges are taken, though each cell going
// over all the edges would be some 10^10 or 10^11 steps.
TEST(FillForesight, FineTurnedCellsOverManyEdgesAreTaken)
{
    struct Row {
        const char* caption;
        int edges;
        double hatch, cell;
        bool run;  // written as well as foreseen
    };
    const Row rows[] = {
        {"cells of 5 um on a disc of 20,000 edges", 20000, 0.01, 0.005, false},
        {"cells of 30 um on a disc of 70,000 edges", 70000, 0.01, 0.03, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        const VornVec<double> disc = ngon(5, 5, 5, row.edges);
        const double cells = std::pow(10.0 / row.cell + 2.0, 2.0);
        EXPECT_GT(cells * 3.0 * row.edges, kMaxLayerFillSteps);
        const FillForesight foreseen = foresee_chess(disc, row.hatch, row.cell, row.cell, 10.0);
        EXPECT_LT(foreseen.steps, 0.01 * kMaxLayerFillSteps);
        EXPECT_LT(foreseen.hatches, kMaxLayerHatches);
        if (!row.run) continue;
        CliParams params;
        init_cli_params(params);
        params.hatch = row.hatch;
        params.width = params.length = row.cell;
        params.theta = 10.0;
        CliOutput text;
        CliWriter writer{};
        writer.params = &params;
        writer.file = &text;
        ASSERT_EQ(write_chess_fill(writer, params.hatch_pass, disc, VornTransform()), 1) << writer.error;
        const double written = hatches_in(text.text());
        EXPECT_GT(written, 0.0);
        EXPECT_LE(written, foreseen.hatches);
    }
}
