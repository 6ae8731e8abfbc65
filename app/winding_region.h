// The region a closed polygon winds round: its boundary loops where the polygon crosses or touches itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One boundary loop of the region, counter-clockwise around it (clockwise around a hole in it).
struct VornWoundLoop {
    std::vector<double> xy;        // x, y pairs, not closed
    std::vector<uint32_t> edgeOf;  // for each point, the edge the loop leaves it along: edge i runs from
                                   // the polygon's i-th point (separators not counted) to the next
    bool closed = true;            // false: the boundary ran into a dead end here (the polygon was too
                                   // tangled to sort out), and the loop's last point does not lead back
};

// The boundary of the points around which the polygon winds once or more counter-clockwise, all its
// rings together. xy: count x, y pairs, rings separated by (DBL_MIN, DBL_MIN) pairs, each closed
// implicitly (rings of fewer than three points are left out). Crossings and touchings of the rings
// split them; parts of edges that run twice are taken once, parts that run there and back vanish.
// tol: points closer than this count as one (DBL_MIN or less than 1e-12 of the polygon's size: that).
// lookCloser: where the look beside a piece finds no boundary there, or edges crossing at its ends
// pass closer than it reaches, look again closer (down to 4 tol): slivers of a fold thinner than the
// usual look then stay apart. Without it, such slivers may leave a boundary with a dead end.
// splitBudget: where given, the splits of edges by other rings it may make (fewer than its own bound),
// less on return by those it made; past it the polygon is given up, as past its own bound.
std::vector<VornWoundLoop> vorn_winding_region(const double* xy, uint32_t count, double tol,
                                               bool lookCloser = false, size_t* splitBudget = nullptr);

// Whether vorn_winding_region gave the polygon up as too tangled before looking beside any piece (its
// answer is then one open loop of no points): the answer is then the same whatever lookCloser says.
bool vorn_winding_region_given_up(const std::vector<VornWoundLoop>& loops);
