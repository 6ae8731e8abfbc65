// The spline surface solver: patch tree with planes, tangent-plane walk, nearest-point fallback,
// iso-curve search on sides and snapping of results onto collapsed sides.
#include "vorn/geom/VornNurbsSolver.h"

#include <cmath>
#include <utility>

#include "vorn/core/VornMessage.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/geom/solve_miss_tally.h"

namespace {
double det3(const double* a, const double* b, const double* c) {
  double bc[3];
  vorn_vec3_cross(bc, b, c);
  return vorn_vec3_dot(a, bc);
}

bool rect_contains(const VornNurbsSolver::Node* n, double u, double v) {
  return u >= n->ulo && u <= n->uhi && v >= n->vlo && v <= n->vhi;
}

// The same, widened by a billionth of the rectangle: control points on a patch's edges map onto
// the edges only up to rounding, and rounding must not decide whether a patch is flat.
bool rect_nearly_contains(const VornNurbsSolver::Node* n, double u, double v) {
  const double eu = 1e-9 * (n->uhi - n->ulo), ev = 1e-9 * (n->vhi - n->vlo);
  return u >= n->ulo - eu && u <= n->uhi + eu && v >= n->vlo - ev && v <= n->vhi + ev;
}

void clearStamps(VornNurbsSolver::Node* n) {
  for (; n; n = n->right) {
    n->inactiveIn = 0;
    clearStamps(n->left);
  }
}

// Depth bound of the descent and of the nearest-point search: 2^-70 of a parameter range.
constexpr int kMaxDepth = 70;
}  // namespace

VornNurbsSolver::Node::~Node() {
  delete left;
  delete right;
}

VornNurbsSolver::VornNurbsSolver(const VornNurbs& s, double tol, double sz, std::shared_ptr<VornNurbsPatchMemo> memo)
    : tolerance(tol), spline(s), size(sz) {
  if (memo && memo->spline.sharesRecordWith(spline)) memo_ = std::move(memo);
  root = buildNode(spline, tol);
  if (root && root->split == kInvalid) {
    delete root;
    root = nullptr;
  }
}

VornNurbsSolver::~VornNurbsSolver() {
  delete root;
  scratch_.release();
  spline.release();
}

VornNurbsSolver::Node* VornNurbsSolver::buildNode(const VornNurbs& s, double tol) {
  Node* node = new Node;
  node->ulo = s.minU();
  node->vlo = s.minV();
  node->uhi = s.maxU();
  node->vhi = s.maxV();
  VornVec<double> knots;
  double p00[3], p01[3], p10[3], p11[3];
  if (!s.getControlPointBox(&node->box) || !s.getKnotsU(knots) || !s.getKnotsV(knots) ||
      !s.eval(p00, node->ulo, node->vlo) || !s.eval(p01, node->ulo, node->vhi) ||
      !s.eval(p10, node->uhi, node->vlo) || !s.eval(p11, node->uhi, node->vhi)) {
    node->split = kInvalid;
    return node;
  }
  const double a0 = vorn_pt3_distance(p00, p01), a1 = vorn_pt3_distance(p10, p11);
  const double b0 = vorn_pt3_distance(p00, p10), b1 = vorn_pt3_distance(p01, p11);
  const int flags = (a0 >= a1 ? 1 : 2) + (b0 >= b1 ? 4 : 8);
  switch (flags) {
    case 5: vorn_pt3_copy(node->origin, p00); vorn_vec3_diff(node->e1, p10, p00); vorn_vec3_diff(node->e2, p01, p00); break;
    case 6: vorn_pt3_copy(node->origin, p10); vorn_vec3_diff(node->e1, p00, p10); vorn_vec3_diff(node->e2, p11, p10); break;
    case 9: vorn_pt3_copy(node->origin, p01); vorn_vec3_diff(node->e1, p11, p01); vorn_vec3_diff(node->e2, p00, p01); break;
    default: vorn_pt3_copy(node->origin, p11); vorn_vec3_diff(node->e1, p01, p11); vorn_vec3_diff(node->e2, p10, p11); break;
  }
  double n[3];
  vorn_vec3_cross(n, node->e1, node->e2);
  if (vorn_vec3_length(n) < 1e-50) return node;
  vorn_vec3_normalize(n, n);
  if (std::fabs(det3(node->e1, node->e2, n)) < 1e-20) return node;
  vorn_vec3_copy(node->n, n);
  node->planeFlags = flags;
  // Flat when every control point maps into the patch and the surface there is within tol of it.
  node->flat = true;
  const int32_t nu = s.controlPointCountU(), nv = s.controlPointCountV();
  for (int32_t i = 0; i < nu && node->flat; ++i)
    for (int32_t j = 0; j < nv; ++j) {
      double cp[4], uv[2], q[3];
      if (!s.getControlPointRawUV(cp, i, j)) return node;
      if (!mapThroughPlane(node, cp, uv) || !rect_nearly_contains(node, uv[0], uv[1])) {
        node->flat = false;
        break;
      }
      if (!s.eval(q, uv[0], uv[1])) return node;
      if (vorn_pt3_distance(q, cp) > tol) {
        node->flat = false;
        break;
      }
    }
  return node;
}

