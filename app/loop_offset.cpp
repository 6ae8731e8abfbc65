// Offsetting one closed 2D loop sideways: corners mitred or rounded, the raw offset untangled where it
// crosses itself, and simplified to the chord tolerance.
#include "app/loop_offset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "app/edge_pairs.h"
#include "app/offset_points.h"
#include "app/segment2d.h"
#include "app/winding_region.h"
#include "vorn/geom/VornCurveCircle.h"
#include "vorn/geom/reals.h"

using namespace vorn_offset;

namespace {

// Sine of a turn below which the edges count as parallel (straight on, or a U-turn).
constexpr double kParallelSine = 1e-9;
// A right turn whose cosine is not above this (90 degrees or more) is always rounded. A tolerance, not
// the exact comparison, so that a square corner gets its arc in every layer frame whatever the
// rounding of the rotated coordinates.
constexpr double kSquareCornerCos = 1e-9;

// Whether a corner turning away from the side moved to, by the turn of the given cosine, is rounded:
// its mitre would lie d / cos(turn / 2) from the corner, and one farther out than d + tol would put
// the contour beyond the offset asked for. Below that (a nearly straight corner of a finely sampled
// curve) the single mitre point stands for the rounding.
bool rounds_away_turn(double cosine, double d, double tol)
{
    if (cosine <= kSquareCornerCos) return true;
    if (!(tol > 0.0) || !std::isfinite(tol)) tol = kDefaultTol;
    const double halfCos = std::sqrt(0.5 * (1.0 + std::min(cosine, 1.0)));
    return d > (d + tol) * halfCos;
}

// Rounds a corner at b turning right by less than a right angle (its sine and cosine given), moved
// left by d, with the fewest equal mitres that each stand no more than tol beyond d: the points where
// tangents to the circle of radius d round b meet, between the moved edges' ends b + d n1 and b + d n2.
// Every point lies within tol of the offset and every edge between them touches the circle; on a
// finely faceted hole that is half the points of the arc through the same ends.
void split_mitres(Loop& out, Pt b, double n1x, double n1y, double sine, double cosine, double d, double tol)
{
    if (!(tol > 0.0) || !std::isfinite(tol)) tol = kDefaultTol;
    const double turn = std::atan2(-sine, cosine);
    const double widest = 2.0 * std::acos(d / (d + tol));  // the largest turn one mitre may take
    const int parts = static_cast<int>(std::max(1.0, std::ceil(turn / widest)));
    const double part = turn / parts, reach = d / std::cos(0.5 * part);
    for (int j = 0; j < parts; ++j) {
        // Clockwise from n1 by the middle of part j.
        const double a = (j + 0.5) * part, c = std::cos(a), s = std::sin(a);
        out.push_back({b.x + reach * (n1x * c + n1y * s), b.y + reach * (n1y * c - n1x * s)});
    }
}

// Q between P and R adds nothing to the loop: it lies on the line P-R (straight on) or is the tip of a
// spike of no width (the loop runs out to Q and back along the same line).
bool removable(Pt p, Pt q, Pt r, double tol)
{
    const double len = dist(p, r);
    if (len < tol) return true;
    return std::fabs(cross(r.x - p.x, r.y - p.y, q.x - p.x, q.y - p.y)) / len < tol;
}

// The loop's corners: the closing repeat, points closer than tol to the last kept one, straight-through
// points and zero-width spikes removed. The loop stays in its order and starts at its first kept point.
// "Straight" is judged at a thousandth of tol: each removal lengthens the chord the next point is
// judged against, so at tol itself a finely sampled arc would be flattened into chords far off it.
Loop clean_loop(const double* xy, uint32_t n, double tol)
{
    const double lineTol = tol * 1e-3;
    while (n > 1 && std::hypot(xy[2 * n - 2] - xy[0], xy[2 * n - 1] - xy[1]) < tol) --n;
    Loop s;
    s.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Pt r{xy[2 * i], xy[2 * i + 1]};
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || r.x == DBL_MIN) continue;
        while (s.size() >= 2 && removable(s[s.size() - 2], s.back(), r, lineTol)) s.pop_back();
        if (!s.empty() && dist(s.back(), r) < tol) continue;
        s.push_back(r);
    }
    // Around the seam, where the loop's end meets its start.
    size_t first = 0;
    while (s.size() - first >= 3) {
        const size_t m = s.size();
        if (dist(s[m - 1], s[first]) < tol || removable(s[m - 2], s[m - 1], s[first], lineTol)) {
            s.pop_back();
        } else if (removable(s[m - 1], s[first], s[first + 1], lineTol)) {
            ++first;
        } else {
            break;
        }
    }
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(first));
    if (s.size() < 3) s.clear();
    return s;
}

