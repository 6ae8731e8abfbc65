// Bounding boxes of STEP edges, loops, faces and curve-bounded surfaces, kept in a manager on the object.
#include "kest/kest_bbox.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kest/kest_access.h"
#include "kest/kest_chain_guard.h"
#include "kest/kest_edge_curve.h"
#include "kest/kest_placement.h"
#include "kest/kest_surface_nurbs.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/core/ListOfstp_oriented_edge.h"
#include "merlo/classes/core/SetOfstp_boundary_curve.h"
#include "merlo/classes/core/SetOfstp_face_bound.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_curve_bounded_surface.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_edge_loop.h"
#include "merlo/classes/core/stp_face_bound.h"
#include "merlo/classes/core/stp_face_surface.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_offset_surface.h"
#include "merlo/classes/core/stp_oriented_edge.h"
#include "merlo/classes/core/stp_oriented_face.h"
#include "merlo/classes/core/stp_poly_loop.h"
#include "merlo/classes/core/stp_vertex_loop.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/points.h"

namespace {

// Deepest chain of oriented faces followed: a face that wraps itself must not loop forever.
constexpr int kMaxFaceWrapping = 64;

// A box flat in one or two directions still counts: corners (0,0,0) and (5,0,0) lie 5 apart. An
// unset box, or one whose corners coincide, gives false, which the estimate functions below take
// as the degenerate case.
bool box_has_extent(const VornBox3& box)
{
    if (!vorn_box3_is_set(box)) return false;
    const double lo[3] = {box.xmin, box.ymin, box.zmin};
    const double hi[3] = {box.xmax, box.ymax, box.zmax};
    return vorn_pt3_distance(lo, hi) > 0.0;
}

// The face that (nested) oriented faces wrap; null for a null face or past the deepest wrapping.
VornObject* unwrap_oriented_face(stp_face* face)
{
    VornObject* object = face;
    // With the limit at 64, that many wrappers are taken off; a 65th is met at depth 64 and gives
    // null. A wrapper whose face_element is empty ends the loop with null as well.
    for (int depth = 0; object; ++depth) {
        auto* oriented = kest_as<stp_oriented_face>(object);
        if (!oriented) break;
        if (depth == kMaxFaceWrapping) return nullptr;
        object = kest_ref(oriented, oriented->face_element);
    }
    return object;
}

// The control-point box of the surface's spline; an offset's is its basis's widened by |distance| on
// every side, as no offset point lies farther than that from its basis point (no spline of an offset
// of another distance than 0 is exact).
bool surface_spline_box(VornBox3* out, stp_surface* surface, stp_representation* representation,
                        const VornBox3* trim)
{
    if (auto* offset = kest_as<stp_offset_surface>(surface)) {
        stp_surface* basis = kest_ref(offset, offset->basis_surface);
        // The guard stays alive through the nested call below, since the basis may itself be an
        // offset, and the recursion goes on only while chain.ok() holds.
        KestChainGuard chain(offset);
        const double reach = std::fabs(offset->distance);
        if (!basis || !chain.ok() || !std::isfinite(reach) || !surface_spline_box(out, basis, representation, trim))
            return false;
        // As reach is never negative, adding the low corner moves only the minima, so the next
        // line still reads the basis's own maxima. A basis spanning 0 to 10 in x with distance -2
        // becomes -2 to 12.
        vorn_box3_add_xyz(out, out->xmin - reach, out->ymin - reach, out->zmin - reach);
        vorn_box3_add_xyz(out, out->xmax + reach, out->ymax + reach, out->zmax + reach);
        return true;
    }
    VornNurbs spline;
    int bounded = 1;
    const bool made = kest_mesh_create_surface_nurbs(spline, &bounded, surface, representation, trim);
    // The control points must be read before release() below, which runs whether or not the spline
    // could be made.
    const bool boxed = made && !spline.isEmpty() && spline.getControlPointBox(out);
    spline.release();
    return boxed;
}

// The pointer leads into the manager attached to the object, so callers do not delete it, and the
// box still holds what earlier calls added. Callers that need a fresh box unset it first. Null
// when the object is null.
VornBox3* manager_box(VornObject* object)
{
    KestMeshBoundingBoxMgr* manager = kest_bbox_mgr_make(object);
    return manager ? &manager->box : nullptr;
}

// Halvings of a spline piece beyond which its control box is taken as it is: 2^-40 of its range.
constexpr int kMaxTightBoxDepth = 40;

// Whether `inner` reaches beyond `outer` by no more than slack on every side.
bool box_within(const VornBox3& inner, const VornBox3& outer, double slack)
{
    return inner.xmin >= outer.xmin - slack && inner.ymin >= outer.ymin - slack && inner.zmin >= outer.zmin - slack &&
           inner.xmax <= outer.xmax + slack && inner.ymax <= outer.ymax + slack && inner.zmax <= outer.zmax + slack;
}

// Grows the box by the piece of the spline between a and b, halving only where the piece's control
// box reaches beyond the box by more than slack. Take a quadratic arch with control heights 0, 2,
// 0, its ends already in the box, and slack 0.1: height 2 is too far out, so the middle, height 1,
// is added. The halves have control heights 0, 1, 1 and 1, 1, 0, both within the box, and the top
// stays at 1 instead of 2.
void add_spline_piece(const VornNurbs& spline, double a, double b, double slack, int depth, VornBox3* box)
{
    VornNurbs piece;
    VornBox3 reach;
    const bool boxed = spline.trim1(piece, a, b) && piece.getControlPointBox(&reach);
    piece.release();
    if (!boxed) {
        // The whole spline's control points hold the piece too.
        if (spline.getControlPointBox(&reach)) vorn_box3_add_box(box, &reach);
        return;
    }
    if (box_within(reach, *box, slack)) return;
    const double m = 0.5 * (a + b);
    double middle[3];
    // When halving must stop, the control box is taken whole, so the result may be loose but does
    // not cut the piece short. The test on m catches a range so narrow that its midpoint rounds
    // onto an end.
    if (depth == 0 || !(a < m && m < b) || !spline.eval(middle, m, 0.0)) {
        vorn_box3_add_box(box, &reach);
        return;
    }
    // The middle goes in before the halves are visited, so that both are tested against the larger
    // box and more of them end at once.
    vorn_box3_add(box, middle);
    add_spline_piece(spline, a, m, slack, depth - 1, box);
    add_spline_piece(spline, m, b, slack, depth - 1, box);
}

// For each position of a loop, whether the loop runs along its edge twice, one way and back (a seam,
// which the mesh takes out of the face's loops). The walk's own words on the elements are said where
// the box is made.
std::vector<char> seam_uses(ListOfstp_oriented_edge* edges)
{
    const uint32_t count = edges ? edges->count() : 0;
    std::vector<char> seam(count, 0);
    // One use cannot repeat. A null list gives an empty vector, which fits the caller's loop over
    // a count of 0.
    if (count < 2) return seam;
    std::vector<std::pair<const stp_edge*, uint32_t>> elements;
    VornMessageHold quiet;
    for (uint32_t i = 0; i < count; ++i) {
        if (auto* edge = kest_as<stp_oriented_edge>(edges->get(i)))
            if (const stp_edge* element = kest_oriented_edge_element(edge)) elements.push_back({element, i});
    }
    quiet.discard();
    // Sorting by element brings the uses of one edge next to each other, with the position kept
    // beside each. For a loop over edges A, B, A, C the equal neighbours are positions 0 and 2, so
    // the result is 1, 0, 1, 0. The order among different edges does not matter.
    std::sort(elements.begin(), elements.end());
    for (size_t k = 0; k + 1 < elements.size(); ++k) {
        if (elements[k].first != elements[k + 1].first) continue;
        seam[elements[k].second] = seam[elements[k + 1].second] = 1;
    }
    return seam;
}

}  // namespace

