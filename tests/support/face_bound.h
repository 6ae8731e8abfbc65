// One face of a hand-made mesh bounded by one loop of its edges.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

// A new face whose loop runs through the edges in order, each forwards (1) or backwards (0); its builder.
inline VornMeshFaceBuilder* test_face_of_edges(VornMesh* mesh, const std::vector<std::pair<uint32_t, int>>& uses) {
  VornMeshFaceBuilder* builder = mesh->newFaceBuilder(kVornColourUnset);
  VornMeshBound* bound = new VornMeshBound();
  for (const auto& u : uses) {
    bound->edgeIds.append(u.first);
    bound->edgeSenses.append(u.second);
  }
  mesh->storeFaceBound(builder, bound);
  return builder;
}
