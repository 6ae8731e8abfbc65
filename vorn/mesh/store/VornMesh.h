// VornMesh: the triangle mesh store (vertices, normals, facets, faces, edges) with its lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/VornString.h"
#include "vorn/core/VornThread.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/mesh/store/VornMeshOptions.h"
#include "vorn/mesh/store/VornProperty.h"

class VornCurveImpl;
class VornMeshFaceBuilder;
class VornMeshFaceInfo;
struct VornMeshBound;
class VornObject;
class VornSurface;

using VornColour = uint32_t;
// Colour of a face or edge that has none of its own.
constexpr VornColour kVornColourUnset = 0xff000000u;

// One triangle: three vertex indices, then the normal index at each corner (-1: none).
// The corner order gives the facet's front side by the right-hand rule:
//
//        vertex[2]
//         /    \          front side faces the viewer when
//        /      \         vertex[0] -> vertex[1] -> vertex[2]
//   vertex[0] -- vertex[1]  runs counter-clockwise.
struct VornMeshFacet {
  int32_t vertex[3];
  int32_t normal[3];
};

struct VornMeshFace {
  VornMeshFace() = default;
  VornMeshFace(const VornMeshFace&) = delete;
  VornMeshFace& operator=(const VornMeshFace&) = delete;
  ~VornMeshFace() { vorn_property_list_free(&properties); }

  // Holds the face's faceting information and any other properties.
  VornPropertyList properties = nullptr;
  // User data (the STEP layer stores its face object).
  void* data = nullptr;
  // The face's job; owned by the mesh's builder list.
  VornMeshFaceBuilder* builder = nullptr;
  // First facet of the face in the facet list, -1 until faceted (and after a cancelled job).
  int32_t firstFacet = -1;
  // Number of facets of the face, contiguous from firstFacet.
  uint32_t facetCount = 0;
  VornColour colour = kVornColourUnset;
  int32_t mode = 0;
  // Set by the faceter when it reported why the face failed, so no second line need name it.
  bool failureReported = false;
};

// Interior points of some edges as one face sees them, by edge id, sorted by it.
using VornMeshEdgePoints = std::vector<std::pair<uint32_t, VornVec<uint32_t>>>;

// Where edge id's entry is, or would go, in a list of edge points.
inline VornMeshEdgePoints::const_iterator vorn_mesh_edge_points_slot(const VornMeshEdgePoints& list, uint32_t id) {
  return std::lower_bound(list.begin(), list.end(), id,
                          [](const VornMeshEdgePoints::value_type& e, uint32_t v) { return e.first < v; });
}

// Edge record, appended by a subclass and owned by the mesh.
struct VornMeshEdge {
  VornMeshEdge() = default;
  VornMeshEdge(const VornMeshEdge&) = delete;
  VornMeshEdge& operator=(const VornMeshEdge&) = delete;
  ~VornMeshEdge();

  // Made by VornMesh::makeEdgeCurve while the mesh is prepared; owned.
  VornCurveImpl* curve = nullptr;
  VornBox3 box;
  // Vertex indices of the interior points in curve direction (start and end excluded).
  VornVec<uint32_t> points;
  // 1 when the curve could not be made, or when the edge was collapsed into one vertex (no loop
  // uses it then; see mesh_micro_edges.h).
  int32_t failed = 0;
  // 1 when the edge alone makes a loop of a bound.
  int32_t closedLoop = 0;
  // 1 when the given vertex of a closed edge lay farther than the uncertainty from the curve start.
  int32_t endsMoved = 0;
  // 1 when no vertices were given and the ends were taken from the curve's ends while sampling.
  int32_t endsSampled = 0;
  // 1 when a given end vertex lay off the curve beyond the chord tolerance but within the mesh's
  // vertexGapBound: the edge's points near its ends were drawn towards its vertices.
  int32_t endsHealed = 0;
  // A closed edge whose vertex lies part way round its curve starts there: its parameters from the
  // curve's start on run on past the curve's end, each standing for itself less roundBy once above
  // roundFrom (0 for every other edge).
  double roundFrom = 0.0;
  double roundBy = 0.0;
  // Vertex indices of the curve's ends, -1 until known; equal for a closed edge.
  int32_t start = -1;
  int32_t end = -1;
  VornColour colour = kVornColourUnset;
  double styleValue = kVornUnset;
};

