// Command-line parsing into the parameter record and the run settings.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/CliParams.h"
#include "app/run_mesh_options.h"

namespace {

// What one run of the parser leaves behind, kept together so that a check can look at the status,
// both records and the printed text.
struct Parsed {
    CliParseStatus status;
    // The parameter record, which -clear puts back to its defaults.
    CliParams params;
    // The run settings, such as file name, entity ids, layer range and tolerances. The cases below
    // expect them to survive -clear.
    RunOptions run;
    std::string message;
    // Text the parser printed while reading the options, such as "rot=67\n"; refusals are returned
    // in the message instead.
    std::string console;
};

// Runs the parser as the program would, on a fresh record, and collects its results. The cases
// list just what follows the program name.
Parsed parse(std::vector<std::string> args)
{
    // The program name has to be in place before the pointers are taken, since inserting into the
    // vector moves the strings.
    args.insert(args.begin(), "plydrum");
    // These pointers refer to the strings in args, which must stay unchanged until the parser has
    // returned.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    Parsed p;
    // The defaults go in first and the options are applied over them, so a case sees the default
    // in a field its options leave alone.
    init_cli_params(p.params);
    // A temporary file stands in for the console, which lets the tests compare the echoed text
    // exactly.
    std::FILE* console = std::tmpfile();
    p.status = parse_command_line(static_cast<int>(argv.size()), argv.data(), p.params, p.run, p.message, console);
    // The stream was just written, so it must be put back to its start before it can be read.
    std::rewind(console);
    char buf[256];
    // fgets returns at most 255 characters at a time. Appending the pieces keeps longer lines
    // whole.
    while (std::fgets(buf, sizeof buf, console))
        p.console += buf;
    std::fclose(console);
    return p;
}

using Check = std::function<bool(const Parsed&)>;

// The check is a function because the fields differ in type and some rows look at two or more of
// them at once.
struct OptionCase {
    std::vector<std::string> args;
    Check check;
};

}  // namespace

