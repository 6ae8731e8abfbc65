// Tests of surfaces at the parameters a file gives on them: a point found back at its parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kest/kest_file_surface.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface.h"
#include "support/kest_meshing.h"
#include "vorn/geom/points.h"

namespace {

// #5: circle of radius 5 about z; #9: the same circle as a rational B-spline on knots 0 to 4. Extruded
// along z by vectors of magnitude 1 (#21) and 2 (#22), and along (0, 1, 1) by 2 (#23); #24 the cylinder
// of radius 5 about z, #25 the circle #5 offset to x = 8 and turned about z (a torus). Angles in
// radians, lengths in millimetres. Lines, which have no ends: #32 along z through (5, 0, 0) turned
// about z (a cylinder, #33) and extruded along x by 2 (a plane, #38); #34 along (1, 0, 1) by 2 through
// (5, 0, 0) turned about z (a cone, #35).
const char* const kFileSurfaces =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,5.);\n"
    "#10=CARTESIAN_POINT('',(5.,0.,0.));\n#11=CARTESIAN_POINT('',(5.,5.,0.));\n#12=CARTESIAN_POINT('',(0.,5.,0.));\n"
    "#13=CARTESIAN_POINT('',(-5.,5.,0.));\n#14=CARTESIAN_POINT('',(-5.,0.,0.));\n#15=CARTESIAN_POINT('',(-5.,-5.,0.));\n"
    "#16=CARTESIAN_POINT('',(0.,-5.,0.));\n#17=CARTESIAN_POINT('',(5.,-5.,0.));\n"
    "#9=( BOUNDED_CURVE() B_SPLINE_CURVE(2,(#10,#11,#12,#13,#14,#15,#16,#17,#10),.CIRCULAR_ARC.,.T.,.F.) "
    "B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,1.,2.,3.,4.),.UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() "
    "RATIONAL_B_SPLINE_CURVE((1.,0.707106781186548,1.,0.707106781186548,1.,0.707106781186548,1.,"
    "0.707106781186548,1.)) REPRESENTATION_ITEM('') );\n"
    "#18=VECTOR('',#2,1.);\n#19=VECTOR('',#2,2.);\n#20=DIRECTION('',(0.,1.,1.));\n#26=VECTOR('',#20,2.);\n"
    "#21=SURFACE_OF_LINEAR_EXTRUSION('',#5,#18);\n#22=SURFACE_OF_LINEAR_EXTRUSION('',#5,#19);\n"
    "#23=SURFACE_OF_LINEAR_EXTRUSION('',#9,#26);\n#24=CYLINDRICAL_SURFACE('',#4,5.);\n"
    "#27=CARTESIAN_POINT('',(8.,0.,0.));\n#28=DIRECTION('',(0.,-1.,0.));\n#29=AXIS2_PLACEMENT_3D('',#27,#28,#3);\n"
    "#30=CIRCLE('',#29,2.);\n#31=AXIS1_PLACEMENT('',#1,#2);\n#25=SURFACE_OF_REVOLUTION('',#30,#31);\n"
    "#32=LINE('',#10,#18);\n#33=SURFACE_OF_REVOLUTION('',#32,#31);\n#36=DIRECTION('',(1.,0.,1.));\n"
    "#37=VECTOR('',#3,2.);\n#39=VECTOR('',#36,2.);\n#34=LINE('',#10,#39);\n#35=SURFACE_OF_REVOLUTION('',#34,#31);\n"
    "#38=SURFACE_OF_LINEAR_EXTRUSION('',#32,#37);\n"
    "#50=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
    "#51=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
    "#52=( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );\n"
    "#53=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#50,'distance_accuracy_value','');\n"
    "#54=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#53)) "
    "GLOBAL_UNIT_ASSIGNED_CONTEXT((#50,#51,#52)) REPRESENTATION_CONTEXT('','3D') );\n"
    "#55=SHAPE_REPRESENTATION('',(#24),#54);\n";

