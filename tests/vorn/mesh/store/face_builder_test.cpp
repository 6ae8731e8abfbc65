// Face builders: bounds split at seams, loops shared along edges, rendering and the faceting dispatch.
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "support/message_capture.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// ---- bounds ----

struct Use {
  uint32_t edge;
  int32_t sense;
};

// Gives the mesh edges with these ends and a face whose one bound runs the uses; answers its builder
// after storing the bound.
VornMeshFaceBuilder* store_bound(VornMesh* mesh, const std::vector<std::pair<int32_t, int32_t>>& edgeEnds,
                                 const std::vector<Use>& uses, uint32_t* open) {
  for (const auto& ends : edgeEnds) {
    VornMeshEdge* edge = new VornMeshEdge();
    edge->start = ends.first;
    edge->end = ends.second;
    mesh->edges.append(edge);
  }
  VornMeshFaceBuilder* builder = mesh->newFaceBuilder(kVornColourUnset);
  VornMeshBound* bound = new VornMeshBound();
  for (const Use& u : uses) {
    bound->edgeIds.append(u.edge);
    bound->edgeSenses.append(u.sense);
  }
  EXPECT_EQ(mesh->storeFaceBound(builder, bound, open), 1);
  return builder;
}

struct BoundCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> edgeEnds;  // start, end vertex of each edge
  std::vector<Use> uses;
  std::vector<std::vector<uint32_t>> loops;  // edge ids of each stored loop
  std::vector<uint32_t> extras;
  std::vector<uint32_t> closedLoopEdges;
  uint32_t openLoops = 0;  // loops of the split that do not close, left out
};

TEST(FaceBounds, StoredLoopsAfterSeamPairing) {
  const BoundCase cases[] = {
      {"plain triangle", {{0, 1}, {1, 2}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 1, 2}}, {}, {}},
      {"single closed edge", {{0, 0}}, {{0, 1}}, {{0}}, {}, {0}},
      // Bottom circle, seam up, top circle backwards, seam down: two one-edge loops.
      {"cylinder", {{0, 0}, {0, 1}, {1, 1}}, {{0, 1}, {1, 1}, {2, 0}, {1, 0}}, {{0}, {2}}, {}, {0, 2}},
      // Base circle, then the seam to the apex and back: the apex is on no loop.
      {"cone", {{0, 0}, {0, 5}}, {{0, 1}, {1, 1}, {1, 0}}, {{0}}, {5}, {0}},
      // A square with a slit edge run both ways at its corner: the square stays, the slit's far end
      // is an extra vertex.
      {"slit", {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 7}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 0}},
       {{0, 1, 2, 3}}, {7}, {}},
      // A cylinder whose bottom rim is two arcs, the second flagged the wrong way round (its loop
      // reaches it at its end): it follows on by its other end, and the rim stays one loop.
      {"piece flagged the wrong way beside a seam", {{0, 1}, {1, 0}, {0, 2}, {2, 2}},
       {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {2, 0}}, {{0, 1}, {3}}, {}, {3}},
      // Two edges beside a seam that never come back to their start: left out, and counted.
      {"open beside a seam", {{0, 1}, {1, 2}, {2, 3}}, {{1, 1}, {2, 1}, {0, 1}, {0, 0}}, {}, {0}, {}, 1},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    VornMesh mesh;
    uint32_t open = 99;
    VornMeshFaceBuilder* builder = store_bound(&mesh, c.edgeEnds, c.uses, &open);
    EXPECT_EQ(open, c.openLoops);
    const VornMeshFaceInfo* info = builder->info;
    ASSERT_EQ(info->bounds.count(), c.loops.size());
    for (size_t i = 0; i < c.loops.size(); ++i) {
      std::vector<uint32_t> ids(info->bounds[i]->edgeIds.begin(), info->bounds[i]->edgeIds.end());
      EXPECT_EQ(ids, c.loops[i]) << "loop " << i;
    }
    EXPECT_EQ(std::vector<uint32_t>(info->extraVertices.begin(), info->extraVertices.end()), c.extras);
    std::vector<uint32_t> closed;
    for (uint32_t e = 0; e < mesh.edges.count(); ++e) {
      if (mesh.edges[e]->closedLoop) closed.push_back(e);
    }
    EXPECT_EQ(closed, c.closedLoopEdges);
  }
}

