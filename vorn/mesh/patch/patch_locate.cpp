// Point location and navigation in the patch tree: 3D points to (u, v), leaves, neighbours.
#include <algorithm>
#include <cmath>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"

namespace {

struct Candidate {
  int32_t patch;
  double st[2];
};

bool in_grown_box(const double* box3, double grow, const double* p) {
  if (box3[0] == kVornUnset) return false;
  for (int i = 0; i < 3; ++i) {
    if (p[i] < box3[i] - grow || p[i] > box3[i + 3] + grow) return false;
  }
  return true;
}

void collect_patches(const VornPatchFaceter* f, const VornPatchNode* node, const double* p, bool strict,
                     std::vector<Candidate>* out) {
  if (!node) return;
  const VornPatchBounds bounds = patch_node_bounds(f, *node);
  if (!in_grown_box(bounds.box3, 2 * bounds.reach, p)) return;
  if (node->left) {
    collect_patches(f, node->left, p, strict, out);
    collect_patches(f, node->right(), p, strict, out);
    return;
  }
  if (node->patch < 0) return;
  const VornPatch& patch = *f->patches[static_cast<size_t>(node->patch)];
  const VornPatchFrame frame = patch_frame(f, patch);
  double st[2], h;
  if (!patch_local_coords(st, &h, frame, frame.normal, p)) return;
  const double lo = strict ? -0.15 : -0.5, hi = strict ? 1.15 : 1.5;
  if (st[0] < lo || st[0] > hi || st[1] < lo || st[1] > hi) return;
  out->push_back({node->patch, {st[0], st[1]}});
}

double period_u(const VornPatchFaceter* f) { return f->surfaceRange()[2] - f->surfaceRange()[0]; }
double period_v(const VornPatchFaceter* f) { return f->surfaceRange()[3] - f->surfaceRange()[1]; }

void keep_in_domain(const VornPatchFaceter* f, double* uv);

// Moves uv towards the foot of p on the surface by a few Gauss-Newton steps; a patch is only flat
// within the chord tolerance, so its linear map alone can be that far off.
void refine_uv(const VornPatchFaceter* f, double* uv, const double* p, double dist) {
  const VornSurface* s = f->surface;
  const double* b = f->root->box;
  const double hu = 1e-7 * (b[2] - b[0]), hv = 1e-7 * (b[3] - b[1]);
  for (int iter = 0; iter < 8 && dist > 1e-12; ++iter) {
    double q[3], a[3], c[3];
    if (!s->eval(q, uv)) return;
    const double su = uv[0] + hu <= b[2] ? hu : -hu, sv = uv[1] + hv <= b[3] ? hv : -hv;
    if (!s->evalUV(a, uv[0] + su, uv[1]) || !s->evalUV(c, uv[0], uv[1] + sv)) return;
    double du[3], dv[3], r[3];
    for (int i = 0; i < 3; ++i) du[i] = (a[i] - q[i]) / su, dv[i] = (c[i] - q[i]) / sv, r[i] = p[i] - q[i];
    const double m00 = vorn_vec3_dot(du, du), m01 = vorn_vec3_dot(du, dv), m11 = vorn_vec3_dot(dv, dv);
    const double det = m00 * m11 - m01 * m01;
    if (!(std::fabs(det) > 1e-30)) return;
    const double r0 = vorn_vec3_dot(du, r), r1 = vorn_vec3_dot(dv, r);
    double step[2] = {(m11 * r0 - m01 * r1) / det, (m00 * r1 - m01 * r0) / det};
    bool better = false;
    for (int half = 0; half < 4 && !better; ++half) {
      double t[2] = {uv[0] + step[0], uv[1] + step[1]};
      keep_in_domain(f, t);
      double e[3];
      if (s->eval(e, t)) {
        const double d = vorn_pt3_distance(e, p);
        if (d < dist) {
          uv[0] = t[0], uv[1] = t[1], dist = d, better = true;
        }
      }
      step[0] /= 2, step[1] /= 2;
    }
    if (!better) return;
  }
}

}  // namespace

namespace {

// wrap_to_domain once more, then clamped: a step may leave the domain by more than one period.
void keep_in_domain(const VornPatchFaceter* f, double* uv) {
  wrap_to_domain(f, uv);
  const double* b = f->root->box;
  uv[0] = std::min(std::max(uv[0], b[0]), b[2]);
  uv[1] = std::min(std::max(uv[1], b[1]), b[3]);
}

}  // namespace

