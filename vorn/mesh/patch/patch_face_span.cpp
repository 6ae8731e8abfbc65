// The parameter intervals a face keeps clear of: a thin torus written as a spline over the whole
// turn holds a small fillet, and a tree over all of it cost many times the face itself.
#include "vorn/mesh/patch/patch_face_span.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/polygon2.h"
#include "vorn/geom/solve_miss_tally.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

// Part of what the loops cover in a direction that the tree keeps beyond them on either side: on
// the files met it keeps all a run reaches, and tree_rings_face finds out a tree where it does not.
constexpr double kMarginShare = 0.25;
// Loops whose points reach over this share of their surface's extent along every axis are taken
// to leave too little of it clear.
constexpr double kReachAcross = 0.75;

// One loop walked the short way round closed directions: how far it runs in u and v in all
// (a multiple of a period, 0 unless it runs round one) and its signed area (meant for one that does
// not run round).
void walk_loop(double* net, double* area, const PatchLoopUV& loop, const double* period) {
  double at[2] = {0.0, 0.0};
  *area = 0.0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const std::array<double, 2>& a = loop[i];
    const std::array<double, 2>& b = loop[(i + 1) % loop.size()];
    double d[2] = {b[0] - a[0], b[1] - a[1]};
    for (int k = 0; k < 2; ++k) {
      if (period[k] > 0) d[k] -= period[k] * std::round(d[k] / period[k]);
    }
    *area += (at[0] * d[1] - at[1] * d[0]) / 2;
    at[0] += d[0], at[1] += d[1];
  }
  net[0] = at[0], net[1] = at[1];
}

// Which side of each loop the face lies on along direction k: 0 for loops that enclose it (any gap
// between loops is clear), else -1 or +1 (lower or higher values of k) for loops that run once round
// the other, closed direction, as rings round a tube do. False when the side is unsure.
bool face_sides(std::vector<int>* sides, int* ringsRound, const std::vector<PatchLoopUV>& loops, const double* period,
                double handedness) {
  sides->assign(loops.size(), 0);
  *ringsRound = -1;
  double area = 0.0;
  std::vector<std::array<double, 2>> nets(loops.size());
  for (size_t i = 0; i < loops.size(); ++i) {
    double a = 0.0;
    walk_loop(nets[i].data(), &a, loops[i], period);
    area += a;
    for (int k = 0; k < 2; ++k) {
      if (period[k] > 0 && std::fabs(nets[i][k]) > period[k] / 2) *ringsRound = k;
    }
  }
  if (*ringsRound < 0) return area * handedness > 0;
  // Rings round direction j: the face lies on each one's left as the surface's normal sees it,
  // towards lower u for a ring running up v in a frame turned as the normal (handedness +1).
  const int j = *ringsRound, k = 1 - j;
  for (size_t i = 0; i < loops.size(); ++i) {
    const double turns = nets[i][j] / period[j];
    if (std::fabs(std::fabs(turns) - 1) > 0.25 || (period[k] > 0 && std::fabs(nets[i][k]) > period[k] / 2)) return false;
    const int up = turns > 0 ? 1 : -1;
    (*sides)[i] = (k == 0 ? -up : up) * (handedness > 0 ? 1 : -1);
  }
  return handedness != 0;
}

// A node's value along a direction, with its loop.
struct LoopValue {
  double value;
  size_t loop;
  bool operator<(const LoopValue& o) const { return value < o.value; }
};

