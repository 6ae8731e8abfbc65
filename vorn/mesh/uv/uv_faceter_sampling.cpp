// VornUVFaceter's sampling of the domain: a lattice of cells halved across their bend, or the
// centres of cells split until flat with v stretched so they come out square.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/mix_bits.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/uv/uv_creases.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"
#include "vorn/mesh/uv/uv_sampling.h"

namespace {

// Halvings of a domain cell are bounded so a surface that never meets the tolerance (a kink, a
// bad evaluation) still ends.
constexpr int kMaxCellDepth = 10;
constexpr int kBaseCells = 4;
// Most length to width of a sampling cell in space (by the v scale).
constexpr double kMaxCellAspect = 2.0;
// Flat-cell sampling puts points into the triangulation nudged by at most half this part of the
// box, chosen by their place on a lattice of this many steps across it.
constexpr double kNudge = 1e-10;
constexpr double kNudgeLattice = 1073741824.0;
// A loop node this share of the box's side from a crease line, with its vertex within this share
// of the tolerance of the surface on the line, is put on the line: the solver leaves a corner of
// the profile a rounding step beside the fold, and the triangles between it and the line were
// split on as folds down to nothing.
constexpr double kCreaseSnap = 1e-6;
constexpr double kCreaseSnapShare = 1e-2;
// A flat cell's centre nearer the loops than this part of the cell's smaller side is left out: it
// would make slivers against a boundary segment, or land on one and split the neighbour's edge.
constexpr double kSampleClearance = 0.1;
// The centres of cells wholly inside the loops are taken without a distance test.
static_assert(kSampleClearance <= 0.5, "an inside cell's centre is half its shorter side from the loops");

// std::round (halves away from zero) without a libm call per sample, for magnitudes below 2^62;
// larger ones and NaN come back as they are. Only a zero's sign may differ.
double roundHalfAway(double x) {
  if (!(std::fabs(x) < 0x1p62)) return x;
  // Towards zero, then the part cut off: both exact below 2^62.
  const double whole = static_cast<double>(static_cast<int64_t>(x));
  const double part = x - whole;
  return part >= 0.5 ? whole + 1.0 : part <= -0.5 ? whole - 1.0 : whole;
}

}  // namespace

// On a face cut from a small part of a wildly curved surface, splitting the cells outside its loops
// would be most of the sampling's work.
// A cell wholly inside them has only inside cells within it, which are then not tested again.
VornUVSampler::Place VornUVFaceter::placeOfCell(double ua, double va, double ub, double vb) const {
  const double uc = 0.5 * (ua + ub), vc = 0.5 * (va + vb), reach = 0.5 * std::hypot(ub - ua, (vb - va) * vScale);
  if (grid.within(uc, vc, reach)) return VornUVSampler::kAcross;
  return inside(uc, vc) ? VornUVSampler::kInside : VornUVSampler::kOutside;
}

bool VornUVFaceter::cellOutsideLoops(double ua, double va, double ub, double vb) const {
  return placeOfCell(ua, va, ub, vb) == VornUVSampler::kOutside;
}

