// The cells behind the front's searches: a search near a box gives every live record whose segment
// box meets it (a long one: whose segment meets it), in record order, however the records were
// filed; nodes are found by parameters.
#include "vorn/mesh/patch/patch_front_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/geom/reals.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_front.h"

namespace {

uint32_t add_node_at(VornPatchFaceter* f, const std::array<double, 3>& p, double u = 0.0, double v = 0.0) {
  f->boundaryVertices.push_back(static_cast<uint32_t>(f->boundaryVertices.size()));
  f->boundaryPoints.insert(f->boundaryPoints.end(), p.begin(), p.end());
  f->nodeUV.push_back(u);
  f->nodeUV.push_back(v);
  return f->nodeTotal() - 1;
}

// Record r runs from node 2r to node 2r + 1 (a two-record loop per segment, the second one unused).
void add_segment(VornPatchFaceter* f, const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const uint32_t na = add_node_at(f, a), nb = add_node_at(f, b);
  const int32_t r = static_cast<int32_t>(f->recordCount());
  make_front_record(f, r + 1, r + 1, na, 0, static_cast<int32_t>(nb));
  make_front_record(f, r, r, nb, 0, static_cast<int32_t>(na));
}

// Short records on a grid of columns x rows a quarter apart.
void add_short_records(VornPatchFaceter* f, int columns, int rows) {
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) add_segment(f, {0.25 * i, 0.25 * j, 0}, {0.25 * i + 0.2, 0.25 * j + 0.1, 0});
  }
}

// A front of short records on such a grid, and the lists an advance's searches keep over it.
struct ShortRecordFront {
  VornPatchFaceter f;
  std::vector<uint32_t> list;
  std::vector<double> boxes;
  ShortRecordFront(int columns, int rows) {
    f.tolerance = 0.01;
    add_short_records(&f, columns, rows);
  }
  PatchNearRecords triangle(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
    PatchNearRecords near;
    gather_triangle_records(&f, a.data(), b.data(), c.data(), f.tolerance, &list, &boxes, &near);
    return near;
  }
};

bool boxes_meet(const VornPatchFaceter* f, uint32_t r, const double* lo, const double* hi) {
  const double* a = f->nodePoint(static_cast<uint32_t>(front_record(f, r)[2]));
  const double* b = f->nodePoint(static_cast<uint32_t>(front_end_node(f, static_cast<int32_t>(r))));
  for (int i = 0; i < 3; ++i) {
    if (std::max(a[i], b[i]) < lo[i] || std::min(a[i], b[i]) > hi[i]) return false;
  }
  return true;
}

// Whether the record's segment meets the box lo..hi: its part within each slab of the box, clipped
// in turn, is not empty.
bool segment_meets(const VornPatchFaceter* f, uint32_t r, const double* lo, const double* hi) {
  const double* a = f->nodePoint(static_cast<uint32_t>(front_record(f, r)[2]));
  const double* b = f->nodePoint(static_cast<uint32_t>(front_end_node(f, static_cast<int32_t>(r))));
  double from = 0, to = 1;
  for (int i = 0; i < 3; ++i) {
    const double d = b[i] - a[i];
    if (d == 0) {
      if (a[i] < lo[i] || a[i] > hi[i]) return false;
      continue;
    }
    double u = (lo[i] - a[i]) / d, v = (hi[i] - a[i]) / d;
    if (u > v) std::swap(u, v);
    from = std::max(from, u), to = std::min(to, v);
  }
  return from <= to;
}

// Whether a search of lo..hi must give the record: a short one when its box meets the box, a long
// one (filed along its segment) when its segment does.
bool record_meets(const VornPatchFaceter* f, uint32_t r, const double* lo, const double* hi) {
  const double* a = f->nodePoint(static_cast<uint32_t>(front_record(f, r)[2]));
  const double* b = f->nodePoint(static_cast<uint32_t>(front_end_node(f, static_cast<int32_t>(r))));
  const bool longer = std::fabs(b[0] - a[0]) + std::fabs(b[1] - a[1]) + std::fabs(b[2] - a[2]) > 1;
  return longer ? segment_meets(f, r, lo, hi) : boxes_meet(f, r, lo, hi);
}

// The list holds, in order, every live record a search of lo..hi must give.
void expect_every_record_meeting(const VornPatchFaceter* f, const std::vector<uint32_t>& list, const double* lo,
                                 const double* hi) {
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  for (uint32_t r = 0; r < f->recordCount(); ++r) {
    if (!front_live(f, static_cast<int32_t>(r)) || !record_meets(f, r, lo, hi)) continue;
    EXPECT_TRUE(std::binary_search(list.begin(), list.end(), r)) << "record " << r << " missed";
  }
}

