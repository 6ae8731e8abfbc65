// Creators of VornNurbs splines from analytic and tabulated geometry.
#include "vorn/geom/nurbs_create.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/circle_axis.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_circle.h"
#include "vorn/geom/points.h"

namespace {

// Builds spline records from points, knots and analytic shapes. A record is one array of doubles:
// a header with the number of parameters, the dimension code (3, or -4 with weights), orders and
// counts, then the knots, then the coefficients. The tabulated creators first make a knot list,
// which comes back empty on bad input; the size check before allocation turns that into an error.
// Header and knots must be in place before control points are inserted, and clamping and the kit's
// check come last. The analytic creators let the kit build a simple shape or place the nine-point
// circle themselves. Functions return 1 on success and 0 on failure.
int32_t pointCount(const VornVec<double>& points) { return static_cast<int32_t>(points.count() / 3); }

// Header and knots of a curve of degree p and n points; the knot list must have n + p + 1 values.
int writeCurveHeader(VornNurbs& out, int32_t p, int32_t n, bool rational, const std::vector<double>& knots)
{
    // The length test also catches the empty lists of the knot builders, since n + p + 1 is at
    // least 2 here.
    if (p < 0 || n < 1 || p + 1 > kDtMaxOrder || static_cast<int32_t>(knots.size()) != n + p + 1) {
        vorn_error(vorn_errors(), "vorn_mesh_create_nurbs_curve: check error: %ld", static_cast<long>(kDtBadKnots));
        return 0;
    }
    // Five header values, n + p + 1 knots and 3 or 4 coefficients per point. A rational quadratic
    // with 3 points takes 5 + 6 + 12 = 23, which the formula gives as 2 + 15 + 6.
    const uint32_t total = static_cast<uint32_t>(p + (rational ? 5 : 4) * n + 6);
    if (!out.allocate(total)) return 0;
    double* c = out.data();
    c[0] = 1;
    c[1] = rational ? -4 : 3;
    c[2] = p + 1;
    c[3] = n;
    c[4] = 0;
    for (size_t i = 0; i < knots.size(); ++i) c[5 + i] = knots[i];
    return 1;
}

int createCurve(VornNurbs& out, int32_t p, const VornVec<double>& points, const VornVec<double>* weights,
                const std::vector<double>& knots)
{
    // Values left over after the last full triple are ignored: 7 values make 2 points.
    const int32_t n = pointCount(points);
    if (weights && static_cast<int32_t>(weights->count()) < n) {
        vorn_error(vorn_errors(), "vorn_mesh_create_nurbs_curve: check error: %ld", static_cast<long>(kDtBadArgument));
        return 0;
    }
    // The header has to come first, because the call after it reads the number of points back from
    // the record.
    if (!writeCurveHeader(out, p, n, weights != nullptr, knots)) return 0;
    return vorn_mesh_create_nurbs_curve(out, points, weights);
}

// A degree the spline kit can evaluate; any other must not size a knot vector.
bool degreeFits(int32_t p) { return p >= 0 && p < kDtMaxOrder; }

std::vector<double> quasiUniformKnots(int32_t p, int32_t n)
{
    std::vector<double> t;
    // Fewer than p + 1 points cannot carry degree p; the empty list makes the caller fail.
    if (n < p + 1 || !degreeFits(p)) return t;
    t.assign(p + 1, 0.0);
    // Inner knots step by 1 between the repeated ends. Degree 2 with 5 points gives 0, 0, 0, 1, 2,
    // 3, 3, 3, which is the required 5 + 2 + 1 = 8 values.
    for (int32_t i = 1; i <= n - p - 1; ++i) t.push_back(i);
    t.insert(t.end(), p + 1, static_cast<double>(n - p));
    return t;
}

// Each distinct knot as many times as its multiplicity; empty when the lists disagree, a count is not
// positive, or the counts add up to more than the `needed` knots (checked before anything is added).
std::vector<double> expandKnots(const VornVec<double>& knots, const VornVec<int32_t>& mult, int64_t needed)
{
    std::vector<double> t;
    if (knots.count() != mult.count()) return t;
    // The sum is kept in 64 bits so that large multiplicities cannot wrap round and slip under the
    // limit.
    int64_t total = 0;
    for (uint32_t i = 0; i < knots.count(); ++i) {
        if (mult[i] < 1) return t;
        total += mult[i];
        // Only an excess is stopped here. A sum below needed yields a short list, which the length
        // test of the curve or surface builder rejects.
        if (total > needed) return t;
    }
    t.reserve(static_cast<size_t>(total));
    for (uint32_t i = 0; i < knots.count(); ++i) t.insert(t.end(), mult[i], knots[i]);
    return t;
}

// Entries 0 and 5 stretch x by a and y by b, which turns the unit circle in the xy plane into an
// ellipse with those half axes; the result is combined with the placement.
void scaled(VornTransform* out, const VornTransform* placement, double a, double b)
{
    VornTransform s;
    s.e[0] = a;
    s.e[5] = b;
    vorn_transform_multiply(out, placement, &s);
}

}  // namespace

