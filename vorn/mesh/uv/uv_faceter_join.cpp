// VornUVFaceter's loops joined into polygons: bridges between loops, bands round closed surfaces,
// loops closed at poles and singular sides, holes placed inside their outer loop.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/polygon2.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/uv_creases.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"
#include "vorn/mesh/uv/uv_loop_crossing.h"

namespace {

// Halvings of a synthetic link are bounded so a surface that never meets the tolerance (a kink, a
// bad evaluation) still ends.
constexpr int kMaxLinkDepth = 16;

// 1 and 2, 4 and 8 swapped.
int oppositeSide(int side) { return (side & (kVornSideUMin | kVornSideVMin)) ? side << 1 : side >> 1; }

void boxOf(const VornUVLoop& loop, double* lo, double* hi) {
  lo[0] = lo[1] = 1e300;
  hi[0] = hi[1] = -1e300;
  for (const VornUVNode& n : loop.nodes) {
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], n.uv[k]), hi[k] = std::max(hi[k], n.uv[k]);
  }
}

bool polygonContains(const VornUVLoop& poly, const double* q) {
  bool in = false;
  const std::vector<VornUVNode>& p = poly.nodes;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double* a = p[i].uv;
    const double* b = p[j].uv;
    if (vorn_ray_crosses(a, b, q)) in = !in;
  }
  return in;
}

// A loop with its parameter box.
struct BoxedLoop {
  VornUVLoop* loop = nullptr;
  double lo[2], hi[2];
};

