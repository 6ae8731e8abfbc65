// Apex search of patch faceting: the third corner for a front edge, from front nodes registered in
// nearby patches or the patches' corner grid points, checked against the rest of the front.
#include <algorithm>
#include <cmath>
#include <vector>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/patch/patch_front.h"

namespace {

const double* apex_uv(const VornPatchFaceter* f, const PatchApex& apex) {
  return apex.node >= 0 ? f->uvOf(static_cast<uint32_t>(apex.node)) : f->gridParams(apex.grid);
}

// Foot of p on the infinite line a-b and its parameter there (0 at a, 1 at b).
double line_foot(double* foot, const double* p, const double* a, const double* b) {
  double ab[3], ap[3];
  vorn_vec3_diff(ab, b, a);
  vorn_vec3_diff(ap, p, a);
  const double l2 = vorn_vec3_dot(ab, ab);
  const double t = l2 > 0 ? vorn_vec3_dot(ap, ab) / l2 : 0.0;
  for (int i = 0; i < 3; ++i) foot[i] = a[i] + t * ab[i];
  return t;
}

double clamped_foot_distance(const double* p, const double* a, const double* b) {
  double foot[3];
  const double t = std::min(1.0, std::max(0.0, line_foot(foot, p, a, b)));
  for (int i = 0; i < 3; ++i) foot[i] = a[i] + t * (b[i] - a[i]);
  return vorn_pt3_distance(p, foot);
}

// What the apex search asks of every candidate about one edge, worked out once for the edge: its
// vector and squared length (for a candidate's foot on its line), and its ends' parameters and
// the closed directions' periods (for the edge's line in (u, v)). Each candidate is then asked
// the same arithmetic as before, without the edge's part again.
struct EdgeGauge {
  const PatchEdge* edge;
  double ab[3];
  double l2;
  // Both ends' parameters are set; then the first end's, and the edge's span in (u, v) taken the
  // short way round a closed direction.
  bool uvSet;
  const double* a;
  double de[2];
  // The period of each closed direction (0: open).
  double period[2];

