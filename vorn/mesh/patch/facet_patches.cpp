// Faceting by parameter-patch subdivision: the face's loops become a front of records over boundary
// nodes, the patch tree gives the nodes their (u, v) and the grid points, and the front advances
// inwards until it is used up; then the triangles are written with their corner normals.
#include "vorn/mesh/patch/facet_patches.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/face/mesh_face_off_surface.h"
#include "vorn/mesh/face/surface_projection.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_face_span.h"
#include "vorn/mesh/patch/patch_front.h"
#include "vorn/mesh/patch/patch_interior.h"
#include "vorn/mesh/patch/patch_refine.h"
#include "vorn/mesh/patch/patch_seam_nodes.h"
#include "vorn/mesh/patch/patch_plane_front.h"
#include "vorn/mesh/patch/triangle_sides.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

int32_t boundary_node(VornPatchFaceter* f, VornMesh* mesh, int32_t vertex) {
  if (vertex < 0) return -1;
  const size_t v = static_cast<size_t>(vertex);
  if (v < f->vertexNode.size() && f->vertexNode[v] >= 0) return f->vertexNode[v];
  if (f->vertexNode.size() <= v) f->vertexNode.resize(v + 1, -1);
  const int32_t n = static_cast<int32_t>(f->boundaryVertices.size());
  f->boundaryVertices.push_back(static_cast<uint32_t>(vertex));
  f->vertexNode[v] = n;
  double p[3];
  mesh->getVertex(p, vertex);
  f->boundaryPoints.insert(f->boundaryPoints.end(), p, p + 3);
  return n;
}

// The records of one edge's vertices but its last (the next edge's first); -1 on a bad vertex.
int32_t load_edge(VornPatchFaceter* f, VornMesh* mesh, const VornMeshEdge* edge, int32_t loop, bool forward) {
  const int32_t first = static_cast<int32_t>(f->recordCount());
  std::vector<int32_t> vertices;
  vertices.push_back(forward ? edge->start : edge->end);
  // The edge's points stay as prepared until every face is done (mesh_span_splits.h): read without the lock.
  const uint32_t np = edge->points.count();
  for (uint32_t k = 0; k < np; ++k) vertices.push_back(static_cast<int32_t>(edge->points[forward ? k : np - 1 - k]));
  for (size_t i = 0; i < vertices.size(); ++i) {
    const int32_t node = boundary_node(f, mesh, vertices[i]);
    if (node < 0) return -1;
    const int32_t r = static_cast<int32_t>(f->recordCount());
    make_front_record(f, r == 0 ? -1 : r - 1, r + 1, static_cast<uint32_t>(node), loop, -1);
  }
  return first;
}

int load_loop(VornPatchFaceter* f, VornMesh* mesh, const VornMeshBound* bound, int sense, int32_t number) {
  const bool dir = sense ? bound->sense != 0 : bound->sense == 0;
  const uint32_t count = bound->edgeIds.count();
  if (count == 0) return 0;
  // The senses the loop's pieces join by, as the other faceting takes them: a piece flagged
  // reversed although its curve runs on from its neighbour made the loop double back across the
  // face, and the front found no side of it to advance from.
  VornVec<int32_t> senses;
  if (!mesh->boundEdgeSenses(&senses, bound)) return 0;
  const uint32_t first = f->recordCount();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t j = dir ? i : count - 1 - i;
    const uint32_t id = bound->edgeIds[j];
    if (!mesh->edges[id]) return 0;
    const bool forward = senses[j] != 0 ? dir : !dir;
    if (load_edge(f, mesh, mesh->edges[id], number, forward) < 0) return 0;
  }
  const uint32_t last = f->recordCount() - 1;
  if (last < first) return 0;
  front_record(f, first)[0] = static_cast<int32_t>(last);
  front_record(f, last)[1] = static_cast<int32_t>(first);
  f->loopStarts.push_back(first);
  return 1;
}

int load_loops(VornPatchFaceter* f, VornMesh* mesh, VornMeshFaceBuilder* builder, int sense) {
  const VornMeshFaceInfo* info = builder->info;
  if (!info) return 0;
  for (uint32_t i = 0; i < info->bounds.count(); ++i) {
    if (!info->bounds[i] || !load_loop(f, mesh, info->bounds[i], sense, static_cast<int32_t>(i))) return 0;
  }
  for (uint32_t r = 0; r < f->recordCount(); ++r) f->frontEnd[r] = front_end_node(f, static_cast<int32_t>(r));
  f->loopRecordCount = f->recordCount();
  // Lone vertices beside loops would need a front of their own; with no loop at all (a sphere whose
  // only loop was its seam, run both ways) they are the seam's ends, which the whole surface covers.
  // One at a pole (the seam's end on a hemisphere) is where the front closes over the pole's grid
  // point, as it does on a whole sphere.
  if (info->bounds.count() == 0) return 1;
  for (uint32_t v : info->extraVertices) {
    if (v >= mesh->getVertexCount()) return 0;
    double p[3];
    mesh->getVertex(p, static_cast<int32_t>(v));
    if (!surface_pole_sides(f->surface, f->uncertainty, f->tolerance, p)) return 0;
  }
  return 1;
}

// A face without loops starts from one side of the first patch.
int seed_loopless_face(VornPatchFaceter* f) {
  if (f->patches.empty()) return 0;
  const VornPatch& p = *f->patches[0];
  const int32_t a = p.c00;
  const int32_t b = p.c10 != p.c00 ? p.c10 : p.c01;
  if (a == b) return 0;
  bool already = false;
  const int32_t na = grid_node(f, a, &already);
  const int32_t nb = na < 0 ? -1 : grid_node(f, b, &already);
  if (na < 0 || nb < 0) return 0;
  make_front_record(f, 1, 1, static_cast<uint32_t>(na), 1, nb);
  make_front_record(f, 0, 0, static_cast<uint32_t>(nb), 1, na);
  f->loopStarts.push_back(0);
  return 1;
}