// The grid points in the box lo..hi (sides included), in ascending order, one by one.
std::vector<uint32_t> grid_points_in_box(const VornPatchFaceter& f, const double* lo, const double* hi) {
  std::vector<uint32_t> inside;
  for (uint32_t g = 0; g < f.gridPoints.size() / 3; ++g) {
    const double* p = f.gridPoint(static_cast<int32_t>(g));
    if (p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] && p[2] >= lo[2] && p[2] <= hi[2]) inside.push_back(g);
  }
  return inside;
}

TEST(PatchFrontIndex, SearchesNearABoxMissNoRecordThatMeetsIt) {
  VornPatchFaceter f;
  f.tolerance = 0.01;
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
  // Short edges scattered over a 10 x 10 x 1 block, and a few long ones across it (filed along their
  // length).
  auto add_random = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::array<double, 3> a{10 * next(), 10 * next(), next()};
      const double l = i % 50 == 0 ? 8.0 : 0.2;
      add_segment(&f, a, {a[0] + l * (next() - 0.5), a[1] + l * (next() - 0.5), a[2] + 0.1 * next()});
    }
  };
  add_random(600);
  struct Query {
    const char* name;
    double lo[3], hi[3];
    bool local;
  };
  const Query queries[] = {
      {"a point", {5, 5, 0.5}, {5, 5, 0.5}, true},
      {"a small box", {2, 3, 0}, {2.5, 3.2, 1}, true},
      {"a slab", {0, 4, -1}, {10, 4.1, 2}, true},
      {"everything", {-100, -100, -100}, {100, 100, 100}, false},
      {"nothing", {50, 50, 50}, {51, 51, 51}, true},
  };
  std::vector<uint32_t> near;
  // The third round's records are filed in the cell entries the second round's searches freed
  // when they met the records used up before it.
  for (int round = 0; round < 3; ++round) {
    for (const Query& q : queries) {
      SCOPED_TRACE(std::string(q.name) + ", round " + std::to_string(round));
      const bool local = front_records_near(&f, q.lo, q.hi, &near);
      if (!q.local) {
        EXPECT_FALSE(local);
      }
      EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
      EXPECT_EQ(std::adjacent_find(near.begin(), near.end()), near.end());
      for (uint32_t r : near) EXPECT_TRUE(front_live(&f, static_cast<int32_t>(r))) << r;
      for (uint32_t r = 0; r < f.recordCount(); ++r) {
        if (!front_live(&f, static_cast<int32_t>(r)) || (local && !record_meets(&f, r, q.lo, q.hi))) continue;
        EXPECT_TRUE(std::binary_search(near.begin(), near.end(), r)) << "record " << r << " missed";
      }
    }
    // A record is found from either end alone, however far its middle (by which it is filed) lies
    // in another cell.
    std::vector<uint64_t> met;
    for (uint32_t r = 0; r < f.recordCount(); r += 5) {
      if (!front_live(&f, static_cast<int32_t>(r))) continue;
      for (const int32_t n : {front_record(&f, r)[2], front_end_node(&f, static_cast<int32_t>(r))}) {
        const double* p = f.nodePoint(static_cast<uint32_t>(n));
        // From the cells alone (a list kept for the searches serves a box somewhat wider).
        ASSERT_TRUE(front_records_meeting(&f, p, p, &met));
        EXPECT_TRUE(std::any_of(met.begin(), met.end(), [&](uint64_t m) { return (m >> 32) == r; }))
            << "record " << r << " missed at node " << n;
      }
    }
    // Records made after the first searches are found too, and used ones are not.
    add_random(300);
    for (uint32_t r = 0; r < f.recordCount(); r += 7) use_up_record(&f, r);
  }
}

// Searches one inside another, as one advance asks them, before and after the front changes under
// them: none answers from what the front was before.
TEST(PatchFrontIndex, SearchesInsideAnEarlierOneSeeTheFrontAsItIsNow) {
  VornPatchFaceter f;
  f.tolerance = 0.01;
  add_short_records(&f, 40, 40);
  struct Query {
    const char* name;
    double lo[3], hi[3];
  };
  const Query queries[] = {
      {"an edge and its apex", {4.0, 4.0, -0.01}, {4.3, 4.3, 0.01}},
      {"one end of it", {4.0, 4.0, -0.01}, {4.1, 4.3, 0.01}},
      {"a side", {4.2, 4.1, -0.02}, {4.3, 4.3, 0.02}},
      {"a point inside", {4.1, 4.1, 0}, {4.1, 4.1, 0}},
  };
  auto check = [&](const char* when) {
    std::vector<uint32_t> near;
    for (const Query& q : queries) {
      SCOPED_TRACE(std::string(q.name) + ", " + when);
      ASSERT_TRUE(front_records_near(&f, q.lo, q.hi, &near));
      EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
      for (uint32_t r : near) EXPECT_TRUE(front_live(&f, static_cast<int32_t>(r))) << r;
      for (uint32_t r = 0; r < f.recordCount(); ++r) {
        if (!front_live(&f, static_cast<int32_t>(r)) || !boxes_meet(&f, r, q.lo, q.hi)) continue;
        EXPECT_TRUE(std::binary_search(near.begin(), near.end(), r)) << "record " << r << " missed";
      }
    }
  };
  check("first");
  std::vector<uint32_t> near;
  front_records_near(&f, queries[0].lo, queries[0].hi, &near);
  ASSERT_FALSE(near.empty());
  for (uint32_t r : near) use_up_record(&f, r);
  check("after the records there were used up");
  add_segment(&f, {4.05, 4.05, 0}, {4.15, 4.12, 0});
  check("after a record was made there");
  // Made and used up between two searches: filed already gone.
  const uint32_t made = f.recordCount();
  add_segment(&f, {4.1, 4.2, 0}, {4.2, 4.25, 0});
  use_up_record(&f, made);
  use_up_record(&f, made + 1);
  check("after a record was made there and used up before any search");
}