// A point of the surface, and a point a few micrometres off it (as a vertex a writer placed there), are
// found back at the file's parameters: an extrusion's v in units of its vector (not of its direction
// ratios, nor the spline the surface is faceted as, whose v is 0.5 on the profile), its profile's own
// parameter as u.
TEST(KestFileSurface, PointsAreFoundAtTheFileParameters)
{
    KestDesign d(kFileSurfaces, "kest_file_surface");
    ASSERT_TRUE(d.design) << d.messages;
    auto* representation = kest_as<stp_representation>(d.at(55));
    const struct {
        uint32_t id;
        double uv[2];
        double period;  // of u
        const char* what;
    } cases[] = {
        {21, {0.0, 0.0}, 2 * M_PI, "extruded circle on its profile"},
        {21, {2.0, 3.0}, 2 * M_PI, "extruded circle above its profile"},
        {21, {4.0, -2.5}, 2 * M_PI, "extruded circle below its profile"},
        {22, {1.0, 1.5}, 2 * M_PI, "extruded circle by a vector of magnitude 2"},
        {23, {0.0, 0.0}, 4.0, "B-spline circle extruded askew on its profile"},
        {23, {1.5, 2.0}, 4.0, "B-spline circle extruded askew"},
        {23, {3.5, -1.0}, 4.0, "B-spline circle extruded askew, below"},
        {24, {1.0, 4.0}, 2 * M_PI, "cylinder"},
        {25, {1.0, 2.0}, 2 * M_PI, "circle turned about an axis"},
        {33, {0.5, 7.0}, 2 * M_PI, "line turned about a parallel axis"},
        {33, {5.0, -40.0}, 2 * M_PI, "line turned about a parallel axis, far below its point"},
        {35, {2.0, 1.5}, 2 * M_PI, "line turned about an axis it meets"},
        {38, {3.0, -4.0}, HUGE_VAL, "line extruded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KestFileSurface surface;
        std::string why;
        ASSERT_TRUE(surface.prepare(kest_as<stp_surface>(d.at(c.id)), representation, &why)) << why;
        double p[3];
        ASSERT_TRUE(surface.at(p, c.uv));
        for (const double off : {0.0, 0.004}) {
            // Off along the axis-free direction x y z alike: off every surface here.
            const double q[3] = {p[0] + off, p[1] + off, p[2] + off};
            double found[2], back[3];
            ASSERT_TRUE(surface.locate(found, q)) << off;
            ASSERT_TRUE(surface.at(back, found));
            EXPECT_LE(vorn_pt3_distance(back, q), vorn_pt3_distance(p, q) + 1e-9) << off;
            if (off > 0.0) continue;
            EXPECT_NEAR(std::remainder(found[0] - c.uv[0], c.period), 0.0, 1e-7);
            EXPECT_NEAR(found[1], c.uv[1], 1e-7);
        }
    }
}

// A torus of negative major radius (SolidWorks writes one, major -29 and minor 30, for a fillet's inner
// faces) is read as written: its point at the file's (u, v) is c + (R + r cos v)(x cos u + y sin u) +
// r sin v z, the formula at the radius given, and a point of it is found back at those parameters. A
// plain torus is the check that the formula is the surface's.
TEST(KestFileSurface, TorusOfNegativeMajorRadiusIsReadAsWritten)
{
    const std::string text = std::string(kFileSurfaces) +
                             "#60=TOROIDAL_SURFACE('',#4,20.,5.);\n#61=TOROIDAL_SURFACE('',#4,-20.,5.);\n"
                             "#62=TOROIDAL_SURFACE('',#4,-29.,30.);\n";
    KestDesign d(text.c_str(), "kest_file_surface_torus");
    ASSERT_TRUE(d.design) << d.messages;
    auto* representation = kest_as<stp_representation>(d.at(55));
    const struct {
        uint32_t id;
        double major, minor;
        double uv[2];
        const char* what;
    } cases[] = {
        {60, 20.0, 5.0, {1.0, 2.0}, "ring torus"},
        {61, -20.0, 5.0, {1.0, 2.0}, "ring torus of negative major radius"},
        {61, -20.0, 5.0, {4.0, 0.5}, "ring torus of negative major radius, its far side"},
        // Away from the circle where the spindle's sheets cross, whose points have two parameter pairs.
        {62, -29.0, 30.0, {0.5, 2.5}, "spindle torus of negative major radius, the outer sheet"},
        {62, -29.0, 30.0, {5.5, -2.0}, "spindle torus of negative major radius, the outer sheet below"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KestFileSurface surface;
        std::string why;
        const std::string said = capture_messages([&] { EXPECT_TRUE(surface.prepare(kest_as<stp_surface>(d.at(c.id)), representation, &why)) << why; }); ASSERT_TRUE(said.empty()) << said;
        double p[3];
        ASSERT_TRUE(surface.at(p, c.uv));
        const double ring = c.major + c.minor * std::cos(c.uv[1]);
        const double expected[3] = {ring * std::cos(c.uv[0]), ring * std::sin(c.uv[0]), c.minor * std::sin(c.uv[1])};
        EXPECT_LT(vorn_pt3_distance(p, expected), 1e-9);
        double found[2];
        ASSERT_TRUE(surface.locate(found, p));
        EXPECT_NEAR(std::remainder(found[0] - c.uv[0], 2 * M_PI), 0.0, 1e-7);
        EXPECT_NEAR(std::remainder(found[1] - c.uv[1], 2 * M_PI), 0.0, 1e-7);
    }
}

}  // namespace
