// Even-odd point-in-polygon test.
#include "vorn/geom/polygon2.h"

bool vorn_polygon2_contains(const double* xy, uint32_t count, const double* p) {
  const uint32_t n = count / 2;
  if (!xy || !p || n == 0) return false;
  const double px = p[0], py = p[1];
  bool inside = false;
  for (uint32_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = xy[2 * i], yi = xy[2 * i + 1];
    const double xj = xy[2 * j], yj = xy[2 * j + 1];
    if ((py < yi) != (py < yj) && px < (py - yi) * (xj - xi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}
