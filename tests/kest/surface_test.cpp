// Tests of surface objects made from STEP surfaces: points and normals on the analytic shape, cone
// nappes, offsets, swept surfaces and the spline fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "kest/kest_mesh_make.h"
#include "kest/kest_surface.h"
#include "merlo/classes/core/stp_surface_of_linear_extrusion.h"
#include "kest/kest_units.h"
#include "merlo/classes/a-b/stp_advanced_brep_shape_representation.h"
#include "merlo/classes/core/stp_curve_bounded_surface.h"
#include "merlo/classes/core/stp_face_surface.h"
#include "merlo/classes/core/stp_plane.h"
#include "merlo/classes/core/stp_surface.h"
#include "support/kest_meshing.h"
#include "support/mesh_checks.h"
#include "vorn/geom/surface_checks.h"
#include "vorn/geom/VornConicalSurface.h"
#include "vorn/geom/VornDegenerateToroidalSurface.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornOffsetSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/VornSurfaceOfLinearExtrusion.h"
#include "vorn/geom/VornSurfaceOfRevolution.h"
#include "vorn/geom/VornSurface.h"

namespace {

// Surfaces placed at (0,0,5), axis z, x axis x; vertices for the cone faces.
const std::string kSurfaces =
    "#1=CARTESIAN_POINT('',(0.,0.,5.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
    // The same plane placed with a reference direction not perpendicular to its axis.
    "#5=DIRECTION('',(1.,0.,1.));\n#6=AXIS2_PLACEMENT_3D('',#1,#2,#5);\n#7=PLANE('',#6);\n"
    "#10=PLANE('',#4);\n#11=CYLINDRICAL_SURFACE('',#4,2.);\n#12=SPHERICAL_SURFACE('',#4,3.);\n"
    "#13=TOROIDAL_SURFACE('',#4,5.,1.);\n#14=DEGENERATE_TOROIDAL_SURFACE('',#4,1.,2.,.F.);\n"
    "#17=DEGENERATE_TOROIDAL_SURFACE('',#4,1.,2.,.T.);\n"
    // 45 degrees (radians: no context), radius 1 at z = 5: the apex lies at z = 4.
    "#15=CONICAL_SURFACE('',#4,1.,0.785398163397448);\n"
    "#16=CYLINDRICAL_SURFACE('',#4,0.);\n"
    // Extrusion of a circle of radius 2 along (0,0,2) (magnitude 10 not applied).
    "#20=CIRCLE('',#4,2.);\n#21=VECTOR('',#2,10.);\n#22=DIRECTION('',(0.,0.,2.));\n#23=VECTOR('',#22,10.);\n"
    "#24=SURFACE_OF_LINEAR_EXTRUSION('',#20,#23);\n"
    // A line at distance 3 from the z axis, revolved about it.
    "#30=CARTESIAN_POINT('',(3.,0.,0.));\n#31=LINE('',#30,#21);\n#32=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#33=AXIS1_PLACEMENT('',#32,#2);\n#34=SURFACE_OF_REVOLUTION('',#31,#33);\n"
    // A quarter cylinder of radius 1 as a rational B-spline (complex instance), and a 1 x 4 net.
    "#40=CARTESIAN_POINT('',(1.,0.,0.));\n#41=CARTESIAN_POINT('',(1.,0.,1.));\n"
    "#42=CARTESIAN_POINT('',(1.,1.,0.));\n#43=CARTESIAN_POINT('',(1.,1.,1.));\n"
    "#44=CARTESIAN_POINT('',(0.,1.,0.));\n#45=CARTESIAN_POINT('',(0.,1.,1.));\n"
    "#46=( BOUNDED_SURFACE() B_SPLINE_SURFACE(2,1,((#40,#41),(#42,#43),(#44,#45)),.UNSPECIFIED.,.F.,.F.,.F.) "
    "B_SPLINE_SURFACE_WITH_KNOTS((3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() "
    "RATIONAL_B_SPLINE_SURFACE(((1.,1.),(0.707106781186548,0.707106781186548),(1.,1.))) "
    "REPRESENTATION_ITEM('') SURFACE() );\n"
    "#47=B_SPLINE_SURFACE_WITH_KNOTS('',0,3,((#40,#41,#42,#43)),.UNSPECIFIED.,.F.,.F.,.F.,(1,1),(4,4),"
    "(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
    "#48=OFFSET_SURFACE('',#46,0.5,.F.);\n#49=OFFSET_SURFACE('',#10,1.,.F.);\n"
    "#50=OFFSET_SURFACE('',#48,0.25,.F.);\n"
    // Cone faces: vertices above the apex, below it, within the uncertainty about it (spread further
    // below), and a face bounded by a vertex loop.
    "#60=CARTESIAN_POINT('',(2.,0.,6.));\n#61=CARTESIAN_POINT('',(0.,1.,3.));\n"
    "#62=CARTESIAN_POINT('',(0.,0.,3.999999995));\n#59=CARTESIAN_POINT('',(0.,0.,4.000000002));\n"
    "#63=VERTEX_POINT('',#60);\n#64=VERTEX_POINT('',#61);\n#65=VERTEX_POINT('',#62);\n#58=VERTEX_POINT('',#59);\n"
    "#66=EDGE_CURVE('',#63,#63,#20,.T.);\n#67=EDGE_CURVE('',#64,#64,#20,.T.);\n#68=EDGE_CURVE('',#65,#58,#20,.T.);\n"
    "#69=ORIENTED_EDGE('',*,*,#66,.T.);\n#70=ORIENTED_EDGE('',*,*,#67,.T.);\n#71=ORIENTED_EDGE('',*,*,#68,.T.);\n"
    "#72=EDGE_LOOP('',(#69));\n#73=EDGE_LOOP('',(#70));\n#74=EDGE_LOOP('',(#71));\n#75=VERTEX_LOOP('',#65);\n"
    "#76=FACE_OUTER_BOUND('',#72,.T.);\n#77=FACE_OUTER_BOUND('',#73,.T.);\n#78=FACE_OUTER_BOUND('',#74,.T.);\n"
    "#79=FACE_OUTER_BOUND('',#75,.T.);\n"
    "#80=ADVANCED_FACE('',(#76),#15,.T.);\n#81=ADVANCED_FACE('',(#77),#15,.T.);\n"
    "#82=ADVANCED_FACE('',(#78),#15,.T.);\n#83=ADVANCED_FACE('',(#79),#15,.T.);\n"
    "#84=ADVANCED_FACE('',(#76),#50,.T.);\n#85=ADVANCED_FACE('',(#76),#49,.T.);\n"
    "#86=ADVANCED_FACE('',(#76),#47,.T.);\n"
    // A curve-bounded surface on the cone whose boundary (a polyline) runs below the apex.
    "#90=CARTESIAN_POINT('',(1.,0.,3.));\n#91=CARTESIAN_POINT('',(0.,1.,3.));\n#92=POLYLINE('',(#90,#91));\n"
    "#93=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#92);\n#94=BOUNDARY_CURVE('',(#93),.F.);\n"
    "#95=CURVE_BOUNDED_SURFACE('',#15,(#94),.F.);\n#96=CURVE_BOUNDED_SURFACE('',#24,(#94),.F.);\n"
    // A plain torus whose tube (2) is wider than its ring (1), about the origin: faces with a vertex
    // on the inner sheet and on the outer one.
    "#100=AXIS2_PLACEMENT_3D('',#32,$,$);\n#101=TOROIDAL_SURFACE('',#100,1.,2.);\n"
    "#102=CARTESIAN_POINT('',(0.5,0.,1.3228756555322954));\n#103=CARTESIAN_POINT('',(3.,0.,0.));\n"
    "#104=VERTEX_POINT('',#102);\n#105=VERTEX_POINT('',#103);\n"
    "#106=EDGE_CURVE('',#104,#104,#20,.T.);\n#107=EDGE_CURVE('',#105,#105,#20,.T.);\n"
    "#108=ORIENTED_EDGE('',*,*,#106,.T.);\n#109=ORIENTED_EDGE('',*,*,#107,.T.);\n"
    "#110=EDGE_LOOP('',(#108));\n#111=EDGE_LOOP('',(#109));\n"
    "#112=FACE_OUTER_BOUND('',#110,.T.);\n#113=FACE_OUTER_BOUND('',#111,.T.);\n"
    "#114=ADVANCED_FACE('',(#112),#101,.T.);\n#115=ADVANCED_FACE('',(#113),#101,.T.);\n"
    // Offsets of distance 0 of the quarter cylinder and of the plane.
    "#116=OFFSET_SURFACE('',#46,0.,.F.);\n#117=OFFSET_SURFACE('',#10,0.,.F.);\n"
    "#118=ADVANCED_FACE('',(#76),#116,.T.);\n#119=ADVANCED_FACE('',(#76),#117,.T.);\n";

// The design, read once for the whole program.
KestDesign& surfaceDesign()
{
    static KestDesign* read = new KestDesign(kSurfaces, "kest_surfaces");
    return *read;
}
VornObject* objectAt(uint32_t id) { return surfaceDesign().at(id); }
stp_surface* surfaceAt(uint32_t id) { return kest_as<stp_surface>(objectAt(id)); }
stp_face* face(uint32_t id) { return kest_as<stp_face>(objectAt(id)); }

using Residual = std::function<double(const double* p)>;
using Normal = std::function<void(double* n, const double* p)>;

double radial(const double* p) { return std::hypot(p[0], p[1]); }

// Interior samples of the parameter range (2 wide where it is open) lie on the shape and their unit
// normals agree with the shape's outward normal.
void expect_on_shape(const VornSurface& s, const Residual& residual, const Normal& normal, const char* what)
{
    auto range = [](bool hasLo, double lo, bool hasHi, double hi, double* a, double* b) {
        *a = hasLo ? lo : hasHi ? hi - 2.0 : -1.0;
        *b = hasHi ? hi : *a + 2.0;
    };
    double u0, u1, v0, v1;
    range(s.hasUMin(), s.getUMin(), s.hasUMax(), s.getUMax(), &u0, &u1);
    range(s.hasVMin(), s.getVMin(), s.hasVMax(), s.getVMax(), &v0, &v1);
    for (int i = 1; i < 5; ++i) {
        for (int j = 1; j < 5; ++j) {
            const double uv[2] = {u0 + (u1 - u0) * i / 5.0, v0 + (v1 - v0) * j / 5.0};
            double p[3], n[3], expected[3];
            ASSERT_TRUE(s.eval(p, uv)) << what;
            ASSERT_TRUE(s.evalNormal(n, uv)) << what;
            EXPECT_NEAR(residual(p), 0.0, 1e-7) << what << " at " << uv[0] << "," << uv[1];
            normal(expected, p);
            EXPECT_GT(n[0] * expected[0] + n[1] * expected[1] + n[2] * expected[2], 0.999)
                << what << " normal at " << uv[0] << "," << uv[1];
        }
    }
}

void radial_normal(double* n, const double* p)
{
    const double r = radial(p);
    n[0] = p[0] / r;
    n[1] = p[1] / r;
    n[2] = 0.0;
}

TEST(Surfaces, AnalyticSurfacesLieOnTheirShapeWithOutwardNormals)
{
    ASSERT_TRUE(surfaceDesign().design) << surfaceDesign().messages;
    struct Case {
        uint32_t id;
        Residual residual;
        Normal normal;
    };
    const Case cases[] = {
        {10, [](const double* p) { return p[2] - 5.0; }, [](double* n, const double*) { n[0] = n[1] = 0, n[2] = 1; }},
        {11, [](const double* p) { return radial(p) - 2.0; }, radial_normal},
        {12, [](const double* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + (p[2] - 5) * (p[2] - 5)) - 3.0; },
         [](double* n, const double* p) { n[0] = p[0] / 3, n[1] = p[1] / 3, n[2] = (p[2] - 5) / 3; }},
        {13, [](const double* p) { return std::hypot(radial(p) - 5.0, p[2] - 5.0) - 1.0; },
         [](double* n, const double* p) {
             const double r = radial(p);
             n[0] = p[0] / r * (r - 5), n[1] = p[1] / r * (r - 5), n[2] = p[2] - 5;
         }},
        {24, [](const double* p) { return radial(p) - 2.0; }, radial_normal},
    };
    for (const Case& c : cases) {
        // The extrusion has a row on the face path only.
        std::unique_ptr<VornSurface> s(c.id == 24 ? kest_mesh_create_surface_for_face(face(80), surfaceAt(24), nullptr, nullptr)
                                                  : kest_mesh_create_surface(surfaceAt(c.id), nullptr, nullptr));
        ASSERT_TRUE(s) << "#" << c.id;
        const std::string what = "#" + std::to_string(c.id);
        expect_on_shape(*s, c.residual, c.normal, what.c_str());
    }

