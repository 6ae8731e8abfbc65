// VornMeshFaceBuilder: the job that facets one face of a mesh (owned by the mesh).
#pragma once

#include <cstdint>

#include "vorn/mesh/VornMeshJob.h"

class VornMesh;

class VornMeshFaceBuilder : public VornMeshJob {
public:
  VornMeshFaceBuilder(VornMesh* mesh, int32_t face) : mesh(mesh), face(face) {}

  // Facets the face through the mesh's renderFace and keeps its answer as the job result.
  void run() override;
  int jobKind() const override;

  VornMesh* mesh;
  // Index of the face record in the mesh's face list.
  int32_t face;
};
