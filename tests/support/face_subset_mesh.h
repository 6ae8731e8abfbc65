// Test helper: the mesh of a real part's solid prepared whole but faceted only on the faces a test
// looks at, so that checking a dozen faces of a part of hundreds does not facet all of it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_mesh_make.h"
#include "support/message_capture.h"
#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

// The edge records of a face's loops.
inline std::vector<uint32_t> face_edge_ids(const VornMeshFaceBuilder& builder)
{
    std::vector<uint32_t> ids;
    if (!builder.info) return ids;
    for (const VornMeshBound* bound : builder.info->bounds)
        for (uint32_t edge : bound->edgeIds) ids.push_back(edge);
    return ids;
}

// A solid's mesh made and prepared as a whole run makes it (every edge sampled, the chord tolerance
// from the whole part), with the face jobs of all but the named faces (by STEP id) and the faces
// sharing an edge with one of them dropped before faceting. A face is faceted from its own loops'
// edge points, so the kept faces get the facets the whole run gives them; the neighbours are kept
// for the fins settling takes out across a shared edge. With the messages of the run.
inline std::unique_ptr<KestMesh> mesh_solid_faces(VornObject* solid, VornObject* shape, const VornMeshOptions& options,
                                                  const std::vector<unsigned long>& faces, std::string* messages)
{
    std::unique_ptr<KestMesh> mesh;
    *messages = capture_messages([&] {
        mesh.reset(kest_mesh_create(solid, shape, &options, nullptr));
        if (!mesh) return;
        auto named = [&](const VornMeshFaceBuilder* builder) {
            const VornMeshFace* face = builder->face;
            const unsigned long id = face && face->data ? kest_id(static_cast<VornObject*>(face->data)) : 0;
            return std::find(faces.begin(), faces.end(), id) != faces.end();
        };
        std::unordered_set<uint32_t> namedEdges;
        for (const VornMeshFaceBuilder* builder : mesh->builders) {
            if (!named(builder)) continue;
            for (uint32_t edge : face_edge_ids(*builder)) namedEdges.insert(edge);
        }
        std::vector<VornMeshFaceBuilder*> dropped;
        for (VornMeshFaceBuilder* builder : mesh->builders) {
            if (named(builder)) continue;
            const std::vector<uint32_t> edges = face_edge_ids(*builder);
            if (std::none_of(edges.begin(), edges.end(), [&](uint32_t e) { return namedEdges.count(e) != 0; }))
                dropped.push_back(builder);
        }
        for (VornMeshFaceBuilder* builder : dropped) mesh->deleteFaceBuilder(builder);
        vorn_mesh_submit_jobs(mesh.get());
        vorn_mesh_wait_jobs(mesh.get());
    });
    return mesh;
}
