#include "vorn/mesh/prepare/mesh_edge_crossings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/polygon2.h"
#include "vorn/geom/reals.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/store/mesh_corner_copies.h"

namespace {

// Each round halves the crossing spans; curves that touch (two edges leaving one vertex tangent to
// each other) may cross again nearer the touching point after every round, so the rounds are bounded.
constexpr int kMaxRounds = 24;

// A face thinner than the reach (a lens between two curves closer than the chord tolerance) takes
// more: where its two edges meet, the crossing moves one halving nearer the shared vertex each round
// until the spans there are shorter than the two edges' samples lie apart along the lens.
constexpr int kMaxThinRounds = 40;

// Chords of two curves on a surface that cross in its parameters pass within this many chord
// tolerances of each other in space (each chord lies within the tolerance of its curve).
constexpr double kReachShare = 2.0;

// Grid cells a face's spans may fill, on average per span, before the cells are made larger.
constexpr size_t kCellsPerSpan = 16;

// Pairs of spans in one cell looked at, on average per span, before a face is left as it is: spans
// crowded far beyond that (an edge that zigzags across the whole face) are no thin lens.
constexpr size_t kPairsPerSpan = 64;

// The points added, over the points the edges had: a bound for curves that cross their neighbours
// at every scale.
constexpr double kMaxAddedShare = 1.0;

// One chord of an edge: span k between its points k and k + 1 in curve order; aEnd and bEnd say
// whether a and b are the edge's end vertices.
struct Span {
  uint32_t edge;
  uint32_t k;
  int32_t a, b;
  double pa[3], pb[3];
  bool aEnd, bEnd;
};

// End vertices of edges that stand for one corner (see MeshCornerCopies). Spans meeting at such copies
// cross in the face's parameters wherever the copies lie, and halving them only packs points round the
// corner (the copies are welded later). Ends taken from the
// curves (edges given without vertices) meet where the curves do: chords crossing there are a lens as
// any other.
class Corners {
 public:
  Corners(const VornMesh& mesh, double tol) {
    copies_.setTolerance(tol);
    const uint32_t n = mesh.edges.count();
    given_.assign(n, false);
    for (uint32_t e = 0; e < n; ++e) note(mesh, e);
  }

  // Notes edge e's end vertices (again, once they changed).
  void note(const VornMesh& mesh, uint32_t e) {
    const VornMeshEdge* edge = mesh.edges[e];
    given_[e] = false;
    if (edge->failed || edge->start < 0 || edge->end < 0 || edge->start == edge->end) return;
    given_[e] = !edge->endsSampled;
    copies_.addEdge(edge->start, edge->end, vorn_pt3_distance(point(mesh, edge->start), point(mesh, edge->end)));
  }

  // Whether the spans meet at a point: one they share, or one corner's two copies at their ends.
  bool meet(const Span& p, const Span& q) const {
    if (p.a == q.a || p.a == q.b || p.b == q.a || p.b == q.b) return true;
    if (!given_[p.edge] || !given_[q.edge]) return false;
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        if (!(i ? p.bEnd : p.aEnd) || !(j ? q.bEnd : q.aEnd)) continue;
        if (same(i ? p.b : p.a, i ? p.pb : p.pa, j ? q.b : q.a, j ? q.pb : q.pa)) return true;
      }
    }
    return false;
  }

 private:
  static const double* point(const VornMesh& mesh, int32_t v) { return &mesh.vertices[3 * static_cast<uint32_t>(v)]; }

  bool same(int32_t u, const double* pu, int32_t v, const double* pv) const {
    return copies_.same(u, v, vorn_pt3_distance(pu, pv));
  }

  MeshCornerCopies copies_;  // the given edges' ends
  std::vector<bool> given_;  // per edge: its end vertices were given
};

