// lattice_lines: lattice coordinates with crease lines on lattice lines.
#include "vorn/mesh/uv/lattice_lines.h"

#include <algorithm>
#include <cmath>

#include "vorn/mesh/uv/uv_creases.h"

void VornLatticeLines::build(const double* box, uint64_t count, const VornUVCreases* creases) {
  // A count of zero becomes one cell, so the division for step is defined.
  cells = std::max<uint64_t>(count, 1);
  for (int axis = 0; axis < 2; ++axis) {
    low[axis] = box[axis], high[axis] = box[axis + 2];
    step[axis] = (high[axis] - low[axis]) / static_cast<double>(cells);
    index[axis].clear(), value[axis].clear();
    // A side with no positive step, NaN included, keeps empty lists, and at() then spaces it
    // evenly.
    if (!creases || !(step[axis] > 0.0)) continue;
    for (double c : creases->lines(axis)) {
      const double nearest = std::round((c - low[axis]) / step[axis]);
      // Two creases within half a step of one line: the first keeps it.
      if (!(nearest > 0.0 && nearest < static_cast<double>(cells))) continue;
      const uint64_t i = static_cast<uint64_t>(nearest);
      if (!index[axis].empty() && index[axis].back() >= i) continue;
      index[axis].push_back(i);
      value[axis].push_back(c);
    }
  }
}

double VornLatticeLines::at(int axis, double x) const {
  const std::vector<uint64_t>& lines = index[axis];
  if (lines.empty()) return low[axis] + x * step[axis];
  // The creases either side of x (the box's sides beyond the first and last).
  const size_t k = static_cast<size_t>(std::upper_bound(lines.begin(), lines.end(), x,
                                                        [](double a, uint64_t b) { return a < static_cast<double>(b); }) -
                                       lines.begin());
  const double i0 = k == 0 ? 0.0 : static_cast<double>(lines[k - 1]);
  const double i1 = k == lines.size() ? static_cast<double>(cells) : static_cast<double>(lines[k]);
  const double c0 = k == 0 ? low[axis] : value[axis][k - 1];
  const double c1 = k == lines.size() ? high[axis] : value[axis][k];
  // On a crease line the stored coordinate comes back exactly, with no rounding.
  if (x == i0) return c0;
  return c0 + (x - i0) * ((c1 - c0) / (i1 - i0));
}

bool VornLatticeLines::crease(int axis, uint64_t i) const {
  return std::binary_search(index[axis].begin(), index[axis].end(), i);
}

bool VornLatticeLines::creaseWithin(int axis, uint64_t lo, uint64_t hi, uint64_t* line) const {
  const std::vector<uint64_t>& lines = index[axis];
  auto first = std::upper_bound(lines.begin(), lines.end(), lo);
  auto end = std::lower_bound(first, lines.end(), hi);
  if (first == end) return false;
  // Halving the difference avoids overflow in lo + hi.
  const uint64_t middle = lo + (hi - lo) / 2;
  auto nearest = first;
  for (auto it = first; it != end; ++it) {
    const uint64_t d = *it > middle ? *it - middle : middle - *it;
    const uint64_t best = *nearest > middle ? *nearest - middle : middle - *nearest;
    // Strictly nearer, so a tie goes to the lower line: between 0 and 8, creases on 3 and 5 give
    // 3.
    if (d < best) nearest = it;
  }
  *line = *nearest;
  return true;
}
