// Faces built edge by edge in one mesh and faceted through the dispatch with a chosen algorithm:
// each face's loops are closed edges of points on its surface, shared between faces that meet.
// Used by the faceting tests and the faceting benchmark (no test framework here).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "vorn/geom/VornConicalSurface.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/patch/facet_patches.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/facet_delaunay.h"

namespace face_fixture {

using Pt = std::array<double, 3>;
using Maker = std::function<VornSurface*()>;

class Faces : public VornMesh {
public:
  Faces(double tolerance, int algorithm) {
    options.tolerance = tolerance;
    options.uncertainty = 1e-9;
    options.algorithm = algorithm;
    vorn_mesh_install_delaunay();
    vorn_mesh_install_patches();
  }

  // The vertex at p, one per distinct point.
  int32_t vertexAt(const Pt& p) {
    auto key = std::make_tuple(p[0], p[1], p[2]);
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    return ids[key] = addVertex(p.data());
  }

  // A closed edge through the points (the first is its start and end vertex); its index.
  uint32_t loopEdge(const std::vector<Pt>& points) {
    VornMeshEdge* e = new VornMeshEdge();
    e->start = e->end = vertexAt(points.front());
    for (size_t i = 1; i < points.size(); ++i) e->points.append(static_cast<uint32_t>(vertexAt(points[i])));
    edges.append(e);
    return edges.count() - 1;
  }

  // A face on the surface maker builds, bounded by the edges, each run forwards or backwards; its
  // builder index.
  int32_t face(Maker maker, const std::vector<std::pair<uint32_t, bool>>& loops, int sense = 1) {
    VornMeshFaceBuilder* builder = newFaceBuilder(kVornColourUnset);
    for (const auto& loop : loops) {
      VornMeshBound* bound = new VornMeshBound();
      bound->edgeIds.append(loop.first);
      bound->edgeSenses.append(loop.second ? 1 : 0);
      storeFaceBound(builder, bound);
    }
    makers.push_back(std::move(maker));
    senses.push_back(sense);
    return static_cast<int32_t>(makers.size()) - 1;
  }

  int makeFaceSurface(VornSurface** surface, int* sense, int* orientation, VornMeshFaceBuilder* builder) override {
    const size_t i = static_cast<size_t>(builder->info->faceIndex);
    *surface = makers[i]();
    *sense = senses[i];
    *orientation = 1;
    return 1;
  }

  // Facets one face through the dispatch; false when it has no facets after it.
  bool facetFace(int32_t index) {
    int cancelled = 0;
    VornMeshFaceBuilder* builder = getBuilder(index);
    kestmesh_facet_face(this, builder, &cancelled);
    return builder->face && builder->face->facetCount > 0;
  }

  std::map<std::tuple<double, double, double>, int32_t> ids;
  std::vector<Maker> makers;
  std::vector<int> senses;
};

// n points of the circle c + r (cos t x + sin t y), t rising from 0 (falling when reversed).
inline std::vector<Pt> circle(const Pt& c, const Pt& x, const Pt& y, double r, int n, bool reversed = false) {
  std::vector<Pt> out;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kVornPi * (reversed ? (n - i) % n : i) / n;
    Pt p;
    for (int k = 0; k < 3; ++k) p[k] = c[k] + r * (std::cos(t) * x[k] + std::sin(t) * y[k]);
    out.push_back(p);
  }
  return out;
}

// Points on a circle of radius r so that chords stay within part of the tolerance.
inline int circle_points(double r, double chordTolerance) {
  const double c = std::max(-1.0, 1.0 - chordTolerance / r);
  return std::max(8, static_cast<int>(std::ceil(kVornPi / std::acos(c))));
}

// A circle of radius r about the z axis at height z, its chords within half the chord tolerance tol
// (the facets' middles have the rest), turning clockwise seen from above when reversed.
inline std::vector<Pt> axis_ring(double z, double r, double tol, bool reversed) {
  return circle({0, 0, z}, {1, 0, 0}, {0, 1, 0}, r, circle_points(r, 0.5 * tol), reversed);
}

// The band of the cone of radius 2 at z = 0 and half angle 0.5 about the z axis from z = 0 half way
// down to its apex; its builder index.
inline int32_t cone_band(Faces& f, double tol) {
  const double h = 2.0 / std::tan(0.5);
  const uint32_t top = f.loopEdge(axis_ring(0.0, 2.0, tol, true)), bottom = f.loopEdge(axis_ring(-h / 2, 1.0, tol, false));
  return f.face([] { return new VornConicalSurface(VornTransform(), 2.0, 0.5, 1e-9); }, {{top, true}, {bottom, true}});
}

