// The parameter intervals a face keeps clear of: a thin torus written as a spline over the whole
// turn holds a small fillet, and a tree over all of it cost many times the face itself.
#include "vorn/mesh/patch_face_span.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/solve_miss_tally.h"
#include "vorn/mesh/VornPatchFaceter.h"
#include "vorn/mesh/patch_sheet_front.h"

namespace {

// Part of what the loops cover in a direction that the tree keeps beyond them on either side.
constexpr double kMarginShare = 0.25;
// Above this share of the range kept, the saving is not worth the solves.
constexpr double kMostKept = 0.5;

// The signed area of the loops in (u, v), each walked the short way round closed directions; false
// when a loop runs round a closed direction (then it has no inside).
bool signed_loop_area(double* area, const std::vector<PatchLoopUV>& loops, const double* period) {
  *area = 0.0;
  for (const PatchLoopUV& loop : loops) {
    double at[2] = {0.0, 0.0};
    for (size_t i = 0; i < loop.size(); ++i) {
      const std::array<double, 2>& a = loop[i];
      const std::array<double, 2>& b = loop[(i + 1) % loop.size()];
      double d[2] = {b[0] - a[0], b[1] - a[1]};
      for (int k = 0; k < 2; ++k) {
        if (period[k] > 0) d[k] -= period[k] * std::round(d[k] / period[k]);
      }
      *area += at[0] * d[1] - at[1] * d[0];
      at[0] += d[0], at[1] += d[1];
    }
    for (int k = 0; k < 2; ++k) {
      if (period[k] > 0 && std::fabs(at[k]) > period[k] / 2) return false;
    }
  }
  *area /= 2;
  return true;
}

// The clear intervals of one direction from the loops' values there, and the share of the range
// kept; false when the values cover nothing.
bool clear_in_direction(PatchClearIntervals* out, int k, std::vector<double> values, double lo, double hi,
                        double period, double* kept) {
  const double width = hi - lo;
  if (values.empty() || !(width > 0)) return false;
  if (period > 0) {
    for (double& x : values) {
      x = std::fmod(x - lo, period);
      if (x < 0) x += period;
    }
  }
  std::sort(values.begin(), values.end());
  // The largest stretch without a value, from g0 to g1 (past the upper end on a closed direction).
  double g0 = 0.0, g1 = 0.0;
  if (period > 0) {
    g0 = values.back(), g1 = values.front() + period;
    for (size_t i = 1; i < values.size(); ++i) {
      if (values[i] - values[i - 1] > g1 - g0) g0 = values[i - 1], g1 = values[i];
    }
  }
  const double covered = period > 0 ? period - (g1 - g0) : values.back() - values.front();
  if (!(covered > 0)) return false;
  const double margin = kMarginShare * covered;
  *kept = std::min(1.0, (covered + 2 * margin) / width);
  int& n = out->count[k];
  n = 0;
  if (period > 0) {
    if (g1 - g0 > 2 * margin) out->lo[k][n] = lo + g0 + margin, out->hi[k][n] = lo + g1 - margin, ++n;
  } else {
    out->lo[k][n] = -HUGE_VAL, out->hi[k][n] = values.front() - margin, ++n;
    out->lo[k][n] = values.back() + margin, out->hi[k][n] = HUGE_VAL, ++n;
  }
  out->period[k] = period;
  return true;
}

}  // namespace

bool clear_intervals_of_loops(PatchClearIntervals* out, const std::vector<PatchLoopUV>& loops, const double* range,
                              const bool* closed, bool faceInside, double handedness) {
  out->clear();
  const double period[2] = {closed[0] ? range[2] - range[0] : 0.0, closed[1] ? range[3] - range[1] : 0.0};
  std::vector<double> values[2];
  for (const PatchLoopUV& loop : loops) {
    for (const std::array<double, 2>& uv : loop) {
      for (int k = 0; k < 2; ++k) {
        if (!std::isfinite(uv[k])) return false;
        values[k].push_back(uv[k]);
      }
    }
  }
  if (faceInside) {
    double area = 0.0;
    if (!signed_loop_area(&area, loops, period) || !(area * handedness > 0)) return false;
  }
  PatchClearIntervals made;
  double kept[2] = {1.0, 1.0};
  for (int k = 0; k < 2; ++k) {
    if (!clear_in_direction(&made, k, values[k], range[k], range[k + 2], period[k], &kept[k])) return false;
  }
  if (kept[0] * kept[1] > kMostKept) return false;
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
  if (faceInside && loopsUnoriented) return;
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
