// Closed parameter polygons that cross themselves and those that do not.
#include "vorn/mesh/uv/uv_loop_crossing.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "vorn/mesh/uv/uv_loop.h"

namespace {

VornUVLoop loop_of(const std::vector<std::pair<double, double>>& points) {
  VornUVLoop loop;
  for (const auto& p : points) {
    VornUVNode n;
    n.uv[0] = p.first, n.uv[1] = p.second;
    loop.nodes.push_back(n);
  }
  return loop;
}

const struct {
  const char* name;
  std::vector<std::pair<double, double>> points;
  bool crosses;
} kLoops[] = {
    {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false},
    {"bow-tie", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, true},
    // Its closing side (back to the first point) is the one that crosses.
    {"bow-tie crossed by its closing side", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, -1}}, true},
    {"L with a notch", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, false},
    // A corner of one side resting on another side: the loop touches itself.
    {"loop touching itself", {{0, 0}, {2, 0}, {2, 2}, {1, 0}, {0, 2}}, true},
    // Vertical sides share their u range with all others; none of them meet.
    {"comb", {{0, 0}, {4, 0}, {4, 2}, {3, 2}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, false},
};

TEST(UVLoopCrossing, FindsSidesThatMeetOtherThanAtTheirSharedCorners) {
  for (const auto& c : kLoops) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vorn_uv_loop_crosses_itself(loop_of(c.points)), c.crosses);
  }
}

}  // namespace
