// The plydrum program: usage, bad options and bad values end with status 2 and one clear message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program sits beside this test program's folder in the build tree (tests/app -> app).
const char* const kProgram = "../../app/plydrum";

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome run(const std::string& args)
{
    Outcome o;
    const std::string command = std::string(kProgram) + " " + args + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return o;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        o.out += buf;
    const int raw = pclose(p);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

}  // namespace

TEST(PlydrumProgram, ExitsWithStatusTwoAndSaysWhy)
{
    if (access(kProgram, X_OK) != 0)
        GTEST_SKIP() << "plydrum program not built beside the tests";
    const struct {
        const char* args;
        const char* starts_with;
    } cases[] = {
        {"", "usage: plydrum <stpfile> [eid] [options]\n  create a CLI file for a given STEP file\n"},
        {"part.stp -Layer 0.1", "Unknown paramter: -Layer\nusage: plydrum"},
        {"part.stp -offset1", "usage: plydrum"},
        {"part.stp -layer abc", "Bad value for -layer: \"abc\" is not a number\n"},
        {"part.stp -scale 0", "Scale must be a positive number, not 0\n"},
        {"part.stp -rot 30", "rot=30\nFilename = part.stp\nReading STEP files is not available yet"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 2) << c.args;
        EXPECT_EQ(o.out.rfind(c.starts_with, 0), 0u) << c.args << "\n" << o.out;
    }
    // The usage text ends the output; errors in values print one line and no usage.
    EXPECT_NE(run("").out.find("   -nogp - do not create a plot file for each layer. (default)\n"), std::string::npos);
    EXPECT_EQ(run("part.stp -layer abc").out.find("usage:"), std::string::npos);
}