int vorn_mesh_create_line_segment(VornNurbs& out, const double* p1, const double* p2)
{
    vorn_nurbs_silence_kit();
    // The room allocated and the room passed to DTSLNE must stay the same number, or the kit could
    // write past the array.
    if (!out.allocate(50)) return 0;
    double a[3], b[3];
    vorn_pt3_copy(a, p1);
    vorn_pt3_copy(b, p2);
    const int32_t code = DTSLNE(a, b, 3, 50, out.data());
    if (code) {
        vorn_error(vorn_errors(), "vorn_mesh_create_line_segment: error %ld", static_cast<long>(code));
        return 0;
    }
    return 1;
}

int vorn_mesh_create_polyline(VornNurbs& out, const VornVec<double>& points)
{
    const int32_t n = pointCount(points);
    // One point cannot make a polyline of order 2, so it becomes a segment whose two ends
    // coincide.
    if (n == 1) return vorn_mesh_create_line_segment(out, points.items(), points.items());
    // Five header values, n + 2 knots and 3n coordinates. With no points this leaves 7 values: the
    // header and two zero knots.
    if (!out.allocate(static_cast<uint32_t>(4 * n + 7))) return 0;
    double* c = out.data();
    c[0] = 1;
    c[1] = 3;
    c[2] = 2;
    c[3] = n;
    c[4] = 0;
    double* t = c + 5;
    t[0] = 0;
    // The parameter at a point equals its index, with the end knots doubled: three points give 0,
    // 0, 1, 2, 2.
    for (int32_t i = 0; i < n; ++i) t[1 + i] = i;
    t[n + 1] = n > 0 ? n - 1 : 0;
    double* coef = t + n + 2;
    // Coefficients are stored by coordinate, the n x values first, then y, then z, while the input
    // runs point by point.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < 3; ++j) coef[j * n + i] = points[3 * i + j];
    return 1;
}

// A piece whose build failed holds an unfilled array: joining it would corrupt out.
int vorn_mesh_append_line_segment(VornNurbs& out, const double* p1, const double* p2)
{
    VornNurbs segment;
    if (!vorn_mesh_create_line_segment(segment, p1, p2)) return 0;
    return out.appendInPlace(segment);
}

int vorn_mesh_append_polyline(VornNurbs& out, const VornVec<double>& points)
{
    // The polyline is built apart, so a failed build leaves out as it was.
    VornNurbs polyline;
    if (!vorn_mesh_create_polyline(polyline, points)) return 0;
    return out.appendInPlace(polyline);
}

