// Test helper: runs the built plydrum program with arguments and collects its output and exit status.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

// Starts `plydrum ARGS` (one argument each, no shell) in `dir`, with `dir` as its temporary directory,
// every signal at its default action and none blocked (whatever this process holds). Its standard
// output and error go to `out_fd` and `err_fd` (-1: /dev/null; kClosedStream: closed); with
// `file_size_limit` > 0 its files may grow to that many bytes. Answers the child's pid (-1 when no
// child could be made).
constexpr int kClosedStream = -2;
inline pid_t spawn_plydrum_program(const std::string& dir, const std::vector<std::string>& args, int out_fd = -1,
                                   int err_fd = -1, rlim_t file_size_limit = 0)
{
    const pid_t child = fork();
    if (child != 0) return child;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TMPDIR", dir.c_str(), 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    for (const auto& [from, to] : {std::pair<int, int>{out_fd, 1}, std::pair<int, int>{err_fd, 2}}) {
        if (from == kClosedStream)
            close(to);
        else
            dup2(from >= 0 ? from : null_fd, to);
    }
    if (null_fd > 2) close(null_fd);
    if (file_size_limit > 0) {
        const struct rlimit limit {file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(plydrum_program()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(plydrum_program(), argv.data());
    _exit(127);
}
