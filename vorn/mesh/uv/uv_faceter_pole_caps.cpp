// VornUVFaceter's caps over pole lines: the samples under them dropped, a constrained row in their
// place.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// A pole line's run in the parameter plane: it stands at `line` of the across parameter and spans
// lo..hi of the along one, the face lying on `side` of it (+1 or -1).
struct PoleLine {
  int along, across;
  double line, side, lo, hi;

  // How far q lies short of the row (which `rowAt` gives across at an along parameter), beyond
  // the pole line and over its span; not above 0 elsewhere.
  // Generic over the row: wrapped in a std::function, each call made a closure on the heap.
  template <class RowAt>
  double shortOf(const double* q, const RowAt& rowAt) const {
    if (!(q[along] > lo && q[along] < hi) || !((q[across] - line) * side > 0.0)) return -1.0;
    return (rowAt(q[along]) - q[across]) * side;
  }
};

// The row closing a pole's cap, from the node below the pole line's one end to the node below its
// other; its along parameter runs one way (the sign of way), and distances measure v by scale.
struct CapRow {
  const std::vector<VornUVNode>& r;
  int along, across;
  double way;
  double scale[2];

  // The row segment below..below + 1 over the along parameter x.
  size_t segmentAt(double x) const {
    size_t below = 0, above = r.size() - 1;
    while (above - below > 1) {
      const size_t mid = (below + above) / 2;
      if ((r[mid].uv[along] - x) * way > 0.0) above = mid;
      else below = mid;
    }
    return below;
  }
  // The row's across parameter at x, by halving: its along parameter runs one way.
  double rowAt(double x) const {
    const size_t below = segmentAt(x), above = below + 1;
    const double t = (x - r[below].uv[along]) / (r[above].uv[along] - r[below].uv[along]);
    return r[below].uv[across] + t * (r[above].uv[across] - r[below].uv[across]);
  }
  bool segmentNear(const double* q, size_t i, double limit) const {
    const double d[2] = {(r[i + 1].uv[0] - r[i].uv[0]) * scale[0], (r[i + 1].uv[1] - r[i].uv[1]) * scale[1]};
    const double w[2] = {(q[0] - r[i].uv[0]) * scale[0], (q[1] - r[i].uv[1]) * scale[1]};
    const double length2 = d[0] * d[0] + d[1] * d[1];
    const double t = length2 > 0.0 ? std::clamp((w[0] * d[0] + w[1] * d[1]) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(w[0] - t * d[0], w[1] - t * d[1]) <= limit;
  }
  // The segments within the limit along lie next to the one over q's along parameter.
  bool nearRow(const double* q, double limit) const {
    const double x = q[along], reachAlong = limit / scale[along];
    auto within = [&](size_t i) {
      return std::min(r[i].uv[along], r[i + 1].uv[along]) <= x + reachAlong &&
             std::max(r[i].uv[along], r[i + 1].uv[along]) >= x - reachAlong;
    };
    const size_t at = segmentAt(x);
    for (size_t i = at; i + 1 < r.size() && within(i); ++i) {
      if (segmentNear(q, i, limit)) return true;
    }
    for (size_t i = at; i-- > 0 && within(i);) {
      if (segmentNear(q, i, limit)) return true;
    }
    return false;
  }
};

}  // namespace

// Beside a pole the parameter plane is no picture of the surface: the whole pole line is one point
// in space, so a triangle from the pole to two points at one u (a column of samples beside a seam
// that reaches the pole) stands on edge in space and lies folded over its neighbour. The polygon
// runs into the pole line and out of it along two sides across it (a seam, a meridian edge, a
// bridge); a row from the node below one end to the node below the other, sampled to the chord
// tolerance and constrained, closes a cap without samples, and the pole line gets a copy of the
// pole's vertex over every point of the row. The cap then holds only triangles of two rows: those
// with two copies collapse, the others are the pole's fan in space, each over its own column.
void VornUVFaceter::addPoleCaps(const std::vector<double>& clearance) {
  capRows.clear();
  std::vector<char> dropped(interior.size() / 2, 0);
  bool changed = false;
  std::vector<double> at;
  for (VornUVLoop& poly : polys) {
    if (capPolygon(&poly, clearance, &dropped, &at)) changed = true;
  }
  if (!changed) return;
  size_t kept = 0;
  for (size_t k = 0; k < dropped.size(); ++k) {
    if (dropped[k]) continue;
    interior[2 * kept] = interior[2 * k];
    interior[2 * kept + 1] = interior[2 * k + 1];
    ++kept;
  }
  interior.resize(2 * kept);
  grid.build(polys, vScale);
}

