// Edges of no length: told from their curve's own data, without making the curve.
#include "kest/kest_degenerate_edge.h"

#include <cmath>

#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/core/stp_b_spline_curve.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_ellipse.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_polyline.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "merlo/classes/st-z/stp_vertex.h"
#include "vorn/geom/points.h"

namespace {

// Surface and trimmed curves lie on their 3D and basis curves; the bound only cuts a cycle.
constexpr int kMaxUnwrap = 8;

// Every point of the list within tolerance of p; false for an empty or unreadable list.
bool points_at(ListOfstp_cartesian_point* points, const double* p, double tolerance)
{
    const uint32_t n = points ? points->count() : 0;
    for (uint32_t i = 0; i < n; ++i) {
        double q[3];
        if (!kest_point(q, kest_as<stp_cartesian_point>(points->get(i))) || !(vorn_pt3_distance(p, q) <= tolerance))
            return false;
    }
    return n > 0;
}

// Whether the placement's origin lies within tolerance of p.
bool centre_at(stp_axis2_placement* position, const double* p, double tolerance)
{
    VornTransform t;
    if (!position || !kest_placement_transform(&t, position)) return false;
    return vorn_pt3_distance(&t.e[12], p) <= tolerance;
}

}  // namespace

bool kest_edge_is_degenerate(stp_edge* edge, double tolerance)
{
    auto* curveEdge = kest_as<stp_edge_curve>(edge);
    if (!curveEdge) return false;
    // One vertex at both ends: two vertices, however near, bound an edge of their own (a thin wall).
    double p[3];
    stp_vertex* start = kest_ref(edge, edge->edge_start);
    if (!start || start != kest_ref(edge, edge->edge_end) || !kest_vertex_point(p, start)) return false;
    VornObject* curve = kest_ref(edge, curveEdge->edge_geometry);
    for (int depth = 0; curve && depth < kMaxUnwrap; ++depth) {
        if (auto* surfaceCurve = kest_as<stp_surface_curve>(curve)) {
            curve = kest_ref(curve, surfaceCurve->curve_3d);
        } else if (auto* trimmed = kest_as<stp_trimmed_curve>(curve)) {
            curve = kest_ref(curve, trimmed->basis_curve);
        } else {
            break;
        }
    }
    if (!curve) return false;
    // A line edge is bounded by its vertices: from one place to the same it has no length.
    if (kest_isa(curve, &stp_line::s_type)) return true;
    // A conic of no size is a point at its centre: elsewhere the vertex is not on it at all.
    if (auto* circle = kest_as<stp_circle>(curve))
        return std::fabs(circle->radius) <= tolerance && centre_at(kest_ref(circle, circle->position), p, tolerance);
    if (auto* ellipse = kest_as<stp_ellipse>(curve))
        return std::fabs(ellipse->semi_axis_1) <= tolerance && std::fabs(ellipse->semi_axis_2) <= tolerance &&
               centre_at(kest_ref(ellipse, ellipse->position), p, tolerance);
    // A spline lies within the hull of its control points.
    if (auto* spline = kest_as<stp_b_spline_curve>(curve)) return points_at(spline->get_control_points_list(), p, tolerance);
    if (auto* polyline = kest_as<stp_polyline>(curve)) return points_at(polyline->get_points(), p, tolerance);
    return false;
}
