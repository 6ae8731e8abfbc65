// uv_sampling: cells of the parameter box split across the way the surface bends until flat.
#include "vorn/mesh/uv/uv_sampling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_spare.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/face/cell_foresight.h"
#include "vorn/mesh/uv/uv_creases.h"

namespace {

// Along one chain of splits the corner normals may refuse this many cells that look flat: enough
// to catch a cell whose corners and centre lie in one plane across a fold, bounded so a surface
// whose normals jump (a crease inside a face) still ends on the tolerance alone.
constexpr int kNormalBudget = 6;
// A continuous surface ends on the tolerance long before this depth (or the cell bound); it stops
// a surface with a jump from splitting one chain without end.
constexpr int kMaxDepth = 100;
// A corner on a crease line has its normal taken this share of the cell's side inside the cell:
// a normal by differences reaches a step to either side, across the line when taken near it.
constexpr double kInsideCrease = 0.25;
// A corner normal within about 25 degrees of the cell's plane agrees with it.
constexpr double kNormalAgreement = 0.9;
// How far over a bound the foreseen need must be to fail the sampling. Where bends of opposite
// sense cancel at a cell's centre (the inside of a torus) the cell passes as flat with its sides
// straying: the splitting took as few as two thirds of the cells foreseen there, and the
// refinement after it puts back the points it left out, so the points the face ends with came to
// at least 0.95 of the foreseen samples on spheres, tori and spline patches.
constexpr double kCellsMargin = 2.0;
constexpr double kSamplesMargin = 1.25;

// The unit normal n against a surface normal s of the given length; a normal too short to trust
// has nothing to disagree with.
bool normalAgrees(const double* n, const double* s, double length) {
  if (length < 0.1) return true;
  return std::fabs(vorn_vec3_dot(s, n)) / length >= kNormalAgreement;
}

// a - b for the cell test's points, which always exist: the point helpers test each argument for
// null, a good share of a cell's own cost.
inline void cornerDiff(double* out, const double* a, const double* b) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

// vorn_is_straight for the cell test's points, which always exist: inline, with the same
// arithmetic as the point helpers (which test each argument for null), as a call per accepted cell
// cost about as much as the test.
__attribute__((always_inline)) inline void unitOf(double* v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len <= DBL_MIN) {
    v[0] = v[1] = v[2] = 0.0;
    return;
  }
  const double inv = 1.0 / len;
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
}

__attribute__((always_inline)) inline bool isStraight(const double* a, const double* b, const double* c, double limit) {
  double ab[3], bc[3];
  cornerDiff(ab, b, a);
  cornerDiff(bc, c, b);
  unitOf(ab);
  unitOf(bc);
  return ab[0] * bc[0] + ab[1] * bc[1] + ab[2] * bc[2] > limit;
}

// How far a cell's corners are from one plane: the distance between the middles of its diagonals.
double twistOf(const double* paa, const double* pab, const double* pba, const double* pbb) {
  double d1[3], d2[3];
  vorn_pt3_midpoint(d1, paa, pbb);
  vorn_pt3_midpoint(d2, pab, pba);
  return vorn_pt3_distance(d1, d2);
}

}  // namespace

int vorn_normals_agree(const double* n, const VornSurface* surface, double u, double v) {
  double s[3];
  if (!surface->evalNormalUV(s, u, v)) return 1;
  return normalAgrees(n, s, vorn_vec3_length(s)) ? 1 : 0;
}

int vorn_is_straight(const double* a, const double* b, const double* c, double limit) {
  return isStraight(a, b, c, limit) ? 1 : 0;
}

namespace {
struct SamplesSpare {};
struct CellSidesSpare {};
struct CellSpansSpare {};
struct InsideCellSpare {};
}  // namespace

VornUVSampler::VornUVSampler(const VornSurface* s, double tolerance, double cos) : surface(s), tol(tolerance), cosine(cos) {
  vorn_take_thread_spare<SamplesSpare>(&samples);
  vorn_take_thread_spare<CellSidesSpare>(&cellSides);
  vorn_take_thread_spare<CellSpansSpare>(&cellSpans);
  vorn_take_thread_spare<InsideCellSpare>(&insideCell);
}

