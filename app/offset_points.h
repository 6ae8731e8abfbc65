// The points and loops both offsets work on (one loop's, loop_offset.cpp, and a region's,
// region_offset.cpp), with the measures and the crossing test they share. Private to those files.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vorn_offset {

struct Pt {
    double x, y;
};

using Loop = std::vector<Pt>;

constexpr double kPi = 3.141592653589793;

// Chord tolerance used for merging points when the caller gives none.
constexpr double kDefaultTol = 1e-8;

inline double dist(Pt a, Pt b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

inline double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Whether any two edges of closed rings cross: pts holds the rings' points, next[i] the point after
// point i round its ring.
bool rings_cross(const Loop& pts, const std::vector<uint32_t>& next);

}  // namespace vorn_offset
