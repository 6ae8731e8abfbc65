// Tests of the spline operations: joining, degree raising, trimming, point to parameter, toleranced
// sampling and the surface normal.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "tests/vorn/geom/nurbs_test_util.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_create.h"

namespace {

VornNurbs segment(double x0, double y0, double x1, double y1)
{
    VornNurbs s;
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    vorn_mesh_create_line_segment(s, a, b);
    return s;
}

// Cubic with breakpoints 0, 0.5, 1 bending in the xy plane.
VornNurbs cubic()
{
    return nurbs_of({1, 3, 4, 5, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1,
                     0, 1, 2, 3, 4, 0, 2, -1, 1, 0, 0, 0, 0, 0, 0});
}

}  // namespace

TEST(NurbsAppend, JoinsCurvesAtTheirEnds)
{
    struct Row {
        const char* caption;
        VornNurbs second;
        int points;
        std::vector<double> knots;
    } rows[] = {
        {"touching", segment(1, 0, 1, 1), 3, {0, 0, 1, 2, 2}},
        {"1e-9 apart", segment(1, 1e-9, 1, 1), 4, {0, 0, 1, 1, 2, 2}},
        {"offset range of the second", segment(1, 0, 1, 1), 3, {0, 0, 1, 2, 2}},
    };
    rows[2].second.reparameterize(0, 5, 6);
    for (Row& row : rows) {
        VornNurbs first = segment(0, 0, 1, 0), result;
        ASSERT_EQ(first.append(result, row.second), 1) << row.caption;
        EXPECT_EQ(result.controlPointCount(), row.points) << row.caption;
        VornVec<double> k;
        result.getKnotsU(k);
        EXPECT_EQ(std_of(k), row.knots) << row.caption;
        double p[3];
        result.eval(p, 1.5, 0);
        EXPECT_NEAR(p[0], 1.0, 1e-15);
        EXPECT_NEAR(p[1], 0.5, 1e-9);
        result.eval(p, 0.5, 0);
        EXPECT_NEAR(p[0], 0.5, 1e-15);
    }
}

TEST(NurbsAppend, OrdersAreMadeEqualFirst)
{
    VornNurbs c = cubic(), result;
    double end[3];
    c.eval(end, 1.0, 0);
    VornNurbs line = segment(end[0], end[1], 10, 10);
    ASSERT_EQ(c.append(result, line), 1);
    EXPECT_EQ(result.orderU(), 4);
    EXPECT_EQ(result.maxU(), 2.0);
    EXPECT_LT(curve_gap(c, result, 0, 1), 1e-12);
    double p[3];
    result.eval(p, 1.5, 0);
    EXPECT_NEAR(p[0], 0.5 * (end[0] + 10), 1e-12);
    EXPECT_NEAR(p[1], 0.5 * (end[1] + 10), 1e-12);

    // A rational quadratic is raised in its weighted values to meet a cubic: both pieces keep their shape,
    // whichever comes first.
    VornNurbs arc = nurbs_of({1, -4, 3, 3, 0, 0, 0, 0, 1, 1, 1, 4, 5, 5, 0, 0, 1, 0, 0, 0, 1, 0.7, 1});
    VornNurbs raised;
    ASSERT_EQ(raiseDegree(arc, raised), 1);
    EXPECT_EQ(raised.orderU(), 4);
    EXPECT_TRUE(raised.isRational());
    EXPECT_LT(curve_gap(arc, raised, 0, 1), 1e-14);
    ASSERT_EQ(c.append(result, arc), 1);
    EXPECT_EQ(result.orderU(), 4);
    EXPECT_TRUE(result.isRational());
    EXPECT_LT(curve_gap(c, result, 0, 1), 1e-12);
    VornNurbs shifted(arc);
    shifted.reparameterize(0, 1.0, 2.0);
    EXPECT_LT(curve_gap(shifted, result, 1, 2), 1e-12);
    ASSERT_EQ(arc.append(result, c), 1);
    EXPECT_EQ(result.orderU(), 4);
    // The cubic does not start where the arc ends: the joint itself jumps.
    EXPECT_LT(curve_gap(arc, result, 0, 0.999), 1e-12);
    std::string text;

    VornNurbs empty;
    ASSERT_EQ(empty.append(result, c), 1);
    EXPECT_TRUE(result.sharesRecordWith(c));

    VornNurbs plane = nurbs_of({2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0});
    text = capture_messages([&] { EXPECT_EQ(c.append(result, plane), 0); });
    EXPECT_NE(text.find("VornNurbs::append: number of params != 1"), std::string::npos);

    VornNurbs grown = segment(0, 0, 1, 0);
    const double a[3] = {1, 0, 0}, b[3] = {1, 1, 0};
    EXPECT_EQ(vorn_mesh_append_line_segment(grown, a, b), 1);
    EXPECT_EQ(grown.controlPointCount(), 3);
    // A segment that cannot be built is not joined.
    const double bad[3] = {NAN, 0, 0};
    VornNurbs before(grown);
    text = capture_messages([&] { EXPECT_EQ(vorn_mesh_append_line_segment(grown, b, bad), 0); });
    EXPECT_NE(text.find("vorn_mesh_create_line_segment: error"), std::string::npos);
    EXPECT_TRUE(grown.sharesRecordWith(before));
}

