// Tests of unit resolution: SI, conversion-based, context-dependent and derived units, context
// units and uncertainty, measure values and cone semi-angles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "kest/kest_access.h"
#include "kest/kest_units.h"
#include "merlo/classes/core/stp_conical_surface.h"
#include "merlo/classes/core/stp_measure_value.h"
#include "merlo/classes/core/stp_measure_with_unit.h"
#include "merlo/classes/core/stp_representation.h"
#include "support/kest_meshing.h"

namespace {

// Used only to work out the expected cone angles, pi/6 and 0.5 * 180 / pi.
constexpr double kPi = 3.14159265358979323846;

// One expected result: the entity number in the fixture, the unit id and kind it must resolve to,
// and a label printed on failure. The id and kind are separate answers. A row with id 0 and a
// nonzero kind means the quantity is known but the unit has no id of its own, as for the kilometre
// (0, 8). A row with 0 and 0 means nothing was resolved.
struct UnitCase {
    uint32_t id;
    VornUnitId unit;
    int32_t kind;
    const char* what;
};

// Compares each row with what the design now holds, so the caller must run kest_resolve_units
// first. It only reads the ids and kinds and does not trigger the resolution itself.
void expect_units(const KestDesign& d, const UnitCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const UnitCase& c = cases[i];
        VornObject* object = d.at(c.id);
        // A fatal assertion in a helper returns from the helper alone: the remaining rows go
        // unchecked, while the calling test carries on. The two checks below are not fatal, so one
        // wrong unit does not hide the others.
        ASSERT_NE(object, nullptr) << c.what;
        EXPECT_EQ(kest_unit_id(object), c.unit) << c.what;
        EXPECT_EQ(kest_unit_kind(object), c.kind) << c.what;
    }
}

// True when the measure's typed value (LENGTH_MEASURE(25.4) ...) was read into its select. Until
// the merged schema knows the measure types the reader leaves the select empty, and the tests that
// need measure values skip.
bool measure_read(const KestDesign& d, uint32_t id)
{
    // A missing entity, one of another type, an absent select and an empty select all end as
    // false, so callers need no null check of their own.
    auto* measure = kest_as<stp_measure_with_unit>(d.at(id));
    VornUnion* value = measure ? measure->value_component : nullptr;
    return value && value->attribute;
}

// Base units shared by the fixtures: #1 mm, #2 m, #3 rad, #4 s, #5 kg, #6 g, #7 cm, #8 K, #9 degC, #10 km,
// and an area and a volume unit written on the metre: #11 mm2, #12 m3.
const char* const kBaseUnits =
    "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
    "#3=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
    "#4=(NAMED_UNIT(*)SI_UNIT($,.SECOND.)TIME_UNIT());\n"
    "#5=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.GRAM.));\n"
    "#6=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT($,.GRAM.));\n"
    "#7=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));\n"
    "#8=(NAMED_UNIT(*)SI_UNIT($,.KELVIN.)THERMODYNAMIC_TEMPERATURE_UNIT());\n"
    "#9=(NAMED_UNIT(*)SI_UNIT($,.DEGREE_CELSIUS.)THERMODYNAMIC_TEMPERATURE_UNIT());\n"
    "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));\n"
    "#11=(AREA_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#12=(NAMED_UNIT(*)SI_UNIT($,.METRE.)VOLUME_UNIT());\n";

