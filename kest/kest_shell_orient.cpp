// Faces and shells turned after faceting: a face meshed against all its neighbours, a shell the file
// reverses, a closed shell whose faces all face inward, and a void that faces the way its solid does.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "kest/kest_shell_closure.h"
#include "vorn/core/VornMessage.h"

namespace {

// Six times the volume the facets of faces [first, end) enclose, seen from `centre` (a point near
// the part, so that far-off coordinates do not swamp the sum).
double signed_volume6(const KestMesh& mesh, uint32_t first, uint32_t end, const double* centre)
{
    double sum = 0.0;
    const double* v = mesh.vertices.items();
    for (uint32_t f = first; f < end && f < mesh.faces.count(); ++f) {
        const VornMeshFace* face = mesh.faces[f];
        if (face->firstFacet < 0) continue;
        for (uint32_t k = 0; k < face->facetCount; ++k) {
            const VornMeshFacet& t = mesh.facets[static_cast<uint32_t>(face->firstFacet) + k];
            double p[3][3];
            for (int c = 0; c < 3; ++c) {
                for (int j = 0; j < 3; ++j) p[c][j] = v[3 * t.vertex[c] + j] - centre[j];
            }
            sum += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                   p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                   p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        }
    }
    return sum;
}

// Reverses the corner order of every facet of faces [first, end) and the normals they use.
void turn_faces(KestMesh& mesh, uint32_t first, uint32_t end)
{
    std::unordered_set<int32_t> normals;
    for (uint32_t f = first; f < end && f < mesh.faces.count(); ++f) {
        const VornMeshFace* face = mesh.faces[f];
        if (face->firstFacet < 0) continue;
        for (uint32_t k = 0; k < face->facetCount; ++k) {
            VornMeshFacet& t = mesh.facets[static_cast<uint32_t>(face->firstFacet) + k];
            std::swap(t.vertex[1], t.vertex[2]);
            std::swap(t.normal[1], t.normal[2]);
            for (int c = 0; c < 3; ++c) {
                if (t.normal[c] >= 0) normals.insert(t.normal[c]);
            }
        }
    }
    for (int32_t n : normals) {
        const uint32_t at = 3 * static_cast<uint32_t>(n);
        if (at + 2 >= mesh.normals.count()) continue;
        for (uint32_t j = 0; j < 3; ++j) mesh.normals[at + j] = -mesh.normals[at + j];
    }
}

// Calls side(face, p, q) for each side, from corner p to corner q, of the facets of faces [first, end);
// sides whose two corners are one vertex are skipped.
template <class Side>
void for_each_facet_side(const KestMesh& mesh, uint32_t first, uint32_t end, Side side)
{
    for (uint32_t f = first; f < end && f < mesh.faces.count(); ++f) {
        const VornMeshFace* face = mesh.faces[f];
        if (face->firstFacet < 0) continue;
        for (uint32_t k = 0; k < face->facetCount; ++k) {
            const VornMeshFacet& t = mesh.facets[static_cast<uint32_t>(face->firstFacet) + k];
            for (int c = 0; c < 3; ++c) {
                const uint32_t p = static_cast<uint32_t>(t.vertex[c]), q = static_cast<uint32_t>(t.vertex[(c + 1) % 3]);
                if (p != q) side(f, p, q);
            }
        }
    }
}

// Shared mesh edges between two faces: how many run once each way (agree) and how many run the same
// way in both faces (disagree).
struct FacePair {
    uint32_t a = 0, b = 0;
    uint32_t agree = 0, disagree = 0;
};

// The face pairs of faces [first, end) by the mesh edges their facets share, each edge used by
// exactly two facets of different faces; edges of three or more facets tell nothing. The uses of the
// edges are sorted rather than hashed: a shell of millions of facets then costs two sorts of flat
// records instead of a hash table's node per edge.
std::vector<FacePair> face_pairs(const KestMesh& mesh, uint32_t first, uint32_t end)
{
    struct Use {
        uint64_t edge;  // lower vertex index, higher vertex index
        uint32_t face;
        bool forward;  // runs from the lower vertex index to the higher
    };
    size_t edgeUses = 0;
    for (uint32_t f = first; f < end && f < mesh.faces.count(); ++f) {
        const VornMeshFace* face = mesh.faces[f];
        if (face->firstFacet >= 0) edgeUses += 3 * static_cast<size_t>(face->facetCount);
    }
    std::vector<Use> uses;
    uses.reserve(edgeUses);
    for_each_facet_side(mesh, first, end, [&](uint32_t f, uint32_t p, uint32_t q) {
        uses.push_back(Use{(static_cast<uint64_t>(std::min(p, q)) << 32) | std::max(p, q), f, p < q});
    });
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.edge < b.edge; });
    // One record per edge shared by two faces: the face pair, and whether the two run once each way.
    std::vector<std::pair<uint64_t, bool>> shared;
    for (size_t i = 0; i < uses.size();) {
        size_t j = i + 1;
        while (j < uses.size() && uses[j].edge == uses[i].edge) ++j;
        if (j - i == 2 && uses[i].face != uses[i + 1].face) {
            const uint32_t a = std::min(uses[i].face, uses[i + 1].face), b = std::max(uses[i].face, uses[i + 1].face);
            shared.push_back({(static_cast<uint64_t>(a) << 32) | b, uses[i].forward != uses[i + 1].forward});
        }
        i = j;
    }
    std::vector<Use>().swap(uses);
    std::sort(shared.begin(), shared.end(),
              [](const std::pair<uint64_t, bool>& a, const std::pair<uint64_t, bool>& b) { return a.first < b.first; });
    std::vector<FacePair> pairs;
    for (size_t i = 0; i < shared.size(); ++i) {
        if (i == 0 || shared[i].first != shared[i - 1].first)
            pairs.push_back(FacePair{static_cast<uint32_t>(shared[i].first >> 32), static_cast<uint32_t>(shared[i].first), 0, 0});
        if (shared[i].second) ++pairs.back().agree;
        else ++pairs.back().disagree;
    }
    return pairs;
}

