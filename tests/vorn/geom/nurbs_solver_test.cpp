// Tests of the spline surface solver: flat patches, side starts, points it cannot meet, poles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../support/message_capture.h"
#include "tests/vorn/geom/nurbs_test_util.h"
#include "vorn/geom/VornNurbsSolver.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"
#include "vorn/geom/solve_miss_tally.h"

namespace {

const double kU = kVornUnset;

VornNurbs net_surface(int n, double (*height)(int, int)) {
  VornVec<double> pts;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      pts.append(i * 1.0);
      pts.append(j * 1.0);
      pts.append(height(i, j));
    }
  VornNurbs s;
  EXPECT_TRUE(vorn_mesh_create_quasi_uniform_surface(s, 3, 3, n, n, pts, nullptr));
  return s;
}

VornNurbs planar() { return net_surface(4, [](int, int) { return 0.0; }); }
VornNurbs wavy() { return net_surface(6, [](int i, int j) { return 0.5 * std::sin(i * 1.3) * std::cos(j * 0.9); }); }

// Splitting a patch measures its sides' control points; those at its low ends are taken from the
// piece already trimmed, which holds only where they are the same bits as the side's own trim.
TEST(NurbsSolver, APiecesFirstColumnAndRowAreItsLowSidesBitForBit) {
  const double pieces[][4] = {{0.3, 0.4, 0.55, 0.7}, {0.25, 0.5, 0.5, 0.75}, {0.5, 0.8, 0.1, 0.9},
                              {0.0, 0.2, 0.6, 1.0},  {0.1, 0.9, 0.05, 0.95}, {0.26, 0.49, 0.0, 0.5}};
  std::mt19937 rng(17);
  for (int ku : {2, 3, 4}) {
    for (int kv : {3, 4}) {
      for (bool rational : {false, true}) {
        const VornNurbs s = nurbs_of(spline_of_orders(rng, ku, kv, rational));
        for (const auto& b : pieces) {
          VornNurbs piece, uSide, vSide;
          ASSERT_TRUE(s.trim2(piece, b[0], b[1], b[2], b[3]));
          ASSERT_TRUE(s.trim2(uSide, b[0], b[0], b[2], b[3]));
          ASSERT_TRUE(s.trim2(vSide, b[0], b[1], b[2], b[2]));
          ASSERT_EQ(uSide.controlPointCountV(), piece.controlPointCountV());
          ASSERT_EQ(vSide.controlPointCountU(), piece.controlPointCountU());
          double p[4], q[4];
          for (int j = 0; j < piece.controlPointCountV(); ++j)
            for (int i = 0; i < uSide.controlPointCountU(); ++i) {
              ASSERT_TRUE(piece.getControlPointRawUV(p, 0, j));
              ASSERT_TRUE(uSide.getControlPointRawUV(q, i, j));
              EXPECT_EQ(std::vector<double>(p, p + 4), std::vector<double>(q, q + 4)) << ku << kv << rational << " u " << b[0];
            }
          for (int i = 0; i < piece.controlPointCountU(); ++i)
            for (int j = 0; j < vSide.controlPointCountV(); ++j) {
              ASSERT_TRUE(piece.getControlPointRawUV(p, i, 0));
              ASSERT_TRUE(vSide.getControlPointRawUV(q, i, j));
              EXPECT_EQ(std::vector<double>(p, p + 4), std::vector<double>(q, q + 4)) << ku << kv << rational << " v " << b[2];
            }
        }
      }
    }
  }
}

TEST(NurbsSolver, PlanarPatchIsOneFlatNodeAndSolvesWithoutSplitting) {
  VornNurbs s = planar();
  VornNurbsSolver solver(s, 1e-9, 0);
  ASSERT_TRUE(solver.hasTree());
  EXPECT_TRUE(solver.root->flat);
  const double pts[][2] = {{0.1, 0.2}, {0.5, 0.5}, {0.0, 0.9}, {1.0, 1.0}};
  for (const auto& uv0 : pts) {
    double p[3], uv[2], dist = -1;
    ASSERT_TRUE(s.eval(p, uv0[0], uv0[1]));
    ASSERT_TRUE(solver.solve(uv, &dist, p));
    EXPECT_TRUE(solver.lastMetTolerance());
    EXPECT_EQ(dist, 0.0);
    double q[3];
    ASSERT_TRUE(s.eval(q, uv[0], uv[1]));
    EXPECT_LT(vorn_pt3_distance(p, q), 1e-9);
  }
  EXPECT_EQ(solver.root->left, nullptr);
}

