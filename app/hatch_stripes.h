// The hatches of a stripe fill: a row of cells side by side along x, all of one height, cut from one
// family of lines along x in a single pass over its lines, each line's spans put straight into the
// stripes they reach into rather than every stripe going over every line of the layer.
#pragma once

#include <cstddef>
#include <vector>

#include "app/hatch_lines.h"

// Cuts the hatches of the cells {xmin[i], ymin, xmax[i], ymax} from the family, each into out[i] (out
// is made one list per cell), exactly as family.cut(out[i], cell i, alternate) would. Answers the
// number of cells cut: all of them, or the index of the first whose cut failed (cut() answering -1),
// which is left empty with all after it.
size_t vorn_hatch_stripes(std::vector<VornVec<double>>& out, const VornHatchFamily& family,
                          const std::vector<double>& xmin, const std::vector<double>& xmax, double ymin, double ymax,
                          int alternate);
