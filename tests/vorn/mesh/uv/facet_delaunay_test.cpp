// Parameter-space faceting: closed solids of analytic faces come out watertight, outward and
// within the chord tolerance; faces that cannot be faceted are reported, never dropped silently.
#include "vorn/mesh/uv/facet_delaunay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/chord_deviation.h"
#include "support/facet_crossings.h"
#include "support/facet_orientation.h"
#include "support/mesh_checks.h"
#include "support/message_capture.h"
#include "vorn/core/VornType.h"
#include "vorn/geom/VornConicalSurface.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/VornUVFaceter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Pt = std::array<double, 3>;
using UV = std::array<double, 2>;
using Ids = std::vector<int32_t>;

// Builds a solid face by face into one mesh, sharing vertices of equal coordinates, and facets
// each face at once; records how far the face's vertices lie from its surface.
struct Solid {
  explicit Solid(double tol) : tol(tol) {
    mesh.options.tolerance = tol;
    mesh.options.uncertainty = 1e-9;
  }

  int32_t vert(const Pt& p) {
    auto key = std::make_tuple(p[0], p[1], p[2]);
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    const int32_t id = mesh.addVertex(p.data());
    ids[key] = id;
    return id;
  }

  // n points on the circle c + r (cos t x + sin t y), t rising from 0; chords within the tolerance.
  Ids circle(const Pt& c, const Pt& x, const Pt& y, double r, bool reversed = false) {
    const int n = std::max(8, static_cast<int>(std::ceil(kPi / std::acos(1.0 - tol / r))));
    Ids out;
    for (int i = 0; i < n; ++i) {
      const double t = 2 * kPi * (reversed ? (n - i) % n : i) / n;
      Pt p;
      for (int k = 0; k < 3; ++k) p[k] = c[k] + r * (std::cos(t) * x[k] + std::sin(t) * y[k]);
      out.push_back(vert(p));
    }
    return out;
  }

  // Facets one face; answers the algorithm's result and keeps its retry flag and uv polygon.
  int face(VornSurface* surface, const std::vector<Ids>& loops, int sense = 1, const Ids& extra = {}) {
    VornMeshFaceInput in;
    in.mesh = &mesh;
    in.builder = mesh.newFaceBuilder(kVornColourUnset);
    if (jobState >= 0) in.builder->state = jobState;
    in.surface = surface;
    in.sense = sense;
    in.orientation = sense;  // a face of its own, not turned by an oriented face around it
    in.uvPolygon = new VornVec<double>();
    for (size_t i = 0; i < loops.size(); ++i) {
      if (i) in.edgeLoopVertices.append(VornMeshFaceInput::kLoopSeparator);
      for (int32_t v : loops[i]) in.edgeLoopVertices.append(v);
    }
    for (int32_t v : extra) in.vertexLoopVertices.append(v);
    retry = 7;  // whatever the caller's flag held is cleared
    const int result = vorn_facet_face_delaunay(&in, useFaceSense, &retry);
    if (result) {
      EXPECT_EQ(retry, 0);
    }
    uvPolygon.assign(in.uvPolygon->begin(), in.uvPolygon->end());
    const VornMeshFace* rec = in.builder->face;
    if (result && in.solver) {
      for (uint32_t f = 0; f < rec->facetCount; ++f) {
        const VornMeshFacet& facet = mesh.facets[static_cast<uint32_t>(rec->firstFacet) + f];
        for (int k = 0; k < 3; ++k) {
          double p[3], uv[2], q[3];
          mesh.getVertex(p, facet.vertex[k]);
          if (!in.solver->solve(uv, nullptr, p)) continue;
          if (uv[0] == kVornUnset) uv[0] = 0.0;
          if (uv[1] == kVornUnset) uv[1] = 0.0;
          surface->eval(q, uv);
          // The solver's answer refined, so a solve that stopped short is not taken for a vertex
          // off its surface.
          const double refined = chord_deviation::Projector(*surface).gaussNewton(p, uv);
          worstVertex = std::max(worstVertex, std::min(refined, vorn_pt3_distance(p, q)));
        }
      }
      worstChord = std::max(worstChord, chord_deviation::worst_deviation(mesh, *surface, static_cast<uint32_t>(rec->firstFacet),
                                                                         rec->facetCount, tol).distance);
      // Facets face the way the face's sense turns the surface (the other way when asked for the opposite);
      // the fold check holds the others to its tallest few.
      turned += facet_orientation::turned_facets(mesh, *surface, useFaceSense ? sense : -sense,
                                                 static_cast<uint32_t>(rec->firstFacet), rec->facetCount, tol,
                                                 0.01 * tol, tol, 3).size();
    }
    return result;
  }

  // Plane through p0 with u along p1 - p0 and the normal (p1 - p0) x (p3 - p0).
  static VornSurface* plane(const Pt& p0, const Pt& p1, const Pt& p3, bool flip = false) {
    double u[3], w[3], n[3], v[3];
    vorn_vec3_diff(u, p1.data(), p0.data());
    vorn_vec3_diff(w, p3.data(), p0.data());
    vorn_vec3_cross(n, u, w);
    vorn_vec3_normalize(u, u);
    vorn_vec3_normalize(n, n);
    if (flip) vorn_vec3_scale(n, n, -1.0);
    vorn_vec3_cross(v, n, u);
    return new VornPlanarSurface(p0.data(), u, v, n);
  }

  double tol;
  VornMesh mesh;
  std::map<std::tuple<double, double, double>, int32_t> ids;
  double worstVertex = 0.0;
  // Largest distance of a facet's centroid or edge midpoint from its face's surface.
  double worstChord = 0.0;
  // Facets turned against their face's side of its surface.
  size_t turned = 0;
  int retry = 0;
  std::vector<double> uvPolygon;
  int32_t jobState = -1;
  // 0 facets with the base sense, as the dispatch's second attempt does.
  int useFaceSense = 1;
};

VornTransform placedAt(double x, double y, double z) {
  VornTransform t;
  t.e[12] = x, t.e[13] = y, t.e[14] = z;
  return t;
}

const Pt kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1}, kNegY{0, -1, 0};

// ---- the solids ----

// Points of the parameter ellipse (u0 + a cos t, v0 + b sin t) on a surface (a circle when b is
// not given), at least n and doubled until every chord lies within the tolerance of the curve, as
// an edge's polyline does; clockwise in (u, v) when reversed.
Ids surfaceLoop(Solid& s, const VornSurface& surface, double u0, double v0, double a, bool reversed, double b = 0,
                int n = 96) {
  if (b <= 0) b = a;
  auto at = [&](double t) {
    Pt p;
    surface.evalUV(p.data(), u0 + a * std::cos(t), v0 + b * std::sin(t));
    return p;
  };
  auto chordsFit = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const double t0 = 2 * kPi * i / count, t1 = 2 * kPi * (i + 1) / count;
      const Pt p0 = at(t0), p1 = at(t1), mid = at(0.5 * (t0 + t1));
      const Pt chordMid{0.5 * (p0[0] + p1[0]), 0.5 * (p0[1] + p1[1]), 0.5 * (p0[2] + p1[2])};
      if (vorn_pt3_distance(chordMid.data(), mid.data()) > s.tol) return false;
    }
    return true;
  };
  while (!chordsFit(n)) n *= 2;
  Ids out;
  for (int i = 0; i < n; ++i) out.push_back(s.vert(at(2 * kPi * (reversed ? (n - i) % n : i) / n)));
  return out;
}

// True when counter-clockwise turns in (u, v) face along the surface normal at (u, v).
bool parameterTurnsOutward(const VornSurface& surface, double u, double v) {
  const double h = 1e-6;
  double a[3], b[3], c[3], d[3], su[3], sv[3], n[3], x[3];
  surface.evalUV(a, u - h, v), surface.evalUV(b, u + h, v), surface.evalUV(c, u, v - h), surface.evalUV(d, u, v + h);
  vorn_vec3_diff(su, b, a);
  vorn_vec3_diff(sv, d, c);
  vorn_vec3_cross(x, su, sv);
  surface.evalNormalUV(n, u, v);
  return x[0] * n[0] + x[1] * n[1] + x[2] * n[2] > 0;
}