// Several nodes located at one pole: only the nearest may stay there, and only when it is much
// nearer than the others; the rest are located again without the pole test.
void snap_pole_nodes(VornPatchFaceter* f, int side) {
  double pole[2], point[3];
  if (!surface_pole_point(f->surface, side, f->uncertainty, point)) return;
  f->surface->getSideParam(pole, side);
  std::vector<uint32_t> nodes;
  std::vector<double> dist;
  for (uint32_t n = 0; n < f->nodeTotal(); ++n) {
    const double* uv = f->uvOf(n);
    bool same = true;
    double d2 = 0.0;
    for (int k = 0; k < 2; ++k) {
      if ((uv[k] == kVornUnset) != (pole[k] == kVornUnset)) same = same && (uv[k] == kVornUnset || pole[k] == kVornUnset);
      if (uv[k] != kVornUnset && pole[k] != kVornUnset) d2 += (uv[k] - pole[k]) * (uv[k] - pole[k]);
    }
    if (!same || d2 > 1e-20) continue;
    nodes.push_back(n);
    dist.push_back(vorn_pt3_distance(f->nodePoint(n), point));
  }
  if (nodes.size() < 2) return;
  double mean = 0.0;
  for (double d : dist) mean += d;
  mean /= static_cast<double>(dist.size());
  size_t keep = static_cast<size_t>(std::min_element(dist.begin(), dist.end()) - dist.begin());
  if (mean > 0 && dist[keep] / mean > 0.1) keep = nodes.size();
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i == keep) continue;
    double uv[2] = {kVornUnset, kVornUnset};
    if (!locate_on_patches(f, uv, f->nodePoint(nodes[i]), false)) uv[0] = uv[1] = kVornUnset;
    f->nodeUV[2 * nodes[i]] = uv[0];
    f->nodeUV[2 * nodes[i] + 1] = uv[1];
  }
}

std::vector<std::vector<uint32_t>> loop_nodes(const VornPatchFaceter* f);

// Lets go of the tree, its patches and grid points.
void drop_patch_tree(VornPatchFaceter* f) {
  f->root = nullptr;
  f->treeNodes.clear();
  f->nodeBounds.clear();
  f->patches.clear();
  f->patchRecords.clear();
  f->gridPoints.clear();
  f->gridUV.clear();
  f->gridStart.clear();
  f->holes.clear();
  for (int32_t& p : f->poles) p = -1;
}

// The tree over a bounded surface's whole range and the boundary nodes located on it; false when
// a node was not located on a tree left unsplit away from the face (nodes is then left as it was).
bool locate_boundary_nodes(VornPatchFaceter* f, std::vector<double>* nodes) {
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  const bool spared = f->clearOfFace.any();
  std::vector<double> uvs;
  uvs.reserve(2 * static_cast<size_t>(b));
  for (uint32_t n = 0; n < b; ++n) {
    double uv[2] = {kVornUnset, kVornUnset};
    if (!locate_on_patches(f, uv, f->nodePoint(n), true)) {
      if (spared) return false;
      uv[0] = uv[1] = kVornUnset;
    }
    uvs.push_back(uv[0]);
    uvs.push_back(uv[1]);
  }
  nodes->insert(nodes->end(), uvs.begin(), uvs.end());
  return true;
}

// Boundary nodes to (u, v): through the tree on a bounded surface (built only where the face is
// when its loops leave much of the surface clear), else by the solver and a tree over the nodes'
// box.
int place_boundary_nodes(VornPatchFaceter* f, const VornMeshFaceBuilder* builder) {
  const VornSurface* s = f->surface;
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  f->clearOfFace.clear();
  if (s->hasUMin() && s->hasVMin() && s->hasUMax() && s->hasVMax()) {
    const VornMeshFaceInfo* info = builder->info;
    if (info) find_face_clear_intervals(f, loop_nodes(f), info->loopsUnoriented, info->implicitOuter);
    f->root = build_patch_tree_full(f);
    // A tree that leaves too little round the face is built again with twice the margin, once: most
    // such trees are far smaller than the whole one still.
    // Once the margin is widened away the intervals are gone, and the check would pass the tree
    // that failed it: its answer is kept.
    bool rings = !f->root || tree_rings_face(f);
    if (!rings && widen_clear_margin(&f->clearOfFace)) {
      drop_patch_tree(f);
      f->root = build_patch_tree_full(f);
      rings = !f->root || tree_rings_face(f);
    }
    if (f->root && (!rings || !locate_boundary_nodes(f, &f->nodeUV))) {
      // Patches at the face's edge reach beyond the margin, or a node the solver placed elsewhere
      // than the tree does: the whole tree after all.
      drop_patch_tree(f);
      f->clearOfFace.clear();
      f->root = build_patch_tree_full(f);
      if (f->root) locate_boundary_nodes(f, &f->nodeUV);
    }
    if (!f->root) return 0;
    for (int side : {1, 2, 4, 8}) snap_pole_nodes(f, side);
    return 1;
  }
  std::unique_ptr<VornSurfaceSolver> solver(s->makeSolver(f->uncertainty));
  if (!solver) return 0;
  for (uint32_t n = 0; n < b; ++n) {
    double uv[2] = {kVornUnset, kVornUnset};
    if (!solver->solve(uv, nullptr, f->nodePoint(n))) uv[0] = uv[1] = kVornUnset;
    f->nodeUV.push_back(uv[0]);
    f->nodeUV.push_back(uv[1]);
  }
  if (f->nodeUV.size() != 2 * static_cast<size_t>(b)) {
    vorn_error(vorn_errors(), "uv size != mesh size\n");
    return 0;
  }
  double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (uint32_t n = 0; n < b; ++n) {
    const double* uv = f->uvOf(n);
    if (uv[0] == kVornUnset || uv[1] == kVornUnset) continue;
    box[0] = std::min(box[0], uv[0]), box[1] = std::min(box[1], uv[1]);
    box[2] = std::max(box[2], uv[0]), box[3] = std::max(box[3], uv[1]);
  }
  if (s->hasUMin()) box[0] = s->getUMin();
  if (s->hasVMin()) box[1] = s->getVMin();
  if (s->hasUMax()) box[2] = s->getUMax();
  if (s->hasVMax()) box[3] = s->getVMax();
  if (!(box[0] < box[2] && box[1] < box[3])) return 0;
  f->root = build_patch_tree(f, box[0], box[2], box[1], box[3]);
  if (!f->root) return 0;
  // The tree exists only now: nodes at a pole are split with its help.
  for (int side : {1, 2, 4, 8}) snap_pole_nodes(f, side);
  return 1;
}

