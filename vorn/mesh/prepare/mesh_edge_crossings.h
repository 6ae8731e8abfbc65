// Chords of two edges of one face that cross in the face's parameter plane where their curves do not:
// between curves closer than the chord tolerance (a thin lens between two splines at a coarse
// tolerance) the two chains of chords can swap sides, and the face's boundary then crosses itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class VornMesh;

// After the edges are sampled (params[i]: the curve parameters of edge i's points, its ends
// included; empty for a side without a curve): the spans of two edges of a face whose chords cross
// in the face's parameters are halved on both edges, round after round until none cross, so every
// face using an edge gets its new points and the mesh stays closed. Answers the points added.
uint32_t vorn_mesh_split_crossing_spans(VornMesh* mesh, std::vector<std::vector<double>>* params);

// Two spans of a face's edges whose chords cross in the face's parameters: for each, its edge and
// the vertex ids at its two ends.
struct VornMeshCrossing {
  uint32_t edge[2];
  int32_t ends[2][2];
};

// Finds the chords that still cross in a face's parameters once the edges are sampled, as
// vorn_mesh_split_crossing_spans looks for them. The edges' end vertices are read when it is made;
// an edge whose ends change is noted again.
class VornMeshCrossingFinder {
 public:
  explicit VornMeshCrossingFinder(VornMesh* mesh);
  ~VornMeshCrossingFinder();
  VornMeshCrossingFinder(const VornMeshCrossingFinder&) = delete;
  VornMeshCrossingFinder& operator=(const VornMeshCrossingFinder&) = delete;

  // The crossings of face f's chords (none for a face without a builder or a surface).
  void find(uint32_t face, std::vector<VornMeshCrossing>* crossings);
  // Notes an edge's new end vertices.
  void noteEdge(uint32_t edge);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
