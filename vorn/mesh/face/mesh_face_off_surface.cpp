// Faces whose boundary lies far off their own surface.
#include "vorn/mesh/face/mesh_face_off_surface.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "vorn/core/VornMessageHold.h"

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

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

void vorn_mesh_note_seam_gaps(VornMesh* mesh, VornMeshFaceBuilder* builder, const VornSurface* surface) {
  VornMeshFaceInfo* info = builder ? builder->info : nullptr;
  if (!mesh || !info || !surface || info->bounds.count() > 0 || info->seamEdges.count() == 0) return;
  std::unique_ptr<VornSurfaceSolver> solver(surface->makeSolver(mesh->options.tolerance));
  if (!solver) return;
  // Each point with the parameters the solver answers; a point answered with a pole is passed over
  // there, and rightly: a sphere answers its pole for any point above it, however far it lies.
  std::vector<double> points, uv;
  auto solve = [&](int32_t vertex) {
    if (vertex < 0 || static_cast<uint32_t>(vertex) >= mesh->getVertexCount()) return;
    double p[3], at[2] = {kVornUnset, kVornUnset}, d = 0.0;
    mesh->getVertex(p, vertex);
    if (!solver->solve(at, &d, p)) return;
    points.insert(points.end(), p, p + 3);
    uv.insert(uv.end(), at, at + 2);
  };
  // The solvers' own words on points they cannot place are no news: the gap tells.
  VornMessageHold quiet;
  for (uint32_t id : info->seamEdges) {
    if (id >= mesh->edges.count() || !mesh->edges[id]) continue;
    const VornMeshEdge& edge = *mesh->edges[id];
    solve(edge.start);
    for (uint32_t v : edge.points) solve(static_cast<int32_t>(v));
    solve(edge.end);
  }
  quiet.discard();
  vorn_mesh_note_boundary_gaps_at(builder, surface, uv.data(), points.data(), points.size() / 3);
}

double vorn_mesh_boundary_gap_limit(const VornMesh& mesh, const VornMeshFaceInfo& info) {
  // Nor is a file more exact than it says.
  const double tolerance = std::max({mesh.options.tolerance, kFinestGapTolerance * vorn_box3_diagonal(mesh.box),
                                     mesh.strayVertexAllowance});
  // A face its seams alone bound has a box of their loose ends only (a point for a whole torus).
  VornBox3 box = info.box;
  for (uint32_t id : info.seamEdges) {
    if (id < mesh.edges.count() && mesh.edges[id]) vorn_box3_add_box(&box, &mesh.edges[id]->box);
  }
  const double diagonal = vorn_box3_diagonal(box);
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
