// Spline kit internals: an unpacked control net with knot vectors, and the one-direction refinements on it.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/geom/dt_nurbs.h"

// A spline taken out of the packed layout. Points keep the stored (weighted) values, coords per point,
// point (i, j) at (i + j * count[0]) * coords.
struct DtNet {
    int32_t params = 0;
    int32_t rangeDim = 0;
    int32_t coords = 0;
    int32_t order[kDtMaxParams] = {0, 0};
    int32_t count[kDtMaxParams] = {0, 0};
    std::vector<double> knots[kDtMaxParams];
    std::vector<double> points;
};

// Reads a packed array (structure checked: counts not below orders). Answers 0 or an error code.
int32_t dt_net_unpack(const double* c, DtNet* net);
// The points first .. last along one direction (knots U, order k, count n) that an extraction over
// [a, b] (dt_net_extract) reads or keeps, a <= b inside the range: on a net cut to them (knots
// alike) the extraction makes the very values it makes on the whole net, in far fewer steps.
void dt_net_extract_window(const double* U, int32_t k, int32_t n, double a, double b, int32_t* first, int32_t* last);
// dt_net_unpack of the points first[d] .. last[d] along each direction d only, with their knots.
int32_t dt_net_unpack_window(const double* c, const int32_t* first, const int32_t* last, DtNet* net);
// Writes the net into out (room doubles); kDtNoRoom when it does not fit.
int32_t dt_net_pack(const DtNet& net, int32_t room, double* out);

// Inserts x r times into the knots of direction dir (Boehm), applied to every line of the net.
void dt_net_insert(DtNet* net, int32_t dir, double x, int32_t r);
// Keeps the piece of direction dir over [a, b] (a <= b inside the range), keeping parameter values;
// a == b keeps the line at a as a degenerate direction. Answers 0 or an error code.
int32_t dt_net_extract(DtNet* net, int32_t dir, double a, double b);
// Raises the order of direction dir by one (plain or weighted values alike: works on the stored values).
int32_t dt_net_elevate(DtNet* net, int32_t dir);
