// Tests of trimmed curves and of edge geometry cut between the edge's vertices.
#include <gtest/gtest.h>

#include <cmath>

#include "kest/kest_trim.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/SetOfstp_trimming_select.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "support/kest_meshing.h"
#include "support/kest_spline_checks.h"
#include "vorn/geom/points.h"

namespace {

stp_trimmed_curve* trimmed_at(const KestDesign& d, uint32_t id) { return kest_as<stp_trimmed_curve>(d.at(id)); }

// True when the trimmed curve's first trim holds what was written (PARAMETER_VALUE(0.) ...). Until
// the merged schema knows the defined types the reader leaves such selects empty, and the cases
// that need parameter trims skip.
bool parameter_read(const KestDesign& d, uint32_t id)
{
    stp_trimmed_curve* curve = trimmed_at(d, id);
    SetOfstp_trimming_select* trims = curve ? curve->get_trim_1() : nullptr;
    auto* first = trims && trims->size() ? dynamic_cast<VornUnion*>(trims->get(0)) : nullptr;
    return first && first->attribute;
}

// #5: the unit circle about the origin; #6: a line along x with magnitude 2; #7: the segment from
// (0,0,0) to (10,0,0) as a B-spline on 0..1; #8: the closed square (0,0) (1,0) (1,1) (0,1) (0,0) as a
// degree-1 B-spline on 0..4; #14: the parabola (t^2 / 2, t); #15: the hyperbola (cosh t, sinh t); #16:
// the ellipse of semi-axes 2 and 1.
const char* const kBases =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,1.);\n"
    "#9=VECTOR('',#3,2.);\n#6=LINE('',#1,#9);\n"
    "#10=CARTESIAN_POINT('',(10.,0.,0.));\n"
    "#7=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#10),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
    "#11=CARTESIAN_POINT('',(1.,0.,0.));\n#12=CARTESIAN_POINT('',(1.,1.,0.));\n"
    "#13=CARTESIAN_POINT('',(0.,1.,0.));\n"
    "#8=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#11,#12,#13,#1),.UNSPECIFIED.,.T.,.F.,(2,1,1,1,2),"
    "(0.,1.,2.,3.,4.),.UNSPECIFIED.);\n"
    "#20=CARTESIAN_POINT('',(1.,0.,0.));\n#21=CARTESIAN_POINT('',(0.,1.,0.));\n"
    "#22=CARTESIAN_POINT('',(2.,0.,0.));\n#23=CARTESIAN_POINT('',(7.,0.,0.));\n"
    "#14=PARABOLA('',#4,0.5);\n#15=HYPERBOLA('',#4,1.,1.);\n#16=ELLIPSE('',#4,2.,1.);\n"
    "#24=CARTESIAN_POINT('',(2.,-2.,0.));\n#25=CARTESIAN_POINT('',(2.,2.,0.));\n";

struct TrimCase {
    uint32_t id;
    double start[3], end[3];
    double mid[3];  // NAN: not checked
    const char* what;
};

void expect_trims(const KestDesign& d, const TrimCase* cases, size_t count, VornUnitId angleUnit)
{
    for (size_t i = 0; i < count; ++i) {
        const TrimCase& c = cases[i];
        VornNurbs out;
        ASSERT_TRUE(kest_mesh_create_trimmed_nurbs(out, trimmed_at(d, c.id), 1e-8, angleUnit)) << c.what;
        expect_spline_ends(out, c.start, c.end, 1e-9, c.what);
        if (!std::isnan(c.mid[0])) expect_spline_point(out, 0.5 * (out.minU() + out.maxU()), c.mid, 1e-9, c.what);
    }
}

constexpr double kR = 0.70710678118654752;

