// Faceting algorithm 1's entry: one face faceted by a VornUVFaceter, its failures counted, and
// the installation of the entry as the mesh's algorithm 1.
#include "vorn/mesh/uv/facet_delaunay.h"

#include <atomic>

#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/VornUVFaceter.h"

namespace {

std::atomic<uint32_t> g_failures{0};

}  // namespace

int vorn_facet_face_delaunay(VornMeshFaceInput* input, int useFaceSense, int* retry) {
  if (retry) *retry = 0;
  if (!input || !input->mesh || !input->surface) return 0;
  // The base sense (second attempt of the dispatch) is the opposite of the face's.
  const int sense = useFaceSense ? input->sense : !input->sense;
  if (input->builder) input->builder->setFacetRange(0, 0);
  // The final orientation is the surface's sense turned once per reversing oriented face around it.
  const bool reversed = (input->orientation != 0) != (input->sense != 0);
  VornUVFaceter faceter(input, sense, reversed);
  faceter.solveShare = input->solveShare;
  faceter.resolveLoose = input->resolveLoose;
  faceter.thinStrip = input->thinStrip;
  const int result = faceter.facet();
  if (!result) {
    if (!(input->builder && input->builder->getState() == VORN_JOB_CANCEL)) g_failures.fetch_add(1);
    if (retry && faceter.fellBack) *retry |= 1;
    if (retry && faceter.boundaryClash) *retry |= 2;
  }
  return result;
}

int vorn_mesh_install_delaunay() {
  vorn_mesh_facet_algorithms()->delaunay = &vorn_facet_face_delaunay;
  return 1;
}

void vorn_mesh_startup_delaunay(VornTypeRegistry&) { vorn_mesh_install_delaunay(); }

uint32_t vorn_facet_delaunay_failures() { return g_failures.load(); }
