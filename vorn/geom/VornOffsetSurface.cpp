// The offset surface and its solver: subdivision of the basis rectangle by the boxes of nine offset
// points, handing over to the basis solver once the offset directions agree.
#include "vorn/geom/VornOffsetSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"

namespace {
// Halvings of the basis rectangle before a search gives up: 2^-50 of a range in each direction is
// below any tolerance a model can carry, and a point far off the surface would otherwise halve for
// ever.
constexpr int kMaxOffsetDepth = 100;
// Patches one search may visit: where many patches' boxes hold the point (near a pole) the halving
// branches, and the depth bound alone would let it run for ever.
constexpr int kMaxOffsetPatches = 20000;
// Patches each point adds to what one solver's searches may visit in all (a search that finds its
// point visits a few hundred): a folded basis whose every point runs to the bound above would take
// many seconds for the points of one face before that face fails.
constexpr uint64_t kOffsetPatchesPerPoint = 1000;
}  // namespace

VornOffsetSurface::~VornOffsetSurface() { delete basis; }

bool VornOffsetSurface::eval(double* out, const double* uv) const {
  double p[3], n[3];
  if (!basis->eval(p, uv) || !basis->evalNormal(n, uv)) return false;
  for (int k = 0; k < 3; ++k) out[k] = p[k] + distance * n[k];
  return true;
}

namespace {
// The parameter step of a difference in one direction: a millionth of the range, or of the
// parameter's size where the surface is open that way.
double difference_step(bool hasMin, bool hasMax, double lo, double hi, double at) {
  if (hasMin && hasMax && hi > lo) return 1e-6 * (hi - lo);
  return 1e-6 * std::fmax(1.0, std::fabs(at));
}
}  // namespace

bool VornOffsetSurface::evalNormal(double* out, const double* uv) const {
  if (!basis->evalNormal(out, uv)) return false;
  if (distance == 0.0) return true;
  // Central differences of the basis points and normals, one-sided at a bound: the offset's
  // tangents are those of the basis plus the distance times the normal's.
  double tangent[2][3], offsetTangent[2][3];
  for (int dir = 0; dir < 2; ++dir) {
    const bool hasMin = dir ? hasVMin() : hasUMin(), hasMax = dir ? hasVMax() : hasUMax();
    const double lo = dir ? getVMin() : getUMin(), hi = dir ? getVMax() : getUMax();
    const double h = difference_step(hasMin, hasMax, lo, hi, uv[dir]);
    double a[2] = {uv[0], uv[1]}, b[2] = {uv[0], uv[1]};
    a[dir] = hasMin ? std::fmax(lo, uv[dir] - h) : uv[dir] - h;
    b[dir] = hasMax ? std::fmin(hi, uv[dir] + h) : uv[dir] + h;
    double pa[3], pb[3], na[3], nb[3];
    if (!(b[dir] > a[dir]) || !basis->eval(pa, a) || !basis->eval(pb, b) || !basis->evalNormal(na, a) ||
        !basis->evalNormal(nb, b))
      return true;
    for (int k = 0; k < 3; ++k) {
      tangent[dir][k] = pb[k] - pa[k];
      offsetTangent[dir][k] = tangent[dir][k] + distance * (nb[k] - na[k]);
    }
  }
  double basisCross[3], offsetCross[3];
  vorn_vec3_cross(basisCross, tangent[0], tangent[1]);
  vorn_vec3_cross(offsetCross, offsetTangent[0], offsetTangent[1]);
  if (vorn_vec3_dot(basisCross, out) * vorn_vec3_dot(offsetCross, out) < 0.0)
    for (int k = 0; k < 3; ++k) out[k] = -out[k];
  return true;
}

VornSurfaceSolver* VornOffsetSurface::makeSolver(double tol) const { return new VornOffsetSurfaceSolver(this, tol); }

VornOffsetSurfaceSolver::VornOffsetSurfaceSolver(const VornOffsetSurface* s, double tol)
    : tolerance(tol), surface(s), basisSolver(s->basis->makeSolver(tol)), patchBudget(kMaxOffsetPatches) {}

VornOffsetSurfaceSolver::~VornOffsetSurfaceSolver() { delete basisSolver; }

struct VornOffsetSurfaceSolver::Search {
  const double* point;
  double tol;
  double best = kVornUnset;
  double* uv;
  double* dist;
  int patches = 0;
  int patchLimit = kMaxOffsetPatches;
};

int VornOffsetSurfaceSolver::takePatchLimit() const {
  return static_cast<int>(std::min<uint64_t>(kMaxOffsetPatches, patchBudget));
}

