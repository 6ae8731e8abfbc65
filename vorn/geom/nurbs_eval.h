// B-spline basis functions and allocation-free evaluation of packed spline arrays (points and derivatives).
#pragma once

#include <cstdint>

#include "vorn/geom/dt_nurbs.h"

// Highest derivative order the derivative routines give.
constexpr int kDtMaxDeriv = 3;

// Knot span s (order k, count n) with t(s) <= t < t(s+1), s in [k-1, n-1]; values outside the range
// give the first or last non-empty span. hint: a span to try first (ignored when out of range).
int32_t dt_find_span(const double* knots, int32_t n, int32_t k, double t, int32_t hint);

// The k non-zero basis functions of order k at t over span s (Cox-de Boor); N holds k values.
void dt_basis(const double* knots, int32_t span, int32_t k, double t, double* N);

// Basis functions and their derivatives up to nd (<= kDtMaxDeriv): ders[d][i] for the k functions.
void dt_basis_derivs(const double* knots, int32_t span, int32_t k, double t, int32_t nd,
                     double ders[kDtMaxDeriv + 1][kDtMaxOrder]);

// Cartesian point of a spline at (u, v) (v ignored for a curve); parameters are clamped to the range.
// out receives the Cartesian coordinates. Answers 0 or an error code.
int32_t vorn_nurbs_eval_point(const double* c, double u, double v, double* out);

// The same for an array whose header h the caller has read (once for many points), with the spans to
// try first in spanCache[0..m-1] (the array's interval caches); the spans found are written back there.
int32_t dt_eval_point_cached(const double* c, const DtHeader& h, double u, double v, double* out,
                             double* spanCache);

// dt_eval_point_cached at n parameter pairs (u, v each in params) of which coordinate `fixed` (0 u, 1
// v) is the same for all, so that its span and basis functions are found once; the same bits as
// one point at a time. Answers how many points were evaluated before the first that failed, with
// that one's error code in *code (0 when none failed).
int32_t dt_eval_line_points(const double* c, const DtHeader& h, const double* params, int32_t n, int32_t fixed,
                            double* out, double* spanCache, int32_t* code);

// Curve point and derivatives up to nd (<= kDtMaxDeriv): out[d * cartesian + j]. Rational curves give the
// derivatives of the Cartesian curve.
int32_t vorn_nurbs_eval_derivs(const double* c, double t, int32_t nd, double* out);

// Surface point and first derivatives: p, su, sv each of cartesian values (su, sv may be null).
int32_t vorn_nurbs_eval_surface_derivs(const double* c, double u, double v, double* p, double* su, double* sv);
// The same for an array whose header h the caller has read.
int32_t dt_eval_surface_derivs(const double* c, const DtHeader& h, double u, double v, double* p, double* su,
                               double* sv);
