// Tests of the 2D constrained Delaunay triangulator: layout, refusals and properties on random input.
#include "vorn/mesh/face/VornTriangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "support/triangulation_checks.h"
#include "vorn/geom/reals.h"

namespace {

struct TriHandle {
  TriHandle() = default;
  TriHandle(const TriHandle&) = delete;
  TriHandle& operator=(const TriHandle&) = delete;
  ~TriHandle() { vorn_tri_free(&tri); }
  VornTriangulation* tri = nullptr;
};

bool segments_cross(const double* a, const double* b, const double* c, const double* d) {
  const double o1 = tri_orient(a, b, c), o2 = tri_orient(a, b, d), o3 = tri_orient(c, d, a), o4 = tri_orient(c, d, b);
  return ((o1 > 0) != (o2 > 0) || o1 == 0 || o2 == 0) && ((o3 > 0) != (o4 > 0) || o3 == 0 || o4 == 0);
}

struct Case {
  const char* name;
  uint32_t seed;
  int points;
  int constraints;
  double vScale;
  bool grid;
  // Through vorn_tri_insert_points instead of one at a time.
  bool batch = false;
};

}  // namespace

TEST(Triangulation, InitBuildsTheSuperTriangle) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  ASSERT_EQ(vorn_tri_init(&h.tri, &box, 1.0), 1);
  const double expected[] = {-1, -1, 4, -1, -1, 4};
  ASSERT_EQ(h.tri->points.count(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.tri->points[i], expected[i]);
  EXPECT_EQ(vorn_tri_count(&h.tri), 1u);
  uint32_t corner[3];
  vorn_tri_get(&h.tri, &corner[0], &corner[1], &corner[2], 0);
  EXPECT_EQ(std::vector<uint32_t>(corner, corner + 3), (std::vector<uint32_t>{0, 1, 2}));
  vorn_tri_get(&h.tri, &corner[0], &corner[1], &corner[2], 1);
  EXPECT_EQ(std::vector<uint32_t>(corner, corner + 3), std::vector<uint32_t>(3, kVornTriNone)) << "past the last triangle";

  VornBox2 unset = box;
  unset.ymax = kVornUnset;
  EXPECT_EQ(vorn_tri_init(&h.tri, &unset, 1.0), 0);
  EXPECT_EQ(vorn_tri_count(&h.tri), 0u);
  const double p[2] = {0.5, 0.5};
  EXPECT_EQ(vorn_tri_insert_point(&h.tri, p), -1);
}

TEST(Triangulation, PointRefusalsAndDuplicates) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  vorn_tri_init(&h.tri, &box, 1.0);
  const double a[2] = {0.25, 0.5};
  const int32_t ia = vorn_tri_insert_point(&h.tri, a);
  ASSERT_EQ(ia, 3);
  const uint32_t pointsBefore = h.tri->points.count();
  EXPECT_EQ(vorn_tri_insert_point(&h.tri, a), ia) << "an equal point is merged";
  EXPECT_EQ(h.tri->points.count(), pointsBefore);
  const double unset[2] = {kVornUnset, 0.5};
  const double far[2] = {100.0, 100.0};
  EXPECT_EQ(vorn_tri_insert_point(&h.tri, unset), -1);
  EXPECT_EQ(vorn_tri_insert_point(&h.tri, far), -1) << "outside the super-triangle";
  EXPECT_EQ(h.tri->fullScans, 0u) << "placed by walking or refused at once, never by trying every triangle";
  expect_valid_triangulation(h.tri);
}

