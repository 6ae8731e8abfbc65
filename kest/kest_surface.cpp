// Surface objects of the geometry library from STEP surfaces: analytic where possible, else a spline.
#include "kest/kest_surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "kest/kest_access.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_edge_curve.h"
#include "kest/kest_placement.h"
#include "kest/kest_radius.h"
#include "kest/kest_torus.h"
#include "kest/kest_surface_nurbs.h"
#include "kest/kest_units.h"
#include "merlo/classes/a-b/stp_axis1_placement.h"
#include "merlo/classes/core/ListOfstp_oriented_edge.h"
#include "merlo/classes/core/SetOfstp_boundary_curve.h"
#include "merlo/classes/core/SetOfstp_face_bound.h"
#include "merlo/classes/core/stp_axis2_placement_3d.h"
#include "merlo/classes/core/stp_conical_surface.h"
#include "merlo/classes/core/stp_curve_bounded_surface.h"
#include "merlo/classes/core/stp_cylindrical_surface.h"
#include "merlo/classes/core/stp_degenerate_toroidal_surface.h"
#include "merlo/classes/core/stp_edge_curve.h"
#include "merlo/classes/core/stp_edge_loop.h"
#include "merlo/classes/core/stp_face_bound.h"
#include "merlo/classes/core/stp_face_surface.h"
#include "merlo/classes/core/stp_offset_surface.h"
#include "merlo/classes/core/stp_oriented_edge.h"
#include "merlo/classes/core/stp_plane.h"
#include "merlo/classes/p-r/stp_rectangular_trimmed_surface.h"
#include "merlo/classes/core/stp_spherical_surface.h"
#include "merlo/classes/core/stp_surface_of_linear_extrusion.h"
#include "merlo/classes/core/stp_surface_of_revolution.h"
#include "merlo/classes/core/stp_toroidal_surface.h"
#include "merlo/classes/e-i/stp_elementary_surface.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornConicalSurface.h"
#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornDegenerateToroidalSurface.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornOffsetSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornSurfaceOfLinearExtrusion.h"
#include "vorn/geom/VornSurfaceOfRevolution.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

// Which entry point asked: each has its own row of the type dispatch.
enum class Path { kFace, kBounded, kBare };

// Deepest nesting of offset or trimmed surfaces followed: one that is its own basis must not recurse forever.
constexpr int kMaxOffsetNesting = 32;
// A face's vertex nearer a pole of its surface of revolution than this share of the face's reach from
// the axis lies at that pole.
constexpr double kPoleShare = 1e-4;

VornTransform placement_of(stp_elementary_surface* surface)
{
    VornTransform t;
    kest_axis2_placement_3d_transform(&t, kest_ref(surface, surface->position));
    return t;
}


// Calls visit with each edge of the loop, in order, until it answers true. True when a visit did.
template <class Visit>
bool visit_loop_edges(stp_edge_loop* loop, Visit visit)
{
    ListOfstp_oriented_edge* edges = loop ? loop->get_edge_list() : nullptr;
    const uint32_t count = edges ? edges->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* oriented = kest_as<stp_oriented_edge>(edges->get(i));
        stp_edge* edge = oriented ? kest_oriented_edge_element(oriented) : nullptr;
        if (edge && visit(edge)) return true;
    }
    return false;
}

// Calls visit with each edge loop bounding the face until it answers true. True when a visit did.
template <class Visit>
bool visit_face_loops(stp_face* face, Visit visit)
{
    SetOfstp_face_bound* bounds = face ? face->get_bounds() : nullptr;
    const uint32_t count = bounds ? bounds->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* bound = kest_as<stp_face_bound>(bounds->get(i));
        auto* loop = bound ? kest_as<stp_edge_loop>(kest_ref(bound, bound->bound)) : nullptr;
        if (loop && visit(loop)) return true;
    }
    return false;
}

// Calls visit with the point of each start and end vertex of the loop's edges, in order, until it
// answers true; vertices without a point are passed over. True when a visit answered true.
template <class Visit>
bool visit_loop_points(stp_edge_loop* loop, Visit visit)
{
    return visit_loop_edges(loop, [&](stp_edge* edge) {
        for (stp_vertex* vertex : {kest_ref(edge, edge->edge_start), kest_ref(edge, edge->edge_end)}) {
            double p[3];
            if (kest_vertex_point(p, vertex) && visit(p)) return true;
        }
        return false;
    });
}

// The same over every edge loop bounding the face.
template <class Visit>
bool visit_face_points(stp_face* face, Visit visit)
{
    return visit_face_loops(face, [&](stp_edge_loop* loop) { return visit_loop_points(loop, visit); });
}

