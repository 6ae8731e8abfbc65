// The plane front of patch faceting: loops closed in the parameter plane of an open surface,
// without folds where the loops run along straight parameter lines or turn back on themselves.
#include "vorn/mesh/patch/patch_plane_front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "support/fn_surfaces.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/patch/patch_front.h"
#include "vorn/mesh/patch/patch_refine.h"

namespace {

using namespace fn_surfaces;

// A part of a tube of radius 1 about the u axis: the lines u = constant bend towards the normal, and
// the patch tree cuts them by the angle they turn, finer than a coarse tolerance asks.
FnSurface* bent_sheet() {
  return new FnSurface([](double* p, double u, double v) { p[0] = u, p[1] = std::sin(v), p[2] = std::cos(v); },
                       [](double* n, double, double v) { n[0] = 0, n[1] = std::sin(v), n[2] = std::cos(v); }, 0, 1,
                       -0.8, 0.8);
}

// Twice the signed (u, v) area of a triangle of nodes.
double uv_area2(const VornPatchFaceter& f, uint32_t a, uint32_t b, uint32_t c) {
  const double *p = f.uvOf(a), *q = f.uvOf(b), *r = f.uvOf(c);
  return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
}

// The triangles higher than minHeight over their longest side whose normal stands more than 60
// degrees off the surface's at their middle: a triangle across a bend of its loop stands up from the
// sheet, folded against its neighbour.
int standing_triangles(const VornPatchFaceter& f, const std::vector<uint32_t>& tris, double minHeight) {
  int found = 0;
  for (size_t t = 0; t < tris.size(); t += 3) {
    const double *a = f.nodePoint(tris[t]), *b = f.nodePoint(tris[t + 1]), *c = f.nodePoint(tris[t + 2]);
    double d1[3], d2[3], n[3], surface[3];
    vorn_vec3_diff(d1, b, a);
    vorn_vec3_diff(d2, c, a);
    vorn_vec3_cross(n, d1, d2);
    const double longest = std::max({vorn_pt3_distance(a, b), vorn_pt3_distance(b, c), vorn_pt3_distance(c, a)});
    if (vorn_vec3_length(n) <= minHeight * longest) continue;
    double uv[2] = {0, 0};
    for (int k = 0; k < 3; ++k) uv[0] += f.uvOf(tris[t + k])[0] / 3, uv[1] += f.uvOf(tris[t + k])[1] / 3;
    f.surface->evalNormal(surface, uv);
    if (vorn_vec3_dot(n, surface) < 0.5 * vorn_vec3_length(n) * vorn_vec3_length(surface)) ++found;
  }
  return found;
}

FnSurface* unit_square() { return flat(1, 1); }

TEST(PatchPlaneFront, LoopsCloseWithoutFolds) {
  struct Case {
    const char* name;
    FnSurface* (*surface)();
    double tolerance;
    std::vector<UV> loop;  // counter-clockwise seen from the normal
    size_t triangles;      // 0: any number
  };
  // Loop nodes along u = 1 with the rounding of located nodes, every other one a hair inside.
  std::vector<UV> bentSide;
  for (int k = 0; k <= 16; ++k) bentSide.push_back({1 - 1e-9 * (k % 2), -0.4 + 0.05 * k});
  for (const UV& uv : std::vector<UV>{{0.5, 0.4}, {0, 0.4}, {0, 0}, {0, -0.4}, {0.5, -0.4}}) bentSide.push_back(uv);
  const Case cases[] = {
      // A tall loop of three, a grid point near the ideal apex of its base inside: the loop closes at
      // once, where taking the point split it into thinner triangles (which fold where the
      // parameters are far from flat).
      {"three nodes", wave, 0.01, {{1.35, 0.55}, {1.65, 0.55}, {1.5, 1.1}}, 1},
      // The loop runs out past the corner (1, 1) along v = 1 and back, as a short edge past a patch
      // corner does: the strip between encloses nothing, and no triangle of area could close it.
      {"spike past a corner",
       unit_square,
       0.01,
       {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1 - 3e-5, 1}, {1 - 2e-5, 1}, {1 - 1e-5, 1}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}},
       0},
      // Three nodes along u = 1 made a triangle of no area in (u, v) standing up from the sheet.
      {"loop along a bent parameter line", bent_sheet, 0.05, bentSide, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(c.surface(), c.tolerance);
    ASSERT_NE(t.f.root, nullptr);
    std::vector<uint32_t> loop;
    for (const UV& uv : c.loop) loop.push_back(add_node(&t.f, uv));
    t.f.nodeGrid.assign(t.f.nodeTotal(), -1);
    t.f.gridNode.assign(t.f.gridPoints.size() / 3, -1);
    std::vector<uint32_t> tris;
    const int closed = plane_front_triangles(&t.f, {loop}, &tris);
    EXPECT_EQ(closed, 1);
    if (!closed) continue;
    if (c.triangles) {
      EXPECT_EQ(tris.size(), 3 * c.triangles);
    }
    // Closed: the triangles cover the loop's (u, v) area, every one turning the loop's way.
    double loopArea = 0, covered = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
      const double *p = t.f.uvOf(loop[i]), *q = t.f.uvOf(loop[(i + 1) % loop.size()]);
      loopArea += p[0] * q[1] - p[1] * q[0];
    }
    for (size_t k = 0; k < tris.size(); k += 3) {
      const double a = uv_area2(t.f, tris[k], tris[k + 1], tris[k + 2]);
      EXPECT_GE(a, 0) << "triangle " << k / 3;
      covered += a;
    }
    EXPECT_NEAR(covered, loopArea, 1e-9);
    EXPECT_EQ(standing_triangles(t.f, tris, 0.01 * c.tolerance), 0);
  }
}

