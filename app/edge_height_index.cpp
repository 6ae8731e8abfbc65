// Edges by height, on levels of buckets growing eightfold in width.
#include "app/edge_height_index.h"

#include <algorithm>
#include <cmath>
#include <utility>

uint32_t EdgeHeightIndex::Level::bucketOf(double h, double base) const
{
    const double b = std::floor((h - base) / width);
    if (!(b > 0)) return 0;
    return b >= buckets ? buckets - 1 : static_cast<uint32_t>(b);
}

void EdgeHeightIndex::bucketRange(const Level& level, uint32_t e, uint32_t* b0, uint32_t* b1) const
{
    *b0 = level.bucketOf(lo_[e] - widen_, base_);
    *b1 = level.bucketOf(hi_[e] + widen_, base_);
}

void EdgeHeightIndex::build(std::vector<double> lo, std::vector<double> hi, double widen)
{
    const uint32_t ne = static_cast<uint32_t>(std::min(lo.size(), hi.size()));
    widen_ = widen;
    lo_ = std::move(lo);
    hi_ = std::move(hi);
    lo_.resize(ne);
    hi_.resize(ne);
    double low = 0, high = 0;
    bool any = false;
    // The edge lengths of a sample of at most kSpanSamples edges set the bucket width.
    const uint32_t stride = std::max(1u, ne / kSpanSamples);
    std::vector<double> spans;
    spans.reserve(std::min(ne, 2 * kSpanSamples));
    for (uint32_t e = 0; e < ne; ++e) {
        // A vertex with a coordinate that is not finite cuts nothing and must not spoil the buckets.
        if (!std::isfinite(lo_[e]) || !std::isfinite(hi_[e])) continue;
        low = any ? std::min(low, lo_[e]) : lo_[e];
        high = any ? std::max(high, hi_[e]) : hi_[e];
        any = true;
        if (e % stride == 0) spans.push_back(hi_[e] - lo_[e]);
    }
    base_ = low;
    const double height = high - low;
    // The finest buckets are about as wide as the shorter half of the edges are long: long edges,
    // however many, go to coarser levels and do not widen the buckets of the short ones.
    double meanSpan = 0;
    if (!spans.empty()) {
        const auto mid = spans.begin() + spans.size() / 2;
        std::nth_element(spans.begin(), mid, spans.end());
        double sum = 0;
        for (auto s = spans.begin(); s <= mid; ++s) sum += *s;
        meanSpan = sum / static_cast<double>(mid - spans.begin() + 1);
    }
    double want = 1.0;
    if (height > 0 && meanSpan > 0) want = height / meanSpan;
    want = std::min(want, std::max(1.0, ne / 2.0));
    want = std::min(want, 4194304.0);
    const uint32_t finest = want < 1.0 ? 1u : static_cast<uint32_t>(want);

    levels_.clear();
    for (uint32_t buckets = finest;; buckets = (buckets + kMaxSpan - 1) / kMaxSpan) {
        Level level;
        level.buckets = buckets;
        level.width = height > 0 ? height / buckets : 1.0;
        levels_.push_back(std::move(level));
        if (buckets == 1) break;
    }
    // Each edge on the first level where it spans fewer than kMaxSpan buckets (the last has one).
    std::vector<uint8_t> home(ne, 0);
    for (uint32_t e = 0; e < ne; ++e) {
        uint8_t k = 0;
        uint32_t b0, b1;
        while (k + 1u < levels_.size() && (bucketRange(levels_[k], e, &b0, &b1), b1 - b0 >= kMaxSpan)) ++k;
        home[e] = k;
    }
    for (uint32_t k = 0; k < levels_.size(); ++k) {
        Level& level = levels_[k];
        const auto range = [&](uint32_t e, uint32_t* b0, uint32_t* b1) { bucketRange(level, e, b0, b1); };
        level.start.clear();
        for (uint32_t b = 0; b <= level.buckets; ++b) level.start.append(0);
        for (uint32_t e = 0; e < ne; ++e) {
            if (home[e] != k) continue;
            uint32_t b0, b1;
            range(e, &b0, &b1);
            for (uint32_t b = b0; b <= b1; ++b) ++level.start[b + 1];
        }
        for (uint32_t b = 0; b < level.buckets; ++b) level.start[b + 1] += level.start[b];
        level.edges.clear();
        level.edges.reserve(level.start[level.buckets] + 1);
        for (uint32_t i = 0; i < level.start[level.buckets]; ++i) level.edges.append(0);
        VornVec<uint32_t> fill(level.start);
        for (uint32_t e = 0; e < ne; ++e) {
            if (home[e] != k) continue;
            uint32_t b0, b1;
            range(e, &b0, &b1);
            for (uint32_t b = b0; b <= b1; ++b) level.edges[fill[b]++] = e;
        }
    }
}

void EdgeHeightIndex::collect(double h, std::vector<uint32_t>& edges) const
{
    edges.clear();
    for (const Level& level : levels_) {
        const uint32_t b = level.bucketOf(h, base_);
        for (uint32_t i = level.start[b]; i < level.start[b + 1]; ++i) {
            const uint32_t e = level.edges[i];
            if (lo_[e] - widen_ <= h && h <= hi_[e] + widen_) edges.push_back(e);
        }
    }
    std::sort(edges.begin(), edges.end());
}
