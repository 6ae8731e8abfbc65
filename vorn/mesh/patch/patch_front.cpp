// Advancing front of patch faceting: the front's records, and the step that cuts one triangle off
// a front edge and moves the front inwards through its apex.
#include "vorn/mesh/patch/patch_front.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornObject.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/patch/patch_refine.h"
#include "vorn/mesh/patch/triangle_sides.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

constexpr int kPrev = 0, kNext = 1, kNode = 2, kLoop = 3;

// The least quality of a triangle that closes a front corner with a neighbour node before any apex
// search: a right isosceles one has 0.5, a sliver the refinement would split much less.
constexpr double kCornerQuality = 0.4;

// The grid point node n was made at, or -1.
int32_t grid_of_node(const VornPatchFaceter* f, uint32_t n) { return n < f->nodeGrid.size() ? f->nodeGrid[n] : -1; }

void unit_diff(double* out, const double* to, const double* from) {
  vorn_vec3_diff(out, to, from);
  const double l = vorn_vec3_length(out);
  if (l > 0) vorn_vec3_scale(out, out, 1 / l);
}

// Foot of p on the segment a-b, clamped to its ends; how far along it lies (0 at a, 1 at b).
double clamped_foot(double* foot, const double* p, const double* a, const double* b) {
  double ab[3], ap[3];
  vorn_vec3_diff(ab, b, a);
  vorn_vec3_diff(ap, p, a);
  const double l2 = vorn_vec3_dot(ab, ab);
  const double t = l2 > 0 ? std::min(1.0, std::max(0.0, vorn_vec3_dot(ap, ab) / l2)) : 0.0;
  for (int i = 0; i < 3; ++i) foot[i] = a[i] + t * ab[i];
  return t;
}

// Distance of p from the infinite line through a and b.
double line_distance(const double* p, const double* a, const double* b) {
  double ab[3], ap[3], c[3];
  vorn_vec3_diff(ab, b, a);
  vorn_vec3_diff(ap, p, a);
  const double l = vorn_vec3_length(ab);
  if (l <= 0) return vorn_vec3_length(ap);
  vorn_vec3_cross(c, ab, ap);
  return vorn_vec3_length(c) / l;
}

int32_t rec(const VornPatchFaceter* f, int32_t r, int field) {
  return r < 0 ? -1 : front_record(f, static_cast<uint32_t>(r))[field];
}

// node_normal of a node with both parameters set, kept with the parameters it was found for: each
// node ends several front edges, and each edge asks for the normals of both ends.
// The normal kept for a node, answered here when it was found for the node's present parameters (as
// nearly always: a call to kept_node_normal cost more than the answer).
bool known_node_normal(const VornPatchFaceter* f, double* out, uint32_t node, const uint32_t* other) {
  const double* uv = f->uvOf(node);
  if (uv[0] == kVornUnset || uv[1] == kVornUnset) return node_normal(f, out, node, other, 1);
  const std::vector<PatchFrontIndex::NodeNormal>& known = f->index.nodeNormal;
  if (node < known.size() && known[node].u == uv[0] && known[node].v == uv[1]) {
    const PatchFrontIndex::NodeNormal& k = known[node];
    if (k.ok) vorn_vec3_copy(out, k.normal);
    return k.ok;
  }
  return kept_node_normal(f, out, node);
}

// The edge record a with its points, normal, inward direction and frame; false when the edge has
// no length or no inward direction.
bool edge_setup(const VornPatchFaceter* f, PatchEdge* edge, uint32_t a, bool opposedNormalFallback) {
  edge->record = a;
  edge->s = static_cast<uint32_t>(rec(f, static_cast<int32_t>(a), kNode));
  const int32_t e = front_end_node(f, static_cast<int32_t>(a));
  if (e < 0) return false;
  edge->e = static_cast<uint32_t>(e);
  edge->ps = f->nodePoint(edge->s);
  edge->pe = f->nodePoint(edge->e);
  edge->length = vorn_pt3_distance(edge->ps, edge->pe);
  if (!(edge->length > 0)) return false;
  // The unit direction from the length just measured (the same sum of squares, so the same
  // number) instead of measuring it again.
  vorn_vec3_diff(edge->d, edge->pe, edge->ps);
  vorn_vec3_scale(edge->d, edge->d, 1 / edge->length);
  double ns[3], ne[3], n[3];
  if (!known_node_normal(f, ns, edge->s, &edge->e) || !known_node_normal(f, ne, edge->e, &edge->s)) return false;
  vorn_vec3_add(n, ns, ne);
  if (opposedNormalFallback && vorn_vec3_dot(ns, ne) < 0) {
    double mid[2];
    uv_midpoint(f, mid, edge->s, edge->e);
    if (mid[0] != kVornUnset && mid[1] != kVornUnset && !f->surface->evalNormal(n, mid)) return false;
  }
  if (vorn_vec3_length(n) <= 0) return false;
  vorn_vec3_normalize(edge->n, n);
  return edge->setFrame(edge->n);
}

// Room for what the front makes as it takes the grid: every grid point becomes a node at most, each
// node comes with about two triangles and three records. Lists that doubled as they filled copied
// themselves over again and again, which at fine tolerances took about a tenth of the run; room
// reserved and never touched costs no memory.
void reserve_front_growth(VornPatchFaceter* f, size_t gridCount) {
  const size_t nodes = f->nodeTotal() + gridCount, records = f->recordCount() + 3 * nodes;
  f->nodeUV.reserve(2 * nodes);
  f->interiorPoints.reserve(3 * gridCount);
  f->interiorVertices.reserve(gridCount);
  f->nodeGrid.reserve(nodes);
  f->front.reserve(4 * records);
  f->frontEnd.reserve(records);
  f->nextRecordOfNode.reserve(records);
  if (f->nodeFirstRecord.size() < nodes) {
    f->nodeFirstRecord.resize(nodes, -1), f->nodeLastRecord.resize(nodes, -1), f->nodeLiveStarts.resize(nodes, 0);
  }
  f->triangles.reserve(f->triangles.size() + 3 * 2 * nodes);
  PatchFrontIndex& ix = f->index;
  ix.nodeNormal.reserve(nodes);
  ix.nodePatch.reserve(nodes);
  ix.uvCells.reserve(nodes);
  ix.uvNodes.entries.reserve(nodes);
}

}  // namespace

void PatchEdge::local(double* out, const double* p) const {
  double r[3];
  vorn_vec3_diff(r, p, origin);
  out[0] = vorn_vec3_dot(r, x), out[1] = vorn_vec3_dot(r, y), out[2] = vorn_vec3_dot(r, z);
}

bool PatchEdge::setFrame(const double* normal) {
  double wx[3];
  vorn_vec3_cross(wx, normal, d);
  const double l = vorn_vec3_length(wx);
  if (!(l > 1e-15)) return false;
  vorn_vec3_scale(x, wx, 1 / l);
  vorn_vec3_copy(z, normal);
  vorn_vec3_normalize(z, z);
  vorn_vec3_cross(y, z, x);
  vorn_pt3_midpoint(origin, ps, pe);
  return true;
}