// Points on existing edges (the square's diagonal, its sides' midpoints, a constrained side) and
// cocircular corners: no zero-area triangle is left behind.
TEST(Triangulation, PointsOnEdgesAndCocircularCorners) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  vorn_tri_init(&h.tri, &box, 1.0);
  const double pts[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {0.5, 0}, {1, 0.5}, {0.25, 0.25}};
  for (const auto& p : pts) ASSERT_GE(vorn_tri_insert_point(&h.tri, p), 3);
  // On a constrained side: the side is made of two constrained halves.
  ASSERT_EQ(vorn_tri_insert_edge(&h.tri, 3, 6, 1), 1);
  const double onSide[2] = {0.0, 0.5};
  const int32_t mid = vorn_tri_insert_point(&h.tri, onSide);
  ASSERT_GE(mid, 3);
  int32_t flags = 0;
  EXPECT_TRUE(tri_has_edge(h.tri, 3, mid, &flags));
  EXPECT_EQ(flags, kVornTriConstrained | kVornTriBoundary);
  EXPECT_TRUE(tri_has_edge(h.tri, mid, 6, &flags));
  EXPECT_EQ(flags, kVornTriConstrained | kVornTriBoundary);
  EXPECT_FALSE(tri_has_edge(h.tri, 3, 6, nullptr));
  expect_valid_triangulation(h.tri);
  for (uint32_t t = 0; t < vorn_tri_count(&h.tri); ++t) {
    const uint32_t* v = vorn_tri_corners(h.tri, t);
    EXPECT_NE(tri_orient(tri_point(h.tri, v[0]), tri_point(h.tri, v[1]), tri_point(h.tri, v[2])), 0.0) << "triangle " << t;
  }
}

TEST(Triangulation, ConstrainedEdgeCases) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  vorn_tri_init(&h.tri, &box, 1.0);
  // Left column, right column, and a middle point on the line y = 0.5.
  const double pts[][2] = {{0.0, 0.5}, {1.0, 0.5}, {0.5, 0.5}, {0.5, 0.0}, {0.5, 1.0}, {0.2, 0.9}, {0.9, 0.1}};
  std::vector<int32_t> id;
  for (const auto& p : pts) id.push_back(vorn_tri_insert_point(&h.tri, p));

  // Through the middle point: made as its two pieces.
  ASSERT_EQ(vorn_tri_insert_edge(&h.tri, id[0], id[1], 1), 1);
  int32_t flags = 0;
  EXPECT_TRUE(tri_has_edge(h.tri, id[0], id[2], &flags));
  EXPECT_EQ(flags, kVornTriConstrained | kVornTriBoundary);
  EXPECT_TRUE(tri_has_edge(h.tri, id[2], id[1], &flags));
  // Crossing the constrained edge at a point inside both: refused.
  EXPECT_EQ(vorn_tri_insert_edge(&h.tri, id[5], id[6], 0), 0);
  // Touching it at the shared middle point is fine.
  EXPECT_EQ(vorn_tri_insert_edge(&h.tri, id[3], id[2], 0), 1);
  EXPECT_EQ(vorn_tri_insert_edge(&h.tri, id[4], id[4], 0), 1);
  EXPECT_EQ(vorn_tri_insert_edge(&h.tri, id[4], 99, 0), 0);
  expect_valid_triangulation(h.tri);
}

// An internal inconsistency fails the call and the triangulation; the process carries on.
TEST(Triangulation, InconsistencyFailsWithoutEndingTheProcess) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  vorn_tri_init(&h.tri, &box, 1.0);
  const double pts[][2] = {{0.1, 0.1}, {0.9, 0.2}, {0.5, 0.9}, {0.5, 0.4}, {0.2, 0.6}, {0.8, 0.7}};
  for (const auto& p : pts) vorn_tri_insert_point(&h.tri, p);
  // Cut every edge loose from its second triangle.
  for (uint32_t e = 0; e < vorn_tri_edge_count(h.tri); ++e) vorn_tri_edge_triangle(h.tri, e, 1) = kVornTriNone;
  uint32_t a = 3, b = 0;
  for (uint32_t p = 4; p < 9 && !b; ++p) {
    if (!tri_has_edge(h.tri, a, p, nullptr)) b = p;
  }
  ASSERT_NE(b, 0u);
  EXPECT_EQ(vorn_tri_insert_edge(&h.tri, static_cast<int32_t>(a), static_cast<int32_t>(b), 0), 0);
  EXPECT_EQ(h.tri->broken, 1);
  const double more[2] = {0.3, 0.3};
  EXPECT_EQ(vorn_tri_insert_point(&h.tri, more), -1);
}

