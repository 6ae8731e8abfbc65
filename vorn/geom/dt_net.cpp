// Spline kit internals: unpacking and packing control nets, knot insertion, extraction and degree elevation.
#include "vorn/geom/dt_net.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "vorn/core/vorn_thread_own.h"
#include "vorn/geom/nurbs_eval.h"

int32_t dt_net_unpack(const double* c, DtNet* net)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    const int32_t first[kDtMaxParams] = {0, 0}, last[kDtMaxParams] = {h.count[0] - 1, h.count[1] - 1};
    return dt_net_unpack_window(c, first, last, net);
}

void dt_net_extract_window(const double* U, int32_t k, int32_t n, double a, double b, int32_t* first, int32_t* last)
{
    // Inserting a reads the points from one below its first knot, less the degree, on; every copy
    // of a lies past that. The insertions and the kept piece stop at the last knot not above b.
    const int32_t p = k - 1;
    *first = 0;
    *last = n - 1;
    if (!(a <= b)) return;
    // Knots out of order (or NaN) would send the searches astray: the whole net then.
    for (int32_t i = 0; i + 1 < n + k; ++i)
        if (!(U[i + 1] >= U[i])) return;
    const int32_t belowA = static_cast<int32_t>(std::lower_bound(U, U + n + k, a) - U) - 1;
    const int32_t lastB = static_cast<int32_t>(std::upper_bound(U, U + n + k, b) - U) - 1;
    const int32_t from = std::max(0, belowA - p), to = std::min(n - 1, lastB);
    if (to - from < p) return;
    *first = from;
    *last = to;
}

int32_t dt_net_unpack_window(const double* c, const int32_t* first, const int32_t* last, DtNet* net)
{
    DtHeader h;
    const int32_t code = dt_read_header(c, &h);
    if (code) return code;
    net->params = h.params;
    net->rangeDim = h.rangeDim;
    net->coords = h.coords;
    int32_t lo[kDtMaxParams] = {0, 0};
    for (int32_t d = 0; d < kDtMaxParams; ++d) {
        net->order[d] = d < h.params ? h.order[d] : 0;
        net->count[d] = d < h.params ? last[d] - first[d] + 1 : 0;
        net->knots[d].clear();
    }
    for (int32_t d = 0; d < h.params; ++d) {
        if (h.count[d] < h.order[d]) return kDtCountBelowOrder;
        lo[d] = first[d];
        const double* t = c + h.knotStart[d] + first[d];
        net->knots[d].assign(t, t + net->count[d] + h.order[d]);
    }
    const int32_t n0 = net->count[0], n1 = h.params > 1 ? net->count[1] : 1;
    net->points.resize(static_cast<size_t>(n0) * n1 * h.coords);
    const double* coef = c + h.coefStart;
    for (int32_t j = 0; j < n1; ++j) {
        const int64_t from = lo[0] + static_cast<int64_t>(lo[1] + j) * h.count[0];
        double* to = &net->points[static_cast<size_t>(j) * n0 * h.coords];
        for (int32_t i = 0; i < n0; ++i)
            for (int32_t v = 0; v < h.coords; ++v) to[i * h.coords + v] = coef[v * static_cast<int64_t>(h.pointCount) + from + i];
    }
    return kDtOk;
}

int32_t dt_net_pack(const DtNet& net, int32_t room, double* out)
{
    const int32_t m = net.params;
    int64_t points = 1, knots = 0;
    for (int32_t d = 0; d < m; ++d) {
        points *= net.count[d];
        knots += net.knots[d].size();
    }
    const int64_t total = 2 + 3 * m + knots + points * net.coords;
    if (total > room) return kDtNoRoom;
    out[0] = m;
    out[1] = net.rangeDim;
    for (int32_t d = 0; d < m; ++d) {
        out[2 + d] = net.order[d];
        out[2 + m + d] = net.count[d];
        out[2 + 2 * m + d] = 0.0;
    }
    double* p = out + 2 + 3 * m;
    for (int32_t d = 0; d < m; ++d) p = std::copy(net.knots[d].begin(), net.knots[d].end(), p);
    const int64_t n = points;
    for (int64_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < net.coords; ++j) p[j * n + i] = net.points[i * net.coords + j];
    return kDtOk;
}

