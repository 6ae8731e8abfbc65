// VornMesh: the mesh store's lists, locking, normals, bounding box, copy and clear.
#include "vorn/mesh/store/VornMesh.h"

#include <atomic>
#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_thread_spare.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMeshCache.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// The sign is tested before the cast, so the marker -1 is out of range, and a count of 0 refuses
// every index.
bool in_range(int32_t index, uint32_t count) { return index >= 0 && static_cast<uint32_t>(index) < count; }

// The index is taken before anything is appended: a list of 6 doubles holds triples 0 and 1, so
// the new one gets index 2. A null p still writes three zeros, which keeps the list's length a
// multiple of three.
int32_t append3(VornVec<double>* list, const double* p) {
  const int32_t index = static_cast<int32_t>(list->count() / 3);
  list->append(p ? p[0] : 0.0);
  list->append(p ? p[1] : 0.0);
  list->append(p ? p[2] : 0.0);
  return index;
}

// Replaces target by the x, y, z triples of source, each mapped by map.
void copy_mapped(VornVec<double>* target, const VornVec<double>& source, const VornTransform* transform,
                 void (*map)(double*, const VornTransform*, const double*)) {
  // Cleared before the size is looked at, so an empty source or a failed reserve leaves the target
  // empty and not with its old triples.
  target->clear();
  const uint32_t n = source.count();
  if (!n || !target->reserve(n)) return;
  // The bound i + 2 < n keeps the read of three values inside the list: with n = 7 the triples at
  // 0 and 3 are mapped and the odd last value is left out.
  for (uint32_t i = 0; i + 2 < n; i += 3) {
    double p[3];
    map(p, transform, &source[i]);
    target->append(p[0]);
    target->append(p[1]);
    target->append(p[2]);
  }
}

// Until its corners are filled in, a facet fails the range test of vorn_mesh_triangle_normal and
// so has the zero normal.
const VornMeshFacet kNewFacet = {{-1, -1, -1}, {-1, -1, -1}};

// A fresh mesh's output arrays are new memory, taken from the system a page at a time as they are
// first written (on a virtual machine tens of microseconds a page, a large share of faceting a
// part). A mesh takes the arrays a deleted or cleared mesh of the thread left, below the size
// advised to huge pages (vorn_thread_spare.h), and leaves its own the same way.
struct SpareVertices;
// Serves only as a template argument: vertices and normals are both VornVec<double>, and the tag
// tells their spares apart.
struct SpareNormals;
struct SpareFacets;

void keep_output_arrays(VornMesh* mesh) {
  vorn_keep_thread_spare<SpareVertices>(&mesh->vertices);
  vorn_keep_thread_spare<SpareNormals>(&mesh->normals);
  vorn_keep_thread_spare<SpareFacets>(&mesh->facets);
}

}  // namespace

// The record owns its curve, which is why it cannot be copied: two records would free the same
// curve.
VornMeshEdge::~VornMeshEdge() { vorn_curve_free(&curve); }

VornMesh::VornMesh() {
  // Recursive, so that a thread already holding the lock through a VornMeshLockScope can still
  // call the locking accessors, such as addVertex.
  if (vorn_mutex_init(&mutex, VORN_MUTEX_RECURSIVE) != VORN_THREAD_OK) {
    vorn_fatal(vorn_errors(), "Mutex initialization failed.");
  }
  // Each array is taken under the tag that keep_output_arrays leaves it with; the two lists of
  // tags must be changed together.
  vorn_take_thread_spare<SpareVertices>(&vertices);
  vorn_take_thread_spare<SpareNormals>(&normals);
  vorn_take_thread_spare<SpareFacets>(&facets);
}

VornMesh::~VornMesh() {
  // The cache of the shape lists the mesh without owning it: a deleted mesh leaves it.
  vorn_mesh_cache_remove(this);
  // clear() takes the mesh's lock, so the mutex can only be destroyed after it.
  clear();
  vorn_mutex_destroy(&mutex);
}

void* VornMesh::getFaceData(int32_t face) {
  VornMeshLockScope guard(this);
  return in_range(face, faces.count()) ? faces[face]->data : nullptr;
}

void VornMesh::getFaceName(VornString* out, int32_t) {
  if (out) out->assign("");
}

void* VornMesh::getEdgeData(int32_t) { return nullptr; }

void VornMesh::getEdgeName(VornString* out, int32_t) {
  if (out) out->assign("");
}

int VornMesh::meshKind() { return 0; }

int VornMesh::makeFaceSurface(VornSurface**, int*, int*, VornMeshFaceBuilder*) { return 0; }

