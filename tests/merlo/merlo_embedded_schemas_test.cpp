// The compiled-in schema designs: defined types and the select members bound to them, refinements, short
// entity names, one domain per class, and the generated tables that feed them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "merlo/classes/core/stp_measure_value.h"
#include "merlo/classes/core/stp_measure_with_unit.h"
#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/merlo_embedded_schemas.h"
#include "support/step_reading.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_schema_design.h"

namespace {

// Loads the merged schema after the reading setup has run, so a test works alone or in whatever
// order the runner picks. Tests call this repeatedly, even inside loops, and compare pointers
// taken from separate calls; that holds only while every call yields the same design instead of
// building another.
VornDesign* merged()
{
    step_reading_setup();
    return merlo_load_merged_schema();
}

// Turns a missing domain into printable text, so a string comparison fails with a readable
// mismatch instead of calling name() on null.
const char* nameOf(VornDomain* d) { return d ? d->name() : "(none)"; }

// Calls `visit` with every domain of the design's data sections.
template <class Visit>
void eachDomain(VornDesign* design, Visit visit)
{
    // The cursor is given its design and section kind before the first next(), whose null result
    // ends the loop. The walk yields objects of other classes too, so the dynamic_cast lets
    // through only domains.
    VornCursor cursor;
    cursor.traverse(design);
    cursor.sectionKind(0);
    while (VornObject* o = cursor.next())
        if (auto* d = dynamic_cast<VornDomain*>(o)) visit(d);
}

// Checks two separate links of a defined type: definedAs() goes one step to the type it was
// declared over, while valueDomain() gives the domain at the bottom of the chain.
TEST(MerloEmbeddedSchemas, DefinedTypesKnowTheirValueDomainAndGeneralType)
{
    ASSERT_NE(merged(), nullptr);
    struct Case {
        const char* name;
        const char* value;
        const char* definedAs;  // null: declared over no defined type
    };
    // The length rows form one chain: positive_length_measure is declared over
    // non_negative_length_measure, that over length_measure, and that over no defined type. All
    // three still report double as their value domain, so the value domain is not simply the next
    // link.
    const Case cases[] = {
        {"length_measure", "double", nullptr},
        {"positive_length_measure", "double", "non_negative_length_measure"},
        {"non_negative_length_measure", "double", "length_measure"},
        {"box_height", "double", "positive_ratio_measure"},
        {"label", "VornSTR", nullptr},
        {"text", "VornSTR", nullptr},
        {"count_measure", "double", nullptr},
        {"day_in_month_number", "int", nullptr},
        {"boolean_value", "VornBoolean", nullptr},
        {"atom_based_tuple", "ListOfatom_based_value", nullptr},
        // Declared over a select: the select is its value domain.
        {"ap242_assignment_object_select", "assignment_object_select", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VornDefType* t = vorn_design_find_def_type(merged(), c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(nameOf(t->valueDomain()), c.value);
        if (c.definedAs) {
            // A fatal assertion, because the next line dereferences the result. Inside the loop it
            // ends the whole test, so the cases after a failing one are not run.
            ASSERT_NE(t->definedAs(), nullptr);
            EXPECT_STREQ(t->definedAs()->name, c.definedAs);
        } else {
            EXPECT_EQ(t->definedAs(), nullptr);
        }
    }
    // Names are found in any case, as exchange files write them.
    EXPECT_EQ(vorn_design_find_def_type(merged(), "PLANE_ANGLE_MEASURE"),
              vorn_design_find_def_type(merged(), "plane_angle_measure"));
    // An entity's name is not a defined type's name: the lookup must return null here although the
    // schema does hold a domain called cartesian_point.
    EXPECT_EQ(vorn_design_find_def_type(merged(), "cartesian_point"), nullptr);
}

// A select's members are attributes of the select's domain. A member whose type is a defined type
// must point back to that type, which is how a typed value in a file can be matched to its member.
TEST(MerloEmbeddedSchemas, SelectMembersOverDefinedTypesAreBoundToThem)
{
    VornDomain* select = vorn_find_named_object(merged(), "measure_value");
    ASSERT_NE(select, nullptr);
    for (const char* member : {"_length_measure", "_plane_angle_measure", "_positive_length_measure"}) {
        SCOPED_TRACE(member);
        VornAttribute* a = select->findAttribute(member);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->defType(), nullptr);
        // The member's name is the defined type's name behind an underscore, so skipping one
        // character gives the expected name: "_length_measure" + 1 is "length_measure".
        EXPECT_STREQ(a->defType()->name, member + 1);
    }
}

// Reads two typed values from exchange text and follows each into the union of its object, where
// the type keyword must have picked the matching select member.
TEST(MerloEmbeddedSchemas, TypedMeasureReadsIntoItsSelectMember)
{
    std::string messages;
    VornDesign* design = read_step_text("#1=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.5),$);\n"
                                        "#2=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.5),$);\n",
                                        "typed_measure", &messages);
    ASSERT_NE(design, nullptr);
    // Only a message containing "type" counts as a failure here. Both records leave their second
    // value unset with $, and a message about something else would not fail the test.
    EXPECT_EQ(messages.find("type"), std::string::npos) << messages;
    struct Case {
        uint32_t id;
        const char* member;
        double value;
    };
    for (Case c : {Case{1, "_length_measure", 2.5}, Case{2, "_plane_angle_measure", 0.5}}) {
        SCOPED_TRACE(c.id);
        // Both records are viewed as the common class stp_measure_with_unit, so the same lines
        // check either one. A null from vorn_cast stays null through the static_cast and is caught
        // by the assertion below.
        auto* m = static_cast<stp_measure_with_unit*>(vorn_cast(design->findByEid(c.id), &stp_measure_with_unit::s_type));
        ASSERT_NE(m, nullptr);
        // The union holds the selected member in attribute and the number in value.real. The
        // member is checked first because it tells which kind of value is stored: record 1 should
        // give _length_measure with 2.5.
        VornUnion* value = m->value_component;
        ASSERT_NE(value, nullptr);
        ASSERT_NE(value->attribute, nullptr);
        EXPECT_STREQ(value->attribute->name(), c.member);
        EXPECT_DOUBLE_EQ(value->value.real, c.value);
    }
}

TEST(MerloEmbeddedSchemas, ShortNameTableIsSortedUniqueAndLowerCase)
{
    // An empty table would let the loop below pass without checking a single row.
    ASSERT_GT(merlo_embedded_short_name_count, 0u);
    std::set<std::string> shortNames;
    for (size_t i = 0; i < merlo_embedded_short_name_count; ++i) {
        const MerloShortNameRow& row = merlo_embedded_short_names[i];
        SCOPED_TRACE(row.longName);
        if (i > 0) {
            // Strictly less, not less or equal: this demands ascending byte order of the long
            // names and rejects a repeated long name at the same time.
            EXPECT_LT(std::strcmp(merlo_embedded_short_names[i - 1].longName, row.longName), 0);
        }
        // insert() reports false in second when the short name was already there. Two entities
        // sharing one short name would make a record written with it ambiguous.
        EXPECT_TRUE(shortNames.insert(row.shortName).second);
        size_t n = std::strlen(row.shortName);
        EXPECT_TRUE(n >= 2 && n <= 6);
        // Only the letters A to Z are refused; digits, as in a name derived from a numbered
        // entity, would pass.
        for (const char* p = row.shortName; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z');
    }
}

TEST(MerloEmbeddedSchemas, DomainsCarryTheirShortNames)
{
    struct Case {
        const char* entity;
        const char* shortName;  // null: the entity has none
    };
    // The first three entities must carry exactly these short names. The last two have none, and
    // for them shortName() must be null, not an empty string, so callers have to test the pointer
    // before using it.
    const Case cases[] = {
        {"cartesian_point", "crtpnt"},
        {"a3m_equivalence_accuracy_association", "aeaa"},
        {"zone_structural_makeup", "znstmk"},
        {"point", nullptr},
        {"face", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        VornDomain* d = vorn_find_named_object(merged(), c.entity);
        ASSERT_NE(d, nullptr);
        if (c.shortName) {
            EXPECT_STREQ(d->shortName(), c.shortName);
        } else {
            EXPECT_EQ(d->shortName(), nullptr);
        }
    }
}

// Mixes short and long keywords in one text: records 1 and 3 spell the same entity as CRTPNT and
// CARTESIAN_POINT and must end up with the same domain.
TEST(MerloEmbeddedSchemas, ShortEntityNamesAreRead)
{
    std::string messages;
    VornDesign* design = read_step_text("#1=CRTPNT('p',(0.,1.,2.));\n#2=DRCTN('d',(0.,0.,1.));\n"
                                        "#3=CARTESIAN_POINT('q',(1.,1.,1.));\n",
                                        "short_names", &messages);
    ASSERT_NE(design, nullptr);
    // Stricter than the measure test: reading short names must produce no message whatsoever.
    EXPECT_EQ(messages, "");
    struct Case {
        uint32_t id;
        const char* entity;
    };
    for (Case c : {Case{1, "cartesian_point"}, Case{2, "direction"}, Case{3, "cartesian_point"}}) {
        SCOPED_TRACE(c.id);
        VornObject* o = design->findByEid(c.id);
        ASSERT_NE(o, nullptr);
        // Compares domain pointers, not names, so an object described by a second domain that
        // merely has the same name would fail.
        EXPECT_EQ(o->entry()->domain, vorn_find_named_object(merged(), c.entity));
    }
}

// Every row of the generated tables names something the loaded schema holds, with the row's effect.
TEST(MerloEmbeddedSchemas, TableRowsNameTheSchemasObjects)
{
    VornDesign* schema = merged();
    for (size_t i = 0; i < merlo_schema_def_type_count; ++i) {
        const MerloDefTypeRow& row = merlo_schema_def_types[i];
        SCOPED_TRACE(row.name);
        VornDefType* t = vorn_design_find_def_type(schema, row.name);
        ASSERT_NE(t, nullptr);
        // The row's value domain name is only printed on failure. What is checked is that the type
        // resolved to some value domain, and the next line likewise compares only whether a parent
        // type exists, not which one.
        EXPECT_NE(t->valueDomain(), nullptr) << row.valueDomain;
        EXPECT_EQ(t->definedAs() != nullptr, row.definedAs != nullptr);
    }
    for (size_t i = 0; i < merlo_schema_optional_count; ++i) {
        const MerloAttributeRow& row = merlo_schema_optionals[i];
        SCOPED_TRACE(std::string(row.entity) + "." + row.attribute);
        VornDomain* d = vorn_find_named_object(schema, row.entity);
        // A missing entity is folded into a null attribute, so the single assertion below covers
        // both an unknown entity and an unknown attribute; the trace names the row.
        VornAttribute* a = d ? d->findAttribute(row.attribute) : nullptr;
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isOptional());
    }
    for (size_t i = 0; i < merlo_schema_abstract_count; ++i) {
        VornDomain* d = vorn_find_named_object(schema, merlo_schema_abstracts[i]);
        ASSERT_NE(d, nullptr) << merlo_schema_abstracts[i];
        EXPECT_TRUE(d->abstract) << merlo_schema_abstracts[i];
    }
    for (size_t i = 0; i < merlo_schema_refinement_count; ++i) {
        const MerloRefinementRow& row = merlo_schema_refinements[i];
        SCOPED_TRACE(std::string(row.by) + " " + row.supertype + "." + row.attribute);
        // The entry for the supertype's attribute: two supertypes may each declare one of that name.
        VornDomain* by = vorn_find_named_object(schema, row.by);
        VornDomain* supertype = vorn_find_named_object(schema, row.supertype);
        VornAttribute* declared = supertype ? supertype->findAttribute(row.attribute) : nullptr;
        // attributeFor() starts from the supertype's attribute and finds the entry standing for it
        // in the refining domain. A lookup by name alone could land on the entry of another
        // supertype.
        VornAttribute* entry = by && declared ? by->attributeFor(declared) : nullptr;
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->refinement, nullptr);
        // A narrowing redeclaration is still written in files; a derived one is written as "*".
        EXPECT_EQ(entry->isDerived(), row.valueDomain == nullptr);
    }
    for (size_t i = 0; i < merlo_embedded_short_name_count; ++i) {
        const MerloShortNameRow& row = merlo_embedded_short_names[i];
        VornDomain* d = vorn_find_named_object(schema, row.longName);
        ASSERT_NE(d, nullptr) << row.longName;
        EXPECT_STREQ(d->shortName(), row.shortName);
    }
}

// One domain per class: every schema class and aggregate class describes its objects with the
// schema's own domain, so objects read and the dictionary agree on one domain per type.
TEST(MerloEmbeddedSchemas, EveryClassIsBoundToItsSchemaDomain)
{
    VornDesign* schema = merged();
    VornTypeRegistry& registry = vorn_type_registry();
    // Counts the types that pass the filter below, so that a registry without a single
    // merged-schema class fails the test instead of passing it untouched.
    size_t bound = 0;
    for (size_t i = 0; i < registry.typeCount(); ++i) {
        VornType* t = registry.typeAt(i);
        // The registry also holds types of other schemas and may hold types with none. The null
        // test comes first because strcmp must not be given a null pointer.
        if (!t->schema() || std::strcmp(t->schema(), kMerloMergedSchemaName) != 0) continue;
        SCOPED_TRACE(t->name());
        VornDomain* d = vorn_find_named_object(schema, t->name());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(vorn_type_domain(t->handle()), d);
        EXPECT_TRUE(d->isActive());
        ++bound;
    }
    EXPECT_GT(bound, 0u);
    // Aggregate classes are checked from their own generated list, and must meet the same binding
    // rule as well as being marked as aggregates.
    for (size_t i = 0; i < merlo_schema_aggregates_count; ++i) {
        SCOPED_TRACE(merlo_schema_aggregates[i]);
        VornType* t = vorn_type_find(merlo_schema_aggregates[i]);
        ASSERT_NE(t, nullptr);
        VornDomain* d = vorn_find_named_object(schema, merlo_schema_aggregates[i]);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(vorn_type_domain(t->handle()), d);
        EXPECT_TRUE(d->isAggregate());
    }
    // The element domain of an aggregate is the schema's domain of the element class.
    VornDomain* faces = vorn_find_named_object(schema, "SetOfface");
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->ownAttributeCount(), 1u);
    EXPECT_EQ(faces->ownAttributeAt(0)->domain(), vorn_find_named_object(schema, "face"));
}

TEST(MerloEmbeddedSchemas, RedeclaredAttributeCarriesItsNarrowedDomain)
{
    VornDesign* schema = merged();
    VornDomain* by = vorn_find_named_object(schema, "csg_2d_shape_representation");
    VornDomain* representation = vorn_find_named_object(schema, "representation");
    ASSERT_NE(by, nullptr);
    ASSERT_NE(representation, nullptr);
    VornAttribute* entry = by->findAttribute("items");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->refinement, nullptr);
    EXPECT_EQ(entry->refinement->refinedBy(), by);
    // The refinement refers to the attribute where it was declared, so the supertype's entry is
    // first taken to its declaring() attribute; comparing with the entry itself would test a
    // different thing.
    EXPECT_EQ(entry->refinement->refinedAttribute(), representation->findAttribute("items")->declaring());
    // The supertype's own entry is not narrowed.
    EXPECT_EQ(representation->findAttribute("items")->refinement, nullptr);
}

