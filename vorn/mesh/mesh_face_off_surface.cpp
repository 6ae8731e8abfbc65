// Faces whose boundary lies far off their own surface.
#include "vorn/mesh/mesh_face_off_surface.h"

#include <algorithm>
#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/VornMesh.h"
#include "vorn/mesh/VornMeshFaceBuilder.h"

namespace {

// A face is named only when its boundary's gap is large both for the face and for the tolerance; in
// real files a gap large by one measure is small by the other. Over the shared CAD files at the
// default tolerance the largest gaps were 0.0106 of the face's box diagonal (at 0.5 tolerances),
// 0.006 (at 1.6 tolerances) and 3.4 tolerances (at 0.0003 of the diagonal): each of them would have
// to grow over thirty times to reach both limits. Damaged files whose surface was moved off the
// boundary (a placement point or axis, a radius) gave 0.25 to 0.59 of the diagonal at 122 to 1462
// tolerances; a spline control point moved a little (0.031 of the diagonal, 30 tolerances) is left
// unnamed.
constexpr double kGapShareOfFace = 0.02;
constexpr double kGapTolerances = 50.0;

// Tolerances are counted at no finer than the run's default, this share of the part's diagonal: a
// finer tolerance asked for does not make a file's gaps any larger.
constexpr double kFinestGapTolerance = 1e-4;

// A gap of this many times the face's box diagonal is no moved placement or changed radius that
// still gives the face's shape: a torus ring of major radius 2e11 around edges 25 mm across.
constexpr double kFarGapFaces = 10.0;

}  // namespace

void vorn_mesh_note_boundary_gap(VornMeshFaceBuilder* builder, double d) {
  // Some solvers answer a signed distance (a plane's is negative below it).
  d = std::fabs(d);
  if (!builder || !builder->info || !(d > builder->info->boundaryGap)) return;
  builder->info->boundaryGap = d;
}

void vorn_mesh_note_boundary_gaps_at(VornMeshFaceBuilder* builder, const VornSurface* surface, const double* uv,
                                     const double* points, size_t count) {
  if (!builder || !builder->info || !surface) return;
  double gap = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double* at = uv + 2 * i;
    double p[3];
    if (at[0] == kVornUnset || at[1] == kVornUnset || !surface->eval(p, at)) continue;
    gap = std::max(gap, vorn_pt3_distance(p, points + 3 * i));
  }
  vorn_mesh_note_boundary_gap(builder, gap);
}

double vorn_mesh_boundary_gap_limit(const VornMesh& mesh, const VornMeshFaceInfo& info) {
  // Nor is a file more exact than it says.
  const double tolerance = std::max({mesh.options.tolerance, kFinestGapTolerance * vorn_box3_diagonal(mesh.box),
                                     mesh.strayVertexAllowance});
  const double diagonal = vorn_box3_diagonal(info.box);
  if (!(diagonal > 0)) return 0.0;
  return std::max(kGapShareOfFace * diagonal, kGapTolerances * tolerance);
}

bool vorn_mesh_boundary_off_surface(const VornMesh& mesh, const VornMeshFaceInfo& info) {
  const double limit = vorn_mesh_boundary_gap_limit(mesh, info);
  return limit > 0 && info.boundaryGap > limit;
}

bool vorn_mesh_boundary_far_off_surface(const VornMesh& mesh, const VornMeshFaceInfo& info) {
  return vorn_mesh_boundary_off_surface(mesh, info) && info.boundaryGap > kFarGapFaces * vorn_box3_diagonal(info.box);
}
