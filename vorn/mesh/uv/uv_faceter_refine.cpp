// VornUVFaceter's refinement to the chord tolerance: triangles measured against the surface, points
// put into those that stray, round after round.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <cmath>

#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_spare.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornTriangulation.h"
#include "vorn/mesh/face/loop_offsets.h"
#include "vorn/mesh/face/surface_projection.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/uv/uv_creases.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"

namespace {

// Tags of the buffers a thread keeps from one face for the next (vorn_thread_spare.h).
struct MarksSpare {};
struct VisitSpare {};
struct ChangedSpare {};
struct StrayedSpare {};
struct AddedSpare {};
struct OrderSpare {};

// Rounds of tolerance refinement: each round at least splits every straying triangle, and a
// triangle whose sides are all shorter than the tolerance always keeps it, so the rounds end. Along
// a seam a split can leave a new straying triangle one step further on, so a few triangles may
// creep along it for many rounds (a full sphere at 1e-5 of its size takes about 80); a round
// after the first costs only the triangles it changed, so the bound is generous.
constexpr int kMaxRefineRounds = 128;
// Neighbouring facets turned more than a right angle against each other are a fold only where both
// stand higher than this share of the tolerance over their longest sides: slivers turn any way.
constexpr double kFoldHeightShare = 0.01;

// Leaves the distinct values of *list below count, in increasing order. The log of changed
// triangles repeats most of them several times: marks drop the repeats in one pass, and a large
// remainder is read back in order from the marks rather than sorted.
void sortUnique(std::vector<uint32_t>* list, uint32_t count, std::vector<char>* marks) {
  marks->resize(std::max<size_t>(marks->size(), count), 0);
  char* mark = marks->data();
  size_t kept = 0;
  for (uint32_t t : *list) {
    if (t >= count || mark[t]) continue;
    mark[t] = 1;
    (*list)[kept++] = t;
  }
  list->resize(kept);
  if (kept > count / 16) {
    kept = 0;
    for (uint32_t t = 0; t < count; ++t) {
      if (mark[t]) (*list)[kept++] = t, mark[t] = 0;
    }
  } else {
    for (uint32_t t : *list) mark[t] = 0;
    std::sort(list->begin(), list->end());
  }
}

// The unit normal of the triangle p[0], p[1], p[2] (in its corners' turn) and its height over
// its longest side; false for one without area.
bool facetNormal(const double* const* p, double* normal, double* height) {
  double a[3], b[3];
  vorn_vec3_diff(a, p[1], p[0]);
  vorn_vec3_diff(b, p[2], p[0]);
  vorn_vec3_cross(normal, a, b);
  const double twiceArea = vorn_vec3_length(normal);
  double longest2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double* x = p[k];
    const double* y = p[k == 2 ? 0 : k + 1];
    longest2 = std::max(longest2, (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
  }
  if (!(twiceArea > 0.0) || !(longest2 > 0.0)) return false;
  for (int k = 0; k < 3; ++k) normal[k] /= twiceArea;
  *height = twiceArea / std::sqrt(longest2);
  return true;
}

}  // namespace

// Point records (VornUVPointRecord) are what a triangle's check reads of its corners, one per
// point: on a large face the corners lie far apart in every array, and one record is one cache miss
// instead of four.
using Corner = VornUVPointRecord;

// What stays fixed over a face's rounds: how far its loop points lie off the surface (and whether
// those offsets are signed), and its crease lines.
struct VornUVFaceter::RefineFace {
  VornLoopOffsets loopOffsets;
  // Only loop points off the surface by more than the tolerance put facets beside them out of its
  // reach; the faces whose loops stay within it are held to the tolerance alone.
  bool loopsStray = false;
  VornUVCreases creases;
  bool hasCreases = false;
  bool offsetsSigned = false;
};

// One round's lists, in the thread's spare buffers: the points to add (u, v pairs), which of them
// split a fold (by their number in added, in increasing order), the triangles that strayed or were
// split, and the triangles the insertions wrote; how many strayed, and the points the face is
// foreseen to need (its points so far and a share per straying triangle).
struct VornUVFaceter::RefineRound {
  std::vector<double>& added;
  std::vector<uint32_t>& foldSplits;
  std::vector<uint32_t>& strayed;
  std::vector<uint32_t>& changed;
  uint32_t straying = 0;
  double needed = 0.0;
};

// One visit of an inside triangle t with corner points c: their records q and, read in place from
// them, uv (the corners in the plane, where new points are placed) and, on the surface, where the
// facet is measured, their u and stV; p their positions. Then what the measure finds: the centre's
// parameters, the worst distance and where a point would go (at), the centre and side middles m,
// the boundary sides, the scales the distances are held to, and the projected distance.
struct VornUVFaceter::RefineTriangle {
  uint32_t t = 0;
  const uint32_t* c = nullptr;
  const Corner* q[3] = {nullptr, nullptr, nullptr};
  const double* uv[3] = {nullptr, nullptr, nullptr};
  double stV[3] = {0.0, 0.0, 0.0};
  const double* p[3] = {nullptr, nullptr, nullptr};
  bool loopCorners = false;
  bool besideSplit = false;
  double centreAt[2] = {0.0, 0.0};
  double worst = 0.0;
  double at[2] = {0.0, 0.0};
  double m[4][3];
  bool boundarySide[3] = {false, false, false};
  double centreScale = 1.0;
  double sideScale[3] = {1.0, 1.0, 1.0};
  bool beyond = false;
  double projected = 0.0;
};

uint32_t VornUVFaceter::refineToTolerance() {
  // Room for the refinement to double the face before the per-point and per-triangle arrays move:
  // each move would copy them and touch fresh memory (room not used is never touched).
  const size_t pointRoom = 2 * vertexOfPoint.size(), triangleRoom = 2 * static_cast<size_t>(vorn_tri_count(&tri));
  // Only the triangles that will be written are measured. The flags are kept as points go in:
  // every triangle an insertion writes lies in the region of the triangle that held the point, as
  // no split or flip crosses a boundary edge.
  insideFlags = insideTriangles(triangleRoom);
  fillPointRecords(pointRoom);
  RefineFace face;
  measureLoopOffsets(&face);
  vorn_reserve_huge(vertexOfPoint, pointRoom);
  vorn_reserve_huge(insideFlags, triangleRoom);
  std::vector<double> added;
  VornThreadSpareUse<AddedSpare, std::vector<double>> addedSpare(&added);
  // Which of the added points split a fold, by their number in added (in increasing order).
  std::vector<uint32_t> foldSplits;
  uint32_t straying = 0;
  // After the first round only the triangles the insertions wrote, and those that strayed, are
  // looked at again (in index order, as a full pass would meet them): the others are unchanged and
  // were passed or skipped, so a round costs what it changes rather than the whole face. The first
  // round visits every triangle in order without a list: a list, like a record of the triangles
  // passed, would be memory as large as the triangulation touched for the first time, which costs
  // more than measuring again the few triangles rewritten with the corners they had.
  std::vector<uint32_t> visit, changed, strayed;
  std::vector<char> marks;
  VornThreadSpareUse<VisitSpare, std::vector<uint32_t>> visitSpare(&visit);
  VornThreadSpareUse<ChangedSpare, std::vector<uint32_t>> changedSpare(&changed);
  VornThreadSpareUse<StrayedSpare, std::vector<uint32_t>> strayedSpare(&strayed);
  VornThreadSpareUse<MarksSpare, std::vector<char>> marksSpare(&marks);
  // The rounds' marks grow with the face: sized for it once, a later round does not move them.
  vorn_reserve_huge(marks, triangleRoom);
  std::vector<uint64_t> order;
  VornThreadSpareUse<OrderSpare, std::vector<uint64_t>> orderSpare(&order);
  struct LogGuard {
    VornTriangulation* t;
    ~LogGuard() {
      if (t) t->changedLog = nullptr;
    }
  } guard{tri};
  tri->changedLog = &changed;
  for (int round = 0; round < kMaxRefineRounds; ++round) {
    if (cancelled()) return 0;
    const uint32_t count = vorn_tri_count(&tri);
    added.clear();
    foldSplits.clear();
    RefineRound step{added, foldSplits, strayed, changed};
    step.needed = static_cast<double>(vertexOfPoint.size());
    if (round > 0) {
      visit.swap(changed);
      visit.insert(visit.end(), strayed.begin(), strayed.end());
      sortUnique(&visit, count, &marks);
    }
    const size_t visits = round == 0 ? count : visit.size();
    // Room for every visit to stray: grown by appends, these arrays were copied into fresh memory
    // several times in a large face's first round. Room not written is never touched.
    vorn_reserve_huge(added, 2 * visits);
    vorn_reserve_huge(strayed, visits);
    auto visited = [&](size_t i) { return round == 0 ? static_cast<uint32_t>(i) : visit[i]; };
    changed.clear();
    strayed.clear();
    const std::vector<Corner>& corners = pointRecords;
    // The corners of triangles a few visits ahead are fetched early: they lie anywhere in the
    // records, and waiting for each in turn is most of a large face's check.
    auto fetchAhead = [&](size_t i) {
      if (i >= visits || visited(i) >= count) return;
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t q = vorn_tri_corners(tri, visited(i))[k];
        if (q < corners.size()) __builtin_prefetch(&corners[q]);
      }
    };
    for (size_t i = 0; i < kFetchAhead; ++i) fetchAhead(i);
    for (size_t i = 0; i < visits; ++i) {
      fetchAhead(i + kFetchAhead);
      const uint32_t t = visited(i);
      if (t >= count) continue;
      if (!insideFlags[t]) continue;
      if (!checkTriangle(face, t, &step)) return step.straying;
    }
    straying = step.straying;
    if (added.empty()) return 0;
    const size_t grew = insertRoundPoints(&step, &order);
    if (tri->broken) return straying;
    if (!grew) return straying;
  }
  return straying;
}

