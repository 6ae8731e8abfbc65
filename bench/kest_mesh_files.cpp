// Meshing real STEP files: every shape item of every shape_representation made into a mesh, one line per mesh,
// faceted as a run at the default settings facets.
// Usage: kest_mesh_files [--threads N] [--relative TOL] [--sampling 0|1] [--algorithm 0|1|2] [--interior 0|1] [--deviation]
//                        [--crossings] [--why] [--gaps] [--face-times N] [--facets OUT] FILE...
// Prints faces, faces without facets, facets, vertices, edges used by one facet only (0 for a
// closed solid), edges used more than twice, and the read and mesh seconds. With --deviation, also
// per surface kind the largest distance of facets from their surfaces over the chord tolerance, at
// centroids, at edge midpoints inside faces and at edge midpoints on face boundaries, and where a kind's
// facets stray inside beyond their corners, the facet and point. With --crossings, the facet pairs of
// different faces that cut through each other and the folds inside faces, with the first few of each
// (a fold with the corners of its two facets). With --why, the faces algorithm 2 gave up on and the step where it did
// (in the automatic mode those went to algorithm 1), and the faces whose band round interior leaves was faceted
// again by the front alone. With --gaps, one line per face whose boundary points
// lie off its surface by more than a tenth of the chord tolerance, as faceting found them: the distance,
// over the tolerance, over the face's box diagonal, and over the limit beyond which a run names the face.
// With --face-times N, the N faces that took longest in the two faceting algorithms: seconds and
// attempts of each (failed attempts of algorithm 2 fall back to algorithm 1) and the facets kept.
// With --facets OUT, every mesh's facets are written to OUT as plain text, for scripts that write the
// part again as a mesh: a line "mesh ITEM TYPE REPRESENTATION VERTICES FACETS" (entity ids), then a line
// "v X Y Z" a vertex (in the representation's frame and length unit) and a line "f A B C FACE" a facet
// (0-based vertices, the entity id of the face it was made for, 0 for none).
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <typeinfo>
#include <vector>

#include "app/plydrum_startup.h"
#include "app/run_mesh_options.h"
#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_mesh_make.h"
#include "kest/kest_units.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "merlo/merlo_init.h"
#include "support/chord_deviation.h"
#include "support/facet_crossings.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornThread.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/io/design_file_io.h"
#include "vorn/mesh/face/VornMeshFaceInput.h"
#include "vorn/mesh/face/mesh_face_off_surface.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/patch/facet_patches.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Edges of the facets by their vertex pair (either direction): used once (open) or more than twice.
void count_edges(const VornMesh& mesh, uint32_t* open, uint32_t* crowded)
{
    std::map<std::pair<int32_t, int32_t>, int> uses;
    for (const VornMeshFacet& f : mesh.facets) {
        for (int k = 0; k < 3; ++k) {
            const int32_t a = f.vertex[k], b = f.vertex[(k + 1) % 3];
            ++uses[{a < b ? a : b, a < b ? b : a}];
        }
    }
    *open = *crowded = 0;
    for (const auto& entry : uses) {
        if (entry.second == 1) ++*open;
        if (entry.second > 2) ++*crowded;
    }
}

// The class name of a surface, for grouping faces by kind.
std::string surface_kind(const VornSurface& surface)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(surface).name(), nullptr, nullptr, &status);
    std::string kind = status == 0 && name ? name : typeid(surface).name();
    std::free(name);
    return kind;
}

