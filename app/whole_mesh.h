// Meshing an item at a chord tolerance the user gave, finer where that one is too coarse for the part.
#pragma once

#include <memory>

#include "kest/KestMesh.h"
#include "vorn/mesh/VornMeshOptions.h"

class VornObject;

// Faults of a mesh that a finer chord tolerance may mend: faces lost, edges met by one facet or by
// more than two, and edges both of whose facets run them one way.
uint32_t mesh_faults(KestMesh& mesh);

// The item's mesh at options.tolerance (in the part's unit) when that gives a whole mesh. A tolerance
// so coarse that loops of a face cross (a hole's polygon out of its face's) loses faces or leaves the
// mesh open: the item is faceted again at a quarter of it, down to the run's derived tolerance, while
// that mends faults, and the mesh with the fewest is kept (the coarsest of those). A derived tolerance
// (0) is taken as it is. `options` receives the tolerance kept; null when the item gives no mesh.
std::unique_ptr<KestMesh> mesh_whole_within(VornObject* item, VornObject* shape, VornMeshOptions& options);
