// Loops of a section: winding codes, nesting, start points, output order and collinear clean-up.
#include "app/slice_loops.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>

#include "app/VornMeshSection.h"
#include "app/VornMeshTopology.h"
#include "app/section_messages.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/points.h"

namespace {

constexpr int32_t kDropped = 3;

const double* point2(const VornMeshSection& section, uint32_t node)
{
    return section.points2.items() + 2 * node;
}

bool is_closed(const VornChain& chain)
{
    return chain.size() > 1 && chain.front() == chain.back();
}

// Twice the signed area of a closed chain (closing node included).
double chain_area2(const VornChain& chain, const VornMeshSection& section)
{
    double sum = 0.0;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const double* a = point2(section, chain[i]);
        const double* b = point2(section, chain[i + 1]);
        sum += a[0] * b[1] - a[1] * b[0];
    }
    return sum;
}

// Whether the ray from (x, y) towards +x crosses the edge between points i and j: the step of the
// even-odd rule.
inline bool ray_crosses(const double* i, const double* j, double x, double y)
{
    return (y < i[1]) != (y < j[1]) && x < (j[0] - i[0]) * (y - i[1]) / (j[1] - i[1]) + i[0];
}

// How near (squared) a point must come to an edge to count as on it: a billionth of its coordinates.
double on_edge_reach2(double x, double y) { return 1e-18 * std::max(1.0, std::max(x * x, y * y)); }

// Whether (x, y) lies within the square root of reach2 of the edge between points i and j.
inline bool near_edge(const double* i, const double* j, double x, double y, double reach2)
{
    const double dx = i[0] - j[0], dy = i[1] - j[1];
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((x - j[0]) * dx + (y - j[1]) * dy) / length2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    const double ex = j[0] + t * dx - x, ey = j[1] + t * dy - y;
    return ex * ex + ey * ey <= reach2;
}

}  // namespace

int32_t vorn_loop_orient(const uint32_t* list, uint32_t first, uint32_t count, int open, const VornMeshSection& section)
{
    if (open) return 2;
    if (count < 3) return 0;
    const uint32_t* run = list + first;
    // The signed area decides: where facets of a coarse mesh cut through each other the loop crosses
    // itself in a small twisted lobe, and the turn at its greatest point may be that of the lobe. The
    // area is summed about the first point, and trusted when it is clear of the sum's rounding.
    const double* o = point2(section, run[0]);
    double area2 = 0.0, rounding = 0.0;
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const double* u = point2(section, run[i]);
        const double* v = point2(section, run[i + 1]);
        const double a = (u[0] - o[0]) * (v[1] - o[1]), b = (u[1] - o[1]) * (v[0] - o[0]);
        area2 += a - b;
        rounding += std::fabs(a) + std::fabs(b);
    }
    if (std::fabs(area2) > 4.0 * count * DBL_EPSILON * rounding) return area2 > 0 ? 1 : 0;
    // Next to no area: the turn at the greatest point (greatest x, then y), which a simple loop makes
    // its own way round.
    uint32_t a = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const double* p = point2(section, run[i]);
        const double* best = point2(section, run[a]);
        if (p[0] > best[0] || (p[0] == best[0] && p[1] > best[1])) a = i;
    }
    const uint32_t p = a == 0 ? count - 2 : a - 1;
    const uint32_t q = a + 1 < count ? a + 1 : 1;
    const double* Pa = point2(section, run[a]);
    const double* Pp = point2(section, run[p]);
    const double* Pq = point2(section, run[q]);
    const double cross = (Pa[0] - Pp[0]) * (Pq[1] - Pa[1]) - (Pa[1] - Pp[1]) * (Pq[0] - Pa[0]);
    if (cross != 0.0) return cross > 0 ? 1 : 0;
    return area2 > 0 ? 1 : 0;
}

