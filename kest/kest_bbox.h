// Bounding boxes of STEP edges, loops, faces and curve-bounded surfaces, kept in a manager on the object.
#pragma once

#include <cstdint>

#include "vorn/core/VornManager.h"
#include "vorn/geom/VornBox.h"

class VornNurbs;
class VornObject;
class stp_curve_bounded_surface;
class stp_edge;
class stp_edge_curve;
class stp_edge_loop;
class stp_face;
class stp_face_surface;
class stp_loop;
class stp_oriented_edge;
class stp_poly_loop;
class stp_representation;
class stp_vertex_loop;

// The box of one STEP object, hung in its manager chain and freed with it.
class KestMeshBoundingBoxMgr : public VornManager {
public:
    // The manager kind, drawn once from vorn_next_serial.
    static uint32_t kind();
    uint32_t managerType() const override { return kind(); }

    // Set by the loop boxes, which are computed once.
    bool computed = false;
    VornBox3 box;
};

// The object's box manager, made and attached when absent; null for a null object.
KestMeshBoundingBoxMgr* kest_bbox_mgr_make(VornObject* object);

// The box-valued calls answer the box inside the object's manager (not to be freed) or null.
// Box of an oriented_edge or an edge_curve; any other edge reports an error and answers null.
VornBox3* get_bounding_box(stp_edge* edge, stp_representation* representation);
// Box of the edge's element; empty, not null, when the element cannot be had.
VornBox3* get_oriented_edge_bounding_box(stp_oriented_edge* edge, stp_representation* representation);
// Box of the edge's curve between its vertices (the two vertex points for a line).
VornBox3* get_edge_curve_bounding_box(stp_edge_curve* edge, stp_representation* representation);
// Box of an edge, vertex or poly loop; null for other loops.
VornBox3* get_loop_bounding_box(stp_loop* loop, stp_representation* representation);
// The loop boxes are computed on the first request only.
VornBox3* get_edge_loop_bounding_box(stp_edge_loop* loop, stp_representation* representation);
VornBox3* get_vertex_loop_bounding_box(stp_vertex_loop* loop);
VornBox3* get_poly_loop_bounding_box(stp_poly_loop* loop);
// Union of the boxes of the face's bound loops.
VornBox3* get_face_bounds_bounding_box(stp_face_surface* face, stp_representation* representation);
// Box of a face_surface, or of the face that (nested) oriented faces wrap.
VornBox3* get_trim_bouning_box(stp_face* face, stp_representation* representation);
// Union of the boxes of the surface's boundary curves.
VornBox3* kest_mesh_get_trim_bounding_box(stp_curve_bounded_surface* surface, stp_representation* representation);

// 1 and the boundary box in out when it has extent; else 0 after an error.
int get_estimated_bbox(VornBox3* out, stp_curve_bounded_surface* surface, stp_representation* representation);
// 1 and the face's box in out; a degenerate box is replaced by the control-point box of the face's
// surface spline. 0 when neither can be had.
int get_face_estimated_bbox(VornBox3* out, stp_face* face, stp_representation* representation);

// Adds the points of a spline curve to box, tight to within `slack`: a piece whose control points
// reach beyond the box by more than slack is halved (its middle point added) and each half looked at
// again, so the box is the curve's own however the curve was cut into pieces. Linear in the pieces
// that touch the box's sides.
void kest_spline_curve_tight_box(const VornNurbs& spline, double slack, VornBox3* box);
