// NURBS splines of STEP surfaces and of the surfaces of faces; unbounded surfaces are cut to a box.
#include "kest/kest_surface_nurbs.h"

#include <cmath>

#include "kest/kest_access.h"
#include "kest/kest_bbox.h"
#include "kest/kest_chain_guard.h"
#include "kest/kest_curve_nurbs.h"
#include "kest/kest_placement.h"
#include "kest/kest_radius.h"
#include "kest/kest_torus.h"
#include "kest/kest_spline_input.h"
#include "kest/kest_surface.h"
#include "kest/kest_units.h"
#include "merlo/classes/a-b/stp_axis1_placement.h"
#include "merlo/classes/a-b/stp_bezier_surface.h"
#include "merlo/classes/core/ListOfListOfDouble.h"
#include "merlo/classes/core/ListOfListOfstp_cartesian_point.h"
#include "merlo/classes/core/ListOfstp_oriented_edge.h"
#include "merlo/classes/core/SetOfstp_face_bound.h"
#include "merlo/classes/core/stp_b_spline_surface_with_knots.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_conical_surface.h"
#include "merlo/classes/core/stp_cylindrical_surface.h"
#include "merlo/classes/core/stp_edge_loop.h"
#include "merlo/classes/core/stp_face_bound.h"
#include "merlo/classes/core/stp_face_surface.h"
#include "merlo/classes/core/stp_line.h"
#include "merlo/classes/core/stp_offset_surface.h"
#include "merlo/classes/core/stp_oriented_edge.h"
#include "merlo/classes/core/stp_oriented_face.h"
#include "merlo/classes/core/stp_plane.h"
#include "merlo/classes/core/stp_quasi_uniform_surface.h"
#include "merlo/classes/core/stp_rational_b_spline_surface.h"
#include "merlo/classes/core/stp_spherical_surface.h"
#include "merlo/classes/core/stp_surface_of_linear_extrusion.h"
#include "merlo/classes/core/stp_surface_of_revolution.h"
#include "merlo/classes/core/stp_toroidal_surface.h"
#include "merlo/classes/e-i/stp_elementary_surface.h"
#include "merlo/classes/st-z/stp_uniform_surface.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornMessage.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/box_measures.h"
#include "vorn/geom/circle_axis.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

// Share of the revolved face box's extent by which a profile line runs past it on either side.
constexpr double kRevolvedLineReach = 0.05;
// Deepest chain of oriented faces followed: a face that wraps itself must not loop forever.
constexpr int kMaxFaceWrapping = 64;
// Heights within this share of the cone's size (its radius or the extent of its piece) of the apex
// still count as the nappe on the other side.
constexpr double kApexSlack = 1e-6;
// Below this |tan(semi-angle)| the cone has no apex within reach.
constexpr double kFlatCone = 1e-10;

// kNoGeometry is kept apart from kFailed because the two int-returning functions below answer 1
// for a face without a surface and 0 for a failure, while kest_mesh_create_face_nurbs turns both
// into false.
enum class FaceSpline { kFailed, kNoGeometry, kBuilt };

// Centre of a box; the origin for an unset one.
void box_centre(double* out, const VornBox3* box)
{
    // An unset box holds a marker in place of coordinates, so this test has to come before the
    // averaging.
    if (!box || !vorn_box3_is_set(*box)) {
        vorn_pt3_zero(out);
        return;
    }
    out[0] = (box->xmin + box->xmax) * 0.5;
    out[1] = (box->ymin + box->ymax) * 0.5;
    out[2] = (box->zmin + box->zmax) * 0.5;
}

double box_diagonal(const VornBox3* box) { return box ? vorn_box3_diagonal(*box) : 0.0; }

// The sum of the axis distances is never shorter than the straight line: from (0,0,0) to (3,4,0)
// it gives 7 where the straight distance is 5. The cylinder's length is built on it, so putting
// the true distance here would shorten those splines.
double l1_distance(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}