// Calls visit with points inside the curves of the face's edges (a few samples of each, ends left
// out) until it answers true: for a face whose vertices tell nothing, all of them lying on an axis.
template <class Visit>
bool visit_face_edge_insides(stp_face* face, stp_representation* representation, Visit visit)
{
    constexpr double kCoarse = 1e-2;  // a few points along the curve are enough
    return visit_face_loops(face, [&](stp_edge_loop* loop) {
        return visit_loop_edges(loop, [&](stp_edge* element) {
            auto* edge = kest_as<stp_edge_curve>(element);
            VornCurveImpl* curve = nullptr;
            VornVec<double> params;
            bool done = false;
            if (edge && kest_mesh_create_edge_curve(&curve, edge, representation, 0) &&
                vorn_curve_sample(&curve, &params, kCoarse, 3) >= 3) {
                for (uint32_t k = 1; !done && k + 1 < params.count(); ++k) {
                    double p[3];
                    done = vorn_curve_eval(&curve, p, params[k]) && visit(p);
                }
            }
            vorn_curve_delete(&curve);
            return done;
        });
    });
}

// A torus whose tube is wider than its ring (files write these as plain tori too) crosses its axis:
// points on the inner sheet lie at the opposite angle, where a plain torus cannot place them. The
// face keeps the inner sheet when one of its vertices lies nearer to it than to the outer one. Where
// the sheets meet (the axis crossings) a point lies on both: a face whose vertices all lie there (a
// lemon bounded by one meridian arc from tip to tip) is decided by the points inside its edges.
bool face_on_inner_sheet(stp_face* face, stp_representation* representation, const VornTransform& placement,
                         double major, double minor)
{
    VornTransform inverse;
    vorn_transform_invert(&inverse, &placement);
    const double tolerance = std::max(kest_rep_uncertainty(representation), 1e-9 * minor);
    bool decided = false;
    auto inner = [&](const double* p) {
        double l[3];
        vorn_transform_apply_point(l, &inverse, p);
        const double rho = std::hypot(l[0], l[1]);
        const double offInner = std::fabs(std::hypot(rho + major, l[2]) - minor);
        const double offOuter = std::fabs(std::hypot(rho - major, l[2]) - minor);
        if (std::fabs(offInner - offOuter) > tolerance) decided = true;
        return offInner + tolerance < offOuter;
    };
    if (visit_face_points(face, inner)) return true;
    return !decided && visit_face_edge_insides(face, representation, inner);
}

// The inner sheet of a torus whose tube is wider than its ring, as a spline: the sheet's meridian
// arc (centre at -major on the x axis, between the two axis crossings) revolved about the axis. The
// arc runs downward so that the spline's normal is the torus's own parametric normal, which points
// into this sheet; the analytic degenerate torus answers the opposite normal there, and the faceter
// then fills the rest of the sheet instead of the face.
VornSurface* inner_sheet_surface(const VornTransform& t, double major, double minor, double tolerance)
{
    const double h = std::sqrt(minor * minor - major * major);
    const double top[3] = {0.0, 0.0, h}, bottom[3] = {0.0, 0.0, -h}, centre[3] = {-major, 0.0, 0.0};
    const double turn[3] = {0.0, 1.0, 0.0};
    VornNurbs profile, spline;
    if (!vorn_mesh_create_circle(profile, minor, centre, turn, top, bottom, tolerance) || !profile.transform(&t))
        return nullptr;
    const double origin[3] = {t.e[12], t.e[13], t.e[14]}, axis[3] = {t.e[8], t.e[9], t.e[10]};
    if (!vorn_mesh_create_surface_of_revolution(spline, profile, origin, axis)) return nullptr;
    auto* surface = new VornNurbsSurface(spline, tolerance, 2.0 * minor, true);
    if (surface->valid) return surface;
    delete surface;
    return nullptr;
}

VornSurface* torus_surface(stp_toroidal_surface* torus, stp_representation* representation, stp_face* face)
{
    // A zero or negative minor radius makes the analytic surfaces divide by it when solving points. A
    // major radius of 0 is a sphere's shape; a negative one is the torus of the opposite radius turned.
    KestTorusShape shape;
    if (!kest_torus_shape(&shape, torus, representation)) return nullptr;
    const VornTransform& t = shape.frame;
    const double tolerance = kest_rep_uncertainty(representation);
    const double major = shape.major, minor = shape.minor;
    VornObject* object = torus;
    auto* degenerate = kest_as<stp_degenerate_toroidal_surface>(object);
    // A ring wider than its tube crosses neither itself nor the axis: a degenerate torus written so
    // by a sloppy writer has no parts to select and is that ring.
    const double slack = std::fmax(tolerance, 0.0);
    if (major > minor + slack) return new VornToroidalSurface(t, major, minor, tolerance);
    // A tube as wide as the ring (a horn torus) meets the axis in one point, which the plain torus
    // takes for an ordinary row of its parameters (its normal is lost there); as the degenerate
    // torus's outer part that point is the pole of both its sides. Its inner part is empty.
    const bool horn = major >= minor - slack;
    if (horn && degenerate && !degenerate->select_outer) {
        vorn_error(vorn_errors(), "#%lu: %s selects its inner part, which is empty: its major radius is not below its minor radius\n",
                   kest_id(torus), kest_type_name(torus));
        return nullptr;
    }
    const bool outer = degenerate ? degenerate->select_outer != 0 : horn || !face_on_inner_sheet(face, representation, t, major, minor);
    if (!outer && major < minor) return inner_sheet_surface(t, major, minor, tolerance);
    return new VornDegenerateToroidalSurface(t, major, minor, tolerance, outer);
}