uint32_t vorn_loop_start(const VornChain& chain, const VornMeshSection& section)
{
    if (chain.empty()) return kVornNone;
    uint32_t best = 0;
    for (uint32_t i = 1; i < chain.size(); ++i) {
        const double* p = point2(section, chain[i]);
        const double* b = point2(section, chain[best]);
        if (p[0] < b[0] || (p[0] == b[0] && p[1] < b[1])) best = i;
    }
    return best;
}

bool vorn_point_in_polygon(const VornChain& polygon, const VornMeshSection& section, double x, double y)
{
    bool inside = false;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const double* pi = point2(section, polygon[i]);
        const double* pj = point2(section, polygon[i == 0 ? n - 1 : i - 1]);
        if (ray_crosses(pi, pj, x, y)) inside = !inside;
    }
    return inside;
}

namespace {

// Where (x, y) lies against the polygon: -1 on an edge (to within a billionth of its coordinates),
// else 1 inside and 0 outside by the even-odd rule; one pass over the edges.
int point_against_polygon(const VornChain& polygon, const VornMeshSection& section, double x, double y)
{
    const double reach2 = on_edge_reach2(x, y);
    bool inside = false;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const double* pi = point2(section, polygon[i]);
        const double* pj = point2(section, polygon[i == 0 ? n - 1 : i - 1]);
        if (near_edge(pi, pj, x, y, reach2)) return -1;
        if (ray_crosses(pi, pj, x, y)) inside = !inside;
    }
    return inside ? 1 : 0;
}

// The edges of a container by horizontal bands, for a container that many loops are tested against
// (a disc of thousands of points round thousands of holes): each test then reads the edges near its
// point's height only, with the answers of the plain passes over all edges.
class PolygonBands {
public:
    PolygonBands(const VornChain& polygon, const VornMeshSection& section)
    {
        const size_t n = polygon.size();
        edges_.reserve(n);
        double ymin = 0, ymax = 0, span = 0;
        for (size_t i = 0; i < n; ++i) {
            const double* pi = point2(section, polygon[i]);
            const double* pj = point2(section, polygon[i == 0 ? n - 1 : i - 1]);
            edges_.push_back({{pi[0], pi[1]}, {pj[0], pj[1]}});
            if (!std::isfinite(pi[0]) || !std::isfinite(pi[1])) return;  // unusable: the plain passes
            ymin = i ? std::min(ymin, pi[1]) : pi[1];
            ymax = i ? std::max(ymax, pi[1]) : pi[1];
            span += std::fabs(pi[1] - pj[1]);
        }
        // A few edges per band, the edges copied into several bands no more than the edges.
        double want = n / 2.0;
        if (span > 0.0 && ymax > ymin) want = std::min(want, n * (ymax - ymin) / span);
        bands_ = static_cast<uint32_t>(std::clamp(want, 1.0, 1048576.0));
        ymin_ = ymin;
        height_ = ymax > ymin ? (ymax - ymin) / bands_ : 1.0;
        start_.assign(bands_ + 1, 0);
        for (const Edge& e : edges_)
            for (uint32_t b = band(std::min(e.i[1], e.j[1])); b <= band(std::max(e.i[1], e.j[1])); ++b) ++start_[b + 1];
        for (uint32_t b = 0; b < bands_; ++b) start_[b + 1] += start_[b];
        list_.resize(start_[bands_]);
        std::vector<uint32_t> at(start_.begin(), start_.end() - 1);
        for (uint32_t k = 0; k < edges_.size(); ++k) {
            const Edge& e = edges_[k];
            for (uint32_t b = band(std::min(e.i[1], e.j[1])); b <= band(std::max(e.i[1], e.j[1])); ++b) list_[at[b]++] = k;
        }
        usable_ = true;
    }