namespace {

// Pieces of Bezier form joined end to end: the end knots repeated p + 1 times, the joins p times.
std::vector<double> bezierKnots(int32_t p, int32_t n)
{
    std::vector<double> t;
    // Degree 0 has to be kept out: running would not advance and the loop would not end for more
    // than one point.
    if (p >= 1 && degreeFits(p)) {
        t.assign(p + 1, 0.0);
        int32_t running = p + 1, value = 1;
        // Each further piece adds p points, as it shares its first one with the piece before.
        // Degree 2 with 5 points gives 0, 0, 0, 1, 1, 2, 2, 2. With 4 points the same 8 knots come
        // out where 7 are needed, so a count that does not fill whole pieces is refused by the
        // length test.
        while (running < n) {
            t.insert(t.end(), p, static_cast<double>(value++));
            running += p;
        }
        t.insert(t.end(), p + 1, static_cast<double>(value));
    }
    return t;
}

// Unclamped and evenly spaced: -p, ..., n.
std::vector<double> uniformKnots(int32_t p, int32_t n)
{
    std::vector<double> t;
    if (degreeFits(p))
        for (int32_t i = -p; i <= n; ++i) t.push_back(i);
    // Degree 2 with 4 points gives the 7 knots -2 to 4, of which 0 to 2 is the curve's range. The
    // ends are not repeated, so the control point step later clamps the curve to that range.
    return t;
}

}  // namespace

int vorn_mesh_create_bezier_curve(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                  const VornVec<double>* weights)
{
    return createCurve(out, degree, points, weights, bezierKnots(degree, pointCount(points)));
}

int vorn_mesh_create_quasi_uniform_curve(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                         const VornVec<double>* weights)
{
    return createCurve(out, degree, points, weights, quasiUniformKnots(degree, pointCount(points)));
}

int vorn_mesh_create_uniform_curve(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                   const VornVec<double>* weights)
{
    return createCurve(out, degree, points, weights, uniformKnots(degree, pointCount(points)));
}

int vorn_mesh_create_curve_with_knots(VornNurbs& out, int32_t degree, const VornVec<double>& points,
                                      const VornVec<double>* weights, const VornVec<double>& knots,
                                      const VornVec<int32_t>& multiplicities)
{
    // The wanted number of knots is added up in 64 bits, since the degree has not been checked
    // yet.
    return createCurve(out, degree, points, weights,
                       expandKnots(knots, multiplicities, static_cast<int64_t>(pointCount(points)) + degree + 1));
}

// Expects out to hold a header and knots already; the number of points comes from that header and
// not from the list.
int vorn_mesh_create_nurbs_curve(VornNurbs& out, const VornVec<double>& points, const VornVec<double>* weights)
{
    const int32_t n = out.isEmpty() ? 0 : static_cast<int32_t>(out.data()[3]);
    for (int32_t i = 0; i < n; ++i) {
        // A point without a weight of its own gets 1. The fourth value is filled for curves
        // without weights too.
        double v[4] = {0, 0, 0, weights && static_cast<uint32_t>(i) < weights->count() ? (*weights)[i] : 1.0};
        vorn_pt3_from_list(v, points.items() + 3 * i, points.count() - 3 * i);
        // The kit numbers control points from 1.
        const int32_t code = DTCTLP(out.data(), i + 1, "<", 4, v);
        if (code) {
            vorn_error(vorn_errors(), "vorn_mesh_create_nurbs_curve: ctlp error: %ld", static_cast<long>(code));
            return 0;
        }
    }
    // Clamping may insert knots and reallocate the record, so the data pointer is fetched anew for
    // the check that follows.
    if (!out.isClamped() && !out.makeClamped()) return 0;
    const int32_t code = DTSCHK(out.data());
    if (code) {
        vorn_error(vorn_errors(), "vorn_mesh_create_nurbs_curve: check error: %ld", static_cast<long>(code));
        return 0;
    }
    return 1;
}

