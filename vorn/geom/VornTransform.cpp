// 4x4 and 3x3 transforms: frames, rotation, scaling, product and inverse.
#include "vorn/geom/VornTransform.h"

#include <cmath>
#include <cstring>

#include "vorn/geom/points.h"
#include "vorn/geom/units.h"

// Builds and combines the matrices that place geometry: 4x4 ones for space and 3x3 ones for the
// plane, both stored column by column. In a 4x4 frame entries 0-2, 4-6 and 8-10 hold the axes and
// 12-14 the origin. The axis and origin setters write separate entries, so a frame may be built
// from them in either order. Copy, scale, product and inverse read a null source as the identity
// below, and a null destination makes a call do nothing. The surfaces keep such a frame with its
// inverse, to take points into local coordinates and back.
static const VornTransform kIdentity;

void vorn_transform_identity(VornTransform* m) {
  if (m) *m = kIdentity;
}

void vorn_transform_copy(VornTransform* dst, const VornTransform* src) {
  if (!dst || dst == src) return;
  *dst = src ? *src : kIdentity;
}

void vorn_transform_set_origin(VornTransform* m, double x, double y, double z) {
  if (!m) return;
  m->e[12] = x;
  m->e[13] = y;
  m->e[14] = z;
  m->e[15] = 1.0;
}

// Fills the three axis columns with a right-handed orthonormal frame and leaves the origin column
// alone. A null or near-zero zdir falls back to (0, 0, 1).
void vorn_transform_set_axes(VornTransform* m, const double* zdir, const double* xref) {
  if (!m) return;
  double z[3] = {0.0, 0.0, 1.0};
  if (zdir && !vorn_vec3_is_zero(zdir, kVornZeroTol)) vorn_vec3_normalize(z, zdir);
  double r[3] = {0.0, 0.0, 0.0};
  bool replace = !xref || vorn_vec3_is_zero(xref, kVornZeroTol);
  if (!replace) {
    vorn_vec3_normalize(r, xref);
    // A reference parallel or opposite to z leaves the cross product below with no usable
    // direction. For a small angle t between them this gap is about t*t/2, so 0.001 radian gives
    // 5e-7.
    replace = 1.0 - std::fabs(vorn_vec3_dot(r, z)) < kVornZeroTol;
  }
  if (replace) {
    // World X stands in as the reference unless z itself lies along it, either way round; then
    // world Y does.
    const bool zIsXAxis = std::fabs(std::fabs(z[0]) - 1.0) < kVornZeroTol && std::fabs(z[1]) < kVornZeroTol &&
                          std::fabs(z[2]) < kVornZeroTol;
    r[0] = zIsXAxis ? 0.0 : 1.0;
    r[1] = zIsXAxis ? 1.0 : 0.0;
    r[2] = 0.0;
  }
  double y[3], x[3];
  // Crossing twice drops the part of r along z: with z = (0, 0, 1) and r along (1, 0, 1), y
  // becomes (0, 1, 0) and x (1, 0, 0). The first product is as long as the sine of the angle
  // between z and r, hence the normalizing.
  vorn_vec3_cross(y, z, r);
  vorn_vec3_normalize(y, y);
  vorn_vec3_cross(x, y, z);
  vorn_vec3_normalize(x, x);
  double* e = m->e;
  e[0] = x[0], e[1] = x[1], e[2] = x[2], e[3] = 0.0;
  e[4] = y[0], e[5] = y[1], e[6] = y[2], e[7] = 0.0;
  e[8] = z[0], e[9] = z[1], e[10] = z[2], e[11] = 0.0;
}

void vorn_transform_from_axes(VornTransform* m, const double* origin, const double* z, const double* xref) {
  if (!m) return;
  vorn_transform_set_axes(m, z, xref);
  m->e[12] = origin ? origin[0] : 0.0;
  m->e[13] = origin ? origin[1] : 0.0;
  m->e[14] = origin ? origin[2] : 0.0;
  m->e[15] = 1.0;
}

