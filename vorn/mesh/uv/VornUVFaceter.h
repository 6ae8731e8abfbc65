// VornUVFaceter: one face faceted in the parameter plane of its surface (algorithm 1); its loops'
// records are in uv_loop.h, and each triangulation point's record of the check and the writing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/geom/reals.h"
#include "vorn/mesh/uv/VornUVPolygonGrid.h"
#include "vorn/mesh/uv/lattice_lines.h"
#include "vorn/mesh/uv/uv_chord_clearance.h"
#include "vorn/mesh/uv/uv_loop.h"
#include "vorn/mesh/uv/uv_loop_crossing.h"
#include "vorn/mesh/uv/uv_sampling.h"
#include "vorn/mesh/uv/uv_stretch.h"

class VornMesh;
class VornSurface;
class VornSurfaceSolver;
struct VornMeshFaceInput;
struct VornTriangulation;
class VornUVCreases;
struct VornSurfaceCreaseLines;

// What the tolerance check and then the writing of facets read of one triangulation point. The
// writing reuses the check's records, already in memory, for the points' surface normals in place
// of their positions and vertices: fresh memory as large costs more than the work done in it.
struct VornUVPointRecord {
  // Where the point lies in the triangulation's plane, and its v on the surface (the plane's v
  // taken back through the stretch).
  double uv[2] = {0.0, 0.0};
  double surfaceV = 0.0;
  union {
    // For the check: the position of the point's vertex.
    double p[3] = {0.0, 0.0, 0.0};
    // For the writing: the surface normal at the point, turned with the face.
    double normal[3];
  };
  union {
    // For the check: the point's vertex.
    int32_t vertex = -1;
    // For the writing: the index of the normal in the mesh's normals once written, else -1.
    int32_t storedNormal;
  };
  // Set for the ends of boundary edges: only an edge between two such points can be one.
  bool onLoop = false;
  // Set for points the check put in to split a fold: the triangles round one may fold in turn.
  bool splitsFold = false;
  // For the writing: 0 not marked, 1 normal evaluated, 2 the surface has none there, 3 used (set
  // only for points with the loops' or the face's own vertices).
  char normalState = 0;
};

// The faceter state for one call of vorn_facet_face_delaunay. facet() runs the stages in the order
// of the groups below, one file each: loops, their joining (or the parameter bounds), sampling,
// pole caps, triangulation, refinement, writing.
class VornUVFaceter {
public:
  VornUVFaceter(VornMeshFaceInput* input, int sense, bool reversedFace = false);
  ~VornUVFaceter();
  VornUVFaceter(const VornUVFaceter&) = delete;
  VornUVFaceter& operator=(const VornUVFaceter&) = delete;

  // The whole road: loops, their joining, the uv polygon, sampling, triangulation and facets.
  int facet();

  // ---- loop preparation: a face's edge loops read into the parameter plane (uv_faceter_loops.cpp) ----
  int buildLoops();
  // Reads the loop starting at *position of the edge-loop ids, leaving *position on the separator
  // that ends it. False on a vertex without parameters or a cancelled job.
  bool readEdgeLoop(uint32_t* position, VornUVLoop* loop);
  // The vertex's node, solved without a start point so a vertex met twice (a seam edge run both
  // ways) gets the same parameters; false when the solver cannot place it.
  bool nodeForVertex(int32_t vertex, VornUVNode* node);
  // Places runs of nodes the solver put on one parameter point where their vertices lie, or spreads
  // them over the segment between their good neighbours; 0 when every node of the loop sits on one
  // point.
  int spreadStuckRuns(VornUVLoop* loop);
  // Whether nodes i and i + 1 (round the loop) join different points in space on one parameter point.
  bool linkStuck(const std::vector<VornUVNode>& nodes, size_t i) const;
  // Places a stuck run's count nodes from first at their vertices' nearest surface points; false,
  // the nodes unchanged, when that leaves a link stuck or turns one straight back.
  bool placeStuckRun(std::vector<VornUVNode>* nodes, size_t first, size_t count) const;
  // Moves nodes whose links turn straight back in (u, v) while their vertex's links in space do not,
  // or turn back again at the next node (an edge wiggling along itself), onto the longer link, so the
  // loop does not fold over itself there.
  void unfoldSpikes(VornUVLoop* loop);
  bool turnsBackAgain(const std::vector<VornUVNode>& p, size_t i, bool ahead, const double* e1,
                      const double* e2) const;
  // Gives every node its period counts (continuity in the unrolled plane) and the loop its side; 0
  // for a loop that winds in both directions or more than once.
  int countPeriods(VornUVLoop* loop);
  // Moves every defined coordinate by its period count and clears the counts.
  void unwrapLoop(VornUVLoop* loop) const;
  // Shoelace area of the loop's (u, v); positive counterclockwise.
  static double signedArea(const VornUVLoop& loop);

