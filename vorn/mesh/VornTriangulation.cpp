// VornTriangulation: point insertion with Lawson flips, constrained edges recovered by flips.
#include "vorn/mesh/VornTriangulation.h"

#include <cmath>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/reals.h"

namespace {

using Tri = VornTriangulation;

constexpr double kNearMiss = 1e-6;
constexpr double kDegenerate = 1e-25;
// Relative sine below which a point counts as lying on the line of an edge being inserted.
constexpr double kCollinear = 1e-12;

const double* pt(const Tri* tri, uint32_t p) { return &tri->points[2 * p]; }

// Twice the signed area of (a, b, c).
double orient(const double* a, const double* b, const double* c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

double orient_ids(const Tri* tri, uint32_t a, uint32_t b, uint32_t c) { return orient(pt(tri, a), pt(tri, b), pt(tri, c)); }

int sign(double x) { return (x > 0.0) - (x < 0.0); }

bool edge_touches(const Tri* tri, uint32_t e, uint32_t p) { return tri->edges[2 * e] == p || tri->edges[2 * e + 1] == p; }

bool edge_is(const Tri* tri, uint32_t e, uint32_t p, uint32_t q) {
  const uint32_t a = tri->edges[2 * e], b = tri->edges[2 * e + 1];
  return (a == p && b == q) || (a == q && b == p);
}

// The edge of triangle t between p and q, or kVornTriNone.
uint32_t tri_edge(const Tri* tri, uint32_t t, uint32_t p, uint32_t q) {
  for (int k = 0; k < 3; ++k) {
    const uint32_t e = tri->triangleEdges[3 * t + k];
    if (edge_is(tri, e, p, q)) return e;
  }
  return kVornTriNone;
}

// The point of triangle t that is not on edge e, or kVornTriNone.
uint32_t opposite_point(const Tri* tri, uint32_t t, uint32_t e) {
  for (int k = 0; k < 3; ++k) {
    const uint32_t p = tri->triangles[3 * t + k];
    if (!edge_touches(tri, e, p)) return p;
  }
  return kVornTriNone;
}

bool constrained(const Tri* tri, uint32_t e) { return (tri->edgeFlags[e] & (kVornTriConstrained | kVornTriBoundary)) != 0; }

// Internal inconsistency: the operation and every later change fail; the process goes on.
bool fail(Tri* tri, const char* what) {
  if (!tri->broken) vorn_warning(vorn_errors(), "triangulation inconsistent: %s", what);
  tri->broken = 1;
  return false;
}

uint64_t edge_key(uint32_t p, uint32_t q) {
  return p < q ? (static_cast<uint64_t>(p) << 32) | q : (static_cast<uint64_t>(q) << 32) | p;
}

uint32_t add_edge(Tri* tri, uint32_t p, uint32_t q, uint32_t t0, uint32_t t1) {
  const uint32_t e = tri->edges.count() / 2;
  tri->edgeIndex[edge_key(p, q)] = e;
  tri->edges.append(p);
  tri->edges.append(q);
  tri->edgeFlags.append(0);
  tri->edgeTriangles.append(t0);
  tri->edgeTriangles.append(t1);
  return e;
}

void set_tri(Tri* tri, uint32_t t, uint32_t a, uint32_t b, uint32_t c) {
  tri->triangles[3 * t] = a;
  tri->triangles[3 * t + 1] = b;
  tri->triangles[3 * t + 2] = c;
}

uint32_t add_tri(Tri* tri, uint32_t a, uint32_t b, uint32_t c, uint32_t e0, uint32_t e1, uint32_t e2) {
  const uint32_t t = tri->triangles.count() / 3;
  tri->triangles.append(a);
  tri->triangles.append(b);
  tri->triangles.append(c);
  tri->triangleEdges.append(e0);
  tri->triangleEdges.append(e1);
  tri->triangleEdges.append(e2);
  return t;
}

void replace_edge_tri(Tri* tri, uint32_t e, uint32_t from, uint32_t to) {
  if (tri->edgeTriangles[2 * e] == from) {
    tri->edgeTriangles[2 * e] = to;
  } else if (tri->edgeTriangles[2 * e + 1] == from) {
    tri->edgeTriangles[2 * e + 1] = to;
  }
}

void replace_tri_edge(Tri* tri, uint32_t t, uint32_t from, uint32_t to) {
  for (int k = 0; k < 3; ++k) {
    if (tri->triangleEdges[3 * t + k] == from) tri->triangleEdges[3 * t + k] = to;
  }
}

// Turns t to run like (a, b, c): the first directed pair of a->b, b->c, c->a whose two points are
// both in t decides; t's first two points are swapped when t runs the other way.
void orient_like(Tri* tri, uint32_t t, uint32_t a, uint32_t b, uint32_t c) {
  uint32_t* v = &tri->triangles[3 * t];
  const uint32_t pairs[3][2] = {{a, b}, {b, c}, {c, a}};
  for (const auto& pair : pairs) {
    int i = -1, j = -1;
    for (int k = 0; k < 3; ++k) {
      if (v[k] == pair[0]) i = k;
      if (v[k] == pair[1]) j = k;
    }
    if (i < 0 || j < 0) continue;
    if ((i + 1) % 3 == j) return;
    break;
  }
  const uint32_t keep = v[0];
  v[0] = v[1];
  v[1] = keep;
}

// Flip test of edge p-q with the opposite points b and c: flipped when the two opposite angles
// add up to more than 180 degrees.
bool needs_flip(const Tri* tri, uint32_t p, uint32_t q, uint32_t b, uint32_t c) {
  const double* P = pt(tri, p);
  const double* Q = pt(tri, q);
  auto unit = [](double* out, const double* from, const double* to) {
    out[0] = to[0] - from[0];
    out[1] = to[1] - from[1];
    const double len = std::sqrt(out[0] * out[0] + out[1] * out[1]);
    if (len > 0.0) {
      out[0] /= len;
      out[1] /= len;
    }
  };
  double bp[2], bq[2], cp[2], cq[2];
  unit(bp, pt(tri, b), P);
  unit(bq, pt(tri, b), Q);
  unit(cp, pt(tri, c), P);
  unit(cq, pt(tri, c), Q);
  const double cosB = bp[0] * bq[0] + bp[1] * bq[1];
  const double cosC = cp[0] * cq[0] + cp[1] * cq[1];
  if (cosB >= 0.0 && cosC >= 0.0) return false;
  if (cosB < 0.0 && cosC < 0.0) return true;
  const double sinB = std::fabs(bp[0] * bq[1] - bp[1] * bq[0]);
  const double sinC = std::fabs(cp[0] * cq[1] - cp[1] * cq[0]);
  return sinC * cosB + sinB * cosC < 0.0;
}

// The two triangles of edge e with their points opposite it; false for an edge with one triangle.
bool quad_of(const Tri* tri, uint32_t e, uint32_t* t1, uint32_t* t2, uint32_t* c, uint32_t* d) {
  *t1 = tri->edgeTriangles[2 * e];
  *t2 = tri->edgeTriangles[2 * e + 1];
  if (*t1 == kVornTriNone || *t2 == kVornTriNone) return false;
  *c = opposite_point(tri, *t1, e);
  *d = opposite_point(tri, *t2, e);
  return *c != kVornTriNone && *d != kVornTriNone;
}

// True when flipping e gives two proper triangles: the new diagonal c-d separates the edge's ends,
// and c and d are not on the same side of the edge (c on the edge itself is allowed: that is how
// the sliver of a point inserted on an edge goes away).
bool flippable(const Tri* tri, uint32_t e, uint32_t c, uint32_t d) {
  const uint32_t p = tri->edges[2 * e], q = tri->edges[2 * e + 1];
  const int sp = sign(orient_ids(tri, c, d, p)), sq = sign(orient_ids(tri, c, d, q));
  if (sp * sq >= 0) return false;
  const int sc = sign(orient_ids(tri, p, q, c)), sd = sign(orient_ids(tri, p, q, d));
  if (sc == 0 && sd == 0) return false;
  return sc * sd <= 0;
}

// Replaces edge e (g-m) between t1 and t2 by the edge between their opposite points.
bool flip(Tri* tri, uint32_t e) {
  uint32_t t1, t2, d, x;
  if (!quad_of(tri, e, &t1, &t2, &d, &x)) return fail(tri, "flipped edge has no two triangles");
  const uint32_t g = tri->edges[2 * e], m = tri->edges[2 * e + 1];
  const uint32_t o = tri_edge(tri, t1, d, m);
  const uint32_t t = tri_edge(tri, t2, x, g);
  if (o == kVornTriNone || o == e || t == kVornTriNone || t == e || d == x) return fail(tri, "flip of a broken quad");
  const uint32_t a = tri->triangles[3 * t1], b = tri->triangles[3 * t1 + 1], c = tri->triangles[3 * t1 + 2];
  tri->edgeIndex.erase(edge_key(g, m));
  tri->edgeIndex[edge_key(d, x)] = e;
  tri->edges[2 * e] = d;
  tri->edges[2 * e + 1] = x;
  set_tri(tri, t1, d, x, g);
  replace_tri_edge(tri, t1, o, t);
  set_tri(tri, t2, d, x, m);
  replace_tri_edge(tri, t2, t, o);
  replace_edge_tri(tri, o, t1, t2);
  replace_edge_tri(tri, t, t2, t1);
  orient_like(tri, t1, a, b, c);
  orient_like(tri, t2, a, b, c);
  return true;
}

// Lawson legalization from a stack of edges; constrained edges are never flipped. The iteration
// limit only guards against flips that rounding could make cycle on cocircular points.
bool legalize(Tri* tri, std::vector<uint32_t>* stack) {
  uint64_t budget = 64ull * (tri->edges.count() / 2) + 1000;
  while (!stack->empty()) {
    if (budget-- == 0) break;
    const uint32_t e = stack->back();
    stack->pop_back();
    if (constrained(tri, e)) continue;
    uint32_t t1, t2, c, d;
    if (!quad_of(tri, e, &t1, &t2, &c, &d)) continue;
    const uint32_t p = tri->edges[2 * e], q = tri->edges[2 * e + 1];
    if (!needs_flip(tri, p, q, c, d) || !flippable(tri, e, c, d)) continue;
    if (!flip(tri, e)) return false;
    for (uint32_t t : {t1, t2}) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t other = tri->triangleEdges[3 * t + k];
        if (other != e) stack->push_back(other);
      }
    }
  }
  return true;
}

