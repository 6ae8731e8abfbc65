// Faces named for a boundary far off their surface: a gap has to be large both for the face and for
// the tolerance, counted at no finer than the default tolerance and no finer than the file's own
// imprecision, so the gaps real files carry pass at any tolerance asked for; a gap of many times the
// face's own size is not faceted at all.
#include <gtest/gtest.h>

#include "vorn/geom/VornBox.h"
#include "vorn/mesh/face/mesh_face_off_surface.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

void set_box(VornBox3* box, double size) {
  const double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {size, size, size};
  vorn_box3_add(box, lo);
  vorn_box3_add(box, hi);
}

TEST(MeshFaceOffSurface, OnlyGapsLargeForTheFaceAndTheToleranceAreNamed) {
  // A part of 100 mm cube (diagonal 173 mm, default tolerance 0.0173 mm).
  const struct {
    const char* caption;
    double face;         // the face's box: a cube of this side
    double gap;          // the face's boundary off its surface
    double tolerance;    // chord tolerance asked for
    double imprecision;  // the file's own, 0 when it says none
    bool named;
    bool far;            // so far off that the face is not faceted
  } cases[] = {
    {"a surface moved off its boundary", 10.0, 2.0, 0.0173, 0.0, true, false},
    {"the same at a finer tolerance", 10.0, 2.0, 0.000173, 0.0, true, false},
    {"a gap of a fitted spline face (1 % of the face, half a tolerance)", 1.0, 0.0173, 0.0173, 0.0, false, false},
    {"the same at a hundredth of the tolerance", 1.0, 0.0173, 0.000173, 0.0, false, false},
    {"a small face's gap of 30 default tolerances", 1.0, 0.5, 0.000173, 0.0, false, false},
    {"a large face's gap of 3 tolerances", 100.0, 0.05, 0.0173, 0.0, false, false},
    {"a gap within 50 times the file's imprecision", 10.0, 2.0, 0.0173, 0.1, false, false},
    {"a gap beyond it", 10.0, 6.0, 0.0173, 0.1, true, false},
    {"a face without extent", 0.0, 50.0, 0.0173, 0.0, false, false},
    {"a radius nine times the face's diagonal too large", 10.0, 156.0, 0.0173, 0.0, true, false},
    {"a radius eleven times the face's diagonal too large", 10.0, 191.0, 0.0173, 0.0, true, true},
    {"a radius wrong by ten orders of magnitude", 10.0, 2e11, 0.0173, 0.0, true, true},
    {"the same far within the file's imprecision", 10.0, 2e11, 0.0173, 1e10, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    VornMesh mesh;
    set_box(&mesh.box, 100.0);
    mesh.options.tolerance = c.tolerance;
    mesh.strayVertexAllowance = c.imprecision;
    VornMeshFaceInfo info(nullptr, 0);
    set_box(&info.box, c.face);
    info.boundaryGap = c.gap;
    EXPECT_EQ(vorn_mesh_boundary_off_surface(mesh, info), c.named);
    EXPECT_EQ(vorn_mesh_boundary_far_off_surface(mesh, info), c.far);
  }
}

}  // namespace
