// Faceting of single faces at shrinking relative chord tolerances, by each algorithm: a sphere, a
// torus, a cone band, a cone up to its apex, a cylinder band, a doubly curved spline patch and a plane with 200 holes.
// One line per run: triangles, seconds, triangles per second and the largest chord deviation
// (facet centroids and edge midpoints projected onto the surface) over the tolerance; after each
// surface and algorithm, the exponent of time against triangles between successive tolerances.
//
//   facet_surfaces [--max-seconds S] [--algorithm 1|2] [--sampling 0|1] [--interior 0|1] [--rel R ...]
//                  [--no-deviation] [--hash] [--hash-normals] [--repeat N] [surface ...]
//
// --interior sets the mesh option interiorLeaves of algorithm 2 (by default the program's own).
// --sampling picks how algorithm 1 places interior points (the mesh option of that name; by
// default the program's own).
//
// A run slower than S seconds (default 20) skips the finer tolerances of its surface and algorithm.
// --rel (repeatable) runs only the relative tolerances given, e.g. one of them under a profiler;
// --no-deviation skips measuring the deviation, so a profile of the run shows only the faceting.
// --hash adds a hash of every facet's corners (indices and coordinates), so two builds that must
// mesh alike can be compared row by row; --hash-normals covers the corners' normals as well.
// --repeat N meshes each row N times, each time into a fresh mesh, and gives the median time: the
// first run of a process also pays for memory the kernel hands out for the first time, and short
// rows vary by a factor of two from run to run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/chord_deviation.h"
#include "support/face_fixture.h"
#include "vorn/geom/VornConicalSurface.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/nurbs_create.h"

namespace {

using face_fixture::Faces;
using face_fixture::Pt;
using face_fixture::axis_ring;
using face_fixture::cone_band;

// One benchmark face: its size (the tolerance is relative to it) and how to build it into a mesh.
struct Case {
  const char* name;
  double size;
  // Builds the face into faces at chord tolerance tol; answers its builder index.
  int32_t (*build)(Faces& faces, double tol);
};

const Pt kX{1, 0, 0}, kY{0, 1, 0};

int32_t sphere(Faces& f, double) {
  return f.face([] { return new VornSphericalSurface(VornTransform(), 5.0, 1e-9); }, {});
}

int32_t torus(Faces& f, double) {
  return f.face([] { return new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9); }, {});
}

// The same cone from z = 0 to its apex, which is a pole of its parameters.
int32_t coneToApex(Faces& f, double tol) {
  const uint32_t top = f.loopEdge(axis_ring(0.0, 2.0, tol, true));
  return f.face([] {
    VornConicalSurface* s = new VornConicalSurface(VornTransform(), 2.0, 0.5, 1e-9);
    s->branch = 1;
    return s;
  }, {{top, true}});
}

int32_t cylinder(Faces& f, double tol) {
  const uint32_t bottom = f.loopEdge(axis_ring(0.0, 2.0, tol, false)), top = f.loopEdge(axis_ring(3.0, 2.0, tol, true));
  return f.face([] { return new VornCylindricalSurface(VornTransform(), 2.0, 1e-9); }, {{bottom, true}, {top, true}});
}

// A doubly curved bicubic patch, bounded by its four sides as one closed edge.
int32_t splinePatch(Faces& f, double tol) {
  static const VornNurbs spline = face_fixture::wavy_spline(7, 0.9);
  auto make = [] { return new VornNurbsSurface(spline, 1e-9, 8.5, true); };
  std::unique_ptr<VornSurface> s(make());
  // Sides sampled at the spacing a curve of radius about 1 needs for half the tolerance.
  const int n = std::max(8, static_cast<int>(std::ceil(6.0 / std::sqrt(4.0 * tol))));
  return f.face(make, {{face_fixture::sides_edge(f, *s, n), true}});
}

// A 100 x 50 plate with 20 x 10 round holes of radius 1.5.
int32_t plateWithHoles(Faces& f, double tol) {
  std::vector<std::pair<uint32_t, bool>> loops;
  const int side = std::max(4, static_cast<int>(std::ceil(10.0 / std::sqrt(tol))));
  std::vector<Pt> outer;
  const double c[5][2] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}};
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < side; ++i) {
      const double t = static_cast<double>(i) / side;
      outer.push_back({c[s][0] + t * (c[s + 1][0] - c[s][0]), c[s][1] + t * (c[s + 1][1] - c[s][1]), 0.0});
    }
  }
  loops.push_back({f.loopEdge(outer), true});
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) {
      const Pt centre{2.5 + 5.0 * i, 2.5 + 5.0 * j, 0.0};
      loops.push_back({f.loopEdge(face_fixture::circle(centre, kX, kY, 1.5, face_fixture::circle_points(1.5, 0.5 * tol), true)), true});
    }
  }
  return f.face([] {
    const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
    return new VornPlanarSurface(o, u, v, n);
  }, loops);
}

const Case kCases[] = {
    {"sphere", 10.0, sphere},     {"torus", 8.0, torus},
    {"cone", 4.0, cone_band},          {"cone-apex", 4.0, coneToApex},
    {"cylinder", 5.0, cylinder},
    {"spline-patch", 8.5, splinePatch}, {"plate-200-holes", 112.0, plateWithHoles},
};

struct Run {
  bool ok = false;
  uint32_t triangles = 0;
  double seconds = 0.0, ratio = 0.0;
  uint64_t hash = 0;
};

