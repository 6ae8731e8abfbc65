// The order in which the advancing front makes its triangles over a band between two rings: it
// goes round the band once, closing each tooth between two sides that reach the far ring as soon
// as the second side is made. Going round twice (all ring edges first, the teeth after) leaves the
// front a zigzag of every side across the band at once, which each search near the front meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "support/face_fixture.h"

namespace {

using face_fixture::Faces;
using face_fixture::cone_band;

TEST(PatchFrontOrder, ABandBetweenTwoRingsIsMadeInOneSweep) {
  // The band's triangles reach from ring to ring at either tolerance.
  for (double tol : {4e-4, 4e-6}) {
    SCOPED_TRACE(tol);
    Faces faces(tol, 2);
    const int32_t index = cone_band(faces, tol);
    ASSERT_TRUE(faces.facetFace(index));
    const VornMeshFace* face = faces.getBuilder(index)->face;
    // Each side's first facet; two facets meeting at a side were made a few triangles apart, but
    // for the last ones, which meet the first where the sweep closes round the band.
    std::map<std::pair<int32_t, int32_t>, uint32_t> sides;
    uint32_t shared = 0, furthest = 0;
    for (uint32_t i = 0; i < face->facetCount; ++i) {
      const VornMeshFacet& facet = faces.facets[static_cast<uint32_t>(face->firstFacet) + i];
      for (int k = 0; k < 3; ++k) {
        const int32_t a = facet.vertex[k], b = facet.vertex[(k + 1) % 3];
        const auto met = sides.emplace(std::make_pair(std::min(a, b), std::max(a, b)), i);
        if (met.second) continue;
        ++shared;
        const uint32_t apart = i - met.first->second;
        furthest = std::max(furthest, std::min(apart, face->facetCount - apart));
      }
    }
    EXPECT_GT(shared, face->facetCount / 2);
    EXPECT_LE(furthest, 8u) << "of " << face->facetCount << " facets";
  }
}

}  // namespace
