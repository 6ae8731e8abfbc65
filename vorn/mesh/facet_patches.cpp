// Faceting by parameter-patch subdivision: the face's loops become a front in (u, v) that advances
// inwards, one edge at a time, to a front node or a grid point of the patch tree.
#include "vorn/mesh/facet_patches.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/VornMesh.h"
#include "vorn/mesh/VornMeshFaceBuilder.h"
#include "vorn/mesh/VornMeshFaceInput.h"
#include "vorn/mesh/VornPatchFaceter.h"

namespace {

struct FrontEdge {
  uint32_t a, b;
  bool live;
};

uint64_t edge_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }
uint64_t pair_key(uint32_t a, uint32_t b) { return a < b ? edge_key(a, b) : edge_key(b, a); }

// Twice the signed area of (a, b, c) in (u, v).
double cross2(const double* a, const double* b, const double* c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Proper crossing of the (u, v) segments p-q and a-b (touching ends do not count).
bool segments_cross(const double* p, const double* q, const double* a, const double* b, double eps) {
  const double d1 = cross2(p, q, a), d2 = cross2(p, q, b), d3 = cross2(a, b, p), d4 = cross2(a, b, q);
  return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) && ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

double segment_distance(const double* p, const double* a, const double* b) {
  double ab[3], ap[3];
  vorn_vec3_diff(ab, b, a);
  vorn_vec3_diff(ap, p, a);
  const double l2 = vorn_vec3_dot(ab, ab);
  double t = l2 > 0 ? vorn_vec3_dot(ap, ab) / l2 : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  double f[3];
  for (int i = 0; i < 3; ++i) f[i] = a[i] + t * ab[i];
  return vorn_pt3_distance(p, f);
}

class Front {
public:
  Front(VornPatchFaceter* f, double hand) : f(f), hand(hand) {}

  // Adds a loop edge; false when the loop runs over an edge already on the front.
  bool addLoopEdge(uint32_t a, uint32_t b) {
    if (a == b) return true;
    if (index.count(edge_key(a, b)) || index.count(edge_key(b, a))) return false;
    push(a, b);
    return true;
  }

  // Twice the (u, v) area the front encloses, positive when the inside lies on its left as seen
  // from the surface normal.
  double enclosedArea() const {
    double sum = 0.0;
    for (const FrontEdge& e : edges) {
      const double *p = uv(e.a), *q = uv(e.b);
      sum += p[0] * q[1] - p[1] * q[0];
    }
    return sum * hand;
  }

  // Advances until the front is used up; false when some edges can no longer advance.
  bool run() {
    size_t stalled = 0;
    const size_t cap = 50 * (f->nodeUV.size() / 2 + f->gridPoints.size() / 3) + 1000;
    for (size_t step = 0; !queue.empty() && step < cap; ++step) {
      const uint32_t k = queue.front();
      queue.pop_front();
      if (!edges[k].live) continue;
      if (advance(k)) {
        stalled = 0;
        level = 0;
      } else {
        queue.push_back(k);
        // Longer new sides are allowed only when no edge can advance with short ones.
        if (++stalled > queue.size() && level < 2) {
          ++level;
          stalled = 0;
        } else if (stalled > queue.size()) {
          return false;
        }
      }
    }
    return queue.empty() || std::none_of(edges.begin(), edges.end(), [](const FrontEdge& e) { return e.live; });
  }

  std::vector<uint32_t> triangles;

private:
  const double* uv(uint32_t n) const { return &f->nodeUV[2 * n]; }
  const double* point(uint32_t n) const { return f->nodePoint(n); }

  void push(uint32_t a, uint32_t b) {
    index[edge_key(a, b)] = static_cast<uint32_t>(edges.size());
    queue.push_back(static_cast<uint32_t>(edges.size()));
    edges.push_back({a, b, true});
    livePos.push_back(static_cast<uint32_t>(liveList.size()));
    liveList.push_back(static_cast<uint32_t>(edges.size() - 1));
  }

  void kill(uint32_t k) {
    edges[k].live = false;
    const uint32_t last = liveList.back();
    liveList[livePos[k]] = last;
    livePos[last] = livePos[k];
    liveList.pop_back();
    index.erase(edge_key(edges[k].a, edges[k].b));
  }

  // The new side from x to y of a triangle: meets the front edge y-x, or is a new front edge;
  // false when x-y is already a front edge this way or already has two triangles.
  bool sideAllowed(uint32_t x, uint32_t y) const {
    if (index.count(edge_key(x, y))) return false;
    auto it = used.find(pair_key(x, y));
    return it == used.end() || it->second < 2;
  }

  // The triangle (s, e, c) with c given by its (u, v) and point (c a node, or grid point cNode -1).
  bool valid(uint32_t s, uint32_t e, int64_t cNode, const double* cuv, const double* cp) const {
    const double *su = uv(s), *eu = uv(e);
    const double area = cross2(su, eu, cuv) * hand;
    const double scale = std::max(1e-300, (std::fabs(eu[0] - su[0]) + std::fabs(eu[1] - su[1])));
    if (area <= 1e-12 * scale * scale) return false;
    if (cNode >= 0) {
      const uint32_t c = static_cast<uint32_t>(cNode);
      if (!sideAllowed(s, c) && !index.count(edge_key(c, s))) return false;
      if (!sideAllowed(c, e) && !index.count(edge_key(e, c))) return false;
    }
    const double eps = 1e-14 * scale * scale;
    if (!withinTolerance(s, e, cuv, cp)) return false;
    for (uint32_t live : liveList) {
      const FrontEdge& g = edges[live];
      const double *a = uv(g.a), *b = uv(g.b);
      if (g.a != s && g.b != s && g.a != cNode && g.b != cNode && segments_cross(su, cuv, a, b, eps)) return false;
      if (g.a != e && g.b != e && g.a != cNode && g.b != cNode && segments_cross(cuv, eu, a, b, eps)) return false;
      for (uint32_t n : {g.a, g.b}) {
        if (n == s || n == e || n == cNode) continue;
        const double* p = uv(n);
        const double a0 = cross2(su, eu, p) * hand, a1 = cross2(eu, cuv, p) * hand, a2 = cross2(cuv, su, p) * hand;
        if (a0 >= -eps && a1 >= -eps && a2 >= -eps) return false;
      }
    }
    return true;
  }

  // The triangle stays within the chord tolerance of the surface at its new sides and middle
  // (on the last level, where only closing the front counts, that is not asked).
  bool withinTolerance(uint32_t s, uint32_t e, const double* cuv, const double* cp) const {
    if (level >= 2) return true;
    const double *su = uv(s), *eu = uv(e);
    const double* ps = point(s);
    const double* pe = point(e);
    const double* checks[3][2] = {{su, cuv}, {cuv, eu}, {nullptr, nullptr}};
    const double* pts[3][2] = {{ps, cp}, {cp, pe}, {nullptr, nullptr}};
    for (int k = 0; k < 3; ++k) {
      double m[2], mp[3], q[3];
      if (k < 2) {
        m[0] = (checks[k][0][0] + checks[k][1][0]) / 2, m[1] = (checks[k][0][1] + checks[k][1][1]) / 2;
        vorn_pt3_midpoint(mp, pts[k][0], pts[k][1]);
      } else {
        m[0] = (su[0] + eu[0] + cuv[0]) / 3, m[1] = (su[1] + eu[1] + cuv[1]) / 3;
        for (int i = 0; i < 3; ++i) mp[i] = (ps[i] + pe[i] + cp[i]) / 3;
      }
      // Distance along the surface normal: the parameters need not map midpoints to midpoints.
      double nm[3], diff[3];
      if (!f->surface->eval(q, m) || !f->surface->evalNormal(nm, m)) return false;
      vorn_vec3_diff(diff, q, mp);
      if (std::fabs(vorn_vec3_dot(diff, nm)) > f->tolerance) return false;
    }
    return true;
  }

  // A grid point too near the front would make a sliver: within a third of the local spacing of
  // a live front edge.
  bool gridClear(int32_t g, double spacing) const {
    const double* p = &f->gridPoints[3 * static_cast<size_t>(g)];
    for (uint32_t live : liveList) {
      const FrontEdge& e = edges[live];
      const double len = vorn_pt3_distance(point(e.a), point(e.b));
      if (segment_distance(p, point(e.a), point(e.b)) < 0.35 * std::min(len, spacing)) return false;
    }
    return true;
  }

  uint32_t makeNode(int32_t g) {
    const uint32_t n = static_cast<uint32_t>(f->nodeUV.size() / 2);
    f->nodeUV.push_back(f->gridUV[2 * static_cast<size_t>(g)]);
    f->nodeUV.push_back(f->gridUV[2 * static_cast<size_t>(g) + 1]);
    const double* p = &f->gridPoints[3 * static_cast<size_t>(g)];
    f->interiorPoints.insert(f->interiorPoints.end(), p, p + 3);
    f->interiorVertices.push_back(-1);
    f->nodeGrid.push_back(g);
    f->gridNode[static_cast<size_t>(g)] = static_cast<int32_t>(n);
    return n;
  }

  void closeSide(uint32_t x, uint32_t y) {
    auto it = index.find(edge_key(y, x));
    if (it != index.end()) kill(it->second);
    else push(x, y);
    ++used[pair_key(x, y)];
  }

  bool advance(uint32_t k) {
    const uint32_t s = edges[k].a, e = edges[k].b;
    const double *ps = point(s), *pe = point(e);
    const double len = vorn_pt3_distance(ps, pe);
    if (len <= 0) return false;
    // Ideal apex: an equilateral triangle on the inner side in 3D.
    double ns[3], ne[3], n[3], d[3], w[3], ideal[3];
    if (!f->surface->evalNormal(ns, uv(s)) || !f->surface->evalNormal(ne, uv(e))) return false;
    vorn_vec3_add(n, ns, ne);
    vorn_vec3_diff(d, pe, ps);
    vorn_vec3_cross(w, n, d);
    if (vorn_vec3_length(w) <= 0) return false;
    vorn_vec3_normalize(w, w);
    vorn_pt3_midpoint(ideal, ps, pe);
    for (int i = 0; i < 3; ++i) ideal[i] += w[i] * (std::sqrt(3.0) / 2) * len;

    // Candidates nearest the ideal apex first, front nodes ahead of grid points a quarter of the
    // edge length farther: reusing a node closes the front.
    struct Candidate {
      double score;
      int64_t node;
      int32_t grid;
    };
    std::vector<Candidate> cands;
    const double reach = level == 0 ? 2.5 * std::max(len, scale) : level == 1 ? 5 * std::max(len, scale) : HUGE_VAL;
    // Nothing beyond reach of both ends can be taken; a cheap box test keeps the lists short.
    auto nearEnough = [&](const double* p) {
      for (int i = 0; i < 3; ++i) {
        if (p[i] < std::min(ps[i], pe[i]) - reach || p[i] > std::max(ps[i], pe[i]) + reach) return false;
      }
      return true;
    };
    // Every node on the front starts a live edge; the stamp takes each once.
    ++stampNow;
    stamp.resize(f->nodeUV.size() / 2, 0);
    for (uint32_t live : liveList) {
      const uint32_t c = edges[live].a;
      if (stamp[c] == stampNow || c == s || c == e) continue;
      stamp[c] = stampNow;
      if (cross2(uv(s), uv(e), uv(c)) * hand <= 0 || !nearEnough(point(c))) continue;
      cands.push_back({vorn_pt3_distance(point(c), ideal) / len - 0.25, c, -1});
    }
    for (uint32_t g : freeGrid) {
      if (!eligible[g] || f->gridNode[g] >= 0) continue;
      if (cross2(uv(s), uv(e), &f->gridUV[2 * g]) * hand <= 0 || !nearEnough(&f->gridPoints[3 * g])) continue;
      cands.push_back({vorn_pt3_distance(&f->gridPoints[3 * g], ideal) / len, -1, static_cast<int32_t>(g)});
    }
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    int64_t chosen = -1;
    int32_t chosenGrid = -1;
    size_t tried = 0;
    for (const Candidate& cand : cands) {
      if (tried >= 80) break;
      const double* cp = cand.node >= 0 ? point(static_cast<uint32_t>(cand.node)) : &f->gridPoints[3 * static_cast<size_t>(cand.grid)];
      if (std::max(vorn_pt3_distance(cp, ps), vorn_pt3_distance(cp, pe)) > reach) continue;
      if (cand.node >= 0) {
        ++tried;
        if (valid(s, e, cand.node, uv(static_cast<uint32_t>(cand.node)), point(static_cast<uint32_t>(cand.node)))) {
          chosen = cand.node;
          break;
        }
        continue;
      }
      const size_t g = static_cast<size_t>(cand.grid);
      ++tried;
      if (!gridClear(cand.grid, spacing[g])) continue;
      if (valid(s, e, -1, &f->gridUV[2 * g], &f->gridPoints[3 * g])) {
        chosenGrid = cand.grid;
        break;
      }
    }
    uint32_t c;
    if (chosen >= 0) c = static_cast<uint32_t>(chosen);
    else if (chosenGrid >= 0) c = makeNode(chosenGrid);
    else return false;

    kill(k);
    ++used[pair_key(s, e)];
    closeSide(s, c);
    closeSide(c, e);
    triangles.insert(triangles.end(), {s, e, c});
    // Grid points the new triangle covers are no longer free.
    size_t kept = 0;
    for (uint32_t g : freeGrid) {
      if (!eligible[g] || f->gridNode[g] >= 0) continue;
      freeGrid[kept++] = g;
      const double* p = &f->gridUV[2 * g];
      if (cross2(uv(s), uv(e), p) * hand >= 0 && cross2(uv(e), uv(c), p) * hand >= 0 && cross2(uv(c), uv(s), p) * hand >= 0) {
        eligible[g] = 0;
        --kept;
      }
    }
    freeGrid.resize(kept);
    return true;
  }

public:
  // Per grid point: the shortest side of the patches it is a corner of.
  std::vector<double> spacing;
  // Per grid point: 1 while it lies inside the unmeshed part of the face, clear of its loops.
  std::vector<char> eligible;
  // The grid points still eligible (compacted after each triangle).
  std::vector<uint32_t> freeGrid;
  // The median grid spacing: the size of triangle the grid asks for.
  double scale = 0.0;

  // Marks the grid points outside the loops (even-odd in (u, v)) or too near them.
  void markEligible() {
    const size_t count = f->gridPoints.size() / 3;
    eligible.assign(count, 0);
    for (size_t g = 0; g < count; ++g) {
      const double* p = &f->gridUV[2 * g];
      if (f->gridNode[g] >= 0 || p[0] == kVornUnset || p[1] == kVornUnset) continue;
      bool inside = false;
      for (const FrontEdge& e : edges) {
        const double *a = uv(e.a), *b = uv(e.b);
        if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
      }
      eligible[g] = inside && gridClear(static_cast<int32_t>(g), spacing[g]);
      if (eligible[g]) freeGrid.push_back(static_cast<uint32_t>(g));
    }
  }

private:
  VornPatchFaceter* f;
  // +1 when (u, v) turns counter-clockwise seen from the surface normal, else -1.
  double hand;
  std::vector<FrontEdge> edges;
  // The live edges in no particular order, and each edge's place there.
  std::vector<uint32_t> liveList;
  std::vector<uint32_t> livePos;
  std::unordered_map<uint64_t, uint32_t> index;
  std::vector<uint32_t> stamp;
  uint32_t stampNow = 0;
  std::unordered_map<uint64_t, int> used;
  std::deque<uint32_t> queue;
  int level = 0;
};

uint32_t boundary_node(VornPatchFaceter* f, VornMesh* mesh, uint32_t vertex, std::unordered_map<uint32_t, uint32_t>* map) {
  auto it = map->find(vertex);
  if (it != map->end()) return it->second;
  const uint32_t n = static_cast<uint32_t>(f->boundaryVertices.size());
  f->boundaryVertices.push_back(vertex);
  double p[3];
  mesh->getVertex(p, static_cast<int32_t>(vertex));
  f->boundaryPoints.insert(f->boundaryPoints.end(), p, p + 3);
  (*map)[vertex] = n;
  return n;
}

// The face's loops as node sequences, each edge in the direction the loop runs; false for a
// bound without edges, an edge without end vertices, or vertices on no loop.
bool load_loops(VornPatchFaceter* f, VornMesh* mesh, VornMeshFaceBuilder* builder, int sense,
                std::vector<std::vector<uint32_t>>* loops) {
  VornMeshFaceInfo* info = builder->info;
  if (!info || info->extraVertices.count() != 0) return false;
  std::unordered_map<uint32_t, uint32_t> map;
  for (VornMeshBound* bound : info->bounds) {
    if (!bound || bound->edgeIds.count() == 0) return false;
    const bool dir = sense ? bound->sense != 0 : bound->sense == 0;
    std::vector<uint32_t> loop;
    const uint32_t count = bound->edgeIds.count();
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t j = dir ? i : count - 1 - i;
      const uint32_t id = bound->edgeIds[j];
      if (id >= mesh->edges.count()) return false;
      const VornMeshEdge* edge = mesh->edges[id];
      const bool forward = (j < bound->edgeSenses.count() && bound->edgeSenses[j] != 0) ? dir : !dir;
      const int32_t first = forward ? edge->start : edge->end;
      if (edge->start < 0 || edge->end < 0) return false;
      loop.push_back(boundary_node(f, mesh, static_cast<uint32_t>(first), &map));
      const uint32_t np = edge->points.count();
      for (uint32_t k = 0; k < np; ++k) {
        loop.push_back(boundary_node(f, mesh, edge->points[forward ? k : np - 1 - k], &map));
      }
    }
    loops->push_back(std::move(loop));
  }
  return true;
}

