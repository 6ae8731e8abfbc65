// Edge table of a triangle mesh and the walk around a vertex.
#include "app/VornMeshTopology.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/core/VornMessage.h"
#include "vorn/mesh/store/VornMesh.h"

VornMeshTopologyBase::VornMeshTopologyBase() = default;
VornMeshTopologyBase::~VornMeshTopologyBase() = default;

VornMeshTopology::VornMeshTopology() = default;
VornMeshTopology::~VornMeshTopology() = default;

// Empties the corner list and vertexFacet, from which facetCount() and vertexCount() are read, so
// index checks reject everything until the next build. Setting ok back to 1 keeps an earlier
// failed build from marking the new one.
void VornMeshTopology::clearTable()
{
    edges.clear();
    edgeFacets.clear();
    facetEdges.clear();
    vertexFacet.clear();
    corners_.clear();
    coords_ = nullptr;
    normals_.clear();
    extraFacets_.clear();
    borderEdges_ = overfullEdges_ = misoriented_ = 0;
    mesh = nullptr;
    ok = 1;
}

// Expects a <= b, because edges are stored lower vertex first and compared end by end. It reads
// the runs made by buildVertexFacets and the slots filled so far by addFacetEdge.
uint32_t VornMeshTopology::edgeAmongFacets(uint32_t a, uint32_t b, uint32_t lastFacet) const
{
    // Every edge sits in a slot of the facet that made it, and that facet uses both its ends:
    // looking through the facets of the end with fewer facets finds it without a hash table.
    uint32_t na = 0, nb = 0;
    const uint32_t* fa = vertexFacets(a, &na);
    const uint32_t* fb = vertexFacets(b, &nb);
    const uint32_t* list = na <= nb ? fa : fb;
    const uint32_t n = na <= nb ? na : nb;
    // The runs ascend, so the search can stop after lastFacet: while building, later facets have
    // only empty slots. Passing kVornNone as lastFacet lifts the limit for a finished table.
    for (uint32_t i = 0; i < n && list[i] <= lastFacet; ++i) {
        const uint32_t* slots = facetEdges.items() + 3 * list[i];
        for (int k = 0; k < 3; ++k) {
            const uint32_t e = slots[k];
            if (e != kVornNone && edges[2 * e] == a && edges[2 * e + 1] == b) return e;
        }
    }
    return kVornNone;
}

uint32_t VornMeshTopology::findEdge(uint32_t a, uint32_t b) const
{
    // After the swap b is the larger index, so the one range check below covers both ends.
    if (a > b) std::swap(a, b);
    if (b >= vertexCount()) return kVornNone;
    return edgeAmongFacets(a, b, kVornNone);
}

// Looks the edge up first and creates it only when no facet up to this one has it. The first facet
// takes side 0, the second side 1, and further ones go to extraFacets_. Whichever case applies,
// the edge also goes into the facet's next empty slot.
void VornMeshTopology::addFacetEdge(uint32_t facet, uint32_t a, uint32_t b)
{
    if (facet >= facetCount() || a >= vertexCount() || b >= vertexCount()) return;
    // The direction must be noted before the swap, which loses it. It is needed to compare how two
    // facets run the same edge.
    const bool forward = a < b;
    if (!forward) {
        uint32_t t = a;
        a = b;
        b = t;
    }
    uint32_t e = edgeAmongFacets(a, b, facet);
    if (e == kVornNone) {
        e = edgeCount();
        edges.append(a);
        edges.append(b);
        edgeFacets.append(facet);
        edgeFacets.append(kVornNone);
        edgeForward_.append(forward ? 1 : 0);
    } else if (edgeFacets[2 * e + 1] == kVornNone) {
        edgeFacets[2 * e + 1] = facet;
        // Neighbours wound alike run their common edge in opposite directions. Facets (0,1,2) and
        // (1,0,3) agree, while (0,1,2) and (0,1,3) both run 0 to 1 and count as misoriented. This
        // leaves ok at 1.
        if (e < edgeForward_.count() && (edgeForward_[e] != 0) == forward) ++misoriented_;
    } else {
        vorn_warning(vorn_errors(), "Failed topology - edge v=(%u,%u) already has 2 facets", a, b);
        // Kept aside, so the section still links through the facets of solids touching along the edge.
        extraFacets_.append((static_cast<uint64_t>(e) << 32) | facet);
        ++overfullEdges_;
        ok = 0;
    }
    // A facet adds three edges and has three slots, so the search fails only when more than three
    // are added for one facet.
    uint32_t* slots = facetEdges.items() + 3 * facet;
    for (int k = 0; k < 3; ++k) {
        if (slots[k] == kVornNone) {
            slots[k] = e;
            return;
        }
    }
    vorn_error(vorn_errors(), "Failed topology - cannot find slot for facet edge");
    ok = 0;
}