// Random (and grid) points with random non-crossing constraints: every constraint is present, the
// triangles tile the super-triangle without overlap, and away from constraints it is Delaunay.
TEST(Triangulation, RandomPointsWithConstraints) {
  const Case cases[] = {
      {"few points", 1, 8, 3, 1.0, false},
      {"random", 7, 150, 25, 1.0, false},
      {"random, dense constraints", 11, 200, 80, 1.0, false},
      {"many", 13, 600, 200, 1.0, false},
      {"stretched v", 23, 120, 20, 3.5, false},
      {"squashed v", 29, 120, 20, 0.05, false},
      {"grid: collinear and cocircular", 31, 121, 30, 1.0, true},
      {"random, as a batch", 37, 600, 200, 1.0, false, true},
      {"grid, as a batch", 41, 400, 60, 1.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TriHandle h;
    const VornBox2 box{0.0, 0.0, 1.0, 2.0};
    ASSERT_EQ(vorn_tri_init(&h.tri, &box, c.vScale), 1);
    std::vector<int32_t> ids;
    std::vector<double> all;
    const int side = static_cast<int>(std::lround(std::sqrt(c.points)));
    for (int i = 0; i < c.points; ++i) {
      double p[2];
      if (c.grid) {
        p[0] = (i % side) / double(side - 1);
        p[1] = 2.0 * (i / side) / double(side - 1);
      } else {
        p[0] = unit(rng);
        p[1] = 2.0 * unit(rng);
      }
      all.push_back(p[0]), all.push_back(p[1]);
      if (c.batch) continue;
      const int32_t id = vorn_tri_insert_point(&h.tri, p);
      ASSERT_GE(id, 3) << "point " << i;
      ids.push_back(id);
    }
    if (c.batch) {
      ids.assign(c.points, -1);
      ASSERT_EQ(vorn_tri_insert_points(&h.tri, all.data(), static_cast<uint32_t>(c.points), ids.data()), 0u);
      for (int i = 0; i < c.points; ++i) {
        ASSERT_GE(ids[i], 3) << "point " << i;
        EXPECT_EQ(tri_point(h.tri, ids[i])[0], all[2 * i]);
        EXPECT_EQ(tri_point(h.tri, ids[i])[1], all[2 * i + 1] * c.vScale);
      }
    }
    expect_valid_triangulation(h.tri);

    // Constraints: random pairs kept when they cross no kept one and pass through no point.
    std::vector<std::pair<int32_t, int32_t>> kept;
    std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
    for (int tries = 0; tries < 40 * c.constraints && static_cast<int>(kept.size()) < c.constraints; ++tries) {
      const int32_t a = ids[pick(rng)], b = ids[pick(rng)];
      if (a == b) continue;
      const double* A = tri_point(h.tri, a);
      const double* B = tri_point(h.tri, b);
      bool ok = true;
      for (const auto& k : kept) {
        if (k.first == a || k.first == b || k.second == a || k.second == b) {
          // Sharing an end is fine unless the two overlap along a line.
          const int32_t o = (k.first == a || k.first == b) ? k.second : k.first;
          const int32_t s = (k.first == a || k.first == b) ? k.first : k.second;
          const int32_t t = s == a ? b : a;
          if (tri_orient(tri_point(h.tri, s), tri_point(h.tri, t), tri_point(h.tri, o)) == 0.0) ok = false;
          continue;
        }
        if (segments_cross(A, B, tri_point(h.tri, k.first), tri_point(h.tri, k.second))) ok = false;
      }
      for (int32_t p : ids) {
        if (!ok) break;
        if (p == a || p == b) continue;
        const double* X = tri_point(h.tri, p);
        const double len = std::hypot(B[0] - A[0], B[1] - A[1]);
        const double along = ((X[0] - A[0]) * (B[0] - A[0]) + (X[1] - A[1]) * (B[1] - A[1])) / (len * len);
        if (along > -1e-9 && along < 1 + 1e-9 && std::fabs(tri_orient(A, B, X)) / len < 1e-9 * len) ok = false;
      }
      if (!ok) continue;
      ASSERT_EQ(vorn_tri_insert_edge(&h.tri, a, b, static_cast<int>(kept.size() % 2)), 1)
          << "constraint " << a << "-" << b;
      kept.emplace_back(a, b);
    }
    ASSERT_GT(kept.size(), 0u);
    expect_valid_triangulation(h.tri);
    for (const auto& k : kept) {
      int32_t flags = 0;
      EXPECT_TRUE(tri_has_edge(h.tri, k.first, k.second, &flags)) << k.first << "-" << k.second;
      EXPECT_TRUE(flags & kVornTriConstrained);
    }
  }
}

// A face's loop, its points put in first and its edges last, one after another, once many points
// inside have flipped the triangles around the loop's points: a long thin strip, as a cylinder's
// parameter rectangle, whose long sides are split finely. Every side becomes a boundary edge.
TEST(Triangulation, ALoopsEdgesGoInAfterThePointsInside) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 6.3, 1.0};
  ASSERT_EQ(vorn_tri_init(&h.tri, &box, 1.0), 1);
  const int along = 300;
  std::vector<int32_t> loop;
  for (int i = 0; i <= along; ++i) loop.push_back(vorn_tri_insert_point(&h.tri, std::array<double, 2>{6.3 * i / along, 0.0}.data()));
  for (int i = along; i >= 0; --i) loop.push_back(vorn_tri_insert_point(&h.tri, std::array<double, 2>{6.3 * i / along, 1.0}.data()));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const double p[2] = {6.3 * unit(rng), unit(rng)};
    ASSERT_GE(vorn_tri_insert_point(&h.tri, p), 3);
  }
  for (size_t i = 0; i < loop.size(); ++i) {
    ASSERT_GE(loop[i], 3);
    ASSERT_EQ(vorn_tri_insert_edge(&h.tri, loop[i], loop[(i + 1) % loop.size()], 1), 1) << i;
  }
  expect_valid_triangulation(h.tri);
  for (size_t i = 0; i < loop.size(); ++i) {
    int32_t flags = 0;
    EXPECT_TRUE(tri_has_edge(h.tri, static_cast<uint32_t>(loop[i]), static_cast<uint32_t>(loop[(i + 1) % loop.size()]), &flags)) << i;
    EXPECT_EQ(flags, kVornTriConstrained | kVornTriBoundary) << i;
  }
}

