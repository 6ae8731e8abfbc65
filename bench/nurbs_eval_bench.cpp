// Spline evaluation speed: points per second of curves and surfaces, against a plain de Boor baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/nurbs_eval.h"

namespace {

// The surface benchmarks split the index into i % 32 and i / 32, so this must stay 32 * 32: a
// larger count would push the second parameter past the end of its range.
constexpr int kSamples = 1024;

// A plain cubic curve of 64 control points on uniform clamped knots.
std::vector<double> cubicCurve()
{
    const int n = 64, k = 4;
    // Header of five values: one parameter, three coordinates, the order, the number of control
    // points, and a 0. deBoorCurve relies on the knots starting right after it, at index 5.
    std::vector<double> a = {1, 3, k, n, 0};
    // Four zeros, then 1 to 60, then four times 61: 68 knots, which is n + k. The k-fold ends
    // clamp the curve.
    for (int i = 0; i < k; ++i) a.push_back(0);
    for (int i = 1; i < n - k + 1; ++i) a.push_back(i);
    for (int i = 0; i < k; ++i) a.push_back(n - k + 1);
    // Coordinates are stored one after the other, all x, then all y, then all z, so those of one
    // control point lie n apart.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < n; ++i) a.push_back(std::sin(i * (j + 1) * 0.37));
    return a;
}

// A plain bicubic surface of 16 x 16 control points.
std::vector<double> bicubicSurface()
{
    const int n = 16, k = 4;
    // With two parameters the header takes eight values, orders and counts coming in pairs, and
    // the knots of u start at index 8.
    std::vector<double> a = {2, 3, k, k, n, n, 0, 0};
    // Both directions get the same 20 knots: four zeros, 1 to 12, four times 13. That is why the
    // benchmarks can use one range end for u and v.
    for (int d = 0; d < 2; ++d) {
        for (int i = 0; i < k; ++i) a.push_back(0);
        for (int i = 1; i < n - k + 1; ++i) a.push_back(i);
        for (int i = 0; i < k; ++i) a.push_back(n - k + 1);
    }
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < n * n; ++i) a.push_back(std::cos(i * (j + 1) * 0.11));
    return a;
}

// The upper end of a parameter's range is the knot whose index equals the number of control
// points, the first of the closing clamp: 61 for the curve above, 13 for the surface.
double rangeEnd(const std::vector<double>& a, int parameter)
{
    DtHeader h;
    dt_read_header(a.data(), &h);
    return a[h.knotStart[parameter] + h.count[parameter]];
}

// Textbook de Boor: linear span search, copy of the k points, triangular blending (plain curves).
void deBoorCurve(const std::vector<double>& a, double t, double* out)
{
    const int k = int(a[2]), n = int(a[3]), p = k - 1;
    const double* U = a.data() + 5;
    const double* P = U + n + k;
    // The search starts at p because the knots before it repeat the first one. Stopping at n - 1
    // keeps t = 61 in the last span that has a length, from U[63] = 60 to U[64] = 61; t = 30.5
    // gives s = 33.
    int s = p;
    while (s < n - 1 && t >= U[s + 1]) ++s;
    double d[kDtMaxOrder][3];
    for (int j = 0; j <= p; ++j)
        for (int c = 0; c < 3; ++c) d[j][c] = P[c * n + s - p + j];
    // Each round blends neighbours in place. Going down in j is required: d[j - 1] must still hold
    // the previous round's value when d[j] is computed.
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const int i = s - p + j;
            // The divisor can't be zero here: i is at most s and i + k - r at least s + 1, so the
            // interval always covers the span found above.
            const double alpha = (t - U[i]) / (U[i + k - r] - U[i]);
            for (int c = 0; c < 3; ++c) d[j][c] = (1 - alpha) * d[j - 1][c] + alpha * d[j][c];
        }
    for (int c = 0; c < 3; ++c) out[c] = d[p][c];
}