// Fills the table in a fixed order: the per-vertex arrays, the facet runs of the vertices, the
// edges, then the border count and normals. Border and misoriented edges are only counted; an edge
// with a third facet makes the answer 0.
int VornMeshTopology::buildFromArrays(const double* coords, uint32_t vertexCount, const uint32_t* corners,
                                      uint32_t facetCount)
{
    clearTable();
    coords_ = coords;
    corners_.reserve(3 * facetCount);
    // The corners are copied, unlike the coordinates, so the caller may release its corner array
    // after the call.
    for (uint32_t i = 0; i < 3 * facetCount; ++i) corners_.append(corners[i]);
    vertexFacet.reserve(vertexCount);
    // The length of vertexFacet is what vertexCount() answers, so it must be filled before
    // anything that checks a vertex index.
    for (uint32_t v = 0; v < vertexCount; ++v) vertexFacet.append(kVornNone);
    facetEdges.reserve(3 * facetCount);
    for (uint32_t i = 0; i < 3 * facetCount; ++i) facetEdges.append(kVornNone);
    // A closed mesh has 1.5 edges per facet.
    const uint32_t expected = facetCount + facetCount / 2 + 8;
    edges.reserve(2 * expected);
    edgeFacets.reserve(2 * expected);
    edgeForward_.clear();
    edgeForward_.reserve(expected);
    // Must come before the first addFacetEdge, whose edge search goes through these runs.
    buildVertexFacets();
    for (uint32_t f = 0; f < facetCount; ++f) {
        const uint32_t* c = corners_.items() + 3 * f;
        // A facet with a corner outside the vertex list is missing.
        if (c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount) continue;
        addFacetEdge(f, c[0], c[1]);
        addFacetEdge(f, c[1], c[2]);
        addFacetEdge(f, c[2], c[0]);
        for (int k = 0; k < 3; ++k) {
            // Facets are visited in ascending order and only an empty entry is written, so the
            // lowest facet stays.
            if (vertexFacet[c[k]] == kVornNone) vertexFacet[c[k]] = f;
        }
    }
    // Counted only after all facets are in, since an edge with an empty side 1 may still get its
    // second facet until then.
    for (uint32_t e = 0; e < edgeCount(); ++e) {
        if (edgeFacets[2 * e + 1] == kVornNone) ++borderEdges_;
    }
    edgeForward_.free();
    // Entries were appended in facet order. Sorting brings those of one edge together, which the
    // binary search in edgeAllFacets relies on.
    std::sort(extraFacets_.begin(), extraFacets_.end());
    buildNormals();
    return ok;
}

// Packs the facets of all vertices into one list by counting, summing and filling. For facets
// (0,1,2) and (2,1,3) the counts 1, 2, 2, 1 become starts 0, 1, 3, 5, 6, and the list is 0, 0, 1,
// 0, 1, 1: vertex 1 owns positions 1 and 2, holding facets 0 and 1.
void VornMeshTopology::buildVertexFacets()
{
    const uint32_t nv = vertexCount();
    vertexFacetStart_.clear();
    vertexFacetStart_.reserve(nv + 1);
    for (uint32_t v = 0; v <= nv; ++v) vertexFacetStart_.append(0);
    const uint32_t nf = facetCount();
    for (uint32_t f = 0; f < nf; ++f) {
        const uint32_t* c = facetCorners(f);
        if (c[0] >= nv || c[1] >= nv || c[2] >= nv) continue;
        for (int k = 0; k < 3; ++k) {
            // A corner repeated in one facet is listed once.
            if ((k > 0 && c[k] == c[0]) || (k > 1 && c[k] == c[1])) continue;
            // Counting one place to the right lets the running sum below turn the counts into
            // starts, with the total in the last entry.
            ++vertexFacetStart_[c[k] + 1];
        }
    }
    for (uint32_t v = 0; v < nv; ++v) vertexFacetStart_[v + 1] += vertexFacetStart_[v];
    vertexFacetList_.clear();
    vertexFacetList_.reserve(vertexFacetStart_[nv] + 1);
    for (uint32_t i = 0; i < vertexFacetStart_[nv]; ++i) vertexFacetList_.append(kVornNone);
    // Next free position in each vertex's run. The skips in this second pass must match those of
    // the counting pass, or facets would land in a neighbour's run.
    VornVec<uint32_t> fill(vertexFacetStart_);
    for (uint32_t f = 0; f < nf; ++f) {
        const uint32_t* c = facetCorners(f);
        if (c[0] >= nv || c[1] >= nv || c[2] >= nv) continue;
        for (int k = 0; k < 3; ++k) {
            if ((k > 0 && c[k] == c[0]) || (k > 1 && c[k] == c[1])) continue;
            vertexFacetList_[fill[c[k]]++] = f;
        }
    }
}