uint32_t make_front_record(VornPatchFaceter* f, int32_t prev, int32_t next, uint32_t node, int32_t loop, int32_t end) {
  const uint32_t r = f->recordCount();
  ++f->index.frontChanges;
  for (int32_t field : {prev, next, static_cast<int32_t>(node), loop}) f->front.push_back(field);
  f->frontEnd.push_back(end);
  // A new node comes with each grid point the front takes: the per-node lists grow by doubling.
  if (f->nodeFirstRecord.size() <= node) {
    const size_t size = std::max<size_t>(node + 1, 2 * f->nodeFirstRecord.size());
    f->nodeFirstRecord.resize(size, -1), f->nodeLastRecord.resize(size, -1), f->nodeLiveStarts.resize(size, 0);
  }
  const bool none = f->nodeLiveStarts[node] == 0;
  if (none && f->nodeFirstRecord[node] != -1) f->nodeCameBack = true;
  // Records come one at a time: appending skips the general resize's work.
  if (f->nextRecordOfNode.size() == r) f->nextRecordOfNode.push_back(-1);
  else if (f->nextRecordOfNode.size() < r) f->nextRecordOfNode.resize(r + 1, -1);
  (none ? f->nodeFirstRecord[node] : f->nextRecordOfNode[static_cast<size_t>(f->nodeLastRecord[node])]) = static_cast<int32_t>(r);
  f->nodeLastRecord[node] = static_cast<int32_t>(r);
  ++f->nodeLiveStarts[node];
  return r;
}

void use_up_record(VornPatchFaceter* f, uint32_t r) {
  int32_t* R = front_record(f, r);
  if (R[kNext] < 0) return;
  ++f->index.frontChanges;
  R[kPrev] = R[kNext] = R[kLoop] = -1;
  const uint32_t node = static_cast<uint32_t>(R[kNode]);
  // Out of its node's list: a node can start hundreds of records (a cone's apex), and the search
  // for an edge between two nodes reads live ones only. The node's live records are few, so
  // finding the one before it costs little.
  int32_t before = -1, at = f->nodeFirstRecord[node];
  while (at >= 0 && at != static_cast<int32_t>(r)) before = at, at = f->nextRecordOfNode[static_cast<size_t>(at)];
  if (at >= 0) {
    const int32_t after = f->nextRecordOfNode[r];
    f->nextRecordOfNode[r] = -1;
    if (before >= 0) f->nextRecordOfNode[static_cast<size_t>(before)] = after;
    // An emptied list keeps a mark (-2) that the node once started records.
    else f->nodeFirstRecord[node] = after >= 0 ? after : -2;
    if (after < 0) f->nodeLastRecord[node] = before;
  }
  --f->nodeLiveStarts[node];
}

int splice_front(VornPatchFaceter* f, uint32_t k, int32_t b, int32_t c) {
  if (b < 0 || c < 0 || front_end_node(f, b) != static_cast<int32_t>(k) || rec(f, c, kNode) != static_cast<int32_t>(k)) return 0;
  int32_t* B = front_record(f, static_cast<uint32_t>(b));
  int32_t* C = front_record(f, static_cast<uint32_t>(c));
  if (B[kNext] == c || B[kNext] < 0 || C[kPrev] < 0) return B[kNext] == c && C[kPrev] == b;
  const int32_t bNext = B[kNext], cPrev = C[kPrev];
  ++f->index.frontChanges;
  front_record(f, static_cast<uint32_t>(cPrev))[kNext] = bNext;
  front_record(f, static_cast<uint32_t>(bNext))[kPrev] = cPrev;
  B[kNext] = c;
  C[kPrev] = b;
  return 1;
}

void add_triangle(VornPatchFaceter* f, uint32_t a, uint32_t b, uint32_t c) {
  // Three appends: an insert of a list of three cost more.
  std::vector<uint32_t>& t = f->triangles;
  t.push_back(f->orientation ? a : b);
  t.push_back(f->orientation ? b : a);
  t.push_back(c);
}

int32_t front_edge_between(const VornPatchFaceter* f, uint32_t from, uint32_t to) {
  if (from >= f->nodeFirstRecord.size()) return -1;
  for (int32_t r = f->nodeFirstRecord[from]; r >= 0; r = f->nextRecordOfNode[static_cast<size_t>(r)]) {
    if (rec(f, r, kLoop) != -1 && front_end_node(f, r) == static_cast<int32_t>(to)) return r;
  }
  return -1;
}

int32_t loop_third_node(const VornPatchFaceter* f, uint32_t r) {
  const int32_t a = static_cast<int32_t>(r);
  const int32_t n1 = rec(f, a, kNext), n2 = rec(f, n1, kNext), n3 = rec(f, n2, kNext);
  const int32_t p1 = rec(f, a, kPrev), p2 = rec(f, p1, kPrev);
  if (n3 != a || p2 != n1 || p1 != n2) return -1;
  return rec(f, n2, kNode);
}

bool node_on_front(const VornPatchFaceter* f, uint32_t node) {
  return node < f->nodeLiveStarts.size() && f->nodeLiveStarts[node] > 0;
}

void merge_front_edges(VornPatchFaceter* f, uint32_t a, uint32_t b) {
  const int32_t prev = rec(f, static_cast<int32_t>(a), kPrev), next = rec(f, static_cast<int32_t>(b), kNext);
  const uint32_t x = static_cast<uint32_t>(rec(f, static_cast<int32_t>(a), kNode));
  const int32_t z = front_end_node(f, static_cast<int32_t>(b));
  const uint32_t r = make_front_record(f, prev, next, x, rec(f, prev, kLoop), z);
  front_record(f, static_cast<uint32_t>(prev))[kNext] = static_cast<int32_t>(r);
  front_record(f, static_cast<uint32_t>(next))[kPrev] = static_cast<int32_t>(r);
  use_up_record(f, a);
  use_up_record(f, b);
  register_front_edge(f, r);
}

int close_front_loop(VornPatchFaceter* f, uint32_t a, uint32_t b, uint32_t c) {
  const int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b), ic = static_cast<int32_t>(c);
  if (!splice_front(f, static_cast<uint32_t>(rec(f, ib, kNode)), ia, ib)) return 0;
  if (!splice_front(f, static_cast<uint32_t>(rec(f, ic, kNode)), ib, ic)) return 0;
  if (!splice_front(f, static_cast<uint32_t>(rec(f, ia, kNode)), ic, ia)) return 0;
  use_up_record(f, a);
  use_up_record(f, b);
  use_up_record(f, c);
  return 1;
}

void register_front_edge(VornPatchFaceter* f, uint32_t r) { register_front_edges(f, &r, 1); }

namespace {
double side_deviation(const VornPatchFaceter* f, const double* p, const double* uvp, const double* q, const double* uvq,
                      double bound = 0.0);
}  // namespace

