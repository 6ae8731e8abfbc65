// Parameter-space triangulation of one face: loops solved and unrolled, closed surfaces cut along
// bridges, seams and poles, the domain sampled adaptively, inside triangles written as facets.
#include "vorn/mesh/facet_delaunay.h"

#include <algorithm>
#include <array>
#include <map>
#include <atomic>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornString.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/VornMesh.h"
#include "vorn/mesh/VornMeshFaceBuilder.h"
#include "vorn/mesh/VornMeshFaceInput.h"
#include "vorn/mesh/VornTriangulation.h"

namespace {

std::atomic<uint32_t> g_failures{0};

// Halvings of a synthetic edge and of a domain cell are bounded so a surface that never meets the
// tolerance (a kink, a bad evaluation) still ends.
constexpr int kMaxEdgeDepth = 16;
constexpr int kMaxCellDepth = 10;
constexpr int kBaseCells = 4;

struct Node {
  double uv[2];
  int32_t vid;
};
using Loop = std::vector<Node>;

bool undefined(double x) { return x == kVornUnset; }
void dropFins(std::vector<int32_t>* facets, std::vector<uint32_t>* corners, const std::vector<char>& copied);

class Faceter {
public:
  Faceter(VornMeshFaceInput* in, int useFaceSense) : input(in), mesh(in->mesh), surface(in->surface) {
    senseSign = (!useFaceSense || in->sense) ? 1 : -1;
    tol = mesh->options.tolerance > 0 ? mesh->options.tolerance : mesh->options.uncertainty;
    if (tol < mesh->options.uncertainty) tol = mesh->options.uncertainty;
    period[0] = surface->isUClosed() && surface->hasUMin() && surface->hasUMax()
                    ? surface->getUMax() - surface->getUMin() : 0.0;
    period[1] = surface->isVClosed() && surface->hasVMin() && surface->hasVMax()
                    ? surface->getVMax() - surface->getVMin() : 0.0;
  }
  ~Faceter() { vorn_tri_free(&tri); }

  int run();

  bool fellBack = false;

private:
  bool fail(const char* what);
  bool readLoops();
  bool unrollLoop(Loop* loop, int winding[2]);
  bool findOrientation();
  bool buildPolygons();
  bool buildFromBounds(std::vector<Loop>& holes);
  bool buildWrapped(std::vector<Loop>& wraps, int axis, std::vector<Loop>& holes);
  bool placeHoles(std::vector<Loop>& holes, const double* lo, const double* hi);
  double pickCut(const std::vector<Loop>& holes, int axis, double lo);
  void sampleEdge(std::vector<Node>* out, const double* a, const double* b, int depth);
  void appendSynthetic(Loop* poly, const double* a, const double* b, std::vector<int32_t>* vids, bool reuse);
  int32_t newVertex(const double* uv);
  bool pointAt(double* p, double u, double v) const {
    const double uv[2] = {u, v};
    return surface->eval(p, uv);
  }
  void sampleDomain();
  void refineCell(uint64_t i, uint64_t j, uint64_t size, int depth);
  bool inside(double u, double v) const;
  double boundaryDistance(double u, double v) const;
  bool triangulate();
  bool writeFacets();
  bool cancelled() { return input->builder && input->builder->getState() == VORN_JOB_CANCEL; }