// The spline path for the surface types not built analytically: a VornNurbsSurface over its spline.
VornSurface* spline_surface(stp_surface* surface, stp_representation* representation, const VornBox3* box, Path path)
{
    VornNurbs spline;
    int bounded = 1;
    if (!kest_mesh_create_surface_nurbs(spline, &bounded, surface, representation, box)) return nullptr;
    VornSurface* result = nullptr;
    if (spline.controlPointCountU() >= 2 && spline.controlPointCountV() >= 2) {
        const double size = box ? vorn_box3_diagonal(*box) : 0.0;
        auto* made = new VornNurbsSurface(spline, kest_rep_uncertainty(representation), size, bounded != 0);
        // An incomplete spline surface (sides unreadable) would fail the faceter later: refuse it here.
        if (made->valid)
            result = made;
        else
            delete made;
    }
    spline.release();
    if (!result && path != Path::kFace) vorn_error(vorn_errors(), "Could not create surface");
    return result;
}

// A cone whose semi-angle is usable, branch still open.
VornConicalSurface* new_cone(stp_conical_surface* cone, stp_representation* representation)
{
    const double alpha = kest_cone_semi_angle(cone, representation, kVornUnitRadian);
    if (alpha == kVornUnset || !std::isfinite(alpha)) {
        vorn_error(vorn_errors(), "#%lu: conical_surface without a usable semi-angle\n", kest_id(cone));
        return nullptr;
    }
    if (!kest_radius_usable(cone, cone->radius, representation, KestRadiusRule::kZeroAllowed)) return nullptr;
    return new VornConicalSurface(placement_of(cone), cone->radius, alpha, kest_rep_uncertainty(representation));
}

// No point lay clearly off the apex: the nappe towards which the heights spread further.
VornConicalSurface* cone_fallback(VornConicalSurface* cone, double vmin, double vmax, const char* message)
{
    if (vmax - cone->apexParam > cone->apexParam - vmin) {
        cone->branch = 1;
        return cone;
    }
    vorn_error(vorn_errors(), "%s", message);
    delete cone;
    return nullptr;
}

// A placement whose axis or location the reader left empty (it named an instance of another type)
// stands on default axes: its surface would lie where the file never put it, and its face would be
// meshed there at length for nothing. Named with the surface.
bool placement_misfit(VornObject* object)
{
    auto* elementary = kest_as<stp_elementary_surface>(object);
    stp_axis2_placement_3d* position = elementary ? kest_ref(elementary, elementary->position) : nullptr;
    if (!kest_refers_to_misfit(position)) return false;
    kest_note_missing(position);
    vorn_error(vorn_errors(), "#%lu: %s placed by #%lu, which refers to an instance of a type that does not belong there",
               kest_id(object), kest_type_name(object), kest_id(position));
    return true;
}

// The nappe the face's vertices lie on; without a vertex clearly off the apex, the fallback's.
VornConicalSurface* face_cone_branch(stp_face* face, VornConicalSurface* surface)
{
    // A cone too flat to have an apex in reach is open both ways: no nappe to choose.
    if (!surface || surface->apexParam == kVornUnset) return surface;
    double vmin = kVornUnset, vmax = kVornUnset;
    if (visit_face_points(face, [&](const double* p) { return kest_cone_branch_from_point(surface, p, &vmin, &vmax); }))
        return surface;
    vorn_warning(vorn_errors(), "Could not resolve cone\n");
    return cone_fallback(surface, vmin, vmax, "Could not resolve cone, possible on negative branch");
}

// The cone a cone's points reach moved by distance along its normal, with the same parameters. Where
// the radius is positive the normal is (cos a) outward less (sin a) along the axis, so each point
// goes out by d cos a and down the axis by d sin a: the cone of radius R + d cos a placed d sin a
// lower. On the other nappe the normal is reversed, and so is the move (nappe -1).
VornConicalSurface* moved_cone(const VornConicalSurface& cone, double distance, int nappe)
{
    const double d = nappe * distance;
    VornTransform placement = cone.placement;
    for (int k = 0; k < 3; ++k) placement.e[12 + k] -= d * std::sin(cone.semiAngle) * placement.e[8 + k];
    return new VornConicalSurface(placement, cone.radius + d * std::cos(cone.semiAngle), cone.semiAngle,
                                  cone.uncertainty);
}

