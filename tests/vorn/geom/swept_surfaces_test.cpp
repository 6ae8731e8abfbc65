// Tests of the revolution, extrusion, spline and offset surfaces: slot answers, round trips through
// their solvers on parameter grids (seams and axis points included), finite-difference normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../support/message_capture.h"
#include "surface_checks.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornOffsetSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornSurfaceOfLinearExtrusion.h"
#include "vorn/geom/VornSurfaceOfRevolution.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/nurbs_create.h"

namespace {

const double kPi = 3.141592653589793, kTwoPi = 2 * kPi, kU = kVornUnset;

VornTransform tilted() {
  VornTransform m;
  const double origin[3] = {1, -2, 3}, z[3] = {0.3, 0.4, 0.87}, x[3] = {1, 0, 0};
  vorn_transform_from_axes(&m, origin, z, x);
  return m;
}

// The points given in the frame of m, as coordinates one after another.
VornVec<double> points_in(const VornTransform& m, const std::vector<std::vector<double>>& local) {
  VornVec<double> pts;
  for (const auto& p : local) {
    double w[3];
    vorn_transform_apply_point(w, &m, p.data());
    for (double c : w) pts.append(c);
  }
  return pts;
}

// A cubic curve through the control points given in the frame of m.
VornNurbs curve_in(const VornTransform& m, std::vector<std::vector<double>> local, int degree = 3) {
  VornNurbs out;
  EXPECT_TRUE(vorn_mesh_create_quasi_uniform_curve(out, degree, points_in(m, local), nullptr));
  return out;
}

// Profile starting on the axis (a pole at v-min), ending off it.
std::unique_ptr<VornSurfaceOfRevolution> dome() {
  const VornTransform m = tilted();
  auto s = std::make_unique<VornSurfaceOfRevolution>(
      m, curve_in(m, {{0, 0, -2}, {1.5, 0, -1}, {2, 0, 1}, {1, 0, 2}}), nullptr);
  EXPECT_TRUE(s->valid);
  return s;
}

// Closed profile: a circle off the axis, so the surface is a torus closed in both directions.
std::unique_ptr<VornSurfaceOfRevolution> ring() {
  const VornTransform m = tilted();
  double centre[3], axis[3], start[3];
  const double lc[3] = {4, 0, 0}, la[3] = {0, 1, 0}, ls[3] = {5, 0, 0};
  vorn_transform_apply_point(centre, &m, lc);
  vorn_transform_apply_dir(axis, &m, la);
  vorn_transform_apply_point(start, &m, ls);
  VornNurbs circle;
  EXPECT_TRUE(vorn_mesh_create_circle(circle, 1, centre, axis, start, start, 1e-9));
  auto s = std::make_unique<VornSurfaceOfRevolution>(m, circle, nullptr);
  EXPECT_TRUE(s->valid);
  return s;
}

std::unique_ptr<VornSurfaceOfLinearExtrusion> wave() {
  const double d[3] = {0.2, 0.1, 2};
  return std::make_unique<VornSurfaceOfLinearExtrusion>(
      d, curve_in(VornTransform(), {{0, 0, 0}, {1, 2, 0}, {3, -1, 0}, {4, 1, 0}, {6, 0, 0}}));
}

std::unique_ptr<VornSurfaceOfLinearExtrusion> tube() {
  VornNurbs circle;
  const double c[3] = {0, 0, 0}, a[3] = {0, 0, 1}, s[3] = {2, 0, 0};
  EXPECT_TRUE(vorn_mesh_create_circle(circle, 2, c, a, s, s, 1e-9));
  const double d[3] = {0, 0, 3};
  return std::make_unique<VornSurfaceOfLinearExtrusion>(d, circle);
}

// A bicubic bump over [0, 1] x [0, 1] (quasi-uniform knots).
VornNurbs bump_spline(int orderU = 3, int orderV = 3) {
  VornVec<double> pts;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      pts.append(i * 1.0);
      pts.append(j * 1.0 + 0.2 * i);
      pts.append((i == 2 && j == 2) ? 2.0 : 0.3 * std::sin(i + 2.0 * j));
    }
  VornNurbs s;
  EXPECT_TRUE(vorn_mesh_create_quasi_uniform_surface(s, orderU, orderV, 5, 5, pts, nullptr));
  return s;
}

VornNurbs sphere_spline() {
  VornNurbs s;
  EXPECT_TRUE(vorn_mesh_create_sphere(s, 2));
  return s;
}

