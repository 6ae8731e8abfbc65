// The mesh options a run facets with, built from its settings: the program and whatever measures
// its output (tests, benchmarks) must facet alike, so both take them from here.
#pragma once

#include "app/CliParams.h"
#include "vorn/mesh/store/VornMeshOptions.h"

// The mesh options' own defaults, with the run's chord tolerances where it sets them.
VornMeshOptions run_mesh_options(const RunOptions& run);

// The options for a part in `part_unit`: an absolute chord tolerance is given in the parameters'
// unit `param_unit` (as the layer thickness is) and the part is meshed in its own; a part of no known
// length unit is taken as millimetres, as its layers are. A part wider than any build is refused
// before its faces are faceted.
VornMeshOptions part_mesh_options(const VornMeshOptions& options, int32_t param_unit, int32_t part_unit);