enum class Where { Inside, Near, Outside, Degenerate };

// Barycentric location of x in triangle t; near: missed by less than kNearMiss, miss set.
Where locate_point(const Tri* tri, uint32_t t, const double* x, double* miss) {
  const double* p0 = pt(tri, tri->triangles[3 * t]);
  const double* p1 = pt(tri, tri->triangles[3 * t + 1]);
  const double* p2 = pt(tri, tri->triangles[3 * t + 2]);
  const double g = (p2[1] - p0[1]) * (p1[0] - p0[0]) - (p2[0] - p0[0]) * (p1[1] - p0[1]);
  if (std::fabs(g) < kDegenerate) return Where::Degenerate;
  const double m = ((p2[1] - p0[1]) * (x[0] - p0[0]) - (x[1] - p0[1]) * (p2[0] - p0[0])) / g;
  const double l = ((x[1] - p0[1]) * (p1[0] - p0[0]) - (x[0] - p0[0]) * (p1[1] - p0[1])) / g;
  if (m >= 0.0 && l >= 0.0 && m + l <= 1.0) return Where::Inside;
  double worst = 0.0;
  if (m < 0.0) worst = std::fmax(worst, -m);
  if (l < 0.0) worst = std::fmax(worst, -l);
  if (m + l > 1.0) worst = std::fmax(worst, m + l - 1.0);
  if (worst < kNearMiss) {
    *miss = worst;
    return Where::Near;
  }
  return Where::Outside;
}

