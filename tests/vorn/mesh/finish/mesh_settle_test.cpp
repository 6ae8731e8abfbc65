// Settling a faceted mesh: the same mesh whatever the worker count and finishing order, and no
// stray vertex from a failed attempt.
#include "vorn/mesh/finish/mesh_settle.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/mesh_jobs.h"
#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

constexpr int kFaceCount = 12;
constexpr double kStray = 1000.0;

// Faces of a ring: each face first leaves a stray vertex (an attempt that failed), then fans three
// facets from a centre vertex to ring vertices made before faceting. Faces take different times.
struct RingMesh : VornMesh {
  explicit RingMesh(unsigned seed) : seed(seed) {
    for (int i = 0; i < kFaceCount + 1; ++i) {
      const double p[3] = {static_cast<double>(i), 1.0, 0.0};
      addVertex(p);
    }
    for (int i = 0; i < kFaceCount; ++i) newFaceBuilder(kVornColourUnset);
  }
  int renderFace(VornMeshFaceBuilder* builder) override {
    const int face = builder->info->faceIndex;
    std::this_thread::sleep_for(std::chrono::microseconds(((face * 7 + seed * 13) % 11) * 300));
    const double stray[3] = {kStray, kStray, kStray};
    addVertex(stray);
    std::this_thread::yield();
    lock();
    const double centre[3] = {static_cast<double>(face), 0.0, 1.0};
    const int32_t c = addVertexUnlocked(centre);
    int32_t first = -1;
    for (int k = 0; k < 3; ++k) {
      int32_t index = 0;
      VornMeshFacet* f = addFacetUnlocked(&index);
      if (k == 0) first = index;
      f->vertex[0] = c;
      f->vertex[1] = face;
      f->vertex[2] = face + 1;
    }
    builder->setFacetRange(first, 3);
    unlock();
    return 1;
  }
  unsigned seed;
};

struct Snapshot {
  std::vector<double> vertices;
  std::vector<int32_t> facets;
  std::vector<int32_t> firsts;
};

Snapshot facet_ring(uint32_t workers, unsigned seed) {
  RingMesh mesh(seed);
  test_facet_on_workers(&mesh, workers);
  Snapshot s;
  s.vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
  for (const VornMeshFacet& f : mesh.facets) s.facets.insert(s.facets.end(), f.vertex, f.vertex + 3);
  for (VornMeshFace* face : mesh.faces) s.firsts.push_back(face->firstFacet);

  VornBox3 box;
  mesh.getBoundingBox(&box, nullptr);
  EXPECT_LT(box.xmax, kStray) << "a failed attempt's vertex widened the box";
  // Face i's facets come i-th and use face i's centre.
  for (int i = 0; i < kFaceCount; ++i) {
    EXPECT_EQ(s.firsts[i], 3 * i);
    double c[3];
    mesh.getVertex(c, mesh.facets[3 * i].vertex[0]);
    EXPECT_EQ(c[0], static_cast<double>(i));
    EXPECT_EQ(c[2], 1.0);
  }
  return s;
}

}  // namespace

TEST(MeshSettle, SameMeshForAnyWorkerCountAndFinishingOrder) {
  const Snapshot reference = facet_ring(1, 0);
  EXPECT_EQ(reference.vertices.size(), 3u * (2 * kFaceCount + 1));
  for (uint32_t workers : {1u, 3u, 6u}) {
    for (unsigned seed : {1u, 5u}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, seed " << seed);
      const Snapshot s = facet_ring(workers, seed);
      EXPECT_EQ(s.vertices, reference.vertices);
      EXPECT_EQ(s.facets, reference.facets);
      EXPECT_EQ(s.firsts, reference.firsts);
    }
  }
  vorn_mesh_job_mgr()->setMaxThreads(1);
  test_join_left_workers();
}

TEST(MeshSettle, OnlyOnceAndOnlyAfterFaceting) {
  RingMesh mesh(0);
  EXPECT_EQ(vorn_mesh_settle(&mesh), 0) << "jobs not done";
  VornMesh plain;  // filled by hand, never submitted
  const double p[3] = {kStray, 0, 0};
  plain.addVertex(p);
  EXPECT_EQ(vorn_mesh_settle(&plain), 0);
  EXPECT_EQ(plain.getVertexCount(), 1u);
}

