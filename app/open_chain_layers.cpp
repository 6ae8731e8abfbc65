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
    first = layers ? std::min(first, more.first) : more.first;
    last = layers ? std::max(last, more.last) : more.last;
    layers += more.layers;
    chains += more.chains;
    zmin = std::min(zmin, more.zmin);
    zmax = std::max(zmax, more.zmax);
    if (failure.empty()) failure = more.failure;
}

std::string OpenChainLayers::line() const
{
    if (layers == 0) return "";
    const bool why = !failure.empty();
    char text[512];
    if (layers == 1)
        std::snprintf(text, sizeof text,
                      "Layer %u z=%g: %u cut chain(s) do not close and are left out of the contours%s%s%s\n", first,
                      zmin, chains, why ? " (" : "", why ? failure.c_str() : "", why ? ")" : "");
    else
        std::snprintf(text, sizeof text,
                      "%u layers from layer %u z=%g to layer %u z=%g: %u cut chain(s) do not close and are left out "
                      "of the contours%s%s%s\n",
                      layers, first, zmin, last, zmax, chains, why ? " (" : "", why ? failure.c_str() : "",
                      why ? ")" : "");
    return text;
}
