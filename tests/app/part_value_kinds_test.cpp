// Units and values a file gives in a form the program would have to guess from: two units of one
// quantity in the part's context, a real with a fraction where a whole number belongs, an unknown
// where true or false belongs. Each is named and ends the run with status 2; the same values in a form
// that leaves nothing to guess (units that agree, 3. for 3, an unknown in a LOGICAL) slice as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/program_run.h"

namespace {

std::string kinds_source_text(const char* path)
{
    std::ifstream in(std::string(PLYDRUM_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture with the first `from` replaced by `to`; empty when `from` is not in it (a case that no
// longer matches its fixture fails instead of passing on the unchanged file).
std::string kinds_fixture_replaced(const char* path, const std::string& from, const std::string& to)
{
    std::string text = kinds_source_text(path);
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

struct KindCase {
    const char* caption;
    std::string text;
    int status;
    const char* says;  // a line, or the start of one, the run prints ("" when nothing is to be said)
};

// Runs each case's file through the program (three layers, their CLI file discarded) and checks its
// status and message.
void run_kind_cases(const KindCase* cases, size_t count)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    char pattern[] = "/tmp/plydrum_kinds_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (size_t i = 0; i < count; ++i) {
        const KindCase& c = cases[i];
        SCOPED_TRACE(c.caption);
        ASSERT_FALSE(c.text.empty()) << "the fixture no longer holds the text the case replaces";
        std::ofstream(dir + "/part.stp", std::ios::binary) << c.text;
        const ProgramOutcome o = run_plydrum_program("part.stp -first 1 -last 3 -o part.cli", dir);
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// `text` with the first `from` replaced by `to`; empty when `from` is not in it.
std::string kinds_text_replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos || text.empty() ? std::string() : text.replace(at, from.size(), to);
}

const char kKindsCube[] = "samples/cube.stp";

// The 10 mm cube with its context's units `units` (in place of its millimetre, radian and steradian
// #163, #164, #165) and the instances `extra` added (ids from #170).
std::string kinds_cube_units(const std::string& units, const std::string& extra = "")
{
    const std::string text = kinds_fixture_replaced(kKindsCube, "GLOBAL_UNIT_ASSIGNED_CONTEXT((#163,#164,#165))",
                                              "GLOBAL_UNIT_ASSIGNED_CONTEXT((" + units + "))");
    return kinds_text_replaced(text, "#168=", extra + "#168=");
}

const char kKindsCentimetre[] = "#170=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));\n";
const char kKindsMillimetre[] = "#170=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
// A millimetre written as 1 times the cube's own: the same unit in another form.
const char kKindsMillimetreByFactor[] = "#170=(CONVERSION_BASED_UNIT('MILLIMETRE',#171)LENGTH_UNIT()NAMED_UNIT(*));\n"
                                   "#171=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#163);\n";
const char kKindsDegree[] = "#170=(CONVERSION_BASED_UNIT('DEGREE',#171)NAMED_UNIT(*)PLANE_ANGLE_UNIT());\n"
                       "#171=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#164);\n";

TEST(PartUnits, UnitsOfOneQuantityThatDisagreeAreNamed)
{
    const KindCase cases[] = {
        {"centimetre before millimetre", kinds_cube_units("#170,#163,#164,#165", kKindsCentimetre), 2,
         "Context #167 of shape #168 gives 2 length units that disagree: #170 (centimetre), #163 (millimetre)"},
        {"millimetre before centimetre", kinds_cube_units("#163,#170,#164,#165", kKindsCentimetre), 2,
         "Context #167 of shape #168 gives 2 length units that disagree: #163 (millimetre), #170 (centimetre)"},
        {"degree beside radian", kinds_cube_units("#163,#164,#170,#165", kKindsDegree), 2,
         "Context #167 of shape #168 gives 2 plane angle units that disagree: #164 (radian), #170 (degree)"},
        {"millimetre twice", kinds_cube_units("#170,#163,#164,#165", kKindsMillimetre), 0, "Done processing shape"},
        {"millimetre as a factor of it", kinds_cube_units("#163,#170,#164,#165", kKindsMillimetreByFactor), 0,
         "Done processing shape"},
    };
    run_kind_cases(cases, std::size(cases));
}

const char kKindsSplineCylinder[] = "tests/app/data/solids/cylinder_rational_bspline.stp";
const char kKindsSplineRim[] = "B_SPLINE_CURVE(2,(#5,#6,#7,#8,#9,#10,#11,#12,#13),.CIRCULAR_ARC.,.T.,.F.) "
                          "B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3)";
const char kKindsPrism[] = "tests/app/data/solids/tessellated_l_prism.stp";
const char kKindsTrimmedRims[] = "tests/app/data/solids/cylinder_trimmed_senses_reversed.stp";

std::string kinds_spline_rim(const char* degree, const char* multiplicities)
{
    return kinds_fixture_replaced(kKindsSplineCylinder, kKindsSplineRim,
                            std::string("B_SPLINE_CURVE(") + degree +
                                ",(#5,#6,#7,#8,#9,#10,#11,#12,#13),.CIRCULAR_ARC.,.T.,.F.) "
                                "B_SPLINE_CURVE_WITH_KNOTS(" + multiplicities);
}

TEST(PartValues, FractionsForWholeNumbersAndUnknownsForBooleansAreErrorsOfThePart)
{
    const KindCase cases[] = {
        {"a degree of 2.7", kinds_spline_rim("2.7", "(3,2,2,2,3)"), 2,
         "Attribute 'degree': the real 2.7 is no whole number and is read as 2"},
        {"multiplicities of 3.4", kinds_spline_rim("2", "(3.4,2,2,2,3.4)"), 2,
         "Attribute 'knot_multiplicities': the real 3.4 is no whole number and is read as 3"},
        {"a surface's multiplicity of 2.5",
         kinds_fixture_replaced(kKindsSplineCylinder, "B_SPLINE_SURFACE_WITH_KNOTS((3,2,2,2,3),(2,2),",
                                "B_SPLINE_SURFACE_WITH_KNOTS((3,2,2,2,3),(2.5,2),"),
         2, "Attribute 'v_multiplicities': the real 2.5 is no whole number and is read as 2"},
        {"a degree of 2.", kinds_spline_rim("2.", "(3,2,2,2,3)"), 0, "Attribute 'degree': Converting 'real' value to 'integer'."},
        {"a triangle's index 2.9", kinds_fixture_replaced(kKindsPrism, "((1,4,3),(1,3,2))", "((1,4,3),(1,3,2.9))"), 2,
         "Attribute 'triangles': the real 2.9 is no whole number and is read as 2"},
        {"an unknown face sense", kinds_fixture_replaced(kKindsCube, "#156=ADVANCED_FACE('',(#150),#155,.T.);",
                                                   "#156=ADVANCED_FACE('',(#150),#155,.U.);"),
         2, "Attribute 'same_sense': .U. where a BOOLEAN belongs is read as true."},
        {"an unknown edge sense", kinds_fixture_replaced(kKindsCube, "#30=ORIENTED_EDGE('',*,*,#29,.T.);",
                                                   "#30=ORIENTED_EDGE('',*,*,#29,.U.);"),
         2, "Attribute 'orientation': .U. where a BOOLEAN belongs is read as true."},
        {"an unknown trim sense",
         kinds_fixture_replaced(kKindsTrimmedRims, "(PARAMETER_VALUE(3.141592653589793)),.T.,.PARAMETER.);\n#16=",
                          "(PARAMETER_VALUE(3.141592653589793)),.U.,.PARAMETER.);\n#16="),
         2, "Attribute 'sense_agreement': .U. where a BOOLEAN belongs is read as true."},
        // A LOGICAL may be unknown: a closed curve flag of .U. is read as it is.
        {"an unknown closed-curve flag",
         kinds_text_replaced(kinds_spline_rim("2", "(3,2,2,2,3)"), ".CIRCULAR_ARC.,.T.,.F.)", ".CIRCULAR_ARC.,.U.,.F.)"), 0,
         "Done processing shape"},
    };
    run_kind_cases(cases, std::size(cases));
}

}  // namespace
