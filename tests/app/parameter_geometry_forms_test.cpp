// One cylinder (radius 5, z = 0 to 10) written with its geometry given by parameters: vertices as a
// point on a curve or a surface, rims as offsets of other circles. Each form must slice with status 0
// to the sections of the file as written; each damaged form must end with status 2 and one line naming
// the instance, never a crash or another solid.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/cylinder_forms.h"

namespace fs = std::filesystem;

namespace parameter_forms {

// The text with `from` (which must be there) replaced by `to`.
std::string swapped(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos) return std::string();
    return text.replace(at, from.size(), to);
}

// Instances added before the end of the data section.
std::string with(std::string text, const std::string& instances)
{
    if (text.empty()) return text;
    return text.replace(text.find("ENDSEC;", text.find("DATA;")), 0, instances);
}

const char* const kBottomVertex = "#17=CARTESIAN_POINT('',(5.,0.,0.));";
const char* const kTopVertex = "#19=CARTESIAN_POINT('',(5.,0.,10.));";

// The context's plane angle unit the degree, and the seam's second pcurve at 360 degrees.
std::string in_degrees(const std::string& text)
{
    std::string out = swapped(text, "#87=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );",
                              "#87=( CONVERSION_BASED_UNIT('DEGREE',#9001) NAMED_UNIT(#9002) PLANE_ANGLE_UNIT() );");
    out = swapped(out, "#59=CARTESIAN_POINT('',(6.28318530717959,0.));", "#59=CARTESIAN_POINT('',(360.,0.));");
    return with(out, "#9000=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
                     "#9001=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#9000);\n"
                     "#9002=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n");
}

// Both vertices placed by parameters: `bottom` and `top` replace their cartesian points.
std::string vertices(const std::string& text, const std::string& bottom, const std::string& top)
{
    return swapped(swapped(text, kBottomVertex, bottom), kTopVertex, top);
}

// The bottom rim #21 (radius 5 about the axis) as the offset by `distance` of a circle of radius
// `radius` with `reference` as the offset's ref_direction.
std::string offset_rim(const std::string& text, const std::string& radius, const std::string& distance,
                       const std::string& reference)
{
    return with(swapped(text, "#21=CIRCLE('',#5,5.);", "#21=OFFSET_CURVE_3D('',#9010," + distance + ",.F.," + reference + ");"),
                "#9010=CIRCLE('',#5," + radius + ");\n#9011=DIRECTION('',(0.,0.,1.));\n"
                "#9012=DIRECTION('',(0.,0.,-1.));\n#9013=DIRECTION('',(0.,0.,0.));\n"
                "#9014=DIRECTION('',(1.,0.,0.));\n");
}

// The bottom rim #21 as a trimmed curve on the offset by 1 (ref_direction `reference`) of a circle of
// radius 4, from `first` to one turn.
std::string trimmed_offset_rim(const std::string& text, const std::string& reference, const std::string& first,
                               const std::string& turn = "6.28318530717959")
{
    return with(swapped(offset_rim(text, "4.", "1.", reference), "#21=OFFSET_CURVE_3D('',#9010,1.,.F.," + reference + ");",
                        "#21=TRIMMED_CURVE('',#9015,(PARAMETER_VALUE(" + first + ")),(PARAMETER_VALUE(" + turn + ")),.T.,"
                        ".PARAMETER.);"),
                "#9015=OFFSET_CURVE_3D('',#9010,1.,.F.," + reference + ");\n");
}

// A B-spline along the seam from z = 0 to 10, on knots 2 to 4.
const char* const kSeamSpline =
    "#9020=CARTESIAN_POINT('',(5.,0.,0.));\n#9021=CARTESIAN_POINT('',(5.,0.,10.));\n"
    "#9022=B_SPLINE_CURVE_WITH_KNOTS('',1,(#9020,#9021),.UNSPECIFIED.,.F.,.F.,(2,2),(2.,4.),.UNSPECIFIED.);\n";

