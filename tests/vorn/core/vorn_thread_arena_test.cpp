// A thread's faceting arena: which buffers it takes, that they keep their contents through every
// change of size and free, and that its memory goes back once its thread has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "vorn/core/VornVec.h"
#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_arena.h"
#include "word_pattern.h"

namespace {

const size_t kKb = size_t(1) << 10, kMb = size_t(1) << 20;

// Sanitizer builds keep every buffer on the heap.
bool arena_used()
{
    VornThreadArenaScope scope;
    void* probe = vorn_thread_arena_alloc(kVornThreadArenaMinBytes);
    if (probe) vorn_thread_arena_free(probe);
    return probe != nullptr;
}

TEST(ThreadArena, TakesTheBuffersOfItsSizesInsideAScopeOnly) {
    if (!arena_used()) GTEST_SKIP() << "this build keeps buffers on the heap";
    struct Case {
        size_t bytes;
        bool scoped, taken;
    };
    const Case cases[] = {
        {kVornThreadArenaMinBytes - 1, true, false}, {kVornThreadArenaMinBytes, true, true},
        {kVornThreadArenaMinBytes + 1, true, true},  {3 * 128 * kKb, true, true},
        {kVornHugePageMinBytes - 1, true, true},     {kVornHugePageMinBytes, true, false},
        {kMb, false, false},
    };
    for (const Case& c : cases) {
        VornThreadArenaScope* scope = c.scoped ? new VornThreadArenaScope() : nullptr;
        void* block = vorn_thread_arena_alloc(c.bytes);
        // The program's own buffers go the same way, whichever call makes them.
        void* large = vorn_large_alloc(c.bytes);
        EXPECT_EQ(block != nullptr, c.taken) << c.bytes;
        EXPECT_EQ(vorn_thread_arena_owns(large), c.taken) << c.bytes;
        if (vorn_operator_new_maps_large_blocks()) {
            std::vector<char> vector(c.bytes);
            EXPECT_EQ(vorn_thread_arena_owns(vector.data()), c.taken) << c.bytes;
        }
        if (block) {
            EXPECT_TRUE(vorn_thread_arena_owns(block));
            // A block wastes at most a fifth of itself.
            EXPECT_GE(vorn_thread_arena_block_bytes(block), c.bytes);
            EXPECT_LE(vorn_thread_arena_block_bytes(block), c.bytes + c.bytes / 4 + 1) << c.bytes;
            vorn_thread_arena_free(block);
        }
        vorn_large_free(large, c.bytes);
        delete scope;
    }
}

TEST(ThreadArena, BlocksHoldAllTheyWereAskedForApartAndAreTakenAgainWhenFreed) {
    if (!arena_used()) GTEST_SKIP() << "this build keeps buffers on the heap";
    VornThreadArenaScope scope;
    const size_t sizes[] = {64 * kKb, 96 * kKb, 100 * kKb, 3 * kMb + 8, kMb, 64 * kKb, 2 * kMb};
    std::vector<void*> blocks;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        blocks.push_back(vorn_thread_arena_alloc(sizes[k]));
        ASSERT_NE(blocks.back(), nullptr) << sizes[k];
        fill(blocks.back(), sizes[k], k);
    }
    for (size_t k = 0; k < std::size(sizes); ++k) EXPECT_EQ(first_difference(blocks[k], sizes[k], k), sizes[k] / 8) << k;
    // The block freed last is the next one of its size; the others keep what they hold.
    vorn_thread_arena_free(blocks[2]);
    void* again = vorn_thread_arena_alloc(sizes[2]);
    EXPECT_EQ(again, blocks[2]);
    fill(again, sizes[2], 2);
    for (size_t k = 0; k < std::size(sizes); ++k) {
        EXPECT_EQ(first_difference(blocks[k], sizes[k], k), sizes[k] / 8) << k;
        vorn_thread_arena_free(blocks[k]);
    }
}

