// Objects of the generated schema classes: made in a section, seen through every supertype, shared
// diamond parts, complex classes found for leaf sets, and complex instances of a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "merlo/classes/a-b/stp_a3ms_equivalence_criterion_with_specified_elements.h"
#include "merlo/classes/a-b/stp_abstract_variable.h"
#include "merlo/classes/complex/stp_b_spline_curve_with_knots_and_rational_b_spline_curve.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/merlo_startup.h"
#include "merlo/gen/merlo_schema_reader.h"
#include "support/message_capture.h"
#include "support/step_reading.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_startup.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornP21Reader.h"
#include "vorn/io/design_file_io.h"
#include "vorn/io/vorn_io_startup.h"

namespace {

// Compared by content with strcmp, to tell the schema's own types from those of the object store.
const char* const kSchemaName = "step_merged_ap_schema";

// The program's start-up table, the exchange-file reader, and the merged schema as the program loads it
// (which binds each class to its domain).
VornDesign* schema()
{
    // Set-up has to come before the schema load. Tests call this repeatedly and compare domain
    // pointers from separate calls, so they depend on getting the same loaded design each time.
    step_reading_setup();
    return merlo_load_merged_schema();
}

// Picks the entity classes of the merged schema in registry order. Complex classes are included,
// because they are entity nodes too; callers that want only those filter with isComplex().
std::vector<VornType*> schemaEntities()
{
    schema();
    std::vector<VornType*> out;
    VornTypeRegistry& r = vorn_type_registry();
    for (size_t i = 0; i < r.typeCount(); ++i) {
        VornType* t = r.typeAt(i);
        // The null test comes first because a type may carry no schema name, as aggregate classes
        // do, and strcmp must not be given null.
        if (t->schema() && std::strcmp(t->schema(), kSchemaName) == 0 && t->nodeType() == kVornNodeEntity)
            out.push_back(t);
    }
    return out;
}

// Gives null when the schema has an object of that name that is not a domain, so callers assert
// the result before they use it.
VornDomain* domain(const std::string& name)
{
    return dynamic_cast<VornDomain*>(schema()->findObject(name.c_str()));
}

size_t entryCount(const VornDesignSection& section)
{
    size_t n = 0;
    // Sums the objects held by each entry instead of counting entries, so an entry that remains in
    // the chain with a count of zero adds nothing.
    for (VornObjectEntry* e = section.entries; e; e = e->nextInSection) n += static_cast<size_t>(e->count);
    return n;
}

}  // namespace

// The whole schema library: every unit of the data file registered, by kind.
TEST(MerloClassObjects, RegistryTotals)
{
    MerloSchema data;
    std::string error;
    ASSERT_TRUE(merlo_read_schema_files(PLYDRUM_SOURCE_DIR "/merlo/schema/step_merged_ap_schema.exp",
                                        PLYDRUM_SOURCE_DIR "/merlo/schema/step_merged_ap_schema.units", data, error))
        << error;
    schema();
    std::map<std::string, int> kinds;
    for (const MerloGroup& g : data.groups)
        for (const MerloUnit& u : g.units) {
            // One unit can register several types: any number of aggregates and at most one main
            // type. A unit with an empty type contributes its aggregates only.
            std::vector<std::string> names = u.aggregates;
            if (!u.type.empty()) names.push_back(u.type);
            for (const std::string& n : names) {
                VornType* t = vorn_type_find(n.c_str());
                ASSERT_NE(t, nullptr) << n;
                const char* kind = "other";
                // Has to be tested before the node type: complex classes are entity nodes as well
                // and would otherwise be counted as plain entities.
                if (t->isComplex())
                    kind = "complex";
                else if (t->nodeType() == kVornNodeEntity)
                    kind = "entity";
                else if (t->nodeType() == kVornNodeSelect)
                    kind = "select";
                else if (t->nodeType() == kVornNodeEnum)
                    kind = "enumeration";
                else if (t->nodeType() == kVornNodeAggregate)
                    kind = "aggregate";
                ++kinds[kind];
            }
        }
    // 2561 is the total of entity nodes, so 2561 - 272 leaves 2289 plain entities. The map has no
    // "other" key, so a single type of an unforeseen kind makes the comparison fail.
    const std::map<std::string, int> expected = {
        {"entity", 2561 - 272}, {"complex", 272}, {"select", 289}, {"enumeration", 69}, {"aggregate", 317}};
    EXPECT_EQ(kinds, expected);
}

