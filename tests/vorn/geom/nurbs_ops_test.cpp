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
