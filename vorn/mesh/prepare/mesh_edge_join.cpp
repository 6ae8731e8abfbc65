// Joining coincident edges of faces that share no topology: welded end vertices, one edge per curve.
#include "vorn/mesh/prepare/mesh_edge_join.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "vorn/geom/points.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

struct Point {
  double p[3];
};

Point vertex_at(VornMesh* mesh, int32_t v) {
  Point out;
  mesh->getVertex(out.p, v);
  return out;
}

int32_t find_root(std::vector<int32_t>* parent, int32_t v) {
  while ((*parent)[static_cast<size_t>(v)] != v) {
    (*parent)[static_cast<size_t>(v)] = (*parent)[static_cast<size_t>((*parent)[static_cast<size_t>(v)])];
    v = (*parent)[static_cast<size_t>(v)];
  }
  return v;
}

// Calls near(a, b) once for every pair of points closer than tol in each coordinate, through a hash
// grid of cells tol wide: each point meets only the points of its own and neighbouring cells, so
// points lying on one plane cost no more than points spread through space.
template <typename Near>
void for_pairs_near(const std::vector<Point>& points, double tol, Near near) {
  // A coordinate beyond the integer range (or not a number) falls into one shared cell.
  auto cell = [tol](double x) {
    const double c = std::floor(x / tol);
    return std::fabs(c) < 9e18 ? static_cast<int64_t>(c) : int64_t{0};
  };
  auto key = [](int64_t i, int64_t j, int64_t k) {
    return static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^
           static_cast<uint64_t>(k) * 0x165667B19E3779F9ull;
  };
  std::unordered_map<uint64_t, std::vector<size_t>> grid;
  for (size_t a = 0; a < points.size(); ++a) {
    const double* p = points[a].p;
    const int64_t i = cell(p[0]), j = cell(p[1]), k = cell(p[2]);
    for (int64_t di = -1; di <= 1; ++di) {
      for (int64_t dj = -1; dj <= 1; ++dj) {
        for (int64_t dk = -1; dk <= 1; ++dk) {
          const auto found = grid.find(key(i + di, j + dj, k + dk));
          if (found == grid.end()) continue;
          for (size_t b : found->second) {
            const double* q = points[b].p;
            if (std::fabs(p[0] - q[0]) <= tol && std::fabs(p[1] - q[1]) <= tol && std::fabs(p[2] - q[2]) <= tol) {
              near(b, a);
            }
          }
        }
      }
    }
    grid[key(i, j, k)].push_back(a);
  }
}

// The edge's polyline from start to end.
std::vector<Point> polyline_of(VornMesh* mesh, const VornMeshEdge* edge) {
  std::vector<Point> line;
  line.push_back(vertex_at(mesh, edge->start));
  for (uint32_t k = 0; k < edge->points.count(); ++k) line.push_back(vertex_at(mesh, static_cast<int32_t>(edge->points[k])));
  line.push_back(vertex_at(mesh, edge->end));
  return line;
}

// The farthest any point of a lies from the polyline b, or infinity once one lies beyond tol;
// both run the same way, so one cursor walks b.
double straying(const std::vector<Point>& a, const std::vector<Point>& b, double tol) {
  if (b.size() < 2) return HUGE_VAL;
  size_t cursor = 0;
  double farthest = 0.0;
  for (const Point& q : a) {
    double best = vorn_pt3_segment_distance(q.p, b[cursor].p, b[cursor + 1].p);
    while (cursor + 2 < b.size()) {
      const double next = vorn_pt3_segment_distance(q.p, b[cursor + 1].p, b[cursor + 2].p);
      if (next > best) break;
      best = next;
      ++cursor;
    }
    if (best > tol) return HUGE_VAL;
    farthest = std::max(farthest, best);
  }
  return farthest;
}

