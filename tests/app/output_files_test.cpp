// What a run writes beside its layers, through the program in a directory of its own: no file for a
// part of which nothing is built, gnuplot files that never replace the input nor follow a link and
// name each one that failed, a -o naming a stream written to the stream as it stands, long names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_checks.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string cube_text() { return read_text(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp"); }

// The cube squeezed to a fin 0.1 mm thick: every point at y = 10 moved to y = 0.1.
std::string fin_text()
{
    std::string text = cube_text();
    for (size_t at = 0; (at = text.find(",10.0,", at)) != std::string::npos;) text.replace(at, 6, ",0.1,");
    return text;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

struct OutputCase {
    const char* name;
    std::function<void(const fs::path&)> make;  // what the directory holds beside cube.stp
    std::string args;                           // shell text after the program's name, redirections too
    int status;
    std::string line;  // a whole line of the run's messages (standard output and error, and err.txt)
    std::function<void(const fs::path&)> check;  // what the directory holds after the run
};

void nothing(const fs::path&) {}

const std::string kDone = "Done processing shape";
const std::string kTooThin = "the section holds material but is too thin for the offsets: it gets no contour and no "
                             "hatch, and is not built";

void wedge_file(const fs::path& d)
{
    fs::copy_file(std::string(PLYDRUM_TEST_DATA_DIR) + "/solids/wedge_to_an_edge.stp", d / "wedge.stp");
}

std::string long_name(size_t bytes) { return std::string(bytes - 4, 'n') + ".cli"; }

const OutputCase kCases[] = {
    // Nothing built: no file, status 2.
    {"fin 0.1 mm thick", [](const fs::path& d) { write_text(d / "fin.stp", fin_text()); }, "fin.stp -o out.cli", 2,
     "No layer of the part gets a contour or a hatch: nothing to build (every section of the part is too thin for "
     "the offsets -offset1 0.08, -offset2 0.16 and -offset-hatch 0.14)",
     [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "out.cli")); }},
    {"cube with offsets of half its width", nothing, "cube.stp -o out.cli -offset1 5 -offset2 5 -offset-hatch 5", 2,
     "No layer of the part gets a contour or a hatch: nothing to build (every section of the part is too thin for "
     "the offsets -offset1 5, -offset2 5 and -offset-hatch 5)",
     [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "out.cli")); }},
    {"stretch of layers too thin",
     wedge_file,
     "wedge.stp -o out.cli -first 198 -last 200", 2,
     "No layer written gets a contour or a hatch: nothing to build (every section written is too thin for the offsets "
     "-offset1 0.08, -offset2 0.16 and -offset-hatch 0.14)",
     [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "out.cli")); }},
    // Some layers not built: named in one line, status 2, the file written.
    {"wedge whose top layers are too thin",
     wedge_file,
     "wedge.stp -o out.cli", 2, "3 layers from layer 197 z=9.85 to layer 199 z=9.95: " + kTooThin,
     [](const fs::path& d) { EXPECT_TRUE(check_cli_text(read_text(d / "out.cli"))); }},

    // Gnuplot files.
    {"input named as a gnuplot file", [](const fs::path& d) { fs::copy_file(d / "cube.stp", d / "slice-0001.txt"); },
     "slice-0001.txt -o out.cli -gp -quick", 2,
     "Gnuplot file not written whole: slice-0001.txt: it is the input file, which is left as it is",
     [](const fs::path& d) {
         EXPECT_EQ(read_text(d / "slice-0001.txt"), cube_text());
         EXPECT_TRUE(check_cli_text(read_text(d / "out.cli")));
         EXPECT_TRUE(fs::exists(d / "slice-0002.txt"));
     }},
    {"link in a gnuplot file's place",
     [](const fs::path& d) {
         write_text(d / "target.txt", "keep");
         fs::create_symlink("target.txt", d / "layer-0003.txt");
     },
     "cube.stp -o out.cli -gp -quick", 0, kDone,
     [](const fs::path& d) {
         EXPECT_EQ(read_text(d / "target.txt"), "keep");
         EXPECT_FALSE(fs::is_symlink(d / "layer-0003.txt"));
         EXPECT_EQ(first_line(read_text(d / "layer-0003.txt")), "#layer 3/10 z=3");
     }},
    {"directory in a gnuplot file's place", [](const fs::path& d) { fs::create_directory(d / "slice-0004.txt"); },
     "cube.stp -o out.cli -gp -quick", 2, "Gnuplot file not written whole: slice-0004.txt: Is a directory",
     [](const fs::path& d) {
         EXPECT_TRUE(fs::is_directory(d / "slice-0004.txt"));
         EXPECT_TRUE(fs::exists(d / "layer-0004.txt"));
         EXPECT_TRUE(check_cli_text(read_text(d / "out.cli")));
     }},

    // A stream as the output: written as it stands (appended where opened to append), messages apart.
    {"standard output appended to a log", [](const fs::path& d) { write_text(d / "log.txt", "earlier\n"); },
     "cube.stp -o /dev/stdout -quick >> log.txt 2> err.txt", 0, kDone,
     [](const fs::path& d) {
         const std::string log = read_text(d / "log.txt");
         ASSERT_EQ(log.rfind("earlier\n$$HEADERSTART\n", 0), 0u) << log.substr(0, 200);
         EXPECT_TRUE(check_cli_text(log.substr(8)));
         EXPECT_EQ(first_line(read_text(d / "err.txt")), "Filename = cube.stp");
     }},
    {"dash as standard output", nothing, "cube.stp -o - -quick > dash.cli 2> err.txt", 0, kDone,
     [](const fs::path& d) {
         EXPECT_TRUE(check_cli_text(read_text(d / "dash.cli")));
         EXPECT_FALSE(fs::exists(d / "-"));
     }},
    {"descriptor opened to append", [](const fs::path& d) { write_text(d / "fd3.txt", "earlier\n"); },
     "cube.stp -o /dev/fd/3 -quick 3>> fd3.txt", 0, "Filename = cube.stp",
     [](const fs::path& d) {
         const std::string text = read_text(d / "fd3.txt");
         ASSERT_EQ(text.rfind("earlier\n$$HEADERSTART\n", 0), 0u) << text.substr(0, 200);
         EXPECT_TRUE(check_cli_text(text.substr(8)));
     }},
    {"descriptor not open", nothing, "cube.stp -o /dev/fd/9 -quick", 2,
     "Cannot write CLI file: /dev/fd/9: Bad file descriptor", nothing},
    {"standard output appended to the input", nothing, "cube.stp -o - -quick >> cube.stp", 2,
     "The CLI file would overwrite the input file: -",
     [](const fs::path& d) { EXPECT_EQ(read_text(d / "cube.stp"), cube_text()); }},

    // Names up to the longest a directory takes, whose temporaries are named shorter.
    {"name of 249 bytes", nothing, "cube.stp -quick -o " + long_name(249), 0, kDone,
     [](const fs::path& d) { EXPECT_TRUE(check_cli_text(read_text(d / long_name(249)))); }},
    {"name of 255 bytes", nothing, "cube.stp -quick -o " + long_name(255), 0, kDone,
     [](const fs::path& d) { EXPECT_TRUE(check_cli_text(read_text(d / long_name(255)))); }},
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputFiles : public ::testing::TestWithParam<OutputCase> {};

}  // namespace

TEST_P(OutputFiles, EndWithTheirStatusAndMessage)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    const OutputCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("plydrum-output-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_text(dir / "cube.stp", cube_text());
    c.make(dir);
    // The group's redirection leaves the case's own in force for the program.
    const ProgramOutcome o = run_command_line("cd '" + dir.string() + "' && { TMPDIR=. " + plydrum_program() + " " +
                                              c.args + "; } 2>&1");
    const std::string said = o.out + read_text(dir / "err.txt");
    EXPECT_EQ(o.status, c.status) << said;
    EXPECT_NE(("\n" + said).find("\n" + c.line + "\n"), std::string::npos) << said;
    c.check(dir);
    // No temporary is left (beside the file, or of a stream in the temporary directory).
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find(".cli.") == std::string::npos && name.rfind("plydrum-cli", 0) != 0) << name;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Runs, OutputFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