// A triangle whose edges each have vertices of their own, the copies of a corner `gap` apart, with
// a seam run both ways between its edges: the seam parts the loop, and its pieces must be rejoined
// at the copies where they stand for one corner.
TEST(FaceBounds, PiecesRejoinAtCopiesOfACorner) {
  struct CopiesCase {
    const char* name;
    double gap;
    double tolerance;  // 0: taken from the loop's box
    double shortSide;  // the second edge's length, 0: as long as the others
    uint32_t openLoops;
  };
  const CopiesCase cases[] = {
      {"copies within the tolerance", 1e-4, 0.01, 0, 0},
      {"tolerance not yet known", 1e-4, 0, 0, 0},
      {"copies beyond the tolerance", 0.02, 0.01, 0, 3},
      {"copies within half a short edge", 1e-4, 0.01, 3e-4, 0},
      {"copies beyond half a short edge", 2e-4, 0.01, 3e-4, 3},
  };
  for (const CopiesCase& c : cases) {
    SCOPED_TRACE(c.name);
    VornMesh mesh;
    mesh.options.tolerance = c.tolerance;
    const double p0[3] = {0, 0, 0}, p1[3] = {10, 0, 0};
    const double p2[3] = {10, c.shortSide > 0 ? c.shortSide : 10, 0};
    auto moved = [&c](const double* p) { return std::vector<double>{p[0] + c.gap, p[1], p[2]}; };
    auto add = [&mesh](const double* p) { return mesh.addVertex(p); };
    const double apex[3] = {0, 0, 5};
    const int32_t a0 = add(p0), a1 = add(p1), b0 = add(moved(p1).data()), b1 = add(p2), c0 = add(moved(p2).data()),
                  c1 = add(moved(p0).data()), top = add(apex);
    uint32_t open = 99;
    VornMeshFaceBuilder* builder = store_bound(&mesh, {{a0, a1}, {b0, b1}, {c0, c1}, {a0, top}},
                                               {{0, 1}, {3, 1}, {3, 0}, {1, 1}, {2, 1}}, &open);
    EXPECT_EQ(open, c.openLoops);
    const VornMeshFaceInfo* info = builder->info;
    if (c.openLoops == 0) {
      ASSERT_EQ(info->bounds.count(), 1u);
      EXPECT_EQ(std::vector<uint32_t>(info->bounds[0]->edgeIds.begin(), info->bounds[0]->edgeIds.end()),
                (std::vector<uint32_t>{0, 1, 2}));
    } else {
      EXPECT_EQ(info->bounds.count(), 0u);
    }
  }
}

// ---- two faces sharing an edge ----

constexpr double kRadius = 10.0;

// Half circles and a diameter; the sampler takes the angular step the chord tolerance allows.
struct ArcCurve : VornCurveImpl {
  ArcCurve(double a0, double a1) : a0(a0), a1(a1) {}
  bool eval(double* out, double t) const override {
    const double a = a0 + (a1 - a0) * t;
    out[0] = kRadius * std::cos(a), out[1] = kRadius * std::sin(a), out[2] = 0;
    return true;
  }
  // A half circle's box: its two ends and its middle.
  bool addToBox(VornBox3* box) const override {
    for (double t : {0.0, 0.5, 1.0}) {
      double p[3];
      eval(p, t);
      vorn_box3_add(box, p);
    }
    return true;
  }
  int sampleParams(VornVec<double>* params, double tol, int count) const override {
    const double step = 2.0 * std::acos(1.0 - tol / kRadius);
    int n = static_cast<int>(std::ceil(std::fabs(a1 - a0) / step));
    if (n < count - 1) n = count - 1;
    for (int i = 0; i <= n; ++i) params->append(static_cast<double>(i) / n);
    return 1;
  }
  double closestParam(const double*, double) const override { return DBL_MIN; }
  double a0, a1;
};

