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
