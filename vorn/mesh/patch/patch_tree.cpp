// Patch tree of patch faceting: the parameter domain cut into flat patches on shared grid points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/recent_angles.h"
#include "vorn/mesh/face/cell_foresight.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

// Subdivision fails the build beyond a number of nodes: a surface that never flattens. A sound
// surface needs chord-sized patches in proportion to its area times its curvature over the
// tolerance, which grows with its extent over the tolerance: a sphere takes about 3.3 nodes per
// unit of its box diagonal over the tolerance, a torus 4.6, a bicubic patch 1. A surface is allowed
// kNodesPerExtent times that ratio, never fewer than kMinNodes nor more than kMaxNodes, which bounds
// the time and memory (about 1.5 GB at the most) of a runaway.
constexpr double kNodesPerExtent = 32;
constexpr uint32_t kMinNodes = 1000000;
constexpr uint32_t kMaxNodes = 10000000;
// A surface spanning fewer tolerances than this cannot reach kMaxNodes at eight nodes per unit of
// its extent (a torus takes 4.6): only beyond it is the build's need foreseen (foreseen_nodes).
constexpr double kForesightExtent = kMaxNodes / 8.0;

// Longest side over shortest across at which a tapered patch is cut along its length.
constexpr double kTaperedAspect = 3;

// A side of a patch checked once (check_patch_side): its answer, length and largest deviation.
struct SideCheck {
  double length = 0.0, deviation = 0.0;
  int result = 0;
};

// The surface point at the middle of a side (ok false: it did not evaluate).
struct SideMiddle {
  double point[3] = {0, 0, 0};
  bool ok = false;
};

// A side on a dividing line checked by a patch below the line (lower u or v), for the patch
// above it that has the same side: its end parameters, its answer and, once the patch that
// checked it evaluated it for its midline, its middle point.
struct PendingSide {
  double from[2], to[2];
  double length = 0.0, deviation = 0.0;
  double middle[3] = {0, 0, 0};
  int result = 0;
  bool middleGiven = false, middleOk = false;
};

// One side line of patches, shared by the patches on both sides; fixed is DBL_MIN for the seam of
// a closed direction (both ends of the range are that line).
struct Seam {
  double fixed = kVornUnset;
  int collapsed = 0;
  // A pole whose lines out of it bend (a sphere's, not a cone's apex): its patches are laid out as
  // a fan of wide triangles in rows (pole_fan_split).
  bool curvedPole = false;
  // Its grid points with their values along it, in the order made; one list, not one per field:
  // a fine tolerance makes millions of seams, each a heap block per list.
  struct Point {
    double value;
    int32_t point;
  };
  std::vector<Point> points;
  // Once the line holds many points: where each value is in points, by the value's bits (open
  // addressing, -1 for an empty slot; room for twice the points). A line of the whole range holds a
  // point per patch along it, and each new grid point was looked for along its two lines.
  std::vector<int32_t> slots;
  // The tree node whose dividing line it is (null for the sides of the whole range).
  const VornPatchNode* cutBy = nullptr;
  // Sides of a dividing line checked from below, in the order checked, and how many of them the
  // patches above have passed. The subtree below the line is built before the one above, each
  // depth first and lower halves first, so those above ask for their sides in the same order:
  // one walk along the list matches them, where a table of all sides missed the cache at every
  // probe and held the sides that never meet their twin (a patch across cut finer) to the end.
  std::vector<PendingSide> pending;
  size_t passed = 0;
};

