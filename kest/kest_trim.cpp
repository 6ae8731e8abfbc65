// Pieces of curves cut by trimming selects or by an edge's vertices, and parameters on splines.
#include "kest/kest_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "kest/kest_access.h"
#include "kest/kest_chain_guard.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_offset_curve.h"
#include "kest/kest_pcurve.h"
#include "kest/kest_placement.h"
#include "kest/kest_point_place.h"
#include "kest/kest_radius.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/SetOfstp_trimming_select.h"
#include "merlo/classes/core/stp_axis2_placement_3d.h"
#include "merlo/classes/core/stp_b_spline_curve.h"
#include "merlo/classes/core/stp_bounded_curve.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_ellipse.h"
#include "merlo/classes/core/stp_hyperbola.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_parabola.h"
#include "merlo/classes/j-o/stp_offset_curve_3d.h"
#include "merlo/classes/p-r/stp_pcurve.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "merlo/classes/core/stp_vertex_point.h"
#include "merlo/classes/p-r/stp_point.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "merlo/classes/st-z/stp_vector.h"
#include "merlo/classes/st-z/stp_vertex.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_conic.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

stp_cartesian_point* kest_trim_point(VornObject* trim)
{
    return kest_select_holds(trim, "_cartesian_point") ? kest_as<stp_cartesian_point>(kest_select_object(trim))
                                                       : nullptr;
}

bool kest_trim_is_parameter(VornObject* trim) { return kest_select_holds(trim, "_parameter_value"); }