VornUVSampler::~VornUVSampler() {
  keepSamples(&samples);
  vorn_keep_thread_spare<CellSidesSpare>(&cellSides);
  vorn_keep_thread_spare<CellSpansSpare>(&cellSpans);
  vorn_keep_thread_spare<InsideCellSpare>(&insideCell);
}

void VornUVSampler::keepSamples(std::vector<double>* samples) { vorn_keep_thread_spare<SamplesSpare>(samples); }

void VornUVSampler::fail(const char* what) {
  if (!why) why = what;
}

bool VornUVSampler::sample(const double* box) {
  samples.clear();
  cellSides.clear();
  cellSpans.clear();
  insideCell.clear();
  cells = 0;
  why = nullptr;
  std::copy(box, box + 4, this->box);
  const double width = box[2] - box[0], height = box[3] - box[1];
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    fail("the parameter box of the face is empty");
    return false;
  }
  cellsU = cellsV = 1;
  Corner corner[4];
  const double at[4][2] = {{box[0], box[1]}, {box[0], box[3]}, {box[2], box[1]}, {box[2], box[3]}};
  bool evaluated = true;
  for (int k = 0; k < 4 && evaluated; ++k) {
    corner[k].normal = 0;
    evaluated = surface->evalUV(corner[k].p, at[k][0], at[k][1]);
  }
  // A box the surface cannot evaluate at its corners gives no samples; the facets over it are
  // measured later.
  if (evaluated) {
    const Cell root{box[0], box[1], box[2], box[3], {&corner[0], &corner[1], &corner[2], &corner[3]}, {nullptr, nullptr},
                    {nullptr, nullptr}};
    sampleCell(kNormalBudget, false, false, &cellsU, &cellsV, root, kAcross, 0);
  }
  if (why) return false;
  const double e = static_cast<double>(cellsV) / height;
  vFactor = e / (static_cast<double>(cellsU) / width);
  if (!(e >= 1e-20) || !std::isfinite(vFactor) || !(vFactor > 0)) {
    fail("the parameter box of the face cannot be scaled");
    return false;
  }
  return true;
}

bool VornUVSampler::foresees(const double* at) {
  if (at != box) std::copy(at, at + 4, box);
  double leaves = 0.0, twoWay = 0.0;
  foreseeCells(&leaves, &twoWay);
  // Every split tests both halves: a tree of that many leaves tests about twice as many cells.
  const double samplesBound = static_cast<double>(std::min(maxSamples, maxForeseenSamples));
  if (2.0 * leaves > kCellsMargin * static_cast<double>(maxCells) || twoWay > kSamplesMargin * samplesBound) {
    fail(kNeedsMoreSamples);
  }
  return !why;
}

void VornUVSampler::foreseeCells(double* leaves, double* twoWay) const {
  std::function<bool(double, double, double, double)> outside;
  if (placeCell) {
    outside = [this](double ua, double va, double ub, double vb) { return placeCell(ua, va, ub, vb) == kOutside; };
  }
  vorn_foresee_cells(surface, tol, box, outside, leaves, twoWay);
}

void VornUVSampler::makeRoom() {
  // Grown by hand, so a large face's arrays are advised to huge pages as they grow; eightfold,
  // as room never written costs only address space, while each move copies the samples into
  // fresh memory (doubling, the copies of a large face cost more than its sampling).
  const size_t room = std::max<size_t>(1024, 8 * insideCell.size());
  vorn_reserve_huge(samples, 2 * room);
  vorn_reserve_huge(cellSides, 2 * room);
  vorn_reserve_huge(cellSpans, room);
  vorn_reserve_huge(insideCell, room);
}