// Splits triangle t = (d, e, f) at point c into three.
bool split_triangle(Tri* tri, uint32_t t, uint32_t c) {
  const uint32_t d = tri->triangles[3 * t], e = tri->triangles[3 * t + 1], f = tri->triangles[3 * t + 2];
  const uint32_t de = tri_edge(tri, t, d, e), ef = tri_edge(tri, t, e, f), fd = tri_edge(tri, t, f, d);
  if (de == kVornTriNone || ef == kVornTriNone || fd == kVornTriNone) return fail(tri, "triangle without its edges");
  const uint32_t firstNew = tri->triangles.count() / 3;
  const uint32_t cd = add_edge(tri, c, d, t, firstNew);
  const uint32_t ce = add_edge(tri, c, e, firstNew, firstNew + 1);
  const uint32_t cf = add_edge(tri, c, f, t, firstNew + 1);
  const uint32_t t1 = add_tri(tri, c, d, e, cd, ce, de);
  replace_edge_tri(tri, de, t, t1);
  const uint32_t t2 = add_tri(tri, c, e, f, ce, cf, ef);
  replace_edge_tri(tri, ef, t, t2);
  set_tri(tri, t, c, f, d);
  tri->triangleEdges[3 * t] = cf;
  tri->triangleEdges[3 * t + 1] = cd;
  tri->triangleEdges[3 * t + 2] = fd;
  orient_like(tri, t, d, e, f);
  orient_like(tri, t1, d, e, f);
  orient_like(tri, t2, d, e, f);
  return true;
}