namespace {
// The shares s of e1 and t of e2 that reach the foot of x on the node's plane from its origin.
bool plane_shares(const VornNurbsSolver::Node* node, const double* x, double* s, double* t) {
  const double det = det3(node->e1, node->e2, node->n);
  if (std::fabs(det) < 1e-20) return false;
  double d[3];
  vorn_vec3_diff(d, x, node->origin);
  *s = det3(d, node->e2, node->n) / det;
  *t = det3(node->e1, d, node->n) / det;
  return true;
}

// The parameters at shares s of e1 and t of e2.
void shares_to_uv(const VornNurbsSolver::Node* node, double s, double t, double* uv) {
  if (node->planeFlags & 2) s = 1.0 - s;
  if (node->planeFlags & 8) t = 1.0 - t;
  uv[0] = (1.0 - s) * node->ulo + s * node->uhi;
  uv[1] = (1.0 - t) * node->vlo + t * node->vhi;
}
}  // namespace

bool VornNurbsSolver::mapThroughPlane(const Node* node, const double* x, double* uv) const {
  double s, t;
  if (!plane_shares(node, x, &s, &t)) return false;
  shares_to_uv(node, s, t, uv);
  return true;
}

bool VornNurbsSolver::nearestOnPlane(const Node* node, const double* x, double* uv) const {
  double s, t;
  if (!plane_shares(node, x, &s, &t)) return false;
  if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1)) {
    // The foot lies outside the parallelogram: the nearest point is on one of its four sides.
    double d[3];
    vorn_vec3_diff(d, x, node->origin);
    const double e11 = vorn_vec3_dot(node->e1, node->e1), e22 = vorn_vec3_dot(node->e2, node->e2);
    const double e12 = vorn_vec3_dot(node->e1, node->e2);
    const double d1 = vorn_vec3_dot(d, node->e1), d2 = vorn_vec3_dot(d, node->e2);
    auto clamp01 = [](double a) { return std::fmin(1.0, std::fmax(0.0, a)); };
    // The squared distance from x of the plane point at shares (a, b), less a constant.
    auto gap = [&](double a, double b) { return a * a * e11 + 2 * a * b * e12 + b * b * e22 - 2 * (a * d1 + b * d2); };
    double best = HUGE_VAL;
    for (int side = 0; side < 4; ++side) {
      const double fixed = side & 1 ? 1.0 : 0.0;
      double a, b;
      if (side < 2) b = fixed, a = e11 > 0 ? clamp01((d1 - b * e12) / e11) : 0.0;
      else a = fixed, b = e22 > 0 ? clamp01((d2 - a * e12) / e22) : 0.0;
      const double g = gap(a, b);
      if (g < best) best = g, s = a, t = b;
    }
  }
  shares_to_uv(node, s, t, uv);
  return true;
}

