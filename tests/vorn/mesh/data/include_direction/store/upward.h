// Fixture of the include-direction check: the store reaching algorithm 1's header, an include
// against the layering that the check must name.
#pragma once

#include "vorn/mesh/jobs/VornMeshJob.h"
#include "vorn/mesh/uv/VornUVFaceter.h"
