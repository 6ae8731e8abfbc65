#include "vorn/mesh/prepare/mesh_micro_edges.h"

#include <algorithm>
#include <array>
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
#include "vorn/mesh/prepare/mesh_edge_crossings.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// The spans the crossing searches may go through, over the spans of all edges: a bound for faces of
// many micro edges whose merges mend nothing, each tried on the whole face.
constexpr double kSearchShare = 16.0;

// Whether a crossing runs along the edge or passes within `reach` of one of the points (an edge's
// ends): halving the crossing spans may have left the crossing a few points away from the vertex.
bool near_points(const VornMesh& mesh, const VornMeshCrossing& c, const std::unordered_set<uint32_t>& edges,
                 const std::vector<const double*>& at, double reach) {
  for (int k = 0; k < 2; ++k) {
    if (edges.count(c.edge[k])) return true;
    const double* a = &mesh.vertices[3 * static_cast<uint32_t>(c.ends[k][0])];
    const double* b = &mesh.vertices[3 * static_cast<uint32_t>(c.ends[k][1])];
    for (const double* p : at) {
      if (vorn_pt3_segment_distance(p, a, b) <= reach) return true;
    }
  }
  return false;
}

// The edges of a chain and their vertices, with look-ups in constant time.
struct Chain {
  explicit Chain(const VornMesh& mesh, const std::vector<uint32_t>& list) : edges(list), edgeSet(list.begin(), list.end()) {
    for (uint32_t e : edges) {
      for (int32_t v : {mesh.edges[e]->start, mesh.edges[e]->end}) {
        if (endAt.emplace(v, ends.size()).second) ends.push_back(v);
      }
    }
  }
  bool hasEdge(uint32_t e) const { return edgeSet.count(e) != 0; }
  bool hasEnd(int32_t v) const { return endAt.count(v) != 0; }
  std::vector<uint32_t> edges;
  std::vector<int32_t> ends;  // in the order first met
  std::unordered_set<uint32_t> edgeSet;
  std::unordered_map<int32_t, size_t> endAt;  // position in ends
};

