// Navigation in the patch tree: neighbouring grid points, pole patches and (u, v) arithmetic that
// reads a closed direction the short way round.
#include <algorithm>
#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

double period(const VornPatchFaceter* f, int k) {
  const double* range = f->surfaceRange();
  return range[k + 2] - range[k];
}

bool closed(const VornPatchFaceter* f, int k) { return k == 0 ? f->uClosed : f->vClosed; }

// How far the surface point at from + step / 2 lies off the chord between the 3D points pa and pb;
// HUGE_VAL when it cannot be evaluated.
double mid_deviation(const VornPatchFaceter* f, const double* from, const double* step, const double* pa,
                     const double* pb) {
  const double m[2] = {from[0] + step[0] / 2, from[1] + step[1] / 2};
  double q[3];
  if (!f->surface->eval(q, m)) return HUGE_VAL;
  return vorn_pt3_segment_distance(q, pa, pb);
}

// other_way for a step between a quarter and three quarters of the period: whether the middle of
// the other way lies nearer the chord. Kept out of line: most steps are short and never get here.
__attribute__((noinline)) bool straighter_other_way(const VornPatchFaceter* f, int k, const double* from,
                                                    const double* step, const double* pa, const double* pb,
                                                    double per) {
  double other[2] = {step[0], step[1]};
  other[k] -= step[k] > 0 ? per : -per;
  return mid_deviation(f, from, other, pa, pb) < mid_deviation(f, from, step, pa, pb);
}

// Whether coordinate k of the step from `from` is better taken the other way round a closed
// direction: longer than 0.75 of the period, or between 0.25 and 0.75 with a straighter middle.
inline bool other_way(const VornPatchFaceter* f, int k, const double* from, const double* step, const double* pa,
                      const double* pb) {
  if (!closed(f, k)) return false;
  const double per = period(f, k), a = std::fabs(step[k]);
  if (a > 0.75 * per) return true;
  if (a <= 0.25 * per || !pa || !pb) return false;
  return straighter_other_way(f, k, from, step, pa, pb, per);
}

// uv of a node, its unset coordinates taken from other (itself possibly unset).
void filled_uv(double* out, const double* uv, const double* other) {
  for (int k = 0; k < 2; ++k) out[k] = uv[k] == kVornUnset ? other[k] : uv[k];
}

bool box_set(const double* box) { return box[0] != kVornUnset && box[2] != kVornUnset; }

// Of two grid points answering a step from coordinate value `from` along a dividing line (either may
// be -1), the nearer in coordinate c in the direction of travel (towards lower c when lower); the
// first on a tie. A pole point (c unset) gives way to any other. Round a closed direction the
// distance runs on past the seam: the point at the range's start stands for its end too, and is
// the farthest from a point before it.
int32_t nearer_along(const VornPatchFaceter* f, int32_t a, int32_t b, int c, bool lower, double from) {
  if (a < 0 || b < 0) return a < 0 ? b : a;
  const double av = f->gridParams(a)[c], bv = f->gridParams(b)[c];
  if (av == kVornUnset || bv == kVornUnset) return av == kVornUnset ? b : a;
  double da = lower ? from - av : av - from, db = lower ? from - bv : bv - from;
  if (closed(f, c)) {
    const double per = period(f, c);
    if (da <= 0) da += per;
    if (db <= 0) db += per;
  }
  return da <= db ? a : b;
}

// The corner next to grid point g (at uv) along the side of patch p leaving it in direction dir;
// -1 when g is no corner of that side.
int32_t patch_neighbour(const VornPatch& p, int32_t g, const double* uv, int dir) {
  switch (dir) {
    case 1:
      if (p.collapsed == 2) return -1;
      return g == p.c10 ? p.c00 : g == p.c11 ? p.c01 : -1;
    case 2:
      if (p.collapsed == 1) return -1;
      return g == p.c00 ? p.c10 : g == p.c01 ? p.c11 : -1;
    case 4:
      if (p.collapsed == 8) {
        if (uv[0] == p.u0) return g == p.c01 ? p.c00 : -1;
        if (uv[0] == p.u1) return g == p.c11 ? p.c10 : -1;
        return -1;
      }
      return g == p.c01 ? p.c00 : g == p.c11 ? p.c10 : -1;
    case 8:
      if (p.collapsed == 4) {
        if (uv[0] == p.u0) return g == p.c00 ? p.c01 : -1;
        if (uv[0] == p.u1) return g == p.c10 ? p.c11 : -1;
        return -1;
      }
      return g == p.c00 ? p.c01 : g == p.c10 ? p.c11 : -1;
    default:
      return -1;
  }
}

