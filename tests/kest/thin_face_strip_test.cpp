// Faces too thin for their parameter plane: a sliver whose boundary chords cross in (u, v) while its
// sides stay apart in space is meshed as a strip between its sides, and one too wide for a strip
// keeps its failure.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kest/KestMesh.h"
#include "kest/kest_mesh_make.h"
#include "support/chord_deviation.h"
#include "support/facet_orientation.h"
#include "support/kest_meshing.h"
#include "support/mesh_checks.h"
#include "support/message_capture.h"
#include "vorn/mesh/VornMeshFaceBuilder.h"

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

void mesh_lens(const KestDesign& read, double tolerance, int algorithm, LensMesh* m)
{
    ASSERT_TRUE(read.design) << read.messages;
    VornMeshOptions options;
    options.tolerance = tolerance;
    options.algorithm = algorithm;
    m->messages = capture_messages(
        [&] { m->mesh.reset(kest_mesh_make(read.at(kLensFace), read.at(kLensShape), &options, nullptr)); });
    ASSERT_TRUE(m->mesh) << m->messages;
    ASSERT_EQ(m->mesh->getBuilderCount(), 1u);
    m->face = m->mesh->getBuilder(0)->face;
    ASSERT_TRUE(m->face);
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
                                                             kPartTolerance, 1e-6, kPartTolerance);
        EXPECT_TRUE(turned.empty()) << turned.size() << " facets turned against the surface";
    }
}

// At a quarter of the tolerance the lens is eight tolerances across: no strip stands for it, and
// the face keeps the failure and the message of its parameter-plane triangulation.
TEST(ThinFaceStrip, FaceWiderThanTwoTolerancesKeepsItsFailure)
{
    const KestDesign read(std::string(PLYDRUM_TEST_DATA_DIR) + "/thin_lens_face.stp");
    LensMesh m;
    ASSERT_NO_FATAL_FAILURE(mesh_lens(read, kPartTolerance / 4, 1, &m));
    EXPECT_EQ(m.mesh->facets.count(), 0u);
    EXPECT_NE(m.messages.find("a boundary edge could not be kept in the triangulation"), std::string::npos) << m.messages;
    EXPECT_EQ(m.messages.find("strip"), std::string::npos) << m.messages;
}
