// The shape representations that are forms of one part: an exact B-rep and a tessellated copy that a
// writer gives of it for viewers are the same part, to be sliced once.
#pragma once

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

// True for a shape representation that holds a tessellated solid or shell and no B-rep: where the
// part also has an exact form, a copy of it in triangles.
bool holds_only_tessellated_bodies(stp_shape_representation* shape);
