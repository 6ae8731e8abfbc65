// Whether a closed parameter polygon crosses itself: a face whose loop does (a bow-tie) has no
// inside to facet, and says so rather than what its failure leads to further on.
#pragma once

#include <vector>

struct VornUVLoop;

// True when two sides of the closed loop that do not follow each other cross or touch. The sweep
// stops after a fixed number of side pairs per side and then answers false: it only chooses a
// message, and must not cost more than the loop's length.
bool vorn_uv_loop_crosses_itself(const VornUVLoop& loop);
