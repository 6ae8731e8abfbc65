// Tests of the curve objects made for edges and bounded curves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kest/kest_degenerate_edge.h"
#include "kest/kest_edge_curve.h"
#include "kest/kest_placement.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_representation.h"
#include "support/kest_meshing.h"
#include "support/message_capture.h"
#include "vorn/geom/VornHyperbolaCurve.h"
#include "vorn/geom/VornNurbsCurve.h"

namespace {

// Deletes the holder's curve at the end of a case.
struct Holder {
    ~Holder() { vorn_curve_free(&curve); }
    VornCurveImpl* curve = nullptr;
};

void expect_point(const VornCurveImpl* curve, double t, const double (&expected)[3], const char* what,
                  double tol = 1e-9)
{
    double p[3] = {NAN, NAN, NAN};
    ASSERT_TRUE(curve->eval(p, t)) << what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected[k], tol) << what << " coordinate " << k;
}

// An edge and where its curve must start and end.
struct EdgeCase {
    uint32_t id;
    double start[3], end[3];
    const char* what;
};

// #5 a circle of radius 1 and #6 a hyperbola (a = 1, b = 1) about the origin in the xy plane;
// points on the hyperbola at t = 0 (1, 0) and t = 1 (cosh 1, sinh 1).
const char* const kEdges =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,1.);\n#6=HYPERBOLA('',#4,1.,1.);\n"
    "#10=CARTESIAN_POINT('',(1.,0.,0.));\n#11=CARTESIAN_POINT('',(1.5430806348152437,1.1752011936438014,0.));\n"
    "#12=CARTESIAN_POINT('',(0.,1.,0.));\n"
    "#13=VERTEX_POINT('',#10);\n#14=VERTEX_POINT('',#11);\n#15=VERTEX_POINT('',#12);\n#16=VERTEX('');\n"
    "#20=SURFACE_CURVE('',#6,(),.CURVE_3D.);\n"
    "#21=EDGE_CURVE('',#13,#14,#20,.T.);\n#22=EDGE_CURVE('',#13,#14,#6,.F.);\n"
    "#23=EDGE_CURVE('',#16,#14,#6,.T.);\n"
    "#24=EDGE_CURVE('',#13,#15,#5,.T.);\n#25=EDGE_CURVE('',#13,#15,#5,.F.);\n";

// Edges from vertex #13 at (1, 0, 0) back to it.
TEST(KestEdgeCurve, EdgesOfNoLengthAreToldFromTheirCurves)
{
    const std::string text = std::string(kEdges) +
        "#40=CIRCLE('',#43,0.);\n#41=CIRCLE('',#4,0.);\n"
        "#43=AXIS2_PLACEMENT_3D('',#10,#2,#3);\n#44=LINE('',#10,#45);\n#45=VECTOR('',#3,1.);\n"
        "#46=B_SPLINE_CURVE_WITH_KNOTS('',1,(#10,#10),.POLYLINE_FORM.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
        "#47=B_SPLINE_CURVE_WITH_KNOTS('',1,(#10,#12),.POLYLINE_FORM.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
        "#50=EDGE_CURVE('',#13,#13,#40,.T.);\n#51=EDGE_CURVE('',#13,#13,#41,.T.);\n"
        "#52=EDGE_CURVE('',#13,#13,#44,.T.);\n#53=EDGE_CURVE('',#13,#13,#46,.T.);\n"
        "#54=EDGE_CURVE('',#13,#13,#47,.T.);\n#55=EDGE_CURVE('',#13,#13,#5,.T.);\n"
        "#56=EDGE_CURVE('',#13,#15,#44,.T.);\n";
    KestDesign d(text.c_str(), "kest_edge_curve_no_length");
    ASSERT_TRUE(d.design) << d.messages;
    const struct {
        uint32_t id;
        bool degenerate;
        const char* what;
    } cases[] = {
        {50, true, "a circle of no size centred at the vertex"},
        {51, false, "a circle of no size centred elsewhere: the vertex is not on it"},
        {52, true, "a line"},
        {53, true, "a spline whose points are all the vertex"},
        {54, false, "a spline reaching away"},
        {55, false, "a whole circle through the vertex"},
        {56, false, "a line between two vertices"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kest_edge_is_degenerate(kest_as<stp_edge>(d.at(c.id)), 1e-6), c.degenerate) << c.what;
}

TEST(KestEdgeCurve, HyperbolaEdges)
{
    KestDesign d(kEdges, "kest_edge_curve_hyperbola");
    ASSERT_TRUE(d.design) << d.messages;
    const EdgeCase cases[] = {
        {21, {1, 0, 0}, {1.5430806348152437, 1.1752011936438014, 0}, "surface curve over a hyperbola"},
        {22, {1.5430806348152437, 1.1752011936438014, 0}, {1, 0, 0}, "disagreeing: from the end vertex"},
    };
    for (const auto& c : cases) {
        Holder h;
        ASSERT_EQ(kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(c.id)), nullptr, 0), 1) << c.what;
        auto* hyperbola = dynamic_cast<VornHyperbolaCurve*>(h.curve);
        ASSERT_NE(hyperbola, nullptr) << c.what;
        // The ends are solved to the uncertainty (1e-8).
        expect_point(hyperbola, hyperbola->start, c.start, c.what, 1e-7);
        expect_point(hyperbola, hyperbola->end, c.end, c.what, 1e-7);
    }
    Holder h;
    EXPECT_EQ(kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(23)), nullptr, 0), 0);
    EXPECT_EQ(h.curve, nullptr) << "a vertex without point leaves the holder empty";
}

