// Curves evaluated and inverted at the parameters a file gives on them.
#include "kest/kest_curve_parameters.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "kest/kest_access.h"
#include "kest/kest_chain_guard.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_file_surface.h"
#include "kest/kest_pcurve.h"
#include "kest/kest_placement.h"
#include "kest/kest_polyline_nurbs.h"
#include "kest/kest_trim.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_b_spline_curve.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/core/stp_ellipse.h"
#include "merlo/classes/core/stp_hyperbola.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_parabola.h"
#include "merlo/classes/core/stp_polyline.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "merlo/classes/core/stp_direction.h"
#include "merlo/classes/j-o/stp_offset_curve_3d.h"
#include "merlo/classes/p-r/stp_pcurve.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "vorn/geom/nurbs_conic.h"
#include "vorn/geom/points.h"

namespace {

// Turns file parameters into points on a curve and points back into parameters.
// KestFileCurve::prepare unwraps trimmed and surface curves, picks a kind and stores the numbers,
// spline or nested objects that kind needs. The methods at and parameterOf then switch on the
// kind, so prepare must have succeeded first; with no kind they return false. Offset curves and
// pcurves hold a second KestFileCurve and pass the parameter on to it, and a pcurve continues
// through its KestFileSurface, whose profile may be a curve again, so preparation can recurse.
constexpr double kTurn = 6.28318530717958647692;

// Trimmed curves within trimmed curves: writers nest them a level or two; more is a cycle.
constexpr int kDeepestBasis = 16;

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

// Peels one wrapper per pass, in whatever order they are nested. A null curve comes back null,
// which prepare tests for. A chain deeper than kDeepestBasis comes back still wrapped, and prepare
// then refuses it as a kind it does not build.
stp_curve* kest_parameter_curve(stp_curve* curve)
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

// Grows with the size of the ends: 0 to 1 gives 2e-9, 100 to 300 gives 4.01e-7. The 1.0 keeps the
// slack above zero for ends at 0.
double kest_range_slack(double lo, double hi) { return 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi)); }

KestFileCurve::KestFileCurve() = default;
KestFileCurve::~KestFileCurve() = default;