namespace {

// The lines of a net along direction dir: line l holds count[dir] points; point i of line l sits at
// net index i + l * count[0] (dir 0) or l + i * count[0] (dir 1).
struct LineView {
    int32_t lines;
    int32_t stride;     // net-index step between consecutive points of one line
    int32_t lineStep;   // net-index step between consecutive lines
};

LineView lineView(const DtNet& net, int32_t dir)
{
    if (net.params == 1) return {1, 1, 0};
    if (dir == 0) return {net.count[1], 1, net.count[0]};
    return {net.count[0], net.count[0], 1};
}

// Rebuilds the net from new lines of newCount points each along dir.
void replaceLines(DtNet* net, int32_t dir, const std::vector<std::vector<double>>& lines, int32_t newCount)
{
    const int32_t C = net->coords;
    net->count[dir] = newCount;
    const LineView v = lineView(*net, dir);
    const int32_t total = net->params == 1 ? newCount : net->count[0] * net->count[1];
    net->points.assign(static_cast<size_t>(total) * C, 0.0);
    for (int32_t l = 0; l < static_cast<int32_t>(lines.size()); ++l)
        for (int32_t i = 0; i < newCount; ++i)
            for (int32_t j = 0; j < C; ++j)
                net->points[static_cast<size_t>(i * v.stride + l * v.lineStep) * C + j] = lines[l][i * C + j];
}

std::vector<std::vector<double>> takeLines(const DtNet& net, int32_t dir)
{
    const int32_t C = net.coords;
    const LineView v = lineView(net, dir);
    const int32_t n = net.count[dir];
    std::vector<std::vector<double>> lines(v.lines, std::vector<double>(static_cast<size_t>(n) * C));
    for (int32_t l = 0; l < v.lines; ++l)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < C; ++j)
                lines[l][i * C + j] = net.points[static_cast<size_t>(i * v.stride + l * v.lineStep) * C + j];
    return lines;
}

// The net's lines along dir as they are (from) and once that direction holds newCount points (to),
// with the points array each indexes: point i of line l is at (i * stride + l * lineStep) * coords.
struct LineMove {
    LineView from, to;
    int32_t C;
    const double* at(const std::vector<double>& points, const LineView& v, int32_t l, int32_t i) const
    {
        return &points[static_cast<size_t>(i * v.stride + l * v.lineStep) * C];
    }
    double* at(std::vector<double>& points, const LineView& v, int32_t l, int32_t i) const
    {
        return &points[static_cast<size_t>(i * v.stride + l * v.lineStep) * C];
    }
};

LineMove lineMove(DtNet* net, int32_t dir, int32_t newCount)
{
    LineMove m;
    m.C = net->coords;
    m.from = lineView(*net, dir);
    const int32_t old = net->count[dir];
    net->count[dir] = newCount;
    m.to = lineView(*net, dir);
    net->count[dir] = old;
    return m;
}

// A point's C values (one to four; CT, when not 0, is C known to the compiler), copied inline: a copy
// of a run-time length calls the library.
template <int CT = 0>
void copyPoint(const double* from, double* to, int32_t C)
{
    if constexpr (CT > 0) C = CT;
    to[0] = from[0];
    if (C > 1) to[1] = from[1];
    if (C > 2) to[2] = from[2];
    if (C > 3) to[3] = from[3];
}

// One blend of Boehm's insertion, at = a * next + b * at value by value; written out where C is
// known to the compiler, so that no loop is left (the sanitizer tree's -O1 keeps short loops).
template <int CT>
void blendPoint(double a, double b, const double* next, double* at, int32_t C)
{
    if constexpr (CT > 0) {
        at[0] = a * next[0] + b * at[0];
        if constexpr (CT > 1) at[1] = a * next[1] + b * at[1];
        if constexpr (CT > 2) at[2] = a * next[2] + b * at[2];
        if constexpr (CT > 3) at[3] = a * next[3] + b * at[3];
    } else {
        for (int32_t c = 0; c < C; ++c) at[c] = a * next[c] + b * at[c];
    }
}

