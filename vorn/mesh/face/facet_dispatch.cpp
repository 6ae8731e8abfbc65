// Faceting one face: its loops collected, the algorithm chosen, the fallback and the retry, and the
// face's job rendering the face through them once.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/core/VornString.h"
#include "vorn/core/vorn_thread_arena.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/segment3.h"
#include "vorn/geom/solve_miss_tally.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/face/mesh_face_off_surface.h"
#include "vorn/mesh/prepare/mesh_span_splits.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// Reports a face warning with the face's name.
void face_warning(VornMesh* mesh, VornMeshFaceBuilder* builder, const char* format) {
  VornString name;
  mesh->getFaceName(&name, builder->info->faceIndex);
  vorn_warning(vorn_errors(), format, name.text() ? name.text() : "");
}

}  // namespace

VornFacetAlgorithms* vorn_mesh_facet_algorithms() {
  static VornFacetAlgorithms algorithms;
  return &algorithms;
}

VornMeshFaceInput::~VornMeshFaceInput() {
  // Whatever the face info did not take is released with the attempt's input.
  VornMeshFaceInfo* info = builder ? builder->info : nullptr;
  if (!info || info->surface != surface) delete surface;
  if (!info || info->solver != solver) delete solver;
  if (!info || info->uvPolygon != uvPolygon) delete uvPolygon;
}

int VornMeshFaceInput::runDelaunay(int useFaceSense, int* retry) {
  VornFacetAlgorithms* algorithms = vorn_mesh_facet_algorithms();
  if (!algorithms->delaunay) {
    vorn_error(vorn_errors(), "Missing faceting algorithm %d\n", 1);
    return 0;
  }
  VornMeshFaceInfo* info = builder->info;
  if (uvPolygon && uvPolygon != info->uvPolygon) delete uvPolygon;
  uvPolygon = new VornVec<double>();
  const int result = algorithms->delaunay(this, useFaceSense, retry);
  const VornMeshOptions& options = mesh->options;
  if (options.keepFaceSurface) {
    if (!options.keepFaceSolver) {
      delete solver;
      solver = nullptr;
    }
    // An earlier attempt on the same face may have left its own solver and polygon there.
    if (info->surface != surface) delete info->surface;
    if (info->solver != solver) delete info->solver;
    if (info->uvPolygon != uvPolygon) delete info->uvPolygon;
    info->surface = surface;
    info->solver = solver;
    info->uvPolygon = uvPolygon;
  } else {
    delete solver;
    solver = nullptr;
    delete uvPolygon;
    uvPolygon = nullptr;
  }
  return result;
}

int vorn_mesh_choose_algorithm(int option, const VornSurface* surface, double uncertainty) {
  if (option != 0) return option;
  if (surface && surface->usePatchFaceting()) return vorn_surface_has_singular_side(surface, uncertainty) ? 1 : 2;
  return 1;
}

bool vorn_mesh_face_spans_little_of_surface(const VornMeshFaceInput* input) {
  const VornSurface* s = input ? input->surface : nullptr;
  if (!s || !input->mesh || !(s->hasUMin() && s->hasUMax() && s->hasVMin() && s->hasVMax())) return false;
  VornBox3 face, whole;
  for (int32_t v : input->edgeLoopVertices) {
    double p[3];
    if (v < 0) continue;
    input->mesh->getVertex(p, v);
    vorn_box3_add(&face, p);
  }
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const double uv[2] = {s->getUMin() + (s->getUMax() - s->getUMin()) * i / 8.0,
                            s->getVMin() + (s->getVMax() - s->getVMin()) * j / 8.0};
      double p[3];
      if (s->eval(p, uv)) vorn_box3_add(&whole, p);
    }
  }
  if (!vorn_box3_is_set(face) || !vorn_box3_is_set(whole)) return false;
  return 100.0 * vorn_box3_diagonal(face) < vorn_box3_diagonal(whole);
}

