// uv_creases: a surface's crease lines (VornSurface::creaseLines) in the plane a face is
// triangulated in, and where a triangle or a sampling cell across one is split. The points a split
// puts at a triangle's centre and the halvings of the sampling never land on such a line, so the
// triangles and cells across it never come out flat and were split on down to the tolerance (1.4
// million facets for one extruded polyline); split on the line, the facets come to meet along it.
#pragma once

#include <vector>

class VornSurface;
class VornVStretch;

// A surface's crease lines over its whole parameter range, with what repeating them a period on
// needs: read once per face (each read scans the surface's knots), each use keeping those in its box.
struct VornSurfaceCreaseLines {
  // Lines of fixed u, then of fixed v, as the surface gives them.
  std::vector<double> u, v;
  bool uClosed = false, vClosed = false;
  double uPeriod = 0.0, vPeriod = 0.0;
  explicit VornSurfaceCreaseLines(const VornSurface* surface);
};

class VornUVCreases {
public:
  // The lines inside the plane box (u-min, v-min, u-max, v-max), whose v is the stretch's image
  // (the surface's own v without one); a closed direction's lines are repeated a period on where
  // the box unrolls past it.
  void build(const VornSurfaceCreaseLines& lines, const double* box, const VornVStretch* stretch);
  bool empty() const { return u.empty() && v.empty(); }
  // The line of fixed u (axis 0) or v (axis 1) strictly between lo and hi nearest their middle,
  // into at; false when there is none.
  bool lineWithin(int axis, double lo, double hi, double* at) const;
  // When the triangle of plane points uv reaches across a line, at moves onto the middle of the
  // triangle's cut along the line nearest it (a line of fixed u before one of fixed v); answers
  // whether it moved.
  bool moveOnto(double* at, const double* const* uv) const;
  // Whether the plane points a and b lie both on one line (up to the rounding of a scale of v
  // taken back).
  bool along(const double* a, const double* b) const;
  // The points (u, v pairs) strictly between plane points a and b at which the segment from a to b
  // crosses a line, in order from a, each exactly on its line (a line it runs along is not crossed).
  void crossings(const double* a, const double* b, std::vector<double>* out) const;
  // Whether the coordinate x of axis 0 (u) or 1 (v) lies on a line, the box's own sides counted
  // where a line runs along them (a creased seam).
  bool on(int axis, double x) const;
  // The line of the axis within reach of x (either way), into at; false when there is none.
  bool lineNear(int axis, double x, double reach, double* at) const;
  // The lines of fixed u (axis 0) or v (axis 1), increasing.
  const std::vector<double>& lines(int axis) const { return axis == 0 ? u : v; }

private:
  // Lines of fixed u, then of fixed v, increasing.
  std::vector<double> u, v;
  // Within this of a line a coordinate lies on it, per axis.
  double slack[2] = {0.0, 0.0};
  // The box's sides (u-min, v-min, u-max, v-max) and whether a line runs along each.
  double side[4] = {0.0, 0.0, 0.0, 0.0};
  bool sideOn[4] = {false, false, false, false};
};