// A long thin triangle inside the list kept for a large one gets a list of its own, about as
// narrow as it is: every ask of an advance screens the whole list it is given, so the large one's
// would cost each of them the records of the whole large box. Whoever still holds the large
// list sees that it holds no more.
TEST(PatchFrontIndex, AThinTriangleInsideALargeOnesListGetsANarrowList) {
  // Short records over 20 x 10, so that the large triangle's list stays short of the whole front.
  ShortRecordFront front(80, 40);
  const VornPatchFaceter& f = front.f;
  const PatchNearRecords large = front.triangle({2, 2, 0}, {6, 2, 0}, {4, 6, 0});
  ASSERT_NE(large.records, nullptr);
  const size_t largeCount = large.records->size();
  const double largeWidth = large.hi[0] - large.lo[0];
  const PatchNearRecords thin = front.triangle({4.0, 3.0, 0}, {4.05, 3.0, 0}, {4.02, 5.0, 0});
  ASSERT_NE(thin.records, nullptr);
  EXPECT_LT(thin.hi[0] - thin.lo[0], largeWidth / 4);
  EXPECT_LT(4 * thin.records->size(), largeCount);
  // Still every live record whose box meets the thin triangle's, in order.
  const double lo[3] = {4.0 - f.tolerance, 3.0 - f.tolerance, -f.tolerance};
  const double hi[3] = {4.05 + f.tolerance, 5.0 + f.tolerance, f.tolerance};
  expect_every_record_meeting(&f, *thin.records, lo, hi);
  // The large list was replaced: its holder must not screen the thin triangle's list as its own.
  if (large.records == thin.records && large.version != thin.version) {
    EXPECT_FALSE(near_records_hold(&f, &large, lo, hi));
  }
}

// A sliver across a gap (between two holes) keeps a list reaching a few cells past its box, not its
// own width each way: the sides around the gap are many where the holes are cut finely, and every
// ask of the advance screens the list. The next sliver, sharing its long side, is still served by it.
TEST(PatchFrontIndex, ASliversListReachesAFewCellsPastIt) {
  ShortRecordFront front(80, 80);
  const VornPatchFaceter& f = front.f;
  const std::array<double, 3> s{4.0, 4.0, 0}, e{4.03, 3.98, 0}, next{4.06, 3.96, 0}, apex{8.0, 8.0, 0};
  const PatchNearRecords near = front.triangle(s, e, apex);
  ASSERT_NE(near.records, nullptr);
  const double width = apex[0] - s[0];
  EXPECT_LT(near.hi[0] - near.lo[0], 2 * width);
  EXPECT_LT(near.hi[1] - near.lo[1], 2 * width);
  const double lo[3] = {e[0] - 2 * f.tolerance, next[1] - 2 * f.tolerance, -2 * f.tolerance};
  const double hi[3] = {apex[0] + 2 * f.tolerance, apex[1] + 2 * f.tolerance, 2 * f.tolerance};
  EXPECT_TRUE(near_records_hold(&f, &near, lo, hi));
  // Every live record whose box meets the next sliver's is in the list, in order.
  expect_every_record_meeting(&f, *near.records, lo, hi);
}

