// Sampling mesh edges into vertices at the chord tolerance, with turn-based refinement.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornString.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/points.h"
#include "vorn/geom/segment3.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// Halving a span of a continuous curve ends with a chord below the tolerance; a curve that jumps
// would not, so the halving stops at this depth (a span 2^-40 of the original).
constexpr int kMaxRefineDepth = 40;

// The depth alone still lets a curve that turns everywhere (a pole far beyond the rest of the model)
// ask for 2^40 points; no edge of a part needs more than this many.
constexpr uint32_t kMaxRefinedPoints = 1u << 18;

// True when the span [a, b] must be split: its chord is at least tol long and its halves turn by
// more than the angle of cosineLimit. m receives the middle parameter. (Neighbouring chords then turn
// by up to about twice that angle: holding the halves to half the angle adds points at the corners
// of triangular spline patches that the parameter-space faceter cannot yet place.)
bool needs_split(VornMeshEdge* edge, double a, double b, double tol, double cosineLimit, double* m) {
  double pa[3], pb[3], pm[3];
  if (!vorn_curve_eval(&edge->curve, pa, a) || !vorn_curve_eval(&edge->curve, pb, b)) return false;
  if (vorn_pt3_distance(pa, pb) < tol) return false;
  *m = (a + b) * 0.5;
  if (!vorn_curve_eval(&edge->curve, pm, *m)) return false;
  double d1[3], d2[3];
  vorn_vec3_diff(d1, pm, pa);
  vorn_vec3_diff(d2, pb, pm);
  vorn_vec3_normalize(d1, d1);
  vorn_vec3_normalize(d2, d2);
  return vorn_vec3_dot(d1, d2) < cosineLimit;
}

// The edge as a message names it: its name in the model, else where its vertices lie (an edge of
// no model object, or of a mesh that names nothing, would otherwise read "Edge : ...").
void edge_label(VornMesh* mesh, VornMeshEdge* edge, int32_t index, VornString* name) {
  mesh->getEdgeName(name, index);
  if (!name->isEmpty() || edge->start < 0) return;
  double a[3], b[3];
  mesh->getVertex(a, edge->start);
  if (edge->end < 0 || edge->end == edge->start) {
    name->printf("through (%g, %g, %g)", a[0], a[1], a[2]);
    return;
  }
  mesh->getVertex(b, edge->end);
  name->printf("from (%g, %g, %g) to (%g, %g, %g)", a[0], a[1], a[2], b[0], b[1], b[2]);
}

// Reports an end vertex of the edge farther than its limit from its curve, and answers whether it
// was. `reach` is the chord tolerance, or the file's imprecision where that is larger; `healable`, when
// larger, the bound within which the edge would have been healed, `healWhat` what set it.
bool vertex_off_curve(VornMesh* mesh, VornMeshEdge* edge, int32_t index, double gap, double reach,
                      double healable = 0.0, const char* healWhat = "vertex gap bound") {
  const double limit = std::max(reach, healable);
  if (!(gap > limit)) return false;
  VornString name;
  edge_label(mesh, edge, index, &name);
  const char* what = healable > reach                       ? healWhat
                     : reach > mesh->options.tolerance ? "file's uncertainty"
                                                            : "chord tolerance";
  vorn_error(vorn_errors(), "Edge %s: a vertex lies %.3g off the edge's curve, more than the %s %.3g", name.c_str(),
             gap, what, limit);
  return true;
}

// A healed end's pull spreads along the edge over this many times its gap (or the whole edge, when
// shorter): the chords there turn by no more than about a tenth of a radian, so the edge neither folds
// back at its vertex nor leaves a sliver against the faces' other edges there.
constexpr double kHealSpreadGaps = 10.0;

// A healed edge's gap is at most this share of its length.
constexpr double kHealMaxShareOfEdge = 0.25;

// Draws the edge's points (the curve's, in order) towards its end vertices: the point at arc length s
// from the start moves by `toStart` times 1 - s / L while s < L, L the smaller of kHealSpreadGaps times
// the pull and the edge's length, and likewise by `toEnd` from the end; the first and last points land
// on the vertices, and points beyond either reach stay on the curve.
// The arc length from the first of the points (x, y, z in turn) to each.
std::vector<double> arc_lengths(const std::vector<double>& points) {
  const size_t n = points.size() / 3;
  std::vector<double> along(n, 0.0);
  for (size_t i = 1; i < n; ++i) along[i] = along[i - 1] + vorn_pt3_distance(&points[3 * i - 3], &points[3 * i]);
  return along;
}