// Faceted surfaces are written concurrently by face jobs, so every accessor of the shared lists
// takes the mesh's recursive lock; the *Unlocked twins serve code that already holds it.
//
// Direct reading: once no faceting job runs (the jobs of the mesh are done, or the mesh was filled
// by hand), the flat arrays `vertices` (x, y, z per vertex) and `facets` may be read directly
// without the lock; that is what the slicer's inner loops do. Pointers into them are invalidated
// by any append.
class VornMesh {
public:
  VornMesh();
  VornMesh(const VornMesh&) = delete;
  VornMesh& operator=(const VornMesh&) = delete;
  virtual ~VornMesh();

  // ---- virtual operations a subclass may supply ----

  // User data of a face; null out of range.
  virtual void* getFaceData(int32_t face);
  // Name of a face for messages; the base gives "".
  virtual void getFaceName(VornString* out, int32_t face);
  // Object of an edge; the base gives null.
  virtual void* getEdgeData(int32_t edge);
  // Name of an edge for messages; the base gives "".
  virtual void getEdgeName(VornString* out, int32_t edge);
  // Kind number of the subclass (from vorn_mesh_new_kind); the base gives 0.
  virtual int meshKind();
  // Prepares edges, boxes and tolerance once before faceting.
  virtual int renderPrep();
  // Makes every edge's curve and box, once: a subclass that needs the curves before renderPrep
  // (to derive the tolerance from them) calls it first, and renderPrep then makes none again.
  // 0 when an edge has no curve (it is marked failed). Here and where renderPrep samples the edges,
  // an edge that no face's loop runs along is refused without a loss: its errors are warnings.
  int makeEdgeCurves();
  // Makes the surface of a builder's face: 1 done, 0 failed, 2 no faceting needed. Base: 0.
  virtual int makeFaceSurface(VornSurface** surface, int* sense, int* orientation, VornMeshFaceBuilder* builder);
  // Makes edge->curve: 1 on success. Base: 0.
  virtual int makeEdgeCurve(VornMeshEdge* edge, int32_t index, int32_t closedLoop);
  // Facets one face through its builder once the mesh is prepared; answers the render result
  // (0 for a null builder or an unprepared mesh).
  virtual int renderFace(VornMeshFaceBuilder* builder);

  // Samples one edge's curve at the mesh tolerance into vertices: its end vertices (when not given)
  // and its interior points; 1 on success. An end vertex given farther than the chord tolerance (or
  // strayVertexAllowance, if larger) from the curve's end fails the edge (named by `index`): facets
  // joining the two would stray beyond it, unless the gap is within vertexGapBound: the edge is then
  // healed (endsHealed). A curve that runs from the end vertex to the start vertex is taken the other
  // way round. `sampled`, when given, receives the curve parameters of the edge's points, its ends
  // included (nothing for a side without a curve), in the edge's order.
  int addEdgePoints(VornMeshEdge* edge, int32_t index = -1, std::vector<double>* sampled = nullptr);
  // When set, a closed edge's given vertex is measured against its curve as a two-vertex edge's are,
  // and the edge starts and ends at it wherever it lies round the curve; else the vertex is moved to
  // the curve's start (meshes built by hand rely on that).
  bool refuseStrayVertices = false;
  // A given vertex off its curve by no more than this is the file's own imprecision and is kept,
  // even where a finer chord tolerance asked for is smaller (the file cannot be more exact than it says).
  double strayVertexAllowance = 0.0;
  // A given end vertex off its edge's curve by more than the chord tolerance (and strayVertexAllowance)
  // but by no more than this is a writer's slip: the edge runs from its vertex to its vertex (a closed
  // edge from its vertex round to it again), its points near the ends drawn towards them, so that every
  // face meeting at a vertex shares the one point; never a gap above a quarter of the edge's length,
  // which would fold or collapse the edge. 0 (meshes built by hand): none is healed.
  double vertexGapBound = 0.0;
  // The edges healed so, and the largest gap among them.
  uint32_t healedEdges = 0;
  double largestHealedGap = 0.0;
  // The errors reported while an edge that no face's loop runs along (a seam) was made or sampled,
  // each with its edge, in order: lowered to warnings, since whether or not the edge was refused the
  // mesh lost nothing by them.
  struct EdgeNote {
    int32_t edge;
    std::string text;
  };
  std::vector<EdgeNote> unusedEdgeNotes;