// A long diagonal record among short ones is found by every search that meets its segment, given
// once however many of its cells the search reads, and not given to a search that meets only its
// box, far from the segment; once used up, no search gives it, and one made later in its place is
// found as it was.
TEST(PatchFrontIndex, ALongRecordIsFoundAlongItsSegmentOnly) {
  ShortRecordFront front(40, 40);
  VornPatchFaceter& f = front.f;
  std::vector<uint32_t> near;
  const double lo0[3] = {0, 0, 0}, hi0[3] = {0.1, 0.1, 0.1};
  front_records_near(&f, lo0, hi0, &near);
  // Across the block the other way from its short records, above them.
  auto add_long = [&] {
    const uint32_t r = f.recordCount();
    add_segment(&f, {0.1, 9.9, 0.05}, {9.9, 0.1, 0.05});
    return r;
  };
  struct Query {
    const char* name;
    double lo[3], hi[3];
    bool meets;
  };
  const Query queries[] = {
      {"a point in its middle", {5, 5, 0.05}, {5, 5, 0.05}, true},
      {"a small box at its start", {0, 9.8, 0}, {0.2, 10, 0.1}, true},
      {"a small box at its end", {9.8, 0, 0}, {10, 0.2, 0.1}, true},
      {"a strip across it", {2, 0, 0}, {2.05, 10, 0.1}, true},
      {"a box holding most of it", {1, 1, -1}, {9, 9, 1}, true},
      {"a corner of its box", {0.2, 0.2, 0}, {0.6, 0.6, 0.1}, false},
      {"the opposite corner", {9.4, 9.4, 0}, {9.8, 9.8, 0.1}, false},
      {"a strip along one side of its box", {0, 0, 0}, {10, 0.03, 0.1}, false},
      {"above its middle", {4.9, 4.9, 0.2}, {5.1, 5.1, 0.3}, false},
  };
  auto check = [&](uint32_t live, uint32_t gone) {
    std::vector<uint64_t> met;
    for (const Query& q : queries) {
      SCOPED_TRACE(q.name);
      ASSERT_TRUE(front_records_meeting(&f, q.lo, q.hi, &met));
      const auto given = [&](uint32_t r) {
        return std::count_if(met.begin(), met.end(), [&](uint64_t m) { return static_cast<uint32_t>(m >> 32) == r; });
      };
      EXPECT_EQ(given(live), q.meets ? 1 : 0);
      EXPECT_EQ(given(gone), 0);
      ASSERT_TRUE(front_records_near(&f, q.lo, q.hi, &near));
      if (q.meets) {
        EXPECT_TRUE(std::binary_search(near.begin(), near.end(), live));
      }
      EXPECT_FALSE(std::binary_search(near.begin(), near.end(), gone));
      // The short records it passes are all found around it.
      expect_every_record_meeting(&f, near, q.lo, q.hi);
    }
  };
  const uint32_t first = add_long();
  use_up_record(&f, first + 1);
  check(first, first + 1);
  use_up_record(&f, first);
  const uint32_t second = add_long();
  use_up_record(&f, second + 1);
  check(second, first);
}

// The flat cells cover the box of what the first search saw: records made later far outside it
// fall in its border cells and are still found, and a search beside them gives none that it misses.
TEST(PatchFrontIndex, RecordsMadeOutsideTheFirstBoxAreFound) {
  VornPatchFaceter f;
  f.tolerance = 0.01;
  for (int i = 0; i < 10; ++i) add_segment(&f, {0.1 * i, 0, 0}, {0.1 * i + 0.05, 0.05, 0});
  std::vector<uint32_t> near;
  const double lo0[3] = {0, 0, 0}, hi0[3] = {0.1, 0.1, 0.1};
  front_records_near(&f, lo0, hi0, &near);
  const std::array<double, 3> far[] = {{50, 50, 50}, {-40, 3, 0}, {0.5, -30, 7}, {1e6, -1e6, 1e6}};
  for (const auto& p : far) add_segment(&f, p, {p[0] + 0.05, p[1] + 0.05, p[2]});
  // A long one across everything, filed apart from the short ones.
  add_segment(&f, {-100, -100, -100}, {100, 100, 100});
  for (const auto& p : far) {
    SCOPED_TRACE(p[0]);
    const double lo[3] = {p[0] - 0.01, p[1] - 0.01, p[2] - 0.01}, hi[3] = {p[0] + 0.01, p[1] + 0.01, p[2] + 0.01};
    ASSERT_TRUE(front_records_near(&f, lo, hi, &near));
    for (uint32_t r = 0; r < f.recordCount(); ++r) {
      if (front_live(&f, static_cast<int32_t>(r)) && record_meets(&f, r, lo, hi)) {
        EXPECT_TRUE(std::binary_search(near.begin(), near.end(), r)) << "record " << r << " missed";
      }
    }
  }
}

