// A region's boundary edges sorted into the cells of a chessboard, so that a cell hatched at its own
// angle crosses only the edges near it instead of the whole boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/hatch_lines.h"
#include "vorn/geom/VornBox.h"

// Column i of the board runs from xs[i] to xs[i] + length, row j from ys[j] to ys[j] + width; cell
// (i, j) is {xs[i], ys[j], xs[i] + length, ys[j] + width}.
struct VornCellGrid {
    std::vector<double> xs, ys;
    double x0 = 0.0, y0 = 0.0;  // the corner the board starts from
    double length = 0.0, width = 0.0;
    bool whole = true;  // false when a side plus the cell's size rounded back to it: the board stops there
};

// The cells of a chessboard over the box, from the corner (x0, y0) on: columns and rows while they start
// below the box's upper side, each side placed by adding the cell's size to the one before (far from the
// origin a size below the rounding there would never get past the box: the board is cut short, not whole).
VornCellGrid vorn_chess_grid(const VornBox2& box, double x0, double y0, double length, double width);

// The corner a layer's chessboard starts from: one cell below and left of the region's box, on whole
// cells from the origin, so that the cells of every layer lie on one board.
void vorn_chess_corner(const VornBox2& box, double length, double width, double* x0, double* y0);

// The most edge-in-cell entries held (4 bytes each); past them cells are built over the whole region.
constexpr double kVornMostCellEdgeTouches = 4e8;

// The cells the region's edges reach, counted once for each edge and cell: the work of sorting them in.
double vorn_cell_edge_touches(const VornVec<double>& region, const VornCellGrid& grid, double spacing);

class VornCellEdges {
public:
    // Sorts the region's edges into the grid's cells (the region must outlive this).
    VornCellEdges(const VornVec<double>& region, const VornCellGrid& grid, double spacing, double tol);
    // Whether cells may be built from their own edges: a finite region of some extent, at a spacing
    // that is a number, and not too many edge touches to hold.
    bool usable() const { return usable_; }
    // Makes `family` cut cell (column, row) at `angle` degrees exactly as a family built over the whole
    // region for that cell would: the same hatches in the same order. False (family unspecified) when
    // the cell must be built over the whole region (a rare cell whose lines all run close along edges).
    bool build(VornHatchFamily& family, size_t column, size_t row, double angle);

private:
    struct Edge {
        uint32_t p, q;           // point indices into the region
        uint32_t prev, next;     // neighbouring edges of the loop
    };
    struct Crossing {
        uint32_t line;  // index among the cell's active lines
        double at;
        int32_t flag;   // 0 entering, 1 leaving
    };
    struct ColumnLine {
        double x;
        std::vector<double> ys;    // crossings of x with the boundary, rising
        std::vector<int32_t> sum;  // winding below ys[i]: sum[i]
    };
    const double* point(uint32_t i) const { return xy_ + 2 * i; }
    bool safe(const double* z, const uint32_t* first, const uint32_t* last) const;
    bool windingAt(const double* z, size_t column, const uint32_t* first, const uint32_t* last, int64_t* w) const;

    const double* xy_ = nullptr;
    VornCellGrid grid_;
    double spacing_ = 1.0, tol_ = 1e-8;
    double eps_ = 0.0, slack_ = 0.0, step_ = 0.0, margin_ = 0.0;
    bool usable_ = false;
    std::vector<Edge> edges_;
    std::vector<uint32_t> cellStart_;  // edges of cell c: cellEdges_[cellStart_[c] .. cellStart_[c + 1])
    std::vector<uint32_t> cellEdges_;
    std::vector<std::vector<ColumnLine>> columns_;  // a few vertical lines in each column
    std::vector<uint32_t> mark_;                     // per edge: the cell build that took it, plus one
    uint32_t stamp_ = 0;
    std::vector<Crossing> crossings_;
};
