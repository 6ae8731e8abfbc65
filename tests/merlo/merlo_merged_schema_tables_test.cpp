// The merged schema in row form: the shapes of its domains, defined types and named lists, its prefixes,
// and the design loaded from it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/merlo_embedded_loader.h"
#include "merlo/merlo_init.h"
#include "support/step_reading.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/vorn_schema_design.h"

namespace {

// Reads the rows of one table set back as names: a row's "name" string, a built-in slot's registered name.
class RowReader {
public:
    // Indexes the rows once so that the lookups below need no scan. Strings give names, references
    // give attributes and list elements, and object rows give the named entries.
    explicit RowReader(const MerloEmbeddedTables& t) : t_(t)
    {
        for (size_t i = 0; i < t.stringCount; ++i)
            if (t.strings[i].attribute && std::strcmp(t.strings[i].attribute, "name") == 0)
                names_[t.strings[i].owner] = t.strings[i].value;
        for (size_t i = 0; i < t.refCount; ++i) {
            // A reference with an attribute name is a field of its owner; one without is an
            // element of a list. The list grows to the highest index seen, so the elements may
            // come in any order.
            const MerloEmbeddedRefRow& r = t.refs[i];
            if (r.attribute)
                attributes_[r.owner][r.attribute] = r.value;
            else
                elements_[r.owner].resize(std::max<size_t>(elements_[r.owner].size(), r.element + 1)),
                    elements_[r.owner][r.element] = r.value;
        }
        // The end of the schema before the last is where the merged schema starts. Leaving out
        // earlier rows keeps their names from being found by named(). At least two schemas are
        // needed for this index.
        for (size_t r = t.schemas[t.schemaCount - 2].objectEnd; r < t.objectCount; ++r)
            if (t.objects[r].name) named_[t.objects[r].name] = static_cast<int32_t>(r);
    }

    std::string nameOf(int32_t value) const
    {
        // Negative references count built-in slots from -1, so -1 is entry 0 of the table and -3
        // is entry 2. Zero and above are row numbers.
        if (value < 0) return merlo_embedded_builtin_names[-value - 1];
        auto found = names_.find(static_cast<uint32_t>(value));
        return found == names_.end() ? "?" : found->second;
    }
    // The merged schema's named row, or -1.
    int32_t named(const std::string& name) const
    {
        auto found = named_.find(name);
        return found == named_.end() ? -1 : found->second;
    }
    // Gives 0 when the owner or the attribute has no entry. That is also a valid row number, so
    // the answer alone does not tell the two apart.
    int32_t value(int32_t owner, const char* attribute) const
    {
        auto o = attributes_.find(static_cast<uint32_t>(owner));
        if (o == attributes_.end()) return 0;
        auto a = o->second.find(attribute);
        return a == o->second.end() ? 0 : a->second;
    }
    std::vector<int32_t> elements(int32_t list) const
    {
        auto found = elements_.find(static_cast<uint32_t>(list));
        return found == elements_.end() ? std::vector<int32_t>{} : found->second;
    }
    // "super super | attribute:type attribute:type" of a domain row.
    std::string shape(int32_t domain) const
    {
        // For cartesian_point this builds "point ", then "|", then " coordinates:ListOfdouble". A
        // domain without attributes ends at the bar.
        std::string out;
        for (int32_t s : elements(value(domain, "listOfSuper"))) out += nameOf(s) + " ";
        out += "|";
        for (int32_t a : elements(value(domain, "listOfAttribute"))) out += " " + nameOf(a) + ":" + nameOf(value(a, "domain"));
        return out;
    }
    // Rows of the merged schema whose domain is the named row of an earlier schema ("VornDefType").
    size_t countOfDomain(const char* name) const
    {
        size_t n = 0;
        // A negative domain is a built-in slot and is skipped, so only domains that are rows
        // themselves are compared by name.
        for (size_t r = t_.schemas[t_.schemaCount - 2].objectEnd; r < t_.objectCount; ++r)
            if (t_.objects[r].domain >= 0 && nameOf(t_.objects[r].domain) == name) ++n;
        return n;
    }

private:
    // Held by reference, so the tables must outlive the reader. The tests pass the global tables.
    const MerloEmbeddedTables& t_;
    std::map<uint32_t, std::string> names_;
    std::map<uint32_t, std::map<std::string, int32_t>> attributes_;
    std::map<uint32_t, std::vector<int32_t>> elements_;
    std::map<std::string, int32_t> named_;
};

}  // namespace