// The records of every triangulation point so far, the vertex positions read under one lock
// rather than one per corner; room is kept for pointRoom records.
void VornUVFaceter::fillPointRecords(size_t pointRoom) {
  std::vector<Corner>& corners = pointRecords;
  corners.clear();
  pointNormalsMarked = false;
  corners.reserve(pointRoom);
  vorn_advise_huge_pages(corners.data(), corners.capacity() * sizeof(Corner));
  corners.resize(vertexOfPoint.size());
  VornMeshLockScope held(mesh);
  const uint32_t vertexCount = mesh->vertices.count() / 3;
  for (size_t k = 0; k < vertexOfPoint.size(); ++k) {
    fillPointRecord(k);
    const int32_t v = vertexOfPoint[k];
    if (v < 0 || static_cast<uint32_t>(v) >= vertexCount) continue;
    const double* at = &mesh->vertices[3 * static_cast<uint32_t>(v)];
    std::copy(at, at + 3, corners[k].p);
  }
}

void VornUVFaceter::fillPointRecord(size_t k) {
  std::vector<Corner>& corners = pointRecords;
  corners.resize(std::max(corners.size(), k + 1));
  corners[k].uv[0] = tri->points[static_cast<uint32_t>(2 * k)];
  corners[k].uv[1] = tri->points[static_cast<uint32_t>(2 * k + 1)] / vScale;
  corners[k].surfaceV = stretch.back(corners[k].uv[1]);
  corners[k].vertex = vertexOfPoint[k];
}

