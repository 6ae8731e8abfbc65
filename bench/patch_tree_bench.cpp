// The patch tree of patch faceting alone (no front, no triangles) over a whole sphere, torus and
// doubly curved spline patch at relative chord tolerances: patches, grid points, seconds and
// processor seconds (of the thread: on a crowded machine they vary less) per build, so a change to
// the tree is timed without the front around it.
//
//   patch_tree_bench [--rel R ...] [--repeat N] [--hash] [surface ...]
//
// --repeat N builds each row N times, each into a fresh faceter, and gives the median times.
// --hash adds a hash of the patches' corners and the grid points (parameters and coordinates),
// so two builds that must make the same tree can be compared row by row.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <string>
#include <vector>

#include "support/face_fixture.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

struct Case {
  const char* name;
  // The tolerance is relative to it (as in facet_surfaces).
  double size;
  VornSurface* (*make)();
};

const Case kCases[] = {
    {"sphere", 10.0, [] { return static_cast<VornSurface*>(new VornSphericalSurface(VornTransform(), 5.0, 1e-9)); }},
    {"torus", 8.0, [] { return static_cast<VornSurface*>(new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9)); }},
    {"spline-patch", 8.5,
     [] {
       static const VornNurbs spline = face_fixture::wavy_spline(7, 0.9);
       return static_cast<VornSurface*>(new VornNurbsSurface(spline, 1e-9, 8.5, true));
     }},
};

struct Run {
  bool ok = false;
  size_t patches = 0, gridPoints = 0;
  double seconds = 0.0, cpuSeconds = 0.0;
  uint64_t hash = 0;
};

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// FNV-1a over bytes.
void mix(uint64_t* h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) *h = (*h ^ p[i]) * 1099511628211ull;
}

Run buildOnce(const Case& c, double rel, bool hash) {
  std::unique_ptr<VornSurface> surface(c.make());
  VornPatchFaceter f;
  f.surface = surface.get();
  f.tolerance = rel * c.size;
  f.uncertainty = 1e-9;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadSeconds();
  f.root = build_patch_tree_full(&f);
  Run run;
  run.cpuSeconds = threadSeconds() - cpuStart;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = f.root != nullptr;
  run.patches = f.patches.size();
  run.gridPoints = f.gridPoints.size() / 3;
  if (hash) {
    run.hash = 1469598103934665603ull;
    for (const VornPatch* p : f.patches) {
      const int32_t corners[4] = {p->c00, p->c10, p->c01, p->c11};
      mix(&run.hash, corners, sizeof corners);
    }
    mix(&run.hash, f.gridPoints.data(), f.gridPoints.size() * sizeof(double));
    mix(&run.hash, f.gridUV.data(), f.gridUV.size() * sizeof(double));
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> rels;
  std::vector<std::string> names;
  int repeat = 1;
  bool hash = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rel") && i + 1 < argc) {
      rels.push_back(std::atof(argv[++i]));
    } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--hash")) {
      hash = true;
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: %s [--rel R ...] [--repeat N] [--hash] [surface ...]\n", argv[0]);
      return 2;
    } else {
      names.push_back(argv[i]);
    }
  }
  if (rels.empty()) rels = {1e-4, 1e-5};
  std::printf("%-14s %7s %10s %11s %10s %10s\n", "surface", "rel", "patches", "gridpoints", "seconds", "cpu");
  for (const Case& c : kCases) {
    if (!names.empty() && std::find(names.begin(), names.end(), c.name) == names.end()) continue;
    for (double rel : rels) {
      Run run = buildOnce(c, rel, hash);
      if (run.ok && repeat > 1) {
        std::vector<double> times{run.seconds}, cpuTimes{run.cpuSeconds};
        for (int r = 1; r < repeat; ++r) {
          const Run again = buildOnce(c, rel, false);
          times.push_back(again.seconds);
          cpuTimes.push_back(again.cpuSeconds);
        }
        run.seconds = median(times);
        run.cpuSeconds = median(cpuTimes);
      }
      std::printf("%-14s %7.0e %10zu %11zu %10.4f %10.4f", c.name, rel, run.patches, run.gridPoints, run.seconds,
                  run.cpuSeconds);
      if (!run.ok) std::printf("  failed");
      if (hash) std::printf("  hash %016llx", static_cast<unsigned long long>(run.hash));
      std::printf("\n");
    }
  }
  return 0;
}