  VornMeshFaceInput* input;
  VornMesh* mesh;
  VornSurface* surface;
  int senseSign = 1;
  // +1 when triangles counter-clockwise in (u, v) face the face's outside.
  int orient = 1;
  double tol = 0.0;
  double period[2] = {0.0, 0.0};
  double vScale = 1.0;
  std::vector<Loop> loops;
  std::vector<Node> poles;
  // Final polygons: the outer boundary first, holes after it; the inside is by even-odd rule.
  std::vector<Loop> polys;
  // Pole sides of the outer polygon to be filled with copies of the pole vertex: v, u0, u1, vid.
  struct PoleSide {
    int axis;
    double at, from, to;
    int32_t vid;
  };
  std::vector<PoleSide> poleSides;
  // Domain sample lattice.
  double box[4] = {0, 0, 0, 0};
  uint64_t lattice = 0;
  std::unordered_set<uint64_t> samples;
  std::vector<std::pair<double, double>> interior;
  std::vector<double> interiorSpacing;
  VornTriangulation* tri = nullptr;
};

bool Faceter::fail(const char* what) {
  VornString name;
  if (input->builder) mesh->getFaceName(&name, input->builder->info->faceIndex);
  vorn_error(vorn_errors(), "Faceting face %s: %s\n", name.text() ? name.text() : "", what);
  return false;
}

int32_t Faceter::newVertex(const double* uv) {
  double p[3];
  if (!surface->eval(p, uv)) return -1;
  return mesh->addVertex(p);
}

// Solves every loop vertex; a vertex that cannot be placed fails the face (never dropped).
bool Faceter::readLoops() {
  input->solver = surface->makeSolver(tol);
  VornSurfaceSolver* solver = input->solver;
  if (!solver) return fail("no point-to-parameter solver for its surface");
  Loop current;
  const double* start = nullptr;
  uint32_t solved = 0;
  auto solveVertex = [&](int32_t vid, Node* node) {
    double p[3], d = 0.0;
    mesh->getVertex(p, vid);
    node->vid = vid;
    const bool ok = start ? solver->solveFrom(node->uv, &d, p, start) : solver->solve(node->uv, &d, p);
    return ok;
  };
  for (uint32_t i = 0; i <= input->edgeLoopVertices.count(); ++i) {
    const int32_t vid = i < input->edgeLoopVertices.count() ? input->edgeLoopVertices[i] : -1;
    if (vid < 0) {
      if (!current.empty()) loops.push_back(current);
      current.clear();
      start = nullptr;
      continue;
    }
    if (++solved % 100 == 0 && cancelled()) return false;
    Node node;
    if (!solveVertex(vid, &node)) return fail("a boundary vertex has no parameters on its surface");
    // Consecutive repeats of a vertex carry no boundary.
    if (!current.empty() && current.back().vid == vid) continue;
    current.push_back(node);
  }
  for (Loop& loop : loops) {
    while (loop.size() > 1 && loop.front().vid == loop.back().vid) loop.pop_back();
  }
  for (int32_t vid : input->vertexLoopVertices) {
    Node node;
    if (!solveVertex(vid, &node)) return fail("a face vertex has no parameters on its surface");
    if (undefined(node.uv[0]) || undefined(node.uv[1])) poles.push_back(node);
  }
  // A loop of one vertex at a pole (a cone's apex given as a loop) is a pole, not a boundary.
  for (size_t i = 0; i < loops.size();) {
    if (loops[i].size() < 3) {
      if (undefined(loops[i][0].uv[0]) || undefined(loops[i][0].uv[1])) poles.push_back(loops[i][0]);
      else if (loops[i].size() > 0) return fail("a loop of fewer than three points bounds nothing");
      loops.erase(loops.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return true;
}

// Makes a loop continuous in the unrolled plane: each defined coordinate moves by whole periods to
// lie nearest its predecessor; a pole node becomes two nodes, one under each neighbour. winding
// gets the whole periods the loop advances by in u and v.
bool Faceter::unrollLoop(Loop* loop, int winding[2]) {
  Loop out;
  const size_t n = loop->size();
  double last[2] = {kVornUnset, kVornUnset};
  double first[2] = {kVornUnset, kVornUnset};
  // Through a pole the undetermined coordinate jumps by any amount; which way follows from the
  // face's turning sense (counter-clockwise faces run the top pole towards lower u).
  int poleWay[2] = {0, 0}, leadingWay[2] = {0, 0};
  auto wayAt = [&](const Node& node, int a) {
    const int other = 1 - a;
    const double x = node.uv[other];
    const double lo = other ? surface->getVMin() : surface->getUMin();
    const double hi = other ? surface->getVMax() : surface->getUMax();
    const bool high = !undefined(hi) && (undefined(lo) || std::fabs(x - hi) < std::fabs(x - lo));
    const int way = (a == 0) ? (high ? -1 : 1) : (high ? 1 : -1);
    return way * orient;
  };
  auto place = [&](double x, int axis, int way) {
    if (period[axis] <= 0 || undefined(last[axis])) return x;
    if (way > 0) return x + period[axis] * std::ceil((last[axis] - x) / period[axis]);
    if (way < 0) return x - period[axis] * std::ceil((x - last[axis]) / period[axis]);
    return x - period[axis] * std::round((x - last[axis]) / period[axis]);
  };
  for (size_t i = 0; i < n; ++i) {
    Node node = (*loop)[i];
    for (int a = 0; a < 2; ++a) {
      if (undefined(node.uv[a])) {
        if (undefined(node.uv[1 - a])) return false;
        poleWay[a] = wayAt(node, a);
        if (undefined(first[a])) leadingWay[a] = poleWay[a];
        continue;
      }
      node.uv[a] = place(node.uv[a], a, poleWay[a]);
      poleWay[a] = 0;
      last[a] = node.uv[a];
      if (undefined(first[a])) first[a] = node.uv[a];
    }
    out.push_back(node);
  }
  for (int a = 0; a < 2; ++a) {
    winding[a] = 0;
    if (undefined(first[a])) return false;
    if (period[a] > 0) {
      const double closing = place(first[a], a, poleWay[a] ? poleWay[a] : leadingWay[a]);
      winding[a] = static_cast<int>(std::lround((closing - first[a]) / period[a]));
    }
  }
  // Pole nodes: one copy under the coordinate before and one under the coordinate after.
  Loop result;
  const size_t m = out.size();
  for (size_t i = 0; i < m; ++i) {
    const Node& node = out[i];
    const int a = undefined(node.uv[0]) ? 0 : (undefined(node.uv[1]) ? 1 : -1);
    if (a < 0) {
      result.push_back(node);
      continue;
    }
    const Node& prev = out[(i + m - 1) % m];
    const Node& next = out[(i + 1) % m];
    if (undefined(prev.uv[a]) || undefined(next.uv[a])) return false;
    Node before = node, after = node;
    before.uv[a] = prev.uv[a];
    after.uv[a] = next.uv[a];
    // The loop's own closing link may cross the unrolled copies: keep the after copy next to next.
    if (i == m - 1 && period[a] > 0) after.uv[a] = next.uv[a] + winding[a] * period[a];
    if (i == 0 && period[a] > 0) before.uv[a] = prev.uv[a] - winding[a] * period[a];
    result.push_back(before);
    result.push_back(after);
  }
  *loop = result;
  return true;
}

double signedArea(const Loop& loop) {
  double s = 0.0;
  for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    s += loop[j].uv[0] * loop[i].uv[1] - loop[i].uv[0] * loop[j].uv[1];
  }
  return 0.5 * s;
}

// How (u, v) turns map to the face's outside: the parameter cross product against the surface
// normal, at the first point where both are well defined.
bool Faceter::findOrientation() {
  std::vector<std::pair<double, double>> probes;
  auto mid = [&](double lo, double hi, double fb) {
    return (!undefined(lo) && !undefined(hi)) ? 0.5 * (lo + hi) : fb;
  };
  probes.push_back({mid(surface->getUMin(), surface->getUMax(), 0.0), mid(surface->getVMin(), surface->getVMax(), 0.0)});
  for (const Loop& loop : loops) {
    for (size_t i = 0; i < loop.size(); i += std::max<size_t>(1, loop.size() / 8)) {
      probes.push_back({loop[i].uv[0], loop[i].uv[1]});
    }
  }
  for (const auto& q : probes) {
    if (undefined(q.first) || undefined(q.second)) continue;
    const double h = 1e-5;
    double pu0[3], pu1[3], pv0[3], pv1[3], n[3];
    const double uv[2] = {q.first, q.second};
    if (!pointAt(pu0, q.first - h, q.second) || !pointAt(pu1, q.first + h, q.second) ||
        !pointAt(pv0, q.first, q.second - h) || !pointAt(pv1, q.first, q.second + h) || !surface->evalNormal(n, uv)) {
      continue;
    }
    double su[3], sv[3], c[3];
    vorn_vec3_diff(su, pu1, pu0);
    vorn_vec3_diff(sv, pv1, pv0);
    vorn_vec3_cross(c, su, sv);
    const double dot = c[0] * n[0] + c[1] * n[1] + c[2] * n[2];
    const double size = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (size < 1e-14) continue;
    orient = (dot > 0 ? 1 : -1) * senseSign;
    const double lu = std::sqrt(su[0] * su[0] + su[1] * su[1] + su[2] * su[2]);
    const double lv = std::sqrt(sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2]);
    if (lu > 0 && lv > 0) vScale = std::min(1e6, std::max(1e-6, lv / lu));
    return true;
  }
  return fail("the surface has no usable normal");
}

// Samples the synthetic edge a-b (exclusive of its ends) where its chord leaves the tolerance.
void Faceter::sampleEdge(std::vector<Node>* out, const double* a, const double* b, int depth) {
  const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
  double pa[3], pb[3], pm[3], c[3];
  if (depth >= kMaxEdgeDepth || !surface->eval(pa, a) || !surface->eval(pb, b) || !surface->eval(pm, m)) return;
  vorn_pt3_midpoint(c, pa, pb);
  if (vorn_pt3_distance(c, pm) <= tol && depth > 0) return;
  if (vorn_pt3_distance(c, pm) <= tol && vorn_pt3_distance(pa, pm) <= tol) return;
  sampleEdge(out, a, m, depth + 1);
  Node node;
  node.uv[0] = m[0];
  node.uv[1] = m[1];
  node.vid = -1;
  out->push_back(node);
  sampleEdge(out, m, b, depth + 1);
}

// Appends the interior points of the synthetic edge a-b to poly. The first time (reuse false) the
// points get new vertices recorded in vids; the second time the same edge is run backwards (the
// other copy across a seam) and takes the recorded vertices in reverse.
void Faceter::appendSynthetic(Loop* poly, const double* a, const double* b, std::vector<int32_t>* vids, bool reuse) {
  std::vector<Node> pts;
  if (!reuse) {
    sampleEdge(&pts, a, b, 0);
    vids->clear();
    for (Node& n : pts) {
      n.vid = newVertex(n.uv);
      vids->push_back(n.vid);
      poly->push_back(n);
    }
    return;
  }
  const size_t k = vids->size();
  // Same parameters along the edge as the first run, so the points match its copy exactly.
  std::vector<Node> forward;
  sampleEdge(&forward, b, a, 0);
  if (forward.size() != k) {
    // Sampling is deterministic on the shifted copy up to rounding; fall back to even spacing.
    forward.clear();
    for (size_t i = 0; i < k; ++i) {
      const double t = static_cast<double>(i + 1) / static_cast<double>(k + 1);
      Node n;
      n.uv[0] = b[0] + (a[0] - b[0]) * t;
      n.uv[1] = b[1] + (a[1] - b[1]) * t;
      forward.push_back(n);
    }
  }
  for (size_t i = 0; i < k; ++i) {
    Node n = forward[k - 1 - i];
    n.vid = (*vids)[k - 1 - i];
    poly->push_back(n);
  }
}

// A cut position along axis in [lo, lo + period) that no hole covers, as far from them as can be.
double Faceter::pickCut(const std::vector<Loop>& holes, int axis, double lo) {
  const double p = period[axis];
  if (holes.empty()) return lo;
  double best = lo, bestGap = -1.0;
  for (int k = 0; k < 64; ++k) {
    const double x = lo + p * k / 64.0;
    double gap = p;
    for (const Loop& h : holes) {
      for (const Node& n : h) {
        double d = std::fabs(std::remainder(n.uv[axis] - x, p));
        gap = std::min(gap, d);
      }
    }
    if (gap > bestGap) bestGap = gap, best = x;
  }
  return best;
}

// Moves each hole by whole periods so it lies in the box [lo, hi]; a hole that fits nowhere fails.
bool Faceter::placeHoles(std::vector<Loop>& holes, const double* lo, const double* hi) {
  for (Loop& h : holes) {
    for (int a = 0; a < 2; ++a) {
      if (period[a] <= 0) continue;
      double mn = h[0].uv[a];
      for (const Node& n : h) mn = std::min(mn, n.uv[a]);
      const double shift = period[a] * std::ceil((lo[a] - mn) / period[a] - 1e-9);
      for (Node& n : h) n.uv[a] += shift;
    }
    for (const Node& n : h) {
      for (int a = 0; a < 2; ++a) {
        if (period[a] > 0 && (n.uv[a] < lo[a] - 1e-9 || n.uv[a] > hi[a] + 1e-9)) {
          return fail("a hole crosses the face's seam and cannot be kept");
        }
      }
    }
    // Outside the outer boundary the even-odd rule would make the hole an island of the face.
    const Loop& outer = polys[0];
    const double* q = h[0].uv;
    bool in = false;
    for (size_t i = 0, j = outer.size() - 1; i < outer.size(); j = i++) {
      const double* a = outer[i].uv;
      const double* b = outer[j].uv;
      if ((a[1] > q[1]) != (b[1] > q[1]) && q[0] < (b[0] - a[0]) * (q[1] - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
    }
    if (!in) return fail("a hole lies outside the face's outer loop");
    polys.push_back(h);
  }
  return true;
}

// No outer loop: the boundary runs along the parameter bounds, cut where no hole lies; sides
// that close share vertices, singular sides are one vertex, open sides have their own.
bool Faceter::buildFromBounds(std::vector<Loop>& holes) {
  fellBack = true;
  if (!surface->isBounded()) return fail("unbounded face on an infinite surface");
  double lo[2] = {surface->getUMin(), surface->getVMin()};
  double hi[2] = {surface->getUMax(), surface->getVMax()};
  for (int a = 0; a < 2; ++a) {
    if (period[a] > 0) {
      lo[a] = pickCut(holes, a, lo[a]);
      hi[a] = lo[a] + period[a];
    }
  }
  // Corners, counter-clockwise: (lo,lo) (hi,lo) (hi,hi) (lo,hi); sides 4, 2, 8, 1 in that order.
  const double corner[4][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}};
  const int sideOf[4] = {kVornSideVMin, kVornSideUMax, kVornSideVMax, kVornSideUMin};
  bool singular[4];
  int32_t poleVid[4] = {-1, -1, -1, -1};
  for (int s = 0; s < 4; ++s) {
    singular[s] = surface->isSingularity(sideOf[s], tol);
    if (singular[s]) poleVid[s] = newVertex(corner[s]);
  }
  // Corner vertices: a corner on a singular side is its pole; corners of closed directions are shared.
  int32_t cornerVid[4];
  for (int c = 0; c < 4; ++c) {
    const int before = (c + 3) % 4;  // side ending at corner c
    if (singular[c]) cornerVid[c] = poleVid[c];
    else if (singular[before]) cornerVid[c] = poleVid[before];
    else cornerVid[c] = -2;
  }
  for (int c = 0; c < 4; ++c) {
    if (cornerVid[c] != -2) continue;
    int twin = c;
    if (period[0] > 0) twin = (c == 0 ? 1 : c == 1 ? 0 : c == 2 ? 3 : 2);
    if (period[0] > 0 && cornerVid[twin] >= 0) { cornerVid[c] = cornerVid[twin]; continue; }
    int vtwin = (c == 0 ? 3 : c == 3 ? 0 : c == 1 ? 2 : 1);
    if (period[1] > 0 && cornerVid[vtwin] >= 0) { cornerVid[c] = cornerVid[vtwin]; continue; }
    if (period[0] > 0 && period[1] > 0) {
      const int diag = (c + 2) % 4;
      if (cornerVid[diag] >= 0) { cornerVid[c] = cornerVid[diag]; continue; }
    }
    cornerVid[c] = newVertex(corner[c]);
  }
  Loop outer;
  std::vector<int32_t> uSide, vSide;
  for (int s = 0; s < 4; ++s) {
    Node n;
    n.uv[0] = corner[s][0];
    n.uv[1] = corner[s][1];
    n.vid = cornerVid[s];
    outer.push_back(n);
    const double* a = corner[s];
    const double* b = corner[(s + 1) % 4];
    if (singular[s]) {
      const int axis = (sideOf[s] & 3) ? 0 : 1;
      poleSides.push_back({axis, a[axis], a[1 - axis], b[1 - axis], poleVid[s]});
      continue;
    }
    // Side 2 is closed with side 1 (run backwards), side 8 with side 4.
    if (s == 1 && period[0] > 0) appendSynthetic(&outer, a, b, &uSide, false);
    else if (s == 3 && period[0] > 0) appendSynthetic(&outer, a, b, &uSide, true);
    else if (s == 0 && period[1] > 0) appendSynthetic(&outer, a, b, &vSide, false);
    else if (s == 2 && period[1] > 0) appendSynthetic(&outer, a, b, &vSide, true);
    else {
      std::vector<int32_t> own;
      appendSynthetic(&outer, a, b, &own, false);
    }
  }
  polys.push_back(outer);
  return placeHoles(holes, lo, hi);
}

// Loops that wind once around the closed direction axis: two of them are joined by a bridge; one
// is closed against the pole on its face side. The bridge (or meridian) is run once each way,
// its two runs one period apart with the same vertices.
bool Faceter::buildWrapped(std::vector<Loop>& wraps, int axis, std::vector<Loop>& holes) {
  const int other = 1 - axis;
  const double p = period[axis];
  Loop& a = wraps[0];
  // Start a where the holes leave most room.
  const double cut = pickCut(holes, axis, a[0].uv[axis]);
  size_t start = 0;
  double bestD = 1e300;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = std::fabs(std::remainder(a[i].uv[axis] - cut, p));
    if (d < bestD) bestD = d, start = i;
  }
  std::rotate(a.begin(), a.begin() + static_cast<long>(start), a.end());
  int dummy[2];
  unrollLoop(&a, dummy);
  const int wa = (a.back().uv[axis] > a.front().uv[axis]) ? 1 : -1;
  Loop poly = a;
  Node closeA = a.front();
  closeA.uv[axis] += wa * p;
  poly.push_back(closeA);

  Loop c;  // the far boundary, run from its start near closeA to one period back
  if (wraps.size() == 2) {
    Loop& b = wraps[1];
    size_t j = 0;
    bestD = 1e300;
    for (size_t i = 0; i < b.size(); ++i) {
      const double d = std::fabs(std::remainder(b[i].uv[axis] - closeA.uv[axis], p));
      if (d < bestD) bestD = d, j = i;
    }
    std::rotate(b.begin(), b.begin() + static_cast<long>(j), b.end());
    unrollLoop(&b, dummy);
    const double shift = p * std::round((closeA.uv[axis] - b[0].uv[axis]) / p);
    for (Node& n : b) n.uv[axis] += shift;
    const int wb = (b.back().uv[axis] > b.front().uv[axis]) ? 1 : -1;
    if (wb == wa) return fail("two loops wind around the surface the same way");
    c = b;
    Node closeB = b.front();
    closeB.uv[axis] -= wa * p;
    c.push_back(closeB);
  } else {
    // The face side of a lies to its left in the face's turning sense.
    const int up = (axis == 0 ? wa : -wa) * orient;
    int side;
    if (axis == 0) side = up > 0 ? kVornSideVMax : kVornSideVMin;
    else side = up > 0 ? kVornSideUMax : kVornSideUMin;
    double poleUV[2] = {kVornUnset, kVornUnset};
    int32_t vid = -1;
    for (const Node& n : poles) {
      if (undefined(n.uv[axis])) {
        vid = n.vid;
        poleUV[other] = n.uv[other];
      }
    }
    if (vid < 0) {
      if (!surface->isSingularity(side, tol)) return fail("a loop winds around the surface with no pole to close it");
      surface->getSideParam(poleUV, side);
      if (undefined(poleUV[other])) return fail("the surface gives no parameter of its pole");
      double uv[2];
      uv[axis] = a[0].uv[axis];
      uv[other] = poleUV[other];
      double x[3];
      surface->eval(x, uv);
      for (const Loop& l : loops) {
        for (const Node& n : l) {
          double q[3];
          mesh->getVertex(q, n.vid);
          if (vorn_pt3_distance(q, x) < tol) vid = n.vid;
        }
      }
      if (vid < 0) vid = mesh->addVertex(x);
    }
    Node n0, n1;
    n0.uv[axis] = closeA.uv[axis];
    n1.uv[axis] = a.front().uv[axis];
    n0.uv[other] = n1.uv[other] = poleUV[other];
    n0.vid = n1.vid = vid;
    c.push_back(n0);
    c.push_back(n1);
    poleSides.push_back({other, poleUV[other], n0.uv[axis], n1.uv[axis], vid});
  }
  std::vector<int32_t> bridge;
  appendSynthetic(&poly, closeA.uv, c.front().uv, &bridge, false);
  poly.insert(poly.end(), c.begin(), c.end());
  appendSynthetic(&poly, c.back().uv, a.front().uv, &bridge, true);
  // The closing copy of a's first node is that node: the polygon closes on it.
  polys.push_back(poly);
  double lo[2], hi[2];
  lo[0] = lo[1] = 1e300;
  hi[0] = hi[1] = -1e300;
  for (const Node& n : poly) {
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], n.uv[k]), hi[k] = std::max(hi[k], n.uv[k]);
  }
  return placeHoles(holes, lo, hi);
}

