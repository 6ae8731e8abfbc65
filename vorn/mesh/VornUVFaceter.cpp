// VornUVFaceter: loops solved and unrolled, closed surfaces cut along bridges, seams and poles, the
// domain sampled adaptively, the constrained triangulation's inside triangles written as facets.
#include "vorn/mesh/VornUVFaceter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/core/VornString.h"
#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_spare.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/polygon2.h"
#include "vorn/mesh/VornMesh.h"
#include "vorn/mesh/VornMeshFaceBuilder.h"
#include "vorn/mesh/VornMeshFaceInput.h"
#include "vorn/mesh/VornTriangulation.h"
#include "vorn/mesh/mesh_face_off_surface.h"
#include "vorn/mesh/mix_bits.h"
#include "vorn/mesh/surface_projection.h"
#include "vorn/mesh/uv_chord_clearance.h"
#include "vorn/mesh/uv_creases.h"
#include "vorn/mesh/uv_loop_crossing.h"
#include "vorn/mesh/uv_loop_offsets.h"
#include "vorn/mesh/uv_sampling.h"
#include "vorn/mesh/uv_thin_strip.h"

namespace {

// Tags of the buffers a thread keeps from one face for the next (vorn_thread_spare.h).
struct PointRecordsSpare {};
struct VertexOfPointSpare {};
struct InsideFlagsSpare {};
struct RegionSpare {};
struct PointIdsSpare {};
struct MarksSpare {};
struct VisitSpare {};
struct ChangedSpare {};
struct StrayedSpare {};
struct AddedSpare {};
struct OrderSpare {};

// Halvings of a synthetic link, of a parameter side and of a domain cell are bounded so a surface
// that never meets the tolerance (a kink, a bad evaluation) still ends.
constexpr int kMaxLinkDepth = 16;
constexpr int kMaxSideDepth = 40;
constexpr int kMaxCellDepth = 10;
constexpr int kBaseCells = 4;
// Most length to width of a sampling cell in space (by the v scale).
constexpr double kMaxCellAspect = 2.0;
// Flat-cell sampling puts points into the triangulation nudged by at most half this part of the
// box, chosen by their place on a lattice of this many steps across it.
constexpr double kNudge = 1e-10;
constexpr double kNudgeLattice = 1073741824.0;
// A loop node this share of the box's side from a crease line, with its vertex within this share
// of the tolerance of the surface on the line, is put on the line: the solver leaves a corner of
// the profile a rounding step beside the fold, and the triangles between it and the line were
// split on as folds down to nothing.
constexpr double kCreaseSnap = 1e-6;
constexpr double kCreaseSnapShare = 1e-2;
// A flat cell's centre nearer the loops than this part of the cell's smaller side is left out: it
// would make slivers against a boundary segment, or land on one and split the neighbour's edge.
constexpr double kSampleClearance = 0.1;
// The centres of cells wholly inside the loops are taken without a distance test.
static_assert(kSampleClearance <= 0.5, "an inside cell's centre is half its shorter side from the loops");
// Rounds of tolerance refinement: each round at least splits every straying triangle, and a
// triangle whose sides are all shorter than the tolerance always keeps it, so the rounds end. Along
// a seam a split can leave a new straying triangle one step further on, so a few triangles may
// creep along it for many rounds (a full sphere at 1e-5 of its size takes about 80); a round
// after the first costs only the triangles it changed, so the bound is generous.
constexpr int kMaxRefineRounds = 128;
// Rounding of a coordinate per unit of its size (the doubles' epsilon), and the share of the
// tolerance it may take before points of a face cannot be told apart.
constexpr double kRoundingPerUnit = 0x1p-52;
constexpr double kRoundingShareOfTolerance = 1e-3;
// Most cell corners one face may sample (four per flat cell, before shared ones are merged), and
// most samples of one side of its parameter bounds. A surface that needs more for the tolerance (a
// wild or absurd one) fails its face instead of taking minutes and gigabytes.
constexpr size_t kMaxSamples = size_t(1) << 22;
constexpr const char* kNeedsMoreSamples = "the surface needs more samples than a face may take for the tolerance";
constexpr const char* kNeedsMorePoints = "the surface needs more points than a face may take for the tolerance";
// Most points a face's refinement may hold, counting those it will still need: halving a
// triangle's size quarters its straying, so one that strays by k times the tolerance needs about k
// triangles in its place. A surface a billion times the part's size away fails its face at once
// instead of doubling its triangles round after round.
constexpr double kMaxRefinePoints = static_cast<double>(kMaxSamples);
// A face that is its surface's whole range is foreseen before its sides are sampled when its
// diagonal alone needs this many samples: the sides and the cells of a huge surface would take
// seconds and gigabytes before the sampling's own look ahead.
constexpr double kForeseenDiagonalSamples = 256.0;
// How many triangles ahead of the one at hand a pass over a large face fetches the records of.
constexpr size_t kFetchAhead = 8;
// Neighbouring facets turned more than a right angle against each other are a fold only where both
// stand higher than this share of the tolerance over their longest sides: slivers turn any way.
constexpr double kFoldHeightShare = 0.01;

// std::round (halves away from zero) without a libm call per sample, for magnitudes below 2^62;
// larger ones and NaN come back as they are. Only a zero's sign may differ.
double roundHalfAway(double x) {
  if (!(std::fabs(x) < 0x1p62)) return x;
  // Towards zero, then the part cut off: both exact below 2^62.
  const double whole = static_cast<double>(static_cast<int64_t>(x));
  const double part = x - whole;
  return part >= 0.5 ? whole + 1.0 : part <= -0.5 ? whole - 1.0 : whole;
}
// Nodes closer than this in (u, v) but apart in space were put on one point by the solver.
constexpr double kStuckUV = 1e-10;
constexpr double kStuckSpace = 1e-20;
// A face whose strip's triangles are no thicker than this many chord tolerances may be meshed as
// that strip.
constexpr double kThinStripWidths = 2.0;
// A strip's triangle may turn against its surface where it is thinner than this share of the
// chord tolerance.
constexpr double kFoldShare = 0.1;
// A node whose links run back along each other in (u, v) (within about 0.8 degrees) folds its loop;
// links that also run back in space (within about 8 degrees) are a real slit.
constexpr double kSpikeCosine = 0.9999;
constexpr double kSpaceTurnBackCosine = -0.99;

bool undefined(double x) { return x == kVornUnset; }

// 1 and 2, 4 and 8 swapped.
int oppositeSide(int side) { return (side & (kVornSideUMin | kVornSideVMin)) ? side << 1 : side >> 1; }

// Winding of a loop side: +1 or -1 periods along axis 0 (u) or 1 (v).
int sideOfWinding(const int* w) {
  if (w[0] > 0) return kVornSideVMin;
  if (w[0] < 0) return kVornSideVMax;
  if (w[1] < 0) return kVornSideUMin;
  if (w[1] > 0) return kVornSideUMax;
  return 0;
}

void boxOf(const VornUVLoop& loop, double* lo, double* hi) {
  lo[0] = lo[1] = 1e300;
  hi[0] = hi[1] = -1e300;
  for (const VornUVNode& n : loop.nodes) {
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], n.uv[k]), hi[k] = std::max(hi[k], n.uv[k]);
  }
}

bool polygonContains(const VornUVLoop& poly, const double* q) {
  bool in = false;
  const std::vector<VornUVNode>& p = poly.nodes;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double* a = p[i].uv;
    const double* b = p[j].uv;
    if (vorn_ray_crosses(a, b, q)) in = !in;
  }
  return in;
}

// Copies of one pole vertex let the parameter-plane triangulation make a triangle and its mirror
// over the same three vertices (a fin along a meridian); both go, which leaves every other edge
// paired as before. Facets are offered one by one with their numbers; the fins' numbers are kept
// in a list: fins are few, and a flag per facet would be memory as large as the face's facets.
class FinFinder {
public:
  // copied: the vertices with copies at two parameter points, sorted; only they can close a fin.
  explicit FinFinder(const std::vector<int32_t>& copied) : copied(copied) {}

  void offer(const int32_t* vertex, uint32_t number) {
    if (!isCopied(vertex[0]) && !isCopied(vertex[1]) && !isCopied(vertex[2])) return;
    std::array<int32_t, 3> key = {vertex[0], vertex[1], vertex[2]};
    std::sort(key.begin(), key.end());
    auto it = seen.find(key);
    if (it == seen.end()) {
      seen[key] = number;
    } else {
      // A pair found is forgotten at once, so neither facet was a fin before.
      fins.push_back(it->second);
      fins.push_back(number);
      seen.erase(it);
    }
  }

  // The fins' numbers, in increasing order.
  const std::vector<uint32_t>& sortedFins() {
    std::sort(fins.begin(), fins.end());
    return fins;
  }

private:
  // Copies are few and their vertices mostly the loops' (numbered apart from the face's own): the
  // range test spares most facets the searches.
  bool isCopied(int32_t v) const {
    return !copied.empty() && v >= copied.front() && v <= copied.back() &&
           std::binary_search(copied.begin(), copied.end(), v);
  }

  const std::vector<int32_t>& copied;
  std::map<std::array<int32_t, 3>, uint32_t> seen;
  std::vector<uint32_t> fins;
};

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
  vorn_keep_thread_spare<InsideFlagsSpare>(&insideFlags);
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

// ---- loops ----

bool VornUVFaceter::poleAt(const double* uv, double* at) const {
  if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || (undefined(uv[0]) && undefined(uv[1]))) return false;
  // Every point of a pole's line is the pole: any one stands for it.
  const double where[2] = {undefined(uv[0]) ? surface->getUMin() : uv[0], undefined(uv[1]) ? surface->getVMin() : uv[1]};
  return !undefined(where[0]) && !undefined(where[1]) && surface->eval(at, where);
}

double VornUVFaceter::distanceAt(const double* uv, const double* p) const {
  double at[3];
  return poleAt(uv, at) ? vorn_pt3_distance(at, p) : HUGE_VAL;
}

bool VornUVFaceter::nodeForVertex(int32_t vertex, VornUVNode* node) {
  double p[3], d = 0.0;
  mesh->getVertex(p, vertex);
  node->vertex = vertex;
  if (!input->solver->solve(node->uv, &d, p)) return false;
  // A solver held to a coarse tolerance may stop a tolerance short of the point: on a corner of the
  // domain, or on a side the surface collapses along (answering a pole). Neighbours placed that
  // loosely fold the loop in the parameter plane, and the facets beside it with it; such a vertex
  // is solved finely again.
  const double off = distanceAt(node->uv, p);
  if (resolveLoose && solveShare > kVornFineSolveShare && off > kVornFineSolveShare * tol) {
    if (!fineSolver) fineSolver.reset(surface->makeSolver(kVornFineSolveShare * tol));
    // A vertex off the surface by more than the fine share is found no nearer: the solver's word on
    // that is no news (the coarse solve has noted the gap).
    VornMessageHold quiet;
    double uv[2] = {kVornUnset, kVornUnset}, fineD = 0.0;
    const double fineOff = fineSolver && fineSolver->solve(uv, &fineD, p) ? distanceAt(uv, p) : HUGE_VAL;
    // A pole is left only for the vertex's true place off the pole: vertices beside a pole solved
    // finely land on points of the pole's line, where two of them would share one.
    bool better = fineOff < off;
    if (better && node->isPole()) {
      double pole[3];
      better = fineOff <= kVornFineSolveShare * tol && poleAt(node->uv, pole) && distanceAt(uv, pole) > kVornFineSolveShare * tol;
    }
    if (better) {
      node->uv[0] = uv[0], node->uv[1] = uv[1], d = fineD;
    }
    quiet.discard();
  }
  vorn_mesh_note_boundary_gap(input->builder, d);
  // A solver that answers NaN or infinite parameters has not found the point: everything after
  // (the box of the loops, the grid of their segments) needs real numbers.
  return std::isfinite(node->uv[0]) && std::isfinite(node->uv[1]);
}

bool VornUVFaceter::readEdgeLoop(uint32_t* position, VornUVLoop* loop) {
  const VornVec<int32_t>& ids = input->edgeLoopVertices;
  for (; *position < ids.count(); ++*position) {
    if (*position % 100 == 0 && cancelled()) {
      vorn_message(vorn_errors(), "I AM CANCELLED!!!");
      return false;
    }
    const int32_t vertex = ids[*position];
    if (vertex < 0) break;
    VornUVNode node;
    if (!nodeForVertex(vertex, &node)) return fail("a boundary vertex has no parameters on its surface");
    // Consecutive repeats of a vertex carry no boundary.
    if (!loop->nodes.empty() && loop->nodes.back().vertex == vertex) continue;
    loop->nodes.push_back(node);
  }
  std::vector<VornUVNode>& nodes = loop->nodes;
  while (nodes.size() > 1 && nodes.front().vertex == nodes.back().vertex) nodes.pop_back();
  return true;
}

