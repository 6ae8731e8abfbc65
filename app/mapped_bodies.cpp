// The bodies a part's representation places by mapped items, placed in the frame of the body sliced.
#include "app/mapped_bodies.h"

#include <array>
#include <cstdio>
#include <set>
#include <utility>

#include "app/shape_choice.h"
#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_cartesian_transformation_operator.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_draughting_model.h"
#include "merlo/classes/core/stp_mapped_item.h"
#include "merlo/classes/core/stp_representation_map.h"
#include "merlo/classes/core/stp_shape_representation.h"

namespace {

stp_representation_map* map_of(stp_mapped_item* mapped)
{
    return mapped ? kest_ref(mapped, mapped->mapping_source) : nullptr;
}

// One placement of a representation that the top one reaches through a chain of mapped items.
struct Placement {
    stp_shape_representation* shape = nullptr;
    stp_mapped_item* via = nullptr;  // the chain's last mapped item
    int parent = -1;                 // the placement holding `via`; -1 for the top itself
    int depth = 1;
    VornTransform place;  // `shape`'s frame into the top's, when `fault` is None
    KestPlacementFault fault = KestPlacementFault::None;
    VornObject* faultItem = nullptr;  // the first origin or target of the chain that is no rigid placement
    bool otherProduct = false;        // a representation of the chain gives another product's shape
    bool otherUnit = false;           // a representation of the chain has another length unit than the top
};

// The transform a mapped item applies to its map's representation: its target after the inverse of
// the map's origin. The fault of the first of the two that is no rigid placement, else None.
KestPlacementFault map_transform(VornTransform* out, stp_mapped_item* mapped, stp_representation_map* map,
                                 VornObject** faultItem)
{
    VornTransform origin, target;
    VornObject* originItem = kest_ref(map, map->mapping_origin);
    VornObject* targetItem = kest_ref(mapped, mapped->mapping_target);
    for (auto [item, transform] : {std::pair{originItem, &origin}, std::pair{targetItem, &target}}) {
        const KestPlacementFault fault = kest_rigid_placement_transform(transform, item);
        if (fault == KestPlacementFault::None) continue;
        *faultItem = item;
        return fault;
    }
    vorn_transform_invert(&origin, &origin);
    vorn_transform_multiply(out, &target, &origin);
    return KestPlacementFault::None;
}

class PlacementWalk {
public:
    PlacementWalk(stp_shape_representation* top, const ShapeProducts& products)
        : top_(top), products_(products), topProduct_(productOf(top)),
          topUnit_(kest_rep_unit(top, kVornQuantityLength))
    {
    }

    // Every placement, level by level in item order; a representation is not followed into itself.
    std::vector<Placement> run(bool* cut)
    {
        *cut = !expand(-1);
        for (size_t i = 0; i < all_.size() && !*cut; ++i) *cut = !expand(static_cast<int>(i));
        return std::move(all_);
    }

private:
    const VornObject* productOf(const stp_representation* shape) const
    {
        const auto found = products_.find(shape);
        return found == products_.end() ? nullptr : found->second;
    }

    bool onChain(int index, const stp_shape_representation* shape) const
    {
        for (int i = index; i >= 0; i = all_[i].parent) {
            if (all_[i].shape == shape) return true;
        }
        return shape == top_;
    }

    // The placements the mapped items of placement `holder` (-1: the top) give; false when the bound
    // on placements stopped it.
    bool expand(int holder)
    {
        const int depth = holder < 0 ? 1 : all_[holder].depth + 1;
        if (depth > kMaxMapDepth) return true;
        stp_shape_representation* rep = holder < 0 ? top_ : all_[holder].shape;
        SetOfstp_representation_item* items = rep->get_items();
        const uint32_t count = items ? items->count() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            auto* mapped = kest_as<stp_mapped_item>(items->get(i));
            stp_representation_map* map = map_of(mapped);
            auto* inner = kest_as<stp_shape_representation>(map ? kest_ref(map, map->mapped_representation) : nullptr);
            if (!inner || onChain(holder, inner)) continue;
            if (all_.size() >= kMaxMappedPlacements) return false;
            Placement p;
            p.shape = inner;
            p.via = mapped;
            p.parent = holder;
            p.depth = depth;
            const Placement* up = holder < 0 ? nullptr : &all_[holder];
            const VornObject* product = productOf(inner);
            p.otherProduct = (up && up->otherProduct) || (product && product != topProduct_);
            p.otherUnit = (up && up->otherUnit) || kest_rep_unit(inner, kVornQuantityLength) != topUnit_;
            if (up && up->fault != KestPlacementFault::None) {
                p.fault = up->fault;
                p.faultItem = up->faultItem;
            } else {
                VornTransform link;
                p.fault = map_transform(&link, mapped, map, &p.faultItem);
                if (p.fault == KestPlacementFault::None)
                    vorn_transform_multiply(&p.place, up ? &up->place : nullptr, &link);
            }
            all_.push_back(p);
        }
        return true;
    }