// Open conics, a polyline and an offset line through the vertices: a parabola (focal length 1 about
// (4, -2, 0)) through the bottom one at 1, a hyperbola (semi-axes 2 and 3 in the plane y = 0) through the
// top one at 1, a polyline from z = -3 through both (at 2 and 2.5), and the line x = 4 offset by 1 to x = 5.
const char* const kCurvesThroughVertices =
    "#9030=CARTESIAN_POINT('',(4.,-2.,0.));\n#9031=AXIS2_PLACEMENT_3D('',#9030,#3,#4);\n#9032=PARABOLA('',#9031,1.);\n"
    "#9033=CARTESIAN_POINT('',(1.9138387303695126,0.,6.474396419068595));\n#9034=DIRECTION('',(0.,-1.,0.));\n"
    "#9035=AXIS2_PLACEMENT_3D('',#9033,#9034,#4);\n#9036=HYPERBOLA('',#9035,2.,3.);\n"
    "#9037=HYPERBOLA('',#9035,2.,-3.);\n"
    "#9040=CARTESIAN_POINT('',(5.,0.,-3.));\n#9041=CARTESIAN_POINT('',(5.,0.,0.));\n"
    "#9042=CARTESIAN_POINT('',(5.,0.,20.));\n#9043=POLYLINE('',(#9040,#9041,#9042));\n#9044=POLYLINE('',(#9040));\n"
    "#9050=CARTESIAN_POINT('',(4.,0.,0.));\n#9051=VECTOR('',#3,1.);\n#9052=LINE('',#9050,#9051);\n"
    "#9053=OFFSET_CURVE_3D('',#9052,1.,.F.,#9034);\n#9054=OFFSET_CURVE_3D('',#9052,1.,.F.,#3);\n";

// A vertex given on one of those curves, the other vertex as written.
std::string on_curves(const std::string& text, const std::string& bottom, const std::string& top)
{
    return with(vertices(text, bottom.empty() ? kBottomVertex : bottom, top.empty() ? kTopVertex : top),
                kCurvesThroughVertices);
}

// The seam's line #52 (x = 5) replaced by the offset by `distance` of the line x = 4 (#9052 of the
// curves below) towards x.
std::string offset_seam(const std::string& text, const std::string& distance)
{
    return with(swapped(text, "#65=SEAM_CURVE('',#52,", "#65=SEAM_CURVE('',#9060,"),
                "#9060=OFFSET_CURVE_3D('',#9052," + distance + ",.F.,#9034);\n" + kCurvesThroughVertices);
}

struct FormCase {
    const char* name;
    std::string bytes;
    int status;
    const char* message;  // expected in the output (status 2 only)
};

