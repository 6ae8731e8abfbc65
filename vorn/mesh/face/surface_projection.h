// The distance from a point to a surface near a parameter guess, by a few Gauss-Newton steps with
// finite-difference derivatives: cheap and quiet, for checks run on every facet.
#pragma once

class VornSurface;

// Smallest distance from point to the surface found from (u, v) = start, moving at most a few
// steps; uv (optional) receives its parameters. Directions the surface does not close are kept
// within its bounds. Never less than the true distance; 1e300 when the surface cannot be evaluated.
double vorn_surface_distance_near(const VornSurface* surface, const double* point, const double* start, double* uv);
// The same for a check against a limit: startPoint is the surface point at start (not evaluated again
// where start lies within the bounds), and the steps stop once the distance is at most enough,
// which a check of "farther than enough" needs no closer.
double vorn_surface_distance_near(const VornSurface* surface, const double* point, const double* start, double* uv,
                                  const double* startPoint, double enough);
