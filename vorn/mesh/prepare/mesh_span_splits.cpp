// Spans of mesh edges split while the faces are faceted, and the facets already written along them.
#include "vorn/mesh/prepare/mesh_span_splits.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// One span split: the edge, its two points and the point put between them.
struct SpanSplit {
  uint32_t edge;
  int32_t a, b, m;
};

// What the splits keep in the mesh's property list: the edges' sample parameters and the splits made.
class SpanSplits : public VornPropertyOfKind<SpanSplits> {
public:
  std::vector<std::vector<double>> params;
  std::vector<SpanSplit> splits;
};

// The mesh's record, made when asked to; the caller holds the mesh's lock.
SpanSplits* find_splits(VornMesh* mesh, bool make) {
  if (SpanSplits* found = vorn_property_find<SpanSplits>(mesh->properties)) return found;
  if (!make) return nullptr;
  SpanSplits* made = new SpanSplits();
  vorn_property_list_push(&mesh->properties, made);
  return made;
}

uint64_t pair_key(int32_t a, int32_t b) {
  const uint32_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

const double* vertex_at(const VornMesh& mesh, int32_t v) { return &mesh.vertices[3 * static_cast<uint32_t>(v)]; }

// The edge's point between its points k and k + 1 (ids: start, inner points, end), on its curve:
// half way between their parameters when the kept ones still belong to those points, else the
// curve's point nearest the chord's middle; the chord's middle for a side without a curve. False
// when the curve gives no point near the chord.
bool span_middle(const VornMesh& mesh, VornMeshEdge* edge, const std::vector<double>* params,
                 const std::vector<int32_t>& ids, size_t k, double* out) {
  const double* pa = vertex_at(mesh, ids[k]);
  const double* pb = vertex_at(mesh, ids[k + 1]);
  double middle[3];
  vorn_pt3_midpoint(middle, pa, pb);
  if (!edge->curve) {
    vorn_pt3_copy(out, middle);
    return true;
  }
  const double chord = vorn_pt3_distance(pa, pb);
  // Kept parameters name points on the curve itself (inner points) or within the file's gap of it
  // (the ends): they are trusted while their points lie within the chord of where the vertices are.
  if (params && params->size() == ids.size()) {
    double qa[3], qb[3];
    const double t = 0.5 * ((*params)[k] + (*params)[k + 1]);
    if (vorn_curve_eval(&edge->curve, qa, (*params)[k]) && vorn_curve_eval(&edge->curve, qb, (*params)[k + 1]) &&
        vorn_pt3_distance(qa, pa) <= 0.5 * chord && vorn_pt3_distance(qb, pb) <= 0.5 * chord &&
        vorn_curve_eval(&edge->curve, out, t)) {
      return true;
    }
  }
  // The curve lies within the chord tolerance of its chords: a point nearer the middle than half the
  // chord is on this span of it.
  const double reach = std::max(0.5 * chord, mesh.options.tolerance);
  VornMessageHold quiet;
  const double t = edge->curve->closestParam(middle, reach);
  quiet.discard();
  if (t == kVornUnset || !vorn_curve_eval(&edge->curve, out, t)) return false;
  return vorn_pt3_distance(out, middle) <= reach;
}

// The vertex ids of the edge's points in curve order, its ends included.
void point_ids(const VornMeshEdge* edge, std::vector<int32_t>* ids) {
  ids->clear();
  ids->push_back(edge->start);
  for (uint32_t p : edge->points) ids->push_back(static_cast<int32_t>(p));
  ids->push_back(edge->end);
}

}  // namespace

void vorn_mesh_keep_edge_params(VornMesh* mesh, std::vector<std::vector<double>>* params) {
  if (!mesh || !params) return;
  mesh->lock();
  SpanSplits* record = find_splits(mesh, true);
  record->params.assign(mesh->edges.count(), std::vector<double>());
  for (uint32_t e = 0; e < mesh->edges.count() && e < params->size(); ++e) {
    if ((*params)[e].size() == mesh->edges[e]->points.count() + 2) record->params[e] = std::move((*params)[e]);
  }
  mesh->unlock();
}

