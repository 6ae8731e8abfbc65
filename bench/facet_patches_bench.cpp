// Patch faceting speed at shrinking chord tolerances (more patches, boundary points, triangles):
// one domed spline face bounded by its four sides, and the side of a cylinder between two circles
// (closed round its axis, so the loop-record front closes it).
#include <benchmark/benchmark.h>

#include <cmath>

#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/mesh/VornMesh.h"
#include "vorn/mesh/VornMeshFaceBuilder.h"
#include "vorn/mesh/facet_patches.h"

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
