// Which surface points lie too near a loop's chords, and the sag of the chord that holds them off:
// the nearest-looking link must not hide a more sagging one beside it.
#include "vorn/mesh/uv/uv_chord_clearance.h"

#include <gtest/gtest.h>

namespace {

struct ClearanceCase {
  const char* name;
  double uv[2];
  double p[3];
  double sag;  // expected answer of sagNear
};

TEST(ChordClearance, SagOfTheLinksAPointIsTooNear)
{
  // Two links over the same stretch of plane, u from 0 to 1: one a little above the x axis sagging
  // 0.05, filed first, one along it sagging 0.1; and a short one further on sagging 0.3.
  VornChordClearance chords;
  const double a[2] = {0.0, 0.0}, b[2] = {1.0, 0.0}, c[2] = {2.0, 0.0}, d[2] = {2.2, 0.0};
  const double pa[3] = {0.0, 0.0, 0.0}, pb[3] = {1.0, 0.0, 0.0};
  const double qa[3] = {0.0, 0.05, 0.0}, qb[3] = {1.0, 0.05, 0.0};
  const double ra[3] = {2.0, 0.0, 0.0}, rb[3] = {2.2, 0.0, 0.0};
  chords.add(a, b, qa, qb, 0.05);
  chords.add(a, b, pa, pb, 0.1);
  chords.add(c, d, ra, rb, 0.3);
  // A link that does not sag is not kept.
  chords.add(b, c, pb, ra, 0.0);
  // Too near a link: closer than twice its sag as a parabola along it (0.2 mid-link for the first).
  const ClearanceCase cases[] = {
      {"beside both middles, the more sagging one counts", {0.5, 0.01}, {0.5, 0.06, 0.0}, 0.1},
      {"near the one on the axis only", {0.5, 0.01}, {0.5, 0.19, 0.0}, 0.1},
      {"beyond the first's reach, within neither", {0.5, 0.01}, {0.5, 0.4, 0.0}, 0.0},
      {"near a link's end, where it sags little", {0.02, 0.001}, {0.02, 0.03, 0.0}, 0.0},
      {"past the links' ends", {-0.1, 0.0}, {-0.1, 0.01, 0.0}, 0.0},
      {"beside the short link", {2.1, 0.01}, {2.1, 0.1, 0.0}, 0.3},
      {"beside the link that does not sag", {1.5, 0.01}, {1.5, 0.001, 0.0}, 0.0},
  };
  for (const ClearanceCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_DOUBLE_EQ(chords.sagNear(k.uv, k.p), k.sag);
    EXPECT_EQ(chords.tooNear(k.uv, k.p), k.sag > 0.0);
  }
}

}  // namespace
