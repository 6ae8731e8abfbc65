// Shells, faces and bounds: KestMesh filled from its shape item, and the face surfaces and edge curves the faceter asks for.
#include <algorithm>
#include <mutex>
#include <vector>

#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_arc_spurs.h"
#include "kest/kest_bbox.h"
#include "kest/kest_degenerate_edge.h"
#include "kest/kest_edge_curve.h"
#include "kest/kest_mesh_make.h"
#include "kest/kest_placement.h"
#include "kest/kest_shell.h"
#include "kest/kest_shell_closure.h"
#include "kest/kest_surface.h"
#include "kest/kest_units.h"
#include "vorn/core/VornReference.h"
#include "merlo/classes/a-b/stp_brep_with_voids.h"
#include "merlo/classes/c/stp_closed_shell.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/core/ListOfstp_composite_curve_segment.h"
#include "merlo/classes/core/ListOfstp_oriented_edge.h"
#include "merlo/classes/core/SetOfstp_boundary_curve.h"
#include "merlo/classes/core/SetOfstp_face.h"
#include "merlo/classes/core/SetOfstp_face_bound.h"
#include "merlo/classes/core/SetOfstp_geometric_set_select.h"
#include "merlo/classes/core/SetOfstp_shell.h"
#include "merlo/classes/core/stp_boundary_curve.h"
#include "merlo/classes/core/stp_bounded_curve.h"
#include "merlo/classes/core/stp_composite_curve_segment.h"
#include "merlo/classes/core/stp_conical_surface.h"
#include "merlo/classes/core/stp_connected_face_set.h"
#include "merlo/classes/core/stp_curve_bounded_surface.h"
#include "merlo/classes/core/stp_cylindrical_surface.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_edge_loop.h"
#include "merlo/classes/core/stp_face.h"
#include "merlo/classes/core/stp_face_bound.h"
#include "merlo/classes/core/stp_face_surface.h"
#include "merlo/classes/core/stp_geometric_set.h"
#include "merlo/classes/core/stp_manifold_solid_brep.h"
#include "merlo/classes/core/stp_open_shell.h"
#include "merlo/classes/core/stp_oriented_edge.h"
#include "merlo/classes/core/stp_oriented_face.h"
#include "merlo/classes/core/stp_plane.h"
#include "merlo/classes/core/stp_poly_loop.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_representation_item.h"
#include "merlo/classes/core/stp_shell_based_surface_model.h"
#include "merlo/classes/core/stp_subface.h"
#include "merlo/classes/core/stp_surface_curve.h"
#include "merlo/classes/core/stp_surface_of_linear_extrusion.h"
#include "merlo/classes/core/stp_tessellated_geometric_set.h"
#include "merlo/classes/core/stp_tessellated_item.h"
#include "merlo/classes/core/stp_tessellated_shell.h"
#include "merlo/classes/core/stp_tessellated_solid.h"
#include "merlo/classes/core/stp_tessellated_surface_set.h"
#include "merlo/classes/core/stp_vertex_loop.h"
#include "merlo/classes/j-o/SetOfstp_oriented_closed_shell.h"
#include "merlo/classes/j-o/stp_oriented_closed_shell.h"
#include "merlo/classes/st-z/stp_vertex.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/io/p21_misfit_refs.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// Farthest an edge of no length may reach from its vertex, in the file's length unit (see addEdgeLoop).
constexpr double kDegenerateEdgeReach = 1e-6;

// Depth beyond which a chain of oriented faces and subfaces is taken for a loop.
constexpr int kMaxFaceDepth = 100;

// The entity id of the external reference that stands in a slot of the object (element `index` of
// an aggregate; -1: any slot), 0 for none.
unsigned long kest_object_reference_id(VornObject* object, int32_t index = -1)
{
    VornReference* reference = vorn_object_reference_in(object, index);
    return reference ? kest_id(reference) : 0;
}

// The VornObject part of a generated object, null for null.
template <class T>
VornObject* object_of(T* value)
{
    return value ? static_cast<VornObject*>(value) : nullptr;
}

// Element i of an aggregate (from its getter), resolved; null for a missing aggregate or element.
template <class A>
VornObject* element(A* list, uint32_t i)
{
    return list ? list->get(i) : nullptr;
}

template <class A>
uint32_t element_count(A* list)
{
    if (list) kest_note_missing(object_of(list));
    return list ? list->count() : 0;
}

// The entity a select element holds; an element stored as the entity itself is taken as it is.
VornObject* select_entity(VornObject* value)
{
    if (!value) return nullptr;
    if (kest_select_value(value)) return kest_select_object(value);
    return value;
}

// The curve_bounded_surface a geometric_set element holds as its surface alternative, or null.
stp_curve_bounded_surface* bounded_surface_element(VornObject* value)
{
    if (!value) return nullptr;
    if (kest_select_value(value) && !kest_select_holds(value, "_surface")) return nullptr;
    return kest_as<stp_curve_bounded_surface>(select_entity(value));
}

