#include "vorn/mesh/mesh_micro_edges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornString.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/VornMesh.h"
#include "vorn/mesh/VornMeshFaceBuilder.h"
#include "vorn/mesh/mesh_edge_crossings.h"

namespace {

// The spans the crossing searches may go through, over the spans of all edges: a bound for faces of
// many micro edges whose merges mend nothing, each tried on the whole face.
constexpr double kSearchShare = 16.0;

// Whether a crossing runs along the edge or passes within `reach` of one of the points (an edge's
// ends): halving the crossing spans may have left the crossing a few points away from the vertex.
bool near_points(const VornMesh& mesh, const VornMeshCrossing& c, uint32_t edge, const std::vector<const double*>& at,
                 double reach) {
  for (int k = 0; k < 2; ++k) {
    if (c.edge[k] == edge) return true;
    const double* a = &mesh.vertices[3 * static_cast<uint32_t>(c.ends[k][0])];
    const double* b = &mesh.vertices[3 * static_cast<uint32_t>(c.ends[k][1])];
    for (const double* p : at) {
      if (vorn_pt3_segment_distance(p, a, b) <= reach) return true;
    }
  }
  return false;
}

class MicroEdges {
 public:
  MicroEdges(VornMesh* mesh, double reach) : mesh_(mesh), reach_(reach), finder_(mesh), facesOfEdge_(mesh->edges.count()) {
    for (uint32_t f = 0; f < mesh->faces.count(); ++f) {
      const VornMeshFaceBuilder* builder = mesh->faces[f]->builder;
      if (!builder || !builder->info) continue;
      for (const VornMeshBound* bound : builder->info->bounds) {
        for (uint32_t id : bound->edgeIds) {
          if (id < facesOfEdge_.size() && (facesOfEdge_[id].empty() || facesOfEdge_[id].back() != f))
            facesOfEdge_[id].push_back(f);
        }
      }
    }
    for (uint32_t e = 0; e < mesh->edges.count(); ++e) {
      const VornMeshEdge* edge = mesh->edges[e];
      if (edge->failed) continue;
      for (int32_t v : {edge->start, edge->end}) {
        if (v < 0) continue;
        std::vector<uint32_t>& at = edgesAt_[v];
        if (at.empty() || at.back() != e) at.push_back(e);
      }
      budget_ += kSearchShare * (edge->points.count() + 1);
    }
  }

  // Collapses edge m when it folds a face's loop and merging its ends mends that; true when it did.
  bool collapse(uint32_t m) {
    VornMeshEdge* edge = mesh_->edges[m];
    const int32_t v = edge->start, w = edge->end;
    // A merged vertex stays where it is: merging it again would move the boundary farther.
    if (merged_.count(v) || merged_.count(w)) return false;
    double a[3], b[3], mid[3];
    mesh_->getVertex(a, v);
    mesh_->getVertex(b, w);
    for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (a[k] + b[k]);
    const std::vector<uint32_t>& faces = facesOfEdge_[m];
    bool folds = false;
    for (uint32_t f : faces) {
      for (const VornMeshCrossing& c : crossings(f)) folds = folds || near_points(*mesh_, c, m, {a, b}, reach_);
    }
    if (!folds) return false;
    // The edges ending at either vertex; another edge between the two would close on itself.
    std::vector<uint32_t> touched;
    for (int32_t end : {v, w}) {
      for (uint32_t e : edgesAt_[end]) {
        if (e == m || mesh_->edges[e]->failed || std::find(touched.begin(), touched.end(), e) != touched.end()) continue;
        const VornMeshEdge* other = mesh_->edges[e];
        const bool joins = (other->start == v || other->start == w) && (other->end == v || other->end == w);
        if (joins && other->start != other->end) return false;
        touched.push_back(e);
      }
    }
    std::vector<uint32_t> affected(faces);
    for (uint32_t e : touched) affected.insert(affected.end(), facesOfEdge_[e].begin(), facesOfEdge_[e].end());
    std::sort(affected.begin(), affected.end());
    affected.erase(std::unique(affected.begin(), affected.end()), affected.end());

    std::vector<size_t> before;
    for (uint32_t f : affected) before.push_back(crossings(f).size());
    if (budget_ < 0) return false;
    Saved saved;
    save(m, touched, affected, &saved);
    const int32_t merged = mesh_->addVertex(mid);
    merge(m, v, w, merged, touched, affected, mid);

    std::unordered_map<uint32_t, std::vector<VornMeshCrossing>> after;
    bool mended = true;
    for (size_t i = 0; i < affected.size(); ++i) {
      const uint32_t f = affected[i];
      std::vector<VornMeshCrossing>& now = after[f];
      search(f, &now);
      if (now.size() > before[i]) mended = false;
      if (std::find(faces.begin(), faces.end(), f) == faces.end()) continue;
      for (const VornMeshCrossing& c : now) mended = mended && !near_points(*mesh_, c, m, {mid}, reach_);
    }
    // A search the budget no longer paid for found nothing: that proves nothing.
    if (!mended || budget_ < 0) {
      restore(saved);
      return false;
    }
    for (auto& entry : after) crossings_[entry.first] = std::move(entry.second);
    merged_.insert(merged);
    std::vector<uint32_t>& at = edgesAt_[merged];
    at = touched;
    edgesAt_.erase(v);
    edgesAt_.erase(w);
    VornString name;
    mesh_->getEdgeName(&name, static_cast<int32_t>(m));
    vorn_warning(vorn_errors(), "Edge %s: its vertices, %.3g apart, folded its faces' loops and are merged into one",
                 name.c_str(), vorn_pt3_distance(a, b));
    return true;
  }