TEST(KestEdgeCurve, SplineEdgesRunFromStartToEnd)
{
    KestDesign d(kEdges, "kest_edge_curve_spline");
    ASSERT_TRUE(d.design) << d.messages;
    const struct {
        uint32_t id;
        bool reversed;
        double mid[3];
        const char* what;
    } cases[] = {
        {24, false, {0.70710678118654752, 0.70710678118654752, 0}, "quarter arc"},
        {25, true, {-0.70710678118654752, -0.70710678118654752, 0}, "disagreeing: three quarters clockwise"},
    };
    for (const auto& c : cases) {
        Holder h;
        ASSERT_EQ(kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(c.id)), nullptr, 0), 1) << c.what;
        auto* spline = dynamic_cast<VornNurbsCurve*>(h.curve);
        ASSERT_NE(spline, nullptr) << c.what;
        EXPECT_EQ(spline->sense, c.reversed) << c.what;
        const VornNurbs& s = spline->spline;
        expect_point(spline, s.minU(), {1, 0, 0}, c.what);
        expect_point(spline, s.maxU(), {0, 1, 0}, c.what);
        expect_point(spline, 0.5 * (s.minU() + s.maxU()), c.mid, c.what);
    }
}

TEST(KestEdgeCurve, BoundedCurves)
{
    KestDesign d(std::string(kEdges) + "#30=POLYLINE('',(#10,#12));\n", "kest_edge_curve_bounded");
    ASSERT_TRUE(d.design) << d.messages;
    Holder h;
    ASSERT_EQ(kest_mesh_create_bounded_curve(&h.curve, kest_as<stp_curve>(d.at(30)), nullptr), 1);
    auto* spline = dynamic_cast<VornNurbsCurve*>(h.curve);
    ASSERT_NE(spline, nullptr);
    EXPECT_FALSE(spline->sense);
    expect_point(spline, spline->spline.maxU(), {0, 1, 0}, "polyline end");

    Holder none;
    const std::string text = capture_messages([&] {
        EXPECT_EQ(kest_mesh_create_bounded_curve(&none.curve, kest_as<stp_curve>(d.at(5)), nullptr), 0);
    });
    EXPECT_EQ(none.curve, nullptr);
    EXPECT_NE(text.find("Creating curve: unimplemented: circle (#5)"), std::string::npos) << text;
}

