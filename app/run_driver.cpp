// The road of one run: the STEP file read into a design, its solid (or another item) meshed and written.
#include "app/run_driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/bodies_tolerance.h"
#include "app/cli_units.h"
#include "app/cli_writer.h"
#include "app/far_point.h"
#include "app/mapped_bodies.h"
#include "app/mesh_join.h"
#include "app/mesh_openings.h"
#include "app/repeated_messages.h"
#include "app/run_mesh_options.h"
#include "app/same_part_shapes.h"
#include "app/shape_choice.h"
#include "app/shape_placements.h"
#include "app/unreadable_input.h"
#include "app/whole_mesh.h"
#include "app/number_text.h"
#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_mesh_make.h"
#include "kest/kest_units.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_mapped_item.h"
#include "merlo/classes/core/stp_representation_context.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignCatalog.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornString.h"
#include "vorn/core/vorn_mark.h"
#include "vorn/core/vorn_path.h"
#include "vorn/geom/VornBox.h"
#include "vorn/io/design_file_io.h"
#include "vorn/mesh/face/mesh_face_off_surface.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

VornDomain* shape_domain() { return vorn_type_domain(&stp_shape_representation::s_type); }

// The chord tolerance a run facets at without -tol or -ftol, as a fraction of the part's diagonal:
// a coarser one asked for is a bound, not a reason to lose faces.
const double kRunRelativeTolerance = RunOptions().rel_tolerance;

// Parts of thousands of faces take a while to mesh: a line at each tenth of their faces.
constexpr uint32_t kFacesForProgress = 1000;

void print_mesh_progress(uint32_t done, uint32_t total)
{
    if (total < kFacesForProgress) return;
    const uint32_t step = (total + 9) / 10;
    if (done % step == 0 || done == total) std::printf("Meshed faces: %u/%u\n", done, total);
}

// Names every shell of the mesh that listed no face; answers whether there was one.
bool report_empty_shells(const KestMesh& mesh)
{
    for (VornObject* shell : mesh.emptyShells) {
        if (mesh.shellsTooDeep.count(shell))
            std::printf("Shell #%lu holds no faces: it is reached through more than 100 oriented shells (a chain too "
                        "deep, or a cycle)\n", kest_id(shell));
        else
            std::printf("Shell #%lu holds no faces\n", kest_id(shell));
    }
    return mesh.emptyShells.count() != 0;
}

// Whether a coordinates list of the mesh held a point of other than three reals (named as its
// points were added): its faces were sliced where the file does not put them.
bool has_misshapen_points(const KestMesh& mesh) { return mesh.misshapenCoordinateLists.count() != 0; }

// Names every face the mesh lost (left out while building, meshed without an open loop, or without
// facets after faceting); answers their number.
uint32_t report_lost_faces(KestMesh& mesh)
{
    uint32_t lost = 0;
    for (VornObject* face : mesh.lostFaces) {
        // A face the shell lists but the file lacks was named by the read as a missing instance; it
        // is counted with the lost faces, not named again.
        ++lost;
        if (!face) continue;
        const auto why = mesh.lostFaceReasons.find(face);
        std::printf("Face #%lu could not be meshed%s\n", kest_id(face),
                    why == mesh.lostFaceReasons.end() ? "" : (": " + why->second).c_str());
    }
    for (const std::string& line : mesh.externalFaces) std::printf("%s\n", line.c_str());
    // A face whose open loop left it nothing to mesh is named below, once, as not meshed.
    std::unordered_set<const void*> unmeshed;
    for (uint32_t i = 0; i < mesh.faces.count(); ++i) {
        const VornMeshFace* face = mesh.faces[i];
        if (face->firstFacet < 0 || face->facetCount == 0) unmeshed.insert(face->data);
    }
    for (VornObject* face : mesh.partialFaces) {
        if (unmeshed.count(face)) continue;
        std::printf("Face #%lu was meshed without a loop that does not close\n", kest_id(face));
        ++lost;
    }
    // Its facets stand, but the part has a hole where the refused triangles were.
    for (VornObject* face : mesh.facesShortOfTriangles) {
        if (unmeshed.count(face)) continue;
        std::printf("Face #%lu was meshed without the triangles it could not give (named above)\n", kest_id(face));
        ++lost;
    }
    for (uint32_t i = 0; i < mesh.faces.count(); ++i) {
        const VornMeshFace* face = mesh.faces[i];
        if (face->firstFacet >= 0 && face->facetCount > 0) continue;
        VornString name;
        mesh.getFaceName(&name, static_cast<int32_t>(i));
        const char* text = name.text() ? name.text() : "<NULL>";
        // The faceter's own line already named this face and said why.
        if (!face->failureReported) std::printf("Face %s could not be meshed\n", text);
        ++lost;
    }
    return lost;
}