TEST(NurbsSolver, StartOnASideSearchesThatSidesCurveFirst) {
  VornNurbs s = wavy();
  VornNurbsSolver solver(s, 1e-9, 0);
  const double u0 = s.minU(), v = s.minV() + 0.37 * (s.maxV() - s.minV());
  double p[3], uv[2] = {-7, -7}, dist = -1;
  ASSERT_TRUE(s.eval(p, u0, v));
  const double start[2] = {u0, v + 0.01};
  EXPECT_EQ(solver.searchSpline(uv, &dist, p, start), VornNurbsSolver::kFound);
  EXPECT_EQ(uv[0], u0);
  EXPECT_NEAR(uv[1], v, 1e-6);
  // The tree was not needed.
  EXPECT_EQ(solver.root->left, nullptr);
}

// A coarse tolerance only bounds how far the point may lie off the surface: the parameters solved
// are exact, so boundary points closer together than the tolerance keep their order along the face.
TEST(NurbsSolver, CoarseToleranceStillSolvesExactParameters) {
  VornNurbs s = wavy();
  const double u0 = s.minU() + 0.4 * (s.maxU() - s.minU()), v = s.minV() + 0.55 * (s.maxV() - s.minV());
  for (double tol : {1e-3, 0.05, 0.3}) {
    VornNurbsSolver solver(s, tol, 0);
    double previous = -1e300;
    for (int k = 0; k < 5; ++k) {
      double p[3], uv[2], dist = -1;
      ASSERT_TRUE(s.eval(p, u0 + 1e-4 * k, v));
      ASSERT_TRUE(solver.solve(uv, &dist, p));
      EXPECT_NEAR(uv[0], u0 + 1e-4 * k, 1e-9) << "tol " << tol;
      EXPECT_NEAR(uv[1], v, 1e-9) << "tol " << tol;
      EXPECT_GT(uv[0], previous) << "tol " << tol;
      previous = uv[0];
    }
  }
}

// The solver's tolerance is its own: a point it cannot meet is answered with its closest distance
// and reported, and the next point is held to the same tolerance as before.
TEST(NurbsSolver, PointOffTheSurfaceIsReportedAndTheToleranceStays) {
  VornNurbs s = wavy();
  VornNurbsSurface surface(s, 1e-8, 0, true);
  std::unique_ptr<VornSurfaceSolver> solver(surface.makeSolver(1e-8));
  ASSERT_TRUE(solver);
  const double u = 1.1, v = 0.8;
  double p[3], n[3];
  ASSERT_TRUE(s.eval(p, u, v));
  ASSERT_TRUE(s.normal(n, u, v));
  const double off[3] = {p[0] + 0.01 * n[0], p[1] + 0.01 * n[1], p[2] + 0.01 * n[2]};
  double uv[2], dist = -1;
  bool ok = false;
  const std::string text = capture_messages([&] { ok = solver->solve(uv, &dist, off); });
  ASSERT_TRUE(ok);
  EXPECT_FALSE(solver->lastMetTolerance());
  EXPECT_NEAR(dist, 0.01, 1e-4);
  EXPECT_NE(text.find("could not find solution within given uncertainty (1e-08) closest distance is: 0.01"),
            std::string::npos)
      << text;
  EXPECT_NEAR(uv[0], u, 1e-3);
  EXPECT_NEAR(uv[1], v, 1e-3);
  // A point 1e-6 off is still not within 1e-8: the first miss did not widen the tolerance.
  const double near[3] = {p[0] + 1e-6 * n[0], p[1] + 1e-6 * n[1], p[2] + 1e-6 * n[2]};
  capture_messages([&] { ASSERT_TRUE(solver->solve(uv, &dist, near)); });
  EXPECT_FALSE(solver->lastMetTolerance());
  EXPECT_NEAR(dist, 1e-6, 1e-7);
  ASSERT_TRUE(solver->solve(uv, &dist, p));
  EXPECT_TRUE(solver->lastMetTolerance());
  EXPECT_EQ(dist, 0.0);
  EXPECT_EQ(static_cast<VornNurbsSolver*>(solver.get())->tolerance, 1e-8);
}

