// VornSurfaceOfRevolution: a spline profile turned about an axis; u the angle (right-handed about the
// axis direction), v the profile parameter.
#pragma once

#include <vector>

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
  // The profile's corners (knots of full multiplicity) and a creased seam of a closed profile, as
  // lines of fixed v: the parallels the surface turns across.
  void creaseLines(std::vector<double>* u, std::vector<double>* v) const override;
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  bool isUClosed() const override { return true; }
  bool isVClosed() const override;
  // Searches the profile for the point's height and distance from the axis; u is DBL_MIN on the axis
  // and at a pole within tol (v then the pole's parameter).
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  // The profile parameters, in increasing order, where the profile meets the axis (within tol) away
  // from its ends; none for a profile that runs along the axis, where no point is a pole.
  std::vector<double> axisCrossings(double tol) const;
  // Keeps the part of the profile between the axis crossings (as axisCrossings gave them) on either
  // side of t, or its ends: a face on one side of a pole, as on one nappe of a cone, then has that
  // pole on a side of its parameter range, where the faceters look for poles. The parameters keep
  // their values. False, with the surface unchanged, when there are no crossings or the profile
  // cannot be cut.
  bool keepSpanAround(double t, const std::vector<double>& crossings);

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