  // ---- faces and their bounds (while the mesh is built, before its jobs run) ----

  // Appends a face record with its builder (the face's job) and face info; answers the builder.
  VornMeshFaceBuilder* newFaceBuilder(VornColour colour);
  // Removes a builder with its face info from its face and from the builder list, and deletes it.
  void deleteFaceBuilder(VornMeshFaceBuilder* builder);
  // Takes the bound and stores it in the face info, split into its loops when it runs along a
  // seam edge twice; answers 1. Loops of the split that do not close are left out; their number goes
  // to `openLoops` when given, so the caller can say which face loses material.
  int storeFaceBound(VornMeshFaceBuilder* builder, VornMeshBound* bound, uint32_t* openLoops = nullptr);
  // Appends the vertex ids of a loop (each edge's interior points, then its far vertex); 0 when an
  // edge of the loop failed or has no end vertices. An edge listed in `own` has the interior points
  // given there instead (a face's own splits of its spans, mesh_span_splits.h).
  int appendBoundPoints(VornVec<int32_t>* list, const VornMeshBound* bound, const VornMeshEdgePoints* own = nullptr);
  // The sense each edge of a loop runs in, in the bound's order (before its own sense turns it), as
  // appendBoundPoints walks it: a piece flagged reversed although its curve already runs on from its
  // neighbour runs the way that joins. 0 when an edge of the loop failed or has no end vertices.
  int boundEdgeSenses(VornVec<int32_t>* senses, const VornMeshBound* bound);
  // Grows the face box by the boxes of the face's edges and by its extra vertices.
  void computeFaceBox(VornMeshFaceInfo* info);
  // Per edge record, whether a loop of some face's bounds runs along it. One that none does (a seam,
  // whose two uses its face's loops leave out) is not faceted: its face is meshed without it.
  std::vector<char> edgesInLoops() const;

  // ---- settings ----

  void setOptions(const VornMeshOptions& options);

  // ---- growing (locked; the *Unlocked twins assume the caller holds the lock) ----

  // Appends a point (null: the origin); returns its index.
  int32_t addVertex(const double* point);
  int32_t addVertexUnlocked(const double* point);
  int32_t addNormal(const double* vector);
  int32_t addNormalUnlocked(const double* vector);
  // Appends a facet with all six indices -1; writes its index to index when given. The record
  // stays valid until the next facet is appended.
  VornMeshFacet* addFacet(int32_t* index);
  VornMeshFacet* addFacetUnlocked(int32_t* index);
  // Appends a new face record and returns it.
  VornMeshFace* addFace();
  // Not locked (used while the mesh is built); nothing for an index out of range.
  void setEdgeColour(VornColour colour, int32_t edge);
  void setEdgeReal(double value, int32_t edge);

  // ---- reading (locked unless said otherwise) ----

  uint32_t getVertexCount();
  // Vertex i; the origin out of range.
  void getVertex(double* out, int32_t index);
  // Normal i; the zero vector out of range.
  void getNormal(double* out, int32_t index);
  uint32_t getFacetCount();
  uint32_t getFaceCount();
  // Unit normal of a facet from its corners: 1, or the zero vector and 0 for a facet out of
  // range, a corner out of range or a degenerate triangle.
  int getFacetNormal(double* out, int32_t facet);
  int getFacetNormalFor(double* out, const VornMeshFacet* facet);
  // Without the lock; 0 (out untouched) for a null record.
  int facetNormalUnlocked(double* out, const VornMeshFacet* facet);
  // Not locked (used while the mesh is built).
  uint32_t getBuilderCount() const;
  VornMeshFaceBuilder* getBuilder(int32_t index) const;
  VornMeshFaceBuilder* getFaceBuilderOfFace(int32_t face) const;
  // Grows box (initialised by the caller) by every vertex, mapped by transform when given.
  void getBoundingBox(VornBox3* box, const VornTransform* transform);