// Baseline surface: de Boor along u for each of the k rows around the v span, then once along v.
void deBoorSurface(const std::vector<double>& a, double u, double v, double* out)
{
    const int ku = int(a[2]), kv = int(a[3]), nu = int(a[4]), nv = int(a[5]);
    const double* U = a.data() + 8;
    const double* V = U + nu + ku;
    // For the 16 x 16 surface U starts at 8, V at 28 and the control points at 48.
    const double* P = V + nv + kv;
    const int pu = ku - 1, pv = kv - 1;
    int su = pu, sv = pv;
    while (su < nu - 1 && u >= U[su + 1]) ++su;
    while (sv < nv - 1 && v >= V[sv + 1]) ++sv;
    double col[kDtMaxOrder][3];
    for (int l = 0; l <= pv; ++l) {
        double d[kDtMaxOrder][3];
        // Control points run fastest along u, so a step in v skips nu of them, and a coordinate
        // takes nu * nv values.
        const int row = (sv - pv + l) * nu;
        for (int j = 0; j <= pu; ++j)
            for (int c = 0; c < 3; ++c) d[j][c] = P[c * nu * nv + row + su - pu + j];
        for (int r = 1; r <= pu; ++r)
            for (int j = pu; j >= r; --j) {
                const int i = su - pu + j;
                const double alpha = (u - U[i]) / (U[i + ku - r] - U[i]);
                for (int c = 0; c < 3; ++c) d[j][c] = (1 - alpha) * d[j - 1][c] + alpha * d[j][c];
            }
        for (int c = 0; c < 3; ++c) col[l][c] = d[pu][c];
    }
    // The row results now act as the control points of a curve in v, blended in place by the same
    // downward rounds.
    for (int r = 1; r <= pv; ++r)
        for (int j = pv; j >= r; --j) {
            const int i = sv - pv + j;
            const double alpha = (v - V[i]) / (V[i + kv - r] - V[i]);
            for (int c = 0; c < 3; ++c) col[j][c] = (1 - alpha) * col[j - 1][c] + alpha * col[j][c];
        }
    for (int c = 0; c < 3; ++c) out[c] = col[pv][c];
}

void BM_CurveKit(benchmark::State& state)
{
    const std::vector<double> a = cubicCurve();
    const double end = rangeEnd(a, 0);
    double p[3];
    // Samples step evenly from 0 and stop one step short of the end, the last at 61 * 1023 / 1024.
    // The curve is built before the loop, so only evaluation is timed.
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            vorn_nurbs_eval_point(a.data(), end * i / kSamples, 0, p);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_CurveDeBoor(benchmark::State& state)
{
    const std::vector<double> a = cubicCurve();
    const double end = rangeEnd(a, 0);
    double p[3];
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            deBoorCurve(a, end * i / kSamples, p);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_CurveHandle(benchmark::State& state)
{
    VornNurbs c;
    const std::vector<double> a = cubicCurve();
    // Room for the whole array, 5 + 68 + 192 = 265 doubles, has to exist before the copy writes
    // through data().
    c.allocate(uint32_t(a.size()));
    std::copy(a.begin(), a.end(), c.data());
    const double end = c.maxU();
    double p[3];
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            c.eval(p, end * i / kSamples, 0);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_RationalCircleKit(benchmark::State& state)
{
    VornNurbs c;
    const double centre[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, start[3] = {1, 0, 0};
    vorn_mesh_create_circle(c, 1.0, centre, axis, start, start, 1e-9);
    double p[3];
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            // No range end is read here: the circle is sampled with parameters from 0 up to, but
            // not including, 1.
            vorn_nurbs_eval_point(c.data(), double(i) / kSamples, 0, p);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_SurfaceKit(benchmark::State& state)
{
    const std::vector<double> a = bicubicSurface();
    const double end = rangeEnd(a, 0);
    double p[3];
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            // Walks a 32 x 32 grid, u fastest: i = 100 gives u = 13 * 4 / 32 = 1.625 and v = 13 *
            // 3 / 32 = 1.21875. The integer division i / 32 is what picks the row.
            vorn_nurbs_eval_point(a.data(), end * (i % 32) / 32, end * (i / 32) / 32, p);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_SurfaceDeBoor(benchmark::State& state)
{
    const std::vector<double> a = bicubicSurface();
    const double end = rangeEnd(a, 0);
    double p[3];
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            deBoorSurface(a, end * (i % 32) / 32, end * (i / 32) / 32, p);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_TorusKit(benchmark::State& state)
{
    VornNurbs t;
    vorn_mesh_create_torus(t, 4.0, 1.0);
    double p[3];
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            // Dividing by 32.0 matters, as an integer 32 would turn each parameter into 0.
            vorn_nurbs_eval_point(t.data(), (i % 32) / 32.0, (i / 32) / 32.0, p);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_SurfaceDerivsKit(benchmark::State& state)
{
    const std::vector<double> a = bicubicSurface();
    const double end = rangeEnd(a, 0);
    double p[3], su[3], sv[3];
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i) {
            // Same surface and grid as BM_SurfaceKit, and a point with its two derivatives still
            // counts as one item, so the two rates differ by the cost of the derivatives.
            vorn_nurbs_eval_surface_derivs(a.data(), end * (i % 32) / 32, end * (i / 32) / 32, p, su, sv);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

}  // namespace

BENCHMARK(BM_CurveKit);
BENCHMARK(BM_CurveDeBoor);
BENCHMARK(BM_CurveHandle);
BENCHMARK(BM_RationalCircleKit);
BENCHMARK(BM_SurfaceKit);
BENCHMARK(BM_SurfaceDeBoor);
BENCHMARK(BM_TorusKit);
BENCHMARK(BM_SurfaceDerivsKit);
