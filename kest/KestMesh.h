// KestMesh: the triangle mesh of one STEP shape item, knowing the STEP objects its vertices, edges and faces came from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/core/VornManager.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/mesh/store/VornMesh.h"

class KestMesh;
class KestPreparedBases;
class VornDesign;
class VornMeshFaceBuilder;
class VornObject;
class VornSurface;
class stp_vertex;
struct KestLoopUse;
struct VornMeshBound;
struct VornMeshOptions;

// Hash of a point's exact place, for maps that make points written at one place one point; -0.0
// and 0.0 are one place.
struct KestPlaceHash {
    size_t operator()(const std::array<double, 3>& p) const;
};

// The coordinates lists whose points were added as mesh vertices while the tessellated faces of
// one renderPrep are copied in, each with the mesh index of its first point: faces sharing a list
// share its vertices.
struct KestCoordinateMemory {
    // Keyed by the list: AP242 writers give each face a list of its own, so a file holds as many
    // lists as faces.
    std::unordered_map<VornObject*, int32_t> firsts;
    // The first vertex of the list, its points added on first use.
    int32_t firstVertex(KestMesh* mesh, VornObject* list);
};

// Largest uncertainty used for a part's geometry, as a share of its size: well below the default chord
// tolerance, so merging points never makes faceting coarser than the chord tolerance asks.
constexpr double kKestUncertaintyShare = 1e-5;
// A vertex off its edge's curve by up to the file's declared uncertainty is the file's imprecision,
// kept at any chord tolerance, but never beyond this share of the part's box diagonal (the program's
// default chord tolerance): a vertex that far off contradicts its file (a part 1 mm too tall).
constexpr double kKestStrayVertexShare = 1e-4;
// A vertex off its edge's curve by more than that, yet by no more than the vertex gap bound, is an
// exporter's slip (2 to 28 um seen on parts 6 to 120 mm across), and its edge is healed: drawn to the
// vertex. The bound is what the output cannot show: 50 um, below a layer (20 to 100 um) and a contour's
// offset (80 um), so a healed edge changes nothing a printed part can show; more where the file declares
// a larger uncertainty (its points are no more exact than that). It is never more than a small share of
// the part, 0.5 % of its box diagonal, so a small part's shape is not bent by it, nor below the stray
// vertex allowance above. Each healed edge is held to a gap of a quarter of its length at most (see
// VornMesh::vertexGapBound), so no edge collapses.
constexpr double kKestVertexGapMm = 0.05;
constexpr double kKestVertexGapShare = 5e-3;

// Mesh flag bit set for open shells and tessellated surface sets.
constexpr int32_t kKestMeshOpen = 1;

// The faces one shell of the item added (face records firstFace .. endFace - 1), so that a shell
// stated the wrong way round, or a solid's void, can be turned once its facets exist.
struct KestShellRange {
    VornObject* shell = nullptr;
    uint32_t firstFace = 0;
    uint32_t endFace = 0;
    bool reversed = false;  // the file turns the shell's faces (an oriented shell with orientation false)
    bool isVoid = false;    // a void of a brep_with_voids: its facets must face into the void
};

// Built in three phases on the application thread: buildShell (faces, bounds, edges, vertices),
// renderPrep (edge curves and samples, tessellated facets), then the face jobs call back into
// makeFaceSurface on the job manager's worker. Every object pointer below is the VornObject part
// of a STEP instance; lists compare them by identity.
class KestMesh : public VornMesh {
public:
    // An empty mesh of the item (its shape) for the representation (its context). The options are
    // copied when given; the minimum tolerance becomes the representation's length uncertainty.
    KestMesh(VornObject* item, VornObject* representation, const VornMeshOptions* options);
    ~KestMesh() override;

    // Keeps the uncertainty used for the part's geometry small against the size of the part
    // (kKestUncertaintyShare of the diagonal of its vertices' box grown by `curves`), lets a vertex stray
    // from its edge's curve by the file's declared uncertainty (at most kKestStrayVertexShare of that
    // diagonal), and heals an edge whose vertex lies off its curve by up to the vertex gap bound. Called
    // once the shell's vertices are known, before the edge curves are made (with no box: the vertices
    // then limit the uncertainty the curves are made with), and again with the box of the vertices and
    // edge curves (partBox), which sets the limits the sampling and faceting use; the uncertainty is
    // never raised again, the other limits are set anew.
    void limitUncertainty(const VornBox3& curves = VornBox3());

