// Faces too thin for their parameter plane: a sliver whose boundary chords cross in (u, v) while its
// sides stay apart in space is meshed as a strip between its sides (a thin ring's between its two
// loops), and one too wide for a strip keeps its failure; a flat lens of any width is zipped where its
// sides cross within the tolerance, and keeps its failure where they cross by more.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kest/KestMesh.h"
#include "kest/kest_mesh_make.h"
#include "support/chord_deviation.h"
#include "support/facet_orientation.h"
#include "support/kest_meshing.h"
#include "support/mesh_checks.h"
#include "support/message_capture.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// One face of a real part (on a spline surface whose poles run to 15,000 mm, about 5e6 mm per
// parameter unit across the face) with its edge curves moved off by 1e-6 of the part, as a sloppy
// writer leaves them: a lens 2 mm long and at most 0.04 mm across.
constexpr uint32_t kLensFace = 6387;
constexpr uint32_t kLensShape = 24672;
// The part's default chord tolerance (1e-4 of its diagonal).
constexpr double kPartTolerance = 0.0304328;

struct LensMesh {
    std::unique_ptr<KestMesh> mesh;
    std::string messages;
    const VornMeshFace* face = nullptr;
};

void mesh_lens(const KestDesign& read, double tolerance, int algorithm, LensMesh* m, uint32_t face = kLensFace,
               uint32_t shape = kLensShape)
{
    ASSERT_TRUE(read.design) << read.messages;
    VornMeshOptions options;
    options.tolerance = tolerance;
    options.algorithm = algorithm;
    m->messages = capture_messages(
        [&] { m->mesh.reset(kest_mesh_make(read.at(face), read.at(shape), &options, nullptr)); });
    ASSERT_TRUE(m->mesh) << m->messages;
    ASSERT_EQ(m->mesh->getBuilderCount(), 1u);
    m->face = m->mesh->getBuilder(0)->face;
    ASSERT_TRUE(m->face);
}

// The face's facets keep the part's tolerance (centres and inner sides) and none turns against its
// surface but facets lower than minHeight over their longest sides.
void expect_on_surface_turned_with_it(const LensMesh& m, double minHeight)
{
    const VornMesh& mesh = *m.mesh;
    VornSurface* made = nullptr;
    int sense = 1, orientation = 1;
    ASSERT_EQ(m.mesh->makeFaceSurface(&made, &sense, &orientation, m.mesh->getBuilder(0)), 1);
    const std::unique_ptr<VornSurface> surface(made);
    const uint32_t first = static_cast<uint32_t>(m.face->firstFacet);
    chord_deviation::Worst worst[chord_deviation::kPlaces];
    chord_deviation::worst_by_place(mesh, *surface, first, m.face->facetCount, kPartTolerance, worst, nullptr);
    EXPECT_LE(worst[chord_deviation::kCentroid].distance, kPartTolerance);
    EXPECT_LE(worst[chord_deviation::kInnerEdge].distance, kPartTolerance);
    const auto turned = facet_orientation::turned_facets(mesh, *surface, sense * orientation, first, m.face->facetCount,
                                                         kPartTolerance, minHeight, kPartTolerance);
    EXPECT_TRUE(turned.empty()) << turned.size() << " facets turned against the surface";
}

}  // namespace

// The lens at the part's tolerance: every triangulation of its parameter plane clashed and the face
// was lost (a gap in every layer across it). It is meshed by both automatic and parameter-plane
// faceting, its boundary one rim of the loop's own points (shared with the neighbours), its facets
// within the tolerance of the surface and turned with the face.
TEST(ThinFaceStrip, LensOfCrossingChordsIsMeshedAsAStrip)
{
    const KestDesign read(std::string(PLYDRUM_TEST_DATA_DIR) + "/thin_lens_face.stp");
    for (int algorithm : {0, 1}) {
        SCOPED_TRACE(algorithm);
        LensMesh m;
        ASSERT_NO_FATAL_FAILURE(mesh_lens(read, kPartTolerance, algorithm, &m));
        const VornMesh& mesh = *m.mesh;
        ASSERT_GE(m.face->firstFacet, 0) << m.messages;
        EXPECT_EQ(m.messages.find("error"), std::string::npos) << m.messages;
        EXPECT_NE(m.messages.find("meshed as a strip"), std::string::npos) << m.messages;
        // Every facet corner is a loop point: the rim visits each once.
        const std::vector<int32_t> rim = expect_single_rim(mesh);
        EXPECT_EQ(rim.size(), mesh.vertices.count() / 3);
        EXPECT_EQ(m.face->facetCount, rim.size() - 2);
        expect_on_surface_turned_with_it(m, 1e-6);
    }
}

