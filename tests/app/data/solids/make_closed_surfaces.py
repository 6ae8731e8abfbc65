#!/usr/bin/env python3
"""Writes the solids of this folder whose faces run round closed surfaces in the ways exporters write
them: a periodic B-spline tube with its seam inside a knot span, bounded by its two rims alone, or with
its seam a seam curve of two parameter-plane lines; a B-spline dome whose pole is a row of coincident
control points, closed there by nothing, a vertex loop or an edge of no length; a spherical cap bounded
by one circle; a sphere with an axial hole (a bead), also 1e4 mm across, 1e-2 mm across, and 5000 mm
from the origin; a cylinder whose rims are composite curves with segments run backwards, one of them on
the surface, and whose side is a cylinder trimmed with its senses reversed or across its seam; two bands
on one B-spline torus closed both ways; a B-spline cone whose apex is a row of control points; a half
disc prism whose rims are each one B-spline with kinks, whole or cut there into edges; a sphere with a hole round a point of its seam;
half a torus bounded by the tube's two circles, as a torus and as a B-spline.

Run from this folder: python3 make_closed_surfaces.py. The files are committed; this script only shows
how they were made and remakes them when a fixture changes. Sections are in the test's table.
"""
import math

from make_curved import Brep, refs
from make_polyhedra import Step, num
from make_splines import (CIRCLE_KNOTS, QUARTER_KNOTS, TUBE_POLYGON, W,
                          numbers, pcurve, periodic_cubic, revolved_grid, spline_surface, torus_surface)


