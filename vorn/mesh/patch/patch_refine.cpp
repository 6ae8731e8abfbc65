// Longest-side splitting of the front's triangles that stray beyond the chord tolerance. The front
// takes its apexes from flat patches and front nodes, which keeps most triangles close, but a
// triangle that spans patches or reaches a far node can stray a little or a lot; splitting its
// longest inner side at the surface (and the triangle across it) halves it until it keeps the
// tolerance, without touching the loops the neighbouring faces share.
#include "vorn/mesh/patch/patch_refine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/loop_offsets.h"
#include "vorn/mesh/face/surface_projection.h"
#include "vorn/mesh/patch/key_table.h"
#include "vorn/mesh/patch/triangle_sides.h"

namespace {

// patch_unrolled_uv of count nodes, or of N when N > 0: a triangle's or a side's few corners in
// straight-line code (refining unrolls every triangle). With moved: bit k set when node k's
// parameters were changed (taken round a period, or a pole's filled in).
template <int N>
__attribute__((always_inline)) inline bool unrolled_uv(const VornPatchFaceter* f, const uint32_t* nodes, int count,
                                                       double (*uv)[2], unsigned* moved = nullptr) {
  if (N > 0) count = N;
  unsigned changed = 0;
  bool set = true;
  for (int k = 0; k < count; ++k) {
    const double* q = f->uvOf(nodes[k]);
    uv[k][0] = q[0], uv[k][1] = q[1];
    set &= (q[0] != kVornUnset) & (q[1] != kVornUnset);
  }
  if (set) {
    // Every coordinate set (all but the corners at a pole): the first node is the reference, and
    // only a closed direction has anything to unroll.
    for (int a = 0; a < 2; ++a) {
      const double period = f->closedPeriod(a);
      if (!(period > 0)) continue;
      const double ref = uv[0][a];
      for (int k = 1; k < count; ++k) {
        const double turns = (uv[k][a] - ref) / period;
        if (std::fabs(turns) >= 0.5) uv[k][a] -= period * std::round(turns), changed |= 1u << k;
      }
    }
    if (moved) *moved = changed;
    return true;
  }
  for (int a = 0; a < 2; ++a) {
    double ref = kVornUnset;
    for (int k = 0; k < count && ref == kVornUnset; ++k) ref = uv[k][a];
    if (ref == kVornUnset) return false;
    const double period = f->closedPeriod(a);
    double sum = 0.0;
    int set = 0;
    for (int k = 0; k < count; ++k) {
      if (uv[k][a] == kVornUnset) continue;
      // Most corners lie within half a period of the first: no rounding call for them.
      if (period > 0) {
        const double turns = (uv[k][a] - ref) / period;
        if (std::fabs(turns) >= 0.5) uv[k][a] -= period * std::round(turns), changed |= 1u << k;
      }
      sum += uv[k][a];
      ++set;
    }
    for (int k = 0; k < count; ++k) {
      if (uv[k][a] == kVornUnset) uv[k][a] = sum / set, changed |= 1u << k;
    }
  }
  if (moved) *moved = changed;
  return true;
}

}  // namespace

bool patch_unrolled_uv(const VornPatchFaceter* f, const uint32_t* nodes, int count, double (*uv)[2]) {
  if (count == 3) return unrolled_uv<3>(f, nodes, count, uv);
  if (count == 2) return unrolled_uv<2>(f, nodes, count, uv);
  return unrolled_uv<0>(f, nodes, count, uv);
}

namespace {

uint64_t edge_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }
uint64_t pair_key(uint32_t a, uint32_t b) { return a < b ? edge_key(a, b) : edge_key(b, a); }

}  // namespace

int32_t middle_node(VornPatchFaceter* f, uint32_t a, uint32_t b) {
  const uint32_t ends[2] = {a, b};
  double uv[2][2];
  if (!patch_unrolled_uv(f, ends, 2, uv)) return -1;
  double mid[2] = {(uv[0][0] + uv[1][0]) / 2, (uv[0][1] + uv[1][1]) / 2}, p[3], m[3], near[2];
  wrap_to_domain(f, mid);
  vorn_pt3_midpoint(m, f->nodePoint(a), f->nodePoint(b));
  if (vorn_surface_distance_near(f->surface, m, mid, near) < 1e300) {
    wrap_to_domain(f, near);
    mid[0] = near[0], mid[1] = near[1];
  }
  if (!f->surface->eval(p, mid)) return -1;
  const uint32_t n = f->nodeTotal();
  f->nodeUV.insert(f->nodeUV.end(), mid, mid + 2);
  f->interiorPoints.insert(f->interiorPoints.end(), p, p + 3);
  f->interiorVertices.push_back(-1);
  if (f->nodeGrid.size() < n + 1) f->nodeGrid.resize(n + 1, -1);
  f->nodeGrid[n] = -1;
  return static_cast<int32_t>(n);
}

