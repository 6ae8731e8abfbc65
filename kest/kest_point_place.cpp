// Points given by parameters on a curve or a surface, placed for the vertices that use them.
#include "kest/kest_point_place.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "kest/kest_access.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_placement.h"
#include "kest/kest_surface.h"
#include "kest/kest_trim.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_b_spline_curve.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_circle.h"
#include "merlo/classes/core/stp_ellipse.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_offset_surface.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/core/stp_surface_of_linear_extrusion.h"
#include "merlo/classes/core/stp_surface_of_revolution.h"
#include "merlo/classes/core/stp_trimmed_curve.h"
#include "merlo/classes/p-r/stp_point.h"
#include "merlo/classes/p-r/stp_point_on_curve.h"
#include "merlo/classes/p-r/stp_point_on_surface.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornManager.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/VornTransform.h"

namespace {

// The place of one point given by parameters, kept on it for the mesh's vertices.
class KestMgrPlace : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind()
    {
        static const uint32_t number = vorn_next_serial();
        return number;
    }
    bool placed = false;
    double xyz[3] = {0, 0, 0};
    std::string why;
};

const KestMgrPlace* placeOf(const VornObject* point)
{
    return point ? static_cast<const KestMgrPlace*>(point->findManager(KestMgrPlace::kind())) : nullptr;
}

// A reason as printf would write it.
std::string say(const char* pattern, ...)
{
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Trimmed curves within trimmed curves: writers nest them a level or two; more is a cycle.
constexpr int kDeepestBasis = 16;

// Slack on a parameter range's ends for a file's rounding.
double rangeSlack(double lo, double hi) { return 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi)); }

bool curvePoint(double* out, stp_curve* curve, double t, stp_representation* representation, std::string* why)
{
    for (int depth = 0; curve && depth < kDeepestBasis; ++depth) {
        if (auto* trimmed = kest_as<stp_trimmed_curve>(curve)) {
            // A trimmed curve keeps the parameters of its basis.
            curve = kest_ref(trimmed, trimmed->basis_curve);
            continue;
        }
        if (auto* surfaceCurve = kest_as<stp_surface_curve>(curve)) {
            curve = kest_ref(surfaceCurve, surfaceCurve->curve_3d);
            continue;
        }
        break;
    }
    if (!curve) {
        *why = "it has no basis curve";
        return false;
    }
    if (auto* line = kest_as<stp_line>(curve)) {
        kest_line_point(out, line, t);
        return true;
    }
    if (auto* circle = kest_as<stp_circle>(curve)) {
        if (!kest_real_usable(circle->radius) || !(circle->radius > 0.0)) {
            *why = say("its circle #%lu has no positive radius", kest_id(circle));
            return false;
        }
        VornTransform placement;
        kest_placement_transform(&placement, kest_ref(circle, circle->position));
        kest_conic_point(out, circle->radius, circle->radius, t, &placement, kest_rep_angle_unit(representation));
        return true;
    }
    if (auto* ellipse = kest_as<stp_ellipse>(curve)) {
        VornTransform placement;
        kest_placement_transform(&placement, kest_ref(ellipse, ellipse->position));
        kest_conic_point(out, ellipse->semi_axis_1, ellipse->semi_axis_2, t, &placement,
                         kest_rep_angle_unit(representation));
        return true;
    }
    if (auto* bspline = kest_as<stp_b_spline_curve>(curve)) {
        VornNurbs spline;
        if (!kest_mesh_create_nurbs_curve(spline, bspline, kest_rep_declared_uncertainty(representation))) {
            *why = say("its B-spline curve #%lu could not be built", kest_id(bspline));
            return false;
        }
        const double lo = spline.minU(), hi = spline.maxU(), slack = rangeSlack(lo, hi);
        if (!(t >= lo - slack && t <= hi + slack)) {
            *why = say("its parameter %.10g lies outside the knot range %.10g to %.10g of B-spline curve #%lu", t, lo,
                       hi, kest_id(bspline));
            return false;
        }
        return spline.eval(out, t, 0.0) != 0;
    }
    *why = say("a point on a %s (#%lu) is not built", kest_type_name(curve), kest_id(curve));
    return false;
}

// Surfaces whose parameters the built surface does not keep: a swept profile is built as a spline on
// a range of its own (a conic's angle is not its parameter there).
bool sweptSurface(stp_surface* surface)
{
    surface = kest_untrimmed_surface(surface);
    if (auto* offset = kest_as<stp_offset_surface>(surface)) surface = kest_untrimmed_surface(kest_ref(offset, offset->basis_surface));
    return kest_as<stp_surface_of_linear_extrusion>(surface) || kest_as<stp_surface_of_revolution>(surface);
}

