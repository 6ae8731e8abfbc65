// Faces of a mesh: their builders, their bounds split at seam edges, their loops and boxes.
#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/store/mesh_corner_copies.h"

namespace {

int32_t use_first(const VornMeshEdge* edge, int32_t sense) { return sense ? edge->start : edge->end; }
int32_t use_last(const VornMeshEdge* edge, int32_t sense) { return sense ? edge->end : edge->start; }

// Pieces of a boundary written without shared vertices meet only in space. A writer that flags a
// piece as reversed although its curve already runs on from its neighbour would make the loop
// double back across the face: such a piece runs the way that joins. The first piece is judged
// against its successor, the others against the end where the loop has got to.
int32_t joining_sense(VornMesh* mesh, const VornMeshBound* bound, uint32_t i, int32_t previousLast) {
  const VornVec<VornMeshEdge*>& edges = mesh->edges;
  const VornMeshEdge* edge = edges[bound->edgeIds[i]];
  const int32_t sense = bound->edgeSenses[i];
  const int32_t first = use_first(edge, sense), last = use_last(edge, sense);
  std::vector<int32_t> meeting;
  if (i > 0) {
    meeting.push_back(previousLast);
  } else if (bound->edgeIds.count() > 1 && bound->edgeIds[1] < edges.count()) {
    const VornMeshEdge* next = edges[bound->edgeIds[1]];
    if (next->start < 0 || next->end < 0) return sense;
    meeting.push_back(next->start);
    meeting.push_back(next->end);
  }
  if (meeting.empty()) return sense;
  // Pieces that share their vertices say by them which way they run.
  const int32_t joining = i > 0 ? first : last, other = i > 0 ? last : first;
  bool joins = false, joinsReversed = false;
  for (int32_t m : meeting) joins |= m == joining, joinsReversed |= m == other;
  if (joins) return sense;
  if (joinsReversed) return !sense;
  // The distance of an end of this piece to the nearest point where the loop meets it.
  auto gap = [mesh, &meeting](int32_t vertex) {
    double p[3], q[3], best = 1e300;
    mesh->getVertex(p, vertex);
    for (int32_t m : meeting) {
      mesh->getVertex(q, m);
      best = std::min(best, vorn_pt3_distance(p, q));
    }
    return best;
  };
  return gap(other) < 0.5 * gap(joining) ? !sense : sense;
}

// Ends of a loop's pieces that stand for one corner (see MeshCornerCopies): a loop parted at its seam
// could not be rejoined by vertex number where its pieces end at copies. While the bounds are read the
// mesh box is not known yet: the tolerance is then taken from the loop's own box, which the mesh box
// holds (never wider than the one the mesh will use).
class LoopCorners {
 public:
  LoopCorners(VornMesh* mesh, const VornMeshBound* bound) : mesh_(mesh) {
    VornBox3 box;
    const int64_t vertexCount = mesh->getVertexCount();
    for (uint32_t pos = 0; pos < bound->edgeIds.count(); ++pos) {
      if (bound->edgeIds[pos] >= mesh->edges.count()) continue;
      const VornMeshEdge* edge = mesh->edges[bound->edgeIds[pos]];
      // Ends not given (or not in the mesh) are joined by number only.
      if (edge->start < 0 || edge->end < 0 || edge->start == edge->end) continue;
      if (edge->start >= vertexCount || edge->end >= vertexCount) continue;
      double a[3], b[3];
      mesh->getVertex(a, edge->start);
      mesh->getVertex(b, edge->end);
      vorn_box3_add(&box, a);
      vorn_box3_add(&box, b);
      copies_.addEdge(edge->start, edge->end, vorn_pt3_distance(a, b));
    }
    double tol = mesh->options.tolerance;
    if (!(tol > 0.0) && vorn_box3_is_set(box)) {
      const double lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
      tol = vorn_pt3_distance(lo, hi) * mesh->options.relativeTolerance;
    }
    copies_.setTolerance(tol);
  }

  bool same(int32_t u, int32_t v) const {
    if (u == v) return true;
    if (!(copies_.tolerance() > 0.0) || !copies_.noted(u) || !copies_.noted(v)) return false;
    double pu[3], pv[3];
    mesh_->getVertex(pu, u);
    mesh_->getVertex(pv, v);
    return copies_.same(u, v, vorn_pt3_distance(pu, pv));
  }