// Doubles of the net's points once direction dir holds newCount points.
size_t pointDoubles(const DtNet& net, int32_t dir, int32_t newCount)
{
    size_t total = static_cast<size_t>(newCount);
    if (net.params > 1) total *= static_cast<size_t>(net.count[1 - dir]);
    return total * static_cast<size_t>(net.coords);
}

// Boehm's insertion of x into the knots of one direction: after knot k (the last not above x), s the
// multiplicity x already has, r the copies inserted (0: nothing to insert), and the blending factors
// of insertion j (from 1) at (j - 1) * kDtMaxOrder, the same for every line of the net.
struct Insertion {
    int32_t k = 0, s = 0, r = 0;
    double alpha[kDtMaxOrder * kDtMaxOrder];
};

// The insertion of x, r times, into knots U of degree p over count points.
Insertion planInsertion(const std::vector<double>& U, int32_t p, int32_t count, double x, int32_t r)
{
    Insertion in;
    if (r <= 0) return in;
    int32_t k = static_cast<int32_t>(U.size()) - 1;
    while (k > 0 && U[k] > x) --k;
    int32_t s = 0;
    for (int32_t i = k; i >= 0 && U[i] == x; --i) ++s;
    // Boehm's form holds up to multiplicity p; that already makes the curve point a control point.
    if (r > p - s) r = p - s;
    if (r <= 0) return in;
    // The blended points k - p .. k - s must exist: x lies inside the knot range.
    if (k - p < 0 || k - s > count - 1) return in;
    in.k = k;
    in.s = s;
    in.r = r;
    for (int32_t j = 1; j <= r; ++j) {
        const int32_t L = k - p + j;
        for (int32_t i = 0; i <= p - j - s; ++i) {
            const double den = U[i + k + 1] - U[L + i];
            in.alpha[(j - 1) * kDtMaxOrder + i] = den != 0.0 ? (x - U[L + i]) / den : 0.0;
        }
    }
    return in;
}

// The insertion on one line of n points of C values (point i at P(i); C known to the compiler when CT
// is not 0): each point of the new line is handed to put(i, values) as it is made, in order (a later
// one for the same i replaces it; one never handed is zero).
template <int CT, class PointAt, class Put>
void insertOnLine(const Insertion& in, int32_t p, int32_t n, const PointAt& P, const Put& put, int32_t C = CT)
{
    if (CT) C = CT;
    const int32_t k = in.k, s = in.s, r = in.r;
    // Only R(0) .. R(p - s) are read, each once written.
    double R[kDtMaxOrder * 4];
    for (int32_t i = 0; i <= k - p; ++i)
        if (i >= 0 && i < n) put(i, P(i));
    for (int32_t i = std::max(k - s, 0); i < n; ++i) put(i + r, P(i));
    for (int32_t i = 0; i <= p - s; ++i) copyPoint<CT>(P(k - p + i), &R[i * C], C);
    int32_t L = 0;
    for (int32_t j = 1; j <= r; ++j) {
        L = k - p + j;
        for (int32_t i = 0; i <= p - j - s; ++i) {
            const double a = in.alpha[(j - 1) * kDtMaxOrder + i], b = 1.0 - a;
            blendPoint<CT>(a, b, &R[(i + 1) * C], &R[i * C], C);
        }
        put(L, &R[0]);
        put(k + r - j - s, &R[(p - j - s) * C]);
    }
    for (int32_t i = L + 1; i < k - s; ++i) put(i, &R[(i - L) * C]);
}

// Blossom of the degree-p piece over span s of (U, P) at the p arguments x.
void blossom(const std::vector<double>& U, const std::vector<double>& P, int32_t C, int32_t p, int32_t s,
             const double* x, double* out)
{
    double d[kDtMaxOrder + 1][4];
    for (int32_t j = 0; j <= p; ++j)
        for (int32_t c = 0; c < C; ++c) d[j][c] = P[(s - p + j) * C + c];
    for (int32_t r = 1; r <= p; ++r) {
        for (int32_t j = p; j >= r; --j) {
            const int32_t idx = s - p + j;
            const double a = (x[r - 1] - U[idx]) / (U[idx + p + 1 - r] - U[idx]);
            for (int32_t c = 0; c < C; ++c) d[j][c] = (1.0 - a) * d[j - 1][c] + a * d[j][c];
        }
    }
    for (int32_t c = 0; c < C; ++c) out[c] = d[p][c];
}

