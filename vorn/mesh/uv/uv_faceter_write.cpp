// VornUVFaceter's writing of facets: the triangulation's inside triangles (fins at pole copies
// dropped) with their normals, or a thin face's strip zipped between the sides of its loops.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornString.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/face/VornTriangulation.h"
#include "vorn/mesh/face/surface_projection.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/uv_creases.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"
#include "vorn/mesh/uv/uv_thin_strip.h"

namespace {

// A face whose strip's triangles are no thicker than this many chord tolerances may be meshed as
// that strip.
constexpr double kThinStripWidths = 2.0;
// A strip's triangle may turn against its surface where it is thinner than this share of the
// chord tolerance.
constexpr double kFoldShare = 0.1;
// On a flat face the strip lies on the surface however wide it is; where its sides themselves cross
// (two curves within the tolerance of each other changing sides) its triangles turn over, and may
// where they are no thicker than the tolerance: the curves cross within it.
constexpr double kFlatFoldShare = 1.0;
// Normals that differ by less than this sine of their angle are one.
constexpr double kFlatNormalSine = 1e-9;

// Copies of one pole vertex let the parameter-plane triangulation make a triangle and its mirror
// over the same three vertices (a fin along a meridian); both go, which leaves every other edge
// paired as before. Facets are offered one by one with their numbers; the fins' numbers are kept
// in a list: fins are few, and a flag per facet would be memory as large as the face's facets.
class FinFinder {
public:
  // copied: the vertices with copies at two parameter points, sorted; only they can close a fin.
  explicit FinFinder(const std::vector<int32_t>& copied) : copied(copied) {}

  void offer(const int32_t* vertex, uint32_t number) {
    if (!isCopied(vertex[0]) && !isCopied(vertex[1]) && !isCopied(vertex[2])) return;
    std::array<int32_t, 3> key = {vertex[0], vertex[1], vertex[2]};
    std::sort(key.begin(), key.end());
    auto it = seen.find(key);
    if (it == seen.end()) {
      seen[key] = number;
    } else {
      // A pair found is forgotten at once, so neither facet was a fin before.
      fins.push_back(it->second);
      fins.push_back(number);
      seen.erase(it);
    }
  }

  // The fins' numbers, in increasing order.
  const std::vector<uint32_t>& sortedFins() {
    std::sort(fins.begin(), fins.end());
    return fins;
  }

private:
  // Copies are few and their vertices mostly the loops' (numbered apart from the face's own): the
  // range test spares most facets the searches.
  bool isCopied(int32_t v) const {
    return !copied.empty() && v >= copied.front() && v <= copied.back() &&
           std::binary_search(copied.begin(), copied.end(), v);
  }

  const std::vector<int32_t>& copied;
  std::map<std::array<int32_t, 3>, uint32_t> seen;
  std::vector<uint32_t> fins;
};

}  // namespace

// The points used by the facets are marked first, and their surface normals evaluated after in the
// points' own order (evaluatePointNormals); the facets are then read from the triangulation again
// and written (appendFacets), with the fins at pole copies left out.
int VornUVFaceter::writeFacets() {
  const uint32_t count = vorn_tri_count(&tri);
  const VornVec<double>& pts = tri->points;
  if (insideFlags.size() != count) insideFlags = insideTriangles();
  const std::vector<int32_t> copied = copiedVertices();
  // One normal per corner from the surface, turned with the face; where the surface has none (a
  // pole, an apex) or it disagrees with the facet, the facet's own. Corners at one triangulation
  // point (about six) share its surface normal, and the corners of one facet its facet normal:
  // a normal stored per corner was most of the face's output memory.
  // The surface normal is evaluated once per triangulation point (before the mesh is locked, and
  // kept per point rather than copied per corner). The points are marked first and evaluated in
  // their own order: in the facets' order every read of a point and every write of its normal would
  // be a cache miss on a large face. The records are the check's: each point's normal takes the
  // place of its position once taken from it.
  using PointNormal = VornUVPointRecord;
  std::vector<PointNormal>& pointNormal = pointRecords;
  if (pointNormal.size() < pts.count() / 2) pointNormal.resize(pts.count() / 2);
  // The records come from the check unmarked (only this writing marks them): a sweep clearing the
  // marks touched every record of a large face once more, for nothing but a second writing.
  if (pointNormalsMarked) {
    for (PointNormal& record : pointNormal) record.normalState = 0;
  }
  pointNormalsMarked = true;
  FinFinder finder(copied);
  uint64_t facetCount = 0;
  for (uint32_t t = 0; t < count; ++t) {
    if (t + kFetchAhead < count) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t q = vorn_tri_corners(tri, t + kFetchAhead)[k];
        if (q < vertexOfPoint.size()) __builtin_prefetch(&vertexOfPoint[q]);
      }
    }
    uint32_t point[3];
    int32_t vertex[3];
    const int kind = facetOfTriangle(t, point, vertex);
    if (kind < 0) return fail("a triangle corner has no vertex");
    if (!kind) continue;
    ++facetCount;
    // Only points with the loops' and the face's own vertices are marked (see below).
    for (int c = 0; c < 3; ++c) {
      if (vertex[c] < firstInteriorVertex) pointNormal[point[c]].normalState = 3;
    }
    finder.offer(vertex, t);
  }
  const std::vector<uint32_t>& fins = finder.sortedFins();
  facetCount -= fins.size();
  if (!facetCount) return fail("no triangle lies inside its loops");
  return appendFacets(fins, facetCount, evaluatePointNormals());
}