TEST(KestTrim, TrimmedCurvesByPoints)
{
    KestDesign d(std::string(kBases) +
                     "#30=TRIMMED_CURVE('',#5,(#20),(#21),.T.,.CARTESIAN.);\n"
                     "#31=TRIMMED_CURVE('',#5,(#20),(#20),.T.,.CARTESIAN.);\n"
                     "#32=TRIMMED_CURVE('',#6,(#22),(#23),.F.,.CARTESIAN.);\n"
                     "#33=TRIMMED_CURVE('',#7,(#22),(#23),.T.,.CARTESIAN.);\n"
                     "#34=TRIMMED_CURVE('',#7,(#23),(#22),.F.,.CARTESIAN.);\n"
                     "#35=TRIMMED_CURVE('',#14,(#25),(#24),.F.,.CARTESIAN.);\n"
                     "#36=TRIMMED_CURVE('',#16,(#22),(#21),.T.,.CARTESIAN.);\n"
                     "#37=TRIMMED_CURVE('',#16,(#22),(#21),.F.,.CARTESIAN.);\n"
                     // Trimmed curves of trimmed curves, as writers give edges.
                     "#38=TRIMMED_CURVE('',#30,(#20),(#21),.T.,.CARTESIAN.);\n"
                     "#26=TRIMMED_CURVE('',#32,(#22),(#23),.T.,.CARTESIAN.);\n"
                     "#27=TRIMMED_CURVE('',#31,(#20),(#21),.F.,.CARTESIAN.);\n",
                 "kest_trim_points");
    ASSERT_TRUE(d.design) << d.messages;
    const TrimCase cases[] = {
        {30, {1, 0, 0}, {0, 1, 0}, {kR, kR, 0}, "quarter circle"},
        {31, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}, "equal trims: the full circle"},
        {32, {7, 0, 0}, {2, 0, 0}, {4.5, 0, 0}, "disagreeing line: trim_2 to trim_1"},
        {33, {2, 0, 0}, {7, 0, 0}, {4.5, 0, 0}, "B-spline cut at solved points"},
        {34, {7, 0, 0}, {2, 0, 0}, {4.5, 0, 0}, "disagreeing B-spline still from trim_1"},
        {35, {2, 2, 0}, {2, -2, 0}, {0, 0, 0}, "parabola arc through its vertex"},
        {36, {2, 0, 0}, {0, 1, 0}, {2 * kR, kR, 0}, "quarter ellipse"},
        {37, {2, 0, 0}, {0, 1, 0}, {-2 * kR, -kR, 0}, "three quarters of the ellipse clockwise"},
        {38, {1, 0, 0}, {0, 1, 0}, {kR, kR, 0}, "a quarter circle trimmed again"},
        {26, {7, 0, 0}, {2, 0, 0}, {4.5, 0, 0}, "a disagreeing line trimmed again: the senses compose"},
        {27, {1, 0, 0}, {0, 1, 0}, {-kR, -kR, 0}, "a full circle trimmed again clockwise"},
    };
    expect_trims(d, cases, sizeof(cases) / sizeof(cases[0]), kVornUnitUnknown);
}

TEST(KestTrim, TrimmedCurvesByParameters)
{
    KestDesign d(std::string(kBases) +
                     "#40=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.T.,.PARAMETER.);\n"
                     "#41=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.F.,.PARAMETER.);\n"
                     "#42=TRIMMED_CURVE('',#6,(PARAMETER_VALUE(1.)),(PARAMETER_VALUE(3.)),.T.,.PARAMETER.);\n"
                     // Both kinds in one set: lines and circles take the point, B-splines the parameter.
                     "#43=TRIMMED_CURVE('',#6,(PARAMETER_VALUE(9.),#22),(#23,PARAMETER_VALUE(9.)),.T.,"
                     ".UNSPECIFIED.);\n"
                     "#44=TRIMMED_CURVE('',#7,(#23,PARAMETER_VALUE(0.1)),(PARAMETER_VALUE(0.6),#22),.T.,"
                     ".UNSPECIFIED.);\n"
                     // Parameters beyond the curve are taken at its ends.
                     "#45=TRIMMED_CURVE('',#7,(PARAMETER_VALUE(-1.)),(PARAMETER_VALUE(0.5)),.T.,.PARAMETER.);\n"
                     // A closed curve trimmed across its seam.
                     "#46=TRIMMED_CURVE('',#8,(PARAMETER_VALUE(3.5)),(PARAMETER_VALUE(0.5)),.T.,.PARAMETER.);\n"
                     "#47=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.5707963267949)),.T.,"
                     ".PARAMETER.);\n"
                     "#48=TRIMMED_CURVE('',#7,(PARAMETER_VALUE(0.6)),(PARAMETER_VALUE(0.1)),.T.,.PARAMETER.);\n"
                     "#49=TRIMMED_CURVE('',#15,(PARAMETER_VALUE(-1.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
                     "#39=TRIMMED_CURVE('',#16,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.T.,.PARAMETER.);\n",
                 "kest_trim_parameters");
    ASSERT_TRUE(d.design) << d.messages;
    if (!parameter_read(d, 40)) GTEST_SKIP() << "parameter values are not read yet";
    const TrimCase cases[] = {
        {40, {1, 0, 0}, {0, 1, 0}, {kR, kR, 0}, "0 to 90 degrees"},
        {41, {1, 0, 0}, {0, 1, 0}, {-kR, -kR, 0}, "three quarters clockwise"},
        {42, {2, 0, 0}, {6, 0, 0}, {4, 0, 0}, "line parameters scaled by the magnitude"},
        {43, {2, 0, 0}, {7, 0, 0}, {NAN, 0, 0}, "line takes the points"},
        {44, {1, 0, 0}, {6, 0, 0}, {NAN, 0, 0}, "B-spline takes the parameters"},
        {45, {0, 0, 0}, {5, 0, 0}, {NAN, 0, 0}, "parameter below the range"},
        {46, {0, 0.5, 0}, {0.5, 0, 0}, {0, 0, 0}, "across the seam of a closed curve"},
        {49, {std::cosh(1.0), -std::sinh(1.0), 0}, {std::cosh(1.0), std::sinh(1.0), 0}, {1, 0, 0}, "hyperbola arc"},
        {39, {2, 0, 0}, {0, 1, 0}, {2 * kR, kR, 0}, "ellipse from 0 to 90 degrees"},
    };
    expect_trims(d, cases, sizeof(cases) / sizeof(cases[0]), kVornUnitUnknown);
    // Circle parameters stand in the context's angle unit.
    const TrimCase radians[] = {{47, {1, 0, 0}, {0, 1, 0}, {kR, kR, 0}, "0 to pi/2 radians"}};
    expect_trims(d, radians, 1, kVornUnitRadian);

    std::string text = capture_messages([&] {
        VornNurbs out;
        EXPECT_FALSE(kest_mesh_create_trimmed_nurbs(out, trimmed_at(d, 48), 1e-8));
    });
    EXPECT_NE(text.find("on an open curve"), std::string::npos) << text;
}

