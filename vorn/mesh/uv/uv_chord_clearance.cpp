// uv_chord_clearance: samples kept clear of loop chords by the chords' own sag, in space.
#include "vorn/mesh/uv/uv_chord_clearance.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/points.h"

namespace {

// A sample on the surface beside a chord sunk by s stands off it by the sag over its distance
// across: at twice the sag from the chord in space the triangle leans at most 30 degrees off the
// surface, so two of them meeting over a seam stay within 60 degrees of each other.
constexpr double kSagRatio = 2.0;
// The plane does not map to space alike in every direction: the reach in the plane is the link's
// own scale along it, taken this many times over.
constexpr double kPlaneMargin = 2.0;

}  // namespace

void VornChordClearance::clear() {
  links.clear();
  planeEnds.clear();
  filed.clear();
  most = 0.0;
  mostSag = 0.0;
  indexed = false;
}

double VornChordClearance::spaceReach() const { return kSagRatio * mostSag; }

void VornChordClearance::add(const double* a, const double* b, const double* pa, const double* pb, double sag) {
  const double plane = std::hypot(b[0] - a[0], b[1] - a[1]), space = vorn_pt3_distance(pa, pb);
  if (!(sag > 0) || !(plane > 0) || !(space > 0) || !std::isfinite(sag)) return;
  const double reachHere = kSagRatio * kPlaneMargin * sag * plane / space;
  if (!std::isfinite(reachHere)) return;
  Link link;
  std::copy(pa, pa + 3, link.pa);
  std::copy(pb, pb + 3, link.pb);
  link.sag = sag;
  links.push_back(link);
  planeEnds.push_back({a[0], a[1]});
  planeEnds.push_back({b[0], b[1]});
  most = std::max(most, reachHere);
  mostSag = std::max(mostSag, sag);
  indexed = false;
}

uint64_t VornChordClearance::cellKey(double u, double v) const {
  // Cell numbers wrap in 32 bits: far cells may share a key, which only costs a test.
  const auto i = static_cast<uint32_t>(static_cast<int64_t>(std::floor(u / cell)));
  const auto j = static_cast<uint32_t>(static_cast<int64_t>(std::floor(v / cell)));
  return (static_cast<uint64_t>(i) << 32) | j;
}

void VornChordClearance::index() const {
  indexed = true;
  filed.clear();
  cell = most;
  if (!(cell > 0)) return;
  // Points along each link half a cell apart, each filing the link in its cell and the eight
  // around: every plane point within a cell of the link finds it in its own cell. A point whose
  // nine cells are those of the point before on the link (about every other one) files nothing
  // new: the repeats cost most of the sort.
  for (uint32_t k = 0; k < links.size(); ++k) {
    const auto& a = planeEnds[2 * k];
    const auto& b = planeEnds[2 * k + 1];
    const double steps = std::ceil(2.0 * std::hypot(b.first - a.first, b.second - a.second) / cell);
    if (!(steps < 1e7)) continue;
    const size_t n = static_cast<size_t>(steps);
    double lastU[3] = {0.0, 0.0, 0.0}, lastV[3] = {0.0, 0.0, 0.0};
    for (size_t s = 0; s <= n; ++s) {
      const double t = n ? static_cast<double>(s) / static_cast<double>(n) : 0.0;
      const double u = a.first + t * (b.first - a.first), v = a.second + t * (b.second - a.second);
      // The cells' numbers, each of one coordinate alone, as cellKey takes them.
      double cu[3], cv[3];
      for (int d = 0; d < 3; ++d) {
        cu[d] = std::floor((u + (d - 1) * cell) / cell);
        cv[d] = std::floor((v + (d - 1) * cell) / cell);
      }
      if (s > 0 && std::equal(cu, cu + 3, lastU) && std::equal(cv, cv + 3, lastV)) continue;
      std::copy(cu, cu + 3, lastU);
      std::copy(cv, cv + 3, lastV);
      for (int du = -1; du <= 1; ++du) {
        for (int dv = -1; dv <= 1; ++dv) filed.push_back({cellKey(u + du * cell, v + dv * cell), k});
      }
    }
  }
  std::sort(filed.begin(), filed.end());
  filed.erase(std::unique(filed.begin(), filed.end()), filed.end());
}

double VornChordClearance::sagNear(const double* uv, const double* p) const {
  if (links.empty()) return 0.0;
  if (!indexed) index();
  if (!(cell > 0)) return 0.0;
  double sag = 0.0;
  const uint64_t key = cellKey(uv[0], uv[1]);
  auto it = std::lower_bound(filed.begin(), filed.end(), std::make_pair(key, uint32_t(0)));
  for (; it != filed.end() && it->first == key; ++it) {
    const Link& link = links[it->second];
    double d[3], w[3];
    vorn_vec3_diff(d, link.pb, link.pa);
    vorn_vec3_diff(w, p, link.pa);
    const double t = vorn_vec3_dot(w, d) / vorn_vec3_dot(d, d);
    if (!(t > 0.0 && t < 1.0)) continue;
    const double foot[3] = {link.pa[0] + t * d[0], link.pa[1] + t * d[1], link.pa[2] + t * d[2]};
    if (vorn_pt3_distance(p, foot) < kSagRatio * 4.0 * link.sag * t * (1.0 - t)) sag = std::max(sag, link.sag);
  }
  return sag;
}
