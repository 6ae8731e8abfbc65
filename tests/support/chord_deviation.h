// How far a face's facets stray from its surface: the centroid and the three edge midpoints of
// every facet projected onto the surface. Used by the faceting tests and the faceting benchmark,
// so it depends on the mesh and geometry libraries only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/store/VornMesh.h"

namespace chord_deviation {

struct Worst {
  // Largest distance found, and the facet and point it was found at.
  double distance = 0.0;
  int64_t facet = -1;
  double point[3] = {0.0, 0.0, 0.0};
};

// One projection problem: the surface, its parameter bounds (open where unbounded or closed).
class Projector {
public:
  explicit Projector(const VornSurface& s) : surface(s) {
    lo[0] = s.hasUMin() ? s.getUMin() : -1e300, hi[0] = s.hasUMax() ? s.getUMax() : 1e300;
    lo[1] = s.hasVMin() ? s.getVMin() : -1e300, hi[1] = s.hasVMax() ? s.getVMax() : 1e300;
    closed[0] = s.isUClosed(), closed[1] = s.isVClosed();
  }

  double distanceAt(const double* p, const double* uv) const {
    double q[3];
    if (!surface.eval(q, uv)) return 1e300;
    return std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
  }

  // Gauss-Newton on |S(u, v) - p|^2 from uv with finite-difference derivatives, steps halved
  // while they do not improve; answers the smallest distance met and leaves its parameters in uv.
  // A descent that stops on a side collapsed to a point (a pole, an apex) is looked for again off
  // that point: there one parameter moves the surface not at all, so no step can find the right one.
  double gaussNewton(const double* p, double* uv) const {
    double collapsed[2] = {0.0, 0.0};
    const double best = descend(p, uv, collapsed);
    if (collapsed[0] == 0.0 && collapsed[1] == 0.0) return best;
    return offCollapsedSide(p, uv, best, collapsed);
  }

  // The descent from just off uv on each side along each parameter, the nearest kept: on a crease
  // line (a profile's corner, a seam where a closed spline meets itself at a corner) the one-sided
  // differences see one side only, and a point whose foot lies on the other side stays on the line.
  // Never farther than best; the parameters found are left in uv.
  double besideCrease(const double* p, double* uv, double best) const {
    double at[2] = {uv[0], uv[1]};
    for (int k = 0; k < 2; ++k) {
      const double h = 1e-6 * (hi[k] - lo[k] < 1e299 ? hi[k] - lo[k] : std::max(1.0, std::fabs(uv[k])));
      for (double side : {-1.0, 1.0}) {
        double t[2] = {uv[0], uv[1]};
        t[k] += side * h;
        const double d = gaussNewton(p, t);
        if (d < best) best = d, at[0] = t[0], at[1] = t[1];
      }
    }
    uv[0] = at[0], uv[1] = at[1];
    return best;
  }

  // The brute-force check: a grid of (2n + 1)^2 points over [uv - reach, uv + reach], the best one
  // refined once more; never farther than the start.
  double gridSearch(const double* p, double* uv, const double* reach, int n) const {
    double best = distanceAt(p, uv), at[2] = {uv[0], uv[1]};
    for (int i = -n; i <= n; ++i) {
      for (int j = -n; j <= n; ++j) {
        double t[2] = {uv[0] + reach[0] * i / n, uv[1] + reach[1] * j / n};
        clamp(t);
        const double d = distanceAt(p, t);
        if (d < best) best = d, at[0] = t[0], at[1] = t[1];
      }
    }
    uv[0] = at[0], uv[1] = at[1];
    return std::min(best, gaussNewton(p, uv));
  }

