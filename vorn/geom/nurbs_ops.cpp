// Operations on VornNurbs: joining curves, degree raising, trimming, iso curves, point to parameter,
// toleranced sampling and the surface normal by differences.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/points.h"

// Every operation first takes a share of its input: writing the result through allocate then never
// reuses the input's array, even when the caller passes one handle as both.

int raiseDegree(const VornNurbs& spline, VornNurbs& result)
{
    const VornNurbs in(spline);
    const int32_t need = in.requiredSize();
    if (need < 0) return 0;
    const uint32_t room = 2u * static_cast<uint32_t>(need);
    if (!result.allocate(room)) return 0;
    const int32_t code = DTUPDG(in.data(), 1, static_cast<int32_t>(room), nullptr, 0, result.data());
    if (code) {
        vorn_error(vorn_errors(), "raiseDegree: error %ld", static_cast<long>(code));
        return 0;
    }
    return 1;
}

int VornNurbs::append(VornNurbs& result, const VornNurbs& second) const
{
    vorn_nurbs_silence_kit();
    if (isEmpty() || size() == 0) {
        result = second;
        return 1;
    }
    VornNurbs a(*this), b(second);
    if (b.isEmpty() || a.parameterCount() != 1 || b.parameterCount() != 1) {
        vorn_error(vorn_errors(), "VornNurbs::append: number of params != 1");
        return 0;
    }
    while (a.orderU() > b.orderU()) {
        VornNurbs raised;
        if (!raiseDegree(b, raised)) return 0;
        b = raised;
    }
    while (b.orderU() > a.orderU()) {
        VornNurbs raised;
        if (!raiseDegree(a, raised)) return 0;
        a = raised;
    }
    double pa[4], pb[4];
    const int32_t nA = a.controlPointCountU(), nB = b.controlPointCountU();
    if (nA < 1 || nB < 1 || !a.getControlPointRaw(pa, nA - 1) || !b.getControlPointRaw(pb, 0)) return 0;
    const bool joined = std::fabs(pa[3] - pb[3]) <= 1e-10 && vorn_pt3_distance(pa, pb) <= 1e-10;
    VornVec<double> ka, kb;
    if (!a.getKnotsU(ka) || !b.getKnotsU(kb)) return 0;
    const bool rational = a.isRational() || b.isRational();
    const int32_t D = rational ? 4 : 3;
    const int32_t LA = static_cast<int32_t>(ka.count()), LB = static_cast<int32_t>(kb.count());
    const int32_t k = a.orderU(), J = joined ? 1 : 0;
    const int32_t n = nA + nB - J;
    const int32_t room = LA + LB - J + n * D - k + 5;
    if (!result.allocate(static_cast<uint32_t>(room))) return 0;
    double* r = result.data();
    r[0] = a.data()[0];
    r[1] = a.data()[1];
    if (rational && !a.isRational()) r[1] = -r[1] - 1;
    r[2] = k;
    r[3] = n;
    r[4] = 0;
    int32_t pos = 5;
    for (int32_t i = 0; i < LA - J; ++i) r[pos++] = ka[i];
    const double shift = a.maxU() - b.minU();
    for (int32_t i = k; i < LB; ++i) r[pos++] = kb[i] + shift;
    const int32_t need = result.requiredSize();
    if (need < 0) return 0;
    if (need > room) {
        vorn_error(vorn_errors(), "VornNurbs::append: buff not big enough");
        return 0;
    }
    double p[4];
    for (int32_t i = 0; i < nA; ++i)
        if (!a.getControlPointRaw(p, i) || !result.putControlPointRaw(p, i)) return 0;
    for (int32_t i = J; i < nB; ++i)
        if (!b.getControlPointRaw(p, i) || !result.putControlPointRaw(p, nA + i - J)) return 0;
    return 1;
}

int VornNurbs::appendInPlace(const VornNurbs& second)
{
    vorn_nurbs_silence_kit();
    VornNurbs result;
    if (!append(result, second)) return 0;
    *this = result;
    return 1;
}

