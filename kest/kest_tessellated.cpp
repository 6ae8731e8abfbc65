// Tessellated items: face builders and boxes at build time, then their points, normals and triangles copied in as facets.
#include <array>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "kest/kest_shell_closure.h"
#include "kest/kest_tessellated.h"
#include "merlo/classes/core/ListOfListOfDouble.h"
#include "merlo/classes/core/ListOfListOfInteger.h"
#include "merlo/classes/core/SetOfstp_tessellated_item.h"
#include "merlo/classes/core/SetOfstp_tessellated_structured_item.h"
#include "merlo/classes/core/stp_axis2_placement_3d.h"
#include "merlo/classes/core/stp_complex_triangulated_face.h"
#include "merlo/classes/core/stp_complex_triangulated_surface_set.h"
#include "merlo/classes/core/stp_coordinates_list.h"
#include "merlo/classes/core/stp_tessellated_curve_set.h"
#include "merlo/classes/core/stp_tessellated_face.h"
#include "merlo/classes/core/stp_tessellated_geometric_set.h"
#include "merlo/classes/core/stp_tessellated_shell.h"
#include "merlo/classes/core/stp_tessellated_solid.h"
#include "merlo/classes/core/stp_tessellated_surface_set.h"
#include "merlo/classes/core/stp_triangulated_face.h"
#include "merlo/classes/p-r/stp_repositioned_tessellated_item.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

template <class T>
VornObject* object_of(T* value)
{
    return value ? static_cast<VornObject*>(value) : nullptr;
}

// The index lists of one triangulated face or set, resolved once.
struct Tessellation {
    stp_coordinates_list* coordinates = nullptr;
    ListOfListOfDouble* normals = nullptr;
    ListOfInteger* pnindex = nullptr;
    ListOfListOfInteger* triangles = nullptr;
    ListOfListOfInteger* strips = nullptr;
    ListOfListOfInteger* fans = nullptr;
    bool complex = false;
};

ListOfListOfDouble* position_coords(stp_coordinates_list* list)
{
    return list ? list->get_position_coords() : nullptr;
}

uint32_t point_count(stp_coordinates_list* list)
{
    ListOfListOfDouble* points = position_coords(list);
    return points ? points->count() : 0;
}

ListOfDouble* reals_at(ListOfListOfDouble* lists, uint32_t i)
{
    return lists ? dynamic_cast<ListOfDouble*>(lists->get(i)) : nullptr;
}

ListOfInteger* indices_at(ListOfListOfInteger* lists, uint32_t i)
{
    return lists ? dynamic_cast<ListOfInteger*>(lists->get(i)) : nullptr;
}

// The index lists of a complex triangulated face or set of class T; false when it is none.
template <class T>
bool read_strips_and_fans(VornObject* object, Tessellation* t)
{
    auto* complex = kest_as<T>(object);
    if (!complex) return false;
    t->pnindex = complex->get_pnindex();
    t->strips = complex->get_triangle_strips();
    t->fans = complex->get_triangle_fans();
    t->complex = true;
    return true;
}

// The lists of a (complex) triangulated face or complex set; false for any other kind.
bool read_tessellation(VornObject* object, Tessellation* t)
{
    if (auto* face = kest_as<stp_tessellated_face>(object)) {
        t->coordinates = kest_ref(object, face->coordinates);
        t->normals = face->get_normals();
    } else if (auto* set = kest_as<stp_tessellated_surface_set>(object)) {
        t->coordinates = kest_ref(object, set->coordinates);
        t->normals = set->get_normals();
    }
    if (read_strips_and_fans<stp_complex_triangulated_face>(object, t)) return true;
    if (read_strips_and_fans<stp_complex_triangulated_surface_set>(object, t)) return true;
    if (auto* plain = kest_as<stp_triangulated_face>(object)) {
        t->pnindex = plain->get_pnindex();
        t->triangles = plain->get_triangles();
        return true;
    }
    return false;
}

