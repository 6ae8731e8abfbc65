#pragma once
// Copies of one corner: a writer that gives each edge vertices of its own leaves the copies of a corner
// apart by its rounding. Two given vertices stand for one corner when closer than the tolerance and
// than half the shortest edge at either, so that a short edge keeps its two ends apart.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

class MeshCornerCopies {
 public:
  // Notes an edge's end vertices and the chord between them.
  void addEdge(int32_t start, int32_t end, double chord) {
    for (int32_t v : {start, end}) {
      const auto found = shortest_.emplace(v, chord);
      if (!found.second) found.first->second = std::min(found.first->second, chord);
    }
  }
  void setTolerance(double tol) { tol_ = tol; }
  double tolerance() const { return tol_; }
  bool noted(int32_t v) const { return shortest_.count(v) != 0; }
  // Whether noted vertices u and v, `gap` apart, stand for one corner.
  bool same(int32_t u, int32_t v, double gap) const { return gap < reach(u) && gap < reach(v); }

 private:
  double reach(int32_t v) const {
    const auto found = shortest_.find(v);
    return found == shortest_.end() ? 0.0 : std::min(tol_, 0.5 * found->second);
  }

  double tol_ = 0.0;
  std::unordered_map<int32_t, double> shortest_;  // per vertex: the shortest edge ending there
};
