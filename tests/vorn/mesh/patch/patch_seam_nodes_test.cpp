// Loop nodes on a closed surface's seam go to the side of the seam where their loop lies.
#include "vorn/mesh/patch/patch_seam_nodes.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fn_surfaces.h"
#include "vorn/mesh/patch/patch_front.h"

namespace {

using fn_surfaces::UV;

constexpr double kTwoPi = 2 * kVornPi;

// One loop through the given (u, v) on the tube (closed in u over 0 .. 2 pi); answers the u of its
// nodes after the seam nodes were settled.
std::vector<double> settled_u(const std::vector<UV>& loop) {
  fn_surfaces::Tree tree(fn_surfaces::tube());
  VornPatchFaceter& f = tree.f;
  const int32_t n = static_cast<int32_t>(loop.size());
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t node = fn_surfaces::add_node(&f, loop[static_cast<size_t>(i)]);
    make_front_record(&f, (i + n - 1) % n, (i + 1) % n, node, 0, -1);
  }
  f.loopStarts.push_back(0);
  f.loopRecordCount = f.recordCount();
  settle_seam_nodes(&f);
  std::vector<double> u;
  for (uint32_t k = 0; k < f.nodeTotal(); ++k) u.push_back(f.uvOf(k)[0]);
  return u;
}

TEST(SeamNodes, NodesAHairInsideTheFarEndGoToTheLoopsSide) {
  // A writer's rounding puts a side line on the seam a hair below u = 0 (or past 2 pi): the
  // locator then answers u a hair inside the range's other end, a whole turn from the face.
  struct Case {
    const char* name;
    std::vector<UV> loop;
    std::vector<double> u;
  } cases[] = {
      {"strip from the seam, side line found at 2 pi",
       {{kTwoPi - 4e-12, 3}, {kTwoPi - 2e-12, 1.5}, {kTwoPi - 2e-13, 0}, {1.0, 0}, {1.9, 0}, {1.9, 3}, {1.0, 3}},
       {0, 0, 0, 1.0, 1.9, 1.9, 1.0}},
      {"strip up to the seam, side line found at 0",
       {{4.4, 0}, {5.5, 0}, {1e-12, 0}, {1e-12, 3}, {5.5, 3}, {4.4, 3}},
       {4.4, 5.5, kTwoPi, kTwoPi, 5.5, 4.4}},
      {"strip from the seam found at 0 stays", {{0, 3}, {0, 0}, {1.0, 0}, {1.0, 3}}, {0, 0, 1.0, 1.0}},
      {"strip across the seam stays", {{5.8, 0}, {0.4, 0}, {0.4, 3}, {5.8, 3}}, {5.8, 0.4, 0.4, 5.8}},
      {"ring round the tube stays",
       {{0, 0}, {1.5, 0}, {3, 0}, {4.5, 0}, {kTwoPi - 1e-12, 0.1}},
       {0, 1.5, 3, 4.5, kTwoPi - 1e-12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settled_u(c.loop), c.u);
  }
}

}  // namespace
