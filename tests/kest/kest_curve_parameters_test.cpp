// Tests of curves at the parameters a file gives on them: the point at a parameter and back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kest/kest_curve_parameters.h"
#include "merlo/classes/c/stp_curve.h"
#include "support/kest_meshing.h"
#include "vorn/geom/points.h"

namespace {

// #5: circle of radius 2 about the origin; #6: line along x through (1,0,0) of magnitude 2; #7: ellipse of
// semi-axes 3 and 1; #8: the closed square (0,0) (1,0) (1,1) (0,1) as a degree-1 B-spline on knots 2 to
// 6; #9: the line trimmed; #10: the square as a surface curve; #15: parabola of focal length 1; #16: hyperbola
// of semi-axes 2 and 1; #17: polyline (0,0) (1,0) (1,1); #18: line #6 offset by 1 (ref_direction z).
const char* const kFileCurves =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,2.);\n"
    "#11=CARTESIAN_POINT('',(1.,0.,0.));\n#12=VECTOR('',#3,2.);\n#6=LINE('',#11,#12);\n#7=ELLIPSE('',#4,3.,1.);\n"
    "#13=CARTESIAN_POINT('',(1.,1.,0.));\n#14=CARTESIAN_POINT('',(0.,1.,0.));\n"
    "#8=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#11,#13,#14,#1),.UNSPECIFIED.,.T.,.F.,(2,1,1,1,2),"
    "(2.,3.,4.,5.,6.),.UNSPECIFIED.);\n"
    "#9=TRIMMED_CURVE('',#6,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
    "#10=SURFACE_CURVE('',#8,(),.CURVE_3D.);\n#15=PARABOLA('',#4,1.);\n#16=HYPERBOLA('',#4,2.,1.);\n"
    "#17=POLYLINE('',(#1,#11,#13));\n#18=OFFSET_CURVE_3D('',#6,1.,.F.,#2);\n";