// Trimmed curves of trimmed curves that loop, or nest past the bound, are refused as such, not as a
// kind of basis that is not built.
TEST(KestTrim, TrimmedCurvesNestedInALoopOrTooDeep)
{
    std::string text = std::string(kBases) + "#50=TRIMMED_CURVE('',#51,(#20),(#21),.T.,.CARTESIAN.);\n"
                                             "#51=TRIMMED_CURVE('',#50,(#20),(#21),.F.,.CARTESIAN.);\n"
                                             "#52=TRIMMED_CURVE('',#52,(#20),(#21),.T.,.CARTESIAN.);\n";
    // #60 trims #61, ... #77 trims the circle: #60 stands on seventeen trimmed curves, #61 on sixteen.
    for (int i = 60; i <= 77; ++i)
        text += "#" + std::to_string(i) + "=TRIMMED_CURVE('',#" + (i < 77 ? std::to_string(i + 1) : "5") +
                ",(#20),(#21),.T.,.CARTESIAN.);\n";
    KestDesign d(text, "kest_trim_nested");
    ASSERT_TRUE(d.design) << d.messages;
    for (uint32_t id : {50u, 52u, 60u}) {
        const std::string said = capture_messages([&] {
            VornNurbs out;
            EXPECT_FALSE(kest_mesh_create_trimmed_nurbs(out, trimmed_at(d, id), 1e-8)) << id;
        });
        EXPECT_NE(said.find("nested over 16 deep or in a loop"), std::string::npos) << id << ": " << said;
    }
    const TrimCase sixteen[] = {{61, {1, 0, 0}, {0, 1, 0}, {kR, kR, 0}, "a quarter circle trimmed seventeen times"}};
    expect_trims(d, sixteen, 1, kVornUnitUnknown);
}

struct EdgeCase {
    uint32_t id;
    int sense;
    double start[3], end[3];  // of the spline as made, before the caller reverses it
    double mid[3];            // NAN: not checked
    const char* what;
};

