// Exact-sign geometric predicates on double coordinates: a fast floating-point answer when its
// error bound shows the sign is right, an exact evaluation in floating-point expansions otherwise.
// Triangulators depend on these signs being consistent; rounded ones let flips cycle on grids.
#pragma once

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The exact evaluations, for the rare calls whose filtered value is too small to trust: +1, -1 or 0.
double vorn_orient2d_exact(const double* a, const double* b, const double* c);
double vorn_incircle_exact(const double* a, const double* b, const double* c, const double* d);
// vorn_incircle where its filtered value det is too small for the bound from the lifts: det when
// it passes the bound from the permanent, else the exact sign.
double vorn_incircle_near_zero(const double* a, const double* b, const double* c, const double* d, double det);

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
// The filtered value is first held against a bound of the permanent from the lifts alone, as
// |x y'| + |y x'| is at most (lift + lift') / 2: three products instead of the permanent's nine
// terms, and it decides nearly every test; vorn_incircle_near_zero does the rest.
inline double vorn_incircle(const double* a, const double* b, const double* c, const double* d) {
#if defined(__SSE2__)
  // Two coordinates or two terms per operation, each the same rounded value as the scalar
  // evaluation below: about a tenth fewer instructions in a test a triangulator asks millions of
  // times.
  const __m128d D = _mm_loadu_pd(d);
  const __m128d A = _mm_sub_pd(_mm_loadu_pd(a), D);  // adx, ady
  const __m128d B = _mm_sub_pd(_mm_loadu_pd(b), D);  // bdx, bdy
  const __m128d C = _mm_sub_pd(_mm_loadu_pd(c), D);  // cdx, cdy
  const __m128d AA = _mm_mul_pd(A, A), BB = _mm_mul_pd(B, B), CC = _mm_mul_pd(C, C);
  const __m128d lifts = _mm_add_pd(_mm_unpacklo_pd(AA, BB), _mm_unpackhi_pd(AA, BB));  // alift, blift
  const double clift = _mm_cvtsd_f64(_mm_add_sd(CC, _mm_unpackhi_pd(CC, CC)));
  // (bc, ca) = (bdx cdy - bdy cdx, cdx ady - cdy adx); ab = adx bdy - ady bdx.
  const __m128d cross = _mm_sub_pd(_mm_mul_pd(_mm_unpacklo_pd(B, C), _mm_unpackhi_pd(C, A)),
                                   _mm_mul_pd(_mm_unpackhi_pd(B, C), _mm_unpacklo_pd(C, A)));
  const __m128d abTerms = _mm_mul_pd(A, _mm_shuffle_pd(B, B, 1));  // adx bdy, ady bdx
  const double ab = _mm_cvtsd_f64(_mm_sub_sd(abTerms, _mm_unpackhi_pd(abTerms, abTerms)));
  const __m128d terms = _mm_mul_pd(lifts, cross);  // alift bc, blift ca
  const double det = _mm_cvtsd_f64(_mm_add_sd(terms, _mm_unpackhi_pd(terms, terms))) + clift * ab;
  const double alift = _mm_cvtsd_f64(lifts), blift = _mm_cvtsd_f64(_mm_unpackhi_pd(lifts, lifts));
#else
  const double adx = a[0] - d[0], ady = a[1] - d[1];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1];
  const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
  const double bc = bdx * cdy - bdy * cdx, ca = cdx * ady - cdy * adx, ab = adx * bdy - ady * bdx;
  const double det = alift * bc + blift * ca + clift * ab;
#endif
  const double loose = alift * blift + blift * clift + clift * alift;
  if (det > kVornIncircleBound * loose || -det > kVornIncircleBound * loose) return det;
  return vorn_incircle_near_zero(a, b, c, d, det);
}
