// VornUVFaceter's triangulation: boundary points, samples, face vertices and cap rows inserted,
// the boundary edges constrained, and which triangles lie inside the polygons.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_spare.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/face/VornTriangulation.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/uv/uv_creases.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"
#include "vorn/mesh/uv/uv_loop_crossing.h"
#include "vorn/mesh/uv/uv_sampling.h"

namespace {

// Tags of the buffers a thread keeps from one face for the next (vorn_thread_spare.h).
struct RegionSpare {};
struct PointIdsSpare {};

}  // namespace

// The points go in as boundary points and samples in one batch, then the face's own vertices and
// the pole caps' rows; the samples' vertices are made, and the boundary edges and rows constrained.
int VornUVFaceter::insertPoints() {
  mesh->lock();
  firstInteriorVertex = static_cast<int32_t>(mesh->vertices.count() / 3);
  mesh->unlock();
  polygonBox();
  if (box[2] > box[0] && box[3] > box[1]) {
    VornUVCreases creases;
    creases.build(surfaceCreases(), box, nullptr);
    if (!creases.empty()) {
      for (VornUVLoop& poly : polys) snapOntoCreases(&poly, creases);
      polygonBox();
    }
  }
  const bool flatCells = mesh->options.sampling == 1;
  if (flatCells) {
    if (!sampleFlatCells()) return 0;
  } else {
    sampleLattice();
    if (overBudget) return fail(kNeedsMoreSamples);
  }
  VornBox2 b;
  // Flat-cell sampling keeps its margins relative to the box, so that the super-triangle, like
  // everything else, scales with the part.
  const double pad = flatCells ? 0.0 : 1e-9;
  const double mu = 0.01 * (box[2] - box[0]) + pad, mv = 0.01 * (box[3] - box[1]) + pad;
  b.xmin = box[0] - mu, b.ymin = box[1] - mv, b.xmax = box[2] + mu, b.ymax = box[3] + mv;
  if (!vorn_tri_init(&tri, &b, vScale)) return fail("the parameter box is not usable");
  vertexOfPoint.assign(3, -1);
  // Boundary points and interior samples go in as one batch, which orders them so that the work
  // stays near n log n whatever their layout (long rows of collinear boundary points included).
  // The samples stay in their own array: copied behind the boundary points they were a large
  // face's largest copy.
  std::vector<double> boundary;
  for (const VornUVLoop& poly : polys) {
    for (const VornUVNode& n : poly.nodes) boundary.push_back(n.uv[0]), boundary.push_back(n.uv[1]);
  }
  const size_t boundaryCount = boundary.size() / 2;
  std::vector<int32_t> ids;
  VornThreadSpareUse<PointIdsSpare, std::vector<int32_t>> idsSpare(&ids);
  vorn_reserve_huge(ids, boundaryCount + interior.size() / 2);
  ids.assign(boundaryCount + interior.size() / 2, -1);
  // Room for the refinement to double the points, the face vertices' included (see
  // refineToTolerance): moving the array there would copy it into fresh memory.
  vorn_reserve_huge(vertexOfPoint, 2 * (3 + ids.size() + facePoints.size()));
  vorn_tri_insert_points(&tri, boundary.data(), static_cast<uint32_t>(boundaryCount), interior.data(),
                         static_cast<uint32_t>(interior.size() / 2), ids.data());
  size_t next = 0;
  for (VornUVLoop& poly : polys) {
    for (VornUVNode& n : poly.nodes) {
      n.point = ids[next++];
      if (n.point < 0) return fail("a boundary point could not be triangulated");
      if (!recordVertexOfPoint(n.point, n.vertex)) {
        boundaryClash = true;
        return fail("two boundary vertices share one parameter point");
      }
    }
  }
  insertFaceVerticesAndCapRows();
  makeSampleVertices(ids, boundaryCount);
  if (!keepBoundaryEdges()) return 0;
  for (const std::vector<VornUVNode>& row : capRows) {
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      if (row[i].point >= 0 && row[i + 1].point >= 0) vorn_tri_insert_edge(&tri, row[i].point, row[i + 1].point, 0);
    }
  }
  return 1;
}

// The box of the polygons' nodes.
void VornUVFaceter::polygonBox() {
  box[0] = box[1] = 1e300;
  box[2] = box[3] = -1e300;
  for (const VornUVLoop& poly : polys) {
    for (const VornUVNode& n : poly.nodes) {
      box[0] = std::min(box[0], n.uv[0]), box[1] = std::min(box[1], n.uv[1]);
      box[2] = std::max(box[2], n.uv[0]), box[3] = std::max(box[3], n.uv[1]);
    }
  }
}

