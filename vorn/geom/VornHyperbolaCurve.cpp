// The hyperbola edge curve: points, bounds, chord-tolerance sampling and the closest-parameter search.
#include "vorn/geom/VornHyperbolaCurve.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "vorn/geom/points.h"

namespace {
// Halvings of one sampling interval before its start is taken as it stands: 2^-16 of an interval
// leaves chords far below any faceting tolerance, and a tolerance that is not positive would never
// be met (it still costs 2^16 parameters per interval, so it stays a bound, not a target).
constexpr int kMaxSampleDepth = 16;
// Halvings and interval tries of the closest-parameter search before it answers none.
constexpr int kMaxSearchDepth = 60;
constexpr int kMaxSearchTries = 20000;
// Steps of the bracketing walk: 1.2^200 is far beyond any parameter whose point is finite.
constexpr int kMaxWalkSteps = 200;
// Samples and golden section steps of the nearest-point search: 0.618^100 of one sample interval is
// below the rounding of any parameter.
constexpr int kNearestSamples = 64;
constexpr int kGoldenSteps = 100;

struct Hyper {
  const VornHyperbolaCurve& c;
  void at(double* out, double t) const { c.eval(out, t); }

  // The chord of [p, q] stays within tol of the curve's middle point.
  bool chord(double p, double q, double tol) const {
    double a[3], b[3], m[3], f[3];
    at(a, p);
    at(b, q);
    at(m, (p + q) * 0.5);
    if (vorn_pt3_distance(a, b) == 0.0) return tol > vorn_pt3_distance(a, m);
    vorn_pt3_project_on_line(f, nullptr, a, b, m);
    return tol > vorn_pt3_distance(m, f);
  }

  void refine(VornVec<double>* params, double p, double q, double tol, int depth) const {
    const double m = (p + q) * 0.5;
    if (depth >= kMaxSampleDepth || m == p || m == q || chord(p, q, tol)) {
      params->append(p);
      return;
    }
    refine(params, p, m, tol, depth + 1);
    refine(params, m, q, tol, depth + 1);
  }

  double walk(const double* x, double t0, double step) const {
    double t = t0 == kVornUnset ? 0.0 : t0, p[3];
    at(p, t);
    double d = vorn_pt3_distance(x, p);
    for (int i = 0, rising = 0; i < kMaxWalkSteps && rising < 3; ++i) {
      t += step;
      step *= 1.2;
      at(p, t);
      const double e = vorn_pt3_distance(x, p);
      rising = e > d ? rising + 1 : 0;
      d = e;
    }
    return t;
  }

  enum Answer { kMiss, kSplit, kFound };

  Answer tryRange(const double* x, double p, double q, double tol, double* t) const {
    double a[3], b[3];
    at(a, p);
    at(b, q);
    const double da = vorn_pt3_distance(x, a), db = vorn_pt3_distance(x, b);
    // An end within tol is the answer: the chord test at tolerance near = 0 could never pass, so
    // a point at an end of the range was split towards for ever.
    if (tol > da || tol > db) {
      *t = da <= db ? p : q;
      return kFound;
    }
    const double near = std::fmin(da, db);
    if (!chord(p, q, near)) return kSplit;
    if (vorn_pt3_distance(a, b) == 0.0) return kMiss;
    double f[3], s = 0.0;
    vorn_pt3_project_on_line(f, &s, a, b, x);
    if (s < 0.0 || s > 1.0) return kMiss;
    if (!(tol > vorn_pt3_distance(x, f))) return kSplit;
    *t = p + (q - p) * s;
    double r[3];
    at(r, *t);
    return tol > vorn_pt3_distance(x, r) ? kFound : kSplit;
  }

  // The parameter in [lo, hi] of the point nearest x: the best of a row of samples, then a golden
  // section search between its neighbours.
  double nearest(const double* x, double lo, double hi) const {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return kVornUnset;
    auto distance = [&](double t) {
      double p[3];
      at(p, t);
      return vorn_pt3_distance(x, p);
    };
    int best = 0;
    double bestD = distance(lo);
    for (int i = 1; i <= kNearestSamples; ++i) {
      const double d = distance(lo + (hi - lo) * i / kNearestSamples);
      if (d < bestD) bestD = d, best = i;
    }
    double a = lo + (hi - lo) * std::max(best - 1, 0) / kNearestSamples;
    double b = lo + (hi - lo) * std::min(best + 1, kNearestSamples) / kNearestSamples;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int i = 0; i < kGoldenSteps && b > a; ++i) {
      const double c = b - g * (b - a), d = a + g * (b - a);
      if (distance(c) < distance(d)) b = d;
      else a = c;
    }
    return 0.5 * (a + b);
  }

