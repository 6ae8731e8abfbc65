// VornPatchFaceter: the working record of patch faceting, with its patch tree over the parameter
// domain (flat quadrilateral patches on shared grid points) and the queries on that tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/geom/reals.h"
#include "vorn/mesh/patch/patch_front_index.h"
#include "vorn/mesh/patch/patch_node_tree.h"
#include "vorn/mesh/patch/patch_record_pool.h"

class VornSurface;
struct VornMeshFace;

struct VornPatchBounds;

// One tree node. A leaf has no children and, once the tree is finished, a patch number. Siblings
// are made side by side (VornPatchNodePair), so a node names only its left child: a fine tolerance
// makes millions of nodes, each first written as the tree is built, and 48 bytes a node where 64
// were is that much less fresh memory; the 3D bounds that only point location reads are kept
// apart (VornPatchBounds).
struct VornPatchNode {
  // umin, vmin, umax, vmax.
  double box[4] = {kVornUnset, kVornUnset, kVornUnset, kVornUnset};
  // The lower child (lower u or v); the higher one follows it. Null on a leaf.
  VornPatchNode* left = nullptr;
  union {
    // On a leaf: its patch number, -1 for none.
    int32_t patch = -1;
    // On an inner node: its bounds in the faceter's nodeBounds, -1 until made.
    int32_t bounds;
  };
  // 0 leaf, 1 cut in u (left = lower u), 2 cut in v (left = lower v): at the middle, or where the
  // surface shrinks to a point along the line; left->box holds the cut.
  int8_t split = 0;

  VornPatchNode* right() const { return left ? left + 1 : nullptr; }
};
static_assert(sizeof(VornPatchNode) == 48, "tree nodes stay small");

// Two siblings, made together.
struct VornPatchNodePair {
  VornPatchNode node[2];
};

// The 3D bounds of a tree node for point location: its box (xmin, ymin, zmin, xmax, ymax, zmax;
// unset on a node without a patch) and its search radius.
struct VornPatchBounds {
  double box3[6] = {kVornUnset, kVornUnset, kVornUnset, kVornUnset, kVornUnset, kVornUnset};
  double reach = 0.0;
};

// One leaf's patch: its parameter box, its corners and what its planar model (VornPatchFrame) is
// made from besides them. A fine tolerance makes millions of patches, each first written as the
// tree is built: the frame, read only where a point is located on a patch, is made again there
// from the corners (as is the 3D box, patch_box3), and the small fields are bytes.
struct VornPatch {
  double u0, u1, v0, v1;
  // Half the shortest of the sides not collapsed.
  double halfShortestSide;
  int32_t c00, c10, c01, c11;
  // The faceter's set of boundary nodes registered in this patch; -1 for none (most patches: a
  // fine tolerance makes millions of patches, and only those along the loops hold nodes).
  int32_t nodeSet = -1;
  // The frame's corner: c00, c10, c01 or c11 for flipU + 2 flipV (where its longer sides meet).
  int8_t flipU, flipV;
  // Side bits 1 u0, 2 u1, 4 v0, 8 v1 whose corners coincide.
  int8_t collapsed;
};
static_assert(sizeof(VornPatch) <= 64, "patch records stay small");

// The planar model of a patch: a frame at the corner where its longer sides meet, the unit normal
// of the frame's plane (turned as the parameters turn), how far the fourth corner lies from the
// frame's parallelogram, and the tapers (shorter over longer of the two sides across u, then v;
// only the stronger is kept, the other is 1) that rescale the coordinates beside a collapsed side.
struct VornPatchFrame {
  double origin[3];
  double sEdge[3];
  double tEdge[3];
  double normal[3];
  double skew;
  double uTaper, vTaper;
  // The patch's collapsed side bits (VornPatch::collapsed).
  int collapsed;
};

// Boundary nodes registered in one patch by the faceter, and a tree over them when they are many.
struct PatchNodeSet {
  std::vector<uint32_t> nodes;
  PatchNodeTree nodeTree;
  // Those nodes still on the front, in the same order: nodes leaving the front are dropped as the
  // searches meet them (valid while no node has come back onto the front).
  mutable std::vector<uint32_t> frontNodes;
};

// Parameter intervals a face keeps clear of (its loops lie beyond them by a margin): the tree needs
// no patches there, so a node whose box lies wholly inside one, in u or in v, is left a leaf without
// a patch. An interval of a closed direction may run past the range's upper end, by up to a period.
struct PatchClearIntervals {
  // Per direction (0 u, 1 v): up to two intervals [lo, hi].
  double lo[2][2] = {{0, 0}, {0, 0}}, hi[2][2] = {{0, 0}, {0, 0}};
  int count[2] = {0, 0};
  // Per direction, its period when closed, else 0.
  double period[2] = {0, 0};
  // Per direction, how far the face's loops lie beyond each finite end of its intervals.
  double margin[2] = {0, 0};

