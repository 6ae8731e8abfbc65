// VornOffsetSurface: a basis surface moved by a distance along its normal, and its solver.
#pragma once

#include <cstdint>

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornSurface.h"

class VornOffsetSurface : public VornSurface {
public:
  // Takes ownership of basis.
  VornOffsetSurface(VornSurface* basis, double distance) : basis(basis), distance(distance) {}
  ~VornOffsetSurface() override;

  // The basis bounds, or the rectangle given by setParameterBox.
  bool hasUMin() const override { return boxed || basis->hasUMin(); }
  bool hasUMax() const override { return boxed || basis->hasUMax(); }
  bool hasVMin() const override { return boxed || basis->hasVMin(); }
  bool hasVMax() const override { return boxed || basis->hasVMax(); }
  double getUMin() const override { return boxed ? box[0] : basis->getUMin(); }
  double getVMin() const override { return boxed ? box[1] : basis->getVMin(); }
  double getUMax() const override { return boxed ? box[2] : basis->getUMax(); }
  double getVMax() const override { return boxed ? box[3] : basis->getVMax(); }
  // Bounds the offset to a parameter rectangle of its basis: a basis unbounded in some direction (a
  // plane, a cylinder along its axis) is searched only where the face lies.
  void setParameterBox(double uMin, double vMin, double uMax, double vMax) {
    box[0] = uMin, box[1] = vMin, box[2] = uMax, box[3] = vMax;
    boxed = true;
  }
  // Basis point + distance x basis normal.
  bool eval(double* out, const double* uv) const override;
  // The basis normal, turned where the offset passes a centre of curvature in one principal
  // direction (1 - d k1 and 1 - d k2 of opposite signs): the offset's own normal there, that of its
  // parameters, points the other way.
  bool evalNormal(double* out, const double* uv) const override;
  VornSurfaceSolver* makeSolver(double tol) const override;
  bool isSingularity(int side, double tol) const override { return basis->isSingularity(side, tol); }
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override {
    return basis->seamCrossing(uv1, uv2, tol);
  }
  bool isUClosed() const override { return basis->isUClosed(); }
  bool isVClosed() const override { return basis->isVClosed(); }

  VornSurface* basis;
  double distance;
  bool boxed = false;
  double box[4] = {};  // u min, v min, u max, v max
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
  // Patches this solver's searches may still visit: one search's bound to start with, and more for
  // each point solved, so that the work stays in proportion to the points however many fail.
  uint64_t patchBudget;

private:
  struct Search;
  bool search(Search& s, double ulo, double uhi, double vlo, double vhi, int depth);
  // One search's patch bound within what is left of the budget.
  int takePatchLimit() const;
  void spendPatches(int patches);
};
