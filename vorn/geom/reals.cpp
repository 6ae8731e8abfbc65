// Tolerant comparison of reals that respects DBL_MIN as the unset marker.
#include "vorn/geom/reals.h"

#include <cmath>

bool vorn_real_equal(double a, double b, double tol) {
  if (a == b) return true;
  if (a == kVornUnset || b == kVornUnset) return false;
  return tol > std::fabs(a - b);
}

bool vorn_real_is_zero(double a, double tol) {
  if (a == kVornUnset) return false;
  return tol > std::fabs(a);
}

double vorn_wrap_into(double x, double lo, double hi) {
  if (x >= lo && x <= hi) return x;
  const double w = hi - lo;
  if (!(w > 0.0)) return x;
  const double rounding = 1e-9 * w;
  if (x < lo && lo - x <= rounding) return lo;
  if (x > hi && x - hi <= rounding) return hi;
  // Stepping by w would never end at infinity, nor where x is too far off for w to change it.
  if (!std::isfinite(x)) return x;
  if (std::fabs(x - lo) > 1e6 * w) x = lo + std::fmod(x - lo, w);
  while (x > hi) x -= w;
  while (x < lo) x += w;
  return x;
}
