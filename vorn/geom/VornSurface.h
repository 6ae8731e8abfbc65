// VornSurface: the parametric surface the faceter works on, its point-to-parameter solvers, and the
// helpers the surface classes share (seam rule, finite-difference normal).
//
// Parameters are (u, v) pairs of reals, angles in radians. DBL_MIN in a bound means the direction is
// unbounded there; in a (u, v) result it means that parameter is undetermined (a pole, an apex, a
// point on an axis). Sides of the parameter rectangle are bits: 1 u = u-min, 2 u = u-max,
// 4 v = v-min, 8 v = v-max; seam crossings use the same bits (1/2 across the u seam downward/upward,
// 4/8 across the v seam). Surfaces and solvers are plain objects deleted through their destructors.
#pragma once

#include <cmath>
#include <vector>

#include "vorn/geom/reals.h"

class VornSurfaceSolver;

// Side bits of the parameter rectangle.
constexpr int kVornSideUMin = 1;
constexpr int kVornSideUMax = 2;
constexpr int kVornSideVMin = 4;
constexpr int kVornSideVMax = 8;

// A patch [u0, u1] x [v0, v1] of a surface whose lines of fixed u and of fixed v are circles, in
// closed form (VornSurface::arcPatch). Its midlines run through its middle point, 0 along u at the
// middle v, 1 along v at the middle u: chord is the distance between a midline's ends and
// turnCosine the cosine of the angle between its two halves' chords. centreGap is the distance of
// the middle point from the mean of the four corners. stray bounds how far evaluated points lie
// from where these figures put them (their rounding, and a placement keeping distances only
// to 1e-12): a figure nearer a limit than that does not say how the evaluated points compare.
struct VornArcPatch {
  double chord[2], turnCosine[2];
  double centreGap;
  double stray;
};

class VornSurface {
public:
  virtual ~VornSurface() = default;