void VornUVFaceter::measureLoopOffsets(RefineFace* face) {
  std::vector<Corner>& corners = pointRecords;
  VornLoopOffsets& loopOffsets = face->loopOffsets;
  for (uint32_t e = 0; e < vorn_tri_edge_count(tri); ++e) {
    if (!(vorn_tri_edge_flags(tri, e) & kVornTriBoundary)) continue;
    for (int end = 0; end < 2; ++end) {
      const uint32_t q = vorn_tri_edge_end(tri, e, end);
      if (q >= corners.size() || corners[q].onLoop) continue;
      corners[q].onLoop = true;
      if (corners[q].vertex < 0) continue;
      const double at[2] = {corners[q].uv[0], corners[q].surfaceV};
      loopOffsets.add(surface, q, corners[q].p, at, tol);
    }
  }
  loopOffsets.finish();
  face->loopsStray = loopOffsets.largest() > tol;
  VornUVCreases& creases = face->creases;
  creases.build(surfaceCreases(), box, &stretch);
  face->hasCreases = !creases.empty();
  face->offsetsSigned = loopOffsets.allSigned();
}

// Boundary segments (and their pieces, where a point lay on one) are the edges of neighbour
// faces: never split, never measured here.
bool VornUVFaceter::onBoundarySide(uint32_t t, int k, uint32_t a, uint32_t b) const {
  const std::vector<Corner>& corners = pointRecords;
  if (!corners[a].onLoop || !corners[b].onLoop) return false;
  return (vorn_tri_edge_flags(tri, vorn_tri_triangle_edge(tri, t, k)) & kVornTriBoundary) != 0;
}