// For the loops of a face: the largest distance of an edge chord's midpoint from its curve, and
// the largest distance of the edge curves themselves from the face's surface (a file whose curves
// stray from their surfaces is meshed along the curves, so that part is the file's own).
void edge_distances(const VornMesh& mesh, const VornMeshFaceInfo& info, const VornSurface& surface, double tol,
                    double* chordOff, double* curveOff)
{
    // A surface with a closed-form solve is solved exactly at once. On others a coarse solver starts
    // each edge's first point; the fine one is for the few points the cheap answer leaves over the
    // tolerance, so its tree stays small.
    const bool closedForm = dynamic_cast<const VornSurfaceWithSolver*>(&surface) != nullptr;
    std::unique_ptr<VornSurfaceSolver> coarse(surface.makeSolver(std::max(1e-9, 1e-3 * vorn_box3_diagonal(info.box)))), solver;
    const chord_deviation::Projector proj(surface);
    const double reach[2] = {surface.hasUMin() && surface.hasUMax() ? 0.05 * (proj.hi[0] - proj.lo[0]) : 1.0,
                             surface.hasVMin() && surface.hasVMax() ? 0.05 * (proj.hi[1] - proj.lo[1]) : 1.0};
    for (const VornMeshBound* bound : info.bounds) {
        for (uint32_t id : bound->edgeIds) {
            VornMeshEdge* edge = mesh.edges[id];
            if (!edge->curve || edge->start < 0) continue;
            VornVec<double> params;
            if (!edge->curve->sampleParams(&params, tol / 16, 8) || params.count() < 2) continue;
            const double first = params[0], last = params[params.count() - 1];
            std::vector<int32_t> chain{edge->start};
            for (uint32_t v : edge->points) chain.push_back(static_cast<int32_t>(v));
            chain.push_back(edge->end < 0 ? edge->start : edge->end);
            double ta = first;
            for (size_t k = 0; k + 1 < chain.size(); ++k) {
                const double* a = &mesh.vertices[3 * static_cast<uint32_t>(chain[k])];
                const double* b = &mesh.vertices[3 * static_cast<uint32_t>(chain[k + 1])];
                double tb = k + 2 == chain.size() ? last : edge->curve->closestParam(b, tol);
                if (tb == DBL_MIN) break;
                const double m[3] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
                // The nearest curve point between the chord's ends: a coarse search, then the
                // interval round the best sample narrowed by thirds.
                auto distanceAt = [&](double t) {
                    double c[3];
                    return edge->curve->eval(c, t) ? vorn_pt3_distance(c, m) : 1e300;
                };
                int bestAt = 0;
                double best = 1e300;
                for (int i = 0; i <= 64; ++i) {
                    const double d = distanceAt(ta + (tb - ta) * i / 64);
                    if (d < best) best = d, bestAt = i;
                }
                double lo = ta + (tb - ta) * std::max(0, bestAt - 1) / 64, hi = ta + (tb - ta) * std::min(64, bestAt + 1) / 64;
                for (int it = 0; it < 60; ++it) {
                    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                    if (distanceAt(m1) < distanceAt(m2)) hi = m2;
                    else lo = m1;
                }
                best = std::min(best, distanceAt(0.5 * (lo + hi)));
                *chordOff = std::max(*chordOff, best);
                ta = tb;
            }
            // Each point from the previous point's parameters (the curve moves little between
            // them), else from the coarse solver's. A point that cannot raise the largest
            // distance found needs no more than that upper bound; the others are solved finely,
            // confirmed by the measure's own projection (and a grid search round it when that
            // still finds the curve off), so a solve that went astray does not count as a curve
            // off its surface.
            double previous[2] = {kVornUnset, kVornUnset};
            for (uint32_t k = 0; k + 1 < params.count(); ++k) {
                for (double w : {0.0, 0.5}) {
                    double c[3];
                    if (!edge->curve->eval(c, params[k] + w * (params[k + 1] - params[k]))) continue;
                    const double enough = std::max(0.1 * tol, *curveOff);
                    double d = 1e300, at[2] = {kVornUnset, kVornUnset};
                    if (previous[0] != kVornUnset && !closedForm) {
                        at[0] = previous[0], at[1] = previous[1];
                        d = proj.gaussNewton(c, at);
                    }
                    if (d > enough && coarse && !closedForm) {
                        double uv[2] = {kVornUnset, kVornUnset};
                        if (coarse->solve(uv, nullptr, c) && uv[0] != kVornUnset && uv[1] != kVornUnset) {
                            const double e = proj.gaussNewton(c, uv);
                            if (e < d) d = e, at[0] = uv[0], at[1] = uv[1];
                        }
                    }
                    if (d > enough) {
                        if (!solver) solver.reset(surface.makeSolver(1e-9));
                        double uv[2] = {kVornUnset, kVornUnset}, e = 0.0;
                        if (solver && solver->solve(uv, &e, c) && uv[0] != kVornUnset && uv[1] != kVornUnset) {
                            if (e > 0.1 * tol) e = std::min(e, proj.gaussNewton(c, uv));
                            if (e > 0.1 * tol) e = std::min(e, proj.gridSearch(c, uv, reach, 12));
                            if (e < d) d = e, at[0] = uv[0], at[1] = uv[1];
                        }
                    }
                    if (d == 1e300) continue;
                    previous[0] = at[0], previous[1] = at[1];
                    *curveOff = std::max(*curveOff, d);
                }
            }
        }
    }
}

