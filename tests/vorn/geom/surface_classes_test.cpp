// Tests of the elementary surfaces: slot answers, closed-form inversion round trips on parameter
// grids (seams, poles, apex, axis points included), normals against finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../support/message_capture.h"
#include "surface_checks.h"
#include "vorn/geom/VornConicalSurface.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornDegenerateToroidalSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"

namespace {

const double kHalfTurn = 3.141592653589793, kFullTurn = 2 * kHalfTurn;

// A tilted placement away from the origin, so no test passes by the identity alone.
VornTransform tiltedFrame() {
  VornTransform m;
  const double origin[3] = {1, -2, 3}, z[3] = {0.3, 0.4, 0.87}, x[3] = {1, 0, 0};
  vorn_transform_from_axes(&m, origin, z, x);
  return m;
}

std::unique_ptr<VornConicalSurface> cone(double radius, double angle, int branch) {
  auto c = std::make_unique<VornConicalSurface>(tiltedFrame(), radius, angle, 1e-6);
  c->branch = branch;
  return c;
}

struct GridCase {
  const char* name;
  std::function<std::unique_ptr<VornSurface>()> make;
  GridRange range;
};

const GridCase kGridCases[] = {
    {"plane", [] {  // skew axes; the normal is twice U x V, as planes are built from placements
       const double o[3] = {1, 2, 3}, u[3] = {1, 0.5, 0}, v[3] = {0, 1, 1}, n[3] = {1, -2, 2};
       return std::unique_ptr<VornSurface>(new VornPlanarSurface(o, u, v, n));
     }, {-3, 3, -2, 2}},
    {"cylinder", [] { return std::unique_ptr<VornSurface>(new VornCylindricalSurface(tiltedFrame(), 2, 1e-6)); },
     {0, kFullTurn, -3, 3}},
    {"cone upper nappe with apex", [] { return std::unique_ptr<VornSurface>(cone(1, kHalfTurn / 6, 1)); },
     {0, kFullTurn, -1 / std::tan(kHalfTurn / 6), 3}},
    {"cone lower nappe with apex", [] { return std::unique_ptr<VornSurface>(cone(1, kHalfTurn / 6, -1)); },
     {0, kFullTurn, -1 / std::tan(kHalfTurn / 6) - 3, -1 / std::tan(kHalfTurn / 6)}},
    {"sphere with poles", [] { return std::unique_ptr<VornSurface>(new VornSphericalSurface(tiltedFrame(), 3, 1e-6)); },
     {0, kFullTurn, -kHalfTurn / 2, kHalfTurn / 2}},
    {"torus", [] { return std::unique_ptr<VornSurface>(new VornToroidalSurface(tiltedFrame(), 5, 1, 1e-6)); },
     {0, kFullTurn, 0, kFullTurn}},
    {"degenerate torus, outer part", [] {
       return std::unique_ptr<VornSurface>(new VornDegenerateToroidalSurface(tiltedFrame(), 1, 2, 1e-6, true));
     }, {0, kFullTurn, -2 * kHalfTurn / 3, 2 * kHalfTurn / 3}},
    {"degenerate torus, inner part", [] {
       return std::unique_ptr<VornSurface>(new VornDegenerateToroidalSurface(tiltedFrame(), 1, 2, 1e-6, false));
     }, {0, kFullTurn, 2 * kHalfTurn / 3, 4 * kHalfTurn / 3}},
};

TEST(ElementarySurfaces, SolveRoundTripsOnParameterGrids) {
  for (const GridCase& c : kGridCases) {
    auto s = c.make();
    capture_messages([&] { expect_round_trip(c.name, *s, c.range, 1e-9, 1e-7); });
  }
}

TEST(ElementarySurfaces, NormalsAgreeWithFiniteDifferences) {
  for (const GridCase& c : kGridCases) {
    if (std::string(c.name) == "degenerate torus, inner part") continue;  // checked below
    auto s = c.make();
    expect_fd_normals(c.name, *s, c.range, 1e-6, 1e-6);
  }
}

// Calls check(case name, surface, uv) at every point of every case's grid.
template <typename Check>
void on_every_grid_point(Check check) {
  for (const GridCase& c : kGridCases) {
    auto s = c.make();
    const GridRange& r = c.range;
    for (int i = 0; i <= r.n; ++i) {
      for (int j = 0; j <= r.n; ++j) {
        const double uv[2] = {grid_value(r.u0, r.u1, i, r.n), grid_value(r.v0, r.v1, j, r.n)};
        check(c.name, *s, uv);
      }
    }
  }
}

// Point and normal taken together are the ones taken apart, on the whole grid (apex, poles and
// seams included), and are missing at the same places.
TEST(ElementarySurfaces, PointAndNormalTogetherMatchThemApart) {
  on_every_grid_point([](const char* name, const VornSurface& s, const double* uv) {
    double p[3], n[3], q[3], m[3];
    const bool point = s.eval(p, uv);
    const bool normal = point && s.evalNormal(n, uv);
    bool hasNormal = false;
    ASSERT_EQ(s.evalPointNormal(q, m, &hasNormal, uv), point) << name << " at " << uv[0] << ", " << uv[1];
    if (!point) return;
    ASSERT_EQ(hasNormal, normal) << name << " at " << uv[0] << ", " << uv[1];
    if (!normal) return;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(q[k], p[k], 1e-12 * (1 + std::fabs(p[k]))) << name << " at " << uv[0] << ", " << uv[1];
      EXPECT_NEAR(m[k], n[k], 1e-14) << name << " at " << uv[0] << ", " << uv[1];
    }
  });
}

