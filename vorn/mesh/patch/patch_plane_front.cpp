// A front in the (u, v) plane: the face's loops advance inwards in the parameter plane to front
// nodes or free grid points, each triangle checked for crossings and for the chord tolerance. It
// stands in when the record-list front gives up on a face of an open surface without poles.
#include "vorn/mesh/patch/patch_plane_front.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/polygon2.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/patch/patch_front_index.h"

namespace {

// Past this many grid points and nodes a face is left to the caller's other faceting: a front of
// that size takes some seconds.
constexpr size_t kMaxPlanePoints = 200000;

struct FrontEdge {
  uint32_t a, b;
  bool live;
};

uint64_t edge_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }
uint64_t pair_key(uint32_t a, uint32_t b) { return a < b ? edge_key(a, b) : edge_key(b, a); }

// A node this near a side (twice the area it makes with it, over the side's squared length) lies
// on it.
constexpr double kOnSide = 1e-6;

double squared_length(const double* a, const double* b) {
  return (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
}

// Proper crossing of the (u, v) segments p-q and a-b (touching ends do not count).
bool segments_cross(const double* p, const double* q, const double* a, const double* b, double eps) {
  const double d1 = vorn_turn2(p, q, a), d2 = vorn_turn2(p, q, b), d3 = vorn_turn2(a, b, p), d4 = vorn_turn2(a, b, q);
  return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) && ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

// Edges gathered for an ask, each once (the cells give an edge once per cell it was filed in).
struct EdgeSet {
  std::vector<uint32_t> found, edges;
  std::vector<uint32_t> seen;
  uint32_t now = 0;

  // Keeps each of found once, in edges.
  void keep(size_t edgeCount) {
    if (seen.size() < edgeCount) seen.resize(edgeCount, 0);
    if (++now == 0) {
      std::fill(seen.begin(), seen.end(), 0);
      now = 1;
    }
    edges.clear();
    for (uint32_t k : found) {
      if (seen[k] == now) continue;
      seen[k] = now;
      edges.push_back(k);
    }
  }
};

// An edge's boxes (low corner, high corner) as filed in space and in the scaled plane.
struct FiledBoxes {
  double space[6];
  double plane[6];
};

// Whether two boxes meet in their first `dims` coordinates, the first widened against the rounding
// of the cells, which file boxes as floats (a NaN meets everything).
bool boxes_meet(const double* filed, const double* box, int dims) {
  for (int i = 0; i < dims; ++i) {
    const double pad = 1e-6 * std::max({std::fabs(filed[i]), std::fabs(filed[3 + i]), std::fabs(box[i]), std::fabs(box[3 + i])}) + 1e-300;
    if (filed[i] - pad > box[3 + i] || filed[3 + i] + pad < box[i]) return false;
  }
  return true;
}

// Candidates tried at most per advance.
constexpr size_t kMostTried = 80;
// Failed advances are remembered on the levels whose asks are bounded.
constexpr int kRememberedLevels = 2;

// A box (low corner, high corner) widened on each side by the relative rounding boxes_meet allows
// for it, twice over: cells searched with it and holding boxes widened so find every pair that
// boxes_meet would find meeting. False when a coordinate is no finite number.
bool widened_for_meeting(const double* box, double* lo, double* hi) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(box[i]) || !std::isfinite(box[3 + i])) return false;
    const double pad = 2e-6 * std::max(std::fabs(box[i]), std::fabs(box[3 + i])) + 1e-300;
    lo[i] = box[i] - pad, hi[i] = box[3 + i] + pad;
  }
  return true;
}

// An apex candidate of an advance: a front node or a free grid point.
struct PlaneCandidate {
  double score;
  int64_t node;
  int32_t grid;
  size_t at;  // place in the list as taken
};

class Front {
public:
  Front(VornPatchFaceter* f, double hand, const PlaneTriangleCheck& keeps, PlaneFrontWork* work)
      : f(f), hand(hand), keeps(keeps), work(work) {}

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

