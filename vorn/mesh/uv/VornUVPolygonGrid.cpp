// VornUVPolygonGrid: segment cells for inside tests and boundary distances in the parameter plane.
#include "vorn/mesh/uv/VornUVPolygonGrid.h"

#include <algorithm>
#include <cmath>

#include "vorn/mesh/uv/uv_loop.h"

namespace {

// Cells along one way at most: with about one segment per cell a grid has as many cells as
// segments however long and thin the loops' box is (a cylinder's parameter rectangle at a fine
// tolerance); a cap of a thousand crowded such a strip's cells with hundreds of segments each.
constexpr int kMaxCells = 1 << 26;
// Cell listings per segment, on average, past which the grid is made coarser (over a bound for
// small loops): long segments are listed in every cell of their box, and many of them across
// a fine grid would list each in thousands of cells.
constexpr uint64_t kListingsPerSegment = 16;
constexpr uint64_t kListingsAnyway = uint64_t(1) << 20;
constexpr uint64_t kMaxSlabs = uint64_t(1) << 20;

// The index of floor(x) among count cells, clamped to them; NaN (a cast of which to int is
// undefined) goes to the first cell, where it lies on no segment and inside no loop.
int clampedIndex(double x, int count) {
  const double f = std::floor(x);
  return !(f >= 0) ? 0 : f >= count ? count - 1 : static_cast<int>(f);
}

// A count of cells between 1 and most, NaN taken as 1.
int cellCount(double x, int most) {
  return !(x >= 1.0) ? 1 : x >= most ? most : static_cast<int>(x);
}

}  // namespace

void VornUVPolygonGrid::build(const std::vector<VornUVLoop>& polygons, double scale) {
  vScale = scale;
  segments.clear();
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (const VornUVLoop& poly : polygons) {
    const std::vector<VornUVNode>& p = poly.nodes;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      segments.push_back({p[i].uv[0], p[i].uv[1], p[j].uv[0], p[j].uv[1]});
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[i].uv[k]), hi[k] = std::max(hi[k], p[i].uv[k]);
    }
  }
  scaled.clear();
  for (const Segment& s : segments) {
    const double ay = s.ay * vScale, dx = s.bx - s.ax, dy = s.by * vScale - ay;
    scaled.push_back({s.ax, ay, dx, dy, dx * dx + dy * dy});
  }
  nu = nv = 1;
  u0 = lo[0], v0 = lo[1];
  if (segments.empty()) {
    cellStart.assign(2, 0);
    cellSegments.clear();
    filledFrom.assign(1, 1);
    filledTo.assign(1, -1);
    slabStart.assign(2, 0);
    slabSegments.clear();
    slabCount = 1;
    return;
  }
  // About one segment per cell, cells square in the scaled metric.
  const double w = std::max(hi[0] - lo[0], 1e-300), h = std::max((hi[1] - lo[1]) * vScale, 1e-300);
  const double n = static_cast<double>(segments.size());
  const int most = cellCount(n, kMaxCells);
  nu = cellCount(std::ceil(std::sqrt(n * w / h)), most);
  nv = cellCount(std::ceil(n / nu), most);
  for (;;) {
    cellU = std::max(w / nu, 1e-300);
    cellV = std::max(h / vScale / nv, 1e-300);
    uint64_t listings = 0;
    for (const Segment& s : segments) {
      listings += static_cast<uint64_t>(column(std::max(s.ax, s.bx)) - column(std::min(s.ax, s.bx)) + 1) *
                  static_cast<uint64_t>(row(std::max(s.ay, s.by)) - row(std::min(s.ay, s.by)) + 1);
    }
    if (listings <= kListingsPerSegment * segments.size() + kListingsAnyway || (nu == 1 && nv == 1)) break;
    nu = (nu + 1) / 2, nv = (nv + 1) / 2;
  }
  std::vector<uint32_t> counts(static_cast<size_t>(nu) * nv + 1, 0);
  auto cells = [&](const Segment& s, auto visit) {
    const int c0 = column(std::min(s.ax, s.bx)), c1 = column(std::max(s.ax, s.bx));
    const int r0 = row(std::min(s.ay, s.by)), r1 = row(std::max(s.ay, s.by));
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) visit(static_cast<size_t>(r) * nu + c);
    }
  };
  for (const Segment& s : segments) cells(s, [&](size_t c) { ++counts[c + 1]; });
  for (size_t c = 1; c < counts.size(); ++c) counts[c] += counts[c - 1];
  cellStart = counts;
  cellSegments.assign(counts.back(), 0);
  for (uint32_t i = 0; i < segments.size(); ++i) cells(segments[i], [&](size_t c) { cellSegments[counts[c]++] = i; });
  filledFrom.assign(static_cast<size_t>(nu) * nv, nu);
  filledTo.assign(static_cast<size_t>(nu) * nv, -1);
  for (int j = 0; j < nv; ++j) {
    const size_t rowStart = static_cast<size_t>(j) * nu;
    for (int i = nu - 1, next = nu; i >= 0; --i) {
      if (cellStart[rowStart + i] < cellStart[rowStart + i + 1]) next = i;
      filledFrom[rowStart + i] = next;
    }
    for (int i = 0, last = -1; i < nu; ++i) {
      if (cellStart[rowStart + i] < cellStart[rowStart + i + 1]) last = i;
      filledTo[rowStart + i] = last;
    }
  }
  buildSlabs(lo[1], hi[1]);
}

