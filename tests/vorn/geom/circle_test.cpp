// The circle curve (parameters, sampling, box) and the circle and axis utilities.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "vorn/geom/VornCurveCircle.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/circle_axis.h"
#include "vorn/geom/points.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Passes no marks array and copies the parameters out, so tests can compare whole vectors. A
// refused call is recorded as a failure, yet the copy is still returned.
std::vector<double> sample(const VornCurveCircle& c, double t0, double t1, double tol) {
  VornVec<double> params;
  EXPECT_TRUE(c.sampleParams(&params, nullptr, t0, t1, tol));
  return std::vector<double>(params.begin(), params.end());
}

}  // namespace

TEST(CurveCircle, SampleCounts) {
  const double centre[3] = {0, 0, 0};
  const VornCurveCircle rad(centre, 1.0, kVornUnitRadian);
  // DBL_MIN as the tolerance means none is given, so the step follows from the angle alone: nine
  // steps, ten parameters with both ends.
  std::vector<double> full = sample(rad, 0, 2 * kPi, DBL_MIN);
  ASSERT_EQ(full.size(), 10u);  // steps of 2 pi / 9
  EXPECT_NEAR(full[1], 2 * kPi / 9, 1e-15);
  EXPECT_EQ(full.back(), 2 * kPi);

  const VornCurveCircle deg(centre, 1.0, kVornUnitDegree);
  // Parameters come in the curve's own unit and in the direction asked for, so a range from 90
  // down to 0 yields descending values, here three steps of 30 degrees.
  EXPECT_EQ(sample(deg, 90, 0, DBL_MIN), (std::vector<double>{90, 60, 30, 0}));

  const VornCurveCircle r10(centre, 10.0, kVornUnitRadian);
  const std::vector<double> fine = sample(r10, 0, 1.0, 0.01);
  // The widest angle whose chord stays within 0.01 at radius 10: r * (1 - cos(step / 2)) = 0.01
  // gives cos(step / 2) = 0.999, a step of about 0.0894.
  const double step = 2 * std::acos(0.999);
  // 1 / 0.0894 is about 11.18; adding 0.5 and truncating gives 11, plus 2 makes 13 parameters. The
  // twelve steps of 1/12 have a sagitta near 0.0087, below the 0.01 allowed.
  EXPECT_EQ(fine.size(), static_cast<size_t>(std::trunc(1.0 / step + 0.5) + 2));
  // Every chord stays within the tolerance.
  for (size_t i = 1; i < fine.size(); ++i) EXPECT_LE(10.0 * (1 - std::cos((fine[i] - fine[i - 1]) / 2)), 0.01);

  // A tolerance far below the radius still samples finely (and boundedly), never one chord.
  const std::vector<double> tiny = sample(rad, 0, kPi, 1e-20);
  // In double, 1 - 1e-20 is exactly 1, so the arc cosine alone would give a step of zero. The two
  // bounds demand a count that is large but finite.
  EXPECT_GT(tiny.size(), 1000u);
  EXPECT_LT(tiny.size(), 100000u);
}

TEST(CurveCircle, SampleRefusalsAndMarks) {
  const double centre[3] = {0, 0, 0};
  VornVec<double> params;
  VornVec<uint32_t> marks;
  const VornCurveCircle none(centre, 0.0, kVornUnitRadian);
  // A zero radius is refused before anything is appended: both arrays must still be empty.
  EXPECT_FALSE(none.sampleParams(&params, &marks, 0, 1, DBL_MIN));
  EXPECT_EQ(params.count(), 0u);
  EXPECT_EQ(marks.count(), 0u);
  const VornCurveCircle c(centre, 2.0, kVornUnitRadian);
  // Refused for want of an output array, and next for an infinite end. Neither may leave a mark
  // behind, since the count of two marks further down includes just the accepted calls.
  EXPECT_FALSE(c.sampleParams(nullptr, &marks, 0, 1, DBL_MIN));
  EXPECT_FALSE(c.sampleParams(&params, &marks, 0, INFINITY, DBL_MIN));
  // Two curves share one array; marks hold where each began.
  EXPECT_TRUE(c.sampleParams(&params, &marks, 0, 1, DBL_MIN));
  // The length before the second call is the index where that curve's parameters start, hence the
  // value its mark must hold.
  const uint32_t first = params.count();
  EXPECT_TRUE(c.sampleParams(&params, &marks, 1, 0, DBL_MIN));
  ASSERT_EQ(marks.count(), 2u);
  EXPECT_EQ(marks[0], 0u);
  EXPECT_EQ(marks[1], first);
  EXPECT_EQ(params[first], 1.0);
}

