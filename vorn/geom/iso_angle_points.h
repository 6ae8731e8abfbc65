// Points along an iso-line of a surface whose point follows from the sines and cosines of its two
// angles (a sphere, a torus), or from the sine and cosine of its angle u and its height v (a
// cylinder, a cone): a fixed angle's sine and cosine are taken once for the line.
#pragma once

#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/recent_angles.h"

// evalIsoPoints for such a surface; point(out, su, cu, sv, cv) is the surface's own eval from the
// angles. False, with nothing written, when the line is no iso-line.
template <class Point>
bool vorn_iso_angle_points(double* points, const double* uvStart, const double* uvEnd, int divisions, Point point) {
  double step[2], fixed;
  const int along = vorn_iso_direction(uvStart, uvEnd, divisions, step, &fixed);
  if (along < 0) return false;
  double sf, cf;
  vorn_sincos_recent(fixed, &sf, &cf);
  VornLineAngles& angles = vorn_line_angles();
  const double start = uvStart[along], delta = step[along];
  for (int k = 1; k < divisions; ++k) {
    double s, c;
    angles.sincos(start + k * delta, &s, &c);
    double* out = points + 3 * (k - 1);
    if (along == 0) point(out, s, c, sf, cf);
    else point(out, sf, cf, s, c);
  }
  return true;
}

// evalIsoPoints for a surface of an angle u and a height v; point(out, su, cu, v) is the surface's
// own eval from them. False, with nothing written, when the line is no iso-line.
template <class Point>
bool vorn_iso_angle_height_points(double* points, const double* uvStart, const double* uvEnd, int divisions,
                                  Point point) {
  double step[2], fixed;
  const int along = vorn_iso_direction(uvStart, uvEnd, divisions, step, &fixed);
  if (along < 0) return false;
  double su = 0.0, cu = 1.0;
  if (along == 1) vorn_sincos_recent(fixed, &su, &cu);
  VornLineAngles& angles = vorn_line_angles();
  const double start = uvStart[along], delta = step[along];
  for (int k = 1; k < divisions; ++k) {
    const double value = start + k * delta;
    double* out = points + 3 * (k - 1);
    if (along == 0) {
      angles.sincos(value, &su, &cu);
      point(out, su, cu, fixed);
    } else {
      point(out, su, cu, value);
    }
  }
  return true;
}

// isoArc for a surface of two angles whose lines of fixed v are circles of radius
// ringRadius(cos v) and whose lines of fixed u are circles of radius tubeRadius (a sphere, a torus).
template <class RingRadius>
bool vorn_iso_angle_arc(const double* uvStart, const double* uvEnd, RingRadius ringRadius, double tubeRadius,
                        double* radius, double* angle) {
  if (uvStart[1] == uvEnd[1]) {
    double sv, cv;
    vorn_sincos_recent(uvStart[1], &sv, &cv);
    *radius = std::fabs(ringRadius(cv));
    *angle = std::fabs(uvEnd[0] - uvStart[0]);
    return true;
  }
  if (uvStart[0] != uvEnd[0]) return false;
  *radius = std::fabs(tubeRadius);
  *angle = std::fabs(uvEnd[1] - uvStart[1]);
  return true;
}

// arcPatch for a surface of two angles whose point is its centre plus major + minor cos v out along
// the angle u and minor sin v along its axis (a sphere: major 0, minor its radius); originSize:
// the largest coordinate of the centre. With h and k the halves of the patch's angles, the ring
// through the middle has radius rho = major + minor cos v, the u midline's ends 2 |rho| sin h apart
// turning through h, the v midline's 2 |minor| sin k apart turning through k; the corners' mean
// lies inwards of the middle by rho - cos h (rho - minor cos v (1 - cos k)) along the ring's radius
// and minor sin v (1 - cos k) along the axis.
inline void vorn_iso_angle_patch(const double* box, double major, double minor, double originSize,
                                 VornArcPatch* patch) {
  const double h = std::fabs(box[2] - box[0]) / 2, k = std::fabs(box[3] - box[1]) / 2;
  double sv, cv, sh, ch, sk, ck;
  vorn_sincos_recent((box[1] + box[3]) / 2, &sv, &cv);
  // Halves of a tree's patches take few angles, met among many others: the larger table keeps them.
  VornLineAngles& angles = vorn_line_angles();
  angles.sincos(h, &sh, &ch);
  angles.sincos(k, &sk, &ck);
  const double rho = major + minor * cv;
  patch->chord[0] = 2 * std::fabs(rho * sh);
  patch->chord[1] = 2 * std::fabs(minor * sk);
  patch->turnCosine[0] = ch;
  patch->turnCosine[1] = ck;
  const double radial = rho - ch * (rho - minor * cv * (1 - ck)), axial = minor * sv * (1 - ck);
  patch->centreGap = std::sqrt(radial * radial + axial * axial);
  // Each coordinate of a point sums the centre's and three terms no larger than the radii; the
  // frame's axes may be off by 1e-12, which moves the points by as much of the radii.
  const double size = originSize + std::fabs(major) + 2 * std::fabs(minor);
  patch->stray = 1e-11 * size;
}
