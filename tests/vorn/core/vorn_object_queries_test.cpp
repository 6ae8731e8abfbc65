// Dictionary-driven object queries: element width of untyped aggregates, select values (attribute
// checks and unwrapping), domain membership and enumerator ordinals.
#include <gtest/gtest.h>

#include <string>

#include "support/message_capture.h"
#include "support/vorn_test_schema.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesignSection.h"

namespace {

// Extra domains over the test schema: a select of a select, aggregates of other widths, an entity
// with an enumeration attribute.
struct Extra {
    VornDesign* design;
    VornDomain *outer, *shorts, *bare, *mood;
};

Extra& extra()
{
    static Extra x{};
    if (x.design) return x;
    TstSchema& s = tst_schema();
    x.design = new VornDesign("tst_queries");
    x.outer = VornDomain::make(x.design, "tst_outer", s.unionRoot);
    x.outer->addAttribute("as_pick", s.pick);
    x.outer->addAttribute("as_count", s.integer);
    x.shorts = VornDomain::make(x.design, "ListOfshort");
    x.shorts->kind(kVornNodeAggregate);
    x.shorts->addAttribute("short", s.shortInt);
    x.bare = VornDomain::make(x.design, "tst_bare_list");
    x.bare->kind(kVornNodeAggregate);
    x.mood = VornDomain::make(x.design, "tst_mood", s.structure);
    x.mood->addAttribute("tone", s.tone);
    x.design->activate();
    return x;
}

class VornObjectQueriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = &tst_schema();
        x = &extra();
    }
    VornObject* make(VornDomain* domain) { return domain->type()->create(&design, domain, 0); }
    VornUnion* select(VornDomain* domain, const char* attr, VornObject* held)
    {
        auto* u = dynamic_cast<VornUnion*>(make(domain));
        if (u && attr) {
            EXPECT_TRUE(u->putObject(held, attr, 0)) << attr;
        }
        return u;
    }
    TstSchema* s = nullptr;
    Extra* x = nullptr;
    VornDesign design{"queries"};
};

TEST_F(VornObjectQueriesTest, UntypedAggregatesTakeTheirWidthFromTheElementAttribute)
{
    struct Case {
        VornDomain* domain;
        uint32_t width;
        const char* message;
    } cases[] = {
        {s->objectList, 8, ""},
        {s->realList, 8, ""},
        {x->shorts, 2, ""},
        {x->bare, 0, "Aggregate class 'VornList' has no attribute"},
    };
    for (const Case& c : cases) {
        VornList list;
        vorn_object_move(&list, design.dflt_section(), c.domain);
        uint32_t width = 99;
        std::string text = capture_messages([&] { width = list.elementSize(); });
        EXPECT_EQ(width, c.width) << c.domain->name();
        if (*c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "") << c.domain->name();
        }
        vorn_object_move(&list, nullptr, nullptr);
    }
}

TEST_F(VornObjectQueriesTest, SelectAcceptsOnlyItsOwnAttributes)
{
    VornUnion* pick = select(s->pick, nullptr, nullptr);
    ASSERT_NE(pick, nullptr);
    VornAttribute* asReal = s->pick->findAttribute("as_real");
    VornAttribute* asPoint = s->pick->findAttribute("as_point");
    EXPECT_TRUE(pick->setAttribute(asReal));
    pick->value.real = 4.0;
    EXPECT_TRUE(pick->setAttribute(asReal));
    EXPECT_EQ(pick->value.real, 4.0);  // same attribute: value kept
    std::string text = capture_messages([&] { EXPECT_FALSE(pick->setAttribute(s->c->findAttribute("c"))); });
    EXPECT_NE(text.find("Attribute tst_pick.c not found."), std::string::npos) << text;
    EXPECT_EQ(pick->attribute, asReal);
    EXPECT_EQ(pick->value.real, 4.0);  // a refused attribute leaves the value alone
    EXPECT_TRUE(pick->setAttribute(asPoint));
    EXPECT_EQ(pick->value.bits, 0u);
    EXPECT_EQ(pick->slotAddress(nullptr, 3), &pick->value);
}

TEST_F(VornObjectQueriesTest, UnwrapFindsTheEntityThroughNestedSelects)
{
    VornObject* point = make(s->point);
    VornUnion* holdsPoint = select(s->pick, "as_point", point);
    VornUnion* holdsReal = select(s->pick, nullptr, nullptr);
    ASSERT_TRUE(holdsReal->setAttribute(s->pick->findAttribute("as_real")));
    holdsReal->value.real = 1.5;
    VornUnion* empty = select(s->pick, nullptr, nullptr);
    VornUnion* nested = select(x->outer, "as_pick", holdsPoint);
    VornUnion* nestedEmpty = select(x->outer, "as_pick", empty);
    struct Case {
        const char* caption;
        VornObject* object;
        VornDomain* domain;
        VornObject* expected;
    } cases[] = {
        {"no object", nullptr, nullptr, nullptr},
        {"entity held", holdsPoint, nullptr, point},
        {"entity of the asked domain", holdsPoint, s->point, point},
        {"entity of a supertype asked", holdsPoint, s->structure, point},
        {"entity of another domain", holdsPoint, s->a, nullptr},
        {"primitive held", holdsReal, nullptr, nullptr},
        {"no attribute set", empty, nullptr, nullptr},
        {"select in a select", nested, s->point, point},
        {"empty select in a select", nestedEmpty, nullptr, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(vorn_select_unwrap(c.object, c.domain), c.expected) << c.caption;
}

TEST_F(VornObjectQueriesTest, DomainMembershipFollowsSubtypes)
{
    VornObject* d = make(s->d);
    struct Case {
        const VornObject* object;
        VornDomain* domain;
        bool expected;
    } cases[] = {
        {d, s->d, true}, {d, s->b, true}, {d, s->a, true}, {d, s->e, false}, {d, nullptr, false}, {nullptr, s->a, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vorn_object_isa_domain(c.object, c.domain), c.expected)
            << (c.domain ? c.domain->name() : "no domain");
}

TEST_F(VornObjectQueriesTest, EnumeratorOrdinalsIgnoreCase)
{
    VornAttribute* tone = x->mood->findAttribute("tone");
    ASSERT_NE(tone, nullptr);
    struct Case {
        const char* name;
        int32_t ordinal;
    } cases[] = {{"soft", 0}, {"LOUD", 1}, {"Loud", 1}, {"quiet", -1}, {"", -1}, {nullptr, -1}};
    for (const Case& c : cases) EXPECT_EQ(tone->enumValue(c.name), c.ordinal) << (c.name ? c.name : "null");
    EXPECT_NE(tone->typeRef, nullptr);  // the type was settled on first use
}

}  // namespace
