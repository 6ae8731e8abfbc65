// Tests of polyline splines: point kinds, plain runs, arcs, helix turns and chains of marked points.
#include <gtest/gtest.h>

#include <cmath>

#include "kest/kest_polyline_nurbs.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_polyline.h"
#include "support/kest_meshing.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/reals.h"

namespace {

// Reads small STEP texts, turns their polylines into splines and compares points of the result
// with geometry worked out by hand. For polylines of two or more points the parameter counts
// points: the first lies at 0, the next at 1 and so on, whether the pieces between are straight,
// arcs or helix turns. The tests therefore evaluate at whole numbers to meet the given points, and
// between them to tell the shape. Polylines that cannot be built are checked by the message they
// leave.
stp_polyline* polyline_at(const KestDesign& d, uint32_t id) { return kest_as<stp_polyline>(d.at(id)); }

// The spline type serves surfaces too, so a curve is evaluated with 0.0 as its second parameter.
// The ASSERT leaves only this helper; the calling test goes on.
void expect_point(const VornNurbs& spline, double t, const double* expected, const char* what)
{
    double p[3] = {0, 0, 0};
    ASSERT_TRUE(spline.eval(p, t, 0.0)) << what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected[k], 1e-9) << what << " t=" << t << " k=" << k;
}

// Largest distance from centre over samples of [t0, t1], minus the radius.
double worst_radius_error(const VornNurbs& spline, double t0, double t1, const double* centre, double radius)
{
    double worst = 0.0;
    for (int i = 0; i <= 40; ++i) {
        double p[3];
        spline.eval(p, t0 + (t1 - t0) * i / 40.0, 0.0);
        const double d = std::sqrt((p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]) +
                                   (p[2] - centre[2]) * (p[2] - centre[2]));
        // Deviations inward and outward both count: with radius 1, a point 0.9 from the centre
        // gives 0.1.
        worst = std::fmax(worst, std::fabs(d - radius));
    }
    return worst;
}

TEST(KestPolylineNurbs, PointKindFromTypeThenExactName)
{
    KestDesign d("#1=CARTESIAN_POINT('via_arc',(0.,0.,0.));\n#2=CARTESIAN_POINT('via_helix',(0.,0.,0.));\n"
                 "#3=CARTESIAN_POINT('VIA_ARC',(0.,0.,0.));\n#4=CARTESIAN_POINT('via_arc ',(0.,0.,0.));\n"
                 "#5=CARTESIAN_POINT('',(0.,0.,0.));\n#6=CARTESIAN_POINT($,(0.,0.,0.));\n"
                 "#7=VIA_ARC_POINT('',(0.,0.,0.));\n#8=VIA_HELIX_POINT('via_arc',(0.,0.,0.));\n",
                 "kest_via_kinds");
    ASSERT_TRUE(d.design) << d.messages;
    // The entity type decides first, so #8 is a helix point although it is named via_arc. For an
    // ordinary CARTESIAN_POINT the name must match exactly: #3 in capitals, #4 with a trailing
    // space, #5 empty and #6 unset are all plain.
    const int expected[] = {kKestArcPoint,   kKestHelixPoint, kKestPlainPoint, kKestPlainPoint,
                            kKestPlainPoint, kKestPlainPoint, kKestArcPoint,   kKestHelixPoint};
    for (uint32_t id = 1; id <= 8; ++id)
        EXPECT_EQ(via_point_kind(kest_as<stp_cartesian_point>(d.at(id))), expected[id - 1]) << "#" << id;
    EXPECT_EQ(via_point_kind(nullptr), kKestPlainPoint);
}