// Whether the loop in lies inside the loop out once moved by whole periods (0 for a direction that
// does not close); *shift gets the move. On a closed surface each loop that does not wind round it
// bounds one disc, so at most one of its copies can lie inside another loop.
bool enclosedShifted(const BoxedLoop& out, const BoxedLoop& in, const double* period, double* shift) {
  constexpr double kSlack = 1e-9;
  double first[2], count[2];
  for (int a = 0; a < 2; ++a) {
    first[a] = 0.0, count[a] = 1.0;
    if (period[a] > 0) {
      first[a] = period[a] * std::ceil((out.lo[a] - in.lo[a]) / period[a] - kSlack);
      count[a] = std::floor((out.hi[a] + kSlack - in.hi[a] - first[a]) / period[a]) + 1.0;
    } else if (in.lo[a] < out.lo[a] - kSlack || in.hi[a] > out.hi[a] + kSlack) {
      return false;
    }
    if (!(count[a] >= 1.0)) return false;
  }
  // The box of a copy within the outer box is needed; the copies that fit are few (one but where the
  // outer loop spans more than a period less the inner one's width).
  for (double i = 0; i < std::min(count[0], 3.0); ++i) {
    for (double j = 0; j < std::min(count[1], 3.0); ++j) {
      const double q[2] = {in.loop->nodes[0].uv[0] + first[0] + i * period[0], in.loop->nodes[0].uv[1] + first[1] + j * period[1]};
      if (polygonContains(*out.loop, q)) {
        shift[0] = first[0] + i * period[0], shift[1] = first[1] + j * period[1];
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void VornUVFaceter::refineLink(VornUVLink* link) {
  struct Span {
    const VornUVFaceter* self;
    std::vector<VornUVNode>* out;
    void run(const double* a, const double* b, int depth) const {
      const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
      double pa[3], pb[3], pm[3], c[3];
      const VornSurface* s = self->surface;
      if (depth >= kMaxLinkDepth || !s->eval(pa, a) || !s->eval(pb, b) || !s->eval(pm, m)) return;
      vorn_pt3_midpoint(c, pa, pb);
      // A link is split at least once unless it is shorter than the tolerance: its middle may lie
      // on the chord by accident (a half circle seen end on).
      if (vorn_pt3_distance(c, pm) <= self->tol && (depth > 0 || vorn_pt3_distance(pa, pm) <= self->tol)) return;
      run(a, m, depth + 1);
      VornUVNode node;
      node.uv[0] = m[0];
      node.uv[1] = m[1];
      out->push_back(node);
      run(m, b, depth + 1);
    }
  };
  link->inserted.clear();
  // The link is cut where it crosses crease lines first: halving closes in on a crease without
  // landing on it, and the chord over the corner left between two samples strayed beyond the
  // tolerance (a band's bridge across a revolved polyline's corner at a fine tolerance).
  const double box[4] = {std::min(link->from[0], link->to[0]), std::min(link->from[1], link->to[1]),
                         std::max(link->from[0], link->to[0]), std::max(link->from[1], link->to[1])};
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, nullptr);
  std::vector<double> cuts;
  creases.crossings(link->from, link->to, &cuts);
  const Span span{this, &link->inserted};
  double from[2] = {link->from[0], link->from[1]};
  for (size_t k = 0; k < cuts.size(); k += 2) {
    const double at[2] = {cuts[k], cuts[k + 1]};
    span.run(from, at, 0);
    VornUVNode node;
    node.uv[0] = at[0];
    node.uv[1] = at[1];
    link->inserted.push_back(node);
    from[0] = at[0], from[1] = at[1];
  }
  span.run(from, link->to, 0);
}

// Appends the inserted points of the synthetic link a-b to poly. The first run (partner false)
// refines it and gives its points new vertices; the partner run goes the other way one period
// apart (the bridge's second link) and takes the same vertices in reverse.
void VornUVFaceter::appendLink(VornUVLoop* poly, const double* a, const double* b, VornUVLink* shared, bool partner) {
  if (!partner) {
    shared->from[0] = a[0], shared->from[1] = a[1], shared->to[0] = b[0], shared->to[1] = b[1];
    refineLink(shared);
    for (VornUVNode& n : shared->inserted) {
      n.vertex = newVertex(n.uv);
      poly->nodes.push_back(n);
    }
    return;
  }
  const size_t k = shared->inserted.size();
  // Same parameters along the link as the first run, so the points match its copy exactly.
  VornUVLink back;
  back.from[0] = b[0], back.from[1] = b[1], back.to[0] = a[0], back.to[1] = a[1];
  refineLink(&back);
  if (back.inserted.size() != k) {
    // Refinement agrees on the shifted copy up to rounding; else even spacing.
    back.inserted.assign(k, VornUVNode());
    for (size_t i = 0; i < k; ++i) {
      const double t = static_cast<double>(i + 1) / static_cast<double>(k + 1);
      back.inserted[i].uv[0] = b[0] + (a[0] - b[0]) * t;
      back.inserted[i].uv[1] = b[1] + (a[1] - b[1]) * t;
    }
  }
  for (size_t i = 0; i < k; ++i) {
    VornUVNode n = back.inserted[k - 1 - i];
    n.vertex = shared->inserted[k - 1 - i].vertex;
    poly->nodes.push_back(n);
  }
}

// A cut position along axis in [lo, lo + period) that no hole's parameter span covers, as far from
// them as can be; false when the holes cover every position.
bool VornUVFaceter::cutAvoiding(const std::vector<VornUVLoop>& holes, int axis, double lo, double* cut) const {
  const double p = period[axis];
  *cut = lo;
  if (holes.empty()) return true;
  std::vector<std::pair<double, double>> spans;  // start offset from lo in [0, p), length
  std::vector<double> ends;
  for (const VornUVLoop& h : holes) {
    double mn = 1e300, mx = -1e300;
    for (const VornUVNode& n : h.nodes) mn = std::min(mn, n.uv[axis]), mx = std::max(mx, n.uv[axis]);
    if (mx - mn >= p) return false;
    const double s = mn - lo - p * std::floor((mn - lo) / p);
    spans.push_back({s, mx - mn});
    ends.push_back(s);
    ends.push_back(std::fmod(s + (mx - mn), p));
  }
  std::sort(ends.begin(), ends.end());
  double best = -1.0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const double next = i + 1 < ends.size() ? ends[i + 1] : ends[0] + p;
    const double x = std::fmod(0.5 * (ends[i] + next), p);
    double clear = p;
    for (const auto& sp : spans) {
      const double d = x - sp.first - p * std::floor((x - sp.first) / p);
      clear = std::min(clear, std::min(d - sp.second, p - d));
    }
    if (clear > best) best = clear, *cut = lo + x;
  }
  return best > 0.0;
}

bool VornUVFaceter::placeInside(VornUVLoop* inner, const VornUVLoop& outer) {
  double lo[2], hi[2];
  boxOf(outer, lo, hi);
  std::vector<VornUVNode>& h = inner->nodes;
  for (int a = 0; a < 2; ++a) {
    if (period[a] <= 0) continue;
    double mn = h[0].uv[a];
    for (const VornUVNode& n : h) mn = std::min(mn, n.uv[a]);
    const double shift = period[a] * std::ceil((lo[a] - mn) / period[a] - 1e-9);
    for (VornUVNode& n : h) n.uv[a] += shift;
  }
  for (const VornUVNode& n : h) {
    for (int a = 0; a < 2; ++a) {
      if (period[a] > 0 && (n.uv[a] < lo[a] - 1e-9 || n.uv[a] > hi[a] + 1e-9)) {
        return fail("a hole crosses the face's seam and cannot be kept");
      }
    }
  }
  // Outside the outer boundary the even-odd rule would make the hole an island of the face.
  if (!polygonContains(outer, h[0].uv)) {
    // The outer loop inside a hole is how loops nest when the face's sense is the contrary of what its
    // loops say (a plane with holes written facing the wrong way): the dispatch tries the other sense.
    if (polygonContains(*inner, outer.nodes[0].uv)) fellBack = true;
    // Within the outer loop's box, a hole found outside it is as likely its vertices placed too
    // loosely to tell the loops apart (a ring thinner than the solve's reach): a clash.
    const double* at = h[0].uv;
    if (at[0] >= lo[0] && at[0] <= hi[0] && at[1] >= lo[1] && at[1] <= hi[1]) boundaryClash = true;
    return fail("a hole lies outside the face's outer loop");
  }
  return true;
}

bool VornUVFaceter::closeBetweenPoles(std::vector<VornUVLoop>* holes) {
  if (period[0] <= 0 || period[1] > 0) return false;
  if (!surface->isSingularity(kVornSideVMin, 1e-20) || !surface->isSingularity(kVornSideVMax, 1e-20)) return false;
  double cut[2] = {0.0, 0.0};
  if (!cutAvoiding(*holes, 0, surface->getUMin(), &cut[0])) return false;
  return boundaryFromParameterBounds(holes, cut);
}

// A side of the parameter bounds that is neither joined to its opposite side nor a pole.
bool VornUVFaceter::hasOpenSide() const {
  const int sides[2][2] = {{kVornSideUMin, kVornSideUMax}, {kVornSideVMin, kVornSideVMax}};
  for (int a = 0; a < 2; ++a) {
    if (period[a] > 0) continue;
    for (int side : sides[a]) {
      if (!surface->isSingularity(side, tol)) return true;
    }
  }
  return false;
}

// Places every hole inside the outer polygon and keeps it.
bool VornUVFaceter::keepHoles(std::vector<VornUVLoop>* holes) {
  for (VornUVLoop& h : *holes) {
    if (!placeInside(&h, polys[0])) return false;
    polys.push_back(h);
  }
  return true;
}

// The side a loop round the surface stands for when the face lies to its left in the face's turning
// sense (counterclockwise in (u, v) when orient is positive).
int VornUVFaceter::faceSide(const VornUVLoop& loop) const { return orient > 0 ? loop.side : oppositeSide(loop.side); }

// Makes node start the first of an unwrapped wrapping loop: the nodes before it move one period on,
// so the loop stays continuous (also through its pole copies); answers the loop's way, +1 when it
// runs towards higher parameter.
int VornUVFaceter::rotateWrapped(VornUVLoop* loop, size_t start) {
  const int axis = (loop->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int way = (loop->side == kVornSideVMin || loop->side == kVornSideUMax) ? 1 : -1;
  std::vector<VornUVNode>& p = loop->nodes;
  for (size_t i = 0; i < start; ++i) p[i].uv[axis] += way * period[axis];
  std::rotate(p.begin(), p.begin() + static_cast<long>(start), p.end());
  return way;
}

// The wrapping loop a starts where the holes leave most room (without holes, at its node nearest to
// the side it closes against, so the bridge there crosses no part of the loop: a loop through one
// pole closed at the other) and is unwrapped from there; poly gets it and closeA, its first node
// one period on, where the closing side begins.
bool VornUVFaceter::startWrapped(VornUVLoop* a, const std::vector<VornUVLoop>& holes, double towards,
                                 VornUVLoop* poly, VornUVNode* closeA, int* way) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const double p = period[axis];
  double cut = a->nodes[0].uv[axis];
  cutAvoiding(holes, axis, cut, &cut);
  size_t start = 0;
  double bestD = 1e300;
  for (size_t i = 0; i < a->nodes.size(); ++i) {
    const double d = (holes.empty() && !unsetParameter(towards)) ? std::fabs(a->nodes[i].uv[1 - axis] - towards)
                                                            : std::fabs(std::remainder(a->nodes[i].uv[axis] - cut, p));
    if (d < bestD) bestD = d, start = i;
  }
  *way = rotateWrapped(a, start);
  *poly = *a;
  *closeA = a->nodes.front();
  closeA->uv[axis] += *way * p;
  poly->nodes.push_back(*closeA);
  return true;
}

// Closes poly (a, then closeA) through the closing side c by a bridge run once each way, the two
// runs one period apart on the same vertices; the polygon closes on a's first node.
bool VornUVFaceter::closeWrapped(VornUVLoop* poly, const VornUVNode& closeA, const VornUVLoop& c,
                                 std::vector<VornUVLoop>* holes) {
  const VornUVNode aFront = poly->nodes.front();
  VornUVLink bridge;
  appendLink(poly, closeA.uv, c.nodes.front().uv, &bridge, false);
  poly->nodes.insert(poly->nodes.end(), c.nodes.begin(), c.nodes.end());
  appendLink(poly, c.nodes.back().uv, aFront.uv, &bridge, true);
  polys.push_back(*poly);
  return keepHoles(holes);
}

// Two loops winding round the surface in opposite senses: the band between them.
bool VornUVFaceter::joinBand(VornUVLoop* a, VornUVLoop* b, std::vector<VornUVLoop>* holes) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int other = 1 - axis;
  const double p = period[axis];
  double aLo = 1e300, aHi = -1e300, bLo = 1e300, bHi = -1e300;
  for (const VornUVNode& n : a->nodes) aLo = std::min(aLo, n.uv[other]), aHi = std::max(aHi, n.uv[other]);
  for (const VornUVNode& n : b->nodes) bLo = std::min(bLo, n.uv[other]), bHi = std::max(bHi, n.uv[other]);
  // Across the other direction, when it closes too (a torus), two loops bound two bands: the face's
  // lies on a's face side, so b moves by whole periods to that side of a.
  if (period[other] > 0) {
    const int aSide = faceSide(*a);
    const bool faceAbove = aSide == kVornSideVMin || aSide == kVornSideUMin;
    const double q = period[other];
    const double k = faceAbove ? std::ceil((aLo - bHi) / q) : -std::ceil((bLo - aHi) / q);
    if ((faceAbove && bHi < aLo) || (!faceAbove && bLo > aHi)) {
      for (VornUVNode& n : b->nodes) n.uv[other] += k * q;
      bLo += k * q, bHi += k * q;
    }
  }
  const bool bAbove = bLo + bHi > aLo + aHi;
  const int wb = (b->side == kVornSideVMin || b->side == kVornSideUMax) ? 1 : -1;
  // The bridge first runs where the holes leave most room, from a's node there to b's nearest. A loop
  // that bulges back along the axis (a flat cut into a sphere next to the band's bottom circle) can
  // lie across that bridge; it then runs from a's node nearest b to b's node nearest a, which crosses
  // neither loop wherever a strip of the other parameter lies between them. Holes that together span
  // every position round the surface block both: a slanting bridge is searched between them.
  const VornUVLoop aGiven = *a, bGiven = *b;
  const std::vector<VornUVLoop> noHoles;
  std::vector<const VornUVLoop*> noPaths;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt) *a = aGiven, *b = bGiven;
    VornUVLoop poly;
    VornUVNode closeA;
    int wa = 0;
    const double towards = attempt ? (bAbove ? bLo : bHi) : kVornUnset;
    if (!startWrapped(a, attempt ? noHoles : *holes, towards, &poly, &closeA, &wa)) return false;
    if (wb == wa) return fail("two loops wind around the surface the same way");
    // The far boundary, run from its start near closeA to one period back.
    size_t j = 0;
    double bestD = 1e300;
    for (size_t i = 0; i < b->nodes.size(); ++i) {
      const double d = attempt ? std::fabs(b->nodes[i].uv[other] - (bAbove ? aHi : aLo))
                               : std::fabs(std::remainder(b->nodes[i].uv[axis] - closeA.uv[axis], p));
      if (d < bestD) bestD = d, j = i;
    }
    rotateWrapped(b, j);
    const double shift = p * std::round((closeA.uv[axis] - b->nodes[0].uv[axis]) / p);
    for (VornUVNode& n : b->nodes) n.uv[axis] += shift;
    VornUVLoop c = *b;
    VornUVNode closeB = b->nodes.front();
    closeB.uv[axis] -= wa * p;
    c.nodes.push_back(closeB);
    if (!attempt && vorn_uv_segment_crosses(closeA.uv, c.nodes.front().uv, {&poly, &c}, *holes, axis, p)) continue;
    if (attempt && !holes->empty() && vorn_uv_segment_crosses(closeA.uv, c.nodes.front().uv, noPaths, *holes, axis, p)) {
      size_t ia = 0, ib = 0;
      if (slantedBridge(aGiven, bGiven, wa, *holes, axis, &ia, &ib)) {
        *a = aGiven, *b = bGiven;
        wa = rotateWrapped(a, ia);
        poly = *a;
        closeA = a->nodes.front();
        closeA.uv[axis] += wa * p;
        poly.nodes.push_back(closeA);
        rotateWrapped(b, ib);
        const double slantShift = p * std::round((closeA.uv[axis] - b->nodes[0].uv[axis]) / p);
        for (VornUVNode& n : b->nodes) n.uv[axis] += slantShift;
        c = *b;
        closeB = b->nodes.front();
        closeB.uv[axis] -= wa * p;
        c.nodes.push_back(closeB);
      }
    }
    return closeWrapped(&poly, closeA, c, holes);
  }
  return false;
}

