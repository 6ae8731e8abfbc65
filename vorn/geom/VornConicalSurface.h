// VornConicalSurface: the cone of a placement, radius R at v = 0 growing by tan(semi-angle) per unit
// of v; branch tells which nappe a face lies on (+1 above the apex, -1 below, 0 undecided).
#pragma once

#include <atomic>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/VornTransform.h"

class VornConicalSurface : public VornSurfaceWithSolver {
public:
  VornConicalSurface(const VornTransform& placement, double radius, double semiAngle, double uncertainty);

  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return branch > 0; }
  bool hasVMax() const override { return branch < 0; }
  double getUMin() const override { return 0.0; }
  double getVMin() const override { return branch > 0 ? apexParam : kVornUnset; }
  double getUMax() const override { return kVornTwoPi; }
  double getVMax() const override { return branch < 0 ? apexParam : kVornUnset; }
  bool eval(double* out, const double* uv) const override;
  int evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const override;
  // False at the apex while the branch is undecided; points away from the axis on the branch's nappe.
  bool evalNormal(double* out, const double* uv) const override;
  bool evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const override;
  bool evalNormalAtPoint(double* normal, const double* point, const double* uv) const override;
  // Side 4 for branch > 0, side 8 for branch < 0.
  bool isSingularity(int side, double tol) const override;
  // (DBL_MIN, apex parameter) for sides 4 and 8; other sides write nothing.
  void getSideParam(double* out, int side) const override;
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  bool isUClosed() const override { return true; }
  bool turnsAlongU() const override { return rigid; }
  bool isVClosed() const override { return false; }
  // Within tol of the apex: (DBL_MIN, height), dist not written; warns when dist exceeds uncertainty
  // (once per cone: a face whose boundary lies off its cone would say it at every point).
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  VornTransform placement;
  double radius;
  double semiAngle;
  double tanAngle;
  // -R / tan(semi-angle), DBL_MIN for a cylinder-like cone (tan below 1e-10).
  double apexParam;
  double apex[3];
  double uncertainty;
  VornTransform inverse;
  int branch = 0;
  // Set at construction: the placement's axes are orthonormal.
  bool rigid = false;

private:
  mutable std::atomic<bool> warnedOff_{false};
  // The normal at uv from the cosine c and sine s of u.
  bool normalAt(double* out, const double* uv, double c, double s) const;
};