TEST(KestPolylineNurbs, PlainPolylinesAreOneOrderTwoSpline)
{
    KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,2.,3.));\n"
                 "#3=CARTESIAN_POINT('',(4.,5.,6.));\n#4=CARTESIAN_POINT('',(1.,2.));\n"
                 "#5=CARTESIAN_POINT('',(3.,4.));\n"
                 "#10=POLYLINE('',(#1,#2,#3));\n#11=POLYLINE('',(#4,#5));\n#12=POLYLINE('',(#2));\n"
                 "#13=POLYLINE('',());\n"
                 // A marked first point does not bend the path.
                 "#14=CARTESIAN_POINT('via_arc',(0.,0.,0.));\n#15=POLYLINE('',(#14,#2,#3));\n",
                 "kest_plain_polylines");
    ASSERT_TRUE(d.design) << d.messages;

    // #15 has the coordinates of #10 with its first point marked. An arc needs a point before the
    // marked one, so both must give the same straight pieces: t = 1.5 is halfway from (1, 2, 3) to
    // (4, 5, 6).
    for (uint32_t id : {10u, 15u}) {
        VornNurbs spline;
        ASSERT_TRUE(kest_mesh_create_polyline_nurbs(spline, polyline_at(d, id), nullptr)) << id;
        EXPECT_EQ(spline.orderU(), 2);
        EXPECT_EQ(spline.minU(), 0.0);
        EXPECT_EQ(spline.maxU(), 2.0);
        const double p1[3] = {1, 2, 3}, mid[3] = {2.5, 3.5, 4.5};
        expect_point(spline, 1.0, p1, "second point");
        expect_point(spline, 1.5, mid, "between second and third");
    }

    // 2D points give a 2D spline.
    VornNurbs flat;
    ASSERT_TRUE(kest_mesh_create_linear_nurbs(flat, polyline_at(d, 11)));
    EXPECT_EQ(flat.data()[1], 2.0);
    EXPECT_EQ(flat.controlPointCount(), 2);

    // One point: a zero-length segment at it.
    VornNurbs single;
    ASSERT_TRUE(kest_mesh_create_polyline_nurbs(single, polyline_at(d, 12), nullptr));
    const double p[3] = {1, 2, 3};
    expect_point(single, single.minU(), p, "start");
    expect_point(single, single.maxU(), p, "end");

    VornNurbs none;
    // An empty list leaves no point to take the dimension from, so the call must fail and say so.
    std::string text = capture_messages([&] { EXPECT_FALSE(kest_mesh_create_polyline_nurbs(none, polyline_at(d, 13), nullptr)); });
    EXPECT_NE(text.find("create_curve(polyline): could not determine dims"), std::string::npos) << text;
}