bool unwrapped_loop_area(const VornPatchFaceter* f, uint32_t first, double* area);

// Twice the signed area in (u, v) of the loop from record first, unwrapped across the seams of a
// closed surface; false when it has no area of its own or a node has no parameters.
bool loop_area(const VornPatchFaceter* f, uint32_t first, double* area) {
  if (f->uClosed || f->vClosed) return unwrapped_loop_area(f, first, area);
  double sum = 0.0;
  uint32_t r = first;
  do {
    const int32_t* rec = front_record(f, r);
    const double* a = f->uvOf(static_cast<uint32_t>(rec[2]));
    const double* b = f->uvOf(static_cast<uint32_t>(front_record(f, static_cast<uint32_t>(rec[1]))[2]));
    if (a[0] == kVornUnset || a[1] == kVornUnset || b[0] == kVornUnset || b[1] == kVornUnset) return false;
    sum += a[0] * b[1] - a[1] * b[0];
    r = static_cast<uint32_t>(rec[1]);
  } while (r != first);
  *area = sum;
  return true;
}

// Loops that say nothing of the face's side (a bounded surface's boundaries, which may run either
// way) are nested as the other faceting nests them: the loop of the largest area is the outer one,
// run with the face on its left as the surface's normal sees it, and the others holes, run the
// other way. A loop the wrong way round makes the front advance out of the face to the surface's
// edge, and the face is given up.
// On a closed surface (a curve-bounded piece of a cylinder or cone) each loop is unwrapped across
// the seam first; loops that wind round the surface bound no area by themselves and are left as
// they are.
void orient_unoriented_loops(VornPatchFaceter* f, const VornMeshFaceBuilder* builder) {
  const VornMeshFaceInfo* info = builder->info;
  if (!info || !info->loopsUnoriented || info->implicitOuter || f->loopStarts.empty() || !f->root) return;
  std::vector<double> areas(f->loopStarts.size(), 0.0);
  size_t outer = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    if (!loop_area(f, f->loopStarts[i], &areas[i])) return;
    if (std::fabs(areas[i]) > std::fabs(areas[outer])) outer = i;
  }
  const double hand = uv_handedness(f->surface, f->root->box);
  bool turned = false;
  for (size_t i = 0; i < areas.size(); ++i) {
    const double way = i == outer ? 1.0 : -1.0;
    if (areas[i] * hand * way >= 0) continue;
    turned = true;
    uint32_t r = f->loopStarts[i];
    do {
      int32_t* rec = front_record(f, r);
      const uint32_t next = static_cast<uint32_t>(rec[1]);
      std::swap(rec[0], rec[1]);
      r = next;
    } while (r != f->loopStarts[i]);
  }
  if (!turned) return;
  for (uint32_t r = 0; r < f->loopRecordCount; ++r) f->frontEnd[r] = front_end_node(f, static_cast<int32_t>(r));
}

// Twice the signed area in (u, v) of the loop from record first, its u and v unwrapped across the
// seams of a closed surface; false for a loop that winds round the surface (it bounds no area by
// itself) or has no parameters. Nodes at a pole, whose parameter is undetermined, are passed over.
bool unwrapped_loop_area(const VornPatchFaceter* f, uint32_t first, double* area) {
  std::vector<UnwrappedLoopNode> loop;
  if (!unwrap_loop(f, first, &loop) || loop.empty()) return false;
  const double period[2] = {f->uClosed ? f->closedPeriod(0) : 0.0, f->vClosed ? f->closedPeriod(1) : 0.0};
  const double* start = loop.front().uv;
  const double* at = loop.back().uv;
  for (int c = 0; c < 2; ++c) {
    if (period[c] > 0 && std::fabs(at[c] - start[c]) > 0.5 * period[c]) return false;
  }
  double sum = 0.0;
  for (size_t i = 1; i < loop.size(); ++i) sum += loop[i - 1].uv[0] * loop[i].uv[1] - loop[i - 1].uv[1] * loop[i].uv[0];
  sum += at[0] * start[1] - at[1] * start[0];
  *area = sum;
  return true;
}

