#include "vorn/mesh/uv/uv_thin_strip.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "vorn/geom/points.h"

namespace {

size_t farthest_from(const std::vector<double>& points, size_t from) {
  const size_t n = points.size() / 3;
  size_t best = from;
  double far = -1.0;
  for (size_t k = 0; k < n; ++k) {
    const double d = vorn_pt3_distance(&points[3 * k], &points[3 * from]);
    if (d > far) far = d, best = k;
  }
  return best;
}

// Running arc length along the side's nodes (loop indices), its last entry the side's length.
std::vector<double> arc_lengths(const std::vector<double>& points, const std::vector<uint32_t>& side) {
  std::vector<double> s(side.size(), 0.0);
  for (size_t k = 1; k < side.size(); ++k) s[k] = s[k - 1] + vorn_pt3_distance(&points[3 * side[k - 1]], &points[3 * side[k]]);
  return s;
}

}  // namespace

double vorn_triangle_thickness(const std::vector<double>& points, const uint32_t* t) {
  double e1[3], e2[3], c[3];
  vorn_vec3_diff(e1, &points[3 * t[1]], &points[3 * t[0]]);
  vorn_vec3_diff(e2, &points[3 * t[2]], &points[3 * t[0]]);
  vorn_vec3_cross(c, e1, e2);
  const double longest = std::max({vorn_pt3_distance(&points[3 * t[0]], &points[3 * t[1]]),
                                   vorn_pt3_distance(&points[3 * t[1]], &points[3 * t[2]]),
                                   vorn_pt3_distance(&points[3 * t[2]], &points[3 * t[0]])});
  return longest > 0 ? std::sqrt(vorn_vec3_dot(c, c)) / longest : 0.0;
}

namespace {

// Zips side a (its inside on the left as walked) with side b (inside on the right) by their shares
// of arc length into corners; a triangle with two corners on one node (where the sides share one,
// at a tip) is left out. Answers the thickest triangle's thickness.
double zip_sides(const std::vector<double>& points, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                 std::vector<uint32_t>* corners) {
  double thickest = 0.0;
  const std::vector<double> sa = arc_lengths(points, a), sb = arc_lengths(points, b);
  const double la = sa.back() > 0 ? sa.back() : 1.0, lb = sb.back() > 0 ? sb.back() : 1.0;
  size_t i = 0, j = 0;
  while (i + 1 < a.size() || j + 1 < b.size()) {
    const bool alongA = j + 1 == b.size() || (i + 1 < a.size() && sa[i + 1] / la <= sb[j + 1] / lb);
    uint32_t t[3];
    if (alongA) {
      t[0] = a[i], t[1] = a[i + 1], t[2] = b[j];
      ++i;
    } else {
      t[0] = b[j + 1], t[1] = b[j], t[2] = a[i];
      ++j;
    }
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    thickest = std::max(thickest, vorn_triangle_thickness(points, t));
    corners->insert(corners->end(), t, t + 3);
  }
  return thickest;
}

// The nodes first, first + 1, ..., first + count - 1 of a closed run walked once round from start
// (an offset into the run) forward or backward, ending back on its start node.
std::vector<uint32_t> round_from(size_t first, size_t count, size_t start, bool forward) {
  std::vector<uint32_t> out;
  out.reserve(count + 1);
  for (size_t k = 0; k <= count; ++k) {
    const size_t at = forward ? (start + k) % count : (start + count - k % count) % count;
    out.push_back(static_cast<uint32_t>(first + at));
  }
  return out;
}

}  // namespace

std::vector<uint32_t> vorn_zip_thin_loop(const std::vector<double>& points, double* thickest) {
  std::vector<uint32_t> corners;
  *thickest = 0.0;
  const size_t n = points.size() / 3;
  if (n < 3) return corners;
  // Two sweeps find a pair as good as the farthest for a sliver: its two tips.
  const size_t tip = farthest_from(points, farthest_from(points, 0));
  const size_t other = farthest_from(points, tip);
  if (tip == other) return corners;
  // Side a runs forward from one tip to the other, side b backward: the loop's inside lies left of
  // a and right of b as each is walked.
  std::vector<uint32_t> a, b;
  for (size_t k = tip;; k = (k + 1) % n) {
    a.push_back(static_cast<uint32_t>(k));
    if (k == other) break;
  }
  for (size_t k = tip;; k = (k + n - 1) % n) {
    b.push_back(static_cast<uint32_t>(k));
    if (k == other) break;
  }
  *thickest = zip_sides(points, a, b, &corners);
  return corners;
}

std::vector<uint32_t> vorn_zip_thin_ring(const std::vector<double>& points, size_t outerCount, double* thickest) {
  std::vector<uint32_t> corners;
  *thickest = 0.0;
  const size_t n = points.size() / 3;
  if (outerCount < 3 || n < outerCount + 3) return corners;
  const size_t innerCount = n - outerCount;
  // The outer run from its first node once round; the inner from its node nearest that one.
  size_t start = 0;
  double near = HUGE_VAL;
  for (size_t k = 0; k < innerCount; ++k) {
    const double d = vorn_pt3_distance(&points[3 * (outerCount + k)], &points[0]);
    if (d < near) near = d, start = k;
  }
  const std::vector<uint32_t> a = round_from(0, outerCount, 0, true);
  // A hole runs against its outer loop; which of the two ways the inner run goes round beside the
  // outer one is the way its strip comes out thin (the other crosses the ring).
  double best = HUGE_VAL;
  for (bool forward : {false, true}) {
    std::vector<uint32_t> tried;
    const double thick = zip_sides(points, a, round_from(outerCount, innerCount, start, forward), &tried);
    if (thick < best) best = thick, corners.swap(tried);
  }
  *thickest = best;
  return corners;
}