// The vertex ids of the edge's points in curve order, its ends included.
void point_ids(const VornMeshEdge* edge, std::vector<int32_t>* ids) {
  ids->clear();
  ids->push_back(edge->start);
  for (uint32_t p : edge->points) ids->push_back(static_cast<int32_t>(p));
  ids->push_back(edge->end);
}

// The mesh is being prepared: no faceting job runs, so its vertices are read without the lock.
void face_spans(VornMesh* mesh, const VornMeshFaceInfo* info, std::vector<Span>* spans) {
  spans->clear();
  std::vector<uint32_t> edgeIds;
  for (const VornMeshBound* bound : info->bounds) {
    for (uint32_t id : bound->edgeIds) edgeIds.push_back(id);
  }
  std::sort(edgeIds.begin(), edgeIds.end());
  edgeIds.erase(std::unique(edgeIds.begin(), edgeIds.end()), edgeIds.end());
  std::vector<int32_t> ids;
  for (uint32_t id : edgeIds) {
    if (id >= mesh->edges.count()) continue;
    const VornMeshEdge* edge = mesh->edges[id];
    if (edge->failed || edge->start < 0 || edge->end < 0) continue;
    point_ids(edge, &ids);
    const uint32_t vertexCount = mesh->vertices.count() / 3;
    for (uint32_t k = 0; k + 1 < ids.size(); ++k) {
      if (ids[k] < 0 || ids[k + 1] < 0 || static_cast<uint32_t>(std::max(ids[k], ids[k + 1])) >= vertexCount) continue;
      Span s{id, k, ids[k], ids[k + 1], {}, {}, k == 0, k + 2 == ids.size()};
      vorn_pt3_copy(s.pa, &mesh->vertices[3 * static_cast<uint32_t>(s.a)]);
      vorn_pt3_copy(s.pb, &mesh->vertices[3 * static_cast<uint32_t>(s.b)]);
      spans->push_back(s);
    }
  }
}

// Pairs (i < j) of boxes (lo[0..D), hi[0..D) each, from the corner of all of them) that share a
// cell of a grid, `lengths` the boxes' summed sizes: cells as large as the boxes are long on average,
// no smaller than `least`, and doubled until the boxes fill at most kCellsPerSpan cells each on
// average, so that the work stays near linear in the boxes. `keep` says which pairs count. False
// when the boxes are crowded beyond kPairsPerSpan pairs each on average (pairs is then empty).
template <int D, class Keep>
bool grid_pairs(const std::vector<std::array<double, 2 * D>>& boxes, double lengths, double least, Keep keep,
                std::vector<std::pair<uint32_t, uint32_t>>* pairs) {
  pairs->clear();
  const size_t n = boxes.size();
  // 2^20 cells a side at most, so that three cell numbers fit one key.
  double cell = std::max(2.0 * lengths / static_cast<double>(n), least);
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  for (;;) {
    entries.clear();
    bool full = false;
    for (uint32_t i = 0; i < n && !full; ++i) {
      uint64_t c0[3] = {0, 0, 0}, c1[3] = {0, 0, 0};
      for (int a = 0; a < D; ++a) {
        c0[a] = static_cast<uint64_t>(boxes[i][a] / cell);
        c1[a] = static_cast<uint64_t>(boxes[i][D + a] / cell);
      }
      for (uint64_t x = c0[0]; x <= c1[0] && !full; ++x) {
        for (uint64_t y = c0[1]; y <= c1[1] && !full; ++y) {
          for (uint64_t z = c0[2]; z <= c1[2]; ++z) {
            entries.emplace_back(x | (y << 21) | (z << 42), i);
            if (entries.size() > kCellsPerSpan * n) {
              full = true;
              break;
            }
          }
        }
      }
    }
    if (!full) break;
    cell *= 2.0;
  }
  std::sort(entries.begin(), entries.end());
  size_t budget = kPairsPerSpan * n;
  for (size_t r = 0; r < entries.size();) {
    size_t e = r + 1;
    while (e < entries.size() && entries[e].first == entries[r].first) ++e;
    for (size_t i = r; i < e; ++i) {
      for (size_t j = i + 1; j < e; ++j) {
        if (budget-- == 0) {
          pairs->clear();
          return false;
        }
        const uint32_t a = std::min(entries[i].second, entries[j].second);
        const uint32_t b = std::max(entries[i].second, entries[j].second);
        if (keep(a, b)) pairs->emplace_back(a, b);
      }
    }
    r = e;
  }
  std::sort(pairs->begin(), pairs->end());
  pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
  return true;
}