bool holds_bounded_surface(stp_geometric_set* set)
{
    SetOfstp_geometric_set_select* elements = set->get_elements();
    for (uint32_t i = 0; i < element_count(elements); ++i) {
        if (bounded_surface_element(element(elements, i))) return true;
    }
    return false;
}

// Deletes the builder of a face that failed, and its face record when it is the newest one, so that
// the face leaves no empty record behind.
void drop_face(KestMesh* mesh, VornMeshFaceBuilder* builder)
{
    VornMeshFace* face = builder->face;
    mesh->deleteFaceBuilder(builder);
    const uint32_t n = mesh->faces.count();
    if (n > 0 && mesh->faces[n - 1] == face) {
        mesh->faces.pop();
        delete face;
    }
}

// The face_surface a face stands on through its oriented faces, `sense` (may be null) turned for each
// one that reverses it; null for a face of another kind. `face` becomes the last face reached. Faces
// come here only after kest_resolve_face accepted them; the depth bound still guards against a chain
// that changed since.
stp_face_surface* face_surface_of(VornObject*& face, int* sense)
{
    for (int depth = 0; face && depth <= kMaxFaceDepth; ++depth) {
        if (auto* faceSurface = kest_as<stp_face_surface>(face)) return faceSurface;
        auto* oriented = kest_as<stp_oriented_face>(face);
        if (!oriented) break;
        if (!oriented->orientation && sense) *sense = !*sense;
        face = object_of(kest_ref(face, oriented->face_element));
    }
    return nullptr;
}

// Whether the face stands on a surface without bounds of its own (a plane, a cylinder, a cone, a
// linear extrusion; itself, not trimmed or offset): only its loops can bound a face there.
bool on_unbounded_surface(VornObject* face)
{
    stp_face_surface* faceSurface = face_surface_of(face, nullptr);
    VornObject* surface = faceSurface ? kest_ref(faceSurface, faceSurface->face_geometry) : nullptr;
    return kest_isa(surface, &stp_plane::s_type) || kest_isa(surface, &stp_cylindrical_surface::s_type) ||
           kest_isa(surface, &stp_conical_surface::s_type) ||
           kest_isa(surface, &stp_surface_of_linear_extrusion::s_type);
}

// Farthest an edge of no length may reach from its vertex in a part of this context (see addEdgeLoop).
double degenerate_edge_reach(VornObject* context)
{
    return std::min(kest_rep_declared_uncertainty(kest_as<stp_representation>(context)), kDegenerateEdgeReach);
}

// The vertex of an edge of no length (from its vertex back to it), null for any other.
VornObject* degenerate_edge_vertex(stp_edge* edge, double reach)
{
    if (!edge || !kest_edge_is_degenerate(edge, reach)) return nullptr;
    return object_of(kest_ref(edge, edge->edge_start));
}

// Whether the vertex's point is a place a part can have.
bool at_usable_place(VornObject* vertex)
{
    double xyz[3];
    return kest_vertex_point(xyz, kest_as<stp_vertex>(vertex)) && kest_coordinates_usable(xyz);
}

// Whether every bound of a face is a single point at a usable place (at least one): a vertex loop, or
// an edge loop of edges of no length alone. Asked of every face: an edge between two vertices answers
// before the context's reach is read.
bool bounded_by_points_alone(VornAggregate* boundSet, VornObject* context)
{
    bool any = false;
    for (uint32_t i = 0; i < boundSet->count(); ++i) {
        auto* bound = kest_as<stp_face_bound>(boundSet->get(i));
        if (!bound) continue;
        VornObject* loop = object_of(kest_ref(object_of(bound), bound->bound));
        if (auto* vertexLoop = kest_as<stp_vertex_loop>(loop)) {
            if (!at_usable_place(object_of(kest_ref(loop, vertexLoop->loop_vertex)))) return false;
        } else if (auto* edgeLoop = kest_as<stp_edge_loop>(loop)) {
            // Holes in the list are named when the loop is read.
            ListOfstp_oriented_edge* edges = edgeLoop->get_edge_list();
            const uint32_t n = edges ? edges->count() : 0;
            if (n == 0) return false;
            for (uint32_t e = 0; e < n; ++e) {
                auto* oriented = kest_as<stp_oriented_edge>(edges->get(e));
                stp_edge* edge = oriented ? kest_oriented_edge_element(oriented) : nullptr;
                if (!edge || kest_ref(edge, edge->edge_start) != kest_ref(edge, edge->edge_end)) return false;
                if (!at_usable_place(degenerate_edge_vertex(edge, degenerate_edge_reach(context)))) return false;
            }
        } else {
            return false;
        }
        any = true;
    }
    return any;
}

// Gives a made surface to the caller (deleted when there is no place for it); 1 when one was made.
int hand_over(VornSurface** surface, VornSurface* made)
{
    if (surface) {
        *surface = made;
    } else {
        delete made;
    }
    return made ? 1 : 0;
}

