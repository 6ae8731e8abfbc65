// Defined types and refinements: linked when their schema design is activated.
#include <gtest/gtest.h>

#include "measure_schema.h"
#include "support/message_capture.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/vorn_schema_design.h"

namespace {

// Both design lookup forms are pinned here. A name that is in defTypes gives the linked object,
// and a name that is not there gives null rather than an error.
TEST(VornDefType, ActivationLinksDefinedTypesAndTheirChains)
{
    MeasureSchema& s = measure_schema();
    EXPECT_EQ(s.design->defTypes.size(), 4u);
    EXPECT_EQ(vorn_design_find_def_type(s.design, "LENGTH_MEASURE"), s.length);
    EXPECT_EQ(vorn_design_find_def_type(s.design, "volume_measure"), nullptr);
    // derived() runs from the general type to the ones built on it, so length lists positive while
    // positive lists nothing. vorn_deftype_isa takes the narrower type first, and a type counts as
    // being itself.
    ASSERT_EQ(s.length->derived()->count(), 1u);
    EXPECT_EQ(s.length->derived()->get(0), s.positive);
    EXPECT_EQ(s.positive->derived()->count(), 0u);
    EXPECT_TRUE(vorn_deftype_isa(s.positive, s.length));
    EXPECT_FALSE(vorn_deftype_isa(s.length, s.positive));
    EXPECT_TRUE(vorn_deftype_isa(s.area, s.area));
}

TEST(VornDefType, SelectMembersAreBoundToTheirDefinedTypes)
{
    MeasureSchema& s = measure_schema();
    EXPECT_EQ(s.measure->findAttribute("_length_measure")->defType(), s.length);
    EXPECT_EQ(s.value->findAttribute("_label")->defType(), s.label);
    // Entity and select members have no defined type.
    EXPECT_EQ(s.value->findAttribute("_shape")->defType(), nullptr);
    EXPECT_EQ(s.value->findAttribute("_measure")->defType(), nullptr);
}

// The derived mark belongs to one domain's entry, not to the attribute name: "size" is derived in
// solid, while the entries of shape and face stay as they were.
TEST(VornDefType, RefinementMakesTheSubtypesAttributeDerived)
{
    MeasureSchema& s = measure_schema();
    EXPECT_TRUE(s.solid->findAttribute("size")->isDerived());
    EXPECT_FALSE(s.shape->findAttribute("size")->isDerived());
    EXPECT_FALSE(s.face->findAttribute("size")->isDerived());
}

TEST(VornDefType, UnresolvableRefinementIsNotLinked)
{
    capture_messages([] { VornEnvironment::initialize(); });  // its banner is not what this test reads
    VornDesign design("loose_refinement");
    VornDomain* owner = VornDomain::make(&design, "owner", vorn_type_domain(&VornStructure::s_type));
    VornAttribute* a = owner->addAttribute("width", vorn_type_domain(&vorn_type_double));
    // The refinement is made without the last two arguments, so activation has nothing to link it
    // to. It must skip it silently and leave "width" an ordinary attribute.
    VornRefined* r = VornRefined::make(&design, a, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    std::string text = capture_messages([&] { design.activate(); });
    EXPECT_EQ(text, "");
    EXPECT_FALSE(owner->findAttribute("width")->isDerived());
}

}  // namespace
