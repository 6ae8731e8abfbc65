// Several meshes sliced as one: the bodies of a part written as several solids of one shape.
#pragma once

class VornMesh;

// Appends the vertices, normals and facets of `from` to `into` (the facets renumbered to follow
// `into`'s own); faces are not carried over, as slicing reads only facets. Both meshes must be done
// faceting. Answers false when memory ran out or the counts would pass the index range; `into` may
// then hold part of `from`.
bool append_facets(VornMesh& into, const VornMesh& from);