// A bridge from a node of a to a node of b, each loop as given (unwrapped, a running the way wa),
// that crosses neither loop nor any hole, b's node taken within half a period of a's. Tries a fixed
// number of nodes spread along each loop, so that a band of any size costs a bounded number of
// crossing tests, each linear in its loops.
bool VornUVFaceter::slantedBridge(const VornUVLoop& a, const VornUVLoop& b, int wa, const std::vector<VornUVLoop>& holes,
                                  int axis, size_t* ia, size_t* ib) const {
  constexpr size_t kTries = 24;
  const double p = period[axis];
  // Each loop closed round its period, as the polygon runs it.
  VornUVLoop aRound = a, bRound = b;
  VornUVNode aEnd = a.nodes.front(), bEnd = b.nodes.front();
  aEnd.uv[axis] += wa * p;
  bEnd.uv[axis] -= wa * p;
  aRound.nodes.push_back(aEnd);
  bRound.nodes.push_back(bEnd);
  const std::vector<const VornUVLoop*> paths = {&aRound, &bRound};
  const size_t na = a.nodes.size(), nb = b.nodes.size();
  double best = 1e300;
  for (size_t s = 0; s < std::min(kTries, na); ++s) {
    const size_t i = s * na / std::min(kTries, na);
    double from[2] = {a.nodes[i].uv[0], a.nodes[i].uv[1]};
    for (size_t t = 0; t < std::min(kTries, nb); ++t) {
      const size_t j = t * nb / std::min(kTries, nb);
      double to[2] = {b.nodes[j].uv[0], b.nodes[j].uv[1]};
      to[axis] += p * std::round((from[axis] - to[axis]) / p);
      const double length = std::hypot(to[0] - from[0], (to[1] - from[1]) * vScale);
      if (length >= best || vorn_uv_segment_crosses(from, to, paths, holes, axis, p)) continue;
      best = length, *ia = i, *ib = j;
    }
  }
  return best < 1e300;
}