  // Advances until the front is used up; false when some edges can no longer advance, or a
  // triangle made fails the caller's check.
  bool run() {
    size_t stalled = 0;
    const size_t cap = 50 * (f->nodeUV.size() / 2 + f->gridPoints.size() / 3) + 1000;
    for (size_t step = 0; !queue.empty() && step < cap; ++step) {
      if (refused) return false;
      const uint32_t k = queue.front();
      queue.pop_front();
      if (!edges[k].live) continue;
      if (!failsAgain(k) && advance(k)) {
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
    return !refused && (queue.empty() || std::none_of(edges.begin(), edges.end(), [](const FrontEdge& e) { return e.live; }));
  }

  std::vector<uint32_t> triangles;

private:
  const double* uv(uint32_t n) const { return &f->nodeUV[2 * n]; }
  const double* point(uint32_t n) const { return f->nodePoint(n); }

  // (u, v) scaled to the patches' usual size, as the plane cells file it.
  void planeAt(const double* p, double* out) const { out[0] = p[0] * uScale, out[1] = p[1] * vScale, out[2] = 0.0; }

  void push(uint32_t a, uint32_t b) {
    const uint32_t k = static_cast<uint32_t>(edges.size());
    index[edge_key(a, b)] = k;
    queue.push_back(k);
    edges.push_back({a, b, true});
    failed.emplace_back();
    livePos.push_back(static_cast<uint32_t>(liveList.size()));
    liveList.push_back(k);
    if (outFirst.size() <= a) outFirst.resize(static_cast<size_t>(a) + 1, -1);
    outNext.push_back(outFirst[a]);
    outFirst[a] = static_cast<int32_t>(k);
    if (spaceCells.ready()) file(k);
  }

  // An edge's boxes as the cells file it: in space its box widened by the reach of gridClear, in
  // the plane its box.
  void filedBoxes(uint32_t k, FiledBoxes* out) const {
    const double *p = point(edges[k].a), *q = point(edges[k].b);
    const double widen = 0.35 * vorn_pt3_distance(p, q) * (1 + 1e-9);
    for (int i = 0; i < 3; ++i) {
      // Padded against the rounding of the distance.
      const double pad = widen + 1e-12 * std::max(std::fabs(p[i]), std::fabs(q[i]));
      out->space[i] = std::min(p[i], q[i]) - pad, out->space[3 + i] = std::max(p[i], q[i]) + pad;
    }
    double a[3], b[3];
    planeAt(uv(edges[k].a), a);
    planeAt(uv(edges[k].b), b);
    for (int i = 0; i < 3; ++i) out->plane[i] = std::min(a[i], b[i]), out->plane[3 + i] = std::max(a[i], b[i]);
  }

  void file(uint32_t k) {
    FiledBoxes boxes;
    filedBoxes(k, &boxes);
    spaceCells.insert(k, boxes.space, boxes.space + 3);
    startCells.insert(k, point(edges[k].a), point(edges[k].a));
    planeCells.insert(k, boxes.plane, boxes.plane + 3);
    forgetFailuresMeeting(boxes, edges[k].a, edges[k].b);
  }

  void kill(uint32_t k) {
    FiledBoxes boxes;
    filedBoxes(k, &boxes);
    forgetFailuresMeeting(boxes);
    edges[k].live = false;
    const uint32_t last = liveList.back();
    liveList[livePos[k]] = last;
    livePos[last] = livePos[k];
    liveList.pop_back();
    index.erase(edge_key(edges[k].a, edges[k].b));
  }

  // Whether advancing edge k on this level failed before with every candidate tried, and no edge
  // has been made or used up since whose filed boxes meet what that advance asked about (or, when
  // its candidates' corners alone refused them, no front node has come within its box): its
  // candidates, their crossings and their sides are then as they were (free grid points only
  // become fewer), so it would fail again.
  bool failsAgain(uint32_t k) const { return level < kRememberedLevels && failed[k][static_cast<size_t>(level)].held; }

  // Remembers that advancing edge k on this level failed after asking about the space box lo..hi
  // and the plane boxes in asked. Filed by those boxes, it is forgotten by the first edge made or
  // used up that meets them, however many changes elsewhere come first (the failed advances of a
  // front that stalls on most of its edges were otherwise asked again after every few triangles).
  void rememberFailure(uint32_t k, const double* lo, const double* hi, bool byCorners) {
    Failed& memo = failed[k][static_cast<size_t>(level)];
    memo.held = false;
    memo.byCorners = byCorners;
    std::copy(lo, lo + 3, memo.asked.space);
    std::copy(hi, hi + 3, memo.asked.space + 3);
    if (asked.any) std::copy(asked.plane, asked.plane + 6, memo.asked.plane);
    memo.anyPlane = asked.any;
    double slo[3], shi[3], plo[3], phi[3];
    if (!widened_for_meeting(memo.asked.space, slo, shi) || (memo.anyPlane && !widened_for_meeting(memo.asked.plane, plo, phi))) return;
    memo.held = true;
    memo.id = static_cast<uint32_t>(failureSlots.size());
    failureSlots.push_back(kRememberedLevels * k + static_cast<uint32_t>(level));
    failureSpace.insert(memo.id, slo, shi);
    if (memo.anyPlane) failurePlane.insert(memo.id, plo, phi);
  }

  // Whether a remembered failure has been forgotten (or its edge used up, or failed again since).
  static bool forgotten(const void* front, uint32_t id) {
    const Front* self = static_cast<const Front*>(front);
    const uint32_t slot = self->failureSlots[id];
    const Failed& memo = self->failed[slot / kRememberedLevels][slot % kRememberedLevels];
    return !memo.held || memo.id != id || !self->edges[slot / kRememberedLevels].live;
  }

  // Forgets the failures whose asks meet the filed boxes of an edge made (from node a to node b) or
  // used up (a and b -1). A failure of edge s-e that its candidates' corners alone made is
  // forgotten only by an edge made out of e or into s (which may make the loop of three or the spike
  // the advance closes at once), or from a node its corners would not refuse: the other edges made
  // or used up near it take front nodes and free grid points away, or change the crossings and
  // sides its candidates never came to, and a new front node is the start of an edge made.
  void forgetFailuresMeeting(const FiledBoxes& change, int64_t a = -1, int64_t b = -1) {
    if (failureSlots.empty()) return;
    double slo[3], shi[3], plo[3], phi[3];
    if (!widened_for_meeting(change.space, slo, shi) || !widened_for_meeting(change.plane, plo, phi)) {
      // Not a box the cells can answer for: every failure is asked again.
      for (auto& levels : failed) {
        for (Failed& memo : levels) memo.held = false;
      }
      return;
    }
    nearFailures.clear();
    failureSpace.gatherNear(slo, shi, &nearFailures, &Front::forgotten, this);
    failurePlane.gatherNear(plo, phi, &nearFailures, &Front::forgotten, this);
    for (uint32_t id : nearFailures) {
      if (forgotten(this, id)) continue;
      const uint32_t slot = failureSlots[id];
      Failed& memo = failed[slot / kRememberedLevels][slot % kRememberedLevels];
      if (memo.byCorners) {
        const FrontEdge& edge = edges[slot / kRememberedLevels];
        const int onLevel = static_cast<int>(slot % kRememberedLevels);
        if (a >= 0 && (a == edge.b || b == edge.a || !refusedByCorners(edge.a, edge.b, onLevel, memo.asked.space, static_cast<uint32_t>(a)))) {
          memo.held = false;
        }
      } else if (boxes_meet(change.space, memo.asked.space, 3) || (memo.anyPlane && boxes_meet(change.plane, memo.asked.plane, 2))) {
        memo.held = false;
      }
    }
  }

  static bool gone(const void* front, uint32_t k) { return !static_cast<const Front*>(front)->edges[k].live; }

  // The live edges whose filed boxes meet the box lo..hi, each once, into set.edges.
  void liveEdgesNear(const PatchCells3& cells, const double* lo, const double* hi, EdgeSet* set) const {
    set->found.clear();
    // A box over all that is filed (as the long edges of a coarse front ask about) takes every
    // live edge: walking the cells would visit every marked cell of every level for the same
    // edges, and the asks screen what they are given.
    if (lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2] && !cells.local(lo, hi)) set->found = liveList;
    else cells.gatherNear(lo, hi, &set->found, &Front::gone, this);
    set->keep(edges.size());
  }

  // The live edges a node of the plane box lo..hi could start or end, or a side from within it
  // could cross: the box padded against rounding, then scaled as the plane cells are.
  void liveEdgesInPlane(const double* lo, const double* hi, EdgeSet* set) const {
    double a[3], b[3];
    for (int i = 0; i < 2; ++i) {
      const double pad = 1e-7 * (hi[i] - lo[i]) + 1e-10 * std::max(std::fabs(lo[i]), std::fabs(hi[i]));
      a[i] = lo[i] - pad, b[i] = hi[i] + pad;
    }
    double sa[3], sb[3];
    planeAt(a, sa);
    planeAt(b, sb);
    if (asked.any) {
      for (int i = 0; i < 3; ++i) asked.plane[i] = std::min(asked.plane[i], sa[i]), asked.plane[3 + i] = std::max(asked.plane[3 + i], sb[i]);
    } else {
      for (int i = 0; i < 3; ++i) asked.plane[i] = sa[i], asked.plane[3 + i] = sb[i];
      asked.any = true;
    }
    liveEdgesNear(planeCells, sa, sb, set);
  }

  // The live edge from node e that comes first in the live list among those ok accepts, or -1.
  template <class Ok>
  int64_t firstEdgeFrom(uint32_t e, const Ok& ok) const {
    if (e >= outFirst.size()) return -1;
    int64_t best = -1;
    // Edges used up are unlinked as they are met.
    int32_t* link = &outFirst[e];
    while (*link >= 0) {
      const uint32_t k = static_cast<uint32_t>(*link);
      if (!edges[k].live) {
        *link = outNext[k];
        continue;
      }
      link = &outNext[k];
      if (ok(edges[k]) && (best < 0 || livePos[k] < livePos[static_cast<size_t>(best)])) best = k;
    }
    return best;
  }

  // The new side from x to y of a triangle: meets the front edge y-x, or is a new front edge;
  // false when x-y is already a front edge this way or already has two triangles.
  bool sideAllowed(uint32_t x, uint32_t y) const {
    if (index.count(edge_key(x, y))) return false;
    auto it = used.find(pair_key(x, y));
    return it == used.end() || it->second < 2;
  }

  // Whether the triangle (s, e, c) with c at cuv has no area to speak of, or turns the wrong way.
  bool flat(uint32_t s, uint32_t e, const double* cuv) const {
    const double *su = uv(s), *eu = uv(e);
    const double area = vorn_turn2(su, eu, cuv) * hand;
    const double scale = std::max(1e-300, (std::fabs(eu[0] - su[0]) + std::fabs(eu[1] - su[1])));
    // A corner on its opposite side, as three nodes along a straight side of the parameters make:
    // in space that bend of the loop stands up from the surface, folded against the next triangle.
    const double longest = std::max({squared_length(su, eu), squared_length(eu, cuv), squared_length(cuv, su)});
    return area <= std::max(1e-12 * scale * scale, kOnSide * longest);
  }

  // How far from both ends of an edge of length len an apex may lie on a level.
  double reachOf(double len, int onLevel) const {
    return onLevel == 0 ? 2.5 * std::max(len, scale) : onLevel == 1 ? 5 * std::max(len, scale) : HUGE_VAL;
  }

  // Whether node c, as an apex candidate for edge s-e on a level that asked about the space box
  // (low corner, high corner), is no candidate or one its corners alone refuse: it then changes
  // nothing for a failure of that advance that its candidates' corners alone made.
  bool refusedByCorners(uint32_t s, uint32_t e, int onLevel, const double* box, uint32_t c) const {
    if (c == s || c == e) return true;
    const double* p = point(c);
    for (int i = 0; i < 3; ++i) {
      if (p[i] < box[i] || p[i] > box[3 + i]) return true;
    }
    if (vorn_turn2(uv(s), uv(e), uv(c)) * hand <= 0) return true;
    const double *ps = point(s), *pe = point(e);
    if (std::max(vorn_pt3_distance(p, ps), vorn_pt3_distance(p, pe)) > reachOf(vorn_pt3_distance(ps, pe), onLevel)) return true;
    return flat(s, e, uv(c)) || !withinTolerance(s, e, uv(c), p, onLevel);
  }

  // The triangle (s, e, c) with c given by its (u, v) and point (c a node, or grid point cNode -1).
  // byFront, when given, tells a refusal the front made (a side taken, a crossing, a node inside)
  // from one its corners alone make (no area, beyond the tolerance), which stands whatever the front.
  bool valid(uint32_t s, uint32_t e, int64_t cNode, const double* cuv, const double* cp, bool* byFront = nullptr) const {
    if (byFront) *byFront = false;
    const double *su = uv(s), *eu = uv(e);
    const double area = vorn_turn2(su, eu, cuv) * hand;
    const double scale = std::max(1e-300, (std::fabs(eu[0] - su[0]) + std::fabs(eu[1] - su[1])));
    if (flat(s, e, cuv)) return false;
    if (cNode >= 0) {
      const uint32_t c = static_cast<uint32_t>(cNode);
      if ((!sideAllowed(s, c) && !index.count(edge_key(c, s))) || (!sideAllowed(c, e) && !index.count(edge_key(e, c)))) {
        if (byFront) *byFront = true;
        return false;
      }
    }
    const double eps = 1e-14 * scale * scale;
    if (!withinTolerance(s, e, cuv, cp, level)) return false;
    if (byFront) *byFront = true;
    // A front node on a new side counts as inside: located nodes along a straight side of the
    // parameters stray from it by rounding only, and the triangle would leave a hole of no area.
    const double onSide[3] = {kOnSide * squared_length(su, eu), kOnSide * squared_length(eu, cuv), kOnSide * squared_length(cuv, su)};
    const double slack[3] = {std::max(eps, onSide[0]), std::max(eps, onSide[1]), std::max(eps, onSide[2])};
    // A node within each side's slack has barycentric weights no lower than minus that slack over
    // the area: it lies within the triangle's box widened by their sum times the box.
    const double widen = (slack[0] + slack[1] + slack[2]) / area;
    double lo[2], hi[2];
    for (int i = 0; i < 2; ++i) {
      lo[i] = std::min({su[i], eu[i], cuv[i]}), hi[i] = std::max({su[i], eu[i], cuv[i]});
      const double w = widen * (hi[i] - lo[i]);
      lo[i] -= w, hi[i] += w;
    }
    liveEdgesInPlane(lo, hi, &nearValid);
    for (uint32_t live : nearValid.edges) {
      const FrontEdge& g = edges[live];
      const double *a = uv(g.a), *b = uv(g.b);
      if (g.a != s && g.b != s && g.a != cNode && g.b != cNode && segments_cross(su, cuv, a, b, eps)) return false;
      if (g.a != e && g.b != e && g.a != cNode && g.b != cNode && segments_cross(cuv, eu, a, b, eps)) return false;
      for (uint32_t n : {g.a, g.b}) {
        if (n == s || n == e || n == cNode) continue;
        const double* p = uv(n);
        const double a0 = vorn_turn2(su, eu, p) * hand, a1 = vorn_turn2(eu, cuv, p) * hand,
                     a2 = vorn_turn2(cuv, su, p) * hand;
        if (a0 >= -slack[0] && a1 >= -slack[1] && a2 >= -slack[2]) return false;
      }
    }
    return true;
  }

  // The node after e where the front turns straight back along s-e, or -1. A loop that overshoots
  // a corner of the parameters and returns (as a short edge past a patch corner does) encloses
  // nothing there: the triangle of no area its three nodes make closes it.
  int64_t spikeNode(uint32_t s, uint32_t e) const {
    const double *su = uv(s), *eu = uv(e);
    const int64_t k = firstEdgeFrom(e, [&](const FrontEdge& g) {
      if (g.b == s) return false;
      const double* cu = uv(g.b);
      const double back = (eu[0] - su[0]) * (cu[0] - eu[0]) + (eu[1] - su[1]) * (cu[1] - eu[1]);
      const double longest = std::max(squared_length(su, eu), squared_length(eu, cu));
      return back < 0 && std::fabs(vorn_turn2(su, eu, cu)) <= kOnSide * longest;
    });
    return k < 0 ? int64_t{-1} : int64_t{edges[static_cast<size_t>(k)].b};
  }

  // The node that closes a front loop of three edges with s-e, or -1: a point inside such a hole
  // would only split it into thinner triangles.
  int64_t holeNode(uint32_t s, uint32_t e) const {
    const int64_t k = firstEdgeFrom(e, [&](const FrontEdge& g) { return g.b != s && index.count(edge_key(g.b, s)) > 0; });
    return k < 0 ? int64_t{-1} : int64_t{edges[static_cast<size_t>(k)].b};
  }

  // The triangle stays within the chord tolerance of the surface at its new sides and middle
  // (on the last level, where only closing the front counts, that is not asked).
  bool withinTolerance(uint32_t s, uint32_t e, const double* cuv, const double* cp, int onLevel) const {
    if (onLevel >= 2) return true;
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
    // An edge that near has p inside its box as filed in space.
    liveEdgesNear(spaceCells, p, p, &nearClear);
    for (uint32_t live : nearClear.edges) {
      const FrontEdge& e = edges[live];
      const double len = vorn_pt3_distance(point(e.a), point(e.b));
      if (vorn_pt3_segment_distance(p, point(e.a), point(e.b)) < 0.35 * std::min(len, spacing)) return false;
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

  // A grid point free to become a node: eligible and not one already.
  bool freePoint(uint32_t g) const { return eligible[g] && f->gridNode[g] < 0; }

  bool advance(uint32_t k) {
    if (work) ++work->advances;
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
    // edge length farther: reusing a node closes the front. Equal scores keep the order they are
    // taken in: nodes by their first live edge's place in the live list, then grid points by number.
    std::vector<PlaneCandidate>& cands = candidates;
    const double reach = reachOf(len, level);
    // Nothing beyond reach of both ends can be taken; a cheap box test keeps the lists short.
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) lo[i] = std::min(ps[i], pe[i]) - reach, hi[i] = std::max(ps[i], pe[i]) + reach;
    auto nearEnough = [&](const double* p) {
      for (int i = 0; i < 3; ++i) {
        if (p[i] < lo[i] || p[i] > hi[i]) return false;
      }
      return true;
    };
    const bool local = std::isfinite(reach) && spaceCells.ready();
    asked.any = false;
    int64_t chosen = -1;
    int32_t chosenGrid = -1;
    size_t tried = 0;
    const int64_t spike = spikeNode(s, e);
    const int64_t hole = spike >= 0 ? -1 : holeNode(s, e);
    // Whether every candidate tried so far was refused by its corners alone.
    bool byCorners = hole < 0;
    bool done = false;
    if (spike >= 0 || (hole >= 0 && valid(s, e, hole, uv(static_cast<uint32_t>(hole)), point(static_cast<uint32_t>(hole))))) {
      chosen = spike >= 0 ? spike : hole;
      done = true;
    }
    // The candidates are read in rings about the ideal apex, each put in order before it is read:
    // the first valid one, or the last of those tried, mostly lies near the ideal apex, and a long
    // edge over a fine grid reaches a great many points it never reads (gathering and ordering
    // them all took the whole grid on each such advance). A ring holds every candidate whose score
    // is within its bound and above the last ring's, so they are read in the order of one list over
    // them all. Only what lies within reach of the edge and in the box of all the points counts: a
    // ring holding that much is the last.
    double target[6];
    bool none = false;
    for (int i = 0; i < 3; ++i) {
      target[i] = std::max(lo[i], everything[i]), target[3 + i] = std::min(hi[i], everything[3 + i]);
      if (!(target[i] <= target[3 + i])) none = true;
    }
    const bool finite = std::isfinite(ideal[0]) && std::isfinite(ideal[1]) && std::isfinite(ideal[2]);
    // Each ring reaches past the nearest candidate met beyond the last by a step that grows twofold
    // from twice the grid's spacing: the ideal apex of a long edge lies far beyond the face, which
    // it meets in a thin strip first, and rings twice as wide as the last would take most of it.
    const double firstStep = 2 * pointCell;
    double step = firstStep, radius = step;
    double readUpTo = -HUGE_VAL;
    bool met = false;
    stamp.resize(f->nodeUV.size() / 2, 0);
    while (!done && !none) {
      // The box of the grid points whose score is within the bound, and of the nodes (a quarter
      // of the edge length farther), padded against the rounding of the distances.
      double glo[3], ghi[3], nlo[3], nhi[3];
      bool last = !finite;
      if (finite) {
        last = true;
        for (int i = 0; i < 3; ++i) {
          const double pad = 1e-9 * (radius + len + std::fabs(ideal[i]));
          glo[i] = std::max(lo[i], ideal[i] - radius - pad), ghi[i] = std::min(hi[i], ideal[i] + radius + pad);
          nlo[i] = std::max(lo[i], ideal[i] - radius - 0.25 * len - pad), nhi[i] = std::min(hi[i], ideal[i] + radius + 0.25 * len + pad);
          if (glo[i] > target[i] || ghi[i] < target[3 + i]) last = false;
        }
      }
      if (last) {
        std::copy(target, target + 3, glo), std::copy(target + 3, target + 6, ghi);
        std::copy(target, target + 3, nlo), std::copy(target + 3, target + 6, nhi);
      }
      const double bound = last ? HUGE_VAL : radius / len;
      // Within this ring and not read in the last.
      double beyond = HUGE_VAL;
      auto inRing = [&](double score) {
        if (last) return !(score <= readUpTo);
        if (score > bound) beyond = std::min(beyond, score);
        return score > readUpTo && score <= bound;
      };
      cands.clear();
      ++stampNow;
      auto takeNode = [&](uint32_t c) {
        if (stamp[c] == stampNow || c == s || c == e) return;
        stamp[c] = stampNow;
        if (vorn_turn2(uv(s), uv(e), uv(c)) * hand <= 0 || !nearEnough(point(c))) return;
        const double score = vorn_pt3_distance(point(c), ideal) / len - 0.25;
        if (inRing(score)) cands.push_back({score, c, -1, cands.size()});
      };
      auto takeGrid = [&](uint32_t g) {
        if (vorn_turn2(uv(s), uv(e), &f->gridUV[2 * g]) * hand <= 0 || !nearEnough(&f->gridPoints[3 * g])) return;
        const double score = vorn_pt3_distance(&f->gridPoints[3 * g], ideal) / len;
        if (inRing(score)) cands.push_back({score, -1, static_cast<int32_t>(g), cands.size()});
      };
      // The nodes of the edges whose start lies in the box, in the live list's order, then the free
      // grid points in their own.
      liveEdgesNear(startCells, nlo, nhi, &nearStart);
      nearOrder.clear();
      for (uint32_t live : nearStart.edges) nearOrder.push_back({livePos[live], edges[live].a});
      std::sort(nearOrder.begin(), nearOrder.end());
      for (const auto& entry : nearOrder) takeNode(entry.second);
      nearGrid.clear();
      gridSpace.gather(glo, ghi, std::numeric_limits<int64_t>::max(), &nearGrid);
      nearGrid.erase(std::remove_if(nearGrid.begin(), nearGrid.end(), [&](uint32_t g) { return !freePoint(g); }), nearGrid.end());
      std::sort(nearGrid.begin(), nearGrid.end());
      for (uint32_t g : nearGrid) takeGrid(g);
      if (work) work->candidates += cands.size(), work->read += nearOrder.size() + nearGrid.size();
      std::sort(cands.begin(), cands.end(), [](const PlaneCandidate& a, const PlaneCandidate& b) { return a.score < b.score || (a.score == b.score && a.at < b.at); });
      for (const PlaneCandidate& cand : cands) {
        if (tried >= kMostTried) break;
        const double* cp = cand.node >= 0 ? point(static_cast<uint32_t>(cand.node)) : &f->gridPoints[3 * static_cast<size_t>(cand.grid)];
        if (std::max(vorn_pt3_distance(cp, ps), vorn_pt3_distance(cp, pe)) > reach) continue;
        if (cand.node >= 0) {
          ++tried;
          bool byFront = false;
          if (valid(s, e, cand.node, uv(static_cast<uint32_t>(cand.node)), point(static_cast<uint32_t>(cand.node)), &byFront)) {
            chosen = cand.node;
            break;
          }
          byCorners = byCorners && !byFront;
          continue;
        }
        const size_t g = static_cast<size_t>(cand.grid);
        ++tried;
        if (!gridClear(cand.grid, spacing[g])) {
          byCorners = false;
          continue;
        }
        bool byFront = false;
        if (valid(s, e, -1, &f->gridUV[2 * g], &f->gridPoints[3 * g], &byFront)) {
          chosenGrid = cand.grid;
          break;
        }
        byCorners = byCorners && !byFront;
      }
      done = last || chosen >= 0 || chosenGrid >= 0 || tried >= kMostTried;
      readUpTo = bound;
      if (!met && beyond < HUGE_VAL) met = true, step = firstStep;
      radius = std::max(radius, met ? beyond * len : 0.0) + step;
      step *= 2;
    }
    uint32_t c;
    if (chosen >= 0) c = static_cast<uint32_t>(chosen);
    else if (chosenGrid >= 0) c = makeNode(chosenGrid);
    else {
      // Every candidate was tried: the same ask fails again until the front changes near it.
      if (local && tried < kMostTried && level < kRememberedLevels) rememberFailure(k, lo, hi, byCorners);
      return false;
    }

    kill(k);
    ++used[pair_key(s, e)];
    closeSide(s, c);
    closeSide(c, e);
    triangles.insert(triangles.end(), {s, e, c});
    refused = keeps && !keeps(&triangles[triangles.size() - 3]);
    coverGrid(s, e, c);
    if (chosenGrid >= 0) ++takenSinceFiled;
    // The cells hold the points free when they were filed; once half of those are taken they are
    // filed again, so that the searches read about as many points as are free, not all the front
    // has passed over (which grow with the face).
    if (2 * takenSinceFiled > filedPoints.size()) fileFreePoints();
    return true;
  }

  // Grid points the new triangle (s, e, c) covers, its sides included, are no longer free.
  void coverGrid(uint32_t s, uint32_t e, uint32_t c) {
    const double *su = uv(s), *eu = uv(e), *cu = uv(c);
    const double longest = std::max({squared_length(su, eu), squared_length(eu, cu), squared_length(cu, su)});
    nearGrid.clear();
    if (vorn_turn2(su, eu, cu) * hand > 1e-3 * longest) {
      // A point it covers lies in its box but for rounding.
      double lo[3], hi[3];
      for (int i = 0; i < 2; ++i) {
        lo[i] = std::min({su[i], eu[i], cu[i]}), hi[i] = std::max({su[i], eu[i], cu[i]});
        const double pad = 1e-7 * (hi[i] - lo[i]) + 1e-10 * std::max(std::fabs(lo[i]), std::fabs(hi[i]));
        lo[i] -= pad, hi[i] += pad;
      }
      double a[3], b[3];
      planeAt(lo, a);
      planeAt(hi, b);
      gridPlane.gather(a, b, std::numeric_limits<int64_t>::max(), &nearGrid);
    } else {
      // A triangle of no area (a spike's) covers the points along its whole line.
      nearGrid = filedPoints;
    }
    for (uint32_t g : nearGrid) {
      if (!freePoint(g)) continue;
      const double* p = &f->gridUV[2 * g];
      if (vorn_turn2(su, eu, p) * hand >= 0 && vorn_turn2(eu, cu, p) * hand >= 0 && vorn_turn2(cu, su, p) * hand >= 0) {
        eligible[g] = 0;
        ++takenSinceFiled;
      }
    }
  }

public:
  // Per grid point: the shortest side of the patches it is a corner of.
  std::vector<double> spacing;
  // Per grid point: 1 while it lies inside the unmeshed part of the face, clear of its loops.
  std::vector<char> eligible;
  // The median grid spacing: the size of triangle the grid asks for.
  double scale = 0.0;

  // Sets up the cells and files the edges so far (the loops'): grid points in space cells of the
  // grid's spacing (else the loop edges' mean length), edges in cells no smaller than the loop
  // edges' median length, in the plane cells of the patches' median sides.
  void indexEdges() {
    double cell = scale;
    if (!(cell > 0) || !std::isfinite(cell)) {
      double sum = 0.0;
      for (const FrontEdge& e : edges) sum += vorn_pt3_distance(point(e.a), point(e.b));
      cell = edges.empty() ? 1.0 : sum / static_cast<double>(edges.size());
    }
    pointCell = cell;
    // Loop edges far longer than the grid's spacing (a face the grid cannot follow) ask about boxes
    // of their own size: in cells of the spacing each ask would walk very many of them.
    if (!edges.empty()) {
      std::vector<double> lengths;
      for (const FrontEdge& e : edges) lengths.push_back(vorn_pt3_distance(point(e.a), point(e.b)));
      std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
      const double median = lengths[lengths.size() / 2];
      if (std::isfinite(median) && median > cell) cell = median;
    }
    const double* origin = edges.empty() ? f->root->box : point(edges[0].a);
    spaceCells.reset(cell, origin);
    // Starts are points: cells of the grid's spacing hold few of them however long the loop edges.
    startCells.reset(pointCell, origin);
    // The plane is scaled so that a median patch is a unit square: the parameters of a surface
    // may run at any rate either way.
    std::vector<double> sides[2];
    for (const VornPatch* p : f->patches) {
      if (p->u1 > p->u0) sides[0].push_back(p->u1 - p->u0);
      if (p->v1 > p->v0) sides[1].push_back(p->v1 - p->v0);
    }
    double scales[2];
    for (int i = 0; i < 2; ++i) {
      double side = 0.0;
      if (!sides[i].empty()) {
        std::nth_element(sides[i].begin(), sides[i].begin() + sides[i].size() / 2, sides[i].end());
        side = sides[i][sides[i].size() / 2];
      } else {
        side = (f->root->box[i + 2] - f->root->box[i]) / std::sqrt(static_cast<double>(f->gridPoints.size() / 3 + 1));
      }
      scales[i] = side > 0 && std::isfinite(1 / side) ? 1 / side : 1.0;
    }
    uScale = scales[0], vScale = scales[1];
    const double planeOrigin[3] = {0.0, 0.0, 0.0};
    planeCells.reset(1.0, planeOrigin);
    failureSpace.reset(cell, origin);
    failurePlane.reset(1.0, planeOrigin);
    for (uint32_t k = 0; k < edges.size(); ++k) file(k);
    // Nodes made later are grid points.
    for (int i = 0; i < 3; ++i) everything[i] = HUGE_VAL, everything[3 + i] = -HUGE_VAL;
    auto cover = [&](const double* p) {
      for (int i = 0; i < 3; ++i) {
        if (std::isfinite(p[i])) everything[i] = std::min(everything[i], p[i]), everything[3 + i] = std::max(everything[3 + i], p[i]);
      }
    };
    for (size_t g = 0; g < f->gridPoints.size() / 3; ++g) cover(&f->gridPoints[3 * g]);
    for (uint32_t n = 0; n < f->nodeTotal(); ++n) cover(point(n));
  }

  // Marks the grid points outside the loops (even-odd in (u, v)) or too near them, and files the
  // others by cells in space and in the plane.
  void markEligible() {
    const size_t count = f->gridPoints.size() / 3;
    eligible.assign(count, 0);
    // The edges by rows of v: a point's ray along u meets only edges of its row.
    double vLow = HUGE_VAL, vHigh = -HUGE_VAL;
    for (const FrontEdge& e : edges) {
      for (uint32_t n : {e.a, e.b}) vLow = std::min(vLow, uv(n)[1]), vHigh = std::max(vHigh, uv(n)[1]);
    }
    const size_t rows = std::max<size_t>(1, edges.size());
    double perRow = vHigh > vLow ? static_cast<double>(rows) / (vHigh - vLow) : 0.0;
    if (!std::isfinite(perRow)) perRow = 0.0;
    auto rowOf = [&](double v) {
      const double r = (v - vLow) * perRow;
      return r <= 0 ? size_t{0} : r >= static_cast<double>(rows - 1) ? rows - 1 : static_cast<size_t>(r);
    };
    std::vector<uint32_t> rowStart(rows + 1, 0), rowEdges;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t k = 0; k < edges.size(); ++k) {
        const double a = uv(edges[k].a)[1], b = uv(edges[k].b)[1];
        for (size_t r = rowOf(std::min(a, b)), last = rowOf(std::max(a, b)); r <= last; ++r) {
          if (pass == 0) ++rowStart[r + 1];
          else rowEdges[rowStart[r]++] = k;
        }
      }
      if (pass == 0) {
        for (size_t r = 0; r < rows; ++r) rowStart[r + 1] += rowStart[r];
        rowEdges.resize(rowStart[rows]);
      } else {
        for (size_t r = rows; r > 0; --r) rowStart[r] = rowStart[r - 1];
        rowStart[0] = 0;
      }
    }
    for (size_t g = 0; g < count; ++g) {
      const double* p = &f->gridUV[2 * g];
      if (f->gridNode[g] >= 0 || p[0] == kVornUnset || p[1] == kVornUnset) continue;
      bool inside = false;
      if (p[1] >= vLow && p[1] <= vHigh) {
        const size_t r = rowOf(p[1]);
        for (uint32_t i = rowStart[r]; i < rowStart[r + 1]; ++i) {
          const FrontEdge& e = edges[rowEdges[i]];
          const double *a = uv(e.a), *b = uv(e.b);
          if (vorn_ray_crosses(a, b, p)) inside = !inside;
        }
      }
      eligible[g] = inside && gridClear(static_cast<int32_t>(g), spacing[g]);
    }
    fileFreePoints();
  }

private:
  // Files the free grid points by cells in space and in the plane; the others can never be taken.
  void fileFreePoints() {
    const size_t count = eligible.size();
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> space(3 * count, none), plane(3 * count, none);
    filedPoints.clear();
    for (uint32_t g = 0; g < count; ++g) {
      if (!freePoint(g)) continue;
      filedPoints.push_back(g);
      std::copy(&f->gridPoints[3 * g], &f->gridPoints[3 * g] + 3, &space[3 * g]);
      planeAt(&f->gridUV[2 * g], &plane[3 * g]);
    }
    const size_t filed = filedPoints.size();
    gridSpace.build(space, pointCell, 4 * filed + 4096);
    gridPlane.build(plane, 1.0, 4 * filed + 4096);
    takenSinceFiled = 0;
  }

