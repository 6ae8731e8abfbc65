// Curve objects of edges and of boundary curves: a hyperbola curve for hyperbolic edges, a spline
// curve for every other edge and bounded curve. The caller owns and frees the curve in the holder.
#pragma once

class KestPreparedBases;
class VornCurveImpl;
class stp_curve;
class stp_edge_curve;
class stp_representation;

// A spline curve of a bounded curve: 1 with the curve in the holder, 0 with the holder empty. Both take
// the surfaces of pcurves from `bases` when given (one mesh's edges share them).
int kest_mesh_create_bounded_curve(VornCurveImpl** holder, stp_curve* curve, stp_representation* representation,
                                   KestPreparedBases* bases = nullptr);
// The curve of an edge between its vertices: 1 with the curve in the holder, 0 otherwise (the holder
// empty, except after a failed reversal, when it keeps the curve for the caller to free). `flag` is
// handed to create_trim_curve, and so is againstSense.
int kest_mesh_create_edge_curve(VornCurveImpl** holder, stp_edge_curve* edge, stp_representation* representation,
                                int flag, KestPreparedBases* bases = nullptr, bool againstSense = false);