VornTransform placement_of(stp_elementary_surface* surface)
{
    VornTransform t;
    kest_axis2_placement_3d_transform(&t, surface ? kest_ref(surface, surface->position) : nullptr);
    return t;
}

// The generator of a cone, cut to the box revolved about its axis: A and B its ends, apex and
// its height g along the axis when the cone has one.
struct ConeGenerator {
    double origin[3], axis[3];
    double a[3], b[3], apex[3];
    // s0 and s1 are the parameters of a and b on the line p0 + s * d. As d advances by one axis
    // vector per unit of s, s is also the height above the placement origin and compares directly
    // with g. A cone without an apex in reach leaves g at the unset marker, which has to be ruled
    // out before any comparison.
    double s0 = 0.0, s1 = 0.0, g = kVornUnset;
    bool ok = false;

    // Both ends lie on the same side of the apex (or there is none in range).
    bool apexInside() const { return g != kVornUnset && s0 < g && g < s1; }
};

// The cone is reduced to one straight line: p0 lies one radius out along the placement's x axis,
// and d climbs one unit along the axis while moving tan(alpha) outwards. The radius at height s is
// therefore radius + s * tan(alpha); with radius 10 and tangent 0.5 it is 15 at s = 10 and 0 at s
// = -20, the apex. Callers must test ok first, since the early returns leave the points unfilled.
ConeGenerator cone_generator(stp_conical_surface* cone, const VornBox3* box, stp_representation* representation)
{
    ConeGenerator c;
    const double alpha = kest_cone_semi_angle(cone, representation, kVornUnitRadian);
    if (alpha == kVornUnset || !std::isfinite(alpha)) {
        vorn_error(vorn_errors(), "#%lu: conical_surface without a usable semi-angle\n", kest_id(cone));
        return c;
    }
    // A zero radius is let through because the placement may sit on the apex itself. With a usable
    // slope g is then 0, and without a box the piece runs from -1 to 1, so the apex falls inside
    // it.
    if (!kest_radius_usable(cone, cone->radius, representation, KestRadiusRule::kZeroAllowed)) return c;
    const double t = std::tan(alpha);
    // The transform stores its vectors in groups of four: the x axis starts at e[0], the z axis,
    // used as the cone's axis, at e[8], and the origin at e[12].
    const VornTransform frame = placement_of(cone);
    const double* x = frame.e;
    for (int k = 0; k < 3; ++k) {
        c.axis[k] = frame.e[8 + k];
        c.origin[k] = frame.e[12 + k];
    }
    VornBox3 rbox;
    // The generator stands at one fixed angle, the placement's x direction, while the face may lie
    // anywhere around the cone, so a plain box could miss the line altogether. Without a set box
    // rbox stays unset and the last branch below picks the extent.
    if (box && vorn_box3_is_set(*box)) vorn_box3_add_revolved_box(&rbox, box, c.origin, c.axis);
    double p0[3], d[3];
    for (int k = 0; k < 3; ++k) {
        p0[k] = c.origin[k] + cone->radius * x[k];
        d[k] = c.axis[k] + t * x[k];
    }
    if (vorn_box3_is_set(rbox)) {
        vorn_line_param_range_in_box(&c.s0, &c.s1, p0, d, &rbox);
        // A box flat along the generator's dominant axis (a face bounded by one circle) gives no
        // range at all: reach the box's size either way instead.
        const double reach = vorn_box3_diagonal(rbox);
        // The range keeps its middle and becomes twice the reach long: 2 to 4 with a reach of 10
        // has its middle at 3 and turns into -7 to 13.
        if (c.s1 - c.s0 < reach) {
            const double middle = 0.5 * (c.s0 + c.s1);
            c.s0 = middle - reach;
            c.s1 = middle + reach;
        }
    } else {
        // No box: a piece as tall as the cone is wide, so the spline still has extent.
        const double half = cone->radius > 0.0 ? cone->radius : 1.0;
        c.s0 = -half;
        c.s1 = half;
    }
    for (int k = 0; k < 3; ++k) {
        c.a[k] = p0[k] + c.s0 * d[k];
        c.b[k] = p0[k] + c.s1 * d[k];
    }
    // The threshold also guards the division. For a flatter slope g stays unset and the callers
    // use the plain two-point generator. Otherwise g solves radius + g * t = 0, and the apex found
    // on the axis is also a point of the generator line, so putting it between a and b adds a
    // vertex without a bend.
    if (std::fabs(t) >= kFlatCone) {
        c.g = -cone->radius / t;
        for (int k = 0; k < 3; ++k) c.apex[k] = c.origin[k] + c.g * c.axis[k];
    }
    c.ok = true;
    return c;
}