// The parameters of a stretched wave run a thousand times faster along v than along u.
FnSurface* stretched_wave() {
  return new FnSurface([](double* p, double u, double v) { p[0] = u, p[1] = v / 1000, p[2] = 0.2 * std::sin(3 * u) * std::cos(v / 300); },
                       [](double* n, double u, double v) {
                         n[0] = -0.6 * std::cos(3 * u) * std::cos(v / 300), n[1] = 0.2 / 0.3 * std::sin(3 * u) * std::sin(v / 300), n[2] = 1;
                       },
                       0, 1, 0, 1000);
}

// The loop through the corners, perSide nodes a side (the corner first).
std::vector<UV> sides(const std::vector<UV>& corners, int perSide) {
  std::vector<UV> out;
  for (size_t k = 0; k < corners.size(); ++k) {
    const UV a = corners[k], b = corners[(k + 1) % corners.size()];
    for (int i = 0; i < perSide; ++i) out.push_back({a[0] + i * (b[0] - a[0]) / perSide, a[1] + i * (b[1] - a[1]) / perSide});
  }
  return out;
}

// Whether the triangles tile the loops: every one turns their way, together they cover their (u, v)
// area, and each side is met once each way, or once along a loop.
::testing::AssertionResult tiles(const VornPatchFaceter& f, const std::vector<std::vector<uint32_t>>& loops,
                                 const std::vector<uint32_t>& tris) {
  using Side = std::pair<uint32_t, uint32_t>;
  std::set<Side> loopSides;
  double area = 0, covered = 0;
  for (const auto& loop : loops) {
    for (size_t i = 0; i < loop.size(); ++i) {
      const uint32_t a = loop[i], b = loop[(i + 1) % loop.size()];
      area += f.uvOf(a)[0] * f.uvOf(b)[1] - f.uvOf(a)[1] * f.uvOf(b)[0];
      loopSides.insert({a, b});
    }
  }
  std::map<Side, int> met;
  for (size_t t = 0; t < tris.size(); t += 3) {
    const double a = uv_area2(f, tris[t], tris[t + 1], tris[t + 2]);
    if (!(a > 0)) return ::testing::AssertionFailure() << "triangle " << t / 3 << " turns the wrong way";
    covered += a;
    for (int k = 0; k < 3; ++k) ++met[{tris[t + k], tris[t + (k + 1) % 3]}];
  }
  for (const auto& side : met) {
    const bool back = met.count({side.first.second, side.first.first}) > 0;
    if (side.second != 1 || back == (loopSides.count(side.first) > 0)) {
      return ::testing::AssertionFailure() << "side " << side.first.first << "-" << side.first.second << " met " << side.second
                                           << (back ? " with" : " without") << " its reverse";
    }
  }
  for (const Side& side : loopSides) {
    if (!met.count(side)) return ::testing::AssertionFailure() << "loop side " << side.first << "-" << side.second << " open";
  }
  if (std::fabs(covered - area) > 1e-9 * std::fabs(area)) return ::testing::AssertionFailure() << "covers " << covered << " of " << area;
  return ::testing::AssertionSuccess();
}

