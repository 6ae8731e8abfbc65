#include "kest/kest_spline_input.h"

#include <cmath>

#include "kest/kest_access.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/dt_nurbs.h"

namespace {

// The faceter sums and squares coordinates and parameter spans (a box's diagonal, a point's distance):
// beyond this they overflow to infinity, and a run faceted at an infinite tolerance never ended.
constexpr double kLargestSplineReal = 1e100;

}  // namespace

bool kest_spline_pole(double* out, stp_cartesian_point* point, const VornObject* spline)
{
    if (!kest_real_triple(out, point ? point->get_coordinates() : nullptr)) {
        vorn_error(vorn_errors(), "#%lu: control point #%lu is missing, unset or not finite", kest_id(spline),
                   kest_id(point));
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(out[i]) > kLargestSplineReal) {
            vorn_error(vorn_errors(), "#%lu: control point #%lu has a coordinate %g, beyond %g", kest_id(spline),
                       kest_id(point), out[i], kLargestSplineReal);
            return false;
        }
    }
    return true;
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
            vorn_error(vorn_errors(), "#%lu: knot multiplicity %ld is below 1", kest_id(spline), static_cast<long>(m));
            return false;
        }
        total += m;
    }
    if (given == knots && total == needed) return true;
    vorn_error(vorn_errors(), "#%lu: %lu knot multiplicities for %lu knots, adding up to %lld where %lld knots are needed",
               kest_id(spline), static_cast<unsigned long>(given), static_cast<unsigned long>(knots),
               static_cast<long long>(total), static_cast<long long>(needed));
    return false;
}

bool kest_spline_knots(const ListOfDouble* knots, const VornObject* spline)
{
    const uint32_t count = knots ? knots->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double k = knots->get(i);
        if (!kest_real_usable(k)) {
            vorn_error(vorn_errors(), "#%lu: knot %lu is unset or not finite", kest_id(spline),
                       static_cast<unsigned long>(i + 1));
            return false;
        }
        // A value may be written again (see kest_spline_knot_lists) but never fall.
        if (i > 0 && !(k >= knots->get(i - 1))) {
            vorn_error(vorn_errors(), "#%lu: knot %lu (%g) is below the knot before it (%g)", kest_id(spline),
                       static_cast<unsigned long>(i + 1), k, knots->get(i - 1));
            return false;
        }
    }
    // Sampling the range of wider knots overflowed to infinite parameters, where the run never ended.
    if (count > 1 && !(knots->get(count - 1) - knots->get(0) <= kLargestSplineReal)) {
        vorn_error(vorn_errors(), "#%lu: knots span %g to %g, wider than %g", kest_id(spline), knots->get(0),
                   knots->get(count - 1), kLargestSplineReal);
        return false;
    }
    return true;
}

void kest_spline_knot_lists(const ListOfDouble* knots, const ListOfInteger* multiplicities, VornVec<double>& values,
                            VornVec<int32_t>& counts)
{
    for (uint32_t i = 0; knots && i < knots->count(); ++i) {
        const int32_t m = multiplicities ? multiplicities->get(i) : 0;
        if (!values.empty() && knots->get(i) == values.last()) {
            counts[counts.count() - 1] += m;
            continue;
        }
        values.append(knots->get(i));
        counts.append(m);
    }
}

bool kest_spline_knot_counts(const VornVec<double>& values, const VornVec<int32_t>& counts, int32_t degree,
                             const VornObject* spline)
{
    if (values.count() < 2) {
        vorn_error(vorn_errors(), "#%lu: knots span no range (all %g)", kest_id(spline),
                   values.empty() ? 0.0 : values[0]);
        return false;
    }
    for (uint32_t i = 0; i < counts.count(); ++i) {
        if (counts[i] <= degree + 1) continue;
        vorn_error(vorn_errors(), "#%lu: knot %.15g taken %ld times, more than the order %ld", kest_id(spline), values[i],
                   static_cast<long>(counts[i]), static_cast<long>(degree + 1));
        return false;
    }
    return true;
}

bool kest_spline_weight_count(uint64_t weights, uint64_t poles, const VornObject* spline)
{
    if (weights == poles) return true;
    vorn_error(vorn_errors(), "#%lu: %llu weights for %llu control points", kest_id(spline),
               static_cast<unsigned long long>(weights), static_cast<unsigned long long>(poles));
    return false;
}
