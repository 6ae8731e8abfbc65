// Tests of the splines of STEP surfaces and faces: bounded flags, sizes from the box, cone nappes,
// control-point order and the failures.
#include <gtest/gtest.h>

#include <cmath>

#include "kest/kest_surface_nurbs.h"
#include "merlo/classes/core/stp_b_spline_surface.h"
#include "merlo/classes/core/stp_conical_surface.h"
#include "merlo/classes/core/stp_face_surface.h"
#include "merlo/classes/core/stp_spherical_surface.h"
#include "merlo/classes/core/stp_surface.h"
#include "merlo/classes/core/stp_surface_of_revolution.h"
#include "support/kest_meshing.h"
#include "vorn/geom/VornNurbs.h"

namespace {

const std::string kSplines =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
    "#3=CARTESIAN_POINT('',(1.,1.,1.));\n#4=AXIS2_PLACEMENT_3D('',#3,$,$);\n"
    "#10=SPHERICAL_SURFACE('',#4,2.);\n#11=PLANE('',#2);\n#12=CYLINDRICAL_SURFACE('',#2,3.);\n"
    "#13=CONICAL_SURFACE('',#2,1.,0.785398163397448);\n#14=OFFSET_SURFACE('',#11,1.,.F.);\n"
    "#15=TOROIDAL_SURFACE('',#4,4.,1.);\n#19=TOROIDAL_SURFACE('',#4,-4.,1.);\n#16=RECTANGULAR_TRIMMED_SURFACE('',#11,0.,1.,0.,1.,.T.,.T.);\n"
    "#17=OFFSET_SURFACE('',#10,0.,.F.);\n#18=OFFSET_SURFACE('',#18,0.,.F.);\n"
    // A face on the cone bounded by its circle of radius 3 at z = 2, above the apex (z = -1); a face
    // without geometry; a face on the sphere running against it.
    "#5=CARTESIAN_POINT('',(0.,0.,2.));\n#6=AXIS2_PLACEMENT_3D('',#5,$,$);\n"
    "#20=CARTESIAN_POINT('',(3.,0.,2.));\n#21=VERTEX_POINT('',#20);\n#22=CIRCLE('',#6,3.);\n"
    "#23=EDGE_CURVE('',#21,#21,#22,.T.);\n#24=ORIENTED_EDGE('',*,*,#23,.T.);\n#25=EDGE_LOOP('',(#24));\n"
    "#26=FACE_OUTER_BOUND('',#25,.T.);\n#27=ADVANCED_FACE('',(#26),#13,.T.);\n"
    "#28=FACE_SURFACE('',(#26),$,.T.);\n#29=ADVANCED_FACE('',(#26),#10,.F.);\n"
    // A cone face whose two vertices lie 5e-7 above and below the apex: still one nappe.
    "#30=CARTESIAN_POINT('',(0.,0.,-0.9999995));\n#31=CARTESIAN_POINT('',(0.,0.,-1.0000005));\n"
    "#32=VERTEX_POINT('',#30);\n#33=VERTEX_POINT('',#31);\n#34=DIRECTION('',(0.,0.,1.));\n"
    "#35=VECTOR('',#34,1.);\n#36=LINE('',#30,#35);\n#37=EDGE_CURVE('',#32,#33,#36,.T.);\n"
    "#38=EDGE_CURVE('',#33,#32,#36,.T.);\n#39=ORIENTED_EDGE('',*,*,#37,.T.);\n#40=ORIENTED_EDGE('',*,*,#38,.T.);\n"
    "#41=EDGE_LOOP('',(#39,#40));\n#42=FACE_OUTER_BOUND('',#41,.T.);\n#43=ADVANCED_FACE('',(#42),#13,.T.);\n"
    // The same cone and face a thousand times larger (as in a model in micrometres).
    "#44=CONICAL_SURFACE('',#2,1000.,0.785398163397448);\n"
    "#45=CARTESIAN_POINT('',(0.,0.,-999.9995));\n#46=CARTESIAN_POINT('',(0.,0.,-1000.0005));\n"
    "#47=VERTEX_POINT('',#45);\n#48=VERTEX_POINT('',#46);\n#49=LINE('',#45,#35);\n"
    "#50=EDGE_CURVE('',#47,#48,#49,.T.);\n#51=EDGE_CURVE('',#48,#47,#49,.T.);\n#52=ORIENTED_EDGE('',*,*,#50,.T.);\n"
    "#53=ORIENTED_EDGE('',*,*,#51,.T.);\n#54=EDGE_LOOP('',(#52,#53));\n#55=FACE_OUTER_BOUND('',#54,.T.);\n"
    "#56=ADVANCED_FACE('',(#55),#44,.T.);\n"
    // A 4 x 3 net, point [i][j] = (i, j, i j).
    "#100=CARTESIAN_POINT('',(0.,0.,0.));\n#101=CARTESIAN_POINT('',(0.,1.,0.));\n#102=CARTESIAN_POINT('',(0.,2.,0.));\n"
    "#110=CARTESIAN_POINT('',(1.,0.,0.));\n#111=CARTESIAN_POINT('',(1.,1.,1.));\n#112=CARTESIAN_POINT('',(1.,2.,2.));\n"
    "#120=CARTESIAN_POINT('',(2.,0.,0.));\n#121=CARTESIAN_POINT('',(2.,1.,2.));\n#122=CARTESIAN_POINT('',(2.,2.,4.));\n"
    "#130=CARTESIAN_POINT('',(3.,0.,0.));\n#131=CARTESIAN_POINT('',(3.,1.,3.));\n#132=CARTESIAN_POINT('',(3.,2.,6.));\n"
    "#140=B_SPLINE_SURFACE_WITH_KNOTS('',3,2,((#100,#101,#102),(#110,#111,#112),(#120,#121,#122),"
    "(#130,#131,#132)),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
    // The same net as a rational surface without weights, and as a plain B-spline without knots.
    "#141=( BOUNDED_SURFACE() B_SPLINE_SURFACE(3,2,((#100,#101,#102),(#110,#111,#112),(#120,#121,#122),"
    "(#130,#131,#132)),.UNSPECIFIED.,.F.,.F.,.F.) B_SPLINE_SURFACE_WITH_KNOTS((4,4),(3,3),(0.,1.),(0.,1.),"
    ".UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(()) REPRESENTATION_ITEM('') "
    "SURFACE() );\n"
    // The net with its knots written once per multiplicity.
    "#143=B_SPLINE_SURFACE_WITH_KNOTS('',3,2,((#100,#101,#102),(#110,#111,#112),(#120,#121,#122),"
    "(#130,#131,#132)),.UNSPECIFIED.,.F.,.F.,.F.,(1,1,1,1,1,1,1,1),(1,1,1,1,1,1),(0.,0.,0.,0.,1.,1.,1.,1.),"
    "(0.,0.,0.,1.,1.,1.),.UNSPECIFIED.);\n"
    "#142=B_SPLINE_SURFACE('',3,2,((#100,#101,#102),(#110,#111,#112),(#120,#121,#122),(#130,#131,#132)),"
    ".UNSPECIFIED.,.F.,.F.,.F.);\n"
    // The net of degree 1 across, its knots 1 and 1.0000001 rounded to one value taken 4 times.
    "#144=B_SPLINE_SURFACE_WITH_KNOTS('',1,2,((#100,#101,#102),(#110,#111,#112),(#120,#121,#122),"
    "(#130,#131,#132)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2,2),(3,3),(0.,1.,1.),(0.,1.),.UNSPECIFIED.);\n"
    // Knots 0.5 and 0.5000001 across rounded to one value taken once too often: the third point of each
    // row vanishes, and the points on either side lie 2e-4 apart; #146 is the net without it, those
    // points taken at their midpoints.
    "#150=CARTESIAN_POINT('',(0.,1.0001,0.));\n#151=CARTESIAN_POINT('',(0.,1.0002,0.));\n"
    "#152=CARTESIAN_POINT('',(1.,1.0001,1.));\n#153=CARTESIAN_POINT('',(1.,1.,1.0002));\n"
    "#154=CARTESIAN_POINT('',(1.,1.,1.0001));\n"
    "#145=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#100,#101,#150,#151,#102),(#110,#111,#152,#153,#112)),"
    ".UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,3,2),(0.,1.),(0.,0.5,1.),.UNSPECIFIED.);\n"
    "#146=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#100,#150,#150,#102),(#110,#154,#154,#112)),"
    ".UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2,2),(0.,1.),(0.,0.5,1.),.UNSPECIFIED.);\n"
    // The cylinder of radius 1 about z as the line x = 1 revolved.
    "#160=DIRECTION('',(0.,0.,1.));\n#161=VECTOR('',#160,1.);\n#162=LINE('',#110,#161);\n"
    "#163=AXIS1_PLACEMENT('',#100,#160);\n#164=SURFACE_OF_REVOLUTION('',#162,#163);\n";

// The design, read once for the whole program.
KestDesign& design()
{
    static KestDesign* read = new KestDesign(kSplines, "kest_splines");
    return *read;
}
VornObject* at(uint32_t id) { return design().at(id); }
stp_surface* surface(uint32_t id) { return kest_as<stp_surface>(at(id)); }

VornBox3 cube(double half)
{
    VornBox3 b;
    b.xmin = b.ymin = b.zmin = -half;
    b.xmax = b.ymax = b.zmax = half;
    return b;
}

VornBox3 control_box(const VornNurbs& spline)
{
    VornBox3 box;
    EXPECT_TRUE(spline.getControlPointBox(&box));
    return box;
}

TEST(Splines, BoundedFlagAndSizeFollowTheType)
{
    ASSERT_TRUE(design().design) << design().messages;
    const VornBox3 small = cube(1), large = cube(10);
    struct Case {
        uint32_t id;
        int bounded;
        bool followsBox;
    };
    const Case cases[] = {{10, 1, false}, {15, 1, false}, {11, 0, true}, {12, 0, true}, {13, 0, true}, {140, 1, false}};
    for (const Case& c : cases) {
        VornNurbs a, b;
        int flagA = -1, flagB = -1;
        ASSERT_TRUE(kest_mesh_create_surface_nurbs(a, &flagA, surface(c.id), nullptr, &small)) << c.id;
        ASSERT_TRUE(kest_mesh_create_surface_nurbs(b, &flagB, surface(c.id), nullptr, &large)) << c.id;
        EXPECT_EQ(flagA, c.bounded) << c.id;
        EXPECT_EQ(flagB, c.bounded) << c.id;
        const VornBox3 boxA = control_box(a), boxB = control_box(b);
        EXPECT_EQ(boxB.zmax - boxB.zmin > boxA.zmax - boxA.zmin + 1.0 || boxB.xmax - boxB.xmin > boxA.xmax - boxA.xmin + 1.0,
                  c.followsBox)
            << c.id;
    }

    // The sphere about (1,1,1): its control points span the sphere's box.
    VornNurbs sphere;
    ASSERT_TRUE(kest_mesh_create_sphere_nurbs(sphere, kest_as<stp_spherical_surface>(at(10))));
    const VornBox3 box = control_box(sphere);
    EXPECT_NEAR(box.zmin, -1.0, 1e-9);
    EXPECT_NEAR(box.zmax, 3.0, 1e-9);

    // Without a box a cylinder about its placement is still a piece with length.
    VornNurbs cylinder;
    ASSERT_TRUE(kest_mesh_create_surface_nurbs(cylinder, nullptr, surface(12), nullptr, nullptr));
    const VornBox3 cbox = control_box(cylinder);
    EXPECT_GT(cbox.zmax - cbox.zmin, 1.0);
}

// A torus of negative major radius (#19, about (1, 1, 1)) is the torus of the opposite radius: every
// point of its spline lies on that one, and the spline covers it as the positive torus's (#15) does.
TEST(Splines, TorusOfNegativeMajorRadiusIsTheTorusOfTheOppositeRadius)
{
    ASSERT_TRUE(design().design) << design().messages;
    VornNurbs negative, positive;
    int bounded = -1;
    ASSERT_TRUE(kest_mesh_create_surface_nurbs(negative, &bounded, surface(19), nullptr, nullptr));
    EXPECT_EQ(bounded, 1);
    ASSERT_TRUE(kest_mesh_create_surface_nurbs(positive, nullptr, surface(15), nullptr, nullptr));
    const VornBox3 a = control_box(negative), b = control_box(positive);
    EXPECT_NEAR(a.xmin, b.xmin, 1e-9);
    EXPECT_NEAR(a.xmax, b.xmax, 1e-9);
    EXPECT_NEAR(a.zmin, b.zmin, 1e-9);
    EXPECT_NEAR(a.zmax, b.zmax, 1e-9);
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            const double u = negative.minU() + (negative.maxU() - negative.minU()) * i / 8.0;
            const double v = negative.minV() + (negative.maxV() - negative.minV()) * j / 8.0;
            double p[3];
            ASSERT_TRUE(negative.eval(p, u, v));
            const double rho = std::hypot(p[0] - 1.0, p[1] - 1.0);
            EXPECT_NEAR(std::hypot(rho - 4.0, p[2] - 1.0), 1.0, 1e-9) << u << ", " << v;
        }
    }
}

