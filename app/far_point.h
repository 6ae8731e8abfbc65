// A part larger than any build is most often one point of a damaged file far from all the others:
// naming that point says where to look.
#pragma once

#include <cstdint>

class KestMesh;

// Names the mesh vertex farthest from the middle of the part (the median of its vertices) when it
// lies beyond any build from there, with the STEP point it came from when there is one. `to_mm`
// converts the part's lengths to millimetres. Answers whether one was named.
bool name_far_point(const KestMesh& mesh, double to_mm);
