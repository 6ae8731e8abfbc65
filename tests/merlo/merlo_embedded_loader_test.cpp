// Schema tables in row form: their invariants, and the two-pass loader's designs, OIDs and reuse.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/merlo_embedded_loader.h"
#include "merlo/merlo_embedded_schemas.h"
#include "support/message_capture.h"
#include "support/step_reading.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/VornType.h"

namespace {

constexpr int32_t kDomainSlot = -27;

// Two small schemas in two passes: the second's entity has the first's as supertype and attribute type.
const MerloEmbeddedOidPrefix kFixturePrefixes[2] = {
    {{0x7f, 'l', 'o', 'a', 'd', 'e', 'r', '-', 't', 'e', 's', 't', 0, 0, 0, 1, 0, 0, 0, 0}},
    {{0x7f, 'l', 'o', 'a', 'd', 'e', 'r', '-', 't', 'e', 's', 't', 0, 0, 0, 2, 0, 0, 0, 0}},
};
const MerloEmbeddedSchemaRow kFixtureSchemas[2] = {
    {"loader_fixture_base", 4, 0, 0, 0},
    {"loader_fixture_derived", 8, 1, 1, 0},
};
const MerloEmbeddedObjectRow kFixtureObjects[8] = {
    {-1, 0, 7, 0, 0, nullptr},     // attribute x
    {-29, 0, 3, 1, 0, nullptr},    // its attribute list
    {-30, 0, 4095, 1, 0, nullptr}, // supertype list
    {kDomainSlot, 0, 0, 0, 0, "fixture_point"},
    {-1, 1, 0, 0, 0, nullptr},     // attribute origin
    {-29, 1, 1, 1, 0, nullptr},
    {-30, 1, 2, 1, 0, nullptr},
    {kDomainSlot, 1, 3, 0, 0, "fixture_located_point"},
};
const MerloEmbeddedRefRow kFixtureRefs[10] = {
    {0, 0, "domain", 0, -35},   {1, 0, nullptr, 0, 0},           {2, 0, nullptr, 0, -28},
    {3, 0, "listOfSuper", 0, 2}, {3, 0, "listOfAttribute", 0, 1}, {4, 0, "domain", 0, 3},
    {5, 0, nullptr, 0, 4},      {6, 0, nullptr, 0, 3},            {7, 0, "listOfSuper", 0, 6},
    {7, 0, "listOfAttribute", 0, 5},
};
const MerloEmbeddedStringRow kFixtureStrings[4] = {
    {0, 0, "name", 0, 0, "x"},
    {3, 0, "name", 0, 0, "fixture_point"},
    {4, 0, "name", 0, 0, "origin"},
    {7, 0, "name", 0, 0, "fixture_located_point"},
};
const MerloShortNameRow kFixtureShortNames[1] = {{"fixture_located_point", "fxlcpt"}};
const MerloEmbeddedTables kFixture = {kFixtureSchemas, 2, kFixtureObjects, 8, kFixtureRefs,       10,
                                      kFixtureStrings, 4, kFixturePrefixes, 2, kFixtureShortNames, 1};
// The base schema alone, as if another load had made it first.
const MerloEmbeddedTables kFixtureBase = {kFixtureSchemas, 1, kFixtureObjects, 4, kFixtureRefs, 5,
                                          kFixtureStrings, 2, kFixturePrefixes, 2, nullptr,           0};

// The schema names of the reuse notices in the captured text, each followed by a space.
std::string reuseNotices(const std::string& text)
{
    const std::string notice = "embedded schema: reusing initialized schema: ";
    std::string out;
    for (size_t at = text.find(notice); at != std::string::npos; at = text.find(notice, at + 1)) {
        size_t from = at + notice.size();
        out += text.substr(from, text.find('\n', from) - from) + " ";
    }
    return out;
}

struct NamedTables {
    const char* name;
    const MerloEmbeddedTables* tables;
};

class MerloTableInvariants : public testing::TestWithParam<NamedTables> {};

// The rows the loader trusts: contiguous schemas, rows sorted by owner, element counts that the element
// rows fill exactly, serials unique within a prefix, and domains named in the name table as in "name".
TEST_P(MerloTableInvariants, Hold)
{
    const MerloEmbeddedTables& t = *GetParam().tables;
    uint32_t end = 0, shortEnd = 0;
    for (size_t s = 0; s < t.schemaCount; ++s) {
        EXPECT_GE(t.schemas[s].objectEnd, end);
        EXPECT_GE(t.schemas[s].shortNameEnd, shortEnd);
        EXPECT_LE(t.schemas[s].pass, 1u);
        end = t.schemas[s].objectEnd;
        shortEnd = t.schemas[s].shortNameEnd;
    }
    EXPECT_EQ(end, t.objectCount);
    EXPECT_EQ(shortEnd, t.shortNameCount);

    std::set<std::pair<int16_t, uint16_t>> serials;
    uint64_t elements = 0;
    for (size_t r = 0; r < t.objectCount; ++r) {
        const MerloEmbeddedObjectRow& o = t.objects[r];
        EXPECT_GE(o.prefix, 0);
        EXPECT_LT(static_cast<size_t>(o.prefix), t.prefixCount);
        EXPECT_LT(o.serial, kVornOIDBlockSize);
        EXPECT_TRUE(serials.emplace(o.prefix, o.serial).second) << "row " << r << " repeats its serial";
        EXPECT_TRUE(o.domain < 0 ? o.domain >= -43 : static_cast<size_t>(o.domain) < t.objectCount) << "row " << r;
        elements += o.count;
    }

    std::map<uint32_t, std::set<uint32_t>> filled;
    uint64_t elementRows = 0;
    for (size_t i = 0; i < t.refCount; ++i) {
        const MerloEmbeddedRefRow& ref = t.refs[i];
        ASSERT_LT(ref.owner, t.objectCount);
        EXPECT_LE(t.refs[i ? i - 1 : 0].owner, ref.owner) << "reference row " << i;
        EXPECT_TRUE(ref.value < 0 ? ref.value >= -43 : static_cast<size_t>(ref.value) < t.objectCount);
        if (ref.attribute) continue;
        ++elementRows;
        EXPECT_LT(ref.element, t.objects[ref.owner].count) << "reference row " << i;
        EXPECT_TRUE(filled[ref.owner].insert(ref.element).second) << "reference row " << i;
    }
    EXPECT_EQ(elementRows, elements);

    std::map<uint32_t, std::string> names;
    for (size_t i = 0; i < t.stringCount; ++i) {
        const MerloEmbeddedStringRow& s = t.strings[i];
        ASSERT_LT(s.owner, t.objectCount);
        EXPECT_LE(t.strings[i ? i - 1 : 0].owner, s.owner) << "string row " << i;
        if (s.attribute && std::strcmp(s.attribute, "name") == 0) names[s.owner] = s.value;
    }
    for (size_t r = 0; r < t.objectCount; ++r)
        if (t.objects[r].domain == kDomainSlot) {
            ASSERT_NE(t.objects[r].name, nullptr) << "row " << r;
            EXPECT_EQ(names[static_cast<uint32_t>(r)], t.objects[r].name);
        }
    for (size_t i = 1; i < t.shortNameCount; ++i)
        EXPECT_LT(std::strcmp(t.shortNames[i - 1].longName, t.shortNames[i].longName), 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, MerloTableInvariants,
                         testing::Values(NamedTables{"compiled_in", &merlo_embedded_tables},
                                         NamedTables{"with_merged_schema", &merlo_embedded_all_tables},
                                         NamedTables{"fixture", &kFixture}),
                         [](const testing::TestParamInfo<NamedTables>& info) { return info.param.name; });

// Attribute names of a list row's elements, each as "domain.attribute" when the list is a domain's own.
std::set<std::string> optionalsOf(const MerloEmbeddedTables& t)
{
    std::map<uint32_t, std::string> names, ownerOfList;
    std::map<uint32_t, std::vector<uint32_t>> elements;
    for (size_t i = 0; i < t.stringCount; ++i) names[t.strings[i].owner] = t.strings[i].value;
    for (size_t i = 0; i < t.refCount; ++i) {
        const MerloEmbeddedRefRow& ref = t.refs[i];
        if (!ref.attribute) elements[ref.owner].push_back(static_cast<uint32_t>(ref.value));
        if (ref.attribute && std::strcmp(ref.attribute, "listOfAttribute") == 0) ownerOfList[ref.value] = names[ref.owner];
    }
    std::map<uint32_t, std::string> domainOfAttribute;
    for (const auto& [list, domain] : ownerOfList)
        for (uint32_t a : elements[list]) domainOfAttribute[a] = domain;
    std::set<std::string> out;
    for (size_t r = 0; r < t.objectCount; ++r)
        if (t.objects[r].name && std::strcmp(t.objects[r].name, "_____VORN_OPTIONALS") == 0)
            for (uint32_t a : elements[static_cast<uint32_t>(r)]) out.insert(domainOfAttribute[a] + "." + names[a]);
    return out;
}

TEST(MerloSchemaTables, HeaderRowsListItsThreeOptionalAttributes)
{
    EXPECT_EQ(optionalsOf(merlo_embedded_tables),
              (std::set<std::string>{"file_population.governed_sections", "section_context.section",
                                     "section_language.section"}));
}

// Every object of the compiled-in designs carries its row's OID: the block of the row's prefix and the
// serial in the low bits; its design finds it by that OID, and a named row by its name too.
TEST(MerloEmbeddedLoader, CompiledInObjectsCarryTheirRowsOids)
{
    step_reading_setup();
    const MerloEmbeddedTables& t = merlo_embedded_tables;
    ASSERT_EQ(t.schemaCount, 2u);
    EXPECT_STREQ(t.schemas[0].name, kMerloExtensionSchemaName);
    EXPECT_EQ(t.schemas[0].objectEnd, 512u);
    EXPECT_EQ(t.schemas[0].pass, 0u);
    EXPECT_STREQ(t.schemas[1].name, kMerloHeaderSchemaName);
    EXPECT_EQ(t.schemas[1].objectEnd, 548u);
    EXPECT_EQ(t.schemas[1].pass, 1u);
    uint32_t first = 0;
    for (size_t s = 0; s < t.schemaCount; ++s) {
        VornDesign* design = VornEnvironment::findDesignInMemory(t.schemas[s].name);
        ASSERT_NE(design, nullptr);
        for (uint32_t r = first; r < t.schemas[s].objectEnd; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const MerloEmbeddedObjectRow& row = t.objects[r];
            uint32_t oid = merlo_embedded_oid(t, row.prefix, row.serial);
            EXPECT_EQ(oid % kVornOIDBlockSize, row.serial);
            VornOIDBlock* block = vorn_oid_index()->blockOf(oid);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(0, std::memcmp(block->prefix.data(), t.prefixes[row.prefix].bytes, 20));
            VornObject* object = vorn_find_by_oid(design, oid);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->oid(), oid);
            EXPECT_EQ(row.name ? design->findObject(row.name) : object, object);
        }
        first = t.schemas[s].objectEnd;
    }
    VornDesign* header = VornEnvironment::findDesignInMemory(kMerloHeaderSchemaName);
    VornDomain* fileName = vorn_find_named_object(header, "file_name");
    ASSERT_NE(fileName, nullptr);
    ASSERT_EQ(fileName->ownAttributeCount(), 7u);
    EXPECT_STREQ(fileName->ownAttributeAt(2)->name(), "author");
    EXPECT_STREQ(fileName->ownAttributeAt(2)->domain()->name(), "ListOfVornSTR");
}

// Nested aggregates name their element attribute by the element's type: a built-in aggregate two deep,
// an extension domain three deep; the registered nested classes are bound to these domains.
TEST(MerloEmbeddedLoader, ExtensionAggregatesTakeTheirElementDomains)
{
    step_reading_setup();
    VornDesign* extensions = VornEnvironment::findDesignInMemory(kMerloExtensionSchemaName);
    ASSERT_NE(extensions, nullptr);
    struct Case {
        const char* domain;
        const char* super;
        const char* attribute;
        const char* type;
    };
    for (const Case& c : {Case{"ListOfListOfInteger", "VornPtrList", "ListOfInteger", "ListOfint"},
                          Case{"BagOfSetOfString", "VornPtrBag", "SetOfString", "SetOfVornSTR"},
                          Case{"ListOfListOfListOfDouble", "VornPtrList", "ListOfListOfDouble", "ListOfListOfDouble"},
                          Case{"ListOfVornRefined", "VornPtrList", "VornRefined", "VornRefined"}}) {
        SCOPED_TRACE(c.domain);
        VornDomain* d = vorn_find_named_object(extensions, c.domain);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->superCount(), 1u);
        EXPECT_STREQ(d->superAt(0)->name(), c.super);
        ASSERT_EQ(d->ownAttributeCount(), 1u);
        EXPECT_STREQ(d->ownAttributeAt(0)->name(), c.attribute);
        EXPECT_STREQ(d->ownAttributeAt(0)->domain()->name(), c.type);
    }
    // Every nested aggregate the schema classes register must be one of the extension domains.
    std::vector<const char*> registeredNames{"VornDefType", "VornRefined", "ListOfVornDefType", "ListOfVornRefined"};
    registeredNames.insert(registeredNames.end(), merlo_extension_aggregates,
                           merlo_extension_aggregates + merlo_extension_aggregates_count);
    for (const char* registered : registeredNames) {
        VornType* t = vorn_type_find(registered);
        ASSERT_NE(t, nullptr) << registered;
        EXPECT_EQ(t->boundDomain(), vorn_find_named_object(extensions, registered)) << registered;
    }
}