// Edges on trimmed curves as writers give them: the curve runs from trim_1 to trim_2, against its basis
// when sense_agreement is false, and the edge's same_sense says how the edge runs along that.
// #40 a line along x, #41 its vector; #13 (1, 0, 0) and #42 (4, 0, 0) the vertices.
const char* const kTrimmedEdges =
    "#40=LINE('',#1,#41);\n#41=VECTOR('',#3,1.);\n#42=CARTESIAN_POINT('',(4.,0.,0.));\n"
    "#43=VERTEX_POINT('',#42);\n"
    "#50=TRIMMED_CURVE('',#40,(PARAMETER_VALUE(1.)),(PARAMETER_VALUE(4.)),.T.,.PARAMETER.);\n"
    "#51=TRIMMED_CURVE('',#40,(PARAMETER_VALUE(4.)),(PARAMETER_VALUE(1.)),.F.,.PARAMETER.);\n"
    "#52=TRIMMED_CURVE('',#40,(#42),(#10),.F.,.CARTESIAN.);\n"
    "#53=TRIMMED_CURVE('',#5,(#12),(#10),.F.,.CARTESIAN.);\n"
    "#60=EDGE_CURVE('',#13,#43,#50,.T.);\n#61=EDGE_CURVE('',#43,#13,#50,.F.);\n"
    "#62=EDGE_CURVE('',#13,#43,#51,.F.);\n#63=EDGE_CURVE('',#43,#13,#51,.T.);\n"
    "#64=EDGE_CURVE('',#13,#43,#52,.F.);\n#65=EDGE_CURVE('',#13,#15,#53,.F.);\n";

TEST(KestEdgeCurve, TrimmedCurveEdgesRunFromStartToEnd)
{
    KestDesign d(std::string(kEdges) + kTrimmedEdges, "kest_edge_curve_trimmed");
    ASSERT_TRUE(d.design) << d.messages;
    const EdgeCase cases[] = {
        {60, {1, 0, 0}, {4, 0, 0}, "agreeing line, edge along it"},
        {61, {4, 0, 0}, {1, 0, 0}, "agreeing line, edge against it"},
        {62, {1, 0, 0}, {4, 0, 0}, "disagreeing line by parameter, edge against it"},
        {63, {4, 0, 0}, {1, 0, 0}, "disagreeing line by parameter, edge along it"},
        {64, {1, 0, 0}, {4, 0, 0}, "disagreeing line by point, edge against it"},
        {65, {1, 0, 0}, {0, 1, 0}, "disagreeing arc, edge against it"},
    };
    for (const auto& c : cases) {
        Holder h;
        auto* edge = kest_as<stp_edge_curve>(d.at(c.id));
        ASSERT_EQ(kest_mesh_create_edge_curve(&h.curve, edge, nullptr, 0), 1) << c.what;
        auto* spline = dynamic_cast<VornNurbsCurve*>(h.curve);
        ASSERT_NE(spline, nullptr) << c.what;
        expect_point(spline, spline->spline.minU(), c.start, c.what, 1e-7);
        expect_point(spline, spline->spline.maxU(), c.end, c.what, 1e-7);
    }
}

