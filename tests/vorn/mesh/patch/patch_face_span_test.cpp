// Where a face is not: the parameter intervals its loops keep clear of, and a patch tree left
// unsplit there that keeps the patches where the face is.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/fn_surfaces.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_face_span.h"

namespace {

using namespace fn_surfaces;

using Box = std::array<double, 4>;

struct ClearCase {
  std::string name;
  std::vector<PatchLoopUV> loops;
  bool closedU, closedV, faceInside;
  double handedness;
  bool found;
  // {umin, vmin, umax, vmax} boxes the intervals hold, and boxes they must not.
  std::vector<Box> held, notHeld;
};

// A counter-clockwise rectangle in (u, v).
PatchLoopUV rectangle(double u0, double v0, double u1, double v1) { return {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}; }

PatchLoopUV reversed(PatchLoopUV loop) { return PatchLoopUV(loop.rbegin(), loop.rend()); }

TEST(PatchFaceSpan, ClearIntervalsOfLoops) {
  // Over [0, 10] x [0, 10].
  const std::vector<ClearCase> cases = {
      {"small face, open range: clear beyond a quarter of its size",
       {rectangle(4, 4, 6, 5)}, false, false, false, 1.0, true,
       {{0, 0, 3.4, 10}, {6.6, 2, 10, 3}, {0, 0, 10, 3.7}, {0, 5.3, 10, 10}},
       {{0, 0, 3.6, 10}, {6.4, 0, 10, 10}, {0, 0, 10, 3.8}, {3, 3, 7, 6}}},
      {"a face covering most of the range is left whole", {rectangle(1, 1, 9, 9)}, false, false, false, 1.0, false, {}, {{0, 0, 0.1, 0.1}}},
      // However little is clear: beyond a face the surface may fold over itself, never flat.
      {"a face leaving a strip clear beside it is spared the strip", {rectangle(0.5, 0.5, 7, 9.5)}, false, false, false, 1.0,
       true, {{8.7, 0, 10, 10}}, {{8.5, 0, 8.6, 10}, {0, 0, 0.1, 0.1}}},
      {"closed u: a face across the seam keeps both ends",
       {{{9, 4}, {1, 4}, {1, 5}, {9, 5}}}, true, false, true, 1.0, true,
       {{2, 0, 8, 10}, {0, 0, 10, 3.7}},
       {{0, 0, 1.2, 10}, {9.6, 0, 10, 10}, {8.2, 0, 9, 10}}},
      {"closed u: a hole's face lies round it, unsure", {reversed(rectangle(4, 4, 6, 5))}, true, false, true, 1.0, false, {}, {{0, 0, 1, 1}}},
      {"closed u: the same loop is an outer one where du x dv turns the other way",
       {reversed(rectangle(4, 4, 6, 5))}, true, false, true, -1.0, true, {{0, 0, 3.4, 10}}, {{3.6, 0, 3.7, 10}}},
      {"closed u: the band between two rings round u, clear beyond them in v",
       {{{0, 4}, {3, 4}, {6, 4}, {9, 4}}, {{9, 5}, {6, 5}, {3, 5}, {0, 5}}}, true, false, true, 1.0, true,
       {{0, 0, 10, 3.7}, {0, 5.3, 10, 10}}, {{0, 3.8, 10, 3.9}, {0, 5.1, 10, 5.2}}},
      {"closed u: a ring and a loop inside the band is unsure",
       {{{0, 4}, {3, 4}, {6, 4}, {9, 4}}, rectangle(4, 4.5, 5, 4.6)}, true, false, true, 1.0, false, {}, {{0, 0, 10, 1}}},
      {"closed both ways: the band between two rings round v, clear beyond them",
       {{{2, 9}, {2, 6}, {2, 3}, {2, 0.5}}, {{4, 1}, {4, 4}, {4, 7}, {4, 9.5}}}, true, true, true, 1.0, true,
       {{5, 0, 9, 10}, {0, 0, 1.4, 10}, {9, 0, 10, 10}},
       {{1.6, 0, 1.7, 10}, {3, 0, 3.1, 10}, {4.4, 0, 4.45, 10}}},
      {"closed both ways: the same rings turned bound the face outside the band",
       {{{2, 0.5}, {2, 3}, {2, 6}, {2, 9}}, {{4, 9.5}, {4, 7}, {4, 4}, {4, 1}}}, true, true, true, 1.0, false, {}, {{5, 0, 9, 10}}},
      {"an open range needs no side: a hole alone still bounds the face", {reversed(rectangle(4, 4, 6, 5))}, false, false, false, 1.0, true,
       {{0, 0, 3.4, 10}}, {{3, 3, 7, 6}}},
  };
  const double range[4] = {0, 0, 10, 10};
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.name);
    PatchClearIntervals clear;
    const bool closed[2] = {c.closedU, c.closedV};
    EXPECT_EQ(clear_intervals_of_loops(&clear, c.loops, range, closed, c.faceInside, c.handedness), c.found);
    EXPECT_EQ(clear.any(), c.found);
    for (const Box& b : c.held) EXPECT_TRUE(clear.holds(b.data())) << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    for (const Box& b : c.notHeld) EXPECT_FALSE(clear.holds(b.data())) << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
  }
}