void register_front_edges(VornPatchFaceter* f, const uint32_t* records, int count) {
  // Each side's segment, its grid points at its ends, how far its middle sags off the surface (a
  // loop side's, where beyond the tolerance; 0 for the rest), and its box widened by both.
  struct Side {
    uint32_t record;
    const double* a;
    const double* b;
    int32_t ga, gb;
    double sag;
    double lo[3], hi[3];
  } sides[2];
  const double tol = f->tolerance;
  int made = 0;
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int k = 0; k < count && k < 2; ++k) {
    const uint32_t r = records[k];
    const uint32_t n0 = static_cast<uint32_t>(rec(f, static_cast<int32_t>(r), kNode));
    const int32_t n1 = front_end_node(f, static_cast<int32_t>(r));
    if (n1 < 0) continue;
    Side& side = sides[made++];
    side.record = r;
    side.a = f->nodePoint(n0);
    side.b = f->nodePoint(static_cast<uint32_t>(n1));
    side.ga = grid_of_node(f, n0);
    side.gb = grid_of_node(f, static_cast<uint32_t>(n1));
    // A loop side sampled as a chord of its curve may sag off the surface beyond the tolerance; the
    // surface under it then lies that far from it, and a grid point there taken as an apex makes a
    // triangle standing on the side (across it in the parameters, or on the surface's open bound).
    side.sag = 0.0;
    if (r < f->loopRecordCount) {
      const double d = side_deviation(f, side.a, f->uvOf(n0), side.b, f->uvOf(static_cast<uint32_t>(n1)), tol);
      if (d > tol) side.sag = d;
    }
    for (int i = 0; i < 3; ++i) {
      const double reach = tol + side.sag;
      side.lo[i] = std::min(side.a[i], side.b[i]) - reach, side.hi[i] = std::max(side.a[i], side.b[i]) + reach;
      lo[i] = std::min(lo[i], side.lo[i]), hi[i] = std::max(hi[i], side.hi[i]);
    }
  }
  if (made == 0) return;
  // One search for the sides together: a point's nearest side depends only on the order in which
  // the sides are offered to it, which stays the order given.
  std::vector<uint32_t>& near = f->index.scratch;
  grid_points_near(f, lo, hi, &near);
  for (uint32_t gi : near) {
    const size_t g = gi;
    if (g >= f->gridNearRecord.size()) continue;
    const double* p = f->gridPoint(static_cast<int32_t>(g));
    for (int k = 0; k < made; ++k) {
      const Side& side = sides[k];
      if (static_cast<int32_t>(g) == side.ga || static_cast<int32_t>(g) == side.gb) continue;
      if (p[0] < side.lo[0] || p[0] > side.hi[0] || p[1] < side.lo[1] || p[1] > side.hi[1] || p[2] < side.lo[2] ||
          p[2] > side.hi[2]) {
        continue;
      }
      double foot[3];
      const double t = clamped_foot(foot, p, side.a, side.b);
      const double d = vorn_pt3_distance(p, foot);
      // The sag as a parabola along the side.
      if (d < tol + 4.0 * side.sag * t * (1.0 - t) && (f->gridNearRecord[g] < 0 || d <= f->gridNearRecordDist[g])) {
        f->gridNearRecord[g] = static_cast<int32_t>(side.record);
        f->gridNearRecordDist[g] = d;
      }
    }
  }
}