// The normal taken from a known point is the one at its parameters, on the whole grid, also for a
// point a little off the surface along that normal (a vertex solved to a tolerance), and is missing
// at the same places.
TEST(ElementarySurfaces, NormalAtAKnownPointMatchesTheNormalAtItsParameters) {
  on_every_grid_point([](const char* name, const VornSurface& s, const double* uv) {
    double p[3], n[3];
    if (!s.eval(p, uv)) return;
    const bool normal = s.evalNormal(n, uv);
    for (const double off : {0.0, 1e-4, -1e-4}) {
      double at[3] = {p[0], p[1], p[2]}, m[3];
      if (normal) {
        for (int k = 0; k < 3; ++k) at[k] += off * n[k];
      }
      ASSERT_EQ(s.evalNormalAtPoint(m, at, uv), normal) << name << " at " << uv[0] << ", " << uv[1];
      if (!normal) continue;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(m[k], n[k], 1e-12) << name << " at " << uv[0] << ", " << uv[1] << " off " << off;
      }
    }
  });
}

// Points along a line of the grid taken in one call are the bits eval answers at each of them.
TEST(ElementarySurfaces, IsoPointsAreTheBitsEvalAnswers) {
  for (const GridCase& c : kGridCases) expect_iso_points_as_eval(c.name, *c.make(), c.range);
}

// On the inner part the tube passes the axis, so the parameterisation turns over; the normal keeps
// pointing away from the tube's centre circle, against du x dv.
TEST(ElementarySurfaces, DegenerateTorusInnerNormalPointsAwayFromTheTube) {
  VornDegenerateToroidalSurface s(VornTransform(), 1, 2, 1e-6, false);
  double n[3], p[3];
  ASSERT_TRUE(s.evalNormalUV(n, 0.3, kHalfTurn));
  ASSERT_TRUE(s.evalUV(p, 0.3, kHalfTurn));
  const double centre[3] = {std::cos(0.3), std::sin(0.3), 0};
  double away[3];
  vorn_vec3_diff(away, p, centre);
  EXPECT_GT(vorn_vec3_dot(n, away), 0.0);
}

