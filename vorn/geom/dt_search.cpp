// Spline kit: nearest-parameter search on a curve and parameters that keep chords within a tolerance.
#include <algorithm>
#include <cmath>

#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_eval.h"

namespace {

// Finds the parameter of a one-parameter spline nearest to a point, and picks parameters whose
// chords stay close to the curve. Both entry points read the header first and take the range from
// the knots, from index order - 1 to index count. The search is a damped Newton iteration that
// evaluates the curve at its current parameter and then tries a step. The picker bisects intervals
// held on a small stack, measuring them with chordDeviation, and writes the accepted ends in
// rising order.
double dist3(const double* a, const double* b, int32_t dim)
{
    double s = 0.0;
    for (int32_t j = 0; j < dim; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
    return std::sqrt(s);
}

}  // namespace

int32_t DTCLSP(double* c, const double* point, double start, const double* tol, const double* factors,
               const int32_t* limits, double* work, int32_t workSize, double* t, double* distance,
               int32_t* iterations)
{
    DtHeader h;
    int32_t code = dt_read_header(c, &h);
    if (code) return code;
    if (h.params != 1) return kDtBadParamCount;
    const int32_t dim = h.cartesian;
    const double* U = c + h.knotStart[0];
    const double lo = U[h.order[0] - 1], hi = U[h.count[0]];
    const double span = std::max(hi - lo, 1e-300);
    const double pointTol = tol ? tol[0] : 0.0;
    const double angleTol = tol ? tol[1] : 1e-10;
    const double stepTol = tol ? tol[2] : 1e-12;
    // A factor of 1 or more would not shorten the step, so values outside the open interval (0, 1)
    // fall back to 0.25.
    const double damping = factors && factors[0] > 0.0 && factors[0] < 1.0 ? factors[0] : 0.25;
    const int32_t maxIter = limits && limits[0] > 0 ? limits[0] : 50;

    double x = std::min(std::max(start, lo), hi);
    double D[(kDtMaxDeriv + 1) * 3];
    double best = 0.0;
    for (int32_t it = 1; it <= maxIter; ++it) {
        if (iterations) *iterations = it;
        code = vorn_nurbs_eval_derivs(c, x, 2, D);
        if (code) return code;
        double r[3] = {0, 0, 0};
        for (int32_t j = 0; j < dim; ++j) r[j] = D[j] - point[j];
        const double d = dist3(D, point, dim);
        best = d;
        *t = x;
        *distance = d;
        if (d <= pointTol) return kDtOk;
        // f is half the derivative of the squared distance and is zero where the residual stands
        // at right angles to the tangent; fp is the derivative of f. Beyond the centre of
        // curvature fp turns negative, and a plain Newton step there would head for a farthest
        // point.
        double f = 0.0, fp = 0.0, speed2 = 0.0;
        for (int32_t j = 0; j < dim; ++j) {
            f += D[dim + j] * r[j];
            fp += D[2 * dim + j] * r[j] + D[dim + j] * D[dim + j];
            speed2 += D[dim + j] * D[dim + j];
        }
        if (!(speed2 > 0.0)) return kDtSingular;
        // f is speed times distance times the cosine between tangent and residual, so this tests
        // the cosine alone, whatever the curve's size or parametrization.
        if (std::fabs(f) <= angleTol * std::sqrt(speed2) * d) return kDtOk;
        // Newton on the distance's derivative where it is convex, Gauss-Newton otherwise.
        double step = fp > 0.0 ? -f / fp : -f / speed2;
        if (!std::isfinite(step)) return kDtSingular;
        // Damping: shorten the step until the distance does not grow.
        double nx = std::min(std::max(x + step, lo), hi);
        for (int32_t tries = 0; tries < 30; ++tries) {
            double q[3];
            code = vorn_nurbs_eval_point(c, nx, 0.0, q);
            if (code) return code;
            // Equality counts: at an end of the range an outward step is clamped back to x, passes
            // here at once, and its zero length then ends the search at that end.
            if (dist3(q, point, dim) <= best) break;
            step *= damping;
            nx = std::min(std::max(x + step, lo), hi);
        }
        // A step that moves the curve's point by less than the point tolerance is rounding noise at
        // the foot of a point off the curve: the foot is found. On a short parameter span such steps
        // stay above stepTol and the search ran into its limit.
        if (std::fabs(nx - x) <= stepTol * span || std::fabs(nx - x) * std::sqrt(speed2) <= pointTol) {
            // t and distance were stored for x, so both are renewed for the accepted nx.
            double q[3];
            vorn_nurbs_eval_point(c, nx, 0.0, q);
            *t = nx;
            *distance = dist3(q, point, dim);
            return kDtOk;
        }
        x = nx;
    }
    // Here t and distance describe the last parameter evaluated at the top of the loop, before the
    // final step.
    return kDtIterationLimit;
}

namespace {

// Largest distance of the curve inside [a, b] from the chord, sampled at three inner points.
double chordDeviation(const double* c, int32_t dim, double a, double b, const double* pa, const double* pb)
{
    double d[3];
    double len2 = 0.0;
    for (int32_t j = 0; j < dim; ++j) {
        d[j] = pb[j] - pa[j];
        len2 += d[j] * d[j];
    }
    double worst = 0.0;
    for (double f : {0.25, 0.5, 0.75}) {
        double q[3];
        // A failed evaluation counts as an infinite deviation, so the caller splits the interval
        // further.
        if (vorn_nurbs_eval_point(c, a + f * (b - a), 0.0, q)) return HUGE_VAL;
        double s = 0.0;
        for (int32_t j = 0; j < dim; ++j) s += (q[j] - pa[j]) * d[j];
        // The foot is kept on the chord itself. A chord of no length, as over a closed loop, gives
        // s = 0, and the distance is then taken from pa.
        s = len2 > 0.0 ? std::min(std::max(s / len2, 0.0), 1.0) : 0.0;
        double e = 0.0;
        for (int32_t j = 0; j < dim; ++j) {
            const double x = q[j] - (pa[j] + s * d[j]);
            e += x * x;
        }
        worst = std::max(worst, std::sqrt(e));
    }
    return worst;
}

}  // namespace

int32_t DTSCHT(double* c, double tol, int32_t minCount, int32_t capacity, double* work, int32_t workSize,
               double* out, int32_t* count)
{
    DtHeader h;
    int32_t code = dt_read_header(c, &h);
    if (code) return code;
    if (h.params != 1) return kDtBadParamCount;
    if (h.count[0] < h.order[0]) return kDtCountBelowOrder;
    const int32_t dim = h.cartesian;
    const double* U = c + h.knotStart[0];
    const double lo = U[h.order[0] - 1], hi = U[h.count[0]];
    if (minCount < 1) minCount = 1;
    if (capacity < 1) return kDtNoRoom;
    // Splitting stops at this depth below the initial intervals whatever the tolerance.
    constexpr int32_t kMaxDepth = 30;
    struct Piece {
        double a, b;
        double pa[3], pb[3];
        int32_t depth;
    };
    // A split removes one piece and adds two, so the stack grows by one per level: at most 31
    // pieces at depth 30.
    Piece stack[kMaxDepth + 2];
    int32_t n = 0;
    out[n++] = lo;
    double prev[3];
    if ((code = vorn_nurbs_eval_point(c, lo, 0.0, prev))) return code;
    for (int32_t i = 0; i < minCount; ++i) {
        // The last interval ends at hi itself, free of the rounding in the formula.
        const double b = i + 1 == minCount ? hi : lo + (hi - lo) * (i + 1) / minCount;
        int32_t top = 0;
        Piece& first = stack[top++];
        first.a = out[n - 1];
        first.b = b;
        std::copy(prev, prev + 3, first.pa);
        if ((code = vorn_nurbs_eval_point(c, b, 0.0, first.pb))) return code;
        first.depth = 0;
        while (top > 0) {
            Piece piece = stack[--top];
            if (piece.depth < kMaxDepth && chordDeviation(c, dim, piece.a, piece.b, piece.pa, piece.pb) > tol) {
                Piece left = piece, right = piece;
                const double mid = 0.5 * (piece.a + piece.b);
                double pm[3];
                if ((code = vorn_nurbs_eval_point(c, mid, 0.0, pm))) return code;
                left.b = mid;
                std::copy(pm, pm + 3, left.pb);
                right.a = mid;
                std::copy(pm, pm + 3, right.pa);
                left.depth = right.depth = piece.depth + 1;
                // The right half goes in first so that the left one is taken out next; this keeps
                // out increasing.
                stack[top++] = right;
                stack[top++] = left;
                continue;
            }
            // On this return count is not written, although out already holds capacity values.
            if (n >= capacity) return kDtNoRoom;
            out[n++] = piece.b;
            std::copy(piece.pb, piece.pb + 3, prev);
        }
    }
    if (count) *count = n;
    return kDtOk;
}