// Thin faces whose boundary defeats flips decided with a tolerance: a long side that is one segment,
// with the many points of the other side (and of a neighbouring region on its far side) within a
// hair of it, some points lying exactly on it, in planes stretched either way. The points go in as one
// batch and the loop's sides after them, as the faceter puts them in: every side is kept, through the
// points on it as its pieces, and the triangulation stays valid.
TEST(Triangulation, ThinFacesKeepEveryBoundarySide) {
  struct Case {
    const char* name;
    double height;  // of the face over its long side, as a share of the side's length
    int onSide;     // points of another region lying on the long side
    double vScale;
  };
  const Case cases[] = {
      {"many points 1e-12 beside one long side", 1e-12, 0, 1.0},
      {"a sliver 1e-9 high", 1e-9, 0, 1.0},
      {"points on the long side", 1e-12, 40, 1.0},
      {"v stretched", 1e-12, 0, 1e6},
      {"v squashed", 1e-9, 0, 1e-6},
  };
  const double length = 10.0;
  const int along = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double h = c.height * length;
    // The loop: the long side from (0, 0) to (length, 0), then back along the top, its heights
    // varying by small steps so that no three of its points are collinear.
    std::vector<double> pts = {0.0, 0.0, length, 0.0};
    for (int i = 0; i <= along; ++i) pts.push_back(length * (along - i) / along), pts.push_back(h * (1 + (i * 7) % 5));
    const size_t loopPoints = pts.size() / 2;
    // Beyond the long side, the neighbour's points as near; on it, another region's.
    for (int i = 0; i <= along; ++i) pts.push_back(length * (i + 0.5) / (along + 1)), pts.push_back(-h * (1 + (i * 3) % 4));
    for (int i = 1; i <= c.onSide; ++i) pts.push_back(length * i / (c.onSide + 1)), pts.push_back(0.0);
    VornBox2 box{0.0, -4 * h, length, 5 * h};
    TriHandle t;
    ASSERT_EQ(vorn_tri_init(&t.tri, &box, c.vScale), 1);
    const uint32_t n = static_cast<uint32_t>(pts.size() / 2);
    std::vector<int32_t> ids(n, -1);
    ASSERT_EQ(vorn_tri_insert_points(&t.tri, pts.data(), n, ids.data()), 0u);
    for (size_t i = 0; i < loopPoints; ++i) {
      ASSERT_EQ(vorn_tri_insert_edge(&t.tri, ids[i], ids[(i + 1) % loopPoints], 1), 1) << "side " << i;
    }
    expect_valid_triangulation(t.tri);
    for (size_t i = 0; i < loopPoints; ++i) {
      SCOPED_TRACE(i);
      expect_constraint_kept(t.tri, static_cast<uint32_t>(ids[i]), static_cast<uint32_t>(ids[(i + 1) % loopPoints]),
                             kVornTriConstrained | kVornTriBoundary);
    }
  }
}