// Says, as warnings, what the library reported of edges no face's loop runs along (seams, which their
// faces are meshed without): refused or not, they cost the mesh nothing.
void report_unused_edge_notes(KestMesh& mesh)
{
    for (const VornMesh::EdgeNote& note : mesh.unusedEdgeNotes) {
        VornString name;
        mesh.getEdgeName(&name, note.edge);
        const bool named = name.text() && *name.text();
        // Some of the library's texts end their line themselves.
        std::string text = note.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        std::printf("warning: %s (no face's loop runs along %s%s: nothing is lost)\n", text.c_str(),
                    named ? "edge " : "the edge", named ? name.text() : "");
    }
}

// Names every meshed face whose boundary lies far off its own surface (a moved placement, a changed
// radius): its facets follow the boundary, but the part is not the one the file describes. The
// distance is given in millimetres where the part's unit converts to them. Answers their number.
uint32_t report_faces_off_surface(KestMesh& mesh, int32_t part_unit)
{
    double factor = cli_unit_factor(part_unit, kVornUnitMillimetre);
    const bool millimetres = cli_length_unit_known(part_unit) && factor > 0.0 && factor != kCliUnset;
    if (!millimetres) factor = 1.0;
    uint32_t named = 0;
    for (uint32_t i = 0; i < mesh.getBuilderCount(); ++i) {
        const VornMeshFaceBuilder* builder = mesh.getBuilder(static_cast<int32_t>(i));
        const VornMeshFaceInfo* info = builder ? builder->info : nullptr;
        if (!info || !builder->face || builder->face->facetCount == 0 || !vorn_mesh_boundary_off_surface(mesh, *info))
            continue;
        VornString name;
        mesh.getFaceName(&name, info->faceIndex);
        std::printf("Face %s: its boundary lies %.3g%s off its surface\n", name.text() ? name.text() : "<NULL>",
                    info->boundaryGap * factor, millimetres ? " mm" : "");
        ++named;
    }
    return named;
}

// Counts the edges of a body that were healed, for the line report_healed_edges writes.
void note_healed_edges(const KestMesh& mesh, double to_mm, ShapeOutput& out)
{
    out.healed_edges += mesh.healedEdges;
    out.largest_healed_gap_mm = std::max(out.largest_healed_gap_mm, mesh.largestHealedGap * to_mm);
}

// One line for all the edges healed: the part sliced is not quite the one written, by that much.
void report_healed_edges(const ShapeOutput& out)
{
    if (out.healed_edges == 0) return;
    std::printf("%u edge(s) healed: their vertices lay up to %.3g mm off their curves, and the edges were drawn to "
                "them\n",
                out.healed_edges, out.largest_healed_gap_mm);
}

// The file named on the command line, always read from disk: a design already in memory under the
// same name (a built-in schema, an earlier "unnamed" design) is not that file. Null when it cannot be
// found or read; `complete` tells whether the read reached the end of the file.
VornDesign* read_named_file(const std::string& name, bool& complete)
{
    complete = false;
    VornDesignCatalog* catalog = VornEnvironment::designCatalog();
    // A bare name that is a file here is that file: the catalog would look for "part" as part.stp
    // first, and along its search path.
    struct stat st;
    const bool here = !vorn_path_has_dir(name.c_str()) && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string path = here ? "./" + name : name;
    VornDesign* design = catalog ? catalog->readFile(path.c_str()) : nullptr;
    complete = design && vorn_last_read_complete();
    return design;
}

