// Objects: construction inside sections, entries, moving, managers, comments and the nesting limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/message_capture.h"
#include "support/vorn_test_classes.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornManager.h"

namespace {

// Drives objects through their life in the sections of a design. Factories build them into a
// section or, given a null section, on their own; the tests then follow the links between object,
// entry, section and domain in both directions, and repeat this after deletes and moves. An entry
// gathers the objects of one domain in one section, so most checks compare such a chain with a
// list kept by hand. SetUp must come before any make, which takes the factory from the registered
// class. Later tests turn to managers, refused calls, pooled strings and constructions left
// pending.
class VornObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tst_register_classes();
        pointDomain = tst_bind_domain(&tst_point::s_type);
        aDomain = tst_bind_domain(&tst_a::s_type);
    }
    VornObject* make(VornTypePtr* type, VornDesignSection* section)
    {
        return vorn_type_get(type)->factory()(section, nullptr, 0);
    }
    // Follows the forward links from the first object; a null entry gives an empty vector. The
    // backward links and the stored count are not looked at here, so tests that care about them
    // check them separately.
    std::vector<VornObject*> walk(VornObjectEntry* entry)
    {
        std::vector<VornObject*> objects;
        for (VornObject* o = entry ? entry->first : nullptr; o; o = o->nextInEntry()) objects.push_back(o);
        return objects;
    }
    VornDomain* pointDomain = nullptr;
    VornDomain* aDomain = nullptr;
};

TEST_F(VornObjectTest, ObjectsJoinTheirEntryInCreationOrder)
{
    VornDesignSection section;
    VornObject* p1 = make(&tst_point::s_type, &section);
    VornObject* a1 = make(&tst_a::s_type, &section);
    VornObject* p2 = make(&tst_point::s_type, &section);
    ASSERT_NE(p1->entry(), nullptr);
    // a1 was made between the two points but has another domain, so it must not show up in their
    // chain.
    EXPECT_EQ(walk(p1->entry()), (std::vector<VornObject*>{p1, p2}));
    EXPECT_EQ(vorn_object_section(p1), &section);
    EXPECT_EQ(vorn_object_domain(a1), aDomain);
    // The section lists its entries newest first.
    EXPECT_EQ(section.entries, a1->entry());
    // p2 joined the entry that p1 had opened, so it adds no entry and does not bring the older one
    // to the front.
    EXPECT_EQ(section.entries->nextInSection, p1->entry());
    EXPECT_TRUE(section.modified);
    // Deleting an object shrinks its entry.
    delete p1;
    // p1 was the head, so the entry's first pointer has to pass to p2 while the count falls from 2
    // to 1.
    EXPECT_EQ(walk(p2->entry()), (std::vector<VornObject*>{p2}));
    EXPECT_EQ(p2->entry()->count, 1);
}

TEST_F(VornObjectTest, NonPersistentObjectsHaveNoEntry)
{
    VornObject* scratch = make(&tst_point::s_type, nullptr);
    EXPECT_EQ(scratch->entry(), nullptr);
    EXPECT_EQ(vorn_object_design(scratch), nullptr);
    scratch->modified();  // nothing to mark
    EXPECT_EQ(vorn_object_domain(scratch), pointDomain);  // the domain bound to its class
    delete scratch;
    // A point built directly, without the factory, must come out without an entry as well.
    tst_point plain;
    EXPECT_EQ(plain.entry(), nullptr);
}