// Within its scope the lines that measuring reports are counted, not printed: its solvers say so at
// every point they miss by more than their fine tolerance, which the measure then polishes or searches
// for itself; at a fine chord tolerance that came to 195,000 lines over trj7.
class MeasureMessagesCounted {
public:
    MeasureMessagesCounted()
    {
        VornErrorReporter* reporter = vorn_error_reporter();
        vorn_mutex_lock(reporter->mutex);
        saved_ = reporter->reportHook;
        reporter->reportHook = [](VornErrorReporter*, VornErrorContext*, const VornErrorMessage*, va_list) { ++s_count; };
        vorn_mutex_unlock(reporter->mutex);
        s_count = 0;
    }
    ~MeasureMessagesCounted()
    {
        VornErrorReporter* reporter = vorn_error_reporter();
        vorn_mutex_lock(reporter->mutex);
        reporter->reportHook = saved_;
        vorn_mutex_unlock(reporter->mutex);
        if (s_count) std::printf("  (%lu message(s) of the measure's solvers left out)\n", s_count);
    }
    MeasureMessagesCounted(const MeasureMessagesCounted&) = delete;
    MeasureMessagesCounted& operator=(const MeasureMessagesCounted&) = delete;

private:
    static unsigned long s_count;
    VornReportHook saved_ = nullptr;
};
unsigned long MeasureMessagesCounted::s_count = 0;

