// The mesh options a run facets with, built from its settings: the program and whatever measures
// its output (tests, benchmarks) must facet alike, so both take them from here.
#pragma once

#include "app/CliParams.h"
#include "vorn/mesh/VornMeshOptions.h"

// The mesh options' own defaults, with the run's chord tolerances where it sets them.
VornMeshOptions run_mesh_options(const RunOptions& run);
