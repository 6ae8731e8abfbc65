// Curves at the parameters a file gives on them (a point on a curve, the profile of a swept surface a
// pcurve runs on): a line's in its length unit, a circle's and ellipse's angle in the context's plane
// angle unit (degrees where it has none, as for their trims), a B-spline's in its knot range, a trimmed
// or surface curve's on its basis, a parabola's and hyperbola's as their own (f t^2, 2 f t) and
// (a cosh t, b sinh t), a polyline's the index of its segment's first point plus the fraction along it
// (1 to its count of points), an offset curve's its basis's and a pcurve's its plane curve's.
#pragma once

#include <memory>
#include <string>

#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/units.h"

class KestFileSurface;
class stp_curve;
class stp_representation;

class KestFileCurve {
public:
    KestFileCurve();
    ~KestFileCurve();
    // Reads the curve once; false with the reason in `why` (no basis, a kind of curve not built, a
    // B-spline that cannot be built).
    bool prepare(stp_curve* curve, stp_representation* representation, std::string* why);
    // The point at t; false beyond a B-spline's knots (why says so when given).
    bool at(double* out, double t, std::string* why = nullptr) const;
    // The parameter of the curve's point nearest to `point` (a conic's angle in [0, one turn)).
    bool parameterOf(double* t, const double* point) const;
    // The parameter range of one turn of a closed curve; 0 for an open one.
    double period() const { return period_; }

private:
    enum class Kind { None, Line, Conic, OpenConic, Spline, Offset, OnSurface } kind_ = Kind::None;
    stp_curve* curve_ = nullptr;
    double origin_[3] = {0, 0, 0}, step_[3] = {0, 0, 0};  // a line: origin + t step
    VornTransform placement_;                             // a conic: its frame, semi-axes a and b
    double a_ = 0.0, b_ = 0.0, radiansPerUnit_ = 1.0;
    VornUnitId angleUnit_ = kVornUnitUnknown;
    VornNurbs spline_;
    double tolerance_ = 0.0, period_ = 0.0;
    double splineShift_ = 0.0;  // a polyline: its first point stands at 1, its spline's knot at 0
    bool hyperbola_ = false;    // an open conic: a hyperbola of semi-axes a and b, else a parabola of focal length a
    std::unique_ptr<KestFileCurve> basis_;     // an offset curve's basis, a pcurve's plane curve
    double reference_[3] = {0, 0, 0}, distance_ = 0.0;  // an offset curve
    std::unique_ptr<KestFileSurface> surface_;  // a pcurve's surface
};

// The curve whose parameters a curve keeps: a trimmed curve's basis, a surface curve's 3D curve (as
// deep as trimmed curves are nested in files); the curve itself for any other.
stp_curve* kest_parameter_curve(stp_curve* curve);
// A reason as printf would write it.
std::string kest_say(const char* pattern, ...);
// Slack on a parameter range's ends for a file's rounding.
double kest_range_slack(double lo, double hi);
