// Select trees, schema sets and the complex-type lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure_schema.h"
#include "support/message_capture.h"
#include "vorn/core/VornSelectTree.h"

namespace {

// Looks up types by their structure: the path from a select to the member that fits a value,
// schema sets by name or key, and the complex domain that joins several entity types. This helper
// turns a path into text such as "value>shape", with "?" for a node without a name, so that whole
// paths compare as strings; an empty path gives "". The select tests share the domains of
// measure_schema(), while the last test builds a small design of its own.
std::string pathText(const std::vector<VornSelectNode*>& path)
{
    std::string text;
    for (VornSelectNode* n : path) text += std::string(text.empty() ? "" : ">") + (n->name() ? n->name() : "?");
    return text;
}

TEST(VornSelectTree, PathsOfTypedValuesRunThroughMembersAndChains)
{
    MeasureSchema& s = measure_schema();
    ASSERT_NE(s.value->selectTree, nullptr);
    ASSERT_NE(s.measure->selectTree, nullptr);
    struct Row {
        VornSelectTree* tree;
        VornDomain* value;
        const char* path;
    };
    const Row rows[] = {
        // Two members over the same real: the one linked first carries the path.
        {s.measure->selectTree, s.real, "measure>length_measure>double"},
        {s.value->selectTree, s.real, "value>positive_length_measure>length_measure>double"},
        {s.value->selectTree, s.text, "value>label>VornSTR"},
        // A subtype of a member entity ends at that member.
        {s.value->selectTree, s.solid, "value>shape"},
        {s.value->selectTree, s.shape, "value>shape"},
        {s.measure->selectTree, s.solid, ""},
    };
    for (const Row& r : rows) {
        std::vector<VornSelectNode*> path;
        r.tree->pathFor(path, r.value);
        // A value that fits no member leaves the path empty, as the solid does in the measure
        // select.
        EXPECT_EQ(pathText(path), r.path) << r.value->name();
    }
}

TEST(VornSelectTree, MembersOfNestedSelectsAreMarked)
{
    MeasureSchema& s = measure_schema();
    VornSelectTree* tree = s.value->selectTree;
    // The lookup ignores case: the node is named "measure" in the paths above.
    VornSelectNode* nested = tree->root->findByName("MEASURE");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->domain(), s.measure);
    EXPECT_EQ(nested->mark, 1u);
    VornSelectNode* area = nested->findByName("area_measure");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->mark, 1u);
    EXPECT_EQ(area->firstMarkedParent(), nested);
    // A member node leads to the attribute that holds it in the select's domain, and the next
    // check goes back from that attribute to the same node.
    EXPECT_EQ(area->findAttribute(s.measure), s.measure->findAttribute("_area_measure"));
    EXPECT_EQ(nested->findByAttribute(s.measure->findAttribute("_area_measure")), area);
    // Below a member, the nodes of a defined-type chain stay unmarked.
    std::vector<VornSelectNode*> path;
    tree->pathFor(path, s.real);
    ASSERT_EQ(path.size(), 4u);
    // The path is value, positive_length_measure, length_measure, double; index 3 is the end of
    // the chain.
    EXPECT_EQ(path[3]->mark, 0u);
}

TEST(VornSelectTree, SchemaSetsAreFoundByNameAndKey)
{
    // The lookups give back these very addresses, so the registry keeps pointers; being static,
    // the sets outlive the test.
    static VornSchemaSet ap203, other;
    vorn_schema_set_register(&ap203, "CONFIG_CONTROL_DESIGN", 203);
    vorn_schema_set_register(&other, "some_schema", 0);
    EXPECT_EQ(vorn_schema_set_find("config_control_design"), &ap203);
    EXPECT_EQ(vorn_schema_set_find_key(203), &ap203);
    EXPECT_EQ(vorn_schema_set_find("missing"), nullptr);
    EXPECT_EQ(vorn_schema_set_find_key(999), nullptr);
}

TEST(VornSelectTree, ComplexDomainOfLeavesIsMadeOnceAndFoundAfter)
{
    VornDesign* design = new VornDesign("andor_schema");
    VornDomain* entity = vorn_type_domain(&VornStructure::s_type);
    // b is made before a, so the sorted results below cannot come from the order of creation.
    VornDomain* b = VornDomain::make(design, "b_thing", entity);
    VornDomain* a = VornDomain::make(design, "a_thing", entity);
    VornDomain* c = VornDomain::make(design, "c_thing", a);
    VornDomain* under = VornDomain::make(design, "under_thing", entity);
    capture_messages([&] { design->activate(); });

    std::vector<VornDomain*> leaves;
    vorn_andor_leaves({a, b, c}, leaves);
    // a drops out because c is its subtype and is named as well.
    EXPECT_EQ(leaves, (std::vector<VornDomain*>{b, c}));
    // Members named again change nothing: each leaf comes once, each ancestor stays out.
    vorn_andor_leaves({c, a, b, c, a, b}, leaves);
    EXPECT_EQ(leaves, (std::vector<VornDomain*>{b, c}));
    vorn_andor_leaves({under, a}, leaves);
    // The output vector is replaced on each call, not added to. Here c is not named, so a counts
    // as a leaf.
    EXPECT_EQ(leaves, (std::vector<VornDomain*>{a, under}));  // "_" sorts after the letters

    // A single leaf needs no complex type and is returned itself; the created flag may be null.
    EXPECT_EQ(vorn_andor_domain({a}, design, nullptr), a);
    int created = -1;
    VornDomain* both = nullptr;
    capture_messages([&] { both = vorn_andor_domain({b, a}, design, &created); });
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(created, 1);
    // The name joins the sorted leaves, so the order {b, a} in the call does not show.
    EXPECT_STREQ(both->name(), "a_thing_and_b_thing");
    EXPECT_TRUE(both->complex);
    EXPECT_TRUE(vorn_domain_has_supertypes_exactly(both, {b, a}));
    // The same leaves in another order find the domain made before, and created is set to 0.
    EXPECT_EQ(vorn_andor_domain({a, b}, design, &created), both);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(vorn_andor_domain({}, design, &created), nullptr);
}

}  // namespace
