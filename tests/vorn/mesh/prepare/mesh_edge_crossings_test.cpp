// Chords of two edges that cross between curves closer than the chord tolerance: the spans are
// split on the shared edges before faceting, so the thin face between them is meshed and its
// neighbour gets the same points.
#include "vorn/mesh/prepare/mesh_edge_crossings.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "support/face_bound.h"
#include "support/message_capture.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/facet_delaunay.h"
#include "vorn/mesh/uv/uv_loop.h"
#include "vorn/mesh/uv/uv_loop_crossing.h"

namespace {

// The arc from (-1, 0) to (1, 0) bulging up by height h, sampled at a fixed number of even spans
// (a straight line for h = 0), the inner samples moved along by `shift` of the parameter; the whole
// curve lifted by `lift` (its ends then off the vertices, as a sloppy file writes a curve).
struct BulgeCurve : VornCurveImpl {
  BulgeCurve(double h, int spans, double shift = 0, double lift = 0) : h(h), spans(spans), shift(shift), lift(lift) {}
  bool eval(double* out, double t) const override {
    out[2] = 0;
    if (h == 0) {
      out[0] = 1 - 2 * t, out[1] = lift;  // runs back from (1, 0)
      return true;
    }
    // The circle through both ends whose top lies h above the middle of the diameter.
    const double r = (1 + h * h) / (2 * h), half = std::asin(1 / r), a = -half + 2 * half * t;
    out[0] = r * std::sin(a), out[1] = h - r + r * std::cos(a) + lift;
    return true;
  }
  bool addToBox(VornBox3* box) const override {
    vorn_box3_add_xyz(box, -1, lift, 0);
    vorn_box3_add_xyz(box, 1, h + lift, 0);
    return true;
  }
  int sampleParams(VornVec<double>* params, double, int) const override {
    for (int i = 0; i <= spans; ++i) params->append(static_cast<double>(i) / spans + (i > 0 && i < spans ? shift : 0));
    return 1;
  }
  double closestParam(const double*, double) const override { return DBL_MIN; }
  double h;
  int spans;
  double shift;
  double lift;
};

// Face 0, the lens: the inner arc (edge 1) from (-1, 0) to (1, 0), back along the outer arc (edge 0).
// Face 1 below it: the diameter (edge 2, from (1, 0)) run back, then the inner arc back. Both turn
// counter-clockwise on the plane z = 0.
struct LensMesh : VornMesh {
  LensMesh(double outerH, int outerSpans, double innerH, int innerSpans, double tolerance, double innerShift,
           double innerLift = 0)
      : outer(outerH, outerSpans), inner(innerH, innerSpans, innerShift, innerLift) {
    options.tolerance = tolerance;
    options.uncertainty = 1e-9;
    // Spans are split for crossings only, not for how much they turn.
    options.normalCosine = -1;
    const double left[3] = {-1, 0, 0}, right[3] = {1, 0, 0};
    const int32_t l = addVertex(left), r = addVertex(right);
    const int32_t ends[3][2] = {{l, r}, {l, r}, {r, l}};
    for (const auto& e : ends) {
      VornMeshEdge* edge = new VornMeshEdge();
      edge->start = e[0];
      edge->end = e[1];
      edges.append(edge);
    }
    test_face_of_edges(this, {{1, 1}, {0, 0}});
    test_face_of_edges(this, {{2, 0}, {1, 0}});
  }
  int makeEdgeCurve(VornMeshEdge* edge, int32_t index, int32_t) override {
    edge->curve = index == 0 ? new BulgeCurve(outer) : index == 1 ? new BulgeCurve(inner) : new BulgeCurve(0, 1);
    return 1;
  }
  int makeFaceSurface(VornSurface** surface, int* sense, int* orientation, VornMeshFaceBuilder*) override {
    const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
    *surface = new VornPlanarSurface(o, u, v, n);
    *sense = *orientation = 1;
    return 1;
  }
  std::vector<int32_t> loop(int face) {
    VornVec<int32_t> list;
    EXPECT_EQ(appendBoundPoints(&list, getBuilder(face)->info->bounds[0]), 1);
    return std::vector<int32_t>(list.begin(), list.end());
  }
  BulgeCurve outer, inner;
};

double loop_area(LensMesh& mesh, const std::vector<int32_t>& loop, VornUVLoop* uv) {
  double area = 0.0;
  for (size_t i = 0; i < loop.size(); ++i) {
    double a[3], b[3];
    mesh.getVertex(a, loop[i]);
    mesh.getVertex(b, loop[(i + 1) % loop.size()]);
    area += a[0] * b[1] - b[0] * a[1];
    VornUVNode node;
    node.uv[0] = a[0], node.uv[1] = a[1];
    uv->nodes.push_back(node);
  }
  return 0.5 * area;
}

struct LensCase {
  const char* name;
  double outerH;
  int outerSpans;
  double innerH;
  int innerSpans;
  bool split;  // whether the chords crossed and the edges' points were split (or left out)
  double tolerance = 0.02;
  double innerShift = 0;
  double innerLift = 0;
};

TEST(EdgeCrossings, ThinLensBetweenTwoArcsIsSplitWhereItsChordsCrossAndMeshed) {
  vorn_mesh_install_delaunay();
  const LensCase cases[] = {
      // The arcs 0.01 apart at the middle, sampled at different spans whose sag (0.013) passes that.
      {"chords cross", 0.2, 4, 0.19, 5, true},
      {"chords cross at many places", 0.3, 4, 0.29, 9, true},
      // Well apart: nothing changes.
      {"chords apart", 0.2, 4, 0.1, 5, false},
      // A lens 1e-5 thick at a tolerance of 0.5: every span lies within reach of every other in space,
      // so the pairs are looked for in the plane. The two arcs' points lie 2e-4 apart along them: their
      // chords cross near the shared tips, nearer at every halving, until the spans there are shorter
      // than that.
      {"a lens thinner than the reach", 0.2, 100, 0.19999, 100, true, 0.5, 1e-4},
      // The inner arc's curve lifted 1e-3 off the vertices (a twentieth of the tolerance): the two
      // curves cross each other about 0.05 from each tip, and the lens is turned inside out between.
      // Halving only packed points round the crossings, where the loop still crossed itself and the
      // lens was not meshed; the points between each tip and its crossing are left out instead, and
      // where halving packed them, as far again past the crossing.
      {"the curves cross next to each tip", 0.2, 50, 0.19, 60, true, 0.02, 0, 1e-3},
  };
  for (const LensCase& c : cases) {
    SCOPED_TRACE(c.name);
    LensMesh mesh(c.outerH, c.outerSpans, c.innerH, c.innerSpans, c.tolerance, c.innerShift, c.innerLift);
    ASSERT_EQ(mesh.renderPrep(), 1);
    EXPECT_EQ(mesh.edges[0]->points.count() != static_cast<uint32_t>(c.outerSpans - 1) ||
                  mesh.edges[1]->points.count() != static_cast<uint32_t>(c.innerSpans - 1),
              c.split);
    const std::vector<int32_t> lens = mesh.loop(0), below = mesh.loop(1);
    VornUVLoop lensUV, belowUV;
    const double lensArea = loop_area(mesh, lens, &lensUV);
    const double belowArea = loop_area(mesh, below, &belowUV);
    EXPECT_FALSE(vorn_uv_loop_crosses_itself(lensUV));
    EXPECT_GT(std::fabs(lensArea), 0.0);

    const std::string messages = capture_messages([&] {
      for (int face = 0; face < 2; ++face) EXPECT_GT(mesh.renderFace(mesh.getBuilder(face)), 0);
    });
    EXPECT_EQ(messages, "");
    // Each face's facets cover its loop, and the facet edges used once are the lens's outer arc and
    // the diameter: the inner arc's points are shared by both faces.
    std::map<std::pair<int32_t, int32_t>, int> uses;
    for (int face = 0; face < 2; ++face) {
      const VornMeshFace* rec = mesh.getBuilder(face)->face;
      EXPECT_GT(rec->facetCount, 0u);
      double area = 0.0;
      for (uint32_t f = 0; f < rec->facetCount; ++f) {
        const VornMeshFacet& facet = mesh.facets[static_cast<uint32_t>(rec->firstFacet) + f];
        double p[3][3];
        for (int k = 0; k < 3; ++k) mesh.getVertex(p[k], facet.vertex[k]);
        area += 0.5 * ((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]));
        for (int k = 0; k < 3; ++k) {
          const int32_t a = facet.vertex[k], b = facet.vertex[(k + 1) % 3];
          ++uses[{std::min(a, b), std::max(a, b)}];
        }
      }
      EXPECT_NEAR(std::fabs(area), std::fabs(face ? belowArea : lensArea), 1e-12) << "face " << face;
    }
    size_t rim = 0;
    for (const auto& u : uses) rim += u.second == 1;
    EXPECT_EQ(rim, mesh.edges[0]->points.count() + 1 + mesh.edges[2]->points.count() + 1);
  }
}