// Within a tally, misses of solvers held to its floor or coarser are counted (the finest tolerance
// and the largest distance kept) instead of printed; a finer solver still says so itself, and after
// the tally every miss is printed again.
TEST(NurbsSolver, MissesAreCountedInATallyAtItsFloorOrCoarser) {
  VornNurbs s = wavy();
  VornNurbsSurface surface(s, 1e-8, 0, true);
  std::unique_ptr<VornSurfaceSolver> coarse(surface.makeSolver(1e-4)), fine(surface.makeSolver(1e-6));
  ASSERT_TRUE(coarse && fine);
  const double u = 1.1, v = 0.8;
  double p[3], n[3];
  ASSERT_TRUE(s.eval(p, u, v));
  ASSERT_TRUE(s.normal(n, u, v));
  auto off = [&](double by, double* q) {
    for (int k = 0; k < 3; ++k) q[k] = p[k] + by * n[k];
  };
  double a[3], b[3], uv[2], dist = -1;
  off(0.01, a);
  off(0.02, b);
  std::string text;
  {
    VornSolveMissTally tally(1e-4);
    text = capture_messages([&] {
      ASSERT_TRUE(coarse->solve(uv, &dist, a));
      ASSERT_TRUE(coarse->solve(uv, &dist, b));
      ASSERT_TRUE(coarse->solve(uv, &dist, p));
    });
    EXPECT_EQ(text.find("could not find solution"), std::string::npos) << text;
    EXPECT_EQ(tally.count(), 2u);
    EXPECT_EQ(tally.tolerance(), 1e-4);
    EXPECT_NEAR(tally.largest(), 0.02, 1e-4);
    text = capture_messages([&] { ASSERT_TRUE(fine->solve(uv, &dist, a)); });
    EXPECT_NE(text.find("could not find solution within given uncertainty (1e-06)"), std::string::npos) << text;
    EXPECT_EQ(tally.count(), 2u);
  }
  text = capture_messages([&] { ASSERT_TRUE(coarse->solve(uv, &dist, a)); });
  EXPECT_NE(text.find("could not find solution within given uncertainty (0.0001)"), std::string::npos) << text;
}

TEST(NurbsSolver, PointAtAPoleGetsAnUndeterminedParameter) {
  VornNurbs s;
  ASSERT_TRUE(vorn_mesh_create_sphere(s, 2));
  VornNurbsSolver solver(s, 1e-7, 0);
  for (double v : {s.minV(), s.maxV()}) {
    double p[3], uv[2], dist = -1;
    ASSERT_TRUE(s.eval(p, 0.3, v));
    capture_messages([&] { ASSERT_TRUE(solver.solve(uv, &dist, p)); });
    EXPECT_TRUE(uv[0] == kU || uv[1] == kU) << uv[0] << ", " << uv[1];
    EXPECT_NE(uv[0] == kU ? uv[1] : uv[0], kU);
  }
}

TEST(NurbsSolver, NoTreeForAnEmptySpline) {
  VornNurbs empty;
  bool hasTree = true;
  capture_messages([&] {
    VornNurbsSolver solver(empty, 1e-7, 0);
    hasTree = solver.hasTree();
    double uv[2], dist;
    const double p[3] = {0, 0, 0};
    EXPECT_FALSE(solver.solve(uv, &dist, p));
  });
  EXPECT_FALSE(hasTree);
}

}  // namespace

// Parts of the tree a solve found empty are searched again by later solves: after a point off the
// surface (whose descent finds nothing and marks the tree empty on its way), points spread over
// the patch still meet the tolerance through the tree.
TEST(NurbsSolver, EachSolveSearchesTheWholeTreeAgain) {
  VornNurbs s = wavy();
  VornNurbsSolver solver(s, 1e-8, 0);
  ASSERT_TRUE(solver.hasTree());
  const double lo[2] = {s.minU(), s.minV()}, hi[2] = {s.maxU(), s.maxV()};
  for (int k = 0; k < 40; ++k) {
    const double f = 0.02 + 0.9 * k / 40.0, g = (k % 2) ? f : 1.0 - f;
    const double uv0[2] = {lo[0] + g * (hi[0] - lo[0]), lo[1] + f * (hi[1] - lo[1])};
    double p[3], uv[2], q[3], dist = -1;
    ASSERT_TRUE(s.eval(p, uv0[0], uv0[1]));
    const double off[3] = {p[0], p[1], p[2] + 3.0};
    capture_messages([&] { solver.solve(uv, &dist, off); });
    ASSERT_TRUE(solver.solve(uv, &dist, p)) << k;
    EXPECT_TRUE(solver.lastMetTolerance()) << k;
    ASSERT_TRUE(s.eval(q, uv[0], uv[1]));
    EXPECT_LT(vorn_pt3_distance(p, q), 1e-8) << k;
  }
}