def periodic_tube(name, comment, seam_at, bounds):
    # The tube of make_splines.py: z = 0 to 10 round a uniform cubic B-spline closed about eight points,
    # its side one B-spline surface closed round it whose parameter runs from 3 to 11 over the turn.
    # seam_at: the side's parameter where its rims' vertices and its seam lie; bounds: "seam" (a seam
    # line run up and down), "rims" (the two rims alone, in two loops), "seam_curve" (a seam curve with
    # a line in the side's parameter plane at each end of its range).
    s = Step()
    b = Brep(s)
    polygon = TUBE_POLYGON + TUBE_POLYGON[:3]
    n = len(polygon)

    def rim(z):
        return s.add("B_SPLINE_CURVE_WITH_KNOTS('',3,(%s),.UNSPECIFIED.,.T.,.F.,(%s),(%s),.UNIFORM_KNOTS.);"
                     % (refs(s.point((x, y, z)) for x, y in polygon), ",".join("1" for _ in range(n + 4)),
                        numbers(range(n + 4))))

    start = periodic_cubic(TUBE_POLYGON, seam_at - 3)
    low, high = b.vertex((start[0], start[1], 0)), b.vertex((start[0], start[1], 10))
    bottom = b.edge(low, low, rim(0))
    top = b.edge(high, high, rim(10))
    grid = [[(x, y, 0), (x, y, 10)] for x, y in polygon]
    side = spline_surface(s, (3, 1), grid, ([1] * (n + 4), list(range(n + 4))), ((2, 2), (0, 1)), closed=(True, False))
    if bounds == "rims":
        b.face(side, [[(bottom, True)], [(top, False)]])
    else:
        line = b.line((start[0], start[1], 0), (start[0], start[1], 10))
        if bounds == "seam_curve":
            line = s.add("SEAM_CURVE('',#%d,(#%d,#%d),.PCURVE_S1.);"
                         % (line, pcurve(s, side, (3, 0), (0, 1)), pcurve(s, side, (11, 0), (0, 1))))
        seam = b.edge(low, high, line)
        b.face(side, [[(bottom, True), (seam, True), (top, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write(name, "A tube from z = 0 to 10 round a uniform cubic B-spline closed about eight points of a rounded "
                  "square (the tube of tube_periodic_bspline.stp), its side one periodic B-spline face %s." % comment)


def bspline_dome(pole):
    # The upper half of a sphere of radius 10 on its disc at z = 0, its roof one rational surface closed
    # round the axis, from the equator (v = 0) up to the pole (v = 1), where its last row of control
    # points is the pole itself. The roof is bounded by the equator and, at the pole, by pole: "none",
    # "vertex" (a vertex loop of its own), "edge" (the seam meridian run up and down with an edge of no
    # length at the pole between them).
    s = Step()
    b = Brep(s)
    grid, weights = revolved_grid([(10, 0), (10, 10), (0, 10)], [1, W, 1])
    roof = spline_surface(s, (2, 2), grid, CIRCLE_KNOTS, QUARTER_KNOTS, weights, (True, False))
    rim = b.vertex((10, 0, 0))
    equator = b.edge(rim, rim, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10))
    if pole == "none":
        b.face(roof, [[(equator, True)]])
    elif pole == "vertex":
        top = b.vertex((0, 0, 10))
        b.face(roof, [[(equator, True)]])
        # A vertex loop is no edge loop: the face written again with it as a second bound.
        face = b.faces.pop()
        outer = face - 1
        bound = s.add("FACE_BOUND('',#%d,.T.);" % s.add("VERTEX_LOOP('',#%d);" % top))
        s.put(face, "ADVANCED_FACE('',(#%d,#%d),#%d,.T.);" % (outer, bound, roof))
        b.faces.append(face)
    else:
        top = b.vertex((0, 0, 10))
        seam = b.edge(rim, top, b.circle((0, 0, 0), (0, -1, 0), (1, 0, 0), 10))
        p = s.point((0, 0, 10))
        spline = s.add("B_SPLINE_CURVE_WITH_KNOTS('',1,(#%d,#%d),.POLYLINE_FORM.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);" % (p, p))
        b.face(roof, [[(equator, True), (seam, True), (b.edge(top, top, spline), True), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(equator, False)]], False)
    b.representation()
    closing = {"none": "nothing", "vertex": "a vertex loop", "edge": "an edge of no length between the seam's way up "
               "and down"}[pole]
    s.write("dome_bspline_pole_%s.stp" % pole,
            "The half of a sphere of radius 10 above z = 0 on its disc, its roof one rational B-spline face closed round "
            "the axis whose last row of control points is the pole, closed there by %s." % closing)


def spherical_cap():
    # The part of a sphere of radius 10 about the origin above z = 6: its spherical face bounded by the
    # one circle of radius 8 it shares with the flat.
    s = Step()
    b = Brep(s)
    v = b.vertex((8, 0, 6))
    rim = b.edge(v, v, b.circle((0, 0, 6), (0, 0, 1), (1, 0, 0), 8))
    sphere = s.add("SPHERICAL_SURFACE('',#%d,10.);" % s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)))
    b.face(sphere, [[(rim, True)]])
    b.face(b.plane((0, 0, 6), (0, 0, 1)), [[(rim, False)]], False)
    b.representation()
    s.write("sphere_cap_one_circle.stp", "The cap of a sphere of radius 10 about the origin above z = 6, its spherical "
                                         "face bounded by one circle.")


def sphere_bead_across_seam():
    # The sphere of radius 10 about the origin with a hole of radius 3 along x: each rim of the hole runs
    # round a point of the sphere's seam meridian (x > 0) or of the meridian opposite it.
    s = Step()
    b = Brep(s)
    h = math.sqrt(91)
    near, far = b.vertex((h, 3, 0)), b.vertex((-h, 3, 0))
    near_rim = b.edge(near, near, b.circle((h, 0, 0), (1, 0, 0), (0, 1, 0), 3))
    far_rim = b.edge(far, far, b.circle((-h, 0, 0), (1, 0, 0), (0, 1, 0), 3))
    sphere = s.add("SPHERICAL_SURFACE('',#%d,10.);" % s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)))
    b.face(sphere, [[(near_rim, False)], [(far_rim, True)]])
    b.face(b.cylinder((0, 0, 0), (1, 0, 0), (0, 1, 0), 3), [[(far_rim, False)], [(near_rim, True)]], False)
    b.representation()
    s.write("sphere_bead_across_seam.stp", "A sphere of radius 10 about the origin with a hole of radius 3 along x through "
                                           "it; the hole's rims run round points of the sphere's seam meridian.")


