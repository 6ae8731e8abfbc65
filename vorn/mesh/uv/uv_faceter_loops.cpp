// VornUVFaceter's loop preparation: edge loops read into the parameter plane, their vertices solved,
// runs stuck on one parameter point spread, spikes unfolded, periods counted and poles unrolled.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/face/mesh_face_off_surface.h"
#include "vorn/mesh/face/surface_projection.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"

namespace {

// Rounding of a coordinate per unit of its size (the doubles' epsilon), and the share of the
// tolerance it may take before points of a face cannot be told apart.
constexpr double kRoundingPerUnit = 0x1p-52;
constexpr double kRoundingShareOfTolerance = 1e-3;
// Nodes closer than this in (u, v) but apart in space were put on one point by the solver.
constexpr double kStuckUV = 1e-10;
constexpr double kStuckSpace = 1e-20;
// A node whose links run back along each other in (u, v) (within about 0.8 degrees) folds its loop;
// links that also run back in space (within about 8 degrees) are a real slit.
constexpr double kSpikeCosine = 0.9999;
constexpr double kSpaceTurnBackCosine = -0.99;

// Winding of a loop side: +1 or -1 periods along axis 0 (u) or 1 (v).
int sideOfWinding(const int* w) {
  if (w[0] > 0) return kVornSideVMin;
  if (w[0] < 0) return kVornSideVMax;
  if (w[1] < 0) return kVornSideUMin;
  if (w[1] > 0) return kVornSideUMax;
  return 0;
}

}  // namespace

bool VornUVFaceter::nodeForVertex(int32_t vertex, VornUVNode* node) {
  double p[3], d = 0.0;
  mesh->getVertex(p, vertex);
  node->vertex = vertex;
  if (!input->solver->solve(node->uv, &d, p)) return false;
  // A solver held to a coarse tolerance may stop a tolerance short of the point: on a corner of the
  // domain, or on a side the surface collapses along (answering a pole). Neighbours placed that
  // loosely fold the loop in the parameter plane, and the facets beside it with it; such a vertex
  // is solved finely again.
  const double off = distanceAt(node->uv, p);
  if (resolveLoose && solveShare > kVornFineSolveShare && off > kVornFineSolveShare * tol) {
    if (!fineSolver) fineSolver.reset(surface->makeSolver(kVornFineSolveShare * tol));
    // A vertex off the surface by more than the fine share is found no nearer: the solver's word on
    // that is no news (the coarse solve has noted the gap).
    VornMessageHold quiet;
    double uv[2] = {kVornUnset, kVornUnset}, fineD = 0.0;
    const double fineOff = fineSolver && fineSolver->solve(uv, &fineD, p) ? distanceAt(uv, p) : HUGE_VAL;
    // A pole is left only for the vertex's true place off the pole: vertices beside a pole solved
    // finely land on points of the pole's line, where two of them would share one.
    bool better = fineOff < off;
    if (better && node->isPole()) {
      double pole[3];
      better = fineOff <= kVornFineSolveShare * tol && poleAt(node->uv, pole) && distanceAt(uv, pole) > kVornFineSolveShare * tol;
    }
    if (better) {
      node->uv[0] = uv[0], node->uv[1] = uv[1], d = fineD;
    }
    quiet.discard();
  }
  vorn_mesh_note_boundary_gap(input->builder, d);
  // A solver that answers NaN or infinite parameters has not found the point: everything after
  // (the box of the loops, the grid of their segments) needs real numbers.
  return std::isfinite(node->uv[0]) && std::isfinite(node->uv[1]);
}

bool VornUVFaceter::readEdgeLoop(uint32_t* position, VornUVLoop* loop) {
  const VornVec<int32_t>& ids = input->edgeLoopVertices;
  for (; *position < ids.count(); ++*position) {
    if (*position % 100 == 0 && cancelled()) {
      vorn_message(vorn_errors(), "I AM CANCELLED!!!");
      return false;
    }
    const int32_t vertex = ids[*position];
    if (vertex < 0) break;
    VornUVNode node;
    if (!nodeForVertex(vertex, &node)) return fail("a boundary vertex has no parameters on its surface");
    // Consecutive repeats of a vertex carry no boundary.
    if (!loop->nodes.empty() && loop->nodes.back().vertex == vertex) continue;
    loop->nodes.push_back(node);
  }
  std::vector<VornUVNode>& nodes = loop->nodes;
  while (nodes.size() > 1 && nodes.front().vertex == nodes.back().vertex) nodes.pop_back();
  return true;
}

