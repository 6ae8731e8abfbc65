// Faceting by parameter-space triangulation: loops carried into (u, v), the domain sampled, the
// constrained triangulation's inside triangles written as the face's facets.
#pragma once

#include <cstdint>

class VornTypeRegistry;
struct VornMeshFaceInput;

// Facets the face of input; nonzero on success. A nonzero useFaceSense takes the input's sense,
// zero the opposite one. retry (optional) is set to 0, and to 1 when the face failed after its
// boundary had to be taken from the surface's parameter bounds (the other sense may do).
// Every failure is reported as an error naming the face and counted.
int vorn_facet_face_delaunay(VornMeshFaceInput* input, int useFaceSense, int* retry);

// Installs vorn_facet_face_delaunay as faceting algorithm 1.
int vorn_mesh_install_delaunay();
// The same as a row of the program's start-up table.
void vorn_mesh_startup_delaunay(VornTypeRegistry& registry);

// Number of faces this process failed to facet with vorn_facet_face_delaunay.
uint32_t vorn_facet_delaunay_failures();