struct SegmentCurve : VornCurveImpl {
  explicit SegmentCurve(bool samples) : samples(samples) {}
  bool eval(double* out, double t) const override {
    out[0] = kRadius * (2 * t - 1), out[1] = out[2] = 0;
    return true;
  }
  bool addToBox(VornBox3* box) const override {
    vorn_box3_add_xyz(box, -kRadius, 0, 0);
    vorn_box3_add_xyz(box, kRadius, 0, 0);
    return true;
  }
  int sampleParams(VornVec<double>* params, double, int count) const override {
    if (!samples) return 0;
    for (int i = 0; i < count; ++i) params->append(static_cast<double>(i) / (count - 1));
    return 1;
  }
  double closestParam(const double*, double) const override { return DBL_MIN; }
  bool samples;
};

// Upper half disk (face 0) and lower half disk (face 1) sharing the diameter (edge 1).
struct DiskMesh : VornMesh {
  DiskMesh() {
    const double right[3] = {kRadius, 0, 0}, left[3] = {-kRadius, 0, 0};
    const int32_t r = addVertex(right), l = addVertex(left);
    const int32_t ends[3][2] = {{r, l}, {l, r}, {l, r}};
    for (const auto& e : ends) {
      VornMeshEdge* edge = new VornMeshEdge();
      edge->start = e[0];
      edge->end = e[1];
      edges.append(edge);
    }
    add_face({{0, 1}, {1, 1}});
    add_face({{2, 1}, {1, 0}});
  }
  void add_face(std::vector<Use> uses) {
    VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
    VornMeshBound* bound = new VornMeshBound();
    for (const Use& u : uses) {
      bound->edgeIds.append(u.edge);
      bound->edgeSenses.append(u.sense);
    }
    storeFaceBound(builder, bound);
  }
  int makeEdgeCurve(VornMeshEdge* edge, int32_t index, int32_t) override {
    if (index == failEdge) return 0;
    if (index == 1) {
      edge->curve = new SegmentCurve(!failSampling);
    } else {
      edge->curve = index == 0 ? new ArcCurve(0, M_PI) : new ArcCurve(M_PI, 2 * M_PI);
    }
    return 1;
  }
  int failEdge = -1;
  bool failSampling = false;
};

std::vector<int32_t> loop_of(VornMesh& mesh, int face) {
  VornVec<int32_t> list;
  EXPECT_EQ(mesh.appendBoundPoints(&list, mesh.getBuilder(face)->info->bounds[0]), 1);
  return std::vector<int32_t>(list.begin(), list.end());
}

TEST(FaceBounds, EdgePointsAreWithinTheChordToleranceAndSharedByBothFaces) {
  DiskMesh mesh;
  ASSERT_EQ(mesh.renderPrep(), 1);
  const double tol = mesh.options.tolerance;
  EXPECT_NEAR(tol, std::sqrt(2.0) * 2 * kRadius * mesh.options.relativeTolerance, 1e-12);

  const std::vector<int32_t> upper = loop_of(mesh, 0), lower = loop_of(mesh, 1);
  // Each loop ends with the vertex it started from and holds no separator.
  EXPECT_EQ(upper.back(), mesh.edges[0]->start);
  EXPECT_EQ(lower.back(), mesh.edges[2]->start);
  for (int32_t v : upper) EXPECT_GE(v, 0);

  // The diameter's vertices: the same ids in both loops, in opposite directions.
  const VornMeshEdge* shared = mesh.edges[1];
  ASSERT_GT(shared->points.count(), 0u);
  std::vector<int32_t> forward(shared->points.begin(), shared->points.end());
  std::vector<int32_t> inUpper(upper.end() - 1 - forward.size(), upper.end() - 1);
  std::vector<int32_t> inLower(lower.end() - 1 - forward.size(), lower.end() - 1);
  EXPECT_EQ(inUpper, forward);
  EXPECT_EQ(inLower, std::vector<int32_t>(forward.rbegin(), forward.rend()));

  // Every chord along the arcs stays within the tolerance of the circle.
  for (const std::vector<int32_t>* loop : {&upper, &lower}) {
    std::vector<int32_t> ring(1, loop->back());
    ring.insert(ring.end(), loop->begin(), loop->end());
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
      double a[3], b[3];
      mesh.getVertex(a, ring[i]);
      mesh.getVertex(b, ring[i + 1]);
      if (a[1] == 0 && b[1] == 0) continue;  // on the diameter
      const double mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 0};
      EXPECT_LE(kRadius - vorn_pt3_distance(mid, std::vector<double>{0, 0, 0}.data()), tol);
      EXPECT_NEAR(std::hypot(a[0], a[1]), kRadius, 1e-12);
    }
  }
}