// Records vertex as triangulation point t's; false when the point has another vertex already.
bool VornUVFaceter::recordVertexOfPoint(int32_t t, int32_t vertex) {
  if (static_cast<size_t>(t) >= vertexOfPoint.size()) vertexOfPoint.resize(static_cast<size_t>(t) + 1, -1);
  int32_t& slot = vertexOfPoint[static_cast<size_t>(t)];
  if (slot >= 0 && slot != vertex) return false;
  slot = vertex;
  return true;
}

void VornUVFaceter::insertFaceVerticesAndCapRows() {
  // A face vertex goes in where some whole-period shift puts it inside the loops and off them (on a
  // loop it would split an edge its neighbour face does not split).
  const double margin = 1e-9 * std::hypot(box[2] - box[0], (box[3] - box[1]) * vScale);
  for (const VornUVNode& n : facePoints) {
    bool placed = false;
    for (int i = 0; i < 3 && !placed; ++i) {
      for (int j = 0; j < 3 && !placed; ++j) {
        if ((i && period[0] <= 0) || (j && period[1] <= 0)) continue;
        const double uv[2] = {n.uv[0] + (i == 2 ? -1 : i) * period[0],
                              stretch.forward(n.uv[1] + (j == 2 ? -1 : j) * period[1])};
        if (!inside(uv[0], uv[1]) || boundaryDistance(uv[0], uv[1], margin) <= margin) continue;
        placed = true;
        const int32_t t = vorn_tri_insert_point(&tri, uv);
        if (t >= 0) recordVertexOfPoint(t, n.vertex);
      }
    }
  }
  // A cap row's ends are loop points already in: inserted again, they answer their own index.
  for (std::vector<VornUVNode>& row : capRows) {
    for (VornUVNode& n : row) {
      n.point = vorn_tri_insert_point(&tri, n.uv);
      if (n.point >= 0 && !recordVertexOfPoint(n.point, n.vertex)) n.point = -1;
    }
  }
}

// The samples' vertices, for the triangulation points ids[boundaryCount..] gave them; the samples'
// own memory goes back.
void VornUVFaceter::makeSampleVertices(const std::vector<int32_t>& ids, size_t boundaryCount) {
  // The samples' vertices are evaluated outside the lock a block at a time and appended under it,
  // in the samples' order: a lock and a possible move of the whole vertex array per point cost more
  // than the point, and a block's positions stay in cache instead of filling an array as large as
  // the face's samples.
  constexpr size_t kFreshBlock = 1024;
  uint32_t fresh[kFreshBlock];
  double at[3 * kFreshBlock];
  size_t inBlock = 0;
  const uint64_t samples = ids.size() - boundaryCount;
  bool roomMade = false;
  auto appendFresh = [&] {
    if (!inBlock) return;
    VornMeshLockScope held(mesh);
    if (!roomMade) {
      roomMade = true;
      // Room for the samples and half as many again, for the points the refinement adds one at a
      // time (about a quarter more on a curved face): moving the array then would copy it into
      // fresh memory. Room not used is never touched.
      mesh->vertices.reserveMore(3 * samples + 3 * samples / 2);
    }
    for (size_t i = 0; i < inBlock; ++i) vertexOfPoint[fresh[i]] = mesh->addVertexUnlocked(&at[3 * i]);
    held.unlock();
    inBlock = 0;
  };
  for (size_t k = boundaryCount; k < ids.size(); ++k) {
    const int32_t t = ids[k];
    if (t < 0) continue;
    const size_t slot = static_cast<size_t>(t);
    if (slot >= vertexOfPoint.size()) vertexOfPoint.resize(slot + 1, -1);
    if (vertexOfPoint[slot] != -1) continue;
    double uv[2];
    unstretched(uv, &interior[2 * (k - boundaryCount)]);
    // A point the surface cannot evaluate stays without a vertex (a later copy of it tries again).
    if (!surface->eval(&at[3 * inBlock], uv)) continue;
    vertexOfPoint[slot] = -2;  // taken by this block
    fresh[inBlock++] = static_cast<uint32_t>(slot);
    if (inBlock == kFreshBlock) appendFresh();
  }
  appendFresh();
  // The samples are in the triangulation now: their memory goes back before the check and the
  // facets take theirs.
  VornUVSampler::keepSamples(&interior);
  std::vector<double>().swap(interior);
}

