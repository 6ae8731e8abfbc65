/*
 * Folds open-chain counts into one running tally: a single layer becomes a tally of one and takes
 * the same merge as a whole stretch, and the sum is then put into words.
 */
#include "app/open_chain_layers.h"

#include <algorithm>
#include <cstdio>

void OpenChainLayers::add(uint32_t layer, double z, uint32_t open, const char* why)
{
    if (open == 0) return;
    OpenChainLayers one;
    one.layers = 1;
    one.chains = open;
    one.first = one.last = layer;
    one.zmin = one.zmax = z;
    if (why) one.failure = why;
    add(one);
}

void OpenChainLayers::add(const OpenChainLayers& more)
{
    if (more.layers == 0) return;
    // With layers still 0, first holds no real layer and its 0 would win every minimum, so layers
    // is raised only after both tests.
    first = layers ? std::min(first, more.first) : more.first;
    last = layers ? std::max(last, more.last) : more.last;
    layers += more.layers;
    chains += more.chains;
    zmin = std::min(zmin, more.zmin);
    zmax = std::max(zmax, more.zmax);
    // Unlike the sums and ranges, the reason kept depends on the order of merging.
    if (failure.empty()) failure = more.failure;
}

std::string OpenChainLayers::line() const
{
    if (layers == 0) return "";
    const std::string why = failure.empty() ? "" : " (" + failure + ")";
    char where[128];
    // Pairing first with zmin fits only while heights rise with the layer number.
    if (layers == 1)
        std::snprintf(where, sizeof where, "Layer %u z=%g", first, zmin);
    else
        std::snprintf(where, sizeof where, "%u layers from layer %u z=%g to layer %u z=%g", layers, first, zmin, last,
                      zmax);
    char text[512];
    std::snprintf(text, sizeof text, "%s: %u cut chain(s) do not close and are left out of the contours%s\n", where,
                  chains, why.c_str());
    return text;
}
