// Navigation in the patch tree: neighbouring grid points, steps along iso-lines, pole patches, and
// (u, v) differences, boxes and clamping read the short way round a closed direction.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "support/fn_surfaces.h"
#include "support/message_capture.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

using namespace fn_surfaces;

const double kPeriod = 2 * kVornPi;

// Adds a node at uv with its surface point (or a given point for a pole node).
uint32_t add_node(VornPatchFaceter* f, double u, double v, const double* point = nullptr) {
  double p[3] = {0, 0, 0};
  if (point) vorn_pt3_copy(p, point);
  else f->surface->evalUV(p, u, v);
  f->boundaryVertices.push_back(static_cast<uint32_t>(f->boundaryVertices.size()));
  f->boundaryPoints.insert(f->boundaryPoints.end(), p, p + 3);
  f->nodeUV.push_back(u);
  f->nodeUV.push_back(v);
  return f->nodeTotal() - 1;
}

TEST(PatchNavigate, NeighbourCornerIsTheNextGridPointOnTheIsoLine) {
  // On the wavy sheet patches of different sizes meet, so a side may hold grid points of the
  // smaller neighbour: the answer is always the nearest grid point in the direction of travel.
  Tree t(wave());
  ASSERT_NE(t.f.root, nullptr);
  const size_t count = t.f.gridPoints.size() / 3;
  int answered = 0;
  for (size_t g = 0; g < count; ++g) {
    const double* uv = t.f.gridParams(static_cast<int32_t>(g));
    for (int dir : {1, 2, 4, 8}) {
      const int32_t n = neighbour_corner(&t.f, static_cast<int32_t>(g), uv, dir);
      if (n < 0) continue;
      ++answered;
      const int k = dir <= 2 ? 0 : 1, c = 1 - k;
      const double sign = (dir == 2 || dir == 8) ? 1 : -1;
      const double* nuv = t.f.gridParams(n);
      ASSERT_EQ(nuv[c], uv[c]) << g << " dir " << dir;
      ASSERT_GT(sign * (nuv[k] - uv[k]), 0) << g << " dir " << dir;
      for (size_t h = 0; h < count; ++h) {
        const double* huv = t.f.gridParams(static_cast<int32_t>(h));
        const bool between = huv[c] == uv[c] && sign * (huv[k] - uv[k]) > 0 && sign * (nuv[k] - huv[k]) > 0;
        EXPECT_FALSE(between) << "grid " << h << " lies between " << g << " and " << n << " (dir " << dir << ")";
      }
    }
  }
  EXPECT_GT(answered, static_cast<int>(count));
}

TEST(PatchNavigate, AlongAClosedDirectionTheNextGridPointCountsRoundTheSeam) {
  // A tube that widens along v is cut finer round u where it is wide, so the last column of one row
  // meets smaller patches above it. The grid point at the seam's start (u = 0) stands for the range's
  // end too: from a point of the last column it is the farthest along +u, not the nearest, and the
  // answer is the smaller patches' corner between them (the seam's point made the leaf beside it
  // look like it spanned the whole column).
  FnSurface* s = new FnSurface(
      [](double* p, double u, double v) {
        const double r = 1 + v * v;
        p[0] = r * std::cos(u), p[1] = r * std::sin(u), p[2] = v;
      },
      [](double* n, double u, double v) { n[0] = std::cos(u), n[1] = std::sin(u), n[2] = -2 * v; }, 0, kPeriod, 0, 3);
  s->closedU = true;
  Tree t(s);
  ASSERT_NE(t.f.root, nullptr);
  const int32_t count = static_cast<int32_t>(t.f.gridPoints.size() / 3);
  int acrossTheSeam = 0;
  for (int32_t g = 0; g < count; ++g) {
    const double* uv = t.f.gridParams(g);
    for (int dir : {1, 2}) {
      const double sign = dir == 2 ? 1 : -1;
      // The nearest grid point on the iso-line in the direction of travel, round the seam.
      int32_t want = -1;
      double best = HUGE_VAL;
      for (int32_t h = 0; h < count; ++h) {
        const double* huv = t.f.gridParams(h);
        if (h == g || huv[1] != uv[1]) continue;
        double ahead = sign * (huv[0] - uv[0]);
        if (ahead <= 0) ahead += kPeriod;
        if (ahead < best) best = ahead, want = h;
      }
      if (want < 0) continue;
      const int32_t next = neighbour_corner(&t.f, g, uv, dir);
      if (next < 0) continue;
      EXPECT_EQ(next, want) << "grid " << g << " at " << uv[0] << ", " << uv[1] << " dir " << dir;
      EXPECT_EQ(step_along_grid(&t.f, g, want, -1), -1) << "grid " << g << " dir " << dir;
      if (sign * (t.f.gridParams(want)[0] - uv[0]) <= 0) ++acrossTheSeam;
    }
  }
  EXPECT_GT(acrossTheSeam, 0);
}