TEST(PatchFaceSpan, WideningTheMarginMovesTheFiniteEndsAndDropsWhatItCloses) {
  PatchClearIntervals clear;
  // u: clear below 2 and above 8 (margin 1); v, closed: clear over [3, 4] only (margin 0.5).
  clear.count[0] = 2, clear.margin[0] = 1;
  clear.lo[0][0] = -HUGE_VAL, clear.hi[0][0] = 2, clear.lo[0][1] = 8, clear.hi[0][1] = HUGE_VAL;
  clear.count[1] = 1, clear.margin[1] = 0.5, clear.period[1] = 10;
  clear.lo[1][0] = 3, clear.hi[1][0] = 4;
  ASSERT_TRUE(widen_clear_margin(&clear));
  EXPECT_EQ(clear.count[0], 2);
  EXPECT_EQ(clear.hi[0][0], 1);
  EXPECT_EQ(clear.lo[0][1], 9);
  EXPECT_EQ(clear.lo[0][0], -HUGE_VAL);
  EXPECT_EQ(clear.margin[0], 2);
  EXPECT_EQ(clear.count[1], 0);
  // An interval with both ends finite closes; with nothing left, nothing is clear.
  clear.count[0] = 1, clear.lo[0][0] = 3, clear.hi[0][0] = 6;
  EXPECT_FALSE(widen_clear_margin(&clear));
  EXPECT_FALSE(clear.any());
}

