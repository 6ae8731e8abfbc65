// Hatch lines of a region in a cell: positions, directions, holes, boundary vertices, clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "app/hatch_lines.h"
#include "app/hatch_stripes.h"
#include "app/loop_offset.h"
#include "support/loop_shapes.h"

using namespace loop_shapes;

namespace {

constexpr VornUnitId kDegrees = 21;


std::vector<double> hatch(const VornVec<double>& region, const VornBox2& cell, double spacing, double angle,
                          int* count = nullptr)
{
    VornVec<double> out;
    const int n = vorn_hatch_lines(out, region, cell, spacing, angle, 1, kDegrees, DBL_MIN);
    if (count) *count = n;
    return std::vector<double>(out.begin(), out.end());
}

double total_length(const std::vector<double>& h)
{
    double sum = 0.0;
    for (size_t i = 0; i + 3 < h.size(); i += 4) sum += std::hypot(h[i + 2] - h[i], h[i + 3] - h[i + 1]);
    return sum;
}

}  // namespace

TEST(HatchLines, FixedCases)
{
    // Each expected row is one hatch: start x, y, end x, y.
    struct Row {
        const char* caption;
        VornVec<double> region;
        VornBox2 cell;
        double spacing, angle;
        std::vector<double> hatches;
    };
    const VornVec<double> square = rect(0.5, 0.5, 9.5, 9.5);
    const Row rows[] = {
        // Lines at y = -1 (the first, forward), 0 (backward), 1 ... 10; only 1 to 9 meet the square.
        {"square at 0 degrees", square, VornBox2{0, 0, 10, 10}, 1, 0,
         {0.5, 1, 9.5, 1,  9.5, 2, 0.5, 2,  0.5, 3, 9.5, 3,  9.5, 4, 0.5, 4,  0.5, 5, 9.5, 5,
          9.5, 6, 0.5, 6,  0.5, 7, 9.5, 7,  9.5, 8, 0.5, 8,  0.5, 9, 9.5, 9}},
        // Lines along y at x = 11 (first), 10, ..., 0 counted across from the origin.
        {"square at 90 degrees", square, VornBox2{0, 0, 10, 10}, 1, 90,
         {9, 0.5, 9, 9.5,  8, 9.5, 8, 0.5,  7, 0.5, 7, 9.5,  6, 9.5, 6, 0.5,  5, 0.5, 5, 9.5,
          4, 9.5, 4, 0.5,  3, 0.5, 3, 9.5,  2, 9.5, 2, 0.5,  1, 0.5, 1, 9.5}},
        // Lines y = 2 (first), 3 (on the cell's near edge: kept), 4, 5 (y = 6 on its far edge belongs to
        // the next cell); a backward line takes its pieces last to first, each reversed.
        {"square with a hole", region({rect(0.5, 0.5, 9.5, 9.5), rect(3, 3.5, 7, 5.5, false)}),
         VornBox2{0, 3, 10, 6}, 1, 0,
         {9.5, 3, 0.5, 3,  0.5, 4, 3, 4,  7, 4, 9.5, 4,  9.5, 5, 7, 5,  3, 5, 0.5, 5}},
        // The line y = 3 meets the boundary at the vertex (11, 3) where it crosses: one piece.
        {"line through a crossing vertex", closed({0, 0, 10, 0, 11, 3, 10, 10, 0, 10}),
         VornBox2{-1, 2.5, 12, 3.5}, 1, 0, {0, 3, 11, 3}},
        // The line y = 5 touches the notch's tip (5, 5) from above: still one piece; y = 6 is cut.
        {"line touching a vertex", closed({0, 0, 10, 0, 10, 10, 5, 5, 0, 10}), VornBox2{-1, 4.5, 11, 6.5}, 1, 0,
         {0, 5, 10, 5,  10, 6, 6, 6,  4, 6, 0, 6}},
        // The line y = 4 runs along the hole's bottom edge: the hole starts right there.
        {"line along an edge",
         region({rect(0, 0, 10, 10), rect(3, 4, 7, 8, false)}),
         VornBox2{0, 3.5, 10, 4.5},
         1,
         0,
         {0, 4, 3, 4, 7, 4, 10, 4}},
        // Overlapping loops are filled as their union.
        {"overlapping loops",
         region({rect(0, 0, 6, 4), rect(4, 0, 10, 4)}),
         VornBox2{0, 1.5, 10, 2.5},
         1,
         0,
         {0, 2, 10, 2}},
        // Crossings a billion from the origin lie farther apart than the merge distance can be
        // added to them: grouping them once never ended.
        {"square a billion along x", rect(1e9 + 0.5, 0.5, 1e9 + 9.5, 4.5), VornBox2{1e9, 0, 1e9 + 10, 10}, 1, 0,
         {1e9 + 0.5, 1, 1e9 + 9.5, 1,  1e9 + 9.5, 2, 1e9 + 0.5, 2,  1e9 + 0.5, 3, 1e9 + 9.5, 3,
          1e9 + 9.5, 4, 1e9 + 0.5, 4}},
        {"cell outside the region", square, VornBox2{20, 20, 30, 30}, 1, 0, {}},
        {"cell cuts the pieces", square, VornBox2{2, 2.5, 4, 4.5}, 1, 0, {2, 3, 4, 3, 4, 4, 2, 4}},
        {"empty region", VornVec<double>(), VornBox2{0, 0, 10, 10}, 1, 0, {}},
        {"region of one point", to_list({5, 5}), VornBox2{0, 0, 10, 10}, 1, 0, {}},
    };
    for (const Row& row : rows) {
        int count = 0;
        const std::vector<double> got = hatch(row.region, row.cell, row.spacing, row.angle, &count);
        EXPECT_EQ(count, static_cast<int>(row.hatches.size() / 4)) << row.caption;
        ASSERT_EQ(got.size(), row.hatches.size()) << row.caption;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], row.hatches[i], 1e-12) << row.caption << " " << i;
    }
}

