// Leaving a patch of the tree across one of its sides: the patch entered is the leaf just beyond
// the exit point, wherever the descent for it starts.
#include <gtest/gtest.h>

#include <cmath>

#include "support/fn_surfaces.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

using namespace fn_surfaces;

// For every side of every patch inside the range, at points along it that are no leaf's corner
// (fractions no halving makes), straight out and slanted both ways: the patch entered is the one
// holding a point a little beyond the exit. Leaves of many sizes meet along the sides of the wavy
// sheet and the saddle, and the tube's grid lines run on round its seam.
TEST(PatchExit, EntersTheLeafJustBeyondTheSide) {
  for (FnSurface* (*make)() : {wave, saddle, tube}) {
    Tree t(make(), 0.002);
    ASSERT_NE(t.f.root, nullptr);
    ASSERT_GT(t.f.patches.size(), 16u);
    const double* range = t.f.root->box;
    int checked = 0;
    for (size_t i = 0; i < t.f.patches.size(); ++i) {
      const VornPatch& p = *t.f.patches[i];
      const double size = std::min(p.u1 - p.u0, p.v1 - p.v0);
      for (int side = 0; side < 4; ++side) {
        const int k = side < 2 ? 0 : 1;
        const bool high = side & 1;
        const double at = k == 0 ? (high ? p.u1 : p.u0) : (high ? p.v1 : p.v0);
        if (at == range[k] || at == range[k + 2]) continue;
        for (double fraction : {0.3, 0.61, 0.87}) {
          for (double slant : {0.0, 0.4, -0.4}) {
            double uv[2], dir[2];
            uv[k] = at;
            uv[1 - k] = k == 0 ? p.v0 + fraction * (p.v1 - p.v0) : p.u0 + fraction * (p.u1 - p.u0);
            dir[k] = high ? 1.0 : -1.0;
            dir[1 - k] = slant;
            const double l = std::hypot(dir[0], dir[1]);
            dir[0] /= l, dir[1] /= l;
            double exitUV[2];
            const int32_t entered = exit_patch(&t.f, static_cast<int32_t>(i), uv, dir, exitUV);
            const double beyond[2] = {exitUV[0] + 1e-6 * size * dir[0], exitUV[1] + 1e-6 * size * dir[1]};
            EXPECT_EQ(entered, find_leaf(t.f.root, beyond)) << "patch " << i << " side " << side << " at " << fraction;
            ++checked;
          }
        }
      }
    }
    EXPECT_GT(checked, 100);
  }
}

}  // namespace