// Builds the full circle starting at the projected start point, finds the parameter of the
// projected end point on it, and cuts the arc from 0 to there. The arc runs counter-clockwise
// about axis.
int vorn_mesh_create_circle(VornNurbs& out, double radius, const double* centre, const double* axis,
                            const double* start, const double* end, double tolerance)
{
    double c[3], ps[3], pe[3];
    vorn_pt3_copy(c, centre);
    vorn_circle_project_point(ps, c, axis, radius, start, tolerance);
    vorn_circle_project_point(pe, c, axis, radius, end, tolerance);
    vorn_nurbs_silence_kit();
    VornNurbs full;
    // Five header values, 12 knots and 9 points of 4 values make 53.
    if (!full.allocate(53)) return 0;
    double* a = full.data();
    const double head[5] = {1, -4, 3, 9, 0};
    for (int32_t i = 0; i < 5; ++i) a[i] = head[i];
    for (int32_t i = 0; i < 12; ++i) a[5 + i] = kDtCircleKnots[i];
    double h[3], n[3], nh[3];
    vorn_vec3_diff(h, ps, c);
    vorn_vec3_normalize(n, axis);
    vorn_vec3_cross(nh, n, h);
    // The cross product vanishes when the start lies on the centre or in the direction of the
    // axis; neither fixes a plane for the circle.
    if (vorn_vec3_length(nh) < 1e-50) {
        vorn_error(vorn_errors(), "Unable to create circle - axis and radius are complanar");
        return 0;
    }
    double l[3];
    vorn_vec3_normalize(l, nh);
    // dt_circle_point needs two perpendicular radius vectors of equal length, so l takes the
    // length of h.
    vorn_vec3_scale(l, l, vorn_vec3_length(h));
    for (int32_t i = 0; i < 9; ++i) {
        double p[4];
        dt_circle_point(c, h, l, i, 3, p);
        p[3] = dt_circle_weight(i);
        if (!full.putControlPointRaw(p, i)) return 0;
    }
    double t = 0.0;
    if (!full.solveNearest(&t, pe, tolerance)) {
        // Without the end parameter there is no arc to give: a zero-length piece would pass for one.
        vorn_error(vorn_errors(), "solve1: could not solve\n");
        return 0;
    }
    // An end that falls on the start solves to 0 and means the whole circle. An end a quarter turn
    // on solves to 0.25, where the circle's knots place that point, and goes to the trim below.
    if (t <= 0.0) {
        out = full;
        return 1;
    }
    return full.trim1(out, 0.0, t);
}

int vorn_mesh_create_ellipse(VornNurbs& out, double a, double b, const VornTransform* placement)
{
    vorn_nurbs_silence_kit();
    if (!out.allocate(53)) return 0;
    const double centre[3] = {0, 0, 0}, normal[3] = {0, 0, 1}, start[3] = {1, 0, 0};
    double work[500];
    // Passing the same point as start and end asks for the full circle.
    const int32_t code = DTSCRC(3, centre, normal, start, start, work, 500, 53, out.data());
    if (code) {
        vorn_error(vorn_errors(), "vorn_mesh_create_curve (ellipse): error %ld", static_cast<long>(code));
        return 0;
    }
    VornTransform m;
    scaled(&m, placement, a, b);
    // An affine map acts on the control points of a rational spline and keeps its weights, so the
    // ellipse is as exact as the circle.
    return out.transform(&m);
}

