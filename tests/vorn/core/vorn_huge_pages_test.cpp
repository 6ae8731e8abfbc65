// Room reserved for huge pages keeps what a vector holds, whether it must grow or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "vorn/core/vorn_huge_pages.h"

namespace {

TEST(ReserveHuge, KeepsTheElementsAndGivesTheRoom) {
  struct Case {
    size_t held, reserved, asked;
    bool moves;
  };
  // Past the advice threshold too, where a held vector moves into a fresh advised buffer.
  const size_t big = kVornHugePageMinBytes / sizeof(int64_t) + 100;
  const Case cases[] = {
      {0, 0, 10, false}, {0, 0, big, false}, {5, 8, 100, true}, {1000, 1000, 4 * big, true},
      {5, 100, 50, false}, {big, big, big, false},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> v;
    v.reserve(c.reserved);
    for (size_t i = 0; i < c.held; ++i) v.push_back(static_cast<int64_t>(3 * i + 1));
    const int64_t* before = v.data();
    vorn_reserve_huge(v, c.asked);
    ASSERT_EQ(v.size(), c.held) << c.held << " held, " << c.asked << " asked";
    EXPECT_GE(v.capacity(), c.asked);
    if (c.held > 0) EXPECT_EQ(before != v.data(), c.moves) << c.held << " held, " << c.asked << " asked";
    for (size_t i = 0; i < c.held; ++i) ASSERT_EQ(v[i], static_cast<int64_t>(3 * i + 1)) << "element " << i;
  }
}

}  // namespace