// The side (0 to 2, from corner k to the next) across which the inside triangle t, its corners
// at p, lies turned more than a right angle against its inside neighbour; -1 for none. Facets
// lower than a small share of the tolerance over their longest sides turn any way and are left
// alone.
int VornUVFaceter::foldedSide(const RefineFace& face, uint32_t t, const double* const* p) const {
  const std::vector<Corner>& corners = pointRecords;
  const bool hasCreases = face.hasCreases;
  const VornUVCreases& creases = face.creases;
  double normal[3], height = 0.0;
  if (!facetNormal(p, normal, &height) || !(height > kFoldHeightShare * tol)) return -1;
  const uint32_t* tc = vorn_tri_corners(tri, t);
  for (int k = 0; k < 3; ++k) {
    const uint32_t e = vorn_tri_triangle_edge(tri, t, k);
    if (vorn_tri_edge_flags(tri, e) & kVornTriBoundary) continue;
    // Facets meeting on a crease line turn by the surface's own turn there: at a right angle
    // rounding alone put them past it, and their fold splits crowded the line down to nothing.
    if (hasCreases && creases.along(corners[tc[k]].uv, corners[tc[k == 2 ? 0 : k + 1]].uv)) continue;
    const uint32_t g = vorn_tri_edge_triangle(tri, e, 0) == t ? vorn_tri_edge_triangle(tri, e, 1)
                                                             : vorn_tri_edge_triangle(tri, e, 0);
    if (g >= insideFlags.size() || !insideFlags[g]) continue;
    const uint32_t* c = vorn_tri_corners(tri, g);
    if (c[0] < 3 || c[1] < 3 || c[2] < 3 || c[0] >= corners.size() || c[1] >= corners.size() || c[2] >= corners.size()) continue;
    const Corner* q[3] = {&corners[c[0]], &corners[c[1]], &corners[c[2]]};
    if (q[0]->vertex < 0 || q[1]->vertex < 0 || q[2]->vertex < 0 || q[0]->vertex == q[1]->vertex ||
        q[1]->vertex == q[2]->vertex || q[0]->vertex == q[2]->vertex) {
      continue;
    }
    const double* pg[3] = {q[0]->p, q[1]->p, q[2]->p};
    double other[3], otherHeight = 0.0;
    if (!facetNormal(pg, other, &otherHeight) || !(otherHeight > kFoldHeightShare * tol)) continue;
    if (vorn_vec3_dot(normal, other) < 0.0) return k;
  }
  return -1;
}

// Checks inside triangle t against the tolerance: a small one or one that keeps it is split where
// it folds against a neighbour, one that strays has a point put into it. False when the face's points
// would pass their bound (overBudget set).
bool VornUVFaceter::checkTriangle(const RefineFace& face, uint32_t t, RefineRound* round) {
  const std::vector<Corner>& corners = pointRecords;
  RefineTriangle visit;
  visit.t = t;
  const uint32_t* c = visit.c = vorn_tri_corners(tri, t);
  if (c[0] < 3 || c[1] < 3 || c[2] < 3) return true;
  // Points without a record have no vertex.
  if (c[0] >= corners.size() || c[1] >= corners.size() || c[2] >= corners.size()) return true;
  const Corner* const* q = visit.q;
  visit.q[0] = &corners[c[0]], visit.q[1] = &corners[c[1]], visit.q[2] = &corners[c[2]];
  const int32_t v[3] = {q[0]->vertex, q[1]->vertex, q[2]->vertex};
  // Corners that are one vertex (copies of a pole) make no facet.
  if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) return true;
  // uv: the corners in the plane, where new points are placed; on the surface, where the facet
  // is measured, their u and stV. The surface point at the mean of the corners' own parameters
  // lies near the facet's centre; the mean taken in the plane would move off it wherever the
  // stretch changes between them. Read in place from the records: copies were a good share of
  // the check's cost.
  for (int k = 0; k < 3; ++k) visit.uv[k] = q[k]->uv, visit.stV[k] = q[k]->surfaceV, visit.p[k] = q[k]->p;
  const double* const* p = visit.p;
  visit.loopCorners = q[0]->onLoop || q[1]->onLoop || q[2]->onLoop;
  // A triangle whose sides are all shorter than the tolerance keeps it at every point measured
  // (compared squared, without a root per side).
  double longest2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double* a = p[k];
    const double* b = p[k == 2 ? 0 : k + 1];
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    longest2 = std::max(longest2, dx * dx + dy * dy + dz * dz);
  }
  // A triangle beside the loops may span a bend the samples left out: within the tolerance, it
  // can still lie turned over against its neighbour. It is split beside their shared side. So
  // is a small one anywhere (every side shorter than the tolerance, which no sampling measured):
  // on a face narrower than the tolerance, slivers beside a collapsed corner folded against
  // their neighbours with every side short, and the splits that mend them make more such.
  visit.besideSplit = q[0]->splitsFold || q[1]->splitsFold || q[2]->splitsFold;
  if (!(longest2 > tol * tol)) {
    splitIfFolded(face, visit, round);
    return true;
  }
  measureTriangle(face, &visit);
  bool strays = visit.worst > tol;
  // A split point on the surface nearer a loop chord than the chord's sag allows (samples are
  // kept as clear of them) makes a facet standing on edge between the chord and the surface,
  // and the splits of its fold creep onto the chord. Such a triangle leans on its loop corners,
  // which may lie off the surface by up to the tolerance (counted as on it above): it keeps the
  // tolerance where it strays no farther than their offsets blended.
  if (strays && leansOnSaggingChords(visit)) strays = false;
  if (!strays) {
    // Asked only where it may find a fold: a call per triangle passed was a good share of the check.
    if (visit.loopCorners || visit.besideSplit) splitIfFolded(face, visit, round);
    return true;
  }
  ++round->straying;
  round->strayed.push_back(t);
  return placeSplitPoint(face, &visit, round);
}

