// Chords of two edges of one face that cross in the face's parameter plane where their curves do not:
// between curves closer than the chord tolerance (a thin lens between two splines at a coarse
// tolerance) the two chains of chords can swap sides, and the face's boundary then crosses itself.
#pragma once

#include <cstdint>
#include <vector>

class VornMesh;

// After the edges are sampled (params[i]: the curve parameters of edge i's points, its ends
// included; empty for a side without a curve): the spans of two edges of a face whose chords cross
// in the face's parameters are halved on both edges, round after round until none cross, so every
// face using an edge gets its new points and the mesh stays closed. Answers the points added.
uint32_t vorn_mesh_split_crossing_spans(VornMesh* mesh, std::vector<std::vector<double>>* params);
