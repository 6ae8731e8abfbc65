// What one layer's fill asks for, foreseen from its hatch region's edges before a line of it is drawn.
#include "app/layer_foresight.h"

#include <algorithm>
#include <cmath>

#include "app/hatch_lines.h"
#include "vorn/geom/VornBox.h"

namespace {

// Going over the edges to find the lines' extent, then twice to find their crossings.
constexpr double kEdgePasses = 3.0;

// Steps of building one family of lines over the region and cutting `hatches` from it.
double family_steps(const VornHatchReach& reach, double hatches)
{
    return kEdgePasses * reach.edges + reach.lines + 2.0 * reach.crossings + hatches;
}

}  // namespace

FillForesight foresee_stripe_fill(const VornVec<double>& region, double spacing, double width, double step)
{
    FillForesight f;
    const VornHatchReach reach = vorn_hatch_reach(region, spacing, 0.0);
    // A span of length L along a line reaches into the stripes that start less than L + width before
    // its end: at most (L + width) / step + 1 of them, each cutting one hatch from it.
    f.hatches = reach.inside / step + 0.5 * reach.crossings * (width / step + 1.0);
    f.steps = family_steps(reach, f.hatches);
    return f;
}

FillForesight foresee_chess_fill(const VornVec<double>& region, double spacing, double length, double width,
                                 bool one_angle)
{
    FillForesight f;
    VornBox2 box;
    vorn_box2_unset(&box);
    vorn_box2_add_list(&box, region.items(), region.count());
    if (!vorn_box2_is_set(box)) return f;
    // The cells the fill visits, column by column from one cell below and left of the region's box.
    const double columns = std::ceil((box.xmax - (std::trunc(box.xmin / length) - 1.0) * length) / length);
    const double rows = std::ceil((box.ymax - (std::trunc(box.ymin / width) - 1.0) * width) / width);
    const double cells = columns * rows;
    const VornHatchReach along_x = vorn_hatch_reach(region, spacing, 0.0);
    if (one_angle) {
        // Each line lies in one row of cells, and a span of length L along it in at most L / length + 2
        // of the row's cells; every cell goes over its own lines.
        f.hatches = along_x.inside / length + along_x.crossings;
        f.steps = family_steps(along_x, f.hatches) + columns * along_x.lines + 3.0 * cells;
        return f;
    }
    // Every hatch in a cell starts where its line enters the material inside the cell, or where the line
    // enters the cell inside the material. The first are crossings of the cell's lines with the pieces
    // of the boundary in the cell: at most a piece's length / spacing + 1 each, the boundary cut into
    // pieces by the grid lines it crosses.
    const VornHatchReach grid_x = vorn_hatch_reach(region, length, 90.0);  // the lines x = j length
    const VornHatchReach grid_y = vorn_hatch_reach(region, width, 0.0);    // the lines y = i width
    const double entering = along_x.perimeter / spacing + along_x.edges + grid_x.crossings + grid_y.crossings;
    // The second: lines crossing a cell's side where it runs in the material, at most the side's length
    // in the material / spacing + 1 for each stretch of it, a side counting for both its cells; and no
    // more than one for each of the cell's lines.
    auto sides = [spacing](const VornHatchReach& grid, double across) {
        return grid.inside / spacing + grid.inside / across + grid.crossings;
    };
    const double by_sides = 2.0 * (sides(grid_x, width) + sides(grid_y, length));
    const double by_lines = cells * (std::hypot(length, width) / spacing + 2.0);
    f.hatches = entering + std::min(by_sides, by_lines);
    // Each cell finds its lines' crossings with the whole region on its own.
    const double cell_lines = std::hypot(length, width) / spacing + 3.0;
    const double crossings_per_line = along_x.lines > 0.0 ? along_x.crossings / along_x.lines : 0.0;
    f.steps = cells * (kEdgePasses * along_x.edges + cell_lines * (1.0 + crossings_per_line)) + f.hatches;
    return f;
}