  EdgeGauge(const VornPatchFaceter* f, const PatchEdge& e) : edge(&e) {
    for (int i = 0; i < 3; ++i) ab[i] = e.pe[i] - e.ps[i];
    l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    a = f->uvOf(e.s);
    const double* b = f->uvOf(e.e);
    uvSet = a[0] != kVornUnset && a[1] != kVornUnset && b[0] != kVornUnset && b[1] != kVornUnset;
    for (int k = 0; k < 2; ++k) {
      period[k] = period_if_closed(f, k);
      de[k] = b[k] - a[k];
      wrap(k, &de[k]);
    }
  }
  // A difference of parameters taken the short way round a closed direction; within half a
  // period each way the rounding takes nothing off.
  void wrap(int k, double* x) const {
    const double p = period[k];
    if (p > 0 && !(std::fabs(*x) < p / 2)) *x -= p * std::round(*x / p);
  }
};

// p stands at least limit off the edge line and leans inwards (cosine 0.2 or more).
bool stands_inwards(const EdgeGauge& g, const double* p, double limit) {
  const PatchEdge& edge = *g.edge;
  const double* a = edge.ps;
  const double ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double t = g.l2 > 0 ? (ap[0] * g.ab[0] + ap[1] * g.ab[1] + ap[2] * g.ab[2]) / g.l2 : 0.0;
  // Written out: as a loop the compiler keeps d in memory.
  const double d[3] = {p[0] - (a[0] + t * g.ab[0]), p[1] - (a[1] + t * g.ab[1]), p[2] - (a[2] + t * g.ab[2])};
  const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return l >= limit && l > 0 && (d[0] * edge.w[0] + d[1] * edge.w[1] + d[2] * edge.w[2]) / l >= 0.2;
}

// uv lies on the line of the edge in (u, v) beyond either end, taken the short way round a closed
// direction: a grid point there stands on the edge's iso-line ahead of it, where a curving line
// puts it a little off the edge in space, far enough to pass as inwards, yet its triangle is a
// sliver that can fold the front.
bool on_edge_uv_line(const EdgeGauge& g, const double* uv) {
  if (!g.uvSet || uv[0] == kVornUnset || uv[1] == kVornUnset) return false;
  const double* a = g.a;
  const double* de = g.de;
  double dp[2] = {uv[0] - a[0], uv[1] - a[1]};
  g.wrap(0, &dp[0]);
  g.wrap(1, &dp[1]);
  const double cross = de[0] * dp[1] - de[1] * dp[0];
  const double de2 = de[0] * de[0] + de[1] * de[1], dp2 = dp[0] * dp[0] + dp[1] * dp[1];
  if (!(cross * cross <= 1e-24 * de2 * dp2)) return false;
  // Between the ends it is a node the edge runs past, which the front must take in.
  const double t = (de[0] * dp[0] + de[1] * dp[1]) / (de[0] * de[0] + de[1] * de[1]);
  return t < 0 || t > 1;
}

// Live records whose segments may come within reach of the box of points a and b; false when every
// live record was given.
bool records_near(const VornPatchFaceter* f, const double* a, const double* b, double reach, std::vector<uint32_t>* out) {
  const double lo[3] = {std::min(a[0], b[0]) - reach, std::min(a[1], b[1]) - reach, std::min(a[2], b[2]) - reach};
  const double hi[3] = {std::max(a[0], b[0]) + reach, std::max(a[1], b[1]) + reach, std::max(a[2], b[2]) + reach};
  return front_records_near(f, lo, hi, out);
}

// The records to screen for the box lo..hi: near's list when it holds the box (then *wider is set),
// else those a search of the box gives (into out). Near's list holds more, in the same ascending
// order: the records whose boxes, as filed, meet lo..hi are those the search gives, and a caller
// whose own tests do not reject every other record screens the list by those boxes.
const std::vector<uint32_t>& records_around(const VornPatchFaceter* f, const PatchNearRecords* near, const double* lo,
                                            const double* hi, std::vector<uint32_t>* out, bool* wider = nullptr) {
  const bool holds = near_records_hold(f, near, lo, hi);
  if (wider) *wider = holds;
  if (holds) return *near->records;
  front_records_near(f, lo, hi, out);
  return *out;
}

// Corner g stands in for a node other than its own (the end of a front record passing near it),
// and the triangle on the edge to that node leans off the surface, as the surface normal at the
// node shows against the triangle's normal. Turned about the edge, that normal times the node's
// height h over the edge passes eight tolerances (a surface bending evenly turns a triangle that
// keeps the tolerance by at most four over h). Turned along the edge, it leans along the edge
// beyond the normals at the edge's ends by more than they differ plus eight tolerances over h: the
// node lies far past an end round a tight bend, and the sliver to it is folded against by its
// neighbours. A triangle up to about 2.8 tolerances high is never turned away. Nodes made at the
// corner are left to the patch tree, which placed the corner (and asking costs a normal each).
bool stand_in_leans_off_surface(const VornPatchFaceter* f, const EdgeGauge& g, int32_t corner, int32_t node) {
  if (node < 0 || f->gridNode[static_cast<size_t>(corner)] == node) return false;
  const PatchEdge& edge = *g.edge;
  const double* p = f->nodePoint(static_cast<uint32_t>(node));
  const double ap[3] = {p[0] - edge.ps[0], p[1] - edge.ps[1], p[2] - edge.ps[2]};
  const double c[3] = {g.ab[1] * ap[2] - g.ab[2] * ap[1], g.ab[2] * ap[0] - g.ab[0] * ap[2], g.ab[0] * ap[1] - g.ab[1] * ap[0]};
  const double c2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  const double tol = f->tolerance;
  if (!(c2 > 8 * tol * tol * g.l2)) return false;
  const double* uv = f->uvOf(static_cast<uint32_t>(node));
  double n[3], ns[3], ne[3];
  if (uv[0] == kVornUnset || uv[1] == kVornUnset || !kept_node_normal(f, n, static_cast<uint32_t>(node))) return false;
  const double cl = std::sqrt(c2), h = cl / std::sqrt(g.l2);
  const double* d = edge.d;
  // The triangle's direction across the edge, towards the node.
  const double m[3] = {(c[1] * d[2] - c[2] * d[1]) / cl, (c[2] * d[0] - c[0] * d[2]) / cl, (c[0] * d[1] - c[1] * d[0]) / cl};
  const double up = vorn_vec3_dot(n, c) / cl, across = vorn_vec3_dot(n, m);
  if (!(up > 0) || std::fabs(across) * h > 8 * tol * up) return true;
  if (!kept_node_normal(f, ns, edge.s) || !kept_node_normal(f, ne, edge.e)) return false;
  const double along = vorn_vec3_dot(n, d), as = vorn_vec3_dot(ns, d), ae = vorn_vec3_dot(ne, d);
  const double beyond = std::max(along - std::max(as, ae), std::min(as, ae) - along);
  return beyond - std::fabs(ae - as) > 8 * tol / h;
}

// The best corner met so far.
struct Rated {
  bool has = false;
  int32_t grid = -1, node = -1;
  double quality = 0.0, score = HUGE_VAL;
  bool clear = true;
};

// The candidate a corner stands for: its node, the node of its nearest front record, or itself.
// False when rejected.
bool corner_candidate(const VornPatchFaceter* f, const PatchEdge& edge, const VornPatch& p, int32_t g, bool far,
                      const Rated& best, int32_t* node, bool* clear) {
  *node = -1;
  *clear = true;
  const int32_t own = f->gridNode[static_cast<size_t>(g)];
  if (own >= 0) {
    if (!node_on_front(f, static_cast<uint32_t>(own))) return false;
    *node = own;
    return true;
  }
  const int32_t r = f->gridNearRecord[static_cast<size_t>(g)];
  if (r < 0) return true;
  const int32_t n = pick_record_node(f, edge, r);
  if (n < 0) return false;
  *node = n;
  double box[4];
  patch_uv_box(p, box);
  const double* nuv = f->uvOf(static_cast<uint32_t>(n));
  if (!box_contains_uv(f, box, nuv)) {
    *clear = false;
    if (far && nuv[0] != kVornUnset && nuv[1] != kVornUnset) {
      double c[2] = {nuv[0], nuv[1]}, q[3];
      clamp_uv(f, box, c);
      if (f->surface->eval(q, c) && vorn_pt3_distance(q, f->nodePoint(static_cast<uint32_t>(n))) <= 2 * f->tolerance) *clear = true;
    }
  }
  return *clear || !(best.has && best.clear);
}

// A corner that is one of the edge's own ends: nearly half the corners met, as most edges run along
// patch sides. Its node lies on the edge line, which rejects it in the end whatever its grid point.
bool corner_is_edge_end(const VornPatchFaceter* f, const PatchEdge& edge, int32_t g) {
  const int32_t own = f->gridNode[static_cast<size_t>(g)];
  return own == static_cast<int32_t>(edge.s) || own == static_cast<int32_t>(edge.e);
}

// The node stands where grid point g does, at its parameters (a node the front made at g): the
// tests g passed hold for it alike.
bool node_at_grid_point(const VornPatchFaceter* f, uint32_t node, int32_t g) {
  const double* a = f->nodePoint(node);
  const double* b = f->gridPoint(g);
  const double* ua = f->uvOf(node);
  const double* ub = f->gridParams(g);
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && ua[0] == ub[0] && ua[1] == ub[1];
}

void rate_near_corner(const VornPatchFaceter* f, const EdgeGauge& gauge, const VornPatch& p, double limit, int32_t g,
                      Rated* best) {
  const PatchEdge& edge = *gauge.edge;
  if (corner_is_edge_end(f, edge, g)) return;
  if (!stands_inwards(gauge, f->gridPoint(g), limit) || on_edge_uv_line(gauge, f->gridParams(g))) return;
  int32_t node;
  bool clear;
  if (!corner_candidate(f, edge, p, g, false, *best, &node, &clear)) return;
  const double* cp = f->gridPoint(g);
  if (node >= 0) {
    cp = f->nodePoint(static_cast<uint32_t>(node));
    if (!(limit >= 1e-10 && node_at_grid_point(f, static_cast<uint32_t>(node), g)) &&
        (!stands_inwards(gauge, cp, 1e-10) || on_edge_uv_line(gauge, f->uvOf(static_cast<uint32_t>(node))))) {
      return;
    }
  }
  const double q = triangle_quality(edge.ps, edge.pe, cp);
  bool take = !best->has;
  if (!take && best->node < 0 && node >= 0) take = 2 * q > best->quality;
  else if (!take) take = q > best->quality;
  if (take && !stand_in_leans_off_surface(f, gauge, g, node)) *best = {true, g, node, q, HUGE_VAL, clear};
}

void rate_far_corner(const VornPatchFaceter* f, const EdgeGauge& gauge, const VornPatch& p, double h, const double* ideal,
                     int32_t g, Rated* best, bool* clearSeen) {
  const PatchEdge& edge = *gauge.edge;
  if (corner_is_edge_end(f, edge, g)) return;
  if (!stands_inwards(gauge, f->gridPoint(g), h) || on_edge_uv_line(gauge, f->gridParams(g))) return;
  int32_t node;
  bool clear;
  if (!corner_candidate(f, edge, p, g, true, *best, &node, &clear)) return;
  const double* cp = f->gridPoint(g);
  if (node >= 0) {
    cp = f->nodePoint(static_cast<uint32_t>(node));
    if (!node_at_grid_point(f, static_cast<uint32_t>(node), g) &&
        (!stands_inwards(gauge, cp, h) || on_edge_uv_line(gauge, f->uvOf(static_cast<uint32_t>(node))))) {
      return;
    }
  }
  if (clear && !*clearSeen) {
    *clearSeen = true;
    if (best->has && !best->clear) *best = Rated();
  }
  double foot[3];
  const double t = line_foot(foot, cp, edge.ps, edge.pe);
  double score = vorn_pt3_distance(cp, ideal);
  if (t < 0) score += 2 * vorn_pt3_distance(foot, edge.ps);
  else if (t > 1) score += 2 * vorn_pt3_distance(foot, edge.pe);
  const double q = triangle_quality(edge.ps, edge.pe, cp);
  bool take;
  if (!best->has) take = true;
  else if (best->quality < 0.1) take = q > best->quality;
  else take = q > 0.1 && score < best->score;
  if (take && !stand_in_leans_off_surface(f, gauge, g, node)) *best = {true, g, node, q, score, clear};
}

// The best front node registered in the patch: clear of the edge line, leaning inwards, of the best
// triangle quality (the earliest registered on ties).
int32_t best_registered_node(const VornPatchFaceter* f, const EdgeGauge& gauge, const VornPatch& p, double h) {
  const PatchEdge& edge = *gauge.edge;
  int32_t best = -1;
  double bestQ = -1;
  auto rate = [&](uint32_t n) {
    const double* pn = f->nodePoint(n);
    if (!stands_inwards(gauge, pn, h)) return;
    const double q = triangle_quality(edge.ps, edge.pe, pn);
    if (q > bestQ || (q == bestQ && n < static_cast<uint32_t>(best))) bestQ = q, best = static_cast<int32_t>(n);
  };
  if (p.nodeSet < 0) return -1;
  const PatchNodeSet& set = f->nodeSets[static_cast<size_t>(p.nodeSet)];
  auto scan = [&] {
    best = -1, bestQ = -1;
    if (f->nodeCameBack) {
      for (uint32_t n : set.nodes) {
        if (node_on_front(f, n)) rate(n);
      }
      return best;
    }
    // The nodes gone from the front are dropped on the way.
    std::vector<uint32_t>& kept = set.frontNodes;
    size_t k = 0;
    for (uint32_t n : kept) {
      if (!node_on_front(f, n)) continue;
      kept[k++] = n;
      rate(n);
    }
    kept.resize(k);
    return best;
  };
  if (set.nodeTree.empty()) return scan();
  // Many nodes: through their tree, which passes by the boxes too far or too much to the side to
  // beat the best triangle found; a node standing inwards lies ahead of the edge's plane along the
  // inward direction.
  return set.nodeTree.best(f, edge.ps, edge.pe, edge.w, [&](uint32_t n) {
    const double* pn = f->nodePoint(n);
    return stands_inwards(gauge, pn, h) ? triangle_quality(edge.ps, edge.pe, pn) : -1.0;
  });
}

int search_patch_for_apex(const VornPatchFaceter* f, const EdgeGauge& gauge, int32_t patch, bool far, PatchApex* apex) {
  const PatchEdge& edge = *gauge.edge;
  const VornPatch& p = *f->patches[static_cast<size_t>(patch)];
  apex->grid = -1;
  const double h = std::min(std::max(0.1 * edge.length, f->tolerance), p.halfShortestSide);
  const int32_t registered = best_registered_node(f, gauge, p, h);
  if (registered >= 0) {
    apex->node = registered;
    return 1;
  }
  const int32_t corners[4] = {p.c00, p.c10, p.c01, p.c11};
  Rated best;
  if (far) {
    double height = std::sqrt(3.0) / 2 * edge.length;
    if (f->tolerance > height) height = 10 * h;
    double ideal[3];
    for (int i = 0; i < 3; ++i) ideal[i] = (edge.ps[i] + edge.pe[i]) / 2 + edge.w[i] * height;
    bool clearSeen = false;
    for (int32_t g : corners) rate_far_corner(f, gauge, p, h, ideal, g, &best, &clearSeen);
    if (best.has && !clearSeen && best.node >= 0) {
      apex->node = best.node;
      return 0;
    }
  } else {
    // Half the tolerance, or half the patch's box diagonal when that is shorter: the diagonal is at
    // least the distance between two opposite corners, which mostly settles it without the box.
    double limit = f->tolerance / 2;
    if (!(vorn_pt3_distance(f->gridPoint(p.c00), f->gridPoint(p.c11)) >= f->tolerance)) {
      double box3[6];
      patch_box3(f, p, box3);
      limit = std::min(limit, vorn_pt3_distance(box3, box3 + 3) / 2);
    }
    for (int32_t g : corners) rate_near_corner(f, gauge, p, limit, g, &best);
  }
  if (best.has) {
    apex->grid = best.grid;
    if (best.node >= 0) apex->node = best.node;
  }
  return apex->grid >= 0 || apex->node >= 0;
}

// In-plane crossing of the segment P-Q with the front edge E1-E2 in the edge's frame; uvP and uvQ
// are given when the segment ends at a grid point, for the test away from the plane.
bool front_segments_cross(const VornPatchFaceter* f, const PatchEdge& edge, double tol, const double* P, const double* Q,
                          const double* uvP, const double* uvQ, uint32_t e1, uint32_t e2, double* sp, double* ep) {
  const double* E1 = f->nodePoint(e1);
  const double* E2 = f->nodePoint(e2);
  double p[3], q[3], a[3], b[3];
  edge.local(p, P), edge.local(q, Q), edge.local(a, E1), edge.local(b, E2);
  if ((a[2] > tol && b[2] > tol) || (a[2] < -tol && b[2] < -tol)) {
    if (!uvP || !uvQ || !f->root) return false;
    const double* ua = f->uvOf(e1);
    const double* ub = f->uvOf(e2);
    for (const double* x : {uvP, uvQ, ua, ub}) {
      if (x[0] == kVornUnset || x[1] == kVornUnset) return false;
    }
    const double* box = f->root->box;
    if (std::fabs(uvQ[0] - uvP[0]) > (box[2] - box[0]) / 2 || std::fabs(uvQ[1] - uvP[1]) > (box[3] - box[1]) / 2) return false;
    const double r[2] = {uvQ[0] - uvP[0], uvQ[1] - uvP[1]}, s[2] = {ub[0] - ua[0], ub[1] - ua[1]};
    const double cr = r[0] * s[1] - r[1] * s[0];
    if (std::fabs(cr) < 1e-10) return false;
    const double w[2] = {ua[0] - uvP[0], ua[1] - uvP[1]};
    const double t = (w[0] * s[1] - w[1] * s[0]) / cr, u = (w[0] * r[1] - w[1] * r[0]) / cr;
    if (!(t > 0 && t < 1 && u > 0 && u < 1)) return false;
    *sp = t, *ep = u;
    return true;
  }
  const double r[2] = {q[0] - p[0], q[1] - p[1]}, s[2] = {b[0] - a[0], b[1] - a[1]};
  if (std::hypot(r[0], r[1]) < 1e-10 || std::hypot(s[0], s[1]) < 1e-10) return false;
  const double cr = r[0] * s[1] - r[1] * s[0];
  if (std::fabs(cr) < 1e-10) return false;
  const double w[2] = {a[0] - p[0], a[1] - p[1]};
  double t = (w[0] * s[1] - w[1] * s[0]) / cr, u = (w[0] * r[1] - w[1] * r[0]) / cr;
  if (t >= 0 && t <= 1 && u >= 0 && u <= 1) {
    *sp = t, *ep = u;
    return true;
  }
  if (t < -0.5 || t > 1.5 || u < -0.5 || u > 1.5) return false;
  t = std::min(1.0, std::max(0.0, t));
  u = std::min(1.0, std::max(0.0, u));
  double x[3], y[3];
  for (int i = 0; i < 3; ++i) x[i] = P[i] + t * (Q[i] - P[i]), y[i] = E1[i] + u * (E2[i] - E1[i]);
  if (!(vorn_pt3_distance(x, y) < f->tolerance)) return false;
  const bool apart = t < 0.5 ? vorn_pt3_distance(y, P) >= f->tolerance : vorn_pt3_distance(y, E2) >= f->tolerance;
  if (!apart) return false;
  *sp = t, *ep = u;
  return true;
}

// The front record first crossed by the segment P-Q (records touching an excluded node skipped).
int32_t first_crossed_edge(const VornPatchFaceter* f, const PatchEdge& edge, double refLength, const int32_t* excluded,
                           int excludedCount, const double* P, const double* Q, const double* uvP, const double* uvQ,
                           double limit, const PatchNearRecords* nearRecords) {
  const double pq = vorn_pt3_distance(P, Q);
  int32_t best = -1;
  double bestT = HUGE_VAL;
  // The crossing tolerance never exceeds twice the chord tolerance.
  const double reach = 2 * f->tolerance;
  const double lo[3] = {std::min(P[0], Q[0]) - reach, std::min(P[1], Q[1]) - reach, std::min(P[2], Q[2]) - reach};
  const double hi[3] = {std::max(P[0], Q[0]) + reach, std::max(P[1], Q[1]) + reach, std::max(P[2], Q[2]) + reach};
  bool wider;
  const std::vector<uint32_t>& near = records_around(f, nearRecords, lo, hi, &f->index.crossed, &wider);
  const PatchScreenBox screen(lo, hi);
  const double* filed = wider ? nearRecords->boxes->data() : nullptr;
  // Across the segment in the edge's plane: a record whose ends both lie farther than the
  // crossing tolerance (at most twice the chord tolerance) to one side of the segment's line
  // there neither crosses it nor comes within the tolerance of it. Unless the crossing may be
  // sought in the parameters (a segment to a grid point), such a record needs no test in the
  // edge's frame: a long thin triangle's box holds many of them.
  double across[3], PQ[3];
  vorn_vec3_diff(PQ, Q, P);
  vorn_vec3_cross(across, edge.z, PQ);
  const bool sided = !(uvP && uvQ && f->root);
  const double side = 2.002 * f->tolerance * vorn_vec3_length(across);
  for (size_t k = 0; k < near.size(); ++k) {
    const uint32_t r = near[k];
    // The search's own test on the records of the wider list (most of them miss).
    if (wider && !screen.meets(filed + 6 * k)) continue;
    const uint32_t o = static_cast<uint32_t>(front_record(f, r)[2]);
    const uint32_t t = static_cast<uint32_t>(front_end_node(f, static_cast<int32_t>(r)));
    const double* E1 = f->nodePoint(o);
    const double* E2 = f->nodePoint(t);
    if (sided) {
      const double s1 = (E1[0] - P[0]) * across[0] + (E1[1] - P[1]) * across[1] + (E1[2] - P[2]) * across[2];
      const double s2 = (E2[0] - P[0]) * across[0] + (E2[1] - P[1]) * across[1] + (E2[2] - P[2]) * across[2];
      if ((s1 > side && s2 > side) || (s1 < -side && s2 < -side)) continue;
    }
    bool skip = false;
    for (int i = 0; i < excludedCount; ++i) skip = skip || excluded[i] == static_cast<int32_t>(o) || excluded[i] == static_cast<int32_t>(t);
    if (skip) continue;
    const double el = vorn_pt3_distance(E1, E2);
    double A = std::min({f->tolerance * std::max(1.0, std::max(pq, el) / refLength), std::min(pq, el), 2 * f->tolerance});
    if (limit > 0) A = std::min(A, limit);
    if (segment_boxes_apart(P, Q, E1, E2, A)) continue;
    double sp, ep;
    if (!front_segments_cross(f, edge, A, P, Q, uvP, uvQ, o, t, &sp, &ep)) continue;
    if (sp < 0 || sp > 1 || ep < 0 || ep > 1) continue;
    if (sp < bestT) bestT = sp, best = static_cast<int32_t>(r);
  }
  return best;
}

int32_t first_crossed_node(const VornPatchFaceter* f, const PatchEdge& edge, double refLength, const int32_t* excluded,
                           int excludedCount, const double* P, const double* Q, const double* uvP, const double* uvQ,
                           double limit, const PatchNearRecords* near) {
  const int32_t r = first_crossed_edge(f, edge, refLength, excluded, excludedCount, P, Q, uvP, uvQ, limit, near);
  return r < 0 ? -1 : pick_record_node(f, edge, r);
}

// Follows the front nodes whose edges the segment from node `from` to the apex crosses, until a
// segment crosses nothing; a node two steps back again means a swing, settled by heights.
int crossing_chain(const VornPatchFaceter* f, const PatchEdge& edge, uint32_t from, const PatchApex& apex, double limit,
                   const PatchNearRecords* near, int32_t* out) {
  *out = -1;
  const double* P = f->nodePoint(from);
  const double* uvP = f->uvOf(from);
  const bool toGrid = apex.node < 0;
  const int32_t excluded[2] = {static_cast<int32_t>(from), apex.node};
  int32_t c = first_crossed_node(f, edge, edge.length, excluded, 2, P, apex_point(f, apex), uvP,
                                 toGrid ? apex_uv(f, apex) : nullptr, limit, near);
  int32_t before = -1;
  const uint32_t rounds = f->recordCount();
  for (uint32_t i = 0; c >= 0 && i < rounds; ++i) {
    const int32_t ex[2] = {static_cast<int32_t>(from), c};
    const int32_t c2 =
        first_crossed_node(f, edge, edge.length, ex, 2, P, f->nodePoint(static_cast<uint32_t>(c)), nullptr, nullptr, limit, near);
    if (c2 < 0) break;
    if (c2 == before) {
      double lc[3], l2[3];
      edge.local(lc, f->nodePoint(static_cast<uint32_t>(c)));
      edge.local(l2, f->nodePoint(static_cast<uint32_t>(c2)));
      const double hc = std::fabs(lc[2]) / f->tolerance, h2 = std::fabs(l2[2]) / f->tolerance;
      if (hc > 2 * h2) c = c2;
      else if (h2 > 2 * hc) break;
      else if (hc > 2 && h2 > 2) c = -1;
      else return 0;
      break;
    }
    before = c;
    c = c2;
  }
  *out = c;
  return 1;
}

// q lies on the segment p-r: nearly in line (sine at most limit) and between (cosine -0.9 or less).
bool lies_between(const double* p, const double* q, const double* r, double limit) {
  const double u[2] = {p[0] - q[0], p[1] - q[1]}, v[2] = {r[0] - q[0], r[1] - q[1]};
  const double lu = std::hypot(u[0], u[1]), lv = std::hypot(v[0], v[1]);
  if (!(lu > 0 && lv > 0)) return false;
  const double sine = std::fabs(u[0] * v[1] - u[1] * v[0]) / (lu * lv);
  const double cosine = (u[0] * v[0] + u[1] * v[1]) / (lu * lv);
  return sine <= limit && cosine <= -0.9;
}

// The descent finds this leaf for uv. Most edges run along patch sides, their middles on a
// dividing line: the ends' own leaves settle them without a descent.
bool leaf_finds(const VornPatchFaceter* f, int32_t patch, const double* uv) {
  const VornPatch& p = *f->patches[static_cast<size_t>(patch)];
  return descent_passes(f, p.u0, p.v0, p.u1, p.v1, uv);
}

// The leaf for uv near node n: the descent starts from the node whose dividing line runs through
// n's grid point when it passes there (mostly: an edge's middle lies near its end), levels below
// the root; else from the root.
int32_t leaf_near_node(const VornPatchFaceter* f, uint32_t n, const double* uv) {
  const int32_t g = n < f->nodeGrid.size() ? f->nodeGrid[n] : -1;
  const VornPatchNode* start = g >= 0 && static_cast<size_t>(g) < f->gridStart.size() ? f->gridStart[static_cast<size_t>(g)] : nullptr;
  const bool passes = start && descent_passes(f, start->box[0], start->box[1], start->box[2], start->box[3], uv);
  return find_leaf(passes ? start : f->root, uv);
}

}  // namespace

