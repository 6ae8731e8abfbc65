#include "vorn/mesh/patch/triangle_sides.h"

#include <algorithm>

namespace {

// The key of the side from a to b among its lower node's sides.
uint64_t side_key(uint32_t a, uint32_t b) {
  return a < b ? static_cast<uint64_t>(b) << 1 : (static_cast<uint64_t>(a) << 1) | 1;
}

// Sorts a node's sides: most nodes have a handful (by insertion), a pole's fan many.
void sort_sides(uint64_t* lo, uint64_t* hi) {
  if (hi - lo > 16) {
    std::sort(lo, hi);
    return;
  }
  for (uint64_t* i = lo + 1; i < hi; ++i) {
    const uint64_t v = *i;
    uint64_t* j = i;
    for (; j > lo && j[-1] > v; --j) *j = j[-1];
    *j = v;
  }
}

}  // namespace

TriangleSides::TriangleSides(const std::vector<uint32_t>& t, uint32_t nodeCount) : entries_(new uint64_t[t.size()]) {
  // The sides across get room for as many sides as the list has room for: refining's splits then
  // add theirs in place instead of copying the array into a buffer twice the size.
  across.reserve(t.capacity());
  across.assign(t.size(), kNone);
  uint32_t nodes = nodeCount;
  if (nodes == 0) {
    for (uint32_t n : t) nodes = std::max(nodes, n + 1);
  }
  start_.assign(static_cast<size_t>(nodes) + 1, 0);
  for (size_t i = 0; i < t.size(); i += 3) {
    const uint32_t a = t[i], b = t[i + 1], c = t[i + 2];
    ++start_[std::min(a, b) + 1], ++start_[std::min(b, c) + 1], ++start_[std::min(c, a) + 1];
  }
  for (size_t n = 0; n < nodes; ++n) start_[n + 1] += start_[n];
  std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  auto file = [&](uint32_t a, uint32_t b, size_t side) {
    entries_[fill[std::min(a, b)]++] = side_key(a, b) << 32 | static_cast<uint32_t>(side);
  };
  for (size_t i = 0; i < t.size(); i += 3) {
    const uint32_t a = t[i], b = t[i + 1], c = t[i + 2];
    file(a, b, i), file(b, c, i + 1), file(c, a, i + 2);
  }
  for (uint32_t n = 0; n < nodes; ++n) {
    uint64_t* lo = entries_.get() + start_[n];
    uint64_t* hi = entries_.get() + start_[n + 1];
    sort_sides(lo, hi);
    // The sides between n and one higher node sort together, the ones up before the ones down: a
    // run of one up and one down is a pair, a longer run repeats a side. A side from n to itself
    // sorts as a side down and is paired with none.
    for (const uint64_t* e = lo; e < hi;) {
      const uint64_t higher = *e >> 33;
      const uint64_t* run = e + 1;
      while (run < hi && *run >> 33 == higher) ++run;
      if (run - e == 2 && !(e[0] >> 32 & 1) && (e[1] >> 32 & 1)) {
        const uint32_t x = static_cast<uint32_t>(e[0]), y = static_cast<uint32_t>(e[1]);
        across[x] = y, across[y] = x;
      } else if (run - e > 1) {
        repeated_ = true;
      }
      e = run;
    }
  }
}

uint32_t TriangleSides::find(uint32_t a, uint32_t b) const {
  const uint32_t n = std::min(a, b);
  const uint64_t* lo = first(n);
  const uint64_t* hi = last(n);
  if (!lo) return kNone;
  const uint64_t key = side_key(a, b);
  const uint64_t* it = std::lower_bound(lo, hi, key << 32);
  return it != hi && *it >> 32 == key ? static_cast<uint32_t>(*it) : kNone;
}

bool TriangleSides::joins(uint32_t a, uint32_t b) const {
  const uint32_t n = std::min(a, b);
  const uint64_t* lo = first(n);
  const uint64_t* hi = last(n);
  if (!lo) return false;
  const uint64_t higher = std::max(a, b);
  const uint64_t* it = std::lower_bound(lo, hi, higher << 33);
  return it != hi && *it >> 33 == higher;
}
