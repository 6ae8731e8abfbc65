// Offsetting one closed 2D loop sideways (a layer's contours and hatch region offset all the loops of
// a section together: region_offset.h).
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"

// Offsets a closed loop by d to the left of its direction of travel (into the material for a
// counter-clockwise outer boundary or a clockwise hole); a negative d offsets to the right.
// Corners where the moved edges meet are mitred, corners where they part are rounded: turns of a right
// angle or more with arcs of radius d sampled at the chord tolerance tol (0.0001 in the writer),
// sharper ones with the fewest equal mitres that stand within tol beyond d (one, the plain mitre, on
// a nearly straight corner). Every point of the moved loop lies d from the loop, within tol.
//
// loop: pointCount points (x, y pairs, no separators), its last point may repeat its first.
// out receives one or more loops, each NOT closed (the caller repeats the first point), separated
// by (DBL_MIN, DBL_MIN) pairs: a loop that narrows below 2|d| somewhere falls apart into pieces,
// a loop thinner than 2|d| everywhere vanishes.
// Answers the number of loops appended; 0 when the loop vanishes or cannot be offset (fewer than
// three distinct points, no area), and then nothing is appended. d = 0 gives the loop itself.
int vorn_loop_offset(VornVec<double>& out, const double* loop, uint32_t pointCount, double d, double tol);

inline int vorn_loop_offset(VornVec<double>& out, const VornVec<double>& loop, double d, double tol)
{
    return vorn_loop_offset(out, loop.items(), loop.count() / 2, d, tol);
}

// Appends the offset of corner b between the edges a-b and b-c, to the left by d > 0: the meeting
// point of the moved edges (one point); an arc of radius d around b where the turn is to the right
// by 90 degrees or more (a U-turn included), equal mitres round b within d + tol of it where a sharper
// right turn's meeting point would lie farther than that; the moved edges' ends with b between them where they
// would meet more than d beyond an edge (the loop offset cuts that part away); nothing for a
// straight-through point.
void vorn_offset_corner(VornVec<double>& out, const double* a, const double* b, const double* c, double d,
                        double tol);

// Appends the points of the clockwise arc of radius d around centre from the direction of `from`
// to the direction of `to`, both ends included, at most pi/4 apart and close enough for the chord
// tolerance tol. Nothing when d is not positive or the arc would run more than a half turn.
void vorn_offset_arc(VornVec<double>& out, const double* centre, double d, const double* from, const double* to,
                     double tol);

// The most points offsetting a region's loops by d (with the chord tolerance tol) puts on the arcs
// round their corners: found from the corners alone, before the offset is made. region: closed loops
// separated by (DBL_MIN, DBL_MIN) pairs, as region_offset.h takes them.
double vorn_offset_arc_points(const VornVec<double>& region, double d, double tol);
