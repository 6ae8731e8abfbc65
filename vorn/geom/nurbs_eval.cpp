// B-spline basis functions and allocation-free evaluation of packed spline arrays.
#include "vorn/geom/nurbs_eval.h"

#include <algorithm>
#include <cstring>

int32_t dt_find_span(const double* knots, int32_t n, int32_t k, double t, int32_t hint)
{
    const int32_t lo = k - 1;
    const int32_t hi = n - 1;
    if (hi <= lo) return lo;
    if (hint >= lo && hint <= hi && knots[hint] <= t && t < knots[hint + 1]) return hint;
    if (t >= knots[hi + 1]) {
        int32_t s = hi;
        while (s > lo && !(knots[s] < knots[s + 1])) --s;
        return s;
    }
    if (t <= knots[lo]) {
        int32_t s = lo;
        while (s < hi && !(knots[s] < knots[s + 1])) ++s;
        return s;
    }
    // knots[lo] < t < knots[hi + 1]: the last s with knots[s] <= t, by a branch-free halving.
    int32_t base = lo, len = hi + 1 - lo;
    while (len > 1) {
        const int32_t half = len / 2;
        base = knots[base + half] <= t ? base + half : base;
        len -= half;
    }
    return base;
}

namespace {

// The basis functions and their derivatives for an order and derivative count the compiler may know
// (0: given at run time), so that the common orders are unrolled; the operations and their order
// are those of the general case, so every order gives the same bits either way.
template <int K>
void basisOf(const double* knots, int32_t span, double t, double* N, int32_t k = K)
{
    if (K) k = K;
    double left[kDtMaxOrder];
    double right[kDtMaxOrder];
    N[0] = 1.0;
    // An empty span only occurs for a range of zero length; any affine weights give the same point there.
    if (!(knots[span] < knots[span + 1])) {
        for (int32_t i = 1; i < k; ++i) N[i] = 0.0;
        return;
    }
#pragma GCC unroll 9
    for (int32_t j = 1; j < k; ++j) {
        left[j] = t - knots[span + 1 - j];
        right[j] = knots[span + j] - t;
        double saved = 0.0;
#pragma GCC unroll 9
        for (int32_t r = 0; r < j; ++r) {
            const double denom = right[r + 1] + left[j - r];
            const double temp = denom != 0.0 ? N[r] / denom : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

template <int K, int ND>
void basisDerivsOf(const double* knots, int32_t span, double t, double ders[kDtMaxDeriv + 1][kDtMaxOrder],
                   int32_t k = K, int32_t nd = ND)
{
    if (K) k = K;
    if (ND) nd = ND;
    const int32_t p = k - 1;
    double ndu[kDtMaxOrder][kDtMaxOrder];
    double a[2][kDtMaxOrder];
    double left[kDtMaxOrder];
    double right[kDtMaxOrder];
    for (int32_t d = 0; d <= nd; ++d)
        for (int32_t i = 0; i < k; ++i) ders[d][i] = 0.0;
    if (!(knots[span] < knots[span + 1])) {
        ders[0][0] = 1.0;
        return;
    }
    ndu[0][0] = 1.0;
#pragma GCC unroll 9
    for (int32_t j = 1; j <= p; ++j) {
        left[j] = t - knots[span + 1 - j];
        right[j] = knots[span + j] - t;
        double saved = 0.0;
#pragma GCC unroll 9
        for (int32_t r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];  // lower triangle: knot differences
            const double temp = ndu[j][r] != 0.0 ? ndu[r][j - 1] / ndu[j][r] : 0.0;
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int32_t j = 0; j <= p; ++j) ders[0][j] = ndu[j][p];
    const int32_t top = std::min(nd, p);
#pragma GCC unroll 9
    for (int32_t r = 0; r <= p; ++r) {
        int32_t s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (int32_t kk = 1; kk <= top; ++kk) {
            double d = 0.0;
            const int32_t rk = r - kk, pk = p - kk;
            if (r >= kk) {
                const double den = ndu[pk + 1][rk];
                a[s2][0] = den != 0.0 ? a[s1][0] / den : 0.0;
                d = a[s2][0] * ndu[rk][pk];
            }
            const int32_t j1 = rk >= -1 ? 1 : -rk;
            const int32_t j2 = (r - 1 <= pk) ? kk - 1 : p - r;
            for (int32_t j = j1; j <= j2; ++j) {
                const double den = ndu[pk + 1][rk + j];
                a[s2][j] = den != 0.0 ? (a[s1][j] - a[s1][j - 1]) / den : 0.0;
                d += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                const double den = ndu[pk + 1][r];
                a[s2][kk] = den != 0.0 ? -a[s1][kk - 1] / den : 0.0;
                d += a[s2][kk] * ndu[r][pk];
            }
            ders[kk][r] = d;
            std::swap(s1, s2);
        }
    }
    double f = p;
    for (int32_t kk = 1; kk <= top; ++kk) {
        for (int32_t j = 0; j <= p; ++j) ders[kk][j] *= f;
        f *= (p - kk);
    }
}

}  // namespace

void dt_basis(const double* knots, int32_t span, int32_t k, double t, double* N)
{
    switch (k) {
    case 2: basisOf<2>(knots, span, t, N); break;
    case 3: basisOf<3>(knots, span, t, N); break;
    case 4: basisOf<4>(knots, span, t, N); break;
    case 5: basisOf<5>(knots, span, t, N); break;
    case 6: basisOf<6>(knots, span, t, N); break;
    case 7: basisOf<7>(knots, span, t, N); break;
    case 8: basisOf<8>(knots, span, t, N); break;
    case 9: basisOf<9>(knots, span, t, N); break;
    case 10: basisOf<10>(knots, span, t, N); break;
    case 11: basisOf<11>(knots, span, t, N); break;
    case 12: basisOf<12>(knots, span, t, N); break;
    default: basisOf<0>(knots, span, t, N, k); break;
    }
}

void dt_basis_derivs(const double* knots, int32_t span, int32_t k, double t, int32_t nd,
                     double ders[kDtMaxDeriv + 1][kDtMaxOrder])
{
    switch (nd == 1 ? k : 0) {
    case 2: basisDerivsOf<2, 1>(knots, span, t, ders); break;
    case 3: basisDerivsOf<3, 1>(knots, span, t, ders); break;
    case 4: basisDerivsOf<4, 1>(knots, span, t, ders); break;
    case 5: basisDerivsOf<5, 1>(knots, span, t, ders); break;
    case 6: basisDerivsOf<6, 1>(knots, span, t, ders); break;
    case 7: basisDerivsOf<7, 1>(knots, span, t, ders); break;
    case 8: basisDerivsOf<8, 1>(knots, span, t, ders); break;
    case 9: basisDerivsOf<9, 1>(knots, span, t, ders); break;
    default: basisDerivsOf<0, 0>(knots, span, t, ders, k, nd); break;
    }
}

namespace {

double clampTo(double t, double lo, double hi)
{
    if (t > hi) t = hi;
    if (t < lo) t = lo;
    return t;
}

// De Boor's triangle on C stored (weighted) coordinates: one point needs no basis table.
template <int C>
void deBoor(const double* U, const double* coef, int32_t stride, int32_t k, int32_t s, double u, double* out)
{
    double d[kDtMaxOrder][C];
    const int32_t p = k - 1;
    for (int32_t i = 0; i <= p; ++i)
        for (int32_t j = 0; j < C; ++j) d[i][j] = coef[j * stride + s - p + i];
    // A range of zero length (empty span): any point of the piece will do.
    if (U[s] < U[s + 1]) {
        for (int32_t r = 1; r <= p; ++r)
            for (int32_t i = p; i >= r; --i) {
                const int32_t idx = s - p + i;
                const double a = (u - U[idx]) / (U[idx + k - r] - U[idx]);
                for (int32_t j = 0; j < C; ++j) d[i][j] = (1.0 - a) * d[i - 1][j] + a * d[i][j];
            }
        for (int32_t j = 0; j < C; ++j) out[j] = d[p][j];
    } else {
        for (int32_t j = 0; j < C; ++j) out[j] = d[0][j];
    }
}

// The sums of the kv rows of control points of a span in v, each weighed by the u basis. Along a
// line of fixed u they stay the same from point to point while the span in v does: taken once per
// span, a point only weighs them by its v basis, by the operations of patchSum in their order, so
// the bits are those of surface_point.
struct RowSums {
    int32_t span = -1;
    double sum[kDtMaxOrder][kDtMaxParams + 3];
};

// Inlined always (as are weighRows and patchSum): left as calls, the sums of every point cost a
// sixth more.
template <int KU, int KV, int C>
__attribute__((always_inline)) inline void rowSumsOf(const double* first, int32_t stride, int32_t nu, const double* Nu, RowSums* rows, int32_t ku = KU,
               int32_t kv = KV, int32_t coords = C)
{
    if (KU) ku = KU;
    if (KV) kv = KV;
    if (C) coords = C;
#pragma GCC unroll 4
    for (int32_t l = 0; l < kv; ++l) {
#pragma GCC unroll 4
        for (int32_t j = 0; j < coords; ++j) {
            const double* P = first + j * stride + l * nu;
            double sum = 0.0;
#pragma GCC unroll 9
            for (int32_t i = 0; i < ku; ++i) sum += Nu[i] * P[i];
            rows->sum[l][j] = sum;
        }
    }
}

template <int KV, int C>
__attribute__((always_inline)) inline void weighRows(const RowSums& rows, const double* Nv, double* acc, int32_t kv = KV, int32_t coords = C)
{
    if (KV) kv = KV;
    if (C) coords = C;
    for (int32_t j = 0; j < coords; ++j) acc[j] = 0.0;
#pragma GCC unroll 4
    for (int32_t l = 0; l < kv; ++l)
#pragma GCC unroll 4
        for (int32_t j = 0; j < coords; ++j) acc[j] += Nv[l] * rows.sum[l][j];
}

// The weighted sum of a surface's ku x kv control points (C coordinates each, coordinate j at
// first + j * stride, rows nu apart) with the basis values Nu, Nv: the rows weighed along u, then
// their sums along v. The common orders and sizes are known to the compiler, which unrolls the
// loops; the operations and their order stay those of the general case (0 for KU, KV, C: the sizes
// given at run time), so every order gives the same bits.
template <int KU, int KV, int C>
__attribute__((always_inline)) inline void patchSum(const double* first, int32_t stride, int32_t nu, const double* Nu, const double* Nv, double* acc,
              int32_t ku = KU, int32_t kv = KV, int32_t coords = C)
{
    RowSums rows;
    rowSumsOf<KU, KV, C>(first, stride, nu, Nu, &rows, ku, kv, coords);
    weighRows<KV, C>(rows, Nv, acc, kv, coords);
}

// patchSum with the order along u known to the compiler where it is a usual one (the inner loop).
template <int C>
void patchSumAlongU(const double* first, int32_t stride, int32_t nu, const double* Nu, const double* Nv, double* acc,
                    int32_t ku, int32_t kv)
{
    switch (ku) {
    case 2: patchSum<2, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    case 3: patchSum<3, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    case 4: patchSum<4, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    case 5: patchSum<5, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    case 6: patchSum<6, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    case 7: patchSum<7, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    case 8: patchSum<8, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    case 9: patchSum<9, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    default: patchSum<0, 0, C>(first, stride, nu, Nu, Nv, acc, ku, kv); break;
    }
}

// A cached span as an index; anything odd gives no hint.
int32_t hintOf(double cached) { return cached >= 0 && cached < 1e9 ? static_cast<int32_t>(cached) : -1; }

// The Cartesian point of homogeneous coordinates homog (divided by the weight when rational; only
// the array's h.coords of them are read).
int32_t cartesian_point(const DtHeader& h, const double* homog, double* out)
{
    if (h.rational) {
        const double w = homog[h.cartesian];
        if (w == 0.0) return kDtZeroWeight;
        for (int32_t j = 0; j < h.cartesian; ++j) out[j] = homog[j] / w;
    } else {
        for (int32_t j = 0; j < h.cartesian; ++j) out[j] = homog[j];
    }
    return kDtOk;
}

// The point of a two-parameter array from its spans su, sv and basis values Nu, Nv there.
int32_t surface_point(const double* c, const DtHeader& h, int32_t su, int32_t sv, const double* Nu, const double* Nv,
                      double* out)
{
    const double* coef = c + h.coefStart;
    const int32_t stride = h.pointCount;
    const int32_t ku = h.order[0], nu = h.count[0], kv = h.order[1];
    double acc[kDtMaxParams + 3];
    const double* first = coef + (sv - kv + 1) * nu + (su - ku + 1);
    if (ku == 4 && kv == 4 && h.coords == 3) patchSum<4, 4, 3>(first, stride, nu, Nu, Nv, acc);
    else if (ku == 4 && kv == 4 && h.coords == 4) patchSum<4, 4, 4>(first, stride, nu, Nu, Nv, acc);
    else if (ku == 3 && kv == 3 && h.coords == 3) patchSum<3, 3, 3>(first, stride, nu, Nu, Nv, acc);
    else if (ku == 3 && kv == 3 && h.coords == 4) patchSum<3, 3, 4>(first, stride, nu, Nu, Nv, acc);
    else if (h.coords == 3) patchSumAlongU<3>(first, stride, nu, Nu, Nv, acc, ku, kv);
    else if (h.coords == 4) patchSumAlongU<4>(first, stride, nu, Nu, Nv, acc, ku, kv);
    else patchSum<0, 0, 0>(first, stride, nu, Nu, Nv, acc, ku, kv, h.coords);
    return cartesian_point(h, acc, out);
}

void row_sums(const double* c, const DtHeader& h, int32_t su, int32_t sv, const double* Nu, RowSums* rows)
{
    const int32_t stride = h.pointCount;
    const int32_t ku = h.order[0], nu = h.count[0], kv = h.order[1];
    const double* first = c + h.coefStart + (sv - kv + 1) * nu + (su - ku + 1);
    if (ku == 4 && kv == 4 && h.coords == 3) rowSumsOf<4, 4, 3>(first, stride, nu, Nu, rows);
    else if (ku == 4 && kv == 4 && h.coords == 4) rowSumsOf<4, 4, 4>(first, stride, nu, Nu, rows);
    else if (ku == 3 && kv == 3 && h.coords == 3) rowSumsOf<3, 3, 3>(first, stride, nu, Nu, rows);
    else if (ku == 3 && kv == 3 && h.coords == 4) rowSumsOf<3, 3, 4>(first, stride, nu, Nu, rows);
    else rowSumsOf<0, 0, 0>(first, stride, nu, Nu, rows, ku, kv, h.coords);
    rows->span = sv;
}

// surface_point from the row sums of its span in v and the v basis values there.
int32_t point_from_rows(const DtHeader& h, const RowSums& rows, const double* Nv, double* out)
{
    double acc[kDtMaxParams + 3];
    const int32_t kv = h.order[1];
    if (kv == 4 && h.coords == 3) weighRows<4, 3>(rows, Nv, acc);
    else if (kv == 4 && h.coords == 4) weighRows<4, 4>(rows, Nv, acc);
    else if (kv == 3 && h.coords == 3) weighRows<3, 3>(rows, Nv, acc);
    else if (kv == 3 && h.coords == 4) weighRows<3, 4>(rows, Nv, acc);
    else weighRows<0, 0>(rows, Nv, acc, kv, h.coords);
    return cartesian_point(h, acc, out);
}

// The span and basis values of parameters met last, per thread: a patch tree's sides are sevenths
// of halvings of the range, so the same parameters come back with every patch of the same row or
// column, far apart in the build (99 % of a spline patch's line points found theirs there).
// An entry answers only a parameter strictly inside a non-empty span, with the same knots around
// it (bit for bit): an array may be refilled in place or another made where one was released, and then its
// knots there tell (all that dt_basis reads; and in knots that never decrease, the one span
// dt_find_span can answer for such a parameter).
// Orders up to kMostOrder are kept: a table for the cubic splines that are the usual ones, another
// for orders 5 to 12 (surfaces of degree 5, 8 or 11 that some writers give every face), whose larger
// entries would crowd the first.
template <int32_t kMostOrder>
class BasisTable {
public:
    // 1024 entries (112 kB for cubics): 512 missed three times as often.
    static constexpr int32_t kBits = 10;

    // The span of t (dt_find_span with hint) and its basis values into N.
    int32_t spanAndBasis(const double* knots, int32_t n, int32_t k, double t, int32_t hint, double* N)
    {
        switch (k) {
        case 2: return lookUp<2>(knots, n, t, hint, N);
        case 3: return lookUp<3>(knots, n, t, hint, N);
        case 4: return lookUp<4>(knots, n, t, hint, N);
        case 5: return lookUp<5>(knots, n, t, hint, N);
        case 6: return lookUp<6>(knots, n, t, hint, N);
        case 7: return lookUp<7>(knots, n, t, hint, N);
        case 8: return lookUp<8>(knots, n, t, hint, N);
        case 9: return lookUp<9>(knots, n, t, hint, N);
        case 10: return lookUp<10>(knots, n, t, hint, N);
        case 11: return lookUp<11>(knots, n, t, hint, N);
        case 12: return lookUp<12>(knots, n, t, hint, N);
        default: return computed(knots, n, k, t, hint, N);
        }
    }

private:
    struct Entry {
        uint64_t bits = 0;
        const double* knots = nullptr;
        int32_t n = 0, k = 0, span = 0;
        // knots[span - k + 2 .. span + k - 1]: those the basis reads, span's own ends among them.
        double window[2 * kMostOrder - 2];
        double N[kMostOrder];
    };
    static int32_t computed(const double* knots, int32_t n, int32_t k, double t, int32_t hint, double* N)
    {
        const int32_t s = dt_find_span(knots, n, k, t, hint);
        dt_basis(knots, s, k, t, N);
        return s;
    }
    // The order known to the compiler: the look-up, the knots' comparison and the copy unrolled.
    template <int32_t K>
    int32_t lookUp(const double* knots, int32_t n, double t, int32_t hint, double* N)
    {
        if constexpr (K > kMostOrder) {
            return computed(knots, n, K, t, hint, N);
        } else {
            uint64_t bits;
            std::memcpy(&bits, &t, sizeof bits);
            Entry& e = entries_[static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits))];
            // The knots compared bit for bit: a -0 knot where a 0 was may give a basis value of the
            // other sign of zero.
            if (e.bits == bits && e.knots == knots && e.n == n && e.k == K &&
                std::memcmp(knots + e.span - K + 2, e.window, (2 * K - 2) * sizeof(double)) == 0) {
                for (int32_t i = 0; i < K; ++i) N[i] = e.N[i];
                return e.span;
            }
            const int32_t s = computed(knots, n, K, t, hint, N);
            if (knots[s] <= t && t < knots[s + 1]) {
                e.bits = bits, e.knots = knots, e.n = n, e.k = K, e.span = s;
#pragma GCC unroll 6
                for (int32_t i = 0; i < 2 * K - 2; ++i) e.window[i] = knots[s - K + 2 + i];
                for (int32_t i = 0; i < K; ++i) e.N[i] = N[i];
            }
            return s;
        }
    }
    Entry entries_[1 << kBits];
};

int32_t span_and_basis(const double* knots, int32_t n, int32_t k, double t, int32_t hint, double* N)
{
    if (k <= 4) {
        thread_local BasisTable<4> table;
        return table.spanAndBasis(knots, n, k, t, hint, N);
    }
    thread_local BasisTable<12> higher;
    return higher.spanAndBasis(knots, n, k, t, hint, N);
}

// What every point of an array needs before it can be evaluated; 0 or an error code.
int32_t point_ready(const DtHeader& h)
{
    for (int32_t i = 0; i < h.params; ++i)
        if (h.order[i] > kDtMaxOrder) return kDtBadOrder;
    if (h.pointCount == 0) return kDtCountBelowOrder;
    for (int32_t i = 0; i < h.params; ++i)
        if (h.count[i] < h.order[i]) return kDtCountBelowOrder;
    return kDtOk;
}

}  // namespace

int32_t vorn_nurbs_eval_point(const double* c, double u, double v, double* out)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    return dt_eval_point_cached(c, h, u, v, out, nullptr);
}