// Per surface kind, the largest deviation / tolerance at each place of a facet, of edge chords from
// their curves and of the curves from the surface, each with the STEP id of the face it was found
// on; and the largest boundary deviation beyond the face's own curves' distance from its surface,
// and inside the face beyond the blend of the facet corners' own distances from it (the parts the
// meshing answers for).
void print_deviation(const KestMesh& mesh)
{
    const MeasureMessagesCounted quiet;
    const double tol = mesh.options.tolerance;
    enum { kChordOff = chord_deviation::kPlaces, kCurveOff, kBeyondCurves, kInsideBeyondCorners, kColumns };
    static const char* const kNames[kColumns] = {"centroid",        "inner edge",         "boundary edge",
                                                 "chord off curve", "curve off surface", "boundary beyond curves",
                                                 "inside beyond corners"};
    struct Row {
        double ratio[kColumns] = {};
        unsigned long face[kColumns] = {};
        uint32_t faces = 0;
        chord_deviation::Worst inside;  // where the largest inside beyond corners lies
    };
    std::map<std::string, Row> rows;
    for (uint32_t i = 0; i < mesh.getBuilderCount(); ++i) {
        const VornMeshFaceBuilder* builder = mesh.getBuilder(static_cast<int32_t>(i));
        const VornMeshFace* face = builder->face;
        if (!face || face->firstFacet < 0 || !builder->info) continue;
        // Algorithm 2 keeps no surface with the face: one is made for the measure.
        std::unique_ptr<VornSurface> made;
        if (!builder->info->surface) {
            VornSurface* surface = nullptr;
            int sense = 1, orientation = 1;
            const int answer = const_cast<KestMesh&>(mesh).makeFaceSurface(&surface, &sense, &orientation,
                                                                          const_cast<VornMeshFaceBuilder*>(builder));
            made.reset(surface);
            if (!answer || answer == 2 || !surface) continue;
        }
        const VornSurface& surface = made ? *made : *builder->info->surface;
        chord_deviation::Worst worst[chord_deviation::kPlaces], beyond[chord_deviation::kPlaces];
        chord_deviation::worst_by_place(mesh, surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol,
                                        worst, beyond);
        double value[kColumns];
        for (int p = 0; p < chord_deviation::kPlaces; ++p) value[p] = worst[p].distance;
        value[kChordOff] = value[kCurveOff] = 0.0;
        edge_distances(mesh, *builder->info, surface, tol, &value[kChordOff], &value[kCurveOff]);
        value[kBeyondCurves] = value[chord_deviation::kBoundaryEdge] - value[kCurveOff];
        const chord_deviation::Worst& inside = beyond[chord_deviation::kCentroid].distance >= beyond[chord_deviation::kInnerEdge].distance
                                                   ? beyond[chord_deviation::kCentroid]
                                                   : beyond[chord_deviation::kInnerEdge];
        value[kInsideBeyondCorners] = inside.distance;
        Row& row = rows[surface_kind(surface)];
        if (value[kInsideBeyondCorners] / tol > row.ratio[kInsideBeyondCorners]) row.inside = inside;
        ++row.faces;
        const unsigned long id = face->data ? kest_id(static_cast<VornObject*>(face->data)) : i;
        for (int c = 0; c < kColumns; ++c) {
            if (value[c] / tol > row.ratio[c]) row.ratio[c] = value[c] / tol, row.face[c] = id;
        }
    }
    std::printf("  tolerance %g, deviation / tolerance per surface kind (#face):\n", tol);
    for (const auto& entry : rows) {
        std::printf("  %-28s faces %5u:", entry.first.c_str(), entry.second.faces);
        for (int c = 0; c < kColumns; ++c) {
            std::printf("%s %s %.4f (#%lu)", c ? "," : "", kNames[c], entry.second.ratio[c], entry.second.face[c]);
        }
        const chord_deviation::Worst& inside = entry.second.inside;
        if (entry.second.ratio[kInsideBeyondCorners] > 1.0)
            std::printf(" at facet %lld (%.6f, %.6f, %.6f)", static_cast<long long>(inside.facet), inside.point[0],
                        inside.point[1], inside.point[2]);
        std::printf("\n");
    }
}

