// The checks of an advance (nodes near the new sides, nodes inside the candidate triangle, front
// edges the new sides cross) almost never find anything, yet each screens the records near the
// triangle again. One pass over those records proves most of them would find nothing.
#include <cfloat>
#include <cmath>
#include <vector>

#include "vorn/mesh/patch/patch_front.h"

namespace {

// Whether the three points have finite coordinates, in one comparison: x - x is 0 for a finite x
// and no number for an infinity or a NaN, and a sum of zeros is 0 (nine library tests cost more
// than the rest of a screen's set-up).
bool finite_points(const double* a, const double* b, const double* c) {
  const double zeros = ((a[0] - a[0]) + (a[1] - a[1]) + (a[2] - a[2])) + ((b[0] - b[0]) + (b[1] - b[1]) + (b[2] - b[2])) +
                       ((c[0] - c[0]) + (c[1] - c[1]) + (c[2] - c[2]));
  return zeros == 0.0;
}

bool same_apex(const PatchApex& a, const PatchApex& b) { return a.node == b.node && a.grid == b.grid; }

// The triangle's box widened by the nodes' reach (the tolerance) and by the crossings' reach (twice
// that): the boxes every check of the apex asks about lie inside the one or the other.
struct CheckBoxes {
  double nodeLo[3], nodeHi[3];
  double lo[3], hi[3];
  CheckBoxes(const double* ps, const double* pe, const double* pa, double tol) {
    for (int i = 0; i < 3; ++i) {
      // Plain comparisons of locals: the library's min and max of references cost twice as much.
      const double a = pa[i], s = ps[i], e = pe[i];
      const double low0 = s < a ? s : a, high0 = a < s ? s : a;
      const double low = e < low0 ? e : low0, high = high0 < e ? e : high0;
      nodeLo[i] = low - tol, nodeHi[i] = high + tol;
      lo[i] = low - 2 * tol, hi[i] = high + 2 * tol;
    }
  }
  bool holdsNode(const double* p) const {
    return (p[0] >= nodeLo[0]) & (p[0] <= nodeHi[0]) & (p[1] >= nodeLo[1]) & (p[1] <= nodeHi[1]) & (p[2] >= nodeLo[2]) &
           (p[2] <= nodeHi[2]);
  }
};

// The unit normal of the triangle ps, pe, pa as the advance takes it for the edge's frame before
// its checks (false when the triangle has none: the frame is then left as it was).
bool triangle_normal(const double* ps, const double* pe, const double* pa, double* z) {
  const double es[3] = {pe[0] - ps[0], pe[1] - ps[1], pe[2] - ps[2]};
  const double as[3] = {pa[0] - ps[0], pa[1] - ps[1], pa[2] - ps[2]};
  const double c[3] = {es[1] * as[2] - es[2] * as[1], es[2] * as[0] - es[0] * as[2], es[0] * as[1] - es[1] * as[0]};
  const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  if (!(l > DBL_MIN)) return false;
  for (int i = 0; i < 3; ++i) z[i] = c[i] / l;
  return true;
}

// The crossing search from x to the apex, in the frame of the triangle's plane, passes over a
// record whose two ends lie more than twice the chord tolerance to one side of the new side, across
// it in that plane (the record neither crosses the side nor comes within the crossing tolerance of
// it). A long thin triangle's box holds many records beside its long sides that this settles,
// which the boxes alone cannot.
class SideAcross {
public:
  // Not ready when the triangle has no normal or the search seeks crossings in the parameters too
  // (an apex at a grid point): then no record is passed over this way.
  SideAcross(const double* px, const double* pa, const double* z, bool ready, double tol) : p_(px) {
    if (!ready) return;
    const double side[3] = {pa[0] - px[0], pa[1] - px[1], pa[2] - px[2]};
    across_[0] = z[1] * side[2] - z[2] * side[1];
    across_[1] = z[2] * side[0] - z[0] * side[2];
    across_[2] = z[0] * side[1] - z[1] * side[0];
    // A little beyond the search's own limit (2.002 times the tolerance), so that rounding of a
    // normal found apart from the frame's never passes over a record the search would test.
    limit_ = 2.1 * tol * std::sqrt(across_[0] * across_[0] + across_[1] * across_[1] + across_[2] * across_[2]);
  }
  bool apart(const double* a, const double* b) const {
    const double sa = (a[0] - p_[0]) * across_[0] + (a[1] - p_[1]) * across_[1] + (a[2] - p_[2]) * across_[2];
    const double sb = (b[0] - p_[0]) * across_[0] + (b[1] - p_[1]) * across_[1] + (b[2] - p_[2]) * across_[2];
    return (sa > limit_ && sb > limit_) || (sa < -limit_ && sb < -limit_);
  }

private:
  const double* p_;
  double across_[3] = {0, 0, 0};
  // Never apart when not ready.
  double limit_ = HUGE_VAL;
};

// The tests across both new sides, set up when first asked: most screens pass over every record by
// its box, and the triangle's normal and the sides' directions across cost more than those boxes.
class SidesAcross {
public:
  // Ready only with the apex at a node (see SideAcross).
  SidesAcross(const PatchEdge& edge, const double* pa, bool atNode, double tol)
      : edge_(edge), pa_(pa), atNode_(atNode), tol_(tol), fromS_(edge.ps, pa, nullptr, false, tol), fromE_(edge.pe, pa, nullptr, false, tol) {}
  // Whether the triangle has a normal and the apex is at a node (the tests can pass over records).
  bool sided() {
    setUp();
    return sided_;
  }
  const SideAcross& fromS() {
    setUp();
    return fromS_;
  }
  const SideAcross& fromE() {
    setUp();
    return fromE_;
  }

private:
  void setUp() {
    if (set_) return;
    set_ = true;
    double z[3];
    sided_ = atNode_ && triangle_normal(edge_.ps, edge_.pe, pa_, z);
    if (!sided_) return;
    fromS_ = SideAcross(edge_.ps, pa_, z, true, tol_);
    fromE_ = SideAcross(edge_.pe, pa_, z, true, tol_);
  }
  const PatchEdge& edge_;
  const double* pa_;
  bool atNode_;
  double tol_;
  bool set_ = false, sided_ = false;
  SideAcross fromS_, fromE_;
};

// Whether the triangle's longest side is over four times its shortest.
bool thin_triangle(const double* a, const double* b, const double* c) {
  auto square = [](const double* p, const double* q) {
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
  };
  const double ab = square(a, b), bc = square(b, c), ca = square(c, a);
  const double shortest = ab < bc ? (ab < ca ? ab : ca) : (bc < ca ? bc : ca);
  const double longest = ab > bc ? (ab > ca ? ab : ca) : (bc > ca ? bc : ca);
  return longest > 16 * shortest;
}

// The screen's pass over the records met (see below): clears *nodes when a record's start node is
// one the checks for nodes react to, and *crossings when a record is one the crossing search looks
// past; false when a record met has no end. AcrossFirst: the test across a new side is asked
// before its box test (the answer is the same).
template <bool AcrossFirst>
bool screen_records(const VornPatchFaceter* f, const PatchEdge& edge, const double* pa, int32_t an,
                    const std::vector<uint64_t>& met, const CheckBoxes& boxes, SidesAcross& across, bool* nodesQuiet,
                    bool* crossingsQuiet) {
  const int32_t s = static_cast<int32_t>(edge.s), e = static_cast<int32_t>(edge.e);
  const double reach = 2 * f->tolerance;
  bool nodes = *nodesQuiet, crossings = *crossingsQuiet;
  for (size_t k = 0, count = met.size(); k < count && (nodes || crossings); ++k) {
    const uint32_t record = static_cast<uint32_t>(met[k] >> 32);
    // The edge's own record runs from s to e: no check looks at it.
    if (record == edge.record) continue;
    const int32_t o = front_record(f, record)[2], t = front_end_node(f, static_cast<int32_t>(record));
    if (o < 0 || t < 0) return false;
    const double* po = f->nodePoint(static_cast<uint32_t>(o));
    if (nodes && o != s && o != e && o != an && boxes.holdsNode(po)) nodes = false;
    if (!crossings || o == an || t == an) continue;
    const double* pt = f->nodePoint(static_cast<uint32_t>(t));
    if (AcrossFirst) {
      if ((o != s && t != s && !across.fromS().apart(po, pt) && !segment_boxes_apart(edge.ps, pa, po, pt, reach)) ||
          (o != e && t != e && !across.fromE().apart(po, pt) && !segment_boxes_apart(edge.pe, pa, po, pt, reach))) {
        crossings = false;
      }
    } else if ((o != s && t != s && !segment_boxes_apart(edge.ps, pa, po, pt, reach) && !across.fromS().apart(po, pt)) ||
               (o != e && t != e && !segment_boxes_apart(edge.pe, pa, po, pt, reach) && !across.fromE().apart(po, pt))) {
      crossings = false;
    }
  }
  *nodesQuiet = nodes, *crossingsQuiet = crossings;
  return true;
}

}  // namespace

