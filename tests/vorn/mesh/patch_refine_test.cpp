// Refining the front's triangles: the parameters of a triangle's corners taken the short way round.
#include "vorn/mesh/patch_refine.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/fn_surfaces.h"

namespace {

using namespace fn_surfaces;
using UV = std::array<double, 2>;

// Corners of a triangle on the tube (closed in u): a corner across the seam from the first is
// taken a period round, and a pole corner (v undetermined) sits at the others' mean.
TEST(PatchRefine, CornersAreUnrolledTowardsTheFirst) {
  const double p = 2 * kVornPi;
  const struct {
    const char* name;
    std::vector<UV> corners, unrolled;
  } cases[] = {
      {"one side of the seam", {{1, 0.5}, {2, 1}, {3, 1.5}}, {{1, 0.5}, {2, 1}, {3, 1.5}}},
      {"later corners past it", {{6.2, 0.5}, {0.1, 1}, {0.2, 1.5}}, {{6.2, 0.5}, {0.1 + p, 1}, {0.2 + p, 1.5}}},
      {"a later corner before it", {{0.1, 0.5}, {6.2, 1}, {0.2, 1.5}}, {{0.1, 0.5}, {6.2 - p, 1}, {0.2, 1.5}}},
      {"a pole corner", {{6.2, 0.5}, {0.1, kVornUnset}, {0.2, 1.5}}, {{6.2, 0.5}, {0.1 + p, 1.0}, {0.2 + p, 1.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(tube());
    std::vector<uint32_t> nodes;
    for (const UV& uv : c.corners) {
      nodes.push_back(t.f.nodeTotal());
      t.f.nodeUV.insert(t.f.nodeUV.end(), uv.begin(), uv.end());
    }
    double uv[3][2];
    ASSERT_TRUE(patch_unrolled_uv(&t.f, nodes.data(), 3, uv));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(uv[k][0], c.unrolled[static_cast<size_t>(k)][0], 1e-12) << k;
      EXPECT_NEAR(uv[k][1], c.unrolled[static_cast<size_t>(k)][1], 1e-12) << k;
    }
  }
}

}  // namespace