TEST(CurveCircle, ParamOfAndEval) {
  const double centre[3] = {1, 2, 0};
  const VornCurveCircle rad(centre, 2.0, kVornUnitRadian);
  const VornCurveCircle deg(centre, 2.0, kVornUnitDegree);
  const double below[3] = {1, 0, 0};  // centre + (0, -r, 0)
  EXPECT_NEAR(rad.paramOf(below), 1.5 * kPi, 1e-15);
  EXPECT_NEAR(deg.paramOf(below), 270.0, 1e-12);
  // The angle 1.5 pi lies outside a range that ends at pi, and DBL_MIN is the answer for no
  // parameter. As a range limit, DBL_MIN leaves that side open.
  EXPECT_EQ(rad.paramOf(below, DBL_MIN, kPi, DBL_MIN), DBL_MIN);
  EXPECT_EQ(rad.paramOf(below, DBL_MIN, DBL_MIN, 1e-9), 1.5 * kPi);
  // This point is 2.5 from the centre while the radius is 2, a miss of 0.5 against a tolerance of
  // 1e-3.
  const double off[3] = {1, -0.5, 0};
  EXPECT_EQ(rad.paramOf(off, DBL_MIN, DBL_MIN, 1e-3), DBL_MIN);  // not on the circle
  EXPECT_EQ(rad.paramOf(centre), DBL_MIN);                       // the centre has no angle
  const double justBelowX[3] = {3, 2 - 1e-300, 0};
  EXPECT_EQ(rad.paramOf(justBelowX), 0.0);  // [0, 2 pi): never a full turn

  for (double t : {0.0, 0.3, 2.0, 4.5, 6.0}) {
    double p[3];
    ASSERT_TRUE(rad.eval(p, nullptr, nullptr, t));
    EXPECT_NEAR(rad.paramOf(p), t, 1e-12) << t;
    ASSERT_TRUE(deg.eval(p, nullptr, nullptr, t * 57.29577951308232));
    EXPECT_NEAR(deg.paramOf(p), t * 57.29577951308232, 1e-10) << t;
  }
  EXPECT_EQ(deg.endParam(), 360.0);
  EXPECT_EQ(rad.kind(), 1);

  VornBox3 box;
  EXPECT_TRUE(rad.addToBox(&box, 0, 2 * kPi));
  // Sampled at a chord tolerance of 1 percent of the radius: within it of the true box.
  EXPECT_NEAR(box.xmin, -1.0, 0.02);
  EXPECT_NEAR(box.ymax, 4.0, 0.02);
  // The sample at t = 0 lands on centre x + r = 3 itself, so this side is exact while the others
  // may fall short by the sagitta.
  EXPECT_EQ(box.xmax, 3.0);
}

TEST(CircleAxis, CircleThroughPoints) {
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
  double centre[3], radius = 0, normal[3];
  // The normal follows the order of the points: a, b, c turn counterclockwise seen from +z, and
  // the reversed order below flips its sign.
  ASSERT_EQ(vorn_circle_through_points(centre, &radius, normal, a, b, c), 1);
  EXPECT_NEAR(vorn_vec3_length(centre), 0.0, 1e-15);
  EXPECT_NEAR(radius, 1.0, 1e-15);
  EXPECT_NEAR(normal[2], 1.0, 1e-15);
  ASSERT_EQ(vorn_circle_through_points(centre, &radius, normal, c, b, a), 1);
  EXPECT_NEAR(normal[2], -1.0, 1e-15);

  const double p[3] = {3, 4, 5}, q[3] = {1, 1, 1}, r[3] = {2, 2, 2};
  // Coincident points do not fix a circle, whether the first two agree or the first and the last.
  EXPECT_EQ(vorn_circle_through_points(centre, &radius, normal, p, p, q), 0);
  EXPECT_EQ(vorn_circle_through_points(centre, &radius, normal, q, r, q), 0);
  const double s[3] = {3, 3, 3};
  // Three points on one line have no circle of finite radius.
  EXPECT_EQ(vorn_circle_through_points(centre, &radius, normal, q, r, s), 0);

  // An off-origin tilted circle: every point lies at the radius from the centre.
  const double p1[3] = {5, 1, 2}, p2[3] = {1, 7, -1}, p3[3] = {-2, 0, 4};
  ASSERT_EQ(vorn_circle_through_points(centre, &radius, normal, p1, p2, p3), 1);
  for (const double* pt : {p1, p2, p3}) EXPECT_NEAR(vorn_pt3_distance(pt, centre), radius, 1e-12);
}

TEST(CircleAxis, PointAngle) {
  const double n[3] = {0, 0, 1}, r[3] = {1, 0, 0}, centre[3] = {0, 0, 0};
  struct Case {
    double x, y;
    double angle;
  } const cases[] = {
      {0, 1, kPi / 2},
      {std::cos(11 * kPi / 6), std::sin(11 * kPi / 6), 11 * kPi / 6},
      {-1, 0, kPi},
      {1, 0, DBL_MIN},  // along the reference itself
  };
  for (const Case& c : cases) {
    const double a[3] = {c.x, c.y, 0};
    const double got = vorn_circle_point_angle(n, r, a, centre);
    // DBL_MIN is compared exactly, because a nearness check of 1e-7 would also accept a plain 0.
    if (c.angle == DBL_MIN) {
      EXPECT_EQ(got, DBL_MIN);
    } else {
      EXPECT_NEAR(got, c.angle, 1e-7) << c.x << " " << c.y;
    }
  }
  const double outOfPlane[3] = {0, 0.1, 1};
  EXPECT_EQ(vorn_circle_point_angle(n, r, outOfPlane, centre), DBL_MIN);
}

