// The chord tolerance of a part written as several bodies.
#pragma once

#include <vector>

#include "app/mapped_bodies.h"

struct VornMeshOptions;

// The relative chord tolerance of `options` as a share of the diagonal of the box round all the bodies
// as the part places them: the same for every body, so that a small body beside large ones (a ball of
// a ball grid on its board) is faceted no finer than the part it is sliced with needs. Each body's box
// is the one its mesh would take its own tolerance from, worked out once per body however often it is
// placed. 0 when no body has a box.
double placed_bodies_tolerance(const std::vector<PlacedBody>& bodies, const VornMeshOptions& options);