// The clear intervals of direction k from the loops' values there (sides: face_sides); false when
// the values cover nothing.
bool clear_in_direction(PatchClearIntervals* out, int k, std::vector<LoopValue> values, const std::vector<int>& sides,
                        double lo, double hi, double period) {
  if (values.empty() || !(hi - lo > 0)) return false;
  if (period > 0) {
    for (LoopValue& x : values) {
      x.value = std::fmod(x.value - lo, period);
      if (x.value < 0) x.value += period;
    }
  }
  std::sort(values.begin(), values.end());
  // The largest stretch without a value, from values[a] to values[b] (past the upper end on a
  // closed direction).
  size_t a = values.size() - 1, b = 0;
  double g0 = values.back().value, g1 = values.front().value + period;
  if (period > 0) {
    for (size_t i = 1; i < values.size(); ++i) {
      if (values[i].value - values[i - 1].value > g1 - g0) a = i - 1, b = i, g0 = values[a].value, g1 = values[b].value;
    }
  }
  const double covered = period > 0 ? period - (g1 - g0) : values.back().value - values.front().value;
  if (!(covered > 0)) return false;
  const double margin = kMarginShare * covered;
  // A stretch is clear unless the loop at its lower end has the face above it or the one at its
  // upper end below it.
  auto clear_between = [&](const LoopValue* below, const LoopValue* above) {
    return (!below || sides[below->loop] <= 0) && (!above || sides[above->loop] >= 0);
  };
  int& n = out->count[k];
  n = 0;
  if (period > 0) {
    if (g1 - g0 > 2 * margin && clear_between(&values[a], &values[b])) {
      out->lo[k][n] = lo + g0 + margin, out->hi[k][n] = lo + g1 - margin, ++n;
    }
  } else {
    const double low = values.front().value - margin, high = values.back().value + margin;
    if (low > lo && clear_between(nullptr, &values.front())) out->lo[k][n] = -HUGE_VAL, out->hi[k][n] = low, ++n;
    if (high < hi && clear_between(&values.back(), nullptr)) out->lo[k][n] = high, out->hi[k][n] = HUGE_VAL, ++n;
  }
  out->period[k] = period;
  out->margin[k] = margin;
  return true;
}

// Whether the loops' points reach over most of the surface's extent along every axis it has one:
// the face then leaves little of it clear, and finding the loops' (u, v) is not worth it.
bool loops_reach_across(const VornPatchFaceter* f, const std::vector<std::vector<uint32_t>>& loops) {
  const VornSurface* s = f->surface;
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  const double u0 = s->getUMin(), u1 = s->getUMax(), v0 = s->getVMin(), v1 = s->getVMax();
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      double p[3];
      if (!s->evalUV(p, u0 + (u1 - u0) * i / 8, v0 + (v1 - v0) * j / 8)) continue;
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
  }
  double llo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, lhi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const std::vector<uint32_t>& loop : loops) {
    for (uint32_t node : loop) {
      const double* p = f->nodePoint(node);
      for (int k = 0; k < 3; ++k) llo[k] = std::min(llo[k], p[k]), lhi[k] = std::max(lhi[k], p[k]);
    }
  }
  const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                    (hi[2] - lo[2]) * (hi[2] - lo[2]));
  if (!(diagonal > 0)) return true;
  for (int k = 0; k < 3; ++k) {
    const double extent = hi[k] - lo[k];
    if (extent > 1e-6 * diagonal && lhi[k] - llo[k] < kReachAcross * extent) return false;
  }
  return true;
}

}  // namespace

bool clear_intervals_of_loops(PatchClearIntervals* out, const std::vector<PatchLoopUV>& loops, const double* range,
                              const bool* closed, bool faceInside, double handedness) {
  out->clear();
  const double period[2] = {closed[0] ? range[2] - range[0] : 0.0, closed[1] ? range[3] - range[1] : 0.0};
  std::vector<LoopValue> values[2];
  for (size_t i = 0; i < loops.size(); ++i) {
    for (const std::array<double, 2>& uv : loops[i]) {
      for (int k = 0; k < 2; ++k) {
        if (!std::isfinite(uv[k])) return false;
        values[k].push_back({uv[k], i});
      }
    }
  }
  std::vector<int> sides(loops.size(), 0);
  int ringsRound = -1;
  if (faceInside && !face_sides(&sides, &ringsRound, loops, period, handedness)) return false;
  PatchClearIntervals made;
  for (int k = 0; k < 2; ++k) {
    // Rings leave nothing clear along the direction they run round.
    if (k == ringsRound) continue;
    if (!clear_in_direction(&made, k, values[k], sides, range[k], range[k + 2], period[k])) return false;
  }
  // However little the loops leave clear, the tree is spared it: a surface may run on past its face
  // where it cannot be made flat (a blend written on beyond its face folds over itself there), and
  // the tree over that part cost far more than its share of the range (a million patch nodes
  // beside a face whose own tree has a thousand).
  if (!made.any()) return false;
  *out = made;
  return true;
}