// The first piece of an edge loop after which the loop breaks off, or -1 when each piece starts
// where the one before it ends and the last ends where the first starts: at a shared vertex, or at
// one apart by no more than the file's uncertainty or a thousandth of the loop's span (writers that
// share no vertices). A piece flagged the wrong way still follows on by its other end, as the
// faceter joins such pieces. A loop of one piece is its own curve's matter, and one that runs a seam
// both ways is split into its loops when stored, which names the parts that stay open.
int32_t edge_loop_break(VornMesh* mesh, const VornMeshBound* bound, double uncertainty)
{
    const uint32_t n = bound->edgeIds.count();
    if (n < 2) return -1;
    std::vector<uint32_t> ids(bound->edgeIds.begin(), bound->edgeIds.end());
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return -1;
    VornBox3 span;
    double p[3], q[3];
    for (uint32_t i = 0; i < n; ++i) {
        const VornMeshEdge* edge = mesh->edges[bound->edgeIds[i]];
        if (edge->start < 0 || edge->end < 0) return -1;
        for (int32_t v : {edge->start, edge->end}) {
            mesh->getVertex(p, v);
            vorn_box3_add(&span, p);
        }
    }
    const double reach = std::max(uncertainty, 1e-3 * vorn_box3_diagonal(span));
    auto meet = [&](int32_t u, int32_t v) {
        if (u == v) return true;
        mesh->getVertex(p, u);
        mesh->getVertex(q, v);
        return vorn_pt3_distance(p, q) <= reach;
    };
    // The walk from either end of the first piece; the loop closes when one of them comes round.
    int32_t firstBreak = -1;
    for (int flip = 0; flip < 2; ++flip) {
        const VornMeshEdge* first = mesh->edges[bound->edgeIds[0]];
        const bool forward = (bound->edgeSenses[0] != 0) != (flip != 0);
        const int32_t start = forward ? first->start : first->end;
        int32_t at = forward ? first->end : first->start;
        int32_t broke = -1;
        for (uint32_t i = 1; i < n && broke < 0; ++i) {
            const VornMeshEdge* edge = mesh->edges[bound->edgeIds[i]];
            const bool sense = bound->edgeSenses[i] != 0;
            const int32_t from = sense ? edge->start : edge->end, to = sense ? edge->end : edge->start;
            if (meet(at, from)) {
                at = to;
            } else if (meet(at, to)) {
                at = from;
            } else {
                broke = static_cast<int32_t>(i - 1);
            }
        }
        if (broke < 0 && !meet(at, start)) broke = static_cast<int32_t>(n - 1);
        if (broke < 0) return -1;
        if (flip == 0) firstBreak = broke;
    }
    return firstBreak;
}

int add_face_bound(KestMesh* mesh, VornMeshFaceBuilder* builder, stp_face_bound* bound)
{
    VornObject* owner = object_of(bound);
    VornObject* loop = object_of(kest_ref(owner, bound->bound));
    const int orientation = bound->orientation ? 1 : 0;
    if (!loop) return 0;
    if (kest_isa(loop, &stp_edge_loop::s_type)) return mesh->addEdgeLoop(builder, loop, orientation);
    if (auto* vertexLoop = kest_as<stp_vertex_loop>(loop)) {
        VornObject* vertex = object_of(kest_ref(loop, vertexLoop->loop_vertex));
        const int32_t v = mesh->vertexIndex(vertex);
        if (mesh->isFarVertex(vertex)) {
            mesh->markFarLoop();
            return 0;
        }
        if (v != -1) builder->info->extraVertices.append(static_cast<uint32_t>(v));
        return 1;
    }
    if (kest_isa(loop, &stp_poly_loop::s_type)) return mesh->addPolyLoop(builder, loop, orientation);
    vorn_error(vorn_errors(), "KestMeshShell::addFaceBound: unknown bound type: %s", kest_type_name(loop));
    return 0;
}

}  // namespace

bool kest_is_shell_item(VornObject* item)
{
    if (!item) return false;
    if (kest_isa(item, &stp_manifold_solid_brep::s_type)) return true;
    if (kest_isa(item, &stp_shell_based_surface_model::s_type)) return true;
    if (auto* set = kest_as<stp_geometric_set>(item)) {
        if (holds_bounded_surface(set)) return true;
    }
    return kest_isa(item, &stp_tessellated_solid::s_type) || kest_isa(item, &stp_tessellated_shell::s_type) ||
           kest_isa(item, &stp_tessellated_geometric_set::s_type) ||
           kest_isa(item, &stp_tessellated_surface_set::s_type) || kest_isa(item, &stp_curve_bounded_surface::s_type);
}