    // The plane's frame is the placement's.
    std::unique_ptr<VornSurface> plane(kest_mesh_create_plane_surface(kest_as<stp_plane>(objectAt(10)), nullptr));
    auto* planar = dynamic_cast<VornPlanarSurface*>(plane.get());
    ASSERT_TRUE(planar);
    double origin[3];
    ASSERT_TRUE(planar->evalUV(origin, 0.0, 0.0));
    EXPECT_EQ(origin[2], 5.0);

    // A skew reference is made perpendicular: the parameter directions turn about the stored normal.
    std::unique_ptr<VornSurface> skew(kest_mesh_create_plane_surface(kest_as<stp_plane>(objectAt(7)), nullptr));
    ASSERT_TRUE(skew);
    expect_on_shape(*skew, cases[0].residual, cases[0].normal, "#7");
    expect_fd_normals("#7", *skew, GridRange{-2, 2, -2, 2}, 1e-6, 1e-9);

    // The analytic extrusion keeps the axis direction as stored (a face on this closed one takes its
    // spline form).
    std::unique_ptr<VornSurface> extrusion(
        kest_mesh_create_extrusion_surface(kest_as<stp_surface_of_linear_extrusion>(objectAt(24)), nullptr, nullptr));
    auto* linear = dynamic_cast<VornSurfaceOfLinearExtrusion*>(extrusion.get());
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->direction[2], 2.0);
}

