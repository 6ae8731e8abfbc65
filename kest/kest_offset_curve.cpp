// Edges on offset curves, sampled from their basis curve.
#include "kest/kest_offset_curve.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kest/kest_access.h"
#include "kest/kest_carried_polyline.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_curve_parameters.h"
#include "kest/kest_placement.h"
#include "kest/kest_trim.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/stp_direction.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "merlo/classes/j-o/stp_offset_curve_3d.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "merlo/classes/st-z/stp_vertex.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

// A tangent within this angle (in radians, as its sine) of ref_direction gives no offset direction.
constexpr double kParallelSine = 1e-9;

// Reach of the unbounded basis line each side of the edge's vertices, in multiples of their distance.
constexpr double kLineReach = 2.0;

struct Offset {
    VornNurbs basis;
    double reference[3];
    double distance;
    bool closed = false;
    double parallelAt = 0.0;
    bool parallel = false;

    // The basis point at t moved by the distance; t beyond a closed basis's range goes round again.
    bool at(double* out, double t)
    {
        const double lo = basis.minU(), hi = basis.maxU();
        if (closed && t > hi) t -= hi - lo;
        double p[3], tangent[3], across[3];
        if (!basis.evalDeriv(p, tangent, t)) return false;
        vorn_vec3_cross(across, tangent, reference);
        const double length = vorn_vec3_length(across);
        if (!(length > kParallelSine * vorn_vec3_length(tangent))) {
            parallel = true;
            parallelAt = t;
            return false;
        }
        for (int i = 0; i < 3; ++i) out[i] = p[i] + distance * across[i] / length;
        return true;
    }
};

// The offset of a circle along its own axis (either way) is the concentric circle: built exactly, as
// a circle edge is, rather than sampled, from the point nearest one vertex to the point nearest the
// other. False (nothing reported) for any other offset.
bool concentricCircle(VornNurbs& out, bool* made, stp_circle* circle, const Offset& offset, const double* start,
                      const double* end, bool closed, double tol, unsigned long id,
                      stp_representation* representation)
{
    if (!circle || !kest_circle_radius_usable(circle, representation)) return false;
    VornTransform t;
    kest_placement_transform(&t, kest_ref(circle, circle->position));
    const double* axis = t.e + 8;
    const double* centre = t.e + 12;
    double across[3];
    vorn_vec3_cross(across, axis, offset.reference);
    if (vorn_vec3_length(across) > kParallelSine) return false;
    // Tangent x axis points away from the centre.
    const double radius = circle->radius + (vorn_vec3_dot(axis, offset.reference) > 0.0 ? 1.0 : -1.0) * offset.distance;
    *made = false;
    if (!(radius > 0.0)) {
        vorn_error(vorn_errors(), "#%lu: offset_curve_3d that takes circle #%lu across its centre", id, kest_id(circle));
        return true;
    }
    double full[3];
    if (closed) vorn_pt3_copy(full, start);
    *made = vorn_mesh_create_circle(out, radius, centre, axis, start, closed ? full : end, tol) != 0;
    return true;
}

}  // namespace