// Distance from p to the segment a-b.
double distance_to_segment(Pt p, Pt a, Pt b)
{
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    return dist({a.x + t * dx, a.y + t * dy}, p);
}

// Takes out of the loop its folds thinner than tol: where it turns back at b along the way it came
// (a finely faceted surface cut across zigzags at its facets) and passes within tol of b elsewhere
// near by, b goes; the region changes by a sliver thinner than tol. Answers whether any went.
bool drop_thin_folds(Loop& v, double tol)
{
    constexpr size_t kNear = 16;  // edges each way along the loop that may pass b
    bool dropped = false;
    for (int pass = 0; pass < 8 && v.size() > 2 * kNear; ++pass) {
        const size_t m = v.size();
        std::vector<char> drop(m, 0);
        bool any = false;
        for (size_t k = 0; k < m; ++k) {
            const size_t ia = (k + m - 1) % m, ic = (k + 1) % m;
            // Neighbours of a point dropped stay this pass: the loop round them has changed.
            if (drop[ia] || drop[ic]) continue;
            const Pt a = v[ia], b = v[k], c = v[ic];
            if ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) >= 0.0) continue;  // no U-turn at b
            if (std::min(distance_to_segment(c, a, b), distance_to_segment(a, b, c)) >= tol) continue;
            for (size_t j = m + k - kNear; j <= m + k + kNear && !drop[k]; ++j) {
                const size_t i = j % m;
                if (i != ia && i != k && distance_to_segment(b, v[i], v[(i + 1) % m]) < tol) drop[k] = any = true;
            }
        }
        if (!any) break;
        dropped = true;
        size_t w = 0;
        for (size_t k = 0; k < m; ++k)
            if (!drop[k]) v[w++] = v[k];
        v.resize(w);
    }
    return dropped;
}

double loop_area(const Loop& loop)
{
    return loop.empty() ? 0.0 : vorn_polygon2_area(&loop[0].x, static_cast<uint32_t>(2 * loop.size()));
}

// Clockwise arc of radius d around c from the direction of `from` to that of `to`.
void offset_arc(Loop& out, Pt c, double d, Pt from, Pt to, double tol)
{
    if (!(d > 0.0)) return;
    const double centre[3] = {c.x, c.y, 0.0};
    VornCurveCircle circle(centre, d, kVornUnitRadian);
    const double a[3] = {from.x, from.y, 0.0};
    const double b[3] = {to.x, to.y, 0.0};
    double r = circle.paramOf(a);
    const double o = circle.paramOf(b);
    if (r == kVornUnset || o == kVornUnset) return;
    while (o > r) r += kVornTwoPi;
    // More than a half turn would run counter-clockwise around the corner: not an outer corner.
    if (r - o > kVornPi + 1e-9) return;
    VornVec<double> params;
    if (!circle.sampleParams(&params, nullptr, r, o, tol)) return;
    for (uint32_t i = 0; i < params.count(); ++i) {
        double p[3];
        circle.eval(p, nullptr, nullptr, params[i]);
        out.push_back({p[0], p[1]});
    }
}