    stp_shape_representation* top_;
    const ShapeProducts& products_;
    const VornObject* topProduct_;
    VornUnitId topUnit_;
    std::vector<Placement> all_;
};

// Why a placing item gives no rigid motion, for a message.
std::string fault_text(KestPlacementFault fault, VornObject* item)
{
    char text[160];
    const unsigned long id = kest_id(item);
    switch (fault) {
    case KestPlacementFault::Scaled: {
        auto* op = kest_as<stp_cartesian_transformation_operator>(item);
        std::snprintf(text, sizeof text, "#%lu places it at scale %g", id, op ? op->scale : 0.0);
        break;
    }
    case KestPlacementFault::Skewed:
        std::snprintf(text, sizeof text, "#%lu places it by axes that are not at right angles", id);
        break;
    default:
        if (item) {
            std::snprintf(text, sizeof text, "#%lu (%s) is no axis placement or transformation operator", id,
                          kest_type_name(item));
        } else {
            std::snprintf(text, sizeof text, "its map's origin or its target is missing");
        }
    }
    return text;
}

// Why placement `p` cannot be placed beside the body sliced (placed by `own`, null when the top holds
// it): "" when it can.
std::string refusal(const Placement& p, const Placement* own)
{
    if (p.fault != KestPlacementFault::None) return fault_text(p.fault, p.faultItem);
    if (own && own->fault != KestPlacementFault::None)
        return "the body sliced is placed no rigid way (" + fault_text(own->fault, own->faultItem) + ")";
    if (p.otherUnit || (own && own->otherUnit)) return "its length unit is not the part's";
    return "";
}

// A placement's place as a key: the same representation placed twice at one place is one body.
using PlaceKey = std::pair<const stp_representation*, std::array<double, 12>>;

PlaceKey place_key(const stp_representation* shape, const VornTransform& place)
{
    PlaceKey key{shape, {}};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) key.second[3 * c + r] = place.e[4 * c + r] + 0.0;  // -0 is 0
    }
    return key;
}

}  // namespace

stp_shape_representation* mapped_shape(VornObject* item)
{
    stp_representation_map* map = map_of(kest_as<stp_mapped_item>(item));
    return kest_as<stp_shape_representation>(map ? kest_ref(map, map->mapped_representation) : nullptr);
}

bool maps_shapes(stp_shape_representation* shape)
{
    SetOfstp_representation_item* items = shape ? shape->get_items() : nullptr;
    for (uint32_t i = 0; items && i < items->count(); ++i) {
        if (mapped_shape(items->get(i))) return true;
    }
    return false;
}

MappedBodies mapped_part_bodies(stp_shape_representation* top, stp_shape_representation* sliced, VornObject* item,
                                const ShapeProducts& products,
                                const std::unordered_set<const stp_representation*>& skip)
{
    MappedBodies found;
    // A draughting model shows the part in a view: what it maps is the part again.
    if (!top || !sliced || !is_own_body(item) || kest_isa(top, &stp_draughting_model::s_type)) return found;
    bool cut = false;
    const std::vector<Placement> all = PlacementWalk(top, products).run(&cut);
    if (cut)
        found.refused.push_back("Shape #" + std::to_string(kest_id(top)) + " places more than " +
                                std::to_string(kMaxMappedPlacements) +
                                " representations by mapped items: the solids of those past them are not sliced");
    // The body sliced stands where the first chain that reaches its shape puts it (the one it was found by).
    const Placement* own = nullptr;
    if (sliced != top) {
        for (const Placement& p : all) {
            if (p.shape == sliced) {
                own = &p;
                break;
            }
        }
        // An assembly's component: the other placements are other parts.
        if (!own || own->otherProduct) return found;
    }
    VornTransform toSliced;
    if (own && own->fault == KestPlacementFault::None) vorn_transform_invert(&toSliced, &own->place);
    std::set<PlaceKey> met{place_key(sliced, own ? own->place : VornTransform())};
    std::unordered_set<const stp_representation*> refused;
    for (const Placement& p : all) {
        if (&p == own || p.otherProduct || skip.count(p.shape)) continue;
        const std::vector<VornObject*> bodies = own_bodies(p.shape);
        if (bodies.empty()) continue;
        if (p.fault == KestPlacementFault::None && !met.insert(place_key(p.shape, p.place)).second) continue;
        const std::string why = refusal(p, own);
        if (!why.empty()) {
            found.refused.push_back("Mapped item #" + std::to_string(kest_id(p.via)) + " places shape #" +
                                    std::to_string(kest_id(p.shape)) + ", whose solids are not sliced: " + why);
            refused.insert(p.shape);
            continue;
        }
        PlacedBody placed;
        placed.shape = p.shape;
        placed.via = p.via;
        vorn_transform_multiply(&placed.place, &toSliced, &p.place);
        for (VornObject* body : bodies) {
            placed.item = body;
            found.bodies.push_back(placed);
        }
        found.joined.insert(p.shape);
    }
    for (const stp_representation* shape : refused) found.joined.erase(shape);
    return found;
}
