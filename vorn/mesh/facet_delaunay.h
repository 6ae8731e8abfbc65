// Faceting by parameter-space triangulation: loops carried into (u, v), the domain sampled, the
// constrained triangulation's inside triangles written as the face's facets.
#pragma once

#include <cstdint>

struct VornMeshFaceInput;

// Facets the face of input; nonzero on success. Sets bit 0 of retry when the boundary had to be
// taken from the surface's parameter bounds and the face still failed (the other sense may do).
// Every failure is reported as an error naming the face and counted.
int vorn_facet_face_delaunay(VornMeshFaceInput* input, int useFaceSense, int* retry);

// Installs vorn_facet_face_delaunay as faceting algorithm 1 (a start-up table row calls it).
int vorn_mesh_install_delaunay();

// Number of faces this process failed to facet with vorn_facet_face_delaunay.
uint32_t vorn_facet_delaunay_failures();