  void clear() { count[0] = count[1] = 0; }
  bool any() const { return count[0] + count[1] > 0; }
  // Whether box {umin, vmin, umax, vmax} lies inside an interval.
  bool holds(const double* box) const {
    // Asked once per tree node: most trees have none.
    if ((count[0] | count[1]) == 0) return false;
    for (int k = 0; k < 2; ++k) {
      for (int i = 0; i < count[k]; ++i) {
        const double a = box[k], b = box[k + 2];
        if (lo[k][i] <= a && b <= hi[k][i]) return true;
        if (period[k] > 0 && lo[k][i] <= a + period[k] && b + period[k] <= hi[k][i]) return true;
      }
    }
    return false;
  }
};

// The working record of one face run (also usable alone for the tree and its queries).
struct VornPatchFaceter {
  VornPatchFaceter() = default;
  VornPatchFaceter(const VornPatchFaceter&) = delete;
  VornPatchFaceter& operator=(const VornPatchFaceter&) = delete;
  ~VornPatchFaceter();

  // Releases the tree and the patches and empties every list.
  void clear();

  // Point of a node: boundary list below the boundary count, else the interior list.
  const double* nodePoint(uint32_t node) const {
    return node < boundaryVertices.size() ? &boundaryPoints[3 * node] : &interiorPoints[3 * (node - boundaryVertices.size())];
  }

  const VornSurface* surface = nullptr;
  // The face record being faceted (its user data names the STEP face in messages); may be null.
  const VornMeshFace* faceRecord = nullptr;
  double tolerance = 0.0;
  double normalCosine = 0.995;
  double uncertainty = 1e-8;
  int orientation = 1;

  // Nodes: (u, v) per node, DBL_MIN for an undetermined coordinate.
  std::vector<double> nodeUV;
  std::vector<uint32_t> boundaryVertices;
  std::vector<double> boundaryPoints;
  std::vector<double> interiorPoints;
  std::vector<int32_t> interiorVertices;
  std::vector<int32_t> nodeGrid;
  std::vector<int32_t> gridNode;

  // Grid points: (x, y, z) and (u, v) per point; a pole point has DBL_MIN in its free coordinate.
  std::vector<double> gridPoints;
  std::vector<double> gridUV;
  // Per grid point, the tree node a search for its neighbours may start from with the answer it
  // would find from the root (the highest node whose dividing line it lies on); null: the root.
  std::vector<const VornPatchNode*> gridStart;
  std::vector<VornPatch*> patches;
  std::vector<PatchNodeSet> nodeSets;
  VornPatchNode* root = nullptr;
  // Bounds of the tree's inner nodes (VornPatchNode::bounds), given room for all at once. Made
  // when a point is first located (bound_patch_tree): a face without loops never asks, and a fine
  // tolerance gives it millions of inner nodes.
  mutable std::vector<VornPatchBounds> nodeBounds;
  // Where the tree's nodes (the root in a pair of its own) and the patches live (released with the
  // tree).
  PatchRecordPool<VornPatchNodePair> treeNodes;
  PatchRecordPool<VornPatch> patchRecords;
  // Grid points of the poles of sides umin, umax, vmin, vmax; -1 when absent.
  int32_t poles[4] = {-1, -1, -1, -1};
  bool uClosed = false;
  bool vClosed = false;
  // Nodes made while the tree was subdivided (a guard against runaway subdivision).
  uint32_t nodeCount = 0;
  // Most nodes the subdivision may make; 0 to size it by the surface's extent over the tolerance.
  uint32_t nodeLimit = 0;
  // The limit the last subdivision ran under.
  uint32_t nodeAllowance = 0;
  // Where the face is not: the tree is left unsplit there (none set: the tree covers its whole box).
  PatchClearIntervals clearOfFace;
  // Parameter boxes {umin, vmin, umax, vmax} of the tree's leaves whose corners gave no sound
  // patch: they are left without one.
  std::vector<std::array<double, 4>> holes;