// Every edge of a real file gets a spline whose ends lie on its vertices within the uncertainty.
// Edges along a cylinder of radius 100 given by a pcurve, a degree-1 B-spline in (u, v) whose knot 0.5
// is taken once too often; the file's length uncertainty is 0.01. The pieces meeting at (0.5, 0) and
// (0.5005, 0) lie 5e-4 apart in the parameter plane, 0.05 mm on the surface: a length uncertainty
// says nothing of parameters, so the knot is mended only where the pieces meet at one point, and
// refused otherwise (it was mended, moving the edge by 0.025 mm, as 5e-4 is below 0.01).
const char* const kPcurveKnots =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CYLINDRICAL_SURFACE('',#4,100.);\n"
    "#10=CARTESIAN_POINT('',(100.,0.,0.));\n#11=CARTESIAN_POINT('',(54.03023058681398,84.14709848078965,0.));\n"
    "#12=VERTEX_POINT('',#10);\n#13=VERTEX_POINT('',#11);\n"
    "#20=CARTESIAN_POINT('',(0.,0.));\n#21=CARTESIAN_POINT('',(0.5,0.));\n#22=CARTESIAN_POINT('',(0.5005,0.));\n"
    "#23=CARTESIAN_POINT('',(1.,0.));\n"
    "#24=( GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() "
    "REPRESENTATION_CONTEXT('2D SPACE','') );\n"
    "#30=B_SPLINE_CURVE_WITH_KNOTS('',1,(#20,#21,#21,#22,#23),.UNSPECIFIED.,.F.,.F.,(2,3,2),(0.,0.5,1.),"
    ".UNSPECIFIED.);\n#31=DEFINITIONAL_REPRESENTATION('',(#30),#24);\n#32=PCURVE('',#5,#31);\n"
    "#33=EDGE_CURVE('',#12,#13,#32,.T.);\n"
    "#40=B_SPLINE_CURVE_WITH_KNOTS('',1,(#20,#21,#21,#21,#23),.UNSPECIFIED.,.F.,.F.,(2,3,2),(0.,0.5,1.),"
    ".UNSPECIFIED.);\n#41=DEFINITIONAL_REPRESENTATION('',(#40),#24);\n#42=PCURVE('',#5,#41);\n"
    "#43=EDGE_CURVE('',#12,#13,#42,.T.);\n"
    "#50=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
    "#51=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
    "#52=( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );\n"
    "#53=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.01),#50,'distance_accuracy_value','');\n"
    "#54=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#53)) "
    "GLOBAL_UNIT_ASSIGNED_CONTEXT((#50,#51,#52)) REPRESENTATION_CONTEXT('','3D') );\n"
    "#55=SHAPE_REPRESENTATION('',(#4),#54);\n";

TEST(KestEdgeCurve, PcurveKnotsAreMendedOnlyWherePiecesMeet)
{
    KestDesign d(kPcurveKnots, "kest_edge_curve_pcurve_knots");
    ASSERT_TRUE(d.design) << d.messages;
    auto* rep = kest_as<stp_representation>(d.at(55));
    ASSERT_NE(rep, nullptr);
    ASSERT_DOUBLE_EQ(kest_rep_declared_uncertainty(rep), 0.01);
    {
        Holder h;
        int made = -1;
        const std::string text =
            capture_messages([&] { made = kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(33)), rep, 0); });
        EXPECT_EQ(made, 0);
        EXPECT_NE(text.find("#30: knot 0.5 taken 3 times, more than the order 2"), std::string::npos) << text;
    }
    Holder h;
    ASSERT_EQ(kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(43)), rep, 0), 1);
    auto* spline = dynamic_cast<VornNurbsCurve*>(h.curve);
    ASSERT_NE(spline, nullptr);
    const double t0 = spline->spline.minU(), t1 = spline->spline.maxU();
    double p[3];
    double lo = HUGE_VAL;
    // The mended edge keeps to the cylinder's arc from u = 0 to 1 through u = 0.5.
    for (int k = 0; k <= 64; ++k) {
        ASSERT_TRUE(spline->eval(p, t0 + (t1 - t0) * k / 64));
        EXPECT_NEAR(std::hypot(p[0], p[1]), 100.0, 0.01) << k;
        lo = std::min(lo, std::hypot(p[0] - 87.75825618903727, p[1] - 47.942553860420304));
    }
    EXPECT_LT(lo, 1.0);
}

