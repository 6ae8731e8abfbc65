// The region a self-crossing polygon winds round, traced as loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "app/segment2d.h"
#include "app/winding_region.h"
#include "support/loop_shapes.h"

TEST(WindingRegion, Cases)
{
    struct Row {
        const char* caption;
        std::vector<double> polygon;
        std::vector<double> areas;  // of the loops found, sorted
    };
    const Row rows[] = {
        {"square", {0, 0, 2, 0, 2, 2, 0, 2}, {4}},
        {"clockwise square winds the wrong way", {0, 0, 0, 2, 2, 2, 2, 0}, {}},
        // Two triangles meeting at (2, 1), both counter-clockwise; then crossing there instead, the
        // right one clockwise.
        {"lobes touching", {0, 0, 2, 1, 4, 0, 4, 2, 2, 1, 0, 2}, {2, 2}},
        {"bow tie", {0, 0, 2, 1, 4, 2, 4, 0, 2, 1, 0, 2}, {2}},
        {"bow tie crossing mid-edge", {0, 0, 4, 2, 4, 0, 0, 2}, {2}},
        {"twice round", {0, 0, 2, 0, 2, 2, 0, 2, 0, 0, 2, 0, 2, 2, 0, 2}, {4}},
        {"squares touching at a corner", {0, 0, 1, 0, 1, 1, 2, 1, 2, 2, 1, 2, 1, 1, 0, 1}, {1, 1}},
        {"spike out and back", {0, 0, 2, 0, 2, 1, 5, 1, 2, 1, 2, 2, 0, 2}, {4}},
        // A square whose second half retraces part of its first edge on the way round.
        {"edge run twice", {0, 0, 1, 0, 2, 0, 2, 2, 0, 2, 0, 0, 1, 0, 0, 0}, {4}},
        // Several rings: a hole, overlapping outlines, a hole reaching out of its outline.
        {"square with a hole", {0, 0, 4, 0, 4, 4, 0, 4, DBL_MIN, DBL_MIN, 1, 1, 1, 3, 3, 3, 3, 1}, {-4, 16}},
        {"overlapping squares", {0, 0, 2, 0, 2, 2, 0, 2, DBL_MIN, DBL_MIN, 1, 1, 3, 1, 3, 3, 1, 3}, {7}},
        {"hole across the edge", {0, 0, 4, 0, 4, 4, 0, 4, DBL_MIN, DBL_MIN, 3, 1, 3, 3, 5, 3, 5, 1}, {14}},
        {"hole outside any outline", {0, 0, 2, 0, 2, 2, 0, 2, DBL_MIN, DBL_MIN, 5, 5, 5, 6, 6, 6, 6, 5}, {4}},
        {"ring of two points left out", {0, 0, 2, 0, 2, 2, 0, 2, DBL_MIN, DBL_MIN, 5, 5, 6, 6}, {4}},
    };
    for (const Row& row : rows) {
        const auto loops =
            vorn_winding_region(row.polygon.data(), static_cast<uint32_t>(row.polygon.size() / 2), DBL_MIN);
        SCOPED_TRACE(row.caption);
        std::vector<double> areas;
        for (const auto& loop : loops) {
            EXPECT_EQ(loop.xy.size(), 2 * loop.edgeOf.size()) << row.caption;
            areas.push_back(loop_shapes::area(loop.xy));
        }
        std::sort(areas.begin(), areas.end());
        ASSERT_EQ(areas.size(), row.areas.size()) << row.caption;
        for (size_t i = 0; i < areas.size(); ++i) EXPECT_NEAR(areas[i], row.areas[i], 1e-12) << row.caption;
    }
}

