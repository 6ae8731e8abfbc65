// Cut points of a mesh by a plane (snapped to vertices) and the segments that join them through facets.
#pragma once

#include <cstdint>
#include <vector>

#include "app/VornMeshTopology.h"
#include "vorn/core/VornVec.h"

struct VornTransform;
struct VornChainGraph;

// A vertex of a facet whose corners all lie within this many snapping distances of the plane is on
// the plane. A flat face's vertices along its curved neighbours come from those neighbours' curves
// and lie about its height by far more than the snapping distance (1e-7 mm is common); cut as they
// lie, the facets of the face between them cross the plane and cut wedges out of the face's outline.
constexpr double kVornLevelSnapFactor = 50.0;

// Cut codes of vorn_edge_plane_intersect.
constexpr int kVornCutNone = 0;     // the edge misses the plane
constexpr int kVornCutCross = 1;    // the edge crosses the plane at t
constexpr int kVornCutInPlane = 2;  // the edge lies in the plane

// The cut code of the segment a-b against the plane through origin with axes X, Y, Z (unit, right-handed).
// For code 1: t the crossing's parameter along a-b, (x, y) its frame coordinates. An edge parallel to
// the plane is in it when both ends lie within 1e-8 of it, whatever its direction in the plane.
int vorn_edge_plane_intersect(double* t, double* x, double* y, const double* origin, const double* Z,
                              const double* X, const double* Y, const double* a, const double* b, double tol);

// Working record of one section: one entry per cut point in the order added.
class VornMeshSection {
public:
    VornMeshSection();
    ~VornMeshSection();
    VornMeshSection(const VornMeshSection&) = delete;
    VornMeshSection& operator=(const VornMeshSection&) = delete;

    static constexpr uint32_t kEdgePoint = 0;   // the point lies inside a mesh edge
    static constexpr uint32_t kVertexPoint = 1; // the point is a mesh vertex

    VornVec<uint32_t> kinds;    // kEdgePoint or kVertexPoint
    VornVec<uint32_t> elements; // the edge or the vertex
    VornVec<double> points3;    // model point, three per cut point
    VornVec<double> points2;    // x, y in the section frame

    uint32_t count() const { return kinds.count(); }

    // Forgets the cut points (the vertex and edge maps are kept sized for the next plane).
    void reset();
    // Forgets the cut points and gives their arrays back: a slicer's thread offsets and hatches the
    // loops of a plane before it cuts the next, and they would sit idle all that while. The vertex,
    // edge and facet maps stay, cleared where the plane wrote them: sizing and filling them afresh
    // would cost every plane the whole mesh, however few facets it cuts.
    void release();
    // The plane the facets are tested against (in-plane facets make no segments).
    void setPlane(const VornTransform* frame, double tol);
    // Loops left out for their nesting that are thinner than this (twice their area over their
    // perimeter) are slivers the mesh cannot tell from a line: the chord tolerance it was faceted
    // at, or the file's imprecision where larger. 0: every loop left out counts as lost.
    void setSliverWidth(double width) { sliverWidth_ = width; }
    double sliverWidth() const { return sliverWidth_; }
    // How far the file's own vertices may lie off its faces, and the faces' facet ranges (ascending
    // starts, with their ends; the last start is the facet count). A flat face's vertices shared with
    // its neighbours are the file's and may lie off the face by that much (a face written at z = 0.43
    // whose engraved letters' vertices are at 0.4275): a face whose facets all lie within the
    // imprecision of the plane, and whose height range the plane passes through, is in the plane
    // whole, so planes through the face and just off it within that range agree. A curved face
    // tangent to the plane rises beyond it and is cut as it lies. 0 or no ranges: only the level
    // snapping of kVornLevelSnapFactor.
    void setFileImprecision(double imprecision, const std::vector<uint32_t>* faceStart,
                            const std::vector<uint32_t>* faceEnd)
    {
        imprecision_ = imprecision > 0 ? imprecision : 0.0;
        faceStart_ = faceStart;
        faceEnd_ = faceEnd;
    }

    // A cut point for vertex v unless it has one; answers its index.
    uint32_t addVertex(uint32_t v);
    uint32_t addEdgePoint(uint32_t edge, const double* p, double x, double y);
    // Cut point of a vertex or an edge; none when it has none.
    uint32_t vertexPoint(uint32_t v) const { return v < vertexCut_.count() ? vertexCut_[v] : kVornNone; }
    uint32_t edgePoint(uint32_t e) const { return e < edgeCut_.count() ? edgeCut_[e] : kVornNone; }

    // Cuts every edge of the topology (or only the listed ones, ascending). Answers 1.
    int cutEdges(const VornMeshTopology& topology, const VornTransform* frame, double tol);
    int cutEdgeList(const VornMeshTopology& topology, const VornTransform* frame, double tol, const uint32_t* list,
                    uint32_t n);
    // Model and frame points of the vertex cut points.
    void placeVertices(const VornMeshTopology& topology, const VornTransform* frame);

