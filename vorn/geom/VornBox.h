// Axis-aligned 2D and 3D boxes; a box is unset (empty) while xmin is DBL_MIN.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"
#include "vorn/geom/reals.h"

struct VornTransform;

struct VornBox2 {
  double xmin = kVornUnset;
  double ymin = kVornUnset;
  double xmax = kVornUnset;
  double ymax = kVornUnset;
};

struct VornBox3 {
  double xmin = kVornUnset;
  double ymin = kVornUnset;
  double zmin = kVornUnset;
  double xmax = kVornUnset;
  double ymax = kVornUnset;
  double zmax = kVornUnset;
};

inline bool vorn_box2_is_set(const VornBox2& box) { return box.xmin != kVornUnset; }
inline bool vorn_box3_is_set(const VornBox3& box) { return box.xmin != kVornUnset; }
inline void vorn_box2_unset(VornBox2* box) { *box = VornBox2(); }
inline void vorn_box3_unset(VornBox3* box) { *box = VornBox3(); }

// Containment, boundaries included, in the box widened by tol (tol 0: the closed box).
// An unset box contains nothing.
bool vorn_box2_contains_xy(const VornBox2* box, double x, double y, double tol);
bool vorn_box2_contains(const VornBox2* box, const double* p, double tol);
bool vorn_box3_contains(const VornBox3* box, const double* p, double tol);

// Overlap of the boxes widened by tol, boundaries included; false when either is unset.
bool vorn_box2_intersects(const VornBox2* box, const VornBox2* other, double tol);
bool vorn_box3_intersects(const VornBox3* box, const VornBox3* other, double tol);

// Growth by a point; a point with an unset coordinate is ignored, an unset box takes the point.
void vorn_box2_add_xy(VornBox2* box, double x, double y);
void vorn_box2_add(VornBox2* box, const double* p);
void vorn_box3_add(VornBox3* box, const double* p);
void vorn_box3_add_xyz(VornBox3* box, double x, double y, double z);
void vorn_box3_add_transformed_xyz(VornBox3* box, double x, double y, double z, const VornTransform* m);
void vorn_box3_add_box(VornBox3* box, const VornBox3* other);
// Grows by the 8 corners of other mapped by m (a plain union when m is null).
void vorn_box3_add_transformed_box(VornBox3* box, const VornBox3* other, const VornTransform* m);

// Growth by a point list: count reals holding x, y pairs (x, y, z triples); pairs (triples)
// with an unset coordinate are loop separators and are skipped.
void vorn_box2_add_list(VornBox2* box, const double* xy, uint32_t count);
void vorn_box3_add_list(VornBox3* box, const double* xyz, uint32_t count);
void vorn_box3_add_transformed_list(VornBox3* box, const double* xyz, uint32_t count,
                                    const VornTransform* m);

inline void vorn_box2_add_list(VornBox2* box, const VornVec<double>& list) {
  vorn_box2_add_list(box, list.items(), list.count());
}
inline void vorn_box3_add_list(VornBox3* box, const VornVec<double>& list) {
  vorn_box3_add_list(box, list.items(), list.count());
}
inline void vorn_box3_add_transformed_list(VornBox3* box, const VornVec<double>& list, const VornTransform* m) {
  vorn_box3_add_transformed_list(box, list.items(), list.count(), m);
}
