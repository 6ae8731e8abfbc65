// Mesh making and cache: a shape item's mesh found in its cache, or made, prepared, cached and faceted.
#include "kest/kest_mesh_make.h"

#include <algorithm>
#include <vector>

#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_bbox.h"
#include "kest/kest_placement.h"
#include "kest/kest_point_place.h"
#include "kest/kest_prepared_bases.h"
#include "kest/kest_shell_closure.h"
#include "kest/kest_tessellated.h"
#include "merlo/classes/core/stp_connected_face_set.h"
#include "merlo/classes/core/stp_face.h"
#include "merlo/classes/core/stp_geometric_set.h"
#include "merlo/classes/core/stp_manifold_solid_brep.h"
#include "merlo/classes/core/stp_open_shell.h"
#include "merlo/classes/core/stp_representation.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/geom/VornNurbsCurve.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/prepare/mesh_edge_join.h"
#include "vorn/mesh/store/VornMeshCache.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {
void (*g_mesh_progress)(uint32_t, uint32_t) = nullptr;
// Faces of a surface model are joined within this share of the part's box diagonal at least: half
// the program's default chord tolerance, which closes the surface models it is given.
constexpr double kKestSurfaceModelGapShare = 0.5e-4;

// Whether the faces' loops leave an edge to one loop alone, or one edge of a loop ends at another
// vertex than the next starts at: faces written with edges or vertices of their own (coincident
// copies, as files converted from surface formats hold) that the faceter would leave apart.
bool loops_share_no_topology(const VornMesh& mesh)
{
    const uint32_t edgeCount = mesh.edges.count();
    std::vector<uint8_t> uses(edgeCount, 0);
    for (const VornMeshFaceBuilder* builder : mesh.builders) {
        if (!builder || !builder->info) continue;
        for (const VornMeshBound* bound : builder->info->bounds) {
            const uint32_t n = bound->edgeIds.count();
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t id = bound->edgeIds[k], next = bound->edgeIds[(k + 1) % n];
                if (id >= edgeCount || next >= edgeCount) continue;
                if (uses[id] < 2) ++uses[id];
                const VornMeshEdge* a = mesh.edges[id];
                const VornMeshEdge* b = mesh.edges[next];
                const int32_t end = bound->edgeSenses[k] ? a->end : a->start;
                const int32_t start = bound->edgeSenses[(k + 1) % n] ? b->start : b->end;
                if (end >= 0 && start >= 0 && end != start) return true;
            }
        }
    }
    return std::find(uses.begin(), uses.end(), uint8_t{1}) != uses.end();
}

// Adds an edge's curve to box, a spline's tight to within `slack`; false when the edge has none.
bool add_edge_curve(VornMeshEdge* edge, double slack, VornBox3* box)
{
    if (edge->failed || !edge->curve) return false;
    if (const auto* spline = dynamic_cast<const VornNurbsCurve*>(edge->curve)) {
        kest_spline_curve_tight_box(spline->spline, slack, box);
    } else {
        vorn_curve_add_to_box(&edge->curve, box);
    }
    return true;
}

// The part's box, of which the default chord tolerance and the limits of the uncertainty and of a
// vertex's gaps are shares: the edges' curves between their ends, tight (their control points reach
// out farther the fewer pieces a writer cut an edge into), poly-loop sides by their ends and the faces'
// lone vertices. The edges' curves are made by then: the faceter uses the same ones.
VornBox3 part_box(KestMesh* mesh)
{
    VornBox3 box;
    double p[3];
    for (const VornMeshEdge* edge : mesh->edges) {
        for (int32_t v : {edge->start, edge->end}) {
            if (v < 0 || static_cast<uint32_t>(v) >= mesh->getVertexCount()) continue;
            mesh->getVertex(p, v);
            vorn_box3_add(&box, p);
        }
    }
    for (const VornMeshFace* face : mesh->faces) {
        if (!face->builder || !face->builder->info) continue;
        for (uint32_t v : face->builder->info->extraVertices) {
            if (v >= mesh->getVertexCount()) continue;
            mesh->getVertex(p, static_cast<int32_t>(v));
            vorn_box3_add(&box, p);
        }
    }
    // Points farther out than this share of the vertices' box do not move the tolerance.
    constexpr double kSlackShare = 1e-10;
    double slack = 0.0;
    if (vorn_box3_is_set(box)) {
        const double lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
        slack = kSlackShare * vorn_pt3_distance(lo, hi);
    }
    for (VornMeshEdge* edge : mesh->edges) add_edge_curve(edge, slack, &box);
    return box;
}

