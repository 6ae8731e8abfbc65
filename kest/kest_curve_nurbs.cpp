// STEP curves to VornNurbs splines: dispatchers and per-type builders.
#include "kest/kest_curve_nurbs.h"

#include <cmath>

#include "kest/kest_access.h"
#include "kest/kest_chain_guard.h"
#include "kest/kest_pcurve.h"
#include "kest/kest_placement.h"
#include "kest/kest_offset_curve.h"
#include "kest/kest_polyline_nurbs.h"
#include "kest/kest_spline_input.h"
#include "kest/kest_trim.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/core/ListOfstp_composite_curve_segment.h"
#include "merlo/classes/core/stp_b_spline_curve.h"
#include "merlo/classes/core/stp_b_spline_curve_with_knots.h"
#include "merlo/classes/core/stp_bezier_curve.h"
#include "merlo/classes/core/stp_bounded_curve.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/stp_composite_curve.h"
#include "merlo/classes/core/stp_composite_curve_segment.h"
#include "merlo/classes/core/stp_ellipse.h"
#include "merlo/classes/core/stp_hyperbola.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_parabola.h"
#include "merlo/classes/j-o/stp_offset_curve_3d.h"
#include "merlo/classes/p-r/stp_pcurve.h"
#include "merlo/classes/core/stp_polyline.h"
#include "merlo/classes/core/stp_quasi_uniform_curve.h"
#include "merlo/classes/core/stp_rational_b_spline_curve.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "merlo/classes/core/stp_uniform_curve.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "merlo/classes/st-z/stp_vector.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/nurbs_conic.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

// Trimmed and B-spline curves leave the bounded dispatcher on 0..1.
bool toUnitRange(VornNurbs& out) { return out.reparameterize(0, 0.0, 1.0) != 0; }

// A line's direction length below this has no direction to follow.
constexpr double kZeroDirection = 1e-15;

// A parabola or a hyperbola's branch as an exact conic arc over every point it has within twice
// the reach of the box from the conic's centre: an unbounded curve (the profile of an extrusion) is
// needed only where the face is. A point at distance r from the centre lies at |t| <= r / 2f on a
// parabola and at |sinh t| <= r / max(a, b) on a hyperbola.
bool openConicOverBox(VornNurbs& out, stp_curve* curve, const VornBox3* box)
{
    // One of these two casts is expected to succeed, because the caller tests for the two types
    // before coming here; the ternaries below rely on that and take the hyperbola whenever the
    // parabola is null.
    auto* parabola = kest_as<stp_parabola>(curve);
    auto* hyperbola = kest_as<stp_hyperbola>(curve);
    // These conics have no ends of their own, so without a set box there is no reach from which to
    // derive a parameter range.
    if (!box || !vorn_box3_is_set(*box)) {
        vorn_error(vorn_errors(), "#%lu: %s with no extent to cover", kest_id(curve), kest_type_name(curve));
        return false;
    }
    VornTransform placement;
    // The same transform gives the centre for measuring the reach and places the finished arc, so
    // both use one frame. Its origin sits in e[12] to e[14].
    kest_placement_transform(&placement, parabola ? kest_ref(parabola, parabola->position)
                                                  : kest_ref(hyperbola, hyperbola->position));
    const double centre[3] = {placement.e[12], placement.e[13], placement.e[14]};
    double reach = 0.0;
    // The three low bits of the counter pick the max or min side per axis: corner 5 (binary 101)
    // is xmax, ymin, zmax. The farthest of the eight corners bounds the distance of every point in
    // the box.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {corner & 1 ? box->xmax : box->xmin, corner & 2 ? box->ymax : box->ymin,
                             corner & 4 ? box->zmax : box->zmin};
        reach = std::fmax(reach, vorn_pt3_distance(p, centre));
    }
    // Doubling leaves a margin around the box. If the farthest corner is 50 from the centre, the
    // arc covers the curve out to distance 100.
    reach *= 2.0;
    if (parabola) {
        // Written as a negated comparison so that a NaN focal distance is refused along with zero
        // and negative ones; the next line divides by it.
        if (!(parabola->focal_dist > 0.0)) return false;
        // With reach 100 and focal distance 5, t is 100 / 10 = 10, and the arc runs from -10 to
        // 10, symmetric about the vertex.
        const double t = reach / (2.0 * parabola->focal_dist);
        return vorn_mesh_create_parabola_arc(out, parabola->focal_dist, &placement, -t, t) != 0;
    }
    const double a = hyperbola->semi_axis, b = hyperbola->semi_imag_axis;
    if (!(a > 0.0) || !(b > 0.0)) return false;
    // Inverts the sinh bound given above. For axes 3 and 4 and reach 100, t = asinh(100 / 4),
    // about 3.91. The larger axis gives the tighter of the two bounds, and both hold.
    const double t = std::asinh(reach / std::fmax(a, b));
    return vorn_mesh_create_hyperbola_arc(out, a, b, &placement, -t, t) != 0;
}

}  // namespace