uint32_t find_edge(const Tri* tri, uint32_t a, uint32_t b) {
  const auto found = tri->edgeIndex.find(edge_key(a, b));
  return found == tri->edgeIndex.end() ? kVornTriNone : found->second;
}

// Walks from triangle start towards x, crossing each time an edge that has x strictly on its far
// side; answers the triangle where no edge does, or kVornTriNone when the walk leaves the
// triangulation or goes on too long (the caller then scans).
uint32_t walk_to(const Tri* tri, const double* x, uint32_t start) {
  const uint32_t count = tri->triangles.count() / 3;
  if (start >= count) return kVornTriNone;
  uint32_t t = start;
  for (uint32_t step = 0; step <= count + 8; ++step) {
    bool moved = false;
    for (int i = 0; i < 3 && !moved; ++i) {
      // Starting at a different edge each step keeps the walk from circling.
      const uint32_t e = tri->triangleEdges[3 * t + (i + step) % 3];
      const uint32_t p = tri->edges[2 * e], q = tri->edges[2 * e + 1];
      const uint32_t r = opposite_point(tri, t, e);
      if (r == kVornTriNone) return kVornTriNone;
      const double sr = orient(pt(tri, p), pt(tri, q), pt(tri, r)), sx = orient(pt(tri, p), pt(tri, q), x);
      if (!((sr > 0.0 && sx < 0.0) || (sr < 0.0 && sx > 0.0))) continue;
      const uint32_t t0 = tri->edgeTriangles[2 * e], t1 = tri->edgeTriangles[2 * e + 1];
      const uint32_t next = t0 == t ? t1 : t0;
      if (next == kVornTriNone) return kVornTriNone;
      t = next;
      moved = true;
    }
    if (!moved) return t;
  }
  return kVornTriNone;
}

// True when edge e crosses the open segment a-b at a point inside both.
bool crosses(const Tri* tri, uint32_t e, uint32_t a, uint32_t b) {
  const uint32_t p = tri->edges[2 * e], q = tri->edges[2 * e + 1];
  if (p == a || p == b || q == a || q == b) return false;
  return sign(orient_ids(tri, a, b, p)) * sign(orient_ids(tri, a, b, q)) < 0 &&
         sign(orient_ids(tri, p, q, a)) * sign(orient_ids(tri, p, q, b)) < 0;
}

// The point nearest a that lies on the open segment a-b, or kVornTriNone.
uint32_t point_on_segment(const Tri* tri, uint32_t a, uint32_t b) {
  const double* A = pt(tri, a);
  const double* B = pt(tri, b);
  const double dx = B[0] - A[0], dy = B[1] - A[1];
  const double len2 = dx * dx + dy * dy;
  uint32_t best = kVornTriNone;
  double bestT = 1.0;
  const uint32_t n = tri->points.count() / 2;
  for (uint32_t p = 0; p < n; ++p) {
    if (p == a || p == b) continue;
    const double* P = pt(tri, p);
    const double t = ((P[0] - A[0]) * dx + (P[1] - A[1]) * dy) / len2;
    if (!(t > 0.0 && t < bestT)) continue;
    const double cross = dx * (P[1] - A[1]) - dy * (P[0] - A[0]);
    if (std::fabs(cross) <= kCollinear * len2) {
      best = p;
      bestT = t;
    }
  }
  return best;
}

