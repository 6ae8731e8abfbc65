// How a file places a shape representation in others: the placements that change its size.
#include "app/shape_placements.h"

#include <cmath>
#include <unordered_set>

#include "app/design_instances.h"
#include "app/same_part_shapes.h"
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

}  // namespace

VornObject* scaled_placement(VornDesign* design, stp_representation* shape, double* scale)
{
    VornObject* found = nullptr;
    double found_scale = 1.0;
    if (!shape) return nullptr;
    // Representations tied to it without a transformation share its frame (a part's shape given by
    // one representation whose solid another holds).
    const std::unordered_set<const stp_representation*> frame = same_frame_shapes(design, shape);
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
