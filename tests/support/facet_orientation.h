// Facets of one face turned against its surface: a facet's normal is compared with the surface's
// normal at the foot of the facet's centroid, turned by the face's sense. The fold check compares a
// facet with its neighbours in the face only, so it cannot see a face of one triangle (or every facet
// of a face) turned over. Depends on the mesh and geometry libraries only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "support/facet_crossings.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMesh.h"

namespace facet_orientation {

struct Turned {
    uint32_t facet = 0;
    double cosine = 0.0;  // of the angle between the facet's normal and the face's
};

// The facets first .. first + count - 1 whose normals turn more than a right angle from the surface's
// normal times `sense` at their centroids' feet; facets no higher than minHeight over their longest
// sides (slivers, whose normals mean nothing) and centroids with no foot or no normal there (a pole)
// are passed over, and so are facets with a corner farther than offSurface from the surface. `tol` is
// the precision of the feet. Facets are taken tallest first, and at most `most` of them compared: with
// the fold check, which holds each facet against its neighbours, a few show a face turned as a whole.
inline std::vector<Turned> turned_facets(const VornMesh& mesh, const VornSurface& surface, int sense, uint32_t first,
                                         uint32_t count, double tol, double minHeight, double offSurface,
                                         uint32_t most = UINT32_MAX)
{
    std::vector<Turned> found;
    const std::unique_ptr<VornSurfaceSolver> solver(surface.makeSolver(tol));
    if (!solver) return found;
    std::vector<std::pair<double, uint32_t>> tallest;
    for (uint32_t f = first; f < first + count; ++f) {
        double facetNormal[3];
        const double height = facet_crossings::facet_normal(mesh, f, facetNormal);
        if (height > minHeight) tallest.emplace_back(-height, f);
    }
    std::sort(tallest.begin(), tallest.end());
    uint32_t compared = 0;
    for (const std::pair<double, uint32_t>& candidate : tallest) {
        if (compared >= most) break;
        const uint32_t f = candidate.second;
        double facetNormal[3];
        facet_crossings::facet_normal(mesh, f, facetNormal);
        const int32_t* v = mesh.facets.items()[f].vertex;
        double centroid[3];
        for (int k = 0; k < 3; ++k)
            centroid[k] = (facet_crossings::point(mesh, v[0])[k] + facet_crossings::point(mesh, v[1])[k] +
                           facet_crossings::point(mesh, v[2])[k]) / 3.0;
        double uv[2], distance = 0.0, foot[3], normal[3];
        if (!solver->solve(uv, &distance, centroid) || uv[0] == kVornUnset || uv[1] == kVornUnset) continue;
        if (!surface.eval(foot, uv) || !surface.evalNormalAtPoint(normal, foot, uv)) continue;
        const double cosine = sense * vorn_vec3_dot(facetNormal, normal) / vorn_vec3_length(normal);
        if (cosine >= 0.0) {
            ++compared;
            continue;
        }
        // A facet from a loop vertex the file left off the surface to points on it bridges that gap,
        // and stands as steep as the gap is wide against how near they are: its normal says nothing.
        bool bridges = false;
        for (int k = 0; k < 3 && !bridges; ++k)
            bridges = !solver->solve(uv, &distance, facet_crossings::point(mesh, v[k])) || distance > offSurface;
        if (bridges) continue;
        ++compared;
        found.push_back(Turned{f, cosine});
    }
    return found;
}

}  // namespace facet_orientation
