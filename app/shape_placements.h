// How a file places a shape representation in others: through a mapped item, or an assembly's
// representation relationship with a transformation. A run slices a part in its own frame; a
// placement at another scale means the part the file shows is not that size.
#pragma once

class VornDesign;
class VornObject;
class stp_representation;

// The first transformation operator (by entity id) that places `shape` at a scale other than 1: a
// cartesian transformation operator that is the target of a mapped item of one of `shape`'s
// representation maps, or an item of the item-defined transformation of a representation
// relationship naming `shape` (or a representation tied to it by a relationship without a
// transformation: one frame). Null when every placement of it is rigid (turns, moves and mirror
// images keep every section's area). `scale` gets the operator's scale (unset reads 1).
VornObject* scaled_placement(VornDesign* design, stp_representation* shape, double* scale);