void find_face_clear_intervals(VornPatchFaceter* f, const std::vector<std::vector<uint32_t>>& loops,
                               bool loopsUnoriented, bool implicitOuter) {
  f->clearOfFace.clear();
  const VornSurface* s = f->surface;
  if (!s || !s->isBounded() || loops.empty() || implicitOuter) return;
  const bool closed[2] = {s->isUClosed(), s->isVClosed()};
  bool pole = false;
  for (int side : {kVornSideUMin, kVornSideUMax, kVornSideVMin, kVornSideVMax}) pole = pole || s->isSingularity(side, f->uncertainty);
  // Round a closed direction or a pole the loops may bound the face from outside.
  const bool faceInside = closed[0] || closed[1] || pole;
  if ((faceInside && loopsUnoriented) || loops_reach_across(f, loops)) return;
  std::unique_ptr<VornSurfaceSolver> solver(s->makeSolver(f->tolerance));
  if (!solver) return;
  // Loop points off the surface are no news here: the nearest (u, v) serves.
  VornSolveMissTally misses(f->tolerance);
  std::vector<PatchLoopUV> uv(loops.size());
  for (size_t i = 0; i < loops.size(); ++i) {
    // Each node from the one before it along the loop.
    std::array<double, 2> before = {0.0, 0.0};
    for (uint32_t node : loops[i]) {
      std::array<double, 2> at = {0.0, 0.0};
      if (!solver->solveFrom(at.data(), nullptr, f->nodePoint(node), uv[i].empty() ? nullptr : before.data())) return;
      uv[i].push_back(at);
      before = at;
    }
  }
  const double range[4] = {s->getUMin(), s->getVMin(), s->getUMax(), s->getVMax()};
  const double handedness = faceInside ? uv_handedness(s, range) : 1.0;
  clear_intervals_of_loops(&f->clearOfFace, uv, range, closed, faceInside, handedness);
}

namespace {

// How near its own side a node's patch registers it in the patch across that side, as a share of
// the patch's size; and how far beyond its box a patch takes a point in locating it, as a share
// of its size.
constexpr double kRegisterReach = 0.05;
constexpr double kLocateReach = 0.1;

// The nodes left unsplit (leaves without a patch) below node, in no order.
void unsplit_leaves(const VornPatchNode* node, std::vector<const VornPatchNode*>* out) {
  std::vector<const VornPatchNode*> todo = {node};
  while (!todo.empty()) {
    const VornPatchNode* n = todo.back();
    todo.pop_back();
    if (n->left) {
      todo.push_back(n->left);
      todo.push_back(n->right());
    } else if (n->patch < 0) {
      out->push_back(n);
    }
  }
}

// One clear interval as the tree left it: the stretch beyond the face's loops (the interval
// widened by the margin at each finite end), and the span the unsplit leaves in it cover, in the
// interval's own values (on a closed direction they may run past the range's upper end).
struct ClearStretch {
  int k;
  double lo, hi, freeLo, freeHi, period;
  double unsplitLo = HUGE_VAL, unsplitHi = -HUGE_VAL;
};

// The shifts (by none or one period) under which [a, b] is set against a stretch.
int shifts_of(const ClearStretch& c, double* shifts) {
  shifts[0] = 0.0, shifts[1] = c.period;
  return c.period > 0 ? 2 : 1;
}

// Whether a patch over [a, b] along the stretch's direction, reaching into the face, registers a
// face node in an unsplit leaf: the face lies within the register reach of the patch's side that
// the leaves border.
bool registers_unsplit(const ClearStretch& c, double a, double b) {
  if (b < c.unsplitLo || a > c.unsplitHi) return false;
  const double reach = kRegisterReach * (b - a);
  // Face below the stretch, leaves above the patch; or face above, leaves below.
  if (a < c.freeLo && b >= c.unsplitLo && c.freeLo > b - reach) return true;
  if (b > c.freeHi && a <= c.unsplitHi && c.freeHi < a + reach) return true;
  return false;
}

}  // namespace

