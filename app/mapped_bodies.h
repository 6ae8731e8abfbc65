// The bodies of a part written one representation each, which the part's representation places by
// mapped items: each placement of them, in the frame of the body that is sliced.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Bounds on what mapped items may ask of a run: a few lines of a file can ask for more than any part
// holds (four maps a level over eight levels place a body 65,536 times). Both are counted before the
// work they stand for: the placements (maps of maps counted at every level) before any is followed,
// the facets of a body's placements as soon as the body is meshed, before any of them is joined. A
// placement followed costs up to some 16 KB on its way to the layers (its record, and where the body
// is as small as a cube, its facets, their vertices and the slicer's tables of them: 1 GB at the
// bound); a placed facet of a smooth body some 210 bytes (its vertices and normals, the slicer's edge
// tables: 3.5 GB at the bound). Real parts place bodies a few thousand times at most, and hold a few
// hundred thousand facets at the default tolerance, a few million at a fine one.
constexpr uint64_t kMaxMapPlacements = uint64_t(1) << 16;
constexpr uint64_t kMaxPlacedFacets = uint64_t(1) << 24;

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
    // Set when the placements would be more than a run follows: the line that refuses the part.
    std::string refusal;
};

// The bodies `top` places by mapped items besides `item`, the body of `sliced` that is sliced (`sliced`
// being `top`, or reached from it by maps): every B-rep and tessellated solid of every other placement
// of a shape (maps of maps too), in `sliced`'s frame, save those of a shape at a place already met.
// Placements of another product's shape (`products`: an assembly's components) and of shapes in `skip`
// are left out, and all of them when `top` is a draughting model (a view of the part) or `sliced` was
// reached through another product. A placement that is no rigid motion, or in another length unit
// than the part, is refused, and so is a mapped item that places a representation holding it (a
// cycle of maps: its bodies are placed once). When the placements would be more than kMaxMapPlacements,
// none is followed and `refusal` says so.
MappedBodies mapped_part_bodies(stp_shape_representation* top, stp_shape_representation* sliced, VornObject* item,
                                const ShapeProducts& products,
                                const std::unordered_set<const stp_representation*>& skip);