int32_t grid_node(VornPatchFaceter* f, int32_t g, bool* already, bool clear) {
  *already = false;
  if (g < 0) return -1;
  if (f->gridNode[static_cast<size_t>(g)] >= 0) {
    *already = true;
    return f->gridNode[static_cast<size_t>(g)];
  }
  const double* guv = f->gridParams(g);
  const uint32_t count = f->nodeTotal();
  // An unset (pole) coordinate matches any value of that coordinate.
  if (!clear && node_at_uv(f, guv, count, false) >= 0) return -1;
  const uint32_t n = count;
  // Appended one number at a time: an insert of a range cost a library call and copy for each node.
  f->nodeUV.push_back(guv[0]);
  f->nodeUV.push_back(guv[1]);
  const double* p = f->gridPoint(g);
  for (int i = 0; i < 3; ++i) f->interiorPoints.push_back(p[i]);
  f->interiorVertices.push_back(-1);
  if (f->nodeGrid.size() == n) f->nodeGrid.push_back(-1);
  else if (f->nodeGrid.size() < n + 1) f->nodeGrid.resize(n + 1, -1);
  f->nodeGrid[n] = g;
  f->gridNode[static_cast<size_t>(g)] = static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

bool node_normal(const VornPatchFaceter* f, double* out, uint32_t node, const uint32_t* others, int count) {
  const double* uv = f->uvOf(node);
  if (uv[0] != kVornUnset && uv[1] != kVornUnset) return f->surface->evalNormal(out, uv);
  // A pole: a hundredth of the way towards each other node.
  double sum[3] = {0, 0, 0};
  int made = 0;
  for (int i = 0; i < count; ++i) {
    const double* t = f->uvOf(others[i]);
    if (t[0] == kVornUnset || t[1] == kVornUnset) continue;
    double p[2], q[2], n[3];
    for (int k = 0; k < 2; ++k) p[k] = uv[k] == kVornUnset ? t[k] : uv[k];
    for (int k = 0; k < 2; ++k) q[k] = p[k] + 0.01 * (t[k] - p[k]);
    if (!f->surface->evalNormal(n, q)) continue;
    vorn_vec3_add(sum, sum, n);
    ++made;
  }
  if (!made || vorn_vec3_length(sum) <= 0) return false;
  vorn_vec3_normalize(out, sum);
  return true;
}

bool kept_node_normal(const VornPatchFaceter* f, double* out, uint32_t node) {
  const double* uv = f->uvOf(node);
  std::vector<PatchFrontIndex::NodeNormal>& known = f->index.nodeNormal;
  // Nodes come one at a time: the list grows by doubling, not by one.
  if (node >= known.size()) {
    // Not beyond the room reserved for the nodes to come while they fit in it.
    size_t size = std::max<size_t>(f->nodeTotal(), 2 * known.size());
    if (size > known.capacity() && f->nodeTotal() <= known.capacity()) size = known.capacity();
    known.resize(size, {kVornUnset, kVornUnset, {0, 0, 0}, false});
  }
  PatchFrontIndex::NodeNormal& k = known[node];
  if (k.u != uv[0] || k.v != uv[1]) {
    k.u = uv[0], k.v = uv[1];
    k.ok = f->surface->evalNormal(k.normal, uv);
  }
  if (k.ok) vorn_vec3_copy(out, k.normal);
  return k.ok;
}

double inwardness(const VornPatchFaceter*, const double* p, const PatchEdge& edge) {
  double foot[3], d[3];
  clamped_foot(foot, p, edge.ps, edge.pe);
  vorn_vec3_diff(d, p, foot);
  const double l = vorn_vec3_length(d);
  if (!(l > 0)) return 0.0;
  const double dot = vorn_vec3_dot(d, edge.w) / l;
  return dot < 0 ? -1.0 : dot;
}

double triangle_quality(const double* a, const double* b, const double* c) {
  double ac[3], bc[3], x[3];
  vorn_vec3_diff(ac, a, c);
  vorn_vec3_diff(bc, b, c);
  vorn_vec3_cross(x, ac, bc);
  const double longest = std::max({vorn_pt3_distance(a, b), vorn_pt3_distance(b, c), vorn_pt3_distance(c, a)});
  return longest > 0 ? vorn_vec3_length(x) / (longest * longest) : 0.0;
}

namespace {

// How far the straight side p-q strays from the surface at its middle, measured along the surface
// normal at the middle parameters (taken the short way round a seam; they need not map to the
// middle point, hence along the normal); 0 when unknown (a pole). A caller that only asks whether
// the side strays beyond bound passes it: a surface point no further than that from the side's
// middle cannot stray beyond it, and answers 0 without the normal (the margin covers rounding).
double side_deviation(const VornPatchFaceter* f, const double* p, const double* uvp, const double* q, const double* uvq,
                      double bound) {
  const VornSurface* s = f->surface;
  double mid[2];
  for (int k = 0; k < 2; ++k) {
    if (uvp[k] == kVornUnset || uvq[k] == kVornUnset) return 0.0;
    mid[k] = (uvp[k] + uvq[k]) / 2;
    const double period = period_if_closed(f, k);
    if (period != 0.0 && std::fabs(uvq[k] - uvp[k]) > period / 2) mid[k] += period / 2;
  }
  wrap_to_domain(f, mid);
  double at[3], n[3], m[3], off[3];
  if (!s->eval(at, mid)) return 0.0;
  vorn_pt3_midpoint(m, p, q);
  vorn_vec3_diff(off, at, m);
  const double within = bound * (1 - 1e-12);
  if (within > 0 && vorn_vec3_dot(off, off) <= within * within) return 0.0;
  if (!s->evalNormal(n, mid)) return 0.0;
  return std::fabs(vorn_vec3_dot(off, n));
}

// The side from node a to node b runs along a grid line past a grid point that the front holds
// (a node on the front, or a point a front edge passes): the side would lie over the front there.
// The walk is bounded: a step from a fine patch side may jump past b on a coarse one and the next
// step come back, and a neighbour that many grid points away is not a side the front makes.
bool side_runs_over_front(const VornPatchFaceter* f, uint32_t a, uint32_t b) {
  constexpr int kMostSteps = 64;
  const int32_t gb = grid_of_node(f, b);
  int32_t g = grid_of_node(f, a);
  if (g < 0 || gb < 0) return false;
  for (int steps = 0; (g = step_along_grid(f, g, gb, -1)) >= 0; ++steps) {
    if (steps == kMostSteps) return true;
    const int32_t n = f->gridNode[static_cast<size_t>(g)];
    if ((n >= 0 && node_on_front(f, static_cast<uint32_t>(n))) || f->gridNearRecord[static_cast<size_t>(g)] >= 0) return true;
  }
  return false;
}

// Nearest-neighbour apex: of the start of a's prev and the end of a's next, the one lying well
// inwards from its foot on the edge and nearest to it. A neighbour far along a finely divided front
// gives a side that cuts across the surface: it is not taken when its new side strays beyond the
// tolerance and further than the sides to the grid point g would.
int32_t neighbour_apex(const VornPatchFaceter* f, const PatchEdge& edge, int32_t g) {
  const int32_t a = static_cast<int32_t>(edge.record);
  const int32_t cands[2] = {rec(f, rec(f, a, kPrev), kNode), front_end_node(f, rec(f, a, kNext))};
  const double* pg = f->gridPoint(g);
  const double* uvg = f->gridParams(g);
  // Whether both sides to the grid point stray less than a neighbour's side does, measured only
  // for a neighbour whose side strays beyond the tolerance (surface evaluations). Each side is
  // asked with that stray as its bound: a surface point nearer the side's middle settles it
  // without the normal. What a side was found to stray (or to stray below) is kept for the other
  // neighbour.
  const double* const ends[2][4] = {{edge.ps, f->uvOf(edge.s), pg, uvg}, {pg, uvg, edge.pe, f->uvOf(edge.e)}};
  double gridStray[2] = {-1.0, -1.0};
  bool strayBelow[2] = {false, false};
  auto grid_strays_less = [&](double stray) {
    for (int k = 0; k < 2; ++k) {
      if (gridStray[k] < 0 || (strayBelow[k] && gridStray[k] > stray)) {
        const double d = side_deviation(f, ends[k][0], ends[k][1], ends[k][2], ends[k][3], stray);
        strayBelow[k] = d == 0.0;
        gridStray[k] = strayBelow[k] ? stray : d;
      }
      if (!(strayBelow[k] ? gridStray[k] <= stray : gridStray[k] < stray)) return false;
    }
    return true;
  };
  int32_t best = -1;
  double bestDist = HUGE_VAL;
  for (int i = 0; i < 2; ++i) {
    const int32_t n = cands[i];
    if (n < 0 || (i == 1 && n == cands[0])) continue;
    const double* p = f->nodePoint(static_cast<uint32_t>(n));
    double foot[3], d[3];
    clamped_foot(foot, p, edge.ps, edge.pe);
    vorn_vec3_diff(d, p, foot);
    const double l = vorn_vec3_length(d);
    if (!(l > 0) || vorn_vec3_dot(d, edge.w) / l < 0.8) continue;
    // No nearer than the one taken: the tests below (grid walks, surface evaluations) cannot make it
    // the apex.
    if (!(l < bestDist)) continue;
    // The side from the neighbour to the edge's own neighbour is there already.
    const uint32_t o = i == 0 ? edge.e : edge.s;
    if (side_runs_over_front(f, o, static_cast<uint32_t>(n))) continue;
    const double stray = side_deviation(f, p, f->uvOf(static_cast<uint32_t>(n)), f->nodePoint(o), f->uvOf(o), f->tolerance);
    if (stray > f->tolerance && grid_strays_less(stray)) continue;
    if (l < bestDist) bestDist = l, best = n;
  }
  return best;
}

// A neighbour node that closes the corner at s or e at once: the start of a's prev or the end of
// a's next, standing nearly straight inwards from its foot on the edge (as neighbour_apex asks), the
// triangle to it well shaped, and its new side within the tolerance of the surface and along no
// front. Half the advances close such a corner, and the apex search around the edge found that
// node, or a grid point neighbour_apex then gave up for it. -1 when neither qualifies.
int32_t corner_neighbour(const VornPatchFaceter* f, const PatchEdge& edge) {
  const int32_t a = static_cast<int32_t>(edge.record);
  const int32_t cands[2] = {rec(f, rec(f, a, kPrev), kNode), front_end_node(f, rec(f, a, kNext))};
  int32_t best = -1;
  double bestDist = HUGE_VAL;
  for (int i = 0; i < 2; ++i) {
    const int32_t n = cands[i];
    if (n < 0 || n == static_cast<int32_t>(edge.s) || n == static_cast<int32_t>(edge.e) || (i == 1 && n == cands[0])) continue;
    const double* p = f->nodePoint(static_cast<uint32_t>(n));
    double foot[3], d[3];
    clamped_foot(foot, p, edge.ps, edge.pe);
    vorn_vec3_diff(d, p, foot);
    const double l = vorn_vec3_length(d);
    if (!(l > 0) || !(l < bestDist) || vorn_vec3_dot(d, edge.w) / l < 0.8) continue;
    if (!(triangle_quality(edge.ps, edge.pe, p) >= kCornerQuality)) continue;
    const uint32_t o = i == 0 ? edge.e : edge.s;
    if (side_runs_over_front(f, o, static_cast<uint32_t>(n))) continue;
    const double tol = f->tolerance;
    if (side_deviation(f, p, f->uvOf(static_cast<uint32_t>(n)), f->nodePoint(o), f->uvOf(o), tol) > tol) continue;
    bestDist = l, best = n;
  }
  return best;
}

void snap_apex_along_grid(const VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex) {
  if (apex->node >= 0 || apex->grid < 0) return;
  const int32_t gs = grid_of_node(f, edge.s), ge = grid_of_node(f, edge.e);
  int32_t n = gs >= 0 ? step_along_grid(f, gs, apex->grid, ge) : -1;
  if (n < 0 && ge >= 0) n = step_along_grid(f, ge, apex->grid, gs);
  if (n >= 0 && f->gridNearRecord[static_cast<size_t>(n)] < 0) apex->grid = n;
}

// An apex node whose new side to s (or from e) runs along a grid line past a grid point and strays
// beyond the tolerance skips a sample the surface needs there (a diagonal edge two rows tall then
// takes the node two rows away): the grid point next to that end on the line is the apex instead,
// when it is not yet a node or is a node on the front, lies inwards and no front edge holds it.
void take_skipped_grid_point(const VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex) {
  if (apex->node < 0) return;
  const uint32_t n = static_cast<uint32_t>(apex->node);
  const int32_t ga = grid_of_node(f, n);
  if (ga < 0) return;
  const double* pn = f->nodePoint(n);
  const double* uvn = f->uvOf(n);
  const uint32_t ends[2] = {edge.s, edge.e};
  for (int i = 0; i < 2; ++i) {
    const uint32_t x = ends[i];
    const int32_t gx = grid_of_node(f, x);
    if (gx < 0) continue;
    // The grid walk first: it is cheaper than evaluating the surface, and most sides pass no point.
    const int32_t g = step_along_grid(f, gx, ga, grid_of_node(f, ends[1 - i]));
    if (g < 0 || g == ga || f->gridNearRecord[static_cast<size_t>(g)] >= 0) continue;
    if (side_deviation(f, f->nodePoint(x), f->uvOf(x), pn, uvn, f->tolerance) <= f->tolerance) continue;
    const int32_t gn = f->gridNode[static_cast<size_t>(g)];
    if (gn >= 0 && (!node_on_front(f, static_cast<uint32_t>(gn)) || gn == static_cast<int32_t>(edge.s) ||
                    gn == static_cast<int32_t>(edge.e))) {
      continue;
    }
    if (!(inwardness(f, f->gridPoint(g), edge) > 0)) continue;
    apex->node = gn;
    apex->grid = g;
    return;
  }
}

// A grid point on a missing bound of a surface that is not bounded cannot become a node.
bool on_open_bound(const VornPatchFaceter* f, int32_t g) {
  const VornSurface* s = f->surface;
  if (s->isBounded()) return false;
  const double* uv = f->gridParams(g);
  if (!f->uClosed && uv[0] != kVornUnset && ((!s->hasUMin() && uv[0] == f->root->box[0]) || (!s->hasUMax() && uv[0] == f->root->box[2]))) return true;
  if (!f->vClosed && uv[1] != kVornUnset && ((!s->hasVMin() && uv[1] == f->root->box[1]) || (!s->hasVMax() && uv[1] == f->root->box[3]))) return true;
  return false;
}

void warn_unbounded(const VornPatchFaceter* f) {
  const VornMeshFace* face = f->faceRecord;
  const VornObject* object = face ? static_cast<const VornObject*>(face->data) : nullptr;
  if (object) {
    vorn_warning(vorn_errors(), "Have unbounded face on infinite surface: #%lu", static_cast<unsigned long>(object->entityId()));
  } else {
    vorn_warning(vorn_errors(), "Have unbounded face on infinite surface (no STEP object)");
  }
}

void add_patch_node(VornPatchFaceter* f, VornPatch* p, uint32_t n) {
  if (p->nodeSet < 0) {
    p->nodeSet = static_cast<int32_t>(f->nodeSets.size());
    f->nodeSets.emplace_back();
  }
  f->nodeSets[static_cast<size_t>(p->nodeSet)].nodes.push_back(n);
}

// A boundary node is registered in the patch holding it and in the neighbours it lies next to, and
// becomes the nearest boundary node of the patch corners within the tolerance.
}  // namespace

void register_boundary_node(VornPatchFaceter* f, uint32_t n) {
  const double* uv = f->uvOf(n);
  if (!f->root || uv[0] == kVornUnset || uv[1] == kVornUnset) return;
  const int32_t own = find_leaf(f->root, uv);
  if (own < 0) return;
  VornPatch& p = *f->patches[static_cast<size_t>(own)];
  add_patch_node(f, &p, n);
  const double fu = (uv[0] - p.u0) / (p.u1 - p.u0), fv = (uv[1] - p.v0) / (p.v1 - p.v0);
  const int bits = (fu < 0.05 ? 1 : 0) | (fu > 0.95 ? 2 : 0) | (fv < 0.05 ? 4 : 0) | (fv > 0.95 ? 8 : 0);
  const VornSurface* s = f->surface;
  auto across = [&](int side) {
    double at[2] = {uv[0], uv[1]}, dir[2] = {0, 0};
    if (side & 3) {
      at[0] = side & 1 ? p.u0 : p.u1;
      dir[0] = side & 1 ? -1 : 1;
      const double end = side & 1 ? s->getUMin() : s->getUMax();
      if (at[0] == end) {
        if (f->uClosed) at[0] = side & 1 ? s->getUMax() : s->getUMin();
        else dir[0] = 0;
      }
    }
    if (side & 12) {
      at[1] = side & 4 ? p.v0 : p.v1;
      dir[1] = side & 4 ? -1 : 1;
      const double end = side & 4 ? s->getVMin() : s->getVMax();
      if (at[1] == end) {
        if (f->vClosed) at[1] = side & 4 ? s->getVMax() : s->getVMin();
        else dir[1] = 0;
      }
    }
    const double l = std::hypot(dir[0], dir[1]);
    if (!(l > 1e-15)) return;
    dir[0] /= l, dir[1] /= l;
    const int32_t q = exit_patch(f, own, at, dir);
    if (q >= 0 && q != own) add_patch_node(f, f->patches[static_cast<size_t>(q)], n);
  };
  switch (bits) {
    case 1: case 2: case 4: case 8: across(bits); break;
    case 5: case 6: case 9: case 10: across(bits & 3); across(bits & 12); across(bits); break;
    default: break;
  }
  const double* pn = f->nodePoint(n);
  for (int32_t g : {p.c00, p.c01, p.c10, p.c11}) {
    const double d = vorn_pt3_distance(f->gridPoint(g), pn);
    const size_t gi = static_cast<size_t>(g);
    if (d < f->tolerance && (f->gridNearBoundary[gi] < 0 || d < f->gridNearBoundaryDist[gi])) {
      f->gridNearBoundary[gi] = static_cast<int32_t>(n);
      f->gridNearBoundaryDist[gi] = d;
    }
  }
}

namespace {

// A grid point at a boundary node's parameters is that node.
void map_grid_to_nodes(VornPatchFaceter* f) {
  const size_t gridCount = f->gridPoints.size() / 3;
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  f->gridNode.assign(gridCount, -1);
  for (size_t g = 0; g < gridCount; ++g) f->gridNode[g] = node_at_uv(f, &f->gridUV[2 * g], b, true);
}

}  // namespace

void prepare_patch_front(VornPatchFaceter* f) {
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  f->index.clear();
  f->nodeGrid.assign(b, -1);
  f->interiorPoints.clear();
  f->interiorVertices.clear();
  map_grid_to_nodes(f);
  const size_t gridCount = f->gridPoints.size() / 3;
  reserve_front_growth(f, gridCount);
  f->gridNearRecord.assign(gridCount, -1);
  f->gridNearRecordDist.assign(gridCount, 0.0);
  f->gridNearBoundary.assign(gridCount, -1);
  f->gridNearBoundaryDist.assign(gridCount, 0.0);
  for (uint32_t r = 0; r < f->recordCount(); ++r) register_boundary_node(f, static_cast<uint32_t>(front_record(f, r)[2]));
  for (uint32_t r = 0; r < f->recordCount(); ++r) register_front_edge(f, r);
  for (PatchNodeSet& set : f->nodeSets) {
    set.frontNodes = set.nodes;
    if (set.nodes.size() > 64) set.nodeTree.build(f, set.nodes);
  }
}

int advance_front_edge(VornPatchFaceter* f, uint32_t a) {
  PatchEdge edge;
  if (!edge_setup(f, &edge, a, true)) return 0;
  vorn_vec3_copy(edge.w, edge.x);
  const int32_t ia = static_cast<int32_t>(a);
  // A neighbour edge turning sharply inwards offers its far node.
  const int32_t prev = rec(f, ia, kPrev), next = rec(f, ia, kNext);
  double A = 0.0, B = 0.0, dir[3];
  const int32_t prevStart = rec(f, prev, kNode), nextEnd = front_end_node(f, next);
  if (prev >= 0 && static_cast<uint32_t>(prev) < f->loopRecordCount && prevStart >= 0) {
    unit_diff(dir, f->nodePoint(static_cast<uint32_t>(prevStart)), edge.ps);
    A = vorn_vec3_dot(edge.w, dir);
  }
  if (next >= 0 && static_cast<uint32_t>(next) < f->loopRecordCount && nextEnd >= 0) {
    unit_diff(dir, f->nodePoint(static_cast<uint32_t>(nextEnd)), edge.pe);
    B = vorn_vec3_dot(edge.w, dir);
  }
  int32_t C = -1;
  double D = 0.0;
  if (A > 0.9 || B > 0.9) {
    if (A > B) C = prevStart, D = vorn_pt3_distance(f->nodePoint(static_cast<uint32_t>(C)), edge.ps);
    else C = nextEnd, D = vorn_pt3_distance(f->nodePoint(static_cast<uint32_t>(C)), edge.pe);
  }
  PatchApex apex;
  PatchNearRecords near;
  // A corner a neighbour closes, with nothing near the triangle for the checks to find, is closed
  // without searching the patches for an apex.
  if (C < 0) {
    PatchApex corner;
    corner.node = corner_neighbour(f, edge);
    if (corner.node >= 0) {
      near.quiet = screen_front_checks(f, edge, corner, nullptr);
      if (near.quiet.nodes && near.quiet.crossings) return close_front_triangle(f, &edge, corner, &near);
    }
  }
  if (find_apex_candidates(f, edge, &apex)) {
    // Most advances find nothing near: one screen of the records near the triangle proves it (and
    // serves the triangle's checks below while the apex stays).
    const PatchFrontQuiet quiet = screen_front_checks(f, edge, apex, nullptr);
    // The checks that must run ask about the new sides and the triangle, each within the
    // triangle's box widened by twice the tolerance: one search of that box serves them all (its
    // list is kept in the scratch list, which registering the new records empties after the
    // front has changed).
    if (!(quiet.nodes && quiet.crossings)) {
      gather_triangle_records(f, edge.ps, edge.pe, apex_point(f, apex), 2 * f->tolerance, &f->index.scratch,
                              &f->index.scratchBoxes, &near);
    }
    near.quiet = quiet;
    assert(front_checks_agree(f, edge, &near, near.quiet));
    if (!near.quiet.nodes && (!check_near_vertex(f, edge, edge.s, edge.e, &apex, false, &near) ||
                              !check_near_vertex(f, edge, edge.e, edge.s, &apex, true, &near))) {
      std::fputs("No vertex near edge\n", stdout);
      std::fflush(stdout);
      return 0;
    }
    if (apex.node < 0 && apex.grid >= 0) {
      const int32_t nb = f->gridNearBoundary[static_cast<size_t>(apex.grid)];
      if (nb >= 0 && node_on_front(f, static_cast<uint32_t>(nb))) apex.node = nb;
    }
  } else if (C < 0) {
    return advance_turning_edge(f, a);
  }
  if (C >= 0) {
    if (apex.node < 0) {
      apex.node = C;
    } else {
      const double* pn = f->nodePoint(static_cast<uint32_t>(apex.node));
      if (D < vorn_pt3_distance(pn, edge.ps) && D < vorn_pt3_distance(pn, edge.pe)) apex.node = C;
    }
  }
  return close_front_triangle(f, &edge, apex, &near);
}

int close_front_triangle(VornPatchFaceter* f, PatchEdge* edge, PatchApex apex, const PatchNearRecords* near) {
  const int32_t a = static_cast<int32_t>(edge->record);
  if (apex.node < 0) {
    if (apex.grid < 0) return 0;
    apex.node = f->gridNode[static_cast<size_t>(apex.grid)];
  }
  if (apex.node < 0) {
    const int32_t n = neighbour_apex(f, *edge, apex.grid);
    if (n >= 0) apex.node = n;
  }
  take_skipped_grid_point(f, *edge, &apex);
  // The frame follows the candidate triangle's own plane.
  {
    double es[3], as[3], c[3];
    vorn_vec3_diff(es, edge->pe, edge->ps);
    vorn_vec3_diff(as, apex_point(f, apex), edge->ps);
    vorn_vec3_cross(c, es, as);
    // Normalized by the length just measured, as vorn_vec3_normalize would measure it again.
    const double l = vorn_vec3_length(c);
    if (l > 0) {
      if (l <= DBL_MIN) c[0] = c[1] = c[2] = 0.0;
      else c[0] *= 1.0 / l, c[1] *= 1.0 / l, c[2] *= 1.0 / l;
      if (!edge->setFrame(c)) return 0;
    }
  }
  const PatchApex before = apex;
  const PatchFrontQuiet quiet = screen_front_checks(f, *edge, apex, near);
  assert(front_checks_agree(f, *edge, near, quiet));
  if (!quiet.nodes && !clear_triangle(f, *edge, &apex, near)) return 0;
  if (apex.node != before.node) apex.grid = -1;
  const bool stayed = apex.node == before.node && apex.grid == before.grid;
  if (!(quiet.crossings && stayed) && !resolve_crossings(f, *edge, &apex, near)) return 0;
  // A triangle that the first clearing took as it stood and the crossings left alone would be
  // cleared again by the same single round.
  const bool unchanged = apex.node == before.node && apex.grid == before.grid;
  if (apex.node >= 0 && !unchanged && !clear_triangle(f, *edge, &apex, near)) return 0;

  const int32_t t = loop_third_node(f, edge->record);
  if (t >= 0 && t != apex.node) {
    const double* pt = f->nodePoint(static_cast<uint32_t>(t));
    if (inwardness(f, pt, *edge) > 0 &&
        line_distance(pt, edge->ps, edge->pe) < line_distance(apex_point(f, apex), edge->ps, edge->pe)) {
      apex.node = t;
    }
  }
  snap_apex_along_grid(f, *edge, &apex);

  int32_t D = apex.node >= 0 ? apex.node : f->gridNode[static_cast<size_t>(apex.grid)];
  bool made = false;
  if (D < 0) {
    if (on_open_bound(f, apex.grid)) {
      warn_unbounded(f);
      return 0;
    }
    bool already = false;
    D = grid_node(f, apex.grid, &already);
    if (D < 0) return 0;
    made = !already;
  }
  const uint32_t s = edge->s, e = edge->e, nd = static_cast<uint32_t>(D);
  if (nd == s || nd == e) return 0;
  const int32_t prev = rec(f, a, kPrev), next = rec(f, a, kNext);
  int32_t H = -1, G = -1;
  if (!made) {
    // An apex already joined the same way is refused before anything is spliced, so a refused
    // step leaves the front as it was (the run may come back to the edge later).
    if (front_edge_between(f, s, nd) >= 0 || front_edge_between(f, nd, e) >= 0) return 0;
    H = rec(f, prev, kNode) == D ? prev : front_edge_between(f, nd, s);
    G = front_end_node(f, next) == D ? next : front_edge_between(f, e, nd);
    if (H >= 0 && G < 0 && H != prev && !splice_front(f, s, H, a)) return 0;
    if (G >= 0 && H < 0 && G != next && !splice_front(f, e, a, G)) return 0;
  }
  add_triangle(f, s, e, nd);
  if (H >= 0 && G >= 0) return close_front_loop(f, static_cast<uint32_t>(H), edge->record, static_cast<uint32_t>(G));
  if (H >= 0) {
    merge_front_edges(f, static_cast<uint32_t>(H), edge->record);
    return 1;
  }
  if (G >= 0) {
    merge_front_edges(f, edge->record, static_cast<uint32_t>(G));
    return 1;
  }
  const int32_t prevNow = rec(f, a, kPrev), nextNow = rec(f, a, kNext);
  const int32_t loop = rec(f, prevNow, kLoop);
  const uint32_t r1 = f->recordCount();
  make_front_record(f, prevNow, static_cast<int32_t>(r1 + 1), s, loop, D);
  make_front_record(f, static_cast<int32_t>(r1), nextNow, nd, loop, static_cast<int32_t>(e));
  front_record(f, static_cast<uint32_t>(prevNow))[kNext] = static_cast<int32_t>(r1);
  front_record(f, static_cast<uint32_t>(nextNow))[kPrev] = static_cast<int32_t>(r1 + 1);
  use_up_record(f, edge->record);
  const uint32_t sides[2] = {r1, r1 + 1};
  register_front_edges(f, sides, 2);
  return 1;
}

int advance_turning_edge(VornPatchFaceter* f, uint32_t a) {
  PatchEdge edge;
  if (!edge_setup(f, &edge, a, false)) return 0;
  vorn_vec3_copy(edge.w, edge.x);
  // The normal made perpendicular to the edge.
  double N[3];
  vorn_vec3_cross(N, edge.d, edge.w);
  vorn_vec3_normalize(N, N);
  const int32_t ia = static_cast<int32_t>(a);
  const int32_t prev = rec(f, ia, kPrev), next = rec(f, ia, kNext);
  const int32_t prevStart = rec(f, prev, kNode), nextEnd = front_end_node(f, next);
  if (prev < 0 || next < 0 || prevStart < 0 || nextEnd < 0) return 0;
  PatchApex apex;
  if (rec(f, rec(f, prev, kPrev), kNode) == static_cast<int32_t>(edge.e)) {
    PatchEdge tri = edge;
    PatchApex third;
    third.node = prevStart;
    if (close_front_triangle(f, &tri, third)) return 1;
    apex.node = prevStart;
  }
  const double* pp = f->nodePoint(static_cast<uint32_t>(prevStart));
  const double* pn = f->nodePoint(static_cast<uint32_t>(nextEnd));
  double dPrev[3], dNext[3], c[3];
  unit_diff(dPrev, edge.ps, pp);
  unit_diff(dNext, pn, edge.pe);
  const double lenPrev = vorn_pt3_distance(edge.ps, pp), lenNext = vorn_pt3_distance(pn, edge.pe);
  // How sharply the front turns inwards at s and at e.
  auto turn = [&](const double* from, const double* to, double cosine) {
    if (cosine >= 0.97) return -1.0;
    vorn_vec3_cross(c, from, to);
    const double l = vorn_vec3_length(c);
    return l > 0 && vorn_vec3_dot(c, N) / l > 0.3 ? l : -1.0;
  };
  const double G = vorn_vec3_dot(edge.d, dPrev), Cn = vorn_vec3_dot(edge.d, dNext);
  double I = turn(dPrev, edge.d, G), J = turn(edge.d, dNext, Cn);
  const bool spike = (I < 0 && G < -0.99 && edge.length < 5 * lenPrev) || (J < 0 && Cn < -0.99 && edge.length < 5 * lenNext);
  auto normal_dot = [&](int32_t n) {
    double nn[3];
    const uint32_t others[2] = {edge.s, edge.e};
    if (!node_normal(f, nn, static_cast<uint32_t>(n), others, 2)) return -2.0;
    return vorn_vec3_dot(nn, N);
  };
  if (I > 0 && G > -0.5 && !(normal_dot(prevStart) > 0.3)) I = -1;
  if (J > 0 && Cn > -0.5 && !(normal_dot(nextEnd) > 0.3)) J = -1;
  if (I > 0 && J > 0) {
    if (G - Cn > 1) I = -1;
    else if (G - Cn < -1) J = -1;
  }
  if (I > 0 || J > 0) apex.node = J <= I ? prevStart : nextEnd;
  if (apex.node < 0) {
    if (spike) return 0;
    PatchApex found;
    if (find_apex_candidates(f, edge, &found)) {
      if (!check_near_vertex(f, edge, edge.s, edge.e, &found, false) || !check_near_vertex(f, edge, edge.e, edge.s, &found, true)) return 0;
      PatchEdge tri = edge;
      if (close_front_triangle(f, &tri, found)) return 1;
      apex.node = found.node;
    }
    if (apex.node < 0) {
      PatchEdge perp = edge;
      vorn_vec3_copy(perp.n, N);
      apex.node = nearest_front_node(f, perp);
      if (apex.node < 0) return 0;
    }
  }
  PatchApex last;
  last.node = apex.node;
  return close_front_triangle(f, &edge, last);
}

namespace {

// The longest loop pinched off the front that the run closes out of turn.
constexpr int kPinchedLoopRecords = 6;

// The oldest record of a loop of 3 to kPinchedLoopRecords records that the live record r closes
// through its end node D (ahead) or its start node D (behind), or -1. A triangle whose apex was
// already on the front leaves such a loop beside it, as the tooth between two sides reaching the
// same far ring: the loop leaves D by another record, possibly of another list of records, and
// comes back to r along r's own list.
int32_t pinched_loop_record(const VornPatchFaceter* f, uint32_t r, bool ahead) {
  const int32_t ir = static_cast<int32_t>(r);
  // The way along the loop from r and the way back to it, and the node a record meets going on.
  const int on = ahead ? kNext : kPrev, back = ahead ? kPrev : kNext;
  auto far_node = [&](int32_t x) { return ahead ? front_end_node(f, x) : rec(f, x, kNode); };
  auto near_node = [&](int32_t x) { return ahead ? rec(f, x, kNode) : front_end_node(f, x); };
  // The front passes D twice or more, or no loop is pinched off there.
  const int32_t D = far_node(ir);
  if (D < 0 || static_cast<size_t>(D) >= f->nodeLiveStarts.size() || f->nodeLiveStarts[static_cast<size_t>(D)] < 2) return -1;
  // r's own list back from it: the records before r and the nodes the loop could come back at.
  int32_t behind[kPinchedLoopRecords];
  int behindCount = 0;
  behind[behindCount++] = ir;
  for (int32_t at = rec(f, ir, back); at >= 0 && at != ir && behindCount < kPinchedLoopRecords - 1; at = rec(f, at, back)) {
    behind[behindCount++] = at;
  }
  for (int32_t y = f->nodeFirstRecord[D]; y >= 0; y = f->nextRecordOfNode[static_cast<size_t>(y)]) {
    // Records ahead leave D; records behind arrive at it, as the one before each that leaves.
    const int32_t first = ahead ? y : rec(f, y, kPrev);
    if (first < 0 || first == ir || !front_segment_live(f, static_cast<uint32_t>(first))) continue;
    int32_t oldest = std::min(ir, first);
    int32_t at = first;
    // The loop so far: r, then count records from first to at; back along r's list by j records.
    for (int count = 1; count + 1 <= kPinchedLoopRecords && at >= 0; ++count) {
      const int32_t node = far_node(at);
      for (int j = 0; j < behindCount && count + j + 1 <= kPinchedLoopRecords; ++j) {
        if (node != near_node(behind[j])) continue;
        if (count + j + 1 < 3) break;
        for (int k = 1; k <= j; ++k) oldest = std::min(oldest, behind[k]);
        return oldest;
      }
      at = rec(f, at, on);
      if (at == first) break;
      oldest = std::min(oldest, at);
    }
  }
  return -1;
}

// Advances live record r; 1 too when r has no segment left or closes a finished loop.
int advance_live_record(VornPatchFaceter* f, uint32_t r) {
  const int32_t next = front_record(f, r)[1];
  if (next < 0 || front_record(f, static_cast<uint32_t>(next))[2] < 0) return 1;
  // Two records running both ways along one edge are a finished loop: the triangles on either
  // side meet there (the seed of a loopless face is such a pair before any triangle).
  if (front_record(f, static_cast<uint32_t>(next))[1] == static_cast<int32_t>(r) && next != static_cast<int32_t>(r) &&
      !f->triangles.empty()) {
    use_up_record(f, static_cast<uint32_t>(next));
    use_up_record(f, r);
    return 1;
  }
  return advance_front_edge(f, r);
}

}  // namespace

// Advances every live record in record order, new records included, except that a short loop
// pinched off by a new triangle is closed at once. Left for its turn, each such tooth waits while
// the front makes all the others: on a cone band every ring edge reaches the far ring first, and
// the front became a zigzag of as many full-length sides as the rings have edges, which every
// search near the front met.
int run_patch_front(VornPatchFaceter* f) {
  std::vector<uint32_t> pinched;
  for (uint32_t r = 0; r < f->recordCount(); ++r) {
    for (uint32_t at = r;;) {
      const uint32_t records = f->recordCount(), nodes = f->nodeTotal();
      if (!advance_live_record(f, at)) return 0;
      // Only a triangle that takes a node already on the front and leaves both new sides on it
      // passes that node once more; an apex made for it, or a side joining the front next to it,
      // pinches nothing off.
      const bool pinches = f->recordCount() == records + 2 && f->nodeTotal() == nodes;
      for (uint32_t made = records; pinches && made < f->recordCount(); ++made) {
        if (!front_segment_live(f, made)) continue;
        int32_t oldest = pinched_loop_record(f, made, true);
        if (oldest < 0) oldest = pinched_loop_record(f, made, false);
        if (oldest >= 0) pinched.push_back(static_cast<uint32_t>(oldest));
      }
      if (pinched.empty()) break;
      at = pinched.back();
      pinched.pop_back();
    }
  }
  return 1;
}

// The triangles close the front into an oriented surface: each side of a triangle is met by a
// neighbour turning the other way or is a loop edge in the loop's direction, and no side is used
// twice the same way. Stored triangles turn the other way when the face's orientation is reversed,
// which reverses every side alike: a loop edge is then met by the stored side the other way.
bool front_triangles_closed(const VornPatchFaceter* f, const TriangleSides& sides) {
  const std::vector<uint32_t>& t = f->triangles;
  if (t.size() >= TriangleSides::kNone || sides.repeated()) return false;
  std::vector<char> loop(t.size(), 0);
  for (uint32_t r = 0; r < f->loopRecordCount; ++r) {
    const int32_t end = f->frontEnd[r];
    if (end < 0) continue;
    const uint32_t a = static_cast<uint32_t>(front_record(f, r)[2]), b = static_cast<uint32_t>(end);
    const uint32_t x = f->orientation ? sides.find(a, b) : sides.find(b, a);
    if (x == TriangleSides::kNone) return false;
    loop[x] = 1;
  }
  for (size_t i = 0; i < t.size(); i += 3) {
    for (size_t k = 0; k < 3; ++k) {
      // A side from a node to itself is its own reverse.
      const size_t x = i + k;
      if (!loop[x] && t[x] != t[k == 2 ? i : x + 1] && sides.across[x] == TriangleSides::kNone) return false;
    }
  }
  return true;
}

bool front_triangles_closed(const VornPatchFaceter* f) { return front_triangles_closed(f, TriangleSides(f->triangles)); }

// Closed, and each triangle's middle lies within the tolerance of the surface, facing the way of
// its normal.
bool front_triangles_sound(const VornPatchFaceter* f, const std::vector<PatchCentreMeasure>* measured) {
  return front_triangles_closed(f) && refined_triangles_sound(f, measured);
}
