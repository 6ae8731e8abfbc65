// VornUVPolygonGrid: the segments of a face's parameter polygons in the cells of a uniform grid, so
// inside tests and boundary distances of many points do not each walk every segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct VornUVLoop;

class VornUVPolygonGrid {
public:
  // Takes the closed polygons' segments; distances measure v multiplied by vScale (positive).
  void build(const std::vector<VornUVLoop>& polygons, double vScale);
  // Even-odd rule over all polygons with a ray towards larger u (a point on a segment may go
  // either way, as with the plain test).
  bool contains(double u, double v) const;
  // Distance from (u, v) to the nearest segment in the (u, v * vScale) metric; 1e300 without any.
  // Past limit the search stops: a distance of at least limit is then answered by some value not
  // below it, so a caller that only compares with limit pays for the cells within it.
  double distance(double u, double v, double limit = 1e300) const;
  // Whether distance(u, v, limit) <= limit: the search stops at the first segment within limit
  // instead of looking on for a nearer one.
  bool within(double u, double v, double limit) const;

  // What the cells list: segment listings in all, and the most in one cell (what a point measured
  // there may have to walk).
  size_t listings() const { return cellSegments.size(); }
  size_t mostInOneCell() const;

private:
  // The rings of cells around (u, v) that can hold a segment within limit of it, nearest first;
  // visit(d2) gets each listed segment's squared distance and answers whether to stop.
  template <class Visit>
  void walkRings(double u, double v, double limit, Visit visit) const;
  struct Segment {
    double ax, ay, bx, by;
  };
  int column(double u) const;
  int row(double v) const;
  // A segment in the scaled metric: its start, direction and squared length, fixed when built
  // rather than worked out again for every point measured.
  struct ScaledSegment {
    double ax, ay, dx, dy, l2;
  };
  // Squared distance in the scaled metric from (u, y), y the scaled v.
  static double segmentDistance(const ScaledSegment& s, double u, double y);

  std::vector<Segment> segments;
  std::vector<ScaledSegment> scaled;
  // Segment indices per cell, row after row: cell c holds cellSegments[cellStart[c] .. cellStart[c + 1]).
  std::vector<uint32_t> cellStart, cellSegments;
  // Per cell, the first column at or after it in its row whose cell lists a segment (nu: none), and
  // the last at or before it (-1: none), so that a search over many empty cells steps over them.
  std::vector<int> filledFrom, filledTo;
  // Inside tests look only at the segments that span the level of their point: the v range is cut
  // into slabs, each listing the segments (not level ones) reaching into it. Square cells would
  // make a point pass every segment of a boundary row of cells.
  void buildSlabs(double lo, double hi);
  int slab(double v) const;
  std::vector<uint32_t> slabStart, slabSegments;
  double slab0 = 0.0, slabHeight = 1.0;
  int slabCount = 0;
  double u0 = 0.0, v0 = 0.0, cellU = 1.0, cellV = 1.0, vScale = 1.0;
  int nu = 0, nv = 0;
};
