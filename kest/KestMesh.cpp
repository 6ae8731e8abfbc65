// KestMesh: construction, vertex and edge records, face builders, and the layer's two small managers.
#include "kest/KestMesh.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "kest/kest_point_place.h"
#include "kest/kest_prepared_bases.h"
#include "kest/kest_units.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_representation_item.h"
#include "merlo/classes/core/stp_vertex_point.h"
#include "merlo/classes/e-i/stp_edge.h"
#include "merlo/classes/st-z/stp_vertex.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/header_section_schema.h"
#include "vorn/geom/points.h"
#include "vorn/geom/units.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"
#include "vorn/mesh/store/VornMeshOptions.h"

// Builds and looks up the vertex, edge and face records of the mesh and ties each to the STEP
// object it came from. A vertex request goes through the point's identity to a stored index, or
// else adds a vertex and records it; edge requests work the same way through maps keyed by object,
// vertex pair or arc piece. The lists and these maps are filled together, so code that appends to
// one must keep the others in step. A point at no usable place gives -1 and enters a shared set,
// which edge records consult afterwards. The constructor sets the first uncertainty, which is
// narrowed once vertices exist.
KestMesh::KestMesh(VornObject* item, VornObject* representation, const VornMeshOptions* meshOptions)
{
    shape = item;
    context = representation;
    if (meshOptions) setOptions(*meshOptions);
    // Kept here, before any of the mesh's jobs runs: they all ask for it.
    kest_rep_keep_declared_uncertainty(kest_as<stp_representation>(representation));
    // Set after setOptions, whose copy would otherwise put the caller's value back.
    options.uncertainty = kest_rep_uncertainty(kest_as<stp_representation>(representation));
    // A vertex of a file's closed edge off its curve contradicts the file: its faces are not meshed.
    refuseStrayVertices = true;
    // newFace falls back on this colour for faces that have none of their own.
    defaultColour = kest_object_colour(item);
}

// All limits derive from one box diagonal. For a part in millimetres with a diagonal of 100 and a
// declared uncertainty of 0.02, the uncertainty is limited with 0.001, the stray allowance is
// min(0.02, 0.01) = 0.01, and the gap bound is max(0.01, min(0.05, 0.5)) = 0.05. With a diagonal
// of 2 the share of the size decides instead, and the gap bound falls to 0.01.
void KestMesh::limitUncertainty(const VornBox3& curves)
{
    VornBox3 box = curves;
    // The list is flat, x, y, z per vertex, so the step is three.
    for (uint32_t i = 0; i + 2 < vertices.count(); i += 3) vorn_box3_add_xyz(&box, vertices[i], vertices[i + 1], vertices[i + 2]);
    // With neither vertices nor a curve box there is no diagonal to measure by, and the limits
    // stay as they were.
    if (!vorn_box3_is_set(box)) return;
    const double lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
    auto* representation = kest_as<stp_representation>(context);
    const double diagonal = vorn_pt3_distance(lo, hi);
    kest_rep_limit_uncertainty(representation, kKestUncertaintyShare * diagonal);
    options.uncertainty = kest_rep_uncertainty(representation);
    const double declared = kest_rep_declared_uncertainty(representation);
    // A file that declares no uncertainty leaves the allowance at the value it already had.
    if (declared > 0.0) strayVertexAllowance = std::min(declared, kKestStrayVertexShare * diagonal);
    // The output's resolution in the part's unit; a part of no known length unit is taken as millimetres.
    double mmPerUnit = vorn_unit_factor(kest_rep_unit(representation, kVornQuantityLength), kVornUnitMillimetre);
    // Written as a negated comparison so that NaN is caught as well as zero and negative factors;
    // the next line divides by this value. For a part in inches the factor is 25.4, and 0.05 mm
    // becomes about 0.002.
    if (!(mmPerUnit > 0.0) || mmPerUnit == kVornUnset || !std::isfinite(mmPerUnit)) mmPerUnit = 1.0;
    const double resolution = std::max(kKestVertexGapMm / mmPerUnit, declared);
    vertexGapBound = std::max(strayVertexAllowance, std::min(resolution, kKestVertexGapShare * diagonal));
}