// The insertion on every line of the net (n points each), into the lines of Q.
template <int CT>
void insertOnLines(const Insertion& in, int32_t p, int32_t n, const LineMove& m, const std::vector<double>& points,
                   std::vector<double>& Q)
{
    const int32_t C = CT ? CT : m.C;
    const size_t from = static_cast<size_t>(m.from.stride) * C, to = static_cast<size_t>(m.to.stride) * C;
    for (int32_t l = 0; l < m.from.lines; ++l) {
        const double* line = m.at(points, m.from, l, 0);
        double* out = m.at(Q, m.to, l, 0);
        insertOnLine<CT>(
            in, p, n, [&](int32_t i) { return line + i * from; },
            [&](int32_t i, const double* v) { copyPoint<CT>(v, out + i * to, C); }, C);
    }
}

}  // namespace

void dt_net_insert(DtNet* net, int32_t dir, double x, int32_t r)
{
    std::vector<double>& U = net->knots[dir];
    const int32_t p = net->order[dir] - 1, n = net->count[dir];
    const Insertion in = planInsertion(U, p, n, x, r);
    if (!in.r) return;
    const LineMove m = lineMove(net, dir, n + in.r);
    std::vector<double> points(pointDoubles(*net, dir, n + in.r), 0.0);
    if (m.C == 3) insertOnLines<3>(in, p, n, m, net->points, points);
    else if (m.C == 4) insertOnLines<4>(in, p, n, m, net->points, points);
    else insertOnLines<0>(in, p, n, m, net->points, points);
    U.insert(U.begin() + in.k + 1, in.r, x);
    net->count[dir] = n + in.r;
    net->points.swap(points);
}

namespace {

int32_t multiplicity(const std::vector<double>& U, double x, int32_t* first)
{
    int32_t m = 0;
    *first = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(U.size()); ++i) {
        if (U[i] == x) {
            if (*first < 0) *first = i;
            ++m;
        }
    }
    return m;
}

// The insertion that raises x to multiplicity p in knots U (degree p, count points), made in U.
Insertion insertToDegree(std::vector<double>& U, int32_t p, int32_t count, double x)
{
    int32_t first;
    const int32_t m = multiplicity(U, x, &first);
    const Insertion in = planInsertion(U, p, count, x, m < p ? p - m : 0);
    if (in.r) U.insert(U.begin() + in.k + 1, in.r, x);
    return in;
}

// An extraction works line by line: each line of the net is copied out (so that the new line may be
// written over the net's own points), taken through the insertions, and its kept points written back.
// Trimming a spline to a strip leaves every line along the other direction the same: a line equal
// to the one before it, bit for bit, takes that line's answer instead of being refined again.
struct LineWork {
    std::vector<double> line[2];  // the current line and the one before it
    std::vector<double> inserted;
};

LineWork& lineWork() { return vorn_thread_own<LineWork, LineWork>(); }

// Calls body with the net's values per point as a compile-time constant where it is 3 or 4 (0
// otherwise): the blends of an insertion are most of a trim's work.
template <class Body>
void withCoords(int32_t C, const Body& body)
{
    if (C == 3) body(std::integral_constant<int, 3>());
    else if (C == 4) body(std::integral_constant<int, 4>());
    else body(std::integral_constant<int, 0>());
}

