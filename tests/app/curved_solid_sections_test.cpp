// Small solids of our own, each stated with a kind of curve, surface, loop or unit that CAD systems
// write: the first solid of the file, meshed at the run's default settings, must be closed and cut at
// known heights into sections of their exact areas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_units.h"
#include "app/mesh_slice.h"
#include "app/run_mesh_options.h"
#include "app/shape_choice.h"
#include "kest/kest_mesh_make.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "support/kest_meshing.h"
#include "support/mesh_jobs.h"
#include "support/section_area.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/geom/units.h"

namespace {

struct Section {
    double z;     // mm
    double area;  // mm2
};

double disc(double radius) { return M_PI * radius * radius; }

// Section radius of a degenerate torus of major radius 3 and minor radius 5 at height z.
double lemon_radius(double z) { return std::sqrt(25.0 - z * z) - 3.0; }
double apple_radius(double z) { return std::sqrt(25.0 - z * z) + 3.0; }
// Area of the horn torus (major and minor radius 5) cut at height z: the ring between 5 -+ sqrt(25 - z^2).
double horn_ring(double z) { return 20.0 * M_PI * std::sqrt(25.0 - z * z); }
// Radius of the revolved quadratic profile at z = 10t.
double profile_radius(double z)
{
    const double t = z / 10.0;
    return 5.0 + 20.0 * t * (1.0 - t);
}
// Areas between the line y = 4 and the parabola y = x^2/4, and the hyperbola branch y = sqrt(4 + x^2).
const double kParabolicSegment = 64.0 / 3.0;
const double kHyperbolicSegment = 4.0 * std::sqrt(12.0) - 2.0 * std::log((4.0 + std::sqrt(12.0)) / (4.0 - std::sqrt(12.0)));
// Area of the torus ring (major 20, minor 5) cut at height z: an annulus.
double ring(double z) { return 4.0 * M_PI * 20.0 * std::sqrt(25.0 - z * z); }
// Area of the part of a disc of radius r beyond a chord at distance d from its centre.
double segment(double r, double d) { return r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d); }
// The sphere of radius 10 with flats at x = 7 and x = -7, cut at height z.
double flatted_sphere(double z)
{
    const double r = std::sqrt(100.0 - z * z);
    return r > 7.0 ? disc(r) - 2.0 * segment(r, 7.0) : disc(r);
}
// The fillet of radius 2 round the top of a cylinder of radius 10 (z = 8 to 10).
double fillet_radius(double z) { return 8.0 + std::sqrt(4.0 - (z - 8.0) * (z - 8.0)); }
// The pocket 4 wide sunk into a cylinder of radius 10 to a floor 6 from its axis: the disc's part
// with |x| <= 2 beyond the floor.
const double kSidePocket = 2.0 * std::sqrt(96.0) + 100.0 * std::asin(0.2) - 24.0;
// A crescent of make_splines.py: the part of the disc of its arc, bowing w over a chord of length c,
// beyond that chord.
double crescent(double c, double w)
{
    const double r = (c * c / 4 + w * w) / (2 * w);
    return segment(r, r - w);
}
const double kCrescent = crescent(std::hypot(8.0, 9.0), 0.6);
const double kNarrowCrescent = crescent(std::hypot(7.5, 11.0), 0.2);
// A pocket 130 degrees wide sunk into a cylinder of radius 10 to a floor 3 from its axis.
const double kWidePocket = 20.0 * std::sin(65.0 * M_PI / 180) * (10.0 * std::cos(65.0 * M_PI / 180) - 3.0) +
                           segment(10.0, 10.0 * std::cos(65.0 * M_PI / 180));