int KestMesh::buildShell()
{
    if (!kest_as<stp_representation>(context) || !kest_isa(shape, &stp_representation_item::s_type)) return 0;
    VornObject* item = shape;
    if (auto* solid = kest_as<stp_manifold_solid_brep>(item)) {
        VornObject* outer = object_of(kest_ref(item, solid->outer));
        // The reader leaves a shell of another kind out of `outer`; a connected face set is still
        // the solid's skin.
        if (!outer) {
            VornObject* misfit = vorn_misfit_reference(item, "outer");
            if (kest_isa(misfit, &stp_connected_face_set::s_type)) outer = misfit;
        }
        addShell(outer, false);
        // Some writers give a solid an open_shell that is in fact closed: meshed all the same, and
        // named in renderPrep when its faces leave edges free (copies of an edge joined first).
        if (kest_isa(outer, &stp_open_shell::s_type)) flags &= ~kKestMeshOpen;
        if (auto* withVoids = kest_as<stp_brep_with_voids>(item)) {
            SetOfstp_oriented_closed_shell* voids = kest_ref(item, withVoids->voids);
            for (uint32_t i = 0; i < element_count(voids); ++i) {
                addShell(element(voids, i), true);
            }
            // Voids written as plain closed shells are left out of the set by the reader; they are
            // voids all the same (turned by their volume once faceted).
            for (VornObject* misfit : vorn_misfit_objects(object_of(kest_ref(item, withVoids->voids)))) {
                if (kest_isa(misfit, &stp_connected_face_set::s_type)) addShell(misfit, true);
            }
        }
        return 1;
    }
    if (auto* model = kest_as<stp_shell_based_surface_model>(item)) {
        SetOfstp_shell* shells = model->get_sbsm_boundary();
        for (uint32_t i = 0; i < element_count(shells); ++i) {
            // A closed shell turned inside out beside the first bounds a void, as in a solid with voids.
            VornObject* shell = select_entity(element(shells, i));
            bool reversed = false;
            const bool isVoid = i > 0 && kest_isa(shell, &stp_oriented_closed_shell::s_type) &&
                                kest_shell_base(shell, &reversed) && reversed;
            addShell(shell, isVoid);
        }
        return 1;
    }
    if (kest_isa(item, &stp_geometric_set::s_type)) {
        if (addGeometricSet(item)) return 1;
        vorn_error(vorn_errors(), "Failed to create shell");
        return 0;
    }
    if (kest_isa(item, &stp_connected_face_set::s_type)) {
        addShell(item, false);
        return 1;
    }
    if (kest_isa(item, &stp_face::s_type)) {
        addFace(item);
        return 1;
    }
    if (kest_isa(item, &stp_curve_bounded_surface::s_type)) {
        addCurveBoundedSurface(item);
        return 1;
    }
    if (!kest_isa(item, &stp_tessellated_item::s_type)) return 1;
    if (!placeTessellatedItem(item)) return 0;
    if (kest_isa(item, &stp_tessellated_solid::s_type) || kest_isa(item, &stp_tessellated_shell::s_type)) {
        addTessellatedItems(item);
        return 1;
    }
    if (kest_isa(item, &stp_tessellated_geometric_set::s_type)) {
        addTessellatedGeometricSet(item);
        return 1;
    }
    if (kest_isa(item, &stp_tessellated_surface_set::s_type)) {
        addTessellatedSurfaceSet(item);
        return 1;
    }
    vorn_error(vorn_errors(), "Unimplemented tessellated item: #%lu %s\n", kest_id(item), kest_type_name(item));
    return 0;
}

int KestMesh::addFaceSet(VornObject* faceSet)
{
    if (!kest_as<stp_connected_face_set>(faceSet)) return 0;
    uint32_t repeats = 0;
    for (VornObject* face : kest_set_faces(faceSet, &repeats)) addFace(face);
    // A face that stands in another file: its slot holds nothing, and the line that counts the faces
    // lost would not say which.
    SetOfstp_face* listed = kest_as<stp_connected_face_set>(faceSet)->get_cfs_faces();
    for (uint32_t i = 0; listed && i < listed->count(); ++i) {
        if (listed->get(i)) continue;
        if (const unsigned long reference = kest_object_reference_id(listed, static_cast<int32_t>(i)))
            externalFaces.push_back("Shell #" + std::to_string(kest_id(faceSet)) + " lists external reference #" +
                                    std::to_string(reference) +
                                    " (of the file's REFERENCE section) as a face, which is not read: the face is not meshed");
    }
    if (repeats)
        vorn_warning(vorn_errors(), "#%lu lists %u face%s more than once; each is read once", kest_id(faceSet),
                     repeats, repeats == 1 ? "" : "s");
    if (kest_isa(faceSet, &stp_open_shell::s_type)) flags |= kKestMeshOpen;
    return 1;
}

int KestMesh::addShell(VornObject* shell, bool isVoid)
{
    bool reversed = false;
    VornObject* base = kest_shell_base(shell, &reversed);
    if (!base) {
        // Oriented shells that lead to no set of faces (they name each other): the shell is lost.
        if (shell) emptyShells.append(shell);
        if (shell && kest_shell_chain_too_deep(shell)) shellsTooDeep.insert(shell);
        return 0;
    }
    KestShellRange range;
    range.shell = shell;
    range.firstFace = faces.count();
    range.reversed = reversed;
    range.isVoid = isVoid;
    const uint32_t lostBefore = lostFaces.count();
    addFaceSet(base);
    range.endFace = faces.count();
    // A shell that lists no face (a void's emptied list) would leave its solid filled or missing
    // without a word.
    if (range.endFace == range.firstFace && lostFaces.count() == lostBefore) emptyShells.append(shell);
    shells.push_back(range);
    return 1;
}

