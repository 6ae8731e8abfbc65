// 2D and 3D points and vectors as plain arrays of reals (x, y[, z]).
//
// A null input point or vector reads as the origin; a null output makes the call do nothing,
// except where a function says its output must not be null. Nothing allocates or reports.
#pragma once

#include <cmath>
#include <cstdint>

#include "vorn/geom/reals.h"

typedef double VornPoint2[2];
typedef double VornPoint3[3];
typedef double VornVector2[2];
typedef double VornVector3[3];

namespace vorn_points_detail {
constexpr double kOrigin[3] = {0.0, 0.0, 0.0};
inline const double* orZero(const double* p) { return p ? p : kOrigin; }
}  // namespace vorn_points_detail

// ---- 2D ----

inline double vorn_pt2_distance(const double* a, const double* b) {
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  const double dx = a[0] - b[0], dy = a[1] - b[1];
  return std::sqrt(dx * dx + dy * dy);
}

// out = (a + b) / 2; out must not be null.
inline void vorn_pt2_midpoint(double* out, const double* a, const double* b) {
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  out[0] = (a[0] + b[0]) * 0.5;
  out[1] = (a[1] + b[1]) * 0.5;
}

// Foot of p on the line p1-p2 and its parameter t (p1 + t (p2 - p1)); p1 and p2 must differ.
inline void vorn_pt2_project_on_line(double* out, double* out_t, const double* p1, const double* p2,
                                     const double* p) {
  if (!out) return;
  p1 = vorn_points_detail::orZero(p1);
  p2 = vorn_points_detail::orZero(p2);
  p = vorn_points_detail::orZero(p);
  const double dx = p2[0] - p1[0], dy = p2[1] - p1[1];
  const double t = ((p[0] - p1[0]) * dx + (p[1] - p1[1]) * dy) / (dx * dx + dy * dy);
  if (out_t) *out_t = t;
  out[0] = p1[0] + t * dx;
  out[1] = p1[1] + t * dy;
}

inline void vorn_vec2_diff(double* out, const double* a, const double* b) {
  if (!out) return;
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
}

inline void vorn_vec2_add(double* out, const double* a, const double* b) {
  if (!out) return;
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
}

// out = f v; an unset f copies v.
inline void vorn_vec2_scale(double* out, const double* v, double f) {
  if (!out) return;
  v = vorn_points_detail::orZero(v);
  if (f == kVornUnset) f = 1.0;
  out[0] = v[0] * f;
  out[1] = v[1] * f;
}

// v must not be null.
inline double vorn_vec2_length(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// v / |v|, or (0, 0) when |v| is at most DBL_MIN.
inline void vorn_vec2_normalize(double* out, const double* v) {
  if (!out) return;
  v = vorn_points_detail::orZero(v);
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (len <= DBL_MIN) {
    out[0] = out[1] = 0.0;
    return;
  }
  out[0] = v[0] / len;
  out[1] = v[1] / len;
}

inline bool vorn_vec2_is_zero(const double* v, double tol) {
  v = vorn_points_detail::orZero(v);
  return tol > std::fabs(v[0]) && tol > std::fabs(v[1]);
}

// out must not be null.
inline void vorn_pt2_copy(double* out, const double* p) {
  p = vorn_points_detail::orZero(p);
  out[0] = p[0];
  out[1] = p[1];
}

// x, y from the first two values of a list of reals; missing values (or no list) give 0.
inline void vorn_pt2_from_list(double* out, const double* values, uint32_t count) {
  if (!out) return;
  out[0] = (values && count > 0) ? values[0] : 0.0;
  out[1] = (values && count > 1) ? values[1] : 0.0;
}

// ---- 3D ----

inline double vorn_pt3_distance(const double* a, const double* b) {
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// out must not be null.
inline void vorn_pt3_midpoint(double* out, const double* a, const double* b) {
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  out[0] = (a[0] + b[0]) * 0.5;
  out[1] = (a[1] + b[1]) * 0.5;
  out[2] = (a[2] + b[2]) * 0.5;
}

// Foot of p on the line through o with direction d (d not zero); out must not be null.
inline void vorn_pt3_project_on_line_dir(double* out, double* out_t, const double* o, const double* d,
                                         const double* p) {
  o = vorn_points_detail::orZero(o);
  d = vorn_points_detail::orZero(d);
  p = vorn_points_detail::orZero(p);
  const double t = ((p[0] - o[0]) * d[0] + (p[1] - o[1]) * d[1] + (p[2] - o[2]) * d[2]) /
                   (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (out_t) *out_t = t;
  out[0] = o[0] + t * d[0];
  out[1] = o[1] + t * d[1];
  out[2] = o[2] + t * d[2];
}

// Foot of p on the line p1-p2 (p1 and p2 must differ).
inline void vorn_pt3_project_on_line(double* out, double* out_t, const double* p1, const double* p2,
                                     const double* p) {
  if (!out) return;
  p1 = vorn_points_detail::orZero(p1);
  p2 = vorn_points_detail::orZero(p2);
  const double d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  vorn_pt3_project_on_line_dir(out, out_t, p1, d, p);
}

inline void vorn_vec3_diff(double* out, const double* a, const double* b) {
  if (!out) return;
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

inline void vorn_vec3_add(double* out, const double* a, const double* b) {
  if (!out) return;
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
}

// out = f v; an unset f copies v.
inline void vorn_vec3_scale(double* out, const double* v, double f) {
  if (!out) return;
  v = vorn_points_detail::orZero(v);
  if (f == kVornUnset) f = 1.0;
  out[0] = v[0] * f;
  out[1] = v[1] * f;
  out[2] = v[2] * f;
}

// out = a x b; out may be a or b.
inline void vorn_vec3_cross(double* out, const double* a, const double* b) {
  if (!out) return;
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

inline double vorn_vec3_dot(const double* a, const double* b) {
  a = vorn_points_detail::orZero(a);
  b = vorn_points_detail::orZero(b);
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void vorn_vec3_negate(double* out, const double* v) {
  if (!out) return;
  v = vorn_points_detail::orZero(v);
  out[0] = -v[0];
  out[1] = -v[1];
  out[2] = -v[2];
}

// v must not be null.
inline double vorn_vec3_length(const double* v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// v / |v| (one reciprocal), or (0, 0, 0) when |v| is at most DBL_MIN.
inline void vorn_vec3_normalize(double* out, const double* v) {
  if (!out) return;
  v = vorn_points_detail::orZero(v);
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len <= DBL_MIN) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double inv = 1.0 / len;
  out[0] = v[0] * inv;
  out[1] = v[1] * inv;
  out[2] = v[2] * inv;
}

inline bool vorn_vec3_is_zero(const double* v, double tol) {
  v = vorn_points_detail::orZero(v);
  return tol > std::fabs(v[0]) && tol > std::fabs(v[1]) && tol > std::fabs(v[2]);
}

// out must not be null.
inline void vorn_pt3_copy(double* out, const double* p) {
  p = vorn_points_detail::orZero(p);
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
}

// The same copy for a vector.
inline void vorn_vec3_copy(double* out, const double* v) { vorn_pt3_copy(out, v); }

inline void vorn_pt3_zero(double* out) {
  if (!out) return;
  out[0] = out[1] = out[2] = 0.0;
}

// x, y, z from the first three values of a list of reals; missing values (or no list) give 0.
inline void vorn_pt3_from_list(double* out, const double* values, uint32_t count) {
  if (!out) return;
  for (uint32_t i = 0; i < 3; ++i) out[i] = (values && count > i) ? values[i] : 0.0;
}