// Facets cutting through each other: between faces (with how deep, against the chord tolerance),
// and folded inside a face.
void print_crossings(const KestMesh& mesh)
{
    std::vector<uint32_t> faceOf(mesh.facets.count(), UINT32_MAX);
    for (uint32_t i = 0; i < mesh.faces.count(); ++i) {
        const VornMeshFace* face = mesh.faces[i];
        for (uint32_t k = 0; face->firstFacet >= 0 && k < face->facetCount; ++k)
            faceOf[static_cast<uint32_t>(face->firstFacet) + k] = i;
    }
    auto faceId = [&](uint32_t facet) {
        const VornMeshFace* face = faceOf[facet] < mesh.faces.count() ? mesh.faces[faceOf[facet]] : nullptr;
        return face && face->data ? kest_id(static_cast<VornObject*>(face->data)) : 0ul;
    };
    const double tol = mesh.options.tolerance;
    const std::vector<facet_crossings::Crossing> crossings = facet_crossings::crossings(mesh, faceOf);
    size_t deep = 0;
    for (const auto& c : crossings) deep += c.depth > tol ? 1 : 0;
    std::printf("  facet pairs of different faces cutting through each other: %zu, deeper than the chord tolerance "
                "%g: %zu\n", crossings.size(), tol, deep);
    for (size_t i = 0; i < crossings.size() && i < 20; ++i) {
        const auto& c = crossings[i];
        std::printf("    facets %u (#%lu) and %u (#%lu) at (%.4f, %.4f, %.4f), depth %.3g\n", c.a, faceId(c.a), c.b,
                    faceId(c.b), c.at[0], c.at[1], c.at[2], c.depth);
    }
    const std::vector<facet_crossings::Fold> folds = facet_crossings::folds(mesh, faceOf, 0.01 * tol);
    std::printf("  folds inside faces (facets over 1 %% of the tolerance high): %zu\n", folds.size());
    for (size_t i = 0; i < folds.size() && i < 20; ++i) {
        std::printf("    facets %u and %u of #%lu, the lower %.3g high\n", folds[i].a, folds[i].b, faceId(folds[i].a),
                    folds[i].height);
        // The corners of both facets, to find the fold on the part.
        for (uint32_t f : {folds[i].a, folds[i].b}) {
            const int32_t* v = mesh.facets[f].vertex;
            std::printf("      %u:", f);
            for (int k = 0; k < 3; ++k) {
                const double* p = facet_crossings::point(mesh, v[k]);
                std::printf(" %d (%.6f, %.6f, %.6f)", v[k], p[0], p[1], p[2]);
            }
            std::printf("\n");
        }
    }
    // The folds by face, with the face's surface kind: folds come in classes of faces alike.
    std::map<const VornMeshFace*, std::string> kindOf;
    for (uint32_t i = 0; i < mesh.getBuilderCount(); ++i) {
        const VornMeshFaceBuilder* builder = mesh.getBuilder(static_cast<int32_t>(i));
        if (builder->face && builder->info && builder->info->surface)
            kindOf[builder->face] = surface_kind(*builder->info->surface);
    }
    std::map<uint32_t, std::pair<uint32_t, size_t>> byFace;  // face index: a facet of it, folds
    for (const auto& fold : folds) {
        auto& entry = byFace[faceOf[fold.a]];
        entry.first = fold.a, ++entry.second;
    }
    for (const auto& entry : byFace) {
        const auto kind = kindOf.find(mesh.faces[entry.first]);
        std::printf("    face #%lu (%s): %zu folds\n", faceId(entry.second.first),
                    kind == kindOf.end() ? "?" : kind->second.c_str(), entry.second.second);
    }
}

// The faces algorithm 2 gave up on, with the step, as the faceting threads report them.
std::mutex g_givenUpMutex;
std::map<const VornMeshFace*, std::string> g_givenUp;

void note_given_up(const VornMeshFace* face, const VornSurface* surface, const char* step)
{
    const std::string line = (surface ? surface_kind(*surface) : std::string("?")) + ": " + step;
    const std::lock_guard<std::mutex> hold(g_givenUpMutex);
    g_givenUp[face] = line;
}

// The faces whose band round interior leaves did not close sound (faceted again by the front alone).
std::set<const VornMeshFace*> g_bandRedone;

int note_band(const VornMeshFace* face, int sound)
{
    if (sound) return 1;
    const std::lock_guard<std::mutex> hold(g_givenUpMutex);
    g_bandRedone.insert(face);
    return 0;
}

void print_given_up(const KestMesh& mesh)
{
    std::vector<std::pair<unsigned long, std::string>> lines;
    std::vector<unsigned long> redone;
    for (uint32_t i = 0; i < mesh.getBuilderCount(); ++i) {
        const VornMeshFaceBuilder* builder = mesh.getBuilder(static_cast<int32_t>(i));
        if (!builder->face) continue;
        const unsigned long id = builder->face->data ? kest_id(static_cast<VornObject*>(builder->face->data)) : i;
        if (g_bandRedone.count(builder->face)) redone.push_back(id);
        const auto found = g_givenUp.find(builder->face);
        if (found != g_givenUp.end()) lines.emplace_back(id, found->second);
    }
    std::sort(lines.begin(), lines.end());
    std::sort(redone.begin(), redone.end());
    std::printf("  algorithm 2 faceted %zu faces again by the front alone (band not sound):", redone.size());
    for (unsigned long id : redone) std::printf(" #%lu", id);
    std::printf("\n  algorithm 2 gave up %zu faces\n", lines.size());
    for (const auto& line : lines) std::printf("    #%lu %s\n", line.first, line.second.c_str());
    g_givenUp.clear();
    g_bandRedone.clear();
}