// Cells over the polygons' box, halved while the middle of a side strays from its chord or the
// middle of the cell from its corners' mean by more than the tolerance. A cell is halved only
// across the way it bends (a cylinder's cells stay long along its straight lines), and when only
// its middle strays, across the way that bends most, so both ways end near the tolerance; a
// twist with straight sides halves both ways.
void VornUVFaceter::sampleCell(uint64_t i, uint64_t j, uint64_t su, uint64_t sv, int depth) {
  const VornLatticeLines& lines = latticeLines;
  const double u0 = lines.at(0, static_cast<double>(i)), u1 = lines.at(0, static_cast<double>(i + su));
  const double v0 = lines.at(1, static_cast<double>(j)), v1 = lines.at(1, static_cast<double>(j + sv));
  bool splitU = false, splitV = false;
  if (sampledKeys.size() >= kMaxSamples) {
    overBudget = true;
    return;
  }
  // A cell wholly outside the loops would only give samples that are dropped below.
  if (cellOutsideLoops(u0, v0, u1, v1)) return;
  const double uc = 0.5 * (u0 + u1), vc = 0.5 * (v0 + v1);
  if ((su > 1 || sv > 1) && depth < 2 * kMaxCellDepth) {
    double c[4][3], m[3], e[3], avg[3];
    surface->evalUV(c[0], u0, v0);
    surface->evalUV(c[1], u1, v0);
    surface->evalUV(c[2], u1, v1);
    surface->evalUV(c[3], u0, v1);
    surface->evalUV(m, uc, vc);
    for (int k = 0; k < 3; ++k) avg[k] = 0.25 * (c[0][k] + c[1][k] + c[2][k] + c[3][k]);
    const double centre = vorn_pt3_distance(m, avg);
    // Sides 0 and 2 run along u, 1 and 3 along v.
    const double mids[4][2] = {{uc, v0}, {u1, vc}, {uc, v1}, {u0, vc}};
    double along[2] = {0.0, 0.0};
    for (int s = 0; s < 4; ++s) {
      surface->evalUV(e, mids[s][0], mids[s][1]);
      vorn_pt3_midpoint(avg, c[s], c[(s + 1) % 4]);
      along[s & 1] = std::max(along[s & 1], vorn_pt3_distance(e, avg));
    }
    splitU = along[0] > tol;
    splitV = along[1] > tol;
    if (centre > tol && !splitU && !splitV) {
      if (along[0] < 0.25 * centre && along[1] < 0.25 * centre) {
        splitU = splitV = true;
      } else {
        (along[0] >= along[1] ? splitU : splitV) = true;
      }
    }
    // Long thin cells give the triangulation long thin triangles whose sides cross several
    // neighbouring columns and stray; a cell stays within kMaxCellAspect of square.
    if (splitU != splitV) {
      const double lu = u1 - u0, lv = (v1 - v0) * vScale;
      if (splitU && lv > kMaxCellAspect * 0.5 * lu) splitV = true;
      if (splitV && lu > kMaxCellAspect * 0.5 * lv) splitU = true;
    }
    // A way already at the lattice's finest halves the other way instead.
    if (splitU && su < 2) splitU = false, splitV = sv > 1;
    if (splitV && sv < 2) splitV = false, splitU = splitU || su > 1;
  }
  if (splitU || splitV) {
    uint64_t hu = splitU ? su / 2 : su, hv = splitV ? sv / 2 : sv;
    // A cell across a crease line is split on it, not at its middle (see lattice_lines.h).
    uint64_t line = 0;
    if (lines.creaseWithin(0, i, i + su, &line)) splitU = true, hu = line - i;
    if (lines.creaseWithin(1, j, j + sv, &line)) splitV = true, hv = line - j;
    const uint64_t restU = splitU ? su - hu : su, restV = splitV ? sv - hv : sv;
    sampleCell(i, j, hu, hv, depth + 1);
    if (splitU) sampleCell(i + hu, j, restU, hv, depth + 1);
    if (splitV) sampleCell(i, j + hv, hu, restV, depth + 1);
    if (splitU && splitV) sampleCell(i + hu, j + hv, restU, restV, depth + 1);
    return;
  }
  const double spacing = std::min(u1 - u0, (v1 - v0) * vScale);
  const uint64_t corners[4][2] = {{i, j}, {i + su, j}, {i, j + sv}, {i + su, j + sv}};
  for (const auto& k : corners) {
    const uint64_t key = k[0] * (lattice + 1) + k[1];
    sampledKeys.push_back(key);
    // A small fixed nudge per lattice point keeps three samples from lying exactly on one line,
    // which the triangulator can leave as a zero-area triangle. The key is mixed through a full
    // finaliser: a plain multiplication nudges evenly spaced keys by evenly spaced amounts, which
    // puts them back on one line. A point on a crease line stays on it.
    const uint64_t h = vorn_mix_bits(key + 0x9E3779B97F4A7C15ull) >> 40;
    const double ju = lines.crease(0, k[0]) ? 0.0 : (static_cast<double>(h & 0xfff) / 4096.0 - 0.5) * 0.25;
    const double jv = lines.crease(1, k[1]) ? 0.0 : (static_cast<double>((h >> 12) & 0xfff) / 4096.0 - 0.5) * 0.25;
    const double u = lines.at(0, static_cast<double>(k[0]) + ju), v = lines.at(1, static_cast<double>(k[1]) + jv);
    interior.push_back(u);
    interior.push_back(v);
    interiorSpacing.push_back(spacing);
  }
}