  // Front records, four per record: prev, next, start node, loop (all -1 but the node once used).
  std::vector<int32_t> front;
  // End node of each record when it was made; first record of each loop.
  std::vector<int32_t> frontEnd;
  std::vector<uint32_t> loopStarts;
  // Records numbered below this come from the face's loops.
  uint32_t loopRecordCount = 0;
  // Per node: the live records it starts, in the order made, as a list through the records (first
  // and last record, -1 for none, a first of -2 when every record it started is used up; then each
  // record's next of the same node), and how many they are. A list of its own per node cost a heap
  // block per node.
  std::vector<int32_t> nodeFirstRecord, nodeLastRecord;
  std::vector<int32_t> nextRecordOfNode;
  std::vector<uint32_t> nodeLiveStarts;
  // A node that had left the front started a record again (the patches' front-node lists no
  // longer hold every node on the front).
  bool nodeCameBack = false;
  // Per grid point: the nearest live front record within the tolerance, and the nearest boundary
  // node within the tolerance, with their distances.
  std::vector<int32_t> gridNearRecord;
  std::vector<double> gridNearRecordDist;
  std::vector<int32_t> gridNearBoundary;
  std::vector<double> gridNearBoundaryDist;
  // Mesh vertex to boundary node.
  std::vector<int32_t> vertexNode;
  // Triangles as made, three nodes each.
  std::vector<uint32_t> triangles;
  // Cells for the front's searches; filled as they are asked, hence changeable from const queries.
  mutable PatchFrontIndex index;

  uint32_t nodeTotal() const { return static_cast<uint32_t>(nodeUV.size() / 2); }
  uint32_t recordCount() const { return static_cast<uint32_t>(front.size() / 4); }
  const double* uvOf(uint32_t node) const { return &nodeUV[2 * static_cast<size_t>(node)]; }
  const double* gridPoint(int32_t g) const { return &gridPoints[3 * static_cast<size_t>(g)]; }
  const double* gridParams(int32_t g) const { return &gridUV[2 * static_cast<size_t>(g)]; }

  // The period of parameter k (0: u, 1: v) when the surface closes in it over a bounded range, else
  // 0. Read from the surface once: the triangle checks ask for it several times per triangle, and
  // each answer took six virtual calls.
  double closedPeriod(int k) const {
    if (periodsOf_ != surface) readClosedPeriods();
    return periods_[k];
  }
  // The surface's parameter range {umin, vmin, umax, vmax}, read with the periods: navigation asks
  // for a period or a range end at nearly every step, four virtual calls each.
  const double* surfaceRange() const {
    if (periodsOf_ != surface) readClosedPeriods();
    return range_;
  }

private:
  void readClosedPeriods() const;
  mutable const VornSurface* periodsOf_ = nullptr;
  mutable double periods_[2] = {0.0, 0.0};
  mutable double range_[4] = {0.0, 0.0, 0.0, 0.0};
};

// ---- building ----

// Builds and finishes the tree over [u0, u1] x [v0, v1]; the root or null (then nothing is kept).
// Leaves whose corners give no sound patch are left without one, their boxes in faceter->holes.
VornPatchNode* build_patch_tree(VornPatchFaceter* faceter, double u0, double u1, double v0, double v1);
// The same over the surface's whole parameter range.
VornPatchNode* build_patch_tree_full(VornPatchFaceter* faceter);
// Straightness of the iso-stretch from uvStart to uvEnd: 0 straight, 1 curved, 2 ends meet but the
// middle does not. Writes the length; raises deviation to the largest deviation met.
int check_patch_side(double* length, double* deviation, const VornSurface* surface, const double* uvStart,
                     const double* uvEnd);
// The planar model of a patch of a finished tree, from its corners.
VornPatchFrame patch_frame(const VornPatchFaceter* faceter, const VornPatch& patch);
// Only the corner and edges of that frame.
void patch_frame_edges(const VornPatchFaceter* faceter, const VornPatch& patch, double* origin, double* sEdge,
                       double* tEdge);
// (s, t) of point in a patch frame and its height along axis; collapsed sides rescale by the taper.
// 0 for a singular frame or an unsupported combination of collapsed sides.
int patch_local_coords(double* st, double* height, const VornPatchFrame& frame, const double* axis, const double* point);

// ---- queries ----

// The 3D box of a patch's corners (xmin, ymin, zmin, xmax, ymax, zmax).
void patch_box3(const VornPatchFaceter* faceter, const VornPatch& patch, double* box3);
// Gives every inner node of the finished tree its bounds, unless they have them.
void bound_patch_tree(const VornPatchFaceter* faceter);
// Lets go of those bounds (a later location makes them again): only the boundary nodes are located,
// and the front, which runs after, would otherwise hold a record per inner node it never reads.
void release_node_bounds(VornPatchFaceter* faceter);
// The 3D bounds of a node of a finished tree.
VornPatchBounds patch_node_bounds(const VornPatchFaceter* faceter, const VornPatchNode& node);
// The boundary nodes registered in a patch (none for most).
const std::vector<uint32_t>& patch_nodes(const VornPatchFaceter* faceter, const VornPatch& patch);