namespace {

constexpr double kPi = 3.14159265358979323846;

// The first element holding `preferred`, else the first element; null (reported) for none.
VornObject* pickTrim(SetOfstp_trimming_select* trims, const char* preferred, const char* noTrim)
{
    if (!trims || trims->size() == 0) {
        vorn_error(vorn_errors(), "%s", noTrim);
        return nullptr;
    }
    for (uint32_t i = 0; i < trims->size(); ++i) {
        VornObject* element = trims->get(i);
        if (kest_select_holds(element, preferred)) return element;
    }
    return trims->get(0);
}

// The cartesian point a trimming select holds, or null.
// True when the spline ends where it starts (within tol).
bool isClosed(const VornNurbs& spline, double tol)
{
    double a[3], b[3];
    return spline.eval(a, spline.minU(), 0.0) && spline.eval(b, spline.maxU(), 0.0) &&
           vorn_pt3_distance(a, b) <= tol;
}

// The piece of the spline from t1 to t2 (both within its range): t1 < t2 plainly; otherwise, on a
// closed spline, the piece across the seam (the whole curve from t1 when t1 = t2); false on an open
// spline, whose piece would run backwards.
bool pieceBetween(VornNurbs& out, const VornNurbs& spline, double t1, double t2, double tol, const char* who)
{
    if (t1 < t2) return spline.trim1(out, t1, t2) != 0;
    if (!isClosed(spline, tol)) {
        vorn_error(vorn_errors(), "%s: trim from %.10g back to %.10g on an open curve", who, t1, t2);
        return false;
    }
    const double lo = spline.minU(), hi = spline.maxU();
    // At the seam the end parameter is the start parameter as well.
    if (t1 >= hi) t1 = lo;
    if (t2 <= lo) t2 = hi;
    if (t1 < t2) return spline.trim1(out, t1, t2) != 0;
    VornNurbs tail;
    if (!spline.trim1(out, t1, hi) || !spline.trim1(tail, lo, t2)) return false;
    return out.appendInPlace(tail) != 0;
}

double clampTo(double t, double lo, double hi) { return t < lo ? lo : (t > hi ? hi : t); }

// ---- edge geometry ----

struct EdgeEnds {
    stp_vertex* v1;
    stp_vertex* v2;
};

EdgeEnds edgeEnds(stp_edge_curve* edge, bool swapWhenDisagreeing)
{
    EdgeEnds ends{kest_edge_start_vertex(edge), kest_edge_end_vertex(edge)};
    if (swapWhenDisagreeing && edge->same_sense == kKestFalse) std::swap(ends.v1, ends.v2);
    return ends;
}

bool endPoints(double* start, double* end, const EdgeEnds& ends)
{
    return kest_vertex_point(start, ends.v1) && kest_vertex_point(end, ends.v2);
}

// A trimmed line against its basis runs from its trim_2 point to its trim_1 point here, while writers
// that follow the trimmed curve from trim_1 give the edge's same_sense for that direction: under such a
// curve the vertices decide which way the edge runs where the curve's ends meet them the one way
// round and not the other. Elsewhere (a closed edge, vertices without points) same_sense decides.
int disagreeingLineSense(stp_edge_curve* edge, stp_curve* curve, const double* start, const double* end)
{
    const int bySense = edge->same_sense == kKestFalse ? 0 : 1;  // the rule for every other bounded curve
    auto* trimmed = kest_as<stp_trimmed_curve>(curve);
    if (!trimmed || trimmed->sense_agreement != kKestFalse || !kest_as<stp_line>(kest_ref(trimmed, trimmed->basis_curve)))
        return bySense;
    double v1[3], v2[3];
    if (!endPoints(v1, v2, edgeEnds(edge, false))) return bySense;
    const double along = vorn_pt3_distance(start, v1) + vorn_pt3_distance(end, v2);
    const double against = vorn_pt3_distance(start, v2) + vorn_pt3_distance(end, v1);
    // Ends that are close to both ways round (a closed or very short edge) say nothing.
    if (std::fabs(along - against) <= 0.5 * vorn_pt3_distance(v1, v2)) return bySense;
    return along < against ? 1 : 0;
}

// Whether both ends of a piece of the circle lie off its axis: a point on the axis has no place on the
// circle, and the circle is not built. The piece's entity (a what, or the circle itself for its trims)
// and the circle are named.
bool endsOffCircleAxis(const double* centre, const double* axis, const double* a, const double* b, stp_circle* circle,
                       VornObject* piece, const char* what)
{
    double n[3];
    vorn_vec3_normalize(n, axis);
    for (const double* p : {a, b}) {
        double v[3], across[3];
        vorn_vec3_diff(v, p, centre);
        vorn_vec3_cross(across, n, v);
        // Near the axis against the point's own distance from the centre as well: a point far off a
        // very large circle, near its centre, still has a direction from it.
        if (vorn_vec3_length(across) > 1e-9 * std::fmin(circle->radius, vorn_vec3_length(v))) continue;
        if (piece == circle)
            vorn_error(vorn_errors(), "Circle #%lu: a trim lies on its axis, where the circle has no point", kest_id(circle));
        else
            vorn_error(vorn_errors(), "%s #%lu: an end lies on the axis of circle #%lu, where the circle has no point",
                       what, kest_id(piece), kest_id(circle));
        return false;
    }
    return true;
}

// sameSense: whether the edge runs along the circle, as the edge says unless its loops say otherwise.
bool trimCircle(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge, stp_circle* circle,
                double tol, stp_representation* representation, bool sameSense)
{
    EdgeEnds ends = edgeEnds(edge, false);
    if (!sameSense) std::swap(ends.v1, ends.v2);
    *sense = sameSense ? 1 : 0;
    if (!endPoints(start, end, ends)) return false;
    stp_axis2_placement* position = kest_ref(circle, circle->position);
    if (!kest_select_holds(position, "_axis2_placement_3d")) {
        vorn_error(vorn_errors(), "create_trim_curve (circle): Circle not 3D\n");
        return false;
    }
    if (!kest_circle_radius_usable(circle, representation)) return false;
    const double radius = circle->radius;
    VornTransform t;
    kest_axis2_placement_3d_transform(&t, kest_as<stp_axis2_placement_3d>(kest_select_object(position)));
    const double* axis = &t.e[8];
    const double* centre = &t.e[12];
    const double chord = vorn_pt3_distance(start, end);
    if (ends.v1 != ends.v2 && chord / radius < 0.001) {
        const double e = 2.0 * radius * tol - tol * tol;
        double a[3], b[3];
        vorn_vec3_diff(a, start, centre);
        vorn_vec3_diff(b, end, centre);
        vorn_vec3_normalize(a, a);
        vorn_vec3_normalize(b, b);
        if ((e < 0.0 || chord < 2.0 * std::sqrt(e)) && vorn_vec3_dot(a, b) > 0.99)
            return vorn_mesh_create_line_segment(out, start, end) != 0;
    }
    if (!endsOffCircleAxis(centre, axis, start, end, circle, edge, "Edge")) return false;
    return vorn_mesh_create_circle(out, radius, centre, axis, start, end, tol) != 0;
}

bool trimEllipse(VornNurbs& out, double* start, double* end, stp_edge_curve* edge, stp_ellipse* ellipse,
                 stp_representation* representation, bool sameSense)
{
    if (!kest_ellipse_axes_usable(ellipse, representation)) return false;
    if (!endPoints(start, end, edgeEnds(edge, false))) return false;
    VornTransform t;
    kest_placement_transform(&t, kest_ref(ellipse, ellipse->position));
    return vorn_mesh_create_ellipse_arc(out, start, end, ellipse->semi_axis_1, ellipse->semi_axis_2, &t,
                                        sameSense ? 1 : 0) != 0;
}

// Newton steps to the nearest point of an open conic: each at least halves the distance's slope.
constexpr int kNearestSteps = 60;

// A parabola or a hyperbola's branch: open curves, so the arc between two of their points is the one
// piece of curve between their parameters.
struct OpenConic {
    stp_parabola* parabola = nullptr;
    stp_hyperbola* hyperbola = nullptr;
    VornTransform placement;

