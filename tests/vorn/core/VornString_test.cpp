// Tests of the reference-counted string: sharing, copy on write, null versus empty, formatting.
#include "vorn/core/VornString.h"

#include <gtest/gtest.h>

#include <string>

// Follows a string record through its handles: copies point at the same text until one is written,
// and the writer then gets a record of its own while the others keep theirs. shares() counts the
// other handles, so two handles on one record give 1. The later tests separate null from empty
// text, check the capacities, and pass a string its own text as input.
TEST(VornString, CopiesShareUntilOneIsWritten)
{
    VornString a("abc");
    VornString b(a);
    EXPECT_EQ(a.text(), b.text());
    EXPECT_EQ(a.shares(), 1);
    uint64_t capacity = a.capacity();

    char* own = b.detach();
    own[0] = 'x';
    EXPECT_STREQ(a.text(), "abc");
    EXPECT_STREQ(b.text(), "xbc");
    EXPECT_EQ(b.capacity(), capacity);
    EXPECT_EQ(a.shares(), 0);
    EXPECT_EQ(b.shares(), 0);

    VornString c;
    c.assign(a);
    c.append("def");
    EXPECT_STREQ(a.text(), "abc");
    EXPECT_STREQ(c.text(), "abcdef");

    VornString d(a);
    d.assign("zz");  // a shared record is not written through
    EXPECT_STREQ(a.text(), "abc");
    EXPECT_STREQ(d.text(), "zz");
}

TEST(VornString, NullStringIsNotTheEmptyText)
{
    VornString s("abc");
    s.assign(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(s.text(), nullptr);

    VornString r("abc");
    // Reserving nothing drops the text and leaves a null string.
    EXPECT_EQ(r.reserve(0), nullptr);
    EXPECT_TRUE(r.isNull());

    VornString e("");
    EXPECT_FALSE(e.isNull());
    EXPECT_STREQ(e.text(), "");

    VornString n;
    n.append(nullptr);
    EXPECT_TRUE(n.isNull());
    n.append("x");
    EXPECT_STREQ(n.text(), "x");
}

TEST(VornString, AssignCounted)
{
    VornString s;
    s.assign("abcdef", 3);
    EXPECT_STREQ(s.text(), "abc");
    s.assign("ab", 5);
    EXPECT_STREQ(s.text(), "ab");
    // Copying stops at the terminator after 2 characters, yet room is made for the 5 asked for
    // plus the terminator.
    EXPECT_GE(s.capacity(), 6u);
}

TEST(VornString, ReserveKeepsTextAndUnsharedBuffer)
{
    VornString s("abc");
    char* small = s.reserve(2);
    EXPECT_STREQ(small, "abc");
    char* big = s.reserve(100);
    EXPECT_STREQ(big, "abc");
    EXPECT_EQ(s.capacity(), 100u);

    VornString t(s);
    char* own = t.reserve(10);  // shared: a new record of max(n, old capacity)
    EXPECT_NE(own, s.text());
    EXPECT_EQ(t.capacity(), 100u);

    VornString fresh;
    EXPECT_STREQ(fresh.reserve(8), "");
    EXPECT_EQ(fresh.capacity(), 8u);
}

TEST(VornString, TextFromOwnBufferSurvivesAssignAndAppend)
{
    VornString s("hello world");
    // The source lies inside the buffer being assigned to, so it must be read before that buffer
    // is released or overwritten.
    s.assign(s.text() + 6);
    EXPECT_STREQ(s.text(), "world");
    s.append(s.text());
    EXPECT_STREQ(s.text(), "worldworld");
    s.printf("<%s>", s.text());
    EXPECT_STREQ(s.text(), "<worldworld>");
}

TEST(VornString, PrintfGrowsToTheWholeText)
{
    std::string big(5000, 'q');
    VornString s;
    EXPECT_EQ(s.printf("%s", big.c_str()), 5000);
    // 5000 characters plus the terminator.
    EXPECT_EQ(s.capacity(), 5001u);
    EXPECT_EQ(std::string(s.text()), big);

    VornString shared(s);
    EXPECT_EQ(shared.printf("%d-%s", 42, "x"), 4);
    EXPECT_STREQ(shared.text(), "42-x");
    EXPECT_EQ(std::string(s.text()), big);  // the other handle keeps its text
}
