// Points, directions, placement transforms and edge vertices read from STEP geometry.
#include "kest/kest_placement.h"

#include <cmath>

#include "kest/kest_access.h"
#include "kest/kest_arc_spurs.h"
#include "kest/kest_point_place.h"
#include "merlo/classes/a-b/stp_axis1_placement.h"
#include "merlo/classes/a-b/stp_axis2_placement_2d.h"
#include "merlo/classes/core/stp_axis2_placement_3d.h"
#include "merlo/classes/core/stp_cartesian_transformation_operator_3d.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_direction.h"
#include "merlo/classes/core/stp_oriented_edge.h"
#include "merlo/classes/core/stp_vertex_point.h"
#include "merlo/classes/e-i/stp_edge.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "merlo/classes/st-z/stp_vector.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"

namespace {

// The first three reals of a list; missing values (or no list) read 0. A value the reader left unset
// (a damaged number) or one that is not finite reads 0 too, and `owner` is noted as unreadable, as
// it is when the reader lost another of its values.
void readTriple(double* out, const ListOfDouble* list, const VornObject* owner)
{
    kest_note_missing(owner);
    if (!kest_real_triple(out, list)) kest_note_unreadable(owner);
    else if (list->count() > 3) kest_note_extra_coordinates(owner);
}

// Reads a placement's axis (left zero when the placement has none); one given with zero length is noted.
void readAxis(double* out, stp_direction* axis)
{
    kest_direction(out, axis);
    if (axis && !(std::hypot(out[0], out[1], out[2]) > 0.0)) kest_note_zero_axis(axis);
}

// The placement's location (origin when missing).
void readLocation(double* out, stp_placement* placement)
{
    kest_point(out, kest_ref(placement, placement->location));
}

// The edge itself, or the one an oriented edge stands for; null when a link is missing or refused.
stp_edge* underlyingEdge(stp_edge* edge)
{
    auto* oriented = kest_as<stp_oriented_edge>(edge);
    return oriented ? kest_oriented_edge_element(oriented) : edge;
}

}  // namespace

int kest_point(double* out, stp_cartesian_point* point)
{
    if (!out) return 0;
    readTriple(out, point ? point->get_coordinates() : nullptr, point);
    return 1;
}

int kest_direction(double* out, stp_direction* direction)
{
    if (!out) return 0;
    readTriple(out, direction ? direction->get_direction_ratios() : nullptr, direction);
    return 1;
}

int kest_vector_direction(double* out, stp_vector* vector)
{
    if (!out) return 0;
    if (!vector) return 1;
    return kest_direction(out, kest_ref(vector, vector->orientation));
}

int kest_vertex_point(double* out, stp_vertex* vertex)
{
    if (!out) return 0;
    vorn_pt3_zero(out);
    auto* vp = kest_as<stp_vertex_point>(vertex);
    stp_point* geometry = vp ? kest_ref(vp, vp->vertex_geometry) : nullptr;
    if (!geometry || !kest_point_place(out, geometry)) {
        vorn_pt3_zero(out);
        return 0;
    }
    return 1;
}

int kest_edge_start_point(double* out, stp_edge* edge) { return kest_vertex_point(out, kest_edge_start_vertex(edge)); }

int kest_axis2_placement_3d_transform(VornTransform* out, stp_axis2_placement_3d* placement)
{
    if (!out) return 0;
    vorn_transform_identity(out);
    if (!placement) return 1;
    double z[3] = {0, 0, 0}, x[3] = {0, 0, 0}, origin[3];
    readAxis(z, kest_ref(placement, placement->axis));
    kest_direction(x, kest_ref(placement, placement->ref_direction));
    readLocation(origin, placement);
    vorn_transform_from_axes(out, origin, z, x);
    return 1;
}

int kest_axis1_placement_transform(VornTransform* out, stp_axis1_placement* placement)
{
    if (!out) return 0;
    vorn_transform_identity(out);
    if (!placement) return 1;
    double z[3] = {0, 0, 0}, origin[3];
    readAxis(z, kest_ref(placement, placement->axis));
    readLocation(origin, placement);
    vorn_transform_from_axes(out, origin, z, nullptr);
    return 1;
}

