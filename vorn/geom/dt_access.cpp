// Spline kit: header reading, sizes, control-point and knot access, evaluation and the well-formedness check.
#include <atomic>
#include <cmath>
#include <cstring>

#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_eval.h"

namespace {

// Reads, edits and checks splines held in one flat array of doubles: parameter count, range
// dimension, then orders, counts and cache slots per parameter, the knot vectors, and the
// coefficients with all values of one coordinate together. The calls that take a spline first run
// dt_read_header, which turns the array into offsets and sizes, and they return its code on
// failure. A good header says nothing about the knots; DTSCHK tests those. The counter here is
// shared by all threads, and being atomic it loses no concurrent DTERR call.
std::atomic<int32_t> g_suppression{0};

// Header values are doubles; only exact small integers are accepted.
bool readInt(double v, int32_t lo, int32_t hi, int32_t* out)
{
    // The range test comes before the cast because casting a double that does not fit an int32_t
    // is undefined; written in the negative, it also rejects NaN. The comparison after the cast
    // rejects fractions, as 2.5 would come back as 2.
    if (!(v >= lo && v <= hi)) return false;
    *out = static_cast<int32_t>(v);
    return *out == v;
}

// Also keeps the size arithmetic in range: a running product of at most 2^28 times a count of at
// most 2^28 fits an int64_t with room to spare.
constexpr int32_t kMaxHeaderValue = 1 << 28;

}  // namespace

// A negative range dimension marks a rational spline and counts the weight: -4 means x, y, z and a
// weight, so coords is 4 and cartesian 3. A count below its order still passes here; DTSCHK and
// the builders that need more test for it themselves.
int32_t dt_read_header(const double* c, DtHeader* h)
{
    h->params = 0;
    // The second direction is cleared because a curve never fills it, yet dt_net_unpack reads
    // count[1] for curves too.
    h->order[1] = h->count[1] = h->knotStart[1] = 0;
    if (!c) return kDtBadParamCount;
    if (!readInt(c[0], 1, kDtMaxParams, &h->params)) return kDtBadParamCount;
    if (!readInt(c[1], -kMaxHeaderValue, kMaxHeaderValue, &h->rangeDim)) return kDtBadDimension;
    // -1 would be a weight with no coordinate beside it.
    if (h->rangeDim == 0 || h->rangeDim == -1) return kDtBadDimension;
    h->rational = h->rangeDim < 0;
    h->coords = h->rational ? -h->rangeDim : h->rangeDim;
    h->cartesian = h->rational ? h->coords - 1 : h->coords;
    // Control points are handled as at most three Cartesian coordinates and a weight.
    if (h->cartesian > 3) return kDtBadDimension;
    const int32_t m = h->params;
    int64_t knots = 0, points = 1;
    for (int32_t i = 0; i < m; ++i) {
        if (!readInt(c[2 + i], 1, kMaxHeaderValue, &h->order[i])) return kDtBadOrder;
        if (!readInt(c[2 + m + i], 0, kMaxHeaderValue, &h->count[i])) return kDtCountBelowOrder;
        h->knotStart[i] = static_cast<int32_t>(2 + 3 * m + knots);
        knots += h->count[i] + h->order[i];
        points *= h->count[i];
        // Tested on each pass, so the next knotStart still fits an int32_t and the next product
        // cannot overflow.
        if (points > kMaxHeaderValue || knots > kMaxHeaderValue) return kDtBadArgument;
    }
    h->pointCount = static_cast<int32_t>(points);
    h->coefStart = static_cast<int32_t>(2 + 3 * m + knots);
    const int64_t total = h->coefStart + static_cast<int64_t>(h->coords) * points;
    if (total > INT32_MAX) return kDtBadArgument;
    h->total = static_cast<int32_t>(total);
    return kDtOk;
}

void DTERR(int32_t mode)
{
    if (mode == -5) ++g_suppression;
}

int32_t dt_message_suppression() { return g_suppression; }

int32_t DTGETS(const double* c, int32_t room, int32_t* params, int32_t* rangeDim, int32_t* rational,
               int32_t* orders, int32_t* counts, double* lower, double* upper)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    // All checks precede the first write, so a failing call leaves the outputs as they were.
    if (room < h.params) return kDtNoRoom;
    if (params) *params = h.params;
    if (rangeDim) *rangeDim = h.rangeDim;
    if (rational) *rational = h.rational ? 1 : 0;
    for (int32_t i = 0; i < h.params; ++i) {
        const double* t = c + h.knotStart[i];
        if (orders) orders[i] = h.order[i];
        if (counts) counts[i] = h.count[i];
        // The range of a parameter runs from knot k - 1 to knot n. For the circle knots, with k =
        // 3 and n = 9, that is t[2] = 0 to t[9] = 1.
        if (lower) lower[i] = t[h.order[i] - 1];
        if (upper) upper[i] = t[h.count[i]];
    }
    return kDtOk;
}

