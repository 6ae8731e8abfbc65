// Triangulator speed at face scale: random points, and a parameter grid inside a constrained boundary.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "vorn/mesh/face/VornTriangulation.h"

namespace {

// n points uniform in the unit square, the same on every run.
std::vector<double> randomPoints(int n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> pts(2 * static_cast<size_t>(n));
  for (double& x : pts) x = unit(rng);
  return pts;
}

// Triangulates pts in the unit square once per pass, one point at a time in their order or as one
// batch that orders them itself.
void triangulate(benchmark::State& state, const std::vector<double>& pts, bool batch) {
  const VornBox2 box{0.0, 0.0, 1.0, 1.0};
  const uint32_t n = static_cast<uint32_t>(pts.size() / 2);
  for (auto _ : state) {
    VornTriangulation* tri = nullptr;
    vorn_tri_init(&tri, &box, 1.0);
    if (batch) {
      vorn_tri_insert_points(&tri, pts.data(), n, nullptr);
    } else {
      for (uint32_t i = 0; i < n; ++i) vorn_tri_insert_point(&tri, &pts[2 * i]);
    }
    benchmark::DoNotOptimize(vorn_tri_count(&tri));
    vorn_tri_free(&tri);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_RandomPoints(benchmark::State& state) { triangulate(state, randomPoints(static_cast<int>(state.range(0))), false); }

void BM_RandomPointsBatch(benchmark::State& state) {
  triangulate(state, randomPoints(static_cast<int>(state.range(0))), true);
}

// Points in order along a few lines, as copies of a pole along its side once came: sorted
// collinear input is the classic quadratic case of one-at-a-time insertion; the batch is not hurt.
std::vector<double> collinearRows(int n) {
  std::vector<double> pts;
  for (int row = 0; row < 4; ++row) {
    for (int i = 0; i < n / 4; ++i) pts.push_back(static_cast<double>(i) / (n / 4)), pts.push_back(row / 3.0);
  }
  return pts;
}

void BM_CollinearRows(benchmark::State& state) { triangulate(state, collinearRows(static_cast<int>(state.range(0))), false); }

void BM_CollinearRowsBatch(benchmark::State& state) {
  triangulate(state, collinearRows(static_cast<int>(state.range(0))), true);
}

// Points of a lattice `columns` wide and `rows` high, each moved a little off its place (as the
// sampling does), in a box as long and thin as the lattice: the parameter plane of a torus of
// huge major radius, square cells across a domain thousands of times longer than wide.
std::vector<double> lattice(int columns, int rows) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  std::vector<double> pts;
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) pts.push_back(i + 0.5 + jitter(rng)), pts.push_back(j + 0.5 + jitter(rng));
  }
  return pts;
}

void latticeBatch(benchmark::State& state, int columns, int rows) {
  const std::vector<double> pts = lattice(columns, rows);
  const VornBox2 box{0.0, 0.0, static_cast<double>(columns), static_cast<double>(rows)};
  const uint32_t n = static_cast<uint32_t>(pts.size() / 2);
  for (auto _ : state) {
    VornTriangulation* tri = nullptr;
    vorn_tri_init(&tri, &box, 1.0);
    vorn_tri_insert_points(&tri, pts.data(), n, nullptr);
    benchmark::DoNotOptimize(vorn_tri_count(&tri));
    vorn_tri_free(&tri);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The same number of points on a long strip 32 rows high and on a square lattice: the time per
// point should not grow with the strip's length any faster than with the square's size.
void BM_LongStripBatch(benchmark::State& state) {
  latticeBatch(state, static_cast<int>(state.range(0)) / 32, 32);
}

void BM_SquareLatticeBatch(benchmark::State& state) {
  const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(state.range(0)))));
  latticeBatch(state, side, side);
}

// A circle of boundary points inserted and constrained, then the grid points inside it: the shape
// of a face triangulated in its parameter plane.
void BM_GridInBoundary(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int rim = 4 * side;
  const VornBox2 box{-1.0, -1.0, 1.0, 1.0};
  for (auto _ : state) {
    VornTriangulation* tri = nullptr;
    vorn_tri_init(&tri, &box, 1.0);
    std::vector<int32_t> ids;
    for (int i = 0; i < rim; ++i) {
      const double a = 6.283185307179586 * i / rim;
      const double p[2] = {std::cos(a), std::sin(a)};
      ids.push_back(vorn_tri_insert_point(&tri, p));
    }
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const double p[2] = {-1.0 + 2.0 * (i + 0.5) / side, -1.0 + 2.0 * (j + 0.5) / side};
        if (p[0] * p[0] + p[1] * p[1] < 0.95) vorn_tri_insert_point(&tri, p);
      }
    }
    for (int i = 0; i < rim; ++i) vorn_tri_insert_edge(&tri, ids[i], ids[(i + 1) % rim], 1);
    benchmark::DoNotOptimize(vorn_tri_count(&tri));
    vorn_tri_free(&tri);
  }
  state.SetItemsProcessed(state.iterations() * (side * side));
}

}  // namespace

BENCHMARK(BM_RandomPoints)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomPointsBatch)->Arg(1000)->Arg(16000)->Arg(256000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollinearRows)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollinearRowsBatch)->Arg(1000)->Arg(16000)->Arg(256000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongStripBatch)->Arg(1 << 14)->Arg(1 << 17)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareLatticeBatch)->Arg(1 << 14)->Arg(1 << 17)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridInBoundary)->Arg(30)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);
