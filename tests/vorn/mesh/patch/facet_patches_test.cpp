// Patch faceting of spline faces: a box with a domed spline top comes out watertight, outward and
// within the chord tolerance next to faces of the parameter-space faceter; faces it cannot do fall
// back in the automatic mode and fail when it was asked for explicitly.
#include "vorn/mesh/patch/facet_patches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/face_bound.h"
#include "support/fn_surfaces.h"
#include "support/mesh_checks.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/facet_delaunay.h"

namespace {

constexpr double kTol = 0.01;

// The unit square at height 1 with its inner control points raised by bump: straight boundary
// curves along the square's sides, a dome inside; u along x, v along y, normal up.
VornNurbs domed_spline(double bump) {
  VornVec<double> points;
  const int n = 5;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const bool inner = i > 0 && i < n - 1 && j > 0 && j < n - 1;
      points.append(i / double(n - 1));
      points.append(j / double(n - 1));
      points.append(1.0 + (inner ? bump : 0.0));
    }
  }
  VornNurbs spline;
  EXPECT_EQ(vorn_mesh_create_quasi_uniform_surface(spline, 3, 3, n, n, points, nullptr), 1);
  return spline;
}

using SurfaceMaker = std::function<VornSurface*()>;

// The flat spline patch over the parallelogram o, a, b (normal (a - o) x (b - o)).
VornNurbs flat_spline(const double* o, const double* a, const double* b) {
  VornVec<double> points;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 3; ++k) points.append(o[k] + i * (a[k] - o[k]) + j * (b[k] - o[k]));
    }
  }
  VornNurbs spline;
  EXPECT_EQ(vorn_mesh_create_quasi_uniform_surface(spline, 1, 1, 2, 2, points, nullptr), 1);
  return spline;
}

