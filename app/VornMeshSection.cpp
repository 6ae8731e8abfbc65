// Cut points of a mesh by a plane and the segments that join them.
#include "app/VornMeshSection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/slice_chains.h"
#include "app/slice_loops.h"
#include "vorn/geom/points.h"
#include "vorn/geom/VornTransform.h"

namespace {

// Parallel edges within this distance of the plane lie in it.
constexpr double kInPlaneDistance = 1e-8;

double plane_height(const double* p, const double* origin, const double* Z)
{
    const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    return vorn_vec3_dot(d, Z);
}

}  // namespace

int vorn_edge_plane_intersect(double* t, double* x, double* y, const double* origin, const double* Z, const double* X,
                              const double* Y, const double* a, const double* b, double tol)
{
    const double D[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double C[3];
    vorn_vec3_cross(C, D, Y);
    const double c = vorn_vec3_dot(C, X);
    if (std::fabs(c) < 1e-9) {
        return std::fabs(vorn_vec3_dot(Z, a) - vorn_vec3_dot(Z, origin)) < kInPlaneDistance ? kVornCutInPlane : kVornCutNone;
    }
    const double E[3] = {a[0] - origin[0], a[1] - origin[1], a[2] - origin[2]};
    double EX[3];
    vorn_vec3_cross(EX, E, X);
    const double s = vorn_vec3_dot(EX, Y) / c;
    const double relTol = tol / vorn_vec3_length(D);
    // Written so that a coordinate that is not a number misses the plane.
    if (!(s >= -relTol && s <= 1.0 + relTol)) return kVornCutNone;
    *t = s;
    *x = vorn_vec3_dot(E, C) / c;
    *y = vorn_vec3_dot(D, EX) / c;
    return kVornCutCross;
}

VornMeshSection::VornMeshSection() = default;
VornMeshSection::~VornMeshSection() = default;

void VornMeshSection::reset()
{
    for (uint32_t i = 0; i < count(); ++i) {
        if (kinds[i] == kVertexPoint) {
            vertexCut_[elements[i]] = kVornNone;
        } else {
            edgeCut_[elements[i]] = kVornNone;
        }
    }
    for (uint32_t f : flatFacets_) flatMaterial_[f] = kNotFlat;
    flatFacets_.clear();
    for (uint32_t v : impreciseVertices_) impreciseFlat_[v] = 0;
    impreciseVertices_.clear();
    vertexPoints_ = 0;
    kinds.clear();
    elements.clear();
    points3.clear();
    points2.clear();
    openChains = droppedLoops = sliverLoops = 0;
    failure = nullptr;
}

void VornMeshSection::release()
{
    reset();
    kinds.free();
    elements.free();
    points3.free();
    points2.free();
    std::vector<uint32_t>().swap(flatFacets_);
    std::vector<uint32_t>().swap(impreciseVertices_);
}

void VornMeshSection::setPlane(const VornTransform* frame, double tol)
{
    const double* e = frame->e;
    for (int k = 0; k < 3; ++k) {
        origin_[k] = e[12 + k];
        planeZ_[k] = e[8 + k];
    }
    planeTol_ = std::max(tol, kInPlaneDistance);
}

void VornMeshSection::sizeMaps(const VornMeshTopology& topology)
{
    // In one block rather than an append each: a released section sizes them again for every plane.
    const auto grow = [](VornVec<uint32_t>& map, uint32_t want) {
        if (map.count() >= want) return;
        const uint32_t more = want - map.count();
        if (uint32_t* added = map.extend(more)) std::fill(added, added + more, kVornNone);
    };
    grow(vertexCut_, topology.vertexCount());
    grow(edgeCut_, topology.edgeCount());
    if (flatMaterial_.size() < topology.facetCount()) flatMaterial_.resize(topology.facetCount(), kNotFlat);
}

uint32_t VornMeshSection::addVertex(uint32_t v)
{
    if (v < vertexCut_.count() && vertexCut_[v] != kVornNone) return vertexCut_[v];
    while (vertexCut_.count() <= v) vertexCut_.append(kVornNone);
    const uint32_t i = count();
    vertexCut_[v] = i;
    ++vertexPoints_;
    kinds.append(kVertexPoint);
    elements.append(v);
    for (int k = 0; k < 3; ++k) points3.append(0.0);
    points2.append(0.0);
    points2.append(0.0);
    return i;
}

uint32_t VornMeshSection::addEdgePoint(uint32_t edge, const double* p, double x, double y)
{
    while (edgeCut_.count() <= edge) edgeCut_.append(kVornNone);
    const uint32_t i = count();
    edgeCut_[edge] = i;
    kinds.append(kEdgePoint);
    elements.append(edge);
    for (int k = 0; k < 3; ++k) points3.append(p[k]);
    points2.append(x);
    points2.append(y);
    return i;
}

int VornMeshSection::cutOne(const VornMeshTopology& topology, const double* e, uint32_t edge, double tol)
{
    const uint32_t va = topology.edgeVertex(edge, 0);
    const uint32_t vb = topology.edgeVertex(edge, 1);
    const double* a = topology.vertexPoint(va);
    const double* b = topology.vertexPoint(vb);
    // Each vertex is on the plane or on one side of it, the same for every edge it ends, so a facet
    // never holds more than the two cut points of one segment. (Snapping each edge's own crossing
    // would let a nearly level edge cross far from an end that other edges snap to.)
    const double ha = plane_height(a, e + 12, e + 8), hb = plane_height(b, e + 12, e + 8);
    const bool onA = vertexOnPlane(topology, va, ha, e, tol), onB = vertexOnPlane(topology, vb, hb, e, tol);
    if (onA || onB) {
        if (onA) addVertex(va);
        if (onB) addVertex(vb);
        return 1;
    }
    if (!((ha < 0 && hb > 0) || (ha > 0 && hb < 0))) return 1;
    // The ends lie on opposite sides, so the crossing is inside the edge, however short its rise.
    const double t = ha / (ha - hb);
    const double P[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    const double d[3] = {P[0] - e[12], P[1] - e[13], P[2] - e[14]};
    addEdgePoint(edge, P, vorn_vec3_dot(d, e), vorn_vec3_dot(d, e + 4));
    return 1;
}

bool VornMeshSection::facetLevel(const VornMeshTopology& topology, uint32_t facet, const double* e,
                                 double reach) const
{
    for (int c = 0; c < 3; ++c) {
        const double* p = topology.vertexPoint(topology.facetCorner(facet, c));
        if (!p || !(std::fabs(plane_height(p, e + 12, e + 8)) < reach)) return false;
    }
    return true;
}

bool VornMeshSection::vertexOnPlane(const VornMeshTopology& topology, uint32_t v, double h, const double* e,
                                    double tol) const
{
    if (std::fabs(h) < tol) return true;
    if (v < impreciseFlat_.size() && impreciseFlat_[v]) return true;
    const double level = kVornLevelSnapFactor * tol;
    if (!(std::fabs(h) < level)) return false;
    uint32_t n = 0;
    const uint32_t* facets = topology.vertexFacets(v, &n);
    for (uint32_t k = 0; k < n; ++k) {
        if (facetLevel(topology, facets[k], e, level)) return true;
    }
    return false;
}

void VornMeshSection::markImpreciseFlats(const VornMeshTopology& topology, const double* e, double tol,
                                         const uint32_t* list, uint32_t n)
{
    const double level = kVornLevelSnapFactor * tol;
    if (!(imprecision_ > level) || !faceStart_) return;
    if (impreciseFlat_.size() < topology.vertexCount()) impreciseFlat_.resize(topology.vertexCount(), 0);
    const uint32_t faceCount = static_cast<uint32_t>(faceStart_->size() - 1);
    std::unordered_set<uint32_t> judged;
    for (uint32_t i = 0; i < n; ++i) {
        for (int k = 0; k < 2; ++k) {
            const uint32_t v = topology.edgeVertex(list ? list[i] : i, k);
            const double* p = topology.vertexPoint(v);
            if (!p || !(std::fabs(plane_height(p, e + 12, e + 8)) < imprecision_)) continue;
            uint32_t m = 0;
            const uint32_t* facets = topology.vertexFacets(v, &m);
            for (uint32_t j = 0; j < m; ++j) {
                // The face of a facet level with the plane, by the facet ranges of the faces.
                const auto after = std::upper_bound(faceStart_->begin(), faceStart_->end(), facets[j]);
                const uint32_t face = static_cast<uint32_t>(after - faceStart_->begin()) - 1;
                if (after == faceStart_->begin() || face >= faceCount || facets[j] >= (*faceEnd_)[face]) continue;
                if (judged.count(face) || !facetLevel(topology, facets[j], e, imprecision_)) continue;
                judged.insert(face);
                const uint32_t first = (*faceStart_)[face], last = (*faceEnd_)[face];
                bool flat = true;
                for (uint32_t f = first; f < last && flat; ++f) flat = facetLevel(topology, f, e, imprecision_);
                if (!flat || !planeWithinFace(topology, first, last, e, level)) continue;
                for (uint32_t f = first; f < last; ++f) {
                    for (int c = 0; c < 3; ++c) {
                        const uint32_t w = topology.facetCorner(f, c);
                        if (w >= impreciseFlat_.size() || impreciseFlat_[w]) continue;
                        impreciseFlat_[w] = 1;
                        impreciseVertices_.push_back(w);
                    }
                }
            }
        }
    }
}

bool VornMeshSection::planeWithinFace(const VornMeshTopology& topology, uint32_t first, uint32_t last,
                                      const double* e, double level) const
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (uint32_t f = first; f < last; ++f) {
        for (int c = 0; c < 3; ++c) {
            const double h = plane_height(topology.vertexPoint(topology.facetCorner(f, c)), e + 12, e + 8);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    }
    return lo <= level && hi >= -level;
}

double VornMeshSection::height(const double* p) const
{
    return plane_height(p, origin_, planeZ_);
}

int VornMeshSection::cutEdges(const VornMeshTopology& topology, const VornTransform* frame, double tol)
{
    sizeMaps(topology);
    markImpreciseFlats(topology, frame->e, tol, nullptr, topology.edgeCount());
    for (uint32_t edge = 0; edge < topology.edgeCount(); ++edge) {
        if (!cutOne(topology, frame->e, edge, tol)) return 0;
    }
    return 1;
}

int VornMeshSection::cutEdgeList(const VornMeshTopology& topology, const VornTransform* frame, double tol,
                                 const uint32_t* list, uint32_t n)
{
    sizeMaps(topology);
    markImpreciseFlats(topology, frame->e, tol, list, n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!cutOne(topology, frame->e, list[i], tol)) return 0;
    }
    return 1;
}

void VornMeshSection::placeVertices(const VornMeshTopology& topology, const VornTransform* frame)
{
    const double* e = frame->e;
    for (uint32_t i = 0; i < count(); ++i) {
        if (kinds[i] != kVertexPoint) continue;
        const double* p = topology.vertexPoint(elements[i]);
        const double d[3] = {p[0] - e[12], p[1] - e[13], p[2] - e[14]};
        for (int k = 0; k < 3; ++k) points3[3 * i + k] = p[k];
        points2[2 * i] = vorn_vec3_dot(d, e);
        points2[2 * i + 1] = vorn_vec3_dot(d, e + 4);
    }
}

bool VornMeshSection::facetInPlane(const double* Z, const VornMeshTopology& topology, uint32_t facet) const
{
    (void)Z;
    if (facet >= topology.facetCount()) return false;
    // The corners decide, not the normal: a nearly flat facet that crosses the plane still cuts it,
    // and a sliver with its corners in the plane lies in it whatever way rounding turns its normal.
    for (int k = 0; k < 3; ++k) {
        const uint32_t v = topology.facetCorner(facet, k);
        const double* p = topology.vertexPoint(v);
        if (!p) return false;
        // A corner the cut put on the plane is on it, though a level facet's may lie beyond planeTol_.
        if (!(std::fabs(height(p)) < planeTol_) && vertexPoint(v) == kVornNone) return false;
    }
    return true;
}

void VornMeshSection::orientFlatRegions(const double* Z, const VornMeshTopology& topology)
{
    for (uint32_t f : flatFacets_) flatMaterial_[f] = kNotFlat;
    flatFacets_.clear();
    if (!vertexPoints_) return;
    sizeMaps(topology);
    for (uint32_t i = 0; i < count(); ++i) {
        if (kinds[i] != kVertexPoint) continue;
        uint32_t n = 0;
        const uint32_t* facets = topology.vertexFacets(elements[i], &n);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t f = facets[k];
            if (flatMaterial_[f] != kNotFlat || !facetInPlane(Z, topology, f)) continue;
            flatMaterial_[f] = 0;
            flatFacets_.push_back(f);
        }
    }
    if (flatFacets_.empty()) return;
    // Flat facets joined by edges form the regions of the plane that the mesh covers; a region's
    // material lies against the way its facets turn taken together, by their areas. A facet folded
    // over its neighbours (a coarse mesh of a flat face) or a sliver with no area does not decide.
    std::vector<uint32_t> parent(flatFacets_.size());
    std::iota(parent.begin(), parent.end(), 0u);
    std::unordered_map<uint32_t, uint32_t> slot;
    slot.reserve(2 * flatFacets_.size());
    for (uint32_t k = 0; k < flatFacets_.size(); ++k) slot.emplace(flatFacets_[k], k);
    auto root = [&](uint32_t k) {
        while (parent[k] != k) k = parent[k] = parent[parent[k]];
        return k;
    };
    for (uint32_t k = 0; k < flatFacets_.size(); ++k) {
        const uint32_t* c = topology.facetCorners(flatFacets_[k]);
        const uint32_t* edgeSlots = topology.facetEdges.items() + 3 * flatFacets_[k];
        for (int j = 0; j < 3; ++j) {
            // The facet's edge slots hold its edges unless the facet is degenerate.
            const uint32_t edge = edgeSlots[j] != kVornNone ? edgeSlots[j] : topology.findEdge(c[j], c[(j + 1) % 3]);
            if (edge == kVornNone) continue;
            uint32_t facets[16];
            const uint32_t n = topology.edgeAllFacets(edge, facets, 16);
            for (uint32_t m = 0; m < n; ++m) {
                const auto other = slot.find(facets[m]);
                if (other != slot.end()) parent[root(other->second)] = root(k);
            }
        }
    }
    std::vector<double> area(flatFacets_.size(), 0.0);
    for (uint32_t k = 0; k < flatFacets_.size(); ++k) {
        const uint32_t* c = topology.facetCorners(flatFacets_[k]);
        const double* p0 = topology.vertexPoint(c[0]);
        const double* p1 = topology.vertexPoint(c[1]);
        const double* p2 = topology.vertexPoint(c[2]);
        const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        double n[3];
        vorn_vec3_cross(n, u, w);
        area[root(k)] += vorn_vec3_dot(n, Z);
    }
    for (uint32_t k = 0; k < flatFacets_.size(); ++k) {
        const double a = area[root(k)];
        flatMaterial_[flatFacets_[k]] = static_cast<int8_t>(a > 0 ? -1 : a < 0 ? 1 : 0);
    }
}