// The faces whose boundary lies off their surface, as faceting measured it.
void print_gaps(const KestMesh& mesh)
{
    const double tol = mesh.options.tolerance;
    for (uint32_t i = 0; i < mesh.getBuilderCount(); ++i) {
        const VornMeshFaceBuilder* builder = mesh.getBuilder(static_cast<int32_t>(i));
        const VornMeshFaceInfo* info = builder->info;
        if (!info || !(info->boundaryGap > 0.1 * tol)) continue;
        const unsigned long id = builder->face && builder->face->data ? kest_id(static_cast<VornObject*>(builder->face->data)) : i;
        const double diagonal = vorn_box3_diagonal(info->box);
        const double limit = vorn_mesh_boundary_gap_limit(mesh, *info);
        std::printf("  gap #%lu %s: %.4g, %.4g tolerances, %.4g of the face's diagonal %.4g, %.4g of the limit\n", id,
                    info->surface ? surface_kind(*info->surface).c_str() : "?", info->boundaryGap,
                    info->boundaryGap / tol, diagonal > 0 ? info->boundaryGap / diagonal : 0.0, diagonal,
                    limit > 0 ? info->boundaryGap / limit : 0.0);
    }
}

// Seconds and attempts per face in each faceting algorithm, taken by wrapping the installed ones.
struct FaceTime {
    double seconds[2] = {0.0, 0.0};
    int attempts[2] = {0, 0};
    int succeeded[2] = {0, 0};
};
std::mutex g_faceTimeMutex;
std::map<const VornMeshFace*, FaceTime> g_faceTimes;
VornFacetAlgorithms g_timedAlgorithms;

void note_face_time(const VornMeshFace* face, int algorithm, double seconds, int result)
{
    const std::lock_guard<std::mutex> hold(g_faceTimeMutex);
    FaceTime& time = g_faceTimes[face];
    time.seconds[algorithm] += seconds;
    ++time.attempts[algorithm];
    time.succeeded[algorithm] += result ? 1 : 0;
}

int timed_delaunay(VornMeshFaceInput* input, int useFaceSense, int* retry)
{
    const auto start = std::chrono::steady_clock::now();
    const int result = g_timedAlgorithms.delaunay(input, useFaceSense, retry);
    note_face_time(input->builder ? input->builder->face : nullptr, 0, seconds_since(start), result);
    return result;
}

int timed_patches(VornMesh* mesh, VornMeshFaceBuilder* builder, int useFaceSense, int* retry)
{
    const auto start = std::chrono::steady_clock::now();
    const int result = g_timedAlgorithms.patches(mesh, builder, useFaceSense, retry);
    note_face_time(builder ? builder->face : nullptr, 1, seconds_since(start), result);
    return result;
}

void time_faces()
{
    VornFacetAlgorithms* algorithms = vorn_mesh_facet_algorithms();
    if (algorithms->delaunay == &timed_delaunay || algorithms->patches == &timed_patches) return;
    g_timedAlgorithms = *algorithms;
    if (algorithms->delaunay) algorithms->delaunay = &timed_delaunay;
    if (algorithms->patches) algorithms->patches = &timed_patches;
}