TEST(KestTrim, EdgeGeometryBetweenVertices)
{
    KestDesign d(std::string(kBases) +
                     "#50=VERTEX_POINT('',#20);\n#51=VERTEX_POINT('',#21);\n"
                     "#52=CARTESIAN_POINT('',(10.,0.,0.));\n#53=CARTESIAN_POINT('',(10.,1.E-9,0.));\n"
                     "#54=VERTEX_POINT('',#52);\n#55=VERTEX_POINT('',#53);\n"
                     "#56=CIRCLE('',#4,10.);\n"
                     "#57=CARTESIAN_POINT('',(0.,0.5,0.));\n#58=CARTESIAN_POINT('',(0.5,0.,0.));\n"
                     "#59=VERTEX_POINT('',#57);\n#60=VERTEX_POINT('',#58);\n#61=VERTEX_POINT('',#1);\n"
                     "#62=POLYLINE('',(#1,#20,#12));\n#63=VERTEX_POINT('',#12);\n"
                     "#64=SURFACE_CURVE('',#6,(),.CURVE_3D.);\n"
                     "#70=EDGE_CURVE('',#50,#51,#5,.T.);\n"
                     "#71=EDGE_CURVE('',#50,#51,#5,.F.);\n"
                     "#72=EDGE_CURVE('',#54,#55,#56,.T.);\n"
                     "#73=EDGE_CURVE('',#54,#54,#56,.F.);\n"
                     "#74=EDGE_CURVE('',#61,#61,#8,.F.);\n"
                     "#75=EDGE_CURVE('',#59,#60,#8,.T.);\n"
                     "#76=EDGE_CURVE('',#61,#63,#62,.F.);\n"
                     "#77=EDGE_CURVE('',#50,#61,#64,.T.);\n"
                     "#78=EDGE_CURVE('',#60,#59,#8,.T.);\n"
                     "#65=ELLIPSE('',#4,2.,1.);\n#66=CARTESIAN_POINT('',(2.,0.,0.));\n#67=VERTEX_POINT('',#66);\n"
                     "#79=EDGE_CURVE('',#67,#51,#65,.T.);\n#80=EDGE_CURVE('',#67,#51,#65,.F.);\n"
                     "#81=EDGE_CURVE('',#67,#67,#65,.T.);\n"
                     "#68=VERTEX_POINT('',#24);\n#69=VERTEX_POINT('',#25);\n#82=EDGE_CURVE('',#68,#69,#14,.F.);\n"
                     "#83=CARTESIAN_POINT('',(1.4142135623730951,1.,0.));\n#84=VERTEX_POINT('',#83);\n"
                     "#85=EDGE_CURVE('',#84,#50,#15,.T.);\n"
                     "#86=CARTESIAN_POINT('',(2.,1.,0.));\n#87=VERTEX_POINT('',#86);\n#88=VERTEX_POINT('',#23);\n"
                     "#89=EDGE_CURVE('',#87,#88,#6,.T.);\n"
                     // The circle of radius 5 as a rational B-spline from (5,0,0), and its vertex a
                     // writer's rounding off the start, before it.
                     "#100=CARTESIAN_POINT('',(5.,-5.,0.));\n#101=CARTESIAN_POINT('',(0.,-5.,0.));\n"
                     "#102=CARTESIAN_POINT('',(-5.,-5.,0.));\n#103=CARTESIAN_POINT('',(-5.,0.,0.));\n"
                     "#104=CARTESIAN_POINT('',(-5.,5.,0.));\n#105=CARTESIAN_POINT('',(0.,5.,0.));\n"
                     "#106=CARTESIAN_POINT('',(5.,5.,0.));\n#107=CARTESIAN_POINT('',(5.,0.,0.));\n"
                     "#108=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#107,#100,#101,#102,#103,#104,#105,#106,#107),"
                     ".CIRCULAR_ARC.,.T.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,1.5707963267948966,"
                     "3.141592653589793,4.71238898038469,6.283185307179586),.UNSPECIFIED.)CURVE()"
                     "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.7071067811865476,1.,"
                     "0.7071067811865476,1.,0.7071067811865476,1.,0.7071067811865476,1.))REPRESENTATION_ITEM(''));\n"
                     "#109=CARTESIAN_POINT('',(5.0000075959284,1.99186843567E-5,4.30666641881E-5));\n"
                     "#110=VERTEX_POINT('',#109);\n#111=EDGE_CURVE('',#110,#110,#108,.T.);\n",
                 "kest_trim_edges");
    ASSERT_TRUE(d.design) << d.messages;
    const EdgeCase cases[] = {
        {70, 1, {1, 0, 0}, {0, 1, 0}, {kR, kR, 0}, "quarter arc"},
        {71, 0, {0, 1, 0}, {1, 0, 0}, {-kR, -kR, 0}, "disagreeing arc, made from the end vertex"},
        {72, 1, {10, 0, 0}, {10, 1e-9, 0}, {10, 5e-10, 0}, "short arc between distinct vertices: a segment"},
        {73, 0, {10, 0, 0}, {10, 0, 0}, {-10, 0, 0}, "one vertex: the full circle"},
        {74, 0, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}, "closed B-spline on one vertex: whole and unreversed"},
        {111, 1, {5, 0, 0}, {5, 0, 0}, {-5, 0, 0}, "closed B-spline on one vertex found just short of its end: whole"},
        {75, 1, {0, 0.5, 0}, {0.5, 0, 0}, {NAN, 0, 0}, "B-spline edge across the seam"},
        {76, 0, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, "polyline taken whole, against the edge"},
        {77, 1, {1, 0, 0}, {0, 0, 0}, {0.5, 0, 0}, "surface curve over a line"},
        {78, 1, {0.5, 0, 0}, {0, 0.5, 0}, {1, 1, 0}, "B-spline edge the long way round"},
        {79, 1, {2, 0, 0}, {0, 1, 0}, {NAN, 0, 0}, "quarter ellipse"},
        {80, 1, {2, 0, 0}, {0, 1, 0}, {NAN, 0, 0}, "three quarters of the ellipse, clockwise"},
        {81, 1, {2, 0, 0}, {2, 0, 0}, {-2, 0, 0}, "one vertex: the full ellipse"},
        {82, 1, {2, -2, 0}, {2, 2, 0}, {0, 0, 0}, "parabola edge"},
        {85, 1, {1.4142135623730951, 1, 0}, {1, 0, 0}, {NAN, 0, 0}, "hyperbola edge"},
        // A segment from vertex to vertex followed the moved vertex, and no check saw it off its line.
        {89, 1, {2, 0, 0}, {7, 0, 0}, {4.5, 0, 0}, "line edge with a vertex off the line: cut at its foot"},
    };
    for (const EdgeCase& c : cases) {
        VornNurbs out;
        int sense = -1;
        double start[3], end[3];
        const std::string text = capture_messages([&] {
            EXPECT_TRUE(create_trim_curve(out, &sense, start, end, kest_as<stp_edge_curve>(d.at(c.id)),
                                          kest_as<stp_curve>(kest_as<stp_edge_curve>(d.at(c.id))->edge_geometry),
                                          nullptr, 0))
                << c.what;
        });
        if (out.isEmpty()) {
            ADD_FAILURE() << c.what << ": " << text;
            continue;
        }
        EXPECT_EQ(sense, c.sense) << c.what;
        expect_spline_ends(out, c.start, c.end, 1e-9, c.what);
        if (!std::isnan(c.mid[0])) expect_spline_point(out, 0.5 * (out.minU() + out.maxU()), c.mid, 1e-9, c.what);
    }
    // Conic edges are exact: every point of the splines lies on its conic.
    const struct {
        uint32_t id;
        double (*off)(const double*);
    } conics[] = {{82, [](const double* p) { return p[0] - 0.5 * p[1] * p[1]; }},
                  {85, [](const double* p) { return p[0] * p[0] - p[1] * p[1] - 1.0; }}};
    for (const auto& c : conics) {
        auto* edge = kest_as<stp_edge_curve>(d.at(c.id));
        VornNurbs conic;
        int conicSense = -1;
        ASSERT_TRUE(create_trim_curve(conic, &conicSense, edge, kest_as<stp_curve>(edge->edge_geometry), nullptr, 0));
        EXPECT_LT(worst_error(conic, c.off), 1e-12) << c.id;
    }

    // The seam case passes through the corner at the curve's start.
    VornNurbs seam;
    int sense = -1;
    ASSERT_TRUE(create_trim_curve(seam, &sense, kest_as<stp_edge_curve>(d.at(75)), kest_as<stp_curve>(d.at(8)),
                                  nullptr, 0));
    EXPECT_LT(worst_error(seam, [](const double* p) { return std::fmin(p[0], p[1]); }), 1e-12);

    // The clockwise ellipse arc stays on the ellipse and passes below the x axis.
    VornNurbs clockwise;
    ASSERT_TRUE(create_trim_curve(clockwise, &sense, kest_as<stp_edge_curve>(d.at(80)), kest_as<stp_curve>(d.at(65)),
                                  nullptr, 0));
    EXPECT_LT(worst_error(clockwise, [](const double* p) { return std::hypot(p[0] / 2, p[1]) - 1; }), 1e-9);
    EXPECT_LT(spline_point(clockwise, 0.5 * (clockwise.minU() + clockwise.maxU())).p[1], 0.0);
}

