// VornMeshFaceBuilder: one face's job, its face info and the rendering of the face.
#include "vorn/mesh/VornMeshFaceBuilder.h"

#include <initializer_list>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/VornMesh.h"
#include "vorn/mesh/VornMeshFaceInput.h"

namespace {

double box_diagonal(const VornBox3& box) {
  // An unset box measures 0, so any positive minFaceSize skips a face without a box, while an
  // unset mesh box makes the relative limit 0 and skips nothing.
  if (!vorn_box3_is_set(box)) return 0.0;
  const double lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
  return vorn_pt3_distance(lo, hi);
}

}  // namespace

// ---- face info ----

VornMeshFaceInfo::~VornMeshFaceInfo() {
  // The info owns its surface, solver, uvPolygon and bounds; the face it describes is not deleted
  // here.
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

// A dependency that ended in any state but done, cancelled included, keeps this job blocked.
bool VornMeshFaceBuilder::isBlocked() { return dependency && dependency->getState() != VORN_JOB_DONE; }

int VornMeshFaceBuilder::jobKind() const {
  static const int kind = vorn_mesh_new_job_kind();
  return kind;
}

int VornMeshFaceBuilder::_render(VornMesh* target) {
  // Cancellation stores 0, the same as not yet rendered, so only a cancelled face gets past this
  // check a second time.
  if (getResult() != 0) {
    vorn_error(vorn_errors(), "VornMeshFaceBuilder::_render already called");
    return 0;
  }
  int result;
  const VornMeshOptions& options = target->options;
  const double size = box_diagonal(info->box);
  // Either limit alone skips the face: with minRelativeFaceSize 0.01 and a mesh diagonal of 500, a
  // face under 5 across gets -1, one of exactly 5 is meshed.
  if ((options.minFaceSize > 0.0 || options.minRelativeFaceSize > 0.0) &&
      (options.minFaceSize > size || size < box_diagonal(target->box) * options.minRelativeFaceSize)) {
    result = -1;
  } else {
    int cancelled = 0;
    const int done = kestmesh_facet_face(target, this, &cancelled);
    // Cancellation outranks whatever the faceter returned; a plain failure becomes -1 so that it
    // differs from 0.
    result = cancelled ? 0 : (done ? done : -1);
  }
  setResult(result);
  return result;
}

VornMeshFace* VornMeshFaceBuilder::setFirstFacet(int32_t first) {
  if (face) face->firstFacet = first;
  return face;
}

VornMeshFace* VornMeshFaceBuilder::setFacetCount(uint32_t count) {
  if (face) face->facetCount = count;
  return face;
}

// The faceter calls this while it still holds the mesh lock, with first taken from the facet count
// before its own were added.
VornMeshFace* VornMeshFaceBuilder::setFacetRange(int32_t first, uint32_t count) {
  setFirstFacet(first);
  return setFacetCount(count);
}

int VornMesh::renderFace(VornMeshFaceBuilder* builder) {
  if (!builder) return 0;
  if (!prepared) {
    vorn_error(vorn_errors(), "renderFace() called before renderPrep()");
    return 0;
  }
  const int result = builder->_render(this);
  // Skipped, failed and cancelled faces are counted too.
  lock();
  ++renderCount;
  unlock();
  return result;
}

int vorn_surface_has_singular_side(const VornSurface* surface, double tol) {
  if (!surface) return 0;
  // The first singular side wins: a surface collapsed at both v ends answers 4, never 12.
  for (int side : {1, 2, 4, 8}) {
    if (surface->isSingularity(side, tol)) return side;
  }
  return 0;
}