TEST(NurbsTrim, PiecesKeepParameterValues)
{
    VornNurbs c = cubic(), piece;
    ASSERT_EQ(c.trim1(piece, -1.0, 0.7), 1);
    EXPECT_EQ(piece.minU(), 0.0);
    EXPECT_EQ(piece.maxU(), 0.7);
    EXPECT_LT(curve_gap(c, piece, 0.0, 0.7), 1e-12);
    std::string text = capture_messages([&] { EXPECT_EQ(c.trim1(piece, 0.4, 0.4), 0); });
    EXPECT_NE(text.find("VornNurbs::trim1 error trimming spline from 0.4 to 0.4"), std::string::npos);
    // The input is never changed, also when it is its own result.
    VornNurbs same(c);
    ASSERT_EQ(same.trim1(same, 0.2, 0.6), 1);
    EXPECT_EQ(c.maxU(), 1.0);
    EXPECT_LT(curve_gap(c, same, 0.2, 0.6), 1e-12);
}

TEST(NurbsSolve, NearestParameterFromSeveralStarts)
{
    VornNurbs c = cubic();
    double p[3], t = 0.0;
    c.eval(p, 0.9, 0);
    ASSERT_EQ(c.solveNearest(&t, p, 1e-9), 1);
    EXPECT_NEAR(t, 0.9, 1e-9);
    // Off the curve: the foot is where the distance is least.
    const double off[3] = {p[0], p[1], 0.5};
    ASSERT_EQ(c.solveNearest(&t, off, 1e-9), 1);
    EXPECT_NEAR(t, 0.9, 1e-7);
    EXPECT_NEAR(c.solve1(p, 1e-9), 0.9, 1e-9);
}

TEST(NurbsSolve, ASingularStartDoesNotEndTheSearch)
{
    // The first two control points coincide: the tangent vanishes at t = 0, the first start.
    VornNurbs c = nurbs_of({1, 3, 4, 4, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 2, 3, 0, 0, 1, -1, 0, 0, 0, 0});
    double t = 0.0, d = 0.0;
    int32_t n = 0;
    const double far[3] = {-5, -5, 0};
    EXPECT_EQ(c.solve(&t, &d, &n, far, 0.0, 1e-9), kDtSingular);
    double p[3];
    c.eval(p, 0.7, 0);
    ASSERT_EQ(c.solveNearest(&t, p, 1e-9), 1);
    EXPECT_NEAR(t, 0.7, 1e-9);
}