VornObject* kest_resolve_face(VornObject* face, int depth, std::string* why)
{
    VornObject* from = nullptr;  // the oriented face or subface that led here
    for (;;) {
        if (!face) {
            vorn_warning(vorn_errors(), "cannot resolve NULL face");
            if (why && from)
                *why = kest_object_reference_id(from)
                           ? "its face element #" + std::to_string(kest_object_reference_id(from)) +
                                 " is an external reference (of the file's REFERENCE section), which is not read"
                           : "its face element names no face";
            return nullptr;
        }
        if (depth > kMaxFaceDepth) {
            vorn_warning(vorn_errors(), "detected loop in face definition: #%lu", kest_id(face));
            if (why)
                *why = "it is reached through more than " + std::to_string(kMaxFaceDepth) +
                       " oriented faces or subfaces (a chain too deep, or a cycle)";
            return nullptr;
        }
        if (auto* faceSurface = kest_as<stp_face_surface>(face)) {
            return object_of(faceSurface->get_bounds());
        }
        if (auto* oriented = kest_as<stp_oriented_face>(face)) {
            from = face;
            face = object_of(kest_ref(face, oriented->face_element));
            ++depth;
            continue;
        }
        if (auto* subface = kest_as<stp_subface>(face)) {
            if (!kest_resolve_face(object_of(kest_ref(face, subface->parent_face)), depth + 1, why)) return nullptr;
            return object_of(subface->get_bounds());
        }
        vorn_warning(vorn_errors(), "unimplemented face type: %s in instance #%lu ", kest_type_name(face), kest_id(face));
        if (why) *why = std::string("it is of type ") + kest_type_name(face) + ", which holds no surface to mesh";
        return nullptr;
    }
}

int KestMesh::addFace(VornObject* face)
{
    std::string why;
    VornObject* bounds = kest_resolve_face(face, 0, &why);
    auto* boundSet = dynamic_cast<VornAggregate*>(bounds);
    if (!boundSet) {
        if (face) vorn_warning(vorn_errors(), "failed to resolve face: #%lu", kest_id(face));
        if (face && !why.empty()) lostFaceReasons[face] = why;
        lostFaces.append(face);
        return 0;
    }
    VornMeshFaceBuilder* builder = newFace(face);
    if (!builder) return 0;
    // A bound missing from the file leaves an empty element: the face would be meshed without that hole.
    kest_note_missing(boundSet);
    // A surface without bounds of its own bounded by points alone (vertex loops, loops of edges of no
    // length) is those points: a face of no area (a feature a writer shrank to a point), not the whole
    // surface, as on a sphere. Nothing of the part lies on it, so nothing is lost. It is left out before
    // its points become vertices: a vertex no facet uses would still count in the part's extent, and
    // so in its layers, wherever the point lies.
    if (bounded_by_points_alone(boundSet, context) && on_unbounded_surface(face)) {
        drop_face(this, builder);
        return 1;
    }
    for (uint32_t i = 0; i < boundSet->count(); ++i) {
        VornObject* boundObject = boundSet->get(i);
        auto* bound = kest_as<stp_face_bound>(boundObject);
        if (!bound) continue;
        if (!add_face_bound(this, builder, bound)) {
            // A far vertex was named where it was found.
            if (!takeFarLoop()) vorn_warning(vorn_errors(), "failed to add bound: #%lu", kest_id(boundObject));
            drop_face(this, builder);
            lostFaces.append(face);
            return 0;
        }
    }
    // Every loop of the face was open and left out: nothing of it is left to mesh (a plane without
    // bounds would only fail the faceter, naming the surface instead of the loops).
    if (builder->info->bounds.count() == 0 && builder->info->extraVertices.count() == 0 && partialFaces.count() &&
        partialFaces.last() == face) {
        vorn_error(vorn_errors(), "Face #%lu: none of its loops closes", kest_id(face));
        partialFaces.pop();
        drop_face(this, builder);
        lostFaces.append(face);
        return 0;
    }
    return get_face_estimated_bbox(builder->info->getBox(), kest_as<stp_face>(face),
                                   kest_as<stp_representation>(context))
               ? 1
               : 0;
}

