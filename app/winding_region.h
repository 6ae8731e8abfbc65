// The region a closed polygon winds round: its boundary loops where the polygon crosses or touches itself.
#pragma once

#include <cstdint>
#include <vector>

// One boundary loop of the region, counter-clockwise around it (clockwise around a hole in it).
struct VornWoundLoop {
    std::vector<double> xy;       // x, y pairs, not closed
    std::vector<uint32_t> edgeOf; // for each point, the polygon edge (i: point i to i + 1) the loop leaves it along
};

// The boundary of the points around which the polygon of n points (x, y pairs, closed implicitly)
// winds once or more counter-clockwise. Crossings and touchings of the polygon with itself split it;
// parts of edges that run twice are taken once, parts that run there and back vanish. tol: points
// closer than this count as one (DBL_MIN or less than 1e-12 of the polygon's size: that).
std::vector<VornWoundLoop> vorn_winding_region(const double* xy, uint32_t n, double tol);