// A straight curve from a to b, sampled at even spans.
struct LineCurve : VornCurveImpl {
  LineCurve(const double* from, const double* to, int spans) : spans(spans) {
    for (int i = 0; i < 3; ++i) a[i] = from[i], b[i] = to[i];
  }
  bool eval(double* out, double t) const override {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + t * (b[i] - a[i]);
    return true;
  }
  bool addToBox(VornBox3* box) const override {
    vorn_box3_add_xyz(box, a[0], a[1], a[2]);
    vorn_box3_add_xyz(box, b[0], b[1], b[2]);
    return true;
  }
  int sampleParams(VornVec<double>* params, double, int) const override {
    for (int i = 0; i <= spans; ++i) params->append(static_cast<double>(i) / spans);
    return 1;
  }
  double closestParam(const double*, double) const override { return DBL_MIN; }
  double a[3], b[3];
  int spans;
};

// The unit square on z = 0 whose corner (1, 0) is written twice, as each edge's own vertex: the
// bottom edge's ends a little past the right side, the right side's starts a little below the bottom,
// so the last and first chords cross. The curves run from corner to corner. With `bridge`, a short
// edge joins the two copies in the loop; with `sampled`, no vertex is given and each edge's ends are
// its curve's, at the copies.
struct CornerCopiesMesh : VornMesh {
  CornerCopiesMesh(bool sampled, bool bridge) {
    options.tolerance = 0.02;
    options.uncertainty = 1e-9;
    options.normalCosine = -1;
    for (const auto& c : kCorners) addVertex(c);
    for (int k = 0; k < (bridge ? 5 : 4); ++k) {
      VornMeshEdge* edge = new VornMeshEdge();
      if (!sampled) edge->start = kEnds[k][0], edge->end = kEnds[k][1];
      edges.append(edge);
    }
    if (bridge)
      test_face_of_edges(this, {{0, 1}, {4, 1}, {1, 1}, {2, 1}, {3, 1}});
    else
      test_face_of_edges(this, {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
  }
  int makeEdgeCurve(VornMeshEdge* edge, int32_t index, int32_t) override {
    edge->curve = new LineCurve(kCorners[kEnds[index][0]], kCorners[kEnds[index][1]], 4);
    return 1;
  }
  int makeFaceSurface(VornSurface** surface, int* sense, int* orientation, VornMeshFaceBuilder*) override {
    const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
    *surface = new VornPlanarSurface(o, u, v, n);
    *sense = *orientation = 1;
    return 1;
  }
  static constexpr double kCorners[5][3] = {{0, 0, 0}, {1.0002, 0, 0}, {1, -0.0002, 0}, {1, 1, 0}, {0, 1, 0}};
  static constexpr int32_t kEnds[5][2] = {{0, 1}, {2, 3}, {3, 4}, {4, 0}, {1, 2}};
};

TEST(EdgeCrossings, CornerWrittenTwiceIsLeftToBeWelded) {
  struct Case {
    const char* name;
    bool sampled, bridge;
    bool split;
  };
  const Case cases[] = {
      // Halving cannot part chords that meet at the copies: it only packed points round the corner
      // (a geometric run down to 2^-24 of the span) that later crossed the face's loop.
      {"vertices of one corner given twice", false, false, false},
      // Copies 3e-4 apart joined by an edge that long are two vertices: the crossing is split.
      {"a short edge between the copies", false, true, true},
      // Curves that themselves end at the copies cross there: split as any lens.
      {"ends taken from the curves", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CornerCopiesMesh mesh(c.sampled, c.bridge);
    ASSERT_EQ(mesh.renderPrep(), 1);
    const bool split = mesh.edges[0]->points.count() > 3 || mesh.edges[1]->points.count() > 3;
    EXPECT_EQ(split, c.split);
  }
}

}  // namespace