TEST(MerloMergedSchemaTables, FollowTheTwoSmallSchemasInPassOne)
{
    const MerloEmbeddedTables& all = merlo_embedded_all_tables;
    ASSERT_EQ(all.schemaCount, 3u);
    // The first two schemas end at the same rows in both table sets, so the merged rows come after
    // them without moving their row numbers.
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_STREQ(all.schemas[s].name, merlo_embedded_tables.schemas[s].name);
        EXPECT_EQ(all.schemas[s].objectEnd, merlo_embedded_tables.schemas[s].objectEnd);
    }
    EXPECT_STREQ(all.schemas[2].name, kMerloMergedSchemaName);
    EXPECT_EQ(all.schemas[2].pass, 1u);
    EXPECT_EQ(all.schemas[2].shortNameEnd, merlo_embedded_short_name_count);
    // Compares pointers: the short names are one shared array, not an equal copy.
    EXPECT_EQ(all.shortNames, merlo_embedded_short_names);
}

// Entities, selects, enumerations and aggregates each in their own shape.
TEST(MerloMergedSchemaTables, DomainsTakeTheShapeOfTheirKind)
{
    RowReader rows(merlo_embedded_all_tables);
    struct Case {
        const char* domain;
        const char* shape;
    };
    // In order: an entity with its own attribute, an entity with just a supertype, a select and an
    // aggregate. The select's members appear as attributes with a leading underscore.
    for (const Case& c : {Case{"cartesian_point", "point | coordinates:ListOfdouble"},
                          Case{"point", "geometric_representation_item |"},
                          Case{"trimming_select", "VornUnion | _cartesian_point:cartesian_point _parameter_value:double"},
                          Case{"SetOftrimming_select", "VornPtrSet | trimming_select:trimming_select"}}) {
        SCOPED_TRACE(c.domain);
        int32_t row = rows.named(c.domain);
        ASSERT_GE(row, 0);
        EXPECT_EQ(rows.nameOf(row), c.domain);
        EXPECT_EQ(rows.shape(row), c.shape);
    }
    // The enumeration is long, so only its ends are compared. "VornEnum | exa:int" has 18
    // characters and " atto:int" has 9, which are the lengths cut out here.
    std::string prefix = rows.shape(rows.named("si_prefix"));
    EXPECT_EQ(prefix.substr(0, 18), "VornEnum | exa:int");
    EXPECT_EQ(prefix.substr(prefix.size() - 9), " atto:int");
}