TEST_F(VornObjectTest, MovingTheOnlyObjectDeletesItsOldEntry)
{
    VornDesignSection from;
    VornDesignSection to;
    VornObject* a = make(&tst_a::s_type, &from);
    ASSERT_NE(from.entries, nullptr);
    // Making the object has already marked its section, so both flags are cleared; only then do
    // the checks below prove that the move sets them.
    to.modified = from.modified = false;
    vorn_object_move(a, &to, nullptr);
    EXPECT_EQ(from.entries, nullptr);
    EXPECT_EQ(vorn_object_section(a), &to);
    EXPECT_TRUE(from.modified);
    EXPECT_TRUE(to.modified);
    // The emptied entry must leave the domain's chain too, not just the section's, or the domain
    // would still lead to an entry of the old section.
    for (VornObjectEntry* e = aDomain->entries; e; e = e->nextInDomain) EXPECT_NE(e->section, &from);
    // A null target takes the object out of all sections. It was the only one in its entry, so
    // that entry goes as well, and the test deletes the object itself.
    vorn_object_move(a, nullptr, nullptr);
    EXPECT_EQ(a->entry(), nullptr);
    EXPECT_EQ(to.entries, nullptr);
    delete a;
}

TEST_F(VornObjectTest, EntryChainsHoldThroughRemovalsAndMovesAtAnyLinkDistance)
{
    // Neighbours are linked by distance, or through a side table when far apart (objects of their own
    // memory beside arena ones); reach 1 sends every link through the table.
    for (uint64_t reach : {uint64_t(0), uint64_t(1)}) {
        SCOPED_TRACE(reach);
        vorn_set_object_link_reach(reach);
        VornDesignSection section;
        VornDesignSection other;
        std::vector<VornObject*> expected;
        for (int i = 0; i < 12; ++i) {
            // Rounds 1, 4, 7 and 10 make their object without a section and move it in afterwards,
            // so 4 of the 12 have their own memory and lie between arena neighbours. A move
            // appends at the end, which keeps the chain in loop order.
            VornObject* o = make(&tst_point::s_type, i % 3 == 1 ? nullptr : &section);
            if (i % 3 == 1) vorn_object_move(o, &section, nullptr);  // memory of its own
            expected.push_back(o);
        }
        VornObjectEntry* entry = expected.front()->entry();
        ASSERT_NE(entry, nullptr);
        // Compares the chain forwards, backwards and by count with the expected list. Both are
        // captured by reference, so each call sees the state after the latest change.
        auto check = [&] {
            EXPECT_EQ(walk(entry), expected);
            std::vector<VornObject*> backwards;
            for (VornObject* o = entry->last; o; o = o->previousInEntry()) backwards.push_back(o);
            std::reverse(backwards.begin(), backwards.end());
            EXPECT_EQ(backwards, expected);
            EXPECT_EQ(entry->count, static_cast<int32_t>(expected.size()));
            for (VornObject* o : expected) EXPECT_EQ(o->entry(), entry);
        };
        check();
        // First, last and middle ones leave by delete; one moves to another section.
        for (int position : {0, -1, 4, 5}) {
            // -1 stands for the last position, and each position counts in the list as already
            // shortened. From 12 objects, the rounds remove indexes 0, 10, 4 and 5, which are the
            // objects of loop rounds 0, 11, 5 and 7, and leave 8.
            const size_t at = position < 0 ? expected.size() - 1 : static_cast<size_t>(position);
            delete expected[at];
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
            check();
        }
        VornObject* moved = expected[2];
        vorn_object_move(moved, &other, nullptr);
        expected.erase(expected.begin() + 2);
        check();
        // In the other section the object stands alone, so no link to its old neighbours may
        // remain.
        EXPECT_EQ(walk(moved->entry()), std::vector<VornObject*>{moved});
        EXPECT_EQ(moved->previousInEntry(), nullptr);
        // A list whose elements sit in its own slot keeps knowing that through a move.
        auto* list = static_cast<ListOfDouble*>(
            vorn_aggregate_factory<ListOfDouble>(&section, vorn_type_domain(&ListOfDouble::s_type), 3));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->size(3, kVornEnd));
        static_cast<double*>(list->data())[1] = 4.5;
        vorn_object_move(list, &other, nullptr);
        // Growing from 3 to 40 elements makes the list act on where its elements lie, so the value
        // at index 1 must come through both the move and the growth.
        ASSERT_TRUE(list->size(40, kVornEnd));
        EXPECT_EQ(static_cast<double*>(list->data())[1], 4.5);
    }
    // The reach outlives this test; left at 1 it would carry over to tests that run later in the
    // same process.
    vorn_set_object_link_reach(0);
}

