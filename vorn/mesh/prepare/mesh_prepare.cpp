// VornMesh's preparation, once before any face is faceted: edge curves and boxes, the chord
// tolerance, the edges sampled into vertices, crossing spans split, folding micro edges collapsed.
#include <string>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/prepare/mesh_edge_crossings.h"
#include "vorn/mesh/prepare/mesh_micro_edges.h"
#include "vorn/mesh/prepare/mesh_span_splits.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// Runs one step of an edge's preparation (making its curve, sampling it); when no face's loop runs
// along the edge, a refusal loses nothing: the errors the step reports are warnings, kept with the
// edge in the mesh's notes.
template <class Step>
int edge_step(VornMesh* mesh, uint32_t edge, bool inLoops, Step step) {
  if (inLoops) return step();
  VornMessageHold held;
  const int result = step();
  for (std::string& text : held.lowerErrors()) mesh->unusedEdgeNotes.push_back({static_cast<int32_t>(edge), std::move(text)});
  return result;
}

}  // namespace

int VornMesh::renderPrep() {
  if (prepared) {
    vorn_warning(vorn_errors(), "renderPrep called multiple times");
    return 0;
  }
  prepared = 1;
  if (getFaceCount() == 0) return 1;
  int result = makeEdgeCurves();
  for (VornMeshEdge* edge : edges) vorn_box3_add_box(&box, &edge->box);
  for (VornMeshFace* face : faces) {
    if (!face->builder) continue;
    computeFaceBox(face->builder->info);
    vorn_box3_add_box(&box, face->builder->info->getBox());
  }
  if (!(options.tolerance > 0.0)) options.tolerance = vorn_box3_diagonal(box) * options.relativeTolerance;
  // The uncertainty only merges points: a coarse one never widens the chord tolerance asked for.
  if (options.uncertainty > options.tolerance) options.uncertainty = options.tolerance;
  // An edge that could not be sampled is failed like one without a curve: the faces using it
  // fail instead of reading unset vertex ids.
  std::vector<std::vector<double>> edgeParams(edges.count());
  const std::vector<char> inLoops = edgesInLoops();
  for (uint32_t i = 0; i < edges.count(); ++i) {
    VornMeshEdge* edge = edges[i];
    if (edge->failed) continue;
    if (!edge_step(this, i, inLoops[i], [&] { return addEdgePoints(edge, static_cast<int32_t>(i), &edgeParams[i]); })) {
      edge->failed = 1;
      result = 0;
    }
  }
  vorn_mesh_split_crossing_spans(this, &edgeParams);
  vorn_mesh_collapse_folding_micro_edges(this);
  vorn_mesh_keep_edge_params(this, &edgeParams);
  VornMeshLockScope guard(this);
  ++renderCount;
  return result;
}

int VornMesh::makeEdgeCurves() {
  if (!edgeCurvesMade) {
    edgeCurvesMade = 1;
    const std::vector<char> inLoops = edgesInLoops();
    for (uint32_t i = 0; i < edges.count(); ++i) {
      VornMeshEdge* edge = edges[i];
      if (!edge_step(this, i, inLoops[i], [&] { return makeEdgeCurve(edge, static_cast<int32_t>(i), edge->closedLoop); }))
        edge->failed = 1;
      vorn_curve_add_to_box(&edge->curve, &edge->box);
    }
  }
  for (const VornMeshEdge* edge : edges) {
    if (edge->failed) return 0;
  }
  return 1;
}