// Walks every index of every list in order.
template <class Visit>
void each_index(ListOfListOfInteger* lists, Visit visit)
{
    for (uint32_t i = 0; lists && i < lists->count(); ++i) {
        ListOfInteger* list = indices_at(lists, i);
        for (uint32_t j = 0; list && j < list->count(); ++j) visit(list->get(j));
    }
}

// False, with the first such point in farPoint, when a point the triangles use is at no usable place.
bool add_tessellation_box(VornBox3* box, const Tessellation& t, double* farPoint, const VornTransform* placement)
{
    bool usable = true;
    auto add = [&](int32_t k) {
        double p[3];
        if (!kest_tessellated_point(p, t.coordinates, t.pnindex, k)) return;
        vorn_transform_apply_point(p, placement, p);
        if (kest_coordinates_usable(p)) {
            vorn_box3_add(box, p);
        } else if (usable) {
            usable = false;
            vorn_pt3_copy(farPoint, p);
        }
    };
    if (t.complex) {
        each_index(t.strips, add);
        each_index(t.fans, add);
    } else {
        each_index(t.triangles, add);
    }
    return usable;
}

// Reads three reals, 0 for missing ones; false when the list does not hold exactly three.
bool read_xyz(double* out, ListOfDouble* list)
{
    for (uint32_t c = 0; c < 3; ++c) out[c] = list ? list->get(c) : 0.0;
    return list && list->count() == 3;
}

// One mesh normal per triangle index (entry k - 1 for index k), one for every index, or none.
VornVec<int32_t> normal_ids(KestMesh* mesh, const Tessellation& t)
{
    VornVec<int32_t> ids;
    const uint32_t n = t.normals ? t.normals->count() : 0;
    if (n == 0) return ids;
    for (uint32_t i = 0; i < n; ++i) {
        double v[3];
        if (!read_xyz(v, reals_at(t.normals, i))) vorn_warning(vorn_errors(), "coordinates != 3");
        vorn_transform_apply_dir(v, mesh->tessellatedPlacement(), v);
        ids.append(mesh->addNormal(v));
    }
    return ids;
}

// Triangles (s0, s1, s2), (s1, s3, s2), (s2, s3, s4), ...: every other one is turned so that all
// run the same way.
template <class Fn>
void strip_triangles(ListOfInteger* s, Fn fn)
{
    const uint32_t m = s ? s->count() : 0;
    for (uint32_t j = 0; j + 2 < m; ++j) {
        if (j % 2 == 0) {
            fn(s->get(j), s->get(j + 1), s->get(j + 2));
        } else {
            fn(s->get(j), s->get(j + 2), s->get(j + 1));
        }
    }
}

template <class Fn>
void fan_triangles(ListOfInteger* f, Fn fn)
{
    const uint32_t m = f ? f->count() : 0;
    for (uint32_t k = 1; k + 1 < m; ++k) fn(f->get(0), f->get(k), f->get(k + 1));
}

// Adds facets for the triangles of one face; the face's state lives in the call's arguments.
class TriangleSink {
public:
    TriangleSink(KestMesh* mesh, VornBox3* box, int32_t first, const Tessellation& t)
        : mesh_(mesh), box_(box), first_(first), t_(t), normals_(normal_ids(mesh, t)),
          points_(point_count(t.coordinates))
    {
    }

    void triangle(int32_t i0, int32_t i1, int32_t i2)
    {
        const int32_t corners[3] = {i0, i1, i2};
        int32_t vertex[3];
        for (int c = 0; c < 3; ++c) {
            vertex[c] = kest_tessellated_vertex(corners[c], t_.pnindex, first_, points_);
            // A corner that names no point of the list would join the facet to an unrelated vertex.
            if (vertex[c] < 0) {
                ++leftOut_;
                return;
            }
        }
        // Writers join strips into one with triangles that repeat a corner: they have no area and
        // bound nothing, and as facets they would give their edges more than two facets.
        if (vertex[0] == vertex[1] || vertex[1] == vertex[2] || vertex[0] == vertex[2]) return;
        int32_t index = -1;
        VornMeshFacet* facet = mesh_->addFacet(&index);
        for (int c = 0; c < 3; ++c) {
            facet->vertex[c] = vertex[c];
            const int32_t k = corners[c];
            // A single normal stands for every corner, also for indices beyond the point count that
            // pnindex maps back onto the points.
            if (normals_.count() == 1) {
                facet->normal[c] = normals_[0];
            } else {
                facet->normal[c] = (k >= 1 && static_cast<uint32_t>(k) <= normals_.count()) ? normals_[k - 1] : -1;
            }
        }
        const int32_t firstNormal = facet->normal[0];
        for (int c = 0; c < 3; ++c) {
            if (vertex[c] >= 0 && static_cast<uint32_t>(vertex[c]) < mesh_->getVertexCount()) {
                double p[3];
                mesh_->getVertex(p, vertex[c]);
                vorn_box3_add(box_, p);
            }
        }
        mesh_->orientFacet(index, firstNormal);
    }