// Whether the box spans more than `width` across x or y, the directions a build's plate limits.
bool wider_than(const VornBox3& box, double width)
{
    return vorn_box3_is_set(box) && (box.xmax - box.xmin > width || box.ymax - box.ymin > width);
}

// The STEP edge whose curve reaches farthest across x or y from the middle of the part's vertices
// (their median, which a few stray points do not move); null when no edge has a curve.
VornObject* widest_edge(KestMesh* mesh)
{
    const uint32_t count = mesh->getVertexCount();
    if (count == 0) return nullptr;
    double middle[2];
    std::vector<double> axis(count);
    double p[3];
    for (int k = 0; k < 2; ++k) {
        for (uint32_t v = 0; v < count; ++v) {
            mesh->getVertex(p, static_cast<int32_t>(v));
            axis[v] = p[k];
        }
        std::nth_element(axis.begin(), axis.begin() + count / 2, axis.end());
        middle[k] = axis[count / 2];
    }
    // Slack enough to rank the edges: a curved piece is then halved a few times at most.
    const VornBox3& part = mesh->partBox;
    const double lo[3] = {part.xmin, part.ymin, part.zmin}, hi[3] = {part.xmax, part.ymax, part.zmax};
    const double slack = 1e-6 * vorn_pt3_distance(lo, hi);
    VornObject* widest = nullptr;
    double reach = -1.0;
    for (uint32_t i = 0; i < mesh->edges.count() && i < mesh->edgeObjects.count(); ++i) {
        VornBox3 box;
        if (!add_edge_curve(mesh->edges[i], slack, &box) || !vorn_box3_is_set(box)) continue;
        const double far = std::max({middle[0] - box.xmin, box.xmax - middle[0], middle[1] - box.ymin, box.ymax - middle[1]});
        if (far > reach && mesh->edgeObjects[i]) reach = far, widest = mesh->edgeObjects[i];
    }
    return widest;
}

// Some writers give a solid an open_shell that is in fact closed: it is meshed all the same, and named
// when its faces leave edges free. Edges count by identity, or, once coincident copies were joined,
// by the edge records the faces' bounds use, as the faceter sees them.
void nameOpenOuterShell(KestMesh* mesh, bool joined)
{
    if (mesh->shells.empty() || !kest_isa(mesh->shells.front().shell, &stp_open_shell::s_type)) return;
    const KestShellRange& outer = mesh->shells.front();
    KestShellClosure closure = kest_shell_closure(outer.shell);
    if (!closure.closes() && joined) closure = kest_mesh_faces_closure(*mesh, outer.firstFace, outer.endFace);
    if (closure.closes()) return;
    mesh->flags |= kKestMeshOpen;
    vorn_error(vorn_errors(), "Solid #%lu: its open_shell #%lu does not close (%u free edges)", kest_id(mesh->shape),
               kest_id(outer.shell), closure.freeEdges);
}
}  // namespace

void kest_set_mesh_progress(void (*progress)(uint32_t done, uint32_t total)) { g_mesh_progress = progress; }

KestMesh* kest_mesh_find(VornObject* item, VornObject* representation, void* owner)
{
    VornMesh* mesh = vorn_mesh_cache_find(item, representation, 0, owner);
    if (!mesh || mesh->meshKind() != KestMesh::kind()) return nullptr;
    return static_cast<KestMesh*>(mesh);
}

KestMesh* kest_mesh_create(VornObject* item, VornObject* representation, const VornMeshOptions* options, void* owner)
{
    if (!item) return nullptr;
    if (!kest_is_shell_item(item) && !kest_isa(item, &stp_face::s_type) &&
        !kest_isa(item, &stp_connected_face_set::s_type)) {
        return nullptr;
    }
    kest_place_parameter_points(item, kest_as<stp_representation>(representation));
    auto* mesh = new KestMesh(item, representation, options);
    mesh->owner = owner;
    if (!mesh->buildShell()) vorn_error(vorn_errors(), "#%lu: could not initialize mesh", kest_id(item));
    mesh->limitUncertainty();
    mesh->renderPrep();
    vorn_mesh_cache_add(item, mesh);
    return mesh;
}

KestMesh* kest_mesh_make(VornObject* item, VornObject* representation, const VornMeshOptions* options, void* owner)
{
    KestMesh* mesh = kest_mesh_find(item, representation, owner);
    if (!mesh) mesh = kest_mesh_create(item, representation, options, owner);
    if (!mesh) return nullptr;
    // Refused as too wide: its faces are not faceted.
    if (mesh->tooWide) return mesh;
    // A cached mesh made by kest_mesh_create alone has jobs that were never queued; submitting
    // does nothing for jobs already queued or done.
    vorn_mesh_submit_jobs(mesh);
    vorn_mesh_wait_jobs(mesh, g_mesh_progress);
    mesh->settleShellOrientation();
    return mesh;
}