int vorn_mesh_create_ellipse_arc(VornNurbs& out, const double* start, const double* end, double a, double b,
                                 const VornTransform* placement, int sense)
{
    vorn_nurbs_silence_kit();
    VornTransform inverse;
    vorn_transform_invert(&inverse, placement);
    double ls[3], le[3];
    vorn_transform_apply_point(ls, &inverse, start);
    vorn_transform_apply_point(le, &inverse, end);
    // Dividing by the half axes carries the ends from the ellipse to the unit circle, so a and b
    // must not be zero; the height off the plane is dropped. With a = 4 and b = 2 the local point
    // (0, 2) becomes (0, 1). Normalizing then puts ends slightly off the ellipse back on the
    // circle.
    double us[3] = {ls[0] / a, ls[1] / b, 0.0}, ue[3] = {le[0] / a, le[1] / b, 0.0};
    vorn_vec3_normalize(us, us);
    vorn_vec3_normalize(ue, ue);
    if (!out.allocate(53)) return 0;
    const double centre[3] = {0, 0, 0};
    // The arc turns counter-clockwise about the normal, so reversing the normal gives the other
    // way round between the same ends.
    const double normal[3] = {0, 0, sense ? 1.0 : -1.0};
    double work[500];
    const int32_t code = DTSCRC(3, centre, normal, us, ue, work, 500, 53, out.data());
    if (code) {
        vorn_error(vorn_errors(), "creating circle for ellipse: %ld", static_cast<long>(code));
        return 0;
    }
    VornTransform m;
    scaled(&m, placement, a, b);
    return out.transform(&m);
}

int vorn_mesh_create_plane(VornNurbs& out, const VornTransform* placement, const VornBox3* box)
{
    vorn_nurbs_silence_kit();
    double m[3] = {0, 0, 0}, g = 0.0;
    if (box && box->xmin != kVornUnset) {
        m[0] = 0.5 * (box->xmin + box->xmax);
        m[1] = 0.5 * (box->ymin + box->ymax);
        m[2] = 0.5 * (box->zmin + box->zmax);
        const double d[3] = {box->xmax - box->xmin, box->ymax - box->ymin, box->zmax - box->zmin};
        g = vorn_vec3_length(d);
    }
    const double* tr = placement ? placement->e + 12 : m;
    // The size grows with the box's diagonal and with the offset of the plane's origin from the
    // box's centre, so that the patch reaches past the box. A diagonal of 13 with an offset of 10
    // along x gives 39 + 20 = 59. Half of that, 29.5, still exceeds the 16.5 that the farthest
    // corner can be away.
    const double s = 3.0 * g + 2.0 * (std::fabs(tr[0] - m[0]) + std::fabs(tr[1] - m[1]) + std::fabs(tr[2] - m[2]));
    if (!out.allocate(280)) return 0;
    const double origin[3] = {0, 0, 0}, normal[3] = {0, 0, -1};
    const int32_t code = DTPLNE(origin, normal, s, s, 0.0, 280, out.data());
    if (code) {
        vorn_error(vorn_errors(), "create_surface (plane): %ld", static_cast<long>(code));
        return 0;
    }
    return out.transform(placement);
}

namespace {

// Revolves a planar profile about z into out, reporting a kit failure with the given format.
int revolveProfile(VornNurbs& out, const double* profile, uint32_t room, const char* format)
{
    // The room needed is that of a surface of revolution: 8 header values, the profile's n + k
    // knots, 12 circle knots and 36 values per profile point. The cylinder's line with k = 2 and n
    // = 2 needs 8 + 4 + 12 + 72 = 96.
    if (!out.allocate(room)) return 0;
    const int32_t code = DTSREV(profile, 'Z', static_cast<int32_t>(room), out.data());
    if (code) {
        // format must hold exactly one %ld, for the kit's code.
        vorn_error(vorn_errors(), format, static_cast<long>(code));
        return 0;
    }
    return 1;
}

}  // namespace

int vorn_mesh_create_cylinder(VornNurbs& out, double radius, double halfHeight)
{
    vorn_nurbs_silence_kit();
    double line[50];
    // The profile's first coordinate runs along the axis and the second is the distance from it,
    // so this line is parallel to the axis at the radius.
    const double a[2] = {-halfHeight, radius}, b[2] = {halfHeight, radius};
    const int32_t code = DTSLNE(a, b, 2, 50, line);
    if (code) {
        vorn_error(vorn_errors(), "vorn_mesh_create_cylinder: (line) error %ld", static_cast<long>(code));
        return 0;
    }
    return revolveProfile(out, line, 96, "vorn_mesh_create_cylinder: (rev) error %ld");
}

