// Checks shared by the surface and curve tests: round trips through a solver on a parameter grid,
// finite-difference normals against analytic ones.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"

struct GridRange {
  double u0, u1, v0, v1;
  int n = 8;  // intervals per direction; both ends are visited, so seams and poles are included
};

inline double grid_value(double lo, double hi, int i, int n) { return i == n ? hi : lo + (hi - lo) * i / n; }

// Solves the point of every grid pair and checks that the answer evaluates back to it; an
// undetermined parameter (DBL_MIN) is evaluated at 0. Parameters must agree modulo the period in
// closed directions, except where undetermined or where several pairs give the point (uFree/vFree).
inline void expect_round_trip(const std::string& name, const VornSurface& s, const GridRange& g, double tol,
                              double pointTol, bool checkParams = true) {
  std::unique_ptr<VornSurfaceSolver> solver(s.makeSolver(tol));
  ASSERT_TRUE(solver) << name;
  const double pu = s.isUClosed() ? s.getUMax() - s.getUMin() : 0.0;
  const double pv = s.isVClosed() ? s.getVMax() - s.getVMin() : 0.0;
  for (int i = 0; i <= g.n; ++i)
    for (int j = 0; j <= g.n; ++j) {
      const double u = grid_value(g.u0, g.u1, i, g.n), v = grid_value(g.v0, g.v1, j, g.n);
      double p[3], uv[2] = {0, 0}, q[3], dist = -1;
      ASSERT_TRUE(s.evalUV(p, u, v)) << name;
      ASSERT_TRUE(solver->solve(uv, &dist, p)) << name << " at (" << u << ", " << v << ")";
      ASSERT_TRUE(s.evalUV(q, uv[0] == kVornUnset ? 0.0 : uv[0], uv[1] == kVornUnset ? 0.0 : uv[1])) << name;
      EXPECT_LT(vorn_pt3_distance(p, q), pointTol)
          << name << " at (" << u << ", " << v << ") solved (" << uv[0] << ", " << uv[1] << ")";
      if (!checkParams) continue;
      auto same = [](double a, double b, double period) {
        if (a == kVornUnset || b == kVornUnset) return true;
        double d = std::fabs(a - b);
        if (period > 0) d = std::fmin(d, std::fabs(d - period));
        return d < 1e-6;
      };
      EXPECT_TRUE(same(uv[0], u, pu)) << name << " u at (" << u << ", " << v << ") gave " << uv[0];
      EXPECT_TRUE(same(uv[1], v, pv)) << name << " v at (" << u << ", " << v << ") gave " << uv[1];
    }
}

// Central differences of eval against evalNormal at every grid pair where the analytic normal exists
// and the partial derivatives neither vanish nor run parallel. The thresholds are relative to the
// step: an absolute one on |du x dv| (of order h^2) would skip every point.
inline void expect_fd_normals(const std::string& name, const VornSurface& s, const GridRange& g, double h = 1e-6,
                              double cosTol = 1e-6) {
  int compared = 0;
  for (int i = 0; i <= g.n; ++i)
    for (int j = 0; j <= g.n; ++j) {
      const double u = grid_value(g.u0, g.u1, i, g.n), v = grid_value(g.v0, g.v1, j, g.n);
      double n[3];
      if (!s.evalNormalUV(n, u, v)) continue;
      double a[3], b[3], c[3], d[3], du[3], dv[3], fd[3];
      ASSERT_TRUE(s.evalUV(a, u - h, v) && s.evalUV(b, u + h, v) && s.evalUV(c, u, v - h) && s.evalUV(d, u, v + h));
      vorn_vec3_diff(du, b, a);
      vorn_vec3_diff(dv, d, c);
      vorn_vec3_cross(fd, du, dv);
      const double lu = vorn_vec3_length(du), lv = vorn_vec3_length(dv), tiny = 1e-6 * 2 * h;
      // A pole or an apex: one difference is rounding noise, or both point the same way.
      if (lu < tiny || lv < tiny || vorn_vec3_length(fd) < 1e-3 * lu * lv) continue;
      vorn_vec3_normalize(fd, fd);
      vorn_vec3_normalize(n, n);
      EXPECT_GT(vorn_vec3_dot(fd, n), 1.0 - cosTol) << name << " at (" << u << ", " << v << ")";
      ++compared;
    }
  EXPECT_GT(compared, 0) << name << ": no grid point had a tangent plane to compare";
}

// evalIsoPoints against eval, bit for bit, on lines of the grid: along u, along v (where overrides
// share the fixed parameter, a -0 start included), across (the generic path), running either way,
// and past the range by a fifth of it.
inline void expect_iso_points_as_eval(const std::string& name, const VornSurface& s, const GridRange& r) {
  const double du = (r.u1 - r.u0) / 5, dv = (r.v1 - r.v0) / 5;
  for (int i = 0; i <= r.n; ++i) {
    const double u = grid_value(r.u0, r.u1, i, r.n), v = grid_value(r.v0, r.v1, i, r.n);
    const double lines[][4] = {{r.u0, v, r.u1, v},   {u, r.v1, u, r.v0},      {r.u0, r.v0, u, v},
                               {-0.0, v, u, v},      {u, -0.0, u, r.v1},      {u, v, u, v},
                               {r.u0 - du, v, r.u1 + du, v}, {u, r.v0 - dv, u, r.v1 + dv}};
    for (const auto& line : lines) {
      for (int divisions : {2, 7, 13}) {
        double iso[12][3];
        const int got = s.evalIsoPoints(iso[0], line, line + 2, divisions);
        const double step[2] = {(line[2] - line[0]) / divisions, (line[3] - line[1]) / divisions};
        int expected = divisions - 1;
        for (int k = 1; k < divisions; ++k) {
          const double uv[2] = {line[0] + k * step[0], line[1] + k * step[1]};
          double p[3];
          if (!s.eval(p, uv)) {
            expected = k - 1;
            break;
          }
          for (int d = 0; d < 3; ++d) {
            EXPECT_EQ(std::memcmp(&iso[k - 1][d], &p[d], sizeof p[d]), 0)
                << name << " point " << k << "/" << divisions << " from " << line[0] << ", " << line[1] << " to "
                << line[2] << ", " << line[3] << ": " << iso[k - 1][d] << " against " << p[d];
          }
        }
        EXPECT_EQ(got, expected) << name;
      }
    }
  }
}