// The second pass builds on the first: a schema already in memory is only looked up by OID (one notice,
// nothing created), the new one refers to its objects and gets its short names; a repeated load reuses
// both and changes nothing.
TEST(MerloEmbeddedLoader, SecondPassReferencesFirstAndReusesDesignsInMemory)
{
    step_reading_setup();
    std::vector<VornDesign*> base = merlo_embedded_load(kFixtureBase);
    ASSERT_EQ(base.size(), 1u);
    VornDomain* point = vorn_find_named_object(base[0], "fixture_point");
    ASSERT_NE(point, nullptr);
    const uint32_t baseSize = base[0]->size();

    std::vector<VornDesign*> designs;
    std::string notices = capture_messages([&] { designs = merlo_embedded_load(kFixture); });
    EXPECT_EQ(reuseNotices(notices), "loader_fixture_base ");
    ASSERT_EQ(designs.size(), 2u);
    EXPECT_EQ(designs[0], base[0]);
    EXPECT_EQ(base[0]->size(), baseSize);
    VornDomain* located = vorn_find_named_object(designs[1], "fixture_located_point");
    ASSERT_NE(located, nullptr);
    ASSERT_EQ(located->superCount(), 1u);
    EXPECT_EQ(located->superAt(0), point);
    ASSERT_EQ(located->ownAttributeCount(), 1u);
    EXPECT_EQ(located->ownAttributeAt(0)->domain(), point);
    EXPECT_STREQ(located->shortName(), "fxlcpt");
    EXPECT_NE(located->findAttribute("x"), nullptr) << "inherited through the first pass's domain";

    const uint32_t derivedSize = designs[1]->size();
    notices = capture_messages([&] { merlo_embedded_load(kFixture); });
    EXPECT_EQ(reuseNotices(notices), "loader_fixture_base loader_fixture_derived ");
    EXPECT_EQ(designs[1]->size(), derivedSize);
}