int VornUVFaceter::buildLoops() {
  input->solver = surface->makeSolver(solveShare * tol);
  if (!input->solver) return fail("no point-to-parameter solver for its surface");
  const VornVec<int32_t>& ids = input->edgeLoopVertices;
  if (ids.count() == 0 && input->vertexLoopVertices.count() > 1) {
    vorn_warning(vorn_errors(), "have more than 1 vertex loops on otherwise unbounded surface");
  }
  for (uint32_t position = 0; position < ids.count(); ++position) {
    VornUVLoop loop;
    if (!readEdgeLoop(&position, &loop)) return 0;
    if (!loop.nodes.empty()) loops.push_back(loop);
  }
  for (int32_t vertex : input->vertexLoopVertices) {
    VornUVNode node;
    if (!nodeForVertex(vertex, &node)) return fail("a face vertex has no parameters on its surface");
    if (node.isPole()) poles.push_back(node);
    else facePoints.push_back(node);
  }
  // A loop of one vertex at a pole (a cone's apex given as a loop) is a pole, not a boundary.
  for (size_t i = 0; i < loops.size();) {
    if (loops[i].nodes.size() < 3) {
      if (loops[i].nodes[0].isPole()) poles.push_back(loops[i].nodes[0]);
      else return fail("a loop of fewer than three points bounds nothing");
      loops.erase(loops.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return 1;
}

// An edge whose curve wiggles along itself (a spline of high degree from a system that holds its
// parts to a coarse uncertainty) runs forward, back and forward again: the loop turns back in space
// at node i and again at its neighbour along the short link (the following node when `ahead`), so
// the two links beside that neighbour run along each other. A slit turns back once, at its tip.
bool VornUVFaceter::turnsBackAgain(const std::vector<VornUVNode>& p, size_t i, bool ahead, const double* e1,
                                   const double* e2) const {
  const size_t n = p.size();
  const size_t near = ahead ? (i + 1) % n : (i + n - 1) % n;
  const size_t beyond = ahead ? (i + 2) % n : (i + n - 2) % n;
  if (beyond == i || p[beyond].isPole()) return false;
  double pn[3], pb[3], e3[3];
  mesh->getVertex(pn, p[near].vertex);
  mesh->getVertex(pb, p[beyond].vertex);
  // The link past the neighbour, run in the loop's direction.
  if (ahead) vorn_vec3_diff(e3, pb, pn);
  else vorn_vec3_diff(e3, pn, pb);
  const double* shortLink = ahead ? e2 : e1;
  const double s = vorn_vec3_length(shortLink), s3 = vorn_vec3_length(e3);
  return s > 0 && s3 > 0 && vorn_vec3_dot(shortLink, e3) / (s * s3) < kSpaceTurnBackCosine;
}

// The solver puts a vertex that lies off its face's surface on the nearest point of the domain's side;
// two neighbours a few hundredths apart there can then swap their order (a short edge leaving a
// corner), and the loop folds back over itself: the corner's triangles land outside the loop and the
// face leaves a hole. A real slit turns back in space too and is left alone.
void VornUVFaceter::unfoldSpikes(VornUVLoop* loop) {
  std::vector<VornUVNode>& p = loop->nodes;
  const size_t n = p.size();
  if (n < 3) return;
  for (size_t i = 0; i < n; ++i) {
    const VornUVNode& a = p[(i + n - 1) % n];
    VornUVNode& b = p[i];
    const VornUVNode& c = p[(i + 1) % n];
    if (a.isPole() || b.isPole() || c.isPole()) continue;
    const double d1[2] = {b.uv[0] - a.uv[0], b.uv[1] - a.uv[1]};
    const double d2[2] = {c.uv[0] - b.uv[0], c.uv[1] - b.uv[1]};
    const double l1 = std::hypot(d1[0], d1[1]), l2 = std::hypot(d2[0], d2[1]);
    if (!(l1 > 0) || !(l2 > 0)) continue;
    if ((d1[0] * d2[0] + d1[1] * d2[1]) / (l1 * l2) > -kSpikeCosine) continue;
    // A link across a seam runs about a period back, with its nodes side by side in space.
    bool acrossSeam = false;
    for (int k = 0; k < 2; ++k) {
      acrossSeam |= period[k] > 0 && (std::fabs(d1[k]) > 0.5 * period[k] || std::fabs(d2[k]) > 0.5 * period[k]);
    }
    if (acrossSeam) continue;
    double pa[3], pb[3], pc[3], e1[3], e2[3];
    mesh->getVertex(pa, a.vertex);
    mesh->getVertex(pb, b.vertex);
    mesh->getVertex(pc, c.vertex);
    vorn_vec3_diff(e1, pb, pa);
    vorn_vec3_diff(e2, pc, pb);
    const double s1 = vorn_vec3_length(e1), s2 = vorn_vec3_length(e2);
    // Onto the longer link, as far past the near neighbour as the node lay before it.
    const VornUVNode& nearer = l2 < l1 ? c : a;
    const VornUVNode& farther = l2 < l1 ? a : c;
    if (s1 > 0 && s2 > 0 && vorn_vec3_dot(e1, e2) / (s1 * s2) < kSpaceTurnBackCosine &&
        !turnsBackAgain(p, i, l2 < l1, e1, e2))
      continue;
    const double step = std::min(l1, l2);
    const double span = std::hypot(farther.uv[0] - nearer.uv[0], farther.uv[1] - nearer.uv[1]);
    if (!(span > 2 * step)) continue;
    for (int k = 0; k < 2; ++k) b.uv[k] = nearer.uv[k] + (farther.uv[k] - nearer.uv[k]) * (step / span);
  }
}

// Each defined coordinate moves by whole periods to lie nearest its predecessor. Through a pole the
// undetermined coordinate jumps by any amount; which way follows from the face's turning sense
// (counter-clockwise faces run the top pole towards lower u).
int VornUVFaceter::countPeriods(VornUVLoop* loop) {
  std::vector<VornUVNode>& nodes = loop->nodes;
  double last[2] = {kVornUnset, kVornUnset};
  double first[2] = {kVornUnset, kVornUnset};
  int poleWay[2] = {0, 0}, leadingWay[2] = {0, 0};
  auto wayAt = [&](const VornUVNode& node, int a) {
    const int other = 1 - a;
    const double x = node.uv[other];
    const double lo = other ? surface->getVMin() : surface->getUMin();
    const double hi = other ? surface->getVMax() : surface->getUMax();
    const bool high = !undefined(hi) && (undefined(lo) || std::fabs(x - hi) < std::fabs(x - lo));
    const int way = (a == 0) ? (high ? -1 : 1) : (high ? 1 : -1);
    return way * orient;
  };
  // Whole periods that put x after last the given way (nearest for way 0).
  auto periods = [&](double x, int axis, int way) -> int32_t {
    if (period[axis] <= 0 || undefined(last[axis])) return 0;
    if (way > 0) return static_cast<int32_t>(std::ceil((last[axis] - x) / period[axis]));
    if (way < 0) return -static_cast<int32_t>(std::ceil((x - last[axis]) / period[axis]));
    return -static_cast<int32_t>(std::round((x - last[axis]) / period[axis]));
  };
  for (VornUVNode& node : nodes) {
    int32_t* k[2] = {&node.ku, &node.kv};
    for (int a = 0; a < 2; ++a) {
      *k[a] = 0;
      if (undefined(node.uv[a])) {
        if (undefined(node.uv[1 - a])) return 0;
        poleWay[a] = wayAt(node, a);
        if (undefined(first[a])) leadingWay[a] = poleWay[a];
        continue;
      }
      *k[a] = periods(node.uv[a], a, poleWay[a]);
      poleWay[a] = 0;
      last[a] = node.uv[a] + *k[a] * period[a];
      if (undefined(first[a])) first[a] = last[a];
    }
  }
  int winding[2] = {0, 0};
  for (int a = 0; a < 2; ++a) {
    if (undefined(first[a])) return 0;
    if (period[a] > 0) winding[a] = periods(first[a], a, poleWay[a] ? poleWay[a] : leadingWay[a]);
  }
  if ((winding[0] && winding[1]) || std::abs(winding[0]) > 1 || std::abs(winding[1]) > 1) return 0;
  loop->side = sideOfWinding(winding);
  return 1;
}

void VornUVFaceter::unwrapLoop(VornUVLoop* loop) const {
  for (VornUVNode& n : loop->nodes) {
    if (!undefined(n.uv[0])) n.uv[0] += n.ku * period[0];
    if (!undefined(n.uv[1])) n.uv[1] += n.kv * period[1];
    n.ku = n.kv = 0;
  }
}

double VornUVFaceter::signedArea(const VornUVLoop& loop) {
  const std::vector<VornUVNode>& p = loop.nodes;
  double s = 0.0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) s += p[j].uv[0] * p[i].uv[1] - p[i].uv[0] * p[j].uv[1];
  return 0.5 * s;
}

// Nodes i and i + 1 of a loop (indices taken round it) join different points in space on one
// parameter point.
bool VornUVFaceter::linkStuck(const std::vector<VornUVNode>& p, size_t i) const {
  const size_t n = p.size();
  const VornUVNode& a = p[i % n];
  const VornUVNode& b = p[(i + 1) % n];
  if (a.isPole() || b.isPole()) return false;
  if (std::hypot(a.uv[0] - b.uv[0], a.uv[1] - b.uv[1]) > kStuckUV) return false;
  double pa[3], pb[3];
  mesh->getVertex(pa, a.vertex);
  mesh->getVertex(pb, b.vertex);
  return vorn_pt3_distance(pa, pb) >= kStuckSpace;
}

// A run of vertices closer together than the solver's tolerance (a short edge's, or points a file
// repeats next to each other) comes back on one parameter point, often a corner of the domain the
// solver stops at. Each is found again at its nearest surface point from there: the run's count
// nodes from first take those parameters when that parts every link of the run and its two
// neighbours, and no link turns straight back on the one before. False, the nodes as they were,
// otherwise.
bool VornUVFaceter::placeStuckRun(std::vector<VornUVNode>* nodes, size_t first, size_t count) const {
  std::vector<VornUVNode>& p = *nodes;
  const size_t n = p.size();
  std::vector<VornUVNode> was(count);
  for (size_t m = 0; m < count; ++m) was[m] = p[(first + m) % n];
  bool placed = true;
  for (size_t m = 0; m < count && placed; ++m) {
    VornUVNode& q = p[(first + m) % n];
    double x[3], foot[2];
    mesh->getVertex(x, q.vertex);
    placed = vorn_surface_distance_near(surface, x, q.uv, foot) < 1e300;
    if (placed) q.uv[0] = foot[0], q.uv[1] = foot[1];
  }
  // Links first - 1 .. first + count - 1 join the run and its neighbours.
  for (size_t i = first + n - 1; placed && i < first + n + count; ++i) placed = !linkStuck(p, i);
  for (size_t i = first + n - 1; placed && i < first + n + count - 1; ++i) {
    const double* a = p[i % n].uv;
    const double* b = p[(i + 1) % n].uv;
    const double* c = p[(i + 2) % n].uv;
    const double in[2] = {b[0] - a[0], b[1] - a[1]}, out[2] = {c[0] - b[0], c[1] - b[1]};
    placed = in[0] * out[0] + in[1] * out[1] > -0.5 * std::hypot(in[0], in[1]) * std::hypot(out[0], out[1]);
  }
  if (placed) return true;
  for (size_t m = 0; m < count; ++m) p[(first + m) % n] = was[m];
  return false;
}

// On an unwrapped loop: each run of links that join different points in space on one parameter
// point is placed where its vertices lie, or failing that spread evenly over the parameter segment
// between the run's good neighbours.
int VornUVFaceter::spreadStuckRuns(VornUVLoop* loop) {
  std::vector<VornUVNode>& p = loop->nodes;
  const size_t n = p.size();
  // Link i runs from node i to node i + 1.
  auto stuck = [&](size_t i) { return linkStuck(p, i); };
  size_t start = n;
  for (size_t i = 0; i < n && start == n; ++i) {
    if (!stuck(i + n - 1)) start = i;
  }
  if (start == n) return 0;
  for (size_t s = 0; s < n;) {
    const size_t j = start + s;
    if (!stuck(j)) {
      ++s;
      continue;
    }
    size_t k = 1;
    while (s + k < n && stuck(j + k)) ++k;
    // Nodes j .. j + k sit on one point between a = node j - 1 and b = node j + k + 1.
    if (k + 2 >= n) return 0;
    const VornUVNode& a = p[(j + n - 1) % n];
    const VornUVNode& b = p[(j + k + 1) % n];
    if (!a.isPole() && !b.isPole() && !placeStuckRun(&p, j % n, k + 1)) {
      for (size_t m = 0; m <= k; ++m) {
        VornUVNode& q = p[(j + m) % n];
        const double t = static_cast<double>(m + 1) / static_cast<double>(k + 2);
        q.uv[0] = a.uv[0] + (b.uv[0] - a.uv[0]) * t;
        q.uv[1] = a.uv[1] + (b.uv[1] - a.uv[1]) * t;
      }
    }
    s += k;
  }
  return 1;
}

// A pole node becomes two nodes, one under each neighbour; the loop's own closing link may cross
// the unrolled copies, so the copies next to the closing link stay next to their neighbours.
bool VornUVFaceter::unrollPoles(VornUVLoop* loop) {
  int winding[2] = {0, 0};
  if (loop->side == kVornSideVMin) winding[0] = 1;
  if (loop->side == kVornSideVMax) winding[0] = -1;
  if (loop->side == kVornSideUMin) winding[1] = -1;
  if (loop->side == kVornSideUMax) winding[1] = 1;
  auto poleAxis = [](const VornUVNode& node) { return undefined(node.uv[0]) ? 0 : (undefined(node.uv[1]) ? 1 : -1); };
  std::vector<VornUVNode>& nodes = loop->nodes;
  const size_t m = nodes.size();
  // A run of pole nodes across the loop's start would be spread twice, each part between wrong
  // neighbours: the loop starts after the run instead. The nodes moved to the end continue the
  // unwrapped loop, so they shift by its winding.
  const int wrapAxis = m ? poleAxis(nodes[0]) : -1;
  if (wrapAxis >= 0 && poleAxis(nodes[m - 1]) == wrapAxis) {
    size_t start = 1;
    while (start < m && poleAxis(nodes[start]) == wrapAxis) ++start;
    if (start >= m) return false;
    for (size_t i = 0; i < start; ++i) {
      for (int a = 0; a < 2; ++a) {
        if (period[a] > 0 && !undefined(nodes[i].uv[a])) nodes[i].uv[a] += winding[a] * period[a];
      }
    }
    std::rotate(nodes.begin(), nodes.begin() + static_cast<long>(start), nodes.end());
  }
  const std::vector<VornUVNode>& out = nodes;
  std::vector<VornUVNode> result;
  for (size_t i = 0; i < m;) {
    const VornUVNode& node = out[i];
    const int a = poleAxis(node);
    if (a < 0) {
      result.push_back(node);
      ++i;
      continue;
    }
    // A run of nodes at the pole (an edge sampled along it, or points merged there) lies between the
    // nearest nodes before and after it that have the coordinate.
    size_t run = 1;
    while (i + run < m && poleAxis(out[i + run]) == a) ++run;
    size_t back = 1;
    while (back < m && poleAxis(out[(i + m - back) % m]) == a) ++back;
    if (back >= m || run >= m) return false;
    const VornUVNode& prev = out[(i + m - back) % m];
    const VornUVNode& next = out[(i + run) % m];
    if (undefined(prev.uv[a]) || undefined(next.uv[a])) return false;
    loop->throughPole = true;
    double from = prev.uv[a], to = next.uv[a];
    if (i + run >= m && period[a] > 0) to = next.uv[a] + winding[a] * period[a];
    if (i < back && period[a] > 0) from = prev.uv[a] - winding[a] * period[a];
    if (run == 1) {
      VornUVNode before = node, after = node;
      before.uv[a] = from;
      after.uv[a] = to;
      result.push_back(before);
      result.push_back(after);
    } else {
      for (size_t t = 0; t < run; ++t) {
        VornUVNode copy = out[i + t];
        copy.uv[a] = from + (to - from) * static_cast<double>(t) / static_cast<double>(run - 1);
        result.push_back(copy);
      }
    }
    i += run;
  }
  loop->nodes.swap(result);
  return true;
}

// How (u, v) turns map to the face's outside: the parameter cross product against the surface
// normal, at the first point where both are well defined.
bool VornUVFaceter::findOrientation() {
  std::vector<std::pair<double, double>> probes;
  auto mid = [&](double lo, double hi, double fb) { return (!undefined(lo) && !undefined(hi)) ? 0.5 * (lo + hi) : fb; };
  probes.push_back({mid(surface->getUMin(), surface->getUMax(), 0.0), mid(surface->getVMin(), surface->getVMax(), 0.0)});
  for (const VornUVLoop& loop : loops) {
    const size_t n = loop.nodes.size();
    for (size_t i = 0; i < n; i += std::max<size_t>(1, n / 8)) probes.push_back({loop.nodes[i].uv[0], loop.nodes[i].uv[1]});
  }
  // Steps and the degeneracy test scale with the parameter ranges and the differences they give, so
  // that a part gives the same answer in any length unit.
  auto step = [&](double lo, double hi) { return (!undefined(lo) && !undefined(hi) && hi > lo) ? 1e-5 * (hi - lo) : 1e-5; };
  const double hu = step(surface->getUMin(), surface->getUMax()), hv = step(surface->getVMin(), surface->getVMax());
  double farthest = 0.0;
  for (const auto& q : probes) {
    if (undefined(q.first) || undefined(q.second)) continue;
    double pu0[3], pu1[3], pv0[3], pv1[3], n[3];
    const double uv[2] = {q.first, q.second};
    if (!surface->evalUV(pu0, q.first - hu, q.second) || !surface->evalUV(pu1, q.first + hu, q.second) ||
        !surface->evalUV(pv0, q.first, q.second - hv) || !surface->evalUV(pv1, q.first, q.second + hv) ||
        !surface->evalNormal(n, uv)) {
      continue;
    }
    for (double c : pu0) farthest = std::max(farthest, std::fabs(c));
    double su[3], sv[3], c[3];
    vorn_vec3_diff(su, pu1, pu0);
    vorn_vec3_diff(sv, pv1, pv0);
    vorn_vec3_cross(c, su, sv);
    const double dot = c[0] * n[0] + c[1] * n[1] + c[2] * n[2];
    const double size = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double lu = vorn_vec3_length(su), lv = vorn_vec3_length(sv);
    // Parallel or vanishing differences (a pole, a fold) tell nothing about the orientation.
    if (!(size > 1e-10 * lu * lv) || std::fabs(dot) < 1e-3 * size * vorn_vec3_length(n)) continue;
    orient = (dot > 0 ? 1 : -1) * senseSign;
    if (lu > 0 && lv > 0) vScale = std::min(1e6, std::max(1e-6, lv / lu));
    return true;
  }
  // So far from the origin that the rounding of a coordinate nears the tolerance, nearby points
  // of the surface come out alike: the place is what is wrong, not the surface.
  if (farthest * kRoundingPerUnit > kRoundingShareOfTolerance * tol) {
    char text[160];
    std::snprintf(text, sizeof text, "the face lies %.3g from the origin: too far for its points to be told apart within the tolerance %g",
                  farthest, tol);
    return fail(text);
  }
  return fail("the surface has no usable normal");
}

const VornSurfaceCreaseLines& VornUVFaceter::surfaceCreases() const {
  if (!creaseLines) creaseLines = std::make_unique<VornSurfaceCreaseLines>(surface);
  return *creaseLines;
}

// ---- synthetic links ----

void VornUVFaceter::refineLink(VornUVLink* link) {
  struct Span {
    const VornUVFaceter* self;
    std::vector<VornUVNode>* out;
    void run(const double* a, const double* b, int depth) const {
      const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
      double pa[3], pb[3], pm[3], c[3];
      const VornSurface* s = self->surface;
      if (depth >= kMaxLinkDepth || !s->eval(pa, a) || !s->eval(pb, b) || !s->eval(pm, m)) return;
      vorn_pt3_midpoint(c, pa, pb);
      // A link is split at least once unless it is shorter than the tolerance: its middle may lie
      // on the chord by accident (a half circle seen end on).
      if (vorn_pt3_distance(c, pm) <= self->tol && (depth > 0 || vorn_pt3_distance(pa, pm) <= self->tol)) return;
      run(a, m, depth + 1);
      VornUVNode node;
      node.uv[0] = m[0];
      node.uv[1] = m[1];
      out->push_back(node);
      run(m, b, depth + 1);
    }
  };
  link->inserted.clear();
  // The link is cut where it crosses crease lines first: halving closes in on a crease without
  // landing on it, and the chord over the corner left between two samples strayed beyond the
  // tolerance (a band's bridge across a revolved polyline's corner at a fine tolerance).
  const double box[4] = {std::min(link->from[0], link->to[0]), std::min(link->from[1], link->to[1]),
                         std::max(link->from[0], link->to[0]), std::max(link->from[1], link->to[1])};
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, nullptr);
  std::vector<double> cuts;
  creases.crossings(link->from, link->to, &cuts);
  const Span span{this, &link->inserted};
  double from[2] = {link->from[0], link->from[1]};
  for (size_t k = 0; k < cuts.size(); k += 2) {
    const double at[2] = {cuts[k], cuts[k + 1]};
    span.run(from, at, 0);
    VornUVNode node;
    node.uv[0] = at[0];
    node.uv[1] = at[1];
    link->inserted.push_back(node);
    from[0] = at[0], from[1] = at[1];
  }
  span.run(from, link->to, 0);
}

// Appends the inserted points of the synthetic link a-b to poly. The first run (partner false)
// refines it and gives its points new vertices; the partner run goes the other way one period
// apart (the bridge's second link) and takes the same vertices in reverse.
void VornUVFaceter::appendLink(VornUVLoop* poly, const double* a, const double* b, VornUVLink* shared, bool partner) {
  if (!partner) {
    shared->from[0] = a[0], shared->from[1] = a[1], shared->to[0] = b[0], shared->to[1] = b[1];
    refineLink(shared);
    for (VornUVNode& n : shared->inserted) {
      n.vertex = newVertex(n.uv);
      poly->nodes.push_back(n);
    }
    return;
  }
  const size_t k = shared->inserted.size();
  // Same parameters along the link as the first run, so the points match its copy exactly.
  VornUVLink back;
  back.from[0] = b[0], back.from[1] = b[1], back.to[0] = a[0], back.to[1] = a[1];
  refineLink(&back);
  if (back.inserted.size() != k) {
    // Refinement agrees on the shifted copy up to rounding; else even spacing.
    back.inserted.assign(k, VornUVNode());
    for (size_t i = 0; i < k; ++i) {
      const double t = static_cast<double>(i + 1) / static_cast<double>(k + 1);
      back.inserted[i].uv[0] = b[0] + (a[0] - b[0]) * t;
      back.inserted[i].uv[1] = b[1] + (a[1] - b[1]) * t;
    }
  }
  for (size_t i = 0; i < k; ++i) {
    VornUVNode n = back.inserted[k - 1 - i];
    n.vertex = shared->inserted[k - 1 - i].vertex;
    poly->nodes.push_back(n);
  }
}

// ---- loops on closed surfaces ----

// A cut position along axis in [lo, lo + period) that no hole's parameter span covers, as far from
// them as can be; false when the holes cover every position.
bool VornUVFaceter::cutAvoiding(const std::vector<VornUVLoop>& holes, int axis, double lo, double* cut) const {
  const double p = period[axis];
  *cut = lo;
  if (holes.empty()) return true;
  std::vector<std::pair<double, double>> spans;  // start offset from lo in [0, p), length
  std::vector<double> ends;
  for (const VornUVLoop& h : holes) {
    double mn = 1e300, mx = -1e300;
    for (const VornUVNode& n : h.nodes) mn = std::min(mn, n.uv[axis]), mx = std::max(mx, n.uv[axis]);
    if (mx - mn >= p) return false;
    const double s = mn - lo - p * std::floor((mn - lo) / p);
    spans.push_back({s, mx - mn});
    ends.push_back(s);
    ends.push_back(std::fmod(s + (mx - mn), p));
  }
  std::sort(ends.begin(), ends.end());
  double best = -1.0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const double next = i + 1 < ends.size() ? ends[i + 1] : ends[0] + p;
    const double x = std::fmod(0.5 * (ends[i] + next), p);
    double clear = p;
    for (const auto& sp : spans) {
      const double d = x - sp.first - p * std::floor((x - sp.first) / p);
      clear = std::min(clear, std::min(d - sp.second, p - d));
    }
    if (clear > best) best = clear, *cut = lo + x;
  }
  return best > 0.0;
}