std::unique_ptr<VornNurbsSurface> nurbs(const VornNurbs& s) {
  auto out = std::make_unique<VornNurbsSurface>(s, 1e-7, 0, true);
  EXPECT_TRUE(out->valid);
  return out;
}

GridRange range_of(const VornSurface& s, double v0 = kU, double v1 = kU) {
  return {s.getUMin(), s.getUMax(), v0 == kU ? s.getVMin() : v0, v1 == kU ? s.getVMax() : v1, 8};
}

TEST(SweptSurfaces, SolveRoundTripsOnParameterGrids) {
  capture_messages([&] {
    auto d = dome();
    expect_round_trip("revolution with a pole", *d, range_of(*d), 1e-8, 1e-6);
    auto r = ring();
    expect_round_trip("revolution of a closed profile", *r, range_of(*r), 1e-8, 1e-6);
    auto w = wave();
    expect_round_trip("extrusion", *w, range_of(*w, -2, 2), 1e-8, 1e-6);
    auto t = tube();
    expect_round_trip("extrusion of a closed curve", *t, range_of(*t, -1, 1), 1e-8, 1e-6);
  });
}

TEST(SplineSurfaces, SolveRoundTripsOnParameterGrids) {
  std::string text = capture_messages([&] {
    auto b = nurbs(bump_spline());
    expect_round_trip("spline bump", *b, range_of(*b), 1e-8, 1e-6);
    // The sphere's poles and seam: points there have several parameters, so only points compare.
    auto s = nurbs(sphere_spline());
    expect_round_trip("spline sphere", *s, range_of(*s), 1e-8, 1e-6, false);
  });
  EXPECT_EQ(text.find("could not find solution"), std::string::npos) << text;
}

// The spline finds the fixed parameter's basis functions once along a line, and along v the sums
// of its rows of control points once per span; the points are still eval's bits (a rational sphere
// with poles and a seam, and polynomial bumps of the orders unrolled for speed and of others).
TEST(SplineSurfaces, IsoPointsAreTheBitsEvalAnswers) {
  const struct {
    const char* name;
    int orderU, orderV;
  } bumps[] = {{"spline bump", 3, 3}, {"cubic spline bump", 4, 4}, {"spline bump of orders 2 and 4", 2, 4}};
  for (const auto& c : bumps) {
    auto b = nurbs(bump_spline(c.orderU, c.orderV));
    expect_iso_points_as_eval(c.name, *b, range_of(*b));
  }
  auto s = nurbs(sphere_spline());
  expect_iso_points_as_eval("spline sphere", *s, range_of(*s));
}

// The cylinder of radius 3 offset by -8: each point lies opposite its basis point, at radius 5.
std::unique_ptr<VornOffsetSurface> cylinder_offset_past_axis() {
  auto offset = std::make_unique<VornOffsetSurface>(new VornCylindricalSurface(tilted(), 3, 0), -8);
  offset->setParameterBox(0, -2, kTwoPi, 12);
  return offset;
}

TEST(OffsetSurfaces, SolveRoundTripsOnParameterGrids) {
  capture_messages([&] {
    VornOffsetSurface onSphere(new VornSphericalSurface(tilted(), 2, 0), 0.5);
    GridRange g = range_of(onSphere);
    expect_round_trip("offset sphere", onSphere, g, 1e-7, 1e-6, false);
    VornOffsetSurface onBump(nurbs(bump_spline()).release(), -0.25);
    expect_round_trip("offset spline bump", onBump, range_of(onBump), 1e-7, 1e-5);
    // A whole turn, whose nine points of the first search lie on one line.
    auto pastAxis = cylinder_offset_past_axis();
    expect_round_trip("offset cylinder past its axis", *pastAxis, range_of(*pastAxis), 1e-7, 1e-6);
  });
}

TEST(SweptSurfaces, NormalsAgreeWithFiniteDifferences) {
  auto d = dome();
  auto r = ring();
  auto w = wave();
  auto t = tube();
  auto b = nurbs(bump_spline());
  VornOffsetSurface o(nurbs(bump_spline()).release(), 0.3);
  expect_fd_normals("revolution", *d, range_of(*d), 1e-6, 1e-5);
  expect_fd_normals("revolution closed", *r, range_of(*r), 1e-6, 1e-5);
  expect_fd_normals("extrusion", *w, range_of(*w, -2, 2), 1e-6, 1e-5);
  expect_fd_normals("extrusion closed", *t, range_of(*t, -1, 1), 1e-6, 1e-5);
  GridRange inner = range_of(*b);
  inner.u0 += 1e-3, inner.u1 -= 1e-3, inner.v0 += 1e-3, inner.v1 -= 1e-3;
  expect_fd_normals("spline", *b, inner, 1e-6, 1e-5);
  expect_fd_normals("offset", o, inner, 1e-6, 1e-4);
  // Past a centre of curvature in one direction the offset's normal is against the basis's. A step
  // whose differences' cross product clears the check's floor for a pole.
  auto pastAxis = cylinder_offset_past_axis();
  expect_fd_normals("offset past the axis", *pastAxis, range_of(*pastAxis), 1e-3, 1e-4);
}