// Records are filed by their boxes rounded out to floats: a search of a point box at either end of a
// record finds it, whichever way and however far the rounding of its coordinates went (tiny
// numbers of either sign, numbers between two floats, beyond the largest float).
TEST(PatchFrontIndex, RecordsAreFoundAtTheirEndsWhereverTheirCoordinatesRound) {
  struct Case {
    const char* name;
    double value;
  };
  const Case cases[] = {
      {"a tenth", 0.1},
      {"minus a tenth", -0.1},
      {"below the smallest float", 1e-46},
      {"minus below the smallest float", -1e-46},
      {"a float too small to be normal", 3e-40},
      {"minus a float too small to be normal", -3e-40},
      {"a million and a tenth", 1e6 + 0.1},
      {"minus a million and a tenth", -1e6 - 0.1},
      {"just beyond the largest float", 3.4028235e38 * (1 + 1e-9)},
      {"minus just beyond the largest float", -3.4028235e38 * (1 + 1e-9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VornPatchFaceter f;
    f.tolerance = 0.01;
    const double x = c.value;
    // Ends apart in every coordinate, and in either order: one record has x on its low corner,
    // the other on its high corner.
    const double step = std::max(1.0, std::fabs(x) * 1e-6);
    add_segment(&f, {x, x, x}, {x + step, x + step, x + step});
    add_segment(&f, {x - step, x - step, x - step}, {x, x, x});
    // Others far off, so that the search reads the cells near x rather than everything.
    for (int i = 1; i <= 20; ++i) add_segment(&f, {x + 10 * i * step, x, x}, {x + (10 * i + 1) * step, x + step, x});
    const double point[3] = {x, x, x};
    std::vector<uint32_t> near;
    front_records_near(&f, point, point, &near);
    for (uint32_t r : {0u, 2u}) EXPECT_TRUE(std::binary_search(near.begin(), near.end(), r)) << "record " << r << " missed";
  }
}

// The screens that compare many filed boxes with one box, a pair or four numbers at a time, and the
// test of a search box inside the last wide one, answer as the plain comparisons of the corners
// do, wherever the numbers lie: on a corner, between two floats, beyond the floats' range, at a
// zero of either sign, infinite or undefined.
TEST(PatchFrontIndex, ScreenedBoxesMeetAsTheirCornersSay) {
  const double inf = HUGE_VAL, nan = std::nan("");
  const double values[] = {0.0, -0.0, 0.1, -0.1, 1.0, 1.0 + 1e-12, 1.0 - 1e-12, 1e-46, -1e-46, 3.5e38, -3.5e38, 3.4028235e38, inf, -inf, nan};
  const size_t n = sizeof values / sizeof values[0];
  uint32_t seed = 99;
  auto value = [&] {
    seed = seed * 1664525u + 1013904223u;
    return values[(seed >> 8) % n];
  };
  int met = 0, missed = 0, within = 0, outside = 0;
  for (int round = 0; round < 20000; ++round) {
    double lo[3], hi[3], flo[3], fhi[3];
    for (int i = 0; i < 3; ++i) lo[i] = value(), hi[i] = value(), flo[i] = value(), fhi[i] = value();
    // A filed box as the cells keep it: floats at or beyond its corners.
    float filed[6], screenedFloats[6];
    double screened[6];
    for (int i = 0; i < 3; ++i) {
      filed[i] = std::nextafter(static_cast<float>(flo[i]), -HUGE_VALF);
      filed[3 + i] = std::nextafter(static_cast<float>(fhi[i]), HUGE_VALF);
      if (std::isinf(filed[i]) && filed[i] > 0) filed[i] = 3.4028235e38f;
      if (std::isinf(filed[3 + i]) && filed[3 + i] < 0) filed[3 + i] = -3.4028235e38f;
      screenedFloats[i] = filed[i], screenedFloats[3 + i] = -filed[3 + i];
      screened[i] = filed[i], screened[3 + i] = -static_cast<double>(filed[3 + i]);
    }
    const bool expected = patch_box_meets(filed, lo, hi);
    (expected ? met : missed)++;
    ASSERT_EQ(PatchScreenBox(lo, hi).meets(screened), expected) << "round " << round;
    ASSERT_EQ(PatchScreenFloatBox(lo, hi).meets(screenedFloats), expected) << "round " << round;
    // The filed corners as the outer box, and the search box drawn again for a fair share inside.
    if (round % 2 == 1) {
      for (int i = 0; i < 3; ++i) lo[i] = std::max(flo[i], lo[i]), hi[i] = std::min(fhi[i], hi[i]);
    }
    bool inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && lo[i] >= flo[i] && hi[i] <= fhi[i] && lo[i] <= hi[i];
    (inside ? within : outside)++;
    ASSERT_EQ(patch_box_inside(lo, hi, flo, fhi), inside) << "round " << round;
  }
  // Both answers came up often enough to mean something.
  EXPECT_GT(met, 100);
  EXPECT_GT(missed, 100);
  EXPECT_GT(within, 50);
  EXPECT_GT(outside, 100);
}

// A box's corners rounded out to floats, the high corner negated, are the floats nearest outside
// each corner, in every one of the six places: on a float, between two, at a zero of either sign,
// beyond the floats' range, infinite or undefined.
TEST(PatchFrontIndex, CornersRoundOutToTheNearestFloats) {
  const double inf = HUGE_VAL, nan = std::nan("");
  const double values[] = {0.0,   -0.0,    0.1,        -0.1,        1.0,          1.0 + 1e-12, 1.0 - 1e-12, -1.0 - 1e-12,
                           1e-46, -1e-46,  1.5e-45,    3.5e38,      -3.5e38,      3.4028235e38, -3.4028235e38, inf,
                           -inf,  nan,     16777217.0, -16777217.0, 0.30000000000000004};
  const size_t n = sizeof values / sizeof values[0];
  // The largest float at or below x (the largest float for a number above them all).
  auto below = [](double x) {
    if (std::isnan(x)) return static_cast<float>(x);
    float f = static_cast<float>(x);
    while (static_cast<double>(f) > x) f = std::nextafter(f, -HUGE_VALF);
    return std::isinf(f) && f > 0 ? 3.4028235e38f : f;
  };
  for (size_t k = 0; k < n; ++k) {
    for (int place = 0; place < 6; ++place) {
      double lo[3], hi[3];
      // The other places hold the values after it, so that each lane sees its neighbours vary.
      for (int i = 0; i < 3; ++i) lo[i] = values[(k + 1 + i) % n], hi[i] = values[(k + 4 + i) % n];
      (place < 3 ? lo[place] : hi[place - 3]) = values[k];
      float out[6];
      patch_screened_floats(lo, hi, out);
      for (int i = 0; i < 6; ++i) {
        const float expected = below(i < 3 ? lo[i] : -hi[i - 3]);
        SCOPED_TRACE("value " + std::to_string(k) + " place " + std::to_string(place) + " lane " + std::to_string(i));
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(out[i]));
        } else {
          EXPECT_EQ(out[i], expected);
          EXPECT_EQ(std::signbit(out[i]), std::signbit(expected));
        }
      }
    }
  }
}

