// Where a point lies against a 3D segment: the parameter of its foot and its distance.
#pragma once

#include <algorithm>

#include "vorn/geom/points.h"

// Parameter in [0, 1] of the foot of p on the segment a-b (clamped to the ends; 0 for a point segment).
inline double vorn_pt3_segment_param(const double* p, const double* a, const double* b) {
  double ab[3], ap[3];
  vorn_vec3_diff(ab, b, a);
  vorn_vec3_diff(ap, p, a);
  const double l2 = vorn_vec3_dot(ab, ab);
  return l2 > 0 ? std::min(1.0, std::max(0.0, vorn_vec3_dot(ap, ab) / l2)) : 0.0;
}

// Distance of p to the segment a-b (foot clamped to the ends).
inline double vorn_pt3_segment_distance(const double* p, const double* a, const double* b) {
  const double t = vorn_pt3_segment_param(p, a, b);
  double foot[3];
  for (int i = 0; i < 3; ++i) foot[i] = a[i] + t * (b[i] - a[i]);
  return vorn_pt3_distance(p, foot);
}

// Shortest distance between the segments a-b and c-d (either may be a point).
inline double vorn_segment3_distance(const double* a, const double* b, const double* c, const double* d) {
  double u[3], v[3], w[3];
  vorn_vec3_diff(u, b, a);
  vorn_vec3_diff(v, d, c);
  vorn_vec3_diff(w, a, c);
  const double uu = vorn_vec3_dot(u, u), vv = vorn_vec3_dot(v, v), uv = vorn_vec3_dot(u, v);
  const double uw = vorn_vec3_dot(u, w), vw = vorn_vec3_dot(v, w);
  const double den = uu * vv - uv * uv;
  // Nearest points at s on a-b and t on c-d: the lines' own, else clamped to the ends one after the
  // other; (nearly) parallel segments start from a.
  double s = den > 1e-12 * uu * vv ? std::min(1.0, std::max(0.0, (uv * vw - vv * uw) / den)) : 0.0;
  double t = vv > 0 ? (uv * s + vw) / vv : 0.0;
  if (t < 0.0 || t > 1.0) {
    t = std::min(1.0, std::max(0.0, t));
    s = uu > 0 ? std::min(1.0, std::max(0.0, (uv * t - uw) / uu)) : 0.0;
  }
  double p[3], q[3];
  for (int i = 0; i < 3; ++i) p[i] = a[i] + s * u[i], q[i] = c[i] + t * v[i];
  return vorn_pt3_distance(p, q);
}
