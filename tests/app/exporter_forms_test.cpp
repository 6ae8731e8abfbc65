// One solid written in the forms CAD exporters use for instances and bytes: each form of the file must
// slice with status 0 to the same sections as the file as written (a cylinder of radius 5 from z = 0
// to 10 whose edges are surface and seam curves with their pcurves).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "support/cylinder_forms.h"
#include "support/gzip_bytes.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// Each match of `pattern` replaced by what `with` makes of it.
std::string replace_each(const std::string& text, const std::regex& pattern,
                         const std::function<std::string(const std::smatch&)>& with)
{
    std::string out;
    auto from = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        out.append(from, (*it)[0].first);
        out += with(*it);
        from = (*it)[0].second;
    }
    out.append(from, text.cend());
    return out;
}

std::string flipped(const std::string& flag) { return flag == "T" ? "F" : "T"; }

// Every oriented edge over an oriented edge of the edge curve run the other way, its own orientation
// turned to mean the same.
std::string oriented_edges_nested(const std::string& text)
{
    const std::regex edge(R"(#(\d+)=ORIENTED_EDGE\('',\*,\*,#(\d+),\.([TF])\.\);)");
    return replace_each(text, edge, [](const std::smatch& m) {
        const std::string inner = "#" + std::to_string(std::stoi(m[1]) + 1000);
        return "#" + m[1].str() + "=ORIENTED_EDGE('',*,*," + inner + ",." + flipped(m[3]) + ".);\n" + inner +
               "=ORIENTED_EDGE('',*,*,#" + m[2].str() + ",.F.);";
    });
}

// Every face in a closed shell behind an oriented face of orientation .F. whose face element states
// its sense and bounds the other way round (the same points, facing the other way).
std::string oriented_faces_reversed(const std::string& text)
{
    std::string out = replace_each(text, std::regex(R"((ADVANCED_FACE\('',\([^)]*\),#\d+,\.)([TF])\.\))"),
                                   [](const std::smatch& m) { return m[1].str() + flipped(m[2]) + ".)"; });
    out = replace_each(out, std::regex(R"((FACE_(OUTER_)?BOUND\('',#\d+,\.)([TF])\.\))"),
                       [](const std::smatch& m) { return m[1].str() + flipped(m[3]) + ".)"; });
    std::string faces;
    const std::regex id(R"(#(\d+))");
    out = replace_each(out, std::regex(R"(CLOSED_SHELL\('',\(([^)]*)\)\))"), [&](const std::smatch& m) {
        std::string list;
        const std::string ids = m[1];
        for (std::sregex_iterator it(ids.begin(), ids.end(), id), end; it != end; ++it) {
            const std::string wrapper = "#" + std::to_string(std::stoi((*it)[1]) + 2000);
            faces += wrapper + "=ORIENTED_FACE('',*," + (*it)[0].str() + ",.F.);\n";
            list += (list.empty() ? "" : ",") + wrapper;
        }
        return "CLOSED_SHELL('',(" + list + "))";
    });
    return out.replace(out.find("ENDSEC;", out.find("DATA;")), 0, faces);
}

std::string solid_shell_oriented(const std::string& text)
{
    std::string out = replace_each(text, std::regex(R"(MANIFOLD_SOLID_BREP\('',(#\d+)\);)"), [](const std::smatch& m) {
        return "MANIFOLD_SOLID_BREP('',#9001);\n#9001=ORIENTED_CLOSED_SHELL('',*," + m[1].str() + ",.T.);";
    });
    return out;
}

// Surface and seam curves with their pcurves in the other order, the master representation naming the
// second pcurve.
std::string pcurves_swapped(const std::string& text)
{
    return replace_each(text, std::regex(R"((SURFACE_CURVE|SEAM_CURVE)\('',(#\d+),\((#\d+),(#\d+)\),\.CURVE_3D\.\))"),
                        [](const std::smatch& m) {
                            return m[1].str() + "(''," + m[2].str() + ",(" + m[4].str() + "," + m[3].str() +
                                   "),.PCURVE_S2.)";
                        });
}

