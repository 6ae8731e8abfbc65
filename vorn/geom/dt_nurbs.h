// Our spline kit: routines over packed spline arrays (evaluation, knots, refinement, builders, searches).
//
// Packed layout (positions from 0), m parameters, orders k(i), counts n(i):
//   0: m (1 curve, 2 surface; -1 marks an array a routine failed to fill)
//   1: range dimension d, or -(d + 1) for a rational spline (coordinates stored weighted, then the weight)
//   2 .. 1+m: orders; 2+m .. 1+2m: counts; 2+2m .. 1+3m: interval caches
//   then the knots of each parameter (n(i) + k(i) values), then the coefficients coordinate by coordinate,
//   parameter 1 index fastest within one coordinate.
// Integers are stored as doubles. Every routine answers an error code: 0 success, non-zero failure.
// Nothing here prints or allocates on the evaluation paths; work areas are fixed-size stack arrays.
#pragma once

#include <cstdint>

// Highest order (degree + 1) the evaluation routines handle; stack arrays are sized by it.
constexpr int kDtMaxOrder = 32;
// Most parameters a spline array may have.
constexpr int kDtMaxParams = 2;

// Error codes. The numbers that callers test by value are marked.
enum DtError : int32_t {
    kDtOk = 0,
    kDtIterationLimit = 1,      // point search: iteration limit reached (tested by callers)
    kDtBadParamCount = -1,      // position 0 not 1 or 2
    kDtBadDimension = -2,       // range dimension 0 or -1
    kDtBadOrder = -3,           // an order below 1 or above kDtMaxOrder
    kDtNoRoom = -5,             // output area too small (tested by callers)
    kDtCountBelowOrder = -6,    // control-point count below the order (tested by callers)
    kDtBadKnots = -7,           // knot vector not clamped or not non-decreasing
    kDtBadIndex = -8,           // control-point index out of range
    kDtBadDirection = -9,       // control-point access mode not ">" or "<"
    kDtBadValueCount = -10,     // value count of a control-point access
    kDtZeroWeight = -11,        // zero weight on a rational spline
    kDtDegenerate = -12,        // degenerate geometry (zero radius, zero normal ...)
    kDtSingular = -13,          // point search met a singular system (tested by callers)
    kDtBadRange = -14,          // trim bounds empty or reversed
    kDtBadArgument = -15,       // other argument out of range
    kDtRational = -52,          // routine refuses rational splines (tested by callers)
    kDtBadParamNumber = -62,    // parameter number outside 1..m (tested by callers)
};

// Header fields read from an array, without validating the knots.
struct DtHeader {
    int32_t params = 0;
    int32_t rangeDim = 0;       // as stored (negative when rational)
    int32_t coords = 0;         // stored values per control point: |rangeDim|
    int32_t cartesian = 0;      // Cartesian coordinates per point: rangeDim, or -rangeDim - 1
    bool rational = false;
    int32_t order[kDtMaxParams] = {0, 0};
    int32_t count[kDtMaxParams] = {0, 0};
    int32_t knotStart[kDtMaxParams] = {0, 0};  // position of the first knot of each parameter
    int32_t coefStart = 0;      // position of the first coefficient
    int32_t pointCount = 0;     // product of the counts
    int32_t total = 0;          // doubles the layout needs
};

// Reads the header (structure only: counts, orders, dimension). Answers 0 or an error code.
int32_t dt_read_header(const double* c, DtHeader* h);

// Raises the message-suppression level by one for mode -5. The kit never prints anyway.
void DTERR(int32_t mode);
int32_t dt_message_suppression();

// Sizes of a spline: parameter count, range dimension, rational flag, and per parameter (up to room)
// order, count and the parameter range [t(k-1), t(n)].
int32_t DTGETS(const double* c, int32_t room, int32_t* params, int32_t* rangeDim, int32_t* rational,
               int32_t* orders, int32_t* counts, double* lower, double* upper);

