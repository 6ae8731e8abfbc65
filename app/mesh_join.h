// Several meshes sliced as one: the bodies of a part written as several solids of one shape.
#pragma once

class VornMesh;
struct VornTransform;

// Appends the vertices, normals and facets of `from` to `into` (the facets renumbered to follow
// `into`'s own); faces are not carried over, as slicing reads only facets. Both meshes must be done
// faceting. Answers false when memory ran out or the counts would pass the index range; `into` may
// then hold part of `from`.
bool append_facets(VornMesh& into, const VornMesh& from);

// append_facets of `from` moved by `place` (a rigid motion): its vertices and normals mapped, and its
// facets turned the other way round where `place` is a mirror image, so that they still face out.
bool append_placed_facets(VornMesh& into, VornMesh& from, const VornTransform& place);
