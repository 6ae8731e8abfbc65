// Files of AP203 (both editions) and AP214 that write an entity's attributes in another order than the
// merged schema read each value into the attribute it stands for, with no message; AP242 files keep the
// merged order, and a value of the wrong type in the protocol's order is still reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "merlo/classes/c/stp_characterized_object.h"
#include "merlo/classes/core/stp_shape_aspect.h"
#include "merlo/classes/cu-d/stp_curve_style.h"
#include "merlo/classes/cu-d/stp_dated_effectivity.h"
#include "merlo/classes/e-i/stp_effectivity.h"
#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/classes/p-r/stp_pre_defined_item.h"
#include "merlo/merlo_file_orders.h"
#include "merlo/merlo_protocols.h"
#include "support/step_reading.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"

namespace {

// These strings are handed to read_step_text as the schema name of the file, and that name decides
// in which order the values of an entity are taken. This one is a bare name; the others, apart
// from their braces, show the longer forms a header may carry.
const char* const kAp203 = "CONFIG_CONTROL_DESIGN";
const char* const kAp203e2 = "AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF "
                             "{ 1 0 10303 203 3 1 4 }";
const char* const kAp214 = "AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }";
// The suffix and the uneven blanks are part of the case: the name has to lead to the same
// attribute order as kAp214.
const char* const kAp214Cc1 = "AUTOMOTIVE_DESIGN_CC1 { 1 2 10303 214 -1 1 3  2}";
const char* const kAp242 = "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }";

// What the rows refer to: a date and time, a product's shape, a curve font, a width and a colour.
const char* const kFileOrderShared =
    "#1=CALENDAR_DATE(2001,1,1);\n"
    "#2=COORDINATED_UNIVERSAL_TIME_OFFSET(0,0,.AHEAD.);\n"
    "#3=LOCAL_TIME(0,0,0.,#2);\n"
    "#4=DATE_AND_TIME(#1,#3);\n"
    "#5=APPLICATION_CONTEXT('');\n"
    "#6=PRODUCT_CONTEXT('',#5,'mechanical');\n"
    "#7=PRODUCT('p','p','',(#6));\n"
    "#8=PRODUCT_DEFINITION_FORMATION('','',#7);\n"
    "#9=PRODUCT_DEFINITION_CONTEXT('',#5,'design');\n"
    "#11=PRODUCT_DEFINITION('','',#8,#9);\n"
    "#12=PRODUCT_DEFINITION_SHAPE('','',#11);\n"
    "#13=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');\n"
    "#14=DRAUGHTING_PRE_DEFINED_COLOUR('black');\n";

// Makes a null text comparable and printable, since building a std::string from a null pointer is
// undefined. An unset attribute thus differs from an empty one in the expectations.
std::string text(const char* s) { return s ? s : "<null>"; }

// Walks the table row by row and checks three links: the protocol name gives a known key, the
// entity exists in the merged schema, and its domain carries both the reading hook and an order
// stored under that key.
TEST(ProtocolFileOrders, EveryTableOrderIsInstalledForAKnownProtocol)
{
    step_reading_setup();
    VornDesign* schema = merlo_load_merged_schema();
    ASSERT_NE(schema, nullptr);
    // An empty table would let the loop below pass without checking anything.
    ASSERT_GT(merlo_schema_file_order_count, 0u);
    for (size_t i = 0; i < merlo_schema_file_order_count; ++i) {
        const MerloFileOrderRow& row = merlo_schema_file_orders[i];
        SCOPED_TRACE(std::string(row.entity) + " in " + row.protocol);
        const uint32_t key = merlo_ap_key_of_header_name(row.protocol);
        // Keys are compared as numbers, so this takes the known protocols to lie between these
        // two.
        EXPECT_TRUE(key >= kMerloAp203 && key <= kMerloAp242);
        auto* domain = vorn_find_named_object(schema, row.entity);
        ASSERT_NE(domain, nullptr);
        EXPECT_EQ(domain->readAttributeListHook, &merlo_p21_file_order_read);
        // The manager is looked up by its own kind, which is what the static_cast relies on.
        auto* manager =
            static_cast<MerloFileOrderManager*>(domain->findManager(MerloFileOrderManager::kind()));
        ASSERT_NE(manager, nullptr);
        bool found = false;
        // One manager holds the orders of several protocols, so the row's key is searched for. An
        // order counts only if it has as many entries as the domain has attributes.
        for (const auto& [k, order] : manager->orders) found |= k == key && order.size() == domain->attributes()->size();
        EXPECT_TRUE(found);
    }
}

// A header name no key claims follows the protocol named before its conformance-class suffix.
TEST(ProtocolFileOrders, ConformanceClassNamesFollowTheirProtocol)
{
    step_reading_setup();
    struct Case {
        const char* name;
        uint32_t key;
    };
    // The suffix needs a number: "_CC" alone and "_CCX" stay unknown, while "_cc02" is accepted,
    // in lower case too. A numbered suffix on a base name that is not known, as in
    // OTHER_DESIGN_CC1, does not help.
    const Case cases[] = {
        {"AUTOMOTIVE_DESIGN_CC1 { 1 2 10303 214 -1 1 3  2}", kMerloAp214},
        {"automotive_design_cc02", kMerloAp214},
        {"AUTOMOTIVE_DESIGN_CC2", kMerloAp214},
        {"CONFIG_CONTROL_DESIGN", kMerloAp203},
        {"AUTOMOTIVE_DESIGN_CC", kMerloApUnknown},
        {"AUTOMOTIVE_DESIGN_CCX", kMerloApUnknown},
        {"OTHER_DESIGN_CC1", kMerloApUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup takes two steps, from header name to schema and from schema to key, so a
        // mistake in either shows here.
        EXPECT_EQ(merlo_ap_protocol_key(merlo_schema_from_header_name(c.name)), c.key);
    }
    // No schema at all gives key 0 and must not crash.
    EXPECT_EQ(merlo_ap_protocol_key(nullptr), 0u);
}

// Rows that state the same facts in different protocol orders share one check, so a value that
// lands in a neighbouring attribute fails whichever protocol wrote it.
TEST(ProtocolFileOrders, ValuesLandInTheirAttributes)
{
    struct Case {
        const char* what;
        const char* schema;
        const char* data;  // #20 is the instance checked
        // A plain function pointer, so the lambdas below cannot capture anything and get the
        // design as an argument. An ASSERT inside one leaves only that lambda, and the loop goes
        // on with the next row.
        void (*check)(VornObject* object, VornDesign* design);
    };
    // The date #4 must be the start and the end must stay unset. AP203 writes that as ('1',#4,$),
    // the merged order as ('1',$,#4); reading the first in merged order would make #4 the end
    // date.
    auto effectivityStartsOnly = [](VornObject* object, VornDesign* design) {
        auto* e = dynamic_cast<stp_dated_effectivity*>(object);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(text(e->id), "1");
        EXPECT_EQ(step_referenced(object, "effectivity_start_date"), step_instance(design, 4));
        EXPECT_EQ(step_referenced(object, "effectivity_end_date"), nullptr);
    };
    // The object has a name and a description from each of two base classes. Casting to each base
    // picks the pair meant, so swapped pairs are noticed although all four values are texts.
    auto featureNamed = [](VornObject* object, VornDesign* design) {
        auto* aspect = dynamic_cast<stp_shape_aspect*>(object);
        auto* characterized = dynamic_cast<stp_characterized_object*>(object);
        ASSERT_NE(aspect, nullptr);
        ASSERT_NE(characterized, nullptr);
        EXPECT_EQ(text(aspect->name), "aspect");
        EXPECT_EQ(text(aspect->description), "aspect text");
        EXPECT_EQ(step_referenced(object, "of_shape"), step_instance(design, 12));
        EXPECT_EQ(text(characterized->name), "feature");
        EXPECT_EQ(text(characterized->description), "feature text");
    };
    // Here too the name exists twice, once as the style's and once as the symbol's, and each is
    // read through its own base class.
    auto arrowStyled = [](VornObject* object, VornDesign* design) {
        auto* style = dynamic_cast<stp_curve_style*>(object);
        auto* symbol = dynamic_cast<stp_pre_defined_item*>(object);
        ASSERT_NE(style, nullptr);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(text(symbol->name), "filled arrow");
        EXPECT_EQ(text(style->name), "leader");
        EXPECT_EQ(step_referenced(object, "curve_font"), step_instance(design, 13));
        EXPECT_EQ(step_referenced(object, "curve_colour"), step_instance(design, 14));
    };
    // In the AP214 vector style 'filled arrow' comes first and 'leader' second; in AP242 'leader'
    // comes first and 'filled arrow' last. Both must end in the same attributes.
    const Case cases[] = {
        {"AP203 effectivity: start date before end date", kAp203, "#20=DATED_EFFECTIVITY('1',#4,$);\n",
         effectivityStartsOnly},
        {"AP214 effectivity: end date first, as merged", kAp214, "#20=DATED_EFFECTIVITY('1',$,#4);\n",
         effectivityStartsOnly},
        {"AP242 effectivity: end date first", kAp242, "#20=DATED_EFFECTIVITY('1',$,#4);\n", effectivityStartsOnly},
        {"AP203 ed2 feature: shape aspect first", kAp203e2,
         "#20=INSTANCED_FEATURE('aspect','aspect text',#12,.T.,'feature','feature text');\n", featureNamed},
        {"AP214 feature: shape aspect first", kAp214,
         "#20=INSTANCED_FEATURE('aspect','aspect text',#12,.T.,'feature','feature text');\n", featureNamed},
        {"AP242 feature: characterized object first", kAp242,
         "#20=INSTANCED_FEATURE('feature','feature text','aspect','aspect text',#12,.T.);\n", featureNamed},
        {"AP214 vector style: symbol name first", kAp214,
         "#20=VECTOR_STYLE('filled arrow','leader',#13,POSITIVE_LENGTH_MEASURE(0.35),#14);\n", arrowStyled},
        {"AP214 conformance class 1 vector style: symbol name first", kAp214Cc1,
         "#20=VECTOR_STYLE('filled arrow','leader',#13,POSITIVE_LENGTH_MEASURE(0.35),#14);\n", arrowStyled},
        {"AP242 vector style: symbol name last", kAp242,
         "#20=VECTOR_STYLE('leader',#13,POSITIVE_LENGTH_MEASURE(0.35),#14,'filled arrow');\n", arrowStyled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        VornDesign* design = read_step_text(std::string(kFileOrderShared) + c.data, "file-order", &messages, c.schema);
        ASSERT_NE(design, nullptr) << messages;
        EXPECT_EQ(messages, "");
        // Id 20 lies clear of the shared instances, which end at #14.
        VornObject* object = step_instance(design, 20);
        ASSERT_NE(object, nullptr);
        c.check(object, design);
    }
}

// Reordering must not hide type errors: the design is still returned, but the misplaced or missing
// value has to be reported.
TEST(ProtocolFileOrders, WrongValuesInTheProtocolsOrderAreStillReported)
{
    struct Case {
        const char* what;
        const char* schema;
        const char* data;
        // Only a fragment of the expected output; "#20: " asks no more than that some message
        // names the instance.
        const char* message;
    };
    // In the AP214 vector style row 'leader' passes as the symbol name, but then #13, a curve
    // font, meets the style's name, which must be a text. The short feature row gives five values
    // where AP214 writes six, so the last description is missing.
    const Case cases[] = {
        {"AP203 effectivity with a text for its start date", kAp203, "#20=DATED_EFFECTIVITY('1','2001',$);\n",
         "string in select needs type() qualifier"},
        {"AP203 effectivity written in the merged order", kAp203, "#20=DATED_EFFECTIVITY('1',$,#12);\n",
         "Reference to #12 is product_definition_shape"},
        {"AP214 vector style written in the merged order", kAp214,
         "#20=VECTOR_STYLE('leader',#13,POSITIVE_LENGTH_MEASURE(0.35),#14,'filled arrow');\n",
         "#20: error"},
        {"AP214 feature one value short", kAp214, "#20=INSTANCED_FEATURE('aspect','aspect text',#12,.T.,'feature');\n",
         "#20: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        VornDesign* design = read_step_text(std::string(kFileOrderShared) + c.data, "file-order-wrong", &messages, c.schema);
        ASSERT_NE(design, nullptr) << messages;
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

}  // namespace
