// uv_sampling: cells of the parameter box split across the way the surface bends until flat.
#include "vorn/mesh/uv_sampling.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"

namespace {

// Along one chain of splits the corner normals may refuse this many cells that look flat: enough
// to catch a cell whose corners and centre lie in one plane across a fold, bounded so a surface
// whose normals jump (a crease inside a face) still ends on the tolerance alone.
constexpr int kNormalBudget = 6;
// A continuous surface ends on the tolerance long before this depth (or the cell bound); it stops
// a surface with a jump from splitting one chain without end.
constexpr int kMaxDepth = 100;
// A corner normal within about 25 degrees of the cell's plane agrees with it.
constexpr double kNormalAgreement = 0.9;

}  // namespace

int vorn_normals_agree(const double* n, const VornSurface* surface, double u, double v) {
  double s[3];
  if (!surface->evalNormalUV(s, u, v)) return 1;
  const double length = vorn_vec3_length(s);
  if (length < 0.1) return 1;
  return std::fabs(vorn_vec3_dot(s, n)) / length >= kNormalAgreement ? 1 : 0;
}

int vorn_is_straight(const double* a, const double* b, const double* c, double limit) {
  double ab[3], bc[3];
  vorn_vec3_diff(ab, b, a);
  vorn_vec3_diff(bc, c, b);
  vorn_vec3_normalize(ab, ab);
  vorn_vec3_normalize(bc, bc);
  return vorn_vec3_dot(ab, bc) > limit ? 1 : 0;
}

VornUVSampler::VornUVSampler(const VornSurface* s, double tolerance, double cos) : surface(s), tol(tolerance), cosine(cos) {}

void VornUVSampler::fail(const char* what) {
  if (!why) why = what;
}

bool VornUVSampler::sample(const double* box) {
  samples.clear();
  cellSides.clear();
  cells = 0;
  why = nullptr;
  const double width = box[2] - box[0], height = box[3] - box[1];
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    fail("the parameter box of the face is empty");
    return false;
  }
  sampleCell(kNormalBudget, false, false, &cellsU, &cellsV, box[0], box[1], box[2], box[3], 0);
  if (why) return false;
  const double e = static_cast<double>(cellsV) / height;
  vFactor = e / (static_cast<double>(cellsU) / width);
  if (!(e >= 1e-20) || !std::isfinite(vFactor) || !(vFactor > 0)) {
    fail("the parameter box of the face cannot be scaled");
    return false;
  }
  return true;
}

bool VornUVSampler::chordTest(const double* x, const double* y, const double* m, double* deviation) const {
  double foot[3];
  bool onChord = true;
  if (vorn_pt3_distance(x, y) < tol) {
    vorn_pt3_copy(foot, x);
  } else {
    double s = 0.0;
    vorn_pt3_project_on_line(foot, &s, x, y, m);
    if (s < 0) vorn_pt3_copy(foot, x), onChord = false;
    if (s > 1) vorn_pt3_copy(foot, y), onChord = false;
  }
  const double d = vorn_pt3_distance(foot, m);
  *deviation = std::max(*deviation, d);
  return onChord && d < tol;
}