// The sides of a bounded surface as one closed edge of faces, n points a side; with box {umin, vmin,
// umax, vmax}, the sides of that part of it.
inline uint32_t sides_edge(Faces& f, const VornSurface& s, int n, const double* box = nullptr) {
  const double u0 = box ? box[0] : s.getUMin(), u1 = box ? box[2] : s.getUMax();
  const double v0 = box ? box[1] : s.getVMin(), v1 = box ? box[3] : s.getVMax();
  const double c[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
  std::vector<Pt> points;
  for (int side = 0; side < 4; ++side) {
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      Pt p;
      s.evalUV(p.data(), c[side][0] + t * (c[side + 1][0] - c[side][0]), c[side][1] + t * (c[side + 1][1] - c[side][1]));
      points.push_back(p);
    }
  }
  return f.loopEdge(points);
}

// A bicubic patch over an n x n grid of unit spacing, its heights a product of waves: curved both
// ways with changing sign.
inline VornNurbs wavy_spline(int n, double height) {
  VornVec<double> pts;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) pts.append(i), pts.append(j), pts.append(height * std::sin(i * 1.3) * std::cos(j * 0.9));
  }
  VornNurbs spline;
  vorn_mesh_create_quasi_uniform_surface(spline, 3, 3, n, n, pts, nullptr);
  return spline;
}

// The span of v in which fold_spline's profile doubles back: no halving of [0, 1] lies in it.
constexpr double kFoldFrom = 0.3718, kFoldTo = 0.3718 + 2e-8;

// A sheet swept straight along u (x from 0 to 1) whose profile across it (y, z over v in [0, 1],
// cubic pieces) runs straight up to v = kFoldFrom, stops and turns back through a cusp within the
// tiny span to kFoldTo (a piece of the size of the others squeezed into 2e-8 of v), and runs on
// straight beyond: the sheet folds back over itself there and its normal turns round, as a blend
// written on past its face does where its knots crowd together.
inline VornNurbs fold_spline() {
  // The middle piece P0..P3 has its derivative (1 - t)^2 (P1 - P0) + 2 t (1 - t) (P2 - P1) +
  // t^2 (P3 - P2) zero at t = 0.3, for the steps P1 - P0 = (1, 1) and P3 - P2 = (1, -1); the
  // pieces before and after are lines into P0 along (1, 1) and out of P3 along (1, -1).
  const double t = 0.3, first[2] = {1, 1}, last[2] = {1, -1};
  double profile[10][2];
  for (int k = 0; k < 2; ++k) {
    const double p0 = 0, p1 = first[k];
    const double p2 = p1 - ((1 - t) * (1 - t) * first[k] + t * t * last[k]) / (2 * t * (1 - t)), p3 = p2 + last[k];
    const double column[10] = {p0 - first[k], p0 - 2 * first[k] / 3, p0 - first[k] / 3, p0, p1, p2, p3,
                               p3 + last[k] / 3, p3 + 2 * last[k] / 3, p3 + last[k]};
    for (int j = 0; j < 10; ++j) profile[j][k] = column[j];
  }
  VornVec<double> pts;
  for (const auto& p : profile) {
    for (int i = 0; i < 2; ++i) pts.append(i), pts.append(p[0]), pts.append(p[1]);
  }
  VornVec<double> knotsU, knotsV;
  VornVec<int32_t> multU, multV;
  for (double k : {0.0, 1.0}) knotsU.append(k), multU.append(2);
  for (double k : {0.0, kFoldFrom, kFoldTo, 1.0}) knotsV.append(k);
  for (int32_t m : {4, 3, 3, 4}) multV.append(m);
  VornNurbs spline;
  vorn_mesh_create_surface_with_knots(spline, 1, 3, 2, 10, pts, nullptr, knotsU, multU, knotsV, multV);
  return spline;
}

// The closed outline (its first point again last) at height z with the middle of each side,
// counter-clockwise seen from above, or clockwise when reversed.
inline std::vector<Pt> outline_ring(const std::vector<Pt>& outline, double z, bool reversed) {
  std::vector<Pt> points;
  for (size_t i = 0; i + 1 < outline.size(); ++i) {
    const Pt& a = outline[i];
    const Pt& b = outline[i + 1];
    points.push_back({a[0], a[1], z});
    points.push_back({0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), z});
  }
  if (reversed) std::reverse(points.begin() + 1, points.end());
  return points;
}

}  // namespace face_fixture
