/*
 * Tests a radius or semi-axis in two stages, each logging its own error: first the bare number
 * against the sign rule, then its magnitude converted to millimetres against fixed limits.
 */
#include "kest/kest_radius.h"

#include <cmath>
#include <cstdio>

#include "kest/kest_access.h"
#include "kest/kest_units.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/reals.h"
#include "vorn/geom/units.h"

bool kest_radius_usable(const VornObject* entity, double value, stp_representation* representation,
                        KestRadiusRule rule, const char* noun)
{
    const bool signed_ = rule == KestRadiusRule::kAnySign;
    const bool zero = rule == KestRadiusRule::kZeroAllowed || signed_;
    // The unset marker is refused under each rule, including kAnySign.
    if (!std::isfinite(value) || value == kVornUnset || (!signed_ && value < 0.0) || (!zero && value == 0.0)) {
        vorn_error(vorn_errors(), "#%lu: %s has no %s %s\n", kest_id(entity), kest_type_name(entity),
                   signed_ ? "finite" : "positive", noun);
        return false;
    }
    const VornUnitId unit = representation ? kest_rep_unit(representation, kVornQuantityLength) : kVornUnitMillimetre;
    double mm = vorn_unit_factor(unit, kVornUnitMillimetre);
    // The negated comparison also catches NaN; without a usable factor the value is taken as
    // millimetres.
    if (!(mm > 0.0) || mm == kVornUnset || !std::isfinite(mm)) mm = 1.0;
    const double least = zero ? 0.0 : kKestLeastRadiusMm;
    // A product that overflows to infinity fails the upper comparison, so it is refused too.
    if (std::fabs(value) * mm >= least && std::fabs(value) * mm <= kKestLargestRadiusMm) return true;
    char range[160];
    // Dividing by mm turns the limits back into the file's unit: with metres (mm = 1000), 1e12 mm
    // prints as 1e+09.
    if (mm == 1.0)
        std::snprintf(range, sizeof range, "%g to %g mm", least, kKestLargestRadiusMm);
    else
        std::snprintf(range, sizeof range, "%g to %g in the part's length unit, %g to %g mm", least / mm,
                      kKestLargestRadiusMm / mm, least, kKestLargestRadiusMm);
    vorn_error(vorn_errors(), "#%lu: %s %s %g is out of range (%s)\n", kest_id(entity), kest_type_name(entity), noun,
               value, range);
    return false;
}