// Covers the units that resolve without any measure value, hence no skip here. The ids established
// in this table, such as 2 for mm, 4 for m and 22 for rad, are the ones the later tests pass in
// and expect.
TEST(KestUnits, SiAndContextDependentUnits)
{
    KestDesign d(std::string(kBaseUnits) +
                     "#20=CONTEXT_DEPENDENT_UNIT(*,'Revolution');\n#21=CONTEXT_DEPENDENT_UNIT(*,'teeth');\n"
                     "#22=CONTEXT_DEPENDENT_UNIT(*,'');\n#23=RATIO_UNIT(*);\n",
                 "kest_units_si");
    ASSERT_TRUE(d.design) << d.messages;
    kest_resolve_units(d.design);
    // The area and volume units are written with the same SI_UNIT leaf as a length, so the
    // accompanying leaf has to decide: #1 and #11 both say milli-metre, yet #1 gives 2 of kind 8
    // and #11 gives 11 of kind 5. An unknown or empty name in a context-dependent unit gives
    // neither id nor kind.
    const UnitCase cases[] = {
        {1, 2, 8, "millimetre"},          {2, 4, 8, "metre"},        {3, 22, 2, "radian"},
        {4, 24, 18, "second"},            {5, 63, 9, "kilogram"},    {6, 62, 9, "gram"},
        {7, 3, 8, "centimetre"},          {8, 53, 17, "kelvin"},     {9, 52, 17, "degree celsius"},
        {10, 0, 8, "kilometre: kind only"}, {20, 59, 14, "revolution"}, {21, 0, 0, "unknown word"},
        {22, 0, 0, "empty name"},         {23, 58, 13, "ratio unit"}, {11, 11, 5, "area unit on the millimetre"},
        {12, 18, 21, "volume unit on the metre"},
    };
    expect_units(d, cases, sizeof(cases) / sizeof(cases[0]));
    EXPECT_EQ(kest_unit_id(nullptr), 0);
    EXPECT_EQ(kest_unit_mgr_make(nullptr), nullptr);
}

TEST(KestUnits, ConversionBasedUnitsByFactorOrTemperatureName)
{
    // Most of these units can only be recognised by multiplying factors down to an SI unit. #52 is
    // the longest chain: 1 x #41, which is 12 x #42, which is 25.4 x #1, so 304.8 mm and the id of
    // the foot. Each link refers to an entity written further down, so a single pass in file order
    // would not resolve it.
    KestDesign d(std::string(kBaseUnits) +
                     "#30=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
                     "#31=(CONVERSION_BASED_UNIT('ZOLL',#30)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#32=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#3);\n"
                     "#33=(CONVERSION_BASED_UNIT('DEGREE',#32)NAMED_UNIT(*)PLANE_ANGLE_UNIT());\n"
                     "#34=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#1);\n"
                     "#35=(CONVERSION_BASED_UNIT('MYMM',#34)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#36=MEASURE_WITH_UNIT(POSITIVE_RATIO_MEASURE(1.8),#8);\n"
                     "#37=(CONVERSION_BASED_UNIT('F',#36)NAMED_UNIT(*)THERMODYNAMIC_TEMPERATURE_UNIT());\n"
                     "#38=MEASURE_WITH_UNIT(POSITIVE_RATIO_MEASURE(0.5),#9);\n"
                     "#39=(CONVERSION_BASED_UNIT('rankine',#38)NAMED_UNIT(*)THERMODYNAMIC_TEMPERATURE_UNIT());\n"
                     // The base unit comes later in the file, and its base later still.
                     "#52=(CONVERSION_BASED_UNIT('PIED',#53)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#53=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#41);\n"
                     "#40=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(12.),#42);\n"
                     "#41=(CONVERSION_BASED_UNIT('FOOT',#40)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#42=(CONVERSION_BASED_UNIT('INCH',#30)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#20=CONTEXT_DEPENDENT_UNIT(*,'revolution');\n"
                     "#21=MEASURE_WITH_UNIT(TIME_MEASURE(60.),#4);\n"
                     "#22=(CONVERSION_BASED_UNIT('MINUTE',#21)NAMED_UNIT(*)TIME_UNIT());\n"
                     // Two units defined on each other, and one on them.
                     "#43=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#46);\n"
                     "#44=(CONVERSION_BASED_UNIT('A',#43)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#45=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.5),#44);\n"
                     "#46=(CONVERSION_BASED_UNIT('B',#45)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#47=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#46);\n"
                     "#48=(CONVERSION_BASED_UNIT('C',#47)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#61=DERIVED_UNIT_ELEMENT(#20,1.);\n#62=DERIVED_UNIT_ELEMENT(#22,-1.);\n"
                     "#63=DERIVED_UNIT((#61,#62));\n",
                 "kest_units_conversion");
    ASSERT_TRUE(d.design) << d.messages;
    // Checked before resolving, because the conversion factors sit in those selects. #30 stands
    // for all the measures of the fixture.
    if (!measure_read(d, 30)) GTEST_SKIP() << "typed measure values are not read yet";
    kest_resolve_units(d.design);
    // Misleading names such as ZOLL, MYMM and PIED show that the factor decides for lengths. For
    // #39 the factor 0.5 is not the 5/9 of a rankine, so only the name can lead to 55. The cycle
    // rows expect kind 0 as well, although LENGTH_UNIT is written on them, unlike the kilometre,
    // which keeps its kind. The cycle factors 2 and 0.5 multiply to 1, so the numbers alone would
    // show no contradiction.
    const UnitCase cases[] = {
        {31, 5, 8, "25.4 mm is the inch whatever its name"},
        {33, 21, 2, "pi/180 rad is the degree"},
        {35, 2, 8, "factor 1 keeps the base unit"},
        {37, 54, 17, "1.8 K is fahrenheit"},
        {39, 55, 17, "a temperature found by name"},
        {41, 6, 8, "12 inches, the inch later in the file"},
        {42, 5, 8, "inch"},
        {52, 6, 8, "a foot on that foot, each base later in the file"},
        {44, 0, 0, "a unit of a cycle"},
        {46, 0, 0, "the other unit of the cycle"},
        {48, 0, 0, "a unit on the cycle"},
        {63, 40, 4, "revolution per minute"},
    };
    expect_units(d, cases, sizeof(cases) / sizeof(cases[0]));
}

