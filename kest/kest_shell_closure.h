// The faces a shell stands for, and whether they close: an open_shell may hold a whole solid's skin.
#pragma once

#include <cstdint>
#include <vector>

class VornMesh;
class VornObject;

// The connected_face_set whose faces make `shell`: an oriented_closed_shell or oriented_open_shell
// is followed to its element, and *reversed (when given) tells whether the faces are turned an odd
// number of times on the way. Null for a null object, another kind, or a chain of over 100 links.
VornObject* kest_shell_base(VornObject* shell, bool* reversed);
// Whether kest_shell_base gives up on the shell because its chain of oriented shells runs on past
// the depth it follows (a chain too long, or a cycle).
bool kest_shell_chain_too_deep(VornObject* shell);

// The faces of a connected_face_set, each once, in file order. The list is a set: a face named twice
// (a writer's slip) is the one face, which meshed twice would put its edges on four facets.
// *repeats (when given) counts the names dropped. Linear in the number of faces.
std::vector<VornObject*> kest_set_faces(VornObject* faceSet, uint32_t* repeats);

// How the face bounds of a face set share their edges.
struct KestShellClosure {
    uint32_t edges = 0;      // distinct edges of the faces' loops
    uint32_t freeEdges = 0;  // edges used by a number of loops other than two
    // Faces close when they have edges and every edge joins exactly two loops.
    bool closes() const { return edges > 0 && freeEdges == 0; }
};

// Counts the edges of the face set behind `shell` (see kest_shell_base). Faces that cannot be
// resolved are skipped, so their neighbours' edges show as free. Linear in the number of loop edges.
KestShellClosure kest_shell_closure(VornObject* shell);

// The same count over the bounds of the mesh's faces firstFace .. endFace - 1, an edge known by its
// record: once coincident edges were joined, copies of one edge count as that edge.
KestShellClosure kest_mesh_faces_closure(const VornMesh& mesh, uint32_t firstFace, uint32_t endFace);