 private:
  // What a collapse changes, to put back when it mends nothing.
  struct Saved {
    uint32_t micro = 0;
    uint32_t vertexCount = 0;
    VornBox3 meshBox;
    struct Edge {
      uint32_t id;
      int32_t start, end;
      VornBox3 box;
      VornVec<uint32_t> points;
    };
    std::vector<Edge> edges;
    struct Face {
      VornMeshFaceInfo* info;
      VornBox3 box;
      VornVec<uint32_t> extraVertices;
      std::vector<VornVec<uint32_t>> edgeIds;
      std::vector<VornVec<int32_t>> edgeSenses;
    };
    std::vector<Face> faces;
  };

  void save(uint32_t m, const std::vector<uint32_t>& touched, const std::vector<uint32_t>& affected, Saved* saved) {
    saved->micro = m;
    saved->vertexCount = mesh_->vertices.count();
    saved->meshBox = mesh_->box;
    for (uint32_t e : touched) {
      const VornMeshEdge* edge = mesh_->edges[e];
      saved->edges.push_back({e, edge->start, edge->end, edge->box, edge->points});
    }
    for (uint32_t f : affected) {
      VornMeshFaceInfo* info = mesh_->faces[f]->builder->info;
      Saved::Face face{info, info->box, info->extraVertices, {}, {}};
      for (const VornMeshBound* bound : info->bounds) {
        face.edgeIds.push_back(bound->edgeIds);
        face.edgeSenses.push_back(bound->edgeSenses);
      }
      saved->faces.push_back(std::move(face));
    }
  }

  void restore(const Saved& saved) {
    mesh_->edges[saved.micro]->failed = 0;
    while (mesh_->vertices.count() > saved.vertexCount) mesh_->vertices.pop();
    mesh_->box = saved.meshBox;
    for (const Saved::Edge& e : saved.edges) {
      VornMeshEdge* edge = mesh_->edges[e.id];
      edge->start = e.start;
      edge->end = e.end;
      edge->box = e.box;
      edge->points = e.points;
      finder_.noteEdge(e.id);
    }
    for (const Saved::Face& face : saved.faces) {
      face.info->box = face.box;
      face.info->extraVertices = face.extraVertices;
      for (uint32_t k = 0; k < face.info->bounds.count(); ++k) {
        face.info->bounds[k]->edgeIds = face.edgeIds[k];
        face.info->bounds[k]->edgeSenses = face.edgeSenses[k];
      }
    }
  }

  void merge(uint32_t m, int32_t v, int32_t w, int32_t merged, const std::vector<uint32_t>& touched,
             const std::vector<uint32_t>& affected, const double* at) {
    for (uint32_t e : touched) {
      VornMeshEdge* edge = mesh_->edges[e];
      if (edge->start == v || edge->start == w) edge->start = merged;
      if (edge->end == v || edge->end == w) edge->end = merged;
      dropNear(edge, merged, at);
      vorn_box3_add(&edge->box, at);
      finder_.noteEdge(e);
    }
    vorn_box3_add(&mesh_->box, at);
    for (uint32_t f : affected) {
      VornMeshFaceInfo* info = mesh_->faces[f]->builder->info;
      vorn_box3_add(&info->box, at);
      for (uint32_t& x : info->extraVertices) {
        if (x == static_cast<uint32_t>(v) || x == static_cast<uint32_t>(w)) x = static_cast<uint32_t>(merged);
      }
      for (VornMeshBound* bound : info->bounds) {
        VornVec<uint32_t> ids;
        VornVec<int32_t> senses;
        for (uint32_t k = 0; k < bound->edgeIds.count(); ++k) {
          if (bound->edgeIds[k] == m) continue;
          ids.append(bound->edgeIds[k]);
          senses.append(bound->edgeSenses[k]);
        }
        bound->edgeIds = ids;
        bound->edgeSenses = senses;
      }
    }
    // No loop uses it now: nothing samples or joins it again.
    mesh_->edges[m]->failed = 1;
  }

