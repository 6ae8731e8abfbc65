// Distance to a surface near a guess: the check against a limit answers as the full projection.
#include "vorn/mesh/face/surface_projection.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/fn_surfaces.h"

namespace {

using namespace fn_surfaces;

// Points off the wavy sheet along its normal, projected from a guess beside their foot: whether a
// point lies farther than the limit is the same whether the steps stop at the limit or run on, and
// a surface point given for the guess stands for an evaluation there only where the guess lies in
// the bounds (one outside is evaluated where it is kept to).
TEST(SurfaceProjection, CheckAgainstALimitAnswersAsTheFullProjection) {
  const std::unique_ptr<FnSurface> s(wave());
  const double limit = 1e-3;
  const struct {
    const char* name;
    double u, v, off;      // the foot and the distance along the normal there
    double du, dv;         // the guess's offset from the foot
  } cases[] = {
      {"well within", 1.0, 1.0, 0.2e-3, 0.05, -0.04},
      {"just within", 1.5, 0.7, 0.9e-3, -0.03, 0.06},
      {"just beyond", 2.0, 1.2, 1.1e-3, 0.04, 0.02},
      {"far beyond", 0.6, 1.6, 20e-3, -0.05, -0.05},
      {"guess past the u bound", 2.95, 1.0, 0.5e-3, 0.2, 0.0},
      {"guess past the v bound, beyond", 1.2, 0.03, 3e-3, 0.0, -0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double foot[3], n[3], p[3];
    const double uv[2] = {c.u, c.v};
    s->eval(foot, uv);
    s->evalNormal(n, uv);
    for (int k = 0; k < 3; ++k) p[k] = foot[k] + c.off * n[k];
    const double start[2] = {c.u + c.du, c.v + c.dv};
    double at[3];
    s->eval(at, start);
    const double full = vorn_surface_distance_near(s.get(), p, start, nullptr);
    EXPECT_NEAR(full, c.off, 1e-3 * c.off);
    EXPECT_EQ(vorn_surface_distance_near(s.get(), p, start, nullptr, at, 0.0), full);
    const double checked = vorn_surface_distance_near(s.get(), p, start, nullptr, at, limit);
    EXPECT_EQ(checked > limit, full > limit);
    EXPECT_GE(checked, full);
  }
}

}  // namespace
