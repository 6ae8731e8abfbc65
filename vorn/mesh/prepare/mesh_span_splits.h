// Spans of mesh edges split while the faces are faceted: a face whose boundary chords cross in its
// parameter plane (the curves do not, but chords of a surface whose parameters run far from even can)
// has those chords split on their edges' curves and is faceted again. The new points go into the
// edges, so every face faceted later reads them too; a face that had already written facets along
// such a span has those facets split at the new point once every face is done, so the mesh stays
// closed whichever face was faceted first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class VornMesh;
class VornMeshFaceInfo;

// Keeps the curve parameters of every edge's points as sampled (params[i] for edge i, its ends
// included, as vorn_mesh_split_crossing_spans leaves them), so that a span is later split at the
// curve's point half way between its ends' parameters. An edge whose points no longer match its
// list is split at the curve point nearest its chord's middle instead.
void vorn_mesh_keep_edge_params(VornMesh* mesh, std::vector<std::vector<double>>* params);

// Splits every span of the face's edges that joins the two vertices of one of the chords (a, b):
// the curve's point between them becomes a new vertex and a point of the edge. A chord that is no
// span of the face's edges (a link of the faceter's own) stays, and so does a span no longer than the
// chord tolerance (its chord keeps within the tolerance of its curve however the curve runs: two such
// that still cross are curves that meet). The split is remembered for
// vorn_mesh_split_facets_along_split_spans. Takes the mesh's lock; answers the number of spans split.
uint32_t vorn_mesh_split_spans(VornMesh* mesh, const VornMeshFaceInfo& info,
                               const std::vector<std::array<int32_t, 2>>& chords);

// Once every face job is done: every facet of a face on the edge of a split span that still runs
// along the whole span (written from the edge's points before the split) becomes two, joined at the
// new point; the new corner's normal is the mean of the span's ends'. Each face's facets stay
// contiguous. Answers the number of facets split.
uint32_t vorn_mesh_split_facets_along_split_spans(VornMesh* mesh);
