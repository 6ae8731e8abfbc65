// Offsetting all the loops of a section together, and the checks of what the offset lost.
#include "app/region_offset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "app/edge_pairs.h"
#include "app/loop_offset.h"
#include "app/offset_points.h"
#include "app/segment2d.h"
#include "app/winding_index.h"
#include "app/winding_region.h"
#include "vorn/geom/VornBox.h"

using namespace vorn_offset;

namespace {

// The rings of a separated list as points with the index of each one's successor round its ring; a
// ring's last point repeating its first is left out, so that no edge has zero length.
void gather_rings(const VornVec<double>& list, Loop& pts, std::vector<uint32_t>& next, std::vector<uint32_t>& ends)
{
    pts.reserve(list.count() / 2);
    next.reserve(list.count() / 2);
    const uint32_t n = list.count() / 2;
    for (uint32_t i = 0; i <= n; ++i) {
        const uint32_t begin = ends.empty() ? 0 : ends.back();
        if (i == n || list[2 * i] == DBL_MIN) {
            if (pts.size() > begin + 1 && pts.back().x == pts[begin].x && pts.back().y == pts[begin].y) {
                pts.pop_back();
                next.pop_back();
            }
            if (pts.size() > begin) next.back() = begin;
            ends.push_back(static_cast<uint32_t>(pts.size()));
            continue;
        }
        pts.push_back({list[2 * i], list[2 * i + 1]});
        next.push_back(static_cast<uint32_t>(pts.size()));
    }
}

}  // namespace

namespace {

// Whether edges e and f come within tol of each other: an end of one near the other (bodies that
// touch, their shared side written twice a little apart or overlapping by float noise).
bool edges_touch(const Loop& pts, const std::vector<uint32_t>& next, uint32_t e, uint32_t f, double tol)
{
    const Pt& a = pts[e];
    const Pt& b = pts[next[e]];
    const Pt& c = pts[f];
    const Pt& d = pts[next[f]];
    if (dist(a, c) <= tol || dist(a, d) <= tol || dist(b, c) <= tol || dist(b, d) <= tol) return true;
    return vorn_point_near_segment(&a.x, &c.x, &b.x, tol) || vorn_point_near_segment(&a.x, &d.x, &b.x, tol) ||
           vorn_point_near_segment(&c.x, &a.x, &d.x, tol) || vorn_point_near_segment(&c.x, &b.x, &d.x, tol);
}

// Gathered rings' crossings, in one pass over the pairs of nearby edges. Two rings that come within
// tol of each other count as crossing: their union joins them.
VornRegionCrossings ring_crossings(const Loop& pts, const std::vector<uint32_t>& next,
                                   const std::vector<uint32_t>& ends, double tol)
{
    VornRegionCrossings crossings;
    crossings.crossesItself.assign(ends.size(), 0);
    const uint32_t n = static_cast<uint32_t>(pts.size());
    if (n == 0) return crossings;
    std::vector<uint32_t> ringOf(n);
    for (uint32_t k = 0, begin = 0; k < ends.size(); begin = ends[k++])
        std::fill(ringOf.begin() + begin, ringOf.begin() + ends[k], k);
    std::vector<char>& crossed = crossings.crossesItself;
    bool& apart = crossings.loopsCrossEachOther;
    const double reach = tol > 0.0 && std::isfinite(tol) ? tol : 0.0;
    VornEdgePairs(&pts[0].x, next.data(), n, reach).forEach([&](uint32_t e, uint32_t f) {
        const bool same = ringOf[e] == ringOf[f];
        if (same ? crossed[ringOf[e]] || f == next[e] || e == next[f] : apart) return false;
        double t, u;
        if (!vorn_segment_intersect2d(&t, &u, &pts[e].x, &pts[next[e]].x, &pts[f].x, &pts[next[f]].x) &&
            (same || !(reach > 0.0) || !edges_touch(pts, next, e, f, reach)))
            return false;
        if (same)
            crossed[ringOf[e]] = 1;
        else
            apart = true;
        return false;
    });
    return crossings;
}

// Whether any two edges of the rings cross, or edges of two rings come within tol of each other.
bool rings_meet(const Loop& pts, const std::vector<uint32_t>& next, const std::vector<uint32_t>& ends, double tol)
{
    return tol > 0.0 ? ring_crossings(pts, next, ends, tol).any() : rings_cross(pts, next);
}

}  // namespace

