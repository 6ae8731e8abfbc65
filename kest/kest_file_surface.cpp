// Surfaces at the parameters a file gives on them.
#include "kest/kest_file_surface.h"

#include <cmath>

#include "kest/kest_access.h"
#include "kest/kest_placement.h"
#include "kest/kest_surface.h"
#include "kest/kest_torus.h"
#include "kest/kest_units.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_surface.h"
#include "merlo/classes/core/stp_surface_of_linear_extrusion.h"
#include "merlo/classes/core/stp_surface_of_revolution.h"
#include "merlo/classes/core/stp_toroidal_surface.h"
#include "merlo/classes/st-z/stp_vector.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/circle_axis.h"
#include "vorn/geom/points.h"

namespace {

// Evaluates a surface at a file's (u, v) and finds the (u, v) of a point. KestFileSurface::prepare
// builds the surface, takes its angle scales and, for a swept surface, also prepares a
// KestFileCurve as the profile; it must succeed before the other methods are used. For a swept
// surface at evaluates the profile and does the sweep itself, while other surfaces are evaluated
// on the built one at scaled parameters. locate searches the built surface in both cases and
// carries the result back, so it must stay the inverse of at.
constexpr double kTurn = 6.28318530717958647692;

}  // namespace

KestFileSurface::KestFileSurface() = default;
KestFileSurface::~KestFileSurface() = default;

bool KestFileSurface::prepare(stp_surface* surface, stp_representation* representation, std::string* why)
{
    if (!surface) {
        *why = "it has no basis surface";
        return false;
    }
    tolerance_ = kest_rep_uncertainty(representation);
    representation_ = representation;
    built_.reset(kest_mesh_create_parameter_surface(surface, representation));
    if (!built_) {
        why->clear();  // its builder said why
        return false;
    }
    kest_surface_angle_scales(scale_, surface, representation);
    stp_surface* own = kest_untrimmed_surface(surface);
    if (auto* extrusion = kest_as<stp_surface_of_linear_extrusion>(own)) {
        stp_vector* vector = kest_ref(extrusion, extrusion->extrusion_axis);
        double ratios[3] = {0, 0, 0};
        kest_vector_direction(ratios, vector);
        const double length = vorn_vec3_length(ratios), magnitude = vector ? vector->magnitude : 0.0;
        if (!(length > 0.0) || !kest_real_usable(magnitude) || magnitude == 0.0) {
            *why = kest_say("surface_of_linear_extrusion #%lu has no extrusion vector", kest_id(own));
            return false;
        }
        if (!profile_.prepare(kest_ref(extrusion, extrusion->swept_curve), representation, why)) return false;
        // With ratios (0,0,2) and magnitude 10 the length is 2: one unit of the file's v moves by
        // (0,0,10), which is 5 units of the built surface's v. builtPerFileV_ is that 5, and
        // locate divides by it.
        for (int i = 0; i < 3; ++i) sweep_[i] = ratios[i] / length * magnitude;
        builtPerFileV_ = magnitude / length;
        period_[0] = profile_.period();
        kind_ = Kind::Extrusion;
        // Set when the swept curve is itself a line; a trimmed line does not match. The pointers
        // kept here are read again by locate, so the surface and representation must outlive this
        // object.
        if (kest_as<stp_line>(kest_ref(extrusion, extrusion->swept_curve))) sweptLine_ = surface;
    } else if (auto* revolution = kest_as<stp_surface_of_revolution>(own)) {
        if (!profile_.prepare(kest_ref(revolution, revolution->swept_curve), representation, why)) return false;
        kest_axis1_placement_transform(&axis_, kest_ref(revolution, revolution->axis_position));
        period_[0] = kTurn / scale_[0];
        period_[1] = profile_.period();
        kind_ = Kind::Revolution;
        if (kest_as<stp_line>(kest_ref(revolution, revolution->swept_curve))) sweptLine_ = surface;
    } else {
        if (auto* torus = kest_as<stp_toroidal_surface>(own)) mirroredTorus_ = torus->major_radius < 0.0;
        for (int k = 0; k < 2; ++k) {
            const bool closed = k == 0 ? built_->isUClosed() : built_->isVClosed();
            const double range = k == 0 ? built_->getUMax() - built_->getUMin() : built_->getVMax() - built_->getVMin();
            // Divided by the scale to give the file's units: a closed range of 2 pi with a scale
            // of pi/180 becomes 360.
            period_[k] = closed ? range / scale_[k] : 0.0;
        }
    }
    return true;
}

