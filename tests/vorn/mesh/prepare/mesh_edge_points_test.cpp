// Sampling edges into mesh vertices: end vertices, interior points and turn-based refinement.
#include <gtest/gtest.h>

#include <cfloat>
#include <array>
#include <string>
#include <algorithm>
#include <cmath>
#include <vector>

#include "support/message_capture.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// A curve given by a point function on [0, 1] and fixed sample parameters.
struct TestCurve : VornCurveImpl {
  TestCurve(void (*at)(double*, double), std::vector<double> samples) : at(at), samples(std::move(samples)) {}
  bool eval(double* out, double t) const override {
    at(out, t);
    return true;
  }
  bool addToBox(VornBox3*) const override { return true; }
  int sampleParams(VornVec<double>* params, double, int) const override {
    for (double t : samples) params->append(t);
    return static_cast<int>(params->count());
  }
  double closestParam(const double*, double) const override { return DBL_MIN; }
  void (*at)(double*, double);
  std::vector<double> samples;
};

void line(double* p, double t) { p[0] = 10 * t, p[1] = 0, p[2] = 0; }
void short_line(double* p, double t) { p[0] = t, p[1] = 0, p[2] = 0; }
void quarter_arc(double* p, double t) {
  p[0] = 10 * std::cos(t * 1.5707963267948966), p[1] = 10 * std::sin(t * 1.5707963267948966), p[2] = 0;
}
void full_circle(double* p, double t) {
  p[0] = std::cos(t * 6.283185307179586), p[1] = std::sin(t * 6.283185307179586), p[2] = 0;
}

VornMeshEdge* edge_on(VornMesh* mesh, VornCurveImpl* curve) {
  VornMeshEdge* edge = new VornMeshEdge();
  edge->curve = curve;
  mesh->edges.append(edge);
  return edge;
}

std::vector<std::array<double, 3>> edge_points(VornMesh& mesh, const VornMeshEdge& edge) {
  std::vector<std::array<double, 3>> pts;
  std::array<double, 3> p;
  mesh.getVertex(p.data(), edge.start);
  pts.push_back(p);
  for (uint32_t v : edge.points) {
    mesh.getVertex(p.data(), static_cast<int32_t>(v));
    pts.push_back(p);
  }
  mesh.getVertex(p.data(), edge.end);
  pts.push_back(p);
  return pts;
}

}  // namespace

TEST(EdgePoints, StraightEdgeKeepsItsSamples) {
  VornMesh mesh;
  mesh.options.tolerance = 0.01;
  VornMeshEdge* edge = edge_on(&mesh, new TestCurve(line, {0, 0.25, 0.5, 0.75, 1}));
  ASSERT_EQ(mesh.addEdgePoints(edge), 1);
  EXPECT_EQ(edge->start, 0);
  EXPECT_EQ(edge->end, 1);
  ASSERT_EQ(edge->points.count(), 3u);
  const auto pts = edge_points(mesh, *edge);
  EXPECT_EQ(pts[2][0], 5.0);
  EXPECT_EQ(pts.back()[0], 10.0);
  EXPECT_EQ(edge->box.xmax, 10.0);
}

TEST(EdgePoints, CurvedEdgeIsRefinedUntilChordsTurnLittle) {
  VornMesh mesh;
  mesh.options.tolerance = 0.01;
  VornMeshEdge* edge = edge_on(&mesh, new TestCurve(quarter_arc, {0, 1}));
  ASSERT_EQ(mesh.addEdgePoints(edge), 1);
  const auto pts = edge_points(mesh, *edge);
  ASSERT_GT(pts.size(), 8u);
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_NEAR(std::hypot(pts[i][0], pts[i][1]), 10.0, 1e-12);
    if (i + 2 < pts.size()) {
      double d1[3], d2[3];
      vorn_vec3_diff(d1, pts[i + 1].data(), pts[i].data());
      vorn_vec3_diff(d2, pts[i + 2].data(), pts[i + 1].data());
      vorn_vec3_normalize(d1, d1);
      vorn_vec3_normalize(d2, d2);
      // A span is kept once its halves turn by at most acos(0.995): neighbouring chords then turn
      // by at most twice that.
      EXPECT_GE(vorn_vec3_dot(d1, d2), 2 * 0.995 * 0.995 - 1) << i;
    }
  }
}