// Pairs of spans (i < j) that do not meet (see Corners) and pass within reach of each other in space.
// False when the spans crowd each other beyond the budget (a face thinner than the reach, or an edge
// that zigzags across the whole face).
bool near_pairs(const std::vector<Span>& spans, double reach, const Corners& corners,
                std::vector<std::pair<uint32_t, uint32_t>>* pairs) {
  pairs->clear();
  const size_t n = spans.size();
  if (n < 2) return true;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300}, length = 0.0;
  for (const Span& s : spans) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min({lo[i], s.pa[i], s.pb[i]});
      hi[i] = std::max({hi[i], s.pa[i], s.pb[i]});
    }
    length += vorn_pt3_distance(s.pa, s.pb);
  }
  const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], reach});
  // A point beyond the reals' range (a damaged curve) leaves the face to fail as it will.
  if (!std::isfinite(extent) || !std::isfinite(length)) return true;
  std::vector<std::array<double, 6>> boxes(n);
  for (size_t i = 0; i < n; ++i) {
    for (int a = 0; a < 3; ++a) {
      // Stretched by the reach on the high side (and moved off the low end of the box): spans
      // within reach of each other then share a cell.
      boxes[i][a] = std::min(spans[i].pa[a], spans[i].pb[a]) - lo[a] + reach;
      boxes[i][3 + a] = std::max(spans[i].pa[a], spans[i].pb[a]) - lo[a] + 2.0 * reach;
    }
  }
  return grid_pairs<3>(boxes, length, std::max(reach, extent * 1e-6),
                       [&](uint32_t i, uint32_t j) {
                         const Span& p = spans[i];
                         const Span& q = spans[j];
                         return !corners.meet(p, q) && vorn_segment3_distance(p.pa, p.pb, q.pa, q.pb) <= reach;
                       },
                       pairs);
}

// The face's surface and a solver for its points, made only for faces with spans near each other.
struct FaceSurface {
  ~FaceSurface() {
    delete solver;
    delete surface;
  }
  VornSurface* surface = nullptr;
  VornSurfaceSolver* solver = nullptr;
  double period[2] = {0.0, 0.0};

  bool make(VornMesh* mesh, VornMeshFaceBuilder* builder, double tol) {
    // What a failing surface reports is reported again when the face is faceted.
    VornMessageHold quiet;
    int sense = 1, orientation = 1;
    const int made = mesh->makeFaceSurface(&surface, &sense, &orientation, builder);
    if (made == 1 && surface) solver = surface->makeSolver(tol);
    quiet.discard();
    if (!solver) return false;
    if (surface->isUClosed() && surface->hasUMin() && surface->hasUMax())
      period[0] = surface->getUMax() - surface->getUMin();
    if (surface->isVClosed() && surface->hasVMin() && surface->hasVMax())
      period[1] = surface->getVMax() - surface->getVMin();
    return true;
  }

  // Parameters of vertex v at p, moved by whole periods next to near (when given); false off the
  // surface or at a pole. Each vertex is solved once: neighbouring pairs share their ends.
  bool place(int32_t v, const double* p, double* uv, const double* near) {
    auto found = solved.find(v);
    if (found == solved.end()) {
      Solved s;
      double d = 0.0;
      s.ok = solver->solve(s.uv, &d, p);
      for (int i = 0; i < 2; ++i) s.ok = s.ok && std::isfinite(s.uv[i]) && s.uv[i] != kVornUnset;
      found = solved.emplace(v, s).first;
    }
    if (!found->second.ok) return false;
    for (int i = 0; i < 2; ++i) {
      uv[i] = found->second.uv[i];
      if (near && period[i] > 0) uv[i] += period[i] * std::round((near[i] - uv[i]) / period[i]);
    }
    return true;
  }