// What decides a node's answer on a surface that turns along u (VornSurface::turnsAlongU), but for
// where the node lies in u: its v range, its u width (as the number of halvings of the root's), its
// depth, how it was cut and the kind of its four sides.
struct NodeShape {
  double v0 = 0.0, v1 = 0.0;
  int32_t uCuts = 0, depth = 0;
  uint32_t flags = 0;
  bool operator==(const NodeShape& o) const {
    return v0 == o.v0 && v1 == o.v1 && uCuts == o.uCuts && depth == o.depth && flags == o.flags;
  }
};
struct NodeShapeHash {
  size_t operator()(const NodeShape& k) const {
    uint64_t a, b;
    std::memcpy(&a, &k.v0, sizeof a);
    std::memcpy(&b, &k.v1, sizeof b);
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
    const uint64_t cuts = static_cast<uint32_t>(k.uCuts), depth = static_cast<uint32_t>(k.depth);
    h ^= cuts << 40 ^ depth << 20 ^ k.flags;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

// What one build keeps besides the tree.
struct TreeBuild {
  // The seams in use: the sides of the whole range and the dividing lines of the nodes on the
  // path being built. A dividing line is reached only from inside its node's box (its ends lie on
  // the node's sides, which hold them too), so once both halves are built it is done with and its
  // record, lists and all, serves the next line: a record per line, each with its own lists, cost
  // an allocation per node and the first touch of fresh memory for every one (a fine tolerance
  // makes millions of lines).
  std::deque<Seam> seams;
  std::vector<Seam*> spareSeams;
  // Per grid point: its surface point could not be evaluated (what is stored there is no point).
  std::vector<char> evalFailed;
  // A cut landed on an end of its range (a patch too narrow for the doubles): grid points may then
  // lie on the dividing lines of nodes other than the ones their start names, so none is kept.
  bool startsUnsure = false;
  // Per direction (0: lines of fixed u, 1: of fixed v), ascending: lines the surface shrinks to a
  // point along (find_collapse_lines), where nodes are cut instead of at their middle.
  std::vector<double> collapseCuts[2];
  bool collapses = false;
  // The grid points (of this build and those before it) the lists are given room for once they
  // pass kGridRoomFrom (make_grid_room).
  size_t expectedGridPoints = 0;
  // The surface turns along u and every cut is at a middle: the nodes along u of one shape have one
  // answer, found by checking the first of them. A sphere's or a torus's tree has thousands of
  // nodes to a shape, each of which checked its sides, midlines and middle again.
  bool alongU = false;
  // Answer (0 leaf, 1 or 2 the direction cut in) of each shape met.
  std::unordered_map<NodeShape, int8_t, NodeShapeHash> shapes;
};

// Room for the grid points: a fine tolerance makes hundreds of thousands, and each doubling of the
// lists of their points, parameters, search starts and evaluation failures (and of the patches)
// copied them all and touched fresh memory for all of them again. Past a few thousand points (a
// plane or a coarse face never gets there) the lists take room at once for as many as the surface
// is expected to make.
constexpr size_t kGridRoomFrom = 4096;
void make_grid_room(VornPatchFaceter* f, TreeBuild& build) {
  const size_t n = f->gridStart.size();
  if (n < f->gridStart.capacity()) return;
  const size_t room = std::max(2 * n, n < kGridRoomFrom ? size_t(0) : build.expectedGridPoints);
  f->gridPoints.reserve(3 * room);
  f->gridUV.reserve(2 * room);
  f->gridStart.reserve(room);
  build.evalFailed.reserve(room);
  // About one patch per grid point.
  f->patches.reserve(room);
}

Seam* new_seam(TreeBuild& build, double fixed, int collapsed) {
  Seam* seam;
  if (build.spareSeams.empty()) {
    build.seams.emplace_back();
    seam = &build.seams.back();
  } else {
    seam = build.spareSeams.back();
    build.spareSeams.pop_back();
  }
  seam->fixed = fixed;
  seam->collapsed = collapsed;
  return seam;
}

// Makes a dividing line whose both sides are built ready for the next (its lists keep their room).
void release_seam(TreeBuild& build, Seam* seam) {
  seam->fixed = kVornUnset;
  seam->collapsed = 0;
  seam->curvedPole = false;
  seam->points.clear();
  seam->slots.clear();
  seam->cutBy = nullptr;
  seam->pending.clear();
  seam->passed = 0;
  build.spareSeams.push_back(seam);
}

int check_side_from(double* length, double* deviation, const VornSurface* s, const double* a, const double* b,
                    const double* pa, const double* pb);
struct CentreNormal;
VornPatch* make_patch(VornPatchFaceter* f, const double* box, const int32_t* c, CentreNormal* centre);

// The stored surface point of grid point g when it was evaluated at exactly uv (no pole stand-in,
// not the other end of a closed range), else null.
const double* known_point(const VornPatchFaceter* f, const TreeBuild& build, int32_t g, const double* uv) {
  const double* at = f->gridParams(g);
  return at[0] == uv[0] && at[1] == uv[1] && !build.evalFailed[static_cast<size_t>(g)] ? f->gridPoint(g) : nullptr;
}

// Whether side (a, b) of the list of a dividing line comes before side (c, d) in the order the
// patches ask for them: along the line k, lower first and, of nested sides, the longer first.
bool side_before(const double* a, const double* b, const double* c, const double* d, int k) {
  return a[k] < c[k] || (a[k] == c[k] && b[k] > d[k]);
}

// The side (a, b) checked from below seam, or null (the patch below was cut otherwise there).
PendingSide* checked_below(Seam* seam, const double* a, const double* b) {
  const int k = a[0] == b[0] ? 1 : 0;
  std::vector<PendingSide>& list = seam->pending;
  while (seam->passed < list.size() && side_before(list[seam->passed].from, list[seam->passed].to, a, b, k)) ++seam->passed;
  if (seam->passed == list.size()) return nullptr;
  PendingSide& side = list[seam->passed];
  if (side.from[0] != a[0] || side.from[1] != a[1] || side.to[0] != b[0] || side.to[1] != b[1]) return nullptr;
  ++seam->passed;
  return &side;
}

// A side as a patch sees it: which one of the pair it is, its answer once checked and its middle
// point once evaluated (by this patch, the patch across or a patch it was cut from). A child
// takes its parent's sides and the side its sibling checked before it as they are: the answer is
// a function of the side's end parameters only.
// The flags last: every node copies eight of these, and in this order they fill 64 bytes, not 80.
struct SideSeen {
  SideCheck answer;
  SideMiddle middle;
  // This patch (or the one it was cut from) checked it first, from below a dividing line: a middle
  // it evaluates is kept for the patch across, in the line's list at pendingAt.
  uint32_t pendingAt = 0;
  bool first = false;
  bool checked = false;
  // middle holds the side's middle point.
  bool middleGiven = false;
};

// check_patch_side of a side from grid point ga at a to gb at b (lengths start at 0), on seam, the
// patch above it (above: seam is the patch's lower side) or below, into seen: the two patches
// meeting along a dividing line check it once, the one above taking the answer of the one below
// (and its middle point, when it evaluated one). The sides of the whole range have no patch across.
// Out of line: most sides a patch asks for it took from its parent (seam_side answers those), and
// the answer is left in seen alone, for fewer arguments to pass and one path back for both.
__attribute__((noinline)) void check_seam_side(const VornPatchFaceter* f, TreeBuild& build, Seam* seam, bool above,
                                               const double* a, const double* b, int32_t ga, int32_t gb, SideSeen* seen) {
  const PendingSide* below = seam->cutBy && above ? checked_below(seam, a, b) : nullptr;
  SideCheck side;
  if (below) {
    side.length = below->length, side.deviation = below->deviation, side.result = below->result;
    if (below->middleGiven) {
      vorn_pt3_copy(seen->middle.point, below->middle);
      seen->middle.ok = below->middleOk;
      seen->middleGiven = true;
    }
  } else {
    side.result = check_side_from(&side.length, &side.deviation, f->surface, a, b, known_point(f, build, ga, a),
                                  known_point(f, build, gb, b));
    if (seam->cutBy && !above) {
      PendingSide made;
      made.from[0] = a[0], made.from[1] = a[1], made.to[0] = b[0], made.to[1] = b[1];
      made.length = side.length, made.deviation = side.deviation, made.result = side.result;
      seen->first = true;
      seen->pendingAt = static_cast<uint32_t>(seam->pending.size());
      seam->pending.push_back(made);
    }
  }
  seen->checked = true;
  seen->answer = side;
}

// A side's answer, its length and its deviation added to the patch's: checked first when it is not yet.
inline int seam_side(const VornPatchFaceter* f, TreeBuild& build, Seam* seam, bool above, double* length,
                     double* deviation, const double* a, const double* b, int32_t ga, int32_t gb, SideSeen* seen) {
  if (!seen->checked) check_seam_side(f, build, seam, above, a, b, ga, gb, seen);
  *length = seen->answer.length;
  *deviation = std::max(*deviation, seen->answer.deviation);
  return seen->answer.result;
}

// Lines with fewer points are searched along the list.
constexpr size_t kSeamIndexFrom = 16;

// The slot of a value in a line's index of the given size (a power of two); -0 and 0 share one,
// being the same value to the search.
size_t seam_slot(double value, size_t size) {
  const double key = value + 0.0;
  uint64_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (size - 1);
}

// Files point k of the line in its index.
void index_seam_point(Seam* seam, size_t k) {
  const size_t mask = seam->slots.size() - 1;
  size_t at = seam_slot(seam->points[k].value, seam->slots.size());
  while (seam->slots[at] >= 0) at = (at + 1) & mask;
  seam->slots[at] = static_cast<int32_t>(k);
}

// A grid point added to a line (its value on no other point of it: the search found none).
void add_seam_point(Seam* seam, double value, int32_t point) {
  seam->points.push_back({value, point});
  const size_t n = seam->points.size();
  if (n < kSeamIndexFrom) return;
  if (2 * n <= seam->slots.size()) {
    index_seam_point(seam, n - 1);
    return;
  }
  size_t size = 64;
  while (size < 4 * n) size *= 2;
  seam->slots.assign(size, -1);
  for (size_t k = 0; k < n; ++k) index_seam_point(seam, k);
}

int32_t find_in_seam(const Seam* seam, double value, double fixedValue) {
  if (seam->fixed != kVornUnset && seam->fixed != fixedValue) {
    vorn_fatal(vorn_errors(), "facet_patch: find_in_seam: not on expected location\n");
    return -1;
  }
  if (seam->collapsed) return seam->points.empty() ? -1 : seam->points[0].point;
  if (seam->slots.empty()) {
    for (const Seam::Point& p : seam->points) {
      if (p.value == value) return p.point;
    }
    return -1;
  }
  // (No value is filed twice on a line, so the one found is the one the list would give.)
  if (!(value == value)) return -1;
  const size_t mask = seam->slots.size() - 1;
  for (size_t at = seam_slot(value, seam->slots.size()); seam->slots[at] >= 0; at = (at + 1) & mask) {
    const Seam::Point& p = seam->points[static_cast<size_t>(seam->slots[at])];
    if (p.value == value) return p.point;
  }
  return -1;
}

// The grid point at (u, v), found on a given seam or made. A pole corner is stored with its free
// coordinate unset (unsetU / unsetV) but evaluated at the real parameters; known, when given, is
// the surface point there, evaluated already; start, the node its neighbour searches start from.
int32_t facet_patch(VornPatchFaceter* f, TreeBuild& build, Seam* uSeam, Seam* vSeam, double u, double v,
                    bool unsetU = false, bool unsetV = false, const double* known = nullptr,
                    const VornPatchNode* start = nullptr) {
  const double su = unsetU ? kVornUnset : u;
  const double sv = unsetV ? kVornUnset : v;
  if (uSeam) {
    const int32_t g = find_in_seam(uSeam, sv, su == kVornUnset ? uSeam->fixed : su);
    if (g >= 0) return g;
  }
  if (vSeam) {
    const int32_t g = find_in_seam(vSeam, su, sv == kVornUnset ? vSeam->fixed : sv);
    if (g >= 0) return g;
  }
  double p[3] = {0.0, 0.0, 0.0};
  bool evaluated = true;
  if (known) vorn_pt3_copy(p, known);
  else evaluated = f->surface->evalUV(p, u, v);
  const int32_t n = static_cast<int32_t>(f->gridPoints.size() / 3);
  make_grid_room(f, build);
  build.evalFailed.push_back(evaluated ? 0 : 1);
  f->gridPoints.insert(f->gridPoints.end(), p, p + 3);
  f->gridUV.push_back(su);
  f->gridUV.push_back(sv);
  f->gridStart.push_back(start);
  if (uSeam) add_seam_point(uSeam, sv, n);
  if (vSeam) add_seam_point(vSeam, su, n);
  return n;
}

const double* grid_point(const VornPatchFaceter* f, int32_t g) { return &f->gridPoints[3 * static_cast<size_t>(g)]; }

// The surface point at the middle of a patch, evaluated once for the tests that ask for it.
class PatchMiddle {
public:
  PatchMiddle(const VornSurface* s, const double* box) : surface_(s) {
    uv_[0] = (box[0] + box[2]) / 2, uv_[1] = (box[1] + box[3]) / 2;
  }
  // The point, or null where the surface gives none.
  const double* point() {
    if (state_ == 0) state_ = surface_->eval(p_, uv_) ? 1 : -1;
    return state_ > 0 ? p_ : nullptr;
  }
  // The point if evaluated already, else null (nothing is evaluated).
  const double* known() const { return state_ > 0 ? p_ : nullptr; }

private:
  const VornSurface* surface_;
  double uv_[2], p_[3];
  int state_ = 0;
};

// A midline (through the patch middle) passes when its ends are closer than tol or it turns less
// than the cosine limit. Its end points are written to p0 and p1 with whether they evaluated; ends
// given (the patch across evaluated them) are there already.
bool midline_passes(const VornPatchFaceter* f, PatchMiddle& middle, const double* a, const double* b, double* p0,
                    double* p1, bool* ends, const bool* given) {
  if (!given[0]) ends[0] = f->surface->eval(p0, a);
  if (!given[1]) ends[1] = f->surface->eval(p1, b);
  const double* pm = middle.point();
  if (!ends[0] || !ends[1] || !pm) return false;
  if (vorn_pt3_distance(p0, p1) < f->tolerance) return true;
  double d0[3], d1[3];
  vorn_vec3_diff(d0, pm, p0);
  vorn_vec3_diff(d1, p1, pm);
  const double l0 = vorn_vec3_length(d0), l1 = vorn_vec3_length(d1);
  if (l0 <= 0.0 || l1 <= 0.0) return true;
  return vorn_vec3_dot(d0, d1) / (l0 * l1) > f->normalCosine;
}

// What a patch's closed form (VornSurface::arcPatch) says of its midlines (midline_passes) and its
// centre (centre_near_corners): 1 passes, 0 fails, -1 unsaid (no closed form, or a figure so near
// its limit that the evaluated points' rounding could turn the answer: those are evaluated).
struct ArcAnswers {
  int midline[2] = {-1, -1};
  int centre = -1;
};

ArcAnswers arc_answers(const VornPatchFaceter* f, const double* box) {
  ArcAnswers answers;
  VornArcPatch arc;
  if (!f->surface->arcPatch(box, &arc)) return answers;
  const double tol = f->tolerance, stray = arc.stray;
  for (int k = 0; k < 2; ++k) {
    const double chord = arc.chord[k];
    if (chord < tol - 4 * stray) {
      answers.midline[k] = 1;
      continue;
    }
    // Each half of a midline is at least half its chord long, and its direction is off by at most
    // twice the stray over that length.
    if (!(chord > 128 * stray)) continue;
    const double margin = 16 * stray / chord + 1e-14;
    if (arc.turnCosine[k] > f->normalCosine + margin) answers.midline[k] = 1;
    else if (arc.turnCosine[k] < f->normalCosine - margin && chord > tol + 4 * stray) answers.midline[k] = 0;
  }
  if (arc.centreGap < tol - 4 * stray) answers.centre = 1;
  else if (arc.centreGap > tol + 4 * stray) answers.centre = 0;
  return answers;
}

// The normal at a patch's centre, once evaluated (a leaf's patch reads it again).
struct CentreNormal {
  bool tried = false;
  bool ok = false;
  double n[3];
};

// Evaluates it when not tried yet; false when there is none.
bool centre_normal(const VornPatchFaceter* f, const double* box, CentreNormal* c) {
  if (!c->tried) {
    c->tried = true;
    c->ok = f->surface->evalNormalUV(c->n, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
  }
  return c->ok;
}

bool normals_agree(const VornPatchFaceter* f, const double* box, CentreNormal* centre) {
  if (!centre_normal(f, box, centre)) return true;
  const double* c = centre->n;
  const double corners[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}};
  for (const auto& uv : corners) {
    double n[3];
    if (f->surface->evalNormal(n, uv) && vorn_vec3_dot(n, c) < 0.1) return false;
  }
  return true;
}

// corners: the grid points c00, c10, c01, c11 of a patch.
bool centre_near_corners(const VornPatchFaceter* f, PatchMiddle& middle, const int32_t* corners) {
  double m[3] = {0, 0, 0};
  const double* c = middle.point();
  if (!c) return true;
  for (int k = 0; k < 4; ++k) vorn_vec3_add(m, m, grid_point(f, corners[k]));
  vorn_vec3_scale(m, m, 0.25);
  return vorn_pt3_distance(c, m) <= f->tolerance;
}

// A twisted patch (straight sides, its middle the mean of its corners, as a degree-1 spline's
// patches are) is no plane: its corners lie in one when the middles of its diagonals are level
// across the diagonals' plane. Only the gap out of that plane counts: a tapered patch (a trapezoid
// of a sphere's latitudes, a triangle at a pole) has its diagonals' middles apart within its plane.
bool corners_in_plane(const VornPatchFaceter* f, const int32_t* corners) {
  const double *p00 = grid_point(f, corners[0]), *p10 = grid_point(f, corners[1]);
  const double *p01 = grid_point(f, corners[2]), *p11 = grid_point(f, corners[3]);
  double a[3], b[3], gap[3], d1[3], d2[3], n[3];
  vorn_pt3_midpoint(a, p00, p11);
  vorn_pt3_midpoint(b, p10, p01);
  vorn_vec3_diff(gap, a, b);
  vorn_vec3_diff(d1, p11, p00);
  vorn_vec3_diff(d2, p01, p10);
  vorn_vec3_cross(n, d1, d2);
  const double nl = vorn_vec3_length(n);
  // Diagonals along one line: no plane to measure against, only the whole gap.
  if (!(nl > 0)) return vorn_vec3_length(gap) <= f->tolerance;
  return std::fabs(vorn_vec3_dot(gap, n)) / nl <= f->tolerance;
}

// A patch with a side collapsed to a pole is a triangle whose far side shrinks with its distance
// from the pole while its legs do not: cut across its legs it keeps its shape, cut along them (its
// far side halved) it turns into a sliver. Slivers fanned round a pole left the front meeting the
// pole from two sides, so a pole patch whose far side is the shorter is cut towards the pole instead.
// Not when the far side failed on its shape (bent or straying far from its chord): cut towards the
// pole it shrinks to the same shape, which never passes, and a pole whose lines fan round a wide
// angle (the corner of a three-sided spline patch) was cut towards it until the tree ran out of depth.
// uPole / vPole: a u-direction (v0 or v1) / v-direction (u0 or u1) side of the patch is collapsed;
// uBent / vBent: a u-direction / v-direction side failed on its shape.
int pole_fan_split(int split, bool uPole, bool vPole, bool uBent, bool vBent, double maxLu, double maxLv) {
  if (split == 1 && uPole && !uBent && maxLu < maxLv) return 2;
  if (split == 2 && vPole && !vBent && maxLv < maxLu) return 1;
  return split;
}

// A side whose walk through its inner points covers less than half the way between its corners
// (ga and gb) leaves most of it to its last seventh, which no inner point sees: where a spline's
// knots crowd together it runs many times faster than elsewhere, and a fold there looked like a
// straight side a ten-millionth of its real length, so that the patch was cut across the other way
// again and again. Such a side counts as bent, as long as its chord. A side that did not evaluate
// (answer 1, no length), meets itself (answer 2) or was too short to walk (ends within 1e-8, as
// check_patch_side takes them) is left as it is.
void take_chord_of_blind_side(const VornPatchFaceter* f, int32_t ga, int32_t gb, int* result, double* length) {
  if (*result == 2 || (*result == 1 && !(*length > 0))) return;
  const double chord = vorn_pt3_distance(grid_point(f, ga), grid_point(f, gb));
  if (!(chord >= 1e-8 && chord > 2 * *length)) return;
  *result = 1;
  *length = chord;
}

// Whether a patch lies within the tolerance of each of its corners as far as its sides show: no
// side is collapsed, each side was walked (an answer 2 measures no length, and a side that did not
// evaluate answers 1 with none) no longer than tol, and its corners lie no farther than tol apart
// along each side (the walk leaves out the stretch into its last corner). Facets over such a patch
// keep the tolerance whatever its sides' shape: cutting it cannot bring them nearer. Sides: v0, v1,
// u0, u1, with their answers and lengths; corners: c00, c10, c01, c11.
bool patch_within_tolerance(const VornPatchFaceter* f, const Seam* const* seams, const int* results,
                            const double* lengths, const int32_t* corners) {
  const double tol = f->tolerance;
  static const int ends[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
  for (int k = 0; k < 4; ++k) {
    if (seams[k]->collapsed || results[k] == 2 || !(lengths[k] <= tol)) return false;
    if (results[k] == 1 && !(lengths[k] > 0)) return false;
    if (!(vorn_pt3_distance(grid_point(f, corners[ends[k][0]]), grid_point(f, corners[ends[k][1]])) <= tol)) return false;
  }
  return true;
}

// Where the neighbour searches of a grid point made on node's dividing line, at its side `side`,
// start. From the root, a search goes down one path by the point's parameters until it meets a
// node whose dividing line holds the point, where it may take both ways: the node that cut `side`
// (no other node above holds it: lines across the side pass through node's corners or outside its
// box, lines along it have other values), or node itself when the side is one of the whole range.
const VornPatchNode* start_node(const VornPatchNode* node, const Seam* side) { return side->cutBy ? side->cutBy : node; }

// The seam through mid in [lo, hi], cut by node.
Seam* dividing_seam(TreeBuild& build, const VornPatchNode* node, double lo, double mid, double hi) {
  Seam* seam = new_seam(build, mid, 0);
  seam->cutBy = node;
  if (!(lo < mid && mid < hi)) build.startsUnsure = true;
  return seam;
}

// A child's side on its parent's dividing line has its middle at the parent's middle: once the
// parent evaluated that point, the child (and the child across, through the line's list) takes it.
void take_parent_middle(SideSeen* side, const PatchMiddle& middle) {
  const double* p = middle.known();
  if (!p) return;
  vorn_pt3_copy(side->middle.point, p);
  side->middle.ok = true;
  side->middleGiven = true;
}

// The direction of a line of build.collapseCuts strictly inside box, its value at *at; -1 for none.
__attribute__((noinline)) int collapse_inside(const TreeBuild& build, const double* box, double* at) {
  for (int k = 0; k < 2; ++k) {
    for (double c : build.collapseCuts[k]) {
      if (box[k] < c && c < box[k + 2]) {
        *at = c;
        return k;
      }
    }
  }
  return -1;
}

// Makes the patch of a leaf (numbered in the order the leaves are met depth first). Corners that
// give no sound patch (a fold of the surface, or a spot where it turns away from its normal) leave
// the leaf without one, a hole of the tree: such spots lie mostly where the surface runs on past its
// face, and the face is given up only when it reaches a hole (tree_holes_clear_of_face).
void finish_leaf(VornPatchFaceter* f, VornPatchNode* node, const int32_t* corners, CentreNormal* centre) {
  VornPatch* p = make_patch(f, node->box, corners, centre);
  if (!p) {
    f->holes.push_back({node->box[0], node->box[1], node->box[2], node->box[3]});
    return;
  }
  node->patch = static_cast<int32_t>(f->patches.size());
  f->patches.push_back(p);
}

// The shape of a node with sides su0, su1, sv0, sv1 over [v0, v1], uCuts halvings of the root
// across u, at depth, cut in u above (cutInU) and near a pole.
NodeShape node_shape(const Seam* su0, const Seam* su1, const Seam* sv0, const Seam* sv1, double v0, double v1,
                     int uCuts, int depth, int cutInU, bool nearPole) {
  NodeShape k;
  k.v0 = v0, k.v1 = v1, k.uCuts = uCuts, k.depth = depth;
  auto kind = [](const Seam* side) { return (side->collapsed ? 1u : 0u) | (side->curvedPole ? 2u : 0u); };
  k.flags = (cutInU ? 1u : 0u) | (nearPole ? 2u : 0u) | kind(su0) << 2 | kind(su1) << 4 | kind(sv0) << 6 | kind(sv1) << 8;
  return k;
}

// Fills node, made already (its sibling beside it), and the subtree below it; false when the
// subdivision ran away (the build then fails).
// seen: the patch's sides su0, su1, sv0, sv1 as known when it is made; on return, as it checked them.
// A leaf gets its patch as it is made (inner nodes get their bounds when a point is first located).
bool subdivide_patch(VornPatchNode* node, int depth, VornPatchFaceter* f, TreeBuild& build, Seam* su0, Seam* su1,
                     Seam* sv0, Seam* sv1, int32_t c00, int32_t c10, int32_t c01, int32_t c11, int cutInU,
                     SideSeen* seen, bool nearPole = false, int uCuts = 0) {
  if (depth > 100 || ++f->nodeCount > f->nodeAllowance) return false;
  const VornSurface* s = f->surface;
  const int32_t corners[4] = {c00, c10, c01, c11};
  const double u0 = su0->fixed == kVornUnset ? s->getUMin() : su0->fixed;
  const double u1 = su1->fixed == kVornUnset ? s->getUMax() : su1->fixed;
  const double v0 = sv0->fixed == kVornUnset ? s->getVMin() : sv0->fixed;
  const double v1 = sv1->fixed == kVornUnset ? s->getVMax() : sv1->fixed;
  node->box[0] = u0, node->box[1] = v0, node->box[2] = u1, node->box[3] = v1;
  // Away from the face no patch is ever reached.
  if (f->clearOfFace.holds(node->box)) return true;

  // nearPole: the patch is at a curved pole or cut from one; tapered patches there come from the pole.
  const bool uPole = (sv0->collapsed && sv0->curvedPole) || (sv1->collapsed && sv1->curvedPole);
  const bool vPole = (su0->collapsed && su0->curvedPole) || (su1->collapsed && su1->curvedPole);
  nearPole = nearPole || uPole || vPole;
  // A line the surface shrinks to a point along, inside the box: the node is cut there, not at
  // its middle (collapseAt, in direction collapseK; -1 for none).
  double collapseAt = 0.0;
  const int collapseK = build.collapses ? collapse_inside(build, node->box, &collapseAt) : -1;
  PatchMiddle middle(s, node->box);
  // The midlines' end points, which are the children's new corners: (u0, vm), (u1, vm), (um, v0),
  // (um, v1); with whether each was evaluated.
  double ends[4][3];
  bool endsKnown[4] = {false, false, false, false};
  CentreNormal centreNormal;
  bool tied = false;
  // The node's answer: 0 for a leaf, else the direction to cut it in (1 u, 2 v).
  auto decide = [&]() -> int {
    int split = 0;
    double devU = 0.0, devV = 0.0, lv0 = 0.0, lv1 = 0.0, lu0 = 0.0, lu1 = 0.0;
    int rv0 = 0, rv1 = 0, ru0 = 0, ru1 = 0;
    const double p00[2] = {u0, v0}, p10[2] = {u1, v0}, p01[2] = {u0, v1}, p11[2] = {u1, v1};
    // Sides su0, su1, sv0, sv1 in the order of the midline ends below.
    if (!sv0->collapsed) rv0 = seam_side(f, build, sv0, true, &lv0, &devU, p00, p10, c00, c10, &seen[2]);
    if (!sv1->collapsed) rv1 = seam_side(f, build, sv1, false, &lv1, &devU, p01, p11, c01, c11, &seen[3]);
    if (rv0 == 2 || rv1 == 2) split = 1;
    if (!su0->collapsed) ru0 = seam_side(f, build, su0, true, &lu0, &devV, p00, p01, c00, c01, &seen[0]);
    if (!su1->collapsed) ru1 = seam_side(f, build, su1, false, &lu1, &devV, p10, p11, c10, c11, &seen[1]);
    if (ru0 == 2 || ru1 == 2) split = 2;
    take_chord_of_blind_side(f, c00, c10, &rv0, &lv0);
    take_chord_of_blind_side(f, c01, c11, &rv1, &lv1);
    take_chord_of_blind_side(f, c00, c01, &ru0, &lu0);
    take_chord_of_blind_side(f, c10, c11, &ru1, &lu1);

    bool okU = rv0 == 0 && rv1 == 0;
    bool okV = ru0 == 0 && ru1 == 0;
    const double maxLu = std::max(lv0, lv1), minLu = std::min(lv0, lv1);
    const double maxLv = std::max(lu0, lu1), minLv = std::min(lu0, lu1);
    // Sides across u and v as long as each other but for rounding (a sphere's squares at its
    // equator) are told apart by where the node lies: such a node's answer is its own.
    tied = std::fabs(maxLu - maxLv) <= 1e-9 * std::max(maxLu, maxLv);
    const double tol = f->tolerance;
    if (devU > 1e-10 && devU > maxLv) okU = false;
    if (devV > 1e-10 && devV > maxLu) okV = false;
    if (okU && maxLu > 10 * maxLv && maxLu > tol && maxLv > 0.0 && minLv / maxLv > 0.7) okU = false;
    if (okV && maxLv > 10 * maxLu && maxLv > tol && maxLu > 0.0 && minLu / maxLu > 0.7) okV = false;
    // A band round a pole tapers (its side nearer the pole the shorter) and is cut across its length
    // into rows sooner, or its columns are slivers. A patch at the pole itself keeps its shape when
    // cut, so it is left out (pole_fan_split below); a tapered band away from poles (a cone's) may
    // stay long where its lines are straight.
    if (nearPole) {
      if (okU && maxLu > kTaperedAspect * maxLv && maxLu > tol && minLv > 0.0 && minLv / maxLv <= 0.7) okU = false;
      if (okV && maxLv > kTaperedAspect * maxLu && maxLv > tol && minLu > 0.0 && minLu / maxLu <= 0.7) okV = false;
    }
    if (okU && devU > tol) okU = false;
    if (okV && devV > tol) okV = false;
    // A patch within the tolerance is a leaf however its sides bend: the folds and cusps of a
    // surface that doubles back on itself (a blend written on past its face) fail the shape tests
    // at every scale, and were cut until the node limit.
    const Seam* const measured[4] = {sv0, sv1, su0, su1};
    const int results[4] = {rv0, rv1, ru0, ru1};
    const double lengths[4] = {lv0, lv1, lu0, lu1};
    const bool withinTolerance = split == 0 && collapseK < 0 && patch_within_tolerance(f, measured, results, lengths, corners);
    bool leaf = (okU && okV && collapseK < 0) || withinTolerance;
    Seam* const sides[4] = {su0, su1, sv0, sv1};
    ArcAnswers arcs;
    if (leaf && !withinTolerance) {
      if (!cutInU) {
        if (!normals_agree(f, node->box, &centreNormal)) {
          leaf = false;
          if (maxLu > maxLv) okU = false; else okV = false;
        }
      } else if (maxLu > tol && maxLv > tol) {
        const double vm = (v0 + v1) / 2, um = (u0 + u1) / 2;
        const double a[2] = {u0, vm}, b[2] = {u1, vm}, c[2] = {um, v0}, d[2] = {um, v1};
        bool given[4];
        for (int k = 0; k < 4; ++k) {
          given[k] = seen[k].middleGiven;
          if (given[k]) vorn_pt3_copy(ends[k], seen[k].middle.point), endsKnown[k] = seen[k].middle.ok;
        }
        // A midline answered in closed form has its ends left unevaluated: mostly a leaf's, which
        // nothing else asks for (a child's corner there is evaluated as it is made).
        arcs = arc_answers(f, node->box);
        const bool sampled[4] = {arcs.midline[0] < 0, arcs.midline[0] < 0, arcs.midline[1] < 0, arcs.midline[1] < 0};
        if (sampled[0] ? !midline_passes(f, middle, a, b, ends[0], ends[1], endsKnown, given) : arcs.midline[0] == 0) {
          okU = false;
        }
        if (sampled[2] ? !midline_passes(f, middle, c, d, ends[2], ends[3], endsKnown + 2, given + 2)
                       : arcs.midline[1] == 0) {
          okV = false;
        }
        // Middles of sides still waiting for the patch across are left for it, and every middle for
        // the children.
        for (int k = 0; k < 4; ++k) {
          if (!given[k] && !sampled[k]) continue;
          if (!given[k]) {
            seen[k].middleGiven = true;
            seen[k].middle.ok = endsKnown[k];
            vorn_pt3_copy(seen[k].middle.point, ends[k]);
          }
          if (!seen[k].first) continue;
          PendingSide* m = &sides[k]->pending[seen[k].pendingAt];
          m->middleGiven = true, m->middleOk = endsKnown[k];
          vorn_pt3_copy(m->middle, ends[k]);
        }
        leaf = okU && okV;
      }
    }
    // Straight sides and agreeing corner normals still allow a dome or a dent inside: the middle of
    // a leaf must lie within the tolerance of the mean of its corners.
    if (leaf && split == 0 && tol > 0 &&
        (!(arcs.centre >= 0 ? arcs.centre == 1 : centre_near_corners(f, middle, corners)) || !corners_in_plane(f, corners))) {
      leaf = false;
      if (maxLu > maxLv) okU = false; else okV = false;
    }
    if (leaf && split == 0) return 0;

    const bool forced = split != 0;
    if (split == 0) {
      if (okU == okV) split = maxLu > maxLv ? 1 : 2;
      else split = okU ? 2 : 1;
    }
    if (!forced) split = pole_fan_split(split, uPole, vPole, rv0 == 1 || rv1 == 1, ru0 == 1 || ru1 == 1, maxLu, maxLv);
    if (collapseK >= 0) split = collapseK + 1;
    return split;
  };
  // A node shaped as one met before along u takes its answer; checks made answer it otherwise.
  NodeShape shape;
  int split = -1;
  if (build.alongU) {
    shape = node_shape(su0, su1, sv0, sv1, v0, v1, uCuts, depth, cutInU, nearPole);
    const auto known = build.shapes.find(shape);
    if (known != build.shapes.end()) split = known->second;
  }
  if (split < 0) {
    split = decide();
    if (build.alongU && !tied) build.shapes.emplace(shape, static_cast<int8_t>(split));
  }
  if (split == 0) {
    finish_leaf(f, node, corners, &centreNormal);
    return true;
  }
  node->split = static_cast<int8_t>(split);
  VornPatchNode* const children = f->treeNodes.make()->node;
  node->left = children;
  bool made = false;
  if (split == 1) {
    const double um = collapseK == 0 ? collapseAt : (u0 + u1) / 2;
    Seam* mid = dividing_seam(build, node, u0, um, u1);
    const int32_t p = facet_patch(f, build, mid, sv0, um, v0, false, false, endsKnown[2] ? ends[2] : nullptr,
                                  start_node(node, sv0));
    const int32_t q = facet_patch(f, build, mid, sv1, um, v1, false, false, endsKnown[3] ? ends[3] : nullptr,
                                  start_node(node, sv1));
    SideSeen left[4] = {seen[0], {}, {}, {}};
    if (collapseK < 0) take_parent_middle(&left[1], middle);
    made = subdivide_patch(&children[0], depth + 1, f, build, su0, mid, sv0, sv1, c00, p, c01, q, 1, left, nearPole, uCuts + 1);
    SideSeen right[4] = {left[1], seen[1], {}, {}};
    made = made && subdivide_patch(&children[1], depth + 1, f, build, mid, su1, sv0, sv1, p, c10, q, c11, 1, right, nearPole, uCuts + 1);
    release_seam(build, mid);
  } else {
    const double vm = collapseK == 1 ? collapseAt : (v0 + v1) / 2;
    Seam* mid = dividing_seam(build, node, v0, vm, v1);
    const int32_t p = facet_patch(f, build, su0, mid, u0, vm, false, false, endsKnown[0] ? ends[0] : nullptr,
                                  start_node(node, su0));
    const int32_t q = facet_patch(f, build, su1, mid, u1, vm, false, false, endsKnown[1] ? ends[1] : nullptr,
                                  start_node(node, su1));
    SideSeen left[4] = {{}, {}, seen[2], {}};
    if (collapseK < 0) take_parent_middle(&left[3], middle);
    made = subdivide_patch(&children[0], depth + 1, f, build, su0, su1, sv0, mid, c00, c10, p, q, cutInU, left, nearPole, uCuts);
    SideSeen right[4] = {{}, {}, left[3], seen[3]};
    made = made && subdivide_patch(&children[1], depth + 1, f, build, su0, su1, mid, sv1, p, q, c01, c11, cutInU, right, nearPole, uCuts);
    release_seam(build, mid);
  }
  // A failed subtree fails the whole build, which releases every node.
  return made;
}

// The root of a tree: subdivide_patch on a node of its own.
VornPatchNode* subdivide_root(VornPatchFaceter* f, TreeBuild& build, Seam* su0, Seam* su1, Seam* sv0, Seam* sv1,
                              int32_t c00, int32_t c10, int32_t c01, int32_t c11, SideSeen* seen) {
  VornPatchNode* root = f->treeNodes.make()->node;
  return subdivide_patch(root, 0, f, build, su0, su1, sv0, sv1, c00, c10, c01, c11, 0, seen) ? root : nullptr;
}

// Diagonal of the box of 9 surface points along one whole side of the surface.
double side_extent(const VornSurface* s, int side) {
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  int made = 0;
  for (int k = 0; k <= 8; ++k) {
    const double t = k / 8.0;
    double uv[2];
    if (side == 1 || side == 2) {
      uv[0] = side == 1 ? s->getUMin() : s->getUMax();
      uv[1] = s->getVMin() + t * (s->getVMax() - s->getVMin());
    } else {
      uv[1] = side == 4 ? s->getVMin() : s->getVMax();
      uv[0] = s->getUMin() + t * (s->getUMax() - s->getUMin());
    }
    double p[3];
    if (!s->eval(p, uv)) continue;
    for (int i = 0; i < 3; ++i) {
      lo[i] = made ? std::min(lo[i], p[i]) : p[i];
      hi[i] = made ? std::max(hi[i], p[i]) : p[i];
    }
    ++made;
  }
  if (!made) return 0.0;
  return vorn_pt3_distance(lo, hi);
}

// A 9 x 9 lattice of surface points over [u0, u1] x [v0, v1], at[i][j] at u step i, v step j.
struct Lattice {
  double at[9][9][3];
  bool ok[9][9];
  double lo[2], hi[2];
  // The parameters of step i in direction k.
  double param(int k, int i) const { return lo[k] + (hi[k] - lo[k]) * i / 8; }
};

void fill_lattice(const VornPatchFaceter* f, Lattice* l, double u0, double u1, double v0, double v1) {
  l->lo[0] = u0, l->hi[0] = u1, l->lo[1] = v0, l->hi[1] = v1;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) l->ok[i][j] = f->surface->evalUV(l->at[i][j], u0 + (u1 - u0) * i / 8, v0 + (v1 - v0) * j / 8);
  }
}

// The diagonal of the lattice's box; negative when no point evaluates.
double lattice_diagonal(const Lattice& l) {
  double lo[3], hi[3];
  bool made = false;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      if (!l.ok[i][j]) continue;
      const double* p = l.at[i][j];
      for (int k = 0; k < 3; ++k) {
        lo[k] = made ? std::min(lo[k], p[k]) : p[k];
        hi[k] = made ? std::max(hi[k], p[k]) : p[k];
      }
      made = true;
    }
  }
  return made ? vorn_pt3_distance(lo, hi) : -1.0;
}