// neighbour_in below a node whose box holds uv (each child holds its part of the box, so the
// box is checked only where the search starts).
int32_t neighbour_below(const VornPatchFaceter* f, const VornPatchNode* node, int32_t g, const double* uv, int dir) {
  if (node->left) {
    const int k = node->split == 1 ? 0 : 1;
    const double mid = node->left->box[k + 2];
    if (uv[k] == mid) {
      const int lower = k == 0 ? 1 : 4, higher = k == 0 ? 2 : 8;
      if (dir == lower) return neighbour_below(f, node->left, g, uv, dir);
      if (dir == higher) return neighbour_below(f, node->right(), g, uv, dir);
      // Along the dividing line: both sides answer; the nearer in the direction of travel wins.
      const int32_t a = neighbour_below(f, node->left, g, uv, dir), b = neighbour_below(f, node->right(), g, uv, dir);
      return nearer_along(f, a, b, 1 - k, dir == 1 || dir == 4, uv[1 - k]);
    }
    return neighbour_below(f, uv[k] < mid ? node->left : node->right(), g, uv, dir);
  }
  if (node->patch < 0) return -1;
  return patch_neighbour(*f->patches[static_cast<size_t>(node->patch)], g, uv, dir);
}

int32_t neighbour_in(const VornPatchFaceter* f, const VornPatchNode* node, int32_t g, const double* uv, int dir) {
  if (!node) return -1;
  if (uv[0] < node->box[0] || uv[0] > node->box[2] || uv[1] < node->box[1] || uv[1] > node->box[3]) return -1;
  return neighbour_below(f, node, g, uv, dir);
}

// The leaf at the far end of the tree in coordinate k (lower when low), among the patches whose
// range in the other coordinate overlaps [lo, hi].
int32_t far_patch(const VornPatchNode* node, int k, bool low, double lo, double hi) {
  const int c = 1 - k;
  while (node && node->left) {
    if (node->split == k + 1) {
      node = low ? node->left : node->right();
      continue;
    }
    auto overlaps = [&](const VornPatchNode* n) { return n->box[c] < hi && n->box[c + 2] > lo; };
    const bool l = overlaps(node->left), r = overlaps(node->right());
    if (l == r) return -1;
    node = l ? node->left : node->right();
  }
  return node ? node->patch : -1;
}

}  // namespace

void patch_uv_box(const VornPatch& patch, double* box) {
  box[0] = patch.u0, box[1] = patch.v0, box[2] = patch.u1, box[3] = patch.v1;
}

namespace {

// Where a search for the leaf holding a node at uv may start: a node made at a grid point, still at
// its parameters, starts from the grid point's start (the descent from the root meets no other
// dividing line through the point on its way there); any other from the root.
const VornPatchNode* grid_search_start(const VornPatchFaceter* f, uint32_t node, const double* uv) {
  const int32_t g = node < f->nodeGrid.size() ? f->nodeGrid[node] : -1;
  if (g < 0 || static_cast<size_t>(g) >= f->gridStart.size() || !f->gridStart[static_cast<size_t>(g)]) return f->root;
  const double* own = f->gridParams(g);
  return own[0] == uv[0] && own[1] == uv[1] ? f->gridStart[static_cast<size_t>(g)] : f->root;
}

}  // namespace

