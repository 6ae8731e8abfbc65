// The advancing front of patch faceting: its records, closing loops into triangles over the patch
// tree, registration of boundary nodes, and nodes at poles.
#include "vorn/mesh/patch/patch_front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/fn_surfaces.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/patch/patch_refine.h"
#include "vorn/mesh/patch/triangle_sides.h"

namespace {

using namespace fn_surfaces;

// Appends one closed loop of records over existing nodes.
void add_loop(VornPatchFaceter* f, const std::vector<uint32_t>& nodes) {
  const uint32_t first = f->recordCount(), n = static_cast<uint32_t>(nodes.size());
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t prev = static_cast<int32_t>(first + (i + n - 1) % n), next = static_cast<int32_t>(first + (i + 1) % n);
    make_front_record(f, prev, next, nodes[i], static_cast<int32_t>(f->loopStarts.size()), static_cast<int32_t>(nodes[(i + 1) % n]));
  }
  f->loopStarts.push_back(first);
  f->loopRecordCount = f->recordCount();
}

// The nodes of the loop holding record r, in order.
std::vector<int32_t> loop_of(const VornPatchFaceter* f, uint32_t r) {
  std::vector<int32_t> nodes;
  uint32_t at = r;
  do {
    nodes.push_back(front_record(f, at)[2]);
    at = static_cast<uint32_t>(front_record(f, at)[1]);
  } while (at != r && nodes.size() < 100);
  return nodes;
}

bool any_live(const VornPatchFaceter* f) {
  for (uint32_t r = 0; r < f->recordCount(); ++r) {
    if (front_live(f, static_cast<int32_t>(r))) return true;
  }
  return false;
}

TEST(PatchFront, SplicingJoinsAndCutsLoopsAtACommonNode) {
  Tree t(flat(1, 1));
  for (int i = 0; i < 5; ++i) add_node(&t.f, {0.1 * i, 0.5});
  add_loop(&t.f, {0, 1, 2});
  add_loop(&t.f, {1, 3, 4});
  EXPECT_EQ(loop_third_node(&t.f, 0), 2);
  EXPECT_EQ(front_edge_between(&t.f, 1, 3), 3);
  EXPECT_EQ(front_edge_between(&t.f, 3, 1), -1);
  // Record 0 ends at node 1 and record 3 starts there: one loop 0 1 3 4 1 2.
  EXPECT_EQ(splice_front(&t.f, 2, 0, 3), 0);
  ASSERT_EQ(splice_front(&t.f, 1, 0, 3), 1);
  EXPECT_EQ(loop_of(&t.f, 0), (std::vector<int32_t>{0, 1, 3, 4, 1, 2}));
  EXPECT_EQ(loop_third_node(&t.f, 0), -1);
  // Splicing record 0 to record 1 at node 1 cuts it back into two.
  ASSERT_EQ(splice_front(&t.f, 1, 0, 1), 1);
  EXPECT_EQ(loop_of(&t.f, 0), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(loop_of(&t.f, 3), (std::vector<int32_t>{1, 3, 4}));
  // Already linked: nothing to do.
  EXPECT_EQ(splice_front(&t.f, 1, 0, 1), 1);
  ASSERT_EQ(close_front_loop(&t.f, 0, 1, 2), 1);
  for (int32_t r : {0, 1, 2}) EXPECT_FALSE(front_live(&t.f, r));
  EXPECT_FALSE(node_on_front(&t.f, 0));
  EXPECT_TRUE(node_on_front(&t.f, 1));
  EXPECT_TRUE(node_on_front(&t.f, 3));
}

// A node starting records in three loops, used up in every order: the edge between two nodes is
// found while its record lives and never after, and a node that left the front and starts a record
// again is marked as come back.
TEST(PatchFront, EdgesFromANodeAreFoundWhileLiveInAnyOrderOfUseUp) {
  const std::vector<std::array<int, 3>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
  for (const std::array<int, 3>& order : orders) {
    SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
    Tree t(flat(1, 1));
    for (int i = 0; i < 8; ++i) add_node(&t.f, {0.1 * i, 0.5});
    add_loop(&t.f, {0, 1, 2});
    add_loop(&t.f, {0, 3, 4});
    add_loop(&t.f, {0, 5, 6});
    const uint32_t starts[3] = {0, 3, 6}, ends[3] = {1, 3, 5};
    bool used[3] = {false, false, false};
    for (int step = 0; step <= 3; ++step) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(front_edge_between(&t.f, 0, ends[k]), used[k] ? -1 : static_cast<int32_t>(starts[k])) << "step " << step;
      }
      EXPECT_EQ(node_on_front(&t.f, 0), step < 3);
      if (step == 3) break;
      use_up_record(&t.f, starts[order[static_cast<size_t>(step)]]);
      used[order[static_cast<size_t>(step)]] = true;
    }
    EXPECT_FALSE(t.f.nodeCameBack);
    add_loop(&t.f, {0, 7, 1});
    EXPECT_TRUE(t.f.nodeCameBack);
    EXPECT_EQ(front_edge_between(&t.f, 0, 7), 9);
    EXPECT_EQ(front_edge_between(&t.f, 0, 1), -1);
  }
}

TEST(PatchFront, ALoopOfThreeClosesAtOnce) {
  for (int orientation : {1, 0}) {
    SCOPED_TRACE(orientation);
    Tree t(flat(1, 1));
    t.f.orientation = orientation;
    for (const UV& uv : {UV{0.2, 0.2}, UV{0.8, 0.2}, UV{0.5, 0.7}}) add_node(&t.f, uv);
    add_loop(&t.f, {0, 1, 2});
    prepare_patch_front(&t.f);
    ASSERT_EQ(run_patch_front(&t.f), 1);
    const std::vector<uint32_t> expected = orientation ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{1, 0, 2};
    EXPECT_EQ(t.f.triangles, expected);
    EXPECT_FALSE(any_live(&t.f));
    EXPECT_TRUE(front_triangles_sound(&t.f));
  }
}

// A loop of four closed by two triangles, and the ways a front goes wrong: a triangle laid back over
// its neighbour (the front folded there), a triangle missing, one side used twice the same way.
// Only the first closes the loop; the face is given up on the others before its triangles are
// refined, which would split them over the fold until the refinement's budget ran out.
TEST(PatchFront, OnlyTrianglesClosingTheLoopsPassAsClosed) {
  const struct {
    const char* name;
    std::vector<uint32_t> triangles;
    bool closed;
  } cases[] = {
      {"two triangles", {0, 1, 2, 0, 2, 3}, true},
      {"folded back", {0, 1, 2, 0, 2, 3, 0, 3, 2}, false},
      {"one missing", {0, 1, 2}, false},
      {"a side twice", {0, 1, 2, 0, 2, 3, 0, 1, 3}, false},
  };
  for (const auto& c : cases) {
    // A reversed orientation stores each triangle turning the other way.
    for (int orientation : {1, 0}) {
      SCOPED_TRACE(c.name + std::string(orientation ? "" : ", reversed"));
      Tree t(flat(1, 1));
      t.f.orientation = orientation;
      for (const UV& uv : {UV{0.2, 0.2}, UV{0.8, 0.2}, UV{0.8, 0.8}, UV{0.2, 0.8}}) add_node(&t.f, uv);
      add_loop(&t.f, {0, 1, 2, 3});
      t.f.triangles = c.triangles;
      if (!orientation) {
        for (size_t i = 0; i < t.f.triangles.size(); i += 3) std::swap(t.f.triangles[i], t.f.triangles[i + 1]);
      }
      EXPECT_EQ(front_triangles_closed(&t.f), c.closed);
      EXPECT_EQ(front_triangles_sound(&t.f), c.closed);
    }
  }
}