// Control-point access, index from 1 in net order. mode ">" reads x, y, z (divided by the weight for a
// rational spline) and w (1 for a plain one); "<" stores them (multiplied by w for a rational spline).
// valueCount must be cartesian + 1.
int32_t DTCTLP(double* c, int32_t index, const char* mode, int32_t valueCount, double* values);

// Copies the knots of parameter (1 or 2) into knots (room values); *count receives the number copied.
int32_t DTKNOT(const double* c, int32_t parameter, int32_t room, double* knots, int32_t* count);

// Distinct knot values of a parameter in increasing order with their multiplicities.
int32_t DTBRKB(const double* c, int32_t parameter, int32_t room, double* values, int32_t* multiplicities,
               int32_t* count);

// Evaluates the spline at pointCount parameter points (params holds m values per point) into out
// (cartesian values per point). The work area may be null; evaluation needs none.
int32_t DTNPVL(const double* params, int32_t pointCount, double* c, double* work, int32_t workSize,
               double* out);

// Accepts (0) exactly the well-formed clamped splines.
int32_t DTSCHK(const double* c);

// Straight segment p1-p2 of dim coordinates (2 or 3): order 2, knots 0, 0, 1, 1. room: doubles in out.
int32_t DTSLNE(const double* p1, const double* p2, int32_t dim, int32_t room, double* out);

// Circular arc of dim coordinates (2 or 3; a 2D arc takes a 3D normal along +z or -z) about centre, from
// the direction of start to the direction of end counter-clockwise about normal, on the rational
// nine-point circle with parameter 0 at start and 1 after a full turn; coinciding directions give the
// full circle. The arc keeps the full circle's parameter values (range [0, t]).
int32_t DTSCRC(int32_t dim, const double* centre, const double* normal, const double* start, const double* end,
               double* work, int32_t workSize, int32_t room, double* out);

// Plain bilinear square patch (sides e1, e2) centred at point in the plane normal to normal; u runs
// along -a, v along normal x a, a the reference direction turned by angle about normal.
int32_t DTPLNE(const double* point, const double* normal, double e1, double e2, double angle, int32_t room,
               double* out);

// Revolves a planar (axial, radial) profile a full turn about the axis ('Z' only): first parameter around
// the axis (nine-point circle), second the profile's.
int32_t DTSREV(const double* profile, char axis, int32_t room, double* out);

// Degree elevation of one parameter of a plain or rational spline (every distinct knot's multiplicity + 1).
int32_t DTUPDG(const double* c, int32_t parameter, int32_t room, double* work, int32_t workSize, double* out);

// Sub-spline over bounds: a curve takes (a, b), a surface (ua, va, ub, vb). The piece keeps the input's
// parameter values. On failure out[0] is set to -1.
int32_t DTSTRM(const double* c, const double* bounds, int32_t pairs, double* work, int32_t workSize,
               int32_t room, double* out);

// Curve of constant parameter: parameter 1 holds u at value (the curve runs along v), 2 holds v.
int32_t DTCNPR(const double* c, double value, int32_t parameter, double* work, int32_t workSize, int32_t room,
               double* out);

// Local search for the curve parameter nearest to point, from start (damped Newton). tol: point
// tolerance, angle tolerance, parameter step tolerance, (unused). factors: damping, growth.
// limits: iterations, (unused), (unused). Answers 0, kDtIterationLimit or kDtSingular.
int32_t DTCLSP(double* c, const double* point, double start, const double* tol, const double* factors,
               const int32_t* limits, double* work, int32_t workSize, double* t, double* distance,
               int32_t* iterations);

// Parameters in increasing order over the whole range such that the curve stays within tol of each chord,
// refined from minCount equal intervals; kDtNoRoom when more than capacity values are needed.
int32_t DTSCHT(double* c, double tol, int32_t minCount, int32_t capacity, double* work, int32_t workSize,
               double* out, int32_t* count);