TEST(NurbsSolve, AFootWithinACoarseToleranceIsNotTakenForThePoint)
{
    // A degree-12 edge curve of a real part, C1 at its knots: its control points zigzag in the first
    // span, where the distance to points farther along has a local minimum within a coarse tolerance
    // (0.36 from the middle of the last span). The search must reach each point itself, so that the
    // fine solve started from its answer, as a vertex's parameter is polished, finds the point's own
    // parameter.
    const double poles[] = {
        -14.49839202704, 10.038398088141, -10.16314907542, -14.58096358089, 9.944391460837, -10.05741725963,
        -14.08801301508, 10.505611777603, -10.68869808979, -15.71468771607, 8.653638818785, -8.605569696243,
        -12.2240257947, 12.62774005871, -13.07572878471, -17.58506666397, 6.524190450351, -6.210339889717,
        -11.564411549, 13.378676371561, -13.92041456773, -16.57054527852, 7.679180073043, -7.509513049463,
        -13.54829601186, 11.119978788329, -11.37980242855, -14.83479114396, 9.655276227767, -9.73228353573,
        -14.49109775117, 10.046536334454, -10.17238941559, -14.54147184453, 9.989147455457, -10.10784570869,
        -14.54927387553, 9.980180932051, -10.09777689071, -14.55317233684, 9.975696684017, -10.09274134895,
        -14.55706824428, 9.971211450329, -10.08770467608, -14.56096159817, 9.966725231694, -10.08266687372,
        -14.56485239883, 9.962238028751, -10.07762794356, -14.56874064657, 9.957749842263, -10.07258788719,
        -14.57262634173, 9.953260672812, -10.06754670632, -14.57650948462, 9.948770521193, -10.06250440254,
        -14.58039007556, 9.944279387998, -10.05746097753, -14.58426811487, 9.939787273976, -10.05241643291,
        -14.58814360288, 9.935294179778, -10.04737077035, -14.59976241393, 9.921811958754, -10.03223043377,
        -14.607498084, 9.912819893367, -10.02213241116, -14.6152235527, 9.903823915577, -10.01202993644,
        -14.62293882256, 9.89482403099, -10.00192302237, -14.63064389625, 9.885820245259, -9.991811681716,
        -14.63833877619, 9.876812563973, -9.981695927247, -14.64602346514, 9.86780099279, -9.971575771707,
        -14.6536979655, 9.858785537311, -9.961451227891, -14.66136227998, 9.84976620317, -9.951322308538,
        -14.66901641107, 9.840742995992, -9.941189026432, -14.67666036139, 9.831715921398, -9.931051394326,
        -14.69956167769, 9.804623112247, -9.900625486321, -14.71478850893, 9.786545790736, -9.880324203657,
        -14.72997464798, 9.768453067554, -9.860005672971, -14.74512011553, 9.75034498971, -9.839669990192,
        -14.7602249324, 9.732221604349, -9.819317251337, -14.77528911923, 9.714082958391, -9.798947552271,
        -14.79031269689, 9.695929099057, -9.778560989076, -14.80529568599, 9.677760073237, -9.75815765758,
        -14.82023810738, 9.659575928121, -9.737737653855, -14.83513998173, 9.641376710676, -9.717301073782,
        -14.85000132982, 9.623162468003, -9.696848013362, -14.86482217239, 9.60493324714, -9.676378568537,
    };
    VornVec<double> points;
    for (double x : poles) points.append(x);
    VornNurbs c;
    ASSERT_EQ(vorn_mesh_create_curve_with_knots(c, 12, points, nullptr, vec_of<double>({0.5, 0.5625, 0.625, 0.75, 1.0}),
                                                vec_of<int32_t>({13, 11, 11, 11, 13})),
              1);
    for (double tolerance : {1.0, 0.1}) {
        for (double t : {0.53, 0.595, 0.69, 0.752565, 0.87}) {
            double p[3], found = 0.0, polished = 0.0, distance = 0.0;
            int32_t count = 0;
            ASSERT_EQ(c.eval(p, t, 0.0), 1);
            ASSERT_EQ(c.solveNearest(&found, p, tolerance), 1) << "t " << t;
            EXPECT_EQ(c.solve(&polished, &distance, &count, p, found, 1e-12), kDtOk) << "t " << t;
            EXPECT_NEAR(polished, t, 1e-9) << "tolerance " << tolerance << " found " << found;
        }
    }
}