struct SlotRow {
  const char* name;
  std::function<std::unique_ptr<VornSurface>()> make;
  bool has[4];
  double bounds[4];  // u-min, u-max, v-min, v-max
  bool uClosed, vClosed;
  int singularSides;  // bits of the sides isSingularity answers true for
};

const double kUnsetParam = kVornUnset;
const double kApex = -1.0 / std::tan(kHalfTurn / 4);

const SlotRow kSlotRows[] = {
    {"plane", [] {
       const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
       return std::unique_ptr<VornSurface>(new VornPlanarSurface(o, u, v, n));
     }, {false, false, false, false}, {kUnsetParam, kUnsetParam, kUnsetParam, kUnsetParam}, false, false, 0},
    {"cylinder", [] { return std::unique_ptr<VornSurface>(new VornCylindricalSurface(VornTransform(), 2, 0)); },
     {true, true, false, false}, {0, kFullTurn, kUnsetParam, kUnsetParam}, true, false, 0},
    {"cone, branch undecided", [] { return std::unique_ptr<VornSurface>(cone(1, kHalfTurn / 4, 0)); },
     {true, true, false, false}, {0, kFullTurn, kUnsetParam, kUnsetParam}, true, false, 0},
    {"cone, branch +1", [] { return std::unique_ptr<VornSurface>(cone(1, kHalfTurn / 4, 1)); },
     {true, true, true, false}, {0, kFullTurn, kApex, kUnsetParam}, true, false, 4},
    {"cone, branch -1", [] { return std::unique_ptr<VornSurface>(cone(1, kHalfTurn / 4, -1)); },
     {true, true, false, true}, {0, kFullTurn, kUnsetParam, kApex}, true, false, 8},
    {"sphere", [] { return std::unique_ptr<VornSurface>(new VornSphericalSurface(VornTransform(), 1, 0)); },
     {true, true, true, true}, {0, kFullTurn, -kHalfTurn / 2, kHalfTurn / 2}, true, false, 12},
    {"torus", [] { return std::unique_ptr<VornSurface>(new VornToroidalSurface(VornTransform(), 5, 1, 0)); },
     {true, true, true, true}, {0, kFullTurn, 0, kFullTurn}, true, true, 0},
    {"degenerate torus, outer", [] {
       return std::unique_ptr<VornSurface>(new VornDegenerateToroidalSurface(VornTransform(), 1, 2, 0, true));
     }, {true, true, true, true}, {0, kFullTurn, -2 * kHalfTurn / 3, 2 * kHalfTurn / 3}, true, false, 12},
    {"degenerate torus, inner", [] {
       return std::unique_ptr<VornSurface>(new VornDegenerateToroidalSurface(VornTransform(), 1, 2, 0, false));
     }, {true, true, true, true}, {0, kFullTurn, 2 * kHalfTurn / 3, 4 * kHalfTurn / 3}, true, false, 12},
};

TEST(ElementarySurfaces, RangesClosednessAndSingularSidesPerClass) {
  for (const SlotRow& r : kSlotRows) {
    auto s = r.make();
    SCOPED_TRACE(r.name);
    EXPECT_EQ(s->hasUMin(), r.has[0]);
    EXPECT_EQ(s->hasUMax(), r.has[1]);
    EXPECT_EQ(s->hasVMin(), r.has[2]);
    EXPECT_EQ(s->hasVMax(), r.has[3]);
    EXPECT_EQ(s->isBounded(), r.has[0] && r.has[1] && r.has[2] && r.has[3]);
    const double got[4] = {s->getUMin(), s->getUMax(), s->getVMin(), s->getVMax()};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], r.bounds[k], 1e-12) << "bound " << k;
    EXPECT_EQ(s->isUClosed(), r.uClosed);
    EXPECT_EQ(s->isVClosed(), r.vClosed);
    EXPECT_FALSE(s->usePatchFaceting());
    int singular = 0;
    for (int side : {1, 2, 4, 8}) singular |= s->isSingularity(side, 1e-9) ? side : 0;
    EXPECT_EQ(singular, r.singularSides);
  }
}

