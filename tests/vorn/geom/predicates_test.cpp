// Tests of the exact-sign predicates on inputs where rounded evaluation gets the sign wrong.
#include "vorn/geom/predicates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int sign(double x) { return (x > 0.0) - (x < 0.0); }

}  // namespace

// Points a hair off the line y = x, seen from (12, 12) and (24, 24): the exact turn is
// 12 (py - px), whose sign rounding loses for most of them.
TEST(Predicates, OrientationNearALineHasTheExactSign) {
  const double b[2] = {12.0, 12.0}, c[2] = {24.0, 24.0};
  const double ulp = std::ldexp(1.0, -53);
  int roundedWrong = 0;
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      const double a[2] = {0.5 + i * ulp, 0.5 + j * ulp};
      const int expected = sign(a[1] - a[0]);
      EXPECT_EQ(sign(vorn_orient2d(a, b, c)), expected) << i << " " << j;
      EXPECT_EQ(sign(vorn_orient2d(b, c, a)), expected) << i << " " << j;
      const double rounded = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      roundedWrong += sign(rounded) != expected;
    }
  }
  EXPECT_GT(roundedWrong, 0) << "the cases no longer test the exact path";
}

// Cocircular points (integer points of a circle, scaled by powers of two so they stay exact) give
// zero; moving the fourth by one unit in the last place inwards or outwards gives the side.
TEST(Predicates, InCircleOfCocircularPointsAndTheirNeighbours) {
  struct Case {
    double a[2], b[2], c[2], d[2];
  };
  const Case cases[] = {
      {{1, 0}, {0, 1}, {-1, 0}, {0, -1}},
      {{5, 0}, {3, 4}, {-4, 3}, {-3, -4}},
      {{25, 0}, {7, 24}, {-20, 15}, {15, -20}},
      // d next to a, far from b and c: the lifts (squared distances to d) differ by a factor of
      // about forty, where a bound built from the lifts alone is far from the permanent.
      {{25, 0}, {-7, 24}, {-24, 7}, {24, -7}},
  };
  for (const Case& k : cases) {
    for (double scale : {1.0, std::ldexp(1.0, -30), std::ldexp(1.0, 40)}) {
      for (double shift : {0.0, 1024.0}) {
        SCOPED_TRACE(testing::Message() << k.a[0] << " scale " << scale << " shift " << shift);
        auto at = [&](const double* p, double* out) {
          out[0] = p[0] * scale + shift * scale;
          out[1] = p[1] * scale;
        };
        double a[2], b[2], c[2], d[2];
        at(k.a, a), at(k.b, b), at(k.c, c), at(k.d, d);
        EXPECT_EQ(vorn_incircle(a, b, c, d), 0.0);
        EXPECT_EQ(vorn_incircle(b, c, d, a), 0.0);
        // d moved towards the centre (shift, 0) along y, then away from it.
        const double in[2] = {d[0], std::nextafter(d[1], 0.0)};
        const double out[2] = {d[0], std::nextafter(d[1], d[1] * 2.0)};
        EXPECT_GT(vorn_incircle(a, b, c, in), 0.0);
        EXPECT_LT(vorn_incircle(a, b, c, out), 0.0);
        // Clockwise a, b, c turn the answer round.
        EXPECT_LT(vorn_incircle(c, b, a, in), 0.0);
      }
    }
  }
}