TEST(Surfaces, RevolvedLineIsACylinderAroundTheAxis)
{
    VornBox3 box;
    const double lo[3] = {-3, -3, -1}, hi[3] = {3, 3, 1};
    vorn_box3_add(&box, lo);
    vorn_box3_add(&box, hi);
    std::unique_ptr<VornSurface> s(kest_mesh_create_surface(surfaceAt(34), nullptr, &box));
    ASSERT_TRUE(dynamic_cast<VornSurfaceOfRevolution*>(s.get()));
    for (int i = 0; i < 8; ++i) {
        double p[3];
        ASSERT_TRUE(s->evalUV(p, i * 0.7, s->getVMin() + (s->getVMax() - s->getVMin()) * i / 7.0));
        EXPECT_NEAR(radial(p), 3.0, 1e-9) << i;
    }
}

TEST(Surfaces, ZeroRadiusIsRefused)
{
    std::string text = capture_messages([&] { EXPECT_EQ(kest_mesh_create_surface(surfaceAt(16), nullptr, nullptr), nullptr); });
    EXPECT_NE(text.find("#16: cylindrical_surface has no positive radius"), std::string::npos) << text;
}

TEST(Surfaces, WideTubeTorusKeepsTheSheetOfItsFace)
{
    // Ring 1, tube 2 about the origin. The outer sheet is the analytic degenerate torus; the inner
    // one a spline whose normal is the torus's parametric normal, into the inner sheet.
    const double inner[3] = {0.5, 0.0, 1.3228756555322954}, outer[3] = {3.0, 0.0, 0.0};
    struct Case {
        const char* what;
        std::function<VornSurface*()> make;
        const double* point;
        bool outerSheet;
    };
    const Case cases[] = {
        {"plain, vertex inside", [] { return kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(114)), nullptr, nullptr); },
         inner, false},
        {"plain, vertex outside", [] { return kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(115)), nullptr, nullptr); },
         outer, true},
        {"degenerate, inner selected", [] { return kest_mesh_create_surface(surfaceAt(14), nullptr, nullptr); }, nullptr, false},
        {"degenerate, outer selected", [] { return kest_mesh_create_surface(surfaceAt(17), nullptr, nullptr); }, nullptr, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VornSurface> s(c.make());
        ASSERT_TRUE(s) << c.what;
        if (c.outerSheet) {
            auto* torus = dynamic_cast<VornDegenerateToroidalSurface*>(s.get());
            ASSERT_TRUE(torus) << c.what;
            EXPECT_TRUE(torus->selectOuter) << c.what;
        } else {
            EXPECT_TRUE(dynamic_cast<VornNurbsSurface*>(s.get())) << c.what;
        }
        if (!c.point) continue;
        // The face's vertex is found on the surface again, with the torus's normal there.
        std::unique_ptr<VornSurfaceSolver> solver(s->makeSolver(1e-9));
        ASSERT_TRUE(solver) << c.what;
        double uv[2], dist = -1.0, back[3], n[3];
        ASSERT_TRUE(solver->solve(uv, &dist, c.point)) << c.what;
        ASSERT_TRUE(s->eval(back, uv));
        ASSERT_TRUE(s->evalNormal(n, uv));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c.point[k], 1e-7) << c.what;
        // Away from the tube's centre circle point in the vertex's own half plane (ring at +1 for
        // the outer sheet), towards it for the inner sheet (ring at -1 on the other side).
        const double ring = c.outerSheet ? 1.0 : -1.0;
        const double away[3] = {c.point[0] - ring, c.point[1], c.point[2]};
        const double dot = (n[0] * away[0] + n[1] * away[1] + n[2] * away[2]) / 2.0;
        EXPECT_NEAR(dot, c.outerSheet ? 1.0 : -1.0, 1e-6) << c.what;
    }
}

