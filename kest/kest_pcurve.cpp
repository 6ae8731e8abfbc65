// Edges given only by a curve in a surface's parameter plane, carried onto the surface.
#include "kest/kest_pcurve.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "kest/kest_access.h"
#include "kest/kest_carried_polyline.h"
#include "kest/kest_file_surface.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_placement.h"
#include "kest/kest_prepared_bases.h"
#include "kest/kest_surface.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_bounded_curve.h"
#include "merlo/classes/core/stp_conical_surface.h"
#include "merlo/classes/core/stp_cylindrical_surface.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_offset_surface.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_spherical_surface.h"
#include "merlo/classes/core/stp_surface_of_revolution.h"
#include "merlo/classes/core/stp_toroidal_surface.h"
#include "merlo/classes/cu-d/stp_definitional_representation.h"
#include "merlo/classes/p-r/stp_pcurve.h"
#include "merlo/classes/st-z/stp_vector.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

constexpr const char* kPcurveOverflow =
    "#%lu: the edge's pcurve needs more than %u points on its surface (it runs round it too often)";

// The parameter curve: a line p + t d, or a bounded curve as a spline.
struct PlaneCurve {
    bool isLine = false;
    double p[2] = {0, 0}, d[2] = {0, 0};
    VornNurbs spline;

    bool at(double* uv, double t) const
    {
        if (isLine) {
            uv[0] = p[0] + t * d[0];
            uv[1] = p[1] + t * d[1];
            return true;
        }
        double q[3];
        if (!spline.eval(q, t, 0.0)) return false;
        uv[0] = q[0];
        uv[1] = q[1];
        return true;
    }
};

bool planeCurve(PlaneCurve& out, stp_curve* curve, stp_representation* representation)
{
    if (auto* line = kest_as<stp_line>(curve)) {
        double p[3], d[3] = {0, 0, 0};
        kest_point(p, kest_ref(line, line->pnt));
        stp_vector* vector = kest_ref(line, line->dir);
        kest_vector_direction(d, vector);
        const double length = std::hypot(d[0], d[1]);
        if (!(length > 0.0)) return false;
        const double magnitude = vector ? vector->magnitude : 1.0;
        out.isLine = true;
        for (int i = 0; i < 2; ++i) {
            out.p[i] = p[i];
            out.d[i] = d[i] / length * magnitude;
        }
        return true;
    }
    // Its control points are parameters, which the file's length uncertainty does not measure.
    if (kest_as<stp_bounded_curve>(curve))
        return kest_mesh_create_bounded_nurbs_curve(out.spline, curve, representation, 0.0);
    return false;
}

struct Carrier {
    const PlaneCurve& curve;
    const KestFileSurface& surface;

    bool at(double* out, double t, std::string* why = nullptr) const
    {
        double uv[2];
        return curve.at(uv, t) && surface.at(out, uv, why);
    }
};

// The line's parameter nearest the point's (u, v), the surface's periods tried: nearest the line,
// then nearest the line's origin.
double lineParameter(const PlaneCurve& line, const KestFileSurface& surface, const double* uv)
{
    const double period[2] = {surface.period(0), surface.period(1)};
    const double lengthSquared = line.d[0] * line.d[0] + line.d[1] * line.d[1];
    double best = 0.0, bestOff = HUGE_VAL, bestAlong = HUGE_VAL;
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            if ((i && !period[0]) || (j && !period[1])) continue;
            const double q[2] = {uv[0] + i * period[0] - line.p[0], uv[1] + j * period[1] - line.p[1]};
            const double t = (q[0] * line.d[0] + q[1] * line.d[1]) / lengthSquared;
            const double off = std::hypot(q[0] - t * line.d[0], q[1] - t * line.d[1]);
            const double along = std::fabs(t);
            if (off < bestOff - 1e-9 || (off <= bestOff + 1e-9 && along < bestAlong)) {
                best = t;
                bestOff = off;
                bestAlong = along;
            }
        }
    }
    return best;
}

// The line's parameter step that takes it once round a closed surface, 0 when it does not close.
double lineTurn(const PlaneCurve& line, const KestFileSurface& surface)
{
    const bool alongU = std::fabs(line.d[0]) >= std::fabs(line.d[1]);
    if (alongU && surface.period(0) > 0.0 && line.d[0] != 0.0) return surface.period(0) / std::fabs(line.d[0]);
    if (!alongU && surface.period(1) > 0.0 && line.d[1] != 0.0) return surface.period(1) / std::fabs(line.d[1]);
    return 0.0;
}