void KestMesh::getEdgeName(VornString* out, int32_t edge)
{
    if (!out) return;
    auto* object = static_cast<VornObject*>(getEdgeData(edge));
    if (object) {
        out->printf("#%lu", kest_id(object));
    } else {
        out->assign("");
    }
}

// The lists own nothing: the edge records belong to the base, the STEP objects to the design.
KestMesh::~KestMesh() = default;

// The number is drawn on the first call and kept in a function static, so every KestMesh answers
// the same one.
int KestMesh::kind()
{
    static const int number = vorn_mesh_new_kind();
    return number;
}

int KestMesh::meshKind() { return kind(); }

void KestMesh::getFaceName(VornString* out, int32_t face)
{
    if (!out) return;
    auto* object = static_cast<VornObject*>(getFaceData(face));
    if (object && kest_isa(object, &stp_representation_item::s_type)) {
        out->printf("#%lu", kest_id(object));
    } else {
        out->assign("<NULL>");
    }
}

void* KestMesh::getEdgeData(int32_t edge)
{
    if (edge < 0 || static_cast<uint32_t>(edge) >= edgeObjects.count()) return nullptr;
    return edgeObjects[static_cast<uint32_t>(edge)];
}

// Looks up by pointer, so two point objects with equal coordinates are different here. Index 0 is
// a valid vertex, hence -1 for not found.
int32_t KestMesh::findPoint(VornObject* point) const
{
    if (!point) return -1;
    const auto found = pointIndex_.find(point);
    return found == pointIndex_.end() ? -1 : found->second;
}

// The insertion does two jobs: it marks the owner as far, which isFarVertex reads later, and its
// result lets the message through only the first time.
void KestMesh::nameFarPlace(const double* xyz, const VornObject* owner, const char* who)
{
    if (farObjects_.insert(owner).second)
        vorn_error(vorn_errors(), "%s lies at (%g, %g, %g), at no place a part can have: the faces using it are left out",
                   who, xyz[0], xyz[1], xyz[2]);
}

// Shares a vertex only between uses of the same point object; unlike vertexIndex it does not
// search by place. A refused point is not recorded, so a later call tests it again and answers -1
// without a second message.
int32_t KestMesh::pointVertex(VornObject* point, VornObject* loop)
{
    const int32_t known = findPoint(point);
    if (known >= 0) return known;
    double xyz[3];
    kest_point(xyz, kest_as<stp_cartesian_point>(point));
    if (!kest_coordinates_usable(xyz)) {
        char who[64];
        std::snprintf(who, sizeof who, "Poly loop #%lu: its point #%lu", kest_id(loop), kest_id(point));
        nameFarPlace(xyz, point, who);
        return -1;
    }
    const int32_t index = addVertex(xyz);
    recordVertex(point, index);
    return index;
}

// Searches twice before adding a vertex: by the point object, then by its exact place. Two vertex
// points written separately at (1, 2, 0) therefore get one index, which lets edges that each carry
// their own vertices meet.
int32_t KestMesh::vertexIndex(VornObject* vertex)
{
    VornObject* point = get_point(vertex);
    const int32_t known = findPoint(point);
    if (known >= 0) return known;
    double xyz[3];
    if (!point || !kest_vertex_point(xyz, kest_as<stp_vertex>(vertex))) return -1;
    if (!kest_coordinates_usable(xyz)) {
        char who[64];
        std::snprintf(who, sizeof who, "Vertex #%lu: its point #%lu", kest_id(vertex), kest_id(point));
        nameFarPlace(xyz, vertex, who);
        return -1;
    }
    // Exact places only: +0 and -0 are one place; vertices merely near each other stay apart.
    const std::array<double, 3> place{xyz[0] + 0.0, xyz[1] + 0.0, xyz[2] + 0.0};
    const auto same = placeIndex_.find(place);
    if (same != placeIndex_.end()) {
        // Recording this second point under the shared index lets its next look-up end at
        // findPoint.
        recordVertex(point, same->second);
        return same->second;
    }
    const int32_t index = addVertex(xyz);
    recordVertex(point, index);
    placeIndex_.emplace(place, index);
    return index;
}