// Adds the curve to whatever the box already holds; it does not start the box anew. The ends go in
// first because add_spline_piece compares against the box and needs it set. If it is still unset
// after that, the control box of the whole spline is used.
void kest_spline_curve_tight_box(const VornNurbs& spline, double slack, VornBox3* box)
{
    if (spline.isEmpty()) return;
    const double a = spline.minU(), b = spline.maxU();
    double p[3];
    for (double t : {a, b}) {
        if (spline.eval(p, t, 0.0)) vorn_box3_add(box, p);
    }
    if (!vorn_box3_is_set(*box)) {
        VornBox3 reach;
        if (spline.getControlPointBox(&reach)) vorn_box3_add_box(box, &reach);
        return;
    }
    add_spline_piece(spline, a, b, slack, kMaxTightBoxDepth, box);
}

// The number is drawn at the first call and stays the same for the rest of the run. It is the key
// under which findManager looks up this class, and the static_cast in kest_bbox_mgr_make relies on
// no other manager class answering to it.
uint32_t KestMeshBoundingBoxMgr::kind()
{
    static const uint32_t number = vorn_next_serial();
    return number;
}

// Finds the object's manager or attaches a new one, so later calls for the same object meet the
// same box and the same computed flag.
KestMeshBoundingBoxMgr* kest_bbox_mgr_make(VornObject* object)
{
    if (!object) return nullptr;
    if (VornManager* found = object->findManager(KestMeshBoundingBoxMgr::kind()))
        return static_cast<KestMeshBoundingBoxMgr*>(found);
    auto* manager = new KestMeshBoundingBoxMgr;
    object->addManager(manager);
    return manager;
}