int VornNurbs::trim1(VornNurbs& result, double a, double b) const
{
    const VornNurbs in(*this);
    if (!in.getSizes()) return 0;
    if (a < in.minU()) a = in.minU();
    if (b > in.maxU()) b = in.maxU();
    if (!result.allocate(in.size())) return 0;
    const double bounds[2] = {a, b};
    if (DTSTRM(in.data(), bounds, 1, nullptr, 0, static_cast<int32_t>(in.size()), result.data())) {
        vorn_error(vorn_errors(), "VornNurbs::trim1 error trimming spline from %.10g to %.10g", a, b);
        return 0;
    }
    return 1;
}

int VornNurbs::trim2(VornNurbs& result, double ua, double ub, double va, double vb) const
{
    const VornNurbs in(*this);
    if (!in.getSizes()) return 0;
    const double u0 = in.minU(), u1 = in.maxU(), v0 = in.minV(), v1 = in.maxV();
    if (ua < u0) {
        ua = u0;
        if (ub < u0) ub = u0;
    }
    if (ub > u1) {
        ub = u1;
        if (ua > u1) ua = u1;
    }
    if (va < v0) {
        va = v0;
        if (vb < v0) vb = v0;
    }
    if (vb > v1) {
        vb = v1;
        if (va > v1) va = v1;
    }
    if (ua > ub) ub = ua;
    if (vb < va) vb = va;
    if (!result.allocate(in.size())) return 0;
    const double bounds[4] = {ua, va, ub, vb};
    if (DTSTRM(in.data(), bounds, 2, nullptr, 0, static_cast<int32_t>(in.size()), result.data())) {
        vorn_error(vorn_errors(), "VornNurbs::trim2 error u:%f-%f v:%f-%f", ua, ub, va, vb);
        return 0;
    }
    return 1;
}

int VornNurbs::constParamCurve(VornNurbs& result, double value, int direction) const
{
    const VornNurbs in(*this);
    if (!result.allocate(in.size())) return 0;
    const int32_t code = DTCNPR(in.data(), value, direction + 1, nullptr, 0, static_cast<int32_t>(in.size()),
                                result.data());
    if (code) {
        vorn_error(vorn_errors(), "getting constParamCurve: %d", code);
        return 0;
    }
    return 1;
}

int VornNurbs::solve(double* t, double* distance, int32_t* count, const double point[3], double start,
                     double tolerance) const
{
    const double tol[4] = {tolerance / 1000.0, 1e-10, 1e-12, 1e-10};
    const double factors[2] = {0.25, 2.0};
    const int32_t limits[3] = {50, 3, 10};
    double tt = start, dd = DBL_MAX;
    int32_t iterations = 0;
    const int32_t code = DTCLSP(data(), point, start, tol, factors, limits, nullptr, 0, &tt, &dd, &iterations);
    if (t) *t = tt;
    if (distance) *distance = dd;
    if (count) *count = iterations;
    if (code != kDtOk && code != kDtIterationLimit && code != kDtSingular)
        vorn_error(vorn_errors(), "VornNurbs::solve error: %ld", static_cast<long>(code));
    return code;
}

int VornNurbs::solveNearest(double* t, const double point[3], double tolerance) const
{
    VornVec<double> breaks;
    if (!getBreakpoints(breaks)) return 0;
    // Starts at the breakpoints first, then at the middles of the knot intervals.
    std::vector<double> starts(breaks.begin(), breaks.end());
    for (uint32_t i = 0; i + 1 < breaks.count(); ++i) starts.push_back(0.5 * (breaks[i] + breaks[i + 1]));
    // A foot this near is the point itself (the precision each solve is asked for): no start does better.
    const double exact = tolerance / 1000.0;
    bool found = false;
    double best = DBL_MAX, bestT = 0.0;
    // The nearest singular start: a curve whose tangent vanishes at every start (a sliver edge a writer
    // left, 1e-6 long) is a point to the search, nearest where it was started nearest.
    double nearestSingular = DBL_MAX, singularT = 0.0;
    int32_t lastFailure = 0;
    for (double s : starts) {
        double tt = 0.0, dd = 0.0;
        int32_t count = 0;
        const int code = solve(&tt, &dd, &count, point, s, tolerance);
        if (code == kDtIterationLimit) continue;
        // A singular start (a vanishing tangent) says nothing about the other starts.
        if (code == kDtSingular) {
            lastFailure = code;
            double at[3];
            if (eval(at, s, 0.0) && vorn_pt3_distance(at, point) < nearestSingular) {
                nearestSingular = vorn_pt3_distance(at, point);
                singularT = s;
            }
            continue;
        }
        if (code != kDtOk) {
            // A foot within the tolerance found by an earlier start stands.
            if (best < tolerance) break;
            vorn_error(vorn_errors(), "solve1_breaks: %d", code);
            return 0;
        }
        // A foot within the tolerance may still be a local minimum of the distance where the curve bends
        // back near the point (a high-degree span whose control points zigzag), while another start
        // reaches the point itself: the other starts are tried, and the first foot kept unless one is
        // nearer by more than the solves' precision.
        const double margin = best < tolerance ? exact : 0.0;
        if (!found || dd < best - margin) {
            found = true;
            best = dd;
            bestT = tt;
        }
        if (best <= exact) break;
    }
    if (found) {
        *t = bestT;
        return 1;
    }
    if (nearestSingular < DBL_MAX) {
        *t = singularT;
        return 1;
    }
    if (lastFailure) vorn_error(vorn_errors(), "solve1_breaks: %d", lastFailure);
    return 0;
}