bool surfacePoint(double* out, stp_surface* basis, double u, double v, stp_representation* representation,
                  std::string* why)
{
    if (!basis) {
        *why = "it has no basis surface";
        return false;
    }
    if (sweptSurface(basis)) {
        *why = say("a point on a %s (#%lu) is not built", kest_type_name(basis), kest_id(basis));
        return false;
    }
    std::unique_ptr<VornSurface> surface(kest_mesh_create_parameter_surface(basis, representation));
    if (!surface) {
        *why = say("its basis surface #%lu could not be built", kest_id(basis));
        return false;
    }
    double scale[2];
    kest_surface_angle_scales(scale, basis, representation);
    const double uv[2] = {u * scale[0], v * scale[1]};
    // A closed direction repeats; an open one ends where the surface does.
    const bool has[2][2] = {{surface->hasUMin(), surface->hasUMax()}, {surface->hasVMin(), surface->hasVMax()}};
    const double lo[2] = {surface->getUMin(), surface->getVMin()}, hi[2] = {surface->getUMax(), surface->getVMax()};
    const bool closed[2] = {surface->isUClosed(), surface->isVClosed()};
    for (int k = 0; k < 2; ++k) {
        if (closed[k]) continue;
        const double slack = rangeSlack(has[k][0] ? lo[k] : 0.0, has[k][1] ? hi[k] : 0.0);
        if ((has[k][0] && uv[k] < lo[k] - slack) || (has[k][1] && uv[k] > hi[k] + slack)) {
            *why = say("its parameter %s = %.10g lies outside the range of surface #%lu", k ? "v" : "u",
                       (k ? v : u), kest_id(basis));
            return false;
        }
    }
    if (surface->eval(out, uv)) return true;
    *why = say("surface #%lu has no point at its parameters", kest_id(basis));
    return false;
}

}  // namespace

bool kest_point_on_geometry(double* out, stp_point* point, stp_representation* representation, std::string* why)
{
    std::string reason;
    if (!why) why = &reason;
    bool placed = false;
    if (auto* onCurve = kest_as<stp_point_on_curve>(point)) {
        const double t = onCurve->point_parameter;
        if (!kest_real_usable(t)) *why = "its parameter is not a number";
        else placed = curvePoint(out, kest_ref(onCurve, onCurve->basis_curve), t, representation, why);
    } else if (auto* onSurface = kest_as<stp_point_on_surface>(point)) {
        const double u = onSurface->point_parameter_u, v = onSurface->point_parameter_v;
        if (!kest_real_usable(u) || !kest_real_usable(v)) *why = "a parameter is not a number";
        else placed = surfacePoint(out, kest_ref(onSurface, onSurface->basis_surface), u, v, representation, why);
    } else {
        *why = "it is not given on a curve or a surface";
    }
    if (placed && !kest_coordinates_usable(out)) {
        *why = "its place lies at no place a part can have";
        placed = false;
    }
    return placed;
}

void kest_place_parameter_points(VornObject* item, stp_representation* representation)
{
    VornDesign* design = item ? vorn_object_design(item) : nullptr;
    if (!design) return;
    for (VornTypePtr* type : {&stp_point_on_curve::s_type, &stp_point_on_surface::s_type}) {
        VornDomain* domain = vorn_type_domain(type);
        if (!domain) continue;
        VornCursor cursor;
        cursor.sectionKind(0);
        cursor.domain(domain);
        cursor.traverse(design);
        while (VornObject* object = cursor.next()) {
            auto* point = kest_as<stp_point>(object);
            if (!point || placeOf(point)) continue;
            auto* place = new KestMgrPlace();
            place->placed = kest_point_on_geometry(place->xyz, point, representation, &place->why);
            point->addManager(place);
        }
    }
}

int kest_point_place(double* out, stp_point* point)
{
    if (auto* cartesian = kest_as<stp_cartesian_point>(point)) return kest_point(out, cartesian);
    const KestMgrPlace* place = placeOf(point);
    if (!place || !place->placed) return 0;
    for (int i = 0; i < 3; ++i) out[i] = place->xyz[i];
    return 1;
}

std::string kest_point_place_failure(stp_point* point)
{
    const KestMgrPlace* place = placeOf(point);
    return place && !place->placed ? place->why : std::string();
}