// A plate with two round holes through it: planes with holes (one given with the opposite sense)
// and cylinders faced inwards.
void plate(Solid& s, double* volume, double* area) {
  const double L = 3, W = 2, H = 1, a = 1.5, r = 0.6;
  const Pt c[8] = {{-L, -W, 0}, {L, -W, 0}, {L, W, 0}, {-L, W, 0}, {-L, -W, H}, {L, -W, H}, {L, W, H}, {-L, W, H}};
  Ids top{s.vert(c[4]), s.vert(c[5]), s.vert(c[6]), s.vert(c[7])};
  Ids bottom{s.vert(c[0]), s.vert(c[3]), s.vert(c[2]), s.vert(c[1])};
  const Pt h1b{-a, 0, 0}, h2b{a, 0, 0}, h1t{-a, 0, H}, h2t{a, 0, H};
  // Top face seen from +z: holes clockwise. The bottom plane's normal points up; its sense is 0.
  EXPECT_TRUE(s.face(Solid::plane(c[4], c[5], c[7]), {top, s.circle(h1t, kX, kY, r, true), s.circle(h2t, kX, kY, r, true)}));
  EXPECT_TRUE(s.face(Solid::plane(c[0], c[1], c[3]), {bottom, s.circle(h1b, kX, kY, r), s.circle(h2b, kX, kY, r)}, 0));
  const int sides[4][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& q : sides) {
    Ids loop{s.vert(c[q[0]]), s.vert(c[q[1]]), s.vert(c[q[2]]), s.vert(c[q[3]])};
    EXPECT_TRUE(s.face(Solid::plane(c[q[0]], c[q[1]], c[q[3]]), {loop}));
  }
  for (const Pt* h : {&h1b, &h2b}) {
    const Pt t{(*h)[0], (*h)[1], H};
    EXPECT_TRUE(s.face(new VornCylindricalSurface(placedAt((*h)[0], 0, 0), r, 1e-9),
                       {s.circle(*h, kX, kY, r, true), s.circle(t, kX, kY, r)}, 0));
  }
  *volume = 4 * L * W * H - 2 * kPi * r * r * H;
  *area = 2 * (4 * L * W - 2 * kPi * r * r) + 2 * (2 * L + 2 * W) * H + 2 * 2 * kPi * r * H;
}

void cylinder(Solid& s, double* volume, double* area) {
  const double R = 2, H = 3;
  const Pt b{0, 0, 0}, t{0, 0, H};
  EXPECT_TRUE(s.face(Solid::plane(t, {1, 0, H}, {0, 1, H}), {s.circle(t, kX, kY, R)}));
  EXPECT_TRUE(s.face(Solid::plane(b, {0, 1, 0}, {1, 0, 0}), {s.circle(b, kX, kY, R, true)}));
  EXPECT_TRUE(s.face(new VornCylindricalSurface(placedAt(0, 0, 0), R, 1e-9),
                     {s.circle(b, kX, kY, R), s.circle(t, kX, kY, R, true)}));
  *volume = kPi * R * R * H;
  *area = 2 * kPi * R * R + 2 * kPi * R * H;
}

// A cylinder whose side is one loop: the bottom circle, the seam up, the top circle back and the
// seam down again, as files write a cylinder cut along its seam.
void cylinderCutAlongItsSeam(Solid& s, double* volume, double* area) {
  const double R = 5, H = 34, a = -0.183;
  const Pt b{0, 0, 0}, t{0, 0, H}, x{std::cos(a), std::sin(a), 0}, y{-std::sin(a), std::cos(a), 0};
  EXPECT_TRUE(s.face(Solid::plane(t, {1, 0, H}, {0, 1, H}), {s.circle(t, x, y, R)}));
  EXPECT_TRUE(s.face(Solid::plane(b, {0, 1, 0}, {1, 0, 0}), {s.circle(b, x, y, R, true)}));
  const int32_t middle = s.vert({R * x[0], R * x[1], H / 2});
  Ids loop = s.circle(b, x, y, R);
  loop.push_back(loop.front());
  loop.push_back(middle);
  const Ids top = s.circle(t, x, y, R, true);
  loop.insert(loop.end(), top.begin(), top.end());
  loop.push_back(top.front());
  loop.push_back(middle);
  EXPECT_TRUE(s.face(new VornCylindricalSurface(placedAt(0, 0, 0), R, 1e-9), {loop}));
  *volume = kPi * R * R * H;
  *area = 2 * kPi * R * R + 2 * kPi * R * H;
}

// A cylinder whose side has a hole across its seam, filled by a patch of the same surface.
void cylinderWithSideHole(Solid& s, double* volume, double* area) {
  const double R = 2, H = 3;
  const Pt b{0, 0, 0}, t{0, 0, H};
  auto side = [&] { return new VornCylindricalSurface(placedAt(0, 0, 0), R, 1e-9); };
  VornSurface* probe = side();
  const bool ccwOut = parameterTurnsOutward(*probe, 0.0, 1.5);
  Ids patch = surfaceLoop(s, *probe, 0.0, 1.5, 0.8, !ccwOut);
  Ids hole(patch.rbegin(), patch.rend());
  delete probe;
  EXPECT_TRUE(s.face(Solid::plane(t, {1, 0, H}, {0, 1, H}), {s.circle(t, kX, kY, R)}));
  EXPECT_TRUE(s.face(Solid::plane(b, {0, 1, 0}, {1, 0, 0}), {s.circle(b, kX, kY, R, true)}));
  EXPECT_TRUE(s.face(side(), {s.circle(b, kX, kY, R), s.circle(t, kX, kY, R, true), hole}));
  EXPECT_TRUE(s.face(side(), {patch}));
  *volume = kPi * R * R * H;
  *area = 2 * kPi * R * R + 2 * kPi * R * H;
}

// A cone from its apex below up to a base disk; the apex is a face vertex on no loop.
void cone(Solid& s, double* volume, double* area) {
  const double R = 2, angle = 0.5, h = R / std::tan(angle);
  const Pt b{0, 0, 0}, apex{0, 0, -h};
  EXPECT_TRUE(s.face(Solid::plane(b, {1, 0, 0}, {0, 1, 0}), {s.circle(b, kX, kY, R)}));
  EXPECT_TRUE(s.face(new VornConicalSurface(placedAt(0, 0, 0), R, angle, 1e-9), {s.circle(b, kX, kY, R, true)}, 1,
                     {s.vert(apex)}));
  *volume = kPi * R * R * h / 3;
  *area = kPi * R * R + kPi * R * std::sqrt(R * R + h * h);
}

// The same cone told its nappe: the apex is its singular side, found without a face vertex.
void coneSingularSide(Solid& s, double* volume, double* area) {
  const double R = 2, angle = 0.5, h = R / std::tan(angle);
  const Pt b{0, 0, 0};
  EXPECT_TRUE(s.face(Solid::plane(b, {1, 0, 0}, {0, 1, 0}), {s.circle(b, kX, kY, R)}));
  auto* surface = new VornConicalSurface(placedAt(0, 0, 0), R, angle, 1e-9);
  surface->branch = 1;
  EXPECT_TRUE(s.face(surface, {s.circle(b, kX, kY, R, true)}));
  *volume = kPi * R * R * h / 3;
  *area = kPi * R * R + kPi * R * std::sqrt(R * R + h * h);
}

// A sphere with two holes about the x axis (one across the u seam), closed by two caps.
void sphereWithHoles(Solid& s, double* volume, double* area) {
  const double R = 2, theta = 0.7;
  const Pt c1{R * std::cos(theta), 0, 0}, c2{-R * std::cos(theta), 0, 0};
  const double r = R * std::sin(theta);
  auto sphere = [&] { return new VornSphericalSurface(placedAt(0, 0, 0), R, 1e-9); };
  EXPECT_TRUE(s.face(sphere(), {s.circle(c1, kY, kZ, r, true), s.circle(c2, kNegY, kZ, r, true)}));
  EXPECT_TRUE(s.face(sphere(), {s.circle(c1, kY, kZ, r)}));
  EXPECT_TRUE(s.face(sphere(), {s.circle(c2, kNegY, kZ, r)}));
  *volume = 4.0 / 3.0 * kPi * R * R * R;
  *area = 4 * kPi * R * R;
}