// Each coordinate is mixed into the running seed, so the order counts and (1, 2, 0) and (2, 1, 0)
// normally get different hashes.
size_t KestPlaceHash::operator()(const std::array<double, 3>& p) const
{
    const std::hash<double> h;
    // Adding 0.0 makes -0.0 and 0.0 one key, as they are one place.
    size_t seed = h(p[0] + 0.0);
    seed ^= h(p[1] + 0.0) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    seed ^= h(p[2] + 0.0) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}

// Entry i of vertexPoints belongs to entry i of vertexIndices, so both grow under one lock. The
// position in these lists is not the vertex index, as several points can share a vertex.
void KestMesh::recordVertex(VornObject* point, int32_t index)
{
    if (!point) return;
    lock();
    vertexPoints.append(point);
    vertexIndices.append(index);
    pointIndex_.emplace(point, index);
    unlock();
}

int32_t KestMesh::appendEdge(VornObject* object, VornMeshEdge** record)
{
    auto* edge = new VornMeshEdge();
    // The count before the append is the new record's index.
    const int32_t index = static_cast<int32_t>(edges.count());
    edges.append(edge);
    // Appended even when null, since getEdgeData reads this list by edge index.
    edgeObjects.append(object);
    // emplace keeps an existing entry, so an arc piece appended later for the same edge does not
    // displace the record stepEdge finds.
    if (object) edgeIndex_.emplace(object, index);
    *record = edge;
    return index;
}

namespace {

// Packs the pair as first * 2^32 + second: (3, 7) gives 12884901895. The second index passes
// through uint32_t because a negative value would otherwise spread its sign bits over the first.
uint64_t vertex_pair(int32_t first, int32_t second)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) | static_cast<uint32_t>(second);
}

}  // namespace

// The key depends on order, so (3, 7) and (7, 3) would be two records; callers must pass the lower
// vertex first for loops to share an edge.
VornMeshEdge* KestMesh::polyEdge(int32_t first, int32_t second, int32_t* index)
{
    const uint64_t key = vertex_pair(first, second);
    const auto found = polyEdgeIndex_.find(key);
    if (found != polyEdgeIndex_.end()) {
        if (index) *index = found->second;
        return edges[static_cast<uint32_t>(found->second)];
    }
    VornMeshEdge* edge = nullptr;
    const int32_t made = appendEdge(nullptr, &edge);
    edge->start = first;
    edge->end = second;
    polyEdgeIndex_.emplace(key, made);
    if (index) *index = made;
    return edge;
}

// A null object is never looked up, so each such call makes another record. The ends of a new
// record are not set here; edgeRecord does that.
VornMeshEdge* KestMesh::stepEdge(VornObject* object, int32_t* index, bool* isNew)
{
    if (object) {
        const auto found = edgeIndex_.find(object);
        if (found != edgeIndex_.end()) {
            if (index) *index = found->second;
            if (isNew) *isNew = false;
            return edges[static_cast<uint32_t>(found->second)];
        }
    }
    VornMeshEdge* edge = nullptr;
    const int32_t made = appendEdge(object, &edge);
    if (index) *index = made;
    if (isNew) *isNew = true;
    if (object && kest_isa(shape, &stp_representation_item::s_type)) {
        // An existing manager is reused and its shape item overwritten, so the object names the
        // latest mesh that made a record for it.
        if (KestMeshOwner* owner = kest_mesh_owner_make(object)) owner->shapeItem = shape;
    }
    return edge;
}

VornMeshEdge* KestMesh::edgeRecord(int32_t* index, VornObject* edgeObject)
{
    bool isNew = false;
    VornMeshEdge* edge = stepEdge(edgeObject, index, &isNew);
    auto* stepEdgeObject = kest_as<stp_edge>(edgeObject);
    // The ends are worked out only once; later uses of the edge get the record as it stands.
    if (isNew && stepEdgeObject) {
        VornObject* start = kest_ref(edgeObject, stepEdgeObject->edge_start);
        VornObject* end = kest_ref(edgeObject, stepEdgeObject->edge_end);
        edge->start = vertexIndex(start);
        edge->end = vertexIndex(end);
        // Must follow the vertexIndex calls, which are what mark a vertex as far. An end that is
        // -1 merely for lack of a point does not make the edge far.
        if (index && (isFarVertex(start) || isFarVertex(end))) farEdges_.insert(*index);
    }
    return edge;
}