def sphere_bead(name, size, offset=(0, 0, 0)):
    # A sphere of radius 10 with a hole of radius 3 along its axis, scaled by size and moved by offset
    # (in the file's millimetres): the spherical face has the hole's two rims as its loops, the hole's
    # wall is a cylinder bounded by the same two circles, neither face has a seam edge.
    s = Step()
    b = Brep(s)
    h = math.sqrt(91)

    def at(p):
        return tuple(size * p[i] + offset[i] for i in range(3))

    lo, hi = b.vertex(at((3, 0, -h))), b.vertex(at((3, 0, h)))
    bottom = b.edge(lo, lo, b.circle(at((0, 0, -h)), (0, 0, 1), (1, 0, 0), 3 * size))
    top = b.edge(hi, hi, b.circle(at((0, 0, h)), (0, 0, 1), (1, 0, 0), 3 * size))
    sphere = s.add("SPHERICAL_SURFACE('',#%d,%s);" % (s.axes(at((0, 0, 0)), (0, 0, 1), (1, 0, 0)), num(10 * size)))
    # Holes run clockwise seen from outside the material: the rims against their circles on the sphere.
    b.face(sphere, [[(top, False)], [(bottom, True)]])
    b.face(b.cylinder(at((0, 0, 0)), (0, 0, 1), (1, 0, 0), 3 * size), [[(bottom, False)], [(top, True)]], False)
    b.representation()
    s.write(name, "A sphere of radius %s mm about (%s) with a hole of radius %s mm along z through it; its spherical "
                  "face bounded by the hole's two rims." % (num(10 * size), numbers(offset), num(3 * size)))


def trimmed_pcurve(s, surface, origin, direction, length):
    """The piece of a line in a surface's parameter plane from origin along direction for length."""
    p = s.add("CARTESIAN_POINT('',(%s));" % numbers(origin))
    d = s.add("DIRECTION('',(%s));" % numbers(direction))
    line = s.add("LINE('',#%d,#%d);" % (p, s.add("VECTOR('',#%d,1.);" % d)))
    piece = s.add("TRIMMED_CURVE('',#%d,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(%s)),.T.,.PARAMETER.);" % (line, num(length)))
    context = s.add("( GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() REPRESENTATION_CONTEXT('2D SPACE','') );")
    return s.add("PCURVE('',#%d,#%d);" % (surface, s.add("DEFINITIONAL_REPRESENTATION('',(#%d),#%d);" % (piece, context))))