// Tries the types in turn and returns the first match's result, so a builder that fails is not
// followed by another attempt. The box matters to lines and open conics, which need cutting to a
// finite piece; ellipses, circles and bounded curves are built without it.
bool kest_mesh_creating_curve(VornNurbs& out, stp_curve* curve, const VornBox3* box, stp_representation* representation)
{
    if (auto* ellipse = kest_as<stp_ellipse>(curve)) return kest_mesh_create_ellipse_nurbs(out, ellipse, representation);
    if (auto* circle = kest_as<stp_circle>(curve))
        return kest_mesh_create_circle_nurbs(out, circle, kest_rep_uncertainty(representation), representation);
    if (kest_as<stp_bounded_curve>(curve)) return kest_mesh_create_bounded_nurbs_curve(out, curve, representation);
    if (auto* line = kest_as<stp_line>(curve)) return kest_mesh_create_line_nurbs(out, line, box);
    if (kest_as<stp_parabola>(curve) || kest_as<stp_hyperbola>(curve)) return openConicOverBox(out, curve, box);
    vorn_error(vorn_errors(), "kest_mesh_creating_curve: unimplemented: %s (#%lu)\n", kest_type_name(curve),
               kest_id(curve));
    return false;
}

// Picks a builder by type and recurses for surface curves, while composites come back here for
// each segment. Trimmed curves and B-splines are rescaled to 0..1 on the way out; polylines,
// composites and pcurves keep the range their builders gave them. An offset basis has to be tested
// before the general trimmed case, which would otherwise accept the same curve.
bool kest_mesh_create_bounded_nurbs_curve(VornNurbs& out, stp_curve* curve, stp_representation* representation,
                                          double knotUncertainty, KestPreparedBases* bases)
{
    // A surface curve hands on its curve_3d; each step counts on the chain bound, so that a cycle of
    // surface curves cannot loop forever.
    KestChainGuard chain(curve);
    // The guard has already reported the cut, so no second error is raised here. It lives until
    // this call returns, which is why nested builders add to its depth.
    if (!chain.ok()) return false;
    if (auto* polyline = kest_as<stp_polyline>(curve)) return kest_mesh_create_polyline_nurbs(out, polyline, representation);
    // The uncertainty is handed on unresolved, since a trimmed segment and a B-spline segment
    // replace the -1 marker with different values from the representation.
    if (auto* composite = kest_as<stp_composite_curve>(curve))
        return kest_mesh_create_composite_nurbs(out, composite, representation, knotUncertainty, bases);
    // In a surface's parameter plane the trims and the basis's knots are parameters too: the length
    // uncertainty does not measure them, and only points that coincide are taken as one.
    // An offset keeps its basis's parameters: its trims stand there.
    if (auto* trimmed = kest_as<stp_trimmed_curve>(curve); trimmed && kest_as<stp_offset_curve_3d>(kest_ref(trimmed, trimmed->basis_curve)))
        return kest_mesh_create_trimmed_offset(out, trimmed, representation) && toUnitRange(out);
    // The -1 marker is swapped for the representation's uncertainty, while any other value goes
    // through untouched; 0 therefore stays 0 and is not mistaken for "not given".
    if (auto* trimmed = kest_as<stp_trimmed_curve>(curve))
        return kest_mesh_create_trimmed_nurbs(out, trimmed,
                                              knotUncertainty == kKestKnotsWithinLengthUncertainty
                                                  ? kest_rep_uncertainty(representation)
                                                  : knotUncertainty,
                                              kest_rep_angle_unit(representation), representation) &&
               toUnitRange(out);
    // Here the marker becomes the declared uncertainty, from a different call than the trimmed
    // case uses, because this value decides how far knots may be mended.
    if (auto* spline = kest_as<stp_b_spline_curve>(curve))
        return kest_mesh_create_nurbs_curve(out, spline,
                                            knotUncertainty == kKestKnotsWithinLengthUncertainty
                                                ? kest_rep_declared_uncertainty(representation)
                                                : knotUncertainty) &&
               toUnitRange(out);
    if (auto* pcurve = kest_as<stp_pcurve>(curve)) return kest_mesh_create_bounded_pcurve(out, pcurve, representation, bases);
    if (auto* surfaceCurve = kest_as<stp_surface_curve>(curve)) {
        // The spline comes from the 3D curve alone. A basis such as a plain line is refused, as it
        // has no ends and this path receives no box to cut it with.
        stp_curve* inner = kest_ref(surfaceCurve, surfaceCurve->curve_3d);
        // A surface curve on a surface curve is followed like any chain (the guard cuts a cycle).
        if (!kest_as<stp_bounded_curve>(inner) && !kest_as<stp_surface_curve>(inner)) {
            vorn_error(vorn_errors(), "kest_mesh_create_bounded_nurbs_curve: unimplemented surface_curve type: %s",
                       kest_type_name(inner));
            return false;
        }
        return kest_mesh_create_bounded_nurbs_curve(out, inner, representation, knotUncertainty, bases);
    }
    vorn_error(vorn_errors(), "Creating curve: unimplemented: %s (#%lu)\n", kest_type_name(curve), kest_id(curve));
    return false;
}