TEST(CliParams, EveryOptionSetsItsField)
{
    // Rows compare doubles with ==, which holds because the parsed text and the literal give the
    // same nearest double. Several rows put an option after its opposite, so that returning to the
    // default is tested and not just having it. In "-o -out.cli" the value starts with a dash and
    // must still be taken as the file name.
    const OptionCase cases[] = {
        {{"a.stp", "-nopolyline"}, [](const Parsed& p) { return p.params.polyline == 0; }},
        {{"a.stp", "-nopolyline", "-polyline"}, [](const Parsed& p) { return p.params.polyline == 1; }},
        {{"a.stp", "-chess"}, [](const Parsed& p) { return p.params.fill_pattern == kFillChess; }},
        {{"a.stp", "-rect"}, [](const Parsed& p) { return p.params.fill_pattern == kFillChess; }},
        {{"a.stp", "-chess", "-stripe"}, [](const Parsed& p) { return p.params.fill_pattern == kFillStripe; }},
        {{"a.stp", "-tol", "0.01"}, [](const Parsed& p) { return p.run.abs_tolerance == 0.01; }},
        {{"a.stp", "-ftol", "0.003"}, [](const Parsed& p) { return p.run.rel_tolerance == 0.003; }},
        {{"a.stp", "-coarse"}, [](const Parsed& p) { return p.run.rel_tolerance == 0.002; }},
        {{"a.stp", "-o", "-out.cli"}, [](const Parsed& p) { return p.run.output_path == "-out.cli"; }},
        {{"a.stp", "-unit", "in"}, [](const Parsed& p) { return p.params.unit == 5; }},
        {{"a.stp", "-unit", "Millimetre"}, [](const Parsed& p) { return p.params.unit == 2; }},
        {{"a.stp", "-scale", "1e3"}, [](const Parsed& p) { return p.params.scale == 1000.0; }},
        {{"a.stp", "-offset1", "-0.05"}, [](const Parsed& p) { return p.params.offset1 == -0.05; }},
        {{"a.stp", "-offset2", "0.2"}, [](const Parsed& p) { return p.params.offset2 == 0.2; }},
        {{"a.stp", "-offset-hatch", "0.3"}, [](const Parsed& p) { return p.params.offset_hatch == 0.3; }},
        {{"a.stp", "-speed-hatch", "900"}, [](const Parsed& p) { return p.params.hatch_pass.speed == 900; }},
        {{"a.stp", "-speed-contour1", "301"}, [](const Parsed& p) { return p.params.contour1_pass.speed == 301; }},
        {{"a.stp", "-speed-contour2", "302"}, [](const Parsed& p) { return p.params.contour2_pass.speed == 302; }},
        {{"a.stp", "-power-hatch", "200"}, [](const Parsed& p) { return p.params.hatch_pass.power == 200; }},
        {{"a.stp", "-power-contour1", "91"}, [](const Parsed& p) { return p.params.contour1_pass.power == 91; }},
        {{"a.stp", "-power-contour2", "81"}, [](const Parsed& p) { return p.params.contour2_pass.power == 81; }},
        {{"a.stp", "-focus-hatch", "0.5"}, [](const Parsed& p) { return p.params.hatch_pass.focus == 0.5; }},
        {{"a.stp", "-focus-contour1", "0.6"}, [](const Parsed& p) { return p.params.contour1_pass.focus == 0.6; }},
        {{"a.stp", "-focus-contour2", "0.7"}, [](const Parsed& p) { return p.params.contour2_pass.focus == 0.7; }},
        {{"a.stp", "-layer_thickness", "0.03"}, [](const Parsed& p) { return p.params.layer_thickness == 0.03; }},
        {{"a.stp", "-layer", "0.04"}, [](const Parsed& p) { return p.params.layer_thickness == 0.04; }},
        // A count given was left unused beside the default thickness; the last of the two stands.
        {{"a.stp", "-layer_count", "40"},
         [](const Parsed& p) { return p.params.layer_count == 40u && p.params.layer_thickness == kCliUnset; }},
        {{"a.stp", "-layer-count", "41"},
         [](const Parsed& p) { return p.params.layer_count == 41u && p.params.layer_thickness == kCliUnset; }},
        {{"a.stp", "-layer-count", "41", "-layer", "0.1"}, [](const Parsed& p) { return p.params.layer_thickness == 0.1; }},
        {{"a.stp", "-length", "10"}, [](const Parsed& p) { return p.params.length == 10; }},
        {{"a.stp", "-width", "11"}, [](const Parsed& p) { return p.params.width == 11; }},
        {{"a.stp", "-stripe-overlap", "0.2"}, [](const Parsed& p) { return p.params.stripe_overlap == 0.2; }},
        {{"a.stp", "-theta", "10"}, [](const Parsed& p) { return p.params.theta == 10; }},
        {{"a.stp", "-layer-rot", "67"}, [](const Parsed& p) { return p.params.rot == 67 && p.console == "rot=67\n"; }},
        {{"a.stp", "-rot", "30"}, [](const Parsed& p) { return p.params.rot == 30 && p.console == "rot=30\n"; }},
        {{"a.stp", "-init-rot", "15"},
         [](const Parsed& p) { return p.params.init_rot == 15 && p.console == "init_rot=15\n"; }},
        {{"a.stp", "-hatch", "0.1"}, [](const Parsed& p) { return p.params.hatch == 0.1; }},
        {{"a.stp", "-first", "5"}, [](const Parsed& p) { return p.run.first_layer == 5u; }},
        {{"a.stp", "-last", "+7"}, [](const Parsed& p) { return p.run.last_layer == 7u; }},
        {{"a.stp", "-int"}, [](const Parsed& p) { return p.params.int_coords == 1; }},
        {{"a.stp", "-quick"}, [](const Parsed& p) { return p.params.quick == 1; }},
        {{"a.stp", "-simple"}, [](const Parsed& p) { return p.run.simple; }},
        {{"a.stp", "-use-part-unit"}, [](const Parsed& p) { return p.params.use_part_unit == 1; }},
        {{"a.stp", "-use-part-unit", "-no-part-unit"}, [](const Parsed& p) { return p.params.use_part_unit == 0; }},
        {{"a.stp", "-gp"}, [](const Parsed& p) { return p.params.gp == 1; }},
        {{"a.stp", "-gp", "-nogp"}, [](const Parsed& p) { return p.params.gp == 0; }},
        // Ordering: the last value wins, -noint resets the scale, -clear drops what came before it.
        {{"a.stp", "-layer", "0.1", "-layer", "0.2"}, [](const Parsed& p) { return p.params.layer_thickness == 0.2; }},
        {{"a.stp", "-scale", "1000", "-noint"},
         [](const Parsed& p) { return p.params.scale == 1.0 && p.params.int_coords == 0; }},
        {{"a.stp", "-noint", "-scale", "1000"},
         [](const Parsed& p) { return p.params.scale == 1000.0 && p.params.int_coords == 0; }},
        {{"a.stp", "-noint", "-int"}, [](const Parsed& p) { return p.params.int_coords == 1; }},
        {{"a.stp", "-int", "-noint"}, [](const Parsed& p) { return p.params.int_coords == 0; }},
        {{"a.stp", "-layer", "0.1", "-clear"}, [](const Parsed& p) { return p.params.layer_thickness == 0.05; }},
        {{"a.stp", "-clear", "-layer", "0.1"}, [](const Parsed& p) { return p.params.layer_thickness == 0.1; }},
        {{"a.stp", "7", "-first", "2", "-last", "4", "-o", "x.cli", "-tol", "0.1", "-ftol", "0.2", "-simple", "-gp",
          "-clear"},
         [](const Parsed& p) {
             // -clear comes last here, yet the layer range, output path, tolerances, -simple and
             // the entity id keep their values. Of the settings given, just gp, which belongs to
             // the parameter record, goes back to 0.
             return p.run.first_layer == 2u && p.run.last_layer == 4u && p.run.output_path == "x.cli" &&
                    p.run.abs_tolerance == 0.1 && p.run.rel_tolerance == 0.2 && p.run.simple &&
                    p.run.entity_ids == std::vector<uint32_t>{7} && p.params.gp == 0;
         }},
        {{"a.stp", "12", "34"},
         [](const Parsed& p) { return p.run.file_name == "a.stp" && p.run.entity_ids == std::vector<uint32_t>{12, 34}; }},
    };
    for (const OptionCase& c : cases) {
        // The joined arguments identify the row in a failure message, since the rows share the
        // same two assertions.
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        const Parsed p = parse(c.args);
        // EXPECT lets the loop go on after a failure, so one run reports each row that fails. The
        // parser's message says why a line was refused.
        EXPECT_EQ(p.status, CliParseStatus::kOk) << line << ": " << p.message;
        EXPECT_TRUE(c.check(p)) << line;
    }
}