bool descent_passes(const VornPatchFaceter* f, double u0, double v0, double u1, double v1, const double* uv) {
  // The descent sends a point on a dividing line to the lower side: it passes through a box for
  // the points of it but those on a lower side that is not the root's.
  const double* root = f->root->box;
  return (uv[0] > u0 || (uv[0] == u0 && u0 == root[0])) && uv[0] <= u1 && (uv[1] > v0 || (uv[1] == v0 && v0 == root[1])) &&
         uv[1] <= v1;
}

bool near_records_hold(const VornPatchFaceter* f, const PatchNearRecords* near, const double* lo, const double* hi) {
  const PatchFrontIndex& ix = f->index;
  return near && near->records && near->changes == ix.frontChanges &&
         (near->records != &ix.nearRecords || near->version == ix.nearVersion) &&
         (lo[0] >= near->lo[0]) & (lo[1] >= near->lo[1]) & (lo[2] >= near->lo[2]) & (hi[0] <= near->hi[0]) &
             (hi[1] <= near->hi[1]) & (hi[2] <= near->hi[2]);
}

void gather_triangle_records(const VornPatchFaceter* f, const double* a, const double* b, const double* c, double reach,
                             std::vector<uint32_t>* list, std::vector<double>* boxes, PatchNearRecords* near) {
  for (int i = 0; i < 3; ++i) {
    near->lo[i] = std::min(std::min(a[i], b[i]), c[i]) - reach;
    near->hi[i] = std::max(std::max(a[i], b[i]), c[i]) + reach;
  }
  // A box too large for the cells gives the whole front: each check then searches for itself.
  // Otherwise the list is taken as the index gives it, the kept list of a wider box included: the
  // checks screen it by their own boxes, and copying out the triangle's part cost more than those
  // screens.
  const double lo[3] = {near->lo[0], near->lo[1], near->lo[2]}, hi[3] = {near->hi[0], near->hi[1], near->hi[2]};
  const PatchRecordList found = front_records_list(f, lo, hi, list, boxes);
  near->records = found.records;
  near->boxes = found.boxes;
  if (found.records) {
    patch_copy3(near->lo, found.lo);
    patch_copy3(near->hi, found.hi);
  }
  near->changes = f->index.frontChanges;
  near->version = found.version;
  near->quiet = PatchFrontQuiet();
}

