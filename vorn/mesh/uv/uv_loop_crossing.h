// Whether a closed parameter polygon crosses itself: a face whose loop does (a bow-tie) has no
// inside to facet, and says so rather than what its failure leads to further on.
#pragma once

#include <cstdint>
#include <vector>

struct VornTriangulation;
struct VornUVLoop;

// A side of a face's loops: from node `node` of loop `loop` to the node after it (the first after the
// last).
struct VornUVSide {
  uint32_t loop = 0;
  uint32_t node = 0;
};

// True when two sides of the closed loop that do not follow each other cross or touch. The sweep
// stops after a fixed number of side pairs per side and then answers false: it only chooses a
// message, and must not cost more than the loop's length.
bool vorn_uv_loop_crosses_itself(const VornUVLoop& loop);

// True when the segment from a to b properly crosses a side of one of the paths (open: each node joined
// to the next) or of the closed holes, or of their copies one period either way along axis (period 0:
// no copies). Sides that only touch the segment, as at a node it leaves from, do not count.
bool vorn_uv_segment_crosses(const double* a, const double* b, const std::vector<const VornUVLoop*>& paths,
                             const std::vector<VornUVLoop>& holes, int axis, double period);

// The sides of the loops whose chords cross side s at one point inside both (touching does not count),
// decided by exact signs at the points the triangulation holds for the nodes (VornUVNode::point), as
// the triangulation itself decides: the sides that keep it from making s an edge. Sides with a node
// not in the triangulation are passed over. Appended to out.
void vorn_uv_sides_crossing(const VornTriangulation* tri, const std::vector<VornUVLoop>& loops, VornUVSide s,
                            std::vector<VornUVSide>* out);