// Taken against its sense (an edge both of whose faces run it against one flag), a circle or an ellipse
// between its vertices is the other arc: the quarter arc from (1,0,0) to (0,1,0) becomes the three
// quarters through (-1,0,0), made from the end vertex as an edge against its curve is; the quarter
// ellipse the three quarters clockwise, below the x axis. A line is the same segment either way.
TEST(KestTrim, ConicEdgesAgainstTheirSenseAreTheOtherArc)
{
    KestDesign d(std::string(kBases) +
                     "#50=VERTEX_POINT('',#20);\n#51=VERTEX_POINT('',#21);\n#66=CARTESIAN_POINT('',(2.,0.,0.));\n"
                     "#67=VERTEX_POINT('',#66);\n#88=VERTEX_POINT('',#23);\n#65=ELLIPSE('',#4,2.,1.);\n"
                     "#70=EDGE_CURVE('',#50,#51,#5,.T.);\n#79=EDGE_CURVE('',#67,#51,#65,.T.);\n"
                     "#89=EDGE_CURVE('',#67,#88,#6,.T.);\n",
                 "kest_trim_against");
    ASSERT_TRUE(d.design) << d.messages;
    const EdgeCase cases[] = {
        {70, 0, {0, 1, 0}, {1, 0, 0}, {-kR, -kR, 0}, "quarter arc against its sense"},
        {79, 1, {2, 0, 0}, {0, 1, 0}, {NAN, 0, 0}, "quarter ellipse against its sense"},
        {89, 1, {2, 0, 0}, {7, 0, 0}, {4.5, 0, 0}, "line against its sense"},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto* edge = kest_as<stp_edge_curve>(d.at(c.id));
        VornNurbs out;
        int sense = -1;
        double start[3], end[3];
        ASSERT_TRUE(create_trim_curve(out, &sense, start, end, edge, kest_as<stp_curve>(edge->edge_geometry), nullptr,
                                      0, nullptr, true));
        EXPECT_EQ(sense, c.sense);
        expect_spline_ends(out, c.start, c.end, 1e-9, c.what);
        if (!std::isnan(c.mid[0])) expect_spline_point(out, 0.5 * (out.minU() + out.maxU()), c.mid, 1e-9, c.what);
    }
    VornNurbs ellipse;
    int sense = -1;
    auto* edge = kest_as<stp_edge_curve>(d.at(79));
    ASSERT_TRUE(create_trim_curve(ellipse, &sense, nullptr, nullptr, edge, kest_as<stp_curve>(d.at(65)), nullptr, 0,
                                  nullptr, true));
    EXPECT_LT(worst_error(ellipse, [](const double* p) { return std::hypot(p[0] / 2, p[1]) - 1; }), 1e-9);
    EXPECT_LT(spline_point(ellipse, 0.5 * (ellipse.minU() + ellipse.maxU())).p[1], 0.0);
}

// #93: a shape of the edge #54 in millimetres whose context declares the uncertainty `value`.
std::string shape_of_edge_54(const char* value)
{
    return std::string("#90=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
                       "#91=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(") +
           value +
           "),#90,'distance_accuracy_value','');\n"
           "#92=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#91))"
           "GLOBAL_UNIT_ASSIGNED_CONTEXT((#90))REPRESENTATION_CONTEXT('',''));\n"
           "#93=SHAPE_REPRESENTATION('',(#54),#92);\n";
}

// The curve of edge #54 cut between its vertices for the shape #93 into `out`; what was said.
std::string trim_edge_54(VornNurbs& out, const KestDesign& d)
{
    auto* edge = kest_as<stp_edge_curve>(d.at(54));
    int sense = -1;
    return capture_messages([&] {
        EXPECT_TRUE(create_trim_curve(out, &sense, edge, kest_as<stp_curve>(edge->edge_geometry),
                                      kest_as<stp_representation>(d.at(93)), 0));
    });
}

