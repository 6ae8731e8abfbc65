// VornCurveCircle: a circle in the xy plane of a placement, parameters as angles in its angle unit.
#pragma once

#include "vorn/geom/VornCurveObject.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/units.h"

class VornCurveCircle : public VornCurveObject {
public:
  VornCurveCircle() = default;
  // Circle of a radius about centre in the plane parallel to xy; unit 21 degrees, else radians.
  VornCurveCircle(const double* centre, double radius, VornUnitId unit);
  VornCurveCircle(const VornTransform& placement, double radius, VornUnitId unit)
      : placement(placement), radius(radius), angleUnit(unit) {}

  using VornCurveObject::paramOf;

  int kind() const override { return 1; }
  double startParam() const override { return 0.0; }
  // 360 in degrees, 2 pi in radians.
  double endParam() const override;
  bool addToBox(VornBox3* box, double t0, double t1) const override;
  // Appends n + 1 parameters from t0 to t1 in equal steps, n from the angular step the chord
  // tolerance allows (pi / 4 at most); false, nothing appended, without params or a positive radius.
  bool sampleParams(VornVec<double>* params, VornVec<uint32_t>* marks, double t0, double t1,
                    double tol) const override;
  // centre + radius (cos t X + sin t Y).
  bool eval(double* out, const void* reserved1, const void* reserved2, double t) const override;
  // Angle in [0, 2 pi) (or [0, 360)) of the point measured from X towards Y; DBL_MIN for a point
  // farther than tol from the circle, outside [tmin, tmax] or at the centre.
  double paramOf(const double* point, double tmin, double tmax, double tol) const override;

  // Translation is the centre, x and y columns span the plane.
  VornTransform placement;
  double radius = 0.0;
  VornUnitId angleUnit = kVornUnitRadian;
};