// Sorted rows of collinear points with repeats, as a pole's copies along a side: the batch answers
// each point's index (a repeat that of its first copy), leaves no zero-area triangle, and the rows
// can be constrained end to end.
TEST(Triangulation, BatchOfCollinearRowsWithRepeats) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  ASSERT_EQ(vorn_tri_init(&h.tri, &box, 1.0), 1);
  const int perRow = 200;
  std::vector<double> pts;
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i <= perRow; ++i) pts.push_back(static_cast<double>(i) / perRow), pts.push_back(row * 0.5);
  }
  pts.insert(pts.end(), pts.begin(), pts.begin() + 20);  // ten repeats of the first row's start
  const uint32_t n = static_cast<uint32_t>(pts.size() / 2);
  std::vector<int32_t> ids(n, -1);
  ASSERT_EQ(vorn_tri_insert_points(&h.tri, pts.data(), n, ids.data()), 0u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(ids[n - 10 + i], ids[i]);
  expect_valid_triangulation(h.tri);
  for (uint32_t t = 0; t < vorn_tri_count(&h.tri); ++t) {
    const uint32_t* v = vorn_tri_corners(h.tri, t);
    EXPECT_NE(tri_orient(tri_point(h.tri, v[0]), tri_point(h.tri, v[1]), tri_point(h.tri, v[2])), 0.0) << "triangle " << t;
  }
  // Each row from end to end, through all its points at once.
  for (int row = 0; row < 3; ++row) {
    const int32_t a = ids[row * (perRow + 1)], b = ids[row * (perRow + 1) + perRow];
    ASSERT_EQ(vorn_tri_insert_edge(&h.tri, a, b, 1), 1) << "row " << row;
    for (int i = 0; i < perRow; ++i) {
      int32_t flags = 0;
      EXPECT_TRUE(tri_has_edge(h.tri, ids[row * (perRow + 1) + i], ids[row * (perRow + 1) + i + 1], &flags));
      EXPECT_EQ(flags, kVornTriConstrained | kVornTriBoundary);
    }
  }
  expect_valid_triangulation(h.tri);
}