// True when both paths name one existing file (also through links or another spelling).
bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool same_file_as(int fd, const std::string& b)
{
    struct stat sa, sb;
    return fstat(fd, &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// What the part was built from referred to instances the file does not hold, or held values the
// reader could not read: the layers may miss them or place them wrong. Reported wherever the part's
// run ends, also when it gave nothing to slice, since that is often why.
void report_part_notes(ShapeOutput& out)
{
    out.part_notes.add(InstanceNotes::take());
    if (report_instance_notes(out.part_notes, "the part")) out.status = kExitError;
    out.part_notes = InstanceNotes();
}

// Every loop of a section lies within the part's box, and none is wider than the box is across x
// or y: at a chord tolerance as wide, no loop is one the mesh tells from a line, and slicing every
// layer would only end in nothing to build. Said before the layers are sliced; true when so.
bool part_narrower_than_tolerance(VornMesh& mesh, double to_mm)
{
    if (!(mesh.options.tolerance > 0.0) || mesh_width_across(mesh) > mesh.options.tolerance) return false;
    // A part larger than any build is refused as such by the writer, before its layers are sliced.
    VornBox3 box;
    mesh.getBoundingBox(&box, nullptr);
    const double extent = std::max({box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin});
    if (extent * to_mm > kMaxPartExtentMm) return false;
    std::printf("%s\n", thinner_than_tolerance_message(mesh, to_mm).c_str());
    return true;
}

// A mesh left open by a face the file lacks (or could not be meshed) can leave layers with no cut at
// all where the face was, their chains all closed: names the openings wider than the chord tolerance
// that reach the heights of the layers cut. True when there is one.
bool report_openings_across_layers(const VornMesh& mesh, const CliWriteReport& report, double to_mm)
{
    if (report.mesh_closed || report.sliced_layers == 0) return false;
    const VornMeshOpenings open = vorn_mesh_wide_openings(mesh, mesh.options.tolerance);
    const double f = report.part_to_sliced;
    if (!open.openings || open.zmax * f < report.sliced_zmin || open.zmin * f > report.sliced_zmax) return false;
    std::printf("The mesh is open: %u edge(s) around %u opening(s) up to %.3g mm wide, at heights %.6g to %.6g mm: "
                "the layers there miss the faces that would close it\n",
                open.edges, open.openings, open.widest * to_mm, open.zmin * to_mm, open.zmax * to_mm);
    return true;
}

// A part refused before faceting as wider than any build: says so, naming the stray point where
// one alone is the cause. True when so.
bool refused_too_wide(const KestMesh& mesh, double to_mm, ShapeOutput& out)
{
    if (!mesh.tooWide) return false;
    name_far_point(mesh, to_mm);
    report_part_too_wide(mesh, to_mm);
    out.status = kExitError;
    report_part_notes(out);
    return true;
}

// Names the bodies of the part (their placements, or the shapes holding them) that are not sliced
// beside the body sliced: the first ten, one line each, and how many more.
void report_refused_placements(const std::vector<std::string>& refused, const char* holders, ShapeOutput& out)
{
    constexpr size_t kNamed = 10;
    for (size_t i = 0; i < refused.size() && i < kNamed; ++i) std::printf("%s\n", refused[i].c_str());
    if (refused.size() > kNamed)
        std::printf("%zu more %s whose solids are not sliced\n", refused.size() - kNamed, holders);
    if (!refused.empty()) out.status = kExitError;
}

// Says why a body's placements are not joined: with them the bodies placed by mapped items would
// hold more facets than a run joins. True when so (the run ends there).
bool refused_over_facet_budget(const PlacedBody& body, uint64_t placements, uint32_t facets, uint64_t total,
                               ShapeOutput& out)
{
    if (total <= kMaxPlacedFacets) return false;
    std::printf("Solid #%lu is placed %llu times by mapped items (%llu x %u facets): the placed solids would hold "
                "%llu facets or more, beyond the %llu a run joins, so the part is not sliced\n",
                kest_id(body.item), static_cast<unsigned long long>(placements),
                static_cast<unsigned long long>(placements), facets, static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(kMaxPlacedFacets));
    out.status = kExitError;
    report_part_notes(out);
    return true;
}

// Meshes each body once and joins its facets to `joined`, where its mapped item places them (bodies
// of no mapped item stay where they are); names what it lost. A body placed more than once is meshed
// once, and its placements by mapped items are counted against the facets a run joins before the
// first of them is joined. False when a body is refused as wider than any build, or when its
// placements would take the placed facets past kMaxPlacedFacets: the run ends there.
bool join_bodies(VornMesh& joined, const std::vector<PlacedBody>& bodies, const VornMeshOptions& options,
                 int32_t part_unit, double to_mm, ShapeOutput& out)
{
    std::unordered_map<const VornObject*, size_t> uses, mappedUses;
    for (const PlacedBody& b : bodies) {
        ++uses[b.item];
        if (b.via) ++mappedUses[b.item];
    }
    std::unordered_map<const VornObject*, std::unique_ptr<KestMesh>> meshes;
    uint64_t placedFacets = 0;  // of every placement by mapped items of the bodies met so far
    for (const PlacedBody& other : bodies) {
        const bool first = !meshes.count(other.item);
        if (first) {
            VornMeshOptions body_options = options;
            meshes[other.item] = mesh_whole_within(other.item, other.shape, body_options, kRunRelativeTolerance);
        }
        KestMesh* body = meshes[other.item].get();
        if (body && first && mappedUses[other.item]) {
            const uint64_t placements = mappedUses[other.item];
            placedFacets += placements * body->facets.count();
            if (refused_over_facet_budget(other, placements, body->facets.count(), placedFacets, out)) return false;
        }
        if (body && other.via) {
            std::printf("Item: #%lu %s, placed by mapped item #%lu\n", kest_id(other.item), kest_type_name(other.item),
                        kest_id(other.via));
        } else if (body) {
            std::printf("Item: #%lu %s\n", kest_id(other.item), kest_type_name(other.item));
        }
        if (body && refused_too_wide(*body, to_mm, out)) return false;
        if (body && first) {
            note_healed_edges(*body, to_mm, out);
            report_unused_edge_notes(*body);
            const uint32_t body_lost = report_lost_faces(*body);
            if (report_empty_shells(*body)) out.status = kExitError;
            if (has_misshapen_points(*body)) out.status = kExitError;
            if (report_faces_off_surface(*body, part_unit)) out.status = kExitError;
            if (body_lost) {
                std::printf("%u face(s) of #%lu could not be meshed: the layers miss them\n", body_lost,
                            kest_id(other.item));
                out.status = kExitError;
            }
        }
        if (!body || body->facets.count() == 0 ||
            !(other.via ? append_placed_facets(joined, *body, other.place) : append_facets(joined, *body))) {
            std::printf("Solid #%lu of shape #%lu could not be meshed: the layers miss it\n", kest_id(other.item),
                        kest_id(other.shape));
            out.status = kExitError;
        } else {
            // Slivers are judged by the coarsest tolerance any body was faceted at.
            if (body->options.tolerance > joined.options.tolerance) joined.options.tolerance = body->options.tolerance;
            joined.strayVertexAllowance = std::max(joined.strayVertexAllowance, body->strayVertexAllowance);
        }
        if (--uses[other.item] == 0) meshes.erase(other.item);
    }
    return true;
}

// Names the units of one quantity in the shape's context that disagree: the shape is read in the
// first of them, and the file meant another for some of it, or for all. True when there are such.
bool report_disagreeing_units(stp_shape_representation* shape, int32_t kind, const char* quantity)
{
    const std::vector<VornObject*> units = kest_rep_units_disagreeing(shape, kind);
    if (units.empty()) return false;
    std::string named;
    for (VornObject* unit : units) {
        const VornUnitRow* row = vorn_unit_row(kest_select_unit_id(unit));
        named += (named.empty() ? "#" : ", #") + std::to_string(kest_id(kest_select_entity(unit))) + " (" +
                 (row && kest_select_unit_id(unit) != kVornUnitUnknown ? row->longName : "unknown") + ")";
    }
    std::printf("Context #%lu of shape #%lu gives %zu %s units that disagree: %s; the shape is read in the first\n",
                kest_id(kest_ref(shape, shape->context_of_items)), kest_id(shape), units.size(), quantity,
                named.c_str());
    return true;
}

// The bodies of the part beside `item`, the body sliced: the shape's other solids, those of shapes tied
// to it as the same part, and those its representation places by mapped items (see mapped_part_bodies).
struct PartBodies {
    std::vector<PlacedBody> others;
    std::string refusal;               // the line that refuses the part, when its maps are too many
    std::vector<std::string> refused;  // the placements not followed, one line each
    std::vector<std::string> unjoined; // the tied shapes of the part in another length unit, one line each
    std::unordered_set<const stp_representation*> joined;
    InstanceNotes notes;  // what finding them noted of the part's own instances
};

PartBodies part_bodies(stp_shape_representation* shape, VornObject* item, const ShapeOutput& out)
{
    PartBodies part;
    for (VornObject* other : other_solid_items(shape, item)) part.others.push_back({shape, other, nullptr, {}});
    part.notes = InstanceNotes::take();
    if (!out.placed_in) return part;
    const bool mapped_bodies = maps_shapes(out.mapped_from);
    std::unordered_set<const stp_representation*> tied;
    std::vector<stp_shape_representation*> other_unit;
    for (const ShapeItem& more : same_part_bodies(out.placed_in, shape, item, &other_unit)) {
        part.others.push_back({more.shape, more.item, nullptr, {}});
        tied.insert(more.shape);
    }
    // Bodies of the part in another length unit are left out, as they are where a mapped item places them.
    for (stp_shape_representation* other : other_unit)
        part.unjoined.push_back("Shape #" + std::to_string(kest_id(other)) + ", more of the part, holds solids that are "
                                "not sliced: " + (kest_rep_unit(other, kVornQuantityLength) == kVornUnitUnknown
                                                      ? "it has no length unit"
                                                      : "its length unit is not the part's"));
    const ShapeProducts products = mapped_bodies ? shape_products(out.placed_in) : ShapeProducts();
    // A missing instance met among the file's relationships belongs to another representation.
    InstanceNotes::take();
    if (!mapped_bodies) return part;
    // What the part's own representation maps is the part's: a missing instance there is its loss.
    MappedBodies mapped = mapped_part_bodies(out.mapped_from, shape, item, products, tied);
    part.notes.add(InstanceNotes::take());
    if (!mapped.refusal.empty()) {
        part.refusal = std::move(mapped.refusal);
        return part;
    }
    part.refused = std::move(mapped.refused);
    part.others.insert(part.others.end(), mapped.bodies.begin(), mapped.bodies.end());
    part.joined = std::move(mapped.joined);
    return part;
}

}  // namespace

int process_item(stp_shape_representation* shape, VornObject* item, ShapeOutput& out)
{
    out.part_notes.add(InstanceNotes::take());
    int32_t part_unit = kest_rep_unit(shape, kVornQuantityLength);
    VornMeshOptions options = part_mesh_options(*out.options, out.params->unit, part_unit);
    // A body's companions are known before it is meshed: all of them are faceted at one tolerance,
    // of the part they make together.
    std::optional<PartBodies> bodies;
    if (item && is_own_body(item)) {
        bodies = part_bodies(shape, item, out);
        if (!bodies->others.empty() && !(options.tolerance > 0.0) && options.relativeTolerance > 0.0) {
            std::vector<PlacedBody> all{{shape, item, nullptr, {}}};
            all.insert(all.end(), bodies->others.begin(), bodies->others.end());
            options.tolerance = placed_bodies_tolerance(all, options);
            InstanceNotes::take();  // noted again as each body is meshed
        }
    }
    // Other bodies are faceted at the tolerance the first one kept.
    std::unique_ptr<KestMesh> mesh(item ? mesh_whole_within(item, shape, options, kRunRelativeTolerance) : nullptr);
    if (!mesh) {
        // What an item passed over lacks is its own, not that of the item sliced after it.
        if (item && report_instance_notes(InstanceNotes::take(), "item #" + std::to_string(kest_id(item))))
            out.status = kExitError;
        return 0;
    }
    // The part is sliced in its own frame: placed at another scale, it is not the part the file shows.
    // The placements are looked for over the whole file: a missing instance met there belongs to
    // another representation (an assembly's, say), not to the part, and is left out of its notes.
    double scale = 1.0;
    out.part_notes.add(InstanceNotes::take());
    VornObject* op = out.placed_in ? scaled_placement(out.placed_in, shape, &scale) : nullptr;
    InstanceNotes::take();
    if (op) {
        std::printf("Shape #%lu is placed at scale %s by #%lu: the part would be sliced at another size; give its "
                    "entity id to slice it at its own\n",
                    kest_id(shape), number_apart(scale, 1.0).c_str(), kest_id(op));
        out.status = kExitError;
        return 1;
    }
    std::printf("Item: #%lu %s\n", kest_id(item), kest_type_name(item));
    const double unit_mm = cli_unit_factor(part_unit, kVornUnitMillimetre);
    const double to_mm = unit_mm > 0.0 && unit_mm != kCliUnset ? unit_mm : 1.0;
    if (refused_too_wide(*mesh, to_mm, out)) return 1;
    note_healed_edges(*mesh, to_mm, out);
    report_unused_edge_notes(*mesh);
    const uint32_t lost_faces = report_lost_faces(*mesh);
    if (report_empty_shells(*mesh)) out.status = kExitError;
    if (has_misshapen_points(*mesh)) out.status = kExitError;
    if (report_faces_off_surface(*mesh, part_unit)) out.status = kExitError;
    if (mesh->facets.count() == 0) {
        std::printf("Item #%lu gave no facets: nothing to slice\n", kest_id(item));
        out.status = kExitError;
        report_part_notes(out);
        return 1;
    }
    // The writer refuses a part larger than any build; a stray point is the usual cause.
    name_far_point(*mesh, to_mm);
    // A part written as several bodies, in one shape or one shape each (tied to it, or placed by
    // mapped items of the representation it was found in): the facets of every solid beside the first
    // are joined to the first's, so that the layers hold them all.
    VornMesh joined;
    VornMesh* sliced = mesh.get();
    if (!bodies) bodies = part_bodies(shape, item, out);
    out.part_notes.add(bodies->notes);
    if (!bodies->refusal.empty()) {
        std::printf("%s\n", bodies->refusal.c_str());
        out.status = kExitError;
        report_part_notes(out);
        return 1;
    }
    report_refused_placements(bodies->unjoined, "shape representation(s) of the part", out);
    report_refused_placements(bodies->refused, "mapped item(s)", out);
    out.joined_shapes = std::move(bodies->joined);
    const std::vector<PlacedBody>& others = bodies->others;
    if (!others.empty()) {
        joined.copyFrom(mesh.get(), nullptr);
        drop_corner_normals(joined);
        joined.options = mesh->options;
        joined.strayVertexAllowance = mesh->strayVertexAllowance;
        mesh.reset();  // its faces are reported: the copy is all that is sliced
        sliced = &joined;
        if (!join_bodies(joined, others, options, part_unit, to_mm, out)) return 1;
    }
    if (part_narrower_than_tolerance(*sliced, to_mm)) {
        out.status = kExitError;
        report_part_notes(out);
        return 1;
    }
    if (!cli_length_unit_known(part_unit)) {
        // Without a length unit the part's size is a guess: sliced as millimetres (the writer says
        // so when the file names none), but not a run that lost nothing. A unit the file names that
        // converts to no known length (a conversion factor of 0, or of no unit we know) is named here.
        out.status = kExitError;
        if (VornObject* unit = kest_select_entity(kest_rep_unit_element(shape, kVornQuantityLength))) {
            std::printf("Length unit #%lu of shape #%lu converts to no known length; the part is taken as "
                        "millimetres\n", kest_id(unit), kest_id(shape));
            part_unit = kVornUnitMillimetre;
        } else if (VornObject* bare = kest_rep_unit_without_factor(shape)) {
            // A unit written without its factor (an INCH of factor $) gives no quantity: the length unit
            // the file meant may be that one.
            std::printf("Unit #%lu of shape #%lu has no conversion factor: the part's length unit is unknown, and the "
                        "part is taken as millimetres\n", kest_id(bare), kest_id(shape));
            part_unit = kVornUnitMillimetre;
        }
    }
    // An angle unit the file names but that converts to no known angle (a factor of 0, negative or not a
    // number) leaves every angle of the shape a guess: trims are read as degrees, other angles as radians.
    if (VornObject* angle = kest_rep_unit_element(shape, kVornQuantityAngle);
        angle && kest_select_unit_id(angle) == kVornUnitUnknown) {
        std::printf("Plane angle unit #%lu of shape #%lu converts to no known angle; the shape's angles are "
                    "guessed\n", kest_id(kest_select_entity(angle)), kest_id(shape));
        out.status = kExitError;
    }
    if (report_disagreeing_units(shape, kVornQuantityLength, "length") |
        report_disagreeing_units(shape, kVornQuantityAngle, "plane angle"))
        out.status = kExitError;
    std::string error;
    CliWriteReport report;
    CliWriteSettings settings;
    settings.report = &report;
    settings.max_bytes = out.max_cli_bytes;
    settings.input_path = out.input_path;
    settings.output_fd = out.output_fd;
    if (!write_shell(out.path, *out.params, *sliced, part_unit, out.first_layer, out.last_layer, settings, error)) {
        std::printf("%s\n", error.c_str());
        out.status = kExitError;
    } else {
        out.cli_written = true;
        // Said of a part sliced: a run refused (its options, its size) says only why.
        report_healed_edges(out);
    }
    if (!report.unbuilt.empty() || report.gp_failures > 0) out.status = kExitError;
    if (!report.lossy_layers.empty()) {
        std::printf("%zu of %u layers lost loops (named above)\n", report.lossy_layers.size(), report.layer_count);
        out.status = kExitError;
    } else if (report_openings_across_layers(*sliced, report, to_mm)) {
        out.status = kExitError;
    }
    if (lost_faces) {
        std::printf("%u face(s) of #%lu could not be meshed: the layers miss them\n", lost_faces, kest_id(item));
        out.status = kExitError;
    }
    report_part_notes(out);
    return 1;
}

int process_shape(stp_shape_representation* shape, ShapeOutput& out)
{
    std::printf("Shape: #%lu\n", kest_id(shape));
    if (VornObject* solid = first_solid_item(shape)) {
        if (process_item(shape, solid, out)) return 1;
    }
    SetOfstp_representation_item* items = shape->get_items();
    const uint32_t count = items ? items->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (process_item(shape, items->get(i), out)) return 1;
        std::printf("No shell\n");
    }
    return 0;
}