  // ---- loops joined into polygons, on closed surfaces too (uv_faceter_join.cpp) ----
  // Turns the loops read into the final polygons: an outer loop with holes, a band of two loops
  // winding around, a loop closed at a pole, or the parameter bounds with the loops as holes.
  int joinLoops();
  // Two loops winding round the surface in opposite senses: the band between them, on a's face side.
  bool joinBand(VornUVLoop* a, VornUVLoop* b, std::vector<VornUVLoop>* holes);
  // One loop winding round the surface closed against a pole vertex of the face.
  bool closeAtPole(VornUVLoop* a, const VornUVNode& pole, std::vector<VornUVLoop>* holes);
  // The same against the singular side on a's face side; fails when that side is not singular.
  bool closeAtSingularSide(VornUVLoop* a, std::vector<VornUVLoop>* holes);
  // Holes only, on a surface closed in u with both v sides singular (a sphere with holes): the
  // meridian boundary cut where no hole lies; false (nothing changed) when the holes cover every
  // longitude.
  bool closeBetweenPoles(std::vector<VornUVLoop>* holes);
  // Moves the inner loop by whole periods into the polygon outer; false when it fits nowhere.
  bool placeInside(VornUVLoop* inner, const VornUVLoop& outer);
  // Refines a synthetic link into link->inserted until its chords follow the surface.
  void refineLink(VornUVLink* link);

  // ---- the boundary from the parameter bounds (uv_faceter_bounds.cpp) ----
  // The boundary along the parameter sides, cut at (cut u, cut v) on closed directions; holes are
  // placed inside it (joinLoops sets fellBack before it falls back to it).
  bool boundaryFromParameterBounds(std::vector<VornUVLoop>* holes, const double* cut);
  // Samples of the side from parameter point a to b, its middle always one; false past the depth
  // bound or the samples a face may take (sideTooLong set when the side was refused unsampled).
  bool sampleSide(std::vector<VornUVNode>* out, const double* a, const double* b);
  // How many samples the span from a to b (surface points pa, pb) takes at the least: a smooth
  // curve straying d from its chord at its middle needs about the root of d over the tolerance,
  // as halving a span quarters its straying.
  double spanSamplesAtLeast(const double* a, const double* pa, const double* b, const double* pb) const;
  bool sideTooLong = false;
  // False when a face without loops over the parameter bounds lo..hi is foreseen to need more
  // samples than a face may take (VornUVSampler::foresees); only a face whose diagonal needs many
  // samples is looked at.
  bool boundsFitFace(const std::vector<VornUVLoop>& holes, const double* lo, const double* hi);
  bool sampleSideSpan(std::vector<VornUVNode>* out, const double* a, const double* pa, const double* b,
                      const double* pb, int depth);
  // The middle point em of a chord ea-eb lies within the tolerance of it, between its ends.
  bool chordFits(const double* ea, const double* eb, const double* em) const;

  // ---- sampling (uv_faceter_sampling.cpp) ----
  // Splits the lattice cell (i, j) of su by sv cells along the ways it strays from flat; corners of
  // flat cells become samples.
  void sampleCell(uint64_t i, uint64_t j, uint64_t su, uint64_t sv, int depth);