void VornOffsetSurfaceSolver::spendPatches(int patches) {
  patchBudget -= std::min<uint64_t>(patchBudget, static_cast<uint64_t>(patches));
}

bool VornOffsetSurfaceSolver::search(Search& s, double ulo, double uhi, double vlo, double vhi, int depth) {
  if (depth > kMaxOffsetDepth || ++s.patches > s.patchLimit) return false;
  const double d = surface->distance;
  const double um = (ulo + uhi) * 0.5, vm = (vlo + vhi) * 0.5;
  VornBox3 bq, bn;
  for (double u : {ulo, um, uhi})
    for (double v : {vlo, vm, vhi}) {
      double p[3], n[3];
      if (!surface->basis->evalUV(p, u, v) || !surface->basis->evalNormalUV(n, u, v)) continue;
      const double q[3] = {p[0] + d * n[0], p[1] + d * n[1], p[2] + d * n[2]};
      vorn_box3_add(&bq, q);
      vorn_box3_add(&bn, n);
    }
  // The nine points' box misses the bulge of the patch between them, which would lose points near
  // a patch's edges; a quarter of its diagonal covers the bulge of any patch turning less than a
  // right angle, and the tolerance covers rounding on the edges. A patch turning further (a whole
  // turn of a cylinder, whose nine points may lie on one line) is halved without the test.
  const bool turnsFar = vorn_box3_diagonal(bn) >= std::sqrt(2.0);
  if (turnsFar || vorn_box3_contains(&bq, s.point, 0.25 * vorn_box3_diagonal(bq) + s.tol)) {
    if (s.tol > vorn_box3_diagonal(bq)) {
      s.uv[0] = um;
      s.uv[1] = vm;
      return true;
    }
    // |d|: with a negative distance every patch passed this test and the point went to the basis
    // solver moved along the mean normal of the whole surface.
    if (s.tol > vorn_box3_diagonal(bn) * std::fabs(d)) {
      if (!basisSolver) return false;
      double n[3] = {(bn.xmin + bn.xmax) * 0.5, (bn.ymin + bn.ymax) * 0.5, (bn.zmin + bn.zmax) * 0.5};
      vorn_vec3_normalize(n, n);
      const double x[3] = {s.point[0] - d * n[0], s.point[1] - d * n[1], s.point[2] - d * n[2]};
      return basisSolver->solve(s.uv, s.dist, x);
    }
    if (uhi - ulo >= vhi - vlo)
      return search(s, ulo, um, vlo, vhi, depth + 1) || search(s, um, uhi, vlo, vhi, depth + 1);
    return search(s, ulo, uhi, vlo, vm, depth + 1) || search(s, ulo, uhi, vm, vhi, depth + 1);
  }
  if (vorn_box3_is_set(bq)) {
    double far = 0.0;
    for (double x : {bq.xmin, bq.xmax})
      for (double y : {bq.ymin, bq.ymax})
        for (double z : {bq.zmin, bq.zmax}) {
          const double c[3] = {x, y, z};
          far = std::fmax(far, vorn_pt3_distance(s.point, c));
        }
    if (s.best == kVornUnset || far < s.best) s.best = far;
  }
  return false;
}

bool VornOffsetSurfaceSolver::solve(double* uv, double* dist, const double* point) {
  const VornSurface* b = surface;  // the basis rectangle, or the one the offset was bounded to
  patchBudget += kOffsetPatchesPerPoint;
  Search s{point, tolerance, kVornUnset, uv, dist, 0, takePatchLimit()};
  met = true;
  const bool found = search(s, b->getUMin(), b->getUMax(), b->getVMin(), b->getVMax(), 0);
  spendPatches(s.patches);
  if (found) return true;
  if (!warned) {
    vorn_warning(vorn_errors(),
                 "offset surface: could not find solution within given uncertainty (%g) closest distance is: %g",
                 tolerance, s.best);
    warned = true;
  }
  // One more search at the closest distance seen, for this point only; the caller learns of it
  // through lastMetTolerance().
  met = false;
  if (s.best == kVornUnset) return false;
  s.tol = s.best;
  s.best = kVornUnset;
  s.patches = 0;
  s.patchLimit = takePatchLimit();
  const bool foundNear = search(s, b->getUMin(), b->getUMax(), b->getVMin(), b->getVMax(), 0);
  spendPatches(s.patches);
  return foundNear;
}

bool VornOffsetSurfaceSolver::solveFrom(double* uv, double* dist, const double* point, const double*) {
  return solve(uv, dist, point);
}
