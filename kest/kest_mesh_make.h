// Mesh making and cache: the road by which the application gets the mesh of a STEP shape item.
#pragma once

#include <cstdint>

#include "vorn/geom/VornBox.h"

class KestMesh;
class VornObject;
struct VornMeshOptions;

// The chord tolerance the program facets at without -tol or -ftol, as a fraction of the part's box
// diagonal: what tests that measure the program's meshes facet at too.
constexpr double kKestRunRelativeTolerance = 1e-4;

// The mesh of a shape item (an element of a shape_representation's items) with all its face jobs
// done: the cached one for this item, representation and owner, or a new one made, prepared,
// cached and faceted. Null, without a message, for an item of a kind that cannot be meshed.
// options may be null (the mesh keeps the defaults); owner is opaque (the application passes null).
// The caller deletes the mesh; a deleted mesh leaves the item's cache.
KestMesh* kest_mesh_make(VornObject* item, VornObject* representation, const VornMeshOptions* options, void* owner);

// Called by kest_mesh_make as the faces of a mesh are waited for, in order: (faces done, faces).
// Null (the default) for none; the application prints progress lines of large parts with it.
void kest_set_mesh_progress(void (*progress)(uint32_t done, uint32_t total));

// The cached KestMesh of the item for the representation and owner (null owner: any), or null.
KestMesh* kest_mesh_find(VornObject* item, VornObject* representation, void* owner);

// Makes, builds, prepares and caches a new mesh without submitting its face jobs; null for a null
// item or one that is neither a shell-like item, a face nor a connected_face_set.
KestMesh* kest_mesh_create(VornObject* item, VornObject* representation, const VornMeshOptions* options, void* owner);

// The box a mesh of the item takes its relative chord tolerance from, worked out by building its shell
// and edge curves alone (nothing is sampled or faceted, nothing is said); unset for an item that cannot
// be meshed. A part of several bodies facets them all at a share of the diagonal of their boxes' union.
VornBox3 kest_mesh_tolerance_box(VornObject* item, VornObject* representation, const VornMeshOptions* options);

// True for the items whose mesh buildShell builds besides single faces and connected face sets:
// solids, shell-based surface models, geometric sets holding a curve_bounded_surface, tessellated
// solids, shells, geometric and surface sets, and curve-bounded surfaces.
bool kest_is_shell_item(VornObject* item);
