// Spans of mesh edges split while faces are faceted: the new point lies on the edge's own curve and
// is the splitting face's alone until every face is done; then it goes into the edge and the facets
// other faces wrote along the span are split at it, so the mesh stays closed and is the same whichever
// face was faceted first.
#include "vorn/mesh/prepare/mesh_span_splits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "support/mesh_checks.h"
#include "support/mesh_jobs.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

constexpr double kQuarter = 1.5707963267948966;

// A quarter circle of radius 10 on [0, 1], sampled at fixed parameters; its nearest point is found
// by angle.
struct QuarterArc : VornCurveImpl {
  bool eval(double* out, double t) const override {
    out[0] = 10 * std::cos(t * kQuarter), out[1] = 10 * std::sin(t * kQuarter), out[2] = 0;
    return true;
  }
  bool addToBox(VornBox3*) const override { return true; }
  int sampleParams(VornVec<double>* params, double, int) const override {
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) params->append(t);
    return 5;
  }
  double closestParam(const double* p, double) const override { return std::atan2(p[1], p[0]) / kQuarter; }
};

// The edge of the test (on the curve, or a straight side between its ends when there is none) in a
// mesh, with one face bounded by it.
struct OneEdge {
  explicit OneEdge(VornCurveImpl* curve, bool keepParams) {
    mesh.options.tolerance = 0.01;
    edge = new VornMeshEdge();
    edge->curve = curve;
    if (!curve) {
      const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
      edge->start = mesh.addVertex(a);
      edge->end = mesh.addVertex(b);
    }
    mesh.edges.append(edge);
    EXPECT_EQ(mesh.addEdgePoints(edge, 0, &sampled), 1);
    if (keepParams) {
      std::vector<std::vector<double>> params{sampled};
      vorn_mesh_keep_edge_params(&mesh, &params);
    }
    builder = mesh.newFaceBuilder(kVornColourUnset);
    VornMeshBound* bound = new VornMeshBound();
    bound->edgeIds.append(0);
    bound->edgeSenses.append(1);
    mesh.storeFaceBound(builder, bound);
  }
  // The vertex ids of the edge as the face sees it, its ends included.
  std::vector<int32_t> ids() const {
    std::vector<int32_t> out{edge->start};
    for (uint32_t p : own.points.empty() ? edge->points : own.points[0].second) out.push_back(static_cast<int32_t>(p));
    out.push_back(edge->end);
    return out;
  }
  std::array<double, 3> at(int32_t v) {
    std::array<double, 3> p;
    mesh.getVertex(p.data(), v);
    return p;
  }
  VornMesh mesh;
  VornMeshEdge* edge = nullptr;
  VornMeshFaceBuilder* builder = nullptr;
  // The curve parameters of the edge's points as sampled.
  std::vector<double> sampled;
  // The face's own splits.
  VornMeshFaceSpans own;
};