int kest_placement_2d_transform2(VornTransform2* out, stp_axis2_placement_2d* placement)
{
    if (!out) return 0;
    vorn_transform2_identity(out);
    if (!placement) return 1;
    double d[3] = {0, 0, 0}, origin[3];
    kest_direction(d, kest_ref(placement, placement->ref_direction));
    readLocation(origin, placement);
    vorn_transform2_set_dir(out, d);
    vorn_transform2_set_origin(out, origin);
    return 1;
}

int kest_axis2_placement_2d_transform(VornTransform* out, stp_axis2_placement_2d* placement)
{
    if (!out) return 0;
    VornTransform2 t2;
    kest_placement_2d_transform2(&t2, placement);
    vorn_transform_identity(out);
    out->e[0] = t2.e[0];
    out->e[1] = t2.e[1];
    out->e[4] = t2.e[3];
    out->e[5] = t2.e[4];
    out->e[12] = t2.e[6];
    out->e[13] = t2.e[7];
    return 1;
}

int kest_placement_transform(VornTransform* out, stp_axis2_placement* placement)
{
    if (!out) return 0;
    if (!placement) {
        vorn_transform_identity(out);
        return 1;
    }
    if (kest_select_holds(placement, "_axis2_placement_3d"))
        return kest_axis2_placement_3d_transform(out, kest_as<stp_axis2_placement_3d>(kest_select_object(placement)));
    if (kest_select_holds(placement, "_axis2_placement_2d"))
        return kest_axis2_placement_2d_transform(out, kest_as<stp_axis2_placement_2d>(kest_select_object(placement)));
    VornObject* held = kest_select_entity(placement);
    vorn_warning(vorn_errors(), "#%lu: Placement type %s not implemented", kest_id(held), kest_type_name(held));
    vorn_transform_identity(out);
    return 0;
}

namespace {

// Cosine below which two axes of an operator count as at right angles: directions written with six
// digits are off by about 1e-6.
constexpr double kRightAngleCosine = 1e-5;

// `v` less its parts along the unit vectors `a` (and `b`, when given), made unit length; false when
// nothing is left of it.
bool perpendicular_part(double* out, const double* v, const double* a, const double* b = nullptr)
{
    double along[3];
    vorn_vec3_scale(along, a, vorn_vec3_dot(v, a));
    vorn_vec3_diff(out, v, along);
    if (b) {
        vorn_vec3_scale(along, b, vorn_vec3_dot(v, b));
        vorn_vec3_diff(out, out, along);
    }
    if (!(vorn_vec3_length(out) > kVornZeroTol)) return false;
    vorn_vec3_normalize(out, out);
    return true;
}

// A given axis read and made unit length; false for one of zero length.
bool unit_axis(double* out, stp_direction* axis)
{
    kest_direction(out, axis);
    if (!(vorn_vec3_length(out) > kVornZeroTol)) return false;
    vorn_vec3_normalize(out, out);
    return true;
}

}  // namespace

KestPlacementFault kest_transformation_operator_3d_transform(VornTransform* out,
                                                             stp_cartesian_transformation_operator_3d* op)
{
    if (out) vorn_transform_identity(out);
    if (!out || !op) return KestPlacementFault::NotAPlacement;
    double z[3] = {0.0, 0.0, 1.0}, x[3], y[3], v[3];
    if (stp_direction* axis3 = kest_ref(op, op->axis3); axis3 && !unit_axis(z, axis3))
        return KestPlacementFault::Skewed;
    if (stp_direction* axis1 = kest_ref(op, op->axis1)) {
        if (!unit_axis(v, axis1)) return KestPlacementFault::Skewed;
    } else {
        const bool zAlongX = std::fabs(z[1]) < kVornZeroTol && std::fabs(z[2]) < kVornZeroTol;
        v[0] = zAlongX ? 0.0 : 1.0, v[1] = zAlongX ? 1.0 : 0.0, v[2] = 0.0;
    }
    if (!perpendicular_part(x, v, z)) return KestPlacementFault::Skewed;
    if (stp_direction* axis2 = kest_ref(op, op->axis2)) {
        if (!unit_axis(v, axis2)) return KestPlacementFault::Skewed;
    } else {
        v[0] = 0.0, v[1] = 1.0, v[2] = 0.0;
    }
    // The schema keeps axis2's side of the plane: a y axis against z x x makes a mirror image.
    if (!perpendicular_part(y, v, z, x)) return KestPlacementFault::Skewed;
    const double scale = kest_real_usable(op->scale) ? op->scale : 1.0;
    double origin[3];
    kest_point(origin, kest_ref(op, op->local_origin));
    double* e = out->e;
    for (int k = 0; k < 3; ++k) {
        e[k] = scale * x[k];
        e[4 + k] = scale * y[k];
        e[8 + k] = scale * z[k];
        e[12 + k] = origin[k];
    }
    return KestPlacementFault::None;
}