// Every entity and complex class: the factory's object joins the section under the class's domain,
// is seen through each supertype, and comes back from each supertype part as the same object.
TEST(MerloClassObjects, EveryClassMadeInASectionAndSeenThroughEachSupertype)
{
    std::vector<VornType*> types = schemaEntities();
    ASSERT_FALSE(types.empty());
    // One section serves all types. Each object is deleted before the next is made, so the count
    // must be back at zero after every round.
    VornDesignSection section;
    for (VornType* t : types) {
        SCOPED_TRACE(t->name());
        // The binding is made by loading the schema, which schemaEntities() has done; the domain
        // check on the new object below needs it.
        ASSERT_NE(t->boundDomain(), nullptr);
        EXPECT_STREQ(t->boundDomain()->name(), t->name());
        VornObject* object = t->factory()(&section, nullptr, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(vorn_object_section(object), &section);
        EXPECT_EQ(vorn_object_domain(object), t->boundDomain());
        EXPECT_EQ(object->classType(), t->handle());
        for (const VornTypeSuper& s : t->supers()) {
            VornType* super = vorn_type_get(s.super);
            // With several supertypes, a part may lie at another address than the object itself,
            // so the address has to come from vorn_cast and not from a plain pointer conversion.
            void* part = vorn_cast(object, s.super);
            ASSERT_NE(part, nullptr) << super->name();
            EXPECT_TRUE(object->isa(s.super)) << super->name();
            // The way back: from the address of the part alone, the supertype's description must
            // recover the whole object.
            VornObject* back = super->castToObject(part);
            EXPECT_EQ(back, object) << super->name();
            // Casting the recovered object to its own class must lead to the start of the full
            // object, not to the part it was recovered from.
            EXPECT_EQ(vorn_cast(back, t->handle()), object->objectBase()) << super->name();
        }
        // Deleting the object must also take it out of its section, which the next line checks.
        delete object;
        EXPECT_EQ(entryCount(section), 0u);
    }
}

// Diamonds: a part reached through several supertypes exists once, so a value stored through one
// path is read through the other, each inherited attribute is recorded once, and deleting the
// object destroys each part once.
TEST(MerloClassObjects, DiamondPartsAreShared)
{
    schema();
    struct Row {
        VornTypePtr* type;
        std::vector<std::string> owners;  // classes declaring the inherited attributes, in part order
    };
    const Row rows[] = {
        {&stp_abstract_variable::s_type,
         {"property_definition", "property_definition_representation", "representation", "representation_item"}},
        {&stp_a3ms_equivalence_criterion_with_specified_elements::s_type,
         {"representation_item", "a3m_equivalence_criterion", "a3m_equivalence_criterion_with_specified_elements"}},
    };
    VornDesignSection section;
    for (const Row& row : rows) {
        VornType* t = vorn_type_get(row.type);
        SCOPED_TRACE(t->name());
        std::vector<std::string> owners;
        // Pairs of declaring class and attribute name. The same name under two classes is fine, as
        // with representation and representation_item; the same pair twice means a shared part was
        // recorded twice.
        std::set<std::pair<std::string, std::string>> seen;
        for (const VornTypeAttr& a : t->attributes()) {
            std::string owner = vorn_type_get(a.owner)->name();
            EXPECT_TRUE(seen.insert({owner, a.name}).second) << owner << "." << a.name << " recorded twice";
            // Collapses runs of one owner: attributes owned by a, a, b give {a, b}. If an owner's
            // attributes were split by another's, it would appear twice and the comparison below
            // would fail.
            if (owners.empty() || owners.back() != owner) owners.push_back(owner);
        }
        // Supertypes that declare no attribute leave no trace here, which is why
        // a3m_equivalence_criterion_for_shape is absent from the second row although the class
        // inherits from it.
        EXPECT_EQ(owners, row.owners);
        // The class declares nothing itself, so every attribute seen in the loop is inherited.
        EXPECT_EQ(t->declaredCount(), 0u);
        VornObject* object = t->factory()(&section, nullptr, 0);
        ASSERT_NE(object, nullptr);
        // However many parts the object has, the section counts it once.
        EXPECT_EQ(entryCount(section), 1u);
        delete object;
        EXPECT_EQ(entryCount(section), 0u);
    }

    stp_a3ms_equivalence_criterion_with_specified_elements criterion;
    // Writes the name through one side of the diamond and reads it through the other. If the two
    // sides had separate representation_item parts, the read would not see the value.
    static_cast<stp_a3m_equivalence_criterion_for_shape&>(criterion).name = "through shape";
    EXPECT_STREQ(static_cast<stp_a3m_equivalence_criterion_with_specified_elements&>(criterion).name, "through shape");
    // The same fact by address: both paths up to representation_item must end at one part.
    EXPECT_EQ(static_cast<stp_representation_item*>(static_cast<stp_a3m_equivalence_criterion_for_shape*>(&criterion)),
              static_cast<stp_representation_item*>(
                  static_cast<stp_a3m_equivalence_criterion_with_specified_elements*>(&criterion)));

    // The opposite case: representation and property_definition each declare a name of their own.
    // The two must stay separate fields, so the second store must not overwrite the first.
    stp_abstract_variable variable;
    static_cast<stp_representation&>(variable).name = "representation name";
    static_cast<stp_property_definition&>(variable).name = "property name";
    EXPECT_STREQ(static_cast<stp_representation&>(variable).name, "representation name");
    EXPECT_STREQ(static_cast<stp_property_definition&>(variable).name, "property name");
}

// The object store's complex-type lookup finds each complex class for the entities a complex
// instance names: its constituents with all their supertypes, in any order.
TEST(MerloClassObjects, ComplexLookupFindsEveryComplexClass)
{
    int complexes = 0;
    for (VornType* t : schemaEntities()) {
        if (!t->isComplex()) continue;
        ++complexes;
        SCOPED_TRACE(t->name());
        VornDomain* own = domain(t->name());
        ASSERT_NE(own, nullptr);
        std::set<std::string> names;
        std::vector<std::string> constituents;
        // The dictionary supertypes are the direct ones, which for a complex class are its
        // constituents.
        for (const VornTypeSuper* s : t->dictSupers()) constituents.push_back(vorn_type_get(s->super)->name());
        // Gathers all supertypes at every level. The class itself and the store's base types are
        // left out, because a complex instance names only schema entities.
        for (const VornTypeSuper& s : t->supers())
            if (s.super != t->handle() && vorn_type_get(s.super)->schema() &&
                std::strcmp(vorn_type_get(s.super)->schema(), kSchemaName) == 0)
                names.insert(vorn_type_get(s.super)->name());
        std::vector<VornDomain*> set;
        // Walks the sorted set backwards, so the lookup gets names in descending order and can't
        // pass by relying on ascending input.
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            VornDomain* d = domain(*it);
            ASSERT_NE(d, nullptr) << *it;
            set.push_back(d);
        }
        std::vector<VornDomain*> leaves;
        // The lookup must reduce the set to its leaves, dropping each entity that is a supertype
        // of another in the set, and then find the class combining them. It returns the leaves
        // through its second argument.
        EXPECT_EQ(vorn_andor_find(set, leaves, schema()), own);
        std::vector<std::string> leafNames;
        for (VornDomain* d : leaves) leafNames.push_back(d->name());
        // Only the expected side is sorted, so the comparison also requires the lookup to deliver
        // its leaves in ascending name order.
        std::sort(constituents.begin(), constituents.end());
        EXPECT_EQ(leafNames, constituents);
    }
    // 253 classes from the complex group and 19 from core, the same split that the per-group
    // counts of the registry test expect.
    EXPECT_EQ(complexes, 253 + 19);

    // Sets that reduce to one leaf, or to leaves no compiled class combines.
    struct Row {
        std::vector<std::string> set;
        const char* found;  // null: no domain
    };
    // named_unit is a supertype of si_unit and drops out, so the first set has one leaf. Adding
    // derived_unit leaves two, which the class derived_unit_and_si_unit combines. cartesian_point
    // and direction are both leaves, but no class joins them, so the answer is null.
    const Row rows[] = {
        {{"named_unit", "si_unit"}, "si_unit"},
        {{"si_unit", "named_unit", "derived_unit"}, "derived_unit_and_si_unit"},
        {{"surface_curve", "bounded_curve"}, "bounded_curve_and_surface_curve"},
        {{"cartesian_point", "direction"}, nullptr},
    };
    for (const Row& row : rows) {
        // Fresh vectors for each row, so that no leaves carry over from the previous lookup.
        std::vector<VornDomain*> set, leaves;
        for (const std::string& n : row.set) set.push_back(domain(n));
        VornDomain* d = vorn_andor_find(set, leaves, schema());
        EXPECT_EQ(d, row.found ? domain(row.found) : nullptr) << (row.found ? row.found : "none");
    }
}

