// Several meshes sliced as one: the bodies of a part written as several solids of one shape.
#pragma once

class VornMesh;
struct VornTransform;

// Appends the vertices and facets of `from` to `into` (the facets renumbered to follow `into`'s own);
// faces are not carried over, as slicing reads only facets, nor are the corner normals (three per
// facet, most of a mesh's memory), which slicing works out from the corners: the facets name none.
// Both meshes must be done faceting. Answers false when memory ran out or the counts would pass the
// index range; `into` may then hold part of `from`.
bool append_facets(VornMesh& into, const VornMesh& from);

// Drops the corner normals of a mesh that is only sliced (see append_facets): its facets name none.
void drop_corner_normals(VornMesh& mesh);

// append_facets of `from` moved by `place` (a rigid motion): its vertices mapped, and its
// facets turned the other way round where `place` is a mirror image, so that they still face out.
bool append_placed_facets(VornMesh& into, VornMesh& from, const VornTransform& place);