TEST(NurbsSolve, AFootOffTheCurveIsFoundWhereOnlyRoundingMovesIt)
{
    // A quartic edge piece of a real part in inches, 2e-4 long, and a vertex 1.3e-6 off its end. At the
    // foot the Newton steps are rounding noise, a few ulps of t, yet larger than the step tolerance of
    // this short parameter span: every start ran into the iteration limit and the vertex had no
    // parameter ('could not solve'), so the faces of its edges were lost.
    VornVec<double> points;
    for (double x : {9.7435054295716537, -1.398233486281496, 0.25076708639539369, 9.7434679234464561, -1.398197827251181,
                     0.25079281207814957, 9.7434303045240149, -1.398162160655118, 0.25081861017582679,
                     9.7433925721484247, -1.3981264856114175, 0.25084448109960628, 9.7433547256551183,
                     -1.3980908012271653, 0.25087042526649606})
        points.append(x);
    const double lo = 0.49999072941299999, hi = 0.50319598783300001;
    VornNurbs c;
    ASSERT_EQ(vorn_mesh_create_curve_with_knots(c, 4, points, nullptr, vec_of<double>({lo, hi}), vec_of<int32_t>({5, 5})), 1);
    const double vertex[3] = {9.7433540640137792, -1.3980918368586615, 0.25087088452437006};
    double t = 0.0, d = 0.0;
    int32_t n = 0;
    for (double start : {lo, hi, 0.5 * (lo + hi)}) {
        EXPECT_EQ(c.solve(&t, &d, &n, vertex, start, 3.937e-7), kDtOk) << "start " << start << " steps " << n;
        EXPECT_NEAR(t, hi, 1e-9);
        EXPECT_NEAR(d, 1.31e-6, 1e-8);
    }
    EXPECT_NEAR(c.solve1(vertex, 3.937e-7), hi, 1e-9);
}

TEST(NurbsSolve, ThePointAtTheCentreIsEquidistant)
{
    // Every parameter of a circle, or of a sphere's meridian, is nearest to the centre: a search
    // from any start must settle there, never divide by a vanishing second derivative.
    VornNurbs circle, sphere, meridian;
    const double c[3] = {1, 2, 3}, axis[3] = {0, 0, 1}, start[3] = {3, 2, 3};
    ASSERT_EQ(vorn_mesh_create_circle(circle, 2.0, c, axis, start, start, 1e-9), 1);
    double t = -1;
    ASSERT_EQ(circle.solveNearest(&t, c, 1e-9), 1);
    EXPECT_GE(t, 0.0);
    EXPECT_LE(t, 1.0);
    ASSERT_EQ(vorn_mesh_create_sphere(sphere, 2.0), 1);
    ASSERT_EQ(sphere.constParamCurve(meridian, 0.3, 0), 1);
    const double origin[3] = {0, 0, 0};
    ASSERT_EQ(meridian.solveNearest(&t, origin, 1e-9), 1);
    EXPECT_TRUE(std::isfinite(t));
}

TEST(NurbsSample, TolerancedParametersGrowTheirRoom)
{
    VornNurbs c = cubic();
    VornVec<double> list;
    ASSERT_EQ(extractTolerancedPoints(list, c, 1.0, 11999), 1);
    ASSERT_EQ(list.count(), 12000u);
    EXPECT_EQ(list[0], 0.0);
    EXPECT_EQ(list[11999], 1.0);
    // A polyline gives its breakpoints when they are more than the minimum.
    VornNurbs poly;
    vorn_mesh_create_polyline(poly, vec_of<double>({0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0}));
    ASSERT_EQ(poly.sampleParams(list, 0.1, 2), 1);
    EXPECT_EQ(std_of(list), (std::vector<double>{0, 1, 2, 3}));
    ASSERT_EQ(poly.sampleParams(list, 0.1, 6), 1);
    EXPECT_EQ(list.count(), 7u);
}

