// Loop codes, point-in-polygon, collinear clean-up and nesting on hand-made chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/VornMeshSection.h"
#include "app/VornMeshTopology.h"
#include "app/slice_loops.h"

namespace {

// What vorn_loops_write gave.
struct Written {
    VornVec<uint32_t> loops;
    VornVec<int32_t> openFlags;
    uint32_t open = 0, dropped = 0, slivers = 0;
};

struct Fixture {
    VornMeshSection section;
    // Adds a closed square chain of half size h around (cx, cy), counter-clockwise or clockwise.
    VornChain square(double h, bool ccw, double cx = 0, double cy = 0)
    {
        const double xy[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        VornChain chain;
        for (int k = 0; k < 4; ++k) chain.push_back(add(cx + xy[k][0], cy + xy[k][1]));
        if (!ccw) std::reverse(chain.begin(), chain.end());
        chain.push_back(chain.front());
        return chain;
    }
    uint32_t add(double x, double y)
    {
        const double p[3] = {x, y, 0};
        return section.addEdgePoint(section.count(), p, x, y);
    }
    // The chains written out as loops, each voted forward, seen from +Z.
    Written write(VornChainList& chains)
    {
        Written w;
        std::vector<int32_t> directions(chains.size(), 1);
        VornMeshTopology none;
        const double Z[3] = {0, 0, 1};
        vorn_loops_write(w.loops, w.openFlags, chains, directions, Z, none, section, 0, 1e-8, &w.open, &w.dropped,
                         &w.slivers);
        return w;
    }
};

}  // namespace

TEST(SliceLoops, OrientationCodes)
{
    Fixture f;
    const VornChain ccw = f.square(1, true);
    const VornChain cw = f.square(1, false);
    const uint32_t a = f.add(0, 0), b = f.add(2, 0), c = f.add(2, 1), d = f.add(2, -1);
    const VornChain triangleUp = {a, b, c, a};
    // Greatest point shared by two corners at x = 2: the greater y decides.
    const VornChain twoAtMaxX = {a, d, c, a};
    EXPECT_EQ(vorn_loop_orient(ccw.data(), 0, 5, 0, f.section), 1);
    EXPECT_EQ(vorn_loop_orient(cw.data(), 0, 5, 0, f.section), 0);
    EXPECT_EQ(vorn_loop_orient(triangleUp.data(), 0, 4, 0, f.section), 1);
    EXPECT_EQ(vorn_loop_orient(twoAtMaxX.data(), 0, 4, 0, f.section), 1);
    // A counter-clockwise loop crossing itself in a small clockwise lobe at its greatest point.
    VornChain twisted;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 4.0}, {11.0, 5.0}, {10.9, 4.2}, {9.6, 4.8}, {0.0, 10.0}})
        twisted.push_back(f.add(x, y));
    twisted.push_back(twisted.front());
    EXPECT_EQ(vorn_loop_orient(twisted.data(), 0, 7, 0, f.section), 1);
    EXPECT_EQ(vorn_loop_orient(ccw.data(), 0, 5, 1, f.section), 2) << "open runs are code 2";
    EXPECT_EQ(vorn_loop_start(cw, f.section), 3u) << "smallest x, then smallest y";
    EXPECT_EQ(vorn_loop_start(VornChain{}, f.section), kVornNone);
}

TEST(SliceLoops, PointInPolygonAndCollinearTables)
{
    Fixture f;
    const VornChain square = f.square(1, true);
    struct Inside {
        double x, y;
        bool inside;
    } inside[] = {{0, 0, true}, {0.99, -0.99, true}, {1.5, 0, false}, {0, 2, false}, {-1.01, 0, false}};
    for (const Inside& c : inside) {
        EXPECT_EQ(vorn_point_in_polygon(square, f.section, c.x, c.y), c.inside) << c.x << "," << c.y;
    }
    const uint32_t o = f.add(0, 0), e = f.add(10, 0);
    struct Collinear {
        double x, y;
        bool dropped;
    } collinear[] = {{5, 0, true}, {5, 5e-9, true}, {5, 1e-7, false}, {-1, 0, false}, {11, 0, false}, {0, 0, true}};
    for (const Collinear& c : collinear) {
        const uint32_t b = f.add(c.x, c.y);
        EXPECT_EQ(vorn_loop_collinear(f.section, o, b, e, 1e-8), c.dropped) << c.x << "," << c.y;
    }
    EXPECT_FALSE(vorn_loop_collinear(f.section, o, e, o, 1e-8)) << "no line through one point";
}