TEST(Surfaces, ConeNappeComesFromTheFaceVertices)
{
    struct Case {
        uint32_t face;
        int branch;  // 0: no surface
        const char* message;
    };
    const Case cases[] = {
        {80, 1, ""},                                                 // vertex above the apex
        {81, -1, ""},                                                // vertex below the apex
        {82, 0, "Could not resolve cone, possible on negative branch"},  // about the apex
        {83, 1, ""},                                                 // vertex loop: no point, fallback
    };
    for (const Case& c : cases) {
        VornSurface* made = nullptr;
        std::string text = capture_messages([&] {
            made = kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(c.face)), nullptr, nullptr);
        });
        std::unique_ptr<VornSurface> s(made);
        if (c.branch == 0) {
            EXPECT_EQ(made, nullptr) << c.face;
            EXPECT_NE(text.find(c.message), std::string::npos) << c.face << text;
            continue;
        }
        auto* cone = dynamic_cast<VornConicalSurface*>(made);
        ASSERT_TRUE(cone) << c.face << text;
        EXPECT_EQ(cone->branch, c.branch) << c.face;
        EXPECT_NEAR(cone->apexParam, -1.0, 1e-12);
        // On the chosen nappe the radius is |1 + v| at height 5 + v; normals point away from the axis.
        expect_on_shape(
            *cone, [](const double* p) { return radial(p) - std::fabs(1.0 + (p[2] - 5.0)); },
            [&](double* n, const double* p) {
                radial_normal(n, p);
                n[2] = c.branch > 0 ? -1.0 : 1.0;
                const double l = std::sqrt(2.0);
                n[0] /= l, n[1] /= l, n[2] /= l;
            },
            "cone");
    }

    // From the boundaries of a curve-bounded surface: the polyline runs below the apex.
    std::unique_ptr<VornSurface> bounded(
        kest_mesh_create_bounded_surface(kest_as<stp_curve_bounded_surface>(objectAt(95)), nullptr, nullptr));
    auto* cone = dynamic_cast<VornConicalSurface*>(bounded.get());
    ASSERT_TRUE(cone);
    EXPECT_EQ(cone->branch, -1);

    // Without a face the cone is a spline.
    std::unique_ptr<VornSurface> bare(kest_mesh_create_surface(surfaceAt(15), nullptr, nullptr));
    EXPECT_TRUE(dynamic_cast<VornNurbsSurface*>(bare.get()));
}