// +1 when (u, v) turns counter-clockwise as seen from the surface normal, -1 otherwise, 0 unknown.
double handedness(const VornSurface* s, const double* box) {
  const double u = (box[0] + box[2]) / 2, v = (box[1] + box[3]) / 2;
  const double hu = 1e-6 * (box[2] - box[0]), hv = 1e-6 * (box[3] - box[1]);
  double p[3], pu[3], pv[3], n[3];
  if (!s->evalUV(p, u, v) || !s->evalUV(pu, u + hu, v) || !s->evalUV(pv, u, v + hv) || !s->evalNormalUV(n, u, v)) return 0;
  double du[3], dv[3], c[3];
  vorn_vec3_diff(du, pu, p);
  vorn_vec3_diff(dv, pv, p);
  vorn_vec3_cross(c, du, dv);
  const double dot = vorn_vec3_dot(c, n);
  return dot > 0 ? 1.0 : dot < 0 ? -1.0 : 0.0;
}

// Facet output under the mesh lock: interior nodes become vertices at first use, each corner gets
// the surface normal at its node (negated, like the corner order, for orientation 0).
void write_facets(VornPatchFaceter* f, VornMesh* mesh, VornMeshFaceBuilder* builder, const std::vector<uint32_t>& tris) {
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  mesh->lock();
  const int32_t first = static_cast<int32_t>(mesh->getFacetCount());
  for (size_t t = 0; t < tris.size(); t += 3) {
    uint32_t corner[3] = {tris[t], tris[t + 1], tris[t + 2]};
    if (!f->orientation) std::swap(corner[0], corner[1]);
    int32_t ids[3], normals[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t n = corner[k];
      if (n < b) {
        ids[k] = static_cast<int32_t>(f->boundaryVertices[n]);
      } else {
        int32_t& v = f->interiorVertices[n - b];
        if (v < 0) v = mesh->addVertexUnlocked(f->nodePoint(n));
        ids[k] = v;
      }
      double normal[3];
      normals[k] = -1;
      if (f->surface->evalNormal(normal, &f->nodeUV[2 * n]) && !vorn_vec3_is_zero(normal, 1e-15)) {
        if (!f->orientation) vorn_vec3_negate(normal, normal);
        normals[k] = mesh->addNormalUnlocked(normal);
      }
    }
    VornMeshFacet* facet = mesh->addFacetUnlocked(nullptr);
    for (int k = 0; k < 3; ++k) facet->vertex[k] = ids[k], facet->normal[k] = normals[k];
  }
  builder->setFacetRange(first, mesh->getFacetCount() - static_cast<uint32_t>(first));
  mesh->unlock();
}

