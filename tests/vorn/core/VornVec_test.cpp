// Tests of the growable array: growth rule, reserve, pointer-list operations and assignment.
#include "vorn/core/VornVec.h"

#include <gtest/gtest.h>

#include <array>
#include <new>

TEST(VornVec, GrowsToTenThenDoubles)
{
    VornVec<double> v;
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.items(), nullptr);
    v.append(0.0);
    EXPECT_EQ(v.capacity(), 10u);
    for (int i = 1; i < 10; ++i) v.append(i);
    EXPECT_EQ(v.capacity(), 10u);
    v.append(10.0);
    EXPECT_EQ(v.capacity(), 20u);
    EXPECT_EQ(v.count(), 11u);
    for (uint32_t i = 0; i < v.count(); ++i) EXPECT_EQ(v[i], static_cast<double>(i)) << i;

    VornVec<void*> p;
    p.reserve(20);
    p.grow(5);
    EXPECT_EQ(p.capacity(), 40u);
    p.grow(100);  // capacity + n beats doubling
    EXPECT_EQ(p.capacity(), 140u);
}

TEST(VornVec, ReserveMoreCountsFromTheElementsHeld)
{
    const struct {
        uint32_t held;     // elements appended first (capacity 10 up to ten, 20 up to twenty)
        uint64_t more;
        bool made;
        uint32_t capacity;
    } cases[] = {
        {5, 5, true, 10},            // fits: nothing moves
        {5, 6, true, 20},            // one past: doubles
        {12, 100, true, 112},        // count + more beats doubling
        {3, uint64_t(1) << 33, false, 10}, // beyond the 32-bit range: refused, array kept
    };
    for (const auto& c : cases) {
        VornVec<uint32_t> v;
        for (uint32_t i = 0; i < c.held; ++i) v.append(i);
        EXPECT_EQ(v.reserveMore(c.more), c.made) << c.held << " + " << c.more;
        EXPECT_EQ(v.capacity(), c.capacity) << c.held << " + " << c.more;
        EXPECT_EQ(v.count(), c.held);
        for (uint32_t i = 0; i < c.held; ++i) ASSERT_EQ(v[i], i);
    }
}

TEST(VornVec, ExtendAddsRoomAfterTheElementsHeld)
{
    const struct {
        uint32_t held;
        uint64_t more;
        bool made;
        uint32_t count, capacity;
    } cases[] = {
        {5, 5, true, 10, 10},                   // fits: nothing moves
        {5, 6, true, 11, 20},                   // one past: doubles
        {12, 100, true, 112, 112},              // count + more beats doubling
        {3, uint64_t(1) << 33, false, 3, 10},   // beyond the 32-bit range: refused, array kept
    };
    for (const auto& c : cases) {
        VornVec<uint32_t> v;
        for (uint32_t i = 0; i < c.held; ++i) v.append(i);
        uint32_t* first = v.extend(c.more);
        EXPECT_EQ(first != nullptr, c.made) << c.held << " + " << c.more;
        EXPECT_EQ(v.count(), c.count) << c.held << " + " << c.more;
        EXPECT_EQ(v.capacity(), c.capacity) << c.held << " + " << c.more;
        if (first) {
            EXPECT_EQ(first, v.items() + c.held);
            for (uint32_t i = c.held; i < c.count; ++i) v[i] = 100 + i;
        }
        for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(v[i], i < c.held ? i : 100 + i);
    }
}

// Growth the system cannot give (here petabytes) is thrown as std::bad_alloc, the array as it was:
// a buffer answered as null was written through by callers that did not look.
TEST(VornVec, MemoryNotGivenThrowsAndKeepsTheArray)
{
    using Block = std::array<double, 1u << 17>;  // a megabyte an element
    VornVec<Block> v;
    Block first{};
    first[7] = 2.5;
    v.append(first);
    const Block* buffer = v.items();
    const uint32_t capacity = v.capacity();
    EXPECT_THROW(v.reserve(UINT32_MAX), std::bad_alloc);
    EXPECT_THROW(v.grow(UINT32_MAX - 20), std::bad_alloc);
    EXPECT_THROW(v.reserveMore(UINT32_MAX - 20), std::bad_alloc);
    EXPECT_THROW(v.extend(UINT32_MAX - 20), std::bad_alloc);
    EXPECT_EQ(v.items(), buffer);
    EXPECT_EQ(v.capacity(), capacity);
    ASSERT_EQ(v.count(), 1u);
    EXPECT_EQ(v[0][7], 2.5);
}

TEST(VornVec, ReserveZeroFreesAndEmptyPopIsNull)
{
    VornVec<uint32_t> v;
    v.append(7);
    EXPECT_EQ(v.reserve(0), nullptr);
    EXPECT_EQ(v.items(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.count(), 0u);

    VornVec<void*> p;
    EXPECT_EQ(p.pop(), nullptr);
    EXPECT_EQ(p.last(), nullptr);
    int a = 0;
    p.append(&a);
    EXPECT_EQ(p.last(), &a);
    EXPECT_EQ(p.count(), 1u);
    EXPECT_EQ(p.pop(), &a);
    EXPECT_EQ(p.count(), 0u);
}

TEST(VornVec, RemoveAllKeepsOrder)
{
    int p = 0, q = 0, r = 0;
    VornVec<void*> v;
    for (void* x : {static_cast<void*>(&p), static_cast<void*>(&q), static_cast<void*>(&p), static_cast<void*>(&r)})
        v.append(x);
    v.removeAll(&p);
    ASSERT_EQ(v.count(), 2u);
    EXPECT_EQ(v[0], &q);
    EXPECT_EQ(v[1], &r);
}

TEST(VornVec, AssignmentKeepsLargerTargetAndCopyTakesSourceCapacity)
{
    VornVec<double> source;
    source.reserve(10);
    for (double x : {1.5, 2.5, 3.5}) source.append(x);
    VornVec<double> target;
    target.reserve(20);
    target.append(9.0);
    const double* buffer = target.items();
    target = source;
    EXPECT_EQ(target.items(), buffer);
    EXPECT_EQ(target.capacity(), 20u);
    ASSERT_EQ(target.count(), 3u);
    EXPECT_EQ(target[2], 3.5);

    VornVec<double> small;
    small = target;  // smaller target gets the source's capacity
    EXPECT_EQ(small.capacity(), 20u);
    EXPECT_EQ(small.count(), 3u);

    VornVec<double> copy(source);
    EXPECT_EQ(copy.capacity(), 10u);
    EXPECT_EQ(copy.count(), 3u);
    EXPECT_NE(copy.items(), source.items());
    copy = copy;  // self-assignment keeps everything
    EXPECT_EQ(copy[0], 1.5);
}

TEST(VornVec, SignedIntegersAndMove)
{
    VornVec<int32_t> codes;
    for (int32_t c : {1, 0, 2, -1}) codes.append(c);
    VornVec<int32_t> moved(static_cast<VornVec<int32_t>&&>(codes));
    EXPECT_EQ(codes.count(), 0u);
    EXPECT_EQ(codes.items(), nullptr);
    ASSERT_EQ(moved.count(), 4u);
    EXPECT_EQ(moved.last(), -1);
    int32_t sum = 0;
    for (int32_t c : moved) sum += c;
    EXPECT_EQ(sum, 2);
    moved.truncate(1);
    EXPECT_EQ(moved.count(), 1u);
}