namespace {

// What a triangle's measures may stray from the surface: its centre and the middles of its sides
// (side k from corner k to the next). Where its loop corners lie off the surface by offsets signed
// along the normal, their share blended at the centre and at each side's middle (expect, in that
// order) is taken off the measure along the normal first, and the rest held to the allowance.
// What is left along the normal alone is held to `along` (centre, then sides): a loop point's gap
// beside the normal widens the allowance for the distance, but leaves no share along the normal.
struct StrayAllowance {
  double centre;
  double side[3];
  double expect[4];
  double along[4];
  static StrayAllowance bare(double tol) { return {tol, {tol, tol, tol}, {0.0, 0.0, 0.0, 0.0}, {tol, tol, tol, tol}}; }
  // A measure beyond the share with `normal` of it along the normal, scaled to the allowance a of
  // the distance (the place's `along` allowance is b).
  static double held(double distance, double normal, double a, double b) { return std::max(distance, normal * a / b); }
};

// The centre parameters of a triangle from its corners' unrolled parameters.
void centre_uv(double* at, const double (*uv)[2]) {
  for (int c = 0; c < 2; ++c) at[c] = (uv[0][c] + uv[1][c] + uv[2][c]) / 3;
}

// The points of a triangle's corners.
struct CornerPoints {
  CornerPoints(const VornPatchFaceter* f, const uint32_t* corner)
      : p{f->nodePoint(corner[0]), f->nodePoint(corner[1]), f->nodePoint(corner[2])} {}
  const double* p[3];
};

// The normal of the triangle with corners at p, not unit: (b - a) x (c - a). Inlined: every
// triangle's measure takes it.
__attribute__((always_inline)) inline void turn_of(const CornerPoints& p, double* tn) {
  double ab[3], ac[3];
  vorn_vec3_diff(ab, p.p[1], p.p[0]);
  vorn_vec3_diff(ac, p.p[2], p.p[0]);
  vorn_vec3_cross(tn, ab, ac);
}

// A triangle with the normal tn faces within 60 degrees of the surface normal n; turn: their dot
// product.
__attribute__((always_inline)) inline bool faces_along(const VornPatchFaceter* f, const double* tn, const double* n,
                                                       double turn) {
  const double l = vorn_vec3_length(tn) * vorn_vec3_length(n);
  // Stored triangles turn the other way when the face's orientation is reversed.
  return l > 0 && (f->orientation ? 1.0 : -1.0) * turn / l >= 0.5;
}

bool faces_along(const VornPatchFaceter* f, const double* tn, const double* n) {
  return faces_along(f, tn, n, vorn_vec3_dot(tn, n));
}

// The triangle faces within 60 degrees of the surface normal at its centre parameters; uv: its
// corners' unrolled parameters.
bool faces_with_surface_at(const VornPatchFaceter* f, const uint32_t* corner, const double (*uv)[2]) {
  double at[2], n[3], tn[3];
  centre_uv(at, uv);
  if (!f->surface->evalNormal(n, at)) return true;
  turn_of(CornerPoints(f, corner), tn);
  return faces_along(f, tn, n);
}

bool faces_with_surface(const VornPatchFaceter* f, const uint32_t* corner) {
  double uv[3][2];
  return !patch_unrolled_uv(f, corner, 3, uv) || faces_with_surface_at(f, corner, uv);
}

// Whether wrap_to_domain leaves uv as it is. Inlined: every centre measured asks it.
__attribute__((always_inline)) inline bool in_domain(const VornPatchFaceter* f, const double* uv) {
  if (!f->root) return true;
  const double* b = f->root->box;
  for (int k = 0; k < 2; ++k) {
    if (uv[k] != kVornUnset && (uv[k] > b[k + 2] || uv[k] < b[k])) return false;
  }
  return true;
}

// The distance from m to the surface point at the parameters at moved by step, when those lie in
// the domain; HUGE_VAL otherwise, or where the surface gives no point. Any surface point bounds the
// distance from above: one evaluation at a guess of the foot settles most checks that the point at
// at left open, for a third of a projection's first step.
double distance_after_step(const VornPatchFaceter* f, const double* m, const double* at, const double* step) {
  double moved[2] = {at[0] + step[0], at[1] + step[1]}, r[3];
  if (!in_domain(f, moved) || !f->surface->eval(r, moved)) return HUGE_VAL;
  return vorn_pt3_distance(r, m);
}

// How far the surface strays from the middle of the side p-q with unrolled parameters uvp and
// uvq; 0 when the surface gives no point there. The same for either order of the ends, so the two
// triangles on a side can share it. Only a distance beyond enough is sought exactly.
double side_middle_deviation(const VornPatchFaceter* f, const double* p, const double* q, const double* uvp,
                             const double* uvq, double enough) {
  const VornSurface* s = f->surface;
  double at[2], m[3], r[3];
  for (int c = 0; c < 3; ++c) m[c] = 0.5 * p[c] + 0.5 * q[c];
  // The surface's own distance where it has one: the point at the middle parameters would only
  // bound it from above, at the price of an evaluation.
  double exact;
  if (s->closedFormDistance(m, &exact)) return exact;
  for (int c = 0; c < 2; ++c) at[c] = 0.5 * uvp[c] + 0.5 * uvq[c];
  if (!s->eval(r, at)) return 0.0;
  double d = vorn_pt3_distance(r, m);
  // Only an upper bound (node parameters are located loosely): confirmed by projection, which
  // stops once it finds the surface within enough.
  if (d > enough) {
    // Mostly the parameters run unevenly along the side, and the point at their middle lies beside
    // the side's middle along it: the side's share of that gap, taken back along its parameters.
    double pq[3], off[3], step[2] = {0.0, 0.0};
    vorn_vec3_diff(pq, q, p);
    vorn_vec3_diff(off, r, m);
    const double length2 = vorn_vec3_dot(pq, pq);
    if (length2 > 0) {
      const double share = vorn_vec3_dot(off, pq) / length2;
      for (int c = 0; c < 2; ++c) step[c] = -share * (uvq[c] - uvp[c]);
    }
    const double stepped = distance_after_step(f, m, at, step);
    d = stepped <= enough ? stepped : std::min(d, vorn_surface_distance_near(s, m, at, nullptr, r, enough));
  }
  return d;
}

// The part along the normal n (of any length) at the surface point q of what point m strays beyond
// the share `expect`.
double along_beyond_offset(const double* m, const double* q, const double* n, double expect) {
  const double length = vorn_vec3_length(n);
  if (!(length > 0.0)) return 0.0;
  double off[3];
  vorn_vec3_diff(off, m, q);
  return std::fabs(vorn_vec3_dot(off, n) / length - expect);
}

// How far point m strays from the surface beyond the loop corners' share `expect` blended there
// (signed along the normal): from the surface point q (normal n, null for none) at the parameters
// at, and where that seems too far, from the one nearest m found from there. Where the surface has
// no normal the distance is held to the share and the tolerance, scaled to the tolerance.
double stray_beyond_from(const VornSurface* s, const double* m, const double* at, const double* q, const double* n,
                         double expect, double tol, double enough, double* along = nullptr) {
  if (along) *along = 0.0;
  if (!n) return vorn_pt3_distance(q, m) * tol / vorn_reachable_allowance(tol, std::fabs(expect));
  double d = vorn_stray_beyond_offset(m, q, n, expect);
  if (along) *along = along_beyond_offset(m, q, n, expect);
  if (d > enough) {
    double foot[2], r[3], normal[3];
    bool hasNormal = false;
    if (vorn_surface_distance_near(s, m, at, foot, q, 0.0) < 1e300 && s->evalPointNormal(r, normal, &hasNormal, foot) &&
        hasNormal) {
      const double nearer = vorn_stray_beyond_offset(m, r, normal, expect);
      if (nearer < d) {
        d = nearer;
        if (along) *along = along_beyond_offset(m, r, normal, expect);
      }
    }
  }
  return d;
}

// The same from the surface point at the parameters at; 0 when the surface gives none.
double stray_beyond(const VornSurface* s, const double* m, const double* at, double expect, double tol, double enough,
                    double* along) {
  double q[3], n[3];
  bool hasNormal = false;
  *along = 0.0;
  if (!s->evalPointNormal(q, n, &hasNormal, at)) return 0.0;
  return stray_beyond_from(s, m, at, q, hasNormal ? n : nullptr, expect, tol, enough, along);
}

// The middle of the side p-q (unrolled parameters uvp and uvq) beyond its ends' share e.
__attribute__((noinline)) double side_stray_beyond(const VornPatchFaceter* f, const double* p, const double* q,
                                                   const double* uvp, const double* uvq, double e, double enough,
                                                   double* along) {
  double m[3], at[2];
  for (int c = 0; c < 3; ++c) m[c] = 0.5 * p[c] + 0.5 * q[c];
  for (int c = 0; c < 2; ++c) at[c] = 0.5 * uvp[c] + 0.5 * uvq[c];
  return stray_beyond(f->surface, m, at, e, f->tolerance, enough, along);
}

// side_middle_deviation of side k of a triangle (its ends' points p and q) with what it may stray:
// beyond its ends' share where they lie off the surface.
inline double side_stray(const VornPatchFaceter* f, const double* p, const double* q, const double* uvp,
                         const double* uvq, const StrayAllowance& a, int k) {
  const double e = a.expect[k + 1];
  if (e == 0.0) return side_middle_deviation(f, p, q, uvp, uvq, a.side[k]);
  double along;
  const double d = side_stray_beyond(f, p, q, uvp, uvq, e, a.side[k], &along);
  return StrayAllowance::held(d, along, a.side[k], a.along[k + 1]);
}

// The loop points that lie off the surface beyond the tolerance, and what they let the triangles on
// them stray. No split moves a loop point, so a triangle with a corner off the surface strays by
// that corner's offset blended over it: where the offsets are signed along the normal, that share
// is taken off each measure and the rest held to the tolerance, as the parameter faceting holds its
// triangles (held to the share plus the tolerance as plain distances, a side whose bend leans
// against the share hid the one in the other); otherwise the allowance is the share plus the
// tolerance. So is a triangle on a loop side that sags off the surface between its ends. Triangles
// away from the loops, and faces whose loops keep the tolerance, are held to the tolerance alone.
class LoopReach {
public:
  explicit LoopReach(const VornPatchFaceter* f)
      : faceter(f), tol(f->tolerance), boundary(static_cast<uint32_t>(f->boundaryVertices.size())) {
    // The loops' records are the first; a node a loop passes twice is kept twice, alike. A loop
    // point can also lie off the surface along it, beyond the edge of its parameters, where no
    // offset along the normal shows it: a side from it to a node inside keeps half that gap however
    // often it is split (each split's middle lands on the edge, the side from the point as far out).
    // The gap beside the normal is allowed for as a distance.
    std::vector<std::pair<uint32_t, double>> far;
    for (uint32_t r = 0; r < f->loopRecordCount; ++r) {
      const int32_t node = f->front[4 * static_cast<size_t>(r) + 2];
      double at[2], q[3];
      if (node < 0 || static_cast<uint32_t>(node) >= boundary) continue;
      const uint32_t a = static_cast<uint32_t>(node);
      if (!known_uv(f, a, at)) continue;
      offsets.add(f->surface, a, f->nodePoint(a), at, tol);
      if (!f->surface->eval(q, at)) continue;
      const double d = vorn_pt3_distance(q, f->nodePoint(a));
      if (d > tol) far.emplace_back(a, d);
    }
    offsets.finish();
    for (const auto& n : far) {
      const double along = offsets.offsetOf(n.first);
      const double aside = std::sqrt(std::max(0.0, n.second * n.second - along * along));
      if (aside > tol) gaps[n.first] = aside;
    }
    stray = offsets.largest() > tol || !gaps.empty();
    beyond = stray && offsets.allSigned();
    // A loop side's sag is what lies beyond its ends' offsets where those are signed.
    for (uint32_t r = 0; r < f->loopRecordCount; ++r) {
      const int32_t node = f->front[4 * static_cast<size_t>(r) + 2];
      if (node < 0 || static_cast<uint32_t>(node) >= boundary) continue;
      const int32_t end = f->frontEnd[r];
      if (end < 0) continue;
      const uint32_t ends[2] = {static_cast<uint32_t>(node), static_cast<uint32_t>(end)};
      double uv[2][2];
      double& sag = loopSides[pair_key(ends[0], ends[1])];
      if (!patch_unrolled_uv(f, ends, 2, uv)) continue;
      StrayAllowance a = StrayAllowance::bare(tol);
      if (beyond) a.expect[1] = 0.5 * (offsetOf(ends[0]) + offsetOf(ends[1]));
      const double d = side_stray(f, f->nodePoint(ends[0]), f->nodePoint(ends[1]), uv[0], uv[1], a, 0);
      if (d > tol) {
        sag = std::max(sag, d), sagging = true;
        if (sagEnds.size() < boundary) sagEnds.assign(boundary, 0);
        sagEnds[ends[0]] = sagEnds[ends[1]] = 1;
      }
    }
  }