struct SolveRow {
  const char* name;
  std::function<std::unique_ptr<VornSurfaceWithSolver>()> make;
  double point[3];
  double u, v;   // kUnsetParam: undetermined
  double dist;   // kUnsetParam: not written
};

const SolveRow kSolveRows[] = {
    {"cylinder on its side", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornCylindricalSurface(VornTransform(), 2, 0)); },
     {0, 2, 5}, kHalfTurn / 2, 5, 0},
    {"cylinder at angle 0 is never 2 pi", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornCylindricalSurface(VornTransform(), 2, 0)); },
     {2, 0, 0}, 0, 0, 0},
    {"cylinder below", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornCylindricalSurface(VornTransform(), 2, 0)); },
     {0, -2, 0}, 3 * kHalfTurn / 2, 0, 0},
    {"sphere north pole", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornSphericalSurface(VornTransform(), 1, 0)); },
     {0, 0, 1}, kUnsetParam, kHalfTurn / 2, kUnsetParam},
    {"sphere above its top", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornSphericalSurface(VornTransform(), 1, 0)); },
     {0.5, 0, 1.5}, kUnsetParam, kHalfTurn / 2, kUnsetParam},
    {"sphere centre", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornSphericalSurface(VornTransform(), 1, 0)); },
     {0, 0, 0}, 0, 0, 1},
    {"torus top of tube", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornToroidalSurface(VornTransform(), 5, 1, 0)); },
     {5, 0, 1}, 0, kHalfTurn / 2, 0},
    {"torus inside the tube's circle", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornToroidalSurface(VornTransform(), 5, 1, 0)); },
     {4, 0, 0}, 0, kHalfTurn, 0},
    {"torus point on the axis", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornToroidalSurface(VornTransform(), 5, 1, 0)); },
     {0, 0, 0.5}, kUnsetParam, kHalfTurn - std::asin(0.5), kUnsetParam},
    {"torus axis point above the tube", [] { return std::unique_ptr<VornSurfaceWithSolver>(new VornToroidalSurface(VornTransform(), 5, 1, 0)); },
     {0, 0, 3}, kUnsetParam, kHalfTurn / 2, kUnsetParam},
    {"plane with a long normal", [] {
       const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 2};
       return std::unique_ptr<VornSurfaceWithSolver>(new VornPlanarSurface(o, u, v, n));
     }, {3, 4, 5}, 3, 4, 2.5},
    {"cone apex", [] { return std::unique_ptr<VornSurfaceWithSolver>(cone(1, kHalfTurn / 4, 1)); },
     {0, 0, 0}, kUnsetParam, kUnsetParam, kUnsetParam},  // checked below with the placement
};

TEST(ElementarySurfaces, SolveKnownPoints) {
  for (const SolveRow& r : kSolveRows) {
    if (std::string(r.name) == "cone apex") continue;
    auto s = r.make();
    SCOPED_TRACE(r.name);
    double uv[2] = {-7, -7}, dist = -7;
    ASSERT_TRUE(s->solve(uv, &dist, r.point, 1e-9));
    if (r.u == kUnsetParam) EXPECT_EQ(uv[0], kUnsetParam); else EXPECT_NEAR(uv[0], r.u, 1e-12);
    EXPECT_NEAR(uv[1], r.v, 1e-12);
    if (r.dist == kUnsetParam) EXPECT_EQ(dist, -7); else EXPECT_NEAR(dist, r.dist, 1e-12);
  }
}