void VornUVFaceter::sampleLattice() {
  grid.build(polys, vScale);
  lattice = static_cast<uint64_t>(kBaseCells) << kMaxCellDepth;
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, nullptr);
  latticeLines.build(box, lattice, creases.empty() ? nullptr : &creases);
  const uint64_t base = lattice / kBaseCells;
  for (uint64_t i = 0; i < static_cast<uint64_t>(kBaseCells); ++i) {
    for (uint64_t j = 0; j < static_cast<uint64_t>(kBaseCells); ++j) sampleCell(i * base, j * base, base, base, 0);
  }
  // A lattice corner shared by neighbouring cells is one sample; only those inside the loops stay.
  {
    std::unordered_set<uint64_t> seen;
    std::vector<double> kept, keptSpacing;
    for (size_t k = 0; k < sampledKeys.size(); ++k) {
      if (!seen.insert(sampledKeys[k]).second) continue;
      if (!inside(interior[2 * k], interior[2 * k + 1])) continue;
      kept.push_back(interior[2 * k]);
      kept.push_back(interior[2 * k + 1]);
      keptSpacing.push_back(interiorSpacing[k]);
    }
    interior.swap(kept);
    interiorSpacing.swap(keptSpacing);
  }
  // Points too near the boundary would split its constraints or make slivers.
  std::vector<double> kept, clearance;
  for (size_t k = 0; k < interiorSpacing.size(); ++k) {
    const double limit = 0.3 * interiorSpacing[k];
    if (boundaryDistance(interior[2 * k], interior[2 * k + 1], limit) > limit) {
      kept.push_back(interior[2 * k]);
      kept.push_back(interior[2 * k + 1]);
      clearance.push_back(limit);
    }
  }
  interior.swap(kept);
  if (!overBudget) addPoleCaps(clearance);
}

// The loops' links in the plane with their ends in space and how far their middles sag off the
// surface; links at a pole (one vertex at both ends) lie on it.
const VornChordClearance& VornUVFaceter::loopChords() {
  chordClearance.clear();
  std::vector<double> at;
  for (const VornUVLoop& poly : polys) {
    const std::vector<VornUVNode>& p = poly.nodes;
    const size_t m = p.size();
    at.assign(3 * m, 0.0);
    std::vector<char> placed(m, 0);
    mesh->lock();
    const uint32_t vertexCount = mesh->vertices.count() / 3;
    for (size_t i = 0; i < m; ++i) {
      const int32_t v = p[i].vertex;
      if (v < 0 || static_cast<uint32_t>(v) >= vertexCount) continue;
      std::copy_n(&mesh->vertices[3 * static_cast<uint32_t>(v)], 3, &at[3 * i]);
      placed[i] = 1;
    }
    mesh->unlock();
    for (size_t i = 0; i < m; ++i) {
      const size_t j = i + 1 == m ? 0 : i + 1;
      if (!placed[i] || !placed[j] || p[i].vertex == p[j].vertex || p[i].isPole() || p[j].isPole()) continue;
      double middle[2] = {0.5 * (p[i].uv[0] + p[j].uv[0]), 0.5 * (p[i].uv[1] + p[j].uv[1])}, on[3], chord[3];
      unstretched(middle, middle);
      if (!surface->eval(on, middle)) continue;
      vorn_pt3_midpoint(chord, &at[3 * i], &at[3 * j]);
      chordClearance.add(p[i].uv, p[j].uv, &at[3 * i], &at[3 * j], vorn_pt3_distance(on, chord));
    }
  }
  return chordClearance;
}

