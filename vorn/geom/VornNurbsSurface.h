// VornNurbsSurface: a B-spline surface, the only kind offered to the patch-subdivision faceter.
#pragma once

#include <memory>

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornSurface.h"

struct VornNurbsPatchMemo;

class VornNurbsSurface : public VornSurface {
public:
  // size: diagonal of the face's box (0 when unknown), passed to the solver. valid stays false when
  // the side boxes or control points cannot be read.
  VornNurbsSurface(const VornNurbs& spline, double uncertainty, double size, bool bounded);
  ~VornNurbsSurface() override;

  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return true; }
  bool hasVMax() const override { return true; }
  bool isBounded() const override { return bounded; }
  double getUMin() const override { return spline.minU(); }
  double getVMin() const override { return spline.minV(); }
  double getUMax() const override { return spline.maxU(); }
  double getVMax() const override { return spline.maxV(); }
  // Parameters outside the ranges are wrapped into them first; those outside by a rounding step are
  // put on the near bound.
  bool eval(double* out, const double* uv) const override;
  // Retried a thousandth of the ranges towards the middle when the spline has no normal there.
  bool evalNormal(double* out, const double* uv) const override;
  // Wrapped as eval wraps; the spline finds the fixed parameter's basis functions once.
  int evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const override;
  // One derivative pass gives both; the normal's retry is as evalNormal's.
  bool evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const override;
  // A VornNurbsSolver, or null when its patch tree cannot be built. The solvers of one surface share
  // what they learn about its patches.
  VornSurfaceSolver* makeSolver(double tol) const override;
  // The side's boundary collapses within tol; an unknown side reports an error.
  bool isSingularity(int side, double tol) const override;
  bool usePatchFaceting() const override { return true; }
  // The spline's knots of full multiplicity inside its ranges, and a creased seam in u or v.
  void creaseLines(std::vector<double>* u, std::vector<double>* v) const override;
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  // Opposite boundaries coincide at 11 samples within 1e-10 (sampled once, at construction: the
  // faceters ask for every point they unroll).
  bool isUClosed() const override { return uSamplesClosed; }
  bool isVClosed() const override { return vSamplesClosed; }

  VornNurbs spline;
  double uncertainty;
  double size;
  // Control-point boxes of the boundaries, sides 1, 2, 4, 8 in this order.
  VornBox3 sideBoxes[4];
  bool allCornersEqual = false;
  bool uClosedFlag = false;
  bool vClosedFlag = false;
  bool uSamplesClosed = false;
  bool vSamplesClosed = false;
  bool valid = false;
  bool bounded;

private:
  mutable std::shared_ptr<VornNurbsPatchMemo> patchMemo_;
};
