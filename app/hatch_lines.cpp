// Filling a region of nested loops with parallel hatch lines, cell by cell.
#include "app/hatch_lines.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Spans of a line up to which the cell's first span is looked for one by one rather than halving.
constexpr uint32_t kLinearSpans = 8;

// One crossing of a hatch line with the region boundary.
struct LineCrossing {
    int64_t line;  // index k of the line at k * spacing
    double at;     // position along the line
    int32_t flag;  // 0 entering the material, 1 leaving it
};

// Calls edge(p, q) with the points of every boundary edge of the region.
template <typename EdgeFn>
void for_each_edge(const VornVec<double>& region, EdgeFn edge)
{
    const double* xy = region.items();
    vorn_region_edges(region, [&](uint32_t p, uint32_t q, uint32_t, uint32_t) { edge(xy + 2 * p, xy + 2 * q); });
}

// Narrows [lo, hi] to the parameters t at which p + t d lies in the box, boundaries included; false
// when the direction runs along a side outside the box. With `halfOpen` a line running exactly
// along the box's upper x or y side counts as outside: it belongs to the next cell, so two cells
// that share a side never both draw it.
bool clip_to_box(const VornBox2& box, const double* p, const double* d, double* lo, double* hi,
                 bool halfOpen = false)
{
    const double mins[2] = {box.xmin, box.ymin};
    const double maxs[2] = {box.xmax, box.ymax};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0.0) {
            if (p[axis] < mins[axis] || p[axis] > maxs[axis] || (halfOpen && p[axis] == maxs[axis]))
                return false;
            continue;
        }
        double t0 = (mins[axis] - p[axis]) / d[axis];
        double t1 = (maxs[axis] - p[axis]) / d[axis];
        if (t0 > t1) std::swap(t0, t1);
        *lo = std::max(*lo, t0);
        *hi = std::min(*hi, t1);
    }
    return true;
}

}  // namespace

namespace {

// Spans of crossings already sorted by position: where the winding number along the line is
// positive, so overlapping loops fill as their union. Crossings within `merge` of a group's first
// count together, so a vertex where the boundary only touches the line changes nothing.
void sorted_crossings_to_spans(VornVec<double>& out, const double* params, const int32_t* flags, uint32_t n,
                               double merge)
{
    const uint32_t first = out.count();
    int winding = 0;
    for (uint32_t i = 0; i < n;) {
        const double g = params[i];
        int net = 0;
        // Measured from g rather than against g + merge, which far from the origin rounds back to g and
        // would take nothing (and a crossing that is no number is taken with the first): each group
        // takes at least its first crossing.
        const uint32_t first_of_group = i;
        for (; i < n && (i == first_of_group || !(params[i] - g >= merge)); ++i) net += flags[i] == 0 ? 1 : -1;
        if (winding <= 0 && winding + net > 0) out.append(g);
        if (winding > 0 && winding + net <= 0) out.append(g);
        winding += net;
    }
    // A boundary that does not close leaves the last span open: drop it.
    if ((out.count() - first) % 2) out.truncate(out.count() - 1);
}

}  // namespace

void vorn_crossings_to_spans(VornVec<double>& out, VornVec<double>& params, VornVec<int32_t>& flags, double merge)
{
    const uint32_t n = std::min(params.count(), flags.count());
    if (n == 0) return;
    std::vector<std::pair<double, int32_t>> sorted(n);
    for (uint32_t i = 0; i < n; ++i) sorted[i] = {params[i], flags[i]};
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < n; ++i) {
        params[i] = sorted[i].first;
        flags[i] = sorted[i].second;
    }
    sorted_crossings_to_spans(out, params.items(), flags.items(), n, merge);
}