// How far p lies across the axis from a cone, and whether it lies where the basis's radius has the
// sign of nappe: the offset of each nappe of the basis is a cone of its own.
double moved_cone_gap(const VornConicalSurface& moved, const VornConicalSurface& basis, const double* p, int nappe)
{
    double l[3];
    vorn_transform_apply_point(l, &moved.inverse, p);
    // Both share the parameter v: the height along the axis in the moved cone's frame.
    if ((basis.radius + l[2] * basis.tanAngle) * nappe < 0.0) return HUGE_VAL;
    return std::fabs(std::hypot(l[0], l[1]) - std::fabs(moved.radius + l[2] * moved.tanAngle));
}

// The offset of a cone is again a cone of the same axis and semi-angle. Which nappe of the basis
// the face was offset from is told by its vertices; its own nappe then as for any cone face. Past
// the axis the offset lies on the other nappe of that cone, whose normal (following the parameters,
// away from the axis there) is the offset's own, as for a cylinder offset past its axis.
VornSurface* offset_cone(stp_face* face, stp_conical_surface* basis, double distance, stp_representation* representation)
{
    if (placement_misfit(basis)) return nullptr;
    std::unique_ptr<VornConicalSurface> cone(new_cone(basis, representation));
    if (!cone) return nullptr;
    if (cone->apexParam == kVornUnset || distance == 0.0) return face_cone_branch(face, moved_cone(*cone, distance, 1));
    std::unique_ptr<VornConicalSurface> up(moved_cone(*cone, distance, 1)), down(moved_cone(*cone, distance, -1));
    int votes = 0;
    visit_face_points(face, [&](const double* p) {
        const double a = moved_cone_gap(*up, *cone, p, 1), b = moved_cone_gap(*down, *cone, p, -1);
        votes += a < b ? 1 : (b < a ? -1 : 0);
        return false;
    });
    return face_cone_branch(face, votes < 0 ? down.release() : up.release());
}

// A profile that crosses the axis inside its range (a line through a cone's apex, a circle about an
// axis that cuts it) makes a pole there, which the faceters only meet on a side of the parameter
// range: the surface keeps the part of the profile between the crossings that the face lies on, as
// its vertex farthest from the axis (the clearest off every pole) tells. A face whose vertices lie
// on both sides of a pole (an hourglass through a cone's apex) keeps the whole profile: cut to one
// side, it lost the other; whole, its mesh closes at the pole inside the range, as a cone face
// through its apex does. A vertex nearer a pole than kPoleShare of the farthest vertex's distance
// from the axis is taken for the pole, on no side: a writer's rounding moved it a hair past the apex.
VornSurface* face_revolution_span(stp_face* face, VornSurface* surface, stp_representation* representation)
{
    const double tolerance = kest_rep_uncertainty(representation);
    auto* revolution = dynamic_cast<VornSurfaceOfRevolution*>(surface);
    if (!face || !revolution) return surface;
    const std::vector<double> crossings = revolution->axisCrossings(tolerance);
    if (crossings.empty()) return surface;
    std::vector<std::array<double, 3>> poles;  // in the profile's frame
    for (double t : crossings) {
        std::array<double, 3> q;
        if (revolution->localProfile.eval(q.data(), t, 0.0)) poles.push_back(q);
    }
    struct Seen {
        double offPole;  // distance from the nearest pole
        size_t span;
    };
    std::vector<Seen> solvedPoints;
    // The farthest vertex's profile parameter, from the solve that placed it in its span.
    double farthest = -1.0, farV = 0.0;
    bool farSolved = false;
    visit_face_points(face, [&](const double* p) {
        double l[3];
        vorn_transform_apply_point(l, &revolution->inverse, p);
        const double r = std::hypot(l[0], l[1]);
        double at[2], gap;
        const bool solved = r > tolerance && revolution->solve(at, &gap, p, tolerance);
        if (solved) {
            size_t span = std::upper_bound(crossings.begin(), crossings.end(), at[1]) - crossings.begin();
            // A closed profile's first and last spans are one, across its seam.
            if (revolution->profileClosed && span == crossings.size()) span = 0;
            double offPole = INFINITY;
            for (const std::array<double, 3>& q : poles) offPole = std::fmin(offPole, std::hypot(r, l[2] - q[2]));
            solvedPoints.push_back({offPole, span});
        }
        if (r > farthest) {
            farthest = r;
            farSolved = solved;
            if (solved) farV = at[1];
        }
        return false;
    });
    // A face whose vertices all lie on the axis (a sphere revolved from its meridian circle, bounded
    // by that meridian from pole to pole) keeps the span of the profile that an edge running along
    // the profile itself follows. Solved by height and distance from the axis, each point of such a
    // profile lies on two spans (the circle's two halves turned half a turn apart); kept whole, the
    // surface covered the sphere twice, facing in on one half.
    if (farthest <= tolerance) {
        double along = 0.0, reach = -1.0;
        visit_face_edge_insides(face, representation, [&](const double* p) {
            double l[3], t, q[3];
            vorn_transform_apply_point(l, &revolution->inverse, p);
            const double r = std::hypot(l[0], l[1]);
            if (r <= reach || r <= tolerance || !revolution->profile.solveNearest(&t, p, tolerance) ||
                !revolution->profile.eval(q, t, 0.0) || vorn_pt3_distance(q, p) > std::max(tolerance, kPoleShare * r))
                return false;
            reach = r;
            along = t;
            return false;
        });
        // A closed profile whose seam lies on the axis (a meridian circle starting at a pole) has a
        // pole there too: its spans end at the seam as at a crossing.
        std::vector<double> ends = crossings;
        const double lo = revolution->getVMin(), hi = revolution->getVMax();
        double seam[3];
        if (revolution->profileClosed && revolution->localProfile.eval(seam, lo, 0.0) &&
            std::hypot(seam[0], seam[1]) <= tolerance) {
            ends.insert(ends.begin(), lo);
            ends.push_back(hi);
        }
        if (reach > 0.0) revolution->keepSpanAround(along, ends);
        return surface;
    }
    const double atPole = kPoleShare * farthest;
    bool spansPole = false;
    const Seen* first = nullptr;
    for (const Seen& seen : solvedPoints) {
        if (seen.offPole <= atPole) continue;
        if (!first)
            first = &seen;
        else if (seen.span != first->span)
            spansPole = true;
    }
    if (!spansPole && farSolved) revolution->keepSpanAround(farV, crossings);
    return surface;
}