    void strip(ListOfInteger* s)
    {
        strip_triangles(s, [this](int32_t a, int32_t b, int32_t c) { triangle(a, b, c); });
    }

    void fan(ListOfInteger* f)
    {
        fan_triangles(f, [this](int32_t a, int32_t b, int32_t c) { triangle(a, b, c); });
    }

    // Triangles refused so far, for a corner that names no point.
    uint32_t leftOut() const { return leftOut_; }

private:
    KestMesh* mesh_;
    VornBox3* box_;
    int32_t first_;
    const Tessellation& t_;
    VornVec<int32_t> normals_;
    uint32_t points_;
    uint32_t leftOut_ = 0;
};

// Adds the facets of one face or set; answers the number of triangles it left out.
uint32_t add_triangulation(KestMesh* mesh, VornBox3* box, int32_t first, const Tessellation& t)
{
    TriangleSink sink(mesh, box, first, t);
    if (t.complex) {
        for (uint32_t i = 0; t.strips && i < t.strips->count(); ++i) sink.strip(indices_at(t.strips, i));
        for (uint32_t i = 0; t.fans && i < t.fans->count(); ++i) sink.fan(indices_at(t.fans, i));
        return sink.leftOut();
    }
    uint32_t malformed = 0;
    for (uint32_t i = 0; t.triangles && i < t.triangles->count(); ++i) {
        ListOfInteger* tri = indices_at(t.triangles, i);
        // A triangle of other than three indices is reported and skipped; the face keeps the others.
        if (!tri || tri->count() != 3) {
            vorn_error(vorn_errors(), "Triangle %u of a tessellated face has %u indices, not 3", i + 1,
                       tri ? tri->count() : 0u);
            ++malformed;
            continue;
        }
        sink.triangle(tri->get(0), tri->get(1), tri->get(2));
    }
    return malformed + sink.leftOut();
}

}  // namespace

int kest_tessellated_point(double* out, stp_coordinates_list* coordinates, ListOfInteger* pnindex, int32_t k)
{
    if (pnindex && pnindex->count() > 0) {
        if (k < 1 || static_cast<uint32_t>(k) > pnindex->count()) {
            vorn_error(vorn_errors(), "tessellated index is out of range: %d %d", k, static_cast<int>(pnindex->count()));
            return 0;
        }
        k = pnindex->get(static_cast<uint32_t>(k - 1));
    }
    ListOfListOfDouble* points = position_coords(coordinates);
    if (k < 1 || !points || static_cast<uint32_t>(k) > points->count()) {
        vorn_error(vorn_errors(), "Trying to get illegal point");
        return 0;
    }
    // A point of other than three reals is named once for its list, as the list's points are added.
    read_xyz(out, reals_at(points, static_cast<uint32_t>(k - 1)));
    return 1;
}

int32_t kest_tessellated_vertex(int32_t k, ListOfInteger* pnindex, int32_t first, uint32_t points)
{
    if (pnindex && pnindex->count() > 0) {
        if (k < 1 || static_cast<uint32_t>(k) > pnindex->count()) {
            vorn_error(vorn_errors(), "tessellated index is out of range: %d %d", k, static_cast<int>(pnindex->count()));
            return -1;
        }
        k = pnindex->get(static_cast<uint32_t>(k - 1));
    }
    if (k < 1 || static_cast<uint32_t>(k) > points) {
        vorn_error(vorn_errors(), "tessellated index is out of range: %d %d", k, static_cast<int>(points));
        return -1;
    }
    return first + k - 1;
}

