// Shells turned after faceting: a shell the file reverses, and a void that faces the way its solid does.
#include <cmath>
#include <unordered_set>

#include "kest/KestMesh.h"

namespace {

// Six times the volume the facets of faces [first, end) enclose, seen from `centre` (a point near
// the part, so that far-off coordinates do not swamp the sum).
double signed_volume6(const KestMesh& mesh, uint32_t first, uint32_t end, const double* centre)
{
    double sum = 0.0;
    const double* v = mesh.vertices.items();
    for (uint32_t f = first; f < end && f < mesh.faces.count(); ++f) {
        const VornMeshFace* face = mesh.faces[f];
        if (face->firstFacet < 0) continue;
        for (uint32_t k = 0; k < face->facetCount; ++k) {
            const VornMeshFacet& t = mesh.facets[static_cast<uint32_t>(face->firstFacet) + k];
            double p[3][3];
            for (int c = 0; c < 3; ++c) {
                for (int j = 0; j < 3; ++j) p[c][j] = v[3 * t.vertex[c] + j] - centre[j];
            }
            sum += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                   p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                   p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        }
    }
    return sum;
}

// Reverses the corner order of every facet of faces [first, end) and the normals they use.
void turn_faces(KestMesh& mesh, uint32_t first, uint32_t end)
{
    std::unordered_set<int32_t> normals;
    for (uint32_t f = first; f < end && f < mesh.faces.count(); ++f) {
        const VornMeshFace* face = mesh.faces[f];
        if (face->firstFacet < 0) continue;
        for (uint32_t k = 0; k < face->facetCount; ++k) {
            VornMeshFacet& t = mesh.facets[static_cast<uint32_t>(face->firstFacet) + k];
            std::swap(t.vertex[1], t.vertex[2]);
            std::swap(t.normal[1], t.normal[2]);
            for (int c = 0; c < 3; ++c) {
                if (t.normal[c] >= 0) normals.insert(t.normal[c]);
            }
        }
    }
    for (int32_t n : normals) {
        const uint32_t at = 3 * static_cast<uint32_t>(n);
        if (at + 2 >= mesh.normals.count()) continue;
        for (uint32_t j = 0; j < 3; ++j) mesh.normals[at + j] = -mesh.normals[at + j];
    }
}

}  // namespace

void KestMesh::settleShellOrientation()
{
    if (shellsSettled_) return;
    shellsSettled_ = true;
    for (const KestShellRange& shell : shells) {
        if (shell.reversed) turn_faces(*this, shell.firstFace, shell.endFace);
    }
    if (shells.empty() || vertices.count() < 3) return;
    // A void must enclose a volume of the sign opposite to the outer shell's; writers that state
    // the void the way of a solid of its own are turned here.
    double centre[3] = {vertices[0], vertices[1], vertices[2]};
    const KestShellRange& outer = shells.front();
    const double outerVolume = signed_volume6(*this, outer.firstFace, outer.endFace, centre);
    for (size_t i = 1; i < shells.size(); ++i) {
        const KestShellRange& shell = shells[i];
        if (!shell.isVoid) continue;
        const double volume = signed_volume6(*this, shell.firstFace, shell.endFace, centre);
        if (outerVolume != 0.0 && volume != 0.0 && (outerVolume > 0.0) == (volume > 0.0)) {
            turn_faces(*this, shell.firstFace, shell.endFace);
        }
    }
}