bool VornUVFaceter::keepBoundaryEdges() {
  // Every boundary edge is tried, so that one attempt names all the chords that cross.
  std::vector<VornUVSide> refused;
  for (uint32_t l = 0; l < polys.size() && !tri->broken; ++l) {
    const std::vector<VornUVNode>& p = polys[l].nodes;
    for (size_t i = 0; i < p.size(); ++i) {
      const int32_t a = p[i].point, c = p[(i + 1) % p.size()].point;
      if (a == c) continue;
      if (!vorn_tri_insert_edge(&tri, a, c, 1)) refused.push_back({l, static_cast<uint32_t>(i)});
    }
  }
  if (refused.empty() && !tri->broken) return true;
  boundaryClash = true;
  return fail(noteCrossingChords(refused) ? "a boundary edge could not be kept in the triangulation: it crosses another "
                                            "in the parameter plane of its surface"
                                          : "a boundary edge could not be kept in the triangulation");
}

bool VornUVFaceter::noteCrossingChords(const std::vector<VornUVSide>& refused) {
  // Each refused side costs a pass over the loops: a bounded number of them is named per attempt
  // (the next attempt, after these are split, names the rest).
  constexpr size_t kNamedPerAttempt = 64;
  std::vector<VornUVSide> crossing;
  auto ends = [&](VornUVSide side, int32_t* v) {
    const std::vector<VornUVNode>& n = polys[side.loop].nodes;
    v[0] = n[side.node].vertex;
    v[1] = n[(side.node + 1) % n.size()].vertex;
    return v[0] >= 0 && v[1] >= 0 && v[0] != v[1];
  };
  bool named = false;
  for (size_t k = 0; k < refused.size() && k < kNamedPerAttempt; ++k) {
    crossing.clear();
    vorn_uv_sides_crossing(tri, polys, refused[k], &crossing);
    std::array<int32_t, 4> pair;
    if (!ends(refused[k], &pair[0])) continue;
    for (const VornUVSide& other : crossing) {
      if (!ends(other, &pair[2])) continue;
      input->crossingChords.push_back(pair);
      named = true;
    }
  }
  return named;
}

std::vector<char> VornUVFaceter::insideTriangles(size_t room) {
  // Every polygon edge is a boundary edge of the triangulation, so the triangles of one region lie
  // all inside or all outside: one inside test per region decides, made at the centre of its
  // largest triangle, where rounding cannot put it on the boundary.
  const uint32_t count = vorn_tri_count(&tri);
  const VornVec<double>& pts = tri->points;
  std::vector<uint32_t> region;
  VornThreadSpareUse<RegionSpare, std::vector<uint32_t>> regionSpare(&region);
  const uint32_t regions = vorn_tri_regions(&tri, &region);
  std::vector<uint32_t> largest(regions, kVornTriNone);
  std::vector<double> largestArea(regions, -1.0);
  auto area = [&](uint32_t a, uint32_t b, uint32_t c) {
    const double* pa = &pts[2 * a];
    const double* pb = &pts[2 * b];
    const double* pc = &pts[2 * c];
    return std::fabs((pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]));
  };
  for (uint32_t t = 0; t < count; ++t) {
    // The points of triangles a few ahead are fetched early (see the check).
    if (t + kFetchAhead < count) {
      for (uint32_t k = 0; k < 3; ++k) __builtin_prefetch(&pts[2 * vorn_tri_corners(tri, t + kFetchAhead)[k]]);
    }
    uint32_t a, b, c;
    vorn_tri_get(&tri, &a, &b, &c, t);
    if (a < 3 || b < 3 || c < 3) continue;
    const double s = area(a, b, c);
    if (s > largestArea[region[t]]) largestArea[region[t]] = s, largest[region[t]] = t;
  }
  std::vector<char> regionInside(regions, 0);
  for (uint32_t r = 0; r < regions; ++r) {
    if (largest[r] == kVornTriNone) continue;
    uint32_t a, b, c;
    vorn_tri_get(&tri, &a, &b, &c, largest[r]);
    const double cu = (pts[2 * a] + pts[2 * b] + pts[2 * c]) / 3.0;
    const double cv = (pts[2 * a + 1] + pts[2 * b + 1] + pts[2 * c + 1]) / 3.0 / vScale;
    regionInside[r] = inside(cu, cv);
  }
  // The flags are moved out to their owner (insideFlags), which leaves their buffer to the next face.
  std::vector<char> insideTriangle;
  vorn_take_thread_spare<VornUVInsideFlagsSpare>(&insideTriangle);
  vorn_reserve_huge(insideTriangle, std::max<size_t>(count, room));
  insideTriangle.assign(count, 0);
  for (uint32_t t = 0; t < count; ++t) {
    uint32_t a, b, c;
    vorn_tri_get(&tri, &a, &b, &c, t);
    insideTriangle[t] = a >= 3 && b >= 3 && c >= 3 && regionInside[region[t]];
  }
  return insideTriangle;
}
