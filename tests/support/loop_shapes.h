// Test shapes for the slicer's 2D code: closed loops as point lists and simple measures of them.
#pragma once

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "vorn/core/VornVec.h"

namespace loop_shapes {

inline VornVec<double> to_list(const std::vector<double>& xy)
{
    VornVec<double> list;
    for (double v : xy) list.append(v);
    return list;
}

// Closed loop (first point repeated) through the given corners.
inline VornVec<double> closed(std::vector<double> xy)
{
    xy.push_back(xy[0]);
    xy.push_back(xy[1]);
    return to_list(xy);
}

// Axis-aligned rectangle, counter-clockwise (an outer boundary) or clockwise (a hole).
inline VornVec<double> rect(double x0, double y0, double x1, double y1, bool ccw = true)
{
    return ccw ? closed({x0, y0, x1, y0, x1, y1, x0, y1}) : closed({x0, y0, x0, y1, x1, y1, x1, y0});
}

// Regular n-gon around (cx, cy) with its corners at radius r, counter-clockwise unless told otherwise.
inline VornVec<double> ngon(double cx, double cy, double r, int n, bool ccw = true, double phase = 0.0)
{
    std::vector<double> xy;
    for (int i = 0; i < n; ++i) {
        const double a = phase + (ccw ? 1 : -1) * 2.0 * M_PI * i / n;
        xy.push_back(cx + r * std::cos(a));
        xy.push_back(cy + r * std::sin(a));
    }
    return closed(xy);
}

// A star of `tips` tips at radius r_out and notches at r_in around (cx, cy), counter-clockwise.
inline VornVec<double> star(double cx, double cy, double r_out, double r_in, int tips)
{
    std::vector<double> xy;
    for (int i = 0; i < 2 * tips; ++i) {
        const double a = M_PI * i / tips, r = i % 2 ? r_in : r_out;
        xy.push_back(cx + r * std::cos(a));
        xy.push_back(cy + r * std::sin(a));
    }
    return closed(xy);
}

// A comb: the strip 0..teeth * pitch by 0..base with teeth of the given width and height standing on
// its top, one per pitch (pointed: triangles), counter-clockwise (or clockwise for a hole), closed.
inline VornVec<double> comb(int teeth, double pitch, double width, double height, double base, bool ccw = true,
                            bool pointed = false)
{
    std::vector<double> xy = {0, 0, teeth * pitch, 0, teeth * pitch, base};
    for (int i = teeth - 1; i >= 0; --i) {
        const double left = i * pitch + 0.5 * (pitch - width);
        xy.insert(xy.end(), {left + width, base});
        if (pointed)
            xy.insert(xy.end(), {left + 0.5 * width, base + height});
        else
            xy.insert(xy.end(), {left + width, base + height, left, base + height});
        xy.insert(xy.end(), {left, base});
    }
    xy.insert(xy.end(), {0, base});
    if (!ccw) {
        for (size_t i = 1, j = xy.size() / 2 - 1; i < j; ++i, --j) {
            std::swap(xy[2 * i], xy[2 * j]);
            std::swap(xy[2 * i + 1], xy[2 * j + 1]);
        }
    }
    return closed(xy);
}

// Joins lists into one region, a (DBL_MIN, DBL_MIN) pair between two.
inline VornVec<double> region(const std::vector<VornVec<double>>& loops)
{
    VornVec<double> out;
    for (size_t k = 0; k < loops.size(); ++k) {
        if (k) {
            out.append(DBL_MIN);
            out.append(DBL_MIN);
        }
        for (double v : loops[k]) out.append(v);
    }
    return out;
}

// Splits a list at its separators into loops of x, y values.
inline std::vector<std::vector<double>> split(const VornVec<double>& list)
{
    std::vector<std::vector<double>> loops(1);
    for (uint32_t i = 0; i + 1 < list.count(); i += 2) {
        if (list[i] == DBL_MIN) {
            loops.emplace_back();
            continue;
        }
        loops.back().push_back(list[i]);
        loops.back().push_back(list[i + 1]);
    }
    if (loops.back().empty()) loops.pop_back();
    return loops;
}

// Signed area (counter-clockwise positive) of a polygon of x, y values, closing repeat optional.
inline double area(const std::vector<double>& xy)
{
    double twice = 0.0;
    const size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        twice += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    return 0.5 * twice;
}

// Distance from p to the closest edge of a polygon of x, y values (closed implicitly).
inline double distance_to_boundary(const std::vector<double>& xy, double px, double py)
{
    double best = INFINITY;
    const size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * j], by = xy[2 * j + 1];
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::fmin(best, std::hypot(ax + t * dx - px, ay + t * dy - py));
    }
    return best;
}

}  // namespace loop_shapes