// The section of the periodic cubic B-spline tube, integrated exactly span by span in make_splines.py.
const double kPeriodicTube = 173.511111111;
// The frustum of radius 10 - z / 2 without its part beyond x = 3, and beyond x + z / 2 = 6.
double cone_cut_at_x3(double z) { return disc(10 - z / 2) - segment(10 - z / 2, 3); }
double cone_cut_along_generator(double z) { return disc(10 - z / 2) - segment(10 - z / 2, 6 - z / 2); }
// The spheroid of radius 10 and half height 6; the ring of the ellipse 3 across, 5 along the axis, about
// radius 10; the spindle of radius 20t(1 - t) at z = 10t.
double spheroid(double z) { return disc(10) * (1 - z * z / 36); }
double elliptic_ring(double z) { return 120 * M_PI * std::sqrt(1 - z * z / 25); }
double spindle(double z) { return disc(2 * z * (1 - z / 10)); }
// The plate of 400 mm2 with its pocket, fillet or hole: a hemisphere of radius 5 sunk from z = 10; a
// boss of radius 4 above z = 6 on a fillet of radius 1 down to z = 5; a hole of radius 3 down to z = 5
// ending in a cone of half angle 59 degrees.
double spherical_pocket(double z) { return 400 - disc(std::sqrt(25 - (z - 10) * (z - 10))); }
double filleted_boss(double z) { return z > 6 ? disc(4) : disc(5 - std::sqrt(1 - (z - 6) * (z - 6))); }
// The sphere of radius 10 with a hole of radius 3 along z, scaled by size, at height z (mm).
double bead(double z, double size = 1.0)
{
    const double r = z / size;
    return size * size * (disc(std::sqrt(100 - r * r)) - disc(3));
}
// That sphere with the hole along x instead: at height z the hole takes the strip |y| < sqrt(9 - z^2).
double bead_across(double z)
{
    const double r = std::sqrt(100 - z * z);
    const double w = std::abs(z) < 3 ? std::sqrt(9 - z * z) : 0.0;
    return disc(r) - 2 * (w * std::sqrt(r * r - w * w) + r * r * std::asin(w / r));
}
double drilled(double z)
{
    const double t = std::tan(59 * M_PI / 180);
    return 400 - (z >= 5 ? disc(3) : disc((z - 5) * t + 3));
}

struct SolidCase {
    const char* file;  // in the data folder's "solids"
    std::vector<Section> sections;
    bool facesIn = false;  // its shell is meshed facing in, and must be turned once, with a message
    int algorithm = 0;     // the faceting asked for: 0 automatic (with its fall-back), 2 patches alone
    bool facesTurned = false;  // some faces are written facing in, and are turned to their neighbours, named
    uint32_t mostFacets = 0;   // when set, the most facets its mesh may take
};

