// Blocks of patch records: records past the first block (large, aligned blocks) keep their type's
// alignment and defaults, and records made earlier stay where they are as the pool grows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

template <class T, class Check>
void fill_and_check(size_t count, Check check) {
  PatchRecordPool<T> pool;
  for (int round = 0; round < 2; ++round) {
    std::vector<T*> made;
    for (size_t k = 0; k < count; ++k) {
      T* r = pool.make();
      ASSERT_EQ(reinterpret_cast<uintptr_t>(r) % alignof(T), 0u) << "record " << k;
      check(*r);
      made.push_back(r);
    }
    // Every record is its own: writing one by one and reading back finds no overlap.
    for (size_t k = 0; k < count; ++k) made[k]->patch = static_cast<int32_t>(k);
    for (size_t k = 0; k < count; ++k) ASSERT_EQ(made[k]->patch, static_cast<int32_t>(k)) << "record " << k;
    pool.clear();
  }
}

TEST(PatchRecordPool, RecordsAcrossBlocksAreAlignedDefaultAndDistinct) {
  // Enough records for the first block and several large ones of each kind.
  fill_and_check<VornPatchNode>(100000, [](const VornPatchNode& n) {
    EXPECT_EQ(n.left, nullptr);
    EXPECT_EQ(n.split, 0);
    EXPECT_EQ(n.patch, -1);
  });
  struct PatchWithNumber : VornPatch {
    int32_t patch = 0;
  };
  fill_and_check<PatchWithNumber>(30000, [](const PatchWithNumber& p) { EXPECT_EQ(p.nodeSet, -1); });
}

}  // namespace