TEST(HatchLines, CellsContinueEachOtherAndCoverTheArea)
{
    // At any angle, a grid of cells gives the same hatch length as one cell over everything (no line
    // lost or drawn twice, also where lines run along the cells' shared edges), and the length times
    // the spacing is the region's area (a disc with a square hole).
    const VornVec<double> disc = region({ngon(5, 5, 4, 720), rect(4, 4, 6, 6, false)});
    const double area = 720 * 0.5 * 16 * std::sin(2 * M_PI / 720) - 4;
    struct Grid {
        double spacing, width, height;
        double areaTol;  // at 0.25 whole lines run along the hole's sides and count wholly in or out
    };
    for (const Grid& grid : {Grid{0.12, 3, 2.5, 0.15}, Grid{0.25, 2.5, 2.5, 0.9}}) {
        for (double angle : {0.0, 17.0, 45.0, 90.0, 133.0}) {
            const double whole = total_length(hatch(disc, VornBox2{-2.5, -2.5, 12.5, 12.5}, grid.spacing, angle));
            // One family of lines for the whole layer cuts every cell exactly as a pass of its own does.
            VornHatchFamily family;
            ASSERT_EQ(family.build(disc, grid.spacing, angle, kDegrees, DBL_MIN), 1);
            double tiled = 0.0;
            for (double x = -2.5; x < 12.5; x += grid.width) {
                for (double y = -2.5; y < 12.5; y += grid.height) {
                    const VornBox2 cell{x, y, x + grid.width, y + grid.height};
                    const std::vector<double> own = hatch(disc, cell, grid.spacing, angle);
                    VornVec<double> cut;
                    family.cut(cut, cell, 1);
                    EXPECT_EQ(std::vector<double>(cut.begin(), cut.end()), own) << x << " " << y;
                    tiled += total_length(own);
                }
            }
            EXPECT_NEAR(tiled, whole, 1e-9) << grid.spacing << " " << angle;
            EXPECT_NEAR(whole * grid.spacing, area, grid.areaTol) << grid.spacing << " " << angle;
        }
    }
}

TEST(HatchLines, StripesOfARowOfSquaresTakeEachPieceInside)
{
    // Squares of side 1 at x = 0, 2, 4, ...: each line y = 1..9 has as many spans as squares (few,
    // and more than a line is searched one by one). A stripe gets exactly the squares' parts inside
    // it, with every second line backwards; stripes beside the row, or between squares, get nothing.
    for (int squares : {3, 20}) {
        std::vector<VornVec<double>> loops;
        for (int i = 0; i < squares; ++i) loops.push_back(rect(2 * i, 0.5, 2 * i + 1, 9.5));
        const VornVec<double> row = region(loops);
        VornHatchFamily family;
        ASSERT_EQ(family.build(row, 1, 0, kDegrees, DBL_MIN), 1);
        for (double a : {-9.0, -0.5, 0.0, 0.25, 1.0, 1.5, 3.75, 10.5, 2.0 * squares - 1.5, 2.0 * squares + 3}) {
            for (double width : {0.5, 1.0, 4.5, 60.0}) {
                const double b = a + width;
                int count = 0;
                double length = 0.0;
                for (int i = 0; i < squares; ++i) {
                    const double piece = std::min(2.0 * i + 1, b) - std::max(2.0 * i, a);
                    if (piece > 0.0) {
                        ++count;
                        length += piece;
                    }
                }
                VornVec<double> cut;
                EXPECT_EQ(family.cut(cut, VornBox2{a, -2, b, 12}, 1), 9 * count) << squares << " " << a << " " << width;
                const std::vector<double> hatches(cut.begin(), cut.end());
                EXPECT_NEAR(total_length(hatches), 9 * length, 1e-9) << squares << " " << a << " " << width;
                for (size_t h = 0; h + 3 < hatches.size(); h += 4) {
                    const double y = hatches[h + 1];
                    EXPECT_EQ(hatches[h + 3], y);
                    // Lines from y = -3, one below the cell (forward), upwards: y = 2, 4, ... run backwards.
                    EXPECT_EQ(hatches[h + 2] < hatches[h], static_cast<int>(y) % 2 == 0) << a << " " << y;
                }
            }
        }
    }
}