// How many times at most the plane curve runs round the closed surface between t0 and t1 (0 when the
// surface closes in neither direction): a line's run across a period, a spline's the longest run of its
// control polygon, which the spline runs no farther than.
double turnsBetween(const PlaneCurve& curve, const KestFileSurface& surface, double t0, double t1, int32_t firstPoint,
                    int32_t lastPoint)
{
    double turns = 0.0;
    for (int k = 0; k < 2; ++k) {
        const double period = surface.period(k);
        if (!(period > 0.0)) continue;
        double run = 0.0;
        if (curve.isLine) {
            run = std::fabs((t1 - t0) * curve.d[k]);
        } else {
            double a[4], b[4];
            if (!curve.spline.getControlPointRaw(a, firstPoint)) return HUGE_VAL;
            for (int32_t i = firstPoint + 1; i <= lastPoint; ++i, std::copy(b, b + 4, a)) {
                if (!curve.spline.getControlPointRaw(b, i)) return HUGE_VAL;
                run += std::fabs(b[k] - a[k]);
            }
        }
        turns = std::fmax(turns, run / period);
    }
    return turns;
}

// Where the carried pcurve is first cut. Its first pieces are halved while their middle strays from
// their chord, so a piece that runs round the surface a whole number of times (its ends and middle at
// one place) would be kept as a point: a curve that runs round more than once is cut so that no piece
// goes more than a quarter of the way round, a spline span by span. Empty (the even first cut) for a
// curve that runs round at most once; cuts past the most points a curve may take stop there.
std::vector<double> turnCuts(const PlaneCurve& curve, const KestFileSurface& surface, double t0, double t1)
{
    std::vector<double> cuts;
    const int32_t n = curve.isLine ? 0 : curve.spline.controlPointCountU();
    if (!(turnsBetween(curve, surface, t0, t1, 0, n - 1) > 1.0)) return cuts;
    // Spans between knots, each with its first and last control point.
    std::vector<std::pair<double, double>> spans;
    std::vector<std::pair<int32_t, int32_t>> points;
    VornVec<double> knots;
    const int32_t order = curve.isLine ? 0 : curve.spline.orderU();
    if (curve.isLine || !curve.spline.getKnotsU(knots) || static_cast<int32_t>(knots.count()) != n + order) {
        spans.emplace_back(t0, t1);
        points.emplace_back(0, n - 1);
    } else {
        for (int32_t j = order - 1; j < n; ++j) {
            if (knots[j + 1] > knots[j]) spans.emplace_back(knots[j], knots[j + 1]), points.emplace_back(j - order + 1, j);
        }
    }
    for (size_t s = 0; s < spans.size(); ++s) {
        const double turns = turnsBetween(curve, surface, spans[s].first, spans[s].second, points[s].first, points[s].second);
        const double pieces = std::ceil(4.0 * std::fmin(turns, kKestMaxCarriedPoints));
        for (double k = 1; k < pieces && cuts.size() < kKestMaxCarriedPoints; ++k)
            cuts.push_back(spans[s].first + (spans[s].second - spans[s].first) * k / pieces);
        if (s + 1 < spans.size() && cuts.size() < kKestMaxCarriedPoints) cuts.push_back(spans[s].second);
    }
    return cuts;
}

// The pcurve's surface: the pass's prepared one when there is a pass, else built into `own`. Null
// (reported) when it cannot be built.
KestFileSurface* pcurveSurface(KestPreparedBases* bases, std::unique_ptr<KestFileSurface>& own, stp_pcurve* pcurve,
                               stp_surface* basis, stp_representation* representation)
{
    std::string why;
    KestFileSurface* surface = nullptr;
    if (bases) {
        surface = bases->surface(basis, representation, &why);
    } else {
        own.reset(new KestFileSurface());
        if (own->prepare(basis, representation, &why)) surface = own.get();
    }
    if (!surface && !why.empty()) vorn_error(vorn_errors(), "#%lu: pcurve not built: %s", kest_id(pcurve), why.c_str());
    return surface;
}

}  // namespace

stp_curve* kest_pcurve_plane_curve(stp_pcurve* pcurve)
{
    stp_definitional_representation* definition = kest_ref(pcurve, pcurve->reference_to_curve);
    SetOfstp_representation_item* items = definition ? kest_ref(definition, definition->items) : nullptr;
    stp_curve* planar = nullptr;
    for (uint32_t i = 0; items && !planar && i < items->count(); ++i) planar = kest_as<stp_curve>(items->get(i));
    return planar;
}