double VornNurbs::solve1(const double point[3], double tolerance) const
{
    double t = 0.0;
    if (solveNearest(&t, point, tolerance)) return t;
    vorn_error(vorn_errors(), "solve1: could not solve\n");
    return DBL_MIN;
}

int extractTolerancedPoints(VornVec<double>& list, const VornNurbs& curve, double tolerance, int32_t minimumCount)
{
    int32_t capacity = 5000;
    for (;;) {
        // Only the values made are read: the room is not cleared first (the search needs no work area).
        std::unique_ptr<double[]> out(new double[capacity]);
        int32_t produced = 0;
        const int32_t code = DTSCHT(curve.data(), tolerance, minimumCount, capacity, nullptr, 0, out.get(), &produced);
        if (code == kDtNoRoom) {
            if (capacity > 10000000) {
                vorn_error(vorn_errors(), "extractTolerancedPoints: too many points requested, tolerance = %f",
                           tolerance);
                return 0;
            }
            capacity *= 2;
            continue;
        }
        if (code) {
            vorn_error(vorn_errors(), "extractTolerancedPoints: error %ld", static_cast<long>(code));
            return 0;
        }
        list.clear();
        if (!list.reserve(static_cast<uint32_t>(produced) + 1)) return 0;
        for (int32_t i = 0; i < produced; ++i) list.append(out[i]);
        return 1;
    }
}

namespace {

// Whether each inner breakpoint is (to rounding) one of the equal steps the toleranced search starts
// from: its chords then meet at the corners already.
bool corners_on_steps(const VornVec<double>& breaks, int32_t steps)
{
    const double lo = breaks[0], hi = breaks[breaks.count() - 1], range = hi - lo;
    for (uint32_t i = 1; i + 1 < breaks.count(); ++i) {
        const double at = (breaks[i] - lo) / range * steps;
        if (!(std::fabs(at - std::round(at)) <= 1e-9 * steps)) return false;
    }
    return true;
}

// The breakpoints of a degree-1 curve with each span cut into equal pieces, at least `steps` pieces
// in all, about as many on a span as its share of the range: straight pieces that end at the corners.
int divide_spans(VornVec<double>& breaks, int32_t steps)
{
    const uint32_t n = breaks.count();
    const double range = breaks[n - 1] - breaks[0];
    std::vector<double> out;
    out.reserve(n + static_cast<size_t>(steps));
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const double a = breaks[i], b = breaks[i + 1];
        const int pieces = std::max(1, static_cast<int>(std::ceil((b - a) / range * steps - 1e-9)));
        out.push_back(a);
        for (int k = 1; k < pieces; ++k) out.push_back(a + (b - a) * k / pieces);
    }
    out.push_back(breaks[n - 1]);
    breaks.clear();
    if (!breaks.reserve(static_cast<uint32_t>(out.size()))) return 0;
    for (double t : out) breaks.append(t);
    return 1;
}

}  // namespace

