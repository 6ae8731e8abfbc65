// Reals with the unset marker, points and vectors, boxes and the polygon test.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/points.h"
#include "vorn/geom/polygon2.h"

// DBL_MIN marks an unset number and equals only itself: a tolerance of 1.0 covers its distance
// from 0, yet the answer must be false. The strict row is reliable because 1.5 - 1.0 is exactly
// 0.5 in binary.
TEST(Reals, EqualAndZeroRespectUnset) {
  struct Case {
    double a, b, tol;
    bool equal;
  } const cases[] = {
      {DBL_MIN, DBL_MIN, 1e-9, true},  // exact equality first
      {DBL_MIN, 0.0, 1.0, false},
      {0.0, DBL_MIN, 1.0, false},
      {1.0, 1.5, 0.5, false},  // strict
      {1.0, 1.4, 0.5, true},
      {-3.0, -3.0, 0.0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(vorn_real_equal(c.a, c.b, c.tol), c.equal) << c.a << " " << c.b;
  EXPECT_FALSE(vorn_real_is_zero(DBL_MIN, 1.0));
  EXPECT_TRUE(vorn_real_is_zero(-0.5, 1.0));
  EXPECT_FALSE(vorn_real_is_zero(1.0, 1.0));
}

// Far-off and infinite parameters come back at once: stepping by the period never ended on them.
TEST(Reals, WrapIntoPeriod) {
  // A value a hair above hi comes back as hi, not as 1e-12. 1e20 + 0.5 rounds to 1e20, a whole
  // multiple of the period 2, hence 0. Infinities pass through unchanged.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, lo, hi, want;
  } const cases[] = {
      {2.5, 0.0, 1.0, 0.5},   {-0.25, 0.0, 1.0, 0.75}, {1.0 + 1e-12, 0.0, 1.0, 1.0},
      {1e300, 0.0, 1.0, 0.0}, {-1e300, 0.0, 1.0, 0.0}, {1e20 + 0.5, 0.0, 2.0, 0.0},
      {inf, 0.0, 1e308, inf}, {-inf, 0.0, 1.0, -inf},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vorn_wrap_into(c.x, c.lo, c.hi), c.want) << c.x << " into " << c.lo << ".." << c.hi;
  // NaN compares unequal even to itself, so it can't be a row of the table.
  EXPECT_TRUE(std::isnan(vorn_wrap_into(std::nan(""), 0.0, 1.0)));
}

TEST(Points, VectorsAndNullInputs) {
  // The nines make sure that the zeros checked below were really written.
  double out[3] = {9, 9, 9};
  const double zero[3] = {0, 0, 0};
  vorn_vec3_normalize(out, zero);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[2], 0.0);
  const double v[3] = {3, 0, 4};
  vorn_vec3_scale(out, v, DBL_MIN);  // unset factor copies
  EXPECT_EQ(out[2], 4.0);
  vorn_vec3_normalize(out, v);
  EXPECT_DOUBLE_EQ(out[0], 0.6);
  EXPECT_EQ(vorn_pt3_distance(v, nullptr), 5.0);  // null reads as the origin
  vorn_vec3_diff(nullptr, v, v);                  // null output: nothing
  const double a[3] = {1, 2, 3};
  double c[3] = {4, 5, 6};
  // By hand: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). Storing the first component before
  // reading c[0] would turn the second into 3*(-3) - 6 = -15.
  vorn_vec3_cross(c, a, c);  // out may alias an input
  EXPECT_EQ(c[0], -3.0);
  EXPECT_EQ(c[1], 6.0);
  EXPECT_EQ(c[2], -3.0);

  double foot[2], t = 0;
  const double p1[2] = {0, 0}, p2[2] = {4, 0}, p[2] = {1, 3};
  // t is the fraction of the way from p1 to p2: (1*4 + 3*0) / 16 = 0.25, so the foot lies at x =
  // 0.25 * 4 = 1.
  vorn_pt2_project_on_line(foot, &t, p1, p2, p);
  EXPECT_EQ(t, 0.25);
  EXPECT_EQ(foot[0], 1.0);
  EXPECT_EQ(foot[1], 0.0);
  double n2[2];
  vorn_vec2_normalize(n2, p1);
  EXPECT_EQ(n2[0], 0.0);

  const double list[2] = {7, 8};
  double q[3];
  vorn_pt3_from_list(q, list, 2);
  EXPECT_EQ(q[1], 8.0);
  EXPECT_EQ(q[2], 0.0);
  // q[0] still holds 7 from the list above, so reading 0 shows that a null list writes the origin.
  vorn_pt2_from_list(q, nullptr, 0);
  EXPECT_EQ(q[0], 0.0);
}

