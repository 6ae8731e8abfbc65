// Tests of the name map: case handling, newest-first order, null names and string values.
#include "vorn/core/VornNameMap.h"

#include <gtest/gtest.h>

// The flag given to the constructor decides which names count as the same. With true, "STEP" and
// "step" share one entry; by default they make two.
TEST(VornNameMap, CaseInsensitiveMapUpdatesInPlace)
{
    int first = 1, second = 2;
    VornNameMap folded(true);
    folded.putPointer("STEP", &first);
    folded.putPointer("step", &second);
    ASSERT_NE(folded.first(), nullptr);
    EXPECT_EQ(folded.first()->next, nullptr);
    // The second put replaced only the value, so the entry keeps the spelling it was created with.
    EXPECT_STREQ(folded.first()->name.text(), "STEP");
    EXPECT_EQ(folded.getPointer("Step"), &second);

    VornNameMap exact;
    exact.putPointer("STEP", &first);
    exact.putPointer("step", &second);
    ASSERT_NE(exact.first(), nullptr);
    EXPECT_STREQ(exact.first()->name.text(), "step");
    ASSERT_NE(exact.first()->next, nullptr);
    EXPECT_STREQ(exact.first()->next->name.text(), "STEP");
    EXPECT_EQ(exact.first()->next->prev, exact.first());
    EXPECT_EQ(exact.getPointer("STEP"), &first);
    // An exact map matches neither entry for a third spelling.
    EXPECT_EQ(exact.getPointer("Step"), nullptr);
    exact.clearPointers();
    EXPECT_EQ(exact.first(), nullptr);
}

TEST(VornNameMap, NullNamesAndStringValues)
{
    VornNameMap map;
    int x = 0;
    EXPECT_EQ(map.find(nullptr), nullptr);
    // A put under a null name adds no entry.
    map.putPointer(nullptr, &x);
    EXPECT_EQ(map.first(), nullptr);

    map.putString("ext", "stp");
    map.putString("none", nullptr);
    EXPECT_STREQ(map.getString("ext"), "stp");
    // A null string still makes an entry, so getString gives null for "none" and "absent" alike;
    // only find tells them apart.
    EXPECT_NE(map.find("none"), nullptr);
    EXPECT_EQ(map.getString("none"), nullptr);
    EXPECT_EQ(map.getString("absent"), nullptr);
    map.putString("ext", "step");
    EXPECT_STREQ(map.getString("ext"), "step");
    map.clearStrings();
    EXPECT_EQ(map.first(), nullptr);
}
