// Surfaces given by point and normal functions (flat, wavy, a saddle, a tube closed in u, a cone sector with
// a pole side, a pointed nose), a patch tree over one and boundary nodes on it, for tests of patch faceting.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_front.h"

namespace fn_surfaces {

using Fn = std::function<void(double*, double, double)>;

// A surface given by a point function and its normal function.
struct FnSurface : VornSurface {
  FnSurface(Fn point, Fn normal, double u0, double u1, double v0, double v1)
      : point(std::move(point)), normal(std::move(normal)), range{u0, u1, v0, v1} {}
  bool hasUMin() const override { return true; }
  bool hasUMax() const override { return true; }
  bool hasVMin() const override { return true; }
  bool hasVMax() const override { return true; }
  double getUMin() const override { return range[0]; }
  double getUMax() const override { return range[1]; }
  double getVMin() const override { return range[2]; }
  double getVMax() const override { return range[3]; }
  bool eval(double* out, const double* uv) const override {
    point(out, uv[0], uv[1]);
    return true;
  }
  bool evalNormal(double* out, const double* uv) const override {
    normal(out, uv[0], uv[1]);
    vorn_vec3_normalize(out, out);
    return true;
  }
  VornSurfaceSolver* makeSolver(double) const override { return nullptr; }
  bool isSingularity(int side, double) const override { return (singular & side) != 0; }
  int seamCrossing(const double*, const double*, double) const override { return 0; }
  bool isUClosed() const override { return closedU; }
  bool isVClosed() const override { return closedV; }
  bool usePatchFaceting() const override { return patchFaceting; }

  Fn point, normal;
  double range[4];
  int singular = 0;
  bool closedU = false;
  bool closedV = false;
  bool patchFaceting = false;
};

inline FnSurface* flat(double lu, double lv) {
  return new FnSurface([](double* p, double u, double v) { p[0] = u, p[1] = v, p[2] = 0; },
                       [](double* n, double, double) { n[0] = 0, n[1] = 0, n[2] = 1; }, 0, lu, 0, lv);
}

// A wavy sheet: curved in both directions.
inline FnSurface* wave() {
  return new FnSurface([](double* p, double u, double v) { p[0] = u, p[1] = v, p[2] = 0.3 * std::sin(u) * std::cos(v); },
                       [](double* n, double u, double v) {
                         n[0] = -0.3 * std::cos(u) * std::cos(v), n[1] = 0.3 * std::sin(u) * std::sin(v), n[2] = 1;
                       },
                       0, 3, 0, 2);
}

// The saddle z = uv / 10 over [0, 10] x [0, 10]: straight parameter lines, and the middle of every
// rectangle of it is the mean of its corners; only its twist shows that it is no plane.
inline FnSurface* saddle() {
  return new FnSurface([](double* p, double u, double v) { p[0] = u, p[1] = v, p[2] = u * v / 10; },
                       [](double* n, double u, double v) { n[0] = -v / 10, n[1] = -u / 10, n[2] = 1; }, 0, 10, 0, 10);
}

// A cylinder of radius 2, closed in u.
inline FnSurface* tube() {
  FnSurface* s = new FnSurface([](double* p, double u, double v) { p[0] = 2 * std::cos(u), p[1] = 2 * std::sin(u), p[2] = v; },
                               [](double* n, double u, double) { n[0] = std::cos(u), n[1] = std::sin(u), n[2] = 0; }, 0,
                               2 * kVornPi, 0, 3);
  s->closedU = true;
  return s;
}

// A cone sector whose apex is the given side of its range (1 u = 0, 2 u = 1, 4 v = 0, 8 v = 1): the
// other parameter runs round the axis.
inline FnSurface* coneSectorWithApexAt(int side) {
  const bool atStart = side == 1 || side == 4, alongU = side <= 2;
  auto r = [atStart](double a) { return atStart ? a : 1 - a; };
  Fn point = [r, alongU](double* p, double u, double v) {
    const double a = alongU ? u : v, t = alongU ? v : u;
    p[0] = r(a) * std::cos(t), p[1] = r(a) * std::sin(t), p[2] = a;
  };
  // Swapping the parameters turns the normal.
  Fn normal = [atStart, alongU](double* n, double u, double v) {
    const double t = alongU ? v : u, k = alongU ? -1 : 1;
    n[0] = k * std::cos(t), n[1] = k * std::sin(t), n[2] = (atStart ? 1 : -1) * -k;
  };
  FnSurface* s = alongU ? new FnSurface(point, normal, 0, 1, 0, 1.5) : new FnSurface(point, normal, 0, 1.5, 0, 1);
  s->singular = side;
  return s;
}

// A narrow pointed nose round the z axis, its tip the pole side v = 1: the lines out of the tip bend
// (its radius at the distance s = 1 - v down the axis is 0.1 s + 0.05 s^2) and fan round the angle
// `fan` over u in [0, 1]. Near the tip a line across the fan is an arc through that angle, shorter
// than the lines out of the tip, and the normal turns with u all the way to the tip (the limit from
// inside, as at the corner of a three-sided spline patch).
inline FnSurface* pointedNose(double fan) {
  Fn point = [fan](double* p, double u, double v) {
    const double s = 1 - v, r = 0.1 * s + 0.05 * s * s;
    p[0] = r * std::cos(fan * u), p[1] = r * std::sin(fan * u), p[2] = -s;
  };
  Fn normal = [fan](double* n, double u, double v) {
    const double s = 1 - v;
    n[0] = std::cos(fan * u), n[1] = std::sin(fan * u), n[2] = 0.1 + 0.1 * s;
  };
  FnSurface* nose = new FnSurface(point, normal, 0, 1, 0, 1);
  nose->singular = 8;
  return nose;
}

// A cone sector whose apex is the side u = 1 (or u = 0 when apexAtStart).
inline FnSurface* coneSector(bool apexAtStart) { return coneSectorWithApexAt(apexAtStart ? 1 : 2); }

struct Tree {
  explicit Tree(FnSurface* s, double tol = 0.01) : surface(s) {
    f.surface = s;
    f.tolerance = tol;
    f.root = build_patch_tree_full(&f);
  }
  ~Tree() { delete surface; }
  const double* grid(int32_t g) const { return &f.gridPoints[3 * static_cast<size_t>(g)]; }
  FnSurface* surface;
  VornPatchFaceter f;
};

using UV = std::array<double, 2>;

// Appends a boundary node at uv of the faceter's surface (its vertex numbered as the node).
inline uint32_t add_node(VornPatchFaceter* f, const UV& uv) {
  double p[3];
  f->surface->evalUV(p, uv[0], uv[1]);
  f->boundaryVertices.push_back(static_cast<uint32_t>(f->boundaryVertices.size()));
  f->boundaryPoints.insert(f->boundaryPoints.end(), p, p + 3);
  f->nodeUV.insert(f->nodeUV.end(), uv.begin(), uv.end());
  return f->nodeTotal() - 1;
}

// The face's one loop through the given boundary nodes, as refining reads it (each record's node
// and the node it runs to).
inline void set_loop(VornPatchFaceter* f, const std::vector<uint32_t>& nodes) {
  const int32_t n = static_cast<int32_t>(nodes.size());
  for (int32_t i = 0; i < n; ++i) {
    make_front_record(f, (i + n - 1) % n, (i + 1) % n, nodes[static_cast<size_t>(i)], 0,
                      static_cast<int32_t>(nodes[static_cast<size_t>((i + 1) % n)]));
  }
  f->loopStarts.assign(1, 0);
  f->loopRecordCount = f->recordCount();
}

}  // namespace fn_surfaces