 private:
  VornMesh* mesh_;
  MeshCornerCopies copies_;
};

}  // namespace

VornMeshFaceBuilder* VornMesh::newFaceBuilder(VornColour colour) {
  const int32_t index = static_cast<int32_t>(getFaceCount());
  VornMeshFace* face = addFace();
  VornMeshFaceBuilder* builder = new VornMeshFaceBuilder(this, face, index);
  face->colour = colour;
  {
    VornMeshLockScope held(this);
    builders.append(builder);
  }
  return builder;
}

void VornMesh::deleteFaceBuilder(VornMeshFaceBuilder* builder) {
  if (!builder) return;
  if (builder->face) {
    builder->face->builder = nullptr;
    vorn_property_list_remove(&builder->face->properties, builder->info);
  }
  lock();
  builders.removeAll(builder);
  unlock();
  delete builder;
}

int VornMesh::storeFaceBound(VornMeshFaceBuilder* builder, VornMeshBound* bound, uint32_t* openLoops) {
  if (openLoops) *openLoops = 0;
  if (!builder || !bound) return 1;
  VornMeshFaceInfo* info = builder->info;
  const uint32_t n = bound->edgeIds.count();
  auto edge_of = [this, bound](uint32_t pos) -> VornMeshEdge* {
    const uint32_t id = bound->edgeIds[pos];
    return id < edges.count() ? edges[id] : nullptr;
  };
  // A seam edge is run twice, once each way: its two uses are paired and leave the loops.
  // Uses of one edge pair off in the order they come (first with second, third with fourth), found
  // by sorting the uses by edge rather than by comparing every pair of a long loop's uses.
  std::vector<char> paired(n, 0);
  bool anyPaired = false;
  {
    std::vector<std::pair<uint32_t, uint32_t>> uses(n);
    for (uint32_t pos = 0; pos < n; ++pos) uses[pos] = {bound->edgeIds[pos], pos};
    std::sort(uses.begin(), uses.end());
    for (uint32_t k = 0; k + 1 < n; ++k) {
      if (uses[k].first != uses[k + 1].first) continue;
      paired[uses[k].second] = paired[uses[k + 1].second] = 1;
      anyPaired = true;
      info->seamEdges.append(uses[k].first);
      ++k;
    }
  }
  if (!anyPaired) {
    if (n == 1 && edge_of(0)) edge_of(0)->closedLoop = 1;
    info->bounds.append(bound);
    return 1;
  }

  // The remaining uses are chained into loops; a loop interrupted by a seam is parked until the
  // walk comes back to its last vertex.
  std::vector<VornMeshBound*> parked, closed;
  std::vector<int32_t> loopVertices;
  VornMeshBound* current = nullptr;
  auto loop_first = [this](const VornMeshBound* loop) { return use_first(edges[loop->edgeIds[0]], loop->edgeSenses[0]); };
  auto loop_last = [this](const VornMeshBound* loop) {
    const uint32_t k = loop->edgeIds.count() - 1;
    return use_last(edges[loop->edgeIds[k]], loop->edgeSenses[k]);
  };
  const LoopCorners corners(this, bound);
  for (uint32_t pos = 0; pos < n; ++pos) {
    VornMeshEdge* edge = edge_of(pos);
    if (paired[pos] || !edge) continue;
    int32_t sense = bound->edgeSenses[pos];
    // A piece flagged the wrong way round follows on by its other end (see joining_sense): read so,
    // or it would break its loop off into open parts.
    if (current && !corners.same(loop_last(current), use_first(edge, sense)) &&
        corners.same(loop_last(current), use_last(edge, sense))) {
      sense = !sense;
    }
    const int32_t first = use_first(edge, sense), last = use_last(edge, sense);
    loopVertices.push_back(first);
    loopVertices.push_back(last);
    if (current && !corners.same(loop_last(current), first)) {
      parked.push_back(current);
      current = nullptr;
    }
    if (!current) {
      if (!parked.empty() && corners.same(loop_last(parked.back()), first)) {
        current = parked.back();
        parked.pop_back();
      } else {
        current = new VornMeshBound();
        current->sense = bound->sense;
      }
    }
    current->edgeIds.append(bound->edgeIds[pos]);
    current->edgeSenses.append(sense);
    if (corners.same(loop_first(current), last)) {
      closed.push_back(current);
      current = nullptr;
    }
  }
  // Ends of the seam that lie on no loop (a cone's apex) still belong to the face.
  std::sort(loopVertices.begin(), loopVertices.end());
  for (uint32_t pos = 0; pos < n; ++pos) {
    VornMeshEdge* edge = edge_of(pos);
    if (!paired[pos] || !edge) continue;
    for (int32_t v : {edge->start, edge->end}) {
      if (v < 0 || std::binary_search(loopVertices.begin(), loopVertices.end(), v)) continue;
      if (std::find(info->extraVertices.begin(), info->extraVertices.end(), static_cast<uint32_t>(v)) !=
          info->extraVertices.end()) {
        continue;
      }
      info->extraVertices.append(static_cast<uint32_t>(v));
    }
  }
  for (VornMeshBound* loop : closed) {
    if (loop->edgeIds.count() == 1) edges[loop->edgeIds[0]]->closedLoop = 1;
    info->bounds.append(loop);
  }
  if (openLoops) *openLoops = static_cast<uint32_t>(parked.size()) + (current ? 1u : 0u);
  for (VornMeshBound* loop : parked) delete loop;
  delete current;
  delete bound;
  return 1;
}

