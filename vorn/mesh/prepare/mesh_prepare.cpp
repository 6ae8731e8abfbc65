// VornMesh's preparation, once before any face is faceted: edge curves and boxes, the chord
// tolerance, the edges sampled into vertices, crossing spans split, folding micro edges collapsed.
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/prepare/mesh_edge_crossings.h"
#include "vorn/mesh/prepare/mesh_micro_edges.h"
#include "vorn/mesh/prepare/mesh_span_splits.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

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
  if (!(options.tolerance > 0.0)) {
    double diagonal = 0.0;
    if (vorn_box3_is_set(box)) {
      const double lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
      diagonal = vorn_pt3_distance(lo, hi);
    }
    options.tolerance = diagonal * options.relativeTolerance;
  }
  // The uncertainty only merges points: a coarse one never widens the chord tolerance asked for.
  if (options.uncertainty > options.tolerance) options.uncertainty = options.tolerance;
  // An edge that could not be sampled is failed like one without a curve: the faces using it
  // fail instead of reading unset vertex ids.
  std::vector<std::vector<double>> edgeParams(edges.count());
  for (uint32_t i = 0; i < edges.count(); ++i) {
    VornMeshEdge* edge = edges[i];
    if (!edge->failed && !addEdgePoints(edge, static_cast<int32_t>(i), &edgeParams[i])) {
      edge->failed = 1;
      result = 0;
    }
  }
  vorn_mesh_split_crossing_spans(this, &edgeParams);
  vorn_mesh_collapse_folding_micro_edges(this);
  vorn_mesh_keep_edge_params(this, &edgeParams);
  lock();
  ++renderCount;
  unlock();
  return result;
}

int VornMesh::makeEdgeCurves() {
  if (!edgeCurvesMade) {
    edgeCurvesMade = 1;
    for (uint32_t i = 0; i < edges.count(); ++i) {
      VornMeshEdge* edge = edges[i];
      if (!makeEdgeCurve(edge, static_cast<int32_t>(i), edge->closedLoop)) edge->failed = 1;
      vorn_curve_add_to_box(&edge->curve, &edge->box);
    }
  }
  for (const VornMeshEdge* edge : edges) {
    if (edge->failed) return 0;
  }
  return 1;
}
