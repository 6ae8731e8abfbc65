// Settling a faceted mesh: facets in face order and faceting vertices numbered by first use.
#pragma once

class VornMesh;

// Remembers how many vertices and normals the mesh had before its face jobs ran (kept once).
void vorn_mesh_mark_faceting_start(VornMesh* mesh);

// Once every face job is done: puts each face's facets in face order, renumbers the vertices and
// normals made while faceting in the order the facets first use them, and drops those no facet
// uses (left by failed attempts). Worker timing then leaves no trace in the mesh, and the bounding
// box is that of the surface. Fins (two facets over the same vertices in opposite order, see
// mesh_fins.h) are left out. Runs once after vorn_mesh_mark_faceting_start; 1 when it did.
int vorn_mesh_settle(VornMesh* mesh);
