// Tests of mesh making: closed meshes of small solids through the job manager, the cache, and faces that fail alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kest/KestMesh.h"
#include "kest/kest_mesh_make.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_manifold_solid_brep.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "support/chord_deviation.h"
#include "support/face_subset_mesh.h"
#include "support/facet_crossings.h"
#include "support/facet_orientation.h"
#include "support/kest_meshing.h"
#include "support/mesh_checks.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

struct Made {
    std::unique_ptr<KestMesh> mesh;
    std::string messages;
};

Made make(const KestDesign& d, uint32_t item, uint32_t representation, const VornMeshOptions* options = nullptr)
{
    Made m;
    m.messages = capture_messages([&] { m.mesh.reset(kest_mesh_make(d.at(item), d.at(representation), options, nullptr)); });
    return m;
}

std::string data_file(const char* name) { return std::string(PLYDRUM_TEST_DATA_DIR) + "/" + name; }

// A file of the shared sample files read, or null when they are absent.
std::unique_ptr<KestDesign> shared_design(const char* file)
{
    const std::string path = std::string(PLYDRUM_SHARED_DIR) + "/data/step/" + file;
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) return nullptr;
    std::fclose(probe);
    return std::make_unique<KestDesign>(path);
}

// The first manifold solid of the design, with its shape representation; null when there is none.
VornObject* first_solid(VornDesign* design, VornObject** shape)
{
    for (VornObject* representation : kest_instances(design, &stp_shape_representation::s_type)) {
        SetOfstp_representation_item* items =
            kest_ref(representation, kest_as<stp_shape_representation>(representation)->items);
        for (uint32_t i = 0; items && i < items->count(); ++i) {
            if (!kest_isa(items->get(i), &stp_manifold_solid_brep::s_type)) continue;
            *shape = representation;
            return items->get(i);
        }
    }
    return nullptr;
}

// A solid faceted with the options through the job manager, with the messages of the run.
std::unique_ptr<KestMesh> mesh_solid(VornObject* solid, VornObject* shape, const VornMeshOptions& options,
                                     std::string* messages)
{
    std::unique_ptr<KestMesh> mesh;
    *messages = capture_messages([&] {
        mesh.reset(kest_mesh_create(solid, shape, &options, nullptr));
        vorn_mesh_submit_jobs(mesh.get());
        vorn_mesh_wait_jobs(mesh.get());
    });
    return mesh;
}

// A solid faceted by the given algorithm (0 the automatic choice), with the messages of the run.
std::unique_ptr<KestMesh> mesh_solid(VornObject* solid, VornObject* shape, int algorithm, std::string* messages)
{
    VornMeshOptions options;
    options.algorithm = algorithm;
    return mesh_solid(solid, shape, options, messages);
}

// A STEP file with pieces of text replaced (each the first of its kind), read anew; null when one is
// not found.
std::unique_ptr<KestDesign> edited_file(const std::string& source,
                                        const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::string text;
    if (FILE* f = std::fopen(source.c_str(), "rb")) {
        for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
        std::fclose(f);
    }
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        if (at == std::string::npos) return nullptr;
        text.replace(at, from.size(), to);
    }
    // Named per process: ctest runs the tests of this program side by side.
    const std::string path = std::string(P_tmpdir) + "/kest_edited_cube-" + std::to_string(getpid()) + ".stp";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return nullptr;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    auto design = std::make_unique<KestDesign>(path);
    std::remove(path.c_str());
    return design;
}

// A STEP file with one piece of text replaced, read anew.
std::unique_ptr<KestDesign> edited_file(const std::string& source, const char* from, const std::string& to)
{
    return edited_file(source, {{from, to}});
}