bool VornNurbsSolver::splitNode(Node* node, double tol) {
  if (node->flat || node->split == kInvalid) return false;
  if (freshSplits_ >= splitsPerSolve || splits_ >= maxSplits) {
    outOfSplits_ = true;
    return false;
  }
  // A side's diagonal as known, else from the side trimmed out (0 where that fails; the answer then
  // stays unknown to the children).
  auto sideDiag = [&](double known, double ua, double ub, double va, double vb, double* kept) {
    if (kept) *kept = known;
    if (known >= 0) return known;
    double diag;
    if (!trimmedDiagonal(ua, ub, va, vb, &diag)) return 0.0;
    if (kept) *kept = diag;
    return diag;
  };
  double uHigh, vHigh;
  const double ev = std::fmax(sideDiag(node->uLowSide, node->ulo, node->ulo, node->vlo, node->vhi, nullptr),
                              sideDiag(node->uHighSide, node->uhi, node->uhi, node->vlo, node->vhi, &uHigh));
  const double eu = std::fmax(sideDiag(node->vLowSide, node->ulo, node->uhi, node->vlo, node->vlo, nullptr),
                              sideDiag(node->vHighSide, node->ulo, node->uhi, node->vhi, node->vhi, &vHigh));
  const double du = node->uhi - node->ulo, dv = node->vhi - node->vlo;
  bool inU;
  if ((tol > ev) == (tol > eu)) {
    if (du > 10 * dv) inU = true;
    else if (dv > 10 * du) inU = false;
    else inU = du > dv;
  } else {
    inU = !(ev >= tol);
  }
  const double um = (node->ulo + node->uhi) * 0.5, vm = (node->vlo + node->vhi) * 0.5;
  Node* kids[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    kids[k] = inU ? patchNode(k ? um : node->ulo, k ? node->uhi : um, node->vlo, node->vhi, tol)
                  : patchNode(node->ulo, node->uhi, k ? vm : node->vlo, k ? node->vhi : vm, tol);
    if (!kids[k] || kids[k]->split == kInvalid) {
      delete kids[0];
      delete kids[1];
      return false;
    }
  }
  // The side where the children meet is the second child's low side; each keeps its parent's far
  // side along the split.
  if (inU) {
    kids[0]->uHighSide = kids[1]->uLowSide;
    kids[1]->uHighSide = uHigh;
  } else {
    kids[0]->vHighSide = kids[1]->vLowSide;
    kids[1]->vHighSide = vHigh;
  }
  node->left = kids[0];
  node->right = kids[1];
  node->split = inU ? kSplitU : kSplitV;
  ++splits_;
  ++freshSplits_;
  return true;
}

VornNurbsSolver::Node* VornNurbsSolver::patchNode(double ua, double ub, double va, double vb, double tol) {
  if (memo_)
    if (const Node* known = memo_->nodes.find(ua, ub, va, vb, tol)) return new Node(*known);
  if (!spline.trim2(scratch_, ua, ub, va, vb)) return nullptr;
  Node* node = buildNode(scratch_, tol);
  if (node->split == kInvalid) return node;
  keepLowSides(node, scratch_);
  if (memo_) memo_->nodes.keep(ua, ub, va, vb, tol, *node);
  return node;
}

bool VornNurbsSolver::trimmedDiagonal(double ua, double ub, double va, double vb, double* diagonal) {
  if (memo_)
    if (const double* known = memo_->diagonals.find(ua, ub, va, vb, 0.0)) {
      *diagonal = *known;
      return true;
    }
  VornBox3 b;
  if (!spline.trim2(scratch_, ua, ub, va, vb) || !scratch_.getControlPointBox(&b)) return false;
  *diagonal = vorn_box3_diagonal(b);
  if (memo_) memo_->diagonals.keep(ua, ub, va, vb, 0.0, *diagonal);
  return true;
}

// Trimming the spline to a side at ulo inserts ulo along u as trimming it to the node does, and the
// side's points are the piece's first column; those at vlo its first row (not so at uhi or vhi,
// where the piece's points went through the insertion at the low end first). A strip has no sides
// of its own to keep.
void VornNurbsSolver::keepLowSides(Node* node, const VornNurbs& piece) {
  if (!(node->ulo < node->uhi) || !(node->vlo < node->vhi)) return;
  const int32_t nu = piece.controlPointCountU(), nv = piece.controlPointCountV();
  if (nu < 1 || nv < 1) return;
  VornBox3 column, row;
  double p[4];
  for (int32_t j = 0; j < nv; ++j) {
    if (!piece.getControlPointRawUV(p, 0, j)) return;
    vorn_box3_add_xyz(&column, p[0], p[1], p[2]);
  }
  for (int32_t i = 0; i < nu; ++i) {
    if (!piece.getControlPointRawUV(p, i, 0)) return;
    vorn_box3_add_xyz(&row, p[0], p[1], p[2]);
  }
  node->uLowSide = vorn_box3_diagonal(column);
  node->vLowSide = vorn_box3_diagonal(row);
}

