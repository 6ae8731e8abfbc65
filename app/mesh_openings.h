// Openings of a mesh that should be closed: the loops of edges with a facet on one side only,
// told apart by width from the cracks between faces that faceting leaves within the tolerance.
#pragma once

#include <cstdint>

class VornMesh;

struct VornMeshOpenings {
    uint32_t edges = 0;     // edges with one facet, in openings wider than the tolerance
    uint32_t openings = 0;  // such openings (connected runs of those edges)
    double widest = 0.0;    // the widest opening's width: twice its area over its perimeter
    double zmin = 0.0;      // the height range of those edges
    double zmax = 0.0;
};

// The openings of the mesh wider than tol. A crack along a face's side is about as wide as the
// distance between its sides; a face left out leaves an opening as wide as the face.
VornMeshOpenings vorn_mesh_wide_openings(const VornMesh& mesh, double tol);