// Sends the edge to the function for its kind. An oriented edge comes back here with the edge it
// wraps, so nested ones are followed down to an edge curve. A null edge gives null silently, while
// another kind is reported as an error.
VornBox3* get_bounding_box(stp_edge* edge, stp_representation* representation)
{
    if (!edge) return nullptr;
    VornObject* object = edge;
    if (auto* oriented = kest_as<stp_oriented_edge>(object)) return get_oriented_edge_bounding_box(oriented, representation);
    if (auto* curve = kest_as<stp_edge_curve>(object)) return get_edge_curve_bounding_box(curve, representation);
    vorn_error(vorn_errors(), "get_bounding_box(edge): unexpected case, type=%s\n", kest_type_name(object));
    return nullptr;
}

VornBox3* get_oriented_edge_bounding_box(stp_oriented_edge* edge, stp_representation* representation)
{
    // The wrapped edge may itself be oriented, so the chain is checked before each step down.
    KestChainGuard chain(edge);
    if (!chain.ok()) return nullptr;
    VornBox3* box = manager_box(edge);
    if (!box) return nullptr;
    if (stp_edge* element = kest_oriented_edge_element(edge))
        if (const VornBox3* inner = get_bounding_box(element, representation)) vorn_box3_add_box(box, inner);
    // The box is returned even when the wrapped edge gave none, so a result that is not null may
    // still be unset.
    return box;
}

VornBox3* get_edge_curve_bounding_box(stp_edge_curve* edge, stp_representation* representation)
{
    VornBox3* box = manager_box(edge);
    if (!box) return nullptr;
    stp_curve* geometry = kest_ref(edge, edge->edge_geometry);
    if (!geometry) return nullptr;
    if (kest_isa(geometry, &stp_line::s_type)) {
        // A line is unbounded: its vertices bound the edge.
        for (stp_vertex* vertex : {kest_ref(edge, edge->edge_start), kest_ref(edge, edge->edge_end)}) {
            double p[3];
            if (!kest_vertex_point(p, vertex)) return nullptr;
            vorn_box3_add(box, p);
        }
        return box;
    }
    VornCurveImpl* curve = nullptr;
    // The curve is made only to be measured. It is deleted before the outcome is looked at, so the
    // failing paths free it too.
    const bool made = kest_mesh_create_edge_curve(&curve, edge, representation, 0) != 0;
    const bool boxed = made && vorn_curve_add_to_box(&curve, box) != 0;
    vorn_curve_delete(&curve);
    return boxed ? box : nullptr;
}

