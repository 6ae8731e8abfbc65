// Curves evaluated and inverted at the parameters a file gives on them.
#include "kest/kest_curve_parameters.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "kest/kest_access.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_placement.h"
#include "kest/kest_trim.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_b_spline_curve.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/stp_ellipse.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "vorn/geom/points.h"

namespace {

constexpr double kTurn = 6.28318530717958647692;

// Trimmed curves within trimmed curves: writers nest them a level or two; more is a cycle.
constexpr int kDeepestBasis = 16;

// The curve whose parameters a curve keeps: a trimmed curve's basis, a surface curve's 3D curve.
stp_curve* parameterCurve(stp_curve* curve)
{
    for (int depth = 0; curve && depth < kDeepestBasis; ++depth) {
        if (auto* trimmed = kest_as<stp_trimmed_curve>(curve)) {
            curve = kest_ref(trimmed, trimmed->basis_curve);
            continue;
        }
        if (auto* surfaceCurve = kest_as<stp_surface_curve>(curve)) {
            curve = kest_ref(surfaceCurve, surfaceCurve->curve_3d);
            continue;
        }
        break;
    }
    return curve;
}

}  // namespace

std::string kest_say(const char* pattern, ...)
{
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

double kest_range_slack(double lo, double hi) { return 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi)); }

bool KestFileCurve::prepare(stp_curve* curve, stp_representation* representation, std::string* why)
{
    curve_ = curve = parameterCurve(curve);
    kind_ = Kind::None;
    tolerance_ = kest_rep_uncertainty(representation);
    if (!curve) {
        *why = "it has no basis curve";
        return false;
    }
    if (auto* line = kest_as<stp_line>(curve)) {
        double one[3];
        kest_line_point(origin_, line, 0.0);
        kest_line_point(one, line, 1.0);
        vorn_vec3_diff(step_, one, origin_);
        if (!(vorn_vec3_length(step_) > 0.0)) {
            *why = kest_say("its line #%lu has no direction", kest_id(line));
            return false;
        }
        kind_ = Kind::Line;
        return true;
    }
    auto* circle = kest_as<stp_circle>(curve);
    auto* ellipse = kest_as<stp_ellipse>(curve);
    if (circle || ellipse) {
        a_ = circle ? circle->radius : ellipse->semi_axis_1;
        b_ = circle ? circle->radius : ellipse->semi_axis_2;
        if (!kest_real_usable(a_) || !kest_real_usable(b_) || !(a_ > 0.0) || !(b_ > 0.0)) {
            *why = kest_say("its %s #%lu has no positive size", kest_type_name(curve), kest_id(curve));
            return false;
        }
        kest_placement_transform(&placement_, circle ? kest_ref(circle, circle->position) : kest_ref(ellipse, ellipse->position));
        angleUnit_ = kest_rep_angle_unit(representation);
        radiansPerUnit_ = kest_conic_radians_per_unit(angleUnit_);
        period_ = kTurn / radiansPerUnit_;
        kind_ = Kind::Conic;
        return true;
    }
    if (auto* bspline = kest_as<stp_b_spline_curve>(curve)) {
        if (!kest_mesh_create_nurbs_curve(spline_, bspline, kest_rep_declared_uncertainty(representation))) {
            *why = kest_say("its B-spline curve #%lu could not be built", kest_id(bspline));
            return false;
        }
        double first[3], last[3];
        if (spline_.eval(first, spline_.minU(), 0.0) && spline_.eval(last, spline_.maxU(), 0.0) &&
            vorn_pt3_distance(first, last) <= tolerance_)
            period_ = spline_.maxU() - spline_.minU();
        kind_ = Kind::Spline;
        return true;
    }
    *why = kest_say("a point on a %s (#%lu) is not built", kest_type_name(curve), kest_id(curve));
    return false;
}

bool KestFileCurve::at(double* out, double t, std::string* why) const
{
    switch (kind_) {
    case Kind::Line:
        for (int i = 0; i < 3; ++i) out[i] = origin_[i] + t * step_[i];
        return true;
    case Kind::Conic:
        kest_conic_point(out, a_, b_, t, &placement_, angleUnit_);
        return true;
    case Kind::Spline: {
        const double lo = spline_.minU(), hi = spline_.maxU(), slack = kest_range_slack(lo, hi);
        if (!(t >= lo - slack && t <= hi + slack)) {
            if (why)
                *why = kest_say("its parameter %.10g lies outside the knot range %.10g to %.10g of B-spline curve #%lu",
                                t, lo, hi, kest_id(curve_));
            return false;
        }
        return spline_.eval(out, t, 0.0) != 0;
    }
    case Kind::None:
        break;
    }
    return false;
}

bool KestFileCurve::parameterOf(double* t, const double* point) const
{
    double v[3];
    switch (kind_) {
    case Kind::Line:
        vorn_vec3_diff(v, point, origin_);
        *t = vorn_vec3_dot(v, step_) / vorn_vec3_dot(step_, step_);
        return true;
    case Kind::Conic: {
        vorn_vec3_diff(v, point, placement_.e + 12);
        double angle = std::atan2(vorn_vec3_dot(v, placement_.e + 4) / b_, vorn_vec3_dot(v, placement_.e) / a_);
        if (angle < 0.0) angle += kTurn;
        *t = angle / radiansPerUnit_;
        return true;
    }
    case Kind::Spline:
        return spline_.solveNearest(t, point, tolerance_) != 0;
    case Kind::None:
        break;
    }
    return false;
}