// The complex instances of a real file read into their complex classes, values included.
TEST(MerloClassObjects, ComplexInstancesOfARealFile)
{
    const std::string path = std::string(PLYDRUM_SHARED_DIR) + "/data/step/screw.step";
    // Opened only to see whether the file is there; without the shared data the test is skipped,
    // not failed.
    if (FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        GTEST_SKIP() << path << " absent";
    schema();
    VornDesign* design = nullptr;
    // The reader's messages are kept so that a failed read or a wrong count can be explained in
    // the assertion output.
    std::string messages = capture_messages([&] { design = vorn_read_design_file(path.c_str()); });
    ASSERT_NE(design, nullptr) << messages;

    // Complex instances of the file by the class they must read into.
    std::map<std::string, int> expected = {
        {"geometric_representation_context_and_parametric_representation_context", 44},
        {"b_spline_curve_with_knots_and_rational_b_spline_curve", 12},
        {"geometric_representation_context_and_global_uncertainty_assigned_context_and_global_unit_assigned_context",
         1},
        {"length_unit_and_si_unit", 1},
        {"plane_angle_unit_and_si_unit", 1},
    };
    std::map<std::string, int> found;
    stp_b_spline_curve_with_knots_and_rational_b_spline_curve* curve = nullptr;
    // Probes instance ids 1 to 1999. Ids the file doesn't use give null and are passed over; an
    // instance numbered 2000 or higher would not be counted.
    for (uint32_t id = 1; id < 2000; ++id) {
        VornObject* object = design->findByEid(id);
        if (!object) continue;
        VornType* t = vorn_type_get(object->classType());
        if (!t->isComplex()) continue;
        ++found[t->name()];
        EXPECT_STREQ(vorn_object_domain(object)->name(), t->name());
        // Keeps the first curve found. vorn_cast returns a void pointer already adjusted to the
        // requested class, so the static_cast is valid only for exactly that class.
        if (!curve && t->handle() == &stp_b_spline_curve_with_knots_and_rational_b_spline_curve::s_type)
            curve = static_cast<stp_b_spline_curve_with_knots_and_rational_b_spline_curve*>(
                vorn_cast(object, &stp_b_spline_curve_with_knots_and_rational_b_spline_curve::s_type));
    }
    // Compares whole maps, so a complex class that is not expected fails the test just as a wrong
    // count does.
    EXPECT_EQ(found, expected) << messages;
    ASSERT_NE(curve, nullptr);
    // Values of both constituents and of their shared supertypes land in the one object.
    EXPECT_GE(curve->degree, 1);
    // The pointers are asserted before the counts below read through them.
    ASSERT_NE(curve->control_points_list, nullptr);
    ASSERT_NE(curve->weights_data, nullptr);
    // Each control point has one weight. The weights come from the rational constituent and the
    // points from the shared b_spline_curve part, so equal counts show that both were filled from
    // the same instance.
    EXPECT_EQ(curve->weights_data->count(), curve->control_points_list->count());
    ASSERT_NE(curve->knots, nullptr);
    ASSERT_NE(curve->knot_multiplicities, nullptr);
    // Knots and multiplicities are parallel lists, one multiplicity for each knot.
    EXPECT_EQ(curve->knots->count(), curve->knot_multiplicities->count());
    EXPECT_GT(curve->weights_data->get(0), 0.0);
    // Both constituents must lead to the same b_spline_curve part; two copies would give two
    // addresses.
    EXPECT_EQ(static_cast<stp_b_spline_curve*>(static_cast<stp_b_spline_curve_with_knots*>(curve)),
              static_cast<stp_b_spline_curve*>(static_cast<stp_rational_b_spline_curve*>(curve)));
    // curve points at an object of this design, so the design is deleted only after the last read
    // through it.
    delete design;
}