// Splits the triangle beside its side that lies turned over against its neighbour, if any (only
// asked of a small triangle, one beside the loops or beside a fold's split point).
void VornUVFaceter::splitIfFolded(const RefineFace& face, const RefineTriangle& visit, RefineRound* round) {
  const uint32_t t = visit.t;
  const double* const* uv = visit.uv;
  std::vector<double>& added = round->added;
  const int fold = foldedSide(face, t, visit.p);
  if (fold < 0) return;
  const int n = fold == 2 ? 0 : fold + 1, o = n == 2 ? 0 : n + 1;
  const double mid[2] = {0.5 * (uv[fold][0] + uv[n][0]), 0.5 * (uv[fold][1] + uv[n][1])};
  round->strayed.push_back(t);
  added.push_back(mid[0] + 0.25 * (uv[o][0] - mid[0]));
  added.push_back(mid[1] + 0.25 * (uv[o][1] - mid[1]));
  round->foldSplits.push_back(static_cast<uint32_t>(added.size() / 2 - 1));
}

// Measures the triangle's centre and inner sides' middles against the surface, held to the
// tolerance or to what the loop corners' offsets and sagging boundary sides allow: the worst
// distance, and where a point splitting it would go.
void VornUVFaceter::measureTriangle(const RefineFace& face, RefineTriangle* visit) {
  const uint32_t t = visit->t;
  const uint32_t* c = visit->c;
  const Corner* const* q = visit->q;
  const double* const* uv = visit->uv;
  const double* stV = visit->stV;
  const double* const* p = visit->p;
  const double centre[2] = {(uv[0][0] + uv[1][0] + uv[2][0]) / 3.0, (uv[0][1] + uv[1][1] + uv[2][1]) / 3.0};
  double* centreAt = visit->centreAt;
  centreAt[0] = centre[0], centreAt[1] = (stV[0] + stV[1] + stV[2]) / 3.0;
  double& worst = visit->worst;
  double* at = visit->at;
  worst = 0.0, at[0] = centre[0], at[1] = centre[1];
  // A surface with a closed-form distance is measured exactly at once; others first against
  // the surface point at the same parameters, an upper bound that is projected below only
  // where it strays.
  bool exact = false;
  // The centre, then the middles of the sides from corner k to the next, measured in one call
  // where the surface has a closed form (a boundary side's middle is measured there for nothing).
  double (*m)[3] = visit->m;
  for (int k = 0; k < 3; ++k) m[0][k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0;
  for (int k = 0; k < 3; ++k) vorn_pt3_midpoint(m[k + 1], p[k], p[k == 2 ? 0 : k + 1]);
  bool* boundarySide = visit->boundarySide;
  double& centreScale = visit->centreScale;
  double* sideScale = visit->sideScale;
  // Loop corners off the surface hold the facet off it by their offsets blended: the centre by
  // the mean of the three, a side's middle by the mean of its ends. A single corner does so
  // too: a facet fanned from one such corner kept its sides' middles half the offset out
  // however often it was split. Where the offsets are signed, that share is taken off each
  // measured point along the normal and the rest held to the tolerance (expect: the share at
  // the centre, then at each side's middle); otherwise the allowance grows by the share.
  bool& beyond = visit->beyond;
  double expect[4] = {0.0, 0.0, 0.0, 0.0};
  if (face.loopsStray && visit->loopCorners) {
    double offset[3];
    // A corner within the tolerance counts as on the surface (it is not kept): facets beside
    // the stretches of loop that keep the tolerance are held to it.
    for (int k = 0; k < 3; ++k) offset[k] = q[k]->onLoop ? face.loopOffsets.offsetOf(c[k]) : 0.0;
    expect[0] = (offset[0] + offset[1] + offset[2]) / 3.0;
    for (int k = 0; k < 3; ++k) expect[k + 1] = 0.5 * (offset[k] + offset[k == 2 ? 0 : k + 1]);
    beyond = face.offsetsSigned && (offset[0] != 0.0 || offset[1] != 0.0 || offset[2] != 0.0);
    if (!beyond) {
      centreScale = tol / vorn_reachable_allowance(tol, std::fabs(expect[0]));
      for (int k = 0; k < 3; ++k) sideScale[k] = tol / vorn_reachable_allowance(tol, std::fabs(expect[k + 1]));
    }
  }
  // A boundary side that itself strays by s (the neighbour face's edge, or a side sampled by
  // another measure) holds what lies beside it off the surface: splitting only moves a point
  // towards it. A centroid stays at least two thirds of s out (the side's middle weighs two
  // thirds in it), an inner side's middle a quarter to a half of s where it leaves a corner of
  // that side. Each is held to the tolerance, or to a margin above that least where the side
  // puts the tolerance out of reach. Distances are scaled to the tolerance by their allowance
  // (by 1 where that is the tolerance); letting a whole triangle off by s let a long facet
  // across a narrow face keep its diagonal as far out as the face's bent ends.
  // Only a triangle with two corners on the loops has a boundary side.
  if (q[0]->onLoop + q[1]->onLoop + q[2]->onLoop >= 2) {
    double boundaryStray = 0.0;
    for (int k = 0; k < 3; ++k) {
      const int n = k == 2 ? 0 : k + 1;
      boundarySide[k] = onBoundarySide(t, k, c[k], c[n]);
      if (!boundarySide[k]) continue;
      const double midAt[2] = {0.5 * (uv[k][0] + uv[n][0]), 0.5 * (stV[k] + stV[n])};
      boundaryStray = std::max(boundaryStray, strayAt(*visit, m[k + 1], midAt, expect[k + 1]));
    }
    if (boundaryStray > tol) {
      centreScale = std::min(centreScale, tol / vorn_sagging_side_centre_allowance(tol, boundaryStray));
      for (int k = 0; k < 3; ++k)
        sideScale[k] = std::min(sideScale[k], tol / vorn_sagging_side_middle_allowance(tol, boundaryStray));
    }
  }
  {
    double dist[4];
    exact = !beyond && surface->closedFormDistances(&m[0][0], 4, dist);
    if (exact) worst = dist[0] * centreScale;
    else {
      const double d = strayAt(*visit, m[0], centreAt, expect[0]);
      if (d >= 0.0) worst = d * centreScale;
    }
    for (int k = 0; k < 3; ++k) {
      if (boundarySide[k]) continue;
      const int n = k == 2 ? 0 : k + 1;
      // The edge's middle parameters only where the surface is evaluated there or a point goes
      // in near it.
      double d = exact ? dist[k + 1] : 0.0;
      if (!exact) {
        const double midAt[2] = {0.5 * (uv[k][0] + uv[n][0]), 0.5 * (stV[k] + stV[n])};
        d = strayAt(*visit, m[k + 1], midAt, expect[k + 1]);
        if (d < 0.0) continue;
      }
      d *= sideScale[k];
      if (d > worst) {
        // Inside the triangle a little off the edge's middle, towards the opposite corner, so
        // the new point never lands on an edge.
        const int o = n == 2 ? 0 : n + 1;
        const double mid[2] = {0.5 * (uv[k][0] + uv[n][0]), 0.5 * (uv[k][1] + uv[n][1])};
        worst = d;
        at[0] = mid[0] + 0.25 * (uv[o][0] - mid[0]);
        at[1] = mid[1] + 0.25 * (uv[o][1] - mid[1]);
      }
    }
  }
  // The surface point at the middle parameters is only an upper bound of the distance (the
  // corners' parameters may be solved loosely, spread or copied at a pole): a triangle that
  // seems to stray is measured again by projecting its centre and its inner sides' middles
  // onto the surface.
  double& projected = visit->projected;
  projected = worst;
  if (worst > tol && !exact) {
    projected = strayNear(*visit, m[0], centreAt, expect[0]) * centreScale;
    for (int k = 0; k < 3 && projected <= tol; ++k) {
      if (boundarySide[k]) continue;
      const int n = (k + 1) % 3;
      const double midAt[2] = {0.5 * (uv[k][0] + uv[n][0]), 0.5 * (stV[k] + stV[n])};
      projected = std::max(projected, strayNear(*visit, m[k + 1], midAt, expect[k + 1]) * sideScale[k]);
    }
    if (projected <= tol) worst = projected;
  }
}

// The stray of facet point m from the surface point at parameters `at`, beyond the share e
// where the triangle measures beyond its corners' offsets (scaled by the old allowance where
// the surface has no normal there); below 0 where the surface has no point there.
double VornUVFaceter::strayAt(const RefineTriangle& visit, const double* point, const double* at, double e) const {
  double s[3], n[3];
  bool hasNormal = false;
  if (!visit.beyond) return surface->eval(s, at) ? vorn_pt3_distance(s, point) : -1.0;
  if (!surface->evalPointNormal(s, n, &hasNormal, at)) return -1.0;
  if (hasNormal) return vorn_stray_beyond_offset(point, s, n, e);
  return vorn_pt3_distance(s, point) * tol / vorn_reachable_allowance(tol, std::fabs(e));
}

// The same from the surface point nearest m found from `at`: never below the true distance
// where nothing is taken off.
double VornUVFaceter::strayNear(const RefineTriangle& visit, const double* point, const double* at, double e) const {
  if (!visit.beyond) return vorn_surface_distance_near(surface, point, at, nullptr);
  double foot[2];
  const double d = vorn_surface_distance_near(surface, point, at, foot);
  if (!(d < 1e300)) return d;
  const double rest = strayAt(visit, point, foot, e);
  return rest >= 0.0 ? rest : d;
}

// Whether a straying triangle whose split point would lie nearer a loop chord than the chord's sag
// allows keeps the tolerance beyond its loop corners' own offsets blended (see the check).
bool VornUVFaceter::leansOnSaggingChords(const RefineTriangle& visit) const {
  const Corner* const* q = visit.q;
  const double* const* uv = visit.uv;
  const double* stV = visit.stV;
  const double* const* p = visit.p;
  const double (*m)[3] = visit.m;
  const double* at = visit.at;
  const double* centreAt = visit.centreAt;
  const bool* boundarySide = visit.boundarySide;
  const double centreScale = visit.centreScale;
  const double* sideScale = visit.sideScale;
  if (!visit.beyond && chordClearance.reach() > 0.0 &&
      boundaryDistance(at[0], at[1], chordClearance.reach()) <= chordClearance.reach()) {
    double surfaceAt[2], on[3];
    unstretched(surfaceAt, at);
    if (surface->eval(on, surfaceAt) && chordClearance.sagNear(at, on) > 0.0) {
      // Each loop corner's own offset along the surface normal, the facet's centre and inner
      // sides' middles measured beyond those offsets blended.
      double own[3] = {0.0, 0.0, 0.0};
      for (int k = 0; k < 3; ++k) {
        double s[3], n[3];
        bool hasNormal = false;
        const double cornerAt[2] = {uv[k][0], stV[k]};
        if (!q[k]->onLoop || !surface->evalPointNormal(s, n, &hasNormal, cornerAt) || !hasNormal) continue;
        const double length = vorn_vec3_length(n);
        const double d[3] = {p[k][0] - s[0], p[k][1] - s[1], p[k][2] - s[2]};
        if (!(length > 0.0)) continue;
        // No farther than its nearest surface point: a corner solved loosely (spread from a run
        // the solver put on one point) lies far from the surface point of its parameters.
        const double along = vorn_vec3_dot(d, n) / length;
        own[k] = std::copysign(std::min(std::fabs(along), vorn_surface_distance_near(surface, p[k], cornerAt, nullptr)), along);
      }
      auto besideAt = [&](const double* point, const double* from, double e) {
        double foot[2], s[3], n[3];
        bool hasNormal = false;
        const double d = vorn_surface_distance_near(surface, point, from, foot);
        if (!(d < 1e300) || !surface->evalPointNormal(s, n, &hasNormal, foot) || !hasNormal) return d;
        return vorn_stray_beyond_offset(point, s, n, e);
      };
      double beside = besideAt(m[0], centreAt, (own[0] + own[1] + own[2]) / 3.0) * centreScale;
      for (int k = 0; k < 3 && beside <= tol; ++k) {
        if (boundarySide[k]) continue;
        const int n = k == 2 ? 0 : k + 1;
        const double midAt[2] = {0.5 * (uv[k][0] + uv[n][0]), 0.5 * (stV[k] + stV[n])};
        beside = std::max(beside, besideAt(m[k + 1], midAt, 0.5 * (own[k] + own[n])) * sideScale[k]);
      }
      if (beside <= tol) return true;
    }
  }
  return false;
}

// Where the point splitting a straying triangle goes (across a sliver's longest side, onto a crease
// it spans), added to the round's points; false, with overBudget set, when the face would need more
// points than it may take.
bool VornUVFaceter::placeSplitPoint(const RefineFace& face, RefineTriangle* visit, RefineRound* round) {
  const double* const* uv = visit->uv;
  double* at = visit->at;
  const double worst = visit->worst, projected = visit->projected;
  // A sliver (its corners on one line up to rounding) has its centre on its longest side,
  // where a point may already be: the point goes a little across that side instead, into the
  // neighbour, whose split flips the sliver away.
  bool sliver = false;
  {
    const double sv = vScale;
    const double area2 = (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) * sv - (uv[2][0] - uv[0][0]) * (uv[1][1] - uv[0][1]) * sv;
    int longestSide = 0;
    double longest2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      const int n = (k + 1) % 3;
      const double du = uv[n][0] - uv[k][0], dv = (uv[n][1] - uv[k][1]) * sv;
      if (du * du + dv * dv > longest2) longest2 = du * du + dv * dv, longestSide = k;
    }
    if (std::fabs(area2) < 1e-6 * longest2) {
      sliver = true;
      const int k = longestSide, n = (k + 1) % 3;
      const double du = uv[n][0] - uv[k][0], dv = (uv[n][1] - uv[k][1]) * sv;
      at[0] = 0.5 * (uv[k][0] + uv[n][0]) + 1e-3 * dv;
      at[1] = 0.5 * (uv[k][1] + uv[n][1]) - 1e-3 * du / sv;
    }
  }
  // A triangle across a crease goes on straying however small it gets beside the line: it is
  // split on the line (a sliver's point stays in its neighbour, whose split flips it away).
  const bool onCrease = face.hasCreases && !sliver && face.creases.moveOnto(at, uv);
  // The projected distance is a true one of some surface point, the other only a bound. A
  // triangle split on a crease strays by its turn there, which the split takes away at once.
  round->needed += onCrease ? 1.0 : std::min(worst, projected) / tol;
  if (!(round->needed <= kMaxRefinePoints)) {
    overBudget = true;
    return false;
  }
  round->added.push_back(at[0]);
  round->added.push_back(at[1]);
  return true;
}