    // As point_against_polygon; -2 when the bands cannot answer (a coordinate not finite).
    int against(double x, double y) const
    {
        if (!usable_ || !std::isfinite(x) || !std::isfinite(y)) return -2;
        const double reach2 = on_edge_reach2(x, y);
        // An edge whose heights all lie farther than twice the reach of the test cannot come within it.
        const double reach = 2.0 * std::sqrt(reach2);
        for (uint32_t b = band(y - reach), last = band(y + reach); b <= last; ++b) {
            for (uint32_t k = start_[b]; k < start_[b + 1]; ++k) {
                const Edge& e = edges_[list_[k]];
                if (near_edge(e.i, e.j, x, y, reach2)) return -1;
            }
        }
        return inside(x, y) ? 1 : 0;
    }

    // As vorn_point_in_polygon (usable bands and finite x, y only).
    bool inside(double x, double y) const
    {
        bool in = false;
        const uint32_t b = band(y);
        for (uint32_t k = start_[b]; k < start_[b + 1]; ++k) {
            const Edge& e = edges_[list_[k]];
            if (ray_crosses(e.i, e.j, x, y)) in = !in;
        }
        return in;
    }

    bool usable() const { return usable_; }

private:
    struct Edge {
        double i[2], j[2];  // the point and the one before it round the polygon
    };
    uint32_t band(double y) const
    {
        const double b = std::floor((y - ymin_) / height_);
        if (!(b > 0.0)) return 0;
        return b >= bands_ - 1 ? bands_ - 1 : static_cast<uint32_t>(b);
    }

    bool usable_ = false;
    std::vector<Edge> edges_;
    double ymin_ = 0, height_ = 1;
    uint32_t bands_ = 1;
    std::vector<uint32_t> start_, list_;
};

// Containers of at least this many points get bands once this many loops were tested against them.
constexpr size_t kBandedFrom = 64;
constexpr uint32_t kTestsBeforeBands = 4;

// Where the tested loop lies against the container, by the midpoints of up to 64 of its segments
// spread round it: whether some lie strictly outside, some strictly inside. Neither: it runs along
// the container all round, as the loops of a body written twice do. Asked only of loops about to be
// dropped.
struct MidpointSides {
    bool out = false, in = false;
};

MidpointSides midpoint_sides(const VornChain& tested, const VornChain& container, const VornMeshSection& section)
{
    MidpointSides sides;
    if (tested.size() < 2) return sides;
    const size_t stride = std::max<size_t>(1, (tested.size() - 1) / 64);
    for (size_t i = 0; i + 1 < tested.size() && !(sides.out && sides.in); i += stride) {
        double mid[2];
        vorn_pt2_midpoint(mid, point2(section, tested[i]), point2(section, tested[i + 1]));
        const int where = point_against_polygon(container, section, mid[0], mid[1]);
        if (where == 0) sides.out = true;
        if (where == 1) sides.in = true;
    }
    return sides;
}

// loop_inside_poly, through the container's bands when it has them.
bool inside_container(const VornChainList& chains, const VornMeshSection& section, uint32_t container,
                      uint32_t tested, const PolygonBands* bands)
{
    const VornChain& t = chains[tested];
    if (t.size() < 2) {
        vorn_section_say("loop_inside_poly: unexpects chain\n");
        return false;
    }
    // The first segment whose midpoint is off the container's boundary decides: loops of bodies
    // that touch share stretches of boundary, and a point on them is as much in as out. At most 16
    // segments spread round the loop are tried, so that a loop lying along the container all round
    // (the same loop twice) costs no more than 16 tests; then the first decides.
    const VornChain& polygon = chains[container];
    double first[2];
    vorn_pt2_midpoint(first, point2(section, t[0]), point2(section, t[1]));
    const size_t stride = std::max<size_t>(1, (t.size() - 1) / 16);
    for (size_t i = 0; i + 1 < t.size(); i += stride) {
        double mid[2];
        vorn_pt2_midpoint(mid, point2(section, t[i]), point2(section, t[i + 1]));
        int where = bands ? bands->against(mid[0], mid[1]) : -2;
        if (where == -2) where = point_against_polygon(polygon, section, mid[0], mid[1]);
        if (where >= 0) return where == 1;
    }
    if (bands && bands->usable() && std::isfinite(first[0]) && std::isfinite(first[1]))
        return bands->inside(first[0], first[1]);
    return vorn_point_in_polygon(polygon, section, first[0], first[1]);
}

}  // namespace