void draw_ends_to(std::vector<double>* points, const double* toStart, const double* toEnd) {
  const size_t n = points->size() / 3;
  if (n < 2) return;
  const std::vector<double> along = arc_lengths(*points);
  const double length = along[n - 1];
  const double reachStart = std::min(length, kHealSpreadGaps * vorn_vec3_length(toStart));
  const double reachEnd = std::min(length, kHealSpreadGaps * vorn_vec3_length(toEnd));
  auto weight = [](double s, double reach) { return reach > 0.0 ? std::max(0.0, 1.0 - s / reach) : 0.0; };
  for (size_t i = 0; i < n; ++i) {
    const double a = i == 0 ? 1.0 : weight(along[i], reachStart);
    const double b = i + 1 == n ? 1.0 : weight(length - along[i], reachEnd);
    double* p = &(*points)[3 * i];
    for (int k = 0; k < 3; ++k) p[k] += a * toStart[k] + b * toEnd[k];
  }
}

// Keeps only the samples at the positions `kept` (ascending) of params and their points.
void keep_samples(VornVec<double>* params, std::vector<double>* points, const std::vector<uint32_t>& kept) {
  if (kept.size() == params->count()) return;
  VornVec<double> keptParams;
  std::vector<double> keptPoints;
  for (uint32_t i : kept) {
    keptParams.append((*params)[i]);
    keptPoints.insert(keptPoints.end(), points->begin() + 3 * i, points->begin() + 3 * i + 3);
  }
  *params = std::move(keptParams);
  *points = std::move(keptPoints);
}

// A curve that runs back over itself by less than the tolerance (a spline whose control points zigzag
// near its end) samples into chords that turn straight back, and the faces' boundary would fold over
// itself there (two of its points on one parameter point at a surface's corner). Such a point, where
// the chords turn back by more than a right angle and which lies within tol of the chord that skips
// it, is dropped; the ends stay. `points` holds the curve's point at each parameter.
void drop_fold_backs(VornVec<double>* params, std::vector<double>* points, double tol) {
  const uint32_t n = params->count();
  if (n < 3) return;
  std::vector<uint32_t> kept;
  kept.reserve(n);
  auto at = [&](uint32_t i) { return &(*points)[3 * i]; };
  for (uint32_t i = 0; i < n; ++i) {
    while (kept.size() >= 2) {
      const double* a = at(kept[kept.size() - 2]);
      const double* b = at(kept.back());
      const double* c = at(i);
      double d1[3], d2[3];
      vorn_vec3_diff(d1, b, a);
      vorn_vec3_diff(d2, c, b);
      if (!(vorn_vec3_dot(d1, d2) < 0) || vorn_pt3_segment_distance(b, a, c) > tol) break;
      kept.pop_back();
    }
    kept.push_back(i);
  }
  keep_samples(params, points, kept);
}

// A curve may also run on past one of its ends and come straight back to it (a spline whose control
// points zigzag near its end) by more than the chord tolerance, yet within the file's uncertainty
// `reach`: the faces' loops would then double back over the next edge at the vertex, closer than the
// surface solve can tell apart. That run is dropped, so every face of the edge stops at the vertex.
// Only points past the end and within reach of it go, with any points of the run within tol of the
// chord that replaces them; a hairpin reaching farther, or a bend before the end, stays. `atStart`
// takes the run at the curve's first point instead of its last.
void drop_overshoot(VornVec<double>* params, std::vector<double>* points, double tol, double reach, bool atStart) {
  const uint32_t n = params->count();
  if (n < 3) return;
  // Point i counted from the far end towards the end in question.
  auto at = [&](uint32_t i) { return &(*points)[3 * (atStart ? n - 1 - i : i)]; };
  const double* end = at(n - 1);
  // The last point farther than reach from the end: where the run leaves the edge's own course.
  uint32_t k = n - 1;
  while (k > 0 && !(vorn_pt3_distance(at(k - 1), end) > reach)) --k;
  if (k == 0) return;
  const uint32_t outside = k - 1;
  double arrival[3], off[3];
  vorn_vec3_diff(arrival, end, at(outside));
  auto past = [&](uint32_t i) {
    vorn_vec3_diff(off, at(i), end);
    return vorn_vec3_dot(off, arrival) > 0;
  };
  uint32_t first = outside + 1;
  while (first < n - 1 && !past(first)) ++first;
  if (first == n - 1) return;
  const double* anchor = at(first - 1);
  for (uint32_t i = first; i + 1 < n; ++i) {
    if (!past(i) && vorn_pt3_segment_distance(at(i), anchor, end) > tol) return;
  }
  // Positions [from, to) in storage order go.
  const uint32_t from = atStart ? 1 : first, to = atStart ? n - first : n - 1;
  VornVec<double> keptParams;
  for (uint32_t i = 0; i < n; ++i) {
    if (i < from || i >= to) keptParams.append((*params)[i]);
  }
  *params = std::move(keptParams);
  points->erase(points->begin() + 3 * from, points->begin() + 3 * to);
}

