/*
 * Checks the poles, weights, degree and knots of a B-spline, and mends two ways of writing knots
 * that repeat too often. A check that fails reports an error naming the spline and returns false,
 * so the caller only has to stop. The order matters for knots: kest_spline_knot_lists merges equal
 * neighbours and so needs values that never fall, and kest_spline_knot_counts works on the merged
 * lists. That last step may also remove rows of points from the caller's net, so that points,
 * weights and knot counts go on matching.
 */
#include "kest/kest_spline_input.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "kest/kest_access.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/io/p21_unread_values.h"

namespace {

// The faceter sums and squares coordinates and parameter spans (a box's diagonal, a point's distance):
// beyond this they overflow to infinity, and a run faceted at an infinite tolerance never ended.
constexpr double kLargestSplineReal = 1e100;

}  // namespace

bool kest_spline_pole(double* out, stp_cartesian_point* point, const VornObject* spline)
{
    kest_note_missing(point);
    if (!kest_real_triple(out, point ? point->get_coordinates() : nullptr)) {
        vorn_error(vorn_errors(), "#%lu: control point #%lu is missing, unset or not finite", kest_id(spline),
                   kest_id(point));
        return false;
    }
    // A finite value can still be too large: 1e200 squared overflows a double, while 1e100 squared
    // does not. `out` is already filled at this point, so it holds unusable values when this
    // returns false.
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(out[i]) > kLargestSplineReal) {
            vorn_error(vorn_errors(), "#%lu: control point #%lu has a coordinate %g, beyond %g", kest_id(spline),
                       kest_id(point), out[i], kLargestSplineReal);
            return false;
        }
    }
    return true;
}

bool kest_spline_weight(const ListOfDouble* weights, uint32_t index, const VornObject* spline)
{
    // A spline without a weight list reads as having an unset weight, and fails.
    const double weight = weights ? weights->get(index) : kVornUnset;
    if (kest_real_usable(weight) && weight > 0.0) return true;
    // The unset marker is a number too: printed, it would read as a weight of 2.2e-308.
    char number[32];
    std::snprintf(number, sizeof number, "%g", weight);
    // An unset value is reported by the text the file had in its place where that is on record,
    // otherwise as $, the Part 21 sign for an unset value.
    const char* written = weight == kVornUnset ? vorn_unread_value(weights, index) : nullptr;
    vorn_error(vorn_errors(), "#%lu: weight %s is unset, not finite or not positive", kest_id(spline),
               written ? written : weight == kVornUnset ? "$" : number);
    return false;
}

bool kest_spline_degree(int32_t degree, const VornObject* spline)
{
    // The order is degree + 1, so the highest degree allowed is one below the largest order.
    if (degree >= 0 && degree < kDtMaxOrder) return true;
    vorn_error(vorn_errors(), "#%lu: degree %ld outside 0..%d", kest_id(spline), static_cast<long>(degree),
               kDtMaxOrder - 1);
    return false;
}

// A cubic with 5 poles needs 5 + 3 + 1 = 9 knots, so multiplicities 4, 1, 4 for 3 knots pass. A
// list of the wrong length fails even when its sum is right.
bool kest_spline_multiplicities(const ListOfInteger* multiplicities, uint32_t knots, int64_t needed,
                                const VornObject* spline)
{
    // 64 bits, because two multiplicities near the 32-bit limit would already overflow a 32-bit
    // sum.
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
    // A missing or empty list passes here; kest_spline_knot_counts is what refuses fewer than two
    // distinct values.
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
        // The knots never fall, so last minus first is the whole span. Knots from -1e308 to 1e308
        // subtract to infinity, which ends up here too.
        vorn_error(vorn_errors(), "#%lu: knots span %g to %g, wider than %g", kest_id(spline), knots->get(0),
                   knots->get(count - 1), kLargestSplineReal);
        return false;
    }
    return true;
}