TEST(FaceBounds, FailedEdgeFailsTheFacesThatUseIt) {
  for (bool curveFails : {true, false}) {
    SCOPED_TRACE(curveFails ? "no curve" : "curve cannot be sampled");
    DiskMesh mesh;
    if (curveFails) {
      mesh.failEdge = 1;
    } else {
      mesh.failSampling = true;
    }
    EXPECT_EQ(mesh.renderPrep(), 0);
    EXPECT_EQ(mesh.edges[1]->failed, 1);
    EXPECT_EQ(mesh.edges[0]->failed, 0);
    for (int face = 0; face < 2; ++face) {
      VornVec<int32_t> list;
      EXPECT_EQ(mesh.appendBoundPoints(&list, mesh.getBuilder(face)->info->bounds[0]), 0);
    }
  }
  // An edge that never got its end vertices is refused too: -1 separates loops.
  DiskMesh unsampled;
  unsampled.edges[0]->start = unsampled.edges[0]->end = -1;
  VornVec<int32_t> list;
  EXPECT_EQ(unsampled.appendBoundPoints(&list, unsampled.getBuilder(0)->info->bounds[0]), 0);
}

// ---- rendering and the dispatch ----

int g_liveSurfaces = 0;

struct FakeSurface : VornSurface {
  FakeSurface(bool patches, int singularSide) : patches(patches), singularSide(singularSide) { ++g_liveSurfaces; }
  ~FakeSurface() override { --g_liveSurfaces; }
  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return true; }
  bool hasVMax() const override { return true; }
  double getUMin() const override { return 0; }
  double getVMin() const override { return 0; }
  double getUMax() const override { return 1; }
  double getVMax() const override { return 1; }
  bool eval(double*, const double*) const override { return false; }
  bool evalNormal(double*, const double*) const override { return false; }
  VornSurfaceSolver* makeSolver(double) const override { return nullptr; }
  bool isSingularity(int side, double) const override { return side == singularSide; }
  bool usePatchFaceting() const override { return patches; }
  int seamCrossing(const double*, const double*, double) const override { return 0; }
  bool isUClosed() const override { return false; }
  bool isVClosed() const override { return false; }
  bool patches;
  int singularSide;
};

// What the fake algorithms were asked and answer.
struct Script {
  std::string calls;    // "1+" algorithm 1 with face sense, "1-" without, "2+", "2-"
  int delaunay = 1;     // answer of algorithm 1 with face sense
  int delaunayBase = 1; // answer of algorithm 1 without
  int patches = 1;
  int retry = 0;
  bool cancel = false;
};
Script g_script;

int fake_delaunay(VornMeshFaceInput* input, int useFaceSense, int* retry) {
  g_script.calls += useFaceSense ? "1+" : "1-";
  EXPECT_NE(input->uvPolygon, nullptr);
  EXPECT_EQ(input->edgeLoopVertices.count() > 0, true);
  *retry = g_script.retry;
  if (g_script.cancel) {
    input->builder->lock();
    input->builder->state = VORN_JOB_CANCEL;
    input->builder->unlock();
    return 0;
  }
  const int result = useFaceSense ? g_script.delaunay : g_script.delaunayBase;
  if (!result) vorn_error(vorn_errors(), "fake %s failed", useFaceSense ? "1+" : "1-");
  return result;
}