int VornNurbs::sampleParams(VornVec<double>& list, double tolerance, int32_t minimumCount) const
{
    if (orderU() <= 2) {
        if (!getBreakpoints(list)) return 0;
        if (static_cast<int32_t>(list.count()) > minimumCount) return 1;
        // A degree-1 curve bends only at its breakpoints. The toleranced search would cut a span
        // that holds one ever finer beside it, a pile of tiny chords that still miss the corner.
        const int32_t steps = std::max(minimumCount, 1);
        if (orderU() == 2 && list.count() > 2 && list[list.count() - 1] > list[0] && !corners_on_steps(list, steps))
            return divide_spans(list, steps);
    }
    return extractTolerancedPoints(list, *this, tolerance, minimumCount);
}

namespace {

double boxDiagonal(const VornBox3& box)
{
    if (!vorn_box3_is_set(box)) return 0.0;
    const double d[3] = {box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin};
    return vorn_vec3_length(d);
}

// du for the strip of the surface along one parameter at the other's value, against the strip's own box.
bool stripDirection(const VornNurbs& s, bool alongU, double u, double v, const double* d, double* out)
{
    vorn_nurbs_silence_kit();
    VornNurbs strip;
    const bool ok = alongU ? s.trim2(strip, s.minU(), s.maxU(), v, v) : s.trim2(strip, u, u, s.minV(), s.maxV());
    if (!ok) return false;
    VornBox3 box;
    if (!strip.getControlPointBox(&box)) return false;
    // A side collapsed to a point has no direction along it: no normal rather than a zero one.
    if (vorn_vec3_length(d) == 0.0 || vorn_vec3_is_zero(d, 1e-10 * boxDiagonal(box))) return false;
    vorn_vec3_normalize(out, d);
    return true;
}

}  // namespace

namespace {

// The unit normal from the first partial derivatives su, sv at (u, v).
int normal_from_derivs(const VornNurbs& s, double out[3], const double* su, const double* sv, double u, double v)
{
    VornBox3 box;
    if (!s.getControlPointBox(&box)) return 0;
    // A side is collapsed where moving along it over the whole range would not leave rounding.
    const double tau = 1e-10 * boxDiagonal(box);
    const double ru = s.maxU() - s.minU(), rv = s.maxV() - s.minV();
    const bool zu = !(vorn_vec3_length(su) * ru > tau), zv = !(vorn_vec3_length(sv) * rv > tau);
    if (zu && zv) return 0;
    // Along a collapsed side only the strip beside it gives a direction; the step the strip test
    // was made for is kept.
    const double hu = ru / 1e8, hv = rv / 1e8;
    double du[3] = {su[0] * 2 * hu, su[1] * 2 * hu, su[2] * 2 * hu};
    double dv[3] = {sv[0] * 2 * hv, sv[1] * 2 * hv, sv[2] * 2 * hv};
    if (zu) {
        double n[3];
        if (!stripDirection(s, true, u, v, du, n)) return 0;
        vorn_pt3_copy(du, n);
    } else if (zv) {
        double n[3];
        if (!stripDirection(s, false, u, v, dv, n)) return 0;
        vorn_pt3_copy(dv, n);
    }
    double n[3];
    vorn_vec3_cross(n, du, dv);
    vorn_vec3_normalize(out, n);
    return 1;
}

}  // namespace

int VornNurbs::normal(double out[3], double u, double v) const
{
    // Exact derivatives: a difference quotient over a millionth of the range cannot tell a slow
    // stretch of a long, tall patch (far control points, the surface a thin strip of them) from a
    // collapsed side, and drowns in rounding near one.
    double p[3], su[3], sv[3];
    if (!evalDerivs(p, su, sv, u, v)) return 0;
    return normal_from_derivs(*this, out, su, sv, u, v);
}

int VornNurbs::pointAndNormal(double point[3], double normalOut[3], double u, double v) const
{
    // The derivative pass sums the same basis values in the same order as eval, so its point is
    // eval's once (u, v) is clamped to the same ranges.
    u = std::min(std::max(u, minU()), maxU());
    v = std::min(std::max(v, minV()), maxV());
    double su[3], sv[3];
    if (!evalDerivs(point, su, sv, u, v)) return 0;
    return 1 | (normal_from_derivs(*this, normalOut, su, sv, u, v) ? 2 : 0);
}
