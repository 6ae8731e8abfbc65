// VornOffsetSurface: a basis surface moved by a distance along its normal, and its solver.
#pragma once

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornSurface.h"

class VornOffsetSurface : public VornSurface {
public:
  // Takes ownership of basis.
  VornOffsetSurface(VornSurface* basis, double distance) : basis(basis), distance(distance) {}
  ~VornOffsetSurface() override;

  bool hasUMin() const override { return basis->hasUMin(); }
  bool hasUMax() const override { return basis->hasUMax(); }
  bool hasVMin() const override { return basis->hasVMin(); }
  bool hasVMax() const override { return basis->hasVMax(); }
  double getUMin() const override { return basis->getUMin(); }
  double getVMin() const override { return basis->getVMin(); }
  double getUMax() const override { return basis->getUMax(); }
  double getVMax() const override { return basis->getVMax(); }
  // Basis point + distance x basis normal.
  bool eval(double* out, const double* uv) const override;
  bool evalNormal(double* out, const double* uv) const override { return basis->evalNormal(out, uv); }
  VornSurfaceSolver* makeSolver(double tol) const override;
  bool isSingularity(int side, double tol) const override { return basis->isSingularity(side, tol); }
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override {
    return basis->seamCrossing(uv1, uv2, tol);
  }
  bool isUClosed() const override { return basis->isUClosed(); }
  bool isVClosed() const override { return basis->isVClosed(); }

  VornSurface* basis;
  double distance;
};

// Finds (u, v) of an offset point by subdividing the basis rectangle until the offset points of a
// patch fit the tolerance, or the offset directions are close enough to hand the point, moved back
// onto the basis, to the basis's own solver.
class VornOffsetSurfaceSolver : public VornSurfaceSolver {
public:
  VornOffsetSurfaceSolver(const VornOffsetSurface* surface, double tol);
  ~VornOffsetSurfaceSolver() override;
  bool solve(double* uv, double* dist, const double* point) override;
  // The start is ignored.
  bool solveFrom(double* uv, double* dist, const double* point, const double* start) override;
  bool lastMetTolerance() const override { return met; }

  double tolerance;
  const VornOffsetSurface* surface;
  VornSurfaceSolver* basisSolver;
  bool warned = false;
  bool met = true;

private:
  struct Search;
  bool search(Search& s, double ulo, double uhi, double vlo, double vhi, int depth);
};
