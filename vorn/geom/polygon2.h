// Point-in-polygon test on a flat list of x, y pairs, and the side tests of 2D segments.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"

// Whether segment a-b crosses the ray from p towards +x: the step of every even-odd test (a
// segment counts at its upper end only, so a ray through a shared end counts it once).
inline bool vorn_ray_crosses(const double* a, const double* b, const double* p) {
  return (a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0];
}

// Twice the signed area of the triangle a, b, c: positive where c lies left of the line from a to b.
inline double vorn_turn2(const double* a, const double* b, const double* c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Turns of opposite signs, neither zero: the two points lie strictly on either side of a line.
inline bool vorn_signs_apart(double t1, double t2) { return (t1 > 0 && t2 < 0) || (t1 < 0 && t2 > 0); }

// True when the segments a-b and c-d cross at one point inside both (touching does not count).
inline bool vorn_segments2_cross(const double* a, const double* b, const double* c, const double* d) {
  return vorn_signs_apart(vorn_turn2(c, d, a), vorn_turn2(c, d, b)) && vorn_signs_apart(vorn_turn2(a, b, c), vorn_turn2(a, b, d));
}

// Whether the segment a-b meets box {xmin, ymin, xmax, ymax} (its sides included).
bool vorn_segment2_meets_box(const double* a, const double* b, const double* box);

// Even-odd test of p against the closed polygon of the count / 2 vertices in xy (one polygon:
// unset separators are not recognised); false for an empty list.
bool vorn_polygon2_contains(const double* xy, uint32_t count, const double* p);

inline bool vorn_polygon2_contains(const VornVec<double>& list, const double* p) {
  return vorn_polygon2_contains(list.items(), list.count(), p);
}