// Sections of bodies that touch: squares side by side or corner to corner, the tested one starting
// along the stretch it shares with the other. Neither lies inside the other, and both are kept.
TEST(SliceLoops, LoopsOfTouchingBodiesAreNotNested)
{
    const struct {
        const char* caption;
        double cx, cy;  // centre of the second square; the first, of half size 1, is at the origin
    } cases[] = {{"sharing a side", 2, 0}, {"sharing half a side", 2, 1}, {"sharing a corner", 2, 2}};
    for (const auto& c : cases) {
        Fixture f;
        VornChain first = f.square(1, true);
        VornChain second = f.square(1, true, c.cx, c.cy);
        // Start each where its side or corner meets the other: the first at (1, -1), the second at (cx - 1, cy + 1).
        first.pop_back();
        std::rotate(first.begin(), first.begin() + 1, first.end());
        first.push_back(first.front());
        second.pop_back();
        std::rotate(second.begin(), second.begin() + 3, second.end());
        second.push_back(second.front());
        VornChainList chains = {first, second};
        EXPECT_FALSE(loop_inside_poly(chains, f.section, 0, 1)) << c.caption;
        EXPECT_FALSE(loop_inside_poly(chains, f.section, 1, 0)) << c.caption;
        std::vector<int32_t> codes = {1, 1};
        EXPECT_EQ(vorn_loop_nest(chains, codes, f.section, {0, 1}), 0u) << c.caption;
        EXPECT_EQ(codes, (std::vector<int32_t>{1, 1})) << c.caption;
    }
}

// Sections of bodies that overlap: outer loops reaching out of the one they start in are both kept
// (the writer takes their union); one wholly inside another is still dropped.
TEST(SliceLoops, OuterLoopsOfOverlappingBodiesAreKept)
{
    const struct {
        const char* caption;
        double h, cx, cy;  // the second square; the first is of half size 2 at the origin
        uint32_t dropped;
    } cases[] = {{"overlapping", 2, 1, 0, 0}, {"through", 0.5, 0, 2, 0}, {"inside", 1, 0.5, 0, 1}};
    for (const auto& c : cases) {
        Fixture f;
        VornChainList chains = {f.square(2, true), f.square(c.h, true, c.cx, c.cy)};
        std::vector<int32_t> codes = {1, 1};
        EXPECT_EQ(vorn_loop_nest(chains, codes, f.section, {0, 1}), c.dropped) << c.caption;
        EXPECT_EQ(codes[0], 1) << c.caption;
        EXPECT_EQ(codes[1] == 1, c.dropped == 0) << c.caption;
    }
}

