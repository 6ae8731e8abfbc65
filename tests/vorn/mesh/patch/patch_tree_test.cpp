// Patch tree over a parameter domain: how surfaces are cut, shared seam and pole points, and
// locating 3D points back to (u, v).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <set>
#include <tuple>
#include <vector>

#include "support/face_fixture.h"
#include "support/fn_surfaces.h"
#include "support/message_capture.h"
#include "vorn/geom/VornConicalSurface.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

using namespace fn_surfaces;

// The grid point at a corner of the whole tree's range (0 c00, 1 c10, 2 c01, 3 c11): the corner of
// the leaf there.
int32_t range_corner(const VornPatchFaceter& f, int corner) {
  const double* box = f.root->box;
  const double uv[2] = {box[corner & 1 ? 2 : 0], box[corner & 2 ? 3 : 1]};
  const int32_t leaf = find_leaf(f.root, uv);
  if (leaf < 0) return -1;
  const VornPatch& p = *f.patches[static_cast<size_t>(leaf)];
  const int32_t corners[4] = {p.c00, p.c10, p.c01, p.c11};
  return corners[corner];
}

TEST(PatchTree, FlatRectangleIsOneLeaf) {
  Tree t(flat(4, 2));
  ASSERT_NE(t.f.root, nullptr);
  EXPECT_EQ(t.f.root->left, nullptr);
  ASSERT_EQ(t.f.patches.size(), 1u);
  const VornPatch& p = *t.f.patches[0];
  EXPECT_EQ(p.collapsed, 0);
  const VornPatchFrame frame = patch_frame(&t.f, p);
  EXPECT_NEAR(frame.normal[2], 1.0, 1e-12);
  EXPECT_NEAR(frame.skew, 0.0, 1e-12);
}

TEST(PatchTree, LongFlatStripIsCutOnceAcrossItsLength) {
  Tree t(flat(20, 1));
  ASSERT_NE(t.f.root, nullptr);
  EXPECT_EQ(t.f.root->split, 1);
  ASSERT_EQ(t.f.patches.size(), 2u);
  EXPECT_EQ(t.f.patches[0]->u1, 10.0);
  EXPECT_EQ(t.f.patches[1]->u0, 10.0);
  // The two halves share the grid points of the cut.
  EXPECT_EQ(t.f.patches[0]->c10, t.f.patches[1]->c00);
  EXPECT_EQ(t.f.patches[0]->c11, t.f.patches[1]->c01);
  // Leaving the lower half towards larger u enters the upper half.
  const double uv[2] = {5, 0.5}, dir[2] = {1, 0};
  EXPECT_EQ(exit_patch(&t.f, 0, uv, dir), 1);
  EXPECT_EQ(find_leaf(t.f.root, uv), 0);
}

// A plane parameterised as a trapezoid (and a triangle, one side collapsed to a point, as at a pole)
// is flat however much it tapers: its diagonals' middles lie apart only within its plane, so it is
// not cut for that. It used to be cut until the taper of each patch fell below the tolerance, which
// took a sphere at a tolerance of a millionth of its size past ten million nodes near its poles.
TEST(PatchTree, TaperedFlatSheetIsNotCutForItsTaper) {
  FnSurface* trapezoid = new FnSurface([](double* p, double u, double v) { p[0] = u * (1 + v), p[1] = v, p[2] = 0; },
                                       [](double* n, double, double) { n[0] = 0, n[1] = 0, n[2] = 1; }, 0, 4, 0, 2);
  FnSurface* triangle = new FnSurface([](double* p, double u, double v) { p[0] = u * v, p[1] = v, p[2] = 0; },
                                      [](double* n, double, double) { n[0] = 0, n[1] = 0, n[2] = 1; }, 0, 4, 0, 2);
  for (FnSurface* s : {trapezoid, triangle}) {
    Tree t(s, 1e-4);
    ASSERT_NE(t.f.root, nullptr);
    EXPECT_LE(t.f.patches.size(), 4u);
  }
}

TEST(PatchTree, CurvedSheetPatchesStayWithinTheTolerance) {
  const double tol = 0.01;
  for (FnSurface* (*make)() : {wave, saddle}) {
    Tree t(make(), tol);
    ASSERT_NE(t.f.root, nullptr);
    EXPECT_GT(t.f.patches.size(), 4u);
    for (const VornPatch* p : t.f.patches) {
      // The surface at the patch centre lies near the bilinear middle of its corners.
      double mid[3], c[3] = {0, 0, 0};
      t.surface->evalUV(mid, (p->u0 + p->u1) / 2, (p->v0 + p->v1) / 2);
      for (int32_t g : {p->c00, p->c10, p->c01, p->c11}) vorn_vec3_add(c, c, t.grid(g));
      vorn_vec3_scale(c, c, 0.25);
      EXPECT_LT(vorn_pt3_distance(mid, c), 2 * tol) << p->u0 << "," << p->v0;
      // And its corners lie in one plane: the middles of its diagonals meet.
      double d1[3], d2[3];
      vorn_pt3_midpoint(d1, t.grid(p->c00), t.grid(p->c11));
      vorn_pt3_midpoint(d2, t.grid(p->c10), t.grid(p->c01));
      EXPECT_LT(vorn_pt3_distance(d1, d2), 2 * tol) << p->u0 << "," << p->v0;
    }
  }
}