int32_t patch_of_node(const VornPatchFaceter* f, uint32_t node) {
  const double* uv = f->uvOf(node);
  if (!f->root || uv[0] == kVornUnset || uv[1] == kVornUnset) return -1;
  // The front asks for the patch of the same nodes again and again (each is the end of several
  // edges): the answer is kept with the parameters and tree it was found for.
  PatchFrontIndex& ix = f->index;
  if (ix.nodePatchRoot != f->root) {
    ix.nodePatch.clear();
    ix.nodePatchRoot = f->root;
  }
  // Room for every node there is now at once: grown one node at a time, the resize cost more than
  // the lookups it served.
  if (node >= ix.nodePatch.size()) ix.nodePatch.resize(std::max<size_t>(node + 1, f->nodeTotal()), {kVornUnset, kVornUnset, -1});
  PatchFrontIndex::NodePatch& known = ix.nodePatch[node];
  if (known.u != uv[0] || known.v != uv[1]) known = {uv[0], uv[1], find_leaf(grid_search_start(f, node, uv), uv)};
  return known.patch;
}

int32_t neighbour_corner(const VornPatchFaceter* f, int32_t g, const double* uv, int direction) {
  if (!f->root || uv[0] == kVornUnset || uv[1] == kVornUnset) return -1;
  return neighbour_in(f, f->root, g, uv, direction);
}

