#include "fuzz/fuzz_slice.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/run_driver.h"
#include "fuzz/fuzz_support.h"
#include "vorn/core/VornDesign.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"

namespace {

// A coarse mesh and three layers keep one run short whatever size the shape claims; the options may
// choose which three, and a finer mesh down to the bounds below. Finer faceting is the program's to
// give when asked (two unit spheres at -tol 1e-6 take minutes and gigabytes), here it would only be slow.
constexpr uint32_t kLayers = 3;
constexpr double kCoarseTolerance = 0.01;
constexpr double kFinestRelativeTolerance = 0.002;  // -coarse
constexpr double kFinestTolerance = 0.01;           // in the parameter unit

}  // namespace

bool fuzz_slice_options(const std::vector<std::string>& words, CliParams& params, RunOptions& run)
{
    // One worker that the calling thread waits for, so a hang there is still inside the fuzzer's call.
    vorn_mesh_job_mgr()->setMaxThreads(1);
    std::vector<std::string> line = {"plydrum", "fuzz.stp"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<const char*> argv;
    for (const std::string& word : line) argv.push_back(word.c_str());
    init_cli_params(params);
    run = RunOptions();
    run.rel_tolerance = kCoarseTolerance;
    std::string message;
    if (parse_command_line(static_cast<int>(argv.size()), argv.data(), params, run, message, nullptr) !=
        CliParseStatus::kOk)
        return false;
    if (run.rel_tolerance != kCliUnset && run.rel_tolerance < kFinestRelativeTolerance)
        run.rel_tolerance = kFinestRelativeTolerance;
    if (run.abs_tolerance != kCliUnset && run.abs_tolerance > 0.0 && run.abs_tolerance < kFinestTolerance)
        run.abs_tolerance = kFinestTolerance;
    const uint32_t first = run.first_layer == kCliNoLayer ? 0 : run.first_layer;
    if (first < kCliNoLayer - kLayers && (run.last_layer == kCliNoLayer || run.last_layer - first > kLayers))
        run.last_layer = first + kLayers;
    return true;
}

void fuzz_slice_file(const uint8_t* data, size_t size, const RunOptions& run, CliParams& params)
{
    bool complete = false;
    VornDesign* design = fuzz_read_design(data, size, &complete);
    if (!complete) {
        delete design;
        return;
    }
    // TMPDIR first: a run that stops on a fault leaves its file behind, so long runs keep it out of /tmp.
    static const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : P_tmpdir) +
                                    "/plydrum-fuzz-" + std::to_string(getpid()) + ".cli";
    RunOptions to_file = run;
    to_file.output_path = path;
    slice_design(design, to_file, params);
    std::remove(path.c_str());
    delete design;
}