    explicit OpenConic(stp_curve* curve)
        : parabola(kest_as<stp_parabola>(curve)), hyperbola(kest_as<stp_hyperbola>(curve))
    {
        if (parabola) kest_placement_transform(&placement, kest_ref(parabola, parabola->position));
        if (hyperbola) kest_placement_transform(&placement, kest_ref(hyperbola, hyperbola->position));
    }
    bool valid() const { return parabola || hyperbola; }
    // The parameter of the curve's point nearest to p. The parameter read off the conic's y axis alone
    // moves a point off the curve by d along it by up to |t| d on a parabola (dx/dy = t): an end 1e-4
    // off a parabola's vertex at t = 150 ended the arc 0.045 away.
    double param(const double* p) const
    {
        double t = parabola ? vorn_parabola_param(p, parabola->focal_dist, &placement)
                            : vorn_hyperbola_param(p, hyperbola->semi_imag_axis, &placement);
        double q[2] = {0.0, 0.0};
        for (int i = 0; i < 3; ++i) {
            q[0] += (p[i] - placement.e[12 + i]) * placement.e[i];
            q[1] += (p[i] - placement.e[12 + i]) * placement.e[4 + i];
        }
        double d = planeGap(t, q);
        for (int i = 0; i < kNearestSteps && std::isfinite(t); ++i) {
            double at[3][2];
            local(at, t);
            const double off[2] = {at[0][0] - q[0], at[0][1] - q[1]};
            const double slope = off[0] * at[1][0] + off[1] * at[1][1];
            const double bend = at[1][0] * at[1][0] + at[1][1] * at[1][1] + off[0] * at[2][0] + off[1] * at[2][1];
            if (!(bend > 0.0) || slope == 0.0) break;
            double step = slope / bend;
            double next = t - step;
            while (planeGap(next, q) > d && std::fabs(step) > 1e-15 * std::fmax(1.0, std::fabs(t))) {
                step *= 0.5;
                next = t - step;
            }
            const double e = planeGap(next, q);
            if (!(e <= d)) break;
            const bool still = next == t;
            t = next;
            d = e;
            if (still) break;
        }
        return t;
    }
    // The point, first and second derivatives at t in the conic's plane (x along its axis).
    void local(double at[3][2], double t) const
    {
        if (parabola) {
            const double f = parabola->focal_dist;
            at[0][0] = f * t * t, at[0][1] = 2.0 * f * t;
            at[1][0] = 2.0 * f * t, at[1][1] = 2.0 * f;
            at[2][0] = 2.0 * f, at[2][1] = 0.0;
        } else {
            const double a = hyperbola->semi_axis, b = hyperbola->semi_imag_axis;
            at[0][0] = a * std::cosh(t), at[0][1] = b * std::sinh(t);
            at[1][0] = a * std::sinh(t), at[1][1] = b * std::cosh(t);
            at[2][0] = at[0][0], at[2][1] = at[0][1];
        }
    }
    double planeGap(double t, const double* q) const
    {
        double at[3][2];
        local(at, t);
        return std::hypot(at[0][0] - q[0], at[0][1] - q[1]);
    }
    bool arc(VornNurbs& out, double t0, double t1) const
    {
        return (parabola ? vorn_mesh_create_parabola_arc(out, parabola->focal_dist, &placement, t0, t1)
                         : vorn_mesh_create_hyperbola_arc(out, hyperbola->semi_axis, hyperbola->semi_imag_axis,
                                                          &placement, t0, t1)) != 0;
    }
};

bool trimOpenConic(VornNurbs& out, double* start, double* end, stp_edge_curve* edge, const OpenConic& conic)
{
    if (!endPoints(start, end, edgeEnds(edge, false))) return false;
    return conic.arc(out, conic.param(start), conic.param(end));
}

// The segment between the vertices. A vertex farther than `reach` off the line trims it where it is
// nearest instead, as on other curves, so that the check of the edge's vertices against the chord
// tolerance sees how far off it lies (a segment from vertex to vertex would follow a moved vertex).
bool trimLine(VornNurbs& out, double* start, double* end, stp_edge_curve* edge, stp_line* line, double reach)
{
    if (!endPoints(start, end, edgeEnds(edge, false))) return false;
    double origin[3], d[3] = {0, 0, 0}, u[3];
    kest_point(origin, kest_ref(line, line->pnt));
    kest_vector_direction(d, kest_ref(line, line->dir));
    if (!(vorn_vec3_length(d) > 0.0) || !std::isfinite(vorn_vec3_length(d)))
        return vorn_mesh_create_line_segment(out, start, end) != 0;
    vorn_vec3_normalize(u, d);
    double ends[2][3];
    bool off = false;
    const double* given[2] = {start, end};
    for (int k = 0; k < 2; ++k) {
        double v[3];
        vorn_vec3_diff(v, given[k], origin);
        const double t = vorn_vec3_dot(v, u);
        for (int i = 0; i < 3; ++i) ends[k][i] = origin[i] + t * u[i];
        if (vorn_pt3_distance(ends[k], given[k]) > reach) off = true;
    }
    if (!off) return vorn_mesh_create_line_segment(out, start, end) != 0;
    return vorn_mesh_create_line_segment(out, ends[0], ends[1]) != 0;
}

// The parameter of the vertex on the spline, looked for within solveTol. A solve is content with the
// first point within its tolerance, which for a coarse uncertainty (1 mm, on an edge shorter than that)
// may lie anywhere along the edge: that point is polished at the fine tolerance, and the curve's ends,
// where vertices mostly lie, are taken when nearer.
double vertexParameter(const VornNurbs& spline, stp_vertex* vertex, double tol, double solveTol)
{
    const double t = get_parameter(spline, vertex, solveTol);
    double p[3];
    if (t == kVornUnset || !(solveTol > tol) || !kest_vertex_point(p, vertex)) return t;
    auto gap = [&](double u) {
        double q[3];
        return spline.eval(q, u, 0.0) ? vorn_pt3_distance(q, p) : HUGE_VAL;
    };
    double best = t, bestGap = gap(t);
    double polished = 0.0, distance = 0.0;
    int32_t count = 0;
    if (bestGap > tol && spline.solve(&polished, &distance, &count, p, t, tol) == kDtOk && gap(polished) < bestGap) {
        best = polished;
        bestGap = gap(polished);
    }
    for (double end : {spline.minU(), spline.maxU()}) {
        if (gap(end) < bestGap) {
            best = end;
            bestGap = gap(end);
        }
    }
    return best;
}

// tol merges points; a vertex is looked for on the curve within solveTol, the file's own uncertainty.
bool trimBspline(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge,
                 stp_b_spline_curve* curve, double tol, double solveTol)
{
    VornNurbs spline;
    if (!kest_mesh_create_nurbs_curve(spline, curve, solveTol)) return false;
    const EdgeEnds ends = edgeEnds(edge, true);
    const double lo = spline.minU(), hi = spline.maxU();
    const bool closed = isClosed(spline, tol);
    double t1 = vertexParameter(spline, ends.v1, tol, solveTol);
    if (t1 == kVornUnset) return false;
    // On a closed spline the end parameter is the start parameter as well.
    if (t1 >= hi && closed) t1 = lo;
    if (t1 >= hi) return false;
    *sense = edge->same_sense == kKestFalse ? 0 : 1;
    // An edge that starts and ends at one vertex runs the whole closed spline. Its vertex, off the
    // spline's start by the writer's rounding, may be found just short of the end: the rest from
    // there would be a sliver of the loop, on which the search for its end may find nothing.
    if (closed && ends.v1 == ends.v2) {
        out.assign(spline);
        return endPoints(start, end, ends);
    }
    VornNurbs rest;
    if (!spline.trim1(rest, t1, hi)) return false;
    const double t2 = vertexParameter(rest, ends.v2, tol, solveTol);
    if (t2 == kVornUnset || !endPoints(start, end, ends)) return false;
    if (closed && ends.v1 != ends.v2) {
        // The end vertex may lie before the start vertex, across the seam: then the rest of the
        // spline misses it and the whole spline finds it closer.
        double onRest[3], onWhole[3];
        const double whole = spline.solve1(end, solveTol);
        if (whole != kVornUnset && rest.eval(onRest, t2, 0.0) && spline.eval(onWhole, whole, 0.0) &&
            vorn_pt3_distance(onRest, end) > vorn_pt3_distance(onWhole, end) + tol && whole < t1)
            return pieceBetween(out, spline, t1, whole, tol, "create_trim_curve (b_spline)");
    }
    if (t1 != t2) return spline.trim1(out, t1, t2) != 0;
    out.assign(spline);
    return true;
}

}  // namespace