// Boundary edges part the triangles into regions: outside a square, the ring between it and a
// square hole, and the hole; an edge only constrained (not boundary) joins what it separates.
TEST(Triangulation, BoundaryEdgesPartTheRegions) {
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 4.0, 4.0};
  ASSERT_EQ(vorn_tri_init(&h.tri, &box, 1.0), 1);
  const double outer[][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, hole[][2] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  std::vector<int32_t> o, in;
  for (const auto& p : outer) o.push_back(vorn_tri_insert_point(&h.tri, p));
  for (const auto& p : hole) in.push_back(vorn_tri_insert_point(&h.tri, p));
  const double extra[][2] = {{0.5, 2.0}, {2.0, 2.0}, {3.5, 0.5}};
  for (const auto& p : extra) vorn_tri_insert_point(&h.tri, p);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(vorn_tri_insert_edge(&h.tri, o[i], o[(i + 1) % 4], 1), 1);
    ASSERT_EQ(vorn_tri_insert_edge(&h.tri, in[i], in[(i + 1) % 4], 1), 1);
  }
  // A constrained diagonal of the hole parts nothing.
  ASSERT_EQ(vorn_tri_insert_edge(&h.tri, in[0], in[2], 0), 1);
  std::vector<uint32_t> region;
  EXPECT_EQ(vorn_tri_regions(&h.tri, &region), 3u);
  ASSERT_EQ(region.size(), vorn_tri_count(&h.tri));
  // Every triangle's region follows from where its centre lies.
  std::map<int, uint32_t> labelOf;
  for (uint32_t t = 0; t < vorn_tri_count(&h.tri); ++t) {
    const uint32_t* v = vorn_tri_corners(h.tri, t);
    const double cx = (tri_point(h.tri, v[0])[0] + tri_point(h.tri, v[1])[0] + tri_point(h.tri, v[2])[0]) / 3;
    const double cy = (tri_point(h.tri, v[0])[1] + tri_point(h.tri, v[1])[1] + tri_point(h.tri, v[2])[1]) / 3;
    const bool inOuter = cx > 0 && cx < 4 && cy > 0 && cy < 4, inHole = cx > 1 && cx < 3 && cy > 1 && cy < 3;
    const int where = inHole ? 2 : inOuter ? 1 : 0;
    const auto found = labelOf.emplace(where, region[t]);
    EXPECT_EQ(found.first->second, region[t]) << "triangle " << t;
  }
  EXPECT_EQ(labelOf.size(), 3u);
}

// The change log names every triangle whose corners an insertion (point, batch or constrained
// edge, flips included) rewrote or made: the faceter measures only those again, so one left out
// would escape its tolerance check.
TEST(Triangulation, ChangeLogNamesEveryRewrittenTriangle) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  TriHandle h;
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  ASSERT_EQ(vorn_tri_init(&h.tri, &box, 1.0), 1);
  std::vector<int32_t> ids;
  for (int i = 0; i < 200; ++i) {
    const double p[2] = {unit(rng), unit(rng)};
    ids.push_back(vorn_tri_insert_point(&h.tri, p));
  }
  auto snapshot = [&] {
    std::vector<uint32_t> corners(3 * static_cast<size_t>(vorn_tri_count(&h.tri)));
    for (uint32_t k = 0; k < corners.size(); ++k) corners[k] = vorn_tri_corners(h.tri, k / 3)[k % 3];
    return corners;
  };
  std::vector<uint32_t> log;
  h.tri->changedLog = &log;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const std::vector<uint32_t> before = snapshot();
    log.clear();
    if (step == 0) {
      const double p[2] = {0.5, 0.5};
      ASSERT_GE(vorn_tri_insert_point(&h.tri, p), 3);
    } else if (step == 1) {
      std::vector<double> batch;
      for (int i = 0; i < 40; ++i) batch.push_back(unit(rng)), batch.push_back(unit(rng));
      EXPECT_EQ(vorn_tri_insert_points(&h.tri, batch.data(), 40, nullptr), 0u);
    } else {
      ASSERT_EQ(vorn_tri_insert_edge(&h.tri, ids[0], ids[1], 1), 1);
    }
    const std::vector<uint32_t> after = snapshot();
    std::vector<bool> logged(after.size() / 3, false);
    for (uint32_t t : log) {
      ASSERT_LT(t, logged.size());
      logged[t] = true;
    }
    uint32_t rewritten = 0;
    for (uint32_t t = 0; t < after.size() / 3; ++t) {
      const bool same = 3 * t + 2 < before.size() && before[3 * t] == after[3 * t] &&
                        before[3 * t + 1] == after[3 * t + 1] && before[3 * t + 2] == after[3 * t + 2];
      if (same) continue;
      ++rewritten;
      EXPECT_TRUE(logged[t]) << "triangle " << t;
    }
    EXPECT_GT(rewritten, 0u);
  }
  h.tri->changedLog = nullptr;
}

