// Settling a faceted mesh: facets in face order and faceting vertices numbered by first use.
#include "vorn/mesh/finish/mesh_settle.h"

#include <vector>

#include "vorn/mesh/finish/mesh_fins.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// The counts of vertices and normals before faceting, kept in the mesh's property list.
class FacetingMark : public VornPropertyOfKind<FacetingMark> {
public:
  uint32_t vertexCount = 0;
  uint32_t normalCount = 0;
};

FacetingMark* find_mark(VornMesh* mesh) { return vorn_property_find<FacetingMark>(mesh->properties); }

// New numbers for the points of a flat x, y, z list: the first keep stay, later ones are numbered
// in the order of uses; unused later ones get -1. Rewrites the list and answers the map.
std::vector<int32_t> renumber(VornVec<double>* points, uint32_t keep, const std::vector<int32_t>& uses) {
  const uint32_t n = points->count() / 3;
  if (keep > n) keep = n;
  std::vector<int32_t> map(n, -1);
  for (uint32_t i = 0; i < keep; ++i) map[i] = static_cast<int32_t>(i);
  int32_t next = static_cast<int32_t>(keep);
  for (int32_t v : uses) {
    if (v >= static_cast<int32_t>(keep) && static_cast<uint32_t>(v) < n && map[v] < 0) map[v] = next++;
  }
  VornVec<double> moved;
  moved.reserve(3 * static_cast<uint32_t>(next));
  for (uint32_t i = 0; i < 3 * keep; ++i) moved.append((*points)[i]);
  for (uint32_t i = 3 * keep; i < 3 * static_cast<uint32_t>(next); ++i) moved.append(0.0);
  for (uint32_t v = keep; v < n; ++v) {
    if (map[v] < 0) continue;
    for (int k = 0; k < 3; ++k) moved[3 * map[v] + k] = (*points)[3 * v + k];
  }
  *points = std::move(moved);
  return map;
}

int32_t remap(const std::vector<int32_t>& map, int32_t v) {
  return v >= 0 && static_cast<size_t>(v) < map.size() ? map[v] : v;
}

}  // namespace

void vorn_mesh_mark_faceting_start(VornMesh* mesh) {
  if (!mesh || find_mark(mesh)) return;
  FacetingMark* mark = new FacetingMark();
  VornMeshLockScope held(mesh);
  mark->vertexCount = mesh->vertices.count() / 3;
  mark->normalCount = mesh->normals.count() / 3;
  vorn_property_list_push(&mesh->properties, mark);
}

int vorn_mesh_settle(VornMesh* mesh) {
  if (!mesh || !mesh->allFacesDone()) return 0;
  VornMeshLockScope held(mesh);
  FacetingMark* mark = find_mark(mesh);
  if (!mark) return 0;
  const uint32_t keepVertices = mark->vertexCount, keepNormals = mark->normalCount;
  vorn_property_list_remove(&mesh->properties, mark);

  // Facets of each face in face order, then any that belong to no face. Overlapping ranges mean
  // the ranges cannot be trusted: the facet order is then left as it is.
  const uint32_t nf = mesh->facets.count();
  std::vector<char> covered(nf, 0);
  std::vector<uint32_t> order;
  order.reserve(nf);
  bool consistent = true;
  for (VornMeshFace* face : mesh->faces) {
    if (face->firstFacet < 0 || face->facetCount == 0) continue;
    const uint32_t first = static_cast<uint32_t>(face->firstFacet);
    if (first > nf || face->facetCount > nf - first) {
      consistent = false;
      break;
    }
    for (uint32_t i = first; i < first + face->facetCount && consistent; ++i) {
      if (covered[i]) consistent = false;
      covered[i] = 1;
      order.push_back(i);
    }
    if (!consistent) break;
  }
  if (consistent) {
    for (uint32_t i = 0; i < nf; ++i) {
      if (!covered[i]) order.push_back(i);
    }
    VornVec<VornMeshFacet> sorted;
    sorted.reserve(nf);
    for (uint32_t i : order) sorted.append(mesh->facets[i]);
    // Fins are left out here, where each face's range is counted anew anyway. They are paired in
    // face order: the jobs store facets in the order they finish, so pairing in storage order
    // would leave a different copy of three on each run.
    const std::vector<char> fin = vorn_facet_fin_flags(sorted);
    VornVec<VornMeshFacet> kept;
    kept.reserve(nf);
    uint32_t at = 0;
    for (VornMeshFace* face : mesh->faces) {
      if (face->firstFacet < 0 || face->facetCount == 0) continue;
      const uint32_t first = kept.count();
      for (uint32_t i = at; i < at + face->facetCount; ++i) {
        if (!fin[i]) kept.append(sorted[i]);
      }
      at += face->facetCount;
      face->firstFacet = static_cast<int32_t>(first);
      face->facetCount = kept.count() - first;
    }
    for (uint32_t i = at; i < sorted.count(); ++i) {
      if (!fin[i]) kept.append(sorted[i]);
    }
    mesh->facets = std::move(kept);
  }

  std::vector<int32_t> vertexUses, normalUses;
  vertexUses.reserve(3 * nf);
  for (const VornMeshFacet& f : mesh->facets) {
    for (int k = 0; k < 3; ++k) {
      vertexUses.push_back(f.vertex[k]);
      normalUses.push_back(f.normal[k]);
    }
  }
  // Points the faces put into their edges' spans (mesh_span_splits.h) stay the edges' points, after
  // every point of a facet: one no facet uses does not move the others.
  for (const VornMeshEdge* edge : mesh->edges) {
    if (!edge) continue;
    for (uint32_t p : edge->points) {
      if (p >= keepVertices) vertexUses.push_back(static_cast<int32_t>(p));
    }
  }
  const std::vector<int32_t> vertexMap = renumber(&mesh->vertices, keepVertices, vertexUses);
  const std::vector<int32_t> normalMap = renumber(&mesh->normals, keepNormals, normalUses);
  for (VornMeshFacet& f : mesh->facets) {
    for (int k = 0; k < 3; ++k) {
      f.vertex[k] = remap(vertexMap, f.vertex[k]);
      f.normal[k] = remap(normalMap, f.normal[k]);
    }
  }
  for (VornMeshEdge* edge : mesh->edges) {
    if (!edge) continue;
    for (uint32_t& p : edge->points) {
      if (p >= keepVertices) p = static_cast<uint32_t>(remap(vertexMap, static_cast<int32_t>(p)));
    }
  }
  return 1;
}
