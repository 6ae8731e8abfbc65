#!/usr/bin/env python3
"""Writes the solids of this folder that carry features of machined and moulded parts as B-rep
exporters state them: cones cut parallel to their axis and to a generator (hyperbola and parabola
edges on the cone), bodies of revolution of an ellipse, of a B-spline ending on the axis, of lines
(ends as revolved lines) and of polylines (a stepped shaft, a square ring), a cylinder extruded
obliquely, a spherical pocket and a filleted boss on faces facing into the material, a drilled blind hole ending in its drill point, a half ellipse
trimmed in degrees.

Run from this folder: python3 make_machined.py. The files are committed; this script only shows how
they were made and remakes them when a fixture changes. Sections are in the test's table.
"""
import math

from make_curved import Brep, box, refs
from make_polyhedra import Step, num
from make_structures import context


def z_axis(s, origin=(0, 0, 0)):
    return s.add("AXIS1_PLACEMENT('',#%d,#%d);" % (s.point(origin), s.direction((0, 0, 1))))


def revolution(s, curve, origin=(0, 0, 0)):
    return s.add("SURFACE_OF_REVOLUTION('',#%d,#%d);" % (curve, z_axis(s, origin)))


def extrusion(s, curve, direction, length):
    return s.add("SURFACE_OF_LINEAR_EXTRUSION('',#%d,#%d);" % (curve, s.add("VECTOR('',#%d,%s);" % (s.direction(direction), num(length)))))


def side_between(b, surface, bottom, top, seam, same_sense=True):
    """A face closed round by its seam, from the bottom rim (run forward) to the top rim."""
    b.face(surface, [[(bottom, True), (seam, True), (top, False), (seam, False)]], same_sense)