// Tables that break their own rules: a schema whose rows run past the object table is left out with a
// message instead of being read out of bounds; a prefix row the prefix table lacks is fatal.
TEST(MerloEmbeddedLoader, BrokenTablesAreRefusedNotReadPastTheirEnd)
{
    step_reading_setup();
    const MerloEmbeddedSchemaRow overlong[1] = {{"loader_fixture_overlong", 9, 0, 0, 0}};
    MerloEmbeddedTables broken = kFixture;
    broken.schemas = overlong;
    broken.schemaCount = 1;
    std::vector<VornDesign*> designs;
    std::string notices = capture_messages([&] { designs = merlo_embedded_load(broken); });
    EXPECT_NE(notices.find("embedded schema: object rows out of range: loader_fixture_overlong"), std::string::npos)
        << notices;
    ASSERT_EQ(designs.size(), 1u);
    EXPECT_EQ(designs[0], nullptr);
    EXPECT_EQ(VornEnvironment::findDesignInMemory("loader_fixture_overlong"), nullptr);

    EXPECT_EXIT(
        {
            vorn_error_reporter()->output = stderr;
            merlo_embedded_oid(kFixture, 2, 0);
        },
        testing::ExitedWithCode(1), "embedded schema: Cannot get OID prefix");
}

}  // namespace