// Vertices at more than one triangulation point, found by sorting: a table indexed by vertex
// would cost the size of the whole mesh for every face. Interior points' vertices are left out:
// each was made for its one point.
std::vector<int32_t> VornUVFaceter::copiedVertices() const {
  std::vector<int32_t> copied;
  std::vector<int32_t> used;
  for (int32_t v : vertexOfPoint) {
    if (v >= 0 && v < firstInteriorVertex) used.push_back(v);
  }
  std::sort(used.begin(), used.end());
  for (size_t k = 1; k < used.size(); ++k) {
    if (used[k] == used[k - 1] && (copied.empty() || copied.back() != used[k])) copied.push_back(used[k]);
  }
  return copied;
}

// Triangle t as a facet: its points and their vertices, turned with the face. 1 for a facet, 0
// for a triangle outside or collapsed at a pole, -1 for a corner without a vertex. The facets are
// read from the triangulation twice, once to find the fins and the points used and once to write
// them, rather than kept in lists as large as the face's facets.
int VornUVFaceter::facetOfTriangle(uint32_t t, uint32_t* point, int32_t* vertex) {
  const std::vector<char>& insideTriangle = insideFlags;
  if (!insideTriangle[t]) return 0;
  vorn_tri_get(&tri, &point[0], &point[1], &point[2], t);
  for (int c = 0; c < 3; ++c) vertex[c] = vertexOfPoint[point[c]];
  if (vertex[0] < 0 || vertex[1] < 0 || vertex[2] < 0) return -1;
  if (vertex[0] == vertex[1] || vertex[1] == vertex[2] || vertex[0] == vertex[2]) return 0;
  // The triangulation keeps every triangle counterclockwise, also one whose corners lie on one
  // line (a seam run twice): its turn comes from there, not from the sign of a vanishing area.
  if ((orient < 0) != reversed) std::swap(vertex[1], vertex[2]), std::swap(point[1], point[2]);
  return 1;
}

// The used points get their normals. An interior point (a sample or a refinement's) lies inside
// the loops with a vertex of its own, so it is a corner of some facet: only a point of the loops
// or the face's own (a copy at a pole may have only collapsed triangles) needed its mark, and
// marking every corner in the facets' order cost a cache miss per corner.
uint32_t VornUVFaceter::evaluatePointNormals() {
  std::vector<VornUVPointRecord>& pointNormal = pointRecords;
  uint32_t usedPoints = 0;
  for (uint32_t p = 0; p < pointNormal.size(); ++p) {
    VornUVPointRecord& record = pointNormal[p];
    const bool interior = p < vertexOfPoint.size() && vertexOfPoint[p] >= firstInteriorVertex;
    if (!interior && record.normalState != 3) continue;
    ++usedPoints;
    // The check filled the record of every point with a vertex: its surface parameters are there
    // already.
    const double uv[2] = {record.uv[0], record.surfaceV};
    double normal[3];
    // Where the check kept the point's position (it had the point's vertex), most surfaces take
    // the normal from it more cheaply than from uv.
    const bool placed = record.vertex >= 0 && p < vertexOfPoint.size() && record.vertex == vertexOfPoint[p];
    const bool hasNormal = placed ? surface->evalNormalAtPoint(normal, record.p, uv) : surface->evalNormal(normal, uv);
    record.normalState = hasNormal ? 1 : 2;
    record.storedNormal = -1;
    if (hasNormal) {
      for (int c = 0; c < 3; ++c) record.normal[c] = normal[c] * (reversed ? -senseSign : senseSign);
    }
  }
  return usedPoints;
}