int VornMeshSection::facetSide(const VornMeshTopology& topology, uint32_t facet, uint32_t edge) const
{
    for (int k = 0; k < 3; ++k) {
        const uint32_t v = topology.facetCorner(facet, k);
        if (topology.edgeHasVertex(edge, v)) continue;
        const double* p = topology.vertexPoint(v);
        if (!p || vertexPoint(v) != kVornNone) return 0;
        const double h = height(p);
        if (h >= planeTol_) return 1;
        if (h <= -planeTol_) return -1;
        return 0;
    }
    return 0;
}

int VornMeshSection::flatMaterial(const double* Z, const VornMeshTopology& topology, uint32_t facet) const
{
    if (facet < flatMaterial_.size() && flatMaterial_[facet] != kNotFlat) return flatMaterial_[facet];
    // Outside a section's own pass (a caller asking of single edges): the facet's own normal.
    double n[3];
    if (!topology.facetNormal(n, facet)) return 0;
    return vorn_vec3_dot(n, Z) > 0 ? -1 : 1;
}

bool VornMeshSection::inPlaneEdgeBounds(const double* Z, const VornMeshTopology& topology, uint32_t edge) const
{
    const uint32_t f0 = topology.edgeFacet(edge, 0), f1 = topology.edgeFacet(edge, 1);
    const bool in0 = facetInPlane(Z, topology, f0), in1 = facetInPlane(Z, topology, f1);
    if (in0 && in1) return false;
    // The border of an open mesh, or a facet met only in the edge: nothing to judge by.
    if (f0 == kVornNone || f1 == kVornNone) return true;
    if (in0 || in1) {
        // The flat face's material lies against its normal: a facet on that side continues the
        // material's outline, one on the other side rises from inside it.
        const uint32_t flat = in0 ? f0 : f1;
        const int side = facetSide(topology, in0 ? f1 : f0, edge);
        const int material = flatMaterial(Z, topology, flat);
        return side == 0 || material == 0 || side == material;
    }
    const int s0 = facetSide(topology, f0, edge), s1 = facetSide(topology, f1, edge);
    return s0 == 0 || s1 == 0 || s0 != s1;
}

