// The shape representations that are forms of one part: an exact B-rep and a tessellated copy that a
// writer gives of it for viewers are the same part, to be sliced once.
#pragma once

#include <unordered_map>
#include <unordered_set>

class VornDesign;
class VornObject;
class stp_representation;
class stp_shape_representation;

// `shape` and the representations that give the shape of the same part: tied to it by representation
// relationships without a transformation, or given by shape definition representations of the same
// definition (a product_definition_shape), and so on through those. Linear in the relationships and
// shape definition representations of the design.
std::unordered_set<const stp_representation*> same_part_shapes(VornDesign* design, stp_representation* shape);

// `shape` and the representations tied to it by representation relationships without a
// transformation, and so on through those: one frame. Linear in the relationships.
std::unordered_set<const stp_representation*> same_frame_shapes(VornDesign* design, stp_representation* shape);

// The product each shape representation gives the shape of: the definition (a product_definition, else
// the shape property itself) of the shape definition representation naming it, or naming one tied to
// it without a transformation (the first met, in cursor order). Representations of no product are not
// in it. Linear, as same_part_shapes.
using ShapeProducts = std::unordered_map<const stp_representation*, const VornObject*>;
ShapeProducts shape_products(VornDesign* design);

// True for a shape representation that holds a tessellated solid or shell and no B-rep: where the
// part also has an exact form, a copy of it in triangles.
bool holds_only_tessellated_bodies(stp_shape_representation* shape);
