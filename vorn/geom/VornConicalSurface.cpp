// The cone surface: points, normals on either nappe, apex side and closed-form inversion.
#include "vorn/geom/VornConicalSurface.h"

#include <algorithm>
#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/iso_angle_points.h"
#include "vorn/geom/points.h"
#include "vorn/geom/recent_angles.h"

VornConicalSurface::VornConicalSurface(const VornTransform& p, double r, double a, double unc)
    : placement(p), radius(r), semiAngle(a), tanAngle(std::tan(a)), uncertainty(unc) {
  apexParam = std::fabs(tanAngle) < 1e-10 ? kVornUnset : -radius / tanAngle;
  const double* e = placement.e;
  const double va = apexParam == kVornUnset ? 0.0 : apexParam;
  for (int k = 0; k < 3; ++k) apex[k] = e[12 + k] + va * e[8 + k];
  vorn_transform_invert(&inverse, &placement);
  rigid = vorn_placement_is_rigid(placement.e);
}

namespace {

// The point of a cone from the sine and cosine of its angle and its height (eval and evalIsoPoints
// share it, so that both answer the same bits).
inline void cone_point(double* out, const double* e, double radius, double tanAngle, double su, double cu, double v) {
  const double rho = radius + v * tanAngle;
  const double c = rho * cu, s = rho * su;
  out[0] = e[12] + c * e[0] + s * e[4] + v * e[8];
  out[1] = e[13] + c * e[1] + s * e[5] + v * e[9];
  out[2] = e[14] + c * e[2] + s * e[6] + v * e[10];
}

}  // namespace

// The angle's sine and cosine through the table of recent angles: a lattice's points share them.
bool VornConicalSurface::eval(double* out, const double* uv) const {
  double su, cu;
  vorn_sincos_recent(uv[0], &su, &cu);
  cone_point(out, placement.e, radius, tanAngle, su, cu, uv[1]);
  return true;
}

int VornConicalSurface::evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const {
  // The frame and radius copied: read through this, they were read again after every point
  // written, as the points might have been the frame.
  double e[16];
  std::copy(placement.e, placement.e + 16, e);
  const double r = radius, t = tanAngle;
  const auto point = [&e, r, t](double* out, double su, double cu, double v) { cone_point(out, e, r, t, su, cu, v); };
  if (vorn_iso_angle_height_points(points, uvStart, uvEnd, divisions, point)) return divisions - 1;
  return VornSurface::evalIsoPoints(points, uvStart, uvEnd, divisions);
}

// The normal follows the parameterisation (du x dv) on both nappes, so it points away from the axis
// everywhere; at the apex itself it is the limit from the face's nappe.
bool VornConicalSurface::evalNormal(double* out, const double* uv) const {
  double su, cu;
  vorn_sincos_recent(uv[0], &su, &cu);
  return normalAt(out, uv, cu, su);
}

bool VornConicalSurface::evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const {
  double su, cu;
  vorn_sincos_recent(uv[0], &su, &cu);
  cone_point(point, placement.e, radius, tanAngle, su, cu, uv[1]);
  *hasNormal = normalAt(normal, uv, cu, su);
  return true;
}

// The cosine and sine of u are the point's direction from the axis (turned where the radius is
// negative): no trigonometry. Near the axis (the apex) they come from uv.
bool VornConicalSurface::evalNormalAtPoint(double* normal, const double* point, const double* uv) const {
  const double rho = radius + uv[1] * tanAngle;
  if (!rigid || rho == 0.0) return evalNormal(normal, uv);
  const double* e = placement.e;
  const double d[3] = {point[0] - e[12], point[1] - e[13], point[2] - e[14]};
  const double c = d[0] * e[0] + d[1] * e[1] + d[2] * e[2], s = d[0] * e[4] + d[1] * e[5] + d[2] * e[6];
  const double length = std::sqrt(c * c + s * s);
  if (!(length > 0.5 * std::fabs(rho))) return evalNormal(normal, uv);
  const double f = (rho > 0.0 ? 1.0 : -1.0) / length;
  return normalAt(normal, uv, f * c, f * s);
}

bool VornConicalSurface::normalAt(double* out, const double* uv, double c, double s) const {
  const double rho = radius + uv[1] * tanAngle;
  double sign = rho > 0.0 ? 1.0 : -1.0;
  if (rho == 0.0 || uv[1] == apexParam) {
    if (branch == 0) return false;
    sign = branch * tanAngle > 0.0 ? 1.0 : -1.0;
  }
  const double* e = placement.e;
  const double f = sign / std::sqrt(tanAngle * tanAngle + 1.0);
  for (int k = 0; k < 3; ++k) out[k] = f * (c * e[k] + s * e[4 + k] - tanAngle * e[8 + k]);
  return true;
}

bool VornConicalSurface::isSingularity(int side, double) const {
  if (branch > 0) return side == kVornSideVMin;
  if (branch < 0) return side == kVornSideVMax;
  return false;
}

void VornConicalSurface::getSideParam(double* out, int side) const {
  if (!out || (side != kVornSideVMin && side != kVornSideVMax)) return;
  out[0] = kVornUnset;
  out[1] = apexParam;
}

int VornConicalSurface::seamCrossing(const double* uv1, const double* uv2, double) const {
  return vorn_seam_crossing(*this, uv1, uv2, true, false);
}

bool VornConicalSurface::solve(double* uv, double* dist, const double* point, double tol) const {
  double l[3];
  vorn_transform_apply_point(l, &inverse, point);
  if (apexParam != kVornUnset && tol > vorn_pt3_distance(point, apex)) {
    uv[0] = kVornUnset;
    uv[1] = l[2];
    return true;
  }
  double u = std::atan2(l[1], l[0]);
  // Below the apex the cone's radius is negative: the point lies opposite its angle.
  if (radius + l[2] * tanAngle < 0.0) u = std::atan2(-l[1], -l[0]);
  if (u < 0) u += kVornTwoPi;
  uv[0] = u;
  uv[1] = l[2];
  double q[3];
  eval(q, uv);
  const double d = vorn_pt3_distance(point, q);
  if (dist) *dist = d;
  if (d > uncertainty && !warnedOff_.exchange(true, std::memory_order_relaxed))
    vorn_warning(vorn_errors(), "cone distance > uncert: a point lies %g off the cone", d);
  return true;
}
