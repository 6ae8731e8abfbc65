// The faces a shell stands for, and whether they close: edge uses counted over every loop of every face.
#include "kest/kest_shell_closure.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "kest/kest_shell.h"
#include "merlo/classes/core/ListOfstp_cartesian_point.h"
#include "merlo/classes/core/ListOfstp_oriented_edge.h"
#include "merlo/classes/core/SetOfstp_face.h"
#include "merlo/classes/core/stp_connected_face_set.h"
#include "merlo/classes/core/stp_edge_loop.h"
#include "merlo/classes/core/stp_face_bound.h"
#include "merlo/classes/core/stp_oriented_edge.h"
#include "merlo/classes/core/stp_poly_loop.h"
#include "merlo/classes/j-o/stp_oriented_closed_shell.h"
#include "merlo/classes/j-o/stp_oriented_open_shell.h"
#include "vorn/io/p21_misfit_refs.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// Depth beyond which a chain of oriented shells is taken for a loop.
constexpr int kMaxShellDepth = 100;

// The standard library has no hash for a pair, so the side map needs this one. It gives (a, b) and
// (b, a) different hashes, and pair equality tells them apart too, so keys must be put in one
// order before lookup, as polyLoop does.
struct PairHash {
    size_t operator()(const std::pair<const void*, const void*>& p) const
    {
        return std::hash<const void*>()(p.first) * 31u ^ std::hash<const void*>()(p.second);
    }
};

// Uses of each edge: STEP edge objects by identity, poly-loop sides by their two points.
struct EdgeUses {
    // Keyed by the edge element, or by the list entry itself where that element is missing. The
    // two maps are never matched against each other: a side shared by an edge loop and a poly loop
    // is one use in each, so it is free in both.
    std::unordered_map<const VornObject*, uint32_t> edges;
    std::unordered_map<std::pair<const void*, const void*>, uint32_t, PairHash> sides;

    // Counts uses only and ignores which way each runs, so closing says nothing of whether
    // neighbouring faces agree in direction. A seam that one loop runs along twice gets both its
    // uses here and is not free.
    void edgeLoop(VornObject* loopObject, stp_edge_loop* loop)
    {
        ListOfstp_oriented_edge* list = loop->get_edge_list();
        for (uint32_t i = 0; list && i < list->count(); ++i) {
            VornObject* orientedObject = list->get(i);
            auto* oriented = kest_as<stp_oriented_edge>(orientedObject);
            VornObject* edge = oriented ? static_cast<VornObject*>(kest_oriented_edge_element(oriented)) : nullptr;
            // A missing edge still leaves its loop open.
            ++edges[edge ? edge : orientedObject];
        }
    }

    void polyLoop(VornObject* loopObject, stp_poly_loop* loop)
    {
        ListOfstp_cartesian_point* points = kest_ref(loopObject, loop->polygon);
        const uint32_t n = points ? points->count() : 0;
        for (uint32_t i = 0; i < n; ++i) {
            // The point before the first is the last, so the closing side is counted too: points
            // A, B, C give CA, AB, BC.
            const void* a = points->get(i == 0 ? n - 1 : i - 1);
            const void* b = points->get(i);
            // A point repeated in a row, or a first point written again at the end, spans no side;
            // counted, it would be a free edge that keeps the shell open.
            if (a == b) continue;
            // Neighbours run along a shared side in opposite directions, so the lower address goes
            // first to give both the same key. Points match by object, not by coordinates.
            ++sides[a < b ? std::make_pair(a, b) : std::make_pair(b, a)];
        }
    }

    void face(VornObject* faceObject)
    {
        // When this yields no aggregate of bounds the face adds no uses, which leaves its
        // neighbours' edges with one use each. Outer and inner bounds count alike.
        auto* bounds = dynamic_cast<VornAggregate*>(kest_resolve_face(faceObject, 0));
        for (uint32_t i = 0; bounds && i < bounds->count(); ++i) {
            auto* bound = kest_as<stp_face_bound>(bounds->get(i));
            VornObject* loopObject = bound ? kest_ref(bounds->get(i), bound->bound) : nullptr;
            if (auto* edgeLoop = kest_as<stp_edge_loop>(loopObject)) {
                this->edgeLoop(loopObject, edgeLoop);
            } else if (auto* poly = kest_as<stp_poly_loop>(loopObject)) {
                polyLoop(loopObject, poly);
            }
        }
    }
};

// The shell an oriented shell turns: its element, or the shell of the other kind the reader left out
// of it (an oriented_closed_shell over an open_shell that closes, as writers give voids too).
VornObject* element_or_misfit(VornObject* element, const VornObject* holder, const char* attribute)
{
    if (element) return element;
    VornObject* misfit = vorn_misfit_reference(holder, attribute);
    // Null here ends the walk in kest_shell_base, which then finds no base.
    return kest_isa(misfit, &stp_connected_face_set::s_type) ? misfit : nullptr;
}

}  // namespace

