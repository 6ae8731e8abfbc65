// Cells of a chessboard cut from the edges near them: the same hatches, in the same order, as cells
// whose family is built over the whole region.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/hatch_cells.h"
#include "app/hatch_lines.h"
#include "support/loop_shapes.h"

using namespace loop_shapes;

namespace hatch_cells_cases {

constexpr VornUnitId kDegreeUnit = 21;

// A comb: a 40 mm back with teeth reaching 25 mm up, `pitch` apart and `gap` between them, so that cells
// of a few mm hold many edges and teeth cross many cells.
VornVec<double> comb(double pitch = 1.3, double gap = 0.6)
{
    std::vector<double> xy = {0, 0, 40, 0, 40, 5};
    for (double x = 40; x > pitch; x -= pitch) {
        xy.insert(xy.end(), {x - gap, 5, x - gap, 30, x - pitch, 30, x - pitch, 5});
    }
    xy.insert(xy.end(), {0, 5});
    return closed(xy);
}

// Long edges crossing many cells: a star of 7 tips 40 mm out, and a thin sliver along a diagonal.
VornVec<double> long_edges()
{
    return region({star(0, 0, 40, 9, 7), closed({-30, -35, 35, 28, 34.9, 28.2})});
}

struct Board {
    const char* caption;
    VornVec<double> region;
    double x0, y0, length, width, spacing, theta;
};

// Every cell of the board built both ways, the same, and nearly every one (nine in ten) cut from its
// near edges.
void compare_cells(const Board& b)
{
    VornBox2 box;
    vorn_box2_add_list(&box, b.region);
    const VornCellGrid grid = vorn_chess_grid(box, b.x0, b.y0, b.length, b.width);
    VornCellEdges near(b.region, grid, b.spacing, DBL_MIN);
    EXPECT_TRUE(near.usable());
    size_t fast = 0;
    uint32_t k = 0;
    for (size_t i = 0; i < grid.xs.size(); ++i) {
        for (size_t j = 0; j < grid.ys.size(); ++j) {
            const double angle = ++k * b.theta;
            const VornBox2 cell{grid.xs[i], grid.ys[j], grid.xs[i] + b.length, grid.ys[j] + b.width};
            VornHatchFamily whole, own;
            VornVec<double> expected, got;
            if (whole.build(b.region, b.spacing, angle, kDegreeUnit, DBL_MIN, &cell) > 0)
                whole.cut(expected, cell, 1);
            if (!near.build(own, i, j, angle)) continue;
            ++fast;
            own.cut(got, cell, 1);
            EXPECT_EQ(got.count(), expected.count()) << "cell " << i << ", " << j;
            if (got.count() == expected.count() && got.count() > 0) {
                EXPECT_EQ(0, std::memcmp(got.items(), expected.items(), sizeof(double) * got.count()))
                    << "cell " << i << ", " << j;
            }
        }
    }
    EXPECT_GE(fast, grid.xs.size() * grid.ys.size() * 9 / 10);
}

}  // namespace hatch_cells_cases

using namespace hatch_cells_cases;

// Boards over regions where the near edges decide: edges crossing many cells, cells wholly inside
// with no edge, cell corners and sides exactly on edges (a square on the grid lines), lines running
// along edges (90 degrees over axis-parallel sides), holes, and cells larger and smaller than the
// spacing. Nearly every cell is cut from its own edges.
TEST(HatchCells, CellsCutFromNearEdgesMatchTheWholeRegion)
{
    const Board boards[] = {
        {"disc with holes, 5 mm cells turning by 30", region({ngon(50, 50, 50, 2000), ngon(30, 40, 6, 300, false),
                                                            ngon(70, 60, 9, 400, false)}),
         -5, -5, 5, 5, 0.12, 30},
        {"comb, 2 by 3 mm cells turning by 67", comb(), -2, -3, 2, 3, 0.1, 67},
        {"comb, 1 mm cells turning by 90", comb(), -1, -1, 1, 1, 0.1, 90},
        {"square on the grid lines, 5 mm cells turning by 45", rect(0, 0, 20, 20), -5, -5, 5, 5, 0.25, 45},
        {"square on the grid lines, turning by 90", rect(0, 0, 20, 20), -5, -5, 5, 5, 0.25, 90},
        // Teeth on whole multiples of the spacing: lines at 90 degrees run exactly along their sides.
        {"comb on the lines, turning by 90", comb(1.25, 0.5), -2, -2, 2.5, 2.5, 0.125, 90},
        // Sides on lines at 135 degrees: the line 40 spacings across runs along the upper right side.
        {"diamond on the lines, turning by 45", closed({0, -10, 10, 0, 0, 10, -10, 0}), -15, -15, 5, 5,
         0.7071067811865476 / 4, 45},
        {"long edges, 4 mm cells turning by 13.7", long_edges(), -44, -44, 4, 4, 0.2, 13.7},
        {"long edges, cells finer than the spacing", long_edges(), -44, -44, 0.7, 0.9, 1.1, 23},
    };
    for (const Board& b : boards) {
        SCOPED_TRACE(b.caption);
        compare_cells(b);
    }
}

// A cell wholly inside the material with no edge near it is filled from the column's winding alone.
TEST(HatchCells, CellWithNoEdgeInsideTheRegionIsFilled)
{
    const VornVec<double> square = rect(0, 0, 30, 30);
    VornBox2 box;
    vorn_box2_add_list(&box, square);
    const VornCellGrid grid = vorn_chess_grid(box, -5, -5, 5, 5);
    VornCellEdges near(square, grid, 0.5, DBL_MIN);
    ASSERT_TRUE(near.usable());
    VornHatchFamily own;
    ASSERT_TRUE(near.build(own, 3, 3, 30.0));  // the cell {10, 10, 15, 15}
    VornVec<double> got;
    EXPECT_GT(own.cut(got, VornBox2{10, 10, 15, 15}, 1), 10);
    double length = 0.0;
    for (uint32_t i = 0; i + 3 < got.count(); i += 4) length += std::hypot(got[i + 2] - got[i], got[i + 3] - got[i + 1]);
    EXPECT_NEAR(length, 25.0 / 0.5, 1.0);  // the cell's area over the spacing
}
