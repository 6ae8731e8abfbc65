// Axis-aligned 2D and 3D boxes: containment, overlap and growth.
#include "vorn/geom/VornBox.h"

#include <algorithm>

#include "vorn/geom/VornTransform.h"

// Tests and grows axis-aligned boxes whose empty state is marked in xmin alone. The tests answer
// false for a null or unset box, and growth by a point turns an unset box into a box of zero size
// at that point, then widens it by minimum and maximum. Lists are first gathered into a range of
// their own, which is then added to the target as two corner points. Transformed variants map
// points before adding them, so the result stays aligned to the axes.
bool vorn_box2_contains_xy(const VornBox2* box, double x, double y, double tol) {
  if (!box || box->xmin == kVornUnset) return false;
  return box->xmin - tol <= x && x <= box->xmax + tol && box->ymin - tol <= y && y <= box->ymax + tol;
}

bool vorn_box2_contains(const VornBox2* box, const double* p, double tol) {
  if (!p) return false;
  return vorn_box2_contains_xy(box, p[0], p[1], tol);
}

bool vorn_box3_contains(const VornBox3* box, const double* p, double tol) {
  if (!box || !p || box->xmin == kVornUnset) return false;
  return box->xmin - tol <= p[0] && p[0] <= box->xmax + tol && box->ymin - tol <= p[1] &&
         p[1] <= box->ymax + tol && box->zmin - tol <= p[2] && p[2] <= box->zmax + tol;
}

bool vorn_box2_intersects(const VornBox2* box, const VornBox2* other, double tol) {
  if (!box || !other || box->xmin == kVornUnset || other->xmin == kVornUnset) return false;
  // The boxes meet unless a gap wider than tol separates them on some axis. Only the first box is
  // widened, so tol counts once: with xmax 1, the other's xmin 1.5 and tol 0.5, they still touch.
  return !(box->xmin - tol > other->xmax || box->ymin - tol > other->ymax || other->xmin > box->xmax + tol ||
           other->ymin > box->ymax + tol);
}

bool vorn_box3_intersects(const VornBox3* box, const VornBox3* other, double tol) {
  if (!box || !other || box->xmin == kVornUnset || other->xmin == kVornUnset) return false;
  return !(box->xmin - tol > other->xmax || box->ymin - tol > other->ymax || box->zmin - tol > other->zmax ||
           other->xmin > box->xmax + tol || other->ymin > box->ymax + tol || other->zmin > box->zmax + tol);
}

void vorn_box2_add_xy(VornBox2* box, double x, double y) {
  // A stored coordinate equal to the marker could make the box read as unset, so such a point is
  // dropped whole.
  if (!box || x == kVornUnset || y == kVornUnset) return;
  // Without this branch the marker would take part in the minimum: it is a tiny positive number,
  // so xmin would keep it for any larger x and the box would stay unset.
  if (box->xmin == kVornUnset) {
    *box = VornBox2{x, y, x, y};
    return;
  }
  box->xmin = std::min(box->xmin, x);
  box->ymin = std::min(box->ymin, y);
  box->xmax = std::max(box->xmax, x);
  box->ymax = std::max(box->ymax, y);
}

void vorn_box2_add(VornBox2* box, const double* p) {
  if (!p) return;
  vorn_box2_add_xy(box, p[0], p[1]);
}

void vorn_box3_add_xyz(VornBox3* box, double x, double y, double z) {
  if (!box || x == kVornUnset || y == kVornUnset || z == kVornUnset) return;
  if (box->xmin == kVornUnset) {
    *box = VornBox3{x, y, z, x, y, z};
    return;
  }
  box->xmin = std::min(box->xmin, x);
  box->ymin = std::min(box->ymin, y);
  box->zmin = std::min(box->zmin, z);
  box->xmax = std::max(box->xmax, x);
  box->ymax = std::max(box->ymax, y);
  box->zmax = std::max(box->zmax, z);
}

void vorn_box3_add(VornBox3* box, const double* p) {
  if (!p) return;
  vorn_box3_add_xyz(box, p[0], p[1], p[2]);
}