void sortUnique(std::vector<uint32_t>* v) {
  std::sort(v->begin(), v->end());
  v->erase(std::unique(v->begin(), v->end()), v->end());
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

  // Collapses the chain of micro edges (joined end to end, or one edge) when it folds a face's loop
  // and merging all its vertices into one mends that; true when it did. Merging a chain's edges one
  // by one stops at the first (a merged vertex is not merged again) and leaves the loop crossing
  // along the rest.
  bool collapse(const std::vector<uint32_t>& edges) {
    const Chain chain(*mesh_, edges);
    const std::vector<int32_t>& ends = chain.ends;
    // A merged vertex stays where it is: merging it again would move the boundary farther.
    for (int32_t v : ends) {
      if (merged_.count(v)) return false;
    }
    std::vector<std::array<double, 3>> was(ends.size());
    VornBox3 box;
    for (size_t i = 0; i < ends.size(); ++i) {
      mesh_->getVertex(was[i].data(), ends[i]);
      vorn_box3_add(&box, was[i].data());
    }
    for (uint32_t e : edges) {
      for (uint32_t p : mesh_->edges[e]->points) vorn_box3_add(&box, &mesh_->vertices[3 * p]);
    }
    // The boundary moves by less than the reach: every vertex and left-out point lies within half of
    // it from the merged vertex.
    if (!(vorn_box3_diagonal(box) < reach_)) return false;
    double mid[3] = {0.5 * (box.xmin + box.xmax), 0.5 * (box.ymin + box.ymax), 0.5 * (box.zmin + box.zmax)};
    std::vector<const double*> at;
    for (const auto& p : was) at.push_back(p.data());
    std::vector<uint32_t> faces;
    for (uint32_t e : edges) faces.insert(faces.end(), facesOfEdge_[e].begin(), facesOfEdge_[e].end());
    sortUnique(&faces);
    bool folds = false;
    for (uint32_t f : faces) {
      for (const VornMeshCrossing& c : crossings(f)) folds = folds || near_points(*mesh_, c, chain.edgeSet, at, reach_);
    }
    if (!folds) return false;
    // The other edges ending at the chain's vertices; one between two of them would close on itself.
    std::vector<uint32_t> touched;
    std::unordered_set<uint32_t> seen;
    for (int32_t end : ends) {
      for (uint32_t e : edgesAt_[end]) {
        if (chain.hasEdge(e) || mesh_->edges[e]->failed || !seen.insert(e).second) continue;
        const VornMeshEdge* other = mesh_->edges[e];
        if (chain.hasEnd(other->start) && chain.hasEnd(other->end) && other->start != other->end) return false;
        touched.push_back(e);
      }
    }
    std::vector<uint32_t> affected(faces);
    for (uint32_t e : touched) affected.insert(affected.end(), facesOfEdge_[e].begin(), facesOfEdge_[e].end());
    sortUnique(&affected);

    std::vector<size_t> before;
    for (uint32_t f : affected) before.push_back(crossings(f).size());
    if (budget_ < 0) return false;
    Saved saved;
    save(edges, touched, affected, &saved);
    const int32_t merged = mesh_->addVertex(mid);
    merge(chain, merged, touched, affected, mid);

    std::unordered_map<uint32_t, std::vector<VornMeshCrossing>> after;
    bool mended = true;
    for (size_t i = 0; i < affected.size(); ++i) {
      const uint32_t f = affected[i];
      std::vector<VornMeshCrossing>& now = after[f];
      search(f, &now);
      if (now.size() > before[i]) mended = false;
      if (!std::binary_search(faces.begin(), faces.end(), f)) continue;
      for (const VornMeshCrossing& c : now) mended = mended && !near_points(*mesh_, c, chain.edgeSet, {mid}, reach_);
    }
    // A search the budget no longer paid for found nothing: that proves nothing.
    if (!mended || budget_ < 0) {
      restore(saved);
      return false;
    }
    for (auto& entry : after) crossings_[entry.first] = std::move(entry.second);
    merged_.insert(merged);
    edgesAt_[merged] = touched;
    for (int32_t end : ends) edgesAt_.erase(end);
    for (uint32_t e : edges) {
      // The chain's edges keep their ends: no loop uses them now.
      const VornMeshEdge* edge = mesh_->edges[e];
      const double* a = was[chain.endAt.at(edge->start)].data();
      const double* b = was[chain.endAt.at(edge->end)].data();
      VornString name;
      mesh_->getEdgeName(&name, static_cast<int32_t>(e));
      vorn_warning(vorn_errors(), "Edge %s: its vertices, %.3g apart, folded its faces' loops and are merged into one",
                   name.c_str(), vorn_pt3_distance(a, b));
    }
    return true;
  }

 private:
  // What a collapse changes, to put back when it mends nothing.
  struct Saved {
    std::vector<uint32_t> micro;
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

  void save(const std::vector<uint32_t>& chain, const std::vector<uint32_t>& touched, const std::vector<uint32_t>& affected,
            Saved* saved) {
    saved->micro = chain;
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
    for (uint32_t e : saved.micro) mesh_->edges[e]->failed = 0;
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

  void merge(const Chain& chain, int32_t merged, const std::vector<uint32_t>& touched,
             const std::vector<uint32_t>& affected, const double* at) {
    auto isEnd = [&](int32_t v) { return chain.hasEnd(v); };
    for (uint32_t e : touched) {
      VornMeshEdge* edge = mesh_->edges[e];
      if (isEnd(edge->start)) edge->start = merged;
      if (isEnd(edge->end)) edge->end = merged;
      dropNear(edge, merged, at);
      vorn_box3_add(&edge->box, at);
      finder_.noteEdge(e);
    }
    vorn_box3_add(&mesh_->box, at);
    for (uint32_t f : affected) {
      VornMeshFaceInfo* info = mesh_->faces[f]->builder->info;
      vorn_box3_add(&info->box, at);
      for (uint32_t& x : info->extraVertices) {
        if (isEnd(static_cast<int32_t>(x))) x = static_cast<uint32_t>(merged);
      }
      for (VornMeshBound* bound : info->bounds) {
        VornVec<uint32_t> ids;
        VornVec<int32_t> senses;
        for (uint32_t k = 0; k < bound->edgeIds.count(); ++k) {
          if (chain.hasEdge(bound->edgeIds[k])) continue;
          ids.append(bound->edgeIds[k]);
          senses.append(bound->edgeSenses[k]);
        }
        bound->edgeIds = ids;
        bound->edgeSenses = senses;
      }
    }
    // No loop uses them now: nothing samples or joins them again.
    for (uint32_t e : chain.edges) mesh_->edges[e]->failed = 1;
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

// The micro edges (increasing) grouped into chains that meet at their vertices, each in increasing
// order, the chains in the order of their first edges.
std::vector<std::vector<uint32_t>> chains_of(const VornMesh& mesh, const std::vector<uint32_t>& micro) {
  std::vector<uint32_t> parent(micro.size());
  for (uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::unordered_map<int32_t, uint32_t> edgeAt;
  for (uint32_t i = 0; i < micro.size(); ++i) {
    const VornMeshEdge* edge = mesh.edges[micro[i]];
    for (int32_t v : {edge->start, edge->end}) {
      auto found = edgeAt.emplace(v, i);
      if (!found.second) {
        const uint32_t a = root(found.first->second), b = root(i);
        parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  std::vector<std::vector<uint32_t>> chains;
  std::vector<uint32_t> chainOf(micro.size());
  for (uint32_t i = 0; i < micro.size(); ++i) {
    const uint32_t r = root(i);
    if (r == i) {
      chainOf[i] = static_cast<uint32_t>(chains.size());
      chains.emplace_back();
    }
    chains[chainOf[r]].push_back(micro[i]);
  }
  return chains;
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
  for (const std::vector<uint32_t>& chain : chains_of(*mesh, micro)) {
    // A chain goes as a whole first; failing that, edge by edge. An earlier collapse may have moved
    // an edge's ends.
    if (chain.size() > 1 && edges.collapse(chain)) {
      collapsed += static_cast<uint32_t>(chain.size());
      continue;
    }
    for (uint32_t m : chain) {
      if (is_micro(*mesh, mesh->edges[m], reach) && edges.collapse({m})) ++collapsed;
    }
  }
  return collapsed;
}