// The exponents are plain numbers rather than typed measures, so this test runs without the
// measure_read check.
TEST(KestUnits, DerivedUnits)
{
    // Elements are shared on purpose: #52 (kg) serves both #54 and #66, and #59 (per second)
    // serves both #60 and #64. The result therefore has to come from the whole element list of
    // each derived unit.
    KestDesign d(std::string(kBaseUnits) +
                     "#50=DERIVED_UNIT_ELEMENT(#1,3.);\n#51=DERIVED_UNIT((#50));\n"
                     "#52=DERIVED_UNIT_ELEMENT(#5,1.);\n#53=DERIVED_UNIT_ELEMENT(#2,-3.);\n"
                     "#54=DERIVED_UNIT((#52,#53));\n"
                     "#55=DERIVED_UNIT_ELEMENT(#6,1.);\n#56=DERIVED_UNIT_ELEMENT(#7,-3.);\n"
                     "#57=DERIVED_UNIT((#55,#56));\n"
                     "#58=DERIVED_UNIT_ELEMENT(#1,1.);\n#59=DERIVED_UNIT_ELEMENT(#4,-1.);\n"
                     "#60=DERIVED_UNIT((#58,#59));\n"
                     "#64=DERIVED_UNIT((#59));\n"
                     "#65=DERIVED_UNIT_ELEMENT(#2,-1.);\n#66=DERIVED_UNIT((#52,#65));\n"
                     "#67=DERIVED_UNIT_ELEMENT(#10,2.);\n#68=DERIVED_UNIT((#67));\n"
                     "#69=DERIVED_UNIT_ELEMENT(#2,2.);\n#70=DERIVED_UNIT((#69));\n",
                 "kest_units_derived");
    ASSERT_TRUE(d.design) << d.messages;
    kest_resolve_units(d.design);
    // Two ways to end with 0 and 0: in #66 both elements have ids but kg per metre matches no
    // known combination, while in #68 the element itself, the kilometre, has no id to combine. The
    // square metre #70 shows that the exponent 2 is otherwise accepted. Derived and directly
    // written units share their kinds: #51 has kind 21 like the volume unit #12.
    const UnitCase cases[] = {
        {51, 16, 21, "cubic millimetre"},     {54, 87, 40, "kilogram per cubic metre"},
        {57, 88, 40, "gram per cubic centimetre"}, {60, 27, 16, "millimetre per second"},
        {64, 39, 4, "per second"},
        {66, 0, 0, "mass per length"},        {68, 0, 0, "an element without unit id"},
        {70, 13, 5, "square metre"},
    };
    expect_units(d, cases, sizeof(cases) / sizeof(cases[0]));
}

