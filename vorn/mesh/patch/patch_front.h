// The advancing front of patch faceting: record operations, the per-edge step, and the apex search
// with its checks against the rest of the front.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vorn/mesh/patch/VornPatchFaceter.h"

struct PatchCentreMeasure;
class TriangleSides;

// The third corner chosen for a front edge: a node, a grid point, or both (then the node counts).
struct PatchApex {
  int32_t node = -1;
  int32_t grid = -1;
};

// The apex's point: its node's when it has one, else its grid point's.
inline const double* apex_point(const VornPatchFaceter* f, const PatchApex& apex) {
  return apex.node >= 0 ? f->nodePoint(static_cast<uint32_t>(apex.node)) : f->gridPoint(apex.grid);
}

// A front edge from node s to node e with its inward direction and local frame (origin the edge's
// middle, z the edge normal, x the inward direction).
struct PatchEdge {
  uint32_t record = 0;
  uint32_t s = 0, e = 0;
  const double* ps = nullptr;
  const double* pe = nullptr;
  double length = 0.0;
  // Unit direction s to e, inward direction, edge normal.
  double d[3] = {0, 0, 0};
  double w[3] = {0, 0, 0};
  double n[3] = {0, 0, 0};
  double origin[3] = {0, 0, 0};
  double x[3] = {0, 0, 0}, y[3] = {0, 0, 0}, z[3] = {0, 0, 0};
  // Local coordinates of a 3D point.
  void local(double* out, const double* p) const;
  // Rebuilds the frame around normal (x becomes normal x d).
  bool setFrame(const double* normal);
};

// What one screen of the records near a candidate triangle proved for an apex: no front node lies
// where the checks for nodes near the new sides or inside the triangle look (nodes), and no front
// edge where the crossing checks look (crossings). Each check so proved answers "nothing" and
// leaves the apex as it is, and need not run. It holds while the front keeps the changes it was
// screened at.
struct PatchFrontQuiet {
  PatchApex apex;
  bool nodes = false;
  bool crossings = false;
  uint64_t changes = ~uint64_t{0};
};

// The live records near a candidate triangle (its box widened by twice the tolerance, or the wider
// box of the index's kept list that holds it), from one search of the front. The checks of an
// advance ask about the triangle's sides and inside, each within that box, and each screens the
// records it is given by a box test of its own: this one list serves them all instead of a search
// each. It holds while the front is unchanged and, when it is the kept list, while that keeps its
// version.
struct PatchNearRecords {
  const std::vector<uint32_t>* records = nullptr;
  // The records' boxes as filed, six numbers a record (see front_records_near).
  const std::vector<double>* boxes = nullptr;
  // Exactly the live records whose boxes as filed meet lo..hi are listed.
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  uint64_t changes = 0;
  uint64_t version = 0;
  // The last screen for the triangle, for the apex it was screened for.
  PatchFrontQuiet quiet;
};
// Gathers into list the live records near the triangle a, b, c within reach, for near to give.
void gather_triangle_records(const VornPatchFaceter* f, const double* a, const double* b, const double* c, double reach,
                             std::vector<uint32_t>* list, std::vector<double>* boxes, PatchNearRecords* near);

// ---- records (prev, next, node, loop) ----
inline int32_t* front_record(VornPatchFaceter* f, uint32_t r) { return &f->front[4 * static_cast<size_t>(r)]; }
inline const int32_t* front_record(const VornPatchFaceter* f, uint32_t r) { return &f->front[4 * static_cast<size_t>(r)]; }
inline bool front_live(const VornPatchFaceter* f, int32_t r) { return r >= 0 && front_record(f, static_cast<uint32_t>(r))[1] >= 0; }
// A record whose segment is still on the front: it has a next record, and that one a node.
inline bool front_segment_live(const VornPatchFaceter* f, uint32_t r) {
  const int32_t next = front_record(f, r)[1];
  return next >= 0 && front_record(f, static_cast<uint32_t>(next))[2] >= 0;
}
// The end node of a live record (the start of its next), or -1. Inline: the front's searches ask it
// of every record they meet.
inline int32_t front_end_node(const VornPatchFaceter* f, int32_t r) {
  if (r < 0) return -1;
  const int32_t next = front_record(f, static_cast<uint32_t>(r))[1];
  return next < 0 ? -1 : front_record(f, static_cast<uint32_t>(next))[2];
}
// Appends a live record and its end node; returns its number.
uint32_t make_front_record(VornPatchFaceter* f, int32_t prev, int32_t next, uint32_t node, int32_t loop, int32_t end);
void use_up_record(VornPatchFaceter* f, uint32_t r);
int splice_front(VornPatchFaceter* f, uint32_t k, int32_t b, int32_t c);
void add_triangle(VornPatchFaceter* f, uint32_t a, uint32_t b, uint32_t c);
int32_t front_edge_between(const VornPatchFaceter* f, uint32_t from, uint32_t to);
int32_t loop_third_node(const VornPatchFaceter* f, uint32_t r);
bool node_on_front(const VornPatchFaceter* f, uint32_t node);
void merge_front_edges(VornPatchFaceter* f, uint32_t a, uint32_t b);
int close_front_loop(VornPatchFaceter* f, uint32_t a, uint32_t b, uint32_t c);
void register_front_edge(VornPatchFaceter* f, uint32_t r);
// As register_front_edge for each of up to two records in turn, from one search of the grid points
// near them all (the two new sides of a triangle lie side by side).
void register_front_edges(VornPatchFaceter* f, const uint32_t* records, int count);
// The node of a grid point, made when it has none (already set when it had one); -1 when a node
// already sits at its (u, v). clear: the caller knows that none does (no node, boundary node or front
// record lies near the point), and the search for one is skipped.
int32_t grid_node(VornPatchFaceter* f, int32_t g, bool* already, bool clear = false);