int facet(VornPatchFaceter* f, VornMesh* mesh, VornMeshFaceBuilder* builder, int sense) {
  f->tolerance = mesh->options.tolerance;
  f->normalCosine = mesh->options.normalCosine;
  f->uncertainty = mesh->options.uncertainty;
  f->orientation = 1;
  VornSurface* made = nullptr;
  int faceSense = sense;
  int orientation = 1;
  const int answer = mesh->makeFaceSurface(&made, &faceSense, &orientation, builder);
  std::unique_ptr<VornSurface> surface(made);
  if (!answer || !surface || answer == 2) return 0;
  f->surface = surface.get();
  f->orientation = orientation ? 1 : 0;
  if (!(f->tolerance > 0)) return 0;

  std::vector<std::vector<uint32_t>> loops;
  if (!load_loops(f, mesh, builder, faceSense, &loops) || loops.empty()) return 0;
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());

  // Boundary nodes into (u, v): through the tree on a bounded surface, else by the solver.
  if (surface->isBounded()) {
    f->root = build_patch_tree_full(f);
    if (!f->root) return 0;
    for (uint32_t n = 0; n < b; ++n) {
      double uv[2] = {kVornUnset, kVornUnset};
      if (!locate_on_patches(f, uv, f->nodePoint(n), true)) uv[0] = uv[1] = kVornUnset;
      f->nodeUV.push_back(uv[0]);
      f->nodeUV.push_back(uv[1]);
    }
  } else {
    std::unique_ptr<VornSurfaceSolver> solver(surface->makeSolver(f->uncertainty));
    if (!solver) return 0;
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t n = 0; n < b; ++n) {
      double uv[2] = {kVornUnset, kVornUnset};
      if (!solver->solve(uv, nullptr, f->nodePoint(n))) uv[0] = uv[1] = kVornUnset;
      f->nodeUV.push_back(uv[0]);
      f->nodeUV.push_back(uv[1]);
      if (uv[0] == kVornUnset || uv[1] == kVornUnset) continue;
      box[0] = std::min(box[0], uv[0]), box[1] = std::min(box[1], uv[1]);
      box[2] = std::max(box[2], uv[0]), box[3] = std::max(box[3], uv[1]);
    }
    if (surface->hasUMin()) box[0] = surface->getUMin();
    if (surface->hasVMin()) box[1] = surface->getVMin();
    if (surface->hasUMax()) box[2] = surface->getUMax();
    if (surface->hasVMax()) box[3] = surface->getVMax();
    if (!(box[0] < box[2] && box[1] < box[3])) return 0;
    f->root = build_patch_tree(f, box[0], box[2], box[1], box[3]);
    if (!f->root) return 0;
  }
  // This front works in one parameter sheet: a closed surface or a pole node is left to the
  // parameter-space triangulation.
  if (f->uClosed || f->vClosed) return 0;
  for (double c : f->nodeUV) {
    if (c == kVornUnset) return 0;
  }
  const double hand = handedness(f->surface, f->root->box);
  if (hand == 0) return 0;

  f->nodeGrid.assign(b, -1);
  const size_t gridCount = f->gridPoints.size() / 3;
  f->gridNode.assign(gridCount, -1);
  // A grid point at a boundary node's parameters is that node.
  for (size_t g = 0; g < gridCount; ++g) {
    const double* guv = &f->gridUV[2 * g];
    for (uint32_t n = 0; n < b; ++n) {
      if (std::fabs(f->nodeUV[2 * n] - guv[0]) < 1e-10 && std::fabs(f->nodeUV[2 * n + 1] - guv[1]) < 1e-10) {
        f->gridNode[g] = static_cast<int32_t>(n);
        break;
      }
    }
  }
  Front front(f, hand);
  front.spacing.assign(gridCount, HUGE_VAL);
  for (const VornPatch* p : f->patches) {
    const double side = 2 * p->halfShortestSide;
    for (int32_t g : {p->c00, p->c10, p->c01, p->c11}) {
      front.spacing[static_cast<size_t>(g)] = std::min(front.spacing[static_cast<size_t>(g)], side);
    }
  }
  for (const auto& loop : loops) {
    for (size_t i = 0; i < loop.size(); ++i) {
      if (!front.addLoopEdge(loop[i], loop[(i + 1) % loop.size()])) return 0;
    }
  }
  {
    std::vector<double> sizes;
    for (double v : front.spacing) if (v < HUGE_VAL) sizes.push_back(v);
    if (!sizes.empty()) {
      std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
      front.scale = sizes[sizes.size() / 2];
    }
  }
  front.markEligible();
  // The loops must enclose the face on their left; else the sense does not fit this surface.
  if (front.enclosedArea() <= 0) return 0;
  if (!front.run() || front.triangles.empty()) return 0;
  write_facets(f, mesh, builder, front.triangles);
  return 1;
}

}  // namespace

int vorn_facet_face_patches(VornMesh* mesh, VornMeshFaceBuilder* builder, int sense, int* retry) {
  if (retry) *retry = 0;
  if (!mesh || !builder) return 0;
  VornPatchFaceter faceter;
  const int result = facet(&faceter, mesh, builder, sense);
  // The record is released before the surface it points to.
  faceter.clear();
  faceter.surface = nullptr;
  return result;
}

int vorn_mesh_install_patches() {
  vorn_mesh_facet_algorithms()->patches = &vorn_facet_face_patches;
  return 1;
}