VornObject* get_line_trim(SetOfstp_trimming_select* trims)
{
    return pickTrim(trims, "_cartesian_point", "get_line_trim: no trim\n");
}

VornObject* get_trim_sel_param(SetOfstp_trimming_select* trims)
{
    return pickTrim(trims, "_parameter_value", "get_trim_sel_param: no trim\n");
}

bool getLinePoint(double* out, stp_line* line, VornObject* trim)
{
    if (stp_cartesian_point* point = kest_trim_point(trim)) return kest_point(out, point) != 0;
    if (kest_trim_is_parameter(trim) && line) {
        kest_line_point(out, line, trim->getDouble(0));
        return true;
    }
    vorn_error(vorn_errors(), "getLinePoint: unexpected type");
    return false;
}

void kest_line_point(double* out, stp_line* line, double t)
{
    double p[3], d[3] = {0, 0, 0}, u[3];
    kest_point(p, kest_ref(line, line->pnt));
    stp_vector* dir = kest_ref(line, line->dir);
    kest_vector_direction(d, dir);
    vorn_vec3_normalize(u, d);
    const double along = t * (dir ? dir->magnitude : 1.0);
    for (int i = 0; i < 3; ++i) out[i] = p[i] + along * u[i];
}

double kest_conic_radians_per_unit(VornUnitId angleUnit)
{
    const VornUnitId unit = angleUnit == kVornUnitUnknown ? kVornUnitDegree : angleUnit;
    const double factor = vorn_unit_factor(unit, kVornUnitRadian);
    return factor == kVornUnset ? kPi / 180.0 : factor;
}

