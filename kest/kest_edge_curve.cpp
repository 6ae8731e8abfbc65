// Curve objects of edges and bounded curves: hyperbola curves and spline curves.
#include "kest/kest_edge_curve.h"

#include <utility>

#include "kest/kest_access.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_placement.h"
#include "kest/kest_trim.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_hyperbola.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "vorn/geom/VornCurveImpl.h"

namespace {

// Makes the curve object of an edge or a bounded curve in the caller's holder. An edge's curve is
// first taken out of its surface curve; a hyperbola then goes to hyperbolaCurve, and other curves
// become a spline that create_trim_curve fills and trims. hyperbolaCurve swaps the vertices when
// same_sense is false, so that start and end follow the hyperbola's own direction, and fails if
// either vertex has no point.
int hyperbolaCurve(VornCurveImpl** holder, stp_edge_curve* edge, stp_hyperbola* hyperbola,
                   stp_representation* representation)
{
    const double tol = kest_rep_uncertainty(representation);
    stp_vertex* v1 = kest_edge_start_vertex(edge);
    stp_vertex* v2 = kest_edge_end_vertex(edge);
    if (edge->same_sense == kKestFalse) std::swap(v1, v2);
    double start[3], end[3];
    if (!kest_vertex_point(start, v1) || !kest_vertex_point(end, v2)) return 0;
    VornTransform placement;
    kest_placement_transform(&placement, kest_ref(hyperbola, hyperbola->position));
    // A vertex off the curve by more than the file's uncertainty still trims it where it is nearest: the
    // check of the edge's vertices against the chord tolerance then says whether the edge holds.
    return vorn_curve_new_hyperbola(holder, hyperbola->semi_axis, hyperbola->semi_imag_axis, &placement, tol, start,
                                    end, true)
               ? 1
               : 0;
}

}  // namespace

int kest_mesh_create_bounded_curve(VornCurveImpl** holder, stp_curve* curve, stp_representation* representation,
                                   KestPreparedBases* bases)
{
    if (!holder) return 0;
    VornNurbs* spline = nullptr;
    if (!vorn_curve_new_nurbs(holder, &spline)) return 0;
    // The spline belongs to the curve already in the holder, so a failed fill frees that curve
    // rather than leaving a half-made one behind.
    if (!kest_mesh_create_bounded_nurbs_curve(*spline, curve, representation, kKestKnotsWithinLengthUncertainty, bases)) {
        vorn_curve_free(holder);
        return 0;
    }
    return 1;
}

int kest_mesh_create_edge_curve(VornCurveImpl** holder, stp_edge_curve* edge, stp_representation* representation,
                                int flag, KestPreparedBases* bases, bool againstSense)
{
    if (!holder || !edge) return 0;
    stp_curve* curve = kest_ref(edge, edge->edge_geometry);
    // One surface curve is opened here; a trimmed curve inside it goes on whole to
    // create_trim_curve, even when its basis is a hyperbola.
    if (auto* surfaceCurve = kest_as<stp_surface_curve>(curve)) curve = kest_ref(surfaceCurve, surfaceCurve->curve_3d);
    if (!curve) return 0;
    if (auto* hyperbola = kest_as<stp_hyperbola>(curve)) return hyperbolaCurve(holder, edge, hyperbola, representation);
    VornNurbs* spline = nullptr;
    if (!vorn_curve_new_nurbs(holder, &spline)) return 0;
    int sense = 1;
    if (!create_trim_curve(*spline, &sense, nullptr, nullptr, edge, curve, representation, flag, bases, againstSense)) {
        vorn_curve_free(holder);
        return 0;
    }
    // create_trim_curve reports through sense: a 0 means the spline has to be turned round, while
    // the initial 1 leaves it as filled.
    if (sense == 0 && !vorn_curve_reverse(holder)) return 0;
    return 1;
}
