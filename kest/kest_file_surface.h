// A surface at the parameters a file gives on it (pcurves, points on a surface). The built surface keeps
// them up to the angle scale of its angle parameters, except a swept surface: its profile is built as a
// spline on a range of its own (a conic's angle, a B-spline's knots and a line's length are not its
// parameter there), and an extrusion's v runs in units of the direction's ratios, not of the vector.
// There the profile is evaluated at the file's parameter instead.
#pragma once

#include <memory>
#include <string>

#include "kest/kest_curve_parameters.h"
#include "vorn/geom/VornTransform.h"

class VornSurface;
class VornSurfaceSolver;
class stp_representation;
class stp_surface;

class KestFileSurface {
public:
    KestFileSurface();
    ~KestFileSurface();
    // Builds the surface once; false with the reason in `why` (empty where the surface's builder
    // reported it).
    bool prepare(stp_surface* surface, stp_representation* representation, std::string* why);
    // The point at the file's (u, v); false where the surface has none (why says so where a swept
    // surface's profile has no point there).
    bool at(double* out, const double* uv, std::string* why = nullptr) const;
    // The file's (u, v) of the surface point nearest to `point`. A swept line, which has no ends, is
    // taken over the reach of the point for the search.
    bool locate(double* uv, const double* point);
    // The parameter range of one turn in u (k = 0) or v (1); 0 where the surface does not close.
    double period(int k) const { return period_[k]; }
    // Whether (u, v) lies within the surface's ranges, where a direction does not close.
    bool holds(const double* uv) const;

private:
    enum class Kind { Built, Extrusion, Revolution } kind_ = Kind::Built;
    std::unique_ptr<VornSurface> built_;
    std::unique_ptr<VornSurfaceSolver> solver_;
    double scale_[2] = {1.0, 1.0};
    double period_[2] = {0.0, 0.0};
    double tolerance_ = 0.0;
    KestFileCurve profile_;
    double sweep_[3] = {0, 0, 0};  // an extrusion: the move of one unit of v
    double builtPerFileV_ = 1.0;   // an extrusion: the built surface's v per unit of the file's
    bool mirroredTorus_ = false;   // a torus of negative major radius, built as its positive twin
    VornTransform axis_;           // a revolution: origin and direction of the axis
    // A swept line: the surface and its representation, built again about each point located.
    stp_surface* sweptLine_ = nullptr;
    stp_representation* representation_ = nullptr;
};
