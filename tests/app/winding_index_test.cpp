// Winding numbers of many-ring polygons from the index, against a look at every edge.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/winding_index.h"

namespace {

struct Pt {
    double x, y;
};

// WindingRings of points, joined into one point list with each point's successor round its ring.
struct WindingRings {
    std::vector<Pt> pts;
    std::vector<uint32_t> next, starts;
    void add(const std::vector<Pt>& ring)
    {
        const uint32_t first = static_cast<uint32_t>(pts.size());
        starts.push_back(first);
        for (size_t i = 0; i < ring.size(); ++i) {
            pts.push_back(ring[i]);
            next.push_back(i + 1 < ring.size() ? static_cast<uint32_t>(pts.size()) : first);
        }
    }
    uint32_t end(size_t ring) const
    {
        return ring + 1 < starts.size() ? starts[ring + 1] : static_cast<uint32_t>(pts.size());
    }
};

// The ray towards +x from p against every edge: an edge counts where it meets the height of its
// lower end, not of its upper one, and p lies strictly left of it.
int winding_of_every_edge(const WindingRings& r, Pt p, uint32_t skipFrom, uint32_t skipTo)
{
    int w = 0;
    for (uint32_t e = 0; e < r.pts.size(); ++e) {
        if (e >= skipFrom && e < skipTo) continue;
        const Pt& a = r.pts[e];
        const Pt& c = r.pts[r.next[e]];
        const double side = (c.x - a.x) * (p.y - a.y) - (p.x - a.x) * (c.y - a.y);
        if (a.y <= p.y) {
            if (c.y > p.y && side > 0.0) ++w;
        } else if (c.y <= p.y && side < 0.0) {
            --w;
        }
    }
    return w;
}

// The edge the ray towards +x from p meets first, against every edge: where it meets the edge's
// height (an edge ending at p's height at that end), strictly right of p; the lowest of edges met
// at the same x. UINT32_MAX when none.
uint32_t first_hit_of_every_edge(const WindingRings& r, Pt p, double* at)
{
    uint32_t best = UINT32_MAX;
    *at = DBL_MAX;
    for (uint32_t e = 0; e < r.pts.size(); ++e) {
        const Pt& a = r.pts[e];
        const Pt& c = r.pts[r.next[e]];
        if ((a.y <= p.y) == (c.y <= p.y)) continue;
        const double x = c.y == p.y ? c.x : a.y == p.y ? a.x : a.x + (p.y - a.y) * (c.x - a.x) / (c.y - a.y);
        if (x > p.x && x < *at) {
            *at = x;
            best = e;
        }
    }
    return best;
}

std::vector<Pt> polygon(double cx, double cy, double r, int sides, bool ccw, double turn = 0.0)
{
    std::vector<Pt> ring;
    for (int k = 0; k < sides; ++k) {
        const double a = (ccw ? 1 : -1) * 2.0 * M_PI * k / sides + turn;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return ring;
}

// A square plate (counter-clockwise) of side 4 * holes with holes (clockwise) on a 4 mm pitch, turned
// about its centre; unturned, the holes of a row share their points' heights.
WindingRings plate_of_holes(int holes, int sides, double turn)
{
    const double half = 2.0 * holes, c = std::cos(turn), s = std::sin(turn);
    auto turned = [&](std::vector<Pt> ring) {
        for (Pt& p : ring) p = {half + c * (p.x - half) - s * (p.y - half), half + s * (p.x - half) + c * (p.y - half)};
        return ring;
    };
    WindingRings r;
    r.add(turned({{0, 0}, {4.0 * holes, 0}, {4.0 * holes, 4.0 * holes}, {0, 4.0 * holes}}));
    for (int i = 0; i < holes; ++i) {
        for (int j = 0; j < holes; ++j) r.add(turned(polygon(4.0 * i + 2, 4.0 * j + 2, 1.2, sides, false)));
    }
    return r;
}

// Long spikes across the whole star: many bands and columns for each edge.
WindingRings star(int spikes)
{
    WindingRings r;
    std::vector<Pt> ring;
    for (int k = 0; k < 2 * spikes; ++k) {
        const double a = M_PI * k / spikes, radius = k % 2 ? 3.0 : 100.0;
        ring.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    r.add(ring);
    return r;
}

// A long comb (a strip with thin teeth along one side) turned by 45 degrees: each band of the index
// holds a short stretch of it, a few columns of a grid over the whole box.
WindingRings turned_comb(int teeth)
{
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    std::vector<Pt> ring;
    auto add = [&](double x, double y) { ring.push_back({c * x - s * y, s * x + c * y}); };
    add(0, 0);
    add(teeth * 0.2, 0);
    for (int i = teeth - 1; i >= 0; --i) {
        add(i * 0.2 + 0.15, 2);
        add(i * 0.2 + 0.15, 2.5);
        add(i * 0.2 + 0.05, 2.5);
        add(i * 0.2 + 0.05, 2);
    }
    add(0, 2);
    WindingRings r;
    r.add(ring);
    return r;
}

// The places worth asking about: every point, edge midpoint and a point just beside each on either
// side of the edge, and a lattice over the box and around it.
std::vector<Pt> probes(const WindingRings& r)
{
    std::vector<Pt> out;
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (uint32_t e = 0; e < r.pts.size(); ++e) {
        const Pt& a = r.pts[e];
        const Pt& c = r.pts[r.next[e]];
        const double len = std::hypot(c.x - a.x, c.y - a.y), nx = len > 0 ? (a.y - c.y) / len : 0,
                     ny = len > 0 ? (c.x - a.x) / len : 0;
        const Pt mid{(a.x + c.x) / 2, (a.y + c.y) / 2};
        out.push_back(a);
        out.push_back(mid);
        for (double d : {1e-13, 1e-7}) {
            out.push_back({mid.x + d * nx, mid.y + d * ny});
            out.push_back({mid.x - d * nx, mid.y - d * ny});
        }
        out.push_back({a.x - 1e-12, a.y});
        out.push_back({a.x + 1e-12, a.y});
        xmin = std::min(xmin, a.x);
        xmax = std::max(xmax, a.x);
        ymin = std::min(ymin, a.y);
        ymax = std::max(ymax, a.y);
    }
    const double dx = xmax - xmin, dy = ymax - ymin;
    for (int i = -2; i <= 42; ++i) {
        for (int j = -2; j <= 42; ++j) out.push_back({xmin + dx * i / 40.0, ymin + dy * j / 40.0});
    }
    return out;
}

}  // namespace

TEST(WindingIndex, AnswersAsEveryEdgeWould)
{
    struct Case {
        std::string name;
        WindingRings rings;
    };
    WindingRings overlapping;  // two squares overlapping, a figure of eight, and a ring run twice
    overlapping.add({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    overlapping.add({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
    overlapping.add({{20, 0}, {30, 10}, {30, 0}, {20, 10}});
    overlapping.add(polygon(40, 5, 4, 7, true));
    overlapping.add(polygon(40, 5, 4, 7, true));
    WindingRings upright;  // no width: every point on one vertical line
    upright.add({{1, 0}, {1, 5}, {1, 2}});
    WindingRings level;  // no height
    level.add({{0, 3}, {5, 3}, {2, 3}});
    const Case cases[] = {
        {"plate of 8 x 8 holes", plate_of_holes(8, 12, 0.0)},
        {"plate of 8 x 8 holes turned 45 degrees", plate_of_holes(8, 40, M_PI / 4)},
        {"plate of 12 x 12 holes turned 30 degrees", plate_of_holes(12, 9, M_PI / 6)},
        {"star of 200 long spikes", star(200)},
        {"comb of 300 teeth turned 45 degrees", turned_comb(300)},
        {"overlapping and self-crossing rings", overlapping},
        {"upright", upright},
        {"level", level},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindingRings& r = c.rings;
        VornWindingIndex<Pt> index(r.pts, r.next);
        int wrong = 0;
        for (const Pt& p : probes(r)) {
            const int expected = winding_of_every_edge(r, p, 0, 0);
            const int got = index.winding(p);
            if (got != expected && ++wrong <= 5)
                ADD_FAILURE() << "at (" << p.x << ", " << p.y << "): " << got << " for " << expected;
        }
        // The first edge met, from the bands and (asked as often, once the finer index is built)
        // from its cells.
        VornWindingIndex<Pt> hits(r.pts, r.next);
        for (int pass = 0; pass < 2; ++pass) {
            for (const Pt& p : probes(r)) {
                double expectedAt = 0.0, at = 0.0;
                const uint32_t expected = first_hit_of_every_edge(r, p, &expectedAt);
                const uint32_t got = hits.firstHit(p, &at);
                if ((got != expected || at != expectedAt) && ++wrong <= 5)
                    ADD_FAILURE() << "first hit from (" << p.x << ", " << p.y << "): edge " << got << " at " << at
                                  << " for edge " << expected << " at " << expectedAt;
            }
        }
        // Each ring's first point against the other rings.
        for (size_t ring = 0; ring < r.starts.size(); ++ring) {
            const uint32_t from = r.starts[ring], to = r.end(ring);
            const Pt p = r.pts[from];
            EXPECT_EQ(index.winding(p, from, to), winding_of_every_edge(r, p, from, to)) << "ring " << ring;
        }
    }
}

TEST(WindingIndex, CountsTheRingsRoundAPoint)
{
    WindingRings r = plate_of_holes(6, 16, 0.0);
    r.add(polygon(10, 10, 0.5, 16, true));  // an island in a hole
    VornWindingIndex<Pt> index(r.pts, r.next);
    const struct {
        Pt p;
        int winding;
    } cases[] = {
        {{10, 10}, 1},    // the island, at the height of points of the holes beside it
        {{10.9, 10}, 0},  // its hole round it
        {{12, 10}, 1},    // the plate between holes
        {{12, -2}, 0},    // outside
        {{NAN, 12}, 0},   // not a place
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.winding(c.p), c.winding) << c.p.x << ", " << c.p.y;
    }
}

// The ray from a ring's rightmost point leaves the ring: an edge ending at that point's height, here
// one whose height there worked out along it rounds a hair to the right of it, is met at its end.
TEST(WindingIndex, FirstHitFromARingsRightmostPointLeavesTheRing)
{
    WindingRings r;
    r.add({{-12, -195}, {2, -195}, {2, -188.5}, {-12, -188.5}});
    const Pt right{-0.04549999534859239, -191.76887923815272};
    r.add({{-0.15497309313064989, -190.57240034329544}, right, {-0.04917220876917838, -192.93568641013388},
           {-10, -192.93568641013388}, {-10, -190.57240034329544}});
    VornWindingIndex<Pt> index(r.pts, r.next);
    const struct {
        Pt p;
        uint32_t edge;
        double at;
    } cases[] = {
        {right, 1, 2.0},                                  // the hole's rightmost point: the plate's side
        {{-5, right.y}, 4, right.x},                      // in the hole at its height: that point
        {{2.5, right.y}, UINT32_MAX, DBL_MAX},            // right of all
    };
    for (const auto& c : cases) {
        double at = 0.0;
        EXPECT_EQ(index.firstHit(c.p, &at), c.edge) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(at, c.at) << c.p.x << ", " << c.p.y;
    }
}