// Gathers weights and control points, checks them against each other, then lets the curve's
// subtype decide where the knots come from. The result keeps its own parameter range; the bounded
// dispatcher does the rescaling. The first entry that fails its check ends the build.
bool kest_mesh_create_nurbs_curve(VornNurbs& out, stp_b_spline_curve* curve, double uncertainty)
{
    if (!curve) return false;
    // Its degree and multiplicities are read as written: a value the reader guessed there is noted.
    kest_note_missing(curve);
    // The degree is checked first because the knot count below and every creation call depend on
    // it.
    if (!kest_spline_degree(curve->degree, curve)) return false;
    VornVec<double> weights;
    bool rational = false;
    if (auto* r = kest_as<stp_rational_b_spline_curve>(curve)) {
        if (ListOfDouble* data = r->get_weights_data()) {
            for (uint32_t i = 0; i < data->size(); ++i) {
                if (!kest_spline_weight(data, i, curve)) return false;
                weights.append(data->get(i));
            }
            // A rational curve with an empty weight list is built as a non-rational one, with a
            // null weight pointer.
            rational = !weights.empty();
        }
    }
    VornVec<double> points;
    if (ListOfstp_cartesian_point* list = curve->get_control_points_list()) {
        for (uint32_t i = 0; i < list->size(); ++i) {
            double p[3];
            // Coordinates go into one flat x, y, z array, which is why the pole count is written
            // as points.count() / 3 from here on.
            if (!kest_spline_pole(p, kest_as<stp_cartesian_point>(list->get(i)), curve)) return false;
            for (double c : p) points.append(c);
        }
    }
    // Weights pair with poles by index, so the counts are compared in poles, not coordinates: 12
    // coordinates need 4 weights.
    if (rational && !kest_spline_weight_count(weights.count(), points.count() / 3, curve)) return false;
    const VornVec<double>* w = rational ? &weights : nullptr;
    if (auto* withKnots = kest_as<stp_b_spline_curve_with_knots>(curve)) {
        VornVec<double> knots;
        VornVec<int32_t> multiplicities;
        ListOfDouble* k = withKnots->get_knots();
        ListOfInteger* m = withKnots->get_knot_multiplicities();
        // A spline needs poles + degree + 1 knots, counted with multiplicity. Four poles of degree
        // 3 need 8, which two knots of multiplicity 4 each supply. The sum is made in 64 bits so
        // that large counts do not wrap.
        const int64_t needed = static_cast<int64_t>(points.count() / 3) + curve->degree + 1;
        if (!kest_spline_multiplicities(m, k ? k->size() : 0, needed, curve) || !kest_spline_knots(k, curve))
            return false;
        // The lists are copied only after both checks pass, since the copy pairs each knot with
        // its multiplicity.
        kest_spline_knot_lists(k, m, knots, multiplicities);
        KestSplineNet net{points, rational ? &weights : nullptr, points.count() / 3, 1};
        // Knots taken too often are mended at this step within the uncertainty, so it has to come
        // before the curve is created. The net is passed as one row of poles, hence the final 1.
        if (!kest_spline_knot_counts(knots, multiplicities, curve->degree, net, false, uncertainty, curve))
            return false;
        return vorn_mesh_create_curve_with_knots(out, curve->degree, points, w, knots, multiplicities) != 0;
    }
    // These three forms store no knots: the degree and the number of poles determine them, so the
    // creation calls take just those and the weights.
    if (kest_as<stp_uniform_curve>(curve)) return vorn_mesh_create_uniform_curve(out, curve->degree, points, w) != 0;
    if (kest_as<stp_quasi_uniform_curve>(curve))
        return vorn_mesh_create_quasi_uniform_curve(out, curve->degree, points, w) != 0;
    if (kest_as<stp_bezier_curve>(curve)) return vorn_mesh_create_bezier_curve(out, curve->degree, points, w) != 0;
    vorn_error(vorn_errors(), "kest_mesh_create_nurbs_curve: Not yet implemented: %s", kest_type_name(curve));
    return false;
}

