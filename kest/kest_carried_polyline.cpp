// Curves known by their points sampled into polylines within a tolerance.
#include "kest/kest_carried_polyline.h"

#include <cmath>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

// Halvings of a piece of the curve, and its pieces before any halving.
constexpr int kDeepestHalving = 24;
constexpr int kFirstPieces = 16;

// Points of the carried curve from t0 (point a) to t1 (point b), b excluded: a piece is halved while
// its middle strays from its chord by more than tol.
bool appendPiece(VornVec<double>& points, const KestCurvePoint& at, double t0, const double* a, double t1,
                 const double* b, double tol, int depth)
{
    const double tm = 0.5 * (t0 + t1);
    double m[3];
    if (!at(m, tm)) return false;
    double chordMiddle[3];
    for (int i = 0; i < 3; ++i) chordMiddle[i] = 0.5 * (a[i] + b[i]);
    if (points.count() >= 3 * kKestMaxCarriedPoints) return false;
    if (depth < kDeepestHalving && vorn_pt3_distance(m, chordMiddle) > tol)
        return appendPiece(points, at, t0, a, tm, m, tol, depth + 1) &&
               appendPiece(points, at, tm, m, t1, b, tol, depth + 1);
    for (int i = 0; i < 3; ++i)
        if (!points.append(a[i])) return false;
    return true;
}

}  // namespace

bool kest_carry_polyline(VornNurbs& out, const KestCurvePoint& at, double t0, double t1, double tol, unsigned long id,
                         const char* overflow, const std::vector<double>& cuts)
{
    std::vector<double> ends;
    if (cuts.empty()) {
        for (int k = 0; k <= kFirstPieces; ++k) ends.push_back(t0 + (t1 - t0) * k / kFirstPieces);
    } else if (cuts.size() >= kKestMaxCarriedPoints) {
        vorn_error(vorn_errors(), overflow, id, kKestMaxCarriedPoints);
        return false;
    } else {
        ends.push_back(t0);
        ends.insert(ends.end(), cuts.begin(), cuts.end());
        ends.push_back(t1);
    }
    std::vector<double> samples(3 * ends.size());
    double extent = 0.0;
    for (size_t k = 0; k < ends.size(); ++k) {
        if (!at(&samples[3 * k], ends[k])) return false;
        extent = std::fmax(extent, vorn_pt3_distance(&samples[3 * k], &samples[0]));
    }
    const double sampleTol = std::fmax(tol, 1e-5 * extent);
    VornVec<double> points;
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
        if (appendPiece(points, at, ends[k], &samples[3 * k], ends[k + 1], &samples[3 * k + 3], sampleTol, 0)) continue;
        if (points.count() >= 3 * kKestMaxCarriedPoints)
            vorn_error(vorn_errors(), overflow, id, kKestMaxCarriedPoints);
        return false;
    }
    for (size_t i = samples.size() - 3; i < samples.size(); ++i)
        if (!points.append(samples[i])) return false;
    return vorn_mesh_create_polyline(out, points) != 0;
}
