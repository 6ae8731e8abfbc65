#include "app/whole_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/repeated_messages.h"
#include "kest/kest_mesh_make.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornBox.h"
#include "vorn/mesh/store/VornMeshCache.h"

namespace {

// Halving the tolerance doubles a curved face's facets: steps of a quarter reach a whole mesh in
// few tries, and all tries together cost at most a third more than the last.
constexpr double kToleranceStep = 0.25;

double box_diagonal(KestMesh& mesh)
{
    VornBox3 box;
    mesh.getBoundingBox(&box, nullptr);
    if (!vorn_box3_is_set(box)) return 0.0;
    const double dx = box.xmax - box.xmin, dy = box.ymax - box.ymin, dz = box.zmax - box.zmin;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

namespace {

// The edges of the facets that one facet alone uses, the uses beyond two, and the edges two facets
// run the same way: what a table of the mesh's edges counts, by one sort of the facets' sides (a
// part of many bodies asks this of each).
uint32_t edge_faults(const VornMesh& mesh)
{
    struct Side {
        uint64_t edge;   // lower vertex, higher vertex
        uint32_t order;  // the side's place among all sides, then whether it runs lower to higher
    };
    const uint32_t vertexCount = mesh.vertices.count() / 3;
    std::vector<Side> sides;
    sides.reserve(3 * static_cast<size_t>(mesh.facets.count()));
    for (const VornMeshFacet& facet : mesh.facets) {
        const uint32_t c[3] = {static_cast<uint32_t>(facet.vertex[0]), static_cast<uint32_t>(facet.vertex[1]),
                               static_cast<uint32_t>(facet.vertex[2])};
        // A facet with a corner outside the vertex list is missing.
        if (c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = c[k], b = c[(k + 1) % 3];
            const uint32_t order = static_cast<uint32_t>(sides.size()) << 1 | (a < b ? 1u : 0u);
            sides.push_back(Side{static_cast<uint64_t>(std::min(a, b)) << 32 | std::max(a, b), order});
        }
    }
    std::sort(sides.begin(), sides.end(),
              [](const Side& x, const Side& y) { return x.edge != y.edge ? x.edge < y.edge : x.order < y.order; });
    uint32_t faults = 0;
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].edge == sides[i].edge) ++j;
        if (j - i == 1) {
            ++faults;
        } else {
            if ((sides[i].order & 1) == (sides[i + 1].order & 1)) ++faults;
            faults += static_cast<uint32_t>(j - i - 2);
        }
        i = j;
    }
    return faults;
}

}  // namespace

uint32_t mesh_faults(KestMesh& mesh)
{
    uint32_t faults = mesh.lostFaces.count() + mesh.partialFaces.count();
    for (uint32_t i = 0; i < mesh.faces.count(); ++i) {
        const VornMeshFace* face = mesh.faces[i];
        if (!(face->firstFacet >= 0 && face->facetCount > 0)) ++faults;
    }
    return faults + edge_faults(mesh);
}

namespace {

struct Attempt {
    std::unique_ptr<KestMesh> mesh;
    std::string messages;  // what faceting reported, shown only for the mesh kept
    uint32_t faults = 0;
};

Attempt facet_at(VornObject* item, VornObject* shape, const VornMeshOptions& options)
{
    Attempt a;
    // Each attempt's lines are whole: only the kept mesh's are shown.
    RepeatedMessagesDropped once;
    VornErrorReporter* reporter = vorn_error_reporter();
    FILE* const saved = reporter->output;
    FILE* file = std::tmpfile();
    if (file) reporter->output = file;
    a.mesh.reset(kest_mesh_make(item, shape, &options, nullptr));
    reporter->output = saved;
    if (file) {
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) a.messages += static_cast<char>(c);
        std::fclose(file);
    }
    a.faults = a.mesh ? mesh_faults(*a.mesh) : 0;
    return a;
}

}  // namespace

std::unique_ptr<KestMesh> mesh_whole_within(VornObject* item, VornObject* shape, VornMeshOptions& options,
                                            double finest_relative)
{
    // Nothing finer to go to: the mesh a run makes by default, as it always was.
    if (!(options.tolerance > 0.0) && !(options.relativeTolerance > finest_relative))
        return std::unique_ptr<KestMesh>(kest_mesh_make(item, shape, &options, nullptr));
    Attempt best = facet_at(item, shape, options);
    if (!best.mesh) {
        std::fputs(best.messages.c_str(), stdout);
        return nullptr;
    }
    // Refused before faceting: no tolerance makes it fit.
    if (best.mesh->tooWide) {
        std::fputs(best.messages.c_str(), stdout);
        return std::move(best.mesh);
    }
    // The tolerance a run without -tol or -ftol derives for this part.
    const double derived = finest_relative * box_diagonal(*best.mesh);
    double asked = options.tolerance > 0.0 ? options.tolerance : best.mesh->options.tolerance;
    VornMeshOptions tried = options;
    VornMeshOptions kept = options;
    while (best.faults > 0 && asked > derived) {
        const double next = asked * kToleranceStep;
        std::printf("Chord tolerance %g leaves %u fault(s) in the mesh (faces lost, edges open or overfull): "
                    "faceting again at %g\n",
                    asked, best.faults, std::max(next, derived));
        // Down at the derived tolerance the mesh is the one a run at the default settings makes.
        if (next > derived) {
            tried.tolerance = next;
        } else {
            tried.tolerance = 0.0;
            tried.relativeTolerance = finest_relative;
        }
        asked = next;
        // The item's cache answers the mesh it holds whatever the tolerance: the mesh kept so far
        // leaves it while the finer one is made, and is kept as it is rather than made again.
        vorn_mesh_cache_remove(best.mesh.get());
        Attempt finer = facet_at(item, shape, tried);
        // A finer mesh that mends nothing (an open shell only gains open edges) says the faults are
        // not the tolerance's: going finer still would only cost time.
        if (finer.mesh && finer.faults < best.faults) {
            best = std::move(finer);
            kept = tried;
            continue;
        }
        // The last tolerance tried mended none of the faults: the coarsest mesh with the fewest stands.
        finer.mesh.reset();
        vorn_mesh_cache_add(item, best.mesh.get());
        std::printf("Kept the mesh with the fewest faults, faceted at %g\n", best.mesh->options.tolerance);
        break;
    }
    std::fputs(best.messages.c_str(), stdout);
    std::fflush(stdout);
    options = kept;
    return std::move(best.mesh);
}