TEST_F(VornObjectTest, ManagersChainInOrderAndAreFoundByKind)
{
    class CountingManager : public VornManager {
    public:
        explicit CountingManager(int* deaths) : deaths(deaths) {}
        ~CountingManager() override { ++*deaths; }
        uint32_t managerType() const override
        {
            // The static gives all managers of this class one kind, drawn from the serial counter
            // on the first call; findManager relies on that number staying the same.
            static uint32_t kind = vorn_next_serial();
            return kind;
        }
        int* deaths;
    };
    int deaths = 0;
    auto* object = new tst_point();
    auto* first = new CountingManager(&deaths);
    object->addManager(first);
    object->setComment("why");
    EXPECT_GE(first->managerType(), static_cast<uint32_t>(kVornFirstSerialKind));
    // The comment is held in a manager too. It was added second, yet the head stays the same, so
    // new managers go to the end of the chain.
    EXPECT_EQ(object->managers(), first);
    EXPECT_EQ(object->findManager(first->managerType()), first);
    EXPECT_STREQ(object->comment(), "why");
    EXPECT_EQ(object->findManager(kVornManagerOID), nullptr);
    object->removeManager(kVornManagerComment);
    EXPECT_EQ(object->comment(), nullptr);
    object->addManager(new CountingManager(&deaths));
    delete object;  // frees every manager
    // The two counting managers die with the object; the comment manager removed earlier does not
    // touch this counter.
    EXPECT_EQ(deaths, 2);
}