// Along a side that has almost collapsed (3 hundredths long, the tolerance 2 thousandths) a stretch
// of a seventh of the side is within the tolerance of each of its points: the answer must still be
// the nearest one, or points along the side come out of order and the face folds there.
TEST(NurbsSolver, PointsOnANearlyCollapsedSideGetTheirOwnParameters) {
  VornVec<double> pts;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const double width = i == 0 ? 0.01 : 1.0;
      pts.append(i * 1.0), pts.append(j * width), pts.append(0.1 * i * j);
    }
  VornNurbs s;
  ASSERT_TRUE(vorn_mesh_create_quasi_uniform_surface(s, 3, 3, 4, 4, pts, nullptr));
  VornNurbsSolver solver(s, 0.002, 0);
  const double u0 = s.minU(), v0 = s.minV(), dv = s.maxV() - s.minV();
  for (double f : {0.15, 0.3, 0.45, 0.6, 0.7, 0.85}) {
    double p[3], uv[2], dist = -1;
    ASSERT_TRUE(s.eval(p, u0, v0 + f * dv));
    ASSERT_TRUE(solver.solve(uv, &dist, p));
    EXPECT_NEAR(uv[0], u0, 1e-6 * (s.maxU() - u0)) << f;
    EXPECT_NEAR(uv[1], v0 + f * dv, 1e-6 * dv) << f;
  }
}

// The tree's growth is bounded per solve and in all; a solve cut short by a bound must fail, never
// answer a point elsewhere on the surface: a face's boundary would be drawn through it. Each row
// solves points on the surface and just off it with the bounds given; `binds` says whether the
// bounds are low enough that some solve must give up.
TEST(NurbsSolver, ASolveCutShortByTheSplitBoundsFailsInsteadOfAnsweringFarAway) {
  struct Row {
    const char* name;
    uint32_t perSolve, total;
    bool binds;
  };
  const Row rows[] = {
      {"sound bounds", 1u << 12, 1u << 20, false},
      {"few splits per solve", 32, 1u << 20, true},
      {"few splits in all", 1u << 12, 48, true},
  };
  const double tol = 1e-9;
  for (const Row& row : rows) {
    VornNurbs s = wavy();
    // Within a part a thousand times the patch's size, where the best point of a search cut short
    // passes the solver's own closeness test.
    VornNurbsSolver solver(s, tol, 1e3 * 5);
    solver.splitsPerSolve = row.perSolve;
    solver.maxSplits = row.total;
    int failed = 0;
    for (int k = 0; k < 24; ++k) {
      const double fu = 0.05 + 0.9 * ((k * 7) % 24) / 23.0, fv = 0.05 + 0.9 * ((k * 11) % 24) / 23.0;
      double on[3], n[3];
      ASSERT_TRUE(s.eval(on, s.minU() + fu * (s.maxU() - s.minU()), s.minV() + fv * (s.maxV() - s.minV())));
      ASSERT_TRUE(s.normal(n, s.minU() + fu * (s.maxU() - s.minU()), s.minV() + fv * (s.maxV() - s.minV())));
      for (double lift : {0.0, 1e-3}) {
        const double p[3] = {on[0] + lift * n[0], on[1] + lift * n[1], on[2] + lift * n[2]};
        double uv[2] = {kU, kU}, dist = -1, q[3];
        bool ok = false;
        capture_messages([&] { ok = solver.solve(uv, &dist, p); });
        if (!ok) {
          ++failed;
          continue;
        }
        ASSERT_TRUE(s.eval(q, uv[0], uv[1])) << row.name << " " << k;
        // Found: within the tolerance; not met: the distance reported is the one at the answer.
        const double bound = solver.lastMetTolerance() ? tol : dist * (1 + 1e-9) + tol;
        EXPECT_LE(vorn_pt3_distance(p, q), bound) << row.name << " " << k << " lift " << lift;
        // A point on the surface is found, or its solve fails.
        if (lift == 0.0) {
          EXPECT_TRUE(solver.lastMetTolerance()) << row.name << " " << k;
        }
      }
    }
    if (row.binds) EXPECT_GT(failed, 0) << row.name;
    else EXPECT_EQ(failed, 0) << row.name;
  }
}

namespace {

// The point of s nearest x by brute force: a grid over the whole range, then finer grids around
// the best point.
double brute_nearest_distance(const VornNurbs& s, const double* x) {
  const int n = 80;
  double lo[2] = {s.minU(), s.minV()}, hi[2] = {s.maxU(), s.maxV()}, at[2] = {lo[0], lo[1]};
  double best = INFINITY;
  for (int round = 0; round < 10; ++round) {
    double centre[2] = {at[0], at[1]};
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        const double u = lo[0] + (hi[0] - lo[0]) * i / n, v = lo[1] + (hi[1] - lo[1]) * j / n;
        double p[3];
        EXPECT_TRUE(s.eval(p, u, v));
        const double d = vorn_pt3_distance(p, x);
        if (d < best) best = d, centre[0] = u, centre[1] = v;
      }
    for (int k = 0; k < 2; ++k) {
      const double width = 3 * (hi[k] - lo[k]) / n, range[2] = {k ? s.minV() : s.minU(), k ? s.maxV() : s.maxU()};
      at[k] = centre[k];
      lo[k] = std::fmax(range[0], centre[k] - width);
      hi[k] = std::fmin(range[1], centre[k] + width);
    }
  }
  return best;
}

