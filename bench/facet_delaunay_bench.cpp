// Parameter-space faceting speed: a full torus and a wavy spline patch at 1e-4 of their size.
#include <benchmark/benchmark.h>

#include <cmath>

#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/facet_delaunay.h"

namespace {

// Facets one face without loops on a fresh mesh; answers the facet count.
uint32_t facetOnce(VornSurface* surface, double tolerance) {
  VornMesh mesh;
  mesh.options.tolerance = tolerance;
  mesh.options.uncertainty = 1e-9;
  VornMeshFaceInput in;
  in.mesh = &mesh;
  in.builder = mesh.newFaceBuilder(kVornColourUnset);
  in.surface = surface;
  in.uvPolygon = new VornVec<double>();
  int retry = 0;
  vorn_facet_face_delaunay(&in, 1, &retry);
  return mesh.facets.count();
}

// Closed analytic faces without loops at a relative tolerance of 10^-range(0): the triangle rate
// should not fall as the count grows (n log n or better).
void facetClosed(benchmark::State& state, VornSurface* (*make)(), double size) {
  const double tolerance = size * std::pow(10.0, -static_cast<double>(state.range(0)));
  uint64_t triangles = 0;
  for (auto _ : state) triangles += facetOnce(make(), tolerance);
  state.counters["triangles"] = static_cast<double>(triangles) / static_cast<double>(state.iterations());
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}

void BM_Torus(benchmark::State& state) {
  facetClosed(state, [] { return static_cast<VornSurface*>(new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9)); }, 8.0);
}

void BM_Sphere(benchmark::State& state) {
  facetClosed(state, [] { return static_cast<VornSurface*>(new VornSphericalSurface(VornTransform(), 5.0, 1e-9)); }, 10.0);
}

void BM_SplinePatch(benchmark::State& state) {
  const int n = 6;
  VornVec<double> pts;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) pts.append(i), pts.append(j), pts.append(0.8 * std::sin(i * 1.3) * std::cos(j * 0.9));
  }
  VornNurbs spline;
  vorn_mesh_create_quasi_uniform_surface(spline, 3, 3, n, n, pts, nullptr);
  const double size = 7.5;
  uint64_t triangles = 0;
  for (auto _ : state) {
    triangles += facetOnce(new VornNurbsSurface(spline, 1e-9, size, true), 1e-4 * size);
  }
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Torus)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sphere)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplinePatch)->Unit(benchmark::kMillisecond);

}  // namespace