namespace {

// Names the shapes holding other parts of an assembly (or other bodies a CAD system kept apart),
// which a run does not place or slice, so that none is left out unseen: one line, the first ten by id.
void report_other_parts(VornDesign* design, stp_shape_representation* sliced,
                        const std::unordered_set<const stp_representation*>& joined)
{
    std::vector<stp_shape_representation*> copies;
    const std::vector<stp_shape_representation*> others = other_shapes_with_bodies(design, sliced, &copies, &joined);
    // A copy of the part in triangles beside the shape sliced: the run says which form it took.
    for (stp_shape_representation* copy : copies)
        std::printf("Shape #%lu holds a tessellated copy of this part: the part is sliced once, from shape #%lu\n",
                    kest_id(copy), kest_id(sliced));
    if (others.empty()) return;
    std::string ids;
    for (size_t i = 0; i < others.size() && i < 10; ++i) ids += (i ? ", #" : "#") + std::to_string(kest_id(others[i]));
    if (others.size() > 10) ids += ", ...";
    std::printf("%zu more shape representation(s) hold solids that are not sliced (%s): give one's entity id to "
                "slice it\n",
                others.size(), ids.c_str());
}

}  // namespace

namespace {

// The run's last line of the shape: done, or what was not done when the run was refused.
void report_shape_done(stp_shape_representation* shape, const ShapeOutput& out)
{
    if (out.cli_written)
        std::printf("Done processing shape\n");
    else
        std::printf("Shape #%lu not sliced: no CLI file written\n", kest_id(shape));
}

}  // namespace

