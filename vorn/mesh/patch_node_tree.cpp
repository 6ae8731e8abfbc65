// Bucket tree over a patch's registered nodes: leaves of a few nodes under boxes cut at the median
// of their longest side; searched nearest box first with the rating bound as the cut-off.
#include "vorn/mesh/patch_node_tree.h"

#include <algorithm>
#include <cmath>

#include "vorn/mesh/VornPatchFaceter.h"
#include "vorn/mesh/patch_front.h"

namespace {

constexpr uint32_t kLeafNodes = 16;

// Distance between two boxes (0 when they meet).
double box_gap(const double* alo, const double* ahi, const double* blo, const double* bhi) {
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double g = std::max({0.0, alo[i] - bhi[i], blo[i] - ahi[i]});
    d2 += g * g;
  }
  return std::sqrt(d2);
}

}  // namespace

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
  items_ = nodes;
  if (items_.empty()) return;
  boxes_.reserve(2 * (items_.size() / kLeafNodes + 1));
  split(f, 0, static_cast<uint32_t>(items_.size()));
  liveEnd_.assign(boxes_.size(), 0);
  for (size_t b = 0; b < boxes_.size(); ++b) liveEnd_[b] = boxes_[b].end;
}

int32_t PatchNodeTree::best(const VornPatchFaceter* f, const double* lo, const double* hi, double bound,
                            const double* at, const double* ahead, const std::function<double(uint32_t)>& rate) const {
  int32_t best = -1;
  double bestRating = -1.0;
  // A box is passed by once even its nearest point could not reach the best rating found; the
  // margin keeps rounding from passing by a box that holds a tie.
  auto beaten = [&](double gap) { return best >= 0 && gap * bestRating > bound * (1 + 1e-9); };
  std::vector<std::pair<double, int32_t>> stack;
  if (boxes_.empty()) return -1;
  stack.push_back({box_gap(boxes_[0].lo, boxes_[0].hi, lo, hi), 0});
  while (!stack.empty()) {
    const std::pair<double, int32_t> top = stack.back();
    stack.pop_back();
    if (beaten(top.first)) continue;
    const Box& box = boxes_[static_cast<size_t>(top.second)];
    if (behind(box, at, ahead)) continue;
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
        const double r = rate(n);
        if (r >= 0 && (r > bestRating || (r == bestRating && n < static_cast<uint32_t>(best)))) {
          bestRating = r, best = static_cast<int32_t>(n);
        }
      }
      if (!f->nodeCameBack) live = end;
      continue;
    }
    const Box& a = boxes_[static_cast<size_t>(box.left)];
    const Box& b = boxes_[static_cast<size_t>(box.right)];
    const double ga = box_gap(a.lo, a.hi, lo, hi), gb = box_gap(b.lo, b.hi, lo, hi);
    // The nearer child is searched first.
    if (ga <= gb) stack.push_back({gb, box.right}), stack.push_back({ga, box.left});
    else stack.push_back({ga, box.left}), stack.push_back({gb, box.right});
  }
  return best;
}
