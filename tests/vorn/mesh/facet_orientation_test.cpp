// The tests' orientation check itself: a face of one triangle turned over has no neighbour in its face
// to fold against, but its normal points away from the face's side of the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "support/facet_crossings.h"
#include "support/facet_orientation.h"
#include "support/test_meshes.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornPlanarSurface.h"

namespace {

// One triangle, its normal along +z for the plane, outwards for the cylinder (radius 1 about z, the
// triangle beside (1, 0, 0)); `flipped` runs it the other way.
std::unique_ptr<VornMesh> lone_triangle(bool onCylinder, bool flipped)
{
    TestMeshBuilder b;
    const double a = 0.1, c = std::cos(a), s = std::sin(a);
    const int32_t p0 = onCylinder ? b.vertex(c, -s, 0) : b.vertex(0, 0, 0);
    const int32_t p1 = onCylinder ? b.vertex(c, s, 0) : b.vertex(1, 0, 0);
    const int32_t p2 = onCylinder ? b.vertex(1, 0, 0.2) : b.vertex(0, 1, 0);
    if (flipped)
        b.triangle(p0, p2, p1);
    else
        b.triangle(p0, p1, p2);
    return b.build();
}

}  // namespace

TEST(FacetOrientation, SeesAFaceOfOneTriangleTurnedOver)
{
    const double origin[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
    const VornPlanarSurface plane(origin, u, v, n);
    const VornCylindricalSurface cylinder(VornTransform(), 1.0, 1e-9);
    struct Case {
        bool onCylinder, flipped;
        int sense;
        bool turned;
        const char* what;
    };
    const Case cases[] = {
        {false, false, 1, false, "plane, facet along the normal"},
        {false, true, 1, true, "plane, facet turned over"},
        {false, false, -1, true, "plane, face against the normal, facet along it"},
        {false, true, -1, false, "plane, face and facet against the normal"},
        {true, false, 1, false, "cylinder, facet outwards"},
        {true, true, 1, true, "cylinder, facet turned inwards"},
        {true, false, -1, true, "cylinder, face inwards, facet outwards"},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<VornMesh> mesh = lone_triangle(c.onCylinder, c.flipped);
        const VornSurface& surface = c.onCylinder ? static_cast<const VornSurface&>(cylinder) : plane;
        const std::vector<facet_orientation::Turned> turned =
            facet_orientation::turned_facets(*mesh, surface, c.sense, 0, 1, 1e-6, 1e-5, 1e-3);
        EXPECT_EQ(turned.size(), c.turned ? 1u : 0u) << c.what;
        // The fold check has no neighbour to hold the facet against.
        EXPECT_TRUE(facet_crossings::folds(*mesh, {0}, 1e-5).empty()) << c.what;
    }
}
