// Where a face on a bounded surface is not: the parameter intervals its loops keep clear of, found
// before the patch tree, so that the tree is built only where the face is.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct PatchClearIntervals;
struct VornPatchFaceter;

// The (u, v) of a loop's nodes in loop order.
using PatchLoopUV = std::vector<std::array<double, 2>>;

// The intervals the loops keep clear of, by a margin of a quarter of what they cover in that
// direction, into out; false (out left empty) when they leave nothing clear, or when the face's side
// is unsure. With a closed direction or a pole (faceInside) the face must lie
// inside its loops (none runs round a closed direction, and their signed area, turned by
// handedness, the sign of the surface's normal against du x dv, is positive), or between rings (each
// loop runs once round the same closed direction; the face lies on their left). range: {umin, vmin,
// umax, vmax}.
bool clear_intervals_of_loops(PatchClearIntervals* out, const std::vector<PatchLoopUV>& loops, const double* range,
                              const bool* closed, bool faceInside, double handedness);

// Sets f->clearOfFace for a face on a bounded surface whose loops (node sequences, their points
// loaded) leave some of it clear, from the nodes' (u, v) as the surface's solver finds them; else
// leaves it empty. loopsUnoriented, implicitOuter: as the face's info says.
void find_face_clear_intervals(VornPatchFaceter* f, const std::vector<std::vector<uint32_t>>& loops,
                               bool loopsUnoriented, bool implicitOuter);

// Whether a tree built only where the face is (f->clearOfFace) keeps whole all a run can reach from
// the face: no patch that reaches into the face's span borders a node left unsplit, so every
// neighbour of a patch the face touches is there, and no unsplit node lies within a tenth of its size of
// the face, so no patch of the whole tree in its place would have taken a face point. True as well
// when the tree is whole.
bool tree_rings_face(const VornPatchFaceter* f);

// Whether the face keeps clear of the tree's holes (leaves whose corners gave no sound patch,
// VornPatchFaceter::holes), from its boundary nodes' (u, v) along its loops (node sequences): no
// loop side passes through a hole's box grown by a tenth of its size, and no hole lies inside the
// loops. The front, which keeps inside the face, then never meets a hole, and every patch the loops
// are located on is there. False on a surface closed in a direction, or with a node whose (u, v) is
// not wholly set, where the loops are not simple polygons in the parameters. True without holes.
bool tree_holes_clear_of_face(const VornPatchFaceter* f, const std::vector<std::vector<uint32_t>>& loops);

// Doubles the margin of the intervals (an interval left empty is dropped); false when none is left.
bool widen_clear_margin(PatchClearIntervals* clear);