namespace {

// Faces that each render a given list of facets over five vertices made before faceting.
struct ListedFacetsMesh : VornMesh {
  explicit ListedFacetsMesh(std::vector<std::vector<std::array<int32_t, 3>>> faceFacets)
      : faceFacets(std::move(faceFacets)) {
    for (int i = 0; i < 5; ++i) {
      const double p[3] = {static_cast<double>(i), static_cast<double>(i * i), 0.0};
      addVertex(p);
    }
    for (size_t i = 0; i < this->faceFacets.size(); ++i) newFaceBuilder(kVornColourUnset);
  }
  int renderFace(VornMeshFaceBuilder* builder) override {
    const auto& list = faceFacets[static_cast<size_t>(builder->info->faceIndex)];
    lock();
    int32_t first = -1;
    for (const auto& corners : list) {
      int32_t index = 0;
      VornMeshFacet* f = addFacetUnlocked(&index);
      if (first < 0) first = index;
      for (int k = 0; k < 3; ++k) f->vertex[k] = corners[k];
    }
    builder->setFacetRange(first, static_cast<uint32_t>(list.size()));
    unlock();
    return 1;
  }
  std::vector<std::vector<std::array<int32_t, 3>>> faceFacets;
};

}  // namespace

// Two faces that both take the small triangle between three points of the edge they share give it
// once each way round: a fin that encloses nothing and crowds three edges. Settling leaves the pair
// out and keeps every face's range right; facets over the same vertices the same way round stay.
TEST(MeshSettle, FinsAreLeftOutAndFaceRangesFollow) {
  using Facets = std::vector<std::vector<std::array<int32_t, 3>>>;
  const struct {
    const char* what;
    Facets faces;
    Facets expected;
  } cases[] = {
      {"a fin between two faces", {{{0, 1, 2}, {1, 3, 2}}, {{2, 4, 1}, {2, 1, 0}}}, {{{1, 3, 2}}, {{2, 4, 1}}}},
      {"the mirror rotated", {{{0, 1, 2}}, {{1, 0, 2}, {2, 4, 1}}}, {{}, {{2, 4, 1}}}},
      {"same turn twice is no fin", {{{0, 1, 2}}, {{1, 2, 0}}}, {{{0, 1, 2}}, {{1, 2, 0}}}},
      {"three copies: one pair goes", {{{0, 1, 2}, {1, 3, 2}}, {{0, 2, 1}}, {{0, 2, 1}}},
       {{{1, 3, 2}}, {}, {{0, 2, 1}}}},
      {"a fin inside one face", {{{0, 1, 2}, {3, 2, 1}, {0, 2, 1}}}, {{{3, 2, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListedFacetsMesh mesh(c.faces);
    mesh.renderPrep();
    ASSERT_EQ(vorn_mesh_submit_jobs(&mesh), 1);
    vorn_mesh_wait_jobs(&mesh);
    ASSERT_EQ(mesh.faces.count(), c.expected.size());
    int32_t next = 0;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const VornMeshFace* face = mesh.faces[static_cast<uint32_t>(i)];
      ASSERT_EQ(face->facetCount, c.expected[i].size()) << "face " << i;
      if (face->facetCount == 0) continue;
      EXPECT_EQ(face->firstFacet, next) << "face " << i;
      for (size_t k = 0; k < c.expected[i].size(); ++k) {
        const VornMeshFacet& f = mesh.facets[static_cast<uint32_t>(face->firstFacet) + static_cast<uint32_t>(k)];
        EXPECT_EQ((std::array<int32_t, 3>{f.vertex[0], f.vertex[1], f.vertex[2]}), c.expected[i][k]);
      }
      next += static_cast<int32_t>(face->facetCount);
    }
    EXPECT_EQ(mesh.facets.count(), static_cast<uint32_t>(next));
  }
}