// Names the faces turned to agree with their neighbours, a few of them, on one line: the file stated
// them facing into the material, which a reader of the output may want to know.
void report_turned_faces(const KestMesh& mesh, const std::vector<uint32_t>& faces)
{
    if (faces.empty()) return;
    constexpr size_t kNamed = 8;
    std::string names;
    for (size_t k = 0; k < faces.size() && k < kNamed; ++k) {
        names += k ? ", #" : "#";
        names += std::to_string(kest_id(static_cast<const VornObject*>(mesh.faces[faces[k]]->data)));
    }
    if (faces.size() > kNamed) names += " and " + std::to_string(faces.size() - kNamed) + " more";
    vorn_warning(vorn_errors(), "%zu face%s turned to agree with %s neighbours: %s", faces.size(),
                 faces.size() == 1 ? "" : "s", faces.size() == 1 ? "its" : "their", names.c_str());
}

// Turns faces of [first, end) so that neighbours' facets run once each way along the edges they
// share, so that a face a writer stated the wrong way round (its sense contradicting its loops, or
// sense and loops both reversed) joins its shell. Faces are tied by their strongest relations first
// (most shared edges on one side), a forest that gives each face its turn relative to the others; of
// the two ways a group of tied faces can face, the one that turns fewer faces is kept (the volume
// check settles a closed shell after). Counting votes per face instead lets two wrong faces that
// agree along a long curved edge outvote their other neighbours along short straight ones.
void turn_disagreeing_faces(KestMesh& mesh, uint32_t first, uint32_t end)
{
    // A shell of one face (a ball) has no neighbours to agree with.
    if (end <= first + 1) return;
    std::vector<FacePair> pairs = face_pairs(mesh, first, end);
    if (pairs.empty()) return;
    const uint32_t count = std::min<uint32_t>(end, mesh.faces.count()) - first;
    std::sort(pairs.begin(), pairs.end(), [](const FacePair& x, const FacePair& y) {
        const uint32_t wx = x.agree > x.disagree ? x.agree - x.disagree : x.disagree - x.agree;
        const uint32_t wy = y.agree > y.disagree ? y.agree - y.disagree : y.disagree - y.agree;
        return wx > wy;
    });
    // Union-find whose links carry whether a face is turned relative to its parent.
    std::vector<uint32_t> parent(count);
    std::vector<char> turned(count, 0);
    for (uint32_t i = 0; i < count; ++i) parent[i] = i;
    auto find = [&](uint32_t i) {
        char parity = 0;
        uint32_t root = i;
        while (parent[root] != root) parity ^= turned[root], root = parent[root];
        // Path compression: each face on the way links to the root with its whole parity.
        char rest = parity;
        while (parent[i] != root) {
            const uint32_t next = parent[i];
            const char own = turned[i];
            parent[i] = root;
            turned[i] = rest;
            rest ^= own;
            i = next;
        }
        return std::make_pair(root, parity);
    };
    for (const FacePair& p : pairs) {
        if (p.agree == p.disagree) continue;  // tells nothing
        const auto [ra, ta] = find(p.a - first);
        const auto [rb, tb] = find(p.b - first);
        if (ra == rb) continue;
        parent[rb] = ra;
        turned[rb] = static_cast<char>(ta ^ tb ^ (p.disagree > p.agree ? 1 : 0));
    }
    // Per group, faces to turn against faces to keep; the smaller side is turned.
    std::vector<uint32_t> ofGroup[2] = {std::vector<uint32_t>(count, 0), std::vector<uint32_t>(count, 0)};
    std::vector<char> parity(count, 0);
    std::vector<uint32_t> root(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const auto [r, t] = find(i);
        root[i] = r, parity[i] = t;
        ++ofGroup[static_cast<int>(t)][r];
    }
    std::vector<uint32_t> turnedFaces;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = root[i];
        const char turnSide = ofGroup[1][r] <= ofGroup[0][r] ? 1 : 0;
        if (parity[i] != turnSide) continue;
        turn_faces(mesh, first + i, first + i + 1);
        turnedFaces.push_back(first + i);
    }
    report_turned_faces(mesh, turnedFaces);
}