// A curve that turns at every scale stops at the point bound, and says the edge is left coarser.
void endless_zigzag(double* p, double t) {
  p[0] = 10 * t, p[1] = 5 * std::sin(1e12 * t), p[2] = 5 * std::sin(7.3e11 * t + 1);
}

TEST(EdgePoints, CurveTurningEverywhereStopsAtTheBoundAndSaysSo) {
  VornMesh mesh;
  mesh.options.tolerance = 0.01;
  VornMeshEdge* edge = edge_on(&mesh, new TestCurve(endless_zigzag, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}));
  int ok = 0;
  const std::string messages = capture_messages([&] { ok = mesh.addEdgePoints(edge); });
  EXPECT_EQ(ok, 1);
  // Spans already begun finish their last split: the bound holds to within a few points per span.
  EXPECT_LT(edge->points.count(), (1u << 18) + 1000) << edge->points.count();
  EXPECT_GT(edge->points.count(), 1u << 17) << edge->points.count();
  EXPECT_NE(messages.find("An edge needs more than 262144 points for the tolerance: it is left coarser"),
            std::string::npos)
      << messages;
}

// The curves edges of real parts are made of, in a part's own unit and a thousand times smaller.
// Every chord stays within the tolerance of its span of the curve (sampled densely), and neighbouring
// chords at least a tolerance long turn by no more than twice the normal-cosine limit's angle.
TEST(EdgePoints, ConicEdgesKeepTheChordToleranceAndTheTurnLimit) {
  const double centre[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  for (double size : {5.0, 0.005})
    for (double relative : {2e-2, 2e-3, 2e-5})
      for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(std::string(kind ? "ellipse" : "circle") + " size " + std::to_string(size) + " relative " +
                     std::to_string(relative));
        VornCurveImpl* curve = nullptr;
        VornNurbs* spline = nullptr;
        ASSERT_TRUE(vorn_curve_new_nurbs(&curve, &spline));
        const double start[3] = {size, 0, 0};
        VornTransform placement;
        vorn_transform_from_axes(&placement, centre, axis, x);
        ASSERT_TRUE(kind ? vorn_mesh_create_ellipse(*spline, size, size / 4, &placement)
                         : vorn_mesh_create_circle(*spline, size, centre, axis, start, start, 1e-9 * size));
        VornMesh mesh;
        mesh.options.tolerance = relative * size;
        VornMeshEdge* edge = edge_on(&mesh, curve);
        ASSERT_EQ(mesh.addEdgePoints(edge), 1);
        const auto pts = edge_points(mesh, *edge);
        ASSERT_GT(pts.size(), 8u);
        // The parameters the points were taken at, found as the sampling finds them; every chord is
        // held against its span of the curve.
        VornVec<double> params;
        ASSERT_GT(vorn_curve_sample(&curve, &params, mesh.options.tolerance, 4), 0);
        vorn_mesh_refine_params(&params, edge, mesh.options.tolerance, mesh.options.normalCosine);
        ASSERT_EQ(params.count(), pts.size());
        double worst = 0.0;
        for (uint32_t i = 0; i + 1 < params.count(); ++i)
          for (int k = 1; k < 32; ++k) {
            double p[3], f[3];
            ASSERT_TRUE(curve->eval(p, params[i] + (params[i + 1] - params[i]) * k / 32));
            vorn_pt3_project_on_line(f, nullptr, pts[i].data(), pts[i + 1].data(), p);
            worst = std::max(worst, vorn_pt3_distance(p, f));
          }
        EXPECT_LE(worst, mesh.options.tolerance);
        for (size_t i = 0; i + 2 < pts.size(); ++i) {
          double d1[3], d2[3];
          vorn_vec3_diff(d1, pts[i + 1].data(), pts[i].data());
          vorn_vec3_diff(d2, pts[i + 2].data(), pts[i + 1].data());
          if (vorn_vec3_length(d1) < mesh.options.tolerance || vorn_vec3_length(d2) < mesh.options.tolerance) continue;
          vorn_vec3_normalize(d1, d1);
          vorn_vec3_normalize(d2, d2);
          const double c = mesh.options.normalCosine;
          EXPECT_GE(vorn_vec3_dot(d1, d2), 2 * c * c - 1) << "joint " << i + 1;
        }
      }
}