int VornMesh::makeEdgeCurve(VornMeshEdge*, int32_t, int32_t) { return 0; }

void VornMesh::setOptions(const VornMeshOptions& newOptions) {
  VornMeshLockScope guard(this);
  options = newOptions;
}

int32_t VornMesh::addVertex(const double* point) {
  VornMeshLockScope guard(this);
  return append3(&vertices, point);
}

int32_t VornMesh::addVertexUnlocked(const double* point) { return append3(&vertices, point); }

int32_t VornMesh::addNormal(const double* vector) {
  VornMeshLockScope guard(this);
  return append3(&normals, vector);
}

int32_t VornMesh::addNormalUnlocked(const double* vector) { return append3(&normals, vector); }

// The lock ends with the call, but the record returned lies inside `facets`. Where other threads
// append too, hold the lock around both addFacetUnlocked and the filling in of the corners.
VornMeshFacet* VornMesh::addFacet(int32_t* index) {
  VornMeshLockScope guard(this);
  return addFacetUnlocked(index);
}

VornMeshFacet* VornMesh::addFacetUnlocked(int32_t* index) {
  const uint32_t at = facets.count();
  // A failed append answers null and leaves *index unwritten, so test the pointer before using the
  // index.
  if (!facets.append(kNewFacet)) return nullptr;
  if (index) *index = static_cast<int32_t>(at);
  return &facets[at];
}

VornMeshFace* VornMesh::addFace() {
  VornMeshLockScope guard(this);
  // Owned by the face list from here on; clear() deletes it.
  VornMeshFace* face = new VornMeshFace();
  faces.append(face);
  return face;
}

void VornMesh::setEdgeColour(VornColour colour, int32_t edge) {
  if (in_range(edge, edges.count())) edges[edge]->colour = colour;
}

void VornMesh::setEdgeReal(double value, int32_t edge) {
  if (in_range(edge, edges.count())) edges[edge]->styleValue = value;
}

uint32_t VornMesh::getVertexCount() {
  VornMeshLockScope guard(this);
  return vertices.count() / 3;
}

void VornMesh::getVertex(double* out, int32_t index) {
  if (!out) return;
  VornMeshLockScope guard(this);
  if (in_range(index, vertices.count() / 3)) {
    vorn_pt3_copy(out, &vertices[3 * index]);
  } else {
    vorn_pt3_zero(out);
  }
}

void VornMesh::getNormal(double* out, int32_t index) {
  if (!out) return;
  VornMeshLockScope guard(this);
  if (in_range(index, normals.count() / 3)) {
    vorn_pt3_copy(out, &normals[3 * index]);
  } else {
    vorn_pt3_zero(out);
  }
}

uint32_t VornMesh::getFacetCount() {
  VornMeshLockScope guard(this);
  return facets.count();
}

uint32_t VornMesh::getFaceCount() {
  VornMeshLockScope guard(this);
  return faces.count();
}

int VornMesh::getFacetNormal(double* out, int32_t facet) {
  VornMeshLockScope guard(this);
  if (!in_range(facet, facets.count())) {
    vorn_pt3_zero(out);
    return 0;
  }
  return facetNormalUnlocked(out, &facets[facet]);
}

int VornMesh::getFacetNormalFor(double* out, const VornMeshFacet* facet) {
  if (!facet) {
    vorn_pt3_zero(out);
    return 0;
  }
  VornMeshLockScope guard(this);
  return facetNormalUnlocked(out, facet);
}

int VornMesh::facetNormalUnlocked(double* out, const VornMeshFacet* facet) {
  if (!facet) return 0;
  // Worked out from the corner positions alone; the normal indices stored in the facet are not
  // read.
  return vorn_mesh_triangle_normal(out, vertices, facet->vertex[0], facet->vertex[1], facet->vertex[2]);
}

uint32_t VornMesh::getBuilderCount() const { return builders.count(); }

VornMeshFaceBuilder* VornMesh::getBuilder(int32_t index) const {
  return in_range(index, builders.count()) ? builders[index] : nullptr;
}

VornMeshFaceBuilder* VornMesh::getFaceBuilderOfFace(int32_t face) const {
  return in_range(face, faces.count()) ? faces[face]->builder : nullptr;
}