int find_apex_candidates(VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex) {
  apex->node = apex->grid = -1;
  int32_t ps = patch_of_node(f, edge.s), pe = patch_of_node(f, edge.e);
  if (ps < 0 && pe < 0) return 0;
  if (ps < 0) ps = pole_patch(f, pe, f->uvOf(edge.s));
  if (pe < 0) pe = pole_patch(f, ps, f->uvOf(edge.e));
  if (ps < 0 || pe < 0) return 0;
  const bool far = patches_touch(f, ps, pe) == 0;
  double mid[2], d[2];
  uv_midpoint(f, mid, edge.s, edge.e, d);
  const double* box = f->root->box;
  const bool midInside = mid[0] != kVornUnset && mid[1] != kVornUnset && mid[0] >= box[0] && mid[0] <= box[2] &&
                         mid[1] >= box[1] && mid[1] <= box[3];
  const int32_t midPatch = !midInside               ? -1
                           : leaf_finds(f, ps, mid) ? ps
                           : leaf_finds(f, pe, mid) ? pe
                                                    : leaf_near_node(f, edge.s, mid);
  const int32_t m = ps == pe ? ps : midPatch;
  const EdgeGauge gauge(f, edge);
  if (m >= 0 && search_patch_for_apex(f, gauge, m, far, apex)) return 1;
  if (midPatch < 0) return apex->grid >= 0 || apex->node >= 0;
  // Next, the patches beyond, to the left of the edge in (u, v).
  const double l = std::hypot(d[0], d[1]);
  if (!(l > 0)) return apex->grid >= 0 || apex->node >= 0;
  const double left[2] = {-d[1] / l, d[0] / l};
  double exitUV[2];
  const int32_t B = exit_patch(f, midPatch, mid, left, exitUV);
  if (B < 0 || B == midPatch) return apex->grid >= 0 || apex->node >= 0;
  PatchApex found = *apex;
  if (search_patch_for_apex(f, gauge, B, far, &found)) {
    *apex = found;
    return 1;
  }
  if (found.node >= 0) apex->node = found.node;
  const int32_t D = exit_patch(f, B, exitUV, left);
  if (D >= 0 && D != B) {
    found = *apex;
    if (search_patch_for_apex(f, gauge, D, far, &found) || found.node >= 0) *apex = found;
  }
  return apex->grid >= 0 || apex->node >= 0;
}

