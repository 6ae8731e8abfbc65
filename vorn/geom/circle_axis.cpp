// Circle and axis utilities used when curves and surfaces are turned into splines.
#include "vorn/geom/circle_axis.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/points.h"

// Solves circle and axis geometry on raw triples of doubles and grows boxes for revolved shapes,
// keeping no state between calls. The centre through three points is m1 + t b1, where the
// bisectors of two chords meet: for (1,0,0), (0,1,0), (-1,0,0), t is 0.5 and the centre is the
// origin. The revolved-box routine feeds its corners to the revolved-point one. The angle and foot
// routines take unit directions and do not normalise them.
int vorn_circle_through_points(double* centre, double* radius, double* normal, const double* p1,
                               const double* p2, const double* p3) {
  double d1[3], d2[3];
  vorn_vec3_diff(d1, p2, p1);
  vorn_vec3_diff(d2, p3, p2);
  if (vorn_vec3_length(d1) < 1e-50 || vorn_vec3_length(d2) < 1e-50) return 0;
  double n[3], m1[3], m2[3];
  vorn_vec3_cross(n, d1, d2);
  vorn_vec3_normalize(n, n);
  vorn_pt3_midpoint(m1, p1, p2);
  vorn_pt3_midpoint(m2, p2, p3);
  double b1[3], b2[3], c[3];
  vorn_vec3_cross(b1, n, d1);
  vorn_vec3_cross(b2, n, d2);
  vorn_vec3_cross(c, b1, b2);
  const double cc = vorn_vec3_dot(c, c);
  if (cc < 1e-50) return 0;
  double dm[3], x[3];
  vorn_vec3_diff(dm, m2, m1);
  vorn_vec3_cross(x, dm, b2);
  const double t = vorn_vec3_dot(x, c) / cc;
  double ctr[3];
  for (int i = 0; i < 3; ++i) ctr[i] = m1[i] + t * b1[i];
  if (centre) vorn_pt3_copy(centre, ctr);
  if (radius) *radius = vorn_pt3_distance(p1, ctr);
  if (normal) vorn_pt3_copy(normal, n);
  return 1;
}

double vorn_circle_point_angle(const double* n, const double* r, const double* a, const double* b) {
  double u[3], s[3];
  vorn_vec3_diff(u, a, b);
  vorn_vec3_normalize(u, u);
  vorn_vec3_add(s, r, u);
  // Must come before the cross product, which vanishes for opposite vectors and would leave no
  // direction to compare with n.
  if (vorn_vec3_is_zero(s, kVornZeroTol)) return kVornPi;
  double w[3];
  vorn_vec3_cross(w, r, u);
  vorn_vec3_normalize(w, w);
  vorn_vec3_add(s, w, n);
  // w + n has length 2 when the turn from r to u follows n and 0 when it runs against it. With n =
  // +z, r = +x and u = -y, g is 0, so acos(0) = pi/2 becomes 3 pi/2.
  const double g = vorn_vec3_length(s);
  if (g >= 0.1 && g <= 1.9) return kVornUnset;
  const double angle = std::acos(std::clamp(vorn_vec3_dot(u, r), -1.0, 1.0));
  return g > 1.9 ? angle : kVornTwoPi - angle;
}

void vorn_circle_project_point(double* out, const double* c, const double* axis, double radius, const double* p,
                               double tol) {
  if (!out) return;
  double n[3], v[3];
  vorn_vec3_normalize(n, axis);
  vorn_vec3_diff(v, p, c);
  const bool inPlane = vorn_vec3_dot(n, v) == 0.0;
  // (n x v) x n is v less its part along n. With axis +z, centre at the origin and radius 2, p =
  // (3,0,4) leaves v = (3,0,0) and the result (2,0,0).
  if (!inPlane) {
    double nv[3];
    vorn_vec3_cross(nv, n, v);
    vorn_vec3_cross(v, nv, n);
  }
  const double len = vorn_vec3_length(v);
  // The tolerance counts only for a point exactly in the plane; off the plane, a point at the
  // right distance is still projected.
  if (len < 1e-50 || (inPlane && std::fabs(len - radius) <= tol)) {
    vorn_pt3_copy(out, p);
    return;
  }
  vorn_vec3_normalize(v, v);
  const double* centre = c ? c : vorn_points_detail::kOrigin;
  for (int i = 0; i < 3; ++i) out[i] = centre[i] + radius * v[i];
}