// Builds a full turn by giving the same point as start and end. The axes are read from the
// placement transform: x from e[0], z from e[8], the centre from e[12].
bool kest_mesh_create_circle_nurbs(VornNurbs& out, stp_circle* circle, double tolerance,
                                   stp_representation* representation)
{
    if (!circle) return false;
    if (!kest_circle_radius_usable(circle, representation)) return false;
    VornTransform t;
    kest_placement_transform(&t, kest_ref(circle, circle->position));
    const double* x = &t.e[0];
    const double* z = &t.e[8];
    const double* centre = &t.e[12];
    double cross[3];
    // The cross product serves purely as a test. It vanishes when either axis is zero or the two
    // are parallel, and then the circle's plane and start point are not defined.
    vorn_vec3_cross(cross, z, x);
    if (vorn_vec3_length(cross) < 1e-50) {
        vorn_error(vorn_errors(), "kest_mesh_create_curve (circle): bad parameters");
        return false;
    }
    double start[3];
    // With centre (1, 2, 0), radius 5 and x axis (1, 0, 0), the curve starts and ends at (6, 2,
    // 0).
    for (int i = 0; i < 3; ++i) start[i] = centre[i] + circle->radius * x[i];
    return vorn_mesh_create_circle(out, circle->radius, centre, z, start, start, tolerance) != 0;
}

// Unlike the circle, the ellipse hands over the whole transform, because its two semi-axes need
// both in-plane directions and not just a normal and a start point.
bool kest_mesh_create_ellipse_nurbs(VornNurbs& out, stp_ellipse* ellipse, stp_representation* representation)
{
    if (!ellipse || !kest_ellipse_axes_usable(ellipse, representation)) return false;
    VornTransform t;
    kest_placement_transform(&t, kest_ref(ellipse, ellipse->position));
    return vorn_mesh_create_ellipse(out, ellipse->semi_axis_1, ellipse->semi_axis_2, &t) != 0;
}