// A degree-1 curve with no more breakpoints than the minimum count bends only at them: its corners are
// samples, with its spans cut into equal straight pieces, not a pile of ever finer chords beside each
// corner. Curves whose corners fall on the equal steps, and curves of higher degree, keep the
// toleranced samples.
TEST(NurbsSample, DegreeOneCornersAreSamples)
{
    VornNurbs threeSides, twoSides, line;
    vorn_mesh_create_polyline(threeSides, vec_of<double>({0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0}));
    vorn_mesh_create_polyline(twoSides, vec_of<double>({0, 0, 0, 1, 0, 0, 1, 1, 0}));
    vorn_mesh_create_polyline(line, vec_of<double>({0, 0, 0, 4, 0, 0}));
    // Order 2, knots 0 0 0.3 1 1: a corner at 0.3, off the steps of a quarter.
    const VornNurbs uneven = nurbs_of({1, 3, 2, 3, 0, 0, 0, 0.3, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0});
    const struct {
        const char* caption;
        const VornNurbs* curve;
        std::vector<double> samples;  // empty: the toleranced samples
    } cases[] = {
        {"polyline of three sides", &threeSides, {0, 0.5, 1, 1.5, 2, 2.5, 3}},
        {"degree-1 spline bending at 0.3", &uneven, {0, 0.15, 0.3, 0.3 + 0.7 / 3, 0.3 + 1.4 / 3, 1}},
        {"polyline of two sides, its corner on a step", &twoSides, {}},
        {"straight segment", &line, {}},
        {"cubic", nullptr, {}},
    };
    const VornNurbs bent = cubic();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const VornNurbs& curve = c.curve ? *c.curve : bent;
        VornVec<double> list, toleranced;
        ASSERT_EQ(curve.sampleParams(list, 1e-3, 4), 1);
        if (c.samples.empty()) {
            ASSERT_EQ(extractTolerancedPoints(toleranced, curve, 1e-3, 4), 1);
            EXPECT_EQ(std_of(list), std_of(toleranced));
            continue;
        }
        ASSERT_EQ(list.count(), c.samples.size());
        for (uint32_t i = 0; i < list.count(); ++i) EXPECT_NEAR(list[i], c.samples[i], 1e-15) << i;
    }
}

TEST(NurbsNormal, NormalsAtRegularPointsAndPoles)
{
    VornNurbs sphere;
    ASSERT_EQ(vorn_mesh_create_sphere(sphere, 2.0), 1);
    struct Row {
        double u, v;
    } rows[] = {{0.1, 0.25}, {0.6, 0.1}, {0.8, 0.49}};
    for (const Row& row : rows) {
        double n[3], p[3];
        ASSERT_EQ(sphere.normal(n, row.u, row.v), 1) << row.u << " " << row.v;
        sphere.eval(p, row.u, row.v);
        // Outward: along the position vector from the centre.
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(n[j], p[j] / 2.0, 1e-6) << row.u << " " << row.v;
    }
    // At a pole the side has no direction at all: no normal (and never a zero one).
    double n[3] = {0, 0, 0};
    EXPECT_EQ(sphere.normal(n, 0.3, 0.0), 0);
    // A side short against the whole surface but not against itself still gives a normal.
    VornNurbs fan = nurbs_of({2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1,
                              0, 1e-9, -500, 500, 0, 0, 1000, 1000, 0, 0, 0, 0});
    ASSERT_EQ(fan.normal(n, 0.5, 0.0), 1);
    EXPECT_NEAR(n[2], 1.0, 1e-12);
}

TEST(NurbsNormal, PointAndNormalTogetherAreEvalAndNormalBitForBit)
{
    // Callers swap eval + normal for the one pass and expect the same output, so exact equality.
    VornNurbs sphere, fan = nurbs_of({2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1,
                                      0, 1e-9, -500, 500, 0, 0, 1000, 1000, 0, 0, 0, 0});
    ASSERT_EQ(vorn_mesh_create_sphere(sphere, 2.0), 1);
    struct Row {
        const VornNurbs* s;
        double u, v;
        int got;  // bit 1 the point, bit 2 the normal
    } rows[] = {{&sphere, 0.1, 0.25, 3}, {&sphere, 0.637, 0.4111, 3}, {&sphere, 0.3, 0.0, 1},
                {&sphere, 1.5, -0.2, 1}, {&fan, 0.5, 0.0, 3},       {&fan, 0.25, 0.75, 3}};
    for (const Row& row : rows) {
        double p[3], n[3], q[3], m[3];
        ASSERT_EQ(row.s->pointAndNormal(q, m, row.u, row.v), row.got) << row.u << " " << row.v;
        ASSERT_EQ(row.s->eval(p, row.u, row.v), 1);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(q[j], p[j]) << row.u << " " << row.v;
        if (!(row.got & 2)) continue;
        ASSERT_EQ(row.s->normal(n, row.u, row.v), 1);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m[j], n[j]) << row.u << " " << row.v;
    }
}
