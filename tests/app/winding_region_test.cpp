// The region a self-crossing polygon winds round, traced as loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <vector>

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