bool Faceter::buildPolygons() {
  std::vector<Loop> closedLoops, wraps[2];
  for (Loop& loop : loops) {
    int w[2];
    if (!unrollLoop(&loop, w)) return fail("a loop has no defined parameters");
    if (w[0] && w[1]) return fail("a loop winds around the surface in both directions");
    if (std::abs(w[0]) > 1 || std::abs(w[1]) > 1) return fail("a loop winds around the surface more than once");
    if (w[0]) wraps[0].push_back(loop);
    else if (w[1]) wraps[1].push_back(loop);
    else closedLoops.push_back(loop);
  }
  if (!wraps[0].empty() && !wraps[1].empty()) return fail("loops wind around the surface in both directions");
  for (int axis = 0; axis < 2; ++axis) {
    if (wraps[axis].empty()) continue;
    for (const Loop& loop : closedLoops) {
      if (signedArea(loop) * orient > 0) return fail("an outer loop and a loop around the surface bound one face");
    }
    if (wraps[axis].size() > 2) return fail("more than two loops wind around the surface");
    return buildWrapped(wraps[axis], axis, closedLoops);
  }
  int outer = -1;
  for (size_t i = 0; i < closedLoops.size(); ++i) {
    if (signedArea(closedLoops[i]) * orient > 0) {
      if (outer >= 0) return fail("the face has two outer loops");
      outer = static_cast<int>(i);
    }
  }
  if (outer < 0) return buildFromBounds(closedLoops);
  polys.push_back(closedLoops[static_cast<size_t>(outer)]);
  closedLoops.erase(closedLoops.begin() + outer);
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (const Node& n : polys[0]) {
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], n.uv[k]), hi[k] = std::max(hi[k], n.uv[k]);
  }
  return placeHoles(closedLoops, lo, hi);
}