TEST(EdgePoints, ClosedEdgeEnds) {
  // First and last points within the uncertainty: one vertex for both ends.
  VornMesh mesh;
  mesh.options.tolerance = 0.05;
  VornMeshEdge* loop = edge_on(&mesh, new TestCurve(full_circle, {0, 0.25, 0.5, 0.75, 1}));
  ASSERT_EQ(mesh.addEdgePoints(loop), 1);
  EXPECT_EQ(loop->start, loop->end);

  // A closed edge with a given vertex away from the curve's start gets a new one.
  const double far[3] = {5, 5, 5};
  VornMeshEdge* moved = edge_on(&mesh, new TestCurve(full_circle, {0, 0.5, 1}));
  moved->start = moved->end = mesh.addVertex(far);
  ASSERT_EQ(mesh.addEdgePoints(moved), 1);
  EXPECT_EQ(moved->endsMoved, 1);
  EXPECT_EQ(moved->start, moved->end);
  double p[3];
  mesh.getVertex(p, moved->start);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(moved->box.zmax, 5.0);  // the box took the given vertex too
}

TEST(EdgePoints, Refusals) {
  VornMesh mesh;
  VornMeshEdge* edge = edge_on(&mesh, new TestCurve(line, {0, 1}));
  EXPECT_EQ(mesh.addEdgePoints(edge), 0);  // no tolerance set
  EXPECT_EQ(mesh.getVertexCount(), 0u);
  mesh.options.tolerance = 0.1;
  VornMeshEdge* bare = edge_on(&mesh, nullptr);
  EXPECT_EQ(mesh.addEdgePoints(bare), 0);  // no curve
}

