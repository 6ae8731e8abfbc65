// Foresight of a subdivision of a parameter box that splits cells until each is flat within the
// chord tolerance (the sampling of algorithm 1, the patch tree of algorithm 2): how many cells it
// comes to, from a coarse grid, before the subdivision itself runs.
#pragma once

#include <functional>

class VornSurface;

// About the fewest leaves the splitting of box (u-min, v-min, u-max, v-max) comes to, and of them
// those split both ways (samples), from a coarse grid of cells: halving a span quarters how far its
// middle strays from its chord, so a span straying d needs the least power of two above the root of
// d over the tolerance pieces. Cells where outside (when set) answers true, and cells the surface
// cannot evaluate, count none. Costs a few thousand evaluations.
void vorn_foresee_cells(const VornSurface* surface, double tol, const double* box,
                        const std::function<bool(double, double, double, double)>& outside, double* leaves,
                        double* twoWay);