// Tries the kinds in turn and leaves kind_ at None until the matched kind's data has passed its
// checks, so a refused curve yields no points. `why` is written without a null test and must be
// given.
bool KestFileCurve::prepare(stp_curve* curve, stp_representation* representation, std::string* why)
{
    curve_ = curve = kest_parameter_curve(curve);
    kind_ = Kind::None;
    splineShift_ = 0.0;
    period_ = 0.0;
    // An offset's basis and a pcurve's surface are curves again: a file may make them loop.
    KestChainGuard chain(curve);
    // The guard stays alive while the nested prepare calls below run, which lets a curve met a
    // second time show up as a loop instead of endless recursion.
    if (!chain.ok()) {
        *why = kest_say("its curve #%lu is given through a chain of curves that loops", kest_id(curve));
        return false;
    }
    tolerance_ = kest_rep_uncertainty(representation);
    if (!curve) {
        *why = "it has no basis curve";
        return false;
    }
    if (auto* line = kest_as<stp_line>(curve)) {
        // The step is the difference of the points at 1 and 0, so it carries the length that one
        // unit of the parameter has on this line. With (1,0,0) and (3,0,0) the step is (2,0,0),
        // and t = 2.5 gives (6,0,0).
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
        // One turn in the file's own unit: with degrees radiansPerUnit_ is pi/180 and the period
        // 360, with radians it is 2 pi.
        period_ = kTurn / radiansPerUnit_;
        kind_ = Kind::Conic;
        return true;
    }
    if (auto* bspline = kest_as<stp_b_spline_curve>(curve)) {
        if (!kest_mesh_create_nurbs_curve(spline_, bspline, kest_rep_declared_uncertainty(representation))) {
            *why = kest_say("its B-spline curve #%lu could not be built", kest_id(bspline));
            return false;
        }
        // The spline counts as closed when its ends meet within the file's uncertainty, and its
        // period is then the knot span: 4 for knots from 1 to 5. If an end cannot be evaluated the
        // period stays 0 and the curve is still accepted.
        double first[3], last[3];
        if (spline_.eval(first, spline_.minU(), 0.0) && spline_.eval(last, spline_.maxU(), 0.0) &&
            vorn_pt3_distance(first, last) <= tolerance_)
            period_ = spline_.maxU() - spline_.minU();
        kind_ = Kind::Spline;
        return true;
    }
    auto* parabola = kest_as<stp_parabola>(curve);
    auto* hyperbola = kest_as<stp_hyperbola>(curve);
    if (parabola || hyperbola) {
        a_ = parabola ? parabola->focal_dist : hyperbola->semi_axis;
        // A parabola has a single size, so b_ repeats the focal length and the b_ > 0 test below
        // refuses a negative one.
        b_ = parabola ? a_ : hyperbola->semi_imag_axis;
        if (!kest_real_usable(a_) || !kest_real_usable(b_) || a_ == 0.0 || !(b_ > 0.0) || (hyperbola && !(a_ > 0.0))) {
            *why = kest_say("its %s #%lu has no usable size", kest_type_name(curve), kest_id(curve));
            return false;
        }
        kest_placement_transform(&placement_, parabola ? kest_ref(parabola, parabola->position)
                                                       : kest_ref(hyperbola, hyperbola->position));
        hyperbola_ = hyperbola != nullptr;
        kind_ = Kind::OpenConic;
        return true;
    }
    if (auto* polyline = kest_as<stp_polyline>(curve)) {
        ListOfstp_cartesian_point* points = polyline->get_points();
        if (!points || points->count() < 2) {
            *why = kest_say("its polyline #%lu has fewer than two points", kest_id(polyline));
            return false;
        }
        if (!kest_mesh_create_linear_nurbs(spline_, polyline)) {
            *why = kest_say("its polyline #%lu could not be built", kest_id(polyline));
            return false;
        }
        // A polyline of four points has spline knots 0 to 3 but file parameters 1 to 4: at takes
        // this shift off and parameterOf puts it back. A non-zero shift also selects the polyline
        // wording of at's range message.
        splineShift_ = 1.0;
        kind_ = Kind::Spline;
        return true;
    }
    if (auto* offset = kest_as<stp_offset_curve_3d>(curve)) {
        double reference[3] = {0, 0, 0};
        kest_direction(reference, kest_ref(offset, offset->ref_direction));
        const double length = vorn_vec3_length(reference);
        distance_ = offset->distance;
        if (!(length > 0.0) || !std::isfinite(length) || !kest_real_usable(distance_)) {
            *why = kest_say("its offset_curve_3d #%lu has no usable ref_direction or distance", kest_id(offset));
            return false;
        }
        // At unit length the test in at bounds the sine of the angle between tangent and
        // reference, whatever size the file gave the vector.
        for (int i = 0; i < 3; ++i) reference_[i] = reference[i] / length;
        basis_.reset(new KestFileCurve());
        if (!basis_->prepare(kest_ref(offset, offset->basis_curve), representation, why)) return false;
        period_ = basis_->period();
        kind_ = Kind::Offset;
        return true;
    }
    if (auto* pcurve = kest_as<stp_pcurve>(curve)) {
        surface_.reset(new KestFileSurface());
        if (!surface_->prepare(kest_ref(pcurve, pcurve->basis_surface), representation, why)) {
            // The surface's prepare clears the reason when its builder fails, so an empty text
            // here gets one that names the pcurve; a reason already given is kept.
            if (why->empty()) *why = kest_say("the surface of pcurve #%lu could not be built", kest_id(pcurve));
            return false;
        }
        stp_curve* plane = kest_pcurve_plane_curve(pcurve);
        if (!plane) {
            *why = kest_say("its pcurve #%lu has no curve in its surface's parameters", kest_id(pcurve));
            return false;
        }
        basis_.reset(new KestFileCurve());
        if (!basis_->prepare(plane, representation, why)) return false;
        period_ = basis_->period();
        kind_ = Kind::OnSurface;
        return true;
    }
    *why = kest_say("a point on a %s (#%lu) is not built", kest_type_name(curve), kest_id(curve));
    return false;
}

// Steps of the difference that gives an offset basis's tangent, relative to the parameter's size.
constexpr double kTangentStep = 1e-6;

