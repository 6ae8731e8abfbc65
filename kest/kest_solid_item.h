// Which shape items are solids: a run slices a solid before any open surface model or curve beside it.
#pragma once

class VornObject;

// True for a manifold_solid_brep (any subtype: faceted, with voids), a tessellated_solid, a
// closed_shell, an open shell or shell_based_surface_model whose every shell's faces close, and a
// tessellated_shell whose triangles close.
bool kest_is_solid_item(VornObject* item);
