// The slice targets' run: a design sliced as a run of the program slices it, with a coarse mesh and a
// few layers so that one run stays short whatever size the shape claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/CliParams.h"

// The options after the file name, parsed by the program's own parser into a run of a coarse mesh
// and three layers (the options may choose which three, and a finer mesh down to a bound). False
// when the program refuses them: its run would end there.
bool fuzz_slice_options(const std::vector<std::string>& words, CliParams& params, RunOptions& run);

// Reads the bytes as a STEP file and slices the design as the program's run does, into a file of this
// process's own that is removed after. The program slices only what was read whole: a cut file ends
// its run before meshing.
void fuzz_slice_file(const uint8_t* data, size_t size, const RunOptions& run, CliParams& params);