// Who asks for a surface: the face path knows its face, the curve-bounded path its bounded surface.
struct Asker {
    Path path;
    stp_face* face = nullptr;
    stp_curve_bounded_surface* bounded = nullptr;
};

VornSurface* offset_surface(stp_face* face, stp_offset_surface* offset, stp_representation* representation,
                            const VornBox3* box, int depth);

// The type dispatch shared by the three paths; each tests the types of its own rows in this order.
VornSurface* dispatch(const Asker& asker, stp_surface* surface, stp_representation* representation,
                      const VornBox3* box, int depth)
{
    if (!surface || placement_misfit(surface)) return nullptr;
    VornObject* object = surface;
    // A face (or a curve-bounded surface) is cut out of a trimmed surface by its own bounds: it is
    // built on the basis, whose parameters its trims would only restate.
    if (auto* trimmed = kest_as<stp_rectangular_trimmed_surface>(object)) {
        if (asker.path == Path::kBare || depth >= kMaxOffsetNesting) return spline_surface(surface, representation, box, asker.path);
        return dispatch(asker, kest_ref(trimmed, trimmed->basis_surface), representation, box, depth + 1);
    }
    if (auto* plane = kest_as<stp_plane>(object)) return kest_mesh_create_plane_surface(plane, representation);
    if (auto* cylinder = kest_as<stp_cylindrical_surface>(object))
        return kest_mesh_create_cylinder_surface(cylinder, representation);
    if (asker.path != Path::kBare) {
        if (auto* cone = kest_as<stp_conical_surface>(object))
            return asker.path == Path::kFace ? kest_mesh_create_face_cone_surface(asker.face, cone, representation)
                                             : kest_mesh_create_bounded_cone_surface(asker.bounded, cone, representation);
    }
    if (auto* sphere = kest_as<stp_spherical_surface>(object))
        return kest_mesh_create_sphere_surface(sphere, representation);
    if (auto* torus = kest_as<stp_toroidal_surface>(object)) return torus_surface(torus, representation, asker.face);
    if (auto* revolution = kest_as<stp_surface_of_revolution>(object))
        return face_revolution_span(asker.face, kest_mesh_create_revolution_surface(revolution, representation, box),
                                    representation);
    if (asker.path == Path::kFace) {
        if (auto* extrusion = kest_as<stp_surface_of_linear_extrusion>(object)) {
            VornSurface* analytic = kest_mesh_create_extrusion_surface(extrusion, representation, box);
            // Round a closed profile the analytic extrusion facets folds along the seam, which the
            // sections then lose; the spline form of the same surface facets cleanly there.
            if (!analytic || !analytic->isUClosed()) return analytic;
            delete analytic;
        }
        if (auto* offset = kest_as<stp_offset_surface>(object))
            return offset_surface(asker.face, offset, representation, box, depth);
    }
    return spline_surface(surface, representation, box, asker.path);
}