bool VornNurbsSolver::makeRecord(Record* r, double u, double v, const double* x) const {
  double p[3], n[3];
  if (!spline.eval(p, u, v)) return false;
  if (!spline.normal(n, u, v)) {
    const double us = spline.minU(), ue = spline.maxU(), vs = spline.minV(), ve = spline.maxV();
    const double u2 = u + ((us + ue) * 0.5 >= u ? 1.0 : -1.0) * (ue - us) / 1000.0;
    const double v2 = v + ((vs + ve) * 0.5 >= v ? 1.0 : -1.0) * (ve - vs) / 1000.0;
    if (!spline.normal(n, u2, v2)) return false;
  }
  r->uv[0] = u;
  r->uv[1] = v;
  vorn_vec3_copy(r->n, n);
  double d[3];
  vorn_vec3_diff(d, x, p);
  const double h = vorn_vec3_dot(d, n);
  for (int k = 0; k < 3; ++k) r->foot[k] = x[k] - h * n[k];
  r->h = std::fabs(h);
  return true;
}

VornNurbsSolver::Node* VornNurbsSolver::descend(Node* node, Record* r, const double* x, double tol, int depth) {
  if (depth > kMaxDepth || !isActive(node)) return nullptr;
  if (vorn_box3_contains(&node->box, x, tol)) {
    if (tol > vorn_box3_diagonal(node->box) || node->flat) return node;
    if (node->planeFlags) {
      if (!vorn_box3_contains(&node->box, r->foot, tol)) {
        Record l;
        if (makeRecord(&l, (node->ulo + node->uhi) * 0.5, (node->vlo + node->vhi) * 0.5, x) && l.h < r->h) *r = l;
      }
      if (vorn_vec3_dot(r->n, node->n) > 0.87) return node;
    }
    if (node->split == kNotSplit && !splitNode(node, tol)) return nullptr;
    Node* a = node->left;
    Node* b = node->right;
    if (!a || !b || (!isActive(a) && !isActive(b))) {
      deactivate(node);
      return nullptr;
    }
    const bool tests[4][2] = {
        {isActive(a), isActive(b)},
        {vorn_box3_contains(&a->box, x, tol), vorn_box3_contains(&b->box, x, tol)},
        {vorn_box3_contains(&a->box, r->foot, tol), vorn_box3_contains(&b->box, r->foot, tol)},
        {rect_contains(a, r->uv[0], r->uv[1]), rect_contains(b, r->uv[0], r->uv[1])}};
    for (const auto& t : tests)
      if (t[0] != t[1]) {
        if (t[1]) std::swap(a, b);
        break;
      }
    if (Node* found = descend(a, r, x, tol, depth + 1)) return found;
    if (Node* found = descend(b, r, x, tol, depth + 1)) return found;
  }
  deactivate(node);
  return nullptr;
}

bool VornNurbsSolver::nearest(Node* node, const double* x, double tol, double* best, double* bestDist, int depth) {
  double dmin, dmax;
  vorn_box3_distances(node->box, x, &dmin, &dmax);
  double cand[2] = {(node->ulo + node->uhi) * 0.5, (node->vlo + node->vhi) * 0.5};
  double mapped[2];
  if (node->planeFlags && nearestOnPlane(node, x, mapped)) {
    cand[0] = std::fmin(node->uhi, std::fmax(node->ulo, mapped[0]));
    cand[1] = std::fmin(node->vhi, std::fmax(node->vlo, mapped[1]));
  }
  double p[3];
  if (!spline.eval(p, cand[0], cand[1])) return false;
  const double d = vorn_pt3_distance(x, p);
  if (*bestDist == kVornUnset || d < *bestDist) {
    *bestDist = d;
    best[0] = cand[0];
    best[1] = cand[1];
  }
  if ((dmax - dmin) / *bestDist < 0.01 || tol > *bestDist || node->flat) return true;
  // Deep enough that the patch is below any meaningful size: keep the best seen.
  if (depth >= kMaxDepth) return true;
  if (node->split == kNotSplit && !splitNode(node, tol)) return false;
  if (!node->left || !node->right) return false;
  Node* kids[2] = {node->left, node->right};
  double mins[2], maxs[2];
  vorn_box3_distances(kids[0]->box, x, &mins[0], &maxs[0]);
  vorn_box3_distances(kids[1]->box, x, &mins[1], &maxs[1]);
  bool skip[2];
  for (int k = 0; k < 2; ++k) {
    // A child lying wholly within tol of the point, or too thin to tell its points apart, is
    // answered by its middle instead of being searched.
    if (tol > maxs[k] || tol > maxs[k] - mins[k]) {
      Node* c = kids[k];
      double q[3];
      if (spline.eval(q, (c->ulo + c->uhi) * 0.5, (c->vlo + c->vhi) * 0.5)) {
        const double e = vorn_pt3_distance(x, q);
        if (e < *bestDist) {
          *bestDist = e;
          best[0] = (c->ulo + c->uhi) * 0.5;
          best[1] = (c->vlo + c->vhi) * 0.5;
        }
      }
      if (tol > maxs[k]) return true;
    }
    skip[k] = mins[k] + tol > *bestDist || tol > maxs[k] - mins[k];
  }
  const int first = mins[1] < mins[0] ? 1 : 0;
  const double t2 = std::fmax(tol, dmin);
  for (int k : {first, 1 - first}) {
    if (skip[k] || mins[k] + tol > *bestDist) continue;
    if (!nearest(kids[k], x, t2, best, bestDist, depth + 1)) return false;
  }
  return true;
}

