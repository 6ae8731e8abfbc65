// The tests' fold check itself: it must see a facet turned over, also where no vertex moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "support/facet_crossings.h"
#include "support/test_meshes.h"

namespace {

// A box of 3 x 3 quads a side, all taken as one face: its edges turn a right angle, no more.
std::unique_ptr<VornMesh> gridBox()
{
    TestMeshBuilder b;
    test_add_box(b, 0, 0, 0, 3, 3, 3, 3);
    return b.build();
}

bool names(const std::vector<facet_crossings::Fold>& folds, uint32_t facet)
{
    return std::any_of(folds.begin(), folds.end(),
                       [facet](const facet_crossings::Fold& f) { return f.a == facet || f.b == facet; });
}

}  // namespace

TEST(FacetCrossings, SeesAFacetReversedInPlace) {
  {
    const std::unique_ptr<VornMesh> mesh = gridBox();
    const std::vector<uint32_t> oneFace(mesh->facets.count(), 0);
    EXPECT_TRUE(facet_crossings::folds(*mesh, oneFace, 1e-3).empty());
  }
  // A facet in the middle of a side, one at a corner of the box (two of its neighbours across an edge).
  for (const uint32_t flipped : {8u, 0u}) {
    const std::unique_ptr<VornMesh> mesh = gridBox();
    const std::vector<uint32_t> oneFace(mesh->facets.count(), 0);
    int32_t* v = mesh->facets.items()[flipped].vertex;
    std::swap(v[1], v[2]);
    const std::vector<facet_crossings::Fold> folds = facet_crossings::folds(*mesh, oneFace, 1e-3);
    EXPECT_TRUE(names(folds, flipped)) << "facet " << flipped << ": " << folds.size() << " folds";
    EXPECT_EQ(folds.size(), 3u) << "facet " << flipped;
  }
}

// A vertex pushed through its neighbour's plane folds the facets round it over, as before.
TEST(FacetCrossings, SeesAFacetFoldedOverItsNeighbour) {
  TestMeshBuilder b;
  const int32_t p0 = b.vertex(0, 0, 0), p1 = b.vertex(1, 0, 0), p2 = b.vertex(0, 1, 0), p3 = b.vertex(-0.5, -0.5, 0.01);
  b.triangle(p0, p1, p2);
  b.triangle(p1, p0, p3);  // beside p0 p1, but reaching back under the first
  const std::unique_ptr<VornMesh> mesh = b.build();
  const std::vector<facet_crossings::Fold> folds = facet_crossings::folds(*mesh, {0, 0}, 1e-3);
  EXPECT_EQ(folds.size(), 0u);  // the second lies on the far side of p0 p1: no fold
  TestMeshBuilder c;
  const int32_t q0 = c.vertex(0, 0, 0), q1 = c.vertex(1, 0, 0), q2 = c.vertex(0, 1, 0), q3 = c.vertex(0.5, 0.5, 0.01);
  c.triangle(q0, q1, q2);
  c.triangle(q1, q0, q3);  // across p0 p1 onto the first's side: upside down over it
  const std::unique_ptr<VornMesh> folded = c.build();
  EXPECT_EQ(facet_crossings::folds(*folded, {0, 0}, 1e-3).size(), 1u);
}