// The nine points of the line of direction k (0: u fixed, 1: v fixed) at value t, spread over
// the other direction's range as the lattice's; false when one does not evaluate.
bool line_points(const VornPatchFaceter* f, const Lattice& l, int k, double t, double (*points)[3]) {
  for (int b = 0; b <= 8; ++b) {
    double uv[2];
    uv[k] = t, uv[1 - k] = l.param(1 - k, b);
    if (!f->surface->eval(points[b], uv)) return false;
  }
  return true;
}

// Sum over the line's eight steps of the dot product of each step with the same step of ref.
double steps_along(const double (*points)[3], const double (*ref)[3]) {
  double sum = 0.0;
  for (int b = 0; b < 8; ++b) {
    double d[3], e[3];
    vorn_vec3_diff(d, points[b + 1], points[b]);
    vorn_vec3_diff(e, ref[b + 1], ref[b]);
    sum += vorn_vec3_dot(d, e);
  }
  return sum;
}

// The largest distance of the line's points from its first.
double line_width(const double (*points)[3]) {
  double w = 0.0;
  for (int b = 1; b <= 8; ++b) w = std::max(w, vorn_pt3_distance(points[b], points[0]));
  return w;
}

// Lines inside the range along which the surface shrinks to one point, where it runs on through
// that point and turns its lines across the other way round (a spindle torus's tube passing
// through its axis): a patch across such a line is folded, so the tree cuts there. Found between
// neighbouring lattice lines whose every step runs the other way, by halving on the steps' sum,
// and kept when the line found is a point within the uncertainty. Into cuts[k], ascending.
void find_collapse_lines(const VornPatchFaceter* f, const Lattice& l, std::vector<double>* cuts) {
  for (int k = 0; k < 2; ++k) {
    auto point = [&](int a, int b) -> const double* { return k == 0 ? l.at[a][b] : l.at[b][a]; };
    auto ok = [&](int a, int b) { return k == 0 ? l.ok[a][b] : l.ok[b][a]; };
    for (int a = 0; a < 8; ++a) {
      bool flips = true;
      for (int b = 0; b < 8 && flips; ++b) {
        if (!ok(a, b) || !ok(a, b + 1) || !ok(a + 1, b) || !ok(a + 1, b + 1)) {
          flips = false;
          break;
        }
        double d[3], e[3];
        vorn_vec3_diff(d, point(a, b + 1), point(a, b));
        vorn_vec3_diff(e, point(a + 1, b + 1), point(a + 1, b));
        flips = vorn_vec3_dot(d, e) < 0;
      }
      if (!flips) continue;
      double ref[9][3], at[9][3];
      for (int b = 0; b <= 8; ++b) vorn_pt3_copy(ref[b], point(a, b)), vorn_pt3_copy(at[b], point(a + 1, b));
      // A lattice line that is a point itself is a pole of the range's side (a sphere's runs past
      // its pole by the rounding of the range's end) or a line the cuts at the middles meet.
      if (line_width(ref) <= f->uncertainty || line_width(at) <= f->uncertainty) continue;
      double lo = l.param(k, a), hi = l.param(k, a + 1);
      bool evaluated = true;
      for (int step = 0; step < 200 && evaluated; ++step) {
        const double mid = lo + (hi - lo) / 2;
        if (!(lo < mid && mid < hi)) break;
        evaluated = line_points(f, l, k, mid, at);
        if (steps_along(at, ref) > 0) lo = mid;
        else hi = mid;
      }
      if (!evaluated) continue;
      // Of the two ends the bisection left, the narrower line.
      double wide[9][3];
      if (!line_points(f, l, k, lo, at) || !line_points(f, l, k, hi, wide)) continue;
      const double wLo = line_width(at), wHi = line_width(wide);
      const double cut = wLo <= wHi ? lo : hi;
      if (std::min(wLo, wHi) <= f->uncertainty && l.lo[k] < cut && cut < l.hi[k]) cuts[k].push_back(cut);
    }
  }
}

