// VornToroidalSurface: the torus of a placement, u the angle about Z, v the angle around the tube.
#pragma once

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/VornTransform.h"

class VornToroidalSurface : public VornSurfaceWithSolver {
public:
  VornToroidalSurface(const VornTransform& placement, double majorRadius, double minorRadius, double uncertainty);

  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return true; }
  bool hasVMax() const override { return true; }
  double getUMin() const override { return 0.0; }
  double getVMin() const override { return 0.0; }
  double getUMax() const override { return kVornTwoPi; }
  double getVMax() const override { return kVornTwoPi; }
  bool eval(double* out, const double* uv) const override;
  bool evalNormal(double* out, const double* uv) const override;
  int evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const override;
  bool isoArc(const double* uvStart, const double* uvEnd, double* radius, double* angle) const override;
  bool arcPatch(const double* box, VornArcPatch* patch) const override;
  bool evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const override;
  bool evalNormalAtPoint(double* normal, const double* point, const double* uv) const override;
  bool closedFormDistance(const double* point, double* dist) const override;
  bool closedFormDistances(const double* points, int count, double* dists) const override;
  bool isSingularity(int, double) const override { return false; }
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  bool isUClosed() const override { return true; }
  bool turnsAlongU() const override { return rigid; }
  bool isVClosed() const override { return true; }
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  VornTransform placement;
  VornTransform inverse;
  // Set at construction, as inverse is: the placement's axes are orthonormal.
  bool rigid = false;
  double majorRadius;
  double minorRadius;
  double uncertainty;

protected:
  // Inversion; inner measures u from the far side of the axis and v on the inner half of the tube.
  bool solveTorus(double* uv, double* dist, const double* point, bool inner) const;
};