  // ---- triangulation (uv_faceter_triangulate.cpp) ----
  int insertPoints();
  // Makes every side of the polygons a boundary edge of the triangulation; false (the face fails,
  // the crossing chords noted) when one cannot be made.
  bool keepBoundaryEdges();
  // Adds to the input's crossing chords the sides of the loops that cross the refused ones (sides
  // whose boundary edge the triangulation could not make), by their vertices; false when none was
  // found.
  bool noteCrossingChords(const std::vector<VornUVSide>& refused);
  // One flag per triangle: set for those inside the polygons, the ones written as facets. Room is
  // kept for `room` flags, so the refinement's triangles do not move the array.
  std::vector<char> insideTriangles(size_t room = 0);

  // ---- refinement to the tolerance (uv_faceter_refine.cpp) ----
  // Checks every inside triangle against the chord tolerance (its centre and the middles of its
  // inner edges against the surface at their parameters) and inserts points into those that stray,
  // round after round until all keep it; answers how many still stray when the rounds ran out.
  uint32_t refineToTolerance();

  // ---- writing facets (uv_faceter_write.cpp) ----
  int writeFacets();
  // The face's one loop zipped in space into a strip (vorn_zip_thin_loop), or a ring's two loops
  // zipped to each other (vorn_zip_thin_ring), on the loops' own vertices (a pole's among them) and
  // written as its facets, for a face whose parameter-plane triangulation clashed; fails, writing
  // nothing, unless the face is no wider than kThinStripWidths chord tolerances across (or flat) and
  // every triangle keeps the tolerance and turns with the surface (but for slivers: where the loop's
  // sides cross within the tolerance on a flat face).
  int writeThinStrip();
  // Whether the strip's nodes (at, three coordinates each) and their surface normals lie on one plane
  // within the tolerance: every node has a normal, and all are one.
  bool stripIsFlat(const std::vector<double>& at, const std::vector<double>& normal,
                   const std::vector<char>& hasNormal) const;
  double strayFromSurface(const double* q, const std::vector<VornUVNode>& nodes, const uint32_t* t) const;

  // Set when a failure may be mended by faceting with the other sense: the boundary came from the
  // parameter bounds, or the loops lie as they do when the face's sense is the contrary of what they
  // say (a hole around the outer loop, a loop through a pole winding towards an open side).
  bool fellBack = false;
  // Set when the boundary's parameter points clashed in the triangulation (two vertices on one
  // point, a boundary edge that could not be kept): at a coarse chord tolerance the solver may place
  // vertices of a small face that loosely, where a finer solve tells them apart.
  bool boundaryClash = false;
  // Boundary vertices are solved to this share of the chord tolerance (1: to the tolerance itself).
  double solveShare = 1.0;
  // Boundary vertices the coarse solve left farther than the fine share off are solved finely again.
  bool resolveLoose = true;
  // Set for the attempt that meshes the face as a thin strip (writeThinStrip).
  bool thinStrip = false;
private:
  // ---- the road (VornUVFaceter.cpp) ----
  bool fail(const char* what);
  // The surface point of uv into at (a pole's when one parameter is unset); false where it cannot
  // be evaluated.
  bool poleAt(const double* uv, double* at) const;
  // How far that point lies from p; infinite where it cannot be evaluated.
  double distanceAt(const double* uv, const double* p) const;
  bool cancelled();
  // A new mesh vertex at the surface point of uv (also written to at when given); -1 when the
  // surface cannot be evaluated there.
  int32_t newVertex(const double* uv, double* at = nullptr);
  // The surface's parameters of a point of the triangulation's plane.
  void unstretched(double* out, const double* uv) const {
    out[0] = uv[0];
    out[1] = stretch.back(uv[1]);
  }
  bool inside(double u, double v) const;
  double boundaryDistance(double u, double v, double limit = 1e300) const;
  // The surface's crease lines, read at the first use and shared by every later one: the snap onto
  // them, the links cut at them, the sampling, the refinement and the normal check each keep the
  // lines in their own box.
  const VornSurfaceCreaseLines& surfaceCreases() const;

  // ---- loop preparation (uv_faceter_loops.cpp) ----
  bool findOrientation();
  bool unrollPoles(VornUVLoop* loop);

