// The compiled-in merged schema: defined types, select members bound to them, short entity names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/merlo_embedded_schemas.h"
#include "support/step_reading.h"
#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/vorn_schema_design.h"

namespace {

VornDesign* merged()
{
    step_reading_setup();
    return merlo_load_merged_schema();
}

const char* nameOf(VornDomain* d) { return d ? d->name() : "(none)"; }

TEST(MerloEmbeddedSchemas, DefinedTypesKnowTheirValueDomainAndGeneralType)
{
    ASSERT_NE(merged(), nullptr);
    struct Case {
        const char* name;
        const char* value;
        const char* definedAs;  // null: declared over no defined type
    };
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
            ASSERT_NE(t->definedAs(), nullptr);
            EXPECT_STREQ(t->definedAs()->name, c.definedAs);
        } else {
            EXPECT_EQ(t->definedAs(), nullptr);
        }
    }
    // Names are found in any case, as exchange files write them.
    EXPECT_EQ(vorn_design_find_def_type(merged(), "PLANE_ANGLE_MEASURE"),
              vorn_design_find_def_type(merged(), "plane_angle_measure"));
    EXPECT_EQ(vorn_design_find_def_type(merged(), "cartesian_point"), nullptr);
}

TEST(MerloEmbeddedSchemas, SelectMembersOverDefinedTypesAreBoundToThem)
{
    VornDomain* select = vorn_find_named_object(merged(), "measure_value");
    ASSERT_NE(select, nullptr);
    for (const char* member : {"_length_measure", "_plane_angle_measure", "_positive_length_measure"}) {
        SCOPED_TRACE(member);
        VornAttribute* a = select->findAttribute(member);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->defType(), nullptr);
        EXPECT_STREQ(a->defType()->name, member + 1);
    }
}

TEST(MerloEmbeddedSchemas, ShortNameTableIsSortedUniqueAndLowerCase)
{
    ASSERT_GT(merlo_embedded_short_name_count, 0u);
    std::set<std::string> shortNames;
    for (size_t i = 0; i < merlo_embedded_short_name_count; ++i) {
        const MerloShortNameRow& row = merlo_embedded_short_names[i];
        SCOPED_TRACE(row.longName);
        if (i > 0) {
            EXPECT_LT(std::strcmp(merlo_embedded_short_names[i - 1].longName, row.longName), 0);
        }
        EXPECT_TRUE(shortNames.insert(row.shortName).second);
        size_t n = std::strlen(row.shortName);
        EXPECT_TRUE(n >= 2 && n <= 6);
        for (const char* p = row.shortName; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z');
    }
}

TEST(MerloEmbeddedSchemas, DomainsCarryTheirShortNames)
{
    struct Case {
        const char* entity;
        const char* shortName;  // null: the entity has none
    };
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

TEST(MerloEmbeddedSchemas, ShortEntityNamesAreRead)
{
    std::string messages;
    VornDesign* design = read_step_text("#1=CRTPNT('p',(0.,1.,2.));\n#2=DRCTN('d',(0.,0.,1.));\n"
                                        "#3=CARTESIAN_POINT('q',(1.,1.,1.));\n",
                                        "short_names", &messages);
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(messages, "");
    struct Case {
        uint32_t id;
        const char* entity;
    };
    for (Case c : {Case{1, "cartesian_point"}, Case{2, "direction"}, Case{3, "cartesian_point"}}) {
        SCOPED_TRACE(c.id);
        VornObject* o = design->findByEid(c.id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->entry()->domain, vorn_find_named_object(merged(), c.entity));
    }
}

}  // namespace
