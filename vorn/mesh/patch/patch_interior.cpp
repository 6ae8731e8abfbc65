// Interior leaves of the patch tree: inside the face, the front would only close triangles over
// the grid points leaf by leaf, one costly apex search per edge. Those leaves are cut here directly
// and the front is left the band along the loops.
#include "vorn/mesh/patch/patch_interior.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/polygon2.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_front.h"
#include "vorn/mesh/patch/triangle_sides.h"

namespace {

// Most grid points one leaf side may carry (a side finer than that is left to the front).
constexpr int kMostSidePoints = 64;
// Rounds of letting go of leaves where the outline would touch itself.
constexpr int kMostPinchRounds = 8;

// Per patch, what the classification found.
enum : uint8_t { kCandidate = 0, kKept = 1, kBuffer = 2, kOutside = 3 };

bool boxes_meet(const double* a, const double* b) { return !(a[0] > b[2] || a[2] < b[0] || a[1] > b[3] || a[3] < b[1]); }

// Calls visit(patch) for each leaf with a patch whose box meets box (sides included).
template <class Visit>
void leaves_meeting(const VornPatchNode* node, const double* box, Visit& visit) {
  for (;;) {
    if (!boxes_meet(node->box, box)) return;
    if (!node->left) {
      if (node->patch >= 0) visit(node->patch);
      return;
    }
    leaves_meeting(node->left, box, visit);
    node = node->right();
  }
}

template <class Visit>
void leaves_on_segment(const VornPatchNode* node, const double* a, const double* b, Visit& visit) {
  for (;;) {
    if (!vorn_segment2_meets_box(a, b, node->box)) return;
    if (!node->left) {
      if (node->patch >= 0) visit(node->patch);
      return;
    }
    leaves_on_segment(node->left, a, b, visit);
    node = node->right();
  }
}

void patch_box(const VornPatch& p, double* box) { box[0] = p.u0, box[1] = p.v0, box[2] = p.u1, box[3] = p.v1; }

bool is_pole(const VornPatchFaceter* f, int32_t g) {
  for (int32_t p : f->poles) {
    if (p == g) return true;
  }
  return false;
}

// A grid point the interior may take: set parameters, no node yet, nothing of the front near.
bool free_grid_point(const VornPatchFaceter* f, int32_t g) {
  const size_t i = static_cast<size_t>(g);
  const double* uv = f->gridParams(g);
  return uv[0] != kVornUnset && uv[1] != kVornUnset && !is_pole(f, g) && f->gridNode[i] < 0 &&
         (i >= f->gridNearRecord.size() || f->gridNearRecord[i] < 0) &&
         (i >= f->gridNearBoundary.size() || f->gridNearBoundary[i] < 0);
}

// A leaf that may be interior as far as its own corners and shape go.
bool leaf_may_be_interior(const VornPatchFaceter* f, const VornPatch& p) {
  if (p.collapsed) return false;
  const int32_t c[4] = {p.c00, p.c10, p.c11, p.c01};
  for (int i = 0; i < 4; ++i) {
    if (c[i] < 0 || !free_grid_point(f, c[i])) return false;
    for (int j = i + 1; j < 4; ++j) {
      if (c[i] == c[j]) return false;
    }
  }
  // Steps round a closed direction are told apart only up to a quarter of its period.
  for (int k = 0; k < 2; ++k) {
    const double period = period_if_closed(f, k);
    const double span = k == 0 ? p.u1 - p.u0 : p.v1 - p.v0;
    if (period > 0 && span > 0.2 * period) return false;
  }
  return true;
}

// Whether the leaf's box reaches an end of the tree's range along a direction that is not closed
// (an open side of the surface, or the box the tree was built over).
bool leaf_at_range_end(const VornPatchFaceter* f, const VornPatch& p) {
  const double* r = f->root->box;
  if (!f->uClosed && (p.u0 <= r[0] || p.u1 >= r[2])) return true;
  if (!f->vClosed && (p.v0 <= r[1] || p.v1 >= r[3])) return true;
  return false;
}

// Marks kBuffer each candidate leaf meeting the box of a leaf in from, across the seams of closed
// directions too; the newly marked are appended to next.
void mark_neighbours(const VornPatchFaceter* f, std::vector<uint8_t>* kind, const std::vector<int32_t>& from,
                     std::vector<int32_t>* next) {
  const double pu = period_if_closed(f, 0), pv = period_if_closed(f, 1);
  auto visit = [&](int32_t q) {
    uint8_t& k = (*kind)[static_cast<size_t>(q)];
    if (k != kCandidate) return;
    k = kBuffer;
    next->push_back(q);
  };
  for (int32_t p : from) {
    double box[4];
    patch_box(*f->patches[static_cast<size_t>(p)], box);
    leaves_meeting(f->root, box, visit);
    const double* r = f->root->box;
    for (int su = -1; su <= 1; ++su) {
      for (int sv = -1; sv <= 1; ++sv) {
        if ((su == 0 && sv == 0) || (su != 0 && pu == 0) || (sv != 0 && pv == 0)) continue;
        // Only boxes on the range's end reach across its seam.
        if ((su < 0 && box[2] < r[2]) || (su > 0 && box[0] > r[0]) || (sv < 0 && box[3] < r[3]) || (sv > 0 && box[1] > r[1])) continue;
        const double shifted[4] = {box[0] + su * pu, box[1] + sv * pv, box[2] + su * pu, box[3] + sv * pv};
        leaves_meeting(f->root, shifted, visit);
      }
    }
  }
}

// Even-odd test of uv against the face's loops in (u, v).
bool inside_loops(const VornPatchFaceter* f, const double* uv) {
  bool inside = false;
  for (uint32_t r = 0; r < f->loopRecordCount; ++r) {
    const int32_t e = f->frontEnd[r];
    if (e < 0) continue;
    const double* a = f->uvOf(static_cast<uint32_t>(front_record(f, r)[2]));
    const double* b = f->uvOf(static_cast<uint32_t>(e));
    if (vorn_ray_crosses(a, b, uv)) inside = !inside;
  }
  return inside;
}

int32_t find_root(std::vector<int32_t>& parent, int32_t x) {
  while (parent[static_cast<size_t>(x)] != x) {
    parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    x = parent[static_cast<size_t>(x)];
  }
  return x;
}

// The candidates outside the face's loops become kOutside: candidates that share a corner form
// regions that no loop crosses (the leaves a loop passes are not candidates), so one point per
// region is tested. Regions beyond a budget of tests are left to the front, so that the tests stay
// linear in the face's size. False when the loops cannot be tested in (u, v).
bool drop_outside_regions(const VornPatchFaceter* f, std::vector<uint8_t>* kind) {
  for (uint32_t r = 0; r < f->loopRecordCount; ++r) {
    const double* uv = f->uvOf(static_cast<uint32_t>(front_record(f, r)[2]));
    if (uv[0] == kVornUnset || uv[1] == kVornUnset) return false;
  }
  const size_t count = kind->size();
  std::vector<int32_t> parent(count);
  std::vector<int32_t> cornerLeaf(f->gridPoints.size() / 3, -1);
  for (size_t p = 0; p < count; ++p) {
    parent[p] = static_cast<int32_t>(p);
    if ((*kind)[p] != kCandidate) continue;
    const VornPatch& patch = *f->patches[p];
    for (int32_t g : {patch.c00, patch.c10, patch.c01, patch.c11}) {
      int32_t& owner = cornerLeaf[static_cast<size_t>(g)];
      if (owner < 0) {
        owner = static_cast<int32_t>(p);
        continue;
      }
      const int32_t a = find_root(parent, owner), b = find_root(parent, static_cast<int32_t>(p));
      if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  // Per region root: 1 inside, 0 outside, -1 not yet tested.
  std::vector<int8_t> verdict(count, -1);
  const double budget = 16.0 * static_cast<double>(count + f->loopRecordCount);
  double spent = 0.0;
  for (size_t p = 0; p < count; ++p) {
    if ((*kind)[p] != kCandidate) continue;
    const size_t root = static_cast<size_t>(find_root(parent, static_cast<int32_t>(p)));
    if (verdict[root] < 0) {
      spent += f->loopRecordCount;
      const VornPatch& patch = *f->patches[p];
      const double centre[2] = {0.5 * (patch.u0 + patch.u1), 0.5 * (patch.v0 + patch.v1)};
      verdict[root] = spent <= budget && inside_loops(f, centre) ? 1 : 0;
    }
    if (verdict[root] == 0) (*kind)[p] = kOutside;
  }
  return true;
}

// One leaf's polygon: its corners and the grid points of smaller neighbours along its sides, turning
// counter-clockwise in (u, v), each with the sides it lies on (1 v0, 2 u1, 4 v1, 8 u0).
struct LeafPolygon {
  std::vector<int32_t> points;
  std::vector<uint8_t> sides;
};

// False when a side cannot be walked or a point on it is not free.
bool leaf_polygon(const VornPatchFaceter* f, const VornPatch& p, LeafPolygon* poly) {
  poly->points.clear();
  poly->sides.clear();
  const int32_t corner[4] = {p.c00, p.c10, p.c11, p.c01};
  const uint8_t cornerSides[4] = {1 | 8, 1 | 2, 2 | 4, 4 | 8};
  for (int c = 0; c < 4; ++c) {
    poly->points.push_back(corner[c]);
    poly->sides.push_back(cornerSides[c]);
    const int32_t to = corner[(c + 1) % 4];
    int32_t at = corner[c];
    for (int steps = 0;; ++steps) {
      if (steps == kMostSidePoints) return false;
      const int32_t n = step_along_grid(f, at, to, -1);
      if (n < 0) break;
      if (n == corner[c] || !free_grid_point(f, n)) return false;
      poly->points.push_back(n);
      poly->sides.push_back(static_cast<uint8_t>(1 << c));
      at = n;
    }
  }
  return true;
}

// Cuts a polygon into triangles (counter-clockwise in (u, v), into tris), never three points of one
// side: a plain quadrilateral by its shorter diagonal in 3D, else ears of the best shape first.
void cut_polygon(const VornPatchFaceter* f, const LeafPolygon& poly, std::vector<int32_t>* tris) {
  const std::vector<int32_t>& g = poly.points;
  if (g.size() == 4) {
    const double d02 = vorn_pt3_distance(f->gridPoint(g[0]), f->gridPoint(g[2]));
    const double d13 = vorn_pt3_distance(f->gridPoint(g[1]), f->gridPoint(g[3]));
    const int a = d02 <= d13 ? 0 : 1;
    tris->insert(tris->end(), {g[a], g[a + 1], g[a + 2], g[a], g[a + 2], g[(a + 3) % 4]});
    return;
  }
  std::vector<size_t> left(g.size());
  for (size_t i = 0; i < g.size(); ++i) left[i] = i;
  while (left.size() > 3) {
    size_t best = left.size();
    double bestQuality = -1.0;
    for (size_t i = 0; i < left.size(); ++i) {
      const size_t a = left[(i + left.size() - 1) % left.size()], b = left[i], c = left[(i + 1) % left.size()];
      if (poly.sides[a] & poly.sides[b] & poly.sides[c]) continue;
      const double q = triangle_quality(f->gridPoint(g[a]), f->gridPoint(g[b]), f->gridPoint(g[c]));
      if (q > bestQuality) bestQuality = q, best = i;
    }
    if (best == left.size()) return;
    const size_t a = left[(best + left.size() - 1) % left.size()], b = left[best], c = left[(best + 1) % left.size()];
    tris->insert(tris->end(), {g[a], g[b], g[c]});
    left.erase(left.begin() + static_cast<ptrdiff_t>(best));
  }
  if (!(poly.sides[left[0]] & poly.sides[left[1]] & poly.sides[left[2]])) tris->insert(tris->end(), {g[left[0]], g[left[1]], g[left[2]]});
}

// The interior leaves' triangles over grid points (leafOf: the patch of each triangle); a leaf whose
// polygon does not cut is marked kBuffer instead.
void cut_interior(const VornPatchFaceter* f, std::vector<uint8_t>* kind, std::vector<int32_t>* tris, std::vector<int32_t>* leafOf) {
  tris->clear();
  leafOf->clear();
  LeafPolygon poly;
  for (size_t p = 0; p < kind->size(); ++p) {
    if ((*kind)[p] != kCandidate) continue;
    if (!leaf_polygon(f, *f->patches[p], &poly)) {
      (*kind)[p] = kBuffer;
      continue;
    }
    const size_t before = tris->size();
    cut_polygon(f, poly, tris);
    if (tris->size() - before != 3 * (poly.points.size() - 2)) {
      tris->resize(before);
      (*kind)[p] = kBuffer;
      continue;
    }
    leafOf->insert(leafOf->end(), (tris->size() - before) / 3, static_cast<int32_t>(p));
  }
}

}  // namespace

PatchInteriorCount triangulate_interior_leaves(VornPatchFaceter* f, int bufferRings) {
  PatchInteriorCount count;
  if (!f->root || f->patches.empty() || !f->surface) return count;
  // Loops on a closed surface may wind round it: (u, v) alone does not tell inside from outside.
  const bool loops = f->loopRecordCount > 0;
  if (loops && (f->uClosed || f->vClosed)) return count;
  if (f->recordCount() != f->loopRecordCount) return count;
  const double hand = uv_handedness(f->surface, f->root->box);
  if (hand == 0) return count;
  const size_t patchCount = f->patches.size();
  std::vector<uint8_t> kind(patchCount, kCandidate);
  std::vector<int32_t> kept;
  for (size_t p = 0; p < patchCount; ++p) {
    const VornPatch& patch = *f->patches[p];
    if (!leaf_may_be_interior(f, patch) || (loops && leaf_at_range_end(f, patch))) {
      kind[p] = kKept;
      kept.push_back(static_cast<int32_t>(p));
    }
  }
  if (loops) {
    auto visit = [&](int32_t q) {
      uint8_t& k = kind[static_cast<size_t>(q)];
      if (k != kCandidate) return;
      k = kKept;
      kept.push_back(q);
    };
    for (uint32_t r = 0; r < f->loopRecordCount; ++r) {
      const int32_t e = f->frontEnd[r];
      if (e < 0) return count;
      const double* a = f->uvOf(static_cast<uint32_t>(front_record(f, r)[2]));
      const double* b = f->uvOf(static_cast<uint32_t>(e));
      if (a[0] == kVornUnset || a[1] == kVornUnset || b[0] == kVornUnset || b[1] == kVornUnset) return count;
      leaves_on_segment(f->root, a, b, visit);
    }
  }
  std::vector<int32_t> next;
  for (int ring = 0; ring < bufferRings; ++ring) {
    next.clear();
    mark_neighbours(f, &kind, kept, &next);
    kept.swap(next);
  }
  if (loops && !drop_outside_regions(f, &kind)) return count;

  // Cut, and let go of leaves where the outline would pass a point twice (two regions meeting at a
  // corner), until the outline is simple.
  std::vector<int32_t> tris, leafOf;
  const size_t gridCount = f->gridPoints.size() / 3;
  std::vector<int32_t> outStart;
  std::vector<uint32_t> outline;
  bool settled = false;
  for (int round = 0; round < kMostPinchRounds && !settled; ++round) {
    // Leaves whose polygon does not cut are left out of it as they are met.
    cut_interior(f, &kind, &tris, &leafOf);
    if (tris.empty()) return count;
    std::vector<uint32_t> asNodes(tris.begin(), tris.end());
    const TriangleSides sides(asNodes, static_cast<uint32_t>(gridCount));
    if (sides.repeated()) return count;
    // Outline sides run against the interior triangles' sides that nothing meets.
    outline.clear();
    outStart.assign(gridCount, -1);
    std::vector<int32_t> pinched;
    for (size_t x = 0; x < tris.size(); ++x) {
      if (sides.across[x] != TriangleSides::kNone) continue;
      const int32_t from = tris[x % 3 == 2 ? x - 2 : x + 1];
      outline.push_back(static_cast<uint32_t>(x));
      int32_t& first = outStart[static_cast<size_t>(from)];
      if (first >= 0) pinched.push_back(from);
      first = static_cast<int32_t>(outline.size() - 1);
    }
    if (pinched.empty()) {
      settled = true;
      break;
    }
    std::vector<char> at(gridCount, 0);
    for (int32_t g : pinched) at[static_cast<size_t>(g)] = 1;
    for (size_t t = 0; t < leafOf.size(); ++t) {
      if (at[static_cast<size_t>(tris[3 * t])] || at[static_cast<size_t>(tris[3 * t + 1])] || at[static_cast<size_t>(tris[3 * t + 2])]) {
        kind[static_cast<size_t>(leafOf[t])] = kBuffer;
      }
    }
  }
  if (!settled) return count;

  // Outline records: side x from a to b of a triangle becomes a record from b to a, or from a to b
  // where the triangles were turned; each is followed by the one starting at its end.
  std::vector<int32_t> recStart(outline.size()), recEnd(outline.size());
  for (size_t i = 0; i < outline.size(); ++i) {
    const size_t x = outline[i];
    const int32_t a = tris[x], b = tris[x % 3 == 2 ? x - 2 : x + 1];
    recStart[i] = hand > 0 ? b : a;
    recEnd[i] = hand > 0 ? a : b;
  }
  if (hand < 0) {
    outStart.assign(gridCount, -1);
    for (size_t i = 0; i < outline.size(); ++i) outStart[static_cast<size_t>(recStart[i])] = static_cast<int32_t>(i);
  }
  std::vector<int32_t> prev(outline.size(), -1), nextRec(outline.size(), -1);
  for (size_t i = 0; i < outline.size(); ++i) {
    const int32_t j = outStart[static_cast<size_t>(recEnd[i])];
    nextRec[i] = j;
    if (j >= 0) prev[static_cast<size_t>(j)] = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < outline.size(); ++i) {
    if (prev[i] < 0 || nextRec[i] < 0) return count;
  }
  // Nodes for the grid points (each was found free of nodes and of the front, so none sits at its
  // parameters), then the triangles turned as the surface's normal sees them.
  for (int32_t g : tris) {
    bool already = false;
    if (grid_node(f, g, &already, true) < 0) return count;
  }
  auto node = [&](int32_t g) { return static_cast<uint32_t>(f->gridNode[static_cast<size_t>(g)]); };
  for (size_t t = 0; t < tris.size(); t += 3) {
    const uint32_t a = node(tris[t]), b = node(tris[t + 1]), c = node(tris[t + 2]);
    if (hand > 0) add_triangle(f, a, b, c);
    else add_triangle(f, a, c, b);
  }
  count.triangles = static_cast<uint32_t>(tris.size() / 3);
  for (size_t p = 0; p < patchCount; ++p) count.leaves += kind[p] == kCandidate ? 1 : 0;
  const uint32_t first = f->recordCount();
  const int32_t loop = static_cast<int32_t>(f->loopStarts.size());
  for (size_t i = 0; i < outline.size(); ++i) {
    make_front_record(f, static_cast<int32_t>(first) + prev[i], static_cast<int32_t>(first) + nextRec[i], node(recStart[i]), loop,
                      static_cast<int32_t>(node(recEnd[i])));
  }
  for (size_t i = 0; i < outline.size(); i += 2) {
    const uint32_t records[2] = {first + static_cast<uint32_t>(i), first + static_cast<uint32_t>(i + 1)};
    register_front_edges(f, records, i + 1 < outline.size() ? 2 : 1);
  }
  count.outlineRecords = static_cast<uint32_t>(outline.size());
  return count;
}