// A representation #90 whose context #89 has the units and uncertainties given.
// The units, uncertainties, a shape representation #90 in context #89 written as `context`, and two
// cones.
std::string context_written(const std::string& context)
{
    // The text in `context` becomes the right-hand side of #89, so it must be a complete instance
    // without the closing semicolon. The cones store bare angles, 30 and 0.5, whose meaning
    // depends on the angle unit of the context.
    return std::string(kBaseUnits) +
           "#80=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
           "#81=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.001),#1,'distance_accuracy_value','');\n"
           "#82=UNCERTAINTY_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.01),#3,'angle','');\n"
           "#83=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.001),#10,'km','');\n"
           "#84=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#3);\n"
           "#85=(CONVERSION_BASED_UNIT('DEGREE',#84)NAMED_UNIT(*)PLANE_ANGLE_UNIT());\n"
           "#89=" + context + ";\n"
           "#90=SHAPE_REPRESENTATION('',(),#89);\n"
           "#91=CARTESIAN_POINT('',(0.,0.,0.));\n#92=AXIS2_PLACEMENT_3D('',#91,$,$);\n"
           "#93=CONICAL_SURFACE('',#92,1.,30.);\n#94=CONICAL_SURFACE('',#92,1.,0.5);\n";
}

// Both arguments are comma-separated entity references without parentheses. An empty
// `uncertainties` still writes the leaf, with an empty list.
std::string context_fixture(const std::string& units, const std::string& uncertainties)
{
    return context_written("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((" + uncertainties +
                           "))GLOBAL_UNIT_ASSIGNED_CONTEXT((" + units + "))REPRESENTATION_CONTEXT('',''))");
}

// `length` is the expected id of the context's length unit, 0 if it has none. `uncertainty` is
// expected in that length unit, not in the unit the file states it in.
struct ContextCase {
    const char* units;
    const char* uncertainties;
    VornUnitId length;
    double uncertainty;
    const char* what;
};

TEST(KestUnits, ContextUnitsAndLengthUncertainty)
{
    // In the metre row 0.001 mm becomes 1e-6 m. 1e-8 is the fallback when no usable length
    // uncertainty is found: the list is empty, holds only an angle, or its unit has no id and so
    // cannot be converted. Without a length unit in the context there is no target to convert to,
    // and 0.001 comes back unchanged. The last row makes sure the length is picked by kind and not
    // by the first unit based on the metre.
    const ContextCase cases[] = {
        {"#1,#3,#80", "#81", 2, 0.001, "millimetre context"},
        {"#2,#3,#80", "#81", 4, 1e-6, "metre context, uncertainty in mm"},
        {"#1,#3,#80", "#82", 2, 1e-8, "only an angle uncertainty"},
        {"#1,#3,#80", "#82,#81", 2, 0.001, "the length uncertainty after an angle one"},
        {"#1,#3,#80", "", 2, 1e-8, "no uncertainty"},
        {"#3,#80", "#81", 0, 0.001, "no length unit: as stored"},
        {"#1,#3,#80", "#83", 2, 1e-8, "uncertainty in a unit without id"},
        {"#11,#12,#2,#3,#80", "#81", 4, 1e-6, "area and volume units before the length unit"},
    };
    for (const ContextCase& c : cases) {
        KestDesign d(context_fixture(c.units, c.uncertainties), "kest_units_context");
        ASSERT_TRUE(d.design) << d.messages;
        // Skipping inside the loop ends the whole test, including the null checks after it.
        if (!measure_read(d, 81)) GTEST_SKIP() << "typed measure values are not read yet";
        kest_resolve_units(d.design);
        auto* rep = kest_as<stp_representation>(d.at(90));
        ASSERT_NE(rep, nullptr) << c.what;
        // 8 is the kind of a length, the same number the unit tables expect for mm and m.
        EXPECT_EQ(kest_rep_unit(rep, 8), c.length) << c.what;
        EXPECT_DOUBLE_EQ(kest_rep_uncertainty(rep), c.uncertainty) << c.what;
        // Kept on the context as a mesh keeps it, the answer stays the same.
        kest_rep_keep_declared_uncertainty(rep);
        // The metre row is the telling one: if the kept value were converted again, 1e-6 would
        // turn into 1e-9.
        EXPECT_DOUBLE_EQ(kest_rep_uncertainty(rep), c.uncertainty) << c.what << " (kept)";
    }
    // Without a representation the answers are those of a context that carries nothing: no unit,
    // and the fallback uncertainty.
    EXPECT_EQ(kest_rep_unit(nullptr, 8), 0);
    EXPECT_DOUBLE_EQ(kest_rep_uncertainty(nullptr), 1e-8);
}