  // Whether some loop side sags beyond the tolerance: only then can two triangles sharing a side
  // be allowed different strays at its middle (the other allowances of a side depend on its ends).
  bool sags() const { return sagging; }

  // Whether a-b is a side of the loops (either way round): both ends are loop nodes, which most
  // sides inside a face are not, so most are answered without a lookup.
  bool loopSide(uint32_t a, uint32_t b) const {
    return a < boundary && b < boundary && loopSides.contains(pair_key(a, b));
  }

  // Whether node n ends a loop side that sags beyond the tolerance. Every side of a triangle shares
  // a corner with each of its other sides, so only a side from such a node can be allowed more by
  // the triangle across it (shared_allowance), and only a triangle with such a corner by its own.
  bool endsSag(uint32_t n) const { return n < sagEnds.size() && sagEnds[n]; }

  // Whether every triangle is held to the bare tolerance (the face's loops keep it).
  bool uniform() const { return !stray && !sagging; }

  // Most faces' loops keep the tolerance: their triangles are held to it without a call.
  StrayAllowance of(const uint32_t* corner) const {
    if (!stray && !sagging) return StrayAllowance::bare(tol);
    return near(corner);
  }

private:
  __attribute__((noinline)) StrayAllowance near(const uint32_t* corner) const {
    StrayAllowance a = StrayAllowance::bare(tol);
    if (sagging) {
      // A loop side whose middle sags s off the surface holds what lies beside it off too, and no
      // split inside moves it: the centre stays about two thirds of s out (the side's middle weighs
      // two thirds in it), an inner side's middle a quarter to a half of s where it leaves a corner
      // of that side. Each is held to a margin above that least, as the parameter faceting holds its
      // triangles beside such a side. An inner side whose middle lies farther from the loop side's
      // middle than that side is long keeps only its own bend, which splitting takes away: it is
      // held to the tolerance (a long side from a short sagging one kept its middle a tolerance
      // beyond its ends' share, unsplit).
      double sag = 0.0, sideSag[3] = {0.0, 0.0, 0.0};
      for (int k = 0; k < 3; ++k) {
        const uint32_t p = corner[k], q = corner[(k + 1) % 3];
        if (p >= boundary || q >= boundary) continue;
        const double* s = loopSides.find(pair_key(p, q));
        if (!s || !(*s > tol)) continue;
        sag = std::max(sag, *s);
        for (int j = 0; j < 3; ++j) {
          if (j == k || middle_near_side(corner, j, k)) sideSag[j] = std::max(sideSag[j], *s);
        }
      }
      if (sag > tol) a.centre = vorn_sagging_side_centre_allowance(tol, sag);
      for (int j = 0; j < 3; ++j) {
        if (sideSag[j] > tol) a.side[j] = vorn_sagging_side_middle_allowance(tol, sideSag[j]);
      }
    }
    a.along[0] = a.centre;
    for (int k = 0; k < 3; ++k) a.along[k + 1] = a.side[k];
    if (!stray) return a;
    double offset[3];
    for (int k = 0; k < 3; ++k) offset[k] = offsetOf(corner[k]);
    if (!gaps.empty()) {
      double gap[3];
      for (int k = 0; k < 3; ++k) {
        const double* g = corner[k] < boundary ? gaps.find(corner[k]) : nullptr;
        gap[k] = g ? *g : 0.0;
      }
      a.centre = std::max(a.centre, vorn_reachable_allowance(tol, (gap[0] + gap[1] + gap[2]) / 3.0));
      for (int k = 0; k < 3; ++k)
        a.side[k] = std::max(a.side[k], vorn_reachable_allowance(tol, 0.5 * (gap[k] + gap[(k + 1) % 3])));
    }
    if (offset[0] == 0.0 && offset[1] == 0.0 && offset[2] == 0.0) return a;
    if (beyond) {
      a.expect[0] = (offset[0] + offset[1] + offset[2]) / 3.0;
      for (int k = 0; k < 3; ++k) a.expect[k + 1] = 0.5 * (offset[k] + offset[(k + 1) % 3]);
      return a;
    }
    a.centre = std::max(a.centre, vorn_reachable_allowance(tol, std::fabs(offset[0] + offset[1] + offset[2]) / 3.0));
    a.along[0] = std::max(a.along[0], vorn_reachable_allowance(tol, std::fabs(offset[0] + offset[1] + offset[2]) / 3.0));
    for (int k = 0; k < 3; ++k) {
      const double share = vorn_reachable_allowance(tol, 0.5 * std::fabs(offset[k] + offset[(k + 1) % 3]));
      a.side[k] = std::max(a.side[k], share);
      a.along[k + 1] = std::max(a.along[k + 1], share);
    }
    return a;
  }