    // "#<entity id>" of the face's object when it is a representation_item, else "<NULL>".
    void getFaceName(VornString* out, int32_t face) override;
    // The STEP object (complete object) of an edge record; null for poly-loop edges and out of range.
    void* getEdgeData(int32_t edge) override;
    // "#<entity id>" of the edge's object, "" for a poly-loop edge.
    void getEdgeName(VornString* out, int32_t edge) override;
    int meshKind() override;
    // The mesh kind number of KestMesh, drawn once per process.
    static int kind();

    // Edge colours, edge curves and samples (the base), then the facets of tessellated faces;
    // 0 when a tessellated face was refused (the other faces are still added).
    int renderPrep() override;
    // The surface of a builder's face with the face's orientation flags: sameSense is 0 when the
    // face_surface runs against its surface, sense is inverted for every reversing oriented_face on
    // the way down and once more for a reversed face_surface. 1 when made, else 0.
    int makeFaceSurface(VornSurface** surface, int* sameSense, int* sense, VornMeshFaceBuilder* builder) override;
    // The curve object of an edge record from its STEP object; 1 also for a poly-loop edge (no curve).
    int makeEdgeCurve(VornMeshEdge* edge, int32_t index, int32_t flag) override;

    // ---- building operations (application thread, during buildShell) ----

    // Mesh vertex of a cartesian_point of `loop`, made on first use (the origin for a missing
    // point); -1 for a point at no usable place (named once).
    int32_t pointVertex(VornObject* point, VornObject* loop);
    // Mesh vertex of a topological vertex; -1 when it has no cartesian point, or one at no usable
    // place (named once, and the vertex remembered as far).
    int32_t vertexIndex(VornObject* vertex);
    // Whether vertexIndex found the vertex's point at no usable place.
    bool isFarVertex(VornObject* vertex) const { return farObjects_.count(vertex) != 0; }
    // Names a point at no place a part can have (see kest_coordinates_usable), once for `owner`;
    // `who` says whose point it is.
    void nameFarPlace(const double* xyz, const VornObject* owner, const char* who);
    // A loop refused and named where it was found (a far vertex, a gap) marks it; the face that
    // asked reads and clears the mark.
    void markFarLoop() { farLoop_ = true; }
    bool takeFarLoop() { return std::exchange(farLoop_, false); }
    // Records a point and its vertex index (nothing for a null point).
    void recordVertex(VornObject* point, int32_t index);
    // Edge record joining two vertices for poly loops (first not above second), shared by every
    // poly loop of the mesh that joins them.
    VornMeshEdge* polyEdge(int32_t first, int32_t second, int32_t* index);
    // Edge record of a STEP edge object (one per object); isNew tells whether it was made now.
    VornMeshEdge* stepEdge(VornObject* object, int32_t* index, bool* isNew);
    // Edge record of an edge entity with its end vertices set when new.
    VornMeshEdge* edgeRecord(int32_t* index, VornObject* edge);
    // Edge record of the part of an edge entity's curve between two of its curve's vertices, in the
    // edge's sense (one per edge and pair of vertices); its index.
    int32_t arcPieceRecord(VornObject* edge, stp_vertex* from, stp_vertex* to);
    // A new face builder for a face-like STEP object; its face's user data is the object.
    VornMeshFaceBuilder* newFace(VornObject* object);

    // ---- shells, faces and bounds ----