// Other kinds of loop give null without a message, and get_face_bounds_bounding_box then leaves
// them out.
VornBox3* get_loop_bounding_box(stp_loop* loop, stp_representation* representation)
{
    if (!loop) return nullptr;
    VornObject* object = loop;
    if (auto* edges = kest_as<stp_edge_loop>(object)) return get_edge_loop_bounding_box(edges, representation);
    if (auto* vertex = kest_as<stp_vertex_loop>(object)) return get_vertex_loop_bounding_box(vertex);
    if (auto* poly = kest_as<stp_poly_loop>(object)) return get_poly_loop_bounding_box(poly);
    return nullptr;
}

VornBox3* get_edge_loop_bounding_box(stp_edge_loop* loop, stp_representation* representation)
{
    KestMeshBoundingBoxMgr* manager = kest_bbox_mgr_make(loop);
    if (!manager) return nullptr;
    if (manager->computed) return &manager->box;
    // Set before the walk, so the edges are gone through once however many faces ask for this
    // loop, and their messages are not repeated. Later calls get the box made with the first
    // call's representation, whatever they pass.
    manager->computed = true;
    ListOfstp_oriented_edge* edges = loop->get_edge_list();
    const uint32_t count = edges ? edges->count() : 0;
    const std::vector<char> seam = seam_uses(edges);
    for (uint32_t i = 0; i < count; ++i) {
        auto* edge = kest_as<stp_oriented_edge>(edges->get(i));
        if (!edge) continue;
        // A seam's curve is made here for the box alone: the face is meshed without it, and what is
        // wrong with it costs nothing. Its errors are warnings; the mesh says them again where it makes
        // the edge (as errors, should another face's loop run along it).
        const VornBox3* box = nullptr;
        if (seam[i]) {
            VornMessageHold held;
            box = get_oriented_edge_bounding_box(edge, representation);
            held.lowerErrors();
        } else {
            box = get_oriented_edge_bounding_box(edge, representation);
        }
        // An edge that could not be boxed is left out, so the loop's box covers the remaining
        // edges rather than failing as a whole.
        if (box) vorn_box3_add_box(&manager->box, box);
    }
    return &manager->box;
}

// The box holds a single point and so has no extent, which sends get_face_estimated_bbox on to the
// control points of the face's surface.
VornBox3* get_vertex_loop_bounding_box(stp_vertex_loop* loop)
{
    KestMeshBoundingBoxMgr* manager = kest_bbox_mgr_make(loop);
    if (!manager) return nullptr;
    if (manager->computed) return &manager->box;
    manager->computed = true;
    double p[3];
    if (!kest_vertex_point(p, kest_ref(loop, loop->loop_vertex))) return nullptr;
    vorn_box3_add(&manager->box, p);
    return &manager->box;
}

// The sides of the polygon are straight, so the box of its corners holds the whole loop. List
// entries that are no cartesian points are skipped.
VornBox3* get_poly_loop_bounding_box(stp_poly_loop* loop)
{
    KestMeshBoundingBoxMgr* manager = kest_bbox_mgr_make(loop);
    if (!manager) return nullptr;
    if (manager->computed) return &manager->box;
    manager->computed = true;
    ListOfstp_cartesian_point* points = kest_ref(loop, loop->polygon);
    const uint32_t count = points ? points->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* point = kest_as<stp_cartesian_point>(points->get(i));
        if (!point) continue;
        double p[3];
        kest_point(p, point);
        vorn_box3_add(&manager->box, p);
    }
    return &manager->box;
}

VornBox3* get_face_bounds_bounding_box(stp_face_surface* face, stp_representation* representation)
{
    VornBox3* box = manager_box(face);
    if (!box) return nullptr;
    // The face's box is built anew on each call from the boxes kept on its loops. A pointer from
    // an earlier call sees this reset, so callers that keep the result copy it.
    vorn_box3_unset(box);
    SetOfstp_face_bound* bounds = face->get_bounds();
    const uint32_t count = bounds ? bounds->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* bound = kest_as<stp_face_bound>(bounds->get(i));
        stp_loop* loop = bound ? kest_ref(bound, bound->bound) : nullptr;
        if (!loop) continue;
        if (const VornBox3* inner = get_loop_bounding_box(loop, representation)) vorn_box3_add_box(box, inner);
    }
    return box;
}

