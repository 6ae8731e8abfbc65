// Several meshes sliced as one: the bodies of a part written as several solids of one shape.
#include "app/mesh_join.h"

#include <cstdint>
#include <utility>

#include "vorn/geom/VornTransform.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// Room for `extra` more elements, grown once; false when it cannot be had.
template <typename T>
bool room_for(VornVec<T>& list, uint32_t extra)
{
    const uint64_t want = static_cast<uint64_t>(list.count()) + extra;
    if (want > UINT32_MAX) return false;
    return want <= list.capacity() || list.reserve(static_cast<uint32_t>(want));
}

}  // namespace

bool append_facets(VornMesh& into, const VornMesh& from)
{
    const uint32_t vertexBase = into.vertices.count() / 3;
    const uint32_t normalBase = into.normals.count() / 3;
    // Indices are 32-bit signed: a joined mesh beyond them could not be addressed.
    if (static_cast<uint64_t>(vertexBase) + from.vertices.count() / 3 > INT32_MAX ||
        static_cast<uint64_t>(normalBase) + from.normals.count() / 3 > INT32_MAX)
        return false;
    if (!room_for(into.vertices, from.vertices.count()) || !room_for(into.normals, from.normals.count()) ||
        !room_for(into.facets, from.facets.count()))
        return false;
    for (double v : from.vertices) into.vertices.append(v);
    for (double v : from.normals) into.normals.append(v);
    for (const VornMeshFacet& facet : from.facets) {
        VornMeshFacet moved = facet;
        for (int c = 0; c < 3; ++c) {
            if (moved.vertex[c] >= 0) moved.vertex[c] += static_cast<int32_t>(vertexBase);
            if (moved.normal[c] >= 0) moved.normal[c] += static_cast<int32_t>(normalBase);
        }
        into.facets.append(moved);
    }
    return true;
}

bool append_placed_facets(VornMesh& into, VornMesh& from, const VornTransform& place)
{
    VornMesh moved;
    moved.copyFrom(&from, &place);
    const double* e = place.e;
    const double det = e[0] * (e[5] * e[10] - e[6] * e[9]) - e[4] * (e[1] * e[10] - e[2] * e[9]) +
                       e[8] * (e[1] * e[6] - e[2] * e[5]);
    if (det < 0.0) {
        for (VornMeshFacet& facet : moved.facets) {
            std::swap(facet.vertex[1], facet.vertex[2]);
            std::swap(facet.normal[1], facet.normal[2]);
        }
    }
    return append_facets(into, moved);
}
