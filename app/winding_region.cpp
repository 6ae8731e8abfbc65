// The region a closed polygon winds round: its boundary loops where the polygon crosses or touches itself.
#include "app/winding_region.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include "app/edge_pairs.h"
#include "app/segment2d.h"
#include "app/winding_index.h"

namespace {

struct Pt {
    double x, y;
};

double dist(Pt a, Pt b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Points found to be one place.
class Joined {
public:
    uint32_t add()
    {
        parent_.push_back(static_cast<uint32_t>(parent_.size()));
        return parent_.back();
    }
    uint32_t find(uint32_t a)
    {
        while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
        return a;
    }
    void join(uint32_t a, uint32_t b)
    {
        a = find(a);
        b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<uint32_t> parent_;
};

// A place on an edge where the edge is split: its parameter and the point there.
struct Split {
    uint32_t edge;
    double t;
    uint32_t node;
};

struct Piece {
    uint32_t from, to, edge;
};

// Crossings a ring may have with itself, on average per point, before the polygon is left as too
// tangled to sort out: a section through faces whose boundary runs round its surface many times
// crosses itself at nearly every pair of edges, and sorting millions of crossings out took minutes for
// a few layers.
constexpr size_t kMaxCrossingsPerPoint = 32;

// Splits of edges by other rings before the polygon is given up: rings of bodies piled on one another
// (a staircase of overlapping boxes) cross each other at every pair, as many times as the square of
// their number, and their union is sorted out whatever their count, in time and memory in proportion
// to their crossings: some 70 bytes each, 150 MB at this bound.
constexpr size_t kMaxSplitsBetweenRings = size_t(1) << 21;

}  // namespace

std::vector<VornWoundLoop> vorn_winding_region(const double* xy, uint32_t count, double tol, bool lookCloser,
                                               size_t* splitBudget)
{
    std::vector<VornWoundLoop> loops;
    if (!xy || count < 3) return loops;
    // The rings' points without the separators; next[i] is the point after i round its ring.
    std::vector<Pt> pts;
    std::vector<uint32_t> next, ringStarts;
    pts.reserve(count);
    next.reserve(count);
    double xmin = DBL_MAX, xmax = -DBL_MAX, ymin = DBL_MAX, ymax = -DBL_MAX;
    for (uint32_t i = 0; i <= count; ++i) {
        const bool gap = i == count || xy[2 * i] == DBL_MIN || xy[2 * i + 1] == DBL_MIN;
        if (gap) {
            const uint32_t ring = static_cast<uint32_t>(next.size());
            uint32_t first = ring;
            while (first > 0 && next[first - 1] == first) --first;
            if (ring - first < 3) {
                pts.resize(first);  // fewer than three points enclose nothing
                next.resize(first);
            } else {
                next[ring - 1] = first;
                ringStarts.push_back(first);
            }
            continue;
        }
        const Pt p{xy[2 * i], xy[2 * i + 1]};
        pts.push_back(p);
        next.push_back(static_cast<uint32_t>(pts.size()));
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const uint32_t n = static_cast<uint32_t>(pts.size());
    if (n < 3) return loops;
    const double size = std::max(xmax - xmin, ymax - ymin);
    if (!(size > 0.0) || !std::isfinite(size)) return loops;
    const double eps = std::max(tol == DBL_MIN ? 0.0 : tol, 1e-12 * size);
    // The places: the polygon's points, then its crossings. `contact` marks those where another part
    // of the polygon passes: only there can the winding beside the polygon change along it.
    std::vector<Pt> nodes;
    nodes.reserve(2 * static_cast<size_t>(n));
    nodes.assign(pts.begin(), pts.end());
    std::vector<char> contact(n, 0);
    contact.reserve(2 * static_cast<size_t>(n));
    // Sine of the angle at which two edges cross at each place (1 where none crosses): how close the
    // crossing edge passes the middle of a piece ending there.
    std::vector<double> crossSine(n, 1.0);
    crossSine.reserve(2 * static_cast<size_t>(n));
    Joined joined;
    for (uint32_t i = 0; i < n; ++i) joined.add();

    // Contacts of edges with each other: crossings, and points lying on an edge or on each other.
    // Each is first only told (to count them and keep the pairs that have any), then made in the
    // sweep's order.
    enum class Contact { none, same, on };
    struct Touch {
        Contact kind;
        uint32_t same;  // Contact::same: the point v is one place with
        double s;       // Contact::on: where along f
    };
    auto touchOf = [&](uint32_t v, uint32_t f) -> Touch {
        const uint32_t f1 = next[f];
        if (v == f || v == f1) return {Contact::none, 0, 0.0};
        const Pt& p = pts[v];
        const Pt& a = pts[f];
        const Pt& b = pts[f1];
        uint32_t same = UINT32_MAX;
        if (dist(p, a) <= eps) same = f;
        if (dist(p, b) <= eps) same = f1;
        if (same != UINT32_MAX) return {Contact::same, same, 0.0};
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double s = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
        if (s > 0.0 && s < 1.0 && dist(p, {a.x + s * dx, a.y + s * dy}) <= eps) return {Contact::on, 0, s};
        return {Contact::none, 0, 0.0};
    };
    std::vector<Split> splits;
    auto touch = [&](uint32_t v, uint32_t f) {
        const Touch t = touchOf(v, f);
        if (t.kind == Contact::same) {
            joined.join(v, t.same);
            contact[v] = contact[t.same] = 1;
        } else if (t.kind == Contact::on) {
            splits.push_back({f, t.s, v});
            contact[v] = 1;
        }
    };
    // Where edges e and f cross away from their ends: their parameters there.
    auto crossing = [&](uint32_t e, uint32_t f, double& t, double& u) {
        const uint32_t e1 = next[e], f1 = next[f];
        if (f == e1 || e == f1) return false;
        if (!vorn_segment_intersect2d(&t, &u, &pts[e].x, &pts[e1].x, &pts[f].x, &pts[f1].x)) return false;
        const double le = dist(pts[e], pts[e1]), lf = dist(pts[f], pts[f1]);
        return !(t * le <= eps || (1 - t) * le <= eps || u * lf <= eps || (1 - u) * lf <= eps);
    };
    // The near pairs in the order of a sweep by left end, which fixes the order of the places found.
    std::vector<uint32_t> rank(n);
    {
        std::vector<std::pair<double, uint32_t>> byLeft(n);
        for (uint32_t e = 0; e < n; ++e) byLeft[e] = {std::min(pts[e].x, pts[next[e]].x), e};
        std::sort(byLeft.begin(), byLeft.end());
        for (uint32_t r = 0; r < n; ++r) rank[byLeft[r].second] = r;
    }
    // Only pairs whose edges come within eps of each other can touch or cross: where the boxes overlap
    // but one edge lies wholly to one side of the other's line, farther than that, nothing happens.
    // Loops piled up in a small place (arcs round many fold tips of a finely faceted section) have
    // boxes overlapping at nearly every pair, and sorting those would cost the most.
    // Sides: how far the ends of edge e lie to the left of edge f's line, times f's length, and how far
    // they may lie for a contact: twice eps, far beyond the rounding of these products, which the touch
    // tests share. A point touches f only within eps of its line, so the others skip those tests.
    struct Sides {
        double s, t, reach;
        bool apart() const { return (s > reach && t > reach) || (s < -reach && t < -reach); }
        bool near(double side) const { return std::fabs(side) <= reach; }
    };
    auto sides = [&](uint32_t e, uint32_t f) {
        const Pt& a = pts[f];
        const Pt& b = pts[next[f]];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const Pt& p = pts[e];
        const Pt& q = pts[next[e]];
        return Sides{dx * (p.y - a.y) - dy * (p.x - a.x), dx * (q.y - a.y) - dy * (q.x - a.x),
                     2.0 * eps * std::sqrt(dx * dx + dy * dy)};
    };
    // The pairs with a contact, and the places they split edges at. Past either bound the polygon is
    // given up at once: a tangled one has near pairs by the million, most of them crossing,
    // and sorting them all before counting took most of its time.
    std::vector<std::pair<uint32_t, uint32_t>> near;
    std::vector<uint32_t> ringOf(n);
    for (size_t k = 0; k < ringStarts.size(); ++k) {
        const uint32_t end = k + 1 < ringStarts.size() ? ringStarts[k + 1] : n;
        std::fill(ringOf.begin() + ringStarts[k], ringOf.begin() + end, static_cast<uint32_t>(k));
    }
    const size_t maxSelfSplits = 2 * kMaxCrossingsPerPoint * static_cast<size_t>(n);
    size_t selfSplits = 0, otherSplits = 0;
    const size_t maxOtherSplits = splitBudget ? std::min(*splitBudget, kMaxSplitsBetweenRings) : kMaxSplitsBetweenRings;
    const bool tangled = VornEdgePairs(&pts[0].x, next.data(), n, eps).forEach([&](uint32_t e, uint32_t f) {
        const Sides ef = sides(e, f), fe = sides(f, e);
        if (ef.apart() || fe.apart()) return false;
        const uint32_t e1 = next[e], f1 = next[f];
        size_t& splitCount = ringOf[e] == ringOf[f] ? selfSplits : otherSplits;
        bool any = false;
        auto told = [&](bool near, uint32_t v, uint32_t g) {
            if (!near) return;
            const Contact kind = touchOf(v, g).kind;
            any = any || kind != Contact::none;
            splitCount += kind == Contact::on;
        };
        told(ef.near(ef.s), e, f);
        told(ef.near(ef.t), e1, f);
        told(fe.near(fe.s), f, e);
        told(fe.near(fe.t), f1, e);
        double t, u;
        if (crossing(e, f, t, u)) {
            any = true;
            splitCount += 2;
        }
        if (any) near.push_back({rank[e], rank[f]});
        return selfSplits > maxSelfSplits || otherSplits > maxOtherSplits;
    });
    if (splitBudget) *splitBudget -= std::min(*splitBudget, otherSplits);
    if (tangled) {
        loops.push_back({{}, {}, false});
        return loops;
    }
    std::sort(near.begin(), near.end());
    std::vector<uint32_t> order(n);
    for (uint32_t e = 0; e < n; ++e) order[rank[e]] = e;
    for (const auto& [ra, rb] : near) {
        const uint32_t e = order[ra], e1 = next[e];
        const uint32_t f = order[rb], f1 = next[f];
        touch(e, f);
        touch(e1, f);
        touch(f, e);
        touch(f1, e);
        double t, u;
        if (!crossing(e, f, t, u)) continue;
        const double le = dist(pts[e], pts[e1]), lf = dist(pts[f], pts[f1]);
        const uint32_t x = joined.add();
        contact.push_back(1);
        const double ex = (pts[e1].x - pts[e].x) / le, ey = (pts[e1].y - pts[e].y) / le;
        const double fx = (pts[f1].x - pts[f].x) / lf, fy = (pts[f1].y - pts[f].y) / lf;
        crossSine.push_back(std::fabs(ex * fy - ey * fx));
        nodes.push_back({pts[e].x + t * (pts[e1].x - pts[e].x), pts[e].y + t * (pts[e1].y - pts[e].y)});
        splits.push_back({e, t, x});
        splits.push_back({f, u, x});
    }
    std::sort(splits.begin(), splits.end(),
              [](const Split& a, const Split& b) { return a.edge != b.edge ? a.edge < b.edge : a.t < b.t; });

    // The edges cut at their contacts; pieces whose ends are one place vanish.
    std::vector<Piece> pieces;
    pieces.reserve(n + splits.size());
    size_t at = 0;
    for (uint32_t e = 0; e < n; ++e) {
        uint32_t prev = e;
        for (; at < splits.size() && splits[at].edge == e; ++at) {
            const uint32_t node = splits[at].node;
            if (dist(nodes[prev], nodes[node]) <= eps) {
                joined.join(prev, node);
                contact[prev] = contact[node] = 1;
            } else {
                pieces.push_back({prev, node, e});
            }
            prev = node;
        }
        pieces.push_back({prev, next[e], e});
    }
    for (Piece& p : pieces) {
        p.from = joined.find(p.from);
        p.to = joined.find(p.to);
    }
    for (uint32_t v = 0; v < crossSine.size(); ++v) {
        double& at = crossSine[joined.find(v)];
        at = std::min(at, crossSine[v]);
    }

    // Keep the pieces with the region on their left and none on their right. Between two contacts the
    // polygon runs on without anything crossing it, so one look decides the whole run.
    VornWindingIndex<Pt> index(pts, next);
    std::vector<Piece> kept;
    kept.reserve(pieces.size());
    bool keep = false, decided = false;
    size_t ring = 0;
    std::unordered_map<uint64_t, bool> looked;
    for (const Piece& p : pieces) {
        if (ring < ringStarts.size() && p.edge == ringStarts[ring]) {
            decided = false;  // each ring is looked at afresh
            ++ring;
        }
        if (p.from == p.to) continue;
        if (contact[p.from] || !decided) {
            // A look depends on the piece's two places alone: pieces of overlapping edges that run
            // between the same two (bodies piled on one another along a shared side) are looked at once.
            const uint64_t key = static_cast<uint64_t>(p.from) << 32 | p.to;
            const auto seen = looked.find(key);
            if (seen != looked.end()) {
                keep = seen->second;
                decided = !contact[p.to];
                if (keep) kept.push_back(p);
                continue;
            }
            const Pt& a = nodes[p.from];
            const Pt& b = nodes[p.to];
            const double len = dist(a, b);
            double step = std::min(0.25 * len, std::max(1e-7 * size, 4 * eps));
            const double ux = -(b.y - a.y) / len, uy = (b.x - a.x) / len;
            const Pt mid{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
            auto look = [&](double at) { return index.winding({mid.x + ux * at, mid.y + uy * at}); };
            int left = look(step), right = look(-step);
            // A piece run once parts windings one apart: when the looks find otherwise they reached past
            // another edge close beside it (a needle folded back along it), and look closer. Edges
            // crossing at a shallow angle at its ends pass its middle closer than the looks reach, and
            // may have hidden a sliver there from both: a closer look must then find the same.
            const bool shallow = 0.5 * len * std::min(crossSine[p.from], crossSine[p.to]) < step;
            for (int tries = 0; lookCloser && tries < 8; ++tries) {
                const double finer = step / 16;
                if (finer < 4 * eps || (left - right == 1 && !shallow)) break;
                const int l = look(finer), r = look(-finer);
                const bool same = l == left && r == right;
                step = finer;
                left = l;
                right = r;
                if (same && left - right == 1) break;
            }
            keep = left >= 1 && right <= 0;
            looked.emplace(key, keep);
            decided = !contact[p.to];
        }
        if (keep) kept.push_back(p);
    }
    std::sort(kept.begin(), kept.end(), [](const Piece& a, const Piece& b) {
        return a.from != b.from ? a.from < b.from : (a.to != b.to ? a.to < b.to : a.edge < b.edge);
    });
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [](const Piece& a, const Piece& b) { return a.from == b.from && a.to == b.to; }),
               kept.end());

    // Chain them into loops; where several leave one place, the one turning most to the left, so
    // loops that touch at a point stay apart.
    std::vector<char> used(kept.size(), 0);
    std::vector<double> xyRun;  // the loop being traced, reused from loop to loop
    std::vector<uint32_t> edgeRun;
    xyRun.reserve(2 * kept.size());
    edgeRun.reserve(kept.size());
    auto leaving = [&](uint32_t node) {
        const auto first = std::lower_bound(kept.begin(), kept.end(), node,
                                            [](const Piece& p, uint32_t v) { return p.from < v; });
        return first - kept.begin();
    };
    for (size_t s = 0; s < kept.size(); ++s) {
        if (used[s]) continue;
        xyRun.clear();
        edgeRun.clear();
        size_t cur = s;
        bool closed = false;
        while (true) {
            used[cur] = 1;
            xyRun.push_back(nodes[kept[cur].from].x);
            xyRun.push_back(nodes[kept[cur].from].y);
            edgeRun.push_back(kept[cur].edge);
            const uint32_t node = kept[cur].to;
            const Pt& a = nodes[kept[cur].from];
            const Pt& b = nodes[node];
            size_t best = SIZE_MAX;
            double bestTurn = -DBL_MAX;
            for (size_t k = leaving(node); k < kept.size() && kept[k].from == node; ++k) {
                if (used[k] && k != s) continue;
                const Pt& c = nodes[kept[k].to];
                const double turn = std::atan2((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x),
                                               (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
                if (turn > bestTurn) {
                    bestTurn = turn;
                    best = k;
                }
            }
            if (best == SIZE_MAX || best == s) {
                closed = best == s;
                break;
            }
            cur = best;
        }
        // A run that closes on fewer than three pieces bounds nothing; one that dead-ends is kept
        // whatever its length, so that the caller knows the boundary did not close there.
        if (edgeRun.size() >= 3 || !closed) loops.push_back({xyRun, edgeRun, closed});
    }
    return loops;
}

bool vorn_winding_region_given_up(const std::vector<VornWoundLoop>& loops)
{
    return loops.size() == 1 && !loops[0].closed && loops[0].edgeOf.empty();
}