void vorn_line_crossings(VornVec<double>& out, const VornVec<double>& region, const double* e1, const double* e2,
                         double tol)
{
    if (tol == DBL_MIN || !(tol > 0.0)) tol = kVornHatchTol;
    const double len = std::hypot(e2[0] - e1[0], e2[1] - e1[1]);
    if (!(len >= tol) || region.count() < 4) return;
    const double u[2] = {(e2[0] - e1[0]) / len, (e2[1] - e1[1]) / len};
    VornVec<double> params;
    VornVec<int32_t> flags;
    for_each_edge(region, [&](const double* p, const double* q) {
        const double sp = (p[0] - e1[0]) * -u[1] + (p[1] - e1[1]) * u[0];
        const double sq = (q[0] - e1[0]) * -u[1] + (q[1] - e1[1]) * u[0];
        if (!vorn_hatch_crosses(sp, sq)) return;
        const double up = (p[0] - e1[0]) * u[0] + (p[1] - e1[1]) * u[1];
        const double uq = (q[0] - e1[0]) * u[0] + (q[1] - e1[1]) * u[1];
        params.append((up + (uq - up) * sp / (sp - sq)) / len);
        flags.append(sq > sp ? 1 : 0);
    });
    VornVec<double> spans;
    vorn_crossings_to_spans(spans, params, flags, tol / len);
    for (uint32_t i = 0; i + 1 < spans.count(); i += 2) {
        const double a = std::max(spans[i], 0.0), b = std::min(spans[i + 1], 1.0);
        if (b - a < tol / len) continue;
        out.append(a);
        out.append(b);
    }
}

bool vorn_segment_clip_box(double* p1, double* p2, const VornBox2& box)
{
    if (!vorn_box2_is_set(box)) return false;
    auto inside = [&](const double* p) {
        return p[0] >= box.xmin && p[0] <= box.xmax && p[1] >= box.ymin && p[1] <= box.ymax;
    };
    if (inside(p1) && inside(p2)) return true;
    const double d[2] = {p2[0] - p1[0], p2[1] - p1[1]};
    double lo = 0.0, hi = 1.0;
    if (!clip_to_box(box, p1, d, &lo, &hi)) return false;
    // Passing through a corner only touches the box: a miss, not a piece of no length.
    if (!(hi > lo)) return false;
    const double a[2] = {p1[0], p1[1]};
    if (hi < 1.0) {
        p2[0] = a[0] + hi * d[0];
        p2[1] = a[1] + hi * d[1];
    }
    if (lo > 0.0) {
        p1[0] = a[0] + lo * d[0];
        p1[1] = a[1] + lo * d[1];
    }
    return true;
}

namespace {

// The line range a cell spans across the lines at `spacing` with normal v: whole multiples of the
// spacing, starting one below the first multiple at or under the cell (that first line counts for
// the alternation even when it meets nothing). False when the cell would need too many lines.
bool cell_lines(const VornBox2& cell, const double* v, double spacing, int64_t* k0, int64_t* k1)
{
    const double cx[4] = {cell.xmin, cell.xmax, cell.xmax, cell.xmin};
    const double cy[4] = {cell.ymin, cell.ymin, cell.ymax, cell.ymax};
    double bmin = DBL_MAX, bmax = -DBL_MAX;
    for (int i = 0; i < 4; ++i) {
        const double across = cx[i] * v[0] + cy[i] * v[1];
        bmin = std::min(bmin, across);
        bmax = std::max(bmax, across);
    }
    const double firstK = std::trunc(bmin / spacing) - 1.0;
    double lastK = std::floor(bmax / spacing) + 1.0;
    if (!(std::fabs(firstK) < 4e18) || !(std::fabs(lastK) < 4e18) ||
        lastK - firstK > static_cast<double>(kVornHatchMaxLines))
        return false;
    while (lastK > firstK && lastK * spacing > bmax) lastK -= 1.0;
    *k0 = static_cast<int64_t>(firstK);
    *k1 = static_cast<int64_t>(lastK);
    return true;
}

// Sorts a short run of crossings by position; lines rarely cross the boundary more than a few times.
void sort_by_position(LineCrossing* first, LineCrossing* last)
{
    if (last - first > 16) {
        std::sort(first, last, [](const LineCrossing& x, const LineCrossing& y) { return x.at < y.at; });
        return;
    }
    for (LineCrossing* i = first + 1; i < last; ++i) {
        const LineCrossing c = *i;
        LineCrossing* j = i;
        for (; j > first && c.at < (j - 1)->at; --j) *j = *(j - 1);
        *j = c;
    }
}

}  // namespace