  // ---- loops joined (uv_faceter_join.cpp) ----
  bool hasOpenSide() const;
  void orientByNesting(std::vector<VornUVLoop>* closedLoops, bool implicitOuter) const;
  bool keepHoles(std::vector<VornUVLoop>* holes);
  bool keepPieces(std::vector<VornUVLoop>* closedLoops);
  void splitOffPieces(const std::vector<VornUVLoop>& wraps, int axis, std::vector<VornUVLoop>* closedLoops,
                      std::vector<VornUVLoop>* pieces) const;
  int rotateWrapped(VornUVLoop* loop, size_t start);
  int faceSide(const VornUVLoop& loop) const;
  bool startWrapped(VornUVLoop* a, const std::vector<VornUVLoop>& holes, double towards, VornUVLoop* poly,
                    VornUVNode* closeA, int* way);
  bool slantedBridge(const VornUVLoop& a, const VornUVLoop& b, int wa, const std::vector<VornUVLoop>& holes, int axis,
                     size_t* ia, size_t* ib) const;
  bool closeWrapped(VornUVLoop* poly, const VornUVNode& closeA, const VornUVLoop& c, std::vector<VornUVLoop>* holes);
  void appendLink(VornUVLoop* poly, const double* a, const double* b, VornUVLink* shared, bool partner);
  bool cutAvoiding(const std::vector<VornUVLoop>& holes, int axis, double lo, double* cut) const;

  // ---- sampling (uv_faceter_sampling.cpp) ----
  // Where the cell [ua, ub] x [va, vb] lies: wholly outside the loops, across them, or wholly
  // inside them (and off them).
  VornUVSampler::Place placeOfCell(double ua, double va, double ub, double vb) const;
  // True when no point of the cell lies inside the loops.
  bool cellOutsideLoops(double ua, double va, double ub, double vb) const;
  // Lattice sampling: corners of cells halved across their bend, v stretched by the surface's
  // derivatives at one point.
  void sampleLattice();
  // Flat-cell sampling (uv_sampling.h): centres of cells split until flat; then the loops, the box
  // and the samples are moved into the triangulation's plane, v stretched band by band so the cells
  // come out near square there (uv_stretch.h). False when the face fails.
  bool sampleFlatCells();
  // The loops' links, after the stretch, for keeping samples clear of the ones that sag.
  const VornChordClearance& loopChords();
  // Moves the parameter point by the tiny offset its place in the box fixes.
  void nudge(double* uv) const;
  // The same, except along a crease line the point lies on.
  void nudge(double* uv, const VornUVCreases* creases) const;
  // Puts the loop's nodes that lie a rounding step beside a crease line (and on the surface there)
  // onto it.
  void snapOntoCreases(VornUVLoop* loop, const VornUVCreases& creases) const;

  // ---- pole caps (uv_faceter_pole_caps.cpp) ----
  // Gives every pole line of the polygons (consecutive nodes of one vertex where the surface
  // collapses, left by two sides straight across it, with samples beside it) a cap of its own: a
  // constrained row of points from the node below its one end to the node below its other, no
  // samples between, and a copy of the pole's vertex over every point of the row (see the
  // definition). clearance: per sample, how far it keeps off the loops; it keeps as far off a row.
  void addPoleCaps(const std::vector<double>& clearance);
  // The caps of one polygon's pole lines, and the cap of one pole line (see the definitions).
  bool capPolygon(VornUVLoop* poly, const std::vector<double>& clearance, std::vector<char>* dropped,
                  std::vector<double>* scratch);
  bool capPoleLine(const std::vector<VornUVNode>& nodes, size_t s, size_t run, const std::vector<double>& clearance,
                   std::vector<char>* dropped, std::vector<VornUVNode>* row);

  // ---- triangulation (uv_faceter_triangulate.cpp) ----
  void polygonBox();
  bool recordVertexOfPoint(int32_t t, int32_t vertex);
  void insertFaceVerticesAndCapRows();
  void makeSampleVertices(const std::vector<int32_t>& ids, size_t boundaryCount);