TEST(Surfaces, SplineFallbackAndOffsets)
{
    // The rational quarter cylinder.
    std::unique_ptr<VornSurface> spline(kest_mesh_create_surface(surfaceAt(46), nullptr, nullptr));
    ASSERT_TRUE(dynamic_cast<VornNurbsSurface*>(spline.get()));
    for (int i = 0; i <= 4; ++i) {
        double p[3];
        ASSERT_TRUE(spline->evalUV(p, i / 4.0, 0.5));
        EXPECT_NEAR(radial(p), 1.0, 1e-9) << i;
    }

    // An extrusion under a curve-bounded surface has no analytic row there: a spline.
    std::unique_ptr<VornSurface> swept(
        kest_mesh_create_bounded_surface(kest_as<stp_curve_bounded_surface>(objectAt(96)), nullptr, nullptr));
    EXPECT_TRUE(dynamic_cast<VornNurbsSurface*>(swept.get()));

    // A 1 x 4 net: silently nothing on the face path, an error on the bare path.
    std::string text = capture_messages([&] { EXPECT_EQ(kest_mesh_create_surface_for_face(face(86), surfaceAt(47), nullptr, nullptr), nullptr); });
    EXPECT_EQ(text.find("Could not create surface"), std::string::npos) << text;
    text = capture_messages([&] { EXPECT_EQ(kest_mesh_create_surface(surfaceAt(47), nullptr, nullptr), nullptr); });
    EXPECT_NE(text.find("Could not create surface"), std::string::npos) << text;

    // An offset of an offset of the quarter cylinder: radius 1 + 0.5 + 0.25.
    std::unique_ptr<VornSurface> offset(
        kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(84)), nullptr, nullptr));
    auto* outer = dynamic_cast<VornOffsetSurface*>(offset.get());
    ASSERT_TRUE(outer);
    EXPECT_TRUE(dynamic_cast<VornOffsetSurface*>(outer->basis));
    for (int i = 0; i <= 4; ++i) {
        double p[3];
        ASSERT_TRUE(outer->evalUV(p, i / 4.0, 0.5));
        EXPECT_NEAR(radial(p), 1.75, 1e-7) << i;
    }

    // At distance 0 an offset is its basis, an open plane too.
    std::unique_ptr<VornSurface> onSpline(kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(118)), nullptr, nullptr));
    EXPECT_TRUE(dynamic_cast<VornNurbsSurface*>(onSpline.get()));
    std::unique_ptr<VornSurface> onPlane(kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(119)), nullptr, nullptr));
    EXPECT_TRUE(dynamic_cast<VornPlanarSurface*>(onPlane.get()));

    // An offset plane is open on every side: without the face's box nothing (and a warning).
    capture_messages(
        [] { EXPECT_EQ(kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(85)), nullptr, nullptr), nullptr); });
    // With the face's box it is searched over the part of the plane under that box (grown by the
    // offset): points of the offset plane z = 6 are found on it.
    VornBox3 box;
    vorn_box3_add_xyz(&box, -1.0, -2.0, 6.0);
    vorn_box3_add_xyz(&box, 3.0, 4.0, 6.0);
    std::unique_ptr<VornSurface> boxed(
        kest_mesh_create_face_surface(kest_as<stp_face_surface>(objectAt(85)), nullptr, &box));
    ASSERT_TRUE(dynamic_cast<VornOffsetSurface*>(boxed.get()));
    EXPECT_TRUE(boxed->isBounded());
    EXPECT_LE(boxed->getUMin(), -1.0);
    EXPECT_GE(boxed->getUMax(), 3.0);
    EXPECT_LE(boxed->getVMin(), -2.0);
    EXPECT_GE(boxed->getVMax(), 4.0);
    std::unique_ptr<VornSurfaceSolver> solver(boxed->makeSolver(1e-6));
    ASSERT_TRUE(solver);
    for (const auto& xy : {std::pair<double, double>{0.0, 0.0}, {2.5, -1.5}, {-0.5, 3.5}}) {
        const double point[3] = {xy.first, xy.second, 6.0};
        double uv[2], dist = 1.0, back[3];
        capture_messages([&] { ASSERT_TRUE(solver->solve(uv, &dist, point)); });
        ASSERT_TRUE(boxed->eval(back, uv));
        EXPECT_NEAR(back[0], point[0], 1e-5);
        EXPECT_NEAR(back[1], point[1], 1e-5);
        EXPECT_NEAR(back[2], point[2], 1e-5);
    }
}