int32_t dt_eval_point_cached(const double* c, const DtHeader& h, double u, double v, double* out,
                             double* spanCache)
{
    // A parameter that is not a number has no point; clamping would let it through.
    if (u != u || (h.params > 1 && v != v)) return kDtBadArgument;
    const int32_t ready = point_ready(h);
    if (ready) return ready;
    const double* coef = c + h.coefStart;
    const int32_t stride = h.pointCount;
    if (h.params == 1) {
        double homog[kDtMaxParams + 3] = {0, 0, 0, 0, 0};
        const double* U = c + h.knotStart[0];
        const int32_t k = h.order[0], n = h.count[0];
        u = clampTo(u, U[k - 1], U[n]);
        const int32_t s = dt_find_span(U, n, k, u, spanCache ? hintOf(spanCache[0]) : -1);
        if (spanCache) spanCache[0] = s;
        switch (h.coords) {
        case 3: deBoor<3>(U, coef, stride, k, s, u, homog); break;
        case 4: deBoor<4>(U, coef, stride, k, s, u, homog); break;
        case 2: deBoor<2>(U, coef, stride, k, s, u, homog); break;
        default: deBoor<1>(U, coef, stride, k, s, u, homog); break;
        }
        return cartesian_point(h, homog, out);
    }
    {
        const double* U = c + h.knotStart[0];
        const double* V = c + h.knotStart[1];
        const int32_t ku = h.order[0], nu = h.count[0], kv = h.order[1], nv = h.count[1];
        u = clampTo(u, U[ku - 1], U[nu]);
        v = clampTo(v, V[kv - 1], V[nv]);
        double Nu[kDtMaxOrder], Nv[kDtMaxOrder];
        const int32_t su = span_and_basis(U, nu, ku, u, spanCache ? hintOf(spanCache[0]) : -1, Nu);
        const int32_t sv = span_and_basis(V, nv, kv, v, spanCache ? hintOf(spanCache[1]) : -1, Nv);
        if (spanCache) {
            spanCache[0] = su;
            spanCache[1] = sv;
        }
        return surface_point(c, h, su, sv, Nu, Nv, out);
    }
}