// Takes its box from the face's bounds alone, after removing any oriented faces around it; the
// surface's own shape plays no part. A face that cannot be unwrapped gives null without a message.
VornBox3* get_trim_bouning_box(stp_face* face, stp_representation* representation)
{
    VornObject* object = unwrap_oriented_face(face);
    if (!object) return nullptr;
    if (auto* surface = kest_as<stp_face_surface>(object)) return get_face_bounds_bounding_box(surface, representation);
    vorn_error(vorn_errors(), "get_trim_bouning_box: unexpected case: type%s\n", kest_type_name(object));
    return nullptr;
}

VornBox3* kest_mesh_get_trim_bounding_box(stp_curve_bounded_surface* surface, stp_representation* representation)
{
    VornBox3* box = manager_box(surface);
    if (!box) return nullptr;
    vorn_box3_unset(box);
    SetOfstp_boundary_curve* boundaries = surface->get_boundaries();
    const uint32_t count = boundaries ? boundaries->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* boundary = kest_as<stp_curve>(boundaries->get(i));
        VornCurveImpl* curve = nullptr;
        // Collects what is said while the curve is made, so that the general error below is
        // reported only when no message named the cause. An entry that is no curve is such a case.
        // The hold must be asked whether it is empty before it is released.
        VornMessageHold cause;
        const bool made = boundary && kest_mesh_create_bounded_curve(&curve, boundary, representation);
        const bool named = !cause.empty();
        cause.release();
        if (!made) {
            if (!named) vorn_error(vorn_errors(), "kest_mesh_get_trim_bounding_box: could not create curve\n");
            // One boundary that cannot be made gives up the whole box, unlike the edge loop's
            // walk, which goes on without the edge.
            return nullptr;
        }
        VornBox3 local;
        vorn_curve_add_to_box(&curve, &local);
        vorn_box3_add_box(box, &local);
        vorn_curve_delete(&curve);
    }
    return box;
}

// Returns 1 with a copy of the box in out, or 0 with out unset. The copy matters because the box
// on the surface is reset by the next request.
int get_estimated_bbox(VornBox3* out, stp_curve_bounded_surface* surface, stp_representation* representation)
{
    if (!out) return 0;
    vorn_box3_unset(out);
    const VornBox3* box = surface ? kest_mesh_get_trim_bounding_box(surface, representation) : nullptr;
    if (!box) return 0;
    if (box_has_extent(*box)) {
        *out = *box;
        return 1;
    }
    vorn_error(vorn_errors(), "get_estimated_bbox: not yet implemented for degenerate cases\n");
    return 0;
}

// Tries the box of the face's bounds first and turns to its surface only when that box has no
// extent. When no box can be had from the bounds at all, it returns 0 without that second try.
// Each 0 return leaves a given out unset.
int get_face_estimated_bbox(VornBox3* out, stp_face* face, stp_representation* representation)
{
    if (!out) return 0;
    vorn_box3_unset(out);
    const VornBox3* box = get_trim_bouning_box(face, representation);
    if (!box) return 0;
    if (box_has_extent(*box)) {
        *out = *box;
        return 1;
    }
    // A face bounded by one vertex, or by coinciding points: the control points of its surface.
    stp_surface* surface = nullptr;
    if (auto* faceSurface = kest_as<stp_face_surface>(unwrap_oriented_face(face)))
        surface = kest_ref(faceSurface, faceSurface->face_geometry);
    // An offset surface is boxed through its basis, widened by the distance, instead of through a
    // spline of the face. A missing surface is null here and goes on to the general path below.
    if (kest_as<stp_offset_surface>(surface)) {
        if (surface_spline_box(out, surface, representation, box)) return 1;
        vorn_box3_unset(out);
        return 0;
    }
    VornNurbs spline;
    int bounded = 1;
    const bool made = kest_mesh_create_face_nurbs(spline, &bounded, face, representation, nullptr);
    const bool boxed = made && !spline.isEmpty() && spline.getControlPointBox(out);
    spline.release();
    if (!boxed) vorn_box3_unset(out);
    return boxed ? 1 : 0;
}