void vorn_box3_add_transformed_xyz(VornBox3* box, double x, double y, double z, const VornTransform* m) {
  double p[3] = {x, y, z};
  // The point is mapped in place, the local array being both source and result.
  vorn_transform_apply_point(p, m, p);
  vorn_box3_add(box, p);
}

void vorn_box3_add_box(VornBox3* box, const VornBox3* other) {
  if (!box || !other || other->xmin == kVornUnset) return;
  // An unset box has no extent to merge, so it takes all six bounds as they are.
  if (box->xmin == kVornUnset) {
    *box = *other;
    return;
  }
  box->xmin = std::min(box->xmin, other->xmin);
  box->ymin = std::min(box->ymin, other->ymin);
  box->zmin = std::min(box->zmin, other->zmin);
  box->xmax = std::max(box->xmax, other->xmax);
  box->ymax = std::max(box->ymax, other->ymax);
  box->zmax = std::max(box->zmax, other->zmax);
}

void vorn_box3_add_transformed_box(VornBox3* box, const VornBox3* other, const VornTransform* m) {
  if (!other || other->xmin == kVornUnset) return;
  if (!m) {
    vorn_box3_add_box(box, other);
    return;
  }
  // The bits of corner choose the maximum or minimum of x (4), y (2) and z (1): corner 5 is xmax,
  // ymin, zmax. All eight are needed because a rotation can make any of them the extreme one. The
  // result encloses the mapped box and can be larger than it.
  for (int corner = 0; corner < 8; ++corner) {
    vorn_box3_add_transformed_xyz(box, (corner & 4) ? other->xmax : other->xmin,
                                  (corner & 2) ? other->ymax : other->ymin,
                                  (corner & 1) ? other->zmax : other->zmin, m);
  }
}

void vorn_box2_add_list(VornBox2* box, const double* xy, uint32_t count) {
  if (!box || !xy || count < 2) return;
  // Gathering apart from the target leaves box untouched when the list holds nothing but
  // separators.
  VornBox2 range;
  // The bound drops an unpaired last real: with count 5 the pairs at 0 and 2 are read.
  for (uint32_t i = 0; i + 1 < count; i += 2) vorn_box2_add_xy(&range, xy[i], xy[i + 1]);
  if (range.xmin == kVornUnset) return;
  // The maximum corner first: an unset box is filled by it, then widened by the minimum corner.
  vorn_box2_add_xy(box, range.xmax, range.ymax);
  // For the pairs (1, 5) and (3, 2), an unset box is first the point (3, 5), and this call lowers
  // its minimum to (1, 2).
  vorn_box2_add_xy(box, range.xmin, range.ymin);
}

// Shared by the plain and the transformed list calls; a null m means the points are taken
// unmapped.
static void add_list3(VornBox3* box, const double* xyz, uint32_t count, const VornTransform* m) {
  if (!box || !xyz || count < 3) return;
  VornBox3 range;
  // One or two reals left after the last full triple are ignored: count 7 reads the triples at 0
  // and 3.
  for (uint32_t i = 0; i + 2 < count; i += 3) {
    double p[3] = {xyz[i], xyz[i + 1], xyz[i + 2]};
    // Separators must be caught before the mapping, which would turn the marker into an ordinary
    // coordinate and let a false point widen the box.
    if (p[0] == kVornUnset || p[1] == kVornUnset || p[2] == kVornUnset) continue;
    if (m) vorn_transform_apply_point(p, m, p);
    vorn_box3_add(&range, p);
  }
  if (range.xmin == kVornUnset) return;
  // The range is already in mapped coordinates, so its corners are added without m.
  vorn_box3_add_xyz(box, range.xmax, range.ymax, range.zmax);
  vorn_box3_add_xyz(box, range.xmin, range.ymin, range.zmin);
}

void vorn_box3_add_list(VornBox3* box, const double* xyz, uint32_t count) { add_list3(box, xyz, count, nullptr); }

void vorn_box3_add_transformed_list(VornBox3* box, const double* xyz, uint32_t count, const VornTransform* m) {
  add_list3(box, xyz, count, m);
}
