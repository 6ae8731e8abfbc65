// Fuzz target: bytes read as a STEP file, then the first shape meshed and a few layers sliced, as a run
// of the program does. The mesh is made with one worker that the calling thread waits for, so a
// hang there is still inside this call for the fuzzer's timeout.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CliParams.h"
#include "app/run_driver.h"
#include "fuzz/fuzz_support.h"
#include "kest/kest_units.h"
#include "vorn/core/VornDesign.h"
#include "vorn/mesh/VornMeshJobMgr.h"
#include "vorn/mesh/VornMeshOptions.h"

namespace {

// A coarse mesh and three layers keep one run short whatever size the shape claims.
constexpr uint32_t kLayers = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_startup();
    vorn_mesh_job_mgr()->setMaxThreads(1);
    bool complete = false;
    VornDesign* design = fuzz_read_design(data, size, &complete);
    // The program slices only what was read whole; a cut file ends its run before meshing.
    if (!complete) {
        delete design;
        return 0;
    }
    kest_resolve_units(design);
    // TMPDIR first: a run that stops on a fault leaves its file behind, so long runs keep it out of /tmp.
    static const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : P_tmpdir) +
                                    "/plydrum-fuzz-" + std::to_string(getpid()) + ".cli";
    CliParams params;
    init_cli_params(params);
    VornMeshOptions options;
    options.relativeTolerance = 0.01;
    ShapeOutput out;
    out.options = &options;
    out.params = &params;
    out.path = path;
    out.first_layer = 0;
    out.last_layer = kLayers;
    process_first_shape(design, out);
    std::remove(path.c_str());
    delete design;
    return 0;
}
