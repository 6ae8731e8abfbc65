// nurbs_creases: knots of full multiplicity inside the range.
#include "vorn/geom/nurbs_creases.h"

#include <cmath>
#include <initializer_list>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/points.h"

void vorn_nurbs_crease_knots(std::vector<double>* out, const VornNurbs& spline, int parameter) {
  out->clear();
  const int32_t order = parameter == 1 ? spline.orderU() : spline.orderV();
  VornVec<double> knots;
  if (order < 2 || !spline.getKnots(knots, parameter)) return;
  const double lo = parameter == 1 ? spline.minU() : spline.minV(), hi = parameter == 1 ? spline.maxU() : spline.maxV();
  const uint32_t n = knots.count();
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && knots[j] == knots[i]) ++j;
    // Repeated as often as the degree, the spline is only continuous there.
    if (static_cast<int32_t>(j - i) >= order - 1 && knots[i] > lo && knots[i] < hi) out->push_back(knots[i]);
    i = j;
  }
}

bool vorn_nurbs_seam_creased(const VornNurbs& spline) {
  const double lo = spline.minU(), hi = spline.maxU();
  // Tangents within about a tenth of a degree of one way meet smoothly.
  auto turns = [](const double* a, const double* b) {
    const double la = vorn_vec3_length(a), lb = vorn_vec3_length(b);
    return la > 0.0 && lb > 0.0 && vorn_vec3_dot(a, b) < 0.999998 * la * lb;
  };
  double p[3], start[3], end[3], dv[3];
  if (spline.parameterCount() == 1) {
    return spline.evalDeriv(p, start, lo) && spline.evalDeriv(p, end, hi) && turns(start, end);
  }
  const double v0 = spline.minV(), v1 = spline.maxV();
  for (double v : {v0, 0.5 * (v0 + v1), v1}) {
    if (spline.evalDerivs(p, start, dv, lo, v) && spline.evalDerivs(p, end, dv, hi, v) && turns(start, end)) return true;
  }
  return false;
}

void vorn_nurbs_crease_lines_along_u(std::vector<double>* out, const VornNurbs& spline, bool closed) {
  vorn_nurbs_crease_knots(out, spline, 1);
  if (!closed || !vorn_nurbs_seam_creased(spline)) return;
  out->insert(out->begin(), spline.minU());
  out->push_back(spline.maxU());
}
