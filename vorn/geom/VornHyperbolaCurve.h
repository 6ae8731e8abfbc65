// VornHyperbolaCurve: the branch centre + a cosh t X + b sinh t Y, trimmed to [start, end] (either
// end may be open, DBL_MIN).
#pragma once

#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornTransform.h"

class VornHyperbolaCurve : public VornCurveImpl {
public:
  bool eval(double* out, double t) const override;
  // The points at the ends and the middle; false with an open end.
  bool addToBox(VornBox3* box) const override;
  // Appends parameters whose chords stay within tol; answers the count of params afterwards, 0
  // (nothing appended) with an open end.
  int sampleParams(VornVec<double>* params, double tol, int count) const override;
  // DBL_MIN when no curve point lies within tol of point.
  double closestParam(const double* point, double tol) const override;
  // The parameter of the curve point nearest point, however far, over the range the closest-parameter
  // search looks in; DBL_MIN when that range is not finite.
  double nearestParam(const double* point) const;

  double centre[3] = {0, 0, 0};
  double xAxis[3] = {1, 0, 0};
  double yAxis[3] = {0, 1, 0};
  double a = 1.0;
  double b = 1.0;
  double start = kVornUnset;
  double end = kVornUnset;
};
