// The generated schema classes as the type registry sees them, checked against the committed data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/merlo_startup.h"
#include "merlo/classes/st-z/stp_structured_text_representation.h"
#include "merlo/classes/e-i/stp_finite_integer_interval.h"
#include "merlo/gen/merlo_schema_reader.h"
#include "merlo/gen/merlo_type_resolve.h"
#include "support/step_reading.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_builtin_types.h"

namespace {

const char* const kSchemaName = "step_merged_ap_schema";

// Reads the data file on the first call and hands out the same schema afterwards, so references
// into it stay valid across tests.
const MerloSchema& data()
{
    static MerloSchema schema;
    // The initialiser of a static runs once, so a read error is reported a single time, in the
    // test that happens to call first. EXPECT is used because ASSERT needs a function returning
    // void.
    static bool read = [] {
        std::string error;
        bool ok = merlo_read_schema_files(PLYDRUM_SOURCE_DIR "/merlo/schema/step_merged_ap_schema.exp",
                                          PLYDRUM_SOURCE_DIR "/merlo/schema/step_merged_ap_schema.units", schema, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    (void)read;
    return schema;
}

// The program's start-up table, installed before the registry's first use.
VornTypeRegistry& registry()
{
    step_reading_setup();
    VornTypeRegistry& r = vorn_type_registry();
    // Completes the type descriptions before a test looks at supertypes or attributes. Every call
    // repeats it, which relies on completion having no further effect the second time;
    // CompletionRunsOnce checks that.
    r.complete();
    return r;
}

// Going through registry() first lets a test start with a name lookup and still find the types
// installed and completed. An unknown name gives null, so callers assert the result.
VornType* type(const std::string& name)
{
    registry();
    return vorn_type_find(name.c_str());
}

const MerloGroup& group(const std::string& name)
{
    for (const MerloGroup& g : data().groups)
        if (g.name == name) return g;
    // The function returns a reference, so an unknown name needs an object that outlives the call.
    // The failure is recorded, and the caller carries on with a group that has no units.
    static MerloGroup none;
    ADD_FAILURE() << "no group " << name;
    return none;
}

std::vector<std::string> superNames(const VornType* t)
{
    std::vector<std::string> out;
    // super holds the address of a type pointer, hence the extra dereference. Names come out in
    // recorded order, which the order tests depend on.
    for (const VornTypeSuper& s : t->supers()) out.push_back((*s.super)->name());
    return out;
}

std::vector<std::string> declaredNames(const VornType* t)
{
    std::vector<std::string> out;
    // A missing name becomes an empty string, because a std::string can't be built from a null
    // pointer.
    for (size_t i = 0; i < t->declaredCount(); ++i) out.push_back(t->declared(i).name ? t->declared(i).name : "");
    return out;
}

// The registered name of the type an attribute of the data file has.
std::string expectedTypeName(const MerloTypeRef& ref)
{
    MerloResolvedType r;
    std::string error;
    EXPECT_TRUE(merlo_resolve_type(data(), ref, r, error)) << error;
    // Simple types register under the name of their C++ storage, not their schema name: an
    // attribute of a string type such as label is expected as VornSTR. Entities, selects and
    // enumerations take the default branch and keep their own names.
    switch (r.storage) {
    case MerloStorage::kReal: return "double";
    case MerloStorage::kString: return "VornSTR";
    case MerloStorage::kInteger: return "int";
    case MerloStorage::kBoolean: return "VornBoolean";
    case MerloStorage::kLogical: return "VornLogical";
    case MerloStorage::kBinary: return "VornBinarySTR";
    case MerloStorage::kAggregate: {
        // An aggregate generated for the schema has a class of its own and registers under the
        // name the resolver gives.
        if (!r.builtin) return r.registered;
        // The object store's own aggregates register under their element type's name.
        static const std::map<std::string, VornTypePtr*> kBuiltin = {
            {"ListOfDouble", &ListOfDouble::s_type},   {"ListOfInteger", &ListOfInteger::s_type},
            {"ListOfString", &ListOfString::s_type},   {"ListOfBoolean", &ListOfBoolean::s_type},
            {"SetOfInteger", &SetOfInteger::s_type},   {"ArrayOfDouble", &ArrayOfDouble::s_type}};
        auto it = kBuiltin.find(r.name);
        // A built-in aggregate outside the table produces a name that matches no registered type,
        // so the caller's comparison fails and shows which one it was.
        return it == kBuiltin.end() ? "unexpected " + r.name : vorn_type_get(it->second)->name();
    }
    default: return r.name;
    }
}

// Collects the supertypes at all levels, without the entity itself. insert reports whether a name
// is new, and only new names are followed, so a diamond's shared ancestor is walked once.
void ancestors(const std::string& entity, std::set<std::string>& out)
{
    for (const std::string& b : data().entity(entity)->bases())
        if (out.insert(b).second) ancestors(b, out);
}

}  // namespace

TEST(MerloClasses, RegistryOrderIsTheTableOrderAndPrecedesTheStoreTypes)
{
    std::vector<std::string> expected;
    for (const MerloGroup& g : data().groups)
        for (const MerloUnit& u : g.units) {
            if (!u.type.empty()) expected.push_back(u.type);
            // Within a unit the main type comes first and its aggregates follow in file order. The
            // registry must reproduce this order.
            expected.insert(expected.end(), u.aggregates.begin(), u.aggregates.end());
        }
    std::set<std::string> schemaNames(expected.begin(), expected.end());
    std::vector<std::string> seen;
    // firstStore starts at the largest value so that the first minimum replaces it; lastSchema is
    // simply overwritten with each schema type met.
    size_t lastSchema = 0, firstStore = SIZE_MAX;
    VornTypeRegistry& r = registry();
    for (size_t i = 0; i < r.typeCount(); ++i) {
        const char* n = r.typeAt(i)->name();
        if (schemaNames.count(n)) {
            seen.push_back(n);
            lastSchema = i;
        } else {
            firstStore = std::min(firstStore, i);
        }
    }
    // Comparing sequences and not sets catches a wrong order, a missing type and one registered
    // twice.
    EXPECT_EQ(seen, expected);
    // Holds only if every schema type comes before the first type of the store: a single store
    // type in between would make firstStore smaller than lastSchema.
    EXPECT_LT(lastSchema, firstStore);
}

TEST(MerloClasses, CountsPerGroup)
{
    struct Row {
        const char* group;
        int entities, complexes, selects, enumerations, aggregates;
    };
    // The plain entities of all rows add up to 2289 and the complex classes to 19 + 253 = 272, the
    // same totals that the class object tests expect for the whole registry.
    const Row rows[] = {
        {"core", 136, 19, 18, 0, 65},
        {"select", 0, 0, 271, 69, 137},
        {"complex", 0, 253, 0, 0, 4},
        // The entity ranges; their aggregates are not counted here (-1).
        {"a-b", 277, 0, 0, 0, -1},
        {"c", 217, 0, 0, 0, -1},
        {"cu-d", 207, 0, 0, 0, -1},
        {"e-i", 367, 0, 0, 0, -1},
        {"j-o", 311, 0, 0, 0, -1},
        {"p-r", 343, 0, 0, 0, -1},
        {"s-st", 204, 0, 0, 0, -1},
        {"st-z", 227, 0, 0, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.group);
        // Complex classes are counted apart from this map, since their node type is also the
        // entity one.
        std::map<uint32_t, int> byKind;
        int complexes = 0;
        for (const MerloUnit& u : group(row.group).units) {
            if (!u.type.empty()) {
                VornType* t = type(u.type);
                ASSERT_NE(t, nullptr) << u.type;
                if (t->isComplex())
                    ++complexes;
                else
                    ++byKind[t->nodeType()];
            }
            for (const std::string& a : u.aggregates) {
                ASSERT_NE(type(a), nullptr) << a;
                ++byKind[type(a)->nodeType()];
            }
        }
        // Indexing a kind that never occurred creates it with zero, so rows expecting 0 need no
        // special treatment.
        EXPECT_EQ(byKind[kVornNodeEntity], row.entities);
        EXPECT_EQ(complexes, row.complexes);
        EXPECT_EQ(byKind[kVornNodeSelect], row.selects);
        EXPECT_EQ(byKind[kVornNodeEnum], row.enumerations);
        if (row.aggregates >= 0) {
            EXPECT_EQ(byKind[kVornNodeAggregate], row.aggregates);
        }
    }
}

// Every entity class: name, supertypes (each once, after its own supertypes), dictionary supertypes,
// declared attributes, and the initial value of every field of a new object.
TEST(MerloClasses, EveryEntityMatchesTheDataFile)
{
    for (const MerloEntity& e : data().entities) {
        SCOPED_TRACE(e.name);
        VornType* t = type(e.name);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name(), e.name.c_str());
        EXPECT_STREQ(t->schema(), kSchemaName);
        EXPECT_EQ(t->isComplex(), e.isComplex());

        std::vector<std::string> supers = superNames(t);
        // Asserted, not just expected, because the code below indexes the first two supertypes and
        // skips over them with begin() + 2.
        ASSERT_GE(supers.size(), 2u);
        EXPECT_EQ(supers[0], "VornObject");
        EXPECT_EQ(supers[1], "VornStructure");
        std::set<std::string> expected;
        ancestors(e.name, expected);
        std::set<std::string> got(supers.begin() + 2, supers.end());
        EXPECT_EQ(got, expected);
        // The set has dropped duplicates, so a size smaller than the list's shows a supertype that
        // was recorded more than once.
        EXPECT_EQ(got.size(), supers.size() - 2) << "a supertype recorded twice";
        // Each base must stand at a lower index than its subtype. In derived_unit_and_si_unit,
        // named_unit is at 3 and si_unit at 4, so 3 < 4 holds. A base that is missing altogether
        // gives the list's size, which fails as well.
        for (size_t i = 2; i < supers.size(); ++i)
            for (const std::string& b : data().entity(supers[i])->bases())
                EXPECT_LT(std::find(supers.begin(), supers.end(), b) - supers.begin(), static_cast<long>(i))
                    << b << " after its subtype " << supers[i];

        std::vector<std::string> direct;
        for (const VornTypeSuper* s : t->dictSupers()) direct.push_back((*s->super)->name());
        std::vector<std::string> bases = e.bases();
        // An entity without bases in the data file still has a direct supertype in the registry:
        // the store's structure class.
        if (bases.empty()) bases.push_back("VornStructure");
        EXPECT_EQ(direct, bases);

        // The counts must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(t->declaredCount(), e.attributes.size());
        for (size_t i = 0; i < e.attributes.size(); ++i) {
            EXPECT_STREQ(t->declared(i).name, e.attributes[i].name.c_str());
            EXPECT_EQ((*t->declared(i).type)->name(), expectedTypeName(e.attributes[i].type)) << e.attributes[i].name;
        }

        VornObject* object = t->create(nullptr, nullptr, 5);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->classType(), t->handle());
        for (const VornTypeAttr& a : t->attributes()) {
            // Offsets count from the start of the whole object and attributes() includes the
            // inherited ones, so this reaches the fields of every part.
            const char* slot = reinterpret_cast<const char*>(object) + a.offset;
            VornType* at = *a.type;
            // Enumeration values are numbered from 0, so a zeroed field would already mean the
            // first value; an unset one holds -1 instead.
            if (at->nodeType() == kVornNodeEnum) {
                int32_t v;
                std::memcpy(&v, slot, 4);
                EXPECT_EQ(v, -1) << a.name;
            } else {
                // Compares as many bytes as the type has, but at most 8: an int is checked over 4
                // bytes and a double over 8. An aggregate attribute is a pointer in the object,
                // and the cap keeps the comparison inside it however large the type is. A size of
                // 0 is taken as 8.
                std::vector<char> zero(std::min<uint32_t>(at->size() ? at->size() : 8, 8), 0);
                EXPECT_EQ(std::memcmp(slot, zero.data(), zero.size()), 0) << a.name;
            }
        }
        delete object;
    }
}

