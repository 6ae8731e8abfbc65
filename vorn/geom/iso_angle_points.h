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