int pole_sides(const VornPatchFaceter* f, double tolerance, const double* p) {
  int bits = 0;
  for (int k = 0; k < 4; ++k) {
    const int32_t g = f->poles[k];
    if (g >= 0 && vorn_pt3_distance(&f->gridPoints[3 * static_cast<size_t>(g)], p) < tolerance) bits |= 1 << k;
  }
  return bits;
}

bool surface_pole_point(const VornSurface* s, int side, double uncertainty, double* point) {
  if (!s->isSingularity(side, uncertainty)) return false;
  double at[2];
  s->getSideParam(at, side);
  // The pole's free coordinate is undetermined: any value there evaluates to the pole.
  if (at[0] == kVornUnset) at[0] = (s->getUMin() + s->getUMax()) / 2;
  if (at[1] == kVornUnset) at[1] = (s->getVMin() + s->getVMax()) / 2;
  return s->eval(point, at);
}

int surface_pole_sides(const VornSurface* s, double uncertainty, double tolerance, const double* p) {
  int bits = 0;
  for (int side : {1, 2, 4, 8}) {
    double q[3];
    if (surface_pole_point(s, side, uncertainty, q) && vorn_pt3_distance(q, p) <= tolerance) bits |= side;
  }
  return bits;
}

void wrap_to_domain(const VornPatchFaceter* f, double* uv) {
  if (!f->root) return;
  const double* b = f->root->box;
  for (int k = 0; k < 2; ++k) {
    if (uv[k] == kVornUnset) continue;
    const bool closed = k == 0 ? f->uClosed : f->vClosed;
    const double period = k == 0 ? period_u(f) : period_v(f);
    if (uv[k] > b[k + 2]) uv[k] = closed ? uv[k] - period : b[k + 2];
    else if (uv[k] < b[k]) uv[k] = closed ? uv[k] + period : b[k];
  }
}

int patches_touch(const VornPatchFaceter* f, int32_t a, int32_t b) {
  if (a == b) return 1;
  if (a < 0 || b < 0) return 0;
  const VornPatch& A = *f->patches[static_cast<size_t>(a)];
  const VornPatch& B = *f->patches[static_cast<size_t>(b)];
  auto contact = [&](double a0, double a1, double b0, double b1, bool closed, double lo, double hi) {
    if (a1 < b0 || b1 < a0) {
      if (closed && ((a0 == lo && b1 == hi) || (b0 == lo && a1 == hi))) return 1;
      return 0;
    }
    if (a1 == b0 || b1 == a0) return 2;
    return 1;
  };
  const double* range = f->surfaceRange();
  const int cu = contact(A.u0, A.u1, B.u0, B.u1, f->uClosed, range[0], range[2]);
  const int cv = contact(A.v0, A.v1, B.v0, B.v1, f->vClosed, range[1], range[3]);
  if (cu == 0 || cv == 0) return 0;
  if (cu == 2 && cv == 2) return 2;
  return 1;
}

int32_t find_leaf(const VornPatchNode* node, const double* uv) {
  if (!node || uv[0] < node->box[0] || uv[0] > node->box[2] || uv[1] < node->box[1] || uv[1] > node->box[3]) return -1;
  // Each child holds its part of its parent's box, so the box is checked once.
  while (node->left) {
    const int k = node->split == 1 ? 0 : 1;
    node = uv[k] <= node->left->box[k + 2] ? node->left : node->left + 1;
  }
  return node->patch;
}

