// Runs a user can act on: each refusal or loss is named with its cause on the run's first message
// line (after the lines naming the file, shape and item, and the layer progress), with its status; a
// refused run ends by saying that no CLI file was written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/number_text.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string cube_text()
{
    std::ifstream in(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// The cube with `extra` instances added before the end of its data section.
std::string cube_plus(std::string text, const std::string& extra)
{
    return replaced(std::move(text), "ENDSEC;\nEND-ISO", extra + "ENDSEC;\nEND-ISO");
}

// `count` instances #start.. of `form` ("ORIENTED_FACE('',*,%s,.T.)"), each on the one before, the
// first on `base`; answers the text, `last` the id of the last.
std::string chain(const char* form, const std::string& base, int start, int count, std::string* last)
{
    std::string text, prev = base;
    for (int i = 0; i < count; ++i) {
        const std::string id = "#" + std::to_string(start + i);
        text += id + "=" + replaced(form, "%s", prev) + ";\n";
        prev = id;
    }
    *last = prev;
    return text;
}

std::string oriented_face_chain()
{
    std::string last;
    const std::string links = chain("ORIENTED_FACE('',*,%s,.T.)", "#56", 1000, 150, &last);
    return cube_plus(replaced(cube_text(), "CLOSED_SHELL('',(#56,", "CLOSED_SHELL('',(" + last + ","), links);
}

std::string oriented_shell_chain()
{
    std::string last;
    const std::string links = chain("ORIENTED_CLOSED_SHELL('',*,%s,.T.)", "#157", 1000, 150, &last);
    return cube_plus(replaced(cube_text(), "MANIFOLD_SOLID_BREP('cube',#157)", "MANIFOLD_SOLID_BREP('cube'," + last + ")"),
                     links);
}

std::string offset_surface_chain()
{
    std::string last;
    const std::string links = chain("OFFSET_SURFACE('',%s,0.,.F.)", "#55", 3000, 40, &last);
    return cube_plus(replaced(cube_text(), "ADVANCED_FACE('',(#50),#55,.T.)", "ADVANCED_FACE('',(#50)," + last + ",.T.)"),
                     links);
}

// The cube with a REFERENCE section naming an instance of another file, listed by its shell as a
// face (`oriented`: through an oriented face).
std::string external_face(bool oriented)
{
    std::string text = replaced(cube_text(), "ENDSEC;\nDATA;", "ENDSEC;\nREFERENCE;\n#2000=<other.stp#f1>;\nENDSEC;\nDATA;");
    text = replaced(text, "CLOSED_SHELL('',(#56,", oriented ? "CLOSED_SHELL('',(#2001," : "CLOSED_SHELL('',(#2000,");
    return oriented ? cube_plus(text, "#2001=ORIENTED_FACE('',*,#2000,.T.);\n") : text;
}

// The first line of the output that is not one of the lines every run prints on its way.
std::string first_message(const std::string& out)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const bool routine = line.rfind("Filename = ", 0) == 0 || line.rfind("Writing to Cli file: ", 0) == 0 ||
                             line == "Processing" || line.rfind("Shape: #", 0) == 0 || line.rfind("Item: #", 0) == 0 ||
                             line.rfind("write_shell: ", 0) == 0 || line.rfind("===Slice layer: ", 0) == 0;
        if (!routine) return line;
    }
    return "";
}

