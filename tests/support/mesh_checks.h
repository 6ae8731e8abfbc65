// Invariant checks shared by mesh and section tests: closed manifold meshes and nested closed loops.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "vorn/core/VornVec.h"
#include "vorn/mesh/store/VornMesh.h"

// One loop of a section point list: its points (closing point included) and its code.
struct TestLoop {
    std::vector<std::pair<double, double>> points;
    int32_t code = -1;
};

// Splits a point list at its (DBL_MIN, DBL_MIN) separators and pairs each loop with its code.
inline std::vector<TestLoop> test_split_loops(const VornVec<double>& points, const VornVec<int32_t>& codes)
{
    std::vector<TestLoop> loops(1);
    for (uint32_t i = 0; i + 1 < points.count(); i += 2) {
        if (points[i] == DBL_MIN && points[i + 1] == DBL_MIN) {
            loops.emplace_back();
        } else {
            loops.back().points.emplace_back(points[i], points[i + 1]);
        }
    }
    if (loops.size() == 1 && loops[0].points.empty()) loops.clear();
    for (size_t k = 0; k < loops.size() && k < codes.count(); ++k) loops[k].code = codes[k];
    return loops;
}

// Twice the signed area of a closed loop.
inline double test_loop_area2(const TestLoop& loop)
{
    double sum = 0.0;
    for (size_t i = 0; i + 1 < loop.points.size(); ++i) {
        sum += loop.points[i].first * loop.points[i + 1].second - loop.points[i].second * loop.points[i + 1].first;
    }
    return sum;
}

inline bool test_point_in_loop(const TestLoop& loop, double x, double y)
{
    bool inside = false;
    const auto& p = loop.points;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        if ((p[i].second > y) != (p[j].second > y) &&
            x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first) {
            inside = !inside;
        }
    }
    return inside;
}