int32_t dt_eval_line_points(const double* c, const DtHeader& h, const double* params, int32_t n, int32_t fixed,
                            double* out, double* spanCache, int32_t* code)
{
    *code = kDtOk;
    if (h.params != 2 || (fixed != 0 && fixed != 1)) {
        for (int32_t i = 0; i < n; ++i) {
            *code = dt_eval_point_cached(c, h, params[2 * i], params[2 * i + 1], out + i * h.cartesian, spanCache);
            if (*code) return i;
        }
        return n;
    }
    if (n <= 0) return 0;
    const int32_t moving = 1 - fixed;
    // As dt_eval_point_cached checks each point: a NaN first, then the array.
    double f = params[fixed];
    if (f != f || params[moving] != params[moving]) return *code = kDtBadArgument, 0;
    if ((*code = point_ready(h))) return 0;
    const double* K[2] = {c + h.knotStart[0], c + h.knotStart[1]};
    const int32_t k[2] = {h.order[0], h.order[1]}, count[2] = {h.count[0], h.count[1]};
    f = clampTo(f, K[fixed][k[fixed] - 1], K[fixed][count[fixed]]);
    int32_t span[2];
    double N[2][kDtMaxOrder];
    span[fixed] = span_and_basis(K[fixed], count[fixed], k[fixed], f, spanCache ? hintOf(spanCache[fixed]) : -1, N[fixed]);
    RowSums rows;
    const bool byRows = fixed == 0 && h.coords <= kDtMaxParams + 3;
    for (int32_t i = 0; i < n; ++i) {
        double t = params[2 * i + moving];
        if (t != t) return *code = kDtBadArgument, i;
        t = clampTo(t, K[moving][k[moving] - 1], K[moving][count[moving]]);
        span[moving] =
            span_and_basis(K[moving], count[moving], k[moving], t, spanCache ? hintOf(spanCache[moving]) : -1, N[moving]);
        if (spanCache) spanCache[0] = span[0], spanCache[1] = span[1];
        if (byRows) {
            if (rows.span != span[1]) row_sums(c, h, span[0], span[1], N[0], &rows);
            *code = point_from_rows(h, rows, N[1], out + i * h.cartesian);
        } else {
            *code = surface_point(c, h, span[0], span[1], N[0], N[1], out + i * h.cartesian);
        }
        if (*code) return i;
    }
    return n;
}