// However small the cells asked for, a face's box gets no more cells than allowed.
TEST(PatchFrontIndex, FlatCellsStayWithinTheirNumber) {
  struct Case {
    const char* name;
    double lo[3], hi[3], cell;
    size_t most;
  };
  const double inf = HUGE_VAL, nan = std::nan("");
  const Case cases[] = {
      {"a cube of fine cells", {0, 0, 0}, {1, 1, 1}, 1e-6, 1000},
      {"a long thin box", {0, 0, 0}, {1000, 1e-3, 1e-3}, 1e-4, 5000},
      {"a flat plate", {0, 0, 5}, {10, 10, 5}, 1e-3, 20000},
      {"a point", {1, 2, 3}, {1, 2, 3}, 0.1, 1},
      {"a box near the doubles' range", {-1e308, -1e308, -1e308}, {1e308, 1e308, 1e308}, 1e-300, 1000},
      {"infinite and undefined corners", {-inf, nan, 0}, {inf, 1, nan}, 1e-3, 100},
      {"no cell size", {0, 0, 0}, {1, 1, 1}, 0.0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchCellGrid grid;
    grid.reset(c.lo, c.hi, c.cell, c.most);
    EXPECT_TRUE(grid.ready());
    EXPECT_GE(grid.cells(), 1u);
    EXPECT_LE(grid.cells(), c.most);
    // Every point, inside the box or not, falls in a cell of the grid.
    const double points[][3] = {{0, 0, 0}, {-1e300, 1e300, 0}, {nan, nan, nan}, {c.hi[0], c.hi[1], c.hi[2]}};
    for (const auto& p : points) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_GE(grid.at(i, p[i]), 0);
        EXPECT_LT(grid.at(i, p[i]), grid.size[i]);
      }
    }
  }
}

// Grid points are asked for along a new front edge; a box of a cell or two and a box across the
// whole part give every point inside.
TEST(PatchFrontIndex, GridPointsInABoxAreAllGiven) {
  VornPatchFaceter f;
  f.tolerance = 0.01;
  add_segment(&f, {0, 0, 0}, {0.1, 0, 0});
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 60; ++j) {
      const double p[3] = {0.1 * i, 0.1 * j, 0.01 * ((i * 7 + j * 3) % 5)};
      f.gridPoints.insert(f.gridPoints.end(), p, p + 3);
    }
  }
  struct Query {
    const char* name;
    double lo[3], hi[3];
  };
  const Query queries[] = {
      {"an edge", {1.0, 1.0, -0.01}, {1.1, 1.01, 0.05}},
      {"a point", {2.0, 3.0, 0.0}, {2.0, 3.0, 0.05}},
      {"a long edge", {0.0, 2.95, -0.01}, {5.9, 3.05, 0.05}},
      {"everything", {-1, -1, -1}, {7, 7, 1}},
      {"outside", {8, 8, 8}, {9, 9, 9}},
  };
  std::vector<uint32_t> near;
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    grid_points_near(&f, q.lo, q.hi, &near);
    std::sort(near.begin(), near.end());
    for (uint32_t g = 0; g < f.gridPoints.size() / 3; ++g) {
      const double* p = f.gridPoint(static_cast<int32_t>(g));
      bool inside = true;
      for (int i = 0; i < 3; ++i) inside = inside && p[i] >= q.lo[i] && p[i] <= q.hi[i];
      if (inside) {
        EXPECT_TRUE(std::binary_search(near.begin(), near.end(), g)) << "grid point " << g << " missed";
      }
    }
  }
}

