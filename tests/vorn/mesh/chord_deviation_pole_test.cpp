// The deviation measure next to a point a spline surface's side collapses to (a sphere's pole, a
// cone's apex): there one parameter moves the surface not at all, and a projection started on the
// point itself, where the coarse solver puts every corner near it, must still find the nearest point.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/chord_deviation.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/nurbs_create.h"

namespace {

// The parameters of a side of s that collapses to point, the free one at its lowest; false when
// none does.
bool collapsed_side(const VornSurface& s, const double* point, double* uv) {
  const double lo[2] = {s.getUMin(), s.getVMin()}, hi[2] = {s.getUMax(), s.getVMax()};
  for (int free = 0; free < 2; ++free) {
    for (double side : {lo[1 - free], hi[1 - free]}) {
      double a[2], b[2], pa[3], pb[3];
      a[free] = lo[free], b[free] = 0.5 * (lo[free] + hi[free]), a[1 - free] = b[1 - free] = side;
      if (!s.eval(pa, a) || !s.eval(pb, b)) return false;
      if (vorn_pt3_distance(pa, point) < 1e-12 && vorn_pt3_distance(pb, point) < 1e-12) {
        uv[0] = a[0], uv[1] = a[1];
        return true;
      }
    }
  }
  return false;
}

// Points at a distance along the surface from the collapsed point, in the direction of an angle
// round the axis, lifted off the surface by a signed offset along its outward normal: each must
// measure that offset from a start on the collapsed point.
struct Offset {
  double along, angle, lift;
};
const Offset kOffsets[] = {{1e-3, 0.0, 0.0},  {1e-3, 2.0, 1e-4},  {0.04, 0.3, 2e-5},  {0.04, 4.0, -2e-5},
                           {0.3, 1.0, -1e-3}, {0.3, 5.5, 1e-2},   {0.75, 3.1, 0.0},   {0.75, 2.5, -5e-3}};

void expect_true_distances(const VornSurface& s, const double* tip,
                           void (*place)(const Offset&, double* point)) {
  double pole[2] = {0.0, 0.0};
  ASSERT_TRUE(collapsed_side(s, tip, pole));
  const chord_deviation::Projector proj(s);
  for (const Offset& k : kOffsets) {
    SCOPED_TRACE(testing::Message() << "along " << k.along << " angle " << k.angle << " lift " << k.lift);
    double p[3], uv[2] = {pole[0], pole[1]};
    place(k, p);
    EXPECT_NEAR(proj.gaussNewton(p, uv), std::fabs(k.lift), 1e-9);
    // The parameters left are those of the nearest point.
    EXPECT_NEAR(proj.distanceAt(p, uv), std::fabs(k.lift), 1e-9);
  }
}

}  // namespace

TEST(ChordDeviationPole, PointsNextToASplineSpheresPoleMeasureTheirOffset) {
  static const double R = 2.0;
  VornNurbs spline;
  ASSERT_TRUE(vorn_mesh_create_sphere(spline, R));
  const VornNurbsSurface sphere(spline, 1e-9, 2 * R, true);
  for (double z : {R, -R}) {
    SCOPED_TRACE(z > 0 ? "north pole" : "south pole");
    const double tip[3] = {0, 0, z};
    if (z > 0) {
      expect_true_distances(sphere, tip, [](const Offset& k, double* p) {
        const double t = k.along / R, r = R + k.lift;
        p[0] = r * std::sin(t) * std::cos(k.angle), p[1] = r * std::sin(t) * std::sin(k.angle), p[2] = r * std::cos(t);
      });
    } else {
      expect_true_distances(sphere, tip, [](const Offset& k, double* p) {
        const double t = k.along / R, r = R + k.lift;
        p[0] = r * std::sin(t) * std::cos(k.angle), p[1] = r * std::sin(t) * std::sin(k.angle), p[2] = -r * std::cos(t);
      });
    }
  }
}

TEST(ChordDeviationPole, PointsNextToASplineConesApexMeasureTheirOffset) {
  // The cone's side from its apex at the origin, half angle 0.5 round z, 2 long.
  static const double a = 0.5;
  const double apex[3] = {0, 0, 0}, rim[3] = {2 * std::sin(a), 0, 2 * std::cos(a)}, z[3] = {0, 0, 1};
  VornNurbs line, spline;
  ASSERT_TRUE(vorn_mesh_create_line_segment(line, apex, rim));
  ASSERT_TRUE(vorn_mesh_create_surface_of_revolution(spline, line, apex, z));
  const VornNurbsSurface cone(spline, 1e-9, 4, true);
  expect_true_distances(cone, apex, [](const Offset& k, double* p) {
    const double c = std::cos(k.angle), s = std::sin(k.angle);
    const double foot[3] = {k.along * std::sin(a) * c, k.along * std::sin(a) * s, k.along * std::cos(a)};
    const double normal[3] = {std::cos(a) * c, std::cos(a) * s, -std::sin(a)};
    for (int i = 0; i < 3; ++i) p[i] = foot[i] + k.lift * normal[i];
  });
}