// The chord tolerances a run facets with: the run's own default (much finer than the mesh options'
// default), or what the command line asks for; an unset absolute tolerance stays derived.
TEST(CliParams, MeshOptionsCarryTheRunsTolerances)
{
    // The relative and absolute tolerances are independent: "-tol 0.01" sets the absolute one and
    // leaves the relative one at 0.0001, while -ftol and -coarse leave the absolute one at 0.
    const struct {
        std::vector<std::string> args;
        double relative;
        double absolute;
    } cases[] = {
        {{"a.stp"}, 0.0001, 0.0},
        {{"a.stp", "-ftol", "0.003"}, 0.003, 0.0},
        {{"a.stp", "-coarse"}, 0.002, 0.0},
        {{"a.stp", "-tol", "0.01"}, 0.0001, 0.01},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        // ASSERT ends the test at a refused line, because the mesh options made from it would say
        // nothing about the tolerances.
        ASSERT_EQ(p.status, CliParseStatus::kOk) << p.message;
        // run_mesh_options is the step under test: rel_tolerance must arrive as relativeTolerance
        // and abs_tolerance as tolerance.
        const VornMeshOptions options = run_mesh_options(p.run);
        EXPECT_EQ(options.relativeTolerance, c.relative) << c.args.back();
        EXPECT_EQ(options.tolerance, c.absolute) << c.args.back();
    }
}

