// Circle and axis utilities: circle through three points, angle about a circle, nearest circle
// point, foot on an axis, boxes of revolved points and the line range across a box.
#pragma once

#include "vorn/geom/VornBox.h"

// Circle through p1, p2, p3: centre, radius and unit normal along (p2 - p1) x (p3 - p2).
// 0 when two consecutive points are closer than 1e-50 or the points are collinear.
int vorn_circle_through_points(double* centre, double* radius, double* normal, const double* p1,
                               const double* p2, const double* p3);

// Angle about n, measured from the unit reference r, of the direction from b to a, in (0, 2 pi);
// pi for the direction opposite r; DBL_MIN when the direction is not in the plane normal to n
// (this includes the direction of r itself).
double vorn_circle_point_angle(const double* n, const double* r, const double* a, const double* b);

// Point of the circle (centre c, plane normal to axis, radius) nearest to p; p itself when it is
// on the axis or already in the plane within tol of the radius.
void vorn_circle_project_point(double* out, const double* c, const double* axis, double radius,
                               const double* p, double tol);

// t = (p - o) . d for the unit direction d, foot = o + t d; returns foot.
double* vorn_axis_foot(double* foot, double* t, const double* d, const double* p, const double* o);

// Grows box by the point and three further points of the circle it describes about the axis.
void vorn_box3_add_revolved_point(VornBox3* box, const double* axisPoint, const double* axisDir, double x,
                                  double y, double z);
// Grows box by the revolved images of the other box's eight corners.
void vorn_box3_add_revolved_box(VornBox3* box, const VornBox3* other, const double* axisPoint,
                                const double* axisDir);

// Range [low, high] of t for which p + t d crosses the box widened by twice its extent along the
// dominant axis of d (whose component must not be 0). Without a box the bounds are unset.
void vorn_line_param_range_in_box(double* low, double* high, const double* p, const double* d,
                                  const VornBox3* box);
