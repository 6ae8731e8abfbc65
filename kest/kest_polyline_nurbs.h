// Splines of STEP polylines, including points marked as the middle of a circular arc or a helix turn.
#pragma once

class VornNurbs;
class stp_cartesian_point;
class stp_polyline;
class stp_representation;

// Kinds of polyline points answered by via_point_kind.
constexpr int kKestPlainPoint = 0;
constexpr int kKestArcPoint = 1;
constexpr int kKestHelixPoint = 2;

// The spline of a polyline: straight runs joined with the arcs and helix turns of marked points.
// False with "Got NULL point in #%lu\n" for a missing point (out unchanged), or when the direct
// spline of an unmarked polyline fails.
bool kest_mesh_create_polyline_nurbs(VornNurbs& out, stp_polyline* polyline, stp_representation* representation);

// The order-2 spline through the polyline's points (parameter i at point i), point kinds ignored.
// Its dimension is the largest coordinate count; a single point gives a zero-length 3D segment.
bool kest_mesh_create_linear_nurbs(VornNurbs& out, stp_polyline* polyline);

// kKestArcPoint for a via_arc_point or a point named "via_arc", kKestHelixPoint for a
// via_helix_point or a point named "via_helix", otherwise kKestPlainPoint.
int via_point_kind(stp_cartesian_point* point);

// Joins to out the arc from a through b to c in two pieces (straight segments when the points
// have no circle); each piece is parameterised 0..1 before it is joined.
bool append_arc_through_points(VornNurbs& out, const double* a, const double* b, const double* c,
                               stp_representation* representation);

// Joins to out the helix turn about the axis direction from a through b to c, in two pieces.
bool append_helix_through_points(VornNurbs& out, const double* axis, const double* a, const double* b,
                                 const double* c, stp_representation* representation);

// Joins to out one helix piece: the arc of the circle (radius, centre, about axis, or -axis when
// reversed) from start to end, each control point lowered along axis from startHeight to endHeight
// in proportion to its angle.
bool append_helix_piece(VornNurbs& out, double radius, const double* centre, const double* axis,
                        const double* start, const double* end, double startHeight, double endHeight,
                        bool reversed, stp_representation* representation);
