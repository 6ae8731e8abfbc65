// loop_offsets: signed offsets of loop points from the surface, looked up by triangulation point.
#include "vorn/mesh/face/loop_offsets.h"

#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/surface_projection.h"

void VornLoopOffsets::clear() {
  offsets.clear();
  most = 0.0;
  signs = true;
}

void VornLoopOffsets::add(const VornSurface* surface, uint32_t point, const double* p, const double* uv, double least) {
  // The normal only for the few points that stray: most loops lie on their surface, and a normal
  // per loop point was a share of a face with many holes.
  double s[3];
  if (!surface->eval(s, uv)) return;
  const double distance = vorn_pt3_distance(p, s);
  if (!(distance > least)) return;
  // A loop vertex solved loosely (spread from a run the solver put on one point, moved off a
  // spike) lies away from the surface point of its parameters but may lie on the surface: what is
  // taken off the facets beside it is its true offset, none when its nearest surface point is
  // within least.
  if (!(vorn_surface_distance_near(surface, p, uv, nullptr) > least)) return;
  double offset = distance, n[3];
  bool isSigned = false;
  if (surface->evalNormal(n, uv)) {
    const double length = vorn_vec3_length(n);
    if (length > 0.0) {
      const double d[3] = {p[0] - s[0], p[1] - s[1], p[2] - s[2]};
      offset = vorn_vec3_dot(d, n) / length;
      isSigned = true;
    }
  }
  if (!std::isfinite(offset)) return;
  signs = signs && isSigned;
  offsets.emplace_back(point, offset);
  most = std::max(most, std::fabs(offset));
}

void VornLoopOffsets::finish() { std::sort(offsets.begin(), offsets.end()); }

double VornLoopOffsets::offsetOf(uint32_t point) const {
  const auto at = std::lower_bound(offsets.begin(), offsets.end(), std::make_pair(point, -HUGE_VAL));
  return at != offsets.end() && at->first == point ? at->second : 0.0;
}

double vorn_stray_beyond_offset(const double* point, const double* s, const double* normal, double expected) {
  const double length = vorn_vec3_length(normal);
  if (length > 0.0) expected /= length;
  const double* n = normal;
  const double d[3] = {point[0] - s[0] - expected * n[0], point[1] - s[1] - expected * n[1],
                       point[2] - s[2] - expected * n[2]};
  return vorn_vec3_length(d);
}
