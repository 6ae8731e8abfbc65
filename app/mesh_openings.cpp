/*
 * Measures the gaps of a triangle mesh by grouping its one-facet edges into openings and judging
 * each group by its width. Border edges that share a vertex are merged in a union-find over vertex
 * numbers, and groups within about the tolerance of each other are then merged too, so that both
 * sides of a crack count as one. Each edge, run as its facet runs it, adds to its group's vector
 * area, perimeter and height range. All merging must be done before these sums start, since a
 * group is found by its root.
 */
#include "app/mesh_openings.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "app/VornMeshTopology.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// A root is its own parent. Each step points v at its grandparent, so later searches get shorter
// while the sets stay the same: in the chain 0, 1, 2, 3 a search from 0 leaves 0 pointing at 2.
uint32_t root_of(std::vector<uint32_t>& parent, uint32_t v)
{
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
}

// The border edge's ends in the order its one facet runs them.
void facet_order(const VornMeshTopology& topology, uint32_t edge, uint32_t* a, uint32_t* b)
{
    *a = topology.edgeVertex(edge, 0), *b = topology.edgeVertex(edge, 1);
    const uint32_t facet = topology.edgeFacet(edge, 0);
    if (facet == kVornNone) return;
    const uint32_t* c = topology.facetCorners(facet);
    // A facet with corners 7, 4, 9 runs 7 to 4, 4 to 9 and 9 to 7, so an edge stored as (4, 7) is
    // swapped to (7, 4). Without one running direction around a loop, its area terms would not add
    // up.
    for (int k = 0; k < 3; ++k) {
        if (c[k] == *b && c[(k + 1) % 3] == *a) {
            std::swap(*a, *b);
            return;
        }
    }
}

// Joins the openings whose border vertices lie within about tol of each other (in one cell of side
// tol, or in neighbouring ones): the two sides of a crack along a face's whole loop are two loops
// running opposite ways, whose areas cancel once joined.
void join_close_ends(const VornMeshTopology& topology, const std::vector<uint32_t>& border, double tol,
                     std::vector<uint32_t>& parent)
{
    // Negated so that a NaN tolerance returns as well; zero would be a divisor below.
    if (!(tol > 0.0)) return;
    struct Key {
        int64_t c[3];
        bool operator==(const Key& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            // Unsigned: cell numbers of far points may be large, and signed products would overflow.
            return std::hash<uint64_t>()(static_cast<uint64_t>(k.c[0]) * 73856093u ^ static_cast<uint64_t>(k.c[1]) * 19349663u ^
                                         static_cast<uint64_t>(k.c[2]) * 83492791u);
        }
    };
    // A vertex of each cell stands for the cell: the others join it.
    std::unordered_map<Key, uint32_t, KeyHash> cells;
    for (uint32_t e : border) {
        for (uint32_t end = 0; end < 2; ++end) {
            const uint32_t v = topology.edgeVertex(e, end);
            const double* p = topology.vertexPoint(v);
            if (!p) continue;
            Key key;
            bool finite = true;
            for (int k = 0; k < 3; ++k) {
                // Floor, not truncation, keeps the cells around zero the same size: at tol 0.01,
                // 0.025 falls in cell 2 and -0.005 in cell -1.
                const double c = std::floor(p[k] / tol);
                // Keeps the cast within 64 bits, with room for the neighbour steps of one; NaN and
                // infinity fail the test too.
                finite = finite && std::fabs(c) < 4e18;
                key.c[k] = finite ? static_cast<int64_t>(c) : 0;
            }
            if (!finite) continue;
            const auto placed = cells.emplace(key, v);
            if (!placed.second) parent[root_of(parent, v)] = root_of(parent, placed.first->second);
        }
    }
    // Neighbouring cells catch close points that a cell boundary parts. Points up to two cells
    // apart along an axis may be joined this way, and chains of joins reach further.
    for (const auto& entry : cells) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const Key near{{entry.first.c[0] + dx, entry.first.c[1] + dy, entry.first.c[2] + dz}};
                    const auto found = cells.find(near);
                    if (found != cells.end())
                        parent[root_of(parent, entry.second)] = root_of(parent, found->second);
                }
    }
}

