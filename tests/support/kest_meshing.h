// Test helper: STEP shape items read from exchange-file text and turned into Kest meshes.
#pragma once

#include <memory>
#include <string>

#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_mesh_make.h"
#include "kest/kest_units.h"
#include "support/step_reading.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/mesh/patch/facet_patches.h"
#include "vorn/mesh/uv/facet_delaunay.h"

// The faceting algorithms, installed as the program's start-up does.
inline void kest_meshing_setup()
{
    static const bool done = [] {
        vorn_mesh_install_delaunay();
        vorn_mesh_install_patches();
        return true;
    }();
    (void)done;
}

// The mesh options the program facets a part with at its default settings (the algorithm as given).
inline VornMeshOptions kest_run_mesh_options(int32_t algorithm = 0)
{
    VornMeshOptions options;
    options.relativeTolerance = kKestRunRelativeTolerance;
    options.algorithm = algorithm;
    return options;
}

// A design read from instance lines or a file, its units resolved as the application does; deleted
// with the holder (after the meshes made from it).
struct KestDesign {
    KestDesign(const std::string& data, const std::string& name) : design(read_step_text(data, name, &messages))
    {
        kest_meshing_setup();
        kest_resolve_units(design);
    }
    explicit KestDesign(const std::string& path) : design(read_step_file(path, &messages))
    {
        kest_meshing_setup();
        kest_resolve_units(design);
    }
    ~KestDesign() { delete design; }
    KestDesign(const KestDesign&) = delete;
    KestDesign& operator=(const KestDesign&) = delete;

    VornObject* at(uint32_t id) const { return design ? design->findByEid(id) : nullptr; }

    std::string messages;
    VornDesign* design = nullptr;
};

// Every object of the design that is an instance of the class of `type`, in design order.
inline std::vector<VornObject*> kest_instances(VornDesign* design, VornTypePtr* type)
{
    std::vector<VornObject*> found;
    if (!design) return found;
    VornCursor cursor;
    cursor.traverse(design);
    while (VornObject* object = cursor.next()) {
        if (kest_isa(object, type)) found.push_back(object);
    }
    return found;
}

// A mesh built (faces, bounds, edges) but neither prepared nor faceted; the messages of the build.
struct BuiltShell {
    BuiltShell(VornObject* item, VornObject* representation) : mesh(new KestMesh(item, representation, nullptr))
    {
        messages = capture_messages([&] { result = mesh->buildShell(); });
    }
    std::unique_ptr<KestMesh> mesh;
    int result = -1;
    std::string messages;
};

// Number of facets each face holds (-1 for a face without a facet range).
inline std::vector<int> kest_face_facets(const VornMesh& mesh)
{
    std::vector<int> counts;
    for (const VornMeshFace* face : mesh.faces) {
        counts.push_back(face->firstFacet < 0 ? -1 : static_cast<int>(face->facetCount));
    }
    return counts;
}
