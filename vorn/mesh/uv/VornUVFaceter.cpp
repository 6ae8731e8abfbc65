// VornUVFaceter: one face faceted in the parameter plane of its surface. The stages, in the order
// facet() runs them: loops read into the plane (uv_faceter_loops.cpp); joined into polygons, or the
// boundary taken from the parameter bounds (uv_faceter_join.cpp, uv_faceter_bounds.cpp); the domain
// sampled (uv_faceter_sampling.cpp) and capped at its poles (uv_faceter_pole_caps.cpp); the
// constrained triangulation (uv_faceter_triangulate.cpp), refined to the chord tolerance
// (uv_faceter_refine.cpp); its inside triangles written as facets (uv_faceter_write.cpp).
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/core/VornString.h"
#include "vorn/core/vorn_thread_spare.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/face/VornTriangulation.h"
#include "vorn/mesh/face/mesh_face_off_surface.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/uv_creases.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"

namespace {

// Tags of the buffers a thread keeps from one face for the next (vorn_thread_spare.h).
struct PointRecordsSpare {};
struct VertexOfPointSpare {};

}  // namespace

VornUVFaceter::VornUVFaceter(VornMeshFaceInput* in, int sense, bool reversedFace)
    : input(in), mesh(in->mesh), surface(in->surface), reversed(reversedFace) {
  senseSign = sense ? 1 : -1;
  tol = mesh->options.tolerance > 0 ? mesh->options.tolerance : mesh->options.uncertainty;
  if (tol < mesh->options.uncertainty) tol = mesh->options.uncertainty;
  period[0] = surface->isUClosed() && surface->hasUMin() && surface->hasUMax() ? surface->getUMax() - surface->getUMin()
                                                                               : 0.0;
  period[1] = surface->isVClosed() && surface->hasVMin() && surface->hasVMax() ? surface->getVMax() - surface->getVMin()
                                                                               : 0.0;
  // The per-point and per-triangle arrays start with the buffers the thread's last face left.
  vorn_take_thread_spare<PointRecordsSpare>(&pointRecords);
  vorn_take_thread_spare<VertexOfPointSpare>(&vertexOfPoint);
}

VornUVFaceter::~VornUVFaceter() {
  vorn_tri_free(&tri);
  vorn_keep_thread_spare<PointRecordsSpare>(&pointRecords);
  vorn_keep_thread_spare<VertexOfPointSpare>(&vertexOfPoint);
  vorn_keep_thread_spare<VornUVInsideFlagsSpare>(&insideFlags);
}

bool VornUVFaceter::fail(const char* what) {
  VornString name;
  if (input->builder) {
    mesh->getFaceName(&name, input->builder->info->faceIndex);
    mesh->faces[input->builder->info->faceIndex]->failureReported = true;
  }
  vorn_error(vorn_errors(), "Faceting face %s: %s\n", name.text() ? name.text() : "", what);
  return false;
}

bool VornUVFaceter::cancelled() { return input->builder && input->builder->getState() == VORN_JOB_CANCEL; }

int32_t VornUVFaceter::newVertex(const double* uv, double* at) {
  double p[3];
  if (!surface->eval(p, uv)) return -1;
  if (at) std::copy(p, p + 3, at);
  return mesh->addVertex(p);
}

bool VornUVFaceter::poleAt(const double* uv, double* at) const {
  if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || (unsetParameter(uv[0]) && unsetParameter(uv[1]))) return false;
  // Every point of a pole's line is the pole: any one stands for it.
  const double where[2] = {unsetParameter(uv[0]) ? surface->getUMin() : uv[0], unsetParameter(uv[1]) ? surface->getVMin() : uv[1]};
  return !unsetParameter(where[0]) && !unsetParameter(where[1]) && surface->eval(at, where);
}

double VornUVFaceter::distanceAt(const double* uv, const double* p) const {
  double at[3];
  return poleAt(uv, at) ? vorn_pt3_distance(at, p) : HUGE_VAL;
}

const VornSurfaceCreaseLines& VornUVFaceter::surfaceCreases() const {
  if (!creaseLines) creaseLines = std::make_unique<VornSurfaceCreaseLines>(surface);
  return *creaseLines;
}

// Even-odd inside test against every polygon.
bool VornUVFaceter::inside(double u, double v) const { return grid.contains(u, v); }

double VornUVFaceter::boundaryDistance(double u, double v, double limit) const { return grid.distance(u, v, limit); }

int VornUVFaceter::facet() {
  if (!buildLoops()) return 0;
  // The loops' vertices are placed on the surface: a surface far from all of them is refused before
  // its sides and inside are sampled, which could take without bound.
  const VornMeshFaceInfo* info = input->builder ? input->builder->info : nullptr;
  if (info && vorn_mesh_boundary_far_off_surface(*mesh, *info)) {
    char what[160];
    std::snprintf(what, sizeof what, "its boundary lies %.3g off its surface, over ten times the face's size",
                  info->boundaryGap);
    return fail(what);
  }
  if (!findOrientation()) return 0;
  if (loops.empty()) {
    // No edge loop: the boundary is the parameter bounds; vertex loops are not used.
    std::vector<VornUVLoop> none;
    const double cut[2] = {surface->getUMin(), surface->getVMin()};
    if (!boundaryFromParameterBounds(&none, cut)) return 0;
  } else if (thinStrip) {
    // A thin face's loops may clash as soon as they are joined (a ring's hole found outside its outer
    // loop): the strip needs no more than the loops as read, and says nothing of the join.
    const std::vector<VornUVLoop> asRead = loops;
    VornMessageHold joining;
    if (!joinLoops()) {
      joining.discard();
      polys.clear();
      loops = asRead;
      return cancelled() ? 0 : writeThinStrip();
    }
  } else if (!joinLoops()) {
    return 0;
  }
  if (VornVec<double>* out = input->uvPolygon) {
    for (size_t p = 0; p < polys.size(); ++p) {
      if (p > 0) out->append(kVornUnset), out->append(kVornUnset);
      for (const VornUVNode& n : polys[p].nodes) out->append(n.uv[0]), out->append(n.uv[1]);
    }
  }
  if (cancelled()) return 0;
  if (thinStrip) return writeThinStrip();
  if (!insertPoints()) return 0;
  if (cancelled()) return 0;
  const uint32_t straying = refineToTolerance();
  if (overBudget) return fail(kNeedsMorePoints);
  if (straying) {
    VornString name;
    if (input->builder) mesh->getFaceName(&name, input->builder->info->faceIndex);
    vorn_warning(vorn_errors(), "Faceting face %s: %u facets stray beyond the chord tolerance\n",
                 name.text() ? name.text() : "", straying);
  }
  if (cancelled()) return 0;
  return writeFacets();
}
