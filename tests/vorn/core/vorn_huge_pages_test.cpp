// Room reserved for huge pages keeps what a vector holds, whether it must grow or not; large buffers
// keep their contents through every change of size, on either side of the mapping threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "vorn/core/VornVec.h"
#include "vorn/core/vorn_huge_pages.h"
#include "word_pattern.h"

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
    if (c.held > 0) {
        EXPECT_EQ(before != v.data(), c.moves) << c.held << " held, " << c.asked << " asked";
    }
    for (size_t i = 0; i < c.held; ++i) ASSERT_EQ(v[i], static_cast<int64_t>(3 * i + 1)) << "element " << i;
  }
}

TEST(LargeBuffer, ResizeKeepsTheContentsAcrossTheMappingThreshold) {
  const size_t mb = size_t(1) << 20, small = kVornHugePageMinBytes / 2, large = kVornHugePageMinBytes;
  struct Case {
    size_t from, to;
  };
  // Within the heap, into and out of a mapping, a mapping grown (by more and by less than a huge
  // page, and past the space a neighbour may leave) and shrunk.
  const Case cases[] = {
      {4096, small},          {small, 4096},          {small, large + 8},     {large + 8, small},
      {large, large + 24},    {large, 2 * large + 8}, {large + 3 * mb, large}, {16 * mb, 24 * mb + 40},
      {large, 8 * large},
  };
  for (const Case& c : cases) {
    void* neighbour = vorn_large_alloc(c.from);  // takes the address space next to the buffer, often
    void* buffer = vorn_large_alloc(c.from);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(neighbour, nullptr);
    fill(buffer, c.from, 7);
    fill(neighbour, c.from, 11);
    void* resized = vorn_large_resize(buffer, c.from, c.to);
    ASSERT_NE(resized, nullptr) << c.from << " -> " << c.to;
    const size_t kept = std::min(c.from, c.to);
    EXPECT_EQ(first_difference(resized, kept, 7), kept / 8) << c.from << " -> " << c.to;
    if (c.to >= kVornHugePageMinBytes) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(resized) % (2 * mb), 0u) << c.from << " -> " << c.to;
    }
    // The whole new size is usable, and the neighbour is untouched.
    fill(resized, c.to, 9);
    EXPECT_EQ(first_difference(resized, c.to, 9), c.to / 8);
    EXPECT_EQ(first_difference(neighbour, c.from, 11), c.from / 8) << c.from << " -> " << c.to;
    vorn_large_free(resized, c.to);
    vorn_large_free(neighbour, c.from);
  }
  vorn_large_free(nullptr, large);
}

TEST(LargeBuffer, ArraysKeepTheirElementsWhenTheyGrowIntoAMapping) {
  // A growing array crosses the threshold by appends, and a copy and an assignment take a mapped
  // source.
  const uint32_t n = 3 * static_cast<uint32_t>(kVornHugePageMinBytes / sizeof(uint64_t));
  VornVec<uint64_t> grown;
  for (uint32_t i = 0; i < n; ++i) ASSERT_NE(grown.append(5ull * i + 1), nullptr);
  VornVec<uint64_t> copied(grown), assigned;
  assigned.append(3);
  assigned = grown;
  for (const VornVec<uint64_t>* array : {&grown, &copied, &assigned}) {
    ASSERT_EQ(array->count(), n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ((*array)[i], 5ull * i + 1) << "element " << i;
  }
  EXPECT_EQ(grown.reserve(0), nullptr);
  EXPECT_EQ(grown.count(), 0u);
}

TEST(LargeBuffer, OperatorNewMapsLargeBlocksOnHugePageBoundaries) {
  if (!vorn_operator_new_maps_large_blocks()) GTEST_SKIP() << "this build keeps its own operator new";
  const size_t mb = size_t(1) << 20;
  struct Case {
    size_t bytes;
    bool mapped;
  };
  const Case cases[] = {{16, false}, {kVornHugePageMinBytes - 1, false}, {kVornHugePageMinBytes, true},
                        {kVornHugePageMinBytes + 4095, true}, {9 * mb + 8, true}};
  for (const Case& c : cases) {
    char* block = new char[c.bytes];
    char* plain = static_cast<char*>(::operator new(c.bytes));
    fill(block, c.bytes, 3);
    fill(plain, c.bytes, 4);
    if (c.mapped) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * mb), 0u) << c.bytes;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % (2 * mb), 0u) << c.bytes;
    }
    EXPECT_EQ(first_difference(block, c.bytes, 3), c.bytes / 8) << c.bytes;
    EXPECT_EQ(first_difference(plain, c.bytes, 4), c.bytes / 8) << c.bytes;
    delete[] block;
    ::operator delete(plain);
  }
}

TEST(LargeBuffer, OperatorNewTakesFreedLargeBlocksAgainWholeAndApart) {
  if (!vorn_operator_new_maps_large_blocks()) GTEST_SKIP() << "this build keeps its own operator new";
  const size_t mb = size_t(1) << 20;
  struct Case {
    // A block is freed, then two are asked for while it may be kept.
    size_t freed, first, second;
  };
  // Freed blocks larger, smaller and of the size asked for, and one past what is kept at all.
  const Case cases[] = {{24 * mb, 5 * mb, 5 * mb},         {6 * mb, 9 * mb + 8, 6 * mb},
                        {8 * mb + 4096, 8 * mb + 4096, 4 * mb}, {300 * mb, 4 * mb, 12 * mb + 1},
                        {5 * mb, 5 * mb - 8, 5 * mb + 8}};
  for (const Case& c : cases) {
    char* freed = new char[c.freed];
    fill(freed, c.freed, 1);
    delete[] freed;
    char* first = new char[c.first];
    char* second = new char[c.second];
    for (char* block : {first, second}) EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * mb), 0u) << c.freed;
    // Each holds all it was asked for, and neither shares memory with the other.
    fill(first, c.first, 5);
    fill(second, c.second, 6);
    EXPECT_EQ(first_difference(first, c.first, 5), c.first / 8) << c.freed << " freed, " << c.first;
    EXPECT_EQ(first_difference(second, c.second, 6), c.second / 8) << c.freed << " freed, " << c.second;
    delete[] first;
    delete[] second;
  }
}

}  // namespace
