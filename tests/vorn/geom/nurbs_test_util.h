// Helpers shared by the spline tests: lists from literals, packed arrays and sampled comparisons.
#pragma once

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornNurbs.h"

template <typename T>
inline VornVec<T> vec_of(std::initializer_list<T> values)
{
    VornVec<T> v;
    for (T x : values) v.append(x);
    return v;
}

inline std::vector<double> std_of(const VornVec<double>& v) { return std::vector<double>(v.begin(), v.end()); }

// A handle holding exactly the given packed array.
inline VornNurbs nurbs_of(const std::vector<double>& array)
{
    VornNurbs n;
    n.allocate(static_cast<uint32_t>(array.size()));
    for (size_t i = 0; i < array.size(); ++i) n.data()[i] = array[i];
    return n;
}

inline double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Largest distance between two curves evaluated at the same parameters across [lo, hi].
inline double curve_gap(const VornNurbs& a, const VornNurbs& b, double lo, double hi, int samples = 97)
{
    double worst = 0.0;
    for (int i = 0; i <= samples; ++i) {
        const double t = lo + (hi - lo) * i / samples;
        double p[3], q[3];
        if (!a.eval(p, t, 0.0) || !b.eval(q, t, 0.0)) return INFINITY;
        worst = std::fmax(worst, dist3(p, q));
    }
    return worst;
}

// A surface of orders ku, kv on clamped knots with an interior knot of each multiplicity up to two,
// random control points (and weights when rational).
inline std::vector<double> spline_of_orders(std::mt19937& rng, int ku, int kv, bool rational)
{
    std::uniform_real_distribution<double> coord(-5, 5), weight(0.5, 2.0);
    const int k[2] = {ku, kv};
    std::vector<double> knots[2];
    for (int d = 0; d < 2; ++d) {
        knots[d].assign(k[d], 0.0);
        for (double t : {0.25, 0.5, 0.5, 0.75}) knots[d].push_back(t);
        knots[d].insert(knots[d].end(), k[d], 1.0);
    }
    const int n[2] = {int(knots[0].size()) - ku, int(knots[1].size()) - kv};
    std::vector<double> a = {2, rational ? -4.0 : 3.0, double(ku), double(kv), double(n[0]), double(n[1]), 0, 0};
    for (int d = 0; d < 2; ++d) a.insert(a.end(), knots[d].begin(), knots[d].end());
    std::vector<double> w(n[0] * n[1]);
    for (double& x : w) x = rational ? weight(rng) : 1.0;
    for (int j = 0; j < 3; ++j)
        for (double x : w) a.push_back(coord(rng) * x);
    if (rational) a.insert(a.end(), w.begin(), w.end());
    return a;
}

// The same for surfaces over [u0, u1] x [v0, v1].
inline double surface_gap(const VornNurbs& a, const VornNurbs& b, double u0, double u1, double v0, double v1,
                          int samples = 23)
{
    double worst = 0.0;
    for (int i = 0; i <= samples; ++i)
        for (int j = 0; j <= samples; ++j) {
            const double u = u0 + (u1 - u0) * i / samples, v = v0 + (v1 - v0) * j / samples;
            double p[3], q[3];
            if (!a.eval(p, u, v) || !b.eval(q, u, v)) return INFINITY;
            worst = std::fmax(worst, dist3(p, q));
        }
    return worst;
}
