// VornMeshCache: the meshes made for one shape object, found again by context and owner.
#pragma once

#include <cstdint>

#include "vorn/core/VornManager.h"
#include "vorn/core/VornVec.h"

class VornMesh;
class VornObject;

// A manager in the object's chain. It lists meshes but does not own them: whoever made a mesh
// deletes it, and a deleted mesh leaves its cache (so a later lookup never answers it).
class VornMeshCache : public VornManager {
public:
  VornMeshCache() = default;
  // Unlinks the listed meshes from the object, which is going away; the meshes stay alive.
  ~VornMeshCache() override;
  uint32_t managerType() const override { return kind(); }
  // The cache's manager kind, taken once.
  static uint32_t kind();

  // First listed mesh matching context and owner (null matches any): with exact, in list order;
  // otherwise a complete one first, then a partial one, then any.
  VornMesh* find(VornObject* context, int exact, void* owner) const;

  // In the order added, without duplicates.
  VornVec<VornMesh*> meshes;
};

// The object's cache, made when it has none; null for a null object.
VornMeshCache* vorn_mesh_cache_get(VornObject* object);
// Lists the mesh in the object's cache (once) and makes the object the mesh's shape.
void vorn_mesh_cache_add(VornObject* object, VornMesh* mesh);
// Looks a mesh up; null when the object has no cache (a lookup never makes one).
VornMesh* vorn_mesh_cache_find(VornObject* object, VornObject* context, int exact, void* owner);
// Takes the mesh off its shape's cache; the mesh's destructor calls it.
void vorn_mesh_cache_remove(VornMesh* mesh);