TEST(ElementarySurfaces, ConeApexAndBounds) {
  auto flat = cone(1, 0, 1);
  EXPECT_EQ(flat->apexParam, kUnsetParam);
  auto c = cone(1, kHalfTurn / 4, 1);
  EXPECT_NEAR(c->apexParam, -1, 1e-12);
  double uv[2], dist = -7;
  ASSERT_TRUE(c->solve(uv, &dist, c->apex, 1e-6));
  EXPECT_EQ(uv[0], kUnsetParam);
  EXPECT_NEAR(uv[1], -1, 1e-12);
  EXPECT_EQ(dist, -7);
  double side[2] = {-7, -7};
  c->getSideParam(side, 1);
  EXPECT_EQ(side[0], -7);
  c->getSideParam(side, 4);
  EXPECT_EQ(side[0], kUnsetParam);
  EXPECT_NEAR(side[1], -1, 1e-12);
  // No normal at the apex while the nappe is unknown.
  c->branch = 0;
  double n[3];
  EXPECT_FALSE(c->evalNormalUV(n, 0.0, c->apexParam));
}

TEST(ElementarySurfaces, ConeWarnsWhenAPointIsOffItByMoreThanItsUncertainty) {
  auto c = cone(1, kHalfTurn / 4, 1);
  double uv[2], dist = 0;
  const double off[3] = {5, 5, 5};
  const std::string text = capture_messages([&] { ASSERT_TRUE(c->solve(uv, &dist, off, 1e-6)); });
  EXPECT_NE(text.find("cone distance > uncert"), std::string::npos);
  EXPECT_GT(dist, 0.1);
  // Every boundary point of a face on a damaged cone (radius 0) lies off it: one line, not one per point.
  const double further[3] = {6, 5, 5};
  const std::string again = capture_messages([&] { ASSERT_TRUE(c->solve(uv, &dist, further, 1e-6)); });
  EXPECT_EQ(again.find("cone distance > uncert"), std::string::npos) << again;
}

TEST(ElementarySurfaces, SeamCrossingTakesTheShortWay) {
  VornCylindricalSurface cyl(VornTransform(), 1, 0);
  VornToroidalSurface tor(VornTransform(), 5, 1, 0);
  struct Row { const VornSurface* s; double a[2], b[2]; int bits; } rows[] = {
      {&cyl, {0.1, 0}, {6.2, 0}, 1}, {&cyl, {6.2, 0}, {0.1, 0}, 2}, {&cyl, {1, 0}, {2, 0}, 0},
      {&cyl, {kUnsetParam, 0}, {6.2, 0}, 0},  {&tor, {0.1, 6.2}, {6.2, 0.1}, 1 | 8}, {&tor, {1, 0.2}, {1, 6.1}, 4},
  };
  for (const Row& r : rows) EXPECT_EQ(r.s->seamCrossing(r.a, r.b, 0), r.bits) << r.a[0] << "," << r.a[1];
}

TEST(ElementarySurfaces, DegeneratePlaneRefusesToEvaluateOrSolve) {
  const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {2, 0, 0}, n[3] = {0, 0, 1};
  VornPlanarSurface plane(o, u, v, n);
  double p[3], uv[2] = {-7, -7}, dist = -7;
  const double x[3] = {1, 1, 1};
  bool evalOk = true, solveOk = true;
  const std::string text = capture_messages([&] {
    evalOk = plane.evalUV(p, 1, 1);
    solveOk = plane.solve(uv, &dist, x, 1e-9);
  });
  EXPECT_FALSE(evalOk);
  EXPECT_FALSE(solveOk);
  EXPECT_EQ(uv[0], -7);
  EXPECT_NE(text.find("Have degenerate plane"), std::string::npos);
}

