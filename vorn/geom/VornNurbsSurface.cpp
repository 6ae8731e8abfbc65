// The spline surface: side boxes and closed flags at construction, wrapped evaluation, normal with a
// retry, singular sides and seam rules.
#include "vorn/geom/VornNurbsSurface.h"

#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornNurbsSolver.h"
#include "vorn/geom/nurbs_creases.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"

namespace {
// True when the control points (i, j) of two rows agree in all four components within 1e-10;
// ok is cleared when a point cannot be read.
bool rows_equal(const VornNurbs& s, bool alongU, int32_t count, bool* ok) {
  const int32_t nu = s.controlPointCountU(), nv = s.controlPointCountV();
  for (int32_t k = 0; k < count; ++k) {
    double a[4], b[4];
    // k runs along the compared rows, so count must be the other direction's point count:
    // controlPointCountV with alongU, controlPointCountU without. A mismatch returns false and
    // leaves ok alone, which keeps an open surface apart from a read failure.
    const bool read = alongU ? s.getControlPointRawUV(a, 0, k) && s.getControlPointRawUV(b, nu - 1, k)
                             : s.getControlPointRawUV(a, k, 0) && s.getControlPointRawUV(b, k, nv - 1);
    if (!read) {
      *ok = false;
      return false;
    }
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a[c] - b[c]) > 1e-10) return false;
  }
  return true;
}

// True when the boundaries u = min and u = max (or v = min and v = max with `alongU` false) coincide
// within 1e-10 at 11 samples.
bool sides_coincide(const VornNurbs& s, bool alongU) {
  const double us = s.minU(), ue = s.maxU(), vs = s.minV(), ve = s.maxV();
  for (int i = 0; i <= 10; ++i) {
    const double u = us + (i / 10.0) * (ue - us), v = vs + (i / 10.0) * (ve - vs);
    double a[3], b[3];
    const bool read = alongU ? s.eval(a, us, v) && s.eval(b, ue, v) : s.eval(a, u, vs) && s.eval(b, u, ve);
    // A failed evaluation counts as an open side, with no separate error as in rows_equal.
    if (!read || vorn_pt3_distance(a, b) > 1e-10) return false;
  }
  return true;
}

}  // namespace

VornNurbsSurface::VornNurbsSurface(const VornNurbs& s, double unc, double sz, bool isBounded)
    : spline(s), uncertainty(unc), size(sz), bounded(isBounded) {
  uSamplesClosed = sides_coincide(spline, true);
  vSamplesClosed = sides_coincide(spline, false);
  const double us = spline.minU(), ue = spline.maxU(), vs = spline.minV(), ve = spline.maxV();
  // Each rectangle has no width in one direction, and their order must match the index
  // isSingularity uses into sideBoxes. A failure in the loop returns at once, so valid,
  // allCornersEqual and both control-point closed flags stay false while the sampled flags are
  // already set.
  const double rects[4][4] = {{us, us, vs, ve}, {ue, ue, vs, ve}, {us, ue, vs, vs}, {us, ue, ve, ve}};
  VornNurbs side;
  for (int k = 0; k < 4; ++k)
    if (!spline.trim2(side, rects[k][0], rects[k][1], rects[k][2], rects[k][3]) ||
        !side.getControlPointBox(&sideBoxes[k]))
      return;
  double p00[3], p10[3], p01[3], p11[3];
  allCornersEqual = spline.eval(p00, us, vs) && spline.eval(p10, ue, vs) && spline.eval(p01, us, ve) &&
                    spline.eval(p11, ue, ve) && vorn_pt3_distance(p00, p10) <= 1e-10 &&
                    vorn_pt3_distance(p00, p01) <= 1e-10 && vorn_pt3_distance(p00, p11) <= 1e-10;
  bool ok = true;
  // Sides whose boxes lie apart cannot have equal rows, so the comparison is skipped and the flag
  // stays false without counting as a failure. An unreadable control point clears ok, which also
  // skips the v test and leaves valid false.
  if (vorn_box3_intersects(&sideBoxes[0], &sideBoxes[1], 1e-10))
    uClosedFlag = rows_equal(spline, true, spline.controlPointCountV(), &ok);
  if (ok && vorn_box3_intersects(&sideBoxes[2], &sideBoxes[3], 1e-10))
    vClosedFlag = rows_equal(spline, false, spline.controlPointCountU(), &ok);
  valid = ok;
}

VornNurbsSurface::~VornNurbsSurface() { spline.release(); }

bool VornNurbsSurface::eval(double* out, const double* uv) const {
  const double u = vorn_wrap_into(uv[0], spline.minU(), spline.maxU()), v = vorn_wrap_into(uv[1], spline.minV(), spline.maxV());
  return spline.eval(out, u, v) != 0;
}

