// VornDegenerateToroidalSurface: a torus whose minor radius exceeds its major radius; the face keeps
// the outer (lemon) or inner (apple) part, cut where the tube crosses the axis at v = +-b.
#pragma once

#include "vorn/geom/VornToroidalSurface.h"

class VornDegenerateToroidalSurface : public VornToroidalSurface {
public:
  VornDegenerateToroidalSurface(const VornTransform& placement, double majorRadius, double minorRadius,
                                double uncertainty, bool selectOuter);

  double getVMin() const override { return selectOuter ? -angle : angle; }
  double getVMax() const override { return selectOuter ? angle : kVornTwoPi - angle; }
  // The v sides lie on the axis.
  bool isSingularity(int side, double) const override { return (side & 12) != 0; }
  int seamCrossing(const double* uv1, const double* uv2, double tol) const override;
  bool isVClosed() const override { return false; }
  bool solve(double* uv, double* dist, const double* point, double tol) const override;

  bool selectOuter;
  // acos(-R / r): where the tube meets the axis.
  double angle;
};