// The sample cube with one instance line replaced (and extra lines added before it), read anew.
std::unique_ptr<KestDesign> edited_cube(const char* from, const std::string& to)
{
    return edited_file(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp", from, to);
}

// A fixture with one piece of text replaced, read anew, and its first solid meshed at the run's options,
// with the messages of the meshing; the mesh is null (and the test failed) where a step failed.
struct MadeSolid {
    std::unique_ptr<KestDesign> design;
    std::unique_ptr<KestMesh> mesh;
    std::string messages;
};

// `unit`, when given, replaces the file's first length unit, millimetres.
MadeSolid edited_solid(const std::string& path, const char* from, const char* to, const char* unit = nullptr)
{
    MadeSolid m;
    std::vector<std::pair<std::string, std::string>> edits = {{from, to}};
    if (unit) edits.emplace_back("SI_UNIT(.MILLI.,.METRE.)", unit);
    m.design = edited_file(path, edits);
    VornObject* shape = nullptr;
    VornObject* solid = m.design && m.design->design ? first_solid(m.design->design, &shape) : nullptr;
    if (!solid) {
        ADD_FAILURE() << "no solid in " << path << " edited";
        return m;
    }
    const VornMeshOptions options = kest_run_mesh_options();
    m.messages = capture_messages([&] { m.mesh.reset(kest_mesh_make(solid, shape, &options, nullptr)); });
    if (!m.mesh) ADD_FAILURE() << m.messages;
    return m;
}

// Every face of the mesh has facets, the mesh closes and encloses the volume within 0.1 %.
void expect_whole(KestMesh& mesh, double volume, const std::string& messages)
{
    const std::vector<int> facets = kest_face_facets(mesh);
    EXPECT_EQ(std::count_if(facets.begin(), facets.end(), [](int n) { return n <= 0; }), 0) << messages;
    expect_closed_manifold(mesh);
    double enclosed = 0.0;
    test_mesh_volume_area(mesh, &enclosed, nullptr);
    EXPECT_NEAR(enclosed, volume, 1e-3 * volume);
}

TEST(KestMeshMake, SolidsGiveClosedMeshesOfTheirVolume)
{
    struct Case {
        std::string path;
        uint32_t item, representation;
        uint32_t faces;
        double volume;
        double tolerance;  // relative
        const char* from = nullptr;  // text of the file replaced by `to`
        const char* to = nullptr;
    };
    const Case cases[] = {
        {std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp", 158, 168, 6, 1000.0, 1e-9},
        {data_file("cylinder.stp"), 37, 44, 3, M_PI * 25.0 * 10.0, 0.02},
        // A declared uncertainty of 4 mm on a part of 17 mm neither merges the circles' points nor
        // coarsens the faceting.
        {data_file("cylinder.stp"), 37, 44, 3, M_PI * 25.0 * 10.0, 0.02, "LENGTH_MEASURE(1.E-05)", "LENGTH_MEASURE(4.)"},
        // The side face stated inwards, against its own loop and its neighbours (as some writers do
        // on cones): it still joins them, facing out as they do.
        {data_file("cylinder.stp"), 37, 44, 3, M_PI * 25.0 * 10.0, 0.02, "#25=ADVANCED_FACE('',(#23),#24,.T.)",
         "#25=ADVANCED_FACE('',(#23),#24,.F.)"},
        {data_file("cylinder_halves.stp"), 37, 44, 3, M_PI * 25.0 * 10.0, 0.02},
        // A disc's cap whose rims' top arcs are given as long arcs that the loops run back over the
        // pieces below: the spurs are left out and each face keeps the cap's part (a segment of
        // radius 10 cut 6 from the centre, 5 deep).
        {data_file("cap_arc_spurs.stp"), 82, 94, 4, 5.0 * (100.0 * std::acos(0.6) - 48.0), 0.005},
        // A disc 2 deep with its sides cut flat 3 from its axis: its cylinder face is two pieces, each
        // bounded by a plain face_bound loop of its own running the face's way round; and the same
        // face written facing in, which the other sense mends.
        {data_file("cylinder_two_pieces.stp"), 121, 134, 5, 2.0 * 4.0 * (6.0 + 12.5 * std::asin(0.6)), 0.005},
        {data_file("cylinder_two_pieces.stp"), 121, 134, 5, 2.0 * 4.0 * (6.0 + 12.5 * std::asin(0.6)), 0.005,
         "#70=ADVANCED_FACE('',(#65,#72),#73,.T.)", "#70=ADVANCED_FACE('',(#65,#72),#73,.F.)"},
        // A prism over a lens whose spline sides cross within the chord tolerance: the lens faces,
        // too wide for a strip of two tolerances but flat, are zipped between their sides.
        {data_file("lens_prism_crossing.stp"), 89, 94, 4, 1.60625, 0.01},
        // The bottom circle's second half ending at a vertex of its own at the first half's start:
        // the side face's loop still closes round the seam.
        {data_file("cylinder_halves.stp"), 37, 44, 3, M_PI * 25.0 * 10.0, 0.02, "#52=EDGE_CURVE('',#51,#2,#9,.T.)",
         "#56=CARTESIAN_POINT('',(5.,0.,0.));\n#55=VERTEX_POINT('',#56);\n#52=EDGE_CURVE('',#51,#55,#9,.T.)"},
        // The bottom cap bounded by a copy of the side face's circle, as files converted from
        // surface formats share no edges: the two are joined.
        {data_file("cylinder.stp"), 37, 44, 3, M_PI * 25.0 * 10.0, 0.02, "#26=ORIENTED_EDGE('',*,*,#10,.F.)",
         "#52=CARTESIAN_POINT('',(5.,0.,0.));\n#53=VERTEX_POINT('',#52);\n#54=EDGE_CURVE('',#53,#53,#9,.T.);\n"
         "#26=ORIENTED_EDGE('',*,*,#54,.F.)"},
        // A sliver face bounded by copies of a boundary's two sides, each within the join's reach of
        // the other: each copy joins its own twin, and the sliver keeps its two sides.
        {data_file("cube_sliver.stp"), 185, 190, 7, 1000.0, 1e-3},
        // A surface model of a cube's shell and a sphere's shell turned inside out: a void.
        {std::string(PLYDRUM_SOURCE_DIR) + "/tests/app/data/solids/box_sphere_void.stp", 172, 178, 7,
         8000.0 - 4.0 / 3.0 * M_PI * 125.0, 0.01, "#172=BREP_WITH_VOIDS('',#149,(#171))",
         "#172=SHELL_BASED_SURFACE_MODEL('',(#149,#171))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.from ? std::string(" with ") + c.to : std::string()));
        std::unique_ptr<KestDesign> edited = c.from ? edited_file(c.path, c.from, c.to) : nullptr;
        KestDesign plain(c.from ? std::string() : c.path);
        const KestDesign& d = c.from ? *edited : plain;
        ASSERT_TRUE(d.design) << d.messages;
        Made m = make(d, c.item, c.representation);
        ASSERT_TRUE(m.mesh) << m.messages;
        EXPECT_EQ(m.mesh->faces.count(), c.faces);
        for (int facets : kest_face_facets(*m.mesh)) EXPECT_GT(facets, 0) << m.messages;
        expect_closed_manifold(*m.mesh);
        double volume = 0.0;
        test_mesh_volume_area(*m.mesh, &volume, nullptr);
        EXPECT_NEAR(volume, c.volume, c.volume * c.tolerance);
        EXPECT_LT(m.mesh->options.uncertainty, 1e-3);
    }
}

// Vertices written a little off the edges meeting there, and off the faces' surfaces, as exporters write
// them a few micrometres off: within the vertex gap bound (50 um, at most 0.5 % of the part's diagonal)
// those edges are drawn to the vertex, every face is meshed and the solid closes at its volume, on planes,
// cylinders, cones, spheres, tori and splines, a closed edge (a circle of one vertex) round from its vertex
// to it again. Half a millimetre off, the edges are refused as before and their faces lost. The sample cube
// read in micrometres is 17 um across: its bound is 0.5 % of that, 0.087 um, and no longer 50 um.
TEST(KestMeshMake, VertexAFewMicrometresOffItsEdgesIsHealed)
{
    const std::string cube = std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp";
    const char* const corner = "#21=CARTESIAN_POINT('',(10.0,10.0,10.0));";
    // The cube's edge #67 up to that corner a polyline written against the edge (its same_sense false),
    // its end 5 um above the corner in the second form: the curve runs from the corner to #19.
    const char* const rightEdge = "#67=EDGE_CURVE('',#20,#22,#66,.T.);";
    const char* const polylineAgainst = "#67=EDGE_CURVE('',#20,#22,#300,.F.);\n#301=CARTESIAN_POINT('',(10.0,5.0,10.0));\n"
                                        "#302=CARTESIAN_POINT('',(10.0,10.0,10.0));\n#300=POLYLINE('',(#302,#301,#19));";
    const char* const polylineAgainstOff = "#67=EDGE_CURVE('',#20,#22,#300,.F.);\n#301=CARTESIAN_POINT('',(10.0,5.0,10.0));\n"
                                           "#302=CARTESIAN_POINT('',(10.0,10.0,10.005));\n#300=POLYLINE('',(#302,#301,#19));";
    // The cylinder's bottom circle is two halves, split at the vertex #51.
    const std::string cylinder = data_file("cylinder_halves.stp");
    const char* const split = "#50=CARTESIAN_POINT('',(-5.,0.,0.));";
    const std::string solids = std::string(PLYDRUM_SOURCE_DIR) + "/tests/app/data/solids/";
    // A cone frustum (radius 10 at z = 0 to 5 at z = 10) whose top circle and seam line meet at #4.
    const std::string cone = solids + "cone_frustum.stp";
    // A sphere of radius 10 with a hole of radius 3 through it along z: the lower rim circle's vertex #2
    // lies where the sphere meets the hole's cylinder.
    const std::string bead = solids + "sphere_bead.stp";
    // The half of a torus (radii 20 and 5) on y >= 0 between its tube's two circles, each of one vertex
    // and each bounding a disc.
    const std::string torus = solids + "half_torus_tube_loops.stp";
    // A 20 x 10 x 10 block with two pockets, its top a B-spline patch, its corner #7 on that top.
    const std::string splineTop = solids + "pocketed_bspline_top.stp";
    // Cylinders of radius 5, 10 high, whose rims are given only in their surfaces' parameter planes: the
    // whole one's as lines (its top rim a loop of the vertex #9 at #8), the half's as B-splines (its top
    // rim from #10 at #9).
    const std::string pcurveCylinder = solids + "cylinder_pcurve_edges.stp";
    const std::string pcurveHalf = solids + "half_cylinder_pcurve_rims_trimmed_surface.stp";
    // A sphere of radius 10 whose two hemispheres meet at an equator circle of one vertex, #1: a box of
    // the vertices alone has no size.
    const std::string hemispheres = solids + "sphere_hemispheres.stp";
    const char* const equator = "#1=CARTESIAN_POINT('',(10.,0.,0.));";
    const struct {
        const char* what;
        const std::string& path;
        const char* from;
        const char* to;
        double volume;
        uint32_t healed;      // edges
        double gap;           // the largest healed
        const char* refusal;  // of a vertex too far off, else null
        uint32_t lost;        // faces
        const char* unit = nullptr;  // the length unit, when not millimetres
    } cases[] = {
        {"cube corner 5 um above the top, off its two top edges", cube, corner,
         "#21=CARTESIAN_POINT('',(10.0,10.0,10.005));", 1000.0, 2, 0.005, nullptr, 0},
        {"cube corner 30 um above the top, off its two top edges", cube, corner,
         "#21=CARTESIAN_POINT('',(10.0,10.0,10.03));", 1000.0, 2, 0.03, nullptr, 0},
        {"cube corner 49 um off its three edges", cube, corner, "#21=CARTESIAN_POINT('',(10.0,10.0346,10.0346));",
         1000.0, 3, 0.0346 * std::sqrt(2.0), nullptr, 0},
        {"cube corner 60 um above the top", cube, corner, "#21=CARTESIAN_POINT('',(10.0,10.0,10.06));", 1000.0, 0, 0.0,
         "Edge #67: a vertex lies 0.06 off the edge's curve, more than the vertex gap bound 0.05", 3},
        {"micrometre cube's corner 0.07 um above the top", cube, corner, "#21=CARTESIAN_POINT('',(10.0,10.0,10.07));",
         1000.0, 2, 0.07, nullptr, 0, "SI_UNIT(.MICRO.,.METRE.)"},
        {"micrometre cube's corner 0.1 um above the top", cube, corner, "#21=CARTESIAN_POINT('',(10.0,10.0,10.1));",
         1000.0, 0, 0.0, "Edge #67: a vertex lies 0.1 off the edge's curve, more than the vertex gap bound 0.0869", 3,
         "SI_UNIT(.MICRO.,.METRE.)"},
        {"cube corner 5 um off its three edges", cube, corner, "#21=CARTESIAN_POINT('',(10.0035,10.0035,10.0035));",
         1000.0, 3, 0.0035 * std::sqrt(2.0), nullptr, 0},
        {"cube corner half a millimetre above the top", cube, corner, "#21=CARTESIAN_POINT('',(10.0,10.0,10.5));",
         1000.0, 0, 0.0, "Edge #67: a vertex lies 0.5 off the edge's curve, more than the vertex gap bound 0.05", 3},
        {"cylinder's split vertex 5 um outside its surface and off both half circles", cylinder, split,
         "#50=CARTESIAN_POINT('',(-5.005,0.,0.));", M_PI * 25.0 * 10.0, 2, 0.005, nullptr, 0},
        // Its nearest points on the circle lie off the plane by 2.3 um and out of the surface by as much.
        {"cylinder's split vertex 4 um off every way", cylinder, split, "#50=CARTESIAN_POINT('',(-5.0023,0.0023,0.0023));",
         M_PI * 25.0 * 10.0, 2, std::hypot(std::hypot(5.0023, 0.0023) - 5.0, 0.0023), nullptr, 0},
        {"cube edge a polyline running against its vertices", cube, rightEdge, polylineAgainst, 1000.0, 0, 0.0, nullptr,
         0},
        {"cube edge a polyline running against its vertices, ending 5 um off the corner", cube, rightEdge,
         polylineAgainstOff, 1000.0, 1, 0.005, nullptr, 0},
        {"cone frustum's top vertex 5 um outside the cone, off its top circle and seam line", cone,
         "#3=CARTESIAN_POINT('',(5.,0.,10.));", "#3=CARTESIAN_POINT('',(5.005,0.,10.));", 1750.0 * M_PI / 3.0, 2, 0.005,
         nullptr, 0},
        {"sphere bead's lower rim vertex 4 um off the sphere and the hole's cylinder", bead,
         "#1=CARTESIAN_POINT('',(3.,0.,-9.539392014169456));", "#1=CARTESIAN_POINT('',(3.004,0.,-9.542392014169456));",
         M_PI * std::pow(2.0 * 9.539392014169456, 3) / 6.0, 1, 0.005, nullptr, 0},
        {"half torus's inner tube vertex 8 um off the torus, its circle and the disc's plane", torus,
         "#3=CARTESIAN_POINT('',(-15.,0.,0.));", "#3=CARTESIAN_POINT('',(-15.0064,0.0048,0.));", 500.0 * M_PI * M_PI, 1,
         0.008, nullptr, 0},
        {"block's corner 5 um above its B-spline top, off the top's two edges there", splineTop,
         "#7=CARTESIAN_POINT('',(20.,10.,10.));", "#7=CARTESIAN_POINT('',(20.,10.,10.005));", 1792.0, 2, 0.005,
         nullptr, 0},
        {"cylinder's top vertex 5 um above its line pcurve rim", pcurveCylinder, "#8=CARTESIAN_POINT('',(5.,0.,10.));",
         "#8=CARTESIAN_POINT('',(5.,0.,10.005));", M_PI * 25.0 * 10.0, 1, 0.005, nullptr, 0},
        {"half cylinder's top vertex 5 um out, off its B-spline pcurve rim and its side line", pcurveHalf,
         "#9=CARTESIAN_POINT('',(5.,0.,10.));", "#9=CARTESIAN_POINT('',(5.005,0.,10.));", M_PI * 25.0 * 10.0 / 2.0, 2,
         0.005, nullptr, 0},
        {"half cylinder's top vertex half a millimetre out, off its B-spline pcurve rim", pcurveHalf,
         "#9=CARTESIAN_POINT('',(5.,0.,10.));", "#9=CARTESIAN_POINT('',(5.5,0.,10.));", 0.0, 0, 0.0,
         "Edge #28: a vertex lies 0.5 off the edge's curve, more than the vertex gap bound 0.05", 3},
        {"sphere's one vertex 5 um above its equator circle", hemispheres, equator,
         "#1=CARTESIAN_POINT('',(10.,0.,0.005));", 4000.0 * M_PI / 3.0, 1, 0.005, nullptr, 0},
        {"sphere's one vertex half a millimetre above its equator circle", hemispheres, equator,
         "#1=CARTESIAN_POINT('',(10.,0.,0.5));", 0.0, 0, 0.0,
         "Edge #8: a vertex lies 0.5 off the edge's curve, more than the vertex gap bound 0.05", 2},
        {"cone frustum's top vertex half a millimetre outside the cone", cone, "#3=CARTESIAN_POINT('',(5.,0.,10.));",
         "#3=CARTESIAN_POINT('',(5.5,0.,10.));", 0.0, 0, 0.0, "a vertex lies 0.5 off the edge's curve", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MadeSolid made = edited_solid(c.path, c.from, c.to, c.unit);
        if (!made.mesh) continue;
        KestMesh& mesh = *made.mesh;
        const std::string& messages = made.messages;
        EXPECT_EQ(mesh.healedEdges, c.healed);
        EXPECT_NEAR(mesh.largestHealedGap, c.gap, 1e-6 * c.gap);
        if (c.refusal) {
            const std::vector<int> facets = kest_face_facets(mesh);
            EXPECT_EQ(std::count_if(facets.begin(), facets.end(), [](int n) { return n <= 0; }), c.lost) << messages;
            EXPECT_NE(messages.find(c.refusal), std::string::npos) << messages;
            continue;
        }
        EXPECT_EQ(messages.find("off the edge's curve"), std::string::npos) << messages;
        expect_whole(mesh, c.volume, messages);
    }
}

// A torus written with a negative major radius (SolidWorks' spindle torus for a fillet's inner faces) is
// the torus of the opposite radius: its faces were lost ("has no positive radius"). Meshed, every vertex
// lies on that torus, and the solid closes at the volume of the same solid written with the positive
// radius: a ring (radii 20 and 5, one face bounded by its seams), and the apple and the lemon of a
// spindle torus (radii 3 and 5, each bounded by one meridian arc from tip to tip).
TEST(KestMeshMake, TorusOfNegativeMajorRadiusIsMeshedOnTheTorusOfTheOppositeRadius)
{
    const std::string solids = std::string(PLYDRUM_SOURCE_DIR) + "/tests/app/data/solids/";
    const struct {
        const char* file;
        const char* written;  // the surface with its positive major radius
        const char* negative;
        double major, minor;
    } cases[] = {
        {"torus_ring.stp", "TOROIDAL_SURFACE('',#4,20.,5.)", "TOROIDAL_SURFACE('',#4,-20.,5.)", 20.0, 5.0},
        {"apple_spindle_torus_surface.stp", "TOROIDAL_SURFACE('',#8,3.,5.)", "TOROIDAL_SURFACE('',#8,-3.,5.)", 3.0, 5.0},
        {"lemon_spindle_torus_surface.stp", "TOROIDAL_SURFACE('',#8,3.,5.)", "TOROIDAL_SURFACE('',#8,-3.,5.)", 3.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const MadeSolid positive = edited_solid(solids + c.file, c.written, c.written);
        const MadeSolid negative = edited_solid(solids + c.file, c.written, c.negative);
        if (!positive.mesh || !negative.mesh) continue;
        EXPECT_EQ(negative.messages.find("error"), std::string::npos) << negative.messages;
        double volume = 0.0;
        test_mesh_volume_area(*positive.mesh, &volume, nullptr);
        expect_whole(*negative.mesh, volume, negative.messages);
        // Each vertex on the torus (about z through the origin): on one of the tube's two meridian
        // circles through its plane, the one beside it or, for the spindle's inner sheet, across the axis.
        for (int32_t v = 0; v < static_cast<int32_t>(negative.mesh->getVertexCount()); ++v) {
            double p[3];
            negative.mesh->getVertex(p, v);
            const double rho = std::hypot(p[0], p[1]);
            const double off = std::fmin(std::fabs(std::hypot(rho - c.major, p[2]) - c.minor),
                                         std::fabs(std::hypot(rho + c.major, p[2]) - c.minor));
            ASSERT_LT(off, 1e-6 * c.minor) << "vertex " << v << " at " << p[0] << ", " << p[1] << ", " << p[2];
        }
    }
}

// A seam, which its face runs one way and back, is taken out of the face's loops: refused (a vertex off
// its curve beyond the vertex gap bound, a curve that cannot be made), it costs the face nothing. The
// face is meshed whole, the mesh closes, and what was wrong is kept with the edge as a warning: the
// errors these printed stood beside a run that lost nothing.
TEST(KestMeshMake, FaceIsMeshedWholeWithoutItsRefusedSeam)
{
    const std::string solids = std::string(PLYDRUM_SOURCE_DIR) + "/tests/app/data/solids/";
    // A cylinder of radius 5 mm, 10 mm high, in metres: its side's seam #21 runs along the line #20
    // through #17 from the bottom rim's vertex to the top one's.
    const std::string cylinder = solids + "cylinder_metre.stp";
    // A torus ring (radii 20 and 5) of one face bounded by its seams alone, two circles of the vertex #7.
    const std::string torus = solids + "torus_ring.stp";
    const struct {
        const char* what;
        const std::string& path;
        const char* from;
        const char* to;
        double volume;
        std::vector<const char*> notes;  // kept with the seams, in order
    } cases[] = {
        {"cylinder's seam line half a millimetre beside its vertices", cylinder, "#17=CARTESIAN_POINT('',(0.005,0.,0.));",
         "#17=CARTESIAN_POINT('',(0.0055,0.,0.));", M_PI * 25e-6 * 1e-2,
         {"Edge #21: a vertex lies 0.0005 off the edge's curve, more than the vertex gap bound 5e-05"}},
        {"cylinder's seam a circle of no radius", cylinder, "#20=LINE('',#17,#19);", "#20=CIRCLE('',#8,0.);",
         M_PI * 25e-6 * 1e-2, {"#20: circle has no positive radius"}},
        {"torus's one vertex half a millimetre off both its seams", torus, "#6=CARTESIAN_POINT('',(25.,0.,0.));",
         "#6=CARTESIAN_POINT('',(25.5,0.,0.));", 1000.0 * M_PI * M_PI,
         {"Edge #9: a vertex lies 0.5 off the edge's curve", "Edge #15: a vertex lies 0.5 off the edge's curve"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MadeSolid made = edited_solid(c.path, c.from, c.to);
        if (!made.mesh) continue;
        KestMesh& mesh = *made.mesh;
        const std::string& messages = made.messages;
        EXPECT_EQ(messages.find("error:"), std::string::npos) << messages;
        ASSERT_EQ(mesh.unusedEdgeNotes.size(), c.notes.size()) << messages;
        for (size_t k = 0; k < c.notes.size(); ++k) {
            EXPECT_EQ(mesh.unusedEdgeNotes[k].text.rfind(c.notes[k], 0), 0u) << mesh.unusedEdgeNotes[k].text;
            EXPECT_NE(messages.find(std::string("warning: ") + c.notes[k]), std::string::npos) << messages;
        }
        expect_whole(mesh, c.volume, messages);
    }
}

// The data section of a file, for tests that edit it as text.
std::string data_section(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
        std::fclose(f);
    }
    const size_t from = text.find("DATA;\n");
    if (from == std::string::npos) return std::string();
    return text.substr(from + 6, text.find("ENDSEC;", from) - from - 6);
}

// The text with each `from` replaced by its `to`; empty when one is not found.
std::string replaced(std::string text, std::initializer_list<std::pair<const char*, const char*>> edits)
{
    for (const auto& edit : edits) {
        const size_t at = text.find(edit.first);
        if (at == std::string::npos) return std::string();
        text.replace(at, std::strlen(edit.first), edit.second);
    }
    return text;
}

// A solid's open_shell whose faces close only once coincident copies of an edge are joined is not
// named; one that leaves an edge free after the join is, with the free edges the join leaves.
TEST(KestMeshMake, OpenShellOfASolidIsJudgedAfterItsEdgeCopiesAreJoined)
{
    const std::string data = data_section(data_file("cylinder.stp"));
    // The bottom cap bounded by a copy of the side face's circle.
    const std::string copied =
        replaced(data, {{"#26=ORIENTED_EDGE('',*,*,#10,.F.)",
                         "#52=CARTESIAN_POINT('',(5.,0.,0.));\n#53=VERTEX_POINT('',#52);\n"
                         "#54=EDGE_CURVE('',#53,#53,#9,.T.);\n#26=ORIENTED_EDGE('',*,*,#54,.F.)"}});
    struct Case {
        const char* name;
        std::string data;
        const char* message;  // "" for none
    };
    const Case cases[] = {
        {"shared edges", replaced(data, {{"CLOSED_SHELL", "OPEN_SHELL"}}), ""},
        {"a cap on a copy of its edge", replaced(copied, {{"CLOSED_SHELL", "OPEN_SHELL"}}), ""},
        {"a cap on a copy, the other cap left out",
         replaced(copied, {{"CLOSED_SHELL('',(#25,#30,#35))", "OPEN_SHELL('',(#25,#30))"}}),
         "Solid #37: its open_shell #36 does not close (1 free edges)"},
        {"the cap on the copy left out", replaced(copied, {{"CLOSED_SHELL('',(#25,#30,#35))", "OPEN_SHELL('',(#25,#35))"}}),
         "Solid #37: its open_shell #36 does not close (1 free edges)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.empty());
        KestDesign d(c.data, "kest_open_shell_joined");
        ASSERT_TRUE(d.design) << d.messages;
        Made m = make(d, 37, 44);
        ASSERT_TRUE(m.mesh) << m.messages;
        if (*c.message) {
            EXPECT_NE(m.messages.find(c.message), std::string::npos) << m.messages;
            EXPECT_EQ(m.mesh->flags & kKestMeshOpen, kKestMeshOpen);
            continue;
        }
        EXPECT_EQ(m.messages.find("does not close"), std::string::npos) << m.messages;
        EXPECT_EQ(m.mesh->flags & kKestMeshOpen, 0);
        expect_closed_manifold(*m.mesh);
    }
}

// A solid with a face left out has edges left to one loop, so its coincident edges are joined; the
// edges its faces share stay as written, each face keeps its loops and only the missing face is lost.
TEST(KestMeshMake, SolidWithAFaceLeftOutKeepsItsSharedEdges)
{
    struct Case {
        const char* name;
        std::string data;
        uint32_t item, representation, faces;
    };
    const Case cases[] = {
        // Each end of a short edge lies within the join's reach of the long edge that ends at the
        // other: cut there, the top face's loop would run back along the short edge.
        {"a short edge beside a long one", data_section(data_file("cube_open_short_edge.stp")), 158, 168, 5},
        // The sliver face between the top face's arc and the side's straight edge, on those edges
        // themselves, the bottom left out: joined as twins, the two would leave the sliver no side.
        {"a sliver face between two shared edges",
         replaced(data_section(data_file("cube_sliver.stp")),
                  {{"#174=ORIENTED_EDGE('',*,*,#163,.T.)", "#174=ORIENTED_EDGE('',*,*,#10,.T.)"},
                   {"#175=ORIENTED_EDGE('',*,*,#173,.T.)", "#175=ORIENTED_EDGE('',*,*,#113,.F.)"},
                   {"CLOSED_SHELL('',(#50,", "CLOSED_SHELL('',("}}),
         185, 190, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.empty());
        KestDesign d(c.data, "kest_face_left_out");
        ASSERT_TRUE(d.design) << d.messages;
        Made m = make(d, c.item, c.representation);
        ASSERT_TRUE(m.mesh) << m.messages;
        EXPECT_EQ(m.mesh->faces.count(), c.faces);
        for (int facets : kest_face_facets(*m.mesh)) EXPECT_GT(facets, 0) << m.messages;
        EXPECT_EQ(m.messages.find("Faceting face"), std::string::npos) << m.messages;
    }
}

// A form of the sample cube with micro edges: every face meshed, the solid closed at its volume, and
// each of `edges` named as merged exactly when the case collapses them.
struct MicroEdgeCase {
    const char* name;
    std::string data;
    bool collapsed;
};

void expect_micro_edges_mended(const MicroEdgeCase& c, std::initializer_list<const char*> edges)
{
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.data.empty());
    KestDesign d(c.data, "kest_micro_edges");
    ASSERT_TRUE(d.design) << d.messages;
    Made m = make(d, 158, 168);
    ASSERT_TRUE(m.mesh) << m.messages;
    for (int facets : kest_face_facets(*m.mesh)) EXPECT_GT(facets, 0) << m.messages;
    expect_closed_manifold(*m.mesh);
    double volume = 0.0;
    test_mesh_volume_area(*m.mesh, &volume, nullptr);
    EXPECT_NEAR(volume, 1000.0, 0.05);
    for (const char* edge : edges) {
        EXPECT_EQ(m.messages.find(std::string("Edge ") + edge + ": its vertices") != std::string::npos, c.collapsed)
            << edge << "\n" << m.messages;
    }
}

// The sample cube's edge at x = 10, y = 0 cut 1e-5 above the bottom into a micro edge (a line
// written as a spline) and the rest, shared by the front and right faces. A writer that moves
// vertices by more than the micro edge is long can put its upper end below the bottom edge: the front
// face's loop then runs down past the bottom edge and back up across it. Both ends lie within the
// chord tolerance (1.7e-3) of each other, so they are merged into one vertex, which the front, right
// and bottom faces share, and the solid stays closed; as written, the micro edge stays.
TEST(KestMeshMake, MicroEdgeWhoseMovedVerticesFoldALoopIsCollapsed)
{
    const char* const split =
        "#170=CARTESIAN_POINT('',(10.0,0.0,0.00001));\n#171=VERTEX_POINT('',#170);\n"
        "#172=CARTESIAN_POINT('',(10.0,0.0,0.0));\n#173=CARTESIAN_POINT('',(10.0,0.0,0.00001));\n"
        "#174=B_SPLINE_CURVE_WITH_KNOTS('',1,(#172,#173),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
        "#175=EDGE_CURVE('',#12,#171,#174,.T.);\n#176=ORIENTED_EDGE('',*,*,#175,.T.);\n"
        "#177=ORIENTED_EDGE('',*,*,#175,.F.);\n#94=EDGE_CURVE('',#171,#20,#93,.T.)";
    const std::string cut =
        replaced(data_section(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp"),
                 {{"#94=EDGE_CURVE('',#12,#20,#93,.T.)", split},
                  {"#103=EDGE_LOOP('',(#89,#95,#96,#102))", "#103=EDGE_LOOP('',(#89,#176,#95,#96,#102))"},
                  {"#120=EDGE_LOOP('',(#111,#117,#118,#119))", "#120=EDGE_LOOP('',(#111,#117,#118,#119,#177))"}});
    const MicroEdgeCase cases[] = {
        {"as written", cut, false},
        // The lower end moved 4e-4 out and down, the upper one 8e-4 below the bottom edge.
        {"ends moved across the bottom edge",
         replaced(cut, {{"#11=CARTESIAN_POINT('',(10.0,0.0,0.0))", "#11=CARTESIAN_POINT('',(10.0004,0.0,-0.0002))"},
                        {"#170=CARTESIAN_POINT('',(10.0,0.0,0.00001))", "#170=CARTESIAN_POINT('',(9.9996,0.0,-0.0008))"}}),
         true},
    };
    for (const MicroEdgeCase& c : cases) expect_micro_edges_mended(c, {"#175"});
}

// The same edge cut 1e-5, 2e-5 and 3e-5 above the bottom into a chain of three micro edges (lines
// written as splines) and the rest. A writer that moves every vertex of the chain by more than its
// edges are long can leave each of them on the other side of the bottom edge from its neighbours:
// the front face's loop then zigzags across the bottom edge along the whole chain. Merging one micro
// edge's ends once kept the next from merging with it, so only every other edge collapsed and the
// loop still crossed there. The whole chain becomes one vertex (its ends lie within the chord
// tolerance of each other), and the solid stays closed.
TEST(KestMeshMake, ChainOfMicroEdgesWhoseMovedVerticesFoldALoopCollapses)
{
    const char* const chain =
        "#170=CARTESIAN_POINT('',(10.0,0.0,0.00001));\n#171=VERTEX_POINT('',#170);\n"
        "#180=CARTESIAN_POINT('',(10.0,0.0,0.00002));\n#181=VERTEX_POINT('',#180);\n"
        "#190=CARTESIAN_POINT('',(10.0,0.0,0.00003));\n#191=VERTEX_POINT('',#190);\n"
        "#172=CARTESIAN_POINT('',(10.0,0.0,0.0));\n#173=CARTESIAN_POINT('',(10.0,0.0,0.00001));\n"
        "#174=B_SPLINE_CURVE_WITH_KNOTS('',1,(#172,#173),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
        "#175=EDGE_CURVE('',#12,#171,#174,.T.);\n#176=ORIENTED_EDGE('',*,*,#175,.T.);\n"
        "#177=ORIENTED_EDGE('',*,*,#175,.F.);\n"
        "#182=CARTESIAN_POINT('',(10.0,0.0,0.00001));\n#183=CARTESIAN_POINT('',(10.0,0.0,0.00002));\n"
        "#184=B_SPLINE_CURVE_WITH_KNOTS('',1,(#182,#183),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
        "#185=EDGE_CURVE('',#171,#181,#184,.T.);\n#186=ORIENTED_EDGE('',*,*,#185,.T.);\n"
        "#187=ORIENTED_EDGE('',*,*,#185,.F.);\n"
        "#192=CARTESIAN_POINT('',(10.0,0.0,0.00002));\n#193=CARTESIAN_POINT('',(10.0,0.0,0.00003));\n"
        "#194=B_SPLINE_CURVE_WITH_KNOTS('',1,(#192,#193),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
        "#195=EDGE_CURVE('',#181,#191,#194,.T.);\n#196=ORIENTED_EDGE('',*,*,#195,.T.);\n"
        "#197=ORIENTED_EDGE('',*,*,#195,.F.);\n#94=EDGE_CURVE('',#191,#20,#93,.T.)";
    const std::string cut =
        replaced(data_section(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp"),
                 {{"#94=EDGE_CURVE('',#12,#20,#93,.T.)", chain},
                  {"#103=EDGE_LOOP('',(#89,#95,#96,#102))", "#103=EDGE_LOOP('',(#89,#176,#186,#196,#95,#96,#102))"},
                  {"#120=EDGE_LOOP('',(#111,#117,#118,#119))", "#120=EDGE_LOOP('',(#111,#117,#118,#119,#197,#187,#177))"}});
    const MicroEdgeCase cases[] = {
        {"as written", cut, false},
        // The chain's vertices moved out and down, in and further down, in turn, each one below the
        // bottom edge.
        {"vertices moved across the bottom edge",
         replaced(cut, {{"#11=CARTESIAN_POINT('',(10.0,0.0,0.0))", "#11=CARTESIAN_POINT('',(10.0004,0.0,-0.0002))"},
                        {"#170=CARTESIAN_POINT('',(10.0,0.0,0.00001))", "#170=CARTESIAN_POINT('',(9.9996,0.0,-0.0008))"},
                        {"#180=CARTESIAN_POINT('',(10.0,0.0,0.00002))", "#180=CARTESIAN_POINT('',(10.0004,0.0,-0.0004))"},
                        {"#190=CARTESIAN_POINT('',(10.0,0.0,0.00003))", "#190=CARTESIAN_POINT('',(9.9996,0.0,-0.0009))"}}),
         true},
    };
    for (const MicroEdgeCase& c : cases) expect_micro_edges_mended(c, {"#175", "#185", "#195"});
}

// The default chord tolerance is a share of the part's own box, however its edges are cut: with the
// circles starting half way between the axes, the control points of a whole circle reach out to
// 5 sqrt(2) along the axes, and those of its halves to other places.
TEST(KestMeshMake, DefaultToleranceFollowsThePartsOwnBox)
{
    const char* const bottom = "#1=CARTESIAN_POINT('',(3.5355339059327378,3.5355339059327378,0.))";
    const char* const top = "#3=CARTESIAN_POINT('',(3.5355339059327378,3.5355339059327378,10.))";
    const std::string whole = data_section(data_file("cylinder.stp"));
    const std::string halves = data_section(data_file("cylinder_halves.stp"));
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"whole circles", whole},
        {"whole circles from half way", replaced(whole, {{"#1=CARTESIAN_POINT('',(5.,0.,0.))", bottom},
                                                         {"#3=CARTESIAN_POINT('',(5.,0.,10.))", top}})},
        {"halves from half way",
         replaced(halves, {{"#1=CARTESIAN_POINT('',(5.,0.,0.))", bottom},
                           {"#3=CARTESIAN_POINT('',(5.,0.,10.))", top},
                           {"#50=CARTESIAN_POINT('',(-5.,0.,0.))",
                            "#50=CARTESIAN_POINT('',(-3.5355339059327378,-3.5355339059327378,0.))"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.empty());
        KestDesign d(c.data, "kest_default_tolerance");
        ASSERT_TRUE(d.design) << d.messages;
        VornMeshOptions options;
        options.relativeTolerance = kKestRunRelativeTolerance;
        Made m = make(d, 37, 44, &options);
        ASSERT_TRUE(m.mesh) << m.messages;
        expect_closed_manifold(*m.mesh);
        // Radius 5, height 10: a box of diagonal sqrt(300).
        EXPECT_NEAR(m.mesh->options.tolerance, kKestRunRelativeTolerance * std::sqrt(300.0), 1e-12);
    }
}

// The data section of a STEP file in millimetres rewritten in metres: lengths (points, radii,
// vector magnitudes, length measures) divided by 1000 and the length unit made the metre.
std::string data_in_metres(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
        std::fclose(f);
    }
    const size_t from = text.find("DATA;\n") + 6, to = text.find("ENDSEC;", from);
    std::istringstream lines(text.substr(from, to - from));
    const std::regex lengths("CARTESIAN_POINT|CIRCLE|CYLINDRICAL_SURFACE|VECTOR|LENGTH_MEASURE");
    const std::regex real("-?[0-9]+\\.[0-9]*(E[-+]?[0-9]+)?");
    std::string out, line;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, lengths)) {
            std::string scaled;
            auto last = line.cbegin();
            for (std::sregex_iterator it(line.begin(), line.end(), real), end; it != end; ++it) {
                scaled.append(last, line.cbegin() + it->position());
                char number[40];
                std::snprintf(number, sizeof number, "%.17G", std::stod(it->str()) / 1000.0);
                scaled += std::strchr(number, '.') || std::strchr(number, 'E') ? number : std::string(number) + ".";
                last = line.cbegin() + it->position() + it->length();
            }
            line = scaled + std::string(last, line.cend());
        }
        out += std::regex_replace(line, std::regex("SI_UNIT\\(\\.MILLI\\.,\\.METRE\\.\\)"), "SI_UNIT($,.METRE.)") + "\n";
    }
    return out;
}

// Every facet as its three corners (scaled, rounded to 1e-6), corners sorted, facets sorted.
std::vector<std::vector<long long>> facet_corners(const VornMesh& mesh, double scale)
{
    std::vector<std::vector<long long>> all;
    for (uint32_t i = 0; i < mesh.facets.count(); ++i) {
        std::vector<std::vector<long long>> corners;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = 3 * static_cast<uint32_t>(mesh.facets[i].vertex[k]);
            std::vector<long long> c;
            for (int j = 0; j < 3; ++j) c.push_back(std::llround(mesh.vertices[v + j] * scale * 1e6));
            corners.push_back(c);
        }
        std::sort(corners.begin(), corners.end());
        std::vector<long long> facet;
        for (const auto& c : corners) facet.insert(facet.end(), c.begin(), c.end());
        all.push_back(facet);
    }
    std::sort(all.begin(), all.end());
    return all;
}

// A file and the item and shape representation of its part.
struct PartCase {
    std::string path;
    uint32_t item, representation;
};

// Lattice sampling splits a cell across a crease line (an extruded polyline's corners, a revolved
// one's) on the line: halved at its middle, the cells beside it never came out flat and went down
// to the finest lattice in rows along it (74,304 facets for the L prism at 1e-4, 40,834 for the
// stepped shaft). Each face keeps its facets and the solid stays closed.
TEST(KestMeshMake, LatticeSamplingSplitsCellsOnCreaseLines)
{
    struct Case {
        const char* file;
        uint32_t item, representation;
        uint32_t mostFacets;
    };
    const Case cases[] = {
        {"polyline_extruded_prism.stp", 57, 63, 1000},
        {"shaft_revolved_polyline.stp", 53, 59, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KestDesign d(std::string(PLYDRUM_SOURCE_DIR) + "/tests/app/data/solids/" + c.file);
        ASSERT_TRUE(d.design) << d.messages;
        VornMeshOptions options;
        options.sampling = 0;
        options.relativeTolerance = 1e-4;
        Made m = make(d, c.item, c.representation, &options);
        ASSERT_TRUE(m.mesh) << m.messages;
        for (int facets : kest_face_facets(*m.mesh)) EXPECT_GT(facets, 0) << m.messages;
        EXPECT_LE(m.mesh->getFacetCount(), c.mostFacets);
        expect_closed_manifold(*m.mesh);
    }
}

// A part gives the same mesh in any length unit: every threshold scales with the part.
TEST(KestMeshMake, SameMeshInMetresAndMillimetres)
{
    const PartCase cases[] = {
        {std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp", 158, 168},
        {data_file("cylinder.stp"), 37, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        KestDesign mm(c.path);
        KestDesign metres(data_in_metres(c.path), "kest_in_metres");
        ASSERT_TRUE(mm.design && metres.design) << metres.messages;
        // Each way of sampling faces' insides; flat-cell sampling leaves planes and cylinders with
        // boundary points only, whose triangles would otherwise hang on ties between them.
        for (int sampling : {0, 1}) {
            SCOPED_TRACE(sampling);
            VornMeshOptions options;
            options.sampling = sampling;
            Made a = make(mm, c.item, c.representation, &options), b = make(metres, c.item, c.representation, &options);
            ASSERT_TRUE(a.mesh && b.mesh) << a.messages << b.messages;
            EXPECT_GT(a.mesh->getFacetCount(), 0u);
            ASSERT_EQ(a.mesh->vertices.count(), b.mesh->vertices.count());
            // The same triangles, whatever order the points were inserted in: corners in
            // millimetres, rounded to a nanometre.
            EXPECT_EQ(facet_corners(*a.mesh, 1.0), facet_corners(*b.mesh, 1000.0));
            expect_closed_manifold(*b.mesh);
        }
    }
}

// The mesh is a function of the file alone: the second read of a part lands its objects elsewhere,
// among other allocations of odd sizes, and must still give the same points in the same order and
// the same triangles. Anything ordered by where objects sit (hash order of addresses, sorting
// pointers, ties broken by address) shows here as a different vertex order or triangulation.
TEST(KestMeshMake, SameMeshWhereverTheObjectsLie)
{
    const std::string shared = std::string(PLYDRUM_SHARED_DIR) + "/data/step/";
    const PartCase cases[] = {
        {std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp", 158, 168},
        {data_file("cylinder.stp"), 37, 44},
        {shared + "r103ec.stp", 10, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (FILE* probe = std::fopen(c.path.c_str(), "rb")) {
            std::fclose(probe);
        } else {
            continue;  // the shared sample files are not everywhere
        }
        KestDesign first(c.path);
        ASSERT_TRUE(first.design) << first.messages;
        Made a = make(first, c.item, c.representation);
        // Blocks of many sizes held while the part is read again, every other one freed so the
        // second read also fills holes the first did not have.
        std::vector<std::unique_ptr<char[]>> filler;
        for (size_t i = 0; i < 4000; ++i) filler.emplace_back(new char[8 + (i * 37) % 1100]);
        for (size_t i = 0; i < filler.size(); i += 2) filler[i].reset();
        KestDesign second(c.path);
        ASSERT_TRUE(second.design) << second.messages;
        Made b = make(second, c.item, c.representation);
        ASSERT_TRUE(a.mesh && b.mesh) << a.messages << b.messages;
        EXPECT_GT(a.mesh->getFacetCount(), 0u);
        ASSERT_EQ(a.mesh->vertices.count(), b.mesh->vertices.count());
        ASSERT_EQ(a.mesh->facets.count(), b.mesh->facets.count());
        uint32_t movedPoints = 0, changedFacets = 0;
        for (uint32_t i = 0; i < a.mesh->vertices.count(); ++i) movedPoints += a.mesh->vertices[i] != b.mesh->vertices[i];
        for (uint32_t i = 0; i < a.mesh->facets.count(); ++i) {
            const VornMeshFacet &x = a.mesh->facets[i], &y = b.mesh->facets[i];
            changedFacets += !std::equal(x.vertex, x.vertex + 3, y.vertex);
        }
        EXPECT_EQ(movedPoints, 0u);
        EXPECT_EQ(changedFacets, 0u);
    }
}

// The solids of real AP242 files: every face faceted, every solid closed.
TEST(KestMeshMake, RealFilesGiveClosedSolids)
{
    struct Case {
        const char* file;
        uint32_t solids;
    };
    const Case cases[] = {
        {"nist_ctc_01_asme1_ap242-e1.stp", 1},
        {"nist_ftc_11_asme1_ap242-e2.stp", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::unique_ptr<KestDesign> read = shared_design(c.file);
        if (!read) GTEST_SKIP() << "no shared sample files";
        const KestDesign& d = *read;
        ASSERT_TRUE(d.design) << d.messages;
        uint32_t solids = 0;
        for (VornObject* representation : kest_instances(d.design, &stp_shape_representation::s_type)) {
            auto* shape = kest_as<stp_shape_representation>(representation);
            SetOfstp_representation_item* items = kest_ref(representation, shape->items);
            for (uint32_t i = 0; items && i < items->count(); ++i) {
                VornObject* item = items->get(i);
                if (!kest_isa(item, &stp_manifold_solid_brep::s_type)) continue;
                ++solids;
                std::unique_ptr<KestMesh> mesh;
                const std::string messages =
                    capture_messages([&] { mesh.reset(kest_mesh_make(item, representation, nullptr, nullptr)); });
                ASSERT_TRUE(mesh) << messages;
                for (int facets : kest_face_facets(*mesh)) EXPECT_GT(facets, 0) << messages;
                expect_closed_manifold(*mesh);
            }
        }
        EXPECT_EQ(solids, c.solids);
    }
}

// Every facet of real parts, by parameter-space triangulation and by the automatic choice, within
// the chord tolerance the mesh was made for: faces of these parts were once meshed up to seven
// times the tolerance off their surfaces.
TEST(KestMeshMake, RealFilesKeepTheChordTolerance)
{
    for (const char* file : {"nist_ctc_01_asme1_ap242-e1.stp", "nist_ftc_11_asme1_ap242-e2.stp", "screw.step"}) {
        SCOPED_TRACE(file);
        const std::unique_ptr<KestDesign> read = shared_design(file);
        if (!read) GTEST_SKIP() << "no shared sample files";
        const KestDesign& d = *read;
        ASSERT_TRUE(d.design) << d.messages;
        VornObject* shape = nullptr;
        VornObject* solid = first_solid(d.design, &shape);
        ASSERT_TRUE(solid);
        for (int algorithm : {1, 0}) {
            SCOPED_TRACE(algorithm);
            std::string messages;
            const std::unique_ptr<KestMesh> mesh = mesh_solid(solid, shape, algorithm, &messages);
            ASSERT_TRUE(mesh) << messages;
            expect_closed_manifold(*mesh);
            const double tol = mesh->options.tolerance;
            ASSERT_GT(tol, 0.0);
            for (uint32_t i = 0; i < mesh->getBuilderCount(); ++i) {
                const VornMeshFaceBuilder* builder = mesh->getBuilder(static_cast<int32_t>(i));
                const VornMeshFace* face = builder->face;
                ASSERT_TRUE(face && face->firstFacet >= 0) << "face " << i << " has no facets\n" << messages;
                ASSERT_TRUE(builder->info && builder->info->surface) << "face " << i;
                const chord_deviation::Worst worst = chord_deviation::worst_deviation(
                    *mesh, *builder->info->surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol);
                EXPECT_LE(worst.distance, tol) << "face " << i << " facet " << worst.facet << " at (" << worst.point[0]
                                               << ", " << worst.point[1] << ", " << worst.point[2] << ")";
            }
        }
    }
}

// The named faces of the first solid of a shared sample file, meshed with the options (they and
// their edge neighbours alone are faceted, as a whole run facets them): each one faceted, its
// facets' centroids and inner edges within the chord tolerance of its surface (the boundary edges
// follow the file's curves, which may lie off it), and no two neighbouring facets of it turned
// against each other. With beyondCorners, the centroids and inner edges are held to the
// tolerance once their corners' own offsets from the surface are taken off (for faces whose loops
// the file puts off their surfaces by more than the tolerance).
void expect_faces_within_tolerance(const char* file, const VornMeshOptions& options,
                                   const std::vector<unsigned long>& faces, bool beyondCorners = false)
{
    SCOPED_TRACE(file);
    const std::unique_ptr<KestDesign> read = shared_design(file);
    if (!read) GTEST_SKIP() << "no shared sample files";
    const KestDesign& d = *read;
    ASSERT_TRUE(d.design) << d.messages;
    VornObject* shape = nullptr;
    VornObject* solid = first_solid(d.design, &shape);
    ASSERT_TRUE(solid);
    std::string messages;
    const std::unique_ptr<KestMesh> mesh = mesh_solid_faces(solid, shape, options, faces, &messages);
    ASSERT_TRUE(mesh) << messages;
    const double tol = mesh->options.tolerance;
    size_t checked = 0;
    // The named faces' facets by builder; the others' are left out of the fold search's faces.
    constexpr uint32_t kNoFace = UINT32_MAX;
    std::vector<uint32_t> faceOf(mesh->facets.count(), kNoFace);
    for (uint32_t i = 0; i < mesh->getBuilderCount(); ++i) {
        VornMeshFaceBuilder* builder = mesh->getBuilder(static_cast<int32_t>(i));
        const VornMeshFace* face = builder->face;
        const unsigned long id = face && face->data ? kest_id(static_cast<VornObject*>(face->data)) : 0;
        if (std::find(faces.begin(), faces.end(), id) == faces.end()) continue;
        ++checked;
        ASSERT_TRUE(face && face->firstFacet >= 0 && face->facetCount > 0) << "#" << id << "\n" << messages;
        // Algorithm 2 keeps no surface with the face: one is made for the measure.
        VornSurface* made = nullptr;
        int sense = 1, orientation = 1;
        const int answer = mesh->makeFaceSurface(&made, &sense, &orientation, builder);
        const std::unique_ptr<VornSurface> surface(made);
        ASSERT_TRUE(answer == 1 && surface) << "#" << id;
        chord_deviation::Worst worst[chord_deviation::kPlaces], beyond[chord_deviation::kPlaces];
        chord_deviation::worst_by_place(*mesh, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol,
                                        worst, beyondCorners ? beyond : nullptr);
        const chord_deviation::Worst* held = beyondCorners ? beyond : worst;
        EXPECT_LE(held[chord_deviation::kCentroid].distance, tol) << "#" << id;
        EXPECT_LE(held[chord_deviation::kInnerEdge].distance, tol) << "#" << id;
        // A face of one facet, or every facet of a face, turned over folds against no neighbour.
        for (const facet_orientation::Turned& t :
             facet_orientation::turned_facets(*mesh, *surface, sense * orientation, static_cast<uint32_t>(face->firstFacet),
                                              face->facetCount, tol, 0.01 * tol, tol))
            ADD_FAILURE() << "#" << id << ": facet " << t.facet << " turned against its surface (cosine " << t.cosine << ")";
        for (uint32_t k = 0; k < face->facetCount; ++k) faceOf[static_cast<uint32_t>(face->firstFacet) + k] = i;
    }
    EXPECT_EQ(checked, faces.size());
    for (const facet_crossings::Fold& fold : facet_crossings::folds(*mesh, faceOf, 0.01 * tol)) {
        if (faceOf[fold.a] == kNoFace) continue;
        const VornMeshFace* face = mesh->getBuilder(static_cast<int32_t>(faceOf[fold.a]))->face;
        ADD_FAILURE() << "#" << kest_id(static_cast<VornObject*>(face->data)) << ": facets " << fold.a << " and " << fold.b
                      << " fold, the lower " << fold.height << " high";
    }
}

// Algorithm 2 alone on real parts whose B-spline faces (and spline extrusions) it once gave up on:
// refining split the triangle on a loop edge whose chord strays a hair beyond the tolerance again
// and again, until its budget ran out. Those faces are faceted, within the tolerance at centroids
// and inner edges (the loop edges are sampled with the neighbouring faces).
TEST(KestMeshMake, AdvancingFrontFacetsRealSplineFaces)
{
    VornMeshOptions options;
    options.algorithm = 2;
    expect_faces_within_tolerance("trj7_b1-ec-214.stp", options,
                                  {558, 1829, 8103, 11687, 11749, 11845, 13055, 15164, 18430, 18647, 21613, 21666});
    expect_faces_within_tolerance("trj8_k1-pe-214.stp", options, {1247, 1294});
}

// Algorithm 2 alone on the blend faces of a real part whose surfaces run on past them and fold over
// themselves there (folds squeezed into knot spans of 1e-8 of their range): the patch trees were cut
// at the folds up to a million nodes, or their leaves there gave no sound patch, and the faces were
// given up (the automatic choice then faceted them by parameter-space triangulation, 5 s for one of
// them). Those faces are faceted, within the tolerance beyond their corners (the file's loops lie
// up to half the tolerance off these surfaces).
TEST(KestMeshMake, AdvancingFrontFacetsBlendFacesWhoseSurfacesFoldBeyondThem)
{
    expect_faces_within_tolerance("linkrods.step", kest_run_mesh_options(2), {16844, 17221, 17591, 17752, 18393, 18606},
                                  true);
}

// A spline face whose loop edges are shorter than the chord tolerance, by algorithm 2 alone: a node
// behind a front edge came within the tolerance of a new side and was taken for the apex, the
// triangle lay back over its neighbour, and the front was not closed; the plane front that
// stood in then folded (0.00043 high).
TEST(KestMeshMake, AdvancingFrontTakesNoApexBehindShortFrontEdges)
{
    expect_faces_within_tolerance("trj7_b1-ec-214.stp", kest_run_mesh_options(2), {18601});
}

// Spline faces of a real part at a coarse chord tolerance (the part's -ftol 1e-3), by the automatic
// choice and by algorithm 2 alone: the first front laid a long sliver across a tight fillet, and the
// triangle beside it turned over against it (about 0.28 mm high), each within the tolerance on its own.
// The pair is split or turned to its other diagonal where that leaves no fold. On narrow fillets
// (#4006, #5876, #6481, #8673) the loop edges across the bend took, one after another, the far end of
// the long side the edge before had made, a fan of slivers reaching round the bend whose triangles
// turned up to 69 degrees from the surface at that node; the folds were past mending and algorithm 2
// gave those faces up.
TEST(KestMeshMake, FirstFrontSliversAcrossATightBendAreNotFolded)
{
    const std::vector<unsigned long> faces = {4006, 5474, 5638, 5876, 6481, 8673, 8758};
    const struct {
        int algorithm;
        std::vector<unsigned long> faces;
    } kRuns[] = {{0, faces}, {2, faces}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.algorithm);
        VornMeshOptions options = kest_run_mesh_options(run.algorithm);
        options.relativeTolerance = 1e-3;
        expect_faces_within_tolerance("trj7_b1-ec-214.stp", options, run.faces);
    }
}

// Narrow faces across a bend whose end edges stray a little beyond the chord tolerance from the
// surface (their curves lie off it): the facets between the ends keep the tolerance, by
// parameter-space triangulation. A facet the length of each face once kept its diagonal as far out
// as the ends (1.13 and 1.01 tolerances).
TEST(KestMeshMake, FacetsBesideStrayingEdgesOfRealFacesKeepTheTolerance)
{
    const VornMeshOptions options = kest_run_mesh_options(1);
    expect_faces_within_tolerance("trj7_b1-ec-214.stp", options, {11845});
    expect_faces_within_tolerance("trj8_k1-pe-214.stp", options, {1247});
}

// One face of a shared file's first solid faceted alone by `algorithm` (0 the automatic choice) at a
// fine chord tolerance (by default the one -ftol 1e-6 gives trj7, 3.066e-4 mm): it has facets.
void mesh_face_finely(const KestDesign& read, uint32_t face, int algorithm, Made* m, double tolerance = 3.066e-4)
{
    ASSERT_TRUE(read.design) << read.messages;
    VornObject* shape = nullptr;
    ASSERT_TRUE(first_solid(read.design, &shape));
    VornMeshOptions options;
    options.algorithm = algorithm;
    options.tolerance = tolerance;
    m->messages = capture_messages([&] { m->mesh.reset(kest_mesh_make(read.at(face), shape, &options, nullptr)); });
    ASSERT_TRUE(m->mesh) << m->messages;
    ASSERT_EQ(kest_face_facets(*m->mesh).size(), 1u);
    EXPECT_GT(kest_face_facets(*m->mesh)[0], 0) << m->messages;
}

// Real spline faces of three sides, the fourth side of their patch collapsed to a point at its
// start in u, faceted alone by algorithm 2 at the part's default chord tolerance: their patch tree
// was refused for a pole at any side but the end in u, and each face was given up.
TEST(KestMeshMake, AdvancingFrontFacetsSplineFacesWithAPoleAtTheirStart)
{
    const std::unique_ptr<KestDesign> read = shared_design("trj7_b1-ec-214.stp");
    if (!read) GTEST_SKIP() << "no shared sample files";
    for (uint32_t face : {7291u, 9780u, 10304u, 10623u, 18335u, 18964u}) {
        SCOPED_TRACE(face);
        Made m;
        mesh_face_finely(*read, face, 2, &m, 0.0306634);
    }
}

// Real spline faces at a fine chord tolerance (the part's -ftol 1e-6, 3.0696e-4 mm), faceted alone by
// algorithm 2: a side of their loops sags about 1.6 tolerances off the surface between loop points on
// it, so the triangles on that side keep their centres out however finely the inside is split, and
// refining ran out of splits. Each face is now faceted with its triangles' centres held to the
// share of the sag they cannot leave.
TEST(KestMeshMake, AdvancingFrontBesideLoopSidesSaggingOffTheSurface)
{
    const std::unique_ptr<KestDesign> read = shared_design("trj6_b1-ec-214.stp");
    if (!read) GTEST_SKIP() << "no shared sample files";
    for (uint32_t face : {11815u, 14330u}) {
        SCOPED_TRACE(face);
        Made m;
        ASSERT_NO_FATAL_FAILURE(mesh_face_finely(*read, face, 2, &m, 3.0696e-4));
        EXPECT_EQ(m.messages.find("gave up"), std::string::npos) << m.messages;
    }
}

// A real spline face at a fine chord tolerance (the part's -ftol 1e-6, 3.066e-4 mm), faceted alone: one
// of its loop edges runs about 0.002 mm past its end vertex and back, within the file's uncertainty but
// beyond the tolerance, and the loop doubled back there over the next edge closer than the surface
// solve can tell apart; the loop's sides crossed and the face was lost.
TEST(KestMeshMake, RealFaceWithAnEdgeRunningPastItsVertexAtAFineTolerance)
{
    const std::unique_ptr<KestDesign> read = shared_design("trj7_b1-ec-214.stp");
    if (!read) GTEST_SKIP() << "no shared sample files";
    Made m;
    ASSERT_NO_FATAL_FAILURE(mesh_face_finely(*read, 11845, 1, &m));
    EXPECT_EQ(m.messages.find("error"), std::string::npos) << m.messages;
}

// The text with the points #first to #last (written "#N = CARTESIAN_POINT('',(x,y,z));") moved by
// `by`; empty when one is not found.
std::string points_moved(std::string text, uint32_t first, uint32_t last, const double* by)
{
    for (uint32_t id = first; id <= last; ++id) {
        const std::string head = "#" + std::to_string(id) + " = CARTESIAN_POINT('',(";
        const size_t at = text.find(head);
        if (at == std::string::npos) return std::string();
        const size_t end = text.find("))", at);
        char* next = &text[at + head.size()];
        std::ostringstream point;
        point.precision(17);
        point << head;
        for (int i = 0; i < 3; ++i) {
            point << (i ? "," : "") << std::strtod(next, &next) + by[i];
            while (*next == ',' || *next == ' ' || *next == '\n') ++next;
        }
        text.replace(at, end - at, point.str());
    }
    return text;
}

// The 2 mm lens #9226 of trj6_b1 (its two spline edges meet at both tips at about 4 degrees), the
// curves moved as a sloppy writer leaves them, by 2e-5 to 3e-5 mm (gap_variants curve-off-1e-7): next
// to one tip the curves cross 2.6e-3 mm from their vertex and the lens turns inside out there.
// Halving the crossing spans packed points 1e-7 mm apart round the crossing, closer than the surface
// solve tells apart; dropping the points up to the crossing spans left chains that crossed again
// among the packed points, and the face was lost.
TEST(KestMeshMake, RealLensWhoseMovedCurvesCrossNextToATipIsMeshed)
{
    std::string text = data_section(std::string(PLYDRUM_SHARED_DIR) + "/data/step/trj6_b1-ec-214.stp");
    if (text.empty()) GTEST_SKIP() << "no shared sample files";
    const double lower[3] = {1.6267e-5, -2.3013e-5, 1.1309e-5}, upper[3] = {5.186e-6, -1.9513e-5, -2.2682e-5};
    text = points_moved(points_moved(text, 4077, 4084, lower), 9232, 9239, upper);
    ASSERT_FALSE(text.empty());
    const KestDesign read(text, "trj6_lens_curves_moved");
    ASSERT_TRUE(read.design) << read.messages;
    VornObject* shape = nullptr;
    VornObject* solid = first_solid(read.design, &shape);
    ASSERT_TRUE(solid);
    std::string messages;
    const std::unique_ptr<KestMesh> mesh = mesh_solid_faces(solid, shape, kest_run_mesh_options(), {9226}, &messages);
    ASSERT_TRUE(mesh) << messages;
    EXPECT_EQ(messages.find("error"), std::string::npos) << messages;
    size_t lenses = 0;
    for (const VornMeshFaceBuilder* builder : mesh->builders) {
        const VornMeshFace* face = builder->face;
        if (!face || !face->data || kest_id(static_cast<VornObject*>(face->data)) != 9226) continue;
        ++lenses;
        EXPECT_GT(face->facetCount, 0u) << messages;
    }
    EXPECT_EQ(lenses, 1u);
}

// A real spline face whose edge curves lie up to 0.0037 mm off its surface (the file's own
// precision), faceted alone at a fine chord tolerance (3.066e-4 mm): the surface solve misses each of
// its loop points, and says so in one line for the face, with the count and the largest distance,
// rather than in one line per point.
TEST(KestMeshMake, RealFaceWithEdgesOffItsSurfaceNamesTheSolveMissesOnce)
{
    const std::unique_ptr<KestDesign> read = shared_design("trj7_b1-ec-214.stp");
    if (!read) GTEST_SKIP() << "no shared sample files";
    Made m;
    ASSERT_NO_FATAL_FAILURE(mesh_face_finely(*read, 6222, 0, &m));
    const std::regex line("Faceting face #6222: could not find solution within given uncertainty \\(0\\.0003066\\) at "
                          "([0-9]+) points, closest distance is up to: 0\\.0036");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(m.messages, found, line)) << m.messages;
    EXPECT_GT(std::stoi(found[1].str()), 1);
    size_t lines = 0;
    for (size_t at = m.messages.find("could not find solution"); at != std::string::npos;
         at = m.messages.find("could not find solution", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << m.messages;
}

// A real spline face whose v = 1 side collapses to a corner of the three-sided patch, narrower than a
// coarse chord tolerance (the part's -ftol 2e-3, 0.614 mm), faceted alone by parameter-space
// triangulation: triangles beside the corner with every side shorter than the tolerance were never
// checked for folds, and two slivers lay turned over against their neighbours (0.007 and 0.008 mm
// high); the splits that mend them made a fold one triangle further in.
TEST(KestMeshMake, SmallTrianglesBesideACollapsedCornerAreNotFolded)
{
    const std::unique_ptr<KestDesign> read = shared_design("trj6_b1-ec-214.stp");
    if (!read) GTEST_SKIP() << "no shared sample files";
    Made m;
    ASSERT_NO_FATAL_FAILURE(mesh_face_finely(*read, 12452, 1, &m, 0.61392));
    const double tol = m.mesh->options.tolerance;
    const std::vector<uint32_t> faceOf(m.mesh->facets.count(), 0);
    for (const facet_crossings::Fold& fold : facet_crossings::folds(*m.mesh, faceOf, 0.01 * tol))
        ADD_FAILURE() << "facets " << fold.a << " and " << fold.b << " fold, the lower " << fold.height << " high";
}

// Spline faces of a real part whose whole v = 1 side collapses to the point where their loop meets
// it: the pole's cap row ran slanted across the face, and a sample just beyond it (as near as the
// loops keep samples from themselves) made a sliver standing across the pole's fan triangle over it.
// Their neighbouring facets are not folded against each other.
TEST(KestMeshMake, RealFacesBesideACollapsedSideAreNotFolded)
{
    expect_faces_within_tolerance("trj6_b1-ec-214.stp", kest_run_mesh_options(1), {7752, 10305});
}

// Spline faces the record front gives up on, closed by the plane front at the program's
// settings: a grid point inside a hole of three front edges split it into thin triangles that folded
// (trj6 #6770, #8582), three loop nodes along a straight parameter line made a triangle standing up
// from the surface (trj7 #19067), and a loop running past a patch corner and back left a strip of
// no area no triangle could close, so the face went to algorithm 1, which folded it (trj7 #18168).
TEST(KestMeshMake, PlaneFrontFacesOfRealPartsAreNotFolded)
{
    VornMeshOptions options;
    options.relativeTolerance = 1e-4;
    expect_faces_within_tolerance("trj6_b1-ec-214.stp", options, {6770, 8582});
    expect_faces_within_tolerance("trj7_b1-ec-214.stp", options, {18168, 19067});
}

// Spline faces whose loops lie off their surface by up to 3.5 tolerances at a fine chord tolerance
// (trj6 #6770, #8582 at -ftol 1e-5), faceted in the parameter plane: a split of a thin triangle
// along a loop chord sagging 0.84 tolerances off the surface landed on the surface a tenth of a
// tolerance beside the chord, the facet between them stood on edge and folded against its
// neighbour, and the splits that mend folds crept onto the chord until they could go no nearer.
TEST(KestMeshMake, FacetsBesideLoopsOffTheirSurfaceAreNotFolded)
{
    VornMeshOptions options;
    options.relativeTolerance = 1e-5;
    expect_faces_within_tolerance("trj6_b1-ec-214.stp", options, {6770, 8582}, true);
}

// A spline face whose loop runs through a corner of its surface's domain (trj7 #3627 at -ftol
// 1e-5): the solver put five loop vertices on that corner and they were spread along the loop, up
// to 86 tolerances from the surface points of their parameters though they lie on the surface. Read
// along the normal there, one seemed 1.9 tolerances off it, and that false offset was taken off the
// facets beside it: they kept 1.66 tolerances off the surface. (The five, under a thousandth of a
// tolerance apart, are now placed where they lie, along the domain's side.)
TEST(KestMeshMake, FacetsBesideLoopVerticesSpreadOffTheirParametersKeepTheTolerance)
{
    VornMeshOptions options;
    options.algorithm = 1;
    options.relativeTolerance = 1e-5;
    expect_faces_within_tolerance("trj7_b1-ec-214.stp", options, {3627});
}

// Spline faces whose loops lie off the surface at a fine chord tolerance (trj7 at -ftol 1e-5), by the
// automatic choice and by algorithm 2 alone. #5953: a loop point lies off the surface beyond the edge
// of its parameters (1.59 tolerances beside the normal, 1.87 along it), and that gap beside the
// normal let the inner side from the point keep its middle 1.28 tolerances beyond its share of the
// offset along the normal, where no gap lies (1.22 measured beyond the corners). #3420: a short loop
// side sags two tolerances off the surface, and the long inner side from its end, held to three
// quarters of that sag, kept its middle 1.03 tolerances beyond its corners' offsets, unsplit.
TEST(KestMeshMake, FacetsBesideLoopsOffTheSurfaceAtAFineToleranceKeepTheTolerance)
{
    for (int algorithm : {0, 2}) {
        SCOPED_TRACE(algorithm);
        VornMeshOptions options = kest_run_mesh_options(algorithm);
        options.relativeTolerance = 1e-5;
        expect_faces_within_tolerance("trj7_b1-ec-214.stp", options, {5953, 3420}, true);
    }
}

// Spline faces of a real part at a coarse chord tolerance, where the solver held to the tolerance
// put loop vertices on a corner of the surface's domain or on the side it collapses along, a
// tolerance short of where they lie: their neighbours' facets lay folded over each other.
TEST(KestMeshMake, RealFacesWithLoopVerticesSolvedLooselyAreNotFolded)
{
    VornMeshOptions options;
    options.algorithm = 1;
    options.relativeTolerance = 2e-3;
    expect_faces_within_tolerance("trj6_b1-ec-214.stp", options, {410, 492, 3262, 9522});
    expect_faces_within_tolerance("trj7_b1-ec-214.stp", options, {7475, 18964, 19564});
}

// Spline faces of a real part at a coarse chord tolerance (-ftol 1e-3, 0.307 mm) that the record
// front gives up on: the plane front closed them with long slivers, each near its surface and
// facing outwards, turned past a right angle against their neighbours across a fillet (up to
// 0.265 mm high). A face so folded goes to the other faceting instead.
TEST(KestMeshMake, PlaneFrontFacesAtACoarseToleranceAreNotFolded)
{
    VornMeshOptions options;
    options.relativeTolerance = 1e-3;
    expect_faces_within_tolerance("trj7_b1-ec-214.stp", options,
                                  {4006, 6481, 6695, 6799, 6945, 8312, 9273, 16470, 16865, 17894, 19067, 21852});
}

TEST(KestMeshMake, FaceWithAHoleIsMeshedAroundIt)
{
    KestDesign d(data_file("plate_with_hole.stp"));
    ASSERT_TRUE(d.design) << d.messages;
    // A face is accepted as an item by itself.
    Made m = make(d, 32, 44);
    ASSERT_TRUE(m.mesh) << m.messages;
    ASSERT_EQ(kest_face_facets(*m.mesh).size(), 1u);
    EXPECT_GT(kest_face_facets(*m.mesh)[0], 0) << m.messages;
    double area = 0.0;
    test_mesh_volume_area(*m.mesh, nullptr, &area);
    EXPECT_NEAR(area, 400.0 - 9.0 * M_PI, 0.5);
    // Every facet faces +z, and none lies inside the hole.
    for (uint32_t i = 0; i < m.mesh->facets.count(); ++i) {
        double n[3];
        ASSERT_TRUE(m.mesh->getFacetNormal(n, static_cast<int32_t>(i)));
        EXPECT_GT(n[2], 0.99) << i;
        double c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) c[j] += m.mesh->vertices[3 * m.mesh->facets[i].vertex[k] + j] / 3.0;
        }
        EXPECT_GT(std::hypot(c[0] - 10.0, c[1] - 10.0), 2.5) << i;
    }
}

TEST(KestMeshMake, CurveBoundedSurfaceOfAGeometricSet)
{
    // A unit square on the plane z = 0 bounded by one closed polyline.
    KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                 "#3=CARTESIAN_POINT('',(1.,1.,0.));\n#4=CARTESIAN_POINT('',(0.,1.,0.));\n"
                 "#5=POLYLINE('',(#1,#2,#3,#4,#1));\n#6=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#5);\n"
                 "#7=BOUNDARY_CURVE('',(#6),.F.);\n#20=CARTESIAN_POINT('',(0.,0.,0.));\n"
                 "#21=AXIS2_PLACEMENT_3D('',#20,$,$);\n#22=PLANE('',#21);\n"
                 "#8=CURVE_BOUNDED_SURFACE('',#22,(#7),.F.);\n#9=GEOMETRIC_SET('',(#1,#8));\n"
                 "#90=REPRESENTATION_CONTEXT('','3D');\n#10=SHAPE_REPRESENTATION('',(#9),#90);\n"
                 // The same square bounded through a surface curve over the polyline.
                 "#11=SURFACE_CURVE('',#5,(),.CURVE_3D.);\n#12=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#11);\n"
                 "#13=BOUNDARY_CURVE('',(#12),.F.);\n#14=CURVE_BOUNDED_SURFACE('',#22,(#13),.F.);\n",
                 "kest_bounded_surface");
    ASSERT_TRUE(d.design) << d.messages;
    EXPECT_TRUE(kest_is_shell_item(d.at(9)));
    EXPECT_TRUE(kest_is_shell_item(d.at(8)));
    const struct {
        uint32_t item, segmentCurve;
    } rows[] = {{9, 5}, {8, 5}, {14, 11}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        Made m = make(d, row.item, 10);
        ASSERT_TRUE(m.mesh) << m.messages;
        ASSERT_EQ(m.mesh->faces.count(), 1u);
        // The boundary's one segment is one edge record of its curve.
        ASSERT_EQ(m.mesh->edgeObjects.count(), 1u);
        EXPECT_EQ(m.mesh->edgeObjects[0], d.at(row.segmentCurve));
        EXPECT_GT(kest_face_facets(*m.mesh)[0], 0) << m.messages;
        double area = 0.0;
        test_mesh_volume_area(*m.mesh, nullptr, &area);
        EXPECT_NEAR(area, 1.0, 1e-9);
    }
}

// The item meshes into one faceted face of the given area.
void expect_one_face_of_area(const KestDesign& d, uint32_t item, uint32_t representation, double expected,
                             const VornMeshOptions* options = nullptr)
{
    ASSERT_TRUE(d.design) << d.messages;
    Made m = make(d, item, representation, options);
    ASSERT_TRUE(m.mesh) << m.messages;
    ASSERT_EQ(m.mesh->faces.count(), 1u);
    EXPECT_GT(kest_face_facets(*m.mesh)[0], 0) << m.messages;
    double area = 0.0;
    test_mesh_volume_area(*m.mesh, nullptr, &area);
    EXPECT_NEAR(area, expected, 1e-9);
}

// A rectangle [x0, x1] x [y0, y1] of z = 0 as a boundary of a curve-bounded face, run either way.
struct RectangleLoop {
    double x0, y0, x1, y1;
    bool clockwise, outer;
};

// One curve-bounded face on the plane z = 0, or on a bilinear patch whose own bounds are the square
// [0, 4] x [0, 4], bounded by the given loops.
std::string curve_bounded_face(bool patch, bool implicitOuter, const std::vector<RectangleLoop>& rectangles)
{
    std::ostringstream out;
    int id = 100;
    std::vector<int> loops;
    for (const RectangleLoop& r : rectangles) {
        const double xs[4] = {r.x0, r.x1, r.x1, r.x0}, ys[4] = {r.y0, r.y0, r.y1, r.y1};
        std::vector<int> points;
        for (int k = 0; k < 4; ++k) {
            const int i = r.clockwise ? (4 - k) % 4 : k;
            out << "#" << ++id << "=CARTESIAN_POINT('',(" << xs[i] << "," << ys[i] << ",0.));\n";
            points.push_back(id);
        }
        out << "#" << ++id << "=POLYLINE('',(#" << points[0] << ",#" << points[1] << ",#" << points[2] << ",#"
            << points[3] << ",#" << points[0] << "));\n";
        out << "#" << id + 1 << "=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#" << id << ");\n";
        ++id;
        out << "#" << id + 1 << "=" << (r.outer ? "OUTER_BOUNDARY_CURVE" : "BOUNDARY_CURVE") << "('',(#" << id
            << "),.F.);\n";
        loops.push_back(++id);
    }
    if (patch) {
        out << "#20=CARTESIAN_POINT('',(0.,0.,0.));\n#21=CARTESIAN_POINT('',(0.,4.,0.));\n"
               "#22=CARTESIAN_POINT('',(4.,0.,0.));\n#23=CARTESIAN_POINT('',(4.,4.,0.));\n"
               "#24=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#20,#21),(#22,#23)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),"
               "(0.,1.),(0.,1.),.UNSPECIFIED.);\n";
    } else {
        out << "#20=CARTESIAN_POINT('',(0.,0.,0.));\n#21=AXIS2_PLACEMENT_3D('',#20,$,$);\n#24=PLANE('',#21);\n";
    }
    out << "#8=CURVE_BOUNDED_SURFACE('',#24,(";
    for (size_t k = 0; k < loops.size(); ++k) out << (k ? ",#" : "#") << loops[k];
    out << ")," << (implicitOuter ? ".T." : ".F.") << ");\n#9=GEOMETRIC_SET('',(#8));\n"
        << "#90=REPRESENTATION_CONTEXT('','3D');\n#10=SHAPE_REPRESENTATION('',(#9),#90);\n";
    return out.str();
}

// The boundaries of a curve-bounded surface may run either way round: nesting alone makes the
// outer boundary and the holes.
TEST(KestMeshMake, CurveBoundedSurfaceBoundariesRunEitherWay)
{
    const RectangleLoop outer{0, 0, 4, 4, true, true};
    const RectangleLoop holeA{1, 1, 2, 2, false, false}, holeB{2.5, 1, 3.5, 2, true, false};
    const RectangleLoop inner{1, 1, 3, 3, true, false}, outerCounterclockwise{0, 0, 4, 4, false, true};
    const struct {
        const char* name;
        bool patch, implicitOuter;
        std::vector<RectangleLoop> loops;
        double area;
    } rows[] = {
        {"plane, outer clockwise, holes either way", false, false, {outer, holeA, holeB}, 14.0},
        {"patch, outer clockwise, holes either way", true, false, {outer, holeA, holeB}, 14.0},
        {"patch, holes in its own bounds", true, true, {holeA, holeB}, 14.0},
        {"patch, one clockwise loop", true, false, {inner}, 4.0},
        // Both loops run one way: a front advancing from each to its left would fill the hole.
        {"patch, outer and hole counterclockwise", true, false, {outerCounterclockwise, holeA}, 15.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KestDesign d(curve_bounded_face(row.patch, row.implicitOuter, row.loops), "kest_curve_bounded_face");
        expect_one_face_of_area(d, 9, 10, row.area);
    }
}

// The one boundary of a curve-bounded patch, either way round, by algorithm 2 alone: the face lies
// on the loop's left as the normal sees it, so a clockwise loop is turned first (its front once
// advanced out of the face and gave it up).
TEST(KestMeshMake, AdvancingFrontTurnsACurveBoundedSurfacesOneBoundary)
{
    VornMeshOptions options;
    options.algorithm = 2;
    for (bool clockwise : {true, false}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        KestDesign d(curve_bounded_face(true, false, {{1, 1, 3, 3, clockwise, true}}), "kest_curve_bounded_face");
        expect_one_face_of_area(d, 9, 10, 4.0, &options);
    }
}

TEST(KestMeshMake, BoundaryPiecesFlaggedAgainstTheirRunStillJoin)
{
    // A 2 x 1 rectangle bounded by four pieces that meet only in space. Some writers flag pieces as
    // reversed although their curves already run on from their neighbours; the loop must still
    // join end to start instead of doubling back across the face, for algorithm 2 alone too (its
    // front found no side of such a loop to advance from and gave the face up).
    const std::string geometry =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(2.,0.,0.));\n"
        "#3=CARTESIAN_POINT('',(2.,1.,0.));\n#4=CARTESIAN_POINT('',(0.,1.,0.));\n"
        "#5=POLYLINE('',(#1,#2));\n#6=POLYLINE('',(#2,#3));\n#7=POLYLINE('',(#3,#4));\n#8=POLYLINE('',(#4,#1));\n"
        "#20=CARTESIAN_POINT('',(0.,0.,0.));\n#21=AXIS2_PLACEMENT_3D('',#20,$,$);\n#22=PLANE('',#21);\n"
        "#90=REPRESENTATION_CONTEXT('','3D');\n";
    const struct {
        const char* senses;  // same_sense of the four pieces
    } rows[] = {{".T.,.T.,.T.,.T."}, {".T.,.T.,.T.,.F."}, {".F.,.F.,.F.,.F."}, {".F.,.T.,.F.,.T."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.senses);
        std::string flags[4];
        std::string text(row.senses);
        for (int k = 0; k < 4; ++k) flags[k] = text.substr(static_cast<size_t>(4 * k), 3);
        std::string model = geometry;
        for (int k = 0; k < 4; ++k) {
            model += "#" + std::to_string(11 + k) + "=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.," + flags[k] + ",#" +
                     std::to_string(5 + k) + ");\n";
        }
        model += "#15=BOUNDARY_CURVE('',(#11,#12,#13,#14),.F.);\n#16=CURVE_BOUNDED_SURFACE('',#22,(#15),.F.);\n"
                 "#17=GEOMETRIC_SET('',(#16));\n#18=SHAPE_REPRESENTATION('',(#17),#90);\n";
        KestDesign d(model, "kest_flagged_pieces");
        for (int algorithm : {0, 2}) {
            SCOPED_TRACE(algorithm);
            VornMeshOptions options;
            options.algorithm = algorithm;
            expect_one_face_of_area(d, 17, 18, 2.0, &options);
        }
    }
}

// A unit cube of six curve-bounded planes in a geometric set, each face with its own boundary
// points and curves: the faces meet only in space. splitSide writes the bottom face's side along
// y = 0 as two pieces where the front face has one; jitter moves the top face's corners by that
// much; withTop = false leaves the box open.
std::string loose_cube(bool splitSide, double jitter, bool withTop)
{
    struct FaceCorners {
        double c[4][3];
        double normal[3];
    };
    const FaceCorners faces[] = {
        {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 0, -1}},  // bottom
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, -1, 0}},  // front
        {{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {0, 1, 0}},   // back
        {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {-1, 0, 0}},  // left
        {{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {1, 0, 0}},   // right
        {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {0, 0, 1}},   // top
    };
    std::ostringstream out;
    out.precision(17);
    int id = 100;
    std::vector<int> surfaces;
    auto point = [&](const double* p, double shift) {
        out << "#" << ++id << "=CARTESIAN_POINT('',(" << p[0] + shift << "," << p[1] + shift << "," << p[2] + shift
            << "));\n";
        return id;
    };
    for (int f = 0; f < (withTop ? 6 : 5); ++f) {
        const FaceCorners& face = faces[f];
        const double shift = f == 5 ? jitter : 0.0;
        std::vector<int> segments;
        for (int k = 0; k < 4; ++k) {
            const double* a = face.c[k];
            const double* b = face.c[(k + 1) % 4];
            std::vector<int> pieces;
            if (splitSide && f == 0 && k == 3) {
                const double m[3] = {0.5, 0, 0};
                const int pa = point(a, shift), pm = point(m, shift), pm2 = point(m, shift), pb = point(b, shift);
                out << "#" << ++id << "=POLYLINE('',(#" << pa << ",#" << pm << "));\n";
                pieces.push_back(id);
                out << "#" << ++id << "=POLYLINE('',(#" << pm2 << ",#" << pb << "));\n";
                pieces.push_back(id);
            } else {
                const int pa = point(a, shift), pb = point(b, shift);
                out << "#" << ++id << "=POLYLINE('',(#" << pa << ",#" << pb << "));\n";
                pieces.push_back(id);
            }
            for (int piece : pieces) {
                out << "#" << ++id << "=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#" << piece << ");\n";
                segments.push_back(id);
            }
        }
        out << "#" << ++id << "=BOUNDARY_CURVE('',(";
        for (size_t k = 0; k < segments.size(); ++k) out << (k ? ",#" : "#") << segments[k];
        out << "),.F.);\n";
        const int boundary = id;
        const int origin = point(face.c[0], shift);
        out << "#" << ++id << "=DIRECTION('',(" << face.normal[0] << "," << face.normal[1] << "," << face.normal[2]
            << "));\n";
        const int axis = id;
        const double* a = face.c[0];
        const double* b = face.c[1];
        out << "#" << ++id << "=DIRECTION('',(" << b[0] - a[0] << "," << b[1] - a[1] << "," << b[2] - a[2] << "));\n";
        const int ref = id;
        out << "#" << ++id << "=AXIS2_PLACEMENT_3D('',#" << origin << ",#" << axis << ",#" << ref << ");\n";
        out << "#" << id + 1 << "=PLANE('',#" << id << ");\n";
        ++id;
        out << "#" << id + 1 << "=CURVE_BOUNDED_SURFACE('',#" << id << ",(#" << boundary << "),.F.);\n";
        ++id;
        surfaces.push_back(id);
    }
    out << "#1=GEOMETRIC_SET('',(";
    for (size_t k = 0; k < surfaces.size(); ++k) out << (k ? ",#" : "#") << surfaces[k];
    out << "));\n#90=REPRESENTATION_CONTEXT('','3D');\n#2=SHAPE_REPRESENTATION('',(#1),#90);\n";
    return out.str();
}

uint32_t open_edge_count(const VornMesh& mesh)
{
    std::map<std::pair<int32_t, int32_t>, int> uses;
    for (const VornMeshFacet& f : mesh.facets) {
        for (int k = 0; k < 3; ++k) {
            const int32_t a = f.vertex[k], b = f.vertex[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    uint32_t open = 0;
    for (const auto& entry : uses) open += entry.second == 1 ? 1 : 0;
    return open;
}

TEST(KestMeshMake, SurfaceModelFacesThatMeetInSpaceCloseTheMesh)
{
    const struct {
        bool splitSide;
        double jitter;
        bool withTop;
    } rows[] = {{false, 0.0, true}, {true, 0.0, true}, {false, 1e-7, true}, {true, 1e-7, true}, {true, 0.0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.splitSide) + " " + std::to_string(row.jitter) + " " + std::to_string(row.withTop));
        KestDesign d(loose_cube(row.splitSide, row.jitter, row.withTop), "kest_loose_cube");
        ASSERT_TRUE(d.design) << d.messages;
        Made m = make(d, 1, 2);
        ASSERT_TRUE(m.mesh) << m.messages;
        ASSERT_EQ(m.mesh->faces.count(), row.withTop ? 6u : 5u);
        for (int facets : kest_face_facets(*m.mesh)) EXPECT_GT(facets, 0) << m.messages;
        double area = 0.0;
        test_mesh_volume_area(*m.mesh, nullptr, &area);
        EXPECT_NEAR(area, row.withTop ? 6.0 : 5.0, 1e-6);
        if (row.withTop) {
            EXPECT_EQ(open_edge_count(*m.mesh), 0u);
        } else {
            // An open box stays open: its rim is not closed over.
            EXPECT_GT(open_edge_count(*m.mesh), 0u);
        }
    }
}

// A quarter cylinder of radius 1 and height 1 as five curve-bounded faces in a geometric set, each
// with its own points and curves. The top cap's arc is its own conic through the same ends with the
// same end tangents, bulging out by `bulge` at its middle, as a CAD system's approximation of the
// cylinder face's exact arc would.
// cylinderOnly leaves the planes out; cylinderClockwise runs the cylinder face's boundary the other way.
std::string loose_quarter_cylinder(double bulge, bool cylinderOnly = false, bool cylinderClockwise = false)
{
    std::ostringstream out;
    out.precision(17);
    int id = 100;
    auto point = [&](double x, double y, double z) {
        out << "#" << ++id << "=CARTESIAN_POINT('',(" << x << "," << y << "," << z << "));\n";
        return id;
    };
    auto line = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
        const int a = point(x0, y0, z0), b = point(x1, y1, z1);
        out << "#" << ++id << "=POLYLINE('',(#" << a << ",#" << b << "));\n";
        return id;
    };
    // The quarter arc at height z from angle 0 to 90 degrees (or back), a rational quadratic whose
    // middle lies at radius 1 + bulgeOut.
    auto arc = [&](double z, bool back, double bulgeOut) {
        const double r = 1.0 + bulgeOut, s2 = std::sqrt(2.0);
        const double w = (2 * r - s2) / (2 * s2 - 2 * r);
        const int a = back ? point(0, 1, z) : point(1, 0, z), m = point(1, 1, z), b = back ? point(1, 0, z) : point(0, 1, z);
        out << "#" << ++id << "=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#" << a << ",#" << m << ",#" << b
            << "),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.PIECEWISE_BEZIER_KNOTS.)CURVE()"
               "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,"
            << w << ",1.))REPRESENTATION_ITEM(''));\n";
        return id;
    };
    auto direction = [&](double x, double y, double z) {
        out << "#" << ++id << "=DIRECTION('',(" << x << "," << y << "," << z << "));\n";
        return id;
    };
    auto placement = [&](double x, double y, double z, const double* axis, const double* ref) {
        const int o = point(x, y, z), a = direction(axis[0], axis[1], axis[2]), r = direction(ref[0], ref[1], ref[2]);
        out << "#" << ++id << "=AXIS2_PLACEMENT_3D('',#" << o << ",#" << a << ",#" << r << ");\n";
        return id;
    };
    std::vector<int> faces;
    // Boundaries run counterclockwise about the outward normal.
    auto face = [&](int surface, const std::vector<int>& curves) {
        std::vector<int> segments;
        for (int c : curves) {
            out << "#" << ++id << "=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#" << c << ");\n";
            segments.push_back(id);
        }
        out << "#" << ++id << "=BOUNDARY_CURVE('',(";
        for (size_t k = 0; k < segments.size(); ++k) out << (k ? ",#" : "#") << segments[k];
        out << "),.F.);\n";
        const int boundary = id;
        out << "#" << ++id << "=CURVE_BOUNDED_SURFACE('',#" << surface << ",(#" << boundary << "),.F.);\n";
        faces.push_back(id);
    };
    auto plane = [&](double x, double y, double z, const double* normal, const double* ref) {
        const int at = placement(x, y, z, normal, ref);
        out << "#" << ++id << "=PLANE('',#" << at << ");\n";
        return id;
    };
    const double kXp[3] = {1, 0, 0}, kYp[3] = {0, 1, 0}, kZp[3] = {0, 0, 1};
    const double kXm[3] = {-1, 0, 0}, kYm[3] = {0, -1, 0}, kZm[3] = {0, 0, -1};
    if (!cylinderOnly) {
        face(plane(0, 0, 0, kZm, kXp), {line(0, 0, 0, 0, 1, 0), arc(0, true, 0.0), line(1, 0, 0, 0, 0, 0)});
        face(plane(0, 0, 1, kZp, kXp), {line(0, 0, 1, 1, 0, 1), arc(1, false, bulge), line(0, 1, 1, 0, 0, 1)});
        face(plane(0, 0, 0, kYm, kXp),
             {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 1, 0, 1), line(1, 0, 1, 0, 0, 1), line(0, 0, 1, 0, 0, 0)});
        face(plane(0, 0, 0, kXm, kYp),
             {line(0, 0, 0, 0, 0, 1), line(0, 0, 1, 0, 1, 1), line(0, 1, 1, 0, 1, 0), line(0, 1, 0, 0, 0, 0)});
    }
    const int axis = placement(0, 0, 0, kZp, kXp);
    out << "#" << ++id << "=CYLINDRICAL_SURFACE('',#" << axis << ",1.);\n";
    const int cylinder = id;
    if (cylinderClockwise) {
        face(cylinder, {line(1, 0, 0, 1, 0, 1), arc(1, false, 0.0), line(0, 1, 1, 0, 1, 0), arc(0, true, 0.0)});
    } else {
        face(cylinder, {arc(0, false, 0.0), line(0, 1, 0, 0, 1, 1), arc(1, true, 0.0), line(1, 0, 1, 1, 0, 0)});
    }
    out << "#1=GEOMETRIC_SET('',(";
    for (size_t k = 0; k < faces.size(); ++k) out << (k ? ",#" : "#") << faces[k];
    out << "));\n#90=REPRESENTATION_CONTEXT('','3D');\n#2=SHAPE_REPRESENTATION('',(#1),#90);\n";
    return out.str();
}

// The one face of a geometric set written as STEP text, faceted by the given algorithm alone, has
// facets of the given area.
void expect_one_face_of_area(const std::string& step, const char* name, int algorithm, double area, double within)
{
    VornMeshOptions options;
    options.algorithm = algorithm;
    KestDesign d(step, name);
    ASSERT_TRUE(d.design) << d.messages;
    Made m = make(d, 1, 2, &options);
    ASSERT_TRUE(m.mesh) << m.messages;
    ASSERT_EQ(m.mesh->faces.count(), 1u);
    EXPECT_GT(kest_face_facets(*m.mesh)[0], 0) << m.messages;
    double meshArea = 0.0;
    test_mesh_volume_area(*m.mesh, nullptr, &meshArea);
    EXPECT_NEAR(meshArea, area, within);
}

// A curve-bounded piece of a cylinder (a surface closed round its axis), its one boundary run either
// way, by algorithm 2 alone: the face lies on the loop's left as the normal sees it, the loop
// unwrapped across the seam. Such loops were left as written: run clockwise, the front advanced out
// of the face and gave it up (on a sphere it faceted the rest of the sphere instead).
TEST(KestMeshMake, AdvancingFrontTurnsTheBoundaryOfAPieceOfAClosedSurface)
{
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        expect_one_face_of_area(loose_quarter_cylinder(0.0, true, clockwise), "kest_quarter_cylinder_piece", 2,
                                2 * std::atan(1.0), 0.01);
    }
}

// A square of side 2 in the plane z = 0 with a square hole of side 1 in its middle, as one
// curve-bounded surface in a geometric set: its outer boundary and the hole's each run
// counter-clockwise about +z or the other way, as such boundaries may.
std::string square_with_hole(bool outerClockwise, bool holeClockwise)
{
    std::ostringstream out;
    int id = 100;
    auto boundary = [&](double lo, double hi, bool clockwise) {
        std::vector<std::pair<double, double>> corners = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        if (clockwise) std::reverse(corners.begin(), corners.end());
        std::vector<int> segments;
        for (size_t k = 0; k < corners.size(); ++k) {
            const auto& a = corners[k];
            const auto& b = corners[(k + 1) % corners.size()];
            const int start = ++id, end = ++id, line = ++id, segment = ++id;
            out << "#" << start << "=CARTESIAN_POINT('',(" << a.first << "," << a.second << ",0.));\n";
            out << "#" << end << "=CARTESIAN_POINT('',(" << b.first << "," << b.second << ",0.));\n";
            out << "#" << line << "=POLYLINE('',(#" << start << ",#" << end << "));\n";
            out << "#" << segment << "=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#" << line << ");\n";
            segments.push_back(segment);
        }
        out << "#" << ++id << "=BOUNDARY_CURVE('',(";
        for (size_t k = 0; k < segments.size(); ++k) out << (k ? ",#" : "#") << segments[k];
        out << "),.F.);\n";
        return id;
    };
    const int outer = boundary(0.0, 2.0, outerClockwise), hole = boundary(0.5, 1.5, holeClockwise);
    out << "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=DIRECTION('',(0.,0.,1.));\n#12=DIRECTION('',(1.,0.,0.));\n"
           "#13=AXIS2_PLACEMENT_3D('',#10,#11,#12);\n#14=PLANE('',#13);\n";
    out << "#15=CURVE_BOUNDED_SURFACE('',#14,(#" << outer << ",#" << hole << "),.F.);\n";
    out << "#1=GEOMETRIC_SET('',(#15));\n#90=REPRESENTATION_CONTEXT('','3D');\n#2=SHAPE_REPRESENTATION('',(#1),#90);\n";
    return out.str();
}

// The boundaries of a curve-bounded surface with a hole, each run either way, by algorithm 2 alone:
// as algorithm 1 does, the boundary of the largest area is the outer one and runs with the face on
// its left, the others are holes. They were turned only for a face of one boundary: an outer one run
// clockwise made the front advance out of the face and give it up (a spline of bm2_pe_t4-B).
TEST(KestMeshMake, AdvancingFrontNestsTheBoundariesOfACurveBoundedSurface)
{
    for (bool outerClockwise : {false, true}) {
        for (bool holeClockwise : {false, true}) {
            SCOPED_TRACE(std::string(outerClockwise ? "outer clockwise" : "outer counter-clockwise") +
                         (holeClockwise ? ", hole clockwise" : ", hole counter-clockwise"));
            expect_one_face_of_area(square_with_hole(outerClockwise, holeClockwise), "kest_square_with_hole", 2, 3.0, 1e-9);
        }
    }
}

// Faces that meet along a curved boundary written twice, once exactly and once as an approximation
// a little off it, share that boundary's points; a cap whose arc lies well away from the cylinder's
// is not pulled onto it.
TEST(KestMeshMake, CurvedBoundaryWrittenTwiceClosesTheMesh)
{
    // Multiples of the mesh's chord tolerance (the default share of the unit box's diagonal).
    const double chord = 0.002 * std::sqrt(3.0);
    const struct {
        double bulge;
        bool closes;
    } rows[] = {{0.0, true}, {1.8 * chord, true}, {10.0 * chord, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bulge);
        KestDesign d(loose_quarter_cylinder(row.bulge), "kest_loose_quarter_cylinder");
        ASSERT_TRUE(d.design) << d.messages;
        Made m = make(d, 1, 2);
        ASSERT_TRUE(m.mesh) << m.messages;
        ASSERT_NEAR(m.mesh->options.tolerance, chord, 1e-9);
        ASSERT_EQ(m.mesh->faces.count(), 5u);
        for (int facets : kest_face_facets(*m.mesh)) EXPECT_GT(facets, 0) << m.messages;
        if (row.closes) {
            EXPECT_EQ(open_edge_count(*m.mesh), 0u);
            double volume = 0.0;
            test_mesh_volume_area(*m.mesh, &volume, nullptr);
            EXPECT_NEAR(std::fabs(volume), std::atan(1.0), 0.01);
        } else {
            EXPECT_GT(open_edge_count(*m.mesh), 0u);
        }
    }
}

TEST(KestMeshMake, CacheKindsAndFailedShells)
{
    KestDesign cube(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp");
    ASSERT_TRUE(cube.design) << cube.messages;
    Made first = make(cube, 158, 168);
    ASSERT_TRUE(first.mesh);
    const uint32_t facets = first.mesh->getFacetCount();
    // The same item and representation answer the same mesh, not built again.
    EXPECT_EQ(kest_mesh_find(cube.at(158), cube.at(168), nullptr), first.mesh.get());
    KestMesh* again = kest_mesh_make(cube.at(158), cube.at(168), nullptr, nullptr);
    EXPECT_EQ(again, first.mesh.get());
    EXPECT_EQ(first.mesh->getFacetCount(), facets);
    // Another representation, or another owner, is not that mesh.
    EXPECT_EQ(kest_mesh_find(cube.at(158), cube.at(157), nullptr), nullptr);
    int owner = 0;
    EXPECT_EQ(kest_mesh_find(cube.at(158), cube.at(168), &owner), nullptr);
    // A deleted mesh leaves the cache.
    first.mesh.reset();
    EXPECT_EQ(kest_mesh_find(cube.at(158), cube.at(168), nullptr), nullptr);
    // Items of other kinds: no mesh and no message.
    EXPECT_EQ(kest_mesh_make(cube.at(9), cube.at(168), nullptr, nullptr), nullptr);
    EXPECT_EQ(kest_mesh_make(nullptr, cube.at(168), nullptr, nullptr), nullptr);
    // The closed shell is accepted as a connected face set. Made without its jobs, then asked for
    // again, it is faceted before it is answered.
    std::unique_ptr<KestMesh> shell(kest_mesh_create(cube.at(157), cube.at(168), nullptr, nullptr));
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->getFacetCount(), 0u);
    EXPECT_EQ(kest_mesh_make(cube.at(157), cube.at(168), nullptr, nullptr), shell.get());
    EXPECT_EQ(kest_face_facets(*shell).size(), 6u);
    for (int n : kest_face_facets(*shell)) EXPECT_GT(n, 0);
    expect_closed_manifold(*shell);

    // Without a representation the shell cannot be built; the (empty) mesh is still made and cached.
    std::unique_ptr<KestMesh> unbuilt;
    std::string messages = capture_messages([&] { unbuilt.reset(kest_mesh_make(cube.at(158), nullptr, nullptr, nullptr)); });
    ASSERT_TRUE(unbuilt);
    EXPECT_NE(messages.find("#158: could not initialize mesh"), std::string::npos) << messages;
    EXPECT_EQ(unbuilt->faces.count(), 0u);

    // A geometric set without a curve-bounded surface is refused by the item test; as a shell-like
    // item made directly it still gives an (empty) mesh after the error.
    KestDesign set("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=GEOMETRIC_SET('',(#1));\n"
                   "#90=REPRESENTATION_CONTEXT('','3D');\n#3=SHAPE_REPRESENTATION('',(#2),#90);\n",
                   "kest_failed_shell");
    ASSERT_TRUE(set.design) << set.messages;
    EXPECT_EQ(kest_mesh_make(set.at(2), set.at(3), nullptr, nullptr), nullptr);
    KestMesh direct(set.at(2), set.at(3), nullptr);
    messages = capture_messages([&] { EXPECT_EQ(direct.buildShell(), 0); });
    EXPECT_NE(messages.find("Failed to create shell"), std::string::npos) << messages;
}

TEST(KestMeshMake, ReversedFacesInsideOrientedFacesKeepTheSolidClosed)
{
    // The top face (+z outwards) given as an oriented face (.F.) around a face that runs the other
    // way: its bound and its surface reversed.
    const std::string reversed = "#900=FACE_OUTER_BOUND('',#81,.F.);\n#901=ADVANCED_FACE('',(#900),#87,.F.);\n"
                                 "#88=ORIENTED_FACE('',*,#901,.F.);";
    std::unique_ptr<KestDesign> d = edited_cube("#88=ADVANCED_FACE('',(#82),#87,.T.);", reversed);
    ASSERT_TRUE(d && d->design);
    // Both faceting algorithms turn the facets by the face's final orientation.
    for (int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        VornMeshOptions options;
        options.algorithm = algorithm;
        std::unique_ptr<KestMesh> mesh;
        const std::string messages = capture_messages([&] {
            mesh.reset(kest_mesh_create(d->at(158), d->at(168), &options, nullptr));
            vorn_mesh_submit_jobs(mesh.get());
            vorn_mesh_wait_jobs(mesh.get());
        });
        ASSERT_TRUE(mesh) << messages;
        for (int facets : kest_face_facets(*mesh)) EXPECT_GT(facets, 0) << messages;
        expect_closed_manifold(*mesh);
        double volume = 0.0;
        test_mesh_volume_area(*mesh, &volume, nullptr);
        EXPECT_NEAR(volume, 1000.0, 1e-6);
    }
}

TEST(KestMeshMake, FaceWithoutSurfaceAndEdgeWithoutCurveFailAlone)
{
    // The cube with the surface of its top face (#88) and the curve of the edge #94 removed.
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* message;
        int failedFaces;
    };
    const Case cases[] = {
        {"face without surface", "#88=ADVANCED_FACE('',(#82),#87,.T.);", "#88=ADVANCED_FACE('',(#82),$,.T.);",
         "Failed to create surface: #88", 1},
        {"edge without curve", "#94=EDGE_CURVE('',#12,#20,#93,.T.);", "#94=EDGE_CURVE('',#12,#20,$,.T.);", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KestDesign> edited = edited_cube(c.from, c.to);
        ASSERT_TRUE(edited && edited->design);
        const KestDesign& d = *edited;
        Made m = make(d, 158, 168);
        ASSERT_TRUE(m.mesh) << m.messages;
        const std::vector<int> facets = kest_face_facets(*m.mesh);
        ASSERT_EQ(facets.size(), 6u);
        int failed = 0;
        for (int n : facets) failed += n <= 0 ? 1 : 0;
        EXPECT_EQ(failed, c.failedFaces) << m.messages;
        if (*c.message) {
            EXPECT_NE(m.messages.find(c.message), std::string::npos) << m.messages;
        }
    }
}

}  // namespace

namespace {
std::vector<std::pair<uint32_t, uint32_t>> g_progress;
void record_progress(uint32_t done, uint32_t total) { g_progress.push_back({done, total}); }
}  // namespace

// A mesh being made tells its progress face by face, in order, to the hook the program installs;
// also when the workers finished every face before the wait began (as they may on a busy machine).
TEST(KestMeshMake, ProgressFaceByFace)
{
    KestDesign cube(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp");
    ASSERT_TRUE(cube.design) << cube.messages;
    g_progress.clear();
    kest_set_mesh_progress(&record_progress);
    Made made = make(cube, 158, 168);
    kest_set_mesh_progress(nullptr);
    ASSERT_TRUE(made.mesh);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}};
    EXPECT_EQ(g_progress, want);
    g_progress.clear();
    vorn_mesh_wait_jobs(made.mesh.get(), &record_progress);
    EXPECT_EQ(g_progress, want);
}

namespace {

// What one face's facets came to: their count and the sum of their area vectors (the way they face).
struct FaceFacets {
    uint32_t count = 0;
    double area[3] = {0, 0, 0};
};

// Named faces of the first solid of a shared sample file, each faceted alone by the algorithm at the
// program's default chord tolerance (a count of 0 where it gave up). Null when the shared files are
// absent.
std::unique_ptr<std::vector<FaceFacets>> faceted_faces(const char* file, const std::vector<unsigned long>& ids,
                                                       int32_t algorithm)
{
    const std::unique_ptr<KestDesign> read = shared_design(file);
    if (!read) return nullptr;
    auto made = std::make_unique<std::vector<FaceFacets>>(ids.size());
    VornObject* shape = nullptr;
    VornObject* solid = first_solid(read->design, &shape);
    if (!solid) return made;
    const VornMeshOptions options = kest_run_mesh_options(algorithm);
    std::unique_ptr<KestMesh> mesh;
    capture_messages([&] { mesh.reset(kest_mesh_create(solid, shape, &options, nullptr)); });
    if (!mesh) return made;
    for (uint32_t i = 0; i < mesh->getBuilderCount(); ++i) {
        VornMeshFaceBuilder* builder = mesh->getBuilder(static_cast<int32_t>(i));
        const VornMeshFace* face = builder->face;
        const unsigned long id = face && face->data ? kest_id(static_cast<VornObject*>(face->data)) : 0;
        const auto at = std::find(ids.begin(), ids.end(), id);
        if (at == ids.end()) continue;
        capture_messages([&] { mesh->renderFace(builder); });
        if (face->firstFacet < 0) continue;
        FaceFacets& out = (*made)[static_cast<size_t>(at - ids.begin())];
        out.count = face->facetCount;
        for (uint32_t k = 0; k < face->facetCount; ++k) {
            const VornMeshFacet& facet = mesh->facets[static_cast<uint32_t>(face->firstFacet) + k];
            double p[3][3], ab[3], ac[3], c[3];
            for (int j = 0; j < 3; ++j) mesh->getVertex(p[j], facet.vertex[j]);
            vorn_vec3_diff(ab, p[1], p[0]);
            vorn_vec3_diff(ac, p[2], p[0]);
            vorn_vec3_cross(c, ab, ac);
            for (int j = 0; j < 3; ++j) out.area[j] += c[j] / 2;
        }
    }
    return made;
}

}  // namespace

// Faces whose loops run against the sense the file gives them (cones of 2 degrees whose loops say the
// face looks at the axis), by algorithm 2 alone: its front advanced to the loops' left, out of the
// face, and gave them up. They are faceted with the other sense, facing the way the loops say, as the
// parameter-space triangulation faces them. Cylinder faces whose loops run the face's way across the
// seam stay as they were.
TEST(KestMeshMake, AdvancingFrontFacetsFacesWhoseLoopsRunAgainstTheirSense)
{
    struct Case {
        const char* file;
        std::vector<unsigned long> faces;
    };
    const Case cases[] = {
        {"trj6_b1-ec-214.stp", {1157, 1814, 1839, 1936, 2327, 9410}},
        {"r103ec.stp", {3959, 4606}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto patches = faceted_faces(c.file, c.faces, 2);
        if (!patches) GTEST_SKIP() << "no shared sample files";
        const auto triangulated = faceted_faces(c.file, c.faces, 1);
        ASSERT_TRUE(triangulated);
        for (size_t k = 0; k < c.faces.size(); ++k) {
            SCOPED_TRACE(c.faces[k]);
            const FaceFacets& a = (*patches)[k];
            const FaceFacets& b = (*triangulated)[k];
            ASSERT_GT(a.count, 0u);
            ASSERT_GT(b.count, 0u);
            // The same area, turned the same way.
            const double la = vorn_vec3_length(a.area), lb = vorn_vec3_length(b.area);
            EXPECT_NEAR(la, lb, 0.01 * lb);
            EXPECT_GT(vorn_vec3_dot(a.area, b.area), 0.99 * la * lb);
        }
    }
}