// Defined types and refinements are objects of the extension domains; the named lists agree with the
// facts the generator also writes for the class registrations.
TEST(MerloMergedSchemaTables, HoldDefinedTypesRefinementsAndNamedLists)
{
    RowReader rows(merlo_embedded_all_tables);
    EXPECT_EQ(rows.countOfDomain("VornDefType"), merlo_schema_def_type_count);
    size_t refinements = rows.countOfDomain("VornRefined");
    // The refinement count from the class registrations is an upper limit here, not an exact
    // match, so an empty result is ruled out separately.
    EXPECT_GT(refinements, 0u);
    EXPECT_LE(refinements, merlo_schema_refinement_count);
    EXPECT_EQ(rows.elements(rows.named("_____VORN_OPTIONALS")).size(), merlo_schema_optional_count);
    std::vector<int32_t> abstracts = rows.elements(rows.named("_____VORN_ABSTRACT"));
    // Asserted rather than expected, because the loop indexes both lists together. The order of
    // the names has to agree too.
    ASSERT_EQ(abstracts.size(), merlo_schema_abstract_count);
    for (size_t i = 0; i < abstracts.size(); ++i) EXPECT_EQ(rows.nameOf(abstracts[i]), merlo_schema_abstracts[i]);

    const MerloEmbeddedTables& t = merlo_embedded_all_tables;
    // Looks for one defined type by its name string and checks both definitions: "double" as the
    // stored type and "positive_ratio_measure" as the declared one. Finding it returns early, so
    // the failure at the end is reached only when no row matches.
    for (size_t r = t.schemas[1].objectEnd; r < t.objectCount; ++r) {
        if (t.objects[r].domain < 0 || rows.nameOf(t.objects[r].domain) != "VornDefType") continue;
        if (rows.nameOf(static_cast<int32_t>(r)) != "box_height") continue;
        EXPECT_EQ(rows.nameOf(rows.value(static_cast<int32_t>(r), "vorn_def")), "double");
        EXPECT_EQ(rows.nameOf(rows.value(static_cast<int32_t>(r), "express_def")), "positive_ratio_measure");
        return;
    }
    ADD_FAILURE() << "no defined type box_height";
}

// The merged schema fills its large prefix blocks completely before the next one.
TEST(MerloMergedSchemaTables, FillPrefixesSevenEightNineElevenFully)
{
    const MerloEmbeddedTables& t = merlo_embedded_all_tables;
    // Counts the merged rows under each prefix; a full block holds 4096 of them.
    std::map<int16_t, size_t> taken;
    for (size_t r = t.schemas[1].objectEnd; r < t.objectCount; ++r) ++taken[t.objects[r].prefix];
    // Indexing the map with a prefix that no row uses adds a count of 0, so a missing block fails
    // here instead of being passed over.
    for (int16_t full : {7, 8, 9, 11}) EXPECT_EQ(taken[full], 4096u) << "prefix " << full;
    for (const auto& entry : taken) EXPECT_GE(entry.first, 7);
}

// The program's merged schema comes from these rows: each object under its row's OID, each named row
// under its name, and the complex entities marked.
TEST(MerloMergedSchemaTables, LoadedSchemaHoldsEveryRowUnderItsOid)
{
    // The set-up has to come first: the lookup below searches the designs in memory and does not
    // load the schema itself.
    step_reading_setup();
    const MerloEmbeddedTables& t = merlo_embedded_all_tables;
    VornDesign* schema = VornEnvironment::findDesignInMemory(kMerloMergedSchemaName);
    ASSERT_NE(schema, nullptr);
    for (uint32_t r = t.schemas[1].objectEnd; r < t.objectCount; ++r) {
        const MerloEmbeddedObjectRow& row = t.objects[r];
        // The OID is worked out from the row's prefix and serial, then looked up in the loaded
        // design. Every merged row must be found this way, while the name check applies just to
        // rows that have one.
        VornObject* object = vorn_find_by_oid(schema, merlo_embedded_oid(t, row.prefix, row.serial));
        ASSERT_NE(object, nullptr) << "row " << r;
        if (row.name) {
            EXPECT_EQ(schema->findObject(row.name), object) << row.name;
        }
    }
    RowReader rows(t);
    std::vector<int32_t> complexes = rows.elements(rows.named("_____VORN_COMPLEX"));
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(complexes.empty());
    for (int32_t c : complexes) {
        // The list holds row numbers, so each is turned into its name and then into the loaded
        // domain, where the flag must be set.
        VornDomain* d = vorn_find_named_object(schema, rows.nameOf(c).c_str());
        ASSERT_NE(d, nullptr) << rows.nameOf(c);
        EXPECT_TRUE(d->complex) << rows.nameOf(c);
    }
}