bool loop_inside_poly(const VornChainList& chains, const VornMeshSection& section, uint32_t container, uint32_t tested)
{
    return inside_container(chains, section, container, tested, nullptr);
}

uint32_t vorn_loop_nest(const VornChainList& chains, std::vector<int32_t>& codes, const VornMeshSection& section,
                        const std::vector<uint32_t>& closed)
{
    // Larger loops are placed first, so each loop meets its containers before itself, and its
    // parent is the smallest loop around it: the forest is the same whatever order the chains
    // came in. A grid of cells over the loop boxes keeps the search near the loop, so a layer of
    // many loops side by side does not test every pair.
    std::vector<double> area(chains.size(), 0.0);
    std::vector<VornBox2> box(chains.size());
    VornBox2 all;
    for (uint32_t c : closed) {
        area[c] = std::fabs(chain_area2(chains[c], section));
        for (uint32_t node : chains[c]) vorn_box2_add(&box[c], point2(section, node));
        vorn_box2_add_xy(&all, box[c].xmin, box[c].ymin);
        vorn_box2_add_xy(&all, box[c].xmax, box[c].ymax);
    }
    std::vector<uint32_t> order(closed);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return area[a] > area[b]; });

    uint32_t side = 1;
    while (side < 1024 && side * side < closed.size()) ++side;
    const double cellW = vorn_box2_is_set(all) && all.xmax > all.xmin ? (all.xmax - all.xmin) / side : 1.0;
    const double cellH = vorn_box2_is_set(all) && all.ymax > all.ymin ? (all.ymax - all.ymin) / side : 1.0;
    auto cellOf = [&](double v, double lo, double w) {
        const double k = std::floor((v - lo) / w);
        return k > 0 ? (k < side ? static_cast<uint32_t>(k) : side - 1) : 0u;
    };
    std::vector<std::vector<uint32_t>> cells(static_cast<size_t>(side) * side);
    auto for_cells = [&](const VornBox2& b, const auto& visit) {
        const uint32_t x0 = cellOf(b.xmin, all.xmin, cellW), x1 = cellOf(b.xmax, all.xmin, cellW);
        const uint32_t y0 = cellOf(b.ymin, all.ymin, cellH), y1 = cellOf(b.ymax, all.ymin, cellH);
        for (uint32_t y = y0; y <= y1; ++y) {
            for (uint32_t x = x0; x <= x1; ++x) visit(cells[y * side + x]);
        }
    };

    std::vector<uint32_t> roots;
    std::vector<std::vector<uint32_t>> children(chains.size());
    std::vector<std::unique_ptr<PolygonBands>> bands(chains.size());
    std::vector<uint32_t> tests(chains.size(), 0);
    auto bandsOf = [&](uint32_t c) -> const PolygonBands* {
        if (!bands[c] && chains[c].size() >= kBandedFrom && ++tests[c] > kTestsBeforeBands)
            bands[c].reset(new PolygonBands(chains[c], section));
        return bands[c].get();
    };
    for (uint32_t t : order) {
        uint32_t parent = kVornNone;
        const VornChain& tested = chains[t];
        if (tested.size() >= 2) {
            double mid[2];
            vorn_pt2_midpoint(mid, point2(section, tested[0]), point2(section, tested[1]));
            const auto& near = cells[cellOf(mid[1], all.ymin, cellH) * side + cellOf(mid[0], all.xmin, cellW)];
            for (uint32_t c : near) {
                if ((parent == kVornNone || area[c] < area[parent]) && vorn_box2_contains(&box[c], mid, 0.0) &&
                    inside_container(chains, section, c, t, bandsOf(c))) {
                    parent = c;
                }
            }
        }
        (parent == kVornNone ? roots : children[parent]).push_back(t);
        for_cells(box[t], [&](std::vector<uint32_t>& cell) { cell.push_back(t); });
    }

    // A child must not repeat its parent's code: an outer loop directly inside an outer loop and a
    // hole inside a hole are dropped; the judgement goes on below a dropped loop. An outer loop that
    // reaches out of the outer loop it was found in is not inside it: the two are bodies overlapping
    // on the plane, both kept for the writer to take their union. A loop that runs along its parent
    // all round is the same loop twice (a body written twice), kept with it, outer loop or hole:
    // the union counts it once, and keeping both holes of the twins keeps the hole open.
    uint32_t dropped = 0;
    std::function<void(const std::vector<uint32_t>&, int32_t, uint32_t)> judge =
        [&](const std::vector<uint32_t>& list, int32_t parent, uint32_t parentLoop) {
            for (uint32_t c : list) {
                int32_t b = codes[c];
                if (b == 2 || b == kDropped) {
                    codes[c] = kDropped;
                    ++dropped;
                    b = parent;
                } else if (b == parent) {
                    const MidpointSides sides = midpoint_sides(chains[c], chains[parentLoop], section);
                    const bool twin = chains[c].size() >= 2 && !sides.out && !sides.in;
                    if (!(b == 1 && sides.out) && !twin) {
                        codes[c] = kDropped;
                        ++dropped;
                    }
                }
                judge(children[c], b, c);
            }
        };
    // A hole nested in no outer loop that still reaches into one is the inner wall of a part whose
    // walls are thinner than the chord tolerance: faceted apart, the inner wall's facets stick out
    // through the outer wall's. Kept for the writer, whose union of the winding leaves the hole open
    // where it lies inside the outer loop (what sticks out winds round nothing). Each such hole
    // looks only at the outer loops in the cells its box covers.
    std::vector<uint8_t> isRoot(chains.size(), 0);
    for (uint32_t r : roots) isRoot[r] = 1;
    std::vector<uint32_t> lookedAt(chains.size(), kVornNone);  // the hole that last looked at a loop
    auto reaches_into_outer_loop = [&](uint32_t hole) {
        bool reaches = false;
        for_cells(box[hole], [&](const std::vector<uint32_t>& cell) {
            for (uint32_t o : cell) {
                if (reaches || lookedAt[o] == hole) continue;
                lookedAt[o] = hole;
                if (o == hole || !isRoot[o] || codes[o] != 1 || !vorn_box2_intersects(&box[hole], &box[o], 0.0))
                    continue;
                reaches = midpoint_sides(chains[hole], chains[o], section).in;
            }
        });
        return reaches;
    };
    for (uint32_t r : roots) {
        if (codes[r] == 0 && reaches_into_outer_loop(r)) {
            judge(children[r], 0, r);
        } else if (codes[r] != 1) {
            codes[r] = kDropped;
            ++dropped;
            judge(children[r], 0, r);
        } else {
            judge(children[r], 1, r);
        }
    }
    return dropped;
}

