// The interior of a patch-faceted face: the tree's leaves well inside the face are cut into
// triangles over their grid points at once, and the outline of their union joins the front, which
// then closes only the band between the face's loops and that region.
#pragma once

#include <cstdint>

struct VornPatchFaceter;

// What the interior step did.
struct PatchInteriorCount {
  // Leaves triangulated, the triangles they gave and the front records their outline added.
  uint32_t leaves = 0;
  uint32_t triangles = 0;
  uint32_t outlineRecords = 0;
};

// With the front prepared (prepare_patch_front) and before it runs: triangulates the leaves that lie
// inside the face at least bufferRings leaves away from its loops, its poles and the tree's open
// sides, and adds the outline of their union to the front, running with the leaves on its right.
// Leaves the face as it was when no leaf qualifies (a small face, tight loops, loops on a closed
// surface).
PatchInteriorCount triangulate_interior_leaves(VornPatchFaceter* f, int bufferRings);
