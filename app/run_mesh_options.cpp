/*
 * Builds faceting options in two steps: the run's settings laid over the defaults, then a copy
 * fitted to the length unit of one part.
 */
#include "app/run_mesh_options.h"

#include "app/cli_units.h"

VornMeshOptions run_mesh_options(const RunOptions& run)
{
    VornMeshOptions options;
    if (run.rel_tolerance != kCliUnset) options.relativeTolerance = run.rel_tolerance;
    if (run.abs_tolerance != kCliUnset) options.tolerance = run.abs_tolerance;
    return options;
}

VornMeshOptions part_mesh_options(const VornMeshOptions& options, int32_t param_unit, int32_t part_unit)
{
    VornMeshOptions part = options;
    // A part wider than any build is refused before faceting: the writer would refuse it after.
    const double mm = cli_unit_factor(kVornUnitMillimetre, part_unit);
    part.largestWidth = kMaxPartExtentMm * (mm > 0.0 && mm != kCliUnset ? mm : 1.0);
    if (!(options.tolerance > 0.0)) return part;
    double factor = cli_unit_factor(param_unit, part_unit);
    // An unknown part unit is read as millimetres. With parameters in millimetres and a part in
    // metres, a tolerance of 0.01 becomes 0.00001.
    if (!(factor > 0.0) || factor == kCliUnset) factor = cli_unit_factor(param_unit, kVornUnitMillimetre);
    if (factor > 0.0 && factor != kCliUnset) part.tolerance = options.tolerance * factor;
    return part;
}