// The revolved generator through the given points (two or three).
bool revolve_generator(VornNurbs& out, const ConeGenerator& c, std::initializer_list<const double*> points)
{
    // Callers pass the points in order of rising height along the axis, which fixes the direction
    // of the generator's parameter; a new call should keep that order.
    VornVec<double> list;
    for (const double* p : points)
        for (int k = 0; k < 3; ++k) list.append(p[k]);
    VornNurbs generator;
    if (!vorn_mesh_create_polyline(generator, list)) return false;
    const bool ok = vorn_mesh_create_surface_of_revolution(out, generator, c.origin, c.axis) != 0;
    generator.release();
    return ok;
}

FaceSpline face_surface_spline(VornNurbs& out, int* bounded, stp_face_surface* face,
                               stp_representation* representation)
{
    stp_surface* surface = kest_ref(face, face->face_geometry);
    if (!surface) return FaceSpline::kNoGeometry;
    // The trim box is fetched before the surface type is looked at, so a face without one fails
    // even for a sphere or a torus, whose builders take no box.
    const VornBox3* box = get_trim_bouning_box(face, representation);
    if (!box) return FaceSpline::kFailed;
    // Cones must be caught before the general dispatcher. That one keeps both nappes when the apex
    // lies inside the piece, and only the face's edges can tell which of them is wanted.
    if (auto* cone = kest_as<stp_conical_surface>(surface)) {
        if (!kest_mesh_create_face_cone_nurbs(out, cone, face, representation, box)) return FaceSpline::kFailed;
        if (bounded) *bounded = 0;
        return FaceSpline::kBuilt;
    }
    return kest_mesh_create_surface_nurbs(out, bounded, surface, representation, box) ? FaceSpline::kBuilt
                                                                                      : FaceSpline::kFailed;
}

FaceSpline face_spline(VornNurbs& out, int* bounded, stp_face* face, stp_representation* representation,
                       int* sameSense)
{
    VornObject* object = face;
    // Each pass steps from an oriented face to the face it wraps. Up to 64 wrappers are removed;
    // if yet another one follows, the loop stops on it and the type test below decides.
    for (int depth = 0; object; ++depth) {
        auto* oriented = kest_as<stp_oriented_face>(object);
        if (!oriented || depth == kMaxFaceWrapping) break;
        object = kest_ref(oriented, oriented->face_element);
    }
    auto* surface = kest_as<stp_face_surface>(object);
    if (!surface) {
        vorn_error(vorn_errors(), "kest_mesh_create_nurbs_suface(stp_face): unexpected face type: %s",
                   kest_type_name(object));
        return FaceSpline::kFailed;
    }
    const FaceSpline result = face_surface_spline(out, bounded, surface, representation);
    // Once a face_surface is found, this is written whatever became of the spline, so success has
    // to be read from the result and not from sameSense.
    if (sameSense) *sameSense = kest_face_along_basis_normal(surface) ? 1 : 0;
    return result;
}

}  // namespace

bool kest_nurbs_place(VornNurbs& spline, stp_axis2_placement_3d* placement)
{
    // No placement counts as success and leaves the spline where it was built, so a cylinder or
    // sphere without a position stays in its own coordinates.
    if (!placement) return true;
    VornTransform t;
    kest_axis2_placement_3d_transform(&t, placement);
    return spline.transform(&t) != 0;
}