// A closed tetrahedron whose faces write their facets themselves, a fan from a corner over their loop
// as they read it: the face on the plane y = 0 splits the span v0-v1 (as a face whose chords crossed
// does), then the half v0-m again; with `bothSplit` its neighbour on z = 0 splits v0-v1 as well.
struct Tetrahedron : VornMesh {
  explicit Tetrahedron(bool bothSplit) : bothSplit(bothSplit) {
    options.tolerance = 0.01;
    const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& c : corners) addVertex(c);
    const int ends[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& e : ends) {
      VornMeshEdge* edge = new VornMeshEdge();
      edge->start = e[0], edge->end = e[1];
      edges.append(edge);
    }
    // Each face's edges, its loop running counter-clockwise seen from outside.
    const int faceEdges[4][3] = {{1, 3, 0}, {0, 4, 2}, {2, 5, 1}, {3, 5, 4}};
    for (int f = 0; f < 4; ++f) {
      VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
      VornMeshBound* bound = new VornMeshBound();
      for (int k = 0; k < 3; ++k) bound->edgeIds.append(static_cast<uint32_t>(faceEdges[f][k])), bound->edgeSenses.append(1);
      storeFaceBound(builder, bound);
    }
  }
  // Its edges are straight sides between their vertices.
  int makeEdgeCurve(VornMeshEdge*, int32_t, int32_t) override { return 1; }
  int renderFace(VornMeshFaceBuilder* builder) override {
    const int f = builder->info->faceIndex;
    VornMeshFaceSpans own;
    if (f == 1 || (f == 0 && bothSplit)) {
      EXPECT_EQ(vorn_mesh_split_spans(this, *builder->info, {{0, 1}}, &own), 1u);
      EXPECT_TRUE(edges[0]->points.empty()) << "the edge keeps its points while the faces are faceted";
    }
    if (f == 1) {
      const int32_t m = static_cast<int32_t>(own.points.at(0).second[0]);
      EXPECT_EQ(vorn_mesh_split_spans(this, *builder->info, {{m, 0}}, &own), 1u);
    }
    VornVec<int32_t> loop;
    EXPECT_EQ(appendBoundPoints(&loop, builder->info->bounds[0], &own.points), 1);
    // The fan's corner: the loop's first corner off the span v0-v1 (split points come after the corners).
    uint32_t apex = 0;
    while (apex < loop.count() && (loop[apex] > 3 || loop[apex] <= 1)) ++apex;
    lock();
    const int32_t normal = addNormalUnlocked(nullptr);
    int32_t first = -1;
    const uint32_t n = loop.count();
    for (uint32_t i = 1; i + 1 < n; ++i) {
      int32_t index = 0;
      VornMeshFacet* facet = addFacetUnlocked(&index);
      if (first < 0) first = index;
      const int32_t corners[3] = {loop[apex], loop[(apex + i) % n], loop[(apex + i + 1) % n]};
      for (int k = 0; k < 3; ++k) facet->vertex[k] = corners[k], facet->normal[k] = normal;
    }
    builder->setFacetRange(first, n - 2);
    unlock();
    return 1;
  }
  const bool bothSplit;
};

// What a faceted tetrahedron holds: its points, its facets' corners, its faces' first facets and the
// points of the split edge.
struct Faceted {
  std::vector<double> vertices;
  std::vector<int32_t> corners, firsts;
  std::vector<uint32_t> edgePoints;
  bool operator==(const Faceted& o) const {
    return vertices == o.vertices && corners == o.corners && firsts == o.firsts && edgePoints == o.edgePoints;
  }
};

Faceted facet_tetrahedron(uint32_t workers, bool bothSplit) {
  Tetrahedron mesh(bothSplit);
  test_facet_on_workers(&mesh, workers);
  expect_closed_manifold(mesh);
  double volume = 0, area = 0;
  test_mesh_volume_area(mesh, &volume, &area);
  EXPECT_NEAR(volume, 1.0 / 6, 1e-12);
  Faceted out;
  out.vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
  for (const VornMeshFacet& facet : mesh.facets) out.corners.insert(out.corners.end(), facet.vertex, facet.vertex + 3);
  for (const VornMeshFace* face : mesh.faces) out.firsts.push_back(face->firstFacet);
  out.edgePoints.assign(mesh.edges[0]->points.begin(), mesh.edges[0]->points.end());
  // Every face's facets together in face order, each using only its own loop's points.
  EXPECT_EQ(mesh.edges[0]->points.count(), 2u);
  if (mesh.edges[0]->points.count() != 2) return out;
  const int32_t n = static_cast<int32_t>(mesh.edges[0]->points[0]), m = static_cast<int32_t>(mesh.edges[0]->points[1]);
  const std::vector<std::vector<int32_t>> ownPoints = {{0, 1, 2, n, m}, {0, 1, 3, n, m}, {0, 2, 3}, {1, 2, 3}};
  uint32_t next = 0;
  for (uint32_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    const VornMeshFace* face = mesh.faces[f];
    EXPECT_EQ(face->firstFacet, static_cast<int32_t>(next)) << "faces in order, each one's facets together";
    EXPECT_EQ(face->facetCount, f < 2 ? 3u : 1u);
    next += face->facetCount;
    for (uint32_t i = 0; i < face->facetCount; ++i) {
      for (int32_t v : mesh.facets[face->firstFacet + i].vertex) {
        EXPECT_NE(std::find(ownPoints[f].begin(), ownPoints[f].end(), v), ownPoints[f].end()) << v;
      }
    }
  }
  EXPECT_EQ(mesh.facets.count(), next);
  EXPECT_EQ(mesh.vertices.count(), 3u * 6) << "a span both faces split has one point";
  return out;
}

}  // namespace