bool VornNurbsSolver::curveSearch(const VornNurbs& c, double a, const double* x, double tol, double* out) const {
  const double lo0 = c.minU(), hi0 = c.maxU(), g = (hi0 - lo0) * 1e-5;
  for (int step = 0; step < 10; ++step) {
    const double lo = std::fmax(lo0, a - g), hi = std::fmin(hi0, a + g);
    double p[3], q[3], f[3], s = 0.0;
    if (!c.eval(p, lo, 0.0) || !c.eval(q, hi, 0.0)) return false;
    // A collapsed stretch has no line to project on.
    if (vorn_pt3_distance(p, q) <= 0.0) return false;
    vorn_pt3_project_on_line(f, &s, p, q, x);
    a = std::fmin(hi0, std::fmax(lo0, lo + (hi - lo) * s));
    double r[3];
    if (!c.eval(r, a, 0.0)) return false;
    if (tol > vorn_pt3_distance(r, x)) {
      *out = a;
      return true;
    }
  }
  return false;
}

VornNurbsSolver::SearchResult VornNurbsSolver::searchSpline(double* uv, double* dist, const double* x,
                                                            const double* start) {
  return searchFrom(uv, dist, x, start, false);
}

VornNurbsSolver::SearchResult VornNurbsSolver::searchFrom(double* uv, double* dist, const double* x,
                                                          const double* start, bool near) {
  freshSplits_ = 0;
  outOfSplits_ = false;
  const SearchResult answer = searchTree(uv, dist, x, start, near);
  // A found point is checked against the surface; any other answer reached with a patch left
  // unsplit is only the best of a search cut short, and may lie anywhere on the surface.
  if (outOfSplits_ && answer != kFound) {
    if (!warnedOutOfSplits_)
      vorn_warning(vorn_errors(), "spline surface: a point was given up after its search split more patches than a sound "
                                  "surface needs.");
    warnedOutOfSplits_ = true;
    return kSearchFailed;
  }
  return answer;
}