// Drops the inner points that lie within u of the point kept before them (the first, the start
// vertex `from`) or, at the end, of the end vertex `to`: they are copies of one place at the file's
// precision. A curve that shrinks to a point (a spline trimmed to a span of coinciding control points)
// otherwise gives its edge a run of points at its vertex, which the rounding of the coordinates orders
// one way or another, and a face's boundary folds on itself there. A closed edge keeps its points
// where fewer than two would stay: its loop would shrink to its vertex.
void drop_coinciding(VornVec<double>* params, std::vector<double>* points, const double* from, const double* to,
                     double u, bool closed) {
  const uint32_t n = params->count();
  if (n < 3) return;
  auto at = [&](uint32_t i) { return &(*points)[3 * i]; };
  std::vector<uint32_t> kept{0};
  const double* last = from;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    if (!(vorn_pt3_distance(at(i), last) > u)) continue;
    kept.push_back(i);
    last = at(i);
  }
  while (kept.size() > 1 && !(vorn_pt3_distance(at(kept.back()), to) > u)) kept.pop_back();
  if (closed && kept.size() < 3) return;
  kept.push_back(n - 1);
  keep_samples(params, points, kept);
}

// Golden-section steps of the nearest-point search: each keeps 0.618 of the bracket, so 80 take a
// bracket of a whole curve's range below the rounding of its parameters.
constexpr int kNearestSteps = 80;

// The parameter of the curve point nearest v, and its distance: the chord of the samples (`points` at
// `params`) nearest v brackets it with its neighbours, and a golden-section search on the curve narrows
// that bracket (the distance rises away from the nearest point on a piece of curve that short).
double nearest_param(VornMeshEdge* edge, const VornVec<double>& params, const std::vector<double>& points,
                     const double* v, double* gap) {
  const uint32_t n = params.count();
  uint32_t best = 0;
  double bestGap = HUGE_VAL;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const double d = vorn_pt3_segment_distance(v, &points[3 * i], &points[3 * i + 3]);
    if (d < bestGap) bestGap = d, best = i;
  }
  auto distance = [&](double t) {
    double p[3];
    return vorn_curve_eval(&edge->curve, p, t) ? vorn_pt3_distance(p, v) : HUGE_VAL;
  };
  double a = params[best > 0 ? best - 1 : 0], b = params[std::min(best + 2, n - 1)];
  const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
  double x = b - ratio * (b - a), y = a + ratio * (b - a), fx = distance(x), fy = distance(y);
  for (int step = 0; step < kNearestSteps && x < y; ++step) {
    if (fx <= fy) {
      b = y, y = x, fy = fx;
      x = b - ratio * (b - a), fx = distance(x);
    } else {
      a = x, x = y, fx = fy;
      y = a + ratio * (b - a), fy = distance(y);
    }
  }
  // The samples themselves (the curve's ends among them) where the search found nothing nearer.
  double t = fx <= fy ? x : y;
  *gap = std::min(fx, fy);
  for (uint32_t i = 0; i < n; ++i) {
    const double d = vorn_pt3_distance(&points[3 * i], v);
    if (d < *gap) *gap = d, t = params[i];
  }
  return t;
}

// Starts a closed edge's samples (the first and last at one place) at the curve point c of parameter t
// instead of the curve's start: c, the samples after it, those from the curve's start on (the first
// left out, being the last one's place) a period later, and c again a period on, so that the
// parameters keep rising. Samples within u of c give way to it.
void start_round_at(VornVec<double>* params, std::vector<double>* points, double t, const double* c, double period,
                    double u) {
  const uint32_t n = params->count();
  VornVec<double> turned;
  std::vector<double> turnedPoints;
  auto keep = [&](uint32_t i, double shift) {
    if (!(vorn_pt3_distance(&(*points)[3 * i], c) > u)) return;
    turned.append((*params)[i] + shift);
    turnedPoints.insert(turnedPoints.end(), points->begin() + 3 * i, points->begin() + 3 * i + 3);
  };
  turned.append(t);
  turnedPoints.insert(turnedPoints.end(), c, c + 3);
  for (uint32_t i = 0; i < n; ++i) {
    if ((*params)[i] > t) keep(i, 0.0);
  }
  for (uint32_t i = 1; i < n; ++i) {
    if ((*params)[i] <= t) keep(i, period);
  }
  turned.append(t + period);
  turnedPoints.insert(turnedPoints.end(), c, c + 3);
  *params = std::move(turned);
  *points = std::move(turnedPoints);
}

