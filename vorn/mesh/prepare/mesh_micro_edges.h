// Edges shorter than the chord tolerance that fold a face's loop. A writer whose vertices are off by
// more than such an edge is long (a rounded or moved corner next to a tiny edge) can leave its ends on
// the wrong sides of their neighbours: the face's boundary then crosses itself there and the face
// cannot be meshed, although the edge is below anything the facets resolve.
#pragma once

#include <cstdint>

class VornMesh;

// Once the edges are sampled and their crossing spans split (vorn_mesh_split_crossing_spans): an edge
// whose ends and sampled points all lie within the chord tolerance (or the file's imprecision, when
// larger) of each other, and one of whose spans, or of the spans at its ends, still crosses a chord of
// a face using it, is collapsed: its two end vertices become one vertex at their middle for every
// edge ending there (so neighbouring faces still share it), and the edge leaves every loop. The
// collapse stands only when no face using the edge crosses at the merged vertex any more and no face
// it touches crosses more than before; files without such crossings are left exactly as they were.
// Answers the edges collapsed.
uint32_t vorn_mesh_collapse_folding_micro_edges(VornMesh* mesh);
