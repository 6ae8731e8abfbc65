// Meshing an item at a chord tolerance the user gave, finer where that one is too coarse for the part.
#pragma once

#include <memory>

#include "kest/KestMesh.h"
#include "vorn/mesh/store/VornMeshOptions.h"

class VornObject;

// Faults of a mesh that a finer chord tolerance may mend: faces lost, edges met by one facet or by
// more than two, and edges both of whose facets run them one way.
uint32_t mesh_faults(KestMesh& mesh);

// The item's mesh at the chord tolerance of `options` when that gives a whole mesh. A tolerance so
// coarse that loops of a face cross (a hole's polygon out of its face's) loses faces or leaves the
// mesh open: the item is faceted again at a quarter of it, down to the tolerance `finest_relative`
// of the part's diagonal (a run's default), and the coarsest mesh with the fewest faults is kept.
// `options` receives the options kept; null when the item gives no mesh.
std::unique_ptr<KestMesh> mesh_whole_within(VornObject* item, VornObject* shape, VornMeshOptions& options,
                                            double finest_relative);