void VornMesh::getBoundingBox(VornBox3* out, const VornTransform* transform) {
  if (!out) return;
  VornMeshLockScope guard(this);
  const uint32_t n = vertices.count() / 3;
  if (n == 0) return;
  // Min and max over the flat array first, then one growth per corner: the same box as adding
  // every point, at a fraction of the cost for a large mesh.
  const double* v = vertices.items();
  double lo[3], hi[3];
  double p[3];
  for (uint32_t i = 0; i < n; ++i) {
    vorn_transform_apply_point(p, transform, v + 3 * i);
    for (int k = 0; k < 3; ++k) {
      // The first mapped point sets both corners, which hold nothing before it. Points are mapped
      // before they are compared, since under a rotation the mapped corners of the unmapped box
      // need not bound the mapped points. Points (1,5,0) and (3,2,0) give lo (1,2,0) and hi
      // (3,5,0).
      if (i == 0 || p[k] < lo[k]) lo[k] = p[k];
      if (i == 0 || p[k] > hi[k]) hi[k] = p[k];
    }
  }
  vorn_box3_add(out, lo);
  vorn_box3_add(out, hi);
}

bool VornMesh::allFacesDone() {
  if (allDone) return true;
  VornMeshLockScope guard(this);
  for (VornMeshFaceBuilder* builder : builders) {
    // An unfinished job is not remembered, so the next call asks the builders again. A mesh
    // without builders counts as done.
    if (builder->getState() != VORN_JOB_DONE) return false;
  }
  allDone = 1;
  return true;
}

void VornMesh::lock() { vorn_mutex_lock(mutex); }

void VornMesh::unlock() { vorn_mutex_unlock(mutex); }

void VornMesh::copyFrom(VornMesh* source, const VornTransform* transform) {
  if (!source) {
    clear();
    return;
  }
  // Copying onto itself would clear the very list that copy_mapped is about to read.
  if (source == this) return;
  VornMeshLockScope targetGuard(this);
  // Both locks are held to the end, so the lists copied all come from one state of the source.
  VornMeshLockScope sourceGuard(source);

  copy_mapped(&vertices, source->vertices, transform, vorn_transform_apply_point);
  // Normals are mapped as directions and not renormalised: a scaled copy has scaled normals.
  copy_mapped(&normals, source->normals, transform, vorn_transform_apply_dir);

  // The mapping keeps the order of vertices and normals, so the facets' indices hold in the copy
  // as they stand.
  facets = source->facets;

  for (VornMeshFace* sourceFace : source->faces) {
    // A null source face still gets a blank record, which keeps face numbers equal in both meshes.
    VornMeshFace* face = new VornMeshFace();
    if (sourceFace) {
      // The builder is left null in the copy, because the source's builder list owns that job and
      // deletes it.
      face->firstFacet = sourceFace->firstFacet;
      face->facetCount = sourceFace->facetCount;
      face->colour = sourceFace->colour;
      vorn_property_list_copy(&face->properties, &sourceFace->properties);
    }
    faces.append(face);
  }
  flags = source->flags;
  defaultColour = source->defaultColour;
}

void VornMesh::clear() {
  VornMeshLockScope guard(this);
  for (VornMeshFace* face : faces) delete face;
  faces.free();
  // Has to come before the three arrays are freed, or there would be no memory left to keep for
  // the thread's next mesh.
  keep_output_arrays(this);
  facets.free();
  vertices.free();
  normals.free();
  for (VornMeshFaceBuilder* builder : builders) delete builder;
  builders.free();
  for (VornMeshEdge* edge : edges) delete edge;
  edges.free();
  vorn_property_list_free(&properties);
  vorn_box3_unset(&box);
}

int vorn_mesh_new_kind() {
  static std::atomic<int> counter{0};
  // Incremented before it is read, so the first kind is 1 and 0 stays with the base class's
  // meshKind.
  return ++counter;
}

int vorn_mesh_triangle_normal(double* out, const VornVec<double>& vertices, int32_t i, int32_t j, int32_t k) {
  const uint32_t n = vertices.count() / 3;
  if (!in_range(i, n) || !in_range(j, n) || !in_range(k, n)) {
    vorn_pt3_zero(out);
    return 0;
  }
  const double* v = vertices.items();
  double a[3], b[3], c[3];
  vorn_vec3_diff(a, v + 3 * j, v + 3 * i);
  vorn_vec3_diff(b, v + 3 * k, v + 3 * i);
  // The order of the corners sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and
  // swapping the last two gives (0,0,-1).
  vorn_vec3_cross(c, a, b);
  // Tested before normalising, as a zero vector has no direction. The cross product is as long as
  // twice the triangle's area, so size counts as well as shape: a right triangle with legs of 1e-8
  // gives 1e-16 and is taken as degenerate.
  if (vorn_vec3_is_zero(c, kVornZeroTol)) {
    vorn_pt3_zero(out);
    return 0;
  }
  vorn_vec3_normalize(out, c);
  return 1;
}