// Refines every line of the net along dir (n points each, each buffered whole first) by
// refine(line, out), which writes the kept points of the line through out(i); newCount points are
// kept per line. The net's points are rewritten in place when the kept lines are no longer.
template <int CT, class Refine>
void refineLines(DtNet* net, int32_t dir, int32_t newCount, const Refine& refine)
{
    const int32_t n = net->count[dir];
    const LineMove m = lineMove(net, dir, newCount);
    const int32_t C = CT ? CT : m.C;
    const size_t lineDoubles = static_cast<size_t>(n) * C;
    std::vector<double> fresh;
    const bool inPlace = newCount <= n;
    if (!inPlace) fresh.resize(pointDoubles(*net, dir, newCount));
    std::vector<double>& out = inPlace ? net->points : fresh;
    LineWork& work = lineWork();
    for (std::vector<double>& line : work.line) line.resize(lineDoubles);
    for (int32_t l = 0; l < m.from.lines; ++l) {
        std::vector<double>& line = work.line[l & 1];
        const std::vector<double>& before = work.line[(l & 1) ^ 1];
        for (int32_t i = 0; i < n; ++i) copyPoint<CT>(m.at(net->points, m.from, l, i), &line[static_cast<size_t>(i) * C], C);
        if (l > 0 && std::memcmp(line.data(), before.data(), lineDoubles * sizeof(double)) == 0) {
            for (int32_t i = 0; i < newCount; ++i) copyPoint<CT>(m.at(out, m.to, l - 1, i), m.at(out, m.to, l, i), C);
            continue;
        }
        refine(line.data(), [&](int32_t i) { return m.at(out, m.to, l, i); });
    }
    net->count[dir] = newCount;
    if (inPlace) net->points.resize(pointDoubles(*net, dir, newCount));
    else net->points.swap(fresh);
}

// Takes one line of n points through the insertions first and second in turn, handing each point i
// of the result to keep(i, values).
template <int CT, class Keep>
void insertTwice(const Insertion& first, const Insertion& second, int32_t p, int32_t n, int32_t C,
                 const double* line, std::vector<double>& inserted, const Keep& keep)
{
    const double* from = line;
    int32_t count = n;
    if (first.r) {
        inserted.resize(static_cast<size_t>(n + first.r) * C);
        double* to = inserted.data();
        insertOnLine<CT>(
            first, p, n, [&](int32_t i) { return from + static_cast<size_t>(i) * C; },
            [&](int32_t i, const double* v) { copyPoint<CT>(v, to + static_cast<size_t>(i) * C, C); }, C);
        from = to;
        count += first.r;
    }
    if (second.r) {
        insertOnLine<CT>(second, p, count, [&](int32_t i) { return from + static_cast<size_t>(i) * C; }, keep, C);
        return;
    }
    for (int32_t i = 0; i < count; ++i) keep(i, from + static_cast<size_t>(i) * C);
}

// Degenerate direction: the line through C(a), repeated p + 1 times, over a knot vector of zero
// length. C(a) is the control point that inserting a up to multiplicity p leaves at the first index
// the knots give it; only that point of each line is kept.
int32_t keepCurvePoint(DtNet* net, int32_t dir, double a)
{
    std::vector<double>& U = net->knots[dir];
    const int32_t p = net->order[dir] - 1, n = net->count[dir];
    const Insertion in = insertToDegree(U, p, n, a);
    int32_t fa;
    const int32_t ma = multiplicity(U, a, &fa);
    const int32_t s0 = std::min(std::max(fa + ma - p - 1, 0), n + in.r - 1);
    const int32_t C = net->coords;
    withCoords(C, [&](auto coords) {
        constexpr int CT = decltype(coords)::value;
        refineLines<CT>(net, dir, p + 1, [&](const double* line, const auto& out) {
            double keep[4] = {0, 0, 0, 0};
            if (in.r)
                insertOnLine<CT>(
                    in, p, n, [&](int32_t i) { return line + static_cast<size_t>(i) * C; },
                    [&](int32_t i, const double* v) {
                        if (i == s0) copyPoint<CT>(v, keep, C);
                    }, C);
            else
                copyPoint<CT>(line + static_cast<size_t>(s0) * C, keep, C);
            for (int32_t i = 0; i <= p; ++i) copyPoint<CT>(keep, out(i), C);
        });
    });
    U.assign(2 * (p + 1), a);
    return kDtOk;
}

}  // namespace

