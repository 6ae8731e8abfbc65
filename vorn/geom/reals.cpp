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
