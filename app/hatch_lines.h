// Filling a region of nested loops with parallel hatch lines, cell by cell.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/units.h"

// Most lines one call draws; a spacing so small that a cell would need more is refused.
constexpr int64_t kVornHatchMaxLines = 10000000;

// The tolerance a hatch call given DBL_MIN (or none above 0) works with.
constexpr double kVornHatchTol = 1e-8;

// An edge with signed distances sp, sq from a hatch line crosses it when its ends lie on different
// sides, a point on the line counting as below it. So a line through a boundary vertex meets exactly one
// of the vertex's edges where the boundary crosses, and none or both (which cancel) where it only touches.
inline bool vorn_hatch_crosses(double sp, double sq) { return (sp > 0.0) != (sq > 0.0); }

// Calls edge(p, q, first, end) with the point indices of every boundary edge of a region as the line
// families walk it: loops split at (DBL_MIN, DBL_MIN) pairs, each of two or more points closed even
// when its last point does not repeat its first; [first, end) are the points of the edge's loop.
template <typename EdgeFn>
void vorn_region_edges(const VornVec<double>& region, EdgeFn edge)
{
    const uint32_t n = region.count() / 2;
    const double* xy = region.items();
    uint32_t start = 0;
    while (start < n) {
        uint32_t end = start;
        while (end < n && xy[2 * end] != DBL_MIN && xy[2 * end + 1] != DBL_MIN) ++end;
        if (end - start >= 2) {
            for (uint32_t i = start; i + 1 < end; ++i) edge(i, i + 1, start, end);
            edge(end - 1, start, start, end);
        }
        start = end + 1;
    }
}

// Appends to out the pieces of the parallel lines at `spacing` and `angle` (in angleUnit; the
// writer passes degrees, 21) that lie inside the region and inside the cell box, as start and end
// points (points 2k, 2k+1 are hatch k). Lines sit at whole multiples of the spacing measured across
// them from the origin, so neighbouring cells of one layer continue each other's lines. With
// `alternate` every second line runs backwards. tol DBL_MIN means 1e-8; pieces shorter are dropped.
//
// region: closed loops separated by (DBL_MIN, DBL_MIN) pairs, material on the left (outer
// boundaries counter-clockwise, holes clockwise); where loops overlap their union is filled.
// Answers the number of hatches appended, or -1 (nothing appended) when spacing or angle is not a
// finite number, the spacing is not positive, or the cell would need more than kVornHatchMaxLines.
int vorn_hatch_lines(VornVec<double>& out, const VornVec<double>& region, const VornBox2& cell, double spacing,
                     double angle, int alternate, VornUnitId angleUnit, double tol);

