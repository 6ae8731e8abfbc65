// VornPlanarSurface: the plane O + u U + v V with normal N, unbounded in both directions.
#pragma once

#include "vorn/geom/VornSurface.h"

class VornPlanarSurface : public VornSurfaceWithSolver {
public:
  // Axes stored unchanged; det is the determinant of the columns U, V, N.
  VornPlanarSurface(const double* origin, const double* uAxis, const double* vAxis, const double* normal);

  bool hasUMin() const override { return false; }
  bool hasUMax() const override { return false; }
  bool hasVMin() const override { return false; }
  bool hasVMax() const override { return false; }
  double getUMin() const override { return kVornUnset; }
  double getVMin() const override { return kVornUnset; }
  double getUMax() const override { return kVornUnset; }
  double getVMax() const override { return kVornUnset; }
  // The point is written even for degenerate axes, which report an error and answer false.
  bool eval(double* out, const double* uv) const override;
  // N as stored.
  bool evalNormal(double* out, const double* uv) const override;
  bool evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const override;
  bool isSingularity(int, double) const override { return false; }
  int seamCrossing(const double*, const double*, double) const override { return 0; }
  bool isUClosed() const override { return false; }
  bool isVClosed() const override { return false; }
  // Cramer's rule on point - O = u U + v V + dist N; false with an error for degenerate axes.
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  double origin[3];
  double uAxis[3];
  double vAxis[3];
  double normal[3];
  double det;
};
