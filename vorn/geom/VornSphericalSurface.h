// VornSphericalSurface: the sphere of a placement, u longitude about Z, v latitude in [-pi/2, pi/2].
#pragma once

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/VornTransform.h"

class VornSphericalSurface : public VornSurfaceWithSolver {
public:
  VornSphericalSurface(const VornTransform& placement, double radius, double uncertainty);

  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return true; }
  bool hasVMax() const override { return true; }
  double getUMin() const override { return 0.0; }
  double getVMin() const override { return -kVornHalfPi; }
  double getUMax() const override { return kVornTwoPi; }
  double getVMax() const override { return kVornHalfPi; }
  bool eval(double* out, const double* uv) const override;
  bool evalNormal(double* out, const double* uv) const override;
  int evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const override;
  bool isoArc(const double* uvStart, const double* uvEnd, double* radius, double* angle) const override;
  bool arcPatch(const double* box, VornArcPatch* patch) const override;
  bool evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const override;
  bool evalNormalAtPoint(double* normal, const double* point, const double* uv) const override;
  bool closedFormDistance(const double* point, double* dist) const override;
  bool closedFormDistances(const double* points, int count, double* dists) const override;
  // The v sides are the poles.
  bool isSingularity(int side, double) const override { return (side & 12) != 0; }
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  bool isUClosed() const override { return true; }
  bool turnsAlongU() const override { return rigid; }
  bool isVClosed() const override { return false; }
  // A point at a pole (within tol) or beyond the sphere's height gives (DBL_MIN, -+pi/2).
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  VornTransform placement;
  double radius;
  double uncertainty;
  VornTransform inverse;
  // Set at construction, as inverse is: the placement's axes are orthonormal.
  bool rigid = false;
  double northPole[3];
  double southPole[3];
};
