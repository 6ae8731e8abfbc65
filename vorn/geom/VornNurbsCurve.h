// VornNurbsCurve: an edge curve held as a spline, which the curve owns.
#pragma once

#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornNurbs.h"

class VornNurbsCurve : public VornCurveImpl {
public:
  ~VornNurbsCurve() override;
  bool eval(double* out, double t) const override;
  // The control-point box.
  bool addToBox(VornBox3* box) const override;
  // Replaces params: the breakpoints when more than count, else chord-tolerance parameters.
  int sampleParams(VornVec<double>* params, double tol, int count) const override;
  double closestParam(const double* point, double tol) const override;
  // Reverses the spline's parameter direction in place.
  bool reverse() override;

  VornNurbs spline;
};