TEST(SliceLoops, NestingDoesNotDependOnArrivalOrder)
{
    // Outer loop (1), hole (0), island (1): all kept in every order.
    Fixture f;
    const VornChainList chains = {f.square(10, true), f.square(7, false), f.square(3, true)};
    std::vector<uint32_t> order = {0, 1, 2};
    do {
        std::vector<int32_t> codes = {1, 0, 1};
        EXPECT_EQ(vorn_loop_nest(chains, codes, f.section, order), 0u);
        EXPECT_EQ(codes, (std::vector<int32_t>{1, 0, 1}));
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SliceLoops, LoopsContradictingTheirNestingAreDropped)
{
    struct Case {
        const char* caption;
        std::vector<int32_t> codes;  // of squares 10, 7, 3 (nested) and a separate square 2 at x = 30
        std::vector<int32_t> after;
    } cases[] = {
        {"all consistent", {1, 0, 1, 1}, {1, 0, 1, 1}},
        {"hole with no outer loop", {1, 0, 1, 0}, {1, 0, 1, 3}},
        {"outer loop directly inside an outer loop", {1, 1, 1, 1}, {1, 3, 3, 1}},
        {"hole inside a hole; the island below it stays", {1, 0, 0, 1}, {1, 0, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Fixture f;
        const VornChainList chains = {f.square(10, true), f.square(7, false), f.square(3, true),
                                      f.square(2, true, 30, 0)};
        std::vector<int32_t> codes = c.codes;
        const uint32_t dropped = vorn_loop_nest(chains, codes, f.section, {2, 3, 0, 1});
        EXPECT_EQ(codes, c.after);
        EXPECT_EQ(dropped, static_cast<uint32_t>(std::count(c.after.begin(), c.after.end(), 3)));
    }
}

TEST(SliceLoops, HoleNestedInNoOuterLoopIsKeptOnlyWhereItReachesIntoOne)
{
    // A square 20 across and a clockwise square 6 across whose first side lies outside it: nested in
    // nothing, yet where it reaches into the square it is a bore whose facets stick out of a wall too
    // thin for the chord tolerance, kept for the writer's union.
    struct Case {
        const char* caption;
        double cx;  // of the hole, at y = 8 (its first side at y = 11)
        int32_t after;
    } cases[] = {
        {"reaching in across the square's side", 9, 0},
        {"touching the square's side from outside", 13, 3},
        {"apart", 30, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Fixture f;
        const VornChainList chains = {f.square(10, true), f.square(3, false, c.cx, 8)};
        std::vector<int32_t> codes = {1, 0};
        const uint32_t dropped = vorn_loop_nest(chains, codes, f.section, {0, 1});
        EXPECT_EQ(codes, (std::vector<int32_t>{1, c.after}));
        EXPECT_EQ(dropped, c.after == 3 ? 1u : 0u);
    }
}

TEST(SliceLoops, LoopCleanedDownToALineIsNotWritten)
{
    // A sliver (0,0) (2,0) (1,1e-10) and a real triangle; the sliver's third point is collinear.
    Fixture f;
    const uint32_t a = f.add(0, 0), b = f.add(2, 0), c = f.add(1, 1e-10);
    const uint32_t d = f.add(5, 0), e = f.add(6, 0), g = f.add(5, 1);
    VornChainList chains = {{a, b, c, a}, {d, e, g, d}};
    const Written w = f.write(chains);
    // The sliver enclosed nothing: it is not written, and not counted as a loop the layer lost.
    EXPECT_EQ(w.dropped, 0u);
    ASSERT_EQ(w.openFlags.count(), 1u);
    ASSERT_EQ(w.loops.count(), 4u);
    EXPECT_EQ(w.loops[0], d);
    EXPECT_EQ(w.loops[3], d);
}

TEST(SliceLoops, LoopsLeftOutThinnerThanTheSliverWidthAreNotLost)
{
    // A square kept, and beside it a clockwise strip 10 long with nothing around it: a hole
    // without an outer loop, left out. Only a strip the mesh could resolve is a loss.
    struct Case {
        const char* caption;
        double stripWidth, sliverWidth;
        uint32_t dropped, slivers;
    } cases[] = {
        {"strip far thinner than the sliver width", 0.0004, 0.03, 0, 1},
        {"strip wider than the sliver width", 0.1, 0.03, 1, 0},
        {"no sliver width known", 0.0004, 0.0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Fixture f;
        f.section.setSliverWidth(c.sliverWidth);
        const uint32_t p = f.add(20, 0), q = f.add(20, c.stripWidth), r = f.add(30, c.stripWidth), s = f.add(30, 0);
        VornChainList chains = {f.square(1, true), {p, q, r, s, p}};
        EXPECT_NEAR(vorn_loop_width(chains[1], f.section), 10 * c.stripWidth / (10 + c.stripWidth), 1e-12);
        const Written w = f.write(chains);
        EXPECT_EQ(w.dropped, c.dropped);
        EXPECT_EQ(w.slivers, c.slivers);
        EXPECT_EQ(w.openFlags.count(), 1u) << "the square is written, the strip is not";
    }
}

// A disc of 2,000 points round hundreds of small loops, tested often enough that the nesting reads
// the disc by bands: every loop gets the answer of the plain test, also those lying on the rim.
TEST(SliceLoops, ManyLoopsInOneFinelyFacetedOutline)
{
    Fixture f;
    VornChain disc;
    const int n = 2000;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        disc.push_back(f.add(50 * std::cos(a), 50 * std::sin(a)));
    }
    disc.push_back(disc.front());
    VornChainList chains = {disc};
    std::vector<int32_t> codes = {1};
    std::vector<uint32_t> closed = {0};
    for (int i = -14; i <= 14; ++i) {
        for (int j = -14; j <= 14; ++j) {
            // Holes inside, outer loops beyond the rim; then a hole whose corner is a vertex of the rim.
            const double cx = 4.0 * i, cy = 4.0 * j;
            if (std::fabs(std::hypot(cx, cy) - 50) < 3) continue;
            const bool inside = std::hypot(cx, cy) < 50;
            chains.push_back(f.square(0.5, !inside, cx, cy));
            codes.push_back(inside ? 0 : 1);
            closed.push_back(static_cast<uint32_t>(chains.size() - 1));
        }
    }
    const uint32_t a = f.add(50, 0), b = f.add(49, 0.5), c = f.add(49, -0.5);
    chains.push_back({a, c, b, a});
    codes.push_back(0);
    closed.push_back(static_cast<uint32_t>(chains.size() - 1));
    std::vector<int32_t> want = codes;
    for (uint32_t t = 1; t < chains.size(); ++t) {
        // Holes must lie in the disc, outer loops outside it.
        if (want[t] == 0 && !loop_inside_poly(chains, f.section, 0, t)) want[t] = 3;
        if (want[t] == 1 && loop_inside_poly(chains, f.section, 0, t)) want[t] = 3;
    }
    EXPECT_EQ(vorn_loop_nest(chains, codes, f.section, closed), 0u);
    EXPECT_EQ(codes, want);
}
