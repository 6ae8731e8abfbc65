// Where a mesh's facets cut through each other: facets of different faces whose sides pass through
// each other's inside, and folds inside one face (neighbouring facets turned more than a right angle
// against each other, as where a facet lies upside down over its neighbour, or run the same way along
// the side they share, as a facet reversed in place). Facets are filed in a
// grid of cells the size of an average facet, so the search takes time in proportion to the facets
// (with a few long ones). Depends on the mesh and geometry libraries only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMesh.h"

namespace facet_crossings {

struct Crossing {
    uint32_t a = 0, b = 0;  // the two facets
    double at[3] = {0, 0, 0};  // where a side of one passes through the other
    // How far that side reaches through the other's plane, at its nearer end.
    double depth = 0.0;
};

struct Fold {
    uint32_t a = 0, b = 0;  // neighbouring facets of one face
    double height = 0.0;    // the lower of their heights over their longest sides
};

inline const double* point(const VornMesh& mesh, int32_t v)
{
    return &mesh.vertices.items()[3 * static_cast<uint32_t>(v)];
}

// The unit normal of a facet (zero for a facet without area) and its height over its longest side.
inline double facet_normal(const VornMesh& mesh, uint32_t f, double* normal)
{
    const int32_t* v = mesh.facets.items()[f].vertex;
    const double *a = point(mesh, v[0]), *b = point(mesh, v[1]), *c = point(mesh, v[2]);
    double e1[3], e2[3], x[3];
    vorn_vec3_diff(e1, b, a);
    vorn_vec3_diff(e2, c, a);
    vorn_vec3_cross(x, e1, e2);
    const double area2 = vorn_vec3_length(x);
    for (int k = 0; k < 3; ++k) normal[k] = area2 > 0 ? x[k] / area2 : 0.0;
    const double longest = std::max({vorn_pt3_distance(a, b), vorn_pt3_distance(b, c), vorn_pt3_distance(c, a)});
    return longest > 0 ? area2 / longest : 0.0;
}

// The parameter along p -> q where the segment passes through the inside of triangle t0 t1 t2, or
// -1 (ends, sides and segments along the plane do not count).
inline double segment_through_triangle(const double* p, const double* q, const double* t0, const double* t1,
                                       const double* t2)
{
    double e1[3], e2[3], d[3], s[3], h[3], r[3];
    vorn_vec3_diff(e1, t1, t0);
    vorn_vec3_diff(e2, t2, t0);
    vorn_vec3_diff(d, q, p);
    vorn_vec3_diff(s, p, t0);
    vorn_vec3_cross(h, d, e2);
    const double det = vorn_vec3_dot(e1, h);
    if (std::fabs(det) <= 1e-9 * vorn_vec3_length(e1) * vorn_vec3_length(e2) * vorn_vec3_length(d)) return -1.0;
    vorn_vec3_cross(r, s, e1);
    const double u = vorn_vec3_dot(s, h) / det, v = vorn_vec3_dot(d, r) / det, t = vorn_vec3_dot(e2, r) / det;
    constexpr double kInside = 1e-7;
    if (u <= kInside || v <= kInside || u + v >= 1.0 - kInside || t <= kInside || t >= 1.0 - kInside) return -1.0;
    return t;
}

// Facet pairs of different faces (faceOf: each facet's face) that cut through each other.
inline std::vector<Crossing> crossings(const VornMesh& mesh, const std::vector<uint32_t>& faceOf)
{
    const uint32_t n = mesh.facets.count();
    std::vector<Crossing> found;
    if (n == 0) return found;
    std::vector<double> box(6 * static_cast<size_t>(n));
    double lo[3] = {1e300, 1e300, 1e300}, sizes = 0.0;
    for (uint32_t f = 0; f < n; ++f) {
        double* b = &box[6 * static_cast<size_t>(f)];
        for (int k = 0; k < 3; ++k) b[k] = 1e300, b[3 + k] = -1e300;
        for (int c = 0; c < 3; ++c) {
            const double* p = point(mesh, mesh.facets.items()[f].vertex[c]);
            for (int k = 0; k < 3; ++k) b[k] = std::min(b[k], p[k]), b[3 + k] = std::max(b[3 + k], p[k]);
        }
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], b[k]);
        sizes += std::max({b[3] - b[0], b[4] - b[1], b[5] - b[2]});
    }
    const double cell = std::max(sizes / n, 1e-12);
    auto cellOf = [&](double x, int k) { return static_cast<int64_t>(std::floor((x - lo[k]) / cell)); };
    auto key = [](int64_t x, int64_t y, int64_t z) {
        return (static_cast<uint64_t>(x) & 0x1fffff) | (static_cast<uint64_t>(y) & 0x1fffff) << 21 |
               (static_cast<uint64_t>(z) & 0x1fffff) << 42;
    };
    std::unordered_map<uint64_t, std::vector<uint32_t>> grid;
    std::vector<uint32_t> seen(n, UINT32_MAX);
    for (uint32_t f = 0; f < n; ++f) {
        const double* b = &box[6 * static_cast<size_t>(f)];
        const int32_t* fv = mesh.facets.items()[f].vertex;
        for (int64_t x = cellOf(b[0], 0); x <= cellOf(b[3], 0); ++x)
            for (int64_t y = cellOf(b[1], 1); y <= cellOf(b[4], 1); ++y)
                for (int64_t z = cellOf(b[2], 2); z <= cellOf(b[5], 2); ++z) {
                    std::vector<uint32_t>& list = grid[key(x, y, z)];
                    for (uint32_t g : list) {
                        if (seen[g] == f || faceOf[g] == faceOf[f]) continue;
                        seen[g] = f;
                        const int32_t* gv = mesh.facets.items()[g].vertex;
                        for (int side = 0; side < 6; ++side) {
                            const int32_t* s = side < 3 ? fv : gv;
                            const int32_t* t = side < 3 ? gv : fv;
                            const int32_t p = s[side % 3], q = s[(side + 1) % 3];
                            // A side from a shared vertex meets the other's plane only there.
                            if (p == t[0] || p == t[1] || p == t[2] || q == t[0] || q == t[1] || q == t[2]) continue;
                            const double along = segment_through_triangle(point(mesh, p), point(mesh, q), point(mesh, t[0]),
                                                                          point(mesh, t[1]), point(mesh, t[2]));
                            if (along < 0.0) continue;
                            Crossing c;
                            c.a = f, c.b = g;
                            double normal[3], dp[3], dq[3];
                            facet_normal(mesh, side < 3 ? g : f, normal);
                            vorn_vec3_diff(dp, point(mesh, p), point(mesh, t[0]));
                            vorn_vec3_diff(dq, point(mesh, q), point(mesh, t[0]));
                            c.depth = std::min(std::fabs(vorn_vec3_dot(dp, normal)), std::fabs(vorn_vec3_dot(dq, normal)));
                            for (int k = 0; k < 3; ++k)
                                c.at[k] = point(mesh, p)[k] + along * (point(mesh, q)[k] - point(mesh, p)[k]);
                            found.push_back(c);
                            break;
                        }
                    }
                    list.push_back(f);
                }
    }
    return found;
}

