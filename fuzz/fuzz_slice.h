// The slice targets' run: a design sliced as a run of the program slices it, with a coarse mesh and a
// few layers so that one run stays short whatever size the shape claims.
#pragma once

#include <string>
#include <vector>

#include "app/CliParams.h"

class VornDesign;

// The options after the file name, parsed by the program's own parser into a run of a coarse mesh
// and three layers (the options may choose which three, and a finer mesh down to a bound). False
// when the program refuses them: its run would end there.
bool fuzz_slice_options(const std::vector<std::string>& words, CliParams& params, RunOptions& run);

// Slices the design as the program's run does, into a file of this process's own that is removed
// after, and deletes the design.
void fuzz_slice_design(VornDesign* design, const RunOptions& run, CliParams& params);