bool KestFileCurve::at(double* out, double t, std::string* why) const
{
    switch (kind_) {
    case Kind::Line:
        for (int i = 0; i < 3; ++i) out[i] = origin_[i] + t * step_[i];
        return true;
    case Kind::Conic:
        kest_conic_point(out, a_, b_, t, &placement_, angleUnit_);
        return true;
    case Kind::OpenConic: {
        // For a_ = 2 and t = 3 the parabola gives x = 18, y = 12, which satisfies y^2 = 4 a x.
        // cosh and sinh overflow a double a little beyond |t| = 710; the finite test below then
        // returns false, but out has been written by that time.
        const double x = hyperbola_ ? a_ * std::cosh(t) : a_ * t * t, y = hyperbola_ ? b_ * std::sinh(t) : 2.0 * a_ * t;
        for (int i = 0; i < 3; ++i) out[i] = placement_.e[12 + i] + x * placement_.e[i] + y * placement_.e[4 + i];
        if (std::isfinite(x) && std::isfinite(y)) return true;
        if (why) *why = kest_say("its parameter %.10g takes %s #%lu beyond any place", t, kest_type_name(curve_), kest_id(curve_));
        return false;
    }
    case Kind::Spline: {
        const double lo = spline_.minU() + splineShift_, hi = spline_.maxU() + splineShift_,
                     slack = kest_range_slack(lo, hi);
        // The negated form turns away a NaN parameter too. A closed spline is not wrapped: a
        // parameter one period further on is out of range here.
        if (!(t >= lo - slack && t <= hi + slack)) {
            if (why)
                *why = kest_say("its parameter %.10g lies outside the %s %.10g to %.10g of %s #%lu", t,
                                splineShift_ != 0.0 ? "range" : "knot range", lo, hi,
                                splineShift_ != 0.0 ? "polyline" : "B-spline curve", kest_id(curve_));
            return false;
        }
        return spline_.eval(out, t - splineShift_, 0.0) != 0;
    }
    case Kind::Offset: {
        // The basis point moved by the distance across its tangent and the reference.
        double p[3], before[3], after[3], tangent[3], across[3];
        // The step grows with the parameter so that t + h stays distinct from t in floating point:
        // 1e-6 at t = 0, 1e-4 at t = 99.
        const double h = kTangentStep * (1.0 + std::fabs(t));
        if (!basis_->at(p, t, why)) return false;
        // At an end of a bounded basis the difference is taken one-sided.
        const bool back = basis_->at(before, t - h), ahead = basis_->at(after, t + h);
        // The two probes pass no `why`, since one failing at an end is expected. For a spline
        // basis on 0 to 1 asked at 0, the probe at -1e-6 exceeds the 2e-9 slack and fails, so the
        // tangent runs from p to after.
        if (!back && !ahead) return false;
        vorn_vec3_diff(tangent, ahead ? after : p, back ? before : p);
        vorn_vec3_cross(across, tangent, reference_);
        const double length = vorn_vec3_length(across);
        // Measured against the tangent's length, so the speed of the basis does not matter. A zero
        // tangent is refused as well, because 0 > 0 is false.
        if (!(length > 1e-9 * vorn_vec3_length(tangent))) {
            if (why)
                *why = kest_say("offset_curve_3d #%lu has no offset direction at %.10g: its ref_direction runs along "
                                "its basis",
                                kest_id(curve_), t);
            return false;
        }
        for (int i = 0; i < 3; ++i) out[i] = p[i] + distance_ * across[i] / length;
        return true;
    }
    case Kind::OnSurface: {
        double uv[3] = {0, 0, 0};
        if (!basis_->at(uv, t, why)) return false;
        if (surface_->at(out, uv)) return true;
        if (why) *why = kest_say("pcurve #%lu has no point on its surface at %.10g", kest_id(curve_), t);
        return false;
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
        // Dividing by the semi-axes gives the ellipse's parameter, not the geometric angle: with
        // a_ = 2 and b_ = 1 the point (1.41421, 0.70711) in the frame gives atan2(0.70711,
        // 0.70711), 45 degrees.
        double angle = std::atan2(vorn_vec3_dot(v, placement_.e + 4) / b_, vorn_vec3_dot(v, placement_.e) / a_);
        if (angle < 0.0) angle += kTurn;
        *t = angle / radiansPerUnit_;
        return true;
    }
    case Kind::OpenConic:
        *t = hyperbola_ ? vorn_hyperbola_param(point, b_, &placement_) : vorn_parabola_param(point, a_, &placement_);
        return std::isfinite(*t);
    case Kind::Spline:
        if (!spline_.solveNearest(t, point, tolerance_)) return false;
        *t += splineShift_;
        return true;
    case Kind::Offset:
        // An offset moves each point across its tangent: the nearest basis point is its foot.
        return basis_->parameterOf(t, point);
    case Kind::OnSurface: {
        double uv[3] = {0, 0, 0};
        // The second search measures nearness in the surface's parameters, not in space. locate
        // may replace the surface's solver, so this const method still changes state that calls on
        // one object share.
        return surface_->locate(uv, point) && basis_->parameterOf(t, uv);
    }
    case Kind::None:
        break;
    }
    return false;
}