// Samples where the domain needs interior points, and the v factor of the triangulation from the
// finest cell counts. Samples go in only where they lie inside the loops and clear of them: one on
// a boundary segment would split the neighbour face's edge there.
bool VornUVFaceter::sampleFlatCells() {
  // Few interior points leave ties between boundary points: every point goes into the
  // triangulation nudged by a tiny amount fixed by where it lies in the box, so four points on one
  // circle (a rectangle of edge points, a row of samples) are not a tie that the last bits of their
  // solved parameters decide, and a part gives the same triangles in any length unit. The loops
  // themselves are moved, so inside tests see what the triangulation sees; points at one parameter
  // point get one nudge and stay one point.
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, nullptr);
  if (box[2] > box[0] && box[3] > box[1]) {
    for (VornUVLoop& poly : polys) {
      for (VornUVNode& n : poly.nodes) nudge(n.uv, &creases);
    }
  }
  grid.build(polys, vScale);
  VornUVSampler sampler(surface, tol, mesh->options.normalCosine);
  // A cell wholly outside the loops gives no sample.
  sampler.placeCell = [this](double ua, double va, double ub, double vb) { return placeOfCell(ua, va, ub, vb); };
  sampler.keepCentre = [&](double u, double v) { return inside(u, v); };
  if (!creases.empty()) sampler.creases = &creases;
  // The samples are bounded by the cells tested, not by the points the refinement may add: a
  // sphere of radius 1 at a tolerance of 1e-6 takes 5.6 million samples and meshes soundly. Only
  // the look ahead is held to those points, as for a face without loops (boundsFitFace): a face
  // within loops foreseen to need more fails once its sampling is large enough to look ahead, not
  // after testing the most cells a sampling may (a hemisphere at 1e-7 of its size: 9 s, 800 MB).
  sampler.maxForeseenSamples = static_cast<uint64_t>(kMaxRefinePoints);
  if (!sampler.sample(box)) return fail(sampler.failure());
  // From here on the face lives in the plane of the triangulation: v is stretched band by band so
  // that the cells sampled there come out near square, and the loops, the box and the samples are
  // moved into it; the surface is evaluated through the map back.
  stretch.build(box[1], box[3], VornVStretch::bandsFor(sampler.cellsV), sampler.samples, sampler.cellSides,
                sampler.vFactor);
  for (VornUVLoop& poly : polys) {
    for (VornUVNode& n : poly.nodes) n.uv[1] = stretch.forward(n.uv[1]);
  }
  box[1] = stretch.lowImage(), box[3] = stretch.highImage();
  vScale = 1.0;
  grid.build(polys, vScale);
  const VornChordClearance& chords = loopChords();
  // The samples kept are moved down in their own array: a large face's samples are not copied
  // into fresh memory.
  interior.swap(sampler.samples);
  size_t kept = 0;
  for (size_t k = 0; k < interior.size() / 2; ++k) {
    const double v = interior[2 * k + 1];
    double uv[2] = {interior[2 * k], stretch.forward(v)};
    // The centre of a cell wholly inside the loops is at least half its shorter side from them.
    // One across them was kept inside the loops as they run between their points before the
    // stretch, which bends them a little: it is asked again as the triangulation will see it.
    const double limit =
        kSampleClearance * std::min(sampler.cellSides[2 * k], sampler.cellSides[2 * k + 1] * stretch.slopeAt(v));
    if (!sampler.insideCell[k] && (boundaryDistance(uv[0], uv[1], limit) <= limit || !inside(uv[0], uv[1]))) continue;
    // Cells finer than the loops' links (a surface sampled for its turn at a coarse tolerance)
    // leave samples nearer a link than it sags; only those of such cells within reach of the loops
    // are asked.
    // A centre of a cell inside the loops keeps half the cell's shorter side from them.
    const double spaceClearance = (sampler.insideCell[k] ? 0.5 : kSampleClearance) * sampler.cellSpans[k];
    if (chords.mayReach(spaceClearance)) {
      // How far that is in the plane, by the cell's own scale, twice over as a cell is not square
      // in space.
      const double reach = 2.0 * limit * chords.spaceReach() / (kSampleClearance * sampler.cellSpans[k]);
      double p[3];
      if (boundaryDistance(uv[0], uv[1], reach) <= reach && surface->evalUV(p, interior[2 * k], v) &&
          chords.tooNear(uv, p)) {
        continue;
      }
    }
    nudge(uv);
    interior[2 * kept] = uv[0];
    interior[2 * kept + 1] = uv[1];
    // The cell sides read last were at 2 k and 2 k + 1, at or past kept: the clearance takes their
    // place.
    sampler.cellSides[kept] = limit;
    ++kept;
  }
  interior.resize(2 * kept);
  addPoleCaps(sampler.cellSides);
  return true;
}