uint32_t vorn_mesh_split_spans(VornMesh* mesh, const VornMeshFaceInfo& info,
                               const std::vector<std::array<int32_t, 2>>& chords) {
  if (!mesh || chords.empty()) return 0;
  std::unordered_set<uint64_t> wanted;
  for (const auto& c : chords) {
    if (c[0] >= 0 && c[1] >= 0 && c[0] != c[1]) wanted.insert(pair_key(c[0], c[1]));
  }
  std::vector<uint32_t> edgeIds;
  for (const VornMeshBound* bound : info.bounds) {
    for (uint32_t id : bound->edgeIds) edgeIds.push_back(id);
  }
  std::sort(edgeIds.begin(), edgeIds.end());
  edgeIds.erase(std::unique(edgeIds.begin(), edgeIds.end()), edgeIds.end());
  mesh->lock();
  SpanSplits* record = find_splits(mesh, true);
  // A span no longer than the chord tolerance keeps within it of its curve however the curve runs:
  // where two such chords still cross, their curves meet (a fault of the file, not of the chords).
  const double shortest = std::max(mesh->options.tolerance, 2.0 * mesh->options.uncertainty);
  const uint32_t vertexCount = mesh->vertices.count() / 3;
  uint32_t split = 0;
  std::vector<int32_t> ids;
  for (uint32_t id : edgeIds) {
    if (id >= mesh->edges.count()) continue;
    VornMeshEdge* edge = mesh->edges[id];
    if (!edge || edge->failed || edge->start < 0 || edge->end < 0) continue;
    point_ids(edge, &ids);
    bool valid = true;
    for (int32_t v : ids) valid = valid && v >= 0 && static_cast<uint32_t>(v) < vertexCount;
    if (!valid) continue;
    std::vector<double>* params = id < record->params.size() && !record->params[id].empty() ? &record->params[id] : nullptr;
    std::vector<int32_t> newIds{ids.front()};
    std::vector<double> newParams;
    if (params) newParams.push_back(params->front());
    bool changed = false;
    for (size_t k = 0; k + 1 < ids.size(); ++k) {
      double at[3];
      if (wanted.count(pair_key(ids[k], ids[k + 1])) &&
          vorn_pt3_distance(vertex_at(*mesh, ids[k]), vertex_at(*mesh, ids[k + 1])) > shortest &&
          span_middle(*mesh, edge, params, ids, k, at)) {
        const int32_t m = mesh->addVertexUnlocked(at);
        record->splits.push_back({id, ids[k], ids[k + 1], m});
        newIds.push_back(m);
        if (params) newParams.push_back(0.5 * ((*params)[k] + (*params)[k + 1]));
        if (!vorn_box3_contains(&edge->box, at, 0.0)) vorn_box3_add(&edge->box, at);
        changed = true;
        ++split;
      }
      newIds.push_back(ids[k + 1]);
      if (params) newParams.push_back((*params)[k + 1]);
    }
    if (!changed) continue;
    VornVec<uint32_t> inner;
    for (size_t k = 1; k + 1 < newIds.size(); ++k) inner.append(static_cast<uint32_t>(newIds[k]));
    edge->points = std::move(inner);
    if (params) *params = std::move(newParams);
  }
  mesh->unlock();
  return split;
}