// Even-odd inside test against every polygon.
bool Faceter::inside(double u, double v) const {
  bool in = false;
  for (const Loop& poly : polys) {
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
      const double* a = poly[i].uv;
      const double* b = poly[j].uv;
      if ((a[1] > v) != (b[1] > v) && u < (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
    }
  }
  return in;
}

double Faceter::boundaryDistance(double u, double v) const {
  double best = 1e300;
  const double vs = vScale;
  for (const Loop& poly : polys) {
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
      const double ax = poly[j].uv[0], ay = poly[j].uv[1] * vs;
      const double bx = poly[i].uv[0], by = poly[i].uv[1] * vs;
      const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
      double t = l2 > 0 ? ((u - ax) * dx + (v * vs - ay) * dy) / l2 : 0.0;
      t = std::min(1.0, std::max(0.0, t));
      const double ex = ax + t * dx - u, ey = ay + t * dy - v * vs;
      best = std::min(best, ex * ex + ey * ey);
    }
  }
  return std::sqrt(best);
}

// Quadtree over the polygons' box: a cell is halved while its middle, or the middle of a side,
// strays from the corners' plane by more than the tolerance.
void Faceter::refineCell(uint64_t i, uint64_t j, uint64_t size, int depth) {
  const double du = (box[2] - box[0]) / static_cast<double>(lattice);
  const double dv = (box[3] - box[1]) / static_cast<double>(lattice);
  const double u0 = box[0] + i * du, u1 = box[0] + (i + size) * du;
  const double v0 = box[1] + j * dv, v1 = box[1] + (j + size) * dv;
  bool split = false;
  if (size > 1 && depth < kMaxCellDepth) {
    double c[4][3], m[3], e[3], avg[3];
    pointAt(c[0], u0, v0);
    pointAt(c[1], u1, v0);
    pointAt(c[2], u1, v1);
    pointAt(c[3], u0, v1);
    pointAt(m, 0.5 * (u0 + u1), 0.5 * (v0 + v1));
    for (int k = 0; k < 3; ++k) avg[k] = 0.25 * (c[0][k] + c[1][k] + c[2][k] + c[3][k]);
    split = vorn_pt3_distance(m, avg) > tol;
    const double mids[4][2] = {{0.5 * (u0 + u1), v0}, {u1, 0.5 * (v0 + v1)}, {0.5 * (u0 + u1), v1}, {u0, 0.5 * (v0 + v1)}};
    for (int s = 0; s < 4 && !split; ++s) {
      pointAt(e, mids[s][0], mids[s][1]);
      vorn_pt3_midpoint(avg, c[s], c[(s + 1) % 4]);
      split = vorn_pt3_distance(e, avg) > tol;
    }
  }
  if (split) {
    const uint64_t h = size / 2;
    refineCell(i, j, h, depth + 1);
    refineCell(i + h, j, h, depth + 1);
    refineCell(i, j + h, h, depth + 1);
    refineCell(i + h, j + h, h, depth + 1);
    return;
  }
  const double spacing = std::min(u1 - u0, (v1 - v0) * vScale);
  const uint64_t corners[4][2] = {{i, j}, {i + size, j}, {i, j + size}, {i + size, j + size}};
  for (const auto& k : corners) {
    const uint64_t key = k[0] * (lattice + 1) + k[1];
    if (!samples.insert(key).second) continue;
    // A small fixed nudge per lattice point keeps three samples from lying exactly on one line,
    // which the triangulator can leave as a zero-area triangle.
    const uint64_t h = (key * 0x9E3779B97F4A7C15ull) >> 40;
    const double ju = (static_cast<double>(h & 0xfff) / 4096.0 - 0.5) * 0.25;
    const double jv = (static_cast<double>((h >> 12) & 0xfff) / 4096.0 - 0.5) * 0.25;
    const double u = box[0] + (static_cast<double>(k[0]) + ju) * du, v = box[1] + (static_cast<double>(k[1]) + jv) * dv;
    if (!inside(u, v)) continue;
    interior.push_back({u, v});
    interiorSpacing.push_back(spacing);
  }
}

