// Sides of triangles paired with the sides running back across them.
#include "vorn/mesh/patch/triangle_sides.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Side x runs from one corner of its triangle to the next.
uint32_t from(const std::vector<uint32_t>& t, size_t x) { return t[x]; }
uint32_t to(const std::vector<uint32_t>& t, size_t x) { return t[x % 3 == 2 ? x - 2 : x + 1]; }

// A wheel of n triangles round node 0 (the rim nodes 1..n), all turning the same way: every spoke
// is met by the next triangle running back, no rim side is. A long fan is sorted apart from a
// short one. Filed alike when told a node count beyond the rim's (as the faceter knows its nodes,
// some of which no triangle has).
TEST(TriangleSides, PairsEachSideWithTheOneRunningBack) {
  for (uint32_t n : {3u, 5u, 40u}) {
    for (uint32_t nodes : {0u, n + 1, n + 5}) {
      SCOPED_TRACE(n);
      SCOPED_TRACE(nodes);
      std::vector<uint32_t> t;
      for (uint32_t i = 0; i < n; ++i) t.insert(t.end(), {0, 1 + i, 1 + (i + 1) % n});
      const TriangleSides sides(t, nodes);
      EXPECT_FALSE(sides.repeated());
      for (size_t x = 0; x < t.size(); ++x) {
        const bool rim = from(t, x) != 0 && to(t, x) != 0;
        if (rim) {
          EXPECT_EQ(sides.across[x], TriangleSides::kNone) << x;
          continue;
        }
        const uint32_t y = sides.across[x];
        ASSERT_NE(y, TriangleSides::kNone) << x;
        EXPECT_EQ(from(t, y), to(t, x));
        EXPECT_EQ(to(t, y), from(t, x));
        EXPECT_EQ(sides.across[y], x);
      }
      EXPECT_EQ(sides.find(0, 1), 0u);
      EXPECT_EQ(sides.find(2, 1), TriangleSides::kNone);
      EXPECT_TRUE(sides.joins(2, 1));
      EXPECT_EQ(sides.joins(1, 3), n == 3);
      EXPECT_FALSE(sides.joins(0, n + 1));
      EXPECT_FALSE(sides.joins(n + 2, n + 3));
      EXPECT_EQ(sides.find(n + 2, n + 3), TriangleSides::kNone);
    }
  }
}

// A side run twice the same way, and sides that meet no partner: a side from a node to itself, a
// side met twice the other way.
TEST(TriangleSides, TellsARepeatedSideAndPairsNoneAmbiguously) {
  const struct {
    const char* name;
    std::vector<uint32_t> triangles;
    bool repeated;
    // A side and the one across it, or kNone.
    uint32_t side, across;
  } cases[] = {
      {"two the same way", {0, 1, 2, 0, 1, 3}, true, 0, TriangleSides::kNone},
      {"two back across one", {0, 1, 2, 1, 0, 3, 1, 0, 4}, true, 0, TriangleSides::kNone},
      {"a side to itself", {0, 0, 1, 2, 3, 4}, false, 0, TriangleSides::kNone},
      {"a side to itself twice", {0, 0, 1, 0, 0, 2}, true, 1, 2},
      {"back across", {0, 1, 2, 1, 0, 3}, false, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TriangleSides sides(c.triangles);
    EXPECT_EQ(sides.repeated(), c.repeated);
    EXPECT_EQ(sides.across[c.side], c.across);
  }
}

}  // namespace