// Whether every mesh edge of the facets of faces [first, end) is used by exactly two facets: how a
// shell whose faces have no edges (a sphere or torus face without bounds) shows that it closes.
bool facets_close(const KestMesh& mesh, uint32_t first, uint32_t end)
{
    std::vector<uint64_t> edges;
    for_each_facet_side(mesh, first, end, [&](uint32_t, uint32_t p, uint32_t q) {
        edges.push_back((static_cast<uint64_t>(std::min(p, q)) << 32) | std::max(p, q));
    });
    if (edges.empty()) return false;
    std::sort(edges.begin(), edges.end());
    for (size_t i = 0; i < edges.size(); i += 2) {
        if (i + 1 >= edges.size() || edges[i] != edges[i + 1] || (i + 2 < edges.size() && edges[i + 2] == edges[i])) return false;
    }
    return true;
}

}  // namespace

void KestMesh::settleShellOrientation()
{
    if (shellsSettled_) return;
    shellsSettled_ = true;
    for (const KestShellRange& shell : shells) {
        turn_disagreeing_faces(*this, shell.firstFace, shell.endFace);
        if (shell.reversed) turn_faces(*this, shell.firstFace, shell.endFace);
    }
    if (shells.empty() || vertices.count() < 3) return;
    double centre[3] = {vertices[0], vertices[1], vertices[2]};
    // A closed shell that is not a void bounds material: its facets must face out, enclosing a
    // positive volume. Writers whose surface normals run the other way than their face senses assume
    // give a shell facing in everywhere, which would section as nothing; it is turned whole.
    for (const KestShellRange& shell : shells) {
        // The volume first: it is a pass over the facets at hand, where the closure walks the
        // shell's topology again, and only a shell facing in needs it.
        if (shell.isVoid || signed_volume6(*this, shell.firstFace, shell.endFace, centre) >= 0.0) continue;
        const KestShellClosure closure = kest_shell_closure(shell.shell);
        if (!closure.closes() && (closure.edges > 0 || !facets_close(*this, shell.firstFace, shell.endFace))) continue;
        turn_faces(*this, shell.firstFace, shell.endFace);
        vorn_warning(vorn_errors(), "Shell #%lu encloses a negative volume: its faces are turned to face out",
                     kest_id(shell.shell));
    }
    // A void must enclose a volume of the sign opposite to the outer shell's; writers that state
    // the void the way of a solid of its own are turned here.
    const KestShellRange& outer = shells.front();
    const double outerVolume = signed_volume6(*this, outer.firstFace, outer.endFace, centre);
    for (size_t i = 1; i < shells.size(); ++i) {
        const KestShellRange& shell = shells[i];
        if (!shell.isVoid) continue;
        const double volume = signed_volume6(*this, shell.firstFace, shell.endFace, centre);
        if (outerVolume != 0.0 && volume != 0.0 && (outerVolume > 0.0) == (volume > 0.0)) {
            turn_faces(*this, shell.firstFace, shell.endFace);
        }
    }
}
