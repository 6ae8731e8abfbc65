// Data dictionary: supertype orders, attribute lists, compiled and overflow slots, best fit, selects,
// enumerations made on the fly, and the refusals of active and inactive domains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"
#include "support/vorn_test_schema.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornPool.h"

namespace {

std::vector<std::string> names(const std::vector<VornDomain*>& list)
{
    std::vector<std::string> out;
    for (VornDomain* d : list) out.push_back(d->name());
    return out;
}

std::vector<std::string> names(const std::vector<VornAttribute*>* list)
{
    std::vector<std::string> out;
    for (VornAttribute* a : *list) out.push_back(a->name());
    return out;
}

TEST(VornDomain, DiamondOrdersAncestorsAndAttributes)
{
    TstSchema& s = tst_schema();
    ASSERT_TRUE(s.d->isActive());
    using V = std::vector<std::string>;
    EXPECT_EQ(names(s.d->ancestors()), (V{"VornObject", "VornStructure", "tst_a", "tst_b", "tst_c"}));
    EXPECT_EQ(names(s.d->ancestorsPreorder()), (V{"tst_b", "tst_a", "VornStructure", "VornObject", "tst_c"}));
    EXPECT_EQ(names(s.d->attributes()), (V{"a", "b", "c", "ref", "d"}));
    EXPECT_EQ(names(s.d->ioAttributes()), (V{"b", "a", "c", "ref", "d"}));
    EXPECT_EQ(names(s.a->subtypes()), (V{"tst_b", "tst_c"}));
    EXPECT_TRUE(s.a->hasSubtype(s.e));
    EXPECT_TRUE(s.e->isSubtypeOf(s.c));
    EXPECT_FALSE(s.b->isSubtypeOf(s.c));
    EXPECT_EQ(s.e->nodeType(), kVornNodeEntity);
    EXPECT_EQ(s.pick->nodeType(), kVornNodeSelect);
    // The schema's name table finds every domain, ignoring case through the schema lookup.
    EXPECT_EQ(s.design->findObject("tst_c"), s.c);
    EXPECT_EQ(vorn_find_in_schemas("TST_C", s.design), s.c);
}

TEST(VornDomain, CompiledSlotsAddressTheClassFields)
{
    TstSchema& s = tst_schema();
    EXPECT_EQ(s.d->type(), vorn_type_get(&tst_d::s_type));
    EXPECT_FALSE(s.d->bestFit);
    tst_d object;
    struct Case {
        const char* name;
        void* field;
    } cases[] = {{"a", &object.a}, {"b", &object.b}, {"c", &object.c}, {"ref", &object.ref}, {"d", &object.d}};
    for (const Case& c : cases) {
        VornAttribute* a = s.d->findAttribute(c.name);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_FALSE(a->overflow) << c.name;
        EXPECT_EQ(a->slotAddress(static_cast<VornObject*>(&object)), c.field) << c.name;
    }
    // Lookups ignore case; an empty name gives the first entry.
    EXPECT_EQ(s.d->findAttribute("REF"), s.d->findAttribute("ref"));
    EXPECT_EQ(s.d->findAttribute(""), s.d->attributes()->front());
    EXPECT_EQ(s.d->findAttribute("missing"), nullptr);
}

TEST(VornDomain, BestFitReusesTheRichestAncestorAndOverflowsTheRest)
{
    TstSchema& s = tst_schema();
    EXPECT_TRUE(s.e->bestFit);
    EXPECT_EQ(s.e->type(), vorn_type_get(&tst_d::s_type));
    // Sizes 8 first in list order (weight, note, values), then 4 (count), then 2 (tag); rounded up to 8.
    struct Case {
        const char* name;
        bool overflow;
        int32_t offset;
    } cases[] = {{"weight", true, 0}, {"note", true, 8}, {"values", true, 16}, {"count", true, 24},
                 {"tag", true, 28}};
    for (const Case& c : cases) {
        VornAttribute* a = s.e->findAttribute(c.name);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->overflow != 0, c.overflow) << c.name;
        EXPECT_EQ(a->offset, c.offset) << c.name;
    }
    EXPECT_EQ(s.e->overflowSize, 32u);
    EXPECT_EQ(s.e->overflowAlign, 8u);
    EXPECT_FALSE(s.e->findAttribute("d")->overflow);
    EXPECT_TRUE(s.e->findAttribute("values")->isOptional());
    EXPECT_FALSE(s.e->findAttribute("weight")->isOptional());
    // The inherited entries stand for the declared attributes of the supertypes.
    VornAttribute* declared = s.c->findAttribute("ref")->declaring();
    EXPECT_EQ(declared->forDomain(s.e), s.e->findAttribute("ref"));
    EXPECT_EQ(s.e->attributeFor(declared), s.e->findAttribute("ref"));
}