bool KestFileSurface::at(double* out, const double* uv, std::string* why) const
{
    double c[3];
    switch (kind_) {
    case Kind::Extrusion:
        if (!profile_.at(c, uv[0], why)) return false;
        for (int i = 0; i < 3; ++i) out[i] = c[i] + uv[1] * sweep_[i];
        return true;
    case Kind::Revolution: {
        // Turned right-handed about the axis, as the built surface turns its profile.
        if (!profile_.at(c, uv[1], why)) return false;
        const double* o = axis_.e + 12;
        const double* a = axis_.e + 8;
        double w[3], aw[3];
        vorn_vec3_diff(w, c, o);
        vorn_vec3_cross(aw, a, w);
        // Splits the offset from the axis point into a part along the axis, which stays, and a
        // part across it, which turns. About z through the origin, (2,0,5) at a quarter turn has w
        // = (2,0,5), aw = (0,2,0), d = 5 and lands on (0,2,5). The formula needs a unit axis
        // direction.
        const double angle = uv[0] * scale_[0], cu = std::cos(angle), su = std::sin(angle), d = vorn_vec3_dot(a, w);
        for (int k = 0; k < 3; ++k) out[k] = o[k] + w[k] * cu + aw[k] * su + a[k] * d * (1.0 - cu);
        return true;
    }
    case Kind::Built:
        break;
    }
    double scaled[2] = {uv[0] * scale_[0], uv[1] * scale_[1]};
    if (mirroredTorus_) kest_torus_mirror_parameters(scaled);
    return built_->eval(out, scaled);
}

bool KestFileSurface::locate(double* uv, const double* point)
{
    if (sweptLine_) {
        // Without a box the line's spline is a point. The box of the point and the line's origin (about
        // a revolution's axis, the circle the point turns on) holds the profile point under the point.
        VornBox3 box;
        double origin[3];
        if (!profile_.at(origin, 0.0)) return false;
        vorn_box3_add(&box, point);
        vorn_box3_add(&box, origin);
        if (kind_ == Kind::Revolution) {
            VornBox3 turned;
            vorn_box3_add_revolved_box(&turned, &box, axis_.e + 12, axis_.e + 8);
            box = turned;
        }
        // A solver made for the previous surface cannot serve the new one, so it is dropped too.
        // at does not read built_ for a swept surface, so its results do not change with this
        // replacement.
        built_.reset(kest_mesh_create_parameter_surface(sweptLine_, representation_, &box));
        solver_.reset();
        if (!built_) return false;
    }
    if (!solver_) solver_.reset(built_->makeSolver(tolerance_));
    double found[2], distance = 0.0;
    if (!solver_ || !solver_->solve(found, &distance, point)) return false;
    double c[3];
    switch (kind_) {
    case Kind::Extrusion: {
        // The profile's point under the found one, and the move along the vector from it.
        const double onProfile[2] = {found[0], 0.0};
        // The found u belongs to the built spline, not to the file. Evaluating the built surface
        // at v = 0 gives the profile's point in space, and the profile then says which file
        // parameter that point has.
        if (!built_->eval(c, onProfile) || !profile_.parameterOf(&uv[0], c)) return false;
        uv[1] = found[1] / builtPerFileV_;
        return true;
    }
    case Kind::Revolution: {
        const double onProfile[2] = {0.0, found[1]};
        if (!built_->eval(c, onProfile) || !profile_.parameterOf(&uv[1], c)) return false;
        uv[0] = found[0] / scale_[0];
        return true;
    }
    case Kind::Built:
        break;
    }
    // Undoes at in reverse order: the mirroring works on the built surface's parameters, so it
    // comes before the division by the scales.
    if (mirroredTorus_) kest_torus_mirror_parameters(found);
    uv[0] = found[0] / scale_[0];
    uv[1] = found[1] / scale_[1];
    return true;
}

bool KestFileSurface::holds(const double* uv) const
{
    if (kind_ != Kind::Built) return true;  // the profile refuses a parameter beyond its range itself
    const bool has[2][2] = {{built_->hasUMin(), built_->hasUMax()}, {built_->hasVMin(), built_->hasVMax()}};
    const double lo[2] = {built_->getUMin(), built_->getVMin()}, hi[2] = {built_->getUMax(), built_->getVMax()};
    for (int k = 0; k < 2; ++k) {
        if (period_[k] > 0.0) continue;
        const double t = uv[k] * scale_[k];
        // An end the surface lacks is not compared, and 0 stands in for it so that its bound
        // cannot widen the slack at the other end. For a range of 0 to 1 the slack is 2e-9: 1 +
        // 1e-9 passes, 1.01 does not.
        const double slack = kest_range_slack(has[k][0] ? lo[k] : 0.0, has[k][1] ? hi[k] : 0.0);
        if ((has[k][0] && t < lo[k] - slack) || (has[k][1] && t > hi[k] + slack)) return false;
    }
    return true;
}
