// nurbs_creases: knots of full multiplicity inside the range where the tangent turns, and a seam
// where it turns.
#include "vorn/geom/nurbs_creases.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/points.h"

namespace {

// Whether the spline's tangent along the parameter (1 or 2) at a and at b points two ways: a
// curve's, or a surface's at the least, middle and greatest value of the other parameter. Tangents
// within about a tenth of a degree of one way meet smoothly; one a hundred-millionth as long as the
// longest (where a side collapses to a pole) points nowhere.
bool tangentTurns(const VornNurbs& spline, int parameter, double a, double b) {
  double p[3], other[3], tangents[3][2][3];
  int read = 0;
  if (spline.parameterCount() == 1) {
    if (parameter == 1 && spline.evalDeriv(p, tangents[0][0], a) && spline.evalDeriv(p, tangents[0][1], b)) read = 1;
  } else {
    const bool alongU = parameter == 1;
    const double lo = alongU ? spline.minV() : spline.minU(), hi = alongU ? spline.maxV() : spline.maxU();
    for (double w : {lo, 0.5 * (lo + hi), hi}) {
      double* at = tangents[read][0];
      double* bt = tangents[read][1];
      if (alongU ? spline.evalDerivs(p, at, other, a, w) && spline.evalDerivs(p, bt, other, b, w)
                 : spline.evalDerivs(p, other, at, w, a) && spline.evalDerivs(p, other, bt, w, b)) {
        ++read;
      }
    }
  }
  double longest = 0.0;
  for (int k = 0; k < read; ++k) {
    longest = std::max({longest, vorn_vec3_length(tangents[k][0]), vorn_vec3_length(tangents[k][1])});
  }
  for (int k = 0; k < read; ++k) {
    const double* x = tangents[k][0];
    const double* y = tangents[k][1];
    const double lx = vorn_vec3_length(x), ly = vorn_vec3_length(y);
    if (lx > 1e-8 * longest && ly > 1e-8 * longest && vorn_vec3_dot(x, y) < 0.999998 * lx * ly) return true;
  }
  return false;
}

}  // namespace

void vorn_nurbs_crease_knots(std::vector<double>* out, const VornNurbs& spline, int parameter) {
  out->clear();
  const int32_t order = parameter == 1 ? spline.orderU() : spline.orderV();
  VornVec<double> knots;
  if (order < 2 || !spline.getKnots(knots, parameter)) return;
  const double lo = parameter == 1 ? spline.minU() : spline.minV(), hi = parameter == 1 ? spline.maxU() : spline.maxV();
  // Either side of a knot, near enough that a smooth spline's tangent has not turned.
  const double step = 1e-7 * (hi - lo);
  const uint32_t n = knots.count();
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && knots[j] == knots[i]) ++j;
    // Repeated as often as the degree, the spline is only continuous there; it turns at once
    // unless its pieces were made to meet tangent (the quarters of a rational circle).
    const double k = knots[i];
    const bool full = static_cast<int32_t>(j - i) >= order - 1;
    if (full && k > lo && k < hi && tangentTurns(spline, parameter, k - step, k + step)) out->push_back(k);
    i = j;
  }
}

bool vorn_nurbs_seam_creased(const VornNurbs& spline, int parameter) {
  const double lo = parameter == 1 ? spline.minU() : spline.minV(), hi = parameter == 1 ? spline.maxU() : spline.maxV();
  return tangentTurns(spline, parameter, lo, hi);
}

void vorn_nurbs_crease_lines(std::vector<double>* out, const VornNurbs& spline, int parameter, bool closed) {
  vorn_nurbs_crease_knots(out, spline, parameter);
  if (!closed || !vorn_nurbs_seam_creased(spline, parameter)) return;
  out->insert(out->begin(), parameter == 1 ? spline.minU() : spline.minV());
  out->push_back(parameter == 1 ? spline.maxU() : spline.maxV());
}