// Writes the facets of the inside triangles but the fins under one lock, facetCount of them in one
// block, each corner with its point's surface normal or the facet's own; answers 1, or 0 when the
// block cannot be had.
int VornUVFaceter::appendFacets(const std::vector<uint32_t>& fins, uint64_t facetCount, uint32_t usedPoints) {
  const uint32_t count = vorn_tri_count(&tri);
  const std::vector<char>& insideTriangle = insideFlags;
  using PointNormal = VornUVPointRecord;
  std::vector<PointNormal>& pointNormal = pointRecords;
  uint32_t degenerate = 0;
  // A point on a crease line carries one side's normal, against the facets of the other side that
  // meet it there: those corners say nothing about the facet.
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, &stretch);
  const bool hasCreases = !creases.empty();
  auto onCrease = [&](const PointNormal& record) {
    return hasCreases && (creases.on(0, record.uv[0]) || creases.on(1, record.uv[1]));
  };
  // Held by a scope: an append that cannot get memory must not leave it held for the other workers.
  VornMeshLockScope held(mesh);
  const int32_t first = static_cast<int32_t>(mesh->facets.count());
  const uint32_t firstNormal = mesh->normals.count();
  // Room for the face at once, by the arrays' own growth rule (at least doubling, so many faces
  // still cost amortised constant time per facet): growing one append at a time would copy a
  // large face's arrays several times. A failed reservation leaves the appends to grow them, or to
  // fail below. The normals need at most one per point and one per facet.
  mesh->normals.reserveMore(3 * (static_cast<uint64_t>(usedPoints) + facetCount));
  // The face's facets are taken as one block and filled in order: an append each cost a call and
  // a copy of the blank record per facet.
  VornMeshFacet* const block = mesh->facets.extend(facetCount);
  if (!block) {
    mesh->normals.truncate(firstNormal);
    held.unlock();
    return fail("no memory for the facets");
  }
  uint64_t written = 0;
  const double* vertexAt = mesh->vertices.items();
  size_t nextFin = 0;
  for (uint32_t t = 0; t < count; ++t) {
    // As in the check, what the triangles a few ahead read is fetched early: the points' vertex
    // numbers further ahead, their records and positions nearer.
    if (t + 2 * kFetchAhead < count) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t q = vorn_tri_corners(tri, t + 2 * kFetchAhead)[k];
        if (q < vertexOfPoint.size()) __builtin_prefetch(&vertexOfPoint[q]), __builtin_prefetch(&pointNormal[q]);
      }
    }
    if (t + kFetchAhead < count && insideTriangle[t + kFetchAhead]) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t q = vorn_tri_corners(tri, t + kFetchAhead)[k];
        if (q < vertexOfPoint.size() && vertexOfPoint[q] >= 0) __builtin_prefetch(&vertexAt[3 * static_cast<uint32_t>(vertexOfPoint[q])]);
      }
    }
    uint32_t point[3];
    int32_t vertex[3];
    if (facetOfTriangle(t, point, vertex) != 1) continue;
    if (nextFin < fins.size() && fins[nextFin] == t) {
      ++nextFin;
      continue;
    }
    double fn[3] = {0, 0, 0};
    vorn_mesh_triangle_normal(fn, mesh->vertices, vertex[0], vertex[1], vertex[2]);
    // The block holds exactly the facets counted above; the test only guards that count.
    if (written == facetCount) break;
    VornMeshFacet* f = &block[written++];
    int against = 0;
    int32_t facetNormal = -1;
    for (int c = 0; c < 3; ++c) {
      PointNormal& record = pointNormal[point[c]];
      const bool hasNormal = record.normalState == 1;
      const double* n = record.normal;
      const double dot = hasNormal ? n[0] * fn[0] + n[1] * fn[1] + n[2] * fn[2] : 0.0;
      if (hasNormal && dot < 0 && !onCrease(record)) ++against;
      f->vertex[c] = vertex[c];
      if (!hasNormal || dot < 0.2) {
        if (facetNormal < 0) facetNormal = mesh->addNormalUnlocked(fn);
        f->normal[c] = facetNormal;
      } else {
        if (record.storedNormal < 0) record.storedNormal = mesh->addNormalUnlocked(record.normal);
        f->normal[c] = record.storedNormal;
      }
    }
    if (against == 2) ++degenerate;
  }
  if (written < facetCount) {
    mesh->facets.truncate(static_cast<uint32_t>(first + written));
    facetCount = written;
  }
  if (input->builder) input->builder->setFacetRange(first, static_cast<uint32_t>(facetCount));
  held.unlock();
  if (degenerate) vorn_warning(vorn_errors(), "have degenerate facet normals");
  return 1;
}

