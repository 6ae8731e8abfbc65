// Faces whose boundary lies far off their own surface: damaged input (a moved placement, a radius or
// control point changed) that meshes without a fault of the faceting's own. The gap is taken from the
// boundary points the faceting algorithms project onto the surface anyway.
#pragma once

#include <cstddef>

class VornMesh;
class VornMeshFaceBuilder;
class VornMeshFaceInfo;
class VornSurface;

// Raises the face's boundary gap to d, a boundary point's distance from the surface; a null builder
// (a face faceted outside a mesh job) notes nothing.
void vorn_mesh_note_boundary_gap(VornMeshFaceBuilder* builder, double d);

// The same for count boundary points (x, y, z triples) whose parameters (u, v pairs) the algorithm
// found: each point's distance from the surface point at its parameters. Points with an unset
// parameter (at a pole) are passed over.
void vorn_mesh_note_boundary_gaps_at(VornMeshFaceBuilder* builder, const VornSurface* surface, const double* uv,
                                     const double* points, size_t count);

// For a face that its seams alone bound (no loop is left once they pair off: a whole torus, a sphere
// from pole to pole), notes how far the seams' points lie off the surface: no faceting algorithm
// meets them, and the loose ends it does meet may lie on an axis, where every surface answers no
// distance. Other faces are left to the algorithms.
void vorn_mesh_note_seam_gaps(VornMesh* mesh, VornMeshFaceBuilder* builder, const VornSurface* surface);

// How far the face's boundary may lie off its surface before the face is named as damaged, for the
// face's size (its box with its seams) and the mesh's chord tolerance (or the file's imprecision
// where that is larger); 0 when that box is unset.
double vorn_mesh_boundary_gap_limit(const VornMesh& mesh, const VornMeshFaceInfo& info);

// True when the face's boundary lies farther off its surface than that limit.
bool vorn_mesh_boundary_off_surface(const VornMesh& mesh, const VornMeshFaceInfo& info);

// True when the boundary lies off its surface by many times the face's own size as well: the surface
// is not this face's (a radius or a placement wrong by orders of magnitude), and what the loops cut
// from it may be as large as the gap, more facets than any part holds. Such a face is not faceted.
bool vorn_mesh_boundary_far_off_surface(const VornMesh& mesh, const VornMeshFaceInfo& info);
