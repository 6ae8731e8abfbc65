// The rational nine-point circle shared by the spline builders: knots, weights, control points, parameters.
#pragma once

#include <cstdint>

// Knots 0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1 (order 3, nine control points).
extern const double kDtCircleKnots[12];

// Weight of control point i: 1 at even i, sqrt(2) / 2 at odd i.
double dt_circle_weight(int32_t i);

// Control point i (0..8) of the circle about c with perpendicular radius vectors h and l of equal length:
// c + h, c + h + l, c + l, c - h + l, c - h, c - h - l, c - l, c + h - l, c + h (dim coordinates).
void dt_circle_point(const double* c, const double* h, const double* l, int32_t i, int32_t dim, double* out);

// Parameter of the nine-point circle at angle theta (radians, 0..2 pi) from its start, exactly inverted.
double dt_circle_param_of_angle(double theta);