// A sphere cut at two latitudes: polar caps closed at their poles and the band between.
void sphereBands(Solid& s, double* volume, double* area) {
  const double R = 2, z1 = 1.2, z2 = -0.5;
  const Pt c1{0, 0, z1}, c2{0, 0, z2};
  const double r1 = std::sqrt(R * R - z1 * z1), r2 = std::sqrt(R * R - z2 * z2);
  auto sphere = [&] { return new VornSphericalSurface(placedAt(0, 0, 0), R, 1e-9); };
  EXPECT_TRUE(s.face(sphere(), {s.circle(c1, kX, kY, r1)}));
  EXPECT_TRUE(s.face(sphere(), {s.circle(c1, kX, kY, r1, true), s.circle(c2, kX, kY, r2)}));
  EXPECT_TRUE(s.face(sphere(), {s.circle(c2, kX, kY, r2, true)}));
  *volume = 4.0 / 3.0 * kPi * R * R * R;
  *area = 4 * kPi * R * R;
}

// A sphere cut along two meridians into lunes, one narrower and one wider than half the sphere:
// each loop runs through both poles.
void sphereLunes(Solid& s, double* volume, double* area) {
  const double R = 2, cut = 2 * kPi / 3;
  // Half as many points as a full circle needs, rounded up: the meridians' chords keep the tolerance.
  const int n = (std::max(8, static_cast<int>(std::ceil(kPi / std::acos(1.0 - s.tol / R)))) + 1) / 2;
  auto meridian = [&](double u, bool up) {
    Ids out;
    for (int i = 1; i < n; ++i) {
      const double v = -kPi / 2 + kPi * (up ? i : n - i) / n;
      out.push_back(s.vert({R * std::cos(v) * std::cos(u), R * std::cos(v) * std::sin(u), R * std::sin(v)}));
    }
    return out;
  };
  const int32_t south = s.vert({0, 0, -R}), north = s.vert({0, 0, R});
  auto lune = [&](double u0, double u1) {
    Ids loop{south};
    for (int32_t v : meridian(u1, true)) loop.push_back(v);
    loop.push_back(north);
    for (int32_t v : meridian(u0, false)) loop.push_back(v);
    return loop;
  };
  auto sphere = [&] { return new VornSphericalSurface(placedAt(0, 0, 0), R, 1e-9); };
  EXPECT_TRUE(s.face(sphere(), {lune(0, cut)}));
  EXPECT_TRUE(s.face(sphere(), {lune(cut, 0)}));
  *volume = 4.0 / 3.0 * kPi * R * R * R;
  *area = 4 * kPi * R * R;
}

void fullSphere(Solid& s, double* volume, double* area) {
  const double R = 2;
  EXPECT_TRUE(s.face(new VornSphericalSurface(placedAt(1, 2, 3), R, 1e-9), {}));
  *volume = 4.0 / 3.0 * kPi * R * R * R;
  *area = 4 * kPi * R * R;
}

void fullTorus(Solid& s, double* volume, double* area) {
  const double R = 3, r = 1;
  EXPECT_TRUE(s.face(new VornToroidalSurface(placedAt(0, 0, 1), R, r, 1e-9), {}));
  *volume = 2 * kPi * kPi * R * r * r;
  *area = 4 * kPi * kPi * R * r;
}

// A torus with a hole across both of its seams, and the patch that fills the hole.
void torusWithHole(Solid& s, double* volume, double* area) {
  const double R = 3, r = 1;
  auto torus = [&] { return new VornToroidalSurface(placedAt(0, 0, 0), R, r, 1e-9); };
  VornSurface* probe = torus();
  const bool ccwOut = parameterTurnsOutward(*probe, 0.0, 0.0);
  Ids patchLoop = surfaceLoop(s, *probe, 0.0, 0.0, 0.5, !ccwOut);
  Ids holeLoop(patchLoop.rbegin(), patchLoop.rend());
  delete probe;
  EXPECT_TRUE(s.face(torus(), {holeLoop}));
  EXPECT_TRUE(s.face(torus(), {patchLoop}));
  *volume = 2 * kPi * kPi * R * r * r;
  *area = 4 * kPi * kPi * R * r;
}

// A torus cut along two circles about its axis into a short band and the long band round the
// other way (fillets are such bands): each band keeps its own side of the two circles.
void torusBandsOf(Solid& s, double R, double r, double* volume, double* area) {
  const double v1 = -0.5, v2 = 1.0;
  auto torus = [&] { return new VornToroidalSurface(placedAt(0, 0, 0), R, r, 1e-9); };
  VornSurface* probe = torus();
  const bool ccwOut = parameterTurnsOutward(*probe, 0.0, 0.0);
  delete probe;
  auto circle = [&](double v, bool reversed) {
    return s.circle({0, 0, r * std::sin(v)}, kX, kY, R + r * std::cos(v), reversed);
  };
  EXPECT_TRUE(s.face(torus(), {circle(v1, !ccwOut), circle(v2, ccwOut)}));
  EXPECT_TRUE(s.face(torus(), {circle(v2, !ccwOut), circle(v1, ccwOut)}));
  *volume = 2 * kPi * kPi * R * r * r;
  *area = 4 * kPi * kPi * R * r;
}

void torusBands(Solid& s, double* volume, double* area) { torusBandsOf(s, 3, 1, volume, area); }

// The same for a 1 mm fillet round an 18 mm radius given in metres: the faceter's own thresholds
// must scale with the surface.
void filletBandsInMetres(Solid& s, double* volume, double* area) { torusBandsOf(s, 0.018, 0.001, volume, area); }

// A sphere cut into a sector of its upper half, its loop through the north pole, and the rest of
// the sphere bounded by the same loop (closed round the south pole). With two pole vertices the
// loop's run at the pole wraps round its start.
void sphereSectorAndRestOf(Solid& s, bool twoPoleVertices, double* volume, double* area) {
  const double R = 2, theta = 2.0;
  auto at = [&](double f, double t) {
    const double phi = kPi / 2 * (1 - f);
    return s.vert({R * std::cos(phi) * std::cos(t), R * std::cos(phi) * std::sin(t), R * std::sin(phi)});
  };
  const int n = std::max(16, static_cast<int>(std::ceil(kPi / std::acos(1.0 - s.tol / R))));
  Ids loop{at(0, 0)};
  for (int i = 1; i < n; ++i) loop.push_back(at(static_cast<double>(i) / n, 0));
  for (int i = 0; i <= n; ++i) loop.push_back(at(1, theta * i / n));
  for (int i = n - 1; i > 0; --i) loop.push_back(at(static_cast<double>(i) / n, theta));
  if (twoPoleVertices) loop.push_back(at(0, theta));
  auto sphere = [&] { return new VornSphericalSurface(placedAt(0, 0, 0), R, 1e-9); };
  EXPECT_TRUE(s.face(sphere(), {loop}));
  EXPECT_TRUE(s.face(sphere(), {Ids(loop.rbegin(), loop.rend())}));
  *volume = 4.0 / 3.0 * kPi * R * R * R;
  *area = 4 * kPi * R * R;
}

void sphereSectorAndRest(Solid& s, double* volume, double* area) { sphereSectorAndRestOf(s, false, volume, area); }
void sphereSectorAndRestPoleRun(Solid& s, double* volume, double* area) { sphereSectorAndRestOf(s, true, volume, area); }

// Spline forms of the sphere and the torus without loops: closed spline surfaces with and without
// singular sides, bounded by their parameter rectangles.
void splineSphere(Solid& s, double* volume, double* area) {
  const double R = 2;
  VornNurbs spline;
  EXPECT_TRUE(vorn_mesh_create_sphere(spline, R));
  EXPECT_TRUE(s.face(new VornNurbsSurface(spline, 1e-9, 2 * R, true), {}));
  *volume = 4.0 / 3.0 * kPi * R * R * R;
  *area = 4 * kPi * R * R;
}

