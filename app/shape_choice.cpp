// Which item of a STEP file a run slices: solids before open surface models, wireframes and placements.
#include "app/shape_choice.h"

#include <algorithm>
#include <unordered_set>

#include "app/design_instances.h"
#include "app/mapped_bodies.h"
#include "app/same_part_shapes.h"
#include "kest/kest_access.h"
#include "kest/kest_solid_item.h"
#include "kest/kest_units.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_characterized_definition.h"
#include "merlo/classes/core/stp_manifold_solid_brep.h"
#include "merlo/classes/core/stp_property_definition.h"
#include "merlo/classes/core/stp_represented_definition.h"
#include "merlo/classes/core/stp_shape_aspect.h"
#include "merlo/classes/core/stp_shape_definition_representation.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "merlo/classes/core/stp_tessellated_solid.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"

namespace {

// Tells the tessellated solids of a shape that name a B-rep the shape also holds: the same body
// twice, the B-rep being the exact one. The shape's B-reps are gathered once, when first asked.
class TwinFinder {
public:
    explicit TwinFinder(SetOfstp_representation_item* items) : items_(items) {}
    bool isTwin(VornObject* item)
    {
        auto* tessellated = kest_as<stp_tessellated_solid>(item);
        stp_manifold_solid_brep* link = tessellated ? tessellated->geometric_link : nullptr;
        if (!link || !items_) return false;
        if (!gathered_) {
            for (uint32_t i = 0; i < items_->count(); ++i) {
                if (auto* brep = kest_as<stp_manifold_solid_brep>(items_->get(i))) breps_.insert(brep);
            }
            gathered_ = true;
        }
        return breps_.count(link) != 0;
    }

private:
    SetOfstp_representation_item* items_;
    std::unordered_set<const stp_manifold_solid_brep*> breps_;
    bool gathered_ = false;
};

}  // namespace

VornObject* first_solid_item(stp_shape_representation* shape)
{
    if (!shape) return nullptr;
    SetOfstp_representation_item* items = shape->get_items();
    // An item missing from the file may be the solid itself: a later one found instead is no whole part.
    if (items) kest_note_missing(items);
    TwinFinder twins(items);
    const uint32_t count = items ? items->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        VornObject* item = items->get(i);
        if (kest_is_solid_item(item) && !twins.isTwin(item)) return item;
    }
    return nullptr;
}

namespace {

// A B-rep or tessellated solid: a body of its own, where a closed shell or surface model beside a
// solid is more often another form of it.
bool is_body(VornObject* item)
{
    return kest_isa(item, &stp_manifold_solid_brep::s_type) || kest_isa(item, &stp_tessellated_solid::s_type);
}

}  // namespace

std::vector<VornObject*> other_solid_items(stp_shape_representation* shape, VornObject* sliced)
{
    std::vector<VornObject*> others;
    if (!is_body(sliced)) return others;
    SetOfstp_representation_item* items = shape ? shape->get_items() : nullptr;
    TwinFinder twins(items);
    const uint32_t count = items ? items->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        VornObject* item = items->get(i);
        if (item && item != sliced && is_body(item) && !twins.isTwin(item)) others.push_back(item);
    }
    return others;
}

bool is_own_body(VornObject* item)
{
    auto* tessellated = kest_as<stp_tessellated_solid>(item);
    return is_body(item) && !(tessellated && tessellated->geometric_link);
}

std::vector<VornObject*> own_bodies(stp_shape_representation* shape)
{
    std::vector<VornObject*> bodies;
    SetOfstp_representation_item* items = shape ? shape->get_items() : nullptr;
    for (uint32_t i = 0; items && i < items->count(); ++i) {
        if (VornObject* item = items->get(i); is_own_body(item)) bodies.push_back(item);
    }
    return bodies;
}

namespace {

// A shape of the part `sliced` is whose bodies are more of that part (not a copy in triangles).
bool holds_more_of_part(stp_shape_representation* shape, stp_shape_representation* sliced,
                        const std::unordered_set<const stp_representation*>& part)
{
    return shape != sliced && part.count(shape) && !holds_only_tessellated_bodies(shape);
}

// Such a shape in the same length unit, so that its facets join the part's as they are.
bool adds_bodies_to_part(stp_shape_representation* shape, stp_shape_representation* sliced,
                         const std::unordered_set<const stp_representation*>& part)
{
    return holds_more_of_part(shape, sliced, part) &&
           kest_rep_unit(shape, kVornQuantityLength) == kest_rep_unit(sliced, kVornQuantityLength);
}

std::unordered_set<const VornObject*> items_of(stp_shape_representation* shape)
{
    std::unordered_set<const VornObject*> held;
    if (SetOfstp_representation_item* items = shape ? shape->get_items() : nullptr) {
        for (uint32_t i = 0; i < items->count(); ++i) held.insert(items->get(i));
    }
    return held;
}

std::vector<stp_shape_representation*> shapes_by_id(VornDesign* design)
{
    std::vector<stp_shape_representation*> shapes = design_shapes(design);
    std::sort(shapes.begin(), shapes.end(),
              [](stp_shape_representation* a, stp_shape_representation* b) { return kest_id(a) < kest_id(b); });
    return shapes;
}

}  // namespace

