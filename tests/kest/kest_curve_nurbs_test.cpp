// Tests of STEP curves to splines: circles, ellipses, lines, B-spline forms, composite and surface
// curves, checked against the analytic curves.
#include <gtest/gtest.h>

#include <cmath>

#include "kest/kest_curve_nurbs.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_b_spline_curve.h"
#include "merlo/classes/core/stp_line.h"
#include "support/kest_meshing.h"
#include "support/kest_spline_checks.h"

namespace {

stp_curve* curve_at(const KestDesign& d, uint32_t id) { return kest_as<stp_curve>(d.at(id)); }

// Shared by the conic and line tests. The circle, ellipse and hyperbola hang on one placement at
// (1,2,3), so a conversion that ignored the centre would show. Direction #8 has length 2 while its
// vector #9 has magnitude 3, which lets a line test tell the two factors apart. Direction #14 is
// all zeros for the refusal case.
const char* const kCurves =
    "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,2.);\n#6=ELLIPSE('',#4,3.,1.);\n"
    "#7=CARTESIAN_POINT('',(0.,0.,0.));\n#8=DIRECTION('',(0.,0.,2.));\n#9=VECTOR('',#8,3.);\n"
    "#10=LINE('',#7,#9);\n#11=DIRECTION('',(1.,1.,0.));\n#12=VECTOR('',#11,1.);\n#13=LINE('',#7,#12);\n"
    "#14=DIRECTION('',(0.,0.,0.));\n#15=VECTOR('',#14,1.);\n#16=LINE('',#7,#15);\n"
    "#17=HYPERBOLA('',#4,1.,1.);\n";

TEST(KestCurveNurbs, CirclesAndEllipsesFollowTheirPlacement)
{
    KestDesign d(kCurves, "kest_curves_conics");
    // An assertion rather than an expectation: the lookups by number below need a design that was
    // read, so the test stops here and prints what the reader said.
    ASSERT_TRUE(d.design) << d.messages;
    VornNurbs circle;
    ASSERT_TRUE(kest_mesh_creating_curve(circle, curve_at(d, 5), nullptr, nullptr));
    // The start is the centre (1,2,3) plus the radius 2 along the placement's x axis #3, which
    // gives (3,2,3). A full circle ends where it began, so both ends are the same point.
    expect_spline_ends(circle, {3, 2, 3}, {3, 2, 3}, 1e-12, "full circle from the x axis");
    EXPECT_LT(worst_error(circle, off_circle({1, 2, 3}, 2.0)), 1e-9);
    // Counter-clockwise seen from the tip of the axis: y grows first.
    EXPECT_GT(spline_point(circle, circle.minU() + 0.01 * (circle.maxU() - circle.minU())).p[1], 2.0);

    VornNurbs ellipse;
    ASSERT_TRUE(kest_mesh_creating_curve(ellipse, curve_at(d, 6), nullptr, nullptr));
    // Dividing x by the semi-axis 3 (y has semi-axis 1) maps the ellipse to a unit circle, so the
    // first part is zero on the curve; the last term adds the distance from the plane z = 3. For
    // example (4,2,3) gives hypot(1, 0) - 1 + 0 = 0.
    EXPECT_LT(worst_error(ellipse,
                          [](const double* p) {
                              return std::hypot((p[0] - 1) / 3, p[1] - 2) - 1 + std::fabs(p[2] - 3);
                          }),
              1e-9);

    // A hyperbola runs to infinity, so with neither box nor trimming there is no stretch to
    // convert. The call has to return false and name the entity, which is what the captured text
    // is searched for.
    std::string text = capture_messages([&] {
        VornNurbs out;
        EXPECT_FALSE(kest_mesh_creating_curve(out, curve_at(d, 17), nullptr, nullptr));
    });
    EXPECT_NE(text.find("#17: hyperbola with no extent to cover"), std::string::npos) << text;

    // Given the face's box, the branch x = cosh t, y = sinh t about (1,2,3) covers it exactly.
    VornBox3 box;
    // Seen from the centre (1,2,3) this box spans x from -1 to 9, y from -10 to 10 and z from -3
    // to 3, so it holds the vertex of the branch at (2,2,3) and both arms leave it.
    const double lo[3] = {0, -8, 0}, hi[3] = {10, 12, 6};
    vorn_box3_add(&box, lo);
    vorn_box3_add(&box, hi);
    VornNurbs branch;
    ASSERT_TRUE(kest_mesh_creating_curve(branch, curve_at(d, 17), &box, nullptr));
    // The residual of x² - y² = 1 is divided by x² + y² + 1 because both squares grow large along
    // the arms and their rounding error grows with them; an absolute bound of 1e-9 would judge far
    // points more harshly than near ones. The equation also holds on the mirrored branch, so a
    // negative x adds 1 and fails the check.
    EXPECT_LT(worst_error(branch,
                          [](const double* p) {
                              const double x = p[0] - 1, y = p[1] - 2;
                              return std::fabs(x * x - y * y - 1) / (x * x + y * y + 1) + std::fabs(p[2] - 3) +
                                     (x < 0 ? 1.0 : 0.0);
                          }),
              1e-9);
    double far[3];
    ASSERT_TRUE(branch.eval(far, branch.maxU(), 0.0));
    // The corner of the box farthest from the centre in the xy plane is hypot(9, 10), about 13.5,
    // away. An end more than 20 away therefore lies outside the box, so the branch does not stop
    // short inside it.
    EXPECT_GT(std::hypot(far[0] - 1, far[1] - 2), 20.0);
}

TEST(KestCurveNurbs, LinesClippedToTheWidenedBox)
{
    KestDesign d(kCurves, "kest_curves_lines");
    ASSERT_TRUE(d.design) << d.messages;
    VornBox3 box;
    box.xmin = box.ymin = box.zmin = 0.0;
    box.xmax = box.ymax = box.zmax = 1.0;
    const struct {
        uint32_t id;
        const VornBox3* box;
        double start[3], end[3];
        const char* what;
    } cases[] = {
        {10, &box, {0, 0, -5}, {0, 0, 6}, "along z, magnitude ignored"},
        {13, &box, {-5, -5, 0}, {6, 6, 0}, "a tie goes to x"},
        {10, nullptr, {0, 0, 0}, {0, 0, 3}, "no box: the line's own vector"},
    };
    // With a box, the range 0..1 becomes -5..6, five more on each side, along the axis where the
    // direction is largest. Direction (1,1,0) has equal x and y; clipping in x gives -5 and 6
    // there and y follows along the line. Without a box the line starts at its own point and takes
    // one vector: direction (0,0,2) is brought to unit length and multiplied by the magnitude 3,
    // ending at (0,0,3) and not at (0,0,6).
    for (const auto& c : cases) {
        VornNurbs line;
        ASSERT_TRUE(kest_mesh_create_line_nurbs(line, kest_as<stp_line>(d.at(c.id)), c.box)) << c.what;
        expect_spline_ends(line, c.start, c.end, 1e-12, c.what);
    }
    // A zero direction has no largest axis to clip along, so even with a box the line is refused,
    // under its own number #16 and not that of the direction.
    std::string text = capture_messages([&] {
        VornNurbs line;
        EXPECT_FALSE(kest_mesh_create_line_nurbs(line, kest_as<stp_line>(d.at(16)), &box));
    });
    EXPECT_NE(text.find("#16 has no direction"), std::string::npos) << text;
}

TEST(KestCurveNurbs, BsplineFormsAndRationalComplexInstances)
{
    // A spline needs as many knots, counted with multiplicity, as points plus degree plus one. #5
    // has 4 + 3 + 1 = 8, given as 4 and 4. #19 (11 for 7 points) and #20 (8 for 4 points) keep
    // that count too, so they can only be refused for the knot values themselves, while #17 gives
    // one multiplicity for two knots.
    KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,2.,0.));\n"
                 "#3=CARTESIAN_POINT('',(3.,2.,0.));\n#4=CARTESIAN_POINT('',(4.,0.,0.));\n"
                 "#5=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(2.,5.),"
                 ".UNSPECIFIED.);\n"
                 "#11=CARTESIAN_POINT('',(1.,0.,0.));\n#12=CARTESIAN_POINT('',(1.,1.,0.));\n"
                 "#13=CARTESIAN_POINT('',(0.,1.,0.));\n"
                 "#14=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#11,#12,#13),.CIRCULAR_ARC.,.F.,.F.)"
                 "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.PIECEWISE_BEZIER_KNOTS.)CURVE()"
                 "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.707106781186548,1.))"
                 "REPRESENTATION_ITEM(''));\n"
                 "#15=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.)"
                 "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)CURVE()"
                 "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE(())REPRESENTATION_ITEM(''));\n"
                 "#16=BEZIER_CURVE('',1,(#1,#4),.POLYLINE_FORM.,.F.,.F.);\n"
                 "#17=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4),(2.,5.),"
                 ".UNSPECIFIED.);\n"
                 // #5 with every knot written once per multiplicity, as some writers do.
                 "#18=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(1,1,1,1,1,1,1,1),"
                 "(2.,2.,2.,2.,5.,5.,5.,5.),.UNSPECIFIED.);\n"
                 // Knots 5 and 5.0000001 rounded to one value: 7 knots at 5 for a cubic.
                 "#19=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4,#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(4,3,4),"
                 "(2.,5.,5.),.UNSPECIFIED.);\n"
                 "#20=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(2.,2.),"
                 ".UNSPECIFIED.);\n",
                 "kest_curves_bsplines");
    ASSERT_TRUE(d.design) << d.messages;

    // The cubic Bezier on its own range 2..5; its middle is (P0 + 3 P1 + 3 P2 + P3) / 8.
    VornNurbs own;
    ASSERT_TRUE(kest_mesh_create_nurbs_curve(own, kest_as<stp_b_spline_curve>(d.at(5)), 0.0));
    EXPECT_DOUBLE_EQ(own.minU(), 2.0);
    EXPECT_DOUBLE_EQ(own.maxU(), 5.0);
    // Parameter 3.5 is halfway through 2..5. With the formula above, x is (0 + 3 + 9 + 4) / 8 = 2
    // and y is (0 + 6 + 6 + 0) / 8 = 1.5.
    expect_spline_point(own, 3.5, {2, 1.5, 0}, 1e-12, "Bezier middle on 2..5");
    VornNurbs repeated;
    // Eight single entries have to act as two knots of multiplicity 4, so the range and the middle
    // must match those of #5.
    ASSERT_TRUE(kest_mesh_create_nurbs_curve(repeated, kest_as<stp_b_spline_curve>(d.at(18)), 0.0)) << d.messages;
    EXPECT_DOUBLE_EQ(repeated.minU(), 2.0);
    EXPECT_DOUBLE_EQ(repeated.maxU(), 5.0);
    expect_spline_point(repeated, 3.5, {2, 1.5, 0}, 1e-12, "knots repeated one by one");
    VornNurbs unit;
    // The bounded conversion rescales the parameter of the same #5 to end at 1 instead of 5. The
    // shape must not change, so the middle point found at 3.5 before is now at 0.5.
    ASSERT_TRUE(kest_mesh_create_bounded_nurbs_curve(unit, curve_at(d, 5), nullptr));
    EXPECT_DOUBLE_EQ(unit.maxU(), 1.0);
    expect_spline_point(unit, 0.5, {2, 1.5, 0}, 1e-12, "Bezier middle on 0..1");

    VornNurbs arc;
    ASSERT_TRUE(kest_mesh_creating_curve(arc, curve_at(d, 14), nullptr, nullptr));
    // The middle weight is the cosine of 45 degrees, which makes a quadratic an exact quarter
    // circle, hence a tolerance near rounding error.
    EXPECT_LT(worst_error(arc, off_circle({0, 0, 0}, 1.0)), 1e-12) << "rational quarter circle";
    VornNurbs plain;
    ASSERT_TRUE(kest_mesh_creating_curve(plain, curve_at(d, 15), nullptr, nullptr));
    // The same three points without weights give (1 + 2·1 + 0) / 4 = 0.75 in x and y, about 1.06
    // from the origin. That is well off the unit circle, so the check tells a plain curve from a
    // weighted one.
    expect_spline_point(plain, 0.5, {0.75, 0.75, 0}, 1e-12, "empty weights: not rational");

    VornNurbs bezier;
    // The entity lists no knots, so the conversion has to supply them from the degree and the
    // number of points.
    ASSERT_TRUE(kest_mesh_creating_curve(bezier, curve_at(d, 16), nullptr, nullptr));
    expect_spline_ends(bezier, {0, 0, 0}, {4, 0, 0}, 1e-12, "degree 1 Bezier");

    // Only the refusal matters here: the messages are captured and dropped.
    capture_messages([&] {
        VornNurbs bad;
        EXPECT_FALSE(kest_mesh_create_nurbs_curve(bad, kest_as<stp_b_spline_curve>(d.at(17)), 0.0))
            << "multiplicities missing for a knot";
    });
    // Knots the spline kit cannot take are refused with the curve named.
    const struct {
        uint32_t id;
        const char* message;
    } refused[] = {
        {19, "#19: knot 5 taken 7 times, more than the order 4"},
        {20, "#20: knots span no range (all 2)"},
    };
    // In #19 the last two knots are both 5, so their multiplicities add up to 3 + 4 = 7, against
    // an order of degree 3 plus 1. In #20 both knots are 2, and the message expected is the one
    // about the empty range, although the merged knot would also exceed the order.
    for (const auto& r : refused) {
        const std::string text = capture_messages([&] {
            VornNurbs bad;
            EXPECT_FALSE(kest_mesh_create_nurbs_curve(bad, kest_as<stp_b_spline_curve>(d.at(r.id)), 0.0)) << r.id;
        });
        EXPECT_NE(text.find(r.message), std::string::npos) << text;
    }
}

