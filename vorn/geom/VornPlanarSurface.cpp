// The plane surface: points, normal and inversion by Cramer's rule.
#include "vorn/geom/VornPlanarSurface.h"

#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/points.h"

namespace {
double det3(const double* a, const double* b, const double* c) {
  double bc[3];
  // The triple product a . (b x c): swapping two arguments flips the sign, so callers must keep
  // the column order.
  vorn_vec3_cross(bc, b, c);
  return vorn_vec3_dot(a, bc);
}
}  // namespace

VornPlanarSurface::VornPlanarSurface(const double* o, const double* u, const double* v, const double* n) {
  vorn_pt3_copy(origin, o);
  vorn_vec3_copy(uAxis, u);
  vorn_vec3_copy(vAxis, v);
  vorn_vec3_copy(normal, n);
  // Computed once here, so a later change to the axes or normal must also renew det.
  det = det3(uAxis, vAxis, normal);
}

bool VornPlanarSurface::eval(double* out, const double* uv) const {
  for (int k = 0; k < 3; ++k) out[k] = origin[k] + uv[0] * uAxis[k] + uv[1] * vAxis[k];
  // The bound is absolute and depends on axis lengths: perpendicular axes of length 1e-6 with a
  // unit normal give 1e-12 and are refused.
  if (std::fabs(det) < 1e-10) {
    vorn_error(vorn_errors(), "VornPlanarSurface::eval: Have degenerate plane\n");
    return false;
  }
  return true;
}

bool VornPlanarSurface::evalNormal(double* out, const double*) const {
  vorn_vec3_copy(out, normal);
  return true;
}

bool VornPlanarSurface::evalPointNormal(double* point, double* out, bool* hasNormal, const double* uv) const {
  vorn_vec3_copy(out, normal);
  *hasNormal = true;
  return eval(point, uv);
}

// Degenerate axes would divide by a zero determinant and hand the faceter infinite parameters.
bool VornPlanarSurface::solve(double* uv, double* dist, const double* point, double) const {
  if (std::fabs(det) < 1e-10) {
    vorn_error(vorn_errors(), "VornPlanarSurface::solve: Have degenerate plane\n");
    return false;
  }
  double d[3];
  vorn_vec3_diff(d, point, origin);
  // Each numerator puts d in place of one column. With U = (2,0,0), V = (0,1,0), N = (0,0,1) and d
  // = (6,3,5), det is 2 and the answers are 3, 3 and 5. dist is signed and counted in lengths of
  // N.
  uv[0] = det3(d, vAxis, normal) / det;
  uv[1] = det3(uAxis, d, normal) / det;
  if (dist) *dist = det3(uAxis, vAxis, d) / det;
  return true;
}