bool VornMeshSection::linked(const double* Z, const VornMeshTopology& topology, uint32_t i, uint32_t j) const
{
    const uint32_t ki = kinds[i], kj = kinds[j];
    const uint32_t ei = elements[i], ej = elements[j];
    if (ki == kVertexPoint && kj == kVertexPoint) {
        const uint32_t edge = topology.findEdge(ei, ej);
        return edge != kVornNone && inPlaneEdgeBounds(Z, topology, edge);
    }
    if (ki != kj) {
        const uint32_t v = ki == kVertexPoint ? ei : ej;
        const uint32_t e = ki == kVertexPoint ? ej : ei;
        if (topology.edgeHasVertex(e, v)) return true;
        uint32_t facets[16];
        const uint32_t n = topology.edgeAllFacets(e, facets, 16);
        for (uint32_t k = 0; k < n; ++k) {
            if (topology.facetHasVertex(facets[k], v) == 1) return true;
        }
        return false;
    }
    if (ei == ej) return false;
    // Edge points lie on edges whose ends are on opposite sides, so their facets cross the plane.
    return topology.sharedFacet(ei, ej) != kVornNone;
}

void VornMeshSection::linkAllPairs(VornChainGraph& graph, const double* Z, const VornMeshTopology& topology) const
{
    vorn_chain_graph_init(graph, count());
    for (uint32_t i = 0; i < count(); ++i) {
        for (uint32_t j = i + 1; j < count(); ++j) {
            if (linked(Z, topology, i, j)) vorn_chain_graph_link(graph, i, j);
        }
    }
}