namespace {

// Files into table (four slots per grid point: directions 1, 2, 4, 8) the answer n of patch p to
// its corner g at g's own parameters in the direction of slot. A descent from the root reaches
// every leaf whose box holds the point, but for one on a dividing line across the direction of
// travel only the side ahead: the leaves behind, whose side facing the travel lies on the point,
// are left out. The answers of the leaves reached meet as along a dividing line, in the order of
// the leaves.
template <int slot>
inline void file_answer(const VornPatchFaceter* f, const double* box, const double* rootBox, int32_t g, const double* uv,
                        int32_t n, std::vector<int32_t>* table) {
  constexpr int k = slot / 2, behind = slot % 2 == 0 ? k : k + 2;
  if (n < 0 || (uv[k] == box[behind] && box[behind] != rootBox[behind])) return;
  int32_t& known = (*table)[4 * static_cast<size_t>(g) + static_cast<size_t>(slot)];
  if (known != n) known = known < 0 ? n : nearer_along(f, known, n, k, slot % 2 == 0, uv[k]);
}

// Whether uv is set and inside box.
bool usable_in(const double* box, const double* uv) {
  return uv[0] != kVornUnset && uv[1] != kVornUnset && uv[0] >= box[0] && uv[0] <= box[2] && uv[1] >= box[1] &&
         uv[1] <= box[3];
}

// file_answer for corner g of a patch whose only answers to it are n1 in slot s1 and n2 in slot s2.
template <int s1, int s2>
void file_corner(const VornPatchFaceter* f, const double* box, const double* rootBox, int32_t g, int32_t n1, int32_t n2,
                 std::vector<int32_t>* table) {
  if (g < 0) return;
  const double* uv = f->gridParams(g);
  if (!usable_in(box, uv)) return;
  file_answer<s1>(f, box, rootBox, g, uv, n1, table);
  file_answer<s2>(f, box, rootBox, g, uv, n2, table);
}

// Files the answers of a leaf's patch to its corners (see file_answer).
void file_patch_neighbours(const VornPatchFaceter* f, const VornPatchNode* leaf, const double* rootBox,
                           std::vector<int32_t>* table) {
  const VornPatch& p = *f->patches[static_cast<size_t>(leaf->patch)];
  const double* box = leaf->box;
  const int32_t corners[4] = {p.c00, p.c10, p.c01, p.c11};
  const bool distinct = corners[0] != corners[1] && corners[0] != corners[2] && corners[0] != corners[3] &&
                        corners[1] != corners[2] && corners[1] != corners[3] && corners[2] != corners[3];
  if (p.collapsed == 0 && distinct) {
    // Each corner answers the two corners along its sides, and only those (slots 0 -u, 1 +u,
    // 2 -v, 3 +v).
    file_corner<1, 3>(f, box, rootBox, p.c00, p.c10, p.c01, table);
    file_corner<0, 3>(f, box, rootBox, p.c10, p.c00, p.c11, table);
    file_corner<1, 2>(f, box, rootBox, p.c01, p.c11, p.c00, table);
    file_corner<0, 2>(f, box, rootBox, p.c11, p.c01, p.c10, table);
    return;
  }
  for (int c = 0; c < 4; ++c) {
    const int32_t g = corners[c];
    if (g < 0 || (c > 0 && g == corners[0]) || (c > 1 && g == corners[1]) || (c > 2 && g == corners[2])) continue;
    const double* uv = f->gridParams(g);
    if (!usable_in(box, uv)) continue;
    file_answer<0>(f, box, rootBox, g, uv, patch_neighbour(p, g, uv, 1), table);
    file_answer<1>(f, box, rootBox, g, uv, patch_neighbour(p, g, uv, 2), table);
    file_answer<2>(f, box, rootBox, g, uv, patch_neighbour(p, g, uv, 4), table);
    file_answer<3>(f, box, rootBox, g, uv, patch_neighbour(p, g, uv, 8), table);
  }
}

// Walks the leaves below node in order, filing their corners' answers; false when a cut is not
// strictly inside its node or its children's boxes do not meet at it (then a descent could
// meet the line elsewhere than the walk assumes).
bool file_neighbours_below(const VornPatchFaceter* f, const VornPatchNode* node, const double* rootBox,
                           std::vector<int32_t>* table) {
  while (node->left) {
    const int k = node->split == 1 ? 0 : 1;
    const double mid = node->left->box[k + 2];
    if (!(node->box[k] < mid && mid < node->box[k + 2]) || node->left->box[k + 2] != mid || node->right()->box[k] != mid) {
      return false;
    }
    if (!file_neighbours_below(f, node->left, rootBox, table)) return false;
    node = node->right();
  }
  if (node->patch >= 0) file_patch_neighbours(f, node, rootBox, table);
  return true;
}

// neighbour_corner of a grid point at its own parameters, kept per point and direction: the
// front steps along the grid from the same points again and again, and a descent each time
// missed the cache at nearly every level. The answers of all points are filed in one walk over
// the leaves when the first is asked (the front asks for about two per leaf); after a walk that
// cannot stand for the descents, each answer is found by its descent when first asked.
int32_t grid_neighbour(const VornPatchFaceter* f, int32_t g, const double* uv, int direction) {
  const double* own = f->gridParams(g);
  const int slot = direction == 1 ? 0 : direction == 2 ? 1 : direction == 4 ? 2 : 3;
  if (uv[0] != own[0] || uv[1] != own[1] || !f->root) return neighbour_corner(f, g, uv, direction);
  PatchFrontIndex& ix = f->index;
  if (ix.gridNeighbourRoot != f->root) {
    ix.gridNeighbourRoot = f->root;
    ix.gridNeighbour.assign(f->gridPoints.size() / 3 * 4, -1);
    if (!file_neighbours_below(f, f->root, f->root->box, &ix.gridNeighbour)) ix.gridNeighbour.assign(ix.gridNeighbour.size(), -2);
  }
  const size_t at = 4 * static_cast<size_t>(g) + static_cast<size_t>(slot);
  if (at >= ix.gridNeighbour.size()) ix.gridNeighbour.resize(f->gridPoints.size() / 3 * 4 + 4, -2);
  int32_t& known = ix.gridNeighbour[at];
  if (known == -2) {
    // At its own parameters the search may skip the nodes above the point's start.
    const VornPatchNode* start = static_cast<size_t>(g) < f->gridStart.size() ? f->gridStart[static_cast<size_t>(g)] : nullptr;
    known = start && uv[0] != kVornUnset && uv[1] != kVornUnset ? neighbour_in(f, start, g, uv, direction)
                                                                : neighbour_corner(f, g, uv, direction);
  }
  return known;
}

// step_along_grid where the kept answers do not settle it (a pole point, a step the long way round a
// closed direction, an answer not kept or the one to step over). Out of line: the front asks for
// about three steps per triangle, nearly all settled without it, and its registers and calls made
// every step pay for the few.
__attribute__((noinline)) int32_t step_along_grid_slowly(const VornPatchFaceter* f, int32_t a, int32_t b,
                                                          int32_t avoid) {
  double ua[2], ub[2];
  filled_uv(ua, f->gridParams(a), f->gridParams(b));
  filled_uv(ub, f->gridParams(b), f->gridParams(a));
  if (ua[0] == kVornUnset || ua[1] == kVornUnset || ub[0] == kVornUnset || ub[1] == kVornUnset) return -1;
  if ((ua[0] == ub[0]) == (ua[1] == ub[1])) return -1;
  const int d = get_uv_dir(f, ua, ub);
  if (d == 0) return -1;
  int32_t n = grid_neighbour(f, a, ua, d);
  if (n >= 0 && n == avoid) n = neighbour_corner(f, n, ua, d);
  return n == b ? -1 : n;
}

}  // namespace

