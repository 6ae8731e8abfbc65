// VornTriangulation: points found by a walk and inserted by splitting (inside a triangle or on an
// edge) with Lawson flips; constrained edges recovered by flipping the edges a walk finds crossing
// them. Every decision is an exact sign, so the result is the same whatever the rounding.
#include "vorn/mesh/face/VornTriangulation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_spare.h"
#include "vorn/geom/predicates.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/face/mix_bits.h"

namespace {

using Tri = VornTriangulation;

const double* pt(const Tri* tri, uint32_t p) { return &tri->points[2 * p]; }

// The slot after and before k (0..2) in a triangle's cyclic order, by table: without a division
// or a branch on k, whose taken slots follow no pattern.
constexpr int kNext3[3] = {1, 2, 0};
constexpr int kPrev3[3] = {2, 0, 1};
int next3(int k) { return kNext3[k]; }
int prev3(int k) { return kPrev3[k]; }

int sign(double x) { return (x > 0.0) - (x < 0.0); }

// Turn of (a, b, c) against the triangles' own: +1 the same way, -1 the other, 0 collinear.
int turn(const Tri* tri, uint32_t a, uint32_t b, uint32_t c) {
  const int s = sign(vorn_orient2d(pt(tri, a), pt(tri, b), pt(tri, c)));
  return tri->vScale < 0 ? -s : s;
}

int turn_to(const Tri* tri, uint32_t a, uint32_t b, const double* x) {
  const int s = sign(vorn_orient2d(pt(tri, a), pt(tri, b), x));
  return tri->vScale < 0 ? -s : s;
}

uint32_t point_count(const Tri* tri) { return tri->points.count() / 2; }
uint32_t triangle_count(const Tri* tri) { return tri->triangles.count(); }

uint32_t vertex(const Tri* tri, uint32_t t, int k) { return tri->triangles[t].corner[k]; }
uint32_t edge_at(const Tri* tri, uint32_t t, int k) { return tri->triangles[t].edge[k]; }

// The other triangle of edge e than t (kVornTriNone when e has one).
uint32_t across(const Tri* tri, uint32_t e, uint32_t t) {
  const uint32_t* side = tri->edges[e].triangle;
  return side[0] == t ? side[1] : side[0];
}

// Position (0..2) of point p in triangle t, or -1.
int slot_of(const Tri* tri, uint32_t t, uint32_t p) {
  for (int k = 0; k < 3; ++k) {
    if (vertex(tri, t, k) == p) return k;
  }
  return -1;
}

bool constrained(const Tri* tri, uint32_t e) { return (tri->edgeFlags[e] & (kVornTriConstrained | kVornTriBoundary)) != 0; }

// An edge of the super-triangle: the only edges with one triangle.
bool hull_edge(const Tri* tri, uint32_t e) { return vorn_tri_edge_end(tri, e, 0) < 3 && vorn_tri_edge_end(tri, e, 1) < 3; }

// Internal inconsistency: the operation and every later change fail; the process goes on.
bool fail(Tri* tri, const char* what) {
  if (!tri->broken) vorn_warning(vorn_errors(), "triangulation inconsistent: %s", what);
  tri->broken = 1;
  return false;
}

// Edge e seen from its triangle t as the directed pair p -> q (t's own order) with apex r.
bool edge_in(const Tri* tri, uint32_t t, uint32_t e, int* k) {
  for (int i = 0; i < 3; ++i) {
    if (edge_at(tri, t, i) == e) {
      *k = i;
      return true;
    }
  }
  return false;
}

// The two triangles of an edge: t1 runs p -> q with apex c and holds the edge at k1, t2 runs q -> p
// with apex d and holds it at k2.
struct Quad {
  uint32_t t1, t2, p, q, c, d;
  int k1, k2;
};

// The triangle and edge records as plain pointers, taken where nothing appends to the arrays (so
// they do not move): through the handle every access reloaded them after each write of a record.
struct Records {
  VornTriTriangle* triangles;
  VornTriEdge* edges;
  explicit Records(Tri* tri) : triangles(tri->triangles.items()), edges(tri->edges.items()) {}
};

// The quad of edge e. False when the edge has one triangle, and also (the triangulation then
// broken) when its triangles do not hold it. Always inline: legalization asks it for every edge it
// tests, and the call and its record through memory cost more than the lookup.
__attribute__((always_inline)) inline bool quad_of(Tri* tri, const Records& at, uint32_t e, Quad* quad) {
  const uint32_t t1 = at.edges[e].triangle[0], t2 = at.edges[e].triangle[1];
  if (t1 == kVornTriNone || t2 == kVornTriNone) return false;
  const int k1 = vorn_tri_edge_slot(at.triangles[t1], e);
  const int k2 = vorn_tri_edge_slot(at.triangles[t2], e);
  if (k1 < 0 || k2 < 0) return fail(tri, "an edge's triangle does not hold it");
  const uint32_t* v1 = at.triangles[t1].corner;
  const uint32_t* v2 = at.triangles[t2].corner;
  quad->t1 = t1, quad->t2 = t2, quad->k1 = k1, quad->k2 = k2;
  quad->p = v1[k1];
  quad->q = v1[next3(k1)];
  quad->c = v1[prev3(k1)];
  quad->d = v2[prev3(k2)];
  if (v2[k2] != quad->q || v2[next3(k2)] != quad->p) return fail(tri, "two triangles of an edge run the same way");
  return true;
}

// The four outer edges of a quad.
struct Outer {
  uint32_t pd, cp, dq, qc;
};

// Side from of edge e becomes side to.
__attribute__((always_inline)) inline void relink(const Records& at, uint32_t e, uint32_t from, uint32_t to) {
  uint32_t* side = at.edges[e].triangle;
  if (side[0] == from) {
    side[0] = to;
  } else if (side[1] == from) {
    side[1] = to;
  }
}

// Replaces the diagonal p-q of the quad (p, d, q, c) of edge e, as quad_of found it, by c-d: t1
// becomes p, d, c (edges p-d, d-c, c-p) and t2 d, q, c (d-q, q-c, c-d). Answers the quad's outer
// edges; log (optional) gets t1 and t2.
__attribute__((always_inline)) inline Outer flip(const Records& at, std::vector<uint32_t>* log, uint32_t e,
                                                 const Quad& quad) {
  const uint32_t t1 = quad.t1, t2 = quad.t2, p = quad.p, q = quad.q, c = quad.c, d = quad.d;
  VornTriTriangle& r1 = at.triangles[t1];
  VornTriTriangle& r2 = at.triangles[t2];
  const uint32_t qc = r1.edge[next3(quad.k1)], cp = r1.edge[prev3(quad.k1)];
  const uint32_t pd = r2.edge[next3(quad.k2)], dq = r2.edge[prev3(quad.k2)];
  if (log) log->push_back(t1), log->push_back(t2);
  r1 = VornTriTriangle{{p, d, c}, {pd, e, cp}};
  r2 = VornTriTriangle{{d, q, c}, {dq, qc, e}};
  relink(at, pd, t2, t1);
  relink(at, qc, t1, t2);
  return {pd, cp, dq, qc};
}

// Lawson legalization from a stack of edges: an unconstrained edge whose far apex lies strictly
// inside the circle of its near triangle is flipped, and the quad's outer edges are checked again.
// With exact signs every flip makes progress, so this ends. After a point went in (apex is that
// point), only edges facing it can turn illegal: the quad's outer edges through it are not checked.
bool legalize(Tri* tri, std::vector<uint32_t>* stack, uint32_t apex = kVornTriNone) {
  const Records at(tri);
  const uint8_t* const flags = tri->edgeFlags.items();
  const double* const points = tri->points.items();
  std::vector<uint32_t>* const log = tri->changedLog;
  const bool flipped = tri->vScale < 0;
  while (!stack->empty()) {
    const uint32_t e = stack->back();
    stack->pop_back();
    if (flags[e] & (kVornTriConstrained | kVornTriBoundary)) continue;
    Quad quad;
    if (!quad_of(tri, at, e, &quad)) {
      if (tri->broken) return false;
      continue;
    }
    const uint32_t p = quad.p, q = quad.q, c = quad.c, d = quad.d;
    double in = vorn_incircle(&points[2 * p], &points[2 * q], &points[2 * c], &points[2 * d]);
    if (flipped) in = -in;
    if (!(in > 0.0)) continue;
    const Outer outer = flip(at, log, e, quad);
    if (p != apex && d != apex) stack->push_back(outer.pd);
    if (c != apex && p != apex) stack->push_back(outer.cp);
    if (d != apex && q != apex) stack->push_back(outer.dq);
    if (q != apex && c != apex) stack->push_back(outer.qc);
  }
  return true;
}

enum class Where { Inside, OnEdge, OnPoint, Outside };

// Points per triangulation that may be looked for in every triangle when no walk places them.
constexpr uint32_t kMaxFullScans = 256;

// Classifies x against triangle t: inside, on its edge k, equal to its point k, or outside.
// Turns a walk already took (known[i] set, turn[i] the sign for edge i) are not taken again.
Where classify(const Tri* tri, uint32_t t, const double* x, int* k, const bool* known = nullptr,
               const int* turn = nullptr) {
  int zeros = 0, zero = -1;
  for (int i = 0; i < 3; ++i) {
    const int s = known && known[i] ? turn[i] : turn_to(tri, vertex(tri, t, i), vertex(tri, t, next3(i)), x);
    if (s < 0) return Where::Outside;
    if (s == 0) ++zeros, zero = i;
  }
  if (zeros == 0) return Where::Inside;
  if (zeros == 1) {
    *k = zero;
    return Where::OnEdge;
  }
  for (int i = 0; i < 3; ++i) {
    const double* p = pt(tri, vertex(tri, t, i));
    if (p[0] == x[0] && p[1] == x[1]) {
      *k = i;
      return Where::OnPoint;
    }
  }
  return Where::Outside;
}

uint32_t next_random(uint32_t* state) {
  uint32_t s = *state;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  *state = s ? s : 1;
  return *state;
}

// Walks from triangle start towards x, crossing an edge that has x strictly on its far side, the
// edges tried from a random first one (a walk that always tries them in one order can circle in a
// constrained triangulation). Answers the triangle where none does, with where x lies in it (*where,
// *slot as classify gives them); kVornTriNone when x lies outside the super-triangle or the walk goes
// on too long (the caller then scans). state is the random state of the edge order. Always inline,
// so the insertion of a point keeps it in its own body.
__attribute__((always_inline)) inline uint32_t walk_to(Tri* tri, const double* x, uint32_t start, bool* outside, Where* where, int* slot, uint32_t* state) {
  const uint32_t count = triangle_count(tri);
  *outside = false;
  if (start >= count) start = 0;
  uint32_t t = start;
  const bool flipped = tri->vScale < 0;
  // Ends of the edge crossed last, as the triangle left saw them: x lay strictly beyond it, so it
  // lies strictly on the inner side of the same edge run the other way in t.
  uint32_t crossedFrom = kVornTriNone, crossedTo = kVornTriNone;
  // The edge crossed into t (kVornTriNone at the start): the edge back, which t shares with no
  // other triangle than the one left, is known by its index, so an edge's record (its triangles)
  // is read only for the edge the walk crosses.
  uint32_t back = kVornTriNone;
  for (uint32_t step = 0; step <= count + 8; ++step) {
    const int first = static_cast<int>(next_random(state) % 3);
    bool moved = false, known[3] = {false, false, false};
    int turns[3];
    const VornTriTriangle& record = tri->triangles[t];
    for (int i = 0; i < 3 && !moved; ++i) {
      const int k = first + i < 3 ? first + i : first + i - 3;
      const uint32_t e = record.edge[k];
      const uint32_t p = record.corner[k], q = record.corner[next3(k)];
      if (e == back) {
        if (p == crossedTo && q == crossedFrom) known[k] = true, turns[k] = 1;
        continue;
      }
      // The walk's own copy of turn_to, so the filtered test stays in the loop without a call.
      const double side = vorn_orient2d(pt(tri, p), pt(tri, q), x);
      turns[k] = flipped ? -sign(side) : sign(side);
      known[k] = true;
      if (turns[k] >= 0) continue;
      const uint32_t next = across(tri, e, t);
      if (next == kVornTriNone) {
        *outside = hull_edge(tri, e);
        return kVornTriNone;
      }
      back = e;
      t = next;
      crossedFrom = p, crossedTo = q;
      moved = true;
    }
    if (!moved) {
      // The edge back was skipped: x may still lie beyond it.
      *where = classify(tri, t, x, slot, known, turns);
      if (*where != Where::Outside) return t;
      back = kVornTriNone;
    }
  }
  return kVornTriNone;
}

// The records a split makes are appended whole, their indices known beforehand. Each answers
// false, and the triangulation is broken, when an array cannot grow: a record appended empty and
// written by index was written past the array's end then. Always inline: a split makes two or
// three of each, and the calls cost about as much as the appends.
__attribute__((always_inline)) inline bool append_triangle(Tri* tri, const VornTriTriangle& record) {
  return tri->triangles.append(record) || fail(tri, "the triangle array cannot grow");
}

__attribute__((always_inline)) inline bool append_edge(Tri* tri, uint32_t t0, uint32_t t1, uint8_t flags) {
  return (tri->edges.append(VornTriEdge{{t0, t1}}) && tri->edgeFlags.append(flags)) ||
         fail(tri, "the edge array cannot grow");
}

void log_changed(Tri* tri, std::initializer_list<uint32_t> written) {
  if (tri->changedLog) tri->changedLog->insert(tri->changedLog->end(), written);
}

// Splits triangle t = (a, b, c) at point x into three: t keeps a, b, x and two new ones follow.
// False when the triangulation breaks.
bool split_triangle(Tri* tri, uint32_t t, uint32_t x) {
  const VornTriTriangle old = tri->triangles[t];
  const uint32_t a = old.corner[0], b = old.corner[1], c = old.corner[2];
  const uint32_t ab = old.edge[0], bc = old.edge[1], ca = old.edge[2];
  const uint32_t t1 = triangle_count(tri), t2 = t1 + 1;
  const uint32_t xa = tri->edges.count(), xb = xa + 1, xc = xa + 2;
  // The new records are taken as blocks and written in place: an append each checked its array's
  // room and wrote its count back through memory, a good share of a point's insertion.
  VornTriTriangle* const triangles = tri->triangles.extend(2);
  VornTriEdge* const edges = triangles ? tri->edges.extend(3) : nullptr;
  uint8_t* const flags = edges ? tri->edgeFlags.extend(3) : nullptr;
  if (!flags) return fail(tri, "the triangle or edge arrays cannot grow");
  triangles[0] = VornTriTriangle{{b, c, x}, {bc, xc, xb}};
  triangles[1] = VornTriTriangle{{c, a, x}, {ca, xa, xc}};
  edges[0] = VornTriEdge{{t2, t}};
  edges[1] = VornTriEdge{{t, t1}};
  edges[2] = VornTriEdge{{t1, t2}};
  flags[0] = flags[1] = flags[2] = 0;
  tri->triangles[t] = VornTriTriangle{{a, b, x}, {ab, xb, xa}};
  log_changed(tri, {t, t1, t2});
  relink(Records(tri), bc, t, t1);
  relink(Records(tri), ca, t, t2);
  return true;
}

// Splits edge k of triangle t1 and the triangle across it at point x, which lies on the edge; the
// edge's flags go to both halves. Answers false for a hull edge (x outside the caller's box), and
// when the triangulation breaks.
bool split_edge(Tri* tri, uint32_t t1, int k, uint32_t x, std::vector<uint32_t>* stack) {
  const uint32_t e = edge_at(tri, t1, k);
  const uint32_t t2 = across(tri, e, t1);
  if (t2 == kVornTriNone) return false;
  uint32_t p = vertex(tri, t1, k), q = vertex(tri, t1, next3(k)), a = vertex(tri, t1, prev3(k));
  int k2 = 0;
  if (!edge_in(tri, t2, e, &k2)) return fail(tri, "an edge's triangle does not hold it");
  const uint32_t b = vertex(tri, t2, prev3(k2));
  const uint32_t qa = edge_at(tri, t1, next3(k)), ap = edge_at(tri, t1, prev3(k));
  const uint32_t pb = edge_at(tri, t2, next3(k2)), bq = edge_at(tri, t2, prev3(k2));
  const uint32_t t3 = triangle_count(tri), t4 = t3 + 1;
  // e keeps p-x; x-q is new and carries e's flags too.
  const uint32_t xq = tri->edges.count(), xa = xq + 1, xb = xq + 2;
  if (!append_triangle(tri, {{x, q, a}, {xq, qa, xa}}) || !append_triangle(tri, {{q, x, b}, {xq, xb, bq}}) ||
      !append_edge(tri, t3, t4, tri->edgeFlags[e]) || !append_edge(tri, t1, t3, 0) || !append_edge(tri, t2, t4, 0)) {
    return false;
  }
  tri->triangles[t1] = VornTriTriangle{{p, x, a}, {e, xa, ap}};
  tri->triangles[t2] = VornTriTriangle{{x, p, b}, {e, pb, xb}};
  log_changed(tri, {t1, t3, t2, t4});
  tri->edges[e].triangle[0] = t1;
  tri->edges[e].triangle[1] = t2;
  relink(Records(tri), qa, t1, t3);
  relink(Records(tri), bq, t2, t4);
  for (uint32_t o : {qa, ap, pb, bq}) stack->push_back(o);
  return true;
}

// Calls f(t, k) for each triangle t around point a, with k the position of a in t, turning one way
// from the point's triangle and, when that meets the outside, the other way; stops when f answers
// true. False when the point has no triangle or the turn does not close.
// A triangle holding point a, or kVornTriNone. A point's link is written when the point goes in
// and not kept up by the flips after it, which would cost scattered writes at every flip; a stale
// link still names a triangle near the point (an index passes only to triangles within the quad or
// triangle it was part of), so a short walk from there finds the point. The walk has its own random
// state: the insertions' walks, and so the triangulation, stay as they were.
uint32_t point_triangle(Tri* tri, uint32_t a) {
  if (a >= tri->pointTriangle.count()) return kVornTriNone;
  uint32_t& held = tri->pointTriangle[a];
  if (held == kVornTriNone) return kVornTriNone;
  if (held < triangle_count(tri) && slot_of(tri, held, a) >= 0) return held;
  bool outside = false;
  Where where = Where::Outside;
  int k = 0;
  uint32_t state = 1;
  uint32_t t = walk_to(tri, pt(tri, a), held, &outside, &where, &k, &state);
  if (t == kVornTriNone || where != Where::OnPoint) {
    t = kVornTriNone;
    for (uint32_t i = 0; i < triangle_count(tri) && t == kVornTriNone; ++i) {
      if (slot_of(tri, i, a) >= 0) t = i;
    }
  }
  if (t != kVornTriNone) held = t;
  return t;
}

template <typename F>
bool around(Tri* tri, uint32_t a, F f) {
  const uint32_t start = point_triangle(tri, a);
  if (start == kVornTriNone) return false;
  const uint32_t limit = triangle_count(tri) + 1;
  for (int way = 0; way < 2; ++way) {
    uint32_t t = start;
    for (uint32_t step = 0; step < limit; ++step) {
      const int k = slot_of(tri, t, a);
      if (k < 0) return fail(tri, "a point's triangle does not hold it");
      if (way == 0 || t != start) {
        if (f(t, k)) return true;
      }
      // Way 0 leaves over the edge before a (c-a), way 1 over the edge after it (a-b).
      const uint32_t e = way == 0 ? edge_at(tri, t, prev3(k)) : edge_at(tri, t, k);
      const uint32_t next = across(tri, e, t);
      if (next == start) return true;
      if (next == kVornTriNone) {
        if (!hull_edge(tri, e)) return fail(tri, "an inner edge has one triangle");
        break;
      }
      t = next;
    }
  }
  return true;
}

// A triangle found with the edge holds b as well: it becomes b's link, as the next edge asked
// about mostly starts at b (a loop's edges go in one after another), and b's own link may have
// drifted far from b through the flips of every point inserted since b.
uint32_t find_edge(Tri* tri, uint32_t a, uint32_t b) {
  uint32_t found = kVornTriNone, holder = kVornTriNone;
  around(tri, a, [&](uint32_t t, int k) {
    if (vertex(tri, t, next3(k)) == b) found = edge_at(tri, t, k);
    else if (vertex(tri, t, prev3(k)) == b) found = edge_at(tri, t, prev3(k));
    holder = t;
    return found != kVornTriNone;
  });
  if (found != kVornTriNone && b < tri->pointTriangle.count()) tri->pointTriangle[b] = holder;
  return found;
}

// What the segment a-b meets first leaving a: a point on it (on), or the triangle t whose far edge
// k it crosses.
struct Leaving {
  uint32_t on = kVornTriNone;
  uint32_t t = kVornTriNone;
  int k = 0;
};

bool leave(Tri* tri, uint32_t a, uint32_t b, Leaving* out) {
  const double* B = pt(tri, b);
  const double* A = pt(tri, a);
  bool done = false;
  const bool ok = around(tri, a, [&](uint32_t t, int k) {
    const uint32_t r = vertex(tri, t, next3(k)), s = vertex(tri, t, prev3(k));
    const int sr = turn_to(tri, a, r, B), ss = turn_to(tri, a, s, B);
    // b straight along a-r: r lies on the segment (b itself would have been an edge).
    auto ahead = [&](uint32_t p) {
      const double* P = pt(tri, p);
      return (P[0] - A[0]) * (B[0] - A[0]) + (P[1] - A[1]) * (B[1] - A[1]) > 0.0;
    };
    if (sr == 0 && ahead(r)) out->on = r;
    else if (ss == 0 && ahead(s)) out->on = s;
    else if (sr > 0 && ss < 0) out->t = t, out->k = next3(k);
    done = out->on != kVornTriNone || out->t != kVornTriNone;
    return done;
  });
  return ok && done;
}

// Flips the edges crossing a-b until the edge exists (each crossed edge whose quad is strictly
// convex is flipped, others wait their turn; this always ends), then legalizes the new edges.
// When a point lies on the segment, *on gets it and nothing changes. Answers the edge, or
// kVornTriNone (with *on unset) when a constrained edge is in the way or the walk fails.
uint32_t recover_edge(Tri* tri, uint32_t a, uint32_t b, uint32_t* on) {
  *on = kVornTriNone;
  Leaving first;
  if (!leave(tri, a, b, &first)) {
    if (!tri->broken) fail(tri, "no triangle around a point faces the edge");
    return kVornTriNone;
  }
  if (first.on != kVornTriNone) {
    *on = first.on;
    return kVornTriNone;
  }
  // Walk along a-b collecting the crossed edges.
  std::vector<uint32_t> crossed;
  uint32_t t = first.t;
  int k = first.k;
  for (uint32_t steps = 0;; ++steps) {
    if (steps > 2 * tri->edges.count()) {
      fail(tri, "the walk along an edge does not end");
      return kVornTriNone;
    }
    const uint32_t e = edge_at(tri, t, k);
    if (constrained(tri, e)) return kVornTriNone;
    crossed.push_back(e);
    const uint32_t next = across(tri, e, t);
    if (next == kVornTriNone) {
      fail(tri, "an edge to be made leaves the triangulation");
      return kVornTriNone;
    }
    int kn = 0;
    if (!edge_in(tri, next, e, &kn)) {
      fail(tri, "an edge's triangle does not hold it");
      return kVornTriNone;
    }
    const uint32_t w = vertex(tri, next, prev3(kn));
    if (w == b) break;
    const int sw = turn_to(tri, a, b, pt(tri, w));
    if (sw == 0) {
      *on = w;
      return kVornTriNone;
    }
    // e runs p -> q in next; of its other two edges (q-w at kn + 1, w-p at kn + 2) the segment
    // leaves through the one whose ends lie on both sides of the line a-b.
    const uint32_t q = vertex(tri, next, next3(kn));
    const int sq = turn_to(tri, a, b, pt(tri, q));
    t = next;
    k = (sq * sw < 0) ? next3(kn) : prev3(kn);
  }
  std::vector<uint32_t> made;
  size_t head = 0;
  uint64_t budget = 4ull * (crossed.size() + 1) * (crossed.size() + 1) + 1000;
  while (head < crossed.size()) {
    if (budget-- == 0) {
      fail(tri, "the crossings of an edge do not flip away");
      return kVornTriNone;
    }
    const uint32_t e = crossed[head++];
    Quad quad;
    if (!quad_of(tri, Records(tri), e, &quad)) {
      if (!tri->broken) fail(tri, "crossed edge has one triangle");
      return kVornTriNone;
    }
    const uint32_t p = quad.p, q = quad.q, c = quad.c, d = quad.d;
    if (turn(tri, c, d, p) * turn(tri, c, d, q) < 0) {
      flip(Records(tri), tri->changedLog, e, quad);
      // The new diagonal c-d still crosses a-b when its ends lie strictly on both sides of it.
      const bool still = c != a && c != b && d != a && d != b && turn(tri, a, b, c) * turn(tri, a, b, d) < 0;
      (still ? crossed : made).push_back(e);
    } else {
      crossed.push_back(e);
    }
    // Keep the queue from growing without bound: drop the consumed part now and then.
    if (head > 1024 && head * 2 > crossed.size()) {
      crossed.erase(crossed.begin(), crossed.begin() + static_cast<long>(head));
      head = 0;
    }
  }
  const uint32_t e = find_edge(tri, a, b);
  if (e == kVornTriNone) {
    fail(tri, "edge missing after its crossings were flipped");
    return kVornTriNone;
  }
  tri->edgeFlags[e] = static_cast<uint8_t>(tri->edgeFlags[e] | kVornTriConstrained);
  std::vector<uint32_t> stack;
  for (uint32_t i : made) {
    if (i != e) stack.push_back(i);
  }
  if (!legalize(tri, &stack)) return kVornTriNone;
  return e;
}

bool valid_point(const Tri* tri, int32_t p) { return p >= 0 && static_cast<uint32_t>(p) < point_count(tri); }

// One level of the curve: the quadrant bits (x, y) of a cell seen through the turn the levels
// above left (bit 0 mirrors both axes, bit 1 swaps them) give the quadrant's place along the curve
// and the turn for the level below.
uint32_t hilbert_level(uint32_t turn, uint32_t x, uint32_t y, uint32_t* digit) {
  const uint32_t mirror = turn & 1, swapped = (turn >> 1) & 1;
  const uint32_t rx = (swapped ? y : x) ^ mirror, ry = (swapped ? x : y) ^ mirror;
  *digit = (3 * rx) ^ ry;
  return ry ? turn : turn ^ (rx | 2);
}

// Four levels at once, for each turn and four x and four y bits: the four places and the turn below.
struct HilbertNibbles {
  uint16_t next[1024];
  HilbertNibbles() {
    for (uint32_t i = 0; i < 1024; ++i) {
      const uint32_t x = (i >> 4) & 15, y = i & 15;
      uint32_t turn = i >> 8, places = 0;
      for (int level = 3; level >= 0; --level) {
        uint32_t digit = 0;
        turn = hilbert_level(turn, (x >> level) & 1, (y >> level) & 1, &digit);
        places = (places << 2) | digit;
      }
      next[i] = static_cast<uint16_t>((places << 2) | turn);
    }
  }
};

// Position of (x, y), both in [0, 1), along a Hilbert curve of 2^16 x 2^16 cells, four levels per
// step from a table.
uint64_t hilbert_index(double x, double y) {
  static const HilbertNibbles nibbles;
  const uint32_t n = 1u << 16;
  const uint32_t ix = static_cast<uint32_t>(std::min(std::max(x, 0.0), 1.0) * (n - 1));
  const uint32_t iy = static_cast<uint32_t>(std::min(std::max(y, 0.0), 1.0) * (n - 1));
  // Written out for the four steps, so each shift is a constant.
  auto step = [&nibbles = nibbles, ix, iy](int shift, uint32_t turn) {
    return nibbles.next[(turn << 8) | (((ix >> shift) & 15) << 4) | ((iy >> shift) & 15)];
  };
  const uint32_t s3 = step(12, 0), s2 = step(8, s3 & 3), s1 = step(4, s2 & 3), s0 = step(0, s1 & 3);
  return (static_cast<uint64_t>(s3 >> 2) << 24) | ((s2 >> 2) << 16) | ((s1 >> 2) << 8) | (s0 >> 2);
}

// The arrays of the last triangulation freed on this thread are filled again by its next one
// (vorn_thread_spare.h); each array has its own tag, as have the batch insertion's buffers.
template <int Array>
struct SpareOf {};

template <class Visit>
void each_array(Tri* tri, Visit visit) {
  visit(SpareOf<0>(), &tri->points);
  visit(SpareOf<1>(), &tri->triangles);
  visit(SpareOf<2>(), &tri->edges);
  visit(SpareOf<3>(), &tri->edgeFlags);
  visit(SpareOf<4>(), &tri->pointTriangle);
  visit(SpareOf<5>(), &tri->pending);
}

}  // namespace

