// Splines of STEP polylines, including points marked as the middle of a circular arc or a helix turn.
#include "kest/kest_polyline_nurbs.h"

#include <cmath>
#include <cstring>

#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "kest/kest_units.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_polyline.h"
#include "merlo/classes/core/stp_via_arc_point.h"
#include "merlo/classes/core/stp_via_helix_point.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/circle_axis.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

struct Point3 {
    double p[3];
};

// A piece parameterised 0..1 and joined to out.
bool join_unit_piece(VornNurbs& out, VornNurbs& piece)
{
    const bool ok = piece.reparameterize(0, 0.0, 1.0) && out.appendInPlace(piece);
    piece.release();
    return ok;
}

// The arc of a circle (or, without one, the straight segment) from start to end as a 0..1 piece of out.
bool append_arc_piece(VornNurbs& out, bool haveCircle, double radius, const double* centre, const double* normal,
                      const double* start, const double* end, double tolerance)
{
    // A piece that cannot be an arc is a straight segment, so the path stays connected.
    VornNurbs piece;
    if (haveCircle && vorn_mesh_create_circle(piece, radius, centre, normal, start, end, tolerance))
        return join_unit_piece(out, piece);
    return vorn_mesh_append_line_segment(out, start, end) != 0;
}

// The helix circle seen from a: b and c dropped into the plane through a normal to the unit axis d,
// with their heights ((a - point) . d), and the circle through a and the two feet.
struct HelixFrame {
    double footB[3], footC[3];
    double heightB = 0.0, heightC = 0.0;
    double centre[3], normal[3];
    double radius = 0.0;
    bool haveCircle = false;
    // The circle turns clockwise about d. Decided by the sign of normal . d rather than by a
    // component test at 1e-15, which rounding of the circle's normal could miss.
    bool reversed = false;

    HelixFrame(const double* d, const double* a, const double* b, const double* c)
    {
        vorn_axis_foot(footB, &heightB, d, a, b);
        vorn_axis_foot(footC, &heightC, d, a, c);
        haveCircle = vorn_circle_through_points(centre, &radius, normal, a, footB, footC) != 0;
        reversed = haveCircle && vorn_vec3_dot(normal, d) < 0.0;
    }
};

// One helix piece of the frame from `from` (its foot fromFoot at fromHeight) to `to`; a straight
// segment when there is no circle or the piece cannot be built, so the path stays connected.
bool append_frame_piece(VornNurbs& out, const HelixFrame& h, const double* d, const double* from,
                        const double* fromFoot, double fromHeight, const double* to, const double* toFoot,
                        double toHeight, stp_representation* representation)
{
    if (h.haveCircle && append_helix_piece(out, h.radius, h.centre, d, fromFoot, toFoot, fromHeight, toHeight,
                                           h.reversed, representation))
        return true;
    return vorn_mesh_append_line_segment(out, from, to) != 0;
}

// Joins the run as one order-2 piece when it holds at least two points, then empties it.
void flush_run(VornNurbs& out, VornVec<double>& run)
{
    if (run.count() >= 6) vorn_mesh_append_polyline(out, run);
    run.clear();
}

void run_start(VornVec<double>& run, const double* p)
{
    run.clear();
    for (int k = 0; k < 3; ++k) run.append(p[k]);
}

}  // namespace

int via_point_kind(stp_cartesian_point* point)
{
    if (!point) return kKestPlainPoint;
    VornObject* object = point;
    if (kest_isa(object, &stp_via_arc_point::s_type)) return kKestArcPoint;
    if (kest_isa(object, &stp_via_helix_point::s_type)) return kKestHelixPoint;
    const char* name = point->name;
    if (name && std::strcmp(name, "via_arc") == 0) return kKestArcPoint;
    if (name && std::strcmp(name, "via_helix") == 0) return kKestHelixPoint;
    return kKestPlainPoint;
}

bool kest_mesh_create_linear_nurbs(VornNurbs& out, stp_polyline* polyline)
{
    ListOfstp_cartesian_point* list = polyline ? polyline->get_points() : nullptr;
    const uint32_t m = list ? list->count() : 0;
    if (m == 1) {
        double p[3];
        kest_point(p, kest_as<stp_cartesian_point>(list->get(0)));
        return vorn_mesh_create_line_segment(out, p, p) != 0;
    }
    // Dimension: the most coordinates of any point, at most three.
    uint32_t n = 0;
    for (uint32_t i = 0; i < m; ++i) {
        auto* point = kest_as<stp_cartesian_point>(list->get(i));
        ListOfDouble* coordinates = point ? point->get_coordinates() : nullptr;
        const uint32_t count = coordinates ? coordinates->count() : 0;
        if (count > n) n = count;
    }
    if (n > 3) n = 3;
    if (n == 0) {
        vorn_error(vorn_errors(), "create_curve(polyline): could not determine dims\n");
        return false;
    }
    out.allocate(m * (n + 1) + 7);
    double* a = out.data();
    if (!a) return false;
    a[0] = 1;
    a[1] = n;
    a[2] = 2;
    a[3] = m;
    a[4] = 0;
    double* knots = a + 5;
    knots[0] = 0;
    for (uint32_t i = 0; i < m; ++i) knots[i + 1] = i;
    knots[m + 1] = m - 1;
    double* coefficients = knots + m + 2;
    for (uint32_t i = 0; i < m; ++i) {
        double p[3];
        kest_point(p, kest_as<stp_cartesian_point>(list->get(i)));
        for (uint32_t k = 0; k < n; ++k) coefficients[k * m + i] = p[k];
    }
    return true;
}

