// NURBS splines of STEP surfaces and of the surfaces of faces; unbounded surfaces are cut to a box.
#pragma once

#include "vorn/geom/VornBox.h"

class VornNurbs;
class stp_axis2_placement_3d;
class stp_b_spline_surface;
class stp_conical_surface;
class stp_cylindrical_surface;
class stp_face;
class stp_face_surface;
class stp_plane;
class stp_representation;
class stp_spherical_surface;
class stp_surface;
class stp_surface_of_linear_extrusion;
class stp_surface_of_revolution;
class stp_toroidal_surface;

// A null box, or one whose xmin is DBL_MIN, is unset: centre the origin, diagonal 0.

// The spline of a surface by its type. *bounded (when given) becomes 1 for a spline covering the
// surface's whole domain (B-spline, sphere, torus, revolution), 0 for a piece cut by the box.
bool kest_mesh_create_surface_nurbs(VornNurbs& out, int* bounded, stp_surface* surface,
                                    stp_representation* representation, const VornBox3* box);
// The spline of a face's surface, sized by the face's trim box. Answers the face's same_sense
// (1 or 0) once the spline is built, 0 on failure, and 1 with out untouched for a face without
// geometry.
int kest_mesh_create_nurbs_suface(VornNurbs& out, int* bounded, stp_face* face, stp_representation* representation);
// The same with success and sense apart: true once the spline is built, *sameSense (when given)
// then 1 or 0 by the face's same_sense; false on failure and for a face without geometry.
bool kest_mesh_create_face_nurbs(VornNurbs& out, int* bounded, stp_face* face, stp_representation* representation,
                                 int* sameSense);
int kest_mesh_create_face_surface_nurbs(VornNurbs& out, int* bounded, stp_face_surface* face,
                                        stp_representation* representation);

// A B-spline surface; knots that rounding made one value are mended within the length `uncertainty`
// (see kest_spline_knot_counts).
bool kest_mesh_create_bspline_surface_nurbs(VornNurbs& out, stp_b_spline_surface* surface, double uncertainty);
bool kest_mesh_create_plane_nurbs(VornNurbs& out, stp_plane* plane, const VornBox3* box);
// Radii are checked in the length unit of `representation` (null: millimetres).
bool kest_mesh_create_cylinder_nurbs(VornNurbs& out, stp_cylindrical_surface* cylinder, const VornBox3* box,
                                     stp_representation* representation = nullptr);
bool kest_mesh_create_sphere_nurbs(VornNurbs& out, stp_spherical_surface* sphere,
                                   stp_representation* representation = nullptr);
bool kest_mesh_create_torus_nurbs(VornNurbs& out, stp_toroidal_surface* torus,
                                  stp_representation* representation = nullptr);
// Both nappes within the box.
bool kest_mesh_create_cone_nurbs(VornNurbs& out, stp_conical_surface* cone, const VornBox3* box,
                                 stp_representation* representation);
// The nappe that holds the face's edge-loop vertices.
bool kest_mesh_create_face_cone_nurbs(VornNurbs& out, stp_conical_surface* cone, stp_face_surface* face,
                                      stp_representation* representation, const VornBox3* box);
bool kest_mesh_create_extrusion_nurbs(VornNurbs& out, stp_surface_of_linear_extrusion* surface,
                                      const VornBox3* box, stp_representation* representation);
bool kest_mesh_create_revolution_nurbs(VornNurbs& out, stp_surface_of_revolution* surface, const VornBox3* box,
                                       stp_representation* representation);

// Applies the placement's transform to every control point (nothing for a null placement).
bool kest_nurbs_place(VornNurbs& spline, stp_axis2_placement_3d* placement);