namespace {

// Whether the closed loops of a region lie as its boundary must: every outer loop outside all others
// (or in one of its holes), every hole in exactly one outer loop, as seen from the middle of its
// longest edge, and no two within `apart` of each other. Sides of loops written twice that lie farther
// apart than the points the region takes as one, but nearer than its look beside a piece, are both
// kept, as two loops one over the other; bodies side by side a little apart stay two loops.
bool loops_nest_soundly(const std::vector<VornWoundLoop>& loops, double apart)
{
    if (loops.size() < 2) return true;
    Loop pts;
    std::vector<uint32_t> next, ends;
    for (const VornWoundLoop& loop : loops) {
        if (!loop.closed || loop.xy.size() < 6) continue;
        const uint32_t begin = static_cast<uint32_t>(pts.size());
        for (size_t i = 0; i + 1 < loop.xy.size(); i += 2) {
            pts.push_back({loop.xy[i], loop.xy[i + 1]});
            next.push_back(static_cast<uint32_t>(pts.size()));
        }
        next.back() = begin;
        ends.push_back(static_cast<uint32_t>(pts.size()));
    }
    if (ends.size() < 2 || ring_crossings(pts, next, ends, apart).loopsCrossEachOther) return ends.size() < 2;
    VornWindingIndex<Pt> index(pts, next);
    for (uint32_t k = 0, begin = 0; k < ends.size(); begin = ends[k++]) {
        uint32_t longest = begin;
        for (uint32_t i = begin; i < ends[k]; ++i)
            if (dist(pts[i], pts[next[i]]) > dist(pts[longest], pts[next[longest]])) longest = i;
        const Pt mid{0.5 * (pts[longest].x + pts[next[longest]].x), 0.5 * (pts[longest].y + pts[next[longest]].y)};
        const double area = vorn_polygon2_area(&pts[begin].x, 2 * (ends[k] - begin));
        if (index.winding(mid, begin, ends[k]) != (area > 0.0 ? 0 : 1)) return false;
    }
    return true;
}

// The area of a region's closed loops, counter-clockwise positive.
double closed_area(const std::vector<VornWoundLoop>& loops)
{
    double area = 0.0;
    for (const VornWoundLoop& loop : loops)
        if (loop.closed) area += vorn_polygon2_area(loop.xy.data(), static_cast<uint32_t>(loop.xy.size()));
    return area;
}

// The region a set of rings winds round, with points nearer than a thousandth of the tolerance taken
// as one place, or the whole tolerance where the closer look runs into a dead end (or, with
// `nestSoundly`, leaves loops over one another or within the tolerance of each other); loops that
// still do not close are left out (their closing edge would run anywhere). A dead end after fewer
// than three pieces beside loops that closed is mostly a stub of a knot: the coarser merge stands
// there only where it closes more area than merging within the tolerance can move the rings' sides
// by (loops written twice a little apart, their sides nearer than the finer merge can tell, closed
// nothing there).
std::vector<VornWoundLoop> wound_loops(const double* xy, uint32_t count, double mergeTol, bool lookCloser,
                                       bool* givenUp = nullptr, bool nestSoundly = false,
                                       size_t* splitBudget = nullptr)
{
    std::vector<VornWoundLoop> loops = vorn_winding_region(xy, count, mergeTol * 1e-3, lookCloser, splitBudget);
    const auto open = [](const VornWoundLoop& loop) { return !loop.closed; };
    const bool anyClosed = !std::all_of(loops.begin(), loops.end(), open);
    const auto deadEnd = [&](const VornWoundLoop& loop) {
        return !loop.closed && (loop.edgeOf.size() >= 3 || !anyClosed);
    };
    if (std::any_of(loops.begin(), loops.end(), deadEnd)) {
        loops = vorn_winding_region(xy, count, mergeTol, lookCloser, splitBudget);
    } else if (std::any_of(loops.begin(), loops.end(), open)) {
        double perimeter = 0.0;
        for (uint32_t i = 0, first = 0; i < count; ++i) {
            const bool last = i + 1 == count || xy[2 * i + 2] == DBL_MIN;
            if (xy[2 * i] == DBL_MIN) {
                first = i + 1;
                continue;
            }
            const uint32_t j = last ? first : i + 1;
            perimeter += std::hypot(xy[2 * j] - xy[2 * i], xy[2 * j + 1] - xy[2 * i + 1]);
        }
        std::vector<VornWoundLoop> coarser = vorn_winding_region(xy, count, mergeTol, lookCloser, splitBudget);
        if (!std::any_of(coarser.begin(), coarser.end(), open) &&
            closed_area(coarser) > closed_area(loops) + mergeTol * perimeter)
            loops.swap(coarser);
    } else if (nestSoundly && !loops_nest_soundly(loops, mergeTol)) {
        std::vector<VornWoundLoop> coarser = vorn_winding_region(xy, count, mergeTol, lookCloser, splitBudget);
        if (!std::any_of(coarser.begin(), coarser.end(), open) && loops_nest_soundly(coarser, mergeTol))
            loops.swap(coarser);
    }
    if (givenUp) *givenUp = vorn_winding_region_given_up(loops);
    loops.erase(std::remove_if(loops.begin(), loops.end(), open), loops.end());
    return loops;
}

// The splits of edges by other rings that the union of many bodies in pairs may make in all its steps:
// a few at each step for bodies in a row, many more where the unions' outlines cross more at every
// step (bars crossed as a lattice, holes by the hundred thousand), which are given up in time.
constexpr size_t kUnionSplitsPerPoint = 16, kUnionSplitsAtLeast = size_t(1) << 18;

// The rings of a separated list (each without a closing repeat) that bound nothing less than three
// points are left out.
std::vector<std::vector<double>> ring_list(const double* xy, uint32_t count)
{
    std::vector<std::vector<double>> rings(1);
    for (uint32_t i = 0; i < count; ++i) {
        if (xy[2 * i] == DBL_MIN) {
            rings.emplace_back();
            continue;
        }
        rings.back().insert(rings.back().end(), {xy[2 * i], xy[2 * i + 1]});
    }
    rings.erase(std::remove_if(rings.begin(), rings.end(), [](const std::vector<double>& r) { return r.size() < 6; }),
                rings.end());
    return rings;
}

// The region many bodies' rings wind round where their crossings all at once are too many to sort
// out: bodies (an outer ring and the holes it holds) are united in pairs, neighbours along x first,
// then the unions in pairs, so that each step crosses only the outlines of two unions. A hole goes
// with the smallest outer ring round it; the answer is that of all rings at once wherever each hole
// lies in its own body's outer ring alone. Answers whether it held (false: fewer than two bodies, a
// hole in no outer ring, or a step gave up too).
bool united_in_pairs(const double* xy, uint32_t count, double mergeTol, bool lookCloser, bool nestSoundly,
                     std::vector<VornWoundLoop>& united)
{
    const std::vector<std::vector<double>> rings = ring_list(xy, count);
    struct Body {
        std::vector<uint32_t> rings;
        VornBox2 box;
        double area = 0.0;
    };
    std::vector<Body> bodies;
    std::vector<uint32_t> holes;
    for (uint32_t k = 0; k < rings.size(); ++k) {
        const double area = vorn_polygon2_area(rings[k].data(), static_cast<uint32_t>(rings[k].size()));
        if (!(area > 0.0)) {
            holes.push_back(k);
            continue;
        }
        Body b;
        b.rings.push_back(k);
        b.area = area;
        vorn_box2_add_list(&b.box, rings[k].data(), static_cast<uint32_t>(rings[k].size()));
        bodies.push_back(std::move(b));
    }
    if (bodies.size() < 2) return false;
    std::sort(bodies.begin(), bodies.end(),
              [](const Body& a, const Body& b) { return a.box.xmin + a.box.xmax < b.box.xmin + b.box.xmax; });
    // Each hole to the smallest outer ring round its first point, the outer rings looked at through
    // one index of all of them, ring by ring only where their boxes hold the point.
    if (!holes.empty()) {
        Loop pts;
        std::vector<uint32_t> next, bodyOf;
        for (uint32_t b = 0; b < bodies.size(); ++b) {
            const std::vector<double>& r = rings[bodies[b].rings[0]];
            const uint32_t begin = static_cast<uint32_t>(pts.size());
            for (size_t i = 0; i < r.size(); i += 2) {
                pts.push_back({r[i], r[i + 1]});
                next.push_back(static_cast<uint32_t>(pts.size()));
                bodyOf.push_back(b);
            }
            next.back() = begin;
        }
        std::vector<uint32_t> ringBegin(bodies.size() + 1, 0);
        for (uint32_t b = 0; b < bodies.size(); ++b)
            ringBegin[b + 1] = ringBegin[b] + static_cast<uint32_t>(rings[bodies[b].rings[0]].size() / 2);
        VornWindingIndex<Pt> index(pts, next);
        for (uint32_t h : holes) {
            const Pt p{rings[h][0], rings[h][1]};
            uint32_t best = UINT32_MAX;
            for (uint32_t b = 0; b < bodies.size(); ++b) {
                const Body& body = bodies[b];
                if (!vorn_box2_contains_xy(&body.box, p.x, p.y, 0.0)) continue;
                if (best != UINT32_MAX && body.area >= bodies[best].area) continue;
                if (index.winding(p, 0, ringBegin[b]) + index.winding(p, ringBegin[b + 1], ringBegin.back()) !=
                    index.winding(p))
                    best = b;
            }
            if (best == UINT32_MAX) return false;
            bodies[best].rings.push_back(h);
        }
    }
    // Unites the bodies from..to - 1.
    bool held = true;
    size_t splits = kUnionSplitsPerPoint * count + kUnionSplitsAtLeast;
    std::function<std::vector<VornWoundLoop>(size_t, size_t)> unite = [&](size_t from, size_t to) {
        std::vector<double> list;
        auto add = [&](const double* ring, size_t values) {
            if (!list.empty()) list.insert(list.end(), {DBL_MIN, DBL_MIN});
            list.insert(list.end(), ring, ring + values);
        };
        if (to - from == 1) {
            for (uint32_t k : bodies[from].rings) add(rings[k].data(), rings[k].size());
        } else {
            const size_t middle = from + (to - from) / 2;
            for (const VornWoundLoop& loop : unite(from, middle)) add(loop.xy.data(), loop.xy.size());
            if (!held) return std::vector<VornWoundLoop>();
            for (const VornWoundLoop& loop : unite(middle, to)) add(loop.xy.data(), loop.xy.size());
        }
        if (!held || list.empty()) return std::vector<VornWoundLoop>();
        bool givenUp = false;
        std::vector<VornWoundLoop> loops = wound_loops(list.data(), static_cast<uint32_t>(list.size() / 2), mergeTol,
                                                       lookCloser, &givenUp, nestSoundly, &splits);
        held = held && !givenUp;
        return loops;
    };
    united = unite(0, bodies.size());
    return held;
}

// wound_loops, and where that gives up on the crossings of many bodies' rings, their union in pairs.
std::vector<VornWoundLoop> united_loops(const double* xy, uint32_t count, double mergeTol, bool lookCloser,
                                        bool* givenUp, bool nestSoundly = false)
{
    std::vector<VornWoundLoop> loops = wound_loops(xy, count, mergeTol, lookCloser, givenUp, nestSoundly);
    std::vector<VornWoundLoop> paired;
    if (*givenUp && united_in_pairs(xy, count, mergeTol, lookCloser, nestSoundly, paired)) {
        loops.swap(paired);
        *givenUp = false;
    }
    return loops;
}

// The loops offset one by one, then joined where the moved loops run into each other; -1 where the
// moved loops cross so often that their union was given up.
int offset_rings(VornVec<double>& out, VornVec<int32_t>& codes, const VornVec<double>& region, double d, double tol)
{
    // Each loop on its own first; `moved` gathers the pieces as rings.
    VornVec<double> moved;
    uint32_t rings = 0;
    const uint32_t n = region.count() / 2;
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start;
        while (end < n && region[2 * end] != DBL_MIN && region[2 * end + 1] != DBL_MIN) ++end;
        if (end > start) {
            if (moved.count()) {
                moved.append(DBL_MIN);
                moved.append(DBL_MIN);
            }
            const uint32_t before = moved.count();
            const int pieces = vorn_loop_offset(moved, region.items() + 2 * start, end - start, d, tol);
            if (pieces > 0) {
                rings += static_cast<uint32_t>(pieces);
            } else if (before) {
                moved.truncate(before - 2);  // the separator put in for it
            }
        }
        start = end + 1;
    }
    // Every hole of a region moved into the material holds a whole disc of radius |d| (a point of the
    // old boundary with all that is nearer to it than |d|): a smaller one is a sliver left where a
    // moved loop touched itself, not material to leave out. (Moved outwards, the same holds for the
    // outer boundaries.)
    const double smallest = 0.5 * kPi * d * d;
    auto append_with_code = [&](const double* xy, uint32_t points) {
        const double area = vorn_polygon2_area(xy, 2 * points);
        if (d != 0.0 && (d > 0.0 ? -area : area) > 0.0 && std::fabs(area) < smallest) return;
        if (out.count()) {
            out.append(DBL_MIN);
            out.append(DBL_MIN);
        }
        for (uint32_t i = 0; i < 2 * points; ++i) out.append(xy[i]);
        codes.append(area > 0.0 ? 1 : 0);
    };
    const uint32_t firstCode = codes.count();
    // Then all together: where none crosses another they stay as they are; otherwise the region the
    // moved loops wind round.
    Loop pts;
    std::vector<uint32_t> next, ends;  // ends: the index after each ring's last point
    gather_rings(moved, pts, next, ends);
    if (rings <= 1 || !rings_cross(pts, next)) {
        // Apart from each other, a moved loop still bounds the region only where the others wind
        // round it as they wound round its source: an outer boundary outside all others, a hole in
        // exactly one. A hole moved past the outer boundary of a wall too thin for the distance
        // swallows it, and both go.
        VornWindingIndex<Pt> index(pts, next);
        uint32_t begin = 0;
        for (uint32_t end : ends) {
            if (end > begin) {
                const double area = vorn_polygon2_area(&pts[begin].x, 2 * (end - begin));
                const int others = rings <= 1 ? 0 : index.winding(pts[begin], begin, end);
                if (others == (area > 0.0 ? 0 : 1)) append_with_code(&pts[begin].x, end - begin);
            }
            begin = end;
        }
        return static_cast<int>(codes.count() - firstCode);
    }
    const double mergeTol = (tol > 0.0 && std::isfinite(tol)) ? tol : kDefaultTol;
    bool givenUp = false;
    for (const VornWoundLoop& loop : united_loops(moved.items(), moved.count() / 2, mergeTol, false, &givenUp)) {
        const uint32_t points = static_cast<uint32_t>(loop.edgeOf.size());
        if (std::fabs(vorn_polygon2_area(loop.xy.data(), 2 * points)) > mergeTol * mergeTol)
            append_with_code(loop.xy.data(), points);
    }
    return givenUp ? -1 : static_cast<int>(codes.count() - firstCode);
}

}  // namespace