KestPlacementFault kest_rigid_placement_transform(VornTransform* out, VornObject* item)
{
    if (out) vorn_transform_identity(out);
    if (!out) return KestPlacementFault::NotAPlacement;
    if (auto* placement = kest_as<stp_axis2_placement_3d>(item)) {
        kest_axis2_placement_3d_transform(out, placement);
        return KestPlacementFault::None;
    }
    auto* op = kest_as<stp_cartesian_transformation_operator_3d>(item);
    if (!op) return KestPlacementFault::NotAPlacement;
    if (kest_real_usable(op->scale) && std::fabs(op->scale - 1.0) > 1e-9) return KestPlacementFault::Scaled;
    const KestPlacementFault fault = kest_transformation_operator_3d_transform(out, op);
    if (fault != KestPlacementFault::None) return fault;
    // The axes given must already be the frame's: one the schema had to turn into place is a shear.
    const double* e = out->e;
    double given[3];
    stp_direction* axis1 = kest_ref(op, op->axis1);
    stp_direction* axis2 = kest_ref(op, op->axis2);
    const auto off = [](const double* axis, const double* column) {
        return std::fabs(vorn_vec3_dot(axis, column)) > kRightAngleCosine;
    };
    const bool skewed = (axis1 && unit_axis(given, axis1) && off(given, e + 8)) ||
                        (axis2 && unit_axis(given, axis2) && (off(given, e + 8) || off(given, e)));
    if (!skewed) return KestPlacementFault::None;
    vorn_transform_identity(out);
    return KestPlacementFault::Skewed;
}

stp_edge* kest_oriented_edge_element(stp_oriented_edge* edge, bool* forward)
{
    bool along = true;
    stp_oriented_edge* at = edge;
    for (int depth = 0; at; ++depth) {
        if (!at->orientation) along = !along;
        stp_edge* element = kest_ref(at, at->edge_element);
        auto* inner = kest_as<stp_oriented_edge>(element);
        if (!inner) {
            if (forward) *forward = along;
            return element;
        }
        if (depth == kKestOrientedEdgeNesting) {
            vorn_error(vorn_errors(),
                       "#%lu: oriented_edge whose edge_element #%lu is itself an oriented_edge, in a chain of more "
                       "than %d that reaches no edge",
                       kest_id(edge), kest_id(kest_ref(edge, edge->edge_element)), kKestOrientedEdgeNesting);
            return nullptr;
        }
        at = inner;
    }
    return nullptr;
}

stp_vertex* kest_edge_start_vertex(stp_edge* edge)
{
    stp_edge* own = underlyingEdge(edge);
    if (!own) return nullptr;
    if (stp_vertex* given = KestEdgeEndsOverride::vertexOf(own, true)) return given;
    return kest_ref(own, own->edge_start);
}

stp_vertex* kest_edge_end_vertex(stp_edge* edge)
{
    stp_edge* own = underlyingEdge(edge);
    if (!own) return nullptr;
    if (stp_vertex* given = KestEdgeEndsOverride::vertexOf(own, false)) return given;
    return kest_ref(own, own->edge_end);
}

uint32_t kest_object_colour(const VornObject*) { return kKestUnsetColour; }

double kest_object_face_real(const VornObject*) { return kVornUnset; }

double kest_object_edge_real(const VornObject*) { return kVornUnset; }
