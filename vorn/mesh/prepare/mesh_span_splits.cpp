// Spans of mesh edges split while the faces are faceted, and the facets already written along them.
#include "vorn/mesh/prepare/mesh_span_splits.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// One span split: the face that split it, the edge, its two points and the point put between them.
struct SpanSplit {
  uint32_t face;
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

// The vertex ids of the edge's points in curve order, its ends included, with `inner` between them.
void point_ids(const VornMeshEdge* edge, const VornVec<uint32_t>& inner, std::vector<int32_t>* ids) {
  ids->clear();
  ids->push_back(edge->start);
  for (uint32_t p : inner) ids->push_back(static_cast<int32_t>(p));
  ids->push_back(edge->end);
}

}  // namespace

void vorn_mesh_keep_edge_params(VornMesh* mesh, std::vector<std::vector<double>>* params) {
  if (!mesh || !params) return;
  VornMeshLockScope held(mesh);
  SpanSplits* record = find_splits(mesh, true);
  record->params.assign(mesh->edges.count(), std::vector<double>());
  for (uint32_t e = 0; e < mesh->edges.count() && e < params->size(); ++e) {
    if ((*params)[e].size() == mesh->edges[e]->points.count() + 2) record->params[e] = std::move((*params)[e]);
  }
}

uint32_t vorn_mesh_split_spans(VornMesh* mesh, const VornMeshFaceInfo& info,
                               const std::vector<std::array<int32_t, 2>>& chords, VornMeshFaceSpans* own) {
  if (!mesh || !own || chords.empty()) return 0;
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
  const uint32_t face = info.faceIndex >= 0 ? static_cast<uint32_t>(info.faceIndex) : 0;
  // Held by a scope: a vertex or list that cannot get memory must not leave it held for the others.
  VornMeshLockScope held(mesh);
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
    // The edge as this face sees it: as prepared, or as its earlier rounds left it.
    const auto slot = vorn_mesh_edge_points_slot(own->points, id);
    const size_t at = static_cast<size_t>(slot - own->points.cbegin());
    const bool seen = slot != own->points.cend() && slot->first == id;
    point_ids(edge, seen ? slot->second : edge->points, &ids);
    bool valid = true;
    for (int32_t v : ids) valid = valid && v >= 0 && static_cast<uint32_t>(v) < vertexCount;
    if (!valid) continue;
    const std::vector<double>* params = seen ? &own->params[at] : id < record->params.size() ? &record->params[id] : nullptr;
    if (params && params->size() != ids.size()) params = nullptr;
    std::vector<int32_t> newIds{ids.front()};
    std::vector<double> newParams;
    if (params) newParams.push_back(params->front());
    bool changed = false;
    for (size_t k = 0; k + 1 < ids.size(); ++k) {
      double middle[3];
      if (wanted.count(pair_key(ids[k], ids[k + 1])) &&
          vorn_pt3_distance(vertex_at(*mesh, ids[k]), vertex_at(*mesh, ids[k + 1])) > shortest &&
          span_middle(*mesh, edge, params, ids, k, middle)) {
        const int32_t m = mesh->addVertexUnlocked(middle);
        record->splits.push_back({face, id, ids[k], ids[k + 1], m});
        newIds.push_back(m);
        if (params) newParams.push_back(0.5 * ((*params)[k] + (*params)[k + 1]));
        changed = true;
        ++split;
      }
      newIds.push_back(ids[k + 1]);
      if (params) newParams.push_back((*params)[k + 1]);
    }
    if (!changed) continue;
    VornVec<uint32_t> inner;
    for (size_t k = 1; k + 1 < newIds.size(); ++k) inner.append(static_cast<uint32_t>(newIds[k]));
    if (!seen) {
      own->points.insert(own->points.begin() + at, {id, std::move(inner)});
      own->params.insert(own->params.begin() + at, std::move(newParams));
    } else {
      own->points[at].second = std::move(inner);
      own->params[at] = std::move(newParams);
    }
  }
  return split;
}