TEST(ElementarySurfaces, GenericSolverAnswersWhatItsSurfaceAnswers) {
  VornSphericalSurface s(tiltedFrame(), 2, 0);
  std::unique_ptr<VornSurfaceSolver> solver(s.makeSolver(1e-9));
  const double points[][3] = {{1, 1, 1}, {3, -2, 5}, {1, -2, 3}};
  for (const auto& x : points) {
    double a[2], b[2], c[2], da = 0, db = 0, dc = 0;
    const double start[2] = {1, 1};
    ASSERT_TRUE(s.solve(a, &da, x, 1e-9));
    ASSERT_TRUE(solver->solve(b, &db, x));
    ASSERT_TRUE(solver->solveFrom(c, &dc, x, start));
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], c[1]);
    EXPECT_EQ(da, dc);
  }
}

// A point moved along the normal by less than the curvature radius is exactly that far from the
// surface; a closed-form distance must say so, and classes without one must not claim it.
TEST(ElementarySurfaces, ClosedFormDistanceIsTheOffsetAlongTheNormal) {
  const std::string withClosedForm[] = {"cylinder", "sphere with poles", "torus"};
  for (const GridCase& c : kGridCases) {
    const std::unique_ptr<VornSurface> s = c.make();
    bool expected = false;
    for (const std::string& name : withClosedForm) expected |= name == c.name;
    const double probe[3] = {0.5, 0.25, -0.5};
    double d = -1.0;
    ASSERT_EQ(s->closedFormDistance(probe, &d), expected) << c.name;
    double batch[2] = {-1.0, -1.0};
    ASSERT_EQ(s->closedFormDistances(probe, 1, batch), expected) << c.name;
    if (!expected) {
      EXPECT_EQ(batch[0], -1.0) << c.name;
      continue;
    }
    // The points of a whole row in one call answer what each answers alone.
    std::vector<double> row, alone;
    for (int i = 0; i <= 6; ++i) {
      for (int j = 1; j < 6; ++j) {
        const double u = grid_value(c.range.u0, c.range.u1, i, 6), v = grid_value(c.range.v0, c.range.v1, j, 6);
        double p[3], n[3];
        ASSERT_TRUE(s->evalUV(p, u, v) && s->evalNormalUV(n, u, v)) << c.name;
        for (double offset : {-0.3, 0.0, 0.2}) {
          const double q[3] = {p[0] + offset * n[0], p[1] + offset * n[1], p[2] + offset * n[2]};
          ASSERT_TRUE(s->closedFormDistance(q, &d)) << c.name;
          EXPECT_NEAR(d, std::fabs(offset), 1e-12) << c.name << " at (" << u << ", " << v << ") offset " << offset;
          row.insert(row.end(), q, q + 3);
          alone.push_back(d);
        }
      }
    }
    std::vector<double> together(alone.size(), -1.0);
    ASSERT_TRUE(s->closedFormDistances(row.data(), static_cast<int>(together.size()), together.data())) << c.name;
    EXPECT_EQ(together, alone) << c.name;
  }
}

// In a scaled frame local distances are not distances in space: no closed form is claimed.
TEST(ElementarySurfaces, ClosedFormDistanceRefusedInAScaledPlacement) {
  VornTransform scaled;
  const VornTransform frame = tiltedFrame();
  vorn_transform_scale(&scaled, &frame, 2.0);
  const double probe[3] = {0.5, 0.25, -0.5};
  double d = -1.0;
  EXPECT_FALSE(VornSphericalSurface(scaled, 3, 1e-6).closedFormDistance(probe, &d));
  EXPECT_FALSE(VornToroidalSurface(scaled, 5, 1, 1e-6).closedFormDistance(probe, &d));
  EXPECT_FALSE(VornCylindricalSurface(scaled, 2, 1e-6).closedFormDistance(probe, &d));
  EXPECT_FALSE(VornToroidalSurface(scaled, 5, 1, 1e-6).closedFormDistances(probe, 1, &d));
  EXPECT_EQ(d, -1.0);
}