// How far a point of a strip's triangle lies from the surface: found near each corner's parameters
// and, where that stays beyond the tolerance (the steps stop short on a badly conditioned surface),
// by the face's solver.
double VornUVFaceter::strayFromSurface(const double* q, const std::vector<VornUVNode>& nodes, const uint32_t* t) const {
  double d = HUGE_VAL;
  // A pole corner's parameters are no place to start from.
  const double* from = nullptr;
  for (int c = 0; c < 3 && d > tol; ++c) {
    if (nodes[t[c]].isPole()) continue;
    if (!from) from = nodes[t[c]].uv;
    d = std::min(d, vorn_surface_distance_near(surface, q, nodes[t[c]].uv, nullptr));
  }
  double uv[2], solved = 0.0;
  if (d > tol && input->solver) {
    const bool found = from ? input->solver->solveFrom(uv, &solved, q, from) : input->solver->solve(uv, &solved, q);
    if (found) d = std::min(d, distanceAt(uv, q));
  }
  return d;
}

bool VornUVFaceter::stripIsFlat(const std::vector<double>& at, const std::vector<double>& normal,
                                const std::vector<char>& hasNormal) const {
  const size_t n = hasNormal.size();
  if (n < 3) return false;
  const double* n0 = &normal[0];
  const double length = vorn_vec3_length(n0);
  if (!hasNormal[0] || !(length > 0)) return false;
  for (size_t k = 0; k < n; ++k) {
    if (!hasNormal[k]) return false;
    const double* nk = &normal[3 * k];
    double across[3];
    vorn_vec3_cross(across, n0, nk);
    // One normal all over (to rounding), and every node on the plane through the first.
    if (vorn_vec3_dot(n0, nk) <= 0 || vorn_vec3_length(across) > kFlatNormalSine * length * vorn_vec3_length(nk))
      return false;
    double d[3];
    vorn_vec3_diff(d, &at[3 * k], &at[0]);
    if (std::fabs(vorn_vec3_dot(d, n0)) > tol * length) return false;
  }
  return true;
}