// Inline, as cornerAgrees: a split cell asks it six times.
__attribute__((always_inline)) inline bool VornUVSampler::chordTest(const double* x, const double* y, const double* m,
                                                                     double* deviation) const {
  double foot[3];
  bool onChord = true;
  const double xy[3] = {y[0] - x[0], y[1] - x[1], y[2] - x[2]};
  if (vorn_vec3_dot(xy, xy) < tol * tol) {
    foot[0] = x[0], foot[1] = x[1], foot[2] = x[2];
  } else {
    // The foot of m on the line, written out as the point helper has it (without its tests for
    // null arguments and its call): a split cell asks six of these.
    const double s = ((m[0] - x[0]) * xy[0] + (m[1] - x[1]) * xy[1] + (m[2] - x[2]) * xy[2]) /
                     (xy[0] * xy[0] + xy[1] * xy[1] + xy[2] * xy[2]);
    foot[0] = x[0] + s * xy[0], foot[1] = x[1] + s * xy[1], foot[2] = x[2] + s * xy[2];
    if (s < 0) foot[0] = x[0], foot[1] = x[1], foot[2] = x[2], onChord = false;
    if (s > 1) foot[0] = y[0], foot[1] = y[1], foot[2] = y[2], onChord = false;
  }
  const double fm[3] = {foot[0] - m[0], foot[1] - m[1], foot[2] - m[2]};
  const double d = std::sqrt(fm[0] * fm[0] + fm[1] * fm[1] + fm[2] * fm[2]);
  *deviation = std::max(*deviation, d);
  return onChord && d < tol;
}

void VornUVSampler::evaluateCornerNormal(Corner* corner, double u, double v) const {
  corner->normal = surface->evalNormalUV(corner->n, u, v) ? 1 : -1;
  if (corner->normal > 0) corner->normalLength = vorn_vec3_length(corner->n);
}

// Inline: a cell asks it of its four corners, and a corner's normal is evaluated once for the
// cells that share it, so the call cost more than the test.
__attribute__((always_inline)) inline bool VornUVSampler::cornerAgrees(const double* n, Corner* corner, double u,
                                                                       double v) const {
  if (corner->normal == 0) evaluateCornerNormal(corner, u, v);
  return corner->normal < 0 || normalAgrees(n, corner->n, corner->normalLength);
}

bool VornUVSampler::cornerAgreesBeside(const double* n, const Cell& cell, int q) const {
  const double u = q < 2 ? cell.ua : cell.ub, v = (q & 1) ? cell.vb : cell.va;
  const bool onU = creases->on(0, u), onV = creases->on(1, v);
  if (!onU && !onV) return cornerAgrees(n, cell.corner[q], u, v);
  // The normal on the cell's side of the line: the one at the line itself may be the other side's.
  const double du = kInsideCrease * (cell.ub - cell.ua), dv = kInsideCrease * (cell.vb - cell.va);
  const double at[2] = {onU ? (q < 2 ? u + du : u - du) : u, onV ? ((q & 1) ? v - dv : v + dv) : v};
  return vorn_normals_agree(n, surface, at[0], at[1]) != 0;
}