TEST(Boxes, UnsetBoxAndGrowth) {
  VornBox2 box;
  const double origin[2] = {0, 0};
  EXPECT_FALSE(vorn_box2_contains(&box, origin, 10.0));
  // One unset coordinate rejects the whole point. Had the 5 been kept, ymax would not be 2 after
  // the next call.
  vorn_box2_add_xy(&box, DBL_MIN, 5);
  EXPECT_FALSE(vorn_box2_is_set(box));
  vorn_box2_add_xy(&box, 1, 2);
  EXPECT_EQ(box.xmin, 1.0);
  EXPECT_EQ(box.ymax, 2.0);

  // Flat x, y pairs, with the length counted in doubles. The unset pair is skipped; taken as a
  // point, it would pull xmin down from 1 to almost 0.
  const double list[] = {1, 1, DBL_MIN, DBL_MIN, 3, -2};
  VornBox2 fromList;
  vorn_box2_add_list(&fromList, list, 6);
  EXPECT_EQ(fromList.xmin, 1.0);
  EXPECT_EQ(fromList.ymin, -2.0);
  EXPECT_EQ(fromList.xmax, 3.0);
  EXPECT_EQ(fromList.ymax, 1.0);
  const double leadingSeparator[] = {DBL_MIN, DBL_MIN, 1, 1, 3, -2};
  VornBox2 again;
  vorn_box2_add_list(&again, leadingSeparator, 6);
  EXPECT_EQ(again.xmin, fromList.xmin);
  EXPECT_EQ(again.ymin, fromList.ymin);
  EXPECT_EQ(again.xmax, fromList.xmax);
  EXPECT_EQ(again.ymax, fromList.ymax);
}

TEST(Boxes, ContainsAndIntersectsWithMargins) {
  const VornBox2 b{0, 0, 1, 1};
  struct Case {
    double x, y, tol;
    bool inside;
  } const cases[] = {
      {1, 1, 0, true},  // boundary included
      {1.1, 0.5, 0, false},
      {1.1, 0.5, 0.1, true},
      {-0.2, 0.5, 0.1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(vorn_box2_contains_xy(&b, c.x, c.y, c.tol), c.inside) << c.x;
  const VornBox2 right{1.05, 0, 2, 1};
  EXPECT_FALSE(vorn_box2_intersects(&b, &right, 0));
  // The gap in x is 1.05 - 1 = 0.05, and a margin that just closes it counts as intersecting.
  EXPECT_TRUE(vorn_box2_intersects(&b, &right, 0.05));
  const VornBox2 unset;
  EXPECT_FALSE(vorn_box2_intersects(&b, &unset, 100));

  VornBox3 b3;
  const VornBox3 unit{0, 0, 0, 1, 1, 1};
  VornTransform shift;
  vorn_transform_set_origin(&shift, 10, 0, 0);
  vorn_box3_add_transformed_box(&b3, &unit, &shift);
  EXPECT_EQ(b3.xmin, 10.0);
  EXPECT_EQ(b3.xmax, 11.0);
  const double inside[3] = {10.5, 0.5, 1.0};
  EXPECT_TRUE(vorn_box3_contains(&b3, inside, 0));
  // The unit box ends at x = 1 and the shifted one starts at 10, so a margin of 9 just reaches and
  // 8.9 falls short.
  EXPECT_TRUE(vorn_box3_intersects(&b3, &unit, 9.0));
  EXPECT_FALSE(vorn_box3_intersects(&b3, &unit, 8.9));
}

TEST(Polygon, EvenOddRule) {
  const double square[] = {0, 0, 1, 0, 1, 1, 0, 1};
  const double in[2] = {0.5, 0.5}, out[2] = {1.5, 0.5};
  EXPECT_TRUE(vorn_polygon2_contains(square, 8, in));
  EXPECT_FALSE(vorn_polygon2_contains(square, 8, out));
  EXPECT_FALSE(vorn_polygon2_contains(square, 0, in));
  // A concave "U": the notch is outside.
  const double u[] = {0, 0, 3, 0, 3, 3, 2, 3, 2, 1, 1, 1, 1, 3, 0, 3};
  // At height 2 a ray to the right from the notch crosses x = 2 and x = 3, an even count, so
  // outside; from the arm it crosses x = 1, 2 and 3, so inside.
  const double notch[2] = {1.5, 2}, arm[2] = {0.5, 2};
  EXPECT_FALSE(vorn_polygon2_contains(u, 16, notch));
  EXPECT_TRUE(vorn_polygon2_contains(u, 16, arm));
}
