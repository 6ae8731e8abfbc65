// The extrusion surface: curve plus multiples of the vector, finite-difference normal and the
// inversion by a box search over the curve along the extrusion line.
#include "vorn/geom/VornSurfaceOfLinearExtrusion.h"

#include <cmath>
#include <initializer_list>

#include "vorn/geom/box_measures.h"
#include "vorn/geom/nurbs_creases.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"

namespace {
double clamp(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// The part of v across the unit direction d into out; answers its length.
double across(double* out, const double* v, const double* d) {
  const double along = vorn_vec3_dot(v, d);
  for (int k = 0; k < 3; ++k) out[k] = v[k] - along * d[k];
  return std::sqrt(vorn_vec3_dot(out, out));
}
}  // namespace

void VornSurfaceOfLinearExtrusion::creaseLines(std::vector<double>* u, std::vector<double>* v) const {
  vorn_nurbs_crease_lines(u, curve, 1, closed);
  v->clear();
}

bool vorn_line_box_test(const double* p, const double* d, const VornBox3& box, double tol, double* dist) {
  if (dist) *dist = kVornUnset;
  if (vorn_box3_contains(&box, p, tol)) return true;
  if (!vorn_box3_is_set(box)) return false;
  const double lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
  double best = kVornUnset;
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(d[k]) < 1e-10) continue;
    for (double s : {(lo[k] - tol - p[k]) / d[k], (tol + hi[k] - p[k]) / d[k]}) {
      const double q[3] = {p[0] + s * d[0], p[1] + s * d[1], p[2] + s * d[2]};
      if (vorn_box3_contains(&box, q, tol)) return true;
      const double c[3] = {clamp(q[0], lo[0], hi[0]), clamp(q[1], lo[1], hi[1]), clamp(q[2], lo[2], hi[2])};
      const double e = vorn_pt3_distance(q, c);
      if (best == kVornUnset || e < best) best = e;
    }
  }
  if (dist) *dist = best;
  return false;
}

VornSurfaceOfLinearExtrusion::VornSurfaceOfLinearExtrusion(const double* vector, const VornNurbs& c) : curve(c) {
  vorn_vec3_copy(direction, vector);
  double a[3], b[3];
  closed = curve.eval(a, curve.minU(), 0.0) && curve.eval(b, curve.maxU(), 0.0) && vorn_pt3_distance(a, b) < 1e-10;
}

VornSurfaceOfLinearExtrusion::~VornSurfaceOfLinearExtrusion() { curve.release(); }

bool VornSurfaceOfLinearExtrusion::eval(double* out, const double* uv) const {
  double c[3];
  if (!curve.eval(c, closed ? vorn_wrap_into(uv[0], curve.minU(), curve.maxU()) : uv[0], 0.0)) return false;
  for (int k = 0; k < 3; ++k) out[k] = c[k] + uv[1] * direction[k];
  return true;
}

bool VornSurfaceOfLinearExtrusion::evalNormal(double* out, const double* uv) const {
  return vorn_surface_fd_normal(*this, out, uv, isUClosed(), false);
}

int VornSurfaceOfLinearExtrusion::seamCrossing(const double* uv1, const double* uv2, double) const {
  return isUClosed() ? vorn_seam_crossing(*this, uv1, uv2, true, false) : 0;
}

struct VornSurfaceOfLinearExtrusion::Search {
  const double* point;
  double tol;
  double best = kVornUnset;
  double uv[2] = {kVornUnset, kVornUnset};
  double found = kVornUnset;  // distance of the point from the surface point answered
  VornNurbs piece;
};

// One step over [t0, t1]: the line through the point along D against the piece's control box; a
// hit is answered at the curve's middle when the line passes within tol of it, else the halves are
// searched while the box is larger than tol.
bool VornSurfaceOfLinearExtrusion::searchRange(Search& s, double t0, double t1, int depth) const {
  if (depth > 30 || t1 - t0 < 1e-10) return false;
  VornBox3 b;
  if (!curve.trim1(s.piece, t0, t1) || !s.piece.getControlPointBox(&b)) return false;
  const double m = (t0 + t1) * 0.5;
  double c[3];
  if (!curve.eval(c, m, 0.0)) return false;
  double miss = kVornUnset;
  if (vorn_line_box_test(s.point, direction, b, s.tol, &miss)) {
    double f[3], sv = 0.0;
    vorn_pt3_project_on_line_dir(f, &sv, c, direction, s.point);
    const double g = vorn_pt3_distance(s.point, f);
    if (s.tol > g) {
      s.uv[0] = m;
      s.uv[1] = sv;
      s.found = g;
      return true;
    }
    if (s.tol > vorn_box3_diagonal(b)) {
      if (s.best == kVornUnset || g < s.best) s.best = g;
      return false;
    }
    return searchRange(s, t0, m, depth + 1) || searchRange(s, m, t1, depth + 1);
  }
  if (miss != kVornUnset && (s.best == kVornUnset || miss < s.best)) s.best = miss;
  return false;
}

// The search answers the middle of a curve span whose line passes within the tolerance: a
// parameter only as good as the span is short. Boundary points closer together than the tolerance
// (two edges meeting at a small angle) would then share parameters or swap their order, and the
// face's loop would cross itself. Newton steps on the distance across the extrusion direction move
// the parameter to the curve point the line really passes through.
void VornSurfaceOfLinearExtrusion::polish(Search& s) const {
  double d[3];
  vorn_vec3_copy(d, direction);
  const double len = std::sqrt(vorn_vec3_dot(d, d));
  if (!(len > 0.0)) return;
  for (double& x : d) x /= len;
  double t = s.uv[0], best = s.found;
  const double lo = curve.minU(), hi = curve.maxU();
  for (int step = 0; step < 30; ++step) {
    double c[3], dc[3];
    if (!curve.evalDeriv(c, dc, t)) return;
    double gap[3], off[3], slope[3];
    vorn_vec3_diff(gap, c, s.point);
    const double miss = across(off, gap, d);
    if (miss <= best) {
      best = miss;
      s.uv[0] = t;
    }
    const double rate = across(slope, dc, d);
    if (!(rate > 0.0) || miss == 0.0) break;
    const double next = clamp(t - vorn_vec3_dot(off, slope) / (rate * rate), lo, hi);
    if (std::fabs(next - t) <= 1e-15 * (std::fabs(t) + 1.0)) break;
    t = next;
  }
  double c[3], f[3], sv = 0.0;
  if (!curve.eval(c, s.uv[0], 0.0)) return;
  vorn_pt3_project_on_line_dir(f, &sv, c, direction, s.point);
  s.uv[1] = sv;
  s.found = vorn_pt3_distance(s.point, f);
}

// Passes after the first run with three times the closest distance seen, so a point off the
// surface is still placed; dist then tells how far off it was (0 only for a first-pass answer).
bool VornSurfaceOfLinearExtrusion::solve(double* uv, double* dist, const double* point, double tol) const {
  Search s;
  s.point = point;
  s.tol = tol;
  for (int pass = 0; pass < 20; ++pass) {
    if (searchRange(s, curve.minU(), curve.maxU(), 0)) {
      polish(s);
      uv[0] = s.uv[0];
      uv[1] = s.uv[1];
      if (dist) *dist = pass == 0 ? 0.0 : s.found;
      return true;
    }
    s.tol = s.best == kVornUnset ? s.tol : s.best * 3.0;
    s.best = kVornUnset;
  }
  if (dist) *dist = kVornUnset;
  return false;
}