void splineTorus(Solid& s, double* volume, double* area) {
  const double R = 3, r = 1;
  VornNurbs spline;
  EXPECT_TRUE(vorn_mesh_create_torus(spline, R, r));
  EXPECT_TRUE(s.face(new VornNurbsSurface(spline, 1e-9, 2 * (R + r), true), {}));
  *volume = 2 * kPi * kPi * R * r * r;
  *area = 4 * kPi * kPi * R * r;
}

// A spline cylinder's side between its two rims (a band on a spline closed one way), with caps.
void splineCylinder(Solid& s, double* volume, double* area) {
  const double R = 2, H = 3;
  const Pt b{0, 0, -H / 2}, t{0, 0, H / 2};
  VornNurbs spline;
  EXPECT_TRUE(vorn_mesh_create_cylinder(spline, R, H / 2));
  EXPECT_TRUE(s.face(Solid::plane(t, {1, 0, H / 2}, {0, 1, H / 2}), {s.circle(t, kX, kY, R)}));
  EXPECT_TRUE(s.face(Solid::plane(b, {0, 1, -H / 2}, {1, 0, -H / 2}), {s.circle(b, kX, kY, R, true)}));
  EXPECT_TRUE(s.face(new VornNurbsSurface(spline, 1e-9, 2 * R + H, true),
                     {s.circle(b, kX, kY, R), s.circle(t, kX, kY, R, true)}));
  *volume = kPi * R * R * H;
  *area = 2 * kPi * R * R + 2 * kPi * R * H;
}

// Every corner has a unit normal turned like its facet; corners share normals (a vertex's surface
// normal, a facet's own), so the mesh holds at most one per vertex and one per facet, not one per
// corner.
void expect_shared_corner_normals(VornMesh& mesh) {
  for (uint32_t i = 0; i < mesh.facets.count(); ++i) {
    const VornMeshFacet& f = mesh.facets[i];
    double fn[3];
    const bool turned = mesh.getFacetNormalFor(fn, &f) == 1;  // a facet of no area has no turn
    for (int k = 0; k < 3; ++k) {
      ASSERT_GE(f.normal[k], 0) << "facet " << i << " corner " << k;
      ASSERT_LT(static_cast<uint32_t>(f.normal[k]), mesh.normals.count() / 3) << "facet " << i << " corner " << k;
      if (!turned) continue;
      double n[3];
      mesh.getNormal(n, f.normal[k]);
      EXPECT_NEAR(vorn_vec3_length(n), 1.0, 1e-9) << "facet " << i << " corner " << k;
      EXPECT_GT(vorn_vec3_dot(n, fn), 0.0) << "facet " << i << " corner " << k;
    }
  }
  EXPECT_LE(mesh.normals.count() / 3, mesh.vertices.count() / 3 + mesh.facets.count());
}

struct SolidCase {
  const char* name;
  void (*build)(Solid&, double*, double*);
  double size;  // for the tolerance
  double minRadius;
  // Set for solids with faces closed at a pole of their surface.
  bool poles;
};

const SolidCase kSolids[] = {
    {"plate with holes", plate, 7, 0.6, false},
    {"cylinder", cylinder, 5, 2, false},
    {"cylinder with a hole in its side", cylinderWithSideHole, 5, 2, false},
    {"cylinder cut along its seam", cylinderCutAlongItsSeam, 34, 5, false},
    {"cone with apex", cone, 5, 2, false},
    {"cone closed at its singular side", coneSingularSide, 5, 2, true},
    {"sphere with two holes and caps", sphereWithHoles, 4, 2, true},
    {"sphere of polar caps and a band", sphereBands, 4, 2, true},
    {"full sphere", fullSphere, 4, 2, true},
    {"sphere of two lunes", sphereLunes, 4, 2, true},
    {"sphere of a polar sector and the rest", sphereSectorAndRest, 4, 2, true},
    {"the same with two vertices at the pole", sphereSectorAndRestPoleRun, 4, 2, true},
    {"full torus", fullTorus, 8, 1, false},
    {"spline sphere", splineSphere, 4, 2, true},
    {"spline torus", splineTorus, 8, 1, false},
    {"spline cylinder with caps", splineCylinder, 5, 2, false},
    {"torus with a hole across both seams and its patch", torusWithHole, 8, 1, false},
    {"torus of a short and a long band", torusBands, 8, 1, false},
    {"fillet torus in metres", filletBandsInMetres, 0.038, 0.001, false},
};

// Builds every solid (those with poles only, when asked) at every relative tolerance, checks that
// it is closed, and hands it to check with its true volume and area.
void forEachSolid(std::initializer_list<double> rels, bool polesOnly,
                  const std::function<void(const SolidCase&, Solid&, double, double)>& check) {
  for (const SolidCase& c : kSolids) {
    if (polesOnly && !c.poles) continue;
    for (double rel : rels) {
      SCOPED_TRACE(std::string(c.name) + " rel " + std::to_string(rel));
      Solid s(rel * c.size);
      double volume = 0, area = 0;
      c.build(s, &volume, &area);
      ASSERT_GT(s.mesh.facets.count(), 0u);
      expect_closed_manifold(s.mesh);
      EXPECT_EQ(s.turned, 0u);
      check(c, s, volume, area);
    }
  }
}

TEST(FacetDelaunay, ClosedSolidsAreWatertightOutwardAndWithinTolerance) {
  forEachSolid({1e-2, 3e-3, 1e-3, 1e-4}, false, [](const SolidCase& c, Solid& s, double volume, double area) {
    const double tol = s.tol;
    expect_shared_corner_normals(s.mesh);
    // Chords cut inside convex parts and bridge hollows: the gap to the true solid is at most
    // the tolerance over its area.
    double meshVolume = 0, meshArea = 0;
    test_mesh_volume_area(s.mesh, &meshVolume, &meshArea);
    EXPECT_GT(meshVolume, 0.0);
    EXPECT_NEAR(meshVolume, volume, area * tol);
    EXPECT_NEAR(meshArea, area, area * 2 * tol / c.minRadius);
    EXPECT_LE(s.worstVertex, tol);
    EXPECT_LE(s.worstChord, tol);
  });
}

// Each facet's face, by the faces' facet ranges.
std::vector<uint32_t> facetFaces(const VornMesh& mesh) {
  std::vector<uint32_t> faceOf(mesh.facets.count(), UINT32_MAX);
  for (uint32_t i = 0; i < mesh.faces.count(); ++i) {
    const VornMeshFace* face = mesh.faces[i];
    for (uint32_t k = 0; face->firstFacet >= 0 && k < face->facetCount; ++k) faceOf[static_cast<uint32_t>(face->firstFacet) + k] = i;
  }
  return faceOf;
}

// Beside a pole every point of the pole's parameter line is one point in space: a triangle from
// it to two samples of one column (beside a seam or a meridian edge that reaches the pole) stood
// on edge and lay folded over its neighbour. Solids closed at poles every way the faceter knows:
// no two neighbouring facets of a face turned against each other.
TEST(FacetDelaunay, FacetsBesidePolesAreNotFolded) {
  forEachSolid({1e-2, 3e-3, 1e-3, 3e-4}, true, [](const SolidCase&, Solid& s, double, double) {
    EXPECT_LE(s.worstChord, s.tol);
    const std::vector<facet_crossings::Fold> folds = facet_crossings::folds(s.mesh, facetFaces(s.mesh), 0.01 * s.tol);
    EXPECT_EQ(folds.size(), 0u);
    if (!folds.empty()) ADD_FAILURE() << "facets " << folds[0].a << " and " << folds[0].b << ", the lower " << folds[0].height << " high";
  });
}

// ---- open spline patches ----

// A wavy bicubic patch over [0, 5] x [0, 5].
VornNurbsSurface* wavyPatch() {
  const int n = 6;
  VornVec<double> pts;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) pts.append(i), pts.append(j), pts.append(0.8 * std::sin(i * 1.3) * std::cos(j * 0.9));
  }
  VornNurbs spline;
  EXPECT_TRUE(vorn_mesh_create_quasi_uniform_surface(spline, 3, 3, n, n, pts, nullptr));
  return new VornNurbsSurface(spline, 1e-9, 8, true);
}

