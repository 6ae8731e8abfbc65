// Even-odd point-in-polygon test.
#include "vorn/geom/polygon2.h"

bool vorn_polygon2_contains(const double* xy, uint32_t count, const double* p) {
  const uint32_t n = count / 2;
  if (!xy || !p || n == 0) return false;
  bool inside = false;
  for (uint32_t i = 0, j = n - 1; i < n; j = i++) {
    if (vorn_ray_crosses(&xy[2 * i], &xy[2 * j], p)) inside = !inside;
  }
  return inside;
}
