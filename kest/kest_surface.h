// Surface objects of the geometry library from STEP surfaces: analytic where possible, else a spline.
#pragma once

#include "vorn/geom/VornBox.h"

class VornConicalSurface;
class VornSurface;
class stp_conical_surface;
class stp_curve_bounded_surface;
class stp_cylindrical_surface;
class stp_edge_loop;
class stp_face;
class stp_face_surface;
class stp_plane;
class stp_representation;
class stp_spherical_surface;
class stp_surface;
class stp_surface_of_linear_extrusion;
class stp_surface_of_revolution;
class stp_toroidal_surface;

// Every creator answers a new surface owned by the caller, or null. The box (null or DBL_MIN xmin:
// unset) gives swept curves and spline surfaces a finite extent; normally the face's trim box.

// The surface of a face_surface (advanced_face included).
VornSurface* kest_mesh_create_face_surface(stp_face_surface* face, stp_representation* representation,
                                           const VornBox3* box);
// The face path: cones take their nappe from the face; offsets are built over a bounded basis.
VornSurface* kest_mesh_create_surface_for_face(stp_face* face, stp_surface* surface,
                                               stp_representation* representation, const VornBox3* box);
// The basis surface of a curve-bounded surface; cones take their nappe from the boundaries.
VornSurface* kest_mesh_create_bounded_surface(stp_curve_bounded_surface* surface,
                                              stp_representation* representation, const VornBox3* box);
// A surface standing for a face by itself.
VornSurface* kest_mesh_create_surface(stp_surface* surface, stp_representation* representation,
                                      const VornBox3* box);
// The surface that a pcurve's points are given on, evaluated at the file's parameters: a trimmed
// surface is its basis, a cone keeps both nappes (no face has chosen one), an extrusion is the analytic
// one (v along its direction in units of the direction's ratios), an offset of a cylinder or a sphere is
// the exact one. Anything else as kest_mesh_create_surface; `box`, when given, bounds an unbounded
// swept line.
VornSurface* kest_mesh_create_parameter_surface(stp_surface* surface, stp_representation* representation,
                                                const VornBox3* box = nullptr);
// Factors from the surface's parameters as a file gives them to those of the surface built from it:
// an angle parameter (u of cylinders, cones, spheres, tori and surfaces of revolution, v of spheres
// and tori) stands in the context's angle unit, the built surface's in radians; 1 elsewhere. Trims and
// offsets keep their basis's parameters.
void kest_surface_angle_scales(double* scale, stp_surface* surface, stp_representation* representation);
// The basis under any rectangular_trimmed_surface wrapping it, whose parameters the trims keep.
stp_surface* kest_untrimmed_surface(stp_surface* surface);
// Whether the face's normal runs along its surface's normal as built from the untrimmed basis: its
// same_sense, turned where a rectangular trimmed surface's u runs against its basis's u and its v
// along (or the other way round), whose normal is the basis's turned.
bool kest_face_along_basis_normal(stp_face_surface* face);

VornSurface* kest_mesh_create_plane_surface(stp_plane* plane, stp_representation* representation);
VornSurface* kest_mesh_create_cylinder_surface(stp_cylindrical_surface* cylinder, stp_representation* representation);
VornSurface* kest_mesh_create_sphere_surface(stp_spherical_surface* sphere, stp_representation* representation);
// A VornDegenerateToroidalSurface for a degenerate_toroidal_surface.
VornSurface* kest_mesh_create_torus_surface(stp_toroidal_surface* torus, stp_representation* representation);
VornConicalSurface* kest_mesh_create_face_cone_surface(stp_face* face, stp_conical_surface* cone,
                                                       stp_representation* representation);
VornConicalSurface* kest_mesh_create_bounded_cone_surface(stp_curve_bounded_surface* surface,
                                                          stp_conical_surface* cone,
                                                          stp_representation* representation);
VornSurface* kest_mesh_create_extrusion_surface(stp_surface_of_linear_extrusion* surface,
                                                stp_representation* representation, const VornBox3* box);
VornSurface* kest_mesh_create_revolution_surface(stp_surface_of_revolution* surface,
                                                 stp_representation* representation, const VornBox3* box);

// Cone nappe tests. The running minimum and maximum (DBL_MIN: unset) collect the heights seen; true
// once a point lies off the apex by more than the cone's uncertainty, the branch then being set.
bool kest_cone_branch_from_point(VornConicalSurface* cone, const double* point, double* vmin, double* vmax);
bool kest_cone_branch_from_loop(VornConicalSurface* cone, stp_edge_loop* loop, double* vmin, double* vmax);
