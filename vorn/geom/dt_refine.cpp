// Spline kit: degree elevation, trimming to a parameter box and curves of constant parameter.
#include <algorithm>

#include "vorn/geom/dt_net.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_eval.h"

int32_t DTUPDG(const double* c, int32_t parameter, int32_t room, double* work, int32_t workSize, double* out)
{
    DtHeader h;
    int32_t code = dt_read_header(c, &h);
    if (code) return code;
    // A rational spline is raised through its stored weighted values: elevating the homogeneous
    // curve leaves its projection, the rational curve, unchanged.
    if (parameter < 1 || parameter > h.params) return kDtBadParamNumber;
    if (h.count[parameter - 1] < h.order[parameter - 1]) return kDtCountBelowOrder;
    DtNet net;
    code = dt_net_unpack(c, &net);
    if (code) return code;
    code = dt_net_elevate(&net, parameter - 1);
    if (code) return code;
    return dt_net_pack(net, room, out);
}

int32_t DTSTRM(const double* c, const double* bounds, int32_t pairs, double* work, int32_t workSize, int32_t room,
               double* out)
{
    auto fail = [out](int32_t e) {
        if (out) out[0] = -1.0;
        return e;
    };
    DtHeader h;
    int32_t code = dt_read_header(c, &h);
    if (code) return fail(code);
    for (int32_t d = 0; d < h.params; ++d)
        if (h.count[d] < h.order[d]) return fail(kDtCountBelowOrder);
    if (pairs != h.params) return fail(kDtBadArgument);
    const int32_t m = h.params;
    double lo[kDtMaxParams], hi[kDtMaxParams];
    bool degenerate[kDtMaxParams] = {false, false};
    for (int32_t d = 0; d < m; ++d) {
        const double* U = c + h.knotStart[d];
        const double first = U[h.order[d] - 1], last = U[h.count[d]];
        lo[d] = std::min(std::max(bounds[d], first), last);
        hi[d] = std::min(std::max(bounds[d + m], first), last);
        if (lo[d] > hi[d]) return fail(kDtBadRange);
        degenerate[d] = lo[d] == hi[d];
    }
    // A curve piece needs some length; a surface piece may be a strip in one parameter, not in both.
    if (m == 1 && degenerate[0]) return fail(kDtBadRange);
    if (m == 2 && degenerate[0] && degenerate[1]) return fail(kDtBadRange);
    // Only the points over the piece are taken out of the array: a big net is not copied whole
    // (nor refined whole) to keep a small piece of it.
    int32_t from[kDtMaxParams] = {0, 0}, to[kDtMaxParams] = {0, 0};
    for (int32_t d = 0; d < m; ++d)
        dt_net_extract_window(c + h.knotStart[d], h.order[d], h.count[d], lo[d], hi[d], &from[d], &to[d]);
    DtNet net;
    code = dt_net_unpack_window(c, from, to, &net);
    if (code) return fail(code);
    for (int32_t d = 0; d < m; ++d) {
        code = dt_net_extract(&net, d, lo[d], hi[d]);
        if (code) return fail(code);
    }
    code = dt_net_pack(net, room, out);
    return code ? fail(code) : kDtOk;
}

int32_t DTCNPR(const double* c, double value, int32_t parameter, double* work, int32_t workSize, int32_t room,
               double* out)
{
    DtHeader h;
    int32_t code = dt_read_header(c, &h);
    if (code) return code;
    if (h.params != 2) return kDtBadParamCount;
    if (parameter < 1 || parameter > 2) return kDtBadParamNumber;
    const int32_t held = parameter - 1, run = 1 - held;
    const int32_t kh = h.order[held], nh = h.count[held];
    const int32_t kr = h.order[run], nr = h.count[run];
    if (kh > kDtMaxOrder) return kDtBadOrder;
    if (nh < kh || nr < kr) return kDtCountBelowOrder;
    const int64_t need = 5 + static_cast<int64_t>(nr + kr) + static_cast<int64_t>(nr) * h.coords;
    if (need > room) return kDtNoRoom;
    const double* U = c + h.knotStart[held];
    value = std::min(std::max(value, U[kh - 1]), U[nh]);
    const int32_t s = dt_find_span(U, nh, kh, value, -1);
    double N[kDtMaxOrder];
    dt_basis(U, s, kh, value, N);
    const double* runKnots = c + h.knotStart[run];
    out[0] = 1;
    out[1] = h.rangeDim;
    out[2] = kr;
    out[3] = nr;
    out[4] = 0;
    std::copy(runKnots, runKnots + nr + kr, out + 5);
    double* coef = out + 5 + nr + kr;
    const double* src = c + h.coefStart;
    const int32_t nu = h.count[0];
    for (int32_t j = 0; j < h.coords; ++j) {
        const double* P = src + static_cast<int64_t>(j) * h.pointCount;
        for (int32_t r = 0; r < nr; ++r) {
            double sum = 0.0;
            for (int32_t i = 0; i < kh; ++i) {
                const int32_t a = s - kh + 1 + i;  // index along the held parameter
                const int32_t idx = held == 0 ? a + r * nu : r + a * nu;
                sum += N[i] * P[idx];
            }
            coef[static_cast<int64_t>(j) * nr + r] = sum;
        }
    }
    return kDtOk;
}