struct SlotRow {
  const char* name;
  std::function<std::unique_ptr<VornSurface>()> make;
  bool has[4];
  bool bounded;
  bool uClosed, vClosed;
  int singularSides;
  bool patch;
};

const SlotRow kSlotRows[] = {
    {"revolution, profile from the axis", [] { return std::unique_ptr<VornSurface>(dome()); },
     {true, true, true, true}, true, true, false, 4, false},
    {"revolution, closed profile", [] { return std::unique_ptr<VornSurface>(ring()); },
     {true, true, true, true}, true, true, true, 0, false},
    {"extrusion, open curve", [] { return std::unique_ptr<VornSurface>(wave()); },
     {true, true, false, false}, false, false, false, 0, false},
    {"extrusion, closed curve", [] { return std::unique_ptr<VornSurface>(tube()); },
     {true, true, false, false}, false, true, false, 0, false},
    {"spline bump", [] { return std::unique_ptr<VornSurface>(nurbs(bump_spline())); },
     {true, true, true, true}, true, false, false, 0, true},
    {"spline sphere", [] { return std::unique_ptr<VornSurface>(nurbs(sphere_spline())); },
     {true, true, true, true}, true, true, false, 12, true},
    {"offset of a sphere", [] { return std::unique_ptr<VornSurface>(new VornOffsetSurface(new VornSphericalSurface(VornTransform(), 1, 0), 1)); },
     {true, true, true, true}, true, true, false, 12, false},
};

TEST(SweptSurfaces, RangesClosednessAndSingularSidesPerClass) {
  for (const SlotRow& r : kSlotRows) {
    auto s = r.make();
    SCOPED_TRACE(r.name);
    EXPECT_EQ(s->hasUMin(), r.has[0]);
    EXPECT_EQ(s->hasUMax(), r.has[1]);
    EXPECT_EQ(s->hasVMin(), r.has[2]);
    EXPECT_EQ(s->hasVMax(), r.has[3]);
    EXPECT_EQ(s->isBounded(), r.bounded);
    EXPECT_EQ(s->isUClosed(), r.uClosed);
    EXPECT_EQ(s->isVClosed(), r.vClosed);
    EXPECT_EQ(s->usePatchFaceting(), r.patch);
    int singular = 0;
    capture_messages([&] {
      for (int side : {1, 2, 4, 8}) singular |= s->isSingularity(side, 1e-6) ? side : 0;
    });
    EXPECT_EQ(singular, r.singularSides);
  }
}

// A polyline through the points given in the frame of m.
VornNurbs polyline_in(const VornTransform& m, const std::vector<std::vector<double>>& local) {
  VornNurbs out;
  EXPECT_TRUE(vorn_mesh_create_polyline(out, points_in(m, local)));
  return out;
}