bool VornUVFaceter::placeInside(VornUVLoop* inner, const VornUVLoop& outer) {
  double lo[2], hi[2];
  boxOf(outer, lo, hi);
  std::vector<VornUVNode>& h = inner->nodes;
  for (int a = 0; a < 2; ++a) {
    if (period[a] <= 0) continue;
    double mn = h[0].uv[a];
    for (const VornUVNode& n : h) mn = std::min(mn, n.uv[a]);
    const double shift = period[a] * std::ceil((lo[a] - mn) / period[a] - 1e-9);
    for (VornUVNode& n : h) n.uv[a] += shift;
  }
  for (const VornUVNode& n : h) {
    for (int a = 0; a < 2; ++a) {
      if (period[a] > 0 && (n.uv[a] < lo[a] - 1e-9 || n.uv[a] > hi[a] + 1e-9)) {
        return fail("a hole crosses the face's seam and cannot be kept");
      }
    }
  }
  // Outside the outer boundary the even-odd rule would make the hole an island of the face.
  if (!polygonContains(outer, h[0].uv)) {
    // The outer loop inside a hole is how loops nest when the face's sense is the contrary of what its
    // loops say (a plane with holes written facing the wrong way): the dispatch tries the other sense.
    if (polygonContains(*inner, outer.nodes[0].uv)) fellBack = true;
    // Within the outer loop's box, a hole found outside it is as likely its vertices placed too
    // loosely to tell the loops apart (a ring thinner than the solve's reach): a clash.
    const double* at = h[0].uv;
    if (at[0] >= lo[0] && at[0] <= hi[0] && at[1] >= lo[1] && at[1] <= hi[1]) boundaryClash = true;
    return fail("a hole lies outside the face's outer loop");
  }
  return true;
}

// No outer loop: the boundary runs along the parameter bounds; sides that close share vertices,
// singular sides are one vertex, open sides have their own.
bool VornUVFaceter::boundaryFromParameterBounds(std::vector<VornUVLoop>* holes, const double* cut) {
  if (!surface->isBounded()) {
    VornString name;
    if (input->builder) mesh->getFaceName(&name, input->builder->info->faceIndex);
    const char* text = name.text() ? name.text() : "";
    if (text[0] == '#') vorn_warning(vorn_errors(), "Have unbounded face on infinite surface: %s", text);
    else vorn_warning(vorn_errors(), "Have unbounded face on infinite surface (no STEP object)");
    return fail("unbounded face on an infinite surface");
  }
  double lo[2] = {surface->getUMin(), surface->getVMin()};
  double hi[2] = {surface->getUMax(), surface->getVMax()};
  for (int a = 0; a < 2; ++a) {
    if (period[a] > 0) {
      lo[a] = cut[a];
      hi[a] = lo[a] + period[a];
    }
  }
  if (!boundsFitFace(*holes, lo, hi)) return fail(kNeedsMoreSamples);
  // Corners, counter-clockwise: (lo,lo) (hi,lo) (hi,hi) (lo,hi); sides 4, 2, 8, 1 in that order.
  const double corner[4][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}};
  const int sideOf[4] = {kVornSideVMin, kVornSideUMax, kVornSideVMax, kVornSideUMin};
  bool singular[4];
  int32_t poleVertex[4] = {-1, -1, -1, -1};
  for (int s = 0; s < 4; ++s) {
    singular[s] = surface->isSingularity(sideOf[s], tol);
    if (singular[s]) poleVertex[s] = newVertex(corner[s]);
  }
  // Corner vertices: a corner on a singular side is its pole; corners of closed directions are
  // shared; where the sides do not meet (an open direction) each corner is its own vertex.
  int32_t cornerVertex[4];
  for (int c = 0; c < 4; ++c) {
    const int before = (c + 3) % 4;  // side ending at corner c
    if (singular[c]) cornerVertex[c] = poleVertex[c];
    else if (singular[before]) cornerVertex[c] = poleVertex[before];
    else cornerVertex[c] = -2;
  }
  for (int c = 0; c < 4; ++c) {
    if (cornerVertex[c] != -2) continue;
    const int utwin = (c == 0 ? 1 : c == 1 ? 0 : c == 2 ? 3 : 2);
    if (period[0] > 0 && cornerVertex[utwin] >= 0) {
      cornerVertex[c] = cornerVertex[utwin];
      continue;
    }
    const int vtwin = (c == 0 ? 3 : c == 3 ? 0 : c == 1 ? 2 : 1);
    if (period[1] > 0 && cornerVertex[vtwin] >= 0) {
      cornerVertex[c] = cornerVertex[vtwin];
      continue;
    }
    if (period[0] > 0 && period[1] > 0 && cornerVertex[(c + 2) % 4] >= 0) {
      cornerVertex[c] = cornerVertex[(c + 2) % 4];
      continue;
    }
    cornerVertex[c] = newVertex(corner[c]);
  }
  VornUVLoop outer;
  // Side 8 runs side 4's samples backwards when v closes, side 1 side 2's when u closes.
  std::vector<VornUVNode> samples[4];
  for (int s = 0; s < 4; ++s) {
    VornUVNode n;
    n.uv[0] = corner[s][0];
    n.uv[1] = corner[s][1];
    n.vertex = cornerVertex[s];
    outer.nodes.push_back(n);
    const double* a = corner[s];
    const double* b = corner[(s + 1) % 4];
    // A singular side is one constrained edge between the pole's two points: the triangles on
    // it collapse and drop out, those beside it fan around the pole.
    if (singular[s]) continue;
    const int twin = s - 2;
    const bool closes = twin >= 0 && period[(s == 2) ? 1 : 0] > 0 && !singular[twin];
    if (closes) {
      const int fixed = (s == 2) ? 1 : 0;
      for (auto it = samples[twin].rbegin(); it != samples[twin].rend(); ++it) {
        VornUVNode m = *it;
        m.uv[fixed] = a[fixed];
        outer.nodes.push_back(m);
      }
      continue;
    }
    if (!sampleSide(&samples[s], a, b)) {
      if (sideTooLong || samples[s].size() >= kMaxSamples) return fail(kNeedsMoreSamples);
      return fail("a parameter side of the surface cannot be sampled");
    }
    outer.nodes.insert(outer.nodes.end(), samples[s].begin(), samples[s].end());
  }
  polys.push_back(outer);
  return keepHoles(holes);
}

bool VornUVFaceter::boundsFitFace(const std::vector<VornUVLoop>& holes, const double* lo, const double* hi) {
  if (!holes.empty() || mesh->options.sampling != 1) return true;
  double pa[3], pm[3], pb[3];
  const double a[2] = {lo[0], lo[1]}, m[2] = {0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1])}, b[2] = {hi[0], hi[1]};
  if (!surface->eval(pa, a) || !surface->eval(pm, m) || !surface->eval(pb, b)) return true;
  if (spanSamplesAtLeast(a, pa, m, pm) + spanSamplesAtLeast(m, pm, b, pb) < kForeseenDiagonalSamples) return true;
  VornUVSampler look(surface, tol, mesh->options.normalCosine);
  look.maxSamples = static_cast<uint64_t>(kMaxRefinePoints);
  const double box[4] = {lo[0], lo[1], hi[0], hi[1]};
  return look.foresees(box);
}

bool VornUVFaceter::chordFits(const double* ea, const double* eb, const double* em) const {
  for (int k = 0; k < 3; ++k) {
    if (em[k] < std::min(ea[k], eb[k]) - tol || em[k] > std::max(ea[k], eb[k]) + tol) return false;
  }
  double d[3], w[3];
  vorn_vec3_diff(d, eb, ea);
  vorn_vec3_diff(w, em, ea);
  const double dd = vorn_vec3_dot(d, d);
  const double t = dd > 0 ? vorn_vec3_dot(w, d) / dd : 0.0;
  if (t < 0.0 || t > 1.0) return false;
  const double foot[3] = {ea[0] + t * d[0], ea[1] + t * d[1], ea[2] + t * d[2]};
  return vorn_pt3_distance(foot, em) < tol;
}

bool VornUVFaceter::sampleSideSpan(std::vector<VornUVNode>* out, const double* a, const double* pa, const double* b,
                                   const double* pb, int depth) {
  if (depth > kMaxSideDepth || out->size() >= kMaxSamples) return false;
  const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
  double pm[3];
  if (!surface->eval(pm, m)) return false;
  if (chordFits(pa, pb, pm)) return true;
  if (!sampleSideSpan(out, a, pa, m, pm, depth + 1)) return false;
  VornUVNode node;
  node.uv[0] = m[0];
  node.uv[1] = m[1];
  node.vertex = mesh->addVertex(pm);
  out->push_back(node);
  return sampleSideSpan(out, m, pm, b, pb, depth + 1);
}

double VornUVFaceter::spanSamplesAtLeast(const double* a, const double* pa, const double* b, const double* pb) const {
  const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
  double pm[3], d[3], w[3];
  if (!surface->eval(pm, m)) return 0.0;
  vorn_vec3_diff(d, pb, pa);
  vorn_vec3_diff(w, pm, pa);
  const double dd = vorn_vec3_dot(d, d);
  const double t = dd > 0 ? std::min(1.0, std::max(0.0, vorn_vec3_dot(w, d) / dd)) : 0.0;
  const double foot[3] = {pa[0] + t * d[0], pa[1] + t * d[1], pa[2] + t * d[2]};
  return std::sqrt(vorn_pt3_distance(foot, pm) / tol);
}

bool VornUVFaceter::sampleSide(std::vector<VornUVNode>* out, const double* a, const double* b) {
  double pa[3], pb[3], pm[3];
  const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
  if (!surface->eval(pa, a) || !surface->eval(pb, b) || !surface->eval(pm, m)) return false;
  out->clear();
  sideTooLong = spanSamplesAtLeast(a, pa, m, pm) + spanSamplesAtLeast(m, pm, b, pb) > static_cast<double>(kMaxSamples);
  if (sideTooLong) return false;
  if (!sampleSideSpan(out, a, pa, m, pm, 1)) return false;
  VornUVNode node;
  node.uv[0] = m[0];
  node.uv[1] = m[1];
  node.vertex = mesh->addVertex(pm);
  out->push_back(node);
  return sampleSideSpan(out, m, pm, b, pb, 1);
}