  const VornSurface& surface;
  double lo[2], hi[2];
  bool closed[2];

private:
  // The descent itself. Where it ends with one parameter moving the surface (next to) not at all,
  // collapsed[k] is the rate at which the other parameter k leaves that point.
  double descend(const double* p, double* uv, double* collapsed) const {
    clamp(uv);
    double best = distanceAt(p, uv);
    for (int it = 0; it < 40 && best > 0.0; ++it) {
      double s[3], su[3], sv[3];
      double hu = 1e-7 * std::max(1.0, std::fabs(uv[0])), hv = 1e-7 * std::max(1.0, std::fabs(uv[1]));
      // On an open upper bound the difference is taken inwards: the surface past it is not its own.
      if (!closed[0] && uv[0] + hu > hi[0]) hu = -hu;
      if (!closed[1] && uv[1] + hv > hi[1]) hv = -hv;
      const double a[2] = {uv[0] + hu, uv[1]}, b[2] = {uv[0], uv[1] + hv};
      if (!surface.eval(s, uv) || !surface.eval(su, a) || !surface.eval(sv, b)) break;
      double r[3], ju[3], jv[3];
      for (int k = 0; k < 3; ++k) r[k] = s[k] - p[k], ju[k] = (su[k] - s[k]) / hu, jv[k] = (sv[k] - s[k]) / hv;
      const double a11 = dot(ju, ju), a12 = dot(ju, jv), a22 = dot(jv, jv), g1 = dot(ju, r), g2 = dot(jv, r);
      collapsed[0] = collapsed[1] = 0.0;
      if (!(a22 * 1e-12 < a11)) collapsed[1] = std::sqrt(a22);
      else if (!(a11 * 1e-12 < a22)) collapsed[0] = std::sqrt(a11);
      const double det = a11 * a22 - a12 * a12;
      if (!(std::fabs(det) > 1e-300)) break;
      double step[2] = {-(a22 * g1 - a12 * g2) / det, -(a11 * g2 - a12 * g1) / det};
      bool improved = false;
      for (int half = 0; half < 30 && !improved; ++half) {
        double t[2] = {uv[0] + step[0], uv[1] + step[1]};
        clamp(t);
        const double d = distanceAt(p, t);
        if (d < best) {
          improved = true;
          const double moved = std::fabs(t[0] - uv[0]) + std::fabs(t[1] - uv[1]);
          uv[0] = t[0], uv[1] = t[1];
          const double gain = best - d;
          best = d;
          if (moved < 1e-15 || gain < 1e-14 * (1.0 + best)) return best;
        }
        step[0] *= 0.5, step[1] *= 0.5;
      }
      if (!improved) break;
    }
    return best;
  }

  // From the collapsed point at uv, which is best from p: a ring of starts round it, the free
  // parameter over its whole range and the other one stepped either way by as much as p's distance
  // takes at the rate the surface leaves the point; the nearest of them descended from. Never
  // farther than best; the parameters found are left in uv.
  double offCollapsedSide(const double* p, double* uv, double best, const double* collapsed) const {
    const int k = collapsed[0] > 0.0 ? 0 : 1, f = 1 - k;
    if (!(collapsed[k] > 0.0) || !(hi[f] - lo[f] < 1e299) || !(best > 1e-12 * (1.0 + std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]))))
      return best;
    const double step = best / collapsed[k];
    const int n = 16;
    double at[2] = {uv[0], uv[1]}, nearest = 1e300;
    for (int side : {-1, 1}) {
      for (int i = 0; i < n; ++i) {
        double t[2];
        t[f] = lo[f] + (hi[f] - lo[f]) * (i + 0.5) / n;
        t[k] = uv[k] + side * step;
        clamp(t);
        const double d = distanceAt(p, t);
        if (d < nearest) nearest = d, at[0] = t[0], at[1] = t[1];
      }
    }
    double ignored[2];
    const double d = descend(p, at, ignored);
    if (d < best) best = d, uv[0] = at[0], uv[1] = at[1];
    return best;
  }

  static double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  // Closed directions wrap freely (the surface takes any value); bounded open ones are clamped.
  void clamp(double* uv) const {
    for (int k = 0; k < 2; ++k) {
      if (!closed[k]) uv[k] = std::min(hi[k], std::max(lo[k], uv[k]));
    }
  }
};

// Where on a facet a point was measured: its centroid, the midpoint of an edge shared with another
// facet of the face, or the midpoint of an edge on the face's boundary (used by one facet only).
enum Place { kCentroid = 0, kInnerEdge = 1, kBoundaryEdge = 2, kPlaces = 3 };

