// Which item of a STEP file a run slices: the first solid, looked for across all shape representations.
#pragma once

#include <unordered_set>
#include <vector>

class VornDesign;
class VornObject;
class stp_representation;
class stp_shape_representation;

// A shape representation and one of its items.
struct ShapeItem {
    stp_shape_representation* shape = nullptr;
    VornObject* item = nullptr;
    // The representation looked in for it: `shape` itself, or one whose mapped items led to `shape`
    // (the part's, when it keeps its bodies in representations of their own); null when not known.
    stp_shape_representation* top = nullptr;
};

// The design's shape_representation instances (subtypes too) in cursor order: newest entries first.
std::vector<stp_shape_representation*> design_shapes(VornDesign* design);

// The shapes a run of a file without a solid tries, in that order: design_shapes, with the shapes
// of shape aspects (a face or feature of the part that a writer also gives on its own) after all
// others, so that the part's own surfaces are sliced whatever order the file lists them in.
std::vector<stp_shape_representation*> shapes_without_solid(VornDesign* design);

// The first solid item (kest_is_solid_item) of the shape's items, or null; a tessellated solid
// naming a B-rep of the same shape gives way to it.
VornObject* first_solid_item(stp_shape_representation* shape);

// The B-reps and tessellated solids of the shape other than `sliced` (itself one of them; none
// otherwise), in the shape's order: the further bodies of a part written as several solids in one
// representation (a tessellated solid naming a B-rep of the shape is that body again, not among them).
std::vector<VornObject*> other_solid_items(stp_shape_representation* shape, VornObject* sliced);

// A B-rep or a tessellated solid that names no B-rep (one that does is that body again): a body of its own.
bool is_own_body(VornObject* item);

// The shape's items that are bodies of their own (is_own_body), in the shape's order.
std::vector<VornObject*> own_bodies(stp_shape_representation* shape);

// The bodies (B-reps and tessellated solids) that other shape representations of the same part hold, by
// the shapes' entity ids, each with its shape: a part written as one body per representation, tied to
// `sliced` without a transformation or given as its product's shape again (same_part_shapes). Only
// when `item`, the body sliced, is one; shapes of only tessellated bodies (copies in triangles), shapes
// in another length unit, bodies already met and tessellated solids naming a B-rep do not count.
// The shapes in another length unit (or without one) that hold bodies not yet met go to `other_unit`
// when given: bodies of the part that are not sliced.
std::vector<ShapeItem> same_part_bodies(VornDesign* design, stp_shape_representation* sliced, VornObject* item,
                                        std::vector<stp_shape_representation*>* other_unit = nullptr);

// The shape representations besides `sliced` (by entity id) that hold a B-rep or tessellated solid
// of their own: the other parts of an assembly (or bodies kept apart), not sliced by a run. Bodies `sliced` also holds,
// and tessellated solids naming a B-rep, do not count; nor do the shapes of only tessellated bodies
// that give the same part as `sliced` (same_part_shapes): those go to `copies` when given; nor do the
// shapes whose bodies same_part_bodies joins to the part, nor those in `joined` (when given).
std::vector<stp_shape_representation*> other_shapes_with_bodies(
    VornDesign* design, stp_shape_representation* sliced, std::vector<stp_shape_representation*>* copies = nullptr,
    const std::unordered_set<const stp_representation*>* joined = nullptr);

// The first solid item of the first shape representation (subtypes too; by entity id) that has one,
// itself or through its mapped items, with the representation holding it and the one looked in (`top`:
// the same, unless the solid was found another way); all null when the file
// holds no solid. A tessellated solid that names
// the B-rep it approximates gives way to that B-rep, when a shape representation holds it; a shape of
// only tessellated bodies gives way to the first (by id) of the same part's shapes whose first solid
// is a B-rep (a writer's copy in triangles written before the exact part).
ShapeItem find_first_solid(VornDesign* design);