// An edge of one face may run along two or more edges of its neighbour: it is split at their end
// vertices that lie on it, into edges without a curve of their own (their samples are the
// original's). The bounds list the pieces in place of the edge. Only the edges marked in `split`
// are cut: one that has its twin whole keeps its ends, though a vertex of a sliver face beside it
// may lie within tol of it.
void split_at_vertices_on_edges(VornMesh* mesh, double tol, const std::vector<int32_t>& endVertices,
                                const std::vector<bool>& split) {
  VornVec<VornMeshEdge*>& edges = mesh->edges;
  std::vector<Point> at;
  std::vector<int32_t> vertexOf;
  for (int32_t v : endVertices) at.push_back(vertex_at(mesh, v)), vertexOf.push_back(v);
  std::vector<size_t> order(at.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at[a].p[0] < at[b].p[0]; });
  std::vector<double> xs;
  for (size_t k : order) xs.push_back(at[k].p[0]);

  const uint32_t n = edges.count();
  std::unordered_map<uint32_t, std::vector<uint32_t>> pieces;
  for (uint32_t e = 0; e < n; ++e) {
    VornMeshEdge* edge = edges[e];
    if (!split[e] || edge->failed || edge->start < 0 || edge->end < 0) continue;
    // Vertex ids of the polyline and, per sample, the end vertex that replaces it (or -1).
    std::vector<int32_t> ids;
    ids.push_back(edge->start);
    for (uint32_t k = 0; k < edge->points.count(); ++k) ids.push_back(static_cast<int32_t>(edge->points[k]));
    ids.push_back(edge->end);
    std::vector<Point> line;
    for (int32_t v : ids) line.push_back(vertex_at(mesh, v));
    // Splits: (segment, fraction along it, vertex).
    struct Split {
      size_t segment;
      double t;
      int32_t vertex;
    };
    std::vector<Split> splits;
    for (size_t k = 0; k + 1 < line.size(); ++k) {
      const double* a = line[k].p;
      const double* b = line[k + 1].p;
      const double lo = std::min(a[0], b[0]) - tol, hi = std::max(a[0], b[0]) + tol;
      for (size_t m = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), lo) - xs.begin());
           m < xs.size() && xs[m] <= hi; ++m) {
        const int32_t v = vertexOf[order[m]];
        if (v == edge->start || v == edge->end) continue;
        const double* q = at[order[m]].p;
        if (vorn_pt3_segment_distance(q, a, b) > tol) continue;
        splits.push_back({k, vorn_pt3_segment_param(q, a, b), v});
      }
    }
    if (splits.empty()) continue;
    std::sort(splits.begin(), splits.end(), [](const Split& x, const Split& y) {
      return x.segment != y.segment ? x.segment < y.segment : x.t < y.t;
    });
    // A vertex found on two segments (at a sample) splits once.
    std::vector<Split> unique;
    for (const Split& sp : splits) {
      bool seen = false;
      for (const Split& u : unique) seen |= u.vertex == sp.vertex;
      if (!seen) unique.push_back(sp);
    }
    std::vector<uint32_t> made;
    int32_t from = edge->start;
    size_t next = 1;  // next polyline index to take as an interior point
    auto finish = [&](int32_t to, size_t upTo) {
      auto* piece = new VornMeshEdge();
      piece->start = from;
      piece->end = to;
      for (; next < upTo; ++next) {
        // A sample within tol of the split vertex is that vertex.
        if (vorn_pt3_distance(line[next].p, vertex_at(mesh, to).p) <= tol) continue;
        piece->points.append(static_cast<uint32_t>(ids[next]));
      }
      vorn_box3_add_box(&piece->box, &edge->box);
      made.push_back(edges.count());
      edges.append(piece);
      from = to;
    };
    for (const Split& sp : unique) {
      // Samples up to the split's segment start go before it; a sample just after it is skipped
      // when it sits on the split vertex.
      finish(sp.vertex, sp.segment + 1);
      while (next + 1 < line.size() && vorn_pt3_distance(line[next].p, vertex_at(mesh, sp.vertex).p) <= tol) ++next;
    }
    finish(edge->end, line.size() - 1);
    pieces[e] = made;
  }
  if (pieces.empty()) return;
  for (VornMeshFaceBuilder* builder : mesh->builders) {
    if (!builder || !builder->info) continue;
    for (VornMeshBound* bound : builder->info->bounds) {
      VornVec<uint32_t> ids;
      VornVec<int32_t> senses;
      for (uint32_t k = 0; k < bound->edgeIds.count(); ++k) {
        const auto found = pieces.find(bound->edgeIds[k]);
        const int32_t sense = bound->edgeSenses[k];
        if (found == pieces.end()) {
          ids.append(bound->edgeIds[k]);
          senses.append(sense);
          continue;
        }
        const std::vector<uint32_t>& list = found->second;
        for (size_t m = 0; m < list.size(); ++m) {
          ids.append(sense ? list[m] : list[list.size() - 1 - m]);
          senses.append(sense);
        }
      }
      bound->edgeIds = std::move(ids);
      bound->edgeSenses = std::move(senses);
    }
  }
}

