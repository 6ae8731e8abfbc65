// Type registry: completion of registered classes, inherited slot offsets, names and casts.
#include <gtest/gtest.h>

#include <cstring>

#include "support/message_capture.h"
#include "support/vorn_test_classes.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/vorn_startup.h"

namespace {

// Drives the type registry through the tst_ classes: a class's static s_type pointer goes to
// vorn_type_get, and the type found answers questions about attributes, kinds, names, casts and
// creation. The fixture registers the test classes before each test, so tests run in one process
// share the registry and the g_tst_described log. Offsets and casts are compared with the
// addresses C++ itself gives for the same fields and bases. Closing the registration would affect
// later tests, so that check runs in a child process.
class VornTypeTest : public ::testing::Test {
protected:
    // Runs before each test, so it may be called many times in a process. A repeated call must not
    // describe the classes again, or the exact list compared in the first test would grow.
    void SetUp() override { tst_register_classes(); }
};

// Address of attribute `name` (declared by `owner`) in an object, from the registry's offsets.
void* slotOf(VornObject* object, VornTypePtr* type, const char* name, VornTypePtr* owner)
{
    // The offset counts from the VornObject part, not from the start of the complete object. The
    // parameter type makes the compiler convert the pointer before the offset is added.
    const VornTypeAttr* attr = vorn_type_get(type)->findAttribute(name, owner);
    // A missing attribute gives null, so the comparison with the field's address fails as a normal
    // expectation.
    return attr ? reinterpret_cast<char*>(object) + attr->offset : nullptr;
}

TEST_F(VornTypeTest, DescriptionsRunOnceInRegistrationOrder)
{
    const std::vector<std::string> expected = {"tst_point", "tst_a", "tst_b", "tst_c", "tst_d", "tst_four",
                                               "tst_colour"};
    EXPECT_EQ(g_tst_described, expected);  // no "reentered": the lookup inside tst_c returned at once
    // Asking again for a type already described must leave the log at its seven entries.
    vorn_type_get(&tst_d::s_type);
    EXPECT_EQ(g_tst_described.size(), expected.size());
}

TEST_F(VornTypeTest, InheritedAttributeOffsetsAddressTheFieldsOfEveryClass)
{
    // The same attribute is looked up in different complete classes: a virtual base such as tst_a
    // can lie at another distance in tst_four than in tst_d, so an offset is valid just for the
    // type it was asked from.
    tst_four four;
    tst_d d;
    tst_point point;
    struct Case {
        VornObject* object;
        VornTypePtr* type;
        const char* name;
        VornTypePtr* owner;
        void* field;
    } cases[] = {
        {&point, &tst_point::s_type, "x", &tst_point::s_type, &point.x},
        {&point, &tst_point::s_type, "LABEL", &tst_point::s_type, &point.label},
        {&d, &tst_d::s_type, "a", &tst_a::s_type, &d.a},
        {&d, &tst_d::s_type, "b", &tst_b::s_type, &d.b},
        {&d, &tst_d::s_type, "c", &tst_c::s_type, &d.c},
        {&d, &tst_d::s_type, "ref", &tst_c::s_type, &d.ref},
        {&d, &tst_d::s_type, "d", &tst_d::s_type, &d.d},
        {&four, &tst_four::s_type, "x", &tst_point::s_type, &four.x},
        {&four, &tst_four::s_type, "a", &tst_a::s_type, &four.a},
        {&four, &tst_four::s_type, "b", &tst_b::s_type, &four.b},
        {&four, &tst_four::s_type, "c", &tst_c::s_type, &four.c},
        {&four, &tst_four::s_type, "d", &tst_d::s_type, &four.d},
        {&four, &tst_four::s_type, "four", &tst_four::s_type, &four.four},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slotOf(c.object, c.type, c.name, c.owner), c.field) << vorn_type_get(c.type)->name() << "." << c.name;
    // One record per attribute: the diamond's a is inherited once.
    EXPECT_EQ(vorn_type_get(&tst_d::s_type)->attributes().size(), 5u);
    // Of the five attributes, a, b, c and ref are inherited; d alone is declared by tst_d.
    EXPECT_EQ(vorn_type_get(&tst_d::s_type)->declaredCount(), 1u);
    // The owner must be the declaring class. tst_b has a only through tst_a, so the pair (a,
    // tst_b) finds nothing.
    EXPECT_EQ(vorn_type_get(&tst_d::s_type)->findAttribute("a", &tst_b::s_type), nullptr);
}

TEST_F(VornTypeTest, KindsComeFromTheFirstDictionarySupertype)
{
    struct Case {
        VornTypePtr* type;
        uint32_t kind;
    } cases[] = {
        {&tst_point::s_type, kVornNodeEntity},      {&tst_four::s_type, kVornNodeEntity},
        {&SetOftst_point::s_type, kVornNodeAggregate}, {&ListOfDouble::s_type, kVornNodeAggregate},
        {&tst_colour, kVornNodeEnum},               {&VornDictionary::s_type, kVornNodeEntity},
        {&DictionaryOfString::s_type, kVornNodeEntity}, {&vorn_type_uint, kVornNodeUint},
    };
    for (const Case& c : cases) EXPECT_EQ(vorn_type_get(c.type)->nodeType(), c.kind) << vorn_type_get(c.type)->name();
    // Attributes come to tst_four from both tst_point and tst_d. It counts as complex, yet
    // nodeType still answers the single kind entity.
    EXPECT_TRUE(vorn_type_get(&tst_four::s_type)->isComplex());
}

TEST_F(VornTypeTest, PlainAndQualifiedNamesFindTheSameType)
{
    VornType* d = vorn_type_get(&tst_d::s_type);
    EXPECT_EQ(vorn_type_find("tst_d"), d);
    EXPECT_EQ(vorn_type_find("tst_schema.tst_d"), d);
    EXPECT_EQ(d->qualifiedName(), "tst_schema.tst_d");
    // vorn_type_find compares case exactly; the nocase lookup below folds the schema part as well
    // as the class name.
    EXPECT_EQ(vorn_type_find("TST_D"), nullptr);
    EXPECT_EQ(vorn_type_find_nocase("TST_D"), d);
    EXPECT_EQ(vorn_type_find_nocase("Tst_Schema.TST_d"), d);
    EXPECT_EQ(vorn_type_find("no_such_type"), nullptr);
    // An aggregate without schema is entered under its element's schema, through nested aggregates.
    EXPECT_EQ(vorn_type_find("tst_schema.SetOftst_point"), vorn_type_get(&SetOftst_point::s_type));
    // The schema is found by going down the elements: the list holds SetOftst_point, the set holds
    // tst_point, and tst_point belongs to tst_schema.
    EXPECT_EQ(vorn_type_find("tst_schema.ListOfSetOftst_point"), vorn_type_get(&ListOfSetOftst_point::s_type));
    // Only the lookup name carries the element's schema; the aggregate's own schema() stays null.
    EXPECT_EQ(vorn_type_get(&SetOftst_point::s_type)->schema(), nullptr);
    EXPECT_EQ(vorn_type_find("divazizu3_0.ListOfdouble"), vorn_type_get(&ListOfDouble::s_type));
}

TEST_F(VornTypeTest, CastsGoUpAndDownThroughVirtualBases)
{
    // Made without a design, so the test owns the object and deletes it at the end.
    VornObject* object = vorn_type_get(&tst_d::s_type)->create(nullptr, nullptr, 0);
    tst_d* full = dynamic_cast<tst_d*>(object);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(object->classType(), &tst_d::s_type);
    // A cast must give the address of the base part, as static_cast does, and not the incoming
    // pointer unchanged.
    EXPECT_EQ(vorn_cast(object, &tst_a::s_type), static_cast<tst_a*>(full));
    EXPECT_EQ(vorn_cast(object, &tst_b::s_type), static_cast<tst_b*>(full));
    EXPECT_EQ(vorn_cast(object, &tst_c::s_type), static_cast<tst_c*>(full));
    EXPECT_EQ(vorn_cast(object, &tst_d::s_type), full);
    EXPECT_EQ(vorn_cast(object, &VornObject::s_type), object);
    // Down: a tst_a seen through its own type is cast to the complete tst_d.
    tst_a* asA = full;
    // The type that typecast is called on must match the static type of the pointer, here tst_a,
    // because the address is read as that class. The next cast goes sideways, from the tst_a part
    // to the tst_c part of the same object.
    EXPECT_EQ(vorn_type_get(&tst_a::s_type)->typecast(asA, &tst_d::s_type, nullptr, nullptr), full);
    EXPECT_EQ(vorn_type_get(&tst_a::s_type)->typecast(asA, &tst_c::s_type, nullptr, nullptr),
              static_cast<tst_c*>(full));
    // The kVornUnresolved marker comes back unchanged; shifted like an object address, it would no
    // longer compare equal to the marker.
    EXPECT_EQ(vorn_type_get(&tst_a::s_type)->castToObject(kVornUnresolved), kVornUnresolved);
    // A null object casts to null without a message, whereas an impossible cast of a real object
    // gives null and a report.
    std::string text = capture_messages([&] {
        EXPECT_EQ(vorn_cast(nullptr, &tst_a::s_type), nullptr);
    });
    EXPECT_EQ(text, "");
    text = capture_messages([&] { EXPECT_EQ(vorn_cast(object, &tst_point::s_type), nullptr); });
    EXPECT_NE(text.find("Cannot typecast object of type: 'tst_d' to 'tst_point'"), std::string::npos) << text;
    text = capture_messages([&] { EXPECT_EQ(vorn_cast(object, &vorn_type_int), nullptr); });
    EXPECT_NE(text.find("Cannot typecast object to int"), std::string::npos) << text;
    EXPECT_TRUE(object->isa(&tst_a::s_type));
    EXPECT_FALSE(object->isa(&tst_point::s_type));
    delete object;
}

TEST_F(VornTypeTest, FactoriesMakePersistentObjectsWhenTheTypeHasADomain)
{
    VornDesign design("type_factories");
    // The domain is bound before the first create, because the entry checked below must carry it.
    VornDomain* domain = tst_bind_domain(&tst_four::s_type);
    VornObject* first = vorn_type_get(&tst_four::s_type)->create(&design, nullptr, 0);
    VornObject* second = vorn_type_get(&tst_four::s_type)->create(&design, nullptr, 0);
    ASSERT_NE(first->entry(), nullptr);
    EXPECT_EQ(vorn_object_section(first), design.dflt_section());
    // Objects of one type in one section share an entry: the second create raises its count to 2
    // and adds no new entry.
    EXPECT_EQ(first->entry(), second->entry());
    EXPECT_EQ(first->entry()->domain, domain);
    EXPECT_EQ(first->entry()->count, 2);
    // The depth is back at zero, so each construction that create began has also been ended.
    EXPECT_EQ(vorn_construction_depth(), 0);
    auto* four = dynamic_cast<tst_four*>(second);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->four, 0);
    // Without a factory: message 1048 and null.
    std::string text = capture_messages([&] {
        EXPECT_EQ(vorn_type_get(&tst_colour)->create(&design, nullptr, 0), nullptr);
    });
    EXPECT_NE(text.find("Class 'tst_colour' has no creator function."), std::string::npos) << text;
}