  // ---- refinement to the tolerance (uv_faceter_refine.cpp) ----
  // What stays fixed over a face's rounds, one round's lists, and one triangle's visit.
  struct RefineFace;
  struct RefineRound;
  struct RefineTriangle;
  void fillPointRecords(size_t pointRoom);
  // Point k's record from the triangulation: its place in the plane and on the surface, its vertex.
  void fillPointRecord(size_t k);
  // Marks the loop points' records, measures how far they lie off the surface, finds the creases.
  void measureLoopOffsets(RefineFace* face);
  bool onBoundarySide(uint32_t t, int k, uint32_t a, uint32_t b) const;
  int foldedSide(const RefineFace& face, uint32_t t, const double* const* p) const;
  bool checkTriangle(const RefineFace& face, uint32_t t, RefineRound* round);
  void splitIfFolded(const RefineFace& face, const RefineTriangle& visit, RefineRound* round);
  void measureTriangle(const RefineFace& face, RefineTriangle* visit);
  double strayAt(const RefineTriangle& visit, const double* point, const double* at, double e) const;
  double strayNear(const RefineTriangle& visit, const double* point, const double* at, double e) const;
  bool leansOnSaggingChords(const RefineTriangle& visit) const;
  bool placeSplitPoint(const RefineFace& face, RefineTriangle* visit, RefineRound* round);
  size_t insertRoundPoints(RefineRound* round, std::vector<uint64_t>* order);

  // ---- writing facets (uv_faceter_write.cpp) ----
  // The loops' and the face's own vertices at more than one triangulation point, sorted.
  std::vector<int32_t> copiedVertices() const;
  int facetOfTriangle(uint32_t t, uint32_t* point, int32_t* vertex);
  // Evaluates the surface normal of every point a facet uses; answers how many points that is.
  uint32_t evaluatePointNormals();
  int appendFacets(const std::vector<uint32_t>& fins, uint64_t facetCount, uint32_t usedPoints);

  VornMeshFaceInput* input;
  // Made when a boundary vertex needs solving again to the fine share of the tolerance.
  std::unique_ptr<VornSurfaceSolver> fineSolver;
  VornMesh* mesh;
  VornSurface* surface;
  int senseSign = 1;
  // Set when the face is reached through an odd number of reversing oriented faces: its loops and
  // sense describe the inner face, so the written facets and normals are turned once more.
  bool reversed = false;
  // +1 when triangles counter-clockwise in (u, v) face the face's outside.
  int orient = 1;
  double tol = 0.0;
  double period[2] = {0.0, 0.0};
  double vScale = 1.0;
  // Flat-cell sampling moves the face into the plane of the triangulation by this map of v (the
  // triangulation's own vScale is then 1); other sampling leaves it the identity.
  VornVStretch stretch;
  VornChordClearance chordClearance;
  std::vector<VornUVLoop> loops;
  std::vector<VornUVNode> poles;
  // Vertices of the face on none of its loops and off its poles: points of its mesh where inside.
  std::vector<VornUVNode> facePoints;
  // Final polygons: the outer boundary first, holes after it; the inside is by even-odd rule.
  std::vector<VornUVLoop> polys;
  // The polygons' segments by cell, rebuilt whenever polys change after joining.
  VornUVPolygonGrid grid;
  double box[4] = {0, 0, 0, 0};
  uint64_t lattice = 0;
  // Where the lattice's lines lie: evenly, but for the crease lines put on them.
  VornLatticeLines latticeLines;
  mutable std::unique_ptr<VornSurfaceCreaseLines> creaseLines;
  // Set when sampling or refinement would pass its budget: the face fails.
  bool overBudget = false;
  // Lattice key of every sample in interior (two values each) before the inside test.
  std::vector<uint64_t> sampledKeys;
  std::vector<double> interior;
  std::vector<double> interiorSpacing;
  VornTriangulation* tri = nullptr;
  std::vector<int32_t> vertexOfPoint;
  // Vertices from this index on were made for interior points, each at one triangulation point;
  // only those below it (the loops', a face's own) can have copies.
  int32_t firstInteriorVertex = INT32_MAX;
  // The rows closing the pole caps (addPoleCaps), each from the node below one end of its pole
  // line to the node below the other; joined by constrained edges.
  std::vector<std::vector<VornUVNode>> capRows;
  // Per triangle, set for those inside the polygons; kept by refineToTolerance as it inserts.
  std::vector<char> insideFlags;
  // Per triangulation point, filled by refineToTolerance and reused by writeFacets.
  std::vector<VornUVPointRecord> pointRecords;
  // Set once writeFacets has marked the records' normal states.
  bool pointNormalsMarked = false;
};