// A profile line is bounded by the face's box revolved about the axis: the surface stays near the face,
// which is not a sliver of its parameters (it ran five box extents past it at both ends).
TEST(Splines, RevolvedProfileLineRunsALittlePastTheFace)
{
    VornBox3 face = cube(1);
    face.zmin = 0.0;
    VornNurbs revolved;
    ASSERT_TRUE(
        kest_mesh_create_revolution_nurbs(revolved, kest_as<stp_surface_of_revolution>(at(164)), &face, nullptr));
    const VornBox3 box = control_box(revolved);
    EXPECT_LE(box.zmin, 0.0);
    EXPECT_GE(box.zmax, 1.0);
    EXPECT_GT(box.zmin, -0.1);
    EXPECT_LT(box.zmax, 1.1);
}

TEST(Splines, ConeKeepsTheNappeOfItsFace)
{
    // A box reaching across the apex at z = -1.
    VornBox3 across = cube(3);
    VornNurbs both;
    ASSERT_TRUE(kest_mesh_create_cone_nurbs(both, kest_as<stp_conical_surface>(at(13)), &across, nullptr));
    EXPECT_LT(control_box(both).zmin, -1.5);

    // Built for the face (its vertex at z = 2), only the upper nappe from the apex.
    VornNurbs upper;
    int flag = -1;
    EXPECT_EQ(kest_mesh_create_nurbs_suface(upper, &flag, kest_as<stp_face>(at(27)), nullptr), 1);
    EXPECT_EQ(flag, 0);
    ASSERT_FALSE(upper.isEmpty());
    EXPECT_NEAR(control_box(upper).zmin, -1.0, 1e-9);
    EXPECT_EQ(both.controlPointCount() * 2, upper.controlPointCount() * 3);

    // Heights within 1e-6 on both sides of the apex: the nappe below it, up to the apex.
    VornNurbs slack;
    EXPECT_EQ(kest_mesh_create_nurbs_suface(slack, nullptr, kest_as<stp_face>(at(43)), nullptr), 1);
    ASSERT_FALSE(slack.isEmpty());
    EXPECT_NEAR(control_box(slack).zmax, -1.0, 1e-9);
    EXPECT_EQ(slack.controlPointCount(), upper.controlPointCount());
    // The slack scales with the cone: the larger copy chooses the same nappe.
    VornNurbs larger;
    EXPECT_EQ(kest_mesh_create_nurbs_suface(larger, nullptr, kest_as<stp_face>(at(56)), nullptr), 1);
    ASSERT_FALSE(larger.isEmpty());
    EXPECT_NEAR(control_box(larger).zmax, -1000.0, 1e-6);
}