void VornUVFaceter::snapOntoCreases(VornUVLoop* loop, const VornUVCreases& creases) const {
  std::vector<VornUVNode>& nodes = loop->nodes;
  const size_t count = nodes.size();
  for (size_t i = 0; i < count; ++i) {
    VornUVNode& node = nodes[i];
    if (node.isPole() || node.vertex < 0) continue;
    for (int axis = 0; axis < 2; ++axis) {
      double line;
      const double reach = kCreaseSnap * (box[axis + 2] - box[axis]);
      if (!creases.lineNear(axis, node.uv[axis], reach, &line) || node.uv[axis] == line) continue;
      // Only where no neighbour lies between the node and the line (the loop keeps its order) and
      // the vertex lies on the surface there.
      const double lo = std::min(line, node.uv[axis]), hi = std::max(line, node.uv[axis]);
      bool between = false;
      for (size_t k : {(i + count - 1) % count, (i + 1) % count}) {
        const double x = nodes[k].uv[axis];
        between = between || (k != i && !nodes[k].isPole() && x > lo && x < hi);
      }
      if (between) continue;
      double uv[2] = {node.uv[0], node.uv[1]}, p[3];
      uv[axis] = line;
      mesh->getVertex(p, node.vertex);
      if (distanceAt(uv, p) <= kCreaseSnapShare * tol) node.uv[axis] = line;
    }
  }
}

void VornUVFaceter::nudge(double* uv, const VornUVCreases* creases) const {
  // A point on a crease line stays on it: moved off, the triangles beside it straddle the line.
  const double was[2] = {uv[0], uv[1]};
  nudge(uv);
  for (int axis = 0; axis < 2 && creases; ++axis) {
    if (creases->on(axis, was[axis])) uv[axis] = was[axis];
  }
}

void VornUVFaceter::nudge(double* uv) const {
  const double width = box[2] - box[0], height = box[3] - box[1];
  // The nearest point of a fine lattice of the box, the same in any length unit (rounding, not
  // flooring: round values such as a quarter of the box lie on the lattice, and noise must not
  // move them to the step below).
  const double place[2] = {roundHalfAway((uv[0] - box[0]) / width * kNudgeLattice),
                           roundHalfAway((uv[1] - box[1]) / height * kNudgeLattice)};
  // Far outside the box (or not a number) there is no lattice point to convert: no nudge.
  if (!(std::fabs(place[0]) < 0x1p62) || !(std::fabs(place[1]) < 0x1p62)) return;
  const uint64_t h = vorn_mix_bits(static_cast<uint64_t>(static_cast<int64_t>(place[0])) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<uint64_t>(static_cast<int64_t>(place[1])));
  uv[0] += kNudge * (static_cast<double>(h & 0xffffff) / 16777216.0 - 0.5) * width;
  uv[1] += kNudge * (static_cast<double>((h >> 24) & 0xffffff) / 16777216.0 - 0.5) * height;
}
