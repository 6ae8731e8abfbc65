#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/edge_height_index.h"

namespace {

struct EdgeSet {
    const char* name;
    std::vector<double> lo, hi;
};

// Edges of many lengths: a flat face's level edges, a fine curved band's short ones, walls' edges
// spanning most of the height, and steps' edges of every length between.
EdgeSet mixed_edges()
{
    EdgeSet set{"mixed lengths", {}, {}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto add = [&](double lo, double hi) {
        set.lo.push_back(lo);
        set.hi.push_back(hi);
    };
    for (int i = 0; i < 3000; ++i) add(2.0, 2.0);
    for (int i = 0; i < 3000; ++i) {
        const double z = 100 * unit(random);
        add(z, z + 0.01 * unit(random));
    }
    for (int i = 0; i < 300; ++i) add(100 * unit(random) * 0.05, 100 - 5 * unit(random));
    for (int i = 0; i < 2000; ++i) {
        const double z = 100 * unit(random), span = std::pow(10.0, 3 * unit(random) - 2);
        add(z, z + span);
    }
    return set;
}

std::vector<uint32_t> brute_force(const EdgeSet& set, double h, double widen)
{
    std::vector<uint32_t> found;
    for (uint32_t e = 0; e < set.lo.size(); ++e)
        if (set.lo[e] - widen <= h && h <= set.hi[e] + widen) found.push_back(e);
    return found;
}

// Every height finds exactly the edges whose widened range holds it, in ascending order: on the
// range's ends, between and beyond the edges, through level faces, with edges that are not numbers.
TEST(EdgeHeightIndex, FindsTheEdgesWhoseRangeHoldsTheHeight)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<EdgeSet> sets = {
        mixed_edges(),
        {"no edges", {}, {}},
        {"one level edge", {3.0}, {3.0}},
        {"all at one height", {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"long and short", {0, 0, 9.5, 4, 4.001}, {10, 9.9, 9.6, 4.001, 4.002}},
        {"not numbers", {0, nan, 1, -inf, 2}, {1, 2, inf, 0.5, nan}},
    };
    const double widen = 1e-6;
    for (const EdgeSet& set : sets) {
        SCOPED_TRACE(set.name);
        EdgeHeightIndex index;
        index.build(set.lo, set.hi, widen);
        std::vector<double> heights = {-1e9, -1.0, 0.0, 2.0, 2.0 + widen, 2.0 - 2 * widen, 3.0, 4.0015, 9.55, 50.0,
                                       100.0, 1e9};
        for (size_t e = 0; e < set.lo.size(); e += 7) {
            heights.push_back(set.lo[e] - widen);
            heights.push_back(set.hi[e] + widen);
            heights.push_back(0.5 * (set.lo[e] + set.hi[e]));
        }
        std::vector<uint32_t> found;
        for (const double h : heights) {
            index.collect(h, found);
            EXPECT_EQ(found, brute_force(set, h, widen)) << "h=" << h;
        }
    }
}

}  // namespace
