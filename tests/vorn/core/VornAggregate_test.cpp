// Aggregate family: growth, resizing at positions, -1 as the end, search, typed lists and select values.
#include <gtest/gtest.h>

#include <vector>

#include "support/message_capture.h"
#include "support/vorn_test_classes.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDesignSection.h"

namespace {

// Exercises the aggregate containers on small lists, sets, bags and arrays: each test changes one
// by position or by value, then compares counts, capacities, stored elements or captured messages
// with results written out by hand. The fixture registers the test classes before each test body.
// Two helpers carry integer lists to and from plain vectors, so that expected contents read as
// literals. Containers are local to their test, but the slot resolver is set through a free
// function, so the test that installs one also removes it.
class VornAggregateTest : public ::testing::Test {
protected:
    void SetUp() override { tst_register_classes(); }
};

std::vector<int32_t> ints(const ListOfInteger& list)
{
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < list.count(); ++i) values.push_back(list.get(i));
    return values;
}

// Expects a fresh list. The resize must come first: it brings the elements into use, and the loop
// then writes straight into their storage without going through the list's own insert calls.
void fill(ListOfInteger& list, const std::vector<int32_t>& values)
{
    list.size(static_cast<uint32_t>(values.size()), kVornEnd);
    for (uint32_t i = 0; i < values.size(); ++i) static_cast<int32_t*>(list.data())[i] = values[i];
}

TEST_F(VornAggregateTest, AppendingGrowsTwoCPlusTwo)
{
    // Thirty-one is the smallest number of adds that shows the fifth step: thirty elements fill
    // the capacity of 30, and the next add grows it to 2 * 30 + 2 = 62.
    std::vector<tst_point> points(31);
    SetOftst_point set(0);
    std::vector<uint32_t> capacities;
    for (tst_point& p : points) {
        set.add(&p);
        if (capacities.empty() || capacities.back() != set.capacity()) capacities.push_back(set.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{2, 6, 14, 30, 62}));
    // A set keeps duplicates, a bag or list keeps insertion order.
    set.add(&points[0]);
    EXPECT_EQ(set.count(), 32u);
    // The pointer now stands at positions 0 and 31, and the search answers the first.
    EXPECT_EQ(set.find(&points[0]), 0u);
    set.addUnique(&points[0]);
    EXPECT_EQ(set.count(), 32u);
}

TEST_F(VornAggregateTest, ResizingOpensAndClosesGapsAtAPosition)
{
    struct Case {
        const char* caption;
        std::vector<int32_t> before;
        // `n` is the count asked for, `at` the position where the gap opens or the removal starts.
        // Going from 5 to 3 at 1 removes positions 1 and 2, so {0, 1, 2, 3, 4} becomes {0, 3, 4}.
        // Going from 3 to 1 at 2 would have to remove positions 2 and 3, but 3 is not in use, so
        // the call is refused and the list stays as it was.
        uint32_t n, at;
        bool ok;
        std::vector<int32_t> after;
    } cases[] = {
        {"grow at the end", {1, 2}, 4, kVornEnd, true, {1, 2, 0, 0}},
        {"grow in front", {1, 2}, 3, 0, true, {0, 1, 2}},
        {"grow in the middle", {1, 2, 3}, 5, 1, true, {1, 0, 0, 2, 3}},
        {"grow past the end", {1, 2}, 4, 3, false, {1, 2}},
        {"shrink at the end", {1, 2, 3}, 1, kVornEnd, true, {1}},
        {"shrink inside", {0, 1, 2, 3, 4}, 3, 1, true, {0, 3, 4}},
        {"shrink past the end", {0, 1, 2}, 1, 2, false, {0, 1, 2}},
        {"same size", {5}, 1, 7, true, {5}},
    };
    for (const Case& c : cases) {
        ListOfInteger list(0);
        fill(list, c.before);
        bool ok = true;
        std::string text = capture_messages([&] { ok = list.size(c.n, c.at); });
        EXPECT_EQ(ok, c.ok) << c.caption;
        EXPECT_EQ(ints(list), c.after) << c.caption;
        // The message has to appear exactly when the call is refused; a successful resize that
        // reports a violation fails too.
        EXPECT_EQ(text.find("Bounds violation") != std::string::npos, !c.ok) << c.caption << ": " << text;
    }
    ListOfInteger empty(0);
    empty.size(10, kVornEnd);
    // A direct resize does not take the 2c + 2 steps of repeated adds, which would pass through
    // 14; asking for 10 on an empty list gives 16.
    EXPECT_EQ(empty.capacity(), 16u);
    EXPECT_EQ(ints(empty), std::vector<int32_t>(10, 0));
    // A count that does not fit 32 bits after growth is refused; nothing is lost.
    std::string text = capture_messages([&] { EXPECT_FALSE(empty.size(kVornEnd, 0)); });
    EXPECT_NE(text.find("Memory allocation failed"), std::string::npos) << text;
    EXPECT_EQ(empty.count(), 10u);
}