void kest_conic_point(double* out, double a, double b, double angle, const VornTransform* placement,
                      VornUnitId angleUnit)
{
    const double radians = angle * kest_conic_radians_per_unit(angleUnit);
    const VornTransform identity;
    const double* e = placement ? placement->e : identity.e;
    const double c = a * std::cos(radians), s = b * std::sin(radians);
    for (int i = 0; i < 3; ++i) out[i] = e[12 + i] + c * e[i] + s * e[4 + i];
}

namespace {

// The point a trim selects on the ellipse of semi-axes a (along the placement's x) and b: its cartesian
// point, or the point at its parameter, an angle in the context's angle unit (degrees when unknown).
bool conicTrimPoint(double* out, double a, double b, VornObject* trim, const VornTransform* placement,
                    VornUnitId angleUnit, const char* who)
{
    if (stp_cartesian_point* point = kest_trim_point(trim)) return kest_point(out, point) != 0;
    if (kest_trim_is_parameter(trim)) {
        kest_conic_point(out, a, b, trim->getDouble(0), placement, angleUnit);
        return true;
    }
    vorn_error(vorn_errors(), "%s: unexpected type", who);
    return false;
}

}  // namespace

bool getCirclePoint(double* out, stp_circle* circle, VornObject* trim, const VornTransform* placement,
                    VornUnitId angleUnit)
{
    if (!circle && !kest_trim_point(trim)) {
        vorn_error(vorn_errors(), "getCirclePoint: unexpected type");
        return false;
    }
    const double r = circle ? circle->radius : 0.0;
    return conicTrimPoint(out, r, r, trim, placement, angleUnit, "getCirclePoint");
}

