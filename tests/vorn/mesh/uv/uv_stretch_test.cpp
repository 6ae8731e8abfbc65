// The map of v into the triangulation's plane: monotone, continuous and exact at its ends whatever
// cells it is built from, and stretching each band so its cells come out near square there.
#include "vorn/mesh/uv/uv_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/mesh/uv/uv_sampling.h"

namespace {

const double kPi = 3.14159265358979323846;

// Cells (centre u, v and sides) of one shape in rows across [v0, v1].
struct Cells {
  std::vector<double> at, sides;
  void row(double v, double su, double sv) {
    for (int k = 0; k < 3; ++k) at.insert(at.end(), {0.5 + k, v}), sides.insert(sides.end(), {su, sv});
  }
};

struct StretchCase {
  const char* name;
  double v0, v1;
  int bands;
  Cells cells;
  double fallback;
  // Expected stretch near the low and the high end of the range.
  double lowSlope, highSlope;
};

Cells rows(double v0, double v1, int n, double (*ratio)(double)) {
  Cells c;
  for (int k = 0; k < n; ++k) {
    const double v = v0 + (k + 0.5) * (v1 - v0) / n;
    c.row(v, ratio(v) * 0.01, 0.01);
  }
  return c;
}

std::vector<StretchCase> cases() {
  return {
      // No usable cell: v times the whole-face factor.
      {"no cells", -1.0, 3.0, 8, Cells{}, 2.5, 2.5, 2.5},
      {"cells of no size", 0.0, 1.0, 4, [] { Cells c; c.row(0.5, 0.0, 0.1); return c; }(), 0.5, 0.5, 0.5},
      // One shape everywhere: one stretch everywhere.
      {"uniform", 0.0, 2.0, 16, rows(0.0, 2.0, 64, [](double) { return 3.0; }), 1.0, 3.0, 3.0},
      // Cells four times wider at the top than at the bottom: v is stretched four times as much there.
      {"growing", 0.0, 1.0, 16, rows(0.0, 1.0, 64, [](double v) { return v < 0.5 ? 1.0 : 4.0; }), 1.0, 1.0, 4.0},
      // Cells only in the middle: the end bands take the stretch of the nearest band with cells.
      {"middle only", 10.0, 20.0, 10, [] { Cells c; c.row(15.0, 0.2, 0.1); return c; }(), 7.0, 2.0, 2.0},
      // One band: the geometric mean of its cells.
      {"one band", 0.0, 1.0, 1, [] { Cells c; c.row(0.3, 0.1, 0.1); c.row(0.7, 0.4, 0.1); return c; }(), 1.0, 2.0, 2.0},
  };
}

TEST(UVStretch, MonotoneContinuousAndExactAtItsEnds) {
  for (const StretchCase& c : cases()) {
    SCOPED_TRACE(c.name);
    VornVStretch s;
    s.build(c.v0, c.v1, c.bands, c.cells.at, c.cells.sides, c.fallback);
    EXPECT_EQ(s.forward(c.v0), s.lowImage());
    EXPECT_EQ(s.forward(c.v1), s.highImage());
    EXPECT_EQ(s.back(s.lowImage()), c.v0);
    EXPECT_EQ(s.back(s.highImage()), c.v1);
    EXPECT_NEAR(s.slopeAt(c.v0), c.lowSlope, 1e-9 * c.lowSlope);
    EXPECT_NEAR(s.slopeAt(c.v1), c.highSlope, 1e-9 * c.highSlope);
    // Past the ends, and at every step across the range (band edges included), the map rises,
    // its steps match its slopes, and the way back finds the v again.
    const double span = c.v1 - c.v0;
    const int steps = 1000;
    double before = s.forward(c.v0 - 0.5 * span);
    for (int k = -499; k <= steps + 500; ++k) {
      const double v = c.v0 + span * k / steps;
      const double w = s.forward(v);
      EXPECT_GT(w, before) << v;
      EXPECT_LE(w - before, 1.0000001 * std::max(s.slopeAt(v), s.slopeAt(v - span / steps)) * span / steps) << v;
      EXPECT_NEAR(s.back(w), v, 1e-12 * (std::fabs(c.v0) + span)) << v;
      before = w;
    }
  }
}

// The finest cells of a torus are several times wider than high on its inner rim and near square on
// its outer one (in parameters, by the tube's angle): one stretch for the whole face leaves many of
// them squashed, the bands' stretch makes them near square everywhere.
TEST(UVStretch, SampledCellsComeOutNearSquare) {
  struct SurfaceCase {
    const char* name;
    VornSurface* surface;
    double box[4];
  };
  const SurfaceCase surfaces[] = {
      {"torus", new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9), {0, 0, 2 * kPi, 2 * kPi}},
      {"sphere", new VornSphericalSurface(VornTransform(), 5.0, 1e-9), {0, -kPi / 2, 2 * kPi, kPi / 2}},
  };
  for (const SurfaceCase& c : surfaces) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VornSurface> surface(c.surface);
    VornUVSampler sampler(surface.get(), 1e-4, 0.995);
    ASSERT_TRUE(sampler.sample(c.box)) << sampler.failure();
    VornVStretch s;
    s.build(c.box[1], c.box[3], VornVStretch::bandsFor(sampler.cellsV), sampler.samples, sampler.cellSides,
            sampler.vFactor);
    // Mean squash (|log2| of width over height) of the samples' cells, in the plane of one
    // stretch and of the bands'.
    double wholeFace = 0.0, banded = 0.0;
    for (size_t k = 0; k < sampler.samples.size(); k += 2) {
      const double su = sampler.cellSides[k], sv = sampler.cellSides[k + 1], v = sampler.samples[k + 1];
      wholeFace += std::fabs(std::log2(su / (sv * sampler.vFactor)));
      banded += std::fabs(std::log2(su / (sv * s.slopeAt(v))));
    }
    const double cells = static_cast<double>(sampler.samples.size() / 2);
    // The one stretch squashes them about 2:1 on the torus and 1.5:1 on the sphere on average.
    EXPECT_GT(wholeFace / cells, 0.5);
    EXPECT_LT(banded / cells, 0.35);
  }
}

}  // namespace
