// The shape representations that are forms of one part: ties without a transformation and shared definitions.
#include "app/same_part_shapes.h"

#include <unordered_map>
#include <vector>

#include "app/design_instances.h"
#include "kest/kest_access.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_manifold_solid_brep.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_representation_or_representation_reference.h"
#include "merlo/classes/core/stp_representation_relationship.h"
#include "merlo/classes/core/stp_representation_relationship_with_transformation.h"
#include "merlo/classes/core/stp_represented_definition.h"
#include "merlo/classes/core/stp_shape_definition_representation.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "merlo/classes/core/stp_tessellated_shell.h"
#include "merlo/classes/core/stp_tessellated_solid.h"

std::unordered_set<const stp_representation*> same_part_shapes(VornDesign* design, stp_representation* shape)
{
    std::unordered_set<const stp_representation*> part{shape};
    if (!shape) return part;
    std::unordered_map<const stp_representation*, std::vector<const stp_representation*>> ties;
    auto tie = [&](const stp_representation* a, const stp_representation* b) {
        if (!a || !b || a == b) return;
        ties[a].push_back(b);
        ties[b].push_back(a);
    };
    // A relationship with a transformation places another part (an assembly's component).
    for_each_instance<stp_representation_relationship>(design, [&](stp_representation_relationship* rel) {
        if (kest_isa(rel, &stp_representation_relationship_with_transformation::s_type)) return;
        tie(kest_as<stp_representation>(kest_select_entity(kest_ref(rel, rel->rep_1))),
            kest_as<stp_representation>(kest_select_entity(kest_ref(rel, rel->rep_2))));
    });
    // Representations of one definition: each tied to the first met.
    std::unordered_map<const VornObject*, const stp_representation*> firstOf;
    for_each_instance<stp_shape_definition_representation>(design, [&](stp_shape_definition_representation* sdr) {
        const VornObject* definition = kest_select_entity(kest_ref(sdr, sdr->definition));
        const stp_representation* rep = kest_ref(sdr, sdr->used_representation);
        if (!definition || !rep) return;
        const auto first = firstOf.emplace(definition, rep).first;
        tie(first->second, rep);
    });
    std::vector<const stp_representation*> todo{shape};
    while (!todo.empty()) {
        const stp_representation* rep = todo.back();
        todo.pop_back();
        const auto found = ties.find(rep);
        if (found == ties.end()) continue;
        for (const stp_representation* other : found->second) {
            if (part.insert(other).second) todo.push_back(other);
        }
    }
    return part;
}

bool holds_only_tessellated_bodies(stp_shape_representation* shape)
{
    SetOfstp_representation_item* items = shape ? shape->get_items() : nullptr;
    bool any = false;
    for (uint32_t i = 0; items && i < items->count(); ++i) {
        VornObject* item = items->get(i);
        if (kest_isa(item, &stp_manifold_solid_brep::s_type)) return false;
        any = any || kest_isa(item, &stp_tessellated_solid::s_type) || kest_isa(item, &stp_tessellated_shell::s_type);
    }
    return any;
}