  // Whether the middle of side j of the triangle with the given corners lies within side k's length
  // of side k's middle (side k from corner k to the next).
  bool middle_near_side(const uint32_t* corner, int j, int k) const {
    const double *a = faceter->nodePoint(corner[k]), *b = faceter->nodePoint(corner[(k + 1) % 3]);
    const double *p = faceter->nodePoint(corner[j]), *q = faceter->nodePoint(corner[(j + 1) % 3]);
    double m[3], n[3];
    vorn_pt3_midpoint(m, a, b);
    vorn_pt3_midpoint(n, p, q);
    return vorn_pt3_distance(m, n) <= vorn_pt3_distance(a, b);
  }

  // A node's parameters; a pole node's free coordinate takes the domain's start (the pole is one
  // point for any value of it). False when neither coordinate is known.
  static bool known_uv(const VornPatchFaceter* f, uint32_t n, double* at) {
    const double* uv = f->uvOf(n);
    if (uv[0] == kVornUnset && uv[1] == kVornUnset) return false;
    for (int k = 0; k < 2; ++k) {
      at[k] = uv[k];
      if (at[k] != kVornUnset) continue;
      if (!f->root || f->root->box[k] == kVornUnset) return false;
      at[k] = f->root->box[k];
    }
    return true;
  }

  // A loop node's signed offset, 0 for any other node.
  double offsetOf(uint32_t n) const { return n < boundary ? offsets.offsetOf(n) : 0.0; }