std::string intersection_curves(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(=SURFACE_CURVE\()"), "=INTERSECTION_CURVE(");
}

// The length unit with its dimensions written out, and the context's units in the other order.
std::string units_spelled_out(const std::string& text)
{
    std::string out = std::regex_replace(text, std::regex(R"(LENGTH_UNIT\(\) NAMED_UNIT\(\*\))"),
                                         "LENGTH_UNIT() NAMED_UNIT(#9002)");
    out = std::regex_replace(out, std::regex(R"(GLOBAL_UNIT_ASSIGNED_CONTEXT\(\((#\d+),(#\d+),(#\d+)\)\))"),
                             "GLOBAL_UNIT_ASSIGNED_CONTEXT(($3,$2,$1))");
    return out.replace(out.find("ENDSEC;", out.find("DATA;")), 0, "#9002=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n");
}

// Every string of four characters or more broken over two lines (the line break is no part of it).
std::string strings_split(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"('([^'\n]{2})([^'\n]{2,})')"), "'$1\r\n$2'");
}

// Comments over several lines, holding ';', quotes and '*', between the parameters of every list.
std::string comments_in_lists(const std::string& text)
{
    const size_t data = text.find("DATA;");
    return text.substr(0, data) +
           std::regex_replace(text.substr(data), std::regex(R"(,#)"), ",/* an exporter's;\n * note */#");
}

std::string escaped_names(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(SHAPE_REPRESENTATION\('([^']*)')"),
                              R"(SHAPE_REPRESENTATION('$1\S\i\X2\00E9\X0\')");
}

struct FormCase {
    const char* name;
    const char* file;  // the name it is written under
    std::function<std::string(const std::string&)> form;
};

const FormCase kForms[] = {
    // Refused as no valid B-rep while each face using one was lost and the run wrote no CLI.
    {"oriented edges of oriented edges", "part.stp", oriented_edges_nested},
    {"faces behind oriented faces reversed twice", "part.stp", oriented_faces_reversed},
    {"solid on an oriented closed shell", "part.stp", solid_shell_oriented},
    {"pcurves swapped, master .PCURVE_S2.", "part.stp", pcurves_swapped},
    {"intersection curves", "part.stp", intersection_curves},
    {"units spelled out, in the other order", "part.stp", units_spelled_out},
    // Read without its units: the run ended with status 2, the length unit unknown.
    {"context without its geometric leaf", "part.stp",
     [](std::string t) { return std::regex_replace(t, std::regex(R"(\( GEOMETRIC_REPRESENTATION_CONTEXT\(3\) )"), "( "); }},
    {"CR line ends", "part.stp", [](std::string t) { return std::regex_replace(t, std::regex("\n"), "\r"); }},
    {"strings broken over lines", "part.stp", strings_split},
    {"comments in lists", "part.stp", comments_in_lists},
    {"escaped names", "part.stp", escaped_names},
    {"byte order mark, no final line end", "part.stp",
     [](std::string t) { return "\xEF\xBB\xBF" + t.substr(0, t.find_last_not_of("\r\n") + 1); }},
    {"gzip as .stp.gz", "part.stp.gz", gzip_bytes},
    {"gzip as .stp", "part.stp", gzip_bytes},
};

TEST(ExporterForms, EveryFormSlicesAsTheFileAsWritten)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    const std::string written = read_solid_fixture("cylinder_seam_and_surface_curves.stp");
    ASSERT_FALSE(written.empty());
    const fs::path dir = fs::temp_directory_path() / ("plydrum-exporter-forms-" + std::to_string(getpid()));
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.form(written);
        ASSERT_NE(bytes, written);
        expect_cylinder_sections(dir, run_cylinder_form(dir, c.file, bytes));
    }
    fs::remove_all(dir);
}

}  // namespace