// A patch's closed form (midline chords and turns, the middle's gap from the corners' mean) must
// be what the evaluated points measure, to within the stray it claims, on patches of a sphere and
// of tori (a ring torus and one whose tube crosses its axis) placed far from the origin and
// turned: short and wide, beside a pole, round the inside of the ring; a scaled placement (lines
// no longer circles) and a surface whose lines are not all circles claim nothing.
TEST(ElementarySurfaces, ArcPatchMeasuresAsItsPoints) {
  VornTransform far;
  const double origin[3] = {400, -250, 120}, z[3] = {0.2, -0.5, 0.8}, x[3] = {0, 1, 0};
  vorn_transform_from_axes(&far, origin, z, x);
  const VornSphericalSurface sphere(far, 5.0, 1e-9);
  const VornToroidalSurface ring(far, 4.0, 1.5, 1e-9), spindle(far, 1.0, 2.5, 1e-9);
  struct Case {
    const char* name;
    const VornSurface* surface;
    double box[4];
  };
  const Case cases[] = {
      {"sphere, small", &sphere, {0.3, 0.2, 0.31, 0.215}},
      {"sphere, wide", &sphere, {0.5, -1.0, 2.5, 0.6}},
      {"sphere, at the pole", &sphere, {1.0, 1.5, 1.2, kHalfTurn / 2}},
      {"ring torus, outside", &ring, {0.1, -0.3, 0.15, -0.2}},
      {"ring torus, inside", &ring, {2.0, 2.9, 2.6, 3.6}},
      {"spindle torus, across the axis", &spindle, {0.4, 2.5, 0.9, 3.0}},
  };
  for (const Case& c : cases) {
    const VornSurface* s = c.surface;
    const double *b = c.box, um = (b[0] + b[2]) / 2, vm = (b[1] + b[3]) / 2;
    VornArcPatch arc;
    ASSERT_TRUE(s->arcPatch(b, &arc)) << c.name;
    EXPECT_GT(arc.stray, 0.0) << c.name;
    EXPECT_LT(arc.stray, 1e-8) << c.name;
    const double ends[2][2][2] = {{{b[0], vm}, {b[2], vm}}, {{um, b[1]}, {um, b[3]}}};
    double middle[3];
    s->evalUV(middle, um, vm);
    for (int k = 0; k < 2; ++k) {
      double p0[3], p1[3], d0[3], d1[3];
      s->eval(p0, ends[k][0]);
      s->eval(p1, ends[k][1]);
      EXPECT_NEAR(arc.chord[k], vorn_pt3_distance(p0, p1), arc.stray) << c.name << " midline " << k;
      vorn_vec3_diff(d0, middle, p0);
      vorn_vec3_diff(d1, p1, middle);
      const double turn = vorn_vec3_dot(d0, d1) / (vorn_vec3_length(d0) * vorn_vec3_length(d1));
      EXPECT_NEAR(arc.turnCosine[k], turn, 8 * arc.stray / vorn_vec3_length(d0)) << c.name << " midline " << k;
    }
    double mean[3] = {0, 0, 0};
    for (int corner = 0; corner < 4; ++corner) {
      double p[3];
      s->evalUV(p, b[corner & 1 ? 2 : 0], b[corner & 2 ? 3 : 1]);
      vorn_vec3_add(mean, mean, p);
    }
    vorn_vec3_scale(mean, mean, 0.25);
    EXPECT_NEAR(arc.centreGap, vorn_pt3_distance(middle, mean), 2 * arc.stray) << c.name;
  }
  VornTransform scaled;
  vorn_transform_scale(&scaled, &far, 1.5);
  const double box[4] = {0.3, 0.2, 0.4, 0.3};
  VornArcPatch arc;
  EXPECT_FALSE(VornSphericalSurface(scaled, 5.0, 1e-9).arcPatch(box, &arc));
  EXPECT_FALSE(VornToroidalSurface(scaled, 4.0, 1.5, 1e-9).arcPatch(box, &arc));
  EXPECT_FALSE(VornCylindricalSurface(far, 2.0, 1e-9).arcPatch(box, &arc));
}

}  // namespace
