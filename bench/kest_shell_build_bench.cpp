// Building a KestMesh from a large shell: a generated grid of N x N square faces whose edge curves and
// vertices are shared by their neighbours, timed through buildShell (faces, bounds, edge records), and
// the count of its free edges that tells whether a shell closes (asked of every shell when a run looks
// for the file's solid).
// Usage: kest_shell_build_bench [N ...]   (default 50 100 200: the time should grow with N^2, not N^4)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/plydrum_startup.h"
#include "kest/KestMesh.h"
#include "kest/kest_shell_closure.h"
#include "kest/kest_units.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornDesign.h"
#include "vorn/io/design_file_io.h"

namespace {

// The exchange-file text of an open shell of n x n unit squares in z = 0 on one plane; the shell is
// #1, its representation #2.
std::string grid_file(int n)
{
    std::string data;
    char line[256];
    int id = 10;
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, id, args...);
        data += line;
        return id++;
    };
    const int origin = add("#%d=CARTESIAN_POINT('',(0.,0.,0.));\n");
    const int placement = add("#%d=AXIS2_PLACEMENT_3D('',#%d,$,$);\n", origin);
    const int plane = add("#%d=PLANE('',#%d);\n", placement);
    const int dx = add("#%d=DIRECTION('',(1.,0.,0.));\n");
    const int dy = add("#%d=DIRECTION('',(0.,1.,0.));\n");
    const int vx = add("#%d=VECTOR('',#%d,1.);\n", dx);
    const int vy = add("#%d=VECTOR('',#%d,1.);\n", dy);
    std::vector<int> vertex((n + 1) * (n + 1)), point((n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            point[j * (n + 1) + i] = add("#%d=CARTESIAN_POINT('',(%d.,%d.,0.));\n", i, j);
            vertex[j * (n + 1) + i] = add("#%d=VERTEX_POINT('',#%d);\n", point[j * (n + 1) + i]);
        }
    }
    // Edge along x from (i, j), and along y from (i, j).
    std::vector<int> ex((n + 1) * (n + 1), 0), ey((n + 1) * (n + 1), 0);
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const int k = j * (n + 1) + i;
            if (i < n) {
                const int curve = add("#%d=LINE('',#%d,#%d);\n", point[k], vx);
                ex[k] = add("#%d=EDGE_CURVE('',#%d,#%d,#%d,.T.);\n", vertex[k], vertex[k + 1], curve);
            }
            if (j < n) {
                const int curve = add("#%d=LINE('',#%d,#%d);\n", point[k], vy);
                ey[k] = add("#%d=EDGE_CURVE('',#%d,#%d,#%d,.T.);\n", vertex[k], vertex[k + n + 1], curve);
            }
        }
    }
    std::string faces;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int k = j * (n + 1) + i;
            const int a = add("#%d=ORIENTED_EDGE('',*,*,#%d,.T.);\n", ex[k]);
            const int b = add("#%d=ORIENTED_EDGE('',*,*,#%d,.T.);\n", ey[k + 1]);
            const int c = add("#%d=ORIENTED_EDGE('',*,*,#%d,.F.);\n", ex[k + n + 1]);
            const int d = add("#%d=ORIENTED_EDGE('',*,*,#%d,.F.);\n", ey[k]);
            const int loop = add("#%d=EDGE_LOOP('',(#%d,#%d,#%d,#%d));\n", a, b, c, d);
            const int bound = add("#%d=FACE_OUTER_BOUND('',#%d,.T.);\n", loop);
            const int face = add("#%d=ADVANCED_FACE('',(#%d),#%d,.T.);\n", bound, plane);
            faces += (faces.empty() ? "#" : ",#") + std::to_string(face);
        }
    }
    data += "#1=OPEN_SHELL('',(" + faces + "));\n#3=REPRESENTATION_CONTEXT('','3D');\n"
            "#2=SHAPE_REPRESENTATION('',(#1),#3);\n";
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('grid.stp','2026-01-01T00:00:00',(''),"
           "(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

}  // namespace

int main(int argc, char** argv)
{
    plydrum_startup();
    merlo_init();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {50, 100, 200};
    for (int n : sizes) {
        const std::string path = "/tmp/kest_shell_build_bench.stp";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            const std::string text = grid_file(n);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        VornDesign* design = vorn_read_design_file(path.c_str());
        std::remove(path.c_str());
        if (!design) {
            std::printf("n %d: not read\n", n);
            continue;
        }
        kest_resolve_units(design);
        const auto start = std::chrono::steady_clock::now();
        KestMesh mesh(design->findByEid(1), design->findByEid(2), nullptr);
        const int built = mesh.buildShell();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("n %d: built %d, faces %u, edges %u, vertices %u, %.3f s, %.2f us per face\n", n, built,
                    mesh.faces.count(), mesh.edges.count(), mesh.getVertexCount(), seconds,
                    1e6 * seconds / (n * static_cast<double>(n)));
        const auto closureStart = std::chrono::steady_clock::now();
        const KestShellClosure closure = kest_shell_closure(design->findByEid(1));
        const double closureSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - closureStart).count();
        std::printf("n %d: closure: %u free edges of %u, %.3f s, %.2f us per face\n", n, closure.freeEdges,
                    closure.edges, closureSeconds, 1e6 * closureSeconds / (n * static_cast<double>(n)));
    }
    return 0;
}