// Solves x, which lies farther than the solver's tolerance from its surface: the answer is the
// surface point at the expected nearest distance, within slack.
void expect_nearest_answer(VornNurbsSolver* solver, const double* x, double expected, double slack, const char* name) {
  double uv[2] = {kU, kU}, dist = -1, q[3];
  bool ok = false;
  capture_messages([&] { ok = solver->solve(uv, &dist, x); });
  ASSERT_TRUE(ok) << name;
  EXPECT_FALSE(solver->lastMetTolerance()) << name;
  EXPECT_NEAR(dist, expected, slack) << name;
  ASSERT_NE(uv[0], kU) << name;
  ASSERT_NE(uv[1], kU) << name;
  ASSERT_TRUE(solver->spline.eval(q, uv[0], uv[1])) << name;
  EXPECT_NEAR(vorn_pt3_distance(q, x), expected, slack) << name;
}

VornNurbs net_of(int32_t degreeU, int32_t degreeV, int nu, int nv, void (*xyz)(int, int, double*)) {
  VornVec<double> pts;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      double p[3];
      xyz(i, j, p);
      for (double c : p) pts.append(c);
    }
  VornNurbs s;
  EXPECT_TRUE(vorn_mesh_create_quasi_uniform_surface(s, degreeU, degreeV, nu, nv, pts, nullptr));
  return s;
}

}  // namespace

// A point beyond a side or corner of the surface, farther than the tolerance from it, is answered
// with the surface point nearest it: the nearest-point search answered a patch that lies flat
// within the tolerance by its middle when the point's foot fell outside the patch, so a boundary
// point a few tolerances past the end of a long strip was reported half the strip's length off.
TEST(NurbsSolver, PointsJustPastASideGetTheNearestSurfacePoint) {
  struct Row {
    const char* name;
    VornNurbs (*surface)();
    double tol;
    double uv[2];     // shares of the range of the surface point the probe starts from
    double away[3];   // added to that point
  };
  const Row rows[] = {
      {"plane, past a side", &planar, 1e-3, {1.0, 0.4}, {0.05, 0.0, 0.01}},
      {"plane, past a corner", &planar, 1e-6, {0.0, 0.0}, {-0.02, -0.03, 0.004}},
      {"sheared plane, past a corner",
       [] {
         return net_of(1, 1, 2, 2, [](int i, int j, double* p) {
           p[0] = 3.0 * i + 2.5 * j, p[1] = 1.0 * j, p[2] = 0.0;
         });
       },
       1e-4, {1.0, 1.0}, {0.3, 0.02, 0.001}},
      // Long in u, a short bent arc in v: the shape of a rounded edge's strip.
      {"thin bent strip, past its end",
       [] {
         return net_of(1, 2, 2, 5, [](int i, int j, double* p) {
           const double a = 0.4 * j;
           p[0] = 0.9 * std::cos(a) + 0.01 * i, p[1] = 0.9 * std::sin(a), p[2] = i ? 9.0 : 20.0;
         });
       },
       0.003, {1.0, 0.0}, {0.0003, 0.0001, -0.006}},
  };
  for (const Row& row : rows) {
    const VornNurbs s = row.surface();
    double on[3];
    ASSERT_TRUE(s.eval(on, s.minU() + row.uv[0] * (s.maxU() - s.minU()), s.minV() + row.uv[1] * (s.maxV() - s.minV())));
    const double x[3] = {on[0] + row.away[0], on[1] + row.away[1], on[2] + row.away[2]};
    const double expected = brute_nearest_distance(s, x);
    ASSERT_GT(expected, row.tol) << row.name;
    VornNurbsSolver solver(s, row.tol, 0);
    expect_nearest_answer(&solver, x, expected, 1e-3 * row.tol, row.name);
  }
}

