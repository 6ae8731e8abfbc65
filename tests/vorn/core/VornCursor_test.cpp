// Cursors: walk order, kind and domain filters, and walks that go on while objects are deleted or moved.
#include <gtest/gtest.h>

#include <vector>

#include "support/vorn_test_schema.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/vorn_mark.h"

namespace {

class VornCursorTest : public ::testing::Test {
protected:
    void SetUp() override { s = &tst_schema(); }

    VornObject* make(VornDomain* domain, uint32_t eid, VornDesignSection* section = nullptr)
    {
        VornObject* o = section ? domain->type()->factory()(section, domain, 0) : domain->type()->create(&design, domain, 0);
        o->setEntityId(eid);
        return o;
    }

    static std::vector<uint32_t> walk(VornCursor& cursor)
    {
        std::vector<uint32_t> ids;
        while (VornObject* o = cursor.next()) ids.push_back(o->entityId());
        return ids;
    }

    TstSchema* s = nullptr;
    VornDesign design{"cursor_walks"};
};

using Ids = std::vector<uint32_t>;

TEST_F(VornCursorTest, KindFilterAndSectionOrder)
{
    make(s->point, 1, design.headerSection());
    make(s->point, 2);
    make(s->a, 3);  // a newer entry: walked before the points
    make(s->point, 4);
    make(s->point, 5, design.referenceSection());
    VornCursor cursor;
    cursor.traverse(&design);
    EXPECT_EQ(walk(cursor), (Ids{3, 2, 4}));
    EXPECT_EQ(cursor.size(), 3u);
    cursor.sectionKind(0);
    EXPECT_EQ(walk(cursor), (Ids{1, 3, 2, 4, 5}));
    cursor.traverseSection(design.referenceSection());
    EXPECT_EQ(walk(cursor), (Ids{5}));
}

TEST_F(VornCursorTest, DomainFilterTakesSubtypes)
{
    make(s->point, 1);
    make(s->b, 2);
    make(s->d, 3);
    make(s->e, 4);
    make(s->c, 5);
    VornCursor cursor;
    cursor.traverse(&design);
    cursor.domain(s->b);
    EXPECT_EQ(walk(cursor), (Ids{4, 3, 2}));
    EXPECT_EQ(cursor.size(), 3u);
    cursor.domain(s->a);
    EXPECT_EQ(cursor.size(), 4u);
    cursor.domain(s->point);
    EXPECT_EQ(walk(cursor), (Ids{1}));
    // Another domain object of tst_a's type selects the same objects.
    VornDesign other("cursor_second_schema");
    VornDomain* root = VornDomain::make(&other, "VornStructure");
    root->kind(kVornNodeEntity);
    VornDomain* a = VornDomain::make(&other, "tst_a", root);
    a->addAttribute("a", s->integer);
    a->activate();
    ASSERT_NE(a, s->a);
    cursor.domain(a);
    EXPECT_EQ(cursor.size(), 4u);
}

TEST_F(VornCursorTest, DeletingOrMovingDuringTheWalkSkipsNothing)
{
    std::vector<VornObject*> points;
    for (uint32_t id = 1; id <= 6; ++id) points.push_back(make(s->point, id));
    VornDesignSection* other = new VornDesignSection(&design, kVornSectionData);
    VornCursor cursor;
    cursor.traverse(&design);
    Ids seen;
    while (VornObject* o = cursor.next()) {
        uint32_t id = o->entityId();
        seen.push_back(id);
        if (id == 1) delete points[2];                            // one not reached yet
        if (id == 2) delete o;                                    // the object just answered
        if (id == 4) vorn_object_move(points[4], other, nullptr);  // one ahead, to a later section
        if (id == 6) vorn_object_move(o, other, nullptr);         // the current one, behind the moved one
    }
    // 3 was deleted before it was reached; 5 and 6 are met again in the later section, in move order.
    EXPECT_EQ(seen, (Ids{1, 2, 4, 6, 5, 6}));
}

TEST_F(VornCursorTest, EmptiedEntryContinuesAtTheNextEntry)
{
    make(s->point, 1);
    make(s->point, 2);
    VornObject* a1 = make(s->a, 3);
    VornObject* a2 = make(s->a, 4);
    VornCursor cursor;
    cursor.traverse(&design);
    ASSERT_EQ(cursor.next(), a1);
    delete a2;
    delete a1;  // the entry is freed with its last object
    EXPECT_EQ(walk(cursor), (Ids{1, 2}));
}

TEST_F(VornCursorTest, AppendedObjectsAreMetOnlyAhead)
{
    VornObject* first = make(s->point, 1);
    make(s->a, 2);
    VornCursor cursor;
    cursor.traverse(&design);
    ASSERT_EQ(cursor.next()->entityId(), 2u);
    make(s->a, 3);     // appended behind the current object: met
    make(s->c, 4);     // a new entry at the head of the section: passed already
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(walk(cursor), (Ids{3, 1}));
}

TEST_F(VornCursorTest, NextUnmarkedSkipsMarkedObjects)
{
    VornObject* p1 = make(s->point, 1);
    make(s->point, 2);
    VornObject* p3 = make(s->point, 3);
    int32_t set = vorn_mark_begin();
    vorn_mark(p1, set);
    vorn_mark(p3, set);
    VornCursor cursor;
    cursor.traverse(&design);
    Ids ids;
    while (VornObject* o = cursor.nextUnmarked(set)) ids.push_back(o->entityId());
    vorn_mark_end(set);
    EXPECT_EQ(ids, (Ids{2}));
}

}  // namespace