int32_t pick_record_node(const VornPatchFaceter* f, const PatchEdge& edge, int32_t record) {
  if (record < 0 || !front_segment_live(f, static_cast<uint32_t>(record))) return -1;
  const int32_t o = front_record(f, static_cast<uint32_t>(record))[2];
  const int32_t t = front_end_node(f, record);
  const bool oEnd = o == static_cast<int32_t>(edge.s) || o == static_cast<int32_t>(edge.e);
  const bool tEnd = t == static_cast<int32_t>(edge.s) || t == static_cast<int32_t>(edge.e);
  // The far end of a record from the edge's own end node is an apex only ahead of the edge: near a
  // pole, where the edges are shorter than the tolerance, a side passing that end node within the
  // tolerance counts as crossing the record, whose far end may lie back over the triangle beside.
  if (oEnd != tEnd) {
    const int32_t far = oEnd ? t : o;
    return inwardness(f, f->nodePoint(static_cast<uint32_t>(far)), edge) > 0 ? far : -1;
  }
  const double* po = f->nodePoint(static_cast<uint32_t>(o));
  const double* pt = f->nodePoint(static_cast<uint32_t>(t));
  const double io = inwardness(f, po, edge), it = inwardness(f, pt, edge);
  if (!(io > 0)) return it > 0 ? t : -1;
  if (!(it > 0)) return o;
  double fo[3], ft[3];
  const double so = line_foot(fo, po, edge.ps, edge.pe), st = line_foot(ft, pt, edge.ps, edge.pe);
  const bool oIn = so > 0 && so < 1, tIn = st > 0 && st < 1;
  if (oIn != tIn) return oIn ? o : t;
  if (oIn) return vorn_pt3_distance(po, fo) <= vorn_pt3_distance(pt, ft) ? o : t;
  return io >= it ? o : t;
}

