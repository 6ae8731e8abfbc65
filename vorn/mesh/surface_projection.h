// The distance from a point to a surface near a parameter guess, by a few Gauss-Newton steps with
// finite-difference derivatives: cheap and quiet, for checks run on every facet.
#pragma once

class VornSurface;

// Smallest distance from point to the surface found from (u, v) = start, moving at most a few
// steps; uv (optional) receives its parameters. Directions the surface does not close are kept
// within its bounds. Never less than the true distance; 1e300 when the surface cannot be evaluated.
double vorn_surface_distance_near(const VornSurface* surface, const double* point, const double* start, double* uv);