stp_coordinates_list* kest_tessellated_box(VornBox3* box, VornObject* object, double* farPoint,
                                           const VornTransform* placement)
{
    Tessellation t;
    if (!read_tessellation(object, &t) || (kest_isa(object, &stp_tessellated_surface_set::s_type) && !t.complex)) {
        vorn_error(vorn_errors(), "Unimplemented case: get_bounding_box: tessellated face: %s", kest_type_name(object));
        return nullptr;
    }
    return add_tessellation_box(box, t, farPoint, placement) ? nullptr : t.coordinates;
}

void KestMesh::addTessellatedFace(VornObject* object)
{
    VornBox3 box;
    double far[3];
    if (stp_coordinates_list* list = kest_tessellated_box(&box, object, far, tessellatedPlacement())) {
        char who[64];
        std::snprintf(who, sizeof who, "Coordinates list #%lu: a point", kest_id(list));
        nameFarPlace(far, list, who);
        lostFaces.append(object);
        return;
    }
    if (VornMeshFaceBuilder* builder = newFace(object)) vorn_box3_add_box(builder->info->getBox(), &box);
}

int KestMesh::addTessellatedItems(VornObject* item)
{
    SetOfstp_tessellated_structured_item* items = nullptr;
    if (auto* shell = kest_as<stp_tessellated_shell>(item)) items = shell->get_items();
    if (auto* solid = kest_as<stp_tessellated_solid>(item)) items = kest_ref(item, solid->items);
    VornAggregate* list = items;
    for (uint32_t i = 0; list && i < list->count(); ++i) {
        VornObject* face = list->get(i);
        if (!kest_isa(face, &stp_tessellated_face::s_type)) continue;
        addTessellatedFace(face);
    }
    return 1;
}

int KestMesh::addTessellatedGeometricSet(VornObject* setObject)
{
    auto* set = kest_as<stp_tessellated_geometric_set>(setObject);
    VornAggregate* children = set ? set->get_children() : nullptr;
    for (uint32_t i = 0; children && i < children->count(); ++i) {
        VornObject* child = children->get(i);
        if (!child) continue;
        if (kest_isa(child, &stp_repositioned_tessellated_item::s_type)) {
            // Its points would need a placement of their own beside the set's: left out, not misplaced.
            vorn_error(vorn_errors(), "#%lu: %s is repositioned within tessellated set #%lu, which is not placed",
                       kest_id(child), kest_type_name(child), kest_id(setObject));
            lostFaces.append(child);
        } else if (kest_isa(child, &stp_tessellated_surface_set::s_type)) {
            addTessellatedFace(child);
        } else if (!kest_isa(child, &stp_tessellated_curve_set::s_type)) {
            vorn_warning(vorn_errors(), "#%lu: unimplemented tesselated set item %s", kest_id(child),
                         kest_type_name(child));
        }
    }
    return 1;
}

int KestMesh::addTessellatedSurfaceSet(VornObject* set)
{
    addTessellatedFace(set);
    return 1;
}

int KestMesh::placeTessellatedItem(VornObject* item)
{
    auto* moved = kest_as<stp_repositioned_tessellated_item>(item);
    if (!moved) return 1;
    stp_axis2_placement_3d* location = kest_ref(item, moved->location);
    if (!location) {
        vorn_error(vorn_errors(), "#%lu: %s has no location to place its points by", kest_id(item), kest_type_name(item));
        return 0;
    }
    kest_axis2_placement_3d_transform(&tessellatedPlacement_, location);
    tessellatedPlaced_ = true;
    return 1;
}