// Trimmed curves in the parameter plane of the same cylinder (radius 100, uncertainty 0.01), from
// u = 0 (#12) to u = 1 (#13) and (#14) to the point at u = 0, v = 1 (#15). Their trims and knots are
// parameters, which a length uncertainty does not measure: #63 trims the B-spline of #30 (pieces
// meeting 5e-4 apart, 0.05 mm on the surface), which is refused as #30 itself is; #73 trims a circle
// of radius 1 about (0, 0) at (1.005, 0), 0.005 off it (0.5 mm on the surface): the arc runs on the
// circle from where the trim point falls on it, not on a circle through the trim point (it did both,
// as 0.005 and 5e-4 are below 0.01).
const char* const kPcurveTrims =
    "#14=CARTESIAN_POINT('',(100.,0.,1.));\n#15=VERTEX_POINT('',#14);\n"
    "#60=TRIMMED_CURVE('',#30,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
    "#61=DEFINITIONAL_REPRESENTATION('',(#60),#24);\n#62=PCURVE('',#5,#61);\n#63=EDGE_CURVE('',#12,#13,#62,.T.);\n"
    "#64=CARTESIAN_POINT('',(0.,0.));\n#65=DIRECTION('',(1.,0.));\n#66=AXIS2_PLACEMENT_2D('',#64,#65);\n"
    "#67=CIRCLE('',#66,1.);\n#68=CARTESIAN_POINT('',(1.005,0.));\n#69=CARTESIAN_POINT('',(0.,1.));\n"
    "#70=TRIMMED_CURVE('',#67,(#68),(#69),.T.,.CARTESIAN.);\n"
    "#71=DEFINITIONAL_REPRESENTATION('',(#70),#24);\n#72=PCURVE('',#5,#71);\n#73=EDGE_CURVE('',#13,#15,#72,.T.);\n";

TEST(KestEdgeCurve, PcurveTrimsAreNotHeldAgainstALength)
{
    KestDesign d(std::string(kPcurveKnots) + kPcurveTrims, "kest_edge_curve_pcurve_trims");
    ASSERT_TRUE(d.design) << d.messages;
    auto* rep = kest_as<stp_representation>(d.at(55));
    ASSERT_NE(rep, nullptr);
    {
        Holder h;
        int made = -1;
        const std::string text =
            capture_messages([&] { made = kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(63)), rep, 0); });
        EXPECT_EQ(made, 0);
        EXPECT_NE(text.find("#30: knot 0.5 taken 3 times, more than the order 2"), std::string::npos) << text;
    }
    Holder h;
    ASSERT_EQ(kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(73)), rep, 0), 1) << d.messages;
    auto* spline = dynamic_cast<VornNurbsCurve*>(h.curve);
    ASSERT_NE(spline, nullptr);
    const double t0 = spline->spline.minU(), t1 = spline->spline.maxU();
    // Each point of the edge lies near the cylinder's points at u = cos a, v = sin a, a in [0, pi/2].
    std::vector<std::array<double, 3>> arc(4097);
    for (size_t i = 0; i < arc.size(); ++i) {
        const double a = 0.5 * M_PI * static_cast<double>(i) / static_cast<double>(arc.size() - 1);
        arc[i] = {100.0 * std::cos(std::cos(a)), 100.0 * std::sin(std::cos(a)), std::sin(a)};
    }
    double worst = 0.0;
    for (int k = 0; k <= 64; ++k) {
        double p[3];
        ASSERT_TRUE(spline->eval(p, t0 + (t1 - t0) * k / 64));
        double nearest = HUGE_VAL;
        for (const std::array<double, 3>& q : arc)
            nearest = std::min(nearest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        worst = std::max(worst, nearest);
    }
    EXPECT_LT(worst, 0.05);
}

