// Joining the edges of faces written without shared topology (surface models whose faces only meet
// in space), so that neighbouring faces use the same boundary vertices and their mesh closes.
#pragma once

#include <cstdint>

class VornMesh;

// After the edges are sampled: end vertices closer than tol become one vertex, and an edge whose
// ends and samples lie within tol (plus twice the chord tolerance, or twice tol where that is larger)
// of another edge is replaced by it in every face bound, in the sense that matches; an edge that two faces
// already share is never cut at a vertex near it. Answers the number of edges replaced.
uint32_t vorn_mesh_join_coincident_edges(VornMesh* mesh, double tol);