int32_t nearest_front_node(const VornPatchFaceter* f, const PatchEdge& edge) {
  double inLimit = 0.6, outLimit = 0.6;
  std::vector<uint32_t>& near = f->index.nearest;
  for (int pass = 0; pass < 3; ++pass) {
    // Rings round the edge, widened until the nearest node found lies within the ring (nodes
    // beyond are farther) or the ring holds the whole front.
    for (double reach = std::max(edge.length, f->index.records.cell());; reach *= 4) {
      const bool local = records_near(f, edge.ps, edge.pe, reach, &near);
      double bestInRejected = -HUGE_VAL, bestOutRejected = HUGE_VAL;
      int32_t best = -1;
      double bestDist = HUGE_VAL;
      for (uint32_t r : near) {
        if (r == edge.record) continue;
        const int32_t n = front_record(f, r)[2];
        if (n == static_cast<int32_t>(edge.s) || n == static_cast<int32_t>(edge.e)) continue;
        const double* p = f->nodePoint(static_cast<uint32_t>(n));
        double foot[3], d[3];
        const double t = std::min(1.0, std::max(0.0, line_foot(foot, p, edge.ps, edge.pe)));
        for (int i = 0; i < 3; ++i) foot[i] = edge.ps[i] + t * (edge.pe[i] - edge.ps[i]);
        vorn_vec3_diff(d, p, foot);
        const double E = vorn_vec3_length(d);
        if (!(E > 0)) continue;
        const double in = vorn_vec3_dot(d, edge.w) / E, out = std::fabs(vorn_vec3_dot(d, edge.n)) / E;
        if (in < inLimit) {
          bestInRejected = std::max(bestInRejected, in);
          continue;
        }
        if (out > outLimit) {
          bestOutRejected = std::min(bestOutRejected, out);
          continue;
        }
        if (E <= bestDist) bestDist = E, best = n;
      }
      if (best >= 0 && (!local || bestDist < reach)) return best;
      if (local) continue;
      // The whole front had no node: the next pass relaxes the limits to what came nearest.
      if (bestInRejected > -HUGE_VAL) inLimit = bestInRejected;
      if (bestOutRejected < HUGE_VAL) outLimit = bestOutRejected;
      break;
    }
  }
  return -1;
}