bool kest_shell_chain_too_deep(VornObject* shell)
{
    for (int depth = 0; shell; ++depth) {
        VornObject* next = nullptr;
        if (auto* closed = kest_as<stp_oriented_closed_shell>(shell)) next = kest_ref(shell, closed->closed_shell_element);
        else if (auto* open = kest_as<stp_oriented_open_shell>(shell)) next = kest_ref(shell, open->open_shell_element);
        else return false;
        // A face set behind 100 oriented shells is met at depth 100 and has already returned
        // false; a 101st oriented shell is met at that depth and ends here, as does a cycle. The
        // limit must stay in step with the loop in kest_shell_base.
        if (depth >= kMaxShellDepth) return true;
        shell = next;
    }
    return false;
}

VornObject* kest_shell_base(VornObject* shell, bool* reversed)
{
    bool turned = false;
    for (int depth = 0; shell && depth <= kMaxShellDepth; ++depth) {
        if (auto* closed = kest_as<stp_oriented_closed_shell>(shell)) {
            // Two reversed links cancel out. Any orientation value other than false leaves the
            // faces as they are.
            if (closed->orientation == kKestFalse) turned = !turned;
            shell = element_or_misfit(kest_ref(shell, closed->closed_shell_element), shell, "closed_shell_element");
            continue;
        }
        if (auto* open = kest_as<stp_oriented_open_shell>(shell)) {
            if (open->orientation == kKestFalse) turned = !turned;
            shell = element_or_misfit(kest_ref(shell, open->open_shell_element), shell, "open_shell_element");
            continue;
        }
        // The oriented kinds have to be tested before this: in STEP they are connected_face_sets
        // themselves, and would be returned as the base with their turn ignored.
        if (!kest_isa(shell, &stp_connected_face_set::s_type)) return nullptr;
        // Written only when a base is found, so a caller must check the result before reading it.
        if (reversed) *reversed = turned;
        return shell;
    }
    return nullptr;
}

std::vector<VornObject*> kest_set_faces(VornObject* faceSet, uint32_t* repeats)
{
    std::vector<VornObject*> result;
    // Cleared ahead of the early return, so the count is valid even when there is no face list.
    if (repeats) *repeats = 0;
    auto* set = kest_as<stp_connected_face_set>(faceSet);
    SetOfstp_face* faces = set ? set->get_cfs_faces() : nullptr;
    if (!faces) return result;
    std::unordered_set<const VornObject*> seen;
    result.reserve(faces->count());
    for (uint32_t i = 0; i < faces->count(); ++i) {
        VornObject* face = faces->get(i);
        // Null entries stay: the caller reports each as a lost face.
        if (face && !seen.insert(face).second) {
            // The first mention keeps its place: faces A, B, A, C give A, B, C and one repeat.
            if (repeats) ++*repeats;
            continue;
        }
        result.push_back(face);
    }
    return result;
}

KestShellClosure kest_shell_closure(VornObject* shell)
{
    KestShellClosure result;
    // Whether the faces are turned does not matter to how they share edges, so it is not asked
    // for. Without a base both counts stay 0, and closes() is false.
    VornObject* base = kest_shell_base(shell, nullptr);
    auto* set = kest_as<stp_connected_face_set>(base);
    if (!set) return result;
    EdgeUses uses;
    for (VornObject* face : kest_set_faces(base, nullptr)) uses.face(face);
    for (const auto& use : uses.edges) {
        ++result.edges;
        // One use is a border, three or more a place where faces branch. A cube has 24 uses over
        // 12 edges, two each, so none is free; without one face, four of the 12 edges have a
        // single use.
        if (use.second != 2) ++result.freeEdges;
    }
    for (const auto& use : uses.sides) {
        ++result.edges;
        if (use.second != 2) ++result.freeEdges;
    }
    return result;
}

KestShellClosure kest_mesh_faces_closure(const VornMesh& mesh, uint32_t firstFace, uint32_t endFace)
{
    KestShellClosure result;
    const uint32_t edgeCount = mesh.edges.count();
    std::vector<uint8_t> uses(edgeCount, 0);
    for (uint32_t i = firstFace; i < endFace && i < mesh.faces.count(); ++i) {
        const VornMeshFaceBuilder* builder = mesh.faces[i] ? mesh.faces[i]->builder : nullptr;
        // Faces without builder data add no uses, so this count has to run while the faces still
        // hold it.
        if (!builder || !builder->info) continue;
        for (const VornMeshBound* bound : builder->info->bounds) {
            for (uint32_t id : bound->edgeIds) {
                // Stopping at 3 is enough to tell "more than two" and keeps the 8-bit counter from
                // wrapping: 258 uses would otherwise read as 2 and pass for a joined edge.
                if (id < edgeCount && uses[id] < 3) ++uses[id];
            }
        }
    }
    for (uint8_t use : uses) {
        // Edges that only faces outside the range use are not part of this count; taken in, they
        // would all show as free.
        if (use == 0) continue;
        ++result.edges;
        if (use != 2) ++result.freeEdges;
    }
    return result;
}