void Faceter::sampleDomain() {
  box[0] = box[1] = 1e300;
  box[2] = box[3] = -1e300;
  for (const Loop& poly : polys) {
    for (const Node& n : poly) {
      box[0] = std::min(box[0], n.uv[0]), box[1] = std::min(box[1], n.uv[1]);
      box[2] = std::max(box[2], n.uv[0]), box[3] = std::max(box[3], n.uv[1]);
    }
  }
  lattice = static_cast<uint64_t>(kBaseCells) << kMaxCellDepth;
  const uint64_t base = lattice / kBaseCells;
  for (uint64_t i = 0; i < static_cast<uint64_t>(kBaseCells); ++i) {
    for (uint64_t j = 0; j < static_cast<uint64_t>(kBaseCells); ++j) refineCell(i * base, j * base, base, 0);
  }
  // Pole sides take a copy of their pole at every sampled column, so the fan round the pole is fine
  // enough; the copies are one vertex.
  for (const PoleSide& ps : poleSides) {
    std::vector<double> cols;
    const double lo = std::min(ps.from, ps.to), hi = std::max(ps.from, ps.to);
    for (const auto& q : interior) {
      const double x = ps.axis == 1 ? q.first : q.second;
      if (x > lo && x < hi) cols.push_back(x);
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    if (ps.from > ps.to) std::reverse(cols.begin(), cols.end());
    for (Loop& poly : polys) {
      for (size_t i = 0; i + 1 <= poly.size(); ++i) {
        Node& a = poly[i];
        Node& b = poly[(i + 1) % poly.size()];
        const int along = ps.axis == 1 ? 0 : 1;
        if (a.vid != ps.vid || b.vid != ps.vid || a.uv[along] != ps.from || b.uv[along] != ps.to) continue;
        std::vector<Node> fill;
        for (double x : cols) {
          Node n = a;
          n.uv[along] = x;
          fill.push_back(n);
        }
        poly.insert(poly.begin() + static_cast<long>(i) + 1, fill.begin(), fill.end());
        break;
      }
    }
  }
  // Points too near the boundary would split its constraints or make slivers.
  std::vector<std::pair<double, double>> kept;
  for (size_t k = 0; k < interior.size(); ++k) {
    if (boundaryDistance(interior[k].first, interior[k].second) > 0.3 * interiorSpacing[k]) kept.push_back(interior[k]);
  }
  interior.swap(kept);
}

bool Faceter::triangulate() {
  VornBox2 b;
  const double mu = 0.01 * (box[2] - box[0]) + 1e-9, mv = 0.01 * (box[3] - box[1]) + 1e-9;
  b.xmin = box[0] - mu, b.ymin = box[1] - mv, b.xmax = box[2] + mu, b.ymax = box[3] + mv;
  if (!vorn_tri_init(&tri, &b, vScale)) return fail("the parameter box is not usable");
  std::vector<int32_t> vidOfPoint(3, -1);
  std::vector<std::vector<int32_t>> ids(polys.size());
  for (size_t p = 0; p < polys.size(); ++p) {
    for (const Node& n : polys[p]) {
      const int32_t t = vorn_tri_insert_point(&tri, n.uv);
      if (t < 0) return fail("a boundary point could not be triangulated");
      if (static_cast<size_t>(t) >= vidOfPoint.size()) vidOfPoint.resize(static_cast<size_t>(t) + 1, -1);
      if (vidOfPoint[static_cast<size_t>(t)] >= 0 && vidOfPoint[static_cast<size_t>(t)] != n.vid) {
        return fail("two boundary vertices share one parameter point");
      }
      vidOfPoint[static_cast<size_t>(t)] = n.vid;
      ids[p].push_back(t);
    }
  }
  for (const auto& q : interior) {
    const double uv[2] = {q.first, q.second};
    const int32_t t = vorn_tri_insert_point(&tri, uv);
    if (t < 0) continue;
    if (static_cast<size_t>(t) >= vidOfPoint.size()) vidOfPoint.resize(static_cast<size_t>(t) + 1, -1);
    if (vidOfPoint[static_cast<size_t>(t)] < 0) vidOfPoint[static_cast<size_t>(t)] = newVertex(uv);
  }
  for (size_t p = 0; p < polys.size(); ++p) {
    const std::vector<int32_t>& r = ids[p];
    for (size_t i = 0; i < r.size(); ++i) {
      const int32_t a = r[i], c = r[(i + 1) % r.size()];
      if (a == c) continue;
      if (!vorn_tri_insert_edge(&tri, a, c, 1)) return fail("a boundary edge could not be kept in the triangulation");
    }
  }
  // Keep the inside triangles.
  const uint32_t count = vorn_tri_count(&tri);
  std::vector<int32_t> facets;
  std::vector<uint32_t> cornerPoint;
  const VornVec<double>& pts = tri->points;
  for (uint32_t t = 0; t < count; ++t) {
    uint32_t a, b2, c;
    vorn_tri_get(&tri, &a, &b2, &c, t);
    if (a < 3 || b2 < 3 || c < 3) continue;
    const double* pa = &pts[2 * a];
    const double* pb = &pts[2 * b2];
    const double* pc = &pts[2 * c];
    const double cu = (pa[0] + pb[0] + pc[0]) / 3.0, cv = (pa[1] + pb[1] + pc[1]) / 3.0 / vScale;
    if (!inside(cu, cv)) continue;
    int32_t va = vidOfPoint[a], vb = vidOfPoint[b2], vc = vidOfPoint[c];
    if (va < 0 || vb < 0 || vc < 0) return fail("a triangle corner has no vertex");
    if (va == vb || vb == vc || va == vc) continue;  // collapsed at a pole
    const double area = (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]);
    uint32_t pb2 = b2, pc2 = c;
    if ((area > 0) != (orient > 0)) std::swap(vb, vc), std::swap(pb2, pc2);
    cornerPoint.push_back(a);
    cornerPoint.push_back(pb2);
    cornerPoint.push_back(pc2);
    facets.push_back(va);
    facets.push_back(vb);
    facets.push_back(vc);
  }
  std::vector<char> copied;
  {
    std::unordered_set<int32_t> once;
    for (int32_t v : vidOfPoint) {
      if (v < 0) continue;
      if (!once.insert(v).second) {
        if (static_cast<size_t>(v) >= copied.size()) copied.resize(static_cast<size_t>(v) + 1, 0);
        copied[static_cast<size_t>(v)] = 1;
      }
    }
  }
  dropFins(&facets, &cornerPoint, copied);
  if (facets.empty()) return fail("no triangle lies inside its loops");
  // One normal per corner from the surface, turned with the face; where the surface has none (a
  // pole, an apex) or it disagrees with the facet, the facet's own.
  std::vector<double> normals(facets.size() * 3, 0.0);
  std::vector<char> hasNormal(facets.size(), 0);
  for (size_t k = 0; k < facets.size(); ++k) {
    const double* q = &pts[2 * cornerPoint[k]];
    const double uv[2] = {q[0], q[1] / vScale};
    double* n = &normals[3 * k];
    if (surface->evalNormal(n, uv)) {
      for (int c = 0; c < 3; ++c) n[c] *= senseSign;
      hasNormal[k] = 1;
    }
  }
  mesh->lock();
  const int32_t first = static_cast<int32_t>(mesh->facets.count());
  for (size_t k = 0; k < facets.size(); k += 3) {
    double fn[3] = {0, 0, 0};
    vorn_mesh_triangle_normal(fn, mesh->vertices, facets[k], facets[k + 1], facets[k + 2]);
    VornMeshFacet* f = mesh->addFacetUnlocked(nullptr);
    for (int c = 0; c < 3; ++c) {
      const size_t corner = k + static_cast<size_t>(c);
      double* n = &normals[3 * corner];
      if (!hasNormal[corner] || n[0] * fn[0] + n[1] * fn[1] + n[2] * fn[2] < 0.2) std::copy(fn, fn + 3, n);
      f->vertex[c] = facets[corner];
      f->normal[c] = mesh->addNormalUnlocked(n);
    }
  }
  if (input->builder) input->builder->setFacetRange(first, static_cast<uint32_t>(facets.size() / 3));
  mesh->unlock();
  return true;
}

