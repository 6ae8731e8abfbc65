// Refining the front's triangles: the parameters of a triangle's corners taken the short way round,
// and triangles on loop points that lie off the surface.
#include "vorn/mesh/patch/patch_refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/fn_surfaces.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/patch/patch_front.h"
#include "vorn/mesh/patch/triangle_sides.h"

namespace {

using namespace fn_surfaces;
using UV = std::array<double, 2>;

// Corners of a triangle on the tube (closed in u): a corner across the seam from the first is
// taken a period round, and a pole corner (v undetermined) sits at the others' mean.
TEST(PatchRefine, CornersAreUnrolledTowardsTheFirst) {
  const double p = 2 * kVornPi;
  const struct {
    const char* name;
    std::vector<UV> corners, unrolled;
  } cases[] = {
      {"one side of the seam", {{1, 0.5}, {2, 1}, {3, 1.5}}, {{1, 0.5}, {2, 1}, {3, 1.5}}},
      {"later corners past it", {{6.2, 0.5}, {0.1, 1}, {0.2, 1.5}}, {{6.2, 0.5}, {0.1 + p, 1}, {0.2 + p, 1.5}}},
      {"a later corner before it", {{0.1, 0.5}, {6.2, 1}, {0.2, 1.5}}, {{0.1, 0.5}, {6.2 - p, 1}, {0.2, 1.5}}},
      {"a pole corner", {{6.2, 0.5}, {0.1, kVornUnset}, {0.2, 1.5}}, {{6.2, 0.5}, {0.1 + p, 1.0}, {0.2 + p, 1.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(tube());
    std::vector<uint32_t> nodes;
    for (const UV& uv : c.corners) {
      nodes.push_back(t.f.nodeTotal());
      t.f.nodeUV.insert(t.f.nodeUV.end(), uv.begin(), uv.end());
    }
    double uv[3][2];
    ASSERT_TRUE(patch_unrolled_uv(&t.f, nodes.data(), 3, uv));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(uv[k][0], c.unrolled[static_cast<size_t>(k)][0], 1e-12) << k;
      EXPECT_NEAR(uv[k][1], c.unrolled[static_cast<size_t>(k)][1], 1e-12) << k;
    }
  }
}

// Moves node n's point off the surface along the normal at its parameters.
void lift(VornPatchFaceter* f, uint32_t n, double by) {
  double normal[3];
  ASSERT_TRUE(f->surface->evalNormal(normal, f->uvOf(n)));
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  double* p = n < b ? &f->boundaryPoints[3 * n] : &f->interiorPoints[3 * (n - b)];
  for (int k = 0; k < 3; ++k) p[k] += by * normal[k];
}

// Refining brings every triangle within what it allows, without running out of splits, and leaves
// them closing the loops and sound.
void expect_refined_soundly(VornPatchFaceter* f) {
  bool ranOut = false;
  EXPECT_EQ(refine_straying_triangles(f, nullptr, nullptr, &ranOut), 1);
  EXPECT_FALSE(ranOut);
  EXPECT_TRUE(front_triangles_closed(f));
  EXPECT_TRUE(refined_triangles_sound(f, nullptr));
}

// A strip of the tube, u 1 to 1.8 and v 0.5 to 1.5, as one loop of five nodes a side (0 to 4 along
// v = 0.5, 5 to 9 along v = 1.5), fanned from its corners 0 and 9: the fan's sides span up to 0.8
// in u, their middles a chord's sag inside the tube. The given nodes are then lifted off it along
// the normal by their offsets (in tolerances).
void tube_strip(VornPatchFaceter* f, const std::map<uint32_t, double>& lifted) {
  for (double v : {0.5, 1.5}) {
    for (double u : {1.0, 1.2, 1.4, 1.6, 1.8}) add_node(f, {u, v});
  }
  set_loop(f, {0, 1, 2, 3, 4, 9, 8, 7, 6, 5});
  f->triangles = {0, 1, 9, 1, 2, 9, 2, 3, 9, 3, 4, 9, 0, 9, 8, 0, 8, 7, 0, 7, 6, 0, 6, 5};
  for (const auto& l : lifted) lift(f, l.first, l.second * f->tolerance);
}

// A loop point that the file put off the surface (by more than the tolerance) stays where it is, so
// a triangle on it can never come within the tolerance however often it is split: refining holds
// it to the point's offset blended over it, plus the tolerance, and every triangle away from such
// points to the tolerance alone. Held to the bare tolerance, refining split the triangles on the
// point until it ran out of splits and the face was given up.
TEST(PatchRefine, TrianglesOnALoopPointOffTheSurfaceAreHeldToItsOffset) {
  const double tol = 0.02;
  const struct {
    const char* name;
    std::map<uint32_t, double> lifted;  // node: offset along the normal, in tolerances
  } cases[] = {
      {"outwards", {{2, 4.0}}},
      {"inwards", {{2, -4.0}}},
      {"two points", {{2, 4.0}, {7, -6.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(tube(), tol);
    ASSERT_NE(t.f.root, nullptr);
    tube_strip(&t.f, c.lifted);
    expect_refined_soundly(&t.f);
    for (size_t i = 0; i < t.f.triangles.size() / 3; ++i) {
      // The farthest a measure may lie is a side's middle, half the point's offset out.
      double allowed = tol;
      for (int k = 0; k < 3; ++k) {
        const auto at = c.lifted.find(t.f.triangles[3 * i + static_cast<size_t>(k)]);
        if (at != c.lifted.end()) allowed = std::max(allowed, 0.5 * std::fabs(at->second) * tol + tol);
      }
      EXPECT_LE(patch_triangle_deviation(&t.f, i), allowed * 1.001) << i;
    }
  }
}

// Beyond its loop corners' offsets blended along the normal, every measure of every triangle keeps
// the tolerance. A strip of the tube 0.35 wide in u and 1 long in v, as a loop of three nodes a
// side (0 to 2 along v = 0.5, 3 to 5 along v = 1.5), is split by the diagonal from node 0 to node 5,
// whose middle sags one and a half tolerances inside the tube. Node 0 lifted outwards holds that
// middle out by half its offset: held to that plus the tolerance as plain distances, the bend and
// the offset leaning opposite ways hid each other and the diagonal was kept.
TEST(PatchRefine, TrianglesBendNoMoreThanTheToleranceBeyondTheirCornersOffsets) {
  const double tol = 0.02, du = 0.35;
  const struct {
    const char* name;
    double lift;  // of node 0 along the normal, in tolerances
  } cases[] = {
      {"on the surface", 0.0},
      {"outwards", 4.0},
      {"inwards", -4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(tube(), tol);
    ASSERT_NE(t.f.root, nullptr);
    for (double v : {0.5, 1.5}) {
      for (double u : {1.0, 1.0 + du / 2, 1.0 + du}) add_node(&t.f, {u, v});
    }
    const std::vector<uint32_t> loop = {0, 1, 2, 5, 4, 3};
    set_loop(&t.f, loop);
    t.f.triangles = {0, 1, 5, 1, 2, 5, 0, 5, 4, 0, 4, 3};
    lift(&t.f, 0, c.lift * tol);
    ASSERT_EQ(refine_straying_triangles(&t.f), 1);
    EXPECT_TRUE(refined_triangles_sound(&t.f, nullptr));
    auto offset = [&](uint32_t n) { return n == 0 ? c.lift * tol : 0.0; };
    // Off the tube radially (its normal), beyond the share e.
    auto beyond = [](const double* p, double e) { return std::fabs(std::hypot(p[0], p[1]) - 2.0 - e); };
    for (size_t i = 0; i < t.f.triangles.size() / 3; ++i) {
      const uint32_t* n = &t.f.triangles[3 * i];
      double centre[3];
      for (int k = 0; k < 3; ++k) centre[k] = (t.f.nodePoint(n[0])[k] + t.f.nodePoint(n[1])[k] + t.f.nodePoint(n[2])[k]) / 3;
      EXPECT_LE(beyond(centre, (offset(n[0]) + offset(n[1]) + offset(n[2])) / 3), tol) << "centre of " << i;
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = n[k], b = n[(k + 1) % 3];
        double middle[3];
        vorn_pt3_midpoint(middle, t.f.nodePoint(a), t.f.nodePoint(b));
        EXPECT_LE(beyond(middle, (offset(a) + offset(b)) / 2), tol) << "side " << a << "-" << b;
      }
    }
  }
}

// A loop point can lie off the surface along it, beyond the edge of its parameters (node 1 here,
// ten tolerances below the plane's edge v = 0), where its offset along the normal is nothing. The
// side from it to node 3, just above the edge, has its middle beyond the edge; each split put the
// new node on the edge and left the side from node 1 as far out, until refining ran out of splits
// and the face was given up. Triangles on such a point are held to the gap blended over them.
TEST(PatchRefine, TrianglesOnALoopPointBeyondTheSurfacesEdgeAreHeldToItsGap) {
  const double tol = 0.01;
  for (const double gap : {0.0, 10.0}) {
    SCOPED_TRACE("node 1 off the edge by " + std::to_string(gap) + " tolerances");
    Tree t(flat(1, 1), tol);
    ASSERT_NE(t.f.root, nullptr);
    for (const UV& uv : {UV{0, 0}, UV{0.5, 0}, UV{1, 0}, UV{1, 0.04}, UV{1, 1}, UV{0, 1}}) add_node(&t.f, uv);
    t.f.boundaryPoints[3 * 1 + 1] -= gap * tol;
    set_loop(&t.f, {0, 1, 2, 3, 4, 5});
    t.f.triangles = {1, 3, 4, 1, 2, 3, 0, 1, 4, 0, 4, 5};
    expect_refined_soundly(&t.f);
  }
}

// A loop side that sags off the surface between its ends allows the triangles on it more, and no
// split moves it: the sides from its ends into the face stay as far out however often they are
// split. The tube strip here has one long loop side, 0-1 (u 1 to 1.8 at v = 0.5, sagging over five
// tolerances), and fine steps along v = 1.5 (nodes 2 to 6); triangle (0, 1, 4) has the inner sides
// 0-4 and 1-4, whose middles sag beyond the tolerance. The triangles across them took the verdict of
// the triangle on the loop side when it came first, and judged the side afresh by the bare tolerance
// when it came last: splitting then went on towards the loop side until it ran out and the face was
// given up. A shared side is held to the larger allowance whatever the order.
TEST(PatchRefine, ASideSharedWithATriangleOnASaggingLoopSideIsHeldToItsAllowanceInEitherOrder) {
  const double tol = 0.03;
  const struct {
    const char* name;
    std::vector<uint32_t> triangles;
  } cases[] = {
      {"the triangle on the loop side first", {0, 1, 4, 1, 3, 4, 1, 2, 3, 0, 4, 5, 0, 5, 6}},
      {"the triangle on the loop side last", {1, 3, 4, 1, 2, 3, 0, 4, 5, 0, 5, 6, 0, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(tube(), tol);
    ASSERT_NE(t.f.root, nullptr);
    for (const UV& uv : {UV{1, 0.5}, UV{1.8, 0.5}, UV{1.8, 1.5}, UV{1.6, 1.5}, UV{1.4, 1.5}, UV{1.2, 1.5}, UV{1, 1.5}})
      add_node(&t.f, uv);
    set_loop(&t.f, {0, 1, 2, 3, 4, 5, 6});
    t.f.triangles = c.triangles;
    // Beside the sagging side a triangle's allowance depends on the one across: a triangle alone
    // is measured no higher than with its neighbours, and exactly so away from the sagging side's
    // ends.
    bool whole = true;
    const std::function<double(const uint32_t*)> measure = single_triangle_stray(&t.f, &whole);
    EXPECT_FALSE(whole);
    const double besideSag = worst_triangle_stray_allowed(&t.f, true);
    const double all = worst_triangle_stray_allowed(&t.f);
    double alone = 0.0, away = 0.0;
    for (size_t i = 0; i < t.f.triangles.size(); i += 3) {
      const uint32_t* n = &t.f.triangles[i];
      alone = std::max(alone, measure(n));
      if (std::count(n, n + 3, 0u) + std::count(n, n + 3, 1u) == 0) away = std::max(away, measure(n));
    }
    EXPECT_LE(alone, all);
    EXPECT_EQ(std::max(away, besideSag), all);
    expect_refined_soundly(&t.f);
    // Triangles with no corner at an end of the sagging side keep the tolerance.
    for (size_t i = 0; i < t.f.triangles.size() / 3; ++i) {
      const uint32_t* n = &t.f.triangles[3 * i];
      if (std::count(n, n + 3, 0u) + std::count(n, n + 3, 1u) > 0) continue;
      EXPECT_LE(patch_triangle_deviation(&t.f, i), tol) << n[0] << " " << n[1] << " " << n[2];
    }
  }
}

// A short loop side that sags off the surface widens the allowance only near itself: a long inner
// side from its end bends by its own length, which splitting takes away. The tube strip's loop side
// 0-1 spans 0.2 in u (its middle sags 3.3 tolerances inside the tube), and the inner side 0-3 runs
// two units along v and 0.15 round, sagging 1.9 tolerances with its middle far from the loop side;
// held to three quarters of the loop side's sag, it was kept unsplit.
TEST(PatchRefine, ALongSideFromAShortSaggingLoopSideKeepsTheTolerance) {
  const double tol = 0.003;
  Tree t(tube(), tol);
  ASSERT_NE(t.f.root, nullptr);
  for (const UV& uv : {UV{1, 0.5}, UV{1.2, 0.5}, UV{1.2, 2.5}, UV{1.15, 2.5}, UV{1.1, 2.5}, UV{1.05, 2.5}, UV{1, 2.5}})
    add_node(&t.f, uv);
  set_loop(&t.f, {0, 1, 2, 3, 4, 5, 6});
  t.f.triangles = {0, 1, 3, 1, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6};
  expect_refined_soundly(&t.f);
  const double *a = t.f.nodePoint(0), *b = t.f.nodePoint(1);
  double loopMiddle[3];
  vorn_pt3_midpoint(loopMiddle, a, b);
  const TriangleSides sides(t.f.triangles);
  for (size_t x = 0; x < t.f.triangles.size(); ++x) {
    if (sides.across[x] == TriangleSides::kNone) continue;
    const size_t i = x - x % 3;
    const uint32_t p = t.f.triangles[x], q = t.f.triangles[i + (x + 1) % 3];
    double m[3];
    vorn_pt3_midpoint(m, t.f.nodePoint(p), t.f.nodePoint(q));
    if (vorn_pt3_distance(m, loopMiddle) <= vorn_pt3_distance(a, b)) continue;
    EXPECT_LE(2.0 - std::hypot(m[0], m[1]), tol) << p << "-" << q;
  }
}

// Where the parameters run unevenly over the surface (a plane with x = u cubed), the surface points
// at a triangle's middle parameters lie far beside its centre and its sides' middles, which are on
// the plane all the same: the measure finds the surface near them, and a corner lifted off the plane
// still shows at the centre (a third of its lift) and the middles of its sides (half of it).
TEST(PatchRefine, TrianglesAreMeasuredFromTheSurfaceNearTheirMiddlesWhereParametersRunUnevenly) {
  const double tol = 0.001;
  const struct {
    const char* name;
    double lift;  // of the corner at u = 1 along the normal, in tolerances
  } cases[] = {
      {"flat on the plane", 0.0},
      {"a corner lifted", 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(new FnSurface([](double* p, double u, double v) { p[0] = u * u * u, p[1] = v, p[2] = 0; },
                         [](double* n, double, double) { n[0] = 0, n[1] = 0, n[2] = 1; }, 0.2, 1, 0, 1),
           tol);
    ASSERT_NE(t.f.root, nullptr);
    for (const UV& uv : {UV{0.3, 0.2}, UV{1, 0.25}, UV{0.5, 0.6}}) add_node(&t.f, uv);
    t.f.triangles = {0, 1, 2};
    // The point at the centre parameters lies far beside the centre.
    double uv[3][2], at[2], q[3], centre[3];
    ASSERT_TRUE(patch_unrolled_uv(&t.f, t.f.triangles.data(), 3, uv));
    for (int k = 0; k < 2; ++k) at[k] = (uv[0][k] + uv[1][k] + uv[2][k]) / 3;
    t.surface->eval(q, at);
    lift(&t.f, 1, c.lift * tol);
    for (int k = 0; k < 3; ++k) centre[k] = (t.f.nodePoint(0)[k] + t.f.nodePoint(1)[k] + t.f.nodePoint(2)[k]) / 3;
    ASSERT_GT(vorn_pt3_distance(q, centre), 10 * tol);
    const double measured = patch_triangle_deviation(&t.f, 0);
    if (c.lift == 0.0) {
      EXPECT_LE(measured, tol);
    } else {
      EXPECT_GE(measured, 0.5 * c.lift * tol * (1 - 1e-9));
      EXPECT_LE(measured, 0.5 * c.lift * tol + tol);
    }
  }
}

// The soundness check allows a triangle the offsets of its loop corners only: a point refining put
// inside the face off the surface is a fault however far the loop lies off it. The check of another
// front's facets allows the same (held to the bare tolerance, it gave up every face whose loops lie
// off the surface).
TEST(PatchRefine, OnlyLoopPointsOffTheSurfaceWidenTheChecks) {
  const double tol = 0.01;
  const struct {
    const char* name;
    std::map<uint32_t, double> lifted;  // node: offset along the normal, in tolerances
    bool sound;
  } cases[] = {
      {"all on the surface", {}, true},
      {"a loop point off it", {{0, 6.0}}, true},
      {"the inner point off it", {{3, 6.0}}, false},
      {"both off it", {{0, 6.0}, {3, 6.0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(flat(1, 1), tol);
    ASSERT_NE(t.f.root, nullptr);
    for (const UV& uv : {UV{0.2, 0.2}, UV{0.8, 0.2}, UV{0.5, 0.8}}) add_node(&t.f, uv);
    // One inner point, as refining makes them.
    const double inner[2] = {0.5, 0.4};
    t.f.nodeUV.insert(t.f.nodeUV.end(), inner, inner + 2);
    t.f.interiorPoints.insert(t.f.interiorPoints.end(), {inner[0], inner[1], 0.0});
    t.f.interiorVertices.push_back(-1);
    set_loop(&t.f, {0, 1, 2});
    t.f.triangles = {0, 1, 3, 1, 2, 3, 2, 0, 3};
    for (const auto& l : c.lifted) lift(&t.f, l.first, l.second * tol);
    EXPECT_EQ(refined_triangles_sound(&t.f, nullptr), c.sound);
    // The loops measured once, as refining hands them on to the check: the same answer.
    EXPECT_EQ(refined_triangles_sound(&t.f, nullptr, patch_loop_reach(&t.f).get()), c.sound);
    EXPECT_EQ(worst_triangle_stray_allowed(&t.f) <= tol, c.sound);
    // Taken one triangle at a time, as the plane front's are while it makes them (it stops at
    // the first beyond the tolerance): the same worst.
    bool whole = false;
    const std::function<double(const uint32_t*)> measure = single_triangle_stray(&t.f, &whole);
    EXPECT_TRUE(whole);
    double worst = 0.0;
    for (size_t i = 0; i < t.f.triangles.size(); i += 3) worst = std::max(worst, measure(&t.f.triangles[i]));
    EXPECT_EQ(worst, worst_triangle_stray_allowed(&t.f));
  }
}

// Two strips of triangles round a tube at a tolerance coarse enough for both: each triangle keeps
// near the surface and faces outwards, but where the strips span more than a right angle of the
// tube the triangles across the middle generator turn more than a right angle against each other,
// a fold a slicer meets as the surface doubled back. Slivers below a hundredth of the tolerance
// high are left to the measure of their neighbours.
TEST(PatchRefine, NeighboursTurnedPastARightAngleFold) {
  const struct {
    double step;    // radians of the tube each strip spans
    double height;  // of the strips along the tube
    bool folds;
  } cases[] = {{1.2, 1.0, false}, {1.8, 1.0, true}, {1.8, 0.001, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.step << " by " << c.height);
    Tree t(tube(), 1.5);
    ASSERT_NE(t.f.root, nullptr);
    for (double v : {0.5, 0.5 + c.height}) {
      for (double u : {0.0, c.step, 2 * c.step}) add_node(&t.f, {u, v});
    }
    t.f.triangles = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
    EXPECT_TRUE(refined_triangles_sound(&t.f, nullptr));
    EXPECT_EQ(triangles_fold(&t.f, TriangleSides(t.f.triangles)), c.folds);
  }
}

}  // namespace