TEST(KestPolylineNurbs, ArcPointsBendThePathThroughCircles)
{
    KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('via_arc',(1.,1.,0.));\n"
                 "#3=CARTESIAN_POINT('',(2.,0.,0.));\n#4=CARTESIAN_POINT('',(1.,0.,0.));\n"
                 "#5=CARTESIAN_POINT('',(3.,0.,0.));\n#6=CARTESIAN_POINT('via_arc',(1.,0.,0.));\n"
                 // Unit circle about the origin: P0, V1, V2 marked, then P3 off that circle.
                 "#7=CARTESIAN_POINT('',(1.,0.,0.));\n#8=VIA_ARC_POINT('',(0.,1.,0.));\n"
                 "#9=VIA_ARC_POINT('',(-1.,0.,0.));\n#10=CARTESIAN_POINT('',(0.,-3.,0.));\n"
                 "#20=POLYLINE('',(#1,#2,#3));\n"
                 "#21=POLYLINE('',(#1,#4,#2,#3,#5));\n"
                 "#22=POLYLINE('',(#1,#6,#3));\n"
                 "#23=POLYLINE('',(#7,#8,#9,#10));\n"
                 "#24=POLYLINE('',(#1,#3,#2));\n",
                 "kest_arc_polylines");
    ASSERT_TRUE(d.design) << d.messages;
    const double origin[3] = {0, 0, 0}, top[3] = {1, 1, 0}, right[3] = {2, 0, 0}, far[3] = {3, 0, 0};
    const double unitCentre[3] = {1, 0, 0}, one[3] = {1, 0, 0};

    VornNurbs arc;
    ASSERT_TRUE(kest_mesh_create_polyline_nurbs(arc, polyline_at(d, 20), nullptr));
    EXPECT_NEAR(arc.minU(), 0.0, 1e-12);
    EXPECT_NEAR(arc.maxU(), 2.0, 1e-12);
    expect_point(arc, 0.0, origin, "arc start");
    expect_point(arc, 1.0, top, "arc middle");
    expect_point(arc, 2.0, right, "arc end");
    // The points at t = 0, 1 and 2 would also fit two straight pieces; this check tells them
    // apart. The chord from (0, 0, 0) to (1, 1, 0) has its middle 0.707 from (1, 0, 0), an error
    // of 0.293.
    EXPECT_LT(worst_radius_error(arc, 0.0, 2.0, unitCentre, 1.0), 1e-9);

    // Straight run 0..1; arc 1..3 on the circle through (1,0,0), (1,1,0), (2,0,0) (centre (1.5, 0.5, 0),
    // radius sqrt(0.5)); straight run 3..4.
    VornNurbs mixed;
    // The arc goes through the direct neighbours of the marked point, #4 and #3, not through the
    // ends of the polyline.
    ASSERT_TRUE(kest_mesh_create_polyline_nurbs(mixed, polyline_at(d, 21), nullptr));
    EXPECT_NEAR(mixed.maxU(), 4.0, 1e-12);
    expect_point(mixed, 1.0, one, "run end");
    expect_point(mixed, 2.0, top, "arc point");
    expect_point(mixed, 3.0, right, "arc end");
    expect_point(mixed, 4.0, far, "last run end");
    const double centre[3] = {1.5, 0.5, 0.0};
    EXPECT_LT(worst_radius_error(mixed, 1.0, 3.0, centre, std::sqrt(0.5)), 1e-9);
    const double halfway[3] = {0.5, 0, 0};
    expect_point(mixed, 0.5, halfway, "straight");

    // Collinear points have no circle: two straight pieces.
    VornNurbs straight;
    ASSERT_TRUE(kest_mesh_create_polyline_nurbs(straight, polyline_at(d, 22), nullptr));
    const double quarter[3] = {0.5, 0, 0};
    // The marked point at x = 1 still sits at t = 1, so t = 0.5 is x = 0.5.
    expect_point(straight, 0.5, quarter, "straight piece");

    // A chain: P0 -> V1 -> V2 on the unit circle, then V2 -> P3 on the circle through V1, V2, P3.
    VornNurbs chain;
    ASSERT_TRUE(kest_mesh_create_polyline_nurbs(chain, polyline_at(d, 23), nullptr));
    EXPECT_NEAR(chain.maxU(), 3.0, 1e-12);
    EXPECT_LT(worst_radius_error(chain, 0.0, 2.0, origin, 1.0), 1e-9);
    const double v2[3] = {-1, 0, 0}, p3[3] = {0, -3, 0};
    expect_point(chain, 2.0, v2, "second via point");
    expect_point(chain, 3.0, p3, "chain end");
    // Circle through (0,1), (-1,0), (0,-3): centre (1,-1), radius sqrt(5).
    const double last[3] = {1, -1, 0};
    // The squared distances from (1, -1) are 1 + 4, 4 + 1 and 1 + 4, each 5. Only the stretch
    // after V2 is sampled, as the path from V1 to V2 belongs to the unit circle.
    EXPECT_LT(worst_radius_error(chain, 2.0, 3.0, last, std::sqrt(5.0)), 1e-9);

    // A marked last point has nothing after it: the path ends there in a straight line.
    VornNurbs open;
    ASSERT_TRUE(kest_mesh_create_polyline_nurbs(open, polyline_at(d, 24), nullptr));
    expect_point(open, open.maxU(), top, "ends at the marked point");
}

