// Point-in-polygon test on a flat list of x, y pairs.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"

// Even-odd test of p against the closed polygon of the count / 2 vertices in xy (one polygon:
// unset separators are not recognised); false for an empty list.
bool vorn_polygon2_contains(const double* xy, uint32_t count, const double* p);

inline bool vorn_polygon2_contains(const VornVec<double>& list, const double* p) {
  return vorn_polygon2_contains(list.items(), list.count(), p);
}