namespace {

// A face whose boundary vertices clashed in the parameter plane is faceted again with them solved
// to the fine share of the chord tolerance: at a coarse tolerance the solver may place the vertices
// of a small face too loosely to tell apart. Vertices closer together than that share may clash
// however finely they are solved: the last attempt keeps every vertex where the coarse solve put it.
// Faces that succeed keep the mesh they always had.

int runDelaunayFinerOnClash(VornMeshFaceInput* input, int useFaceSense, int* retry) {
  // What the first attempt reports is shown unless a later one mends the face.
  VornMessageHold firstAttempt;
  int result = input->runDelaunay(useFaceSense, retry);
  const double shares[2] = {kVornFineSolveShare, 1.0};
  for (int attempt = 0; attempt < 2 && !result && (*retry & 2) && input->builder->getState() != VORN_JOB_CANCEL;
       ++attempt) {
    VornMessageHold again;
    input->solveShare = shares[attempt];
    input->resolveLoose = false;
    result = input->runDelaunay(useFaceSense, retry);
    input->solveShare = 1.0;
    input->resolveLoose = true;
    if (result) firstAttempt.discard();
    again.release();
  }
  // Still clashing with its vertices solved finely: a sliver whose chords cross in the parameter
  // plane while its sides stay apart in space may be meshed as a strip between them. Where the
  // strip does not fit, the face keeps the failure and the messages of its attempts.
  if (!result && (*retry & 2) && input->builder->getState() != VORN_JOB_CANCEL) {
    VornMessageHold strip;
    int stripRetry = 0;
    input->thinStrip = true;
    result = input->runDelaunay(useFaceSense, &stripRetry);
    input->thinStrip = false;
    if (result) {
      firstAttempt.discard();
    } else {
      strip.discard();
    }
    strip.release();
  }
  firstAttempt.release();
  return result;
}

}  // namespace

int vorn_mesh_facet_face_with(int* cancelled, VornMeshFaceInput* input, VornMesh* mesh, VornMeshFaceBuilder* builder,
                              int useFaceSense) {
  const int option = mesh->options.algorithm;
  int algorithm = vorn_mesh_choose_algorithm(option, input->surface, mesh->options.uncertainty);
  // The patch faceter advances from each loop to the side its sense gives; holes among loops whose
  // senses say nothing could be filled, so the automatic choice lets algorithm 1 nest them. It also
  // takes algorithm 1 for a face on a small part of its surface.
  const VornMeshFaceInfo* info = builder ? builder->info : nullptr;
  const bool holesUnoriented = info && info->loopsUnoriented && (info->bounds.count() > 1 || info->implicitOuter);
  if (option == 0 && algorithm == 2 && (holesUnoriented || vorn_mesh_face_spans_little_of_surface(input))) algorithm = 1;
  int retry = 0;
  int result = 0;
  if (algorithm == 1) {
    result = runDelaunayFinerOnClash(input, useFaceSense, &retry);
  } else if (algorithm == 2) {
    VornFacetAlgorithms* algorithms = vorn_mesh_facet_algorithms();
    if (algorithms->patches) {
      result = algorithms->patches(mesh, builder, useFaceSense, &retry);
    } else {
      vorn_error(vorn_errors(), "Missing faceting algorithm %d\n", 2);
    }
    // Only the automatic choice falls back; an explicit 2 stays with its answer.
    if (!result && option == 0) result = runDelaunayFinerOnClash(input, useFaceSense, &retry);
  } else {
    vorn_error(vorn_errors(), "Missing faceting algorithm %d\n", algorithm);
  }
  if (result) return result;
  if (builder->getState() == VORN_JOB_CANCEL) {
    *cancelled = 1;
    builder->setFirstFacet(-1);
    return 0;
  }
  return (retry & 1) ? 2 : 0;
}

