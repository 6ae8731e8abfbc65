// Times the section of a closed torus of about a million triangles at a thousand layers.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/mesh_slice.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// Torus around the z axis: major radius R, minor radius r, m segments around z, n around the tube.
void build_torus(VornMesh& mesh, double R, double r, int m, int n)
{
    const double pi = 3.141592653589793;
    for (int i = 0; i < m; ++i) {
        const double theta = 2 * pi * i / m;
        for (int j = 0; j < n; ++j) {
            const double phi = 2 * pi * j / n;
            const double p[3] = {(R + r * std::cos(phi)) * std::cos(theta), (R + r * std::cos(phi)) * std::sin(theta),
                                 r * std::sin(phi)};
            mesh.addVertex(p);
        }
    }
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            // Vertices were added row by row, so ring i, tube step j has index i * n + j. The
            // modulo closes both directions without duplicate vertices: with m = 1000 and n = 500,
            // the last cell (999, 499) gets a = 499999, b = 499, c = 0, d = 499500.
            const int32_t a = i * n + j, b = ((i + 1) % m) * n + j;
            const int32_t c = ((i + 1) % m) * n + (j + 1) % n, d = i * n + (j + 1) % n;
            // Both halves share the diagonal a-c and run the same way round, so the normals point
            // out of the tube; 1000 x 500 cells give 1,000,000 triangles.
            const int32_t tri[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto& t : tri) {
                VornMeshFacet* f = mesh.addFacet(nullptr);
                for (int k = 0; k < 3; ++k) f->vertex[k] = t[k];
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int m = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int n = argc > 2 ? std::atoi(argv[2]) : 500;
    const unsigned layers = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1000;
    const double R = 30.0, r = 10.0;
    VornMesh mesh;
    build_torus(mesh, R, r, m, n);

    // Started after the mesh is built, so the time covers the slicer's construction and the
    // slices.
    const auto start = std::chrono::steady_clock::now();
    VornMeshSlicer slicer(mesh);
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    unsigned long loops = 0;
    const double dz = 2 * r / layers;
    for (unsigned i = 0; i < layers; ++i) {
        // Planes lie at mid-layer, clear of the torus's extremes at z = -r and r: with 1000 layers
        // dz is 0.02 and z runs from -9.99 to 9.99.
        const double origin[3] = {0, 0, -r + (i + 0.5) * dz};
        if (slicer.slice(points, &frame, codes, origin, 67.0 * i, 21)) loops += codes.count();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("triangles=%u layers=%u loops=%lu seconds=%.3f\n", mesh.getFacetCount(), layers, loops, seconds);
    return 0;
}