TEST(VornDomain, SelectMembersShareOneSlot)
{
    TstSchema& s = tst_schema();
    for (const char* name : {"as_point", "as_real"}) EXPECT_EQ(s.pick->findAttribute(name)->offset, 0) << name;
    EXPECT_EQ(s.pick->overflowSize, 8u);
    EXPECT_EQ(s.pick->overflowAlign, 8u);
}

TEST(VornDomain, EnumerationWithoutClassGetsATypeByName)
{
    TstSchema& s = tst_schema();
    VornType* t = vorn_type_find("tst_tone");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s.tone->type(), t);
    EXPECT_EQ(t->nodeType(), kVornNodeEnum);
    ASSERT_EQ(t->declaredCount(), 2u);
    EXPECT_STREQ(t->declared(1).name, "loud");
    EXPECT_EQ(t->declared(1).offset, 1);
    EXPECT_EQ(s.tone->valueSize, 4u);
    EXPECT_EQ(s.real->valueSize, 8u);
    EXPECT_EQ(s.shortInt->valueSize, 2u);
}

TEST(VornDomain, ActiveAndInactiveDomainsRefuseWithTheirMessages)
{
    TstSchema& s = tst_schema();
    std::string text = capture_messages([&] {
        EXPECT_EQ(s.a->setName("renamed"), nullptr);
        EXPECT_EQ(s.a->addAttribute("late", s.integer), nullptr);
        EXPECT_EQ(s.real->create(s.design, 0), nullptr);
    });
    EXPECT_NE(text.find("Domain 'tst_a' is active."), std::string::npos) << text;
    EXPECT_NE(text.find("Domain 'double' is a primitive type."), std::string::npos) << text;
    EXPECT_STREQ(s.a->name(), "tst_a");

    VornDesign scratch("tst_scratch");
    VornDomain* loose = VornDomain::make(&scratch, "loose");
    text = capture_messages([&] {
        EXPECT_EQ(loose->attributes(), nullptr);
        EXPECT_EQ(loose->findAttribute("x"), nullptr);
        EXPECT_EQ(loose->nodeType(), 0u);
    });
    EXPECT_NE(text.find("Domain 'loose' is not active."), std::string::npos) << text;
    EXPECT_NE(text.find("VornDomain 'loose' has no super types"), std::string::npos) << text;
}

TEST(VornDomain, RenamingMovesTheNameTableEntryOnlyWhenItPointsHere)
{
    VornDesign design("tst_names");
    VornDomain* first = VornDomain::make(&design, "shape");
    VornDomain* other = VornDomain::make(&design, "other");
    design.addName("alias", other);
    first->setName("form");
    EXPECT_EQ(design.findObject("shape"), nullptr);
    EXPECT_EQ(design.findObject("form"), first);
    // "alias" names another domain: renaming `first` away from it leaves it.
    first->setName("alias2");
    EXPECT_EQ(design.findObject("alias"), other);
    EXPECT_TRUE(design.isSchema());
}

