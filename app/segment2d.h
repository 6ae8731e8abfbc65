// Small 2D segment helpers shared by the loop offset and the hatch lines.
#pragma once

#include <cstdint>

// Whether segments p1-p2 and p3-p4 cross within both: answers 1 with 0 <= t <= 1 and 0 <= u <= 1,
// else 0. t and u are the parameters of the crossing on the two segments; both stay DBL_MIN when
// the segments are parallel (the sine of their angle below 1e-12, or a segment of no length).
int vorn_segment_intersect2d(double* t, double* u, const double* p1, const double* p2, const double* p3,
                             const double* p4);

// p = a + t (b - a).
void vorn_point_lerp2d(double* p, const double* a, const double* b, double t);

// Whether b's foot on the line a-c has a parameter in [0, 1] and lies closer than tol to b
// (b is a straight-through point of a-b-c). False when a and c coincide.
bool vorn_point_near_segment(const double* a, const double* b, const double* c, double tol);

// Signed area of the polygon of the count / 2 points in xy (closing repeat optional): positive
// when it runs counter-clockwise.
double vorn_polygon2_area(const double* xy, uint32_t count);