bool kest_mesh_create_offset_edge(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge,
                                  stp_offset_curve_3d* curve, stp_representation* representation)
{
    const unsigned long id = kest_id(curve);
    stp_curve* basis = kest_ref(curve, curve->basis_curve);
    if (!basis) {
        vorn_error(vorn_errors(), "#%lu: offset_curve_3d without a basis curve", id);
        return false;
    }
    Offset offset;
    offset.distance = curve->distance;
    double reference[3] = {0, 0, 0};
    kest_direction(reference, kest_ref(curve, curve->ref_direction));
    const double referenceLength = vorn_vec3_length(reference);
    if (!(referenceLength > 0.0) || !std::isfinite(referenceLength)) {
        vorn_error(vorn_errors(), "#%lu: offset_curve_3d whose ref_direction has no length", id);
        return false;
    }
    vorn_vec3_normalize(offset.reference, reference);
    if (!kest_real_usable(offset.distance)) {
        vorn_error(vorn_errors(), "#%lu: offset_curve_3d whose distance is not a number", id);
        return false;
    }
    stp_vertex* v1 = kest_edge_start_vertex(edge);
    stp_vertex* v2 = kest_edge_end_vertex(edge);
    if (edge->same_sense == kKestFalse) std::swap(v1, v2);
    *sense = edge->same_sense == kKestFalse ? 0 : 1;
    if (!kest_vertex_point(start, v1) || !kest_vertex_point(end, v2)) return false;
    const double tol = kest_rep_uncertainty(representation);
    bool made = false;
    if (concentricCircle(out, &made, kest_as<stp_circle>(basis), offset, start, end, v1 == v2, tol, id, representation))
        return made;
    if (auto* line = kest_as<stp_line>(basis)) {
        // Unbounded: the piece of it about the vertices' feet, moved by the offset, holds the edge.
        double p[3], d[3], u[3], v[3];
        kest_point(p, kest_ref(line, line->pnt));
        kest_line_point(d, line, 1.0);
        vorn_vec3_diff(u, d, p);
        // With no direction (or one beyond any length) there is no tangent to offset across.
        if (!(vorn_vec3_length(u) > 0.0) || !std::isfinite(vorn_vec3_length(u))) {
            vorn_error(vorn_errors(), "#%lu: offset_curve_3d whose basis line #%lu has no usable direction", id,
                       kest_id(line));
            return false;
        }
        vorn_vec3_diff(v, start, p);
        const double reach = kLineReach * std::max(vorn_pt3_distance(start, end), 1.0);
        const double along = vorn_vec3_dot(v, u) / vorn_vec3_dot(u, u);
        const double step = reach / vorn_vec3_length(u);
        double a[3], b[3];
        kest_line_point(a, line, along - step);
        kest_line_point(b, line, along + step);
        made = vorn_mesh_create_line_segment(offset.basis, a, b) != 0;
    } else {
        made = kest_mesh_creating_curve(offset.basis, basis, nullptr, representation);
    }
    if (!made) return false;
    const double lo = offset.basis.minU(), hi = offset.basis.maxU();
    double first[3], last[3];
    offset.closed = offset.basis.eval(first, lo, 0.0) && offset.basis.eval(last, hi, 0.0) &&
                    vorn_pt3_distance(first, last) <= tol;
    // A vertex's foot on the basis is where its normal plane meets the basis: the offset moves each
    // point across the tangent. How far the offset's point there lies from the vertex is judged with
    // every other edge's gaps.
    double t[2];
    const double* ends[2] = {start, end};
    for (int k = 0; k < 2; ++k) {
        double onOffset[3];
        if (!offset.basis.solveNearest(&t[k], ends[k], tol)) return false;
        if (!offset.at(onOffset, t[k])) break;
    }
    if (!offset.parallel) {
        if (offset.closed && (v1 == v2 || t[1] <= t[0])) t[1] += hi - lo;
        if (!(t[1] > t[0])) {
            vorn_error(vorn_errors(), "Edge #%lu: its vertices do not follow each other on its offset_curve_3d #%lu",
                       kest_id(edge), id);
            return false;
        }
        if (kest_carry_polyline(
                out, [&offset](double* p, double u) { return offset.at(p, u); }, t[0], t[1], tol, id,
                "#%lu: offset_curve_3d needs more than %u points"))
            return true;
    }
    if (offset.parallel)
        vorn_error(vorn_errors(),
                   "#%lu: offset_curve_3d whose ref_direction runs along its basis curve (at its parameter %.6g): "
                   "no offset direction there",
                   id, offset.parallelAt);
    return false;
}

bool kest_mesh_create_trimmed_offset(VornNurbs& out, stp_trimmed_curve* curve, stp_representation* representation)
{
    const unsigned long id = kest_id(curve);
    KestFileCurve offset;
    std::string why;
    if (!offset.prepare(kest_ref(curve, curve->basis_curve), representation, &why)) {
        vorn_error(vorn_errors(), "Trimmed curve #%lu: %s", id, why.c_str());
        return false;
    }
    double t[2];
    SetOfstp_trimming_select* trims[2] = {curve->get_trim_1(), curve->get_trim_2()};
    for (int i = 0; i < 2; ++i) {
        VornObject* trim = get_trim_sel_param(trims[i]);
        stp_cartesian_point* point = trim ? kest_trim_point(trim) : nullptr;
        double p[3];
        if (trim && kest_trim_is_parameter(trim)) {
            t[i] = trim->getDouble(0);
        } else if (!point || !kest_point(p, point) || !offset.parameterOf(&t[i], p)) {
            vorn_error(vorn_errors(), "Trimmed curve #%lu: its trim %d is no parameter or point on its offset_curve_3d", id,
                       i + 1);
            return false;
        }
        if (!kest_real_usable(t[i])) {
            vorn_error(vorn_errors(), "Trimmed curve #%lu: its trim %d is not a number", id, i + 1);
            return false;
        }
    }
    // Along the basis from trim 1 to trim 2, or against it; a closed basis goes round its seam.
    const bool agree = curve->sense_agreement != kKestFalse;
    double lo = agree ? t[0] : t[1], hi = agree ? t[1] : t[0];
    const double period = offset.period();
    if (period > 0.0 && hi <= lo) hi += period * std::ceil((lo - hi) / period + 1e-12);
    const bool swapped = !(hi > lo) && period == 0.0;
    if (swapped) std::swap(lo, hi);
    double start[3], end[3];
    if (!offset.at(start, lo, &why) || !offset.at(end, hi, &why)) {
        vorn_error(vorn_errors(), "Trimmed curve #%lu: %s", id, why.c_str());
        return false;
    }
    why.clear();
    if (!kest_carry_polyline(
            out, [&offset, &why](double* p, double u) { return offset.at(p, u, &why); }, lo, hi,
            kest_rep_uncertainty(representation), id, "#%lu: offset_curve_3d needs more than %u points")) {
        if (!why.empty()) vorn_error(vorn_errors(), "Trimmed curve #%lu: %s", id, why.c_str());
        return false;
    }
    // The polyline runs from lo to hi; the trimmed curve from trim 1 to trim 2.
    return agree != swapped || out.reverse() != 0;
}