  VornPatchFaceter* f;
  // +1 when (u, v) turns counter-clockwise seen from the surface normal, else -1.
  double hand;
  const PlaneTriangleCheck& keeps;
  // A triangle made failed the check: the front stops.
  bool refused = false;
  std::vector<FrontEdge> edges;
  // The live edges in no particular order, and each edge's place there.
  std::vector<uint32_t> liveList;
  std::vector<uint32_t> livePos;
  // Per node the first edge it starts, per edge the next one of its start (-1: none); used-up
  // edges are unlinked as a walk meets them.
  mutable std::vector<int32_t> outFirst;
  mutable std::vector<int32_t> outNext;
  std::unordered_map<uint64_t, uint32_t> index;
  std::vector<uint32_t> stamp;
  uint32_t stampNow = 0;
  std::unordered_map<uint64_t, int> used;
  std::deque<uint32_t> queue;
  int level = 0;
  // Edges by cells in space and in the scaled plane; eligible grid points likewise.
  PatchCells3 spaceCells, planeCells;
  // Edges by their start alone, for the asks about nodes near an advance: each live edge is read
  // once, where its box in space (widened, and large for a long edge) is read in every cell it
  // meets and in boxes far from its start.
  PatchCells3 startCells;
  double uScale = 1.0, vScale = 1.0;
  // The side of the cells the grid points are filed by in space.
  double pointCell = 1.0;
  PatchPointCells gridSpace, gridPlane;
  // The points free when the cells were last filed, in ascending order, and how many of them have
  // been taken since.
  std::vector<uint32_t> filedPoints;
  size_t takenSinceFiled = 0;
  // Per edge and level, its last advance that failed with every candidate tried, while no change
  // met what it asked about: the boxes it asked about, and its number among the failures filed.
  struct Failed {
    bool held = false;
    bool anyPlane = false;
    // Every candidate was refused by its corners alone: only a new front node within the box
    // asked about can change the answer.
    bool byCorners = false;
    uint32_t id = 0;
    FiledBoxes asked;
  };
  std::vector<std::array<Failed, kRememberedLevels>> failed;
  // The failures remembered, by the space and plane boxes they asked about, and each one's edge and
  // level (kRememberedLevels times the edge plus the level).
  PatchCells3 failureSpace, failurePlane;
  std::vector<uint32_t> failureSlots;
  std::vector<uint32_t> nearFailures;
  // The plane boxes the current advance has asked about so far, as one box.
  mutable struct {
    double plane[6];
    bool any = false;
  } asked;
  // Scratch of the asks, one per kind so that none is emptied under another.
  mutable EdgeSet nearValid, nearClear, nearStart;
  std::vector<std::pair<uint32_t, uint32_t>> nearOrder;
  std::vector<uint32_t> nearGrid;
  std::vector<PlaneCandidate> candidates;
  // The box of every grid point and node: no candidate lies outside it.
  double everything[6] = {0, 0, 0, -1, -1, -1};
  PlaneFrontWork* work;
};

}  // namespace