// FNV-1a over the facets' corner indices and the corners' coordinate bits; with normals, also over
// the corners' normal indices and the normals' bits.
uint64_t facetHash(const Faces& mesh, uint32_t first, uint32_t count, bool normals) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t x) {
    for (int b = 0; b < 8; ++b) h = (h ^ ((x >> (8 * b)) & 0xff)) * 1099511628211ull;
  };
  for (uint32_t f = first; f < first + count && f < mesh.facets.count(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const int32_t v = mesh.facets[f].vertex[k];
      mix(static_cast<uint32_t>(v));
      for (int a = 0; a < 3; ++a) {
        uint64_t bits;
        std::memcpy(&bits, &mesh.vertices[3 * static_cast<uint32_t>(v) + static_cast<uint32_t>(a)], sizeof bits);
        mix(bits);
      }
      const int32_t n = mesh.facets[f].normal[k];
      if (!normals) continue;
      mix(static_cast<uint32_t>(n));
      for (int a = 0; a < 3 && n >= 0; ++a) {
        uint64_t bits;
        std::memcpy(&bits, &mesh.normals[3 * static_cast<uint32_t>(n) + static_cast<uint32_t>(a)], sizeof bits);
        mix(bits);
      }
    }
  }
  return h;
}

// The mesh option interiorLeaves for every run.
int g_interior = VornMeshOptions().interiorLeaves;

Run runOnce(const Case& c, double rel, int algorithm, int sampling, bool measure, int hash) {
  const double tol = rel * c.size;
  Faces faces(tol, algorithm);
  faces.options.sampling = sampling;
  faces.options.interiorLeaves = g_interior;
  const int32_t index = c.build(faces, tol);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = faces.facetFace(index);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = ok;
  if (!ok) return run;
  const VornMeshFace* face = faces.getBuilder(index)->face;
  run.triangles = face->facetCount;
  if (hash) run.hash = facetHash(faces, static_cast<uint32_t>(face->firstFacet), face->facetCount, hash > 1);
  if (!measure) return run;
  std::unique_ptr<VornSurface> surface(faces.makers[static_cast<size_t>(index)]());
  const chord_deviation::Worst worst = chord_deviation::worst_deviation(
      faces, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol);
  run.ratio = worst.distance / tol;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  double maxSeconds = 20.0;
  std::vector<int> algorithms = {1, 2};
  int sampling = VornMeshOptions().sampling;  // the program's own unless asked
  std::vector<std::string> only;
  std::vector<double> tolerances;
  bool measure = true;
  int hash = 0;  // 2: with the normals
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--max-seconds") && i + 1 < argc) {
      maxSeconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--algorithm") && i + 1 < argc) {
      algorithms = {std::atoi(argv[++i])};
    } else if (!std::strcmp(argv[i], "--interior") && i + 1 < argc) {
      g_interior = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--sampling") && i + 1 < argc) {
      sampling = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--rel") && i + 1 < argc) {
      tolerances.push_back(std::atof(argv[++i]));
    } else if (!std::strcmp(argv[i], "--no-deviation")) {
      measure = false;
    } else if (!std::strcmp(argv[i], "--hash")) {
      hash = std::max(hash, 1);
    } else if (!std::strcmp(argv[i], "--hash-normals")) {
      hash = 2;
    } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: %s [--max-seconds S] [--algorithm 1|2] [--sampling 0|1] [--interior 0|1] [--rel R ...] [--no-deviation] [--hash] [--hash-normals] [--repeat N] [surface ...]\n",
                   argv[0]);
      return 2;
    } else {
      only.push_back(argv[i]);
    }
  }
  std::printf("%-16s %3s %7s %10s %10s %12s %9s\n", "surface", "alg", "rel", "triangles", "seconds", "triangles/s",
              "dev/tol");
  if (tolerances.empty()) tolerances = {1e-4, 1e-5, 1e-6};
  int worse = 0;
  for (const Case& c : kCases) {
    bool wanted = only.empty();
    for (const std::string& name : only) wanted |= name == c.name;
    if (!wanted) continue;
    for (int algorithm : algorithms) {
      Run last;
      for (double rel : tolerances) {
        Run run = runOnce(c, rel, algorithm, sampling, measure, hash);
        if (run.ok && repeat > 1) {
          std::vector<double> times = {run.seconds};
          for (int r = 1; r < repeat; ++r) times.push_back(runOnce(c, rel, algorithm, sampling, false, 0).seconds);
          std::nth_element(times.begin(), times.begin() + repeat / 2, times.end());
          run.seconds = times[static_cast<size_t>(repeat / 2)];
        }
        if (!run.ok) {
          std::printf("%-16s %3d %7.0e %10s %10.3f %12s %9s\n", c.name, algorithm, rel, "failed", run.seconds, "-", "-");
          break;
        }
        if (run.ratio > 1.0) ++worse;
        std::printf("%-16s %3d %7.0e %10u %10.3f %12.0f", c.name, algorithm, rel, run.triangles, run.seconds,
                    run.triangles / std::max(run.seconds, 1e-9));
        if (measure) std::printf(" %9.3f", run.ratio);
        else std::printf(" %9s", "-");
        if (hash) std::printf("  hash %016llx", static_cast<unsigned long long>(run.hash));
        if (last.ok && last.triangles > 0 && run.triangles > last.triangles && last.seconds > 0) {
          std::printf("  exponent %.2f", std::log(run.seconds / last.seconds) /
                                             std::log(static_cast<double>(run.triangles) / last.triangles));
        }
        std::printf("\n");
        std::fflush(stdout);
        last = run;
        if (run.seconds > maxSeconds) {
          std::printf("%-16s %3d finer tolerances skipped (over %.0f s)\n", c.name, algorithm, maxSeconds);
          break;
        }
      }
    }
  }
  if (worse) std::printf("%d runs over the tolerance\n", worse);
  return 0;
}
