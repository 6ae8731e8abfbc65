// Patch faceting speed at shrinking chord tolerances (more patches, boundary points, triangles):
// one domed spline face bounded by its four sides, and the side of a cylinder between two circles
// (closed round its axis, so the loop-record front closes it); and the plane front alone on the
// dome's grid at growing sizes, with the growth exponent of its time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/facet_patches.h"
#include "vorn/mesh/patch/patch_plane_front.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

VornNurbs dome() {
  VornVec<double> points;
  const int n = 6;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const bool inner = i > 0 && i < n - 1 && j > 0 && j < n - 1;
      points.append(i / double(n - 1));
      points.append(j / double(n - 1));
      points.append(inner ? 0.3 * std::sin(i + 2.0 * j) : 0.0);
    }
  }
  VornNurbs spline;
  vorn_mesh_create_quasi_uniform_surface(spline, 3, 3, n, n, points, nullptr);
  return spline;
}

// One face: the square's sides as four straight edges with points every step.
struct DomeFace : VornMesh {
  DomeFace(const VornNurbs& spline, double tol, int perSide) : spline(spline) {
    options.tolerance = tol;
    options.uncertainty = 1e-9;
    const double c[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    int32_t ids[4];
    for (int k = 0; k < 4; ++k) ids[k] = addVertex(c[k]);
    VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
    VornMeshBound* bound = new VornMeshBound();
    for (int k = 0; k < 4; ++k) {
      VornMeshEdge* e = new VornMeshEdge();
      e->start = ids[k];
      e->end = ids[(k + 1) % 4];
      const double* a = c[k];
      const double* b = c[(k + 1) % 4];
      for (int i = 1; i < perSide; ++i) {
        const double t = i / double(perSide);
        const double p[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), 0.0};
        e->points.append(static_cast<uint32_t>(addVertex(p)));
      }
      edges.append(e);
      bound->edgeIds.append(static_cast<uint32_t>(k));
      bound->edgeSenses.append(1);
    }
    storeFaceBound(builder, bound);
  }
  int makeFaceSurface(VornSurface** surface, int*, int*, VornMeshFaceBuilder*) override {
    *surface = new VornNurbsSurface(spline, 1e-9, 1.5, true);
    return 1;
  }
  VornNurbs spline;
};

void BM_DomeFace(benchmark::State& state) {
  const double tol = 1.0 / static_cast<double>(state.range(0));
  const VornNurbs spline = dome();
  // Straight sides sampled as finely as a gently curved edge would be at this tolerance.
  const int perSide = static_cast<int>(std::ceil(0.5 / std::sqrt(tol)));
  int64_t facets = 0;
  for (auto _ : state) {
    DomeFace mesh(spline, tol, std::max(perSide, 4));
    int retry = 0;
    if (!vorn_facet_face_patches(&mesh, mesh.getBuilder(0), 1, &retry)) state.SkipWithError("face failed");
    facets = mesh.getFacetCount();
  }
  state.counters["facets"] = static_cast<double>(facets);
  state.SetItemsProcessed(state.iterations() * facets);
}
BENCHMARK(BM_DomeFace)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

// The side of a cylinder of radius 2 and height 3 between its two circle edges.
struct TubeFace : VornMesh {
  TubeFace(double tol, int samples) {
    options.tolerance = tol;
    options.uncertainty = 1e-9;
    VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
    for (double z : {0.0, 3.0}) {
      VornMeshEdge* e = new VornMeshEdge();
      for (int k = 0; k < samples; ++k) {
        const double a = 2 * M_PI * k / samples;
        const double p[3] = {2 * std::cos(a), 2 * std::sin(a), z};
        const int32_t v = addVertex(p);
        if (k == 0) e->start = e->end = v;
        else e->points.append(static_cast<uint32_t>(v));
      }
      VornMeshBound* bound = new VornMeshBound();
      bound->edgeIds.append(edges.count());
      bound->edgeSenses.append(z == 0.0 ? 1 : 0);
      edges.append(e);
      storeFaceBound(builder, bound);
    }
  }
  int makeFaceSurface(VornSurface** surface, int*, int*, VornMeshFaceBuilder*) override {
    *surface = new VornCylindricalSurface(VornTransform(), 2.0, 1e-9);
    return 1;
  }
};