TEST(HatchLines, StripesCutInOnePassAreEachStripesOwnCut)
{
    // A stripe fill's stripes cut from one pass over the layer's lines get, stripe by stripe, exactly
    // the hatches of cutting each stripe by itself: overlapping and touching stripes, stripe sides on
    // span ends, lines with many spans (a row of squares), holes, lines along the stripes' upper and
    // lower sides, both alternations, and lines not along x (cut stripe by stripe instead).
    std::vector<VornVec<double>> squares;
    for (int i = 0; i < 20; ++i) squares.push_back(rect(2 * i, 0.5, 2 * i + 1, 9.5));
    struct Row {
        const char* caption;
        VornVec<double> region;
        double spacing, angle, x0, width, step, ymin, ymax;
    };
    const Row rows[] = {
        {"disc with a hole", region({ngon(5, 5, 4, 720), rect(4, 4, 6, 6, false)}), 0.12, 0, -2.5, 3, 2.88, -12, 22},
        {"row of squares, sides on span ends", region(squares), 1, 0, -1, 1, 1, -3, 12},
        {"row of squares, wide overlapping stripes", region(squares), 0.5, 0, 0.25, 4.5, 1.5, -3, 12},
        {"lines on the stripes' sides", rect(0, 0, 10, 10), 1, 0, -0.1, 2.5, 2.5, 2, 7},
        {"lines at 30 degrees", region({ngon(5, 5, 4, 720), rect(4, 4, 6, 6, false)}), 0.12, 30, -2.5, 3, 2.88, -12, 22},
    };
    for (const Row& row : rows) {
        VornHatchFamily family;
        ASSERT_EQ(family.build(row.region, row.spacing, row.angle, kDegrees, DBL_MIN), 1) << row.caption;
        std::vector<double> xmin, xmax;
        for (double x = row.x0; x < 41; x += row.step) {
            xmin.push_back(x);
            xmax.push_back(x + row.width);
        }
        for (int alternate : {0, 1}) {
            std::vector<VornVec<double>> stripes;
            ASSERT_EQ(vorn_hatch_stripes(stripes, family, xmin, xmax, row.ymin, row.ymax, alternate), xmin.size());
            size_t hatches = 0;
            for (size_t i = 0; i < xmin.size(); ++i) {
                VornVec<double> own;
                family.cut(own, VornBox2{xmin[i], row.ymin, xmax[i], row.ymax}, alternate);
                EXPECT_EQ(std::vector<double>(stripes[i].begin(), stripes[i].end()),
                          std::vector<double>(own.begin(), own.end()))
                    << row.caption << " stripe " << i << " alternate " << alternate;
                hatches += own.count() / 4;
            }
            EXPECT_GT(hatches, 0u) << row.caption;
        }
    }
    // Stripes too tall for the spacing fail as the first stripe's own cut does, with nothing cut.
    VornHatchFamily family;
    ASSERT_EQ(family.build(rect(0, 0, 10, 10), 1e-3, 0, kDegrees, DBL_MIN), 1);
    std::vector<VornVec<double>> stripes;
    EXPECT_EQ(vorn_hatch_stripes(stripes, family, {0, 5}, {5, 10}, -1e5, 1e5, 1), 0u);
    for (const VornVec<double>& stripe : stripes) EXPECT_EQ(stripe.count(), 0u);
}

TEST(HatchLines, BadArgumentsAreRefusedWithoutWork)
{
    const VornVec<double> square = rect(0, 0, 10, 10);
    struct Row {
        const char* caption;
        double spacing, angle;
    };
    const Row rows[] = {
        {"zero spacing", 0, 0},           {"negative spacing", -0.1, 0}, {"NaN spacing", NAN, 0},
        {"infinite spacing", INFINITY, 0}, {"NaN angle", 0.1, NAN},       {"too many lines", 1e-9, 0},
    };
    for (const Row& row : rows) {
        VornVec<double> out;
        EXPECT_EQ(vorn_hatch_lines(out, square, VornBox2{0, 0, 10, 10}, row.spacing, row.angle, 1, kDegrees, DBL_MIN),
                  -1)
            << row.caption;
        EXPECT_EQ(out.count(), 0u) << row.caption;
    }
}

