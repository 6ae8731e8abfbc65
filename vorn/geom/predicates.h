// Exact-sign geometric predicates on double coordinates: a fast floating-point answer when its
// error bound shows the sign is right, an exact evaluation in floating-point expansions otherwise.
// Triangulators depend on these signs being consistent; rounded ones let flips cycle on grids.
#pragma once

// Positive when a, b, c turn counterclockwise, negative clockwise, zero exactly when collinear.
// The magnitude is only an approximation of twice the triangle's area.
double vorn_orient2d(const double* a, const double* b, const double* c);

// Positive when d lies strictly inside the circle through a, b, c (counterclockwise), negative
// strictly outside, zero exactly when the four are cocircular; the sign turns for clockwise a, b, c.
double vorn_incircle(const double* a, const double* b, const double* c, const double* d);
