// Points given by parameters on a curve or a surface, placed for the vertices that use them.
#include "kest/kest_point_place.h"

#include "kest/kest_access.h"
#include "kest/kest_curve_parameters.h"
#include "kest/kest_file_surface.h"
#include "kest/kest_placement.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface.h"
#include "merlo/classes/p-r/stp_point.h"
#include "merlo/classes/p-r/stp_point_on_curve.h"
#include "merlo/classes/p-r/stp_point_on_surface.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornManager.h"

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

bool surfacePoint(double* out, stp_surface* basis, double u, double v, stp_representation* representation,
                  std::string* why)
{
    KestFileSurface surface;
    if (!surface.prepare(basis, representation, why)) {
        if (why->empty()) *why = kest_say("its basis surface #%lu could not be built", kest_id(basis));
        return false;
    }
    const double uv[2] = {u, v};
    if (!surface.holds(uv)) {
        *why = kest_say("its parameters (%.10g, %.10g) lie outside the range of surface #%lu", u, v, kest_id(basis));
        return false;
    }
    if (surface.at(out, uv)) return true;
    // A swept surface's profile says why it has no point there.
    *why = kest_say("surface #%lu has no point at its parameters", kest_id(basis));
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
        else {
            KestFileCurve basis;
            placed = basis.prepare(kest_ref(onCurve, onCurve->basis_curve), representation, why) && basis.at(out, t, why);
        }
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
