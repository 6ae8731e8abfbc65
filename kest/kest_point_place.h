// Points a file gives by parameters on a curve (point_on_curve) or a surface (point_on_surface), as
// the geometry of vertices: placed once for a mesh, before its faces read their vertices.
#pragma once

#include <string>

class VornObject;
class stp_point;
class stp_representation;

// The place of a point_on_curve or point_on_surface at the file's parameters: a line's in its length
// unit, a conic's and the angle of a cylinder, cone, sphere or torus in the context's plane angle unit
// (circle and ellipse parameters in degrees where the context has none, as for their trims), a
// B-spline's in its knot range, a trimmed curve's on its basis. False with the reason in `why`.
bool kest_point_on_geometry(double* out, stp_point* point, stp_representation* representation, std::string* why);

// Places every point_on_curve and point_on_surface of the item's design not yet placed, in the
// representation's context, and keeps the place (or why there is none) on the point. Runs on the
// application thread before the mesh's jobs; a point that no vertex uses is never named.
void kest_place_parameter_points(VornObject* item, stp_representation* representation);

// The coordinates of a point: a cartesian_point's, or the place kept for a point given by parameters.
// 0 for any other point, or one that could not be placed.
int kest_point_place(double* out, stp_point* point);

// Why a point given by parameters has no place; empty for any other point, or one placed. Asked
// where a vertex is refused, to name the cause once.
std::string kest_point_place_failure(stp_point* point);