namespace {

// Where the faces' splits meet: each edge's spans, by the edge and the span's pair of points, to
// the one point put between them.
using SpanMiddles = std::map<std::pair<uint32_t, uint64_t>, int32_t>;

// Appends the points between a and b (parameters ta, tb) in their order along the edge, splits of
// splits included, with their parameters when `params` is given.
void append_span_points(const SpanMiddles& middles, uint32_t edge, int32_t a, int32_t b, double ta, double tb,
                        std::vector<int32_t>* ids, std::vector<double>* params) {
  const auto found = middles.find({edge, pair_key(a, b)});
  if (found == middles.end()) return;
  const int32_t m = found->second;
  const double tm = 0.5 * (ta + tb);
  append_span_points(middles, edge, a, m, ta, tm, ids, params);
  ids->push_back(m);
  if (params) params->push_back(tm);
  append_span_points(middles, edge, m, b, tm, tb, ids, params);
}

// The splits of the edges into the edges' points (and kept parameters) and boxes.
void merge_into_edges(VornMesh* mesh, SpanSplits* record, const SpanMiddles& middles,
                      const std::vector<uint32_t>& splitEdges) {
  std::vector<int32_t> ids, merged;
  std::vector<double> mergedParams;
  for (uint32_t id : splitEdges) {
    VornMeshEdge* edge = mesh->edges[id];
    point_ids(edge, edge->points, &ids);
    std::vector<double>* params =
        id < record->params.size() && record->params[id].size() == ids.size() ? &record->params[id] : nullptr;
    merged.assign(1, ids.front());
    mergedParams.clear();
    if (params) mergedParams.push_back(params->front());
    for (size_t k = 0; k + 1 < ids.size(); ++k) {
      append_span_points(middles, id, ids[k], ids[k + 1], params ? (*params)[k] : 0.0, params ? (*params)[k + 1] : 0.0,
                         &merged, params ? &mergedParams : nullptr);
      merged.push_back(ids[k + 1]);
      if (params) mergedParams.push_back((*params)[k + 1]);
    }
    VornVec<uint32_t> inner;
    for (size_t k = 1; k + 1 < merged.size(); ++k) {
      inner.append(static_cast<uint32_t>(merged[k]));
      const double* p = vertex_at(*mesh, merged[k]);
      if (!vorn_box3_contains(&edge->box, p, 0.0)) vorn_box3_add(&edge->box, p);
    }
    edge->points = std::move(inner);
    if (params) *params = std::move(mergedParams);
  }
}

}  // namespace

uint32_t vorn_mesh_split_facets_along_split_spans(VornMesh* mesh) {
  if (!mesh) return 0;
  VornMeshLockScope held(mesh);
  SpanSplits* record = find_splits(mesh, false);
  if (!record || record->splits.empty()) return 0;
  std::vector<SpanSplit> splits = std::move(record->splits);
  record->splits.clear();
  // Face by face in face order, each face's splits in the order it made them (a span split again
  // names a point of its first split): a span an earlier face split already keeps that face's point.
  std::stable_sort(splits.begin(), splits.end(), [](const SpanSplit& x, const SpanSplit& y) { return x.face < y.face; });
  std::unordered_map<int32_t, int32_t> same;
  auto kept = [&same](int32_t v) {
    const auto found = same.find(v);
    return found == same.end() ? v : found->second;
  };
  SpanMiddles middles;
  for (const SpanSplit& s : splits) {
    const auto made = middles.emplace(std::make_pair(s.edge, pair_key(kept(s.a), kept(s.b))), s.m);
    if (!made.second) same[s.m] = made.first->second;
  }
  std::vector<uint32_t> splitEdges;
  for (const auto& split : middles) {
    if (splitEdges.empty() || splitEdges.back() != split.first.first) splitEdges.push_back(split.first.first);
  }
  merge_into_edges(mesh, record, middles, splitEdges);

  const uint32_t facetCount = mesh->facets.count();
  std::vector<char> covered(facetCount, 0);
  bool consistent = true;
  // Per face, its facets (split ones and their second halves included) when any was split or moved.
  std::vector<std::vector<VornMeshFacet>> rewritten(mesh->faces.count());
  std::vector<bool> touched(mesh->faces.count(), false);
  bool rewrite = false;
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
    // The face's split spans by their pairs of points, to the point between.
    std::unordered_map<uint64_t, int32_t> middleOf;
    for (const VornMeshBound* bound : info->bounds) {
      for (uint32_t id : bound->edgeIds) {
        for (auto s = middles.lower_bound({id, 0}); s != middles.end() && s->first.first == id; ++s)
          middleOf.emplace(s->first.second, s->second);
      }
    }
    if (middleOf.empty()) continue;
    std::vector<VornMeshFacet>& facets = rewritten[f];
    facets.assign(mesh->facets.begin() + first, mesh->facets.begin() + first + face->facetCount);
    // Points this face made where an earlier face had split the same span: onto that face's.
    if (!same.empty()) {
      for (VornMeshFacet& facet : facets) {
        for (int32_t& v : facet.vertex) {
          const int32_t to = kept(v);
          if (to != v) v = to, rewrite = true;
        }
      }
    }
    for (size_t i = 0; i < facets.size(); ++i) {
      for (int k = 0; k < 3;) {
        const int n = (k + 1) % 3;
        const auto found = middleOf.find(pair_key(facets[i].vertex[k], facets[i].vertex[n]));
        if (found == middleOf.end()) {
          ++k;
          continue;
        }
        const int32_t m = found->second;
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
        facets[i].vertex[n] = m;
        facets[i].normal[n] = normal;
        second.vertex[k] = m;
        second.normal[k] = normal;
        facets.push_back(second);
        ++count;
        rewrite = true;
        // The side from k now ends at the split point: look at it again (its half may be split too).
      }
    }
    touched[f] = true;
  }
  if (rewrite) {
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
  return count;
}