int fake_patches(VornMesh*, VornMeshFaceBuilder*, int useFaceSense, int* retry) {
  g_script.calls += useFaceSense ? "2+" : "2-";
  *retry = 0;
  return g_script.patches;
}

struct SurfaceDiskMesh : DiskMesh {
  int makeFaceSurface(VornSurface** surface, int*, int*, VornMeshFaceBuilder*) override {
    if (noSurface) return 0;
    *surface = new FakeSurface(patches, singularSide);
    return 1;
  }
  bool patches = false;
  int singularSide = 0;
  bool noSurface = false;
};

struct RenderCase {
  const char* name;
  int algorithm;
  bool patches;
  int singularSide;
  Script script;
  const char* calls;
  int result;
  std::vector<std::string> messages;  // expected in the reported text in this order; none: no text
  const char* absent = nullptr;       // must not be in the reported text
};

TEST(FacetDispatch, ChoosesFallsBackRetriesAndReports) {
  VornFacetAlgorithms* algorithms = vorn_mesh_facet_algorithms();
  const VornFacetAlgorithms saved = *algorithms;
  algorithms->delaunay = fake_delaunay;
  algorithms->patches = fake_patches;
  Script fails;
  fails.delaunay = fails.delaunayBase = fails.patches = 0;
  Script retries = fails;
  retries.retry = 1;
  retries.delaunayBase = 1;
  Script retriesInVain = fails;
  retriesInVain.retry = 1;
  Script patchesFail;
  patchesFail.patches = 0;
  Script cancelled = fails;
  cancelled.cancel = true;
  const RenderCase cases[] = {
      {"plain surface: algorithm 1", 0, false, 0, Script(), "1+", 1, {}},
      {"spline: algorithm 2", 0, true, 0, Script(), "2+", 1, {}},
      {"spline with a singular side: algorithm 1", 0, true, 4, Script(), "1+", 1, {}},
      {"automatic falls back to 1", 0, true, 0, patchesFail, "2+1+", 1, {}},
      {"explicit 2 does not fall back", 2, false, 0, patchesFail, "2+", 1, {"kestmesh_facet_face failed"}},
      {"no retry asked", 1, false, 0, fails, "1+", 1, {"fake 1+ failed", "kestmesh_facet_face failed"}},
      // The first attempt's error is not shown when the retry mends the face.
      {"retry with base sense", 1, false, 0, retries, "1+1-", 1, {"face rendered with base sense"}, "error"},
      {"retry in vain", 1, false, 0, retriesInVain, "1+1-", 1,
       {"fake 1+ failed", "fake 1- failed", "kestmesh_facet_face failed"}},
      {"unknown algorithm", 5, false, 0, Script(), "", 1, {"Missing faceting algorithm 5"}},
      {"cancelled", 1, false, 0, cancelled, "1+", 0, {}},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_script = c.script;
    SurfaceDiskMesh mesh;
    mesh.options.algorithm = c.algorithm;
    mesh.patches = c.patches;
    mesh.singularSide = c.singularSide;
    mesh.renderPrep();
    VornMeshFaceBuilder* builder = mesh.getBuilder(0);
    std::string text = capture_messages([&] { EXPECT_EQ(mesh.renderFace(builder), c.result); });
    EXPECT_EQ(g_script.calls, c.calls);
    EXPECT_EQ(builder->getResult(), c.result);
    size_t from = 0;
    for (const std::string& message : c.messages) {
      const size_t at = text.find(message, from);
      EXPECT_NE(at, std::string::npos) << message << " in order in:\n" << text;
      if (at != std::string::npos) from = at + message.size();
    }
    if (c.messages.empty()) {
      EXPECT_EQ(text, "");
    }
    if (c.absent) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
    if (c.script.cancel) {
      EXPECT_EQ(builder->face->firstFacet, -1);
    }
  }
  *algorithms = saved;
}

