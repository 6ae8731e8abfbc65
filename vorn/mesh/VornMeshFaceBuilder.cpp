// VornMeshFaceBuilder: running one face job.
#include "vorn/mesh/VornMeshFaceBuilder.h"

#include "vorn/mesh/VornMesh.h"

void VornMeshFaceBuilder::run() { setResult(mesh ? mesh->renderFace(this) : 0); }

int VornMeshFaceBuilder::jobKind() const {
  static const int kind = vorn_mesh_new_job_kind();
  return kind;
}