// A face over [2, 8] x [2, 8] with a hole [4, 6] x [4, 6], its loops as nodes at those (u, v): the
// tree's holes (leaves left without a patch) must keep clear of it, a tenth of their size beyond
// their boxes, but may lie beyond it or in its hole. Where the parameters do not make the loops
// simple polygons (a closed direction, a pole node) any hole gives the face up.
TEST(PatchFaceSpan, TreeHolesMustKeepClearOfTheFace) {
  const PatchLoopUV outer = rectangle(2, 2, 8, 8), inner = reversed(rectangle(4, 4, 6, 6));
  struct Case {
    std::string name;
    std::vector<Box> holes;
    bool closedU, poleNode, clear;
  };
  const std::vector<Case> cases = {
      {"no holes", {}, false, false, true},
      {"far beyond the face", {{0, 0, 0.5, 0.5}, {9, 1, 9.5, 9}}, false, false, true},
      {"in the face's own hole", {{4.5, 4.5, 5, 5}}, false, false, true},
      {"beside a side, a tenth of its size away", {{8.06, 3, 8.56, 4}}, false, false, true},
      {"beside a side, nearer than a tenth of its size", {{8.04, 3, 8.54, 4}}, false, false, false},
      {"across a side", {{7.5, 3, 8.5, 4}}, false, false, false},
      {"inside the face", {{3, 3, 3.5, 3.5}}, false, false, false},
      {"one of two inside the face", {{0, 0, 0.5, 0.5}, {6.5, 6.5, 7, 7}}, false, false, false},
      {"far beyond, on a surface closed in u", {{0, 0, 0.5, 0.5}}, true, false, false},
      {"far beyond, with a pole node", {{0, 0, 0.5, 0.5}}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VornPatchFaceter f;
    f.uClosed = c.closedU;
    std::vector<std::vector<uint32_t>> loops;
    for (const PatchLoopUV& loop : {outer, inner}) {
      loops.emplace_back();
      for (const auto& uv : loop) {
        loops.back().push_back(f.nodeTotal());
        f.nodeUV.push_back(uv[0]);
        f.nodeUV.push_back(uv[1]);
      }
    }
    if (c.poleNode) f.nodeUV[0] = kVornUnset;
    f.holes = c.holes;
    EXPECT_EQ(tree_holes_clear_of_face(&f, loops), c.clear);
  }
}

// A thin torus (tube radius 0.2 round a circle of radius 20), closed both ways: a tree over all of
// it is many times one over a small face.
FnSurface* thin_torus() {
  FnSurface* s = new FnSurface(
      [](double* p, double u, double v) {
        const double r = 20 + 0.2 * std::cos(v);
        p[0] = r * std::cos(u), p[1] = r * std::sin(u), p[2] = 0.2 * std::sin(v);
      },
      [](double* n, double u, double v) { n[0] = std::cos(v) * std::cos(u), n[1] = std::cos(v) * std::sin(u), n[2] = std::sin(v); },
      0, 2 * kVornPi, 0, 2 * kVornPi);
  s->closedU = s->closedV = true;
  return s;
}

// The patches of a tree whose boxes meet a (u, v) box, as their boxes and corner points.
std::vector<std::array<double, 16>> patches_meeting(const VornPatchFaceter& f, const double* box) {
  std::vector<std::array<double, 16>> out;
  for (const VornPatch* p : f.patches) {
    if (p->u1 < box[0] || p->u0 > box[2] || p->v1 < box[1] || p->v0 > box[3]) continue;
    std::array<double, 16> made = {p->u0, p->u1, p->v0, p->v1};
    const int32_t corners[4] = {p->c00, p->c10, p->c01, p->c11};
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 3; ++i) made[4 + 3 * k + i] = f.gridPoint(corners[k])[i];
    }
    out.push_back(made);
  }
  return out;
}

TEST(PatchFaceSpan, TreeAwayFromTheFaceIsLeftUnsplitAndTheFacesPatchesStay) {
  // A face across the u seam, a quarter of the tube round.
  const PatchLoopUV face = {{6.1, 1.0}, {0.2, 1.0}, {0.2, 2.5}, {6.1, 2.5}};
  const double box[4] = {6.1, 1.0, 2 * kVornPi + 0.2, 2.5};
  Tree whole(thin_torus(), 0.002);
  ASSERT_NE(whole.f.root, nullptr);
  FnSurface* s = thin_torus();
  VornPatchFaceter f;
  f.surface = s;
  f.tolerance = 0.002;
  const double range[4] = {0, 0, 2 * kVornPi, 2 * kVornPi};
  const bool closed[2] = {true, true};
  ASSERT_TRUE(clear_intervals_of_loops(&f.clearOfFace, {face}, range, closed, true, 1.0));
  f.root = build_patch_tree_full(&f);
  ASSERT_NE(f.root, nullptr);
  EXPECT_LT(5 * f.patches.size(), whole.f.patches.size());
  // On both sides of the seam the face's patches are those of the whole tree.
  const double lower[4] = {0, box[1], box[2] - 2 * kVornPi, box[3]}, upper[4] = {box[0], box[1], 2 * kVornPi, box[3]};
  for (const double* part : {lower, upper}) {
    const auto kept = patches_meeting(f, part), all = patches_meeting(whole.f, part);
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, all);
  }
  // A point of the face is located as on the whole tree; one far from it on no patch.
  double p[3], near[2], nearWhole[2], far[2];
  s->evalUV(p, 0.1, 1.7);
  ASSERT_EQ(locate_on_patches(&f, near, p, false), 1);
  ASSERT_EQ(locate_on_patches(&whole.f, nearWhole, p, false), 1);
  EXPECT_EQ(near[0], nearWhole[0]);
  EXPECT_EQ(near[1], nearWhole[1]);
  s->evalUV(p, 3.0, 4.5);
  EXPECT_EQ(locate_on_patches(&f, far, p, false), 0);
  f.clear();
  delete s;
}