bool VornUVFaceter::closeBetweenPoles(std::vector<VornUVLoop>* holes) {
  if (period[0] <= 0 || period[1] > 0) return false;
  if (!surface->isSingularity(kVornSideVMin, 1e-20) || !surface->isSingularity(kVornSideVMax, 1e-20)) return false;
  double cut[2] = {0.0, 0.0};
  if (!cutAvoiding(*holes, 0, surface->getUMin(), &cut[0])) return false;
  return boundaryFromParameterBounds(holes, cut);
}

// A side of the parameter bounds that is neither joined to its opposite side nor a pole.
bool VornUVFaceter::hasOpenSide() const {
  const int sides[2][2] = {{kVornSideUMin, kVornSideUMax}, {kVornSideVMin, kVornSideVMax}};
  for (int a = 0; a < 2; ++a) {
    if (period[a] > 0) continue;
    for (int side : sides[a]) {
      if (!surface->isSingularity(side, tol)) return true;
    }
  }
  return false;
}

// Places every hole inside the outer polygon and keeps it.
bool VornUVFaceter::keepHoles(std::vector<VornUVLoop>* holes) {
  for (VornUVLoop& h : *holes) {
    if (!placeInside(&h, polys[0])) return false;
    polys.push_back(h);
  }
  return true;
}

// The side a loop round the surface stands for when the face lies to its left in the face's turning
// sense (counterclockwise in (u, v) when orient is positive).
int VornUVFaceter::faceSide(const VornUVLoop& loop) const { return orient > 0 ? loop.side : oppositeSide(loop.side); }

// Makes node start the first of an unwrapped wrapping loop: the nodes before it move one period on,
// so the loop stays continuous (also through its pole copies); answers the loop's way, +1 when it
// runs towards higher parameter.
int VornUVFaceter::rotateWrapped(VornUVLoop* loop, size_t start) {
  const int axis = (loop->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int way = (loop->side == kVornSideVMin || loop->side == kVornSideUMax) ? 1 : -1;
  std::vector<VornUVNode>& p = loop->nodes;
  for (size_t i = 0; i < start; ++i) p[i].uv[axis] += way * period[axis];
  std::rotate(p.begin(), p.begin() + static_cast<long>(start), p.end());
  return way;
}

// The wrapping loop a starts where the holes leave most room (without holes, at its node nearest to
// the side it closes against, so the bridge there crosses no part of the loop: a loop through one
// pole closed at the other) and is unwrapped from there; poly gets it and closeA, its first node
// one period on, where the closing side begins.
bool VornUVFaceter::startWrapped(VornUVLoop* a, const std::vector<VornUVLoop>& holes, double towards,
                                 VornUVLoop* poly, VornUVNode* closeA, int* way) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const double p = period[axis];
  double cut = a->nodes[0].uv[axis];
  cutAvoiding(holes, axis, cut, &cut);
  size_t start = 0;
  double bestD = 1e300;
  for (size_t i = 0; i < a->nodes.size(); ++i) {
    const double d = (holes.empty() && !undefined(towards)) ? std::fabs(a->nodes[i].uv[1 - axis] - towards)
                                                            : std::fabs(std::remainder(a->nodes[i].uv[axis] - cut, p));
    if (d < bestD) bestD = d, start = i;
  }
  *way = rotateWrapped(a, start);
  *poly = *a;
  *closeA = a->nodes.front();
  closeA->uv[axis] += *way * p;
  poly->nodes.push_back(*closeA);
  return true;
}

// Closes poly (a, then closeA) through the closing side c by a bridge run once each way, the two
// runs one period apart on the same vertices; the polygon closes on a's first node.
bool VornUVFaceter::closeWrapped(VornUVLoop* poly, const VornUVNode& closeA, const VornUVLoop& c,
                                 std::vector<VornUVLoop>* holes) {
  const VornUVNode aFront = poly->nodes.front();
  VornUVLink bridge;
  appendLink(poly, closeA.uv, c.nodes.front().uv, &bridge, false);
  poly->nodes.insert(poly->nodes.end(), c.nodes.begin(), c.nodes.end());
  appendLink(poly, c.nodes.back().uv, aFront.uv, &bridge, true);
  polys.push_back(*poly);
  return keepHoles(holes);
}

// Two loops winding round the surface in opposite senses: the band between them.
bool VornUVFaceter::joinBand(VornUVLoop* a, VornUVLoop* b, std::vector<VornUVLoop>* holes) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int other = 1 - axis;
  const double p = period[axis];
  double aLo = 1e300, aHi = -1e300, bLo = 1e300, bHi = -1e300;
  for (const VornUVNode& n : a->nodes) aLo = std::min(aLo, n.uv[other]), aHi = std::max(aHi, n.uv[other]);
  for (const VornUVNode& n : b->nodes) bLo = std::min(bLo, n.uv[other]), bHi = std::max(bHi, n.uv[other]);
  // Across the other direction, when it closes too (a torus), two loops bound two bands: the face's
  // lies on a's face side, so b moves by whole periods to that side of a.
  if (period[other] > 0) {
    const int aSide = faceSide(*a);
    const bool faceAbove = aSide == kVornSideVMin || aSide == kVornSideUMin;
    const double q = period[other];
    const double k = faceAbove ? std::ceil((aLo - bHi) / q) : -std::ceil((bLo - aHi) / q);
    if ((faceAbove && bHi < aLo) || (!faceAbove && bLo > aHi)) {
      for (VornUVNode& n : b->nodes) n.uv[other] += k * q;
      bLo += k * q, bHi += k * q;
    }
  }
  const bool bAbove = bLo + bHi > aLo + aHi;
  const int wb = (b->side == kVornSideVMin || b->side == kVornSideUMax) ? 1 : -1;
  // The bridge first runs where the holes leave most room, from a's node there to b's nearest. A loop
  // that bulges back along the axis (a flat cut into a sphere next to the band's bottom circle) can
  // lie across that bridge; it then runs from a's node nearest b to b's node nearest a, which crosses
  // neither loop wherever a strip of the other parameter lies between them. Holes that together span
  // every position round the surface block both: a slanting bridge is searched between them.
  const VornUVLoop aGiven = *a, bGiven = *b;
  const std::vector<VornUVLoop> noHoles;
  std::vector<const VornUVLoop*> noPaths;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt) *a = aGiven, *b = bGiven;
    VornUVLoop poly;
    VornUVNode closeA;
    int wa = 0;
    const double towards = attempt ? (bAbove ? bLo : bHi) : kVornUnset;
    if (!startWrapped(a, attempt ? noHoles : *holes, towards, &poly, &closeA, &wa)) return false;
    if (wb == wa) return fail("two loops wind around the surface the same way");
    // The far boundary, run from its start near closeA to one period back.
    size_t j = 0;
    double bestD = 1e300;
    for (size_t i = 0; i < b->nodes.size(); ++i) {
      const double d = attempt ? std::fabs(b->nodes[i].uv[other] - (bAbove ? aHi : aLo))
                               : std::fabs(std::remainder(b->nodes[i].uv[axis] - closeA.uv[axis], p));
      if (d < bestD) bestD = d, j = i;
    }
    rotateWrapped(b, j);
    const double shift = p * std::round((closeA.uv[axis] - b->nodes[0].uv[axis]) / p);
    for (VornUVNode& n : b->nodes) n.uv[axis] += shift;
    VornUVLoop c = *b;
    VornUVNode closeB = b->nodes.front();
    closeB.uv[axis] -= wa * p;
    c.nodes.push_back(closeB);
    if (!attempt && vorn_uv_segment_crosses(closeA.uv, c.nodes.front().uv, {&poly, &c}, *holes, axis, p)) continue;
    if (attempt && !holes->empty() && vorn_uv_segment_crosses(closeA.uv, c.nodes.front().uv, noPaths, *holes, axis, p)) {
      size_t ia = 0, ib = 0;
      if (slantedBridge(aGiven, bGiven, wa, *holes, axis, &ia, &ib)) {
        *a = aGiven, *b = bGiven;
        wa = rotateWrapped(a, ia);
        poly = *a;
        closeA = a->nodes.front();
        closeA.uv[axis] += wa * p;
        poly.nodes.push_back(closeA);
        rotateWrapped(b, ib);
        const double slantShift = p * std::round((closeA.uv[axis] - b->nodes[0].uv[axis]) / p);
        for (VornUVNode& n : b->nodes) n.uv[axis] += slantShift;
        c = *b;
        closeB = b->nodes.front();
        closeB.uv[axis] -= wa * p;
        c.nodes.push_back(closeB);
      }
    }
    return closeWrapped(&poly, closeA, c, holes);
  }
  return false;
}

// A bridge from a node of a to a node of b, each loop as given (unwrapped, a running the way wa),
// that crosses neither loop nor any hole, b's node taken within half a period of a's. Tries a fixed
// number of nodes spread along each loop, so that a band of any size costs a bounded number of
// crossing tests, each linear in its loops.
bool VornUVFaceter::slantedBridge(const VornUVLoop& a, const VornUVLoop& b, int wa, const std::vector<VornUVLoop>& holes,
                                  int axis, size_t* ia, size_t* ib) const {
  constexpr size_t kTries = 24;
  const double p = period[axis];
  // Each loop closed round its period, as the polygon runs it.
  VornUVLoop aRound = a, bRound = b;
  VornUVNode aEnd = a.nodes.front(), bEnd = b.nodes.front();
  aEnd.uv[axis] += wa * p;
  bEnd.uv[axis] -= wa * p;
  aRound.nodes.push_back(aEnd);
  bRound.nodes.push_back(bEnd);
  const std::vector<const VornUVLoop*> paths = {&aRound, &bRound};
  const size_t na = a.nodes.size(), nb = b.nodes.size();
  double best = 1e300;
  for (size_t s = 0; s < std::min(kTries, na); ++s) {
    const size_t i = s * na / std::min(kTries, na);
    double from[2] = {a.nodes[i].uv[0], a.nodes[i].uv[1]};
    for (size_t t = 0; t < std::min(kTries, nb); ++t) {
      const size_t j = t * nb / std::min(kTries, nb);
      double to[2] = {b.nodes[j].uv[0], b.nodes[j].uv[1]};
      to[axis] += p * std::round((from[axis] - to[axis]) / p);
      const double length = std::hypot(to[0] - from[0], (to[1] - from[1]) * vScale);
      if (length >= best || vorn_uv_segment_crosses(from, to, paths, holes, axis, p)) continue;
      best = length, *ia = i, *ib = j;
    }
  }
  return best < 1e300;
}

// One loop winding round the surface, closed against the pole on its face side: a meridian bridge
// from the loop's start to the pole; the pole's side takes copies of the pole's vertex.
bool VornUVFaceter::closeAtPole(VornUVLoop* a, const VornUVNode& pole, std::vector<VornUVLoop>* holes) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int other = 1 - axis;
  VornUVLoop poly;
  VornUVNode closeA;
  int wa = 0;
  if (!startWrapped(a, *holes, pole.uv[other], &poly, &closeA, &wa)) return false;
  VornUVLoop c;
  VornUVNode n0, n1;
  n0.uv[axis] = closeA.uv[axis];
  n1.uv[axis] = a->nodes.front().uv[axis];
  n0.uv[other] = n1.uv[other] = pole.uv[other];
  n0.vertex = n1.vertex = pole.vertex;
  c.nodes.push_back(n0);
  c.nodes.push_back(n1);
  return closeWrapped(&poly, closeA, c, holes);
}

// One loop winding round the surface with no pole vertex given: the singular side on its face side
// closes it, at a loop vertex already there or a new one.
bool VornUVFaceter::closeAtSingularSide(VornUVLoop* a, std::vector<VornUVLoop>* holes) {
  const int axis = (a->side & (kVornSideVMin | kVornSideVMax)) ? 0 : 1;
  const int other = 1 - axis;
  // The face runs from a to the opposite of the side a stands for.
  const int side = oppositeSide(faceSide(*a));
  if (!surface->isSingularity(side, tol)) {
    // A loop through a pole taken the wrong way round seems to wind around the surface towards its
    // open side; with the other sense it closes at the pole, so the dispatch is asked to retry.
    if (a->throughPole || surface->isSingularity(oppositeSide(side), tol)) fellBack = true;
    return fail("a loop winds around the surface with no pole to close it");
  }
  VornUVNode pole;
  surface->getSideParam(pole.uv, side);
  if (undefined(pole.uv[other])) return fail("the surface gives no parameter of its pole");
  double uv[2], x[3];
  uv[axis] = a->nodes[0].uv[axis];
  uv[other] = pole.uv[other];
  if (!surface->eval(x, uv)) return fail("the surface gives no point at its pole");
  for (const VornUVLoop& l : loops) {
    for (const VornUVNode& n : l.nodes) {
      double q[3];
      mesh->getVertex(q, n.vertex);
      if (vorn_pt3_distance(q, x) < tol) pole.vertex = n.vertex;
    }
  }
  if (pole.vertex < 0) pole.vertex = mesh->addVertex(x);
  return closeAtPole(a, pole, holes);
}

// The loop of the largest parameter area encloses the others: it runs the face's way round (unless
// the outer boundary is the surface's own) and every other loop the opposite way.
void VornUVFaceter::orientByNesting(std::vector<VornUVLoop>* closedLoops, bool implicitOuter) const {
  size_t outer = 0;
  for (size_t i = 1; i < closedLoops->size(); ++i) {
    if (std::fabs(signedArea((*closedLoops)[i])) > std::fabs(signedArea((*closedLoops)[outer]))) outer = i;
  }
  for (size_t i = 0; i < closedLoops->size(); ++i) {
    VornUVLoop& loop = (*closedLoops)[i];
    const double way = (i == outer && !implicitOuter) ? 1.0 : -1.0;
    if (signedArea(loop) * orient * way < 0) std::reverse(loop.nodes.begin(), loop.nodes.end());
  }
}

int VornUVFaceter::joinLoops() {
  std::vector<VornUVLoop> closedLoops, wraps[2];
  for (VornUVLoop& loop : loops) {
    if (!countPeriods(&loop)) {
      bool defined[2] = {false, false};
      for (const VornUVNode& n : loop.nodes) defined[0] |= !undefined(n.uv[0]), defined[1] |= !undefined(n.uv[1]);
      if (!defined[0] || !defined[1]) return fail("a loop has no defined parameters");
      return fail("a loop winds around the surface in both directions or more than once");
    }
    unwrapLoop(&loop);
    if (!spreadStuckRuns(&loop)) return fail("every vertex of a loop has one parameter point");
    unfoldSpikes(&loop);
    if (!unrollPoles(&loop)) return fail("a loop has no defined parameters");
    if (loop.side & (kVornSideVMin | kVornSideVMax)) wraps[0].push_back(loop);
    else if (loop.side) wraps[1].push_back(loop);
    else closedLoops.push_back(loop);
  }
  if (!wraps[0].empty() && !wraps[1].empty()) return fail("loops wind around the surface in both directions");
  const VornMeshFaceInfo* info = input->builder ? input->builder->info : nullptr;
  if (info && info->loopsUnoriented && wraps[0].empty() && wraps[1].empty()) {
    orientByNesting(&closedLoops, info->implicitOuter);
  }
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<VornUVLoop>& w = wraps[axis];
    if (w.empty()) continue;
    for (const VornUVLoop& loop : closedLoops) {
      if (signedArea(loop) * orient > 0) {
        // Between two loops round the surface a closed loop can only be a hole: one running the outer
        // way says the face's sense is the contrary of its loops, and the dispatch tries the other.
        if (w.size() == 2) fellBack = true;
        vorn_message(vorn_errors(), "Have outer and partial edge - not yet implemented\n");
        return fail("an outer loop and a loop around the surface bound one face");
      }
    }
    if (w.size() > 2) return fail("more than two loops wind around the surface");
    if (w.size() == 2) return joinBand(&w[0], &w[1], &closedLoops);
    for (const VornUVNode& pole : poles) {
      if (undefined(pole.uv[axis])) return closeAtPole(&w[0], pole, &closedLoops);
    }
    return closeAtSingularSide(&w[0], &closedLoops);
  }
  int outer = -1;
  for (size_t i = 0; i < closedLoops.size(); ++i) {
    if (signedArea(closedLoops[i]) * orient > 0) {
      if (outer >= 0) {
        // Outer loops inside a hole are holes inside the outer loop with the face's sense turned
        // against its loops: the dispatch tries the other sense.
        for (const VornUVLoop& hole : closedLoops) {
          if (signedArea(hole) * orient < 0 && polygonContains(hole, closedLoops[i].nodes[0].uv)) fellBack = true;
        }
        return fail("the face has two outer loops");
      }
      outer = static_cast<int>(i);
    }
  }
  if (outer >= 0) {
    polys.push_back(closedLoops[static_cast<size_t>(outer)]);
    closedLoops.erase(closedLoops.begin() + outer);
    return keepHoles(&closedLoops) ? 1 : 0;
  }
  if (!closedLoops.empty() && closeBetweenPoles(&closedLoops)) return 1;
  if (!polys.empty()) {
    // The boundary between the poles is the parameter bounds: its failure is the fall-back's.
    fellBack = true;
    return 0;
  }
  // On an infinite surface the fall-back below has no bounds to take: a loop that crosses itself
  // (a bow-tie, which runs neither way round) is what is wrong with the face.
  if (!surface->isBounded()) {
    for (const VornUVLoop& loop : closedLoops) {
      if (vorn_uv_loop_crosses_itself(loop)) return fail("a loop of the face crosses itself");
    }
  }
  // Fall-back: the parameter bounds with every loop as a hole; a failure from here on asks the
  // dispatch to retry with the other sense.
  fellBack = true;
  // A face's edges bound it: loops whose senses are stated, all running as holes on a surface with an
  // open side, would leave that side a boundary of no edge. They were written against the face's
  // sense (a face cut from a spline written over more than the face), which the retry turns.
  if (!closedLoops.empty() && !(info && info->loopsUnoriented) && surface->isBounded() && hasOpenSide()) {
    return fail("every loop is a hole and the surface has an open side");
  }
  double cut[2] = {surface->getUMin(), surface->getVMin()};
  for (int a = 0; a < 2; ++a) {
    if (period[a] > 0) cutAvoiding(closedLoops, a, cut[a], &cut[a]);
  }
  return boundaryFromParameterBounds(&closedLoops, cut) ? 1 : 0;
}

