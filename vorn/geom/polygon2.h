// Point-in-polygon test on a flat list of x, y pairs.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"

// Whether segment a-b crosses the ray from p towards +x: the step of every even-odd test (a
// segment counts at its upper end only, so a ray through a shared end counts it once).
inline bool vorn_ray_crosses(const double* a, const double* b, const double* p) {
  return (a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0];
}

// Whether the segment a-b meets box {xmin, ymin, xmax, ymax} (its sides included).
bool vorn_segment2_meets_box(const double* a, const double* b, const double* box);

// Even-odd test of p against the closed polygon of the count / 2 vertices in xy (one polygon:
// unset separators are not recognised); false for an empty list.
bool vorn_polygon2_contains(const double* xy, uint32_t count, const double* p);

inline bool vorn_polygon2_contains(const VornVec<double>& list, const double* p) {
  return vorn_polygon2_contains(list.items(), list.count(), p);
}