def cone_cut(name, comment, conic, corners, plane):
    # The frustum of radius 10 - z / 2 from z = 0 to 10 (its cone's axis points down) with the part
    # beyond a plane cut off: the plane meets the cone in two arcs of the conic from the bottom rim
    # (P1 at y > 0, P2 at y < 0) to the top rim (Q1, Q2), each edge running with the conic's parameter.
    s = Step()
    b = Brep(s)
    p1, p2, q1, q2 = corners
    v = {k: b.vertex(p) for k, p in zip(("P1", "P2", "Q1", "Q2"), corners)}
    arc_bottom = b.edge(v["P1"], v["P2"], b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10))  # round by -x
    arc_top = b.edge(v["Q1"], v["Q2"], b.circle((0, 0, 10), (0, 0, 1), (1, 0, 0), 5))
    curve = conic(s)
    up_side = b.edge(v["Q1"], v["P1"], curve)
    down_side = b.edge(v["P2"], v["Q2"], curve)
    line_bottom = b.edge(v["P2"], v["P1"], b.line(p2, p1))
    line_top = b.edge(v["Q1"], v["Q2"], b.line(q1, q2))
    cone = s.add("CONICAL_SURFACE('',#%d,10.,%s);" % (s.axes((0, 0, 0), (0, 0, -1), (1, 0, 0)), num(math.atan(0.5))))
    b.face(cone, [[(arc_bottom, True), (down_side, True), (arc_top, False), (up_side, True)]])
    origin, normal = plane
    b.face(b.plane(origin, normal, (0, 1, 0)), [[(line_bottom, True), (up_side, False), (line_top, True), (down_side, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(arc_bottom, False), (line_bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(arc_top, True), (line_top, False)]])
    b.representation()
    s.write(name, comment)


def cone_hyperbola_cut():
    # The plane x = 3 meets the cone in (20 - z)^2 / 36 - y^2 / 9 = 1: the hyperbola of semi-axes 6 and 3
    # about (3, 0, 20), z = 20 - 6 cosh t, y = 3 sinh t.
    r91 = math.sqrt(91)
    cone_cut("cone_hyperbola_cut.stp",
             "A cone frustum of radius 10 - z / 2 from z = 0 to 10 with the part beyond x = 3 cut off: two hyperbola "
             "edges on the cone.",
             lambda s: s.add("HYPERBOLA('',#%d,6.,3.);" % s.axes((3, 0, 20), (1, 0, 0), (0, 0, -1))),
             ((3, r91, 0), (3, -r91, 0), (3, 4, 10), (3, -4, 10)), ((3, 0, 0), (1, 0, 0)))


def cone_parabola_cut():
    # The plane x + z / 2 = 6, parallel to the generator x = 10 - z / 2, meets the cone in the parabola
    # of vertex (-2, 0, 16) and focal distance 2 / sqrt 5 opening along (1, 0, -2) / sqrt 5.
    r5, r24 = math.sqrt(5), math.sqrt(24)
    cone_cut("cone_parabola_cut.stp",
             "A cone frustum of radius 10 - z / 2 from z = 0 to 10 with the part beyond x + z / 2 = 6 cut off: two "
             "parabola edges on the cone.",
             lambda s: s.add("PARABOLA('',#%d,%s);" % (s.axes((-2, 0, 16), (2 / r5, 0, 1 / r5), (1 / r5, 0, -2 / r5)), num(2 / r5))),
             ((6, 8, 0), (6, -8, 0), (1, r24, 10), (1, -r24, 10)), ((6, 0, 0), (2 / r5, 0, 1 / r5)))


def spheroid_revolved_ellipse():
    # The meridian ellipse of semi-axes 10 (across) and 6 (along z), whole, revolved; bounded by its half
    # on x >= 0 from pole to pole.
    s = Step()
    b = Brep(s)
    south, north = b.vertex((0, 0, -6)), b.vertex((0, 0, 6))
    meridian = s.add("ELLIPSE('',#%d,10.,6.);" % s.axes((0, 0, 0), (0, -1, 0), (1, 0, 0)))
    seam = b.edge(south, north, meridian)
    b.face(revolution(s, meridian), [[(seam, True), (seam, False)]])
    b.representation()
    s.write("spheroid_revolved_ellipse.stp",
            "A spheroid of radius 10 and half height 6 as a surface of revolution of its whole meridian ellipse, bounded "
            "by the meridian from pole to pole.")


def torus_revolved_ellipse():
    # The ellipse of semi-axes 3 (across) and 5 (along z) about (10, 0, 0) revolved: an elliptic ring.
    s = Step()
    b = Brep(s)
    v = b.vertex((13, 0, 0))
    meridian = s.add("ELLIPSE('',#%d,3.,5.);" % s.axes((10, 0, 0), (0, -1, 0), (1, 0, 0)))
    profile = b.edge(v, v, meridian)
    equator = b.edge(v, v, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 13))
    b.face(revolution(s, meridian), [[(equator, True), (profile, True), (equator, False), (profile, False)]])
    b.representation()
    s.write("torus_revolved_ellipse.stp",
            "A ring revolved from the ellipse of semi-axes 3 across and 5 along the axis about (10, 0, 0).")


def spindle_revolved_bspline():
    # The quadratic Bezier (0, 0), (10, 5), (0, 10) as (radius, z) revolved: radius 20t(1 - t) at z = 10t,
    # both ends on the axis.
    s = Step()
    b = Brep(s)
    points = [s.point(p) for p in ((0, 0, 0), (10, 0, 5), (0, 0, 10))]
    profile = s.add("B_SPLINE_CURVE_WITH_KNOTS('',2,(%s),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);" % refs(points))
    seam = b.edge(b.vertex((0, 0, 0)), b.vertex((0, 0, 10)), profile)
    b.face(revolution(s, profile), [[(seam, True), (seam, False)]])
    b.representation()
    s.write("spindle_revolved_bspline.stp",
            "A spindle revolved from a quadratic B-spline whose ends lie on the axis: radius 20t(1 - t) at z = 10t.")


def cylinder_revolved_lines():
    # A cylinder of radius 5 from z = 0 to 10 whose every face is a revolved line: its side a line along
    # the axis, its ends discs revolved from lines across it from the axis. Each line runs so that its
    # normal (turn x line) faces out of the material.
    s = Step()
    b = Brep(s)
    low, high = b.vertex((5, 0, 0)), b.vertex((5, 0, 10))
    bottom = b.edge(low, low, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 5))
    top = b.edge(high, high, b.circle((0, 0, 10), (0, 0, 1), (1, 0, 0), 5))
    side_between(b, revolution(s, b.line((5, 0, 0), (5, 0, 10))), bottom, top,
                 b.edge(low, high, b.line((5, 0, 0), (5, 0, 10))))
    b.face(revolution(s, b.line((5, 0, 10), (0, 0, 10))), [[(top, True)]])
    b.face(revolution(s, b.line((0, 0, 0), (5, 0, 0))), [[(bottom, False)]])
    b.representation()
    s.write("cylinder_revolved_lines.stp",
            "A cylinder of radius 5 from z = 0 to 10, every face a surface of revolution of a line: its ends lines "
            "across the axis from it.")