int32_t step_along_grid(const VornPatchFaceter* f, int32_t a, int32_t b, int32_t avoid) {
  if (a < 0 || b < 0) return -1;
  // Most steps join two set points along an open direction or a short way round a closed one: the
  // direction then follows from the two coordinates alone, and the answer kept for it settles the
  // step (most often with b itself, the step asked for by an apex next to a) without the general
  // step below.
  const double* pa = f->gridParams(a);
  const double* pb = f->gridParams(b);
  const PatchFrontIndex& ix = f->index;
  if (f->root && ix.gridNeighbourRoot == f->root && pa[0] != kVornUnset && pa[1] != kVornUnset && pb[0] != kVornUnset &&
      pb[1] != kVornUnset) {
    const bool du = pa[0] != pb[0], dv = pa[1] != pb[1];
    if (du == dv) return -1;
    const int k = du ? 0 : 1;
    const double step = pb[k] - pa[k];
    if (!closed(f, k) || std::fabs(step) <= 0.25 * period(f, k)) {
      const size_t at = 4 * static_cast<size_t>(a) + 2 * static_cast<size_t>(k) + (step > 0 ? 1 : 0);
      const int32_t known = at < ix.gridNeighbour.size() ? ix.gridNeighbour[at] : -2;
      if (known != -2 && known != avoid) return known == b ? -1 : known;
    }
  }
  return step_along_grid_slowly(f, a, b, avoid);
}


int32_t pole_patch(const VornPatchFaceter* f, int32_t patch, const double* uv) {
  if (!f->root || patch < 0) return -1;
  const bool uSet = uv[0] != kVornUnset, vSet = uv[1] != kVornUnset;
  if (uSet == vSet) return -1;
  const double* range = f->surfaceRange();
  const VornPatch& p = *f->patches[static_cast<size_t>(patch)];
  if (uSet) {
    const bool low = std::fabs(uv[0] - range[0]) < std::fabs(uv[0] - range[2]);
    if (f->poles[low ? 0 : 1] < 0) return -1;
    return far_patch(f->root, 0, low, p.v0, p.v1);
  }
  const bool low = std::fabs(uv[1] - range[1]) < std::fabs(uv[1] - range[3]);
  if (f->poles[low ? 2 : 3] < 0) return -1;
  return far_patch(f->root, 1, low, p.u0, p.u1);
}

namespace {

// uv_delta from ua, the filled (u, v) of node a; the node points are read only for a step that
// needs them to settle its way round.
inline void delta_from(const VornPatchFaceter* f, double* delta, const double* ua, uint32_t a, uint32_t b) {
  double ub[2];
  filled_uv(ub, f->uvOf(b), f->uvOf(a));
  for (int k = 0; k < 2; ++k) delta[k] = ua[k] == kVornUnset || ub[k] == kVornUnset ? 0.0 : ub[k] - ua[k];
  if (ua[0] == kVornUnset || ua[1] == kVornUnset) return;
  for (int k = 0; k < 2; ++k) {
    if (!closed(f, k)) continue;
    const double along = std::fabs(delta[k]), per = period(f, k);
    if (along <= 0.25 * per) continue;
    if (other_way(f, k, ua, delta, f->nodePoint(a), f->nodePoint(b))) delta[k] -= delta[k] > 0 ? per : -per;
  }
}

}  // namespace