TEST(VornDomain, MismatchedCompiledSlotKindIsReported)
{
    // tst_point's compiled x is a double; a dictionary that calls it an integer meets a mismatched slot.
    tst_schema(); // registers the compiled test classes, also when this test runs alone
    VornDesign design("tst_mismatch");
    VornDomain* structure = VornDomain::make(&design, "VornStructure");
    structure->kind(kVornNodeEntity);
    VornDomain* integer = VornDomain::make(&design, "int");
    integer->kind(kVornNodeInt);
    VornDomain* point = VornDomain::make(&design, "tst_point", structure);
    point->addAttribute("x", integer);
    point->activate();
    ASSERT_TRUE(point->isActive());
    EXPECT_EQ(point->findAttribute("x")->nodeType(), kVornNodeMismatched);
}

TEST(VornDomain, OverflowOfAnUnusualValueSizeKeepsByteAlignment)
{
    // A value type 16 bytes wide fits none of the size classes 8, 4, 2, 1.
    static VornTypePtr wide = nullptr;
    if (!wide) {
        vorn_type_register_enum(&wide, "tst_wide16", 16, nullptr, nullptr);
        vorn_type_get(&wide)->setNodeType(kVornNodeBinary);
    }
    TstSchema& s = tst_schema();
    VornDesign design("tst_wide_schema");
    VornDomain* value = VornDomain::make(&design, "tst_wide16");
    value->kind(kVornNodeBinary);
    VornDomain* holder = VornDomain::make(&design, "tst_holder", s.structure);
    holder->addAttribute("w", value);
    holder->activate();
    ASSERT_TRUE(holder->isActive());
    EXPECT_EQ(value->valueSize, 16u);
    EXPECT_EQ(holder->overflowSize, 16u);
    EXPECT_EQ(holder->overflowAlign, 1u);
    EXPECT_EQ(holder->findAttribute("w")->offset, 0);
}

// Aggregates are compatible when they are of one kind (set, list ...) and their elements are.
TEST(VornDomain, CompatibilityOfEntitiesAndAggregates)
{
    TstSchema& s = tst_schema();
    VornDomain* points = vorn_type_domain(&SetOftst_point::s_type);
    VornDomain* objects = vorn_type_domain(vorn_type_find("SetOfVornObject")->handle());
    VornDomain* domains = vorn_type_domain(&ListOfVornDomain::s_type);
    VornDomain* structures = vorn_type_domain(&ListOfVornStructure::s_type);
    VornDomain* bag = vorn_type_domain(vorn_type_find("BagOfVornObject")->handle());
    VornDomain* setsOfPoints = vorn_type_domain(&ListOfSetOftst_point::s_type);
    VornDomain* reals = vorn_type_domain(&ListOfDouble::s_type);
    struct Case {
        const char* caption;
        VornDomain* from;
        VornDomain* to;
        bool compatible;
    } cases[] = {
        {"subtype to supertype", s.d, s.a, true},
        {"supertype to subtype", s.a, s.d, false},
        {"side branches", s.b, s.c, false},
        {"set of points as set of objects", points, objects, true},
        {"set of objects as set of points", objects, points, false},
        {"set of points as bag of objects", points, bag, false},
        {"list of domains as list of structures", domains, structures, true},
        {"list of sets of points as list of structures", setsOfPoints, structures, false},
        {"list of reals as list of structures", reals, structures, false},
        {"no target", s.a, nullptr, false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.from, nullptr) << c.caption;
        EXPECT_EQ(c.from->isCompatible(c.to), c.compatible) << c.caption;
    }
}