TEST(Splines, FaceResultsAndFailures)
{
    // No geometry: 1, spline untouched.
    VornNurbs none;
    EXPECT_EQ(kest_mesh_create_nurbs_suface(none, nullptr, kest_as<stp_face>(at(28)), nullptr), 1);
    EXPECT_TRUE(none.isEmpty());

    // A face against its surface answers 0 though its spline is complete; the separate call tells both.
    VornNurbs against;
    EXPECT_EQ(kest_mesh_create_nurbs_suface(against, nullptr, kest_as<stp_face>(at(29)), nullptr), 0);
    EXPECT_FALSE(against.isEmpty());
    int sense = -1;
    EXPECT_TRUE(kest_mesh_create_face_nurbs(against, nullptr, kest_as<stp_face>(at(29)), nullptr, &sense));
    EXPECT_EQ(sense, 0);

    struct Case {
        uint32_t id;
        const char* message;
    };
    const Case failures[] = {
        {14, "Offset surfaces not yet supported"},
        {141, "#141: rational B-spline surface with fewer weights than control points"},
        {142, "Unexpected NURBS surface type: b_spline_surface"},
        {16, "Unexpected surface type: rectangular_trimmed_surface"},
    };
    for (const Case& c : failures) {
        VornNurbs spline;
        std::string text = capture_messages([&] {
            EXPECT_FALSE(kest_mesh_create_surface_nurbs(spline, nullptr, surface(c.id), nullptr, nullptr)) << c.id;
        });
        EXPECT_NE(text.find(c.message), std::string::npos) << c.id << ": " << text;
    }
}