// Finds the coordinate the line runs along most, solves for the two parameters where it crosses
// the widened box in that coordinate, and joins those points. The other two coordinates are not
// clipped, so the segment's ends may lie outside the box there.
bool kest_mesh_create_line_nurbs(VornNurbs& out, stp_line* line, const VornBox3* box, double reach)
{
    if (!line) return false;
    double p[3], d[3] = {0, 0, 0};
    kest_point(p, kest_ref(line, line->pnt));
    stp_vector* dir = kest_ref(line, line->dir);
    kest_vector_direction(d, dir);
    // d was set to zero beforehand, so a direction that was not filled in is also caught here,
    // before the normalizing and division below.
    if (vorn_vec3_is_zero(d, kZeroDirection)) {
        vorn_error(vorn_errors(), "kest_mesh_create_curve (line): #%lu has no direction", kest_id(line));
        return false;
    }
    if (!box || !vorn_box3_is_set(*box)) {
        // Nothing to clip against: the line's own vector (length 1 when it has no magnitude) keeps
        // the segment from collapsing to a point.
        const double length = dir && dir->magnitude > 0.0 ? dir->magnitude : 1.0;
        double u[3], q[3];
        vorn_vec3_normalize(u, d);
        for (int i = 0; i < 3; ++i) q[i] = p[i] + length * u[i];
        return vorn_mesh_create_line_segment(out, p, q) != 0;
    }
    const double lo[3] = {box->xmin, box->ymin, box->zmin};
    const double hi[3] = {box->xmax, box->ymax, box->zmax};
    // Choosing the largest component keeps the divisor d[k] as far from zero as possible. For d =
    // (1, -3, 2), k is 1; ties go to x before y and y before z.
    int k = 2;
    if (std::fabs(d[0]) >= std::fabs(d[1]) && std::fabs(d[0]) >= std::fabs(d[2]))
        k = 0;
    else if (std::fabs(d[1]) >= std::fabs(d[2]))
        k = 1;
    const double extent = hi[k] - lo[k];
    // For a box from 0 to 10, reach 5, p[k] = 2 and d[k] = 2, s0 = (0 - 50 - 2) / 2 = -26 and s1 =
    // (10 + 50 - 2) / 2 = 29, which puts the ends at -50 and 60.
    double s0 = (lo[k] - reach * extent - p[k]) / d[k];
    double s1 = (hi[k] + reach * extent - p[k]) / d[k];
    // A negative d[k] makes the low side give the larger parameter. Swapping keeps the segment
    // running in the line's own direction, on which the sense of an edge depends.
    if (s0 > s1) std::swap(s0, s1);
    double a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = p[i] + s0 * d[i];
        b[i] = p[i] + s1 * d[i];
    }
    return vorn_mesh_create_line_segment(out, a, b) != 0;
}

// Builds each segment's spline on its own, turns it if needed and appends it to the result. Any
// failing segment fails the whole curve, and out may then hold the segments joined so far.
bool kest_mesh_create_composite_nurbs(VornNurbs& out, stp_composite_curve* curve, stp_representation* representation,
                                      double knotUncertainty, KestPreparedBases* bases)
{
    // A composite reached through the bounded dispatcher counts twice towards the chain limit,
    // once there and once here. Direct calls are bounded by this guard.
    KestChainGuard chain(curve);
    if (!chain.ok()) return false;
    ListOfstp_composite_curve_segment* segments = curve ? curve->get_segments() : nullptr;
    if (!segments || segments->size() == 0) {
        vorn_error(vorn_errors(), "kest_mesh_create_composite_nurbs: #%lu has no segments", kest_id(curve));
        return false;
    }
    out.release();
    for (uint32_t i = 0; i < segments->size(); ++i) {
        auto* segment = kest_as<stp_composite_curve_segment>(segments->get(i));
        // A list entry that is not a segment leaves the parent null, so the type test below also
        // covers it before the segment is used again.
        stp_curve* parent = segment ? kest_ref(segment, segment->parent_curve) : nullptr;
        // A surface curve is no bounded curve by type, but its 3D curve is, and that is what joins; a
        // composite curve on a surface joins pcurves, carried onto their surface.
        if (!kest_as<stp_bounded_curve>(parent) && !kest_as<stp_surface_curve>(parent) && !kest_as<stp_pcurve>(parent)) {
            vorn_error(vorn_errors(), "kest_mesh_create_composite_nurbs: segment %u of #%lu has no bounded curve",
                       i + 1, kest_id(curve));
            return false;
        }
        VornNurbs piece;
        if (!kest_mesh_create_bounded_nurbs_curve(piece, parent, representation, knotUncertainty, bases)) return false;
        // Only an explicit false reverses the piece; any other value keeps its direction. It must
        // happen before joining, so that the piece's start is the end that meets the previous
        // segment.
        if (segment->same_sense == kKestFalse && !piece.reverse()) return false;
        // The first piece is copied in whole, giving later ones something to be appended to.
        if (i == 0) {
            out.assign(piece);
        } else if (!out.appendInPlace(piece)) {
            return false;
        }
    }
    return true;
}