TEST_F(VornObjectTest, ManagersOfObjectsOnSeveralThreadsStayTheirOwn)
{
    // Managers live beside the objects: in arrays of the arena's pages (objects of one page shared
    // out over the threads, so the arrays are made in a race) or, for objects of their own memory, in
    // a table shared by all threads. Each thread's objects must keep their own.
    VornDesignSection section;
    std::vector<std::vector<VornObject*>> objects(4);
    // Even rounds take arena slots and odd rounds use plain new. Handing them out in turn puts
    // objects of different threads next to each other in the arena.
    for (int i = 0; i < 400; ++i)
        for (int t = 0; t < 4; ++t) objects[t].push_back(i % 2 ? new tst_point() : make(&tst_point::s_type, &section));
    std::vector<std::thread> threads;
    // Each thread adds only to its own element and the sums are read after the joins, so no lock
    // is needed.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong, &objects] {
            std::vector<VornObject*>& own = objects[t];
            for (int i = 0; i < 400; ++i) {
                own[i]->setComment(std::to_string(t * 1000 + i).c_str());
                // The added 1 keeps object 0 of thread 0 from getting 0, which reads as no
                // identifier. The rounds with i % 4 of 0 or 1 cover both arena and plain objects.
                if (i % 4 < 2) own[i]->setOID(static_cast<uint32_t>(t * 1000 + i + 1));
            }
            for (int i = 0; i < 400; ++i) {
                const char* text = own[i]->comment();
                if (!text || std::to_string(t * 1000 + i) != text) ++wrong[t];
                if (own[i]->oid() != (i % 4 < 2 ? static_cast<uint32_t>(t * 1000 + i + 1) : 0u)) ++wrong[t];
                if (i % 3 == 0) {
                    own[i]->removeManager(kVornManagerComment);
                    // With the comment gone, a manager may remain exactly where an identifier was
                    // set.
                    if (own[i]->comment() || (i % 4 < 2) != (own[i]->managers() != nullptr)) ++wrong[t];
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    // 200 even rounds times 4 threads gives 800 arena objects, as many as the loop below makes
    // anew.
    for (auto& own : objects)
        for (VornObject* o : own) delete o;
    // Objects made in the freed slots start without managers.
    for (int i = 0; i < 800; ++i) {
        VornObject* fresh = make(&tst_point::s_type, &section);
        EXPECT_EQ(fresh->managers(), nullptr);
        EXPECT_EQ(fresh->comment(), nullptr);
    }
}

TEST_F(VornObjectTest, CommentsAndIdentifiersKeepTheirManagers)
{
    tst_point object;
    object.setComment("");
    // An empty text on an object without a comment makes no manager, but emptying an existing
    // comment keeps its manager, so comment() then gives "" and not null. An identifier set back
    // to 0 keeps its manager in the same way.
    EXPECT_EQ(object.findManager(kVornManagerComment), nullptr);
    object.setComment("note");
    object.setComment("");
    ASSERT_NE(object.findManager(kVornManagerComment), nullptr);
    EXPECT_STREQ(object.comment(), "");
    object.setOID(42);
    EXPECT_EQ(object.oid(), 42u);
    object.setOID(0);
    EXPECT_EQ(object.oid(), 0u);
    EXPECT_NE(object.findManager(kVornManagerOID), nullptr);
}

TEST_F(VornObjectTest, PlainObjectsRefuseSizeAndSlotAddress)
{
    tst_point object;
    std::string text = capture_messages([&] {
        EXPECT_FALSE(object.size(3, 0));
        EXPECT_EQ(object.size(), 1u);
        // The qualified call reaches the base version even if the class overrides it; a refusal
        // returns the shared scratch slot, not null.
        EXPECT_EQ(object.VornObject::slotAddress(nullptr, 0), vorn_scratch_slot());
    });
    EXPECT_NE(text.find("size(): Invalid method on 'tst_point' object."), std::string::npos) << text;
    EXPECT_NE(text.find("slotAddress(): Invalid method on 'tst_point' object."), std::string::npos) << text;
    EXPECT_EQ(object.elementSize(), sizeof(tst_point));
}

TEST_F(VornObjectTest, StringSlotsCopyIntoTheSectionPool)
{
    VornDesignSection section;
    auto* point = dynamic_cast<tst_point*>(make(&tst_point::s_type, &section));
    ASSERT_NE(point, nullptr);
    char text[] = "edge";
    const char* stored = point->putStringSlot(&point->label, text);
    // Changing the caller's buffer after the call shows that the slot holds a copy.
    text[0] = 'X';
    EXPECT_STREQ(point->label, "edge");
    EXPECT_EQ(stored, point->label);
}

TEST_F(VornObjectTest, NestedConstructionsPendUpTo255)
{
    VornDesignSection section;
    std::vector<void*> pending;
    // vorn_new_object only reserves memory and leaves a construction pending; the depth falls
    // again when a constructor runs on that memory.
    for (int i = 0; i < kVornMaxNestedConstructions; ++i)
        pending.push_back(vorn_new_object(sizeof(tst_a), &section, nullptr, &tst_a::s_type));
    EXPECT_EQ(vorn_construction_depth(), kVornMaxNestedConstructions);
    // Constructed innermost first, each takes its own slot.
    std::vector<VornObject*> built;
    for (size_t i = pending.size(); i-- > 0;) built.push_back(new (pending[i]) tst_a());
    EXPECT_EQ(vorn_construction_depth(), 0);
    EXPECT_EQ(section.entries->count, kVornMaxNestedConstructions);
    for (VornObject* o : built) EXPECT_EQ(o->entry(), section.entries);
}

TEST(VornObjectDeathTest, The256thNestedConstructionIsFatal)
{
    tst_register_classes();
    tst_bind_domain(&tst_a::s_type);
    // The body runs in a child process whose stderr is matched against the pattern, so the
    // reporter is pointed there. The loop makes 256 calls, one past the limit; reaching exit(0)
    // would mean the last was accepted, and the test fails.
    EXPECT_EXIT(
        {
            vorn_error_reporter()->output = stderr;
            static VornDesignSection section;
            for (int i = 0; i <= kVornMaxNestedConstructions; ++i)
                vorn_new_object(sizeof(tst_a), &section, nullptr, &tst_a::s_type);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "fatal: New operator nesting too deep \\(255 levels\\)");
}

}  // namespace
