// The sides of a list of triangles, each paired with the side across it (the same two nodes run the
// other way), filed by their lower node: a counting sort by node and a short sort of each node's
// few sides pair millions of sides without a table keyed by side.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TriangleSides {
public:
  static constexpr uint32_t kNone = ~0u;
  // Side 3t + k of the triangles (three nodes each) runs from corner k of triangle t to the next.
  explicit TriangleSides(const std::vector<uint32_t>& triangles) : TriangleSides(triangles, 0) {}
  // The same where every node is known to be below nodeCount (the faceter's node total): the
  // triangles are not walked to find the highest. 0: found from the triangles.
  TriangleSides(const std::vector<uint32_t>& triangles, uint32_t nodeCount);
  // The side across each side, kNone when none runs the other way (or the side runs from a node to
  // itself, or more than one runs the other way).
  std::vector<uint32_t> across;
  // Some side runs twice the same way.
  bool repeated() const { return repeated_; }
  // A side from node a to node b, or kNone.
  uint32_t find(uint32_t a, uint32_t b) const;
  // Whether a side joins nodes a and b, either way.
  bool joins(uint32_t a, uint32_t b) const;

private:
  // The entries of node n's sides, sorted, from n's start up to the next node's: the higher node
  // times two plus one when the side runs down to n, in the high half; the side number in the low.
  const uint64_t* first(uint32_t n) const { return n + 1 < start_.size() ? entries_.get() + start_[n] : nullptr; }
  const uint64_t* last(uint32_t n) const { return n + 1 < start_.size() ? entries_.get() + start_[n + 1] : nullptr; }
  std::vector<uint32_t> start_;
  std::unique_ptr<uint64_t[]> entries_;
  bool repeated_ = false;
};