// The lines a surface turns across: a profile's corners are parallels of a revolution and lines
// along an extrusion; the seam of a closed profile is one where it starts at a corner (its ends
// both, as a face may be unrolled past either), and none where it starts mid-side; the quarters of
// a rational circle meet tangent, so the ring has none though its knots are doubled.
TEST(SweptSurfaces, CreaseLinesAreTheProfileCornersAndACreasedSeam) {
  const VornTransform m = tilted();
  const std::vector<std::vector<double>> square = {{10, 0, 0}, {14, 0, 0}, {14, 0, 4}, {10, 0, 4}, {10, 0, 0}};
  const std::vector<std::vector<double>> squareFromMidSide = {{10, 0, 2}, {10, 0, 0}, {14, 0, 0},
                                                              {14, 0, 4}, {10, 0, 4}, {10, 0, 2}};
  const double up[3] = {0, 0, 3};
  auto revolved = [&](const std::vector<std::vector<double>>& points) -> std::unique_ptr<VornSurface> {
    return std::make_unique<VornSurfaceOfRevolution>(m, polyline_in(m, points), nullptr);
  };
  struct Row {
    const char* name;
    std::function<std::unique_ptr<VornSurface>()> make;
    size_t uLines, vLines;
    bool seamLines;  // the first and last line are the ends of the closed direction's range
  };
  const Row rows[] = {
      {"stepped shaft", [&] { return revolved({{4, 0, 0}, {4, 0, 5}, {12, 0, 6}, {12, 0, 12}}); }, 0, 2, false},
      {"square ring", [&] { return revolved(square); }, 0, 5, true},
      {"square ring from mid-side", [&] { return revolved(squareFromMidSide); }, 0, 4, false},
      {"rational ring", [] { return ring(); }, 0, 0, false},
      {"smooth dome", [] { return dome(); }, 0, 0, false},
      {"square prism", [&] { return std::make_unique<VornSurfaceOfLinearExtrusion>(up, polyline_in(m, square)); }, 5, 0,
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto s = r.make();
    std::vector<double> u = {-1.0}, v = {-1.0};
    s->creaseLines(&u, &v);
    ASSERT_EQ(u.size(), r.uLines);
    ASSERT_EQ(v.size(), r.vLines);
    EXPECT_TRUE(std::is_sorted(u.begin(), u.end()));
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    const std::vector<double>& lines = u.empty() ? v : u;
    const double lo = u.empty() ? s->getVMin() : s->getUMin(), hi = u.empty() ? s->getVMax() : s->getUMax();
    for (size_t k = 0; k < lines.size(); ++k) {
      const bool end = r.seamLines && (k == 0 || k + 1 == lines.size());
      if (end) {
        EXPECT_EQ(lines[k], k == 0 ? lo : hi);
      } else {
        EXPECT_GT(lines[k], lo);
        EXPECT_LT(lines[k], hi);
      }
    }
  }
}

// Along a closed direction a parameter past the range is the same point a whole range back: a face
// across the seam is faceted in unrolled parameters. The extrusion's curve and the closed profile
// once ended at their ends there, and such a face's points landed a part of the surface away.
TEST(SweptSurfaces, ClosedDirectionsWrapParametersPastTheirRange) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<VornSurface>()> make;
    int axis;  // 0 u, 1 v
    double across;  // the other parameter
  } kRows[] = {
      {"extrusion of a closed curve", [] { return std::unique_ptr<VornSurface>(tube()); }, 0, 0.4},
      {"revolution of a closed profile", [] { return std::unique_ptr<VornSurface>(ring()); }, 1, 1.0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::unique_ptr<VornSurface> s = row.make();
    const double lo = row.axis == 0 ? s->getUMin() : s->getVMin(), hi = row.axis == 0 ? s->getUMax() : s->getVMax();
    const double w = hi - lo;
    for (double t : {lo - 0.1 * w, lo - 1.3 * w, hi + 0.25 * w, hi + 2.5 * w}) {
      const double back = t - w * std::floor((t - lo) / w);
      double at[2] = {row.across, row.across}, in[2] = {row.across, row.across}, p[3], q[3];
      at[row.axis] = t, in[row.axis] = back;
      ASSERT_TRUE(s->eval(p, at) && s->eval(q, in));
      EXPECT_LT(vorn_pt3_distance(p, q), 1e-9) << t;
    }
  }
}

TEST(SweptSurfaces, RevolutionMapsAxisPointsToAnUndeterminedAngle) {
  auto d = dome();
  double p[3], uv[2], dist;
  ASSERT_TRUE(d->evalUV(p, 1.0, d->getVMin()));
  ASSERT_TRUE(d->solve(uv, &dist, p, 1e-8));
  EXPECT_EQ(uv[0], kU);
  EXPECT_NEAR(uv[1], d->getVMin(), 1e-6);
  EXPECT_LT(dist, 1e-6);
  const double a[2] = {0.1, 0.5}, b[2] = {6.2, 0.5};
  EXPECT_EQ(d->seamCrossing(a, b, 0), 1);
  auto r = ring();
  const double c[2] = {1, r->getVMin() + 0.01}, e[2] = {1, r->getVMax() - 0.01};
  EXPECT_EQ(r->seamCrossing(c, e, 0), 4);
}