  virtual bool hasUMin() const = 0;
  virtual bool hasUMax() const = 0;
  virtual bool hasVMin() const = 0;
  virtual bool hasVMax() const = 0;
  // All four bounds exist.
  virtual bool isBounded() const;
  // Bounds; DBL_MIN when unbounded.
  virtual double getUMin() const = 0;
  virtual double getVMin() const = 0;
  virtual double getUMax() const = 0;
  virtual double getVMax() const = 0;
  // The point at uv (2 reals) into out (3 reals); false on failure.
  virtual bool eval(double* out, const double* uv) const = 0;
  // The unit normal at uv (the plane answers its normal as stored); false when there is none.
  virtual bool evalNormal(double* out, const double* uv) const = 0;
  // eval and evalNormal at the same uv, for surfaces that share work between them: the point into
  // point, false when eval fails; the normal into normal with *hasNormal telling whether there is one.
  virtual bool evalPointNormal(double* point, double* normal, bool* hasNormal, const double* uv) const {
    if (!eval(point, uv)) return false;
    *hasNormal = evalNormal(normal, uv);
    return true;
  }
  // The unit normal at uv where the surface point there is known (point: eval's answer at uv, or a
  // vertex within the tolerance of it): a sphere, torus, cylinder or cone takes its normal from the
  // point without the trigonometry of uv. False when there is none.
  virtual bool evalNormalAtPoint(double* normal, const double* point, const double* uv) const {
    (void)point;
    return evalNormal(normal, uv);
  }
  // The points strictly between uvStart and uvEnd at uvStart + k (uvEnd - uvStart) / divisions,
  // k = 1 .. divisions - 1, each exactly as eval answers it, into points (3 reals each): how many
  // evaluated before the first that failed. Surfaces whose iso-lines share an angle's sine and
  // cosine along them answer those once.
  virtual int evalIsoPoints(double* points, const double* uvStart, const double* uvEnd, int divisions) const;
  // Where the iso-line from uvStart to uvEnd is an arc of a circle in space (a sphere's or a
  // torus's, in a placement that keeps distances), the circle's radius and the angle the line
  // turns through: where its points lie off their chord then follows without evaluating them.
  // False, with nothing written, for any other line or surface.
  virtual bool isoArc(const double* uvStart, const double* uvEnd, double* radius, double* angle) const {
    (void)uvStart, (void)uvEnd, (void)radius, (void)angle;
    return false;
  }
  // The patch box (u0, v0, u1, v1) in closed form (VornArcPatch), for a surface whose iso-lines
  // are circles (a sphere, a torus, in a placement that keeps distances) and whose every point
  // evaluates. False, with nothing written, for any other surface.
  virtual bool arcPatch(const double* box, VornArcPatch* patch) const {
    (void)box, (void)patch;
    return false;
  }
  // True when a box of parameters moved along u maps to the same piece of surface moved rigidly
  // (a surface turned about an axis as u runs, in a placement that keeps distances): what is
  // measured of a box then holds for every box of the same v range and u width.
  virtual bool turnsAlongU() const { return false; }
  // A new solver for this surface, owned by the caller; null when none can be made.
  virtual VornSurfaceSolver* makeSolver(double tol) const = 0;
  // True when the whole side maps to one point.
  virtual bool isSingularity(int side, double tol) const = 0;
  // The parameters of a side, the free one DBL_MIN: side 1 (u-min, DBL_MIN), 2 (u-max, DBL_MIN),
  // 4 (DBL_MIN, v-min), 8 (DBL_MIN, v-max); other sides write nothing.
  virtual void getSideParam(double* out, int side) const;
  // True when the patch-subdivision faceter may be used (spline surfaces only).
  virtual bool usePatchFaceting() const { return false; }
  // The lines of fixed u and of fixed v inside the surface's range across which its tangent plane
  // may turn at once (a corner of a swept profile, a spline knot of full multiplicity), each list
  // increasing and emptied first: none by default.
  virtual void creaseLines(std::vector<double>* u, std::vector<double>* v) const;
  // Seam bits of the shortest way from uv1 to uv2; tol is not used.
  virtual int seamCrossing(const double* uv1, const double* uv2, double tol) const = 0;
  virtual bool isUClosed() const = 0;
  virtual bool isVClosed() const = 0;
  // The distance from point to the whole surface where it has a closed form (a sphere, a ring
  // torus, a cylinder in an orthonormal placement): facet checks then need no projection. False
  // when there is none; dist is then untouched.
  virtual bool closedFormDistance(const double* point, double* dist) const {
    (void)point, (void)dist;
    return false;
  }
  // The same for count points (x, y, z each) into dists, in one call: a facet check measures four
  // points at once, and a call per point was a large share of its cost. False, with dists
  // untouched, when there is no closed form.
  virtual bool closedFormDistances(const double* points, int count, double* dists) const {
    (void)points, (void)count, (void)dists;
    return false;
  }

  bool evalUV(double* out, double u, double v) const {
    const double uv[2] = {u, v};
    return eval(out, uv);
  }
  bool evalNormalUV(double* out, double u, double v) const {
    const double uv[2] = {u, v};
    return evalNormal(out, uv);
  }
};

// A surface with a closed-form point inversion; its makeSolver answers a VornGenericSolver.
class VornSurfaceWithSolver : public VornSurface {
public:
  VornSurfaceSolver* makeSolver(double tol) const override;
  // (u, v) of the surface point corresponding to point, and the distance between them (not written
  // where a class says so, e.g. at a pole); false on failure.
  virtual bool solve(double* uv, double* dist, const double* point, double tol) const = 0;
};

// Maps 3D points to (u, v) on one surface. A solver is used by one thread at a time.
class VornSurfaceSolver {
public:
  virtual ~VornSurfaceSolver() = default;
  virtual bool solve(double* uv, double* dist, const double* point) = 0;
  // The same, from a start (u, v) when start is not null.
  virtual bool solveFrom(double* uv, double* dist, const double* point, const double* start) = 0;
  // False when the last successful solve only found the closest point, farther than the solver's
  // tolerance (dist then holds that distance); the caller decides whether to use it.
  virtual bool lastMetTolerance() const { return true; }
};