// Half a tube of radius 1, 100 long: straight along v, so its patches there are long.
FnSurface* long_half_tube() {
  return new FnSurface([](double* p, double u, double v) { p[0] = std::cos(u), p[1] = std::sin(u), p[2] = v; },
                       [](double* n, double u, double) { n[0] = std::cos(u), n[1] = std::sin(u), n[2] = 0; }, 0, kVornPi,
                       -50, 50);
}

// The patch across the v1 side of the patch holding uv, as its box (empty when there is none).
std::vector<double> patch_above(const VornPatchFaceter& f, const double* uv) {
  const int32_t p = find_leaf(f.root, uv);
  const double up[2] = {0, 1};
  const int32_t q = p < 0 ? -1 : exit_patch(&f, p, uv, up);
  if (q < 0) return {};
  const VornPatch& a = *f.patches[static_cast<size_t>(q)];
  return {a.u0, a.u1, a.v0, a.v1};
}

TEST(PatchFaceSpan, ATreeLeavingTooLittleRoundTheFaceIsFoundOut) {
  Tree whole(long_half_tube(), 0.01);
  ASSERT_NE(whole.f.root, nullptr);
  // A long patch of the whole tree above the middle, and a face edge just below its upper side,
  // where a node of the face is registered in the patch above.
  const double mid[2] = {kVornPi / 2, 5.0};
  const VornPatch& below = *whole.f.patches[static_cast<size_t>(find_leaf(whole.f.root, mid))];
  const double length = below.v1 - below.v0;
  ASSERT_GT(length, 0.5);
  const double edge = below.v1 - 0.02 * length;
  struct Case {
    const char* name;
    double margin;
    bool rings;
  } cases[] = {
      {"a margin of a fifth of the face's length keeps the patch above", 0.2 * (edge + 50), true},
      {"a margin smaller than the register reach leaves it unsplit", 0.01 * length, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FnSurface* s = long_half_tube();
    VornPatchFaceter f;
    f.surface = s;
    f.tolerance = 0.01;
    // The face lies below v = edge, over all of u.
    f.clearOfFace.count[1] = 1;
    f.clearOfFace.lo[1][0] = edge + c.margin, f.clearOfFace.hi[1][0] = HUGE_VAL;
    f.clearOfFace.margin[1] = c.margin;
    f.root = build_patch_tree_full(&f);
    ASSERT_NE(f.root, nullptr);
    EXPECT_LT(f.patches.size(), whole.f.patches.size());
    EXPECT_EQ(tree_rings_face(&f), c.rings);
    // Where the tree says it keeps a ring, the patch above a node at the face's edge is the whole
    // tree's; where it says not, that patch is missing.
    const double node[2] = {kVornPi / 2, edge};
    EXPECT_EQ(patch_above(f, node).empty(), !c.rings);
    if (c.rings) {
      EXPECT_EQ(patch_above(f, node), patch_above(whole.f, node));
    }
    f.clear();
    delete s;
  }
}

}  // namespace