double get_nurbs_trim(const VornNurbs& spline, SetOfstp_trimming_select* trims, double tolerance)
{
    VornObject* trim = get_trim_sel_param(trims);
    if (!trim) {
        vorn_error(vorn_errors(), "get_nurbs_trim: could not get parameter");
        return kVornUnset;
    }
    if (kest_trim_is_parameter(trim)) return trim->getDouble(0);
    if (stp_cartesian_point* point = kest_trim_point(trim)) {
        double p[3];
        kest_point(p, point);
        return spline.solve1(p, tolerance);
    }
    vorn_error(vorn_errors(), "get_nurbs_trim: not yet implemented");
    return kVornUnset;
}

double get_parameter(const VornNurbs& spline, stp_vertex* vertex, double tolerance)
{
    auto* vp = kest_as<stp_vertex_point>(vertex);
    if (!vp) {
        vorn_error(vorn_errors(), "get_parameter: expected vertex_point, got %s", kest_type_name(vertex));
        return kVornUnset;
    }
    stp_point* geometry = kest_ref(vp, vp->vertex_geometry);
    if (!geometry) {
        vorn_error(vorn_errors(), "get_parameter: no point in vertex geometry");
        return kVornUnset;
    }
    double p[3];
    if (!kest_point_place(p, geometry)) {
        vorn_error(vorn_errors(), "get_parameter: expected carttesion_point, got %s", kest_type_name(geometry));
        return kVornUnset;
    }
    return spline.solve1(p, tolerance);
}

bool kest_mesh_trim_line_nurbs(VornNurbs& out, stp_line* line, SetOfstp_trimming_select* trim1,
                               SetOfstp_trimming_select* trim2, bool senseAgreement)
{
    VornObject* first = get_line_trim(trim1);
    VornObject* second = get_line_trim(trim2);
    if (!first || !second) return false;
    if (!senseAgreement) std::swap(first, second);
    double start[3], end[3];
    if (!getLinePoint(start, line, first) || !getLinePoint(end, line, second)) return false;
    return vorn_mesh_create_line_segment(out, start, end) != 0;
}

bool kest_circle_radius_usable(const stp_circle* circle, stp_representation* representation)
{
    return kest_radius_usable(circle, circle->radius, representation);
}

bool kest_ellipse_axes_usable(const stp_ellipse* ellipse, stp_representation* representation)
{
    return ellipse && kest_radius_usable(ellipse, ellipse->semi_axis_1, representation, KestRadiusRule::kPositive, "semi-axis") &&
           kest_radius_usable(ellipse, ellipse->semi_axis_2, representation, KestRadiusRule::kPositive, "semi-axis");
}

bool kest_mesh_trim_circle_nurbs(VornNurbs& out, stp_circle* circle, SetOfstp_trimming_select* trim1,
                                 SetOfstp_trimming_select* trim2, bool senseAgreement, double tolerance,
                                 VornUnitId angleUnit, stp_representation* representation)
{
    VornObject* first = get_line_trim(trim1);
    VornObject* second = get_line_trim(trim2);
    if (!first || !second || !circle || !kest_circle_radius_usable(circle, representation)) return false;
    VornTransform t;
    kest_placement_transform(&t, kest_ref(circle, circle->position));
    double p1[3], p2[3];
    if (!getCirclePoint(p1, circle, first, &t, angleUnit) || !getCirclePoint(p2, circle, second, &t, angleUnit))
        return false;
    double normal[3];
    vorn_vec3_copy(normal, &t.e[8]);
    if (!senseAgreement) vorn_vec3_negate(normal, normal);
    if (!endsOffCircleAxis(&t.e[12], normal, p1, p2, circle, circle, nullptr)) return false;
    return vorn_mesh_create_circle(out, circle->radius, &t.e[12], normal, p1, p2, tolerance) != 0;
}