// Offset of corner b between the edges a-b and b-c, to the left by d > 0.
void offset_corner(Loop& out, Pt a, Pt b, Pt c, double d, double tol)
{
    const double l1 = dist(a, b), l2 = dist(b, c);
    if (!(l1 > 0.0) || !(l2 > 0.0)) return;
    const double u1x = (b.x - a.x) / l1, u1y = (b.y - a.y) / l1;
    const double u2x = (c.x - b.x) / l2, u2y = (c.y - b.y) / l2;
    const Pt b1{b.x - u1y * d, b.y + u1x * d};
    const Pt b2{b.x - u2y * d, b.y + u2x * d};
    const double sine = cross(u1x, u1y, u2x, u2y);
    const double cosine = u1x * u2x + u1y * u2y;
    if (std::fabs(sine) < kParallelSine) {
        // Straight on adds no corner; a U-turn is rounded around its tip, never cut back along the
        // edge it came from.
        if (cosine < 0.0) offset_arc(out, b, d, b1, b2, tol);
        return;
    }
    if (sine < 0.0 && cosine <= kSquareCornerCos) {
        offset_arc(out, b, d, b1, b2, tol);
        return;
    }
    if (sine < 0.0 && rounds_away_turn(cosine, d, tol)) {
        split_mitres(out, b, -u1y, u1x, sine, cosine, d, tol);
        return;
    }
    // Where the two moved edges' lines meet: b + d (n1 + n2) / (1 + n1 . n2), d tan(turn / 2) back
    // from their ends at b. At a left turn the moved edges overlap; when they do not reach that point
    // (a needle-sharp corner, a short edge) it can be anywhere, so the offset goes by the corner
    // itself instead: what then winds round the wrong way, or not at all, is cut away later.
    const double back = d * sine / (1.0 + cosine);
    if (sine > 0.0 && (back > l1 * (1 + 1e-12) || back > l2 * (1 + 1e-12))) {
        out.push_back(b1);
        out.push_back(b);
        out.push_back(b2);
        return;
    }
    const double k = d / (1.0 + cosine);
    out.push_back({b.x + k * (-u1y - u2y), b.y + k * (u1x + u2x)});
}

// Offset of a cleaned loop to the left by d > 0, corners in the order of the loop starting with the
// corner at its second point. May cross itself where the loop is narrower than 2d. `flipped` marks
// the points whose edge to the next point runs against the loop edge it was moved from: there the
// offset has passed the far side of the material.
struct RawOffset {
    Loop points;
    std::vector<char> flipped;
};

RawOffset raw_offset(const Loop& v, double d, double tol)
{
    RawOffset raw;
    raw.points.reserve(v.size() + 16);
    const size_t m = v.size();
    std::vector<size_t> cornerEnd;  // index after the last point of each corner
    cornerEnd.reserve(m);
    for (size_t k = 1; k <= m; ++k) {
        offset_corner(raw.points, v[k - 1], v[k % m], v[(k + 1) % m], d, tol);
        cornerEnd.push_back(raw.points.size());
    }
    raw.flipped.assign(raw.points.size(), 0);
    const size_t n = raw.points.size();
    if (n == 0) return raw;
    for (size_t k = 0; k < m; ++k) {
        // From the last point of the corner at v[k + 1] to the first point of the next corner,
        // moved from the edge v[k + 1] -> v[k + 2].
        const size_t begin = k == 0 ? 0 : cornerEnd[k - 1];
        if (cornerEnd[k] == begin) continue;
        const size_t last = cornerEnd[k] - 1;
        const Pt& a = raw.points[last];
        const Pt& b = raw.points[(last + 1) % n];
        const Pt& from = v[(k + 1) % m];
        const Pt& to = v[(k + 2) % m];
        if ((b.x - a.x) * (to.x - from.x) + (b.y - a.y) * (to.y - from.y) < 0.0) raw.flipped[last] = 1;
    }
    return raw;
}

}  // namespace

bool vorn_offset::rings_cross(const Loop& pts, const std::vector<uint32_t>& next)
{
    if (pts.empty()) return false;
    const VornEdgePairs pairs(&pts[0].x, next.data(), static_cast<uint32_t>(pts.size()), 0.0);
    return pairs.forEach([&](uint32_t e, uint32_t f) {
        if (f == next[e] || e == next[f]) return false;
        double t, u;
        return vorn_segment_intersect2d(&t, &u, &pts[e].x, &pts[next[e]].x, &pts[f].x, &pts[next[f]].x) != 0;
    });
}

