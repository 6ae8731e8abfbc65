#include "kest/kest_arc_spurs.h"

#include <algorithm>
#include <cmath>

#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_axis2_placement_3d.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"

namespace {

thread_local const KestEdgeEndsOverride* t_override = nullptr;

// An edge's circle and the arc it covers, as angles in the circle's frame.
struct Arc {
    double centre[3], x[3], y[3], axis[3];
    double radius = 0.0;
    double from = 0.0, span = 0.0;  // the arc runs from `from` by `span` (0 .. 2 pi) in the frame's sense

    double angle(const double* p) const
    {
        double d[3];
        vorn_vec3_diff(d, p, centre);
        return std::atan2(vorn_vec3_dot(d, y), vorn_vec3_dot(d, x));
    }

    // How far round from the arc's start the angle lies, in 0 .. 2 pi.
    double along(double a) const
    {
        const double t = std::fmod(a - from, kVornTwoPi);
        return t < 0 ? t + kVornTwoPi : t;
    }

    // Whether the point lies on the arc's inside, a margin (as an angle) off its ends.
    bool holds(const double* p, double margin) const
    {
        const double t = along(angle(p));
        return t > margin && t < span - margin;
    }

    void pointAt(double a, double* out) const
    {
        for (int i = 0; i < 3; ++i) out[i] = centre[i] + radius * (std::cos(a) * x[i] + std::sin(a) * y[i]);
    }
};

stp_circle* edge_circle(stp_edge* edge)
{
    auto* curveEdge = kest_as<stp_edge_curve>(edge);
    stp_curve* curve = curveEdge ? kest_ref(curveEdge, curveEdge->edge_geometry) : nullptr;
    if (auto* surfaceCurve = kest_as<stp_surface_curve>(curve)) curve = kest_ref(surfaceCurve, surfaceCurve->curve_3d);
    return kest_as<stp_circle>(curve);
}

bool arc_of(const KestLoopUse& use, Arc* arc)
{
    stp_circle* circle = edge_circle(use.edge);
    auto* curveEdge = kest_as<stp_edge_curve>(use.edge);
    if (!circle || !curveEdge || !(circle->radius > 0.0) || !std::isfinite(circle->radius)) return false;
    stp_axis2_placement* position = kest_ref(circle, circle->position);
    if (!kest_select_holds(position, "_axis2_placement_3d")) return false;
    VornTransform t;
    kest_axis2_placement_3d_transform(&t, kest_as<stp_axis2_placement_3d>(kest_select_object(position)));
    for (int i = 0; i < 3; ++i) {
        arc->x[i] = t.e[i];
        arc->y[i] = t.e[4 + i];
        arc->axis[i] = t.e[8 + i];
        arc->centre[i] = t.e[12 + i];
    }
    arc->radius = circle->radius;
    double p[2][3];
    if (!kest_vertex_point(p[0], use.vertex[0]) || !kest_vertex_point(p[1], use.vertex[1])) return false;
    // Against the circle's sense the arc runs from the edge's end to its start.
    const bool along = curveEdge->same_sense != kKestFalse;
    const double a = arc->angle(p[along ? 0 : 1]), b = arc->angle(p[along ? 1 : 0]);
    arc->from = a;
    arc->span = arc->along(b);
    if (use.ends[0] == use.ends[1] || arc->span == 0.0) arc->span = kVornTwoPi;
    return true;
}

// Whether two arcs lie on one circle.
bool same_circle(const Arc& a, const Arc& b, double tol)
{
    return vorn_pt3_distance(a.centre, b.centre) <= tol && std::fabs(a.radius - b.radius) <= tol &&
           std::fabs(std::fabs(vorn_vec3_dot(a.axis, b.axis)) - 1.0) <= 1e-9;
}

int32_t first_of(const KestLoopUse& u) { return u.ends[u.forward ? 0 : 1]; }
int32_t last_of(const KestLoopUse& u) { return u.ends[u.forward ? 1 : 0]; }

}  // namespace

std::vector<KestArcSpur> kest_loop_arc_spurs(const std::vector<KestLoopUse>& uses, double tol)
{
    std::vector<KestArcSpur> spurs;
    const size_t n = uses.size();
    if (n < 3) return spurs;
    std::vector<bool> taken(n, false);
    for (size_t i = 0; i < n; ++i) {
        const KestLoopUse& e = uses[i];
        const KestLoopUse& before = uses[(i + n - 1) % n];
        const KestLoopUse& after = uses[(i + 1) % n];
        if (taken[i] || e.ends[0] < 0 || e.ends[0] == e.ends[1]) continue;
        // Its neighbours meet it the other way round than the loop's flag runs it.
        if (last_of(before) != last_of(e) || first_of(after) != first_of(e)) continue;
        Arc arc;
        if (!arc_of(e, &arc)) continue;
        const double margin = tol / arc.radius;
        for (size_t side = 0; side < 2; ++side) {
            const size_t j = side == 0 ? (i + n - 1) % n : (i + 1) % n;
            const KestLoopUse& f = uses[j];
            if (taken[j] || f.edge == e.edge || f.ends[0] < 0 || f.ends[0] == f.ends[1]) continue;
            // The vertex the two share, as the loop runs them, and the neighbour's other end.
            const int32_t shared = side == 0 ? last_of(f) : first_of(f);
            const int32_t otherEnd = side == 0 ? first_of(f) : last_of(f);
            if (shared != e.ends[0] && shared != e.ends[1]) continue;
            Arc piece;
            if (!arc_of(f, &piece) || !same_circle(arc, piece, tol)) continue;
            double u[3], middle[3];
            const int k = f.ends[0] == otherEnd ? 0 : 1;
            if (!kest_vertex_point(u, f.vertex[k])) continue;
            piece.pointAt(piece.from + 0.5 * piece.span, middle);
            if (!arc.holds(u, margin) || !arc.holds(middle, margin)) continue;
            KestArcSpur spur;
            spur.dropped = static_cast<uint32_t>(j);
            spur.arc = static_cast<uint32_t>(i);
            // The part of the edge beyond the piece keeps the edge's far end and its sense.
            if (shared == e.ends[1]) {
                spur.from = e.vertex[0], spur.to = f.vertex[k];
            } else {
                spur.from = f.vertex[k], spur.to = e.vertex[1];
            }
            spur.forward = !e.forward;
            spurs.push_back(spur);
            taken[i] = taken[j] = true;
            break;
        }
    }
    return spurs;
}

KestEdgeEndsOverride::KestEdgeEndsOverride(const stp_edge* edge, stp_vertex* start, stp_vertex* end)
    : edge_(edge), ends_{start, end}, outer_(t_override)
{
    t_override = this;
}

KestEdgeEndsOverride::~KestEdgeEndsOverride() { t_override = outer_; }

stp_vertex* KestEdgeEndsOverride::vertexOf(const stp_edge* edge, bool start)
{
    for (const KestEdgeEndsOverride* o = t_override; o; o = o->outer_) {
        if (o->edge_ && o->edge_ == edge) return o->ends_[start ? 0 : 1];
    }
    return nullptr;
}