// A closed fan whose middle node stands off the flat sheet fails the check whatever measures are
// offered for other corners: a measure is taken only for the corners it was taken for.
TEST(PatchFront, SoundnessTakesNoMeasureOfOtherCorners) {
  Tree t(flat(1, 1));
  for (const UV& uv : {UV{0.2, 0.2}, UV{0.8, 0.2}, UV{0.8, 0.8}, UV{0.2, 0.8}}) add_node(&t.f, uv);
  add_loop(&t.f, {0, 1, 2, 3});
  const uint32_t middle = add_node(&t.f, {0.5, 0.5});
  t.f.boundaryPoints[3 * middle + 2] = 0.5;
  t.f.triangles = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  ASSERT_TRUE(front_triangles_closed(&t.f));
  EXPECT_FALSE(front_triangles_sound(&t.f));
  // Each triangle offered a flawless measure of the next triangle's corners, or of its own corners
  // in another order.
  for (int rotate : {1, 0}) {
    SCOPED_TRACE(rotate);
    std::vector<PatchCentreMeasure> offered(4);
    for (size_t i = 0; i < 4; ++i) {
      const size_t from = rotate ? (i + 1) % 4 : i;
      for (int k = 0; k < 3; ++k) offered[i].corner[k] = t.f.triangles[3 * from + static_cast<size_t>(rotate ? k : (k + 1) % 3)];
      offered[i].offset = 0.0;
      offered[i].facing = true;
    }
    EXPECT_FALSE(front_triangles_sound(&t.f, &offered));
  }
}

// Refining keeps the centre measures it takes for the soundness check: each one it keeps is the one
// the check would take afresh, on a tube whose strip of triangles crosses the seam (centres past
// the end of the range are measured again, brought into it) and whose sides get split. The sides
// the closed check filed, handed to refining, are kept current through its splits: each pairs with
// the side a fresh filing pairs it with, so the check after refining answers as the full one. The
// normals it hands to the fold check are those of the triangles as they stand, split or not.
TEST(PatchFront, RefiningKeepsTheCentreMeasuresTheCheckWouldTake) {
  for (double tol : {0.5, 0.02}) {
    SCOPED_TRACE(tol);
    Tree t(tube(), tol);
    ASSERT_NE(t.f.root, nullptr);
    // Rows of five nodes across the seam, short loop sides; fans from the row ends make long inner
    // sides that the finer tolerance splits.
    for (double v : {0.5, 1.5}) {
      for (double u : {5.8, 6.0, 6.2, 0.1, 0.3}) add_node(&t.f, {u, v});
    }
    // Counter-clockwise in (u, v), facing outwards.
    add_loop(&t.f, {0, 1, 2, 3, 4, 9, 8, 7, 6, 5});
    t.f.triangles = {0, 1, 9, 1, 2, 9, 2, 3, 9, 3, 4, 9, 0, 9, 8, 0, 8, 7, 0, 7, 6, 0, 6, 5};
    ASSERT_TRUE(front_triangles_closed(&t.f));
    TriangleSides sides(t.f.triangles);
    std::vector<PatchCentreMeasure> centres;
    std::vector<double> normals;
    ASSERT_EQ(refine_straying_triangles(&t.f, &centres, &sides, nullptr, &normals), 1);
    EXPECT_TRUE(front_triangles_closed(&t.f));
    EXPECT_EQ(sides.across, TriangleSides(t.f.triangles).across);
    ASSERT_EQ(normals.size(), t.f.triangles.size());
    for (size_t i = 0; i < t.f.triangles.size(); i += 3) {
      const uint32_t* c = &t.f.triangles[i];
      double e1[3], e2[3], n[3];
      vorn_vec3_diff(e1, t.f.nodePoint(c[1]), t.f.nodePoint(c[0]));
      vorn_vec3_diff(e2, t.f.nodePoint(c[2]), t.f.nodePoint(c[0]));
      vorn_vec3_cross(n, e1, e2);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(normals[i + k], n[k]) << i / 3;
    }
    EXPECT_EQ(triangles_fold(&t.f, sides, &normals), triangles_fold(&t.f, sides));
    ASSERT_LE(centres.size(), t.f.triangles.size() / 3);
    if (tol < 0.1) {
      EXPECT_GT(t.f.triangles.size(), 24u);
    }
    size_t kept = 0;
    for (size_t i = 0; i < centres.size(); ++i) {
      const PatchCentreMeasure& c = centres[i];
      if (!c.measured || !std::equal(c.corner, c.corner + 3, &t.f.triangles[3 * i])) continue;
      ++kept;
      double uv[3][2];
      PatchCentreMeasure fresh;
      ASSERT_TRUE(patch_unrolled_uv(&t.f, c.corner, 3, uv));
      ASSERT_TRUE(patch_centre_measure(&t.f, c.corner, uv, &fresh));
      EXPECT_EQ(c.offset, fresh.offset) << i;
      EXPECT_EQ(c.facing, fresh.facing) << i;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(front_triangles_sound(&t.f, &centres), front_triangles_sound(&t.f));
    EXPECT_EQ(refined_triangles_sound(&t.f, &centres), front_triangles_sound(&t.f));
  }
}

// Refining measures the middle of a side once for the two triangles on it: every triangle it leaves
// keeps the tolerance as measured afresh with its own corners' parameters. On the tube the strip
// crosses the seam, so some triangles take a side's ends a period round and some do not; the row
// order puts the seam before the first corner of some triangles and after it for others.
TEST(PatchFront, RefiningLeavesEveryTriangleWithinTheTolerance) {
  const struct {
    const char* name;
    std::vector<double> rowU;
  } rows[] = {
      {"seam in the middle", {5.8, 6.0, 6.2, 0.1, 0.3}},
      {"seam near the start", {6.1, 0.05, 0.2, 0.4, 0.6}},
      {"no seam", {1.0, 1.2, 1.4, 1.6, 1.8}},
  };
  for (const auto& r : rows) {
    for (double tol : {0.5, 0.05, 0.02}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(tol));
      Tree t(tube(), tol);
      ASSERT_NE(t.f.root, nullptr);
      for (double v : {0.5, 1.5}) {
        for (double u : r.rowU) add_node(&t.f, {u, v});
      }
      add_loop(&t.f, {0, 1, 2, 3, 4, 9, 8, 7, 6, 5});
      t.f.triangles = {0, 1, 9, 1, 2, 9, 2, 3, 9, 3, 4, 9, 0, 9, 8, 0, 8, 7, 0, 7, 6, 0, 6, 5};
      ASSERT_EQ(refine_straying_triangles(&t.f), 1);
      EXPECT_TRUE(front_triangles_closed(&t.f));
      for (size_t i = 0; i < t.f.triangles.size() / 3; ++i) EXPECT_LE(patch_triangle_deviation(&t.f, i), tol) << i;
    }
  }
}

