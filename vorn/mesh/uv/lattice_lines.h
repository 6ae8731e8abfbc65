// lattice_lines: where the lines of the sampling lattice lie in a face's parameter box. Evenly
// spaced, but for the surface's crease lines: each is put on the lattice line nearest it and the
// lines between are spread evenly again, so that cells split on a crease have corners on it. Cells
// halved beside a crease never come out flat, and were halved down to the finest lattice in rows
// along it.
#pragma once

#include <cstdint>
#include <vector>

class VornUVCreases;

class VornLatticeLines {
public:
  // A lattice of `cells` steps along each side of box (u-min, v-min, u-max, v-max); creases
  // (optional) are the lines put on it.
  void build(const double* box, uint64_t cells, const VornUVCreases* creases);
  // The coordinate along axis 0 (u) or 1 (v) at the lattice position x (a line's index, or between).
  double at(int axis, double x) const;
  // Whether lattice line i of the axis is a crease.
  bool crease(int axis, uint64_t i) const;
  // The crease line strictly between lattice lines lo and hi nearest their middle, into line; false
  // when there is none.
  bool creaseWithin(int axis, uint64_t lo, uint64_t hi, uint64_t* line) const;

private:
  double low[2] = {0.0, 0.0}, high[2] = {0.0, 0.0}, step[2] = {0.0, 0.0};
  uint64_t cells = 1;
  // Per axis, the crease lines' indices (increasing) and coordinates.
  std::vector<uint64_t> index[2];
  std::vector<double> value[2];
};
