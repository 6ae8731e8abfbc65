// Pieces of curves: trimmed curves cut by their trimming selects, edge geometry cut between the
// edge's vertices, and the parameters of trims and vertices on splines.
#pragma once

#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/units.h"

class KestPreparedBases;
class SetOfstp_trimming_select;
class VornObject;
class stp_b_spline_curve;
class stp_cartesian_point;
class stp_circle;
class stp_curve;
class stp_edge_curve;
class stp_ellipse;
class stp_line;
class stp_representation;
class stp_trimmed_curve;
class stp_vertex;

// Whether the circle's radius is a positive number a part can have in the representation's length
// unit (kest_radius_usable; null: millimetres); else says so, naming the circle.
bool kest_circle_radius_usable(const stp_circle* circle, stp_representation* representation);
// The same for both semi-axes of an ellipse.
bool kest_ellipse_axes_usable(const stp_ellipse* ellipse, stp_representation* representation);

// The trimmed curve of a line, circle or B-spline basis, from trim_1 to trim_2. `angleUnit` is the
// plane-angle unit of the context, in which circle parameters stand (0: none known, degrees).
// Radii are checked in the length unit of `representation` (null: millimetres).
bool kest_mesh_create_trimmed_nurbs(VornNurbs& out, stp_trimmed_curve* curve, double tolerance,
                                    VornUnitId angleUnit = kVornUnitUnknown,
                                    stp_representation* representation = nullptr);
// A disagreeing line runs from the trim_2 point to the trim_1 point.
bool kest_mesh_trim_line_nurbs(VornNurbs& out, stp_line* line, SetOfstp_trimming_select* trim1,
                               SetOfstp_trimming_select* trim2, bool senseAgreement);
// The arc from trim_1 to trim_2, counter-clockwise about the axis (clockwise when the sense
// disagrees); parameter trims are angles in `angleUnit`; equal ends give the full circle.
bool kest_mesh_trim_circle_nurbs(VornNurbs& out, stp_circle* circle, SetOfstp_trimming_select* trim1,
                                 SetOfstp_trimming_select* trim2, bool senseAgreement, double tolerance,
                                 VornUnitId angleUnit = kVornUnitUnknown,
                                 stp_representation* representation = nullptr);
// The piece between the two trims, running from trim_1 to trim_2 in both senses; parameters are
// clamped into the curve's range, and on a closed curve a piece may run across its seam.
bool kest_mesh_trim_bspline_nurbs(VornNurbs& out, stp_b_spline_curve* curve, SetOfstp_trimming_select* trim1,
                                  SetOfstp_trimming_select* trim2, bool senseAgreement, double tolerance);

// The trim element to use: points preferred (lines, circles) or parameters preferred (B-splines);
// the first element when none is of the preferred kind; null for an empty set (reported).
VornObject* get_line_trim(SetOfstp_trimming_select* trims);
VornObject* get_trim_sel_param(SetOfstp_trimming_select* trims);
// A trim element's point (null when it is a parameter), and whether it is a parameter.
stp_cartesian_point* kest_trim_point(VornObject* trim);
bool kest_trim_is_parameter(VornObject* trim);
// The point of a trim on a line (a parameter t: pnt + t |dir| unit(orientation)).
bool getLinePoint(double* out, stp_line* line, VornObject* trim);
// The point at parameter t of a line: pnt + t |dir| unit(orientation).
void kest_line_point(double* out, stp_line* line, double t);
// Radians in one unit of a conic's parameter: the context's plane angle unit, degrees when it is 0.
double kest_conic_radians_per_unit(VornUnitId angleUnit);
// The point at `angle` (in `angleUnit`, degrees when it is 0) of the ellipse of semi-axes a (along the
// placement's x axis) and b; a circle has a = b.
void kest_conic_point(double* out, double a, double b, double angle, const VornTransform* placement,
                      VornUnitId angleUnit);
// The point of a trim on a circle placed by `placement` (a parameter: an angle in `angleUnit`,
// degrees when it is 0).
bool getCirclePoint(double* out, stp_circle* circle, VornObject* trim, const VornTransform* placement,
                    VornUnitId angleUnit = kVornUnitUnknown);
// Parameter of the trim on the spline; DBL_MIN when none can be had.
double get_nurbs_trim(const VornNurbs& spline, SetOfstp_trimming_select* trims, double tolerance);
// Parameter of a vertex_point's point on the spline; DBL_MIN (reported) when none.
double get_parameter(const VornNurbs& spline, stp_vertex* vertex, double tolerance);

// The piece of `curve` (the edge's geometry, or what stands for it) between the edge's vertices.
// *sense becomes 1 when the spline runs from the edge's start to its end, 0 when the caller must
// reverse it. start / end (may be null) receive the vertex points used. A non-zero flag turns off
// the rule that makes an edge between distinct vertices closer than the tolerance a straight segment.
// A pcurve's surface comes from `bases` when given. With againstSense, a circle or an ellipse is taken
// the other way round between the vertices from the way the edge's same_sense says (the other arc).
bool create_trim_curve(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge,
                       stp_curve* curve, stp_representation* representation, int flag,
                       KestPreparedBases* bases = nullptr, bool againstSense = false);
bool create_trim_curve(VornNurbs& out, int* sense, stp_edge_curve* edge, stp_curve* curve,
                       stp_representation* representation, int flag);
