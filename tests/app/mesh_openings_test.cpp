// Openings of hand-made meshes: a solid left open by a missing face against cracks narrower than the
// tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/mesh_openings.h"
#include "support/prism_meshes.h"

namespace {

using prism_meshes_detail::facet;
using prism_meshes_detail::regular_polygon;
using prism_meshes_detail::ring;
using prism_meshes_detail::wall;

constexpr int kSides = 32;
constexpr double kRadius = 5.0;

// Caps of a faceted cylinder from z 0 to 10, on rings of radius kRadius + gap (the wall's own rings
// when gap is 0); the wall when asked.
void cylinder_parts(VornMesh& mesh, bool with_wall, bool with_top, double gap)
{
    const std::vector<double> xy = regular_polygon(0, 0, kRadius, kSides);
    const std::vector<int32_t> lo = ring(mesh, xy, 0.0), hi = ring(mesh, xy, 10.0);
    if (with_wall) wall(mesh, lo, hi, true);
    const std::vector<double> cap_xy = regular_polygon(0, 0, kRadius + gap, kSides);
    const std::vector<int32_t> cap_lo = gap > 0 ? ring(mesh, cap_xy, 0.0) : lo;
    const std::vector<int32_t> cap_hi = gap > 0 ? ring(mesh, cap_xy, 10.0) : hi;
    for (size_t i = 1; i + 1 < cap_lo.size(); ++i) {
        facet(mesh, cap_lo[0], cap_lo[i + 1], cap_lo[i]);
        if (with_top) facet(mesh, cap_hi[0], cap_hi[i], cap_hi[i + 1]);
    }
}

}  // namespace

TEST(MeshOpenings, MissingFacesOpenTheMeshCracksWithinTheToleranceDoNot)
{
    const double apothem = kRadius * std::cos(M_PI / kSides);  // twice a cap's area over its rim
    const struct {
        const char* what;
        std::function<void(VornMesh&)> make;
        double tol;
        uint32_t openings, edges;
        double widest, zmin, zmax;
    } cases[] = {
        {"closed box", [](VornMesh& m) { add_box(m, 0, 0, 0, 10, 10, 10); }, 1e-3, 0, 0, 0, 0, 0},
        {"closed cylinder", [](VornMesh& m) { cylinder_parts(m, true, true, 0.0); }, 1e-3, 0, 0, 0, 0, 0},
        {"cylinder without its wall", [](VornMesh& m) { cylinder_parts(m, false, true, 0.0); }, 1e-3, 2, 2 * kSides,
         apothem, 0, 10},
        {"cylinder without its top", [](VornMesh& m) { cylinder_parts(m, true, false, 0.0); }, 1e-3, 1, kSides,
         apothem, 10, 10},
        // The caps' rims 1e-4 out from the wall's: a crack all round each rim, narrower than 1e-3.
        {"caps apart from the wall by less than the tolerance", [](VornMesh& m) { cylinder_parts(m, true, true, 1e-4); },
         1e-3, 0, 0, 0, 0, 0},
        {"caps apart from the wall by more than the tolerance", [](VornMesh& m) { cylinder_parts(m, true, true, 1e-4); },
         1e-5, 4, 4 * kSides, kRadius * std::cos(M_PI / kSides) + 1e-4, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VornMesh mesh;
        c.make(mesh);
        const VornMeshOpenings open = vorn_mesh_wide_openings(mesh, c.tol);
        EXPECT_EQ(open.openings, c.openings);
        EXPECT_EQ(open.edges, c.edges);
        if (!c.openings) continue;
        EXPECT_NEAR(open.widest, c.widest, 1e-3 * c.widest);
        EXPECT_DOUBLE_EQ(open.zmin, c.zmin);
        EXPECT_DOUBLE_EQ(open.zmax, c.zmax);
    }
}
