#include "app/run_mesh_options.h"

VornMeshOptions run_mesh_options(const RunOptions& run)
{
    VornMeshOptions options;
    if (run.rel_tolerance != kCliUnset) options.relativeTolerance = run.rel_tolerance;
    if (run.abs_tolerance != kCliUnset) options.tolerance = run.abs_tolerance;
    return options;
}
