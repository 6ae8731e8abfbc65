// Checks on the numbers a B-spline takes from the file, made before anything is sized by them: a
// degree or knot multiplicity can ask for billions of values, and an unset or infinite pole makes
// every later tolerance meaningless. Each refusal is an error naming the instance.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"

class ListOfDouble;
class ListOfInteger;
class VornObject;
class stp_cartesian_point;

// Reads a control point of `spline`; false (reported) when the point is missing, or a coordinate is
// unset, not finite or beyond what the faceter can square.
bool kest_spline_pole(double* out, stp_cartesian_point* point, const VornObject* spline);

// False (reported) when weight `index` of the list of `spline` is unset, not finite or not positive;
// one the file wrote in a form the reader could not read ("NAN", "1.E400") is named as written.
bool kest_spline_weight(const ListOfDouble* weights, uint32_t index, const VornObject* spline);

// False (reported) when the degree is outside what the spline kit evaluates.
bool kest_spline_degree(int32_t degree, const VornObject* spline);

// False (reported) when the multiplicities are missing one, one is below 1, or they do not add up to
// `needed` knots (control points + degree + 1), before any knot vector is expanded from them.
bool kest_spline_multiplicities(const ListOfInteger* multiplicities, uint32_t knots, int64_t needed,
                                const VornObject* spline);

// False (reported) when a knot is unset or not finite, or is below the knot before it, or the knots
// span more than the faceter's arithmetic on parameters can take.
bool kest_spline_knots(const ListOfDouble* knots, const VornObject* spline);

// Appends the checked knots and their multiplicities to `values` and `counts`, a value written
// again (some writers give every knot multiplicity 1 and repeat it) adding its multiplicity to the one
// before: the spline kit takes distinct values only.
void kest_spline_knot_lists(const ListOfDouble* knots, const ListOfInteger* multiplicities, VornVec<double>& values,
                            VornVec<int32_t>& counts);

// The control points of a spline as its builder reads them: xyz triples, u running fastest, with one
// weight each when rational. A curve is one row of `nu` points (nv = 1).
struct KestSplineNet {
    VornVec<double>& points;
    VornVec<double>* weights;  // null when not rational
    uint32_t nu, nv;
};

// False (reported) when the distinct knots of kest_spline_knot_lists span no range. A knot taken more
// times than the order (degree + 1) is what a writer's rounding leaves of two near knots: the control
// points whose basis vanishes on it (one for each time too many) shape only the piece the rounding
// took away. They are dropped with their weights, and the knot kept order times, where they lie within
// `uncertainty` of the points kept beside them, and at an inner knot the last point kept before it lies
// within `uncertainty` of the first after it: those two, where the pieces on either side meet, become
// their midpoint. `alongV` picks the direction of a surface's knots. Otherwise false (reported).
bool kest_spline_knot_counts(const VornVec<double>& values, VornVec<int32_t>& counts, int32_t degree,
                             KestSplineNet& net, bool alongV, double uncertainty, const VornObject* spline);

// False (reported) when a rational spline's weights are not one per control point.
bool kest_spline_weight_count(uint64_t weights, uint64_t poles, const VornObject* spline);