namespace {

bool crosses_itself(const Loop& poly)
{
    std::vector<uint32_t> next(poly.size());
    for (size_t i = 0; i < poly.size(); ++i) next[i] = static_cast<uint32_t>((i + 1) % poly.size());
    return rings_cross(poly, next);
}

// Whether the loop's box is narrower than a disc of radius r in either direction.
bool holds_no_disc_in_box(const Loop& loop, double r)
{
    double lo[2] = {loop[0].x, loop[0].y}, hi[2] = {loop[0].x, loop[0].y};
    for (const Pt& p : loop) {
        lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
    }
    return hi[0] - lo[0] < 2.0 * r || hi[1] - lo[1] < 2.0 * r;
}

// Distance from p to the nearest edge of a closed loop.
double distance_to_loop(const Loop& loop, Pt p)
{
    double best = DBL_MAX;
    const size_t n = loop.size();
    for (size_t i = 0; i < n; ++i) best = std::min(best, distance_to_segment(p, loop[i], loop[(i + 1) % n]));
    return best;
}

// Whether the closed polygon is convex: all its corners turn the same way and its edges' directions
// go round once (each turn less than a half turn, the direction passes any one way once). Such a
// polygon cannot cross itself; the moved loop of most convex loops and holes is one.
bool convex_once(const Loop& poly)
{
    const size_t n = poly.size();
    if (n < 3) return false;
    double way = 0.0;  // 1: all left turns, -1: all right turns
    size_t rounds = 0;
    double ux = poly[0].x - poly[n - 1].x, uy = poly[0].y - poly[n - 1].y;  // the edge into the corner
    for (size_t i = 0; i < n; ++i) {
        const Pt& b = poly[i];
        const Pt& c = poly[i + 1 < n ? i + 1 : 0];
        const double wx = c.x - b.x, wy = c.y - b.y;
        const double turn = cross(ux, uy, wx, wy);
        if (!(turn != 0.0)) return false;
        if (way == 0.0) way = turn > 0.0 ? 1.0 : -1.0;
        if (way * turn < 0.0) return false;
        // Seen turning left, the direction passes the x axis upwards here.
        if (way * uy < 0.0 && way * wy >= 0.0) ++rounds;
        ux = wx;
        uy = wy;
    }
    return rounds == 1;
}

bool tangled(const RawOffset& raw)
{
    return std::find(raw.flipped.begin(), raw.flipped.end(), 1) != raw.flipped.end() ||
           (!convex_once(raw.points) && crosses_itself(raw.points));
}

// Marks in keep the points of the stretch from..to of a closed loop (indices taken round it, to may
// pass its end) that stand out more than tol from the chord over their neighbours, found by halving
// (each piece split at its point farthest from its chord); the stretch's ends are kept.
void keep_chord_corners(const Loop& loop, size_t from, size_t to, double tol, std::vector<char>& keep)
{
    const size_t n = loop.size();
    auto off_chord = [&](size_t i, const Pt& a, const Pt& b) {
        const Pt& p = loop[i % n];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
        t = std::min(1.0, std::max(0.0, t));
        return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    };
    keep[from % n] = keep[to % n] = 1;
    std::vector<std::pair<size_t, size_t>> work = {{from, to}};
    while (!work.empty()) {
        const size_t lo = work.back().first, hi = work.back().second;
        work.pop_back();
        if (hi - lo < 2) continue;
        const Pt& a = loop[lo % n];
        const Pt& b = loop[hi % n];
        size_t worst = lo;
        double worstOff = tol;
        for (size_t i = lo + 1; i < hi; ++i) {
            const double off = off_chord(i, a, b);
            if (off > worstOff) {
                worstOff = off;
                worst = i;
            }
        }
        if (worst == lo) continue;
        keep[worst % n] = 1;
        work.push_back({lo, worst});
        work.push_back({worst, hi});
    }
}

Loop kept_points(const Loop& loop, const std::vector<char>& keep)
{
    Loop out;
    for (size_t i = 0; i < loop.size(); ++i)
        if (keep[i]) out.push_back(loop[i]);
    return out;
}

// The loop's corners that stand out more than tol from the chord over their neighbours: the result
// stays within tol of the loop everywhere. It is split first at its point farthest from its first point.
Loop simplify_loop(const Loop& loop, double tol)
{
    const size_t n = loop.size();
    if (n < 4) return loop;
    size_t far = 0;
    double farthest = -1.0;
    for (size_t i = 1; i < n; ++i) {
        const double r = dist(loop[0], loop[i]);
        if (r > farthest) {
            farthest = r;
            far = i;
        }
    }
    std::vector<char> keep(n, 0);
    keep_chord_corners(loop, 0, far, tol, keep);
    keep_chord_corners(loop, far, n, tol, keep);
    return kept_points(loop, keep);
}

// Whether the corner at b, turning left, is bunched: moved left by d its edges would meet farther
// back than one of them is long, so that its offset is a spike back to b (see offset_corner).
bool bunched_corner(Pt a, Pt b, Pt c, double d)
{
    const double l1 = dist(a, b), l2 = dist(b, c);
    if (!(l1 > 0.0) || !(l2 > 0.0)) return false;
    const double u1x = (b.x - a.x) / l1, u1y = (b.y - a.y) / l1;
    const double u2x = (c.x - b.x) / l2, u2y = (c.y - b.y) / l2;
    const double sine = cross(u1x, u1y, u2x, u2y);
    if (!(sine >= kParallelSine)) return false;
    const double back = d * sine / (1.0 + u1x * u2x + u1y * u2y);
    return back > l1 * (1 + 1e-12) || back > l2 * (1 + 1e-12);
}

// The loop with its runs of bunched corners (for an offset by d) thinned to the points standing out
// more than tol from their chords; the rest of the loop as it is. Points bunched along a bend sharper
// than d each give a spike of three points in the raw offset, which the untangling then cuts away at
// a cost that grows with the square of the run; within tol the run is mostly its ends.
Loop thin_bunched_runs(const Loop& v, double d, double tol)
{
    const size_t n = v.size();
    std::vector<char> bunched(n, 0);
    size_t any = 0;
    for (size_t k = 0; k < n; ++k) any += bunched[k] = bunched_corner(v[(k + n - 1) % n], v[k], v[(k + 1) % n], d);
    if (any < 3 || n < 4) return v;
    if (any == n) return simplify_loop(v, tol);
    std::vector<char> keep(n, 1);
    // Each run from its first bunched corner round to its last. Those two stay: the edges they make
    // with the corners beside the run keep their ways, which a corner turning away from the offset
    // extends into its mitre (a sub-tolerance kink there swings the mitre by far more).
    size_t start = 0;
    while (bunched[start]) ++start;  // a corner outside every run
    for (size_t i = start + 1; i <= start + n; ++i) {
        if (!bunched[i % n]) continue;
        size_t j = i;
        while (bunched[(j + 1) % n]) ++j;
        if (j > i + 1) {
            for (size_t k = i + 1; k < j; ++k) keep[k % n] = 0;
            keep_chord_corners(v, i, j, tol, keep);
        }
        i = j + 1;
    }
    return kept_points(v, keep);
}

// The pieces of the offset out of its raw form: where that crosses itself (the loop was narrower
// than 2d there), the region it winds round the way of `sign`. A piece running along a flipped edge
// is kept only when that edge lies at the offset distance from the source loop: an over-shrunk
// convex loop turns the right way round but is upside down. `broken` tells when the knots were too
// many to sort out: a boundary ran into a dead end, and its piece is left out. lookCloser: as
// vorn_winding_region takes it; `looked` tells whether the answer could depend on it.
std::vector<Loop> untangle(RawOffset&& raw, bool isTangled, const Loop& source, double d, double tol, double sign,
                           double minArea, bool lookCloser, bool* broken, bool* looked)
{
    std::vector<Loop> kept;
    *broken = false;
    *looked = false;
    if (!isTangled) {
        if (sign * loop_area(raw.points) > minArea) kept.push_back(std::move(raw.points));
        return kept;
    }
    // The region of a clockwise loop is that of the loop run backwards.
    const uint32_t n = static_cast<uint32_t>(raw.points.size());
    Loop poly = raw.points;
    if (sign < 0.0) std::reverse(poly.begin(), poly.end());
    auto rawEdge = [&](uint32_t e) { return sign < 0.0 ? (2 * n - 2 - e) % n : e; };
    // Points nearer than a thousandth of the tolerance are one place; where knots lie closer than
    // that can sort out, a second try takes the whole tolerance. When that try runs into a dead end
    // too, the try that kept more material stands: the coarser merge can leave every boundary open
    // where the finer one closed all but a small knot, and dropping what the finer one closed would
    // lose a whole part's fill.
    std::vector<Loop> finer;
    for (double merge : {tol * 1e-3, tol}) {
        if (merge == tol) finer.swap(kept);
        kept.clear();
        *broken = false;
        std::vector<VornWoundLoop> region = vorn_winding_region(&poly[0].x, n, merge, lookCloser);
        *looked = *looked || !vorn_winding_region_given_up(region);
        for (VornWoundLoop& wound : region) {
            if (!wound.closed) {
                // A dead end after fewer than three pieces is a stub of a knot, not a piece left out.
                *broken = *broken || wound.edgeOf.size() >= 3;
                continue;
            }
            const size_t m = wound.edgeOf.size();
            Loop piece(m);
            for (size_t i = 0; i < m; ++i) piece[i] = {wound.xy[2 * i], wound.xy[2 * i + 1]};
            if (sign < 0.0) std::reverse(piece.begin(), piece.end());
            if (!(sign * loop_area(piece) > minArea)) continue;
            double flippedLength = 0.0, flippedTotal = 0.0, perimeter = 0.0;
            Pt flippedMid{0.0, 0.0};
            for (size_t i = 0; i < m; ++i) {
                const Pt a{wound.xy[2 * i], wound.xy[2 * i + 1]};
                const Pt b{wound.xy[(2 * i + 2) % (2 * m)], wound.xy[(2 * i + 3) % (2 * m)]};
                perimeter += dist(a, b);
                if (!raw.flipped[rawEdge(wound.edgeOf[i])]) continue;
                flippedTotal += dist(a, b);
                if (dist(a, b) > flippedLength) {
                    flippedLength = dist(a, b);
                    flippedMid = {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
                }
            }
            // An upside-down piece runs along flipped edges for most of its way; a short stretch of one in
            // a large piece (a short edge whose moved form overshot) is a notch, not a reason to lose it.
            if (flippedLength > 0.0 && flippedTotal > 0.5 * perimeter && distance_to_loop(source, flippedMid) < d - tol)
                continue;
            kept.push_back(std::move(piece));
        }
        if (!*broken) break;
    }
    if (*broken) {
        const auto area = [sign](const std::vector<Loop>& pieces) {
            double sum = 0.0;
            for (const Loop& piece : pieces) sum += sign * loop_area(piece);
            return sum;
        };
        if (area(finer) > area(kept)) kept.swap(finer);
    }
    return kept;
}

void append_loop(VornVec<double>& out, const Loop& loop, bool reversed)
{
    const size_t n = loop.size();
    for (size_t k = 0; k < n; ++k) {
        const Pt& p = loop[reversed ? n - 1 - k : k];
        out.append(p.x);
        out.append(p.y);
    }
}

}  // namespace

double vorn_offset_arc_points(const VornVec<double>& region, double d, double tol)
{
    if (!std::isfinite(d) || d == 0.0) return 0.0;
    const double r = std::fabs(d);
    if (!(tol > 0.0) || !std::isfinite(tol)) tol = kDefaultTol;
    // The angle between an arc's points, as the circle samples it (at least a 65536th of a turn).
    const double step = tol < r ? std::clamp(4.0 * std::asin(std::sqrt(tol / (2.0 * r))), 2.0 * kPi / 65536.0, kPi / 4.0)
                                : kPi / 4.0;
    double points = 0.0;
    const uint32_t n = region.count() / 2;
    const double* xy = region.items();
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start;
        while (end < n && xy[2 * end] != DBL_MIN) ++end;
        // A loop closed by its first point again has that corner once.
        uint32_t m = end - start;
        if (m > 1 && xy[2 * start] == xy[2 * (end - 1)] && xy[2 * start + 1] == xy[2 * (end - 1) + 1]) --m;
        for (uint32_t i = 0; m >= 3 && i < m; ++i) {
            const double* a = xy + 2 * (start + (i + m - 1) % m);
            const double* b = xy + 2 * (start + i);
            const double* c = xy + 2 * (start + (i + 1) % m);
            const double ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - b[0], vy = c[1] - b[1];
            // The turn's sine and cosine times the two edges' lengths.
            const double sine = cross(ux, uy, vx, vy), cosine = ux * vx + uy * vy;
            const double lengths = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
            if (!(lengths > 0.0)) continue;
            // Rounded, as offset_corner rounds them: turns away from the side moved to (right turns
            // moving left, left turns moving right) whose mitre would lie beyond the tolerance, and U-turns.
            const bool away = d > 0.0 ? sine < 0.0 : sine > 0.0;
            const bool u_turn = std::fabs(sine) < kParallelSine * lengths && cosine < 0.0;
            if ((away && rounds_away_turn(cosine / lengths, r, tol)) || u_turn)
                points += std::atan2(std::fabs(sine), cosine) / step + 2.0;
        }
        start = end + 1;
    }
    return points;
}