TEST(SegmentClipBox, Cases)
{
    struct Row {
        const char* caption;
        double p1[2], p2[2];
        bool kept;
        double q1[2], q2[2];
    };
    const Row rows[] = {
        {"inside", {1, 1}, {2, 2}, true, {1, 1}, {2, 2}},
        {"leaves at the right", {5, 5}, {15, 5}, true, {5, 5}, {10, 5}},
        {"enters from the left", {-5, 5}, {5, 5}, true, {0, 5}, {5, 5}},
        {"crosses", {-5, -5}, {15, 15}, true, {0, 0}, {10, 10}},
        {"misses", {-5, 11}, {15, 11}, false, {-5, 11}, {15, 11}},
        // Through the corner (10, 0) only: a miss, never a piece outside the box.
        {"through one corner", {5, -5}, {15, 5}, false, {5, -5}, {15, 5}},
        {"along a side", {-5, 0}, {15, 0}, true, {0, 0}, {10, 0}},
    };
    const VornBox2 b{0, 0, 10, 10};
    for (const Row& row : rows) {
        double p1[2] = {row.p1[0], row.p1[1]}, p2[2] = {row.p2[0], row.p2[1]};
        EXPECT_EQ(vorn_segment_clip_box(p1, p2, b), row.kept) << row.caption;
        EXPECT_DOUBLE_EQ(p1[0], row.q1[0]) << row.caption;
        EXPECT_DOUBLE_EQ(p1[1], row.q1[1]) << row.caption;
        EXPECT_DOUBLE_EQ(p2[0], row.q2[0]) << row.caption;
        EXPECT_DOUBLE_EQ(p2[1], row.q2[1]) << row.caption;
    }
}

TEST(LineCrossings, SpansAlongASegment)
{
    const VornVec<double> holed = region({rect(0, 0, 10, 10), rect(4, 4, 6, 6, false)});
    struct Row {
        const char* caption;
        double e1[2], e2[2];
        std::vector<double> spans;
    };
    const Row rows[] = {
        {"across the hole", {-10, 5}, {20, 5}, {1.0 / 3, 14.0 / 30, 16.0 / 30, 2.0 / 3}},
        {"starting inside", {5, 2}, {15, 2}, {0, 0.5}},
        {"outside", {-10, 20}, {20, 20}, {}},
        {"too short", {1, 1}, {1, 1}, {}},
    };
    for (const Row& row : rows) {
        VornVec<double> out;
        vorn_line_crossings(out, holed, row.e1, row.e2, DBL_MIN);
        ASSERT_EQ(out.count(), row.spans.size()) << row.caption;
        for (uint32_t i = 0; i < out.count(); ++i) EXPECT_NEAR(out[i], row.spans[i], 1e-12) << row.caption;
    }
}

TEST(HatchLines, OffsetRegionOfASquareWithAHoleKeepsItsDistance)
{
    // The hatch region of a section (outer square, square hole) offset into the material by 0.5:
    // every hatch end lies on the moved boundary, 0.5 from the section's, and none crosses the hole.
    const std::vector<double> outer = {0, 0, 10, 0, 10, 10, 0, 10};
    const std::vector<double> hole = {3, 3, 3, 7, 7, 7, 7, 3};
    VornVec<double> hatchRegion;
    for (const auto* loop : {&outer, &hole}) {
        if (hatchRegion.count()) {
            hatchRegion.append(DBL_MIN);
            hatchRegion.append(DBL_MIN);
        }
        VornVec<double> moved;
        ASSERT_EQ(vorn_loop_offset(moved, closed(*loop), 0.5, 0.0001), 1);
        for (double v : moved) hatchRegion.append(v);
        hatchRegion.append(moved[0]);
        hatchRegion.append(moved[1]);
    }
    for (double angle : {0.0, 30.0, 90.0}) {
        const std::vector<double> h = hatch(hatchRegion, VornBox2{-1, -1, 11, 11}, 0.25, angle);
        ASSERT_FALSE(h.empty());
        for (size_t i = 0; i < h.size(); i += 2) {
            const double d = std::min(distance_to_boundary(outer, h[i], h[i + 1]),
                                      distance_to_boundary(hole, h[i], h[i + 1]));
            EXPECT_NEAR(d, 0.5, 1e-4) << angle << " at " << h[i] << "," << h[i + 1];
        }
        for (size_t i = 0; i < h.size(); i += 4) {
            const double mx = (h[i] + h[i + 2]) / 2, my = (h[i + 1] + h[i + 3]) / 2;
            EXPECT_FALSE(mx > 2.5 && mx < 7.5 && my > 2.5 && my < 7.5) << angle;
        }
    }
}