// The defined types and refinements of the merged schema are instances of the extension schema's
// domains; a second build makes nothing new.
TEST(MerloEmbeddedSchemas, ExtensionSchemaDescribesDefinedTypesAndRefinements)
{
    VornDesign* schema = merged();
    // This only looks in memory and loads nothing, so merged() has to come first.
    VornDesign* extensions = VornEnvironment::findDesignInMemory(kMerloExtensionSchemaName);
    ASSERT_NE(extensions, nullptr);
    EXPECT_TRUE(extensions->isSchema());
    VornDomain* defType = vorn_find_named_object(extensions, "VornDefType");
    VornDomain* refined = vorn_find_named_object(extensions, "VornRefined");
    ASSERT_NE(defType, nullptr);
    ASSERT_NE(refined, nullptr);
    VornDefType* length = vorn_design_find_def_type(schema, "length_measure");
    ASSERT_NE(length, nullptr);
    // The object describing length_measure is itself an instance, and its domain must be the
    // extension schema's VornDefType. The refinement object is checked against VornRefined in the
    // same way.
    EXPECT_EQ(vorn_object_domain(length), defType);
    VornAttribute* items = vorn_find_named_object(schema, "csg_2d_shape_representation")->findAttribute("items");
    ASSERT_NE(items->refinement, nullptr);
    EXPECT_EQ(vorn_object_domain(items->refinement), refined);

    // Nested aggregates of primitives are extension domains that the merged schema's attributes use.
    VornDomain* grid = vorn_find_named_object(extensions, "ListOfListOfDouble");
    ASSERT_NE(grid, nullptr);
    VornAttribute* weights = vorn_find_named_object(schema, "rational_b_spline_surface")->findAttribute("weights_data");
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->domain(), grid);

    // The size is taken before the repeated build. Afterwards the three reuse notices, the
    // unchanged design pointers and the equal size together show that the build neither replaced a
    // design nor added objects to the merged one.
    const uint32_t before = schema->size();
    std::string notices = capture_messages([] { merlo_embedded_schemas_build(); });
    for (const char* name : {kMerloExtensionSchemaName, kMerloHeaderSchemaName, kMerloMergedSchemaName})
        EXPECT_NE(notices.find(std::string("embedded schema: reusing initialized schema: ") + name), std::string::npos)
            << notices;
    EXPECT_EQ(VornEnvironment::findDesignInMemory(kMerloExtensionSchemaName), extensions);
    EXPECT_EQ(VornEnvironment::findDesignInMemory(kMerloMergedSchemaName), schema);
    EXPECT_EQ(schema->size(), before);
}