def cylinder_composite_rims(name, side_trim):
    # A cylinder of radius 5 from z = 0 to 10. Its bottom rim is a composite curve of two half circles,
    # the second run backwards (its segment's sense .F. over the half of a circle turning the other way);
    # its top rim a composite curve on the side, of two lines in the side's parameter plane (u in
    # radians), the second likewise written backwards. side_trim: the side as a rectangular trimmed
    # cylinder (u1, u2, v1, v2, usense, vsense), u in radians.
    s = Step()
    b = Brep(s)
    low, high = b.vertex((5, 0, 0)), b.vertex((5, 0, 10))
    ccw = b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 5)
    cw = b.circle((0, 0, 0), (0, 0, -1), (1, 0, 0), 5)
    upper = s.add("TRIMMED_CURVE('',#%d,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(%s)),.T.,.PARAMETER.);" % (ccw, num(math.pi)))
    lower = s.add("TRIMMED_CURVE('',#%d,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(%s)),.T.,.PARAMETER.);" % (cw, num(math.pi)))
    segments = (s.add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#%d);" % upper),
                s.add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#%d);" % lower))
    bottom = b.edge(low, low, s.add("COMPOSITE_CURVE('',(%s),.F.);" % refs(segments)))
    cylinder = b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 5)
    u1, u2, v1, v2, usense, vsense = side_trim
    side = s.add("RECTANGULAR_TRIMMED_SURFACE('',#%d,%s,%s,%s,%s,%s,%s);"
                 % (cylinder, num(u1), num(u2), num(v1), num(v2), ".T." if usense else ".F.", ".T." if vsense else ".F."))
    # The top's halves as pcurves of the side, each a trimmed line of its parameter plane: u from 0 to pi
    # forwards, then the line from 2 pi back to pi run backwards.
    top_segments = (s.add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#%d);" % trimmed_pcurve(s, side, (0, 10), (1, 0), math.pi)),
                    s.add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#%d);"
                          % trimmed_pcurve(s, side, (2 * math.pi, 10), (-1, 0), math.pi)))
    top = b.edge(high, high, s.add("COMPOSITE_CURVE_ON_SURFACE('',(%s),.F.);" % refs(top_segments)))
    seam = b.edge(low, high, b.line((5, 0, 0), (5, 0, 10)))
    b.face(side, [[(bottom, True), (seam, True), (top, False), (seam, False)]], usense == vsense)
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write(name, "A cylinder of radius 5 from z = 0 to 10, its rims composite curves whose second half is run "
                  "backwards, the top's on the side; the side a cylinder trimmed to u %s..%s, v %s..%s, senses %s, %s."
            % (num(u1), num(u2), num(v1), num(v2), usense, vsense))


def bspline_torus_bands():
    # The B-spline torus of make_splines.py (major radius 20, minor 5, one rational surface closed both
    # ways) as two faces on that one surface: its outer half and its inner half, each a band bounded by
    # the circles of radius 20 at z = 5 and z = -5 in two loops, with no seam edge; the outer band runs
    # across the surface's seam round the tube.
    s = Step()
    b = Brep(s)
    torus = torus_surface(s)
    high, low = b.vertex((20, 0, 5)), b.vertex((20, 0, -5))
    top = b.edge(high, high, b.circle((0, 0, 5), (0, 0, 1), (1, 0, 0), 20))
    bottom = b.edge(low, low, b.circle((0, 0, -5), (0, 0, 1), (1, 0, 0), 20))
    b.face(torus, [[(top, False)], [(bottom, True)]])
    b.face(torus, [[(top, True)], [(bottom, False)]])
    b.representation()
    s.write("torus_bspline_bands.stp", "The torus of major radius 20 and minor radius 5 as two faces on one rational "
                                       "B-spline surface closed both ways, its outer and inner halves, each bounded by the "
                                       "circles of radius 20 at z = 5 and z = -5.")


def bspline_cone(pole):
    # A cone of radius 10 at z = 0 with its apex at z = 10: one rational surface closed round the axis,
    # linear from the base (v = 0) to the apex (v = 1), where its last row of control points is the
    # apex. Its side is bounded by the base circle and, at the apex, by pole: "none" or "vertex".
    s = Step()
    b = Brep(s)
    grid, weights = revolved_grid([(10, 0), (0, 10)], [1, 1])
    side = spline_surface(s, (2, 1), grid, CIRCLE_KNOTS, ((2, 2), (0, 1)), weights, (True, False))
    rim = b.vertex((10, 0, 0))
    base = b.edge(rim, rim, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10))
    b.face(side, [[(base, True)]])
    if pole == "vertex":
        face = b.faces[-1]
        bound = s.add("FACE_BOUND('',#%d,.T.);" % s.add("VERTEX_LOOP('',#%d);" % b.vertex((0, 0, 10))))
        s.put(face, "ADVANCED_FACE('',(#%d,#%d),#%d,.T.);" % (face - 1, bound, side))
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(base, False)]], False)
    b.representation()
    s.write("cone_bspline_apex_%s.stp" % pole,
            "A cone of radius 10 at z = 0 with its apex at z = 10, its side one rational B-spline face closed round the "
            "axis whose last row of control points is the apex, closed there by %s."
            % ("nothing" if pole == "none" else "a vertex loop"))