std::vector<ShapeItem> same_part_bodies(VornDesign* design, stp_shape_representation* sliced, VornObject* item,
                                        std::vector<stp_shape_representation*>* other_unit)
{
    std::vector<ShapeItem> bodies;
    if (!design || !sliced || !is_body(item)) return bodies;
    const std::unordered_set<const stp_representation*> part = same_part_shapes(design, sliced);
    if (part.size() < 2) return bodies;
    std::unordered_set<const VornObject*> met = items_of(sliced);
    std::vector<stp_shape_representation*> unjoined;
    for (stp_shape_representation* shape : shapes_by_id(design)) {
        if (!holds_more_of_part(shape, sliced, part)) continue;
        if (!adds_bodies_to_part(shape, sliced, part)) {
            unjoined.push_back(shape);
            continue;
        }
        for (VornObject* body : own_bodies(shape)) {
            if (met.insert(body).second) bodies.push_back({shape, body});
        }
    }
    // Told after every joined body is met: a body written in both units is sliced once, and not lost.
    for (stp_shape_representation* shape : unjoined) {
        const std::vector<VornObject*> held = own_bodies(shape);
        const bool unmet = std::any_of(held.begin(), held.end(), [&](VornObject* body) { return !met.count(body); });
        if (unmet && other_unit) other_unit->push_back(shape);
    }
    return bodies;
}

std::vector<stp_shape_representation*> other_shapes_with_bodies(
    VornDesign* design, stp_shape_representation* sliced, std::vector<stp_shape_representation*>* copies,
    const std::unordered_set<const stp_representation*>* joined)
{
    std::unordered_set<const stp_representation*> part;  // gathered when a shape with a body is first met
    bool partGathered = false;
    auto partOfSliced = [&]() -> const std::unordered_set<const stp_representation*>& {
        if (!partGathered) part = same_part_shapes(design, sliced), partGathered = true;
        return part;
    };
    const std::unordered_set<const VornObject*> slicedItems = items_of(sliced);
    std::vector<stp_shape_representation*> shapes;
    for (stp_shape_representation* shape : shapes_by_id(design)) {
        const bool passed = shape == sliced || (joined && joined->count(shape));
        SetOfstp_representation_item* items = passed ? nullptr : shape->get_items();
        const uint32_t count = items ? items->count() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            VornObject* item = items->get(i);
            if (!is_own_body(item) || slicedItems.count(item)) continue;
            if (sliced && holds_only_tessellated_bodies(shape) && partOfSliced().count(shape)) {
                if (copies) copies->push_back(shape);
            } else if (!sliced || !adds_bodies_to_part(shape, sliced, partOfSliced())) {
                shapes.push_back(shape);
            }
            break;
        }
    }
    return shapes;
}

std::vector<stp_shape_representation*> design_shapes(VornDesign* design)
{
    std::vector<stp_shape_representation*> shapes;
    VornDomain* domain = vorn_type_domain(&stp_shape_representation::s_type);
    if (!design || !domain) return shapes;
    VornCursor cursor;
    cursor.sectionKind(0);
    cursor.domain(domain);
    cursor.traverse(design);
    while (VornObject* object = cursor.next()) {
        auto* shape = static_cast<stp_shape_representation*>(vorn_cast(object, &stp_shape_representation::s_type));
        if (!shape) break;
        shapes.push_back(shape);
    }
    return shapes;
}

std::vector<stp_shape_representation*> shapes_without_solid(VornDesign* design)
{
    std::unordered_set<const stp_representation*> aspects;
    for_each_instance<stp_shape_definition_representation>(design, [&](stp_shape_definition_representation* sdr) {
        // A product's shape is a property_definition too (product_definition_shape), of its definition.
        auto* property = kest_as<stp_property_definition>(kest_select_entity(kest_ref(sdr, sdr->definition)));
        if (!property || !kest_isa(kest_select_entity(kest_ref(property, property->definition)), &stp_shape_aspect::s_type))
            return;
        if (const stp_representation* rep = kest_ref(sdr, sdr->used_representation)) aspects.insert(rep);
    });
    std::vector<stp_shape_representation*> shapes = design_shapes(design);
    if (!aspects.empty()) {
        std::stable_partition(shapes.begin(), shapes.end(),
                              [&](stp_shape_representation* shape) { return !aspects.count(shape); });
    }
    return shapes;
}