namespace {

// A ring's area, length and the turns of its corners away from its inside (right turns of a
// counter-clockwise ring), all as seen from the side `sign` (1: its left; -1: its right).
struct RingMeasure {
    double area = 0.0, perimeter = 0.0, reflex = 0.0;
};

RingMeasure measure_ring(const Loop& pts, const std::vector<uint32_t>& next, uint32_t begin, uint32_t end,
                         double sign)
{
    RingMeasure m;
    if (end >= begin + 3) m.area = sign * vorn_polygon2_area(&pts[begin].x, 2 * (end - begin));
    for (uint32_t i = begin; i < end; ++i) {
        const Pt a = pts[i], b = pts[next[i]], c = pts[next[next[i]]];
        m.perimeter += dist(a, b);
        const double turn = sign * std::atan2(cross(b.x - a.x, b.y - a.y, c.x - b.x, c.y - b.y),
                                              (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
        if (turn < 0.0) m.reflex -= turn;
    }
    return m;
}

// All that can lie within r of a ring on its material side: a strip of width r along each edge and a
// sector of radius r at each corner turning away from the material.
double within_reach(const RingMeasure& m, double r) { return m.perimeter * r + 0.5 * m.reflex * r * r; }

}  // namespace

struct VornRegionRings::Data {
    Loop pts;
    std::vector<uint32_t> next, ends, ringOf;
    std::vector<double> area;  // by ring, counter-clockwise positive; 0 for fewer than three points
    mutable std::optional<VornWindingIndex<Pt>> index;  // made when a check first needs it
};

VornRegionRings::VornRegionRings(const VornVec<double>& region) : data_(new Data)
{
    Data& r = *data_;
    gather_rings(region, r.pts, r.next, r.ends);
    r.ringOf.resize(r.pts.size());
    r.area.assign(r.ends.size(), 0.0);
    for (uint32_t k = 0, begin = 0; k < r.ends.size(); begin = r.ends[k++]) {
        std::fill(r.ringOf.begin() + begin, r.ringOf.begin() + r.ends[k], k);
        if (r.ends[k] >= begin + 3) r.area[k] = vorn_polygon2_area(&r.pts[begin].x, 2 * (r.ends[k] - begin));
    }
}

VornRegionRings::~VornRegionRings() = default;

namespace {

bool keeps_offset(const VornRegionRings::Data& region, double d, double tol)
{
    // The offset merges points nearer than its tolerance and drops loops of area below its square:
    // only material farther than that from the boundary, beyond the distance, must be left.
    const double r = std::max(d, 0.0) + ((tol > 0.0 && std::isfinite(tol)) ? tol : kDefaultTol);
    double area = 0.0, reach = 0.0;
    uint32_t begin = 0;
    for (uint32_t end : region.ends) {
        const RingMeasure m = measure_ring(region.pts, region.next, begin, end, 1.0);
        area += m.area;
        reach += within_reach(m, r);
        begin = end;
    }
    return area > 0.0 && area > reach;
}

}  // namespace

bool vorn_region_keeps_offset(const VornVec<double>& region, double d, double tol)
{
    return keeps_offset(VornRegionRings(region).data(), d, tol);
}

namespace {

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t a)
{
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
}

}  // namespace

bool vorn_region_offset_loses(const VornVec<double>& region, const VornVec<double>& moved, double d, double tol,
                              const VornRegionCrossings* crossings)
{
    return vorn_region_offset_loses(VornRegionRings(region), moved, d, tol, crossings);
}

bool vorn_region_offset_loses(const VornRegionRings& regionRings, const VornVec<double>& moved, double d, double tol,
                              const VornRegionCrossings* crossings)
{
    const VornRegionRings::Data& region = regionRings.data();
    // The moved loops' areas, read in place: most checks need nothing more of them. A loop's last
    // point repeating its first is left out, as gathering them leaves it.
    bool anyMoved = false;
    std::vector<double> movedArea;
    for (uint32_t begin = 0, n = moved.count() / 2; begin < n;) {
        uint32_t end = begin;
        while (end < n && moved[2 * end] != DBL_MIN) ++end;
        uint32_t count = end - begin;
        anyMoved = anyMoved || count > 0;
        const double* xy = moved.items() + 2 * begin;
        if (count > 1 && xy[2 * count - 2] == xy[0] && xy[2 * count - 1] == xy[1]) --count;
        movedArea.push_back(count >= 3 ? vorn_polygon2_area(xy, 2 * count) : 0.0);
        begin = end + 1;
    }
    if (!anyMoved || d == 0.0 || !std::isfinite(d)) return !anyMoved && keeps_offset(region, d, tol);
    const Loop& pts = region.pts;
    const std::vector<uint32_t>& next = region.next;
    const std::vector<uint32_t>& ends = region.ends;
    const std::vector<uint32_t>& ringOf = region.ringOf;
    if (pts.empty()) return false;
    const double mergeTol = (tol > 0.0 && std::isfinite(tol)) ? tol : kDefaultTol;
    // Seen from the side the offset moves into, the material's parts are bounded each by one ring
    // running round it (the outer boundary, moved into it) and the rings inside it (its holes, which
    // the offset widens); for an offset outwards the parts are those of the space between.
    const double sign = d > 0.0 ? 1.0 : -1.0, r = std::fabs(d);
    const uint32_t rings = static_cast<uint32_t>(ends.size());
    std::vector<uint32_t> parent(rings);
    std::vector<double> area(rings);
    for (uint32_t k = 0; k < rings; ++k) {
        parent[k] = k;
        area[k] = sign * region.area[k];
    }
    // One part (one ring running round material, all others in it), and as many widened rings moved
    // as there were (they never split, only join): nothing is missing when a moved loop runs round
    // material. Most sections are such, and need no look at where the moved loops lie.
    uint32_t partRings = 0, widenedRings = 0, movedParts = 0, movedWidened = 0;
    for (double a : area) (a > 0.0 ? partRings : widenedRings) += a != 0.0;
    for (double movedA : movedArea) {
        const double a = sign * movedA;
        (a > 0.0 ? movedParts : movedWidened) += a != 0.0;
    }
    if (partRings == 1 && movedParts >= 1 && movedWidened >= widenedRings) return false;
    Loop out;
    std::vector<uint32_t> outNext, outEnds;
    gather_rings(moved, out, outNext, outEnds);
    if (!region.index) region.index.emplace(pts, next);
    VornWindingIndex<Pt>& index = *region.index;
    // The ring a ray from p meets first, and whether p lies in the material (which lies left of every
    // ring seen from the offset's side, so the ray leaves it through an edge running that way up).
    auto hitFrom = [&](Pt p, double* at, bool* inMaterial) {
        const uint32_t e = index.firstHit(p, at);
        if (e == UINT32_MAX) {
            *inMaterial = sign < 0.0;
            return UINT32_MAX;
        }
        *inMaterial = sign * (pts[next[e]].y - pts[e].y) > 0.0;
        return ringOf[e];
    };
    // A ring the offset widens belongs to the part whose boundary a ray from its rightmost point meets
    // first. (A sliver no wider than twice the tolerance may vanish.) So does a ring running round
    // material that lies in another part's material, as a body written twice a rounding inside
    // itself does: the offset keeps one loop round the two.
    std::vector<char> widened(rings, 0);
    for (uint32_t k = 0, begin = 0; k < rings; begin = ends[k++]) {
        if (area[k] == 0.0) continue;
        double perimeter = 0.0;
        uint32_t right = begin;
        for (uint32_t i = begin; i < ends[k]; ++i) {
            perimeter += dist(pts[i], pts[next[i]]);
            if (pts[i].x > pts[right].x) right = i;
        }
        if (area[k] < 0.0) widened[k] = -area[k] > mergeTol * perimeter ? 1 : 2;
        double at;
        bool inMaterial;
        const uint32_t h = hitFrom(pts[right], &at, &inMaterial);
        if (h != UINT32_MAX && (area[k] < 0.0 || inMaterial)) parent[find_root(parent, k)] = find_root(parent, h);
    }
    // A moved loop running round material shows that its part kept something: from any of its points
    // lying in the material, the boundary a ray meets first is that part's. A widened ring's moved
    // loop reaches farthest left beside it, and a ray from there meets it first.
    std::vector<char> kept(rings, 0);
    for (uint32_t k = 0, begin = 0; k < outEnds.size(); begin = outEnds[k++]) {
        if (outEnds[k] < begin + 3) continue;
        double at;
        bool inMaterial;
        if (!(sign * vorn_polygon2_area(&out[begin].x, 2 * (outEnds[k] - begin)) > 0.0)) {
            uint32_t left = begin;
            for (uint32_t i = begin; i < outEnds[k]; ++i)
                if (out[i].x < out[left].x) left = i;
            const uint32_t h = hitFrom(out[left], &at, &inMaterial);
            if (h != UINT32_MAX && inMaterial && widened[h] == 1 && at - out[left].x < 2.0 * r) widened[h] = 0;
            continue;
        }
        for (uint32_t i = begin; i < outEnds[k]; ++i) {
            const uint32_t h = hitFrom(out[i], &at, &inMaterial);
            if (!inMaterial) continue;
            if (h != UINT32_MAX) kept[find_root(parent, h)] = 1;
            break;
        }
    }
    bool lost = false;
    // A widened ring without a moved loop of its own (joined to another, or its part gone) must still
    // keep the moved loops out of the place beside it, nearer to it than the offset: where they take
    // it in, the ring (a hole that must stay open) went missing.
    std::optional<VornWindingIndex<Pt>> moveIndex;
    for (uint32_t k = 0, begin = 0; k < rings && r > 8.0 * mergeTol; begin = ends[k++]) {
        if (widened[k] != 1) continue;
        uint32_t right = begin;
        for (uint32_t i = begin; i < ends[k]; ++i)
            if (pts[i].x > pts[right].x) right = i;
        double at;
        bool inMaterial;
        hitFrom(pts[right], &at, &inMaterial);
        if (!moveIndex) moveIndex.emplace(out, outNext);
        const double step = std::min(0.25 * r, 0.5 * (at - pts[right].x));
        const int w = moveIndex->winding({pts[right].x + step, pts[right].y});
        if (sign > 0.0 ? w >= 1 : w <= 0) lost = true;
    }
    // A part that kept nothing though its area exceeds all that can lie within the offset, and the
    // offset's tolerance, of its boundary lost its loops.
    std::vector<double> excess(rings, 0.0);
    for (uint32_t k = 0, begin = 0; k < rings; begin = ends[k++]) {
        const uint32_t part = find_root(parent, k);
        if (!kept[part])
            excess[part] += area[k] - within_reach(measure_ring(pts, next, begin, ends[k], sign), r + mergeTol);
    }
    for (uint32_t k = 0; k < rings && !lost; ++k)
        if (parent[k] == k && !kept[k] && excess[k] > 0.0) lost = true;
    // Loops of bodies overlapping on the plane were offset as their union: which part a moved loop
    // belongs to cannot be told from them.
    return lost && !(rings >= 2 && (crossings ? crossings->any() : rings_meet(pts, next, ends, mergeTol)));
}

bool vorn_region_rings_cross(const VornVec<double>& region, double tol)
{
    Loop pts;
    std::vector<uint32_t> next, ends;
    gather_rings(region, pts, next, ends);
    return ends.size() >= 2 && rings_meet(pts, next, ends, tol);
}

bool VornRegionCrossings::anyLoopCrossesItself() const
{
    return std::find(crossesItself.begin(), crossesItself.end(), 1) != crossesItself.end();
}

VornRegionCrossings vorn_region_crossings(const VornVec<double>& region, double tol)
{
    Loop pts;
    std::vector<uint32_t> next, ends;
    gather_rings(region, pts, next, ends);
    return ring_crossings(pts, next, ends, tol);
}

double vorn_region_twist_width(const VornVec<double>& region, double tol, const VornRegionCrossings* known)
{
    if (known && !known->anyLoopCrossesItself()) return 0.0;
    Loop pts;
    std::vector<uint32_t> next, ends;
    gather_rings(region, pts, next, ends);
    if (pts.size() < 3) return 0.0;
    const bool fits = known && known->crossesItself.size() == ends.size();
    const VornRegionCrossings found = fits ? VornRegionCrossings() : ring_crossings(pts, next, ends, 0.0);
    const std::vector<char>& crossed = (fits ? *known : found).crossesItself;
    const double mergeTol = (tol > 0.0 && std::isfinite(tol)) ? tol : kDefaultTol;
    double widest = 0.0;
    std::vector<double> xy;
    for (uint32_t k = 0, begin = 0; k < ends.size(); begin = ends[k++]) {
        if (!crossed[k]) continue;
        // Run against its own way round, the ring winds counter-clockwise round its twisted lobes.
        const bool backwards = vorn_polygon2_area(&pts[begin].x, 2 * (ends[k] - begin)) > 0.0;
        xy.clear();
        for (uint32_t i = begin; i < ends[k]; ++i) {
            const Pt& p = pts[backwards ? ends[k] - 1 - (i - begin) : i];
            xy.insert(xy.end(), {p.x, p.y});
        }
        for (const VornWoundLoop& loop : wound_loops(xy.data(), ends[k] - begin, mergeTol, true)) {
            const uint32_t points = static_cast<uint32_t>(loop.edgeOf.size());
            const double area = vorn_polygon2_area(loop.xy.data(), 2 * points);
            if (!(area > 0.0)) continue;  // a hole in such a lobe
            double perimeter = 0.0;
            for (uint32_t i = 0; i < points; ++i) {
                const uint32_t j = (i + 1) % points;
                perimeter += std::hypot(loop.xy[2 * j] - loop.xy[2 * i], loop.xy[2 * j + 1] - loop.xy[2 * i + 1]);
            }
            widest = std::max(widest, 2.0 * area / perimeter);
        }
    }
    return widest;
}

int vorn_region_offset(VornVec<double>& out, VornVec<int32_t>& codes, const VornVec<double>& region, double d,
                       double tol, const VornRegionCrossings* crossings)
{
    // Loops that cross or overlap each other (solids of one part touching on the plane) are first
    // replaced by the outline of the region they wind round, so the offset is that of their union
    // and no contour runs inside the material along the seam.
    if (crossings && !crossings->ringsCross()) return offset_rings(out, codes, region, d, tol);
    Loop pts;
    std::vector<uint32_t> next, ends;
    gather_rings(region, pts, next, ends);
    const double mergeTol = (tol > 0.0 && std::isfinite(tol)) ? tol : kDefaultTol;
    if (ends.size() < 2 || (!crossings && !rings_meet(pts, next, ends, mergeTol))) {
        // The offset gathers the moved rings anew: these would only sit beside them.
        Loop().swap(pts);
        std::vector<uint32_t>().swap(next);
        std::vector<uint32_t>().swap(ends);
        return offset_rings(out, codes, region, d, tol);
    }
    std::vector<double> rings;  // the loops without their closing points
    uint32_t begin = 0;
    for (uint32_t end : ends) {
        if (!rings.empty()) rings.insert(rings.end(), {DBL_MIN, DBL_MIN});
        for (uint32_t i = begin; i < end; ++i) rings.insert(rings.end(), {pts[i].x, pts[i].y});
        begin = end;
    }
    // A section's outline folding back across itself within the chord tolerance (a faceted surface
    // cut across) leaves slivers thinner than the usual look beside an edge: look closer there.
    VornVec<double> merged;
    bool givenUp = false;
    for (const VornWoundLoop& loop :
         united_loops(rings.data(), static_cast<uint32_t>(rings.size() / 2), mergeTol, true, &givenUp, true)) {
        const uint32_t points = static_cast<uint32_t>(loop.edgeOf.size());
        if (!(std::fabs(vorn_polygon2_area(loop.xy.data(), 2 * points)) > mergeTol * mergeTol))
            continue;
        if (merged.count()) {
            merged.append(DBL_MIN);
            merged.append(DBL_MIN);
        }
        for (uint32_t i = 0; i < 2 * points; ++i) merged.append(loop.xy[i]);
    }
    if (givenUp) return -1;
    return offset_rings(out, codes, merged, d, tol);
}
