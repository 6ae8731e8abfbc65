// Tests of AVL tree entries: rotations, balance invariant on many keys, duplicates, chains and printing.
#include "vorn/core/VornAvlTreeEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Height of the subtree; checks order, balance fields and the AVL condition on the way.
int checkedHeight(VornAvlTreeEntry* node, uint64_t low, uint64_t high)
{
    // An empty subtree counts as 0, so a leaf has height 1 and balance 0.
    if (!node) return 0;
    EXPECT_GE(node->number, low);
    EXPECT_LE(node->number, high);
    // Keys to the left must be smaller than this one. For key 0 the subtraction would wrap to the
    // largest 64-bit value and lift the upper limit, hence the special case.
    int left = checkedHeight(node->left, low, node->number == 0 ? 0 : uint64_t(node->number) - 1);
    // The sum is made in 64 bits: for key 4294967295 the lower limit becomes 4294967296, which no
    // key reaches, whereas in 32 bits it would wrap to 0 and admit them all.
    int right = checkedHeight(node->right, uint64_t(node->number) + 1, high);
    EXPECT_EQ(node->balance, right - left) << "at " << node->number;
    return 1 + std::max(left, right);
}

// An insertion can rotate a different entry to the top, so the root is taken anew from each call.
// The keys must differ, since an entry that is not added stays with the caller and this function
// keeps no pointer to it.
VornAvlTreeEntry* build(std::initializer_list<uint32_t> keys)
{
    VornAvlTreeEntry* root = nullptr;
    for (uint32_t k : keys) root = VornAvlTreeEntry::insert(root, new VornAvlTreeEntry(k));
    return root;
}

// Entries with the same key that differ by a tag go on the key's chain.
struct Tagged : VornAvlTreeEntry {
    Tagged(uint32_t key, int tag) : VornAvlTreeEntry(key), tag(tag) {}
    // Looks at the tags alone and casts without a check, so a tree with Tagged entries must not be
    // mixed with plain ones. Equal tags give 0, which makes the entry a duplicate.
    int32_t compare(VornAvlTreeEntry* other) override { return tag - static_cast<Tagged*>(other)->tag; }
    int tag;
};

}  // namespace

TEST(VornAvlTreeEntry, SingleAndDoubleRotations)
{
    // The first two orders need a single rotation, the last two a double one, because the third
    // key falls between the first two. All four must end with 2 above 1 and 3.
    for (auto keys : {std::vector<uint32_t>{1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {1, 3, 2}}) {
        VornAvlTreeEntry* root = nullptr;
        for (uint32_t k : keys) root = VornAvlTreeEntry::insert(root, new VornAvlTreeEntry(k));
        ASSERT_EQ(root->number, 2u);
        ASSERT_NE(root->left, nullptr);
        ASSERT_NE(root->right, nullptr);
        EXPECT_EQ(root->left->number, 1u);
        EXPECT_EQ(root->right->number, 3u);
        EXPECT_EQ(root->balance, 0);
        EXPECT_EQ(root->left->balance, 0);
        EXPECT_EQ(root->right->balance, 0);
        VornAvlTreeEntry::deleteTree(root);
    }
}

TEST(VornAvlTreeEntry, StaysBalancedUnderManyInsertions)
{
    std::vector<uint32_t> keys(2000);
    // The keys run 1, 8, 15 up to 13994; the gaps leave 2 as a key that is surely absent for the
    // failed lookup below.
    for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = i * 7 + 1;
    std::vector<std::vector<uint32_t>> orders = {keys, keys, keys};
    std::reverse(orders[1].begin(), orders[1].end());
    // The fixed seed repeats the same shuffled order on each run with a given library.
    std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(42));
    for (const auto& order : orders) {
        VornAvlTreeEntry* root = nullptr;
        for (uint32_t k : order) root = VornAvlTreeEntry::insert(root, new VornAvlTreeEntry(k));
        int height = checkedHeight(root, 0, UINT32_MAX);
        // log2(2000) is about 10.97, and 1.44 times that is about 15.8, rounded up to 16.
        EXPECT_LE(height, 16);  // 1.44 log2(2000) for an AVL tree
        for (uint32_t k : {1u, 7u * 1000 + 1, 7u * 1999 + 1}) {
            VornAvlTreeEntry* found = root->find(k);
            ASSERT_NE(found, nullptr) << k;
            EXPECT_EQ(found->number, k);
        }
        EXPECT_EQ(root->find(2u), nullptr);
        VornAvlTreeEntry::deleteTree(root);
    }
}

TEST(VornAvlTreeEntry, EqualKeys)
{
    VornAvlTreeEntry* root = build({5, 3, 8});
    // Lives on the stack, so it must not be linked into the tree, which deleteTree later frees.
    VornAvlTreeEntry duplicate(3);
    EXPECT_EQ(VornAvlTreeEntry::insert(root, &duplicate), root);
    EXPECT_EQ(root->left->next, nullptr);  // not added: the caller keeps it
    checkedHeight(root, 0, UINT32_MAX);
    VornAvlTreeEntry::deleteTree(root);

    VornAvlTreeEntry* tagged = VornAvlTreeEntry::insert(nullptr, new Tagged(4, 0));
    Tagged* same = new Tagged(4, 1);
    Tagged again(4, 1);
    EXPECT_EQ(VornAvlTreeEntry::insert(tagged, same), tagged);
    // The tags 0 and 1 differ, so the second entry hangs on the first one's chain and the root
    // stays the same.
    EXPECT_EQ(tagged->next, same);
    EXPECT_EQ(VornAvlTreeEntry::insert(tagged, &again), tagged);
    EXPECT_EQ(same->next, nullptr);
    VornAvlTreeEntry::deleteTree(tagged);
}

TEST(VornAvlTreeEntry, PrintsSidewaysAndInOrder)
{
    VornAvlTreeEntry* root = build({2, 1, 3});
    testing::internal::CaptureStdout();
    root->printTree(0, 0);
    // The left child is printed above its parent and the right one below, each as key and balance.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  /--> 1(0)\n2(0)\n  \\--> 3(0)\n");
    testing::internal::CaptureStdout();
    root->printInOrder(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1(0) 2(0)3(0)");
    VornAvlTreeEntry::deleteTree(root);
}

TEST(VornAvlTreeEntry, BaseLookupsByTextAreNotAvailable)
{
    VornAvlTreeEntry entry(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(entry.find("x"), nullptr);
    EXPECT_EQ(entry.compare(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VORN: error: VornAvlTreeEntry::find (char *): Function must be overridden.\n"
              "VORN: error: VornAvlTreeEntry::compare(): Function must be overridden.\n");
    // The result is the entry's own key minus the given one: 1 - 3 = -2.
    EXPECT_EQ(entry.compare(3u), -2);
}
