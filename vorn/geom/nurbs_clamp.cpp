// End-knot clamping of VornNurbs: the clamped test, snapping stray outer knots, and clamping by knot insertion.
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/dt_net.h"
#include "vorn/geom/dt_nurbs.h"

namespace {

// All k first knots equal and all k last knots equal: only then does the spline start and end at its
// corner control points.
bool knotsClamped(const VornVec<double>& t, int32_t k)
{
    const int32_t L = static_cast<int32_t>(t.count());
    if (L < k || k < 1) return false;
    for (int32_t i = 1; i < k; ++i)
        if (t[i] != t[0] || t[L - 1 - i] != t[L - 1]) return false;
    return true;
}

// Snaps knot 0 and knot L-1 when the k - 1 knots next to them already agree; stores only when both ends do.
int snapOuterKnots(VornNurbs& n, int parameter)
{
    VornVec<double> t;
    if (!n.getKnots(t, parameter)) return 0;
    const int32_t k = parameter == 1 ? n.orderU() : n.orderV();
    const int32_t L = static_cast<int32_t>(t.count());
    if (k < 1 || L < k) return 0;
    bool front = true, back = true;
    for (int32_t i = 1; i <= k - 1; ++i) front = front && t[i] == t[k - 1];
    for (int32_t i = L - k; i <= L - 2; ++i) back = back && t[i] == t[L - k];
    const bool changed = t[0] != t[k - 1] || t[L - 1] != t[L - k];
    if (front) t[0] = t[k - 1];
    if (back) t[L - 1] = t[L - k];
    // Stored only when both ends qualify, and only when a knot moves (a clamped record stays shared).
    if (front && back && changed) return parameter == 1 ? n.putKnotsU(t) : n.putKnotsV(t);
    return 1;
}

}  // namespace

int VornNurbs::isClamped() const
{
    const int32_t m = parameterCount();
    if (m == 0) return 1;
    if (m > 2) {
        vorn_error(vorn_errors(), "clamped: unimplemented case: parameters > 2\n");
        return 0;
    }
    for (int parameter = 1; parameter <= m; ++parameter) {
        VornVec<double> t;
        if (!getKnots(t, parameter)) return 0;
        if (!knotsClamped(t, parameter == 1 ? orderU() : orderV())) return 0;
    }
    return 1;
}

int VornNurbs::makeClamped()
{
    const int32_t m = parameterCount();
    if (m != 1 && m != 2) return 1;
    if (!snapOuterKnots(*this, 1)) return 0;
    if (m == 2 && !snapOuterKnots(*this, 2)) return 0;
    if (isClamped()) return 1;

    // Knot insertion: each end of the range gets full multiplicity, the outer knots and points go.
    DtNet net;
    if (isEmpty() || dt_net_unpack(data(), &net)) {
        if (m == 1) vorn_error(vorn_errors(), "Creating unpackedNurbsCurve from surface\n");
        else vorn_error(vorn_errors(), "Creating unpackedNurbsSurface from surface\n");
        return 0;
    }
    for (int32_t d = 0; d < m; ++d) {
        const std::vector<double>& t = net.knots[d];
        const int32_t p = net.order[d] - 1;
        const double b = t[p];
        const double e = t[t.size() - p - 1];
        if (!(b < e)) return 0;
        if (dt_net_extract(&net, d, b, e)) return 0;
    }
    int64_t total = 2 + 3 * m;
    int64_t points = 1;
    for (int32_t d = 0; d < m; ++d) {
        total += net.knots[d].size();
        points *= net.count[d];
    }
    total += points * net.coords;
    if (total > INT32_MAX || !allocate(static_cast<uint32_t>(total))) {
        if (m == 2) vorn_error(vorn_errors(), "Internal: NURBS too big");
        return 0;
    }
    if (dt_net_pack(net, static_cast<int32_t>(total), data())) {
        if (m == 2) vorn_error(vorn_errors(), "Have error: pack surface\n");
        return 0;
    }
    if (DTSCHK(data()) != kDtOk) {
        if (m == 2) vorn_error(vorn_errors(), "Error creating spline from unpacked form\n");
        return 0;
    }
    return 1;
}