// Flips the edges crossing a-b until the edge exists: a crossed edge whose quad is convex is
// flipped, others wait their turn; this always ends for an edge that crosses no constrained edge.
// The new edges are legalized afterwards. Answers the edge, or kVornTriNone.
uint32_t recover_edge(Tri* tri, uint32_t a, uint32_t b) {
  uint32_t e = find_edge(tri, a, b);
  if (e != kVornTriNone) return e;
  std::vector<uint32_t> queue;
  const uint32_t edgeCount = tri->edges.count() / 2;
  for (uint32_t i = 0; i < edgeCount; ++i) {
    if (!crosses(tri, i, a, b)) continue;
    if (constrained(tri, i)) return kVornTriNone;
    queue.push_back(i);
  }
  std::vector<uint32_t> made;
  size_t head = 0;
  uint64_t budget = 4ull * (queue.size() + 1) * (queue.size() + 1) + 1000;
  while (head < queue.size()) {
    if (budget-- == 0) return kVornTriNone;
    const uint32_t i = queue[head++];
    uint32_t t1, t2, c, d;
    if (!quad_of(tri, i, &t1, &t2, &c, &d)) {
      fail(tri, "crossed edge has no two triangles");
      return kVornTriNone;
    }
    if (flippable(tri, i, c, d) && sign(orient_ids(tri, c, d, tri->edges[2 * i])) != 0) {
      if (!flip(tri, i)) return kVornTriNone;
      if (crosses(tri, i, a, b)) {
        queue.push_back(i);
      } else {
        made.push_back(i);
      }
    } else {
      queue.push_back(i);
    }
    // Keep the queue from growing without bound: drop the consumed part now and then.
    if (head > 1024 && head * 2 > queue.size()) {
      queue.erase(queue.begin(), queue.begin() + static_cast<long>(head));
      head = 0;
    }
  }
  e = find_edge(tri, a, b);
  if (e == kVornTriNone) {
    fail(tri, "edge missing after its crossings were flipped");
    return kVornTriNone;
  }
  tri->edgeFlags[e] |= kVornTriConstrained;
  std::vector<uint32_t> stack;
  for (uint32_t i : made) {
    if (i != e) stack.push_back(i);
  }
  if (!legalize(tri, &stack)) return kVornTriNone;
  return e;
}

// The constrained edge of triangle t that x lies on, strictly between its ends, or kVornTriNone.
uint32_t constrained_edge_through(const Tri* tri, uint32_t t, const double* x) {
  for (int k = 0; k < 3; ++k) {
    const uint32_t e = tri->triangleEdges[3 * t + k];
    if (!constrained(tri, e)) continue;
    const double* p = pt(tri, tri->edges[2 * e]);
    const double* q = pt(tri, tri->edges[2 * e + 1]);
    if (orient(p, q, x) != 0.0) continue;
    const double along = (x[0] - p[0]) * (q[0] - p[0]) + (x[1] - p[1]) * (q[1] - p[1]);
    const double len2 = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
    if (along > 0.0 && along < len2) return e;
  }
  return kVornTriNone;
}

// Point c was inserted on constrained edge e, leaving a zero-area triangle on it: the edge is
// flipped away and its two halves, from c to each end, carry its flags.
bool split_constrained_edge(Tri* tri, uint32_t e, uint32_t c, std::vector<uint32_t>* stack) {
  const uint32_t p = tri->edges[2 * e], q = tri->edges[2 * e + 1];
  const int32_t flags = tri->edgeFlags[e];
  tri->edgeFlags[e] = 0;
  if (!flip(tri, e)) return false;
  const uint32_t cp = find_edge(tri, c, p), cq = find_edge(tri, c, q);
  if (cp == kVornTriNone || cq == kVornTriNone) return fail(tri, "halves of a split edge missing");
  tri->edgeFlags[cp] |= flags;
  tri->edgeFlags[cq] |= flags;
  for (uint32_t t : {tri->edgeTriangles[2 * e], tri->edgeTriangles[2 * e + 1]}) {
    for (int k = 0; k < 3; ++k) stack->push_back(tri->triangleEdges[3 * t + k]);
  }
  return true;
}

bool valid_point(const Tri* tri, int32_t p) { return p >= 0 && static_cast<uint32_t>(p) < tri->points.count() / 2; }

}  // namespace

int vorn_tri_init(VornTriangulation** handle, const VornBox2* box, double vScale) {
  if (!handle) return 0;
  vorn_tri_free(handle);
  Tri* tri = new Tri();
  tri->vScale = vScale;
  *handle = tri;
  if (!box || box->xmin == kVornUnset || box->ymin == kVornUnset || box->xmax == kVornUnset ||
      box->ymax == kVornUnset) {
    return 0;
  }
  const double du = box->xmax - box->xmin, dv = box->ymax - box->ymin;
  const double corners[3][2] = {{box->xmin - du, (box->ymin - dv) * vScale},
                                {box->xmax + 3.0 * du, (box->ymin - dv) * vScale},
                                {box->xmin - du, (box->ymax + 3.0 * dv) * vScale}};
  for (const auto& corner : corners) {
    tri->points.append(corner[0]);
    tri->points.append(corner[1]);
  }
  add_tri(tri, 0, 1, 2, 0, 1, 2);
  add_edge(tri, 0, 1, 0, kVornTriNone);
  add_edge(tri, 1, 2, 0, kVornTriNone);
  add_edge(tri, 0, 2, 0, kVornTriNone);
  return 1;
}