  // The span's ends in the face's parameters, b next to a; false where either has none.
  bool placeSpan(const Span& s, double* a, double* b) { return place(s.a, s.pa, a, nullptr) && place(s.b, s.pb, b, a); }

  bool cross(const Span& p, const Span& q) {
    double a[2], b[2], c[2], d[2];
    return placeSpan(p, a, b) && place(q.a, q.pa, c, a) &&
           place(q.b, q.pb, d, a) && vorn_segments2_cross(a, b, c, d);
  }

  struct Solved {
    double uv[2] = {0.0, 0.0};
    bool ok = false;
  };
  std::unordered_map<int32_t, Solved> solved;
};

// Pairs of spans (i < j) that do not meet and whose chords' boxes in the face's parameters overlap,
// for a face thinner than the reach, where every span is near every other in space. Spans across a
// seam (placed a period apart) or at a pole are not paired. False when the spans crowd each other in
// the plane too (pairs is then empty).
bool plane_pairs(const std::vector<Span>& spans, const Corners& corners, FaceSurface* surface,
                 std::vector<std::pair<uint32_t, uint32_t>>* pairs) {
  pairs->clear();
  std::vector<uint32_t> placed;
  std::vector<std::array<double, 4>> boxes;
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300}, length = 0.0;
  for (uint32_t i = 0; i < spans.size(); ++i) {
    double a[2], b[2];
    if (!surface->placeSpan(spans[i], a, b)) continue;
    placed.push_back(i);
    boxes.push_back({std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])});
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], boxes.back()[k]);
      hi[k] = std::max(hi[k], boxes.back()[2 + k]);
    }
    length += std::hypot(b[0] - a[0], b[1] - a[1]);
  }
  if (placed.size() < 2) return true;
  const double extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  if (!std::isfinite(extent) || !std::isfinite(length) || !(extent > 0)) return true;
  for (std::array<double, 4>& box : boxes) {
    for (int k = 0; k < 2; ++k) box[k] -= lo[k], box[2 + k] -= lo[k];
  }
  std::vector<std::pair<uint32_t, uint32_t>> found;
  const bool within = grid_pairs<2>(boxes, length, extent * 1e-6,
                                    [&](uint32_t i, uint32_t j) { return !corners.meet(spans[placed[i]], spans[placed[j]]); },
                                    &found);
  for (const auto& f : found) pairs->emplace_back(placed[f.first], placed[f.second]);
  return within;
}

