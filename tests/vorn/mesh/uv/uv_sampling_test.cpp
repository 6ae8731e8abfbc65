// Sampling of the parameter domain: which cells split which way, which centres become samples,
// the finest cell counts and the v factor they give; and the two small tests it is built on.
#include "vorn/mesh/uv/uv_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "support/fn_surfaces.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/reals.h"

namespace {

VornSurface* plane() {
  const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  return new VornPlanarSurface(o, u, v, n);
}

struct SamplingCase {
  const char* name;
  std::function<VornSurface*()> make;
  double box[4];
  double tol;
  // Expected: interior samples at all; cells along u and along v: 1 exactly one, 0 more, -1 either.
  bool samples;
  int oneAlongU;
  int oneAlongV;
};

const double kPi = 3.14159265358979323846;

const SamplingCase kCases[] = {
    // Flat: the whole box is one cell, and v is stretched to make it square.
    {"plane", plane, {0, 0, 6, 2}, 1e-3, false, 1, 1},
    // Straight along v: split only round it, so no cell is split both ways and none gives a sample.
    {"cylinder", [] { return new VornCylindricalSurface(VornTransform(), 2.0, 1e-9); }, {0, 0, 2 * kPi, 3}, 1e-3,
     false, 0, 1},
    // A full period whose tolerance exceeds nothing but the radius: its u sides have no length, yet
    // their middles lie across the cylinder, so it must still be split.
    {"full period", [] { return new VornCylindricalSurface(VornTransform(), 2.0, 1e-9); }, {0, 0, 2 * kPi, 3}, 1.0,
     false, 0, 1},
    // Half a cylinder, long enough that its corners, centre and diagonal look like one flat strip
    // within the tolerance: only the corner normals, square to the strip's plane, show the bend.
    {"flat-looking half cylinder", [] { return new VornCylindricalSurface(VornTransform(), 1.0, 1e-9); },
     {0, 0, kPi, 100}, 1.5, false, 0, -1},
    // Curved both ways: split both ways, and flat cells' centres are samples.
    {"sphere", [] { return new VornSphericalSurface(VornTransform(), 5.0, 1e-9); }, {0, -kPi / 2, 2 * kPi, kPi / 2},
     1e-2, true, 0, 0},
    {"torus", [] { return new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9); }, {0, 0, 2 * kPi, 2 * kPi}, 1e-2,
     true, 0, 0},
    // Twisted with straight sides: split both ways (split one way only it thinned into slivers as
    // long as the box).
    {"saddle", [] { return fn_surfaces::saddle(); }, {0, 0, 10, 10}, 1e-3, true, 0, 0},
};

TEST(UVSampling, SplitsCellsOnlyWhereTheSurfaceBends) {
  for (const SamplingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VornSurface> s(c.make());
    VornUVSampler sampler(s.get(), c.tol, 0.995);
    ASSERT_TRUE(sampler.sample(c.box)) << sampler.failure();
    EXPECT_EQ(!sampler.samples.empty(), c.samples);
    if (c.oneAlongU >= 0) {
      EXPECT_EQ(sampler.cellsU == 1, c.oneAlongU == 1) << sampler.cellsU;
    }
    if (c.oneAlongV >= 0) {
      EXPECT_EQ(sampler.cellsV == 1, c.oneAlongV == 1) << sampler.cellsV;
    }
    const double width = c.box[2] - c.box[0], height = c.box[3] - c.box[1];
    EXPECT_NEAR(sampler.vFactor, (sampler.cellsV / height) / (sampler.cellsU / width), 1e-12 * sampler.vFactor);
    // Every sample is the centre of a cell of the splitting: inside the box, on the lattice of its
    // cell's sides.
    ASSERT_EQ(sampler.samples.size(), sampler.cellSides.size());
    for (size_t k = 0; k < sampler.samples.size(); k += 2) {
      const double u = sampler.samples[k], v = sampler.samples[k + 1];
      const double su = sampler.cellSides[k], sv = sampler.cellSides[k + 1];
      EXPECT_GT(u, c.box[0]);
      EXPECT_LT(u, c.box[2]);
      EXPECT_GT(v, c.box[1]);
      EXPECT_LT(v, c.box[3]);
      const double iu = (u - c.box[0]) / su - 0.5, iv = (v - c.box[1]) / sv - 0.5;
      EXPECT_NEAR(iu, std::round(iu), 1e-6);
      EXPECT_NEAR(iv, std::round(iv), 1e-6);
    }
  }
}