// Curve keys carry each point's index in their low half, and sorted they walk an 8 x 8 grid (given
// shuffled, with a far outlier's box) from cell to side-adjacent cell: each point lies next to the
// one before, which is what keeps walks short. The grid's cells are square in the metric of v
// times vScale.
TEST(Triangulation, CurveKeysStepBetweenNeighbours) {
  const int side = 8;
  std::vector<double> pts;
  std::mt19937 rng(7);
  std::vector<int> cells(side * side);
  for (int i = 0; i < side * side; ++i) cells[i] = i;
  std::shuffle(cells.begin(), cells.end(), rng);
  for (int c : cells) pts.push_back(-3.0 + 0.5 * (c % side)), pts.push_back(100.0 + 2.0 * (c / side));
  std::vector<uint64_t> keys;
  vorn_tri_curve_keys(pts.data(), static_cast<uint32_t>(cells.size()), &keys, 0.25);
  ASSERT_EQ(keys.size(), cells.size());
  for (uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i] & 0xffffffffu, i);
  std::sort(keys.begin(), keys.end());
  for (size_t k = 1; k < keys.size(); ++k) {
    const int a = cells[keys[k - 1] & 0xffffffffu], b = cells[keys[k] & 0xffffffffu];
    EXPECT_EQ(std::abs(a % side - b % side) + std::abs(a / side - b / side), 1) << "step " << k;
  }
}

// A batch given as two lists (a face's boundary points and its samples) goes in as the joined list
// would: the same point indices, triangles and edges, wherever the lists are cut, an empty part
// included.
TEST(Triangulation, BatchInTwoListsMatchesJoinedBatch) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> all;
  for (int i = 0; i < 700; ++i) all.push_back(unit(rng)), all.push_back(unit(rng));
  for (int i = 0; i < 40; ++i) all.push_back(i / 40.0), all.push_back(0.5);  // a collinear row
  all.insert(all.end(), all.begin(), all.begin() + 6);                      // repeats
  const uint32_t n = static_cast<uint32_t>(all.size() / 2);
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  TriHandle joined;
  ASSERT_EQ(vorn_tri_init(&joined.tri, &box, 1.5), 1);
  std::vector<int32_t> joinedIds(n, -1);
  ASSERT_EQ(vorn_tri_insert_points(&joined.tri, all.data(), n, joinedIds.data()), 0u);
  for (const uint32_t cut : {0u, 1u, 300u, n - 1, n}) {
    TriHandle h;
    ASSERT_EQ(vorn_tri_init(&h.tri, &box, 1.5), 1);
    std::vector<int32_t> ids(n, -1);
    const std::vector<double> second(all.begin() + 2 * cut, all.end());
    ASSERT_EQ(vorn_tri_insert_points(&h.tri, all.data(), cut, second.data(), n - cut, ids.data()), 0u) << "cut " << cut;
    EXPECT_EQ(ids, joinedIds) << "cut " << cut;
    ASSERT_EQ(vorn_tri_count(&h.tri), vorn_tri_count(&joined.tri)) << "cut " << cut;
    for (uint32_t t = 0; t < vorn_tri_count(&h.tri); ++t) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(vorn_tri_corners(h.tri, t)[k], vorn_tri_corners(joined.tri, t)[k]) << "cut " << cut << " triangle " << t;
        EXPECT_EQ(vorn_tri_triangle_edge(h.tri, t, k), vorn_tri_triangle_edge(joined.tri, t, k));
      }
    }
    expect_valid_triangulation(h.tri);
  }
}