// ---- sampling and triangulation ----

// Even-odd inside test against every polygon.
bool VornUVFaceter::inside(double u, double v) const { return grid.contains(u, v); }

double VornUVFaceter::boundaryDistance(double u, double v, double limit) const { return grid.distance(u, v, limit); }

// On a face cut from a small part of a wildly curved surface, splitting the cells outside its loops
// would be most of the sampling's work.
// A cell wholly inside them has only inside cells within it, which are then not tested again.
VornUVSampler::Place VornUVFaceter::placeOfCell(double ua, double va, double ub, double vb) const {
  const double uc = 0.5 * (ua + ub), vc = 0.5 * (va + vb), reach = 0.5 * std::hypot(ub - ua, (vb - va) * vScale);
  if (grid.within(uc, vc, reach)) return VornUVSampler::kAcross;
  return inside(uc, vc) ? VornUVSampler::kInside : VornUVSampler::kOutside;
}

bool VornUVFaceter::cellOutsideLoops(double ua, double va, double ub, double vb) const {
  return placeOfCell(ua, va, ub, vb) == VornUVSampler::kOutside;
}

// Cells over the polygons' box, halved while the middle of a side strays from its chord or the
// middle of the cell from its corners' mean by more than the tolerance. A cell is halved only
// across the way it bends (a cylinder's cells stay long along its straight lines), and when only
// its middle strays, across the way that bends most, so both ways end near the tolerance; a
// twist with straight sides halves both ways.
void VornUVFaceter::sampleCell(uint64_t i, uint64_t j, uint64_t su, uint64_t sv, int depth) {
  const VornLatticeLines& lines = latticeLines;
  const double u0 = lines.at(0, static_cast<double>(i)), u1 = lines.at(0, static_cast<double>(i + su));
  const double v0 = lines.at(1, static_cast<double>(j)), v1 = lines.at(1, static_cast<double>(j + sv));
  bool splitU = false, splitV = false;
  if (sampledKeys.size() >= kMaxSamples) {
    overBudget = true;
    return;
  }
  // A cell wholly outside the loops would only give samples that are dropped below.
  if (cellOutsideLoops(u0, v0, u1, v1)) return;
  const double uc = 0.5 * (u0 + u1), vc = 0.5 * (v0 + v1);
  if ((su > 1 || sv > 1) && depth < 2 * kMaxCellDepth) {
    double c[4][3], m[3], e[3], avg[3];
    surface->evalUV(c[0], u0, v0);
    surface->evalUV(c[1], u1, v0);
    surface->evalUV(c[2], u1, v1);
    surface->evalUV(c[3], u0, v1);
    surface->evalUV(m, uc, vc);
    for (int k = 0; k < 3; ++k) avg[k] = 0.25 * (c[0][k] + c[1][k] + c[2][k] + c[3][k]);
    const double centre = vorn_pt3_distance(m, avg);
    // Sides 0 and 2 run along u, 1 and 3 along v.
    const double mids[4][2] = {{uc, v0}, {u1, vc}, {uc, v1}, {u0, vc}};
    double along[2] = {0.0, 0.0};
    for (int s = 0; s < 4; ++s) {
      surface->evalUV(e, mids[s][0], mids[s][1]);
      vorn_pt3_midpoint(avg, c[s], c[(s + 1) % 4]);
      along[s & 1] = std::max(along[s & 1], vorn_pt3_distance(e, avg));
    }
    splitU = along[0] > tol;
    splitV = along[1] > tol;
    if (centre > tol && !splitU && !splitV) {
      if (along[0] < 0.25 * centre && along[1] < 0.25 * centre) {
        splitU = splitV = true;
      } else {
        (along[0] >= along[1] ? splitU : splitV) = true;
      }
    }
    // Long thin cells give the triangulation long thin triangles whose sides cross several
    // neighbouring columns and stray; a cell stays within kMaxCellAspect of square.
    if (splitU != splitV) {
      const double lu = u1 - u0, lv = (v1 - v0) * vScale;
      if (splitU && lv > kMaxCellAspect * 0.5 * lu) splitV = true;
      if (splitV && lu > kMaxCellAspect * 0.5 * lv) splitU = true;
    }
    // A way already at the lattice's finest halves the other way instead.
    if (splitU && su < 2) splitU = false, splitV = sv > 1;
    if (splitV && sv < 2) splitV = false, splitU = splitU || su > 1;
  }
  if (splitU || splitV) {
    uint64_t hu = splitU ? su / 2 : su, hv = splitV ? sv / 2 : sv;
    // A cell across a crease line is split on it, not at its middle (see lattice_lines.h).
    uint64_t line = 0;
    if (lines.creaseWithin(0, i, i + su, &line)) splitU = true, hu = line - i;
    if (lines.creaseWithin(1, j, j + sv, &line)) splitV = true, hv = line - j;
    const uint64_t restU = splitU ? su - hu : su, restV = splitV ? sv - hv : sv;
    sampleCell(i, j, hu, hv, depth + 1);
    if (splitU) sampleCell(i + hu, j, restU, hv, depth + 1);
    if (splitV) sampleCell(i, j + hv, hu, restV, depth + 1);
    if (splitU && splitV) sampleCell(i + hu, j + hv, restU, restV, depth + 1);
    return;
  }
  const double spacing = std::min(u1 - u0, (v1 - v0) * vScale);
  const uint64_t corners[4][2] = {{i, j}, {i + su, j}, {i, j + sv}, {i + su, j + sv}};
  for (const auto& k : corners) {
    const uint64_t key = k[0] * (lattice + 1) + k[1];
    sampledKeys.push_back(key);
    // A small fixed nudge per lattice point keeps three samples from lying exactly on one line,
    // which the triangulator can leave as a zero-area triangle. The key is mixed through a full
    // finaliser: a plain multiplication nudges evenly spaced keys by evenly spaced amounts, which
    // puts them back on one line. A point on a crease line stays on it.
    const uint64_t h = vorn_mix_bits(key + 0x9E3779B97F4A7C15ull) >> 40;
    const double ju = lines.crease(0, k[0]) ? 0.0 : (static_cast<double>(h & 0xfff) / 4096.0 - 0.5) * 0.25;
    const double jv = lines.crease(1, k[1]) ? 0.0 : (static_cast<double>((h >> 12) & 0xfff) / 4096.0 - 0.5) * 0.25;
    const double u = lines.at(0, static_cast<double>(k[0]) + ju), v = lines.at(1, static_cast<double>(k[1]) + jv);
    interior.push_back(u);
    interior.push_back(v);
    interiorSpacing.push_back(spacing);
  }
}

void VornUVFaceter::sampleLattice() {
  grid.build(polys, vScale);
  lattice = static_cast<uint64_t>(kBaseCells) << kMaxCellDepth;
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, nullptr);
  latticeLines.build(box, lattice, creases.empty() ? nullptr : &creases);
  const uint64_t base = lattice / kBaseCells;
  for (uint64_t i = 0; i < static_cast<uint64_t>(kBaseCells); ++i) {
    for (uint64_t j = 0; j < static_cast<uint64_t>(kBaseCells); ++j) sampleCell(i * base, j * base, base, base, 0);
  }
  // A lattice corner shared by neighbouring cells is one sample; only those inside the loops stay.
  {
    std::unordered_set<uint64_t> seen;
    std::vector<double> kept, keptSpacing;
    for (size_t k = 0; k < sampledKeys.size(); ++k) {
      if (!seen.insert(sampledKeys[k]).second) continue;
      if (!inside(interior[2 * k], interior[2 * k + 1])) continue;
      kept.push_back(interior[2 * k]);
      kept.push_back(interior[2 * k + 1]);
      keptSpacing.push_back(interiorSpacing[k]);
    }
    interior.swap(kept);
    interiorSpacing.swap(keptSpacing);
  }
  // Points too near the boundary would split its constraints or make slivers.
  std::vector<double> kept, clearance;
  for (size_t k = 0; k < interiorSpacing.size(); ++k) {
    const double limit = 0.3 * interiorSpacing[k];
    if (boundaryDistance(interior[2 * k], interior[2 * k + 1], limit) > limit) {
      kept.push_back(interior[2 * k]);
      kept.push_back(interior[2 * k + 1]);
      clearance.push_back(limit);
    }
  }
  interior.swap(kept);
  if (!overBudget) addPoleCaps(clearance);
}

// The loops' links in the plane with their ends in space and how far their middles sag off the
// surface; links at a pole (one vertex at both ends) lie on it.
const VornChordClearance& VornUVFaceter::loopChords() {
  chordClearance.clear();
  std::vector<double> at;
  for (const VornUVLoop& poly : polys) {
    const std::vector<VornUVNode>& p = poly.nodes;
    const size_t m = p.size();
    at.assign(3 * m, 0.0);
    std::vector<char> placed(m, 0);
    mesh->lock();
    const uint32_t vertexCount = mesh->vertices.count() / 3;
    for (size_t i = 0; i < m; ++i) {
      const int32_t v = p[i].vertex;
      if (v < 0 || static_cast<uint32_t>(v) >= vertexCount) continue;
      std::copy_n(&mesh->vertices[3 * static_cast<uint32_t>(v)], 3, &at[3 * i]);
      placed[i] = 1;
    }
    mesh->unlock();
    for (size_t i = 0; i < m; ++i) {
      const size_t j = i + 1 == m ? 0 : i + 1;
      if (!placed[i] || !placed[j] || p[i].vertex == p[j].vertex || p[i].isPole() || p[j].isPole()) continue;
      double middle[2] = {0.5 * (p[i].uv[0] + p[j].uv[0]), 0.5 * (p[i].uv[1] + p[j].uv[1])}, on[3], chord[3];
      unstretched(middle, middle);
      if (!surface->eval(on, middle)) continue;
      vorn_pt3_midpoint(chord, &at[3 * i], &at[3 * j]);
      chordClearance.add(p[i].uv, p[j].uv, &at[3 * i], &at[3 * j], vorn_pt3_distance(on, chord));
    }
  }
  return chordClearance;
}

// Samples where the domain needs interior points, and the v factor of the triangulation from the
// finest cell counts. Samples go in only where they lie inside the loops and clear of them: one on
// a boundary segment would split the neighbour face's edge there.
bool VornUVFaceter::sampleFlatCells() {
  // Few interior points leave ties between boundary points: every point goes into the
  // triangulation nudged by a tiny amount fixed by where it lies in the box, so four points on one
  // circle (a rectangle of edge points, a row of samples) are not a tie that the last bits of their
  // solved parameters decide, and a part gives the same triangles in any length unit. The loops
  // themselves are moved, so inside tests see what the triangulation sees; points at one parameter
  // point get one nudge and stay one point.
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, nullptr);
  if (box[2] > box[0] && box[3] > box[1]) {
    for (VornUVLoop& poly : polys) {
      for (VornUVNode& n : poly.nodes) nudge(n.uv, &creases);
    }
  }
  grid.build(polys, vScale);
  VornUVSampler sampler(surface, tol, mesh->options.normalCosine);
  // A cell wholly outside the loops gives no sample.
  sampler.placeCell = [this](double ua, double va, double ub, double vb) { return placeOfCell(ua, va, ub, vb); };
  sampler.keepCentre = [&](double u, double v) { return inside(u, v); };
  if (!creases.empty()) sampler.creases = &creases;
  // The samples are bounded by the cells tested, not by the points the refinement may add: a
  // sphere of radius 1 at a tolerance of 1e-6 takes 5.6 million samples and meshes soundly. Only
  // the look ahead is held to those points, as for a face without loops (boundsFitFace): a face
  // within loops foreseen to need more fails once its sampling is large enough to look ahead, not
  // after testing the most cells a sampling may (a hemisphere at 1e-7 of its size: 9 s, 800 MB).
  sampler.maxForeseenSamples = static_cast<uint64_t>(kMaxRefinePoints);
  if (!sampler.sample(box)) return fail(sampler.failure());
  // From here on the face lives in the plane of the triangulation: v is stretched band by band so
  // that the cells sampled there come out near square, and the loops, the box and the samples are
  // moved into it; the surface is evaluated through the map back.
  stretch.build(box[1], box[3], VornVStretch::bandsFor(sampler.cellsV), sampler.samples, sampler.cellSides,
                sampler.vFactor);
  for (VornUVLoop& poly : polys) {
    for (VornUVNode& n : poly.nodes) n.uv[1] = stretch.forward(n.uv[1]);
  }
  box[1] = stretch.lowImage(), box[3] = stretch.highImage();
  vScale = 1.0;
  grid.build(polys, vScale);
  const VornChordClearance& chords = loopChords();
  // The samples kept are moved down in their own array: a large face's samples are not copied
  // into fresh memory.
  interior.swap(sampler.samples);
  size_t kept = 0;
  for (size_t k = 0; k < interior.size() / 2; ++k) {
    const double v = interior[2 * k + 1];
    double uv[2] = {interior[2 * k], stretch.forward(v)};
    // The centre of a cell wholly inside the loops is at least half its shorter side from them.
    // One across them was kept inside the loops as they run between their points before the
    // stretch, which bends them a little: it is asked again as the triangulation will see it.
    const double limit =
        kSampleClearance * std::min(sampler.cellSides[2 * k], sampler.cellSides[2 * k + 1] * stretch.slopeAt(v));
    if (!sampler.insideCell[k] && (boundaryDistance(uv[0], uv[1], limit) <= limit || !inside(uv[0], uv[1]))) continue;
    // Cells finer than the loops' links (a surface sampled for its turn at a coarse tolerance)
    // leave samples nearer a link than it sags; only those of such cells within reach of the loops
    // are asked.
    // A centre of a cell inside the loops keeps half the cell's shorter side from them.
    const double spaceClearance = (sampler.insideCell[k] ? 0.5 : kSampleClearance) * sampler.cellSpans[k];
    if (chords.mayReach(spaceClearance)) {
      // How far that is in the plane, by the cell's own scale, twice over as a cell is not square
      // in space.
      const double reach = 2.0 * limit * chords.spaceReach() / (kSampleClearance * sampler.cellSpans[k]);
      double p[3];
      if (boundaryDistance(uv[0], uv[1], reach) <= reach && surface->evalUV(p, interior[2 * k], v) &&
          chords.tooNear(uv, p)) {
        continue;
      }
    }
    nudge(uv);
    interior[2 * kept] = uv[0];
    interior[2 * kept + 1] = uv[1];
    // The cell sides read last were at 2 k and 2 k + 1, at or past kept: the clearance takes their
    // place.
    sampler.cellSides[kept] = limit;
    ++kept;
  }
  interior.resize(2 * kept);
  addPoleCaps(sampler.cellSides);
  return true;
}

