// uv_stretch: the map of v into the plane a face is triangulated in. The Delaunay test of that
// plane only makes well-shaped facets where the sampling cells come out near square in it, and on
// most curved surfaces the cells' shape changes across the face (a torus needs cells several times
// narrower in u on its outer rim than on its inner one). So v is stretched band by band, each band
// by the sides of the cells sampled in it: a monotone, continuous, piecewise-linear map of v alone,
// which keeps lines of one v (and of one u) straight, gives copies of a point on a seam the same
// image and keeps the triangles' turn.
#pragma once

#include <cstdint>
#include <vector>

class VornVStretch {
public:
  // How many bands a face whose finest sampled cells lie in this many rows is stretched in.
  static int bandsFor(uint64_t rows);
  // v times factor (positive) everywhere.
  void setLinear(double factor);
  // Bands across [v0, v1], each stretched by the geometric mean of its cells' width over height
  // (sides: u side, v side per cell; at: u, v of each cell's centre), bands without cells from their
  // neighbours, neighbours eased towards each other; the whole map by fallback where no cell is
  // usable. bands: how many (at least one).
  void build(double v0, double v1, int bands, const std::vector<double>& at, const std::vector<double>& sides,
             double fallback);
  // The image of v; outside [v0, v1] the end bands go on straight.
  double forward(double v) const;
  // The v whose image is w (the ends of the range map back exactly).
  double back(double w) const;
  // How much the map stretches v at v.
  double slopeAt(double v) const;
  // Image of the range's ends.
  double lowImage() const { return image.front(); }
  double highImage() const { return image.back(); }
  bool linear() const { return slope.size() == 1; }

private:
  // v times factor, the range's ends at low and high.
  void linearOver(double low, double high, double factor);
  int bandOf(double v) const;
  // Fills guide: per equal step of the image, the band its start lies in.
  void makeGuide();
  double v0 = 0.0, v1 = 1.0, step = 1.0;
  // image[b]: where band b starts; one more than the bands, the last the image of v1.
  std::vector<double> image{0.0, 1.0};
  std::vector<double> slope{1.0};
  std::vector<uint32_t> guide{0};
  double guideScale = 1.0;
};
