// Tessellated items: the build-time boxes and index lookups of triangulated faces and surface sets.
#pragma once

#include <cstdint>

#include "kest/kest_shell_closure.h"
#include "vorn/geom/VornBox.h"

class KestMesh;
class ListOfInteger;
class VornObject;
class stp_coordinates_list;
struct VornTransform;

// Grows the box by the points the triangles of a (complex) triangulated face or complex surface set
// use; any other kind is reported and leaves the box as it is. Answers the coordinates list when
// one of those points lies at no usable place (the first such in farPoint; left out of the box).
// The points are placed by `placement` when one is given (a repositioned item's location).
stp_coordinates_list* kest_tessellated_box(VornBox3* box, VornObject* object, double* farPoint,
                                           const VornTransform* placement = nullptr);

// The point of 1-based triangle index k (through pnindex when it is not empty): 1 and its first
// three reals (missing ones 0); 0, reported, for an index that names no point.
int kest_tessellated_point(double* out, stp_coordinates_list* coordinates, ListOfInteger* pnindex, int32_t k);

// The mesh vertex of 1-based triangle index k for a list of `points` points added from mesh index
// `first`; -1, reported, for an index that names no point.
int32_t kest_tessellated_vertex(int32_t k, ListOfInteger* pnindex, int32_t first, uint32_t points);

// Joins the corners of the facets from `firstFacet` on that lie at one place: writers give each face
// a coordinates list of its own, repeating the points its neighbours share, and a solid whose faces
// meet only in position is open to the slicer. Only vertices from `firstVertex` on are merged (the
// points the lists added); the vertices stay, a corner names the first of its place.
void kest_tessellated_weld(KestMesh* mesh, uint32_t firstVertex, uint32_t firstFacet);

// How the triangles of a tessellated shell's or solid's faces share their edges, points joined by
// place (as kest_tessellated_weld joins them): an open shell of closing faces is a solid's skin. A
// triangle that cannot be read counts as a free edge.
KestShellClosure kest_tessellated_closure(VornObject* item);