// Domains of the merged schema by kind. Our data holds 2,561 entity classes: the 2,550 of the
// protocols' merged schema and 11 complex classes registered for instances that real files write.
TEST(MerloEmbeddedSchemas, MergedSchemaDomainsByKind)
{
    // A kind not yet seen starts at zero, so a kind absent from the schema shows up below as a
    // count of 0. The expected counts are exact: adding or removing even one domain of these kinds
    // in the schema data means updating them.
    std::map<uint32_t, size_t> kinds;
    eachDomain(merged(), [&](VornDomain* d) { ++kinds[d->nodeType()]; });
    EXPECT_EQ(kinds[kVornNodeEntity], 2561u);
    EXPECT_EQ(kinds[kVornNodeSelect], 289u);
    EXPECT_EQ(kinds[kVornNodeEnum], 69u);
    EXPECT_EQ(kinds[kVornNodeAggregate], 311u);
}

// In every compiled-in schema a domain is found under its own name, and the header section's optional
// attributes are exactly the three the exchange-file standard leaves open.
TEST(MerloEmbeddedSchemas, SchemaDesignsFindTheirDomainsByNameAndKnowHeaderOptionals)
{
    // Called for its effect only: the designs looked up by name below must already be in memory.
    merged();
    for (const char* name : {kMerloExtensionSchemaName, kMerloHeaderSchemaName, kMerloMergedSchemaName}) {
        SCOPED_TRACE(name);
        VornDesign* design = VornEnvironment::findDesignInMemory(name);
        ASSERT_NE(design, nullptr);
        size_t domains = 0;
        eachDomain(design, [&](VornDomain* d) {
            ++domains;
            // Comparing pointers also exposes duplicates: if two domains shared a name, the lookup
            // could return only one of them and the other would fail.
            EXPECT_EQ(vorn_find_named_object(design, d->name()), d) << d->name();
        });
        EXPECT_GT(domains, 0u);
    }
    VornDesign* header = VornEnvironment::findDesignInMemory(kMerloHeaderSchemaName);
    std::set<std::string> optionals;
    // Looks at own attributes only, so an optional attribute is listed under the domain that
    // declares it and not again under domains that inherit it.
    eachDomain(header, [&](VornDomain* d) {
        for (uint32_t i = 0; i < d->ownAttributeCount(); ++i)
            if (d->ownAttributeAt(i)->isOptional()) optionals.insert(std::string(d->name()) + "." + d->ownAttributeAt(i)->name());
    });
    // Set equality fails on an extra optional attribute as well as on a missing one. The outer
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(optionals, (std::set<std::string>{"file_population.governed_sections", "section_context.section",
                                                "section_language.section"}));
}

}  // namespace