const SolidCase kSolids[] = {
    {"cone_frustum.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    {"cone_frustum_degrees.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    {"cone_apex_vertex_loop.stp", {{1, disc(9)}, {5, disc(5)}, {9, disc(1)}}},
    // The apex closed by an edge of no length, in the seam's loop or in one of its own: the face was lost.
    {"cone_degenerate_apex_seam.stp", {{1, disc(9)}, {5, disc(5)}, {9, disc(1)}}},
    {"cone_degenerate_apex_loop.stp", {{1, disc(9)}, {5, disc(5)}, {9, disc(1)}}},
    {"cylinder_inch.stp", {{5, disc(25.4)}, {25, disc(25.4)}, {45, disc(25.4)}}},
    {"cylinder_metre.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_offset_surface.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_rational_bspline.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"revolved_bspline.stp", {{1, disc(profile_radius(1))}, {5, disc(profile_radius(5))}, {9, disc(profile_radius(9))}}},
    // 1.6 and 4.8 cut the side where its seam had folded facets.
    {"extruded_ellipse.stp", {{1, M_PI * 32}, {1.6, M_PI * 32}, {4.8, M_PI * 32}, {9, M_PI * 32}}},
    {"cylinder_centimetre.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_trimmed_surface_composite_edges.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"parabolic_prism.stp", {{1, kParabolicSegment}, {5, kParabolicSegment}, {9, kParabolicSegment}}},
    {"hyperbolic_prism.stp", {{1, kHyperbolicSegment}, {5, kHyperbolicSegment}, {9, kHyperbolicSegment}}},
    {"hyperbolic_prism_vertices_off.stp", {{1, kHyperbolicSegment}, {5, kHyperbolicSegment}, {9, kHyperbolicSegment}}},
    {"sphere_vertex_loop.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    // The part is sliced in its own frame, not where the assembly's mapped item places it.
    {"cylinder_seam_and_surface_curves.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    // Its circles as intersection curves, its top turned down and turned back by an oriented face.
    {"cylinder_intersection_curves_oriented_face.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"sphere_no_bounds.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"box_offset_plane_face.stp", {{1, 100}, {5, 100}, {9, 100}}},
    {"box_bezier_face.stp", {{1, 100}, {5, 100}, {9, 100}}},
    {"box_uniform_face.stp", {{1, 100}, {5, 100}, {9, 100}}},
    // That face's middle point raised 3 mm: four twisted patches x = 10 + 3st meeting in creases,
    // whose bump adds 3z mm2 to the section below the middle (and 3(10 - z) above it).
    {"box_creased_uniform_face.stp", {{1, 103}, {5, 115}, {9, 103}}},
    {"box_creased_uniform_face.stp", {{1, 103}, {5, 115}, {9, 103}}, false, 2},
    {"box_quasi_uniform_face.stp", {{1, 100}, {5, 100}, {9, 100}}},
    {"sphere_hemispheres.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"sphere_seam.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"torus_ring.stp", {{-4, ring(-4)}, {0, ring(0)}, {3, ring(3)}}},
    {"lemon_degenerate_torus.stp", {{-3, disc(lemon_radius(-3))}, {0, disc(lemon_radius(0))}, {2, disc(lemon_radius(2))}}},
    // Solids whose faces all face in, as written by systems with the other normal convention.
    {"lemon_degenerate_torus_outward_sense.stp", {{-3, disc(lemon_radius(-3))}, {0, disc(lemon_radius(0))}, {2, disc(lemon_radius(2))}}, true},
    {"cylinder_inverted_senses.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}, true},
    // Every loop a plain face_bound, as FreeCAD writes them: a side bounded by its two rim circles alone,
    // with the loops in either sense; and a rim arc that both its faces' loops run against their one
    // flag (a band refused: "a loop winds around the surface with no pole to close it"; the bottom, whose
    // loop runs as the side's, is turned to agree with it).
    {"cylinder_band_face_bounds.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_band_face_bounds_reversed.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_rim_arc_flagged_against_itself.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}, false, 0, true},
    // The rim arc's two flags each wrong but disagreeing, as two faces' flags do: the arc is the one written.
    {"cylinder_rim_arc_flags_both_wrong.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    // No edges: only its facets tell that it closes.
    {"sphere_no_bounds_faces_in.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}, true},
    {"apple_degenerate_torus.stp", {{-3, disc(apple_radius(-3))}, {0, disc(apple_radius(0))}, {2, disc(apple_radius(2))}}},
    // A tube as wide as the ring: it meets the axis in one point, a pole of the surface (the plain
    // torus lost its normal there and the face).
    {"horn_torus.stp", {{-4, horn_ring(-4)}, {-0.5, horn_ring(-0.5)}, {0, horn_ring(0)}, {3, horn_ring(3)}}},
    {"horn_degenerate_torus.stp", {{-4, horn_ring(-4)}, {-0.5, horn_ring(-0.5)}, {0, horn_ring(0)}, {3, horn_ring(3)}}},
    {"half_cylinder_trims_radians.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    {"half_cylinder_trims_degrees.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    {"half_cylinder_trims_reversed.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    // Surfaces of revolution of a line and of a circle, against the analytic cone and torus.
    {"cone_revolved_line.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    {"torus_revolved_circle.stp", {{-4, ring(-4)}, {0, ring(0)}, {3, ring(3)}}},
    // That cone exact, after a 24-sided tessellated solid that names it, in a shape of its own or in the
    // B-rep's: the B-rep is the part.
    {"tessellated_beside_brep.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    {"tessellated_twin_in_shape.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    // Solids of make_polyhedra.py: an L of 300 mm2 as poly loops and as triangles; voids
    // of 4 and 6 mm2 overlapping in height; pockets of 16 mm2 in a B-spline top's two inner loops; an
    // inch part (3 square inches) behind an assembly, a sub-assembly and a representation relationship.
    {"faceted_brep_l_prism.stp", {{1, 300}, {5, 300}, {9, 300}}},
    {"tessellated_l_prism.stp", {{1, 300}, {5, 300}, {9, 300}}},
    // That solid repositioned by its location to stand on its side: its points are placed by it.
    {"tessellated_l_prism_repositioned.stp", {{1, 100}, {9, 100}, {11, 200}, {19, 200}}},
    {"box_two_voids.stp", {{1, 100}, {2.5, 96}, {3.5, 90}, {5, 94}, {8, 100}}},
    {"pocketed_bspline_top.stp", {{1, 200}, {3, 184}, {7, 168}, {9.5, 168}}},
    // The same pockets under a roof z = 10 + 8u(1 - u), u = x / 20: above z = 10 the roof spans the x
    // where 8u(1 - u) > z - 10, at 11 (20 / sqrt 2) x 10 round both pockets, at 11.5 x = 5 .. 15 into them.
    {"pocketed_curved_roof.stp", {{1, 200}, {3, 184}, {7, 168}, {11, 200 * std::sqrt(0.5) - 32}, {11.5, 84}}},
    {"assembly_of_inch_part.stp", {{1, 3 * 645.16}, {12, 3 * 645.16}, {25, 3 * 645.16}}},
    // Solids of make_curved.py. Above z = 7.5 the oblique cut z = 10 + x / 2 leaves the disc's part
    // where x >= 2(z - 10).
    {"sphere_with_flats.stp", {{-5, flatted_sphere(-5)}, {0, flatted_sphere(0)}, {5, flatted_sphere(5)}, {7.5, flatted_sphere(7.5)}}},
    {"cylinder_oblique_cut.stp", {{1, disc(5)}, {7, disc(5)}, {9, disc(5) - segment(5, 2)}, {10, disc(5) / 2}, {11, segment(5, 2)}}},
    // The same written with B-spline surfaces (bench/bsplinify.py), the top's loop stated against its
    // sense: on the spline plane, wider than the top, every loop a hole left the rest of the square. The
    // top is turned to its neighbours.
    {"cylinder_oblique_cut_bspline_top_against_sense.stp",
     {{1, disc(5)}, {7, disc(5)}, {9, disc(5) - segment(5, 2)}, {10, disc(5) / 2}, {11, segment(5, 2)}},
     false,
     0,
     true},
    {"bspline_extruded_prism.stp", {{1, 400.0 / 3}, {5, 400.0 / 3}, {9, 400.0 / 3}}},
    {"cylinder_fillet_and_chamfer.stp", {{0.5, disc(9.5)}, {5, disc(10)}, {9, disc(fillet_radius(9))}, {9.8, disc(fillet_radius(9.8))}}},
    {"box_with_split_hole.stp", {{1, 400 - disc(4)}, {5, 400 - disc(4)}, {9, 400 - disc(4)}}},
    {"plate_countersunk_hole.stp", {{3, 400 - disc(3)}, {8.5, 400 - disc(4.5)}, {9.5, 400 - disc(5.5)}}},
    {"plate_countersunk_hole_top_sense_contrary.stp", {{3, 400 - disc(3)}, {8.5, 400 - disc(4.5)}, {9.5, 400 - disc(5.5)}}},
    {"torus_flattened.stp", {{-2.5, ring(-2.5)}, {0, ring(0)}, {2, ring(2)}}},
    // Only the B-rep is material: not the wireframe beside it, nor the placement of the part's own shape.
    {"part_beside_wireframe.stp", {{1, 300}, {5, 300}, {9, 300}}},
    {"l_prism_polyline_edges.stp", {{1, 300}, {5, 300}, {9, 300}}},
    // Its sides one face on an extruded closed polyline: the facets across the outline's corners were
    // split on down to the tolerance, 1.4 million of them where the flat sides need a few.
    {"polyline_extruded_prism.stp", {{1, 300}, {5, 300}, {9, 300}}, false, 0, false, 5000},
    {"cylinder_side_pocket.stp", {{1, disc(10)}, {5, disc(10) - kSidePocket}, {9, disc(10)}}},
    {"cylinder_side_pocket_across_seam.stp", {{1, disc(10)}, {5, disc(10) - kSidePocket}, {9, disc(10)}}},
    // Faces whose sense is stated against their loops: a band with a hole, a patch with two holes.
    {"cylinder_side_pocket_sense_contrary.stp", {{1, disc(10)}, {5, disc(10) - kSidePocket}, {9, disc(10)}}},
    {"pocketed_bspline_top_sense_contrary.stp", {{1, 200}, {3, 184}, {7, 168}, {9.5, 168}}},
    // Two neighbouring faces written facing in (sense and loops), agreeing along the rim between them.
    {"plate_hole_wall_and_top_inverted.stp", {{1, 400 - disc(3)}, {5, 400 - disc(3)}, {9, 400 - disc(3)}}, false, 0, true},
    // Offset cylinders: a hole's wall facing the axis, and offsets past the axis, whose points lie
    // opposite their basis points.
    {"plate_offset_hole.stp", {{1, 400 - disc(3)}, {5, 400 - disc(3)}, {9, 400 - disc(3)}}},
    {"plate_offset_hole_mirrored.stp", {{1, 400 - disc(3)}, {5, 400 - disc(3)}, {9, 400 - disc(3)}}},
    {"half_cylinder_offset_mirrored.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    // The frustum's side on offset cones: outward, inward, inward past the axis onto the other nappe,
    // and outward from a trimmed cone.
    {"cone_frustum_offset_outward.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    {"cone_frustum_offset_inward.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    {"cone_frustum_offset_past_axis.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    {"cone_frustum_offset_trimmed_basis.stp", {{1, disc(9.5)}, {5, disc(7.5)}, {9, disc(5.5)}}},
    // A band whose holes span every direction round it: only a slanting run joins its two loops.
    {"cylinder_staggered_pockets.stp",
     {{2, disc(10)}, {6.5, disc(10) - kWidePocket}, {12, disc(10)}, {17.5, disc(10) - kWidePocket},
      {23, disc(10)}, {28.5, disc(10) - kWidePocket}, {35, disc(10)}}},
    // Solids of make_splines.py: rational B-spline sphere, dome and torus, whose rows of control points
    // close round seams and collapse at poles; a periodic cubic tube; a cone revolved to its apex; an
    // extruded circle; offsets inward of a sphere and of a B-spline cylinder.
    {"sphere_rational_bspline.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"dome_bspline_quarters.stp", {{1, disc(std::sqrt(99))}, {5, disc(std::sqrt(75))}, {9, disc(std::sqrt(19))}}},
    {"torus_rational_bspline.stp", {{-4, ring(-4)}, {0, ring(0)}, {3, ring(3)}}},
    {"tube_periodic_bspline.stp", {{1, kPeriodicTube}, {5, kPeriodicTube}, {9, kPeriodicTube}}},
    {"cone_revolved_to_apex.stp", {{1, disc(9)}, {5, disc(5)}, {9, disc(1)}}},
    // Its apex vertex a hair above the apex and off the axis: nearer the far nappe than its own, it
    // made the face seem to lie on both, and the surface kept no pole to close the face.
    {"cone_revolved_to_apex_moved.stp", {{1, disc(9)}, {5, disc(5)}, {9, disc(1)}}},
    // Half that cone on the line through its apex, which meets the axis inside the line's range.
    {"cone_revolved_through_apex.stp", {{1, disc(9) / 2}, {5, disc(5) / 2}, {9, disc(1) / 2}}},
    // Two cones meeting at their apex, their side one face on both nappes through it: it kept only the
    // nappe of its farthest vertex as a revolution, and was lost.
    // A sphere revolved from its whole meridian circle, bounded pole to pole: each point lies on both
    // halves of the circle, and the surface kept both, covering the sphere twice.
    {"sphere_revolved_circle.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"sphere_revolved_circle_seam_at_pole.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"hourglass_revolved.stp", {{-4, disc(4)}, {-1, disc(1)}, {1, disc(1)}, {4, disc(4)}}},
    {"hourglass_cone.stp", {{-4, disc(4)}, {-1, disc(1)}, {1, disc(1)}, {4, disc(4)}}},
    {"cylinder_extruded_circle.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"sphere_offset_inward.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"cylinder_bspline_offset.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    // That offset past the axis: the offset's normal turns where the basis's does not.
    {"cylinder_bspline_offset_past_axis.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    // A long thin crescent whose flat B-spline top runs far from evenly in its parameters: there the
    // chords of its straight edge cut across those of its arc, and the top was lost. The top faceted
    // first, and last (its neighbours had written their facets along the line's chords before they
    // were split); a narrower one whose loop crossed itself so far that the top's own sense took it for
    // a hole, and the base sense, once the chords were split, refused it as one.
    {"crescent_uneven_spline_top.stp", {{0.25, kCrescent}, {0.5, kCrescent}, {0.75, kCrescent}}},
    {"crescent_uneven_spline_top_faceted_last.stp", {{0.25, kCrescent}, {0.5, kCrescent}, {0.75, kCrescent}}},
    {"crescent_uneven_spline_top_narrow.stp", {{0.25, kNarrowCrescent}, {0.5, kNarrowCrescent}, {0.75, kNarrowCrescent}}},
    // Edges given only as lines in the cylinder's parameter plane, in radians and in degrees.
    {"cylinder_pcurve_edges.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_pcurve_edges_degrees.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    // Rims given only as B-splines in the parameter plane (angles in degrees) of a cone, of a trimmed
    // cylinder and of an offset cylinder: the cone was a spline there, whose parameters are not the
    // cone's, and the others were not built at all; every face was lost.
    {"half_cone_pcurve_rims.stp", {{1, disc(5.5) / 2}, {5, disc(7.5) / 2}, {9, disc(9.5) / 2}}},
    {"half_cylinder_pcurve_rims_trimmed_surface.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    {"half_cylinder_pcurve_rims_offset_surface.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    // Solids of make_structures.py: a shell facing in turned by the oriented shell that uses it; a
    // spherical void; an inch frustum with angles in degrees (radius 25.4 - z / 2 mm); a plate in metres.
    {"sphere_turned_shell.stp", {{-9, disc(std::sqrt(19))}, {0, disc(10)}, {5, disc(std::sqrt(75))}}},
    {"box_sphere_void.stp", {{3, 400}, {6, 400 - disc(3)}, {10, 400 - disc(5)}, {14, 400 - disc(3)}}},
    {"cone_inch_degrees.stp", {{2, disc(24.4)}, {12.7, disc(19.05)}, {24, disc(13.4)}}},
    {"plate_metre_small_hole.stp", {{0.5, 100 - disc(1.5)}, {1.5, 100 - disc(1.5)}, {2.5, 100 - disc(1.5)}}},
};

// Solids of make_closed_surfaces.py, faces running round closed surfaces as exporters write them.
const SolidCase kClosedSurfaceSolids[] = {
    // The periodic tube with its seam inside a knot span, bounded by its rims alone, and with a seam
    // curve; a B-spline dome whose pole is a row of control points, closed there by nothing, a vertex
    // loop and an edge of no length; a spherical cap of one circle; a sphere with an axial hole at 1, 500
    // and 1/2000 times its size and 5000 mm off the origin, and with the hole round a point of its seam;
    // composite rims run partly backwards, one of pcurves (it was lost: a composite curve on a surface
    // took no pcurve), on a cylinder trimmed as written, with its senses reversed (both, and u alone with
    // the face turned to match: the face came out facing in, turned back only by its neighbours) and
    // across its seam.
    {"tube_periodic_bspline_seam_mid_span.stp", {{1, kPeriodicTube}, {5, kPeriodicTube}, {9, kPeriodicTube}}},
    {"tube_periodic_bspline_rims_only.stp", {{1, kPeriodicTube}, {5, kPeriodicTube}, {9, kPeriodicTube}}},
    {"tube_periodic_bspline_seam_curve.stp", {{1, kPeriodicTube}, {5, kPeriodicTube}, {9, kPeriodicTube}}},
    {"dome_bspline_pole_none.stp", {{1, disc(std::sqrt(99))}, {5, disc(std::sqrt(75))}, {9, disc(std::sqrt(19))}}},
    {"dome_bspline_pole_vertex.stp", {{1, disc(std::sqrt(99))}, {5, disc(std::sqrt(75))}, {9, disc(std::sqrt(19))}}},
    {"dome_bspline_pole_edge.stp", {{1, disc(std::sqrt(99))}, {5, disc(std::sqrt(75))}, {9, disc(std::sqrt(19))}}},
    {"sphere_cap_one_circle.stp", {{6.5, disc(std::sqrt(57.75))}, {8, disc(6)}, {9.5, disc(std::sqrt(9.75))}}},
    {"sphere_bead.stp", {{-9, bead(-9)}, {0, bead(0)}, {5, bead(5)}}},
    {"sphere_bead_large.stp", {{-4500, bead(-4500, 500)}, {0, bead(0, 500)}, {2500, bead(2500, 500)}}},
    {"sphere_bead_small.stp", {{-0.0045, bead(-0.0045, 0.0005)}, {0, bead(0, 0.0005)}, {0.0025, bead(0.0025, 0.0005)}}},
    {"sphere_bead_far.stp", {{-9, bead(-9)}, {0, bead(0)}, {5, bead(5)}}},
    {"sphere_bead_across_seam.stp", {{-5, bead_across(-5)}, {0, bead_across(0)}, {2, bead_across(2)}}},
    {"cylinder_composite_rims_backwards.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_trimmed_senses_reversed.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_trimmed_u_sense_reversed.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"cylinder_trimmed_across_seam.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    // Two bands on one B-spline torus closed both ways; a B-spline cone whose apex is a row of control
    // points, closed there by nothing and by a vertex loop; rims of one B-spline with kinks, whole and
    // cut at them.
    {"torus_bspline_bands.stp", {{-4, ring(-4)}, {0, ring(0)}, {3, ring(3)}}},
    {"cone_bspline_apex_none.stp", {{1, disc(9)}, {5, disc(5)}, {9, disc(1)}}},
    {"cone_bspline_apex_vertex.stp", {{1, disc(9)}, {5, disc(5)}, {9, disc(1)}}},
    {"half_disc_prism_kinked_bspline.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    {"half_disc_prism_kinked_bspline_split.stp", {{1, disc(5) / 2}, {5, disc(5) / 2}, {9, disc(5) / 2}}},
    // Half a torus, its curved face bounded by the tube's two circles, one on the seam: as a torus and
    // as a B-spline closed both ways.
    {"half_torus_tube_loops.stp", {{-4, ring(-4) / 2}, {0, ring(0) / 2}, {3, ring(3) / 2}}},
    {"half_torus_bspline.stp", {{-4, ring(-4) / 2}, {0, ring(0) / 2}, {3, ring(3) / 2}}},
};

// Solids of make_machined.py: hyperbola and parabola edges of plane cuts on a cone; revolved ellipses, a
// B-spline ending on the axis at both poles, revolved lines as side and discs, revolved polylines whose
// corners are creases (bounded in facets: the facets and sampling cells across a corner were split on
// down to the tolerance, 38,634 facets for the shaft and 417,014 for the ring); an oblique extrusion; a
// pocket, a fillet and a drill point facing into the material; a revolved arc and a half ellipse
// trimmed in degrees.
const SolidCase kMachinedSolids[] = {
    {"cone_hyperbola_cut.stp", {{1, cone_cut_at_x3(1)}, {5, cone_cut_at_x3(5)}, {9, cone_cut_at_x3(9)}}},
    {"cone_parabola_cut.stp", {{1, cone_cut_along_generator(1)}, {5, cone_cut_along_generator(5)}, {9, cone_cut_along_generator(9)}}},
    {"spheroid_revolved_ellipse.stp", {{-5, spheroid(-5)}, {0, spheroid(0)}, {3, spheroid(3)}}},
    {"torus_revolved_ellipse.stp", {{-4, elliptic_ring(-4)}, {0, elliptic_ring(0)}, {3, elliptic_ring(3)}}},
    {"spindle_revolved_bspline.stp", {{1, spindle(1)}, {5, spindle(5)}, {9, spindle(9)}}},
    {"cylinder_revolved_lines.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"shaft_revolved_polyline.stp", {{2, disc(4)}, {5.5, disc(8)}, {9, disc(12)}}, false, 0, false, 6000},
    {"square_ring_revolved_polyline.stp",
     {{0.5, disc(14) - disc(10)}, {2, disc(14) - disc(10)}, {3.5, disc(14) - disc(10)}},
     false,
     0,
     false,
     9000},
    {"cylinder_sheared_extrusion.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"box_spherical_pocket.stp", {{2, 400}, {6, spherical_pocket(6)}, {9, spherical_pocket(9)}}},
    {"plate_boss_fillet.stp", {{2, 400}, {5.5, filleted_boss(5.5)}, {5.9, filleted_boss(5.9)}, {8, filleted_boss(8)}}},
    {"plate_boss_fillet_revolved_degrees.stp", {{2, 400}, {5.5, filleted_boss(5.5)}, {5.9, filleted_boss(5.9)}, {8, filleted_boss(8)}}},
    {"plate_blind_hole.stp", {{2, 400}, {4, drilled(4)}, {4.5, drilled(4.5)}, {7, drilled(7)}}},
    {"half_ellipse_prism_degrees.stp", {{1, 16 * M_PI}, {5, 16 * M_PI}, {9, 16 * M_PI}}},
};

// Solids of make_written_forms.py, in entity forms few writers use: a spindle torus written as a plain
// toroidal surface, its lemon (taken for the apple while the face's vertices, both on the axis, were
// all that decided its sheet) and its apple; profiles as knot-less B-spline subtypes (a Bezier arc of
// unknown self-intersection, uniform and quasi-uniform rational with equal weights); placements with
// no reference direction, or with one leaning to the axis and three units long; a spherical void
// whose face states its sense against the sphere's normal.
const SolidCase kWrittenFormSolids[] = {
    {"lemon_spindle_torus_surface.stp", {{-3, disc(lemon_radius(-3))}, {0, disc(lemon_radius(0))}, {2, disc(lemon_radius(2))}}},
    {"apple_spindle_torus_surface.stp", {{-3, disc(apple_radius(-3))}, {0, disc(apple_radius(0))}, {2, disc(apple_radius(2))}}},
    {"parabolic_prism_bezier_profile.stp", {{1, 400.0 / 3}, {5, 400.0 / 3}, {9, 400.0 / 3}}},
    {"parabolic_prism_uniform_rational_profile.stp", {{1, 400.0 / 3}, {5, 400.0 / 3}, {9, 400.0 / 3}}},
    {"parabolic_prism_quasi_uniform_rational_profile.stp", {{1, 400.0 / 3}, {5, 400.0 / 3}, {9, 400.0 / 3}}},
    {"box_placements_unset_reference.stp", {{1, 100}, {5, 100}, {9, 100}}},
    {"cylinder_placements_skewed_reference.stp", {{1, disc(5)}, {5, disc(5)}, {9, disc(5)}}},
    {"box_sphere_void_face_against_sense.stp", {{3, 400}, {6, 400 - disc(3)}, {10, 400 - disc(5)}, {14, 400 - disc(3)}}},
};

constexpr double kAreaTolerance = 0.005;  // relative

template <size_t N>
void expect_exact_sections(const SolidCase (&solids)[N])
{
    for (const SolidCase& s : solids) {
        SCOPED_TRACE(std::string(s.file) + " algorithm " + std::to_string(s.algorithm));
        KestDesign d(std::string(PLYDRUM_TEST_DATA_DIR) + "/solids/" + s.file);
        ASSERT_TRUE(d.design) << d.messages;
        const ShapeItem chosen = find_first_solid(d.design);
        ASSERT_TRUE(chosen.item) << "no solid found";
        VornMeshOptions options = run_mesh_options(RunOptions());
        options.algorithm = s.algorithm;
        std::unique_ptr<KestMesh> mesh;
        const std::string messages = capture_messages(
            [&] { mesh.reset(kest_mesh_make(chosen.item, chosen.shape, &options, nullptr)); });
        ASSERT_TRUE(mesh) << messages;
        EXPECT_EQ(messages.find("could not be meshed"), std::string::npos) << messages;
        const size_t turned = messages.find("encloses a negative volume");
        EXPECT_EQ(turned != std::string::npos, s.facesIn) << messages;
        if (s.facesIn) {
            EXPECT_EQ(messages.find("encloses a negative volume", turned + 1), std::string::npos) << messages;
        }
        EXPECT_EQ(messages.find("turned to agree") != std::string::npos, s.facesTurned) << messages;
        if (s.mostFacets) {
            EXPECT_LE(mesh->facets.count(), s.mostFacets);
        }
        VornMeshSlicer slicer(*mesh);
        EXPECT_TRUE(slicer.meshIsClosedManifold());
        const double toMm = cli_unit_factor(kest_rep_unit(chosen.shape, kVornQuantityLength), kVornUnitMillimetre);
        ASSERT_GT(toMm, 0.0);
        for (const Section& c : s.sections) {
            const double area = section_area_at(slicer, c.z / toMm) * toMm * toMm;
            EXPECT_NEAR(area, c.area, kAreaTolerance * c.area) << "z=" << c.z;
        }
    }
}

TEST(CurvedSolidSections, FirstSolidEnclosesTheExactSectionAreas) { expect_exact_sections(kSolids); }

TEST(CurvedSolidSections, MachinedFeaturesEncloseTheExactSectionAreas) { expect_exact_sections(kMachinedSolids); }

TEST(CurvedSolidSections, FacesRoundClosedSurfacesEncloseTheExactSectionAreas)
{
    expect_exact_sections(kClosedSurfaceSolids);
}

TEST(CurvedSolidSections, RarelyWrittenFormsEncloseTheExactSectionAreas) { expect_exact_sections(kWrittenFormSolids); }

// The crescents' tops split their spans while they are faceted, and their neighbours are faceted
// before or after that as the workers happen to run: the mesh (its points and its facets' corners, in
// order) must be the same for one worker and for several, run after run, and closed.
TEST(CurvedSolidSections, SpansSplitWhileFacetingGiveTheSameMeshForAnyWorkerCount)
{
    VornMeshJobMgr* manager = vorn_mesh_job_mgr();
    const uint32_t workersBefore = manager->maxWorkers;
    for (const char* file : {"crescent_uneven_spline_top.stp", "crescent_uneven_spline_top_faceted_last.stp",
                             "crescent_uneven_spline_top_narrow.stp"}) {
        SCOPED_TRACE(file);
        std::vector<double> firstVertices;
        std::vector<int32_t> firstCorners;
        for (uint32_t workers : {1u, 2u, 6u, 1u, 3u, 6u, 2u, 6u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            manager->setMaxThreads(workers);
            // Read anew each time: the mesh of a shape is cached with it.
            KestDesign d(std::string(PLYDRUM_TEST_DATA_DIR) + "/solids/" + file);
            ASSERT_TRUE(d.design) << d.messages;
            const ShapeItem chosen = find_first_solid(d.design);
            ASSERT_TRUE(chosen.item);
            VornMeshOptions options = run_mesh_options(RunOptions());
            std::unique_ptr<KestMesh> mesh;
            const std::string messages = capture_messages(
                [&] { mesh.reset(kest_mesh_make(chosen.item, chosen.shape, &options, nullptr)); });
            ASSERT_TRUE(mesh) << messages;
            EXPECT_TRUE(VornMeshSlicer(*mesh).meshIsClosedManifold());
            const std::vector<double> vertices(mesh->vertices.begin(), mesh->vertices.end());
            std::vector<int32_t> corners;
            for (const VornMeshFacet& f : mesh->facets) corners.insert(corners.end(), f.vertex, f.vertex + 3);
            if (firstCorners.empty()) {
                firstVertices = vertices;
                firstCorners = corners;
                continue;
            }
            EXPECT_EQ(vertices, firstVertices);
            EXPECT_EQ(corners, firstCorners);
        }
    }
    manager->setMaxThreads(workersBefore);
    test_join_left_workers();
}

}  // namespace
