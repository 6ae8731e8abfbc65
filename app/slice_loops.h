// Loops of a section: winding codes, nesting, start points, output order and collinear clean-up.
#pragma once

#include <cstdint>
#include <vector>

#include "app/slice_chains.h"
#include "vorn/core/VornVec.h"

// Code of a run of cut points (closed by a repeated first point): 2 when open, else 1 when its signed
// area is positive (counter-clockwise; within rounding of none, the turn at its greatest point, greatest
// x then y, decides), else 0.
int32_t vorn_loop_orient(const uint32_t* list, uint32_t first, uint32_t count, int open, const VornMeshSection& section);
// Index of the chain's smallest point (smallest x, then y; first on a tie), none for an empty chain.
uint32_t vorn_loop_start(const VornChain& chain, const VornMeshSection& section);
// Even-odd test of (x, y) against the polygon of the given points.
bool vorn_point_in_polygon(const VornChain& polygon, const VornMeshSection& section, double x, double y);
// Whether the tested chain lies inside the container, by the midpoint of its first segment that is
// not on the container's boundary.
bool loop_inside_poly(const VornChainList& chains, const VornMeshSection& section, uint32_t container,
                      uint32_t tested);
// Nests the closed chains (containers found by containment, whatever the order the chains come in)
// and marks with 3 the chains whose code contradicts their depth: an outer loop must be code 1,
// a hole inside it code 0, an island inside the hole code 1, and so on. Loops of bodies that
// overlap, of a body written twice (a loop running along its parent all round), and holes nested in
// no outer loop that reach into one, are kept for the writer's union. Answers the number dropped.
uint32_t vorn_loop_nest(const VornChainList& chains, std::vector<int32_t>& codes, const VornMeshSection& section,
                        const std::vector<uint32_t>& closed);
// Width of a closed chain (closing node included): twice its area over its perimeter, the width
// of a long strip, half the side of a square; 0 for a chain with no length.
double vorn_loop_width(const VornChain& chain, const VornMeshSection& section);
// Whether point b may be dropped between a and c: it projects inside a-c within tol of the line.
bool vorn_loop_collinear(const VornMeshSection& section, uint32_t a, uint32_t b, uint32_t c, double tol);

// Codes, nesting, start points, order and write-out of the spliced chains (see vorn_section_build_loops).
// openChains receives the number of open chains left out; droppedLoops the closed loops left out
// for their nesting, less those thinner than the section's sliver width, which go to sliverLoops.
void vorn_loops_write(VornVec<uint32_t>& loops, VornVec<int32_t>& openFlags, VornChainList& chains,
                      std::vector<int32_t>& directions, const double* Z, const VornMeshTopology& topology,
                      VornMeshSection& section, int keepOpen, double tol, uint32_t* openChains, uint32_t* droppedLoops,
                      uint32_t* sliverLoops);
