// VornSurfaceOfLinearExtrusion: a spline curve swept along a vector D; u the curve parameter, v the
// distance along D in units of its length (unbounded).
#pragma once

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornSurface.h"

class VornSurfaceOfLinearExtrusion : public VornSurfaceWithSolver {
public:
  VornSurfaceOfLinearExtrusion(const double* vector, const VornNurbs& curve);
  ~VornSurfaceOfLinearExtrusion() override;

  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return false; }
  bool hasVMax() const override { return false; }
  double getUMin() const override { return curve.minU(); }
  double getVMin() const override { return kVornUnset; }
  double getUMax() const override { return curve.maxU(); }
  double getVMax() const override { return kVornUnset; }
  // A u outside the curve's range is wrapped into it where the curve is closed (a face across
  // the seam is faceted in unrolled parameters), else the curve's end is taken.
  bool eval(double* out, const double* uv) const override;
  bool evalNormal(double* out, const double* uv) const override;
  bool isSingularity(int, double) const override { return false; }
  // The curve's knots of full multiplicity (a polyline's corners) and a creased seam, as lines of fixed u.
  void creaseLines(std::vector<double>* u, std::vector<double>* v) const override;
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  // The curve's ends meet.
  bool isUClosed() const override { return closed; }
  bool isVClosed() const override { return false; }
  // Searches the curve for the line through the point along D.
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  double direction[3];
  VornNurbs curve;

private:
  bool closed = false;
  struct Search;
  bool searchRange(Search& s, double t0, double t1, int depth) const;
  void polish(Search& s) const;
};

// Whether the line p + s D meets box widened by tol; on a miss dist receives the nearest approach
// found (DBL_MIN when none could be measured).
bool vorn_line_box_test(const double* p, const double* d, const VornBox3& box, double tol, double* dist);