size_t VornUVPolygonGrid::mostInOneCell() const {
  size_t most = 0;
  for (size_t c = 0; c + 1 < cellStart.size(); ++c) most = std::max<size_t>(most, cellStart[c + 1] - cellStart[c]);
  return most;
}

int VornUVPolygonGrid::column(double u) const { return clampedIndex((u - u0) / cellU, nu); }

int VornUVPolygonGrid::row(double v) const { return clampedIndex((v - v0) / cellV, nv); }

void VornUVPolygonGrid::buildSlabs(double lo, double hi) {
  // About one slab per segment, fewer while the lists would hold more than a few entries per
  // segment (long segments across many slabs): memory stays linear in the segments.
  const uint64_t n = segments.size();
  slab0 = lo;
  uint64_t count = std::max<uint64_t>(1, std::min<uint64_t>(n, kMaxSlabs));
  for (;; count = std::max<uint64_t>(1, count / 2)) {
    slabCount = static_cast<int>(count);
    slabHeight = std::max((hi - lo) / static_cast<double>(count), 1e-300);
    uint64_t entries = 0;
    for (const Segment& s : segments) {
      if (s.ay != s.by) entries += static_cast<uint64_t>(slab(std::max(s.ay, s.by)) - slab(std::min(s.ay, s.by)) + 1);
    }
    if (count == 1 || entries <= 8 * n + count) break;
  }
  slabStart.assign(static_cast<size_t>(slabCount) + 1, 0);
  auto spans = [&](const Segment& s, auto visit) {
    // A level segment never crosses a level ray.
    if (s.ay == s.by) return;
    for (int r = slab(std::min(s.ay, s.by)), r1 = slab(std::max(s.ay, s.by)); r <= r1; ++r) visit(static_cast<size_t>(r));
  };
  for (const Segment& s : segments) spans(s, [&](size_t r) { ++slabStart[r + 1]; });
  for (size_t r = 1; r < slabStart.size(); ++r) slabStart[r] += slabStart[r - 1];
  std::vector<uint32_t> fill(slabStart.begin(), slabStart.end() - 1);
  slabSegments.assign(slabStart.back(), 0);
  for (uint32_t i = 0; i < segments.size(); ++i) spans(segments[i], [&](size_t r) { slabSegments[fill[r]++] = i; });
}

int VornUVPolygonGrid::slab(double v) const { return clampedIndex((v - slab0) / slabHeight, slabCount); }

bool VornUVPolygonGrid::contains(double u, double v) const {
  bool in = false;
  if (slabStart.empty()) return in;
  // A segment crossing the level of v has its ends on both sides of it, so it is listed in v's slab.
  const size_t r = static_cast<size_t>(slab(v));
  for (uint32_t k = slabStart[r]; k < slabStart[r + 1]; ++k) {
    const Segment& s = segments[slabSegments[k]];
    if ((s.ay > v) == (s.by > v)) continue;
    if (u < (s.bx - s.ax) * (v - s.ay) / (s.by - s.ay) + s.ax) in = !in;
  }
  return in;
}

inline double VornUVPolygonGrid::segmentDistance(const ScaledSegment& s, double u, double y) {
  double t = s.l2 > 0 ? ((u - s.ax) * s.dx + (y - s.ay) * s.dy) / s.l2 : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  const double ex = s.ax + t * s.dx - u, ey = s.ay + t * s.dy - y;
  return ex * ex + ey * ey;
}