int VornNurbsSurface::evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const {
  constexpr int kMost = 16;
  double step[2], fixed;
  const int along = vorn_iso_direction(uvStart, uvEnd, divisions, step, &fixed);
  // params has room for 16 points, so 17 divisions are the most handled here; more go to the base
  // class, as does a negative direction.
  if (along < 0 || divisions - 1 > kMost) return VornSurface::evalIsoPoints(points, uvStart, uvEnd, divisions);
  const double us = spline.minU(), ue = spline.maxU(), vs = spline.minV(), ve = spline.maxV();
  double params[2 * kMost];
  // Both ends are left out: 4 divisions give 3 points, at k = 1, 2 and 3, filling params[0] to
  // params[5].
  for (int k = 1; k < divisions; ++k) {
    const double uv[2] = {uvStart[0] + k * step[0], uvStart[1] + k * step[1]};
    params[2 * (k - 1)] = vorn_wrap_into(uv[0], us, ue);
    params[2 * (k - 1) + 1] = vorn_wrap_into(uv[1], vs, ve);
  }
  return spline.evalLine(points, params, divisions - 1, 1 - along);
}

bool VornNurbsSurface::evalNormal(double* out, const double* uv) const {
  const double us = spline.minU(), ue = spline.maxU(), vs = spline.minV(), ve = spline.maxV();
  double u = vorn_wrap_into(uv[0], us, ue), v = vorn_wrap_into(uv[1], vs, ve);
  if (spline.normal(out, u, v)) return true;
  // Stepping towards the middle keeps the parameter inside its range: over 0 to 10, u = 0 becomes
  // 0.01 and u = 10 becomes 9.99.
  u += ((ue + us) * 0.5 >= u ? 1.0 : -1.0) * (ue - us) / 1000.0;
  v += ((ve + vs) * 0.5 >= v ? 1.0 : -1.0) * (ve - vs) / 1000.0;
  return spline.normal(out, u, v) != 0;
}

bool VornNurbsSurface::evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const {
  const double u = vorn_wrap_into(uv[0], spline.minU(), spline.maxU()), v = vorn_wrap_into(uv[1], spline.minV(), spline.maxV());
  // Value 1 in the result stands for the point and value 2 for the normal. When only the normal is
  // lacking, evalNormal may take it from shifted parameters, while the point stays at the ones
  // asked for.
  const int got = spline.pointAndNormal(point, normal, u, v);
  if (!(got & 1)) return false;
  *hasNormal = (got & 2) != 0 || evalNormal(normal, uv);
  return true;
}

VornSurfaceSolver* VornNurbsSurface::makeSolver(double tol) const {
  // The memo is kept only while it describes the record spline now holds; otherwise new solvers
  // would be given patches of another surface.
  if (!patchMemo_ || !patchMemo_->spline.sharesRecordWith(spline)) patchMemo_ = std::make_shared<VornNurbsPatchMemo>(spline);
  VornNurbsSolver* solver = new VornNurbsSolver(spline, tol, size, patchMemo_);
  // The tree can only be checked once the solver exists. A returned solver belongs to the caller,
  // as VornOffsetSurfaceSolver shows by deleting its own.
  if (!solver->hasTree()) {
    delete solver;
    return nullptr;
  }
  return solver;
}

void VornNurbsSurface::creaseLines(std::vector<double>* u, std::vector<double>* v) const {
  // The seam crease goes by the sampled flags, while seamCrossing goes by equal control-point
  // rows. The two can differ, as boundaries may coincide without their end rows being equal.
  vorn_nurbs_crease_lines(u, spline, 1, uSamplesClosed);
  vorn_nurbs_crease_lines(v, spline, 2, vSamplesClosed);
}

bool VornNurbsSurface::isSingularity(int side, double tol) const {
  int k;
  switch (side) {
    case kVornSideUMin: k = 0; break;
    case kVornSideUMax: k = 1; break;
    case kVornSideVMin: k = 2; break;
    case kVornSideVMax: k = 3; break;
    default:
      vorn_error(vorn_errors(), "isSingularity: bad edge: %d", side);
      return false;
  }
  const VornBox3& b = sideBoxes[k];
  // A box left unset by an early return in the constructor has no corners to measure; it counts as
  // having no extent.
  if (!vorn_box3_is_set(b)) return tol > 0.0;
  const double lo[3] = {b.xmin, b.ymin, b.zmin}, hi[3] = {b.xmax, b.ymax, b.zmax};
  // The diagonal bounds the whole side, not just the gap between its ends, so a closed boundary
  // loop is not mistaken for a pole. The test is strict: a box of 3 by 4 by 0 is singular at tol
  // 5.1 but not at 5.
  return tol > vorn_pt3_distance(lo, hi);
}

int VornNurbsSurface::seamCrossing(const double* uv1, const double* uv2, double) const {
  return vorn_seam_crossing(*this, uv1, uv2, uClosedFlag, vClosedFlag);
}