// Points scattered in no order over a thin sheet, several to a cell, with one that has no
// coordinates: each small box, on a cell's border or across a few, gives exactly the points in it
// once each (a point with no coordinates lies in no box).
TEST(PatchFrontIndex, GridPointsNearASideAreExactlyThoseInItsBox) {
  VornPatchFaceter f;
  f.tolerance = 0.001;
  add_segment(&f, {0, 0, 0}, {0.1, 0, 0});
  uint32_t seed = 777;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
  for (int i = 0; i < 2000; ++i) {
    const double p[3] = {4 * next() - 2, 4 * next() - 2, 0.02 * next()};
    f.gridPoints.insert(f.gridPoints.end(), p, p + 3);
  }
  const double nan = std::nan("");
  const double none[3] = {nan, 0.5, 0.0};
  f.gridPoints.insert(f.gridPoints.end(), none, none + 3);
  std::vector<uint32_t> near;
  for (int q = 0; q < 200; ++q) {
    const double c[3] = {4 * next() - 2, 4 * next() - 2, 0.01};
    const double side = 0.02 + 0.1 * next();
    const double lo[3] = {c[0] - side, c[1] - side, c[2] - 0.02}, hi[3] = {c[0] + side, c[1] + side, c[2] + 0.02};
    grid_points_near(&f, lo, hi, &near);
    const std::vector<uint32_t> inside = grid_points_in_box(f, lo, hi);
    std::sort(near.begin(), near.end());
    EXPECT_EQ(near, inside) << "box " << q << " around " << c[0] << ", " << c[1];
  }
}

// Points far closer together than the cells (a front of long sides over a finely gridded face):
// every row holds hundreds of points, most of them below the box's x, and many share their x. A
// box starting exactly at such an x, or between two, gives exactly the points in it.
TEST(PatchFrontIndex, GridPointsInRowsOfHundredsAreExactlyThoseInTheBox) {
  VornPatchFaceter f;
  f.tolerance = 0.001;
  add_segment(&f, {-2, -2, 0}, {2, 2, 0});
  uint32_t seed = 4242;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
  // Columns of points at x a fiftieth apart, and as many scattered.
  for (int i = 0; i < 1500; ++i) {
    const double x = i % 2 ? 4 * next() - 2 : -2 + 0.02 * static_cast<double>((i / 2) % 200);
    const double p[3] = {x, 4 * next() - 2, 0.02 * next()};
    f.gridPoints.insert(f.gridPoints.end(), p, p + 3);
  }
  std::vector<uint32_t> near;
  for (int q = 0; q < 200; ++q) {
    const double c[3] = {4 * next() - 2, 4 * next() - 2, 0.01};
    const double side = 0.02 + 0.3 * next();
    double lo[3] = {c[0] - side, c[1] - side, c[2] - 0.02};
    const double hi[3] = {c[0] + side, c[1] + side, c[2] + 0.02};
    // Every other box starts on a column.
    if (q % 2) lo[0] = std::min(hi[0], -2 + 0.02 * std::floor(200 * next()));
    grid_points_near(&f, lo, hi, &near);
    const std::vector<uint32_t> inside = grid_points_in_box(f, lo, hi);
    std::sort(near.begin(), near.end());
    EXPECT_EQ(near, inside) << "box " << q << " from x " << lo[0];
  }
}

