// uv_stretch: a monotone piecewise-linear map of v, band by band from the sampling cells' shapes.
#include "vorn/mesh/uv/uv_stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Neighbouring bands are eased towards each other this many times (weights 1, 2, 1), so the
// stretch changes gently across the face: a boundary segment across several bands stays near
// straight in the plane, and triangles across a band's edge stay near the shape of their cells.
constexpr int kEasings = 2;
// Each band is about this many rows of the finest cells high (so it sees enough cells to judge
// their shape), and there are at most this many bands.
constexpr uint64_t kRowsPerBand = 4;
constexpr uint64_t kMaxBands = 256;

}  // namespace

int VornVStretch::bandsFor(uint64_t rows) {
  return static_cast<int>(std::min(kMaxBands, std::max<uint64_t>(1, rows / kRowsPerBand)));
}

void VornVStretch::setLinear(double factor) { linearOver(0.0, 1.0, factor); }

void VornVStretch::linearOver(double low, double high, double factor) {
  v0 = low, v1 = high, step = high - low;
  image.assign({low * factor, high * factor});
  slope.assign(1, factor);
  makeGuide();
}

void VornVStretch::build(double low, double high, int bands, const std::vector<double>& at,
                         const std::vector<double>& sides, double fallback) {
  const size_t cells = std::min(at.size(), sides.size()) / 2;
  if (!(fallback > 0) || !std::isfinite(fallback)) fallback = 1.0;
  if (!(high > low) || !std::isfinite(high - low) || bands < 1) return setLinear(fallback);
  const size_t n = static_cast<size_t>(bands);
  const double width = (high - low) / static_cast<double>(n);
  std::vector<double> sum(n, 0.0), logSlope(n, 0.0);
  std::vector<uint32_t> count(n, 0);
  for (size_t k = 0; k < cells; ++k) {
    const double su = sides[2 * k], sv = sides[2 * k + 1];
    if (!(su > 0) || !(sv > 0)) continue;
    const double s = std::log(su / sv);
    if (!std::isfinite(s)) continue;
    const double place = (at[2 * k + 1] - low) / width;
    if (!(place >= 0)) continue;
    const size_t b = std::min(n - 1, static_cast<size_t>(place));
    sum[b] += s;
    ++count[b];
  }
  // Bands without cells take the stretch of their nearest neighbours with cells, in between
  // linearly.
  size_t previous = n;
  for (size_t b = 0; b < n; ++b) {
    if (!count[b]) continue;
    logSlope[b] = sum[b] / count[b];
    if (previous == n) {
      for (size_t q = 0; q < b; ++q) logSlope[q] = logSlope[b];
    } else {
      for (size_t q = previous + 1; q < b; ++q) {
        const double f = static_cast<double>(q - previous) / static_cast<double>(b - previous);
        logSlope[q] = (1 - f) * logSlope[previous] + f * logSlope[b];
      }
    }
    previous = b;
  }
  if (previous == n) return linearOver(low, high, fallback);
  for (size_t q = previous + 1; q < n; ++q) logSlope[q] = logSlope[previous];
  std::vector<double> eased(n);
  for (int e = 0; e < kEasings && n > 1; ++e) {
    for (size_t b = 0; b < n; ++b) {
      const double l = logSlope[b > 0 ? b - 1 : b], r = logSlope[b + 1 < n ? b + 1 : b];
      eased[b] = 0.25 * (l + 2 * logSlope[b] + r);
    }
    logSlope.swap(eased);
  }
  v0 = low, v1 = high, step = width;
  slope.resize(n);
  image.resize(n + 1);
  // The image starts where the whole-face stretch would put it, so its numbers keep the size of
  // the parameters'.
  image[0] = low * fallback;
  for (size_t b = 0; b < n; ++b) {
    slope[b] = std::exp(logSlope[b]);
    image[b + 1] = image[b] + slope[b] * width;
  }
  makeGuide();
}

void VornVStretch::makeGuide() {
  const size_t n = slope.size();
  guideScale = static_cast<double>(n) / (image.back() - image.front());
  guide.assign(n, 0);
  size_t b = 0;
  for (size_t k = 0; k < n; ++k) {
    const double w = image.front() + static_cast<double>(k) / guideScale;
    while (b + 1 < n && image[b + 1] <= w) ++b;
    guide[k] = static_cast<uint32_t>(b);
  }
}

int VornVStretch::bandOf(double v) const {
  const double place = std::floor((v - v0) / step);
  const int last = static_cast<int>(slope.size()) - 1;
  if (!(place > 0)) return 0;
  return place >= last ? last : static_cast<int>(place);
}

double VornVStretch::forward(double v) const {
  if (v == v0) return image.front();
  if (v == v1) return image.back();
  const int b = bandOf(v);
  return image[static_cast<size_t>(b)] + slope[static_cast<size_t>(b)] * (v - (v0 + b * step));
}

double VornVStretch::back(double w) const {
  if (w == image.front()) return v0;
  if (w == image.back()) return v1;
  // The band whose image holds w: the last whose start is at or below it (the end bands go on).
  // The guide gives the band at the start of w's equal step of the image; the bands' slopes differ
  // little between neighbours, so a few steps on reach w's.
  const size_t last = slope.size() - 1;
  const double place = (w - image.front()) * guideScale;
  size_t b = place > 0 ? guide[std::min(last, static_cast<size_t>(place))] : 0;
  while (b < last && image[b + 1] <= w) ++b;
  return v0 + static_cast<double>(b) * step + (w - image[b]) / slope[b];
}

double VornVStretch::slopeAt(double v) const { return slope[static_cast<size_t>(bandOf(v))]; }