def cylinder_sheared_extrusion():
    # The circle of radius 5 about the origin extruded along (1, 0, 1) to z = 10: each section a disc of
    # radius 5, the top centred on (10, 0, 10).
    s = Step()
    b = Brep(s)
    low, high = b.vertex((5, 0, 0)), b.vertex((15, 0, 10))
    circle = b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 5)
    bottom = b.edge(low, low, circle)
    top = b.edge(high, high, b.circle((10, 0, 10), (0, 0, 1), (1, 0, 0), 5))
    side = extrusion(s, circle, (math.sqrt(0.5), 0, math.sqrt(0.5)), 10 * math.sqrt(2))
    side_between(b, side, bottom, top, b.edge(low, high, b.line((5, 0, 0), (15, 0, 10))))
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((10, 0, 10), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write("cylinder_sheared_extrusion.stp",
            "A slanted cylinder from z = 0 to 10: the circle of radius 5 about the origin extruded along (1, 0, 1).")


def box_spherical_pocket():
    # A 20 x 20 x 10 box with a hemispherical pocket of radius 5 sunk into its top about (10, 10, 10): the
    # sphere's normal points into the material, the face is reversed.
    s = Step()
    b = Brep(s)
    v = b.vertex((15, 10, 10))
    rim = b.edge(v, v, b.circle((10, 10, 10), (0, 0, 1), (1, 0, 0), 5))
    sphere = s.add("SPHERICAL_SURFACE('',#%d,5.);" % s.axes((10, 10, 10), (0, 0, 1), (1, 0, 0)))
    b.face(sphere, [[(rim, True)]], False)
    box(b, (20, 20, 10), {10: [[(rim, False)]]})
    b.representation()
    s.write("box_spherical_pocket.stp",
            "A 20 x 20 x 10 box with a hemispherical pocket of radius 5 sunk into its top about (10, 10, 10).")


def plate_boss_fillet(revolved):
    # A 20 x 20 x 5 plate with a boss of radius 4 about (10, 10) up to z = 10, a fillet of radius 1 between
    # the boss and the plate: a quarter of the torus of major radius 5 about z = 6, whose normal points
    # into the material (the face is reversed); or that quarter as the arc from 90 to 180 degrees of the
    # circle about (15, 10, 6) revolved, in a context of degrees.
    s = Step()
    b = Brep(s)
    foot, shoulder, crown = b.vertex((15, 10, 5)), b.vertex((14, 10, 6)), b.vertex((14, 10, 10))
    fillet_foot = b.edge(foot, foot, b.circle((10, 10, 5), (0, 0, 1), (1, 0, 0), 5))
    boss_foot = b.edge(shoulder, shoulder, b.circle((10, 10, 6), (0, 0, 1), (1, 0, 0), 4))
    boss_top = b.edge(crown, crown, b.circle((10, 10, 10), (0, 0, 1), (1, 0, 0), 4))
    arc = b.circle((15, 10, 6), (0, 1, 0), (1, 0, 0), 1)
    if revolved:
        quarter = s.add("TRIMMED_CURVE('',#%d,(PARAMETER_VALUE(90.)),(PARAMETER_VALUE(180.)),.T.,.PARAMETER.);" % arc)
        fillet = revolution(s, quarter, (10, 10, 0))  # turn x arc points out of the material
    else:
        fillet = s.add("TOROIDAL_SURFACE('',#%d,5.,1.);" % s.axes((10, 10, 6), (0, 0, 1), (1, 0, 0)))
    side_between(b, fillet, fillet_foot, boss_foot, b.edge(foot, shoulder, arc), revolved)
    side_between(b, b.cylinder((10, 10, 6), (0, 0, 1), (1, 0, 0), 4), boss_foot, boss_top,
                 b.edge(shoulder, crown, b.line((14, 10, 6), (14, 10, 10))))
    b.face(b.plane((10, 10, 10), (0, 0, 1)), [[(boss_top, True)]])
    box(b, (20, 20, 5), {5: [[(fillet_foot, False)]]})
    solid = b.solid()
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context(s, "mm", revolved)))
    s.write("plate_boss_fillet%s.stp" % ("_revolved_degrees" if revolved else ""),
            "A 20 x 20 x 5 plate with a boss of radius 4 up to z = 10 and a fillet of radius 1 at its foot, %s."
            % ("a quarter circle trimmed in degrees revolved" if revolved else "on a torus facing into the material"))