// The patch's area by the midpoint rule on a fine grid.
double patchArea(const VornSurface& surface) {
  const int n = 120;
  const double u0 = surface.getUMin(), u1 = surface.getUMax(), v0 = surface.getVMin(), v1 = surface.getVMax();
  const double du = (u1 - u0) / n, dv = (v1 - v0) / n, h = 1e-6;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double u = u0 + (i + 0.5) * du, v = v0 + (j + 0.5) * dv;
      double a[3], b[3], c[3], d[3], su[3], sv[3], x[3];
      surface.evalUV(a, u - h, v), surface.evalUV(b, u + h, v), surface.evalUV(c, u, v - h), surface.evalUV(d, u, v + h);
      vorn_vec3_diff(su, b, a);
      vorn_vec3_diff(sv, d, c);
      vorn_vec3_cross(x, su, sv);
      sum += std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / (4 * h * h) * du * dv;
    }
  }
  return sum;
}

// Without loops an open patch is bounded by its parameter sides: one rim, its corners and sides
// on distinct vertices (no side is folded onto the opposite one).
TEST(FacetDelaunay, OpenPatchWithoutLoopsIsBoundedByItsSides) {
  const double tol = 1e-3 * 8;
  Solid s(tol);
  VornNurbsSurface* surface = wavyPatch();
  const double area = patchArea(*surface);
  double corner[4][3];
  const double cuv[4][2] = {{surface->getUMin(), surface->getVMin()}, {surface->getUMax(), surface->getVMin()},
                            {surface->getUMax(), surface->getVMax()}, {surface->getUMin(), surface->getVMax()}};
  for (int c = 0; c < 4; ++c) surface->evalUV(corner[c], cuv[c][0], cuv[c][1]);
  ASSERT_TRUE(s.face(surface, {}));
  const std::vector<int32_t> rim = expect_single_rim(s.mesh);
  EXPECT_GT(rim.size(), 8u);
  int cornersFound = 0;
  for (int c = 0; c < 4; ++c) {
    for (int32_t v : rim) {
      double p[3];
      s.mesh.getVertex(p, v);
      if (vorn_pt3_distance(p, corner[c]) < 1e-12) ++cornersFound;
    }
  }
  EXPECT_EQ(cornersFound, 4);
  double meshArea = 0;
  test_mesh_volume_area(s.mesh, nullptr, &meshArea);
  EXPECT_NEAR(meshArea, area, area * 1e-2);
  EXPECT_LE(s.worstVertex, tol);
}

// A patch face bounded along its sides with a hole, and the hole's own face: together they are
// the whole patch, sharing the hole's rim.
TEST(FacetDelaunay, OpenPatchWithAHoleAndItsFilling) {
  const double tol = 1e-3 * 8;
  Solid s(tol);
  VornNurbsSurface* probe = wavyPatch();
  const double area = patchArea(*probe);
  const double u0 = probe->getUMin(), v0 = probe->getVMin();
  const double du = probe->getUMax() - u0, dv = probe->getVMax() - v0;
  const bool ccwOut = parameterTurnsOutward(*probe, u0 + 0.5 * du, v0 + 0.5 * dv);
  Ids outer;
  const int n = 40;
  for (int side = 0; side < 4; ++side) {
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      const double uv[4][2] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
      Pt p;
      probe->evalUV(p.data(), u0 + uv[side][0] * du, v0 + uv[side][1] * dv);
      outer.push_back(s.vert(p));
    }
  }
  if (!ccwOut) std::reverse(outer.begin(), outer.end());
  Ids patch = surfaceLoop(s, *probe, u0 + 0.45 * du, v0 + 0.55 * dv, 0.2 * du, !ccwOut);
  Ids hole(patch.rbegin(), patch.rend());
  delete probe;
  EXPECT_TRUE(s.face(wavyPatch(), {outer, hole}));
  EXPECT_TRUE(s.face(wavyPatch(), {patch}));
  const std::vector<int32_t> rim = expect_single_rim(s.mesh);
  EXPECT_EQ(std::set<int32_t>(rim.begin(), rim.end()), std::set<int32_t>(outer.begin(), outer.end()));
  double meshArea = 0;
  test_mesh_volume_area(s.mesh, nullptr, &meshArea);
  EXPECT_NEAR(meshArea, area, area * 1e-2);
  EXPECT_LE(s.worstVertex, tol);
}