// A file may place vertices off their curves by up to its declared uncertainty: the cap a mesh puts on
// the uncertainty it merges points with keeps the lowest limit, leaves the declared value readable,
// and edges still find the feet of such vertices on their curves.
TEST(KestTrim, VerticesAreFoundWithinTheDeclaredUncertainty)
{
    KestDesign d(std::string(kBases) +
                     "#50=CARTESIAN_POINT('',(2.,0.01,0.));\n#51=CARTESIAN_POINT('',(7.,-0.01,0.));\n"
                     "#52=VERTEX_POINT('',#50);\n#53=VERTEX_POINT('',#51);\n#54=EDGE_CURVE('',#52,#53,#7,.T.);\n" +
                     shape_of_edge_54("0.05"),
                 "kest_trim_declared_uncertainty");
    ASSERT_TRUE(d.design) << d.messages;
    auto* representation = kest_as<stp_representation>(d.at(93));
    EXPECT_DOUBLE_EQ(kest_rep_uncertainty(representation), 0.05);
    kest_rep_limit_uncertainty(representation, 1e-6);
    kest_rep_limit_uncertainty(representation, 1e-3);  // the lowest limit stays
    EXPECT_DOUBLE_EQ(kest_rep_uncertainty(representation), 1e-6);
    EXPECT_DOUBLE_EQ(kest_rep_declared_uncertainty(representation), 0.05);
    VornNurbs out;
    const std::string text = trim_edge_54(out, d);
    ASSERT_FALSE(out.isEmpty()) << text;
    expect_spline_ends(out, {2, 0, 0}, {7, 0, 0}, 1e-9, "B-spline cut at the feet of off-curve vertices");
}

TEST(KestTrim, EdgeFailures)
{
    KestDesign d(std::string(kBases) +
                     "#50=VERTEX_POINT('',#10);\n#51=VERTEX_POINT('',#22);\n"
                     "#52=VERTEX('');\n"
                     "#53=EDGE_CURVE('',#50,#51,#7,.T.);\n"
                     "#54=EDGE_CURVE('',#52,#51,#7,.T.);\n"
                     "#57=EDGE_CURVE('',#51,#50,#15,.T.);\n"
                     "#58=TRIMMED_CURVE('',#60,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
                     "#59=EDGE_CURVE('',#51,#50,#58,.T.);\n"
                     "#60=OFFSET_CURVE_3D('',#7,1.,.F.,#3);\n#61=EDGE_CURVE('',#51,#50,#60,.T.);\n",
                 "kest_trim_edge_failures");
    ASSERT_TRUE(d.design) << d.messages;
    const struct {
        uint32_t id;
        const char* message;
        const char* what;
    } cases[] = {
        {53, "", "an open B-spline entered at its end"},
        {54, "get_parameter: expected vertex_point, got vertex", "a vertex without point"},
        {61, "#60: offset_curve_3d whose ref_direction runs along its basis curve", "offset along its own tangent"},
        {57, "vorn_mesh_create_hyperbola_arc: bad parameters", "hyperbola edge between points of one parameter"},
        {59, "Trimmed curve #58: offset_curve_3d #60 has no offset direction at 0", "trimmed offset along its tangent"},
    };
    for (const auto& c : cases) {
        auto* edge = kest_as<stp_edge_curve>(d.at(c.id));
        const std::string text = capture_messages([&] {
            VornNurbs out;
            int sense = 1;
            EXPECT_FALSE(create_trim_curve(out, &sense, edge, kest_as<stp_curve>(edge->edge_geometry), nullptr, 0))
                << c.what;
        });
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
}

// An offset edge runs between the offset's points at the feet of its vertices on the basis, however far
// those lie from the vertices: the edge's sampling judges the gap as for any edge (healed within the
// vertex gap bound, else refused). Here the offset by 1 along -y of the segment on the x axis, 1 off.
TEST(KestTrim, OffsetEdgesRunBetweenTheFeetOfTheirVertices)
{
    KestDesign d(std::string(kBases) +
                     "#50=VERTEX_POINT('',#10);\n#51=VERTEX_POINT('',#22);\n"
                     "#55=OFFSET_CURVE_3D('',#7,1.,.F.,#2);\n#56=EDGE_CURVE('',#51,#50,#55,.T.);\n",
                 "kest_trim_offset_feet");
    ASSERT_TRUE(d.design) << d.messages;
    auto* edge = kest_as<stp_edge_curve>(d.at(56));
    VornNurbs out;
    int sense = -1;
    const std::string text = capture_messages([&] {
        EXPECT_TRUE(create_trim_curve(out, &sense, edge, kest_as<stp_curve>(edge->edge_geometry), nullptr, 0));
    });
    ASSERT_FALSE(out.isEmpty()) << text;
    EXPECT_EQ(sense, 1);
    expect_spline_ends(out, {2, -1, 0}, {10, -1, 0}, 1e-9, "offset edge between its vertices' feet");
}

}  // namespace

