// The plydrum program: usage, bad options and bad values end with status 2 and one clear message.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

TEST(PlydrumProgram, ExitsWithStatusTwoAndSaysWhy)
{
    if (!plydrum_program_built())
        GTEST_SKIP() << "plydrum program not built beside the tests";
    const struct {
        const char* args;
        const char* starts_with;
    } cases[] = {
        {"", "usage: plydrum <stpfile> [eid] [options]\n  create a CLI file for a given STEP file\n"},
        {"part.stp -Layer 0.1", "Unknown paramter: -Layer\nRun plydrum with no arguments to see its options\n"},
        {"part.stp -offset1", "Missing value for -offset1\nRun plydrum with no arguments to see its options\n"},
        {"part.stp -layer abc", "Bad value for -layer: \"abc\" is not a number\n"},
        {"part.stp -scale 0", "Scale must be a positive number, not 0\n"},
        {"part.stp -rot 30", "rot=30\nFilename = part.stp\nCould not read design: part.stp: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ProgramOutcome o = run_plydrum_program(c.args);
        EXPECT_EQ(o.status, 2) << c.args;
        EXPECT_EQ(o.out.rfind(c.starts_with, 0), 0u) << c.args << "\n" << o.out;
    }
    // The usage text ends the output; errors in values print one line and no usage.
    EXPECT_NE(run_plydrum_program("").out.find("   -nogp - do not create a plot file for each layer. (default)\n"), std::string::npos);
    EXPECT_EQ(run_plydrum_program("part.stp -layer abc").out.find("usage:"), std::string::npos);
    EXPECT_EQ(run_plydrum_program("part.stp -Layer 0.1").out.find("usage:"), std::string::npos);
}
