// Test helper: runs the built plydrum program with arguments and collects its output and exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// The program's path comes from the build (PLYDRUM_PROGRAM); tests skip when it is not there.
#ifdef PLYDRUM_PROGRAM
inline const char* plydrum_program() { return PLYDRUM_PROGRAM; }
#else
inline const char* plydrum_program() { return "../../app/plydrum"; }
#endif

inline bool plydrum_program_built() { return access(plydrum_program(), X_OK) == 0; }

struct ProgramOutcome {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;  // standard output and standard error, interleaved
};

// Runs a shell command line and collects what it writes to standard output, and its exit status.
inline ProgramOutcome run_command_line(const std::string& command)
{
    ProgramOutcome o;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return o;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) o.out += buf;
    const int raw = pclose(p);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

// Runs `plydrum ARGS` through the shell (ARGS is shell text) in the working directory `dir` (empty:
// the current one).
inline ProgramOutcome run_plydrum_program(const std::string& args, const std::string& dir = "")
{
    std::string command = std::string(plydrum_program()) + " " + args + " 2>&1";
    if (!dir.empty()) command = "cd '" + dir + "' && " + command;
    return run_command_line(command);
}
