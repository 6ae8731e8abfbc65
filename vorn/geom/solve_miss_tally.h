// Counting the points a surface solver could not bring within its tolerance, instead of a line each.
#pragma once

#include <cstdint>

// While a tally lives on a thread, the spline solvers on that thread held to `floor` or coarser
// count their misses in it (points farther from the surface than the solver's tolerance) rather than
// report each: a face whose edge curves lie off its surface by more than a fine chord tolerance would
// otherwise give a line per loop point. Finer solvers report as before (their callers may hold such
// lines back as no news). Tallies nest; the innermost one counts. They belong to the thread that made them.
class VornSolveMissTally {
public:
  explicit VornSolveMissTally(double floor);
  ~VornSolveMissTally();
  VornSolveMissTally(const VornSolveMissTally&) = delete;
  VornSolveMissTally& operator=(const VornSolveMissTally&) = delete;

  uint32_t count() const { return count_; }
  // The smallest tolerance missed, and the largest closest distance found.
  double tolerance() const { return tolerance_; }
  double largest() const { return largest_; }

  // Counts one miss in the thread's innermost tally; false when the thread has none or the solver's
  // tolerance is below its floor.
  static bool note(double tolerance, double distance);

private:
  VornSolveMissTally* enclosing_;
  double floor_;
  uint32_t count_ = 0;
  double tolerance_ = 0.0;
  double largest_ = 0.0;
};