const uint32_t* VornMeshTopology::vertexFacets(uint32_t v, uint32_t* n) const
{
    *n = 0;
    // The vertexCount() test comes first, so v + 1 cannot wrap to 0 when v is kVornNone.
    if (v >= vertexCount() || vertexFacetStart_.count() <= v + 1) return nullptr;
    *n = vertexFacetStart_[v + 1] - vertexFacetStart_[v];
    return *n ? vertexFacetList_.items() + vertexFacetStart_[v] : nullptr;
}

bool VornMeshTopology::vertexOnBorder(uint32_t v) const
{
    uint32_t n = 0;
    const uint32_t* facets = vertexFacets(v, &n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t* slots = facetEdges.items() + 3 * facets[i];
        for (int k = 0; k < 3; ++k) {
            // The facet's edge opposite v is passed over: a border there does not put v itself on
            // the border.
            if (slots[k] != kVornNone && edgeHasVertex(slots[k], v) && edgeFacets[2 * slots[k] + 1] == kVornNone) {
                return true;
            }
        }
    }
    return false;
}

// Clamps the range to the mesh, flattens its corners and hands over to buildFromArrays. Facet 0 of
// the table is facet first of the mesh, while vertex indices stay those of the mesh.
int VornMeshTopology::build(const VornMesh& source, uint32_t first, uint32_t count)
{
    const uint32_t total = source.facets.count();
    if (first > total) first = total;
    // Comparing with the remainder avoids a sum that could overflow. With 10 facets, first 8 and
    // count 5, count becomes 2.
    if (count > total - first) count = total - first;
    const uint32_t nv = source.vertices.count() / 3;
    VornVec<uint32_t> corners;
    corners.reserve(3 * count + 1);
    for (uint32_t f = first; f < first + count; ++f) {
        const VornMeshFacet& facet = source.facets[f];
        for (int k = 0; k < 3; ++k) corners.append(static_cast<uint32_t>(facet.vertex[k]));
    }
    const int result = buildFromArrays(source.vertices.items(), nv, corners.items(), count);
    // Set after the build, because clearTable resets the pointer to null.
    mesh = &source;
    return result;
}

int VornMeshTopology::facetHasVertex(uint32_t facet, uint32_t v) const
{
    // kVornNone is a normal "no facet" and answers 0 quietly, so it has to be tested before the
    // range check. The -1 below also counts as true in a plain condition.
    if (facet == kVornNone) return 0;
    if (facet >= facetCount()) {
        std::printf("fidx too big\n");
        return -1;
    }
    const uint32_t* c = facetCorners(facet);
    return (c[0] == v || c[1] == v || c[2] == v) ? 1 : 0;
}

uint32_t VornMeshTopology::edgeAllFacets(uint32_t edge, uint32_t* out, uint32_t cap) const
{
    if (edge >= edgeCount()) return 0;
    uint32_t n = 0;
    for (uint32_t side = 0; side < 2 && n < cap; ++side) {
        if (edgeFacets[2 * edge + side] != kVornNone) out[n++] = edgeFacets[2 * edge + side];
    }
    if (extraFacets_.empty()) return n;
    // The smallest key the edge can have, that of facet 0. The search lands on the edge's first
    // extra facet, and the walk stops once the upper 32 bits name another edge.
    const uint64_t lo = static_cast<uint64_t>(edge) << 32;
    for (const uint64_t* it = std::lower_bound(extraFacets_.begin(), extraFacets_.end(), lo);
         it != extraFacets_.end() && (*it >> 32) == edge && n < cap; ++it) {
        out[n++] = static_cast<uint32_t>(*it);
    }
    return n;
}