void VornUVSampler::sampleCell(int budget, bool splitU, bool splitV, uint64_t* countU, uint64_t* countV,
                               const Cell& cell, Place place, int depth) {
  *countU = *countV = 1;
  if (why) return;
  if (++cells > maxCells) return fail(kNeedsMoreSamples);
  if (cells == foreseeAfter && !foresees(box)) return;
  if (depth > kMaxDepth) return fail("the surface does not become flat however finely it is divided");
  const double ua = cell.ua, va = cell.va, ub = cell.ub, vb = cell.vb;
  if (place != kInside && placeCell) {
    place = placeCell(ua, va, ub, vb);
    if (place == kOutside) return;
  }
  const double um = 0.5 * (ua + ub), vm = 0.5 * (va + vb);
  const double* paa = cell.corner[0]->p;
  const double* pab = cell.corner[1]->p;
  const double* pba = cell.corner[2]->p;
  const double* pbb = cell.corner[3]->p;
  double pc[3];
  // A cell the surface cannot evaluate gives no samples; the facets over it are measured later.
  if (!surface->evalUV(pc, um, vm)) return;
  // The middles of the sides: (um, va), (um, vb), (ua, vm), (ub, vm), evaluated on first use
  // unless the split before already did.
  const double* middle[4] = {cell.uMiddle[0], cell.uMiddle[1], cell.vMiddle[0], cell.vMiddle[1]};
  double own[4][3];
  auto middleAt = [&](int k) -> const double* {
    if (!middle[k]) {
      const double u = k < 2 ? um : k == 2 ? ua : ub, v = k == 0 ? va : k == 1 ? vb : vm;
      if (!surface->evalUV(own[k], u, v)) return nullptr;
      middle[k] = own[k];
    }
    return middle[k];
  };
  // The longer u side A and the longer v side B span the cell's plane from their shared corner K.
  // Lengths are compared squared here and below, without a root each.
  double uEdgeA[3], uEdgeB[3], vEdgeA[3], vEdgeB[3];
  cornerDiff(uEdgeA, pba, paa);
  cornerDiff(uEdgeB, pbb, pab);
  cornerDiff(vEdgeA, pab, paa);
  cornerDiff(vEdgeB, pbb, pba);
  const double uA2 = vorn_vec3_dot(uEdgeA, uEdgeA), uB2 = vorn_vec3_dot(uEdgeB, uEdgeB);
  const double vA2 = vorn_vec3_dot(vEdgeA, vEdgeA), vB2 = vorn_vec3_dot(vEdgeB, vEdgeB);
  const bool aAtVb = uB2 > uA2;
  const bool bAtUb = vB2 > vA2;
  const double* a = aAtVb ? uEdgeB : uEdgeA;
  const double* b = bAtUb ? vEdgeB : vEdgeA;
  const double a2 = aAtVb ? uB2 : uA2, b2 = bAtUb ? vB2 : vA2, tol2 = tol * tol;
  const double* k = aAtVb ? (bAtUb ? pbb : pab) : (bAtUb ? pba : paa);
  const double* c = aAtVb ? (bAtUb ? paa : pba) : (bAtUb ? pab : pbb);
  double n[3];
  vorn_vec3_cross(n, a, b);
  bool planar = false;
  if (vorn_vec3_dot(n, n) >= 1e-40) {
    vorn_vec3_normalize(n, n);
    planar = true;
    if (budget > 0) {
      const double corners[4][2] = {{ua, va}, {ua, vb}, {ub, va}, {ub, vb}};
      for (int q = 0; q < 4; ++q) {
        if (!(creases ? cornerAgreesBeside(n, cell, q) : cornerAgrees(n, cell.corner[q], corners[q][0], corners[q][1]))) {
          --budget;
          planar = false;
          break;
        }
      }
    }
  }
  // A side shorter than the tolerance whose middle stays near it is tiny; one whose middle goes far
  // (a full period, whose ends meet) is not, and the cell cannot be flat.
  bool tinyU = false, tinyV = false;
  if (a2 < tol2) {
    const double* m = middleAt(aAtVb ? 1 : 0);
    if (m && vorn_pt3_distance(m, k) <= tol) tinyU = true;
    else planar = false;
  }
  if (b2 < tol2) {
    const double* m = middleAt(bAtUb ? 3 : 2);
    if (m && vorn_pt3_distance(m, k) <= tol) tinyV = true;
    else planar = false;
  }
  if (tinyU && tinyV) return;
  if (planar) {
    double kc[3], kp[3];
    cornerDiff(kc, c, k);
    cornerDiff(kp, pc, k);
    if (vorn_vec3_dot(kc, kc) > vorn_vec3_dot(kp, kp) && std::fabs(vorn_vec3_dot(kc, n)) < tol &&
        std::fabs(vorn_vec3_dot(kp, n)) < tol && isStraight(k, pc, c, cosine)) {
      if (splitU && splitV && (place == kInside || !keepCentre || keepCentre(um, vm))) {
        if (samples.size() / 2 >= maxSamples) return fail(kNeedsMoreSamples);
        if (samples.size() == samples.capacity()) makeRoom();
        samples.push_back(um);
        samples.push_back(vm);
        cellSides.push_back(ub - ua);
        cellSides.push_back(vb - va);
        cellSpans.push_back(std::sqrt(std::min(a2, b2)));
        insideCell.push_back(place == kInside ? 1 : 0);
      }
      return;
    }
  }
  // Split across the parameter lines that are not straight within the tolerance.
  const double* m1 = middleAt(0);
  const double* m2 = m1 ? middleAt(1) : nullptr;
  const double* m3 = m2 ? middleAt(2) : nullptr;
  const double* m4 = m3 ? middleAt(3) : nullptr;
  if (!m4) return;
  double uDeviation = 0.0, vDeviation = 0.0;
  const bool uStraight = chordTest(paa, pba, m1, &uDeviation) && chordTest(m3, m4, pc, &uDeviation) &&
                         chordTest(pab, pbb, m2, &uDeviation);
  const bool vStraight = chordTest(paa, pab, m3, &vDeviation) && chordTest(m1, m2, pc, &vDeviation) &&
                         chordTest(pba, pbb, m4, &vDeviation);
  bool inU;
  if (uStraight != vStraight) {
    inU = vStraight;
  } else if (tinyU != tinyV) {
    inU = tinyV;
  } else if (uStraight && twistOf(paa, pab, pba, pbb) > std::max(uDeviation, vDeviation)) {
    // Straight both ways, yet twisted more than bent: halving across one way only would thin it
    // into slivers as long as the cell (the twist halves with either side), so it is halved across
    // its longer sides and stays near square.
    inU = a2 >= b2;
  } else {
    inU = uDeviation > vDeviation;
  }
  // A cell across a crease line is split on it (the line across u first).
  double cut = 0.0;
  bool onCrease = false;
  if (creases) {
    if (creases->lineWithin(0, ua, ub, &cut)) {
      onCrease = inU = true;
    } else if (creases->lineWithin(1, va, vb, &cut)) {
      onCrease = true;
      inU = false;
    }
  }
  // The two corners the split adds, shared by both halves.
  Corner added[2];
  const double* addedAt[2] = {inU ? m1 : m3, inU ? m2 : m4};
  for (int q = 0; q < 2; ++q) {
    if (onCrease) {
      const double u = inU ? cut : q == 0 ? ua : ub, v = inU ? (q == 0 ? va : vb) : cut;
      if (!surface->evalUV(added[q].p, u, v)) return;
    } else {
      std::copy(addedAt[q], addedAt[q] + 3, added[q].p);
    }
    added[q].normal = 0;
  }
  // Off the middle, the halves share no side middles with the cell.
  const double* centre = onCrease ? nullptr : pc;
  const double split = onCrease ? cut : inU ? um : vm;
  Corner* const* corner = cell.corner;
  uint64_t lowU, lowV, highU, highV;
  if (inU) {
    const Cell low{ua, va, split, vb, {corner[0], corner[1], &added[0], &added[1]}, {nullptr, nullptr}, {m3, centre}};
    const Cell high{split, va, ub, vb, {&added[0], &added[1], corner[2], corner[3]}, {nullptr, nullptr}, {centre, m4}};
    sampleCell(budget, true, splitV, &lowU, &lowV, low, place, depth + 1);
    sampleCell(budget, true, splitV, &highU, &highV, high, place, depth + 1);
    *countU = lowU + highU;
    *countV = std::max(lowV, highV);
  } else {
    const Cell low{ua, va, ub, split, {corner[0], &added[0], corner[2], &added[1]}, {m1, centre}, {nullptr, nullptr}};
    const Cell high{ua, split, ub, vb, {&added[0], corner[1], &added[1], corner[3]}, {centre, m2}, {nullptr, nullptr}};
    sampleCell(budget, splitU, true, &lowU, &lowV, low, place, depth + 1);
    sampleCell(budget, splitU, true, &highU, &highV, high, place, depth + 1);
    *countU = std::max(lowU, highU);
    *countV = lowV + highV;
  }
}
