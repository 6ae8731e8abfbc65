#include "kest/kest_spline_input.h"

#include "kest/kest_access.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/dt_nurbs.h"

bool kest_spline_pole(double* out, stp_cartesian_point* point, const VornObject* spline)
{
    const bool ok = kest_real_triple(out, point ? point->get_coordinates() : nullptr);
    if (!ok)
        vorn_error(vorn_errors(), "#%lu: control point #%lu is missing, unset or not finite", kest_id(spline),
                   kest_id(point));
    return ok;
}

bool kest_spline_weight(double weight, const VornObject* spline)
{
    if (kest_real_usable(weight) && weight > 0.0) return true;
    vorn_error(vorn_errors(), "#%lu: weight %g is unset, not finite or not positive", kest_id(spline), weight);
    return false;
}

bool kest_spline_degree(int32_t degree, const VornObject* spline)
{
    if (degree >= 0 && degree < kDtMaxOrder) return true;
    vorn_error(vorn_errors(), "#%lu: degree %ld outside 0..%d", kest_id(spline), static_cast<long>(degree),
               kDtMaxOrder - 1);
    return false;
}

bool kest_spline_multiplicities(const ListOfInteger* multiplicities, uint32_t knots, int64_t needed,
                                const VornObject* spline)
{
    int64_t total = 0;
    const uint32_t given = multiplicities ? multiplicities->count() : 0;
    for (uint32_t i = 0; i < knots && i < given; ++i) {
        const int32_t m = multiplicities->get(i);
        if (m < 1) {
            total = -1;
            break;
        }
        total += m;
    }
    if (given == knots && total == needed) return true;
    vorn_error(vorn_errors(), "#%lu: %lu knot multiplicities for %lu knots, adding up to %lld where %lld knots are needed",
               kest_id(spline), static_cast<unsigned long>(given), static_cast<unsigned long>(knots),
               static_cast<long long>(total), static_cast<long long>(needed));
    return false;
}