    // Fills the mesh from its shape item; 0 when the item kind is refused (faces that fail are
    // left out and do not fail the shell).
    int buildShell();
    int addFaceSet(VornObject* faceSet);
    // A shell (oriented shells followed to their faces) added with its face range; 0 for no shell.
    int addShell(VornObject* shell, bool isVoid);
    int addFace(VornObject* face);
    int addEdgeLoop(VornMeshFaceBuilder* builder, VornObject* loop, int orientation);
    int addPolyLoop(VornMeshFaceBuilder* builder, VornObject* loop, int orientation);
    // Leaves out of the bound (its uses as read, one per edge id) the spurs where it runs out along a
    // piece of a circle and back over it on a longer arc of that circle (see kest_arc_spurs.h).
    void cutArcSpurs(VornMeshBound* bound, const std::vector<KestLoopUse>& uses);
    int addCurveBoundedSurface(VornObject* surface);
    int addBoundaryCurve(VornMeshFaceBuilder* builder, VornObject* boundary);
    // 1 when one of the set's elements was a curve_bounded_surface.
    int addGeometricSet(VornObject* set);

    // ---- tessellated items ----

    int addTessellatedItems(VornObject* item);
    int addTessellatedGeometricSet(VornObject* set);
    int addTessellatedSurfaceSet(VornObject* set);
    // A builder for a tessellated face or set with its box; none, the face lost, when its
    // triangles use a point at no usable place.
    void addTessellatedFace(VornObject* object);
    // Adds the points, normals and facets of one tessellated face or surface set; 1 also when
    // there is nothing to do, 0 when the face was refused.
    int addTessellatedFacets(KestCoordinateMemory* memory, VornMeshFaceBuilder* builder, VornObject* object);
    // Adds the points of a coordinates_list as vertices; the index of the first.
    int32_t addCoordinates(VornObject* list);
    // A repositioned tessellated item: its points and normals are placed by its location, as the
    // representation holding it places them. 0, the item refused and named, when the location cannot be read.
    int placeTessellatedItem(VornObject* item);
    // The location of the item being meshed when it is a repositioned tessellated item, else null.
    const VornTransform* tessellatedPlacement() const { return tessellatedPlaced_ ? &tessellatedPlacement_ : nullptr; }
    // Swaps the facet's second and third corners (and normals) when normal n points against its
    // corner order (dot product of the unit normals below -0.8).
    void orientFacet(int32_t facet, int32_t n);

    // Face user data (VornMesh::getFaceData) and edge data (getEdgeData) are the VornObject part of
    // the STEP object, so callers can cast it with vorn_cast.

    // Turns the facets of the shells that face the wrong way: shells the file reverses, and voids
    // whose enclosed volume has the sign of the outer shell's. Once, after the face jobs are done.
    void settleShellOrientation();

    // Set by renderPrep when the part's vertices and edge curves span more than options.largestWidth
    // across x or y: its faces are then not faceted. partBox is that box, widestEdge the edge whose
    // curve reaches farthest from the middle of the part (null when none has a curve).
    bool tooWide = false;
    VornBox3 partBox;
    VornObject* widestEdge = nullptr;

    // Faces left out while the shell was built (no bounds, a bound that failed), in file order.
    VornVec<VornObject*> lostFaces;
    // Why a face of lostFaces was left out, where the line naming it should say so.
    std::unordered_map<const VornObject*, std::string> lostFaceReasons;
    // Lines naming the external references shells list as faces (lost faces without an object).
    std::vector<std::string> externalFaces;
    // Faces meshed without an open part of a loop (named when it was left out), in file order.
    VornVec<VornObject*> partialFaces;
    // Tessellated faces and sets meshed without the triangles they could not give (a corner naming
    // no point, a triangle of other than three corners), in file order.
    VornVec<VornObject*> facesShortOfTriangles;
    // Coordinate lists holding a point of other than three reals (named when their points were
    // added), in the order they were added.
    VornVec<VornObject*> misshapenCoordinateLists;
    // Shells that listed no face, in file order; shellsTooDeep, those of them reached through a chain of
    // oriented shells too long to follow.
    VornVec<VornObject*> emptyShells;
    std::unordered_set<const VornObject*> shellsTooDeep;
    // The shells the item added, in order: the outer shell first for a solid.
    std::vector<KestShellRange> shells;

    // The STEP cartesian_point of each recorded vertex, with its vertex index.
    VornVec<VornObject*> vertexPoints;
    VornVec<int32_t> vertexIndices;
    // Parallel to the edge list: the STEP object of each edge record, null for poly-loop edges.
    VornVec<VornObject*> edgeObjects;

private:
    int32_t appendEdge(VornObject* object, VornMeshEdge** record);
    int32_t findPoint(VornObject* point) const;