// The node limit of a subdivision whose lattice has the given diagonal (lattice_diagonal): the
// diagonal over the tolerance, times kNodesPerExtent, within kMinNodes..kMaxNodes.
uint32_t node_limit(const VornPatchFaceter* f, double diagonal) {
  if (diagonal < 0 || !(f->tolerance > 0)) return kMinNodes;
  const double allowed = kNodesPerExtent * diagonal / f->tolerance;
  if (!(allowed > kMinNodes)) return kMinNodes;
  return allowed < kMaxNodes ? static_cast<uint32_t>(allowed) : kMaxNodes;
}

// The nodes a subdivision of the box is foreseen to make, from how far the sides of a coarse grid of
// cells stray from their chords (vorn_foresee_cells): a binary tree has about twice as many nodes
// as leaves, as every split makes both halves. A few thousand evaluations.
double foreseen_nodes(const VornPatchFaceter* f, double u0, double u1, double v0, double v1) {
  const double box[4] = {u0, v0, u1, v1};
  double leaves = 0.0, twoWay = 0.0;
  vorn_foresee_cells(f->surface, f->tolerance, box, nullptr, &leaves, &twoWay);
  return 2.0 * leaves;
}

// The grid points a subdivision whose lattice has the given diagonal is expected to make, at most
// the node limit (a sphere made 1.6 to 1.9 per unit of the diagonal over the tolerance, a torus 1.8
// to 2.3, a bicubic patch 1.1 to 1.2, at 1e-4 to 1e-5 of their size).
constexpr double kGridPointsPerExtent = 2.5;
size_t expected_grid_points(const VornPatchFaceter* f, double diagonal) {
  if (diagonal < 0 || !(f->tolerance > 0)) return 0;
  const double expected = kGridPointsPerExtent * diagonal / f->tolerance;
  return expected < f->nodeAllowance ? static_cast<size_t>(expected) : f->nodeAllowance;
}

