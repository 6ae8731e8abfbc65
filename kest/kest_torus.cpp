/*
 * Checks a toroidal surface's radii, reads its placement, then turns a negative major radius
 * positive by changing the frame, which callers must match in v.
 */
#include "kest/kest_torus.h"

#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "kest/kest_radius.h"
#include "merlo/classes/core/stp_toroidal_surface.h"
#include "vorn/geom/reals.h"

bool kest_torus_shape(KestTorusShape* out, stp_toroidal_surface* torus, stp_representation* representation)
{
    // A refused radius returns before anything is written to out.
    if (!torus || !kest_radius_usable(torus, torus->minor_radius, representation) ||
        !kest_radius_usable(torus, torus->major_radius, representation, KestRadiusRule::kAnySign))
        return false;
    kest_axis2_placement_3d_transform(&out->frame, kest_ref(torus, torus->position));
    out->minor = torus->minor_radius;
    out->major = torus->major_radius;
    out->mirrored = out->major < 0.0;
    if (out->mirrored) {
        // Negating two axes keeps the frame's handedness; origin and z stay.
        out->major = -out->major;
        // Half a turn about the axis: the x and y directions reversed.
        for (int k : {0, 1, 2, 4, 5, 6}) out->frame.e[k] = -out->frame.e[k];
    }
    return true;
}

// The result isn't wrapped: v = 3 pi/2 gives -pi/2.
void kest_torus_mirror_parameters(double* uv) { uv[1] = kVornPi - uv[1]; }
