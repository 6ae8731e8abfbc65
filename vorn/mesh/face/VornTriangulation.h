// VornTriangulation: incremental 2D constrained Delaunay triangulation in a face's parameter plane.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"

// "No triangle" in an edge's triangle pair (an edge of the super-triangle has only one).
constexpr uint32_t kVornTriNone = UINT32_MAX;

// Edge flag bits.
enum : int32_t {
  kVornTriConstrained = 1,
  kVornTriBoundary = 2,
};

// Points 0, 1, 2 are the corners of a super-triangle around the caller's box; every triangle runs
// the same way as (0, 1, 2), counter-clockwise for a positive vScale, and none has zero area.
// Triangles, edges and points are never deleted, so their indices stay valid. v is stored
// multiplied by vScale: the Delaunay test works in the stretched metric the caller chooses. The
// orientation and in-circle tests are exact, so cocircular and collinear input never makes flips
// cycle; points are found by walking from the last triangle, edges by turning around a point.
// A triangle's record: its corners and, beside them, its edges, so a step of a walk or a flip
// reads one record instead of one entry in each of two arrays.
struct VornTriTriangle {
  // Point indices, in the triangle's turning order.
  uint32_t corner[3];
  // Edge k joins corners k and k + 1 (mod 3).
  uint32_t edge[3];
};

// An edge's record: the triangles on its two sides, the second kVornTriNone while the edge has
// only one. Its points are read from its first triangle, so flips and splits do not write them.
struct VornTriEdge {
  uint32_t triangle[2];
};

struct VornTriangulation {
  // u and v * vScale per point.
  VornVec<double> points;
  VornVec<VornTriTriangle> triangles;
  VornVec<VornTriEdge> edges;
  // kVornTriConstrained / kVornTriBoundary bits per edge; 0 for edges made by the triangulator.
  // One byte each, so the flags of a whole face stay in a fast cache.
  VornVec<uint8_t> edgeFlags;
  double vScale = 1.0;
  // Set when an internal inconsistency was met; every later change then fails.
  int32_t broken = 0;
  // Where the last point went in: the walk to the next point starts there.
  uint32_t lastTriangle = 0;
  // A triangle that held each point when it went in (kVornTriNone for none): edges at a point are
  // found by turning around it from the triangle holding it, found from there (flips do not keep
  // these up to date).
  VornVec<uint32_t> pointTriangle;
  // State of the walk's choice of edge order, which keeps walks from circling.
  uint32_t walkState = 1;
  // Edges waiting for their flip test, kept between insertions so each does not allocate.
  std::vector<uint32_t> pending;
  // Points that no walk placed and that were looked for in every triangle; bounded, so that a face
  // of such points costs no time quadratic in its size.
  uint32_t fullScans = 0;
  // When set, the index of every triangle written is appended (repeats included), so a caller that
  // measures triangles can measure again only those that changed.
  std::vector<uint32_t>* changedLog = nullptr;
};

// Readers of the records, so callers do not depend on how they are laid out.
// The position (0..2) of edge e in a triangle's record, or -1 when the triangle does not hold it.
// Found without a branch per slot: which slot holds an edge follows no pattern, and a mispredicted
// branch cost more than the compares.
inline int vorn_tri_edge_slot(const VornTriTriangle& record, uint32_t e) {
  const int k = (record.edge[1] == e) + 2 * (record.edge[2] == e);
  return k < 3 && record.edge[k] == e ? k : -1;
}
inline uint32_t vorn_tri_triangle_count(const VornTriangulation* tri) { return tri->triangles.count(); }
inline uint32_t vorn_tri_edge_count(const VornTriangulation* tri) { return tri->edges.count(); }
// End 0 or 1 of edge e (its points in its first triangle's order); kVornTriNone when that
// triangle does not hold it.
inline uint32_t vorn_tri_edge_end(const VornTriangulation* tri, uint32_t e, int end) {
  const uint32_t t = tri->edges[e].triangle[0];
  if (t >= tri->triangles.count()) return kVornTriNone;
  const VornTriTriangle& record = tri->triangles[t];
  const int k = vorn_tri_edge_slot(record, e);
  if (k < 0) return kVornTriNone;
  return record.corner[(k + end) % 3];
}
inline int32_t vorn_tri_edge_flags(const VornTriangulation* tri, uint32_t e) { return tri->edgeFlags[e]; }
// Triangle on side 0 or 1 of edge e (kVornTriNone for none); the writable form lets a test cut a link.
inline uint32_t vorn_tri_edge_triangle(const VornTriangulation* tri, uint32_t e, int side) {
  return tri->edges[e].triangle[side];
}
inline uint32_t& vorn_tri_edge_triangle(VornTriangulation* tri, uint32_t e, int side) { return tri->edges[e].triangle[side]; }
// Edge k of triangle t, joining its corners k and k + 1 (mod 3).
inline uint32_t vorn_tri_triangle_edge(const VornTriangulation* tri, uint32_t t, int k) { return tri->triangles[t].edge[k]; }
// The three corners (point indices) of triangle t, in the triangle's order.
inline const uint32_t* vorn_tri_corners(const VornTriangulation* tri, uint32_t t) { return tri->triangles[t].corner; }