int process_first_shape(VornDesign* design, ShapeOutput& out)
{
    const ShapeItem solid = find_first_solid(design);
    if (solid.item) {
        std::printf("Shape: #%lu\n", kest_id(solid.shape));
        out.mapped_from = solid.top;
        if (process_item(solid.shape, solid.item, out)) {
            report_other_parts(design, solid.shape, out.joined_shapes);
            InstanceNotes::take();  // of other representations, met while telling them apart
            report_shape_done(solid.shape, out);
            return 1;
        }
        out.mapped_from = nullptr;  // the items tried below are sliced alone
    }
    // No solid in the file: the first item that gives a mesh, shape after shape.
    for (stp_shape_representation* shape : shapes_without_solid(design)) {
        if (process_shape(shape, out)) {
            report_shape_done(shape, out);
            return 1;
        }
    }
    return 0;
}

int run_plydrum(const RunOptions& run, CliParams& params)
{
    RepeatedMessagesDropped once;
    merlo_init();
    kest_set_mesh_progress(&print_mesh_progress);

    std::printf("Filename = %s\n", run.file_name.c_str());
    bool complete = false;
    VornDesign* design = read_named_file(run.file_name, complete);
    once.summarize();  // of the read's messages, what was counted and not shown
    if (!design) {
        // The reader's reason where it gave one (an archive's member that is no STEP file), else what the
        // file itself tells (not a regular file, a read error).
        const char* why = vorn_last_read_stop_reason();
        std::printf("Could not read design: %s%s\n", run.file_name.c_str(),
                    *why ? (std::string(": ") + why).c_str() : unreadable_input_reason(run.file_name).c_str());
        return kExitError;
    }
    // Slicing what a cut or broken file still held would write a part with pieces missing.
    if (!complete) {
        const char* why = vorn_last_read_stop_reason();
        std::printf("Could not read design: %s: %s\n", run.file_name.c_str(), *why ? why : "the file ends early or is damaged");
        return kExitError;
    }
    const int status = slice_design(design, run, params);
    // The reader's errors above left no value the part is built from unset (a part that used one ends
    // with status 2): said, so that an error line and a whole part do not contradict each other.
    if (status == 0 && once.readerErrors())
        std::printf("The reader's %llu error(s) above leave nothing of the part unset or guessed: it is sliced whole\n",
                    static_cast<unsigned long long>(once.readerErrors()));
    return status;
}