// The screw of the shared samples: its head is a dome on the inner sheet of a torus whose tube (54.9)
// is wider than its ring (8.25). Faceted on the wrong sheet, or inside out, the dome left the head
// (it reached 100 mm below it) and the volume came out negative.
TEST(Surfaces, RealScrewDomeStaysOnTheHead)
{
    const std::string path = std::string(PLYDRUM_SHARED_DIR) + "/data/step/screw.step";
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) GTEST_SKIP() << "no shared sample files";
    std::fclose(probe);
    KestDesign screw(path);
    ASSERT_TRUE(screw.design) << screw.messages;
    kest_resolve_units(screw.design);
    const auto representations = kest_instances(screw.design, &stp_advanced_brep_shape_representation::s_type);
    ASSERT_EQ(representations.size(), 1u);
    std::unique_ptr<KestMesh> mesh;
    capture_messages([&] { mesh.reset(kest_mesh_make(screw.at(12), representations[0], nullptr, nullptr)); });
    ASSERT_TRUE(mesh);
    expect_closed_manifold(*mesh);
    double volume = 0.0;
    test_mesh_volume_area(*mesh, &volume, nullptr);
    // A head of radius 10 and a shank of radius 5 about 37 mm long in all.
    EXPECT_GT(volume, 3000.0);
    EXPECT_LT(volume, 4500.0);
    for (uint32_t i = 0; i < mesh->getVertexCount(); ++i) {
        const double z = mesh->vertices[3 * i + 2];
        ASSERT_TRUE(z > -35.0 && z < 8.0) << "vertex " << i << " at z " << z;
    }
}

}  // namespace
