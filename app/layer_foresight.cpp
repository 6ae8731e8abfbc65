// What one layer's fill asks for, foreseen from its hatch region's edges before a line of it is drawn.
#include "app/layer_foresight.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "app/hatch_cells.h"
#include "app/hatch_lines.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/units.h"

namespace {

// Going over the edges to find the lines' extent, then twice to find their crossings.
constexpr double kEdgePasses = 3.0;

// Steps of building one family of lines over the region and cutting `hatches` from it.
double family_steps(const VornHatchReach& reach, double hatches)
{
    return kEdgePasses * reach.edges + reach.lines + 2.0 * reach.crossings + hatches;
}

// Goes a cell's edges take: sorting them in, the column lines, the base point's checks, the crossings.
constexpr double kCellEdgePasses = 12.0;

// Pieces of the boundary beyond which their crossings are bounded by length alone, not walked.
constexpr double kMostWalkedPieces = 1e8;

// Crossings entering the material that the boundary makes with the lines of the cells it runs through:
// each edge cut at the grid lines x = i length and y = j width, each piece crossing the lines of its
// cell's angle (the k-th cell visited, k from 1, column by column from gx0, gy0, at k x theta degrees)
// at most its extent across them / spacing + 1 times, and entering where it runs down across them.
double entering_crossings(const VornVec<double>& region, double spacing, double length, double width, double gx0,
                          double gy0, double rows, double theta)
{
    double count = 0.0;
    std::vector<double> cuts;
    auto piece = [&](const double* p, const double* q) {
        cuts.assign({0.0, 1.0});
        auto cut_at = [&](double from, double to, double step) {
            if (from == to) return;
            for (double k = std::floor(std::min(from, to) / step) + 1.0; k * step < std::max(from, to); k += 1.0)
                cuts.push_back((k * step - from) / (to - from));
        };
        cut_at(p[0], q[0], length);
        cut_at(p[1], q[1], width);
        std::sort(cuts.begin(), cuts.end());
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double t0 = cuts[c], t1 = cuts[c + 1];
            if (!(t1 > t0)) continue;
            const double a[2] = {p[0] + t0 * (q[0] - p[0]), p[1] + t0 * (q[1] - p[1])};
            const double b[2] = {p[0] + t1 * (q[0] - p[0]), p[1] + t1 * (q[1] - p[1])};
            const double column = std::floor((0.5 * (a[0] + b[0]) - gx0) / length);
            const double row = std::floor((0.5 * (a[1] + b[1]) - gy0) / width);
            const double angle = vorn_unit_convert((column * rows + row + 1.0) * theta, kVornUnitDegree, kVornUnitRadian);
            const double vx = -std::sin(angle), vy = std::cos(angle);
            const double va = a[0] * vx + a[1] * vy, vb = b[0] * vx + b[1] * vy;
            if (vb < va) count += (va - vb) / spacing + 1.0;
        }
    };
    const double* xy = region.items();
    vorn_region_edges(region, [&](uint32_t p, uint32_t q, uint32_t, uint32_t) { piece(xy + 2 * p, xy + 2 * q); });
    return count;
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

FillForesight foresee_chess_fill(const VornVec<double>& region, const VornBox2& box, const VornCellGrid& grid,
                                 double spacing, double theta)
{
    FillForesight f;
    if (!vorn_box2_is_set(box)) return f;
    // The cells the fill visits, column by column from the board's corner.
    const double length = grid.length, width = grid.width, gx0 = grid.x0, gy0 = grid.y0;
    const double columns = std::ceil((box.xmax - gx0) / length);
    const double rows = std::ceil((box.ymax - gy0) / width);
    const double cells = columns * rows;
    const VornHatchReach along_x = vorn_hatch_reach(region, spacing, 0.0);
    if (theta == 0.0) {
        // Each line lies in one row of cells, and a span of length L along it in at most L / length + 2
        // of the row's cells; every cell goes over its own lines.
        f.hatches = along_x.inside / length + along_x.crossings;
        f.steps = family_steps(along_x, f.hatches) + columns * along_x.lines + 3.0 * cells;
        return f;
    }
    // Every hatch in a cell starts where its line enters the material inside the cell, or where the line
    // enters the cell inside the material. The first are crossings of the cell's lines with the pieces
    // of the boundary in the cell, the boundary cut into pieces by the grid lines it crosses: walked
    // piece by piece, or bounded by a piece's length / spacing + 1 where there are very many pieces.
    const VornHatchReach grid_x = vorn_hatch_reach(region, length, 90.0);  // the lines x = j length
    const VornHatchReach grid_y = vorn_hatch_reach(region, width, 0.0);    // the lines y = i width
    const double pieces = along_x.edges + grid_x.crossings + grid_y.crossings;
    const double entering = pieces > kMostWalkedPieces
                                ? along_x.perimeter / spacing + pieces
                                : entering_crossings(region, spacing, length, width, gx0, gy0, rows, theta);
    // The second: lines crossing a cell's side where it runs in the material, at most the side's length
    // in the material / spacing + 1 for each stretch of it, a side counting for both its cells; and no
    // more than one for each line meeting a cell the material reaches into. Those cells lie wholly in
    // the material (no more than its area holds) or are entered by the boundary across a grid line,
    // but for a loop crossing none, which lies in one cell.
    auto sides = [spacing](const VornHatchReach& grid, double across) {
        return grid.inside / spacing + grid.inside / across + grid.crossings;
    };
    const double by_sides = 2.0 * (sides(grid_x, width) + sides(grid_y, length));
    double loops = 1.0;
    for (uint32_t i = 0; i + 1 < region.count(); i += 2) loops += region[i] == DBL_MIN ? 1.0 : 0.0;
    const double reached = std::max(0.0, along_x.area) / (length * width) + grid_x.crossings + grid_y.crossings + loops;
    const double by_lines = std::min(cells, reached) * (std::hypot(length, width) / spacing + 1.0);
    f.hatches = entering + std::min(by_sides, by_lines);
    // Each cell goes over the edges reaching it, crossing them with its own lines, and over its lines;
    // the edges are sorted into the cells once. Past what may be held they are not, and each cell goes
    // over all of the region's edges.
    const double cell_lines = std::hypot(length, width) / spacing + 3.0;
    const double touches = vorn_cell_edge_touches(region, grid, spacing);
    if (touches <= kVornMostCellEdgeTouches) {
        f.steps = kCellEdgePasses * touches + 2.0 * entering + cells * cell_lines + f.hatches;
        return f;
    }
    const double crossings_per_line = along_x.lines > 0.0 ? along_x.crossings / along_x.lines : 0.0;
    f.steps = cells * (kEdgePasses * along_x.edges + cell_lines * (1.0 + crossings_per_line)) + f.hatches;
    return f;
}