void kest_spline_knot_lists(const ListOfDouble* knots, const ListOfInteger* multiplicities, VornVec<double>& values,
                            VornVec<int32_t>& counts)
{
    // Knots 0, 0, 1 with multiplicities 3, 1, 4 become values 0, 1 with counts 4, 4, so the total
    // stays the same. Results are appended, so both output lists should come in empty, and the
    // multiplicities must be as many as the knots.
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

namespace {

// Point `k` along the mended direction in row `o` across it.
uint32_t netIndex(const KestSplineNet& net, bool alongV, uint32_t k, uint32_t o)
{
    // Points are stored with u running fastest. With nu = 4 the point at u = 1, v = 2 is number 9,
    // whether asked for as k = 2, o = 1 along v or as k = 1, o = 2 along u.
    return alongV ? k * net.nu + o : o * net.nu + k;
}

double netGap(const KestSplineNet& net, uint32_t a, uint32_t b)
{
    return vorn_pt3_distance(&net.points[3 * a], &net.points[3 * b]);
}

// Drops the `count` rows of points from `first` along the direction where each lies within `uncertainty`
// of a row kept beside it and the rows kept on both sides lie that near each other; those two meet at
// their midpoint. False, with the net unchanged, otherwise.
bool dropVanishingRows(KestSplineNet& net, bool alongV, uint32_t first, uint32_t count, double uncertainty)
{
    const uint32_t along = alongV ? net.nv : net.nu, across = alongV ? net.nu : net.nv;
    const bool before = first > 0, after = first + count < along;
    for (uint32_t o = 0; o < across; ++o) {
        const uint32_t b = before ? netIndex(net, alongV, first - 1, o) : 0;
        const uint32_t a = after ? netIndex(net, alongV, first + count, o) : 0;
        // Written as a negated <= so that a distance that is not a number refuses the mend as
        // well.
        if (before && after && !(netGap(net, b, a) <= uncertainty)) return false;
        for (uint32_t k = first; k < first + count; ++k) {
            const uint32_t d = netIndex(net, alongV, k, o);
            // A side with no kept row counts as infinitely far, so the other side decides. With
            // neither side, a finite uncertainty refuses to drop the whole net.
            const double near = std::fmin(before ? netGap(net, d, b) : HUGE_VAL, after ? netGap(net, d, a) : HUGE_VAL);
            if (!(near <= uncertainty)) return false;
        }
    }
    VornVec<double> points, weights;
    for (uint32_t i = 0; i < net.nu * net.nv; ++i) {
        // Undoes netIndex for the mended direction, and so relies on net.nu still being the old
        // width; the size is reduced only after the copy.
        const uint32_t k = alongV ? i / net.nu : i % net.nu;
        if (k >= first && k < first + count) continue;
        for (int c = 0; c < 3; ++c) points.append(net.points[3 * i + c]);
        if (net.weights) weights.append((*net.weights)[i]);
    }
    net.points = std::move(points);
    if (net.weights) *net.weights = std::move(weights);
    (alongV ? net.nv : net.nu) -= count;
    // At either end of the net there is only one kept neighbour, so nothing has to meet.
    if (!before || !after) return true;
    for (uint32_t o = 0; o < across; ++o) {
        double* b = &net.points[3 * netIndex(net, alongV, first - 1, o)];
        // The row that followed the dropped ones has moved down to `first`, and netIndex already
        // uses the reduced size.
        double* a = &net.points[3 * netIndex(net, alongV, first, o)];
        for (int c = 0; c < 3; ++c) b[c] = a[c] = 0.5 * (b[c] + a[c]);
    }
    return true;
}

}  // namespace

bool kest_spline_knot_counts(const VornVec<double>& values, VornVec<int32_t>& counts, int32_t degree,
                             KestSplineNet& net, bool alongV, double uncertainty, const VornObject* spline)
{
    if (values.count() < 2) {
        vorn_error(vorn_errors(), "#%lu: knots span no range (all %g)", kest_id(spline),
                   values.empty() ? 0.0 : values[0]);
        return false;
    }
    // `first` counts the knots before value i in the net as mended so far.
    uint32_t first = 0;
    // Degree 2 with counts 3, 5, 3 has 8 rows. At the second value `first` is 3 and 2 knots are
    // extra, so rows 3 and 4 go: all the knots their basis functions span are equal, so they add
    // nothing to the shape. That leaves counts 3, 3, 3 and 6 rows, again 9 = 6 + 3. The step adds
    // the count after it was cut, which keeps `first` in line with the shortened net.
    for (uint32_t i = 0; i < counts.count(); first += static_cast<uint32_t>(counts[i]), ++i) {
        if (counts[i] <= degree + 1) continue;
        const auto extra = static_cast<uint32_t>(counts[i] - (degree + 1));
        if (!dropVanishingRows(net, alongV, first, extra, uncertainty)) {
            vorn_error(vorn_errors(), "#%lu: knot %.15g taken %ld times, more than the order %ld", kest_id(spline),
                       values[i], static_cast<long>(counts[i]), static_cast<long>(degree + 1));
            // Mends made for earlier values stay in the net and counts, so neither should be used
            // after a false result.
            return false;
        }
        counts[i] = degree + 1;
    }
    return true;
}

bool kest_spline_weight_count(uint64_t weights, uint64_t poles, const VornObject* spline)
{
    // dropVanishingRows reads weights by the index of their pole, so the two numbers have to match
    // exactly.
    if (weights == poles) return true;
    vorn_error(vorn_errors(), "#%lu: %llu weights for %llu control points", kest_id(spline),
               static_cast<unsigned long long>(weights), static_cast<unsigned long long>(poles));
    return false;
}
