// uv_chord_clearance: how near interior samples may lie to the loops' chords. A loop's link is a
// chord of its curve and sags below the surface by up to the tolerance; a sample on the surface
// closer beside it than that sag makes a triangle with the link that stands steeply off the
// surface. Where the same link bounds the face on both sides (a seam), the two such triangles lie
// folded against each other. The clearance is asked in space, against each link's own sag at the
// sample's foot on it, so links that follow their surface closely keep every sample.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class VornChordClearance {
public:
  // Forgets the links of the face before.
  void clear();
  // A link from plane point a to b, its ends pa and pb in space, its middle `sag` off the surface.
  // Links that do not sag, or have no length in space or in the plane, are not kept.
  void add(const double* a, const double* b, const double* pa, const double* pb, double sag);
  // The farthest in the plane a sample can lie from the loops and still be too near a link: a
  // sample farther away, or a face whose samples keep at least this clearance anyway, needs no
  // further test.
  double reach() const { return most; }
  // The farthest in space a sample can lie from a link and still be too near it.
  double spaceReach() const;
  // False when a sample at least `clearance` from the loops in space is clear of every link, however
  // near them it lies in the plane.
  bool mayReach(double clearance) const { return clearance < spaceReach(); }
  // True when p, the surface point of the plane point uv, lies nearer a link's chord than twice the
  // link's sag at p's foot on it (the sag taken as a parabola along the link).
  bool tooNear(const double* uv, const double* p) const { return sagNear(uv, p) > 0.0; }
  // The largest sag of the links p lies too near (as tooNear asks), 0 when it is clear of them all.
  double sagNear(const double* uv, const double* p) const;

private:
  struct Link {
    double pa[3], pb[3];
    double sag;
  };
  // Files the links in square cells of the plane as wide as the reach, on first use.
  void index() const;
  uint64_t cellKey(double u, double v) const;

  std::vector<Link> links;
  std::vector<std::pair<double, double>> planeEnds;  // per link: a, then b
  double most = 0.0;
  double mostSag = 0.0;
  mutable double cell = 0.0;
  // (cell key, link) pairs, sorted by key: a link is filed in every cell within the reach of it.
  mutable std::vector<std::pair<uint64_t, uint32_t>> filed;
  mutable bool indexed = false;
};