namespace {

// The rational cone of radius 3 and height 3 swept from its base to its apex, a pole at the
// profile's end.
VornNurbs cone_to_apex() {
  VornNurbs profile, cone;
  EXPECT_EQ(vorn_mesh_create_quasi_uniform_curve(profile, 1, vec_of<double>({3, 0, 0, 0, 0, 3}), nullptr), 1);
  const double axisPoint[3] = {0, 0, 0}, axisDir[3] = {0, 0, 1};
  EXPECT_EQ(vorn_mesh_create_surface_of_revolution(cone, profile, axisPoint, axisDir), 1);
  return cone;
}

VornNurbs sphere() {
  VornNurbs s;
  EXPECT_EQ(vorn_mesh_create_sphere(s, 3.0), 1);
  return s;
}

VornNurbs torus() {
  VornNurbs s;
  EXPECT_EQ(vorn_mesh_create_torus(s, 4.0, 1.5), 1);
  return s;
}

// Whether two answers name the same parameter: both undetermined, or within a billionth of the range
// (on a closed direction, of a whole turn apart).
bool same_parameter(double a, double b, double lo, double hi, bool closed) {
  if (a == kU || b == kU) return a == b;
  double d = std::fabs(a - b);
  if (closed) d = std::fmin(d, std::fabs(d - (hi - lo)));
  return d <= 1e-9 * (hi - lo);
}

}  // namespace

// Along a loop each point is solved from its neighbour's answer: Newton steps from there are taken
// only when they give what the tree's search gives, here at every point of loops across seams,
// through and round poles, along and just inside the sides, and off the surface (where the steps
// find nothing within the tolerance and the tree answers).
TEST(NurbsSolver, NewtonStepsFromANeighbourGiveTheTreesAnswer) {
  struct Row {
    const char* name;
    VornNurbs (*surface)();
    double tol;
    // The loop's corners as shares of the ranges; each side is walked in 40 steps.
    std::vector<std::array<double, 2>> corners;
    // Along the surface's normal, off it.
    double off;
    // Most points are answered by the steps from their neighbour (none when off the surface).
    bool mostlyNear;
  };
  const Row rows[] = {
      {"sphere, across the seam", &sphere, 1e-5, {{0.9, 0.3}, {0.1, 0.3}, {0.1, 0.7}, {0.9, 0.7}}, 0.0, true},
      {"sphere, through a pole", &sphere, 1e-5, {{0.2, 0.0}, {0.2, 0.4}, {0.6, 0.4}, {0.6, 0.0}}, 0.0, true},
      {"sphere, round a pole", &sphere, 1e-5, {{0.0, 0.02}, {0.5, 0.02}, {1.0, 0.02}}, 0.0, true},
      {"torus, across both seams", &torus, 1e-6, {{0.95, 0.95}, {0.05, 0.95}, {0.05, 0.05}, {0.95, 0.05}}, 0.0, true},
      {"cone, up to its apex", &cone_to_apex, 1e-5, {{0.3, 0.1}, {1.0, 0.1}, {1.0, 0.3}, {0.3, 0.3}}, 0.0, true},
      {"wavy patch, along its sides", &wavy, 1e-7, {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}, 0.0, true},
      {"wavy patch, just inside its sides", &wavy, 1e-7, {{1e-7, 1e-7}, {1 - 1e-7, 1e-7}, {1 - 1e-7, 1 - 1e-7}}, 0.0, true},
      {"wavy patch, off the surface", &wavy, 1e-4, {{0.2, 0.2}, {0.8, 0.3}, {0.5, 0.8}}, 3e-4, false},
  };
  for (const Row& row : rows) {
    const VornNurbs s = row.surface();
    const VornNurbsSurface surface(s, 1e-9, 0, true);
    const double lo[2] = {s.minU(), s.minV()}, hi[2] = {s.maxU(), s.maxV()};
    const bool closed[2] = {surface.isUClosed(), surface.isVClosed()};
    VornNurbsSolver chained(s, row.tol, 0), tree(s, row.tol, 0);
    ASSERT_TRUE(chained.hasTree() && tree.hasTree()) << row.name;
    tree.nearFirst = false;
    double before[2] = {kU, kU};
    int points = 0, near = 0;
    const size_t n = row.corners.size();
    for (size_t c = 0; c < n; ++c) {
      for (int k = 0; k < 40; ++k, ++points) {
        const std::array<double, 2>& a = row.corners[c];
        const std::array<double, 2>& b = row.corners[(c + 1) % n];
        const double share[2] = {a[0] + (b[0] - a[0]) * k / 40, a[1] + (b[1] - a[1]) * k / 40};
        const double uv0[2] = {lo[0] + share[0] * (hi[0] - lo[0]), lo[1] + share[1] * (hi[1] - lo[1])};
        double x[3], normal[3];
        ASSERT_TRUE(surface.eval(x, uv0)) << row.name;
        if (row.off != 0) {
          ASSERT_TRUE(surface.evalNormal(normal, uv0)) << row.name;
          for (int i = 0; i < 3; ++i) x[i] += row.off * normal[i];
        }
        double nearUV[2], uv[2], full[2], dist = -1, fullDist = -2;
        if (points > 0 && chained.solveNear(nearUV, x, before)) ++near;
        capture_messages([&] {
          ASSERT_TRUE(chained.solveFrom(uv, &dist, x, points > 0 ? before : nullptr));
          ASSERT_TRUE(tree.solveFrom(full, &fullDist, x, points > 0 ? before : nullptr));
        });
        EXPECT_EQ(chained.lastMetTolerance(), tree.lastMetTolerance()) << row.name << " point " << points;
        EXPECT_NEAR(dist, fullDist, 1e-9) << row.name << " point " << points;
        for (int i = 0; i < 2; ++i) {
          EXPECT_TRUE(same_parameter(uv[i], full[i], lo[i], hi[i], closed[i]))
              << row.name << " point " << points << " parameter " << i << ": " << uv[i] << " from the neighbour, "
              << full[i] << " from the tree";
        }
        before[0] = uv[0], before[1] = uv[1];
      }
    }
    if (row.mostlyNear) EXPECT_GT(2 * near, points) << row.name;
    else EXPECT_EQ(near, 0) << row.name;
  }
}