// The parameter rectangle (u min, v min, u max, v max) of the basis over a box: the basis's own bounds
// where it has them, else the extent of the box's corners found on it. False for an unset box.
bool basis_rectangle(double* out, const VornSurface* basis, const VornBox3& box, double tol)
{
    if (!vorn_box3_is_set(box)) return false;
    std::unique_ptr<VornSurfaceSolver> solver(basis->makeSolver(tol > 0 ? tol : 1e-6));
    if (!solver) return false;
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    bool any = false;
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {corner & 1 ? box.xmax : box.xmin, corner & 2 ? box.ymax : box.ymin,
                             corner & 4 ? box.zmax : box.zmin};
        double uv[2], dist;
        if (!solver->solve(uv, &dist, p)) continue;
        for (int k = 0; k < 2; ++k) {
            lo[k] = any ? std::min(lo[k], uv[k]) : uv[k];
            hi[k] = any ? std::max(hi[k], uv[k]) : uv[k];
        }
        any = true;
    }
    if (!any || (lo[0] >= hi[0] && !basis->hasUMin()) || (lo[1] >= hi[1] && !basis->hasVMin())) return false;
    out[0] = basis->hasUMin() ? basis->getUMin() : lo[0];
    out[1] = basis->hasVMin() ? basis->getVMin() : lo[1];
    out[2] = basis->hasUMax() ? basis->getUMax() : hi[0];
    out[3] = basis->hasVMax() ? basis->getVMax() : hi[1];
    return true;
}

// The offset of a cylinder or a sphere is again one, of the radius grown by the distance (their normals
// point away from the axis or the centre) and with the same parameters: exact, where the general
// offset's subdivision search loses points on the seam.
VornSurface* exact_offset(const VornSurface* basis, double distance)
{
    if (auto* cylinder = dynamic_cast<const VornCylindricalSurface*>(basis)) {
        const double radius = cylinder->radius + distance;
        if (radius > 0.0) return new VornCylindricalSurface(cylinder->placement, radius, cylinder->uncertainty);
        // An offset past the axis puts each point opposite its basis point: the cylinder of the radius
        // left over, turned half round its axis. Its parameters' normal still points away from the
        // axis, where the basis normal would point back at it.
        if (radius < 0.0) {
            VornTransform turned = cylinder->placement;
            for (int k = 0; k < 3; ++k) turned.e[k] = -turned.e[k], turned.e[4 + k] = -turned.e[4 + k];
            return new VornCylindricalSurface(turned, -radius, cylinder->uncertainty);
        }
    }
    if (auto* sphere = dynamic_cast<const VornSphericalSurface*>(basis)) {
        if (sphere->radius + distance > 0.0)
            return new VornSphericalSurface(sphere->placement, sphere->radius + distance, sphere->uncertainty);
    }
    return nullptr;
}

VornSurface* offset_surface(stp_face* face, stp_offset_surface* offset, stp_representation* representation,
                            const VornBox3* box, int depth)
{
    // The basis is sized by the box grown by the offset on every side, whichever its sign.
    VornBox3 grown;
    if (box) grown = *box;
    if (vorn_box3_is_set(grown)) {
        const double d = std::fabs(offset->distance);
        grown.xmin -= d;
        grown.ymin -= d;
        grown.zmin -= d;
        grown.xmax += d;
        grown.ymax += d;
        grown.zmax += d;
    }
    // A face is cut from a trimmed basis by its own bounds (as in the dispatch).
    stp_surface* under = kest_ref(offset, offset->basis_surface);
    for (int k = 0; k < kMaxOffsetNesting && kest_as<stp_rectangular_trimmed_surface>(under); ++k) {
        auto* trimmed = kest_as<stp_rectangular_trimmed_surface>(under);
        under = kest_ref(trimmed, trimmed->basis_surface);
    }
    if (auto* cone = kest_as<stp_conical_surface>(under)) return offset_cone(face, cone, offset->distance, representation);
    VornSurface* basis = depth < kMaxOffsetNesting
                             ? dispatch(Asker{Path::kFace, face}, kest_ref(offset, offset->basis_surface),
                                        representation, &grown, depth + 1)
                             : nullptr;
    if (!basis && depth + 1 == kMaxOffsetNesting)
        vorn_error(vorn_errors(), "#%lu: an offset surface of offset surfaces more than %d deep, which is not read: its face "
                   "is not meshed", kest_id(offset), kMaxOffsetNesting);
    if (!basis) {
        VornEnvironment::warning("#%lu: can not create basis for offset surface", kest_id(offset));
        return nullptr;
    }
    // At distance 0 the offset is its basis: the offset's search would only add its own error.
    if (offset->distance == 0.0) return basis;
    if (VornSurface* exact = exact_offset(basis, offset->distance)) {
        delete basis;
        return exact;
    }
    if (basis->hasUMin() && basis->hasVMin() && basis->hasUMax() && basis->hasVMax())
        return new VornOffsetSurface(basis, offset->distance);
    // A plane or a cylinder is unbounded: the offset is searched over the part of it that the face's
    // (grown) box covers.
    double rectangle[4];
    if ((kest_as<stp_plane>(kest_ref(offset, offset->basis_surface)) ||
         kest_as<stp_cylindrical_surface>(kest_ref(offset, offset->basis_surface))) &&
        basis_rectangle(rectangle, basis, grown, kest_rep_uncertainty(representation))) {
        auto* bounded = new VornOffsetSurface(basis, offset->distance);
        bounded->setParameterBox(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
        return bounded;
    }
    VornEnvironment::warning("#%lu: unbounded U basis offset surface", kest_id(offset));
    delete basis;
    return nullptr;
}

}  // namespace

