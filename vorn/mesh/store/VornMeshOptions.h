// VornMeshOptions: the faceting settings of a mesh, with their defaults.
#pragma once

#include <cstdint>

#include "vorn/geom/units.h"

// The share of the chord tolerance boundary vertices are solved to where a coarse solve would not do
// (vertices a solve to the tolerance itself placed too loosely to tell apart or to keep in order).
constexpr double kVornFineSolveShare = 1e-2;

struct VornMeshOptions {
  // Lower bound of the chord tolerance; distance below which two edge end points are one vertex.
  double uncertainty = 1e-8;
  // Chord tolerance; 0 or less: derived from relativeTolerance and the mesh box when prepared.
  double tolerance = 0.0;
  // Chord tolerance as a fraction of the mesh box's diagonal.
  double relativeTolerance = 0.002;
  // Cosine limit of the turn between consecutive chords.
  double normalCosine = 0.995;
  // Faces whose box diagonal is below this are skipped; 0 switches the test off.
  double minFaceSize = 0.0;
  // Faces whose box diagonal is below this fraction of the mesh box's diagonal are skipped; 0: off.
  double minRelativeFaceSize = 0.0;
  // Parts wider than this across x or y are refused before their faces are faceted: a stray point of
  // a damaged file would have them refine toward all the points a face may take. 0 switches it off.
  double largestWidth = 0.0;
  // Keep each face's surface and parameter polygon after faceting.
  int32_t keepFaceSurface = 1;
  // Keep also the face's point-to-parameter solver (only with keepFaceSurface).
  int32_t keepFaceSolver = 0;
  // Angle unit of angular settings (21 degree); not read by the mesh.
  VornUnitId angleUnit = kVornUnitDegree;
  // 0 automatic, 1 parameter-space triangulation, 2 parameter-patch subdivision.
  int32_t algorithm = 0;
  // Interior points of parameter-space triangulation: 0 corners of a lattice of cells halved across
  // their bend; 1 centres of cells split until flat, the triangulation's v stretched so the finest
  // cells are square (fewer points: none on planes, cylinders and cones).
  int32_t sampling = 1;
  // Parameter-patch subdivision: 1 cuts the patches well inside a face into triangles over their
  // corners at once and leaves the advancing front the band along the loops (several times faster,
  // but 5 to 55 % more facets where the patches are finer than the front's triangles); 0 advances
  // the front over the whole face (the way a band that does not close is faceted again); -1 cuts
  // on every surface but splines, where the front is a small share of a real face's cost and the
  // extra facets cost more to refine than it saves.
  int32_t interiorLeaves = -1;
};