TEST_F(VornAggregateTest, InsertPutAndRemoveTreatMinusOneAsTheEnd)
{
    tst_point p[4];
    ListOfVornObject list(0);
    list.insert(&p[0], kVornEnd);
    list.insert(&p[1], 0);
    // At the end position, put appends instead of overwriting, so the order is now p[1], p[0],
    // p[2].
    list.put(&p[2], kVornEnd);
    list.insert(static_cast<VornObject*>(nullptr), 0);  // ignored
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.get(0), &p[1]);
    EXPECT_EQ(list.get(1), &p[0]);
    EXPECT_EQ(list.get(2), &p[2]);
    EXPECT_EQ(list.get(3), nullptr);
    list.put(&p[3], 5);  // grows to 6 with zeroed elements between
    EXPECT_EQ(list.count(), 6u);
    EXPECT_EQ(list.get(4), nullptr);
    list.add(&p[0]);
    // Removes both occurrences, the one at position 1 and the one just added at 6, so the count
    // falls from 7 to 5.
    list.removeValue(&p[0]);
    EXPECT_EQ(list.find(&p[0]), kVornEnd);
    EXPECT_EQ(list.count(), 5u);
    EXPECT_TRUE(list.removeAt(0));
    EXPECT_FALSE(list.removeAt(9));
    EXPECT_EQ(list.get(0), &p[2]);
    list.addValue(&p[1]);
    EXPECT_EQ(list.get(list.count() - 1), &p[1]);
    // Unlike put, which grew the list to reach position 5, an insert beyond the end is refused and
    // the count stays at 5.
    std::string text = capture_messages([&] { list.insertValue(&p[1], 99); });
    EXPECT_NE(text.find("Bounds violation ... index(99) >= size(5)"), std::string::npos) << text;
}

TEST_F(VornAggregateTest, ElementAddressBringsElementsIntoUse)
{
    ListOfDouble list(0);
    *static_cast<double*>(list.elementAddress(5)) = 2.5;
    // Asking for the address of position 5 is enough to raise the count to 6, before anything is
    // written there.
    EXPECT_EQ(list.count(), 6u);
    EXPECT_EQ(list.get(5), 2.5);
    EXPECT_EQ(list.get(6), 0.0);
    // Beyond the end, slotAddress answers the scratch slot and no element changes.
    *static_cast<double*>(list.slotAddress(nullptr, 9)) = 7.0;
    EXPECT_EQ(list.count(), 6u);
    EXPECT_EQ(list.get(5), 2.5);
}

TEST_F(VornAggregateTest, FreshStorageOfEachFamily)
{
    ArrayOfInteger array(3);
    EXPECT_EQ(array.count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<int32_t*>(array.data())[i], 0);
    // For a list the constructor argument is only reserved capacity, whereas for the array above
    // it is the number of elements in use.
    ListOfInteger list(3);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.capacity(), 3u);
    VornEnumArray ordinals(4);
    EXPECT_EQ(ordinals.count(), 4u);
    // Ordinals start at -1 because 0 would be a usable ordinal; integer arrays start at 0.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int32_t*>(ordinals.data())[i], -1);
    // Growth keeps the elements in use and gives fresh, unset ordinals behind them.
    VornEnumList enums(0);
    *static_cast<int32_t*>(enums.elementAddress(1)) = 7;
    enums.elementAddress(40);
    EXPECT_EQ(enums.count(), 41u);
    // Position 0 was brought into use by the first elementAddress call and never written, so it
    // must read -1 like the positions added by the growth to 41.
    for (uint32_t i = 0; i < 41; ++i) EXPECT_EQ(static_cast<int32_t*>(enums.data())[i], i == 1 ? 7 : -1) << i;
    VornPtrBag bag(2);
    EXPECT_EQ(bag.count(), 0u);
    EXPECT_EQ(bag.elementSize(), 8u);
    EXPECT_EQ(ordinals.elementSize(), 4u);
    // An untyped kind has no storage of its own.
    std::string text = capture_messages([&] {
        VornList plain;
        EXPECT_FALSE(plain.reserve(4));
    });
    EXPECT_NE(text.find("VornAggregate::_allocateElements: Function must be overridden."), std::string::npos) << text;
}