// A pcurve on the cylinder of radius 100, a degree-1 B-spline, running round it 32 times from its vertex
// (100, 0, 0) back to it (#85), and 32.5 times to (-100, 0, 0) (#87). Cut into 16 even first pieces,
// each of the first ran round twice: its ends and its middle fell on one point, and the halving kept the
// edge as that point. Each is carried round, as a polyline of at least four points a turn.
const char* const kPcurveTurns =
    "#14=CARTESIAN_POINT('',(-100.,0.,0.));\n#15=VERTEX_POINT('',#14);\n"
    "#88=CARTESIAN_POINT('',(201.06192982974676,0.));\n"
    "#89=B_SPLINE_CURVE_WITH_KNOTS('',1,(#20,#88),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
    "#90=DEFINITIONAL_REPRESENTATION('',(#89),#24);\n#91=PCURVE('',#5,#90);\n#85=EDGE_CURVE('',#12,#12,#91,.T.);\n"
    "#92=CARTESIAN_POINT('',(204.20352248333654,0.));\n"
    "#93=B_SPLINE_CURVE_WITH_KNOTS('',1,(#20,#92),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
    "#94=DEFINITIONAL_REPRESENTATION('',(#93),#24);\n#95=PCURVE('',#5,#94);\n#87=EDGE_CURVE('',#12,#15,#95,.T.);\n";

TEST(KestEdgeCurve, PcurvesRunningRoundManyTimesAreCarriedRound)
{
    KestDesign d(std::string(kPcurveKnots) + kPcurveTurns, "kest_edge_curve_pcurve_turns");
    ASSERT_TRUE(d.design) << d.messages;
    auto* rep = kest_as<stp_representation>(d.at(55));
    for (const uint32_t id : {85u, 87u}) {
        SCOPED_TRACE(id);
        Holder h;
        ASSERT_EQ(kest_mesh_create_edge_curve(&h.curve, kest_as<stp_edge_curve>(d.at(id)), rep, 0), 1) << d.messages;
        auto* spline = dynamic_cast<VornNurbsCurve*>(h.curve);
        ASSERT_NE(spline, nullptr);
        EXPECT_GE(spline->spline.controlPointCountU(), 4 * 32);
        VornBox3 box;
        ASSERT_TRUE(spline->spline.getControlPointBox(&box));
        EXPECT_NEAR(box.xmin, -100.0, 1e-6);
        EXPECT_NEAR(box.ymax, 100.0, 1e-6);
    }
}

TEST(KestEdgeCurve, EdgesOfRealFilesEndOnTheirVertices)
{
#ifndef PLYDRUM_SHARED_DIR
    GTEST_SKIP() << "no shared data";
#else
    for (const char* name : {"screw.step", "nist_ctc_01_asme1_ap242-e1.stp"}) {
        const std::string path = std::string(PLYDRUM_SHARED_DIR) + "/data/step/" + name;
        if (FILE* f = std::fopen(path.c_str(), "rb"))
            std::fclose(f);
        else
            GTEST_SKIP() << path << " is absent";
        KestDesign d(path);
        ASSERT_TRUE(d.design) << name << d.messages;
        stp_representation* rep = nullptr;
        for (VornObject* object : kest_instances(d.design, &stp_representation::s_type)) {
            auto* r = kest_as<stp_representation>(object);
            if (r && kest_context_uncertainty(r->context_of_items)) rep = r;
        }
        ASSERT_NE(rep, nullptr) << name;
        const double tol = kest_rep_uncertainty(rep);
        const std::vector<VornObject*> edges = kest_instances(d.design, &stp_edge_curve::s_type);
        EXPECT_FALSE(edges.empty()) << name;
        for (VornObject* object : edges) {
            auto* edge = kest_as<stp_edge_curve>(object);
            Holder h;
            ASSERT_EQ(kest_mesh_create_edge_curve(&h.curve, edge, rep, 0), 1) << name << " #" << object->entityId();
            auto* spline = dynamic_cast<VornNurbsCurve*>(h.curve);
            if (!spline) continue;
            double start[3], end[3];
            kest_vertex_point(start, kest_edge_start_vertex(edge));
            kest_vertex_point(end, kest_edge_end_vertex(edge));
            const std::string what = std::string(name) + " #" + std::to_string(object->entityId());
            expect_point(spline, spline->spline.minU(), {start[0], start[1], start[2]}, what.c_str(), tol);
            expect_point(spline, spline->spline.maxU(), {end[0], end[1], end[2]}, what.c_str(), tol);
        }
    }
#endif
}

}  // namespace
