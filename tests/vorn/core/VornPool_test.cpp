// Tests of the storage pool: word rounding and zero fill, block sizes for large requests, minimum sizes.
#include "vorn/core/VornPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t currentWordBlockSize(const VornPool& pool) { return static_cast<uint64_t>(pool.wordEnd - pool.wordBlocks); }

}  // namespace

TEST(VornPool, WordRequestsRoundUpToWholeWords)
{
    VornPool pool(512, 1024);
    struct Case {
        uint32_t bytes;
        uint32_t words;
    } cases[] = {{1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
    for (const Case& c : cases) {
        uint64_t* before = pool.wordNext;
        uint64_t* p = static_cast<uint64_t*>(pool.allocWords(c.bytes));
        EXPECT_EQ(p, before);
        EXPECT_EQ(pool.wordNext - before, static_cast<long>(c.words)) << c.bytes;
        for (uint32_t i = 0; i < c.words; ++i) EXPECT_EQ(p[i], 0u);
        std::memset(p, 0xAB, c.bytes);
    }
}

TEST(VornPool, NewBlockSizeDependsOnRequest)
{
    struct Case {
        uint32_t words;
        uint64_t blockWords;
    } cases[] = {{600, 1112}, {504, 1016}, {503, 512}};
    for (const Case& c : cases) {
        VornPool pool(512, 1024);
        pool.allocWords(500 * 8);  // leaves 11 words in the first block
        void* p = pool.allocWords(c.words * 8);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pool.wordBlockCount, 2u);
        EXPECT_EQ(currentWordBlockSize(pool), c.blockWords) << c.words;
        EXPECT_EQ(static_cast<uint64_t*>(p), pool.wordBlocks + 1);
        uint64_t* link;
        std::memcpy(&link, pool.wordBlocks, sizeof(link));
        EXPECT_NE(link, nullptr);
    }
}

TEST(VornPool, MinimumBlockSizesAndStrings)
{
    VornPool pool(0, 4);
    EXPECT_EQ(pool.wordBlockSize, 1u);
    EXPECT_EQ(pool.byteBlockSize, 8u);
    EXPECT_NE(pool.allocWords(8), nullptr);
    EXPECT_EQ(pool.wordBlockCount, 2u);

    const char* texts[] = {"alpha", "", "a longer text than one byte block"};
    char* copies[3];
    for (int i = 0; i < 3; ++i) copies[i] = pool.copyString(texts[i]);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(copies[i], texts[i]);
    EXPECT_EQ(pool.copyString(nullptr), nullptr);

    pool.free();
    EXPECT_EQ(pool.wordBlocks, nullptr);
    EXPECT_EQ(pool.byteBlocks, nullptr);
    EXPECT_NE(vorn_global_pool(), nullptr);
    EXPECT_EQ(vorn_global_pool(), vorn_global_pool());
}

TEST(VornPool, EmptyTextsAreCopiesOfTheirOwn)
{
    // Empty names are most texts of a geometry file: each is still a byte of the pool's own, also
    // where it opens a new block, and the texts around it keep theirs.
    VornPool pool(1, 8);
    std::vector<char*> copies;
    for (int i = 0; i < 40; ++i) copies.push_back(pool.copyString(i % 3 ? "" : "ab"));
    for (int i = 0; i < 40; ++i) {
        ASSERT_NE(copies[i], nullptr);
        EXPECT_STREQ(copies[i], i % 3 ? "" : "ab");
        for (int j = 0; j < i; ++j) EXPECT_NE(copies[i], copies[j]);
    }
    EXPECT_GT(pool.byteBlockCount, 1u);
}

TEST(VornPool, LargePoolsTakeGrowingBlocks)
{
    // A design of many texts and overflow areas must not take one small block per few requests:
    // past the first blocks the normal size doubles, up to a bound, and every piece keeps its bytes.
    VornPool pool(512, 1024);
    std::vector<char*> texts;
    std::vector<uint64_t*> words;
    for (int i = 0; i < 4000; ++i) {
        std::string text(600 + i % 100, static_cast<char>('a' + i % 26));
        texts.push_back(pool.copyString(text.c_str()));
        ASSERT_NE(texts.back(), nullptr);
        words.push_back(static_cast<uint64_t*>(pool.allocWords(3000)));
        ASSERT_NE(words.back(), nullptr);
        words.back()[374] = static_cast<uint64_t>(i);
    }
    EXPECT_LT(pool.byteBlockCount, 100u);
    EXPECT_LT(pool.wordBlockCount, 300u);
    EXPECT_LE(pool.byteBlockSize, 65536u);
    EXPECT_LE(pool.wordBlockSize, 8192u);
    bool kept = true;
    for (int i = 0; i < 4000; ++i) {
        kept = kept && std::strlen(texts[i]) == static_cast<size_t>(600 + i % 100) &&
               texts[i][0] == static_cast<char>('a' + i % 26) && words[i][374] == static_cast<uint64_t>(i) &&
               words[i][0] == 0;
    }
    EXPECT_TRUE(kept);
}