int slice_design(VornDesign* design, const RunOptions& run, CliParams& params)
{
    const VornMeshOptions options = run_mesh_options(run);
    // A file without its plane angle unit may be read in the wrong one: the run says which it took.
    if (VornObject* context = kest_resolve_units(design))
        std::printf("Context #%lu names no plane angle unit: circle and ellipse trim parameters read as degrees, "
                    "other angles as radians\n", kest_id(context));
    kest_check_cad_system(design);
    // Those passes follow the units and contexts of the whole file, most of them not the part's: an
    // instance they found missing counts only where the part is built from it, and is noted there.
    kest_missing_take();

    // Every id is checked before the output file is touched.
    VornDomain* domain = shape_domain();
    std::vector<stp_shape_representation*> shapes;
    for (uint32_t id : run.entity_ids) {
        if (id == 0) {
            std::printf("Bad ID\n");
            return kExitError;
        }
        VornObject* object = design->findByEid(id);
        if (!object) {
            // Unsigned: an id above 2147483647 must not read as a negative number.
            std::printf("Could not find object #%u\n", id);
            return kExitError;
        }
        auto* shape = domain && vorn_object_isa_domain(object, domain)
                          ? static_cast<stp_shape_representation*>(vorn_cast(object, &stp_shape_representation::s_type))
                          : nullptr;
        if (!shape) {
            VornDomain* own = vorn_object_domain(object);
            std::printf("Unexpected type of root object: #%lu %s\n", static_cast<unsigned long>(id),
                        own && own->name() ? own->name() : "");
            return kExitError;
        }
        shapes.push_back(shape);
    }

    ShapeOutput out;
    out.options = &options;
    out.params = &params;
    out.first_layer = run.first_layer;
    out.last_layer = run.last_layer;
    out.max_cli_bytes = run.max_cli_gb * 1e9;
    if (!run.output_path.empty()) {
        out.path = run.output_path;
    } else {
        VornString cli;
        vorn_path_set_ext(cli, run.file_name.c_str(), "cli");
        out.path = cli.text() ? cli.text() : "";
    }

    out.input_path = run.file_name;
    out.output_fd = run.output_fd;
    // Writing would replace the STEP file itself with the layers made from it (or add them to its end).
    if (out.output_fd >= 0 ? same_file_as(out.output_fd, design->path()) : same_file(out.path, design->path())) {
        std::printf("The CLI file would overwrite the input file: %s\n", out.path.c_str());
        return kExitError;
    }

    const int32_t marks = vorn_mark_begin();
    std::printf("Writing to Cli file: %s\n", out.path.c_str());
    if (run.simple) {
        std::printf("Have simple model\n");
        // An unset thickness stays unset: the layer count decides it then.
        if (params.layer_thickness != kCliUnset) params.layer_thickness *= 10.0;
        params.hatch *= 10.0;
    }
    bool meshed = false;
    if (shapes.empty()) {
        std::printf("Processing\n");
        // A shape asked for by its entity id is sliced as it is, wherever the file places it.
        out.placed_in = design;
        meshed = process_first_shape(design, out) != 0;
    } else {
        for (stp_shape_representation* shape : shapes) {
            if (process_shape(shape, out)) {
                meshed = true;
                // No "Done processing shape" on this road; a refusal still ends by saying what was not done.
                if (!out.cli_written) report_shape_done(shape, out);
                break;
            }
        }
    }
    if (!meshed) {
        std::printf("No solid, shell or surface of the %s could be meshed: no CLI file written\n",
                    shapes.empty() ? "file" : "given shapes");
        // The shapes' own lists may lack the very item that was meant.
        report_part_notes(out);
        out.status = kExitError;
    }
    vorn_mark_end(marks);
    return out.status;
}
