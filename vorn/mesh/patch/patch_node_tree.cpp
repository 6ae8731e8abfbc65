// Bucket tree over a patch's registered nodes: leaves of a few nodes under boxes cut at the median
// of their longest side; searched nearest box first with the rating bound as the cut-off.
#include "vorn/mesh/patch/patch_node_tree.h"

#include <algorithm>
#include <cmath>

#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_front.h"

namespace {

constexpr uint32_t kLeafNodes = 16;

}  // namespace

// The best quality a triangle on the edge ps-pe can have with its third corner in a box. The
// quality is |(ps - p) x (pe - p)| over the longest side squared, and the cross product's length
// is the edge's length L times p's distance h from the edge's line; the longest side is at least
// M, the larger of L and p's distances from ps and pe, and at least h. So the quality is at most
// L min(h, M) / M^2, with h at most the box centre's distance from the line plus half the box's
// diagonal. Across the gap between two holes the best node stands nearly straight across: the
// nodes to its side, though as near the edge, lie farther from its ends for their height, and
// their boxes are passed by (a bound of L / distance kept every node within the gap's width).
struct PatchNodeTree::EdgeReach {
  const double* ps;
  const double* pe;
  double d[3];
  double length;

  EdgeReach(const double* s, const double* e) : ps(s), pe(e) {
    for (int i = 0; i < 3; ++i) d[i] = pe[i] - ps[i];
    length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) d[i] = length > 0 ? d[i] / length : 0.0;
  }
  double most(const Box& box) const {
    double c[3], half2 = 0.0, s2 = 0.0, e2 = 0.0;
    for (int i = 0; i < 3; ++i) {
      c[i] = 0.5 * (box.lo[i] + box.hi[i]) - ps[i];
      const double half = 0.5 * (box.hi[i] - box.lo[i]);
      half2 += half * half;
      const double gs = std::max({0.0, box.lo[i] - ps[i], ps[i] - box.hi[i]});
      const double ge = std::max({0.0, box.lo[i] - pe[i], pe[i] - box.hi[i]});
      s2 += gs * gs, e2 += ge * ge;
    }
    const double x[3] = {d[1] * c[2] - d[2] * c[1], d[2] * c[0] - d[0] * c[2], d[0] * c[1] - d[1] * c[0]};
    const double h = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) + std::sqrt(half2);
    const double m = std::sqrt(std::max({length * length, s2, e2}));
    const double most = length * std::min(h, m) / (m * m);
    // No number (a point that is none, or no edge): the box may hold anything.
    return most >= 0 ? most : HUGE_VAL;
  }
};

bool PatchNodeTree::behind(const Box& box, const double* at, const double* ahead) {
  // The box corner farthest ahead.
  double most = 0.0;
  for (int i = 0; i < 3; ++i) most += ahead[i] * ((ahead[i] > 0 ? box.hi[i] : box.lo[i]) - at[i]);
  return most <= 0;
}

int32_t PatchNodeTree::split(const VornPatchFaceter* f, uint32_t begin, uint32_t end) {
  const int32_t at = static_cast<int32_t>(boxes_.size());
  boxes_.emplace_back();
  Box box;
  for (int i = 0; i < 3; ++i) box.lo[i] = HUGE_VAL, box.hi[i] = -HUGE_VAL;
  for (uint32_t k = begin; k < end; ++k) {
    const double* p = f->nodePoint(items_[k]);
    for (int i = 0; i < 3; ++i) box.lo[i] = std::min(box.lo[i], p[i]), box.hi[i] = std::max(box.hi[i], p[i]);
  }
  box.begin = begin, box.end = end;
  if (end - begin > kLeafNodes) {
    int axis = 0;
    for (int i = 1; i < 3; ++i) {
      if (box.hi[i] - box.lo[i] > box.hi[axis] - box.lo[axis]) axis = i;
    }
    const uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(items_.begin() + begin, items_.begin() + mid, items_.begin() + end,
                     [&](uint32_t a, uint32_t b) { return f->nodePoint(a)[axis] < f->nodePoint(b)[axis]; });
    box.left = split(f, begin, mid);
    box.right = split(f, mid, end);
  }
  boxes_[static_cast<size_t>(at)] = box;
  return at;
}