// Every facet side as a directed edge, sorted: runs of one edge are adjacent, and an edge's reverse is
// found by binary search. One array rather than a tree node per side keeps the checks of meshes with
// hundreds of thousands of facets quick, above all under the sanitizers.
using TestDirectedEdge = std::pair<int32_t, int32_t>;
inline std::vector<TestDirectedEdge> test_sorted_directed_edges(const VornMesh& mesh)
{
    std::vector<TestDirectedEdge> edges;
    edges.reserve(3 * static_cast<size_t>(mesh.facets.count()));
    for (const VornMeshFacet& f : mesh.facets) {
        for (int k = 0; k < 3; ++k) edges.emplace_back(f.vertex[k], f.vertex[(k + 1) % 3]);
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

// Calls visit(edge, times) for each distinct directed edge in order, with the number of facets running it.
template <class Visit>
void test_for_each_directed_edge(const std::vector<TestDirectedEdge>& edges, Visit visit)
{
    for (size_t i = 0; i < edges.size();) {
        size_t j = i + 1;
        while (j < edges.size() && edges[j] == edges[i]) ++j;
        visit(edges[i], static_cast<int>(j - i));
        i = j;
    }
}

// How many facets run the directed edge from a to b.
inline int test_directed_edge_count(const std::vector<TestDirectedEdge>& edges, int32_t a, int32_t b)
{
    const auto range = std::equal_range(edges.begin(), edges.end(), TestDirectedEdge{a, b});
    return static_cast<int>(range.second - range.first);
}

// Each edge in exactly two facets, run once in each direction (consistent orientation).
inline void expect_closed_manifold(const VornMesh& mesh)
{
    const std::vector<TestDirectedEdge> directed = test_sorted_directed_edges(mesh);
    test_for_each_directed_edge(directed, [&](const TestDirectedEdge& e, int times) {
        EXPECT_EQ(times, 1) << "edge " << e.first << "-" << e.second << " run more than once this way";
        EXPECT_TRUE(test_directed_edge_count(directed, e.second, e.first) == 1)
            << "edge " << e.first << "-" << e.second << " has no facet running it the other way";
    });
}

// The section point list is a set of closed loops, one code per loop, each code matching the
// loop's winding (1 counter-clockwise, 0 clockwise) and its depth (outer loops and islands at even
// depth are 1, holes at odd depth are 0); no separator at the end.
inline void expect_nested_closed_loops(const VornVec<double>& points, const VornVec<int32_t>& codes)
{
    ASSERT_EQ(points.count() % 2, 0u);
    if (points.count() >= 2) {
        EXPECT_FALSE(points[points.count() - 2] == DBL_MIN) << "separator after the last loop";
    }
    const std::vector<TestLoop> loops = test_split_loops(points, codes);
    ASSERT_EQ(loops.size(), static_cast<size_t>(codes.count())) << "one code per loop";
    for (size_t k = 0; k < loops.size(); ++k) {
        const TestLoop& loop = loops[k];
        ASSERT_GE(loop.points.size(), 4u) << "loop " << k << " has fewer than three corners";
        EXPECT_EQ(loop.points.front(), loop.points.back()) << "loop " << k << " is not closed";
        const double area2 = test_loop_area2(loop);
        EXPECT_EQ(loop.code, area2 > 0 ? 1 : 0) << "loop " << k << " code does not match its winding";
        const double mx = (loop.points[0].first + loop.points[1].first) / 2;
        const double my = (loop.points[0].second + loop.points[1].second) / 2;
        int depth = 0;
        for (size_t j = 0; j < loops.size(); ++j) {
            if (j != k && test_point_in_loop(loops[j], mx, my)) ++depth;
        }
        EXPECT_EQ(loop.code, depth % 2 == 0 ? 1 : 0) << "loop " << k << " code does not match its depth " << depth;
    }
}

// Signed volume enclosed by the facets (positive when they face outwards) and their total area.
inline void test_mesh_volume_area(const VornMesh& mesh, double* volume, double* area)
{
    double v = 0.0, a = 0.0;
    for (const VornMeshFacet& f : mesh.facets) {
        const double* p = &mesh.vertices[3 * static_cast<uint32_t>(f.vertex[0])];
        const double* q = &mesh.vertices[3 * static_cast<uint32_t>(f.vertex[1])];
        const double* r = &mesh.vertices[3 * static_cast<uint32_t>(f.vertex[2])];
        const double qr[3] = {q[1] * r[2] - q[2] * r[1], q[2] * r[0] - q[0] * r[2], q[0] * r[1] - q[1] * r[0]};
        v += p[0] * qr[0] + p[1] * qr[1] + p[2] * qr[2];
        const double e1[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, e2[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        a += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    if (volume) *volume = v / 6.0;
    if (area) *area = a;
}

// The edges used by one facet only run as one simple closed loop (an open surface's rim); answers
// its vertices in order.
inline std::vector<int32_t> expect_single_rim(const VornMesh& mesh)
{
    const std::vector<TestDirectedEdge> directed = test_sorted_directed_edges(mesh);
    std::map<int32_t, int32_t> next;
    test_for_each_directed_edge(directed, [&](const TestDirectedEdge& e, int times) {
        EXPECT_EQ(times, 1) << "edge " << e.first << "-" << e.second << " run more than once this way";
        if (test_directed_edge_count(directed, e.second, e.first) != 0) return;
        EXPECT_EQ(next.count(e.first), 0u) << "rim forks at vertex " << e.first;
        next[e.first] = e.second;
    });
    std::vector<int32_t> rim;
    if (next.empty()) return rim;
    int32_t v = next.begin()->first;
    do {
        rim.push_back(v);
        auto it = next.find(v);
        if (it == next.end()) break;
        v = it->second;
    } while (v != rim.front() && rim.size() <= next.size());
    EXPECT_EQ(rim.size(), next.size()) << "the rim is not one loop";
    return rim;
}