// Inserts the round's points into the triangulation (those inside the loops and off them), each
// with a vertex and a record, the inside flags kept for the triangles they write; answers how many
// points came new.
size_t VornUVFaceter::insertRoundPoints(RefineRound* round, std::vector<uint64_t>* orderOut) {
  std::vector<Corner>& corners = pointRecords;
  const std::vector<double>& added = round->added;
  const std::vector<uint32_t>& foldSplits = round->foldSplits;
  std::vector<uint32_t>& changed = round->changed;
  std::vector<uint64_t>& order = *orderOut;
  // An insertion writes about eight triangles with its flips: the log gets room for ten per point
  // rather than moving as it grows.
  vorn_reserve_huge(changed, changed.size() + 5 * added.size());
  // Inserted along a space-filling curve, so each walk starts near its point and the triangles
  // an insertion touches lie near those the one before touched.
  vorn_tri_curve_keys(added.data(), static_cast<uint32_t>(added.size() / 2), &order, vScale);
  std::sort(order.begin(), order.end());
  size_t grew = 0;
  // A point on a boundary segment would split the neighbour face's edge and open the mesh there,
  // and one outside the loops facets nothing: both are left out.
  const double margin = 1e-9 * std::hypot(box[2] - box[0], (box[3] - box[1]) * vScale);
  // The per-point and per-triangle arrays are grown once for the round, as far as its points can
  // take them (a point and two triangles each), and cut back to what the points made after it:
  // grown by one at each point, their resizing cost a call per point.
  const size_t pointsBefore = vertexOfPoint.size(), recordsBefore = corners.size(), insideFlagsBefore = insideFlags.size();
  size_t pointsAfter = pointsBefore, recordsAfter = recordsBefore;
  const size_t roundPoints = added.size() / 2;
  const size_t pointBound = std::max(pointsBefore, static_cast<size_t>(tri->points.count() / 2) + roundPoints);
  vertexOfPoint.resize(pointBound, -1);
  corners.resize(std::max(recordsBefore, pointBound));
  insideFlags.resize(static_cast<size_t>(vorn_tri_count(&tri)) + 2 * roundPoints, 0);
  for (const uint64_t key : order) {
    const uint32_t k = static_cast<uint32_t>(key & 0xffffffffu);
    const double uv[2] = {added[2 * k], added[2 * k + 1]};
    if (!inside(uv[0], uv[1]) || boundaryDistance(uv[0], uv[1], margin) <= margin) continue;
    const size_t logged = changed.size();
    const int32_t t = vorn_tri_insert_point(&tri, uv);
    if (changed.size() > logged) {
      const char flag = insideFlags[tri->lastTriangle];
      if (insideFlags.size() < vorn_tri_count(&tri)) insideFlags.resize(vorn_tri_count(&tri), 0);
      for (size_t k = logged; k < changed.size(); ++k) insideFlags[changed[k]] = flag;
    }
    if (t < 0) continue;
    const size_t slot = static_cast<size_t>(t);
    if (slot >= vertexOfPoint.size()) vertexOfPoint.resize(slot + 1, -1);
    pointsAfter = std::max(pointsAfter, slot + 1);
    if (vertexOfPoint[slot] >= 0) continue;
    double at[3] = {0.0, 0.0, 0.0}, surfaceUV[2];
    unstretched(surfaceUV, uv);
    vertexOfPoint[slot] = newVertex(surfaceUV, at);
    recordsAfter = std::max(recordsAfter, slot + 1);
    fillPointRecord(slot);
    std::copy(at, at + 3, corners[slot].p);
    corners[slot].splitsFold = std::binary_search(foldSplits.begin(), foldSplits.end(), k);
    ++grew;
  }
  vertexOfPoint.resize(pointsAfter);
  corners.resize(recordsAfter);
  insideFlags.resize(std::max(insideFlagsBefore, static_cast<size_t>(vorn_tri_count(&tri))));
  return grew;
}