int plane_front_triangles(VornPatchFaceter* f, const std::vector<std::vector<uint32_t>>& loops, std::vector<uint32_t>* out,
                          const PlaneTriangleCheck& keeps, PlaneFrontWork* work) {
  if (f->uClosed || f->vClosed || !f->root) return 0;
  if (f->gridPoints.size() / 3 + f->nodeTotal() > kMaxPlanePoints) return 0;
  for (double c : f->nodeUV) {
    if (c == kVornUnset) return 0;
  }
  const double hand = uv_handedness(f->surface, f->root->box);
  if (hand == 0) return 0;
  const size_t gridCount = f->gridPoints.size() / 3;
  Front front(f, hand, keeps, work);
  front.spacing.assign(gridCount, HUGE_VAL);
  for (const VornPatch* p : f->patches) {
    const double side = 2 * p->halfShortestSide;
    for (int32_t g : {p->c00, p->c10, p->c01, p->c11}) {
      front.spacing[static_cast<size_t>(g)] = std::min(front.spacing[static_cast<size_t>(g)], side);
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
  for (const auto& loop : loops) {
    for (size_t i = 0; i < loop.size(); ++i) {
      if (!front.addLoopEdge(loop[i], loop[(i + 1) % loop.size()])) return 0;
    }
  }
  front.indexEdges();
  front.markEligible();
  // The loops must enclose the face on their left; else the sense does not fit this surface.
  if (front.enclosedArea() <= 0) return 0;
  if (!front.run() || front.triangles.empty()) return 0;
  *out = std::move(front.triangles);
  return 1;
}