  // Leaves out the edge's points next to the merged vertex that lie within the chord tolerance of
  // it: the curve of a neighbour of a micro edge was cut where its moved vertex lay, and may run on
  // past the corner there. The edge then runs straight from the vertex to its first point farther
  // out, within the tolerance of every point left out.
  void dropNear(VornMeshEdge* edge, int32_t merged, const double* at) {
    const double tol = mesh_->options.tolerance;
    const uint32_t n = edge->points.count();
    auto near = [&](uint32_t k) { return vorn_pt3_distance(&mesh_->vertices[3 * edge->points[k]], at) < tol; };
    uint32_t first = 0, last = n;
    if (edge->start == merged) {
      while (first < n && near(first)) ++first;
    }
    if (edge->end == merged) {
      while (last > first && near(last - 1)) --last;
    }
    if (first == 0 && last == n) return;
    VornVec<uint32_t> kept;
    for (uint32_t k = first; k < last; ++k) kept.append(edge->points[k]);
    edge->points = kept;
  }

  const std::vector<VornMeshCrossing>& crossings(uint32_t f) {
    auto found = crossings_.find(f);
    if (found == crossings_.end()) {
      found = crossings_.emplace(f, std::vector<VornMeshCrossing>()).first;
      search(f, &found->second);
    }
    return found->second;
  }

  // The crossings of face f, paid for from the budget by the face's spans.
  void search(uint32_t f, std::vector<VornMeshCrossing>* out) {
    out->clear();
    if (budget_ < 0) return;
    for (const VornMeshBound* bound : mesh_->faces[f]->builder->info->bounds) {
      for (uint32_t id : bound->edgeIds) budget_ -= mesh_->edges[id]->points.count() + 1.0;
    }
    finder_.find(f, out);
  }

  VornMesh* mesh_;
  double budget_ = 0.0;
  std::unordered_set<int32_t> merged_;  // vertices made by merging
  double reach_;  // the longest edge collapsed, and how near its crossings lie
  VornMeshCrossingFinder finder_;
  std::vector<std::vector<uint32_t>> facesOfEdge_;
  std::unordered_map<int32_t, std::vector<uint32_t>> edgesAt_;
  std::unordered_map<uint32_t, std::vector<VornMeshCrossing>> crossings_;
};

// Whether the edge's ends and sampled points lie within `reach` of each other (a box's diagonal).
bool is_micro(const VornMesh& mesh, const VornMeshEdge* edge, double reach) {
  if (edge->failed || edge->start < 0 || edge->end < 0 || edge->start == edge->end) return false;
  const uint32_t count = mesh.vertices.count() / 3;
  VornBox3 box;
  auto add = [&](int64_t v) {
    if (v < 0 || v >= count) return false;
    vorn_box3_add(&box, &mesh.vertices[3 * static_cast<uint32_t>(v)]);
    return true;
  };
  if (!add(edge->start) || !add(edge->end)) return false;
  for (uint32_t p : edge->points) {
    if (!add(p)) return false;
  }
  const double size = vorn_box3_diagonal(box);
  return std::isfinite(size) && size < reach;
}

}  // namespace

uint32_t vorn_mesh_collapse_folding_micro_edges(VornMesh* mesh) {
  const double reach = std::max(mesh->options.tolerance, mesh->strayVertexAllowance);
  if (!(reach > 0)) return 0;
  std::vector<uint32_t> micro;
  for (uint32_t e = 0; e < mesh->edges.count(); ++e) {
    if (is_micro(*mesh, mesh->edges[e], reach)) micro.push_back(e);
  }
  if (micro.empty()) return 0;
  MicroEdges edges(mesh, reach);
  uint32_t collapsed = 0;
  for (uint32_t m : micro) {
    // An earlier collapse may have moved its ends.
    if (is_micro(*mesh, mesh->edges[m], reach) && edges.collapse(m)) ++collapsed;
  }
  return collapsed;
}