VornBox3 kest_mesh_tolerance_box(VornObject* item, VornObject* representation, const VornMeshOptions* options)
{
    VornBox3 box;
    if (!item || (!kest_is_shell_item(item) && !kest_isa(item, &stp_face::s_type) &&
                  !kest_isa(item, &stp_connected_face_set::s_type)))
        return box;
    // What building the shell says is said again when the item is meshed.
    VornMessageHold quiet;
    kest_place_parameter_points(item, kest_as<stp_representation>(representation));
    KestMesh mesh(item, representation, options);
    mesh.buildShell();
    mesh.limitUncertainty();
    if (mesh.getFaceCount() == 0) return box;
    mesh.makeEdgeCurves();
    box = part_box(&mesh);
    if (vorn_box3_is_set(box) && vorn_box3_diagonal(box) > 0.0) return box;
    // No extent in the edges and lone vertices (a sphere bounded by nothing): the faces' boxes, as
    // preparing the mesh takes them.
    box = VornBox3();
    for (VornMeshEdge* edge : mesh.edges) vorn_box3_add_box(&box, &edge->box);
    for (VornMeshFace* face : mesh.faces) {
        if (!face->builder) continue;
        mesh.computeFaceBox(face->builder->info);
        vorn_box3_add_box(&box, face->builder->info->getBox());
    }
    return box;
}

int KestMesh::renderPrep()
{
    // Edges given as pcurves on one surface share it, built once; dropped when the edges are made.
    edgeBases_.reset(new KestPreparedBases());
    struct Release {
        std::unique_ptr<KestPreparedBases>& bases;
        ~Release() { bases.reset(); }
    } release{edgeBases_};
    for (uint32_t i = 0; i < edges.count(); ++i) {
        VornColour colour = kest_object_colour(i < edgeObjects.count() ? edgeObjects[i] : nullptr);
        if (colour == kVornColourUnset || !edgeObjects[i]) colour = defaultColour;
        setEdgeColour(colour, static_cast<int32_t>(i));
    }
    // The default chord tolerance follows the part's own box, the same for the same solid however its
    // edges are cut. So do the limits of the uncertainty and of a vertex's gaps: a part's vertices
    // alone may say nothing of its size (a sphere's one vertex on its equator).
    const bool hasFaces = getFaceCount() > 0;
    const bool relative = !(options.tolerance > 0.0) && options.relativeTolerance > 0.0 && hasFaces;
    const bool limited = options.largestWidth > 0.0 && hasFaces;
    if (hasFaces) {
        makeEdgeCurves();
        partBox = part_box(this);
        limitUncertainty(partBox);
    }
    // A part wider than allowed is refused here, before its edges are sampled and its faces take
    // their points: a stray point would cost all the points a face may have, for nothing.
    if (limited && wider_than(partBox, options.largestWidth)) {
        tooWide = true;
        widestEdge = widest_edge(this);
        return 0;
    }
    if (relative && vorn_box3_is_set(partBox)) {
        const double lo[3] = {partBox.xmin, partBox.ymin, partBox.zmin}, hi[3] = {partBox.xmax, partBox.ymax, partBox.zmax};
        options.tolerance = vorn_pt3_distance(lo, hi) * options.relativeTolerance;
    }
    int result = VornMesh::renderPrep();
    // The faces of a geometric set share no edges: those that meet in space are joined here, so
    // that a set enclosing a volume gives a closed mesh. Their gaps are the file's own and do not
    // shrink with a finer chord tolerance, so the reach keeps what the default tolerance gives.
    // Solids written without shared edges or vertices are joined alike (a single face or an open
    // shell leaves edges to one loop by its nature).
    const bool solid = kest_isa(shape, &stp_manifold_solid_brep::s_type);
    const bool join = kest_isa(shape, &stp_geometric_set::s_type) || (solid && loops_share_no_topology(*this));
    if (join) {
        const double part = options.relativeTolerance > 0.0 ? options.tolerance / options.relativeTolerance : 0.0;
        vorn_mesh_join_coincident_edges(this, std::max(0.5 * options.tolerance, kKestSurfaceModelGapShare * part));
    }
    if (solid) nameOpenOuterShell(this, join);
    KestCoordinateMemory memory;
    const uint32_t firstVertex = getVertexCount(), firstFacet = getFacetCount();
    for (uint32_t i = 0; i < faces.count(); ++i) {
        VornMeshFace* face = faces[i];
        if (!addTessellatedFacets(&memory, face->builder, static_cast<VornObject*>(face->data))) result = 0;
    }
    kest_tessellated_weld(this, firstVertex, firstFacet);
    return result;
}
