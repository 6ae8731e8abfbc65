// Geometry constants, the DBL_MIN "unset" marker and tolerant comparison of reals.
#pragma once

#include <cfloat>

// A real holding DBL_MIN is unset: boxes, parameters, optional tolerances, loop separators.
constexpr double kVornUnset = DBL_MIN;

constexpr double kVornPi = 3.141592653589793;
constexpr double kVornTwoPi = 6.283185307179586;
constexpr double kVornHalfPi = 1.570796326794897;
constexpr double kVornQuarterPi = 0.7853981633974483;
constexpr double kVornDegToRad = 0.017453292519943295;
constexpr double kVornRadToDeg = 57.29577951308232;
// Below this magnitude the transform code treats an entry or component as zero.
constexpr double kVornZeroTol = 1e-15;

// True when a == b exactly; otherwise false when either is unset; otherwise |a - b| < tol.
bool vorn_real_equal(double a, double b, double tol);
// False for an unset value; otherwise |a| < tol.
bool vorn_real_is_zero(double a, double tol);
// x moved by whole widths of [lo, hi] into it, for a parameter along a closed direction. One outside
// by no more than rounding (a range bound computed elsewhere, a midpoint a bit off) is put on the
// near bound: wrapped, it would land on the far side of a surface that is not closed, a whole
// surface away.
double vorn_wrap_into(double x, double lo, double hi);