int32_t KestMesh::addCoordinates(VornObject* listObject)
{
    const int32_t first = static_cast<int32_t>(getVertexCount());
    ListOfListOfDouble* points = position_coords(kest_as<stp_coordinates_list>(listObject));
    const uint32_t n = points ? points->count() : 0;
    // The faces using a point at no usable place were left out; the first usable point of the list
    // stands in for it, so that it stretches no extent and the indices stay in step.
    double standIn[3] = {0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < n; ++i) {
        double p[3];
        const bool whole = read_xyz(p, reals_at(points, i));
        vorn_transform_apply_point(p, tessellatedPlacement(), p);
        if (whole && kest_coordinates_usable(p)) {
            vorn_pt3_copy(standIn, p);
            break;
        }
    }
    // A point of two or four reals is placed as read (missing ones 0, extra ones dropped), but the
    // part is then not the one the file was written for: the list is named once and the run fails.
    bool misshapen = false;
    for (uint32_t i = 0; i < n; ++i) {
        double p[3];
        const bool whole = read_xyz(p, reals_at(points, i));
        vorn_transform_apply_point(p, tessellatedPlacement(), p);
        if (!whole && !misshapen) {
            misshapen = true;
            ListOfDouble* reals = reals_at(points, i);
            vorn_error(vorn_errors(), "Coordinates list #%lu has a point of %u values, not 3 (point %u)",
                       kest_id(listObject), reals ? reals->count() : 0u, i + 1);
            misshapenCoordinateLists.append(listObject);
        }
        addVertex(kest_coordinates_usable(p) ? p : standIn);
    }
    return first;
}

void KestMesh::orientFacet(int32_t facetIndex, int32_t n)
{
    if (facetIndex < 0 || static_cast<uint32_t>(facetIndex) >= getFacetCount()) return;
    double v[3], f[3];
    getNormal(v, n);
    lock();
    VornMeshFacet* facet = &facets[static_cast<uint32_t>(facetIndex)];
    if (getFacetNormalFor(f, facet) && v[0] * f[0] + v[1] * f[1] + v[2] * f[2] < -0.8) {
        std::swap(facet->vertex[1], facet->vertex[2]);
        std::swap(facet->normal[1], facet->normal[2]);
    }
    unlock();
}

int32_t KestCoordinateMemory::firstVertex(KestMesh* mesh, VornObject* list)
{
    const auto known = firsts.find(list);
    if (known != firsts.end()) return known->second;
    const int32_t first = mesh->addCoordinates(list);
    firsts.emplace(list, first);
    return first;
}

int KestMesh::addTessellatedFacets(KestCoordinateMemory* memory, VornMeshFaceBuilder* builder, VornObject* object)
{
    if (!builder || !object) return 1;
    const bool isFace = kest_isa(object, &stp_tessellated_face::s_type);
    const bool isSet = kest_isa(object, &stp_tessellated_surface_set::s_type);
    if (!isFace && !isSet) return 1;
    Tessellation t;
    const bool readable = read_tessellation(object, &t);
    if (isFace && !readable) {
        vorn_error(vorn_errors(), "Cannot handle tessellated face of type %s (#%lu)", kest_type_name(object),
                   kest_id(object));
        return 1;
    }
    if (isSet) {
        flags |= kKestMeshOpen;
        if (!t.complex) {
            memory->firstVertex(this, object_of(t.coordinates));
            return 1;
        }
    }
    const int32_t first = memory->firstVertex(this, object_of(t.coordinates));
    const uint32_t c0 = getFacetCount();
    if (add_triangulation(this, builder->info->getBox(), first, t)) facesShortOfTriangles.append(object);
    builder->setFacetRange(static_cast<int32_t>(c0), getFacetCount() - c0);
    return 1;
}

namespace {

using Place = std::array<double, 3>;

struct PlacePairHash {
    size_t operator()(const std::pair<int64_t, int64_t>& p) const
    {
        return std::hash<int64_t>()(p.first) * 1000003u ^ std::hash<int64_t>()(p.second);
    }
};

}  // namespace

