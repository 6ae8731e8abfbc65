// Times the layer stage (section, offsets, loss check, fill, records) of a cylinder whose every
// section is one loop of many points, as a cylinder faceted at a tiny chord tolerance gives.
// Usage: long_loop_layers [points per loop (262144)] [layers (4)] [radius in mm (50)] [output (/dev/null)]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/layer_stage_run.h"
#include "support/prism_meshes.h"
#include "vorn/mesh/store/VornMesh.h"

int main(int argc, char** argv)
{
    const int sides = argc > 1 ? std::atoi(argv[1]) : 262144;
    const int layers = argc > 2 ? std::atoi(argv[2]) : 4;
    const double r = argc > 3 ? std::atof(argv[3]) : 50.0;
    const std::string out = argc > 4 ? argv[4] : "/dev/null";
    if (sides < 3 || layers < 1 || !(r > 0)) {
        std::fprintf(stderr, "usage: long_loop_layers [points per loop] [layers] [radius] [output]\n");
        return 2;
    }
    const double height = 10.0;
    VornMesh mesh;
    add_cylinder(mesh, 0, 0, r, sides, 0, height);
    mesh.options.tolerance = r * (1 - std::cos(M_PI / sides));  // the chord tolerance such a mesh is faceted at

    std::string error;
    double seconds = 0.0;
    const int ok = run_layer_stage(out, mesh, height / layers, error, &seconds);
    std::printf("points_per_loop=%d layers=%d ok=%d seconds=%.3f %s\n", sides, layers, ok, seconds, error.c_str());
    return ok ? 0 : 1;
}
