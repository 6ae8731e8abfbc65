// The cells a splitting of a parameter box until flat is foreseen to come to, from a coarse grid.
#include "vorn/mesh/face/cell_foresight.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/segment3.h"

namespace {

// Cells along u and along v of the coarse grid that foresees a large sampling's need.
constexpr int kForesightCells = 32;

}  // namespace

void vorn_foresee_cells(const VornSurface* surface, double tol, const double* box,
                        const std::function<bool(double, double, double, double)>& outside, double* leaves,
                        double* twoWay) {
  *leaves = *twoWay = 0.0;
  const int n = kForesightCells;
  const double du = (box[2] - box[0]) / n, dv = (box[3] - box[1]) / n;
  // Points of the grid, its u-lines' middles and its v-lines' middles, row after row; NaN where
  // the surface cannot be evaluated.
  std::vector<double> corner(3 * (n + 1) * (n + 1)), uMiddle(3 * n * (n + 1)), vMiddle(3 * (n + 1) * n);
  auto at = [&](double* p, double u, double v) {
    if (!surface->evalUV(p, u, v)) p[0] = p[1] = p[2] = std::nan("");
  };
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double u = box[0] + i * du, v = box[1] + j * dv;
      at(&corner[3 * (j * (n + 1) + i)], u, v);
      if (i < n) at(&uMiddle[3 * (j * n + i)], u + 0.5 * du, v);
      if (j < n) at(&vMiddle[3 * (j * (n + 1) + i)], u, v + 0.5 * dv);
    }
  }
  // Pieces of a coarse cell's span that strays d: below one where the span is flat enough for
  // a cell of two, four, ... spans (the whole box at the most), as doubling a span quadruples its
  // straying.
  auto pieces = [tol](double d) {
    double p = 1.0;
    while (d >= tol && p < 1e30) d *= 0.25, p *= 2.0;
    while (p * n > 1.0 && 4.0 * d < tol) d *= 4.0, p *= 0.5;
    return p;
  };
  const double* c = corner.data();
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double ua = box[0] + i * du, va = box[1] + j * dv;
      if (outside && outside(ua, va, ua + du, va + dv)) continue;
      const double* p00 = c + 3 * (j * (n + 1) + i);
      const double* p10 = p00 + 3;
      const double* p01 = p00 + 3 * (n + 1);
      const double* p11 = p01 + 3;
      // How far the middles of the cell's sides stray from their chords.
      const double stray[4] = {vorn_pt3_segment_distance(&uMiddle[3 * (j * n + i)], p00, p10),
                               vorn_pt3_segment_distance(&uMiddle[3 * ((j + 1) * n + i)], p01, p11),
                               vorn_pt3_segment_distance(&vMiddle[3 * (j * (n + 1) + i)], p00, p01),
                               vorn_pt3_segment_distance(&vMiddle[3 * (j * (n + 1) + i + 1)], p10, p11)};
      // A NaN (a point the surface has not) gives the cell no pieces.
      if (!(stray[0] >= 0 && stray[1] >= 0 && stray[2] >= 0 && stray[3] >= 0)) continue;
      // The lesser of the two sides each way: the cell splits across first where its other half
      // needs fewer pieces (beside a pole, a sphere's parallels shrink to nothing).
      const double alongU = std::min(stray[0], stray[1]), alongV = std::min(stray[2], stray[3]);
      const double cellLeaves = pieces(alongU) * pieces(alongV);
      *leaves += cellLeaves;
      if (alongU >= tol && alongV >= tol) *twoWay += cellLeaves;
    }
  }
}