void print_face_times(const KestMesh& mesh, size_t most)
{
    struct Line {
        double total;
        unsigned long id;
        std::string kind;
        FaceTime time;
        uint32_t facets;
    };
    std::vector<Line> lines;
    double sums[2] = {0.0, 0.0}, lost = 0.0;
    for (uint32_t i = 0; i < mesh.getBuilderCount(); ++i) {
        const VornMeshFaceBuilder* builder = mesh.getBuilder(static_cast<int32_t>(i));
        const auto found = g_faceTimes.find(builder->face);
        if (!builder->face || found == g_faceTimes.end()) continue;
        const FaceTime& t = found->second;
        const unsigned long id = builder->face->data ? kest_id(static_cast<VornObject*>(builder->face->data)) : i;
        // Algorithm 2 keeps no surface on the face: its faces show no kind.
        const std::string kind = builder->info && builder->info->surface ? " " + surface_kind(*builder->info->surface) : "";
        lines.push_back({t.seconds[0] + t.seconds[1], id, kind, t, builder->face->facetCount});
        sums[0] += t.seconds[0], sums[1] += t.seconds[1];
        if (t.succeeded[1] == 0) lost += t.seconds[1];
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.total > b.total; });
    std::printf("  face times: algorithm 1 %.3f s, algorithm 2 %.3f s (%.3f s of it on faces it gave up)\n", sums[0],
                sums[1], lost);
    for (size_t k = 0; k < lines.size() && k < most; ++k) {
        const Line& l = lines[k];
        std::printf("    #%lu%s: a2 %.4f s %d/%d ok, a1 %.4f s %d/%d ok, facets %u\n", l.id, l.kind.c_str(),
                    l.time.seconds[1], l.time.succeeded[1], l.time.attempts[1], l.time.seconds[0],
                    l.time.succeeded[0], l.time.attempts[0], l.facets);
    }
    g_faceTimes.clear();
}

// The facets of a mesh as plain text (the format is in the header above).
void write_facets(std::FILE* out, KestMesh& mesh, VornObject* item, VornObject* representation)
{
    std::vector<unsigned long> faceOf(mesh.facets.count(), 0ul);
    for (uint32_t i = 0; i < mesh.faces.count(); ++i) {
        const VornMeshFace* face = mesh.faces[i];
        const unsigned long id = face->data ? kest_id(static_cast<VornObject*>(face->data)) : 0ul;
        for (uint32_t k = 0; face->firstFacet >= 0 && k < face->facetCount; ++k) {
            const uint32_t f = static_cast<uint32_t>(face->firstFacet) + k;
            if (f < faceOf.size()) faceOf[f] = id;
        }
    }
    std::fprintf(out, "mesh %lu %s %lu %u %u\n", kest_id(item), kest_type_name(item), kest_id(representation),
                 mesh.getVertexCount(), mesh.facets.count());
    for (uint32_t v = 0; v < mesh.getVertexCount(); ++v) {
        const double* p = &mesh.vertices[3 * v];
        std::fprintf(out, "v %.17g %.17g %.17g\n", p[0], p[1], p[2]);
    }
    for (uint32_t f = 0; f < mesh.facets.count(); ++f) {
        const int32_t* v = mesh.facets[f].vertex;
        std::fprintf(out, "f %d %d %d %lu\n", v[0], v[1], v[2], faceOf[f]);
    }
}

std::FILE* g_facets = nullptr;  // --facets: where every mesh's facets are written
bool g_deviation = false;
bool g_gaps = false;
bool g_crossings = false;
bool g_why = false;
size_t g_faceTimesShown = 0;  // faces shown by --face-times; 0: not timed
// Relative chord tolerance; unset: the program's default.
double g_relative = kCliUnset;
int g_sampling = -1;  // way of sampling of algorithm 1; below 0: the default
int g_algorithm = -1;  // faceting algorithm (0 automatic, 1, 2); below 0: the default
int g_interior = -1;  // mesh option interiorLeaves of algorithm 2; below 0: the default