// Profiles that meet the axis inside their range, in the frame of tilted(): a line through a cone's
// apex at height 2 (the apex at a quarter of the line), and a circle of radius 2 about (1, 0, 0)
// that cuts the axis at heights +-sqrt(3), as a torus whose tube is wider than its ring.
std::unique_ptr<VornSurfaceOfRevolution> cone_through_apex() {
  const VornTransform m = tilted();
  double a[3], b[3];
  const double la[3] = {1, 0, 1}, lb[3] = {-3, 0, 5};
  vorn_transform_apply_point(a, &m, la);
  vorn_transform_apply_point(b, &m, lb);
  VornNurbs line;
  EXPECT_TRUE(vorn_mesh_create_line_segment(line, a, b));
  return std::make_unique<VornSurfaceOfRevolution>(m, line, nullptr);
}

std::unique_ptr<VornSurfaceOfRevolution> crossed_torus() {
  const VornTransform m = tilted();
  double centre[3], axis[3], start[3];
  const double lc[3] = {1, 0, 0}, la[3] = {0, -1, 0}, ls[3] = {3, 0, 0};
  vorn_transform_apply_point(centre, &m, lc);
  vorn_transform_apply_dir(axis, &m, la);
  vorn_transform_apply_point(start, &m, ls);
  VornNurbs circle;
  EXPECT_TRUE(vorn_mesh_create_circle(circle, 2, centre, axis, start, start, 1e-9));
  return std::make_unique<VornSurfaceOfRevolution>(m, circle, nullptr);
}

// The local point of a surface parameter (in the axis frame of tilted()).
void local_point(double* l, const VornSurfaceOfRevolution& s, double u, double v) {
  double p[3];
  ASSERT_TRUE(s.evalUV(p, u, v));
  vorn_transform_apply_point(l, &s.inverse, p);
}

TEST(SweptSurfaces, RevolutionFindsWhereItsProfileCrossesTheAxis) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<VornSurfaceOfRevolution>()> make;
    std::vector<double> heights;  // of the crossings, in profile order
  } cases[] = {
      {"line through an apex", cone_through_apex, {2}},
      {"circle cutting the axis", crossed_torus, {-std::sqrt(3.0), std::sqrt(3.0)}},
      {"profile ending on the axis", dome, {}},
      {"circle off the axis", ring, {}},
  };
  for (const auto& c : cases) {
    auto s = c.make();
    const std::vector<double> t = s->axisCrossings(1e-9);
    ASSERT_EQ(t.size(), c.heights.size()) << c.name;
    std::vector<double> heights;
    for (double v : t) {
      double l[3];
      local_point(l, *s, 0.0, v);
      EXPECT_LT(std::hypot(l[0], l[1]), 1e-12) << c.name;
      heights.push_back(l[2]);
    }
    std::sort(heights.begin(), heights.end());
    for (size_t i = 0; i < heights.size(); ++i) EXPECT_NEAR(heights[i], c.heights[i], 1e-9) << c.name;
    // The search over the whole profile finds points on either side of a crossing, where the
    // profile's boxes straddle the axis.
    for (double f : {0.05, 0.3, 0.45, 0.6, 0.9}) {
      const double v = s->getVMin() + f * (s->getVMax() - s->getVMin());
      double p[3], q[3], uv[2], dist;
      ASSERT_TRUE(s->evalUV(p, 1.0, v));
      ASSERT_TRUE(s->solve(uv, &dist, p, 1e-9)) << c.name << " " << f;
      ASSERT_TRUE(s->evalUV(q, uv[0] == kU ? 0.0 : uv[0], uv[1]));
      EXPECT_LT(vorn_pt3_distance(p, q), 1e-8) << c.name << " " << f;
    }
  }
}