bool tree_rings_face(const VornPatchFaceter* f) {
  const PatchClearIntervals& clear = f->clearOfFace;
  if (!clear.any() || !f->root) return true;
  std::vector<ClearStretch> stretches;
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < clear.count[k]; ++i) {
      stretches.push_back({k, clear.lo[k][i], clear.hi[k][i], clear.lo[k][i] - clear.margin[k], clear.hi[k][i] + clear.margin[k], clear.period[k]});
    }
  }
  std::vector<const VornPatchNode*> unsplit;
  unsplit_leaves(f->root, &unsplit);
  for (const VornPatchNode* n : unsplit) {
    for (ClearStretch& c : stretches) {
      double shifts[2];
      for (int j = 0, ns = shifts_of(c, shifts); j < ns; ++j) {
        const double a = n->box[c.k] + shifts[j], b = n->box[c.k + 2] + shifts[j];
        if (!(c.lo <= a && b <= c.hi)) continue;
        // The whole tree's patches in the leaf's place are no larger than the leaf: none may come
        // within its locate reach of the face.
        const double reach = kLocateReach * (b - a);
        if (a - reach <= c.freeLo || b + reach >= c.freeHi) return false;
        c.unsplitLo = std::min(c.unsplitLo, a), c.unsplitHi = std::max(c.unsplitHi, b);
      }
    }
  }
  for (const VornPatch* p : f->patches) {
    const double range[2][2] = {{p->u0, p->u1}, {p->v0, p->v1}};
    for (const ClearStretch& c : stretches) {
      double shifts[2];
      for (int j = 0, ns = shifts_of(c, shifts); j < ns; ++j) {
        if (registers_unsplit(c, range[c.k][0] + shifts[j], range[c.k][1] + shifts[j])) return false;
      }
    }
  }
  return true;
}

bool tree_holes_clear_of_face(const VornPatchFaceter* f, const std::vector<std::vector<uint32_t>>& loops) {
  if (f->holes.empty()) return true;
  if (f->uClosed || f->vClosed) return false;
  // The loops' box: a hole beyond it (most are, far out where the surface runs past the face) needs
  // no look at the sides.
  double reach[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const std::vector<uint32_t>& loop : loops) {
    for (uint32_t node : loop) {
      const double* uv = f->uvOf(node);
      if (uv[0] == kVornUnset || uv[1] == kVornUnset) return false;
      for (int k = 0; k < 2; ++k) reach[k] = std::min(reach[k], uv[k]), reach[k + 2] = std::max(reach[k + 2], uv[k]);
    }
  }
  for (const std::array<double, 4>& hole : f->holes) {
    double box[4];
    for (int k = 0; k < 2; ++k) {
      const double grow = kLocateReach * (hole[k + 2] - hole[k]);
      box[k] = hole[k] - grow, box[k + 2] = hole[k + 2] + grow;
    }
    if (box[0] > reach[2] || box[2] < reach[0] || box[1] > reach[3] || box[3] < reach[1]) continue;
    const double middle[2] = {(hole[0] + hole[2]) / 2, (hole[1] + hole[3]) / 2};
    bool inside = false;
    for (const std::vector<uint32_t>& loop : loops) {
      for (size_t i = 0; i < loop.size(); ++i) {
        const double* a = f->uvOf(loop[i]);
        const double* b = f->uvOf(loop[i + 1 < loop.size() ? i + 1 : 0]);
        if (vorn_segment2_meets_box(a, b, box)) return false;
        if (vorn_ray_crosses(a, b, middle)) inside = !inside;
      }
    }
    if (inside) return false;
  }
  return true;
}

bool widen_clear_margin(PatchClearIntervals* clear) {
  for (int k = 0; k < 2; ++k) {
    const double more = clear->margin[k];
    int kept = 0;
    for (int i = 0; i < clear->count[k]; ++i) {
      const double lo = std::isfinite(clear->lo[k][i]) ? clear->lo[k][i] + more : clear->lo[k][i];
      const double hi = std::isfinite(clear->hi[k][i]) ? clear->hi[k][i] - more : clear->hi[k][i];
      if (!(lo < hi)) continue;
      clear->lo[k][kept] = lo, clear->hi[k][kept] = hi, ++kept;
    }
    clear->count[k] = kept;
    clear->margin[k] = 2 * more;
  }
  return clear->any();
}