TEST(CircleAxis, ProjectFootRevolveAndRange) {
  const double c[3] = {0, 0, 0}, axis[3] = {0, 0, 2};
  double out[3];
  const double tilted[3] = {3, 4, 7};
  // The axis has length 2, so it has to be normalised. Dropping the axial 7 leaves (3, 4) of
  // length 5, scaled to radius 2: (1.2, 1.6).
  vorn_circle_project_point(out, c, axis, 2.0, tilted, 1e-9);
  EXPECT_NEAR(out[0], 1.2, 1e-15);
  EXPECT_NEAR(out[1], 1.6, 1e-15);
  EXPECT_EQ(out[2], 0.0);
  const double onAxis[3] = {0, 0, 5};
  // A point on the axis has no radial direction to scale, so it comes back unchanged instead of
  // dividing by zero.
  vorn_circle_project_point(out, c, axis, 2.0, onAxis, 1e-9);
  EXPECT_EQ(out[2], 5.0);
  const double near[3] = {2.0 + 1e-12, 0, 0};
  vorn_circle_project_point(out, c, axis, 2.0, near, 1e-9);
  EXPECT_EQ(out[0], near[0]);  // already on the circle

  double foot[3], t = 0;
  const double d[3] = {0, 0, 1}, p[3] = {3, 4, 5}, o[3] = {1, 1, 1};
  EXPECT_EQ(vorn_axis_foot(foot, &t, d, p, o), foot);
  // t is the projection of p - o on d: (2, 3, 4) . (0, 0, 1) = 4, and the foot is o + 4 d = (1, 1,
  // 5).
  EXPECT_EQ(t, 4.0);
  EXPECT_EQ(foot[0], 1.0);
  EXPECT_EQ(foot[2], 5.0);

  VornBox3 box;
  vorn_box3_add_revolved_point(&box, c, axis, 1, 0, 3);
  EXPECT_EQ(box.xmin, -1.0);
  EXPECT_EQ(box.ymin, -1.0);
  EXPECT_EQ(box.ymax, 1.0);
  EXPECT_EQ(box.zmax, 3.0);
  VornBox3 swept;
  const VornBox3 block{1, 1, 0, 2, 2, 1};
  vorn_box3_add_revolved_box(&swept, &block, c, axis);
  EXPECT_NEAR(swept.xmin, -2.0, 1e-15);
  EXPECT_NEAR(swept.ymax, 2.0, 1e-15);

  double low = 0, high = 0;
  const VornBox3 unitX{0, -5, -5, 1, 5, 5};
  const double start[3] = {0, 0, 0}, dir[3] = {1, 0.1, 0};
  // x is the dominant direction: the line meets x = 0 and x = 1 at t = 0 and 1, and the range
  // reaches 2 beyond each.
  vorn_line_param_range_in_box(&low, &high, start, dir, &unitX);
  EXPECT_EQ(low, -2.0);
  EXPECT_EQ(high, 3.0);
  const double back[3] = {-1, 0, 0};
  vorn_line_param_range_in_box(&low, &high, start, back, &unitX);
  // Going backwards, the crossings are t = 0 and -1; they are put in ascending order before the
  // same widening.
  EXPECT_EQ(low, -3.0);
  EXPECT_EQ(high, 2.0);
  vorn_line_param_range_in_box(&low, &high, start, dir, nullptr);
  // Without a box the range collapses to a single value.
  EXPECT_EQ(low, high);
}

TEST(CurveSlot, EmptyAndDeletedSlots) {
  VornCurveImpl* slot = nullptr;
  double p[3];
  VornBox3 box;
  EXPECT_EQ(vorn_curve_eval(&slot, p, 0.0), 0);
  EXPECT_EQ(vorn_curve_add_to_box(&slot, &box), 0);
  EXPECT_FALSE(vorn_curve_reverse(&slot));
  vorn_curve_delete(&slot);  // nothing for an empty slot

  struct Line : VornCurveImpl {
    bool eval(double* out, double t) const override {
      out[0] = t, out[1] = out[2] = 0;
      return true;
    }
    bool addToBox(VornBox3*) const override { return true; }
    int sampleParams(VornVec<double>*, double, int) const override { return 0; }
    double closestParam(const double*, double) const override { return DBL_MIN; }
  };
  slot = new Line();
  EXPECT_TRUE(vorn_curve_reverse(&slot));
  EXPECT_TRUE(slot->sense);
  // Reversing sets the flag alone: evaluation through the slot still passes 2.5 on unchanged.
  EXPECT_EQ(vorn_curve_eval(&slot, p, 2.5), 1);
  EXPECT_EQ(p[0], 2.5);
  vorn_curve_delete(&slot);
  EXPECT_EQ(slot, nullptr);  // never left pointing at a deleted curve
}