struct Replacement {
  int32_t by = -1;
  bool reversed = false;
};

// Matches the edges between the same two vertices that follow each other within `follow`. A
// sliver face beside a boundary leaves several such edges close together, so the nearest pairs are
// matched first, each edge once: the edge replaced by its twin. Then an edge still alone joins the
// nearest edge that kept its place (a boundary of three faces). Edges replaced or kept in an
// earlier call (`used`) are not paired again, nor two edges that faces already share (`shared`, by
// index; edges past its end are pieces of unshared ones): each has its twin, and a sliver face between
// them would lose a side. Answers the number of edges newly replaced.
uint32_t match_following_edges(VornMesh* mesh, double follow, const std::vector<bool>& shared,
                               std::vector<Replacement>* replaced, std::vector<bool>* used) {
  VornVec<VornMeshEdge*>& edges = mesh->edges;
  const uint32_t total = edges.count();
  replaced->resize(total);
  used->resize(total, false);
  auto usable = [&](uint32_t e) { return !edges[e]->failed && edges[e]->start >= 0 && edges[e]->end >= 0; };
  std::unordered_map<uint64_t, std::vector<uint32_t>> byEnds;
  for (uint32_t e = 0; e < total; ++e) {
    if (!usable(e) || (*replaced)[e].by >= 0) continue;
    const auto a = static_cast<uint32_t>(std::min(edges[e]->start, edges[e]->end));
    const auto b = static_cast<uint32_t>(std::max(edges[e]->start, edges[e]->end));
    byEnds[(static_cast<uint64_t>(a) << 32) | b].push_back(e);
  }
  struct Candidate {
    double gap;
    uint32_t kept, gone;
    bool reversed;
  };
  uint32_t count = 0;
  for (const auto& group : byEnds) {
    const std::vector<uint32_t>& list = group.second;
    std::vector<Candidate> candidates;
    for (size_t j = 1; j < list.size(); ++j) {
      const std::vector<Point> lineJ = polyline_of(mesh, edges[list[j]]);
      for (size_t i = 0; i < j; ++i) {
        if ((*used)[list[i]] && (*used)[list[j]]) continue;
        if (list[i] < shared.size() && shared[list[i]] && list[j] < shared.size() && shared[list[j]]) continue;
        // A closed edge may run either way round.
        const bool closed = edges[list[i]]->start == edges[list[i]]->end;
        Candidate best{HUGE_VAL, list[i], list[j], false};
        for (int way = 0; way < (closed ? 2 : 1); ++way) {
          const bool reversed = closed ? way == 1 : edges[list[i]]->start != edges[list[j]]->start;
          std::vector<Point> lineI = polyline_of(mesh, edges[list[i]]);
          if (reversed) std::reverse(lineI.begin(), lineI.end());
          const double gap = std::max(straying(lineJ, lineI, follow), straying(lineI, lineJ, follow));
          if (gap < best.gap) best.gap = gap, best.reversed = reversed;
        }
        if (best.gap <= follow) candidates.push_back(best);
      }
    }
    // Ties keep the file's order: the earlier edge stays.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.gap < y.gap; });
    std::vector<bool> paired(candidates.size(), false);
    for (size_t c = 0; c < candidates.size(); ++c) {
      const Candidate& k = candidates[c];
      if ((*used)[k.kept] || (*used)[k.gone]) continue;
      (*replaced)[k.gone] = {static_cast<int32_t>(k.kept), k.reversed};
      (*used)[k.kept] = (*used)[k.gone] = true;
      paired[c] = true;
      ++count;
    }
    for (size_t c = 0; c < candidates.size(); ++c) {
      const Candidate& k = candidates[c];
      if (paired[c]) continue;
      // The one left alone goes; the other has kept its place (it is not replaced).
      const bool goneAlone = !(*used)[k.gone] && (*replaced)[k.kept].by < 0;
      const bool keptAlone = !(*used)[k.kept] && (*replaced)[k.gone].by < 0;
      if (!goneAlone && !keptAlone) continue;
      const uint32_t gone = goneAlone ? k.gone : k.kept, kept = goneAlone ? k.kept : k.gone;
      (*replaced)[gone] = {static_cast<int32_t>(kept), k.reversed};
      (*used)[gone] = true;
      ++count;
    }
  }
  return count;
}