// Reverses the samples: a curve that runs from the edge's end vertex to its start is taken from its end.
void reverse_samples(VornVec<double>* params, std::vector<double>* points) {
  const uint32_t n = params->count();
  for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
    std::swap((*params)[i], (*params)[j]);
    for (int k = 0; k < 3; ++k) std::swap((*points)[3 * i + k], (*points)[3 * j + k]);
  }
}

// The edge's curve point at t, a closed edge's parameters past its curve's end taken round again.
bool edge_curve_at(VornMeshEdge* edge, double* p, double t) {
  if (edge->roundBy > 0.0 && t > edge->roundFrom) t -= edge->roundBy;
  return vorn_curve_eval(&edge->curve, p, t) != 0;
}

}  // namespace

void vorn_mesh_refine_span(VornVec<double>* out, VornMeshEdge* edge, double a, double b, double tol,
                           double cosineLimit, int depth) {
  double m = 0.0;
  if (depth >= kMaxRefineDepth || out->count() >= kMaxRefinedPoints || !needs_split(edge, a, b, tol, cosineLimit, &m))
    return;
  vorn_mesh_refine_span(out, edge, a, m, tol, cosineLimit, depth + 1);
  out->append(m);
  vorn_mesh_refine_span(out, edge, m, b, tol, cosineLimit, depth + 1);
}

int vorn_mesh_refine_params(VornVec<double>* params, VornMeshEdge* edge, double tol, double cosineLimit) {
  const uint32_t n = params->count();
  if (n < 2) return 0;
  VornVec<double> refined;
  bool split = false;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const double a = (*params)[i], b = (*params)[i + 1];
    refined.append(a);
    double m = 0.0;
    if (!needs_split(edge, a, b, tol, cosineLimit, &m)) continue;
    split = true;
    vorn_mesh_refine_span(&refined, edge, a, m, tol, cosineLimit, 1);
    refined.append(m);
    vorn_mesh_refine_span(&refined, edge, m, b, tol, cosineLimit, 1);
  }
  refined.append((*params)[n - 1]);
  if (refined.count() > kMaxRefinedPoints) {
    vorn_warning(vorn_errors(), "An edge needs more than %u points for the tolerance: it is left coarser",
                 kMaxRefinedPoints);
  }
  if (!split) return 0;
  *params = std::move(refined);
  return 1;
}