VornSurface* kest_mesh_create_face_surface(stp_face_surface* face, stp_representation* representation,
                                           const VornBox3* box)
{
    if (!face) return nullptr;
    return kest_mesh_create_surface_for_face(face, kest_ref(face, face->face_geometry), representation, box);
}

VornSurface* kest_mesh_create_surface_for_face(stp_face* face, stp_surface* surface,
                                               stp_representation* representation, const VornBox3* box)
{
    return dispatch(Asker{Path::kFace, face}, surface, representation, box, 0);
}

VornSurface* kest_mesh_create_bounded_surface(stp_curve_bounded_surface* bounded, stp_representation* representation,
                                              const VornBox3* box)
{
    if (!bounded) return nullptr;
    return dispatch(Asker{Path::kBounded, nullptr, bounded}, kest_ref(bounded, bounded->basis_surface), representation,
                    box, 0);
}

VornSurface* kest_mesh_create_surface(stp_surface* surface, stp_representation* representation, const VornBox3* box)
{
    return dispatch(Asker{Path::kBare}, surface, representation, box, 0);
}

stp_surface* kest_untrimmed_surface(stp_surface* surface)
{
    for (int k = 0; k < kMaxOffsetNesting; ++k) {
        auto* trimmed = kest_as<stp_rectangular_trimmed_surface>(surface);
        if (!trimmed) break;
        surface = kest_ref(trimmed, trimmed->basis_surface);
    }
    return surface;
}

bool kest_face_along_basis_normal(stp_face_surface* face)
{
    bool along = face->same_sense != 0;
    stp_surface* surface = kest_ref(face, face->face_geometry);
    for (int k = 0; k < kMaxOffsetNesting; ++k) {
        auto* trimmed = kest_as<stp_rectangular_trimmed_surface>(surface);
        if (!trimmed) break;
        if ((trimmed->usense != kKestFalse) != (trimmed->vsense != kKestFalse)) along = !along;
        surface = kest_ref(trimmed, trimmed->basis_surface);
    }
    return along;
}

VornSurface* kest_mesh_create_parameter_surface(stp_surface* surface, stp_representation* representation,
                                                const VornBox3* box)
{
    surface = kest_untrimmed_surface(surface);
    if (!surface || placement_misfit(surface)) return nullptr;
    // The bare path makes a cone a spline, whose parameters are not the cone's angle and height, and an
    // extrusion a spline whose v is a fraction of a sweep far past the part (0.5 on the profile), not a
    // length along the extrusion's direction.
    if (auto* cone = kest_as<stp_conical_surface>(surface)) return new_cone(cone, representation);
    if (auto* extrusion = kest_as<stp_surface_of_linear_extrusion>(surface))
        return kest_mesh_create_extrusion_surface(extrusion, representation, box);
    if (auto* offset = kest_as<stp_offset_surface>(surface)) {
        stp_surface* under = kest_untrimmed_surface(kest_ref(offset, offset->basis_surface));
        if (kest_as<stp_cylindrical_surface>(under) || kest_as<stp_spherical_surface>(under)) {
            std::unique_ptr<VornSurface> basis(kest_mesh_create_surface(under, representation, nullptr));
            if (!basis) return nullptr;
            if (VornSurface* exact = exact_offset(basis.get(), offset->distance)) return exact;
        }
    }
    return kest_mesh_create_surface(surface, representation, box);
}

void kest_surface_angle_scales(double* scale, stp_surface* surface, stp_representation* representation)
{
    scale[0] = scale[1] = 1.0;
    surface = kest_untrimmed_surface(surface);
    if (auto* offset = kest_as<stp_offset_surface>(surface)) surface = kest_untrimmed_surface(kest_ref(offset, offset->basis_surface));
    const double factor = vorn_unit_factor(kest_rep_angle_unit(representation), kVornUnitRadian);
    if (factor == kVornUnset || !(factor > 0.0)) return;
    const bool angleU = kest_as<stp_cylindrical_surface>(surface) || kest_as<stp_conical_surface>(surface) ||
                        kest_as<stp_spherical_surface>(surface) || kest_as<stp_toroidal_surface>(surface) ||
                        kest_as<stp_surface_of_revolution>(surface);
    const bool angleV = kest_as<stp_spherical_surface>(surface) || kest_as<stp_toroidal_surface>(surface);
    if (angleU) scale[0] = factor;
    if (angleV) scale[1] = factor;
}

VornSurface* kest_mesh_create_plane_surface(stp_plane* plane, stp_representation*)
{
    if (!plane) return nullptr;
    const VornTransform t = placement_of(plane);
    return new VornPlanarSurface(t.e + 12, t.e, t.e + 4, t.e + 8);
}