// Halves the marked spans of one edge, each new point a vertex of its own, and leaves out the
// dropped points (inner points only); a span next to a dropped point is not halved.
uint32_t split_edge(VornMesh* mesh, VornMeshEdge* edge, std::vector<double>* params, std::vector<uint32_t>* marked,
                    std::vector<uint32_t>* dropped) {
  for (std::vector<uint32_t>* list : {marked, dropped}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  std::vector<int32_t> ids;
  point_ids(edge, &ids);
  if (params->size() != ids.size()) return 0;
  std::vector<bool> drop(ids.size(), false);
  for (uint32_t k : *dropped) {
    if (k > 0 && k + 1 < ids.size()) drop[k] = true;
  }
  std::vector<double> newParams;
  VornVec<uint32_t> inner;
  uint32_t added = 0;
  size_t next = 0;
  for (size_t k = 0; k + 1 < ids.size(); ++k) {
    while (next < marked->size() && (*marked)[next] < k) ++next;
    const bool halve = next < marked->size() && (*marked)[next] == k && !drop[k] && !drop[k + 1];
    if (drop[k]) continue;
    if (k > 0) inner.append(static_cast<uint32_t>(ids[k]));
    newParams.push_back((*params)[k]);
    if (!halve) continue;
    const double m = 0.5 * ((*params)[k] + (*params)[k + 1]);
    double p[3];
    if (!vorn_mesh_edge_point_between(mesh, edge, m, ids[k], (*params)[k], ids[k + 1], (*params)[k + 1], p)) continue;
    vorn_box3_add(&edge->box, p);
    newParams.push_back(m);
    inner.append(static_cast<uint32_t>(mesh->addVertex(p)));
    ++added;
  }
  newParams.push_back(params->back());
  edge->points = std::move(inner);
  *params = std::move(newParams);
  return added;
}

// Chords of two edges that still cross after the halving rounds, both edges ending at one vertex:
// their curves themselves cross there, within the file's gap (curves or a vertex a little off each
// other where two edges leave one vertex nearly tangent), and halving only packs points round the
// crossing. The points between the vertex and each span's far end are dropped instead, where the
// chord from the vertex to that end stays within the tolerance of them: both chains then run
// straight from the vertex to where the curves lie in order again, and the sliver between, no wider
// than the gap, is left out. Where halving packed the crossing spans (see kPackedShare), the drop
// reaches on to kTipClearance times as far from the vertex as their far ends: the packed points lie
// apart by rounding alone and cross again whichever of them a chain runs to, while that far on the
// curves lie apart by about the gap that crossed them. False when the spans are not such a pair.
class TipCrossings {
 public:
  TipCrossings(const VornMesh& mesh, double tol) : mesh_(mesh), tol_(tol) {}

  bool drop(const Span& p, const Span& q, std::vector<std::vector<uint32_t>>* drops) {
    if (p.edge == q.edge) return false;
    const VornMeshEdge* ep = mesh_.edges[p.edge];
    const VornMeshEdge* eq = mesh_.edges[q.edge];
    if (ep->start == ep->end || eq->start == eq->end) return false;
    for (int32_t tip : {ep->start, ep->end}) {
      if (tip != eq->start && tip != eq->end) continue;
      const Span* spans[2] = {&p, &q};
      size_t far[2];
      double reach = 0.0;
      bool holds = true, packed = true;
      for (int i = 0; i < 2 && holds; ++i) {
        const VornMeshEdge* e = mesh_.edges[spans[i]->edge];
        point_ids(e, &ids_);
        const bool fromStart = tip == e->start;
        far[i] = fromStart ? spans[i]->k + 1 : spans[i]->k;
        holds = chordHolds(fromStart, far[i]);
        if (!holds) break;
        const double away = vorn_pt3_distance(point(tip), point(ids_[far[i]]));
        reach = std::max(reach, away);
        packed = packed && vorn_pt3_distance(spans[i]->pa, spans[i]->pb) <= kPackedShare * away;
      }
      if (!holds) continue;
      reach = packed ? kTipClearance * reach : 0.0;
      for (int i = 0; i < 2; ++i) {
        const VornMeshEdge* e = mesh_.edges[spans[i]->edge];
        point_ids(e, &ids_);
        const bool fromStart = tip == e->start;
        const size_t cleared = clearedTo(fromStart, far[i], reach);
        if (cleared != far[i] && chordHolds(fromStart, cleared)) far[i] = cleared;
        std::vector<uint32_t>& list = (*drops)[spans[i]->edge];
        if (fromStart) {
          for (size_t k = 1; k < far[i]; ++k) list.push_back(static_cast<uint32_t>(k));
        } else {
          for (size_t k = far[i] + 1; k + 1 < ids_.size(); ++k) list.push_back(static_cast<uint32_t>(k));
        }
      }
      return true;
    }
    return false;
  }

 private:
  static constexpr double kTipClearance = 2.0;
  // Crossing spans shorter than this share of their way from the vertex are the halving's packed
  // points; longer ones cross where the chords sag across each other, and the drop stops at them.
  static constexpr double kPackedShare = 1e-3;

  // Whether every point of the edge in ids_ between its start (or end) and point far lies within the
  // tolerance of the chord between those two.
  bool chordHolds(bool fromStart, size_t far) const {
    const size_t n = ids_.size();
    if (far >= n) return false;
    const size_t tip = fromStart ? 0 : n - 1;
    if (ids_[tip] < 0 || ids_[far] < 0) return false;
    const double* a = point(ids_[tip]);
    const double* b = point(ids_[far]);
    for (size_t j = std::min(tip, far) + 1; j < std::max(tip, far); ++j) {
      if (ids_[j] < 0 || vorn_pt3_segment_distance(point(ids_[j]), a, b) > tol_) return false;
    }
    return true;
  }

  // The first point of ids_ from far on, away from the tip, that lies at least reach from the tip;
  // the edge's other end when none does.
  size_t clearedTo(bool fromStart, size_t far, double reach) const {
    const size_t n = ids_.size();
    const double* tip = point(ids_[fromStart ? 0 : n - 1]);
    const size_t last = fromStart ? n - 1 : 0;
    while (far != last && ids_[far] >= 0 && vorn_pt3_distance(tip, point(ids_[far])) < reach) {
      far = fromStart ? far + 1 : far - 1;
    }
    return far;
  }

  const double* point(int32_t v) const { return &mesh_.vertices[3 * static_cast<uint32_t>(v)]; }

  const VornMesh& mesh_;
  double tol_;
  std::vector<int32_t> ids_;
};

}  // namespace