void uv_delta(const VornPatchFaceter* f, double* delta, uint32_t a, uint32_t b) {
  double ua[2];
  filled_uv(ua, f->uvOf(a), f->uvOf(b));
  delta_from(f, delta, ua, a, b);
}

int get_uv_dir(const VornPatchFaceter* f, double* from, const double* to) {
  const double step[2] = {to[0] - from[0], to[1] - from[1]};
  if (step[0] != 0 && step[1] != 0) {
    vorn_warning(vorn_errors(), "get_uv_dir: NYI: du and dv");
    return 0;
  }
  const int k = step[0] != 0 ? 0 : step[1] != 0 ? 1 : -1;
  if (k < 0) return 0;
  bool positive = step[k] > 0;
  // Only a step round a closed direction longer than a quarter of its period may be taken the
  // other way; most steps are short, and answered here.
  if (!closed(f, k)) return k == 0 ? (positive ? 2 : 1) : (positive ? 8 : 4);
  const double a = std::fabs(step[k]), per = period(f, k);
  if (a <= 0.25 * per) return k == 0 ? (positive ? 2 : 1) : (positive ? 8 : 4);
  // The end points only settle a step between a quarter and three quarters of the period: two
  // evaluations each cost more than the rest of the step.
  double pa[3], pb[3];
  const bool needed = a <= 0.75 * per;
  const bool points = needed && f->surface->eval(pa, from) && f->surface->eval(pb, to);
  if (other_way(f, k, from, step, points ? pa : nullptr, points ? pb : nullptr)) {
    // The reversed step leaves the range end it starts on: start from the other end instead.
    positive = !positive;
    const double lo = f->surfaceRange()[k], hi = f->surfaceRange()[k + 2];
    if (positive && from[k] == hi) from[k] = lo;
    else if (!positive && from[k] == lo) from[k] = hi;
  }
  return k == 0 ? (positive ? 2 : 1) : (positive ? 8 : 4);
}