// Calls the closed-form solve of its surface (not owned) with its tolerance.
class VornGenericSolver : public VornSurfaceSolver {
public:
  VornGenericSolver(const VornSurfaceWithSolver* surface, double tol) : tolerance(tol), surface(surface) {}
  bool solve(double* uv, double* dist, const double* point) override;
  bool solveFrom(double* uv, double* dist, const double* point, const double* start) override;

  double tolerance;
  const VornSurfaceWithSolver* surface;
};

// The shared constant true answer of slot tables.
int vorn_return_one();

// Seam rule in one closed direction with bounds lo, hi for values a (from) and b (to): 0 when the
// direct way is shortest, else 1 (downward through lo) or 2 (upward through hi).
int vorn_seam_rule(double lo, double hi, double a, double b);
// The seam rule in u (bits 1, 2; 0 when either u is DBL_MIN) and, when withV, in v (bits 4, 8; 0
// when either v is DBL_MIN), combined.
int vorn_seam_crossing(const VornSurface& surface, const double* uv1, const double* uv2, bool inU, bool inV);

// For an override of evalIsoPoints: the parameter that varies along the line from uvStart to
// uvEnd (0 u, 1 v; -1 when both do), the step of each into step (2 reals) and the fixed one's value
// into fixed, both as the generic evaluation computes them. Inline: a patch tree asks for it on
// every side it checks.
inline int vorn_iso_direction(const double* uvStart, const double* uvEnd, int divisions, double* step, double* fixed) {
  step[0] = (uvEnd[0] - uvStart[0]) / divisions;
  step[1] = (uvEnd[1] - uvStart[1]) / divisions;
  // start + k * 0 is start + 0 for every k (which turns a -0 into 0).
  if (step[0] == 0.0) return *fixed = uvStart[0] + step[0], 1;
  if (step[1] == 0.0) return *fixed = uvStart[1] + step[1], 0;
  return -1;
}

// The unit direction at longitude u and latitude v in a placement's axes (column-major 4x4 `e`): the outward
// normal of a sphere, and of a torus's tube, at (u, v).
void vorn_placement_sphere_direction(double* out, const double* e, double u, double v);

// True when a placement's axes (column-major 4x4 `e`) are orthonormal, so that distances in its
// frame are distances in space (not so in a scaled frame).
bool vorn_placement_is_rigid(const double* e);
// point in the frame of a placement whose axes are orthonormal (inline: facet checks call it for
// every triangle's centre and sides).
inline void vorn_placement_local_point(double* local, const double* e, const double* point) {
  const double d[3] = {point[0] - e[12], point[1] - e[13], point[2] - e[14]};
  for (int i = 0; i < 3; ++i) local[i] = d[0] * e[4 * i] + d[1] * e[4 * i + 1] + d[2] * e[4 * i + 2];
}

// The offset of point from the z axis of a placement whose axes are orthonormal (perpendicular to
// that axis, in space) into radial, and its length answered: what a cylinder's or a torus's normal
// at a known point starts from.
inline double vorn_placement_axis_offset(double* radial, const double* e, const double* point) {
  const double d[3] = {point[0] - e[12], point[1] - e[13], point[2] - e[14]};
  const double z = d[0] * e[8] + d[1] * e[9] + d[2] * e[10];
  for (int k = 0; k < 3; ++k) radial[k] = d[k] - z * e[8 + k];
  return std::sqrt(radial[0] * radial[0] + radial[1] * radial[1] + radial[2] * radial[2]);
}

// Normal from finite differences of eval, stepping across closed directions and clamping at open
// bounds; reports an error and answers false when a difference cannot be formed.
bool vorn_surface_fd_normal(const VornSurface& surface, double* out, const double* uv, bool uClosed,
                            bool vClosed);
