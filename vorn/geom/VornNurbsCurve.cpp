// The spline edge curve: every operation goes to its spline.
#include "vorn/geom/VornNurbsCurve.h"

// Presents a spline as an edge curve, turning its 1 or 0 answers into bool or a parameter count.
VornNurbsCurve::~VornNurbsCurve() { spline.release(); }

bool VornNurbsCurve::eval(double* out, double t) const { return spline.eval(out, t, 0.0) != 0; }

bool VornNurbsCurve::addToBox(VornBox3* box) const { return spline.getControlPointBox(box) != 0; }

int VornNurbsCurve::sampleParams(VornVec<double>* params, double tol, int count) const {
  if (!params || !spline.sampleParams(*params, tol, count)) return 0;
  return static_cast<int>(params->count());
}

double VornNurbsCurve::closestParam(const double* point, double tol) const { return spline.solve1(point, tol); }

bool VornNurbsCurve::reverse() { return spline.reverse() != 0; }

bool vorn_curve_new_nurbs(VornCurveImpl** out, VornNurbs** spline) {
  VornNurbsCurve* curve = new VornNurbsCurve;
  *out = curve;
  // This pointer leads inside the new curve: the caller fills the spline through it, and it is
  // valid only while the curve lives.
  if (spline) *spline = &curve->spline;
  return true;
}
