// plydrum: slices the solid of a STEP file into a CLI layer file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "app/CliParams.h"
#include "app/console_status.h"
#include "app/interrupt_cleanup.h"
#include "app/output_stream.h"
#include "app/plydrum_startup.h"
#include "app/run_driver.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornThread.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"

namespace {

int run_main(int argc, char** argv)
{
    console_open_standard_streams();
    // Unbuffered, so our lines and the library's messages keep their order (set before any output).
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Only errors and fatal messages of the library's own; set before the library's first use, so
    // its banner is not shown either.
    vorn_errors()->setReportLevel(3);
    install_interrupt_cleanup();
    plydrum_startup();
    // Faces are faceted side by side on the processors the program may use; the mesh is settled in
    // face order, so the facets and messages are the same whatever the count.
    vorn_mesh_job_mgr()->setMaxThreads(vorn_processor_count());

    CliParams params;
    init_cli_params(params);
    RunOptions run;
    std::string message;
    switch (parse_command_line(argc, argv, params, run, message, stdout)) {
    case CliParseStatus::kUsage:
        // A mistyped option: its line and where the options are, not the whole usage text after it
        // (which would push the line off the screen).
        if (message.empty()) print_usage();
        std::printf("%s\nRun plydrum with no arguments to see its options\n", message.c_str());
        return kExitError;
    case CliParseStatus::kError:
        std::printf("%s\n", message.c_str());
        return kExitError;
    case CliParseStatus::kOk:
        break;
    }
    if (const int stream = output_stream_number(run.output_path); stream >= 0) {
        run.output_fd = take_output_stream(stream);
        if (run.output_fd < 0) {
            std::printf("Cannot write CLI file: %s: %s\n", run.output_path.c_str(), std::strerror(errno));
            return kExitError;
        }
    }
    const int status = run_plydrum(run, params);
    // Messages lost with the console: a run that could not say what it did does not end as a success.
    if (console_failed(stdout)) {
        std::fprintf(stderr, "%s: the run's messages are lost\n", console_failure(stdout).c_str());
        return kExitError;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // Memory the system does not give, on this thread or carried back from a worker (or any other
    // failure thrown), ends the run with its status and no half-written file rather than with a signal.
    try {
        return run_main(argc, argv);
    } catch (const std::bad_alloc&) {
        remove_interrupt_cleanup_file();
        std::printf("Out of memory: the run needed more memory than the system gave it, and ends unfinished\n");
        return kExitError;
    } catch (const std::exception& e) {
        remove_interrupt_cleanup_file();
        std::printf("The run failed and ends unfinished: %s\n", e.what());
        return kExitError;
    }
}
