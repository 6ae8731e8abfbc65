// Loops that run out along one piece of a circle and back over it on the longer arc of another edge
// of that circle. Exporters that keep a circle's pieces where a cut split it can write an edge as the
// long way round from its start to its end, while the loops using it run it the other way round,
// past a vertex of the circle and back over a neighbouring piece: read as written the loop doubles
// back on itself there, and crosses itself once its edges are sampled. The spur encloses nothing:
// both runs over the neighbouring piece are left out of the loop and the longer arc keeps only the
// part beyond it, so every face that uses the two edges so gets the same boundary.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class stp_edge;
class stp_vertex;

// One use of an edge in a loop: the edge, its STEP vertices, their mesh vertex ids, and whether the
// loop's flags run it from its start to its end.
struct KestLoopUse {
    stp_edge* edge = nullptr;
    stp_vertex* vertex[2] = {nullptr, nullptr};
    int32_t ends[2] = {-1, -1};
    bool forward = true;
};

// A spur found: the use at `dropped` (the neighbouring piece) leaves the loop, and the use at `arc`
// (the longer arc) is replaced by its part from vertex `from` to vertex `to` in the edge's own sense,
// run from `from` to `to` when `forward`.
struct KestArcSpur {
    uint32_t dropped = 0;
    uint32_t arc = 0;
    stp_vertex* from = nullptr;
    stp_vertex* to = nullptr;
    bool forward = true;
};

// The spurs of one loop (no use in two of them); `tol` the distance within which two circles are one.
// An edge whose flags the loop contradicts is taken for a spur only where it lies on a circle, its
// neighbour on the same side lies on the same circle and ends at it, and the neighbour's piece lies on
// the edge's arc: then the loop's flags are right and the arc is the long way round as written.
std::vector<KestArcSpur> kest_loop_arc_spurs(const std::vector<KestLoopUse>& uses, double tol);

// While one lives on a thread, kest_edge_start_vertex and kest_edge_end_vertex answer the given
// vertices for the given edge there: a piece of the edge's curve is made as the edge's own.
class KestEdgeEndsOverride {
public:
    KestEdgeEndsOverride(const stp_edge* edge, stp_vertex* start, stp_vertex* end);
    ~KestEdgeEndsOverride();
    KestEdgeEndsOverride(const KestEdgeEndsOverride&) = delete;
    KestEdgeEndsOverride& operator=(const KestEdgeEndsOverride&) = delete;

    // The vertex that stands for the edge's start (end: false, its end) on this thread; null when the
    // edge has none given.
    static stp_vertex* vertexOf(const stp_edge* edge, bool start);

private:
    const stp_edge* edge_;
    stp_vertex* ends_[2];
    const KestEdgeEndsOverride* outer_;
};