// A point off the surface by more than the tolerance never meets it: where steps on the surface
// settle inside the domain on the point nearest it, that point is the answer without the tree being
// split down to the tolerance round it; beyond a side, on the side. Far off
// the surface a settled point may be nearest only locally: there the tree answers as before.
TEST(NurbsSolver, PointOffTheSurfaceSettlesOnItsNearestPoint) {
  struct Row {
    const char* name;
    VornNurbs (*surface)();
    double tol;
    double share[2];  // of the ranges, of the surface point the probe starts from
    double off;       // along the surface's normal there
    double along[3];  // then added
    bool settles;
  };
  const Row rows[] = {
      {"wavy patch, in the middle", &wavy, 1e-6, {0.45, 0.55}, 5e-4, {0, 0, 0}, true},
      {"wavy patch, beside a side", &wavy, 1e-6, {0.01, 0.6}, -6e-4, {0, 0, 0}, true},
      {"sphere, beside its seam", &sphere, 1e-6, {0.002, 0.4}, 8e-4, {0, 0, 0}, true},
      {"sphere, beside a pole", &sphere, 1e-6, {0.3, 0.02}, -4e-4, {0, 0, 0}, true},
      {"torus, beside both seams", &torus, 1e-7, {0.003, 0.004}, 6e-4, {0, 0, 0}, true},
      {"cone, beside its apex", &cone_to_apex, 1e-6, {0.6, 0.97}, 5e-4, {0, 0, 0}, true},
      // Turned to the axes, so that points just past a side still lie in the patch's box.
      {"turned plane, past a side",
       [] {
         return net_of(1, 1, 2, 2, [](int i, int j, double* p) { p[0] = i + j, p[1] = j - i, p[2] = 0.5 * i + 0.3 * j; });
       },
       1e-6, {0.0, 0.5}, 3e-5, {-1e-4, 1e-4, 0.0}, true},
      {"wavy patch, far above it", &wavy, 1e-6, {0.45, 0.55}, 0.4, {0, 0, 0}, false},
  };
  for (const Row& row : rows) {
    const VornNurbs s = row.surface();
    const double uv0[2] = {s.minU() + row.share[0] * (s.maxU() - s.minU()),
                           s.minV() + row.share[1] * (s.maxV() - s.minV())};
    double on[3], n[3];
    ASSERT_TRUE(s.eval(on, uv0[0], uv0[1])) << row.name;
    ASSERT_TRUE(s.normal(n, uv0[0], uv0[1])) << row.name;
    double x[3];
    for (int i = 0; i < 3; ++i) x[i] = on[i] + row.off * n[i] + row.along[i];
    const double expected = brute_nearest_distance(s, x);
    ASSERT_GT(expected, 10 * row.tol) << row.name;
    VornNurbsSolver solver(s, row.tol, 0);
    expect_nearest_answer(&solver, x, expected, 1e-2 * row.tol, row.name);
    EXPECT_EQ(solver.settledOff, row.settles ? 1u : 0u) << row.name;
  }
}

