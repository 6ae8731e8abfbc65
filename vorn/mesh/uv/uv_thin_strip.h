// A face thinner than its parameter plane can hold: its one loop zipped in space into a strip of
// triangles between its two sides (a thin ring's two loops zipped to each other), for a face whose
// boundary chords cross in (u, v) where its curves in space stay apart (a sliver on a badly
// conditioned spline surface, a pinched sliver).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The strip of the closed loop whose node k lies at points[3k..3k+2]: the loop is cut at its two
// nodes farthest apart into two sides, and the sides are zipped by their share of arc length.
// Triangles are index triples into the loop, turning as the loop runs (its inside on the left), with
// none with two corners on one node (at a tip). thickest receives the largest height of a triangle
// over its longest side: how thin the face is where the sides' nodes are far apart along it. Empty
// for a loop of fewer than three nodes.
std::vector<uint32_t> vorn_zip_thin_loop(const std::vector<double>& points, double* thickest);

// The strip of a thin ring: the closed outer run of nodes 0 .. outerCount - 1 and the closed inner
// run of the nodes after it (points as above), zipped once round by their shares of arc length, the
// inner run walked the way that keeps the strip thin. Triangles turn as the outer run goes (turned
// as a whole, where the face's normals say otherwise); thickest as above. Empty unless each run has
// three nodes.
std::vector<uint32_t> vorn_zip_thin_ring(const std::vector<double>& points, size_t outerCount, double* thickest);

// The height of the triangle t (three indices into points, three coordinates each) over its
// longest side: twice its area over that side; 0 when its corners meet.
double vorn_triangle_thickness(const std::vector<double>& points, const uint32_t* t);