int vorn_mesh_create_sphere(VornNurbs& out, double radius)
{
    vorn_nurbs_silence_kit();
    double arc[53];
    double work[273];
    // The normal points down, so the half circle runs clockwise from (-radius, 0) through (0,
    // radius) and stays on the positive side of the axis.
    const double centre[2] = {0, 0}, normal[3] = {0, 0, -1}, start[2] = {-radius, 0}, end[2] = {radius, 0};
    const int32_t code = DTSCRC(2, centre, normal, start, end, work, 273, 53, arc);
    if (code) {
        vorn_error(vorn_errors(), "create_schere: %ld", static_cast<long>(code));
        return 0;
    }
    return revolveProfile(out, arc, 208, "vorn_mesh_create_sphere: error %ld");
}

int vorn_mesh_create_torus(VornNurbs& out, double majorRadius, double minorRadius)
{
    vorn_nurbs_silence_kit();
    double circle[53];
    double work[273];
    const double centre[2] = {0, -majorRadius}, normal[3] = {0, 0, 1};
    // The start lies on the circle, minorRadius beyond its centre as seen from the axis. With
    // radii 5 and 2 the profile spans -7 to -3 in its second coordinate and keeps clear of the
    // axis.
    const double start[2] = {0, -(majorRadius + minorRadius)};
    const int32_t code = DTSCRC(2, centre, normal, start, start, work, 273, 53, circle);
    if (code) {
        vorn_error(vorn_errors(), "vorn_mesh_create_torus: (circle) error %ld", static_cast<long>(code));
        return 0;
    }
    return revolveProfile(out, circle, 356, "vorn_mesh_create_torus: (rev) error %ld");
}