// Nothing divides by d . d: a d of length 2 would double t and put the foot four times too far
// from o.
double* vorn_axis_foot(double* foot, double* t, const double* d, const double* p, const double* o) {
  double op[3];
  vorn_vec3_diff(op, p, o);
  const double h = vorn_vec3_dot(op, d);
  if (t) *t = h;
  if (foot) {
    const double* origin = o ? o : vorn_points_detail::kOrigin;
    const double* dir = d ? d : vorn_points_detail::kOrigin;
    for (int i = 0; i < 3; ++i) foot[i] = origin[i] + h * dir[i];
  }
  return foot;
}

// The four points lie a quarter turn apart: (1,1,0) about z adds (1,1,0), (-1,-1,0), (-1,1,0) and
// (1,-1,0).
void vorn_box3_add_revolved_point(VornBox3* box, const double* axisPoint, const double* axisDir, double x, double y,
                                  double z) {
  const double p[3] = {x, y, z};
  double f[3], v[3];
  vorn_pt3_project_on_line_dir(f, nullptr, axisPoint, axisDir, p);
  vorn_vec3_diff(v, p, f);
  double u[3];
  vorn_vec3_cross(u, axisDir, v);
  vorn_vec3_normalize(u, u);
  vorn_vec3_scale(u, u, vorn_vec3_length(v));
  double q[3];
  vorn_box3_add(box, p);
  for (int i = 0; i < 3; ++i) q[i] = 2.0 * f[i] - p[i];
  vorn_box3_add(box, q);
  vorn_vec3_add(q, f, u);
  vorn_box3_add(box, q);
  vorn_vec3_diff(q, f, u);
  vorn_box3_add(box, q);
}

void vorn_box3_add_revolved_box(VornBox3* box, const VornBox3* other, const double* axisPoint,
                                const double* axisDir) {
  if (!other || other->xmin == kVornUnset) return;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 4, 2 and 1 of the corner number pick the x, y and z maximum, so corner 5 is (xmax,
    // ymin, zmax).
    vorn_box3_add_revolved_point(box, axisPoint, axisDir, (corner & 4) ? other->xmax : other->xmin,
                                 (corner & 2) ? other->ymax : other->ymin, (corner & 1) ? other->zmax : other->zmin);
  }
}

void vorn_line_param_range_in_box(double* low, double* high, const double* p, const double* d, const VornBox3* box) {
  const VornBox3 b = box ? *box : VornBox3();
  const double lo[3] = {b.xmin, b.ymin, b.zmin};
  const double hi[3] = {b.xmax, b.ymax, b.zmax};
  const double* pt = p ? p : vorn_points_detail::kOrigin;
  const double* dir = d ? d : vorn_points_detail::kOrigin;
  int k = 2;
  if (std::fabs(dir[0]) >= std::fabs(dir[1]) && std::fabs(dir[0]) >= std::fabs(dir[2])) {
    k = 0;
  } else if (std::fabs(dir[1]) >= std::fabs(dir[2])) {
    k = 1;
  }
  // Only the dominant axis bounds the range. For an extent of 0 to 1, a start at 0 and a direction
  // component of 1, t runs from -2 to 3; a negative component swaps the two ends, hence min and
  // max below.
  const double e = hi[k] - lo[k];
  const double t1 = (lo[k] - 2.0 * e - pt[k]) / dir[k];
  const double t2 = (hi[k] + 2.0 * e - pt[k]) / dir[k];
  if (low) *low = std::min(t1, t2);
  if (high) *high = std::max(t1, t2);
}
