/*
 * Follows each boundary loop through its linked front records and adds up parameter steps, so that
 * a loop crossing a closed direction's seam gets continuous values. The net number of turns then
 * shows whether the loop goes round that direction. For loops that do not, the settling pass
 * slides the unwrapped loop into the surface range by whole periods and rewrites stored parameters
 * that sit at the wrong end.
 */
#include "vorn/mesh/patch/patch_seam_nodes.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vorn/mesh/patch/patch_front.h"

bool unwrap_loop(const VornPatchFaceter* f, uint32_t first, std::vector<UnwrappedLoopNode>* nodes) {
  nodes->clear();
  const double period[2] = {f->uClosed ? f->closedPeriod(0) : 0.0, f->vClosed ? f->closedPeriod(1) : 0.0};
  double last[2] = {0, 0};
  uint32_t r = first;
  for (uint32_t k = 0; k < f->loopRecordCount; ++k) {
    const uint32_t n = static_cast<uint32_t>(front_record(f, r)[2]);
    const double* uv = f->uvOf(n);
    // A node skipped here leaves last untouched, so the next step is measured from the latest node
    // with parameters.
    if (uv[0] != kVornUnset && uv[1] != kVornUnset) {
      UnwrappedLoopNode u;
      u.node = n;
      for (int c = 0; c < 2; ++c) {
        double d = uv[c] - last[c];
        // With period 360, going from 350 to 10 gives d = -340, which rounds to -1 period and
        // becomes +20, so the unwrapped value is 370.
        if (period[c] > 0) d -= period[c] * std::round(d / period[c]);
        u.uv[c] = nodes->empty() ? uv[c] : nodes->back().uv[c] + d;
        last[c] = uv[c];
      }
      nodes->push_back(u);
    }
    const int32_t next = front_record(f, r)[1];
    if (next < 0) return false;
    r = static_cast<uint32_t>(next);
    if (r == first) return true;
  }
  return true;
}

int loop_turns(const VornPatchFaceter* f, const std::vector<UnwrappedLoopNode>& loop, int c) {
  const double period = (c == 0 ? f->uClosed : f->vClosed) ? f->closedPeriod(c) : 0.0;
  if (!(period > 0) || loop.empty()) return 0;
  // The step from the last node back to the first, taken as the others were.
  double back = f->uvOf(loop.front().node)[c] - f->uvOf(loop.back().node)[c];
  back -= period * std::round(back / period);
  // Nodes at 0, 120 and 240 with period 360 have back = 120, giving (240 + 120 - 0) / 360 = 1
  // turn.
  return static_cast<int>(std::round((loop.back().uv[c] + back - loop.front().uv[c]) / period));
}

void settle_seam_nodes(VornPatchFaceter* f) {
  const double* range = f->surfaceRange();
  std::vector<UnwrappedLoopNode> loop;
  for (int c = 0; c < 2; ++c) {
    const double period = f->closedPeriod(c);
    if (!(period > 0) || !(c == 0 ? f->uClosed : f->vClosed)) continue;
    // Far below any step between loop nodes, far above the locator's rounding.
    const double lo = range[c], hi = range[c + 2], hair = 1e-9 * period;
    for (uint32_t first : f->loopStarts) {
      if (!unwrap_loop(f, first, &loop) || loop.empty() || loop_turns(f, loop, c) != 0) continue;
      double low = HUGE_VAL, high = -HUGE_VAL;
      for (const UnwrappedLoopNode& u : loop) low = std::min(low, u.uv[c]), high = std::max(high, u.uv[c]);
      // With range 0..360, a loop unwrapped as 360 - 4e-12 to 460 gets shift -360: the first node
      // wants -4e-12 and is set to 0.
      const double shift = period * std::ceil((lo - hair - low) / period);
      if (low + shift < lo - hair || high + shift > hi + hair) continue;
      // A node met twice (a vertex the loop passes again) must want one place only, and a node
      // moved must go to the range's end.
      std::map<uint32_t, double> target;
      bool agree = true;
      for (const UnwrappedLoopNode& u : loop) {
        const double want = u.uv[c] + shift, at = f->uvOf(u.node)[c];
        double to = at;
        if (std::fabs(want - at) > 0.5 * period) {
          to = want - lo < hi - want ? lo : hi;
          agree = agree && std::fabs(want - to) <= hair;
        }
        const auto placed = target.emplace(u.node, to);
        agree = agree && placed.first->second == to;
      }
      if (!agree) continue;
      // Written only after the whole loop agrees, so a rejected loop keeps its parameters.
      for (const auto& t : target) f->nodeUV[2 * static_cast<size_t>(t.first) + static_cast<size_t>(c)] = t.second;
    }
  }
}
