// The torus surface: points, normals, seam rules and closed-form inversion.
#include "vorn/geom/VornToroidalSurface.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/iso_angle_points.h"
#include "vorn/geom/points.h"
#include "vorn/geom/recent_angles.h"

VornToroidalSurface::VornToroidalSurface(const VornTransform& p, double major, double minor, double unc)
    : placement(p), majorRadius(major), minorRadius(minor), uncertainty(unc) {
  vorn_transform_invert(&inverse, &placement);
  rigid = vorn_placement_is_rigid(placement.e);
}

namespace {

// The point of a torus from the sines and cosines of its angles (eval and evalIsoPoints share it,
// so that both answer the same bits). Written out: the compiler kept a three-step loop.
inline void torus_point(double* out, const double* e, double major, double minor, double su, double cu, double sv,
                        double cv) {
  const double rho = major + minor * cv;
  const double c = rho * cu, s = rho * su, z = minor * sv;
  out[0] = e[12] + c * e[0] + s * e[4] + z * e[8];
  out[1] = e[13] + c * e[1] + s * e[5] + z * e[9];
  out[2] = e[14] + c * e[2] + s * e[6] + z * e[10];
}

}  // namespace

bool VornToroidalSurface::eval(double* out, const double* uv) const {
  double su, cu, sv, cv;
  vorn_sincos_recent(uv[0], &su, &cu);
  vorn_sincos_recent(uv[1], &sv, &cv);
  torus_point(out, placement.e, majorRadius, minorRadius, su, cu, sv, cv);
  return true;
}

int VornToroidalSurface::evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const {
  // The frame and radii copied: read through this, they were read again after every point
  // written, as the points might have been the frame.
  double e[16];
  std::copy(placement.e, placement.e + 16, e);
  const double major = majorRadius, minor = minorRadius;
  const auto point = [&e, major, minor](double* out, double su, double cu, double sv, double cv) {
    torus_point(out, e, major, minor, su, cu, sv, cv);
  };
  if (vorn_iso_angle_points(points, uvStart, uvEnd, divisions, point)) return divisions - 1;
  return VornSurface::evalIsoPoints(points, uvStart, uvEnd, divisions);
}

// A line of fixed v is a circle of radius R + r cos v about the axis, a line of fixed u one of the
// tube's radius r.
bool VornToroidalSurface::isoArc(const double* uvStart, const double* uvEnd, double* radius, double* angle) const {
  const double major = majorRadius, minor = minorRadius;
  return rigid &&
         vorn_iso_angle_arc(uvStart, uvEnd, [major, minor](double cv) { return major + minor * cv; }, minor, radius, angle);
}

bool VornToroidalSurface::arcPatch(const double* box, VornArcPatch* patch) const {
  if (!rigid) return false;
  const double* e = placement.e;
  vorn_iso_angle_patch(box, majorRadius, minorRadius, std::max({std::fabs(e[12]), std::fabs(e[13]), std::fabs(e[14])}), patch);
  return true;
}

bool VornToroidalSurface::evalNormal(double* out, const double* uv) const {
  vorn_placement_sphere_direction(out, placement.e, uv[0], uv[1]);
  return true;
}

// The point is the centre of the tube's circle plus the minor radius along the normal.
bool VornToroidalSurface::evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const {
  const double* e = placement.e;
  double su, cu, sv, cv;
  vorn_sincos_recent(uv[0], &su, &cu);
  vorn_sincos_recent(uv[1], &sv, &cv);
  const double c = cv * cu, s = cv * su;
  for (int k = 0; k < 3; ++k) {
    normal[k] = c * e[k] + s * e[4 + k] + sv * e[8 + k];
    point[k] = e[12 + k] + majorRadius * (cu * e[k] + su * e[4 + k]) + minorRadius * normal[k];
  }
  *hasNormal = true;
  return true;
}

// On a ring torus the normal is the direction from the nearest point of the tube's centre circle;
// a point near the axis or the centre circle falls back to uv.
bool VornToroidalSurface::evalNormalAtPoint(double* normal, const double* point, const double* uv) const {
  if (!(minorRadius > 0.0) || !(majorRadius > minorRadius) || !rigid) return evalNormal(normal, uv);
  const double* e = placement.e;
  double radial[3];
  const double axisDistance = vorn_placement_axis_offset(radial, e, point);
  if (!(axisDistance > 0.5 * (majorRadius - minorRadius))) return evalNormal(normal, uv);
  const double toCircle = majorRadius / axisDistance;
  double n[3];
  for (int k = 0; k < 3; ++k) n[k] = point[k] - e[12 + k] - toCircle * radial[k];
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0.5 * minorRadius)) return evalNormal(normal, uv);
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / length;
  return true;
}

// Only a ring torus: a spindle's tube overlaps itself across the axis, where the nearest point may
// lie on the far half.
// In a rigid placement only the height along the axis needs the frame: the distance from the axis
// follows from it and the distance from the centre.
bool VornToroidalSurface::closedFormDistance(const double* point, double* dist) const {
  return VornToroidalSurface::closedFormDistances(point, 1, dist);
}

bool VornToroidalSurface::closedFormDistances(const double* points, int count, double* dists) const {
  if (!(minorRadius > 0.0) || !(majorRadius > minorRadius) || !rigid) return false;
  const double* e = placement.e;
  for (int i = 0; i < count; ++i) {
    const double* point = points + 3 * i;
    const double d[3] = {point[0] - e[12], point[1] - e[13], point[2] - e[14]};
    const double z = d[0] * e[8] + d[1] * e[9] + d[2] * e[10];
    // std::max, not a libm call: rounding may leave the square slightly negative, and NaN goes
    // to 0 either way.
    const double tube = std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - z * z)) - majorRadius;
    dists[i] = std::fabs(std::sqrt(tube * tube + z * z) - minorRadius);
  }
  return true;
}

int VornToroidalSurface::seamCrossing(const double* uv1, const double* uv2, double) const {
  return vorn_seam_crossing(*this, uv1, uv2, true, true);
}

bool VornToroidalSurface::solve(double* uv, double* dist, const double* point, double) const {
  return solveTorus(uv, dist, point, false);
}

bool VornToroidalSurface::solveTorus(double* uv, double* dist, const double* point, bool inner) const {
  double l[3];
  vorn_transform_apply_point(l, &inverse, point);
  // Clamped: a point above or below the tube would give asin a value outside its domain.
  const double s = std::fmax(-1.0, std::fmin(1.0, l[2] / minorRadius));
  if (std::fabs(l[0]) < 1e-10 && std::fabs(l[1]) < 1e-10) {
    uv[0] = kVornUnset;
    uv[1] = kVornPi - std::asin(s);
    return true;
  }
  double u = inner ? std::atan2(-l[1], -l[0]) : std::atan2(l[1], l[0]);
  if (u < 0) u += kVornTwoPi;
  double v;
  if (s > 0.9999999999) {
    v = kVornHalfPi;
  } else if (-s > 0.9999999999) {
    v = 4.7123889803846915;
  } else {
    v = std::asin(s);
    if (inner || std::sqrt(l[0] * l[0] + l[1] * l[1]) - majorRadius < 0) v = kVornPi - v;
    if (v < 0) v += kVornTwoPi;
  }
  uv[0] = u;
  uv[1] = v;
  if (dist) {
    double q[3];
    eval(q, uv);
    *dist = vorn_pt3_distance(point, q);
  }
  return true;
}