// A solve content with the first point within a coarse declared uncertainty stopped anywhere along an
// edge shorter than that uncertainty: the edge's curve then ended short of its end vertex.
TEST(KestTrim, ShortEdgesUnderACoarseUncertaintyEndAtTheirVertices)
{
    const struct {
        const char* curve;  // #60, from (0,0,0) to (0.6,0,0)
        const char* what;
    } cases[] = {
        {"#60=B_SPLINE_CURVE_WITH_KNOTS('',2,(#61,#62,#63,#64),.UNSPECIFIED.,.F.,.F.,(3,1,3),(0.,0.5,1.),"
         ".UNSPECIFIED.);",
         "quadratic arc of two spans"},
        {"#60=B_SPLINE_CURVE_WITH_KNOTS('',3,(#61,#62,#63,#64),.UNSPECIFIED.,.F.,.F.,(4,4),(0.5,1.),"
         ".UNSPECIFIED.);",
         "cubic Bezier arc"},
        {"#60=B_SPLINE_CURVE_WITH_KNOTS('',1,(#61,#62,#63,#64),.UNSPECIFIED.,.F.,.F.,(2,1,1,2),(0.,0.2,0.7,1.),"
         ".UNSPECIFIED.);",
         "polyline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KestDesign d(std::string(c.curve) +
                         "\n#61=CARTESIAN_POINT('',(0.,0.,0.));\n#62=CARTESIAN_POINT('',(0.2,0.3,0.));\n"
                         "#63=CARTESIAN_POINT('',(0.4,0.3,0.));\n#64=CARTESIAN_POINT('',(0.6,0.,0.));\n"
                         "#52=VERTEX_POINT('',#61);\n#53=VERTEX_POINT('',#64);\n#54=EDGE_CURVE('',#52,#53,#60,.T.);\n" +
                         shape_of_edge_54("1."),
                     "kest_trim_coarse_uncertainty");
        ASSERT_TRUE(d.design) << d.messages;
        auto* representation = kest_as<stp_representation>(d.at(93));
        kest_rep_limit_uncertainty(representation, 1e-6);
        VornNurbs out;
        const std::string text = trim_edge_54(out, d);
        ASSERT_FALSE(out.isEmpty()) << text;
        expect_spline_ends(out, {0, 0, 0}, {0.6, 0, 0}, 1e-9, c.what);
    }
}

// Writers leave vertices a little off their conics. The parameter read off the conic's y axis alone
// moves such a vertex along the curve by up to |t| times its gap on a parabola: the arc must end at the
// vertex's foot, no farther from it than the vertex lies from the curve.
TEST(KestTrim, ConicEdgesEndAtTheFeetOfOffCurveVertices)
{
    const struct {
        const char* points;  // #50 the start vertex's point (on the curve), #51 the end vertex's, 1e-4 off
        uint32_t curve;
        double within;  // largest distance from the end vertex to the arc's end
        const char* what;
    } cases[] = {
        {"#50=CARTESIAN_POINT('',(0.,0.,0.));\n#51=CARTESIAN_POINT('',(5000.,100.0001,0.));", 14, 1.001e-4,
         "parabola at t = 100, the vertex off across the axis"},
        {"#50=CARTESIAN_POINT('',(1.,0.,0.));\n#51=CARTESIAN_POINT('',(74.21004852478785,74.20321057778875,0.));",
         15, 0.75e-4, "hyperbola at t = 5, the vertex off along the axis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KestDesign d(std::string(kBases) + c.points + "\n#52=VERTEX_POINT('',#50);\n#53=VERTEX_POINT('',#51);\n" +
                         "#54=EDGE_CURVE('',#52,#53,#" + std::to_string(c.curve) + ",.T.);\n",
                     "kest_trim_conic_gap");
        ASSERT_TRUE(d.design) << d.messages;
        auto* edge = kest_as<stp_edge_curve>(d.at(54));
        VornNurbs out;
        int sense = -1;
        double start[3], end[3];
        ASSERT_TRUE(create_trim_curve(out, &sense, start, end, edge, kest_as<stp_curve>(edge->edge_geometry), nullptr, 0));
        double last[3];
        ASSERT_TRUE(out.eval(last, out.maxU(), 0.0));
        EXPECT_LT(vorn_pt3_distance(last, end), c.within);
    }
}

