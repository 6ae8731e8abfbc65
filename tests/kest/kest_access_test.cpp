// Tests of reading generated STEP objects: telling select values from entities and aggregates.
#include <gtest/gtest.h>

#include "kest/kest_access.h"
#include "support/kest_meshing.h"

// kest_select_value answers from the class registry's kind instead of a dynamic_cast: every
// registered class must be told the same way.
TEST(KestAccess, SelectValuesAreToldByTheirClassAsByTheirType)
{
    EXPECT_EQ(kest_select_value(static_cast<VornObject*>(nullptr)), nullptr);
    VornTypeRegistry& registry = vorn_type_registry();
    uint32_t selects = 0, others = 0;
    for (size_t i = 0; i < registry.typeCount(); ++i) {
        VornType* type = registry.typeAt(i);
        VornObject* prototype = type ? type->knownPrototypeObject() : nullptr;
        if (!prototype) continue;
        auto* expected = dynamic_cast<VornUnion*>(prototype);
        EXPECT_EQ(kest_select_value(prototype), expected) << type->name();
        (expected ? selects : others) += 1;
    }
    // The registry holds the generated classes of both kinds.
    EXPECT_GT(selects, 0u);
    EXPECT_GT(others, 0u);
}
