// A static tree over the boundary nodes registered in one patch, so that the search for the best
// apex among them visits the nodes near the edge first and stops where no farther node can win.
// A plane is one patch, and a plate with many holes registers thousands of nodes in it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct VornPatchFaceter;

class PatchNodeTree {
public:
  bool empty() const { return boxes_.empty(); }
  void build(const VornPatchFaceter* f, const std::vector<uint32_t>& nodes);
  // The node on the front of the highest rating, the lowest node number on ties; -1 when none rates.
  // rate(n) answers a node's rating (negative: not a candidate); a node whose distance from the box
  // [lo, hi] is d must rate at most bound / d, and one not strictly ahead of the plane through
  // `at` facing `ahead` must not rate, which lets whole boxes of nodes be passed by.
  int32_t best(const VornPatchFaceter* f, const double* lo, const double* hi, double bound, const double* at,
               const double* ahead, const std::function<double(uint32_t)>& rate) const;

private:
  struct Box {
    double lo[3], hi[3];
    // Children (-1 on a leaf) and, on a leaf, its range of items.
    int32_t left = -1, right = -1;
    uint32_t begin = 0, end = 0;
  };
  int32_t split(const VornPatchFaceter* f, uint32_t begin, uint32_t end);
  // No point of the box lies strictly ahead of the plane.
  static bool behind(const Box& box, const double* at, const double* ahead);

  std::vector<Box> boxes_;
  mutable std::vector<uint32_t> items_;
  // Per leaf, where its items still on the front end: the ones gone from it are moved behind as
  // the searches meet them (all are read again once a node has come back to the front).
  mutable std::vector<uint32_t> liveEnd_;
};