int KestMesh::addEdgeLoop(VornMeshFaceBuilder* builder, VornObject* loopObject, int orientation)
{
    auto* loop = kest_as<stp_edge_loop>(loopObject);
    ListOfstp_oriented_edge* edges = loop ? loop->get_edge_list() : nullptr;
    const uint32_t n = element_count(edges);
    if (n == 0) return 0;
    auto* bound = new VornMeshBound();
    bound->sense = orientation;
    // An edge of no length at a pole or apex adds no boundary: the loop passes through its vertex.
    // Told within the file's uncertainty, but never beyond a millionth of its length unit: the
    // uncertainty is not yet capped to the part's size here, and a coarse one must not drop a small hole.
    const double degenerateReach = degenerate_edge_reach(context);
    VornObject* degenerateVertex = nullptr;
    std::vector<KestLoopUse> uses;
    for (uint32_t i = 0; i < n; ++i) {
        VornObject* orientedObject = element(edges, i);
        auto* oriented = kest_as<stp_oriented_edge>(orientedObject);
        bool forward = true;
        VornObject* edge = oriented ? object_of(kest_oriented_edge_element(oriented, &forward)) : nullptr;
        if (!edge) {
            delete bound;
            return 0;
        }
        if (VornObject* point = degenerate_edge_vertex(kest_as<stp_edge>(edge), degenerateReach)) {
            degenerateVertex = point;
            continue;
        }
        int32_t index = -1;
        edgeRecord(&index, edge);
        if (farEdges_.count(index)) {
            delete bound;
            markFarLoop();
            return 0;
        }
        bound->edgeIds.append(static_cast<uint32_t>(index));
        bound->edgeSenses.append(forward ? 1 : 0);
        KestLoopUse use;
        use.edge = kest_as<stp_edge>(edge);
        use.vertex[0] = kest_edge_start_vertex(use.edge);
        use.vertex[1] = kest_edge_end_vertex(use.edge);
        use.ends[0] = VornMesh::edges[static_cast<uint32_t>(index)]->start;
        use.ends[1] = VornMesh::edges[static_cast<uint32_t>(index)]->end;
        use.forward = forward;
        uses.push_back(use);
    }
    cutArcSpurs(bound, uses);
    if (bound->edgeIds.count() == 0) {
        // Nothing but edges of no length: a loop of one vertex, as a vertex loop gives it.
        delete bound;
        const int32_t v = vertexIndex(degenerateVertex);
        if (isFarVertex(degenerateVertex)) {
            markFarLoop();
            return 0;
        }
        if (v != -1) builder->info->extraVertices.append(static_cast<uint32_t>(v));
        return 1;
    }
    const int32_t gap = edge_loop_break(this, bound, kest_rep_declared_uncertainty(kest_as<stp_representation>(context)));
    if (gap >= 0) {
        // Closing the gap with a chord would cut the face short of its neighbours: the face is lost.
        auto* face = builder->face ? static_cast<VornObject*>(builder->face->data) : nullptr;
        vorn_error(vorn_errors(), "Face #%lu: edge loop #%lu does not close after its edge #%lu", kest_id(face),
                     kest_id(loopObject), kest_id(element(edges, static_cast<uint32_t>(gap))));
        delete bound;
        markFarLoop();
        return 0;
    }
    uint32_t open = 0;
    noteEdgeRuns(bound);
    if (!storeFaceBound(builder, bound, &open)) {
        delete bound;
        vorn_warning(vorn_errors(), "Failed to create edge loop");
        return 0;
    }
    if (open) {
        // The face is meshed without that part of its boundary: its sections lose material.
        auto* face = builder->face ? static_cast<VornObject*>(builder->face->data) : nullptr;
        vorn_warning(vorn_errors(), "Face #%lu: edge loop #%lu does not close; %u open part(s) of it left out",
                     kest_id(face), kest_id(loopObject), open);
        if (face) partialFaces.append(face);
    }
    return 1;
}

void KestMesh::noteEdgeRuns(const VornMeshBound* bound)
{
    VornVec<int32_t> joined;
    if (!boundEdgeSenses(&joined, bound)) return;
    for (uint32_t i = 0; i < bound->edgeIds.count(); ++i) {
        EdgeRuns& runs = edgeRuns_[static_cast<int32_t>(bound->edgeIds[i])];
        ++runs.uses;
        if (bound->edgeSenses[i]) ++runs.forward;
        if (joined[i] != bound->edgeSenses[i]) ++runs.against;
    }
}

bool KestMesh::edgeRunsAgainstItself(int32_t index) const
{
    const auto found = edgeRuns_.find(index);
    if (found == edgeRuns_.end()) return false;
    const EdgeRuns& runs = found->second;
    const bool oneFlag = runs.forward == 0 || runs.forward == runs.uses;
    return runs.uses >= 2 && runs.against == runs.uses && oneFlag;
}

