// VornUVFaceter's boundary from the surface's parameter bounds, and sides of them sampled to the
// chord tolerance.
#include "vorn/mesh/uv/VornUVFaceter.h"

#include <algorithm>
#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornString.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/points.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/uv/uv_faceter_shared.h"
#include "vorn/mesh/uv/uv_sampling.h"

namespace {

// Halvings of a parameter side are bounded so a surface that never meets the tolerance (a kink, a
// bad evaluation) still ends.
constexpr int kMaxSideDepth = 40;
// A face that is its surface's whole range is foreseen before its sides are sampled when its
// diagonal alone needs this many samples: the sides and the cells of a huge surface would take
// seconds and gigabytes before the sampling's own look ahead.
constexpr double kForeseenDiagonalSamples = 256.0;

}  // namespace

// No outer loop: the boundary runs along the parameter bounds; sides that close share vertices,
// singular sides are one vertex, open sides have their own.
bool VornUVFaceter::boundaryFromParameterBounds(std::vector<VornUVLoop>* holes, const double* cut) {
  if (!surface->isBounded()) {
    VornString name;
    if (input->builder) mesh->getFaceName(&name, input->builder->info->faceIndex);
    const char* text = name.text() ? name.text() : "";
    if (text[0] == '#') vorn_warning(vorn_errors(), "Have unbounded face on infinite surface: %s", text);
    else vorn_warning(vorn_errors(), "Have unbounded face on infinite surface (no STEP object)");
    return fail("unbounded face on an infinite surface");
  }
  double lo[2] = {surface->getUMin(), surface->getVMin()};
  double hi[2] = {surface->getUMax(), surface->getVMax()};
  for (int a = 0; a < 2; ++a) {
    if (period[a] > 0) {
      lo[a] = cut[a];
      hi[a] = lo[a] + period[a];
    }
  }
  if (!boundsFitFace(*holes, lo, hi)) return fail(kNeedsMoreSamples);
  // Corners, counter-clockwise: (lo,lo) (hi,lo) (hi,hi) (lo,hi); sides 4, 2, 8, 1 in that order.
  const double corner[4][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}};
  const int sideOf[4] = {kVornSideVMin, kVornSideUMax, kVornSideVMax, kVornSideUMin};
  bool singular[4];
  int32_t poleVertex[4] = {-1, -1, -1, -1};
  for (int s = 0; s < 4; ++s) {
    singular[s] = surface->isSingularity(sideOf[s], tol);
    if (singular[s]) poleVertex[s] = newVertex(corner[s]);
  }
  // Corner vertices: a corner on a singular side is its pole; corners of closed directions are
  // shared; where the sides do not meet (an open direction) each corner is its own vertex.
  int32_t cornerVertex[4];
  for (int c = 0; c < 4; ++c) {
    const int before = (c + 3) % 4;  // side ending at corner c
    if (singular[c]) cornerVertex[c] = poleVertex[c];
    else if (singular[before]) cornerVertex[c] = poleVertex[before];
    else cornerVertex[c] = -2;
  }
  for (int c = 0; c < 4; ++c) {
    if (cornerVertex[c] != -2) continue;
    const int utwin = (c == 0 ? 1 : c == 1 ? 0 : c == 2 ? 3 : 2);
    if (period[0] > 0 && cornerVertex[utwin] >= 0) {
      cornerVertex[c] = cornerVertex[utwin];
      continue;
    }
    const int vtwin = (c == 0 ? 3 : c == 3 ? 0 : c == 1 ? 2 : 1);
    if (period[1] > 0 && cornerVertex[vtwin] >= 0) {
      cornerVertex[c] = cornerVertex[vtwin];
      continue;
    }
    if (period[0] > 0 && period[1] > 0 && cornerVertex[(c + 2) % 4] >= 0) {
      cornerVertex[c] = cornerVertex[(c + 2) % 4];
      continue;
    }
    cornerVertex[c] = newVertex(corner[c]);
  }
  VornUVLoop outer;
  // Side 8 runs side 4's samples backwards when v closes, side 1 side 2's when u closes.
  std::vector<VornUVNode> samples[4];
  for (int s = 0; s < 4; ++s) {
    VornUVNode n;
    n.uv[0] = corner[s][0];
    n.uv[1] = corner[s][1];
    n.vertex = cornerVertex[s];
    outer.nodes.push_back(n);
    const double* a = corner[s];
    const double* b = corner[(s + 1) % 4];
    // A singular side is one constrained edge between the pole's two points: the triangles on
    // it collapse and drop out, those beside it fan around the pole.
    if (singular[s]) continue;
    const int twin = s - 2;
    const bool closes = twin >= 0 && period[(s == 2) ? 1 : 0] > 0 && !singular[twin];
    if (closes) {
      const int fixed = (s == 2) ? 1 : 0;
      for (auto it = samples[twin].rbegin(); it != samples[twin].rend(); ++it) {
        VornUVNode m = *it;
        m.uv[fixed] = a[fixed];
        outer.nodes.push_back(m);
      }
      continue;
    }
    if (!sampleSide(&samples[s], a, b)) {
      if (sideTooLong || samples[s].size() >= kMaxSamples) return fail(kNeedsMoreSamples);
      return fail("a parameter side of the surface cannot be sampled");
    }
    outer.nodes.insert(outer.nodes.end(), samples[s].begin(), samples[s].end());
  }
  polys.push_back(outer);
  return keepHoles(holes);
}