void vorn_transform_rotation(VornTransform* m, const double* axis, double angle, int unit) {
  if (unit == kVornUnitDegree) angle *= kVornDegToRad;
  if (!m) return;
  double a[3];
  vorn_vec3_normalize(a, axis);
  if ((angle != kVornUnset && std::fabs(angle) < kVornZeroTol) || vorn_vec3_is_zero(a, kVornZeroTol)) {
    vorn_transform_identity(m);
    return;
  }
  // Axis-angle rotation, right-handed: a quarter turn about z sends x to y, with e[1] = 1 and e[4]
  // = -1.
  const double c = std::cos(angle), s = std::sin(angle), g = 1.0 - c;
  double* e = m->e;
  e[0] = a[0] * a[0] * g + c;
  e[1] = a[1] * a[0] * g + a[2] * s;
  e[2] = a[2] * a[0] * g - a[1] * s;
  e[3] = 0.0;
  e[4] = a[0] * a[1] * g - a[2] * s;
  e[5] = a[1] * a[1] * g + c;
  e[6] = a[2] * a[1] * g + a[0] * s;
  e[7] = 0.0;
  e[8] = a[0] * a[2] * g + a[1] * s;
  e[9] = a[1] * a[2] * g - a[0] * s;
  e[10] = a[2] * a[2] * g + c;
  e[11] = 0.0;
  // Clears rounding residue: the cosine of a quarter turn comes out near 6e-17, not 0.
  for (int i = 0; i < 12; ++i) {
    if (std::fabs(e[i]) < kVornZeroTol) e[i] = 0.0;
  }
}

void vorn_transform_scale(VornTransform* dst, const VornTransform* src, double f) {
  if (!dst) return;
  // An unset, zero, negative or NaN factor means no scaling, not an error.
  if (f == kVornUnset || !(f > 0.0) || std::fabs(f - 1.0) < kVornZeroTol) {
    vorn_transform_copy(dst, src);
    return;
  }
  const VornTransform s = src ? *src : kIdentity;
  // Only the axis columns grow, so scaling is about the frame's own origin: with f = 2, x axis (1,
  // 0, 0) and origin (5, 0, 0), local (1, 0, 0) lands on (7, 0, 0).
  for (int i = 0; i < 12; ++i) dst->e[i] = f * s.e[i];
  for (int i = 12; i < 16; ++i) dst->e[i] = s.e[i];
}

void vorn_transform_multiply(VornTransform* dst, const VornTransform* a, const VornTransform* b) {
  if (!dst) return;
  // Copies, so that dst may be a or b. The product is a times b: b acts on a point first, then a.
  const VornTransform ta = a ? *a : kIdentity;
  const VornTransform tb = b ? *b : kIdentity;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      dst->e[4 * c + r] = ta.e[r] * tb.e[4 * c] + ta.e[4 + r] * tb.e[4 * c + 1] + ta.e[8 + r] * tb.e[4 * c + 2] +
                          ta.e[12 + r] * tb.e[4 * c + 3];
    }
  }
}

