// Edge table of a triangle mesh: edges, the facets on each side, the edges of each facet, walks around a vertex.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"

class VornMesh;

// Vertex, edge, facet, chain and cut-point indices are unsigned 32-bit; this value means "none".
constexpr uint32_t kVornNone = 0xFFFFFFFFu;

// The table record. Facet indices are relative to the first facet given to build.
//
//        c2           facet corners c0, c1, c2 in winding order (right-hand rule gives its side);
//       /  \          its edges are added as {c0, c1}, {c1, c2}, {c2, c0}, each stored lower vertex
//     c0 -- c1        first; side 0 of an edge is the facet that created it, side 1 the second one.
class VornMeshTopologyBase {
public:
    VornMeshTopologyBase();
    virtual ~VornMeshTopologyBase();
    VornMeshTopologyBase(const VornMeshTopologyBase&) = delete;
    VornMeshTopologyBase& operator=(const VornMeshTopologyBase&) = delete;

    VornVec<uint32_t> edges;       // two vertex indices per edge, lower first
    VornVec<uint32_t> edgeFacets;  // two facets per edge: creating facet, then the second (none until found)
    VornVec<uint32_t> facetEdges;  // three edge slots per facet in the order added (none: empty slot)
    VornVec<uint32_t> vertexFacet; // per vertex the lowest facet that uses it (none: unused vertex)
    const VornMesh* mesh = nullptr;
    int32_t ok = 1;                // 0 once any build failure was seen
};

class VornMeshTopology : public VornMeshTopologyBase {
public:
    VornMeshTopology();
    ~VornMeshTopology() override;

    // Builds the table of facets first .. first + count - 1 of the mesh; answers ok. The mesh's
    // vertices are read in place: the mesh must not change while the table is used.
    int build(const VornMesh& mesh, uint32_t first, uint32_t count);
    // The same over plain arrays: three coordinates per vertex (read in place, so they must stay
    // valid and unchanged while the table is used), three corners per facet.
    int buildFromArrays(const double* coords, uint32_t vertexCount, const uint32_t* corners, uint32_t facetCount);

    // Records the edge {a, b} for a facet (while building).
    void addFacetEdge(uint32_t facet, uint32_t a, uint32_t b);

    uint32_t edgeCount() const { return edges.count() / 2; }
    uint32_t facetCount() const { return corners_.count() / 3; }
    uint32_t vertexCount() const { return vertexFacet.count(); }
    const VornMesh* getMesh() const { return mesh; }

    // Vertex at end 0 or 1; none for a missing edge.
    uint32_t edgeVertex(uint32_t edge, uint32_t end) const
    {
        return edge < edgeCount() && end < 2 ? edges[2 * edge + end] : kVornNone;
    }
    // Facet on side 0 or 1; none for a missing edge or side.
    uint32_t edgeFacet(uint32_t edge, uint32_t side) const
    {
        return edge < edgeCount() && side < 2 ? edgeFacets[2 * edge + side] : kVornNone;
    }
    bool edgeHasVertex(uint32_t edge, uint32_t v) const
    {
        return edge < edgeCount() && (edges[2 * edge] == v || edges[2 * edge + 1] == v);
    }
    // -1 (after "fidx too big") for a facet index out of range, 1 when the facet uses v, else 0.
    int facetHasVertex(uint32_t facet, uint32_t v) const;
    // Every facet of an edge: side 0, side 1, then the facets beyond two (where solids touch along
    // the edge), at most cap of them; answers how many were written.
    uint32_t edgeAllFacets(uint32_t edge, uint32_t* out, uint32_t cap) const;
    // A facet of both edges (the facets of edge1 in edgeAllFacets order), none when they share none.
    uint32_t sharedFacet(uint32_t edge1, uint32_t edge2) const;
    // The edge joining vertices a and b, none when there is no such edge. Found among the facets
    // of its ends, so edges around a vertex where several fans meet are found too.
    uint32_t findEdge(uint32_t a, uint32_t b) const;

    // Corner k (0..2) of a facet; none when out of range.
    uint32_t facetCorner(uint32_t facet, uint32_t k) const
    {
        return facet < facetCount() && k < 3 ? corners_[3 * facet + k] : kVornNone;
    }
    const uint32_t* facetCorners(uint32_t facet) const { return corners_.items() + 3 * facet; }
    // Model point of a vertex (three doubles); null when out of range.
    const double* vertexPoint(uint32_t v) const { return v < vertexCount() ? coords_ + 3 * v : nullptr; }
    // Unit normal (c1 - c0) x (c2 - c0) of a facet; answers 0 with (0, 0, 0) for a missing or degenerate facet.
    int facetNormal(double* out, uint32_t facet) const;

    // The facets that use a vertex, in ascending order (count in *n); null for an unused vertex.
    const uint32_t* vertexFacets(uint32_t v, uint32_t* n) const;
    // True when an edge at v has a facet on one side only.
    bool vertexOnBorder(uint32_t v) const;

    // Mesh health, counted while building.
    uint32_t borderEdgeCount() const { return borderEdges_; }      // edges with one facet
    uint32_t overfullEdgeCount() const { return overfullEdges_; }  // edges met by a third facet
    uint32_t misorientedEdgeCount() const { return misoriented_; } // both facets run the edge the same way

private:
    void clearTable();
    uint32_t edgeAmongFacets(uint32_t a, uint32_t b, uint32_t lastFacet) const;
    void buildVertexFacets();
    void buildNormals();

    VornVec<uint32_t> corners_;
    const double* coords_ = nullptr; // the mesh's vertex list, read in place
    VornVec<double> normals_; // unit normal per facet, zero for a missing or degenerate facet
    VornVec<uint8_t> edgeForward_; // while building: side 0 runs lower to upper vertex
    VornVec<uint32_t> vertexFacetStart_; // per vertex + 1: start of its run in vertexFacetList_
    VornVec<uint32_t> vertexFacetList_;
    VornVec<uint64_t> extraFacets_; // (edge << 32 | facet) for each facet beyond two on an edge, sorted
    uint32_t borderEdges_ = 0;
    uint32_t overfullEdges_ = 0;
    uint32_t misoriented_ = 0;
};

// Walk around one vertex through its facets, crossing from facet to facet by the edges at the
// vertex, in one direction, until a full turn or a border edge.
class VornMeshTopologyVertexCursor {
public:
    // Positions the cursor at v; answers 1 when a start was found.
    int init(const VornMeshTopology* topology, uint32_t v);
    int begin(uint32_t v);
    // The next (facet, edge) pair; 0 when the walk is over.
    int getNext(uint32_t* facet, uint32_t* edge);
    bool broken() const { return broken_; }

private:
    const VornMeshTopology* topology_ = nullptr;
    uint32_t vertex_ = kVornNone;
    uint32_t facet_ = kVornNone;
    uint32_t edge_ = kVornNone;
    uint32_t firstEdge_ = kVornNone;
    uint32_t steps_ = 0;
    bool broken_ = false;
};
using VornMeshTopologyVertexIterator = VornMeshTopologyVertexCursor;

// The edge of the facet other than the given one that has v as an end; none (after an error) when absent.
uint32_t get_other_edge_from_facet_vertex(const VornMeshTopology* topology, uint32_t edge, uint32_t facet, uint32_t v);