// Picks the builder by the surface's type. The bounded flag depends on that type alone: 1 for
// splines, spheres, tori and surfaces of revolution, 0 for planes, cylinders, cones and
// extrusions, whose extent is chosen from the box or a fallback size.
bool kest_mesh_create_surface_nurbs(VornNurbs& out, int* bounded, stp_surface* surface,
                                    stp_representation* representation, const VornBox3* box)
{
    VornObject* object = surface;
    bool ok = false;
    int flag = 0;
    if (auto* spline = kest_as<stp_b_spline_surface>(object)) {
        ok = kest_mesh_create_bspline_surface_nurbs(out, spline, kest_rep_declared_uncertainty(representation));
        flag = 1;
    } else if (auto* plane = kest_as<stp_plane>(object)) {
        ok = kest_mesh_create_plane_nurbs(out, plane, box);
    } else if (auto* cylinder = kest_as<stp_cylindrical_surface>(object)) {
        ok = kest_mesh_create_cylinder_nurbs(out, cylinder, box, representation);
    } else if (auto* sphere = kest_as<stp_spherical_surface>(object)) {
        ok = kest_mesh_create_sphere_nurbs(out, sphere, representation);
        flag = 1;
    } else if (auto* torus = kest_as<stp_toroidal_surface>(object)) {
        ok = kest_mesh_create_torus_nurbs(out, torus, representation);
        flag = 1;
    } else if (auto* cone = kest_as<stp_conical_surface>(object)) {
        ok = kest_mesh_create_cone_nurbs(out, cone, box, representation);
    } else if (auto* extrusion = kest_as<stp_surface_of_linear_extrusion>(object)) {
        ok = kest_mesh_create_extrusion_nurbs(out, extrusion, box, representation);
    } else if (auto* revolution = kest_as<stp_surface_of_revolution>(object)) {
        ok = kest_mesh_create_revolution_nurbs(out, revolution, box, representation);
        flag = 1;
    } else if (auto* offset = kest_as<stp_offset_surface>(object)) {
        // At distance 0 the offset is its basis; at another no spline is exact.
        stp_surface* basis = kest_ref(offset, offset->basis_surface);
        KestChainGuard chain(offset);
        // The guard is a local that stays alive during the recursion, so nested offsets are
        // followed with each outer one still registered. When it reports a bad chain, the code
        // falls through to the error below. The recursive call sets the bounded flag for the
        // basis.
        if (offset->distance == 0.0 && basis && chain.ok())
            return kest_mesh_create_surface_nurbs(out, bounded, basis, representation, box);
        vorn_error(vorn_errors(), "Offset surfaces not yet supported\n");
        out.release();
        return false;
    } else {
        vorn_error(vorn_errors(), "Unexpected surface type: %s\n", kest_type_name(object));
        return false;
    }
    // Reached by each supported type even when its builder failed; an unknown type or a refused
    // offset returns earlier and leaves the caller's value alone.
    if (bounded) *bounded = flag;
    return ok;
}

bool kest_mesh_create_face_nurbs(VornNurbs& out, int* bounded, stp_face* face, stp_representation* representation,
                                 int* sameSense)
{
    return face_spline(out, bounded, face, representation, sameSense) == FaceSpline::kBuilt;
}

// The result is a sense, not a success code: 0 means either a failure or a normal against the
// surface's, and 1 either a normal along it or a face without geometry, for which the spline is
// not touched. Callers that need to know whether a spline was built should use
// kest_mesh_create_face_nurbs.
int kest_mesh_create_nurbs_suface(VornNurbs& out, int* bounded, stp_face* face, stp_representation* representation)
{
    int sameSense = 0;
    switch (face_spline(out, bounded, face, representation, &sameSense)) {
    case FaceSpline::kNoGeometry: return 1;
    case FaceSpline::kBuilt: return sameSense;
    default: return 0;
    }
}

