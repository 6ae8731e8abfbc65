// The records of a face's loops in the parameter plane of its surface: nodes, loops, and the links
// algorithm 1 makes between parameter points.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/geom/reals.h"

// One point of a loop in the parameter plane.
struct VornUVNode {
  // u and v; kVornUnset in one of them marks a pole (the vertex lies on a singular side).
  double uv[2] = {kVornUnset, kVornUnset};
  // The node's mesh vertex.
  int32_t vertex = -1;
  // Whole periods by which u and v move to make the loop continuous in the unrolled plane.
  int32_t ku = 0, kv = 0;
  // Triangulation point index, -1 until inserted.
  int32_t point = -1;

  bool isPole() const { return uv[0] == kVornUnset || uv[1] == kVornUnset; }
};

// A closed loop of nodes, closing from the last to the first.
struct VornUVLoop {
  std::vector<VornUVNode> nodes;
  // 0 for a loop that closes in the unrolled plane; else the parameter side it stands for because it
  // winds once around the surface: 1 u-min, 2 u-max, 4 v-min, 8 v-max.
  int side = 0;
  // Set when the loop ran through a pole: which way it passes there decides whether it winds.
  bool throughPole = false;
};

// A link the faceter makes between two parameter points (a bridge, a pole closure, a side of the
// parameter bounds); its straight segment is refined until it follows the surface.
struct VornUVLink {
  double from[2] = {0.0, 0.0}, to[2] = {0.0, 0.0};
  // Nodes inserted along the link, from its from end, each with its own mesh vertex.
  std::vector<VornUVNode> inserted;
};