// Which of the first n edges the bounds of two or more faces use.
std::vector<bool> edges_of_two_faces(VornMesh* mesh, uint32_t n) {
  constexpr int32_t kNoFace = -1, kManyFaces = -2;
  std::vector<int32_t> face(n, kNoFace);
  for (uint32_t f = 0; f < mesh->builders.count(); ++f) {
    const VornMeshFaceBuilder* builder = mesh->builders[f];
    if (!builder || !builder->info) continue;
    for (const VornMeshBound* bound : builder->info->bounds) {
      for (uint32_t k = 0; k < bound->edgeIds.count(); ++k) {
        const uint32_t id = bound->edgeIds[k];
        if (id >= n) continue;
        if (face[id] == kNoFace) {
          face[id] = static_cast<int32_t>(f);
        } else if (face[id] != static_cast<int32_t>(f)) {
          face[id] = kManyFaces;
        }
      }
    }
  }
  std::vector<bool> shared(n);
  for (uint32_t e = 0; e < n; ++e) shared[e] = face[e] == kManyFaces;
  return shared;
}

}  // namespace

uint32_t vorn_mesh_join_coincident_edges(VornMesh* mesh, double tol) {
  if (!mesh || !(tol > 0.0)) return 0;
  VornVec<VornMeshEdge*>& edges = mesh->edges;
  const uint32_t n = edges.count();
  auto usable = [&](uint32_t e) { return !edges[e]->failed && edges[e]->start >= 0 && edges[e]->end >= 0; };

  // End vertices closer than tol are one vertex.
  std::vector<int32_t> ends;
  std::vector<Point> endPoints;
  for (uint32_t e = 0; e < n; ++e) {
    if (!usable(e)) continue;
    for (int32_t v : {edges[e]->start, edges[e]->end}) {
      ends.push_back(v);
      endPoints.push_back(vertex_at(mesh, v));
    }
  }
  // A vertex is welded only to one nearer than half its shortest edge's chord, so that a short edge
  // (a sliver's side, shorter than tol) keeps its two ends apart while its twins' ends join them.
  std::unordered_map<int32_t, double> shortest;
  for (uint32_t e = 0; e < n; ++e) {
    if (!usable(e) || edges[e]->start == edges[e]->end) continue;
    const double chord = vorn_pt3_distance(vertex_at(mesh, edges[e]->start).p, vertex_at(mesh, edges[e]->end).p);
    for (int32_t v : {edges[e]->start, edges[e]->end}) {
      const auto found = shortest.emplace(v, chord);
      if (!found.second) found.first->second = std::min(found.first->second, chord);
    }
  }
  auto reach = [&](int32_t v) {
    const auto found = shortest.find(v);
    return found == shortest.end() ? tol : std::min(tol, 0.5 * found->second);
  };
  std::vector<int32_t> parent(ends.size());
  std::iota(parent.begin(), parent.end(), 0);
  for_pairs_near(endPoints, tol, [&](size_t a, size_t b) {
    const double gap = vorn_pt3_distance(endPoints[a].p, endPoints[b].p);
    if (gap > tol || (gap > 0.0 && gap >= std::min(reach(ends[a]), reach(ends[b])))) return;
    const int32_t ra = find_root(&parent, static_cast<int32_t>(a)), rb = find_root(&parent, static_cast<int32_t>(b));
    if (ra != rb) parent[static_cast<size_t>(std::max(ra, rb))] = std::min(ra, rb);
  });
  std::unordered_map<int32_t, int32_t> welded;
  for (size_t k = 0; k < ends.size(); ++k) welded[ends[k]] = ends[static_cast<size_t>(find_root(&parent, static_cast<int32_t>(k)))];
  for (uint32_t e = 0; e < n; ++e) {
    if (!usable(e)) continue;
    edges[e]->start = welded[edges[e]->start];
    edges[e]->end = welded[edges[e]->end];
  }

  std::vector<int32_t> endVertices;
  for (const auto& entry : welded) {
    if (entry.first == entry.second) endVertices.push_back(entry.first);
  }
  std::sort(endVertices.begin(), endVertices.end());

  // Edges between the same two vertices that follow each other are one edge. Each side's polyline
  // strays from its curve by up to the chord tolerance, and a CAD system often writes one side of a
  // boundary as its own approximation of the other, off it by about as much again: the mesh cannot
  // tell such a gap from none. A reach wider than the chord tolerance (a finer tolerance than the
  // gaps were written for) widens it alike.
  const double follow = tol + 2.0 * std::max(mesh->options.tolerance, tol);
  // Whole edges are matched first; only those left without a twin are split at the vertices on
  // them, and their pieces matched in turn.
  std::vector<Replacement> replaced;
  std::vector<bool> used;
  // An edge that two faces' bounds already share needs no twin: cutting it at a vertex that merely
  // lies near it (an end of a short edge beside it) would turn both faces' loops back on themselves.
  // Such edges are met where a solid whose faces share their edges lacks a face (its edges around
  // the gap are left to one loop, so the solid is joined): the rest of it stays as written.
  const std::vector<bool> shared = edges_of_two_faces(mesh, n);
  uint32_t count = match_following_edges(mesh, follow, shared, &replaced, &used);
  std::vector<bool> split(n, true);
  for (uint32_t e = 0; e < n; ++e) split[e] = !used[e] && !shared[e];
  split_at_vertices_on_edges(mesh, tol, endVertices, split);
  count += match_following_edges(mesh, follow, shared, &replaced, &used);
  if (!count) return 0;
  for (VornMeshFaceBuilder* builder : mesh->builders) {
    if (!builder || !builder->info) continue;
    for (VornMeshBound* bound : builder->info->bounds) {
      for (uint32_t k = 0; k < bound->edgeIds.count(); ++k) {
        const uint32_t id = bound->edgeIds[k];
        if (id >= replaced.size() || replaced[id].by < 0) continue;
        bound->edgeIds[k] = static_cast<uint32_t>(replaced[id].by);
        if (replaced[id].reversed) bound->edgeSenses[k] = !bound->edgeSenses[k];
      }
    }
  }
  return count;
}