int vorn_tri_init(VornTriangulation** handle, const VornBox2* box, double vScale) {
  if (!handle) return 0;
  vorn_tri_free(handle);
  Tri* tri = new Tri();
  each_array(tri, [](auto tag, auto* array) { vorn_take_thread_spare<decltype(tag)>(array); });
  tri->vScale = vScale;
  *handle = tri;
  if (!box || box->xmin == kVornUnset || box->ymin == kVornUnset || box->xmax == kVornUnset ||
      box->ymax == kVornUnset || !(vScale != 0.0) || !std::isfinite(vScale)) {
    return 0;
  }
  const double du = box->xmax - box->xmin, dv = box->ymax - box->ymin;
  const double corners[3][2] = {{box->xmin - du, (box->ymin - dv) * vScale},
                                {box->xmax + 3.0 * du, (box->ymin - dv) * vScale},
                                {box->xmin - du, (box->ymax + 3.0 * dv) * vScale}};
  for (const auto& corner : corners) {
    tri->points.append(corner[0]);
    tri->points.append(corner[1]);
    tri->pointTriangle.append(kVornTriNone);
  }
  const uint32_t t = 0;
  if (!append_triangle(tri, {{0, 1, 2}, {0, 1, 2}})) return 0;
  for (int e = 0; e < 3; ++e) {
    if (!append_edge(tri, t, kVornTriNone, 0)) return 0;
  }
  for (uint32_t p = 0; p < 3; ++p) tri->pointTriangle[p] = t;
  return 1;
}