// Gives the same answers as kest_mesh_create_nurbs_suface, but takes the face_surface directly, so
// no oriented faces are unwrapped. A null face answers 0.
int kest_mesh_create_face_surface_nurbs(VornNurbs& out, int* bounded, stp_face_surface* face,
                                        stp_representation* representation)
{
    if (!face) return 0;
    switch (face_surface_spline(out, bounded, face, representation)) {
    case FaceSpline::kNoGeometry: return 1;
    case FaceSpline::kBuilt: return kest_face_along_basis_normal(face) ? 1 : 0;
    default: return 0;
    }
}

// Works in a fixed order: net size, completeness of the weights, flattened poles and weights,
// degrees, and last the knots, given or implied by the type. The rational part is tested
// separately from the knot type because one object can be both.
bool kest_mesh_create_bspline_surface_nurbs(VornNurbs& out, stp_b_spline_surface* surface, double uncertainty)
{
    if (!surface) return false;
    // Its degrees and multiplicities are read as written: a value the reader guessed there is noted.
    kest_note_missing(surface);
    VornObject* object = surface;
    ListOfListOfstp_cartesian_point* rows = surface->get_control_points_list();
    const uint32_t nu = rows ? rows->count() : 0;
    auto* firstRow = nu ? static_cast<ListOfstp_cartesian_point*>(rows->get(0)) : nullptr;
    // The first row sets the width of the whole net. A later row that is shorter hands a null
    // point to kest_spline_pole, and points beyond this width in a longer row are not read.
    const uint32_t nv = firstRow ? firstRow->count() : 0;

    ListOfListOfDouble* weightRows = nullptr;
    if (auto* rational = kest_as<stp_rational_b_spline_surface>(object)) {
        weightRows = rational->get_weights_data();
        // Every control point needs its weight; a short net has no defined surface, and a longer one
        // says the two nets were not written for each other.
        bool complete = weightRows && weightRows->count() >= nu, exact = complete && weightRows->count() == nu;
        // For a net of 4 by 3 points, 4 weight rows of 3 pass. A fifth row clears only exact and
        // is reported as more; a row of 2 among the first four clears complete, ends the loop and
        // is reported as fewer.
        for (uint32_t i = 0; complete && i < weightRows->count(); ++i) {
            auto* row = static_cast<ListOfDouble*>(weightRows->get(i));
            if (i < nu) complete = row && row->count() >= nv;
            exact = exact && row && row->count() == nv;
        }
        if (!complete || !exact) {
            vorn_error(vorn_errors(), "#%lu: rational B-spline surface with %s weights than control points\n",
                       kest_id(object), complete ? "more" : "fewer");
            return false;
        }
    }

    VornVec<double> points, weights;
    // The file's rows run along u, but the flat lists need u running fastest, hence v in the outer
    // loop. Pole (i, j) lands at entry j * nu + i: with nu = 4, pole (1, 2) is entry 9, its
    // coordinates at 27 to 29. The weights follow the same order and must stay in step.
    for (uint32_t j = 0; j < nv; ++j) {
        for (uint32_t i = 0; i < nu; ++i) {
            auto* row = static_cast<ListOfstp_cartesian_point*>(rows->get(i));
            double p[3];
            if (!kest_spline_pole(p, row && j < row->count() ? kest_as<stp_cartesian_point>(row->get(j)) : nullptr,
                                  surface))
                return false;
            for (int k = 0; k < 3; ++k) points.append(p[k]);
            if (weightRows) {
                const auto* row = static_cast<ListOfDouble*>(weightRows->get(i));
                if (!kest_spline_weight(row, j, surface)) return false;
                weights.append(row->get(j));
            }
        }
    }
    const VornVec<double>* w = weightRows ? &weights : nullptr;
    const int32_t du = surface->u_degree, dv = surface->v_degree;
    if (!kest_spline_degree(du, surface) || !kest_spline_degree(dv, surface)) return false;

    // A surface with its own knots is tried first; the three types further down have knots that
    // follow from degree and point count.
    if (auto* knotted = kest_as<stp_b_spline_surface_with_knots>(object)) {
        VornVec<double> uKnots, vKnots;
        VornVec<int32_t> uMult, vMult;
        ListOfDouble* uk = knotted->get_u_knots();
        ListOfDouble* vk = knotted->get_v_knots();
        ListOfInteger* um = knotted->get_u_multiplicities();
        ListOfInteger* vm = knotted->get_v_multiplicities();
        // The expected knot total is points + degree + 1, so 4 points of degree 3 call for 8, for
        // instance multiplicities 4 and 4. It is summed in 64 bits so that large values from a
        // file cannot overflow. These checks come before the lists are copied.
        if (!kest_spline_multiplicities(um, uk ? uk->count() : 0, static_cast<int64_t>(nu) + du + 1, surface) ||
            !kest_spline_multiplicities(vm, vk ? vk->count() : 0, static_cast<int64_t>(nv) + dv + 1, surface) ||
            !kest_spline_knots(uk, surface) || !kest_spline_knots(vk, surface))
            return false;
        kest_spline_knot_lists(uk, um, uKnots, uMult);
        kest_spline_knot_lists(vk, vm, vKnots, vMult);
        // The net is handed to both knot checks, u first and then v, and the surface is built with
        // net.nu and net.nv. Keep using those counts after this point instead of nu and nv.
        KestSplineNet net{points, weightRows ? &weights : nullptr, nu, nv};
        if (!kest_spline_knot_counts(uKnots, uMult, du, net, false, uncertainty, surface) ||
            !kest_spline_knot_counts(vKnots, vMult, dv, net, true, uncertainty, surface))
            return false;
        return vorn_mesh_create_surface_with_knots(out, du, dv, net.nu, net.nv, points, w, uKnots, uMult, vKnots,
                                                   vMult) != 0;
    }
    if (kest_isa(object, &stp_quasi_uniform_surface::s_type))
        return vorn_mesh_create_quasi_uniform_surface(out, du, dv, nu, nv, points, w) != 0;
    if (kest_isa(object, &stp_bezier_surface::s_type))
        return vorn_mesh_create_bezier_surface(out, du, dv, nu, nv, points, w) != 0;
    if (kest_isa(object, &stp_uniform_surface::s_type))
        return vorn_mesh_create_uniform_surface(out, du, dv, nu, nv, points, w) != 0;
    vorn_error(vorn_errors(), "Unexpected NURBS surface type: %s\n", kest_type_name(object));
    return false;
}