bool kest_mesh_create_pcurve_edge(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge,
                                  stp_pcurve* pcurve, stp_representation* representation, KestPreparedBases* bases)
{
    stp_surface* basis = kest_ref(pcurve, pcurve->basis_surface);
    stp_curve* planar = kest_pcurve_plane_curve(pcurve);
    PlaneCurve curve;
    if (!basis || !planar || !planeCurve(curve, planar, representation)) {
        vorn_error(vorn_errors(), "#%lu: pcurve without a surface and a line or bounded curve on it", kest_id(pcurve));
        return false;
    }
    std::unique_ptr<KestFileSurface> own;
    KestFileSurface* prepared = pcurveSurface(bases, own, pcurve, basis, representation);
    if (!prepared) return false;
    KestFileSurface& surface = *prepared;
    std::string why;
    stp_vertex* v1 = kest_edge_start_vertex(edge);
    stp_vertex* v2 = kest_edge_end_vertex(edge);
    if (edge->same_sense == kKestFalse) std::swap(v1, v2);
    *sense = edge->same_sense == kKestFalse ? 0 : 1;
    if (!kest_vertex_point(start, v1) || !kest_vertex_point(end, v2)) return false;
    const Carrier carrier{curve, surface};
    const double tol = kest_rep_uncertainty(representation);
    double t0 = curve.isLine ? 0.0 : curve.spline.minU(), t1 = curve.isLine ? 0.0 : curve.spline.maxU();
    if (curve.isLine) {
        // The vertices' places on the line; a loop of one vertex goes once round the surface.
        double uv[2];
        if (!surface.locate(uv, start)) return false;
        t0 = lineParameter(curve, surface, uv);
        const double turn = lineTurn(curve, surface);
        if (v1 == v2) {
            t1 = t0 + turn;
        } else {
            if (!surface.locate(uv, end)) return false;
            t1 = lineParameter(curve, surface, uv);
            if (t1 <= t0 && turn > 0.0) t1 += turn * std::ceil((t0 - t1) / turn + 1e-12);
        }
        if (!(t1 > t0)) {
            vorn_error(vorn_errors(), "#%lu: the edge's vertices do not follow each other on its pcurve", kest_id(edge));
            return false;
        }
    }
    // A swept surface's profile may end before the pcurve's ends: say where.
    double probe[3];
    for (const double t : {t0, t1}) {
        if (!carrier.at(probe, t, &why)) {
            vorn_error(vorn_errors(), "#%lu: pcurve not built: %s", kest_id(pcurve),
                       why.empty() ? "its surface has no point at the edge's ends" : why.c_str());
            return false;
        }
    }
    // The polyline runs from the curve's point at t0 to its point at t1: how far those lie from the
    // vertices is judged with every other edge's.
    return kest_carry_polyline(out, [&carrier](double* p, double t) { return carrier.at(p, t); }, t0, t1, tol,
                               kest_id(edge), kPcurveOverflow, turnCuts(curve, surface, t0, t1));
}

bool kest_mesh_create_bounded_pcurve(VornNurbs& out, stp_pcurve* pcurve, stp_representation* representation,
                                     KestPreparedBases* bases)
{
    stp_surface* basis = kest_ref(pcurve, pcurve->basis_surface);
    stp_curve* planar = kest_pcurve_plane_curve(pcurve);
    PlaneCurve curve;
    // A line has no ends of its own: only an edge's vertices bound it.
    if (!basis || !kest_as<stp_bounded_curve>(planar) || !planeCurve(curve, planar, representation)) {
        vorn_error(vorn_errors(), "#%lu: pcurve without a surface and a bounded curve on it", kest_id(pcurve));
        return false;
    }
    std::unique_ptr<KestFileSurface> own;
    KestFileSurface* prepared = pcurveSurface(bases, own, pcurve, basis, representation);
    if (!prepared) return false;
    const Carrier carrier{curve, *prepared};
    const double t0 = curve.spline.minU(), t1 = curve.spline.maxU();
    return kest_carry_polyline(out, [&carrier](double* p, double t) { return carrier.at(p, t); }, t0, t1,
                               kest_rep_uncertainty(representation), kest_id(pcurve), kPcurveOverflow,
                               turnCuts(curve, *prepared, t0, t1));
}