// Copies of one pole vertex let the parameter-plane triangulation make a triangle and its mirror
// over the same three vertices (a fin along a meridian); both go, which leaves every other edge
// paired as before.
void dropFins(std::vector<int32_t>* facets, std::vector<uint32_t>* corners, const std::vector<char>& copied) {
  std::map<std::array<int32_t, 3>, size_t> seen;
  std::vector<char> drop(facets->size() / 3, 0);
  // Only a vertex with copies at two parameter points can close a fin.
  auto isCopied = [&](int32_t v) { return static_cast<size_t>(v) < copied.size() && copied[static_cast<size_t>(v)]; };
  for (size_t k = 0; k < facets->size(); k += 3) {
    if (!isCopied((*facets)[k]) && !isCopied((*facets)[k + 1]) && !isCopied((*facets)[k + 2])) continue;
    std::array<int32_t, 3> key = {(*facets)[k], (*facets)[k + 1], (*facets)[k + 2]};
    std::sort(key.begin(), key.end());
    auto it = seen.find(key);
    if (it == seen.end()) {
      seen[key] = k / 3;
    } else if (!drop[it->second]) {
      drop[it->second] = drop[k / 3] = 1;
      seen.erase(it);
    }
  }
  size_t w = 0;
  for (size_t k = 0; k < facets->size(); k += 3) {
    if (drop[k / 3]) continue;
    for (size_t c = 0; c < 3; ++c) (*facets)[w + c] = (*facets)[k + c], (*corners)[w + c] = (*corners)[k + c];
    w += 3;
  }
  facets->resize(w);
  corners->resize(w);
}