void kest_tessellated_weld(KestMesh* mesh, uint32_t firstVertex, uint32_t firstFacet)
{
    const uint32_t vertices = mesh->getVertexCount();
    if (vertices <= firstVertex + 1) return;
    std::vector<int32_t> first(vertices - firstVertex);
    std::unordered_map<Place, int32_t, KestPlaceHash> at;
    at.reserve(first.size());
    bool merged = false;
    for (uint32_t v = firstVertex; v < vertices; ++v) {
        Place p;
        mesh->getVertex(p.data(), static_cast<int32_t>(v));
        const auto found = at.emplace(p, static_cast<int32_t>(v)).first;
        first[v - firstVertex] = found->second;
        merged = merged || found->second != static_cast<int32_t>(v);
    }
    if (!merged) return;
    for (uint32_t f = firstFacet; f < mesh->facets.count(); ++f) {
        for (int32_t& v : mesh->facets[f].vertex) {
            if (v >= static_cast<int32_t>(firstVertex) && static_cast<uint32_t>(v) < vertices)
                v = first[static_cast<uint32_t>(v) - firstVertex];
        }
    }
}

namespace {

// The points of a solid's or shell's faces numbered by place, for counting the edges their triangles
// share whatever list each face names them in.
class PlaceNumbers {
public:
    // The number of the place triangle index k of the face names; -1 for an index naming no point.
    int64_t of(const Tessellation& t, int32_t k)
    {
        if (t.pnindex && t.pnindex->count() > 0) {
            if (k < 1 || static_cast<uint32_t>(k) > t.pnindex->count()) return -1;
            k = t.pnindex->get(static_cast<uint32_t>(k - 1));
        }
        ListOfListOfDouble* points = position_coords(t.coordinates);
        if (k < 1 || !points || static_cast<uint32_t>(k) > points->count()) return -1;
        Place p;
        read_xyz(p.data(), reals_at(points, static_cast<uint32_t>(k - 1)));
        return at_.emplace(p, static_cast<int64_t>(at_.size())).first->second;
    }

private:
    std::unordered_map<Place, int64_t, KestPlaceHash> at_;
};

}  // namespace

KestShellClosure kest_tessellated_closure(VornObject* item)
{
    SetOfstp_tessellated_structured_item* items = nullptr;
    if (auto* shell = kest_as<stp_tessellated_shell>(item)) items = shell->get_items();
    if (auto* solid = kest_as<stp_tessellated_solid>(item)) items = kest_ref(item, solid->items);
    VornAggregate* list = items;
    PlaceNumbers places;
    std::unordered_map<std::pair<int64_t, int64_t>, uint32_t, PlacePairHash> uses;
    bool broken = false;
    for (uint32_t i = 0; list && i < list->count(); ++i) {
        VornObject* face = list->get(i);
        Tessellation t;
        if (!kest_isa(face, &stp_tessellated_face::s_type)) continue;
        if (!read_tessellation(face, &t)) {
            broken = true;
            continue;
        }
        auto triangle = [&](int32_t a, int32_t b, int32_t c) {
            const int64_t p[3] = {places.of(t, a), places.of(t, b), places.of(t, c)};
            if (p[0] < 0 || p[1] < 0 || p[2] < 0) {
                broken = true;
                return;
            }
            if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) return;  // no area: bounds nothing
            for (int e = 0; e < 3; ++e) {
                const int64_t u = p[e], v = p[(e + 1) % 3];
                ++uses[{u < v ? u : v, u < v ? v : u}];
            }
        };
        if (t.complex) {
            for (uint32_t j = 0; t.strips && j < t.strips->count(); ++j)
                strip_triangles(indices_at(t.strips, j), triangle);
            for (uint32_t j = 0; t.fans && j < t.fans->count(); ++j) fan_triangles(indices_at(t.fans, j), triangle);
        } else {
            for (uint32_t j = 0; t.triangles && j < t.triangles->count(); ++j) {
                ListOfInteger* tri = indices_at(t.triangles, j);
                if (tri && tri->count() == 3) {
                    triangle(tri->get(0), tri->get(1), tri->get(2));
                } else {
                    broken = true;
                }
            }
        }
    }
    KestShellClosure closure;
    closure.edges = static_cast<uint32_t>(uses.size());
    for (const auto& use : uses) closure.freeEdges += use.second == 2 ? 0 : 1;
    // A triangle left out leaves a hole its neighbours' edges may not show.
    if (broken && closure.freeEdges == 0) closure.freeEdges = 1;
    return closure;
}