// The crossings of one family of parallel lines with a region, found once and kept as inside spans
// line by line, so that many cells of a layer cut their hatches from them without going over the
// region's loops again. Lines, spacing, angle, alternation and tolerance are as vorn_hatch_lines.
class VornHatchFamily {
public:
    // Finds the spans of every line meeting the region (only of the lines of `cell` when one is given).
    // Answers 1, 0 when the region is empty or too small (no hatches), or -1 as vorn_hatch_lines does.
    int build(const VornVec<double>& region, double spacing, double angle, VornUnitId angleUnit, double tol,
              const VornBox2* cell = nullptr);
    // Appends the hatches inside the cell, exactly as vorn_hatch_lines with the same arguments would.
    int cut(VornVec<double>& out, const VornBox2& cell, int alternate) const;

private:
    friend size_t vorn_hatch_stripes(std::vector<VornVec<double>>& out, const VornHatchFamily& family,
                                     const std::vector<double>& xmin, const std::vector<double>& xmax, double ymin,
                                     double ymax, int alternate);
    friend class VornCellEdges;
    // Where along the line at o across the edge from p to q crosses it, from the ends' positions along
    // (up, uq) and across (vp, vq) the lines.
    static double crossingAt(double up, double uq, double vp, double vq, double o)
    {
        return up + (uq - up) * (o - vp) / (vq - vp);
    }
    // Turns the family's lines to run at `radians` from the x axis.
    void turn(double radians)
    {
        u_[0] = std::cos(radians);
        u_[1] = std::sin(radians);
        v_[0] = -u_[1];
        v_[1] = u_[0];
    }
    // The point of line k across from the origin.
    void linePoint(int64_t k, double* q) const
    {
        const double o = static_cast<double>(k) * spacing_;
        q[0] = o * v_[0];
        q[1] = o * v_[1];
    }
    // The lines [k0, k1] of a cell, as cut() counts them for the alternation; false when too many.
    bool cellLines(const VornBox2& cell, int64_t* k0, int64_t* k1) const;
    // The part [ca, cb] of the line through q that the cell holds, as cut() takes it: false when the line
    // misses the cell, runs along its upper side, or holds less than the tolerance of it.
    bool cellPart(const VornBox2& cell, const double* q, double* ca, double* cb) const;
    // For lines along x, where clipping needs no division: whether the line through q runs in the rows
    // of a cell from ymin up to ymax (running along its upper side, the next cell's, it does not), and
    // the part [ca, cb] along it that a cell from xmin to xmax holds (false when less than the tolerance).
    static bool alongXInRows(double ymin, double ymax, const double* q) { return !(q[1] < ymin || q[1] >= ymax); }
    bool alongXInColumn(double xmin, double xmax, const double* q, double* ca, double* cb) const
    {
        *ca = std::max(-DBL_MAX, xmin - q[0]);
        *cb = std::min(DBL_MAX, xmax - q[0]);
        return !(*cb - *ca < tol_);
    }
    // Writes at `at` the hatches of the line through q over its spans [j0, j1) (positions in spans_),
    // clipped to [ca, cb] along it, last to first and each reversed when `backwards`: 4 values each,
    // at most 2 (j1 - j0) in all. Answers the end of what it wrote.
    double* putLine(double* at, const double* q, double ca, double cb, uint32_t j0, uint32_t j1,
                    bool backwards) const
    {
        const double* s = spans_.data();
        const uint32_t pairs = (j1 - j0) / 2;
        for (uint32_t n = 0; n < pairs; ++n) {
            const uint32_t j = j0 + 2 * (backwards ? pairs - 1 - n : n);
            const double w1 = std::max(s[j], ca), w2 = std::min(s[j + 1], cb);
            if (w2 - w1 < tol_) continue;
            const double from = backwards ? w2 : w1, to = backwards ? w1 : w2;
            at[0] = q[0] + from * u_[0];
            at[1] = q[1] + from * u_[1];
            at[2] = q[0] + to * u_[0];
            at[3] = q[1] + to * u_[1];
            at += 4;
        }
        return at;
    }
    // putLine appended to out; answers the number of hatches.
    int cutLine(VornVec<double>& out, const double* q, double ca, double cb, uint32_t j0, uint32_t j1,
                bool backwards) const;

    double u_[2] = {1.0, 0.0};  // along the lines
    double v_[2] = {0.0, 1.0};  // across them
    double spacing_ = 1.0;
    double tol_ = 1e-8;
    int64_t kLo_ = 0, kHi_ = -1;        // lines kept: k * spacing across
    std::vector<uint32_t> lineStart_;  // spans of line kLo_ + i: spans_[lineStart_[i] .. lineStart_[i + 1])
    std::vector<double> spans_;        // start, end pairs along the line
    bool ordered_ = false;             // no span end is NaN: every line's spans rise along it
};

// How a family of parallel lines at `spacing` and `angle` (in degrees), placed as vorn_hatch_lines
// places them, meets a region, found from its edges alone without drawing a line: what a fill of the
// region will ask for before it asks for it.
struct VornHatchReach {
    double lines = 0.0;      // lines across the region's extent
    double crossings = 0.0;  // of those lines with the region's boundary (each line's spans are half)
    double inside = 0.0;     // length of the lines inside the region, in all, for loops with the material
                             // on their left
    double edges = 0.0;      // boundary edges of some length
    double perimeter = 0.0;  // their length
    double area = 0.0;       // enclosed by the loops, counter-clockwise positive
};
VornHatchReach vorn_hatch_reach(const VornVec<double>& region, double spacing, double angle);

// Appends the inside spans of the segment e1-e2 as pairs of parameters along it (0 at e1, 1 at e2).
// tol DBL_MIN means 1e-8; nothing for a segment shorter than tol.
void vorn_line_crossings(VornVec<double>& out, const VornVec<double>& region, const double* e1, const double* e2,
                         double tol);

// Turns crossings of a line with the region boundary (parameter, flag 0 entering / 1 leaving)
// into inside spans appended to out as (start, end) pairs. Crossings closer than `merge` count
// as one place; where they cancel (the line only touches the boundary) nothing changes.
// params and flags are sorted in place.
void vorn_crossings_to_spans(VornVec<double>& out, VornVec<double>& params, VornVec<int32_t>& flags,
                             double merge);

// Clips the segment p1-p2 to the box (boundaries included) in place. False, points unchanged, when
// it misses the box or only touches it in one point.
bool vorn_segment_clip_box(double* p1, double* p2, const VornBox2& box);