template <class Visit>
void VornUVPolygonGrid::walkRings(double u, double v, double limit, Visit visit) const {
  if (segments.empty()) return;
  const int c0 = column(u), r0 = row(v);
  const double y = v * vScale;
  const double step = std::min(cellU, cellV * vScale);
  // A segment within limit has its nearest point within limit, in a cell that lists it: when the
  // box of that reach (twice over, for rounding) lies in the point's own cell, only that cell is
  // looked at. Most calls ask whether a point keeps a tiny margin off the loops.
  const double reachU = 2 * limit, reachV = 2 * limit / vScale;
  const bool ownCell = column(u - reachU) == c0 && column(u + reachU) == c0 && row(v - reachV) == r0 && row(v + reachV) == r0;
  double best = 1e300;  // squared
  // Rings of cells around the point's cell; cells outside ring r lie at least r steps away.
  for (int r = 0; r <= std::max(nu, nv); ++r) {
    // In doubles: the ring count may pass what a product of ints holds.
    const double out = static_cast<double>(r - 1);
    if (r > 0 && (ownCell || best <= out * out * step * step || out * step > limit)) break;
    // Rows and columns past the grid's own are not stepped through: a strip one cell high would
    // otherwise pass its whole length in rows for every ring.
    for (int j = std::max(r0 - r, 0), j1 = std::min(r0 + r, nv - 1); j <= j1; ++j) {
      const bool edgeRow = j == r0 - r || j == r0 + r;
      const int i0 = edgeRow ? std::max(c0 - r, 0) : c0 - r, i1 = edgeRow ? std::min(c0 + r, nu - 1) : c0 + r;
      for (int i = i0; i <= i1; i += edgeRow ? 1 : 2 * r) {
        if (i >= 0 && i < nu) {
          const size_t c = static_cast<size_t>(j) * nu + i;
          for (uint32_t k = cellStart[c]; k < cellStart[c + 1]; ++k) {
            const double d2 = segmentDistance(scaled[cellSegments[k]], u, y);
            best = std::min(best, d2);
            if (visit(d2)) return;
          }
        }
        if (r == 0) break;
      }
    }
  }
}

double VornUVPolygonGrid::distance(double u, double v, double limit) const {
  if (segments.empty()) return 1e300;
  double best = 1e300;  // squared
  walkRings(u, v, limit, [&](double d2) {
    best = std::min(best, d2);
    return false;
  });
  return std::sqrt(best);
}

bool VornUVPolygonGrid::within(double u, double v, double limit) const {
  // No segment is within a limit below zero or one that is no number.
  if (segments.empty() || !(limit >= 0)) return false;
  const int c0 = column(u), r0 = row(v);
  const double reachU = 2 * limit, reachV = 2 * limit / vScale;
  const bool ownCell = column(u - reachU) == c0 && column(u + reachU) == c0 && row(v - reachV) == r0 && row(v + reachV) == r0;
  // The cells distance's rings reach: ring r (the cells r steps out) is looked at while
  // (r - 1) * step <= limit. Those rings together are a square of cells; a sampling cell's reach
  // spans many cells, nearly all of them empty, so the square is read row by row, going from one
  // cell that lists segments straight to the next, instead of ring by ring through every cell.
  // The square root of a segment's squared distance is within limit exactly when the least one's
  // is, so the order the segments come in makes no difference.
  const int most = std::max(nu, nv);
  int rings = 0;
  if (!ownCell) {
    const double step = std::min(cellU, cellV * vScale), q = limit / step;
    rings = q >= most ? most : static_cast<int>(q) + 1;
    while (rings > 1 && (rings - 1) * step > limit) --rings;
    while (rings < most && rings * step <= limit) ++rings;
  }
  const double y = v * vScale;
  const int c1 = std::min(c0 + rings, nu - 1), firstColumn = std::max(c0 - rings, 0);
  auto near = [&](size_t c) {
    for (uint32_t k = cellStart[c]; k < cellStart[c + 1]; ++k) {
      if (std::sqrt(segmentDistance(scaled[cellSegments[k]], u, y)) <= limit) return true;
    }
    return false;
  };
  for (int j = std::max(r0 - rings, 0), j1 = std::min(r0 + rings, nv - 1); j <= j1; ++j) {
    const size_t rowStart = static_cast<size_t>(j) * nu;
    // The row's filled cells from the point's column outwards, one step each way in turn: the
    // segments nearest the point come first.
    int right = c0 <= c1 ? filledFrom[rowStart + c0] : nu;
    int left = c0 - 1 >= firstColumn ? filledTo[rowStart + c0 - 1] : -1;
    while (right <= c1 || left >= firstColumn) {
      if (right <= c1) {
        if (near(rowStart + right)) return true;
        right = right + 1 < nu ? filledFrom[rowStart + right + 1] : nu;
      }
      if (left >= firstColumn) {
        if (near(rowStart + left)) return true;
        left = left > 0 ? filledTo[rowStart + left - 1] : -1;
      }
    }
  }
  return false;
}