// One loop winding round the surface, closed against the pole on its face side: a meridian bridge
// from the loop's start to the pole; the pole's side takes copies of the pole's vertex.
bool VornUVFaceter::closeAtPole(VornUVLoop* a, const VornUVNode& pole, std::vector<VornUVLoop>* holes) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int other = 1 - axis;
  VornUVLoop poly;
  VornUVNode closeA;
  int wa = 0;
  if (!startWrapped(a, *holes, pole.uv[other], &poly, &closeA, &wa)) return false;
  VornUVLoop c;
  VornUVNode n0, n1;
  n0.uv[axis] = closeA.uv[axis];
  n1.uv[axis] = a->nodes.front().uv[axis];
  n0.uv[other] = n1.uv[other] = pole.uv[other];
  n0.vertex = n1.vertex = pole.vertex;
  c.nodes.push_back(n0);
  c.nodes.push_back(n1);
  return closeWrapped(&poly, closeA, c, holes);
}

// One loop winding round the surface with no pole vertex given: the singular side on its face side
// closes it, at a loop vertex already there or a new one.
bool VornUVFaceter::closeAtSingularSide(VornUVLoop* a, std::vector<VornUVLoop>* holes) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int other = 1 - axis;
  // The face runs from a to the opposite of the side a stands for.
  const int side = oppositeSide(faceSide(*a));
  if (!surface->isSingularity(side, tol)) {
    // A loop through a pole taken the wrong way round seems to wind around the surface towards its
    // open side; with the other sense it closes at the pole, so the dispatch is asked to retry.
    if (a->throughPole || surface->isSingularity(oppositeSide(side), tol)) fellBack = true;
    return fail("a loop winds around the surface with no pole to close it");
  }
  VornUVNode pole;
  surface->getSideParam(pole.uv, side);
  if (unsetParameter(pole.uv[other])) return fail("the surface gives no parameter of its pole");
  double uv[2], x[3];
  uv[axis] = a->nodes[0].uv[axis];
  uv[other] = pole.uv[other];
  if (!surface->eval(x, uv)) return fail("the surface gives no point at its pole");
  for (const VornUVLoop& l : loops) {
    for (const VornUVNode& n : l.nodes) {
      double q[3];
      mesh->getVertex(q, n.vertex);
      if (vorn_pt3_distance(q, x) < tol) pole.vertex = n.vertex;
    }
  }
  if (pole.vertex < 0) pole.vertex = mesh->addVertex(x);
  return closeAtPole(a, pole, holes);
}