VornNurbsSolver::SearchResult VornNurbsSolver::searchTree(double* uv, double* dist, const double* x,
                                                          const double* start, bool near) {
  if (!root) return kSearchFailed;
  const double t = tolerance;
  const double us = spline.minU(), ue = spline.maxU(), vs = spline.minV(), ve = spline.maxV();
  const double ref = size < t ? vorn_box3_diagonal(root->box) : size;
  if (start && start[0] != kVornUnset && start[1] != kVornUnset) {
    const double su = start[0], sv = start[1];
    int dir = -1;
    double value = 0.0, from = 0.0;
    if (su - us < 1e-20) dir = 0, value = us, from = sv;
    else if (sv - vs < 1e-20) dir = 1, value = vs, from = su;
    else if (ue - su < 1e-20) dir = 0, value = ue, from = sv;
    else if (ve - sv < 1e-20) dir = 1, value = ve, from = su;
    VornNurbs iso;
    double a;
    if (dir >= 0 && spline.constParamCurve(iso, value, dir) && curveSearch(iso, from, x, t, &a)) {
      uv[0] = dir == 0 ? value : a;
      uv[1] = dir == 0 ? a : value;
      return kFound;
    }
    if (near && solveNear(uv, x, start)) return kFound;
  }
  Record r;
  r.uv[0] = (us + ue) * 0.5;
  r.uv[1] = (vs + ve) * 0.5;
  double o = kVornUnset;
  for (int i = 0; makeRecord(&r, r.uv[0], r.uv[1], x);) {
    Node* node = descend(root, &r, x, t, 0);
    if (!node) {
      if (o != kVornUnset && ref > 0.0 && o / ref < 1e-4) {
        *dist = o;
      } else if (!settleNearby(uv, dist, x, r.uv, ref)) {
        double best[2] = {r.uv[0], r.uv[1]}, bestDist = kVornUnset;
        if (!nearest(root, x, t, best, &bestDist, 0)) return kSearchFailed;
        // The search stops within t of the nearest distance; steps on the surface close the rest.
        newtonPolish(&best[0], &best[1], x);
        double p[3];
        if (!spline.eval(p, best[0], best[1])) return kSearchFailed;
        *dist = vorn_pt3_distance(x, p);
        uv[0] = best[0];
        uv[1] = best[1];
        // The walk may give up on a point the search then meets (a search cut short by the split
        // bounds still fails, below).
        if (t > *dist && !outOfSplits_) {
          *dist = 0.0;
          return kFound;
        }
      }
      return kNotWithinTolerance;
    }
    double w[2];
    if (!mapThroughPlane(node, r.foot, w)) return kSearchFailed;
    double u = w[0], v = w[1];
    double p[3], q[3];
    // Across a closed seam the mapping may overshoot the range: the wrapped value is kept when it
    // is nearer, else the bound.
    auto correct = [&](double& value, double lo, double hi, bool inU) {
      double alt, bound;
      if (value < lo) alt = hi - (lo - value), bound = lo;
      else if (value > hi) alt = lo + (value - hi), bound = hi;
      else return true;
      const bool inside = value < lo ? lo < alt : alt < hi;
      if (!spline.eval(p, inU ? value : u, inU ? v : value)) return false;
      if (inside && spline.eval(q, inU ? alt : u, inU ? v : alt) &&
          vorn_pt3_distance(q, x) < vorn_pt3_distance(p, x))
        value = alt;
      else
        value = bound;
      return true;
    };
    if (!correct(u, us, ue, true) || !correct(v, vs, ve, false)) return kSearchFailed;
    if (!spline.eval(p, u, v)) return kSearchFailed;
    const double d = vorn_pt3_distance(p, x);
    if (t > d || newtonFinish(&u, &v, x, t)) {
      newtonPolish(&u, &v, x);
      uv[0] = u;
      uv[1] = v;
      return kFound;
    }
    // Off the surface by more than the tolerance, the walk below would only come back here.
    const double from[2] = {u, v};
    if (settleNearby(uv, dist, x, from, ref)) return kNotWithinTolerance;
    if (i > 0 && 1.5 * d > o && !node->flat) node->planeFlags = 0;
    // A flat patch whose box holds the point but whose plane maps the foot no nearer than before
    // (the point lies on a neighbour in line with it, the foot on this patch) would be found again
    // from the same record, step after step: the search looks past it for the rest of this solve.
    if (i > 0 && !(d < o) && node->flat) deactivate(node);
    if (i == 0 || d < o) {
      r.uv[0] = uv[0] = u;
      r.uv[1] = uv[1] = v;
      o = d;
    }
    if (++i >= 200) {
      *dist = o;
      return kIterationLimit;
    }
  }
  return kSearchFailed;
}

// One Gauss-Newton step from (u, v) towards the point p + r, given the partial derivatives su, sv
// at p; clamped to the parameter range. False where the derivatives are parallel.
bool VornNurbsSolver::gaussNewtonStep(const double* su, const double* sv, const double* r, double* u, double* v) const {
  const double m11 = vorn_vec3_dot(su, su), m12 = vorn_vec3_dot(su, sv), m22 = vorn_vec3_dot(sv, sv);
  const double det = m11 * m22 - m12 * m12;
  if (!(std::fabs(det) > 1e-30 * (m11 * m22 + 1e-300))) return false;
  const double r1 = vorn_vec3_dot(su, r), r2 = vorn_vec3_dot(sv, r);
  *u = std::fmin(spline.maxU(), std::fmax(spline.minU(), *u + (m22 * r1 - m12 * r2) / det));
  *v = std::fmin(spline.maxV(), std::fmax(spline.minV(), *v + (m11 * r2 - m12 * r1) / det));
  return true;
}