bool kest_mesh_trim_bspline_nurbs(VornNurbs& out, stp_b_spline_curve* curve, SetOfstp_trimming_select* trim1,
                                  SetOfstp_trimming_select* trim2, bool senseAgreement, double tolerance)
{
    VornNurbs spline;
    if (!kest_mesh_create_nurbs_curve(spline, curve, tolerance)) return false;
    if (!senseAgreement) std::swap(trim1, trim2);
    double t1 = get_nurbs_trim(spline, trim1, tolerance);
    double t2 = get_nurbs_trim(spline, trim2, tolerance);
    if (t1 == kVornUnset || t2 == kVornUnset) {
        std::printf("Could not get trim\n");
        return false;
    }
    // Parameters beyond the curve are taken at its ends.
    t1 = clampTo(t1, spline.minU(), spline.maxU());
    t2 = clampTo(t2, spline.minU(), spline.maxU());
    if (!pieceBetween(out, spline, t1, t2, tolerance, "kest_mesh_trim_bspline_nurbs")) return false;
    return senseAgreement || out.reverse() != 0;
}

bool kest_mesh_create_trimmed_nurbs(VornNurbs& out, stp_trimmed_curve* curve, double tolerance, VornUnitId angleUnit,
                                    stp_representation* representation)
{
    if (!curve) return false;
    stp_curve* basis = kest_ref(curve, curve->basis_curve);
    SetOfstp_trimming_select* trim1 = curve->get_trim_1();
    SetOfstp_trimming_select* trim2 = curve->get_trim_2();
    bool agree = curve->sense_agreement != kKestFalse;
    // A trimmed curve keeps the parameters of its basis, so the trims of one trimmed curve of another
    // stand on the innermost basis, run along it as both senses together say. The bound stops a cycle.
    for (int depth = 0; depth < 16; ++depth) {
        auto* inner = kest_as<stp_trimmed_curve>(basis);
        if (!inner) break;
        agree = agree == (inner->sense_agreement != kKestFalse);
        basis = kest_ref(inner, inner->basis_curve);
    }
    if (kest_as<stp_trimmed_curve>(basis)) {
        vorn_error(vorn_errors(),
                   "Trimmed curve #%lu: its basis curves are trimmed curves nested over 16 deep or in a loop",
                   kest_id(curve));
        return false;
    }
    if (auto* line = kest_as<stp_line>(basis)) return kest_mesh_trim_line_nurbs(out, line, trim1, trim2, agree);
    if (auto* circle = kest_as<stp_circle>(basis))
        return kest_mesh_trim_circle_nurbs(out, circle, trim1, trim2, agree, tolerance, angleUnit, representation);
    if (auto* ellipse = kest_as<stp_ellipse>(basis)) {
        // As a circle: from the first trim to the second, clockwise when the senses disagree.
        VornObject* first = get_line_trim(trim1);
        VornObject* second = get_line_trim(trim2);
        if (!first || !second || !kest_ellipse_axes_usable(ellipse, representation)) return false;
        VornTransform t;
        kest_placement_transform(&t, kest_ref(ellipse, ellipse->position));
        const double a = ellipse->semi_axis_1, b = ellipse->semi_axis_2;
        double p1[3], p2[3];
        if (!conicTrimPoint(p1, a, b, first, &t, angleUnit, "trimmed ellipse") ||
            !conicTrimPoint(p2, a, b, second, &t, angleUnit, "trimmed ellipse"))
            return false;
        return vorn_mesh_create_ellipse_arc(out, p1, p2, a, b, &t, agree ? 1 : 0) != 0;
    }
    if (auto* spline = kest_as<stp_b_spline_curve>(basis))
        return kest_mesh_trim_bspline_nurbs(out, spline, trim1, trim2, agree, tolerance);
    const OpenConic conic(basis);
    if (conic.valid()) {
        // The trimmed curve runs from its first trim to its second whatever its sense: on an open conic
        // that is the one arc between them.
        double t[2];
        SetOfstp_trimming_select* trims[2] = {trim1, trim2};
        for (int i = 0; i < 2; ++i) {
            VornObject* trim = get_trim_sel_param(trims[i]);
            if (!trim) return false;
            double p[3];
            if (kest_trim_is_parameter(trim)) {
                t[i] = trim->getDouble(0);
            } else if (stp_cartesian_point* point = kest_trim_point(trim)) {
                kest_point(p, point);
                t[i] = conic.param(p);
            } else {
                return false;
            }
        }
        return conic.arc(out, t[0], t[1]);
    }
    vorn_error(vorn_errors(), "Trimmed curve #%lu: a trimmed %s is not built", kest_id(curve), kest_type_name(basis));
    return false;
}