TEST_F(VornAggregateTest, UnresolvedElementsReadThroughTheResolver)
{
    // Static so that the resolver below, a lambda that captures nothing, can still name it.
    static tst_point target;
    SetOftst_point set(0);
    set.append(static_cast<void*>(kVornUnresolved));
    set.append(static_cast<void*>(kVornUnresolved));
    EXPECT_EQ(set.get(0), nullptr);  // no resolver: none
    vorn_set_slot_resolver([](VornObject* owner, void* slot) -> VornObject* {
        auto* set = static_cast<SetOftst_point*>(owner);
        // The resolver is handed the address of the slot, not its index. Only the first slot's
        // address equals data(), so position 0 resolves and position 1 does not.
        return slot == set->data() ? &target : nullptr;
    });
    EXPECT_EQ(set.get(0), &target);
    EXPECT_EQ(set.rawAt(0), static_cast<VornObject*>(&target));  // resolved in place
    EXPECT_EQ(set.get(1), nullptr);    // cannot be resolved
    // A failed lookup leaves the marker in the slot rather than overwriting it with null.
    EXPECT_EQ(set.rawAt(1), kVornUnresolved);
    // The resolver is not tied to this set, so leaving it installed would affect later tests that
    // read unresolved elements.
    vorn_set_slot_resolver(nullptr);
}

TEST_F(VornAggregateTest, FindAsComparesObjectsSeenAsAType)
{
    tst_d d;
    tst_c c;
    ListOfVornObject list(0);
    list.add(&c);
    list.add(static_cast<VornObject*>(&d));
    // The tst_c at position 0 also counts as a tst_a, so the answer 1 shows that the object itself
    // is compared and not just its type.
    EXPECT_EQ(list.findAs(&d, &tst_a::s_type), 1u);
    EXPECT_EQ(list.findAs(&c, &tst_a::s_type), 0u);
    tst_point other;
    capture_messages([&] { EXPECT_EQ(list.findAs(&other, &tst_a::s_type), kVornEnd); });
}

TEST_F(VornAggregateTest, TextListsKeepPooledCopies)
{
    VornDesignSection section;
    auto* list = static_cast<ListOfString*>(vorn_type_get(&ListOfString::s_type)->factory()(&section, nullptr, 0));
    ASSERT_NE(list, nullptr);
    char name[] = "Face";
    list->put(name, 4);
    // Changing the buffer after the put shows whether the list kept its own copy: it must still
    // read "Face".
    name[0] = 'X';
    // Putting at position 4 of an empty list brings five elements into use, the first four of them
    // null.
    EXPECT_EQ(list->count(), 5u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(list->get(i), nullptr);
    EXPECT_STREQ(list->get(4), "Face");
    EXPECT_EQ(list->get(5), nullptr);
    list->add("edge");
    EXPECT_EQ(list->find("edge"), 5u);
    EXPECT_EQ(list->find("EDGE"), kVornEnd);
    EXPECT_TRUE(list->contains("Face"));
    EXPECT_EQ(list->slotType(nullptr), &vorn_type_VornSTR);
    delete list;
}

TEST_F(VornAggregateTest, TypedAggregatesDescribeTheirElement)
{
    // The type is found under its element's type name, "double" in lower case, not under the C++
    // class name ListOfDouble.
    VornType* type = vorn_type_find("ListOfdouble");
    ASSERT_NE(type, nullptr);
    ASSERT_GE(type->declaredCount(), 1u);
    EXPECT_STREQ(type->declared(0).name, "double");
    EXPECT_EQ(type->declared(0).type, &vorn_type_double);
    ListOfDouble list(0);
    EXPECT_EQ(list.slotType(nullptr), &vorn_type_double);
    VornType* set = vorn_type_find("SetOfVornObject");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->dictSupers().size(), 1u);
    EXPECT_EQ(set->dictSupers()[0]->super, &VornPtrSet::s_type);
    VornObject* made = vorn_type_get(&SetOftst_point::s_type)->create(nullptr, nullptr, 0);
    EXPECT_EQ(made->size(), 0u);
    delete made;
}

}  // namespace
