#!/usr/bin/env python3
"""Writes the solids of this folder that differ in how the solid is put together rather than in its
surfaces: a shell turned by an oriented closed shell, a spherical void, inch parts with angles in
degrees, a small part in metres.

Run from this folder: python3 make_structures.py. The files are committed; this script only shows how
they were made and remakes them when a fixture changes. Sections are in the test's table.
"""
import math

from make_curved import Brep, box
from make_polyhedra import Step, num


def sphere_shell(b, centre, radius, facing_in=False):
    """The closed shell of a sphere bounded by its meridian seam, its face facing out or in."""
    south = b.vertex((centre[0], centre[1], centre[2] - radius))
    north = b.vertex((centre[0], centre[1], centre[2] + radius))
    seam = b.edge(south, north, b.circle(centre, (0, -1, 0), (1, 0, 0), radius))
    sphere = b.s.add("SPHERICAL_SURFACE('',#%d,%s);" % (b.s.axes(centre, (0, 0, 1), (1, 0, 0)), num(radius)))
    b.face(sphere, [[(seam, True), (seam, False)]], not facing_in)
    return b.s.add("CLOSED_SHELL('',(#%d));" % b.faces.pop())


def sphere_turned_shell():
    # A sphere of radius 10 whose closed shell faces in and is used through an oriented closed shell
    # that turns it: the solid faces out as written, and is not turned again.
    s = Step()
    b = Brep(s)
    shell = sphere_shell(b, (0, 0, 0), 10, facing_in=True)
    turned = s.add("ORIENTED_CLOSED_SHELL('',*,#%d,.F.);" % shell)
    solid = s.add("MANIFOLD_SOLID_BREP('',#%d);" % turned)
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write("sphere_turned_shell.stp",
            "A sphere of radius 10 about the origin: a closed shell facing in, turned by the oriented closed shell the "
            "solid is made of.")


def box_sphere_void(face_against_sense=False, name="box_sphere_void.stp",
                    comment="A 20 mm cube with a spherical void of radius 5 at its centre."):
    # A 20 mm cube with a spherical void of radius 5 at its centre: the void is the sphere's shell
    # facing out, turned by an oriented closed shell; or, face_against_sense, the shell's face states
    # its sense against the sphere's normal and the oriented shell keeps it as it is.
    s = Step()
    cube = Brep(s)
    box(cube, (20, 20, 20), {})
    outer = s.add("CLOSED_SHELL('',(%s));" % ",".join("#%d" % f for f in cube.faces))
    shell = sphere_shell(Brep(s), (10, 10, 10), 5, facing_in=face_against_sense)
    void = s.add("ORIENTED_CLOSED_SHELL('',*,#%d,%s);" % (shell, ".T." if face_against_sense else ".F."))
    solid = s.add("BREP_WITH_VOIDS('',#%d,(#%d));" % (outer, void))
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write(name, comment)


def context(s, length_unit, degrees):
    """A representation context in the given length unit (mm, inch or m), with plane angles in
    degrees when asked."""
    if length_unit == "m":
        length = s.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT($,.METRE.) );")
    else:
        length = s.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );")
        if length_unit == "inch":
            measure = s.add("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#%d);" % length)
            dims = s.add("DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);")
            length = s.add("( CONVERSION_BASED_UNIT('INCH',#%d) LENGTH_UNIT() NAMED_UNIT(#%d) );" % (measure, dims))
    angle = s.add("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );")
    if degrees:
        measure = s.add("PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#%d);" % angle)
        dims = s.add("DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);")
        angle = s.add("( CONVERSION_BASED_UNIT('DEGREE',#%d) NAMED_UNIT(#%d) PLANE_ANGLE_UNIT() );" % (measure, dims))
    solid = s.add("( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );")
    accuracy = s.add("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#%d,'distance_accuracy_value','');" % length)
    return s.add("( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#%d)) "
                 "GLOBAL_UNIT_ASSIGNED_CONTEXT((#%d,#%d,#%d)) REPRESENTATION_CONTEXT('','3D') );" % (accuracy, length, angle, solid))


def cone_inch_degrees():
    # A frustum in inches from radius 1 at z = 0 to radius 0.5 at z = 1, its cone's half angle in degrees
    # and each rim two arcs of its circle trimmed at parameters in degrees (0 to 180, 180 to 360), as
    # inch parts from some systems come.
    s = Step()
    b = Brep(s)
    half_angle = math.degrees(math.atan(0.5))
    rims = []
    for z, r in ((0, 1), (1, 0.5)):
        east, west = b.vertex((r, 0, z)), b.vertex((-r, 0, z))
        circle = b.circle((0, 0, z), (0, 0, 1), (1, 0, 0), r)
        halves = [s.add("TRIMMED_CURVE('',#%d,(PARAMETER_VALUE(%s)),(PARAMETER_VALUE(%s)),.T.,.PARAMETER.);" % (circle, num(a), num(a + 180)))
                  for a in (0, 180)]
        rims.append((b.edge(east, west, halves[0]), b.edge(west, east, halves[1]), east))
    seam = b.edge(rims[0][2], rims[1][2], b.line((1, 0, 0), (0.5, 0, 1)))
    cone = s.add("CONICAL_SURFACE('',#%d,1.,%s);" % (s.axes((0, 0, 0), (0, 0, -1), (1, 0, 0)), num(half_angle)))
    (low_north, low_south, _), (high_north, high_south, _) = rims
    b.face(cone, [[(low_north, True), (low_south, True), (seam, True), (high_south, False), (high_north, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(low_south, False), (low_north, False)]], False)
    b.face(b.plane((0, 0, 1), (0, 0, 1)), [[(high_north, True), (high_south, True)]])
    solid = b.solid()
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context(s, "inch", True)))
    s.write("cone_inch_degrees.stp",
            "A cone frustum in inches, radius 1 at z = 0 to 0.5 at z = 1, its half angle in degrees and its rims arcs "
            "trimmed at parameters in degrees.")


def plate_metre_small_hole():
    # A plate of 10 x 10 x 3 mm written in metres with a hole of radius 1.5 mm through it: every length
    # in the file is below 0.01.
    s = Step()
    b = Brep(s)
    rims = []
    for z in (0, 0.003):
        v = b.vertex((0.0065, 0.005, z))
        rims.append(b.edge(v, v, b.circle((0.005, 0.005, z), (0, 0, 1), (1, 0, 0), 0.0015)))
    wall = b.cylinder((0.005, 0.005, 0), (0, 0, 1), (1, 0, 0), 0.0015)
    b.face(wall, [[(rims[0], False)], [(rims[1], True)]], False)
    box(b, (0.01, 0.01, 0.003), {0: [[(rims[0], True)]], 0.003: [[(rims[1], False)]]})
    solid = b.solid()
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context(s, "m", False)))
    s.write("plate_metre_small_hole.stp",
            "A plate of 10 x 10 x 3 mm written in metres with a hole of radius 1.5 mm through it.")


if __name__ == "__main__":
    sphere_turned_shell()
    box_sphere_void()
    cone_inch_degrees()
    plate_metre_small_hole()