  double search(const double* x, double lo, double hi, double tol, int depth, int* tries) const {
    const double m = (lo + hi) * 0.5;
    if (depth > kMaxSearchDepth || m == lo || m == hi || (*tries += 2) > kMaxSearchTries) return kVornUnset;
    double ta = 0.0, tb = 0.0;
    const Answer a = tryRange(x, lo, m, tol, &ta);
    if (a == kFound) return ta;
    const Answer b = tryRange(x, m, hi, tol, &tb);
    if (b == kFound) return tb;
    if (a == kSplit) {
      const double r = search(x, lo, m, tol, depth + 1, tries);
      if (r != kVornUnset) return r;
    }
    if (b == kSplit) return search(x, m, hi, tol, depth + 1, tries);
    return kVornUnset;
  }
};
}  // namespace

bool VornHyperbolaCurve::eval(double* out, double t) const {
  const double x = a * std::cosh(t), y = b * std::sinh(t);
  for (int k = 0; k < 3; ++k) out[k] = centre[k] + x * xAxis[k] + y * yAxis[k];
  return true;
}

// Besides the ends and the middle, each coordinate's turning point inside the range is added: the
// three points alone missed the vertex of a branch trimmed off-centre.
bool VornHyperbolaCurve::addToBox(VornBox3* box) const {
  if (start == kVornUnset || end == kVornUnset) return false;
  double p[3];
  for (double t : {start, end, (start + end) * 0.5}) {
    eval(p, t);
    vorn_box3_add(box, p);
  }
  const double lo = std::fmin(start, end), hi = std::fmax(start, end);
  for (int k = 0; k < 3; ++k) {
    const double alpha = a * xAxis[k], beta = b * yAxis[k];
    if (!(std::fabs(beta) < std::fabs(alpha))) continue;
    const double t = std::atanh(-beta / alpha);
    if (t > lo && t < hi) {
      eval(p, t);
      vorn_box3_add(box, p);
    }
  }
  return true;
}

int VornHyperbolaCurve::sampleParams(VornVec<double>* params, double tol, int count) const {
  if (!params || start == kVornUnset || end == kVornUnset) return 0;
  const Hyper h{*this};
  double p = start;
  for (int i = 1; i <= count - 2; ++i) {
    const double q = static_cast<double>(i) / (count - 1) * (end - start) + start;
    if (h.chord(p, q, tol)) {
      params->append(p);
    } else {
      const double m = (p + q) * 0.5;
      h.refine(params, p, m, tol, 1);
      h.refine(params, m, q, tol, 1);
    }
    p = q;
  }
  h.refine(params, p, end, tol, 0);
  params->append(end);
  return static_cast<int>(params->count());
}

double VornHyperbolaCurve::closestParam(const double* point, double tol) const {
  const Hyper h{*this};
  double lo = start, hi = end;
  if (start == kVornUnset) lo = h.walk(point, end, -1.0);
  if (end == kVornUnset) hi = h.walk(point, lo, 1.0);
  int tries = 0;
  return h.search(point, lo, hi, tol, 0, &tries);
}

double VornHyperbolaCurve::nearestParam(const double* point) const {
  const Hyper h{*this};
  double lo = start, hi = end;
  if (start == kVornUnset) lo = h.walk(point, end, -1.0);
  if (end == kVornUnset) hi = h.walk(point, lo, 1.0);
  return h.nearest(point, lo, hi);
}

bool vorn_curve_new_hyperbola(VornCurveImpl** out, double a, double b, const VornTransform* placement, double tol,
                              const double* trim1, const double* trim2, bool nearestWhenOff) {
  VornHyperbolaCurve* c = new VornHyperbolaCurve;
  const VornTransform identity;
  const double* e = (placement ? placement : &identity)->e;
  for (int k = 0; k < 3; ++k) {
    c->centre[k] = e[12 + k];
    c->xAxis[k] = e[k];
    c->yAxis[k] = e[4 + k];
  }
  c->a = a;
  c->b = b;
  double s = c->closestParam(trim1, tol);
  double t = c->closestParam(trim2, tol);
  if (nearestWhenOff && s == kVornUnset) s = c->nearestParam(trim1);
  if (nearestWhenOff && t == kVornUnset) t = c->nearestParam(trim2);
  c->start = s;
  c->end = t;
  *out = c;
  return true;
}