// A unit box whose top is a spline face: faces made through per-face surface makers, loops as uses
// of shared edges, so neighbouring faces share their edge vertices.
struct DomeBox : VornMesh {
  // splineSides: the sides and the bottom are flat spline patches too.
  explicit DomeBox(double bump, bool extraVertexOnTop = false, bool splineSides = false)
      : spline(domed_spline(bump)), splineSides(splineSides) {
    options.tolerance = kTol;
    options.uncertainty = 1e-9;
    const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (const auto& p : c) corner.push_back(addVertex(p));
    // Top edges carry interior points along their straight lines.
    const int top[4][2] = {{4, 5}, {5, 6}, {6, 7}, {7, 4}};
    for (const auto& e : top) edge(e[0], e[1], 9);
    const int rest[8][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : rest) edge(e[0], e[1], 0);
    // Edge ids: top 0..3, bottom 4..7, uprights 8..11. Each loop runs counter-clockwise seen
    // from outside.
    topFace = face([this] { return new VornNurbsSurface(spline, 1e-9, 1.8, true); }, {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
    if (extraVertexOnTop) {
      const double p[3] = {0.5, 0.5, 1.2};
      builders[static_cast<uint32_t>(topFace)]->info->extraVertices.append(static_cast<uint32_t>(addVertex(p)));
    }
    face(plane(c[0], c[3], c[1]), {{7, 0}, {6, 0}, {5, 0}, {4, 0}});
    face(plane(c[0], c[1], c[4]), {{4, 1}, {9, 1}, {0, 0}, {8, 0}});
    face(plane(c[1], c[2], c[5]), {{5, 1}, {10, 1}, {1, 0}, {9, 0}});
    face(plane(c[2], c[3], c[6]), {{6, 1}, {11, 1}, {2, 0}, {10, 0}});
    face(plane(c[3], c[0], c[7]), {{7, 1}, {8, 1}, {3, 0}, {11, 0}});
  }

  SurfaceMaker plane(const double* o, const double* a, const double* b) const {
    if (splineSides) {
      VornNurbs flat = flat_spline(o, a, b);
      return [flat] { return new VornNurbsSurface(flat, 1e-9, 1.8, true); };
    }
    std::vector<double> p0(o, o + 3), p1(a, a + 3), p2(b, b + 3);
    return [p0, p1, p2] {
      double u[3], w[3], n[3], v[3];
      vorn_vec3_diff(u, p1.data(), p0.data());
      vorn_vec3_diff(w, p2.data(), p0.data());
      vorn_vec3_cross(n, u, w);
      vorn_vec3_normalize(u, u);
      vorn_vec3_normalize(n, n);
      vorn_vec3_cross(v, n, u);
      return new VornPlanarSurface(p0.data(), u, v, n);
    };
  }

  void edge(int a, int b, int inner) {
    VornMeshEdge* e = new VornMeshEdge();
    e->start = corner[static_cast<size_t>(a)];
    e->end = corner[static_cast<size_t>(b)];
    double pa[3], pb[3];
    getVertex(pa, e->start);
    getVertex(pb, e->end);
    for (int k = 1; k <= inner; ++k) {
      const double t = k / double(inner + 1);
      const double p[3] = {pa[0] + t * (pb[0] - pa[0]), pa[1] + t * (pb[1] - pa[1]), pa[2] + t * (pb[2] - pa[2])};
      e->points.append(static_cast<uint32_t>(addVertex(p)));
    }
    edges.append(e);
  }

  int face(SurfaceMaker maker, std::vector<std::pair<uint32_t, int>> uses) {
    test_face_of_edges(this, uses);
    makers.push_back(std::move(maker));
    return static_cast<int>(makers.size()) - 1;
  }

  int makeFaceSurface(VornSurface** surface, int* sense, int* orientation, VornMeshFaceBuilder* builder) override {
    *surface = makers[static_cast<size_t>(builder->info->faceIndex)]();
    *orientation = faceOrientation;
    // A face against its surface turns its orientation with it, as the STEP layer does.
    if (builder->info->faceIndex == topFace && !topSense) *sense = 0, *orientation = !*orientation;
    return 1;
  }

  // Facets every face through the dispatch; answers the number of faces that got facets.
  int facetAll() {
    int done = 0;
    for (uint32_t i = 0; i < getBuilderCount(); ++i) {
      int cancelled = 0;
      kestmesh_facet_face(this, getBuilder(static_cast<int32_t>(i)), &cancelled);
      done += getBuilder(static_cast<int32_t>(i))->face->facetCount > 0;
    }
    return done;
  }

  const VornMeshFace* top() const { return faces[static_cast<uint32_t>(topFace)]; }

  VornNurbs spline;
  bool splineSides;
  std::vector<int32_t> corner;
  std::vector<SurfaceMaker> makers;
  int topFace = 0;
  int faceOrientation = 1;
  // The top's sense as the file would give it: 0 says its loops run against the surface.
  int topSense = 1;
};

// Counts what algorithm 2 answered while installed.
struct PatchesProbe {
  static int calls, successes;
  static int run(VornMesh* mesh, VornMeshFaceBuilder* builder, int sense, int* retry) {
    const int r = vorn_facet_face_patches(mesh, builder, sense, retry);
    ++calls;
    successes += r != 0;
    return r;
  }
};
int PatchesProbe::calls = 0;
int PatchesProbe::successes = 0;

class FacetPatches : public ::testing::Test {
protected:
  void SetUp() override {
    vorn_mesh_install_delaunay();
    saved = *vorn_mesh_facet_algorithms();
    vorn_mesh_facet_algorithms()->patches = &PatchesProbe::run;
    PatchesProbe::calls = PatchesProbe::successes = 0;
  }
  void TearDown() override { *vorn_mesh_facet_algorithms() = saved; }
  VornFacetAlgorithms saved;
};

double volume(const VornMesh& mesh) {
  double sum = 0.0;
  for (const VornMeshFacet& f : mesh.facets) {
    const double* a = &mesh.vertices[3 * static_cast<uint32_t>(f.vertex[0])];
    const double* b = &mesh.vertices[3 * static_cast<uint32_t>(f.vertex[1])];
    const double* c = &mesh.vertices[3 * static_cast<uint32_t>(f.vertex[2])];
    double bc[3];
    vorn_vec3_cross(bc, b, c);
    sum += vorn_vec3_dot(a, bc);
  }
  return sum / 6.0;
}

// Every facet of the face lies within the tolerance of the surface at its middle and faces the way
// of the surface normal (or against it, for reversed faces), and so do its corner normals.
void expect_on_surface(DomeBox& box, double facing) {
  VornNurbsSurface surface(box.spline, 1e-9, 1.8, true);
  std::unique_ptr<VornSurfaceSolver> solver(surface.makeSolver(kTol));
  ASSERT_TRUE(solver);
  const VornMeshFace* face = box.top();
  for (uint32_t i = 0; i < face->facetCount; ++i) {
    const VornMeshFacet& f = box.facets[static_cast<uint32_t>(face->firstFacet) + i];
    double p[3][3], mid[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      box.getVertex(p[k], f.vertex[k]);
      vorn_vec3_add(mid, mid, p[k]);
    }
    vorn_vec3_scale(mid, mid, 1.0 / 3);
    double uv[2], dist = 0, q[3], n[3], fn[3];
    ASSERT_TRUE(solver->solve(uv, &dist, mid));
    ASSERT_TRUE(surface.eval(q, uv));
    EXPECT_LT(vorn_pt3_distance(q, mid), kTol) << "facet " << i;
    ASSERT_TRUE(surface.evalNormal(n, uv));
    ASSERT_EQ(box.getFacetNormalFor(fn, &f), 1);
    EXPECT_GT(facing * vorn_vec3_dot(n, fn), 0.5) << "facet " << i;
    for (int k = 0; k < 3; ++k) {
      ASSERT_GE(f.normal[k], 0);
      double cn[3];
      box.getNormal(cn, f.normal[k]);
      // Corner normals turn with the facet.
      EXPECT_GT(vorn_vec3_dot(cn, fn), 0.0) << "facet " << i << " corner " << k;
      EXPECT_GT(facing * vorn_vec3_dot(cn, n), 0.0) << "facet " << i << " corner " << k;
    }
  }
}

TEST_F(FacetPatches, DomedBoxIsWatertightOutwardAndWithinTolerance) {
  // With plane sides the spline top meets faces of the parameter-space faceter along its edges.
  for (bool splineSides : {false, true}) {
    for (double bump : {0.0, 0.2, 0.4}) {
      SCOPED_TRACE(testing::Message() << "spline sides " << splineSides << " bump " << bump);
      PatchesProbe::calls = PatchesProbe::successes = 0;
      DomeBox box(bump, false, splineSides);
      EXPECT_EQ(box.facetAll(), 6);
      EXPECT_EQ(PatchesProbe::calls, splineSides ? 6 : 1);
      EXPECT_EQ(PatchesProbe::successes, PatchesProbe::calls);
      expect_closed_manifold(box);
      EXPECT_GT(volume(box), 1.0 + (bump > 0 ? 0.05 * bump : -1e-9));
      EXPECT_LT(volume(box), 1.0 + bump + 1e-9);
      expect_on_surface(box, 1.0);
    }
  }
}

TEST_F(FacetPatches, ReversedOrientationTurnsFacetsAndNormals) {
  DomeBox box(0.4);
  box.faceOrientation = 0;
  int retry = 7;
  ASSERT_EQ(vorn_facet_face_patches(&box, box.getBuilder(box.topFace), 1, &retry), 1);
  EXPECT_EQ(retry, 0);
  expect_on_surface(box, -1.0);
}

TEST_F(FacetPatches, BaseSenseWalksTheLoopsTheOtherWay) {
  // With the loops run clockwise over the surface, nothing lies on their left: the face fails
  // before anything is written.
  DomeBox box(0.4);
  int retry = 0;
  const uint32_t vertices = box.getVertexCount();
  EXPECT_EQ(vorn_facet_face_patches(&box, box.getBuilder(box.topFace), 0, &retry), 0);
  EXPECT_EQ(box.getFacetCount(), 0u);
  EXPECT_EQ(box.getVertexCount(), vertices);
  EXPECT_EQ(box.top()->firstFacet, -1);
}

TEST_F(FacetPatches, LoopsWrittenAgainstTheFaceSenseAreFacetedWithTheBaseSense) {
  // The top says its face looks against the spline's normal (as a file may write a face whose
  // loops say otherwise), and turns it back with a reversed use: its loops run clockwise about
  // the normal as that sense walks them, all holes on a surface with open sides. Algorithm 2 asks
  // for the base sense, which walks them the other way and faces the facets outwards as the loops
  // say; the box is closed by algorithm 2 alone.
  DomeBox box(0.4);
  box.options.algorithm = 2;
  box.topSense = 0;
  int retry = 0;
  EXPECT_EQ(vorn_facet_face_patches(&box, box.getBuilder(box.topFace), 1, &retry), 0);
  EXPECT_EQ(retry, 1);
  EXPECT_EQ(box.top()->firstFacet, -1);
  PatchesProbe::calls = PatchesProbe::successes = 0;
  EXPECT_EQ(box.facetAll(), 6);
  EXPECT_EQ(PatchesProbe::successes, 6);
  expect_on_surface(box, 1.0);
  expect_closed_manifold(box);
  EXPECT_GT(volume(box), 1.0 + 0.05 * 0.4);
  EXPECT_LT(volume(box), 1.4 + 1e-9);
}

struct FallbackCase {
  const char* name;
  int algorithm;
  bool extraVertex;
  int facetedFaces;
  bool closed;
};

TEST_F(FacetPatches, FacesItCannotDoFallBackOnlyInTheAutomaticMode) {
  const FallbackCase cases[] = {
      {"automatic", 0, true, 6, true},
      {"patches asked for", 2, true, 5, false},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    PatchesProbe::calls = PatchesProbe::successes = 0;
    DomeBox box(0.4, c.extraVertex);
    box.options.algorithm = c.algorithm;
    EXPECT_EQ(box.facetAll(), c.facetedFaces);
    EXPECT_GE(PatchesProbe::calls, 1);
    EXPECT_EQ(PatchesProbe::successes, c.algorithm == 2 ? 5 : 0);
    if (c.closed) expect_closed_manifold(box);
  }
}

TEST_F(FacetPatches, AFaceWithoutAnyTriangleIsAFailure) {
  // A loop of two edges between the same two corners encloses nothing.
  DomeBox box(0.4);
  VornMeshFaceBuilder* builder = box.newFaceBuilder(kVornColourUnset);
  VornMeshBound* bound = new VornMeshBound();
  box.edge(4, 5, 3);
  box.edge(5, 4, 3);
  for (uint32_t id : {box.edges.count() - 2, box.edges.count() - 1}) {
    bound->edgeIds.append(id);
    bound->edgeSenses.append(1);
  }
  box.storeFaceBound(builder, bound);
  box.makers.push_back([&box] { return new VornNurbsSurface(box.spline, 1e-9, 1.8, true); });
  int retry = 0;
  EXPECT_EQ(vorn_facet_face_patches(&box, builder, 1, &retry), 0);
  EXPECT_EQ(box.getFacetCount(), 0u);
  EXPECT_EQ(builder->face->firstFacet, -1);
}

// A can: the tube of radius 2 and height 3 (closed in u, faceted by patches) between two flat caps
// of the parameter-space faceter, all sharing the two circle edges.
struct Can : VornMesh {
  explicit Can(int samples) {
    options.tolerance = kTol;
    options.uncertainty = 1e-9;
    for (double z : {0.0, 3.0}) {
      VornMeshEdge* e = new VornMeshEdge();
      for (int k = 0; k < samples; ++k) {
        const double a = 2 * kVornPi * k / samples;
        const double p[3] = {2 * std::cos(a), 2 * std::sin(a), z};
        const int32_t v = addVertex(p);
        if (k == 0) e->start = e->end = v;
        else e->points.append(static_cast<uint32_t>(v));
      }
      edges.append(e);
    }
    // The tube runs the bottom circle with growing angle and the top one against it.
    face({{0, 1}, {1, 0}});
    face({{0, 0}});
    face({{1, 1}});
  }
  void face(std::vector<std::pair<uint32_t, int>> loops) {
    VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
    for (const auto& use : loops) {
      VornMeshBound* bound = new VornMeshBound();
      bound->edgeIds.append(use.first);
      bound->edgeSenses.append(use.second);
      storeFaceBound(builder, bound);
    }
  }
  int makeFaceSurface(VornSurface** surface, int* sense, int* orientation, VornMeshFaceBuilder* builder) override {
    const int32_t i = builder->info->faceIndex;
    *orientation = 1;
    if (i == 0) {
      fn_surfaces::FnSurface* tube = fn_surfaces::tube();
      tube->patchFaceting = true;
      *surface = tube;
      // A face against its surface turns its orientation with it, as the STEP layer does.
      if (!tubeSense) *sense = 0, *orientation = 0;
    } else {
      const double o[3] = {0, 0, i == 1 ? 0.0 : 3.0}, u[3] = {1, 0, 0};
      const double v[3] = {0, i == 1 ? -1.0 : 1.0, 0}, n[3] = {0, 0, i == 1 ? -1.0 : 1.0};
      *surface = new VornPlanarSurface(o, u, v, n);
    }
    return 1;
  }
  // The tube's sense as the file would give it: 0 says its loops run against the surface.
  int tubeSense = 1;
};

TEST_F(FacetPatches, ClosedSurfaceMeetsItsNeighboursWithoutCracks) {
  Can can(48);
  int faceted = 0;
  for (uint32_t i = 0; i < can.getBuilderCount(); ++i) {
    int cancelled = 0;
    kestmesh_facet_face(&can, can.getBuilder(static_cast<int32_t>(i)), &cancelled);
    faceted += can.getBuilder(static_cast<int32_t>(i))->face->facetCount > 0;
  }
  EXPECT_EQ(faceted, 3);
  EXPECT_EQ(PatchesProbe::calls, 1);
  EXPECT_EQ(PatchesProbe::successes, 1);
  expect_closed_manifold(can);
  // Outward: the volume is positive and near the cylinder's.
  const double v = volume(can);
  EXPECT_GT(v, 0.97 * kVornPi * 4 * 3);
  EXPECT_LT(v, kVornPi * 4 * 3 + 1e-9);
  // Every tube facet lies on the cylinder within the tolerance at its middle.
  const VornMeshFace* tube = can.faces[0];
  for (uint32_t i = 0; i < tube->facetCount; ++i) {
    const VornMeshFacet& f = can.facets[static_cast<uint32_t>(tube->firstFacet) + i];
    double mid[3] = {0, 0, 0}, p[3];
    for (int k = 0; k < 3; ++k) {
      can.getVertex(p, f.vertex[k]);
      vorn_vec3_add(mid, mid, p);
    }
    vorn_vec3_scale(mid, mid, 1.0 / 3);
    EXPECT_NEAR(std::hypot(mid[0], mid[1]), 2.0, kTol) << "facet " << i;
  }
}

TEST_F(FacetPatches, RingsWrittenAgainstTheFaceSenseAreFacetedWithTheBaseSense) {
  // The tube says its face looks against the surface's normal while its rings say otherwise: as
  // that sense walks them, the face lies below the bottom ring and above the top one, reaching
  // out to the tube's open ends, which no edge bounds (a band of a cone in a real file). Algorithm
  // 2 asks for the base sense, which faces the band outwards between its rings and closes the can
  // by algorithm 2 alone.
  Can can(48);
  can.options.algorithm = 2;
  can.tubeSense = 0;
  int retry = 0;
  EXPECT_EQ(vorn_facet_face_patches(&can, can.getBuilder(0), 1, &retry), 0);
  EXPECT_EQ(retry, 1);
  EXPECT_EQ(can.getFacetCount(), 0u);
  PatchesProbe::calls = PatchesProbe::successes = 0;
  for (uint32_t i = 0; i < can.getBuilderCount(); ++i) {
    int cancelled = 0;
    kestmesh_facet_face(&can, can.getBuilder(static_cast<int32_t>(i)), &cancelled);
    EXPECT_GT(can.getBuilder(static_cast<int32_t>(i))->face->facetCount, 0u);
  }
  EXPECT_EQ(PatchesProbe::successes, 3);
  expect_closed_manifold(can);
  const double v = volume(can);
  EXPECT_GT(v, 0.97 * kVornPi * 4 * 3);
  EXPECT_LT(v, kVornPi * 4 * 3 + 1e-9);
}

// One face on the cone sector whose u = 1 side is its apex: the loop runs up one side line to the
// apex, down the other, and back along the base arc, so one of its nodes is a pole.
struct ConeFace : VornMesh {
  ConeFace() {
    options.tolerance = kTol;
    options.uncertainty = 1e-9;
    const double apex[3] = {0, 0, 1};
    const int32_t top = addVertex(apex);
    auto base = [this](double v) {
      const double p[3] = {std::cos(v), std::sin(v), 0};
      return addVertex(p);
    };
    const int32_t b0 = base(0), b1 = base(1.5);
    line(b0, top, 0.0);
    line(top, b1, 1.5);
    VornMeshEdge* arc = new VornMeshEdge();
    arc->start = b1, arc->end = b0;
    for (int k = 19; k >= 1; --k) arc->points.append(static_cast<uint32_t>(base(1.5 * k / 20)));
    edges.append(arc);
    VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
    VornMeshBound* bound = new VornMeshBound();
    for (uint32_t id : {0u, 1u, 2u}) {
      bound->edgeIds.append(id);
      bound->edgeSenses.append(1);
    }
    storeFaceBound(builder, bound);
  }
  // A side line at angle v from a to b, sampled like the surface's u lines.
  void line(int32_t a, int32_t b, double v) {
    VornMeshEdge* e = new VornMeshEdge();
    e->start = a, e->end = b;
    const bool up = a != 0;
    for (int k = 1; k < 10; ++k) {
      const double u = up ? k / 10.0 : 1 - k / 10.0;
      const double p[3] = {(1 - u) * std::cos(v), (1 - u) * std::sin(v), u};
      e->points.append(static_cast<uint32_t>(addVertex(p)));
    }
    edges.append(e);
  }
  int makeFaceSurface(VornSurface** surface, int*, int* orientation, VornMeshFaceBuilder*) override {
    *surface = fn_surfaces::coneSector(false);
    *orientation = 1;
    return 1;
  }
};

TEST_F(FacetPatches, AFaceWithAPoleNodeGetsNormalsBesideThePole) {
  ConeFace cone;
  int retry = 0;
  ASSERT_EQ(vorn_facet_face_patches(&cone, cone.getBuilder(0), 1, &retry), 1);
  const VornMeshFace* face = cone.faces[0];
  ASSERT_GT(face->facetCount, 0u);
  std::unique_ptr<VornSurface> surface(fn_surfaces::coneSector(false));
  double area = 0;
  bool atApex = false;
  for (uint32_t i = 0; i < face->facetCount; ++i) {
    const VornMeshFacet& f = cone.facets[static_cast<uint32_t>(face->firstFacet) + i];
    double p[3][3], fn[3];
    for (int k = 0; k < 3; ++k) cone.getVertex(p[k], f.vertex[k]);
    ASSERT_EQ(cone.getFacetNormalFor(fn, &f), 1);
    double ab[3], ac[3], c[3];
    vorn_vec3_diff(ab, p[1], p[0]);
    vorn_vec3_diff(ac, p[2], p[0]);
    vorn_vec3_cross(c, ab, ac);
    area += vorn_vec3_length(c) / 2;
    for (int k = 0; k < 3; ++k) {
      // Every corner, the apex included, has a finite normal turned like the facet.
      ASSERT_GE(f.normal[k], 0) << "facet " << i << " corner " << k;
      double n[3];
      cone.getNormal(n, f.normal[k]);
      EXPECT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]));
      EXPECT_GT(vorn_vec3_dot(n, fn), 0.0) << "facet " << i << " corner " << k;
      atApex = atApex || f.vertex[k] == 0;
    }
  }
  EXPECT_TRUE(atApex);
  // The sector's area is half its slant length times its base arc.
  const double exact = 0.5 * std::sqrt(2.0) * 1.5;
  EXPECT_LT(area, exact);
  EXPECT_GT(area, 0.97 * exact);
}

}  // namespace