TEST(MerloClasses, EverySelectMatchesTheDataFile)
{
    for (const MerloSelect& s : data().selects) {
        SCOPED_TRACE(s.name);
        VornType* t = type(s.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(superNames(t), (std::vector<std::string>{"VornObject", "VornUnion"}));
        EXPECT_EQ(t->nodeType(), kVornNodeSelect);
        EXPECT_STREQ(t->schema(), kSchemaName);
        // A select class adds no data to VornUnion; its alternatives exist only as declared
        // descriptions.
        EXPECT_EQ(t->size(), sizeof(VornUnion));
        std::vector<std::string> names;
        // Alternatives register with a leading underscore: point becomes _point.
        for (const std::string& a : s.alternatives) names.push_back("_" + a);
        if (names.empty()) names.push_back("_VornStructure");  // alternatives unknown: any entity
        EXPECT_EQ(declaredNames(t), names);
        // Runs over the data file's alternatives and not over names, so the substitute entry for
        // an empty list is not looked up as a type.
        for (size_t i = 0; i < s.alternatives.size(); ++i)
            EXPECT_EQ((*t->declared(i).type)->name(), expectedTypeName(MerloTypeRef{{}, s.alternatives[i]}));
    }
}

TEST(MerloClasses, EveryEnumerationMatchesTheDataFile)
{
    for (const MerloEnumeration& e : data().enumerations) {
        SCOPED_TRACE(e.name);
        VornType* t = type(e.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->nodeType(), kVornNodeEnum);
        // Matches the 4 bytes that the entity test copies out of an enumeration field.
        EXPECT_EQ(t->size(), 4u);
        ASSERT_EQ(t->declaredCount(), e.values.size());
        for (size_t i = 0; i < e.values.size(); ++i) {
            EXPECT_STREQ(t->declared(i).name, e.values[i].c_str());
            // For an enumeration, offset holds the position of the value in the list and not a
            // place in memory.
            EXPECT_EQ(t->declared(i).offset, static_cast<int32_t>(i));
        }
    }
}

// Facts the rest of the system relies on, written out rather than read from the data file.
TEST(MerloClasses, KnownSupertypeOrders)
{
    struct Row {
        const char* type;
        std::vector<std::string> supers;
    };
    // Each supertype follows its own supertypes, and a shared one appears once, at its first use.
    // In the second row, a3m_equivalence_criterion stands before both classes that derive from it,
    // and the three supertypes it brings along stand before it.
    const Row rows[] = {
        {"a3m_equivalence_criterion",
         {"VornObject", "VornStructure", "representation_item", "data_equivalence_criterion",
          "data_equivalence_inspection_requirement"}},
        {"a3ms_equivalence_criterion_with_specified_elements",
         {"VornObject", "VornStructure", "representation_item", "data_equivalence_criterion",
          "data_equivalence_inspection_requirement", "a3m_equivalence_criterion", "a3m_equivalence_criterion_for_shape",
          "a3m_equivalence_criterion_with_specified_elements"}},
        {"abrupt_change_of_surface_normal",
         {"VornObject", "VornStructure", "representation_item", "data_quality_criterion",
          "data_quality_measurement_requirement", "shape_data_quality_criterion", "inapt_data", "inapt_geometry",
          "geometry_with_local_irregularity"}},
        {"measure_representation_item_and_plane_angle_measure_with_unit",
         {"VornObject", "VornStructure", "representation_item", "measure_with_unit", "measure_representation_item",
          "plane_angle_measure_with_unit"}},
        {"derived_unit_and_si_unit", {"VornObject", "VornStructure", "derived_unit", "named_unit", "si_unit"}},
        {"abstract_variable",
         {"VornObject", "VornStructure", "property_definition", "property_definition_representation",
          "representation", "representation_item"}},
    };
    for (const Row& r : rows) {
        VornType* t = type(r.type);
        ASSERT_NE(t, nullptr) << r.type;
        EXPECT_EQ(superNames(t), r.supers) << r.type;
    }
}

TEST(MerloClasses, KnownAlternativesAndValues)
{
    struct Row {
        const char* type;
        size_t index;
        const char* name;
        const char* typeName;
    };
    // Index and name are checked together, so a reordered list fails even when nothing is missing.
    // Both alternatives of attribute_type are stored as VornSTR, so only the names tell them
    // apart, and enumeration values have the type int.
    const Row rows[] = {
        {"kinematic_frame_background", 0, "_point", "point"},
        {"kinematic_frame_background", 2, "_surface", "surface"},
        {"motion_parameter_measure", 0, "_parameter_value", "double"},
        {"motion_parameter_measure", 1, "_measure_with_unit", "measure_with_unit"},
        {"attribute_type", 0, "_label", "VornSTR"},
        {"attribute_type", 1, "_text", "VornSTR"},
        {"csg_select", 1, "_csg_primitive", "csg_primitive"},
        {"spatial_rotation", 1, "_ypr_rotation", "ArrayOfdouble"},
        {"equivalence_detected_difference_select", 0, "_a3ms_inspected_equivalence_element_select",
         "inspected_equivalence_element_select"},
        {"axis2_placement", 1, "_axis2_placement_3d", "axis2_placement_3d"},
        {"maths_simple_atom", 0, "_maths_binary", "VornBinarySTR"},
        {"reversible_topology", 0, "_list_of_reversible_topology_item", "ListOfreversible_topology_item"},
        {"si_unit_name", 22, "degree_celsius", "int"},
        {"si_prefix", 10, "milli", "int"},
        {"elementary_function_enumerators", 131, "ef_member_of", "int"},
        {"a3m_element_type_name", 2, "etna_others", "int"},
        {"b_spline_surface_form", 0, "plane_surf", "int"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.name);
        VornType* t = type(r.type);
        ASSERT_NE(t, nullptr);
        // The index must be in range before declared() is called with it.
        ASSERT_LT(r.index, t->declaredCount());
        EXPECT_STREQ(t->declared(r.index).name, r.name);
        EXPECT_STREQ((*t->declared(r.index).type)->name(), r.typeName);
    }
    EXPECT_EQ(type("multi_language_attribute_item")->declaredCount(), 195u);
    // 132 values make 131 the last index, the one listed above for ef_member_of.
    EXPECT_EQ(type("elementary_function_enumerators")->declaredCount(), 132u);
    EXPECT_EQ(type("null_style")->declaredCount(), 1u);
}

TEST(MerloClasses, CompletionRunsOnce)
{
    VornType* t = type("b_spline_curve_with_knots");
    ASSERT_NE(t, nullptr);
    // Sizes are taken once the type has been completed. Neither a second completion nor a lookup
    // by handle may append the same records again, so all three must stay as they are.
    size_t declared = t->declaredCount(), all = t->attributes().size(), supers = t->supers().size();
    registry().complete();
    vorn_type_get(t->handle());
    EXPECT_EQ(t->declaredCount(), declared);
    EXPECT_EQ(t->attributes().size(), all);
    EXPECT_EQ(t->supers().size(), supers);
}

TEST(MerloClasses, AggregateClasses)
{
    VornType* set = type("SetOfa3ma_assembly_and_shape_criteria_relationship");
    ASSERT_NE(set, nullptr);
    // An aggregate class describes its element as its only declared entry, named after the element
    // type.
    ASSERT_EQ(set->declaredCount(), 1u);
    EXPECT_STREQ(set->declared(0).name, "a3ma_assembly_and_shape_criteria_relationship");
    // Unlike entities and selects, this aggregate carries no schema name, so code that compares
    // schema names has to allow for null.
    EXPECT_EQ(set->schema(), nullptr);
    // For an aggregate, the last argument of create becomes the initial capacity; the list still
    // starts with no elements.
    auto* made = static_cast<VornAggregate*>(set->create(nullptr, nullptr, 5));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count(), 0u);
    EXPECT_EQ(made->capacity(), 5u);
    // An entity element takes 8 bytes, while the enumeration element further down is stored in 4.
    EXPECT_EQ(made->elementSize(), 8u);
    delete made;

    VornType* enumList = type("ListOfa3m_accuracy_type_name");
    ASSERT_NE(enumList, nullptr);
    auto* list = static_cast<VornAggregate*>(enumList->create(nullptr, nullptr, 0));
    EXPECT_EQ(list->elementSize(), 4u);
    EXPECT_STREQ(enumList->declared(0).name, "a3m_accuracy_type_name");
    delete list;

    VornType* nested = type("ListOfSetOfedge_curve");
    ASSERT_NE(nested, nullptr);
    // The outer list's element type is the inner set class, so nesting is described one level at a
    // time.
    EXPECT_STREQ((*nested->declared(0).type)->name(), "SetOfedge_curve");
}