// Section outlines whose boundary folds back on itself within the chord tolerance, a needle lying
// across an edge at a shallow angle (taken from a faceted B-spline part): the slivers between the
// fold and the edge are thinner than the usual look beside an edge reaches, and every boundary must
// still close into one outline (with the slit as a hole).
TEST(WindingRegion, NeedlesFoldedAcrossAnEdgeStayClosed)
{
    struct Row {
        const char* caption;
        std::vector<double> polygon;
    };
    const Row rows[] = {
        {"needle tip across one edge",
         {-0.828045, 1.477674, -0.618024, 1.251674, -0.283956, 0.391255, -0.18542, 0.10509, -0.139961, -0.051368,
          -0.076818, -0.264613, -0.01809, -0.464085, -0.013503, -0.482106, -0.022192, -0.487072, -0.0385, -0.46311,
          -0.043587, -0.454903, -0.075627, -0.398348, -0.222868, 0.230442, -0.062395, -0.457009, 0.038903, -0.732624,
          0.098677, -0.908654, 0.139186, -1.042069, 13.0, -1.042069, 13.0, 1.477674}},
        {"needle across three edges",
         {3.182283, 1.327898, 1.690273, 0.4197, 1.524369, 0.323739, 1.370075, 0.239686, 1.031868, 0.018016, 0.947876,
          0.027174, 0.670861, 0.20407, 0.521864, 0.284896, 0.463614, 0.317415, 0.275505, 0.427973, -0.130429, 0.674899,
          -0.478762, 0.880533, -0.570099, 0.935191, -0.595354, 0.950594, -0.62471, 0.968238, -0.624299, 0.969076,
          -0.609852, 0.964321, -0.517787, 0.938846, 0.96782, 0.016985, -0.655417, 1.025813, -0.837871, 1.110196,
          -1.021381, 1.212486, -1.348458, 1.404039, -8.37059, 5.627615, -8.37059, -10.0, 3.182283, -10.0}},
    };
    for (const Row& row : rows) {
        const uint32_t count = static_cast<uint32_t>(row.polygon.size() / 2);
        const double area = vorn_polygon2_area(row.polygon.data(), 2 * count);
        {
            SCOPED_TRACE(row.caption);
            int outlines = 0;
            // Points a thousandth of the writer's chord tolerance apart are one place, as for a section.
            for (const VornWoundLoop& loop : vorn_winding_region(row.polygon.data(), count, 1e-7, true)) {
                EXPECT_TRUE(loop.closed);
                const double a = vorn_polygon2_area(loop.xy.data(), static_cast<uint32_t>(loop.xy.size()));
                if (a > 0.0) {
                    ++outlines;
                    EXPECT_NEAR(a, area, 1e-3 * area);
                } else {
                    EXPECT_GT(a, -0.05);  // the slit
                }
            }
            EXPECT_EQ(outlines, 1);
        }
    }
}

// A polygon crossing itself at nearly every pair of edges (a section through faces whose boundary runs
// round its surface many times) is left as too tangled, as one boundary with a dead end, instead of
// sorting out millions of crossings; a star crossing each edge a few times is sorted out. The large
// star has some 10^8 pairs of edges near each other: it is given up once its crossings pass the limit,
// before they are all found (finding and sorting them took gigabytes).
TEST(WindingRegion, PolygonsCrossingThemselvesEverywhereAreLeftAsTooTangled)
{
    struct Row {
        uint32_t points, step;  // the star {points/step}: each point on step - 1 crossings on average
        bool sortedOut;
    };
    const Row rows[] = {{101, 3, true},     {101, 20, true},     {101, 33, true},
                        {101, 34, false},   {101, 40, false},    {2001, 900, false},
                        {20001, 9000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.points << "/" << row.step);
        std::vector<double> star;
        for (uint32_t i = 0; i < row.points; ++i) {
            const double angle = 2.0 * M_PI * static_cast<double>((i * row.step) % row.points) / row.points;
            star.push_back(std::cos(angle));
            star.push_back(std::sin(angle));
        }
        const auto loops = vorn_winding_region(star.data(), row.points, 1e-9);
        ASSERT_FALSE(loops.empty());
        const bool closed = std::all_of(loops.begin(), loops.end(), [](const VornWoundLoop& l) { return l.closed; });
        EXPECT_EQ(closed, row.sortedOut);
        // Given up before any look beside a piece, so a closer look answers the same.
        EXPECT_EQ(vorn_winding_region_given_up(loops), !row.sortedOut);
        if (!row.sortedOut) {
            const auto closer = vorn_winding_region(star.data(), row.points, 1e-9, true);
            EXPECT_TRUE(vorn_winding_region_given_up(closer));
        }
        if (row.sortedOut) {
            // The star's outline, inside the circle through its points.
            ASSERT_EQ(loops.size(), 1u);
            const double area = loop_shapes::area(loops[0].xy);
            EXPECT_GT(area, 0.0);
            EXPECT_LT(area, M_PI);
        }
    }
}
