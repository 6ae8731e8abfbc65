// Shared behaviour of the surface classes: base slot answers, the generic solver, the seam rule and
// the finite-difference normal.
#include "vorn/geom/VornSurface.h"

#include <cmath>
#include <initializer_list>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/points.h"
#include "vorn/geom/recent_angles.h"

bool VornSurface::isBounded() const { return hasUMin() && hasUMax() && hasVMin() && hasVMax(); }

// Point k goes to slot k - 1, so neither end of the line is written. With divisions 4 the loop
// evaluates k = 1, 2, 3 and answers 3; if k = 3 fails it answers 2, and the first two slots stay
// valid. One division has no inner point and answers 0.
int VornSurface::evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const {
  const double step[2] = {(uvEnd[0] - uvStart[0]) / divisions, (uvEnd[1] - uvStart[1]) / divisions};
  for (int k = 1; k < divisions; ++k) {
    // vorn_iso_direction forms its steps by the same division, so an override must also use start
    // + k * step, not a running sum, to match these points exactly.
    const double uv[2] = {uvStart[0] + k * step[0], uvStart[1] + k * step[1]};
    if (!eval(points + 3 * (k - 1), uv)) return k - 1;
  }
  return divisions - 1;
}

void VornSurface::getSideParam(double* out, int side) const {
  if (!out) return;
  // Only a single bit matches: a combination such as 5 leaves out untouched.
  switch (side) {
    case kVornSideUMin: out[0] = getUMin(); out[1] = kVornUnset; break;
    case kVornSideUMax: out[0] = getUMax(); out[1] = kVornUnset; break;
    case kVornSideVMin: out[0] = kVornUnset; out[1] = getVMin(); break;
    case kVornSideVMax: out[0] = kVornUnset; out[1] = getVMax(); break;
    default: break;
  }
}

// The solver keeps a pointer to this surface, so the surface must outlive it.
VornSurfaceSolver* VornSurfaceWithSolver::makeSolver(double tol) const { return new VornGenericSolver(this, tol); }

bool VornGenericSolver::solve(double* uv, double* dist, const double* point) {
  return surface->solve(uv, dist, point, tolerance);
}

// The start is ignored because the surface's solve takes none; the answer is the same as solve's.
bool VornGenericSolver::solveFrom(double* uv, double* dist, const double* point, const double*) {
  return surface->solve(uv, dist, point, tolerance);
}

int vorn_return_one() { return 1; }

// For bounds 0 and 6.28, going from 0.1 to 6.0 gives down 0.38, direct 5.9 and up 12.18, so the
// answer is 1; the reverse trip answers 2.
int vorn_seam_rule(double lo, double hi, double a, double b) {
  const double down = (hi - b) + (a - lo);
  const double direct = std::fabs(a - b);
  const double up = (hi - a) + (b - lo);
  // Ties go to the direct way, so two values exactly half a period apart count as no crossing.
  if (down >= direct && direct <= up) return 0;
  return down <= up ? 1 : 2;
}

void vorn_placement_sphere_direction(double* out, const double* e, double u, double v) {
  double su, cu, sv, cv;
  vorn_sincos_recent(u, &su, &cu);
  vorn_sincos_recent(v, &sv, &cv);
  const double c = cv * cu, s = cv * su, z = sv;
  // The translation in e[12] to e[14] is left out because this is a direction; its length is 1
  // only when the axes are orthonormal.
  for (int k = 0; k < 3; ++k) out[k] = c * e[k] + s * e[4 + k] + z * e[8 + k];
}

// The dot product is symmetric, so j starts at i. A mirrored frame passes too, since handedness is
// not tested.
bool vorn_placement_is_rigid(const double* e) {
  const double* axis[3] = {e, e + 4, e + 8};
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      if (std::fabs(vorn_vec3_dot(axis[i], axis[j]) - (i == j ? 1.0 : 0.0)) > 1e-12) return false;
    }
  }
  return true;
}

int vorn_seam_crossing(const VornSurface& surface, const double* uv1, const double* uv2, bool inU, bool inV) {
  int bits = 0;
  if (inU && uv1[0] != kVornUnset && uv2[0] != kVornUnset)
    bits |= vorn_seam_rule(surface.getUMin(), surface.getUMax(), uv1[0], uv2[0]);
  // The shift turns the rule's 1 and 2 into the v bits 4 and 8, which keeps them apart from the u
  // bits.
  if (inV && uv1[1] != kVornUnset && uv2[1] != kVornUnset)
    bits |= vorn_seam_rule(surface.getVMin(), surface.getVMax(), uv1[1], uv2[1]) << 2;
  return bits;
}

