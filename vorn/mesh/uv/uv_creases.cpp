// uv_creases: crease lines in the triangulation's plane and the split point on them.
#include "vorn/mesh/uv/uv_creases.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/mesh/uv/uv_stretch.h"

namespace {

// The lines at in the range (lo, hi), and their copies a period on either way where the direction
// is closed, into out mapped by image, increasing.
template <class Image>
void linesWithin(std::vector<double>* out, const std::vector<double>& at, double lo, double hi, bool closed, double period,
                 Image image) {
  out->clear();
  if (at.empty() || !(hi > lo)) return;
  const bool repeat = closed && period > 0.0 && std::isfinite(period);
  // A face is unrolled at most a period or so past the surface's range.
  const double first = repeat ? std::floor((lo - at.back()) / period) : 0.0;
  const double last = repeat ? std::ceil((hi - at.front()) / period) : 0.0;
  for (double k = first; k <= last && k - first < 4.0; k += 1.0) {
    for (double c : at) {
      const double s = c + k * period;
      if (s > lo && s < hi) out->push_back(image(s));
    }
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

// Where line `at` (of fixed coordinate `axis`) crosses the triangle: the middle of its cut, the
// other coordinate into middle; false when the line does not pass strictly between its corners.
bool cutMiddle(double* middle, const double* const* uv, int axis, double at) {
  const int other = 1 - axis;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool below = false, above = false;
  for (int k = 0; k < 3; ++k) {
    below = below || uv[k][axis] < at;
    above = above || uv[k][axis] > at;
    const double* a = uv[k];
    const double* b = uv[k == 2 ? 0 : k + 1];
    if ((a[axis] - at) * (b[axis] - at) > 0.0) continue;
    double x;
    if (a[axis] == b[axis]) {
      x = a[other];
    } else {
      x = a[other] + (at - a[axis]) / (b[axis] - a[axis]) * (b[other] - a[other]);
    }
    lo = std::min(lo, x), hi = std::max(hi, x);
  }
  if (!below || !above || !(hi >= lo)) return false;
  *middle = 0.5 * (lo + hi);
  return true;
}

// Of the lines strictly between lo and hi, the one nearest to; null when there is none.
const double* nearestBetween(const std::vector<double>& lines, double lo, double hi, double to) {
  auto first = std::upper_bound(lines.begin(), lines.end(), lo);
  auto end = std::lower_bound(first, lines.end(), hi);
  if (first == end) return nullptr;
  auto nearest = first;
  for (auto it = first; it != end; ++it) {
    if (std::fabs(*it - to) < std::fabs(*nearest - to)) nearest = it;
  }
  return &*nearest;
}

}  // namespace

VornSurfaceCreaseLines::VornSurfaceCreaseLines(const VornSurface* surface)
    : uClosed(surface->isUClosed()),
      vClosed(surface->isVClosed()),
      uPeriod(surface->getUMax() - surface->getUMin()),
      vPeriod(surface->getVMax() - surface->getVMin()) {
  surface->creaseLines(&u, &v);
}

void VornUVCreases::build(const VornSurfaceCreaseLines& lines, const double* box, const VornVStretch* stretch) {
  const std::vector<double>& atU = lines.u;
  const std::vector<double>& atV = lines.v;
  auto same = [](double s) { return s; };
  for (int axis = 0; axis < 2; ++axis) {
    slack[axis] = 1e-12 * (std::fabs(box[axis]) + std::fabs(box[axis + 2]) + (box[axis + 2] - box[axis]));
  }
  auto find = [&](std::vector<double>* out, int axis, double lo, double hi) {
    if (axis == 0) return linesWithin(out, atU, lo, hi, lines.uClosed, lines.uPeriod, same);
    if (!stretch) return linesWithin(out, atV, lo, hi, lines.vClosed, lines.vPeriod, same);
    // v lines are found in the surface's v and mapped into the plane.
    linesWithin(out, atV, stretch->back(lo), stretch->back(hi), lines.vClosed, lines.vPeriod,
                [stretch](double s) { return stretch->forward(s); });
  };
  find(&u, 0, box[0], box[2]);
  find(&v, 1, box[1], box[3]);
  // The sides: lines found over the box grown by the slack, at its ends.
  std::vector<double> reach;
  for (int axis = 0; axis < 2; ++axis) {
    side[axis] = box[axis], side[axis + 2] = box[axis + 2];
    const double grow = 4.0 * slack[axis];
    find(&reach, axis, box[axis] - grow, box[axis + 2] + grow);
    if (reach.empty()) continue;
    sideOn[axis] = std::fabs(reach.front() - box[axis]) <= grow;
    sideOn[axis + 2] = std::fabs(reach.back() - box[axis + 2]) <= grow;
  }
}

bool VornUVCreases::on(int axis, double x) const {
  for (int end = 0; end < 2; ++end) {
    if (sideOn[axis + 2 * end] && std::fabs(x - side[axis + 2 * end]) <= slack[axis]) return true;
  }
  double at;
  return lineNear(axis, x, slack[axis], &at);
}

bool VornUVCreases::lineNear(int axis, double x, double reach, double* at) const {
  const std::vector<double>& lines = axis == 0 ? u : v;
  auto it = std::lower_bound(lines.begin(), lines.end(), x - reach);
  if (it == lines.end() || !(*it <= x + reach)) return false;
  // Of two lines within reach, the nearer.
  if (it + 1 != lines.end() && std::fabs(*(it + 1) - x) < std::fabs(*it - x)) ++it;
  *at = *it;
  return true;
}

bool VornUVCreases::lineWithin(int axis, double lo, double hi, double* at) const {
  const double* line = nearestBetween(axis == 0 ? u : v, lo, hi, 0.5 * (lo + hi));
  if (line) *at = *line;
  return line != nullptr;
}

bool VornUVCreases::moveOnto(double* at, const double* const* uv) const {
  for (int axis = 0; axis < 2; ++axis) {
    const std::vector<double>& lines = axis == 0 ? u : v;
    if (lines.empty()) continue;
    const double lo = std::min({uv[0][axis], uv[1][axis], uv[2][axis]});
    const double hi = std::max({uv[0][axis], uv[1][axis], uv[2][axis]});
    const double* nearest = nearestBetween(lines, lo, hi, at[axis]);
    if (!nearest) continue;
    double middle;
    if (!cutMiddle(&middle, uv, axis, *nearest)) continue;
    at[axis] = *nearest;
    at[1 - axis] = middle;
    return true;
  }
  return false;
}

bool VornUVCreases::along(const double* a, const double* b) const {
  for (int axis = 0; axis < 2; ++axis) {
    if (!(std::fabs(a[axis] - b[axis]) <= slack[axis])) continue;
    const std::vector<double>& lines = axis == 0 ? u : v;
    auto near = std::lower_bound(lines.begin(), lines.end(), a[axis] - slack[axis]);
    if (near != lines.end() && *near <= a[axis] + slack[axis]) return true;
  }
  return false;
}

void VornUVCreases::crossings(const double* a, const double* b, std::vector<double>* out) const {
  out->clear();
  struct Cut {
    double along;
    int axis;
    double at;
  };
  std::vector<Cut> cuts;
  for (int axis = 0; axis < 2; ++axis) {
    const double lo = std::min(a[axis], b[axis]), hi = std::max(a[axis], b[axis]);
    if (!(hi > lo)) continue;
    const std::vector<double>& lines = axis == 0 ? u : v;
    for (auto it = std::upper_bound(lines.begin(), lines.end(), lo); it != lines.end() && *it < hi; ++it) {
      cuts.push_back({(*it - a[axis]) / (b[axis] - a[axis]), axis, *it});
    }
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.along < y.along; });
  for (const Cut& c : cuts) {
    double p[2];
    p[c.axis] = c.at;
    p[1 - c.axis] = a[1 - c.axis] + c.along * (b[1 - c.axis] - a[1 - c.axis]);
    out->push_back(p[0]);
    out->push_back(p[1]);
  }
}