TEST(PatchFrontIndex, NodesAreFoundByTheirParameters) {
  VornPatchFaceter f;
  const double unset = kVornUnset;
  add_node_at(&f, {0, 0, 0}, 0.25, 0.5);        // 0
  add_node_at(&f, {1, 0, 0}, 0.75, 0.5);        // 1
  add_node_at(&f, {2, 0, 0}, 0.25 + 5e-11, 0.5);  // 2: on top of 0
  add_node_at(&f, {3, 0, 0}, unset, 1.0);       // 3: a pole
  // Nodes just short of a border of the parameter cells the search files them by.
  add_node_at(&f, {4, 0, 0}, 3e-9 - 4e-11, 0.5);         // 4
  add_node_at(&f, {5, 0, 0}, -1e-9 + 3e-11, -2e-9 + 3e-11);  // 5
  add_node_at(&f, {6, 0, 0}, 1000.0, 7e-9 - 2e-11);      // 6
  struct Case {
    const char* name;
    double uv[2];
    uint32_t below;
    bool square;
    int32_t expected;
  };
  const Case cases[] = {
      {"exact", {0.75, 0.5}, 4, false, 1},
      {"lowest of two", {0.25 + 2e-11, 0.5}, 4, false, 0},
      {"round: within 1e-10", {0.75 + 6e-11, 0.5 + 6e-11}, 4, false, 1},
      {"round: a diagonal beyond", {0.75 + 8e-11, 0.5 + 8e-11}, 4, false, -1},
      {"square: a diagonal within", {0.75 + 8e-11, 0.5 + 8e-11}, 4, true, 1},
      {"too far", {0.75 + 2e-10, 0.5}, 4, false, -1},
      {"only below the limit", {0.75, 0.5}, 1, false, -1},
      {"a pole matches a pole", {unset, 1.0}, 4, false, 3},
      {"a pole never matches in square mode", {unset, 1.0}, 4, true, -1},
      {"a set pair does not match a pole", {0.3, 1.0}, 4, false, -1},
      {"across a cell border", {3e-9 + 4e-11, 0.5}, 8, false, 4},
      {"across a cell border below zero", {-1e-9 - 3e-11, -2e-9 - 3e-11}, 8, true, 5},
      {"across a cell border, far from zero", {1000.0, 7e-9 + 5e-11}, 8, false, 6},
      {"beyond the reach across a border", {3e-9 + 7e-11, 0.5}, 8, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(node_at_uv(&f, c.uv, c.below, c.square), c.expected);
  }
  // Nodes dropped and made again elsewhere: the old parameters are forgotten.
  f.nodeUV.resize(2);
  f.boundaryVertices.resize(1);
  f.boundaryPoints.resize(3);
  const double old[2] = {0.75, 0.5}, made[2] = {0.9, 0.1};
  EXPECT_EQ(node_at_uv(&f, old, 4, false), -1);
  add_node_at(&f, {1, 1, 0}, 0.9, 0.1);
  EXPECT_EQ(node_at_uv(&f, made, 4, false), 1);
}

// A front sweeping over a sheet of cells: rows of items are filed and go, and every step asks about
// a box over the whole sheet, as a long edge does. The asks give exactly the items still there,
// read the cells near those (not every cell the front has passed, which made a fine face's
// front take minutes), and items filed again where the front has passed are found there.
TEST(PatchFrontIndex, CellsTheFrontHasLeftAreReadNoMore) {
  constexpr int kSide = 128;
  PatchCells3 cells;
  const double origin[3] = {0, 0, 0};
  cells.reset(1.0, origin);
  std::vector<char> gone;
  const PatchCells3::Gone isGone = [](const void* context, uint32_t item) {
    return (*static_cast<const std::vector<char>*>(context))[item] != 0;
  };
  auto file = [&](int x, int y) {
    const double lo[3] = {x + 0.1, y + 0.1, 0.0}, hi[3] = {x + 0.9, y + 0.9, 0.0};
    cells.insert(static_cast<uint32_t>(gone.size()), lo, hi);
    gone.push_back(0);
  };
  const double all[2][3] = {{-1, -1, -1}, {kSide + 1.0, kSide + 1.0, 1}};
  // Exactly the items not gone (each once: every item lies in one cell).
  auto expectLive = [&](const double* lo, const double* hi, std::vector<uint32_t> found) {
    std::sort(found.begin(), found.end());
    std::vector<uint32_t> live;
    for (uint32_t k = 0; k < gone.size(); ++k) {
      if (!gone[k] && cells.meets(k, lo, hi)) live.push_back(k);
    }
    EXPECT_EQ(found, live);
  };
  uint64_t lastRead = 0;
  for (int row = 0; row < kSide; ++row) {
    for (int x = 0; x < kSide; ++x) file(x, row);
    // Two rows stay; those behind go.
    if (row >= 2) std::fill(gone.begin() + (row - 2) * kSide, gone.begin() + (row - 1) * kSide, 1);
    const uint64_t before = cells.cellsRead();
    std::vector<uint32_t> found;
    cells.gatherNear(all[0], all[1], &found, isGone, &gone);
    lastRead = cells.cellsRead() - before;
    if (row % 16 == 0 || row == kSide - 1) {
      SCOPED_TRACE(row);
      expectLive(all[0], all[1], found);
    }
  }
  // The last ask read the cells of two rows and those above them, about four cells an item.
  EXPECT_LT(lastRead, 8u * kSide);
  // Items filed again where the front passed are found, by a small box and by the whole.
  file(5, 3);
  file(6, 3);
  const double lo[3] = {4.5, 2.5, -1}, hi[3] = {6.5, 3.5, 1};
  std::vector<uint32_t> found;
  cells.gatherNear(lo, hi, &found, isGone, &gone);
  expectLive(lo, hi, found);
  EXPECT_EQ(found.size(), 2u);
  found.clear();
  cells.gatherNear(all[0], all[1], &found, isGone, &gone);
  expectLive(all[0], all[1], found);
}

}  // namespace