// Caps the pole lines of one polygon: its nodes are rewritten with the pole's copies over each cap's
// row, the rows kept in capRows and their samples marked in dropped; true when it capped one.
// scratch: room for the nodes' positions.
bool VornUVFaceter::capPolygon(VornUVLoop* poly, const std::vector<double>& clearance, std::vector<char>* dropped,
                               std::vector<double>* scratch) {
  std::vector<VornUVNode>& p = poly->nodes;
  std::vector<double>& at = *scratch;
  const size_t m = p.size();
  // A pole line may hold several vertices at the pole's point (edges that each end in a vertex of
  // their own there): nodes at one point make one run.
  at.assign(3 * m, 0.0);
  mesh->lock();
  const uint32_t vertexCount = mesh->vertices.count() / 3;
  for (size_t i = 0; i < m; ++i) {
    const int32_t v = p[i].vertex;
    if (v >= 0 && static_cast<uint32_t>(v) < vertexCount) std::copy_n(&mesh->vertices[3 * static_cast<uint32_t>(v)], 3, &at[3 * i]);
  }
  mesh->unlock();
  auto onePoint = [&](size_t i, size_t j) {
    return p[i].vertex == p[j].vertex ||
           (p[i].vertex >= 0 && p[j].vertex >= 0 && vorn_pt3_distance(&at[3 * i], &at[3 * j]) <= mesh->options.uncertainty);
  };
  // Start after a change of point, so that no run wraps round the loop's start.
  size_t start = 0;
  while (start < m && onePoint(start, (start + m - 1) % m)) ++start;
  if (start >= m) return false;
  std::vector<VornUVNode> out;
  bool capped = false;
  for (size_t k = 0; k < m;) {
    const size_t s = (start + k) % m;
    size_t run = 1;
    while (k + run < m && onePoint((s + run) % m, s)) ++run;
    std::vector<VornUVNode> row;
    const VornUVNode &a = p[s], &b = p[(s + run - 1) % m];
    if (!capPoleLine(p, s, run, clearance, dropped, &row)) {
      for (size_t i = 0; i < run; ++i) out.push_back(p[(s + i) % m]);
      k += run;
      continue;
    }
    // The copies stand on the pole line over the row's own points (not its ends, the loop's),
    // each with the vertex of the run's node before it; a node where the run changes vertex stays,
    // so the boundary edge between its two vertices is kept.
    const int along = std::fabs(b.uv[0] - a.uv[0]) >= std::fabs(b.uv[1] - a.uv[1]) ? 0 : 1, across = 1 - along;
    const double span = b.uv[along] - a.uv[along];
    out.push_back(a);
    size_t last = 0;  // the run's node the copies take their vertex from
    for (size_t i = 1; i + 1 < row.size(); ++i) {
      const double t = (row[i].uv[along] - a.uv[along]) / span;
      for (; last + 2 < run; ++last) {
        const VornUVNode& n = p[(s + last + 1) % m];
        if ((n.uv[along] - a.uv[along]) / span >= t) break;
        if (n.vertex != out.back().vertex) out.push_back(n);
      }
      VornUVNode copy = p[(s + last) % m];
      copy.uv[along] = row[i].uv[along];
      copy.uv[across] = a.uv[across] + t * (b.uv[across] - a.uv[across]);
      out.push_back(copy);
    }
    for (; last + 2 < run; ++last) {
      const VornUVNode& n = p[(s + last + 1) % m];
      if (n.vertex != out.back().vertex) out.push_back(n);
    }
    out.push_back(b);
    capRows.push_back(std::move(row));
    capped = true;
    k += run;
  }
  if (capped) p.swap(out);
  return capped;
}

