// VornNurbs: handle to a shared, reference-counted B-spline/NURBS record holding a packed spline array.
//
// Copies share the record; every change first makes the record private (copy on write). A record
// belongs to one thread at a time: queries fill caches inside it and evaluation writes the array's
// interval caches. Failures are reported as errors of the general message context and answered 0
// (or -1 / DBL_MIN for size queries). The array layout is described in vorn/geom/dt_nurbs.h.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/dt_nurbs.h"

struct VornTransform;

// The shared record, one per distinct spline.
struct VornNurbsRecord {
    uint32_t refCount = 1;
    uint32_t capacity = 0;   // doubles allocated for the array
    uint32_t size = 0;       // doubles in use, as last requested from allocate
    int32_t sizesValid = 0;  // the four tables below and the header are current
    int32_t orders[4] = {0, 0, 0, 0};
    int32_t counts[4] = {0, 0, 0, 0};
    double upper[4] = {0, 0, 0, 0};
    double lower[4] = {0, 0, 0, 0};
    DtHeader header;          // the array's header as read with the sizes: evaluation reads it per point
    double* array = nullptr;  // owned
    VornBox3 box;             // control-point box; unset until computed
};

class VornNurbs {
public:
    VornNurbs();
    VornNurbs(const VornNurbs& other);
    // Shares other's record (an empty other empties this handle).
    VornNurbs& operator=(const VornNurbs& other);
    ~VornNurbs();

    // Drops the current record, then shares source's (source non-empty and not this handle).
    void assign(const VornNurbs& source);
    // Lets go of the record (freeing it when this was the last handle); the handle becomes empty.
    void release();
    // The packed array, null for an empty handle. Write only through a private record (allocate).
    double* data() const { return record_ ? record_->array : nullptr; }
    bool isEmpty() const { return record_ == nullptr; }
    // Doubles in use, 0 for an empty handle.
    uint32_t size() const { return record_ ? record_->size : 0; }
    // True when both handles share one record.
    bool sharesRecordWith(const VornNurbs& other) const { return record_ && record_ == other.record_; }
    // Gives the handle a private record whose array holds n doubles (old contents kept when reused).
    VornNurbsRecord* allocate(uint32_t n);
    // Copy on write: a shared record is copied; the box cache is reset in every case.
    void makeUnique();

    // Sizes (cached): answers 1, or 0 with "internal getting sizes from NURBS\n".
    int getSizes() const;
    int32_t controlPointCount() const;
    int32_t controlPointCountU() const;
    int32_t controlPointCountV() const;
    int32_t orderU() const;
    int32_t orderV() const;
    double minU() const;
    double maxU() const;
    double minV() const;
    double maxV() const;
    // Doubles the layout needs; -1 when it cannot be told (more than two parameters is fatal).
    int32_t requiredSize() const;
    // Parameter count (position 0), 0 for an empty handle.
    int32_t parameterCount() const;
    // True for a rational spline (negative range dimension).
    bool isRational() const;

    // Control points as x, y, z, w (w = 1 for plain splines), index from 0 in net order.
    int getControlPointRaw(double out[4], int32_t index) const;
    int getControlPointRawUV(double out[4], int32_t i, int32_t j) const;
    // Weighted form (w x, w y, w z, w).
    int getCP(double out[4], int32_t index) const;
    int putControlPointRaw(const double in[4], int32_t index);
    int getControlPointBox(VornBox3* out) const;

    // Knots of parameter 1 or 2.
    int getKnots(VornVec<double>& list, int parameter) const;
    int getKnotsU(VornVec<double>& list) const { return getKnots(list, 1); }
    int getKnotsV(VornVec<double>& list) const { return getKnots(list, 2); }
    int putKnotsU(const VornVec<double>& list);
    int putKnotsV(const VornVec<double>& list);
    // Distinct knot values of parameter 1.
    int getBreakpoints(VornVec<double>& list) const;

    // Point at (u, v), each clamped to its range (v ignored for a curve).
    int eval(double out[3], double u, double v) const;
    // eval at n parameter pairs (u, v each in uv; 3 reals each into out) whose coordinate `fixed`
    // (0 u, 1 v) is the same for all: a surface finds that one's span and basis functions once.
    // Answers how many evaluated before the first that failed.
    int evalLine(double* out, const double* uv, int n, int fixed) const;
    // Curve point and first derivative (Cartesian), t clamped to the range.
    int evalDeriv(double point[3], double deriv[3], double t) const;
    // Surface point and first partial derivatives, u and v clamped to their ranges.
    int evalDerivs(double point[3], double du[3], double dv[3], double u, double v) const;
    int transform(const VornTransform* matrix);
    int reverse();
    int reparameterize(int parameter, double a, double b);

    // End-knot clamping.
    int isClamped() const;
    int makeClamped();

    // Operations; results are written through result.allocate, so inputs are never changed.
    int append(VornNurbs& result, const VornNurbs& second) const;
    int appendInPlace(const VornNurbs& second);
    int trim1(VornNurbs& result, double a, double b) const;
    int trim2(VornNurbs& result, double ua, double ub, double va, double vb) const;
    int constParamCurve(VornNurbs& result, double value, int direction) const;
    int solve(double* t, double* distance, int32_t* count, const double point[3], double start,
              double tolerance) const;
    int solveNearest(double* t, const double point[3], double tolerance) const;
    double solve1(const double point[3], double tolerance) const;
    int sampleParams(VornVec<double>& list, double tolerance, int32_t minimumCount) const;
    int normal(double out[3], double u, double v) const;
    // The point (as eval gives it, bit for bit) and, when there is one, the unit normal at (u, v)
    // from one pass over the derivatives: bit 1 the point, bit 2 the normal.
    int pointAndNormal(double point[3], double normalOut[3], double u, double v) const;

private:
    VornNurbsRecord* record_ = nullptr;
};

// Silences the kit's messages once per process (the kit prints nothing in any case).
void vorn_nurbs_silence_kit();

// Order of the first parameter raised by one (plain splines only).
int raiseDegree(const VornNurbs& spline, VornNurbs& result);
// Distinct knot values of one parameter, appended to an emptied list.
int get_breakpoints(VornVec<double>& list, const VornNurbs& spline, int parameter);
// Parameters along the curve whose chords stay within tolerance, from minimumCount equal intervals.
int extractTolerancedPoints(VornVec<double>& list, const VornNurbs& curve, double tolerance, int32_t minimumCount);
