// A full 64-bit finaliser (xor-shift-multiply rounds): every input bit moves every output bit, so
// evenly spaced keys give unrelated values. Used where the mesh needs a fixed pseudo-random choice
// per point (a nudge, an insertion round) that the same input always repeats.
#pragma once

#include <cstdint>

inline uint64_t vorn_mix_bits(uint64_t h) {
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}