uint32_t vorn_mesh_split_facets_along_split_spans(VornMesh* mesh) {
  if (!mesh) return 0;
  mesh->lock();
  SpanSplits* record = find_splits(mesh, false);
  if (!record || record->splits.empty()) {
    mesh->unlock();
    return 0;
  }
  const std::vector<SpanSplit> splits = std::move(record->splits);
  record->splits.clear();
  // The splits on each edge, in the order made (a span split again names a point of the first split).
  std::unordered_map<uint32_t, std::vector<size_t>> splitsOfEdge;
  for (size_t s = 0; s < splits.size(); ++s) splitsOfEdge[splits[s].edge].push_back(s);
  const uint32_t facetCount = mesh->facets.count();
  std::vector<char> covered(facetCount, 0);
  bool consistent = true;
  // Per face, its facets (split ones and their second halves included) when any was split.
  std::vector<std::vector<VornMeshFacet>> rewritten(mesh->faces.count());
  std::vector<bool> touched(mesh->faces.count(), false);
  uint32_t count = 0;
  for (uint32_t f = 0; f < mesh->faces.count(); ++f) {
    VornMeshFace* face = mesh->faces[f];
    if (face->firstFacet < 0 || face->facetCount == 0) continue;
    const uint32_t first = static_cast<uint32_t>(face->firstFacet);
    if (first > facetCount || face->facetCount > facetCount - first) {
      consistent = false;
      continue;
    }
    for (uint32_t i = first; i < first + face->facetCount; ++i) {
      if (covered[i]) consistent = false;
      covered[i] = 1;
    }
    const VornMeshFaceInfo* info = face->builder ? face->builder->info : nullptr;
    if (!info) continue;
    std::vector<size_t> mine;
    for (const VornMeshBound* bound : info->bounds) {
      for (uint32_t id : bound->edgeIds) {
        auto found = splitsOfEdge.find(id);
        if (found != splitsOfEdge.end()) mine.insert(mine.end(), found->second.begin(), found->second.end());
      }
    }
    if (mine.empty()) continue;
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    std::vector<VornMeshFacet>& facets = rewritten[f];
    facets.assign(mesh->facets.begin() + first, mesh->facets.begin() + first + face->facetCount);
    // The facets by the pairs of corners they join, for the spans split.
    std::unordered_set<uint64_t> wanted;
    for (size_t s : mine) wanted.insert(pair_key(splits[s].a, splits[s].b));
    std::unordered_map<uint64_t, std::vector<size_t>> byPair;
    auto note = [&](size_t i) {
      for (int k = 0; k < 3; ++k) {
        const uint64_t key = pair_key(facets[i].vertex[k], facets[i].vertex[(k + 1) % 3]);
        if (wanted.count(key)) byPair[key].push_back(i);
      }
    };
    for (size_t i = 0; i < facets.size(); ++i) note(i);
    for (size_t s : mine) {
      const SpanSplit& split = splits[s];
      wanted.insert(pair_key(split.a, split.m));
      wanted.insert(pair_key(split.m, split.b));
      const auto found = byPair.find(pair_key(split.a, split.b));
      if (found == byPair.end()) continue;
      const std::vector<size_t> along = found->second;
      for (size_t i : along) {
        int k = 0;
        while (k < 3 && pair_key(facets[i].vertex[k], facets[i].vertex[(k + 1) % 3]) != pair_key(split.a, split.b)) ++k;
        if (k == 3) continue;
        const int n = (k + 1) % 3;
        // The new corner's normal: the mean of the span ends' at this facet.
        int32_t normal = facets[i].normal[k] >= 0 ? facets[i].normal[k] : facets[i].normal[n];
        const int32_t na = facets[i].normal[k], nb = facets[i].normal[n];
        const uint32_t normalCount = mesh->normals.count() / 3;
        if (na >= 0 && nb >= 0 && static_cast<uint32_t>(std::max(na, nb)) < normalCount) {
          double sum[3];
          for (int c = 0; c < 3; ++c) sum[c] = mesh->normals[3 * na + c] + mesh->normals[3 * nb + c];
          if (vorn_vec3_length(sum) > 0.0) {
            vorn_vec3_normalize(sum, sum);
            normal = mesh->addNormalUnlocked(sum);
          }
        }
        VornMeshFacet second = facets[i];
        facets[i].vertex[n] = split.m;
        facets[i].normal[n] = normal;
        second.vertex[k] = split.m;
        second.normal[k] = normal;
        facets.push_back(second);
        note(i);
        note(facets.size() - 1);
        ++count;
      }
    }
    touched[f] = true;
  }
  if (count > 0) {
    // The faces' facets in face order, each face's split ones in place of its range, then those of
    // no face. Ranges that overlap cannot be trusted: the second halves then follow at the end.
    VornVec<VornMeshFacet> all;
    all.reserve(facetCount + count);
    for (uint32_t f = 0; f < mesh->faces.count(); ++f) {
      VornMeshFace* face = mesh->faces[f];
      if (face->firstFacet < 0 || face->facetCount == 0) continue;
      const uint32_t first = static_cast<uint32_t>(face->firstFacet);
      if (consistent) {
        const uint32_t at = all.count();
        if (touched[f]) {
          for (const VornMeshFacet& facet : rewritten[f]) all.append(facet);
        } else {
          for (uint32_t i = first; i < first + face->facetCount; ++i) all.append(mesh->facets[i]);
        }
        face->firstFacet = static_cast<int32_t>(at);
        face->facetCount = all.count() - at;
      } else if (touched[f]) {
        for (uint32_t i = 0; i < face->facetCount; ++i) mesh->facets[first + i] = rewritten[f][i];
      }
    }
    if (consistent) {
      for (uint32_t i = 0; i < facetCount; ++i) {
        if (!covered[i]) all.append(mesh->facets[i]);
      }
      mesh->facets = std::move(all);
    } else {
      for (uint32_t f = 0; f < mesh->faces.count(); ++f) {
        if (!touched[f]) continue;
        for (size_t i = mesh->faces[f]->facetCount; i < rewritten[f].size(); ++i) mesh->facets.append(rewritten[f][i]);
      }
    }
  }
  mesh->unlock();
  return count;
}