// Loops that each wind once round the surface's one closed direction (rings, as a band of a cone
// has); 1 when the face, lying on each ring's left as its sense walks them, would reach past the
// first or the last ring along the open direction to a side that is no pole: no edge bounds it
// there, so the rings were written against the face's sense. 0 when it lies between them or
// reaches a pole, -1 when the loops are not all such rings.
int rings_reach_open_side(const VornPatchFaceter* f, double hand) {
  if (f->uClosed == f->vClosed) return -1;
  const int c = f->uClosed ? 0 : 1, o = 1 - c;
  std::vector<UnwrappedLoopNode> loop;
  double lowAt = HUGE_VAL, highAt = -HUGE_VAL;
  int lowBeyond = 0, highBeyond = 0;
  for (uint32_t first : f->loopStarts) {
    if (!unwrap_loop(f, first, &loop) || loop.empty()) return -1;
    const int turns = loop_turns(f, loop, c);
    if (turns != 1 && turns != -1) return -1;
    double at = 0.0;
    for (const UnwrappedLoopNode& u : loop) at += u.uv[o];
    at /= static_cast<double>(loop.size());
    // Running along +u the left is +v, along +v it is -u, as the surface's normal sees it.
    const int beyond = turns * hand * (c == 0 ? 1 : -1) > 0 ? 1 : -1;
    if (at < lowAt) lowAt = at, lowBeyond = beyond;
    if (at > highAt) highAt = at, highBeyond = beyond;
  }
  const int lowSide = o == 0 ? kVornSideUMin : kVornSideVMin, highSide = o == 0 ? kVornSideUMax : kVornSideVMax;
  const bool pastLow = lowBeyond < 0 && !f->surface->isSingularity(lowSide, f->tolerance);
  const bool pastHigh = highBeyond > 0 && !f->surface->isSingularity(highSide, f->tolerance);
  return pastLow || pastHigh ? 1 : 0;
}

// A face whose loops, as its sense walks them, are all holes (each runs clockwise about the surface's
// normal, none winds round it) on a surface with an open side: the face would reach out to a side
// that no edge bounds, so the loops were written against the face's sense. The front, which advances
// to each loop's left, would run out of the face. So, too, for rings that leave it open to a side.
bool loops_run_against_face(const VornPatchFaceter* f, const VornMeshFaceBuilder* builder) {
  const VornMeshFaceInfo* info = builder->info;
  if (!info || info->loopsUnoriented || f->loopStarts.empty() || !f->root) return false;
  bool open = false;
  const bool closed[2] = {f->uClosed, f->vClosed};
  const int sides[2][2] = {{kVornSideUMin, kVornSideUMax}, {kVornSideVMin, kVornSideVMax}};
  for (int a = 0; a < 2 && !open; ++a) {
    if (closed[a]) continue;
    for (int side : sides[a]) open = open || !f->surface->isSingularity(side, f->tolerance);
  }
  if (!open) return false;
  const double hand = uv_handedness(f->surface, f->root->box);
  if (hand == 0) return false;
  const int rings = rings_reach_open_side(f, hand);
  if (rings >= 0) return rings == 1;
  for (uint32_t first : f->loopStarts) {
    double area = 0.0;
    if (!unwrapped_loop_area(f, first, &area) || !(area * hand < 0)) return false;
  }
  return true;
}

// step: where it answered 0. sense 0 walks the loops against the face's sense and turns the facets
// with them (the dispatch's second attempt); *turned is set where the loops were found to run
// against the face's sense.
int patch_faceter_setup(VornPatchFaceter* f, VornMesh* mesh, VornMeshFaceBuilder* builder, int sense,
                        std::unique_ptr<VornSurface>* owned, const char** step, bool* turned) {
  f->tolerance = mesh->options.tolerance;
  f->normalCosine = mesh->options.normalCosine;
  f->uncertainty = mesh->options.uncertainty;
  f->orientation = 1;
  f->faceRecord = builder->face;
  VornSurface* made = nullptr;
  int faceSense = 1;
  int orientation = 1;
  const int answer = mesh->makeFaceSurface(&made, &faceSense, &orientation, builder);
  owned->reset(made);
  *step = "surface";
  if (!answer || !made || answer == 2) return 0;
  f->surface = made;
  if (!sense) faceSense = !faceSense, orientation = !orientation;
  f->orientation = orientation ? 1 : 0;
  *step = "tolerance";
  if (!(f->tolerance > 0)) return 0;
  *step = "loops";
  if (!load_loops(f, mesh, builder, faceSense)) return 0;
  *step = "patch tree and boundary nodes";
  if (!place_boundary_nodes(f, builder)) return 0;
  *step = "no sound patch where the face is";
  if (!tree_holes_clear_of_face(f, loop_nodes(f))) return 0;
  release_node_bounds(f);
  settle_seam_nodes(f);
  vorn_mesh_note_boundary_gaps_at(builder, made, f->nodeUV.data(), f->boundaryPoints.data(), f->boundaryVertices.size());
  *step = "boundary far off its surface";
  if (builder && builder->info && vorn_mesh_boundary_far_off_surface(*mesh, *builder->info)) return 0;
  orient_unoriented_loops(f, builder);
  *step = "loops run against the face's sense";
  if (loops_run_against_face(f, builder)) {
    *turned = true;
    return 0;
  }
  prepare_patch_front(f);
  return 1;
}

// The loops as node sequences, read from the loop records.
std::vector<std::vector<uint32_t>> loop_nodes(const VornPatchFaceter* f) {
  std::vector<std::vector<uint32_t>> loops;
  for (uint32_t first : f->loopStarts) {
    std::vector<uint32_t> loop;
    int32_t r = static_cast<int32_t>(first);
    do {
      loop.push_back(static_cast<uint32_t>(front_record(f, static_cast<uint32_t>(r))[2]));
      r = front_record(f, static_cast<uint32_t>(r))[1];
    } while (r >= 0 && r != static_cast<int32_t>(first) && loop.size() <= f->loopRecordCount);
    loops.push_back(std::move(loop));
  }
  return loops;
}

