// VornMeshFaceInput and the faceting dispatch: one face handed to faceting algorithm 1 or 2.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vorn/core/VornVec.h"
#include "vorn/geom/reals.h"

class VornMesh;
class VornMeshFaceBuilder;
class VornSurface;
class VornSurfaceSolver;

// One attempt at one face, built on the stack by kestmesh_facet_face.
struct VornMeshFaceInput {
  VornMeshFaceInput() = default;
  VornMeshFaceInput(const VornMeshFaceInput&) = delete;
  VornMeshFaceInput& operator=(const VornMeshFaceInput&) = delete;
  ~VornMeshFaceInput();

  // Algorithm 1 with the keeping rules of the mesh options: the face info takes the surface, the
  // uv polygon and (when kept) the solver; otherwise they are released.
  int runDelaunay(int useFaceSense, int* retry);

  // Vertex ids of every loop, loop after loop, kLoopSeparator between two loops.
  VornVec<int32_t> edgeLoopVertices;
  // Vertices of the face on none of its loops.
  VornVec<int32_t> vertexLoopVertices;
  VornMesh* mesh = nullptr;
  VornMeshFaceBuilder* builder = nullptr;
  int32_t orientation = 1;
  // Nonzero when the face's normal agrees with its surface's.
  int32_t sense = 1;
  double reals[6] = {kVornUnset, kVornUnset, kVornUnset, kVornUnset, kVornUnset, kVornUnset};
  // Made for this face by the mesh; the face info may take it (see runDelaunay).
  VornSurface* surface = nullptr;
  // Made and stored by algorithm 1.
  VornSurfaceSolver* solver = nullptr;
  // Created by runDelaunay before algorithm 1 runs.
  VornVec<double>* uvPolygon = nullptr;
  // Algorithm 1 solves the boundary vertices' parameters to this share of the chord tolerance.
  double solveShare = 1.0;
  // When set, a boundary vertex the coarse solve left farther than the fine share of the tolerance
  // from its surface point is solved finely again.
  bool resolveLoose = true;
  // When set, algorithm 1 meshes the face as a strip between the two sides of its one loop, zipped
  // in space, instead of triangulating its parameter plane (see vorn_zip_thin_loop).
  bool thinStrip = false;
  // Pairs of the face's boundary chords that crossed in its parameter plane, so that the triangulation
  // could not keep them (each chord by the vertex ids at its two ends: a0, a1, b0, b1); added to by
  // algorithm 1, read by the dispatch, which splits them on their edges' curves and tries again.
  std::vector<std::array<int32_t, 4>> crossingChords;

  static constexpr int32_t kLoopSeparator = -1;
};

// The two faceting algorithms, installed by the code that provides them (both take the face's
// job; algorithm 2 makes its own surface). Each answers nonzero on success and sets bit 0 of
// retry when a second attempt with the opposite sense may succeed, bit 1 when one with the boundary
// solved more finely may (its vertices clashed in the parameter plane).
struct VornFacetAlgorithms {
  int (*delaunay)(VornMeshFaceInput* input, int useFaceSense, int* retry) = nullptr;
  int (*patches)(VornMesh* mesh, VornMeshFaceBuilder* builder, int useFaceSense, int* retry) = nullptr;
};
VornFacetAlgorithms* vorn_mesh_facet_algorithms();

// 1 when the surface is singular at side 1, else 2, 4, 8 (asked in this order), else 0.
int vorn_surface_has_singular_side(const VornSurface* surface, double tol);

// Which algorithm facets a surface for the option value (0 automatic, 1, 2): 2 for a surface that
// prefers patch faceting and has no singular side, else 1. Other values are returned as given.
int vorn_mesh_choose_algorithm(int option, const VornSurface* surface, double uncertainty);

// True when the box of the face's loop vertices is under a hundredth of the box of its bounded
// surface (sampled on a 9 x 9 grid of parameters): algorithm 2 builds its tree over the whole
// surface, so on a face cut from a small part of a large patch nearly all of that work is lost,
// and the automatic choice takes algorithm 1.
bool vorn_mesh_face_spans_little_of_surface(const VornMeshFaceInput* input);

// The dispatch: the algorithm's nonzero answer on success, 2 when a retry with the opposite sense
// is asked for, 0 on failure or cancellation (then cancelled is set and the face has no facets).
// In the automatic mode algorithm 1 runs when algorithm 2 fails.
int vorn_mesh_facet_face_with(int* cancelled, VornMeshFaceInput* input, VornMesh* mesh, VornMeshFaceBuilder* builder,
                              int useFaceSense);

// Facets one face: 1 when it is done (faceted, already faceted, nothing to facet, or failed after
// the dispatch with a warning), 0 when it failed before the dispatch (no surface, a failed edge).
int kestmesh_facet_face(VornMesh* mesh, VornMeshFaceBuilder* builder, int* cancelled);
