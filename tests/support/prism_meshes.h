// Hand-made closed triangle meshes for tests: boxes, regular prisms and tubes, facing outwards.
#pragma once

#include <cmath>
#include <vector>

#include "vorn/mesh/store/VornMesh.h"

namespace prism_meshes_detail {

inline void facet(VornMesh& mesh, int32_t a, int32_t b, int32_t c)
{
    VornMeshFacet* f = mesh.addFacet(nullptr);
    f->vertex[0] = a;
    f->vertex[1] = b;
    f->vertex[2] = c;
}

// Indices of a ring of points (x, y pairs) at height z.
inline std::vector<int32_t> ring(VornMesh& mesh, const std::vector<double>& xy, double z)
{
    std::vector<int32_t> ids;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        const double p[3] = {xy[i], xy[i + 1], z};
        ids.push_back(mesh.addVertex(p));
    }
    return ids;
}

// Side wall between two rings; outward when the rings run counter-clockwise seen from +z.
inline void wall(VornMesh& mesh, const std::vector<int32_t>& lo, const std::vector<int32_t>& hi, bool outward)
{
    const size_t n = lo.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        if (outward) {
            facet(mesh, lo[i], lo[j], hi[j]);
            facet(mesh, lo[i], hi[j], hi[i]);
        } else {
            facet(mesh, lo[i], hi[j], lo[j]);
            facet(mesh, lo[i], hi[i], hi[j]);
        }
    }
}

inline std::vector<double> regular_polygon(double cx, double cy, double r, int sides)
{
    std::vector<double> xy;
    for (int i = 0; i < sides; ++i) {
        const double a = 2.0 * M_PI * i / sides;
        xy.push_back(cx + r * std::cos(a));
        xy.push_back(cy + r * std::sin(a));
    }
    return xy;
}

}  // namespace prism_meshes_detail

// A convex polygon (counter-clockwise x, y pairs) extruded from z0 to z1.
inline void add_convex_prism(VornMesh& mesh, const std::vector<double>& xy, double z0, double z1)
{
    using namespace prism_meshes_detail;
    const std::vector<int32_t> lo = ring(mesh, xy, z0);
    const std::vector<int32_t> hi = ring(mesh, xy, z1);
    for (size_t i = 1; i + 1 < lo.size(); ++i) {
        facet(mesh, lo[0], lo[i + 1], lo[i]);  // bottom faces down
        facet(mesh, hi[0], hi[i], hi[i + 1]);
    }
    wall(mesh, lo, hi, true);
}

// A polygon (counter-clockwise x, y pairs) that every point of is seen from (cx, cy) inside it, such
// as a star around its centre, extruded from z0 to z1: its caps are fans round that point.
inline void add_star_shaped_prism(VornMesh& mesh, const std::vector<double>& xy, double cx, double cy, double z0,
                                  double z1)
{
    using namespace prism_meshes_detail;
    const std::vector<int32_t> lo = ring(mesh, xy, z0);
    const std::vector<int32_t> hi = ring(mesh, xy, z1);
    const int32_t c0 = ring(mesh, {cx, cy}, z0)[0], c1 = ring(mesh, {cx, cy}, z1)[0];
    for (size_t i = 0; i < lo.size(); ++i) {
        const size_t j = (i + 1) % lo.size();
        facet(mesh, c0, lo[j], lo[i]);  // bottom faces down
        facet(mesh, c1, hi[i], hi[j]);
    }
    wall(mesh, lo, hi, true);
}

inline void add_box(VornMesh& mesh, double x0, double y0, double z0, double x1, double y1, double z1)
{
    add_convex_prism(mesh, {x0, y0, x1, y0, x1, y1, x0, y1}, z0, z1);
}

// A regular prism (a faceted cylinder) around (cx, cy).
inline void add_cylinder(VornMesh& mesh, double cx, double cy, double r, int sides, double z0, double z1)
{
    add_convex_prism(mesh, prism_meshes_detail::regular_polygon(cx, cy, r, sides), z0, z1);
}

// A prism with one hole: outer ring counter-clockwise, hole ring counter-clockwise too, with as many
// points as the outer one; point i of each is joined to point i of the other on the caps.
inline void add_holed_prism(VornMesh& mesh, const std::vector<double>& outer, const std::vector<double>& inner,
                            double z0, double z1)
{
    using namespace prism_meshes_detail;
    const std::vector<int32_t> olo = ring(mesh, outer, z0), ohi = ring(mesh, outer, z1);
    const std::vector<int32_t> ilo = ring(mesh, inner, z0), ihi = ring(mesh, inner, z1);
    wall(mesh, olo, ohi, true);
    wall(mesh, ilo, ihi, false);
    const size_t sides = olo.size();
    for (size_t i = 0; i < sides; ++i) {
        const size_t j = (i + 1) % sides;
        facet(mesh, olo[i], ilo[j], olo[j]);  // bottom annulus faces down
        facet(mesh, olo[i], ilo[i], ilo[j]);
        facet(mesh, ohi[i], ohi[j], ihi[j]);  // top annulus faces up
        facet(mesh, ohi[i], ihi[j], ihi[i]);
    }
}

// A faceted tube: outer radius r_out, a hole of radius r_in, both with `sides` sides.
inline void add_tube(VornMesh& mesh, double cx, double cy, double r_out, double r_in, int sides, double z0,
                     double z1)
{
    using prism_meshes_detail::regular_polygon;
    add_holed_prism(mesh, regular_polygon(cx, cy, r_out, sides), regular_polygon(cx, cy, r_in, sides), z0, z1);
}