TEST(ThreadArena, ResizeKeepsTheContentsIntoOutOfAndWithinTheArena) {
    if (!arena_used()) GTEST_SKIP() << "this build keeps buffers on the heap";
    VornThreadArenaScope scope;
    struct Case {
        size_t from, to;
        bool inPlace;
    };
    // From the heap into the arena, within a block, into a larger block, into a mapping and back,
    // and shrunk below the arena's sizes.
    const Case cases[] = {{1000, 200 * kKb, false},      {200 * kKb, 210 * kKb, true}, {200 * kKb, kMb, false},
                          {kMb, 6 * kMb, false},         {6 * kMb, kMb, false},        {kMb, 1000, true},
                          {kVornHugePageMinBytes - 8, kVornHugePageMinBytes + 8, false}};
    for (const Case& c : cases) {
        void* buffer = vorn_large_alloc(c.from);
        ASSERT_NE(buffer, nullptr);
        fill(buffer, c.from, 7);
        void* resized = vorn_large_resize(buffer, c.from, c.to);
        ASSERT_NE(resized, nullptr) << c.from << " -> " << c.to;
        EXPECT_EQ(resized == buffer, c.inPlace) << c.from << " -> " << c.to;
        const size_t kept = std::min(c.from, c.to);
        EXPECT_EQ(first_difference(resized, kept, 7), kept / 8) << c.from << " -> " << c.to;
        fill(resized, c.to, 9);
        EXPECT_EQ(first_difference(resized, c.to, 9), c.to / 8) << c.from << " -> " << c.to;
        vorn_large_free(resized, c.to);
    }
    // An array grows by appends through every block size into a mapping.
    const uint32_t n = 3 * static_cast<uint32_t>(kVornHugePageMinBytes / sizeof(uint64_t));
    VornVec<uint64_t> grown;
    for (uint32_t i = 0; i < n; ++i) ASSERT_NE(grown.append(5ull * i + 1), nullptr);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(grown[i], 5ull * i + 1) << "element " << i;
}

TEST(ThreadArena, TrimGivesBackFreedMemoryAndKeepsTheLiveBlocks) {
    if (!arena_used()) GTEST_SKIP() << "this build keeps buffers on the heap";
    VornThreadArenaScope scope;
    void* live = vorn_thread_arena_alloc(kMb);
    void* freed = vorn_thread_arena_alloc(3 * kMb);
    ASSERT_TRUE(live && freed);
    fill(live, kMb, 3);
    fill(freed, 3 * kMb, 4);
    vorn_thread_arena_free(freed);
    vorn_thread_arena_trim();
    EXPECT_EQ(first_difference(live, kMb, 3), kMb / 8);
    // The freed block is whole again when next taken.
    void* again = vorn_thread_arena_alloc(3 * kMb);
    ASSERT_EQ(again, freed);
    fill(again, 3 * kMb, 5);
    EXPECT_EQ(first_difference(again, 3 * kMb, 5), 3 * kMb / 8);
    EXPECT_EQ(first_difference(live, kMb, 3), kMb / 8);
    vorn_thread_arena_free(again);
    vorn_thread_arena_free(live);
}

TEST(ThreadArena, AnEndedThreadsMemoryGoesBackWhenItsLastBlockIsFreedElsewhere) {
    if (!arena_used()) GTEST_SKIP() << "this build keeps buffers on the heap";
    const size_t before = vorn_thread_arena_committed_bytes();
    for (int round = 0; round < 2; ++round) {
        // Blocks made on a thread outlive it, as a face's mesh output does its worker.
        std::vector<void*> blocks;
        std::thread([&blocks] {
            VornThreadArenaScope scope;
            for (size_t bytes : {128 * kKb, kMb, 3 * kMb}) {
                blocks.push_back(vorn_thread_arena_alloc(bytes));
                if (blocks.back()) fill(blocks.back(), bytes, bytes);
            }
        }).join();
        ASSERT_EQ(blocks.size(), 3u);
        for (void* block : blocks) ASSERT_NE(block, nullptr);
        EXPECT_GT(vorn_thread_arena_committed_bytes(), before);
        EXPECT_EQ(first_difference(blocks[2], 3 * kMb, 3 * kMb), 3 * kMb / 8);
        for (void* block : blocks) vorn_thread_arena_free(block);
        EXPECT_EQ(vorn_thread_arena_committed_bytes(), before) << "round " << round;
    }
}

}  // namespace