TEST(KestCurveNurbs, CompositeAndSurfaceCurves)
{
    // #8 goes along #4 from (0,0,0) to (1,0,0), then along #5, which is written from (1,1,0) to
    // (1,0,0) and has to be turned round by the .F. of its segment for the two to meet. #16 refers
    // to point #17 before it is defined, so references must resolve in either direction.
    KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                 "#3=CARTESIAN_POINT('',(1.,1.,0.));\n"
                 "#4=POLYLINE('',(#1,#2));\n#5=POLYLINE('',(#3,#2));\n"
                 "#6=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#4);\n"
                 "#7=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#5);\n"
                 "#8=COMPOSITE_CURVE('',(#6,#7),.F.);\n"
                 "#9=DIRECTION('',(1.,0.,0.));\n#10=VECTOR('',#9,1.);\n#11=LINE('',#1,#10);\n"
                 "#12=TRIMMED_CURVE('',#11,(#2),(#1),.F.,.CARTESIAN.);\n"
                 "#13=SURFACE_CURVE('',#12,(),.CURVE_3D.);\n#14=SURFACE_CURVE('',#11,(),.CURVE_3D.);\n"
                 "#15=COMPOSITE_CURVE('',(),.F.);\n"
                 "#16=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#2,#3,#17),.CIRCULAR_ARC.,.F.,.F.)"
                 "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.PIECEWISE_BEZIER_KNOTS.)CURVE()"
                 "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.707106781186548,1.))"
                 "REPRESENTATION_ITEM(''));\n"
                 "#17=CARTESIAN_POINT('',(0.,1.,0.));\n#18=CARTESIAN_POINT('',(-1.,1.,0.));\n"
                 "#19=CARTESIAN_POINT('',(-2.,2.,0.));\n#20=CARTESIAN_POINT('',(-3.,1.,0.));\n"
                 "#21=B_SPLINE_CURVE_WITH_KNOTS('',3,(#17,#18,#19,#20),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),"
                 ".UNSPECIFIED.);\n"
                 "#22=SURFACE_CURVE('',#21,(),.CURVE_3D.);\n"
                 "#23=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#16);\n"
                 "#24=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#22);\n"
                 "#25=COMPOSITE_CURVE('',(#23,#24),.F.);\n",
                 "kest_curves_composite");
    ASSERT_TRUE(d.design) << d.messages;

    VornNurbs joined;
    ASSERT_TRUE(kest_mesh_creating_curve(joined, curve_at(d, 8), nullptr, nullptr));
    expect_spline_ends(joined, {0, 0, 0}, {1, 1, 0}, 1e-12, "second segment reversed");
    // Each segment takes one unit of parameter, so with two segments the joint is at 1.0 and the
    // middle of the second at 1.5. The checks on the mixed curve below rely on the same layout.
    expect_spline_point(joined, 1.0, {1, 0, 0}, 1e-12, "the joint");

    // A rational quarter circle joined to a cubic given through a surface curve: the arc is raised to
    // the cubic's degree without leaving its circle.
    VornNurbs mixed;
    ASSERT_TRUE(kest_mesh_creating_curve(mixed, curve_at(d, 25), nullptr, nullptr));
    expect_spline_ends(mixed, {1, 0, 0}, {-3, 1, 0}, 1e-12, "rational quadratic then cubic");
    expect_spline_point(mixed, 1.0, {0, 1, 0}, 1e-12, "the joint of arc and cubic");
    // The middle of a cubic Bezier again: x is (0 - 3 - 6 - 3) / 8 = -1.5 and y is (1 + 3 + 6 + 1)
    // / 8 = 1.375. The cubic has no weights of its own, so this also shows that joining it to a
    // rational arc leaves its shape alone.
    expect_spline_point(mixed, 1.5, {-1.5, 1.375, 0}, 1e-12, "middle of the cubic");
    VornNurbs arcPart;
    // The first unit of parameter is cut out because the circle check holds for the arc alone;
    // points of the cubic would fail it.
    ASSERT_TRUE(mixed.trim1(arcPart, 0.0, 1.0));
    EXPECT_LT(worst_error(arcPart, off_circle({0, 0, 0}, 1.0)), 1e-12) << "arc kept on its circle";

    // The trimmed line disagrees with its basis: it runs from the trim_2 point to the trim_1 point.
    VornNurbs onSurface;
    ASSERT_TRUE(kest_mesh_create_bounded_nurbs_curve(onSurface, curve_at(d, 13), nullptr));
    expect_spline_ends(onSurface, {0, 0, 0}, {1, 0, 0}, 1e-12, "surface curve over a trimmed line");
    EXPECT_DOUBLE_EQ(onSurface.maxU(), 1.0);

    const struct {
        uint32_t id;
        const char* message;
    } failures[] = {
        {14, "kest_mesh_create_bounded_nurbs_curve: unimplemented surface_curve type: line"},
        {15, "#15 has no segments"},
    };
    // #14 wraps the bare line #11, which has no ends, whereas #13 above passes because a trimmed
    // curve supplies them. A composite with an empty segment list is refused too, instead of
    // giving an empty spline.
    for (const auto& f : failures) {
        std::string text = capture_messages([&] {
            VornNurbs out;
            EXPECT_FALSE(kest_mesh_create_bounded_nurbs_curve(out, curve_at(d, f.id), nullptr)) << f.id;
        });
        EXPECT_NE(text.find(f.message), std::string::npos) << text;
    }
}

}  // namespace

