// Boundary nodes on a closed surface's seam: the loops walked with their parameters unwrapped
// across the seam, and nodes on the seam put on the side where the rest of their loop lies.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/mesh/patch/VornPatchFaceter.h"

// A loop node and its (u, v) unwrapped from the loop's first node with parameters: each step across
// a closed direction takes the period nearest the last node (loop points lie close together).
struct UnwrappedLoopNode {
  uint32_t node = 0;
  double uv[2] = {0, 0};
};
// The nodes of the loop from record first in order, but those at a pole (with an undetermined
// parameter); false when the loop does not close on itself.
bool unwrap_loop(const VornPatchFaceter* f, uint32_t first, std::vector<UnwrappedLoopNode>* nodes);
// How many times an unwrapped loop winds round closed direction c (0 u, 1 v), signed by the way it
// runs there; 0 for a loop that comes back to where it began, or for a direction that is not closed.
int loop_turns(const VornPatchFaceter* f, const std::vector<UnwrappedLoopNode>& loop, int c);

// A loop that winds round no closed direction and fits within the surface's range in it, but for
// nodes the locator put a hair inside the range's far end (a loop edge along the seam, found at
// u = 2 pi - 4e-12 while the face lies at u = 0 .. 1.9): those nodes are moved to the range's
// end on the loop's side. Left there, the loop jumps a whole turn at them and the front, which
// takes the nodes' parameters as they are, ends without closing the face.
void settle_seam_nodes(VornPatchFaceter* f);
