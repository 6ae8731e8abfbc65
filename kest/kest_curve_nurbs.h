// STEP curves to VornNurbs splines: the curve dispatchers and the circle, ellipse, line, B-spline and
// composite builders. Every builder answers true with the spline in `out`, or false after reporting
// an error (out is then to be discarded). Coordinates stay in the model's length unit.
#pragma once

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornNurbs.h"

class KestPreparedBases;
class stp_b_spline_curve;
class stp_circle;
class stp_composite_curve;
class stp_curve;
class stp_ellipse;
class stp_line;
class stp_representation;

// Any supported curve: ellipse, circle, bounded curve, line (clipped to the widened box, which may
// be null), in that order.
bool kest_mesh_creating_curve(VornNurbs& out, stp_curve* curve, const VornBox3* box,
                              stp_representation* representation);
// The knots of B-splines are mended within the representation's declared length uncertainty.
constexpr double kKestKnotsWithinLengthUncertainty = -1.0;

// A bounded curve: polyline, composite, trimmed (parameter 0..1), B-spline (0..1), or the bounded
// curve_3d of a surface curve. `knotUncertainty`, where not kKestKnotsWithinLengthUncertainty, is the
// distance within which the control points of a knot taken too often are mended instead (0 for a curve
// in a surface's parameter plane, where a length means nothing: only coinciding points are mended); a
// trimmed curve holds to it as well where its trim points fall on its basis and whether the basis closes.
// A pcurve's surface comes from `bases` when given.
bool kest_mesh_create_bounded_nurbs_curve(VornNurbs& out, stp_curve* curve, stp_representation* representation,
                                          double knotUncertainty = kKestKnotsWithinLengthUncertainty,
                                          KestPreparedBases* bases = nullptr);
// A B-spline curve in its own parameter range. Knots that rounding made one value are mended within the
// length `uncertainty` (see kest_spline_knot_counts).
bool kest_mesh_create_nurbs_curve(VornNurbs& out, stp_b_spline_curve* curve, double uncertainty);
// The full circle from the point on the placement's x axis, counter-clockwise about its z axis.
// Radii are checked in the length unit of `representation` (null: millimetres).
bool kest_mesh_create_circle_nurbs(VornNurbs& out, stp_circle* circle, double tolerance,
                                   stp_representation* representation = nullptr);
bool kest_mesh_create_ellipse_nurbs(VornNurbs& out, stp_ellipse* ellipse, stp_representation* representation = nullptr);
// The unbounded line as a segment across the box widened `reach` times its extent on each side (along the
// axis the line runs most along).
bool kest_mesh_create_line_nurbs(VornNurbs& out, stp_line* line, const VornBox3* box, double reach = 5.0);
// The segments joined in list order, each reversed when its same_sense is false.
bool kest_mesh_create_composite_nurbs(VornNurbs& out, stp_composite_curve* curve,
                                      stp_representation* representation,
                                      double knotUncertainty = kKestKnotsWithinLengthUncertainty,
                                      KestPreparedBases* bases = nullptr);