// The cap of the pole line a..b (the run nodes[s], ..., nodes[s + run - 1] at one point) between
// prev and next: its row into *row and its samples marked in dropped; false, nothing made, where
// the pole keeps its fan.
bool VornUVFaceter::capPoleLine(const std::vector<VornUVNode>& nodes, size_t s, size_t run,
                                const std::vector<double>& clearance, std::vector<char>* droppedOut,
                                std::vector<VornUVNode>* row) {
  std::vector<char>& dropped = *droppedOut;
  // The parameter box's sides, that the nearness of parameters is measured against.
  const double size[2] = {box[2] - box[0], box[3] - box[1]};
  const size_t m = nodes.size();
  const VornUVNode &a = nodes[s], &b = nodes[(s + run - 1) % m], &prev = nodes[(s + m - 1) % m],
                   &next = nodes[(s + run) % m];
  if (run < 2 || a.vertex < 0 || prev.vertex == a.vertex || next.vertex == a.vertex) return false;
  auto inRun = [&](int32_t vertex) {
    for (size_t i = 0; i < run; ++i) {
      if (nodes[(s + i) % m].vertex == vertex) return true;
    }
    return false;
  };
  const int along = std::fabs(b.uv[0] - a.uv[0]) >= std::fabs(b.uv[1] - a.uv[1]) ? 0 : 1, across = 1 - along;
  const double line = a.uv[across], side = prev.uv[across] > line ? 1.0 : -1.0;
  // The run lies on one line of constant parameter; the sides into it and out of it run straight
  // across it from the same side.
  for (size_t i = 0; i < run; ++i) {
    if (!(std::fabs(nodes[(s + i) % m].uv[across] - line) <= 1e-6 * size[across])) return false;
  }
  if (!(std::fabs(b.uv[along] - a.uv[along]) > 1e-9 * size[along]) ||
      !(std::fabs(prev.uv[along] - a.uv[along]) <= 1e-6 * size[along]) ||
      !(std::fabs(next.uv[along] - b.uv[along]) <= 1e-6 * size[along]) || !((prev.uv[across] - line) * side > 0.0) ||
      !((next.uv[across] - line) * side > 0.0)) {
    return false;
  }
  const double lo = std::min(a.uv[along], b.uv[along]), hi = std::max(a.uv[along], b.uv[along]);
  const PoleLine pole{along, across, line, side, lo, hi};
  auto chordAt = [&](double x) {
    return prev.uv[across] + (x - prev.uv[along]) / (next.uv[along] - prev.uv[along]) * (next.uv[across] - prev.uv[across]);
  };
  // Only a pole with samples beside it needs a cap; a loop point inside it or on its row (a row
  // along the loop itself, as where a cone's base runs round to its apex) would be cut off from
  // the face or have its edge split: such a pole keeps its fan.
  bool samples = false;
  for (size_t k = 0; k + 1 < interior.size() && !samples; k += 2) samples = pole.shortOf(&interior[k], chordAt) > 0.0;
  if (!samples) return false;
  const double margin = 1e-6 * size[across];
  for (const VornUVLoop& other : polys) {
    for (const VornUVNode& n : other.nodes) {
      if (!inRun(n.vertex) && n.vertex != prev.vertex && n.vertex != next.vertex && pole.shortOf(n.uv, chordAt) > -margin)
        return false;
    }
  }
  // One vertex at two points is a pole only where the surface collapses between them (not a
  // seam, where the middle lies across the surface).
  double middle[2] = {0.5 * (a.uv[0] + b.uv[0]), 0.5 * (a.uv[1] + b.uv[1])}, at[3], polePoint[3];
  unstretched(middle, middle);
  mesh->lock();
  const double* vertexAt = &mesh->vertices[3 * static_cast<uint32_t>(a.vertex)];
  std::copy(vertexAt, vertexAt + 3, polePoint);
  mesh->unlock();
  if (!surface->eval(at, middle) || !(vorn_pt3_distance(at, polePoint) <= tol)) return false;
  double from[2], to[2];
  unstretched(from, prev.uv);
  unstretched(to, next.uv);
  if (!sampleSide(row, from, to)) return false;
  for (VornUVNode& n : *row) n.uv[1] = stretch.forward(n.uv[1]);
  row->insert(row->begin(), prev);
  row->push_back(next);
  const std::vector<VornUVNode>& r = *row;
  // The row is a boundary for the samples as the loops are: one beyond it but nearer than the
  // distance it keeps from the loops would make a sliver against a row segment, standing across
  // the pole's fan triangle over it (a sample on the row's line lies on the surface's curve there,
  // off the chord by up to the tolerance).
  const CapRow cap{r, along, across, next.uv[along] - prev.uv[along], {1.0, vScale}};
  const double* scale = cap.scale;
  auto rowAt = [&](double x) { return cap.rowAt(x); };
  double reach = 0.0;
  for (const VornUVNode& n : r) reach = std::max(reach, (n.uv[across] - line) * side);
  for (size_t k = 0; k < dropped.size(); ++k) {
    const double* q = &interior[2 * k];
    if (dropped[k] || !(q[along] > lo && q[along] < hi)) continue;
    const double limit = k < clearance.size() ? clearance[k] : 0.0;
    if ((q[across] - line) * side >= reach + limit / scale[across]) continue;
    if (pole.shortOf(q, rowAt) > 0.0 || cap.nearRow(q, limit)) dropped[k] = 1;
  }
  return true;
}