// (u, v) of a 3D point through the tree; with checkPoles a point near a pole answers the pole's
// parameters with the free coordinate unset. 0 when no patch takes the point.
int locate_on_patches(const VornPatchFaceter* faceter, double* uv, const double* point, bool checkPoles);
// Side bits of the pole grid points nearer than tolerance to point.
int pole_sides(const VornPatchFaceter* faceter, double tolerance, const double* point);
// The point a side of the surface collapses to (1 u-min, 2 u-max, 4 v-min, 8 v-max), into point;
// false when the side is no pole or does not evaluate.
bool surface_pole_point(const VornSurface* surface, int side, double uncertainty, double* point);
// Side bits of the surface's poles within tolerance of point, from the surface alone: usable
// before the tree is built.
int surface_pole_sides(const VornSurface* surface, double uncertainty, double tolerance, const double* point);
// Brings (u, v) into the root box, by a period on a closed direction, else by clamping.
void wrap_to_domain(const VornPatchFaceter* faceter, double* uv);
// 1 when the patches overlap along a side (or are the same), 2 when they meet at a corner only, else 0.
int patches_touch(const VornPatchFaceter* faceter, int32_t a, int32_t b);
// The patch number of the leaf holding uv (no tolerance), or -1.
int32_t find_leaf(const VornPatchNode* node, const double* uv);
// The patch entered when leaving patch along the (u, v) direction dir from uv, or -1; the exit
// point is written to exitUV when given.
int32_t exit_patch(const VornPatchFaceter* faceter, int32_t patch, const double* uv, const double* dir,
                   double* exitUV = nullptr);

// ---- navigation (an unset pole coordinate is never used as a number: it takes the other point's
// value, since the pole is the same point for every value of it) ----

// The patch holding a node's (u, v); -1 for a pole node or outside the tree.
int32_t patch_of_node(const VornPatchFaceter* faceter, uint32_t node);
// The grid point at the other end of the patch side leaving grid point g (at uv) in direction
// 1 (-u), 2 (+u), 4 (-v) or 8 (+v); -1 when there is none.
int32_t neighbour_corner(const VornPatchFaceter* faceter, int32_t g, const double* uv, int direction);
// The grid point next to a on the iso-line towards b, stepping over avoid; -1 when a and b share
// no iso-line or the next one is b.
int32_t step_along_grid(const VornPatchFaceter* faceter, int32_t a, int32_t b, int32_t avoid);
// The patch at the pole that a pole (u, v) stands for, across patch's range; -1 when none.
int32_t pole_patch(const VornPatchFaceter* faceter, int32_t patch, const double* uv);
// The period of parameter k (0: u, 1: v) when the surface closes in it, else 0.
// Inline: the front asks for it several times per triangle.
inline double period_if_closed(const VornPatchFaceter* faceter, int k) {
  if (!(k == 0 ? faceter->uClosed : faceter->vClosed)) return 0.0;
  const double* range = faceter->surfaceRange();
  return range[k + 2] - range[k];
}
// (u, v) of node b minus that of node a, the short way round a closed direction.
void uv_delta(const VornPatchFaceter* faceter, double* delta, uint32_t a, uint32_t b);
// Direction code of a step that changes one coordinate (0 for none or both, the latter warned);
// on a closed direction the step may run the other way round, moving from to the other range end.
int get_uv_dir(const VornPatchFaceter* faceter, double* from, const double* to);
// The (u, v) middle of two nodes, inside the surface's range; their uv_delta is written to delta
// when given.
void uv_midpoint(const VornPatchFaceter* faceter, double* mid, uint32_t a, uint32_t b, double* delta = nullptr);
// (u, v) boxes are {umin, vmin, umax, vmax}; an unset box side is DBL_MIN.
void clamp_uv(const VornPatchFaceter* faceter, const double* box, double* uv);
bool box_contains_uv(const VornPatchFaceter* faceter, const double* box, const double* uv);
void box_add_uv(const VornPatchFaceter* faceter, double* box, const double* uv);
bool box_reaches_uv(const VornPatchFaceter* faceter, const double* box, const double* uv, double tolerance);
// The parameter box of a patch.
void patch_uv_box(const VornPatch& patch, double* box);
// +1 when (u, v) turns counter-clockwise as seen from the surface normal in the middle of box
// (u0, v0, u1, v1), -1 otherwise, 0 unknown.
double uv_handedness(const VornSurface* surface, const double* box);