// The loop of the largest parameter area encloses the others: it runs the face's way round (unless
// the outer boundary is the surface's own) and every other loop the opposite way.
void VornUVFaceter::orientByNesting(std::vector<VornUVLoop>* closedLoops, bool implicitOuter) const {
  size_t outer = 0;
  for (size_t i = 1; i < closedLoops->size(); ++i) {
    if (std::fabs(signedArea((*closedLoops)[i])) > std::fabs(signedArea((*closedLoops)[outer]))) outer = i;
  }
  for (size_t i = 0; i < closedLoops->size(); ++i) {
    VornUVLoop& loop = (*closedLoops)[i];
    const double way = (i == outer && !implicitOuter) ? 1.0 : -1.0;
    if (signedArea(loop) * orient * way < 0) std::reverse(loop.nodes.begin(), loop.nodes.end());
  }
}

// Several loops running the face's way round (a face of several pieces, as exporters write a surface's
// separate pieces as one face): each loop's place is its nesting, the number of loops around it, moved
// by whole periods on a closed surface. The face lies inside the loops nested an even number of times
// and outside the others, so every loop at an even depth must run the face's way and every other one
// against it. The loops nested so are kept, each moved into the loop around it; when every loop runs
// the other way from its depth, the face's sense is the contrary of its loops (the dispatch tries the
// other one).
bool VornUVFaceter::keepPieces(std::vector<VornUVLoop>* closedLoops) {
  std::vector<BoxedLoop> boxed;
  for (VornUVLoop& loop : *closedLoops) {
    BoxedLoop b;
    b.loop = &loop;
    boxOf(loop, b.lo, b.hi);
    boxed.push_back(b);
  }
  const size_t n = boxed.size();
  // A loop lies inside only loops whose boxes are wider than its own: taken widest first, each loop is
  // tested against the wider ones alone (loops of one size, a face's many like holes, not against
  // each other), and those around it have their depths by then.
  std::vector<size_t> byWidth(n);
  for (size_t i = 0; i < n; ++i) byWidth[i] = i;
  auto width = [&](size_t i) { return boxed[i].hi[0] - boxed[i].lo[0]; };
  std::stable_sort(byWidth.begin(), byWidth.end(), [&](size_t a, size_t b) { return width(a) > width(b); });
  std::vector<int> depth(n, 0), parent(n, -1);
  double shift[2];
  for (size_t k = 0; k < n; ++k) {
    const size_t i = byWidth[k];
    for (size_t m = 0; m < k && width(byWidth[m]) > width(i); ++m) {
      const size_t j = byWidth[m];
      if (!enclosedShifted(boxed[j], boxed[i], period, shift)) continue;
      ++depth[i];
      // The loop right around it is the one around it nested deepest.
      if (parent[i] < 0 || depth[j] > depth[static_cast<size_t>(parent[i])]) parent[i] = static_cast<int>(j);
    }
  }
  size_t agree = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool outer = signedArea(*boxed[i].loop) * orient > 0;
    if (outer == (depth[i] % 2 == 0)) ++agree;
  }
  if (agree == 0) fellBack = true;
  if (agree != n) return fail("the face has two outer loops");
  // Outer loops come first, each loop after the one around it, moved by that loop's move and its own.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });
  std::vector<std::array<double, 2>> moved(n, {0.0, 0.0});
  for (size_t i : order) {
    if (parent[i] >= 0) {
      const size_t p = static_cast<size_t>(parent[i]);
      BoxedLoop placed = boxed[p];
      for (int a = 0; a < 2; ++a) placed.lo[a] += moved[p][a], placed.hi[a] += moved[p][a];
      VornUVLoop around = *boxed[p].loop;
      for (VornUVNode& node : around.nodes) node.uv[0] += moved[p][0], node.uv[1] += moved[p][1];
      placed.loop = &around;
      if (!enclosedShifted(placed, boxed[i], period, shift)) return fail("the face has two outer loops");
      moved[i] = {shift[0], shift[1]};
    }
    VornUVLoop loop = *boxed[i].loop;
    for (VornUVNode& node : loop.nodes) node.uv[0] += moved[i][0], node.uv[1] += moved[i][1];
    polys.push_back(loop);
  }
  return true;
}

