// The strip zipped between the two sides of a thin loop: it covers the loop once, turns as the loop
// runs, and says how thick it is.
#include "vorn/mesh/uv/uv_thin_strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

// A counterclockwise lens in the plane z = 0 from (-1, 0) to (1, 0): `below` points along its lower
// arc (from the left tip, tips included) and `above` along the upper one back, each arc bulging by
// `bulge`; the loop starts `shift` nodes on.
std::vector<double> lens(int below, int above, double bulge, int shift)
{
    std::vector<double> p;
    for (int k = 0; k < below; ++k) {
        const double x = -1.0 + 2.0 * k / below;
        p.insert(p.end(), {x, -bulge * (1 - x * x), 0.0});
    }
    for (int k = 0; k < above; ++k) {
        const double x = 1.0 - 2.0 * k / above;
        p.insert(p.end(), {x, bulge * (1 - x * x), 0.0});
    }
    std::vector<double> rotated(p.size());
    const size_t n = p.size() / 3;
    for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c) rotated[3 * k + c] = p[3 * ((k + shift) % n) + c];
    return rotated;
}

// Expects every triangle of t (corners in p, plane z = 0) counterclockwise; answers how often each
// directed side is run.
std::map<std::pair<uint32_t, uint32_t>, int> counterclockwise_sides(const std::vector<double>& p, const std::vector<uint32_t>& t)
{
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (size_t f = 0; f < t.size(); f += 3) {
        const double* a = &p[3 * t[f]];
        const double* b = &p[3 * t[f + 1]];
        const double* d = &p[3 * t[f + 2]];
        EXPECT_GT((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]), 0.0) << "triangle " << f / 3;
        for (int e = 0; e < 3; ++e) ++directed[std::make_pair(t[f + e], t[f + (e + 1) % 3])];
    }
    return directed;
}

}  // namespace

TEST(ThinStripZip, CoversTheLoopOnceTurningAsItRuns)
{
    struct Case {
        int below, above, shift;
    };
    for (const Case& c : {Case{10, 10, 0}, Case{40, 7, 3}, Case{3, 25, 20}}) {
        SCOPED_TRACE(testing::Message() << c.below << " below, " << c.above << " above, from " << c.shift);
        const std::vector<double> p = lens(c.below, c.above, 0.01, c.shift);
        const size_t n = p.size() / 3;
        double thickest = -1.0;
        const std::vector<uint32_t> t = vorn_zip_thin_loop(p, &thickest);
        // A triangulation of a polygon of n corners without inner points has n - 2 triangles.
        ASSERT_EQ(t.size(), 3 * (n - 2));
        EXPECT_GT(thickest, 0.0);
        EXPECT_LT(thickest, 0.02);
        std::map<std::pair<uint32_t, uint32_t>, int> directed = counterclockwise_sides(p, t);
        auto runs = [&](uint32_t from, uint32_t to) { return directed[std::make_pair(from, to)]; };
        // Each link of the loop is a side of one triangle, run the loop's way; every other side is
        // run once each way.
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t next = static_cast<uint32_t>((k + 1) % n);
            EXPECT_EQ(runs(k, next), 1) << "link " << k;
            EXPECT_EQ(runs(next, k), 0) << "link " << k;
        }
        const auto sides = directed;
        for (const auto& [side, count] : sides) {
            const bool link = side.second == (side.first + 1) % n || side.first == (side.second + 1) % n;
            if (!link) {
                EXPECT_EQ(count, runs(side.second, side.first)) << side.first << "-" << side.second;
            }
        }
    }
}

// A square is no sliver: the strip across it is as thick as the square is wide.
TEST(ThinStripZip, SquareIsThick)
{
    const std::vector<double> p = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    double thickest = 0.0;
    EXPECT_EQ(vorn_zip_thin_loop(p, &thickest).size(), 6u);
    EXPECT_NEAR(thickest, std::sqrt(0.5), 1e-12);
    EXPECT_TRUE(vorn_zip_thin_loop({0, 0, 0, 1, 0, 0}, &thickest).empty());
}

namespace {

// n points round a circle of radius r in the plane z = 0, counterclockwise (or clockwise) from the
// angle `from`.
void circle(std::vector<double>* p, int n, double r, double from, bool counterclockwise)
{
    for (int k = 0; k < n; ++k) {
        const double a = from + (counterclockwise ? 1 : -1) * 2.0 * M_PI * k / n;
        p->insert(p->end(), {r * std::cos(a), r * std::sin(a), 0.0});
    }
}

}  // namespace

// A thin ring (radius 1, 0.01 across): its two loops zipped to each other cover it once, each loop's
// links run once, the strip as thin as the ring, whichever way the hole's loop runs, from wherever
// it starts and however many points each loop has.
TEST(ThinStripZip, RingZipsItsTwoLoopsOnce)
{
    struct Case {
        int outer, inner;
        double from;
        bool innerCounterclockwise;
    };
    for (const Case& c : {Case{48, 48, 0.0, false}, Case{90, 61, 2.0, false}, Case{64, 130, -1.0, true}}) {
        SCOPED_TRACE(testing::Message() << c.outer << " outer, " << c.inner << " inner, from " << c.from);
        std::vector<double> p;
        circle(&p, c.outer, 1.0, 0.0, true);
        circle(&p, c.inner, 0.99, c.from, c.innerCounterclockwise);
        double thickest = -1.0;
        const std::vector<uint32_t> t = vorn_zip_thin_ring(p, c.outer, &thickest);
        // A ring of n corners in all has n triangles.
        ASSERT_EQ(t.size(), 3u * (c.outer + c.inner));
        EXPECT_GT(thickest, 0.0);
        EXPECT_LT(thickest, 0.012);
        const std::map<std::pair<uint32_t, uint32_t>, int> directed = counterclockwise_sides(p, t);
        // Each loop's links are sides of one triangle each; every other side is run once each way.
        auto link = [&](uint32_t a, uint32_t b) {
            const uint32_t first = a < static_cast<uint32_t>(c.outer) ? 0 : c.outer;
            const uint32_t n = a < static_cast<uint32_t>(c.outer) ? c.outer : c.inner;
            if ((b < static_cast<uint32_t>(c.outer)) != (a < static_cast<uint32_t>(c.outer))) return false;
            return b - first == (a - first + 1) % n || a - first == (b - first + 1) % n;
        };
        for (const auto& [side, count] : directed) {
            const auto back = directed.find(std::make_pair(side.second, side.first));
            const int backCount = back == directed.end() ? 0 : back->second;
            if (link(side.first, side.second)) {
                EXPECT_EQ(count + backCount, 1) << side.first << "-" << side.second;
            } else {
                EXPECT_EQ(count, backCount) << side.first << "-" << side.second;
            }
        }
    }
    double thickest = 0.0;
    EXPECT_TRUE(vorn_zip_thin_ring({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1}, 3, &thickest).empty());
}
