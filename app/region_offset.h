// Offsetting all the loops of a layer's section together (contours and the hatch region), and the
// checks of what an offset lost: loops of the region that vanished, lobes that twist, loops that cross.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/core/VornVec.h"

struct VornRegionCrossings;

// Offsets all loops of a section together: each as vorn_loop_offset does, then where the moved loops
// run into each other (a wall thinner than 2|d| between a hole and the outside or between two holes)
// they are joined round the wall instead of crossing it; the region they bound is where the moved
// outer boundaries are and the moved holes are not.
// region: closed loops separated by (DBL_MIN, DBL_MIN) pairs, outer boundaries counter-clockwise,
// holes clockwise (as the section writes them). Appends the result loops to out, each NOT closed,
// separated by (DBL_MIN, DBL_MIN) pairs, and one code per loop to codes (1: counter-clockwise outer
// boundary, 0: clockwise hole). Answers the number of loops appended, or -1 when the loops (or the
// moved ones) cross one another too often to take their union (bodies piled on one another by the
// thousand): none is appended then.
int vorn_region_offset(VornVec<double>& out, VornVec<int32_t>& codes, const VornVec<double>& region, double d,
                       double tol, const VornRegionCrossings* crossings = nullptr);

// Whether moving such a region's boundary into it by d (outwards for d <= 0) must leave part of it:
// its area exceeds all that can lie within d + tol of its boundary (within tol for d <= 0), a strip of
// that width along each edge and a sector of that radius at each corner turning away from it. Its
// offset then giving no loop is a loss. tol: the offset's chord tolerance (a loop of a width about
// it may vanish).
bool vorn_region_keeps_offset(const VornVec<double>& region, double d, double tol);

// Whether offsetting such a region by d gave `moved` (loops separated the same way) at a loss: a part
// of the region (an outer boundary with the holes in it and the loops lying in its material, as a
// body written twice a rounding inside itself gives; for d < 0, a hole with the islands in it)
// whose area exceeds all that can lie within |d| + tol of its boundary has no moved loop, or a ring
// the offset widens (a hole for d > 0) is missing from it, so that the moved loops take in the place
// just beside it. Loops of bodies overlapping (or touching within tol) on the plane are judged only
// as a whole, by vorn_region_keeps_offset when nothing is left. tol: the offset's chord tolerance.
bool vorn_region_offset_loses(const VornVec<double>& region, const VornVec<double>& moved, double d, double tol,
                              const VornRegionCrossings* crossings = nullptr);

// Such a region's loops as the loss check reads them (points, rings, their areas), gathered once for
// the checks of all offsets of one section.
class VornRegionRings {
public:
    explicit VornRegionRings(const VornVec<double>& region);
    ~VornRegionRings();
    VornRegionRings(const VornRegionRings&) = delete;
    VornRegionRings& operator=(const VornRegionRings&) = delete;
    struct Data;
    const Data& data() const { return *data_; }

private:
    std::unique_ptr<Data> data_;
};
bool vorn_region_offset_loses(const VornRegionRings& region, const VornVec<double>& moved, double d, double tol,
                              const VornRegionCrossings* crossings = nullptr);

// How far the loops of such a region that cross themselves twist: the widest lobe a loop winds round
// against its own way round (clockwise for an outer boundary), its width twice its area over its
// boundary's length (the width of a long strip); 0 when no loop crosses itself. The outline leaves
// such a lobe out, or takes it for a hole. A section's loop twists only within the chord tolerance
// where a faceted surface folds back within it, by far more where a face lies on the wrong side.
// tol: points nearer than this are one.
double vorn_region_twist_width(const VornVec<double>& region, double tol,
                               const VornRegionCrossings* crossings = nullptr);

// Whether loops of such a region cross or overlap one another (bodies of one part overlapping on the
// plane), or two of them come within tol of each other (bodies that touch): the region is then the
// union they wind round, as vorn_region_offset takes it.
bool vorn_region_rings_cross(const VornVec<double>& region, double tol = 0.0);

// Which loops of such a region cross themselves, and whether two of them cross each other: one pass
// over its nearby edges that the twist check, the offsets and their loss check of one section share
// (each finds the same itself when given none). Loops count as they lie in the list, empty ones too.
struct VornRegionCrossings {
    std::vector<char> crossesItself;  // by loop
    bool loopsCrossEachOther = false;
    bool anyLoopCrossesItself() const;
    // Whether any two edges of the region cross (not counting neighbours round a loop).
    bool any() const { return loopsCrossEachOther || anyLoopCrossesItself(); }
    // As vorn_region_rings_cross answers.
    bool ringsCross() const { return crossesItself.size() >= 2 && any(); }
};
// Loops of two rings that come within tol of each other (bodies that touch, float noise on their
// shared side) count as crossing each other.
VornRegionCrossings vorn_region_crossings(const VornVec<double>& region, double tol = 0.0);