// Closed loops that run the face's way round wholly beyond both loops around the surface, where the
// band between those does not reach, bound pieces of their own: they go to pieces with the holes inside
// them. Only across a direction that does not close: round a torus every place lies beside the band.
void VornUVFaceter::splitOffPieces(const std::vector<VornUVLoop>& wraps, int axis, std::vector<VornUVLoop>* closedLoops,
                                   std::vector<VornUVLoop>* pieces) const {
  const int other = 1 - axis;
  if (period[other] > 0) return;
  double lo = 1e300, hi = -1e300;
  for (const VornUVLoop& w : wraps) {
    for (const VornUVNode& n : w.nodes) lo = std::min(lo, n.uv[other]), hi = std::max(hi, n.uv[other]);
  }
  auto beyond = [&](const VornUVLoop& loop, double* boxLo, double* boxHi) {
    boxOf(loop, boxLo, boxHi);
    return boxHi[other] < lo || boxLo[other] > hi;
  };
  std::vector<BoxedLoop> outer;
  std::vector<VornUVLoop> rest;
  for (VornUVLoop& loop : *closedLoops) {
    BoxedLoop b;
    if (signedArea(loop) * orient > 0 && beyond(loop, b.lo, b.hi)) {
      pieces->push_back(loop);
    } else {
      rest.push_back(loop);
    }
  }
  if (pieces->empty()) return;
  for (VornUVLoop& piece : *pieces) {
    BoxedLoop b;
    b.loop = &piece;
    boxOf(piece, b.lo, b.hi);
    outer.push_back(b);
  }
  closedLoops->clear();
  std::vector<VornUVLoop> inPieces;
  for (VornUVLoop& loop : rest) {
    BoxedLoop b;
    b.loop = &loop;
    double shift[2];
    bool inside = false;
    if (beyond(loop, b.lo, b.hi)) {
      for (const BoxedLoop& o : outer) inside = inside || enclosedShifted(o, b, period, shift);
    }
    (inside ? inPieces : *closedLoops).push_back(loop);
  }
  pieces->insert(pieces->end(), inPieces.begin(), inPieces.end());
}