// Largest distance from the centroids and edge midpoints of facets [first, first + count) of mesh
// to surface, one answer per place. With beyond, also per place the largest distance once the
// facet's corners' own offsets from the surface (blended as the point blends the corners) are taken
// off the point: the share of a facet on a loop the file put off its surface that the faceting
// answers for, never more than the point's own distance (offsets may lean a facet towards its
// surface and hide a bend its corners alone would show). Each point starts from the parameters of
// the facet's corners (solved by the surface's own solver); a point found farther than suspect is
// looked for again from every corner and by a grid search over the facet's parameter box, so a
// projection that went astray is never counted as a deviation. All points found lie on the surface: the answers never
// understate.
inline void worst_by_place(const VornMesh& mesh, const VornSurface& surface, uint32_t first, uint32_t count,
                           double suspect, Worst* worst, Worst* beyond = nullptr) {
  Projector proj(surface);
  double period[2] = {0.0, 0.0};
  if (proj.closed[0] && surface.hasUMin() && surface.hasUMax()) period[0] = proj.hi[0] - proj.lo[0];
  if (proj.closed[1] && surface.hasVMin() && surface.hasVMax()) period[1] = proj.hi[1] - proj.lo[1];
  const uint32_t end = std::min<uint32_t>(first + count, mesh.facets.count());
  // The corners' parameters only start the search, which measures true surface points, and the
  // solver polishes them to the nearest point: a thousandth of the face's size is tolerance enough.
  // A fine one would grow the solver's patch tree down to every corner of a fine mesh (millions of
  // patches) and run out of it.
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (uint32_t f = first; f < end; ++f) {
    for (int k = 0; k < 3; ++k) {
      const double* at = &mesh.vertices[3 * static_cast<uint32_t>(mesh.facets[f].vertex[k])];
      for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], at[c]), hi[c] = std::max(hi[c], at[c]);
    }
  }
  const double extent = end > first ? vorn_pt3_distance(lo, hi) : 0.0;
  std::unique_ptr<VornSurfaceSolver> solver(surface.makeSolver(std::max(1e-9, 1e-3 * extent))), fine;
  // Facet edges by vertex pair, either way round: how many facets of the face use each.
  // A sorted array rather than a hash map: millions of small nodes freed here would be consolidated
  // by the allocator inside the next large allocation, timed as the next face's faceting.
  std::vector<uint64_t> uses;
  auto edgeKey = [](int32_t a, int32_t b) {
    const uint32_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
    return (static_cast<uint64_t>(lo) << 32) | hi;
  };
  uses.reserve(3 * static_cast<size_t>(end > first ? end - first : 0));
  for (uint32_t f = first; f < end; ++f) {
    for (int k = 0; k < 3; ++k) uses.push_back(edgeKey(mesh.facets[f].vertex[k], mesh.facets[f].vertex[(k + 1) % 3]));
  }
  std::sort(uses.begin(), uses.end());
  auto useCount = [&uses](uint64_t key) {
    const auto range = std::equal_range(uses.begin(), uses.end(), key);
    return range.second - range.first;
  };
  // An inner edge's middle is the same point, held off by the same two corners, in each facet
  // that uses it: measured in the first only.
  std::vector<bool> edgeMeasured(uses.size(), false);
  auto firstMeasure = [&](uint64_t key) {
    const size_t at = static_cast<size_t>(std::lower_bound(uses.begin(), uses.end(), key) - uses.begin());
    const bool first = !edgeMeasured[at];
    edgeMeasured[at] = true;
    return first;
  };
  // Each vertex's parameters and offset, solved once: a vertex is a corner of some six facets.
  std::vector<int32_t> vertexIds;
  vertexIds.reserve(3 * static_cast<size_t>(end > first ? end - first : 0));
  for (uint32_t f = first; f < end; ++f) vertexIds.insert(vertexIds.end(), mesh.facets[f].vertex, mesh.facets[f].vertex + 3);
  std::sort(vertexIds.begin(), vertexIds.end());
  vertexIds.erase(std::unique(vertexIds.begin(), vertexIds.end()), vertexIds.end());
  struct Corner {
    double uv[2];
    double offset[3];
    bool off;
  };
  std::vector<Corner> corners(vertexIds.size());
  for (size_t i = 0; i < vertexIds.size(); ++i) {
    Corner& c = corners[i];
    const double* at = &mesh.vertices[3 * static_cast<uint32_t>(vertexIds[i])];
    c.uv[0] = c.uv[1] = kVornUnset;
    c.offset[0] = c.offset[1] = c.offset[2] = 0.0;
    c.off = false;
    if (solver) solver->solve(c.uv, nullptr, at);
    // The coarse solver takes points within its tolerance of a collapsed-looking side onto it.
    if (c.uv[0] == kVornUnset || c.uv[1] == kVornUnset) continue;
    // A corner off the surface by more than a hundredth of suspect: its offset, as a vector.
    double foot[3];
    double off = proj.gaussNewton(at, c.uv);
    if (off > 0.01 * suspect) off = proj.besideCrease(at, c.uv, off);
    if (off > 0.01 * suspect && beyond && surface.eval(foot, c.uv)) {
      for (int k = 0; k < 3; ++k) c.offset[k] = at[k] - foot[k];
      c.off = true;
    }
  }
  auto cornerOf = [&](int32_t vertex) -> const Corner& {
    return corners[static_cast<size_t>(std::lower_bound(vertexIds.begin(), vertexIds.end(), vertex) - vertexIds.begin())];
  };
  for (uint32_t f = first; f < end; ++f) {
    const VornMeshFacet& facet = mesh.facets[f];
    double corner[3][3], uv[3][2], offset[3][3];
    bool offCorner = false;
    for (int k = 0; k < 3; ++k) {
      const double* at = &mesh.vertices[3 * static_cast<uint32_t>(facet.vertex[k])];
      std::copy(at, at + 3, corner[k]);
      const Corner& c = cornerOf(facet.vertex[k]);
      std::copy(c.uv, c.uv + 2, uv[k]);
      std::copy(c.offset, c.offset + 3, offset[k]);
      offCorner = offCorner || c.off;
    }
    // Undetermined parameters (a pole) take the other corners' values; periods follow corner 0.
    for (int a = 0; a < 2; ++a) {
      double ref = kVornUnset;
      for (int k = 0; k < 3 && ref == kVornUnset; ++k) ref = uv[k][a];
      if (ref == kVornUnset) ref = std::max(proj.lo[a], std::min(proj.hi[a], 0.0));
      for (int k = 0; k < 3; ++k) {
        if (uv[k][a] == kVornUnset) uv[k][a] = ref;
        if (period[a] > 0) uv[k][a] -= period[a] * std::round((uv[k][a] - ref) / period[a]);
      }
    }
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    for (int k = 0; k < 3; ++k) {
      box[0] = std::min(box[0], uv[k][0]), box[1] = std::min(box[1], uv[k][1]);
      box[2] = std::max(box[2], uv[k][0]), box[3] = std::max(box[3], uv[k][1]);
    }
    // The point's distance from the surface from start, and while that is over enough (at least
    // suspect) from every other start there is, so a projection gone astray never counts as a
    // deviation. A point that cannot raise the largest distance found so far needs no more than an
    // upper bound: enough is that largest distance, which keeps the searches to the few points
    // that set it. The parameters found are left in start.
    auto measure = [&](const double* p, double* start, double enough) {
      double d = proj.gaussNewton(p, start);
      auto keep = [&](double e, const double* at) {
        if (e < d) d = e, start[0] = at[0], start[1] = at[1];
      };
      if (d > enough) {
        for (int k = 0; k < 3 && d > enough; ++k) {
          double s[2] = {uv[k][0], uv[k][1]};
          keep(proj.gaussNewton(p, s), s);
        }
        if (d > enough) {
          double s[2] = {start[0], start[1]};
          keep(proj.besideCrease(p, s, d), s);
        }
        if (d > enough) {
          double centre[2] = {0.5 * (box[0] + box[2]), 0.5 * (box[1] + box[3])};
          const double reach[2] = {std::max(1e-9, box[2] - box[0]), std::max(1e-9, box[3] - box[1])};
          keep(proj.gridSearch(p, centre, reach, 12), centre);
        }
        // Near a pole the corners' parameters lie far apart in u, and the coarse solver takes the
        // point onto the pole itself: the point's own parameters, solved finely, are the last start.
        // Few points come here, so the fine solver's tree stays small.
        if (d > enough) {
          if (!fine) fine.reset(surface.makeSolver(1e-9));
          double s[2] = {kVornUnset, kVornUnset};
          if (fine && fine->solve(s, nullptr, p) && s[0] != kVornUnset && s[1] != kVornUnset)
            keep(proj.gaussNewton(p, s), s);
        }
      }
      return d;
    };
    // (weights of the three corners) for the centroid and the three edge midpoints, with the
    // corners of each edge.
    static const double kWeights[4][3] = {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
    static const int kEdgeEnds[4][2] = {{-1, -1}, {0, 1}, {1, 2}, {0, 2}};
    // A boundary side is a chord of the face's curve, which may itself lie off the surface between
    // the corners: the centroid, two thirds of the way from the opposite corner to that side's
    // middle, is held off by the middle's offset rather than by the corners'. The sides are
    // measured first for it.
    double sideOffset[3] = {0.0, 0.0, 0.0};
    int boundarySide = -1;
    for (int i : {1, 2, 3, 0}) {
      const double* w = kWeights[i];
      Place place = kCentroid;
      if (i > 0) {
        const int a = kEdgeEnds[i][0], b = kEdgeEnds[i][1];
        const uint64_t key = edgeKey(facet.vertex[a], facet.vertex[b]);
        place = useCount(key) == 1 ? kBoundaryEdge : kInnerEdge;
        if (place == kInnerEdge && !firstMeasure(key)) continue;
      }
      double p[3], start[2];
      for (int c = 0; c < 3; ++c) p[c] = w[0] * corner[0][c] + w[1] * corner[1][c] + w[2] * corner[2][c];
      for (int c = 0; c < 2; ++c) start[c] = w[0] * uv[0][c] + w[1] * uv[1][c] + w[2] * uv[2][c];
      // The side whose foot holds the centroid off is measured in full.
      const bool side = beyond && place == kBoundaryEdge && boundarySide < 0;
      const double found = side ? 0.0 : worst[place].distance;
      double d = measure(p, start, std::max(suspect, found));
      double foot[3];
      if (side && surface.eval(foot, start)) {
        boundarySide = i;
        for (int c = 0; c < 3; ++c) sideOffset[c] = p[c] - foot[c];
      }
      if (d > worst[place].distance) {
        worst[place].distance = d;
        worst[place].facet = f;
        std::copy(p, p + 3, worst[place].point);
      }
      if (!beyond) continue;
      const double beyondFound = std::max(suspect, beyond[place].distance);
      double q[3] = {p[0], p[1], p[2]}, e = d;
      if (place == kCentroid && boundarySide >= 0) {
        const int o = 3 - kEdgeEnds[boundarySide][0] - kEdgeEnds[boundarySide][1];
        for (int c = 0; c < 3; ++c) q[c] -= (2.0 * sideOffset[c] + offset[o][c]) / 3.0;
      } else if (offCorner) {
        for (int c = 0; c < 3; ++c) q[c] -= w[0] * offset[0][c] + w[1] * offset[1][c] + w[2] * offset[2][c];
      }
      if ((place == kCentroid && boundarySide >= 0) || offCorner) {
        double at[2];
        for (int c = 0; c < 2; ++c) at[c] = w[0] * uv[0][c] + w[1] * uv[1][c] + w[2] * uv[2][c];
        e = std::min(e, measure(q, at, beyondFound));
      }
      // The point's own distance was only bounded above the largest found at this place: it may
      // still be the smaller one here.
      if (e > beyondFound && d > beyondFound && d <= found) e = std::min(e, measure(p, start, beyondFound));
      if (e > beyond[place].distance) {
        beyond[place].distance = e;
        beyond[place].facet = f;
        std::copy(q, q + 3, beyond[place].point);
      }
    }
  }
}

// The largest of worst_by_place over every place.
inline Worst worst_deviation(const VornMesh& mesh, const VornSurface& surface, uint32_t first, uint32_t count,
                             double suspect) {
  Worst byPlace[kPlaces];
  worst_by_place(mesh, surface, first, count, suspect, byPlace);
  Worst worst;
  for (const Worst& w : byPlace) {
    if (w.distance > worst.distance) worst = w;
  }
  return worst;
}

}  // namespace chord_deviation