bool create_trim_curve(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge,
                       stp_curve* curve, stp_representation* representation, int flag, KestPreparedBases* bases,
                       bool againstSense)
{
    KestChainGuard chain(curve);
    if (!chain.ok()) return false;
    double startBuffer[3] = {0, 0, 0}, endBuffer[3] = {0, 0, 0};
    if (!start) start = startBuffer;
    if (!end) end = endBuffer;
    int ownSense = 1;
    if (!sense) sense = &ownSense;
    *sense = 1;
    if (!edge) return false;
    const double tol = kest_rep_uncertainty(representation);
    bool made = false;
    const bool conicSense = (edge->same_sense != kKestFalse) != againstSense;
    if (auto* circle = kest_as<stp_circle>(curve)) {
        made = trimCircle(out, sense, start, end, edge, circle, tol, representation, conicSense);
    } else if (auto* ellipse = kest_as<stp_ellipse>(curve)) {
        made = trimEllipse(out, start, end, edge, ellipse, representation, conicSense);
    } else if (auto* spline = kest_as<stp_b_spline_curve>(curve)) {
        made = trimBspline(out, sense, start, end, edge, spline, tol,
                           std::max(tol, kest_rep_declared_uncertainty(representation)));
    } else if (auto* line = kest_as<stp_line>(curve)) {
        made = trimLine(out, start, end, edge, line, std::max(tol, kest_rep_declared_uncertainty(representation)));
    } else if (OpenConic(curve).valid()) {
        made = trimOpenConic(out, start, end, edge, OpenConic(curve));
    } else if (auto* surfaceCurve = kest_as<stp_surface_curve>(curve)) {
        made = create_trim_curve(out, sense, start, end, edge, kest_ref(surfaceCurve, surfaceCurve->curve_3d),
                                 representation, 1, bases, againstSense);
    } else if (auto* offset = kest_as<stp_offset_curve_3d>(curve)) {
        made = kest_mesh_create_offset_edge(out, sense, start, end, edge, offset, representation);
    } else if (auto* pcurve = kest_as<stp_pcurve>(curve)) {
        made = kest_mesh_create_pcurve_edge(out, sense, start, end, edge, pcurve, representation, bases);
    } else if (kest_as<stp_bounded_curve>(curve)) {
        // A bounded curve is taken whole; it runs against the edge when same_sense is false.
        if (!kest_mesh_create_bounded_nurbs_curve(out, curve, representation, kKestKnotsWithinLengthUncertainty, bases))
            return false;
        if (!out.eval(start, out.minU(), 0.0) || !out.eval(end, out.maxU(), 0.0)) return false;
        *sense = disagreeingLineSense(edge, curve, start, end);
        return true;
    } else {
        vorn_error(vorn_errors(), "Unexpected case: create_trim_curve, type=%s\n", kest_type_name(curve));
        return false;
    }
    if (!made) return false;
    if (flag == 0 && kest_edge_start_vertex(edge) != kest_edge_end_vertex(edge) && vorn_pt3_distance(start, end) < tol)
        return vorn_mesh_create_line_segment(out, start, end) != 0;
    return true;
}

bool create_trim_curve(VornNurbs& out, int* sense, stp_edge_curve* edge, stp_curve* curve,
                       stp_representation* representation, int flag)
{
    return create_trim_curve(out, sense, nullptr, nullptr, edge, curve, representation, flag);
}