void PatchNodeTree::build(const VornPatchFaceter* f, const std::vector<uint32_t>& nodes) {
  boxes_.clear();
  last_ = -1;
  items_ = nodes;
  if (items_.empty()) return;
  boxes_.reserve(2 * (items_.size() / kLeafNodes + 1));
  split(f, 0, static_cast<uint32_t>(items_.size()));
  liveEnd_.assign(boxes_.size(), 0);
  for (size_t b = 0; b < boxes_.size(); ++b) liveEnd_[b] = boxes_[b].end;
}

int32_t PatchNodeTree::best(const VornPatchFaceter* f, const double* ps, const double* pe, const double* ahead,
                            const std::function<double(uint32_t)>& rate) const {
  if (boxes_.empty()) return -1;
  int32_t best = -1;
  double bestRating = -1.0;
  auto offer = [&](uint32_t n) {
    const double r = rate(n);
    if (r >= 0 && (r > bestRating || (r == bestRating && n < static_cast<uint32_t>(best)))) {
      bestRating = r, best = static_cast<int32_t>(n);
    }
  };
  // The last answer first: the next edge asked about is mostly the neighbour of the last along the
  // front, whose best node is the same or beside it, and a good rating from the start passes by
  // most boxes. Rated as any other node, it changes nothing of the answer.
  if (last_ >= 0 && node_on_front(f, static_cast<uint32_t>(last_))) offer(static_cast<uint32_t>(last_));
  const EdgeReach reach(ps, pe);
  // A box is passed by once no point in it could reach the best rating found; the margins keep
  // rounding (of the rating and of the bound, a few units of the last place of a quality at most
  // one) from passing by a box that holds a tie.
  auto beaten = [&](double most) { return best >= 0 && most * (1 + 1e-9) + 1e-13 < bestRating; };
  // Kept from search to search: a local list grew by doubling in every one.
  std::vector<std::pair<double, int32_t>>& stack = stack_;
  stack.clear();
  if (!behind(boxes_[0], ps, ahead)) stack.push_back({reach.most(boxes_[0]), 0});
  while (!stack.empty()) {
    const std::pair<double, int32_t> top = stack.back();
    stack.pop_back();
    if (beaten(top.first)) continue;
    const Box& box = boxes_[static_cast<size_t>(top.second)];
    if (box.left < 0) {
      uint32_t& live = liveEnd_[static_cast<size_t>(top.second)];
      uint32_t end = f->nodeCameBack ? box.end : live;
      for (uint32_t k = box.begin; k < end;) {
        const uint32_t n = items_[k];
        if (!node_on_front(f, n)) {
          // Moved behind the live ones (every node stays in its leaf).
          if (!f->nodeCameBack) std::swap(items_[k], items_[--end]);
          else ++k;
          continue;
        }
        ++k;
        // A node not ahead of the edge rates nothing: passed by without asking (a hole's own nodes
        // beside the edge fill the boxes next to it, which reach ahead of it at their corners).
        const double* p = f->nodePoint(n);
        if ((p[0] - ps[0]) * ahead[0] + (p[1] - ps[1]) * ahead[1] + (p[2] - ps[2]) * ahead[2] <= 0) continue;
        offer(n);
      }
      if (!f->nodeCameBack) live = end;
      continue;
    }
    // Children behind the edge are left at once; of the others, the one that may hold the better
    // triangle is searched first.
    const Box& a = boxes_[static_cast<size_t>(box.left)];
    const Box& b = boxes_[static_cast<size_t>(box.right)];
    const double ma = behind(a, ps, ahead) ? -1.0 : reach.most(a);
    const double mb = behind(b, ps, ahead) ? -1.0 : reach.most(b);
    if (ma < mb) {
      if (ma >= 0) stack.push_back({ma, box.left});
      stack.push_back({mb, box.right});
    } else {
      if (mb >= 0) stack.push_back({mb, box.right});
      if (ma >= 0) stack.push_back({ma, box.left});
    }
  }
  if (best >= 0) last_ = best;
  return best;
}
