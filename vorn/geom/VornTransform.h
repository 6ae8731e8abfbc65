// 4x4 homogeneous transforms and 3x3 2D transforms, column-major.
//
// VornTransform entry (row r, column c) is e[4c + r]: e[0..2] the image of the x axis, e[4..6] of
// the y axis, e[8..10] of the z axis, e[12..14] the translation, e[3], e[7], e[11], e[15] the
// bottom row. Read as four rows of memory this is the frame X, Y, Z (each with a 0) and the origin
// (with a 1). A null transform argument reads as the identity; a null output does nothing.
#pragma once

#include "vorn/geom/reals.h"

struct VornTransform {
  double e[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// 2D transform: e[0..1] x axis, e[2] = 0, e[3..4] y axis, e[5] = 0, e[6..7] translation, e[8] = 1.
struct VornTransform2 {
  double e[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

void vorn_transform_identity(VornTransform* m);
void vorn_transform_copy(VornTransform* dst, const VornTransform* src);
// Translation = (x, y, z), e[15] = 1; the rest untouched.
void vorn_transform_set_origin(VornTransform* m, double x, double y, double z);
// Rotation columns of a right-handed orthonormal frame: Z = z normalised ((0, 0, 1) when zero),
// X = xref made perpendicular to Z (a zero or parallel xref is replaced by (1, 0, 0), or
// (0, 1, 0) when Z is the x axis), Y = Z x X. e[3], e[7], e[11] = 0; translation untouched.
void vorn_transform_set_axes(VornTransform* m, const double* z, const double* xref);
// vorn_transform_set_axes, then the translation = origin (null: the origin) and e[15] = 1.
void vorn_transform_from_axes(VornTransform* m, const double* origin, const double* z, const double* xref);
// Rotation about the axis through the origin; angle in degrees when unit is 21, else radians.
// Entries below 1e-15 in magnitude become 0; the translation entries are left untouched, so start
// from an identity. Identity for an angle below 1e-15 in magnitude or a zero axis.
void vorn_transform_rotation(VornTransform* m, const double* axis, double angle, int unit);
// dst = src with its upper 3x4 part times f; a plain copy when f is unset, not positive or within
// 1e-15 of 1.
void vorn_transform_scale(VornTransform* dst, const VornTransform* src, double f);
// dst = a b (applying dst is applying b, then a); dst may be a or b.
void vorn_transform_multiply(VornTransform* dst, const VornTransform* a, const VornTransform* b);
// Inverse; false with dst = identity when the determinant is exactly 0. dst may be src.
bool vorn_transform_invert(VornTransform* dst, const VornTransform* src);

// The mapped point divided by w (w = 0 read as 1); out may be p.
inline void vorn_transform_apply_point(double* out, const VornTransform* m, const double* p) {
  if (!out) return;
  const double x = p ? p[0] : 0.0, y = p ? p[1] : 0.0, z = p ? p[2] : 0.0;
  if (!m) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    return;
  }
  const double* e = m->e;
  double w = x * e[3] + y * e[7] + z * e[11] + e[15];
  if (w == 0.0) w = 1.0;
  const double ox = x * e[0] + y * e[4] + z * e[8] + e[12];
  const double oy = x * e[1] + y * e[5] + z * e[9] + e[13];
  const double oz = x * e[2] + y * e[6] + z * e[10] + e[14];
  if (w == 1.0) {
    out[0] = ox;
    out[1] = oy;
    out[2] = oz;
  } else {
    out[0] = ox / w;
    out[1] = oy / w;
    out[2] = oz / w;
  }
}

// The mapped direction (rotation and scale only); out may be v.
inline void vorn_transform_apply_dir(double* out, const VornTransform* m, const double* v) {
  if (!out) return;
  const double x = v ? v[0] : 0.0, y = v ? v[1] : 0.0, z = v ? v[2] : 0.0;
  if (!m) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    return;
  }
  const double* e = m->e;
  out[0] = x * e[0] + y * e[4] + z * e[8];
  out[1] = x * e[1] + y * e[5] + z * e[9];
  out[2] = x * e[2] + y * e[6] + z * e[10];
}

void vorn_transform2_identity(VornTransform2* m);
// Translation = p (null: the origin), e[8] = 1.
void vorn_transform2_set_origin(VornTransform2* m, const double* p);
// x axis = d normalised ((1, 0) when both components are below 1e-15), y axis = x turned +90
// degrees; e[2], e[5] = 0; translation untouched.
void vorn_transform2_set_dir(VornTransform2* m, const double* d);
