// The shape representations that are forms of one part: ties without a transformation and shared definitions.
#include "app/same_part_shapes.h"

#include <unordered_map>
#include <vector>

#include "app/design_instances.h"
#include "kest/kest_access.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_characterized_definition.h"
#include "merlo/classes/core/stp_manifold_solid_brep.h"
#include "merlo/classes/core/stp_property_definition.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_representation_or_representation_reference.h"
#include "merlo/classes/core/stp_representation_relationship.h"
#include "merlo/classes/core/stp_representation_relationship_with_transformation.h"
#include "merlo/classes/core/stp_represented_definition.h"
#include "merlo/classes/core/stp_shape_definition_representation.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "merlo/classes/core/stp_tessellated_shell.h"
#include "merlo/classes/core/stp_tessellated_solid.h"

namespace {

using Ties = std::unordered_map<const stp_representation*, std::vector<const stp_representation*>>;

// Records the tie at both ends, so a walk started from either one reaches the other. A reference
// that resolves to nothing, or a representation related to itself, adds no tie. A pair tied twice
// is listed twice, which does no harm because spread passes over what is already marked.
void tie(Ties& ties, const stp_representation* a, const stp_representation* b)
{
    if (!a || !b || a == b) return;
    ties[a].push_back(b);
    ties[b].push_back(a);
}

// Representations tied by relationships without a transformation: one frame, one part. A relationship
// with a transformation places another part (an assembly's component).
Ties untransformed_ties(VornDesign* design)
{
    Ties ties;
    for_each_instance<stp_representation_relationship>(design, [&](stp_representation_relationship* rel) {
        if (kest_isa(rel, &stp_representation_relationship_with_transformation::s_type)) return;
        tie(ties, kest_as<stp_representation>(kest_select_entity(kest_ref(rel, rel->rep_1))),
            kest_as<stp_representation>(kest_select_entity(kest_ref(rel, rel->rep_2))));
    });
    return ties;
}

// Marks `from` and every representation tied to it that is not marked yet.
template <class Mark>
void spread(const Ties& ties, const stp_representation* from, Mark mark)
{
    // `mark` must answer true only the first time it sees a representation: that is what ends the
    // walk when ties form a ring. A start that is already marked ends it at once.
    if (!mark(from)) return;
    std::vector<const stp_representation*> todo{from};
    while (!todo.empty()) {
        const stp_representation* rep = todo.back();
        todo.pop_back();
        const auto found = ties.find(rep);
        if (found == ties.end()) continue;
        for (const stp_representation* other : found->second) {
            // Marked as it is pushed, so no representation enters the list twice.
            if (mark(other)) todo.push_back(other);
        }
    }
}

}  // namespace

std::unordered_set<const stp_representation*> same_part_shapes(VornDesign* design, stp_representation* shape)
{
    std::unordered_set<const stp_representation*> part;
    if (!shape) return {shape};
    Ties ties = untransformed_ties(design);
    // Representations of one definition: each tied to the first met.
    std::unordered_map<const VornObject*, const stp_representation*> firstOf;
    for_each_instance<stp_shape_definition_representation>(design, [&](stp_shape_definition_representation* sdr) {
        const VornObject* definition = kest_select_entity(kest_ref(sdr, sdr->definition));
        const stp_representation* rep = kest_ref(sdr, sdr->used_representation);
        if (!definition || !rep) return;
        // emplace leaves an earlier entry in place and returns it, so every later representation
        // is tied to the first one. Three representations A, B and C of one definition give the
        // ties A-B and A-C, enough for the walk to reach all three; A's tie to itself is dropped
        // by tie.
        const auto first = firstOf.emplace(definition, rep).first;
        tie(ties, first->second, rep);
    });
    spread(ties, shape, [&](const stp_representation* rep) { return part.insert(rep).second; });
    return part;
}

// Shared definitions are not followed here, so the answer is never wider than that of
// same_part_shapes. A null shape gives an empty set.
std::unordered_set<const stp_representation*> same_frame_shapes(VornDesign* design, stp_representation* shape)
{
    std::unordered_set<const stp_representation*> frame;
    if (!shape) return frame;
    spread(untransformed_ties(design), shape, [&](const stp_representation* rep) { return frame.insert(rep).second; });
    return frame;
}

ShapeProducts shape_products(VornDesign* design)
{
    ShapeProducts products;
    // Gathered once, before the walk over the definitions, to keep the whole linear.
    const Ties ties = untransformed_ties(design);
    for_each_instance<stp_shape_definition_representation>(design, [&](stp_shape_definition_representation* sdr) {
        // The shape is a property of the product's definition: two properties of one definition are
        // one product.
        VornObject* property = kest_select_entity(kest_ref(sdr, sdr->definition));
        auto* shape = kest_as<stp_property_definition>(property);
        const VornObject* definition = shape ? kest_select_entity(kest_ref(shape, shape->definition)) : nullptr;
        // Properties #10 and #11 that both describe definition #5 both yield #5, so their shapes
        // compare as one product. A property whose definition does not resolve stands for itself.
        const VornObject* product = definition ? definition : property;
        const stp_representation* rep = kest_ref(sdr, sdr->used_representation);
        if (!product || !rep) return;
        // emplace refuses a representation that already has a product, so the first one met stays.
        // If A and B are tied and A was given product P, a later entry giving B product Q changes
        // nothing: B was marked with P in A's walk.
        spread(ties, rep, [&](const stp_representation* r) { return products.emplace(r, product).second; });
    });
    return products;
}

bool holds_only_tessellated_bodies(stp_shape_representation* shape)
{
    SetOfstp_representation_item* items = shape ? shape->get_items() : nullptr;
    bool any = false;
    for (uint32_t i = 0; items && i < items->count(); ++i) {
        VornObject* item = items->get(i);
        // One B-rep decides the answer wherever it stands in the set, even after tessellated
        // items.
        if (kest_isa(item, &stp_manifold_solid_brep::s_type)) return false;
        any = any || kest_isa(item, &stp_tessellated_solid::s_type) || kest_isa(item, &stp_tessellated_shell::s_type);
    }
    // Items of other kinds are passed over, so a shape holding only those, or no items, answers
    // false.
    return any;
}
