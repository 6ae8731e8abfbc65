// Start-up cost of the schema library: the program's start-up table alone, then loading the merged
// schema, in processor milliseconds. Each run is a fresh process (the schema is built once per process).
// Usage: schema_startup_bench [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/plydrum_startup.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornMessage.h"

namespace {

// Processor time of this thread: on a shared machine it varies far less than the wall clock.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
};

double msSince(double t0) { return Clock::now() - t0; }

struct Times {
    double startup;  // the program's start-up table and environment: what a run without a schema pays
    double schema;   // merlo_init: the merged schema with its protocol sets
};

// One measurement in this process.
Times measure()
{
    Times t{};
    Clock::time_point t0 = Clock::now();
    plydrum_startup();
    t.startup = msSince(t0);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    std::FILE* saved = vorn_error_reporter()->output;
    if (quiet) vorn_error_reporter()->output = quiet;
    t0 = Clock::now();
    merlo_init();
    t.schema = msSince(t0);
    vorn_error_reporter()->output = saved;
    if (quiet) std::fclose(quiet);
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    if (runs < 1) runs = 1;
    std::vector<double> startup, schema;
    for (int i = 0; i < runs; ++i) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            Times t = measure();
            if (write(fds[1], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        Times t{};
        bool ok = read(fds[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!ok) {
            std::fprintf(stderr, "schema_startup_bench: run %d failed\n", i + 1);
            return 1;
        }
        startup.push_back(t.startup);
        schema.push_back(t.schema);
    }
    std::printf("start-up without schema: median %.2f ms, best %.2f ms (%d runs)\n", median(startup),
                *std::min_element(startup.begin(), startup.end()), runs);
    std::printf("merged schema load:      median %.2f ms, best %.2f ms (%d runs)\n", median(schema),
                *std::min_element(schema.begin(), schema.end()), runs);
    return 0;
}