int VornHatchFamily::build(const VornVec<double>& region, double spacing, double angle, VornUnitId angleUnit,
                           double tol, const VornBox2* cell)
{
    lineStart_.clear();
    ordered_ = false;
    spans_.clear();
    kLo_ = 0;
    kHi_ = -1;
    if (!std::isfinite(spacing) || !(spacing > 0.0) || !std::isfinite(angle)) return -1;
    if (tol == DBL_MIN || !(tol > 0.0)) tol = kVornHatchTol;
    spacing_ = spacing;
    tol_ = tol;
    if (region.count() < 4) return 0;
    VornBox2 box;
    vorn_box2_add_list(&box, region);
    if (!vorn_box2_is_set(box) || std::hypot(box.xmax - box.xmin, box.ymax - box.ymin) < tol) return 0;

    const double a = vorn_unit_convert(angle, angleUnit, kVornUnitRadian);
    if (a == DBL_MIN || !std::isfinite(a)) return -1;
    turn(a);
    const double* u = u_;
    const double* v = v_;

    // The lines that may meet the region: across its extent, one more on each side for rounding;
    // narrowed to a cell's lines when one is given.
    double vmin = DBL_MAX, vmax = -DBL_MAX;
    for_each_edge(region, [&](const double* p, const double*) {
        const double vp = p[0] * v[0] + p[1] * v[1];
        if (!std::isfinite(vp)) return;
        vmin = std::min(vmin, vp);
        vmax = std::max(vmax, vp);
    });
    if (!(vmin <= vmax)) return 0;
    double firstK = std::ceil(vmin / spacing) - 1.0, lastK = std::ceil(vmax / spacing) + 1.0;
    if (cell) {
        int64_t c0, c1;
        if (!vorn_box2_is_set(*cell)) return 0;
        if (!cell_lines(*cell, v, spacing, &c0, &c1)) return -1;
        firstK = std::max(firstK, static_cast<double>(c0));
        lastK = std::min(lastK, static_cast<double>(c1));
    }
    if (!(std::fabs(firstK) < 4e18) || !(std::fabs(lastK) < 4e18) ||
        lastK - firstK > static_cast<double>(kVornHatchMaxLines))
        return -1;
    if (lastK < firstK) return 0;
    kLo_ = static_cast<int64_t>(firstK);
    kHi_ = static_cast<int64_t>(lastK);
    const size_t lines = static_cast<size_t>(kHi_ - kLo_ + 1);

    // The lines an edge may cross are those across its extent, one more on each side for rounding.
    auto lines_of = [&](double vp, double vq, int64_t* ka, int64_t* kb) {
        if (!std::isfinite(vp) || !std::isfinite(vq) || vp == vq) {
            *ka = 1;
            *kb = 0;
            return;
        }
        *ka = static_cast<int64_t>(std::max(std::ceil(std::min(vp, vq) / spacing) - 1.0, firstK));
        *kb = static_cast<int64_t>(std::min(std::ceil(std::max(vp, vq) / spacing) + 1.0, lastK));
    };
    // Crossings counted line by line first, then put in place: no sort over the whole layer.
    std::vector<uint32_t> start(lines + 1, 0);
    auto each_crossing = [&](auto&& found) {
        for_each_edge(region, [&](const double* p, const double* q) {
            const double vp = p[0] * v[0] + p[1] * v[1], vq = q[0] * v[0] + q[1] * v[1];
            int64_t ka, kb;
            lines_of(vp, vq, &ka, &kb);
            for (; ka <= kb; ++ka) {
                const double o = static_cast<double>(ka) * spacing;
                if (vorn_hatch_crosses(vp - o, vq - o)) found(ka, p, q, vp, vq, o);
            }
        });
    };
    each_crossing([&](int64_t k, const double*, const double*, double, double, double) { ++start[k - kLo_ + 1]; });
    for (size_t i = 0; i < lines; ++i) start[i + 1] += start[i];
    std::vector<LineCrossing> found(start[lines]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    each_crossing([&](int64_t k, const double* p, const double* q, double vp, double vq, double o) {
        const double up = p[0] * u[0] + p[1] * u[1], uq = q[0] * u[0] + q[1] * u[1];
        found[fill[k - kLo_]++] = {k, crossingAt(up, uq, vp, vq, o), vq > vp ? 1 : 0};
    });

    lineStart_.reserve(lines + 1);
    std::vector<double> params;
    std::vector<int32_t> flags;
    VornVec<double> spans;
    for (size_t i = 0; i < lines; ++i) {
        lineStart_.push_back(static_cast<uint32_t>(spans_.size()));
        LineCrossing* first = found.data() + start[i];
        LineCrossing* last = found.data() + start[i + 1];
        if (first == last) continue;
        sort_by_position(first, last);
        params.clear();
        flags.clear();
        for (const LineCrossing* c = first; c < last; ++c) {
            params.push_back(c->at);
            flags.push_back(c->flag);
        }
        spans.clear();
        sorted_crossings_to_spans(spans, params.data(), flags.data(), static_cast<uint32_t>(params.size()), tol);
        spans_.insert(spans_.end(), spans.items(), spans.items() + spans.count());
    }
    lineStart_.push_back(static_cast<uint32_t>(spans_.size()));
    ordered_ = std::none_of(spans_.begin(), spans_.end(), [](double x) { return std::isnan(x); });
    return 1;
}

bool VornHatchFamily::cellPart(const VornBox2& cell, const double* q, double* ca, double* cb) const
{
    *ca = -DBL_MAX;
    *cb = DBL_MAX;
    return clip_to_box(cell, q, u_, ca, cb, true) && !(*cb - *ca < tol_);
}

bool VornHatchFamily::cellLines(const VornBox2& cell, int64_t* k0, int64_t* k1) const
{
    return cell_lines(cell, v_, spacing_, k0, k1);
}

int VornHatchFamily::cutLine(VornVec<double>& out, const double* q, double ca, double cb, uint32_t j0, uint32_t j1,
                             bool backwards) const
{
    const uint32_t before = out.count();
    if (double* at = out.extend(2 * static_cast<uint64_t>(j1 - j0))) {
        const double* end = putLine(at, q, ca, cb, j0, j1, backwards);
        out.truncate(before + static_cast<uint32_t>(end - at));
        return static_cast<int>((end - at) / 4);
    }
    // No room for them all at once: one at a time, as far as there is room.
    int hatches = 0;
    const uint32_t pairs = (j1 - j0) / 2;
    for (uint32_t n = 0; n < pairs; ++n) {
        const uint32_t j = j0 + 2 * (backwards ? pairs - 1 - n : n);
        double hatch[4];
        if (putLine(hatch, q, ca, cb, j, j + 2, backwards) == hatch) continue;
        for (double x : hatch) out.append(x);
        ++hatches;
    }
    return hatches;
}

int VornHatchFamily::cut(VornVec<double>& out, const VornBox2& cell, int alternate) const
{
    if (!vorn_box2_is_set(cell) || lineStart_.empty()) return 0;
    int64_t k0, k1;
    if (!cellLines(cell, &k0, &k1)) return -1;
    // Stripe fills, and chessboards of one angle, hatch along the layer's x axis.
    const bool alongX = u_[0] == 1.0 && u_[1] == 0.0;
    const double* s = spans_.data();
    int hatches = 0;
    for (int64_t k = std::max(k0, kLo_); k <= std::min(k1, kHi_); ++k) {
        const uint32_t first = lineStart_[k - kLo_], last = lineStart_[k - kLo_ + 1];
        if (first == last) continue;
        double q[2];
        linePoint(k, q);
        // The cell's part of the line.
        double ca = -DBL_MAX, cb = DBL_MAX;
        if (alongX) {
            if (!alongXInRows(cell.ymin, cell.ymax, q) || !alongXInColumn(cell.xmin, cell.xmax, q, &ca, &cb)) continue;
        } else if (!cellPart(cell, q, &ca, &cb)) {
            continue;
        }
        // Only the spans reaching into the cell: those ending before it or starting after it give
        // nothing. Spans are sorted and apart, so their ends rise with their starts.
        uint32_t lo = 0, hi = (last - first) / 2;
        if (ordered_) {
            // Most lines of a stripe have few spans, or none in it: both told without a search.
            if (s[last - 1] <= ca || s[first] >= cb) continue;
            if (hi <= kLinearSpans) {
                while (s[first + 2 * lo + 1] <= ca) ++lo;
                hi = lo;
            }
        }
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (s[first + 2 * mid + 1] <= ca) lo = mid + 1; else hi = mid;
        }
        const uint32_t j0 = first + 2 * lo;
        uint32_t j1 = j0;
        while (j1 < last && s[j1] < cb) j1 += 2;
        hatches += cutLine(out, q, ca, cb, j0, j1, alternate && ((k - k0) & 1));  // k >= k0
    }
    return hatches;
}