int VornUVFaceter::joinLoops() {
  std::vector<VornUVLoop> closedLoops, wraps[2];
  for (VornUVLoop& loop : loops) {
    if (!countPeriods(&loop)) {
      bool defined[2] = {false, false};
      for (const VornUVNode& n : loop.nodes) defined[0] |= !unsetParameter(n.uv[0]), defined[1] |= !unsetParameter(n.uv[1]);
      if (!defined[0] || !defined[1]) return fail("a loop has no defined parameters");
      return fail("a loop winds around the surface in both directions or more than once");
    }
    unwrapLoop(&loop);
    if (!spreadStuckRuns(&loop)) return fail("every vertex of a loop has one parameter point");
    unfoldSpikes(&loop);
    if (!unrollPoles(&loop)) return fail("a loop has no defined parameters");
    if (loop.side & (kVornSideVMin | kVornSideVMax)) wraps[0].push_back(loop);
    else if (loop.side) wraps[1].push_back(loop);
    else closedLoops.push_back(loop);
  }
  if (!wraps[0].empty() && !wraps[1].empty()) return fail("loops wind around the surface in both directions");
  const VornMeshFaceInfo* info = input->builder ? input->builder->info : nullptr;
  if (info && info->loopsUnoriented && wraps[0].empty() && wraps[1].empty()) {
    orientByNesting(&closedLoops, info->implicitOuter);
  }
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<VornUVLoop>& w = wraps[axis];
    if (w.empty()) continue;
    std::vector<VornUVLoop> pieces;
    if (w.size() == 2) splitOffPieces(w, axis, &closedLoops, &pieces);
    for (const VornUVLoop& loop : closedLoops) {
      if (signedArea(loop) * orient > 0) {
        // Between two loops round the surface a closed loop can only be a hole: one running the outer
        // way says the face's sense is the contrary of its loops, and the dispatch tries the other.
        if (w.size() == 2) fellBack = true;
        vorn_message(vorn_errors(), "Have outer and partial edge - not yet implemented\n");
        return fail("an outer loop and a loop around the surface bound one face");
      }
    }
    if (w.size() > 2) return fail("more than two loops wind around the surface");
    if (w.size() == 2) return joinBand(&w[0], &w[1], &closedLoops) && (pieces.empty() || keepPieces(&pieces)) ? 1 : 0;
    for (const VornUVNode& pole : poles) {
      if (unsetParameter(pole.uv[axis])) return closeAtPole(&w[0], pole, &closedLoops);
    }
    return closeAtSingularSide(&w[0], &closedLoops);
  }
  int outer = -1;
  for (size_t i = 0; i < closedLoops.size(); ++i) {
    if (signedArea(closedLoops[i]) * orient > 0) {
      if (outer >= 0) return keepPieces(&closedLoops) ? 1 : 0;
      outer = static_cast<int>(i);
    }
  }
  if (outer >= 0) {
    polys.push_back(closedLoops[static_cast<size_t>(outer)]);
    closedLoops.erase(closedLoops.begin() + outer);
    return keepHoles(&closedLoops) ? 1 : 0;
  }
  if (!closedLoops.empty() && closeBetweenPoles(&closedLoops)) return 1;
  if (!polys.empty()) {
    // The boundary between the poles is the parameter bounds: its failure is the fall-back's.
    fellBack = true;
    return 0;
  }
  // On an infinite surface the fall-back below has no bounds to take: a loop that crosses itself
  // (a bow-tie, which runs neither way round) is what is wrong with the face.
  if (!surface->isBounded()) {
    for (const VornUVLoop& loop : closedLoops) {
      if (vorn_uv_loop_crosses_itself(loop)) return fail("a loop of the face crosses itself");
    }
  }
  // Fall-back: the parameter bounds with every loop as a hole; a failure from here on asks the
  // dispatch to retry with the other sense.
  fellBack = true;
  // A face's edges bound it: loops whose senses are stated, all running as holes on a surface with an
  // open side, would leave that side a boundary of no edge. They were written against the face's
  // sense (a face cut from a spline written over more than the face), which the retry turns.
  if (!closedLoops.empty() && !(info && info->loopsUnoriented) && surface->isBounded() && hasOpenSide()) {
    return fail("every loop is a hole and the surface has an open side");
  }
  double cut[2] = {surface->getUMin(), surface->getVMin()};
  for (int a = 0; a < 2; ++a) {
    if (period[a] > 0) cutAvoiding(closedLoops, a, cut[a], &cut[a]);
  }
  return boundaryFromParameterBounds(&closedLoops, cut) ? 1 : 0;
}