    // Indexes of the lists above, so that a shape of many faces is built in linear time: the
    // vertex of each recorded point, the record of each STEP edge object, and the poly-loop record
    // of each vertex pair (first vertex in the high half of the key).
    std::unordered_map<const VornObject*, int32_t> pointIndex_;
    std::unordered_map<const VornObject*, int32_t> edgeIndex_;
    std::unordered_map<uint64_t, int32_t> polyEdgeIndex_;
    // The vertex made for each place a vertex's point gives, so that vertices written more than
    // once at one place (each edge with its own) are one vertex of the mesh.
    std::unordered_map<std::array<double, 3>, int32_t, KestPlaceHash> placeIndex_;
    // Vertices, poly-loop points and coordinate lists named for a point at no usable place, and
    // the edge records that end on such a vertex: the faces bounded by one are left out, without
    // meshing.
    std::unordered_set<const VornObject*> farObjects_;
    std::unordered_set<int32_t> farEdges_;
    // How often the edge loops run each edge record, with its oriented edge's flag true, and against
    // that flag (the loop joining only by the piece's other end). Where the loops disagree with their
    // flags but the flags disagree with each other, as the two faces of an edge do, the flags alone are
    // wrong and the loops take the edge's curve backwards. An edge that every loop of two or more runs
    // against one flag, which puts both faces on it the same way round, contradicts itself: on a
    // circle or an ellipse its curve is then the other arc between its vertices, the way the flag runs
    // along the curve from the vertex the loops reach it at (the arc as written left a face's loop
    // short of going round its cylinder).
    struct EdgeRuns {
        uint32_t uses = 0;
        uint32_t forward = 0;
        uint32_t against = 0;
    };
    std::unordered_map<int32_t, EdgeRuns> edgeRuns_;
    void noteEdgeRuns(const VornMeshBound* bound);
    bool edgeRunsAgainstItself(int32_t index) const;
    // Edge records that stand for a part of a STEP edge's curve (see kest_arc_spurs.h): the record's
    // index, and the STEP vertices its part runs between in the edge's sense.
    struct ArcPiece {
        VornObject* edge;
        int32_t from, to;  // mesh vertices
        bool operator==(const ArcPiece& o) const { return edge == o.edge && from == o.from && to == o.to; }
    };
    struct ArcPieceHash {
        size_t operator()(const ArcPiece& p) const
        {
            return std::hash<const void*>()(p.edge) ^ (std::hash<int64_t>()((int64_t(p.from) << 32) ^ p.to) * 31);
        }
    };
    std::unordered_map<ArcPiece, int32_t, ArcPieceHash> arcPieceIndex_;
    std::unordered_map<int32_t, std::pair<stp_vertex*, stp_vertex*>> arcPieceEnds_;
    // The surfaces of pcurve edges, each built once for all the edges on it; held while renderPrep
    // makes the edge curves (on the application thread, before the face jobs).
    std::unique_ptr<KestPreparedBases> edgeBases_;
    // Set by a loop that was refused for a far vertex, so that its face is not reported again.
    bool farLoop_ = false;
    bool shellsSettled_ = false;
    bool tessellatedPlaced_ = false;
    VornTransform tessellatedPlacement_;
};

// Marks a STEP object used by a mesh with the shape item whose mesh uses it.
class KestMeshOwner : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind();
    VornObject* shapeItem = nullptr;
};

// Quality flags of a design (bit 1: written by a CAD release known for poor geometry).
class KestQualityMgr : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind();
    uint32_t flags = 0;
};

// Get or create the manager; null for a null object or design.
KestMeshOwner* kest_mesh_owner_make(VornObject* object);
KestQualityMgr* kest_quality_mgr_make(VornDesign* design);

// Sets the quality flag of a design from its header's originating system.
void kest_check_cad_system(VornDesign* design);
// No effect; the application calls it once at start.
void kest_force_link();

// The cartesian_point of a vertex_point, or null (reported).
VornObject* get_point(VornObject* vertex);