// Corner normal: the surface normal at the node (at a pole, the mean a short way towards the
// facet's other corners), turned for orientation 0, into out; false when there is none.
bool corner_normal(const VornPatchFaceter* f, double* out, uint32_t node, uint32_t o1, uint32_t o2) {
  const uint32_t others[2] = {o1, o2};
  const double* uv = f->uvOf(node);
  const bool pole = uv[0] == kVornUnset || uv[1] == kVornUnset;
  // A node's own normal was mostly found already by the front.
  const bool found = pole ? node_normal(f, out, node, others, 2) : kept_node_normal(f, out, node);
  if (!found || vorn_vec3_is_zero(out, 1e-15)) return false;
  if (!f->orientation) vorn_vec3_negate(out, out);
  return true;
}

// The facets with their new vertices and normals, gathered before the mesh is locked: under the
// lock they are only copied in, numbered from the counts found there.
struct FacetBatch {
  // Left unset where not written: only the counts' worth is copied.
  std::unique_ptr<double[]> vertices, normals;
  size_t normalRoom = 0;
  uint32_t vertexCount = 0, normalCount = 0;
  // Corners: a boundary node's mesh vertex, or -1 - k for new vertex k; a normal's index among the
  // new ones, or -1 for none.
  std::unique_ptr<VornMeshFacet[]> facets;
  size_t facetCount = 0;
  // Per node: its vertex as the facets hold it (0 for an interior node no facet has) and its normal
  // (kNotYet before its first corner, kPole for a pole's, which depends on the facet). Side by side:
  // each corner reads both.
  struct NodeCorner {
    int32_t vertex, normal;
  };
  static constexpr int32_t kNotYet = -2, kPole = -3;
  std::vector<NodeCorner> nodeCorner;
};

void gather_facets(VornPatchFaceter* f, FacetBatch* batch) {
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  const uint32_t nodes = f->nodeTotal();
  const std::vector<uint32_t>& tris = f->triangles;
  batch->facetCount = tris.size() / 3;
  batch->facets.reset(new VornMeshFacet[batch->facetCount]);
  // A vertex per interior node and a normal per node at most, but for a pole's few more.
  batch->vertices.reset(new double[3 * static_cast<size_t>(nodes - b)]);
  batch->normalRoom = 3 * static_cast<size_t>(nodes);
  batch->normals.reset(new double[batch->normalRoom]);
  constexpr int32_t kNotYet = FacetBatch::kNotYet, kPole = FacetBatch::kPole;
  std::vector<FacetBatch::NodeCorner>& nodeCorner = batch->nodeCorner;
  nodeCorner.resize(nodes);
  for (uint32_t n = 0; n < nodes; ++n) {
    const double* uv = f->uvOf(n);
    nodeCorner[n].vertex = n < b ? static_cast<int32_t>(f->boundaryVertices[n]) : 0;
    nodeCorner[n].normal = uv[0] == kVornUnset || uv[1] == kVornUnset ? kPole : kNotYet;
  }
  auto add_normal = [&](uint32_t n, uint32_t o1, uint32_t o2) {
    double normal[3];
    if (!corner_normal(f, normal, n, o1, o2)) return int32_t{-1};
    const size_t at = 3 * static_cast<size_t>(batch->normalCount);
    if (at + 3 > batch->normalRoom) {
      std::unique_ptr<double[]> more(new double[2 * batch->normalRoom + 3]);
      std::copy(batch->normals.get(), batch->normals.get() + at, more.get());
      batch->normals.swap(more);
      batch->normalRoom = 2 * batch->normalRoom + 3;
    }
    double* out = &batch->normals[at];
    out[0] = normal[0], out[1] = normal[1], out[2] = normal[2];
    return static_cast<int32_t>(batch->normalCount++);
  };
  auto add_vertex = [&](uint32_t n) {
    const double* p = f->nodePoint(n);
    double* out = &batch->vertices[3 * static_cast<size_t>(batch->vertexCount)];
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
    return -1 - static_cast<int32_t>(batch->vertexCount++);
  };
  for (size_t t = 0; t < tris.size(); t += 3) {
    const uint32_t corner[3] = {tris[t], tris[t + 1], tris[t + 2]};
    VornMeshFacet& facet = batch->facets[t / 3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t n = corner[k];
      FacetBatch::NodeCorner& c = nodeCorner[n];
      // A node's first corner gives it its vertex and (but at a pole) its normal; most corners
      // are a node's later ones and take both as they are.
      if (c.normal < -1) {
        if (n >= b && c.vertex == 0) c.vertex = add_vertex(n);
        const int32_t made = add_normal(n, corner[(k + 1) % 3], corner[(k + 2) % 3]);
        if (c.normal == kNotYet) c.normal = made;
        facet.normal[k] = made;
      } else {
        facet.normal[k] = c.normal;
      }
      facet.vertex[k] = c.vertex;
    }
  }
}