int VornUVFaceter::buildLoops() {
  input->solver = surface->makeSolver(solveShare * tol);
  if (!input->solver) return fail("no point-to-parameter solver for its surface");
  const VornVec<int32_t>& ids = input->edgeLoopVertices;
  if (ids.count() == 0 && input->vertexLoopVertices.count() > 1) {
    vorn_warning(vorn_errors(), "have more than 1 vertex loops on otherwise unbounded surface");
  }
  for (uint32_t position = 0; position < ids.count(); ++position) {
    VornUVLoop loop;
    if (!readEdgeLoop(&position, &loop)) return 0;
    if (!loop.nodes.empty()) loops.push_back(loop);
  }
  for (int32_t vertex : input->vertexLoopVertices) {
    VornUVNode node;
    if (!nodeForVertex(vertex, &node)) return fail("a face vertex has no parameters on its surface");
    if (node.isPole()) poles.push_back(node);
    else facePoints.push_back(node);
  }
  // A loop of one vertex at a pole (a cone's apex given as a loop) is a pole, not a boundary.
  for (size_t i = 0; i < loops.size();) {
    if (loops[i].nodes.size() < 3) {
      if (loops[i].nodes[0].isPole()) poles.push_back(loops[i].nodes[0]);
      else return fail("a loop of fewer than three points bounds nothing");
      loops.erase(loops.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return 1;
}

// An edge whose curve wiggles along itself (a spline of high degree from a system that holds its
// parts to a coarse uncertainty) runs forward, back and forward again: the loop turns back in space
// at node i and again at its neighbour along the short link (the following node when `ahead`), so
// the two links beside that neighbour run along each other. A slit turns back once, at its tip.
bool VornUVFaceter::turnsBackAgain(const std::vector<VornUVNode>& p, size_t i, bool ahead, const double* e1,
                                   const double* e2) const {
  const size_t n = p.size();
  const size_t near = ahead ? (i + 1) % n : (i + n - 1) % n;
  const size_t beyond = ahead ? (i + 2) % n : (i + n - 2) % n;
  if (beyond == i || p[beyond].isPole()) return false;
  double pn[3], pb[3], e3[3];
  mesh->getVertex(pn, p[near].vertex);
  mesh->getVertex(pb, p[beyond].vertex);
  // The link past the neighbour, run in the loop's direction.
  if (ahead) vorn_vec3_diff(e3, pb, pn);
  else vorn_vec3_diff(e3, pn, pb);
  const double* shortLink = ahead ? e2 : e1;
  const double s = vorn_vec3_length(shortLink), s3 = vorn_vec3_length(e3);
  return s > 0 && s3 > 0 && vorn_vec3_dot(shortLink, e3) / (s * s3) < kSpaceTurnBackCosine;
}

// The solver puts a vertex that lies off its face's surface on the nearest point of the domain's side;
// two neighbours a few hundredths apart there can then swap their order (a short edge leaving a
// corner), and the loop folds back over itself: the corner's triangles land outside the loop and the
// face leaves a hole. A real slit turns back in space too and is left alone.
void VornUVFaceter::unfoldSpikes(VornUVLoop* loop) {
  std::vector<VornUVNode>& p = loop->nodes;
  const size_t n = p.size();
  if (n < 3) return;
  for (size_t i = 0; i < n; ++i) {
    const VornUVNode& a = p[(i + n - 1) % n];
    VornUVNode& b = p[i];
    const VornUVNode& c = p[(i + 1) % n];
    if (a.isPole() || b.isPole() || c.isPole()) continue;
    const double d1[2] = {b.uv[0] - a.uv[0], b.uv[1] - a.uv[1]};
    const double d2[2] = {c.uv[0] - b.uv[0], c.uv[1] - b.uv[1]};
    const double l1 = std::hypot(d1[0], d1[1]), l2 = std::hypot(d2[0], d2[1]);
    if (!(l1 > 0) || !(l2 > 0)) continue;
    if ((d1[0] * d2[0] + d1[1] * d2[1]) / (l1 * l2) > -kSpikeCosine) continue;
    // A link across a seam runs about a period back, with its nodes side by side in space.
    bool acrossSeam = false;
    for (int k = 0; k < 2; ++k) {
      acrossSeam |= period[k] > 0 && (std::fabs(d1[k]) > 0.5 * period[k] || std::fabs(d2[k]) > 0.5 * period[k]);
    }
    if (acrossSeam) continue;
    double pa[3], pb[3], pc[3], e1[3], e2[3];
    mesh->getVertex(pa, a.vertex);
    mesh->getVertex(pb, b.vertex);
    mesh->getVertex(pc, c.vertex);
    vorn_vec3_diff(e1, pb, pa);
    vorn_vec3_diff(e2, pc, pb);
    const double s1 = vorn_vec3_length(e1), s2 = vorn_vec3_length(e2);
    // Onto the longer link, as far past the near neighbour as the node lay before it.
    const VornUVNode& nearer = l2 < l1 ? c : a;
    const VornUVNode& farther = l2 < l1 ? a : c;
    if (s1 > 0 && s2 > 0 && vorn_vec3_dot(e1, e2) / (s1 * s2) < kSpaceTurnBackCosine &&
        !turnsBackAgain(p, i, l2 < l1, e1, e2))
      continue;
    const double step = std::min(l1, l2);
    const double span = std::hypot(farther.uv[0] - nearer.uv[0], farther.uv[1] - nearer.uv[1]);
    if (!(span > 2 * step)) continue;
    for (int k = 0; k < 2; ++k) b.uv[k] = nearer.uv[k] + (farther.uv[k] - nearer.uv[k]) * (step / span);
  }
}

// Each defined coordinate moves by whole periods to lie nearest its predecessor. Through a pole the
// undetermined coordinate jumps by any amount; which way follows from the face's turning sense
// (counter-clockwise faces run the top pole towards lower u).
int VornUVFaceter::countPeriods(VornUVLoop* loop) {
  std::vector<VornUVNode>& nodes = loop->nodes;
  double last[2] = {kVornUnset, kVornUnset};
  double first[2] = {kVornUnset, kVornUnset};
  int poleWay[2] = {0, 0}, leadingWay[2] = {0, 0};
  auto wayAt = [&](const VornUVNode& node, int a) {
    const int other = 1 - a;
    const double x = node.uv[other];
    const double lo = other ? surface->getVMin() : surface->getUMin();
    const double hi = other ? surface->getVMax() : surface->getUMax();
    const bool high = !unsetParameter(hi) && (unsetParameter(lo) || std::fabs(x - hi) < std::fabs(x - lo));
    const int way = (a == 0) ? (high ? -1 : 1) : (high ? 1 : -1);
    return way * orient;
  };
  // Whole periods that put x after last the given way (nearest for way 0).
  auto periods = [&](double x, int axis, int way) -> int32_t {
    if (period[axis] <= 0 || unsetParameter(last[axis])) return 0;
    if (way > 0) return static_cast<int32_t>(std::ceil((last[axis] - x) / period[axis]));
    if (way < 0) return -static_cast<int32_t>(std::ceil((x - last[axis]) / period[axis]));
    return -static_cast<int32_t>(std::round((x - last[axis]) / period[axis]));
  };
  for (VornUVNode& node : nodes) {
    int32_t* k[2] = {&node.ku, &node.kv};
    for (int a = 0; a < 2; ++a) {
      *k[a] = 0;
      if (unsetParameter(node.uv[a])) {
        if (unsetParameter(node.uv[1 - a])) return 0;
        poleWay[a] = wayAt(node, a);
        if (unsetParameter(first[a])) leadingWay[a] = poleWay[a];
        continue;
      }
      *k[a] = periods(node.uv[a], a, poleWay[a]);
      poleWay[a] = 0;
      last[a] = node.uv[a] + *k[a] * period[a];
      if (unsetParameter(first[a])) first[a] = last[a];
    }
  }
  int winding[2] = {0, 0};
  for (int a = 0; a < 2; ++a) {
    if (unsetParameter(first[a])) return 0;
    if (period[a] > 0) winding[a] = periods(first[a], a, poleWay[a] ? poleWay[a] : leadingWay[a]);
  }
  if ((winding[0] && winding[1]) || std::abs(winding[0]) > 1 || std::abs(winding[1]) > 1) return 0;
  loop->side = sideOfWinding(winding);
  return 1;
}

void VornUVFaceter::unwrapLoop(VornUVLoop* loop) const {
  for (VornUVNode& n : loop->nodes) {
    if (!unsetParameter(n.uv[0])) n.uv[0] += n.ku * period[0];
    if (!unsetParameter(n.uv[1])) n.uv[1] += n.kv * period[1];
    n.ku = n.kv = 0;
  }
}

double VornUVFaceter::signedArea(const VornUVLoop& loop) {
  const std::vector<VornUVNode>& p = loop.nodes;
  double s = 0.0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) s += p[j].uv[0] * p[i].uv[1] - p[i].uv[0] * p[j].uv[1];
  return 0.5 * s;
}

// Nodes i and i + 1 of a loop (indices taken round it) join different points in space on one
// parameter point.
bool VornUVFaceter::linkStuck(const std::vector<VornUVNode>& p, size_t i) const {
  const size_t n = p.size();
  const VornUVNode& a = p[i % n];
  const VornUVNode& b = p[(i + 1) % n];
  if (a.isPole() || b.isPole()) return false;
  if (std::hypot(a.uv[0] - b.uv[0], a.uv[1] - b.uv[1]) > kStuckUV) return false;
  double pa[3], pb[3];
  mesh->getVertex(pa, a.vertex);
  mesh->getVertex(pb, b.vertex);
  return vorn_pt3_distance(pa, pb) >= kStuckSpace;
}

// A run of vertices closer together than the solver's tolerance (a short edge's, or points a file
// repeats next to each other) comes back on one parameter point, often a corner of the domain the
// solver stops at. Each is found again at its nearest surface point from there: the run's count
// nodes from first take those parameters when that parts every link of the run and its two
// neighbours, and no link turns straight back on the one before. False, the nodes as they were,
// otherwise.
bool VornUVFaceter::placeStuckRun(std::vector<VornUVNode>* nodes, size_t first, size_t count) const {
  std::vector<VornUVNode>& p = *nodes;
  const size_t n = p.size();
  std::vector<VornUVNode> was(count);
  for (size_t m = 0; m < count; ++m) was[m] = p[(first + m) % n];
  bool placed = true;
  for (size_t m = 0; m < count && placed; ++m) {
    VornUVNode& q = p[(first + m) % n];
    double x[3], foot[2];
    mesh->getVertex(x, q.vertex);
    placed = vorn_surface_distance_near(surface, x, q.uv, foot) < 1e300;
    if (placed) q.uv[0] = foot[0], q.uv[1] = foot[1];
  }
  // Links first - 1 .. first + count - 1 join the run and its neighbours.
  for (size_t i = first + n - 1; placed && i < first + n + count; ++i) placed = !linkStuck(p, i);
  for (size_t i = first + n - 1; placed && i < first + n + count - 1; ++i) {
    const double* a = p[i % n].uv;
    const double* b = p[(i + 1) % n].uv;
    const double* c = p[(i + 2) % n].uv;
    const double in[2] = {b[0] - a[0], b[1] - a[1]}, out[2] = {c[0] - b[0], c[1] - b[1]};
    placed = in[0] * out[0] + in[1] * out[1] > -0.5 * std::hypot(in[0], in[1]) * std::hypot(out[0], out[1]);
  }
  if (placed) return true;
  for (size_t m = 0; m < count; ++m) p[(first + m) % n] = was[m];
  return false;
}

// On an unwrapped loop: each run of links that join different points in space on one parameter
// point is placed where its vertices lie, or failing that spread evenly over the parameter segment
// between the run's good neighbours.
int VornUVFaceter::spreadStuckRuns(VornUVLoop* loop) {
  std::vector<VornUVNode>& p = loop->nodes;
  const size_t n = p.size();
  // Link i runs from node i to node i + 1.
  auto stuck = [&](size_t i) { return linkStuck(p, i); };
  size_t start = n;
  for (size_t i = 0; i < n && start == n; ++i) {
    if (!stuck(i + n - 1)) start = i;
  }
  if (start == n) return 0;
  for (size_t s = 0; s < n;) {
    const size_t j = start + s;
    if (!stuck(j)) {
      ++s;
      continue;
    }
    size_t k = 1;
    while (s + k < n && stuck(j + k)) ++k;
    // Nodes j .. j + k sit on one point between a = node j - 1 and b = node j + k + 1.
    if (k + 2 >= n) return 0;
    const VornUVNode& a = p[(j + n - 1) % n];
    const VornUVNode& b = p[(j + k + 1) % n];
    if (!a.isPole() && !b.isPole() && !placeStuckRun(&p, j % n, k + 1)) {
      for (size_t m = 0; m <= k; ++m) {
        VornUVNode& q = p[(j + m) % n];
        const double t = static_cast<double>(m + 1) / static_cast<double>(k + 2);
        q.uv[0] = a.uv[0] + (b.uv[0] - a.uv[0]) * t;
        q.uv[1] = a.uv[1] + (b.uv[1] - a.uv[1]) * t;
      }
    }
    s += k;
  }
  return 1;
}

// A pole node becomes two nodes, one under each neighbour; the loop's own closing link may cross
// the unrolled copies, so the copies next to the closing link stay next to their neighbours.
bool VornUVFaceter::unrollPoles(VornUVLoop* loop) {
  int winding[2] = {0, 0};
  if (loop->side == kVornSideVMin) winding[0] = 1;
  if (loop->side == kVornSideVMax) winding[0] = -1;
  if (loop->side == kVornSideUMin) winding[1] = -1;
  if (loop->side == kVornSideUMax) winding[1] = 1;
  auto poleAxis = [](const VornUVNode& node) { return unsetParameter(node.uv[0]) ? 0 : (unsetParameter(node.uv[1]) ? 1 : -1); };
  std::vector<VornUVNode>& nodes = loop->nodes;
  const size_t m = nodes.size();
  // A run of pole nodes across the loop's start would be spread twice, each part between wrong
  // neighbours: the loop starts after the run instead. The nodes moved to the end continue the
  // unwrapped loop, so they shift by its winding.
  const int wrapAxis = m ? poleAxis(nodes[0]) : -1;
  if (wrapAxis >= 0 && poleAxis(nodes[m - 1]) == wrapAxis) {
    size_t start = 1;
    while (start < m && poleAxis(nodes[start]) == wrapAxis) ++start;
    if (start >= m) return false;
    for (size_t i = 0; i < start; ++i) {
      for (int a = 0; a < 2; ++a) {
        if (period[a] > 0 && !unsetParameter(nodes[i].uv[a])) nodes[i].uv[a] += winding[a] * period[a];
      }
    }
    std::rotate(nodes.begin(), nodes.begin() + static_cast<long>(start), nodes.end());
  }
  const std::vector<VornUVNode>& out = nodes;
  std::vector<VornUVNode> result;
  for (size_t i = 0; i < m;) {
    const VornUVNode& node = out[i];
    const int a = poleAxis(node);
    if (a < 0) {
      result.push_back(node);
      ++i;
      continue;
    }
    // A run of nodes at the pole (an edge sampled along it, or points merged there) lies between the
    // nearest nodes before and after it that have the coordinate.
    size_t run = 1;
    while (i + run < m && poleAxis(out[i + run]) == a) ++run;
    size_t back = 1;
    while (back < m && poleAxis(out[(i + m - back) % m]) == a) ++back;
    if (back >= m || run >= m) return false;
    const VornUVNode& prev = out[(i + m - back) % m];
    const VornUVNode& next = out[(i + run) % m];
    if (unsetParameter(prev.uv[a]) || unsetParameter(next.uv[a])) return false;
    loop->throughPole = true;
    double from = prev.uv[a], to = next.uv[a];
    if (i + run >= m && period[a] > 0) to = next.uv[a] + winding[a] * period[a];
    if (i < back && period[a] > 0) from = prev.uv[a] - winding[a] * period[a];
    if (run == 1) {
      VornUVNode before = node, after = node;
      before.uv[a] = from;
      after.uv[a] = to;
      result.push_back(before);
      result.push_back(after);
    } else {
      for (size_t t = 0; t < run; ++t) {
        VornUVNode copy = out[i + t];
        copy.uv[a] = from + (to - from) * static_cast<double>(t) / static_cast<double>(run - 1);
        result.push_back(copy);
      }
    }
    i += run;
  }
  loop->nodes.swap(result);
  return true;
}

// How (u, v) turns map to the face's outside: the parameter cross product against the surface
// normal, at the first point where both are well defined.
bool VornUVFaceter::findOrientation() {
  std::vector<std::pair<double, double>> probes;
  auto mid = [&](double lo, double hi, double fb) { return (!unsetParameter(lo) && !unsetParameter(hi)) ? 0.5 * (lo + hi) : fb; };
  probes.push_back({mid(surface->getUMin(), surface->getUMax(), 0.0), mid(surface->getVMin(), surface->getVMax(), 0.0)});
  for (const VornUVLoop& loop : loops) {
    const size_t n = loop.nodes.size();
    for (size_t i = 0; i < n; i += std::max<size_t>(1, n / 8)) probes.push_back({loop.nodes[i].uv[0], loop.nodes[i].uv[1]});
  }
  // Steps and the degeneracy test scale with the parameter ranges and the differences they give, so
  // that a part gives the same answer in any length unit.
  auto step = [&](double lo, double hi) { return (!unsetParameter(lo) && !unsetParameter(hi) && hi > lo) ? 1e-5 * (hi - lo) : 1e-5; };
  const double hu = step(surface->getUMin(), surface->getUMax()), hv = step(surface->getVMin(), surface->getVMax());
  double farthest = 0.0;
  for (const auto& q : probes) {
    if (unsetParameter(q.first) || unsetParameter(q.second)) continue;
    double pu0[3], pu1[3], pv0[3], pv1[3], n[3];
    const double uv[2] = {q.first, q.second};
    if (!surface->evalUV(pu0, q.first - hu, q.second) || !surface->evalUV(pu1, q.first + hu, q.second) ||
        !surface->evalUV(pv0, q.first, q.second - hv) || !surface->evalUV(pv1, q.first, q.second + hv) ||
        !surface->evalNormal(n, uv)) {
      continue;
    }
    for (double c : pu0) farthest = std::max(farthest, std::fabs(c));
    double su[3], sv[3], c[3];
    vorn_vec3_diff(su, pu1, pu0);
    vorn_vec3_diff(sv, pv1, pv0);
    vorn_vec3_cross(c, su, sv);
    const double dot = c[0] * n[0] + c[1] * n[1] + c[2] * n[2];
    const double size = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double lu = vorn_vec3_length(su), lv = vorn_vec3_length(sv);
    // Parallel or vanishing differences (a pole, a fold) tell nothing about the orientation.
    if (!(size > 1e-10 * lu * lv) || std::fabs(dot) < 1e-3 * size * vorn_vec3_length(n)) continue;
    orient = (dot > 0 ? 1 : -1) * senseSign;
    if (lu > 0 && lv > 0) vScale = std::min(1e6, std::max(1e-6, lv / lu));
    return true;
  }
  // So far from the origin that the rounding of a coordinate nears the tolerance, nearby points
  // of the surface come out alike: the place is what is wrong, not the surface.
  if (farthest * kRoundingPerUnit > kRoundingShareOfTolerance * tol) {
    char text[160];
    std::snprintf(text, sizeof text, "the face lies %.3g from the origin: too far for its points to be told apart within the tolerance %g",
                  farthest, tol);
    return fail(text);
  }
  return fail("the surface has no usable normal");
}