    // Whether the section has a segment between cut points i and j.
    bool linked(const double* Z, const VornMeshTopology& topology, uint32_t i, uint32_t j) const;
    // The graph of all linked pairs: by testing every pair, or by testing only the cut points
    // that share a facet (the same links, found in time linear in the cut points).
    void linkAllPairs(VornChainGraph& graph, const double* Z, const VornMeshTopology& topology) const;
    void linkNearby(VornChainGraph& graph, const double* Z, const VornMeshTopology& topology) const;

    // Whether a cut point lies on the mesh border (an edge with one facet).
    bool onBorder(const VornMeshTopology& topology, uint32_t point) const;
    // A facet lies in the plane when its corners lie at the plane's height.
    bool facetInPlane(const double* Z, const VornMeshTopology& topology, uint32_t facet) const;
    // Whether a mesh edge lying in the plane bounds the material of the section. The section of a
    // closed solid at the height of one of its flat faces is the material on either side of the
    // plane, so an edge where a wall rises from (or hangs below) the face's material, or where the
    // two facets leave the plane on the same side, lies inside that material or is a mere line.
    bool inPlaneEdgeBounds(const double* Z, const VornMeshTopology& topology, uint32_t edge) const;
    // Finds the facets lying in the plane at the vertex cut points and the side of the plane their
    // material lies on, region by region (see flatMaterial). Called before the cut points are linked.
    void orientFlatRegions(const double* Z, const VornMeshTopology& topology);
    // Side of the plane (+1 above, -1 below) the material of a facet lying in it lies on, taken from its
    // region of flat facets once orientFlatRegions has run, else from its own normal; 0 when unknown.
    int flatMaterial(const double* Z, const VornMeshTopology& topology, uint32_t facet) const;

    // The cut, links and loops: loops receives the cut points of each loop with none between loops,
    // codes one code per loop. 1, or 0 when the loops could not be built (failure says why).
    int compute(VornVec<uint32_t>& loops, VornVec<int32_t>& codes, const VornTransform* frame,
                const VornMeshTopology& topology, int keepOpen, double tol);
    // The same after the cut points are made (the slicer cuts only the edges near the plane).
    int computeLoops(VornVec<uint32_t>& loops, VornVec<int32_t>& codes, const VornTransform* frame,
                     const VornMeshTopology& topology, int keepOpen, double tol);

    // What the last compute left out or why it failed.
    uint32_t openChains = 0;
    uint32_t droppedLoops = 0;  // wider than the sliver width: their material is lost
    uint32_t sliverLoops = 0;   // thinner: nothing the mesh resolves is lost
    const char* failure = nullptr;

private:
    void sizeMaps(const VornMeshTopology& topology);
    int cutOne(const VornMeshTopology& topology, const double* frame, uint32_t e, double tol);
    // Whether vertex v, at height h, is on the plane: within tol of it, or a corner of a facet that is
    // level with it (see kVornLevelSnapFactor). The same answer for every edge the vertex ends.
    bool vertexOnPlane(const VornMeshTopology& topology, uint32_t v, double h, const double* frame, double tol) const;
    // +1 when the facet leaves the plane upwards beyond the edge, -1 downwards, 0 when its third
    // corner lies on the plane (or is a cut point).
    int facetSide(const VornMeshTopology& topology, uint32_t facet, uint32_t edge) const;
    // Signed height of a model point above the plane.
    double height(const double* p) const;

    // Whether all corners of the facet lie within `reach` of the plane.
    bool facetLevel(const VornMeshTopology& topology, uint32_t facet, const double* frame, double reach) const;

    // Whether the plane passes through the height range of the facets first..last (a face), widened
    // by `level`. A level face a little off the plane (a void's ceiling 0.007 mm above a layer) is not
    // in it: the layer lies in the void, and taking the face would fill the void's hole.
    bool planeWithinFace(const VornMeshTopology& topology, uint32_t first, uint32_t last, const double* frame,
                         double level) const;

    // Marks the vertices of the faces setFileImprecision puts in the plane, found from the ends of the
    // listed edges (all edges when list is null).
    void markImpreciseFlats(const VornMeshTopology& topology, const double* frame, double tol, const uint32_t* list,
                            uint32_t n);

    double sliverWidth_ = 0.0;
    double imprecision_ = 0.0;
    const std::vector<uint32_t>* faceStart_ = nullptr;
    const std::vector<uint32_t>* faceEnd_ = nullptr;
    std::vector<int8_t> impreciseFlat_;       // per vertex: 1 when markImpreciseFlats put it in the plane
    std::vector<uint32_t> impreciseVertices_;  // the vertices set in impreciseFlat_
    VornVec<uint32_t> vertexCut_;
    VornVec<uint32_t> edgeCut_;
    double origin_[3] = {0, 0, 0};
    double planeZ_[3] = {0, 0, 1};
    double planeTol_ = 1e-8;
    static constexpr int8_t kNotFlat = 2;
    std::vector<int8_t> flatMaterial_;   // per facet: kNotFlat, or flatMaterial's answer
    std::vector<uint32_t> flatFacets_;   // the facets set in flatMaterial_
    uint32_t vertexPoints_ = 0;          // cut points that are vertices
};
