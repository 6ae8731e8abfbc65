// VornCurveObject: base of the parametric curves that answer ranges, points, parameters of points
// and sample parameters at a chord tolerance (the circle of the offset contours derives from it).
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"

class VornCurveObject {
public:
  virtual ~VornCurveObject() = default;

  // Kind number of the concrete class; 0 for the base.
  virtual int kind() const { return 0; }
  // Parameter range; unset (DBL_MIN) when the curve has none.
  virtual double startParam() const { return kVornUnset; }
  virtual double endParam() const { return kVornUnset; }
  // Grows box by the curve between parameters t0 and t1.
  virtual bool addToBox(VornBox3* box, double t0, double t1) const = 0;
  // Appends sample parameters from t0 to t1 at chord tolerance tol to params; when marks is given
  // it first receives the count params had before the call (several curves may share params).
  virtual bool sampleParams(VornVec<double>* params, VornVec<uint32_t>* marks, double t0, double t1,
                            double tol) const = 0;
  // The point at t (3 reals); the two reserved arguments are not read (pass null).
  virtual bool eval(double* out, const void* reserved1, const void* reserved2, double t) const = 0;
  // Parameter of a point on the curve within tol (unset tol: no distance check), limited to
  // [tmin, tmax] where those are set; DBL_MIN when none.
  virtual double paramOf(const double* point, double tmin, double tmax, double tol) const = 0;
  // paramOf without range limits or distance check.
  double paramOf(const double* point) const { return paramOf(point, kVornUnset, kVornUnset, kVornUnset); }
  // Writes "CURVE <address>" to standard output.
  virtual void print() const;
};
