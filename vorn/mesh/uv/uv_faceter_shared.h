// What VornUVFaceter's stage files (VornUVFaceter.cpp and uv_faceter_*.cpp) share beside the class:
// the bounds on a face's samples and points, the look ahead of passes over its triangles, and the
// tag of a buffer two stages hand on. Private to those files.
#pragma once

#include <cstddef>

#include "vorn/geom/reals.h"
#include "vorn/mesh/uv/uv_sampling.h"

// Tag of the inside flags' buffer a thread keeps from one face for the next (vorn_thread_spare.h):
// the triangulation takes it, the faceter gives it back. One type for both files, so one buffer.
struct VornUVInsideFlagsSpare {};

// Most cell corners one face may sample (four per flat cell, before shared ones are merged), and
// most samples of one side of its parameter bounds. A surface that needs more for the tolerance (a
// wild or absurd one) fails its face instead of taking minutes and gigabytes.
constexpr size_t kMaxSamples = size_t(1) << 22;
constexpr const char* kNeedsMorePoints = "the surface needs more points than a face may take for the tolerance";
// Most points a face's refinement may hold, counting those it will still need: halving a
// triangle's size quarters its straying, so one that strays by k times the tolerance needs about k
// triangles in its place. A surface a billion times the part's size away fails its face at once
// instead of doubling its triangles round after round.
constexpr double kMaxRefinePoints = static_cast<double>(kMaxSamples);
// How many triangles ahead of the one at hand a pass over a large face fetches the records of.
constexpr size_t kFetchAhead = 8;

// Whether a parameter is unset: one of a pole's (u, v), or a side of the surface without a bound.
inline bool unsetParameter(double x) { return x == kVornUnset; }