double vorn_loop_width(const VornChain& chain, const VornMeshSection& section)
{
    double perimeter = 0.0;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        perimeter += vorn_pt2_distance(point2(section, chain[i]), point2(section, chain[i + 1]));
    }
    return perimeter > 0 ? std::fabs(chain_area2(chain, section)) / perimeter : 0.0;
}

bool vorn_loop_collinear(const VornMeshSection& section, uint32_t a, uint32_t b, uint32_t c, double tol)
{
    const double* pa = point2(section, a);
    const double* pb = point2(section, b);
    const double* pc = point2(section, c);
    if (pa[0] == pc[0] && pa[1] == pc[1]) return false;
    double foot[2], t = 0.0;
    vorn_pt2_project_on_line(foot, &t, pa, pc, pb);
    if (t < 0.0 || t > 1.0) return false;
    return vorn_pt2_distance(pb, foot) < tol;
}

namespace {

struct LoopItem {
    uint32_t chain;
    double x, y;
    uint32_t start;
    int32_t open;
};

}  // namespace

void vorn_loops_write(VornVec<uint32_t>& loops, VornVec<int32_t>& openFlags, VornChainList& chains,
                      std::vector<int32_t>& directions, const double* Z, const VornMeshTopology& topology,
                      VornMeshSection& section, int keepOpen, double tol, uint32_t* openChains, uint32_t* droppedLoops,
                      uint32_t* sliverLoops)
{
    std::vector<int32_t> codes(chains.size(), -1);
    std::vector<uint32_t> closed;
    for (uint32_t c = 0; c < chains.size(); ++c) {
        if (!is_closed(chains[c])) continue;
        closed.push_back(c);
        const VornChain& chain = chains[c];
        const int32_t winding = vorn_loop_orient(chain.data(), 0, static_cast<uint32_t>(chain.size()), 0, section);
        codes[c] = directions[c] == 1 ? winding : 1 - winding;
    }
    *droppedLoops = vorn_loop_nest(chains, codes, section, closed);
    *sliverLoops = 0;
    if (*droppedLoops && section.sliverWidth() > 0) {
        for (uint32_t c : closed) {
            if (codes[c] == kDropped && vorn_loop_width(chains[c], section) < section.sliverWidth()) ++*sliverLoops;
        }
        *droppedLoops -= *sliverLoops;
    }

    std::vector<LoopItem> items;
    *openChains = 0;
    for (uint32_t c = 0; c < chains.size(); ++c) {
        VornChain& chain = chains[c];
        if (chain.empty() || codes[c] == kDropped) continue;
        if (is_closed(chain)) {
            chain.pop_back();
            const uint32_t s = vorn_loop_start(chain, section);
            const double* p = point2(section, chain[s]);
            items.push_back({c, p[0], p[1], s, 0});
        } else if (keepOpen && section.onBorder(topology, chain.front()) && section.onBorder(topology, chain.back())) {
            const double* p = point2(section, chain[0]);
            items.push_back({c, p[0], p[1], 0, 1});
        } else {
            ++*openChains;
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const LoopItem& a, const LoopItem& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });

    for (size_t i = 0; i < items.size(); ++i) {
        const uint32_t before = loops.count();
        if (before > 0) loops.append(kVornNone);
        const LoopItem& item = items[i];
        const VornChain& chain = chains[item.chain];
        const int forward = vorn_chain_vote(Z, topology, section, chain);
        const uint32_t n = static_cast<uint32_t>(chain.size());
        const uint32_t begin = loops.count();
        for (uint32_t k = 0; k < n; ++k) {
            // A reversed loop also begins at its start point: (s - k) mod n.
            const uint32_t h = forward ? chain[(item.start + k) % n] : chain[(item.start + n - k) % n];
            const uint32_t written = loops.count() - begin;
            if (written >= 2 && vorn_loop_collinear(section, loops[loops.count() - 2], loops.last(), h, tol)) {
                loops.pop();
            }
            loops.append(h);
        }
        if (!item.open) {
            // The seam too: a straight stretch through the start point ends at its last corner.
            if (loops.count() - begin >= 3 &&
                vorn_loop_collinear(section, loops[loops.count() - 2], loops.last(), loops[begin], tol)) {
                loops.pop();
            }
            loops.append(loops[begin]);
            // Cleaned down to a line: no area, nothing to write and nothing lost.
            if (loops.count() - begin < 4) {
                loops.truncate(before);
                continue;
            }
        }
        openFlags.append(item.open);
    }
}
