// Mesh store speed at slicer scale: filling, bounding box, copy under a transform, facet normals.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "vorn/mesh/store/VornMesh.h"

namespace {

// A closed torus grid of n x m quads: 2 n m triangles (n = 1000, m = 500 gives 1,000,000).
std::unique_ptr<VornMesh> make_torus(int n, int m, bool oneLock) {
  auto mesh = std::make_unique<VornMesh>();
  // Holding the lock over the whole fill is what lets the Unlocked adders be called below. It is
  // released just before the return, so the caller gets the mesh unlocked and can use the locking
  // methods on it.
  if (oneLock) mesh->lock();
  for (int i = 0; i < n; ++i) {
    const double u = 6.283185307179586 * i / n;
    for (int j = 0; j < m; ++j) {
      const double v = 6.283185307179586 * j / m;
      const double p[3] = {(40 + 10 * std::cos(v)) * std::cos(u), (40 + 10 * std::cos(v)) * std::sin(u),
                           10 * std::sin(v)};
      if (oneLock) {
        mesh->addVertexUnlocked(p);
      } else {
        mesh->addVertex(p);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      // Vertex (i, j) sits at i * m + j, the order the loops above added them in, and the modulos
      // close the grid both ways. With n = 1000, m = 500 the last quad (999, 499) gets a = 499999,
      // b = 499, c = 0, d = 499500.
      const int32_t a = i * m + j, b = ((i + 1) % n) * m + j, c = ((i + 1) % n) * m + (j + 1) % m,
                    d = i * m + (j + 1) % m;
      const int32_t tris[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& t : tris) {
        VornMeshFacet* f = oneLock ? mesh->addFacetUnlocked(nullptr) : mesh->addFacet(nullptr);
        f->vertex[0] = t[0], f->vertex[1] = t[1], f->vertex[2] = t[2];
      }
    }
  }
  if (oneLock) mesh->unlock();
  return mesh;
}

void BM_FillLockedPerCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(make_torus(1000, 500, false));
  // Items are triangles, 2 * 1000 * 500 a pass; the constant must follow the sizes given to
  // make_torus. Destroying the mesh is timed too, as the temporary dies within the pass.
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_FillUnderOneLock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(make_torus(1000, 500, true));
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_BoundingBox(benchmark::State& state) {
  auto mesh = make_torus(1000, 500, true);
  VornTransform turn;
  const double z[3] = {0, 0, 1};
  vorn_transform_rotation(&turn, z, 30, 21);
  for (auto _ : state) {
    VornBox3 box;
    // Argument 0 measures the plain box, argument 1 the box under the rotation.
    mesh->getBoundingBox(&box, state.range(0) ? &turn : nullptr);
    benchmark::DoNotOptimize(box);
  }
  state.SetItemsProcessed(state.iterations() * mesh->getVertexCount());
}

void BM_CopyFromScaled(benchmark::State& state) {
  auto mesh = make_torus(1000, 500, true);
  VornTransform scale;
  vorn_transform_scale(&scale, nullptr, 25.4);
  for (auto _ : state) {
    // A new target for each pass, so its allocation and destruction count in the time.
    VornMesh copy;
    copy.copyFrom(mesh.get(), &scale);
    benchmark::DoNotOptimize(copy.vertices.items());
  }
  state.SetItemsProcessed(state.iterations() * mesh->getFacetCount());
}

void BM_FacetNormals(benchmark::State& state) {
  auto mesh = make_torus(1000, 500, true);
  const bool locked = state.range(0) != 0;
  for (auto _ : state) {
    double sum = 0;
    const uint32_t n = mesh->getFacetCount();
    for (uint32_t f = 0; f < n; ++f) {
      double v[3];
      if (locked) {
        mesh->getFacetNormal(v, static_cast<int32_t>(f));
      } else {
        mesh->facetNormalUnlocked(v, &mesh->facets[f]);
      }
      // Summing one component of each normal and handing the sum to DoNotOptimize keeps the
      // compiler from dropping the calls.
      sum += v[2];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * mesh->getFacetCount());
}

}  // namespace

BENCHMARK(BM_FillLockedPerCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillUnderOneLock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundingBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFromScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacetNormals)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