// Frees what the handle holds and builds the super-triangle around box; 0 (the handle then holds
// an empty triangulation) when a box value is unset.
int vorn_tri_init(VornTriangulation** handle, const VornBox2* box, double vScale);
// Inserts the point (u, v): its index, the index of an equal point already inserted, or -1 (an
// unset coordinate, no triangle holds it, or the triangulation is inconsistent).
int32_t vorn_tri_insert_point(VornTriangulation** handle, const double* uv);
// Inserts n points (2n values) in an order that keeps the work near n log n on any input (random
// rounds of growing size, each sorted along a space-filling curve); ids[i] (optional) gets what
// vorn_tri_insert_point answers for point i. Answers the number of points refused. The arrays keep
// room for as many points again, inserted one at a time afterwards without moving them.
uint32_t vorn_tri_insert_points(VornTriangulation** handle, const double* uv, uint32_t n, int32_t* ids);
// The same for the firstCount points of first followed by the secondCount points of second, as
// one batch (point i of the batch is point i - firstCount of second from firstCount on): the same
// triangulation as for the two lists joined, without copying them into one.
uint32_t vorn_tri_insert_points(VornTriangulation** handle, const double* first, uint32_t firstCount,
                                const double* second, uint32_t secondCount, int32_t* ids);
// Curve keys of n points (2n values): point i's position along a Hilbert curve over the points'
// box, in the high 32 bits, over i. Sorted, they put the points in an order where each lies near
// the one before (in the metric of v times vScale), so walks from the last triangle stay short and
// touch memory touched just before.
void vorn_tri_curve_keys(const double* uv, uint32_t n, std::vector<uint64_t>* keys, double vScale = 1.0);
// Makes the edge a-b exist and marks it constrained (and boundary when boundary is nonzero); an
// edge that runs through another point is made as its pieces. 1 on success, 0 when it crosses
// another constrained edge, a point is out of range, or the triangulation is inconsistent.
int vorn_tri_insert_edge(VornTriangulation** handle, int32_t a, int32_t b, int boundary);
// Labels every triangle with its region: triangles that meet across an edge without the boundary
// flag share a label. Answers the number of regions (region gets one label per triangle).
uint32_t vorn_tri_regions(VornTriangulation** handle, std::vector<uint32_t>* region);
// Number of triangles (those touching points 0, 1, 2 included: the caller skips them).
inline uint32_t vorn_tri_count(VornTriangulation** handle) { return handle && *handle ? (*handle)->triangles.count() : 0; }
// The three point indices of triangle t (kVornTriNone each when t is out of range). Inline:
// callers read every triangle of a face through it.
inline void vorn_tri_get(VornTriangulation** handle, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t t) {
  const bool in = t < vorn_tri_count(handle);
  const uint32_t* v = in ? (*handle)->triangles[t].corner : nullptr;
  if (a) *a = in ? v[0] : kVornTriNone;
  if (b) *b = in ? v[1] : kVornTriNone;
  if (c) *c = in ? v[2] : kVornTriNone;
}
// Frees the triangulation and nulls the handle.
void vorn_tri_free(VornTriangulation** handle);