int check_near_vertex(const VornPatchFaceter* f, const PatchEdge& edge, uint32_t x, uint32_t y, PatchApex* apex,
                      bool reversed, const PatchNearRecords* nearRecords) {
  const double tol = f->tolerance;
  const double* px = f->nodePoint(x);
  const uint32_t rounds = f->nodeTotal() + 1;
  for (uint32_t round = 0; round < rounds; ++round) {
    const double* pa = apex_point(f, *apex);
    if (apex->node >= 0) {
      const uint32_t an = static_cast<uint32_t>(apex->node);
      if ((reversed ? front_edge_between(f, x, an) : front_edge_between(f, an, x)) >= 0) return 1;
    }
    const double apexToX = vorn_pt3_distance(pa, px);
    int32_t found = -1;
    const double lo[3] = {std::min(px[0], pa[0]) - tol, std::min(px[1], pa[1]) - tol, std::min(px[2], pa[2]) - tol};
    const double hi[3] = {std::max(px[0], pa[0]) + tol, std::max(px[1], pa[1]) + tol, std::max(px[2], pa[2]) + tol};
    // A record beyond the search's has its start node outside the box, which the test below rejects;
    // in a wider list, one whose box as filed misses the box has it outside too (the start node
    // lies in its box), and is passed over by that box alone.
    bool wider;
    const std::vector<uint32_t>& near = records_around(f, nearRecords, lo, hi, &f->index.nearSide, &wider);
    const PatchScreenBox screen(lo, hi);
    const double* filed = wider ? nearRecords->boxes->data() : nullptr;
    for (size_t i = 0; i < near.size() && found < 0; ++i) {
      if (wider && !screen.meets(filed + 6 * i)) continue;
      const int32_t m = front_record(f, near[i])[2];
      if (m == static_cast<int32_t>(x) || m == static_cast<int32_t>(y) || m == apex->node) continue;
      const double* pm = f->nodePoint(static_cast<uint32_t>(m));
      // Most nodes met lie outside: tested axis by axis, stopping at the first miss.
      if (!(pm[0] >= lo[0] && pm[0] <= hi[0] && pm[1] >= lo[1] && pm[1] <= hi[1] && pm[2] >= lo[2] && pm[2] <= hi[2])) continue;
      double foot[3];
      const double t = line_foot(foot, pm, pa, px);
      if (!(t > 0 && t < 1)) continue;
      if (t < 0.5 ? vorn_pt3_distance(pm, pa) < tol : vorn_pt3_distance(pm, px) < tol) continue;
      if (!(vorn_pt3_distance(pm, foot) < tol)) continue;
      if (triangle_quality(pm, px, f->nodePoint(y)) < 1e-10) continue;
      // A node on the new side between x and the apex is nearer x: it becomes the apex.
      if (!(vorn_pt3_distance(pm, px) < apexToX)) continue;
      // Near the new side yet behind the edge: where the front's edges are shorter than the
      // tolerance, a node beyond the edge's other end comes within the tolerance of that side, and a
      // triangle to it would lie back over the one beside.
      if (!(inwardness(f, pm, edge) > 0)) continue;
      found = m;
    }
    if (found < 0) return 1;
    apex->node = found;
    apex->grid = -1;
  }
  return 0;
}