// Why a quiet screen is exact. Every check below passes over each record whose box as filed misses
// its own box (searching the front, or screening near's list when that holds its box), and its box
// lies inside the widened triangle box lo..hi; so the records left are among the live records whose
// filed boxes meet lo..hi, which the cells give, and for each the screen asks what the checks would
// react to:
// - the nodes near the new side from x (s or e) to the apex react to a record's start node m only
//   when m is not s, e or the apex node and lies in the box of x and the apex widened by the
//   tolerance; clearing the triangle, only when m is not s, e or the apex node and lies in the
//   triangle's box widened by the tolerance. Both boxes lie inside nodeLo..nodeHi.
// - the crossing chain from x looks past a record only when neither of its nodes is x or the apex
//   node and its segment's box comes within the crossing tolerance of the box of x and the apex;
//   that tolerance is at most twice the chord tolerance, so a segment more than that apart on an
//   axis is passed over, above or below the triangle's plane alike. An edge at s is thus still
//   one the chain from e may cross. With the apex at a node the chain's first look also passes
//   over a record lying wholly to one side of the new side in the frame the crossings are sought
//   in, the triangle's own plane (set before they are sought; a cross-check made before that sets
//   it on a copy).
// The edge's own record is no record any check looks at: its start is s, and it ends at e.
// With nothing to react to, each check answers "nothing" at its first look and leaves the apex,
// and clearing the triangle needs two records on the front to look at all.
// The records come from the cells as they stand, in no order and some more than once, which the
// proof does not mind: no list is gathered, sorted or kept for an advance the screen proves quiet.
PatchFrontQuiet screen_front_checks(const VornPatchFaceter* f, const PatchEdge& edge, const PatchApex& apex,
                                    const PatchNearRecords* near) {
  // The same apex screened with the front unchanged (the triangle's checks ask again after the
  // apex search's): the same answer, without the cells read again.
  PatchFrontIndex& ix = f->index;
  if (near && same_apex(near->quiet.apex, apex) && near->quiet.changes == ix.frontChanges) return near->quiet;
  PatchFrontQuiet quiet;
  quiet.apex = apex;
  const double tol = f->tolerance;
  if ((apex.node < 0 && apex.grid < 0) || !(tol > 0 && std::isfinite(tol))) return quiet;
  const double* pa = apex_point(f, apex);
  if (!finite_points(pa, edge.ps, edge.pe)) return quiet;
  const CheckBoxes boxes(edge.ps, edge.pe, pa, tol);
  std::vector<uint64_t>& met = ix.meeting;
  if (!front_records_meeting(f, boxes.lo, boxes.hi, &met)) return quiet;
  const int32_t an = apex.node;
  SidesAcross across(edge, pa, an >= 0, tol);
  // Which test passes over a record sooner: beside a long thin triangle most records lie within
  // the box of either long side (the sides' boxes are nearly the triangle's), and only the test
  // across the side passes over them; beside a triangle of sides alike the boxes pass over most,
  // at a lower cost. Asked only when there are many records: with few, the order hardly matters.
  const bool acrossFirst = met.size() > 16 && an >= 0 && thin_triangle(edge.ps, edge.pe, pa) && across.sided();
  bool nodes = f->recordCount() >= 2, crossings = true;
  const bool whole = acrossFirst ? screen_records<true>(f, edge, pa, an, met, boxes, across, &nodes, &crossings)
                                 : screen_records<false>(f, edge, pa, an, met, boxes, across, &nodes, &crossings);
  if (!whole) return quiet;
  quiet.nodes = nodes;
  quiet.crossings = crossings;
  quiet.changes = ix.frontChanges;
  return quiet;
}

bool front_checks_agree(const VornPatchFaceter* f, const PatchEdge& edge, const PatchNearRecords* near,
                        const PatchFrontQuiet& quiet) {
  const PatchApex start = quiet.apex;
  PatchApex apex = start;
  if (quiet.nodes) {
    if (!check_near_vertex(f, edge, edge.s, edge.e, &apex, false, near) || !same_apex(apex, start)) return false;
    if (!check_near_vertex(f, edge, edge.e, edge.s, &apex, true, near) || !same_apex(apex, start)) return false;
    if (!clear_triangle(f, edge, &apex, near) || !same_apex(apex, start)) return false;
  }
  if (!quiet.crossings) return true;
  // Asked in the frame the advance sets before it seeks crossings.
  PatchEdge framed = edge;
  double z[3];
  if (triangle_normal(edge.ps, edge.pe, apex_point(f, start), z) && !framed.setFrame(z)) return true;
  return resolve_crossings(f, framed, &apex, near) && same_apex(apex, start);
}