int32_t vorn_tri_insert_point(VornTriangulation** handle, const double* uv) {
  Tri* tri = handle ? *handle : nullptr;
  if (!tri || !uv || tri->broken || tri->triangles.count() == 0) return -1;
  if (uv[0] == kVornUnset || uv[1] == kVornUnset || !std::isfinite(uv[0]) || !std::isfinite(uv[1])) return -1;
  const double x[2] = {uv[0], uv[1] * tri->vScale};
  uint32_t taken = kVornTriNone, near = kVornTriNone;
  const uint32_t walked = walk_to(tri, x, tri->lastTriangle);
  double nearMiss = 0.0;
  if (walked != kVornTriNone && locate_point(tri, walked, x, &nearMiss) == Where::Inside) taken = walked;
  // Otherwise every triangle is tried. Zero-area slivers (a point inserted on a constrained edge)
  // hold no point; they are passed over.
  const uint32_t count = tri->triangles.count() / 3;
  for (uint32_t t = 0; t < count && taken == kVornTriNone; ++t) {
    double miss = 0.0;
    switch (locate_point(tri, t, x, &miss)) {
      case Where::Inside:
        taken = t;
        break;
      case Where::Near:
        if (near == kVornTriNone || miss < nearMiss) {
          near = t;
          nearMiss = miss;
        }
        break;
      default:
        break;
    }
  }
  if (taken == kVornTriNone) taken = near;
  if (taken == kVornTriNone) return -1;
  tri->lastTriangle = taken;
  for (int k = 0; k < 3; ++k) {
    const uint32_t p = tri->triangles[3 * taken + k];
    if (tri->points[2 * p] == x[0] && tri->points[2 * p + 1] == x[1]) return static_cast<int32_t>(p);
  }
  const uint32_t c = tri->points.count() / 2;
  tri->points.append(x[0]);
  tri->points.append(x[1]);
  std::vector<uint32_t> stack(&tri->triangleEdges[3 * taken], &tri->triangleEdges[3 * taken] + 3);
  const uint32_t onConstrained = constrained_edge_through(tri, taken, x);
  if (!split_triangle(tri, taken, c)) return -1;
  if (onConstrained != kVornTriNone && !split_constrained_edge(tri, onConstrained, c, &stack)) return -1;
  if (!legalize(tri, &stack)) return -1;
  return static_cast<int32_t>(c);
}

int vorn_tri_insert_edge(VornTriangulation** handle, int32_t a, int32_t b, int boundary) {
  Tri* tri = handle ? *handle : nullptr;
  if (!tri || tri->broken || !valid_point(tri, a) || !valid_point(tri, b)) return 0;
  if (a == b) return 1;
  const int32_t flags = boundary ? (kVornTriConstrained | kVornTriBoundary) : kVornTriConstrained;
  // Most edges of a boundary already exist once its points are in: no scan is needed for them.
  const uint32_t existing = find_edge(tri, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  if (existing != kVornTriNone) {
    tri->edgeFlags[existing] |= flags;
    return 1;
  }
  // A point on the way splits the edge: both pieces are made instead.
  const uint32_t on = point_on_segment(tri, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  if (on != kVornTriNone) {
    return vorn_tri_insert_edge(handle, a, static_cast<int32_t>(on), boundary) &&
           vorn_tri_insert_edge(handle, static_cast<int32_t>(on), b, boundary);
  }
  const uint32_t e = recover_edge(tri, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  if (e == kVornTriNone) return 0;
  tri->edgeFlags[e] |= flags;
  return 1;
}

uint32_t vorn_tri_count(VornTriangulation** handle) {
  return handle && *handle ? (*handle)->triangles.count() / 3 : 0;
}

void vorn_tri_get(VornTriangulation** handle, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t t) {
  if (!handle || !*handle || t >= vorn_tri_count(handle)) return;
  const uint32_t* v = &(*handle)->triangles[3 * t];
  if (a) *a = v[0];
  if (b) *b = v[1];
  if (c) *c = v[2];
}

void vorn_tri_free(VornTriangulation** handle) {
  if (!handle) return;
  delete *handle;
  *handle = nullptr;
}
