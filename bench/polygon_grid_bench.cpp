// polygon_grid_bench: the loop index of the parameter-plane faceter on one loop of many nodes, asked
// as the sampling asks it. Cells over the loop's box are halved while they lie across the loop, down
// to about the loop's own segment length (each asks whether the loop passes within its reach and, if
// not, whether its centre is inside); then every sample is measured against the loop as the faceter
// keeps points clear of it. The work should grow about as the nodes do.
//
//   polygon_grid_bench [--strip] [NODES ...]   (default 25000 100000 400000)
//
// Prints, per loop, the cells asked, the samples, a checksum of the answers and the seconds.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vorn/mesh/uv/VornUVPolygonGrid.h"
#include "vorn/mesh/uv/uv_loop.h"

namespace {

// A closed wavy ring of n nodes around (0.5, 0.5): a finely sampled curve with both long straight
// runs of cells and tight turns.
VornUVLoop wavyRing(size_t n) {
  VornUVLoop loop;
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < n; ++i) {
    const double a = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
    const double r = 0.4 + 0.02 * std::sin(64 * a);
    VornUVNode node;
    node.uv[0] = 0.5 + r * std::cos(a);
    node.uv[1] = 0.5 + r * std::sin(a);
    loop.nodes.push_back(node);
  }
  return loop;
}

// A strip a hundred times longer than wide, its long sides split into n / 2 nodes each: a cylinder's
// or torus's parameter rectangle at a fine tolerance.
VornUVLoop longStrip(size_t n) {
  VornUVLoop loop;
  const size_t half = n / 2;
  for (size_t i = 0; i < 2 * half; ++i) {
    const bool top = i >= half;
    const double t = static_cast<double>(top ? 2 * half - i : i) / static_cast<double>(half);
    VornUVNode node;
    node.uv[0] = t;
    node.uv[1] = top ? 0.505 : 0.495;
    loop.nodes.push_back(node);
  }
  return loop;
}

struct Counts {
  size_t cells = 0, samples = 0, answers = 0;
};

void split(const VornUVPolygonGrid& grid, double ua, double va, double ub, double vb, double finest, Counts* c,
           std::vector<double>* samples) {
  ++c->cells;
  const double uc = 0.5 * (ua + ub), vc = 0.5 * (va + vb), reach = 0.5 * std::hypot(ub - ua, vb - va);
  if (!grid.within(uc, vc, reach)) {
    if (grid.contains(uc, vc)) samples->push_back(uc), samples->push_back(vc), ++c->answers;
    return;
  }
  if (ub - ua <= finest) {
    samples->push_back(uc), samples->push_back(vc);
    return;
  }
  split(grid, ua, va, uc, vc, finest, c, samples);
  split(grid, uc, va, ub, vc, finest, c, samples);
  split(grid, ua, vc, uc, vb, finest, c, samples);
  split(grid, uc, vc, ub, vb, finest, c, samples);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  const bool strip = argc > 1 && !std::strcmp(argv[1], "--strip");
  for (int i = strip ? 2 : 1; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::strtoull(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {25000, 100000, 400000};
  for (size_t n : sizes) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<VornUVLoop> loops{strip ? longStrip(n) : wavyRing(n)};
    VornUVPolygonGrid grid;
    grid.build(loops, 1.0);
    // Cells down to about a segment's length (the ring is about 6 long, the strip 2).
    const double finest = (strip ? 2.0 : 4.0) / static_cast<double>(n);
    Counts c;
    std::vector<double> samples;
    split(grid, 0.0, 0.0, 1.0, 1.0, finest, &c, &samples);
    c.samples = samples.size() / 2;
    for (size_t k = 0; k < c.samples; ++k) {
      const double u = samples[2 * k], v = samples[2 * k + 1];
      if (grid.distance(u, v, 4 * finest) > 4 * finest) ++c.answers;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("nodes %zu cells %zu samples %zu answers %zu seconds %.3f\n", n, c.cells, c.samples, c.answers, seconds);
  }
  return 0;
}