void mesh_file(const char* path)
{
    const auto readStart = std::chrono::steady_clock::now();
    VornDesign* design = vorn_read_design_file(path);
    const double readSeconds = seconds_since(readStart);
    if (!design) {
        std::printf("%s: not read\n", path);
        return;
    }
    kest_resolve_units(design);
    kest_check_cad_system(design);
    VornCursor cursor;
    cursor.traverse(design);
    std::vector<VornObject*> representations;
    while (VornObject* object = cursor.next()) {
        if (kest_isa(object, &stp_shape_representation::s_type)) representations.push_back(object);
    }
    RunOptions run;
    if (g_relative != kCliUnset) run.rel_tolerance = g_relative;
    VornMeshOptions options = run_mesh_options(run);
    if (g_sampling >= 0) options.sampling = g_sampling;
    if (g_algorithm >= 0) options.algorithm = g_algorithm;
    if (g_interior >= 0) options.interiorLeaves = g_interior;
    for (VornObject* object : representations) {
        auto* representation = kest_as<stp_shape_representation>(object);
        SetOfstp_representation_item* items = kest_ref(object, representation->items);
        for (uint32_t i = 0; items && i < items->count(); ++i) {
            VornObject* item = items->get(i);
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<KestMesh> mesh(kest_mesh_make(item, object, &options, nullptr));
            const double meshSeconds = seconds_since(start);
            if (mesh && g_deviation) print_deviation(*mesh);
            if (mesh && g_crossings) print_crossings(*mesh);
            if (mesh && g_why) print_given_up(*mesh);
            if (mesh && g_gaps) print_gaps(*mesh);
            if (mesh && g_faceTimesShown) print_face_times(*mesh, g_faceTimesShown);
            if (!mesh) continue;
            if (g_facets) write_facets(g_facets, *mesh, item, object);
            uint32_t empty = 0;
            for (const VornMeshFace* face : mesh->faces) empty += face->facetCount == 0 ? 1 : 0;
            uint32_t open = 0, crowded = 0;
            count_edges(*mesh, &open, &crowded);
            std::printf("%s #%lu %s: faces %u, without facets %u, facets %u, vertices %u, open edges %u, "
                        "crowded edges %u, read %.3f s, mesh %.3f s\n",
                        path, kest_id(item), kest_type_name(item), mesh->faces.count(), empty,
                        mesh->getFacetCount(), mesh->getVertexCount(), open, crowded, readSeconds, meshSeconds);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    plydrum_startup();
    merlo_init();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            vorn_mesh_job_mgr()->setMaxThreads(static_cast<uint32_t>(std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--relative") == 0 && i + 1 < argc) {
            g_relative = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--sampling") == 0 && i + 1 < argc) {
            g_sampling = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--algorithm") == 0 && i + 1 < argc) {
            g_algorithm = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--interior") == 0 && i + 1 < argc) {
            g_interior = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--facets") == 0 && i + 1 < argc) {
            if (g_facets) std::fclose(g_facets);
            g_facets = std::fopen(argv[++i], "w");
            if (!g_facets) {
                std::fprintf(stderr, "kest_mesh_files: cannot write %s\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--deviation") == 0) {
            g_deviation = true;
        } else if (std::strcmp(argv[i], "--crossings") == 0) {
            g_crossings = true;
        } else if (std::strcmp(argv[i], "--gaps") == 0) {
            g_gaps = true;
        } else if (std::strcmp(argv[i], "--face-times") == 0 && i + 1 < argc) {
            g_faceTimesShown = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
            time_faces();
        } else if (std::strcmp(argv[i], "--why") == 0) {
            g_why = true;
            vorn_patch_set_give_up_report(&note_given_up);
            vorn_patch_set_band_verdict(&note_band);
        } else if (argv[i][0] == '-') {
            // An option of the program's own (-ftol) or a misspelt one would be read as a file and
            // the files meshed at the default tolerance, which a fine-tolerance run must not mistake.
            if (std::strcmp(argv[i], "--help") != 0) std::fprintf(stderr, "kest_mesh_files: unknown option %s\n", argv[i]);
            files.clear();
            break;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: kest_mesh_files [--threads N] [--relative TOL] [--sampling 0|1] [--algorithm 0|1|2] [--interior 0|1] "
                             "[--deviation] [--crossings] [--why] [--gaps] [--face-times N] [--facets OUT] FILE...\n"
                             "  --relative TOL: the chord tolerance as a fraction of each part's diagonal (the "
                             "program's -ftol; default %g)\n",
                     kKestRunRelativeTolerance);
        return 2;
    }
    for (const std::string& file : files) mesh_file(file.c_str());
    if (g_facets && std::fclose(g_facets) != 0) {
        std::fprintf(stderr, "kest_mesh_files: the facets could not be written\n");
        return 1;
    }
    return 0;
}