// False when the mesh could not grow to hold them (it is then as it was).
bool write_facets(VornPatchFaceter* f, VornMesh* mesh, VornMeshFaceBuilder* builder) {
  FacetBatch batch;
  gather_facets(f, &batch);
  const size_t vertexDoubles = 3 * static_cast<size_t>(batch.vertexCount), normalDoubles = 3 * static_cast<size_t>(batch.normalCount);
  VornMeshLockScope held(mesh);
  const int32_t first = static_cast<int32_t>(mesh->getFacetCount());
  const int32_t vertexBase = static_cast<int32_t>(mesh->vertices.count() / 3);
  const int32_t normalBase = static_cast<int32_t>(mesh->normals.count() / 3);
  // The face at once: growing one append at a time would copy a large face's arrays again and
  // again.
  double* vertices = mesh->vertices.extend(vertexDoubles);
  double* normals = mesh->normals.extend(normalDoubles);
  VornMeshFacet* facets = mesh->facets.extend(batch.facetCount);
  const bool room = (vertices || !vertexDoubles) && (normals || !normalDoubles) && (facets || !batch.facetCount);
  if (room) {
    std::copy(batch.vertices.get(), batch.vertices.get() + vertexDoubles, vertices);
    std::copy(batch.normals.get(), batch.normals.get() + normalDoubles, normals);
    for (size_t i = 0; i < batch.facetCount; ++i) {
      VornMeshFacet facet = batch.facets[i];
      for (int k = 0; k < 3; ++k) {
        if (facet.vertex[k] < 0) facet.vertex[k] = vertexBase - 1 - facet.vertex[k];
        if (facet.normal[k] >= 0) facet.normal[k] += normalBase;
      }
      facets[i] = facet;
    }
  } else {
    if (vertices) mesh->vertices.truncate(mesh->vertices.count() - static_cast<uint32_t>(vertexDoubles));
    if (normals) mesh->normals.truncate(mesh->normals.count() - static_cast<uint32_t>(normalDoubles));
    if (facets) mesh->facets.truncate(static_cast<uint32_t>(first));
  }
  if (room) builder->setFacetRange(first, mesh->getFacetCount() - static_cast<uint32_t>(first));
  held.unlock();
  if (!room) return false;
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  for (uint32_t n = b; n < f->nodeTotal(); ++n) {
    const int32_t vertex = batch.nodeCorner[n].vertex;
    if (vertex < 0) f->interiorVertices[n - b] = vertexBase - 1 - vertex;
  }
  return true;
}

// Back to the state after set-up: the nodes, front and triangles a failed run made are dropped.
void undo_front(VornPatchFaceter* f, uint32_t nodes, bool triangles = true) {
  const uint32_t b = static_cast<uint32_t>(f->boundaryVertices.size());
  f->nodeUV.resize(2 * static_cast<size_t>(nodes));
  f->interiorPoints.resize(3 * static_cast<size_t>(nodes - b));
  f->interiorVertices.resize(nodes - b);
  f->nodeGrid.resize(nodes);
  for (int32_t& g : f->gridNode) {
    if (g >= static_cast<int32_t>(nodes)) g = -1;
  }
  if (triangles) f->triangles.clear();
}

// The front's searches are over: their cells, per-patch node sets and per-node lists are let go
// before the triangles are refined and checked, where a fine tolerance otherwise peaks.
void release_front_searches(VornPatchFaceter* f) {
  // But the nodes' normals, which the facets take.
  std::vector<PatchFrontIndex::NodeNormal> normals;
  normals.swap(f->index.nodeNormal);
  f->index.clear();
  normals.swap(f->index.nodeNormal);
  for (VornPatch* p : f->patches) p->nodeSet = -1;
  std::vector<PatchNodeSet>().swap(f->nodeSets);
  std::vector<int32_t>().swap(f->nodeFirstRecord);
  std::vector<int32_t>().swap(f->nodeLastRecord);
  std::vector<int32_t>().swap(f->nextRecordOfNode);
  std::vector<uint32_t>().swap(f->nodeLiveStarts);
  std::vector<int32_t>().swap(f->gridNearRecord);
  std::vector<double>().swap(f->gridNearRecordDist);
  std::vector<int32_t>().swap(f->gridNearBoundary);
  std::vector<double>().swap(f->gridNearBoundaryDist);
  // Of the records only the loops' are read from here on (their nodes and end nodes).
  std::vector<int32_t>(f->front.begin(), f->front.begin() + 4 * static_cast<ptrdiff_t>(f->loopRecordCount)).swap(f->front);
  std::vector<int32_t>(f->frontEnd.begin(), f->frontEnd.begin() + f->loopRecordCount).swap(f->frontEnd);
}

// Triangle t faces the surface's way and keeps the tolerance.
bool triangle_keeps_surface(const VornPatchFaceter* f, size_t t) {
  const uint32_t* c = &f->triangles[3 * t];
  double uv[3][2];
  PatchCentreMeasure centre;
  if (!patch_unrolled_uv(f, c, 3, uv) || !patch_centre_measure(f, c, uv, &centre) || !centre.facing) return false;
  return patch_triangle_deviation(f, t) <= f->tolerance;
}

// Triangle t folds against a triangle across one of its sides.
bool folds_with_neighbour(const VornPatchFaceter* f, const TriangleSides& sides, size_t t) {
  for (size_t x = 3 * t; x < 3 * t + 3; ++x) {
    const uint32_t y = sides.across[x];
    if (y != TriangleSides::kNone && triangle_pair_folds(f, t, y / 3)) return true;
  }
  return false;
}

// Whether a-b is a side of the loops, either way round (a seam the loop runs both ways has a
// triangle on each side of it, which must stay where the loop is); a walk of the loops, asked only
// of the few folded pairs.
bool loop_side(const VornPatchFaceter* f, uint32_t a, uint32_t b) {
  const uint32_t boundary = static_cast<uint32_t>(f->boundaryVertices.size());
  if (a >= boundary || b >= boundary) return false;
  for (uint32_t r = 0; r < f->loopRecordCount; ++r) {
    const int32_t s = front_record(f, r)[2], e = f->frontEnd[r];
    if ((s == static_cast<int32_t>(a) && e == static_cast<int32_t>(b)) || (s == static_cast<int32_t>(b) && e == static_cast<int32_t>(a))) {
      return true;
    }
  }
  return false;
}

