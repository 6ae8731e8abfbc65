// The surface of revolution: rotation of the profile, finite-difference normal, axis sides and the
// inversion by a box search over the profile.
#include "vorn/geom/VornSurfaceOfRevolution.h"

#include <algorithm>
#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/nurbs_creases.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"

VornSurfaceOfRevolution::VornSurfaceOfRevolution(const VornTransform& p, const VornNurbs& prof, const VornBox3*)
    : placement(p), profile(prof), localProfile(prof) {
  vorn_transform_invert(&inverse, &placement);
  if (!localProfile.transform(&inverse)) return;
  const int32_t n = profile.controlPointCount();
  if (n < 1) return;
  double first[4], last[4];
  if (!profile.getControlPointRaw(first, 0) || !profile.getControlPointRaw(last, n - 1)) return;
  profileClosed = true;
  for (int k = 0; k < 4; ++k)
    if (std::fabs(first[k] - last[k]) > 1e-10) profileClosed = false;
  valid = true;
}

VornSurfaceOfRevolution::~VornSurfaceOfRevolution() {
  profile.release();
  localProfile.release();
}

double VornSurfaceOfRevolution::getVMin() const { return profile.minU(); }
double VornSurfaceOfRevolution::getVMax() const { return profile.maxU(); }

bool VornSurfaceOfRevolution::eval(double* out, const double* uv) const {
  double c[3];
  // A closed profile is run round again past its ends (a face across its seam is faceted in
  // unrolled parameters); an open one ends at its ends.
  const double v = profileClosed ? vorn_wrap_into(uv[1], profile.minU(), profile.maxU()) : uv[1];
  if (!profile.eval(c, v, 0.0)) return false;
  const double* e = placement.e;
  const double* o = e + 12;
  const double* a = e + 8;
  double w[3], aw[3];
  vorn_vec3_diff(w, c, o);
  vorn_vec3_cross(aw, a, w);
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), d = vorn_vec3_dot(a, w);
  for (int k = 0; k < 3; ++k) out[k] = o[k] + w[k] * cu + aw[k] * su + a[k] * d * (1.0 - cu);
  return true;
}

bool VornSurfaceOfRevolution::evalNormal(double* out, const double* uv) const {
  return vorn_surface_fd_normal(*this, out, uv, true, profileClosed);
}

bool VornSurfaceOfRevolution::isSingularity(int side, double tol) const {
  if (side == kVornSideUMin || side == kVornSideUMax || profileClosed) return false;
  const double t = side == kVornSideVMin ? getVMin() : side == kVornSideVMax ? getVMax() : 0.0;
  double q[3];
  if (!localProfile.eval(q, t, 0.0)) return false;
  return tol > std::sqrt(q[0] * q[0] + q[1] * q[1]);
}

void VornSurfaceOfRevolution::creaseLines(std::vector<double>* u, std::vector<double>* v) const {
  u->clear();
  vorn_nurbs_crease_lines(v, profile, 1, profileClosed);
}

int VornSurfaceOfRevolution::seamCrossing(const double* uv1, const double* uv2, double) const {
  return vorn_seam_crossing(*this, uv1, uv2, true, profileClosed);
}

bool VornSurfaceOfRevolution::isVClosed() const {
  double a[3], b[3];
  if (!profile.eval(a, getVMin(), 0.0) || !profile.eval(b, getVMax(), 0.0)) return false;
  return vorn_pt3_distance(a, b) < 1e-10;
}

struct VornSurfaceOfRevolution::Search {
  double r, z, tol;
  double best = kVornUnset;
  double result = kVornUnset;
  VornNurbs piece;
};

