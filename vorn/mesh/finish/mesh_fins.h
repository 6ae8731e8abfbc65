// Fins: two facets over the same three vertices in opposite corner order.
#pragma once

#include <vector>

#include "vorn/core/VornVec.h"

struct VornMeshFacet;

// Flags (1) the facets that pair up as fins; every other facet gets 0. A fin encloses no volume, yet
// it crowds its three edges: two faces that both take the small triangle between three consecutive
// points of the edge they share (both see the edge bend their way) give one. Leaving the pair out
// leaves each face's neighbouring facets meeting across the edge. Pairs are taken in facet order;
// facets over the same vertices in the same order are not fins and stay.
std::vector<char> vorn_facet_fin_flags(const VornVec<VornMeshFacet>& facets);
