// Layers whose cut chains did not close, gathered over a run: a face lost leaves open chains in every
// layer across it, and one line for the run names them all instead of one line per layer.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

struct OpenChainLayers {
    uint32_t layers = 0;           // layers with open chains
    uint32_t chains = 0;           // open chains in all of them
    uint32_t first = 0, last = 0;  // the lowest and highest such layer
    double zmin = HUGE_VAL;        // their heights, in the sliced mesh's unit
    double zmax = -HUGE_VAL;
    std::string failure;           // why chains stayed open, the first reason given; "" for none

    // Counts a layer's open chains (none: nothing to count).
    void add(uint32_t layer, double z, uint32_t open, const char* why);
    // Takes in those of another stretch of layers.
    void add(const OpenChainLayers& more);
    // The line naming them (with its newline); "" when no layer had any.
    std::string line() const;
};