// The key holds mesh vertices, so STEP vertices merged at one place name the same piece, while the
// same two ends in the other direction are another piece. The STEP vertices kept are those of the
// first request.
int32_t KestMesh::arcPieceRecord(VornObject* edge, stp_vertex* from, stp_vertex* to)
{
    const ArcPiece key{edge, vertexIndex(static_cast<VornObject*>(from)), vertexIndex(static_cast<VornObject*>(to))};
    const auto found = arcPieceIndex_.find(key);
    if (found != arcPieceIndex_.end()) return found->second;
    VornMeshEdge* record = nullptr;
    const int32_t index = appendEdge(edge, &record);
    record->start = key.from;
    record->end = key.to;
    arcPieceIndex_.emplace(key, index);
    arcPieceEnds_.emplace(index, std::make_pair(from, to));
    return index;
}

VornMeshFaceBuilder* KestMesh::newFace(VornObject* object)
{
    VornColour colour = kest_object_colour(object);
    if (colour == kVornColourUnset) colour = defaultColour;
    VornMeshFaceBuilder* builder = newFaceBuilder(colour);
    if (builder && builder->face) builder->face->data = object;
    // The shape item itself is not marked as belonging to itself, as when it is meshed as a single
    // face.
    if (object && object != shape && kest_isa(shape, &stp_representation_item::s_type)) {
        if (KestMeshOwner* owner = kest_mesh_owner_make(object)) owner->shapeItem = shape;
    }
    return builder;
}

// Hands out the point only if it can be placed; the coordinates read here are dropped, and
// vertexIndex reads them again. A null vertex gives null without a message.
VornObject* get_point(VornObject* vertex)
{
    auto* vertexPoint = kest_as<stp_vertex_point>(vertex);
    if (!vertexPoint) {
        if (vertex) vorn_error(vorn_errors(), "get_point: unexpected case: #%lu is not vertex_point", kest_id(vertex));
        return nullptr;
    }
    auto* point = kest_ref(vertex, vertexPoint->vertex_geometry);
    VornObject* object = point ? static_cast<VornObject*>(point) : nullptr;
    double xyz[3];
    if (point && kest_point_place(xyz, point)) return object;
    // A stated reason gives the more exact message; without one the general message is used.
    const std::string why = kest_point_place_failure(point);
    if (!why.empty())
        vorn_error(vorn_errors(), "Vertex #%lu: its point #%lu (%s) is not placed: %s", kest_id(vertex), kest_id(object),
                   kest_type_name(object), why.c_str());
    else
        vorn_error(vorn_errors(), "get_point: #%lu does not contain a cartesian_point", kest_id(vertex));
    return nullptr;
}

// ---- managers ----

uint32_t KestMeshOwner::kind()
{
    static const uint32_t number = vorn_next_serial();
    return number;
}

uint32_t KestQualityMgr::kind()
{
    static const uint32_t number = vorn_next_serial();
    return number;
}

namespace {

// Finds the manager by its class's kind number, which is what makes the static_cast valid: each
// manager class must draw a number of its own.
template <class Manager>
Manager* manager_make(VornObject* object)
{
    if (!object) return nullptr;
    if (auto* found = static_cast<Manager*>(object->findManager(Manager::kind()))) return found;
    auto* made = new Manager();
    object->addManager(made);
    return made;
}

// Header texts of the two CAD releases whose files get the quality flag, compared byte for byte.
const char* const kFlaggedSystems[] = {
    "Mastercam X ... CNC Software, Inc.",
    "Mastercam X3 ... CNC Software, Inc.",
};

}  // namespace

KestMeshOwner* kest_mesh_owner_make(VornObject* object) { return manager_make<KestMeshOwner>(object); }

KestQualityMgr* kest_quality_mgr_make(VornDesign* design) { return manager_make<KestQualityMgr>(design); }

void kest_check_cad_system(VornDesign* design)
{
    if (!design) return;
    auto* header = dynamic_cast<file_name*>(design->fileName());
    if (!header || !header->originating_system) return;
    for (const char* flagged : kFlaggedSystems) {
        if (std::strcmp(header->originating_system, flagged) == 0) {
            // The manager is made only on a match, and the bit is added so that other flags
            // survive.
            kest_quality_mgr_make(design)->flags |= 1u;
            return;
        }
    }
}

void kest_force_link() {}