// The triangles t (a, b, c) and u (b, a, d) across side a-b of t as one of the ways below makes
// them: keeps what it made when none of its triangles folds against a neighbour, faces away from
// the surface or strays beyond the tolerance, else puts t and u back and answers false.
bool try_remake_pair(VornPatchFaceter* f, size_t t, size_t u, const std::vector<uint32_t>& made) {
  std::vector<uint32_t>& tris = f->triangles;
  const size_t before = tris.size();
  const uint32_t was[6] = {tris[3 * t], tris[3 * t + 1], tris[3 * t + 2], tris[3 * u], tris[3 * u + 1], tris[3 * u + 2]};
  std::copy(made.begin(), made.begin() + 3, &tris[3 * t]);
  std::copy(made.begin() + 3, made.begin() + 6, &tris[3 * u]);
  tris.insert(tris.end(), made.begin() + 6, made.end());
  std::vector<size_t> changed = {t, u};
  for (size_t n = before / 3; n < tris.size() / 3; ++n) changed.push_back(n);
  const TriangleSides sides(tris);
  bool kept = !sides.repeated();
  for (size_t n = 0; n < changed.size() && kept; ++n) {
    kept = triangle_keeps_surface(f, changed[n]) && !folds_with_neighbour(f, sides, changed[n]);
  }
  if (kept) return true;
  tris.resize(before);
  std::copy(was, was + 3, &tris[3 * t]);
  std::copy(was + 3, was + 6, &tris[3 * u]);
  return false;
}

// A pair of triangles that fold over their common side (a front that laid a long sliver across a
// tight bend leaves such pairs) is turned to the other diagonal of the four corners or, where that
// does not serve, split with the side at its surface middle: what it makes must fold against
// nothing round it, face the surface's way and keep the tolerance. False when a fold remains; only
// a few pairs are tried, as many folds are a front gone wrong that the caller's other faceting
// takes.
bool unfold_pairs(VornPatchFaceter* f) {
  constexpr int kMostRemakes = 8;
  std::vector<uint32_t>& tris = f->triangles;
  for (int remakes = 0;; ++remakes) {
    const TriangleSides sides(tris);
    const uint32_t x = first_folded_side(f, sides);
    if (x == TriangleSides::kNone) return true;
    if (remakes == kMostRemakes) return false;
    const uint32_t y = sides.across[x];
    const size_t t = x / 3, u = y / 3;
    const uint32_t k = x % 3;
    const uint32_t a = tris[3 * t + k], b = tris[3 * t + (k + 1) % 3], c = tris[3 * t + (k + 2) % 3];
    const uint32_t d = tris[3 * u + (y % 3 + 2) % 3];
    if (c == d || loop_side(f, a, b)) return false;
    if (!sides.joins(c, d) && try_remake_pair(f, t, u, {a, d, c, d, b, c})) continue;
    const uint32_t nodes = f->nodeTotal();
    const int32_t made = middle_node(f, a, b);
    if (made < 0) return false;
    const uint32_t m = static_cast<uint32_t>(made);
    if (!try_remake_pair(f, t, u, {a, m, c, b, m, d, m, b, c, m, a, d})) {
      undo_front(f, nodes, false);
      return false;
    }
  }
}

VornPatchGiveUpReport g_giveUpReport = nullptr;
VornPatchBandVerdict g_bandVerdict = nullptr;

// Reports where the face was given up when asked to (the plane front's step named as the one-sheet
// front, the reports' word for it); answers 0.
int give_up(const VornPatchFaceter* f, const char* step, const char* planeStep = nullptr) {
  if (!g_giveUpReport) return 0;
  std::string what = step;
  if (planeStep) what += std::string(", then the one-sheet front: ") + planeStep;
  g_giveUpReport(f->faceRecord, f->surface, what.c_str());
  return 0;
}

// Answers kWithoutInterior where a front that closed the band round interior leaves went wrong: the
// face is faceted again with a band of the other width, and when that goes wrong too by the front
// alone, as sound as it was before interior leaves.
constexpr int kWithoutInterior = -1;
// Leaves between the interior and the loops: two, then one. A band one leaf wide can be too narrow
// for the front to turn in (the sphere's pole caps at the finest tolerances), and a failed band costs
// a whole second cut.
constexpr int kBandRings[] = {2, 1};