std::vector<FormCase> forms(const std::string& written)
{
    const std::string degrees = in_degrees(written);
    return {
        {"vertices on the rim circle and the cylinder, radians",
         vertices(written, "#17=POINT_ON_CURVE('',#21,6.28318530717959);", "#19=POINT_ON_SURFACE('',#14,0.,10.);"), 0,
         ""},
        {"vertices on the rim circle and the cylinder, degrees",
         vertices(degrees, "#17=POINT_ON_CURVE('',#21,360.);", "#19=POINT_ON_SURFACE('',#14,360.,10.);"), 0, ""},
        {"vertices on the seam line (magnitude 10) and the top plane",
         vertices(written, "#17=POINT_ON_CURVE('',#52,0.);", "#19=POINT_ON_SURFACE('',#16,5.,0.);"), 0, ""},
        {"vertices on a B-spline by its knots, one through a trimmed curve",
         with(vertices(written, "#17=POINT_ON_CURVE('',#9022,2.);", "#19=POINT_ON_CURVE('',#9023,4.);"),
              std::string(kSeamSpline) +
                  "#9023=TRIMMED_CURVE('',#9022,(PARAMETER_VALUE(2.)),(PARAMETER_VALUE(4.)),.T.,.PARAMETER.);\n"),
         0, ""},
        {"bottom rim the offset of a circle of radius 4", offset_rim(written, "4.", "1.", "#9011"), 0, ""},
        {"bottom rim the offset of a circle of radius 6, inward", offset_rim(written, "6.", "-1.", "#9011"), 0, ""},
        {"bottom rim the offset of a circle of radius 6, reference reversed", offset_rim(written, "6.", "1.", "#9012"),
         0, ""},
        {"bottom rim the offset of a circle of radius 4, degrees", offset_rim(degrees, "4.", "1.", "#9011"), 0, ""},
        // 5 um inside its vertex, as a writer may round it: the rim is drawn to the vertex.
        {"bottom rim the offset of a circle of radius 3.995", offset_rim(written, "3.995", "1.", "#9011"), 0, ""},
        {"seam the offset of the line x = 4 by 1", offset_seam(written, "1."), 0, ""},
        {"seam the offset of the line x = 4 by 0.995, 5 um inside its vertices", offset_seam(written, "0.995"), 0, ""},
        {"vertices on a parabola and a hyperbola",
         on_curves(written, "#17=POINT_ON_CURVE('',#9032,1.);", "#19=POINT_ON_CURVE('',#9036,1.);"), 0, ""},
        {"vertices on a polyline by segment and fraction",
         on_curves(written, "#17=POINT_ON_CURVE('',#9043,2.);", "#19=POINT_ON_CURVE('',#9043,2.5);"), 0, ""},
        {"vertices on an offset line and on pcurves of the cylinder",
         on_curves(written, "#17=POINT_ON_CURVE('',#27,0.);", "#19=POINT_ON_CURVE('',#9053,10.);"), 0, ""},
        {"vertex on the seam's pcurve", on_curves(written, "", "#19=POINT_ON_CURVE('',#58,10.);"), 0, ""},
        {"bottom rim a trimmed offset of a circle of radius 4", trimmed_offset_rim(written, "#9011", "0."), 0, ""},
        {"bottom rim a trimmed offset, trims in degrees", trimmed_offset_rim(degrees, "#9011", "0.", "360."), 0, ""},
        // Damaged forms.
        {"trimmed offset whose reference meets the tangent",
         trimmed_offset_rim(written, "#9014", "0."), 2, "Trimmed curve #21: offset_curve_3d #9015 has no offset direction"},
        {"vertex beyond a polyline's last point", on_curves(written, "", "#19=POINT_ON_CURVE('',#9043,3.5);"), 2,
         "Vertex #20: its point #19 (point_on_curve) is not placed: its parameter 3.5 lies outside the range 1 to 3 "
         "of polyline #9043"},
        {"vertex on a polyline of one point", on_curves(written, "#17=POINT_ON_CURVE('',#9044,1.);", ""), 2,
         "Vertex #18: its point #17 (point_on_curve) is not placed: its polyline #9044 has fewer than two points"},
        // The curve is read once for both points: the second is refused for the same reason.
        {"both vertices on one polyline of one point",
         on_curves(written, "#17=POINT_ON_CURVE('',#9044,1.);", "#19=POINT_ON_CURVE('',#9044,1.);"), 2,
         "Vertex #20: its point #19 (point_on_curve) is not placed: its polyline #9044 has fewer than two points"},
        {"vertex on a hyperbola of negative size", on_curves(written, "", "#19=POINT_ON_CURVE('',#9037,1.);"), 2,
         "Vertex #20: its point #19 (point_on_curve) is not placed: its hyperbola #9037 has no usable size"},
        {"vertex on an offset whose reference runs along its basis",
         on_curves(written, "", "#19=POINT_ON_CURVE('',#9054,10.);"), 2,
         "Vertex #20: its point #19 (point_on_curve) is not placed: offset_curve_3d #9054 has no offset direction at 10"},
        {"vertex beyond a hyperbola's reach", on_curves(written, "", "#19=POINT_ON_CURVE('',#9036,1e300);"), 2,
         "Vertex #20: its point #19 (point_on_curve) is not placed: its parameter 1e+300 takes hyperbola #9036 beyond "
         "any place"},
        {"vertex beyond a B-spline's knots",
         with(vertices(written, "#17=POINT_ON_CURVE('',#9022,5.);", kTopVertex), kSeamSpline), 2,
         "Vertex #18: its point #17 (point_on_curve) is not placed: its parameter 5 lies outside the knot range 2 to 4"},
        {"vertex on no curve", vertices(written, "#17=POINT_ON_CURVE('',$,0.);", kTopVertex), 2,
         "Vertex #18: its point #17 (point_on_curve) is not placed: it has no basis curve"},
        {"vertex on no surface",
         vertices(written, kBottomVertex, "#19=POINT_ON_SURFACE('',$,0.,10.);"), 2,
         "Vertex #20: its point #19 (point_on_surface) is not placed: it has no basis surface"},
        {"offset of no curve",
         swapped(offset_rim(written, "4.", "1.", "#9011"), "OFFSET_CURVE_3D('',#9010,", "OFFSET_CURVE_3D('',$,"), 2,
         "#21: offset_curve_3d without a basis curve"},
        {"offset of a line of no length",
         with(swapped(offset_rim(written, "4.", "1.", "#9011"), "OFFSET_CURVE_3D('',#9010,", "OFFSET_CURVE_3D('',#9016,"),
              "#9015=VECTOR('',#9014,0.);\n#9016=LINE('',#17,#9015);\n"),
         2, "#21: offset_curve_3d whose basis line #9016 has no usable direction"},
        {"offset with a zero reference", offset_rim(written, "4.", "1.", "#9013"), 2,
         "#21: offset_curve_3d whose ref_direction has no length"},
        // The reference then runs along the circle a quarter of the way round: no offset direction there.
        {"offset with its reference in the circle's plane", offset_rim(written, "4.", "1.", "#9014"), 2,
         "#21: offset_curve_3d whose ref_direction runs along its basis curve (at its parameter 0.25)"},
        {"offset across the circle's centre", offset_rim(written, "4.", "-5.", "#9011"), 2,
         "#21: offset_curve_3d that takes circle #9010 across its centre"},
        {"offset of the wrong size", offset_rim(written, "4.", "2.", "#9011"), 2,
         "Edge #66: a vertex lies 1 off the edge's curve, more than the vertex gap bound 0.05"},
    };
}