int vorn_loop_offset(VornVec<double>& out, const double* loop, uint32_t pointCount, double d, double tol)
{
    if (!loop || pointCount < 3 || !std::isfinite(d)) return 0;
    const double mergeTol = (tol > 0.0 && std::isfinite(tol)) ? tol : kDefaultTol;
    Loop v = clean_loop(loop, pointCount, mergeTol);
    const double area = loop_area(v);
    if (v.empty() || !(std::fabs(area) > mergeTol * mergeTol)) return 0;
    if (d == 0.0) {
        append_loop(out, v, false);
        return 1;
    }
    // To the right is to the left of the loop run backwards. Run backwards from its second point,
    // so that the result, turned round again, still starts with the corner at the second point.
    const bool reversed = d < 0.0;
    if (reversed) {
        const size_t m = v.size();
        Loop back(m);
        for (size_t i = 0; i < m; ++i) back[i] = v[(m + 1 - i) % m];
        v.swap(back);
    }
    const double sign = (reversed ? -area : area) > 0.0 ? 1.0 : -1.0;
    const double reach = std::fabs(d);
    // Moved into its own inside farther than it can hold a disc of that radius (wider than its box, or
    // than a disc of its area where it does not cross itself, which would make its area the net of
    // lobes), nothing of the loop is left; its raw offset would cross itself at nearly every pair of
    // edges, which costs far more than linear time to untangle.
    if (sign > 0.0 && (holds_no_disc_in_box(v, reach) || (kPi * reach * reach > std::fabs(area) && !crosses_itself(v))))
        return 0;
    bool broken = false;
    bool smoothed = false;
    bool lookCloser = false;
    bool looked = false;
    auto offset = [&]() {
        RawOffset raw = raw_offset(v, reach, tol);
        bool isTangled = tangled(raw);
        // Moved sideways, each thin fold puts an arc round its tip that the arcs of the folds beside it
        // cross over and over; sorting those out costs far more than the loop's length, and the
        // thousands of knots they leave are often more than the untangling sorts out at all. Points
        // bunched closer than the distance along a bend sharper than it (a fan of thin facets cut
        // near its tip: a tiny copy of a finely sampled rim at every corner of a coarse section) each
        // move past their neighbours and leave a spike back to the loop, three points each where
        // the bend needs none. The loop without its thin folds and wiggles, no farther than the chord
        // tolerance from it, moves to the same place.
        Loop smooth;
        if (isTangled && !smoothed) {
            const bool folded = drop_thin_folds(smooth = v, mergeTol);
            smooth = folded ? simplify_loop(smooth, mergeTol) : thin_bunched_runs(v, reach, mergeTol);
            smoothed = folded || smooth.size() < v.size();
            if (smooth.size() >= 3 && smoothed) {
                v.swap(smooth);
                raw = raw_offset(v, reach, tol);
                isTangled = tangled(raw);
            }
        }
        return untangle(std::move(raw), isTangled, v, reach, mergeTol, sign, mergeTol * mergeTol, lookCloser,
                        &broken, &looked);
    };
    std::vector<Loop> pieces = offset();
    if (broken) {
        // Where the loop wiggles on a scale far below the distance (a finely faceted surface cut
        // across), every wiggle leaves a small knot in the moved loop, and thousands of knots side by
        // side can be more than the untangling sorts out. The loop without the wiggles, no farther
        // than the chord tolerance from it, moves to the same place.
        Loop smooth = simplify_loop(v, mergeTol);
        if (smooth.size() >= 3 && smooth.size() < v.size()) {
            v.swap(smooth);
            pieces = offset();
        }
    }
    if (broken && looked) {
        // A short zigzag of the loop, far shorter than the distance but standing out more than the
        // tolerance, moves into a knot of spikes whose slivers lie closer together than the single
        // look beside each piece reaches: the boundary runs into a dead end at both merges and the
        // whole loop would be lost. Looked at closer, the knot sorts out. Only then: a closer look
        // everywhere moves sub-tolerance notches of loops that sort out as they are. (A loop given
        // up as too tangled at both merges, before any look, would only be given up again.)
        lookCloser = true;
        pieces = offset();
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) {
            out.append(DBL_MIN);
            out.append(DBL_MIN);
        }
        append_loop(out, pieces[k], reversed);
    }
    return static_cast<int>(pieces.size());
}

void vorn_offset_corner(VornVec<double>& out, const double* a, const double* b, const double* c, double d,
                        double tol)
{
    Loop pts;
    offset_corner(pts, {a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}, d, tol);
    append_loop(out, pts, false);
}

void vorn_offset_arc(VornVec<double>& out, const double* centre, double d, const double* from, const double* to,
                     double tol)
{
    Loop pts;
    offset_arc(pts, {centre[0], centre[1]}, d, {from[0], from[1]}, {to[0], to[1]}, tol);
    append_loop(out, pts, false);
}
