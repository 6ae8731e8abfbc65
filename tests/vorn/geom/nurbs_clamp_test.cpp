// Tests of end-knot clamping: the clamped test, snapping of outer knots and clamping by knot insertion.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorn/geom/nurbs_test_util.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/dt_nurbs.h"

namespace {

// A curve of the given order and knots, points (i, i^2 mod 5, sin i), rational when asked (weights 1, 2, 1 ...).
VornNurbs curveWithKnots(int order, const std::vector<double>& knots, bool rational = false)
{
    // A spline has as many knots as points plus its order, so 8 knots at order 4 give 4 points.
    const int n = int(knots.size()) - order;
    // The record is a five-number header, the knots, then the coordinates. A rational curve is
    // marked by a negative count, -4, and stores four values per point instead of three.
    std::vector<double> a = {1, rational ? -4.0 : 3.0, double(order), double(n), 0};
    a.insert(a.end(), knots.begin(), knots.end());
    // The coordinates start as zeros so that the record has its full length before it is wrapped;
    // the loop below then writes the points. For order 4 and 8 knots without weights that is 5 + 8
    // + 12 = 25 numbers.
    a.resize(a.size() + (rational ? 4 : 3) * n);
    VornNurbs c = nurbs_of(a);
    for (int i = 0; i < n; ++i) {
        const double p[4] = {double(i), double((i * i) % 5), std::sin(i), rational ? 1.0 + (i % 2) : 1.0};
        c.putControlPointRaw(p, i);
    }
    return c;
}

}  // namespace

TEST(NurbsClamp, ClampedMeansAllOrderManyEndKnotsEqual)
{
    struct Row {
        int order;
        std::vector<double> knots;
        bool clamped;
    } rows[] = {
        {3, {0, 0, 0, 1, 1, 1}, true},
        {4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, true},
        {4, {0, 0, 0, 1, 2, 3, 3, 3, 3}, false},  // only k - 1 equal at the start
        {4, {0, 0, 0, 0, 1, 2, 3, 3, 3}, false},
        {2, {0, 1, 2, 3}, false},
        {2, {0, 0, 1, 1}, true},
        {1, {0, 1, 2}, true},
    };
    // The order 1 row is clamped for any rising knots, because a single end knot already meets the
    // condition.
    for (const Row& row : rows) {
        VornNurbs c = curveWithKnots(row.order, row.knots);
        EXPECT_EQ(c.isClamped() == 1, row.clamped) << "order " << row.order << " first knot " << row.knots[1];
    }
}

TEST(NurbsClamp, MakeClampedKeepsTheGeometryOverTheRange)
{
    struct Row {
        const char* caption;
        int order;
        std::vector<double> knots;
        // Clamping keeps the range from knot k - 1 to knot n, counted from 0, and pulls the outer
        // knots in to it. The uniform quadratic has 7 knots and 4 points, so its range is knots[2]
        // = 2 to knots[4] = 4, giving 2, 2, 2, 3, 4, 4, 4.
        std::vector<double> clamped;  // knots after clamping
    } rows[] = {
        {"outer knots snap", 4, {0, 1, 1, 1, 2, 3, 3, 3, 4}, {1, 1, 1, 1, 2, 3, 3, 3, 3}},
        {"uniform cubic becomes its Bezier piece", 4, {0, 1, 2, 3, 4, 5, 6, 7}, {3, 3, 3, 3, 4, 4, 4, 4}},
        {"one end qualifies: no snap, insertion", 4, {0, 1, 1, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 2, 2, 2, 2}},
        {"k - 1 equal knots at the start", 4, {0, 0, 0, 1, 2, 3, 3, 3, 3}, {1, 1, 1, 1, 2, 3, 3, 3, 3}},
        {"clamped start, open end", 4, {0, 0, 0, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"order 2 with open ends", 2, {0, 1, 2, 3}, {1, 1, 2, 2}},
        {"uniform quadratic", 3, {0, 1, 2, 3, 4, 5, 6}, {2, 2, 2, 3, 4, 4, 4}},
    };
    for (bool rational : {false, true}) {
        for (const Row& row : rows) {
            VornNurbs original = curveWithKnots(row.order, row.knots, rational);
            // Copies can share one record, so clamping c has to detach it first; otherwise the
            // original would change too and the comparison below would prove nothing.
            VornNurbs c(original);
            const double lo = original.minU(), hi = original.maxU();
            ASSERT_EQ(c.makeClamped(), 1) << row.caption;
            VornVec<double> k;
            ASSERT_TRUE(c.getKnotsU(k));
            // Exact comparison works because the clamped knots are values already present in the
            // original vector.
            EXPECT_EQ(std_of(k), row.clamped) << row.caption;
            EXPECT_EQ(DTSCHK(c.data()), kDtOk) << row.caption;
            EXPECT_EQ(c.controlPointCount(), original.controlPointCount()) << row.caption;
            EXPECT_LT(curve_gap(original, c, lo, hi), 1e-12) << row.caption;
        }
    }
}

TEST(NurbsClamp, AClampedSplineIsLeftAlone)
{
    VornNurbs c = curveWithKnots(3, {0, 0, 0, 1, 1, 1});
    VornNurbs share(c);
    ASSERT_EQ(c.makeClamped(), 1);
    // Sharing survives because a spline that is already clamped is answered with 1 before anything
    // is written.
    EXPECT_TRUE(share.sharesRecordWith(c));
}

TEST(NurbsClamp, SurfacesAreClampedInBothParameters)
{
    // Uniform quadratic in u (5 points), uniform linear in v (3 points).
    const int nu = 5, nv = 3;
    // After the eight header numbers come 5 + 3 = 8 knots for u and 3 + 2 = 5 for v. The
    // coordinates follow as all x, then all y, then all z, with u running fastest.
    std::vector<double> a = {2, 3, 3, 2, nu, nv, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4};
    for (int j = 0; j < 3; ++j)
        for (int v = 0; v < nv; ++v)
            for (int u = 0; u < nu; ++u) a.push_back(j == 0 ? u : j == 1 ? v : std::cos(u + 2.0 * v));
    VornNurbs original = nurbs_of(a);
    VornNurbs s(original);
    ASSERT_EQ(s.isClamped(), 0);
    ASSERT_EQ(s.makeClamped(), 1);
    EXPECT_EQ(DTSCHK(s.data()), kDtOk);
    VornVec<double> ku, kv;
    s.getKnotsU(ku);
    s.getKnotsV(kv);
    EXPECT_EQ(std_of(ku), (std::vector<double>{2, 2, 2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(std_of(kv), (std::vector<double>{1, 1, 2, 3, 3}));
    // The bounds are the ranges before clamping: knots 2 to 5 in u and 1 to 3 in v.
    EXPECT_LT(surface_gap(original, s, 2, 5, 1, 3), 1e-12);
}
