// Fuzz target: bytes read as a STEP file, then sliced as a run of the program does, with the run
// options of a small header in front (fuzz/slice_options.h) read by the program's own parser. The
// mesh is made with one worker that the calling thread waits for, so a hang there is still inside
// this call for the fuzzer's timeout.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CliParams.h"
#include "app/run_driver.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/slice_options.h"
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_startup();
    vorn_mesh_job_mgr()->setMaxThreads(1);
    std::vector<std::string> words = {"plydrum", "fuzz.stp"};
    for (std::string& word : slice_option_words(data, size)) words.push_back(std::move(word));
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    CliParams params;
    init_cli_params(params);
    RunOptions run;
    run.rel_tolerance = kCoarseTolerance;
    std::string message;
    // Options the program refuses end its run before the file is read.
    if (parse_command_line(static_cast<int>(argv.size()), argv.data(), params, run, message, nullptr) !=
        CliParseStatus::kOk)
        return 0;
    if (run.rel_tolerance != kCliUnset && run.rel_tolerance < kFinestRelativeTolerance)
        run.rel_tolerance = kFinestRelativeTolerance;
    if (run.abs_tolerance != kCliUnset && run.abs_tolerance > 0.0 && run.abs_tolerance < kFinestTolerance)
        run.abs_tolerance = kFinestTolerance;
    const uint32_t first = run.first_layer == kCliNoLayer ? 0 : run.first_layer;
    if (first < kCliNoLayer - kLayers && (run.last_layer == kCliNoLayer || run.last_layer - first > kLayers))
        run.last_layer = first + kLayers;

    const size_t header = slice_options_length(data, size);
    bool complete = false;
    VornDesign* design = fuzz_read_design(data + header, size - header, &complete);
    // The program slices only what was read whole; a cut file ends its run before meshing.
    if (!complete) {
        delete design;
        return 0;
    }
    // TMPDIR first: a run that stops on a fault leaves its file behind, so long runs keep it out of /tmp.
    static const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : P_tmpdir) +
                                    "/plydrum-fuzz-" + std::to_string(getpid()) + ".cli";
    run.output_path = path;
    slice_design(design, run, params);
    std::remove(path.c_str());
    delete design;
    return 0;
}