TEST_F(VornTypeTest, EnumerationsCastToTextAndFromShortIntegers)
{
    int32_t ordinal = 2;
    // The cast to VornSTR answers the address of a char pointer, not the text itself, hence the
    // extra level and the dereference below.
    auto* text = static_cast<const char* const*>(
        vorn_type_get(&tst_colour)->typecast(&ordinal, &vorn_type_VornSTR, nullptr, nullptr));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(*text, "blue");
    int32_t out = 0;
    int16_t small = 7;  // no such enumerator: stored as unset
    // The result is non-null even though 7 names no enumerator. A caller learns of the unset value
    // from out being -1, not from the returned pointer.
    ASSERT_NE(vorn_type_get(&vorn_type_short)->typecast(&small, &tst_colour, &out, nullptr), nullptr);
    EXPECT_EQ(out, -1);
    small = 1;
    vorn_type_get(&vorn_type_short)->typecast(&small, &tst_colour, &out, nullptr);
    EXPECT_EQ(out, 1);
    double real = 0;
    // An enumeration converts to a number by its ordinal, so 2 becomes 2.0.
    ASSERT_NE(vorn_type_get(&tst_colour)->typecast(&ordinal, &vorn_type_double, &real, nullptr), nullptr);
    EXPECT_EQ(real, 2.0);
}

TEST_F(VornTypeTest, RegistrationAfterTheLibraryIsInitialisedIsRefused)
{
    // The child exits with 0 only if the pointer stayed null and the name cannot be found; 3 means
    // the registration got through. Messages go to stderr because EXPECT_EXIT matches its pattern
    // against the child's stderr.
    EXPECT_EXIT(
        {
            vorn_error_reporter()->output = stderr;
            static VornTypePtr late = nullptr;
            vorn_type_registration_close();
            vorn_type_register_enum(&late, "tst_late", 4, nullptr, nullptr);
            std::exit(late == nullptr && vorn_type_find("tst_late") == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "VornTypePtr must be created after VORN is initialized");
}

}  // namespace