  const VornPatchFaceter* faceter;
  double tol;
  uint32_t boundary;
  VornLoopOffsets offsets;
  // The loops' sides, each with how far its middle sags off the surface where that is beyond the
  // tolerance (0 where it keeps it).
  KeyTable<double> loopSides;
  // The loop points off the surface beside its normal by more than the tolerance: that distance.
  KeyTable<double> gaps;
  bool stray = false;
  // Stray, with every offset signed: measures are taken beyond them.
  bool beyond = false;
  bool sagging = false;
  // Per loop node: 1 when it ends a sagging loop side (empty when none sags).
  std::vector<char> sagEnds;
};

// What triangle t of tris (across: the side across each side, TriangleSides::kNone for none) may
// stray. An inner side shared with a triangle beside a sagging loop side is allowed what that
// triangle allows it: no split moves the sagging side, so the triangle there keeps sides from its
// ends as far out however often the side is split. Held to less for the triangle across, the two
// were split towards the loop side until refining ran out of splits (or not at all, as the
// triangles happened to come). Inlined: refining asks it of every triangle, and most faces' loops
// keep the tolerance, which leaves the bare allowance.
__attribute__((always_inline)) inline StrayAllowance shared_allowance(const LoopReach& reach, const std::vector<uint32_t>& tris,
                                                                        const std::vector<uint32_t>& across, size_t t) {
  StrayAllowance a = reach.of(&tris[3 * t]);
  if (!reach.sags()) return a;
  for (int k = 0; k < 3; ++k) {
    const uint32_t x = across[3 * t + static_cast<size_t>(k)];
    if (x == TriangleSides::kNone) continue;
    const StrayAllowance other = reach.of(&tris[3 * (x / 3)]);
    a.side[k] = std::max(a.side[k], other.side[x % 3]);
    a.along[k + 1] = std::max(a.along[k + 1], other.along[x % 3 + 1]);
  }
  return a;
}

// The sides of the triangle with the given corners that are no loop sides (bit k for side k). A loop
// side's middle is left out of its measures: the side was sampled with the neighbouring face, which
// shares it, and no split inside could bring it nearer (a triangle on one straying by a hair was
// split again and again at the same point until the budget ran out).
unsigned inner_sides(const LoopReach& reach, const uint32_t* corner) {
  unsigned inner = 0;
  for (int k = 0; k < 3; ++k) inner |= reach.loopSide(corner[k], corner[(k + 1) % 3]) ? 0u : 1u << k;
  return inner;
}

// The centre measure of the triangle with the given corners at p from the surface point q and the
// normal n at its centre parameters; turn: the dot product of n and the triangle's normal (turn_of).
__attribute__((always_inline)) inline void centre_measure_at(const VornPatchFaceter* f, const uint32_t* corner,
                                                             const CornerPoints& p, double turn, const double* q,
                                                             const double* n, PatchCentreMeasure* out) {
  const double *a = p.p[0], *b = p.p[1], *c = p.p[2];
  double mid[3], off[3];
  for (int k = 0; k < 3; ++k) mid[k] = (a[k] + b[k] + c[k]) / 3;
  vorn_vec3_diff(off, q, mid);
  // Stored triangles turn the other way when the face's orientation is reversed.
  for (int k = 0; k < 3; ++k) out->corner[k] = corner[k];
  out->offset = -vorn_vec3_dot(off, n);
  out->measured = true;
  out->facing = f->orientation ? turn > 0 : turn < 0;
}

// Where the surface point q at a triangle's centre parameters lies beside its centre m, the
// parameter step that moves it there as far as the triangle's corners show the parameters to run
// over the surface: the gap's part in the triangle's plane, in corner-to-corner steps.
struct ParameterStep {
  double uv[2] = {0.0, 0.0};
};
ParameterStep centre_step(const CornerPoints& points, const double (*uv)[2], const double* q, const double* m) {
  double e1[3], e2[3], gap[3];
  vorn_vec3_diff(e1, points.p[1], points.p[0]);
  vorn_vec3_diff(e2, points.p[2], points.p[0]);
  vorn_vec3_diff(gap, m, q);
  const double a11 = vorn_vec3_dot(e1, e1), a12 = vorn_vec3_dot(e1, e2), a22 = vorn_vec3_dot(e2, e2);
  const double g1 = vorn_vec3_dot(e1, gap), g2 = vorn_vec3_dot(e2, gap);
  const double det = a11 * a22 - a12 * a12;
  ParameterStep step;
  if (!(det > 0)) return step;
  const double x = (a22 * g1 - a12 * g2) / det, y = (a11 * g2 - a12 * g1) / det;
  for (int c = 0; c < 2; ++c) step.uv[c] = x * (uv[1][c] - uv[0][c]) + y * (uv[2][c] - uv[0][c]);
  return step;
}

// The stray of a triangle's centre m beyond its corners' share e, from the surface point q (normal
// n, null for none) at its centre parameters at; along: its part along the normal, also from q, as
// the soundness check measures it.
__attribute__((noinline)) double centre_stray_beyond(const VornPatchFaceter* f, const double* m, const double* at,
                                                     const double* q, const double* n, double e, double enough,
                                                     double* along) {
  double worst = stray_beyond_from(f->surface, m, at, q, n, e, f->tolerance, enough, along);
  if (n) {
    double off[3];
    vorn_vec3_diff(off, m, q);
    *along = std::max(*along, std::fabs(vorn_vec3_dot(off, n) - e));
  }
  return std::max(worst, *along);
}

// How far the surface strays from the centre of the triangle with the given corners and their
// unrolled parameters, measured to the point at the centre parameters and along the normal there.
// With facing: faces_with_surface_at of the triangle, with the normal of that evaluation where it
// gave one. With measure: the centre measure when those parameters lie in the domain already (where
// the soundness check evaluates the same), else marked not measured. Only a distance beyond enough
// is sought exactly. With expect (not 0): beyond that share of the loop corners' signed offsets.
// With alongAllowed (not 0): the part along the normal scaled to enough as if held to that. With
// normal: the triangle's own normal (turn_of), which the fold check takes too.
double centre_deviation(const VornPatchFaceter* f, const uint32_t* corner, const double (*uv)[2], double enough,
                        bool* facing, PatchCentreMeasure* measure = nullptr, double expect = 0.0,
                        double alongAllowed = 0.0, double* normal = nullptr) {
  if (!(alongAllowed > 0.0)) alongAllowed = enough;
  const VornSurface* s = f->surface;
  const CornerPoints points(f, corner);
  const double* const* p = points.p;
  const double w = 1.0 / 3;
  double at[2], m[3], q[3], n[3];
  centre_uv(at, uv);
  for (int c = 0; c < 3; ++c) m[c] = w * p[0][c] + w * p[1][c] + w * p[2][c];
  // At the centre the normal is wanted too: both from one evaluation.
  bool hasNormal = false;
  if (measure) measure->measured = false;
  // The triangle's own normal serves the measure, the facing and the fold check.
  double tn[3];
  turn_of(points, tn);
  if (normal) std::copy(tn, tn + 3, normal);
  if (!s->evalPointNormal(q, n, &hasNormal, at)) {
    if (facing) *facing = faces_with_surface_at(f, corner, uv);
    return 0.0;
  }
  const double turn = hasNormal ? vorn_vec3_dot(tn, n) : 0.0;
  if (measure && hasNormal && in_domain(f, at)) centre_measure_at(f, corner, points, turn, q, n, measure);
  double worst, along = 0.0;
  if (expect != 0.0) {
    worst = centre_stray_beyond(f, m, at, q, hasNormal ? n : nullptr, expect, enough, &along);
  } else {
    double d = vorn_pt3_distance(q, m);
    if (d > enough) {
      double exact;
      if (s->closedFormDistance(m, &exact)) {
        d = std::min(d, exact);
      } else {
        // One evaluation at the triangle's own guess of the foot first; a projection where it falls short.
        const double stepped = distance_after_step(f, m, at, centre_step(points, uv, q, m).uv);
        d = stepped <= enough ? stepped : std::min(d, vorn_surface_distance_near(s, m, at, nullptr, q, enough));
      }
    }
    worst = std::max(0.0, d);
    // Also along the normal, as the soundness check measures it.
    if (hasNormal) {
      double off[3];
      vorn_vec3_diff(off, q, m);
      along = std::fabs(vorn_vec3_dot(off, n));
      worst = std::max(worst, along);
    }
  }
  worst = StrayAllowance::held(worst, along, enough, alongAllowed);
  if (facing) *facing = hasNormal ? faces_along(f, tn, n, turn) : faces_with_surface_at(f, corner, uv);
  return worst;
}

// patch_triangle_deviation of the triangle with the given corners and their unrolled parameters:
// the worst of its centre and its sides' middles (those whose bit k is set in sides). With allowed:
// each measure scaled by the tolerance over what it may stray there, so that the worst keeps the
// tolerance exactly when every measure keeps its allowance.
double deviation_at(const VornPatchFaceter* f, const uint32_t* corner, const double (*uv)[2],
                    PatchCentreMeasure* measure = nullptr, unsigned sides = 7u, const StrayAllowance* allowed = nullptr) {
  const double tol = f->tolerance;
  const StrayAllowance bare = StrayAllowance::bare(tol);
  const StrayAllowance& a = allowed ? *allowed : bare;
  double worst = centre_deviation(f, corner, uv, a.centre, nullptr, measure, a.expect[0], a.along[0]) * (tol / a.centre);
  for (int k = 0; k < 3; ++k) {
    const int l = (k + 1) % 3;
    if (!(sides >> k & 1u)) continue;
    const double d = side_stray(f, f->nodePoint(corner[k]), f->nodePoint(corner[l]), uv[k], uv[l], a, k);
    worst = std::max(worst, d * (tol / a.side[k]));
  }
  return worst;
}

}  // namespace

struct PatchLoopReach {
  explicit PatchLoopReach(const VornPatchFaceter* f) : reach(f) {}
  const LoopReach reach;
};

std::shared_ptr<const PatchLoopReach> patch_loop_reach(const VornPatchFaceter* f) {
  return std::make_shared<const PatchLoopReach>(f);
}

namespace {

// The reach given, or one measured into own.
const LoopReach& reach_of(const VornPatchFaceter* f, const PatchLoopReach* given, std::unique_ptr<PatchLoopReach>* own) {
  if (given) return given->reach;
  own->reset(new PatchLoopReach(f));
  return (*own)->reach;
}

}  // namespace

bool patch_centre_measure(const VornPatchFaceter* f, const uint32_t* corner, const double (*uv)[2],
                          PatchCentreMeasure* out) {
  double at[2], q[3], n[3];
  centre_uv(at, uv);
  wrap_to_domain(f, at);
  bool hasNormal = false;
  if (!f->surface->evalPointNormal(q, n, &hasNormal, at) || !hasNormal) return false;
  double tn[3];
  const CornerPoints points(f, corner);
  turn_of(points, tn);
  centre_measure_at(f, corner, points, vorn_vec3_dot(tn, n), q, n, out);
  return true;
}

double patch_triangle_deviation(const VornPatchFaceter* f, size_t t) {
  const uint32_t* corner = &f->triangles[3 * t];
  double uv[3][2];
  return patch_unrolled_uv(f, corner, 3, uv) ? deviation_at(f, corner, uv) : 0.0;
}