int32_t vorn_tri_insert_point(VornTriangulation** handle, const double* uv) {
  Tri* tri = handle ? *handle : nullptr;
  if (!tri || !uv || tri->broken || tri->triangles.count() == 0) return -1;
  if (uv[0] == kVornUnset || uv[1] == kVornUnset || !std::isfinite(uv[0]) || !std::isfinite(uv[1])) return -1;
  const double x[2] = {uv[0], uv[1] * tri->vScale};
  bool outside = false;
  int k = 0;
  Where where = Where::Outside;
  uint32_t taken = walk_to(tri, x, tri->lastTriangle, &outside, &where, &k, &tri->walkState);
  if (outside) return -1;
  if (taken == kVornTriNone) where = Where::Outside;
  // A walk that did not arrive (it should not happen) is made good by trying every triangle, for a
  // bounded number of points per triangulation.
  if (where == Where::Outside && tri->fullScans < kMaxFullScans) {
    ++tri->fullScans;
    for (uint32_t t = 0; t < triangle_count(tri) && where == Where::Outside; ++t) {
      where = classify(tri, t, x, &k);
      taken = t;
    }
  }
  if (where == Where::Outside) return -1;
  tri->lastTriangle = taken;
  if (where == Where::OnPoint) return static_cast<int32_t>(vertex(tri, taken, k));
  const uint32_t c = point_count(tri);
  std::vector<uint32_t>& stack = tri->pending;
  stack.clear();
  if (where == Where::OnEdge && across(tri, edge_at(tri, taken, k), taken) == kVornTriNone) return -1;
  double* const at = tri->points.extend(2);
  if (!at || !tri->pointTriangle.append(kVornTriNone)) {
    fail(tri, "the point arrays cannot grow");
    return -1;
  }
  at[0] = x[0], at[1] = x[1];
  if (where == Where::Inside) {
    for (int i = 0; i < 3; ++i) stack.push_back(edge_at(tri, taken, i));
    if (!split_triangle(tri, taken, c)) return -1;
  } else if (!split_edge(tri, taken, k, c, &stack)) {
    return -1;
  }
  // Both splits keep the triangle taken as one holding the new point.
  tri->pointTriangle[c] = taken;
  if (!legalize(tri, &stack, c)) return -1;
  return static_cast<int32_t>(c);
}

