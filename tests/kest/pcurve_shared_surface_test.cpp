// Edges given as pcurves on one surface share that surface, built once, and get the curves they get alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kest/kest_access.h"
#include "kest/kest_edge_curve.h"
#include "kest/kest_prepared_bases.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface.h"
#include "support/kest_meshing.h"
#include "support/message_capture.h"
#include "vorn/geom/VornNurbsCurve.h"

namespace {

// Builds edge curves from pcurves lying on one B-spline sheet, first alone and then with a store
// of prepared surfaces, and checks that both ways give exactly the same curve. One store lives for
// the whole test, so the surface made for the first edge is there for the later edges and the
// bounded pcurve. Each curve is owned by a holder that frees it on leaving scope, also when an
// ASSERT returns early. At the end the store is asked twice for the sheet and must answer with one
// object.
struct Holder {
    ~Holder() { vorn_curve_free(&curve); }
    VornCurveImpl* curve = nullptr;
};

// #9 a sheet cubic in u and straight in v, flat along v = 0 where x = 3u (y = 0, z = 0) and waved along
// v = 1. #33, #34 and #35 run along v = 0 from x = 0 to 1, 2 and 3, each a line pcurve whose ends are
// found on the sheet by its point solver; #43 a bounded pcurve across it at v = 0.5. Uncertainty 1e-3.
const char* const kSheet =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(0.,2.,0.841470984807897));\n"
    "#3=CARTESIAN_POINT('',(1.,0.,0.));\n#4=CARTESIAN_POINT('',(1.,2.,0.454648713412841));\n"
    "#5=CARTESIAN_POINT('',(2.,0.,0.));\n#6=CARTESIAN_POINT('',(2.,2.,0.0705600040299336));\n"
    "#7=CARTESIAN_POINT('',(3.,0.,0.));\n#8=CARTESIAN_POINT('',(3.,2.,-0.378401247653964));\n"
    "#9=B_SPLINE_SURFACE_WITH_KNOTS('',3,1,((#1,#2),(#3,#4),(#5,#6),(#7,#8)),.UNSPECIFIED.,.F.,.F.,.F.,"
    "(4,4),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
    "#10=VERTEX_POINT('',#1);\n#11=VERTEX_POINT('',#3);\n#12=VERTEX_POINT('',#5);\n#13=VERTEX_POINT('',#7);\n"
    "#20=CARTESIAN_POINT('',(0.,0.));\n#21=DIRECTION('',(1.,0.));\n#22=VECTOR('',#21,1.);\n#23=LINE('',#20,#22);\n"
    "#24=( GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() "
    "REPRESENTATION_CONTEXT('2D SPACE','') );\n"
    "#30=DEFINITIONAL_REPRESENTATION('',(#23),#24);\n#31=PCURVE('',#9,#30);\n"
    "#33=EDGE_CURVE('',#10,#11,#31,.T.);\n#34=EDGE_CURVE('',#11,#12,#31,.T.);\n#35=EDGE_CURVE('',#13,#12,#31,.F.);\n"
    "#40=CARTESIAN_POINT('',(0.,0.5));\n#41=CARTESIAN_POINT('',(1.,0.5));\n"
    "#42=B_SPLINE_CURVE_WITH_KNOTS('',1,(#40,#41),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
    "#44=DEFINITIONAL_REPRESENTATION('',(#42),#24);\n#43=PCURVE('',#9,#44);\n"
    "#50=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
    "#51=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
    "#52=( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );\n"
    "#53=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.001),#50,'distance_accuracy_value','');\n"
    "#54=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#53)) "
    "GLOBAL_UNIT_ASSIGNED_CONTEXT((#50,#51,#52)) REPRESENTATION_CONTEXT('','3D') );\n"
    "#55=SHAPE_REPRESENTATION('',(#9),#54);\n";