// A face on one side of a pole keeps the part of the profile up to it: the pole is then a side, and
// points at it or a little past it solve to that side with no angle, as at a cone's apex.
TEST(SweptSurfaces, RevolutionKeepsTheSpanOfTheFaceWithThePoleOnASide) {
  for (bool upper : {false, true}) {
    auto s = cone_through_apex();
    const std::vector<double> crossings = s->axisCrossings(1e-9);
    const double lo = s->getVMin(), hi = s->getVMax(), apex = crossings.at(0);
    ASSERT_TRUE(s->keepSpanAround(upper ? 0.5 * (apex + hi) : 0.5 * (lo + apex), crossings));
    EXPECT_NEAR(upper ? s->getVMin() : s->getVMax(), apex, 1e-12) << upper;
    EXPECT_EQ(upper ? s->getVMax() : s->getVMin(), upper ? hi : lo) << upper;
    const int poleSide = upper ? kVornSideVMin : kVornSideVMax;
    EXPECT_TRUE(s->isSingularity(poleSide, 1e-9)) << upper;
    EXPECT_FALSE(s->isSingularity(kVornSideVMin + kVornSideVMax - poleSide, 1e-9)) << upper;
    EXPECT_TRUE(s->axisCrossings(1e-9).empty()) << upper;
    const VornTransform m = tilted();
    for (double dz : {0.0, 1e-8, upper ? -1e-8 : 1e-8}) {
      const double l[3] = {3e-9, 0, 2 + dz};
      double p[3], uv[2], dist = -1;
      vorn_transform_apply_point(p, &m, l);
      ASSERT_TRUE(s->solve(uv, &dist, p, 1e-7)) << upper << " " << dz;
      EXPECT_EQ(uv[0], kU) << upper << " " << dz;
      EXPECT_NEAR(uv[1], apex, 1e-12) << upper << " " << dz;
    }
    // Points of the kept nappe solve as before.
    for (double f : {0.2, 0.7}) {
      const double v = s->getVMin() + f * (s->getVMax() - s->getVMin());
      double p[3], uv[2], dist;
      ASSERT_TRUE(s->evalUV(p, 2.0, v));
      ASSERT_TRUE(s->solve(uv, &dist, p, 1e-9));
      EXPECT_NEAR(uv[0], 2.0, 1e-7);
      EXPECT_NEAR(uv[1], v, 1e-7);
    }
  }
  // Round a closed profile the face's span may run across its seam: both ends are poles then.
  for (bool acrossSeam : {false, true}) {
    auto s = crossed_torus();
    const std::vector<double> t = s->axisCrossings(1e-9);
    ASSERT_EQ(t.size(), 2u);
    double inside;
    if (acrossSeam)
      inside = 0.5 * (s->getVMin() + t[0]);
    else
      inside = 0.5 * (t[0] + t[1]);
    double before[3];
    local_point(before, *s, 0.0, inside);
    ASSERT_TRUE(s->keepSpanAround(inside, t)) << acrossSeam;
    EXPECT_FALSE(s->isVClosed()) << acrossSeam;
    EXPECT_TRUE(s->isSingularity(kVornSideVMin, 1e-9)) << acrossSeam;
    EXPECT_TRUE(s->isSingularity(kVornSideVMax, 1e-9)) << acrossSeam;
    // The kept span holds the point the face was told by, on the same sheet.
    double p[3], uv[2], dist;
    const VornTransform m = tilted();
    vorn_transform_apply_point(p, &m, before);
    ASSERT_TRUE(s->solve(uv, &dist, p, 1e-9)) << acrossSeam;
    EXPECT_LT(dist, 1e-8) << acrossSeam;
  }
}

TEST(SweptSurfaces, ExtrusionOfACollapsedCurveFailsWithUnsetDistance) {
  const double d[3] = {0, 0, 1};
  VornNurbs seg = curve_in(VornTransform(), {{0, 0, 0}, {1, 0, 0}}, 1);
  VornNurbs shortPiece;
  ASSERT_TRUE(seg.trim1(shortPiece, 0.5, 0.5 + 1e-12));
  VornSurfaceOfLinearExtrusion s(d, shortPiece);
  double uv[2], dist = 0;
  const double x[3] = {3, 3, 3};
  EXPECT_FALSE(s.solve(uv, &dist, x, 1e-6));
  EXPECT_EQ(dist, kU);
}

TEST(SweptSurfaces, ExtrusionReportsTheDistanceOfAPointOffTheSurface) {
  auto w = wave();
  double p[3], uv[2], dist = -1;
  ASSERT_TRUE(w->evalUV(p, 0.4, 0.5));
  double n[3];
  ASSERT_TRUE(w->evalNormalUV(n, 0.4, 0.5));
  for (int k = 0; k < 3; ++k) p[k] += 0.01 * n[k];
  ASSERT_TRUE(w->solve(uv, &dist, p, 1e-8));
  EXPECT_NEAR(dist, 0.01, 0.02);
  EXPECT_GT(dist, 0.0);
}