// Where algorithm 2 gave the top up, as the give-up report names it.
std::vector<std::string> g_givenUp;
void record_give_up(const VornMeshFace*, const VornSurface*, const char* step) { g_givenUp.push_back(step); }

TEST_F(FacetPatches, RefiningThatRunsOutOfSplitsFallsBackWithoutThePlaneFront) {
  // The top's edge points stand out beyond the dome's edge, past the end of its surface: triangles
  // on the loop stray however often their inner sides are split, so refining runs out of splits.
  // (Points off the surface along its normal are allowed for.) The plane front, which would
  // stray on the patch grid, is not then run; the parameter-space faceter takes the face.
  DomeBox box(0.4);
  box.options.tolerance = kTol / 5;
  for (uint32_t e = 0; e < 4; ++e) {
    const VornMeshEdge* edge = box.edges[e];
    for (uint32_t k = 0; k < edge->points.count(); ++k) {
      double* p = &box.vertices[3 * edge->points[k]];
      for (int a = 0; a < 2; ++a) p[a] += p[a] == 0.0 ? -3.5 * box.options.tolerance : p[a] == 1.0 ? 3.5 * box.options.tolerance : 0.0;
    }
  }
  g_givenUp.clear();
  vorn_patch_set_give_up_report(&record_give_up);
  EXPECT_EQ(box.facetAll(), 6);
  vorn_patch_set_give_up_report(nullptr);
  ASSERT_EQ(g_givenUp.size(), 1u);
  // (Run, the plane front made triangles that strayed from the surface.)
  EXPECT_EQ(g_givenUp[0], "refining, then the one-sheet front: not tried, refining ran out of splits");
  EXPECT_EQ(PatchesProbe::successes, 0);
  expect_closed_manifold(box);
}
