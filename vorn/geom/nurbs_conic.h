// Arcs of the open conics as exact rational quadratic splines, and the curve parameters of points on them.
// A parabola is centre + f t^2 X + 2 f t Y, a hyperbola's branch centre + a cosh t X + b sinh t Y, with X,
// Y the placement's first two axes; an arc runs from its first parameter to its second, either order.
#pragma once

#include "vorn/geom/VornNurbs.h"

struct VornTransform;

int vorn_mesh_create_parabola_arc(VornNurbs& out, double focal, const VornTransform* placement, double t0, double t1);
int vorn_mesh_create_hyperbola_arc(VornNurbs& out, double a, double b, const VornTransform* placement, double t0,
                                   double t1);

// The parameter of the conic point nearest in the placement's plane to the point's projection along Y:
// exact for points on the curve.
double vorn_parabola_param(const double* point, double focal, const VornTransform* placement);
double vorn_hyperbola_param(const double* point, double b, const VornTransform* placement);
