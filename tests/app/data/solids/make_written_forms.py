#!/usr/bin/env python3
"""Writes the solids of this folder whose entities take forms some writers use and most do not: a
spindle torus (tube wider than its ring) written as a plain toroidal surface, its lemon and its apple;
profiles written as the B-spline subtypes that carry no knots (Bezier, uniform, quasi-uniform, rational
with equal weights); placements without a reference direction, or with one that is neither
perpendicular to the axis nor of unit length; a spherical void whose face states its sense against
the sphere's normal.

Run from this folder: python3 make_written_forms.py. The files are committed; this script only shows
how they were made and remakes them when a fixture changes. Sections are in the test's table.
"""
import re

from make_curved import Brep, box, bspline_extruded_prism, refs
from make_polyhedra import Step, num
from make_splines import cylinder_on
from make_structures import box_sphere_void


def spindle_torus(lemon):
    # The torus about z of major radius 3 and minor radius 5 written as a plain toroidal surface. Its
    # two sheets meet on the axis at z = -4 and 4: the lemon inside (section radius sqrt(25 - z^2) - 3)
    # and the apple round it (sqrt(25 - z^2) + 3). The face is bounded by one meridian arc from tip to
    # tip, its vertices the tips, which lie on both sheets: only the arc tells which sheet it is.
    s = Step()
    b = Brep(s)
    south, north = b.vertex((0, 0, -4)), b.vertex((0, 0, 4))
    torus = s.add("TOROIDAL_SURFACE('',#%d,3.,5.);" % s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)))
    if lemon:
        # The arc about (-3, 0, 0) through x = 2: the inner sheet, whose normal points into the lemon.
        seam = b.edge(south, north, b.circle((-3, 0, 0), (0, -1, 0), (1, 0, 0), 5))
        b.face(torus, [[(seam, True), (seam, False)]], False)
    else:
        seam = b.edge(north, south, b.circle((3, 0, 0), (0, 1, 0), (1, 0, 0), 5))
        b.face(torus, [[(seam, True), (seam, False)]])
    b.representation()
    name = "%s_spindle_torus_surface.stp" % ("lemon" if lemon else "apple")
    s.write(name, "A %s: the %s sheet of the torus about z of major radius 3 and minor radius 5, written as a plain "
            "toroidal surface and bounded by one meridian arc between the tips at z = -4 and 4."
            % (("lemon", "inner") if lemon else ("apple", "outer")))


# Control points of the region between y = 0 and the parabola y = 10 - x^2 / 10 (400 / 3 mm2): the
# parabola from (10, 0) to (-10, 0) as one Bezier arc, as two quadratic spans with ends of full
# multiplicity, and as two uniform spans (which end half way along their first and last legs).
BEZIER = ((10, 0), (0, 20), (-10, 0))
TWO_SPANS = ((10, 0), (5, 10), (-5, 10), (-10, 0))
UNIFORM = ((15, -10), (5, 10), (-5, 10), (-15, -10))


def complex_curve(kind, points, weights=None):
    """A quadratic B-spline of the knot-less subtype kind as a complex instance, rational when weights
    are given."""
    parts = ["BOUNDED_CURVE()", "B_SPLINE_CURVE(2,(%s),.UNSPECIFIED.,.F.,.F.)" % points, "CURVE()",
             "GEOMETRIC_REPRESENTATION_ITEM()", "REPRESENTATION_ITEM('')", "%s()" % kind]
    if weights:
        parts.append("RATIONAL_B_SPLINE_CURVE((%s))" % ",".join(num(w) for w in weights))
    return "( %s );" % " ".join(sorted(parts, key=lambda p: p.split("(")[0]))


PROFILES = {
    "bezier": lambda pts: "BEZIER_CURVE('',2,(%s),.UNSPECIFIED.,.F.,.U.);" % pts(BEZIER),
    "uniform_rational": lambda pts: complex_curve("UNIFORM_CURVE", pts(UNIFORM), (0.5,) * 4),
    "quasi_uniform_rational": lambda pts: complex_curve("QUASI_UNIFORM_CURVE", pts(TWO_SPANS), (3.0,) * 4),
}


def parabolic_prism(form):
    # The prism from z = 0 to 10 over that region, its curved side the profile at z = 0 extruded 12 up.
    bspline_extruded_prism(lambda s, z: s.add(PROFILES[form](lambda xy: refs(s.point((x, y, z)) for x, y in xy))),
                           "parabolic_prism_%s_profile.stp" % form,
                           "A prism from z = 0 to 10 over the region between y = 0 and y = 10 - x^2 / 10, its profiles "
                           "%s quadratic B-splines without knots, the curved side the lower one extruded."
                           % form.replace("_", " "))


def placements_unset_reference():
    # A 10 mm cube whose every placement leaves its reference direction unset ($).
    s = Step()
    b = Brep(s)
    box(b, (10, 10, 10), {})
    b.representation()
    text = "\n".join(re.sub(r"(AXIS2_PLACEMENT_3D\('',#\d+,#\d+),#\d+\)", r"\1,$)", line) for line in s.lines)
    s.lines = text.split("\n")
    s.write("box_placements_unset_reference.stp", "A 10 mm cube whose placements give no reference direction.")


def placements_skewed_reference():
    # A cylinder of radius 5 from z = 0 to 10 whose directions are three units long and whose
    # placements' reference directions lean 35 degrees towards their axes.
    s = Step()
    b = Brep(s)
    cylinder_on(b, b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 5))
    directions = {}
    for k, line in enumerate(s.lines):
        m = re.match(r"DIRECTION\('',\(([^)]*)\)\);", line)
        if m:
            directions[k + 1] = [float(c) for c in m.group(1).split(",")]
    for k, line in enumerate(s.lines):
        m = re.match(r"AXIS2_PLACEMENT_3D\('',#(\d+),#(\d+),#(\d+)\);", line)
        if m:
            axis, ref = directions[int(m.group(2))], directions[int(m.group(3))]
            leaning = [ref[i] + 0.7 * axis[i] for i in range(3)]
            s.lines[int(m.group(3)) - 1] = "DIRECTION('',(%s));" % ",".join(num(c) for c in leaning)
    s.lines = [re.sub(r"DIRECTION\('',\(([^)]*)\)\)",
                      lambda m: "DIRECTION('',(%s))" % ",".join(num(3 * float(c)) for c in m.group(1).split(",")), line)
               for line in s.lines]
    s.write("cylinder_placements_skewed_reference.stp",
            "A cylinder of radius 5 from z = 0 to 10 whose directions are three units long and whose reference "
            "directions lean towards their axes.")


if __name__ == "__main__":
    spindle_torus(lemon=True)
    spindle_torus(lemon=False)
    for form in PROFILES:
        parabolic_prism(form)
    placements_unset_reference()
    placements_skewed_reference()
    box_sphere_void(True, "box_sphere_void_face_against_sense.stp",
                    "A 20 mm cube with a spherical void of radius 5 at its centre whose face states its sense against "
                    "the sphere.")