// A coarse tolerance only bounds how far the point may lie off the surface: the parameters solved
// are exact, so boundary points closer together than the tolerance keep their order along the face.
TEST(SweptSurfaces, SearchedSurfacesSolveExactParametersAtACoarseTolerance) {
  std::unique_ptr<VornSurfaceWithSolver> surfaces[] = {wave(), dome()};
  for (const auto& s : surfaces) {
    const double u0 = s->getUMin() + 0.3 * (s->getUMax() - s->getUMin());
    const double v = s->hasVMin() ? s->getVMin() + 0.6 * (s->getVMax() - s->getVMin()) : 0.7;
    for (double tol : {1e-3, 0.1, 0.5}) {
      double previous = -1e300;
      for (int k = 0; k < 5; ++k) {
        // Along u on the extrusion (its curve), along v on the surface of revolution (its profile).
        const bool alongU = s.get() == surfaces[0].get();
        const double at[2] = {alongU ? u0 + 1e-4 * k : 1.0, alongU ? v : v + 1e-4 * k};
        double p[3], uv[2], dist = -1;
        ASSERT_TRUE(s->eval(p, at));
        ASSERT_TRUE(s->solve(uv, &dist, p, tol));
        EXPECT_NEAR(uv[0], at[0], 1e-9) << "tol " << tol;
        EXPECT_NEAR(uv[1], at[1], 1e-9) << "tol " << tol;
        const double along = alongU ? uv[0] : uv[1];
        EXPECT_GT(along, previous) << "tol " << tol;
        previous = along;
      }
    }
  }
}

TEST(SweptSurfaces, LineBoxTest) {
  VornBox3 box;
  vorn_box3_add_xyz(&box, 0, 0, 0);
  vorn_box3_add_xyz(&box, 1, 1, 1);
  struct Row { double p[3], d[3]; bool hit; double dist; } rows[] = {
      {{0.5, 0.5, 0.5}, {0, 0, 1}, true, 0},
      {{0.5, 0.5, 5}, {0, 0, 1}, true, 0},
      {{3, 0.5, 0}, {0, 0, 1}, false, 2},
      {{3, 0.5, 0}, {0, 1e-12, 0}, false, kU},
  };
  for (const Row& r : rows) {
    double dist = -1;
    EXPECT_EQ(vorn_line_box_test(r.p, r.d, box, 1e-9, &dist), r.hit);
    if (!r.hit) {
      if (r.dist == kU) EXPECT_EQ(dist, kU); else EXPECT_NEAR(dist, r.dist, 1e-6);
    }
  }
}

TEST(SplineSurfaces, WrapsParametersIntoTheRange) {
  auto b = nurbs(bump_spline());
  const double lo = b->getUMin(), w = b->getUMax() - lo;
  double p[3], q[3];
  ASSERT_TRUE(b->evalUV(p, lo + 1.25 * w, 0.5));
  ASSERT_TRUE(b->evalUV(q, lo + 0.25 * w, 0.5));
  EXPECT_LT(vorn_pt3_distance(p, q), 1e-12);
  ASSERT_TRUE(b->evalUV(p, lo - 0.5 * w, 0.5));
  ASSERT_TRUE(b->evalUV(q, lo + 0.5 * w, 0.5));
  EXPECT_LT(vorn_pt3_distance(p, q), 1e-12);
}

// A parameter a rounding step outside the range (a face's box computed from the knots) lies on the
// near side: wrapped by a whole range it came out on the far side of an open surface, and the face's
// sampling split that cell without end.
TEST(SplineSurfaces, ParametersJustOutsideTheRangeStayOnTheNearSide) {
  auto b = nurbs(bump_spline());
  const double us = b->getUMin(), ue = b->getUMax(), vs = b->getVMin(), ve = b->getVMax();
  const struct {
    double u, v, nearU, nearV;
  } cases[] = {
      {std::nextafter(us, -1.0), 0.5, us, 0.5},     {std::nextafter(ue, 2.0), 0.5, ue, 0.5},
      {0.5, std::nextafter(vs, -1.0), 0.5, vs},     {0.5, std::nextafter(ve, 2.0), 0.5, ve},
      {us - 1e-12, ve + 1e-12, us, ve},             {ue + 1e-12, vs - 1e-12, ue, vs},
  };
  for (const auto& c : cases) {
    double p[3], q[3];
    ASSERT_TRUE(b->evalUV(p, c.u, c.v));
    ASSERT_TRUE(b->evalUV(q, c.nearU, c.nearV));
    EXPECT_LT(vorn_pt3_distance(p, q), 1e-9) << c.u << " " << c.v;
  }
}

TEST(SplineSurfaces, BadSideIsReported) {
  auto b = nurbs(bump_spline());
  bool answer = true;
  const std::string text = capture_messages([&] { answer = b->isSingularity(16, 1); });
  EXPECT_FALSE(answer);
  EXPECT_NE(text.find("isSingularity: bad edge: 16"), std::string::npos);
}

