// Whether a closed parameter polygon crosses itself: a face whose loop does (a bow-tie) has no
// inside to facet, and says so rather than what its failure leads to further on.
#pragma once

#include <vector>

struct VornUVLoop;

// True when two sides of the closed loop that do not follow each other cross or touch. The sweep
// stops after a fixed number of side pairs per side and then answers false: it only chooses a
// message, and must not cost more than the loop's length.
bool vorn_uv_loop_crosses_itself(const VornUVLoop& loop);

// True when the segments a-b and c-d cross at one point inside both (touching does not count).
bool vorn_uv_segments_cross(const double* a, const double* b, const double* c, const double* d);

// True when the segment from a to b properly crosses a side of one of the paths (open: each node joined
// to the next) or of the closed holes, or of their copies one period either way along axis (period 0:
// no copies). Sides that only touch the segment, as at a node it leaves from, do not count.
bool vorn_uv_segment_crosses(const double* a, const double* b, const std::vector<const VornUVLoop*>& paths,
                             const std::vector<VornUVLoop>& holes, int axis, double period);