int facet(VornPatchFaceter* f, VornMesh* mesh, VornMeshFaceBuilder* builder, int sense, std::unique_ptr<VornSurface>* owned,
          int* retry, int32_t interior, int bandRings) {
  const char* step = nullptr;
  bool turned = false;
  if (!patch_faceter_setup(f, mesh, builder, sense, owned, &step, &turned)) {
    // Loops that run against the face's sense ask the dispatch to try the other sense.
    if (turned && sense && retry) *retry |= 1;
    return give_up(f, step);
  }
  const uint32_t nodes = f->nodeTotal();
  // The leaves well inside the face are cut at once; the front closes the band round them.
  // Automatic: on splines, the surfaces patch faceting is chosen for, the extra facets cost more to
  // refine than the front saves on real parts; on the analytic surfaces the cut is several times faster.
  const bool cut = interior > 0 || (interior < 0 && !f->surface->usePatchFaceting());
  const PatchInteriorCount ic = !cut ? PatchInteriorCount() : triangulate_interior_leaves(f, bandRings);
  if (f->recordCount() == 0 && f->triangles.empty() && !seed_loopless_face(f)) return give_up(f, "loopless seed");
  const std::vector<std::vector<uint32_t>> loops = loop_nodes(f);
  // Refining leaves every triangle of the front within the tolerance (or gives it up), so a sound
  // refined front is written as it stands. A front that folded is given up before refining, which
  // would split the triangles over the fold again and again until its budget ran out.
  const int advanced = run_patch_front(f);
  step = "front";
  release_front_searches(f);
  // The centre measures refining takes anyway, for the soundness check.
  std::vector<PatchCentreMeasure> centres;
  bool sound = advanced && !f->triangles.empty();
  bool refiningRanOut = false;
  if (sound) {
    // Refining takes over the sides the closed check filed, and takes the triangles' normals for
    // the fold check where it measures them anyway.
    TriangleSides sides(f->triangles, f->nodeTotal());
    std::vector<double> normals;
    step = "front not closed";
    sound = front_triangles_closed(f, sides);
    step = sound ? "refining" : step;
    // Refining and the soundness check measure the loops alike: once for both.
    const std::shared_ptr<const PatchLoopReach> loops = sound ? patch_loop_reach(f) : nullptr;
    sound = sound && refine_straying_triangles(f, &centres, &sides, &refiningRanOut, &normals, loops.get());
    step = sound ? "soundness check" : step;
    sound = sound && refined_triangles_sound(f, &centres, loops.get());
    // The measures are let go: nothing after the soundness check reads them.
    std::vector<PatchCentreMeasure>().swap(centres);
    step = sound ? "folds after refining" : step;
    sound = sound && (!triangles_fold(f, sides, &normals) || unfold_pairs(f));
  }
  if (ic.triangles && g_bandVerdict) sound = g_bandVerdict(f->faceRecord, sound ? 1 : 0) != 0;
  if (sound) {
    return write_facets(f, mesh, builder) ? 1 : 0;
  }
  if (ic.triangles) return kWithoutInterior;
  // Refining that ran out of splits asks for far more points than the patch grid holds, which is
  // all the plane front can take: a front over that grid strays or stalls on such a face, so
  // the caller's other faceting takes it at once.
  if (refiningRanOut) return give_up(f, step, "not tried, refining ran out of splits");
  // The plane front may still close an open face without poles.
  undo_front(f, nodes);
  std::vector<uint32_t> tris;
  // Every facet is checked before it is written: a front that cut corners gives the face up (the
  // automatic choice then triangulates it in its parameters) rather than write it off the surface.
  // It is held to what refining allows: loop points off the surface stay where they are on any
  // path, and held to the bare tolerance such a face was always given up here. Each triangle is
  // measured as the front makes it, as far as its corners alone fix that measure, and the first
  // beyond the tolerance stops the front: the face is given up for it whatever the front makes
  // after (on a face finer than the grid, or whose loops sag off the surface beyond the tolerance,
  // a front that went on ran for seconds).
  bool whole = false;
  const std::function<double(const uint32_t*)> measure = single_triangle_stray(f, &whole);
  double worst = 0.0;
  const PlaneTriangleCheck keeps = [&](const uint32_t* t) {
    // As add_triangle stores it.
    const uint32_t stored[3] = {f->orientation ? t[0] : t[1], f->orientation ? t[1] : t[0], t[2]};
    worst = std::max(worst, measure(stored));
    return worst <= f->tolerance;
  };
  const bool made = f->loopRecordCount != 0 && plane_front_triangles(f, loops, &tris, keeps) && !tris.empty();
  if (made) {
    for (size_t t = 0; t < tris.size(); t += 3) add_triangle(f, tris[t], tris[t + 1], tris[t + 2]);
    // Beside a sagging loop side the triangles across each other share their allowances.
    if (!whole) worst = std::max(worst, worst_triangle_stray_allowed(f, true));
  } else if (!(worst > f->tolerance)) {
    return give_up(f, step, "no triangles");
  }
  if (worst > f->tolerance) {
    vorn_warning(vorn_errors(), "patch faceting gave up a face: a facet strays %g from its surface (tolerance %g)",
                 worst, f->tolerance);
    return give_up(f, step, "strays");
  }
  // Nor is a front written whose neighbours fold over each other, near the surface as each may be.
  if (triangles_fold(f, TriangleSides(f->triangles))) return give_up(f, step, "folds");
  return write_facets(f, mesh, builder) ? 1 : 0;
}

}  // namespace

int vorn_facet_face_patches(VornMesh* mesh, VornMeshFaceBuilder* builder, int sense, int* retry) {
  if (retry) *retry = 0;
  if (!mesh || !builder) return 0;
  VornPatchFaceter faceter;
  std::unique_ptr<VornSurface> surface;
  int result = kWithoutInterior;
  for (const int rings : kBandRings) {
    result = facet(&faceter, mesh, builder, sense, &surface, retry, mesh->options.interiorLeaves, rings);
    if (result != kWithoutInterior) break;
    faceter.clear();
    faceter.surface = nullptr;
    surface.reset();
  }
  if (result == kWithoutInterior) result = facet(&faceter, mesh, builder, sense, &surface, retry, 0, 0);
  // The record is released before the surface it points to.
  faceter.clear();
  faceter.surface = nullptr;
  return result;
}

void vorn_patch_set_give_up_report(VornPatchGiveUpReport report) { g_giveUpReport = report; }

void vorn_patch_set_band_verdict(VornPatchBandVerdict verdict) { g_bandVerdict = verdict; }

int vorn_mesh_install_patches() {
  vorn_mesh_facet_algorithms()->patches = &vorn_facet_face_patches;
  return 1;
}