// Each form slices as the cylinder, or ends with its status and message.
void expect_forms(const std::vector<FormCase>& cases, const std::string& scratch)
{
    const fs::path dir = fs::temp_directory_path() / (scratch + std::to_string(getpid()));
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty()) << "the fixture no longer holds what the form replaces";
        const ProgramOutcome run = run_cylinder_form(dir, "part.stp", c.bytes);
        if (c.status == 0) {
            expect_cylinder_sections(dir, run);
            continue;
        }
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    fs::remove_all(dir);
}

// The cylinder whose edges are given only by lines in its parameter plane, its surface #5 written as a
// swept surface: the lines' (u, v) stand in the swept surface's own parameters.
const char* const kCylinder = "#5=CYLINDRICAL_SURFACE('',#4,5.);";

std::string swept(const std::string& text, const std::string& surface)
{
    return with(swapped(text, kCylinder, "#5=" + surface + ";"),
                "#9100=CIRCLE('',#4,5.);\n#9101=VECTOR('',#2,1.);\n#9102=VECTOR('',#2,2.);\n#9103=VECTOR('',#2,0.);\n"
                "#9104=CARTESIAN_POINT('',(5.,0.,0.));\n#9105=LINE('',#9104,#9101);\n"
                "#9106=AXIS1_PLACEMENT('',#1,#2);\n"
                // The circle of radius 5 as a rational B-spline on knots 0 to 4, a quarter each.
                "#9110=CARTESIAN_POINT('',(5.,0.,0.));\n#9111=CARTESIAN_POINT('',(5.,5.,0.));\n"
                "#9112=CARTESIAN_POINT('',(0.,5.,0.));\n#9113=CARTESIAN_POINT('',(-5.,5.,0.));\n"
                "#9114=CARTESIAN_POINT('',(-5.,0.,0.));\n#9115=CARTESIAN_POINT('',(-5.,-5.,0.));\n"
                "#9116=CARTESIAN_POINT('',(0.,-5.,0.));\n#9117=CARTESIAN_POINT('',(5.,-5.,0.));\n"
                "#9120=( BOUNDED_CURVE() B_SPLINE_CURVE(2,(#9110,#9111,#9112,#9113,#9114,#9115,#9116,#9117,#9110),"
                ".CIRCULAR_ARC.,.T.,.F.) B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,1.,2.,3.,4.),.UNSPECIFIED.) "
                "CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE((1.,0.707106781186548,1.,"
                "0.707106781186548,1.,0.707106781186548,1.,0.707106781186548,1.)) REPRESENTATION_ITEM('') );\n");
}