int VornMesh::boundEdgeSenses(VornVec<int32_t>* senses, const VornMeshBound* bound) {
  if (bound->edgeSenses.count() < bound->edgeIds.count()) return 0;
  int32_t previousLast = -1;
  for (uint32_t i = 0; i < bound->edgeIds.count(); ++i) {
    const uint32_t id = bound->edgeIds[i];
    if (id >= edges.count()) return 0;
    const VornMeshEdge* edge = edges[id];
    // The loop separator is -1: an edge without its end vertices must not put one in a loop.
    if (!edge || edge->failed || edge->start < 0 || edge->end < 0) return 0;
    const int32_t sense = joining_sense(this, bound, i, previousLast);
    previousLast = use_last(edge, sense);
    senses->append(sense);
  }
  return 1;
}

int VornMesh::appendBoundPoints(VornVec<int32_t>* list, const VornMeshBound* bound, const VornMeshEdgePoints* own) {
  VornVec<int32_t> senses;
  if (!boundEdgeSenses(&senses, bound)) return 0;
  const uint32_t start = list->count();
  // The edges' points stay as prepared while the faces are faceted: a face reads its own splits of
  // their spans from `own`, and the splits are merged into the edges once every face is done.
  for (uint32_t i = 0; i < bound->edgeIds.count(); ++i) {
    const uint32_t id = bound->edgeIds[i];
    const VornMeshEdge* edge = edges[id];
    const VornVec<uint32_t>* points = &edge->points;
    if (own) {
      const auto found = vorn_mesh_edge_points_slot(*own, id);
      if (found != own->end() && found->first == id) points = &found->second;
    }
    const uint32_t n = points->count();
    if (senses[i]) {
      for (uint32_t k = 0; k < n; ++k) list->append(static_cast<int32_t>((*points)[k]));
      list->append(edge->end);
    } else {
      for (uint32_t k = n; k-- > 0;) list->append(static_cast<int32_t>((*points)[k]));
      list->append(edge->start);
    }
  }
  if (bound->sense == 0) std::reverse(list->begin() + start, list->end());
  return 1;
}

std::vector<char> VornMesh::edgesInLoops() const {
  std::vector<char> inLoops(edges.count(), 0);
  for (const VornMeshFaceBuilder* builder : builders) {
    if (!builder || !builder->info) continue;
    for (const VornMeshBound* bound : builder->info->bounds) {
      for (uint32_t id : bound->edgeIds) {
        if (id < inLoops.size()) inLoops[id] = 1;
      }
    }
  }
  return inLoops;
}

void VornMesh::computeFaceBox(VornMeshFaceInfo* info) {
  if (!info) return;
  for (const VornMeshBound* bound : info->bounds) {
    for (uint32_t id : bound->edgeIds) {
      if (id < edges.count()) vorn_box3_add_box(&info->box, &edges[id]->box);
    }
  }
  // An id out of range adds nothing: reading it as the origin would stretch the box to it.
  const uint32_t vertexCount = getVertexCount();
  for (uint32_t v : info->extraVertices) {
    if (v >= vertexCount) continue;
    double p[3];
    getVertex(p, static_cast<int32_t>(v));
    vorn_box3_add(&info->box, p);
  }
}