bool append_arc_through_points(VornNurbs& out, const double* a, const double* b, const double* c,
                               stp_representation* representation)
{
    const double tolerance = kest_rep_uncertainty(representation);
    double centre[3], normal[3], radius = 0.0;
    const bool haveCircle = vorn_circle_through_points(centre, &radius, normal, a, b, c) != 0;
    const bool first = append_arc_piece(out, haveCircle, radius, centre, normal, a, b, tolerance);
    const bool second = append_arc_piece(out, haveCircle, radius, centre, normal, b, c, tolerance);
    return first && second;
}

bool append_helix_piece(VornNurbs& out, double radius, const double* centre, const double* axis,
                        const double* start, const double* end, double startHeight, double endHeight,
                        bool reversed, stp_representation* representation)
{
    double n[3];
    if (reversed)
        vorn_vec3_negate(n, axis);
    else
        vorn_vec3_copy(n, axis);
    vorn_vec3_normalize(n, n);
    VornNurbs piece;
    if (!vorn_mesh_create_circle(piece, radius, centre, n, start, end, kest_rep_uncertainty(representation)))
        return false;
    if (!piece.reparameterize(0, 0.0, 1.0)) return false;
    double ref[3];
    vorn_vec3_diff(ref, centre, start);
    vorn_vec3_normalize(ref, ref);
    const double total = vorn_circle_point_angle(n, ref, centre, end);
    // A piece whose end angle cannot be measured (a full turn) rises with the control-point index.
    const bool byAngle = total != kVornUnset && total > 0.0;
    const int32_t count = piece.controlPointCount();
    for (int32_t j = 0; j < count; ++j) {
        // Cartesian coordinates and weight, so the rise is a true length also at weighted points.
        double cp[4];
        if (!piece.getControlPointRaw(cp, j)) return false;
        double f = 0.0;
        if (j == count - 1)
            f = 1.0;
        else if (j > 0 && byAngle) {
            const double angle = vorn_circle_point_angle(n, ref, centre, cp);
            f = angle == kVornUnset ? 0.0 : angle / total;
        } else if (j > 0)
            f = static_cast<double>(j) / (count - 1);
        const double u = startHeight + (endHeight - startHeight) * f;
        for (int k = 0; k < 3; ++k) cp[k] -= u * axis[k];
        if (!piece.putControlPointRaw(cp, j)) return false;
    }
    const bool ok = out.appendInPlace(piece);
    piece.release();
    return ok;
}

bool append_helix_through_points(VornNurbs& out, const double* axis, const double* a, const double* b,
                                 const double* c, stp_representation* representation)
{
    double d[3];
    vorn_vec3_normalize(d, axis);
    const HelixFrame h(d, a, b, c);
    const bool first = append_frame_piece(out, h, d, a, a, 0.0, b, h.footB, h.heightB, representation);
    const bool second =
        append_frame_piece(out, h, d, b, h.footB, h.heightB, c, h.footC, h.heightC, representation);
    return first && second;
}

bool kest_mesh_create_polyline_nurbs(VornNurbs& out, stp_polyline* polyline, stp_representation* representation)
{
    ListOfstp_cartesian_point* list = polyline ? polyline->get_points() : nullptr;
    const uint32_t m = list ? list->count() : 0;
    VornVec<Point3> points;
    VornVec<int> kinds;
    bool marked = false;
    for (uint32_t i = 0; i < m; ++i) {
        auto* point = kest_as<stp_cartesian_point>(list->get(i));
        if (!point) {
            vorn_error(vorn_errors(), "Got NULL point in #%lu\n", kest_id(polyline));
            return false;
        }
        Point3 p;
        kest_point(p.p, point);
        points.append(p);
        kinds.append(via_point_kind(point));
        // The first point always opens a run, whatever its kind.
        if (i > 0 && kinds[i] != kKestPlainPoint) marked = true;
    }
    if (!marked) return kest_mesh_create_linear_nurbs(out, polyline);

    static const double kHelixAxis[3] = {0.0, 0.0, 1.0};
    const double tolerance = kest_rep_uncertainty(representation);
    out.release();
    VornVec<double> run;
    run_start(run, points[0].p);
    uint32_t i = 1;
    while (i < m) {
        // A marked last point has no point to end its piece: the path ends there in a straight line.
        if (kinds[i] == kKestPlainPoint || i + 1 == m) {
            for (int k = 0; k < 3; ++k) run.append(points[i].p[k]);
            ++i;
            continue;
        }
        const double* a = run.items() + run.count() - 3;
        double start[3];
        vorn_pt3_copy(start, a);
        flush_run(out, run);
        const double* b = points[i].p;
        const double* c = points[i + 1].p;
        if (kinds[i] == kKestArcPoint)
            append_arc_through_points(out, start, b, c, representation);
        else
            append_helix_through_points(out, kHelixAxis, start, b, c, representation);
        // A chain of marked points: each further piece runs on the circle of the three latest points.
        uint32_t j = i + 1;
        const double* pa = b;
        while (kinds[j] != kKestPlainPoint && j + 1 < m) {
            const double* pb = points[j].p;
            const double* pc = points[j + 1].p;
            if (kinds[j] == kKestArcPoint) {
                double centre[3], normal[3], radius = 0.0;
                const bool haveCircle = vorn_circle_through_points(centre, &radius, normal, pa, pb, pc) != 0;
                append_arc_piece(out, haveCircle, radius, centre, normal, pb, pc, tolerance);
            } else {
                const HelixFrame h(kHelixAxis, pa, pb, pc);
                append_frame_piece(out, h, kHelixAxis, pb, h.footB, h.heightB, pc, h.footC, h.heightC, representation);
            }
            pa = pb;
            ++j;
        }
        run_start(run, points[j].p);
        i = j + 1;
    }
    flush_run(out, run);
    return true;
}
