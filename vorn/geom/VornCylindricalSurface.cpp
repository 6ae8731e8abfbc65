// The cylinder surface: points, normals, seam rule and closed-form inversion.
#include "vorn/geom/VornCylindricalSurface.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/iso_angle_points.h"
#include "vorn/geom/points.h"
#include "vorn/geom/recent_angles.h"

VornCylindricalSurface::VornCylindricalSurface(const VornTransform& p, double r, double unc)
    : placement(p), radius(r), uncertainty(unc) {
  vorn_transform_invert(&inverse, &placement);
  rigid = vorn_placement_is_rigid(placement.e);
}

namespace {

// The point of a cylinder from the sine and cosine of its angle and its height (eval and
// evalIsoPoints share it, so that both answer the same bits). Written out: the compiler kept a
// three-step loop.
inline void cylinder_point(double* out, const double* e, double radius, double su, double cu, double v) {
  const double c = radius * cu, s = radius * su;
  out[0] = e[12] + c * e[0] + s * e[4] + v * e[8];
  out[1] = e[13] + c * e[1] + s * e[5] + v * e[9];
  out[2] = e[14] + c * e[2] + s * e[6] + v * e[10];
}

}  // namespace

bool VornCylindricalSurface::eval(double* out, const double* uv) const {
  double su, cu;
  vorn_sincos_recent(uv[0], &su, &cu);
  cylinder_point(out, placement.e, radius, su, cu, uv[1]);
  return true;
}

int VornCylindricalSurface::evalIsoPoints(double* points, const double* uvStart, const double* uvEnd,
                                          int divisions) const {
  // The frame and radius copied: read through this, they were read again after every point
  // written, as the points might have been the frame.
  double e[16];
  std::copy(placement.e, placement.e + 16, e);
  const double r = radius;
  const auto point = [&e, r](double* out, double su, double cu, double v) { cylinder_point(out, e, r, su, cu, v); };
  if (vorn_iso_angle_height_points(points, uvStart, uvEnd, divisions, point)) return divisions - 1;
  return VornSurface::evalIsoPoints(points, uvStart, uvEnd, divisions);
}

bool VornCylindricalSurface::evalNormal(double* out, const double* uv) const {
  const double* e = placement.e;
  double s, c;
  vorn_sincos_recent(uv[0], &s, &c);
  for (int k = 0; k < 3; ++k) out[k] = c * e[k] + s * e[4 + k];
  return true;
}

bool VornCylindricalSurface::evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const {
  const double* e = placement.e;
  double su, cu;
  vorn_sincos_recent(uv[0], &su, &cu);
  for (int k = 0; k < 3; ++k) {
    normal[k] = cu * e[k] + su * e[4 + k];
    point[k] = e[12 + k] + radius * cu * e[k] + radius * su * e[4 + k] + uv[1] * e[8 + k];
  }
  *hasNormal = true;
  return true;
}

// The normal is the direction from the axis: no sine or cosine of uv.
bool VornCylindricalSurface::evalNormalAtPoint(double* normal, const double* point, const double* uv) const {
  if (!(radius > 0.0) || !rigid) return evalNormal(normal, uv);
  double radial[3];
  const double length = vorn_placement_axis_offset(radial, placement.e, point);
  if (!(length > 0.5 * radius)) return evalNormal(normal, uv);
  for (int k = 0; k < 3; ++k) normal[k] = radial[k] / length;
  return true;
}

bool VornCylindricalSurface::closedFormDistance(const double* point, double* dist) const {
  return VornCylindricalSurface::closedFormDistances(point, 1, dist);
}

bool VornCylindricalSurface::closedFormDistances(const double* points, int count, double* dists) const {
  if (!(radius > 0.0) || !rigid) return false;
  for (int i = 0; i < count; ++i) {
    double l[3];
    vorn_placement_local_point(l, placement.e, points + 3 * i);
    dists[i] = std::fabs(std::sqrt(l[0] * l[0] + l[1] * l[1]) - radius);
  }
  return true;
}

int VornCylindricalSurface::seamCrossing(const double* uv1, const double* uv2, double) const {
  return vorn_seam_crossing(*this, uv1, uv2, true, false);
}

bool VornCylindricalSurface::solve(double* uv, double* dist, const double* point, double) const {
  double l[3];
  vorn_transform_apply_point(l, &inverse, point);
  double u = std::atan2(l[1], l[0]);
  if (u < 0) u += kVornTwoPi;
  uv[0] = u;
  uv[1] = l[2];
  if (dist) {
    double q[3];
    eval(q, uv);
    *dist = vorn_pt3_distance(point, q);
  }
  return true;
}