bool kest_mesh_create_plane_nurbs(VornNurbs& out, stp_plane* plane, const VornBox3* box)
{
    if (!plane) return false;
    const VornTransform t = placement_of(plane);
    // Stands in for a missing box, so the plane builder is given a box object either way.
    const VornBox3 unset;
    return vorn_mesh_create_plane(out, &t, box ? box : &unset) != 0;
}

bool kest_mesh_create_cylinder_nurbs(VornNurbs& out, stp_cylindrical_surface* cylinder, const VornBox3* box,
                                     stp_representation* representation)
{
    // A zero radius gives a degenerate spline that evaluates to a line or a point.
    if (!cylinder || !kest_radius_usable(cylinder, cylinder->radius, representation)) return false;
    stp_axis2_placement_3d* position = kest_ref(cylinder, cylinder->position);
    const VornTransform t = placement_of(cylinder);
    double centre[3];
    box_centre(centre, box);
    // With a box of diagonal 5 whose centre is offset by (3,4,0) from the placement, this gives 2
    // * 5 + 7 = 17. Without a box the centre is the origin and the diagonal 0, so only the
    // placement's distance from the origin counts.
    double length = 2.0 * box_diagonal(box) + l1_distance(t.e + 12, centre);
    // Without a box, about a cylinder centred at its placement: as long as it is wide, not zero.
    if (!(length > 0.0)) length = cylinder->radius;
    if (!vorn_mesh_create_cylinder(out, cylinder->radius, length)) return false;
    return kest_nurbs_place(out, position);
}