// A field whose EXPRESS name is a C++ word keeps that name in the registry.
TEST(MerloClasses, RenamedFieldsKeepTheirRegisteredNames)
{
    registry();
    VornType* t = vorn_type_get(&stp_finite_integer_interval::s_type);
    VornObject* object = t->create(nullptr, nullptr, 0);
    // The field addresses below need the pointer to this class's own part, which vorn_cast
    // supplies.
    auto* interval = static_cast<stp_finite_integer_interval*>(vorn_cast(object, &stp_finite_integer_interval::s_type));
    ASSERT_NE(interval, nullptr);
    std::map<std::string, int32_t> offsets;
    for (const VornTypeAttr& a : t->attributes()) offsets[a.name] = a.offset;
    // Checks that the names are there before indexing; operator[] would otherwise add a missing
    // one with offset 0 and compare the wrong address.
    ASSERT_TRUE(offsets.count("min") && offsets.count("max"));
    // Ties the registered name to the C++ field: the offset recorded for min must lead to the
    // member min_, and max to max_.
    EXPECT_EQ(reinterpret_cast<char*>(object) + offsets["min"], reinterpret_cast<char*>(&interval->min_));
    EXPECT_EQ(reinterpret_cast<char*>(object) + offsets["max"], reinterpret_cast<char*>(&interval->max_));
    delete object;
}