// An offset at distance 0 is its basis; one that offsets itself ends at the chain bound.
TEST(Splines, OffsetOfDistanceZeroIsItsBasis)
{
    VornNurbs sphere, offset;
    ASSERT_TRUE(kest_mesh_create_surface_nurbs(sphere, nullptr, surface(10), nullptr, nullptr));
    ASSERT_TRUE(kest_mesh_create_surface_nurbs(offset, nullptr, surface(17), nullptr, nullptr));
    ASSERT_EQ(offset.controlPointCount(), sphere.controlPointCount());
    for (int i = 0; i < sphere.controlPointCount(); ++i) {
        double a[4], b[4];
        ASSERT_TRUE(sphere.getControlPointRaw(a, i) && offset.getControlPointRaw(b, i));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], b[k]) << i;
    }
    VornNurbs cycle;
    capture_messages([&] { EXPECT_FALSE(kest_mesh_create_surface_nurbs(cycle, nullptr, surface(18), nullptr, nullptr)); });
}

TEST(Splines, ControlPointsAreStoredUFastest)
{
    VornNurbs net;
    ASSERT_TRUE(kest_mesh_create_bspline_surface_nurbs(net, kest_as<stp_b_spline_surface>(at(140)), 0.0));
    ASSERT_EQ(net.controlPointCountU(), 4);
    ASSERT_EQ(net.controlPointCountV(), 3);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            double p[4];
            ASSERT_TRUE(net.getControlPointRaw(p, j * 4 + i));
            EXPECT_EQ(p[0], i);
            EXPECT_EQ(p[1], j);
            EXPECT_EQ(p[2], i * j);
        }
    }
}