void KestMesh::cutArcSpurs(VornMeshBound* bound, const std::vector<KestLoopUse>& uses)
{
    if (uses.size() != bound->edgeIds.count()) return;
    const double tol = std::max(kest_rep_declared_uncertainty(kest_as<stp_representation>(context)), options.uncertainty);
    const std::vector<KestArcSpur> spurs = kest_loop_arc_spurs(uses, tol);
    if (spurs.empty()) return;
    const uint32_t n = bound->edgeIds.count();
    std::vector<int32_t> replaced(n, -1);
    std::vector<int32_t> senses(n, 0);
    for (const KestArcSpur& spur : spurs) {
        replaced[spur.dropped] = -2;
        replaced[spur.arc] = arcPieceRecord(object_of(uses[spur.arc].edge), spur.from, spur.to);
        senses[spur.arc] = spur.forward ? 1 : 0;
    }
    VornVec<uint32_t> ids;
    VornVec<int32_t> edgeSenses;
    for (uint32_t i = 0; i < n; ++i) {
        if (replaced[i] == -2) continue;
        ids.append(replaced[i] >= 0 ? static_cast<uint32_t>(replaced[i]) : bound->edgeIds[i]);
        edgeSenses.append(replaced[i] >= 0 ? senses[i] : bound->edgeSenses[i]);
    }
    bound->edgeIds = std::move(ids);
    bound->edgeSenses = std::move(edgeSenses);
}

int KestMesh::addPolyLoop(VornMeshFaceBuilder* builder, VornObject* loopObject, int orientation)
{
    auto* loop = kest_as<stp_poly_loop>(loopObject);
    ListOfstp_cartesian_point* polygon = loop ? kest_ref(loopObject, loop->polygon) : nullptr;
    const uint32_t n = element_count(polygon);
    if (n == 0) return 0;
    VornVec<int32_t> vertex;
    for (uint32_t i = 0; i < n; ++i) {
        vertex.append(pointVertex(element(polygon, i), loopObject));
        // A point at no usable place was named where it was found; its face is left out.
        if (vertex[i] < 0) {
            markFarLoop();
            return 0;
        }
    }
    auto* bound = new VornMeshBound();
    bound->sense = orientation;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t a = vertex[i == 0 ? n - 1 : i - 1], b = vertex[i];
        // A point repeated (such as the first point written again at the end) adds no edge of
        // length zero to the loop.
        if (a == b) continue;
        int32_t index = -1;
        polyEdge(a < b ? a : b, a < b ? b : a, &index);
        bound->edgeIds.append(static_cast<uint32_t>(index));
        bound->edgeSenses.append(a <= b ? 1 : 0);
    }
    if (bound->edgeIds.count() == 0) {
        delete bound;
        return 0;
    }
    if (!storeFaceBound(builder, bound)) {
        delete bound;
        vorn_warning(vorn_errors(), "Failed to create edge loop");
        return 0;
    }
    return 1;
}

int KestMesh::addCurveBoundedSurface(VornObject* surfaceObject)
{
    auto* surface = kest_as<stp_curve_bounded_surface>(surfaceObject);
    if (!surface) return 0;
    VornMeshFaceBuilder* builder = newFace(surfaceObject);
    if (!builder) return 0;
    // Boundaries of such a surface may run either way round: nesting alone tells outer from hole.
    builder->info->loopsUnoriented = true;
    builder->info->implicitOuter = surface->implicit_outer != 0;
    SetOfstp_boundary_curve* boundaries = surface->get_boundaries();
    for (uint32_t i = 0; i < element_count(boundaries); ++i) {
        VornObject* boundary = element(boundaries, i);
        if (!boundary) continue;
        if (!addBoundaryCurve(builder, boundary)) {
            vorn_warning(vorn_errors(), "failed to add boundary curve: #%lu", kest_id(boundary));
            drop_face(this, builder);
            lostFaces.append(surfaceObject);
            return 0;
        }
    }
    return get_estimated_bbox(builder->info->getBox(), surface, kest_as<stp_representation>(context)) ? 1 : 0;
}

int KestMesh::addBoundaryCurve(VornMeshFaceBuilder* builder, VornObject* boundaryObject)
{
    auto* boundary = kest_as<stp_composite_curve>(boundaryObject);
    ListOfstp_composite_curve_segment* segments = boundary ? boundary->get_segments() : nullptr;
    // A composite curve has at least one segment: none is a broken boundary, not an empty one.
    const uint32_t n = element_count(segments);
    if (n == 0) return 0;
    auto* bound = new VornMeshBound();
    bound->sense = 1;
    for (uint32_t i = 0; i < n; ++i) {
        VornObject* segmentObject = element(segments, i);
        auto* segment = kest_as<stp_composite_curve_segment>(segmentObject);
        VornObject* parent = segment ? object_of(kest_ref(segmentObject, segment->parent_curve)) : nullptr;
        if (!parent) {
            delete bound;
            return 0;
        }
        int32_t index = -1;
        stepEdge(parent, &index, nullptr);
        bound->edgeIds.append(static_cast<uint32_t>(index));
        bound->edgeSenses.append(segment->same_sense ? 1 : 0);
    }
    if (!storeFaceBound(builder, bound)) delete bound;
    return 1;
}

int KestMesh::addGeometricSet(VornObject* setObject)
{
    auto* set = kest_as<stp_geometric_set>(setObject);
    if (!set) return 0;
    int found = 0;
    SetOfstp_geometric_set_select* elements = set->get_elements();
    for (uint32_t i = 0; i < element_count(elements); ++i) {
        if (auto* surface = bounded_surface_element(element(elements, i))) {
            addCurveBoundedSurface(object_of(surface));
            found = 1;
        }
    }
    return found;
}

