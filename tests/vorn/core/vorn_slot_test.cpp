// Slot access by attribute: typed get and put with their messages, overflow slots, selects, pooled texts,
// and references to objects of other designs resolved on first read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/message_capture.h"
#include "support/vorn_test_schema.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornManager.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/vorn_slot.h"

namespace {

class VornSlotTest : public ::testing::Test {
protected:
    void SetUp() override { s = &tst_schema(); }
    VornObject* make(VornDomain* domain, VornDesign* in = nullptr)
    {
        return domain->type()->create(in ? in : &design, domain, 0);
    }
    TstSchema* s = nullptr;
    VornDesign design{"slots"};
};

TEST_F(VornSlotTest, ObjectSlotsByNameWithTheirMessages)
{
    VornObject* c = make(s->c);
    VornObject* point = make(s->point);
    VornObject* a = make(s->a);
    EXPECT_TRUE(c->putObject(point, "ref", 0));
    EXPECT_EQ(c->getObject("REF", 0), point);
    EXPECT_EQ(dynamic_cast<tst_c*>(c)->ref, dynamic_cast<tst_point*>(point));  // the compiled field holds it

    struct Case {
        const char* expected;
        std::function<void()> body;
    } cases[] = {
        {"Attribute tst_c.missing not found.", [&] { EXPECT_EQ(c->getObject("missing", 0), nullptr); }},
        {"Attribute tst_c.missing not found.", [&] { EXPECT_FALSE(c->putObject(point, "missing", 0)); }},
        {"Attribute tst_b.b not in domain tst_c.",
         [&] {
             void* out = &out;
             EXPECT_FALSE(vorn_get_slot_value(c, s->b->findAttribute("b"), 0, &out, &vorn_type_double));
             EXPECT_EQ(out, nullptr);
         }},
        {"Cannot typecast tst_a object to tst_point", [&] { EXPECT_FALSE(c->putObject(a, "ref", 0)); }},
        {"Unable to put unresolved external reference.",
         [&] { EXPECT_FALSE(c->putObject(kVornUnresolved, "ref", 0)); }},
    };
    for (const Case& k : cases) {
        std::string text = capture_messages(k.body);
        EXPECT_NE(text.find(k.expected), std::string::npos) << k.expected << "\n" << text;
    }
    EXPECT_EQ(c->getObject("ref", 0), point);  // refused writes left the slot as it was
    EXPECT_TRUE(c->putObject(nullptr, "ref", 0));
    EXPECT_EQ(c->getObject("ref", 0), nullptr);
}

TEST_F(VornSlotTest, ManagersAndOverflowAreaKeepEachOther)
{
    // An object holds its managers and its overflow area in one shared word: adding, finding and
    // removing managers must leave the area's values alone, and the area must not hide them.
    VornObject* e = make(s->e);
    void* area = e->overflow();
    ASSERT_NE(area, nullptr);
    VornAttribute* weight = s->e->findAttribute("weight");
    double value = 2.25;
    ASSERT_TRUE(vorn_put_slot_value(e, weight, 0, &value, &vorn_type_double));
    e->setComment("first");
    e->setOID(4242);
    EXPECT_STREQ(e->comment(), "first");
    EXPECT_EQ(e->oid(), 4242u);
    e->removeManager(kVornManagerComment);  // the head of the list goes
    EXPECT_EQ(e->comment(), nullptr);
    EXPECT_EQ(e->oid(), 4242u);
    EXPECT_EQ(e->overflow(), area);
    void* out = nullptr;
    ASSERT_TRUE(vorn_get_slot_value(e, weight, 0, &out, &vorn_type_double));
    EXPECT_EQ(*static_cast<double*>(out), 2.25);

    // An area given to an object without one joins the managers it already has.
    VornObject* point = make(s->point);
    EXPECT_EQ(point->overflow(), nullptr);
    point->setComment("kept");
    double given[2] = {};
    vorn_object_set_overflow(point, given);
    EXPECT_EQ(point->overflow(), given);
    EXPECT_STREQ(point->comment(), "kept");
    point->removeManager(kVornManagerComment);
    EXPECT_EQ(point->comment(), nullptr);
    EXPECT_EQ(point->managers(), nullptr);
    EXPECT_EQ(point->overflow(), given);
}

TEST_F(VornSlotTest, PrimitiveSlotsConvertAndOverflowSlotsLiveInTheArea)
{
    VornObject* e = make(s->e);
    ASSERT_NE(e->overflow(), nullptr);
    VornAttribute* weight = s->e->findAttribute("weight");
    VornAttribute* count = s->e->findAttribute("count");
    VornAttribute* d = s->e->findAttribute("d");
    int32_t three = 3;
    double half = 0.5;
    EXPECT_TRUE(vorn_put_slot_value(e, weight, 0, &three, &vorn_type_int));  // int into a double slot
    EXPECT_TRUE(vorn_put_slot_value(e, count, 0, &three, &vorn_type_int));
    EXPECT_TRUE(vorn_put_slot_value(e, d, 0, &half, &vorn_type_double));
    void* out = nullptr;
    ASSERT_TRUE(vorn_get_slot_value(e, weight, 0, &out, &vorn_type_double));
    EXPECT_EQ(*static_cast<double*>(out), 3.0);
    EXPECT_EQ(out, static_cast<char*>(e->overflow()) + weight->offset);
    ASSERT_TRUE(vorn_get_slot_value(e, count, 0, &out, &vorn_type_double));
    EXPECT_EQ(*static_cast<double*>(out), 3.0);
    EXPECT_EQ(dynamic_cast<tst_d*>(e)->d, 0.5);  // the best-fit class's own field
    // The declared attribute of the supertype reaches the same slot.
    ASSERT_TRUE(vorn_get_slot_value(e, s->d->findAttribute("d")->declaring(), 0, &out, &vorn_type_double));
    EXPECT_EQ(*static_cast<double*>(out), 0.5);
}

TEST_F(VornSlotTest, TextsAreCopiedIntoTheDesign)
{
    VornObject* e = make(s->e);
    char buffer[16];
    std::strcpy(buffer, "bracket");
    ASSERT_TRUE(e->putString(buffer, "note", 0));
    std::strcpy(buffer, "changed");
    const char* stored = e->getString(s->e->findAttribute("note"), 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "bracket");
    EXPECT_NE(stored, buffer);
    EXPECT_EQ(e->attributeOfSlot(const_cast<char*>(static_cast<const char*>(e->overflow())) +
                                 s->e->findAttribute("note")->offset),
              s->e->findAttribute("note"));
}

TEST_F(VornSlotTest, SelectAnswersOnlyItsCurrentAttribute)
{
    VornObject* pick = make(s->pick);
    ASSERT_NE(pick, nullptr);
    double value = 2.5;
    VornAttribute* asReal = s->pick->findAttribute("as_real");
    VornAttribute* asPoint = s->pick->findAttribute("as_point");
    ASSERT_TRUE(vorn_put_slot_value(pick, asReal, 0, &value, &vorn_type_double));
    EXPECT_EQ(pick->getDouble(0), 2.5);
    std::string text = capture_messages([&] { EXPECT_EQ(pick->getObject(asPoint, 0), nullptr); });
    EXPECT_NE(text.find("VornUnion attribute is as_real (requested as_point)"), std::string::npos) << text;
    VornObject* point = make(s->point);
    ASSERT_TRUE(pick->putObject(point, "as_point", 0));
    EXPECT_EQ(pick->getObject(0), point);
    EXPECT_EQ(pick->attributeOfSlot(nullptr), asPoint);
}

// A primitive written into a select-typed slot arrives wrapped in a new select value of that domain,
// beside the holder; a value no member can take leaves the slot as it was.
TEST_F(VornSlotTest, PrimitiveIntoASelectSlotIsWrappedInASelectValue)
{
    // The schema outlives the test's design, whose objects it describes.
    auto* schema = new VornDesign("wrapping_schema");
    VornDomain* holder = VornDomain::make(schema, "tst_holder", s->structure);
    VornAttribute* choice = holder->addAttribute("choice", s->pick);
    capture_messages([&] { schema->activate(); });
    const int32_t three = 3;
    const double half = 0.5;
    const char* text = "not a number";
    struct Case {
        const char* what;
        const void* value;
        VornTypePtr* type;
        bool stored;
        double expected;
    } cases[] = {
        {"real into its own member", &half, &vorn_type_double, true, 0.5},
        {"integer converted into the real member", &three, &vorn_type_int, true, 3.0},
        {"text that no member takes", &text, &vorn_type_VornSTR, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VornObject* object = make(holder);
        ASSERT_NE(object, nullptr);
        bool stored = false;
        capture_messages([&] { stored = vorn_put_slot_value(object, choice, 0, c.value, c.type); });
        EXPECT_EQ(stored, c.stored);
        VornObject* value = object->getObject(choice, 0);
        if (!c.stored) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(vorn_object_domain(value), s->pick);
        EXPECT_EQ(vorn_object_section(value), vorn_object_section(object));
        EXPECT_EQ(value->attributeOfSlot(nullptr), s->pick->findAttribute("as_real"));
        EXPECT_EQ(value->getDouble(0), c.expected);
    }
}

TEST_F(VornSlotTest, ExternalReferencesResolveOnFirstRead)
{
    VornDesign target("slot_target");
    VornObject* far = make(s->point, &target);
    uint32_t oid = vorn_oid_index()->assignOID(far);
    ASSERT_NE(oid, 0u);
    VornObject* c = make(s->c);
    VornAttribute* ref = s->c->findAttribute("ref");
    VornExternal record;
    record.designName = "slot_target";
    record.oid = static_cast<int32_t>(oid);
    ASSERT_TRUE(vorn_put_slot_value(c, ref, 0, &record, &vorn_type_VornExternal));
    auto* typed = dynamic_cast<tst_c*>(c);
    EXPECT_EQ(static_cast<void*>(typed->ref), static_cast<void*>(kVornUnresolved));
    EXPECT_TRUE(c->isExternalReference(ref, 0));
    EXPECT_EQ(c->getObject("ref", 0), far);
    EXPECT_EQ(typed->ref, dynamic_cast<tst_point*>(far));  // cast to the attribute's class
    EXPECT_TRUE(c->isExternalReference(ref, 0));            // another design's object
    // Rebinding the record puts the marker back into the slot it filled.
    VornExternal* stored = vorn_find_external_ref(c, ref, 0);
    ASSERT_NE(stored, nullptr);
    stored->setIndex(0);
    EXPECT_EQ(static_cast<void*>(typed->ref), static_cast<void*>(kVornUnresolved));
    EXPECT_EQ(vorn_resolve_external(c, &typed->ref), far);

    VornObject* near = make(s->point);
    ASSERT_TRUE(c->putObject(near, "ref", 0));
    EXPECT_FALSE(c->isExternalReference(ref, 0));
    ASSERT_TRUE(c->putObject(nullptr, "ref", 0));
    EXPECT_FALSE(c->isExternalReference(ref, 0));
}

TEST_F(VornSlotTest, UnknownDesignAndNonPersistentObjectsDoNotResolve)
{
    VornObject* c = make(s->c);
    VornAttribute* ref = s->c->findAttribute("ref");
    VornExternal record;
    record.designName = "no_such_design";
    record.oid = 5;
    ASSERT_TRUE(vorn_put_slot_value(c, ref, 0, &record, &vorn_type_VornExternal));
    std::string text = capture_messages([&] { EXPECT_EQ(c->getObject("ref", 0), nullptr); });
    EXPECT_NE(text.find("Problems reading design 'no_such_design'"), std::string::npos) << text;
    EXPECT_EQ(static_cast<void*>(dynamic_cast<tst_c*>(c)->ref), static_cast<void*>(kVornUnresolved));

    tst_c loose;
    void* slot = &loose.ref;
    *static_cast<void**>(slot) = kVornUnresolved;
    text = capture_messages([&] { EXPECT_FALSE(loose.resolveSlot(static_cast<void**>(slot), ref, 0)); });
    EXPECT_NE(text.find("Unable to resolve external in non-persistent object."), std::string::npos) << text;
    loose.ref = nullptr;
}

TEST_F(VornSlotTest, ListElementsResolveThroughTheList)
{
    VornDomain* listDomain = s->objectList;
    ASSERT_TRUE(listDomain->isActive());
    EXPECT_FALSE(listDomain->bestFit);
    auto* list = static_cast<ListOfVornObject*>(
        vorn_aggregate_factory<ListOfVornObject>(design.dflt_section(), listDomain, 0));
    ASSERT_NE(list->entry(), nullptr);
    VornObject* near = make(s->point);
    EXPECT_TRUE(list->putObject(near, 0));  // index past the end grows the list
    EXPECT_EQ(list->count(), 1u);
    EXPECT_EQ(list->getObject(0), near);

    VornDesign target("list_target");
    VornObject* far = make(s->point, &target);
    VornExternal record;
    record.designName = "list_target";
    record.oid = static_cast<int32_t>(vorn_oid_index()->assignOID(far));
    ASSERT_TRUE(vorn_put_slot_value(list, listDomain->findAttribute(nullptr), 1, &record, &vorn_type_VornExternal));
    EXPECT_EQ(list->rawAt(1), static_cast<void*>(kVornUnresolved));
    EXPECT_EQ(list->getObject(1), far);
    EXPECT_EQ(list->rawAt(1), static_cast<void*>(far));
}

}  // namespace
