// A sphere written as one exact rational spline face without loops, faceted by the patch faceter
// alone: the faceting scales with the part, so every radius gives a closed mesh of the sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/kest_meshing.h"
#include "support/mesh_checks.h"
#include "vorn/mesh/patch/facet_patches.h"

namespace {

// The instance lines of a loopless sphere of radius r about the origin, as an exact degree-2
// rational spline (nine columns round the axis, five rows from pole to pole); the solid is #8.
std::string spline_sphere(double r)
{
    const double w = std::sqrt(0.5);
    const int circle[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const int profile[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};  // distance from the axis, height
    std::string points, net = "(", weights = "(";
    char line[160];
    int id = 20;
    for (int i = 0; i < 9; ++i) {
        net += i ? ",(" : "(";
        weights += i ? ",(" : "(";
        for (int j = 0; j < 5; ++j) {
            std::snprintf(line, sizeof line, "#%d=CARTESIAN_POINT('',(%.17g,%.17g,%.17g));\n", id,
                          r * circle[i][0] * profile[j][0], r * circle[i][1] * profile[j][0], r * profile[j][1]);
            points += line;
            std::snprintf(line, sizeof line, "%s#%d", j ? "," : "", id++);
            net += line;
            std::snprintf(line, sizeof line, "%s%.17g", j ? "," : "", (i % 2 ? w : 1.0) * (j % 2 ? w : 1.0));
            weights += line;
        }
        net += ")", weights += ")";
    }
    net += ")", weights += ")";
    return points +
           "#5=(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,2," + net + ",.UNSPECIFIED.,.T.,.F.,.F.) "
           "B_SPLINE_SURFACE_WITH_KNOTS((3,2,2,2,3),(3,2,3),(0.,1.5707963267948966,3.141592653589793,"
           "4.71238898038469,6.283185307179586),(-1.5707963267948966,0.,1.5707963267948966),.UNSPECIFIED.) "
           "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(" + weights + ") REPRESENTATION_ITEM('') SURFACE());\n"
           "#6=ADVANCED_FACE('',(),#5,.T.);\n"
           "#7=CLOSED_SHELL('',(#6));\n"
           "#8=MANIFOLD_SOLID_BREP('',#7);\n"
           "#9=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
           "#10=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
           "#11=( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );\n"
           "#12=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#9,'distance_accuracy_value','');\n"
           "#13=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#12)) "
           "GLOBAL_UNIT_ASSIGNED_CONTEXT((#9,#10,#11)) REPRESENTATION_CONTEXT('','3D') );\n"
           "#14=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#8),#13);\n";
}

// The sphere faceted by the patch faceter alone: one face of the whole sphere, closed, of the
// sphere's volume.
void expect_whole_sphere(const KestDesign& d, uint32_t item, uint32_t representation, double r)
{
    ASSERT_TRUE(d.design) << d.messages;
    const VornMeshOptions options = kest_run_mesh_options(2);
    std::unique_ptr<KestMesh> mesh;
    const std::string messages =
        capture_messages([&] { mesh.reset(kest_mesh_make(d.at(item), d.at(representation), &options, nullptr)); });
    ASSERT_TRUE(mesh) << messages;
    ASSERT_EQ(kest_face_facets(*mesh), std::vector<int>(1, static_cast<int>(mesh->facets.count()))) << messages;
    EXPECT_GT(mesh->facets.count(), 1000u);
    expect_closed_manifold(*mesh);
    double volume = 0.0;
    test_mesh_volume_area(*mesh, &volume, nullptr);
    // Chords a ten-thousandth of the diagonal short of the surface cost about half that share.
    const double sphere = 4.0 / 3.0 * M_PI * r * r * r;
    EXPECT_NEAR(volume, sphere, 1e-3 * sphere);
}

// Near a pole the grid's patches are smaller than the chord tolerance: at radius 5 the front closed
// there, at 1, 3 and 100 it laid a triangle back over its neighbour and the face was given up.
TEST(KestMeshSplineSphere, PatchFaceterClosesLooplessSphereAtAnyRadius)
{
    for (double r : {1.0, 3.0, 5.0, 100.0}) {
        SCOPED_TRACE(r);
        expect_whole_sphere(KestDesign(spline_sphere(r), "kest_spline_sphere"), 8, 14, r);
    }
}

// A sphere whose one loop is its seam run both ways: the seam bounds nothing, and its ends at the
// poles are no loops the faceter must meet.
TEST(KestMeshSplineSphere, PatchFaceterTakesSphereBoundedOnlyByItsSeam)
{
    expect_whole_sphere(KestDesign(std::string(PLYDRUM_SOURCE_DIR) + "/tests/app/data/solids/sphere_rational_bspline.stp"), 64, 70,
                        10.0);
}

// The lower half of the spline sphere of radius r, closed by the disc at its equator (the solid is
// #8): the half's loop is the equator and its seam from the south pole, as real half spheres are
// written, so the seam's end at the pole lies on no loop once the seam is taken out.
std::string spline_half_sphere(double r)
{
    std::string text = spline_sphere(r);
    const std::string face = "#6=ADVANCED_FACE('',(),#5,.T.);\n#7=CLOSED_SHELL('',(#6));\n";
    const size_t at = text.find(face);
    if (at == std::string::npos) return std::string();
    char lines[2048];
    std::snprintf(lines, sizeof lines,
                  "#100=CARTESIAN_POINT('',(%.17g,0.,0.));\n#101=VERTEX_POINT('',#100);\n"
                  "#102=CARTESIAN_POINT('',(0.,0.,%.17g));\n#103=VERTEX_POINT('',#102);\n"
                  "#104=CARTESIAN_POINT('',(0.,0.,0.));\n#105=DIRECTION('',(0.,0.,1.));\n#106=DIRECTION('',(1.,0.,0.));\n"
                  "#107=AXIS2_PLACEMENT_3D('',#104,#105,#106);\n#108=CIRCLE('',#107,%.17g);\n"
                  "#109=EDGE_CURVE('',#101,#101,#108,.T.);\n"
                  "#110=DIRECTION('',(0.,-1.,0.));\n#111=AXIS2_PLACEMENT_3D('',#104,#110,#106);\n"
                  "#112=CIRCLE('',#111,%.17g);\n#113=EDGE_CURVE('',#103,#101,#112,.T.);\n"
                  "#114=ORIENTED_EDGE('',*,*,#113,.T.);\n#115=ORIENTED_EDGE('',*,*,#109,.F.);\n"
                  "#116=ORIENTED_EDGE('',*,*,#113,.F.);\n#117=EDGE_LOOP('',(#114,#115,#116));\n"
                  "#118=FACE_OUTER_BOUND('',#117,.T.);\n#6=ADVANCED_FACE('',(#118),#5,.T.);\n"
                  "#119=ORIENTED_EDGE('',*,*,#109,.T.);\n#120=EDGE_LOOP('',(#119));\n"
                  "#121=FACE_OUTER_BOUND('',#120,.T.);\n#122=PLANE('',#107);\n"
                  "#123=ADVANCED_FACE('',(#121),#122,.T.);\n#7=CLOSED_SHELL('',(#6,#123));\n",
                  r, -r, r, r);
    return text.replace(at, face.size(), lines);
}

std::vector<std::string> g_givenUp;
void record_give_up(const VornMeshFace*, const VornSurface*, const char* step) { g_givenUp.push_back(step); }

}  // namespace

// A half sphere whose seam ends at the pole inside its loop: the seam's end there is the pole the
// front closes over, as on a whole sphere, and no lone point the patch faceter must give the face
// up for (it did, at the loops, at every radius).
TEST(KestMeshSplineSphere, PatchFaceterTakesHalfSphereWhoseSeamEndsAtThePole)
{
    for (double r : {1.0, 59.0}) {
        SCOPED_TRACE(r);
        const KestDesign d(spline_half_sphere(r), "kest_spline_half_sphere");
        ASSERT_TRUE(d.design) << d.messages;
        const VornMeshOptions options = kest_run_mesh_options(2);
        std::unique_ptr<KestMesh> mesh;
        g_givenUp.clear();
        vorn_patch_set_give_up_report(&record_give_up);
        const std::string messages =
            capture_messages([&] { mesh.reset(kest_mesh_make(d.at(8), d.at(14), &options, nullptr)); });
        vorn_patch_set_give_up_report(nullptr);
        ASSERT_TRUE(mesh) << messages;
        EXPECT_TRUE(g_givenUp.empty()) << g_givenUp.front();
        const std::vector<int> facets = kest_face_facets(*mesh);
        ASSERT_EQ(facets.size(), 2u);
        EXPECT_GT(facets[0], 100);
        expect_closed_manifold(*mesh);
        double volume = 0.0;
        test_mesh_volume_area(*mesh, &volume, nullptr);
        const double half = 2.0 / 3.0 * M_PI * r * r * r;
        EXPECT_NEAR(volume, half, 1e-3 * half);
    }
}