std::string last_line(const std::string& out)
{
    const size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = out.rfind('\n', end);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

struct MessageCase {
    const char* name;
    const char* file;  // written into the run's folder ("" none)
    std::string (*text)();
    const char* args;
    int status;
    const char* first;  // the first message line
    const char* last;   // the last line (nullptr: not checked)
};

const MessageCase kCases[] = {
    {"missing input", "", nullptr, "missing.stp -o out.cli", 2,
     "Could not read design: missing.stp: No such file or directory", nullptr},
    {"xz input", "cube.stp.xz", [] { return std::string("\xFD" "7zXZ\0\0\x04 rest", 13); }, "cube.stp.xz -o out.cli", 2,
     "VORN: error: The file is compressed with xz, which is not read (gzip and zip are)",
     "Could not read design: cube.stp.xz: compressed with xz, which is not read (gzip and zip are)"},
    {"mistyped option", "", nullptr, "cube.stp -Layer 0.1", 2, "Unknown paramter: -Layer",
     "Run plydrum with no arguments to see its options"},
    {"option without its value", "", nullptr, "cube.stp -offset1", 2, "Missing value for -offset1",
     "Run plydrum with no arguments to see its options"},
    {"layer rotation beyond a turn", "", nullptr, "cube.stp -rot 400", 2,
     "Layer rotation must be between -360 and 360 degrees, not 400", nullptr},
    {"initial rotation beyond a turn", "", nullptr, "cube.stp -init-rot 400", 2,
     "Initial rotation must be between -360 and 360 degrees, not 400", nullptr},
    {"empty output name", "cube.stp", cube_text, "cube.stp -o ''", 2, "Bad value for -o: \"\" is not a file name",
     nullptr},
    {"output an empty directory", "cube.stp", cube_text, "cube.stp -o folder/", 2,
     "Cannot open CLI file for writing: folder/: Is a directory", "Shape #168 not sliced: no CLI file written"},
    {"shape given by its id, output an empty directory", "cube.stp", cube_text, "cube.stp 168 -o folder", 2,
     "Cannot open CLI file for writing: folder: Is a directory", "Shape #168 not sliced: no CLI file written"},
    {"part a little over the largest build", "big.stp",
     [] { return replaced(cube_text(), "10.0", "2000.0001"); }, "big.stp -o out.cli", 2,
     "The part measures at least 2000.0001 mm across: larger than any build (2000 mm at most); edge #29 on line #28 "
     "reaches farthest out",
     "Shape #168 not sliced: no CLI file written"},
    {"face behind 150 oriented faces", "faces.stp", oriented_face_chain, "faces.stp -o out.cli", 2,
     "Face #1149 could not be meshed: it is reached through more than 100 oriented faces or subfaces (a chain too "
     "deep, or a cycle)",
     "Done processing shape"},
    {"shell behind 150 oriented shells", "shells.stp", oriented_shell_chain, "shells.stp -o out.cli", 2,
     "Shell #1149 holds no faces: it is reached through more than 100 oriented shells (a chain too deep, or a cycle)",
     "Shape #168 not sliced: no CLI file written"},
    {"face on 40 nested offset surfaces", "offsets.stp", offset_surface_chain, "offsets.stp -o out.cli", 2,
     "VORN: error: #3008: an offset surface of offset surfaces more than 32 deep, which is not read: its face is not "
     "meshed",
     nullptr},
    {"external reference as a face", "external.stp", [] { return external_face(false); }, "external.stp -o out.cli", 2,
     "Shell #157 lists external reference #2000 (of the file's REFERENCE section) as a face, which is not read: the "
     "face is not meshed",
     nullptr},
    {"external reference as an oriented face's element", "external.stp", [] { return external_face(true); },
     "external.stp -o out.cli", 2,
     "Face #2001 could not be meshed: its face element #2000 is an external reference (of the file's REFERENCE "
     "section), which is not read",
     nullptr},
    {"vertex point of four coordinates", "four.stp",
     [] { return replaced(cube_text(), "#9=CARTESIAN_POINT('',(0.0,0.0,0.0));", "#9=CARTESIAN_POINT('',(0.0,0.0,0.0,1.0));"); },
     "four.stp -o out.cli", 2,
     "Instance #9, which the part uses, has more than three coordinates (a point or direction in space has three): the "
     "part is sliced from its first three",
     nullptr},
    {"direction of four coordinates", "four.stp",
     [] { return replaced(cube_text(), "#26=DIRECTION('',(0.0,1.0,0.0));", "#26=DIRECTION('',(0.0,1.0,0.0,0.0));"); },
     "four.stp -o out.cli", 2,
     "Instance #26, which the part uses, has more than three coordinates (a point or direction in space has three): "
     "the part is sliced from its first three",
     nullptr},
};

}  // namespace

TEST(UserMessages, NameTheCauseWithTheStatus)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built beside the tests";
    for (const MessageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::temp_directory_path() / ("plydrum-messages-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "folder");
        if (*c.file) std::ofstream(dir / c.file, std::ios::binary) << c.text();
        const ProgramOutcome o = run_plydrum_program(c.args, dir.string());
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_EQ(first_message(o.out), c.first) << o.out;
        if (c.last) {
            EXPECT_EQ(last_line(o.out), c.last) << o.out;
        }
        // A value refused on the command line echoes no option line before the refusal.
        EXPECT_EQ(o.out.find("rot="), std::string::npos) << o.out;
        fs::remove_all(dir);
    }
}

// A number beside the bound or plain value it is compared with never reads as that value.
TEST(UserMessages, NumbersAreShownApartFromWhatTheyAreComparedWith)
{
    const struct {
        double value, apart;
        const char* shown;
    } rows[] = {
        {1.0000001, 1.0, "1.0000001"}, {2000.0001, 2000.0, "2000.0001"}, {1.0, 1.0, "1"},
        {0.5, 1.0, "0.5"},             {2500.0, 2000.0, "2500"},          {1.0 + 1e-15, 1.0, "1.000000000000001"},
    };
    for (const auto& r : rows) EXPECT_EQ(number_apart(r.value, r.apart), r.shown) << r.value;
}