def plate_blind_hole():
    # A 20 x 20 x 10 plate with a blind hole of radius 3 about (10, 10) from its top down to z = 5, ending
    # in a 118 degree drill point: the cone of half angle 59 degrees (in degrees) from radius 3 at z = 5
    # to its apex, the apex a vertex loop. Wall and point face the axis: both faces are reversed.
    s = Step()
    b = Brep(s)
    tip = 5 - 3 / math.tan(math.radians(59))
    low, high = b.vertex((13, 10, 5)), b.vertex((13, 10, 10))
    wall_foot = b.edge(low, low, b.circle((10, 10, 5), (0, 0, 1), (1, 0, 0), 3))
    wall_top = b.edge(high, high, b.circle((10, 10, 10), (0, 0, 1), (1, 0, 0), 3))
    seam = b.edge(low, high, b.line((13, 10, 5), (13, 10, 10)))
    b.face(b.cylinder((10, 10, 5), (0, 0, 1), (1, 0, 0), 3), [[(wall_top, True), (seam, False), (wall_foot, False), (seam, True)]], False)
    cone = s.add("CONICAL_SURFACE('',#%d,3.,59.);" % s.axes((10, 10, 5), (0, 0, 1), (1, 0, 0)))
    rim = s.add("FACE_OUTER_BOUND('',#%d,.T.);" % s.add("EDGE_LOOP('',(#%d));" % s.add("ORIENTED_EDGE('',*,*,#%d,.T.);" % wall_foot)))
    apex = s.add("FACE_BOUND('',#%d,.T.);" % s.add("VERTEX_LOOP('',#%d);" % b.vertex((10, 10, tip))))
    b.faces.append(s.add("ADVANCED_FACE('',(#%d,#%d),#%d,.F.);" % (rim, apex, cone)))
    box(b, (20, 20, 10), {10: [[(wall_top, False)]]})
    solid = b.solid()
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context(s, "mm", True)))
    s.write("plate_blind_hole.stp",
            "A 20 x 20 x 10 plate with a blind hole of radius 3 down to z = 5 ending in a 118 degree drill point, its "
            "angles in degrees.")