// Whether the lines out of the pole of side (1 u0, 2 u1, 4 v0, 8 v1), through the box's middle,
// bend more than the tolerance over the box.
bool pole_lines_bend(const VornPatchFaceter* f, int side, double u0, double u1, double v0, double v1) {
  const double um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
  double a[2] = {um, vm}, b[2] = {um, vm};
  if (side & 3) a[0] = side == 1 ? u0 : u1, b[0] = side == 1 ? u1 : u0;
  else a[1] = side == 4 ? v0 : v1, b[1] = side == 4 ? v1 : v0;
  double length = 0.0, deviation = 0.0;
  check_patch_side(&length, &deviation, f->surface, a, b);
  return deviation > f->tolerance;
}

VornPatchNode* build_attempt(VornPatchFaceter* f, TreeBuild& build, double u0, double u1, double v0, double v1) {
  const VornSurface* s = f->surface;
  for (int32_t& p : f->poles) p = -1;
  int bits = 0;
  if (s->isSingularity(1, f->uncertainty) && u0 <= s->getUMin()) bits |= 1;
  if (s->isSingularity(2, f->uncertainty) && u1 >= s->getUMax()) bits |= 2;
  if (s->isSingularity(4, f->uncertainty) && v0 <= s->getVMin()) bits |= 4;
  if (s->isSingularity(8, f->uncertainty) && v1 >= s->getVMax()) bits |= 8;
  f->uClosed = s->isUClosed();
  f->vClosed = s->isVClosed();
  f->nodeCount = 0;
  Lattice lattice;
  fill_lattice(f, &lattice, u0, u1, v0, v1);
  const double diagonal = lattice_diagonal(lattice);
  find_collapse_lines(f, lattice, build.collapseCuts);
  build.collapses = !build.collapseCuts[0].empty() || !build.collapseCuts[1].empty();
  build.alongU = s->turnsAlongU() && !build.collapses;
  build.shapes.clear();
  f->nodeAllowance = f->nodeLimit ? f->nodeLimit : node_limit(f, diagonal);
  // A surface spanning more tolerances than the most nodes a build may make (one pole far out of a
  // part, a billion millimetres up) would subdivide up to that limit, for seconds and gigabytes,
  // before failing: it fails at once, and the caller's other faceting takes the face.
  if (!f->nodeLimit && diagonal > 0 && f->tolerance > 0 && diagonal / f->tolerance > kMaxNodes) return nullptr;
  // Likewise a surface foreseen to need more nodes than that (a sphere or torus at 1e-7 of its size
  // subdivided up to the limit for half a minute and more than a gigabyte before failing).
  if (!f->nodeLimit && diagonal / f->tolerance > kForesightExtent &&
      foreseen_nodes(f, u0, u1, v0, v1) > static_cast<double>(f->nodeAllowance)) {
    return nullptr;
  }
  build.expectedGridPoints = f->gridStart.size() + expected_grid_points(f, diagonal);
  SideSeen fresh[4];

  if (f->uClosed && f->vClosed) {
    if (bits) return nullptr;
    Seam* us = new_seam(build, kVornUnset, 0);
    Seam* vs = new_seam(build, kVornUnset, 0);
    const int32_t g = facet_patch(f, build, us, vs, u0, v0);
    return subdivide_root(f, build, us, us, vs, vs, g, g, g, g, fresh);
  }
  if (f->uClosed) {
    Seam* us = new_seam(build, kVornUnset, 0);
    Seam* s0 = new_seam(build, v0, bits & 4);
    Seam* s1 = new_seam(build, v1, bits & 8);
    s0->curvedPole = (bits & 4) && pole_lines_bend(f, 4, u0, u1, v0, v1);
    s1->curvedPole = (bits & 8) && pole_lines_bend(f, 8, u0, u1, v0, v1);
    const int32_t a = facet_patch(f, build, us, s0, u0, v0, (bits & 4) != 0);
    const int32_t b = facet_patch(f, build, us, s1, u0, v1, (bits & 8) != 0);
    if (bits & 4) f->poles[2] = a;
    if (bits & 8) f->poles[3] = b;
    return subdivide_root(f, build, us, us, s0, s1, a, a, b, b, fresh);
  }
  if (f->vClosed) {
    Seam* s0 = new_seam(build, u0, bits & 1);
    Seam* s1 = new_seam(build, u1, bits & 2);
    s0->curvedPole = (bits & 1) && pole_lines_bend(f, 1, u0, u1, v0, v1);
    s1->curvedPole = (bits & 2) && pole_lines_bend(f, 2, u0, u1, v0, v1);
    Seam* vs = new_seam(build, kVornUnset, 0);
    const int32_t a = facet_patch(f, build, s0, vs, u0, v0, false, (bits & 1) != 0);
    const int32_t b = facet_patch(f, build, s1, vs, u1, v1, false, (bits & 2) != 0);
    if (bits & 1) f->poles[0] = a;
    if (bits & 2) f->poles[1] = b;
    return subdivide_root(f, build, s0, s1, vs, vs, a, b, a, b, fresh);
  }
  Seam* su0 = new_seam(build, u0, 0);
  Seam* su1 = new_seam(build, u1, 0);
  Seam* sv0 = new_seam(build, v0, 0);
  Seam* sv1 = new_seam(build, v1, 0);
  if (bits == 15) {
    const double eu = std::min(side_extent(s, 1), side_extent(s, 2));
    const double ev = std::min(side_extent(s, 4), side_extent(s, 8));
    bits = eu < ev ? 3 : 12;
  }
  // One pole side, or two opposite ones: each is one grid point, the corners at both its ends.
  if (bits != 0 && bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 3 && bits != 12) return nullptr;
  int32_t c00 = -1, c10 = -1, c01 = -1, c11 = -1;
  struct PoleSide {
    Seam *side, *su, *sv;
    double u, v;
    int32_t *first, *second;
  };
  const PoleSide poleSides[4] = {{su0, su0, sv0, u0, v0, &c00, &c01},
                                 {su1, su1, sv0, u1, v0, &c10, &c11},
                                 {sv0, su0, sv0, u0, v0, &c00, &c10},
                                 {sv1, su0, sv1, u0, v1, &c01, &c11}};
  for (int k = 0; k < 4; ++k) {
    if (!(bits & (1 << k))) continue;
    const PoleSide& pole = poleSides[k];
    *pole.first = facet_patch(f, build, pole.su, pole.sv, pole.u, pole.v);
    *pole.second = *pole.first;
    pole.side->collapsed = 1;
    f->poles[k] = *pole.first;
  }
  int side = 1;
  for (Seam* seam : {su0, su1, sv0, sv1}) {
    seam->curvedPole = seam->collapsed && pole_lines_bend(f, side, u0, u1, v0, v1);
    side <<= 1;
  }
  if (c00 < 0) c00 = facet_patch(f, build, su0, sv0, u0, v0);
  if (c10 < 0) c10 = facet_patch(f, build, su1, sv0, u1, v0);
  if (c01 < 0) c01 = facet_patch(f, build, su0, sv1, u0, v1);
  if (c11 < 0) c11 = facet_patch(f, build, su1, sv1, u1, v1);
  return subdivide_root(f, build, su0, su1, sv0, sv1, c00, c10, c01, c11, fresh);
}