  void lock();
  void unlock();

  // True once every face job is done (then remembered in allDone).
  bool allFacesDone();

  // ---- copying and clearing ----

  // Copies vertices (mapped by transform), normals (directions mapped, not renormalised),
  // facets, faces (range and colour, cloneable properties only), flags and default colour from
  // source; a null source clears the mesh. Meant for a new, empty mesh.
  void copyFrom(VornMesh* source, const VornTransform* transform);
  // Deletes faces, facets, builders and edges, empties vertices and normals, frees the mesh's
  // properties and unsets the box. Options, prepared, renderCount and allDone stay.
  void clear();

  // ---- data (see the class comment on direct reading) ----

  VornVec<double> vertices;
  VornVec<double> normals;
  VornVec<VornMeshFacet> facets;
  VornVec<VornMeshFace*> faces;
  VornVec<VornMeshEdge*> edges;
  VornPropertyList properties = nullptr;
  VornMeshOptions options;
  // Box of edges and faces, grown by renderPrep; unset at construction and after clear.
  VornBox3 box;
  VornVec<VornMeshFaceBuilder*> builders;
  VornMutex mutex = nullptr;
  int32_t renderCount = 0;
  // 2 at construction; subclasses set further bits.
  int32_t flags = 2;
  VornColour defaultColour = kVornColourUnset;
  int32_t defaultMode = 0;
  int32_t allDone = 0;
  int32_t prepared = 0;
  // Set once makeEdgeCurves ran over the edges.
  int32_t edgeCurvesMade = 0;
  // Listener list told of every finished face; not owned.
  void* owner = nullptr;
  // Object the mesh was made from and its representation context; not owned.
  VornObject* shape = nullptr;
  VornObject* context = nullptr;
  // 1 partial, 2 complete.
  int32_t state = 1;
};

// Holds a mesh's lock until unlock() or the end of its scope: a face job that runs out of memory
// while it holds the lock must not leave it held for the other workers and the waiting thread.
class VornMeshLockScope {
public:
  explicit VornMeshLockScope(VornMesh* mesh) : mesh_(mesh) { mesh_->lock(); }
  ~VornMeshLockScope() { unlock(); }
  VornMeshLockScope(const VornMeshLockScope&) = delete;
  VornMeshLockScope& operator=(const VornMeshLockScope&) = delete;
  void unlock() {
    if (mesh_) mesh_->unlock();
    mesh_ = nullptr;
  }

private:
  VornMesh* mesh_;
};

// Next number of a process-wide counter of mesh kinds (1, 2, ...).
int vorn_mesh_new_kind();

// Refinement of an edge's sample parameters: a span is halved while its chord is at least tol
// long and its two halves turn by more than the angle whose cosine is cosineLimit. The list is
// replaced only when some span was split; answers 1 when it was.
int vorn_mesh_refine_params(VornVec<double>* params, VornMeshEdge* edge, double tol, double cosineLimit);
// Appends the split parameters strictly inside (a, b) in order; depth counts the halvings so far.
void vorn_mesh_refine_span(VornVec<double>* out, VornMeshEdge* edge, double a, double b, double tol,
                           double cosineLimit, int depth);

// The edge's point at curve parameter m, between its points a and b (vertex ids, at parameters ta and
// tb): on a healed edge (endsHealed) the curve's point moved by the mean of how far a and b were drawn
// off the curve, so that a point added between them keeps to the edge's course; else the curve's point.
bool vorn_mesh_edge_point_between(VornMesh* mesh, VornMeshEdge* edge, double m, int32_t a, double ta, int32_t b,
                                  double tb, double* p);

// Unit normal of the triangle (i, j, k) of a flat vertex list: 1, or the zero vector and 0 when an
// index is out of range or the cross product is below 1e-15 in every component.
int vorn_mesh_triangle_normal(double* out, const VornVec<double>& vertices, int32_t i, int32_t j, int32_t k);