TEST(Triangulation, BatchLeavesRoomForAsManyPointsOneAtATime) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  TriHandle h;
  ASSERT_EQ(vorn_tri_init(&h.tri, &box, 1.0), 1);
  const uint32_t n = 2000;
  std::vector<double> batch(2 * n);
  for (double& x : batch) x = unit(rng);
  ASSERT_EQ(vorn_tri_insert_points(&h.tri, batch.data(), n, nullptr), 0u);
  const void* before[] = {h.tri->points.items(), h.tri->pointTriangle.items(), h.tri->triangles.items(),
                          h.tri->edges.items(), h.tri->edgeFlags.items()};
  for (uint32_t i = 0; i < n; ++i) {
    const double p[2] = {unit(rng), unit(rng)};
    ASSERT_GE(vorn_tri_insert_point(&h.tri, p), 0);
  }
  const void* after[] = {h.tri->points.items(), h.tri->pointTriangle.items(), h.tri->triangles.items(),
                         h.tri->edges.items(), h.tri->edgeFlags.items()};
  for (int a = 0; a < 5; ++a) EXPECT_EQ(after[a], before[a]) << "array " << a << " moved";
  expect_valid_triangulation(h.tri);
}

// A thread keeps the arrays of a triangulation it freed for its next one: what that one makes must
// not depend on what the arrays held before. The same points and edge go in on a thread that has
// nothing kept, then again after a larger triangulation (other points, flags and a change log)
// was freed there and again after a smaller one.
TEST(Triangulation, ArraysKeptFromAFreedTriangulationLeaveNoTrace) {
  struct Snapshot {
    std::vector<int32_t> ids;
    std::vector<double> points;
    std::vector<uint32_t> corners, edges, edgeTriangles;
    std::vector<int32_t> flags;
    bool operator==(const Snapshot& o) const {
      return ids == o.ids && points == o.points && corners == o.corners && edges == o.edges &&
             edgeTriangles == o.edgeTriangles && flags == o.flags;
    }
  };
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  auto build = [&box](uint32_t n, uint32_t seed, bool logChanges) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> uv(2 * n);
    for (double& x : uv) x = unit(rng);
    TriHandle h;
    std::vector<uint32_t> log;
    Snapshot s;
    if (vorn_tri_init(&h.tri, &box, 1.25) != 1) return s;
    if (logChanges) h.tri->changedLog = &log;
    s.ids.assign(n, -1);
    vorn_tri_insert_points(&h.tri, uv.data(), n, s.ids.data());
    vorn_tri_insert_edge(&h.tri, s.ids[0], s.ids[1], 1);
    const double extra[2] = {0.5, 0.5};
    s.ids.push_back(vorn_tri_insert_point(&h.tri, extra));
    expect_valid_triangulation(h.tri);
    s.points.assign(h.tri->points.begin(), h.tri->points.end());
    for (uint32_t t = 0; t < vorn_tri_count(&h.tri); ++t) {
      for (int k = 0; k < 3; ++k) {
        s.corners.push_back(vorn_tri_corners(h.tri, t)[k]);
        s.edges.push_back(vorn_tri_triangle_edge(h.tri, t, k));
      }
    }
    for (uint32_t e = 0; e < vorn_tri_edge_count(h.tri); ++e) {
      s.edgeTriangles.push_back(vorn_tri_edge_triangle(h.tri, e, 0));
      s.edgeTriangles.push_back(vorn_tri_edge_triangle(h.tri, e, 1));
      s.flags.push_back(vorn_tri_edge_flags(h.tri, e));
    }
    h.tri->changedLog = nullptr;
    return s;
  };
  Snapshot first, afterLarger, afterSmaller;
  std::thread([&] {
    first = build(300, 3, false);
    build(3000, 4, true);
    afterLarger = build(300, 3, false);
    build(20, 5, true);
    afterSmaller = build(300, 3, false);
  }).join();
  ASSERT_EQ(first.ids.size(), 301u);
  EXPECT_TRUE(afterLarger == first);
  EXPECT_TRUE(afterSmaller == first);
}