void VornUVFaceter::snapOntoCreases(VornUVLoop* loop, const VornUVCreases& creases) const {
  std::vector<VornUVNode>& nodes = loop->nodes;
  const size_t count = nodes.size();
  for (size_t i = 0; i < count; ++i) {
    VornUVNode& node = nodes[i];
    if (node.isPole() || node.vertex < 0) continue;
    for (int axis = 0; axis < 2; ++axis) {
      double line;
      const double reach = kCreaseSnap * (box[axis + 2] - box[axis]);
      if (!creases.lineNear(axis, node.uv[axis], reach, &line) || node.uv[axis] == line) continue;
      // Only where no neighbour lies between the node and the line (the loop keeps its order) and
      // the vertex lies on the surface there.
      const double lo = std::min(line, node.uv[axis]), hi = std::max(line, node.uv[axis]);
      bool between = false;
      for (size_t k : {(i + count - 1) % count, (i + 1) % count}) {
        const double x = nodes[k].uv[axis];
        between = between || (k != i && !nodes[k].isPole() && x > lo && x < hi);
      }
      if (between) continue;
      double uv[2] = {node.uv[0], node.uv[1]}, p[3];
      uv[axis] = line;
      mesh->getVertex(p, node.vertex);
      if (distanceAt(uv, p) <= kCreaseSnapShare * tol) node.uv[axis] = line;
    }
  }
}

void VornUVFaceter::nudge(double* uv, const VornUVCreases* creases) const {
  // A point on a crease line stays on it: moved off, the triangles beside it straddle the line.
  const double was[2] = {uv[0], uv[1]};
  nudge(uv);
  for (int axis = 0; axis < 2 && creases; ++axis) {
    if (creases->on(axis, was[axis])) uv[axis] = was[axis];
  }
}

void VornUVFaceter::nudge(double* uv) const {
  const double width = box[2] - box[0], height = box[3] - box[1];
  // The nearest point of a fine lattice of the box, the same in any length unit (rounding, not
  // flooring: round values such as a quarter of the box lie on the lattice, and noise must not
  // move them to the step below).
  const double place[2] = {roundHalfAway((uv[0] - box[0]) / width * kNudgeLattice),
                           roundHalfAway((uv[1] - box[1]) / height * kNudgeLattice)};
  // Far outside the box (or not a number) there is no lattice point to convert: no nudge.
  if (!(std::fabs(place[0]) < 0x1p62) || !(std::fabs(place[1]) < 0x1p62)) return;
  const uint64_t h = vorn_mix_bits(static_cast<uint64_t>(static_cast<int64_t>(place[0])) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<uint64_t>(static_cast<int64_t>(place[1])));
  uv[0] += kNudge * (static_cast<double>(h & 0xffffff) / 16777216.0 - 0.5) * width;
  uv[1] += kNudge * (static_cast<double>((h >> 24) & 0xffffff) / 16777216.0 - 0.5) * height;
}

// Beside a pole the parameter plane is no picture of the surface: the whole pole line is one point
// in space, so a triangle from the pole to two points at one u (a column of samples beside a seam
// that reaches the pole) stands on edge in space and lies folded over its neighbour. The polygon
// runs into the pole line and out of it along two sides across it (a seam, a meridian edge, a
// bridge); a row from the node below one end to the node below the other, sampled to the chord
// tolerance and constrained, closes a cap without samples, and the pole line gets a copy of the
// pole's vertex over every point of the row. The cap then holds only triangles of two rows: those
// with two copies collapse, the others are the pole's fan in space, each over its own column.
void VornUVFaceter::addPoleCaps(const std::vector<double>& clearance) {
  capRows.clear();
  const double size[2] = {box[2] - box[0], box[3] - box[1]};
  std::vector<char> dropped(interior.size() / 2, 0);
  bool changed = false;
  // The cap of the pole line a..b (the run nodes[s], ..., nodes[s + run - 1] at one point) between
  // prev and next: its row into *row and its samples marked in dropped; false, nothing made, where
  // the pole keeps its fan.
  auto capPole = [&](const std::vector<VornUVNode>& nodes, size_t s, size_t run, std::vector<VornUVNode>* row) {
    const size_t m = nodes.size();
    const VornUVNode &a = nodes[s], &b = nodes[(s + run - 1) % m], &prev = nodes[(s + m - 1) % m],
                     &next = nodes[(s + run) % m];
    if (run < 2 || a.vertex < 0 || prev.vertex == a.vertex || next.vertex == a.vertex) return false;
    auto inRun = [&](int32_t vertex) {
      for (size_t i = 0; i < run; ++i) {
        if (nodes[(s + i) % m].vertex == vertex) return true;
      }
      return false;
    };
    const int along = std::fabs(b.uv[0] - a.uv[0]) >= std::fabs(b.uv[1] - a.uv[1]) ? 0 : 1, across = 1 - along;
    const double line = a.uv[across], side = prev.uv[across] > line ? 1.0 : -1.0;
    // The run lies on one line of constant parameter; the sides into it and out of it run straight
    // across it from the same side.
    for (size_t i = 0; i < run; ++i) {
      if (!(std::fabs(nodes[(s + i) % m].uv[across] - line) <= 1e-6 * size[across])) return false;
    }
    if (!(std::fabs(b.uv[along] - a.uv[along]) > 1e-9 * size[along]) ||
        !(std::fabs(prev.uv[along] - a.uv[along]) <= 1e-6 * size[along]) ||
        !(std::fabs(next.uv[along] - b.uv[along]) <= 1e-6 * size[along]) || !((prev.uv[across] - line) * side > 0.0) ||
        !((next.uv[across] - line) * side > 0.0)) {
      return false;
    }
    const double lo = std::min(a.uv[along], b.uv[along]), hi = std::max(a.uv[along], b.uv[along]);
    // How far q lies short of the row (which `rowAt` gives across at an along parameter), beyond
    // the pole line and over its span; not above 0 elsewhere.
    // Generic over the row: wrapped in a std::function, each call made a closure on the heap.
    auto shortOf = [&](const double* q, const auto& rowAt) {
      if (!(q[along] > lo && q[along] < hi) || !((q[across] - line) * side > 0.0)) return -1.0;
      return (rowAt(q[along]) - q[across]) * side;
    };
    auto chordAt = [&](double x) {
      return prev.uv[across] + (x - prev.uv[along]) / (next.uv[along] - prev.uv[along]) * (next.uv[across] - prev.uv[across]);
    };
    // Only a pole with samples beside it needs a cap; a loop point inside it or on its row (a row
    // along the loop itself, as where a cone's base runs round to its apex) would be cut off from
    // the face or have its edge split: such a pole keeps its fan.
    bool samples = false;
    for (size_t k = 0; k + 1 < interior.size() && !samples; k += 2) samples = shortOf(&interior[k], chordAt) > 0.0;
    if (!samples) return false;
    const double margin = 1e-6 * size[across];
    for (const VornUVLoop& other : polys) {
      for (const VornUVNode& n : other.nodes) {
        if (!inRun(n.vertex) && n.vertex != prev.vertex && n.vertex != next.vertex && shortOf(n.uv, chordAt) > -margin)
          return false;
      }
    }
    // One vertex at two points is a pole only where the surface collapses between them (not a
    // seam, where the middle lies across the surface).
    double middle[2] = {0.5 * (a.uv[0] + b.uv[0]), 0.5 * (a.uv[1] + b.uv[1])}, at[3], pole[3];
    unstretched(middle, middle);
    mesh->lock();
    const double* vertexAt = &mesh->vertices[3 * static_cast<uint32_t>(a.vertex)];
    std::copy(vertexAt, vertexAt + 3, pole);
    mesh->unlock();
    if (!surface->eval(at, middle) || !(vorn_pt3_distance(at, pole) <= tol)) return false;
    double from[2], to[2];
    unstretched(from, prev.uv);
    unstretched(to, next.uv);
    if (!sampleSide(row, from, to)) return false;
    for (VornUVNode& n : *row) n.uv[1] = stretch.forward(n.uv[1]);
    row->insert(row->begin(), prev);
    row->push_back(next);
    // The row's across parameter at x, by halving: its along parameter runs one way.
    const std::vector<VornUVNode>& r = *row;
    const double way = next.uv[along] - prev.uv[along];
    // The row segment below..below + 1 over the along parameter x.
    auto segmentAt = [&](double x) {
      size_t below = 0, above = r.size() - 1;
      while (above - below > 1) {
        const size_t mid = (below + above) / 2;
        if ((r[mid].uv[along] - x) * way > 0.0) above = mid;
        else below = mid;
      }
      return below;
    };
    auto rowAt = [&](double x) {
      const size_t below = segmentAt(x), above = below + 1;
      const double t = (x - r[below].uv[along]) / (r[above].uv[along] - r[below].uv[along]);
      return r[below].uv[across] + t * (r[above].uv[across] - r[below].uv[across]);
    };
    // The row is a boundary for the samples as the loops are: one beyond it but nearer than the
    // distance it keeps from the loops would make a sliver against a row segment, standing across
    // the pole's fan triangle over it (a sample on the row's line lies on the surface's curve there,
    // off the chord by up to the tolerance).
    const double scale[2] = {1.0, vScale};
    auto segmentNear = [&](const double* q, size_t i, double limit) {
      const double d[2] = {(r[i + 1].uv[0] - r[i].uv[0]) * scale[0], (r[i + 1].uv[1] - r[i].uv[1]) * scale[1]};
      const double w[2] = {(q[0] - r[i].uv[0]) * scale[0], (q[1] - r[i].uv[1]) * scale[1]};
      const double length2 = d[0] * d[0] + d[1] * d[1];
      const double t = length2 > 0.0 ? std::clamp((w[0] * d[0] + w[1] * d[1]) / length2, 0.0, 1.0) : 0.0;
      return std::hypot(w[0] - t * d[0], w[1] - t * d[1]) <= limit;
    };
    // The segments within the limit along lie next to the one over q's along parameter.
    auto nearRow = [&](const double* q, double limit) {
      const double x = q[along], reachAlong = limit / scale[along];
      auto within = [&](size_t i) {
        return std::min(r[i].uv[along], r[i + 1].uv[along]) <= x + reachAlong &&
               std::max(r[i].uv[along], r[i + 1].uv[along]) >= x - reachAlong;
      };
      const size_t at = segmentAt(x);
      for (size_t i = at; i + 1 < r.size() && within(i); ++i) {
        if (segmentNear(q, i, limit)) return true;
      }
      for (size_t i = at; i-- > 0 && within(i);) {
        if (segmentNear(q, i, limit)) return true;
      }
      return false;
    };
    double reach = 0.0;
    for (const VornUVNode& n : r) reach = std::max(reach, (n.uv[across] - line) * side);
    for (size_t k = 0; k < dropped.size(); ++k) {
      const double* q = &interior[2 * k];
      if (dropped[k] || !(q[along] > lo && q[along] < hi)) continue;
      const double limit = k < clearance.size() ? clearance[k] : 0.0;
      if ((q[across] - line) * side >= reach + limit / scale[across]) continue;
      if (shortOf(q, rowAt) > 0.0 || nearRow(q, limit)) dropped[k] = 1;
    }
    return true;
  };
  std::vector<double> at;
  for (VornUVLoop& poly : polys) {
    std::vector<VornUVNode>& p = poly.nodes;
    const size_t m = p.size();
    // A pole line may hold several vertices at the pole's point (edges that each end in a vertex of
    // their own there): nodes at one point make one run.
    at.assign(3 * m, 0.0);
    mesh->lock();
    const uint32_t vertexCount = mesh->vertices.count() / 3;
    for (size_t i = 0; i < m; ++i) {
      const int32_t v = p[i].vertex;
      if (v >= 0 && static_cast<uint32_t>(v) < vertexCount) std::copy_n(&mesh->vertices[3 * static_cast<uint32_t>(v)], 3, &at[3 * i]);
    }
    mesh->unlock();
    auto onePoint = [&](size_t i, size_t j) {
      return p[i].vertex == p[j].vertex ||
             (p[i].vertex >= 0 && p[j].vertex >= 0 && vorn_pt3_distance(&at[3 * i], &at[3 * j]) <= mesh->options.uncertainty);
    };
    // Start after a change of point, so that no run wraps round the loop's start.
    size_t start = 0;
    while (start < m && onePoint(start, (start + m - 1) % m)) ++start;
    if (start >= m) continue;
    std::vector<VornUVNode> out;
    bool capped = false;
    for (size_t k = 0; k < m;) {
      const size_t s = (start + k) % m;
      size_t run = 1;
      while (k + run < m && onePoint((s + run) % m, s)) ++run;
      std::vector<VornUVNode> row;
      const VornUVNode &a = p[s], &b = p[(s + run - 1) % m];
      if (!capPole(p, s, run, &row)) {
        for (size_t i = 0; i < run; ++i) out.push_back(p[(s + i) % m]);
        k += run;
        continue;
      }
      // The copies stand on the pole line over the row's own points (not its ends, the loop's),
      // each with the vertex of the run's node before it; a node where the run changes vertex stays,
      // so the boundary edge between its two vertices is kept.
      const int along = std::fabs(b.uv[0] - a.uv[0]) >= std::fabs(b.uv[1] - a.uv[1]) ? 0 : 1, across = 1 - along;
      const double span = b.uv[along] - a.uv[along];
      out.push_back(a);
      size_t last = 0;  // the run's node the copies take their vertex from
      for (size_t i = 1; i + 1 < row.size(); ++i) {
        const double t = (row[i].uv[along] - a.uv[along]) / span;
        for (; last + 2 < run; ++last) {
          const VornUVNode& n = p[(s + last + 1) % m];
          if ((n.uv[along] - a.uv[along]) / span >= t) break;
          if (n.vertex != out.back().vertex) out.push_back(n);
        }
        VornUVNode copy = p[(s + last) % m];
        copy.uv[along] = row[i].uv[along];
        copy.uv[across] = a.uv[across] + t * (b.uv[across] - a.uv[across]);
        out.push_back(copy);
      }
      for (; last + 2 < run; ++last) {
        const VornUVNode& n = p[(s + last + 1) % m];
        if (n.vertex != out.back().vertex) out.push_back(n);
      }
      out.push_back(b);
      capRows.push_back(std::move(row));
      capped = true;
      k += run;
    }
    if (capped) p.swap(out), changed = true;
  }
  if (!changed) return;
  size_t kept = 0;
  for (size_t k = 0; k < dropped.size(); ++k) {
    if (dropped[k]) continue;
    interior[2 * kept] = interior[2 * k];
    interior[2 * kept + 1] = interior[2 * k + 1];
    ++kept;
  }
  interior.resize(2 * kept);
  grid.build(polys, vScale);
}

