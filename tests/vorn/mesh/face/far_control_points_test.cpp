// A face on a small part of a high-degree patch whose control points lie far from it: the patch is
// tall and thin where the face is cut from it, so a stretch slow against the whole patch must
// still have its normal, its points their parameters, and the face its facets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/face_fixture.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"

namespace {

using face_fixture::Faces;
using face_fixture::Pt;

// Degree 8 both ways over [0, 1]^2: x = 2u, y = 2v, z = h ((2u - 1)^8 + (2v - 1)^8). Its heights'
// control points alternate between -2h, 0 and 2h while the surface near the middle is flat to
// within h / 4^8 of z = 0.
VornNurbs far_net_patch(double h) {
  VornVec<double> pts;
  for (int j = 0; j <= 8; ++j)
    for (int i = 0; i <= 8; ++i) {
      pts.append(2.0 * i / 8), pts.append(2.0 * j / 8);
      pts.append(h * ((i % 2 ? -1 : 1) + (j % 2 ? -1 : 1)));
    }
  VornVec<double> knots;
  knots.append(0.0), knots.append(1.0);
  VornVec<int32_t> mult;
  mult.append(9), mult.append(9);
  VornNurbs s;
  EXPECT_TRUE(vorn_mesh_create_surface_with_knots(s, 8, 8, 9, 9, pts, nullptr, knots, mult, knots, mult));
  return s;
}

TEST(FarControlPoints, NormalAndParametersWhereThePatchIsSlow) {
  for (double h : {200.0, 1e5}) {
    SCOPED_TRACE(h);
    const VornNurbs s = far_net_patch(h);
    double n[3];
    ASSERT_TRUE(s.normal(n, 0.5, 0.5));
    EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-9);
    VornNurbsSurface surface(s, 1e-9, 0, true);
    std::unique_ptr<VornSurfaceSolver> solver(surface.makeSolver(1e-6));
    ASSERT_TRUE(solver);
    const double starts[][2] = {{0.47, 0.52}, {0.55, 0.45}};
    for (const auto& uv0 : starts) {
      double p[3], uv[2], dist = -1;
      ASSERT_TRUE(s.eval(p, uv0[0], uv0[1]));
      ASSERT_TRUE(solver->solve(uv, &dist, p));
      EXPECT_NEAR(uv[0], uv0[0], 1e-6);
      EXPECT_NEAR(uv[1], uv0[1], 1e-6);
    }
  }
}

TEST(FarControlPoints, SmallFaceInTheMiddleIsFaceted) {
  const VornNurbs spline = far_net_patch(200);
  // The UV faceter: the one that needs every boundary point's parameters first.
  Faces f(1e-2, 1);
  std::vector<Pt> loop;
  for (int k = 0; k < 24; ++k) {
    const double t = 2 * kVornPi * k / 24;
    Pt p;
    ASSERT_TRUE(spline.eval(p.data(), 0.5 + 0.05 * std::cos(t), 0.5 + 0.05 * std::sin(t)));
    loop.push_back(p);
  }
  const int32_t face = f.face([&] { return new VornNurbsSurface(spline, 1e-9, 0, true); }, {{f.loopEdge(loop), true}});
  EXPECT_TRUE(f.facetFace(face));
}

}  // namespace

// The automatic choice leaves the patch tree, built over the whole surface, to faces that span a
// good part of their surface.
TEST(FarControlPoints, FaceOnASmallPartOfItsSurfaceIsTriangulatedInItsParameters) {
  const VornNurbs spline = far_net_patch(200);
  for (const double r : {0.05, 0.45}) {
    SCOPED_TRACE(r);
    Faces f(1e-2, 0);
    std::vector<Pt> loop;
    for (int k = 0; k < 24; ++k) {
      const double t = 2 * kVornPi * k / 24;
      Pt p;
      ASSERT_TRUE(spline.eval(p.data(), 0.5 + r * std::cos(t), 0.5 + r * std::sin(t)));
      loop.push_back(p);
    }
    VornMeshFaceInput input;
    input.mesh = &f;
    input.surface = new VornNurbsSurface(spline, 1e-9, 0, true);  // the input's to delete
    for (const Pt& p : loop) input.edgeLoopVertices.append(f.vertexAt(p));
    EXPECT_EQ(vorn_mesh_face_spans_little_of_surface(&input), r < 0.1);
  }
}