// Profiles x = 5 along z for the revolution about the axis: a polyline from z = 0 to 10 (its parameter 1
// to 2, to which the pcurves' v then runs) and a polyline of one point.
std::string revolved(const std::string& text, const std::string& profile)
{
    return with(swept(text, "SURFACE_OF_REVOLUTION('',#" + profile + ",#9106)"),
                "#9142=CARTESIAN_POINT('',(5.,0.,10.));\n#9143=POLYLINE('',(#9104,#9142));\n"
                "#9144=POLYLINE('',(#9104));\n");
}

// The pcurves' v moved from 0 to 10 onto 1 to 2.
std::string v_one_to_two(const std::string& text)
{
    return swapped(swapped(swapped(text, "#10=CARTESIAN_POINT('',(0.,0.));", "#10=CARTESIAN_POINT('',(0.,1.));"),
                           "#18=CARTESIAN_POINT('',(0.,10.));", "#18=CARTESIAN_POINT('',(0.,2.));"),
                   "#26=CARTESIAN_POINT('',(0.,0.));", "#26=CARTESIAN_POINT('',(0.,1.));");
}

std::string pcurves_in_degrees(const std::string& text)
{
    return with(swapped(text, "#62=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );",
                        "#62=( CONVERSION_BASED_UNIT('DEGREE',#9001) NAMED_UNIT(#9002) PLANE_ANGLE_UNIT() );"),
                "#9000=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
                "#9001=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#9000);\n"
                "#9002=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n");
}

std::vector<FormCase> swept_forms(const std::string& written)
{
    const std::string extruded = "SURFACE_OF_LINEAR_EXTRUSION('',#9100,#9101)";
    return {
        {"extruded circle", swept(written, extruded), 0, ""},
        {"extruded circle, degrees", swept(pcurves_in_degrees(written), extruded), 0, ""},
        {"extruded circle by a vector of magnitude 2",
         swapped(swept(written, "SURFACE_OF_LINEAR_EXTRUSION('',#9100,#9102)"), "#18=CARTESIAN_POINT('',(0.,10.));",
                 "#18=CARTESIAN_POINT('',(0.,5.));"),
         0, ""},
        {"extruded B-spline circle on knots 0 to 4", swept(written, "SURFACE_OF_LINEAR_EXTRUSION('',#9120,#9101)"), 0,
         ""},
        {"extruded circle, its vertices on it",
         swapped(swapped(swept(written, extruded), "#6=CARTESIAN_POINT('',(5.,0.,0.));", "#6=POINT_ON_SURFACE('',#5,0.,0.);"),
                 "#8=CARTESIAN_POINT('',(5.,0.,10.));", "#8=POINT_ON_SURFACE('',#5,6.28318530717959,10.);"),
         0, ""},
        {"revolved line", swept(written, "SURFACE_OF_REVOLUTION('',#9105,#9106)"), 0, ""},
        {"revolved line, degrees", swept(pcurves_in_degrees(written), "SURFACE_OF_REVOLUTION('',#9105,#9106)"), 0, ""},
        {"revolved polyline", revolved(v_one_to_two(written), "9143"), 0, ""},
        {"revolved polyline of one point", revolved(v_one_to_two(written), "9144"), 2,
         "pcurve not built: its polyline #9144 has fewer than two points"},
        {"revolved polyline, pcurves beyond it", revolved(written, "9143"), 2,
         "lies outside the range 1 to 2 of polyline #9143"},
        {"extruded by a vector of no length", swept(written, "SURFACE_OF_LINEAR_EXTRUSION('',#9100,#9103)"), 2,
         "pcurve not built: surface_of_linear_extrusion #5 has no extrusion vector"},
    };
}

TEST(ParameterGeometryForms, PcurvesOnSweptSurfacesStandInTheirOwnParameters)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    const std::string written = read_solid_fixture("cylinder_pcurve_edges.stp");
    ASSERT_FALSE(written.empty());
    expect_forms(swept_forms(written), "plydrum-swept-pcurves-");
}

TEST(ParameterGeometryForms, EachFormSlicesAsWrittenAndEachDamagedFormIsNamed)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    const std::string written = read_solid_fixture("cylinder_seam_and_surface_curves.stp");
    ASSERT_FALSE(written.empty());
    expect_forms(forms(written), "plydrum-parameter-forms-");
}

}  // namespace parameter_forms
