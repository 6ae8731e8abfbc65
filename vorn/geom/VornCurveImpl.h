// VornCurveImpl: base of the curves attached to mesh edges (spline and hyperbola kinds derive
// from it), and the free functions that work on a curve slot (the address of an owning pointer).
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"

class VornNurbs;
struct VornTransform;

class VornCurveImpl {
public:
  virtual ~VornCurveImpl() = default;
  // The point at parameter t (3 reals).
  virtual bool eval(double* out, double t) const = 0;
  virtual bool addToBox(VornBox3* box) const = 0;
  // Sample parameters at chord tolerance tol; count is the faceter's hint (at least 2).
  virtual int sampleParams(VornVec<double>* params, double tol, int count) const = 0;
  // Parameter of the curve point nearest to point within tol; DBL_MIN when none.
  virtual double closestParam(const double* point, double tol) const = 0;
  // Reverses the parameter direction; the base changes nothing.
  virtual bool reverse() { return true; }

  // Toggled by vorn_curve_reverse.
  bool sense = false;
};

// Deletes the curve of the slot, if any, and clears the slot.
void vorn_curve_free(VornCurveImpl** slot);
// The same as vorn_curve_free: the slot never keeps a deleted curve.
void vorn_curve_delete(VornCurveImpl** slot);
// Toggles the sense flag and reverses the curve; false for an empty slot.
bool vorn_curve_reverse(VornCurveImpl** slot);
// 0 for an empty slot, else the curve's answer.
int vorn_curve_eval(VornCurveImpl* const* slot, double* out, double t);
int vorn_curve_add_to_box(VornCurveImpl* const* slot, VornBox3* box);
int vorn_curve_sample(VornCurveImpl* const* slot, VornVec<double>* params, double tol, int count);
// Makes a spline curve (VornNurbsCurve) with an empty spline and hands out the spline's address
// for the caller to fill.
bool vorn_curve_new_nurbs(VornCurveImpl** out, VornNurbs** spline);
// Makes a hyperbola (VornHyperbolaCurve) from a placement (translation the centre, columns 0 and 1
// the axes) trimmed by the parameters of the two trim points; an end stays open when its point is
// not found within tol, unless nearestWhenOff gives it the parameter nearest its point (how far off
// that lies is then for the caller to judge).
bool vorn_curve_new_hyperbola(VornCurveImpl** out, double a, double b, const VornTransform* placement,
                              double tol, const double* trim1, const double* trim2, bool nearestWhenOff = false);