// Depth-first search of the profile for the parameter whose point has distance r from the axis and
// height z, pruned by the control boxes of the trimmed pieces; remembers the closest middle seen.
bool VornSurfaceOfRevolution::searchProfile(Search& s, double t0, double t1, int depth) const {
  if (depth > 40) return false;
  VornBox3 b;
  if (!localProfile.trim1(s.piece, t0, t1) || !s.piece.getControlPointBox(&b)) return false;
  if (s.z < b.zmin - s.tol || s.z > b.zmax + s.tol) return false;
  // A box across the axis comes as near as the axis.
  const double ax = b.xmin <= 0.0 && b.xmax >= 0.0 ? 0.0 : std::fmin(std::fabs(b.xmin), std::fabs(b.xmax));
  const double ay = b.ymin <= 0.0 && b.ymax >= 0.0 ? 0.0 : std::fmin(std::fabs(b.ymin), std::fabs(b.ymax));
  const double bx = std::fmax(std::fabs(b.xmin), std::fabs(b.xmax)), by = std::fmax(std::fabs(b.ymin), std::fabs(b.ymax));
  const double rlo = std::sqrt(ay * ay + ax * ax), rhi = std::sqrt(by * by + bx * bx);
  double m = (t0 + t1) * 0.5;
  if (s.r < rlo - s.tol || s.r > rhi + s.tol) {
    double q[3];
    if (localProfile.eval(q, m, 0.0)) {
      const double dr = std::sqrt(q[0] * q[0] + q[1] * q[1]) - s.r, dz = q[2] - s.z;
      const double d = std::sqrt(dr * dr + dz * dz);
      if (s.best == kVornUnset || s.best > d) {
        s.best = d;
        s.result = m;
      }
    }
    return false;
  }
  if (s.tol > b.zmax - b.zmin && s.tol > rhi - rlo) {
    s.best = 0.0;
    s.result = m;
    return true;
  }
  double q0[3], q1[3];
  if (!localProfile.eval(q0, t0, 0.0) || !localProfile.eval(q1, t1, 0.0)) return false;
  if (std::fabs(q1[2] - q0[2]) > 1e-10) {
    double f = (s.z - q0[2]) / (q1[2] - q0[2]);
    f = std::fmax(0.0, std::fmin(1.0, f));
    const double tm = t0 + (t1 - t0) * f;
    double q[3];
    if (!localProfile.eval(q, tm, 0.0)) return false;
    if (s.tol > std::fabs(q[2] - s.z) && s.tol > std::fabs(std::sqrt(q[0] * q[0] + q[1] * q[1]) - s.r)) {
      s.best = 0.0;
      s.result = tm;
      return true;
    }
    if (0.2 < f && f < 0.8) m = tm;
  }
  return searchProfile(s, t0, m, depth + 1) || searchProfile(s, m, t1, depth + 1);
}

// The search stops at the first profile span within the tolerance, so its parameter is only as good
// as the span is short; Gauss-Newton steps on the distance in the (radius, height) half-plane move it
// to the profile point itself, so boundary points closer together than the tolerance keep their
// order along the face. A step is kept only when it comes closer.
void VornSurfaceOfRevolution::polishProfile(Search& s) const {
  auto miss = [&](double t, double* e, double* j) {
    double q[3], dq[3];
    if (!localProfile.evalDeriv(q, dq, t)) return false;
    const double r = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    e[0] = r - s.r;
    e[1] = q[2] - s.z;
    j[0] = r > 0.0 ? (q[0] * dq[0] + q[1] * dq[1]) / r : 0.0;
    j[1] = dq[2];
    return true;
  };
  double t = s.result, e[2], j[2];
  if (!miss(t, e, j)) return;
  double best = std::hypot(e[0], e[1]);
  for (int step = 0; step < 30 && best > 0.0; ++step) {
    const double jj = j[0] * j[0] + j[1] * j[1];
    if (!(jj > 0.0)) break;
    const double next = std::fmin(getVMax(), std::fmax(getVMin(), t - (e[0] * j[0] + e[1] * j[1]) / jj));
    if (std::fabs(next - t) <= 1e-15 * (std::fabs(t) + 1.0) || !miss(next, e, j)) break;
    const double d = std::hypot(e[0], e[1]);
    if (!(d < best)) break;
    best = d;
    t = next;
  }
  s.result = t;
}

namespace {

double axis_distance(const VornNurbs& local, double t) {
  double q[3];
  if (!local.eval(q, t, 0.0)) return HUGE_VAL;
  return std::hypot(q[0], q[1]);
}

// Spans of the profile whose control boxes come within tol of the axis, halved down to spans
// shorter than tol across the axis, into out as (t0, t1) pairs in order. The budget bounds the spans
// visited: a profile running along the axis stays near it everywhere (false then).
bool collect_near_axis(const VornNurbs& local, VornNurbs& piece, double t0, double t1, double tol, int depth,
                       int& budget, std::vector<double>& out) {
  if (--budget < 0) return false;
  VornBox3 b;
  if (!local.trim1(piece, t0, t1) || !piece.getControlPointBox(&b)) return false;
  const double dx = std::fmax(0.0, std::fmax(b.xmin, -b.xmax)), dy = std::fmax(0.0, std::fmax(b.ymin, -b.ymax));
  if (std::hypot(dx, dy) > tol) return true;
  if (depth < 60 && (b.xmax - b.xmin >= tol || b.ymax - b.ymin >= tol)) {
    const double m = 0.5 * (t0 + t1);
    return collect_near_axis(local, piece, t0, m, tol, depth + 1, budget, out) &&
           collect_near_axis(local, piece, m, t1, tol, depth + 1, budget, out);
  }
  if (!out.empty() && out.back() == t0)
    out.back() = t1;
  else
    out.insert(out.end(), {t0, t1});
  return true;
}

// The parameter nearest the axis in [a, c], a run of spans near it where the distance has one
// minimum: a ternary search finds it to rounding, so that the pole lies on the axis as closely as
// the profile allows.
double nearest_axis(const VornNurbs& local, double a, double c) {
  for (int i = 0; i < 200 && c > a; ++i) {
    const double l = a + (c - a) / 3.0, r = c - (c - a) / 3.0;
    if (!(l > a) || !(r < c)) break;
    if (axis_distance(local, l) <= axis_distance(local, r))
      c = r;
    else
      a = l;
  }
  return 0.5 * (a + c);
}

}  // namespace

