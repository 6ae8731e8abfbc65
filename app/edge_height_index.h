// Edges by height: which edges' height ranges, widened, hold a given height, found in time
// proportional to those edges however long or short the others are.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/VornVec.h"

class EdgeHeightIndex {
public:
    // lo and hi: each edge's lowest and highest height; widen: how far a height may lie beyond an
    // edge's range and still find it. An edge whose range is not a number is never found.
    void build(std::vector<double> lo, std::vector<double> hi, double widen);
    // The edges e with lo[e] - widen <= h <= hi[e] + widen, ascending.
    void collect(double h, std::vector<uint32_t>& edges) const;

private:
    // Buckets of one width over the heights; an edge is kept on the finest level on which it spans
    // fewer than kMaxSpan buckets, so a height looks at one bucket per level and each bucket holds
    // mostly edges that reach across it.
    struct Level {
        double width = 1;
        uint32_t buckets = 1;
        VornVec<uint32_t> start;  // per bucket + 1: its run in edges
        VornVec<uint32_t> edges;
        uint32_t bucketOf(double h, double base) const;
    };
    // The first and last bucket of the level that edge e's widened range reaches.
    void bucketRange(const Level& level, uint32_t e, uint32_t* b0, uint32_t* b1) const;
    static constexpr uint32_t kMaxSpan = 8;
    static constexpr uint32_t kSpanSamples = 65536;
    double base_ = 0;
    double widen_ = 0;
    std::vector<double> lo_, hi_;
    std::vector<Level> levels_;
};