namespace {

// Difference eval(b) - eval(a) along one direction at step f, wrapped across a closed direction and
// made one-sided at an open bound; false when it fails or is shorter than 1e-10.
bool fd_difference(const VornSurface& s, double* out, const double* uv, int dir, double f, double w, bool closed) {
  const bool hasMin = dir == 0 ? s.hasUMin() : s.hasVMin();
  const bool hasMax = dir == 0 ? s.hasUMax() : s.hasVMax();
  const double lo = dir == 0 ? s.getUMin() : s.getVMin();
  const double hi = dir == 0 ? s.getUMax() : s.getVMax();
  const double x = uv[dir];
  double a = x - f, b = x + f;
  if (hasMin && a < lo) {
    if (closed) {
      // One period on is the same place: with lo 0, w 6.28 and a = -0.01, a becomes 6.27.
      a += w;
    } else {
      // The interval slides inside the bound and keeps its width 2f: x = lo = 0 with f = 0.001
      // gives 0 to 0.002.
      a = lo;
      b = lo + 2 * f;
    }
  } else if (hasMax && b > hi) {
    if (closed) {
      b -= w;
    } else {
      b = hi;
      a = hi - 2 * f;
    }
  }
  double pa[2] = {uv[0], uv[1]}, pb[2] = {uv[0], uv[1]};
  pa[dir] = a;
  pb[dir] = b;
  double qa[3], qb[3];
  if (!s.eval(qa, pa) || !s.eval(qb, pb)) return false;
  vorn_vec3_diff(out, qb, qa);
  return vorn_vec3_length(out) > 1e-10;
}

bool fd_u(const VornSurface& s, double* du, const double* uv, bool uClosed) {
  const double w = (s.hasUMin() && s.hasUMax()) ? s.getUMax() - s.getUMin() : 1.0;
  // The step grows from w / 10000 to w / 10 until the difference is long enough to give a
  // direction.
  for (double k : {10000.0, 1000.0, 100.0, 10.0})
    if (fd_difference(s, du, uv, 0, w / k, w, uClosed)) return true;
  return false;
}

}  // namespace

// The normal is the u difference crossed with the v difference, so its sign follows the
// parametrization. out is written only on success.
bool vorn_surface_fd_normal(const VornSurface& s, double* out, const double* uv, bool uClosed, bool vClosed) {
  double du[3], dv[3];
  const bool bothV = s.hasVMin() && s.hasVMax();
  const double wv = bothV ? s.getVMax() - s.getVMin() : 1.0;
  bool okU = fd_u(s, du, uv, uClosed);
  const bool okV = fd_difference(s, dv, uv, 1, wv / 1000.0, wv, vClosed);
  if (!okU && !okV) {
    vorn_error(vorn_errors(), "Could not eval normal: U and V failed");
    return false;
  }
  if (!okU) {
    // At a collapsed side the u difference vanishes: take it a little way inside.
    const double g = bothV ? wv / 1000.0 : 1.0 / 1000.0;
    // The move goes inward from either v side: for v from -1 to 1, g is 0.002, so v = 1 is taken
    // at 0.998 and v = -1 at -0.998. dv keeps its value from the original uv.
    const double moved[2] = {uv[0], s.hasVMax() && s.getVMax() < uv[1] + g ? uv[1] - g : uv[1] + g};
    if (!fd_u(s, du, moved, uClosed)) {
      vorn_error(vorn_errors(), "Could not eval normal: failed to update du");
      return false;
    }
  } else if (!okV) {
    vorn_error(vorn_errors(), "Could not eval normal: possible singularity in V");
    return false;
  }
  vorn_vec3_normalize(du, du);
  vorn_vec3_normalize(dv, dv);
  if (vorn_vec3_length(du) < 1e-10 || vorn_vec3_length(dv) < 1e-10) return false;
  double n[3];
  vorn_vec3_cross(n, du, dv);
  vorn_vec3_normalize(out, n);
  return true;
}

void VornSurface::creaseLines(std::vector<double>* u, std::vector<double>* v) const {
  u->clear();
  v->clear();
}