TEST(PatchNavigate, StepAlongGridAgreesWithTheDescent) {
  // Steps from a grid point at its own parameters are answered from per-point answers kept for
  // the whole tree; they must be those of a descent from the root, where patches of different
  // sizes meet (wave), across a closed direction's seam (tube) and beside a collapsed side (cone).
  struct Case {
    const char* name;
    FnSurface* surface;
  };
  const Case cases[] = {{"wave", wave()}, {"saddle", saddle()}, {"tube", tube()}, {"cone", coneSector(false)}};
  for (const Case& c : cases) {
    Tree t(c.surface);
    ASSERT_NE(t.f.root, nullptr) << c.name;
    const int32_t count = static_cast<int32_t>(t.f.gridPoints.size() / 3);
    int checked = 0;
    for (int32_t g = 0; g < count; ++g) {
      const double* uv = t.f.gridParams(g);
      if (uv[0] == kVornUnset || uv[1] == kVornUnset) continue;
      for (int dir : {1, 2, 4, 8}) {
        const int k = dir <= 2 ? 0 : 1;
        const double sign = (dir == 2 || dir == 8) ? 1 : -1;
        const double reach = period_if_closed(&t.f, k) > 0 ? 0.25 * period_if_closed(&t.f, k) : HUGE_VAL;
        // Any grid point farther along the iso-line, near enough to be reached the short way.
        int32_t goal = -1;
        for (int32_t h = 0; h < count && goal < 0; ++h) {
          const double* huv = t.f.gridParams(h);
          const double ahead = sign * (huv[k] - uv[k]);
          if (huv[1 - k] == uv[1 - k] && ahead > 0 && ahead <= reach) goal = h;
        }
        if (goal < 0) continue;
        const int32_t next = neighbour_corner(&t.f, g, uv, dir);
        EXPECT_EQ(step_along_grid(&t.f, g, goal, -1), next == goal ? -1 : next)
            << c.name << ": grid " << g << " dir " << dir << " towards " << goal;
        // Stepping over the next point goes on to the one after it.
        if (next >= 0) {
          const int32_t after = neighbour_corner(&t.f, next, uv, dir);
          EXPECT_EQ(step_along_grid(&t.f, g, goal, next), after == goal ? -1 : after)
              << c.name << ": grid " << g << " dir " << dir << " over " << next;
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, count) << c.name;
  }
}

TEST(PatchNavigate, StepAlongGrid) {
  // The strip is cut once in u at 10: grid points (0, 0), (10, 0), (20, 0) on its v0 side.
  Tree t(flat(20, 1));
  ASSERT_EQ(t.f.patches.size(), 2u);
  const VornPatch& lo = *t.f.patches[0];
  const VornPatch& hi = *t.f.patches[1];
  EXPECT_EQ(step_along_grid(&t.f, lo.c00, hi.c10, -1), lo.c10);
  EXPECT_EQ(step_along_grid(&t.f, hi.c10, lo.c00, -1), hi.c00);
  // Stepping over the avoided point reaches the goal itself, which is no step.
  EXPECT_EQ(step_along_grid(&t.f, lo.c00, hi.c10, lo.c10), -1);
  // Up the u0 side; and no common iso-line for a diagonal.
  EXPECT_EQ(step_along_grid(&t.f, lo.c00, lo.c01, -1), -1);
  EXPECT_EQ(step_along_grid(&t.f, lo.c00, hi.c11, -1), -1);
}

TEST(PatchNavigate, UVDirection) {
  Tree sheet(flat(1, 1));
  struct Case {
    double from[2], to[2];
    int dir;
  };
  const Case cases[] = {
      {{0.1, 0.2}, {0.3, 0.2}, 2}, {{0.1, 0.2}, {0.0, 0.2}, 1}, {{0.1, 0.2}, {0.1, 0.5}, 8},
      {{0.1, 0.2}, {0.1, 0.1}, 4}, {{0.1, 0.2}, {0.1, 0.2}, 0},
  };
  for (const Case& c : cases) {
    double from[2] = {c.from[0], c.from[1]};
    EXPECT_EQ(get_uv_dir(&sheet.f, from, c.to), c.dir) << c.to[0] << "," << c.to[1];
  }
  double from[2] = {0.1, 0.2};
  const double to[2] = {0.3, 0.4};
  int dir = -1;
  const std::string text = capture_messages([&] { dir = get_uv_dir(&sheet.f, from, to); });
  EXPECT_EQ(dir, 0);
  EXPECT_NE(text.find("get_uv_dir: NYI: du and dv"), std::string::npos) << text;

  // Round the seam of the tube the long step is taken the other way; a start on the range end it
  // leaves moves to the other end.
  Tree tube_(tube());
  double a[2] = {0.1, 1.0};
  const double far[2] = {6.0, 1.0};
  EXPECT_EQ(get_uv_dir(&tube_.f, a, far), 1);
  EXPECT_EQ(a[0], 0.1);
  double b[2] = {0.0, 1.0};
  const double farther[2] = {5.5, 1.0};
  EXPECT_EQ(get_uv_dir(&tube_.f, b, farther), 1);
  EXPECT_EQ(b[0], kPeriod);
}

TEST(PatchNavigate, PolePatch) {
  Tree cone(coneSector(false));
  ASSERT_NE(cone.f.root, nullptr);
  ASSERT_GE(cone.f.poles[1], 0);
  for (size_t i = 0; i < cone.f.patches.size(); ++i) {
    const VornPatch& p = *cone.f.patches[i];
    const double pole[2] = {1.0, kVornUnset};
    const int32_t q = pole_patch(&cone.f, static_cast<int32_t>(i), pole);
    ASSERT_GE(q, 0) << i;
    const VornPatch& at = *cone.f.patches[static_cast<size_t>(q)];
    EXPECT_EQ(at.u1, 1.0);
    EXPECT_TRUE(at.v0 < p.v1 && at.v1 > p.v0) << i;
  }
  // No pole on the v sides; a pair with both or neither coordinate set is no pole.
  const double vPole[2] = {kVornUnset, 0.0}, both[2] = {1.0, 0.5}, none[2] = {kVornUnset, kVornUnset};
  EXPECT_EQ(pole_patch(&cone.f, 0, vPole), -1);
  EXPECT_EQ(pole_patch(&cone.f, 0, both), -1);
  EXPECT_EQ(pole_patch(&cone.f, 0, none), -1);
}

TEST(PatchNavigate, DeltasAndMiddlesTakeTheShortWayRound) {
  Tree t(tube());
  const uint32_t a = add_node(&t.f, 0.1, 1.0), b = add_node(&t.f, kPeriod - 0.1, 1.2);
  double d[2], m[2];
  uv_delta(&t.f, d, a, b);
  EXPECT_NEAR(d[0], -0.2, 1e-12);
  EXPECT_NEAR(d[1], 0.2, 1e-12);
  double viaMiddle[2];
  uv_midpoint(&t.f, m, a, b, viaMiddle);
  EXPECT_NEAR(std::min(m[0], kPeriod - m[0]), 0.0, 1e-12);
  EXPECT_NEAR(m[1], 1.1, 1e-12);
  EXPECT_EQ(viaMiddle[0], d[0]);
  EXPECT_EQ(viaMiddle[1], d[1]);

  // A pole node's free coordinate takes the other node's value: no step in it, and a finite middle.
  Tree cone(coneSector(false));
  const double apex[3] = {0, 0, 1};
  const uint32_t p = add_node(&cone.f, 1.0, kVornUnset, apex), q = add_node(&cone.f, 0.5, 0.7);
  uv_delta(&cone.f, d, q, p);
  EXPECT_DOUBLE_EQ(d[0], 0.5);
  EXPECT_EQ(d[1], 0.0);
  uv_midpoint(&cone.f, m, p, q);
  EXPECT_DOUBLE_EQ(m[0], 0.75);
  EXPECT_DOUBLE_EQ(m[1], 0.7);
  EXPECT_EQ(patch_of_node(&cone.f, p), -1);
  EXPECT_GE(patch_of_node(&cone.f, q), 0);
}

TEST(PatchNavigate, PatchOfNodeFollowsNewAndMovedNodes) {
  // The answers are kept per node: a node made after the first lookup, and one whose parameters
  // moved since, must still be found in the patch that holds them.
  Tree t(wave());
  ASSERT_NE(t.f.root, nullptr);
  const double* box = t.f.root->box;
  const auto at = [&](double s, double r) {
    return std::array<double, 2>{box[0] + s * (box[2] - box[0]), box[1] + r * (box[3] - box[1])};
  };
  const auto holds = [&](int32_t patch, const double* uv) {
    if (patch < 0) return false;
    double pb[4];
    patch_uv_box(*t.f.patches[static_cast<size_t>(patch)], pb);
    return uv[0] >= pb[0] && uv[0] <= pb[2] && uv[1] >= pb[1] && uv[1] <= pb[3];
  };
  const std::array<double, 2> first = at(0.3, 0.6), later = at(0.85, 0.15), moved = at(0.1, 0.9);
  const uint32_t a = add_node(&t.f, first[0], first[1]);
  EXPECT_TRUE(holds(patch_of_node(&t.f, a), t.f.uvOf(a)));
  const uint32_t b = add_node(&t.f, later[0], later[1]);
  EXPECT_TRUE(holds(patch_of_node(&t.f, b), t.f.uvOf(b)));
  t.f.nodeUV[2 * a] = moved[0];
  t.f.nodeUV[2 * a + 1] = moved[1];
  EXPECT_TRUE(holds(patch_of_node(&t.f, a), moved.data()));
}

TEST(PatchNavigate, BoxesAcrossTheSeam) {
  Tree t(tube());
  Tree sheet(flat(8, 8));
  const double box[4] = {6.0, 0.0, 6.2, 1.0};
  struct Case {
    const VornPatchFaceter* f;
    double uv[2];
    double clamped;
    bool contained;
  };
  const Case cases[] = {
      // Just past 2 pi on the tube, the box's upper end is nearer round the seam.
      {&t.f, {0.02, 0.5}, 6.2, false},
      {&sheet.f, {0.02, 0.5}, 6.0, false},
      {&t.f, {6.1, 0.5}, 6.1, true},
      {&t.f, {6.25, 0.5}, 6.2, false},
  };
  for (const Case& c : cases) {
    double uv[2] = {c.uv[0], c.uv[1]};
    clamp_uv(c.f, box, uv);
    EXPECT_DOUBLE_EQ(uv[0], c.clamped) << c.uv[0];
    EXPECT_EQ(box_contains_uv(c.f, box, c.uv), c.contained) << c.uv[0];
  }
  const double toEnd[4] = {6.0, 0.0, kPeriod, 1.0};
  const double justPast[2] = {1e-11, 0.5};
  EXPECT_TRUE(box_contains_uv(&t.f, toEnd, justPast));
  EXPECT_FALSE(box_contains_uv(&sheet.f, toEnd, justPast));
  // Growing a box by a point just past the seam extends it round the seam, not across the range.
  double grown[4] = {6.0, 0.0, 6.2, 1.0};
  const double past[2] = {0.05, 0.5};
  box_add_uv(&t.f, grown, past);
  EXPECT_NEAR(grown[2], kPeriod + 0.05, 1e-12);
  EXPECT_EQ(grown[0], 6.0);
}

}  // namespace