bool VornUVFaceter::boundsFitFace(const std::vector<VornUVLoop>& holes, const double* lo, const double* hi) {
  if (!holes.empty() || mesh->options.sampling != 1) return true;
  double pa[3], pm[3], pb[3];
  const double a[2] = {lo[0], lo[1]}, m[2] = {0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1])}, b[2] = {hi[0], hi[1]};
  if (!surface->eval(pa, a) || !surface->eval(pm, m) || !surface->eval(pb, b)) return true;
  if (spanSamplesAtLeast(a, pa, m, pm) + spanSamplesAtLeast(m, pm, b, pb) < kForeseenDiagonalSamples) return true;
  VornUVSampler look(surface, tol, mesh->options.normalCosine);
  look.maxSamples = static_cast<uint64_t>(kMaxRefinePoints);
  const double box[4] = {lo[0], lo[1], hi[0], hi[1]};
  return look.foresees(box);
}

bool VornUVFaceter::chordFits(const double* ea, const double* eb, const double* em) const {
  for (int k = 0; k < 3; ++k) {
    if (em[k] < std::min(ea[k], eb[k]) - tol || em[k] > std::max(ea[k], eb[k]) + tol) return false;
  }
  double d[3], w[3];
  vorn_vec3_diff(d, eb, ea);
  vorn_vec3_diff(w, em, ea);
  const double dd = vorn_vec3_dot(d, d);
  const double t = dd > 0 ? vorn_vec3_dot(w, d) / dd : 0.0;
  if (t < 0.0 || t > 1.0) return false;
  const double foot[3] = {ea[0] + t * d[0], ea[1] + t * d[1], ea[2] + t * d[2]};
  return vorn_pt3_distance(foot, em) < tol;
}

bool VornUVFaceter::sampleSideSpan(std::vector<VornUVNode>* out, const double* a, const double* pa, const double* b,
                                   const double* pb, int depth) {
  if (depth > kMaxSideDepth || out->size() >= kMaxSamples) return false;
  const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
  double pm[3];
  if (!surface->eval(pm, m)) return false;
  if (chordFits(pa, pb, pm)) return true;
  if (!sampleSideSpan(out, a, pa, m, pm, depth + 1)) return false;
  VornUVNode node;
  node.uv[0] = m[0];
  node.uv[1] = m[1];
  node.vertex = mesh->addVertex(pm);
  out->push_back(node);
  return sampleSideSpan(out, m, pm, b, pb, depth + 1);
}

double VornUVFaceter::spanSamplesAtLeast(const double* a, const double* pa, const double* b, const double* pb) const {
  const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
  double pm[3];
  if (!surface->eval(pm, m)) return 0.0;
  return std::sqrt(vorn_pt3_segment_distance(pm, pa, pb) / tol);
}

bool VornUVFaceter::sampleSide(std::vector<VornUVNode>* out, const double* a, const double* b) {
  double pa[3], pb[3], pm[3];
  const double m[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
  if (!surface->eval(pa, a) || !surface->eval(pb, b) || !surface->eval(pm, m)) return false;
  out->clear();
  sideTooLong = spanSamplesAtLeast(a, pa, m, pm) + spanSamplesAtLeast(m, pm, b, pb) > static_cast<double>(kMaxSamples);
  if (sideTooLong) return false;
  if (!sampleSideSpan(out, a, pa, m, pm, 1)) return false;
  VornUVNode node;
  node.uv[0] = m[0];
  node.uv[1] = m[1];
  node.vertex = mesh->addVertex(pm);
  out->push_back(node);
  return sampleSideSpan(out, m, pm, b, pb, 1);
}