// Prisms over outlines with two sides in line. The first tangent plane, at the shared corner, is
// the plane of both, and a point on another side whose foot on it lands on one of them lay in that
// side's flat patch's box: the walk mapped it onto the foot step after step and answered it 7 mm
// away, on the in-line side, where the true point is found.
TEST(NurbsSolver, PointsBesideInLineSidesAreFoundOnTheirOwnSide) {
  const struct {
    const char* name;
    std::vector<std::array<double, 2>> outline;  // closed: the first point again last
  } rows[] = {
      {"corner in line at the middle of the range", {{0, 0}, {20, 0}, {10, 10}, {0, 20}, {0, 0}}},
      {"corner in line beside the middle", {{0, 0}, {10, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}},
  };
  for (const auto& row : rows) {
    VornVec<double> coordinates;
    for (const auto& p : row.outline) {
      coordinates.append(p[0]);
      coordinates.append(p[1]);
      coordinates.append(0.0);
    }
    VornNurbs profile, s;
    ASSERT_TRUE(vorn_mesh_create_polyline(profile, coordinates));
    const double up[3] = {0, 0, 1};
    ASSERT_TRUE(vorn_mesh_create_extrusion(s, profile, 10.0, up));
    VornNurbsSolver solver(s, 3e-5, 30.0);
    for (size_t side = 0; side + 1 < row.outline.size(); ++side) {
      for (double share : {0.25, 0.5}) {
        for (double v : {0.5, 1.0}) {
          const double u = static_cast<double>(side) + share;
          SCOPED_TRACE(std::string(row.name) + ", side " + std::to_string(side) + " at " + std::to_string(share));
          double x[3], uv[2], dist = -1;
          ASSERT_TRUE(s.eval(x, u, v));
          ASSERT_TRUE(solver.solve(uv, &dist, x));
          EXPECT_TRUE(solver.lastMetTolerance());
          EXPECT_EQ(dist, 0.0);
          EXPECT_NEAR(uv[0], u, 1e-9);
          EXPECT_NEAR(uv[1], v, 1e-9);
        }
      }
    }
  }
}

namespace {

// The diagonal of the control-point box of s trimmed to [ua, ub] x [va, vb].
double trimmed_diagonal(const VornNurbs& s, double ua, double ub, double va, double vb) {
  VornNurbs piece;
  VornBox3 b;
  EXPECT_TRUE(s.trim2(piece, ua, ub, va, vb) && piece.getControlPointBox(&b));
  return vorn_box3_diagonal(b);
}

// Every side diagonal a node was handed is its side's own trim, bit for bit; answers the nodes seen.
int expect_known_sides_are_trims(const VornNurbs& s, const VornNurbsSolver::Node* n) {
  if (!n) return 0;
  if (n->uHighSide >= 0) {
    EXPECT_EQ(n->uHighSide, trimmed_diagonal(s, n->uhi, n->uhi, n->vlo, n->vhi)) << n->uhi;
  }
  if (n->vHighSide >= 0) {
    EXPECT_EQ(n->vHighSide, trimmed_diagonal(s, n->ulo, n->uhi, n->vhi, n->vhi)) << n->vhi;
  }
  return 1 + expect_known_sides_are_trims(s, n->left) + expect_known_sides_are_trims(s, n->right);
}

}  // namespace

// The solvers of one surface share what they learn of its patches (the nodes built, the sides
// measured), and a split hands its children the sides they share with it and with each other. The
// answers must be the very bits of a solver that measured everything itself: points on, off and near
// the wavy surface solved by fresh solvers, then by a surface's solvers in turn (at two tolerances,
// the second round from a memo the first filled).
TEST(NurbsSolver, SharedPatchesAndHandedSidesGiveTheSameAnswers) {
  const VornNurbs s = wavy();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> share(0.0, 1.0), off(-0.3, 0.3);
  std::vector<std::array<double, 3>> points;
  for (int k = 0; k < 40; ++k) {
    double p[3];
    ASSERT_TRUE(s.eval(p, s.minU() + share(rng) * (s.maxU() - s.minU()), s.minV() + share(rng) * (s.maxV() - s.minV())));
    points.push_back({p[0], p[1], p[2] + (k % 3 ? 0.0 : off(rng))});
  }
  auto answers = [&](VornNurbsSolver& solver) {
    std::vector<double> out;
    for (const auto& p : points) {
      double uv[2] = {0, 0}, dist = -1;
      bool solved = false;
      capture_messages([&] { solved = solver.solve(uv, &dist, p.data()); });
      out.insert(out.end(), {double(solved), uv[0], uv[1], dist});
    }
    return out;
  };
  VornNurbsSurface surface(s, 1e-9, 0, true);
  for (int round = 0; round < 2; ++round) {
    for (double tol : {1e-3, 1e-6}) {
      VornNurbsSolver fresh(s, tol, 0);
      const std::unique_ptr<VornSurfaceSolver> made(surface.makeSolver(tol));
      auto* shared = dynamic_cast<VornNurbsSolver*>(made.get());
      ASSERT_TRUE(shared);
      EXPECT_EQ(answers(*shared), answers(fresh)) << "round " << round << " tol " << tol;
      EXPECT_GT(expect_known_sides_are_trims(s, shared->root), 1);
    }
  }
}
