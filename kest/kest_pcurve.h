// Edges given only by a curve in a surface's parameter plane: that curve carried onto the surface.
#pragma once

#include "vorn/geom/VornNurbs.h"

class KestPreparedBases;
class stp_edge_curve;
class stp_curve;
class stp_pcurve;
class stp_representation;

// The edge's piece of the surface curve as a polyline within the file's uncertainty (at least 1e-5
// of the piece's extent) of the surface, from the start of the piece to its end along the
// parameter curve; sense 0 when that runs against the edge. start and end get the piece's end points.
// The surface comes from `bases` when given (kept there for the next edge on it), else is built here.
bool kest_mesh_create_pcurve_edge(VornNurbs& out, int* sense, double* start, double* end, stp_edge_curve* edge,
                                  stp_pcurve* pcurve, stp_representation* representation,
                                  KestPreparedBases* bases = nullptr);

// A pcurve whose parameter curve is bounded (a trimmed line, a B-spline), as a segment of a composite
// curve on a surface gives it: carried onto the surface from the start of that curve to its end, as
// a polyline within the file's uncertainty.
bool kest_mesh_create_bounded_pcurve(VornNurbs& out, stp_pcurve* pcurve, stp_representation* representation,
                                     KestPreparedBases* bases = nullptr);

// The pcurve's curve in its surface's parameter plane: the first curve of its definition (null when none).
stp_curve* kest_pcurve_plane_curve(stp_pcurve* pcurve);