// ---- callbacks of the faceter ----

int KestMesh::makeFaceSurface(VornSurface** surface, int* sameSense, int* sense, VornMeshFaceBuilder* builder)
{
    if (!builder || !builder->face) return 0;
    // The surface builders resolve references, make empty lists and hang box managers on shared
    // STEP objects without locks of their own; face jobs on several workers take turns here (the
    // faceting itself still runs in parallel).
    static std::mutex design_writes;
    std::lock_guard<std::mutex> guard(design_writes);
    auto* object = static_cast<VornObject*>(builder->face->data);
    auto* representation = kest_as<stp_representation>(context);
    if (kest_isa(object, &stp_face::s_type)) {
        // A surface that failed and said why (its radius, its knots) needs no second line naming the
        // face, which is named among the faces lost; a face that stands on no surface is named here.
        VornMessageHold cause;
        const bool made = fill_trim_surface(surface, sameSense, sense, object, representation) != 0;
        VornObject* reached = object;
        const bool named = !cause.empty() && face_surface_of(reached, nullptr);
        cause.release();
        if (!made && !named) vorn_error(vorn_errors(), "Failed to create surface: #%lu\n", kest_id(object));
        return made ? 1 : 0;
    }
    if (auto* bounded = kest_as<stp_curve_bounded_surface>(object)) {
        // A boundary that failed and said why needs no second line naming the surface.
        VornMessageHold cause;
        const bool made = kest_mesh_make_bounded_surface(surface, sameSense, sense, bounded, representation);
        const bool named = !cause.empty();
        cause.release();
        if (!made && !named) vorn_error(vorn_errors(), "Failed to curve_bounded_surface : #%lu\n", kest_id(object));
        return made ? 1 : 0;
    }
    vorn_error(vorn_errors(), "KestMesh:makeFaceSurface: unimplemented case: %s", kest_type_name(object));
    return 0;
}

int fill_trim_surface(VornSurface** surface, int* sameSense, int* sense, VornObject* face,
                      stp_representation* representation)
{
    if (stp_face_surface* faceSurface = face_surface_of(face, sense))
        return fill_face_surface(surface, sameSense, sense, faceSurface, representation);
    vorn_error(vorn_errors(), "fill_trim_surface: unexpected subtype of face: #%s", kest_type_name(face));
    return 0;
}

int fill_face_surface(VornSurface** surface, int* sameSense, int* sense, stp_face_surface* face,
                      stp_representation* representation)
{
    if (sameSense) *sameSense = 1;
    if (!kest_face_along_basis_normal(face)) {
        if (sameSense) *sameSense = 0;
        if (sense) *sense = !*sense;
    }
    const VornBox3* box = get_trim_bouning_box(face, representation);
    if (!box) return 0;
    return hand_over(surface, kest_mesh_create_face_surface(face, representation, box));
}

int kest_mesh_make_bounded_surface(VornSurface** surface, int* sameSense, int* sense,
                                   stp_curve_bounded_surface* bounded, stp_representation* representation)
{
    if (sameSense) *sameSense = 1;
    if (sense) *sense = 1;
    VornBox3 box;
    if (!get_estimated_bbox(&box, bounded, representation)) return 0;
    return hand_over(surface, kest_mesh_create_bounded_surface(bounded, representation, &box));
}

int KestMesh::makeEdgeCurve(VornMeshEdge* edge, int32_t index, int32_t flag)
{
    // An edge ending on a far vertex has no curve to follow; its faces were left out already.
    if (!edge || farEdges_.count(index)) return 0;
    VornObject* object = static_cast<VornObject*>(getEdgeData(index));
    if (!object) return 1;
    auto* representation = kest_as<stp_representation>(context);
    if (auto* edgeCurve = kest_as<stp_edge_curve>(object)) {
        const auto piece = arcPieceEnds_.find(index);
        const bool isPiece = piece != arcPieceEnds_.end();
        const KestEdgeEndsOverride ends(isPiece ? edgeCurve : nullptr, isPiece ? piece->second.first : nullptr,
                                        isPiece ? piece->second.second : nullptr);
        return kest_mesh_create_edge_curve(&edge->curve, edgeCurve, representation, flag, edgeBases_.get(),
                                           edgeRunsAgainstItself(index));
    }
    // Boundary segments are bounded curves, or surface curves that stand for their bounded 3D curve.
    if (kest_as<stp_bounded_curve>(object) || kest_as<stp_surface_curve>(object)) {
        return kest_mesh_create_bounded_curve(&edge->curve, kest_as<stp_curve>(object), representation, edgeBases_.get());
    }
    vorn_warning(vorn_errors(), "#%lu: edge curve unimplemented type %s", kest_id(object), kest_type_name(object));
    return 0;
}