// A writer's sliver edge: a quintic 1e-6 long whose first span is a point (five equal control points),
// its far vertex 2.4e-5 off it. The point search meets a vanishing tangent wherever it starts on such a
// curve; under a file uncertainty fine enough that the search does not stop at once, the edge was lost
// ("solve1_breaks: -13") though its vertices lie well within the chord tolerance of it.
TEST(KestTrim, SliverEdgesEndAtTheirVertices)
{
    KestDesign d("#60=B_SPLINE_CURVE_WITH_KNOTS('',5,(#61,#61,#61,#61,#61,#62,#63,#64,#65,#66,#67,#68,#69,#70),"
                 ".UNSPECIFIED.,.F.,.F.,(6,4,4,6),(0.543706306182,0.543706309398,0.634965047518,1.),.UNSPECIFIED.);\n"
                 "#61=CARTESIAN_POINT('',(186.66223243142,-24.38445396921,9.020432603915));\n"
                 "#62=CARTESIAN_POINT('',(186.66223243707,-24.38445397283,9.02043256269));\n"
                 "#63=CARTESIAN_POINT('',(186.66223244273,-24.38445397644,9.020432521464));\n"
                 "#64=CARTESIAN_POINT('',(186.66223244838,-24.38445398006,9.020432480239));\n"
                 "#65=CARTESIAN_POINT('',(186.66223245403,-24.38445398367,9.020432439014));\n"
                 "#66=CARTESIAN_POINT('',(186.66223248228,-24.38445400175,9.020432232887));\n"
                 "#67=CARTESIAN_POINT('',(186.66223250488,-24.38445401621,9.020432067986));\n"
                 "#68=CARTESIAN_POINT('',(186.66223252749,-24.38445403067,9.020431903084));\n"
                 "#69=CARTESIAN_POINT('',(186.66223255009,-24.38445404513,9.020431738183));\n"
                 "#70=CARTESIAN_POINT('',(186.6622325727,-24.38445405959,9.020431573281));\n"
                 "#71=CARTESIAN_POINT('',(186.66223596638,-24.38446039619,9.020454324005));\n"
                 "#52=VERTEX_POINT('',#61);\n#53=VERTEX_POINT('',#71);\n#54=EDGE_CURVE('',#52,#53,#60,.T.);\n" +
                     shape_of_edge_54("0.01"),
                 "kest_trim_sliver");
    ASSERT_TRUE(d.design) << d.messages;
    kest_rep_limit_uncertainty(kest_as<stp_representation>(d.at(93)), 2e-3);
    VornNurbs out;
    const std::string text = trim_edge_54(out, d);
    ASSERT_FALSE(out.isEmpty()) << text;
    EXPECT_EQ(text.find("solve1"), std::string::npos) << text;
    double ends[2][3];
    ASSERT_TRUE(out.eval(ends[0], out.minU(), 0.0));
    ASSERT_TRUE(out.eval(ends[1], out.maxU(), 0.0));
    const double vertices[2][3] = {{186.66223243142, -24.38445396921, 9.020432603915},
                                   {186.66223596638, -24.38446039619, 9.020454324005}};
    for (const auto& v : vertices)
        EXPECT_LT(std::fmin(vorn_pt3_distance(ends[0], v), vorn_pt3_distance(ends[1], v)), 2.5e-5);
}

// A circle of radius 18.9 as a closed rational B-spline from (-18.9,0,0.5), and an edge on one vertex a
// writer's rounding moved 6e-5 off the seam, under a file uncertainty of 0.005. The vertex was found
// just short of the spline's end, and the second search for it, on the sliver from there to the end,
// found nothing: the face of the loop was lost ("solve1: could not solve").
TEST(KestTrim, ClosedSplineEdgesOnOneJitteredVertexRunWhole)
{
    for (const char* sense : {".T.", ".F."}) {
        SCOPED_TRACE(sense);
        KestDesign d(std::string("#60=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#61,#62,#63,#64,#65,#66,#67,#68,#61),"
                                 ".CIRCULAR_ARC.,.T.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,1.5707963267948966,"
                                 "3.141592653589793,4.71238898038469,6.283185307179586),.UNSPECIFIED.)CURVE()"
                                 "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.7071067811865476,1.,"
                                 "0.7071067811865476,1.,0.7071067811865476,1.,0.7071067811865476,1.))"
                                 "REPRESENTATION_ITEM(''));\n"
                                 "#61=CARTESIAN_POINT('',(-18.915314535492,0.,0.496875));\n"
                                 "#62=CARTESIAN_POINT('',(-18.915314535492,18.915314535492,0.496875));\n"
                                 "#63=CARTESIAN_POINT('',(0.,18.915314535492,0.496875));\n"
                                 "#64=CARTESIAN_POINT('',(18.915314535492,18.915314535492,0.496875));\n"
                                 "#65=CARTESIAN_POINT('',(18.915314535492,0.,0.496875));\n"
                                 "#66=CARTESIAN_POINT('',(18.915314535492,-18.915314535492,0.496875));\n"
                                 "#67=CARTESIAN_POINT('',(0.,-18.915314535492,0.496875));\n"
                                 "#68=CARTESIAN_POINT('',(-18.915314535492,-18.915314535492,0.496875));\n"
                                 "#69=CARTESIAN_POINT('',(-18.91534680862048,-3.355792193406949E-5,"
                                 "0.4968354974394905));\n#52=VERTEX_POINT('',#69);\n#54=EDGE_CURVE('',#52,#52,#60,") +
                         sense + ");\n" + shape_of_edge_54("0.005"),
                     "kest_trim_closed_jittered");
        ASSERT_TRUE(d.design) << d.messages;
        VornNurbs out;
        const std::string text = trim_edge_54(out, d);
        ASSERT_FALSE(out.isEmpty()) << text;
        const double r = 18.915314535492, z = 0.496875;
        expect_spline_ends(out, {-r, 0, z}, {-r, 0, z}, 1e-9, "the whole circle");
        expect_spline_point(out, 0.5 * (out.minU() + out.maxU()), {r, 0, z}, 1e-9, "the whole circle");
    }
}
