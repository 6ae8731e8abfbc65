// Several meshes sliced as one: the bodies of a part written as several solids of one shape.
#include "app/mesh_join.h"

#include <cstdint>
#include <utility>

#include "vorn/geom/VornTransform.h"
#include "vorn/mesh/store/VornMesh.h"

bool append_facets(VornMesh& into, const VornMesh& from)
{
    const uint32_t vertexBase = into.vertices.count() / 3;
    // Indices are 32-bit signed: a joined mesh beyond them could not be addressed.
    if (static_cast<uint64_t>(vertexBase) + from.vertices.count() / 3 > INT32_MAX) return false;
    // Grown by at least doubling: a part of a thousand bodies joined one by one copies its facets a few
    // times, not a thousand.
    if (!into.vertices.reserveMore(from.vertices.count()) || !into.facets.reserveMore(from.facets.count()))
        return false;
    for (double v : from.vertices) into.vertices.append(v);
    for (const VornMeshFacet& facet : from.facets) {
        VornMeshFacet moved = facet;
        for (int c = 0; c < 3; ++c) {
            if (moved.vertex[c] >= 0) moved.vertex[c] += static_cast<int32_t>(vertexBase);
            moved.normal[c] = -1;
        }
        into.facets.append(moved);
    }
    return true;
}

void drop_corner_normals(VornMesh& mesh)
{
    mesh.normals.free();
    for (VornMeshFacet& facet : mesh.facets) facet.normal[0] = facet.normal[1] = facet.normal[2] = -1;
}

bool append_placed_facets(VornMesh& into, VornMesh& from, const VornTransform& place)
{
    VornMesh moved;
    moved.copyFrom(&from, &place);
    const double* e = place.e;
    const double det = e[0] * (e[5] * e[10] - e[6] * e[9]) - e[4] * (e[1] * e[10] - e[2] * e[9]) +
                       e[8] * (e[1] * e[6] - e[2] * e[5]);
    if (det < 0.0)
        for (VornMeshFacet& facet : moved.facets) std::swap(facet.vertex[1], facet.vertex[2]);
    return append_facets(into, moved);
}
