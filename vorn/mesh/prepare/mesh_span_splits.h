// Spans of mesh edges split while the faces are faceted: a face whose boundary chords cross in its
// parameter plane (the curves do not, but chords of a surface whose parameters run far from even can)
// has those chords split on their edges' curves and is faceted again. A face sees only its own
// splits: every face is faceted against its edges' points as prepared, so what it makes does not
// depend on which faces were faceted before it, nor on the number of workers. Once every face is done
// the splits of all faces are merged into the edges (a span that several faces split gets one point)
// and every facet along a split span is split at its points, so the mesh stays closed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vorn/mesh/store/VornMesh.h"

class VornMeshFaceInfo;

// The edges whose spans one face split, as that face sees them: their inner points (what
// VornMesh::appendBoundPoints reads in place of the edges' own) and, entry by entry, the curve
// parameters of their points, the ends included (empty where the edge's were not kept).
struct VornMeshFaceSpans {
  VornMeshEdgePoints points;
  std::vector<std::vector<double>> params;
};

// Keeps the curve parameters of every edge's points as sampled (params[i] for edge i, its ends
// included, as vorn_mesh_split_crossing_spans leaves them), so that a span is later split at the
// curve's point half way between its ends' parameters. An edge whose points no longer match its
// list is split at the curve point nearest its chord's middle instead.
void vorn_mesh_keep_edge_params(VornMesh* mesh, std::vector<std::vector<double>>* params);

// Splits every span of the face's edges, as `own` has them (the edges' points as prepared with the
// face's earlier splits), that joins the two vertices of one of the chords (a, b): the curve's point
// between them becomes a new vertex and a point of the edge in `own`; the edge itself keeps its points.
// A chord that is no span of the face's edges (a link of the faceter's own) stays, and so does a span
// no longer than the chord tolerance (its chord keeps within the tolerance of its curve however the
// curve runs: two such that still cross are curves that meet). The split is remembered for
// vorn_mesh_split_facets_along_split_spans. Takes the mesh's lock; answers the number of spans split.
uint32_t vorn_mesh_split_spans(VornMesh* mesh, const VornMeshFaceInfo& info,
                               const std::vector<std::array<int32_t, 2>>& chords, VornMeshFaceSpans* own);

// Once every face job is done: the splits of every face go into the edges, face by face in face
// order (a span an earlier face split already takes that face's point, and the later face's facets
// are moved onto it), and every facet of a face on the edge of a split span that runs along the
// whole span becomes two, joined at its point (again where that half was split too); the new
// corner's normal is the mean of the span's ends'. Each face's facets stay contiguous. Answers the
// number of facets split.
uint32_t vorn_mesh_split_facets_along_split_spans(VornMesh* mesh);
