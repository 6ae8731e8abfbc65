// References that an AP203 or AP214 file writes where AP242 narrowed the attribute's type read into
// their slots without an error, while a reference of a type no protocol allows is still refused.
#include <gtest/gtest.h>

#include <string>

#include "merlo/classes/c/stp_configuration_interpolation.h"
#include "support/step_reading.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"

namespace {

// Units, measures and a shape aspect the rows refer to.
const char* const kShared =
    "#1=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));\n"
    "#2=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
    "#3=MEASURE_WITH_UNIT(LENGTH_MEASURE(0.05),#1);\n"
    "#4=MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.01),#2);\n"
    "#5=SHAPE_ASPECT('side','',$,.T.);\n"
    "#6=DESCRIPTIVE_REPRESENTATION_ITEM('finish','ground');\n"
    "#7=PRODUCT_CATEGORY('part',$);\n"
    "#8=ACTION('release','',$);\n";

// Each row is read as its own design, made of the shared instances plus the row's text. It passes
// only if reading gives no message and the slot of #10 holds the very object that the target id
// names, compared by pointer. Row ids have to stay clear of #1 to #8, which kShared takes.
TEST(OlderProtocolReferences, ReadIntoTheWidenedAttribute)
{
    struct Case {
        const char* what;
        const char* data;  // #10 holds the reference
        const char* attribute;
        // Instance id that the attribute of #10 must lead to; it may lie in kShared or in the
        // row's own data.
        uint32_t target;
    };
    // The second row names #20 before that instance has been read, so the reference can only be
    // settled later; the type rule has to hold on that path as well.
    const Case cases[] = {
        {"tolerance magnitude as a plain measure", "#10=FLATNESS_TOLERANCE('flat','',#3,#5);\n", "magnitude", 3},
        {"the same, measure written after the tolerance",
         "#10=FLATNESS_TOLERANCE('flat','',#20,#5);\n#20=MEASURE_WITH_UNIT(LENGTH_MEASURE(0.),#1);\n", "magnitude",
         20},
        {"unit size of a tolerance as a plain measure",
         "#10=GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT('unit','',#3,#5,#3);\n", "unit_size", 3},
        {"projected length as a plain measure", "#10=PROJECTED_ZONE_DEFINITION($,(#5),#5,#3);\n", "projected_length",
         3},
        {"runout angle as a plain measure", "#10=RUNOUT_ZONE_ORIENTATION(#4);\n", "angle", 4},
        {"style on a representation item of no geometry", "#10=STYLED_ITEM('',(),#6);\n", "item", 6},
        {"action assigned to a product category", "#10=APPLIED_ACTION_ASSIGNMENT(#8,(#7));\n", "items", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        VornDesign* design = read_step_text(std::string(kShared) + c.data, "older-protocol", &messages);
        ASSERT_NE(design, nullptr) << messages;
        EXPECT_EQ(messages, "");
        VornObject* target = step_instance(design, c.target);
        // Without this check a missing target and an unfilled slot would both be null, and the
        // comparison below would pass.
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(step_referenced(step_instance(design, 10), c.attribute), target);
    }
}

// AP214 names the items of a configuration interpolation without the "_interpolation_type" suffix.
TEST(OlderProtocolReferences, ShortEnumerationItemsReadAsTheirLongNames)
{
    struct Case {
        const char* item;
        int32_t ordinal;
    };
    // LINEAR and its long form must both give 3, which shows that the short name is a second
    // spelling and not a further item.
    const Case cases[] = {{"UNDEFINED", 0}, {"SYNCHRONOUS", 2}, {"LINEAR", 3}, {"LINEAR_INTERPOLATION_TYPE", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        std::string messages;
        // The first two attributes are unset, so no shared instances are needed. For LINEAR the
        // text becomes "#10=CONFIGURATION_INTERPOLATION($,$,.LINEAR.);".
        VornDesign* design = read_step_text(std::string("#10=CONFIGURATION_INTERPOLATION($,$,.") + c.item + ".);\n",
                                            "older-protocol-enum", &messages);
        ASSERT_NE(design, nullptr) << messages;
        EXPECT_EQ(messages, "");
        auto* interpolation = dynamic_cast<stp_configuration_interpolation*>(step_instance(design, 10));
        // Null here means either that #10 was not made or that it is of another class, as
        // dynamic_cast gives null for both.
        ASSERT_NE(interpolation, nullptr);
        EXPECT_EQ(interpolation->interpolation, c.ordinal);
    }
}

// A refused value does not fail the whole read: the design still comes back, the message names the
// fault and the reference slot stays null.
TEST(OlderProtocolReferences, ReferenceOfAWrongTypeIsStillRefused)
{
    struct Case {
        const char* what;
        const char* data;
        // Null for a row whose bad value is no reference, which leaves only its message to check.
        const char* attribute;
        const char* message;
    };
    // The first two rows differ only in whether the shell is known when the solid is read; the
    // late case also reports a line. That 16 counts more than the ten lines of data (eight shared,
    // two of the row), so it includes the lines before them. Adding a line to kShared shifts it.
    const Case cases[] = {
        {"open shell as a solid's outer shell", "#11=OPEN_SHELL('',());\n#10=MANIFOLD_SOLID_BREP('',#11);\n", "outer",
         "Reference to #11 is open_shell, not compatible with closed_shell."},
        {"the same, shell written after the solid", "#10=MANIFOLD_SOLID_BREP('',#11);\n#11=OPEN_SHELL('',());\n",
         "outer", "Reference to #11 on line 16 is open_shell, not compatible with closed_shell."},
        {"shape aspect as a tolerance magnitude", "#10=FLATNESS_TOLERANCE('flat','',#5,#5);\n", "magnitude",
         "Reference to #5 is shape_aspect, not compatible with measure_with_unit."},
        {"unknown enumeration item", "#10=CONFIGURATION_INTERPOLATION($,$,.CUBIC.);\n", nullptr,
         "Unknown enum 'CUBIC' for interpolation_type in attribute 'interpolation'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        VornDesign* design = read_step_text(std::string(kShared) + c.data, "older-protocol-wrong", &messages);
        ASSERT_NE(design, nullptr) << messages;
        // Looks for the expected words anywhere in the output, so other messages may stand beside
        // them.
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        if (c.attribute) {
            EXPECT_EQ(step_referenced(step_instance(design, 10), c.attribute), nullptr);
        }
    }
}

}  // namespace
