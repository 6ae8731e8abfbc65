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
// direction, into out; false (out left empty) when they cover more than half of the range, or when
// the face's side is unsure: with a closed direction or a pole (faceInside), the face must lie inside
// its loops (no loop runs round a closed direction, and their signed area, turned by handedness,
// the sign of the surface's normal against du x dv, is positive). range: {umin, vmin, umax, vmax}.
bool clear_intervals_of_loops(PatchClearIntervals* out, const std::vector<PatchLoopUV>& loops, const double* range,
                              const bool* closed, bool faceInside, double handedness);

// Sets f->clearOfFace for a face on a bounded surface whose loops (node sequences, their points
// loaded) leave much of it clear, from the nodes' (u, v) as the surface's solver finds them; else
// leaves it empty. loopsUnoriented, implicitOuter: as the face's info says.
void find_face_clear_intervals(VornPatchFaceter* f, const std::vector<std::vector<uint32_t>>& loops,
                               bool loopsUnoriented, bool implicitOuter);