namespace {

// The exact B-rep that a tessellated solid says it approximates, with the shape representation
// that holds it; `found` itself when it names none or none of the shapes holds it. AP242 writers
// put their own triangles beside the B-rep, often in a representation written first: those
// facets are theirs, at a tolerance we do not know, where the B-rep is faceted at the run's own.
ShapeItem exact_solid_of(const ShapeItem& found, const std::vector<stp_shape_representation*>& shapes)
{
    auto* tessellated = kest_as<stp_tessellated_solid>(found.item);
    stp_manifold_solid_brep* link = tessellated ? tessellated->geometric_link : nullptr;
    if (!link) return found;
    for (stp_shape_representation* shape : shapes) {
        SetOfstp_representation_item* items = shape->get_items();
        const uint32_t count = items ? items->count() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            VornObject* item = items->get(i);
            if (kest_as<stp_manifold_solid_brep>(item) == link) return ShapeItem{shape, item};
        }
    }
    return found;
}

// The exact B-rep of the part whose copy in triangles `found` is: the first solid of the first shape
// (by id, `shapes` sorted so) of the same part whose first solid is a B-rep; `found` itself when it
// holds more than tessellated bodies or the part has no such shape.
ShapeItem exact_form_of(VornDesign* design, const ShapeItem& found, const std::vector<stp_shape_representation*>& shapes)
{
    if (!found.item || !holds_only_tessellated_bodies(found.shape)) return found;
    const std::unordered_set<const stp_representation*> part = same_part_shapes(design, found.shape);
    if (part.size() < 2) return found;
    for (stp_shape_representation* shape : shapes) {
        if (shape == found.shape || !part.count(shape)) continue;
        VornObject* item = first_solid_item(shape);
        if (kest_isa(item, &stp_manifold_solid_brep::s_type)) return ShapeItem{shape, item};
    }
    return found;
}

}  // namespace

namespace {

// The first solid of `shape`, else the first solid that one of its mapped items reaches (a writer
// that keeps the body in a representation of its own and places it by a map), with the shape
// representation holding it: the part is the one written first either way. Level by level, each
// representation once: maps nest as deep as the file has representations. `barren` holds the
// representations known to reach no solid; those this search finds so join them.
ShapeItem solid_reached_from(stp_shape_representation* shape,
                             std::unordered_set<const stp_shape_representation*>& barren)
{
    std::vector<stp_shape_representation*> todo{shape};
    std::unordered_set<const stp_shape_representation*> seen;
    while (!todo.empty()) {
        std::vector<stp_shape_representation*> next;
        for (stp_shape_representation* rep : todo) {
            if (barren.count(rep) || !seen.insert(rep).second) continue;
            if (VornObject* item = first_solid_item(rep)) return ShapeItem{rep, item, shape};
            SetOfstp_representation_item* items = rep->get_items();
            const uint32_t count = items ? items->count() : 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (stp_shape_representation* inner = mapped_shape(items->get(i))) next.push_back(inner);
            }
        }
        todo.swap(next);
    }
    barren.insert(seen.begin(), seen.end());
    return ShapeItem{};
}

}  // namespace

ShapeItem find_first_solid(VornDesign* design)
{
    // The cursor walks the newest entries first; "first" is the representation written first, the
    // one with the lowest entity id (CAD systems write feature bodies after the part they shape).
    // Shapes written after the one chosen are not looked into: an item missing from one of them
    // could not have been the part.
    std::vector<stp_shape_representation*> shapes = design_shapes(design);
    std::stable_sort(shapes.begin(), shapes.end(),
                     [](stp_shape_representation* a, stp_shape_representation* b) { return kest_id(a) < kest_id(b); });
    ShapeItem found;
    std::unordered_set<const stp_shape_representation*> barren;
    for (stp_shape_representation* shape : shapes) {
        found = solid_reached_from(shape, barren);
        if (found.item) break;
    }
    const ShapeItem reached = found;
    found = exact_form_of(design, exact_solid_of(found, shapes), shapes);
    // Another shape's body was not reached from the one looked in.
    if (found.shape != reached.shape) found.top = nullptr;
    return found;
}