// Writers leave out the leaves of a context that carry nothing for them, above all the geometric one:
// the units and uncertainty of the leaves written must still be those of the part. Where no class
// combines the leaves, the context is noted with the leaves that are out of reach.
TEST(KestUnits, ContextsWithLeavesLeftOut)
{
    // The uncertainty is in mm and the length unit is the metre, so the expected 1e-6 needs both
    // leaves. 0.001 would mean the unit was not applied, and 1e-8 that the uncertainty was not
    // found.
    const std::string uncertainty = "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#81))";
    const std::string units = "GLOBAL_UNIT_ASSIGNED_CONTEXT((#2,#3,#80))";
    const std::string rep = "REPRESENTATION_CONTEXT('','')";
    struct LeafCase {
        std::string context;
        VornUnitId length;
        double uncertainty;
        const char* unheld;  // the parts the context is noted for; null when not noted
        const char* what;
    };
    // The fallback is the same 1e-8 here in metres as in the millimetre contexts above: it is not
    // scaled to the unit.
    const LeafCase cases[] = {
        {"(" + uncertainty + units + rep + ")", 4, 1e-6, nullptr, "no geometric leaf"},
        {"(" + rep + units + uncertainty + ")", 4, 1e-6, nullptr, "no geometric leaf, leaves in another order"},
        {"(" + units + rep + ")", 4, 1e-8, nullptr, "units alone"},
        {"(GEOMETRIC_REPRESENTATION_CONTEXT(3)" + units + rep + ")", 4, 1e-8, nullptr, "geometric leaf and units"},
        {"(" + uncertainty + units + "PARAMETRIC_REPRESENTATION_CONTEXT()" + rep + ")", 0, 1e-8,
         "global_unit_assigned_context, parametric_representation_context", "a parametric leaf no class combines"},
    };
    for (const LeafCase& c : cases) {
        KestDesign d(context_written(c.context), "kest_units_context_leaves");
        ASSERT_TRUE(d.design) << d.messages;
        kest_resolve_units(d.design);
        // Discards the notes made so far, so that the take further down holds just what the
        // kest_rep_unit query on this context has noted.
        kest_parts_unheld_take();
        auto* rep = kest_as<stp_representation>(d.at(90));
        ASSERT_NE(rep, nullptr) << c.what;
        EXPECT_EQ(kest_rep_unit(rep, 8), c.length) << c.what;
        const auto unheld = kest_parts_unheld_take();
        if (c.unheld) {
            // Fatal, since the next lines index the first note. Each note pairs the entity number
            // of the context with the leaf names, compared as one exact string: lower case,
            // separated by a comma and a space, in this order.
            ASSERT_EQ(unheld.size(), 1u) << c.what;
            EXPECT_EQ(unheld[0].first, 89u) << c.what;
            EXPECT_EQ(unheld[0].second, c.unheld) << c.what;
        } else {
            EXPECT_TRUE(unheld.empty()) << c.what;
            EXPECT_DOUBLE_EQ(kest_rep_uncertainty(rep), c.uncertainty) << c.what;
        }
    }
}