int VornUVFaceter::insertPoints() {
  mesh->lock();
  firstInteriorVertex = static_cast<int32_t>(mesh->vertices.count() / 3);
  mesh->unlock();
  auto boxOfPolys = [this] {
    box[0] = box[1] = 1e300;
    box[2] = box[3] = -1e300;
    for (const VornUVLoop& poly : polys) {
      for (const VornUVNode& n : poly.nodes) {
        box[0] = std::min(box[0], n.uv[0]), box[1] = std::min(box[1], n.uv[1]);
        box[2] = std::max(box[2], n.uv[0]), box[3] = std::max(box[3], n.uv[1]);
      }
    }
  };
  boxOfPolys();
  if (box[2] > box[0] && box[3] > box[1]) {
    VornUVCreases creases;
    creases.build(surfaceCreases(), box, nullptr);
    if (!creases.empty()) {
      for (VornUVLoop& poly : polys) snapOntoCreases(&poly, creases);
      boxOfPolys();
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
  auto record = [&](int32_t t, int32_t vertex) {
    if (static_cast<size_t>(t) >= vertexOfPoint.size()) vertexOfPoint.resize(static_cast<size_t>(t) + 1, -1);
    int32_t& slot = vertexOfPoint[static_cast<size_t>(t)];
    if (slot >= 0 && slot != vertex) return false;
    slot = vertex;
    return true;
  };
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
      if (!record(n.point, n.vertex)) {
        boundaryClash = true;
        return fail("two boundary vertices share one parameter point");
      }
    }
  }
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
        if (t >= 0) record(t, n.vertex);
      }
    }
  }
  // A cap row's ends are loop points already in: inserted again, they answer their own index.
  for (std::vector<VornUVNode>& row : capRows) {
    for (VornUVNode& n : row) {
      n.point = vorn_tri_insert_point(&tri, n.uv);
      if (n.point >= 0 && !record(n.point, n.vertex)) n.point = -1;
    }
  }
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
  if (!keepBoundaryEdges()) return 0;
  for (const std::vector<VornUVNode>& row : capRows) {
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      if (row[i].point >= 0 && row[i + 1].point >= 0) vorn_tri_insert_edge(&tri, row[i].point, row[i + 1].point, 0);
    }
  }
  return 1;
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

uint32_t VornUVFaceter::refineToTolerance() {
  // What a triangle's check reads of its corners, one record per point (VornUVPointRecord): on a
  // large face the corners lie far apart in every array, and one record is one cache miss instead
  // of four. The vertex positions are read under one lock here rather than one per corner.
  using Corner = VornUVPointRecord;
  // Room for the refinement to double the face before the per-point and per-triangle arrays move:
  // each move would copy them and touch fresh memory (room not used is never touched).
  const size_t pointRoom = 2 * vertexOfPoint.size(), triangleRoom = 2 * static_cast<size_t>(vorn_tri_count(&tri));
  // Only the triangles that will be written are measured. The flags are kept as points go in:
  // every triangle an insertion writes lies in the region of the triangle that held the point, as
  // no split or flip crosses a boundary edge.
  insideFlags = insideTriangles(triangleRoom);
  std::vector<Corner>& corners = pointRecords;
  corners.clear();
  pointNormalsMarked = false;
  corners.reserve(pointRoom);
  vorn_advise_huge_pages(corners.data(), corners.capacity() * sizeof(Corner));
  corners.resize(vertexOfPoint.size());
  auto fillCorner = [&](size_t k) {
    corners.resize(std::max(corners.size(), k + 1));
    corners[k].uv[0] = tri->points[static_cast<uint32_t>(2 * k)];
    corners[k].uv[1] = tri->points[static_cast<uint32_t>(2 * k + 1)] / vScale;
    corners[k].surfaceV = stretch.back(corners[k].uv[1]);
    corners[k].vertex = vertexOfPoint[k];
  };
  mesh->lock();
  const uint32_t vertexCount = mesh->vertices.count() / 3;
  for (size_t k = 0; k < vertexOfPoint.size(); ++k) {
    fillCorner(k);
    const int32_t v = vertexOfPoint[k];
    if (v < 0 || static_cast<uint32_t>(v) >= vertexCount) continue;
    const double* at = &mesh->vertices[3 * static_cast<uint32_t>(v)];
    std::copy(at, at + 3, corners[k].p);
  }
  mesh->unlock();
  VornLoopOffsets loopOffsets;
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
  // Only loop points off the surface by more than the tolerance put facets beside them out of its
  // reach; the faces whose loops stay within it are held to the tolerance alone.
  const bool loopsStray = loopOffsets.largest() > tol;
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, &stretch);
  const bool hasCreases = !creases.empty();
  const bool offsetsSigned = loopOffsets.allSigned();
  // Boundary segments (and their pieces, where a point lay on one) are the edges of neighbour
  // faces: never split, never measured here.
  auto onBoundary = [&](uint32_t t, int k, uint32_t a, uint32_t b) {
    if (!corners[a].onLoop || !corners[b].onLoop) return false;
    return (vorn_tri_edge_flags(tri, vorn_tri_triangle_edge(tri, t, k)) & kVornTriBoundary) != 0;
  };
  // The side (0 to 2, from corner k to the next) across which the inside triangle t, its corners
  // at p, lies turned more than a right angle against its inside neighbour; -1 for none. Facets
  // lower than a small share of the tolerance over their longest sides turn any way and are left
  // alone.
  auto foldedSide = [&](uint32_t t, const double* const* p) {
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
  };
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
    straying = 0;
    double needed = static_cast<double>(vertexOfPoint.size());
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
      const uint32_t* c = vorn_tri_corners(tri, t);
      if (c[0] < 3 || c[1] < 3 || c[2] < 3) continue;
      // Points without a record have no vertex.
      if (c[0] >= corners.size() || c[1] >= corners.size() || c[2] >= corners.size()) continue;
      const Corner* q[3] = {&corners[c[0]], &corners[c[1]], &corners[c[2]]};
      const int32_t v[3] = {q[0]->vertex, q[1]->vertex, q[2]->vertex};
      // Corners that are one vertex (copies of a pole) make no facet.
      if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
      // uv: the corners in the plane, where new points are placed; on the surface, where the facet
      // is measured, their u and stV. The surface point at the mean of the corners' own parameters
      // lies near the facet's centre; the mean taken in the plane would move off it wherever the
      // stretch changes between them. Read in place from the records: copies were a good share of
      // the check's cost.
      const double* uv[3] = {q[0]->uv, q[1]->uv, q[2]->uv};
      const double stV[3] = {q[0]->surfaceV, q[1]->surfaceV, q[2]->surfaceV};
      const double* p[3] = {q[0]->p, q[1]->p, q[2]->p};
      const bool loopCorners = q[0]->onLoop || q[1]->onLoop || q[2]->onLoop;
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
      const bool besideSplit = q[0]->splitsFold || q[1]->splitsFold || q[2]->splitsFold;
      auto splitIfFolded = [&](bool small) {
        const int fold = loopCorners || small || besideSplit ? foldedSide(t, p) : -1;
        if (fold < 0) return;
        const int n = fold == 2 ? 0 : fold + 1, o = n == 2 ? 0 : n + 1;
        const double mid[2] = {0.5 * (uv[fold][0] + uv[n][0]), 0.5 * (uv[fold][1] + uv[n][1])};
        strayed.push_back(t);
        added.push_back(mid[0] + 0.25 * (uv[o][0] - mid[0]));
        added.push_back(mid[1] + 0.25 * (uv[o][1] - mid[1]));
        foldSplits.push_back(static_cast<uint32_t>(added.size() / 2 - 1));
      };
      if (!(longest2 > tol * tol)) {
        splitIfFolded(true);
        continue;
      }
      const double centre[2] = {(uv[0][0] + uv[1][0] + uv[2][0]) / 3.0, (uv[0][1] + uv[1][1] + uv[2][1]) / 3.0};
      const double centreAt[2] = {centre[0], (stV[0] + stV[1] + stV[2]) / 3.0};
      double worst = 0.0, at[2] = {centre[0], centre[1]};
      // A surface with a closed-form distance is measured exactly at once; others first against
      // the surface point at the same parameters, an upper bound that is projected below only
      // where it strays.
      bool exact = false;
      // The centre, then the middles of the sides from corner k to the next, measured in one call
      // where the surface has a closed form (a boundary side's middle is measured there for nothing).
      double m[4][3];
      for (int k = 0; k < 3; ++k) m[0][k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0;
      for (int k = 0; k < 3; ++k) vorn_pt3_midpoint(m[k + 1], p[k], p[k == 2 ? 0 : k + 1]);
      // A boundary side that itself strays by s (the neighbour face's edge, or a side sampled by
      // another measure) holds what lies beside it off the surface: splitting only moves a point
      // towards it. A centroid stays at least two thirds of s out (the side's middle weighs two
      // thirds in it), an inner side's middle a quarter to a half of s where it leaves a corner of
      // that side. Each is held to the tolerance, or to a margin above that least where the side
      // puts the tolerance out of reach. Distances are scaled to the tolerance by their allowance
      // (by 1 where that is the tolerance); letting a whole triangle off by s let a long facet
      // across a narrow face keep its diagonal as far out as the face's bent ends.
      bool boundarySide[3] = {false, false, false};
      double centreScale = 1.0, sideScale[3] = {1.0, 1.0, 1.0};
      // Loop corners off the surface hold the facet off it by their offsets blended: the centre by
      // the mean of the three, a side's middle by the mean of its ends. A single corner does so
      // too: a facet fanned from one such corner kept its sides' middles half the offset out
      // however often it was split. Where the offsets are signed, that share is taken off each
      // measured point along the normal and the rest held to the tolerance (expect: the share at
      // the centre, then at each side's middle); otherwise the allowance grows by the share.
      bool beyond = false;
      double expect[4] = {0.0, 0.0, 0.0, 0.0};
      if (loopsStray && (q[0]->onLoop || q[1]->onLoop || q[2]->onLoop)) {
        double offset[3];
        // A corner within the tolerance counts as on the surface (it is not kept): facets beside
        // the stretches of loop that keep the tolerance are held to it.
        for (int k = 0; k < 3; ++k) offset[k] = q[k]->onLoop ? loopOffsets.offsetOf(c[k]) : 0.0;
        expect[0] = (offset[0] + offset[1] + offset[2]) / 3.0;
        for (int k = 0; k < 3; ++k) expect[k + 1] = 0.5 * (offset[k] + offset[k == 2 ? 0 : k + 1]);
        beyond = offsetsSigned && (offset[0] != 0.0 || offset[1] != 0.0 || offset[2] != 0.0);
        if (!beyond) {
          centreScale = tol / vorn_reachable_allowance(tol, std::fabs(expect[0]));
          for (int k = 0; k < 3; ++k) sideScale[k] = tol / vorn_reachable_allowance(tol, std::fabs(expect[k + 1]));
        }
      }
      // The stray of facet point m from the surface point at parameters `at`, beyond the share e
      // where the triangle measures beyond its corners' offsets (scaled by the old allowance where
      // the surface has no normal there); below 0 where the surface has no point there.
      auto strayAt = [&](const double* point, const double* at, double e) -> double {
        double s[3], n[3];
        bool hasNormal = false;
        if (!beyond) return surface->eval(s, at) ? vorn_pt3_distance(s, point) : -1.0;
        if (!surface->evalPointNormal(s, n, &hasNormal, at)) return -1.0;
        if (hasNormal) return vorn_stray_beyond_offset(point, s, n, e);
        return vorn_pt3_distance(s, point) * tol / vorn_reachable_allowance(tol, std::fabs(e));
      };
      // The same from the surface point nearest m found from `at`: never below the true distance
      // where nothing is taken off.
      auto strayNear = [&](const double* point, const double* at, double e) -> double {
        if (!beyond) return vorn_surface_distance_near(surface, point, at, nullptr);
        double foot[2];
        const double d = vorn_surface_distance_near(surface, point, at, foot);
        if (!(d < 1e300)) return d;
        const double rest = strayAt(point, foot, e);
        return rest >= 0.0 ? rest : d;
      };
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
          boundarySide[k] = onBoundary(t, k, c[k], c[n]);
          if (!boundarySide[k]) continue;
          const double midAt[2] = {0.5 * (uv[k][0] + uv[n][0]), 0.5 * (stV[k] + stV[n])};
          boundaryStray = std::max(boundaryStray, strayAt(m[k + 1], midAt, expect[k + 1]));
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
          const double d = strayAt(m[0], centreAt, expect[0]);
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
            d = strayAt(m[k + 1], midAt, expect[k + 1]);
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
      double projected = worst;
      if (worst > tol && !exact) {
        projected = strayNear(m[0], centreAt, expect[0]) * centreScale;
        for (int k = 0; k < 3 && projected <= tol; ++k) {
          if (boundarySide[k]) continue;
          const int n = (k + 1) % 3;
          const double midAt[2] = {0.5 * (uv[k][0] + uv[n][0]), 0.5 * (stV[k] + stV[n])};
          projected = std::max(projected, strayNear(m[k + 1], midAt, expect[k + 1]) * sideScale[k]);
        }
        if (projected <= tol) worst = projected;
      }
      bool strays = worst > tol;
      // A split point on the surface nearer a loop chord than the chord's sag allows (samples are
      // kept as clear of them) makes a facet standing on edge between the chord and the surface,
      // and the splits of its fold creep onto the chord. Such a triangle leans on its loop corners,
      // which may lie off the surface by up to the tolerance (counted as on it above): it keeps the
      // tolerance where it strays no farther than their offsets blended.
      if (strays && !beyond && chordClearance.reach() > 0.0 &&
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
          if (beside <= tol) strays = false;
        }
      }
      if (!strays) {
        // Asked only where it may find a fold: a call per triangle passed was a good share of the check.
        if (loopCorners || besideSplit) splitIfFolded(false);
        continue;
      }
      ++straying;
      strayed.push_back(t);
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
      const bool onCrease = hasCreases && !sliver && creases.moveOnto(at, uv);
      // The projected distance is a true one of some surface point, the other only a bound. A
      // triangle split on a crease strays by its turn there, which the split takes away at once.
      needed += onCrease ? 1.0 : std::min(worst, projected) / tol;
      if (!(needed <= kMaxRefinePoints)) {
        overBudget = true;
        return straying;
      }
      added.push_back(at[0]);
      added.push_back(at[1]);
    }
    if (added.empty()) return 0;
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
      if (slot >= corners.size()) corners.resize(slot + 1);
      recordsAfter = std::max(recordsAfter, slot + 1);
      fillCorner(slot);
      std::copy(at, at + 3, corners[slot].p);
      corners[slot].splitsFold = std::binary_search(foldSplits.begin(), foldSplits.end(), k);
      ++grew;
    }
    vertexOfPoint.resize(pointsAfter);
    corners.resize(recordsAfter);
    insideFlags.resize(std::max(insideFlagsBefore, static_cast<size_t>(vorn_tri_count(&tri))));
    if (tri->broken) return straying;
    if (!grew) return straying;
  }
  return straying;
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
  vorn_take_thread_spare<InsideFlagsSpare>(&insideTriangle);
  vorn_reserve_huge(insideTriangle, std::max<size_t>(count, room));
  insideTriangle.assign(count, 0);
  for (uint32_t t = 0; t < count; ++t) {
    uint32_t a, b, c;
    vorn_tri_get(&tri, &a, &b, &c, t);
    insideTriangle[t] = a >= 3 && b >= 3 && c >= 3 && regionInside[region[t]];
  }
  return insideTriangle;
}