// Gauss-Newton steps on the surface from (u, v): the plane walk alone converges linearly and, on a
// tight tolerance, splits the tree far below what the shape needs. Only an answer within tol is
// taken; (u, v) is left as it was otherwise.
bool VornNurbsSolver::newtonFinish(double* u, double* v, const double* x, double tol) const {
  double a = *u, b = *v;
  for (int step = 0; step < 8; ++step) {
    double p[3], su[3], sv[3], r[3];
    if (!spline.evalDerivs(p, su, sv, a, b)) return false;
    vorn_vec3_diff(r, x, p);
    if (tol > vorn_vec3_length(r)) {
      *u = a;
      *v = b;
      return true;
    }
    if (!gaussNewtonStep(su, sv, r, &a, &b)) return false;
  }
  return false;
}

// An answer within the tolerance is only as good as the tolerance: boundary points closer together
// than it (two edges meeting at a small angle) would share parameters or swap their order, and the
// face's loop would cross itself. Gauss-Newton steps move (u, v) to the surface point nearest x;
// a step is kept only when it comes closer.
void VornNurbsSolver::newtonPolish(double* u, double* v, const double* x) const {
  double p[3], su[3], sv[3], r[3];
  if (!spline.evalDerivs(p, su, sv, *u, *v)) return;
  vorn_vec3_diff(r, x, p);
  double best = vorn_vec3_length(r);
  for (int step = 0; step < 8 && best > 0.0; ++step) {
    double a = *u, b = *v;
    if (!gaussNewtonStep(su, sv, r, &a, &b) || (a == *u && b == *v)) return;
    double q[3], qu[3], qv[3], e[3];
    if (!spline.evalDerivs(q, qu, qv, a, b)) return;
    vorn_vec3_diff(e, x, q);
    const double d = vorn_vec3_length(e);
    if (!(d < best)) return;
    best = d;
    *u = a;
    *v = b;
    vorn_vec3_copy(su, qu);
    vorn_vec3_copy(sv, qv);
    vorn_vec3_copy(r, e);
  }
}

// A point off the surface by more than the tolerance never meets it, and a search for it would split
// the tree down to the tolerance round it only to end at the same surface point: where Gauss-Newton
// steps from (u, v) settle on a point whose offset from x is normal to the surface there (within a
// millionth of the tolerance), that point is taken as the nearest. On a side of the domain the offset
// may instead point out across the side (x lies beyond it), but not across a seam: the surface goes
// on past it.
bool VornNurbsSolver::settleOff(double* u, double* v, const double* x, double* dist) const {
  double a = *u, b = *v;
  newtonPolish(&a, &b, x);
  double p[3], su[3], sv[3], r[3];
  if (!spline.evalDerivs(p, su, sv, a, b)) return false;
  vorn_vec3_diff(r, x, p);
  // Held on a side, the steps above move along it only as far as the clamp leaves them: steps along
  // the side alone finish the walk.
  const bool onU = a == spline.minU() || a == spline.maxU(), onV = b == spline.minV() || b == spline.maxV();
  for (int step = 0; step < 8 && onU != onV; ++step) {
    const double* s = onU ? sv : su;
    const double ss = vorn_vec3_dot(s, s);
    if (!(ss > 0.0)) break;
    double na = a, nb = b;
    if (onU) nb = std::fmin(spline.maxV(), std::fmax(spline.minV(), b + vorn_vec3_dot(r, s) / ss));
    else na = std::fmin(spline.maxU(), std::fmax(spline.minU(), a + vorn_vec3_dot(r, s) / ss));
    double q[3], qu[3], qv[3], e[3];
    if ((na == a && nb == b) || !spline.evalDerivs(q, qu, qv, na, nb)) break;
    vorn_vec3_diff(e, x, q);
    if (!(vorn_vec3_length(e) < vorn_vec3_length(r))) break;
    a = na, b = nb;
    vorn_vec3_copy(p, q), vorn_vec3_copy(su, qu), vorn_vec3_copy(sv, qv), vorn_vec3_copy(r, e);
  }
  const double d = vorn_vec3_length(r), lu = vorn_vec3_length(su), lv = vorn_vec3_length(sv);
  if (!(d > tolerance) || !(lu > 0.0) || !(lv > 0.0)) return false;
  const double eps = 1e-6 * tolerance;
  auto settled = [&](double along, double at, double lo, double hi, bool inU) {
    if (std::fabs(along) <= eps) return true;
    if (!(at == lo && along < 0) && !(at == hi && along > 0)) return false;
    double q[3];
    return spline.eval(q, inU ? lo + hi - at : a, inU ? b : lo + hi - at) && vorn_pt3_distance(p, q) > tolerance;
  };
  if (!settled(vorn_vec3_dot(r, su) / lu, a, spline.minU(), spline.maxU(), true) ||
      !settled(vorn_vec3_dot(r, sv) / lv, b, spline.minV(), spline.maxV(), false))
    return false;
  *u = a;
  *v = b;
  *dist = d;
  return true;
}

