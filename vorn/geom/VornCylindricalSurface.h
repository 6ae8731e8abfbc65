// VornCylindricalSurface: the cylinder of a placement, u the angle about Z, v the height along Z.
#pragma once

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/VornTransform.h"

// Maps an angle and a height to points and normals of a cylinder without ends, and inverts that
// map in closed form. The constructor derives inverse and rigid from placement, so whoever changes
// placement later must recompute both. solve goes through inverse, while the shortcuts that avoid
// trigonometry need rigid and a positive radius.
class VornCylindricalSurface : public VornSurfaceWithSolver {
public:
  VornCylindricalSurface(const VornTransform& placement, double radius, double uncertainty);

  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return false; }
  bool hasVMax() const override { return false; }
  double getUMin() const override { return 0.0; }
  double getVMin() const override { return kVornUnset; }
  double getUMax() const override { return kVornTwoPi; }
  double getVMax() const override { return kVornUnset; }
  bool eval(double* out, const double* uv) const override;
  bool evalNormal(double* out, const double* uv) const override;
  int evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const override;
  bool evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const override;
  // Divides the point's offset from the axis by its length; an offset of at most half the radius
  // falls back to evalNormal and the angle in uv.
  bool evalNormalAtPoint(double* normal, const double* point, const double* uv) const override;
  bool closedFormDistance(const double* point, double* dist) const override;
  // Takes three reals per point; false, with dists untouched, unless radius is positive and rigid
  // holds.
  bool closedFormDistances(const double* points, int count, double* dists) const override;
  bool isSingularity(int, double) const override { return false; }
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  bool isUClosed() const override { return true; }
  bool turnsAlongU() const override { return rigid; }
  bool isVClosed() const override { return false; }
  // A negative atan2 angle gains a full turn, so -pi / 2 comes back as 3 pi / 2; tol is not read.
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  VornTransform placement;
  double radius;
  double uncertainty;
  VornTransform inverse;
  // Set at construction, as inverse is: the placement's axes are orthonormal.
  bool rigid = false;
};