int VornUVFaceter::writeFacets() {
  const uint32_t count = vorn_tri_count(&tri);
  const VornVec<double>& pts = tri->points;
  if (insideFlags.size() != count) insideFlags = insideTriangles();
  const std::vector<char>& insideTriangle = insideFlags;
  // Vertices at more than one triangulation point, found by sorting: a table indexed by vertex
  // would cost the size of the whole mesh for every face. Interior points' vertices are left out:
  // each was made for its one point.
  std::vector<int32_t> copied;
  {
    std::vector<int32_t> used;
    for (int32_t v : vertexOfPoint) {
      if (v >= 0 && v < firstInteriorVertex) used.push_back(v);
    }
    std::sort(used.begin(), used.end());
    for (size_t k = 1; k < used.size(); ++k) {
      if (used[k] == used[k - 1] && (copied.empty() || copied.back() != used[k])) copied.push_back(used[k]);
    }
  }
  // Triangle t as a facet: its points and their vertices, turned with the face. 1 for a facet, 0
  // for a triangle outside or collapsed at a pole, -1 for a corner without a vertex. The facets are
  // read from the triangulation twice, once to find the fins and the points used and once to write
  // them, rather than kept in lists as large as the face's facets.
  auto facetOf = [&](uint32_t t, uint32_t* point, int32_t* vertex) {
    if (!insideTriangle[t]) return 0;
    vorn_tri_get(&tri, &point[0], &point[1], &point[2], t);
    for (int c = 0; c < 3; ++c) vertex[c] = vertexOfPoint[point[c]];
    if (vertex[0] < 0 || vertex[1] < 0 || vertex[2] < 0) return -1;
    if (vertex[0] == vertex[1] || vertex[1] == vertex[2] || vertex[0] == vertex[2]) return 0;
    // The triangulation keeps every triangle counterclockwise, also one whose corners lie on one
    // line (a seam run twice): its turn comes from there, not from the sign of a vanishing area.
    if ((orient < 0) != reversed) std::swap(vertex[1], vertex[2]), std::swap(point[1], point[2]);
    return 1;
  };
  // One normal per corner from the surface, turned with the face; where the surface has none (a
  // pole, an apex) or it disagrees with the facet, the facet's own. Corners at one triangulation
  // point (about six) share its surface normal, and the corners of one facet its facet normal:
  // a normal stored per corner was most of the face's output memory.
  // The surface normal is evaluated once per triangulation point (before the mesh is locked, and
  // kept per point rather than copied per corner). The points are marked first and evaluated in
  // their own order: in the facets' order every read of a point and every write of its normal would
  // be a cache miss on a large face. The records are the check's: each point's normal takes the
  // place of its position once taken from it.
  using PointNormal = VornUVPointRecord;
  std::vector<PointNormal>& pointNormal = pointRecords;
  if (pointNormal.size() < pts.count() / 2) pointNormal.resize(pts.count() / 2);
  // The records come from the check unmarked (only this writing marks them): a sweep clearing the
  // marks touched every record of a large face once more, for nothing but a second writing.
  if (pointNormalsMarked) {
    for (PointNormal& record : pointNormal) record.normalState = 0;
  }
  pointNormalsMarked = true;
  FinFinder finder(copied);
  uint64_t facetCount = 0;
  for (uint32_t t = 0; t < count; ++t) {
    if (t + kFetchAhead < count) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t q = vorn_tri_corners(tri, t + kFetchAhead)[k];
        if (q < vertexOfPoint.size()) __builtin_prefetch(&vertexOfPoint[q]);
      }
    }
    uint32_t point[3];
    int32_t vertex[3];
    const int kind = facetOf(t, point, vertex);
    if (kind < 0) return fail("a triangle corner has no vertex");
    if (!kind) continue;
    ++facetCount;
    // Only points with the loops' and the face's own vertices are marked (see below).
    for (int c = 0; c < 3; ++c) {
      if (vertex[c] < firstInteriorVertex) pointNormal[point[c]].normalState = 3;
    }
    finder.offer(vertex, t);
  }
  const std::vector<uint32_t>& fins = finder.sortedFins();
  facetCount -= fins.size();
  if (!facetCount) return fail("no triangle lies inside its loops");
  // The used points get their normals. An interior point (a sample or a refinement's) lies inside
  // the loops with a vertex of its own, so it is a corner of some facet: only a point of the loops
  // or the face's own (a copy at a pole may have only collapsed triangles) needed its mark, and
  // marking every corner in the facets' order cost a cache miss per corner.
  uint32_t usedPoints = 0;
  for (uint32_t p = 0; p < pointNormal.size(); ++p) {
    PointNormal& record = pointNormal[p];
    const bool interior = p < vertexOfPoint.size() && vertexOfPoint[p] >= firstInteriorVertex;
    if (!interior && record.normalState != 3) continue;
    ++usedPoints;
    // The check filled the record of every point with a vertex: its surface parameters are there
    // already.
    const double uv[2] = {record.uv[0], record.surfaceV};
    double normal[3];
    // Where the check kept the point's position (it had the point's vertex), most surfaces take
    // the normal from it more cheaply than from uv.
    const bool placed = record.vertex >= 0 && p < vertexOfPoint.size() && record.vertex == vertexOfPoint[p];
    const bool hasNormal = placed ? surface->evalNormalAtPoint(normal, record.p, uv) : surface->evalNormal(normal, uv);
    record.normalState = hasNormal ? 1 : 2;
    record.storedNormal = -1;
    if (hasNormal) {
      for (int c = 0; c < 3; ++c) record.normal[c] = normal[c] * (reversed ? -senseSign : senseSign);
    }
  }
  uint32_t degenerate = 0;
  // A point on a crease line carries one side's normal, against the facets of the other side that
  // meet it there: those corners say nothing about the facet.
  VornUVCreases creases;
  creases.build(surfaceCreases(), box, &stretch);
  const bool hasCreases = !creases.empty();
  auto onCrease = [&](const PointNormal& record) {
    return hasCreases && (creases.on(0, record.uv[0]) || creases.on(1, record.uv[1]));
  };
  VornMeshLockScope held(mesh);
  const int32_t first = static_cast<int32_t>(mesh->facets.count());
  const uint32_t firstNormal = mesh->normals.count();
  // Room for the face at once, by the arrays' own growth rule (at least doubling, so many faces
  // still cost amortised constant time per facet): growing one append at a time would copy a
  // large face's arrays several times. A failed reservation leaves the appends to grow them, or to
  // fail below. The normals need at most one per point and one per facet.
  mesh->normals.reserveMore(3 * (static_cast<uint64_t>(usedPoints) + facetCount));
  // The face's facets are taken as one block and filled in order: an append each cost a call and
  // a copy of the blank record per facet.
  VornMeshFacet* const block = mesh->facets.extend(facetCount);
  if (!block) {
    mesh->normals.truncate(firstNormal);
    held.unlock();
    return fail("no memory for the facets");
  }
  uint64_t written = 0;
  const double* vertexAt = mesh->vertices.items();
  size_t nextFin = 0;
  for (uint32_t t = 0; t < count; ++t) {
    // As in the check, what the triangles a few ahead read is fetched early: the points' vertex
    // numbers further ahead, their records and positions nearer.
    if (t + 2 * kFetchAhead < count) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t q = vorn_tri_corners(tri, t + 2 * kFetchAhead)[k];
        if (q < vertexOfPoint.size()) __builtin_prefetch(&vertexOfPoint[q]), __builtin_prefetch(&pointNormal[q]);
      }
    }
    if (t + kFetchAhead < count && insideTriangle[t + kFetchAhead]) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t q = vorn_tri_corners(tri, t + kFetchAhead)[k];
        if (q < vertexOfPoint.size() && vertexOfPoint[q] >= 0) __builtin_prefetch(&vertexAt[3 * static_cast<uint32_t>(vertexOfPoint[q])]);
      }
    }
    uint32_t point[3];
    int32_t vertex[3];
    if (facetOf(t, point, vertex) != 1) continue;
    if (nextFin < fins.size() && fins[nextFin] == t) {
      ++nextFin;
      continue;
    }
    double fn[3] = {0, 0, 0};
    vorn_mesh_triangle_normal(fn, mesh->vertices, vertex[0], vertex[1], vertex[2]);
    // The block holds exactly the facets counted above; the test only guards that count.
    if (written == facetCount) break;
    VornMeshFacet* f = &block[written++];
    int against = 0;
    int32_t facetNormal = -1;
    for (int c = 0; c < 3; ++c) {
      PointNormal& record = pointNormal[point[c]];
      const bool hasNormal = record.normalState == 1;
      const double* n = record.normal;
      const double dot = hasNormal ? n[0] * fn[0] + n[1] * fn[1] + n[2] * fn[2] : 0.0;
      if (hasNormal && dot < 0 && !onCrease(record)) ++against;
      f->vertex[c] = vertex[c];
      if (!hasNormal || dot < 0.2) {
        if (facetNormal < 0) facetNormal = mesh->addNormalUnlocked(fn);
        f->normal[c] = facetNormal;
      } else {
        if (record.storedNormal < 0) record.storedNormal = mesh->addNormalUnlocked(record.normal);
        f->normal[c] = record.storedNormal;
      }
    }
    if (against == 2) ++degenerate;
  }
  if (written < facetCount) {
    mesh->facets.truncate(static_cast<uint32_t>(first + written));
    facetCount = written;
  }
  if (input->builder) input->builder->setFacetRange(first, static_cast<uint32_t>(facetCount));
  held.unlock();
  if (degenerate) vorn_warning(vorn_errors(), "have degenerate facet normals");
  return 1;
}

// How far a point of a strip's triangle lies from the surface: found near each corner's parameters
// and, where that stays beyond the tolerance (the steps stop short on a badly conditioned surface),
// by the face's solver.
double VornUVFaceter::strayFromSurface(const double* q, const std::vector<VornUVNode>& nodes, const uint32_t* t) const {
  double d = HUGE_VAL;
  // A pole corner's parameters are no place to start from.
  const double* from = nullptr;
  for (int c = 0; c < 3 && d > tol; ++c) {
    if (nodes[t[c]].isPole()) continue;
    if (!from) from = nodes[t[c]].uv;
    d = std::min(d, vorn_surface_distance_near(surface, q, nodes[t[c]].uv, nullptr));
  }
  double uv[2], solved = 0.0;
  if (d > tol && input->solver) {
    const bool found = from ? input->solver->solveFrom(uv, &solved, q, from) : input->solver->solve(uv, &solved, q);
    if (found) d = std::min(d, distanceAt(uv, q));
  }
  return d;
}

int VornUVFaceter::writeThinStrip() {
  if (!facePoints.empty()) return fail("a strip needs no vertex inside its loops");
  // The strip runs on the loops' own vertices: the polygon when it is one loop of them, else the
  // face's edge loops as read (a ring's two, a loop whose polygon was closed round a pole or across
  // a seam by points of no vertex).
  auto ownVertices = [](const VornUVLoop& loop) {
    for (const VornUVNode& n : loop.nodes) {
      if (n.vertex < 0) return false;
    }
    return true;
  };
  const bool onePolygon = polys.size() == 1 && ownVertices(polys[0]);
  const std::vector<VornUVLoop>& runs = onePolygon ? polys : loops;
  if (runs.empty() || runs.size() > 2) return fail("a strip needs one loop, or two round a thin ring");
  std::vector<VornUVNode> nodes;
  for (const VornUVLoop& run : runs) {
    if (!ownVertices(run)) return fail("a strip needs one loop, or two round a thin ring");
    nodes.insert(nodes.end(), run.nodes.begin(), run.nodes.end());
  }
  std::vector<double> at(3 * nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) mesh->getVertex(&at[3 * k], nodes[k].vertex);
  double thickest = 0.0;
  std::vector<uint32_t> corners = runs.size() == 1 ? vorn_zip_thin_loop(at, &thickest)
                                                   : vorn_zip_thin_ring(at, runs[0].nodes.size(), &thickest);
  // A loop that visits a vertex twice leaves triangles on one vertex twice: they are no facets.
  size_t kept = 0;
  for (size_t f = 0; f < corners.size(); f += 3) {
    const int32_t a = nodes[corners[f]].vertex, b = nodes[corners[f + 1]].vertex, c = nodes[corners[f + 2]].vertex;
    if (a == b || b == c || a == c) continue;
    std::copy(&corners[f], &corners[f] + 3, &corners[kept]);
    kept += 3;
  }
  corners.resize(kept);
  if (corners.empty()) return fail("no strip between the sides of its loop");
  // Triangles no thicker than two tolerances: every point of one lies within a tolerance of a side.
  if (thickest > kThinStripWidths * tol) return fail("the face is too wide for a strip between its sides");
  const double turn = reversed ? -senseSign : senseSign;
  // The surface normal at each node, turned with the face; unset where the surface has none.
  std::vector<double> normal(3 * nodes.size(), 0.0);
  std::vector<char> hasNormal(nodes.size(), 0);
  for (size_t k = 0; k < nodes.size(); ++k) {
    double n[3];
    // A pole has no normal of its own.
    if (nodes[k].isPole() || !surface->evalNormal(n, nodes[k].uv)) continue;
    hasNormal[k] = 1;
    for (int c = 0; c < 3; ++c) normal[3 * k + c] = n[c] * turn;
  }
  auto facetNormal = [&](const uint32_t* t, double* out) {
    double e1[3], e2[3];
    vorn_vec3_diff(e1, &at[3 * t[1]], &at[3 * t[0]]);
    vorn_vec3_diff(e2, &at[3 * t[2]], &at[3 * t[0]]);
    vorn_vec3_cross(out, e1, e2);
  };
  // The strip turns as the loop runs; which way that faces is the surface's to say.
  double vote = 0.0;
  for (size_t f = 0; f < corners.size(); f += 3) {
    double fn[3];
    facetNormal(&corners[f], fn);
    for (int c = 0; c < 3; ++c) vote += vorn_vec3_dot(fn, &normal[3 * corners[f + c]]);
  }
  if (vote < 0) {
    for (size_t f = 0; f < corners.size(); f += 3) std::swap(corners[f + 1], corners[f + 2]);
  }
  // Every triangle keeps the tolerance (its centre and the middles of its sides found on the
  // surface near a corner's parameters) and faces as the surface does at its corners, but where
  // the loop itself crosses over by a sliver far below the tolerance (a vertex of the file moved
  // across the other side where the face is pinched): the strip follows the loop there.
  for (size_t f = 0; f < corners.size(); f += 3) {
    const uint32_t* t = &corners[f];
    double fn[3];
    facetNormal(t, fn);
    for (int c = 0; c < 3; ++c) {
      if (hasNormal[t[c]] && vorn_vec3_dot(fn, &normal[3 * t[c]]) < 0 && vorn_triangle_thickness(at, t) > kFoldShare * tol) {
        return fail("the strip folds against its surface");
      }
    }
    double probes[4][3];
    for (int c = 0; c < 3; ++c) {
      probes[0][c] = (at[3 * t[0] + c] + at[3 * t[1] + c] + at[3 * t[2] + c]) / 3.0;
      for (int e = 0; e < 3; ++e) probes[1 + e][c] = 0.5 * (at[3 * t[e] + c] + at[3 * t[(e + 1) % 3] + c]);
    }
    for (const double* q : probes) {
      if (strayFromSurface(q, nodes, t) > tol) return fail("the strip strays from its surface");
    }
  }
  VornMeshLockScope held(mesh);
  const int32_t first = static_cast<int32_t>(mesh->facets.count());
  std::vector<int32_t> storedNormal(nodes.size(), -1);
  for (size_t f = 0; f < corners.size(); f += 3) {
    const uint32_t* t = &corners[f];
    double fn[3];
    vorn_mesh_triangle_normal(fn, mesh->vertices, nodes[t[0]].vertex, nodes[t[1]].vertex, nodes[t[2]].vertex);
    VornMeshFacet* out = mesh->addFacetUnlocked(nullptr);
    int32_t own = -1;
    for (int c = 0; c < 3; ++c) {
      out->vertex[c] = nodes[t[c]].vertex;
      // As in writeFacets: a corner whose surface normal leans far from the facet takes the facet's.
      if (!hasNormal[t[c]] || vorn_vec3_dot(fn, &normal[3 * t[c]]) < 0.2) {
        if (own < 0) own = mesh->addNormalUnlocked(fn);
        out->normal[c] = own;
      } else {
        if (storedNormal[t[c]] < 0) storedNormal[t[c]] = mesh->addNormalUnlocked(&normal[3 * t[c]]);
        out->normal[c] = storedNormal[t[c]];
      }
    }
  }
  if (input->builder) input->builder->setFacetRange(first, static_cast<uint32_t>(corners.size() / 3));
  held.unlock();
  VornString name;
  if (input->builder) mesh->getFaceName(&name, input->builder->info->faceIndex);
  vorn_warning(vorn_errors(), "Faceting face %s: meshed as a strip between %s (%.3g across)\n",
               name.text() ? name.text() : "", runs.size() == 1 ? "the two sides of its loop" : "its two loops", thickest);
  return 1;
}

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