TEST(UVSampling, PlaneIsOneSquareCell) {
  std::unique_ptr<VornSurface> s(plane());
  VornUVSampler sampler(s.get(), 1e-3, 0.995);
  const double box[4] = {0, 0, 6, 2};
  ASSERT_TRUE(sampler.sample(box));
  EXPECT_DOUBLE_EQ(sampler.vFactor, 3.0);
}

// Centres outside the face are not samples, and cells the face does not reach are not split.
TEST(UVSampling, KeepsOnlyWhatTheFaceAsks) {
  std::unique_ptr<VornSurface> s(new VornSphericalSurface(VornTransform(), 5.0, 1e-9));
  const double box[4] = {0, -kPi / 2, 2 * kPi, kPi / 2};
  VornUVSampler all(s.get(), 1e-2, 0.995);
  ASSERT_TRUE(all.sample(box));
  VornUVSampler half(s.get(), 1e-2, 0.995);
  half.keepCentre = [](double u, double) { return u < kPi; };
  half.placeCell = [](double ua, double, double, double) {
    return ua >= kPi ? VornUVSampler::kOutside : VornUVSampler::kAcross;
  };
  ASSERT_TRUE(half.sample(box));
  EXPECT_GT(half.samples.size(), 0u);
  EXPECT_LT(half.samples.size(), all.samples.size());
  for (size_t k = 0; k < half.samples.size(); k += 2) EXPECT_LT(half.samples[k], kPi);
  // A box wholly inside the face is placed once: its cells and centres are not asked again, and
  // it gives the same samples as a sampling that asks nothing.
  VornUVSampler inside(s.get(), 1e-2, 0.995);
  int placed = 0, kept = 0;
  inside.placeCell = [&](double, double, double, double) { return ++placed, VornUVSampler::kInside; };
  inside.keepCentre = [&](double, double) { return ++kept, false; };
  ASSERT_TRUE(inside.sample(box));
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(inside.samples, all.samples);
  ASSERT_EQ(inside.insideCell.size() * 2, inside.samples.size());
  for (char c : inside.insideCell) EXPECT_EQ(c, 1);
}

// A tolerance far below anything a part needs ends with a message instead of running on (the
// bound is lowered here so the test stays quick).
TEST(UVSampling, RunawayToleranceFails) {
  std::unique_ptr<VornSurface> s(new VornSphericalSurface(VornTransform(), 5.0, 1e-9));
  const double box[4] = {0, -kPi / 2, 2 * kPi, kPi / 2};
  VornUVSampler sampler(s.get(), 1e-12, 0.995);
  sampler.maxCells = 10000;
  EXPECT_FALSE(sampler.sample(box));
  ASSERT_NE(sampler.failure(), nullptr);
  EXPECT_NE(std::string(sampler.failure()).find("more samples"), std::string::npos);
}

