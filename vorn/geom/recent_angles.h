// Sine and cosine of an angle through a small per-thread table of the angles met last: faceting
// evaluates a surface on a lattice of parameters, where each cell's nine points share three u and
// three v values, so most evaluations find their angles already there.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// A table of 2^kBits slots.
template <int kBits>
struct VornAngleTable {
  static constexpr uint32_t kSlots = uint32_t(1) << kBits;
  // A slot is the top bits of the angle's bits mixed by a multiplication.
  static constexpr int kSlotShift = 64 - kBits;
  // Angles by their bits, so -0 and 0 (whose sines differ in sign) are different angles.
  uint64_t angle[kSlots];
  double sine[kSlots];
  double cosine[kSlots];
  VornAngleTable() {
    // Every slot starts as a NaN, whose sine and cosine are NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (uint32_t k = 0; k < kSlots; ++k) {
      std::memcpy(&angle[k], &nan, sizeof nan);
      sine[k] = cosine[k] = nan;
    }
  }
  // *s = sin(a), *c = cos(a), exactly as std::sin and std::cos answer them.
  void sincos(double a, double* s, double* c) {
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const uint32_t slot = static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> kSlotShift);
    if (angle[slot] != bits) {
      angle[slot] = bits;
      sine[slot] = std::sin(a);
      cosine[slot] = std::cos(a);
    }
    *s = sine[slot];
    *c = cosine[slot];
  }
};

// A cell split in the middle of a chain of splits shares its angles with the cells of the whole
// chain (a dozen u and v values each at fine tolerances): sixteen slots lost a third of them to
// collisions. Patch faceting comes back to the angles of its tree's grid lines and to simple
// fractions between them (a grid point's normal long after its point, the middle of a side, the
// centre of a triangle on grid points, each shared along a row or column of patches) far apart in
// its run: sixty-four slots lost most of them; 4096 (96 kB) keep most.
using VornRecentAngles = VornAngleTable<12>;

// The angles inside the sides of a patch tree's patches (sevenths of each side's range) come back
// with every patch of the same row or column, far apart in the build: 1024 slots (24 kB) keep
// them. A table of their own leaves the small one to the lattices.
using VornLineAngles = VornAngleTable<10>;

// *s = sin(a), *c = cos(a), exactly as std::sin and std::cos answer them.
inline void vorn_sincos_recent(double a, double* s, double* c) {
  thread_local VornRecentAngles table;
  table.sincos(a, s, c);
}

// The table of angles along patch sides, for a loop over the points of a line: one look-up of the
// thread's table per line, where each vorn_sincos_line asks whether the table is made yet.
inline VornLineAngles& vorn_line_angles() {
  thread_local VornLineAngles table;
  return table;
}

// The same through the table of angles along patch sides.
inline void vorn_sincos_line(double a, double* s, double* c) { vorn_line_angles().sincos(a, s, c); }
