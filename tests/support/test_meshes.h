// Hand-made triangle meshes for mesh, section and writer tests: boxes, tetrahedra, square rings and prisms.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "vorn/mesh/store/VornMesh.h"

// Collects vertices (equal coordinates share one vertex) and facets in named groups, then writes
// them into a VornMesh with the groups in any order, so a test can choose which facets come first.
class TestMeshBuilder {
public:
    using Facet = std::array<int32_t, 3>;

    int32_t vertex(double x, double y, double z)
    {
        const std::array<double, 3> key{x, y, z};
        auto it = index_.find(key);
        if (it != index_.end()) return it->second;
        const int32_t i = static_cast<int32_t>(points_.size());
        points_.push_back(key);
        index_.emplace(key, i);
        return i;
    }

    // A vertex that is never shared, even with one at the same place.
    int32_t separateVertex(double x, double y, double z)
    {
        points_.push_back({x, y, z});
        return static_cast<int32_t>(points_.size() - 1);
    }

    // Starts a new group; later facets go into it.
    void group() { groups_.emplace_back(); }

    void triangle(int32_t a, int32_t b, int32_t c)
    {
        if (groups_.empty()) group();
        groups_.back().push_back({a, b, c});
    }

    // Quad a-b-c-d in winding order, as two triangles.
    void quad(int32_t a, int32_t b, int32_t c, int32_t d)
    {
        triangle(a, b, c);
        triangle(a, c, d);
    }

    size_t groupCount() const { return groups_.size(); }

    // Writes every vertex, then the facets of the groups in the given order (all, in order, when empty).
    std::unique_ptr<VornMesh> build(const std::vector<size_t>& order = {}) const
    {
        auto mesh = std::make_unique<VornMesh>();
        for (const auto& p : points_) mesh->addVertex(p.data());
        std::vector<size_t> groups = order;
        if (groups.empty()) {
            for (size_t g = 0; g < groups_.size(); ++g) groups.push_back(g);
        }
        for (size_t g : groups) {
            for (const Facet& f : groups_[g]) {
                VornMeshFacet* facet = mesh->addFacet(nullptr);
                for (int k = 0; k < 3; ++k) facet->vertex[k] = f[k];
            }
        }
        return mesh;
    }

private:
    std::vector<std::array<double, 3>> points_;
    std::map<std::array<double, 3>, int32_t> index_;
    std::vector<std::vector<Facet>> groups_;
};

// Axis-aligned box with outward facets, each face split into n x n quads (n = 1: the 12-triangle box).
// Vertices are shared with whatever the builder already holds at the same places.
inline void test_add_box(TestMeshBuilder& b, double x0, double y0, double z0, double x1, double y1, double z1,
                         int n = 1)
{
    auto lerp = [n](double a, double c, int i) { return a + (c - a) * i / n; };
    // Each face: origin corner, two axes (u, v) with u x v pointing outward.
    struct Face {
        int axisU, axisV, axisN;
        bool high;
    };
    const Face faces[6] = {{1, 0, 2, false}, {0, 1, 2, true},  {0, 2, 1, false},
                           {2, 0, 1, true},  {2, 1, 0, false}, {1, 2, 0, true}};
    const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    for (const Face& f : faces) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                int32_t v[4];
                const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
                for (int k = 0; k < 4; ++k) {
                    double p[3];
                    p[f.axisN] = f.high ? hi[f.axisN] : lo[f.axisN];
                    p[f.axisU] = lerp(lo[f.axisU], hi[f.axisU], i + di[k]);
                    p[f.axisV] = lerp(lo[f.axisV], hi[f.axisV], j + dj[k]);
                    v[k] = b.vertex(p[0], p[1], p[2]);
                }
                b.quad(v[0], v[1], v[2], v[3]);
            }
        }
    }
}

// The four side walls of a square prism centred on the z axis (half size h), facing out of the
// square (outward) or into it (the walls of a square hole).
inline void test_add_square_walls(TestMeshBuilder& b, double h, double z0, double z1, bool outward)
{
    const double xy[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int k = 0; k < 4; ++k) {
        const double* p = xy[k];
        const double* q = xy[(k + 1) % 4];
        const int32_t a = b.vertex(p[0], p[1], z0), c = b.vertex(q[0], q[1], z0);
        const int32_t d = b.vertex(q[0], q[1], z1), e = b.vertex(p[0], p[1], z1);
        if (outward) {
            b.quad(a, c, d, e);
        } else {
            b.quad(a, e, d, c);
        }
    }
}

// Square cap (half size h) at height z facing up or down.
inline void test_add_square_cap(TestMeshBuilder& b, double h, double z, bool up)
{
    const int32_t v[4] = {b.vertex(-h, -h, z), b.vertex(h, -h, z), b.vertex(h, h, z), b.vertex(-h, h, z)};
    if (up) {
        b.quad(v[0], v[1], v[2], v[3]);
    } else {
        b.quad(v[0], v[3], v[2], v[1]);
    }
}

// Cap of the ring between squares of half sizes outer > inner, at height z, facing up or down.
inline void test_add_ring_cap(TestMeshBuilder& b, double outer, double inner, double z, bool up)
{
    const double xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        const double* p = xy[k];
        const double* q = xy[(k + 1) % 4];
        const int32_t a = b.vertex(p[0] * outer, p[1] * outer, z), c = b.vertex(q[0] * outer, q[1] * outer, z);
        const int32_t d = b.vertex(q[0] * inner, q[1] * inner, z), e = b.vertex(p[0] * inner, p[1] * inner, z);
        if (up) {
            b.quad(a, c, d, e);
        } else {
            b.quad(a, e, d, c);
        }
    }
}

// Closed square ring prism: outer half size `outer`, a square hole of half size `inner`.
inline void test_add_square_ring(TestMeshBuilder& b, double outer, double inner, double z0, double z1)
{
    test_add_square_walls(b, outer, z0, z1, true);
    test_add_square_walls(b, inner, z0, z1, false);
    test_add_ring_cap(b, outer, inner, z1, true);
    test_add_ring_cap(b, outer, inner, z0, false);
}

// Tetrahedron with outward facets: (0,0,0), (1,0,0), (0,1,0), (0,0,1).
inline void test_add_tetrahedron(TestMeshBuilder& b)
{
    const int32_t o = b.vertex(0, 0, 0), x = b.vertex(1, 0, 0), y = b.vertex(0, 1, 0), z = b.vertex(0, 0, 1);
    b.triangle(o, y, x);
    b.triangle(o, x, z);
    b.triangle(o, z, y);
    b.triangle(x, y, z);
}
