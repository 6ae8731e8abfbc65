// The table of recent angles answers exactly what std::sin and std::cos answer, whatever it holds.
#include "vorn/geom/recent_angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Angles met again after others (hits), many more than either table holds (evictions), the two
// zeros (equal as values, not as sines), a NaN and huge and tiny values; through the small table
// and the one of patch sides.
TEST(RecentAngles, AnswersAsTheLibraryDoesInAnyOrder) {
  std::vector<double> angles = {0.0, -0.0, 0.0, -0.0, 1.5, -1.5, 1e300, -1e-300, 3.141592653589793,
                                std::numeric_limits<double>::quiet_NaN(), 1.5};
  for (int i = 0; i < 600; ++i) angles.push_back(0.001 * (i % 137) - 2.0 + (i % 3 == 0 ? 1e-12 : 0.0));
  for (int i = 0; i < 12000; ++i) angles.push_back(0.0013 * (i % 9973) - 1.0);
  for (auto sincos : {vorn_sincos_recent, vorn_sincos_line}) {
    for (int round = 0; round < 3; ++round) {
      for (double a : angles) {
        double s = 7.0, c = 7.0;
        sincos(a, &s, &c);
        if (std::isnan(a)) {
          EXPECT_TRUE(std::isnan(s) && std::isnan(c));
          continue;
        }
        EXPECT_EQ(bitsOf(s), bitsOf(std::sin(a))) << a;
        EXPECT_EQ(bitsOf(c), bitsOf(std::cos(a))) << a;
      }
    }
  }
}

}  // namespace