TEST(Splines, KnotsWrittenOncePerMultiplicityGiveTheSameSurface)
{
    VornNurbs grouped, repeated;
    ASSERT_TRUE(kest_mesh_create_bspline_surface_nurbs(grouped, kest_as<stp_b_spline_surface>(at(140)), 0.0));
    ASSERT_TRUE(kest_mesh_create_bspline_surface_nurbs(repeated, kest_as<stp_b_spline_surface>(at(143)), 0.0));
    for (double u : {0.0, 0.3, 1.0}) {
        for (double v : {0.0, 0.6, 1.0}) {
            double a[3], b[3];
            ASSERT_TRUE(grouped.eval(a, u, v));
            ASSERT_TRUE(repeated.eval(b, u, v));
            for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], b[k]) << u << " " << v;
        }
    }
}

// Within the uncertainty the rounded knots are mended (see kest_spline_knot_counts); beyond it, or where
// the vanishing points lie far from the rest (#144's rows a unit apart), the surface is refused, named.
TEST(Splines, KnotsTakenMoreTimesThanTheOrderAreMendedOrRefusedNamed)
{
    VornNurbs mended, clean;
    ASSERT_TRUE(kest_mesh_create_bspline_surface_nurbs(mended, kest_as<stp_b_spline_surface>(at(145)), 1e-3));
    ASSERT_TRUE(kest_mesh_create_bspline_surface_nurbs(clean, kest_as<stp_b_spline_surface>(at(146)), 0.0));
    for (double u : {0.0, 0.4, 1.0}) {
        for (double v : {0.0, 0.3, 0.5, 0.8, 1.0}) {
            double a[3], b[3];
            ASSERT_TRUE(mended.eval(a, u, v));
            ASSERT_TRUE(clean.eval(b, u, v));
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << u << " " << v;
        }
    }
    const struct {
        uint32_t id;
        double uncertainty;
        const char* message;
    } refused[] = {
        {144, 1e-3, "#144: knot 1 taken 4 times, more than the order 2"},
        {145, 1e-4, "#145: knot 0.5 taken 3 times, more than the order 2"},
    };
    for (const auto& r : refused) {
        VornNurbs out;
        const std::string text = capture_messages([&] {
            EXPECT_FALSE(kest_mesh_create_bspline_surface_nurbs(out, kest_as<stp_b_spline_surface>(at(r.id)),
                                                                r.uncertainty));
        });
        EXPECT_NE(text.find(r.message), std::string::npos) << text;
    }
}

}  // namespace