bool kest_mesh_create_sphere_nurbs(VornNurbs& out, stp_spherical_surface* sphere, stp_representation* representation)
{
    // The sphere is built about the origin and moved afterwards, so its radius is checked first
    // and its position applied last.
    if (!sphere || !kest_radius_usable(sphere, sphere->radius, representation)) return false;
    if (!vorn_mesh_create_sphere(out, sphere->radius)) return false;
    return kest_nurbs_place(out, kest_ref(sphere, sphere->position));
}

bool kest_mesh_create_torus_nurbs(VornNurbs& out, stp_toroidal_surface* torus, stp_representation* representation)
{
    KestTorusShape shape;
    // The shape supplies the radii and the frame together, so the frame is applied as it comes and
    // the torus's own position is not read again here.
    if (!kest_torus_shape(&shape, torus, representation)) return false;
    return vorn_mesh_create_torus(out, shape.major, shape.minor) && out.transform(&shape.frame) != 0;
}

bool kest_mesh_create_cone_nurbs(VornNurbs& out, stp_conical_surface* cone, const VornBox3* box,
                                 stp_representation* representation)
{
    if (!cone) return false;
    const ConeGenerator c = cone_generator(cone, box, representation);
    if (!c.ok) return false;
    // The apex is passed as a vertex of its own, so the point where the radius shrinks to zero
    // falls on a joint of the polyline and not within a segment. The test is strict: with radius
    // 2, tangent 1 and no box, a itself is the apex and two points are enough.
    if (c.apexInside()) return revolve_generator(out, c, {c.a, c.apex, c.b});
    return revolve_generator(out, c, {c.a, c.b});
}

bool kest_mesh_create_face_cone_nurbs(VornNurbs& out, stp_conical_surface* cone, stp_face_surface* face,
                                      stp_representation* representation, const VornBox3* box)
{
    if (!cone || !face) return false;
    const ConeGenerator c = cone_generator(cone, box, representation);
    if (!c.ok) return false;
    // With the apex outside the piece there is only one nappe to build, so the edges are not read
    // and a face without edge loops still succeeds.
    if (!c.apexInside()) return revolve_generator(out, c, {c.a, c.b});

    // The heights of the face's edge-loop start points along the axis choose the nappe.
    double lowest = kVornUnset, highest = kVornUnset;
    SetOfstp_face_bound* bounds = face->get_bounds();
    const uint32_t boundCount = bounds ? bounds->count() : 0;
    for (uint32_t i = 0; i < boundCount; ++i) {
        auto* bound = kest_as<stp_face_bound>(bounds->get(i));
        auto* loop = bound ? kest_as<stp_edge_loop>(kest_ref(bound, bound->bound)) : nullptr;
        // Bounds of other kinds have no edges to measure and are skipped, whereas an edge without
        // a start point fails the whole face.
        if (!loop) continue;
        ListOfstp_oriented_edge* edges = loop->get_edge_list();
        const uint32_t edgeCount = edges ? edges->count() : 0;
        for (uint32_t e = 0; e < edgeCount; ++e) {
            auto* edge = kest_as<stp_oriented_edge>(edges->get(e));
            double p[3], foot[3], h = 0.0;
            if (!edge || !kest_edge_start_point(p, edge)) return false;
            // h is measured from the same origin along the same axis as s0, s1 and g, which is
            // what allows the comparisons below.
            vorn_pt3_project_on_line_dir(foot, &h, c.origin, c.axis, p);
            if (lowest == kVornUnset || h < lowest) lowest = h;
            if (highest == kVornUnset || h > highest) highest = h;
        }
    }
    if (lowest == kVornUnset) {
        vorn_error(vorn_errors(), "Could not resolve cone\n");
        return false;
    }
    // The slack follows the cone's size, so a part in metres chooses as it does in millimetres.
    const double slack = kApexSlack * std::fmax(std::fabs(cone->radius), std::fmax(c.s1 - c.s0, highest - lowest));
    if (c.g >= highest - slack) return revolve_generator(out, c, {c.a, c.apex});
    if (c.g <= lowest + slack) return revolve_generator(out, c, {c.apex, c.b});
    // Reached when the heights lie on both sides of the apex by more than the slack, so neither
    // nappe holds the whole face.
    vorn_error(vorn_errors(), "Cannot find requested branch of cone\n");
    return false;
}

