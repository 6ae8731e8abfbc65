/*
 * Tests sides of parameter loops against each other or against a single segment. The self-crossing
 * test sorts one loop's sides and sweeps them in u, and it counts touching as meeting. The other
 * two run through the sides in turn and leave touching out. The first two work on the nodes' own
 * uv, while the last follows each node's point index into the triangulation, so it sees a side
 * only once both its nodes are inserted. The functions keep no state between calls.
 */
#include "vorn/mesh/uv/uv_loop_crossing.h"

#include <algorithm>
#include <cstddef>

#include "vorn/geom/polygon2.h"
#include "vorn/geom/predicates.h"
#include "vorn/mesh/face/VornTriangulation.h"
#include "vorn/mesh/uv/uv_loop.h"

namespace {

// Side pairs looked at per side, on average, before the sweep gives up.
constexpr size_t kPairsPerSide = 64;

// A box test with closed bounds: it places p on the segment only when p is already known to lie on
// the line through a and b.
bool within(const double* a, const double* b, const double* p) {
  return std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= p[1] &&
         p[1] <= std::max(a[1], b[1]);
}

bool segments_meet(const double* a, const double* b, const double* c, const double* d) {
  const double d1 = vorn_turn2(c, d, a), d2 = vorn_turn2(c, d, b), d3 = vorn_turn2(a, b, c), d4 = vorn_turn2(a, b, d);
  if (vorn_signs_apart(d1, d2) && vorn_signs_apart(d3, d4)) return true;
  // A zero turn means an end lies on the other segment's line. With a (0,0), b (4,0), c (2,0), d
  // (2,3), d3 is 0 and c is within a-b, so the touch counts; with c at (5,0) it would not.
  return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) || (d3 == 0 && within(a, b, c)) ||
         (d4 == 0 && within(a, b, d));
}

}  // namespace

bool vorn_uv_loop_crosses_itself(const VornUVLoop& loop) {
  const std::vector<VornUVNode>& n = loop.nodes;
  const size_t m = n.size();
  // In a triangle each side neighbours both others, so no pair is left to test.
  if (m < 4) return false;
  // Sides by their smallest u: a side meets only those that start before it ends.
  std::vector<size_t> order(m);
  for (size_t i = 0; i < m; ++i) order[i] = i;
  auto low = [&](size_t i) { return std::min(n[i].uv[0], n[(i + 1) % m].uv[0]); };
  auto high = [&](size_t i) { return std::max(n[i].uv[0], n[(i + 1) % m].uv[0]); };
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return low(x) < low(y); });
  size_t budget = kPairsPerSide * m;
  for (size_t k = 0; k < m; ++k) {
    const size_t i = order[k];
    // The order is by low end, so the first side starting beyond high(i) ends the scan: all later
    // ones start at least as far out.
    for (size_t l = k + 1; l < m && low(order[l]) <= high(i); ++l) {
      // Neighbouring pairs use up the budget too; a loop of 100 nodes gets 6400 pairs.
      if (budget-- == 0) return false;
      const size_t j = order[l];
      // Neighbouring sides share a corner.
      if (j == (i + 1) % m || i == (j + 1) % m) continue;
      if (segments_meet(n[i].uv, n[(i + 1) % m].uv, n[j].uv, n[(j + 1) % m].uv)) return true;
    }
  }
  return false;
}

bool vorn_uv_segment_crosses(const double* a, const double* b, const std::vector<const VornUVLoop*>& paths,
                             const std::vector<VornUVLoop>& holes, int axis, double period) {
  const int copies = period > 0 ? 1 : 0;
  for (int k = -copies; k <= copies; ++k) {
    // The segment moved the other way stands for the paths' and holes' copies.
    double sa[2] = {a[0], a[1]}, sb[2] = {b[0], b[1]};
    // With period 10 and k = 1, a segment over 9 to 11 is tested at -1 to 1, where it meets a path
    // near 0 whose copy lies near 10.
    sa[axis] -= k * period;
    sb[axis] -= k * period;
    auto crosses = [&](const std::vector<VornUVNode>& n, bool closed) {
      // The empty case is taken apart because size() - 1 is unsigned and would wrap to a huge
      // count.
      const size_t sides = closed ? n.size() : (n.empty() ? 0 : n.size() - 1);
      for (size_t i = 0; i < sides; ++i) {
        if (vorn_segments2_cross(sa, sb, n[i].uv, n[(i + 1) % n.size()].uv)) return true;
      }
      return false;
    };
    for (const VornUVLoop* path : paths) {
      if (crosses(path->nodes, false)) return true;
    }
    for (const VornUVLoop& hole : holes) {
      if (crosses(hole.nodes, true)) return true;
    }
  }
  return false;
}

void vorn_uv_sides_crossing(const VornTriangulation* tri, const std::vector<VornUVLoop>& loops, VornUVSide s,
                            std::vector<VornUVSide>* out) {
  const uint32_t points = tri->points.count() / 2;
  auto ends = [&](VornUVSide side, const double** a, const double** b, int32_t* ia, int32_t* ib) {
    if (side.loop >= loops.size()) return false;
    const std::vector<VornUVNode>& n = loops[side.loop].nodes;
    if (side.node >= n.size()) return false;
    *ia = n[side.node].point;
    *ib = n[(side.node + 1) % n.size()].point;
    // The sign is tested before the cast, which would turn -1 into a large index.
    if (*ia < 0 || *ib < 0 || static_cast<uint32_t>(*ia) >= points || static_cast<uint32_t>(*ib) >= points) return false;
    *a = &tri->points[2 * static_cast<uint32_t>(*ia)];
    *b = &tri->points[2 * static_cast<uint32_t>(*ib)];
    return true;
  };
  const double *a = nullptr, *b = nullptr;
  int32_t ia = -1, ib = -1;
  if (!ends(s, &a, &b, &ia, &ib) || ia == ib) return;
  // The scan also reaches s itself, which drops out below because it shares its own points.
  for (uint32_t l = 0; l < loops.size(); ++l) {
    for (uint32_t i = 0; i < loops[l].nodes.size(); ++i) {
      const VornUVSide t{l, i};
      const double *c = nullptr, *d = nullptr;
      int32_t ic = -1, id = -1;
      if (!ends(t, &c, &d, &ic, &id) || ic == id) continue;
      // Sides that share a point meet there; a point on the other side splits it where it lies.
      if (ic == ia || ic == ib || id == ia || id == ib) continue;
      if (vorn_signs_apart(vorn_orient2d(a, b, c), vorn_orient2d(a, b, d)) &&
          vorn_signs_apart(vorn_orient2d(c, d, a), vorn_orient2d(c, d, b))) {
        out->push_back(t);
      }
    }
  }
}