bool refined_triangles_sound(const VornPatchFaceter* f, const std::vector<PatchCentreMeasure>* centres,
                             const PatchLoopReach* loops) {
  const std::vector<uint32_t>& t = f->triangles;
  std::unique_ptr<PatchLoopReach> own;
  const LoopReach& reach = reach_of(f, loops, &own);
  // Where the loops keep the tolerance every triangle has the same allowance.
  const bool uniform = reach.uniform();
  StrayAllowance allowed = StrayAllowance::bare(f->tolerance);
  const size_t kept = centres ? centres->size() : 0;
  for (size_t i = 0; i < t.size(); i += 3) {
    const uint32_t* c = &t[i];
    // A measure refining kept for these corners is the one taken afresh.
    const PatchCentreMeasure* centre = i / 3 < kept ? &(*centres)[i / 3] : nullptr;
    PatchCentreMeasure fresh;
    if (!centre || !centre->measured || !std::equal(c, c + 3, centre->corner)) {
      double uv[3][2];
      if (!patch_unrolled_uv(f, c, 3, uv) || !patch_centre_measure(f, c, uv, &fresh)) return false;
      centre = &fresh;
    }
    if (!uniform) allowed = reach.of(c);
    if (std::fabs(centre->offset - allowed.expect[0]) > allowed.along[0] || !centre->facing) return false;
  }
  return true;
}

namespace {

// Triangle t's normal twice its area long, into n. Inlined: the fold check takes every triangle's.
__attribute__((always_inline)) inline void triangle_normal2(const VornPatchFaceter* f, size_t t, double* n) {
  const uint32_t* c = &f->triangles[3 * t];
  const double *a = f->nodePoint(c[0]), *b = f->nodePoint(c[1]), *d = f->nodePoint(c[2]);
  double e1[3], e2[3];
  vorn_vec3_diff(e1, b, a);
  vorn_vec3_diff(e2, d, a);
  vorn_vec3_cross(n, e1, e2);
}

// Triangle t's height over its longest side, from its normal twice its area long.
double triangle_height(const VornPatchFaceter* f, size_t t, const double* n2) {
  const uint32_t* c = &f->triangles[3 * t];
  const double *a = f->nodePoint(c[0]), *b = f->nodePoint(c[1]), *d = f->nodePoint(c[2]);
  const double longest = std::max({vorn_pt3_distance(a, b), vorn_pt3_distance(b, d), vorn_pt3_distance(d, a)});
  return longest > 0 ? vorn_vec3_length(n2) / longest : 0.0;
}

// Two triangles turned against each other fold when both stand higher than this.
double fold_height(const VornPatchFaceter* f) { return 0.01 * f->tolerance; }

}  // namespace

bool triangle_pair_folds(const VornPatchFaceter* f, size_t t, size_t u) {
  double nt[3], nu[3];
  triangle_normal2(f, t, nt);
  triangle_normal2(f, u, nu);
  return vorn_vec3_dot(nt, nu) < 0.0 && std::min(triangle_height(f, t, nt), triangle_height(f, u, nu)) > fold_height(f);
}

uint32_t first_folded_side(const VornPatchFaceter* f, const TriangleSides& sides, const std::vector<double>* normals) {
  const std::vector<uint32_t>& t = f->triangles;
  // Each triangle's normal taken once, unscaled: the sign of a pair's product is all most pairs
  // ask, and the heights are found only for a pair turned against each other.
  std::vector<double> own;
  if (!normals) {
    own.resize(t.size());
    for (size_t i = 0; i < t.size(); i += 3) triangle_normal2(f, i / 3, &own[i]);
  }
  const std::vector<double>& normal = normals ? *normals : own;
  // (A side past the filed ones has none across.)
  const size_t filed = std::min(t.size(), sides.across.size());
  const uint32_t* across = sides.across.data();
  const double height = fold_height(f);
  // Triangle by triangle, its three sides: a pair is asked from its lower side, whose triangle's
  // normal is at hand.
  for (size_t i = 0; i < filed; i += 3) {
    const double* ni = &normal[i];
    for (size_t x = i; x < i + 3 && x < filed; ++x) {
      const uint32_t y = across[x];
      if (y == TriangleSides::kNone || y < x) continue;
      const size_t j = y - y % 3;
      if (vorn_vec3_dot(ni, &normal[j]) < 0.0 &&
          std::min(triangle_height(f, i / 3, ni), triangle_height(f, j / 3, &normal[j])) > height)
        return static_cast<uint32_t>(x);
    }
  }
  return TriangleSides::kNone;
}

bool triangles_fold(const VornPatchFaceter* f, const TriangleSides& sides, const std::vector<double>* normals) {
  return first_folded_side(f, sides, normals) != TriangleSides::kNone;
}

namespace {

// A triangle's measure held to what it is allowed, scaled to the tolerance; 0 when its corners'
// parameters do not unroll.
double allowed_stray(const VornPatchFaceter* f, const LoopReach& reach, const uint32_t* corner,
                     const StrayAllowance& allowed) {
  double uv[3][2];
  if (!patch_unrolled_uv(f, corner, 3, uv)) return 0.0;
  return deviation_at(f, corner, uv, nullptr, inner_sides(reach, corner), &allowed);
}

}  // namespace

namespace {

// Whether a corner of the triangle ends a sagging loop side.
bool beside_sag(const LoopReach& reach, const uint32_t* corner) {
  return reach.endsSag(corner[0]) || reach.endsSag(corner[1]) || reach.endsSag(corner[2]);
}

}  // namespace

double worst_triangle_stray_allowed(const VornPatchFaceter* f, bool besideSagsOnly) {
  const std::vector<uint32_t>& tris = f->triangles;
  const LoopReach reach(f);
  const TriangleSides sides(tris);
  double worst = 0.0;
  for (size_t t = 0; t < tris.size() / 3; ++t) {
    if (besideSagsOnly && !beside_sag(reach, &tris[3 * t])) continue;
    worst = std::max(worst, allowed_stray(f, reach, &tris[3 * t], shared_allowance(reach, tris, sides.across, t)));
  }
  return worst;
}

std::function<double(const uint32_t*)> single_triangle_stray(const VornPatchFaceter* f, bool* whole) {
  std::shared_ptr<const LoopReach> reach = std::make_shared<const LoopReach>(f);
  // Without a sagging loop side a triangle's allowance is that of its corners (shared_allowance).
  *whole = !reach->sags();
  if (*whole) return [f, reach](const uint32_t* corner) { return allowed_stray(f, *reach, corner, reach->of(corner)); };
  // Beside one, the sides from a sagging side's ends are left out: the triangle across may allow
  // them more. The rest is allowed what the corners allow.
  return [f, reach](const uint32_t* corner) {
    double uv[3][2];
    if (!patch_unrolled_uv(f, corner, 3, uv)) return 0.0;
    unsigned sides = inner_sides(*reach, corner);
    for (int k = 0; k < 3; ++k) {
      if (reach->endsSag(corner[k]) || reach->endsSag(corner[(k + 1) % 3])) sides &= ~(1u << k);
    }
    const StrayAllowance allowed = reach->of(corner);
    return deviation_at(f, corner, uv, nullptr, sides, &allowed);
  };
}

