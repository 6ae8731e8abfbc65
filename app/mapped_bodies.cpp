// The bodies a part's representation places by mapped items, placed in the frame of the body sliced.
#include "app/mapped_bodies.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <utility>

#include "app/shape_choice.h"
#include "app/number_text.h"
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
    int depth = 0;                   // mapped items in the chain; 0 for the top itself
    VornTransform place;  // `shape`'s frame into the top's, when `fault` is None
    KestPlacementFault fault = KestPlacementFault::None;
    VornObject* faultItem = nullptr;  // the first origin or target of the chain that is no rigid placement
    bool otherProduct = false;        // a representation of the chain gives another product's shape
    bool otherUnit = false;           // a representation of the chain has another length unit than the top
    const std::vector<VornObject*>* bodies = nullptr;  // `shape`'s own bodies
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

// A mapped item of a representation that places a shape representation, with what it applies.
struct MapLink {
    stp_mapped_item* item = nullptr;
    uint32_t inner = 0;  // the placed representation, by its index in the graph
    VornTransform move;
    KestPlacementFault fault = KestPlacementFault::None;
    VornObject* faultItem = nullptr;
    bool closesCycle = false;  // `inner` holds this link's representation, through maps
};

// The shape representations the top one reaches through mapped items, each once, with its links in
// item order. Built depth first on a stack of its own: nothing but the file bounds how deep maps nest.
struct MapGraph {
    std::vector<stp_shape_representation*> reps;  // reps[0] is the top
    std::vector<std::vector<MapLink>> links;
    std::vector<uint32_t> order;                  // each representation before every one it places
};

MapGraph map_graph(stp_shape_representation* top)
{
    MapGraph g;
    std::unordered_map<const stp_shape_representation*, uint32_t> index;
    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state;
    auto indexOf = [&](stp_shape_representation* rep) {
        const auto [at, fresh] = index.emplace(rep, static_cast<uint32_t>(g.reps.size()));
        if (fresh) {
            g.reps.push_back(rep);
            g.links.emplace_back();
            state.push_back(kNew);
        }
        return at->second;
    };
    auto open = [&](uint32_t r) {
        state[r] = kOpen;
        SetOfstp_representation_item* items = g.reps[r]->get_items();
        const uint32_t count = items ? items->count() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            auto* mapped = kest_as<stp_mapped_item>(items->get(i));
            stp_representation_map* map = map_of(mapped);
            auto* inner = kest_as<stp_shape_representation>(map ? kest_ref(map, map->mapped_representation) : nullptr);
            if (!inner) continue;
            MapLink link;
            link.item = mapped;
            link.inner = indexOf(inner);
            link.fault = map_transform(&link.move, mapped, map, &link.faultItem);
            g.links[r].push_back(link);
        }
    };
    indexOf(top);
    open(0);
    std::vector<std::pair<uint32_t, size_t>> stack{{0, 0}};  // a representation, its next link
    while (!stack.empty()) {
        auto& [r, next] = stack.back();
        if (next == g.links[r].size()) {
            state[r] = kDone;
            g.order.push_back(r);
            stack.pop_back();
            continue;
        }
        MapLink& link = g.links[r][next++];
        if (state[link.inner] == kOpen) {
            link.closesCycle = true;
        } else if (state[link.inner] == kNew) {
            open(link.inner);
            stack.emplace_back(link.inner, 0);
        }
    }
    std::reverse(g.order.begin(), g.order.end());
    return g;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A count for a message: "more than N" where it ran past the 64-bit range.
std::string count_text(uint64_t n) { return n == UINT64_MAX ? "more than " + std::to_string(n) : std::to_string(n); }

class PlacementWalk {
public:
    PlacementWalk(stp_shape_representation* top, const ShapeProducts& products)
        : graph_(map_graph(top)), products_(products), topProduct_(productOf(top)),
          topUnit_(kest_rep_unit(top, kVornQuantityLength))
    {
        const size_t n = graph_.reps.size();
        bodies_.resize(n);
        for (size_t r = 0; r < n; ++r) bodies_[r] = own_bodies(graph_.reps[r]);
        // Which representations lead to bodies, from the last placed up: the walk leaves the others out.
        reaches_.assign(n, false);
        for (size_t k = n; k-- > 0;) {
            const uint32_t r = graph_.order[k];
            bool reaches = !bodies_[r].empty();
            for (const MapLink& link : graph_.links[r]) reaches = reaches || (!link.closesCycle && reaches_[link.inner]);
            reaches_[r] = reaches;
        }
        // The chains from the top to each representation: how often the walk places it.
        std::vector<uint64_t> chains(n, 0);
        chains[0] = 1;
        for (uint32_t r : graph_.order) {
            for (const MapLink& link : graph_.links[r]) {
                if (!link.closesCycle) chains[link.inner] = saturating_add(chains[link.inner], chains[r]);
            }
        }
        for (size_t r = 1; r < n; ++r) {
            if (reaches_[r]) followed_ = saturating_add(followed_, chains[r]);
            if (!bodies_[r].empty()) bodyPlacements_ = saturating_add(bodyPlacements_, chains[r]);
        }
    }

    // The placements the walk follows (those of representations that lead to no body left out),
    // counted before any is, and those of representations holding bodies.
    uint64_t followed() const { return followed_; }
    uint64_t bodyPlacements() const { return bodyPlacements_; }

