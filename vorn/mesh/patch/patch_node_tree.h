// A static tree over the boundary nodes registered in one patch, so that the search for the best
// apex among them visits the nodes near the edge first and stops where no farther node can win.
// A plane is one patch, and a plate with many holes registers thousands of nodes in it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct VornPatchFaceter;

class PatchNodeTree {
public:
  bool empty() const { return boxes_.empty(); }
  void build(const VornPatchFaceter* f, const std::vector<uint32_t>& nodes);
  // The node on the front of the highest rating for the edge ps-pe, the lowest node number on ties;
  // -1 when none rates. rate(n) answers the quality of the triangle (ps, pe, n) as
  // triangle_quality gives it, or a negative number for a node that is no candidate; a node not
  // strictly ahead of the plane through ps facing `ahead` must not rate. Whole boxes of nodes are
  // passed by when they lie behind that plane or when no point in them makes a triangle that could
  // beat the best one found.
  int32_t best(const VornPatchFaceter* f, const double* ps, const double* pe, const double* ahead,
               const std::function<double(uint32_t)>& rate) const;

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
  struct EdgeReach;

  std::vector<Box> boxes_;
  mutable std::vector<uint32_t> items_;
  // Per leaf, where its items still on the front end: the ones gone from it are moved behind as
  // the searches meet them (all are read again once a node has come back to the front).
  mutable std::vector<uint32_t> liveEnd_;
  // The last answer (-1: none yet), tried first by the next search.
  mutable int32_t last_ = -1;
  // The boxes a search has still to visit, with the best rating each may hold.
  mutable std::vector<std::pair<double, int32_t>> stack_;
};
