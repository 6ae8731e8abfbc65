// The segment grid answers inside tests and boundary distances as a walk over every segment does.
#include "vorn/mesh/uv/VornUVPolygonGrid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "vorn/mesh/uv/uv_loop.h"

namespace {

VornUVLoop loopOf(const std::vector<std::array<double, 2>>& pts) {
  VornUVLoop loop;
  for (const auto& p : pts) {
    VornUVNode n;
    n.uv[0] = p[0];
    n.uv[1] = p[1];
    loop.nodes.push_back(n);
  }
  return loop;
}

bool plainContains(const std::vector<VornUVLoop>& polys, double u, double v) {
  bool in = false;
  for (const VornUVLoop& poly : polys) {
    const auto& p = poly.nodes;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      const double* a = p[i].uv;
      const double* b = p[j].uv;
      if ((a[1] > v) != (b[1] > v) && u < (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
    }
  }
  return in;
}

double plainDistance(const std::vector<VornUVLoop>& polys, double vs, double u, double v) {
  double best = 1e300;
  for (const VornUVLoop& poly : polys) {
    const auto& p = poly.nodes;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      const double ax = p[j].uv[0], ay = p[j].uv[1] * vs, bx = p[i].uv[0], by = p[i].uv[1] * vs;
      const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
      double t = l2 > 0 ? ((u - ax) * dx + (v * vs - ay) * dy) / l2 : 0.0;
      t = std::min(1.0, std::max(0.0, t));
      best = std::min(best, std::hypot(ax + t * dx - u, ay + t * dy - v * vs));
    }
  }
  return best;
}

// A wavy outer loop (many segments crossing cells), a square hole whose sides lie on cell lines,
// and a hole joined to the outer loop by a doubled segment; probes on a lattice through vertices,
// outside the polygons' box too, in a stretched metric.
TEST(VornUVPolygonGrid, AgreesWithAWalkOverEverySegment) {
  const double kPi = 3.14159265358979323846;
  std::vector<std::array<double, 2>> outer;
  for (int i = 0; i < 200; ++i) {
    const double t = 2 * kPi * i / 200, r = 4 + 0.8 * std::sin(7 * t);
    outer.push_back({r * std::cos(t), 0.5 * r * std::sin(t)});
  }
  const std::vector<VornUVLoop> polys = {loopOf(outer), loopOf({{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}),
                                         loopOf({{2, 0}, {2.5, 0.5}, {3, 0}, {2.5, -0.5}})};
  for (double vs : {1.0, 7.5, 0.05}) {
    VornUVPolygonGrid grid;
    grid.build(polys, vs);
    for (int i = -30; i <= 30; ++i) {
      for (int j = -30; j <= 30; ++j) {
        const double u = i * 0.2, v = j * 0.1;
        SCOPED_TRACE(std::to_string(u) + " " + std::to_string(v) + " vs " + std::to_string(vs));
        ASSERT_EQ(grid.contains(u, v), plainContains(polys, u, v));
        const double plain = plainDistance(polys, vs, u, v);
        ASSERT_NEAR(grid.distance(u, v), plain, 1e-12);
        // With a limit: exact below it, at least the limit beyond it; within answers as the
        // distance compares with the limit, on the limit itself too.
        for (double limit : {1e-9, 0.05, 0.3, 2.0}) {
          const double d = grid.distance(u, v, limit);
          if (plain < limit) ASSERT_NEAR(d, plain, 1e-12) << limit;
          else ASSERT_GE(d, limit) << limit;
          ASSERT_EQ(grid.within(u, v, limit), d <= limit) << limit;
        }
        ASSERT_TRUE(grid.within(u, v, grid.distance(u, v)));
      }
    }
  }
  VornUVPolygonGrid empty;
  empty.build({}, 1.0);
  EXPECT_FALSE(empty.contains(0, 0));
  EXPECT_EQ(empty.distance(0, 0), 1e300);
  EXPECT_FALSE(empty.within(0, 0, 1e300));
}

// Inside tests list segments by the levels they span: a staircase of many short level and upright
// segments closed by one long diagonal that spans every level, and a parameter rectangle whose
// long sides are split finely (a full torus's boundary), probed at and between the vertices' levels.
TEST(VornUVPolygonGrid, InsideTestsAgreeOnLongAndLevelSegments) {
  std::vector<std::array<double, 2>> stairs;
  for (int i = 0; i < 400; ++i) {
    stairs.push_back({0.01 * i, 0.01 * i});
    stairs.push_back({0.01 * (i + 1), 0.01 * i});
  }
  std::vector<std::array<double, 2>> rect;
  for (int i = 0; i < 300; ++i) rect.push_back({0.0, 6.0 * i / 300});
  for (int i = 0; i < 300; ++i) rect.push_back({6.0 * i / 300, 6.0});
  for (int i = 0; i < 300; ++i) rect.push_back({6.0, 6.0 - 6.0 * i / 300});
  for (int i = 0; i < 300; ++i) rect.push_back({6.0 - 6.0 * i / 300, 0.0});
  for (const auto& pts : {stairs, rect}) {
    const std::vector<VornUVLoop> polys = {loopOf(pts)};
    VornUVPolygonGrid grid;
    grid.build(polys, 1.0);
    for (int i = -10; i <= 700; i += 3) {
      for (int j = -10; j <= 610; j += 2) {
        const double u = 0.01 * i + 0.003, v = 0.01 * j * (j % 4 == 0 ? 1.0 : 1.0001);
        ASSERT_EQ(grid.contains(u, v), plainContains(polys, u, v)) << u << " " << v;
      }
    }
  }
}

// A long strip with finely split long sides and an empty middle (a cylinder's parameter
// rectangle): whether a sampling cell's reach, from a few cells to the whole strip, meets a side
// is answered as a walk over every segment does, the middle included, and in a stretched metric.
TEST(VornUVPolygonGrid, WithinAnswersForReachesOverManyEmptyCells) {
  std::vector<std::array<double, 2>> strip;
  for (int i = 0; i < 400; ++i) strip.push_back({6.3 * i / 400, 0.0});
  for (int i = 400; i > 0; --i) strip.push_back({6.3 * i / 400, 1.0});
  const std::vector<VornUVLoop> polys = {loopOf(strip)};
  for (double vs : {1.0, 40.0}) {
    VornUVPolygonGrid grid;
    grid.build(polys, vs);
    for (int i = -2; i <= 66; i += 4) {
      for (int j = -1; j <= 11; ++j) {
        const double u = 0.1 * i + 0.013, v = 0.1 * j + 0.0007;
        const double plain = plainDistance(polys, vs, u, v);
        for (double limit : {-1.0, 0.02, 0.1 * vs, 0.45 * vs, 0.5 * vs, 0.51 * vs, 2.0 * vs, 1e3}) {
          if (std::fabs(plain - limit) < 1e-12) continue;
          ASSERT_EQ(grid.within(u, v, limit), plain <= limit) << u << " " << v << " limit " << limit << " vs " << vs;
        }
      }
    }
  }
}

// Loops of over a hundred thousand segments: a strip a thousand times longer than wide whose
// long sides are split finely (a torus's parameter rectangle at a fine tolerance) keeps a few
// segments per cell, where a thousand cells across listed hundreds in each and every point measured
// near a side walked them all; a fan of long spokes, each across most of the box, is listed in a
// number of cells linear in the segments, not in every cell of every spoke's box. Both answer as a
// walk over every segment does.
TEST(VornUVPolygonGrid, LargeLoopsKeepCellsSmall) {
  const double kPi = 3.14159265358979323846;
  std::vector<std::array<double, 2>> strip;
  const int half = 60000;
  for (int i = 0; i < half; ++i) strip.push_back({1000.0 * i / half, 0.0});
  for (int i = half; i > 0; --i) strip.push_back({1000.0 * i / half, 1.0});
  std::vector<std::array<double, 2>> fan;
  const int spokes = 10000;
  for (int i = 0; i < spokes; ++i) {
    const double t = 2 * kPi * i / spokes;
    fan.push_back({0.0, 0.0});
    fan.push_back({std::cos(t), std::sin(t)});
    fan.push_back({std::cos(t + kPi / spokes), std::sin(t + kPi / spokes)});
  }
  const struct {
    const char* name;
    std::vector<std::array<double, 2>> loop;
    size_t mostInOneCell;
  } cases[] = {{"strip", strip, 16}, {"fan", fan, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<VornUVLoop> polys = {loopOf(c.loop)};
    VornUVPolygonGrid grid;
    grid.build(polys, 1.0);
    const size_t segments = c.loop.size();
    EXPECT_LE(grid.listings(), 16 * segments + (size_t(1) << 20));
    if (c.mostInOneCell) {
      EXPECT_LE(grid.mostInOneCell(), c.mostInOneCell);
    }
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto& p : c.loop) {
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 6; ++j) {
        const double u = lo[0] + (hi[0] - lo[0]) * (i + 0.37) / 40, v = lo[1] + (hi[1] - lo[1]) * (j + 0.21) / 6;
        const double plain = plainDistance(polys, 1.0, u, v);
        ASSERT_EQ(grid.contains(u, v), plainContains(polys, u, v)) << u << " " << v;
        ASSERT_NEAR(grid.distance(u, v), plain, 1e-12) << u << " " << v;
        for (double limit : {1e-4, 0.01, 0.3}) {
          if (std::fabs(plain - limit) < 1e-12) continue;
          ASSERT_EQ(grid.within(u, v, limit), plain <= limit) << u << " " << v << " limit " << limit;
        }
      }
    }
  }
}

// Numbers that are not real (a NaN parameter, an infinite one) in the loops or in a probe reach
// no cast to an index: probes that are not numbers lie inside nothing and near nothing.
TEST(VornUVPolygonGrid, PointsThatAreNotNumbersAreInsideNothing) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  const std::vector<std::array<double, 2>> square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const struct {
    const char* name;
    std::vector<std::array<double, 2>> loop;
  } cases[] = {
      {"real loop", square},
      {"NaN vertex", {{0, 0}, {0, 1}, {nan, 1}, {1, 0}}},
      {"infinite vertex", {{0, 0}, {0, inf}, {1, 1}, {1, 0}}},
      {"both infinite", {{-inf, 0}, {0, inf}, {inf, 1}, {1, -inf}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VornUVPolygonGrid grid;
    grid.build({loopOf(c.loop)}, 1.0);
    for (const auto& probe : std::vector<std::array<double, 2>>{{nan, 0.5}, {0.5, nan}, {nan, nan}}) {
      EXPECT_FALSE(grid.contains(probe[0], probe[1]));
      EXPECT_FALSE(grid.distance(probe[0], probe[1], 1.0) < 1.0);
      EXPECT_FALSE(grid.within(probe[0], probe[1], 1.0));
    }
    // Infinite probes reach no undefined cast either.
    grid.contains(inf, 0.5);
    grid.distance(-inf, 0.5);
  }
  VornUVPolygonGrid grid;
  grid.build({loopOf(square)}, 1.0);
  EXPECT_TRUE(grid.contains(0.25, 0.25));
  EXPECT_NEAR(grid.distance(0.25, 0.5), 0.25, 1e-15);
}

}  // namespace