// Only near the surface (within a ten-thousandth of ref, as where the descent stops short): a point
// farther off may settle on a surface point that is nearest only among its neighbours (the far side
// of a tube), and is left to the full search.
bool VornNurbsSolver::settleNearby(double* uv, double* dist, const double* x, const double* from, double ref) {
  double u = from[0], v = from[1], d = 0.0;
  if (!settleOff(&u, &v, x, &d) || !(ref > 0.0) || !(d / ref < 1e-4)) return false;
  uv[0] = u;
  uv[1] = v;
  *dist = d;
  ++settledOff;
  return true;
}

bool VornNurbsSolver::solveNear(double* uv, const double* x, const double* start) const {
  if (!root || start[0] == kVornUnset || start[1] == kVornUnset) return false;
  double u = std::fmin(spline.maxU(), std::fmax(spline.minU(), start[0]));
  double v = std::fmin(spline.maxV(), std::fmax(spline.minV(), start[1]));
  if (!newtonFinish(&u, &v, x, tolerance)) return false;
  newtonPolish(&u, &v, x);
  uv[0] = u;
  uv[1] = v;
  return true;
}

bool VornNurbsSolver::degenerate(double ua, double va, double ub, double vb, double s) {
  double p[3], q[3];
  if (!spline.eval(p, ua, va) || !spline.eval(q, ub, vb) || vorn_pt3_distance(p, q) > s) return false;
  if (ua == ub && va == vb) return 0.0 < s;
  double diagonal;
  return trimmedDiagonal(std::fmin(ua, ub), std::fmax(ua, ub), std::fmin(va, vb), std::fmax(va, vb), &diagonal) &&
         diagonal < s;
}

bool VornNurbsSolver::solve(double* uv, double* dist, const double* point) {
  return solveFrom(uv, dist, point, nullptr);
}

bool VornNurbsSolver::solveFrom(double* uv, double* dist, const double* x, const double* start) {
  if (!root) return false;
  // A new stamp makes every node active again; on wrap-around the old stamps are cleared once.
  if (++solveStamp == 0) {
    clearStamps(root);
    solveStamp = 1;
  }
  double d = 0.0;
  const double mid[2] = {(root->ulo + root->uhi) * 0.5, (root->vlo + root->vhi) * 0.5};
  const SearchResult answer = searchFrom(uv, &d, x, start ? start : mid, start && nearFirst);
  if (answer == kSearchFailed) return false;
  met = answer == kFound;
  if (!met && !VornSolveMissTally::note(tolerance, d))
    vorn_warning(vorn_errors(), "could not find solution within given uncertainty (%g) closest distance is: %g.",
                 tolerance, d);
  if (dist) *dist = d;
  const double us = spline.minU(), ue = spline.maxU(), vs = spline.minV(), ve = spline.maxV();
  double u = std::fmin(ue, std::fmax(us, uv[0]));
  double v = std::fmin(ve, std::fmax(vs, uv[1]));
  const double s = std::fmax(tolerance, d);
  double su = u, sv = v;
  if (degenerate(u, v, us, v, s)) su = us;
  else if (degenerate(u, v, ue, v, s)) su = ue;
  if (degenerate(u, v, u, vs, s)) sv = vs;
  else if (degenerate(u, v, u, ve, s)) sv = ve;
  u = su;
  v = sv;
  if (degenerate(us, v, ue, v, s * 0.5)) u = kVornUnset;
  else if (degenerate(u, vs, u, ve, s * 0.5)) v = kVornUnset;
  uv[0] = u;
  uv[1] = v;
  return true;
}