def half_ellipse_prism_degrees():
    # The half (y >= 0) of the ellipse of semi-axes 8 and 4 from z = 0 to 10: each rim the ellipse trimmed
    # from 0 to 180 degrees, the side that trimmed curve extruded; angles in degrees.
    s = Step()
    b = Brep(s)
    east = {z: b.vertex((8, 0, z)) for z in (0, 10)}
    west = {z: b.vertex((-8, 0, z)) for z in (0, 10)}
    arcs, chords = {}, {}
    for z in (0, 10):
        ellipse = s.add("ELLIPSE('',#%d,8.,4.);" % s.axes((0, 0, z), (0, 0, 1), (1, 0, 0)))
        half = s.add("TRIMMED_CURVE('',#%d,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(180.)),.T.,.PARAMETER.);" % ellipse)
        arcs[z] = (b.edge(east[z], west[z], half), half)
        chords[z] = b.edge(west[z], east[z], b.line((-8, 0, z), (8, 0, z)))
    rise_east = b.edge(east[0], east[10], b.line((8, 0, 0), (8, 0, 10)))
    rise_west = b.edge(west[0], west[10], b.line((-8, 0, 0), (-8, 0, 10)))
    b.face(extrusion(s, arcs[0][1], (0, 0, 1), 10), [[(arcs[0][0], True), (rise_west, True), (arcs[10][0], False), (rise_east, False)]])
    b.face(b.plane((0, 0, 0), (0, -1, 0)), [[(chords[0], True), (rise_east, True), (chords[10], False), (rise_west, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(arcs[0][0], False), (chords[0], False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(arcs[10][0], True), (chords[10], True)]])
    solid = b.solid()
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context(s, "mm", True)))
    s.write("half_ellipse_prism_degrees.stp",
            "The half (y >= 0) of the ellipse of semi-axes 8 and 4 from z = 0 to 10, its rims the ellipse trimmed from "
            "0 to 180 degrees and its side that trimmed curve extruded.")


def shaft_revolved_polyline():
    # A stepped shaft whose side is one face on a revolved polyline of three segments (radius, z):
    # (4, 0), (4, 5), (12, 6), (12, 12); its two corners are parallels the surface turns across.
    s = Step()
    b = Brep(s)
    corners = ((4, 0), (4, 5), (12, 6), (12, 12))
    profile = s.add("POLYLINE('',(%s));" % refs(s.point((r, 0, z)) for r, z in corners))
    low, high = b.vertex((4, 0, 0)), b.vertex((12, 0, 12))
    bottom = b.edge(low, low, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 4))
    top = b.edge(high, high, b.circle((0, 0, 12), (0, 0, 1), (1, 0, 0), 12))
    side_between(b, revolution(s, profile), bottom, top, b.edge(low, high, profile))
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 12), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write("shaft_revolved_polyline.stp",
            "A stepped shaft of radius 4 up to z = 5 and 12 from z = 6 to 12, its side one surface of revolution of a "
            "polyline of three segments.")


def square_ring_revolved_polyline():
    # The square (radius, z) from (10, 0) to (14, 4) as a closed polyline from its corner (10, 0),
    # revolved: a ring of square section, one face bounded by the circle at that corner and the
    # profile; each corner, the seam's too, a parallel the surface turns across.
    s = Step()
    b = Brep(s)
    corners = ((10, 0), (14, 0), (14, 4), (10, 4), (10, 0))
    profile = s.add("POLYLINE('',(%s));" % refs(s.point((r, 0, z)) for r, z in corners))
    v = b.vertex((10, 0, 0))
    section = b.edge(v, v, profile)
    rim = b.edge(v, v, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10))
    b.face(revolution(s, profile), [[(rim, True), (section, True), (rim, False), (section, False)]])
    b.representation()
    s.write("square_ring_revolved_polyline.stp",
            "A ring of square section, radius 10 to 14 and z = 0 to 4, one surface of revolution of its closed outline "
            "polyline.")


if __name__ == "__main__":
    cone_hyperbola_cut()
    cone_parabola_cut()
    spheroid_revolved_ellipse()
    torus_revolved_ellipse()
    spindle_revolved_bspline()
    cylinder_revolved_lines()
    shaft_revolved_polyline()
    square_ring_revolved_polyline()
    cylinder_sheared_extrusion()
    box_spherical_pocket()
    plate_boss_fillet(False)
    plate_boss_fillet(True)
    plate_blind_hole()
    half_ellipse_prism_degrees()