// A side is measured at its six inner sevenths: its length is the walk from its start through
// them (the last seventh left out), its deviation the farthest of them from the chord, and it is
// curved when they run back or sideways or stand far off the chord. On an arc of the tube (radius
// 2) through the angle a the walk is six chords of a / 7 and the farthest points lie a / 14 off the
// middle; past half a turn the points run back along the chord. On z = u^3 the farthest point is
// not one of a symmetric pair. A side whose inner points do not all evaluate is curved, with what
// did evaluate counted in the deviation and no length.
TEST(PatchTree, SideAnswersFollowTheInnerPoints) {
  struct Case {
    const char* name;
    FnSurface* (*make)();
    double a[2], b[2];
    int result;
    double length, deviation;
  };
  auto arc_length = [](double a) { return 6 * 4 * std::sin(a / 14); };
  auto arc_deviation = [](double a) { return 2 * (std::cos(a / 14) - std::cos(a / 2)); };
  auto flat_4_2 = [] { return flat(4, 2); };
  // z = u^3: the farthest inner point from the chord of u in [0, 1] is the fourth (u = 4 / 7).
  auto cubic = []() -> FnSurface* {
    return new FnSurface([](double* p, double u, double v) { p[0] = u, p[1] = v, p[2] = u * u * u; },
                         [](double* n, double u, double) { n[0] = -3 * u * u, n[1] = 0, n[2] = 1; }, 0, 1, 0, 1);
  };
  double cubicLength = 0.0;
  for (int k = 1; k <= 6; ++k) cubicLength += std::hypot(1.0 / 7, (k * k * k - (k - 1) * (k - 1) * (k - 1)) / 343.0);
  const double cubicDeviation = (4.0 / 7 - 64.0 / 343) / std::sqrt(2.0);
  // Flat, but no point for 1.5 < u < 2.5 (inner points 3 and 4 of the side from u = 0 to 4).
  struct Holed : FnSurface {
    Holed() : FnSurface([](double* p, double u, double v) { p[0] = u, p[1] = v, p[2] = 0; },
                        [](double* n, double, double) { n[0] = 0, n[1] = 0, n[2] = 1; }, 0, 4, 0, 2) {}
    bool eval(double* out, const double* uv) const override { return !(uv[0] > 1.5 && uv[0] < 2.5) && FnSurface::eval(out, uv); }
  };
  auto holed = []() -> FnSurface* { return new Holed; };
  const Case cases[] = {
      {"straight", flat_4_2, {0, 1}, {4, 1}, 0, 24.0 / 7, 0.0},
      {"short arc", tube, {0, 1}, {0.6, 1}, 0, arc_length(0.6), arc_deviation(0.6)},
      {"arc across v", tube, {0.3, 0}, {0.3, 3}, 0, 18.0 / 7, 0.0},
      {"cubic", cubic, {0, 0.5}, {1, 0.5}, 0, cubicLength, cubicDeviation},
      {"long arc", tube, {0, 1}, {5, 1}, 1, arc_length(5), arc_deviation(5)},
      {"points missing", holed, {0, 1}, {4, 1}, 1, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FnSurface> surface(c.make());
    double length = -1.0, deviation = 0.0;
    EXPECT_EQ(check_patch_side(&length, &deviation, surface.get(), c.a, c.b), c.result) << c.name;
    EXPECT_NEAR(length, c.length, 1e-12) << c.name;
    EXPECT_NEAR(deviation, c.deviation, 1e-12) << c.name;
  }
}

// A sphere's and a torus's iso-lines are arcs of circles, whose sides are answered in closed form
// without their inner points: the answers must be those of the same surface measured at its inner
// points, for short and long arcs on both kinds of line, in a turned and moved placement; a scaled
// placement (lines no longer circles) is measured at its points.
TEST(PatchTree, ArcSidesAnswerAsTheirInnerPoints) {
  VornTransform placed;
  vorn_transform_from_axes(&placed, std::array<double, 3>{3, -1, 2}.data(), std::array<double, 3>{1, 2, 2}.data(),
                           std::array<double, 3>{0, 1, 0}.data());
  VornTransform scaled;
  vorn_transform_scale(&scaled, &placed, 1.7);
  const VornSphericalSurface sphere(placed, 5.0, 1e-9), scaledSphere(scaled, 5.0, 1e-9);
  const VornToroidalSurface torus(placed, 4.0, 1.5, 1e-9);
  struct Case {
    const char* name;
    const VornSurface* surface;
    double a[2], b[2];
  };
  const Case cases[] = {
      {"latitude", &sphere, {0.2, 0.7}, {0.25, 0.7}},
      {"latitude, long", &sphere, {0.1, -1.1}, {2.9, -1.1}},
      {"meridian", &sphere, {1.3, -0.4}, {1.3, -0.38}},
      {"meridian, long", &sphere, {1.3, -1.5}, {1.3, 1.2}},
      {"scaled latitude", &scaledSphere, {0.2, 0.7}, {0.6, 0.7}},
      {"outer ring", &torus, {0.5, 0.3}, {0.8, 0.3}},
      {"inner ring", &torus, {4.0, 3.0}, {3.9, 3.0}},
      {"tube", &torus, {2.0, 1.0}, {2.0, 1.2}},
      {"tube, long", &torus, {2.0, 0.5}, {2.0, 3.3}},
  };
  for (const Case& c : cases) {
    const VornSurface* s = c.surface;
    FnSurface sampled([s](double* p, double u, double v) { s->evalUV(p, u, v); },
                      [s](double* n, double u, double v) { s->evalNormalUV(n, u, v); }, 0, 1, 0, 1);
    double length = -1.0, deviation = 0.0, sampledLength = -1.0, sampledDeviation = 0.0;
    EXPECT_EQ(check_patch_side(&length, &deviation, s, c.a, c.b),
              check_patch_side(&sampledLength, &sampledDeviation, &sampled, c.a, c.b))
        << c.name;
    EXPECT_NEAR(length, sampledLength, 1e-12 * sampledLength) << c.name;
    EXPECT_NEAR(deviation, sampledDeviation, 1e-12 * sampledLength) << c.name;
  }
}

// A surface as it is, but with no closed form of its patches: every midline and centre evaluated.
struct WithoutArcPatches : VornSurface {
  explicit WithoutArcPatches(const VornSurface* s) : s(s) {}
  bool hasUMin() const override { return s->hasUMin(); }
  bool hasUMax() const override { return s->hasUMax(); }
  bool hasVMin() const override { return s->hasVMin(); }
  bool hasVMax() const override { return s->hasVMax(); }
  bool isBounded() const override { return s->isBounded(); }
  double getUMin() const override { return s->getUMin(); }
  double getVMin() const override { return s->getVMin(); }
  double getUMax() const override { return s->getUMax(); }
  double getVMax() const override { return s->getVMax(); }
  bool eval(double* out, const double* uv) const override { return s->eval(out, uv); }
  bool evalNormal(double* out, const double* uv) const override { return s->evalNormal(out, uv); }
  int evalIsoPoints(double* points, const double* a, const double* b, int divisions) const override {
    return s->evalIsoPoints(points, a, b, divisions);
  }
  bool isoArc(const double* a, const double* b, double* radius, double* angle) const override {
    return s->isoArc(a, b, radius, angle);
  }
  VornSurfaceSolver* makeSolver(double tol) const override { return s->makeSolver(tol); }
  bool isSingularity(int side, double tol) const override { return s->isSingularity(side, tol); }
  void getSideParam(double* out, int side) const override { s->getSideParam(out, side); }
  int seamCrossing(const double* a, const double* b, double tol) const override { return s->seamCrossing(a, b, tol); }
  bool isUClosed() const override { return s->isUClosed(); }
  bool isVClosed() const override { return s->isVClosed(); }
  bool turnsAlongU() const override { return s->turnsAlongU(); }
  const VornSurface* s;
};

// The closed form of a sphere's or torus's patches only spares evaluations: the tree (every patch
// with its box and corners, every grid point to the bit) is the one its evaluated points make, at
// a coarse and a fine tolerance, in a turned placement far from the origin.
TEST(PatchTree, ArcPatchesCutAsTheirPoints) {
  VornTransform far;
  vorn_transform_from_axes(&far, std::array<double, 3>{300, -120, 75}.data(), std::array<double, 3>{1, -2, 2}.data(),
                           std::array<double, 3>{0, 0, 1}.data());
  const VornSphericalSurface sphere(far, 5.0, 1e-9);
  const VornToroidalSurface torus(far, 3.0, 1.0, 1e-9);
  for (const VornSurface* s : {static_cast<const VornSurface*>(&sphere), static_cast<const VornSurface*>(&torus)}) {
    const WithoutArcPatches sampled(s);
    for (double tol : {1e-2, 2e-4}) {
      VornPatchFaceter closed, evaluated;
      closed.surface = s, evaluated.surface = &sampled;
      closed.tolerance = evaluated.tolerance = tol;
      ASSERT_NE(build_patch_tree_full(&closed), nullptr) << tol;
      ASSERT_NE(build_patch_tree_full(&evaluated), nullptr) << tol;
      ASSERT_EQ(closed.patches.size(), evaluated.patches.size()) << tol;
      for (size_t k = 0; k < closed.patches.size(); ++k) {
        const VornPatch &a = *closed.patches[k], &b = *evaluated.patches[k];
        ASSERT_EQ(std::make_tuple(a.u0, a.u1, a.v0, a.v1, a.c00, a.c10, a.c01, a.c11),
                  std::make_tuple(b.u0, b.u1, b.v0, b.v1, b.c00, b.c10, b.c01, b.c11))
            << tol << " patch " << k;
      }
      EXPECT_EQ(closed.gridPoints, evaluated.gridPoints) << tol;
      EXPECT_EQ(closed.gridUV, evaluated.gridUV) << tol;
    }
  }
}

// The same surface with its closed forms, but not known to turn along u: every node of its tree is
// checked, none takes the answer of a node of its shape met before.
struct CheckedAtEveryNode : WithoutArcPatches {
  using WithoutArcPatches::WithoutArcPatches;
  bool arcPatch(const double* box, VornArcPatch* patch) const override { return s->arcPatch(box, patch); }
  bool turnsAlongU() const override { return false; }
};

// Nodes along u of one shape take the answer of the first of them: the tree (every patch with its
// box and corners, every grid point to the bit) is the one checking each node makes, over whole
// ranges and bands of them, with poles, an apex and none, in a turned placement.
TEST(PatchTree, NodesAlongUTakeTheAnswerOfTheirShape) {
  VornTransform far;
  vorn_transform_from_axes(&far, std::array<double, 3>{-40, 210, 15}.data(), std::array<double, 3>{2, 1, -2}.data(),
                           std::array<double, 3>{1, 0, 0}.data());
  const VornSphericalSurface sphere(far, 5.0, 1e-9);
  const VornToroidalSurface torus(far, 3.0, 1.0, 1e-9);
  const VornCylindricalSurface cylinder(far, 2.0, 1e-9);
  const VornConicalSurface cone(far, 2.0, 0.4, 1e-9);
  const double apex = -2.0 / std::tan(0.4);
  struct Case {
    const char* name;
    const VornSurface* surface;
    double box[4];  // u0, u1, v0, v1
  };
  const double pi = kVornPi;
  const Case cases[] = {
      {"sphere", &sphere, {0, 2 * pi, -pi / 2, pi / 2}},
      {"sphere band", &sphere, {0, 2 * pi, -1.2, 1.5}},
      {"torus", &torus, {0, 2 * pi, 0, 2 * pi}},
      {"cylinder", &cylinder, {0, 2 * pi, -3, 7}},
      {"cone to its apex", &cone, {0, 2 * pi, apex, 4}},
      {"cone band", &cone, {0, 2 * pi, -1, 6}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.surface->turnsAlongU()) << c.name;
    const CheckedAtEveryNode checked(c.surface);
    ASSERT_FALSE(checked.turnsAlongU());
    for (double tol : {1e-2, 2e-4}) {
      VornPatchFaceter shaped, each;
      shaped.surface = c.surface, each.surface = &checked;
      shaped.tolerance = each.tolerance = tol;
      const bool a = build_patch_tree(&shaped, c.box[0], c.box[1], c.box[2], c.box[3]) != nullptr;
      const bool b = build_patch_tree(&each, c.box[0], c.box[1], c.box[2], c.box[3]) != nullptr;
      ASSERT_EQ(a, b) << c.name << " " << tol;
      ASSERT_TRUE(a) << c.name << " " << tol;
      ASSERT_EQ(shaped.patches.size(), each.patches.size()) << c.name << " " << tol;
      for (size_t k = 0; k < shaped.patches.size(); ++k) {
        const VornPatch &a = *shaped.patches[k], &b = *each.patches[k];
        ASSERT_EQ(std::make_tuple(a.u0, a.u1, a.v0, a.v1, a.c00, a.c10, a.c01, a.c11),
                  std::make_tuple(b.u0, b.u1, b.v0, b.v1, b.c00, b.c10, b.c01, b.c11))
            << c.name << " " << tol << " patch " << k;
      }
      EXPECT_EQ(shaped.gridPoints, each.gridPoints) << c.name << " " << tol;
      EXPECT_EQ(shaped.gridUV, each.gridUV) << c.name << " " << tol;
    }
  }
}

// At the finer tolerance the lines of the whole range hold hundreds of grid points each, the
// dividing lines of the first cuts as many.
TEST(PatchTree, ClosedSurfaceSharesItsSeamPoints) {
  for (double tol : {0.01, 1e-4}) {
    Tree t(tube(), tol);
    ASSERT_NE(t.f.root, nullptr) << tol;
    EXPECT_TRUE(t.f.uClosed);
    EXPECT_EQ(range_corner(t.f, 0), range_corner(t.f, 1)) << tol;
    EXPECT_EQ(range_corner(t.f, 2), range_corner(t.f, 3)) << tol;
    // Every grid point is made once: no two share a position, although u = 0 and u = 2 pi meet.
    std::set<std::tuple<long, long, long>> seen;
    size_t repeated = 0;
    for (size_t g = 0; g < t.f.gridPoints.size() / 3; ++g) {
      const double* p = t.grid(static_cast<int32_t>(g));
      auto key = std::make_tuple(std::lround(p[0] * 1e6), std::lround(p[1] * 1e6), std::lround(p[2] * 1e6));
      if (!seen.insert(key).second) ++repeated;
    }
    EXPECT_EQ(repeated, 0u) << tol;
    // Patches at both ends of the range use the same corners on the seam.
    std::set<int32_t> atStart, atEnd;
    for (const VornPatch* p : t.f.patches) {
      if (p->u0 == 0) atStart.insert({p->c00, p->c01});
      if (p->u1 == 2 * kVornPi) atEnd.insert({p->c10, p->c11});
    }
    EXPECT_FALSE(atStart.empty()) << tol;
    EXPECT_EQ(atStart, atEnd) << tol;
  }
}

// A damaged surface that never flattens (its height jumps between neighbouring parameters) stops at
// the node limit with one line saying so, keeping nothing; the same limit leaves a sound surface be.
TEST(PatchTree, SurfaceThatNeverFlattensStopsAtTheNodeLimit) {
  FnSurface* noise = new FnSurface(
      [](double* p, double u, double v) { p[0] = u, p[1] = v, p[2] = 0.2 * std::sin(1e7 * u) * std::cos(1e7 * v); },
      [](double* n, double, double) { n[0] = 0, n[1] = 0, n[2] = 1; }, 0, 3, 0, 2);
  struct Case {
    FnSurface* surface;
    bool builds;
  } cases[] = {{noise, false}, {wave(), true}};
  for (const Case& c : cases) {
    VornPatchFaceter f;
    f.surface = c.surface;
    f.tolerance = 0.01;
    f.nodeLimit = 5000;
    const std::string text = capture_messages([&] { f.root = build_patch_tree_full(&f); });
    EXPECT_EQ(f.root != nullptr, c.builds);
    EXPECT_LE(f.nodeCount, 5001u);
    if (c.builds) {
      EXPECT_TRUE(text.empty()) << text;
    } else {
      EXPECT_TRUE(f.patches.empty());
      EXPECT_NE(text.find("still was not flat within 0.01 after 5000 patch nodes"), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    f.clear();
    f.surface = nullptr;
    delete c.surface;
  }
}

// A spline sheet that folds back over itself through a cusp, the whole fold squeezed into a knot
// span of 2e-8 (as a blend surface written on past its face folds where its knots crowd together):
// sides across the span walked a ten-millionth of their length before the span, looked straight, and
// the tree was cut across them the other way until a million nodes failed it; and patches across
// the fold smaller than the tolerance were cut on, their shape tests never met, until the tree ran
// out of depth. The tree cuts into the span until its patches keep the tolerance, each patch's
// middle near the mean of its corners: some fifty nodes per tolerance along the fold line, where a
// tree cut to the tolerance all over would take about 3 / tol^2.
TEST(PatchTree, SheetFoldedBackOnItselfIsCutOnlyToTheTolerance) {
  const VornNurbsSurface sheet(face_fixture::fold_spline(), 1e-9, 2.0, true);
  for (double tol : {0.01, 0.001}) {
    SCOPED_TRACE(tol);
    VornPatchFaceter f;
    f.surface = &sheet;
    f.tolerance = tol;
    const std::string text = capture_messages([&] { f.root = build_patch_tree_full(&f); });
    ASSERT_NE(f.root, nullptr) << text;
    EXPECT_LT(f.nodeCount, 100 / tol);
    for (const VornPatch* p : f.patches) {
      double mid[3], c[3] = {0, 0, 0};
      sheet.evalUV(mid, (p->u0 + p->u1) / 2, (p->v0 + p->v1) / 2);
      for (int32_t g : {p->c00, p->c10, p->c01, p->c11}) vorn_vec3_add(c, c, f.gridPoint(g));
      vorn_vec3_scale(c, c, 0.25);
      EXPECT_LT(vorn_pt3_distance(mid, c), 2 * tol) << p->u0 << "," << p->v0;
    }
    f.clear();
    f.surface = nullptr;
  }
}

// A sphere of radius 5 and a torus of radii 3 and 1 at a tolerance of 2e-6 need more nodes than a
// build may make, though they span fewer tolerances than that: they fail before subdividing (such
// surfaces took half a minute and more than a gigabyte reaching the node limit), without a word, so
// the caller's other faceting takes the face.
TEST(PatchTree, SurfaceForeseenPastTheNodeLimitFailsAtOnce) {
  const std::function<VornSurface*()> makes[] = {
      [] { return new VornSphericalSurface(VornTransform(), 5.0, 1e-9); },
      [] { return new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9); }};
  for (const auto& make : makes) {
    std::unique_ptr<VornSurface> s(make());
    VornPatchFaceter f;
    f.surface = s.get();
    f.tolerance = 2e-6;
    const std::string text = capture_messages([&] { f.root = build_patch_tree_full(&f); });
    EXPECT_EQ(f.root, nullptr);
    EXPECT_EQ(f.nodeCount, 0u);
    EXPECT_TRUE(f.patches.empty());
    EXPECT_TRUE(text.empty()) << text;
    f.clear();
    f.surface = nullptr;
  }
}

// An open surface with one side a pole, whichever side it is (a spline patch with a row of control
// points at one point): the tree is built with the pole as one grid point shared by the patches at
// that side. Only the side u = 1 once had a tree; any other gave the face up.
TEST(PatchTree, CollapsedSides) {
  for (int side : {1, 2, 4, 8}) {
    SCOPED_TRACE("pole side " + std::to_string(side));
    Tree t(coneSectorWithApexAt(side));
    ASSERT_NE(t.f.root, nullptr);
    const int k = side == 1 ? 0 : side == 2 ? 1 : side == 4 ? 2 : 3;
    const int32_t pole = t.f.poles[k];
    ASSERT_GE(pole, 0);
    for (int other = 0; other < 4; ++other) {
      if (other != k) {
        EXPECT_LT(t.f.poles[other], 0);
      }
    }
    EXPECT_NEAR(t.grid(pole)[2], side == 1 || side == 4 ? 0.0 : 1.0, 1e-12);
    // The range's corners at the pole side are the pole.
    const int corners[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
    EXPECT_EQ(range_corner(t.f, corners[k][0]), pole);
    EXPECT_EQ(range_corner(t.f, corners[k][1]), pole);
    const double* box = t.f.root->box;
    size_t atPole = 0;
    for (const VornPatch* p : t.f.patches) {
      const double ends[4] = {p->u0, p->u1, p->v0, p->v1};
      if (ends[k] != box[k == 0 ? 0 : k == 1 ? 2 : k == 2 ? 1 : 3]) continue;
      ++atPole;
      const int32_t c[4] = {p->c00, p->c10, p->c01, p->c11};
      EXPECT_EQ(c[corners[k][0]], pole);
      EXPECT_EQ(c[corners[k][1]], pole);
    }
    EXPECT_GT(atPole, 0u);
    // A point beside the pole is located on the tree.
    double q[3], uv[2];
    const double near[2] = {side == 1 ? 0.05 : side == 2 ? 0.95 : 0.7, side == 4 ? 0.05 : side == 8 ? 0.95 : 0.7};
    t.surface->eval(q, near);
    ASSERT_EQ(locate_on_patches(&t.f, uv, q, true), 1);
    double back[3];
    t.surface->eval(back, uv);
    EXPECT_LT(vorn_pt3_distance(back, q), 1e-6);
  }
}

// Round a sphere's pole the patches fan out as wide triangles, and the rows round them are cut
// across as well as along, so no patch near the pole is a sliver. Columns cut down to the pole
// made triangles twenty times longer than wide at a tolerance of a millionth, and the front closing
// round the pole met it from two sides and gave up. A cone's apex, whose lines are straight, keeps
// its fan of narrow triangles.
TEST(PatchTree, PatchesRoundACurvedPoleAreNotSlivers) {
  const double radius = 5.0;
  for (double tol : {1e-2, 1e-3}) {
    SCOPED_TRACE("tolerance " + std::to_string(tol));
    VornPatchFaceter f;
    VornSphericalSurface sphere(VornTransform(), radius, 1e-9);
    f.surface = &sphere;
    f.tolerance = tol;
    f.root = build_patch_tree_full(&f);
    ASSERT_NE(f.root, nullptr);
    int atPoles = 0;
    for (const VornPatch* p : f.patches) {
      double box3[6];
      patch_box3(&f, *p, box3);
      const double* lo = box3;
      const double* hi = box3 + 3;
      // Within a tenth of the radius of a pole.
      if (std::min(std::fabs(hi[2] - radius), std::fabs(lo[2] + radius)) > 0.1 * radius) continue;
      atPoles += p->collapsed != 0;
      // The longer of its sides in u against the longer in v, either way round.
      const double alongU = std::max(vorn_pt3_distance(f.gridPoint(p->c00), f.gridPoint(p->c10)),
                                     vorn_pt3_distance(f.gridPoint(p->c01), f.gridPoint(p->c11)));
      const double alongV = std::max(vorn_pt3_distance(f.gridPoint(p->c00), f.gridPoint(p->c01)),
                                     vorn_pt3_distance(f.gridPoint(p->c10), f.gridPoint(p->c11)));
      EXPECT_LT(std::max(alongU, alongV), 4 * std::min(alongU, alongV))
          << "patch at u " << p->u0 << ".." << p->u1 << ", v " << p->v0 << ".." << p->v1;
    }
    // A fan of eight at each pole.
    EXPECT_EQ(atPoles, 16);
    f.clear();
    f.surface = nullptr;
  }
}

// A pole whose lines fan round a wide angle while the patches by it are narrow (a pointed nose, as
// at the corner of a three-sided spline patch): the arc across a patch at the tip keeps its bend as
// the patch is cut towards the tip, so it is cut across the fan instead. Cut towards the tip it was
// cut until its parameters ran out and the face was given up.
TEST(PatchTree, PoleWhoseLinesFanRoundAWideAngle) {
  for (double fan : {2.0, 3.0, 4.0}) {
    SCOPED_TRACE("fan " + std::to_string(fan));
    const double tol = 0.001;
    Tree t(pointedNose(fan), tol);
    ASSERT_NE(t.f.root, nullptr);
    ASSERT_GE(t.f.poles[3], 0);
    size_t atPole = 0;
    for (const VornPatch* p : t.f.patches) {
      atPole += p->v1 == 1.0;
      // The surface at the patch centre lies near the mean of its corners.
      double mid[3], c[3] = {0, 0, 0};
      t.surface->evalUV(mid, (p->u0 + p->u1) / 2, (p->v0 + p->v1) / 2);
      for (int32_t g : {p->c00, p->c10, p->c01, p->c11}) vorn_vec3_add(c, c, t.grid(g));
      vorn_vec3_scale(c, c, 0.25);
      EXPECT_LT(vorn_pt3_distance(mid, c), 2 * tol) << p->u0 << "," << p->v0;
      // Patches at the tip are no deeper than the tolerance calls for.
      EXPECT_GT(p->v1 - p->v0, 1e-4) << p->u0 << "," << p->v0;
    }
    EXPECT_GE(atPole, 2u);
  }
}

// A torus whose tube (radius 3) is wider than its ring (radius 1), closed both ways, with the
// angle round the tube as v or as u: where that angle's cosine is -1/3 the tube passes through the
// axis, every line round the axis shrinks to the point and the lines across it turn over, so a
// patch across such a line folds. The tree is cut at both lines (not at a middle), the patches
// beside them are triangles at the axis point, and points on either side are located on the tree.
// A patch across the line had failed the whole tree.
TEST(PatchTree, SpindleTorusIsCutWhereItsTubeMeetsTheAxis) {
  const double R = 1.0, r = 3.0, a = std::acos(-R / r), cuts[2] = {a, 2 * kVornPi - a};
  for (int k : {0, 1}) {
    SCOPED_TRACE(k == 0 ? "tube angle u" : "tube angle v");
    // t round the tube, w round the axis.
    auto at = [k](double u, double v, double* t, double* w) { *t = k == 0 ? u : v, *w = k == 0 ? v : u; };
    FnSurface* s = new FnSurface(
        [R, r, at](double* p, double u, double v) {
          double t, w;
          at(u, v, &t, &w);
          const double d = R + r * std::cos(t);
          p[0] = d * std::cos(w), p[1] = d * std::sin(w), p[2] = r * std::sin(t);
        },
        // The normal the parameters turn: it turns over beyond the axis, and with the parameters
        // swapped.
        [R, r, at, k](double* n, double u, double v) {
          double t, w;
          at(u, v, &t, &w);
          const double turn = (k == 0 ? -1 : 1) * (R + r * std::cos(t) < 0 ? -1 : 1);
          n[0] = turn * std::cos(t) * std::cos(w), n[1] = turn * std::cos(t) * std::sin(w), n[2] = turn * std::sin(t);
        },
        0, 2 * kVornPi, 0, 2 * kVornPi);
    s->closedU = s->closedV = true;
    Tree t(s, 0.01);
    ASSERT_NE(t.f.root, nullptr);
    size_t beside[2] = {0, 0};
    for (const VornPatch* p : t.f.patches) {
      const double lo = k == 0 ? p->u0 : p->v0, hi = k == 0 ? p->u1 : p->v1;
      for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(lo < cuts[i] - 1e-12 && cuts[i] + 1e-12 < hi) << "patch " << lo << ".." << hi;
        if (std::fabs(lo - cuts[i]) > 1e-12 && std::fabs(hi - cuts[i]) > 1e-12) continue;
        ++beside[i];
        EXPECT_NE(p->collapsed, 0);
      }
    }
    EXPECT_GT(beside[0], 0u);
    EXPECT_GT(beside[1], 0u);
    for (double off : {-0.05, 0.05}) {
      double uv[2] = {1.0, 1.0}, q[3], found[2], back[3];
      uv[k] = cuts[0] + off;
      t.surface->eval(q, uv);
      ASSERT_EQ(locate_on_patches(&t.f, found, q, true), 1) << off;
      t.surface->eval(back, found);
      EXPECT_LT(vorn_pt3_distance(back, q), 1e-6) << off;
    }
  }
}

TEST(PatchLocate, PointsOnTheSurfaceRoundTrip) {
  const double tol = 0.01;
  Tree t(wave(), tol);
  ASSERT_NE(t.f.root, nullptr);
  for (double u = 0.05; u < 3; u += 0.29) {
    for (double v = 0.05; v < 2; v += 0.23) {
      double p[3], q[3], uv[2];
      t.surface->evalUV(p, u, v);
      ASSERT_EQ(locate_on_patches(&t.f, uv, p, true), 1) << u << "," << v;
      t.surface->eval(q, uv);
      EXPECT_LT(vorn_pt3_distance(p, q), 1e-6) << u << "," << v;
      EXPECT_NEAR(uv[0], u, 1e-5);
      EXPECT_NEAR(uv[1], v, 1e-5);
    }
  }
  // A grid point is located exactly.
  for (size_t g = 0; g < t.f.gridPoints.size() / 3; g += 7) {
    double uv[2];
    ASSERT_EQ(locate_on_patches(&t.f, uv, t.grid(static_cast<int32_t>(g)), false), 1);
    EXPECT_EQ(uv[0], t.f.gridUV[2 * g]);
    EXPECT_EQ(uv[1], t.f.gridUV[2 * g + 1]);
  }
  // A point far off the surface is not located.
  const double far[3] = {50, 50, 50};
  double uv[2];
  EXPECT_EQ(locate_on_patches(&t.f, uv, far, false), 0);
  // The inner nodes' bounds let go (as before the front) are made again by the next location, which
  // answers as before: no node keeps a number into the released list.
  ASSERT_FALSE(t.f.nodeBounds.empty());
  std::vector<double> before;
  for (size_t g = 0; g < t.f.gridPoints.size() / 3; g += 5) {
    double p[3], at[2];
    vorn_pt3_copy(p, t.grid(static_cast<int32_t>(g)));
    p[2] += 0.3 * tol;
    ASSERT_EQ(locate_on_patches(&t.f, at, p, true), 1);
    before.insert(before.end(), at, at + 2);
  }
  release_node_bounds(&t.f);
  EXPECT_TRUE(t.f.nodeBounds.empty());
  EXPECT_EQ(t.f.nodeBounds.capacity(), 0u);
  for (size_t g = 0, i = 0; g < t.f.gridPoints.size() / 3; g += 5, i += 2) {
    double p[3], at[2];
    vorn_pt3_copy(p, t.grid(static_cast<int32_t>(g)));
    p[2] += 0.3 * tol;
    ASSERT_EQ(locate_on_patches(&t.f, at, p, true), 1);
    EXPECT_EQ(at[0], before[i]);
    EXPECT_EQ(at[1], before[i + 1]);
  }
  EXPECT_FALSE(t.f.nodeBounds.empty());
}

TEST(PatchLocate, SeamAndPolePoints) {
  Tree t(tube());
  ASSERT_NE(t.f.root, nullptr);
  // Points just either side of the seam land at the matching end of the range, never mid-range.
  const double period = 2 * kVornPi;
  for (double u : {1e-4, period - 1e-4, 0.0}) {
    double p[3], uv[2];
    t.surface->evalUV(p, u, 1.3);
    ASSERT_EQ(locate_on_patches(&t.f, uv, p, true), 1);
    const double fromEnd = std::min(uv[0], period - uv[0]);
    EXPECT_LT(fromEnd, 2e-3) << u << " -> " << uv[0];
    EXPECT_NEAR(uv[1], 1.3, 1e-3);
  }
  Tree cone(coneSector(false), 0.01);
  ASSERT_NE(cone.f.root, nullptr);
  for (double v : {0.0, 0.7, 1.5}) {
    double p[3], uv[2];
    cone.surface->evalUV(p, 0.996, v);
    ASSERT_EQ(locate_on_patches(&cone.f, uv, p, true), 1);
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(uv[1], kVornUnset);
  }
}

// A patch's planar model is made again from its corners wherever a point is located on it: its
// frame sits at the corner where the patch's longer sides meet, with those sides as its edges, a
// unit normal turned like the surface's, and the fourth corner's distance from the frame's
// parallelogram as its skew; the corners on its edges have the local coordinates (1, 0) and
// (0, 1), also beside a collapsed side, which rescales by the taper. A tapered sheet puts the frame
// at each of the four corners; a cone and a sphere have collapsed sides.
TEST(PatchFrame, MadeFromTheCornersWhereTheLongerSidesMeet) {
  // Sides across u grow away from v = 1, sides across v away from u = 2: the longer sides meet at
  // another corner in each quarter.
  FnSurface sheet(
      [](double* p, double u, double v) {
        p[0] = u * (1 + 0.3 * (v - 1) * (v - 1)), p[1] = v * (1 + 0.1 * (u - 2) * (u - 2)), p[2] = 0.05 * (u * u + v * v);
      },
      [](double* n, double u, double v) {
        const double du[3] = {1 + 0.3 * (v - 1) * (v - 1), 0.2 * v * (u - 2), 0.1 * u};
        const double dv[3] = {0.6 * u * (v - 1), 1 + 0.1 * (u - 2) * (u - 2), 0.1 * v};
        vorn_vec3_cross(n, du, dv);
      },
      0, 4, 0, 2);
  std::unique_ptr<FnSurface> cone(coneSector(false));
  VornSphericalSurface sphere(VornTransform(), 5.0, 1e-9);
  struct Case {
    const char* name;
    const VornSurface* surface;
    double tolerance;
  };
  const Case cases[] = {{"tapered sheet", &sheet, 2e-3}, {"cone sector", cone.get(), 1e-2}, {"sphere", &sphere, 1e-2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VornPatchFaceter f;
    f.surface = c.surface;
    f.tolerance = c.tolerance;
    f.root = build_patch_tree_full(&f);
    ASSERT_NE(f.root, nullptr);
    int flips[4] = {0, 0, 0, 0}, collapsed = 0;
    for (const VornPatch* p : f.patches) {
      const VornPatchFrame frame = patch_frame(&f, *p);
      const int32_t corners[4] = {p->c00, p->c10, p->c01, p->c11};
      const int at = p->flipU + 2 * p->flipV;
      ++flips[at];
      collapsed += p->collapsed != 0;
      const double* origin = f.gridPoint(corners[at]);
      const double* sEnd = f.gridPoint(corners[at ^ 1]);
      const double* tEnd = f.gridPoint(corners[at ^ 2]);
      const double* fourth = f.gridPoint(corners[at ^ 3]);
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(frame.origin[i], origin[i]);
        EXPECT_EQ(frame.sEdge[i], sEnd[i] - origin[i]);
        EXPECT_EQ(frame.tEdge[i], tEnd[i] - origin[i]);
      }
      EXPECT_GE(vorn_pt3_distance(origin, sEnd), vorn_pt3_distance(tEnd, fourth));
      EXPECT_GE(vorn_pt3_distance(origin, tEnd), vorn_pt3_distance(sEnd, fourth));
      EXPECT_NEAR(vorn_vec3_length(frame.normal), 1.0, 1e-12);
      double n[3], sum[3];
      ASSERT_TRUE(f.surface->evalNormalUV(n, (p->u0 + p->u1) / 2, (p->v0 + p->v1) / 2));
      EXPECT_GT(vorn_vec3_dot(frame.normal, n), 0.1);
      vorn_vec3_add(sum, origin, frame.sEdge);
      vorn_vec3_add(sum, sum, frame.tEdge);
      EXPECT_NEAR(frame.skew, vorn_pt3_distance(fourth, sum), 1e-12);
      const double expected[3][2] = {{0, 0}, {1, 0}, {0, 1}};
      const double* points[3] = {origin, sEnd, tEnd};
      for (int k = 0; k < 3; ++k) {
        double st[2], h;
        ASSERT_EQ(patch_local_coords(st, &h, frame, frame.normal, points[k]), 1);
        EXPECT_NEAR(st[0], expected[k][0], 1e-9) << "corner " << k;
        EXPECT_NEAR(st[1], expected[k][1], 1e-9) << "corner " << k;
        EXPECT_NEAR(h, 0.0, 1e-9);
      }
      // A point off the plane: its height is measured before any rescaling beside a collapsed side.
      {
        double off[3], st[2], h;
        for (int i = 0; i < 3; ++i) off[i] = origin[i] + 0.25 * frame.sEdge[i] + 0.25 * frame.tEdge[i];
        const double lift = 0.1 * vorn_vec3_length(frame.sEdge);
        for (int i = 0; i < 3; ++i) off[i] += lift * frame.normal[i];
        ASSERT_EQ(patch_local_coords(st, &h, frame, frame.normal, off), 1);
        EXPECT_NEAR(h, lift, 1e-9 * (1 + lift));
        if (!p->collapsed) {
          EXPECT_NEAR(st[0], 0.25, 1e-9);
          EXPECT_NEAR(st[1], 0.25, 1e-9);
        }
      }
      // The patch was kept: the fourth corner, seen along the normal at the middle and with both
      // tapers, does not fold back over the frame.
      {
        VornPatchFrame both = frame;
        double l[4] = {vorn_pt3_distance(f.gridPoint(p->c00), f.gridPoint(p->c10)),
                       vorn_pt3_distance(f.gridPoint(p->c01), f.gridPoint(p->c11)),
                       vorn_pt3_distance(f.gridPoint(p->c00), f.gridPoint(p->c01)),
                       vorn_pt3_distance(f.gridPoint(p->c10), f.gridPoint(p->c11))};
        both.uTaper = std::max(l[0], l[1]) > 0 ? std::min(l[0], l[1]) / std::max(l[0], l[1]) : 1.0;
        both.vTaper = std::max(l[2], l[3]) > 0 ? std::min(l[2], l[3]) / std::max(l[2], l[3]) : 1.0;
        double st[2], h;
        ASSERT_EQ(patch_local_coords(st, &h, both, n, fourth), 1);
        EXPECT_GE(st[0], -0.01);
        EXPECT_GE(st[1], -0.01);
      }
      // A collapsed patch is a triangle: the mean of its corners lies halfway across it at half
      // its height, which only the rescaling beside the collapsed side finds.
      if (p->collapsed) {
        double mean[3] = {0, 0, 0}, st[2], h;
        for (int32_t g : corners) vorn_vec3_add(mean, mean, f.gridPoint(g));
        vorn_vec3_scale(mean, mean, 0.25);
        ASSERT_EQ(patch_local_coords(st, &h, frame, frame.normal, mean), 1);
        EXPECT_NEAR(st[0], 0.5, 1e-9);
        EXPECT_NEAR(st[1], 0.5, 1e-9);
      }
    }
    if (c.surface == &sheet) {
      for (int k = 0; k < 4; ++k) EXPECT_GT(flips[k], 0) << "frames at corner " << k;
    } else {
      EXPECT_GT(collapsed, 0);
    }
    f.clear();
    f.surface = nullptr;
  }
}

}  // namespace
