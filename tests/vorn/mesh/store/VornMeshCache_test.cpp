// Tests of the mesh cache: listing, lookup preference, and one owner for every mesh.
#include "vorn/mesh/store/VornMeshCache.h"

#include <gtest/gtest.h>

#include "vorn/core/VornObject.h"
#include "vorn/mesh/store/VornMesh.h"

TEST(MeshCache, ListsOnceAndLooksUpByContextOwnerAndState) {
  VornObject shape, contextA, contextB;
  int ownerTag = 0;
  EXPECT_EQ(vorn_mesh_cache_find(&shape, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(shape.managers(), nullptr) << "a lookup makes no cache";

  VornMesh partial, complete, other;
  partial.context = complete.context = &contextA;
  other.context = &contextB;
  complete.state = 2;
  complete.owner = &ownerTag;
  vorn_mesh_cache_add(&shape, &partial);
  vorn_mesh_cache_add(&shape, &complete);
  vorn_mesh_cache_add(&shape, &partial);
  vorn_mesh_cache_add(&shape, &other);
  vorn_mesh_cache_add(nullptr, &other);
  EXPECT_EQ(vorn_mesh_cache_get(&shape)->meshes.count(), 3u);
  EXPECT_EQ(partial.shape, &shape);

  struct Row {
    VornObject* context;
    int exact;
    void* owner;
    VornMesh* expected;
  } const rows[] = {
      {&contextA, 0, nullptr, &complete}, {&contextA, 1, nullptr, &partial}, {nullptr, 1, nullptr, &partial},
      {nullptr, 0, nullptr, &complete},   {&contextB, 0, nullptr, &other},   {&contextB, 0, &ownerTag, nullptr},
      {nullptr, 1, &ownerTag, &complete},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(vorn_mesh_cache_find(&shape, r.context, r.exact, r.owner), r.expected)
        << "row " << (&r - rows);
  }
}

// The application deletes the mesh it made; the cache must neither answer it afterwards nor delete
// it again, and destroying the cache leaves the remaining meshes to their makers.
TEST(MeshCache, DeletedMeshLeavesTheCacheAndTheCacheDeletesNothing) {
  VornMesh* kept = new VornMesh();
  {
    VornObject shape;
    VornMesh* made = new VornMesh();
    made->state = 2;
    vorn_mesh_cache_add(&shape, made);
    vorn_mesh_cache_add(&shape, kept);
    EXPECT_EQ(vorn_mesh_cache_find(&shape, nullptr, 0, nullptr), made);
    delete made;
    EXPECT_EQ(vorn_mesh_cache_find(&shape, nullptr, 0, nullptr), kept);
    EXPECT_EQ(vorn_mesh_cache_get(&shape)->meshes.count(), 1u);
  }  // the shape and its cache go away first
  EXPECT_EQ(kept->shape, nullptr);
  delete kept;  // still alive, deleted once by its maker
}
