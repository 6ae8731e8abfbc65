// A part larger than any build is most often one point of a damaged file far from all the others:
// naming that point says where to look.
#pragma once

#include <cstdint>

class KestMesh;

// Names the part's point (a vertex's or a poly loop's) farthest from the middle of the part (the
// median of those points) when it lies beyond any build from there while the others fit in one.
// `to_mm`
// converts the part's lengths to millimetres. Answers whether one was named.
bool name_far_point(const KestMesh& mesh, double to_mm);

// Says that the part, refused before faceting, is wider than any build, with its size and the edge
// that reaches farthest out (`to_mm` as above).
void report_part_too_wide(const KestMesh& mesh, double to_mm);
