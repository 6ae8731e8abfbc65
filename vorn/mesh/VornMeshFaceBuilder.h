// VornMeshFaceBuilder: the job that facets one face of a mesh (owned by the mesh).
#pragma once

#include <cstdint>

class VornMesh;

class VornMeshFaceBuilder {
public:
  VornMeshFaceBuilder(VornMesh* mesh, int32_t face) : mesh(mesh), face(face) {}
  virtual ~VornMeshFaceBuilder() = default;

  VornMesh* mesh;
  // Index of the face record in the mesh's face list.
  int32_t face;
};
