// VornSurfaceOfRevolution: a spline profile turned about an axis; u the angle (right-handed about the
// axis direction), v the profile parameter.
#pragma once

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/VornTransform.h"

class VornSurfaceOfRevolution : public VornSurfaceWithSolver {
public:
  // placement: translation a point of the axis, column 2 its direction. profileBox is not needed.
  // valid stays false when the profile cannot be mapped into the axis frame or read.
  VornSurfaceOfRevolution(const VornTransform& placement, const VornNurbs& profile, const VornBox3* profileBox);
  ~VornSurfaceOfRevolution() override;

  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return true; }
  bool hasVMax() const override { return true; }
  double getUMin() const override { return 0.0; }
  double getVMin() const override;
  double getUMax() const override { return kVornTwoPi; }
  double getVMax() const override;
  bool eval(double* out, const double* uv) const override;
  bool evalNormal(double* out, const double* uv) const override;
  // A v side whose profile end lies within tol of the axis (never for a closed profile).
  bool isSingularity(int side, double tol) const override;
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  bool isUClosed() const override { return true; }
  bool isVClosed() const override;
  // Searches the profile for the point's height and distance from the axis; u is DBL_MIN on the axis.
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  VornTransform placement;
  VornTransform inverse;
  VornNurbs profile;
  // The profile in the axis frame (axis = local z).
  VornNurbs localProfile;
  bool profileClosed = false;
  bool valid = false;

private:
  struct Search;
  bool searchProfile(Search& s, double t0, double t1, int depth) const;
  void polishProfile(Search& s) const;
};