namespace {

// The points of one batch, which may lie in two arrays: point i is in the first for i below
// firstCount, else in the second. A caller whose points come in two parts does not copy them into one.
struct PointLists {
  const double* first;
  uint32_t firstCount;
  const double* second;
  const double* at(uint32_t i) const { return i < firstCount ? &first[2 * i] : &second[2 * (i - firstCount)]; }
};

void curve_keys(const PointLists& uv, uint32_t n, double vScale, std::vector<uint64_t>* keys) {
  keys->resize(n);
  if (n == 0) return;
  // Box of the points, to map them into the unit square of the curve by its longer side in the
  // triangulation's metric, v times vScale: a box mapped onto the square side by side stretches
  // a long thin domain (a torus of huge major radius) thousands of times across, and points next
  // on the curve then lie far apart along it, so each walk crossed many triangles (a strip of a
  // million points 32 rows high took 3.5 s against 0.95 s mapped by its longer side).
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (uint32_t i = 0; i < n; ++i) {
    const double* p = uv.at(i);
    for (int a = 0; a < 2; ++a) {
      const double x = p[a];
      if (x == kVornUnset || !std::isfinite(x)) continue;
      lo[a] = std::min(lo[a], x), hi[a] = std::max(hi[a], x);
    }
  }
  const double scale = std::fabs(vScale) > 0 && std::isfinite(vScale) ? std::fabs(vScale) : 1.0;
  const double side = std::max(hi[0] - lo[0], (hi[1] - lo[1]) * scale);
  for (uint32_t i = 0; i < n; ++i) {
    const double* p = uv.at(i);
    const double x = side > 0 ? (p[0] - lo[0]) / side : 0.0;
    const double y = side > 0 ? (p[1] - lo[1]) * scale / side : 0.0;
    (*keys)[i] = (hilbert_index(std::isfinite(x) ? x : 0.0, std::isfinite(y) ? y : 0.0) << 32) | i;
  }
}

// Sorts entries (curve position over index) by position, keeping the order of equal positions: a
// round's entries are laid out in index order, so this is their full sort. Three counting passes
// over 11, 11 and 10 bits of the position; a pass whose digit is the same for all is skipped. Small
// rounds, where the counts would cost more than the entries, go to a comparison sort.
void sort_by_curve(uint64_t* first, uint64_t* last, std::vector<uint64_t>* scratch) {
  const size_t n = static_cast<size_t>(last - first);
  if (n < 1024) {
    std::sort(first, last);
    return;
  }
  constexpr int kBits = 11;
  constexpr uint32_t kDigits = 1u << kBits;
  static_assert(3 * kBits >= 32, "three passes cover the position");
  std::vector<uint32_t> count(3 * kDigits, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t position = static_cast<uint32_t>(first[i] >> 32);
    ++count[position & (kDigits - 1)];
    ++count[kDigits + ((position >> kBits) & (kDigits - 1))];
    ++count[2 * kDigits + (position >> (2 * kBits))];
  }
  if (scratch->size() < n) scratch->resize(n);
  uint64_t* from = first;
  uint64_t* to = scratch->data();
  for (int pass = 0; pass < 3; ++pass) {
    uint32_t* start = &count[pass * kDigits];
    const int shift = 32 + pass * kBits;
    if (start[(from[0] >> shift) & (kDigits - 1)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t d = 0; d < kDigits; ++d) {
      const uint32_t c = start[d];
      start[d] = sum;
      sum += c;
    }
    for (size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & (kDigits - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

uint32_t insert_points(VornTriangulation** handle, const PointLists& uv, uint32_t n, int32_t* ids) {
  if (n == 0) return 0;
  // Rounds of growing size, inserted smallest first: each point goes to the last round with
  // probability 1/2, to the one before with 1/4, ... (the first takes what remains, about 64
  // points), by a fixed hash of its index so the same input always gives the same triangulation.
  // Chosen point by point, the rounds need no shuffled order, whose random reads of the points
  // cost more than the insertions on a large face.
  uint32_t levels = 0;
  while (levels < 40 && (static_cast<uint64_t>(n) >> (levels + 1)) > 64) ++levels;
  auto levelOf = [levels](uint32_t i) {
    const uint64_t h = vorn_mix_bits(i + 0x9E3779B97F4A7C15ull);
    const uint32_t zeros = h ? static_cast<uint32_t>(__builtin_clzll(h)) : 64;
    return std::min(zeros, levels);
  };
  // Each entry is its curve position (32 bits) over its index, so sorting a round's entries sorts
  // them along the curve, equal positions in index order. Rounds are laid out first round first.
  std::vector<uint32_t> start(levels + 2, 0);
  for (uint32_t i = 0; i < n; ++i) ++start[levels - levelOf(i) + 1];
  for (uint32_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<std::pair<uint32_t, uint32_t>> rounds;
  for (uint32_t r = 0; r + 1 < start.size(); ++r) {
    if (start[r + 1] > start[r]) rounds.emplace_back(start[r], start[r + 1]);
  }
  std::vector<uint64_t> keys, entry;
  VornThreadSpareUse<SpareOf<6>, std::vector<uint64_t>> keysSpare(&keys);
  VornThreadSpareUse<SpareOf<7>, std::vector<uint64_t>> entrySpare(&entry);
  vorn_reserve_huge(keys, n);
  vorn_reserve_huge(entry, n);
  entry.resize(n);
  curve_keys(uv, n, handle && *handle ? (*handle)->vScale : 1.0, &keys);
  for (uint32_t i = 0; i < n; ++i) entry[start[levels - levelOf(i)]++] = keys[i];
  // Room for what the points will make (two triangles and three edges each), so the arrays do not
  // move while they grow, and for as many points again inserted one at a time after the batch (a
  // face's refinement adds a fifth to a half): room never written is never touched, while a move
  // copies the full arrays into fresh memory (a third of a large face's page faults, and the copy).
  // A failed reservation only costs the moves.
  Tri* tri = handle ? *handle : nullptr;
  if (tri && n < UINT32_MAX / 32) {
    auto room = [n](auto& vec, uint32_t perPoint) { vec.reserve(vec.count() + 2 * perPoint * n); };
    room(tri->points, 2);
    room(tri->pointTriangle, 1);
    room(tri->triangles, 2);
    room(tri->edges, 3);
    room(tri->edgeFlags, 3);
  }
  uint32_t refused = 0;
  // The keys, all in the entries now, leave their array to the sorts: a scratch array grown round
  // by round was copied into fresh memory at each round, a tenth of a large face's page faults.
  for (auto r = rounds.begin(); r != rounds.end(); ++r) {
    sort_by_curve(entry.data() + r->first, entry.data() + r->second, &keys);
    for (uint32_t j = r->first; j < r->second; ++j) {
      const uint32_t i = static_cast<uint32_t>(entry[j] & 0xffffffffu);
      const int32_t id = vorn_tri_insert_point(handle, uv.at(i));
      if (id < 0) ++refused;
      if (ids) ids[i] = id;
    }
  }
  return refused;
}

}  // namespace

void vorn_tri_curve_keys(const double* uv, uint32_t n, std::vector<uint64_t>* keys, double vScale) {
  curve_keys(PointLists{uv, n, nullptr}, n, vScale, keys);
}

uint32_t vorn_tri_insert_points(VornTriangulation** handle, const double* uv, uint32_t n, int32_t* ids) {
  return insert_points(handle, PointLists{uv, n, nullptr}, n, ids);
}

uint32_t vorn_tri_insert_points(VornTriangulation** handle, const double* first, uint32_t firstCount,
                                const double* second, uint32_t secondCount, int32_t* ids) {
  // More points than indices: none goes in.
  if (secondCount > UINT32_MAX - firstCount) return UINT32_MAX;
  return insert_points(handle, PointLists{first, firstCount, second}, firstCount + secondCount, ids);
}

int vorn_tri_insert_edge(VornTriangulation** handle, int32_t a, int32_t b, int boundary) {
  Tri* tri = handle ? *handle : nullptr;
  if (!tri || tri->broken || !valid_point(tri, a) || !valid_point(tri, b)) return 0;
  const int32_t flags = boundary ? (kVornTriConstrained | kVornTriBoundary) : kVornTriConstrained;
  // Pieces still to make; a point on the way splits a piece in two.
  std::vector<std::pair<uint32_t, uint32_t>> pieces{{static_cast<uint32_t>(a), static_cast<uint32_t>(b)}};
  while (!pieces.empty()) {
    const auto piece = pieces.back();
    pieces.pop_back();
    if (piece.first == piece.second) continue;
    uint32_t e = find_edge(tri, piece.first, piece.second);
    if (tri->broken) return 0;
    if (e == kVornTriNone) {
      uint32_t on = kVornTriNone;
      e = recover_edge(tri, piece.first, piece.second, &on);
      if (on != kVornTriNone) {
        pieces.emplace_back(on, piece.second);
        pieces.emplace_back(piece.first, on);
        continue;
      }
      if (e == kVornTriNone) return 0;
    }
    tri->edgeFlags[e] = static_cast<uint8_t>(tri->edgeFlags[e] | flags);
  }
  return 1;
}

uint32_t vorn_tri_regions(VornTriangulation** handle, std::vector<uint32_t>* region) {
  Tri* tri = handle ? *handle : nullptr;
  region->clear();
  if (!tri) return 0;
  const uint32_t count = triangle_count(tri);
  // Triangles joined over the edges without the boundary flag, the edges read in their stored
  // order: after many flips a triangle's neighbours lie far apart in memory, and a flood fill from
  // triangle to triangle paid a cache miss at nearly every step. Each set's root is its smallest
  // triangle, so numbering the roots in triangle order labels the regions as a fill from the
  // triangles in order would.
  std::vector<uint32_t>& root = *region;
  vorn_reserve_huge(root, count);
  root.resize(count);
  for (uint32_t t = 0; t < count; ++t) root[t] = t;
  auto find = [&root](uint32_t t) {
    while (root[t] != t) t = root[t] = root[root[t]];
    return t;
  };
  const uint32_t edgeCount = tri->edges.count();
  for (uint32_t e = 0; e < edgeCount; ++e) {
    if (tri->edgeFlags[e] & kVornTriBoundary) continue;
    const uint32_t t0 = tri->edges[e].triangle[0], t1 = tri->edges[e].triangle[1];
    if (t0 >= count || t1 >= count) continue;
    const uint32_t r0 = find(t0), r1 = find(t1);
    if (r0 < r1) root[r1] = r0;
    else if (r1 < r0) root[r0] = r1;
  }
  for (uint32_t t = 0; t < count; ++t) root[t] = find(t);
  // A root comes before every other triangle of its set, so its label is there when they ask.
  uint32_t regions = 0;
  for (uint32_t t = 0; t < count; ++t) root[t] = root[t] == t ? regions++ : root[root[t]];
  return regions;
}

void vorn_tri_free(VornTriangulation** handle) {
  if (!handle) return;
  if (*handle) each_array(*handle, [](auto tag, auto* array) { vorn_keep_thread_spare<decltype(tag)>(array); });
  delete *handle;
  *handle = nullptr;
}