TEST(CliParams, DefaultsAreTheDocumentedOnes)
{
    // The record is filled by init_cli_params alone, without the parser, so these are the values a
    // run has before its options are read.
    CliParams p;
    init_cli_params(p);
    EXPECT_EQ(p.layer_thickness, 0.05);
    EXPECT_EQ(p.hatch, 0.12);
    // The largest 32-bit number means that no layer count was given, so the default thickness of
    // 0.05 decides the layers. This is why the parser refuses that number as a count.
    EXPECT_EQ(p.layer_count, 0xFFFFFFFFu);
    EXPECT_EQ(p.fill_pattern, kFillStripe);
    EXPECT_EQ(p.hatch_pass.power, 250);
    EXPECT_EQ(p.hatch_pass.speed, 1000);
    EXPECT_EQ(p.contour2_pass.power, 80);
    EXPECT_EQ(p.hatch_pass.focus, DBL_MIN);
    EXPECT_EQ(p.rot, 45);
    EXPECT_EQ(p.scale, 1.0);
    EXPECT_EQ(p.int_coords, 0);
    EXPECT_EQ(p.use_part_unit, 0);
    // Unit 2 is the code that "-unit Millimetre" gives in the option cases above.
    EXPECT_EQ(p.unit, 2);

    // The usage text states these defaults, not others.
    char* text = nullptr;
    size_t size = 0;
    // The stream writes into memory that it allocates itself. Text and size can be relied on once
    // the stream is closed, so the close comes before the copy.
    std::FILE* out = open_memstream(&text, &size);
    write_usage(out);
    std::fclose(out);
    // The copy is made before the buffer is freed, and the checks below work on it.
    const std::string usage(text, size);
    // The buffer of open_memstream belongs to the caller and is released with free.
    std::free(text);
    // Searching backwards from position 0 can match just at the start, so this tests that the
    // usage begins with this line.
    EXPECT_EQ(usage.rfind("usage: plydrum <stpfile> [eid] [options]\n", 0), 0u);
    EXPECT_NE(usage.find("(Default is 1)"), std::string::npos);
    // Here npos is the expected result: this text must not occur in the usage.
    EXPECT_EQ(usage.find("1.e6"), std::string::npos);
    // The blank before the line break is part of the expected text, so trimming it in the usage
    // would fail this check.
    EXPECT_NE(usage.find("   -no-part-unit - use mm for the output units. \n      (default)\n"), std::string::npos);
    EXPECT_NE(usage.find("values and sets the scale to 1. (default)\n"), std::string::npos);
    // The usage repeats the hatch default of 0.12 as words. Changing that default means changing
    // the record, the usage and both expectations here.
    EXPECT_NE(usage.find("(default .12mm)"), std::string::npos);
    // Options the parser takes but the usage left out: nobody could find the chord tolerance or -first.
    for (const char* option : {"-tol <number>", "-ftol <number>", "-coarse ", "-first <n>", "-last <n>", "-focus-hatch",
                               "-focus-contour1", "-focus-contour2", "-clear "})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The text and the value in RunOptions are checked side by side, so that the printed tolerance
    // and the one used stay equal.
    EXPECT_NE(usage.find("(default .0001)"), std::string::npos);
    EXPECT_EQ(RunOptions().rel_tolerance, 0.0001);
}