// The corner and edges of a patch's frame (see VornPatchFrame) among its corners p00, p10, p01,
// p11, at the corner flipU + 2 flipV.
inline void edges_at_corner(double* origin, double* sEdge, double* tEdge, const double* const* corners, int flipU,
                            int flipV) {
  const double *p00 = corners[0], *p10 = corners[1], *p01 = corners[2], *p11 = corners[3];
  double s[3], t[3];
  vorn_vec3_diff(s, flipV ? p11 : p10, flipV ? p01 : p00);
  vorn_vec3_diff(t, flipU ? p11 : p01, flipU ? p10 : p00);
  vorn_pt3_copy(origin, corners[flipU + 2 * flipV]);
  if (flipU) vorn_vec3_negate(sEdge, s); else vorn_vec3_copy(sEdge, s);
  if (flipV) vorn_vec3_negate(tEdge, t); else vorn_vec3_copy(tEdge, t);
}

// How far the fourth corner lies from the frame's parallelogram.
inline double corner_skew(const double* origin, const double* sEdge, const double* tEdge, const double* fourth) {
  double sum[3];
  vorn_vec3_add(sum, origin, sEdge);
  vorn_vec3_add(sum, sum, tEdge);
  return vorn_pt3_distance(fourth, sum);
}

// The frame of a patch at the corner flipU + 2 flipV, with both tapers left at 1; the length of
// the cross product of its edges is written to crossLength (0: no plane). make_patch makes the
// same frame from the sides it measured, by the same operations, so a frame made here has the bits
// of the one the patch was judged by.
void frame_at_corner(VornPatchFrame* fr, double* crossLength, const double* const* corners, int flipU, int flipV) {
  edges_at_corner(fr->origin, fr->sEdge, fr->tEdge, corners, flipU, flipV);
  double n[3];
  vorn_vec3_cross(n, fr->sEdge, fr->tEdge);
  const double nl = vorn_vec3_length(n);
  *crossLength = nl;
  // (No plane: the patch is refused, its normal never read.)
  if (nl != 0.0) vorn_vec3_scale(fr->normal, n, (flipU != flipV ? -1.0 : 1.0) / nl);
  else fr->normal[0] = fr->normal[1] = fr->normal[2] = 0.0;
  fr->skew = corner_skew(fr->origin, fr->sEdge, fr->tEdge, corners[3 - flipU - 2 * flipV]);
  fr->uTaper = fr->vTaper = 1.0;
  fr->collapsed = 0;
}

// Side lengths of a patch's corners: p00-p10, p01-p11, p00-p01, p10-p11.
void side_lengths(double* l, const double* const* corners) {
  double a[3], b[3], c[3], d[3];
  vorn_vec3_diff(a, corners[1], corners[0]);
  vorn_vec3_diff(b, corners[3], corners[2]);
  vorn_vec3_diff(c, corners[2], corners[0]);
  vorn_vec3_diff(d, corners[3], corners[1]);
  l[0] = vorn_vec3_length(a), l[1] = vorn_vec3_length(b), l[2] = vorn_vec3_length(c), l[3] = vorn_vec3_length(d);
}

// The tapers of sides of the given lengths (side_lengths): shorter over longer across u, then v.
void side_tapers(double* rU, double* rV, const double* l) {
  *rU = std::max(l[0], l[1]) > 0 ? std::min(l[0], l[1]) / std::max(l[0], l[1]) : 1.0;
  *rV = std::max(l[2], l[3]) > 0 ? std::min(l[2], l[3]) / std::max(l[2], l[3]) : 1.0;
}

// Of the two tapers only the stronger is kept.
void keep_stronger_taper(VornPatchFrame* fr, double rU, double rV) {
  fr->uTaper = rU <= rV ? rU : 1.0;
  fr->vTaper = rU <= rV ? 1.0 : rV;
}

// The (s, t) of r (a point less the frame's origin) along axis, by the edges' cross product sxt,
// before the tapers; false when axis runs along the frame's plane.
inline bool frame_coords(double* st, const VornPatchFrame& p, const double* sxt, const double* axis, const double* r) {
  const double det = vorn_vec3_dot(sxt, axis);
  if (std::fabs(det) < 1e-20) return false;
  double rxt[3], sxr[3];
  vorn_vec3_cross(rxt, r, p.tEdge);
  vorn_vec3_cross(sxr, p.sEdge, r);
  st[0] = vorn_vec3_dot(rxt, axis) / det;
  st[1] = vorn_vec3_dot(sxr, axis) / det;
  return true;
}

// Spreads (s, t) beside a collapsed side by the frame's taper; false for a frame collapsed on
// more than one side.
inline bool taper_coords(double* st, const VornPatchFrame& p) {
  if (p.collapsed == 4 || p.collapsed == 8) {
    const double k = p.uTaper < 1 ? 1 / (1 - p.uTaper) : 1.0;
    const double e = (k - st[1]) / k;
    if (e < 1e-10) st[0] = 0;
    else if (e <= 1) st[0] = st[0] / e;
  } else if (p.collapsed == 1 || p.collapsed == 2) {
    const double k = p.vTaper < 1 ? 1 / (1 - p.vTaper) : 1.0;
    const double e = (k - st[0]) / k;
    if (e < 1e-10) st[1] = 0;
    else if (e <= 1) st[1] = st[1] / e;
  } else if (p.collapsed != 0) {
    return false;
  }
  return true;
}

