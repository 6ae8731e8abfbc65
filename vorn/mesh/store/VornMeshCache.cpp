// VornMeshCache: listing, finding and forgetting the meshes of a shape object.
#include "vorn/mesh/store/VornMeshCache.h"

#include "vorn/core/VornObject.h"
#include "vorn/mesh/store/VornMesh.h"

// Ties meshes to a shape object from both sides: the object's manager holds the list, and each
// listed mesh points back through its shape. Adding sets both sides, and removal follows the back
// pointer to reach the list. Destroying the cache nulls the back pointers, so a mesh that outlives
// its object returns early from vorn_mesh_cache_remove instead of following a dangling pointer.
VornMeshCache::~VornMeshCache() {
  for (VornMesh* mesh : meshes) mesh->shape = nullptr;
}

uint32_t VornMeshCache::kind() {
  static const uint32_t number = vorn_next_serial();
  return number;
}

VornMesh* VornMeshCache::find(VornObject* context, int exact, void* owner) const {
  VornMesh* partial = nullptr;
  VornMesh* other = nullptr;
  for (VornMesh* mesh : meshes) {
    if (!mesh || (context && mesh->context != context) || (owner && mesh->owner != owner)) continue;
    // Without exact, matching meshes in states 0, 1, 2 answer the third: the first two are only
    // remembered, and state 2 ends the walk.
    if (exact || mesh->state == 2) return mesh;
    if (mesh->state == 1) {
      if (!partial) partial = mesh;
    } else if (!other) {
      other = mesh;
    }
  }
  return partial ? partial : other;
}

VornMeshCache* vorn_mesh_cache_get(VornObject* object) {
  if (!object) return nullptr;
  if (VornManager* found = object->findManager(VornMeshCache::kind())) return static_cast<VornMeshCache*>(found);
  VornMeshCache* cache = new VornMeshCache();
  object->addManager(cache);
  return cache;
}

void vorn_mesh_cache_add(VornObject* object, VornMesh* mesh) {
  if (!object || !mesh) return;
  // A mesh is listed in its shape's cache only, so that its deletion finds it there.
  if (mesh->shape && mesh->shape != object) vorn_mesh_cache_remove(mesh);
  VornMeshCache* cache = vorn_mesh_cache_get(object);
  mesh->shape = object;
  // A mesh already listed keeps its place, which matters because find favours earlier entries.
  for (VornMesh* listed : cache->meshes) {
    if (listed == mesh) return;
  }
  cache->meshes.append(mesh);
}

VornMesh* vorn_mesh_cache_find(VornObject* object, VornObject* context, int exact, void* owner) {
  if (!object) return nullptr;
  VornManager* found = object->findManager(VornMeshCache::kind());
  return found ? static_cast<VornMeshCache*>(found)->find(context, exact, owner) : nullptr;
}

void vorn_mesh_cache_remove(VornMesh* mesh) {
  if (!mesh || !mesh->shape) return;
  if (VornManager* found = mesh->shape->findManager(VornMeshCache::kind())) {
    static_cast<VornMeshCache*>(found)->meshes.removeAll(mesh);
  }
}