void VornUVSampler::sampleCell(int budget, bool splitU, bool splitV, uint64_t* countU, uint64_t* countV, double ua,
                               double va, double ub, double vb, int depth) {
  *countU = *countV = 1;
  if (why) return;
  if (++cells > maxCells) return fail("the surface needs more samples than a face may take for the tolerance");
  if (depth > kMaxDepth) return fail("the surface does not become flat however finely it is divided");
  if (skipCell && skipCell(ua, va, ub, vb)) return;
  const double um = 0.5 * (ua + ub), vm = 0.5 * (va + vb);
  double paa[3], pab[3], pba[3], pbb[3], pc[3];
  // A cell the surface cannot evaluate gives no samples; the facets over it are measured later.
  if (!surface->evalUV(paa, ua, va) || !surface->evalUV(pab, ua, vb) || !surface->evalUV(pba, ub, va) ||
      !surface->evalUV(pbb, ub, vb) || !surface->evalUV(pc, um, vm)) {
    return;
  }
  // The longer u side A and the longer v side B span the cell's plane from their shared corner K.
  double uEdgeA[3], uEdgeB[3], vEdgeA[3], vEdgeB[3];
  vorn_vec3_diff(uEdgeA, pba, paa);
  vorn_vec3_diff(uEdgeB, pbb, pab);
  vorn_vec3_diff(vEdgeA, pab, paa);
  vorn_vec3_diff(vEdgeB, pbb, pba);
  const bool aAtVb = vorn_vec3_length(uEdgeB) > vorn_vec3_length(uEdgeA);
  const bool bAtUb = vorn_vec3_length(vEdgeB) > vorn_vec3_length(vEdgeA);
  const double* a = aAtVb ? uEdgeB : uEdgeA;
  const double* b = bAtUb ? vEdgeB : vEdgeA;
  const double uOfB = bAtUb ? ub : ua, vOfA = aAtVb ? vb : va;
  const double* k = aAtVb ? (bAtUb ? pbb : pab) : (bAtUb ? pba : paa);
  const double* c = aAtVb ? (bAtUb ? paa : pba) : (bAtUb ? pab : pbb);
  double n[3];
  vorn_vec3_cross(n, a, b);
  bool planar = false;
  if (vorn_vec3_length(n) >= 1e-20) {
    vorn_vec3_normalize(n, n);
    planar = true;
    if (budget > 0) {
      const double corners[4][2] = {{ua, va}, {ua, vb}, {ub, va}, {ub, vb}};
      for (const auto& q : corners) {
        if (!vorn_normals_agree(n, surface, q[0], q[1])) {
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
  double m[3];
  if (vorn_vec3_length(a) < tol) {
    if (surface->evalUV(m, um, vOfA) && vorn_pt3_distance(m, k) <= tol) tinyU = true;
    else planar = false;
  }
  if (vorn_vec3_length(b) < tol) {
    if (surface->evalUV(m, uOfB, vm) && vorn_pt3_distance(m, k) <= tol) tinyV = true;
    else planar = false;
  }
  if (tinyU && tinyV) return;
  if (planar) {
    double kc[3], kp[3];
    vorn_vec3_diff(kc, c, k);
    vorn_vec3_diff(kp, pc, k);
    if (vorn_vec3_length(kc) > vorn_vec3_length(kp) && std::fabs(vorn_vec3_dot(kc, n)) < tol &&
        std::fabs(vorn_vec3_dot(kp, n)) < tol && vorn_is_straight(k, pc, c, cosine)) {
      if (splitU && splitV && (!keepCentre || keepCentre(um, vm))) {
        samples.push_back(um);
        samples.push_back(vm);
        cellSides.push_back(ub - ua);
        cellSides.push_back(vb - va);
      }
      return;
    }
  }
  // Split across the parameter lines that are not straight within the tolerance.
  double m1[3], m2[3], m3[3], m4[3];
  if (!surface->evalUV(m1, um, va) || !surface->evalUV(m2, um, vb) || !surface->evalUV(m3, ua, vm) ||
      !surface->evalUV(m4, ub, vm)) {
    return;
  }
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
  } else {
    inU = uDeviation > vDeviation;
  }
  uint64_t lowU, lowV, highU, highV;
  if (inU) {
    sampleCell(budget, true, splitV, &lowU, &lowV, ua, va, um, vb, depth + 1);
    sampleCell(budget, true, splitV, &highU, &highV, um, va, ub, vb, depth + 1);
    *countU = lowU + highU;
    *countV = std::max(lowV, highV);
  } else {
    sampleCell(budget, splitU, true, &lowU, &lowV, ua, va, ub, vm, depth + 1);
    sampleCell(budget, splitU, true, &highU, &highV, ua, vm, ub, vb, depth + 1);
    *countU = std::max(lowU, highU);
    *countV = lowV + highV;
  }
}
