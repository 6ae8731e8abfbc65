// VornCurveCircle: evaluation, parameter of a point and chord-tolerance sampling of a circle.
#include "vorn/geom/VornCurveCircle.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/points.h"

// Finest angular step the sampling uses: a tolerance far below the radius would otherwise ask for
// an unbounded number of parameters. At this step the chord error is about 1.2e-9 radius.
static constexpr double kMinStep = kVornTwoPi / 65536.0;
static constexpr double kMaxSteps = 1 << 24;

VornCurveCircle::VornCurveCircle(const double* centre, double radius, VornUnitId unit)
    : radius(radius), angleUnit(unit) {
  vorn_transform_set_origin(&placement, centre ? centre[0] : 0.0, centre ? centre[1] : 0.0,
                            centre ? centre[2] : 0.0);
}

double VornCurveCircle::endParam() const { return angleUnit == kVornUnitDegree ? 360.0 : kVornTwoPi; }

bool VornCurveCircle::eval(double* out, const void*, const void*, double t) const {
  if (!out) return false;
  const double a = angleUnit == kVornUnitDegree ? t * kVornDegToRad : t;
  const double c = radius * std::cos(a), s = radius * std::sin(a);
  const double* e = placement.e;
  out[0] = e[12] + c * e[0] + s * e[4];
  out[1] = e[13] + c * e[1] + s * e[5];
  out[2] = e[14] + c * e[2] + s * e[6];
  return true;
}

double VornCurveCircle::paramOf(const double* point, double tmin, double tmax, double tol) const {
  const double* e = placement.e;
  double v[3];
  vorn_vec3_diff(v, point, &e[12]);
  const double len = vorn_vec3_length(v);
  if (tol != kVornUnset && !vorn_real_equal(len, radius, tol)) return kVornUnset;
  // The centre has no angle.
  if (len <= DBL_MIN) return kVornUnset;
  vorn_vec3_normalize(v, v);
  const double cx = std::clamp(vorn_vec3_dot(v, &e[0]), -1.0, 1.0);
  double angle = std::acos(cx);
  if (vorn_vec3_dot(v, &e[4]) < 0.0) angle = kVornTwoPi - angle;
  // A point just below the x axis can round to a full turn; it is the start of the circle.
  if (angle >= kVornTwoPi) angle = 0.0;
  if (angleUnit == kVornUnitDegree) angle *= kVornRadToDeg;
  if ((tmin != kVornUnset && tmin > angle) || (tmax != kVornUnset && tmax < angle)) return kVornUnset;
  return angle;
}

bool VornCurveCircle::sampleParams(VornVec<double>* params, VornVec<uint32_t>* marks, double t0, double t1,
                                   double tol) const {
  if (!params || !(radius > 0.0)) return false;
  const double range = std::fabs(t1 - t0);
  double step = kVornQuarterPi;
  if (tol != kVornUnset && tol > 0.0 && tol < radius) {
    // 2 acos(1 - tol / r), written so that it stays positive for a tolerance far below the radius.
    const double e = 4.0 * std::asin(std::sqrt(tol / (2.0 * radius)));
    step = std::clamp(e, kMinStep, kVornQuarterPi);
  }
  const double rangeRad = angleUnit == kVornUnitDegree ? range * kVornDegToRad : range;
  const double steps = rangeRad / step + 0.5;
  // A range that is not finite, or of thousands of turns, is a caller's mistake, not a circle.
  if (!(steps < kMaxSteps)) return false;
  const uint32_t n = static_cast<uint32_t>(steps) + 1;
  const double inc = (t0 > t1 ? -range : range) / n;
  if (!params->grow(n + 1)) return false;
  if (marks) marks->append(params->count());
  for (uint32_t i = 0; i < n; ++i) params->append(t0 + i * inc);
  params->append(t1);
  return true;
}

bool VornCurveCircle::addToBox(VornBox3* box, double t0, double t1) const {
  VornVec<double> params;
  sampleParams(&params, nullptr, t0, t1, radius * 0.01);
  for (double t : params) {
    double p[3];
    eval(p, nullptr, nullptr, t);
    vorn_box3_add(box, p);
  }
  // The samples' chords cut inside the arc by up to a hundredth of the radius; the arc's extreme
  // point in each coordinate, where it lies in the range, closes that gap.
  const double f = angleUnit == 21 ? kVornDegToRad : 1.0;
  const double lo = std::fmin(t0, t1) * f, hi = std::fmax(t0, t1) * f;
  const double* e = placement.e;
  for (int k = 0; k < 3; ++k) {
    if (e[k] == 0.0 && e[4 + k] == 0.0) continue;
    const double a0 = std::atan2(e[4 + k], e[k]);
    for (double a = a0 + kVornPi * std::ceil((lo - a0) / kVornPi); a <= hi; a += kVornPi) {
      double p[3];
      eval(p, nullptr, nullptr, a / f);
      vorn_box3_add(box, p);
    }
  }
  return true;
}