VornSurface* kest_mesh_create_cylinder_surface(stp_cylindrical_surface* cylinder, stp_representation* representation)
{
    if (!cylinder || !kest_radius_usable(cylinder, cylinder->radius, representation)) return nullptr;
    return new VornCylindricalSurface(placement_of(cylinder), cylinder->radius, kest_rep_uncertainty(representation));
}

VornSurface* kest_mesh_create_sphere_surface(stp_spherical_surface* sphere, stp_representation* representation)
{
    if (!sphere || !kest_radius_usable(sphere, sphere->radius, representation)) return nullptr;
    return new VornSphericalSurface(placement_of(sphere), sphere->radius, kest_rep_uncertainty(representation));
}

VornSurface* kest_mesh_create_torus_surface(stp_toroidal_surface* torus, stp_representation* representation)
{
    return torus_surface(torus, representation, nullptr);
}

bool kest_cone_branch_from_point(VornConicalSurface* cone, const double* point, double* vmin, double* vmax)
{
    double uv[2] = {kVornUnset, kVornUnset}, distance = 0.0;
    if (!cone->solve(uv, &distance, point, 0.0)) return false;
    const double v = uv[1];
    if (*vmin == kVornUnset || *vmin > v) *vmin = v;
    if (*vmax == kVornUnset || *vmax < v) *vmax = v;
    if (v - cone->uncertainty > cone->apexParam) {
        cone->branch = 1;
        return true;
    }
    if (v + cone->uncertainty < cone->apexParam) {
        cone->branch = -1;
        return true;
    }
    return false;
}

bool kest_cone_branch_from_loop(VornConicalSurface* cone, stp_edge_loop* loop, double* vmin, double* vmax)
{
    return visit_loop_points(loop, [&](const double* p) { return kest_cone_branch_from_point(cone, p, vmin, vmax); });
}

VornConicalSurface* kest_mesh_create_face_cone_surface(stp_face* face, stp_conical_surface* cone,
                                                       stp_representation* representation)
{
    if (!cone) return nullptr;
    return face_cone_branch(face, new_cone(cone, representation));
}

VornConicalSurface* kest_mesh_create_bounded_cone_surface(stp_curve_bounded_surface* bounded,
                                                          stp_conical_surface* cone,
                                                          stp_representation* representation)
{
    if (!cone) return nullptr;
    VornConicalSurface* surface = new_cone(cone, representation);
    if (!surface || surface->apexParam == kVornUnset) return surface;
    double vmin = kVornUnset, vmax = kVornUnset;
    SetOfstp_boundary_curve* boundaries = bounded ? bounded->get_boundaries() : nullptr;
    const uint32_t count = boundaries ? boundaries->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* curve = kest_as<stp_curve>(boundaries->get(i));
        VornNurbs spline;
        VornVec<double> breaks;
        if (!curve || !kest_mesh_create_bounded_nurbs_curve(spline, curve, representation) ||
            !spline.getBreakpoints(breaks))
            continue;
        for (double t : breaks) {
            double p[3];
            if (!spline.eval(p, t, 0.0)) break;
            if (kest_cone_branch_from_point(surface, p, &vmin, &vmax)) return surface;
        }
    }
    return cone_fallback(surface, vmin, vmax, "Could not resolve cone, possibly on negative branch");
}

VornSurface* kest_mesh_create_extrusion_surface(stp_surface_of_linear_extrusion* surface,
                                                stp_representation* representation, const VornBox3* box)
{
    if (!surface) return nullptr;
    double direction[3] = {0.0, 0.0, 0.0};
    kest_vector_direction(direction, kest_ref(surface, surface->extrusion_axis));
    if (vorn_vec3_is_zero(direction, kVornZeroTol)) {
        // Swept nowhere: the surface would have no normal anywhere.
        vorn_error(vorn_errors(), "#%lu: surface_of_linear_extrusion without a direction\n", kest_id(surface));
        return nullptr;
    }
    stp_curve* swept = kest_ref(surface, surface->swept_curve);
    VornNurbs curve;
    if (!swept || !kest_mesh_creating_curve(curve, swept, box, representation)) return nullptr;
    VornSurface* result = new VornSurfaceOfLinearExtrusion(direction, curve);
    curve.release();
    return result;
}

VornSurface* kest_mesh_create_revolution_surface(stp_surface_of_revolution* surface,
                                                 stp_representation* representation, const VornBox3* box)
{
    if (!surface) return nullptr;
    VornTransform axis;
    kest_axis1_placement_transform(&axis, kest_ref(surface, surface->axis_position));
    stp_curve* swept = kest_ref(surface, surface->swept_curve);
    VornNurbs curve;
    if (!swept || !kest_mesh_creating_curve(curve, swept, box, representation)) return nullptr;
    auto* result = new VornSurfaceOfRevolution(axis, curve, box);
    curve.release();
    if (result->valid) return result;
    delete result;
    return nullptr;
}