// Thin rings on the lens's surface (a wall standing within 1e-6 mm of upright over them): polyline
// circles of radius 0.3 and 0.29 mm (48 points each), and the lens with a hole (a polyline lens
// 0.3 to 0.7 of the way across over the middle 0.8 of its length, a ring at most 0.014 mm across).
// Their triangulations clashed (a boundary edge lost; the hole found outside the outer loop) and the
// strip of one loop refused them: the faces were lost. Their two loops are zipped to each other:
// every edge on a loop is used by one facet, every other by two (two rims, none across the hole),
// every corner a loop point, within the tolerance and turned with the face but for slivers under a
// tenth of it (at the hole's tips).
TEST(ThinFaceStrip, RingOfCrossingChordsIsMeshedAsAStripBetweenItsLoops)
{
    struct Ring {
        const char* file;
        uint32_t face, shape;
    };
    const Ring rings[] = {{"thin_ring_face.stp", 30125, 30128}, {"thin_lens_with_hole_face.stp", kLensFace, kLensShape}};
    for (const Ring& ring : rings) {
        SCOPED_TRACE(ring.file);
        const KestDesign read(std::string(PLYDRUM_TEST_DATA_DIR) + "/" + ring.file);
        for (int algorithm : {0, 1}) {
            SCOPED_TRACE(algorithm);
            LensMesh m;
            ASSERT_NO_FATAL_FAILURE(mesh_lens(read, kPartTolerance, algorithm, &m, ring.face, ring.shape));
            const VornMesh& mesh = *m.mesh;
            ASSERT_GE(m.face->firstFacet, 0) << m.messages;
            EXPECT_EQ(m.messages.find("error"), std::string::npos) << m.messages;
            EXPECT_NE(m.messages.find("meshed as a strip between its two loops"), std::string::npos) << m.messages;
            const uint32_t vertices = mesh.vertices.count() / 3;
            // A ring of n loop points zipped on them alone has n facets and uses each point.
            EXPECT_EQ(m.face->facetCount, vertices);
            const std::vector<TestDirectedEdge> directed = test_sorted_directed_edges(mesh);
            uint32_t rimEdges = 0;
            test_for_each_directed_edge(directed, [&](const TestDirectedEdge& e, int times) {
                EXPECT_EQ(times, 1) << "edge " << e.first << "-" << e.second << " run more than once this way";
                if (test_directed_edge_count(directed, e.second, e.first) == 0) ++rimEdges;
            });
            EXPECT_EQ(rimEdges, vertices);
            expect_on_surface_turned_with_it(m, 0.1 * kPartTolerance);
        }
    }
}

// At a quarter of the tolerance the lens is eight tolerances across: no strip stands for it, and
// the face keeps the failure and the message of its parameter-plane triangulation, which names the
// crossing: the lens's sides cross in the parameters, and their chords go on crossing when split on
// their curves.
TEST(ThinFaceStrip, FaceWiderThanTwoTolerancesKeepsItsFailure)
{
    const KestDesign read(std::string(PLYDRUM_TEST_DATA_DIR) + "/thin_lens_face.stp");
    LensMesh m;
    ASSERT_NO_FATAL_FAILURE(mesh_lens(read, kPartTolerance / 4, 1, &m));
    EXPECT_EQ(m.mesh->facets.count(), 0u);
    EXPECT_NE(m.messages.find("a boundary edge could not be kept in the triangulation"), std::string::npos) << m.messages;
    EXPECT_NE(m.messages.find("it crosses another in the parameter plane of its surface"), std::string::npos) << m.messages;
    EXPECT_EQ(m.messages.find("strip"), std::string::npos) << m.messages;
}

// A prism over a flat lens whose spline sides share both ends and cross near one of them: under the
// chord tolerance there (0.24 um of 1.4) the lens faces are zipped between their sides, wider than
// two tolerances as they are, and the prism closes; where the sides cross by more than the tolerance
// (2.1 and 9.8 um) the faces keep the failure of their parameter-plane triangulation.
TEST(ThinFaceStrip, FlatLensIsZippedWhereItsSidesCrossWithinTheTolerance)
{
    const std::string path = std::string(PLYDRUM_TEST_DATA_DIR) + "/lens_prism_crossing.stp";
    const char* const point = "#27=CARTESIAN_POINT('',(0.,0.833333333333333,0.2485));\n"
                              "#28=CARTESIAN_POINT('',(10.,0.833333333333333,0.2485));";
    const struct {
        const char* z;  // the second side's second control point, 0.25 on the first side
        bool meshed;
    } cases[] = {{"0.2485", true}, {"0.244", false}, {"0.23", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        std::string text;
        {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_TRUE(f);
            for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
            std::fclose(f);
        }
        const size_t at = text.find(point);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(point),
                     std::string("#27=CARTESIAN_POINT('',(0.,0.833333333333333,") + c.z + "));\n" +
                         "#28=CARTESIAN_POINT('',(10.,0.833333333333333," + c.z + "));");
        const std::string edited = std::string(P_tmpdir) + "/lens_prism_crossing-" + std::to_string(getpid()) + ".stp";
        {
            std::FILE* out = std::fopen(edited.c_str(), "wb");
            ASSERT_TRUE(out);
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        const KestDesign read(edited);
        std::remove(edited.c_str());
        ASSERT_TRUE(read.design) << read.messages;
        VornMeshOptions options;
        options.tolerance = 1.4e-3;  // 1e-4 of the prism's diagonal, as a run takes it
        std::unique_ptr<KestMesh> mesh;
        const std::string messages = capture_messages(
            [&] { mesh.reset(kest_mesh_make(read.at(89), read.at(94), &options, nullptr)); });
        ASSERT_TRUE(mesh) << messages;
        const std::vector<int> facets = kest_face_facets(*mesh);
        EXPECT_EQ(std::count_if(facets.begin(), facets.end(), [](int n) { return n <= 0; }), c.meshed ? 0 : 2) << messages;
        if (c.meshed) {
            expect_closed_manifold(*mesh);
        } else {
            EXPECT_NE(messages.find("Faceting face #68: a boundary edge could not be kept in the triangulation"),
                      std::string::npos)
                << messages;
        }
    }
}
