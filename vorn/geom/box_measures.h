// Measures of a 3D box the searches prune by: its diagonal and the distances of a point from it.
#pragma once

#include <cmath>

#include "vorn/geom/VornBox.h"

// Length of the diagonal; 0 for an unset box.
inline double vorn_box3_diagonal(const VornBox3& b) {
  if (!vorn_box3_is_set(b)) return 0.0;
  const double dx = b.xmax - b.xmin, dy = b.ymax - b.ymin, dz = b.zmax - b.zmin;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Distance from p to the box (0 inside) and to its farthest corner; both 0 for an unset box.
inline void vorn_box3_distances(const VornBox3& b, const double* p, double* dmin, double* dmax) {
  if (!vorn_box3_is_set(b)) {
    *dmin = *dmax = 0.0;
    return;
  }
  const double lo[3] = {b.xmin, b.ymin, b.zmin}, hi[3] = {b.xmax, b.ymax, b.zmax};
  double in = 0.0, out = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double a = lo[k] - p[k], c = p[k] - hi[k];
    const double near = a > 0 ? a : c > 0 ? c : 0.0;
    const double far = std::fmax(std::fabs(a), std::fabs(c));
    in += near * near;
    out += far * far;
  }
  *dmin = std::sqrt(in);
  *dmax = std::sqrt(out);
}
