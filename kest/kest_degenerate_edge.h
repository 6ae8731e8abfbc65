// Edges of no length: a pole or apex that some writers close with an edge from its vertex back to it.
#pragma once

class stp_edge;

// True when the edge runs from a vertex back to that vertex along a curve that stays within
// `tolerance` of it (a line, a circle or ellipse of no size, a spline or polyline whose points all
// lie there, through trimmed and surface curves): the loop holds only its vertex there.
bool kest_edge_is_degenerate(stp_edge* edge, double tolerance);
