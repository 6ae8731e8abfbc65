// Tests of the spline kit: the well-formedness check, evaluation against analytic curves, refinements
// that must keep the geometry (insertion, elevation, trimming, iso curves) and toleranced sampling.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorn/geom/nurbs_test_util.h"
#include "vorn/geom/dt_net.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_circle.h"
#include "vorn/geom/nurbs_eval.h"

namespace {

// A cubic curve with five control points and an interior knot at 0.5.
std::vector<double> cubicCurve()
{
    // The array layout: parameter count, range dimension, order 4, count 5 and one more slot, then
    // 5 + 4 = 9 knots. The points follow as whole coordinate blocks: five x, five y, five z.
    return {1, 3, 4, 5, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1,
            0, 1, 2, 3, 4,  0, 2, -1, 1, 0,  0, 0, 1, 1, 0};
}

// A random spline: rational or not, curve or surface, with a few interior knots (one double).
std::vector<double> randomSpline(std::mt19937& rng, bool rational, bool surface)
{
    // Weights stay well above zero, since the well-formedness check refuses a zero weight and
    // evaluation divides by the weight sum.
    std::uniform_real_distribution<double> coord(-5, 5), weight(0.5, 2.0);
    const int m = surface ? 2 : 1;
    // A range dimension of -4 marks a rational spline: three weighted coordinates and the weight.
    // A polynomial one in space has 3.
    std::vector<double> a = {double(m), rational ? -4.0 : 3.0};
    const int k[2] = {4, 3};
    const std::vector<double> knots[2] = {{0, 0, 0, 0, 0.3, 0.6, 0.6, 1, 1, 1, 1}, {0, 0, 0, 0.5, 1, 1, 1}};
    int n[2];
    // The control point count follows from knots minus order: 11 - 4 = 7 along u and 7 - 3 = 4
    // along v.
    for (int d = 0; d < m; ++d) n[d] = int(knots[d].size()) - k[d];
    for (int d = 0; d < m; ++d) a.push_back(k[d]);
    for (int d = 0; d < m; ++d) a.push_back(n[d]);
    // One slot per parameter sits between the counts and the knots, so the header takes 5 entries
    // for a curve and 8 for a surface.
    for (int d = 0; d < m; ++d) a.push_back(0);
    for (int d = 0; d < m; ++d) a.insert(a.end(), knots[d].begin(), knots[d].end());
    const int count = surface ? n[0] * n[1] : n[0];
    std::vector<double> w(count);
    for (double& x : w) x = rational ? weight(rng) : 1.0;
    // Coordinates are stored already multiplied by their weight, one block per coordinate, and the
    // weights form the last block. With w = 1 the polynomial case goes through the same line.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < count; ++i) a.push_back(coord(rng) * w[i]);
    if (rational) a.insert(a.end(), w.begin(), w.end());
    return a;
}

// Returns the largest distance between a and b at equal parameters on a 21 by 21 grid. Comparing
// at equal parameters means that a change of parametrisation counts as a gap too, even if the
// shape is the same. When u0 equals u1, or v0 equals v1, the grid shrinks to samples along one
// line.
double evalGap(const std::vector<double>& a, const std::vector<double>& b, double u0, double u1, double v0,
               double v1)
{
    double worst = 0.0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double u = u0 + (u1 - u0) * i / 20, v = v0 + (v1 - v0) * j / 20;
            double p[3], q[3];
            EXPECT_EQ(vorn_nurbs_eval_point(a.data(), u, v, p), kDtOk);
            EXPECT_EQ(vorn_nurbs_eval_point(b.data(), u, v, q), kDtOk);
            worst = std::fmax(worst, dist3(p, q));
        }
    return worst;
}

// Packs into a zero-filled buffer of one fixed size, so that two packed nets can be compared as
// whole vectors.
std::vector<double> packed(const DtNet& net)
{
    std::vector<double> out(100000);
    EXPECT_EQ(dt_net_pack(net, int32_t(out.size()), out.data()), kDtOk);
    return out;
}

}  // namespace