int refine_straying_triangles(VornPatchFaceter* f, std::vector<PatchCentreMeasure>* centres, TriangleSides* filed,
                              bool* ranOut, std::vector<double>* normals, const PatchLoopReach* loops) {
  if (ranOut) *ranOut = false;
  std::vector<uint32_t>& tris = f->triangles;
  const double tol = f->tolerance;
  if (centres) centres->assign(tris.size() / 3, PatchCentreMeasure());
  // The first pass takes each front triangle's normal with its centre measure; the last pass those
  // of the triangles changed or made since.
  // (Room for as many as the triangle list has room for: the splits' normals then go in place.)
  if (normals) normals->reserve(tris.capacity()), normals->resize(tris.size());
  auto normal_of = [&](size_t t) { return normals ? &(*normals)[3 * t] : nullptr; };
  auto take_normal = [&](size_t t) {
    if (normals) turn_of(CornerPoints(f, &tris[3 * t]), normal_of(t));
  };
  // The centre measure of triangle t to fill, or null (none kept for triangles made here).
  auto centre_of = [&](size_t t) { return centres && t < centres->size() ? &(*centres)[t] : nullptr; };
  std::vector<size_t> straying;
  const size_t fromFront = tris.size() / 3;
  std::unique_ptr<PatchLoopReach> ownReach;
  const LoopReach& reach = reach_of(f, loops, &ownReach);
  constexpr uint32_t kNone = TriangleSides::kNone;
  // The side across each side, kept as triangles are split and flipped; whether two nodes share a
  // side: filed at the start, or joined since (and not parted again).
  std::unique_ptr<TriangleSides> own;
  if (!filed) own.reset(new TriangleSides(tris));
  TriangleSides& sides = filed ? *filed : *own;
  std::vector<uint32_t>& across = sides.across;
  KeyTable<char> joined, parted;
  auto join = [&](uint32_t a, uint32_t b) {
    joined[pair_key(a, b)] = 1;
    parted.erase(pair_key(a, b));
  };
  auto part = [&](uint32_t a, uint32_t b) {
    joined.erase(pair_key(a, b));
    parted[pair_key(a, b)] = 1;
  };
  auto share_side = [&](uint32_t a, uint32_t b) {
    return joined.contains(pair_key(a, b)) || (!parted.contains(pair_key(a, b)) && sides.joins(a, b));
  };
  // Side s now lies across side x (either may be kNone).
  auto link = [&](uint32_t s, uint32_t x) {
    across[s] = x;
    if (x != kNone) across[x] = s;
  };
  // What the first pass found of each triangle the front made, in one word each (a fine tolerance
  // makes millions): whether its corners unrolled and which of them kept their nodes' own
  // parameters, which sides' middles stray beyond the tolerance, whether it faces the surface's way
  // as made, and whether it has changed since (triangles made later are past the end).
  enum : uint16_t {
    kUnrolled = 1,
    kFacing = 2,
    kChanged = 4,
    kOwnCorner = 8,    // << corner
    kSideStrays = 64,  // << side
  };
  std::vector<uint16_t> state(fromFront, 0);
  // The own-parameter bits of the two ends of side k.
  static constexpr uint16_t kOwnEnds[3] = {3 * kOwnCorner, 6 * kOwnCorner, 5 * kOwnCorner};
  auto own_ends = [&](size_t t, int k) { return (state[t] & kOwnEnds[k]) == kOwnEnds[k]; };
  // The middle of an inner side is measured once for the two triangles on it: whether side k of
  // triangle t (what the first pass found of it so far: found) strays as the triangle across
  // measured it (1 or 0), or -1 when it has not yet, or took other parameters for the ends (only
  // when both kept their nodes' own are they alike).
  auto measured_across = [&](size_t t, uint16_t found, int k) -> int {
    const uint32_t x = across[3 * t + static_cast<size_t>(k)];
    // (A side across numbered below 3t belongs to an earlier triangle; kNone is above any.)
    if (x >= 3 * t || (found & kOwnEnds[k]) != kOwnEnds[k]) return -1;
    const size_t u = x / 3;
    // Side j of u runs between the same two nodes the other way.
    const int j = static_cast<int>(x - 3 * u);
    return own_ends(u, j) ? (state[u] >> (6 + j)) & 1 : -1;
  };
  auto allowance_of = [&](size_t t) { return shared_allowance(reach, tris, across, t); };
  // Where the loops keep the tolerance every triangle has the bare allowance: made once.
  const bool uniform = reach.uniform();
  const StrayAllowance bare = StrayAllowance::bare(tol);
  const VornSurface* s = f->surface;
  // A surface that gives zero distances in closed form gives any.
  const bool closedForm = s->closedFormDistances(nullptr, 0, nullptr);
  for (size_t t = 0; t < fromFront; ++t) {
    const uint32_t* corner = &tris[3 * t];
    double uv[3][2];
    unsigned moved = 0;
    if (!unrolled_uv<3>(f, corner, 3, uv, &moved)) {
      state[t] = kFacing;
      take_normal(t);
      continue;
    }
    uint16_t found = static_cast<uint16_t>(kUnrolled | (~moved & 7u) * kOwnCorner);
    state[t] = found;
    bool facing = true;
    StrayAllowance shared;
    const StrayAllowance& allowed = uniform ? bare : (shared = allowance_of(t));
    bool strays =
        centre_deviation(f, corner, uv, allowed.centre, &facing, centre_of(t), allowed.expect[0], allowed.along[0],
                         normal_of(t)) > allowed.centre;
    // The sides' middles the triangle across has not measured (a loop edge's is left out here as in
    // refining: the loops measured it).
    int unmeasured[3], count = 0;
    for (int k = 0; k < 3; ++k) {
      const int known = measured_across(t, found, k);
      if (known > 0) found |= static_cast<uint16_t>(kSideStrays << k), strays = true;
      if (known < 0 && !reach.loopSide(corner[k], corner[(k + 1) % 3])) unmeasured[count++] = k;
    }
    // Held to the bare tolerance on a surface with a closed-form distance, all in one call.
    double middle[3][3], distance[3];
    bool together = closedForm && count > 0;
    for (int i = 0; i < count && together; ++i) {
      const int k = unmeasured[i];
      together = allowed.expect[k + 1] == 0.0;
      const double *p = f->nodePoint(corner[k]), *q = f->nodePoint(corner[(k + 1) % 3]);
      for (int c = 0; c < 3; ++c) middle[i][c] = 0.5 * p[c] + 0.5 * q[c];
    }
    together = together && s->closedFormDistances(&middle[0][0], count, distance);
    for (int i = 0; i < count; ++i) {
      const int k = unmeasured[i], l = (k + 1) % 3;
      const double d =
          together ? distance[i] : side_stray(f, f->nodePoint(corner[k]), f->nodePoint(corner[l]), uv[k], uv[l], allowed, k);
      if (d > allowed.side[k]) found |= static_cast<uint16_t>(kSideStrays << k), strays = true;
    }
    if (strays) straying.push_back(t);
    if (facing) found |= kFacing;
    state[t] = found;
  }
  auto unchanged = [&](size_t t) { return t < fromFront && !(state[t] & kChanged); };
  auto still_facing = [&](size_t t) {
    return unchanged(t) ? (state[t] & kFacing) != 0 : faces_with_surface(f, &tris[3 * t]);
  };
  auto mark_changed = [&](size_t t) {
    if (t < fromFront) state[t] |= kChanged;
  };
  // The triangle across side k of triangle t: its index, the number of the side across and the
  // corner opposite it; false when the side is a loop edge or has no triangle across.
  auto across_side = [&](size_t t, int k, size_t* u, uint32_t* x, uint32_t* d) {
    const uint32_t a = tris[3 * t + k], b = tris[3 * t + (k + 1) % 3];
    *x = across[3 * t + static_cast<size_t>(k)];
    if (*x == kNone || reach.loopSide(a, b)) return false;
    *u = *x / 3;
    *d = tris[3 * *u + (*x % 3 + 2) % 3];
    return true;
  };
  // The sides of triangles t and u but side k of t and side j of u, as numbered before a change:
  // b-c and c-a of t, a-d and d-b of u.
  struct Outer {
    uint32_t bc, ca, ad, db;
  };
  auto outer_sides = [&](size_t t, int k, uint32_t x) {
    const size_t u = x / 3;
    const int j = static_cast<int>(x % 3);
    return Outer{across[3 * t + static_cast<size_t>((k + 1) % 3)], across[3 * t + static_cast<size_t>((k + 2) % 3)],
                 across[3 * u + static_cast<size_t>((j + 1) % 3)], across[3 * u + static_cast<size_t>((j + 2) % 3)]};
  };
  // Sides a flip made: flipped back they would turn the same pair of triangles to and fro.
  KeyTable<char> flippedIn;
  // Flips side k of triangle t: (a, b, c) and (b, a, d) become (a, d, c) and (d, b, c), when the
  // new side is not there already and both new triangles face the surface's way.
  auto flip = [&](size_t t, int k) {
    size_t u;
    uint32_t x, d;
    if (!across_side(t, k, &u, &x, &d)) return false;
    const uint32_t a = tris[3 * t + k], b = tris[3 * t + (k + 1) % 3], c = tris[3 * t + (k + 2) % 3];
    if (d == c || share_side(c, d)) return false;
    const uint32_t first[3] = {a, d, c}, second[3] = {d, b, c};
    if (!faces_with_surface(f, first) || !faces_with_surface(f, second)) return false;
    const Outer o = outer_sides(t, k, x);
    std::copy(first, first + 3, &tris[3 * t]);
    std::copy(second, second + 3, &tris[3 * u]);
    const uint32_t T = static_cast<uint32_t>(3 * t), U = static_cast<uint32_t>(3 * u);
    link(T, o.ad), link(T + 1, U + 2), link(T + 2, o.ca), link(U, o.db), link(U + 1, o.bc);
    part(a, b);
    join(c, d);
    mark_changed(t);
    mark_changed(u);
    flippedIn[pair_key(c, d)] = 1;
    straying.insert(straying.end(), {t, u});
    return true;
  };
  // Side k runs from corner k to the next.
  auto side_lengths = [&](size_t t, double* length) {
    for (int k = 0; k < 3; ++k) length[k] = vorn_pt3_distance(f->nodePoint(tris[3 * t + k]), f->nodePoint(tris[3 * t + (k + 1) % 3]));
  };
  auto longest_side = [&](size_t t) {
    double length[3];
    side_lengths(t, length);
    return static_cast<int>(std::max_element(length, length + 3) - length);
  };
  // A sliver standing across the surface (its corners nearly in line along it) is flipped with the
  // triangle across its longest side.
  for (size_t t = 0; t < tris.size() / 3; ++t) {
    if (!still_facing(t)) flip(t, longest_side(t));
  }
  // patch_triangle_deviation of triangle t as it is now, keeping its centre measure.
  auto deviation_now = [&](size_t t) {
    PatchCentreMeasure* measure = centre_of(t);
    if (measure) measure->measured = false;
    double uv[3][2];
    const uint32_t* corner = &tris[3 * t];
    const StrayAllowance allowed = allowance_of(t);
    return patch_unrolled_uv(f, corner, 3, uv) ? deviation_at(f, corner, uv, measure, inner_sides(reach, corner), &allowed) : 0.0;
  };
  size_t budget = 4 * (tris.size() / 3) + 1000;
  while (!straying.empty()) {
    const size_t t = straying.back();
    straying.pop_back();
    // One the first pass found straying and nothing has changed since strays still: only a changed
    // or new triangle is measured again.
    const bool measured = unchanged(t);
    if (!measured && deviation_now(t) <= tol) continue;
    if (budget-- == 0) {
      if (ranOut) *ranOut = true;
      return 0;
    }
    // Inner sides with a triangle across, longest first.
    int order[3] = {0, 1, 2};
    double length[3];
    side_lengths(t, length);
    std::sort(order, order + 3, [&](int x, int y) { return length[x] > length[y]; });
    int chosen = -1;
    size_t u = 0;
    uint32_t x = kNone, d = 0;
    for (int k : order) {
      if (!across_side(t, k, &u, &x, &d)) continue;
      chosen = k;
      break;
    }
    if (chosen < 0) return 0;
    const uint32_t a = tris[3 * t + chosen], b = tris[3 * t + (chosen + 1) % 3], c = tris[3 * t + (chosen + 2) % 3];
    // A corner next to the side's middle already: the side is flipped rather than split, which
    // would put a second node there.
    const double* pa = f->nodePoint(a);
    const double* pb = f->nodePoint(b);
    double mid[3];
    vorn_pt3_midpoint(mid, pa, pb);
    const double near = 0.25 * vorn_pt3_distance(pa, pb);
    if ((vorn_pt3_distance(mid, f->nodePoint(c)) < near || vorn_pt3_distance(mid, f->nodePoint(d)) < near) &&
        !flippedIn.contains(pair_key(a, b))) {
      if (flip(t, chosen)) continue;
    }
    const int32_t made = middle_node(f, a, b);
    if (made < 0) return 0;
    const uint32_t m = static_cast<uint32_t>(made);
    // (a, b, c) becomes (a, m, c) and (m, b, c); (b, a, d) becomes (b, m, d) and (m, a, d).
    const size_t t1 = tris.size() / 3, t2 = t1 + 1;
    const Outer o = outer_sides(t, chosen, x);
    tris[3 * t] = a, tris[3 * t + 1] = m, tris[3 * t + 2] = c;
    tris.insert(tris.end(), {m, b, c});
    tris[3 * u] = b, tris[3 * u + 1] = m, tris[3 * u + 2] = d;
    tris.insert(tris.end(), {m, a, d});
    across.resize(tris.size(), kNone);
    const uint32_t T = static_cast<uint32_t>(3 * t), T1 = static_cast<uint32_t>(3 * t1), U = static_cast<uint32_t>(3 * u),
                   T2 = static_cast<uint32_t>(3 * t2);
    link(T, T2), link(T + 1, T1 + 2), link(T + 2, o.ca), link(T1, U), link(T1 + 1, o.bc), link(U + 1, T2 + 2),
        link(U + 2, o.db), link(T2 + 1, o.ad);
    part(a, b);
    for (uint32_t n : {a, b, c, d}) join(m, n);
    mark_changed(t);
    mark_changed(u);
    straying.insert(straying.end(), {t, t1, u, t2});
  }
  // A sliver turned across the surface (made by the front, or by splitting next to a sharp corner)
  // is not kept.
  if (normals) normals->resize(tris.size());
  for (size_t t = 0; t < tris.size() / 3; ++t) {
    if (!still_facing(t)) return 0;
    if (!unchanged(t)) take_normal(t);
  }
  return 1;
}
