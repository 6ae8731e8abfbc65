// Interior leaves of patch faceting: the leaves well inside a face are cut over their grid points,
// the front closes the band between them and the loops, and together they close the face within the
// tolerance; leaves outside the loops (a hole) are never cut.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "support/chord_deviation.h"
#include "support/face_fixture.h"
#include "support/fn_surfaces.h"
#include "support/mesh_checks.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/mesh/patch/facet_patches.h"
#include "vorn/mesh/patch/patch_front.h"
#include "vorn/mesh/patch/patch_interior.h"
#include "vorn/mesh/patch/patch_refine.h"

namespace {

using namespace fn_surfaces;

const double kPeriod = 2 * kVornPi;

// A torus closed in both directions: no loop, no pole.
FnSurface* ring() {
  FnSurface* s = new FnSurface(
      [](double* p, double u, double v) {
        const double r = 3 + std::cos(v);
        p[0] = r * std::cos(u), p[1] = r * std::sin(u), p[2] = std::sin(v);
      },
      [](double* n, double u, double v) { n[0] = std::cos(v) * std::cos(u), n[1] = std::cos(v) * std::sin(u), n[2] = std::sin(v); },
      0, kPeriod, 0, kPeriod);
  s->closedU = s->closedV = true;
  return s;
}

// A ball closed in u with a pole at each end of v.
FnSurface* ball() {
  FnSurface* s = new FnSurface(
      [](double* p, double u, double v) {
        p[0] = 2 * std::cos(v) * std::cos(u), p[1] = 2 * std::cos(v) * std::sin(u), p[2] = 2 * std::sin(v);
      },
      [](double* n, double u, double v) { n[0] = std::cos(v) * std::cos(u), n[1] = std::cos(v) * std::sin(u), n[2] = std::sin(v); },
      0, kPeriod, -kVornPi / 2, kVornPi / 2);
  s->closedU = true;
  s->singular = 4 | 8;
  return s;
}

// A loop of boundary nodes on a circle round (cu, cv) of radius r in (u, v), counter-clockwise
// (the face on its left) or clockwise (a hole).
void add_circle_loop(VornPatchFaceter* f, double cu, double cv, double r, int points, bool counterClockwise) {
  const uint32_t first = f->recordCount();
  const int32_t loop = static_cast<int32_t>(f->loopStarts.size());
  std::vector<uint32_t> nodes;
  for (int i = 0; i < points; ++i) {
    const double a = (counterClockwise ? 1 : -1) * kPeriod * i / points;
    nodes.push_back(add_node(f, {cu + r * std::cos(a), cv + r * std::sin(a)}));
  }
  const int32_t n = points;
  for (int32_t i = 0; i < n; ++i) {
    make_front_record(f, static_cast<int32_t>(first) + (i + n - 1) % n, static_cast<int32_t>(first) + (i + 1) % n,
                      nodes[static_cast<size_t>(i)], loop, static_cast<int32_t>(nodes[static_cast<size_t>((i + 1) % n)]));
  }
  f->loopStarts.push_back(first);
  f->loopRecordCount = f->recordCount();
}

// The front closes what the interior leaves: the triangles close the loops, and each interior one
// keeps the tolerance (the front's own are refined after it where they stray).
void expect_closed_within_tolerance(VornPatchFaceter* f, const PatchInteriorCount& count) {
  const size_t interior = f->triangles.size() / 3;
  EXPECT_EQ(interior, count.triangles);
  ASSERT_EQ(run_patch_front(f), 1);
  EXPECT_TRUE(front_triangles_closed(f));
  for (size_t t = 0; t < interior; ++t) ASSERT_LE(patch_triangle_deviation(f, t), f->tolerance) << "triangle " << t;
}

TEST(PatchInterior, LooplessClosedSurfacesAreCutOverTheirLeavesAndClosedByTheFront) {
  // The torus is interior all over, the ball but for its poles, whose caps the front closes from the
  // outline of the interior.
  struct Case {
    const char* name;
    FnSurface* surface;
    bool outline;
  };
  const Case cases[] = {{"ring", ring(), false}, {"ball", ball(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(c.surface, 0.005);
    ASSERT_NE(t.f.root, nullptr);
    prepare_patch_front(&t.f);
    const PatchInteriorCount count = triangulate_interior_leaves(&t.f, 1);
    EXPECT_GT(count.leaves, t.f.patches.size() / 2);
    EXPECT_GE(count.triangles, 2 * count.leaves);
    EXPECT_EQ(count.outlineRecords > 0, c.outline);
    expect_closed_within_tolerance(&t.f, count);
  }
}

TEST(PatchInterior, LeavesOutsideTheLoopsAreLeftAlone) {
  // An outer loop and a hole on a wavy sheet: leaves are cut only between the two, none within a
  // leaf's reach of either loop, and none in the hole or outside the outer loop.
  Tree t(wave(), 0.002);
  ASSERT_NE(t.f.root, nullptr);
  add_circle_loop(&t.f, 1.5, 1.0, 0.9, 240, true);
  add_circle_loop(&t.f, 1.5, 1.0, 0.35, 100, false);
  prepare_patch_front(&t.f);
  const PatchInteriorCount count = triangulate_interior_leaves(&t.f, 1);
  ASSERT_GT(count.triangles, 0u);
  EXPECT_GT(count.outlineRecords, 0u);
  for (size_t i = 0; i < t.f.triangles.size(); ++i) {
    const double* uv = t.f.uvOf(t.f.triangles[i]);
    const double r = std::hypot(uv[0] - 1.5, uv[1] - 1.0);
    EXPECT_GT(r, 0.35) << "corner " << i;
    EXPECT_LT(r, 0.9) << "corner " << i;
  }
  expect_closed_within_tolerance(&t.f, count);
}

TEST(PatchInterior, TightLoopsLeaveTheFaceToTheFront) {
  // A loop only a few leaves across leaves no leaf a leaf's reach inside it.
  Tree t(wave(), 0.01);
  ASSERT_NE(t.f.root, nullptr);
  const VornPatch& p = *t.f.patches[t.f.patches.size() / 2];
  add_circle_loop(&t.f, 0.5 * (p.u0 + p.u1), 0.5 * (p.v0 + p.v1), 0.6 * (p.u1 - p.u0), 12, true);
  prepare_patch_front(&t.f);
  const uint32_t records = t.f.recordCount(), nodes = t.f.nodeTotal();
  const PatchInteriorCount count = triangulate_interior_leaves(&t.f, 1);
  EXPECT_EQ(count.triangles, 0u);
  EXPECT_EQ(t.f.recordCount(), records);
  EXPECT_EQ(t.f.nodeTotal(), nodes);
  EXPECT_TRUE(t.f.triangles.empty());
}

// Faces through the mesh by algorithm 2: whole closed surfaces, and a wavy spline patch bounded by
// its sides (a loop the front starts from).
struct MeshFace {
  const char* name;
  std::function<VornSurface*()> make;
  double tol;
  bool closed;
};
const VornNurbs& wavy() {
  static const VornNurbs spline = face_fixture::wavy_spline(8, 0.6);
  return spline;
}
const MeshFace kMeshFaces[] = {
    {"sphere", [] { return new VornSphericalSurface(VornTransform(), 5.0, 1e-9); }, 5e-3, true},
    {"torus", [] { return new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9); }, 2e-3, true},
    {"spline patch", [] { return new VornNurbsSurface(wavy(), 1e-9, 8.0, true); }, 1e-3, false},
};

// Facets the face with interior leaves on or off and checks it keeps the tolerance, and a closed
// surface is watertight; answers its facet count (0 where it was given up).
uint32_t facet_soundly(const MeshFace& c, int interior) {
  face_fixture::Faces faces(c.tol, 2);
  faces.options.interiorLeaves = interior;
  int32_t index = -1;
  if (c.closed) {
    index = faces.face(c.make, {});
  } else {
    std::unique_ptr<VornSurface> s(c.make());
    index = faces.face(c.make, {{face_fixture::sides_edge(faces, *s, 200), true}});
  }
  if (!faces.facetFace(index)) {
    ADD_FAILURE() << "the face was given up";
    return 0;
  }
  const VornMeshFace* face = faces.getBuilder(index)->face;
  EXPECT_GT(face->facetCount, 100u);
  if (c.closed) expect_closed_manifold(faces);
  std::unique_ptr<VornSurface> surface(c.make());
  const chord_deviation::Worst worst =
      chord_deviation::worst_deviation(faces, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, c.tol);
  EXPECT_LE(worst.distance, c.tol);
  return face->facetCount;
}

TEST(PatchInterior, WholeSphereAndTorusAreWatertightAndWithinTheTolerance) {
  // With interior leaves on or off: the facets keep the chord tolerance and close the surface.
  for (const MeshFace& c : kMeshFaces) {
    if (!c.closed) continue;
    for (int interior : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << " interior " << interior);
      facet_soundly(c, interior);
    }
  }
}

int g_bandsJudged = 0;
int fail_every_band(const VornMeshFace*, int) {
  ++g_bandsJudged;
  return 0;
}

int fail_first_band(const VornMeshFace*, int sound) {
  return ++g_bandsJudged == 1 ? 0 : sound;
}

TEST(PatchInterior, ABandThatFailsHasTheFaceFacetedAgainByTheFrontAlone) {
  // A band front that does not come out sound is no loss: the face is faceted again with a band of
  // the other width, and when that fails too as though interior leaves were off, facet for facet, watertight
  // and within the tolerance.
  for (const MeshFace& c : kMeshFaces) {
    SCOPED_TRACE(c.name);
    const uint32_t frontAlone = facet_soundly(c, 0);
    g_bandsJudged = 0;
    vorn_patch_set_band_verdict(&fail_every_band);
    const uint32_t again = facet_soundly(c, 1);
    vorn_patch_set_band_verdict(nullptr);
    EXPECT_GE(g_bandsJudged, 1);
    EXPECT_LE(g_bandsJudged, 2);
    EXPECT_EQ(again, frontAlone);
  }
}

TEST(PatchInterior, ABandThatFailsOnceClosesInABandOfTheOtherWidth) {
  for (const MeshFace& c : kMeshFaces) {
    if (!c.closed) continue;
    SCOPED_TRACE(c.name);
    g_bandsJudged = 0;
    vorn_patch_set_band_verdict(&fail_first_band);
    facet_soundly(c, 1);
    vorn_patch_set_band_verdict(nullptr);
    EXPECT_EQ(g_bandsJudged, 2);
  }
}

}  // namespace