namespace {

// Rounds of splitting a face's crossing chords: each halves every chord that still crosses, and the
// chords' stray from their curves in the parameters falls to a quarter, so a crossing between curves
// that stay apart goes within a few (six rounds mend a stray 4,000 times the curves' distance).
constexpr int kMaxChordSplitRounds = 6;

// Crossing chords that pass within this many chord tolerances of each other in space may run along
// curves that meet there (each chord lies within the tolerance of its curve): splitting them cannot
// be relied on to part them, and the edges' sampling has split such pairs already
// (vorn_mesh_split_crossing_spans).
constexpr double kMeetingShare = 2.0;

// The face's loops as vertex ids, loop after loop, from its edges' points as prepared with the face's
// own splits of their spans.
bool read_loops(VornMesh* mesh, const VornMeshFaceInfo* info, const VornMeshFaceSpans& own, VornMeshFaceInput* input) {
  input->edgeLoopVertices.clear();
  for (uint32_t i = 0; i < info->bounds.count(); ++i) {
    if (i > 0) input->edgeLoopVertices.append(VornMeshFaceInput::kLoopSeparator);
    if (!mesh->appendBoundPoints(&input->edgeLoopVertices, info->bounds[i], &own.points)) return false;
  }
  return true;
}

// One attempt at the face with the sense asked for: the whole dispatch (algorithm 2 with its fall-back,
// finer solves and a strip), or in a round after crossing chords were split the parameter-plane
// faceting alone, which named them (the dispatch's other attempts failed on this face already and
// would only repeat). 1 faceted, 2 when the other sense may do, 0 failed or cancelled.
int attempt_face(int* cancelled, VornMeshFaceInput* input, VornMesh* mesh, VornMeshFaceBuilder* builder, int useFaceSense,
                 bool wholeDispatch) {
  if (wholeDispatch) return vorn_mesh_facet_face_with(cancelled, input, mesh, builder, useFaceSense);
  int retry = 0;
  const int result = input->runDelaunay(useFaceSense, &retry);
  if (builder->getState() == VORN_JOB_CANCEL) {
    *cancelled = 1;
    builder->setFirstFacet(-1);
    return 0;
  }
  return result ? 1 : (retry & 1) ? 2 : 0;
}

// The face with its own sense, and when that asks for it with the base sense (*baseSense then set
// when that one faceted it). What the first sense reports is shown unless the base sense mends the
// face: its errors would otherwise stand in the output of a run that lost nothing.
bool facet_either_sense(int* cancelled, VornMeshFaceInput* input, VornMesh* mesh, VornMeshFaceBuilder* builder,
                        bool wholeDispatch, bool* baseSense) {
  VornMessageHold first;
  const int r = attempt_face(cancelled, input, mesh, builder, 1, wholeDispatch);
  if (r == 1) return true;
  if (*cancelled || r != 2) return false;
  VornMessageHold retry;
  if (attempt_face(cancelled, input, mesh, builder, 0, wholeDispatch) != 1) return false;
  first.discard();
  *baseSense = true;
  return true;
}

// The spans to split for the crossing chords the attempts named: both chords of each pair that
// passes farther apart in space than curves that meet would (sorted, each once).
std::vector<std::array<int32_t, 2>> chords_to_split(VornMesh* mesh, const VornMeshFaceInput& input) {
  std::vector<std::array<int32_t, 2>> chords;
  const double meeting = kMeetingShare * mesh->options.tolerance;
  for (const auto& pair : input.crossingChords) {
    double p[4][3];
    for (int k = 0; k < 4; ++k) mesh->getVertex(p[k], pair[k]);
    if (!(vorn_segment3_distance(p[0], p[1], p[2], p[3]) > meeting)) continue;
    chords.push_back({std::min(pair[0], pair[1]), std::max(pair[0], pair[1])});
    chords.push_back({std::min(pair[2], pair[3]), std::max(pair[2], pair[3])});
  }
  std::sort(chords.begin(), chords.end());
  chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
  return chords;
}

int facet_face(VornMesh* mesh, VornMeshFaceBuilder* builder, int* cancelled) {
  if (builder->face && builder->face->firstFacet != -1) return 1;
  VornMeshFaceInput input;
  input.mesh = mesh;
  input.builder = builder;
  const int made = mesh->makeFaceSurface(&input.surface, &input.sense, &input.orientation, builder);
  if (made == 0) return 0;
  if (made == 2) return 1;
  VornMeshFaceInfo* info = builder->info;
  VornMeshFaceSpans own;
  if (!read_loops(mesh, info, own, &input)) return 0;
  for (uint32_t v : info->extraVertices) input.vertexLoopVertices.append(static_cast<int32_t>(v));
  if (!input.surface) return 0;
  vorn_mesh_note_seam_gaps(mesh, builder, input.surface);

  // A face whose boundary chords crossed in its parameter plane (however finely its vertices were
  // solved, in either sense) is faceted again with those chords split on their edges' curves, round
  // after round: curves that stay apart in space do not cross in the parameters, so their chords stop
  // crossing once short enough. On a surface whose parameters run far from even a straight chord in
  // the parameters strays far from its curve, and crosses the chords of a curve beside it wider apart
  // than the chord tolerance; split, a loop that crossed itself may also turn the way its face's sense
  // says, so each round tries both senses again. The new points are this face's alone while it is
  // faceted (`own`); once every face is done they go into the edges, and the faces on the other side
  // have their facets split there (mesh_span_splits.h). What the first attempt and the last round
  // report is shown unless a round mends the face.
  VornMessageHold firstAttempt;
  bool baseSense = false;
  bool faceted = facet_either_sense(cancelled, &input, mesh, builder, true, &baseSense);
  // The points a face may add to its edges, at most as many as its loops had.
  size_t budget = std::max<size_t>(64, input.edgeLoopVertices.count());
  VornMessageHold lastRound;
  for (int round = 0; !faceted && !*cancelled && round < kMaxChordSplitRounds; ++round) {
    const std::vector<std::array<int32_t, 2>> chords = chords_to_split(mesh, input);
    input.crossingChords.clear();
    if (chords.empty() || chords.size() > budget) break;
    const uint32_t split = vorn_mesh_split_spans(mesh, *info, chords, &own);
    if (split == 0 || !read_loops(mesh, info, own, &input)) break;
    budget -= split;
    VornMessageHold attempt;
    faceted = facet_either_sense(cancelled, &input, mesh, builder, false, &baseSense);
    lastRound.discard();
    if (faceted) firstAttempt.discard();
    attempt.release();
  }
  lastRound.release();
  firstAttempt.release();
  if (*cancelled) return 0;
  if (faceted && baseSense) face_warning(mesh, builder, "kestmesh_facet_face face rendered with base sense %s");
  if (!faceted) face_warning(mesh, builder, "kestmesh_facet_face failed %s");
  return 1;
}

}  // namespace

