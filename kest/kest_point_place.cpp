// Points given by parameters on a curve or a surface, placed for the vertices that use them.
#include "kest/kest_point_place.h"

#include "kest/kest_access.h"
#include "kest/kest_curve_parameters.h"
#include "kest/kest_file_surface.h"
#include "kest/kest_placement.h"
#include "kest/kest_prepared_bases.h"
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
        // The number is drawn on the first call and then kept, so a record attached earlier is
        // still found by later lookups under the same kind.
        static const uint32_t number = vorn_next_serial();
        return number;
    }
    bool placed = false;
    // Meaningful only while placed is true: a place refused for its coordinates has already been
    // written here.
    double xyz[3] = {0, 0, 0};
    std::string why;
};

const KestMgrPlace* placeOf(const VornObject* point)
{
    return point ? static_cast<const KestMgrPlace*>(point->findManager(KestMgrPlace::kind())) : nullptr;
}

// The range is tested before the surface is evaluated, so parameters outside it get their own
// message rather than the one for a surface with no point there.
bool surfacePoint(double* out, const KestFileSurface& surface, stp_surface* basis, double u, double v, std::string* why)
{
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

// Both bases and why must be non-null, and why should come in empty, because the general message
// for a surface that could not be built is written only when the builder left no reason of its
// own. On false, out may already have been written.
bool placePoint(double* out, stp_point* point, stp_representation* representation, KestPreparedBases* bases,
                std::string* why)
{
    bool placed = false;
    if (auto* onCurve = kest_as<stp_point_on_curve>(point)) {
        const double t = onCurve->point_parameter;
        if (!kest_real_usable(t)) *why = "its parameter is not a number";
        else if (const KestFileCurve* basis = bases->curve(kest_ref(onCurve, onCurve->basis_curve), representation, why))
            placed = basis->at(out, t, why);
    } else if (auto* onSurface = kest_as<stp_point_on_surface>(point)) {
        const double u = onSurface->point_parameter_u, v = onSurface->point_parameter_v;
        stp_surface* basis = kest_ref(onSurface, onSurface->basis_surface);
        if (!kest_real_usable(u) || !kest_real_usable(v)) *why = "a parameter is not a number";
        else if (const KestFileSurface* surface = bases->surface(basis, representation, why))
            placed = surfacePoint(out, *surface, basis, u, v, why);
        else if (why->empty())
            *why = kest_say("its basis surface #%lu could not be built", kest_id(basis));
    } else {
        *why = "it is not given on a curve or a surface";
    }
    // A NaN fails the comparisons inside this test too, so it is refused along with a coordinate
    // such as 2e15, which is beyond the 1e15 limit.
    if (placed && !kest_coordinates_usable(out)) {
        *why = "its place lies at no place a part can have";
        placed = false;
    }
    return placed;
}

}  // namespace

bool kest_point_on_geometry(double* out, stp_point* point, stp_representation* representation, std::string* why)
{
    std::string reason;
    // These bases last for this call only, and no record is left on the point, so a repeated call
    // builds the curve or surface again.
    KestPreparedBases bases;
    return placePoint(out, point, representation, &bases, why ? why : &reason);
}

// Has to run before vertices ask for their points, since kest_point_place only looks up what is
// recorded here. The item serves just to find its design: the points of the whole design are
// placed, all with the one representation given.
void kest_place_parameter_points(VornObject* item, stp_representation* representation)
{
    VornDesign* design = item ? vorn_object_design(item) : nullptr;
    if (!design) return;
    // Shared by both passes, so points on the same curve or surface can reuse what was prepared
    // for an earlier one.
    KestPreparedBases bases;
    for (VornTypePtr* type : {&stp_point_on_curve::s_type, &stp_point_on_surface::s_type}) {
        VornDomain* domain = vorn_type_domain(type);
        if (!domain) continue;
        VornCursor cursor;
        cursor.sectionKind(0);
        cursor.domain(domain);
        cursor.traverse(design);
        while (VornObject* object = cursor.next()) {
            auto* point = kest_as<stp_point>(object);
            // A point with a record is skipped even if its placement failed, so a later call with
            // another representation does not change the first result.
            if (!point || placeOf(point)) continue;
            auto* place = new KestMgrPlace();
            place->placed = placePoint(place->xyz, point, representation, &bases, &place->why);
            // Attached on failure as well, which keeps the reason for kest_point_place_failure.
            point->addManager(place);
        }
    }
}

// A cartesian point is read directly and needs no record. On 0, out is left untouched.
int kest_point_place(double* out, stp_point* point)
{
    if (auto* cartesian = kest_as<stp_cartesian_point>(point)) return kest_point(out, cartesian);
    const KestMgrPlace* place = placeOf(point);
    if (!place || !place->placed) return 0;
    for (int i = 0; i < 3; ++i) out[i] = place->xyz[i];
    return 1;
}

// An empty answer does not prove success: a point with no record gives one too.
std::string kest_point_place_failure(stp_point* point)
{
    const KestMgrPlace* place = placeOf(point);
    return place && !place->placed ? place->why : std::string();
}
