// VornMeshFaceBuilder: one face's job and its face info (the rendering is with the dispatch).
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

#include "vorn/geom/VornSurface.h"
#include "vorn/mesh/store/VornMesh.h"

// ---- face info ----

VornMeshFaceInfo::~VornMeshFaceInfo() {
  delete surface;
  delete solver;
  delete uvPolygon;
  for (VornMeshBound* bound : bounds) delete bound;
}

int VornMeshFaceInfo::type() {
  static const int id = vorn_property_new_type_id();
  return id;
}

int VornMeshFaceInfo::propertyType() const { return type(); }

// ---- builder ----

VornMeshFaceBuilder::VornMeshFaceBuilder(VornMesh* mesh, VornMeshFace* face, int32_t faceIndex)
    : mesh(mesh), face(face), info(new VornMeshFaceInfo(face, faceIndex)) {
  if (face) {
    face->builder = this;
    vorn_property_list_push(&face->properties, info);
  }
}

void VornMeshFaceBuilder::run() {
  const int rendered = mesh ? mesh->renderFace(this) : 0;
  // A mesh that renders its faces its own way leaves the result to be stored here.
  if (getResult() == 0) setResult(rendered);
}

bool VornMeshFaceBuilder::isBlocked() { return dependency && dependency->getState() != VORN_JOB_DONE; }

int VornMeshFaceBuilder::jobKind() const {
  static const int kind = vorn_mesh_new_job_kind();
  return kind;
}

VornMeshFace* VornMeshFaceBuilder::setFirstFacet(int32_t first) {
  if (face) face->firstFacet = first;
  return face;
}

VornMeshFace* VornMeshFaceBuilder::setFacetCount(uint32_t count) {
  if (face) face->facetCount = count;
  return face;
}

VornMeshFace* VornMeshFaceBuilder::setFacetRange(int32_t first, uint32_t count) {
  setFirstFacet(first);
  return setFacetCount(count);
}