// The point put between two points of an edge: on its curve, half way between their parameters where
// the sampling's are kept, else nearest the chord's middle, and the chord's middle on a straight
// side; a span shorter than the chord tolerance, or two points that are no span, stay as they are.
TEST(SpanSplits, NewPointLiesOnTheEdgesOwnCurveBetweenTheSpansEnds) {
  struct Case {
    const char* name;
    bool curve, keepParams;
    int first;  // the span from point `first` to the next is asked for ...
    int other;  // ... or, when not -1, the chord from point `first` to point `other`
    bool split;
  };
  const Case cases[] = {
      {"parameters kept", true, true, 1, -1, true},
      {"nearest the chord's middle", true, false, 1, -1, true},
      {"straight side", false, false, 0, -1, true},
      {"two points that are no span", true, true, 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneEdge e(c.curve ? new QuarterArc() : nullptr, c.keepParams);
    const std::vector<int32_t> before = e.ids();
    ASSERT_GE(before.size(), c.curve ? 4u : 2u);
    const int32_t p = before[c.first], q = before[c.other < 0 ? c.first + 1 : c.other];
    ASSERT_EQ(vorn_mesh_split_spans(&e.mesh, *e.builder->info, {{q, p}}, &e.own), c.split ? 1u : 0u);
    const std::vector<int32_t> after = e.ids();
    if (!c.split) {
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after[c.first], p);
    EXPECT_EQ(after[c.first + 2], q);
    // On the arc half way round between the span's ends (the same point nearest the chord's middle),
    // or the middle of the straight side.
    std::array<double, 3> expected{5, 0, 0};
    if (c.curve) QuarterArc().eval(expected.data(), 0.5 * (e.sampled[c.first] + e.sampled[c.first + 1]));
    const std::array<double, 3> m = e.at(after[c.first + 1]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], expected[k], 1e-9) << k;
  }
  // Halving a span goes on down to the chord tolerance and stops there.
  OneEdge e(new QuarterArc(), true);
  for (int round = 0; round < 40; ++round) {
    const std::vector<int32_t> ids = e.ids();
    if (!vorn_mesh_split_spans(&e.mesh, *e.builder->info, {{ids[0], ids[1]}}, &e.own)) break;
  }
  const std::vector<int32_t> ids = e.ids();
  const double shortest = vorn_pt3_distance(e.at(ids[0]).data(), e.at(ids[1]).data());
  EXPECT_LE(shortest, e.mesh.options.tolerance);
  EXPECT_GT(2.01 * shortest, e.mesh.options.tolerance);
}

// A face splits a span its neighbour faceted along, twice, and the neighbour splits it too or not:
// once the jobs are done the neighbour's facets there are split at the new points, with the winding
// they had, the tetrahedron is closed with its volume, every face's facets stay together and use only
// its own points; a span both faces split has one point. The neighbour is faceted against the edge
// as prepared whether it comes before or after the split, so any number of workers gives the same mesh.
TEST(SpanSplits, FacetsAlongASpanAnotherFaceSplitAreSplitTheSameWayInAnyOrder) {
  for (bool bothSplit : {false, true}) {
    SCOPED_TRACE(bothSplit ? "both faces split the span" : "one face splits the span");
    const Faceted reference = facet_tetrahedron(1, bothSplit);
    for (uint32_t workers : {2u, 4u}) {
      for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(testing::Message() << workers << " workers, run " << run);
        EXPECT_TRUE(facet_tetrahedron(workers, bothSplit) == reference);
      }
    }
  }
  vorn_mesh_job_mgr()->setMaxThreads(1);
  test_join_left_workers();
}
