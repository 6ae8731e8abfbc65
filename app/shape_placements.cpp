// How a file places a shape representation in others: the placements that change its size.
#include "app/shape_placements.h"

#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/design_instances.h"
#include "kest/kest_access.h"
#include "merlo/classes/c/stp_cartesian_transformation_operator.h"
#include "merlo/classes/core/stp_item_defined_transformation.h"
#include "merlo/classes/core/stp_mapped_item.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_representation_map.h"
#include "merlo/classes/core/stp_representation_or_representation_reference.h"
#include "merlo/classes/core/stp_representation_relationship.h"
#include "merlo/classes/core/stp_representation_relationship_with_transformation.h"
#include "merlo/classes/core/stp_transformation.h"

namespace {

// The scale of a transformation operator when it is not 1 (within rounding), else 0. An item that is
// no such operator (an axis placement) places rigidly.
double scale_of(VornObject* item)
{
    auto* op = kest_as<stp_cartesian_transformation_operator>(item);
    if (!op || !kest_real_usable(op->scale)) return 0.0;
    return std::fabs(op->scale - 1.0) > 1e-9 ? op->scale : 0.0;
}

void keep_first(VornObject* op, double scale, VornObject*& found, double& found_scale)
{
    if (!op || scale == 0.0 || (found && kest_id(found) <= kest_id(op))) return;
    found = op;
    found_scale = scale;
}

stp_representation* rep_of(VornObject* holder, stp_representation_or_representation_reference*& field)
{
    return kest_as<stp_representation>(kest_select_entity(kest_ref(holder, field)));
}

// `shape` and the representations tied to it by relationships without a transformation (a part's
// shape given by one representation whose solid another holds): they share one frame.
std::unordered_set<const stp_representation*> same_frame(VornDesign* design, stp_representation* shape)
{
    std::unordered_set<const stp_representation*> reps{shape};
    std::vector<std::pair<stp_representation*, stp_representation*>> ties;
    for_each_instance<stp_representation_relationship>(design, [&](stp_representation_relationship* rel) {
        if (kest_isa(rel, &stp_representation_relationship_with_transformation::s_type)) return;
        stp_representation* a = rep_of(rel, rel->rep_1);
        stp_representation* b = rep_of(rel, rel->rep_2);
        if (a && b) ties.emplace_back(a, b);
    });
    // Chains of such ties are short; each round is one pass over them.
    constexpr int kMaxRounds = 8;
    for (int round = 0; round < kMaxRounds; ++round) {
        const size_t before = reps.size();
        for (const auto& [a, b] : ties) {
            if (reps.count(a) || reps.count(b)) {
                reps.insert(a);
                reps.insert(b);
            }
        }
        if (reps.size() == before) break;
    }
    return reps;
}

}  // namespace

VornObject* scaled_placement(VornDesign* design, stp_representation* shape, double* scale)
{
    VornObject* found = nullptr;
    double found_scale = 1.0;
    if (!shape) return nullptr;
    const std::unordered_set<const stp_representation*> frame = same_frame(design, shape);
    for_each_instance<stp_mapped_item>(design, [&](stp_mapped_item* item) {
        stp_representation_map* map = kest_ref(item, item->mapping_source);
        stp_representation* mapped = map ? kest_ref(map, map->mapped_representation) : nullptr;
        if (!frame.count(kest_as<stp_representation>(mapped))) return;
        VornObject* target = kest_ref(item, item->mapping_target);
        keep_first(target, scale_of(target), found, found_scale);
    });
    for_each_instance<stp_representation_relationship_with_transformation>(
        design, [&](stp_representation_relationship_with_transformation* rel) {
            if (!frame.count(rep_of(rel, rel->rep_1)) && !frame.count(rep_of(rel, rel->rep_2))) return;
            VornObject* transformation = kest_select_entity(kest_ref(rel, rel->transformation_operator));
            auto* idt = kest_as<stp_item_defined_transformation>(transformation);
            if (!idt) return;
            for (VornObject* item : {static_cast<VornObject*>(kest_ref(idt, idt->transform_item_1)),
                                     static_cast<VornObject*>(kest_ref(idt, idt->transform_item_2))})
                keep_first(item, scale_of(item), found, found_scale);
        });
    if (found && scale) *scale = found_scale;
    return found;
}