// Sums are taken about a point of the opening itself, so that a part far from zero does not lose a
// small area to rounding.
struct Opening {
    double area[3] = {0, 0, 0};  // twice the vector area, about the opening's first point
    double origin[3] = {0, 0, 0};
    bool placed = false;
    double perimeter = 0.0;
    double zmin = HUGE_VAL, zmax = -HUGE_VAL;
    uint32_t edges = 0;
};

}  // namespace

VornMeshOpenings vorn_mesh_wide_openings(const VornMesh& mesh, double tol)
{
    VornMeshOpenings found;
    VornMeshTopology topology;
    topology.build(mesh, 0, mesh.facets.count());
    if (topology.borderEdgeCount() == 0) return found;
    const uint32_t nv = topology.vertexCount();
    std::vector<uint32_t> parent(nv);
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<uint32_t> border;
    for (uint32_t e = 0; e < topology.edgeCount(); ++e) {
        if (topology.edgeFacet(e, 1) != kVornNone) continue;
        const uint32_t a = topology.edgeVertex(e, 0), b = topology.edgeVertex(e, 1);
        if (a >= nv || b >= nv) continue;
        border.push_back(e);
        parent[root_of(parent, a)] = root_of(parent, b);
    }
    join_close_ends(topology, border, tol, parent);
    // Maps a root vertex to its entry in openings; kVornNone means that no edge of the group has
    // been met yet.
    std::vector<uint32_t> slot(nv, kVornNone);
    std::vector<Opening> openings;
    for (uint32_t e : border) {
        uint32_t a, b;
        facet_order(topology, e, &a, &b);
        const uint32_t r = root_of(parent, a);
        if (slot[r] == kVornNone) slot[r] = static_cast<uint32_t>(openings.size()), openings.emplace_back();
        Opening& o = openings[slot[r]];
        const double* p = topology.vertexPoint(a);
        const double* q = topology.vertexPoint(b);
        if (!o.placed) std::copy(p, p + 3, o.origin), o.placed = true;
        const double u[3] = {p[0] - o.origin[0], p[1] - o.origin[1], p[2] - o.origin[2]};
        const double v[3] = {q[0] - o.origin[0], q[1] - o.origin[1], q[2] - o.origin[2]};
        // Adds the cross product of the edge's ends. A unit square hole sums to 2 over a perimeter
        // of 4, giving width 0.5; a crack 10 long and 0.001 wide gives 0.02 over about 20, so
        // about 0.001.
        o.area[0] += u[1] * v[2] - u[2] * v[1];
        o.area[1] += u[2] * v[0] - u[0] * v[2];
        o.area[2] += u[0] * v[1] - u[1] * v[0];
        o.perimeter += std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                 (q[2] - p[2]) * (q[2] - p[2]));
        o.zmin = std::min({o.zmin, p[2], q[2]});
        o.zmax = std::max({o.zmax, p[2], q[2]});
        ++o.edges;
    }
    for (const Opening& o : openings) {
        if (!(o.perimeter > 0.0)) continue;
        // |area| holds twice the vector area: width = 2 * area / perimeter.
        const double width = std::sqrt(o.area[0] * o.area[0] + o.area[1] * o.area[1] + o.area[2] * o.area[2]) /
                             o.perimeter;
        if (!(width > tol)) continue;
        // The count is still zero at the first wide opening, so its heights replace the initial
        // zeros instead of being compared with them; the count must therefore be raised last.
        found.zmin = found.openings ? std::min(found.zmin, o.zmin) : o.zmin;
        found.zmax = found.openings ? std::max(found.zmax, o.zmax) : o.zmax;
        found.widest = std::max(found.widest, width);
        found.edges += o.edges;
        ++found.openings;
    }
    return found;
}