TEST(MerloClasses, LazyAggregateGetter)
{
    registry();
    stp_cartesian_point point;
    // The first call creates the list and stores it in the field. The second must return that same
    // list and not make another.
    ListOfDouble* made = point.get_coordinates();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(point.coordinates, made);
    EXPECT_EQ(point.get_coordinates(), made);
    EXPECT_EQ(made->count(), 0u);
    // The test frees the list itself, and the next assignment replaces the freed address in the
    // field.
    delete made;

    // Marks the field as a reference not yet resolved, which is different from null: the getter
    // must not answer it with a new empty list.
    point.coordinates = vorn_unresolved_in<ListOfDouble>();
    // The null result is expected only when no resolver is installed, so the check depends on what
    // has been set up in this process.
    if (!vorn_slot_resolver()) {
        EXPECT_EQ(point.get_coordinates(), nullptr);
    }
    // Removes the placeholder before point goes out of scope.
    point.coordinates = nullptr;
}

// The structured text representation has a two-supertype diamond through representation; its
// description records representation once.
TEST(MerloClasses, ObjectSeenThroughEachOfItsClasses)
{
    registry();
    VornType* t = vorn_type_get(&stp_structured_text_representation::s_type);
    VornObject* object = t->create(nullptr, nullptr, 0);
    ASSERT_NE(object, nullptr);
    // The list contains the store's base types too, so the cast is tried for every class the
    // object belongs to.
    for (const VornTypeSuper& s : t->supers()) {
        void* seen = vorn_cast(object, s.super);
        EXPECT_NE(seen, nullptr) << (*s.super)->name();
    }
    // representation is reached through both sides of the diamond, and the type test must still
    // recognise it.
    EXPECT_TRUE(object->isa(&stp_representation::s_type));
    delete object;
}

// Short names travel with the data file for the schema tables; point has none.
TEST(MerloClasses, ShortNamesOfTheDataFile)
{
    const std::pair<const char*, const char*> rows[] = {
        {"a3m_equivalence_accuracy_association", "aeaa"},
        {"zone_structural_makeup", "znstmk"},
        {"advanced_face", "advfc"},
        {"point", ""},
        {"face", ""},
    };
    for (const auto& [entity, shortName] : rows) {
        // Separates an entity missing from the data file from one that merely has no short name,
        // and protects the dereference below.
        ASSERT_NE(data().entity(entity), nullptr) << entity;
        EXPECT_EQ(data().entity(entity)->shortName, shortName) << entity;
    }
}