// The same spline to the last bit, sampled along its range.
void expect_same_curve(const VornCurveImpl* alone, const VornCurveImpl* shared, const char* what)
{
    // The parameter range lives in the spline of the derived class, not in the base curve, hence
    // the casts. An ASSERT here returns from this helper only, so the caller carries on after a
    // failure.
    auto* a = dynamic_cast<const VornNurbsCurve*>(alone);
    auto* b = dynamic_cast<const VornNurbsCurve*>(shared);
    ASSERT_TRUE(a && b) << what;
    ASSERT_EQ(a->spline.minU(), b->spline.minU()) << what;
    ASSERT_EQ(a->spline.maxU(), b->spline.maxU()) << what;
    for (int k = 0; k <= 32; ++k) {
        // 33 samples with both ends included: for a range of 0 to 1, k = 8 gives t = 0.25. One t
        // serves both curves because their ranges were found equal above.
        const double t = a->spline.minU() + (a->spline.maxU() - a->spline.minU()) * k / 32;
        double p[3], q[3];
        ASSERT_TRUE(alone->eval(p, t) && shared->eval(q, t)) << what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], q[i]) << what << " at " << k;
    }
}

}  // namespace

TEST(PcurveSharedSurface, EdgesOnOneSurfaceGetTheCurvesTheyGetAlone)
{
    KestDesign d(kSheet, "pcurve_shared_surface");
    ASSERT_TRUE(d.design) << d.messages;
    auto* rep = kest_as<stp_representation>(d.at(55));
    ASSERT_NE(rep, nullptr);
    KestPreparedBases bases;
    // Ends in the order of the edge, not of its line: with x = 3u, #33 covers u from 0 to 1/3 and
    // #34 from 1/3 to 2/3, while #35 (.F.) starts at #13 with u = 1 and goes back to 2/3.
    const struct {
        uint32_t id;
        double start[3], end[3];
    } cases[] = {{33, {0, 0, 0}, {1, 0, 0}}, {34, {1, 0, 0}, {2, 0, 0}}, {35, {3, 0, 0}, {2, 0, 0}}};
    for (const auto& c : cases) {
        auto* edge = kest_as<stp_edge_curve>(d.at(c.id));
        Holder alone, shared;
        ASSERT_EQ(kest_mesh_create_edge_curve(&alone.curve, edge, rep, 0), 1) << c.id;
        ASSERT_EQ(kest_mesh_create_edge_curve(&shared.curve, edge, rep, 0, &bases), 1) << c.id;
        expect_same_curve(alone.curve, shared.curve, "line pcurve edge");
        // Cast again with its own ASSERT, because a failure inside expect_same_curve does not end
        // this test.
        auto* spline = dynamic_cast<VornNurbsCurve*>(shared.curve);
        ASSERT_NE(spline, nullptr);
        double p[3], q[3];
        ASSERT_TRUE(spline->eval(p, spline->spline.minU()) && spline->eval(q, spline->spline.maxU()));
        for (int i = 0; i < 3; ++i) {
            // The ends come from a solver on the sheet, so they are held to the file's uncertainty
            // of 1e-3 and not to exact values.
            EXPECT_NEAR(p[i], c.start[i], 1e-3) << c.id;
            EXPECT_NEAR(q[i], c.end[i], 1e-3) << c.id;
        }
    }
    Holder alone, shared;
    // No edge and no vertices here: the pcurve's own spline bounds it, u from 0 to 1 at v = 0.5,
    // so x goes from 0 to 3 while y stays 1.
    ASSERT_EQ(kest_mesh_create_bounded_curve(&alone.curve, kest_as<stp_curve>(d.at(43)), rep), 1);
    ASSERT_EQ(kest_mesh_create_bounded_curve(&shared.curve, kest_as<stp_curve>(d.at(43)), rep, &bases), 1);
    expect_same_curve(alone.curve, shared.curve, "bounded pcurve");
    // All four took the one surface, built by the first.
    std::string why;
    KestFileSurface* surface = bases.surface(kest_as<stp_surface>(d.at(9)), rep, &why);
    ASSERT_NE(surface, nullptr) << why;
    // Compares addresses, not shapes: a repeated request for #9 must return the object already
    // held instead of a second one.
    EXPECT_EQ(bases.surface(kest_as<stp_surface>(d.at(9)), rep, &why), surface);
}