int VornMesh::addEdgePoints(VornMeshEdge* edge, int32_t index, std::vector<double>* sampled) {
  // A side of a poly loop has no curve: a straight line between its two known vertices, with no
  // interior points.
  if (!edge->curve && edge->start >= 0 && edge->end >= 0 && edge->start != edge->end) {
    double v[3];
    getVertex(v, edge->start);
    vorn_box3_add(&edge->box, v);
    getVertex(v, edge->end);
    vorn_box3_add(&edge->box, v);
    return 1;
  }
  const double tol = options.tolerance;
  if (tol == 0.0) {
    vorn_error(vorn_errors(), "KestMeshStepShell::addEdgePoints: no tolerance set");
    return 0;
  }
  VornVec<double> params;
  if (!vorn_curve_sample(&edge->curve, &params, tol, 4) || params.count() == 0) return 0;
  vorn_mesh_refine_params(&params, edge, tol, options.normalCosine);
  std::vector<double> points(3 * params.count());
  for (uint32_t i = 0; i < params.count(); ++i) {
    if (!vorn_curve_eval(&edge->curve, &points[3 * i], params[i])) return 0;
  }
  drop_fold_backs(&params, &points, tol);
  // How far a given vertex may lie from its curve, and a curve run past its end come back.
  const double reach = std::max(tol, strayVertexAllowance);
  if (reach > tol) {
    drop_overshoot(&params, &points, tol, reach, false);
    drop_overshoot(&params, &points, tol, reach, true);
  }

  const uint32_t n = params.count();
  double p0[3], p1[3];
  vorn_pt3_copy(p0, &points[0]);
  vorn_pt3_copy(p1, &points[3 * (n - 1)]);
  const double u = options.uncertainty;
  if (edge->start == -1) {
    edge->endsSampled = 1;
    edge->start = addVertex(p0);
    edge->end = vorn_pt3_distance(p0, p1) < u ? edge->start : addVertex(p1);
    vorn_box3_add(&edge->box, p0);
    vorn_box3_add(&edge->box, p1);
  } else if (edge->start == edge->end && !refuseStrayVertices) {
    double v[3];
    getVertex(v, edge->start);
    vorn_box3_add(&edge->box, v);
    if (vorn_pt3_distance(v, p0) > u) {
      edge->start = edge->end = addVertex(p0);
      edge->endsMoved = 1;
    }
  } else {
    double v[3];
    getVertex(v, edge->start);
    vorn_box3_add(&edge->box, v);
    double gap = vorn_pt3_distance(v, p0);
    double w[3] = {0, 0, 0};
    if (edge->start == edge->end) {
      // A closed edge's vertex may lie anywhere round its curve: the edge starts and ends there.
      vorn_pt3_copy(w, v);
      if (gap > u) {
        double c[3];
        const double t = nearest_param(edge, params, points, v, &gap);
        if (vorn_curve_eval(&edge->curve, c, t) && vorn_pt3_distance(c, p0) > u && vorn_pt3_distance(c, p1) > u) {
          edge->roundFrom = params[n - 1];
          edge->roundBy = params[n - 1] - params[0];
          start_round_at(&params, &points, t, c, edge->roundBy, u);
          vorn_pt3_copy(p0, c);
          vorn_pt3_copy(p1, c);
        }
      }
    } else if (edge->end != -1) {
      getVertex(w, edge->end);
      vorn_box3_add(&edge->box, w);
      // The curve may run either way between the two vertices: against them, it is taken from its end.
      const double along = std::max(gap, vorn_pt3_distance(w, p1));
      const double against = std::max(vorn_pt3_distance(v, p1), vorn_pt3_distance(w, p0));
      gap = std::min(along, against);
      if (against < along) {
        reverse_samples(&params, &points);
        std::swap(p0, p1);
      }
    }
    // A writer's slip: the edge is drawn to its vertices, by no more than a quarter of its length (a
    // larger pull would fold the edge onto itself or shrink it to a point).
    double healable = edge->end != -1 ? vertexGapBound : 0.0;
    const char* healWhat = "vertex gap bound";
    if (gap > reach && !(gap > healable)) {
      const double quarter = kHealMaxShareOfEdge * arc_lengths(points).back();
      if (quarter < healable) {
        healable = quarter;
        healWhat = "quarter of the edge's length";
      }
    }
    if (gap > reach && !(gap > healable)) {
      double toStart[3], toEnd[3];
      vorn_vec3_diff(toStart, v, p0);
      vorn_vec3_diff(toEnd, w, p1);
      draw_ends_to(&points, toStart, toEnd);
      edge->endsHealed = 1;
      ++healedEdges;
      largestHealedGap = std::max(largestHealedGap, gap);
    } else if (vertex_off_curve(this, edge, index, gap, reach, healable, healWhat)) {
      return 0;
    }
  }
  // An edge given no end vertex ends at its curve's end.
  double from[3], to[3];
  getVertex(from, edge->start);
  if (edge->end >= 0)
    getVertex(to, edge->end);
  else
    vorn_pt3_copy(to, p1);
  drop_coinciding(&params, &points, from, to, u, edge->start == edge->end);
  for (uint32_t i = 1; i + 1 < params.count(); ++i) {
    const double* p = &points[3 * i];
    vorn_box3_add(&edge->box, p);
    edge->points.append(static_cast<uint32_t>(addVertex(p)));
  }
  if (sampled) sampled->assign(params.begin(), params.end());
  return 1;
}

bool vorn_mesh_edge_point_between(VornMesh* mesh, VornMeshEdge* edge, double m, int32_t a, double ta, int32_t b,
                                  double tb, double* p) {
  if (!edge_curve_at(edge, p, m)) return false;
  if (!edge->endsHealed) return true;
  const std::pair<int32_t, double> ends[2] = {{a, ta}, {b, tb}};
  for (const auto& end : ends) {
    double at[3], on[3];
    mesh->getVertex(at, end.first);
    if (!edge_curve_at(edge, on, end.second)) continue;
    for (int k = 0; k < 3; ++k) p[k] += 0.5 * (at[k] - on[k]);
  }
  return true;
}