TEST(DtSchk, AcceptsExactlyWellFormedClampedSplines)
{
    struct Row {
        const char* caption;
        std::vector<double> array;
        bool accepted;
    };
    const std::vector<double> cubic = cubicCurve();
    // Each bad row differs from the good cubic in a single entry, which ties the refusal to that
    // entry.
    auto with = [&](int pos, double value) {
        std::vector<double> a = cubic;
        a[pos] = value;
        return a;
    };
    std::vector<double> rationalArc = {1, -4, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0.7, 1};
    std::vector<double> zeroWeight = rationalArc;
    // In a rational array the weights come last, so back() is the weight of the last control
    // point.
    zeroWeight.back() = 0.0;
    std::vector<double> surface = {2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
    // With a header of 8 entries, the u knots take positions 8 to 11 and the v knots 12 to 15.
    // Position 13 is the second v knot.
    std::vector<double> surfaceBadV = surface;
    surfaceBadV[13] = 0.5;  // v knots 0, 0.5, 1, 1
    // Knot positions of the cubic: 5..13 hold 0 0 0 0 0.5 1 1 1 1.
    const Row rows[] = {
        {"clamped cubic", cubic, true},
        {"rational quadratic arc", rationalArc, true},
        {"bilinear surface", surface, true},
        {"interior knot of multiplicity k", {1, 3, 2, 4, 0, 0, 0, 0.5, 0.5, 1, 1, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"no parameters", with(0, 0), false},
        {"three parameters", with(0, 3), false},
        {"range dimension 0", with(1, 0), false},
        {"range dimension -1", with(1, -1), false},
        {"order 0", with(2, 0), false},
        {"count below order", {1, 3, 4, 3, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2}, false},
        {"first knots unequal", with(5, -0.1), false},
        {"last knots unequal", with(13, 1.1), false},
        {"decreasing knots", with(9, 1.5), false},
        {"interior knot of multiplicity k + 1",
         {1, 3, 2, 5, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"zero weight", zeroWeight, false},
        {"v knots not clamped", surfaceBadV, false},
    };
    // Just acceptance is compared, not which error code a refused row gives.
    for (const Row& row : rows) EXPECT_EQ(DTSCHK(row.array.data()) == kDtOk, row.accepted) << row.caption;
}

TEST(DtEval, CircleArcsMatchTheAnalyticCircle)
{
    // Full circles and arcs in space, and a planar arc turning clockwise.
    const double centre[3] = {1, -2, 3};
    const double normal[3] = {0, 0, 1};
    const double r = 2.5;
    const double start[3] = {1 + r, -2, 3};
    for (double sweep : {2 * kVornPi, 0.3, kVornHalfPi, 2.0, kVornPi, 4.5}) {
        // The end point lies at distance 1 from the centre, not at r = 2.5: it gives the direction
        // in which the arc stops, while the radius comes from the start point.
        const double end[3] = {centre[0] + std::cos(sweep), centre[1] + std::sin(sweep), 3};
        std::vector<double> arc(53);
        ASSERT_EQ(DTSCRC(3, centre, normal, start, end, nullptr, 0, 53, arc.data()), kDtOk);
        ASSERT_EQ(DTSCHK(arc.data()), kDtOk);
        int32_t params, dim, rational, order, count;
        double lo, hi;
        ASSERT_EQ(DTGETS(arc.data(), 4, &params, &dim, &rational, &order, &count, &lo, &hi), kDtOk);
        EXPECT_EQ(lo, 0.0);
        // The parameter runs from 0 to 1 over a full turn. For a sweep of 2 pi, fmod leaves 0, so
        // the full turn is added back as 1; shorter arcs end at the parameter of their own angle.
        EXPECT_NEAR(hi, dt_circle_param_of_angle(std::fmod(sweep, 2 * kVornPi)) + (sweep >= 2 * kVornPi), 1e-15);
        for (int i = 0; i <= 40; ++i) {
            const double theta = sweep * i / 40;
            // The parameter is not proportional to the angle, so each theta is converted first.
            // The last sample uses hi itself, which tests the very end of the domain and avoids
            // the wrap at a full turn.
            const double t = i == 40 ? hi : dt_circle_param_of_angle(theta);
            double p[3];
            ASSERT_EQ(vorn_nurbs_eval_point(arc.data(), t, 0, p), kDtOk);
            const double expected[3] = {centre[0] + r * std::cos(theta), centre[1] + r * std::sin(theta), 3};
            EXPECT_LT(dist3(p, expected), 1e-12) << "sweep " << sweep << " theta " << theta;
        }
    }
    // With the normal along -z the quarter turn from (1, 0) to (0, -1) is clockwise, so its middle
    // at 45 degrees is (0.707, -0.707).
    const double c2[2] = {0, 0}, down[3] = {0, 0, -1}, s2[2] = {1, 0}, e2[2] = {0, -1};
    std::vector<double> planar(53);
    ASSERT_EQ(DTSCRC(2, c2, down, s2, e2, nullptr, 0, 53, planar.data()), kDtOk);
    double q[3] = {0, 0, 0};
    ASSERT_EQ(vorn_nurbs_eval_point(planar.data(), dt_circle_param_of_angle(kVornQuarterPi), 0, q), kDtOk);
    EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(q[1], -std::sqrt(0.5), 1e-15);
}

TEST(DtEval, DegenerateCirclesAreRefused)
{
    const double c[3] = {0, 0, 0}, z[3] = {0, 0, 1}, zero[3] = {0, 0, 0}, onAxis[3] = {0, 0, 5}, x[3] = {1, 0, 0};
    std::vector<double> out(53);
    // A start point on the axis gives no radius, a zero normal gives no plane, and room for 40
    // values is too little for the array. The test asks for a refusal, not for a certain code.
    EXPECT_NE(DTSCRC(3, c, z, onAxis, x, nullptr, 0, 53, out.data()), kDtOk);
    EXPECT_NE(DTSCRC(3, c, zero, x, x, nullptr, 0, 53, out.data()), kDtOk);
    EXPECT_NE(DTSCRC(3, c, z, x, x, nullptr, 0, 40, out.data()), kDtOk);
}

TEST(DtEval, DerivativesAgreeWithDifferences)
{
    // A fixed seed makes each run draw the same splines, so a failure can be repeated.
    std::mt19937 rng(7);
    for (bool rational : {false, true}) {
        const std::vector<double> c = randomSpline(rng, rational, false);
        for (double t : {0.0, 0.1, 0.3, 0.45, 0.6, 0.99, 1.0}) {
            // D holds the point, then the first and the second derivative, three values each; the
            // first derivative starts at D[3].
            double D[9], a[3], b[3];
            ASSERT_EQ(vorn_nurbs_eval_derivs(c.data(), t, 2, D), kDtOk);
            const double h = 1e-6;
            // The interval is cut at the ends of the domain, so at t = 0 and t = 1 the difference
            // is one-sided. That is why the quotient divides by tb - ta rather than by 2h.
            const double ta = std::fmax(t - h, 0.0), tb = std::fmin(t + h, 1.0);
            // Differences within one polynomial piece only.
            if ((ta < 0.3 && tb > 0.3) || (ta < 0.6 && tb > 0.6)) continue;
            vorn_nurbs_eval_point(c.data(), ta, 0, a);
            vorn_nurbs_eval_point(c.data(), tb, 0, b);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(D[3 + j], (b[j] - a[j]) / (tb - ta), 1e-4 * (1 + std::fabs(D[3 + j])));
        }
        const std::vector<double> s = randomSpline(rng, rational, true);
        double p[3], su[3], sv[3], a[3], b[3];
        // At (0.4, 0.7) both central differences stay inside one polynomial piece: the u knots
        // nearby are 0.3 and 0.6, and the v knot is 0.5.
        ASSERT_EQ(vorn_nurbs_eval_surface_derivs(s.data(), 0.4, 0.7, p, su, sv), kDtOk);
        vorn_nurbs_eval_point(s.data(), 0.4 - 1e-6, 0.7, a);
        vorn_nurbs_eval_point(s.data(), 0.4 + 1e-6, 0.7, b);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(su[j], (b[j] - a[j]) / 2e-6, 1e-4 * (1 + std::fabs(su[j])));
        vorn_nurbs_eval_point(s.data(), 0.4, 0.7 - 1e-6, a);
        vorn_nurbs_eval_point(s.data(), 0.4, 0.7 + 1e-6, b);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(sv[j], (b[j] - a[j]) / 2e-6, 1e-4 * (1 + std::fabs(sv[j])));
    }
}

namespace {

// Basis function i of order k at t and its derivative, from the recursive definition (the last
// interval closed on the right).
double basisByDefinition(const std::vector<double>& U, int i, int k, double t)
{
    if (k == 1) {
        // Intervals are half open, so at the last knot no interval would hold t and the sum would
        // be zero. The last interval of nonzero width therefore takes in its right end.
        const bool last = t == U.back() && U[i] < U[i + 1] && U[i + 1] == U.back();
        return (U[i] <= t && t < U[i + 1]) || last ? 1.0 : 0.0;
    }
    double b = 0.0;
    // A repeated knot can make a denominator zero; such a term counts as zero and is skipped, in
    // both halves of the recursion.
    if (U[i + k - 1] > U[i]) b += (t - U[i]) / (U[i + k - 1] - U[i]) * basisByDefinition(U, i, k - 1, t);
    if (U[i + k] > U[i + 1]) b += (U[i + k] - t) / (U[i + k] - U[i + 1]) * basisByDefinition(U, i + 1, k - 1, t);
    return b;
}

double basisSlopeByDefinition(const std::vector<double>& U, int i, int k, double t)
{
    if (k == 1) return 0.0;
    double b = 0.0;
    // The slope needs just the two functions of the next lower order, each scaled by (k - 1) over
    // the width of its support. The same zero-width terms drop out here.
    if (U[i + k - 1] > U[i]) b += (k - 1) / (U[i + k - 1] - U[i]) * basisByDefinition(U, i, k - 1, t);
    if (U[i + k] > U[i + 1]) b -= (k - 1) / (U[i + k] - U[i + 1]) * basisByDefinition(U, i + 1, k - 1, t);
    return b;
}

}  // namespace

TEST(DtEval, EveryOrderAgreesWithTheDefinition)
{
    // The usual orders run through unrolled code, the others through the general loops: each must
    // give the sum the definition gives, and the derivative pass eval's point bit for bit.
    struct Row {
        int ku, kv;
    } rows[] = {{2, 2}, {3, 3}, {4, 4}, {4, 3}, {5, 4}, {2, 6}, {3, 2}, {6, 6}, {9, 2}, {7, 8}, {10, 3}};
    std::mt19937 rng(5);
    for (const Row& row : rows) {
        for (bool rational : {false, true}) {
            const std::vector<double> c = spline_of_orders(rng, row.ku, row.kv, rational);
            const int nu = int(c[4]), nv = int(c[5]);
            // After the 8 header entries come nu + ku knots for u, then nv + kv knots for v, then
            // the coefficient blocks. For instance, with orders 4 and 3, U has nu + 4 entries and
            // V has nv + 3.
            const std::vector<double> U(c.begin() + 8, c.begin() + 8 + nu + row.ku);
            const std::vector<double> V(c.begin() + 8 + nu + row.ku, c.begin() + 8 + nu + row.ku + nv + row.kv);
            const double* coef = c.data() + 8 + nu + row.ku + nv + row.kv;
            const int count = nu * nv;
            for (double u : {0.0, 0.1, 0.5, 0.62, 1.0}) {
                for (double v : {0.0, 0.25, 0.3, 0.99, 1.0}) {
                    // Homogeneous sums and their u and v slopes by the definition.
                    double S[3][4] = {};
                    // Sums over the whole net instead of the few points that matter at (u, v). It
                    // is slow but does not depend on finding the right span, so it can serve as a
                    // check on code that does. The u index runs fastest within each block, and
                    // blocks lie count entries apart. A polynomial spline gets weight 1
                    // throughout, so its weight sum comes to 1 and the slopes of that sum to 0, up
                    // to rounding.
                    for (int jv = 0; jv < nv; ++jv)
                        for (int iu = 0; iu < nu; ++iu) {
                            const double bu = basisByDefinition(U, iu, row.ku, u), bv = basisByDefinition(V, jv, row.kv, v);
                            const double f[3] = {bu * bv, basisSlopeByDefinition(U, iu, row.ku, u) * bv,
                                                 bu * basisSlopeByDefinition(V, jv, row.kv, v)};
                            for (int d = 0; d < 3; ++d)
                                for (int j = 0; j < 4; ++j)
                                    S[d][j] += f[d] * (j < 3 || rational ? coef[j * count + iu + jv * nu] : 1.0);
                        }
                    double p[3], q[3], su[3], sv[3];
                    ASSERT_EQ(vorn_nurbs_eval_point(c.data(), u, v, p), kDtOk);
                    ASSERT_EQ(vorn_nurbs_eval_surface_derivs(c.data(), u, v, q, su, sv), kDtOk);
                    const std::string at = std::to_string(row.ku) + "x" + std::to_string(row.kv) +
                                           (rational ? " rational at " : " at ") + std::to_string(u) + ", " +
                                           std::to_string(v);
                    for (int j = 0; j < 3; ++j) {
                        const double w = S[0][3], x = S[0][j] / w;
                        EXPECT_NEAR(p[j], x, 1e-12 * (1 + std::fabs(x))) << at;
                        // Compared without a tolerance: callers can switch between the two
                        // evaluators and get the identical point.
                        EXPECT_EQ(q[j], p[j]) << at;
                        // The quotient rule for x = X / w, that is x' = (X' - w' x) / w. Slopes
                        // get a looser bound than points because differencing loses more digits.
                        const double xu = (S[1][j] - S[1][3] * x) / w, xv = (S[2][j] - S[2][3] * x) / w;
                        EXPECT_NEAR(su[j], xu, 1e-10 * (1 + std::fabs(xu))) << at;
                        EXPECT_NEAR(sv[j], xv, 1e-10 * (1 + std::fabs(xv))) << at;
                    }
                }
            }
        }
    }
}

TEST(DtRefine, KnotInsertionAndElevationKeepTheGeometry)
{
    std::mt19937 rng(11);
    for (bool surface : {false, true}) {
        for (bool rational : {false, true}) {
            const std::vector<double> c = randomSpline(rng, rational, surface);
            for (int dir = 0; dir < (surface ? 2 : 1); ++dir) {
                for (double x : {0.0, 0.15, 0.3, 0.6, 0.8}) {
                    DtNet net;
                    ASSERT_EQ(dt_net_unpack(c.data(), &net), kDtOk);
                    const int32_t before = net.count[dir];
                    // Asks for two more copies of x; how many really go in depends on the
                    // multiplicity x already has.
                    dt_net_insert(&net, dir, x, 2);
                    // Up to multiplicity p: two more at a simple knot, one at a double one, none at the ends.
                    const int32_t added = (x == 0.0) ? 0 : (x == 0.6 && dir == 0) ? 1 : 2;
                    // Along u the order is 4, so p = 3: the double knot 0.6 takes one more and the
                    // simple knot 0.3 takes two. Along v p is 2 and none of the interior values
                    // tried is a knot, so both copies fit.
                    EXPECT_EQ(net.count[dir], before + added) << x;
                    EXPECT_LT(evalGap(c, packed(net), 0, 1, 0, 1), 1e-12) << "insert " << x << " dir " << dir;
                }
                DtNet net;
                ASSERT_EQ(dt_net_unpack(c.data(), &net), kDtOk);
                // Raises the degree along one direction of a freshly unpacked net, so the
                // insertions above have no part in the result.
                ASSERT_EQ(dt_net_elevate(&net, dir), kDtOk);
                EXPECT_LT(evalGap(c, packed(net), 0, 1, 0, 1), 1e-12) << "elevate dir " << dir;
            }
        }
    }
    // The kit's elevation: every distinct knot one more time, rational splines in their weighted values.
    const std::vector<double> cubic = cubicCurve();
    std::vector<double> out(200);
    ASSERT_EQ(DTUPDG(cubic.data(), 1, 200, nullptr, 0, out.data()), kDtOk);
    std::vector<double> knots(20);
    int32_t count = 0;
    ASSERT_EQ(DTKNOT(out.data(), 1, 20, knots.data(), &count), kDtOk);
    // The cubic's ends go from four knots to five and the simple knot 0.5 becomes double: 9 knots
    // turn into 12. Keeping 0.5 at one copy would ask for more smoothness there than the cubic
    // has.
    EXPECT_EQ(std::vector<double>(knots.begin(), knots.begin() + count),
              (std::vector<double>{0, 0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1, 1}));
    EXPECT_EQ(DTSCHK(out.data()), kDtOk);
    std::vector<double> arc = {1, -4, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0.7, 1};
    ASSERT_EQ(DTUPDG(arc.data(), 1, 200, nullptr, 0, out.data()), kDtOk);
    EXPECT_LT(evalGap(arc, out, 0, 1, 0, 0), 1e-12) << "rational arc raised";
    // The second argument names the parameter to raise, counted from 1; a curve has no parameter
    // 2.
    EXPECT_EQ(DTUPDG(cubic.data(), 2, 200, nullptr, 0, out.data()), kDtBadParamNumber);
    // Order 4 with three control points: the count is checked against the order, and this case has
    // an error code of its own.
    std::vector<double> short_ = {1, 3, 4, 3, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    EXPECT_EQ(DTUPDG(short_.data(), 1, 200, nullptr, 0, out.data()), kDtCountBelowOrder);
    // A joint of multiplicity k (a jump, as joined curves hold) keeps both sides.
    std::vector<double> jump = {1, 3, 2, 4, 0, 0, 0, 0.5, 0.5, 1, 1, 0, 1, 1, 2, 0, 0, 1, 1, 0, 0, 0, 0};
    std::vector<double> raised(200);
    ASSERT_EQ(DTUPDG(jump.data(), 1, 200, nullptr, 0, raised.data()), kDtOk);
    // The left piece ends at (1, 0) and the right one starts at (1, 1). The grid samples u = 0.5
    // itself, so merging the two points of the joint would show as a gap there.
    EXPECT_LT(evalGap(jump, raised, 0, 1, 0, 0), 1e-12);
    // The knots 0, 1, 2, 3 for order 2 do not repeat at the ends, and elevation accepts clamped
    // knots alone.
    std::vector<double> open = {1, 3, 2, 2, 0, 0, 1, 2, 3, 0, 1, 0, 1, 0, 1};
    EXPECT_EQ(DTUPDG(open.data(), 1, 200, nullptr, 0, out.data()), kDtBadKnots);
}

TEST(DtRefine, TrimmedPiecesAgreeWithTheWhole)
{
    std::mt19937 rng(5);
    for (bool rational : {false, true}) {
        const std::vector<double> c = randomSpline(rng, rational, false);
        // Splitting at a simple knot, at a double knot and inside a span.
        for (double m : {0.3, 0.6, 0.42}) {
            for (auto range : {std::pair<double, double>{0, m}, {m, 1}, {0.1, m}}) {
                // The room offered is the size of the source array, which must be enough for any
                // of these pieces.
                std::vector<double> piece(c.size());
                const double b[2] = {range.first, range.second};
                ASSERT_EQ(DTSTRM(c.data(), b, 1, nullptr, 0, int32_t(c.size()), piece.data()), kDtOk);
                EXPECT_EQ(DTSCHK(piece.data()), kDtOk);
                int32_t params, dim, rat, order, count;
                double lo, hi;
                ASSERT_EQ(DTGETS(piece.data(), 4, &params, &dim, &rat, &order, &count, &lo, &hi), kDtOk);
                // The ends must be the requested values exactly, not within rounding, so that
                // neighbouring pieces meet at one parameter.
                EXPECT_EQ(lo, range.first);
                EXPECT_EQ(hi, range.second);
                EXPECT_LT(evalGap(c, piece, range.first, range.second, 0, 0), 1e-12);
            }
        }
        std::vector<double> piece(c.size());
        const double same[2] = {0.5, 0.5}, reversed[2] = {0.7, 0.2};
        EXPECT_EQ(DTSTRM(c.data(), same, 1, nullptr, 0, int32_t(c.size()), piece.data()), kDtBadRange);
        // A refused trim writes -1 in the first entry, so the output cannot pass for a spline: a
        // parameter count of -1 is not valid.
        EXPECT_EQ(piece[0], -1.0);
        EXPECT_EQ(DTSTRM(c.data(), reversed, 1, nullptr, 0, int32_t(c.size()), piece.data()), kDtBadRange);

        const std::vector<double> s = randomSpline(rng, rational, true);
        std::vector<double> patch(s.size());
        // Bounds list the lower corner and then the upper one: u from 0.2 to 0.65, v from 0.1 to
        // 0.9.
        const double box[4] = {0.2, 0.1, 0.65, 0.9};
        ASSERT_EQ(DTSTRM(s.data(), box, 2, nullptr, 0, int32_t(s.size()), patch.data()), kDtOk);
        EXPECT_LT(evalGap(s, patch, 0.2, 0.65, 0.1, 0.9), 1e-12);
        // A strip of zero width in v is still a surface along u.
        const double strip[4] = {0.0, 0.4, 1.0, 0.4};
        ASSERT_EQ(DTSTRM(s.data(), strip, 2, nullptr, 0, int32_t(s.size()), patch.data()), kDtOk);
        EXPECT_LT(evalGap(s, patch, 0, 1, 0.4, 0.4), 1e-12);
        // Zero width in both parameters would leave a point, which is refused; a single zero width
        // is allowed.
        const double point[4] = {0.4, 0.4, 0.4, 0.4};
        EXPECT_EQ(DTSTRM(s.data(), point, 2, nullptr, 0, int32_t(s.size()), patch.data()), kDtBadRange);
    }
}

TEST(DtRefine, StripsOfZeroWidthInEitherParameterFollowTheSurface)
{
    // A strip in u changes the count that steps from one line of the net to the next; one in v does
    // not. Each at a simple knot, a double knot, inside a span and at either end.
    struct Row {
        // The random surface has a simple knot 0.3 and a double knot 0.6 along u, and a simple
        // knot 0.5 along v. The first five rows are strips in u, the last four strips in v.
        double ua, va, ub, vb;
    } rows[] = {{0.3, 0, 0.3, 1},  {0.6, 0, 0.6, 1},  {0.42, 0.1, 0.42, 0.8}, {0, 0, 0, 1},
                {1, 0.2, 1, 0.9},  {0, 0.5, 1, 0.5},  {0.1, 0.37, 0.7, 0.37}, {0, 0, 1, 0}, {0, 1, 1, 1}};
    std::mt19937 rng(9);
    for (bool rational : {false, true}) {
        const std::vector<double> s = randomSpline(rng, rational, true);
        for (const Row& row : rows) {
            std::vector<double> strip(s.size());
            const double bounds[4] = {row.ua, row.va, row.ub, row.vb};
            ASSERT_EQ(DTSTRM(s.data(), bounds, 2, nullptr, 0, int32_t(s.size()), strip.data()), kDtOk)
                << row.ua << " " << row.va << " " << row.ub << " " << row.vb;
            // Both grids stay at the strip's one parameter value in the narrow direction, so the
            // strip must still evaluate on a domain of zero width.
            EXPECT_LT(evalGap(s, strip, row.ua, row.ub, row.va, row.vb), 1e-12)
                << row.ua << " " << row.va << " " << row.ub << " " << row.vb;
        }
    }
}

TEST(DtRefine, TrimmingMakesTheSameBitsAsRefiningTheWholeNet)
{
    // Trimming takes only the points over the piece out of the array; refining the whole net and
    // keeping the piece must give the very same values. Pieces inside a span, across spans, from
    // and to simple and double knots, at the ends, and strips of zero width at each of these.
    const double boxes[][4] = {{0.3, 0.55, 0.4, 0.7},  {0.1, 0.05, 0.9, 0.95}, {0.25, 0.5, 0.5, 0.75},
                               {0.5, 0.25, 0.75, 0.5}, {0.0, 0.0, 1.0, 1.0},   {0.0, 0.6, 0.2, 1.0},
                               {0.8, 0.0, 1.0, 0.1},   {0.5, 0.1, 0.5, 0.9},   {0.37, 0.2, 0.37, 0.3},
                               {0.0, 0.3, 0.0, 0.6},   {1.0, 0.3, 1.0, 0.6},   {0.2, 0.75, 0.6, 0.75},
                               {0.1, 1.0, 0.9, 1.0},   {0.26, 0.5, 0.49, 0.5}};
    std::mt19937 rng(21);
    for (int ku : {2, 3, 4}) {
        for (int kv : {2, 4}) {
            for (bool rational : {false, true}) {
                const std::vector<double> s = spline_of_orders(rng, ku, kv, rational);
                for (const auto& box : boxes) {
                    // Both buffers start with the same filler. As whole vectors are compared, a
                    // result that is longer or shorter than the other shows up as a difference in
                    // the tail.
                    std::vector<double> whole(s.size(), 7.0), piece(s.size(), 7.0);
                    DtNet net;
                    ASSERT_EQ(dt_net_unpack(s.data(), &net), kDtOk);
                    // The reference path: unpack the full net, cut u first and then v, and pack.
                    // DTSTRM has to match it even though it reads just part of the array.
                    ASSERT_EQ(dt_net_extract(&net, 0, box[0], box[2]), kDtOk);
                    ASSERT_EQ(dt_net_extract(&net, 1, box[1], box[3]), kDtOk);
                    ASSERT_EQ(dt_net_pack(net, int32_t(whole.size()), whole.data()), kDtOk);
                    const double bounds[4] = {box[0], box[1], box[2], box[3]};
                    ASSERT_EQ(DTSTRM(s.data(), bounds, 2, nullptr, 0, int32_t(piece.size()), piece.data()), kDtOk);
                    // Exact equality is wanted here; a distance bound would hide a different order
                    // of operations.
                    EXPECT_EQ(piece, whole) << ku << " " << kv << " " << rational << " box " << box[0] << " "
                                            << box[1] << " " << box[2] << " " << box[3];
                }
            }
        }
    }
}

namespace {

// The piece of direction dir over [a, b] as the textbook makes it: a and b inserted one after the
// other up to multiplicity p across the whole net, then the points between them kept.
void extractByInsertion(DtNet* net, int dir, double a, double b)
{
    const int p = net->order[dir] - 1;
    for (double x : {a, b}) {
        // Counts the copies of x already present by exact comparison, so that insertion tops the
        // knot up to p and adds nothing at a clamped end, which has p + 1.
        const int m = int(std::count(net->knots[dir].begin(), net->knots[dir].end(), x));
        if (m < p) dt_net_insert(net, dir, x, p - m);
    }
    const std::vector<double>& U = net->knots[dir];
    // Once a has p copies, the point at index first lies on the curve at a, and last is its
    // counterpart at b. Take p = 3 and knots 0 (four times), 0.3 (three), 0.6 (three), 1 (four),
    // cut to [0.3, 0.6]: upper_bound gives 7, so first = 3; lower_bound gives 7, so last = 6. Four
    // points remain.
    const int first = int(std::upper_bound(U.begin(), U.end(), a) - U.begin()) - p - 1;
    const int last = int(std::lower_bound(U.begin(), U.end(), b) - U.begin()) - 1;
    std::vector<double> knots(U.begin() + first, U.begin() + last + p + 2);
    // The copied run has one knot beyond each end. In the same example it is 0, 0.3 three times,
    // 0.6 three times, 1; clamping turns the outer two into 0.3 and 0.6, which gives four copies
    // at each end.
    for (double& t : knots) t = std::min(std::max(t, a), b);
    // n0 is the u count after insertion and the stride between rows of the old net, so it is read
    // before count is overwritten below.
    const int n0 = net->count[0], keep = last - first + 1, C = net->coords;
    const int lines = net->params == 1 ? 1 : net->count[1 - dir];
    std::vector<double> points;
    for (int j = 0; j < (dir == 0 ? lines : keep); ++j)
        for (int i = 0; i < (dir == 0 ? keep : n0); ++i) {
            // A cut along u shifts the index within each row, a cut along v skips whole rows.
            // Unlike the packed array, the net keeps the C values of one point together.
            const int at = dir == 0 ? first + i + j * n0 : i + (first + j) * n0;
            points.insert(points.end(), net->points.begin() + at * C, net->points.begin() + (at + 1) * C);
        }
    // The new points and knots replace the old ones after all copying is done, because both were
    // read from the net itself.
    net->points = points;
    net->count[dir] = keep;
    net->knots[dir] = knots;
}

}  // namespace

TEST(DtRefine, ExtractionMakesTheSameBitsAsInsertingEachEndInTurn)
{
    // Pieces inside a span, across spans, from and to simple and double knots and the ends, in either
    // direction first, and pieces of a strip (lines all alike along the other direction).
    const double boxes[][4] = {{0.3, 0.55, 0.4, 0.7}, {0.1, 0.05, 0.9, 0.95}, {0.25, 0.5, 0.5, 0.75},
                               {0.0, 0.0, 1.0, 1.0},  {0.0, 0.6, 0.2, 1.0},   {0.26, 0.5, 0.49, 0.75}};
    std::mt19937 rng(31);
    for (int ku : {2, 4, 9}) {
        for (bool rational : {false, true}) {
            const std::vector<double> s = spline_of_orders(rng, ku, 3, rational);
            for (const auto& box : boxes) {
                for (int firstDir : {0, 1}) {
                    for (bool strip : {false, true}) {
                        DtNet fused, reference;
                        ASSERT_EQ(dt_net_unpack(s.data(), &fused), kDtOk);
                        ASSERT_EQ(dt_net_unpack(s.data(), &reference), kDtOk);
                        if (strip) {
                            // Picks the upper bound of the other direction: v's when u is cut
                            // first, u's when v is. Extracting with equal ends then collapses that
                            // direction.
                            const double at = box[firstDir == 0 ? 3 : 2];
                            ASSERT_EQ(dt_net_extract(&fused, 1 - firstDir, at, at), kDtOk);
                            // Both nets start from the same strip, so the comparison covers the
                            // cut along the strip and not the collapse.
                            reference = fused;
                        }
                        for (int d : {firstDir, 1 - firstDir}) {
                            // The collapsed direction is already done; just the cut along the
                            // strip remains.
                            if (strip && d != firstDir) continue;
                            ASSERT_EQ(dt_net_extract(&fused, d, box[d], box[d + 2]), kDtOk);
                            extractByInsertion(&reference, d, box[d], box[d + 2]);
                        }
                        const std::string at = "orders " + std::to_string(ku) + " box " + std::to_string(box[0]) +
                                               " " + std::to_string(box[1]) + " first " + std::to_string(firstDir) +
                                               (strip ? " strip" : "") + (rational ? " rational" : "");
                        // Packing covers knots, counts and points at once, and the match must be
                        // exact: inserting both ends in one pass has to round just as two separate
                        // passes do.
                        EXPECT_EQ(packed(fused), packed(reference)) << at;
                    }
                }
            }
        }
    }
}

TEST(DtRefine, IsoCurvesLieOnTheSurface)
{
    std::mt19937 rng(3);
    for (bool rational : {false, true}) {
        const std::vector<double> s = randomSpline(rng, rational, true);
        // The parameter number says which one is held fixed: 1 fixes u and leaves a curve in v, 2
        // fixes v and leaves a curve in u. The free parameter keeps its values, so the curve at t
        // is compared with the surface at the same t.
        for (int parameter : {1, 2}) {
            for (double value : {0.0, 0.3, 0.55, 1.0}) {
                std::vector<double> curve(s.size());
                ASSERT_EQ(DTCNPR(s.data(), value, parameter, nullptr, 0, int32_t(s.size()), curve.data()), kDtOk);
                for (int i = 0; i <= 10; ++i) {
                    const double t = i / 10.0;
                    double p[3], q[3];
                    vorn_nurbs_eval_point(curve.data(), t, 0, p);
                    if (parameter == 1)
                        vorn_nurbs_eval_point(s.data(), value, t, q);
                    else
                        vorn_nurbs_eval_point(s.data(), t, value, q);
                    EXPECT_LT(dist3(p, q), 1e-12);
                }
            }
        }
    }
}

TEST(DtSearch, ChordsStayWithinTheTolerance)
{
    const double centre[3] = {0, 0, 0}, normal[3] = {0, 0, 1}, start[3] = {10, 0, 0};
    std::vector<double> circle(53);
    // Equal start and end points ask for the full circle, not for an empty arc.
    ASSERT_EQ(DTSCRC(3, centre, normal, start, start, nullptr, 0, 53, circle.data()), kDtOk);
    for (double tol : {0.5, 0.01, 1e-4}) {
        std::vector<double> out(100000);
        int32_t count = 0;
        ASSERT_EQ(DTSCHT(circle.data(), tol, 4, int32_t(out.size()), nullptr, 0, out.data(), &count), kDtOk);
        // Also makes sure that the loop below has chords to look at.
        ASSERT_GE(count, 5);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[count - 1], 1.0);
        for (int32_t i = 0; i + 1 < count; ++i) {
            // Strictly increasing: a repeated parameter would make a chord of zero length that
            // passes any tolerance.
            ASSERT_LT(out[i], out[i + 1]);
            double a[3], b[3], m[3];
            vorn_nurbs_eval_point(circle.data(), out[i], 0, a);
            vorn_nurbs_eval_point(circle.data(), out[i + 1], 0, b);
            vorn_nurbs_eval_point(circle.data(), 0.5 * (out[i] + out[i + 1]), 0, m);
            // On a circle the sagitta sits at the middle of the arc.
            const double chordMid[3] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
            // The arc's middle is the circle's closest point to the middle of the chord. If the
            // middle parameter is slightly off the middle angle, the measured distance grows, so
            // the check errs on the strict side. The factor leaves room for rounding.
            EXPECT_LE(dist3(m, chordMid), tol * 1.0000001);
        }
    }
    std::vector<double> small(10);
    int32_t count = 0;
    // At radius 10 a tolerance of 1e-6 allows about 0.0009 radians per chord, some 7000 chords for
    // the circle. Ten places cannot hold them, and the call must report this instead of writing
    // past the end.
    EXPECT_EQ(DTSCHT(circle.data(), 1e-6, 4, 10, nullptr, 0, small.data(), &count), kDtNoRoom);
}