// A type described by a second domain object (another schema's, or the stand-in made before a schema
// was read) is the same type: objects of one are accepted where the other is expected.
TEST(VornDomain, SecondDomainOfOneTypeIsTheSameType)
{
    TstSchema& s = tst_schema();
    VornDesign design("tst_second");
    VornDomain* structure = VornDomain::make(&design, "VornStructure");
    structure->kind(kVornNodeEntity);
    VornDomain* a = VornDomain::make(&design, "tst_a", structure);
    a->addAttribute("a", s.integer);
    VornDomain* point = VornDomain::make(&design, "tst_point", structure);
    a->activate();
    point->activate();
    ASSERT_TRUE(a->isActive());
    ASSERT_EQ(a->type(), s.a->type());
    EXPECT_TRUE(s.d->isSubtypeOf(a));
    EXPECT_TRUE(a->isSubtypeOf(s.a));
    EXPECT_TRUE(s.a->isCompatible(a));
    EXPECT_FALSE(a->isSubtypeOf(s.d));
    EXPECT_FALSE(point->isSubtypeOf(a));
    // A best-fit domain only borrows its ancestor's class: it is not that ancestor.
    ASSERT_TRUE(s.e->bestFit);
    EXPECT_FALSE(s.d->isSubtypeOf(s.e));
    EXPECT_TRUE(s.e->isSubtypeOf(s.d));
}

// An aggregate cast to an aggregate class of compatible elements is copied into a new one; the source
// is left as it was.
TEST(VornDomain, AggregateCastCopiesIntoTheTargetClass)
{
    TstSchema& s = tst_schema();
    VornDesign design("tst_aggregate_cast");
    VornDomain* points = vorn_type_domain(&SetOftst_point::s_type);
    ASSERT_NE(points, nullptr);
    VornObject* set = vorn_create_object(&design, points, 0);
    VornObject* p = vorn_create_object(&design, s.point, 0);
    VornObject* q = vorn_create_object(&design, s.point, 0);
    ASSERT_NE(set, nullptr);
    set->size(2, kVornEnd);
    ASSERT_TRUE(set->putObject(p, 0u));
    ASSERT_TRUE(set->putObject(q, 1u));
    EXPECT_EQ(static_cast<VornAggregate*>(set)->get(0), p);
    VornTypePtr* objects = vorn_type_find("SetOfVornObject")->handle();
    auto* copy = static_cast<VornObject*>(vorn_cast(set, objects));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, set);
    EXPECT_EQ(copy->classType(), objects);
    EXPECT_EQ(vorn_object_design(copy), &design);
    ASSERT_EQ(copy->size(), 2u);
    EXPECT_EQ(copy->getObject(0u), p);
    EXPECT_EQ(copy->getObject(1u), q);
    EXPECT_EQ(set->size(), 2u);
    EXPECT_EQ(set->getObject(1u), q);
    // A list is no set: no conversion, and the warning names both types.
    std::string text = capture_messages(
        [&] { EXPECT_EQ(vorn_cast(set, vorn_type_find("ListOfVornObject")->handle()), nullptr); });
    EXPECT_NE(text.find("Cannot typecast object of type: 'SetOftst_point' to 'ListOfVornObject'"), std::string::npos)
        << text;
}

// The dictionary's casts answer as dynamic_cast does, for each class in turn and again (remembered answers).
TEST(VornDomain, DomainAndAttributeCastsAnswerAsDynamicCast)
{
    TstSchema& s = tst_schema();
    VornAttribute* attribute = s.d->findAttribute("a");
    ASSERT_NE(attribute, nullptr);
    tst_d d;
    tst_point point;
    tst_four four;
    VornObject* objects[] = {s.d, attribute, &d, &point, &four, s.design, s.c, attribute->owner()};
    for (int round = 0; round < 3; ++round) {
        for (VornObject* o : objects) {
            EXPECT_EQ(vorn_domain_cast(o), dynamic_cast<VornDomain*>(o)) << o->className();
            EXPECT_EQ(vorn_attribute_cast(o), dynamic_cast<VornAttribute*>(o)) << o->className();
        }
    }
    EXPECT_EQ(vorn_domain_cast(nullptr), nullptr);
    EXPECT_EQ(vorn_attribute_cast(kVornUnresolved), nullptr);
}

TEST(VornPool, ZeroWordRequestTakesOneWord)
{
    VornPool pool(4, 64);
    char* first = static_cast<char*>(pool.allocWords(0));
    char* second = static_cast<char*>(pool.allocWords(8));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second - first, 8);
}

}  // namespace