int locate_on_patches(const VornPatchFaceter* f, double* uv, const double* p, bool checkPoles) {
  const VornSurface* s = f->surface;
  if (!f->root || !s) return 0;
  if (checkPoles) {
    const int k = pole_sides(f, f->tolerance, p);
    if (k > 12) return 0;
    auto nearer = [&](int a, int b) {
      return vorn_pt3_distance(p, &f->gridPoints[3 * static_cast<size_t>(f->poles[a])]) <
             vorn_pt3_distance(p, &f->gridPoints[3 * static_cast<size_t>(f->poles[b])]);
    };
    switch (k) {
      case 0: break;
      case 1: uv[0] = s->getUMin(), uv[1] = kVornUnset; return 1;
      case 2: uv[0] = s->getUMax(), uv[1] = kVornUnset; return 1;
      case 3: uv[0] = nearer(0, 1) ? s->getUMin() : s->getUMax(), uv[1] = kVornUnset; return 1;
      case 4: uv[0] = kVornUnset, uv[1] = s->getVMin(); return 1;
      case 8: uv[0] = kVornUnset, uv[1] = s->getVMax(); return 1;
      case 12: uv[0] = kVornUnset, uv[1] = nearer(2, 3) ? s->getVMin() : s->getVMax(); return 1;
      default: return 0;
    }
  }
  std::vector<Candidate> cands;
  collect_patches(f, f->root, p, true, &cands);
  if (cands.empty()) collect_patches(f, f->root, p, false, &cands);
  if (cands.empty()) return 0;

  std::vector<double> cuv(2 * cands.size()), dist(cands.size());
  size_t best = 0;
  for (size_t i = 0; i < cands.size(); ++i) {
    const VornPatch& P = *f->patches[static_cast<size_t>(cands[i].patch)];
    const double S = P.flipU ? 1 - cands[i].st[0] : cands[i].st[0];
    const double T = P.flipV ? 1 - cands[i].st[1] : cands[i].st[1];
    cuv[2 * i] = P.u0 + (P.u1 - P.u0) * S;
    cuv[2 * i + 1] = P.v0 + (P.v1 - P.v0) * T;
    double q[3];
    dist[i] = s->eval(q, &cuv[2 * i]) ? vorn_pt3_distance(q, p) : HUGE_VAL;
    if (dist[i] < dist[best]) best = i;
  }
  if (dist[best] < 1e-10 || !std::isfinite(dist[best])) {
    uv[0] = cuv[2 * best], uv[1] = cuv[2 * best + 1];
    wrap_to_domain(f, uv);
    return std::isfinite(dist[best]) ? 1 : 0;
  }
  // A weighted mean over the candidates next to the best one, unwrapped across a closed seam.
  const VornPatch& B = *f->patches[static_cast<size_t>(cands[best].patch)];
  const double* dom = f->root->box;
  double su = 0, sv = 0, sw = 0;
  for (size_t i = 0; i < cands.size(); ++i) {
    if (!patches_touch(f, cands[best].patch, cands[i].patch)) continue;
    if (std::fabs(dist[i] - dist[best]) / dist[best] > 1) continue;
    const VornPatch& C = *f->patches[static_cast<size_t>(cands[i].patch)];
    double u = cuv[2 * i], v = cuv[2 * i + 1];
    if (f->uClosed) {
      if (B.u0 == dom[0] && C.u1 == dom[2] && C.u0 != dom[0]) u -= period_u(f);
      else if (B.u1 == dom[2] && C.u0 == dom[0] && C.u1 != dom[2]) u += period_u(f);
    }
    if (f->vClosed) {
      if (B.v0 == dom[1] && C.v1 == dom[3] && C.v0 != dom[1]) v -= period_v(f);
      else if (B.v1 == dom[3] && C.v0 == dom[1] && C.v1 != dom[3]) v += period_v(f);
    }
    const double w = 1 / (0.1 * dist[best] + dist[i]);
    su += w * u, sv += w * v, sw += w;
  }
  uv[0] = su / sw, uv[1] = sv / sw;
  wrap_to_domain(f, uv);
  double q[3];
  if (s->eval(q, uv)) refine_uv(f, uv, p, vorn_pt3_distance(q, p));
  return 1;
}