void VornMeshSection::linkNearby(VornChainGraph& graph, const double* Z, const VornMeshTopology& topology) const
{
    // Every linked pair shares a facet, so only the cut points of the facets at each point are
    // tried; the pairs are then linked in the order the all-pairs loop would link them.
    std::vector<uint64_t> pairs;
    pairs.reserve(4 * count());
    auto tryFacet = [&](uint32_t i, uint32_t facet) {
        if (facet == kVornNone) return;
        const uint32_t* c = topology.facetCorners(facet);
        const uint32_t* slots = topology.facetEdges.items() + 3 * facet;
        for (int k = 0; k < 3; ++k) {
            // The facet's edge slots hold its edges unless the facet is degenerate.
            const uint32_t edge = slots[k] != kVornNone ? slots[k] : topology.findEdge(c[k], c[(k + 1) % 3]);
            const uint32_t candidates[2] = {vertexPoint(c[k]), edgePoint(edge)};
            for (uint32_t j : candidates) {
                if (j == kVornNone || j == i) continue;
                const uint32_t lo = std::min(i, j), hi = std::max(i, j);
                pairs.push_back((static_cast<uint64_t>(lo) << 32) | hi);
            }
        }
    };
    for (uint32_t i = 0; i < count(); ++i) {
        if (kinds[i] == kVertexPoint) {
            uint32_t n = 0;
            const uint32_t* facets = topology.vertexFacets(elements[i], &n);
            for (uint32_t k = 0; k < n; ++k) tryFacet(i, facets[k]);
        } else {
            uint32_t facets[16];
            const uint32_t n = topology.edgeAllFacets(elements[i], facets, 16);
            for (uint32_t k = 0; k < n; ++k) tryFacet(i, facets[k]);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    vorn_chain_graph_init(graph, count());
    for (uint64_t p : pairs) {
        const uint32_t i = static_cast<uint32_t>(p >> 32), j = static_cast<uint32_t>(p);
        if (linked(Z, topology, i, j)) vorn_chain_graph_link(graph, i, j);
    }
}

bool VornMeshSection::onBorder(const VornMeshTopology& topology, uint32_t point) const
{
    if (point >= count()) return false;
    if (kinds[point] == kEdgePoint) return topology.edgeFacet(elements[point], 1) == kVornNone;
    // A vertex on the border of an open mesh ends its chain there, like an edge point on a border edge.
    return topology.vertexOnBorder(elements[point]);
}

int VornMeshSection::computeLoops(VornVec<uint32_t>& loops, VornVec<int32_t>& codes, const VornTransform* frame,
                                  const VornMeshTopology& topology, int keepOpen, double tol)
{
    const double* Z = frame->e + 8;
    orientFlatRegions(Z, topology);
    VornChainGraph graph;
    linkNearby(graph, Z, topology);
    VornVec<int32_t> openFlags;
    loops.clear();
    const int built = vorn_section_build_loops(loops, openFlags, graph, Z, topology, *this, keepOpen, tol);
    vorn_chain_graph_free(graph);
    if (!built) return 0;
    uint32_t loop = 0, first = 0;
    for (uint32_t i = 0; i <= loops.count(); ++i) {
        if (i == loops.count() || loops[i] == kVornNone) {
            if (i > first) codes.append(vorn_loop_orient(loops.items(), first, i - first, openFlags[loop], *this));
            ++loop;
            first = i + 1;
        }
    }
    return 1;
}

int VornMeshSection::compute(VornVec<uint32_t>& loops, VornVec<int32_t>& codes, const VornTransform* frame,
                             const VornMeshTopology& topology, int keepOpen, double tol)
{
    if (tol == kVornUnset) tol = 1e-8;
    reset();
    setPlane(frame, tol);
    if (!cutEdges(topology, frame, tol)) {
        failure = "unexpected cut code";
        return 0;
    }
    placeVertices(topology, frame);
    return computeLoops(loops, codes, frame, topology, keepOpen, tol);
}
