// Point-to-surface distance near a parameter guess (see the header).
#include "vorn/mesh/face/surface_projection.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"

namespace {

// Steps taken at most: the guesses come from a facet's own corners, so a few suffice.
constexpr int kMaxSteps = 8;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the surface closes in u and in v: asked once per projection, as a spline surface answers
// by evaluating both ends of its domain, which cost more than the steps themselves.
struct Closed {
  bool u, v;
};

void keepInBounds(const VornSurface* s, Closed closed, double* uv) {
  if (!closed.u) {
    if (s->hasUMin()) uv[0] = std::max(uv[0], s->getUMin());
    if (s->hasUMax()) uv[0] = std::min(uv[0], s->getUMax());
  }
  if (!closed.v) {
    if (s->hasVMin()) uv[1] = std::max(uv[1], s->getVMin());
    if (s->hasVMax()) uv[1] = std::min(uv[1], s->getVMax());
  }
}

}  // namespace

double vorn_surface_distance_near(const VornSurface* surface, const double* point, const double* start, double* uv) {
  return vorn_surface_distance_near(surface, point, start, uv, nullptr, 0.0);
}

double vorn_surface_distance_near(const VornSurface* surface, const double* point, const double* start, double* uv,
                                  const double* startPoint, double enough) {
  double at[2] = {start[0], start[1]}, s[3];
  const Closed closed{surface->isUClosed(), surface->isVClosed()};
  keepInBounds(surface, closed, at);
  if (startPoint && at[0] == start[0] && at[1] == start[1]) {
    std::copy(startPoint, startPoint + 3, s);
  } else if (!surface->eval(s, at)) {
    return 1e300;
  }
  double best = vorn_pt3_distance(s, point);
  for (int step = 0; step < kMaxSteps && best > enough; ++step) {
    // Forward differences pointing into the bounds.
    double h[2], su[3], sv[3];
    for (int k = 0; k < 2; ++k) h[k] = 1e-7 * std::max(1.0, std::fabs(at[k]));
    const bool uHigh = !closed.u && surface->hasUMax() && at[0] + h[0] > surface->getUMax();
    const bool vHigh = !closed.v && surface->hasVMax() && at[1] + h[1] > surface->getVMax();
    if (uHigh) h[0] = -h[0];
    if (vHigh) h[1] = -h[1];
    const double a[2] = {at[0] + h[0], at[1]}, b[2] = {at[0], at[1] + h[1]};
    if (!surface->eval(su, a) || !surface->eval(sv, b)) break;
    double r[3], ju[3], jv[3];
    for (int k = 0; k < 3; ++k) r[k] = s[k] - point[k], ju[k] = (su[k] - s[k]) / h[0], jv[k] = (sv[k] - s[k]) / h[1];
    const double a11 = dot3(ju, ju), a12 = dot3(ju, jv), a22 = dot3(jv, jv), g1 = dot3(ju, r), g2 = dot3(jv, r);
    const double det = a11 * a22 - a12 * a12;
    if (!(std::fabs(det) > 1e-300)) break;
    double d[2] = {-(a22 * g1 - a12 * g2) / det, -(a11 * g2 - a12 * g1) / det};
    bool improved = false;
    for (int half = 0; half < 6 && !improved; ++half, d[0] *= 0.5, d[1] *= 0.5) {
      double t[2] = {at[0] + d[0], at[1] + d[1]}, q[3];
      keepInBounds(surface, closed, t);
      if (!surface->eval(q, t)) continue;
      const double dist = vorn_pt3_distance(q, point);
      if (dist < best) {
        improved = true;
        const bool settled = best - dist < 1e-12 * (1.0 + best);
        best = dist;
        at[0] = t[0], at[1] = t[1];
        std::copy(q, q + 3, s);
        if (settled) step = kMaxSteps;
      }
    }
    if (!improved) break;
  }
  if (uv) uv[0] = at[0], uv[1] = at[1];
  return best;
}