std::vector<double> VornSurfaceOfRevolution::axisCrossings(double tol) const {
  std::vector<double> runs, crossings;
  VornNurbs piece;
  int budget = 20000;
  const double lo = getVMin(), hi = getVMax();
  if (!valid || !(hi > lo) || !collect_near_axis(localProfile, piece, lo, hi, tol, 0, budget, runs)) return crossings;
  std::vector<double> found;
  for (size_t i = 0; i + 1 < runs.size(); i += 2) {
    const double t = nearest_axis(localProfile, runs[i], runs[i + 1]);
    if (axis_distance(localProfile, t) <= tol) found.push_back(t);
  }
  double ends[2][3];
  if (!localProfile.eval(ends[0], lo, 0.0) || !localProfile.eval(ends[1], hi, 0.0)) return crossings;
  // Neighbouring spans find the same crossing; an end on the axis is a side's pole already.
  double last[3] = {0.0, 0.0, 0.0};
  for (double t : found) {
    double q[3];
    if (!localProfile.eval(q, t, 0.0)) continue;
    if (vorn_pt3_distance(q, ends[0]) <= tol || vorn_pt3_distance(q, ends[1]) <= tol) continue;
    if (!crossings.empty() && vorn_pt3_distance(q, last) <= tol) continue;
    crossings.push_back(t);
    for (int k = 0; k < 3; ++k) last[k] = q[k];
  }
  return crossings;
}

bool VornSurfaceOfRevolution::keepSpanAround(double t, const std::vector<double>& c) {
  if (c.empty()) return false;
  const double lo = getVMin(), hi = getVMax();
  VornNurbs kept;
  const auto next = std::upper_bound(c.begin(), c.end(), t);
  if (!profileClosed || (next != c.begin() && next != c.end())) {
    const double a = next == c.begin() ? lo : *(next - 1), b = next == c.end() ? hi : *next;
    if (!profile.trim1(kept, a, b)) return false;
  } else {
    // The span runs across the closed profile's seam: from the last crossing round to the first,
    // its parameters continuing past the end as eval reads them.
    VornNurbs tail, head;
    if (!profile.trim1(tail, c.back(), hi) || !profile.trim1(head, lo, c.front()) || !tail.append(kept, head))
      return false;
  }
  VornNurbs local(kept);
  if (!local.transform(&inverse)) return false;
  profile = kept;
  localProfile = local;
  profileClosed = false;
  return true;
}

bool VornSurfaceOfRevolution::solve(double* uv, double* dist, const double* point, double tol) const {
  double l[3];
  vorn_transform_apply_point(l, &inverse, point);
  const double angle = std::atan2(l[1], l[0]);
  Search s;
  s.r = std::sqrt(l[0] * l[0] + l[1] * l[1]);
  s.z = l[2];
  s.tol = tol;
  if (!searchProfile(s, getVMin(), getVMax(), 0)) {
    vorn_warning(vorn_errors(), "surface_of_revolution solve failed: returning closest value");
    // A point just past an end of the profile (a vertex a little beyond a pole that ends it) lies
    // outside every box the search looks in: the nearer end is the closest value.
    if (s.result == kVornUnset) {
      for (double end : {getVMin(), getVMax()}) {
        double q[3];
        if (!localProfile.eval(q, end, 0.0)) continue;
        const double d = std::hypot(std::hypot(q[0], q[1]) - s.r, q[2] - s.z);
        if (s.best == kVornUnset || s.best > d) {
          s.best = d;
          s.result = end;
        }
      }
    }
  }
  if (s.result == kVornUnset) {
    vorn_error(vorn_errors(), "Failed to solve SOR");
    return false;
  }
  polishProfile(s);
  double t = s.result;
  double u = kVornUnset;
  // A point at a pole has no angle of its own, as at a cone's apex, and the pole's own parameter.
  for (int side : {kVornSideVMin, kVornSideVMax}) {
    const double end = side == kVornSideVMin ? getVMin() : getVMax();
    double q[3];
    if (isSingularity(side, tol) && localProfile.eval(q, end, 0.0) &&
        tol > std::hypot(std::hypot(q[0], q[1]) - s.r, q[2] - s.z)) {
      s.r = 0.0;
      t = end;
      break;
    }
  }
  if (s.r >= 1e-10) {
    double q[3];
    if (!localProfile.eval(q, t, 0.0)) return false;
    u = angle - std::atan2(q[1], q[0]);
    if (u >= kVornTwoPi) u -= kVornTwoPi;
    if (u < 0) u += kVornTwoPi;
  }
  uv[0] = u;
  uv[1] = t;
  double p[3];
  const double at[2] = {u == kVornUnset ? 0.0 : u, t};
  if (!eval(p, at)) return false;
  if (dist) *dist = vorn_pt3_distance(point, p);
  return true;
}
