// Invariant checks of a 2D constrained triangulation: its records consistent, its triangles one way
// round and tiling the super-triangle, Delaunay away from constraints, and constraint edges present.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vorn/geom/predicates.h"
#include "vorn/mesh/face/VornTriangulation.h"

inline const double* tri_point(const VornTriangulation* t, uint32_t p) { return &t->points[2 * p]; }

// Twice the signed area of (a, b, c), as plain arithmetic (for sums, not for signs near zero).
inline double tri_orient(const double* a, const double* b, const double* c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Whether the edge a-b exists; its flags in *flags when it does.
inline bool tri_has_edge(const VornTriangulation* t, uint32_t a, uint32_t b, int32_t* flags) {
  for (uint32_t e = 0; e < vorn_tri_edge_count(t); ++e) {
    const uint32_t p = vorn_tri_edge_end(t, e, 0), q = vorn_tri_edge_end(t, e, 1);
    if ((p == a && q == b) || (p == b && q == a)) {
      if (flags) *flags = vorn_tri_edge_flags(t, e);
      return true;
    }
  }
  return false;
}

// Opposite angles of edge p-q seen from b and c add up to at most 180 degrees (within slack).
inline bool tri_locally_delaunay(const double* p, const double* q, const double* b, const double* c) {
  auto angle = [](const double* at, const double* x, const double* y) {
    const double ux = x[0] - at[0], uy = x[1] - at[1], vx = y[0] - at[0], vy = y[1] - at[1];
    return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
  };
  return angle(b, p, q) + angle(c, p, q) <= M_PI + 1e-9;
}

// Links symmetric, one orientation, triangles tiling the super-triangle, unconstrained edges
// between the caller's points locally Delaunay.
inline void expect_valid_triangulation(const VornTriangulation* t) {
  ASSERT_EQ(t->broken, 0);
  const uint32_t nt = vorn_tri_triangle_count(t), ne = vorn_tri_edge_count(t);
  const double superArea = tri_orient(tri_point(t, 0), tri_point(t, 1), tri_point(t, 2));
  double area = 0.0;
  for (uint32_t i = 0; i < nt; ++i) {
    const uint32_t* v = vorn_tri_corners(t, i);
    const double a = tri_orient(tri_point(t, v[0]), tri_point(t, v[1]), tri_point(t, v[2]));
    ASSERT_GE(a * (superArea > 0 ? 1 : -1), 0.0) << "triangle " << i << " runs the wrong way";
    area += a;
    for (int k = 0; k < 3; ++k) {
      const uint32_t e = vorn_tri_triangle_edge(t, i, k);
      ASSERT_LT(e, ne);
      const uint32_t p = vorn_tri_edge_end(t, e, 0), q = vorn_tri_edge_end(t, e, 1);
      const int ends = (p == v[0] || p == v[1] || p == v[2]) + (q == v[0] || q == v[1] || q == v[2]);
      ASSERT_EQ(ends, 2) << "triangle " << i << " lists edge " << e << " that is not its own";
      ASSERT_TRUE(vorn_tri_edge_triangle(t, e, 0) == i || vorn_tri_edge_triangle(t, e, 1) == i);
    }
  }
  EXPECT_NEAR(area, superArea, 1e-9 * std::fabs(superArea)) << "triangles overlap or leave holes";
  for (uint32_t e = 0; e < ne; ++e) {
    const uint32_t t1 = vorn_tri_edge_triangle(t, e, 0), t2 = vorn_tri_edge_triangle(t, e, 1);
    if (t2 == kVornTriNone || (vorn_tri_edge_flags(t, e) & kVornTriConstrained)) continue;
    const uint32_t p = vorn_tri_edge_end(t, e, 0), q = vorn_tri_edge_end(t, e, 1);
    auto opposite = [&](uint32_t tr) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t x = vorn_tri_corners(t, tr)[k];
        if (x != p && x != q) return x;
      }
      return kVornTriNone;
    };
    const uint32_t b = opposite(t1), c = opposite(t2);
    if (p < 3 || q < 3 || b < 3 || c < 3) continue;
    EXPECT_TRUE(tri_locally_delaunay(tri_point(t, p), tri_point(t, q), tri_point(t, b), tri_point(t, c)))
        << "edge " << p << "-" << q;
  }
}

// The constraint a-b is kept: edges with all of `flags` run from a to b, through the points that lie
// exactly on the segment (where the constraint was made as its pieces) and no others.
inline void expect_constraint_kept(const VornTriangulation* t, uint32_t a, uint32_t b, int32_t flags) {
  const double* A = tri_point(t, a);
  const double* B = tri_point(t, b);
  uint32_t at = a;
  for (uint32_t steps = 0; at != b; ++steps) {
    ASSERT_LT(steps, vorn_tri_edge_count(t)) << "constraint " << a << "-" << b;
    uint32_t next = kVornTriNone;
    for (uint32_t e = 0; e < vorn_tri_edge_count(t) && next == kVornTriNone; ++e) {
      if ((vorn_tri_edge_flags(t, e) & flags) != flags) continue;
      const uint32_t p = vorn_tri_edge_end(t, e, 0), q = vorn_tri_edge_end(t, e, 1);
      const uint32_t other = p == at ? q : q == at ? p : kVornTriNone;
      if (other == kVornTriNone) continue;
      const double* X = tri_point(t, other);
      const double* P = tri_point(t, at);
      // On the segment, and a step towards b.
      if (vorn_orient2d(A, B, X) != 0.0) continue;
      if ((X[0] - P[0]) * (B[0] - A[0]) + (X[1] - P[1]) * (B[1] - A[1]) <= 0.0) continue;
      const double along = (X[0] - A[0]) * (B[0] - A[0]) + (X[1] - A[1]) * (B[1] - A[1]);
      if (along > (B[0] - A[0]) * (B[0] - A[0]) + (B[1] - A[1]) * (B[1] - A[1])) continue;
      next = other;
    }
    ASSERT_NE(next, kVornTriNone) << "constraint " << a << "-" << b << " broken off at point " << at;
    at = next;
  }
}