    stp_shape_representation* rep(uint32_t r) const { return graph_.reps[r]; }

    // Every placement of a representation holding bodies, in the order of a walk of the maps depth
    // first in item order (so those of one depth keep the order of a walk level by level).
    std::vector<Placement> run() const
    {
        std::vector<Placement> all;
        struct Frame {
            uint32_t rep;
            size_t next;
            Placement at;
        };
        std::vector<Frame> stack;
        Placement top;
        top.shape = graph_.reps[0];
        stack.push_back({0, 0, top});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == graph_.links[frame.rep].size()) {
                stack.pop_back();
                continue;
            }
            const MapLink& link = graph_.links[frame.rep][frame.next++];
            if (link.closesCycle || !reaches_[link.inner]) continue;
            const Placement& up = frame.at;
            Placement p;
            p.shape = graph_.reps[link.inner];
            p.via = link.item;
            p.depth = up.depth + 1;
            const VornObject* product = productOf(p.shape);
            p.otherProduct = up.otherProduct || (product && product != topProduct_);
            p.otherUnit = up.otherUnit || unitOf(link.inner) != topUnit_;
            if (up.fault != KestPlacementFault::None) {
                p.fault = up.fault;
                p.faultItem = up.faultItem;
            } else if (link.fault != KestPlacementFault::None) {
                p.fault = link.fault;
                p.faultItem = link.faultItem;
            } else {
                vorn_transform_multiply(&p.place, up.depth ? &up.place : nullptr, &link.move);
            }
            p.bodies = &bodies_[link.inner];
            if (!p.bodies->empty()) all.push_back(p);
            stack.push_back({link.inner, 0, p});  // `frame` may move now
        }
        return all;
    }

    // The mapped items that close a cycle of maps back to a representation that leads to bodies:
    // the file asks for those bodies again and again, and they are placed once.
    std::vector<const MapLink*> cyclesToBodies() const
    {
        std::vector<const MapLink*> found;
        for (const std::vector<MapLink>& links : graph_.links) {
            for (const MapLink& link : links) {
                if (link.closesCycle && reaches_[link.inner]) found.push_back(&link);
            }
        }
        return found;
    }

private:
    const VornObject* productOf(const stp_representation* shape) const
    {
        const auto found = products_.find(shape);
        return found == products_.end() ? nullptr : found->second;
    }

    VornUnitId unitOf(uint32_t r) const
    {
        if (units_.empty()) {
            units_.resize(graph_.reps.size());
            for (size_t k = 0; k < graph_.reps.size(); ++k) units_[k] = kest_rep_unit(graph_.reps[k], kVornQuantityLength);
        }
        return units_[r];
    }

    MapGraph graph_;
    const ShapeProducts& products_;
    const VornObject* topProduct_;
    VornUnitId topUnit_;
    std::vector<std::vector<VornObject*>> bodies_;
    std::vector<bool> reaches_;
    mutable std::vector<VornUnitId> units_;
    uint64_t followed_ = 0;
    uint64_t bodyPlacements_ = 0;
};

// Why a placing item gives no rigid motion, for a message.
std::string fault_text(KestPlacementFault fault, VornObject* item)
{
    char text[160];
    const unsigned long id = kest_id(item);
    switch (fault) {
    case KestPlacementFault::Scaled: {
        auto* op = kest_as<stp_cartesian_transformation_operator>(item);
        std::snprintf(text, sizeof text, "#%lu places it at scale %s", id, number_apart(op ? op->scale : 0.0, 1.0).c_str());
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
    const PlacementWalk walk(top, products);
    // Counted before any is followed: a few lines of maps of maps can ask for more than any part holds.
    if (walk.followed() > kMaxMapPlacements) {
        found.refusal = "Shape #" + std::to_string(kest_id(top)) + " places shape representations " +
                        count_text(walk.followed()) + " times through nested mapped items (" +
                        count_text(walk.bodyPlacements()) + " of them holding solids): more than the " +
                        std::to_string(kMaxMapPlacements) + " placements a run follows, so the part is not sliced";
        return found;
    }
    const std::vector<Placement> all = walk.run();
    // The body sliced stands where the first of the shortest chains that reach its shape puts it (the
    // one it was found by).
    const Placement* own = nullptr;
    if (sliced != top) {
        for (const Placement& p : all) {
            if (p.shape == sliced && (!own || p.depth < own->depth)) own = &p;
        }
        // An assembly's component: the other placements are other parts.
        if (!own || own->otherProduct) return found;
    }
    for (const MapLink* link : walk.cyclesToBodies()) {
        found.refused.push_back("Mapped item #" + std::to_string(kest_id(link->item)) + " places shape #" +
                                std::to_string(kest_id(walk.rep(link->inner))) +
                                ", which holds that item through maps (a cycle): the solids it would place again "
                                "are not sliced");
    }
    VornTransform toSliced;
    if (own && own->fault == KestPlacementFault::None) vorn_transform_invert(&toSliced, &own->place);
    std::set<PlaceKey> met{place_key(sliced, own ? own->place : VornTransform())};
    std::unordered_set<const stp_representation*> refused;
    for (const Placement& p : all) {
        if (&p == own || p.otherProduct || skip.count(p.shape)) continue;
        const std::vector<VornObject*>& bodies = *p.bodies;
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