TEST(KestPolylineNurbs, HelixPointRisesAboutTheVerticalAxis)
{
    KestDesign d("#1=CARTESIAN_POINT('',(1.,0.,0.));\n#2=CARTESIAN_POINT('via_helix',(0.,1.,1.));\n"
                 "#3=CARTESIAN_POINT('',(-1.,0.,2.));\n"
                 // The same turn clockwise seen from above.
                 "#4=CARTESIAN_POINT('via_helix',(0.,-1.,1.));\n"
                 "#10=POLYLINE('',(#1,#2,#3));\n#11=POLYLINE('',(#1,#4,#3));\n"
                 // Straight up the axis: the feet coincide, no circle.
                 "#5=CARTESIAN_POINT('',(0.,0.,0.));\n#6=CARTESIAN_POINT('via_helix',(0.,0.,1.));\n"
                 "#7=CARTESIAN_POINT('',(0.,0.,3.));\n#12=POLYLINE('',(#5,#6,#7));\n",
                 "kest_helix_polyline");
    ASSERT_TRUE(d.design) << d.messages;
    for (uint32_t id : {10u, 11u}) {
        VornNurbs helix;
        ASSERT_TRUE(kest_mesh_create_polyline_nurbs(helix, polyline_at(d, id), nullptr)) << id;
        EXPECT_NEAR(helix.maxU(), 2.0, 1e-12);
        const double a[3] = {1, 0, 0}, c[3] = {-1, 0, 2};
        // Both polylines have the same ends; only the side of the middle point sets the sense of
        // the turn, y = 1 for #10 and y = -1 for #11.
        const double b[3] = {0, id == 10 ? 1.0 : -1.0, 1};
        expect_point(helix, 0.0, a, "start");
        expect_point(helix, 1.0, b, "middle");
        expect_point(helix, 2.0, c, "end");
        // Seen from above every point lies on the unit circle; the height grows with the angle.
        double previous = -1.0;
        for (int i = 0; i <= 40; ++i) {
            double p[3];
            ASSERT_TRUE(helix.eval(p, 2.0 * i / 40.0, 0.0));
            EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-9) << i;
            // The absolute value folds the clockwise turn onto 0 to pi, and also a last point
            // whose y is rounded just below zero, where atan2 gives about -pi.
            const double angle = std::fabs(std::atan2(p[1], p[0]));
            // Half a turn climbs 2, so a quarter turn should stand at z = 1. The tolerance is wide
            // because a rational spline cannot follow a true helix exactly between the given
            // points.
            EXPECT_NEAR(p[2], 2.0 * angle / kVornPi, 0.05) << i;
            // previous starts below the first height of 0, so the first sample passes; 1e-12
            // allows for rounding.
            EXPECT_GE(p[2], previous - 1e-12) << i;
            previous = p[2];
        }
    }

    VornNurbs line;
    ASSERT_TRUE(kest_mesh_create_polyline_nurbs(line, polyline_at(d, 12), nullptr));
    // The pieces of length 1 and 2 each take one unit of parameter, so t = 1.5 is halfway from z =
    // 1 to z = 3.
    const double b[3] = {0, 0, 1}, c[3] = {0, 0, 3}, halfway[3] = {0, 0, 2};
    expect_point(line, 1.0, b, "straight middle");
    expect_point(line, 1.5, halfway, "straight second piece");
    expect_point(line, 2.0, c, "straight end");
}

TEST(KestPolylineNurbs, MissingPointFailsAndLeavesTheSplineAlone)
{
    // #99 is never defined. The text still reads, and the gap shows only when the polyline is
    // turned into a spline; the message names the polyline, #2.
    KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=POLYLINE('',(#1,#99));\n", "kest_polyline_missing");
    ASSERT_TRUE(d.design) << d.messages;
    VornNurbs spline;
    const double p[3] = {0, 0, 0}, q[3] = {1, 1, 1};
    // Filled first, so that a failing call which moved or dropped the control data would show in
    // the address compared at the end.
    ASSERT_TRUE(vorn_mesh_create_line_segment(spline, p, q));
    const double* before = spline.data();
    std::string text = capture_messages([&] { EXPECT_FALSE(kest_mesh_create_polyline_nurbs(spline, polyline_at(d, 2), nullptr)); });
    EXPECT_NE(text.find("Got NULL point in #2"), std::string::npos) << text;
    EXPECT_EQ(spline.data(), before);
}

}  // namespace
