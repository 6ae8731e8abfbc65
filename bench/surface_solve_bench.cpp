// Point-to-parameter solving speed: points per second through the solvers the faceter uses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornOffsetSurface.h"
#include "vorn/geom/VornSurfaceOfRevolution.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/nurbs_create.h"

namespace {

VornNurbs wavySpline() {
  VornVec<double> pts;
  const int n = 8;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      pts.append(i * 10.0);
      pts.append(j * 10.0);
      pts.append(5.0 * std::sin(i * 1.3) * std::cos(j * 0.9));
    }
  VornNurbs s;
  vorn_mesh_create_quasi_uniform_surface(s, 3, 3, n, n, pts, nullptr);
  return s;
}

// Points of a side x side grid over the surface, visited in row order as the faceter meets edge points.
std::vector<double> gridPoints(const VornSurface& s, int side = 32) {
  std::vector<double> out;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      double p[3];
      s.evalUV(p, s.getUMin() + (s.getUMax() - s.getUMin()) * i / (side - 1),
               s.getVMin() + (s.getVMax() - s.getVMin()) * j / (side - 1));
      out.insert(out.end(), p, p + 3);
    }
  return out;
}

void solveAll(benchmark::State& state, const VornSurface& s, double tol, int side = 32) {
  const std::vector<double> pts = gridPoints(s, side);
  for (auto _ : state) {
    // A fresh solver per pass, as each face job makes its own.
    std::unique_ptr<VornSurfaceSolver> solver(s.makeSolver(tol));
    for (size_t k = 0; k < pts.size(); k += 3) {
      double uv[2], dist;
      benchmark::DoNotOptimize(solver->solve(uv, &dist, &pts[k]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size() / 3));
}

void BM_SplineSurfaceSolve(benchmark::State& state) {
  VornNurbsSurface s(wavySpline(), 1e-6, 0, true);
  solveAll(state, s, 1e-6);
}
BENCHMARK(BM_SplineSurfaceSolve);

// Many points through one solver: the cost per point must not grow with the points solved before
// (the patch tree grows with them). The argument is the grid side.
void BM_SplineSolveMany(benchmark::State& state) {
  VornNurbsSurface s(wavySpline(), 1e-6, 0, true);
  solveAll(state, s, 1e-6, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_SplineSolveMany)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_OffsetSplineSolve(benchmark::State& state) {
  VornOffsetSurface s(new VornNurbsSurface(wavySpline(), 1e-6, 0, true), 1.0);
  solveAll(state, s, 1e-6);
}
BENCHMARK(BM_OffsetSplineSolve);

void BM_RevolutionSolve(benchmark::State& state) {
  VornVec<double> pts;
  for (double x : {0.0, 0.0, -20.0, 15.0, 0.0, -10.0, 20.0, 0.0, 10.0, 10.0, 0.0, 20.0}) pts.append(x);
  VornNurbs profile;
  vorn_mesh_create_quasi_uniform_curve(profile, 3, pts, nullptr);
  VornSurfaceOfRevolution s(VornTransform(), profile, nullptr);
  solveAll(state, s, 1e-6);
}
BENCHMARK(BM_RevolutionSolve);

void BM_TorusSolve(benchmark::State& state) {
  VornToroidalSurface s(VornTransform(), 50, 10, 1e-6);
  solveAll(state, s, 1e-6);
}
BENCHMARK(BM_TorusSolve);

}  // namespace