// The start-up row installs algorithm 1, and the automatic choice takes it for every surface but a
// spline patch (whose faceting prefers patches); an algorithm named in the options is taken as is.
TEST(FacetDelaunay, StartUpRowInstallsItAndTheAutomaticChoiceTakesIt) {
  VornFacetAlgorithms* algorithms = vorn_mesh_facet_algorithms();
  algorithms->delaunay = nullptr;
  vorn_mesh_startup_delaunay(vorn_type_registry());
  EXPECT_EQ(algorithms->delaunay, &vorn_facet_face_delaunay);

  std::unique_ptr<VornSurface> sphere(new VornSphericalSurface(placedAt(0, 0, 0), 2, 1e-9));
  std::unique_ptr<VornSurface> plane(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
  std::unique_ptr<VornSurface> patch(wavyPatch());
  const struct {
    int option;
    const VornSurface* surface;
    int algorithm;
  } rows[] = {{0, sphere.get(), 1}, {0, plane.get(), 1}, {0, patch.get(), 2}, {1, patch.get(), 1}, {2, sphere.get(), 2}};
  for (const auto& row : rows) {
    EXPECT_EQ(vorn_mesh_choose_algorithm(row.option, row.surface, 1e-9), row.algorithm) << "option " << row.option;
  }
}

// ---- failures are reported and counted ----

// A plane whose solver answers nothing.
struct UnsolvablePlane : VornPlanarSurface {
  UnsolvablePlane() : VornPlanarSurface(kOrigin3, kX.data(), kY.data(), kZ.data()) {}
  bool solve(double*, double*, const double*, double) const override { return false; }
  static constexpr double kOrigin3[3] = {0, 0, 0};
};

// A solver that answers success with parameters that are not numbers.
struct NaNSolvingPlane : VornPlanarSurface {
  NaNSolvingPlane() : VornPlanarSurface(UnsolvablePlane::kOrigin3, kX.data(), kY.data(), kZ.data()) {}
  bool solve(double* uv, double*, const double*, double) const override {
    uv[0] = uv[1] = std::nan("");
    return true;
  }
};

struct FailCase {
  const char* name;
  const char* message;
  int retry;  // 1 when the boundary came from the parameter bounds (the other sense may do)
  int (*run)(Solid&);
};

// Two long holes about the equator of a sphere, one above and one below, that together cover
// every longitude: no meridian runs between them to the poles.
int holesAroundTheSphere(Solid& s) {
  auto* sphere = new VornSphericalSurface(placedAt(0, 0, 0), 2, 1e-9);
  const bool ccwOut = parameterTurnsOutward(*sphere, 1.5, 0.4);
  Ids upper = surfaceLoop(s, *sphere, 1.5, 0.4, 2.0, ccwOut, 0.25, 160);
  Ids lower = surfaceLoop(s, *sphere, 4.6, -0.4, 2.0, ccwOut, 0.25, 160);
  return s.face(sphere, {upper, lower});
}

TEST(FacetDelaunay, FacesThatCannotBeFacetedAreReportedAndCounted) {
  const FailCase cases[] = {
      {"unsolvable boundary vertex", "has no parameters", 0,
       [](Solid& s) {
         Ids loop{s.vert({0, 0, 0}), s.vert({1, 0, 0}), s.vert({0, 1, 0})};
         return s.face(new UnsolvablePlane(), {loop});
       }},
      {"boundary vertex solved to NaN", "has no parameters", 0,
       [](Solid& s) {
         Ids loop{s.vert({0, 0, 0}), s.vert({1, 0, 0}), s.vert({0, 1, 0})};
         return s.face(new NaNSolvingPlane(), {loop});
       }},
      // Nested with no hole between them, the inner loop runs as no loop at its place can.
      {"outer loop inside another", "two outer loops", 0,
       [](Solid& s) {
         Ids a{s.vert({0, 0, 0}), s.vert({9, 0, 0}), s.vert({0, 9, 0})};
         Ids b{s.vert({1, 1, 0}), s.vert({2, 1, 0}), s.vert({1, 2, 0})};
         return s.face(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {a, b});
       }},
      {"holes only on an infinite plane", "Have unbounded face on infinite surface (no STEP object)", 1,
       [](Solid& s) {
         Ids a{s.vert({0, 0, 0}), s.vert({0, 1, 0}), s.vert({1, 0, 0})};
         return s.face(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {a});
       }},
      {"hole outside the outer loop", "outside the face's outer loop", 0,
       [](Solid& s) {
         Ids a{s.vert({0, 0, 0}), s.vert({1, 0, 0}), s.vert({0, 1, 0})};
         Ids hole{s.vert({5, 0, 0}), s.vert({5, 1, 0}), s.vert({6, 0, 0})};
         return s.face(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {a, hole});
       }},
      // Nested the other way round, as the face's sense turned against its loops gives them.
      {"outer loop inside its hole", "outside the face's outer loop", 1,
       [](Solid& s) {
         Ids a{s.vert({1, 1, 0}), s.vert({2, 1, 0}), s.vert({1, 2, 0})};
         Ids hole{s.vert({0, 0, 0}), s.vert({0, 5, 0}), s.vert({5, 0, 0})};
         return s.face(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {a, hole});
       }},
      {"two outer loops inside a hole", "two outer loops", 1,
       [](Solid& s) {
         Ids a{s.vert({1, 1, 0}), s.vert({2, 1, 0}), s.vert({1, 2, 0})};
         Ids b{s.vert({3, 1, 0}), s.vert({4, 1, 0}), s.vert({3, 2, 0})};
         Ids hole{s.vert({0, 0, 0}), s.vert({0, 9, 0}), s.vert({9, 0, 0})};
         return s.face(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {a, b, hole});
       }},
      {"outer loop beside a loop around a cylinder", "Have outer and partial edge - not yet implemented", 0,
       [](Solid& s) {
         auto* side = new VornCylindricalSurface(placedAt(0, 0, 0), 1, 1e-9);
         const bool ccwOut = parameterTurnsOutward(*side, 1.0, 2.0);
         return s.face(side, {s.circle({0, 0, 0}, kX, kY, 1), surfaceLoop(s, *side, 1.0, 2.0, 0.3, !ccwOut)});
       }},
      {"circle on a cylinder with nothing to close against", "no pole", 0,
       [](Solid& s) {
         return s.face(new VornCylindricalSurface(placedAt(0, 0, 0), 1, 1e-9), {s.circle({0, 0, 0}, kX, kY, 1)});
       }},
      {"holes covering every longitude of a sphere", "crosses the face's seam", 1, holesAroundTheSphere},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Solid s(1e-2);
    const uint32_t before = vorn_facet_delaunay_failures();
    int result = -1;
    const std::string text = capture_messages([&] { result = c.run(s); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("Faceting face"), std::string::npos) << text;
    EXPECT_EQ(s.retry, c.retry);
    EXPECT_EQ(vorn_facet_delaunay_failures(), before + 1);
    EXPECT_EQ(s.mesh.facets.count(), 0u);
  }
}

// A face of several pieces, each bounded by loops of its own, in any order and on a closed surface
// wherever the solver puts each loop: every loop running the face's way round where it is nested an
// even number of times and against it elsewhere is kept, and the pieces' area is the face's.
TEST(FacetDelaunay, FacesOfSeveralPiecesAreBuilt) {
  // A square of side d at (x, y) on the plane z = 0, counterclockwise seen from +z unless reversed.
  auto square = [](Solid& s, double x, double y, double d, bool reversed = false) {
    Ids out{s.vert({x, y, 0}), s.vert({x + d, y, 0}), s.vert({x + d, y + d, 0}), s.vert({x, y + d, 0})};
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
  };
  auto plane = [] { return Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}); };
  const double R = 2;
  auto side = [R] { return new VornCylindricalSurface(placedAt(0, 0, 0), R, 1e-9); };
  // A disc of parameter radius a at (u, v) on the cylinder's side, running the face's way (or as a hole).
  auto patch = [&side](Solid& s, double u, double v, double a, bool hole = false) {
    std::unique_ptr<VornSurface> probe(side());
    return surfaceLoop(s, *probe, u, v, a, parameterTurnsOutward(*probe, u, v) == hole);
  };
  const struct {
    const char* what;
    std::function<int(Solid&)> run;
    double area;
  } cases[] = {
      {"two squares side by side", [&](Solid& s) { return s.face(plane(), {square(s, 0, 0, 1), square(s, 3, 0, 1)}); }, 2.0},
      {"a square with a hole beside one without, the hole given first",
       [&](Solid& s) { return s.face(plane(), {square(s, 1, 1, 1, true), square(s, 5, 0, 1), square(s, 0, 0, 3)}); }, 9.0},
      {"an island inside a hole",
       [&](Solid& s) { return s.face(plane(), {square(s, 0, 0, 4), square(s, 1, 1, 2, true), square(s, 1.5, 1.5, 1)}); },
       13.0},
      // Round a cylinder: one piece across the seam with a hole beside the seam (each loop is unrolled
      // on its own, so the hole comes out a period away from its piece), and one piece half round.
      {"two pieces of a cylinder's side, one across the seam with a hole",
       [&](Solid& s) { return s.face(side(), {patch(s, -0.4, 1.5, 0.2, true), patch(s, 3.0, 1.5, 0.5), patch(s, 0.0, 1.5, 0.8)}); },
       R * kPi * (0.64 - 0.04 + 0.25)},
      // A band between two circles round the cylinder, and beyond its top circle a piece with a hole.
      {"a band round a cylinder and a piece beyond it",
       [&](Solid& s) {
         return s.face(side(), {s.circle({0, 0, 0}, kX, kY, R), patch(s, 1.0, 2.5, 0.5), patch(s, 1.0, 2.5, 0.2, true),
                                s.circle({0, 0, 1}, kX, kY, R, true)});
       },
       2 * kPi * R + R * kPi * (0.25 - 0.04)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Solid s(1e-3);
    std::string text;
    int result = 0;
    text = capture_messages([&] { result = c.run(s); });
    ASSERT_TRUE(result) << text;
    double area = 0;
    test_mesh_volume_area(s.mesh, nullptr, &area);
    EXPECT_NEAR(area, c.area, 1e-2 * c.area);
    EXPECT_LE(s.worstChord, 1.5 * s.tol);
    EXPECT_EQ(s.turned, 0u);
  }
}

// A cancelled job stops while its loops are read: said so, no facet, not counted as a failure.
TEST(FacetDelaunay, CancelledFaceStopsWithoutCountingAFailure) {
  Solid s(1e-2);
  s.jobState = VORN_JOB_CANCEL;
  const uint32_t before = vorn_facet_delaunay_failures();
  int result = -1;
  const std::string text = capture_messages([&] {
    result = s.face(new VornCylindricalSurface(placedAt(0, 0, 0), 1, 1e-9),
                    {s.circle({0, 0, 0}, kX, kY, 1), s.circle({0, 0, 1}, kX, kY, 1, true)});
  });
  EXPECT_EQ(result, 0);
  EXPECT_NE(text.find("I AM CANCELLED!!!"), std::string::npos) << text;
  EXPECT_EQ(vorn_facet_delaunay_failures(), before);
  EXPECT_EQ(s.mesh.facets.count(), 0u);
}

// A plane whose solver puts every point within 0.2 of `at` on `at` itself, as a solver held to a
// coarse tolerance stops on a corner of its domain.
struct StickyPlane : VornPlanarSurface {
  explicit StickyPlane(const UV& at) : VornPlanarSurface(kOrigin3, kX.data(), kY.data(), kZ.data()), at(at) {}
  bool solve(double* uv, double* dist, const double* point, double tol) const override {
    if (!VornPlanarSurface::solve(uv, dist, point, tol)) return false;
    if (std::hypot(uv[0] - at[0], uv[1] - at[1]) < 0.2) uv[0] = at[0], uv[1] = at[1];
    return true;
  }
  static constexpr double kOrigin3[3] = {0, 0, 0};
  UV at;
};

// Vertices the solver puts on one parameter point are placed where they lie instead of failing the
// face: it keeps its area, every one of its boundary vertices, and their parameters. Spread evenly
// between their neighbours, they took parameters up to half the face away from where they lie, and
// vertices round a corner of the loop cut the corner off in (u, v) (the square's loop ran along its
// diagonal there).
TEST(FacetDelaunay, VerticesSolvedOntoOnePointArePlacedWhereTheyLie) {
  const struct {
    const char* what;
    UV sticky;
    std::vector<Pt> loop;
    double area;
  } cases[] = {
      {"along an edge", {1, 0}, {{0, 0, 0}, {0.85, 0, 0}, {0.95, 0, 0}, {1.05, 0, 0}, {1.15, 0, 0}, {2, 0, 0}, {1, 1, 0}}, 1.0},
      {"round a corner", {2, 0}, {{0, 0, 0}, {1.9, 0, 0}, {2, 0, 0}, {2, 0.1, 0}, {2, 2, 0}, {0, 2, 0}}, 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Solid s(1e-2);
    Ids loop;
    for (const Pt& p : c.loop) loop.push_back(s.vert(p));
    ASSERT_TRUE(s.face(new StickyPlane(c.sticky), {loop}));
    const std::vector<int32_t> rim = expect_single_rim(s.mesh);
    EXPECT_EQ(std::set<int32_t>(rim.begin(), rim.end()), std::set<int32_t>(loop.begin(), loop.end()));
    double area = 0;
    test_mesh_volume_area(s.mesh, nullptr, &area);
    EXPECT_NEAR(area, c.area, 1e-9);
    // The plane's parameters are x and y: each loop node's are those of a loop point.
    for (size_t k = 0; k + 1 < s.uvPolygon.size(); k += 2) {
      double nearest = HUGE_VAL;
      for (const Pt& p : c.loop) nearest = std::min(nearest, std::hypot(s.uvPolygon[k] - p[0], s.uvPolygon[k + 1] - p[1]));
      EXPECT_LT(nearest, 1e-9) << s.uvPolygon[k] << " " << s.uvPolygon[k + 1];
    }
  }
}

// The facets' area projected on the xy plane, counter-clockwise ones counted positive.
static double signed_area_in_xy(VornMesh& mesh) {
  double area = 0;
  for (const VornMeshFacet& f : mesh.facets) {
    double a[3], b[3], d[3];
    mesh.getVertex(a, f.vertex[0]);
    mesh.getVertex(b, f.vertex[1]);
    mesh.getVertex(d, f.vertex[2]);
    area += 0.5 * ((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]));
  }
  return area;
}

// A plane whose domain ends at y = 1: the solver puts points beyond it on that side, as it does for
// a bounded surface whose face has an edge leaving it by a little.
struct PlaneEndingAtYOne : VornPlanarSurface {
  PlaneEndingAtYOne() : VornPlanarSurface(kOrigin3, kX.data(), kY.data(), kZ.data()) {}
  bool solve(double* uv, double* dist, const double* point, double tol) const override {
    if (!VornPlanarSurface::solve(uv, dist, point, tol)) return false;
    uv[1] = std::min(uv[1], 1.0);
    return true;
  }
  static constexpr double kOrigin3[3] = {0, 0, 0};
};

// A short edge leaving a corner off the surface's side puts its far vertex behind the corner in
// (u, v), so the loop folds back there. The face must still keep the corner: every loop vertex on its
// rim, the area of its loop, and no hole at the corner for the neighbour faces to leave open.
TEST(FacetDelaunay, CornerWhoseShortEdgeLeavesTheSurfaceIsKept) {
  const struct {
    const char* what;
    Pt off;  // the short edge's far vertex, beyond y = 1
  } cases[] = {
      {"behind the corner", {1.495, 1.03, 0}},
      {"further behind", {1.49, 1.01, 0}},
      {"ahead of the corner", {1.505, 1.03, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Solid s(1e-2);
    const Pt loopPoints[] = {{0.5, 0, 0}, {1.5, 0, 0}, c.off, {1.5, 1, 0}, {0.5, 1, 0}};
    Ids loop;
    for (const Pt& p : loopPoints) loop.push_back(s.vert(p));
    ASSERT_TRUE(s.face(new PlaneEndingAtYOne(), {loop}));
    const std::vector<int32_t> rim = expect_single_rim(s.mesh);
    EXPECT_EQ(std::set<int32_t>(rim.begin(), rim.end()), std::set<int32_t>(loop.begin(), loop.end()));
    double shoelace = 0;
    for (size_t i = 0; i < 5; ++i) {
      const Pt& a = loopPoints[i];
      const Pt& b = loopPoints[(i + 1) % 5];
      shoelace += 0.5 * (a[0] * b[1] - b[0] * a[1]);
    }
    // Signed: a sliver turned over at the corner is no loss, as long as the rest makes up for it.
    const double area = signed_area_in_xy(s.mesh);
    EXPECT_NEAR(area, shoelace, 1e-9);
  }
}

// An edge whose curve wiggles along itself (a spline of a high degree written by a system that
// holds its part to a coarse uncertainty) runs forward, back and forward again along one line: at a
// fine tolerance its samples show that, and the loop overlaps itself in (u, v) there. The face is
// still meshed, with every loop vertex on its rim and the loop's area. A slit (a loop that turns
// back once, at its tip) is a boundary of its own: its tip keeps its place.
TEST(FacetDelaunay, EdgeThatWigglesAlongItselfIsMeshed) {
  const struct {
    const char* what;
    std::vector<Pt> loop;
    double area;
  } cases[] = {
      {"back and forward again", {{0, 0, 0}, {1.2, 0, 0}, {1.0, 0, 0}, {1.1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 4.0},
      {"twice", {{0, 0, 0}, {1.2, 0, 0}, {1.0, 0, 0}, {1.3, 0, 0}, {1.25, 0, 0}, {1.4, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
       4.0},
      {"near the corner", {{0, 0, 0}, {1.99, 0, 0}, {1.96, 0, 0}, {1.98, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 4.0},
      // As a file's points lie: off the line by rounding, to either side.
      {"off the line by rounding",
       {{0, 0, 0}, {1.2, 2e-11, 0}, {1.0, -1e-11, 0}, {1.1, 2e-11, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 4.0},
      {"a slit", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1.01, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 4.0 - 0.005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Solid s(1e-2);
    Ids loop;
    for (const Pt& p : c.loop) loop.push_back(s.vert(p));
    ASSERT_TRUE(s.face(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {loop}));
    const std::vector<int32_t> rim = expect_single_rim(s.mesh);
    EXPECT_EQ(std::set<int32_t>(rim.begin(), rim.end()), std::set<int32_t>(loop.begin(), loop.end()));
    // Signed: the wiggle's facets fold over each other and add nothing.
    const double area = signed_area_in_xy(s.mesh);
    EXPECT_NEAR(area, c.area, 1e-8);
  }
}

// A vertex of a face on none of its loops is a vertex of its facets; the face keeps its area.
TEST(FacetDelaunay, FaceVertexOffItsLoopsIsMeshed) {
  Solid s(1e-2);
  Ids square{s.vert({0, 0, 0}), s.vert({2, 0, 0}), s.vert({2, 2, 0}), s.vert({0, 2, 0})};
  const int32_t inner = s.vert({0.7, 1.3, 0});
  ASSERT_TRUE(s.face(Solid::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {square}, 1, {inner}));
  int uses = 0;
  for (const VornMeshFacet& f : s.mesh.facets) uses += (f.vertex[0] == inner) + (f.vertex[1] == inner) + (f.vertex[2] == inner);
  EXPECT_GE(uses, 3);
  expect_single_rim(s.mesh);
  double area = 0;
  test_mesh_volume_area(s.mesh, nullptr, &area);
  EXPECT_NEAR(area, 4.0, 1e-9);
}

// A sector of a cone, its loop running through the apex (at one loop vertex, or at two in a row as
// where a file's points merge there, also with the loop starting between the two): the face keeps
// the sector, with the loop as its only rim.
TEST(FacetDelaunay, ConeSectorThroughItsApex) {
  const double R = 2, angle = 0.5, h = R / std::tan(angle), theta = 2.0;
  const double sector = theta / 2 * R * std::sqrt(R * R + h * h);
  const struct {
    double tol;
    int apexNodes;
    bool startInApexRun;
  } rows[] = {{1e-2, 1, false}, {2e-3, 1, false}, {1e-2, 2, false}, {1e-2, 2, true}};
  for (const auto& [tol, apexNodes, startInApexRun] : rows) {
    SCOPED_TRACE(tol);
    SCOPED_TRACE(apexNodes);
    SCOPED_TRACE(startInApexRun);
    Solid s(tol);
    auto at = [&](double f, double t) { return s.vert({f * R * std::cos(t), f * R * std::sin(t), -h * (1 - f)}); };
    const int n = 64;
    Ids loop{at(0, 0)};
    if (apexNodes == 2) loop.push_back(at(1e-10, theta));
    for (int i = 1; i < n; ++i) loop.push_back(at(static_cast<double>(i) / n, theta));
    for (int i = 0; i <= n; ++i) loop.push_back(at(1, theta * (n - i) / n));
    for (int i = n - 1; i > 0; --i) loop.push_back(at(static_cast<double>(i) / n, 0));
    if (startInApexRun) std::rotate(loop.begin(), loop.begin() + 1, loop.end());
    ASSERT_TRUE(s.face(new VornConicalSurface(placedAt(0, 0, 0), R, angle, 1e-9), {loop}));
    const std::vector<int32_t> rim = expect_single_rim(s.mesh);
    EXPECT_EQ(std::set<int32_t>(rim.begin(), rim.end()), std::set<int32_t>(loop.begin(), loop.end()));
    double area = 0;
    test_mesh_volume_area(s.mesh, nullptr, &area);
    EXPECT_NEAR(area, sector, sector * 2 * tol / R);
    EXPECT_LE(s.worstVertex, tol);
  }
}

// A torus without loops is bounded by its parameter rectangle: corners in turn from (u-min, v-min)
// counterclockwise, the v-max side running the v-min side's parameters backwards and the u-min
// side the u-max side's; a straight side of a plane needs only its middle.
TEST(FacetDelaunay, ParameterBoundsRunTheCornersAndMirrorTheirSides) {
  Solid s(1e-2);
  auto* torus = new VornToroidalSurface(placedAt(0, 0, 0), 3, 1, 1e-9);
  const double u0 = torus->getUMin(), u1 = torus->getUMax(), v0 = torus->getVMin(), v1 = torus->getVMax();
  ASSERT_TRUE(s.face(torus, {}));
  std::vector<std::array<double, 2>> pts;
  for (size_t k = 0; k + 1 < s.uvPolygon.size(); k += 2) pts.push_back({s.uvPolygon[k], s.uvPolygon[k + 1]});
  const std::array<double, 2> corners[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  std::vector<size_t> at;
  for (const auto& c : corners) at.push_back(std::find(pts.begin(), pts.end(), c) - pts.begin());
  ASSERT_EQ(at[0], 0u);
  for (int c = 1; c < 4; ++c) ASSERT_GT(at[c], at[c - 1] + 1);
  ASSERT_EQ(at[2] - at[1], pts.size() - at[3]);
  ASSERT_EQ(at[1] - at[0], at[3] - at[2]);
  for (size_t i = 1; i < at[1]; ++i) {
    EXPECT_EQ(pts[i][1], v0);
    EXPECT_EQ(pts[at[3] - i][0], pts[i][0]);
    EXPECT_EQ(pts[at[3] - i][1], v1);
  }
  for (size_t i = 1; i < at[2] - at[1]; ++i) {
    EXPECT_EQ(pts[at[1] + i][0], u1);
    EXPECT_EQ(pts[pts.size() - i][1], pts[at[1] + i][1]);
    EXPECT_EQ(pts[pts.size() - i][0], u0);
  }

  Solid flat(1e-2);
  auto* plane = new VornPlanarSurface(StickyPlane::kOrigin3, kX.data(), kY.data(), kZ.data());
  VornMeshFaceInput in;
  in.mesh = &flat.mesh;
  in.surface = plane;
  VornUVFaceter faceter(&in, 1);
  std::vector<VornUVNode> samples;
  const double a[2] = {0, 0}, b[2] = {4, 2};
  ASSERT_TRUE(faceter.sampleSide(&samples, a, b));
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].uv[0], 2.0);
  EXPECT_EQ(samples[0].uv[1], 1.0);
}

}  // namespace

// A cone sector whose loop runs through the apex against the face's sense seems to wind around the
// cone towards its open side: the face asks for the retry with the base sense, which keeps it.
TEST(FacetDelaunay, ConeLoopThroughItsApexTheWrongWayIsRetriedWithTheBaseSense) {
  const double R = 2, angle = 0.5, h = R / std::tan(angle), theta = 2.0;
  Solid s(1e-2);
  auto at = [&](double f, double t) { return s.vert({f * R * std::cos(t), f * R * std::sin(t), -h * (1 - f)}); };
  const int n = 32;
  Ids loop{at(0, 0)};
  for (int i = 1; i < n; ++i) loop.push_back(at(static_cast<double>(i) / n, 0));
  for (int i = 0; i <= n; ++i) loop.push_back(at(1, theta * i / n));
  for (int i = n - 1; i > 0; --i) loop.push_back(at(static_cast<double>(i) / n, theta));
  std::string text = capture_messages([&] {
    EXPECT_EQ(s.face(new VornConicalSurface(placedAt(0, 0, 0), R, angle, 1e-9), {loop}), 0);
  });
  EXPECT_NE(text.find("no pole to close it"), std::string::npos) << text;
  EXPECT_EQ(s.retry, 1);
  s.useFaceSense = 0;
  ASSERT_EQ(s.face(new VornConicalSurface(placedAt(0, 0, 0), R, angle, 1e-9), {loop}), 1);
  const std::vector<int32_t> rim = expect_single_rim(s.mesh);
  EXPECT_EQ(std::set<int32_t>(rim.begin(), rim.end()), std::set<int32_t>(loop.begin(), loop.end()));
  double area = 0;
  test_mesh_volume_area(s.mesh, nullptr, &area);
  const double sector = theta / 2 * R * std::sqrt(R * R + h * h);
  EXPECT_NEAR(area, sector, sector * 2 * 1e-2 / R);
}

// A thread keeps the buffers of the last face it faceted for its next one: a face's facets must
// not depend on what was faceted before on its thread. The same solids come out the same on a
// thread that has faceted nothing, and again after larger faces (more points, more rounds of
// refinement) and smaller ones were faceted there.
TEST(FacetDelaunay, FacetsDoNotDependOnTheFacesFacetedBeforeOnTheirThread) {
  struct Run {
    std::vector<double> vertices, normals;
    std::vector<int32_t> facets;
    bool operator==(const Run& o) const { return vertices == o.vertices && normals == o.normals && facets == o.facets; }
  };
  auto run = [](void (*build)(Solid&, double*, double*), double tol) {
    Solid s(tol);
    double volume = 0, area = 0;
    build(s, &volume, &area);
    Run r;
    r.vertices.assign(s.mesh.vertices.begin(), s.mesh.vertices.end());
    r.normals.assign(s.mesh.normals.begin(), s.mesh.normals.end());
    for (const VornMeshFacet& f : s.mesh.facets) r.facets.insert(r.facets.end(), {f.vertex[0], f.vertex[1], f.vertex[2], f.normal[0], f.normal[1], f.normal[2]});
    return r;
  };
  Run torusFirst, sphereFirst, torusAfterLarger, sphereAfterLarger, torusAfterSmaller;
  std::thread([&] {
    torusFirst = run(torusWithHole, 0.02);
    sphereFirst = run(sphereWithHoles, 0.02);
    run(fullSphere, 0.002);
    torusAfterLarger = run(torusWithHole, 0.02);
    sphereAfterLarger = run(sphereWithHoles, 0.02);
    run(plate, 0.5);
    torusAfterSmaller = run(torusWithHole, 0.02);
  }).join();
  ASSERT_GT(torusFirst.facets.size(), 0u);
  ASSERT_GT(sphereFirst.facets.size(), 0u);
  EXPECT_TRUE(torusAfterLarger == torusFirst);
  EXPECT_TRUE(sphereAfterLarger == sphereFirst);
  EXPECT_TRUE(torusAfterSmaller == torusFirst);
}
