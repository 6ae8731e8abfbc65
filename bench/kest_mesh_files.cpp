// Meshing real STEP files: every shape item of every shape_representation made into a mesh, one line per mesh,
// faceted as a run at the default settings facets.
// Usage: kest_mesh_files [--threads N] FILE...
// Prints faces, faces without facets, facets, vertices, edges used by one facet only (0 for a
// closed solid), edges used more than twice, and the read and mesh seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/plydrum_startup.h"
#include "app/run_mesh_options.h"
#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_mesh_make.h"
#include "kest/kest_units.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/io/design_file_io.h"
#include "vorn/mesh/VornMeshJobMgr.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Edges of the facets by their vertex pair (either direction): used once (open) or more than twice.
void count_edges(const VornMesh& mesh, uint32_t* open, uint32_t* crowded)
{
    std::map<std::pair<int32_t, int32_t>, int> uses;
    for (const VornMeshFacet& f : mesh.facets) {
        for (int k = 0; k < 3; ++k) {
            const int32_t a = f.vertex[k], b = f.vertex[(k + 1) % 3];
            ++uses[{a < b ? a : b, a < b ? b : a}];
        }
    }
    *open = *crowded = 0;
    for (const auto& entry : uses) {
        if (entry.second == 1) ++*open;
        if (entry.second > 2) ++*crowded;
    }
}

void mesh_file(const char* path)
{
    const auto readStart = std::chrono::steady_clock::now();
    VornDesign* design = vorn_read_design_file(path);
    const double readSeconds = seconds_since(readStart);
    if (!design) {
        std::printf("%s: not read\n", path);
        return;
    }
    kest_resolve_units(design);
    kest_check_cad_system(design);
    VornCursor cursor;
    cursor.traverse(design);
    std::vector<VornObject*> representations;
    while (VornObject* object = cursor.next()) {
        if (kest_isa(object, &stp_shape_representation::s_type)) representations.push_back(object);
    }
    const VornMeshOptions options = run_mesh_options(RunOptions());
    for (VornObject* object : representations) {
        auto* representation = kest_as<stp_shape_representation>(object);
        SetOfstp_representation_item* items = kest_ref(object, representation->items);
        for (uint32_t i = 0; items && i < items->count(); ++i) {
            VornObject* item = items->get(i);
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<KestMesh> mesh(kest_mesh_make(item, object, &options, nullptr));
            const double meshSeconds = seconds_since(start);
            if (!mesh) continue;
            uint32_t empty = 0;
            for (const VornMeshFace* face : mesh->faces) empty += face->facetCount == 0 ? 1 : 0;
            uint32_t open = 0, crowded = 0;
            count_edges(*mesh, &open, &crowded);
            std::printf("%s #%lu %s: faces %u, without facets %u, facets %u, vertices %u, open edges %u, "
                        "crowded edges %u, read %.3f s, mesh %.3f s\n",
                        path, kest_id(item), kest_type_name(item), mesh->faces.count(), empty,
                        mesh->getFacetCount(), mesh->getVertexCount(), open, crowded, readSeconds, meshSeconds);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    plydrum_startup();
    merlo_init();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            vorn_mesh_job_mgr()->setMaxThreads(static_cast<uint32_t>(std::atoi(argv[++i])));
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: kest_mesh_files [--threads N] FILE...\n");
        return 2;
    }
    for (const std::string& file : files) mesh_file(file.c_str());
    return 0;
}
