// Creators of splines: segments, polylines, B-spline curves and surfaces from control points and knot
// schemes, circles, ellipses, planes, cylinders, spheres, tori, surfaces of revolution and extrusions.
//
// Every creator writes into out through VornNurbs::allocate and answers 1, or 0 after reporting the
// failure (out must then not be used). Point lists hold x, y, z triples; a null weight list means a
// plain spline; surface nets are read u fastest.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornNurbs.h"

struct VornTransform;

int vorn_mesh_create_line_segment(VornNurbs& out, const double* p1, const double* p2);
int vorn_mesh_create_polyline(VornNurbs& out, const VornVec<double>& points);
// Build a segment or polyline and join it to out; a piece that could not be built is not joined (answer 0).
int vorn_mesh_append_line_segment(VornNurbs& out, const double* p1, const double* p2);
int vorn_mesh_append_polyline(VornNurbs& out, const VornVec<double>& points);

int vorn_mesh_create_bezier_curve(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                  const VornVec<double>* weights);
int vorn_mesh_create_quasi_uniform_curve(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                         const VornVec<double>* weights);
// Knots -degree, -degree + 1, ... spaced 1, then clamped to the range [0, N - degree].
int vorn_mesh_create_uniform_curve(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                   const VornVec<double>* weights);
int vorn_mesh_create_curve_with_knots(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                      const VornVec<double>* weights, const VornVec<double>& knots,
                                      const VornVec<int32_t>& multiplicities);
// Puts the control points into an array whose header and knots are written, clamps and checks it.
int vorn_mesh_create_nurbs_curve(VornNurbs& out, const VornVec<double>& points, const VornVec<double>* weights);

// Full circle (end equal to start) or the arc from start to end counter-clockwise about axis.
int vorn_mesh_create_circle(VornNurbs& out, double radius, const double* centre, const double* axis,
                            const double* start, const double* end, double tolerance);
int vorn_mesh_create_ellipse(VornNurbs& out, double a, double b, const VornTransform* placement);
// Arc of the ellipse from start to end, counter-clockwise about the placement's z when sense is non-zero.
int vorn_mesh_create_ellipse_arc(VornNurbs& out, const double* start, const double* end, double a, double b,
                                 const VornTransform* placement, int sense);

int vorn_mesh_create_plane(VornNurbs& out, const VornTransform* placement, const VornBox3* box);
int vorn_mesh_create_cylinder(VornNurbs& out, double radius, double halfHeight);
int vorn_mesh_create_sphere(VornNurbs& out, double radius);
int vorn_mesh_create_torus(VornNurbs& out, double majorRadius, double minorRadius);
int vorn_mesh_create_surface_of_revolution(VornNurbs& out, const VornNurbs& curve, const double* axisPoint,
                                           const double* axisDir);
int vorn_mesh_create_extrusion(VornNurbs& out, const VornNurbs& curve, double length, const double* dir);

int vorn_mesh_create_quasi_uniform_surface(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu,
                                           int32_t nv, const VornVec<double>& points,
                                           const VornVec<double>* weights);
// Nets of Bezier pieces joined end to end, and unclamped uniform nets, as the curve forms of the same names.
int vorn_mesh_create_bezier_surface(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu, int32_t nv,
                                    const VornVec<double>& points, const VornVec<double>* weights);
int vorn_mesh_create_uniform_surface(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu, int32_t nv,
                                     const VornVec<double>& points, const VornVec<double>* weights);
int vorn_mesh_create_surface_with_knots(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu, int32_t nv,
                                        const VornVec<double>& points, const VornVec<double>* weights,
                                        const VornVec<double>& knotsU, const VornVec<int32_t>& multU,
                                        const VornVec<double>& knotsV, const VornVec<int32_t>& multV);
// Puts the net into an array whose header and knots are written, clamps and checks it.
int create_surface(VornNurbs& out, int32_t nu, int32_t nv, const VornVec<double>& points,
                   const VornVec<double>* weights);