TEST(FacetDispatch, RenderRefusalsAndSkips) {
  VornFacetAlgorithms* algorithms = vorn_mesh_facet_algorithms();
  const VornFacetAlgorithms saved = *algorithms;
  algorithms->delaunay = fake_delaunay;
  algorithms->patches = fake_patches;
  g_script = Script();
  {
    SurfaceDiskMesh mesh;
    std::string text = capture_messages([&] { EXPECT_EQ(mesh.renderFace(mesh.getBuilder(0)), 0); });
    EXPECT_NE(text.find("renderFace() called before renderPrep()"), std::string::npos);
    mesh.renderPrep();
    EXPECT_EQ(mesh.renderFace(mesh.getBuilder(0)), 1);
    text = capture_messages([&] { EXPECT_EQ(mesh.renderFace(mesh.getBuilder(0)), 0); });
    EXPECT_NE(text.find("_render already called"), std::string::npos);
    EXPECT_EQ(mesh.getBuilder(0)->getResult(), 1) << "the stored result stays";
    EXPECT_EQ(mesh.renderFace(nullptr), 0);
  }
  struct Skip {
    const char* name;
    double minSize, minRelative;
    bool noSurface;
    int failEdge;
    int result;
  } const skips[] = {
      {"below the size limit", 30.0, 0.0, false, -1, -1},
      {"below the relative size limit", 0.0, 0.9, false, -1, -1},
      {"no surface", 0.0, 0.0, true, -1, -1},
      {"a failed edge", 0.0, 0.0, false, 1, -1},
      {"above both limits", 1.0, 0.1, false, -1, 1},
  };
  for (const Skip& s : skips) {
    SCOPED_TRACE(s.name);
    g_script = Script();
    SurfaceDiskMesh mesh;
    mesh.options.minFaceSize = s.minSize;
    mesh.options.minRelativeFaceSize = s.minRelative;
    mesh.noSurface = s.noSurface;
    mesh.failEdge = s.failEdge;
    mesh.renderPrep();
    EXPECT_EQ(mesh.renderFace(mesh.getBuilder(0)), s.result);
    EXPECT_EQ(g_script.calls, s.result == 1 ? "1+" : "");
  }
  *algorithms = saved;
}

// The face info keeps the surface when asked to; otherwise nothing made for the attempt outlives it.
TEST(FacetDispatch, SurfaceKeepingRules) {
  VornFacetAlgorithms* algorithms = vorn_mesh_facet_algorithms();
  const VornFacetAlgorithms saved = *algorithms;
  algorithms->delaunay = fake_delaunay;
  algorithms->patches = fake_patches;
  for (int keep : {0, 1}) {
    for (bool patches : {false, true}) {
      SCOPED_TRACE(testing::Message() << "keep " << keep << ", patches " << patches);
      g_script = Script();
      g_script.retry = 1;
      g_script.delaunay = 0;  // first attempt fails and asks for the other sense
      ASSERT_EQ(g_liveSurfaces, 0);
      {
        SurfaceDiskMesh mesh;
        mesh.patches = patches;
        mesh.options.keepFaceSurface = keep;
        mesh.renderPrep();
        for (uint32_t f = 0; f < 2; ++f) capture_messages([&] { mesh.renderFace(mesh.getBuilder(f)); });
        const VornMeshFaceInfo* info = mesh.getBuilder(0)->info;
        const bool kept = keep && !patches;
        EXPECT_EQ(info->surface != nullptr, kept);
        EXPECT_EQ(info->uvPolygon != nullptr, kept);
        EXPECT_EQ(g_liveSurfaces, kept ? 2 : 0);
      }
      EXPECT_EQ(g_liveSurfaces, 0);
    }
  }
  *algorithms = saved;
}

}  // namespace