// ---- geometry of nodes ----
// Surface normal at a node; at a pole node, the mean of the normals a short way towards the
// given other nodes (the pole's own normal is undetermined). False when none evaluates.
bool node_normal(const VornPatchFaceter* f, double* out, uint32_t node, const uint32_t* others, int count);
// node_normal of a node with both parameters set, kept with the parameters it was found for (the
// front asks for it at each edge a node ends, the facets at each corner).
bool kept_node_normal(const VornPatchFaceter* f, double* out, uint32_t node);
// Dot product of the direction from the node's foot on the edge (clamped) to the node with the
// inward direction; -1 when negative.
double inwardness(const VornPatchFaceter* f, const double* p, const PatchEdge& edge);
// Quality of a triangle: twice its area over its longest side squared (0 when degenerate).
double triangle_quality(const double* a, const double* b, const double* c);

// ---- set-up ----
// A boundary node is registered in the patch holding it and in the neighbours it lies next to,
// and becomes the nearest boundary node of the patch corners within the tolerance.
void register_boundary_node(VornPatchFaceter* f, uint32_t node);
// With the tree built, the boundary nodes placed and the loop records made: grid points at node
// parameters become those nodes, and the nodes and records are registered with the grid.
void prepare_patch_front(VornPatchFaceter* f);

// ---- steps ----
// Advances every live record in record order, new records included, closing each short loop a new
// triangle pinches off the front at once; 0 when an advance fails.
int run_patch_front(VornPatchFaceter* f);
// The triangles close the loops into an oriented surface within the tolerance: each triangle side
// meets a neighbour turning the other way or is a loop edge run the loop's way, none is used twice
// the same way, and each triangle's middle lies within the tolerance of the surface, facing the way
// of its normal.
// measured: the centre measures refining took (by triangle number), taken for the triangles whose
// corners they were measured for instead of measuring them again.
bool front_triangles_sound(const VornPatchFaceter* f, const std::vector<PatchCentreMeasure>* measured = nullptr);
// The first half of that: the triangles close the loops, each side met once each way (or a loop
// edge run the loop's way). Refining keeps it, so a front that fails it is given up before then.
bool front_triangles_closed(const VornPatchFaceter* f);
// The same with the triangles' sides filed already.
bool front_triangles_closed(const VornPatchFaceter* f, const TriangleSides& sides);
int advance_front_edge(VornPatchFaceter* f, uint32_t record);
int advance_turning_edge(VornPatchFaceter* f, uint32_t record);
// near: the records near the candidate triangle, when gathered (may be null).
int close_front_triangle(VornPatchFaceter* f, PatchEdge* edge, PatchApex apex, const PatchNearRecords* near = nullptr);

// ---- apex search and checks ----
// Whether the tree's descent (find_leaf) for uv passes through the node or leaf of box
// u0..u1 x v0..v1: it sends uv the same way at every node above, so a descent started there finds
// the same leaf.
bool descent_passes(const VornPatchFaceter* f, double u0, double v0, double u1, double v1, const double* uv);
int find_apex_candidates(VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex);
int32_t pick_record_node(const VornPatchFaceter* f, const PatchEdge& edge, int32_t record);
int32_t nearest_front_node(const VornPatchFaceter* f, const PatchEdge& edge);
// The checks take the records near the candidate triangle when gathered (near may be null).
int check_near_vertex(const VornPatchFaceter* f, const PatchEdge& edge, uint32_t x, uint32_t y, PatchApex* apex,
                      bool reversed, const PatchNearRecords* near = nullptr);
int clear_triangle(const VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex, const PatchNearRecords* near = nullptr);
int resolve_crossings(const VornPatchFaceter* f, const PatchEdge& edge, PatchApex* apex, const PatchNearRecords* near = nullptr);
// Whether near's list serves a check asking about the box lo..hi: it is still the list gathered,
// and its box holds lo..hi.
bool near_records_hold(const VornPatchFaceter* f, const PatchNearRecords* near, const double* lo, const double* hi);
// The boxes of the segments P-Q and E1-E2 lie more than gap apart along some axis (as the crossing
// search rejects a front edge before testing it).
inline bool segment_boxes_apart(const double* P, const double* Q, const double* E1, const double* E2, double gap) {
  bool apart = false;
  for (int i = 0; i < 3 && !apart; ++i) {
    apart = std::min(P[i], Q[i]) > std::max(E1[i], E2[i]) + gap || std::max(P[i], Q[i]) < std::min(E1[i], E2[i]) - gap;
  }
  return apart;
}

// ---- the checks' screen ----
// One pass over the records the cells give for the candidate triangle that proves, for most
// advances, that the checks above would find nothing for the apex (see PatchFrontQuiet); nothing
// proved when the cells cannot answer for the triangle's box alone. Answers from near->quiet when
// that was screened for the same apex and still holds (near may be null).
PatchFrontQuiet screen_front_checks(const VornPatchFaceter* f, const PatchEdge& edge, const PatchApex& apex,
                                    const PatchNearRecords* near);
// Whether the checks that quiet claims find nothing do find nothing, asked as the advance asks them
// (from near's list): the screen's cross-check.
bool front_checks_agree(const VornPatchFaceter* f, const PatchEdge& edge, const PatchNearRecords* near,
                        const PatchFrontQuiet& quiet);
