// The sphere surface: points, normals, poles and closed-form inversion.
#include "vorn/geom/VornSphericalSurface.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/iso_angle_points.h"
#include "vorn/geom/points.h"
#include "vorn/geom/recent_angles.h"

VornSphericalSurface::VornSphericalSurface(const VornTransform& p, double r, double unc)
    : placement(p), radius(r), uncertainty(unc) {
  vorn_transform_invert(&inverse, &placement);
  rigid = vorn_placement_is_rigid(placement.e);
  const double* e = placement.e;
  for (int k = 0; k < 3; ++k) {
    northPole[k] = e[12 + k] + radius * e[8 + k];
    southPole[k] = e[12 + k] - radius * e[8 + k];
  }
}

namespace {

// The point of a sphere from the sines and cosines of its angles (eval and evalIsoPoints share it,
// so that both answer the same bits). Written out: the compiler kept a three-step loop.
inline void sphere_point(double* out, const double* e, double radius, double su, double cu, double sv, double cv) {
  const double rv = radius * cv;
  const double c = rv * cu, s = rv * su, z = radius * sv;
  out[0] = e[12] + c * e[0] + s * e[4] + z * e[8];
  out[1] = e[13] + c * e[1] + s * e[5] + z * e[9];
  out[2] = e[14] + c * e[2] + s * e[6] + z * e[10];
}

}  // namespace

bool VornSphericalSurface::eval(double* out, const double* uv) const {
  double su, cu, sv, cv;
  vorn_sincos_recent(uv[0], &su, &cu);
  vorn_sincos_recent(uv[1], &sv, &cv);
  sphere_point(out, placement.e, radius, su, cu, sv, cv);
  return true;
}

int VornSphericalSurface::evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const {
  // The frame and radius copied: read through this, they were read again after every point
  // written, as the points might have been the frame.
  double e[16];
  std::copy(placement.e, placement.e + 16, e);
  const double r = radius;
  const auto point = [&e, r](double* out, double su, double cu, double sv, double cv) {
    sphere_point(out, e, r, su, cu, sv, cv);
  };
  if (vorn_iso_angle_points(points, uvStart, uvEnd, divisions, point)) return divisions - 1;
  return VornSurface::evalIsoPoints(points, uvStart, uvEnd, divisions);
}

// A line of latitude v is a circle of radius r cos v, a meridian one of radius r.
bool VornSphericalSurface::isoArc(const double* uvStart, const double* uvEnd, double* r, double* angle) const {
  const double rr = radius;
  return rigid && vorn_iso_angle_arc(uvStart, uvEnd, [rr](double cv) { return rr * cv; }, rr, r, angle);
}

bool VornSphericalSurface::arcPatch(const double* box, VornArcPatch* patch) const {
  if (!rigid) return false;
  const double* e = placement.e;
  vorn_iso_angle_patch(box, 0.0, radius, std::max({std::fabs(e[12]), std::fabs(e[13]), std::fabs(e[14])}), patch);
  return true;
}

bool VornSphericalSurface::evalNormal(double* out, const double* uv) const {
  vorn_placement_sphere_direction(out, placement.e, uv[0], uv[1]);
  return true;
}

// The point is the centre plus the radius along the normal.
bool VornSphericalSurface::evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const {
  vorn_placement_sphere_direction(normal, placement.e, uv[0], uv[1]);
  for (int k = 0; k < 3; ++k) point[k] = placement.e[12 + k] + radius * normal[k];
  *hasNormal = true;
  return true;
}

// Off the centre the normal is the direction from it: no sine or cosine of uv.
bool VornSphericalSurface::evalNormalAtPoint(double* normal, const double* point, const double* uv) const {
  const double* e = placement.e;
  const double d[3] = {point[0] - e[12], point[1] - e[13], point[2] - e[14]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!rigid || !(radius > 0.0) || !(length > 0.5 * radius)) return evalNormal(normal, uv);
  for (int k = 0; k < 3; ++k) normal[k] = d[k] / length;
  return true;
}

// In a rigid placement the distance from the centre is the same in its frame and in space: no
// turn into the frame is needed.
bool VornSphericalSurface::closedFormDistance(const double* point, double* dist) const {
  return VornSphericalSurface::closedFormDistances(point, 1, dist);
}

bool VornSphericalSurface::closedFormDistances(const double* points, int count, double* dists) const {
  if (!(radius > 0.0) || !rigid) return false;
  const double* e = placement.e;
  for (int i = 0; i < count; ++i) {
    const double* point = points + 3 * i;
    const double d[3] = {point[0] - e[12], point[1] - e[13], point[2] - e[14]};
    dists[i] = std::fabs(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) - radius);
  }
  return true;
}

int VornSphericalSurface::seamCrossing(const double* uv1, const double* uv2, double) const {
  return vorn_seam_crossing(*this, uv1, uv2, true, false);
}

bool VornSphericalSurface::solve(double* uv, double* dist, const double* point, double tol) const {
  double l[3];
  vorn_transform_apply_point(l, &inverse, point);
  int side = 0;
  if (tol > vorn_pt3_distance(point, southPole)) {
    side = kVornSideVMin;
  } else if (tol > vorn_pt3_distance(point, northPole)) {
    side = kVornSideVMax;
  } else if (l[2] > radius) {
    side = kVornSideVMax;
  } else if (l[2] < -radius) {
    side = kVornSideVMin;
  } else {
    // The centre has no direction: any parameter is as near as another (latitude 0 taken).
    const double len = vorn_vec3_length(l);
    const double v = len > 0.0 ? std::asin(std::fmax(-1.0, std::fmin(1.0, l[2] / len))) : 0.0;
    double u = std::atan2(l[1], l[0]);
    if (u < 0) u += kVornTwoPi;
    uv[0] = u;
    uv[1] = v;
    if (dist) {
      double q[3];
      eval(q, uv);
      *dist = vorn_pt3_distance(point, q);
    }
    return true;
  }
  uv[0] = kVornUnset;
  uv[1] = side == kVornSideVMin ? -kVornHalfPi : kVornHalfPi;
  return true;
}