int VornUVFaceter::writeThinStrip() {
  if (!facePoints.empty()) return fail("a strip needs no vertex inside its loops");
  // The strip runs on the loops' own vertices: the polygon when it is one loop of them, else the
  // face's edge loops as read (a ring's two, a loop whose polygon was closed round a pole or across
  // a seam by points of no vertex).
  auto ownVertices = [](const VornUVLoop& loop) {
    for (const VornUVNode& n : loop.nodes) {
      if (n.vertex < 0) return false;
    }
    return true;
  };
  const bool onePolygon = polys.size() == 1 && ownVertices(polys[0]);
  const std::vector<VornUVLoop>& runs = onePolygon ? polys : loops;
  if (runs.empty() || runs.size() > 2) return fail("a strip needs one loop, or two round a thin ring");
  std::vector<VornUVNode> nodes;
  for (const VornUVLoop& run : runs) {
    if (!ownVertices(run)) return fail("a strip needs one loop, or two round a thin ring");
    nodes.insert(nodes.end(), run.nodes.begin(), run.nodes.end());
  }
  std::vector<double> at(3 * nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) mesh->getVertex(&at[3 * k], nodes[k].vertex);
  double thickest = 0.0;
  std::vector<uint32_t> corners = runs.size() == 1 ? vorn_zip_thin_loop(at, &thickest)
                                                   : vorn_zip_thin_ring(at, runs[0].nodes.size(), &thickest);
  // A loop that visits a vertex twice leaves triangles on one vertex twice: they are no facets.
  size_t kept = 0;
  for (size_t f = 0; f < corners.size(); f += 3) {
    const int32_t a = nodes[corners[f]].vertex, b = nodes[corners[f + 1]].vertex, c = nodes[corners[f + 2]].vertex;
    if (a == b || b == c || a == c) continue;
    std::copy(&corners[f], &corners[f] + 3, &corners[kept]);
    kept += 3;
  }
  corners.resize(kept);
  if (corners.empty()) return fail("no strip between the sides of its loop");
  const double turn = reversed ? -senseSign : senseSign;
  // The surface normal at each node, turned with the face; unset where the surface has none.
  std::vector<double> normal(3 * nodes.size(), 0.0);
  std::vector<char> hasNormal(nodes.size(), 0);
  for (size_t k = 0; k < nodes.size(); ++k) {
    double n[3];
    // A pole has no normal of its own.
    if (nodes[k].isPole() || !surface->evalNormal(n, nodes[k].uv)) continue;
    hasNormal[k] = 1;
    for (int c = 0; c < 3; ++c) normal[3 * k + c] = n[c] * turn;
  }
  const bool flat = stripIsFlat(at, normal, hasNormal);
  // Triangles no thicker than two tolerances: every point of one lies within a tolerance of a side.
  // A flat strip lies on its surface at any width.
  if (thickest > kThinStripWidths * tol && !flat) return fail("the face is too wide for a strip between its sides");
  const double foldLimit = (flat ? kFlatFoldShare : kFoldShare) * tol;
  auto facetNormal = [&](const uint32_t* t, double* out) {
    double e1[3], e2[3];
    vorn_vec3_diff(e1, &at[3 * t[1]], &at[3 * t[0]]);
    vorn_vec3_diff(e2, &at[3 * t[2]], &at[3 * t[0]]);
    vorn_vec3_cross(out, e1, e2);
  };
  // The strip turns as the loop runs; which way that faces is the surface's to say.
  double vote = 0.0;
  for (size_t f = 0; f < corners.size(); f += 3) {
    double fn[3];
    facetNormal(&corners[f], fn);
    for (int c = 0; c < 3; ++c) vote += vorn_vec3_dot(fn, &normal[3 * corners[f + c]]);
  }
  if (vote < 0) {
    // A strip wider than a thin one runs as the face's sense says or not at all: a loop that runs
    // against it leaves the sense in doubt, which the other attempts settle.
    if (thickest > kThinStripWidths * tol) return fail("the face's loop runs against its sense");
    for (size_t f = 0; f < corners.size(); f += 3) std::swap(corners[f + 1], corners[f + 2]);
  }
  // Every triangle keeps the tolerance (its centre and the middles of its sides found on the
  // surface near a corner's parameters) and faces as the surface does at its corners, but where
  // the loop itself crosses over by a sliver far below the tolerance (a vertex of the file moved
  // across the other side where the face is pinched): the strip follows the loop there.
  for (size_t f = 0; f < corners.size(); f += 3) {
    const uint32_t* t = &corners[f];
    double fn[3];
    facetNormal(t, fn);
    for (int c = 0; c < 3; ++c) {
      if (hasNormal[t[c]] && vorn_vec3_dot(fn, &normal[3 * t[c]]) < 0 && vorn_triangle_thickness(at, t) > foldLimit) {
        return fail("the strip folds against its surface");
      }
    }
    double probes[4][3];
    for (int c = 0; c < 3; ++c) {
      probes[0][c] = (at[3 * t[0] + c] + at[3 * t[1] + c] + at[3 * t[2] + c]) / 3.0;
      for (int e = 0; e < 3; ++e) probes[1 + e][c] = 0.5 * (at[3 * t[e] + c] + at[3 * t[(e + 1) % 3] + c]);
    }
    for (const double* q : probes) {
      if (strayFromSurface(q, nodes, t) > tol) return fail("the strip strays from its surface");
    }
  }
  VornMeshLockScope held(mesh);
  const int32_t first = static_cast<int32_t>(mesh->facets.count());
  std::vector<int32_t> storedNormal(nodes.size(), -1);
  for (size_t f = 0; f < corners.size(); f += 3) {
    const uint32_t* t = &corners[f];
    double fn[3];
    vorn_mesh_triangle_normal(fn, mesh->vertices, nodes[t[0]].vertex, nodes[t[1]].vertex, nodes[t[2]].vertex);
    VornMeshFacet* out = mesh->addFacetUnlocked(nullptr);
    int32_t own = -1;
    for (int c = 0; c < 3; ++c) {
      out->vertex[c] = nodes[t[c]].vertex;
      // As in writeFacets: a corner whose surface normal leans far from the facet takes the facet's.
      if (!hasNormal[t[c]] || vorn_vec3_dot(fn, &normal[3 * t[c]]) < 0.2) {
        if (own < 0) own = mesh->addNormalUnlocked(fn);
        out->normal[c] = own;
      } else {
        if (storedNormal[t[c]] < 0) storedNormal[t[c]] = mesh->addNormalUnlocked(&normal[3 * t[c]]);
        out->normal[c] = storedNormal[t[c]];
      }
    }
  }
  if (input->builder) input->builder->setFacetRange(first, static_cast<uint32_t>(corners.size() / 3));
  held.unlock();
  VornString name;
  if (input->builder) mesh->getFaceName(&name, input->builder->info->faceIndex);
  vorn_warning(vorn_errors(), "Faceting face %s: meshed as a strip between %s (%.3g across)\n",
               name.text() ? name.text() : "", runs.size() == 1 ? "the two sides of its loop" : "its two loops", thickest);
  return 1;
}