uint32_t VornMeshTopology::sharedFacet(uint32_t edge1, uint32_t edge2) const
{
    if (edge1 >= edgeCount() || edge2 >= edgeCount()) return kVornNone;
    // With no extra facets the two sides hold everything, so four comparisons are enough. The none
    // checks keep two border edges from matching on their empty sides.
    if (extraFacets_.empty()) {
        const uint32_t a0 = edgeFacets[2 * edge1], a1 = edgeFacets[2 * edge1 + 1];
        const uint32_t b0 = edgeFacets[2 * edge2], b1 = edgeFacets[2 * edge2 + 1];
        if (a0 != kVornNone && (a0 == b0 || a0 == b1)) return a0;
        if (a1 != kVornNone && (a1 == b0 || a1 == b1)) return a1;
        return kVornNone;
    }
    // Up to 16 facets of each edge are compared.
    uint32_t f1[16], f2[16];
    const uint32_t n1 = edgeAllFacets(edge1, f1, 16);
    const uint32_t n2 = edgeAllFacets(edge2, f2, 16);
    for (uint32_t i = 0; i < n1; ++i) {
        for (uint32_t j = 0; j < n2; ++j) {
            if (f1[i] == f2[j]) return f1[i];
        }
    }
    return kVornNone;
}

void VornMeshTopology::buildNormals()
{
    const uint32_t nf = facetCount();
    normals_.clear();
    normals_.reserve(3 * nf + 1);
    for (uint32_t f = 0; f < nf; ++f) {
        const uint32_t* c = facetCorners(f);
        const double* p0 = vertexPoint(c[0]);
        const double* p1 = vertexPoint(c[1]);
        const double* p2 = vertexPoint(c[2]);
        double n[3] = {0, 0, 0};
        if (p0 && p1 && p2) {
            const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const double w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            n[0] = u[1] * w[2] - u[2] * w[1];
            n[1] = u[2] * w[0] - u[0] * w[2];
            n[2] = u[0] * w[1] - u[1] * w[0];
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // The cross product's length is twice the facet's area. Corners (0,0,0), (2,0,0),
            // (0,3,0) give (0,0,6), scaled to (0,0,1). Near zero length the direction is
            // meaningless, so the normal becomes zero instead of being divided.
            for (int k = 0; k < 3; ++k) n[k] = len < 1e-15 ? 0.0 : n[k] / len;
        }
        // A zero normal is stored for missing facets too, so that facet f stays at position 3 * f.
        for (int k = 0; k < 3; ++k) normals_.append(n[k]);
    }
}

int VornMeshTopology::facetNormal(double* out, uint32_t facet) const
{
    if (facet >= facetCount() || normals_.count() < 3 * facetCount()) {
        out[0] = out[1] = out[2] = 0.0;
        return 0;
    }
    const double* n = normals_.items() + 3 * facet;
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
    return n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0;
}

// The step that carries a walk across a facet: it enters by one edge at v and leaves by the other.
uint32_t get_other_edge_from_facet_vertex(const VornMeshTopology* topology, uint32_t edge, uint32_t facet, uint32_t v)
{
    if (facet < topology->facetCount()) {
        const uint32_t* slots = topology->facetEdges.items() + 3 * facet;
        for (int k = 0; k < 3; ++k) {
            if (slots[k] != kVornNone && slots[k] != edge && topology->edgeHasVertex(slots[k], v)) return slots[k];
        }
    }
    vorn_error(vorn_errors(), "VornMeshTopology: get_other_edge_from_facet_vertex failed: e=%u f=%u v=%u", edge,
               facet, v);
    return kVornNone;
}

int VornMeshTopologyVertexCursor::init(const VornMeshTopology* topology, uint32_t v)
{
    topology_ = topology;
    return begin(v);
}