// Knots 0.5 and 0.5000001 that a writer rounded to one value taken once too often leave a control point
// whose basis vanishes (#3 of #31, weight 5); likewise 1 and 0.9999999 at the end (#4 of #41). Within
// the uncertainty the curve is the one without that point (#32, #42), the two points where the pieces
// meet (#2 and #5 of #31, 2e-4 apart) taken at their midpoint; beyond it the curve is refused, named.
TEST(KestCurveNurbs, KnotsRoundedToOneValueAreMendedWithinTheUncertainty)
{
    // #31 has 7 points of degree 2 and so 10 knots, 3 + 4 + 3; without the point of weight 5 there
    // are 6 points and 9 knots, as in #32. There #8 stands twice, at x = 2.0001, the midpoint of 2
    // and 2.0002. In #41 the surplus point is the last one, #9, 3e-4 from #3, and #42 simply ends
    // at #3.
    KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,1.,0.));\n"
                 "#3=CARTESIAN_POINT('',(2.,0.,0.));\n#4=CARTESIAN_POINT('',(2.0001,0.0002,0.));\n"
                 "#5=CARTESIAN_POINT('',(2.0002,0.,0.));\n#6=CARTESIAN_POINT('',(3.,-1.,0.));\n"
                 "#7=CARTESIAN_POINT('',(4.,0.,0.));\n#8=CARTESIAN_POINT('',(2.0001,0.,0.));\n"
                 "#9=CARTESIAN_POINT('',(2.0003,0.,0.));\n"
                 "#31=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#3,#4,#5,#6,#7),.UNSPECIFIED.,.F.,.F.)"
                 "B_SPLINE_CURVE_WITH_KNOTS((3,4,3),(0.,0.5,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
                 "RATIONAL_B_SPLINE_CURVE((1.,2.,1.,5.,1.,2.,1.))REPRESENTATION_ITEM(''));\n"
                 "#32=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#8,#8,#6,#7),.UNSPECIFIED.,.F.,.F.)"
                 "B_SPLINE_CURVE_WITH_KNOTS((3,3,3),(0.,0.5,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
                 "RATIONAL_B_SPLINE_CURVE((1.,2.,1.,1.,2.,1.))REPRESENTATION_ITEM(''));\n"
                 "#41=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#2,#3,#9),.UNSPECIFIED.,.F.,.F.,(3,4),(0.,1.),"
                 ".UNSPECIFIED.);\n"
                 "#42=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n",
                 "kest_rounded_knots");
    ASSERT_TRUE(d.design) << d.messages;
    const struct {
        uint32_t id, clean;  // clean 0: refused
        double uncertainty;
        const char* message;
    } cases[] = {
        {31, 32, 1e-3, ""},
        {31, 0, 1e-4, "#31: knot 0.5 taken 4 times, more than the order 3"},
        {41, 42, 1e-3, ""},
        {41, 0, 1e-4, "#41: knot 1 taken 4 times, more than the order 3"},
    };
    // The gaps to be closed are 2e-4 in #31 and 3e-4 in #41. An uncertainty of 1e-3 covers both
    // and 1e-4 covers neither, so each curve is tried once on either side of the limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        VornNurbs mended, clean;
        const std::string text = capture_messages([&] {
            EXPECT_EQ(kest_mesh_create_nurbs_curve(mended, kest_as<stp_b_spline_curve>(d.at(c.id)), c.uncertainty),
                      c.clean != 0);
        });
        // After a refusal there is no curve to compare, so only the message is checked.
        if (!c.clean) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            continue;
        }
        // The reference is built with an uncertainty of zero: its knots are already within the
        // order, so it needs no mending.
        ASSERT_TRUE(kest_mesh_create_nurbs_curve(clean, kest_as<stp_b_spline_curve>(d.at(c.clean)), 0.0));
        // Both ends, the joint at 0.5 and a point on each side of it. The tolerance of 1e-12 is
        // far below the gaps: taking either meeting point of #31 instead of their midpoint would
        // be 1e-4 off at 0.5, and keeping the last point of #41 would be 3e-4 off at 1.
        for (double t : {0.0, 0.2, 0.5, 0.7, 1.0}) {
            const SplinePoint want = spline_point(clean, t);
            expect_spline_point(mended, t, want.p, 1e-12, "the curve without the vanishing point");
        }
    }
}