VornHatchReach vorn_hatch_reach(const VornVec<double>& region, double spacing, double angle)
{
    VornHatchReach reach;
    if (!std::isfinite(spacing) || !(spacing > 0.0) || !std::isfinite(angle) || region.count() < 4) return reach;
    const double a = vorn_unit_convert(angle, kVornUnitDegree, kVornUnitRadian);
    if (a == DBL_MIN || !std::isfinite(a)) return reach;
    const double u[2] = {std::cos(a), std::sin(a)};
    const double v[2] = {-u[1], u[0]};
    double vmin = DBL_MAX, vmax = -DBL_MAX;
    for_each_edge(region, [&](const double* p, const double* q) {
        const double vp = p[0] * v[0] + p[1] * v[1], vq = q[0] * v[0] + q[1] * v[1];
        if (!std::isfinite(vp) || !std::isfinite(vq)) return;
        vmin = std::min({vmin, vp, vq});
        vmax = std::max({vmax, vp, vq});
        const double length = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]));
        if (length > 0.0) {
            reach.edges += 1.0;
            reach.perimeter += length;
            reach.area += 0.5 * (p[0] * q[1] - q[0] * p[1]);
        }
        // The lines the edge crosses, as vorn_hatch_crosses() tells them: those at or above its lower end and
        // below its upper one, placed as linePoint() places them (the quotient may round across one).
        const double lo = std::min(vp, vq), hi = std::max(vp, vq);
        double k1 = std::ceil(lo / spacing), k2 = std::ceil(hi / spacing) - 1.0;
        if (!(std::fabs(k1) < 4e18) || !(std::fabs(k2) < 4e18)) return;
        if (k1 * spacing < lo) k1 += 1.0;
        else if ((k1 - 1.0) * spacing >= lo) k1 -= 1.0;
        if (k2 * spacing >= hi) k2 -= 1.0;
        else if ((k2 + 1.0) * spacing < hi) k2 += 1.0;
        if (!(k2 >= k1)) return;
        const double n = k2 - k1 + 1.0;
        reach.crossings += n;
        // Along the lines the crossings move linearly with the line, so their mean is the crossing of the
        // middle line; an edge running up across the lines leaves the material there, one running down
        // enters it, so the leaving positions less the entering ones add up to the length inside.
        const double up = p[0] * u[0] + p[1] * u[1], uq = q[0] * u[0] + q[1] * u[1];
        const double mean = up + (uq - up) * (0.5 * (k1 + k2) * spacing - vp) / (vq - vp);
        reach.inside += (vq > vp ? n : -n) * mean;
    });
    if (vmin <= vmax) reach.lines = std::ceil(vmax / spacing) - std::ceil(vmin / spacing) + 3.0;
    reach.inside = std::max(0.0, reach.inside);
    return reach;
}

int vorn_hatch_lines(VornVec<double>& out, const VornVec<double>& region, const VornBox2& cell, double spacing,
                     double angle, int alternate, VornUnitId angleUnit, double tol)
{
    if (!std::isfinite(spacing) || !(spacing > 0.0) || !std::isfinite(angle)) return -1;
    if (region.count() < 4 || !vorn_box2_is_set(cell)) return 0;
    VornHatchFamily family;
    const int built = family.build(region, spacing, angle, angleUnit, tol, &cell);
    if (built <= 0) return built;
    return family.cut(out, cell, alternate);
}
