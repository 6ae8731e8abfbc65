// Even-odd point-in-polygon test, and a segment against a box.
#include "vorn/geom/polygon2.h"

#include <algorithm>

bool vorn_polygon2_contains(const double* xy, uint32_t count, const double* p) {
  const uint32_t n = count / 2;
  if (!xy || !p || n == 0) return false;
  bool inside = false;
  for (uint32_t i = 0, j = n - 1; i < n; j = i++) {
    if (vorn_ray_crosses(&xy[2 * i], &xy[2 * j], p)) inside = !inside;
  }
  return inside;
}

bool vorn_segment2_meets_box(const double* a, const double* b, const double* box) {
  // The segment clipped to the box's slab in each direction.
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 2; ++k) {
    const double d = b[k] - a[k];
    if (d == 0) {
      if (a[k] < box[k] || a[k] > box[k + 2]) return false;
      continue;
    }
    double lo = (box[k] - a[k]) / d, hi = (box[k + 2] - a[k]) / d;
    if (lo > hi) std::swap(lo, hi);
    t0 = std::max(t0, lo), t1 = std::min(t1, hi);
    if (t0 > t1) return false;
  }
  return true;
}
