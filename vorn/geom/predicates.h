// Exact-sign geometric predicates on double coordinates: a fast floating-point answer when its
// error bound shows the sign is right, an exact evaluation in floating-point expansions otherwise.
// Triangulators depend on these signs being consistent; rounded ones let flips cycle on grids.
#pragma once

#include <cmath>

// The exact evaluations, for the rare calls whose filtered value is too small to trust: +1, -1 or 0.
double vorn_orient2d_exact(const double* a, const double* b, const double* c);
double vorn_incircle_exact(const double* a, const double* b, const double* c, const double* d);

// Relative error bounds of the filtered evaluations, with a wide margin over the proven ones
// (about 3.3e-16 and 1.1e-15 times the permanent).
constexpr double kVornOrientBound = 1e-15;
constexpr double kVornIncircleBound = 1e-14;

// Positive when a, b, c turn counterclockwise, negative clockwise, zero exactly when collinear.
// The magnitude is only an approximation of twice the triangle's area. Inline: a triangulator
// asks millions of these and nearly all end at the filter.
inline double vorn_orient2d(const double* a, const double* b, const double* c) {
  const double left = (b[0] - a[0]) * (c[1] - a[1]);
  const double right = (b[1] - a[1]) * (c[0] - a[0]);
  const double det = left - right;
  const double bound = kVornOrientBound * (std::fabs(left) + std::fabs(right));
  if (det > bound || -det > bound) return det;
  return vorn_orient2d_exact(a, b, c);
}

// Positive when d lies strictly inside the circle through a, b, c (counterclockwise), negative
// strictly outside, zero exactly when the four are cocircular; the sign turns for clockwise a, b, c.
inline double vorn_incircle(const double* a, const double* b, const double* c, const double* d) {
  const double adx = a[0] - d[0], ady = a[1] - d[1];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1];
  const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
  const double bc = bdx * cdy - bdy * cdx, ca = cdx * ady - cdy * adx, ab = adx * bdy - ady * bdx;
  const double det = alift * bc + blift * ca + clift * ab;
  // First against a bound of the permanent from the lifts alone, as |x y'| + |y x'| is at most
  // (lift + lift') / 2: three products instead of the permanent's nine terms, and it decides nearly
  // every test; the permanent itself only when det is near zero.
  const double loose = alift * blift + blift * clift + clift * alift;
  if (det > kVornIncircleBound * loose || -det > kVornIncircleBound * loose) return det;
  const double permanent = alift * (std::fabs(bdx * cdy) + std::fabs(bdy * cdx)) +
                           blift * (std::fabs(cdx * ady) + std::fabs(cdy * adx)) +
                           clift * (std::fabs(adx * bdy) + std::fabs(ady * bdx));
  const double bound = kVornIncircleBound * permanent;
  if (det > bound || -det > bound) return det;
  return vorn_incircle_exact(a, b, c, d);
}