// c: the grid points c00, c10, c01, c11; centre: the normal at the middle, when evaluated already.
// The frame is made as frame_at_corner makes it, less what the patch is not judged by (its skew).
VornPatch* make_patch(VornPatchFaceter* f, const double* box, const int32_t* c, CentreNormal* centre) {
  const double* corners[4] = {grid_point(f, c[0]), grid_point(f, c[1]), grid_point(f, c[2]), grid_point(f, c[3])};
  // The sides p00-p10, p01-p11, p00-p01, p10-p11, of which the frame's edges are two.
  double d[4][3], l[4];
  vorn_vec3_diff(d[0], corners[1], corners[0]);
  vorn_vec3_diff(d[1], corners[3], corners[2]);
  vorn_vec3_diff(d[2], corners[2], corners[0]);
  vorn_vec3_diff(d[3], corners[3], corners[1]);
  for (int k = 0; k < 4; ++k) l[k] = vorn_vec3_length(d[k]);
  const double l0 = l[0], l1 = l[1], l2 = l[2], l3 = l[3];
  VornPatch made;
  VornPatch* p = &made;
  // The frame sits where the longer sides meet.
  p->flipU = l2 >= l3 ? 0 : 1;
  p->flipV = l0 >= l1 ? 0 : 1;
  const int flipU = p->flipU, flipV = p->flipV;
  VornPatchFrame frame;
  vorn_pt3_copy(frame.origin, corners[flipU + 2 * flipV]);
  if (flipU) vorn_vec3_negate(frame.sEdge, d[flipV]); else vorn_vec3_copy(frame.sEdge, d[flipV]);
  if (flipV) vorn_vec3_negate(frame.tEdge, d[2 + flipU]); else vorn_vec3_copy(frame.tEdge, d[2 + flipU]);
  double n[3];
  vorn_vec3_cross(n, frame.sEdge, frame.tEdge);
  const double nl = vorn_vec3_length(n);
  if (nl <= 0.0 || !centre_normal(f, box, centre)) return nullptr;
  vorn_vec3_scale(frame.normal, n, (flipU != flipV ? -1.0 : 1.0) / nl);
  if (vorn_vec3_dot(frame.normal, centre->n) < 0.1) return nullptr;

  const double e = f->uncertainty;
  int collapsed = 0;
  double q = l0;
  bool qSet = true;
  if (l0 < e && l1 > 4 * l0) collapsed |= 4, qSet = false;
  if (l1 < e && l0 > 4 * l1) collapsed |= 8;
  else if (!qSet || l1 < q) q = l1, qSet = true;
  if (l2 < e && l3 > 4 * l2) collapsed |= 1;
  else if (!qSet || l2 < q) q = l2, qSet = true;
  if (l3 < e && l2 > 4 * l3) collapsed |= 2;
  else if (!qSet || l3 < q) q = l3, qSet = true;
  p->collapsed = static_cast<int8_t>(collapsed);
  p->halfShortestSide = q / 2;
  p->u0 = box[0], p->v0 = box[1], p->u1 = box[2], p->v1 = box[3];
  p->c00 = c[0], p->c10 = c[1], p->c01 = c[2], p->c11 = c[3];
  // The opposite corner must not fold back over the frame (a small rounding is forgiven), measured
  // with both tapers; the patch keeps only the stronger one.
  frame.collapsed = collapsed;
  side_tapers(&frame.uTaper, &frame.vTaper, l);
  double r[3], st[2];
  vorn_vec3_diff(r, corners[3 - flipU - 2 * flipV], frame.origin);
  if (!frame_coords(st, frame, n, centre->n, r) || !taper_coords(st, frame) || st[0] < -0.01 || st[1] < -0.01) {
    return nullptr;
  }
  VornPatch* kept = f->patchRecords.make();
  *kept = made;
  return kept;
}

}  // namespace

VornPatchFaceter::~VornPatchFaceter() { clear(); }

void VornPatchFaceter::readClosedPeriods() const {
  const VornSurface* s = surface;
  periods_[0] = s && s->isUClosed() && s->hasUMin() && s->hasUMax() ? s->getUMax() - s->getUMin() : 0.0;
  periods_[1] = s && s->isVClosed() && s->hasVMin() && s->hasVMax() ? s->getVMax() - s->getVMin() : 0.0;
  if (s) range_[0] = s->getUMin(), range_[1] = s->getVMin(), range_[2] = s->getUMax(), range_[3] = s->getVMax();
  periodsOf_ = s;
}

void VornPatchFaceter::clear() {
  root = nullptr;
  periodsOf_ = nullptr;
  treeNodes.clear();
  nodeBounds.clear();
  patches.clear();
  patchRecords.clear();
  nodeSets.clear();
  nodeUV.clear();
  boundaryVertices.clear();
  boundaryPoints.clear();
  interiorPoints.clear();
  interiorVertices.clear();
  nodeGrid.clear();
  gridNode.clear();
  gridPoints.clear();
  gridUV.clear();
  gridStart.clear();
  for (int32_t& p : poles) p = -1;
  clearOfFace.clear();
  holes.clear();
  front.clear();
  frontEnd.clear();
  loopStarts.clear();
  loopRecordCount = 0;
  nodeFirstRecord.clear();
  nodeLastRecord.clear();
  nextRecordOfNode.clear();
  nodeLiveStarts.clear();
  nodeCameBack = false;
  gridNearRecord.clear();
  gridNearRecordDist.clear();
  gridNearBoundary.clear();
  gridNearBoundaryDist.clear();
  vertexNode.clear();
  triangles.clear();
  index.clear();
}

const std::vector<uint32_t>& patch_nodes(const VornPatchFaceter* f, const VornPatch& p) {
  static const std::vector<uint32_t> none;
  return p.nodeSet < 0 ? none : f->nodeSets[static_cast<size_t>(p.nodeSet)].nodes;
}

VornPatchNode* build_patch_tree(VornPatchFaceter* f, double u0, double u1, double v0, double v1) {
  if (!f->surface) return nullptr;
  // The build is deterministic, so one attempt decides; a failed attempt leaves no patches.
  TreeBuild build;
  // Grid points from an earlier build are never taken for evaluated ones, nor searched from its nodes.
  build.evalFailed.assign(f->gridPoints.size() / 3, 1);
  f->gridStart.assign(f->gridPoints.size() / 3, nullptr);
  f->nodeBounds.clear();
  const size_t earlierPatches = f->patches.size(), earlierHoles = f->holes.size();
  VornPatchNode* root = build_attempt(f, build, u0, u1, v0, v1);
  if (build.startsUnsure) f->gridStart.assign(f->gridStart.size(), nullptr);
  if (!root) {
    f->gridStart.assign(f->gridStart.size(), nullptr);
    f->treeNodes.clear();
    f->nodeBounds.clear();
    f->patches.resize(earlierPatches);
    f->holes.resize(earlierHoles);
    if (!earlierPatches) f->patchRecords.clear();
    if (f->nodeCount > f->nodeAllowance) {
      vorn_warning(vorn_errors(), "patch faceting gave up a face: its surface still was not flat within %g after %u patch nodes",
                   f->tolerance, f->nodeAllowance);
    }
    return nullptr;
  }
  return root;
}

VornPatchNode* build_patch_tree_full(VornPatchFaceter* f) {
  const VornSurface* s = f->surface;
  if (!s || !s->isBounded()) return nullptr;
  return build_patch_tree(f, s->getUMin(), s->getUMax(), s->getVMin(), s->getVMax());
}

int check_patch_side(double* length, double* deviation, const VornSurface* s, const double* a, const double* b) {
  return check_side_from(length, deviation, s, a, b, nullptr, nullptr);
}

namespace {

// The 3D bounds of a node whose children have theirs: their union (a child without any, left
// unsplit away from the face, adds nothing).
void bound_inner_node(const VornPatchFaceter* f, VornPatchNode* node) {
  const VornPatchBounds a = patch_node_bounds(f, node->left[0]), b = patch_node_bounds(f, node->left[1]);
  VornPatchBounds both;
  if (a.box3[0] == kVornUnset || b.box3[0] == kVornUnset) {
    both = a.box3[0] == kVornUnset ? b : a;
  } else {
    both.reach = std::max(a.reach, b.reach);
    for (int i = 0; i < 3; ++i) {
      both.box3[i] = std::min(a.box3[i], b.box3[i]);
      both.box3[i + 3] = std::max(a.box3[i + 3], b.box3[i + 3]);
    }
  }
  node->bounds = static_cast<int32_t>(f->nodeBounds.size());
  f->nodeBounds.push_back(both);
}

// Bounds for every inner node below node, children first.
void bound_subtree(const VornPatchFaceter* f, VornPatchNode* node) {
  if (!node->left) return;
  bound_subtree(f, node->left);
  bound_subtree(f, node->right());
  bound_inner_node(f, node);
}

}  // namespace

void bound_patch_tree(const VornPatchFaceter* f) {
  if (!f->root || !f->root->left || f->root->bounds >= 0) return;
  // A tree has one inner node fewer than its leaves, and a leaf per patch.
  f->nodeBounds.reserve(f->nodeBounds.size() + f->patches.size());
  bound_subtree(f, f->root);
}

void release_node_bounds(VornPatchFaceter* f) {
  if (f->nodeBounds.empty()) return;
  std::vector<VornPatchNode*> below;
  if (f->root && f->root->left) below.push_back(f->root);
  while (!below.empty()) {
    VornPatchNode* node = below.back();
    below.pop_back();
    node->bounds = -1;
    for (VornPatchNode* child : {node->left, node->left + 1}) {
      if (child->left) below.push_back(child);
    }
  }
  std::vector<VornPatchBounds>().swap(f->nodeBounds);
}

VornPatchBounds patch_node_bounds(const VornPatchFaceter* f, const VornPatchNode& node) {
  if (node.left) {
    if (node.bounds < 0) bound_patch_tree(f);
    // (Unset for a node of no tree the faceter holds.)
    return node.bounds >= 0 ? f->nodeBounds[static_cast<size_t>(node.bounds)] : VornPatchBounds();
  }
  if (node.patch < 0) return VornPatchBounds();
  const VornPatch& p = *f->patches[static_cast<size_t>(node.patch)];
  const double* corners[4] = {f->gridPoint(p.c00), f->gridPoint(p.c10), f->gridPoint(p.c01), f->gridPoint(p.c11)};
  // Of the frame only the skew: a point is located on few of the leaves whose bounds are read.
  double origin[3], sEdge[3], tEdge[3];
  edges_at_corner(origin, sEdge, tEdge, corners, p.flipU, p.flipV);
  VornPatchBounds leaf;
  patch_box3(f, p, leaf.box3);
  leaf.reach = std::max(0.05 * vorn_pt3_distance(leaf.box3, leaf.box3 + 3),
                        corner_skew(origin, sEdge, tEdge, corners[3 - p.flipU - 2 * p.flipV]));
  return leaf;
}

void patch_frame_edges(const VornPatchFaceter* f, const VornPatch& p, double* origin, double* sEdge, double* tEdge) {
  const double* corners[4] = {f->gridPoint(p.c00), f->gridPoint(p.c10), f->gridPoint(p.c01), f->gridPoint(p.c11)};
  edges_at_corner(origin, sEdge, tEdge, corners, p.flipU, p.flipV);
}