// Given end vertices farther than the chord tolerance from the curve's ends fail the edge: facets
// joining the curve's points to them would stray beyond the tolerance. Within it, or on the curve
// (either way round; a closed edge's vertex anywhere on it), the edge is sampled.
TEST(EdgePoints, GivenVerticesOffTheCurve) {
  const struct {
    const char* what;
    void (*at)(double*, double);
    std::array<double, 3> start, end;  // given vertices; equal: one closed edge's vertex
    bool strict;                       // refuseStrayVertices
    int result;
    const char* says;  // the refusal, naming the unnamed edge by its vertices
    double allowance = 0.0;  // strayVertexAllowance: the file's own imprecision
  } cases[] = {
    {"line with its vertices", line, {0, 0, 0}, {10, 0, 0}, false, 1, ""},
    {"line running against its vertices", line, {10, 0, 0}, {0, 0, 0}, false, 1, ""},
    {"line with a vertex within the tolerance", line, {0, 0.04, 0}, {10, 0, 0}, false, 1, ""},
    {"line with a vertex beyond the tolerance", line, {0, 0, 0}, {10, 0, 1}, false, 0,
     "error: Edge from (0, 0, 0) to (10, 0, 1): a vertex lies 1 off the edge's curve"},
    {"closed edge with its vertex on the circle", full_circle, {0, 1, 0}, {0, 1, 0}, true, 1, ""},
    {"closed edge with its vertex off the circle", full_circle, {0, 1, 1}, {0, 1, 1}, true, 0,
     "error: Edge through (0, 1, 1): a vertex lies 1 off the edge's curve"},
    {"closed edge with its vertex off the circle, moved", full_circle, {0, 1, 1}, {0, 1, 1}, false, 1, ""},
    {"line with a vertex within the file's imprecision", line, {0, 0, 0}, {10, 0, 0.5}, false, 1, "", 0.6},
    {"closed edge with its vertex within the file's imprecision", full_circle, {0, 1, 0.5}, {0, 1, 0.5}, true, 1, "", 0.6},
    {"line with a vertex beyond the file's imprecision", line, {0, 0, 0}, {10, 0, 1}, false, 0,
     "error: Edge from (0, 0, 0) to (10, 0, 1): a vertex lies 1 off the edge's curve, more than the file's uncertainty "
     "0.6", 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VornMesh mesh;
    mesh.options.tolerance = 0.05;
    mesh.refuseStrayVertices = c.strict;
    mesh.strayVertexAllowance = c.allowance;
    VornMeshEdge* edge = edge_on(&mesh, new TestCurve(c.at, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}));
    edge->start = mesh.addVertex(c.start.data());
    edge->end = c.start == c.end ? edge->start : mesh.addVertex(c.end.data());
    const std::string text = capture_messages([&] { EXPECT_EQ(mesh.addEdgePoints(edge), c.result); });
    EXPECT_EQ(text.find("off the edge's curve") != std::string::npos, c.result == 0) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

// A vertex off its edge's curve beyond the chord tolerance but within the mesh's vertex gap bound is a
// writer's slip: the edge runs from its vertex to its vertex, the points near a moved end drawn towards
// it over ten times its gap (so a vertex moved along the curve past the first point does not fold the
// edge back), counted with the largest gap. A curve running against its vertices is taken from its
// end; a closed edge runs from its vertex round to it again, starting at the curve point nearest it
// wherever that lies. Beyond the bound the edge is refused as before; within the tolerance it stays as
// it is.
TEST(EdgePoints, VertexOffTheCurveWithinTheGapBoundIsHealed) {
  const std::vector<double> round = {0, 0.0625, 0.125, 0.1875, 0.25, 0.3125, 0.375, 0.4375, 0.5,
                                     0.5625, 0.625, 0.6875, 0.75, 0.8125, 0.875, 0.9375, 1};
  const double a = 0.3 * 6.283185307179586;  // where round the circle the vertex of one closed edge lies
  const struct {
    const char* what;
    void (*at)(double*, double);
    std::vector<double> samples;
    std::array<double, 3> start, end;  // given vertices; equal: one closed edge's vertex
    bool healed;
    const char* says;  // the refusal, "" when the edge is kept
    double gap;        // the largest healed
  } cases[] = {
      {"end vertex 0.2 beside the line", line, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9, 1}, {0, 0, 0},
       {10, 0.2, 0}, true, "", 0.2},
      {"start vertex 0.2 along the line, past its first two points", line, {0, 0.005, 0.01, 0.1, 0.5, 1}, {0.2, 0, 0},
       {10, 0, 0}, true, "", 0.2},
      {"both vertices off the arc", quarter_arc, {0, 0.25, 0.5, 0.75, 1}, {10.1, 0.1, 0}, {0.2, 10, 0.1}, true, "",
       std::sqrt(0.05)},
      {"line running against its vertices, its start vertex 0.2 beside it", line, {0, 0.125, 0.25, 0.5, 0.75, 1},
       {10, 0.2, 0}, {0, 0, 0}, true, "", 0.2},
      {"end vertex within the tolerance", line, {0, 0.5, 1}, {0, 0, 0}, {10, 0.04, 0}, false, "", 0.04},
      {"end vertex beyond the bound", line, {0, 0.5, 1}, {0, 0, 0}, {10, 0.5, 0}, false,
       "error: Edge from (0, 0, 0) to (10, 0.5, 0): a vertex lies 0.5 off the edge's curve, more than the vertex gap "
       "bound 0.3", 0.0},
      // Drawn so far, an edge 1 long would fold onto itself or shrink to nothing: a quarter of its
      // length caps the bound; just within the quarter it is healed.
      {"end vertex within the bound but beyond a quarter of the edge's length", short_line, {0, 0.5, 1}, {0, 0, 0},
       {1, 0.28, 0}, false,
       "error: Edge from (0, 0, 0) to (1, 0.28, 0): a vertex lies 0.28 off the edge's curve, more than the quarter of "
       "the edge's length 0.25", 0.0},
      {"end vertex within a quarter of the edge's length", short_line, {0, 0.25, 0.5, 0.75, 1}, {0, 0, 0},
       {1, 0.2, 0}, true, "", 0.2},
      {"closed edge with its vertex off the circle", full_circle, round, {1, 0, 0.2}, {1, 0, 0.2}, true, "", 0.2},
      {"closed edge with its vertex off the circle part way round", full_circle, round,
       {1.05 * std::cos(a), 1.05 * std::sin(a), 0.1}, {1.05 * std::cos(a), 1.05 * std::sin(a), 0.1}, true, "",
       std::hypot(0.05, 0.1)},
      {"closed edge with its vertex on the circle part way round", full_circle, round, {std::cos(a), std::sin(a), 0},
       {std::cos(a), std::sin(a), 0}, false, "", 0.0},
      {"closed edge with its vertex beyond the bound", full_circle, round, {1, 0, 0.5}, {1, 0, 0.5}, false,
       "error: Edge through (1, 0, 0.5): a vertex lies 0.5 off the edge's curve, more than the vertex gap bound 0.3", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VornMesh mesh;
    mesh.options.tolerance = 0.05;
    mesh.options.normalCosine = -1;
    mesh.refuseStrayVertices = true;
    mesh.vertexGapBound = 0.3;
    VornMeshEdge* edge = edge_on(&mesh, new TestCurve(c.at, c.samples));
    edge->start = mesh.addVertex(c.start.data());
    edge->end = c.start == c.end ? edge->start : mesh.addVertex(c.end.data());
    std::vector<double> params;
    const std::string text = capture_messages([&] { EXPECT_EQ(mesh.addEdgePoints(edge, -1, &params), *c.says ? 0 : 1); });
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(edge->endsHealed, c.healed ? 1 : 0);
    EXPECT_EQ(mesh.healedEdges, c.healed ? 1u : 0u);
    if (*c.says) continue;
    const auto pts = edge_points(mesh, *edge);
    ASSERT_EQ(pts.size(), params.size());
    // A closed edge's parameters past its curve's end stand for the curve's start again.
    auto eval = [&](double* p, double t) {
      edge->curve->eval(p, edge->roundBy > 0 && t > edge->roundFrom ? t - edge->roundBy : t);
    };
    // The ends are the given vertices; no point strays farther from its curve point than the larger
    // gap, and points beyond ten gaps of either end are the curve's own.
    double gaps[2], on[2][3];
    eval(on[0], params.front());
    eval(on[1], params.back());
    gaps[0] = vorn_pt3_distance(on[0], c.start.data());
    gaps[1] = vorn_pt3_distance(on[1], c.end.data());
    // A closed edge starts at the curve point nearest its vertex and runs once round.
    EXPECT_NEAR(std::max(gaps[0], gaps[1]), c.gap, 1e-9);
    if (c.start == c.end) {
      EXPECT_DOUBLE_EQ(params.back() - params.front(), 1.0);
    }
    if (c.healed) {
      EXPECT_DOUBLE_EQ(mesh.largestHealedGap, std::max(gaps[0], gaps[1]));
    }
    std::vector<double> arc(pts.size(), 0.0);
    for (size_t i = 1; i < pts.size(); ++i) {
      double a[3], b[3];
      eval(a, params[i - 1]);
      eval(b, params[i]);
      arc[i] = arc[i - 1] + vorn_pt3_distance(a, b);
    }
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
      double p[3];
      eval(p, params[i]);
      const double off = vorn_pt3_distance(p, pts[i].data());
      EXPECT_LE(off, std::max(gaps[0], gaps[1]) + 1e-12) << i;
      if (!c.healed || (arc[i] > 10 * gaps[0] && arc.back() - arc[i] > 10 * gaps[1])) {
        EXPECT_EQ(off, 0.0) << i;
      }
    }
    // The edge runs on: no chord turns back against the one before it.
    for (size_t i = 0; i + 2 < pts.size(); ++i) {
      double d1[3], d2[3];
      vorn_vec3_diff(d1, pts[i + 1].data(), pts[i].data());
      vorn_vec3_diff(d2, pts[i + 2].data(), pts[i + 1].data());
      EXPECT_GT(vorn_vec3_dot(d1, d2), 0.0) << i;
    }
    // A point added later between the start vertex and the next point keeps to the edge's course: the
    // curve's point moved by the two neighbours' mean pull.
    double added[3], curveAt[3], first[3];
    const double m = 0.5 * (params[0] + params[1]);
    const int32_t next = edge->points.count() ? static_cast<int32_t>(edge->points[0]) : edge->end;
    ASSERT_TRUE(vorn_mesh_edge_point_between(&mesh, edge, m, edge->start, params[0], next, params[1], added));
    eval(curveAt, m);
    eval(first, params[1]);
    for (int k = 0; k < 3; ++k) {
      const double pull = 0.5 * ((c.start[k] - on[0][k]) + (pts[1][k] - first[k]));
      EXPECT_NEAR(added[k], curveAt[k] + (c.healed ? pull : 0.0), 1e-12) << k;
    }
  }
}

namespace {

// A curve through (t, x, y) corners, straight between them, sampled at its corners.
struct CornerCurve : VornCurveImpl {
  explicit CornerCurve(std::vector<std::array<double, 3>> corners) : corners(std::move(corners)) {}
  bool eval(double* out, double t) const override {
    size_t i = 1;
    while (i + 1 < corners.size() && corners[i][0] < t) ++i;
    const auto& a = corners[i - 1];
    const auto& b = corners[i];
    const double s = (t - a[0]) / (b[0] - a[0]);
    out[0] = a[1] + s * (b[1] - a[1]), out[1] = a[2] + s * (b[2] - a[2]), out[2] = 0;
    return true;
  }
  bool addToBox(VornBox3*) const override { return true; }
  int sampleParams(VornVec<double>* params, double, int) const override {
    for (const auto& c : corners) params->append(c[0]);
    return 1;
  }
  double closestParam(const double*, double) const override { return DBL_MIN; }
  std::vector<std::array<double, 3>> corners;
};

}  // namespace

// A curve that runs back over itself by less than the tolerance (as a spline whose control points
// zigzag near a surface's corner does) would fold the faces' boundary over itself: the point where
// its chords turn back is dropped. A turn back farther than the tolerance, or any turn of less than a
// right angle, is the curve's own and stays.
TEST(EdgePoints, FoldBackWithinTheToleranceIsDropped) {
  const struct {
    const char* what;
    std::vector<std::array<double, 3>> corners;
    std::vector<double> xs;  // x of the edge's points
  } cases[] = {
      {"back by 0.015", {{0, 0, 0}, {0.9, 9, 0}, {0.92, 8.985, 0}, {1, 10, 0}}, {0, 8.985, 10}},
      {"back by 0.015 twice", {{0, 0, 0}, {0.5, 5, 0}, {0.6, 4.99, 0}, {0.9, 9, 0}, {0.92, 8.985, 0}, {1, 10, 0}},
       {0, 4.99, 8.985, 10}},
      {"back by 0.015 at the end", {{0, 0, 0}, {0.9, 10.015, 0}, {1, 10, 0}}, {0, 10}},
      {"back by 0.2", {{0, 0, 0}, {0.9, 9, 0}, {0.92, 8.8, 0}, {1, 10, 0}}, {0, 9, 8.8, 10}},
      {"turning by 60 degrees", {{0, 0, 0}, {0.9, 9, 0}, {0.92, 9.01, 0.0173}, {1, 10, 0}}, {0, 9, 9.01, 10}},
      {"a sharp corner turning by 100 degrees", {{0, 0, 0}, {0.5, 5, 0}, {0.6, 4.65, 1.97}, {1, 4.13, 4.92}},
       {0, 5, 4.65, 4.13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VornMesh mesh;
    mesh.options.tolerance = 0.05;
    mesh.options.normalCosine = -1;
    VornMeshEdge* edge = edge_on(&mesh, new CornerCurve(c.corners));
    ASSERT_EQ(mesh.addEdgePoints(edge), 1);
    std::vector<double> xs;
    for (const auto& p : edge_points(mesh, *edge)) xs.push_back(p[0]);
    ASSERT_EQ(xs.size(), c.xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-12) << i;
  }
}

// A curve that runs on past an end and comes straight back to it (as a spline whose control points
// zigzag there does) by more than the chord tolerance but within the file's uncertainty would let
// the faces' loops double back over the next edge at the vertex: the run past the end is dropped, at
// either end. A hairpin reaching beyond the uncertainty, a run that does not come straight back, a
// bend before the end, and any run where the file gives no uncertainty beyond the tolerance stay.
TEST(EdgePoints, RunPastAnEndWithinTheFilesUncertaintyIsDropped) {
  const struct {
    const char* what;
    std::vector<std::array<double, 3>> corners;
    double allowance;                      // strayVertexAllowance: the file's own imprecision
    std::vector<std::array<double, 2>> xy;  // the edge's points
  } cases[] = {
      {"0.3 past the end", {{0, 0, 0}, {0.8, 10.3, 0}, {1, 10, 0}}, 0.6, {{0, 0}, {10, 0}}},
      {"0.3 before the start", {{0, 0, 0}, {0.2, -0.3, 0}, {1, 10, 0}}, 0.6, {{0, 0}, {10, 0}}},
      {"out and back in three points, after one short of the end",
       {{0, 0, 0}, {0.5, 9.8, 0}, {0.7, 10.2, 0.01}, {0.8, 10.4, 0}, {0.9, 10.1, 0}, {1, 10, 0}},
       0.6,
       {{0, 0}, {9.8, 0}, {10, 0}}},
      {"past both ends", {{0, 0, 0}, {0.1, -0.2, 0.01}, {0.5, 5, 0}, {0.9, 10.3, 0.02}, {1, 10, 0}}, 0.6,
       {{0, 0}, {5, 0}, {10, 0}}},
      {"a hairpin reaching beyond the uncertainty", {{0, 0, 0}, {0.8, 11, 0}, {1, 10, 0}}, 0.6,
       {{0, 0}, {11, 0}, {10, 0}}},
      {"past the end, then back in front of it off the chord",
       {{0, 0, 0}, {0.5, 9.9, 0}, {0.7, 10.3, 0}, {0.9, 9.8, 0.2}, {1, 10, 0}},
       0.6,
       {{0, 0}, {9.9, 0}, {10.3, 0}, {9.8, 0.2}, {10, 0}}},
      {"a bend before the end", {{0, 0, 0}, {0.9, 9.9, 0.3}, {1, 10, 0}}, 0.6, {{0, 0}, {9.9, 0.3}, {10, 0}}},
      {"0.3 past the end, the file no less exact than the tolerance", {{0, 0, 0}, {0.8, 10.3, 0}, {1, 10, 0}}, 0.0,
       {{0, 0}, {10.3, 0}, {10, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VornMesh mesh;
    mesh.options.tolerance = 0.05;
    mesh.options.normalCosine = -1;
    mesh.strayVertexAllowance = c.allowance;
    VornMeshEdge* edge = edge_on(&mesh, new CornerCurve(c.corners));
    std::vector<double> params;
    ASSERT_EQ(mesh.addEdgePoints(edge, -1, &params), 1);
    const auto pts = edge_points(mesh, *edge);
    ASSERT_EQ(pts.size(), c.xy.size());
    ASSERT_EQ(params.size(), c.xy.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_NEAR(pts[i][0], c.xy[i][0], 1e-12) << i;
      EXPECT_NEAR(pts[i][1], c.xy[i][1], 1e-12) << i;
    }
    // The parameters handed on for the faces' crossing checks are those of the points kept.
    double p[3];
    for (size_t i = 0; i < pts.size(); ++i) {
      edge->curve->eval(p, params[i]);
      EXPECT_NEAR(vorn_pt3_distance(p, pts[i].data()), 0.0, 1e-12) << i;
    }
  }
}

// Inner points within the file's uncertainty of the point before them, or of the end vertex, are
// copies of one place: a spline trimmed to a span whose control points coincide samples into a run of
// points at its start vertex, whose rounding (a part turned in its frame) decided whether the face's
// boundary folded on itself there. Only the vertices stay; points farther apart than the uncertainty
// stay whatever their spacing, and so do those of a closed edge that would shrink to its vertex.
TEST(EdgePoints, InnerPointsAtOnePlaceWithinTheUncertaintyAreDropped) {
  const struct {
    const char* what;
    std::vector<std::array<double, 3>> corners;
    std::array<double, 3> start, end;  // given vertices
    std::vector<double> xs;            // x of the edge's points
  } cases[] = {
      {"a curve shrunk to its start, its end vertex 2.7e-5 away",
       {{0, 0, 0}, {0.25, 1e-12, 0}, {0.5, 2e-12, 0}, {0.75, 3e-12, 0}, {1, 4e-12, 0}},
       {0, 0, 0},
       {2.7e-5, 0, 0},
       {0, 2.7e-5}},
      {"points within 1e-5 of the end vertex",
       {{0, 0, 0}, {0.5, 5, 0}, {0.8, 10 - 4e-6, 0}, {0.9, 10 - 2e-6, 0}, {1, 10, 0}},
       {0, 0, 0},
       {10, 0, 0},
       {0, 5, 10}},
      {"two inner points 5e-6 apart",
       {{0, 0, 0}, {0.5, 5, 0}, {0.6, 5 + 5e-6, 0}, {1, 10, 0}},
       {0, 0, 0},
       {10, 0, 0},
       {0, 5, 10}},
      {"inner points 2e-5 apart",
       {{0, 0, 0}, {0.5, 5, 0}, {0.6, 5 + 2e-5, 0}, {1, 10, 0}},
       {0, 0, 0},
       {10, 0, 0},
       {0, 5, 5 + 2e-5, 10}},
      {"a closed edge 2e-6 across keeps its loop",
       {{0, 0, 0}, {0.25, 2e-6, 0}, {0.5, 2e-6, 2e-6}, {0.75, 0, 2e-6}, {1, 0, 0}},
       {0, 0, 0},
       {0, 0, 0},
       {0, 2e-6, 2e-6, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VornMesh mesh;
    mesh.options.tolerance = 0.05;
    mesh.options.uncertainty = 1e-5;
    mesh.options.normalCosine = -1;
    VornMeshEdge* edge = edge_on(&mesh, new CornerCurve(c.corners));
    edge->start = mesh.addVertex(c.start.data());
    edge->end = c.start == c.end ? edge->start : mesh.addVertex(c.end.data());
    std::vector<double> params;
    ASSERT_EQ(mesh.addEdgePoints(edge, -1, &params), 1);
    std::vector<double> xs;
    for (const auto& p : edge_points(mesh, *edge)) xs.push_back(p[0]);
    ASSERT_EQ(xs.size(), c.xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-12) << i;
    EXPECT_EQ(params.size(), xs.size());
  }
}