// A loop edge whose chord strays from the surface a little more than the tolerance (the edge is
// sampled with the neighbouring face, and a file's curve may lie a hair off its surface): no split
// inside brings it nearer, so refining leaves that middle alone and keeps the rest within the
// tolerance. It once split the triangle on it at the same point again and again until its budget
// ran out, and the face was given up.
TEST(PatchFront, RefiningLeavesALoopEdgeStrayingByAHairAlone) {
  const double tol = 0.02;
  for (double sag : {0.8, 1.1, 1.3}) {
    SCOPED_TRACE(sag);
    Tree t(tube(), tol);
    ASSERT_NE(t.f.root, nullptr);
    // On the radius-2 tube a chord across du strays 2 (1 - cos(du / 2)) at its middle.
    const double du = 2 * std::acos(1 - sag * tol / 2);
    // Four nodes along the bottom, the last side the long one; six along the top.
    for (double u : {1.0, 1.1, 1.2, 1.2 + du}) add_node(&t.f, {u, 0.5});
    for (double u : {1.0, 1.1, 1.2, 1.3, 1.4, 1.2 + du}) add_node(&t.f, {u, 1.5});
    add_loop(&t.f, {0, 1, 2, 3, 9, 8, 7, 6, 5, 4});
    t.f.triangles = {0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 2, 3, 6, 3, 7, 6, 3, 8, 7, 3, 9, 8};
    ASSERT_TRUE(front_triangles_closed(&t.f));
    ASSERT_EQ(refine_straying_triangles(&t.f), 1);
    EXPECT_TRUE(front_triangles_sound(&t.f));
    // Every triangle within the tolerance but on the long loop edge, which is left as it was.
    for (size_t i = 0; i < t.f.triangles.size() / 3; ++i) {
      const uint32_t* c = &t.f.triangles[3 * i];
      bool onLongEdge = false;
      for (int k = 0; k < 3; ++k) onLongEdge = onLongEdge || (c[k] == 2 && c[(k + 1) % 3] == 3);
      EXPECT_LE(patch_triangle_deviation(&t.f, i), onLongEdge ? sag * tol * 1.001 : tol) << i;
    }
  }
}

// Area of the triangles in the plane z = 0, signed by their turning.
double flat_area(const VornPatchFaceter& f) {
  double sum = 0;
  for (size_t i = 0; i < f.triangles.size(); i += 3) {
    const double *a = f.nodePoint(f.triangles[i]), *b = f.nodePoint(f.triangles[i + 1]), *c = f.nodePoint(f.triangles[i + 2]);
    sum += ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
  }
  return sum;
}

TEST(PatchFront, FlatFacesCloseIntoSoundTriangles) {
  struct Case {
    const char* name;
    double lu, lv;
    int perSide;
    std::vector<UV> hole;
  };
  const Case cases[] = {
      {"square", 1, 1, 4, {}},
      // The strip is cut in two: the grid points of the cut are loop nodes.
      {"strip", 20, 1, 3, {}},
      {"square with a hole", 1, 1, 5, {{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(flat(c.lu, c.lv));
    ASSERT_NE(t.f.root, nullptr);
    // The outer loop runs counter-clockwise round the domain (inside on its left, seen from the
    // normal +z).
    const double u0 = 0, u1 = c.lu, v0 = 0, v1 = c.lv;
    const UV corners[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    std::vector<uint32_t> outer;
    for (int side = 0; side < 4; ++side) {
      const UV& a = corners[side];
      const UV& b = corners[(side + 1) % 4];
      const int steps = c.lu > 2 && side % 2 == 0 ? 8 * c.perSide : c.perSide;
      for (int k = 0; k < steps; ++k) {
        const double s = k / double(steps);
        outer.push_back(add_node(&t.f, {a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1])}));
      }
    }
    add_loop(&t.f, outer);
    std::vector<uint32_t> inner;
    for (const UV& uv : c.hole) inner.push_back(add_node(&t.f, uv));
    if (!inner.empty()) add_loop(&t.f, inner);
    prepare_patch_front(&t.f);
    ASSERT_EQ(run_patch_front(&t.f), 1);
    EXPECT_FALSE(any_live(&t.f));
    EXPECT_TRUE(front_triangles_sound(&t.f));
    const double hole = c.hole.empty() ? 0.0 : 0.04;
    EXPECT_NEAR(flat_area(t.f), (u1 - u0) * (v1 - v0) - hole, 1e-9);
  }
}

TEST(PatchFront, AGridPointOnANodeCannotBecomeAnotherNode) {
  Tree t(flat(1, 1));
  const VornPatch& p = *t.f.patches[0];
  add_node(&t.f, {0.0, 0.0});
  prepare_patch_front(&t.f);
  // Set-up took the corner at the node's parameters as that node.
  bool already = false;
  EXPECT_EQ(grid_node(&t.f, p.c00, &already), 0);
  EXPECT_TRUE(already);
  // Made by hand without that map, the corner collides with the node.
  t.f.gridNode[static_cast<size_t>(p.c00)] = -1;
  EXPECT_EQ(grid_node(&t.f, p.c00, &already), -1);
  // A free corner becomes a new interior node once.
  const int32_t n = grid_node(&t.f, p.c11, &already);
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(already);
  EXPECT_EQ(grid_node(&t.f, p.c11, &already), n);
  EXPECT_TRUE(already);
  EXPECT_EQ(t.f.nodePoint(1)[0], 1.0);
}

TEST(PatchFront, NodesNearPatchSidesAreRegisteredWithTheNeighbours) {
  Tree t(wave());
  ASSERT_GT(t.f.patches.size(), 4u);
  // A patch away from the domain's sides.
  const double* dom = t.f.root->box;
  size_t chosen = t.f.patches.size();
  for (size_t i = 0; i < t.f.patches.size() && chosen == t.f.patches.size(); ++i) {
    const VornPatch& p = *t.f.patches[i];
    if (p.u0 > dom[0] && p.u1 < dom[2] && p.v0 > dom[1] && p.v1 < dom[3]) chosen = i;
  }
  ASSERT_LT(chosen, t.f.patches.size());
  const VornPatch& p = *t.f.patches[chosen];
  const UV uv = {p.u0 + 0.03 * (p.u1 - p.u0), p.v0 + 0.97 * (p.v1 - p.v0)};
  const uint32_t n = add_node(&t.f, uv);
  prepare_patch_front(&t.f);
  register_boundary_node(&t.f, n);
  // Its own patch, the neighbours across the u0 and v1 sides, and the one across that corner.
  const double e = 1e-9;
  for (const UV& at : {uv, UV{p.u0 - e, uv[1]}, UV{uv[0], p.v1 + e}, UV{p.u0 - e, p.v1 + e}}) {
    const int32_t q = find_leaf(t.f.root, at.data());
    ASSERT_GE(q, 0);
    const std::vector<uint32_t>& nodes = patch_nodes(&t.f, *t.f.patches[static_cast<size_t>(q)]);
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), n), nodes.end()) << at[0] << "," << at[1];
  }
  // Not in a patch it does not lie next to.
  const int32_t away = find_leaf(t.f.root, UV{p.u1 + e, p.v0 - e}.data());
  if (away >= 0) {
    const std::vector<uint32_t>& nodes = patch_nodes(&t.f, *t.f.patches[static_cast<size_t>(away)]);
    EXPECT_EQ(std::find(nodes.begin(), nodes.end(), n), nodes.end());
  }
}