// Neighbouring facets of one face turned more than a right angle against each other, or run the same
// way along their shared side (one of them reversed: its normal turned over though no vertex moved,
// which no angle between the two shows when the other lies flat beside it), both higher than
// minHeight over their longest sides (slivers have normals of no meaning).
inline std::vector<Fold> folds(const VornMesh& mesh, const std::vector<uint32_t>& faceOf, double minHeight)
{
    std::vector<Fold> found;
    // Each side as the first facet to run it did.
    std::map<std::pair<int32_t, int32_t>, uint32_t> sideOf;
    for (uint32_t f = 0; f < mesh.facets.count(); ++f) {
        const int32_t* v = mesh.facets.items()[f].vertex;
        for (int k = 0; k < 3; ++k) {
            const int32_t a = v[k], b = v[(k + 1) % 3];
            auto it = sideOf.find({b, a});
            const bool sameWay = it == sideOf.end() && (it = sideOf.find({a, b})) != sideOf.end();
            if (it == sideOf.end()) {
                sideOf[{a, b}] = f;
                continue;
            }
            const uint32_t g = it->second;
            if (faceOf[g] != faceOf[f]) continue;
            double nf[3], ng[3];
            const double height = std::min(facet_normal(mesh, f, nf), facet_normal(mesh, g, ng));
            if ((sameWay || vorn_vec3_dot(nf, ng) < 0.0) && height > minHeight) found.push_back(Fold{g, f, height});
        }
    }
    return found;
}

}  // namespace facet_crossings
