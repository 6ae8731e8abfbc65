// Spans of mesh edges split while faces are faceted: the new point lies on the edge's own curve and
// goes into the edge, and facets a face had written along the span before are split at it, so the
// mesh stays closed whichever face was faceted first.
#include "vorn/mesh/prepare/mesh_span_splits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "support/mesh_checks.h"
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
  // The vertex ids of the edge, its ends included.
  std::vector<int32_t> ids() const {
    std::vector<int32_t> out{edge->start};
    for (uint32_t p : edge->points) out.push_back(static_cast<int32_t>(p));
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
};

// A closed tetrahedron whose faces write their facets themselves, in face order: the face on the
// plane y = 0 first splits the span v0-v1 its neighbour on z = 0 has already used (as a face whose
// chords crossed does), twice, and writes its facets on the new points.
struct Tetrahedron : VornMesh {
  Tetrahedron() {
    options.tolerance = 0.01;
    const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& c : corners) addVertex(c);
    const int ends[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& e : ends) {
      VornMeshEdge* edge = new VornMeshEdge();
      edge->start = e[0], edge->end = e[1];
      edges.append(edge);
    }
    // Each face's corners counter-clockwise seen from outside, and its edges.
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    const int faceEdges[4][3] = {{1, 3, 0}, {0, 4, 2}, {2, 5, 1}, {3, 5, 4}};
    for (int f = 0; f < 4; ++f) {
      VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
      VornMeshBound* bound = new VornMeshBound();
      for (int k = 0; k < 3; ++k) bound->edgeIds.append(static_cast<uint32_t>(faceEdges[f][k])), bound->edgeSenses.append(1);
      storeFaceBound(builder, bound);
      std::copy(faces[f], faces[f] + 3, corners_[f]);
    }
  }
  // Its edges are straight sides between their vertices.
  int makeEdgeCurve(VornMeshEdge*, int32_t, int32_t) override { return 1; }
  int renderFace(VornMeshFaceBuilder* builder) override {
    const int f = builder->info->faceIndex;
    std::vector<std::array<int32_t, 3>> written;
    if (f == 1) {
      // v0-v1 split at m, then v0-m at n: the face is v0, n, m, v1, v3.
      EXPECT_EQ(vorn_mesh_split_spans(this, *builder->info, {{0, 1}}), 1u);
      const int32_t m = static_cast<int32_t>(edges[0]->points[0]);
      EXPECT_EQ(vorn_mesh_split_spans(this, *builder->info, {{m, 0}}), 1u);
      const int32_t n = static_cast<int32_t>(edges[0]->points[0]);
      written = {{0, n, 3}, {n, m, 3}, {m, 1, 3}};
    } else {
      written = {{corners_[f][0], corners_[f][1], corners_[f][2]}};
    }
    lock();
    const int32_t normal = addNormalUnlocked(nullptr);
    int32_t first = -1;
    for (const auto& w : written) {
      int32_t index = 0;
      VornMeshFacet* facet = addFacetUnlocked(&index);
      if (first < 0) first = index;
      for (int k = 0; k < 3; ++k) facet->vertex[k] = w[k], facet->normal[k] = normal;
    }
    builder->setFacetRange(first, static_cast<uint32_t>(written.size()));
    unlock();
    return 1;
  }
  int32_t corners_[4][3];
};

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
    ASSERT_EQ(vorn_mesh_split_spans(&e.mesh, *e.builder->info, {{q, p}}), c.split ? 1u : 0u);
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
    if (!vorn_mesh_split_spans(&e.mesh, *e.builder->info, {{ids[0], ids[1]}})) break;
  }
  const std::vector<int32_t> ids = e.ids();
  const double shortest = vorn_pt3_distance(e.at(ids[0]).data(), e.at(ids[1]).data());
  EXPECT_LE(shortest, e.mesh.options.tolerance);
  EXPECT_GT(2.01 * shortest, e.mesh.options.tolerance);
}

// A face splits a span its neighbour had already faceted along, twice: once the jobs are done the
// neighbour's facet there is split at both new points, with the winding it had, and the tetrahedron
// is closed with its volume; every face's facets stay together and use only its own points.
TEST(SpanSplits, FacetsWrittenAlongTheSpanBeforeItWasSplitAreSplitToo) {
  vorn_mesh_job_mgr()->setMaxThreads(1);
  Tetrahedron mesh;
  mesh.renderPrep();
  ASSERT_EQ(vorn_mesh_submit_jobs(&mesh), 1);
  vorn_mesh_wait_jobs(&mesh);
  expect_closed_manifold(mesh);
  double volume = 0, area = 0;
  test_mesh_volume_area(mesh, &volume, &area);
  EXPECT_NEAR(volume, 1.0 / 6, 1e-12);
  ASSERT_EQ(mesh.edges[0]->points.count(), 2u);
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
}
