// Marks: set numbering and reuse, stale stamps, the active stack, the nesting warning and clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"
#include "support/vorn_test_schema.h"
#include "vorn/core/vorn_mark.h"

namespace {

TEST(VornMark, SetsNestAndAreReusedWithFreshStamps)
{
    ASSERT_EQ(vorn_mark_depth(), 0u);
    VornStructure object;
    int32_t outer = vorn_mark_begin();
    int32_t inner = vorn_mark_begin();
    EXPECT_EQ(inner, outer + 1);
    vorn_mark(&object, outer);
    EXPECT_TRUE(vorn_is_marked(&object, outer));
    EXPECT_FALSE(vorn_is_marked(&object, inner));
    // Ending the outer set first leaves a hole under the inner one.
    vorn_mark_end(outer);
    EXPECT_EQ(vorn_mark_depth(), 2u);
    vorn_mark_end(outer);  // ended already: nothing changes
    EXPECT_EQ(vorn_mark_depth(), 2u);
    vorn_mark_end(inner);
    EXPECT_EQ(vorn_mark_depth(), 0u);
    // The lowest inactive set comes back with a new stamp: the old mark no longer counts.
    EXPECT_EQ(vorn_mark_begin(), outer);
    EXPECT_FALSE(vorn_is_marked(&object, outer));
    vorn_mark_end(0);
    EXPECT_EQ(vorn_mark_depth(), 0u);
}

TEST(VornMark, StampsGrowToTheSetNumber)
{
    VornStructure object;
    std::vector<int32_t> sets;
    for (int i = 0; i < 3; ++i) sets.push_back(vorn_mark_begin());
    vorn_mark(&object, sets[2]);
    VornMarkManager* manager = vorn_mark_manager(&object);
    ASSERT_EQ(manager->stamps.count(), static_cast<uint32_t>(sets[2]));
    for (uint32_t i = 0; i + 1 < manager->stamps.count(); ++i) EXPECT_EQ(manager->stamps[i], 0u);
    for (auto it = sets.rbegin(); it != sets.rend(); ++it) vorn_mark_end(*it);
    // With no set active, set 0 names none.
    vorn_mark(&object, 0);
    EXPECT_FALSE(vorn_is_marked(&object, 0));
    EXPECT_FALSE(vorn_is_marked(nullptr, sets[0]));
}

TEST(VornMark, NestingPastTenWarnsWithTheDepth)
{
    std::vector<int32_t> sets;
    std::string text = capture_messages([&] {
        for (int i = 0; i < 12; ++i) sets.push_back(vorn_mark_begin());
    });
    for (auto it = sets.rbegin(); it != sets.rend(); ++it) vorn_mark_end(*it);
    EXPECT_EQ(text.find("nested 10 deep"), std::string::npos) << text;
    EXPECT_NE(text.find("vorn_mark_begin() nested 11 deep, may be missing mark end."), std::string::npos) << text;
    EXPECT_NE(text.find("nested 12 deep"), std::string::npos) << text;
}

TEST(VornMark, ClearingWithoutActiveSetsDropsTheManagers)
{
    TstSchema& s = tst_schema();
    VornDesign design("marks");
    VornObject* o = s.point->type()->create(&design, s.point, 0);
    int32_t set = vorn_mark_begin();
    vorn_mark(o, set);
    vorn_mark_clear(&design, set);  // a set is active: only its entry is cleared
    EXPECT_FALSE(vorn_is_marked(o, set));
    EXPECT_NE(o->findManager(kVornManagerMark), nullptr);
    vorn_mark_end(set);
    vorn_mark_clear(&design, 0);
    EXPECT_EQ(o->findManager(kVornManagerMark), nullptr);
}

}  // namespace