TEST(PatchFront, ANodeAtAPoleHasTheNormalBesideIt) {
  Tree cone(coneSector(false));
  ASSERT_NE(cone.f.root, nullptr);
  // The pole node: u at the collapsed side, v undetermined.
  const double apex[3] = {0, 0, 1};
  cone.f.boundaryVertices.push_back(0);
  cone.f.boundaryPoints.insert(cone.f.boundaryPoints.end(), apex, apex + 3);
  cone.f.nodeUV.insert(cone.f.nodeUV.end(), {1.0, kVornUnset});
  const uint32_t other = add_node(&cone.f, {0.5, 0.7});
  const uint32_t pole = 0;
  double n[3];
  ASSERT_TRUE(node_normal(&cone.f, n, pole, &other, 1));
  const double expected[3] = {-std::cos(0.7) / std::sqrt(2.0), -std::sin(0.7) / std::sqrt(2.0), -1 / std::sqrt(2.0)};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], expected[i], 1e-9);
  // Beside another pole node there is no direction to go: no normal.
  EXPECT_FALSE(node_normal(&cone.f, n, pole, &pole, 1));
}

// The front edge of record r with its inward direction (the normal is +z on the flat sheet).
PatchEdge flat_edge(const VornPatchFaceter* f, uint32_t r) {
  PatchEdge edge;
  edge.record = r;
  edge.s = static_cast<uint32_t>(front_record(f, r)[2]);
  edge.e = static_cast<uint32_t>(front_end_node(f, static_cast<int32_t>(r)));
  edge.ps = f->nodePoint(edge.s);
  edge.pe = f->nodePoint(edge.e);
  edge.length = vorn_pt3_distance(edge.ps, edge.pe);
  vorn_vec3_diff(edge.d, edge.pe, edge.ps);
  vorn_vec3_normalize(edge.d, edge.d);
  const double up[3] = {0, 0, 1};
  vorn_vec3_copy(edge.n, up);
  EXPECT_TRUE(edge.setFrame(up));
  vorn_vec3_copy(edge.w, edge.x);
  return edge;
}

