// The self-intersecting torus: the part kept and its inversion.
#include "vorn/geom/VornDegenerateToroidalSurface.h"

#include <cmath>

// Restricts a self-crossing torus to the part between its axis crossings and shifts solved v
// values towards that part's range. Major 1 and minor 2 give angle 2 pi / 3.
VornDegenerateToroidalSurface::VornDegenerateToroidalSurface(const VornTransform& p, double major, double minor,
                                                             double unc, bool outer)
    : VornToroidalSurface(VornTransform(p), major, minor, unc), selectOuter(outer),
      angle(std::acos(std::fmax(-1.0, std::fmin(1.0, -major / minor)))) {}

int VornDegenerateToroidalSurface::seamCrossing(const double* uv1, const double* uv2, double) const {
  return vorn_seam_crossing(*this, uv1, uv2, true, false);
}

bool VornDegenerateToroidalSurface::solve(double* uv, double* dist, const double* point, double) const {
  if (!solveTorus(uv, dist, point, !selectOuter)) return false;
  // With that angle and the outer part, v = 3 pi / 2 exceeds the maximum and becomes -pi / 2.
  if (uv[1] != kVornUnset)
    while (uv[1] > getVMax()) uv[1] -= kVornTwoPi;
  return true;
}