namespace {

// Whether the descent below for the exit point e passes through node n: e lies in n's box, and on
// a side of it that a cut made (not the root's) only when the direction of travel sends a point on
// that cut to n's side of it.
bool exit_descent_passes(const VornPatchFaceter* f, const VornPatchNode* n, const double* e, int bits) {
  const double* root = f->root->box;
  for (int k = 0; k < 2; ++k) {
    const bool forward = k == 0 ? (bits & 2) != 0 : (bits & 8) != 0;
    const double lo = n->box[k], hi = n->box[k + 2];
    if (!(e[k] > lo || (e[k] == lo && (lo == root[k] || forward)))) return false;
    if (!(e[k] < hi || (e[k] == hi && (hi == root[k + 2] || !forward)))) return false;
  }
  return true;
}

// Where the descent for the exit point e from patch P may start with the answer it finds from the
// root: the start kept for one of the corners of P's side through e when the descent passes
// through it (a corner's start is mostly a few levels above the leaves), else the root. A search
// from the root crossed every level of a deep tree at each step beyond an edge's patch.
const VornPatchNode* exit_descent_start(const VornPatchFaceter* f, const VornPatch& P, const double* e, int bits) {
  int32_t ends[2];
  if (e[0] == P.u0 || e[0] == P.u1) ends[0] = e[0] == P.u0 ? P.c00 : P.c10, ends[1] = e[0] == P.u0 ? P.c01 : P.c11;
  else if (e[1] == P.v0 || e[1] == P.v1) ends[0] = e[1] == P.v0 ? P.c00 : P.c01, ends[1] = e[1] == P.v0 ? P.c10 : P.c11;
  else return f->root;
  for (const int32_t c : ends) {
    if (c < 0 || static_cast<size_t>(c) >= f->gridStart.size()) continue;
    const VornPatchNode* start = f->gridStart[static_cast<size_t>(c)];
    if (start && exit_descent_passes(f, start, e, bits)) return start;
  }
  return f->root;
}

}  // namespace

int32_t exit_patch(const VornPatchFaceter* f, int32_t patch, const double* uvIn, const double* dir, double* exitUV) {
  if (!f->root || patch < 0) return -1;
  const VornSurface* s = f->surface;
  const VornPatch& P = *f->patches[static_cast<size_t>(patch)];
  double uv[2] = {uvIn[0], uvIn[1]};
  if (uv[0] < P.u0 || uv[0] > P.u1) {
    if (f->uClosed && uv[0] == s->getUMin()) uv[0] = s->getUMax();
    else if (f->uClosed && uv[0] == s->getUMax()) uv[0] = s->getUMin();
    else return -1;
  }
  if (uv[1] < P.v0 || uv[1] > P.v1) {
    if (f->vClosed && uv[1] == s->getVMin()) uv[1] = s->getVMax();
    else if (f->vClosed && uv[1] == s->getVMax()) uv[1] = s->getVMin();
    else return -1;
  }
  const double du = dir[0], dv = dir[1];
  const double lu = du > 1e-10 ? (P.u1 - uv[0]) / du : du < -1e-10 ? (P.u0 - uv[0]) / du : -1;
  const double lv = dv > 1e-10 ? (P.v1 - uv[1]) / dv : dv < -1e-10 ? (P.v0 - uv[1]) / dv : -1;
  if (lu < 0 && lv < 0) return -1;
  double e[2];
  if (lv < 0 || (lu >= 0 && lu <= lv)) {
    e[0] = du > 0 ? P.u1 : P.u0;
    e[1] = uv[1] + lu * dv;
  } else {
    e[0] = uv[0] + lv * du;
    e[1] = dv > 0 ? P.v1 : P.v0;
  }
  const int bits = (du < 0 ? 1 : du > 0 ? 2 : 0) | (dv < 0 ? 4 : dv > 0 ? 8 : 0);
  const double* dom = f->root->box;
  if (f->uClosed && e[0] == dom[0] && (bits & 1)) e[0] = dom[2];
  else if (f->uClosed && e[0] == dom[2] && (bits & 2)) e[0] = dom[0];
  if (f->vClosed && e[1] == dom[1] && (bits & 4)) e[1] = dom[3];
  else if (f->vClosed && e[1] == dom[3] && (bits & 8)) e[1] = dom[1];
  if (exitUV) exitUV[0] = e[0], exitUV[1] = e[1];
  auto holds = [&](const VornPatchNode* n) {
    return e[0] >= n->box[0] && e[0] <= n->box[2] && e[1] >= n->box[1] && e[1] <= n->box[3];
  };
  const VornPatchNode* node = f->root;
  if (!holds(node)) return -1;
  node = exit_descent_start(f, P, e, bits);
  // The children split their parent's box at the cut (the lower one's upper end, to the bit), so
  // the cut alone tells which holds the exit: both on the line, where the direction of travel
  // decides, else the side it lies on.
  while (node->left) {
    const int k = node->split == 1 ? 0 : 1;
    const double mid = node->left->box[k + 2];
    const bool forward = k == 0 ? (bits & 2) != 0 : (bits & 8) != 0;
    node = e[k] < mid ? node->left : e[k] > mid ? node->right() : forward ? node->right() : node->left;
  }
  return node->patch;
}