void BM_TubeFace(benchmark::State& state) {
  const double tol = 1.0 / static_cast<double>(state.range(0));
  // Circle points at half the chord tolerance, leaving the other half to the triangles' middles.
  const int samples = static_cast<int>(std::ceil(M_PI / std::acos(1 - tol / 4)));
  int64_t facets = 0;
  for (auto _ : state) {
    TubeFace mesh(tol, samples);
    int retry = 0;
    if (!vorn_facet_face_patches(&mesh, mesh.getBuilder(0), 1, &retry)) state.SkipWithError("face failed");
    facets = mesh.getFacetCount();
  }
  state.counters["facets"] = static_cast<double>(facets);
  state.SetItemsProcessed(state.iterations() * facets);
}
BENCHMARK(BM_TubeFace)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

namespace {

// The dome's patch tree at a tolerance, with the square's sides as one loop of nodes about a grid
// spacing apart, turning as the surface's normal asks.
struct PlaneDome {
  PlaneDome(const VornNurbs& spline, double tol) : surface(spline, 1e-9, 1.5, true) {
    f.surface = &surface;
    f.tolerance = tol;
    f.root = build_patch_tree_full(&f);
  }
  ~PlaneDome() { f.clear(); }
  size_t gridCount() const { return f.gridPoints.size() / 3; }
  std::vector<uint32_t> squareLoop() {
    const double u0 = surface.getUMin(), u1 = surface.getUMax(), v0 = surface.getVMin(), v1 = surface.getVMax();
    const int perSide = std::max(4, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(gridCount())))));
    const double corners[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    std::vector<uint32_t> loop;
    for (int side = 0; side < 4; ++side) {
      for (int i = 0; i < perSide; ++i) {
        const double t = i / double(perSide);
        const double uv[2] = {corners[side][0] + t * (corners[side + 1][0] - corners[side][0]),
                              corners[side][1] + t * (corners[side + 1][1] - corners[side][1])};
        double p[3];
        surface.evalUV(p, uv[0], uv[1]);
        f.boundaryVertices.push_back(static_cast<uint32_t>(f.boundaryVertices.size()));
        f.boundaryPoints.insert(f.boundaryPoints.end(), p, p + 3);
        f.nodeUV.insert(f.nodeUV.end(), uv, uv + 2);
        loop.push_back(f.nodeTotal() - 1);
      }
    }
    if (uv_handedness(&surface, f.root->box) < 0) std::reverse(loop.begin(), loop.end());
    f.nodeGrid.assign(f.nodeTotal(), -1);
    f.gridNode.assign(gridCount(), -1);
    return loop;
  }
  VornNurbsSurface surface;
  VornPatchFaceter f;
};

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The plane front alone over about the given number of grid points. Reports the points, whether
// the front closed, and the exponent of the time's growth from the size run before it (time
// growing as the points to that power).
void BM_PlaneFront(benchmark::State& state) {
  static double lastPoints = 0, lastSeconds = 0;
  const VornNurbs spline = dome();
  // The grid grows about as one over the tolerance: one tree measures the rate.
  const double probe = 1e-3;
  const double tol = probe * static_cast<double>(PlaneDome(spline, probe).gridCount()) / static_cast<double>(state.range(0));
  double points = 0, seconds = 0;
  int closed = 0;
  for (auto _ : state) {
    PlaneDome mesh(spline, tol);
    const std::vector<uint32_t> loop = mesh.squareLoop();
    points = static_cast<double>(mesh.gridCount() + mesh.f.nodeTotal());
    std::vector<uint32_t> tris;
    // The thread's processor time: the machine may be shared.
    const double start = thread_seconds();
    closed = plane_front_triangles(&mesh.f, {loop}, &tris);
    seconds = thread_seconds() - start;
    state.SetIterationTime(seconds);
  }
  state.counters["points"] = points;
  state.counters["closed"] = closed;
  if (lastPoints > 0 && points > lastPoints && lastSeconds > 0) {
    state.counters["exponent"] = std::log(seconds / lastSeconds) / std::log(points / lastPoints);
  }
  lastPoints = points, lastSeconds = seconds;
}
BENCHMARK(BM_PlaneFront)->Arg(2000)->Arg(20000)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