// Loops whose edges the front must find wherever they lie: an island inside the face, parameters
// stretched a thousand to one, a side of one edge among short ones, a loop that meets itself at a
// node (two edges start there).
TEST(PatchPlaneFront, TilesLoopsOfEveryShape) {
  struct Case {
    const char* name;
    FnSurface* (*surface)();
    double tolerance;
    std::vector<std::vector<UV>> loops;  // the outer one counter-clockwise seen from the normal
  };
  std::vector<UV> island = sides({{1.0, 0.7}, {1.9, 0.7}, {1.9, 1.3}, {1.0, 1.3}}, 6);
  std::reverse(island.begin(), island.end());
  std::vector<UV> oneLongSide = sides({{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.8}, {0.2, 1.8}}, 24);
  oneLongSide.erase(oneLongSide.begin() + 1, oneLongSide.begin() + 24);
  std::vector<UV> figureEight = sides({{0.3, 0.3}, {1.5, 0.3}, {1.5, 1.0}, {2.7, 1.0}, {2.7, 1.8}, {1.5, 1.8}, {1.5, 1.0}, {0.3, 1.0}}, 6);
  const Case cases[] = {
      {"island", wave, 0.002, {sides({{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.8}, {0.2, 1.8}}, 20), island}},
      {"stretched parameters", stretched_wave, 0.002, {sides({{0.05, 20}, {0.95, 20}, {0.95, 980}, {0.05, 980}}, 20)}},
      {"one long side", wave, 0.002, {oneLongSide}},
      {"meets itself", wave, 0.002, {figureEight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(c.surface(), c.tolerance);
    ASSERT_NE(t.f.root, nullptr);
    // A place visited twice is one node.
    std::map<UV, uint32_t> nodes;
    std::vector<std::vector<uint32_t>> loops;
    for (const auto& loop : c.loops) {
      loops.emplace_back();
      for (const UV& uv : loop) {
        auto it = nodes.emplace(uv, 0);
        if (it.second) it.first->second = add_node(&t.f, uv);
        loops.back().push_back(it.first->second);
      }
    }
    t.f.nodeGrid.assign(t.f.nodeTotal(), -1);
    t.f.gridNode.assign(t.f.gridPoints.size() / 3, -1);
    std::vector<uint32_t> tris;
    ASSERT_EQ(plane_front_triangles(&t.f, loops, &tris), 1);
    EXPECT_TRUE(tiles(t.f, loops, tris));
  }
}

// The caller's check is asked of each triangle as the front makes it, in that order: one that
// accepts every triangle leaves the front as it was, and the first refusal stops the front at once
// (a face whose first triangle strayed went on for seconds, and was measured only at the end).
TEST(PatchPlaneFront, ACheckAskedOfEachTriangleStopsTheFrontAtItsFirstRefusal) {
  struct Run {
    int result = 0;
    std::vector<uint32_t> triangles, asked;
  };
  // A fresh faceter each time: the front adds the nodes it makes to it.
  auto run = [](size_t refuseAt, bool checked) {
    Tree t(wave(), 0.002);
    std::vector<uint32_t> loop;
    for (const UV& uv : sides({{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.8}, {0.2, 1.8}}, 20)) loop.push_back(add_node(&t.f, uv));
    t.f.nodeGrid.assign(t.f.nodeTotal(), -1);
    t.f.gridNode.assign(t.f.gridPoints.size() / 3, -1);
    Run r;
    PlaneTriangleCheck keeps;
    if (checked) {
      keeps = [&](const uint32_t* tri) {
        r.asked.insert(r.asked.end(), tri, tri + 3);
        return r.asked.size() / 3 != refuseAt;
      };
    }
    r.result = plane_front_triangles(&t.f, {loop}, &r.triangles, keeps);
    return r;
  };
  const Run plain = run(0, false);
  ASSERT_EQ(plain.result, 1);
  ASSERT_GT(plain.triangles.size(), 3 * 5u);
  const Run accepted = run(0, true);
  EXPECT_EQ(accepted.result, 1);
  EXPECT_EQ(accepted.triangles, plain.triangles);
  EXPECT_EQ(accepted.asked, plain.triangles);
  for (size_t refuseAt : {1u, 5u}) {
    SCOPED_TRACE(refuseAt);
    const Run refused = run(refuseAt, true);
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.asked, std::vector<uint32_t>(plain.triangles.begin(), plain.triangles.begin() + 3 * refuseAt));
  }
}

// Loops lying off their surface (as when a control point of the surface has moved away from its
// edges) over a grid much finer than their edges: no triangle at a loop node keeps to the tolerance,
// so the front closes only where it no longer asks for it, and after each such triangle every other
// edge is asked again on the finer levels. Edges whose asks failed before are skipped only while
// nothing near them changes: the loops are still tiled.
TEST(PatchPlaneFront, TilesLoopsLyingOffTheirSurface) {
  struct Case {
    const char* name;
    double lift;  // of every loop node along z
    std::vector<std::vector<UV>> loops;
  };
  std::vector<UV> island = sides({{1.2, 0.8}, {1.8, 0.8}, {1.8, 1.2}, {1.2, 1.2}}, 2);
  std::reverse(island.begin(), island.end());
  const std::vector<UV> outer = sides({{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.8}, {0.2, 1.8}}, 4);
  const Case cases[] = {
      {"lifted square with an island", 0.05, {outer, island}},
      {"lowered square", -0.2, {outer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(wave(), 0.002);
    ASSERT_NE(t.f.root, nullptr);
    std::vector<std::vector<uint32_t>> loops;
    for (const auto& loop : c.loops) {
      loops.emplace_back();
      for (const UV& uv : loop) {
        const uint32_t n = add_node(&t.f, uv);
        t.f.boundaryPoints[3 * static_cast<size_t>(n) + 2] += c.lift;
        loops.back().push_back(n);
      }
    }
    t.f.nodeGrid.assign(t.f.nodeTotal(), -1);
    t.f.gridNode.assign(t.f.gridPoints.size() / 3, -1);
    std::vector<uint32_t> tris;
    ASSERT_EQ(plane_front_triangles(&t.f, loops, &tris), 1);
    EXPECT_TRUE(tiles(t.f, loops, tris));
  }
}

// A loop lying off its surface over a fine grid: its triangles at the loop fail the tolerance, so
// most edges fail on the finer levels after each triangle the coarsest level makes. A failed advance
// is asked again only once an edge near what it asked about changes (one refused by its candidates'
// corners alone, only once a front node its corners would not refuse comes near), not after every
// few triangles made elsewhere: about 13 advances a triangle before, under 6 now.
TEST(PatchPlaneFront, FailedAdvancesAreAskedAgainOnlyAfterAChangeNearThem) {
  Tree t(wave(), 0.0002);
  std::vector<uint32_t> loop;
  for (const UV& uv : sides({{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.8}, {0.2, 1.8}}, 20)) {
    const uint32_t n = add_node(&t.f, uv);
    t.f.boundaryPoints[3 * static_cast<size_t>(n) + 2] += 0.05;
    loop.push_back(n);
  }
  t.f.nodeGrid.assign(t.f.nodeTotal(), -1);
  t.f.gridNode.assign(t.f.gridPoints.size() / 3, -1);
  PlaneFrontWork work;
  std::vector<uint32_t> tris;
  ASSERT_EQ(plane_front_triangles(&t.f, {loop}, &tris, nullptr, &work), 1);
  EXPECT_TRUE(tiles(t.f, {loop}, tris));
  EXPECT_LT(work.advances, 7 * tris.size() / 3);
}

}  // namespace

// A loop of four long sides over grids of 18 times as many points: the advances of such a side
// (tried over and over while its triangles stray, as on a free-form face of a large control net)
// read the candidates about its ideal apex, not every grid point within reach of it. Before, each
// read the whole grid, and a face's first triangle took seconds.
TEST(PatchPlaneFront, AdvancesOfLongSidesReadAboutTheirApexNotTheWholeGrid) {
  struct Run {
    size_t gridPoints = 0;
    PlaneFrontWork work;
  };
  auto run = [](double tolerance) {
    Tree t(wave(), tolerance);
    std::vector<uint32_t> loop;
    for (const UV& uv : sides({{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.8}, {0.2, 1.8}}, 1)) loop.push_back(add_node(&t.f, uv));
    t.f.nodeGrid.assign(t.f.nodeTotal(), -1);
    t.f.gridNode.assign(t.f.gridPoints.size() / 3, -1);
    Run r;
    r.gridPoints = t.f.gridPoints.size() / 3;
    std::vector<uint32_t> tris;
    // Stopped at its first triangle, as a face whose first triangle strays is.
    EXPECT_EQ(plane_front_triangles(&t.f, {loop}, &tris, [](const uint32_t*) { return false; }, &r.work), 0);
    return r;
  };
  const Run coarse = run(0.002), fine = run(0.0001);
  ASSERT_GT(fine.gridPoints, 10 * coarse.gridPoints);
  ASSERT_GT(fine.work.advances, 4u);
  EXPECT_EQ(fine.work.advances, coarse.work.advances);
  EXPECT_LT(fine.work.read, 3 * coarse.work.read);
  EXPECT_LT(fine.work.read, fine.gridPoints);
}

// Loops whose long sides sag off a wavy surface by many tolerances, over a fine grid. A triangle
// beside a sagging side may be allowed more by the one across it, so such a face's triangles were
// measured only once the front had closed it, and a front whose triangles stray beyond any
// allowance went on over the whole face first (seconds on a fine grid of a real face). Each
// triangle is now measured as it is made as far as its corners fix that, which is no more than its
// measure among its neighbours, and the first beyond the tolerance stops the front.
TEST(PatchPlaneFront, ALoopSaggingOffItsSurfaceStopsTheFrontAtItsFirstStrayingTriangle) {
  struct Run {
    int result = 0;
    PlaneFrontWork work;
    std::vector<uint32_t> triangles;
    double worst = 0.0;
  };
  auto run = [](bool checked) {
    Tree t(wave(), 0.0005);
    std::vector<uint32_t> loop;
    for (const UV& uv : sides({{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.8}, {0.2, 1.8}}, 4)) loop.push_back(add_node(&t.f, uv));
    set_loop(&t.f, loop);
    t.f.nodeGrid.assign(t.f.nodeTotal(), -1);
    t.f.gridNode.assign(t.f.gridPoints.size() / 3, -1);
    Run r;
    bool whole = true;
    const std::function<double(const uint32_t*)> measure = single_triangle_stray(&t.f, &whole);
    EXPECT_FALSE(whole);
    PlaneTriangleCheck keeps;
    if (checked) {
      keeps = [&](const uint32_t* tri) {
        r.worst = std::max(r.worst, measure(tri));
        return r.worst <= t.f.tolerance;
      };
    }
    r.result = plane_front_triangles(&t.f, {loop}, &r.triangles, keeps, &r.work);
    if (r.result) {
      t.f.triangles = r.triangles;
      r.worst = worst_triangle_stray_allowed(&t.f);
    }
    r.worst /= t.f.tolerance;
    return r;
  };
  // Closed over the whole face, its triangles stray many tolerances.
  const Run whole = run(false);
  ASSERT_EQ(whole.result, 1);
  ASSERT_GT(whole.worst, 10.0);
  const Run stopped = run(true);
  EXPECT_EQ(stopped.result, 0);
  EXPECT_GT(stopped.worst, 1.0);
  EXPECT_LT(stopped.work.advances, whole.work.advances / 10);
}
