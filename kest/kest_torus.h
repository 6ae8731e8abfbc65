// A toroidal surface's radii and frame as its faces are built: a negative major radius read as written.
#pragma once

#include "vorn/geom/VornTransform.h"

class stp_representation;
class stp_toroidal_surface;

// The torus of a toroidal_surface with a major radius of 0 or above. The surface's formula,
// c + (R + r cos v)(x cos u + y sin u) + r sin v z, gives for a negative R (SolidWorks writes one for a
// spindle torus) the points and normals of the torus of major radius -R placed turned half a turn about
// its axis, at the parameters (u, pi - v): so its frame is turned so, its major radius -R, and `mirrored`
// says so (see kest_torus_mirror_parameters). The point set is also the one of -R at (u + pi, pi - v)
// unturned; turned, the file's u and its seam at u = 0 stay the built torus's. False, reported, for
// radii no part can have: a major radius not finite or beyond the range of kest_radius_usable, a minor
// radius not positive.
struct KestTorusShape {
    VornTransform frame;
    double major = 0.0;
    double minor = 0.0;
    bool mirrored = false;
};
bool kest_torus_shape(KestTorusShape* out, stp_toroidal_surface* torus, stp_representation* representation);

// On a mirrored torus, the built torus's parameters (radians) of the file's (u, v), and the file's of the
// built torus's: v becomes pi - v (its own inverse).
void kest_torus_mirror_parameters(double* uv);