void uv_midpoint(const VornPatchFaceter* f, double* mid, uint32_t a, uint32_t b, double* delta) {
  double ua[2], own[2];
  double* d = delta ? delta : own;
  const double* ra = f->uvOf(a);
  const double* rb = f->uvOf(b);
  if (ra[0] != kVornUnset && ra[1] != kVornUnset && rb[0] != kVornUnset && rb[1] != kVornUnset) {
    // Both nodes set, as nearly all are: the same sums without the checks for a pole coordinate.
    const double* range = f->surfaceRange();
    for (int k = 0; k < 2; ++k) d[k] = rb[k] - ra[k];
    for (int k = 0; k < 2; ++k) {
      if (!closed(f, k)) {
        mid[k] = ra[k] + d[k] / 2;
        continue;
      }
      const double per = range[k + 2] - range[k];
      if (std::fabs(d[k]) > 0.25 * per && other_way(f, k, ra, d, f->nodePoint(a), f->nodePoint(b))) {
        d[k] -= d[k] > 0 ? per : -per;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (!closed(f, k)) continue;
      const double per = range[k + 2] - range[k];
      mid[k] = ra[k] + d[k] / 2;
      if (mid[k] < range[k]) mid[k] += per;
      else if (mid[k] > range[k + 2]) mid[k] -= per;
    }
    return;
  }
  filled_uv(ua, f->uvOf(a), f->uvOf(b));
  delta_from(f, d, ua, a, b);
  const double* lo = f->surfaceRange();
  const double* hi = lo + 2;
  for (int k = 0; k < 2; ++k) {
    if (ua[k] == kVornUnset) {
      mid[k] = kVornUnset;
      continue;
    }
    mid[k] = ua[k] + d[k] / 2;
    if (closed(f, k)) {
      if (mid[k] < lo[k]) mid[k] += period(f, k);
      else if (mid[k] > hi[k]) mid[k] -= period(f, k);
    }
  }
}

void clamp_uv(const VornPatchFaceter* f, const double* box, double* uv) {
  for (int k = 0; k < 2; ++k) {
    if (uv[k] == kVornUnset) continue;
    const double lo = box[k], hi = box[k + 2];
    if (uv[k] >= lo && uv[k] <= hi) continue;
    if (closed(f, k)) {
      // The value a period nearer the box decides which end is nearer round the seam.
      const double other = uv[k] < lo ? uv[k] + period(f, k) : uv[k] - period(f, k);
      if (other >= lo && other <= hi) {
        uv[k] = other;
      } else if (uv[k] < lo) {
        uv[k] = lo - uv[k] <= std::fabs(other - hi) ? lo : hi;
      } else {
        uv[k] = uv[k] - hi <= std::fabs(lo - other) ? hi : lo;
      }
    } else {
      uv[k] = std::min(std::max(uv[k], lo), hi);
    }
  }
}

bool box_contains_uv(const VornPatchFaceter* f, const double* box, const double* uv) {
  if (!box_set(box)) return false;
  for (int k = 0; k < 2; ++k) {
    if (uv[k] == kVornUnset) continue;
    double x = uv[k];
    const double lo = box[k] - 1e-10, hi = box[k + 2] + 1e-10;
    if (x >= lo && x <= hi) continue;
    if (!closed(f, k)) return false;
    x += x > hi ? -period(f, k) : period(f, k);
    if (x < lo || x > hi) return false;
  }
  return true;
}

namespace {

// uv moved by one period towards the box when that is the shorter or straighter way.
void towards_box(const VornPatchFaceter* f, const double* box, double* uv) {
  for (int k = 0; k < 2; ++k) {
    if (!closed(f, k) || uv[k] == kVornUnset || (uv[k] >= box[k] && uv[k] <= box[k + 2])) continue;
    double from[2] = {uv[0] == kVornUnset ? (box[0] + box[2]) / 2 : uv[0], uv[1] == kVornUnset ? (box[1] + box[3]) / 2 : uv[1]};
    from[k] = uv[k] < box[k] ? box[k] : box[k + 2];
    double step[2] = {0, 0};
    step[k] = uv[k] - from[k];
    double to[2] = {from[0], from[1]};
    to[k] = uv[k];
    double pa[3], pb[3];
    const bool points = f->surface->eval(pa, from) && f->surface->eval(pb, to);
    const double per = period(f, k), a = std::fabs(step[k]);
    bool move = a > 0.75 * per;
    if (!move && a > 0.25 * per && points) {
      double other[2] = {step[0], step[1]};
      other[k] -= step[k] > 0 ? per : -per;
      move = mid_deviation(f, from, other, pa, pb) <= mid_deviation(f, from, step, pa, pb);
    }
    if (move) uv[k] -= step[k] > 0 ? per : -per;
  }
}

}  // namespace

void box_add_uv(const VornPatchFaceter* f, double* box, const double* uvIn) {
  double uv[2] = {uvIn[0], uvIn[1]};
  if (box_set(box)) towards_box(f, box, uv);
  for (int k = 0; k < 2; ++k) {
    if (uv[k] == kVornUnset) continue;
    if (box[k] == kVornUnset || uv[k] < box[k]) box[k] = uv[k];
    if (box[k + 2] == kVornUnset || uv[k] > box[k + 2]) box[k + 2] = uv[k];
  }
}

bool box_reaches_uv(const VornPatchFaceter* f, const double* box, const double* uvIn, double tolerance) {
  if (box_contains_uv(f, box, uvIn)) return true;
  if (!box_set(box)) return false;
  double uv[2] = {uvIn[0], uvIn[1]};
  towards_box(f, box, uv);
  double clamped[2] = {uv[0], uv[1]};
  for (int k = 0; k < 2; ++k) {
    if (clamped[k] == kVornUnset) clamped[k] = uv[k] = (box[k] + box[k + 2]) / 2;
    clamped[k] = std::min(std::max(clamped[k], box[k]), box[k + 2]);
  }
  double length = 0.0, deviation = 0.0;
  return check_patch_side(&length, &deviation, f->surface, uv, clamped) == 0 && deviation <= tolerance;
}

double uv_handedness(const VornSurface* s, const double* box) {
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
