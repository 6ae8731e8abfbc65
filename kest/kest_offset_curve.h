// Edges on an offset_curve_3d: each point of the basis curve moved by the distance along the unit
// vector of (tangent x ref_direction).
#pragma once

#include "vorn/geom/VornNurbs.h"

class stp_edge_curve;
class stp_offset_curve_3d;
class stp_representation;
class stp_trimmed_curve;

// The edge's piece of the offset curve between its vertices (from the offset's point at the foot of
// one on the basis curve to the other's) as a polyline within the file's uncertainty (no finer than
// 1e-5 of the piece's extent), running from the start of the piece along the basis curve; sense 0 when
// that runs against the edge. start and end get the vertex points; how far they lie from the piece's
// ends is for the edge's sampling to judge. False after an error naming the curve: no basis, a
// ref_direction of no length or along the basis curve's tangent, vertices that do not follow each other
// on an open basis.
bool kest_mesh_create_offset_edge(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge,
                                  stp_offset_curve_3d* curve, stp_representation* representation);

// A trimmed curve whose basis is an offset_curve_3d: the offset between the trims (parameters of the
// basis curve, or points on the offset), from the first trim to the second, along the basis curve or
// against it as the sense says; a polyline as for an edge. False after an error naming the curve.
bool kest_mesh_create_trimmed_offset(VornNurbs& out, stp_trimmed_curve* curve, stp_representation* representation);
