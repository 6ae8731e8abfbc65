// A curve known only by its points (a pcurve carried onto its surface, an offset of a curve) as a
// polyline within a tolerance.
#pragma once

#include <functional>
#include <vector>

#include "vorn/geom/VornNurbs.h"

// The point at a parameter; false where the curve has none.
using KestCurvePoint = std::function<bool(double* point, double t)>;

// Most points a carried curve may take: the halving depth alone would let a curve that runs round a
// closed surface thousands of times take hundreds of millions; no edge of a part needs more.
constexpr uint32_t kKestMaxCarriedPoints = 1u << 18;

// The curve from t0 to t1 as a polyline through its own points, ends included: it is first cut at
// `cuts` (ascending, strictly between t0 and t1; when empty, into 16 even pieces), and pieces are halved
// while their middle strays from their chord by more than tol, but no finer than 1e-5 of the curve's
// extent. `overflow` (a printf pattern of the id, then the count) names the curve when it needs more
// than kKestMaxCarriedPoints points.
bool kest_carry_polyline(VornNurbs& out, const KestCurvePoint& at, double t0, double t1, double tol, unsigned long id,
                         const char* overflow, const std::vector<double>& cuts = {});