// Each case goes round: at() turns the parameter into a point, and parameterOf() must turn that
// point back into the same parameter. A new case on a periodic curve therefore needs its parameter
// in the turn that parameterOf() reports, as 225 for the circle rather than -135.
TEST(KestFileCurve, PointsAtTheFileParametersAndBack)
{
    KestDesign d(kFileCurves, "kest_file_curve");
    ASSERT_TRUE(d.design) << d.messages;
    const struct {
        uint32_t id;
        // Counted as the curve's own type counts: B-spline knots, or point numbers from 1 on a
        // polyline, where 2.5 is halfway from point 2 (1,0) to point 3 (1,1).
        double t;
        // Worked for #18 at 1.5: the basis line gives x = 1 + 1.5 * 2 = 4, and the offset of 1
        // runs along tangent cross ref_direction, x cross z = -y, hence (4,-1,0).
        double point[3];
        // Parameter length of one round of a closed curve, 0 for an open one; the closed square on
        // knots 2 to 6 has 6 - 2 = 4.
        double period;
        const char* what;
    } cases[] = {
        // Without a context the conics' parameters are degrees, as their trims.
        {5, 90.0, {0, 2, 0}, 360.0, "circle, a quarter turn"},
        {5, 225.0, {-std::sqrt(2.0), -std::sqrt(2.0), 0}, 360.0, "circle past half a turn"},
        {7, 180.0, {-3, 0, 0}, 360.0, "ellipse, half a turn"},
        {7, 90.0, {0, 1, 0}, 360.0, "ellipse, a quarter turn"},
        {6, 1.5, {4, 0, 0}, 0.0, "line: t times the vector's magnitude"},
        {6, -1.0, {-1, 0, 0}, 0.0, "line before its point"},
        {9, 1.5, {4, 0, 0}, 0.0, "trimmed line on its basis's parameters, beyond its trims"},
        {8, 3.5, {1, 0.5, 0}, 4.0, "B-spline on its own knots"},
        {10, 5.5, {0, 0.5, 0}, 4.0, "surface curve on its 3D curve's knots"},
        {15, 2.0, {4, 4, 0}, 0.0, "parabola: (f t^2, 2 f t)"},
        {15, -1.0, {1, -2, 0}, 0.0, "parabola below its axis"},
        {16, 1.0, {2.0 * std::cosh(1.0), std::sinh(1.0), 0}, 0.0, "hyperbola: (a cosh t, b sinh t)"},
        {16, -0.5, {2.0 * std::cosh(0.5), -std::sinh(0.5), 0}, 0.0, "hyperbola below its axis"},
        {17, 1.0, {0, 0, 0}, 0.0, "polyline at its first point, 1"},
        {17, 2.5, {1, 0.5, 0}, 0.0, "polyline halfway along its second segment"},
        {18, 1.5, {4, -1, 0}, 0.0, "offset line on its basis's parameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KestFileCurve curve;
        std::string why;
        // A failed assertion leaves the whole test, so the cases after it do not run.
        ASSERT_TRUE(curve.prepare(kest_as<stp_curve>(d.at(c.id)), nullptr, &why)) << why;
        double p[3];
        ASSERT_TRUE(curve.at(p, c.t, &why)) << why;
        EXPECT_LT(vorn_pt3_distance(p, c.point), 1e-9);
        double back = 0.0;
        ASSERT_TRUE(curve.parameterOf(&back, p));
        // The tolerance is in the curve's own parameter unit: 1e-7 degrees on the circle of radius
        // 2 is about 3.5e-9 of length.
        EXPECT_NEAR(back, c.t, 1e-7);
        EXPECT_DOUBLE_EQ(curve.period(), c.period);
    }
}

// Refusal comes at two stages: prepare() turns down an entity unusable as a whole, at() a single
// parameter on a curve that was prepared. Messages are compared in full, so rewording one means
// changing it here too.
TEST(KestFileCurve, RefusesWhatItCannotPlace)
{
    // The added entities refer to those of kFileCurves, so their ids must stay clear of #1 to #18.
    KestDesign d(std::string(kFileCurves) + "#20=PARABOLA('',#4,0.);\n#21=TRIMMED_CURVE('',$,(),(),.T.,.PARAMETER.);\n"
                                             "#22=POLYLINE('',(#1));\n#23=COMPOSITE_CURVE('',(),.F.);\n"
                                             "#24=OFFSET_CURVE_3D('',#6,1.,.F.,#3);\n",
                 "kest_file_curve_refused");
    ASSERT_TRUE(d.design) << d.messages;
    KestFileCurve spline;
    std::string why;
    ASSERT_TRUE(spline.prepare(kest_as<stp_curve>(d.at(8)), nullptr, &why)) << why;
    double p[3];
    // The square is closed with period 4, yet 6.5 is not wrapped round to 2.5.
    EXPECT_FALSE(spline.at(p, 6.5, &why));
    EXPECT_EQ(why, "its parameter 6.5 lies outside the knot range 2 to 6 of B-spline curve #8");
    KestFileCurve polyline;
    ASSERT_TRUE(polyline.prepare(kest_as<stp_curve>(d.at(17)), nullptr, &why)) << why;
    EXPECT_FALSE(polyline.at(p, 0.5, &why));
    EXPECT_EQ(why, "its parameter 0.5 lies outside the range 1 to 3 of polyline #17");
    // Its ref_direction along the line: no direction across it anywhere.
    KestFileCurve along;
    // Preparing succeeds although #3 is also the line's direction; the zero cross product only
    // shows when a point is asked for.
    ASSERT_TRUE(along.prepare(kest_as<stp_curve>(d.at(24)), nullptr, &why)) << why;
    EXPECT_FALSE(along.at(p, 0.0, &why));
    EXPECT_EQ(why, "offset_curve_3d #24 has no offset direction at 0: its ref_direction runs along its basis");
    const struct {
        uint32_t id;
        const char* why;
    } refused[] = {
        {20, "its parabola #20 has no usable size"},
        {21, "it has no basis curve"},
        {22, "its polyline #22 has fewer than two points"},
        {23, "a point on a composite_curve (#23) is not built"},
    };
    for (const auto& c : refused) {
        KestFileCurve curve;
        // The string is shared between cases, but since the four expected texts differ, one left
        // over from the case before would fail the comparison.
        EXPECT_FALSE(curve.prepare(kest_as<stp_curve>(d.at(c.id)), nullptr, &why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
