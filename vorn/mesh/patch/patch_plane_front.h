// The plane front of patch faceting: loops of an open surface closed in its (u, v) plane, where the
// record front gave up (the give-up reports name it the one-sheet front).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vorn/mesh/patch/VornPatchFaceter.h"

// Asked of each triangle as it is made (its three nodes, in the loops' turning); false stops the
// front.
using PlaneTriangleCheck = std::function<bool(const uint32_t*)>;

// What a front did: the advances it tried, the front nodes and free grid points their searches
// read, and the apex candidates they scored.
struct PlaneFrontWork {
  uint64_t advances = 0;
  uint64_t read = 0;
  uint64_t candidates = 0;
};

// Triangles (three nodes each, in the loops' turning) closing the node loops over the tree's grid
// points; 0 on a closed surface, with a pole node, when some edge cannot advance, or when a triangle
// fails keeps (when given). Interior nodes it makes are added to the faceter's node lists; gridNode
// must be sized to the grid.
int plane_front_triangles(VornPatchFaceter* faceter, const std::vector<std::vector<uint32_t>>& loops,
                          std::vector<uint32_t>* triangles, const PlaneTriangleCheck& keeps = nullptr,
                          PlaneFrontWork* work = nullptr);