TEST(PatchFront, ApexSearch) {
  struct Case {
    const char* name;
    std::vector<UV> loop;
    int node;        // expected apex node, or -1
    bool cornerOnEdgeLine;  // the edge lies on the sheet's v0 side
  };
  const Case cases[] = {
      // A front node half the edge's length inside, on its bisector, beats every corner.
      {"registered node", {{0.4, 0.2}, {0.6, 0.2}, {0.5, 0.3}, {0.3, 0.5}}, 2, false},
      // Along the sheet's v0 side the corners there have no height: only the far corners serve.
      {"corners on the edge line", {{0.0, 0.0}, {1.0, 0.0}, {1.0, 0.02}, {0.0, 0.02}}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(flat(1, 1));
    std::vector<uint32_t> nodes;
    for (const UV& uv : c.loop) nodes.push_back(add_node(&t.f, uv));
    add_loop(&t.f, nodes);
    prepare_patch_front(&t.f);
    const PatchEdge edge = flat_edge(&t.f, 0);
    PatchApex apex;
    ASSERT_EQ(find_apex_candidates(&t.f, edge, &apex), 1);
    if (c.node >= 0) {
      EXPECT_EQ(apex.node, c.node);
    } else {
      const VornPatch& p = *t.f.patches[0];
      // c00 and c10 are the edge's own ends (nodes 0 and 1) and lie on its line.
      EXPECT_NE(apex.node, 0);
      EXPECT_NE(apex.node, 1);
      if (apex.node < 0) {
        EXPECT_TRUE(apex.grid == p.c01 || apex.grid == p.c11) << apex.grid;
      }
    }
  }
}

TEST(PatchFront, ADescentFromANodeItPassesFindsTheLeafTheRootFinds) {
  // Corners, side middles and centres of the patches lie on dividing lines, where the descent
  // takes the lower side: a start node below the root must send them the same way.
  Tree t(wave(), 0.01);
  ASSERT_GT(t.f.patches.size(), 16u);
  bool passed = false, refused = false;
  for (const VornPatch* p : t.f.patches) {
    const double us[3] = {p->u0, (p->u0 + p->u1) / 2, p->u1}, vs[3] = {p->v0, (p->v0 + p->v1) / 2, p->v1};
    for (int32_t g : {p->c00, p->c10, p->c01, p->c11}) {
      const VornPatchNode* start = t.f.gridStart[static_cast<size_t>(g)];
      if (!start) continue;
      for (double u : us) {
        for (double v : vs) {
          const double uv[2] = {u, v};
          const int32_t leaf = find_leaf(t.f.root, uv);
          ASSERT_GE(leaf, 0);
          const VornPatch& found = *t.f.patches[static_cast<size_t>(leaf)];
          EXPECT_TRUE(descent_passes(&t.f, found.u0, found.v0, found.u1, found.v1, uv));
          if (descent_passes(&t.f, start->box[0], start->box[1], start->box[2], start->box[3], uv)) {
            passed = true;
            EXPECT_EQ(find_leaf(start, uv), leaf) << u << "," << v;
          } else {
            refused = true;
          }
        }
      }
    }
  }
  EXPECT_TRUE(passed);
  EXPECT_TRUE(refused);
}

TEST(PatchFront, ANodeOnANewSideBecomesTheApex) {
  // The new side from s to the far corner (1, 1) runs through the front node at (0.6, 0.6): that
  // node, nearer s than the corner is, becomes the apex.
  Tree t(flat(1, 1));
  std::vector<uint32_t> nodes;
  for (const UV& uv : {UV{0.2, 0.2}, UV{0.4, 0.2}, UV{0.9, 0.5}, UV{0.6, 0.6}, UV{0.1, 0.5}}) nodes.push_back(add_node(&t.f, uv));
  add_loop(&t.f, nodes);
  prepare_patch_front(&t.f);
  const PatchEdge edge = flat_edge(&t.f, 0);
  PatchApex apex;
  apex.grid = t.f.patches[0]->c11;
  ASSERT_EQ(check_near_vertex(&t.f, edge, edge.s, edge.e, &apex, false), 1);
  EXPECT_EQ(apex.node, 3);
  EXPECT_EQ(apex.grid, -1);
  // A node clear of both new sides leaves the apex as it is.
  PatchApex clear;
  clear.node = 2;
  ASSERT_EQ(check_near_vertex(&t.f, edge, edge.e, edge.s, &clear, true), 1);
  EXPECT_EQ(clear.node, 2);
}

// A corner of the front whose neighbour node C stands straight inwards from s closes with that node:
// the triangle (s, e, C) is cut off, the two edges merge into one from C to e, and no node is made.
// A front node inside that triangle leaves the edge to the apex search, which takes a node of that loop. The
// records count as the front's own, not the face's loop (whose neighbours an older rule takes).
TEST(PatchFront, ACornerClosesWithItsNeighbourNodeOnlyWhenTheTriangleIsClear) {
  const struct {
    const char* name;
    UV c;
    // A small loop in the face (its nodes listed counter-clockwise).
    std::vector<UV> hole;
    bool closesWithC;
  } cases[] = {
      {"right corner", {0.2, 0.4}, {}, true},
      {"a node inside the triangle", {0.2, 0.4}, {{0.25, 0.25}, {0.27, 0.25}, {0.26, 0.26}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(flat(1, 1));
    std::vector<uint32_t> nodes;
    for (const UV& uv : {UV{0.2, 0.2}, UV{0.4, 0.2}, UV{0.6, 0.2}, UV{0.6, 0.6}, UV{0.2, 0.6}, c.c}) nodes.push_back(add_node(&t.f, uv));
    add_loop(&t.f, nodes);
    std::vector<uint32_t> inner;
    // The hole runs clockwise (inside the face on its left).
    for (auto it = c.hole.rbegin(); it != c.hole.rend(); ++it) inner.push_back(add_node(&t.f, *it));
    if (!inner.empty()) add_loop(&t.f, inner);
    prepare_patch_front(&t.f);
    const uint32_t nodeCount = t.f.nodeTotal(), loopRecords = t.f.loopRecordCount;
    t.f.loopRecordCount = 0;
    ASSERT_EQ(advance_front_edge(&t.f, 0), 1);
    t.f.loopRecordCount = loopRecords;
    ASSERT_EQ(t.f.triangles.size(), 3u);
    EXPECT_EQ(t.f.triangles[2] == nodes[5], c.closesWithC);
    if (!c.hole.empty()) {
      EXPECT_NE(std::find(inner.begin(), inner.end(), t.f.triangles[2]), inner.end());
    }
    if (c.closesWithC) {
      EXPECT_EQ(t.f.nodeTotal(), nodeCount);
      EXPECT_FALSE(front_live(&t.f, 0));
      EXPECT_FALSE(front_live(&t.f, 5));
      const int32_t merged = static_cast<int32_t>(t.f.recordCount() - 1);
      EXPECT_EQ(front_record(&t.f, static_cast<uint32_t>(merged))[2], static_cast<int32_t>(nodes[5]));
      EXPECT_EQ(front_end_node(&t.f, merged), static_cast<int32_t>(nodes[1]));
    }
    // The rest of the front closes as ever.
    ASSERT_EQ(run_patch_front(&t.f), 1);
    EXPECT_FALSE(any_live(&t.f));
    EXPECT_TRUE(front_triangles_sound(&t.f));
  }
}

// Front edges shorter than the tolerance: the node before s, behind the edge, comes within the
// tolerance of the new side from e to the apex, and nearer e than the apex is. A triangle to it would
// lie back over the one beside s: the apex stays. The same node standing inwards is taken.
TEST(PatchFront, ANodeBehindTheEdgeNearANewSideIsNotTheApex) {
  const struct {
    const char* name;
    UV node;
    bool taken;
  } cases[] = {
      {"behind the edge", {0.36, 0.19}, false},
      {"inwards", {0.36, 0.215}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(flat(1, 1), 0.05);
    std::vector<uint32_t> nodes;
    for (const UV& uv : {UV{0.40, 0.2}, UV{0.43, 0.2}, UV{0.9, 0.2}, UV{0.9, 0.9}, UV{0.1, 0.9}, UV{0.1, 0.3}, c.node}) {
      nodes.push_back(add_node(&t.f, uv));
    }
    add_loop(&t.f, nodes);
    prepare_patch_front(&t.f);
    const PatchEdge edge = flat_edge(&t.f, 0);
    PatchApex apex;
    apex.node = 5;
    ASSERT_EQ(check_near_vertex(&t.f, edge, edge.e, edge.s, &apex, true), 1);
    EXPECT_EQ(apex.node, c.taken ? 6 : 5);
  }
}

TEST(PatchFront, TwoRecordsBothWaysAlongOneEdgeAreAFinishedLoop) {
  Tree t(flat(1, 1));
  for (const UV& uv : {UV{0.2, 0.2}, UV{0.8, 0.2}, UV{0.5, 0.7}}) add_node(&t.f, uv);
  add_loop(&t.f, {0, 1, 2});
  add_loop(&t.f, {1, 0});
  prepare_patch_front(&t.f);
  // Once the triangle on one side exists, the pair closes without another triangle.
  ASSERT_EQ(run_patch_front(&t.f), 1);
  EXPECT_EQ(t.f.triangles.size(), 3u);
  EXPECT_FALSE(any_live(&t.f));
}

TEST(PatchFront, ACrossedFrontGivesTheApexToTheNodeBeyondIt) {
  // The chamfer (0.7, 0.5)-(0.5, 0.7) cuts off the corner (1, 1): the new sides from both edge ends
  // to that corner cross it, and the chamfer's node seen best from the edge becomes the apex.
  Tree t(flat(1, 1));
  std::vector<uint32_t> nodes;
  for (const UV& uv : {UV{0.2, 0.1}, UV{0.4, 0.1}, UV{0.9, 0.1}, UV{0.9, 0.3}, UV{0.7, 0.5}, UV{0.5, 0.7}, UV{0.3, 0.9},
                       UV{0.1, 0.9}, UV{0.1, 0.1}}) {
    nodes.push_back(add_node(&t.f, uv));
  }
  add_loop(&t.f, nodes);
  prepare_patch_front(&t.f);
  const PatchEdge edge = flat_edge(&t.f, 0);
  PatchApex apex;
  apex.grid = t.f.patches[0]->c11;
  ASSERT_EQ(resolve_crossings(&t.f, edge, &apex), 1);
  EXPECT_EQ(apex.node, 5);
  EXPECT_EQ(apex.grid, -1);
  // An apex in clear view stands.
  PatchApex clear;
  clear.node = 7;
  ASSERT_EQ(resolve_crossings(&t.f, edge, &clear), 1);
  EXPECT_EQ(clear.node, 7);
}

TEST(PatchFront, AFrontEdgeWithinTheToleranceOfANewSideCountsAsCrossingIt) {
  // The new side runs from the edge's start (0.2, 0.1) to the apex (0.3, 0.6); an island's corner
  // lies off its middle, on either side, its two edges running away from the side (well clear of
  // the other new side). Within the tolerance it counts as crossing and one of its nodes becomes
  // the apex; beyond twice the tolerance, the apex stands.
  const double tol = 0.02;
  const double along[2] = {0.1 / std::hypot(0.1, 0.5), 0.5 / std::hypot(0.1, 0.5)};
  const double right[2] = {along[1], -along[0]};
  struct Case {
    const char* name;
    double offset;  // in tolerances, to the side's right (+) or left (-)
    bool crosses;
  };
  const Case cases[] = {
      {"through it, right", 0.0, true},  {"a quarter tolerance right", 0.25, true}, {"a quarter tolerance left", -0.25, true},
      {"two and a half tolerances right", 2.5, false}, {"two and a half tolerances left", -2.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(flat(1, 1), tol);
    std::vector<uint32_t> outer;
    for (const UV& uv : {UV{0.2, 0.1}, UV{0.4, 0.1}, UV{0.9, 0.1}, UV{0.9, 0.9}, UV{0.3, 0.6}, UV{0.1, 0.9}, UV{0.1, 0.1}}) {
      outer.push_back(add_node(&t.f, uv));
    }
    add_loop(&t.f, outer);
    const double away = c.offset < 0 ? -1.0 : 1.0;
    const double corner[2] = {0.25 + c.offset * tol * right[0], 0.35 + c.offset * tol * right[1]};
    auto at = [&](double out, double up) {
      return UV{corner[0] + away * out * right[0] + up * along[0], corner[1] + away * out * right[1] + up * along[1]};
    };
    // Through the side, the corner sits on it and the island reaches across.
    const double back = c.offset == 0.0 ? -0.015 : 0.0;
    const uint32_t a = add_node(&t.f, at(back, 0)), b = add_node(&t.f, at(0.015, 0.01)), d = add_node(&t.f, at(0.015, -0.01));
    add_loop(&t.f, away > 0 ? std::vector<uint32_t>{a, d, b} : std::vector<uint32_t>{a, b, d});
    prepare_patch_front(&t.f);
    const PatchEdge edge = flat_edge(&t.f, 0);
    PatchApex apex;
    apex.node = static_cast<int32_t>(outer[4]);
    ASSERT_EQ(resolve_crossings(&t.f, edge, &apex), 1);
    if (c.crosses) {
      EXPECT_NE(apex.node, static_cast<int32_t>(outer[4]));
    } else {
      EXPECT_EQ(apex.node, static_cast<int32_t>(outer[4]));
    }
  }
}

}  // namespace

namespace {

// A sheet whose front holds the first `linked` of the node lists as loops (the other lists' nodes
// are made, numbered after, for loops made later) and a loop far beyond the sheet, which makes the
// triangle's box a part of the front's (a box holding the whole front gathers nothing); with the
// records gathered for the triangle of edge 0 and the apex (a node, or -1: the grid corner (1, 1)).
struct GatheredSheet {
  Tree t{flat(1, 1)};
  std::vector<std::vector<uint32_t>> nodes;
  std::vector<uint32_t> far;
  PatchEdge edge;
  PatchApex apex;
  std::vector<uint32_t> list;
  std::vector<double> boxes;
  PatchNearRecords near;

  GatheredSheet(const std::vector<std::vector<UV>>& lists, size_t linked, int apexNode) {
    for (const std::vector<UV>& uvs : lists) {
      nodes.emplace_back();
      for (const UV& uv : uvs) nodes.back().push_back(add_node(&t.f, uv));
    }
    for (size_t k = 0; k < linked; ++k) {
      if (!nodes[k].empty()) add_loop(&t.f, nodes[k]);
    }
    for (const UV& uv : {UV{4.0, 4.0}, UV{4.2, 4.0}, UV{4.1, 4.2}}) far.push_back(add_node(&t.f, uv));
    add_loop(&t.f, far);
    prepare_patch_front(&t.f);
    edge = flat_edge(&t.f, 0);
    if (apexNode >= 0) apex.node = apexNode;
    else apex.grid = t.f.patches[0]->c11;
    const double* pa = apexNode >= 0 ? t.f.nodePoint(static_cast<uint32_t>(apexNode)) : t.f.gridPoint(apex.grid);
    gather_triangle_records(&t.f, edge.ps, edge.pe, pa, 2 * t.f.tolerance, &list, &boxes, &near);
  }
};

TEST(PatchFront, TheChecksAnswerAlikeFromTheRecordsGatheredForTheTriangle) {
  // Each check is asked about the candidate (edge 0, apex) once searching the front itself and once
  // from the records gathered for the triangle; a loop added after the gathering (`later`) must
  // still be seen, the gathered list having gone stale. A loop far beyond the sheet makes the
  // triangle's box a part of the front's (a box holding the whole front gathers nothing).
  enum Check { kNearVertex, kClear, kCrossings };
  struct Case {
    const char* name;
    std::vector<UV> loop;
    std::vector<UV> later;
    Check check;
    int apexNode;  // -1: the grid corner (1, 1)
    int expectNode;
  };
  const std::vector<UV> chamfered = {{0.2, 0.1}, {0.4, 0.1}, {0.9, 0.1}, {0.9, 0.3}, {0.7, 0.5},
                                     {0.5, 0.7}, {0.3, 0.9}, {0.1, 0.9}, {0.1, 0.1}};
  const std::vector<UV> square = {{0.2, 0.1}, {0.4, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.1, 0.1}};
  // Its node (0.7, 0.6) lies inside the triangle of the edge and the corner (1, 1).
  const std::vector<UV> island = {{0.55, 0.75}, {0.7, 0.6}, {0.8, 0.85}};
  const Case cases[] = {
      {"node on the new side", {{0.2, 0.2}, {0.4, 0.2}, {0.9, 0.5}, {0.6, 0.6}, {0.1, 0.5}}, {}, kNearVertex, -1, 3},
      {"node inside the triangle", {{0.2, 0.2}, {0.4, 0.2}, {0.9, 0.5}, {0.5, 0.3}, {0.1, 0.5}}, {}, kClear, 2, 3},
      {"crossed front", chamfered, {}, kCrossings, -1, 5},
      {"crossed by a loop added later", square, island, kCrossings, -1, 6},
      {"inside a loop added later", square, island, kClear, -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatheredSheet sheet({c.loop, c.later}, 1, c.apexNode);
    Tree& t = sheet.t;
    const PatchEdge& edge = sheet.edge;
    const PatchApex start = sheet.apex;
    const PatchNearRecords& near = sheet.near;
    ASSERT_NE(near.records, nullptr);
    if (!sheet.nodes[1].empty()) add_loop(&t.f, sheet.nodes[1]);
    PatchApex alone = start, gathered = start;
    auto check = [&](PatchApex* apex, const PatchNearRecords* from) {
      switch (c.check) {
        case kNearVertex: return check_near_vertex(&t.f, edge, edge.s, edge.e, apex, false, from);
        case kClear: return clear_triangle(&t.f, edge, apex, from);
        case kCrossings: return resolve_crossings(&t.f, edge, apex, from);
      }
      return -1;
    };
    ASSERT_EQ(check(&alone, nullptr), 1);
    ASSERT_EQ(check(&gathered, &near), 1);
    EXPECT_EQ(alone.node, c.expectNode);
    EXPECT_EQ(gathered.node, alone.node);
    EXPECT_EQ(gathered.grid, alone.grid);
  }
}

}  // namespace

namespace {

TEST(PatchFront, TheScreenProvesNothingNearOnlyWhereTheChecksFindNothing) {
  // Edge 0 runs from (0.2, 0.1) to (0.4, 0.1) with the loop's node (0.3, 0.3) or the grid corner
  // (1, 1) as apex. Whatever the screen claims quiet, the checks must leave alone, asked from the
  // gathered records and from searches of their own; a node or front edge within reach of a check's
  // box makes it fall through even when the check then finds nothing.
  struct Case {
    const char* name;
    std::vector<UV> loop;
    std::vector<UV> island;
    int apexNode;  // -1: the grid corner (1, 1)
    bool nodesQuiet, crossingsQuiet;
  };
  const std::vector<UV> notched = {{0.2, 0.1}, {0.4, 0.1}, {0.7, 0.1}, {0.7, 0.6}, {0.3, 0.3}, {0.1, 0.6}, {0.1, 0.1}};
  const Case cases[] = {
      {"nothing near", notched, {}, 4, true, true},
      // (0.405, 0.25) lies in the triangle's box widened by the tolerance, well off its sides (the
      // loop's edges lie wholly beside the side from e, beyond the crossings' reach across it).
      {"node just inside a side's box", notched, {{0.405, 0.25}, {0.46, 0.25}, {0.46, 0.29}}, 4, false, true},
      // The edge x = 0.415 passes within twice the tolerance of the side from e, its nodes outside
      // the triangle's widened box.
      {"edge just beside a side's box", notched, {{0.415, 0.05}, {0.415, 0.35}, {0.5, 0.35}}, 4, true, false},
      // The edge from e to (0.31, 0.35) passes the side from s within twice the tolerance: an edge
      // at one end is still one the other end's side may cross.
      {"edge at e beside the side from s", {{0.2, 0.1}, {0.4, 0.1}, {0.31, 0.35}, {0.7, 0.6}, {0.3, 0.3}, {0.1, 0.6}, {0.1, 0.1}},
       {}, 4, true, false},
      {"node on the new side", {{0.2, 0.1}, {0.4, 0.1}, {0.9, 0.5}, {0.6, 0.6}, {0.1, 0.5}}, {}, -1, false, false},
      {"crossed front", {{0.2, 0.1}, {0.4, 0.1}, {0.9, 0.1}, {0.9, 0.3}, {0.7, 0.5}, {0.5, 0.7}, {0.3, 0.9}, {0.1, 0.9}, {0.1, 0.1}},
       {}, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatheredSheet sheet({c.loop, c.island}, 2, c.apexNode);
    ASSERT_NE(sheet.near.records, nullptr);
    VornPatchFaceter* f = &sheet.t.f;
    const PatchEdge& edge = sheet.edge;
    const PatchApex apex = sheet.apex;
    sheet.near.quiet = screen_front_checks(f, edge, apex, &sheet.near);
    EXPECT_EQ(sheet.near.quiet.nodes, c.nodesQuiet);
    EXPECT_EQ(sheet.near.quiet.crossings, c.crossingsQuiet);
    EXPECT_TRUE(front_checks_agree(f, edge, &sheet.near, sheet.near.quiet));
    auto stays = [&](int (*check)(const VornPatchFaceter*, const PatchEdge&, PatchApex*, const PatchNearRecords*)) {
      PatchApex moved = apex;
      return check(f, edge, &moved, nullptr) == 1 && moved.node == apex.node && moved.grid == apex.grid;
    };
    auto near_vertex_stays = [&](bool fromEnd) {
      PatchApex moved = apex;
      const uint32_t x = fromEnd ? edge.e : edge.s, y = fromEnd ? edge.s : edge.e;
      return check_near_vertex(f, edge, x, y, &moved, fromEnd) == 1 && moved.node == apex.node && moved.grid == apex.grid;
    };
    const bool nodesStay = near_vertex_stays(false) && near_vertex_stays(true) && stays(clear_triangle);
    if (c.nodesQuiet) {
      EXPECT_TRUE(nodesStay);
    }
    if (c.crossingsQuiet) {
      EXPECT_TRUE(stays(resolve_crossings));
    }
  }
  // A front changed since the screen is screened anew: a loop made inside the triangle afterwards
  // is seen, though the answer kept for the apex was quiet (its nodes; its edges, well inside,
  // cross no side).
  GatheredSheet sheet({notched, {{0.28, 0.14}, {0.32, 0.14}, {0.3, 0.18}}}, 1, 4);
  VornPatchFaceter* f = &sheet.t.f;
  sheet.near.quiet = screen_front_checks(f, sheet.edge, sheet.apex, nullptr);
  ASSERT_TRUE(sheet.near.quiet.nodes && sheet.near.quiet.crossings);
  EXPECT_TRUE(screen_front_checks(f, sheet.edge, sheet.apex, &sheet.near).nodes);
  add_loop(f, sheet.nodes[1]);
  const PatchFrontQuiet later = screen_front_checks(f, sheet.edge, sheet.apex, &sheet.near);
  EXPECT_FALSE(later.nodes);
}

}  // namespace

namespace {

TEST(PatchFront, TheScreenPassesOverFrontEdgesBesideALongThinTriangle) {
  // Edge 0 runs from (0.2, 0.1) to (0.24, 0.1), its apex the node (0.8, 0.9): a sliver whose box
  // holds much of the sheet. A little loop in that box, off the triangle by more than twice the
  // tolerance across a long side, crosses nothing: the screen proves it (its nodes still lie in the
  // triangle's box). One within that reach of a side, or across a side, leaves it unproved. Whatever
  // it proves, the crossing checks must leave the apex alone.
  const std::vector<UV> sheetLoop = {{0.2, 0.1}, {0.24, 0.1}, {0.9, 0.1}, {0.9, 0.95}, {0.8, 0.9}, {0.1, 0.95}, {0.1, 0.1}};
  // A loop of n corners round (u, v) at radius r, counterclockwise as the little loops below.
  auto polygon = [](double u, double v, double r, int n) {
    std::vector<UV> corners;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      corners.push_back({u + r * std::cos(a), v + r * std::sin(a)});
    }
    return corners;
  };
  struct Case {
    const char* name;
    std::vector<UV> island;
    bool nodesQuiet, crossingsQuiet;
  };
  const Case cases[] = {
      {"nothing near", {}, true, true},
      {"loop well left of the side from s", {{0.3, 0.45}, {0.36, 0.45}, {0.33, 0.5}}, false, true},
      {"loop well right of the side from e", {{0.7, 0.4}, {0.76, 0.4}, {0.73, 0.45}}, false, true},
      // Its first edge runs 0.015 off the side from s, along it.
      {"loop along the side from s within reach", {{0.428, 0.429}, {0.488, 0.509}, {0.422, 0.496}}, false, false},
      {"loop across both sides", {{0.35, 0.32}, {0.47, 0.32}, {0.41, 0.37}}, false, false},
      // Many edges in the triangle's box: the screen asks the test across a side before the box test.
      {"many-sided loop well right of the side from e", polygon(0.73, 0.42, 0.03, 24), false, true},
      {"many-sided loop across both sides", polygon(0.41, 0.345, 0.05, 24), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatheredSheet sheet({sheetLoop, c.island}, 2, 4);
    ASSERT_NE(sheet.near.records, nullptr);
    VornPatchFaceter* f = &sheet.t.f;
    const PatchEdge& edge = sheet.edge;
    const PatchFrontQuiet quiet = screen_front_checks(f, edge, sheet.apex, &sheet.near);
    EXPECT_EQ(quiet.nodes, c.nodesQuiet);
    EXPECT_EQ(quiet.crossings, c.crossingsQuiet);
    EXPECT_TRUE(front_checks_agree(f, edge, &sheet.near, quiet));
    PatchApex moved = sheet.apex;
    const bool stays = resolve_crossings(f, edge, &moved, nullptr) == 1 && moved.node == sheet.apex.node && moved.grid == sheet.apex.grid;
    if (quiet.crossings) {
      EXPECT_TRUE(stays);
    }
  }
}

TEST(PatchFront, TheScreenProvesNothingWhenACornerIsNoFinitePoint) {
  // The candidate that the screen proves quiet as it stands, with one coordinate of one corner made
  // an infinity or no number: no box of the checks holds such a corner, so nothing is proved.
  const std::vector<UV> notched = {{0.2, 0.1}, {0.4, 0.1}, {0.7, 0.1}, {0.7, 0.6}, {0.3, 0.3}, {0.1, 0.6}, {0.1, 0.1}};
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int corner;  // 0: s, 1: e, 2: the apex
    int axis;
    double value;
  };
  const Case cases[] = {{0, 0, inf}, {1, 1, -inf}, {2, 2, nan}, {0, 2, nan}, {1, 0, nan}, {2, 1, inf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "corner " << c.corner << " axis " << c.axis << " value " << c.value);
    GatheredSheet sheet({notched, {}}, 2, 4);
    VornPatchFaceter* f = &sheet.t.f;
    const PatchFrontQuiet quiet = screen_front_checks(f, sheet.edge, sheet.apex, &sheet.near);
    ASSERT_TRUE(quiet.nodes && quiet.crossings);
    PatchEdge edge = sheet.edge;
    double s[3] = {edge.ps[0], edge.ps[1], edge.ps[2]}, e[3] = {edge.pe[0], edge.pe[1], edge.pe[2]};
    edge.ps = s, edge.pe = e;
    double* apexPoint = const_cast<double*>(f->nodePoint(4));
    double* corner = c.corner == 0 ? s : c.corner == 1 ? e : apexPoint;
    corner[c.axis] = c.value;
    const PatchFrontQuiet odd = screen_front_checks(f, edge, sheet.apex, nullptr);
    // The list taken to hold every box: only the corners' own test then keeps the screen from a
    // claim about boxes that are no boxes.
    PatchNearRecords near = sheet.near;
    near.quiet = PatchFrontQuiet();
    for (int i = 0; i < 3; ++i) near.lo[i] = -inf, near.hi[i] = inf;
    const PatchFrontQuiet gathered = screen_front_checks(f, edge, sheet.apex, &near);
    EXPECT_FALSE(odd.nodes || odd.crossings);
    EXPECT_FALSE(gathered.nodes || gathered.crossings);
  }
}

TEST(PatchFront, TheNewSidesRegisteredTogetherLeaveEachGridPointAsRegisteredOneByOne) {
  // A triangle on edge 0 of a loop replaces the edge by two new sides through its apex. Registered
  // from one search of both, every grid point must keep the nearest side and distance that
  // registering them one after the other leaves. The sheet's grid points include (1.5, 1), (0, 0),
  // (3, 1), (0.75, 0.5) and (0.75, 1.5): an apex beside (1.5, 1) has it near both sides, an apex
  // made from it has it near neither (it ends them), and sides across the whole sheet reach past
  // the cells a joint search reads at once.
  struct Case {
    const char* name;
    std::vector<UV> loop;
    UV apex;  // (-1, -1): the node made from the grid point (1.5, 1)
  };
  const Case cases[] = {
      {"apex beside a grid point", {{1.2, 0.8}, {1.2, 1.2}, {0.9, 1.0}}, {1.51, 1.01}},
      {"apex at a grid point", {{0.77, 0.52}, {0.77, 1.48}, {0.5, 1.0}}, {-1, -1}},
      {"sides across the sheet", {{0.02, 0.03}, {0.02, 1.97}, {-0.5, 1.0}}, {2.99, 1.02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(wave(), 0.05);
    std::vector<uint32_t> nodes;
    for (const UV& uv : c.loop) nodes.push_back(add_node(&t.f, uv));
    add_loop(&t.f, nodes);
    const bool fromGrid = c.apex[0] < 0;
    const uint32_t beside = fromGrid ? 0 : add_node(&t.f, c.apex);
    prepare_patch_front(&t.f);
    int32_t apex = static_cast<int32_t>(beside), g = -1;
    if (fromGrid) {
      for (size_t k = 0; 2 * k < t.f.gridUV.size(); ++k) {
        if (t.f.gridUV[2 * k] == 1.5 && t.f.gridUV[2 * k + 1] == 1.0) g = static_cast<int32_t>(k);
      }
      ASSERT_GE(g, 0);
      bool already = false;
      apex = grid_node(&t.f, g, &already);
      ASSERT_GE(apex, 0);
    }
    // The two new sides in place of edge 0, linked as a triangle's step links them.
    const uint32_t r1 = t.f.recordCount();
    make_front_record(&t.f, 2, static_cast<int32_t>(r1 + 1), nodes[0], 0, apex);
    make_front_record(&t.f, static_cast<int32_t>(r1), 1, static_cast<uint32_t>(apex), 0, static_cast<int32_t>(nodes[1]));
    front_record(&t.f, 2)[1] = static_cast<int32_t>(r1);
    front_record(&t.f, 1)[0] = static_cast<int32_t>(r1 + 1);
    use_up_record(&t.f, 0);
    const std::vector<int32_t> before = t.f.gridNearRecord;
    const std::vector<double> beforeDist = t.f.gridNearRecordDist;
    register_front_edge(&t.f, r1);
    register_front_edge(&t.f, r1 + 1);
    const std::vector<int32_t> oneByOne = t.f.gridNearRecord;
    const std::vector<double> oneByOneDist = t.f.gridNearRecordDist;
    EXPECT_GT(std::count_if(oneByOne.begin(), oneByOne.end(), [&](int32_t r) { return r >= static_cast<int32_t>(r1); }), 0);
    t.f.gridNearRecord = before;
    t.f.gridNearRecordDist = beforeDist;
    const uint32_t sides[2] = {r1, r1 + 1};
    register_front_edges(&t.f, sides, 2);
    EXPECT_EQ(t.f.gridNearRecord, oneByOne);
    EXPECT_EQ(t.f.gridNearRecordDist, oneByOneDist);
    // The apex's own grid point is no point near the sides it ends.
    if (g >= 0) {
      EXPECT_EQ(t.f.gridNearRecord[static_cast<size_t>(g)], before[static_cast<size_t>(g)]);
    }
  }
}

}  // namespace

// A loop side sampled as a chord of its curve can sag off the surface by many tolerances; the grid
// points on the surface beneath it then lie as far from it, and one taken as an apex made a
// triangle standing on the side (on an unbounded surface, a node on its open bound: the face was
// given up). They count as near the side as far as it sags there, and no farther at its ends:
// points along the row past them are not near it. The tube strip's sides along u (u 1 to 1.8, at
// v = 0 and 3) sag about 16 tolerances.
TEST(PatchFront, GridPointsBeneathASaggingLoopSideAreNearIt) {
  Tree t(tube(), 0.01);
  ASSERT_NE(t.f.root, nullptr);
  // The tube is straight along v: its grid has rows at its ends and middle only.
  const double low = 0.0;
  for (const UV& uv : {UV{1, low}, UV{1.8, low}, UV{1.8, 3.0}, UV{1, 3.0}}) add_node(&t.f, uv);
  add_loop(&t.f, {0, 1, 2, 3});
  prepare_patch_front(&t.f);
  int beneath = 0, beyond = 0;
  for (size_t g = 0; g < t.f.gridNearRecord.size(); ++g) {
    const double* uv = t.f.gridParams(static_cast<int32_t>(g));
    if (uv[1] != low) continue;
    if (uv[0] > 1.05 && uv[0] < 1.75) {
      ++beneath;
      EXPECT_EQ(t.f.gridNearRecord[g], 0) << uv[0];
    } else if (uv[0] > 1.9 && uv[0] < 2.5) {
      ++beyond;
      EXPECT_EQ(t.f.gridNearRecord[g], -1) << uv[0];
    }
  }
  ASSERT_GT(beneath, 0);
  ASSERT_GT(beyond, 0);
}
