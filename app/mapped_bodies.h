// The bodies of a part written one representation each, which the part's representation places by
// mapped items: each placement of them, in the frame of the body that is sliced.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/same_part_shapes.h"
#include "vorn/geom/VornTransform.h"

class VornDesign;
class VornObject;
class stp_mapped_item;
class stp_representation;
class stp_shape_representation;

// The shape representation a mapped item places (its map's), or null.
stp_shape_representation* mapped_shape(VornObject* item);

// Whether one of the shape's items is a mapped item of a shape representation.
bool maps_shapes(stp_shape_representation* shape);

// Maps nest a level or two; the bound only cuts a cycle.
constexpr int kMaxMapDepth = 8;
// Placements followed from one representation at most: a file that nests maps many to one at every
// level could ask for more than any part holds.
constexpr size_t kMaxMappedPlacements = 65536;

// A body of the part placed beside the body sliced, in that body's frame.
struct PlacedBody {
    stp_shape_representation* shape = nullptr;
    VornObject* item = nullptr;
    stp_mapped_item* via = nullptr;
    VornTransform place;
};

struct MappedBodies {
    std::vector<PlacedBody> bodies;
    // One line each: the placements whose bodies could not be placed beside the sliced one, and why.
    std::vector<std::string> refused;
    // Shapes whose every placement is joined: no longer other parts.
    std::unordered_set<const stp_representation*> joined;
};

// The bodies `top` places by mapped items besides `item`, the body of `sliced` that is sliced (`sliced`
// being `top`, or reached from it by maps): every B-rep and tessellated solid of every other placement
// of a shape (maps of maps too), in `sliced`'s frame, save those of a shape at a place already met.
// Placements of another product's shape (`products`: an assembly's components) and of shapes in `skip`
// are left out, and all of them when `top` is a draughting model (a view of the part) or `sliced` was
// reached through another product. A placement that is no rigid motion, or in another length unit
// than the part, is refused.
MappedBodies mapped_part_bodies(stp_shape_representation* top, stp_shape_representation* sliced, VornObject* item,
                                const ShapeProducts& products,
                                const std::unordered_set<const stp_representation*>& skip);