void writePolygon(VornVec<double>* out, const std::vector<Loop>& polys) {
  if (!out) return;
  for (size_t p = 0; p < polys.size(); ++p) {
    if (p > 0) out->append(kVornUnset), out->append(kVornUnset);
    for (const Node& n : polys[p]) out->append(n.uv[0]), out->append(n.uv[1]);
  }
}

int Faceter::run() {
  if (!readLoops()) return 0;
  if (!findOrientation()) return 0;
  if (!buildPolygons()) return 0;
  writePolygon(input->uvPolygon, polys);
  if (cancelled()) return 0;
  sampleDomain();
  if (cancelled()) return 0;
  return triangulate() ? 1 : 0;
}

}  // namespace

int vorn_facet_face_delaunay(VornMeshFaceInput* input, int useFaceSense, int* retry) {
  if (!input || !input->mesh || !input->surface) return 0;
  Faceter faceter(input, useFaceSense);
  const int result = faceter.run();
  if (!result) {
    if (!(input->builder && input->builder->getState() == VORN_JOB_CANCEL)) g_failures.fetch_add(1);
    if (retry && faceter.fellBack) *retry |= 1;
  }
  return result;
}

int vorn_mesh_install_delaunay() {
  vorn_mesh_facet_algorithms()->delaunay = &vorn_facet_face_delaunay;
  return 1;
}

uint32_t vorn_facet_delaunay_failures() { return g_failures.load(); }
