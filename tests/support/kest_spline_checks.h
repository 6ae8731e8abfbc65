// Test helper: points of one-parameter splines compared with the analytic curves they stand for.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "vorn/geom/VornNurbs.h"

// The spline's point at t, or NaNs when it cannot be evaluated.
struct SplinePoint {
    double p[3];
};

inline SplinePoint spline_point(const VornNurbs& spline, double t)
{
    SplinePoint s{{NAN, NAN, NAN}};
    if (!spline.eval(s.p, t, 0.0)) s.p[0] = s.p[1] = s.p[2] = NAN;
    return s;
}

inline void expect_spline_point(const VornNurbs& spline, double t, const double (&expected)[3], double tol,
                                const char* what)
{
    const SplinePoint s = spline_point(spline, t);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.p[k], expected[k], tol) << what << " at t=" << t << " coordinate " << k;
}

inline void expect_spline_ends(const VornNurbs& spline, const double (&start)[3], const double (&end)[3], double tol,
                               const char* what)
{
    expect_spline_point(spline, spline.minU(), start, tol, what);
    expect_spline_point(spline, spline.maxU(), end, tol, what);
}

// Largest |error(point)| over `samples` + 1 evenly spaced parameters of the spline's range.
inline double worst_error(const VornNurbs& spline, const std::function<double(const double*)>& error, int samples = 64)
{
    double worst = 0.0;
    for (int i = 0; i <= samples; ++i) {
        const double t = spline.minU() + (spline.maxU() - spline.minU()) * i / samples;
        const SplinePoint s = spline_point(spline, t);
        const double e = std::fabs(error(s.p));
        worst = std::isnan(e) ? INFINITY : std::fmax(worst, e);
    }
    return worst;
}

// Distance from the circle of `radius` about `centre` in the plane z = centre z, for worst_error.
inline std::function<double(const double*)> off_circle(const double (&centre)[3], double radius)
{
    const double cx = centre[0], cy = centre[1], cz = centre[2];
    return [=](const double* p) {
        return std::hypot(std::hypot(p[0] - cx, p[1] - cy) - radius, p[2] - cz);
    };
}