// A surface far too large for the tolerance fails once the sampling is large enough to look
// ahead, not after its millions of cells; the look ahead refuses none of the samplings it can
// take: each passes with its bounds set to what it took.
TEST(UVSampling, ForeseesWhatTheSamplingNeeds) {
  const double sphereBox[4] = {0, -kPi / 2, 2 * kPi, kPi / 2}, ringBox[4] = {0, 0, 2 * kPi, 2 * kPi};
  struct Huge {
    const char* name;
    std::function<VornSurface*()> make;
    const double* box;
  } huge[] = {
      {"sphere of radius 1e11", [] { return new VornSphericalSurface(VornTransform(), 1e11, 1e-9); }, sphereBox},
      {"torus of radius 1e7", [] { return new VornToroidalSurface(VornTransform(), 1e7, 5.0, 1e-9); }, ringBox},
  };
  for (const Huge& c : huge) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VornSurface> s(c.make());
    VornUVSampler sampler(s.get(), 1e-2, 0.995);
    sampler.maxSamples = uint64_t(1) << 22;
    uint64_t placed = 0;
    sampler.placeCell = [&](double, double, double, double) { return ++placed, VornUVSampler::kAcross; };
    EXPECT_FALSE(sampler.sample(c.box));
    ASSERT_NE(sampler.failure(), nullptr);
    EXPECT_NE(std::string(sampler.failure()).find("more samples"), std::string::npos);
    EXPECT_LE(placed, sampler.foreseeAfter + 32 * 32);
  }
  for (const SamplingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VornSurface> s(c.make());
    for (double tol : {c.tol, c.tol / 100}) {
      VornUVSampler sampler(s.get(), tol, 0.995);
      ASSERT_TRUE(sampler.sample(c.box)) << sampler.failure();
      VornUVSampler look(s.get(), tol, 0.995);
      look.maxCells = sampler.cellsTested();
      look.maxSamples = sampler.samples.size() / 2;
      EXPECT_TRUE(look.foresees(c.box)) << tol << " " << look.maxCells << " " << look.maxSamples;
    }
  }
}

// The bound on the samples a sampling is foreseen to need holds the look ahead only (a face within
// loops is held to the points a face may take there): a sampling foreseen within it takes all the
// samples it needs, more than the bound, where the bound on the samples taken fails it.
TEST(UVSampling, ForeseenSamplesBoundHoldsOnlyTheLookAhead) {
  std::unique_ptr<VornSurface> s(new VornSphericalSurface(VornTransform(), 5.0, 1e-9));
  const double box[4] = {0, -kPi / 2, 2 * kPi, kPi / 2};
  VornUVSampler free(s.get(), 2e-4, 0.995);
  ASSERT_TRUE(free.sample(box)) << free.failure();
  ASSERT_GT(free.cellsTested(), free.foreseeAfter);
  const uint64_t taken = free.samples.size() / 2;
  VornUVSampler held(s.get(), 2e-4, 0.995);
  held.maxForeseenSamples = taken - 1;
  ASSERT_TRUE(held.sample(box)) << held.failure();
  EXPECT_EQ(held.samples, free.samples);
  VornUVSampler capped(s.get(), 2e-4, 0.995);
  capped.maxSamples = taken - 1;
  EXPECT_FALSE(capped.sample(box));
  // Foreseen far past it, the sampling fails at the look ahead.
  VornUVSampler tight(s.get(), 2e-4, 0.995);
  tight.maxForeseenSamples = taken / 8;
  EXPECT_FALSE(tight.sample(box));
  EXPECT_EQ(tight.cellsTested(), tight.foreseeAfter);
}

TEST(UVSampling, SmallTests) {
  std::unique_ptr<VornSurface> s(plane());
  const double up[3] = {0, 0, 1}, tilted[3] = {0, std::sin(0.3), std::cos(0.3)}, side[3] = {1, 0, 0};
  EXPECT_EQ(vorn_normals_agree(up, s.get(), 0.5, 0.5), 1);
  EXPECT_EQ(vorn_normals_agree(tilted, s.get(), 0.5, 0.5), 1);
  EXPECT_EQ(vorn_normals_agree(side, s.get(), 0.5, 0.5), 0);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 0.01, 0}, d[3] = {2, 1, 0};
  EXPECT_EQ(vorn_is_straight(a, b, c, 0.995), 1);
  EXPECT_EQ(vorn_is_straight(a, b, d, 0.995), 0);
  // A zero step is a right angle, never straight.
  EXPECT_EQ(vorn_is_straight(a, a, c, 0.0), 0);
}

}  // namespace