// Starts at the lowest facet of v and picks the edge from the corner before v in winding order.
// For facet (4,7,9) and v = 7 that is {4,7}. It can be called again to walk another vertex of the
// same topology.
int VornMeshTopologyVertexCursor::begin(uint32_t v)
{
    vertex_ = v;
    facet_ = edge_ = firstEdge_ = kVornNone;
    steps_ = 0;
    broken_ = false;
    if (!topology_ || v >= topology_->vertexCount()) return 0;
    const uint32_t start = topology_->vertexFacet[v];
    if (start == kVornNone) return 0;
    const uint32_t* slots = topology_->facetEdges.items() + 3 * start;
    uint32_t found[3];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        if (slots[k] != kVornNone && topology_->edgeHasVertex(slots[k], v)) found[n++] = slots[k];
    }
    // A proper facet has exactly two edges at v. One that repeats v as a corner has three, and no
    // walk can start from it.
    if (n != 2) {
        if (n > 2) {
            vorn_warning(vorn_errors(), "VornMeshTopology: too many edges on point found.");
        } else {
            vorn_warning(vorn_errors(), "VornMeshTopology: too few edges on point found. f=%u v=%u", start, v);
        }
        vorn_error(vorn_errors(), "VornMeshTopologyVertexIterator: could not find edges on vertex v=%u", v);
        return 0;
    }
    const uint32_t* c = topology_->facetCorners(start);
    uint32_t prev = kVornNone;
    if (c[1] == v) {
        prev = c[0];
    } else if (c[2] == v) {
        prev = c[1];
    } else if (c[0] == v) {
        prev = c[2];
    } else {
        vorn_error(vorn_errors(), "VornMeshTopology: find_prev_vert: given vertex is not in facet");
    }
    for (int k = 0; k < 2; ++k) {
        if (prev != kVornNone && topology_->edgeHasVertex(found[k], prev)) {
            edge_ = found[k];
            facet_ = start;
            return 1;
        }
    }
    vorn_error(vorn_errors(), "VornMeshTopologyVertexIterator: could not get other vertex v=%u", v);
    return 0;
}

// Answers the current facet with the edge by which the walk leaves it, then crosses that edge. A
// closed fan gives (f0,e0), (f1,e1), (f2,e2); the next edge is e0 again, which ends the walk.
// Where fans only touch at the vertex, or a border stops the walk, some facets may not be reached;
// vertexFacets lists them all.
int VornMeshTopologyVertexCursor::getNext(uint32_t* facet, uint32_t* edge)
{
    if (!topology_ || edge_ == kVornNone || facet_ == kVornNone || vertex_ == kVornNone || edge_ == firstEdge_) {
        return 0;
    }
    const uint32_t previous = steps_++;
    // A proper turn needs no more steps than there are facets. Going past that means the walk
    // circles without meeting its first edge, and without this bound it would not end.
    if (previous > topology_->facetCount()) {
        vorn_error(vorn_errors(), "VornMeshTopologyVertexCursor::getNext: topology is broken");
        broken_ = true;
        return 0;
    }
    if (edge_ >= topology_->edgeCount()) {
        vorn_error(vorn_errors(), "VornMeshTopologeVertexCursor:getNext(): have bad edge: %u(max=%u)", edge_,
                   topology_->edgeCount());
        return 0;
    }
    if (facet_ >= topology_->facetCount()) {
        vorn_error(vorn_errors(), "VornMeshTopologeVertexCursor:getNext(): have bad facet: %u(max=%u)", facet_,
                   topology_->facetCount());
        return 0;
    }
    *facet = facet_;
    *edge = edge_;
    if (firstEdge_ == kVornNone) firstEdge_ = edge_;
    const uint32_t side0 = topology_->edgeFacet(edge_, 0);
    const uint32_t side1 = topology_->edgeFacet(edge_, 1);
    uint32_t next = kVornNone;
    // On a border edge side 0 is the current facet and side 1 is none, so next becomes none. The
    // current pair is still answered with 1, and the following call returns 0.
    if (side0 != facet_) {
        next = side0;
    } else if (side1 != facet_) {
        next = side1;
    } else {
        vorn_error(vorn_errors(), "VornMeshTopology: could not get other facet on edge");
    }
    facet_ = next;
    edge_ = next == kVornNone ? kVornNone : get_other_edge_from_facet_vertex(topology_, edge_, next, vertex_);
    return 1;
}