// Two kinds of refusal are told apart. kUsage is for a line that cannot be understood: no
// arguments, an unknown option or a missing value. kError is for an option that is known but whose
// value is malformed or out of range, and for a bad entity id.
TEST(CliParams, UsageAndErrors)
{
    struct ErrorCase {
        std::vector<std::string> args;
        CliParseStatus status;
        // The whole message is compared, so a change of wording in the parser has to be made here
        // too.
        std::string message;
    };
    // Some numbers come from defaults. "-width 0.12" leaves a stripe step of 0 because the overlap
    // is 0.12 by default, and "-stripe-overlap 31" leaves -1 because the width is 30. In inches
    // the offset limit is 2000 / 25.4 = 78.7402. A scale of 1e-320 is above zero but still
    // refused; a double that small holds few digits, so it prints as 9.99989e-321.
    const ErrorCase cases[] = {
        {{}, CliParseStatus::kUsage, ""},
        // An option last on the line with its value left off printed the usage alone, naming nothing.
        {{"a.stp", "-offset1"}, CliParseStatus::kUsage, "Missing value for -offset1"},
        {{"a.stp", "-layer", "0.1", "-o"}, CliParseStatus::kUsage, "Missing value for -o"},
        {{"a.stp", "-Layer", "0.1"}, CliParseStatus::kUsage, "Unknown paramter: -Layer"},
        {{"a.stp", "-layers", "0.1"}, CliParseStatus::kUsage, "Unknown paramter: -layers"},
        {{"a.stp", "--layer", "0.1"}, CliParseStatus::kUsage, "Unknown paramter: --layer"},
        {{"a.stp", "-layer=0.1"}, CliParseStatus::kUsage, "Unknown paramter: -layer=0.1"},
        {{"a.stp", "-rot", "30", "-init-rot", "400"}, CliParseStatus::kError,
         "Initial rotation must be between -360 and 360 degrees, not 400"},
        {{"a.stp", "-rot", "30", "-Layer", "1"}, CliParseStatus::kUsage, "Unknown paramter: -Layer"},
        {{"a.stp", "-o", ""}, CliParseStatus::kError, "Bad value for -o: \"\" is not a file name"},
        {{"a.stp", "-layer", "abc"}, CliParseStatus::kError, "Bad value for -layer: \"abc\" is not a number"},
        {{"a.stp", "-layer", "0.05mm"}, CliParseStatus::kError, "Bad value for -layer: \"0.05mm\" is not a number"},
        {{"a.stp", "-hatch", ""}, CliParseStatus::kError, "Bad value for -hatch: \"\" is not a number"},
        {{"a.stp", "-speed-hatch", "inf"}, CliParseStatus::kError,
         "Bad value for -speed-hatch: \"inf\" is not a number"},
        {{"a.stp", "-first", "-1"}, CliParseStatus::kError, "Bad value for -first: \"-1\" is not a whole number"},
        {{"a.stp", "-last", "4294967296"}, CliParseStatus::kError,
         "Bad value for -last: \"4294967296\" is too large (at most 4294967294)"},
        {{"a.stp", "x12"}, CliParseStatus::kError, "Bad entity id: \"x12\" is not a whole number"},
        {{"a.stp", "-unit", "furlong"}, CliParseStatus::kError,
         "Bad value for -unit: \"furlong\" is not a known length unit"},
        {{"a.stp", "-unit", "deg"}, CliParseStatus::kError, "Bad value for -unit: \"deg\" is not a known length unit"},
        {{"a.stp", "-layer", "nan"}, CliParseStatus::kError, "Bad value for -layer: \"nan\" is not a number"},
        {{"a.stp", "-layer", "0"}, CliParseStatus::kError, "Layer thickness must be a positive number, not 0"},
        {{"a.stp", "-layer", "-0.05"}, CliParseStatus::kError,
         "Layer thickness must be a positive number, not -0.05"},
        {{"a.stp", "-scale", "0"}, CliParseStatus::kError, "Scale must be a positive number, not 0"},
        {{"a.stp", "-scale", "1e-320"}, CliParseStatus::kError, "Scale must be a positive number, not 9.99989e-321"},
        {{"a.stp", "-hatch", "0"}, CliParseStatus::kError, "Hatch spacing must be a positive number, not 0"},
        {{"a.stp", "-chess", "-length", "0"}, CliParseStatus::kError, "Cell length must be a positive number, not 0"},
        {{"a.stp", "-chess", "-width", "-1"}, CliParseStatus::kError, "Cell width must be a positive number, not -1"},
        {{"a.stp", "-width", "0.12"}, CliParseStatus::kError,
         "Stripe step (width - overlap) must be a positive number, not 0"},
        {{"a.stp", "-stripe-overlap", "31"}, CliParseStatus::kError,
         "Stripe step (width - overlap) must be a positive number, not -1"},
        {{"a.stp", "-ftol", "0"}, CliParseStatus::kError,
         "Relative faceting tolerance must be a positive number, not 0"},
        {{"a.stp", "-tol", "-0.1"}, CliParseStatus::kError, "Faceting tolerance must be zero or positive, not -0.1"},
        // Written into the file as given, the machine would scan backwards or stand with the laser on.
        {{"a.stp", "-speed-hatch", "-5"}, CliParseStatus::kError, "Hatch speed must be a positive number, not -5"},
        {{"a.stp", "-speed-contour1", "0"}, CliParseStatus::kError, "Contour 1 speed must be a positive number, not 0"},
        {{"a.stp", "-speed-contour2", "-1"}, CliParseStatus::kError, "Contour 2 speed must be a positive number, not -1"},
        {{"a.stp", "-power-hatch", "-250"}, CliParseStatus::kError, "Hatch power must be zero or positive, not -250"},
        {{"a.stp", "-power-contour2", "-0.5"}, CliParseStatus::kError, "Contour 2 power must be zero or positive, not -0.5"},
        {{"a.stp", "-layer-count", "0"}, CliParseStatus::kError, "Layer count must be a positive number, not 0"},
        // The largest whole number marks "unset": as a count it read as none given, as -first as layer 0,
        // so all layers were written.
        {{"a.stp", "-layer-count", "4294967295"}, CliParseStatus::kError,
         "Bad value for -layer-count: \"4294967295\" is not below 4294967295"},
        {{"a.stp", "-first", "4294967295"}, CliParseStatus::kError,
         "Bad value for -first: \"4294967295\" is not below 4294967295"},
        // A negative overlap leaves gaps between the stripes.
        {{"a.stp", "-stripe-overlap", "-1"}, CliParseStatus::kError, "Stripe overlap must be zero or positive, not -1"},
        // Beyond a turn either way the angle of layer 1000 or cell 1000 overflowed to no angle at all.
        {{"a.stp", "-rot", "1e307"}, CliParseStatus::kError,
         "Layer rotation must be between -360 and 360 degrees, not 1e+307"},
        {{"a.stp", "-init-rot", "-400"}, CliParseStatus::kError,
         "Initial rotation must be between -360 and 360 degrees, not -400"},
        {{"a.stp", "-chess", "-theta", "720.5"}, CliParseStatus::kError,
         "Cell rotation must be between -360 and 360 degrees, not 720.5"},
        // An outward hatch offset of ten metres hatched that much empty powder in every layer.
        {{"a.stp", "-offset-hatch", "-1e4"}, CliParseStatus::kError,
         "Hatch offset must be within 2000 either way (the largest build, 2000 mm), not -10000"},
        {{"a.stp", "-offset1", "2001"}, CliParseStatus::kError,
         "Contour 1 offset must be within 2000 either way (the largest build, 2000 mm), not 2001"},
        {{"a.stp", "-unit", "in", "-offset2", "-80"}, CliParseStatus::kError,
         "Contour 2 offset must be within 78.7402 either way (the largest build, 2000 mm), not -80"},
        // The last layer is not written: these ranges hold none, and a run of them built nothing with status 0.
        {{"a.stp", "-first", "150", "-last", "100"}, CliParseStatus::kError,
         "No layer between -first 150 and -last 100: the last layer is not written, so -last must be above -first"},
        {{"a.stp", "-first", "7", "-last", "7"}, CliParseStatus::kError,
         "No layer between -first 7 and -last 7: the last layer is not written, so -last must be above -first"},
        {{"a.stp", "-last", "0"}, CliParseStatus::kError,
         "No layer between -first 0 and -last 0: the last layer is not written, so -last must be above -first"},
    };
    for (const ErrorCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.status, c.status) << line;
        // For a line without arguments the expected message is empty: the status alone tells the
        // caller to show the usage.
        EXPECT_EQ(p.message, c.message) << line;
        // A refused command line echoes none of its options (rot=, init_rot=) before the refusal.
        EXPECT_EQ(p.console, "") << line;
    }
    // Values a fill does not use are not held against it; a bad value given first and replaced is fine.
    EXPECT_EQ(parse({"a.stp", "-length", "0"}).status, CliParseStatus::kOk);
    // A width of 0.1 is below the default overlap of 0.12, so with stripes the step would be -0.02
    // and the line refused. The chess fill does not use that step.
    EXPECT_EQ(parse({"a.stp", "-chess", "-width", "0.1"}).status, CliParseStatus::kOk);
    // The thickness is judged after the whole line has been read, so the 0 that 0.1 replaces does
    // no harm. A check made at each option would refuse this line.
    EXPECT_EQ(parse({"a.stp", "-layer", "0", "-layer", "0.1"}).status, CliParseStatus::kOk);
    // Zero is allowed here, unlike for -ftol: it is also the value the absolute tolerance has when
    // the option is not given.
    EXPECT_EQ(parse({"a.stp", "-tol", "0"}).status, CliParseStatus::kOk);
    // Power may be zero while speed may not: the cases above refuse "-speed-contour1 0".
    EXPECT_EQ(parse({"a.stp", "-power-contour1", "0"}).status, CliParseStatus::kOk);
    // The same overlap of -1 is refused above with the stripe fill; under -chess it is not used,
    // so it passes.
    EXPECT_EQ(parse({"a.stp", "-chess", "-stripe-overlap", "-1"}).status, CliParseStatus::kOk);
    // The cell rotation matters to the chess fill alone. The default fill is stripes, so an angle
    // of 720 passes here, while 720.5 with -chess is refused above.
    EXPECT_EQ(parse({"a.stp", "-theta", "720"}).status, CliParseStatus::kOk);
    // Edges of the ranges: no overlap, a whole turn either way, an offset of the largest build.
    EXPECT_EQ(parse({"a.stp", "-stripe-overlap", "0"}).status, CliParseStatus::kOk);
    // Both ends of the range from -360 to 360 are themselves allowed.
    EXPECT_EQ(parse({"a.stp", "-rot", "-360", "-init-rot", "360"}).status, CliParseStatus::kOk);
    EXPECT_EQ(parse({"a.stp", "-offset-hatch", "-2000"}).status, CliParseStatus::kOk);
    // The limit follows the unit: 2000 mm is 2 in metres, so an offset of exactly 2 lies on the
    // edge and is accepted.
    EXPECT_EQ(parse({"a.stp", "-unit", "m", "-offset1", "2"}).status, CliParseStatus::kOk);
}