int kestmesh_facet_face(VornMesh* mesh, VornMeshFaceBuilder* builder, int* cancelled) {
  // A face whose edge curves lie off its surface by more than the chord tolerance has each of its
  // loop points missed by the surface solver, within the file's own precision: one line per face
  // says so, where one per point came to thousands at a fine tolerance.
  VornSolveMissTally misses(mesh->options.tolerance);
  // The face's working buffers come from the thread's huge-page arena, kept for its next face.
  VornThreadArenaScope arena;
  const int result = facet_face(mesh, builder, cancelled);
  if (misses.count() && builder->info) {
    VornString name;
    mesh->getFaceName(&name, builder->info->faceIndex);
    vorn_warning(vorn_errors(),
                 "Faceting face %s: could not find solution within given uncertainty (%g) at %u points, closest "
                 "distance is up to: %g.",
                 name.text() ? name.text() : "", misses.tolerance(), misses.count(), misses.largest());
  }
  return result;
}

// ---- rendering a face: the job's entry into the dispatch ----

int VornMeshFaceBuilder::_render(VornMesh* target) {
  if (getResult() != 0) {
    vorn_error(vorn_errors(), "VornMeshFaceBuilder::_render already called");
    return 0;
  }
  int result;
  const VornMeshOptions& options = target->options;
  const double size = vorn_box3_diagonal(info->box);
  if ((options.minFaceSize > 0.0 || options.minRelativeFaceSize > 0.0) &&
      (options.minFaceSize > size || size < vorn_box3_diagonal(target->box) * options.minRelativeFaceSize)) {
    result = -1;
  } else {
    int cancelled = 0;
    const int done = kestmesh_facet_face(target, this, &cancelled);
    result = cancelled ? 0 : (done ? done : -1);
  }
  setResult(result);
  return result;
}

int VornMesh::renderFace(VornMeshFaceBuilder* builder) {
  if (!builder) return 0;
  if (!prepared) {
    vorn_error(vorn_errors(), "renderFace() called before renderPrep()");
    return 0;
  }
  const int result = builder->_render(this);
  lock();
  ++renderCount;
  unlock();
  return result;
}

int vorn_surface_has_singular_side(const VornSurface* surface, double tol) {
  if (!surface) return 0;
  for (int side : {1, 2, 4, 8}) {
    if (surface->isSingularity(side, tol)) return side;
  }
  return 0;
}