int vorn_mesh_create_surface_of_revolution(VornNurbs& out, const VornNurbs& curve, const double* axisPoint,
                                           const double* axisDir)
{
    // The copy is taken before out is reallocated, which matters when both are the same object.
    const VornNurbs in(curve);
    const int32_t k = in.orderU(), n = in.controlPointCountU();
    VornVec<double> knots;
    if (k < 1 || n < 0 || !in.getKnotsU(knots)) return 0;
    // Eight header values, n + k profile knots, 12 circle knots and 9 rows of n points with 4
    // values each add up to k + 37n + 20.
    if (!out.allocate(static_cast<uint32_t>(k + 37 * n + 20))) return 0;
    double* c = out.data();
    const double head[8] = {2, -4, static_cast<double>(k), 3, static_cast<double>(n), 9, 0, 0};
    for (int32_t i = 0; i < 8; ++i) c[i] = head[i];
    for (uint32_t i = 0; i < knots.count(); ++i) c[8 + i] = knots[i];
    for (int32_t i = 0; i < 12; ++i) c[8 + knots.count() + i] = kDtCircleKnots[i];
    // Signs of e and g for rows 0..8: the profile turns about the axis in the negative sense.
    static const int kE[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    static const int kG[9] = {0, -1, -1, -1, 0, 1, 1, 1, 0};
    for (int32_t j = 0; j < n; ++j) {
        double P[4];
        if (!in.getCP(P, j)) return 0;
        const double w = P[3];
        // The coordinates from getCP carry the weight as a factor. It is divided out because
        // distances to the axis need the true point, and DTCTLP is given plain coordinates with
        // the weight beside them.
        for (int32_t d = 0; d < 3; ++d) P[d] /= w;
        double F[3], e[3], g[3] = {0, 0, 0};
        vorn_pt3_project_on_line_dir(F, nullptr, axisPoint, axisDir, P);
        vorn_vec3_diff(e, P, F);
        const double le = vorn_vec3_length(e);
        // For a point on the axis g stays zero, and its nine rows fall together into a pole.
        if (le > 1e-50) {
            vorn_vec3_cross(g, axisDir, e);
            vorn_vec3_normalize(g, g);
            // g is brought to the length of e, so the length of axisDir does not affect the
            // circle's radius.
            vorn_vec3_scale(g, g, le);
        }
        for (int32_t row = 0; row < 9; ++row) {
            double q[4];
            for (int32_t d = 0; d < 3; ++d) q[d] = F[d] + kE[row] * e[d] + kG[row] * g[d];
            // The weight of a product surface is the profile's weight times the circle's: 2 at an
            // odd row becomes about 1.414.
            q[3] = w * dt_circle_weight(row);
            // The profile index runs fastest: with n = 4, row 2 and j = 1 give control point 10.
            const int32_t code = DTCTLP(c, row * n + j + 1, "<", 4, q);
            if (code) {
                vorn_error(vorn_errors(), "add_sor_cpt: %ld", static_cast<long>(code));
                return 0;
            }
        }
    }
    return 1;
}

// Sweeps the curve to both sides, from -length to +length times dir, so a length of 5 along a unit
// vector makes a surface 10 deep with the curve halfway. Two rows of points and the knots 0, 0, 1,
// 1 make it linear in the second parameter.
int vorn_mesh_create_extrusion(VornNurbs& out, const VornNurbs& curve, double length, const double* dir)
{
    const VornNurbs in(curve);
    const int32_t k = in.orderU(), n = in.controlPointCountU();
    VornVec<double> knots;
    if (k < 1 || n < 0 || !in.getKnotsU(knots)) return 0;
    if (!out.allocate(static_cast<uint32_t>(k + 9 * n + 12))) return 0;
    double* c = out.data();
    const double head[8] = {2, -4, static_cast<double>(k), 2, static_cast<double>(n), 2, 0, 0};
    for (int32_t i = 0; i < 8; ++i) c[i] = head[i];
    for (uint32_t i = 0; i < knots.count(); ++i) c[8 + i] = knots[i];
    const double vk[4] = {0, 0, 1, 1};
    for (int32_t i = 0; i < 4; ++i) c[8 + knots.count() + i] = vk[i];
    double d[3];
    vorn_vec3_scale(d, dir, length);
    for (int32_t j = 0; j < n; ++j) {
        double P[4];
        if (!in.getCP(P, j)) return 0;
        const double w = P[3];
        // The weight is divided out before the offset is added; otherwise a point of weight 2
        // would move only half as far. Both rows keep the curve's weight.
        double top[4] = {P[0] / w + d[0], P[1] / w + d[1], P[2] / w + d[2], w};
        double bottom[4] = {P[0] / w - d[0], P[1] / w - d[1], P[2] / w - d[2], w};
        int32_t code = DTCTLP(c, j + n + 1, "<", 4, top);
        if (!code) code = DTCTLP(c, j + 1, "<", 4, bottom);
        if (code) {
            vorn_error(vorn_errors(), "add_sole_pt: %ld", static_cast<long>(code));
            return 0;
        }
    }
    return 1;
}

namespace {

int createSurfaceWith(VornNurbs& out, int32_t p, int32_t q, int32_t nu, int32_t nv, const VornVec<double>& points,
                      const VornVec<double>* weights, const std::vector<double>& tu, const std::vector<double>& tv)
{
    // The product is formed in 64 bits, and the cap of 2 to the 26th cells keeps the 32-bit size
    // computed further down from overflowing.
    const int64_t cells = static_cast<int64_t>(nu) * nv;
    if (p < 0 || q < 0 || nu < 1 || nv < 1 || p + 1 > kDtMaxOrder || q + 1 > kDtMaxOrder ||
        static_cast<int32_t>(tu.size()) != nu + p + 1 || static_cast<int32_t>(tv.size()) != nv + q + 1 ||
        static_cast<int64_t>(points.count()) < 3 * cells || (weights && weights->count() < cells) ||
        cells > (1 << 26)) {
        vorn_error(vorn_errors(), "Error creating nurbs surface \n");
        return 0;
    }
    const bool rational = weights != nullptr;
    // Eight header values, both knot lists and 3 or 4 values per point. Three by three points of
    // degree 2 without weights take 8 + 6 + 6 + 27 = 47.
    const uint32_t total = static_cast<uint32_t>(nu + nv * ((rational ? 4 : 3) * nu + 1) + p + q + 10);
    if (!out.allocate(total)) return 0;
    double* c = out.data();
    const double head[8] = {2, rational ? -4.0 : 3.0, static_cast<double>(p + 1), static_cast<double>(q + 1),
                            static_cast<double>(nu), static_cast<double>(nv), 0, 0};
    for (int32_t i = 0; i < 8; ++i) c[i] = head[i];
    for (size_t i = 0; i < tu.size(); ++i) c[8 + i] = tu[i];
    for (size_t i = 0; i < tv.size(); ++i) c[8 + tu.size() + i] = tv[i];
    return create_surface(out, nu, nv, points, weights);
}

}  // namespace

// Needs the header and knots in out already, and nu * nv points, with as many weights if given;
// the lists are indexed without a length check here.
int create_surface(VornNurbs& out, int32_t nu, int32_t nv, const VornVec<double>& points,
                   const VornVec<double>* weights)
{
    for (int32_t j = 0; j < nv; ++j) {
        for (int32_t i = 0; i < nu; ++i) {
            // Points run along u first: with nu = 4, i = 1 and j = 2 give index 9, which is the
            // kit's control point 10.
            const int32_t idx = j * nu + i;
            double v[4] = {points[3 * idx], points[3 * idx + 1], points[3 * idx + 2], weights ? (*weights)[idx] : 1.0};
            if (DTCTLP(out.data(), idx + 1, "<", 4, v)) {
                vorn_error(vorn_errors(), "create_surface: inserting control point");
                return 0;
            }
        }
    }
    // Uniform knots arrive here unclamped. Clamping comes before the check so that the final
    // record is the one tested.
    if (!out.isClamped() && !out.makeClamped()) return 0;
    if (DTSCHK(out.data())) {
        vorn_error(vorn_errors(), "Error creating nurbs surface \n");
        return 0;
    }
    return 1;
}

int vorn_mesh_create_quasi_uniform_surface(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu,
                                           int32_t nv, const VornVec<double>& points,
                                           const VornVec<double>* weights)
{
    return createSurfaceWith(out, degreeU, degreeV, nu, nv, points, weights, quasiUniformKnots(degreeU, nu),
                             quasiUniformKnots(degreeV, nv));
}

int vorn_mesh_create_bezier_surface(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu, int32_t nv,
                                    const VornVec<double>& points, const VornVec<double>* weights)
{
    return createSurfaceWith(out, degreeU, degreeV, nu, nv, points, weights, bezierKnots(degreeU, nu),
                             bezierKnots(degreeV, nv));
}

int vorn_mesh_create_uniform_surface(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu, int32_t nv,
                                     const VornVec<double>& points, const VornVec<double>* weights)
{
    return createSurfaceWith(out, degreeU, degreeV, nu, nv, points, weights, uniformKnots(degreeU, nu),
                             uniformKnots(degreeV, nv));
}

int vorn_mesh_create_surface_with_knots(VornNurbs& out, int32_t degreeU, int32_t degreeV, int32_t nu, int32_t nv,
                                        const VornVec<double>& points, const VornVec<double>* weights,
                                        const VornVec<double>& knotsU, const VornVec<int32_t>& multU,
                                        const VornVec<double>& knotsV, const VornVec<int32_t>& multV)
{
    // Each direction is expanded against its own count. A list that comes out empty or short makes
    // the surface fail before out is allocated.
    return createSurfaceWith(out, degreeU, degreeV, nu, nv, points, weights,
                             expandKnots(knotsU, multU, static_cast<int64_t>(nu) + degreeU + 1),
                             expandKnots(knotsV, multV, static_cast<int64_t>(nv) + degreeV + 1));
}