bool vorn_transform_invert(VornTransform* dst, const VornTransform* src) {
  if (!dst) return false;
  // Laplace expansion over 2x2 sub-determinants of the upper and lower two rows; all entries are
  // read before any is written, so dst may be src.
  const VornTransform s = src ? *src : kIdentity;
  auto at = [&s](int r, int c) { return s.e[4 * c + r]; };
  const double s0 = at(0, 0) * at(1, 1) - at(1, 0) * at(0, 1);
  const double s1 = at(0, 0) * at(1, 2) - at(1, 0) * at(0, 2);
  const double s2 = at(0, 0) * at(1, 3) - at(1, 0) * at(0, 3);
  const double s3 = at(0, 1) * at(1, 2) - at(1, 1) * at(0, 2);
  const double s4 = at(0, 1) * at(1, 3) - at(1, 1) * at(0, 3);
  const double s5 = at(0, 2) * at(1, 3) - at(1, 2) * at(0, 3);
  const double c5 = at(2, 2) * at(3, 3) - at(3, 2) * at(2, 3);
  const double c4 = at(2, 1) * at(3, 3) - at(3, 1) * at(2, 3);
  const double c3 = at(2, 1) * at(3, 2) - at(3, 1) * at(2, 2);
  const double c2 = at(2, 0) * at(3, 3) - at(3, 0) * at(2, 3);
  const double c1 = at(2, 0) * at(3, 2) - at(3, 0) * at(2, 2);
  const double c0 = at(2, 0) * at(3, 1) - at(3, 0) * at(2, 1);
  // Each s pairs with the c of the two columns it leaves out: s0 uses columns 0 and 1, c5 columns
  // 2 and 3.
  const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Exact on purpose of scale: a uniform scale of 1e-5 has determinant 1e-15 and still inverts. On
  // failure dst holds the identity, so the result must be checked to tell the two apart.
  if (det == 0.0) {
    vorn_transform_identity(dst);
    return false;
  }
  const double k = 1.0 / det;
  double inv[4][4];  // [row][column]
  inv[0][0] = (at(1, 1) * c5 - at(1, 2) * c4 + at(1, 3) * c3) * k;
  inv[0][1] = (-at(0, 1) * c5 + at(0, 2) * c4 - at(0, 3) * c3) * k;
  inv[0][2] = (at(3, 1) * s5 - at(3, 2) * s4 + at(3, 3) * s3) * k;
  inv[0][3] = (-at(2, 1) * s5 + at(2, 2) * s4 - at(2, 3) * s3) * k;
  inv[1][0] = (-at(1, 0) * c5 + at(1, 2) * c2 - at(1, 3) * c1) * k;
  inv[1][1] = (at(0, 0) * c5 - at(0, 2) * c2 + at(0, 3) * c1) * k;
  inv[1][2] = (-at(3, 0) * s5 + at(3, 2) * s2 - at(3, 3) * s1) * k;
  inv[1][3] = (at(2, 0) * s5 - at(2, 2) * s2 + at(2, 3) * s1) * k;
  inv[2][0] = (at(1, 0) * c4 - at(1, 1) * c2 + at(1, 3) * c0) * k;
  inv[2][1] = (-at(0, 0) * c4 + at(0, 1) * c2 - at(0, 3) * c0) * k;
  inv[2][2] = (at(3, 0) * s4 - at(3, 1) * s2 + at(3, 3) * s0) * k;
  inv[2][3] = (-at(2, 0) * s4 + at(2, 1) * s2 - at(2, 3) * s0) * k;
  inv[3][0] = (-at(1, 0) * c3 + at(1, 1) * c1 - at(1, 2) * c0) * k;
  inv[3][1] = (at(0, 0) * c3 - at(0, 1) * c1 + at(0, 2) * c0) * k;
  inv[3][2] = (-at(3, 0) * s3 + at(3, 1) * s1 - at(3, 2) * s0) * k;
  inv[3][3] = (at(2, 0) * s3 - at(2, 1) * s1 + at(2, 2) * s0) * k;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) dst->e[4 * c + r] = inv[r][c];
  }
  return true;
}

void vorn_transform2_identity(VornTransform2* m) {
  if (m) *m = VornTransform2();
}

void vorn_transform2_set_origin(VornTransform2* m, const double* p) {
  if (!m) return;
  m->e[6] = p ? p[0] : 0.0;
  m->e[7] = p ? p[1] : 0.0;
  m->e[8] = 1.0;
}

// The second column is the direction turned a quarter turn left: d = (0, 2) gives (0, 1) and (-1,
// 0). A null or near-zero d gives the plain x and y axes; the origin is left alone.
void vorn_transform2_set_dir(VornTransform2* m, const double* d) {
  if (!m) return;
  double x[2] = {1.0, 0.0};
  if (d && !(std::fabs(d[0]) < kVornZeroTol && std::fabs(d[1]) < kVornZeroTol)) vorn_vec2_normalize(x, d);
  m->e[0] = x[0];
  m->e[1] = x[1];
  m->e[2] = 0.0;
  m->e[3] = -x[1];
  m->e[4] = x[0];
  m->e[5] = 0.0;
}