VornPatchFrame patch_frame(const VornPatchFaceter* f, const VornPatch& p) {
  const double* corners[4] = {f->gridPoint(p.c00), f->gridPoint(p.c10), f->gridPoint(p.c01), f->gridPoint(p.c11)};
  VornPatchFrame frame;
  double crossLength;
  frame_at_corner(&frame, &crossLength, corners, p.flipU, p.flipV);
  frame.collapsed = p.collapsed;
  // The tapers only rescale beside a collapsed side.
  if (p.collapsed) {
    double l[4], rU, rV;
    side_lengths(l, corners);
    side_tapers(&rU, &rV, l);
    keep_stronger_taper(&frame, rU, rV);
  }
  return frame;
}

void patch_box3(const VornPatchFaceter* f, const VornPatch& p, double* box3) {
  const double *p00 = f->gridPoint(p.c00), *p10 = f->gridPoint(p.c10);
  const double *p01 = f->gridPoint(p.c01), *p11 = f->gridPoint(p.c11);
  for (int i = 0; i < 3; ++i) {
    box3[i] = std::min(std::min(p00[i], p10[i]), std::min(p01[i], p11[i]));
    box3[i + 3] = std::max(std::max(p00[i], p10[i]), std::max(p01[i], p11[i]));
  }
}

namespace {

// What a walk along the inner points of a side finds: its length, the largest squared distance of
// a point from the chord and whether the points stray back or sideways (the side is curved).
struct SideWalk {
  double length = 0.0, worst2 = 0.0;
  bool curved = false;
};

// The walk over count inner points from p0, along the chord dir of the given length.
SideWalk walk_points(const double (*inner)[3], int count, const double* p0, const double* dir, double chord) {
  const double chord2 = chord * chord;
  SideWalk walk;
  // The largest squared distance from the chord: the root and the quotient below keep the order
  // of their arguments, so one of each for the side answers what one per point did.
  double prevT = 0.0;
  const double* prev = p0;
  for (int k = 0; k < count; ++k) {
    const double* p = inner[k];
    double rel[3];
    vorn_vec3_diff(rel, p, p0);
    const double t = vorn_vec3_dot(rel, dir) / chord2;
    // Written out: the compiler kept a three-step loop here.
    const double foot[3] = {p0[0] + t * dir[0], p0[1] + t * dir[1], p0[2] + t * dir[2]};
    const double dx = p[0] - foot[0], dy = p[1] - foot[1], dz = p[2] - foot[2];
    walk.worst2 = std::max(walk.worst2, dx * dx + dy * dy + dz * dz);
    double step3[3];
    vorn_vec3_diff(step3, p, prev);
    const double sl = vorn_vec3_length(step3);
    walk.length += sl;
    if (sl > 0.0 && vorn_vec3_dot(step3, dir) / (sl * chord) < 0.5) walk.curved = true;
    if (prevT > t || t > 1) walk.curved = true;
    prev = p;
    prevT = t;
  }
  return walk;
}

#if defined(__SSE2__)
// walk_points over six points, two at a time (lane 0 the earlier): each lane does what the walk
// does for its point, operation for operation, so the answers keep their bits; a tree of a fine
// tolerance walks this for every side it checks.
SideWalk walk_six(const double (*inner)[3], const double* p0, const double* dir, double chord) {
  const __m128d ox = _mm_set1_pd(p0[0]), oy = _mm_set1_pd(p0[1]), oz = _mm_set1_pd(p0[2]);
  const __m128d dx = _mm_set1_pd(dir[0]), dy = _mm_set1_pd(dir[1]), dz = _mm_set1_pd(dir[2]);
  const __m128d c = _mm_set1_pd(chord), c2 = _mm_set1_pd(chord * chord);
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
  __m128d px = ox, py = oy, pz = oz, pt = zero, worst = zero, curved = zero;
  SideWalk walk;
  for (int k = 0; k < 6; k += 2) {
    // Points k and k + 1 as x, y and z pairs.
    const __m128d a = _mm_loadu_pd(&inner[k][0]), b = _mm_loadu_pd(&inner[k][2]), e = _mm_loadu_pd(&inner[k + 1][1]);
    const __m128d x = _mm_shuffle_pd(a, b, 2), y = _mm_shuffle_pd(a, e, 1), z = _mm_shuffle_pd(b, e, 2);
    const __m128d rx = _mm_sub_pd(x, ox), ry = _mm_sub_pd(y, oy), rz = _mm_sub_pd(z, oz);
    const __m128d t = _mm_div_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(rx, dx), _mm_mul_pd(ry, dy)), _mm_mul_pd(rz, dz)), c2);
    const __m128d fx = _mm_sub_pd(x, _mm_add_pd(ox, _mm_mul_pd(t, dx)));
    const __m128d fy = _mm_sub_pd(y, _mm_add_pd(oy, _mm_mul_pd(t, dy)));
    const __m128d fz = _mm_sub_pd(z, _mm_add_pd(oz, _mm_mul_pd(t, dz)));
    const __m128d w = _mm_add_pd(_mm_add_pd(_mm_mul_pd(fx, fx), _mm_mul_pd(fy, fy)), _mm_mul_pd(fz, fz));
    // (A NaN distance keeps the largest so far, as std::max does.)
    worst = _mm_max_pd(w, worst);
    // The point before each: the last of the pair before, then the first of this pair.
    const __m128d sx = _mm_sub_pd(x, _mm_shuffle_pd(px, x, 1)), sy = _mm_sub_pd(y, _mm_shuffle_pd(py, y, 1)),
                  sz = _mm_sub_pd(z, _mm_shuffle_pd(pz, z, 1));
    const __m128d sl = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(sx, sx), _mm_mul_pd(sy, sy)), _mm_mul_pd(sz, sz)));
    walk.length += _mm_cvtsd_f64(sl);
    walk.length += _mm_cvtsd_f64(_mm_unpackhi_pd(sl, sl));
    const __m128d along = _mm_add_pd(_mm_add_pd(_mm_mul_pd(sx, dx), _mm_mul_pd(sy, dy)), _mm_mul_pd(sz, dz));
    const __m128d sideways = _mm_and_pd(_mm_cmpgt_pd(sl, zero), _mm_cmplt_pd(_mm_div_pd(along, _mm_mul_pd(sl, c)), half));
    const __m128d back = _mm_or_pd(_mm_cmpgt_pd(_mm_shuffle_pd(pt, t, 1), t), _mm_cmpgt_pd(t, one));
    curved = _mm_or_pd(curved, _mm_or_pd(sideways, back));
    px = x, py = y, pz = z, pt = t;
  }
  walk.worst2 = std::max(_mm_cvtsd_f64(worst), _mm_cvtsd_f64(_mm_unpackhi_pd(worst, worst)));
  walk.curved = _mm_movemask_pd(curved) != 0;
  return walk;
}
#else
SideWalk walk_six(const double (*inner)[3], const double* p0, const double* dir, double chord) {
  return walk_points(inner, 6, p0, dir, chord);
}
#endif

// walk_points over the six inner points of an arc of a circle of the given radius through the given
// angle, in closed form. With x a fourteenth of the angle the points stand 2x apart: the walk is six
// chords of 2 r sin x, the farthest points from the chord (the third and fourth, x off its middle)
// lie r (cos x - cos 7x) = 2 r sin 4x sin 3x off it, and the first step leaves the chord at 6x, so
// the arc turns sideways (a cosine below a half) once 6x passes a sixth of a turn, before its points
// could run back along the chord (past half a turn).
SideWalk arc_walk(double radius, double angle) {
  const double x = angle / 14;
  double s1, c1;
  // Arcs of a tree take few angles (halvings of the range) but meet many other angles between
  // them: the larger table of line angles keeps them.
  vorn_sincos_line(x, &s1, &c1);
  const double s2 = 2 * s1 * c1, c2 = 1 - 2 * s1 * s1;
  const double s3 = s2 * c1 + c2 * s1, s4 = 2 * s2 * c2;
  const double worst = 2 * radius * s4 * s3;
  SideWalk walk;
  walk.length = 12 * radius * s1;
  walk.worst2 = worst * worst;
  walk.curved = 6 * x > kVornPi / 3;
  return walk;
}

// check_patch_side with the surface points of the ends, where known already (pa, pb; else null).
int check_side_from(double* length, double* deviation, const VornSurface* s, const double* a, const double* b,
                    const double* pa, const double* pb) {
  double p0[3], p1[3];
  if (pa) vorn_pt3_copy(p0, pa);
  else if (!s->eval(p0, a)) return 1;
  if (pb) vorn_pt3_copy(p1, pb);
  else if (!s->eval(p1, b)) return 1;
  const double step[2] = {(b[0] - a[0]) / 7, (b[1] - a[1]) / 7};
  const double chord = vorn_pt3_distance(p0, p1);
  if (chord < 1e-8) {
    for (int k = 1; k <= 6; ++k) {
      const double uv[2] = {a[0] + k * step[0], a[1] + k * step[1]};
      double p[3];
      if (s->eval(p, uv) && vorn_pt3_distance(p, p0) > std::max(2 * chord, 1e-10)) return 2;
    }
    return 0;
  }
  // An arc of a circle needs none of its inner points; any other line has its six evaluated in one
  // call (along an iso-line they share an angle).
  double radius, angle;
  SideWalk walk;
  int count = 6;
  if (s->isoArc(a, b, &radius, &angle)) {
    walk = arc_walk(radius, angle);
  } else {
    double inner[6][3];
    count = std::min(s->evalIsoPoints(inner[0], a, b, 7), 6);
    double dir[3];
    vorn_vec3_diff(dir, p1, p0);
    walk = count == 6 ? walk_six(inner, p0, dir, chord) : walk_points(inner, count, p0, dir, chord);
  }
  const double worst2 = walk.worst2, len = walk.length;
  int result = walk.curved ? 1 : 0;
  const double worst = std::sqrt(worst2);
  *deviation = std::max(*deviation, worst);
  if (count < 6) return 1;
  if (worst / chord > 0.2) result = 1;
  *length = len;
  return result;
}

}  // namespace

int patch_local_coords(double* st, double* height, const VornPatchFrame& p, const double* axis, const double* point) {
  double r[3];
  vorn_vec3_diff(r, point, p.origin);
  double sxt[3];
  vorn_vec3_cross(sxt, p.sEdge, p.tEdge);
  if (!frame_coords(st, p, sxt, axis, r)) return 0;
  // Height: the component along axis left after the in-plane part.
  double inPlane[3];
  for (int i = 0; i < 3; ++i) inPlane[i] = st[0] * p.sEdge[i] + st[1] * p.tEdge[i];
  double rest[3];
  vorn_vec3_diff(rest, r, inPlane);
  *height = vorn_vec3_dot(rest, axis) / vorn_vec3_dot(axis, axis);
  return taper_coords(st, p) ? 1 : 0;
}