uint32_t vorn_mesh_split_crossing_spans(VornMesh* mesh, std::vector<std::vector<double>>* params) {
  const uint32_t edgeCount = mesh->edges.count();
  if (params->size() != edgeCount) return 0;
  const double tol = std::max(mesh->options.tolerance, mesh->options.uncertainty);
  if (!(tol > 0)) return 0;
  const double reach = kReachShare * tol;
  const Corners corners(*mesh, tol);
  // The faces of each edge, to look at again once the edge has new points.
  std::vector<std::vector<uint32_t>> facesOfEdge(edgeCount);
  std::vector<uint32_t> dirty;
  for (uint32_t f = 0; f < mesh->faces.count(); ++f) {
    const VornMeshFaceBuilder* builder = mesh->faces[f]->builder;
    if (!builder || !builder->info) continue;
    dirty.push_back(f);
    for (const VornMeshBound* bound : builder->info->bounds) {
      for (uint32_t id : bound->edgeIds) {
        if (id < edgeCount && (facesOfEdge[id].empty() || facesOfEdge[id].back() != f)) facesOfEdge[id].push_back(f);
      }
    }
  }
  size_t pointCount = 0;
  for (const std::vector<double>& p : *params) pointCount += p.size();
  const double maxAdded = kMaxAddedShare * static_cast<double>(pointCount);
  std::vector<std::vector<uint32_t>> marks(edgeCount), drops(edgeCount);
  TipCrossings tips(*mesh, tol);
  std::vector<uint32_t> markedEdges;
  std::vector<bool> listed(edgeCount, false);  // in markedEdges
  auto list = [&](uint32_t e) {
    if (!listed[e]) listed[e] = true, markedEdges.push_back(e);
  };
  std::vector<Span> spans;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  uint32_t added = 0;
  // Faces thinner than the reach, with their surfaces: their vertices stay solved from round to round.
  std::unordered_map<uint32_t, std::unique_ptr<FaceSurface>> thin;
  for (int round = 0; round < kMaxThinRounds && !dirty.empty() && added < maxAdded; ++round) {
    for (uint32_t f : dirty) {
      auto thinFace = thin.find(f);
      // Halving has had its rounds, but for the faces thinner than the reach: what still crosses may
      // be the curves' own crossing next to a vertex (see TipCrossings).
      const bool late = round >= kMaxRounds;
      VornMeshFaceBuilder* builder = mesh->faces[f]->builder;
      face_spans(mesh, builder->info, &spans);
      FaceSurface coarse;
      FaceSurface* surface = &coarse;
      if (thinFace == thin.end() && !near_pairs(spans, reach, corners, &pairs)) {
        // Both sides of a face thinner than the tolerance lie within the tolerance of a point solved
        // to it: its vertices are solved to the fine share.
        std::unique_ptr<FaceSurface> fine(new FaceSurface());
        if (!fine->make(mesh, builder, kVornFineSolveShare * tol)) continue;
        thinFace = thin.emplace(f, std::move(fine)).first;
      }
      if (thinFace != thin.end()) {
        surface = thinFace->second.get();
        plane_pairs(spans, corners, surface, &pairs);
      }
      if (pairs.empty()) continue;
      if (surface == &coarse && !coarse.make(mesh, builder, tol)) continue;
      for (const auto& pair : pairs) {
        const Span& p = spans[pair.first];
        const Span& q = spans[pair.second];
        if (!surface->cross(p, q)) continue;
        if (late && !(*params)[p.edge].empty() && !(*params)[q.edge].empty() && tips.drop(p, q, &drops)) {
          list(p.edge);
          list(q.edge);
          continue;
        }
        if (late && thinFace == thin.end()) continue;
        for (const Span* s : {&p, &q}) {
          if ((*params)[s->edge].empty()) continue;
          list(s->edge);
          marks[s->edge].push_back(s->k);
        }
      }
    }
    dirty.clear();
    for (uint32_t e : markedEdges) {
      listed[e] = false;
      added += split_edge(mesh, mesh->edges[e], &(*params)[e], &marks[e], &drops[e]);
      marks[e].clear();
      drops[e].clear();
      dirty.insert(dirty.end(), facesOfEdge[e].begin(), facesOfEdge[e].end());
    }
    markedEdges.clear();
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  }
  return added;
}

