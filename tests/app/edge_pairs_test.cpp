// Near pairs of edges found through the grid are exactly those the plain sweep by left end compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/edge_pairs.h"

namespace {

struct Rings {
    std::vector<double> xy;
    std::vector<uint32_t> next;

    // A closed ring of the given points.
    void add(const std::vector<std::pair<double, double>>& points)
    {
        const uint32_t first = static_cast<uint32_t>(next.size());
        for (size_t i = 0; i < points.size(); ++i) {
            xy.push_back(points[i].first);
            xy.push_back(points[i].second);
            next.push_back(i + 1 < points.size() ? static_cast<uint32_t>(next.size() + 1) : first);
        }
    }
};

std::vector<std::pair<double, double>> polygon(double cx, double cy, double r, int sides, double turn)
{
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < sides; ++k) {
        const double a = turn + 2 * M_PI * k / sides;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return pts;
}

// The edge pairs (as edge indices, sweep order first) the plain sweep compares.
std::vector<std::pair<uint32_t, uint32_t>> swept(const Rings& rings, double grow)
{
    const uint32_t n = static_cast<uint32_t>(rings.next.size());
    const double* p = rings.xy.data();
    auto lo = [&](uint32_t e, int axis) { return std::min(p[2 * e + axis], p[2 * rings.next[e] + axis]); };
    auto hi = [&](uint32_t e, int axis) { return std::max(p[2 * e + axis], p[2 * rings.next[e] + axis]); };
    std::vector<std::pair<double, uint32_t>> byLeft(n);
    for (uint32_t e = 0; e < n; ++e) byLeft[e] = {lo(e, 0), e};
    std::sort(byLeft.begin(), byLeft.end());
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t a = 0; a < n; ++a) {
        const uint32_t e = byLeft[a].second;
        for (uint32_t b = a + 1; b < n && byLeft[b].first <= hi(e, 0) + grow; ++b) {
            const uint32_t f = byLeft[b].second;
            if (hi(f, 1) < lo(e, 1) - grow || lo(f, 1) > hi(e, 1) + grow) continue;
            pairs.push_back({e, f});
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

std::vector<std::pair<uint32_t, uint32_t>> gridded(const Rings& rings, double grow)
{
    const VornEdgePairs near(rings.xy.data(), rings.next.data(), static_cast<uint32_t>(rings.next.size()), grow);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    near.forEach([&](uint32_t e, uint32_t f) {
        pairs.push_back({e, f});
        return false;
    });
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace

TEST(EdgePairs, SameAsPlainSweep)
{
    struct Row {
        const char* caption;
        Rings rings;
        double grow;
    };
    std::vector<Row> rows;
    // A plate's section: its outline turned by the layer's angle round a grid of holes.
    for (double turn : {0.0, M_PI / 4, 0.3}) {
        Rings plate;
        plate.add(polygon(50, 50, 80, 4, turn));
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j) plate.add(polygon(4.0 * i, 4.0 * j, 1.2, 12, turn));
        rows.push_back({"plate with holes", plate, 0.0});
        rows.push_back({"plate with holes, grown", plate, 0.5});
    }
    // Loops touching and overlapping their neighbours, and long thin slivers crossing them all.
    Rings touching;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 10; ++j) touching.add(polygon(2.0 * i, 2.0 * j, 1.0, 8, 0.0));
    for (int k = 0; k < 20; ++k) touching.add({{0.0, 0.5 * k}, {80.0, 0.5 * k + 10.0}, {80.0, 0.5 * k + 10.1}});
    rows.push_back({"touching loops and long slivers", touching, 1e-9});
    // All points on one line: the grid has no height.
    Rings flat;
    for (int k = 0; k < 300; ++k) flat.add({{3.0 * k, 0.0}, {3.0 * k + 2.0, 0.0}, {3.0 * k + 1.0, 0.0}});
    rows.push_back({"no height", flat, 0.0});
    // A coordinate that is not finite: the plain sweep's answer still.
    Rings broken = rows.front().rings;
    broken.xy[2 * 100] = std::numeric_limits<double>::quiet_NaN();
    rows.push_back({"a point not finite", broken, 0.0});
    for (const Row& row : rows) {
        const auto want = swept(row.rings, row.grow);
        EXPECT_FALSE(want.empty()) << row.caption;
        EXPECT_EQ(gridded(row.rings, row.grow), want) << row.caption;
    }
}

TEST(EdgePairs, StopsWhenAsked)
{
    Rings rings;
    for (int i = 0; i < 30; ++i) rings.add({{2.0 * i, 0.0}, {2.0 * i + 3.0, 0.0}, {2.0 * i + 3.0, 1.0}});
    const VornEdgePairs near(rings.xy.data(), rings.next.data(), static_cast<uint32_t>(rings.next.size()), 0.0);
    int seen = 0;
    EXPECT_TRUE(near.forEach([&](uint32_t, uint32_t) { return ++seen == 3; }));
    EXPECT_EQ(seen, 3);
}

// A set made while another is still being walked, and sets of other sizes made one after the other
// on the same thread, each find their own pairs.
TEST(EdgePairs, SetsMadeInTurnOrNestedKeepTheirOwnPairs)
{
    Rings large, small;
    large.add(polygon(50, 50, 80, 4, 0.3));
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j) large.add(polygon(4.0 * i, 4.0 * j, 1.2, 12, 0.3));
    for (int i = 0; i < 40; ++i) small.add(polygon(2.0 * i, 0.0, 1.1, 8, 0.0));
    const auto wantLarge = swept(large, 0.0), wantSmall = swept(small, 0.0);
    EXPECT_EQ(gridded(large, 0.0), wantLarge);
    EXPECT_EQ(gridded(small, 0.0), wantSmall);
    EXPECT_EQ(gridded(large, 0.0), wantLarge);
    // A thread that gave its kept arrays back starts its next set afresh.
    VornEdgePairs::releaseSpare();
    EXPECT_EQ(gridded(small, 0.0), wantSmall);
    VornEdgePairs::releaseSpare();
    EXPECT_EQ(gridded(large, 0.0), wantLarge);

    const VornEdgePairs outer(large.xy.data(), large.next.data(), static_cast<uint32_t>(large.next.size()), 0.0);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    bool nestedOnce = false;
    outer.forEach([&](uint32_t e, uint32_t f) {
        if (!nestedOnce) {
            nestedOnce = true;
            EXPECT_EQ(gridded(small, 0.0), wantSmall);
            EXPECT_EQ(gridded(large, 0.0), wantLarge);
        }
        got.push_back({e, f});
        return false;
    });
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, wantLarge);
    EXPECT_EQ(gridded(small, 0.0), wantSmall);
}