// The run takes the notes of missing instances item by item: an uncertainty kept on the context must
// not leave the second item that asks for it without the note of the uncertainty it lacks.
TEST(KestUnits, KeptUncertaintyStillNotesWhatTheContextLacks)
{
    // #99 is not defined in the fixture, while #81 is valid. The context therefore has an
    // uncertainty to keep and a missing reference to report at the same time.
    KestDesign d(context_fixture("#1,#3,#80", "#81,#99"), "kest_units_uncertainty_missing");
    ASSERT_TRUE(d.design) << d.messages;
    kest_resolve_units(d.design);
    auto* rep = kest_as<stp_representation>(d.at(90));
    ASSERT_NE(rep, nullptr);
    // Kept before the loop, so that both items ask when the value is already stored on the
    // context.
    kest_rep_keep_declared_uncertainty(rep);
    for (const char* item : {"first item", "second item"}) {
        // Empties the list for each item. Otherwise a note from loading or from the first item
        // could make the second one pass.
        kest_missing_take();
        kest_rep_declared_uncertainty(rep);
        // Exactly one entry is expected, so noting #99 twice for one item fails as well. The
        // uncertainty returned by the call above does not matter here.
        EXPECT_EQ(kest_missing_take(), std::vector<uint32_t>{99}) << item;
    }
}

TEST(KestUnits, MeasureValuesAndConeAngles)
{
    // The two contexts differ in their angle unit: #85, the degree, in the first and no plane
    // angle unit in the second.
    KestDesign degrees(context_fixture("#1,#85,#80", "#81"), "kest_units_cone_deg");
    KestDesign none(context_fixture("#1,#80", "#81"), "kest_units_cone_none");
    ASSERT_TRUE(degrees.design && none.design) << degrees.messages << none.messages;
    if (!measure_read(degrees, 81)) GTEST_SKIP() << "typed measure values are not read yet";
    kest_resolve_units(degrees.design);
    kest_resolve_units(none.design);
    auto* degRep = kest_as<stp_representation>(degrees.at(90));
    auto* noneRep = kest_as<stp_representation>(none.at(90));
    auto* cone30 = kest_as<stp_conical_surface>(degrees.at(93));
    auto* coneHalf = kest_as<stp_conical_surface>(none.at(94));
    EXPECT_EQ(kest_rep_angle_unit(degRep), 21);
    // The stored 30 is read in the degree of the context and returned in radians, about 0.5236.
    // Asking for degrees must give back 30 itself, so that check can be tighter.
    EXPECT_NEAR(kest_cone_semi_angle(cone30, degRep, 22), kPi / 6, 1e-12);
    EXPECT_DOUBLE_EQ(kest_cone_semi_angle(cone30, degRep, 21), 30.0);
    // With no angle unit in the context the stored number counts as radians: 0.5 comes back as it
    // is for unit 22 and as about 28.65 for degrees.
    EXPECT_DOUBLE_EQ(kest_cone_semi_angle(coneHalf, noneRep, 22), 0.5);
    EXPECT_NEAR(kest_cone_semi_angle(coneHalf, noneRep, 21), 0.5 * 180 / kPi, 1e-9);
    // Not an angle unit: no number that could be used as one.
    EXPECT_EQ(kest_cone_semi_angle(cone30, degRep, 2), DBL_MIN);
    EXPECT_EQ(kest_cone_semi_angle(nullptr, degRep, 22), DBL_MIN);

    // #81 is an uncertainty measure, read here through the general measure type, as measure_read
    // does.
    auto* mm = kest_as<stp_measure_with_unit>(degrees.at(81));
    ASSERT_NE(mm, nullptr);
    // Units 0 and 1 give the stored number, 2 is the unit it is already in, and 4 scales 0.001 mm
    // to 1e-6 m. The radian cannot express a length and yields the DBL_MIN marker.
    const struct {
        VornUnitId unit;
        double expected;
    } rows[] = {{0, 0.001}, {1, 0.001}, {2, 0.001}, {4, 1e-6}, {22, DBL_MIN}};
    // The comparison tolerates only a few representable steps, so a plain 0 would not pass for
    // DBL_MIN.
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(kest_measure_value(mm, r.unit), r.expected) << "unit " << r.unit;
    EXPECT_EQ(kest_measure_value(nullptr, 2), DBL_MIN);
}

}  // namespace