def half_disc_prism_kinked_bspline_split():
    # The half disc prism of half_disc_prism_kinked_bspline.stp with each rim cut at its kinks into two
    # edges on the one B-spline: the arc, on the half cylinder's face, and the diameter, on the flat
    # side y = 0.
    s = Step()
    b = Brep(s)
    rims = []
    for z in (0, 10):
        start, kink = b.vertex((5, 0, z)), b.vertex((-5, 0, z))
        curve = kinked_half_disc(s, z)
        rims.append((start, kink, b.edge(start, kink, curve), b.edge(kink, start, curve)))
    (start_b, kink_b, arc_b, diameter_b), (start_t, kink_t, arc_t, diameter_t) = rims
    rise_start = b.edge(start_b, start_t, b.line((5, 0, 0), (5, 0, 10)))
    rise_kink = b.edge(kink_b, kink_t, b.line((-5, 0, 0), (-5, 0, 10)))
    b.face(b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 5), [[(arc_b, True), (rise_kink, True), (arc_t, False), (rise_start, False)]])
    b.face(b.plane((0, 0, 0), (0, -1, 0), (1, 0, 0)), [[(diameter_b, True), (rise_start, True), (diameter_t, False), (rise_kink, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(diameter_b, False), (arc_b, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(arc_t, True), (diameter_t, True)]])
    b.representation()
    s.write("half_disc_prism_kinked_bspline_split.stp",
            "A prism from z = 0 to 10 over the half disc of radius 5 on y >= 0, each rim one closed rational B-spline with "
            "knots of full multiplicity at its kinks, cut there into two edges: the arc and the diameter.")


def kinked_half_disc(s, z):
    """The outline of the half disc of radius 5 on y >= 0 at height z as one closed rational quadratic
    B-spline from (5, 0): two quarter arcs, then the diameter back; every knot of full multiplicity."""
    outline = [(5, 0), (5, 5), (0, 5), (-5, 5), (-5, 0), (0, 0), (5, 0)]
    weights = [1, W, 1, W, 1, 1, 1]
    return s.add("( BOUNDED_CURVE() B_SPLINE_CURVE(2,(%s),.UNSPECIFIED.,.T.,.F.) B_SPLINE_CURVE_WITH_KNOTS((3,2,2,3),"
                 "(0.,1.,2.,3.),.UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE((%s)) "
                 "REPRESENTATION_ITEM('') );" % (refs(s.point((x, y, z)) for x, y in outline), numbers(weights)))


def half_disc_prism_kinked_bspline():
    # A prism from z = 0 to 10 over the half disc of radius 5 on y >= 0: each rim one closed rational
    # quadratic B-spline edge, the half circle and the diameter, with knots of full multiplicity where
    # its arcs meet (smoothly, at the top) and at its corners (kinks, at (-5, 0) and at its start
    # (5, 0)); the side the linear extrusion of the bottom rim, bounded by the rims and a seam line.
    s = Step()
    b = Brep(s)
    low, high = b.vertex((5, 0, 0)), b.vertex((5, 0, 10))
    bottom_curve = kinked_half_disc(s, 0)
    bottom, top = b.edge(low, low, bottom_curve), b.edge(high, high, kinked_half_disc(s, 10))
    seam = b.edge(low, high, b.line((5, 0, 0), (5, 0, 10)))
    side = s.add("SURFACE_OF_LINEAR_EXTRUSION('',#%d,#%d);" % (bottom_curve, s.add("VECTOR('',#%d,10.);" % s.direction((0, 0, 1)))))
    b.face(side, [[(bottom, True), (seam, True), (top, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write("half_disc_prism_kinked_bspline.stp",
            "A prism from z = 0 to 10 over the half disc of radius 5 on y >= 0, each rim one closed rational B-spline edge "
            "with knots of full multiplicity at its kinks; its side the linear extrusion of the bottom rim.")


def half_torus(spline):
    # The half of the torus of major radius 20 and minor radius 5 about z on y >= 0: its curved face
    # bounded by the tube's two circles in the plane y = 0, each a loop of its own running round the
    # tube, the one at x = 20 on the seam where the turn about z starts; the cuts are two discs. The
    # torus is a toroidal surface, or the rational B-spline of make_splines.py when spline.
    s = Step()
    b = Brep(s)
    start, end = b.vertex((25, 0, 0)), b.vertex((-15, 0, 0))
    # Both tube circles turn about -y, counterclockwise as the discs' outside (y < 0) sees them; the
    # curved face runs them the other way.
    near = b.edge(start, start, b.circle((20, 0, 0), (0, -1, 0), (1, 0, 0), 5))
    far = b.edge(end, end, b.circle((-20, 0, 0), (0, -1, 0), (1, 0, 0), 5))
    torus = torus_surface(s) if spline else s.add("TOROIDAL_SURFACE('',#%d,20.,5.);" % s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)))
    b.face(torus, [[(near, False)], [(far, False)]])
    b.face(b.plane((20, 0, 0), (0, -1, 0), (1, 0, 0)), [[(near, True)]])
    b.face(b.plane((-20, 0, 0), (0, -1, 0), (1, 0, 0)), [[(far, True)]])
    b.representation()
    s.write("half_torus_%s.stp" % ("bspline" if spline else "tube_loops"),
            "The half of the torus of major radius 20 and minor radius 5 on y >= 0 (%s), bounded by the tube's two "
            "circles in the plane y = 0, each a loop of its own, and the two discs they bound."
            % ("a rational B-spline closed both ways" if spline else "a toroidal surface"))


if __name__ == "__main__":
    periodic_tube("tube_periodic_bspline_seam_mid_span.stp", "with its seam and its rims' vertices half way along a "
                  "knot span", 3.5, "seam")
    periodic_tube("tube_periodic_bspline_rims_only.stp", "bounded by its two rims alone, each a loop of its own",
                  3.5, "rims")
    periodic_tube("tube_periodic_bspline_seam_curve.stp", "whose seam is a seam curve with a line in the side's "
                  "parameter plane at each end of its range", 3, "seam_curve")
    for pole in ("none", "vertex", "edge"):
        bspline_dome(pole)
    spherical_cap()
    sphere_bead("sphere_bead.stp", 1)
    sphere_bead("sphere_bead_large.stp", 500)
    sphere_bead("sphere_bead_small.stp", 0.0005)
    sphere_bead("sphere_bead_far.stp", 1, (5000, 0, 0))
    sphere_bead_across_seam()
    cylinder_composite_rims("cylinder_composite_rims_backwards.stp", (0, 2 * math.pi, -1, 11, True, True))
    cylinder_composite_rims("cylinder_trimmed_senses_reversed.stp", (2 * math.pi, 0, 11, -1, False, False))
    cylinder_composite_rims("cylinder_trimmed_u_sense_reversed.stp", (2 * math.pi, 0, -1, 11, False, True))
    cylinder_composite_rims("cylinder_trimmed_across_seam.stp", (-math.pi / 2, 1.5 * math.pi, -1, 11, True, True))
    bspline_torus_bands()
    bspline_cone("none")
    bspline_cone("vertex")
    half_disc_prism_kinked_bspline()
    half_disc_prism_kinked_bspline_split()
    half_torus(False)
    half_torus(True)