int clear_triangle(const VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex, const PatchNearRecords* nearRecords) {
  const double tol = f->tolerance;
  const uint32_t count = f->recordCount();
  std::vector<int32_t>& tried = f->index.tried;
  tried.clear();
  if (apex->node >= 0) tried.push_back(apex->node);
  for (uint32_t round = 0; round + 1 < count; ++round) {
    const double* pa = apex_point(f, *apex);
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(std::min(pa[i], edge.ps[i]), edge.pe[i]) - tol;
      hi[i] = std::max(std::max(pa[i], edge.ps[i]), edge.pe[i]) + tol;
    }
    // The parameter box of the triangle, made when a node in its space box first asks for it
    // (rarely: it costs surface evaluations round a closed direction).
    double box[4] = {kVornUnset, kVornUnset, kVornUnset, kVornUnset};
    bool boxMade = false;
    auto uv_box = [&]() -> const double* {
      if (boxMade) return box;
      boxMade = true;
      box_add_uv(f, box, f->uvOf(edge.s));
      box_add_uv(f, box, f->uvOf(edge.e));
      box_add_uv(f, box, apex_uv(f, *apex));
      for (int k = 0; k < 2; ++k) {
        if (box[k] == kVornUnset) continue;
        const double grow = (box[k + 2] - box[k]) / 10;
        box[k] -= grow, box[k + 2] += grow;
      }
      return box;
    };
    // The triangle in the edge's frame, made when a node near its plane first asks for it (most
    // rounds find none in its box).
    double la[3], ls[3], le[3], es[2] = {0, 0}, as[2] = {0, 0}, area = 0.0;
    bool frameMade = false;
    auto make_frame = [&] {
      if (frameMade) return;
      frameMade = true;
      edge.local(la, pa), edge.local(ls, edge.ps), edge.local(le, edge.pe);
      es[0] = le[0] - ls[0], es[1] = le[1] - ls[1], as[0] = la[0] - ls[0], as[1] = la[1] - ls[1];
      area = es[0] * as[1] - es[1] * as[0];
    };
    int32_t next = -1;
    // A record beyond the search's has its start node outside the box, which the test below rejects
    // (in a wider list, as its box as filed shows).
    bool wider;
    const std::vector<uint32_t>& near = records_around(f, nearRecords, lo, hi, &f->index.nearTriangle, &wider);
    const PatchScreenBox screen(lo, hi);
    const double* filed = wider ? nearRecords->boxes->data() : nullptr;
    for (size_t i = 0; i < near.size() && next < 0; ++i) {
      if (wider && !screen.meets(filed + 6 * i)) continue;
      const int32_t b = front_record(f, near[i])[2];
      if (b == static_cast<int32_t>(edge.s) || b == static_cast<int32_t>(edge.e) || b == apex->node) continue;
      const double* pb = f->nodePoint(static_cast<uint32_t>(b));
      bool inBox = true;
      for (int i = 0; i < 3 && inBox; ++i) inBox = pb[i] >= lo[i] && pb[i] <= hi[i];
      if (!inBox || !box_reaches_uv(f, uv_box(), f->uvOf(static_cast<uint32_t>(b)), tol)) continue;
      double lb[3];
      edge.local(lb, pb);
      if (std::fabs(lb[2]) > 2 * tol || patch_of_node(f, static_cast<uint32_t>(b)) < 0) continue;
      make_frame();
      if (std::fabs(area) < 1e-15) return 0;
      const double bs[2] = {lb[0] - ls[0], lb[1] - ls[1]};
      const double l1 = (bs[0] * as[1] - bs[1] * as[0]) / area, l2 = (es[0] * bs[1] - es[1] * bs[0]) / area;
      bool counts = l1 >= 0 && l2 >= 0 && l1 + l2 <= 1;
      if (!counts && apex->node >= 0) {
        const uint32_t an = static_cast<uint32_t>(apex->node);
        counts = (lies_between(ls, lb, la, tol) && front_edge_between(f, an, edge.s) < 0 && !lies_between(ls, le, lb, tol)) ||
                 (lies_between(le, lb, la, tol) && front_edge_between(f, edge.e, an) < 0 && !lies_between(le, ls, lb, tol));
      } else if (!counts) {
        counts = lies_between(ls, lb, la, tol) || lies_between(le, lb, la, tol);
      }
      if (!counts || !(inwardness(f, pb, edge) > 1e-10)) continue;
      if (std::find(tried.begin(), tried.end(), b) != tried.end()) continue;
      if (std::fabs(es[0] * bs[1] - es[1] * bs[0]) < 1e-15) continue;
      next = b;
    }
    if (next < 0) return 1;
    apex->node = next;
    apex->grid = -1;
    tried.push_back(next);
  }
  return 0;
}

int resolve_crossings(const VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex, const PatchNearRecords* near) {
  double limit = -1.0;
  std::vector<int32_t>& history = f->index.history;
  history.assign(1, apex->node);
  for (int pass = 0; pass < 4; ++pass) {
    if (apex->node < 0 && apex->grid < 0) return 0;
    int32_t a = -1, b = -1;
    if (!crossing_chain(f, edge, edge.s, *apex, limit, near, &a) || !crossing_chain(f, edge, edge.e, *apex, limit, near, &b)) {
      return 0;
    }
    if (a < 0 && b < 0) return 1;
    bool aStands = false, bStands = false;
    if (a >= 0) {
      const int32_t ex[2] = {static_cast<int32_t>(edge.e), a};
      aStands = first_crossed_edge(f, edge, edge.length, ex, 2, edge.pe, f->nodePoint(static_cast<uint32_t>(a)), nullptr, nullptr,
                                   limit, near) < 0;
    }
    if (b >= 0) {
      const int32_t ex[2] = {static_cast<int32_t>(edge.s), b};
      bStands = first_crossed_edge(f, edge, edge.length, ex, 2, edge.ps, f->nodePoint(static_cast<uint32_t>(b)), nullptr, nullptr,
                                   limit, near) < 0;
    }
    if (aStands) {
      apex->node = a;
      if (bStands && b != a &&
          clamped_foot_distance(f->nodePoint(static_cast<uint32_t>(b)), edge.ps, edge.pe) <
              clamped_foot_distance(f->nodePoint(static_cast<uint32_t>(a)), edge.ps, edge.pe)) {
        apex->node = b;
      }
      apex->grid = -1;
      return 1;
    }
    if (bStands) {
      apex->node = b;
      apex->grid = -1;
      return 1;
    }
    // Both set aside: the one lower over the edge's plane, and a tighter crossing tolerance.
    auto height = [&](int32_t n) {
      double l[3];
      edge.local(l, f->nodePoint(static_cast<uint32_t>(n)));
      return std::fabs(l[2]);
    };
    int32_t chosen;
    if (a >= 0 && b >= 0) chosen = height(a) < height(b) ? a : b;
    else chosen = a >= 0 ? a : b;
    const double larger = std::max(a >= 0 ? height(a) : 0.0, b >= 0 ? height(b) : 0.0);
    apex->node = chosen;
    apex->grid = -1;
    const int32_t twoBefore = history.size() >= 2 ? history[history.size() - 2] : -2;
    if (chosen == twoBefore) {
      const int32_t prevNode = history.back();
      if (prevNode >= 0) {
        const double dp = clamped_foot_distance(f->nodePoint(static_cast<uint32_t>(prevNode)), edge.ps, edge.pe);
        const double dc = clamped_foot_distance(f->nodePoint(static_cast<uint32_t>(chosen)), edge.ps, edge.pe);
        if (dp < dc && dc > 0 && dp / dc < 0.75) apex->node = prevNode;
      }
      return 1;
    }
    history.push_back(chosen);
    limit = 1.5 * larger;
  }
  return 0;
}