// Values are decimal numbers, read whole: strtod alone took "0x10" as 16 mm, " 5" as 5, and a count
// too large for 32 bits was "not a whole number".
TEST(CliParams, ValuesAreDecimalNumbers)
{
    // Refusals come in three kinds. Text that is no plain decimal is "not a number" or "not a
    // whole number"; a value beyond the range is "too large"; and 1e-400, below the smallest
    // double above zero, is "too small" instead of quietly becoming 0. Entity ids may go up to
    // 4294967295, one more than counts and layer numbers, for which that value means unset.
    const struct {
        std::vector<std::string> args;
        double layer;        // the thickness read, when accepted
        std::string message;  // the refusal otherwise
    } cases[] = {
        {{"-layer", "0.1"}, 0.1, ""},
        {{"-layer", ".5"}, 0.5, ""},
        {{"-layer", "5."}, 5.0, ""},
        {{"-layer", "+2.5E-1"}, 0.25, ""},
        {{"-layer", "1e-3"}, 0.001, ""},
        {{"-layer", "0x10"}, 0, "Bad value for -layer: \"0x10\" is not a number"},
        {{"-layer", "0x1p-3"}, 0, "Bad value for -layer: \"0x1p-3\" is not a number"},
        {{"-layer", " 0.1"}, 0, "Bad value for -layer: \" 0.1\" is not a number"},
        {{"-layer", "0.1 "}, 0, "Bad value for -layer: \"0.1 \" is not a number"},
        {{"-layer", "INF"}, 0, "Bad value for -layer: \"INF\" is not a number"},
        {{"-layer", "-infinity"}, 0, "Bad value for -layer: \"-infinity\" is not a number"},
        {{"-layer", "NaN"}, 0, "Bad value for -layer: \"NaN\" is not a number"},
        {{"-layer", "."}, 0, "Bad value for -layer: \".\" is not a number"},
        {{"-layer", "1e"}, 0, "Bad value for -layer: \"1e\" is not a number"},
        {{"-layer", "1e+"}, 0, "Bad value for -layer: \"1e+\" is not a number"},
        {{"-layer", "1,5"}, 0, "Bad value for -layer: \"1,5\" is not a number"},
        {{"-layer", "1e400"}, 0, "Bad value for -layer: \"1e400\" is too large"},
        {{"-scale", "-1e999"}, 0, "Bad value for -scale: \"-1e999\" is too large"},
        {{"-layer", "1e-400"}, 0, "Bad value for -layer: \"1e-400\" is too small: it reads as 0"},
        {{"-layer-count", "0x10"}, 0, "Bad value for -layer-count: \"0x10\" is not a whole number"},
        {{"-layer-count", " 7"}, 0, "Bad value for -layer-count: \" 7\" is not a whole number"},
        {{"-layer-count", "7.0"}, 0, "Bad value for -layer-count: \"7.0\" is not a whole number"},
        {{"-layer-count", "1000000000000"}, 0,
         "Bad value for -layer-count: \"1000000000000\" is too large (at most 4294967294)"},
        {{"-first", "99999999999999999999999999"}, 0,
         "Bad value for -first: \"99999999999999999999999999\" is too large (at most 4294967294)"},
        {{"99999999999"}, 0, "Bad entity id: \"99999999999\" is too large (at most 4294967295)"},
        {{"0x10"}, 0, "Bad entity id: \"0x10\" is not a whole number"},
    };
    for (const auto& c : cases) {
        // The row is const and lacks the file name, so a copy gets "a.stp" in front; parse then
        // puts the program name before that.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "a.stp");
        const Parsed p = parse(args);
        // The trace adds the tested value to a failure in either branch below.
        SCOPED_TRACE(c.args.back());
        // An empty message marks a row that must be accepted. Its thickness is compared then; in
        // the refused rows the 0 is a filler that nothing reads.
        if (c.message.empty()) {
            EXPECT_EQ(p.status, CliParseStatus::kOk) << p.message;
            EXPECT_EQ(p.params.layer_thickness, c.layer);
        } else {
            EXPECT_EQ(p.status, CliParseStatus::kError);
            EXPECT_EQ(p.message, c.message);
        }
    }
    // Leading zeros do not switch to octal, where 0042 would be 34, and a plus sign is allowed.
    EXPECT_EQ(parse({"a.stp", "-layer-count", "+0042"}).params.layer_count, 42u);
}

TEST(CliParamsDeath, PrintUsageExitsWithStatusTwo)
{
    // The child starts afresh: forked after meshing tests in one process, it holds none of their job
    // workers, whose memory the leak check at its exit then reports, and its status is not ours.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so sending stdout to /dev/null does not touch the
    // output of the tests. If that fails, the abort ends the child by a signal, which cannot pass
    // for an exit with status 2.
    EXPECT_EXIT(
        {
            if (!std::freopen("/dev/null", "w", stdout))
                std::abort();
            print_usage();
        },
        testing::ExitedWithCode(2), "");
}