bool kest_mesh_create_extrusion_nurbs(VornNurbs& out, stp_surface_of_linear_extrusion* surface,
                                      const VornBox3* box, stp_representation* representation)
{
    if (!surface) return false;
    stp_curve* swept = kest_ref(surface, surface->swept_curve);
    VornNurbs curve;
    if (!swept || !kest_mesh_creating_curve(curve, swept, box, representation)) return false;
    double direction[3] = {0.0, 0.0, 0.0};
    // The vector starts as zero so that an axis giving no direction is caught by the test below.
    // Normalising drops its length, so the sweep length depends on the boxes alone.
    kest_vector_direction(direction, kest_ref(surface, surface->extrusion_axis));
    vorn_vec3_normalize(direction, direction);
    if (vorn_vec3_is_zero(direction, kVornZeroTol)) {
        // A zero direction sweeps the curve nowhere: no surface.
        vorn_error(vorn_errors(), "#%lu: surface_of_linear_extrusion without a direction\n", kest_id(surface));
        return false;
    }
    // The box of the curve's control points is joined with the face's box, so the length grows
    // with whichever reaches further. A joint diagonal of 50 gives a sweep of 500 along the unit
    // direction.
    VornBox3 cbox;
    if (!curve.getControlPointBox(&cbox)) return false;
    if (box && vorn_box3_is_set(*box)) vorn_box3_add_box(&cbox, box);
    const bool ok = vorn_mesh_create_extrusion(out, curve, 10.0 * vorn_box3_diagonal(cbox), direction) != 0;
    curve.release();
    return ok;
}

bool kest_mesh_create_revolution_nurbs(VornNurbs& out, stp_surface_of_revolution* surface, const VornBox3* box,
                                       stp_representation* representation)
{
    if (!surface) return false;
    stp_axis1_placement* placement = kest_ref(surface, surface->axis_position);
    // Both start as zeros: without a placement the surface turns about the z axis through the
    // origin, the axis being filled in by the test further down.
    double origin[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 0.0, 0.0};
    if (placement) {
        kest_point(origin, kest_ref(placement, placement->location));
        if (stp_direction* direction = kest_ref(placement, placement->axis)) kest_direction(axis, direction);
    }
    // A missing or zero axis is the z axis, as for placements.
    if (vorn_vec3_is_zero(axis, kVornZeroTol)) axis[2] = 1.0;
    VornBox3 rbox;
    if (box && vorn_box3_is_set(*box)) vorn_box3_add_revolved_box(&rbox, box, origin, axis);
    stp_curve* swept = kest_ref(surface, surface->swept_curve);
    VornNurbs curve;
    // The box revolved about the axis holds every profile point whose circle meets the face, so a
    // profile line needs to run only a little past it: the line builder's wide default reach made the
    // surface many times the face's size, the face a sliver of its parameters.
    auto* line = kest_as<stp_line>(swept);
    // The short reach applies only to a line with a set revolved box. Other profiles, and lines
    // without a box, go through the general curve builder, which is then given rbox even when it
    // is unset. A missing swept curve makes this false.
    const bool made = line && vorn_box3_is_set(rbox)
                          ? kest_mesh_create_line_nurbs(curve, line, &rbox, kRevolvedLineReach)
                          : swept && kest_mesh_creating_curve(curve, swept, &rbox, representation);
    if (!made) return false;
    const bool ok = vorn_mesh_create_surface_of_revolution(out, curve, origin, axis) != 0;
    curve.release();
    return ok;
}