int32_t vorn_nurbs_eval_derivs(const double* c, double t, int32_t nd, double* out)
{
    DtHeader h;
    int32_t code = dt_read_header(c, &h);
    if (code) return code;
    if (h.params != 1) return kDtBadParamCount;
    if (nd < 0 || nd > kDtMaxDeriv || t != t) return kDtBadArgument;
    const int32_t k = h.order[0], n = h.count[0];
    if (k > kDtMaxOrder) return kDtBadOrder;
    if (n < k) return kDtCountBelowOrder;
    const double* U = c + h.knotStart[0];
    t = clampTo(t, U[k - 1], U[n]);
    const int32_t s = dt_find_span(U, n, k, t, -1);
    double ders[kDtMaxDeriv + 1][kDtMaxOrder];
    dt_basis_derivs(U, s, k, t, nd, ders);
    const double* coef = c + h.coefStart;
    double A[kDtMaxDeriv + 1][4];
    for (int32_t d = 0; d <= nd; ++d) {
        for (int32_t j = 0; j < h.coords; ++j) {
            const double* P = coef + j * h.pointCount + (s - k + 1);
            double sum = 0.0;
            for (int32_t i = 0; i < k; ++i) sum += ders[d][i] * P[i];
            A[d][j] = sum;
        }
    }
    const int32_t dim = h.cartesian;
    if (!h.rational) {
        for (int32_t d = 0; d <= nd; ++d)
            for (int32_t j = 0; j < dim; ++j) out[d * dim + j] = A[d][j];
        return kDtOk;
    }
    const double w0 = A[0][dim];
    if (w0 == 0.0) return kDtZeroWeight;
    static const double kBinom[kDtMaxDeriv + 1][kDtMaxDeriv + 1] = {
        {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    for (int32_t d = 0; d <= nd; ++d) {
        for (int32_t j = 0; j < dim; ++j) {
            double v = A[d][j];
            for (int32_t i = 1; i <= d; ++i) v -= kBinom[d][i] * A[i][dim] * out[(d - i) * dim + j];
            out[d * dim + j] = v / w0;
        }
    }
    return kDtOk;
}

namespace {

// The sums of the point and both first derivatives over the ku x kv control points (C stored
// coordinates) from the basis values and derivatives; sizes known to the compiler as in patchSum.
template <int KU, int KV, int C>
void derivSums(const double* coef, int32_t stride, int32_t nu, int32_t firstRow,
               const double du[kDtMaxDeriv + 1][kDtMaxOrder], const double dv[kDtMaxDeriv + 1][kDtMaxOrder],
               double* S, double* Su, double* Sv, int32_t ku = KU, int32_t kv = KV, int32_t coords = C)
{
    if (KU) ku = KU;
    if (KV) kv = KV;
    if (C) coords = C;
#pragma GCC unroll 4
    for (int32_t l = 0; l < kv; ++l) {
        const int32_t row = firstRow + l * nu;
#pragma GCC unroll 4
        for (int32_t j = 0; j < coords; ++j) {
            const double* P = coef + j * stride + row;
            double s0 = 0.0, s1 = 0.0;
#pragma GCC unroll 9
            for (int32_t i = 0; i < ku; ++i) {
                s0 += du[0][i] * P[i];
                s1 += du[1][i] * P[i];
            }
            S[j] += dv[0][l] * s0;
            Su[j] += dv[0][l] * s1;
            Sv[j] += dv[1][l] * s0;
        }
    }
}

// derivSums with the order along u known to the compiler where it is a usual one.
template <int C>
void derivSumsAlongU(const double* coef, int32_t stride, int32_t nu, int32_t firstRow,
                     const double du[kDtMaxDeriv + 1][kDtMaxOrder], const double dv[kDtMaxDeriv + 1][kDtMaxOrder],
                     double* S, double* Su, double* Sv, int32_t ku, int32_t kv)
{
    switch (ku) {
    case 2: derivSums<2, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    case 3: derivSums<3, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    case 4: derivSums<4, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    case 5: derivSums<5, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    case 6: derivSums<6, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    case 7: derivSums<7, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    case 8: derivSums<8, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    case 9: derivSums<9, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    default: derivSums<0, 0, C>(coef, stride, nu, firstRow, du, dv, S, Su, Sv, ku, kv); break;
    }
}

}  // namespace

int32_t vorn_nurbs_eval_surface_derivs(const double* c, double u, double v, double* p, double* su, double* sv)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    return dt_eval_surface_derivs(c, h, u, v, p, su, sv);
}

int32_t dt_eval_surface_derivs(const double* c, const DtHeader& h, double u, double v, double* p, double* su,
                               double* sv)
{
    if (h.params != 2) return kDtBadParamCount;
    if (u != u || v != v) return kDtBadArgument;
    const double* U = c + h.knotStart[0];
    const double* V = c + h.knotStart[1];
    const int32_t ku = h.order[0], nu = h.count[0], kv = h.order[1], nv = h.count[1];
    if (ku > kDtMaxOrder || kv > kDtMaxOrder) return kDtBadOrder;
    if (nu < ku || nv < kv) return kDtCountBelowOrder;
    u = clampTo(u, U[ku - 1], U[nu]);
    v = clampTo(v, V[kv - 1], V[nv]);
    const int32_t spu = dt_find_span(U, nu, ku, u, -1);
    const int32_t spv = dt_find_span(V, nv, kv, v, -1);
    double du[kDtMaxDeriv + 1][kDtMaxOrder], dv[kDtMaxDeriv + 1][kDtMaxOrder];
    dt_basis_derivs(U, spu, ku, u, 1, du);
    dt_basis_derivs(V, spv, kv, v, 1, dv);
    const double* coef = c + h.coefStart;
    double S[4] = {0, 0, 0, 0}, Su[4] = {0, 0, 0, 0}, Sv[4] = {0, 0, 0, 0};
    const int32_t firstRow = (spv - kv + 1) * nu + (spu - ku + 1);
    if (ku == 4 && kv == 4 && h.coords == 3) derivSums<4, 4, 3>(coef, h.pointCount, nu, firstRow, du, dv, S, Su, Sv);
    else if (ku == 4 && kv == 4 && h.coords == 4) derivSums<4, 4, 4>(coef, h.pointCount, nu, firstRow, du, dv, S, Su, Sv);
    else if (ku == 3 && kv == 3 && h.coords == 3) derivSums<3, 3, 3>(coef, h.pointCount, nu, firstRow, du, dv, S, Su, Sv);
    else if (ku == 3 && kv == 3 && h.coords == 4) derivSums<3, 3, 4>(coef, h.pointCount, nu, firstRow, du, dv, S, Su, Sv);
    else if (h.coords == 3) derivSumsAlongU<3>(coef, h.pointCount, nu, firstRow, du, dv, S, Su, Sv, ku, kv);
    else if (h.coords == 4) derivSumsAlongU<4>(coef, h.pointCount, nu, firstRow, du, dv, S, Su, Sv, ku, kv);
    else derivSums<0, 0, 0>(coef, h.pointCount, nu, firstRow, du, dv, S, Su, Sv, ku, kv, h.coords);
    const int32_t dim = h.cartesian;
    double w = 1.0, wu = 0.0, wv = 0.0;
    if (h.rational) {
        w = S[dim];
        wu = Su[dim];
        wv = Sv[dim];
        if (w == 0.0) return kDtZeroWeight;
    }
    for (int32_t j = 0; j < dim; ++j) {
        const double pj = S[j] / w;
        if (p) p[j] = pj;
        if (su) su[j] = (Su[j] - wu * pj) / w;
        if (sv) sv[j] = (Sv[j] - wv * pj) / w;
    }
    return kDtOk;
}
