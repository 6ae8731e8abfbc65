// Per-thread counting of the points a surface solver missed.
#include "vorn/geom/solve_miss_tally.h"

namespace {
// Head of a per-thread stack of tallies linked through enclosing_: the constructor pushes, the
// destructor pops if its tally is still the head, and note() looks at the head alone.
thread_local VornSolveMissTally* t_innermost = nullptr;
}  // namespace

VornSolveMissTally::VornSolveMissTally(double floor) : enclosing_(t_innermost), floor_(floor) { t_innermost = this; }

VornSolveMissTally::~VornSolveMissTally() {
  if (t_innermost == this) t_innermost = enclosing_;
}

bool VornSolveMissTally::note(double tolerance, double distance) {
  VornSolveMissTally* tally = t_innermost;
  // The negated >= also turns away a NaN tolerance. A miss finer than this floor is not passed on
  // to enclosing tallies, even if theirs is lower.
  if (!tally || !(tolerance >= tally->floor_)) return false;
  if (tally->count_ == 0 || tolerance < tally->tolerance_) tally->tolerance_ = tolerance;
  if (tally->count_ == 0 || distance > tally->largest_) tally->largest_ = distance;
  ++tally->count_;
  return true;
}