// '>' reads a point and '<' writes one. The index starts at 1 and runs through the net with the
// first parameter fastest. valueCount includes a weight even for a non-rational spline, which
// reads it as 1 and ignores it on writing.
int32_t DTCTLP(double* c, int32_t index, const char* mode, int32_t valueCount, double* values)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    if (index < 1 || index > h.pointCount) return kDtBadIndex;
    if (valueCount != h.cartesian + 1) return kDtBadValueCount;
    if (!mode || (mode[0] != '>' && mode[0] != '<')) return kDtBadDirection;
    double* coef = c + h.coefStart + (index - 1);
    const int32_t stride = h.pointCount;
    const int32_t dim = h.cartesian;
    if (mode[0] == '>') {
        const double w = h.rational ? coef[dim * stride] : 1.0;
        if (h.rational && w == 0.0) return kDtZeroWeight;
        for (int32_t j = 0; j < dim; ++j) values[j] = coef[j * stride] / w;
        values[dim] = w;
    } else {
        const double w = values[dim];
        if (h.rational) {
            if (w == 0.0) return kDtZeroWeight;
            // Rational points are stored multiplied by their weight: (3, 4) with weight 0.5 is
            // held as 1.5, 2, 0.5, and reading divides again.
            for (int32_t j = 0; j < dim; ++j) coef[j * stride] = values[j] * w;
            coef[dim * stride] = w;
        } else {
            for (int32_t j = 0; j < dim; ++j) coef[j * stride] = values[j];
        }
    }
    return kDtOk;
}

int32_t DTKNOT(const double* c, int32_t parameter, int32_t room, double* knots, int32_t* count)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    if (parameter < 1 || parameter > h.params) return kDtBadParamNumber;
    const int32_t L = h.count[parameter - 1] + h.order[parameter - 1];
    if (room < L) return kDtNoRoom;
    std::memcpy(knots, c + h.knotStart[parameter - 1], sizeof(double) * L);
    if (count) *count = L;
    return kDtOk;
}

// Equal knots are merged by exact comparison, so room counts distinct values, not knots. The
// circle knots give 0, 0.25, 0.5, 0.75, 1 with multiplicities 3, 2, 2, 2, 3. On failure the arrays
// may be partly filled while count is not set.
int32_t DTBRKB(const double* c, int32_t parameter, int32_t room, double* values, int32_t* multiplicities,
               int32_t* count)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    if (parameter < 1 || parameter > h.params) return kDtBadParamNumber;
    const int32_t L = h.count[parameter - 1] + h.order[parameter - 1];
    const double* t = c + h.knotStart[parameter - 1];
    int32_t n = 0;
    for (int32_t i = 0; i < L; ++i) {
        if (i > 0 && t[i] < t[i - 1]) return kDtBadKnots;
        if (n > 0 && t[i] == values[n - 1]) {
            if (multiplicities) ++multiplicities[n - 1];
            continue;
        }
        if (n >= room) return kDtNoRoom;
        values[n] = t[i];
        if (multiplicities) multiplicities[n] = 1;
        ++n;
    }
    if (count) *count = n;
    return kDtOk;
}

// c is not const because the cache slots lie inside its header, so threads evaluating the same
// array share them. Points are packed one after another in params and out; the first failure stops
// the loop and leaves earlier results in out.
int32_t DTNPVL(const double* params, int32_t pointCount, double* c, double* work, int32_t workSize, double* out)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    // The interval caches keep the last spans found, the first guess for the next point.
    double* cache = c + 2 + 2 * h.params;
    for (int32_t p = 0; p < pointCount; ++p) {
        const double u = params[p * h.params];
        const double v = h.params > 1 ? params[p * h.params + 1] : 0.0;
        const int32_t e = dt_eval_point_cached(c, h, u, v, out + p * h.cartesian, cache);
        if (e) return e;
    }
    return kDtOk;
}

int32_t DTSCHK(const double* c)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    for (int32_t i = 0; i < h.params; ++i) {
        const int32_t k = h.order[i], n = h.count[i];
        if (n < k) return kDtCountBelowOrder;
        const double* t = c + h.knotStart[i];
        // Must run first: NaN compares false, so it would slip through the ordering test below.
        for (int32_t j = 0; j < n + k; ++j)
            if (!std::isfinite(t[j])) return kDtBadKnots;
        for (int32_t j = 1; j < k; ++j)
            if (t[j] != t[0]) return kDtBadKnots;
        // With n equal to k, t[k] is already the end knot, and the test of t[n - 1] against t[n]
        // covers it.
        if (!(t[k - 1] < t[k]) && n > k) return kDtBadKnots;
        for (int32_t j = 0; j + 1 < n + k; ++j)
            if (t[j] > t[j + 1]) return kDtBadKnots;
        // An inner knot may occur at most k times: at order 3, three copies of 0.5 pass and a
        // fourth is refused.
        for (int32_t j = k; j <= n - 1; ++j)
            if (!(t[j] < t[j + k])) return kDtBadKnots;
        if (!(t[n - 1] < t[n])) return kDtBadKnots;
        for (int32_t j = n; j < n + k; ++j)
            if (t[j] != t[n]) return kDtBadKnots;
    }
    if (h.rational) {
        // Weights form the last coordinate row. Negative ones pass; only zero and non-finite
        // values are refused.
        const double* w = c + h.coefStart + h.cartesian * h.pointCount;
        for (int32_t j = 0; j < h.pointCount; ++j)
            if (w[j] == 0.0 || !std::isfinite(w[j])) return kDtZeroWeight;
    }
    return kDtOk;
}
