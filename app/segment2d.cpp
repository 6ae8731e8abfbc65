// Small 2D segment helpers shared by the loop offset and the hatch lines.
#include "app/segment2d.h"

#include <cfloat>
#include <cmath>

namespace {

// |det| > 1e-12 |d1| |d2|, with the lengths taken by hypot. Squared, the test needs neither hypot nor a
// root; where the squares could lose their precision (lengths beyond 1e70 or below 1e-70), or the two
// sides lie so close that rounding could tell them apart otherwise, hypot's answer is asked.
bool not_parallel(double det, double d1x, double d1y, double d2x, double d2y)
{
    const double l1 = d1x * d1x + d1y * d1y, l2 = d2x * d2x + d2y * d2y;
    if (l1 >= 1e-140 && l1 <= 1e140 && l2 >= 1e-140 && l2 <= 1e140) {
        const double across = det * det, limit = 1e-24 * l1 * l2;
        if (across > limit * (1.0 + 1e-9)) return true;
        if (across < limit * (1.0 - 1e-9)) return false;
    }
    return std::fabs(det) > 1e-12 * (std::hypot(d1x, d1y) * std::hypot(d2x, d2y));
}

}  // namespace

int vorn_segment_intersect2d(double* t, double* u, const double* p1, const double* p2, const double* p3,
                             const double* p4)
{
    *t = DBL_MIN;
    *u = DBL_MIN;
    const double d1x = p2[0] - p1[0], d1y = p2[1] - p1[1];
    const double d2x = p4[0] - p3[0], d2y = p4[1] - p3[1];
    const double wx = p3[0] - p1[0], wy = p3[1] - p1[1];
    const double det = d2x * d1y - d2y * d1x;
    // Relative test: short segments are not parallel merely because they are short.
    if (!not_parallel(det, d1x, d1y, d2x, d2y)) return 0;
    *t = (wy * d2x - wx * d2y) / det;
    *u = (wy * d1x - wx * d1y) / det;
    return (*t >= 0.0 && *t <= 1.0 && *u >= 0.0 && *u <= 1.0) ? 1 : 0;
}

void vorn_point_lerp2d(double* p, const double* a, const double* b, double t)
{
    p[0] = a[0] + t * (b[0] - a[0]);
    p[1] = a[1] + t * (b[1] - a[1]);
}

bool vorn_point_near_segment(const double* a, const double* b, const double* c, double tol)
{
    const double dx = c[0] - a[0], dy = c[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0.0)) return false;
    const double t = ((b[0] - a[0]) * dx + (b[1] - a[1]) * dy) / len2;
    if (t < 0.0 || t > 1.0) return false;
    const double fx = a[0] + t * dx - b[0], fy = a[1] + t * dy - b[1];
    return std::sqrt(fx * fx + fy * fy) < tol;
}

double vorn_polygon2_area(const double* xy, uint32_t count)
{
    const uint32_t n = count / 2;
    if (n < 3) return 0.0;
    // Relative to the first point, so far-away loops keep their precision.
    const double x0 = xy[0], y0 = xy[1];
    double twice = 0.0;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const double ax = xy[2 * i] - x0, ay = xy[2 * i + 1] - y0;
        const double bx = xy[2 * i + 2] - x0, by = xy[2 * i + 3] - y0;
        twice += ax * by - ay * bx;
    }
    return 0.5 * twice;
}