struct VornMeshCrossingFinder::Impl {
  Impl(VornMesh* mesh, double tol) : mesh(mesh), tol(tol), corners(*mesh, tol) {}
  VornMesh* mesh;
  double tol;
  Corners corners;
  std::vector<Span> spans;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

VornMeshCrossingFinder::VornMeshCrossingFinder(VornMesh* mesh)
    : impl_(new Impl(mesh, std::max(mesh->options.tolerance, mesh->options.uncertainty))) {}

VornMeshCrossingFinder::~VornMeshCrossingFinder() = default;

void VornMeshCrossingFinder::noteEdge(uint32_t edge) {
  if (edge < impl_->mesh->edges.count()) impl_->corners.note(*impl_->mesh, edge);
}

void VornMeshCrossingFinder::find(uint32_t face, std::vector<VornMeshCrossing>* crossings) {
  crossings->clear();
  Impl& d = *impl_;
  if (!(d.tol > 0) || face >= d.mesh->faces.count()) return;
  VornMeshFaceBuilder* builder = d.mesh->faces[face]->builder;
  if (!builder || !builder->info) return;
  face_spans(d.mesh, builder->info, &d.spans);
  FaceSurface surface;
  if (near_pairs(d.spans, kReachShare * d.tol, d.corners, &d.pairs)) {
    if (d.pairs.empty() || !surface.make(d.mesh, builder, d.tol)) return;
  } else {
    // A face thinner than the reach: its pairs are looked for in the plane, solved finely.
    if (!surface.make(d.mesh, builder, kVornFineSolveShare * d.tol)) return;
    plane_pairs(d.spans, d.corners, &surface, &d.pairs);
  }
  for (const auto& pair : d.pairs) {
    const Span& p = d.spans[pair.first];
    const Span& q = d.spans[pair.second];
    if (surface.cross(p, q)) crossings->push_back({{p.edge, q.edge}, {{p.a, p.b}, {q.a, q.b}}});
  }
}