TEST(SplineSurfaces, ClosedFlagsGiveSeamCrossings) {
  auto s = nurbs(sphere_spline());
  EXPECT_TRUE(s->uClosedFlag);
  EXPECT_FALSE(s->vClosedFlag);
  const double lo = s->getUMin(), w = s->getUMax() - lo, v = (s->getVMin() + s->getVMax()) / 2;
  const double a[2] = {lo + 0.05 * w, v}, b[2] = {lo + 0.95 * w, v};
  EXPECT_EQ(s->seamCrossing(a, b, 0), 1);
  EXPECT_EQ(s->seamCrossing(b, a, 0), 2);
}

TEST(OffsetSurfaces, WarnsOnceWhenAPointCannotBeMetAndTellsTheCaller) {
  VornOffsetSurface o(nurbs(bump_spline()).release(), 0.2);
  std::unique_ptr<VornSurfaceSolver> solver(o.makeSolver(1e-6));
  double p[3], n[3], uv[2], dist;
  ASSERT_TRUE(o.evalUV(p, 0.3, 0.6));
  ASSERT_TRUE(o.evalNormalUV(n, 0.3, 0.6));
  double off[3] = {p[0] + 0.05 * n[0], p[1] + 0.05 * n[1], p[2] + 0.05 * n[2]};
  const std::string text = capture_messages([&] {
    solver->solve(uv, &dist, off);
    EXPECT_FALSE(solver->lastMetTolerance());
    off[0] += 0.01;
    solver->solve(uv, &dist, off);
  });
  const std::string key = "offset surface: could not find solution within given uncertainty";
  const size_t first = text.find(key);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(key, first + 1), std::string::npos);
  // A point on the surface is met again: the tolerance was not widened for it.
  ASSERT_TRUE(solver->solve(uv, &dist, p));
  EXPECT_TRUE(solver->lastMetTolerance());
}

TEST(SweptSurfaces, FiniteDifferenceNormalFailuresAreReported) {
  const double zero[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  VornNurbs dot = curve_in(VornTransform(), {{1, 1, 1}, {1, 1, 1}}, 1);
  VornNurbs line = curve_in(VornTransform(), {{0, 0, 0}, {1, 0, 0}}, 1);
  struct Row { const char* name; VornNurbs curve; const double* d; const char* message; } rows[] = {
      {"no sweep", line, zero, "Could not eval normal: possible singularity in V"},
      {"nothing at all", dot, zero, "Could not eval normal: U and V failed"},
      {"collapsed curve", dot, up, "Could not eval normal: failed to update du"},
  };
  for (Row& r : rows) {
    VornSurfaceOfLinearExtrusion s(r.d, r.curve);
    double n[3];
    bool ok = true;
    const std::string text = capture_messages([&] { ok = s.evalNormalUV(n, 0.5, 0.0); });
    EXPECT_FALSE(ok) << r.name;
    EXPECT_NE(text.find(r.message), std::string::npos) << r.name << ": " << text;
  }
}

// At the pole of a profile starting on the axis the u difference vanishes; the normal is taken a
// little way along the profile, so it continues the normals next to the pole.
TEST(SweptSurfaces, RevolutionHasANormalAtItsPole) {
  auto d = dome();
  const double w = d->getVMax() - d->getVMin();
  for (double u : {0.0, 1.0, 4.0}) {
    double n[3], m[3];
    ASSERT_TRUE(d->evalNormalUV(n, u, d->getVMin()));
    ASSERT_TRUE(d->evalNormalUV(m, u, d->getVMin() + 0.01 * w));
    EXPECT_GT(vorn_vec3_dot(n, m), 0.99) << u;
  }
}

TEST(SplineSurfaces, EmptySplineMakesAnInvalidSurfaceWithoutSolver) {
  capture_messages([] {
    VornNurbsSurface s(VornNurbs(), 1e-6, 0, true);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.makeSolver(1e-6), nullptr);
  });
}

// Near a pole many patches hold the point and halving branches; with a tolerance the patches can
// never meet, the search must still end, and say that it did not meet it.
TEST(OffsetSurfaces, SearchEndsWhereTheToleranceCannotBeMet) {
  VornOffsetSurface o(new VornSphericalSurface(tilted(), 2, 0), 0.5);
  std::unique_ptr<VornSurfaceSolver> solver(o.makeSolver(1e-14));
  double pole[3], uv[2], dist;
  ASSERT_TRUE(o.evalUV(pole, 0.0, -kPi / 2));
  const double far[3] = {100, 100, 100};
  capture_messages([&] {
    solver->solve(uv, &dist, pole);
    solver->solve(uv, &dist, far);
  });
  EXPECT_FALSE(solver->lastMetTolerance());
}

}  // namespace