int32_t dt_net_extract(DtNet* net, int32_t dir, double a, double b)
{
    const int32_t p = net->order[dir] - 1;
    if (a > b) return kDtBadRange;
    if (a == b) return keepCurvePoint(net, dir, a);
    // Multiplicity p at a and b makes the curve points there control points: both insertions are
    // planned on the knots first, then made on each line in turn.
    std::vector<double>& U = net->knots[dir];
    const int32_t n = net->count[dir];
    const Insertion atA = insertToDegree(U, p, n, a);
    const Insertion atB = insertToDegree(U, p, n + atA.r, b);
    const int32_t refined = n + atA.r + atB.r;
    int32_t fa, fb;
    const int32_t ma = multiplicity(U, a, &fa);
    const int32_t mb = multiplicity(U, b, &fb);
    const int32_t s0 = fa + ma - p - 1;
    const int32_t e0 = fb + mb - 1 - mb;
    if (s0 < 0 || e0 >= refined || e0 - s0 + 1 < p + 1) {
        // The net is left as it was.
        U.erase(U.begin() + atB.k + 1, U.begin() + atB.k + 1 + atB.r);
        U.erase(U.begin() + atA.k + 1, U.begin() + atA.k + 1 + atA.r);
        return kDtBadKnots;
    }
    std::vector<double> NU(U.begin() + s0, U.begin() + e0 + p + 2);
    for (double& t : NU) t = std::min(std::max(t, a), b);
    const int32_t C = net->coords;
    std::vector<double>& inserted = lineWork().inserted;
    withCoords(C, [&](auto coords) {
        constexpr int CT = decltype(coords)::value;
        refineLines<CT>(net, dir, e0 - s0 + 1, [&](const double* line, const auto& out) {
            insertTwice<CT>(atA, atB, p, n, C, line, inserted, [&](int32_t i, const double* v) {
                if (i >= s0 && i <= e0) copyPoint<CT>(v, out(i - s0), C);
            });
        });
    });
    net->knots[dir].swap(NU);
    return kDtOk;
}

int32_t dt_net_elevate(DtNet* net, int32_t dir)
{
    const std::vector<double>& U = net->knots[dir];
    const int32_t k = net->order[dir], p = k - 1, n = net->count[dir];
    if (k + 1 > kDtMaxOrder) return kDtBadOrder;
    if (n < k) return kDtCountBelowOrder;
    // Open ends would widen the range of the raised spline: only clamped knot vectors are raised.
    for (int32_t i = 1; i < k; ++i)
        if (U[i] != U[0] || U[n + k - 1 - i] != U[n + k - 1]) return kDtBadKnots;
    std::vector<double> T;
    T.reserve(U.size() * 2);
    for (size_t i = 0; i < U.size(); ++i) {
        T.push_back(U[i]);
        if (i + 1 == U.size() || U[i + 1] != U[i]) T.push_back(U[i]);
    }
    const int32_t q = p + 1;
    const int32_t n2 = static_cast<int32_t>(T.size()) - (q + 1);
    const int32_t C = net->coords;
    std::vector<std::vector<double>> lines = takeLines(*net, dir);
    std::vector<std::vector<double>> out(lines.size(), std::vector<double>(static_cast<size_t>(n2) * C));
    double args[kDtMaxOrder];
    double value[4];
    for (int32_t i = 0; i < n2; ++i) {
        // A non-empty new interval under the support of the new basis function i, inside the range.
        int32_t l = -1;
        for (int32_t c = std::max(i, q); c <= std::min(i + q, n2 - 1); ++c)
            if (T[c] < T[c + 1]) {
                l = c;
                break;
            }
        if (l < 0) return kDtBadKnots;
        const int32_t s = dt_find_span(U.data(), n, k, 0.5 * (T[l] + T[l + 1]), -1);
        for (size_t li = 0; li < lines.size(); ++li) {
            double* Q = &out[li][i * C];
            for (int32_t c = 0; c < C; ++c) Q[c] = 0.0;
            for (int32_t skip = 0; skip < q; ++skip) {
                int32_t a = 0;
                for (int32_t j = 0; j < q; ++j)
                    if (j != skip) args[a++] = T[i + 1 + j];
                blossom(U, lines[li], C, p, s, args, value);
                for (int32_t c = 0; c < C; ++c) Q[c] += value[c];
            }
            for (int32_t c = 0; c < C; ++c) Q[c] /= q;
        }
    }
    net->knots[dir].swap(T);
    net->order[dir] = k + 1;
    replaceLines(net, dir, out, n2);
    return kDtOk;
}
