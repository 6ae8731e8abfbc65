#!/usr/bin/env python3
"""Writes the solids of this folder whose faces lie on rational or periodic B-spline surfaces, on swept
surfaces or on offsets, and whose edges CAD exporters state through parameter-space curves: a B-spline
sphere with poles, a dome of four quarter patches meeting at a pole, a B-spline torus closed both ways, a
periodic B-spline tube, a cone revolved from a line ending on its axis and
one from the line through its apex, an hourglass whose side runs through the apex from one nappe to
the other (as a revolved line and as a cone), an extruded circle, offsets of a
sphere and of a B-spline cylinder inward, a cylinder whose edges are lines in its parameter plane, half
a cone and half cylinders on a trimmed and an offset surface whose rims are B-splines in theirs, and a
long thin crescent whose flat B-spline top runs far from evenly in its parameters.

Run from this folder: python3 make_splines.py. The files are committed; this script only shows how they
were made and remakes them when a fixture changes. Sections are in the test's table.
"""
import math

from make_curved import Brep, refs
from make_polyhedra import Step, num
from make_structures import context

W = math.sqrt(0.5)  # weight of a rational quadratic arc's middle point over a quarter turn
# A unit circle as a rational quadratic of four quarter arcs: control points and weights.
CIRCLE_POINTS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1), (1, 0)]
CIRCLE_WEIGHTS = [1, W, 1, W, 1, W, 1, W, 1]
CIRCLE_KNOTS = ((3, 2, 2, 2, 3), (0, 0.25, 0.5, 0.75, 1))
# The half of it from angle -90 to 90 degrees (a meridian from pole to pole, as (radius, height)).
HALF_POINTS = [(0, -1), (1, -1), (1, 0), (1, 1), (0, 1)]
HALF_WEIGHTS = [1, W, 1, W, 1]
HALF_KNOTS = ((3, 2, 3), (0, 0.5, 1))
QUARTER_KNOTS = ((3, 3), (0, 1))


def numbers(values):
    return ",".join(num(v) for v in values)


def knots(spec):
    return "(%s),(%s)" % (",".join(str(m) for m in spec[0]), numbers(spec[1]))


def rational_curve(s, points, weights, knot_spec, closed=False):
    return s.add("( BOUNDED_CURVE() B_SPLINE_CURVE(2,(%s),.UNSPECIFIED.,%s,.F.) B_SPLINE_CURVE_WITH_KNOTS(%s,.UNSPECIFIED.) "
                 "CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE((%s)) REPRESENTATION_ITEM('') );"
                 % (refs(s.point(p) for p in points), ".T." if closed else ".F.", knots(knot_spec), numbers(weights)))


def spline_surface(s, degrees, grid, u_knots, v_knots, weights=None, closed=(False, False), form="UNSPECIFIED"):
    """grid[i][j]: the control point of the i-th along u and the j-th along v."""
    rows = ",".join("(%s)" % refs(s.point(p) for p in row) for row in grid)
    flags = ",".join(".T." if c else ".F." for c in closed)
    multiplicities = "(%s),(%s)" % (",".join(str(m) for m in u_knots[0]), ",".join(str(m) for m in v_knots[0]))
    values = "(%s),(%s)" % (numbers(u_knots[1]), numbers(v_knots[1]))
    if weights is None:
        return s.add("B_SPLINE_SURFACE_WITH_KNOTS('',%d,%d,(%s),.%s.,%s,.F.,%s,%s,.UNSPECIFIED.);"
                     % (degrees[0], degrees[1], rows, form, flags, multiplicities, values))
    weight_rows = ",".join("(%s)" % numbers(row) for row in weights)
    return s.add("( BOUNDED_SURFACE() B_SPLINE_SURFACE(%d,%d,(%s),.%s.,%s,.F.) B_SPLINE_SURFACE_WITH_KNOTS(%s,%s,"
                 ".UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE((%s)) REPRESENTATION_ITEM('') SURFACE() );"
                 % (degrees[0], degrees[1], rows, form, flags, multiplicities, values, weight_rows))


def revolved_grid(profile, profile_weights, around=CIRCLE_POINTS, around_weights=CIRCLE_WEIGHTS, turn=0.0):
    """Control points and weights of a profile of (radius, height) points revolved about z: rows along
    the turn, columns along the profile. turn rotates the start of the turn about z."""
    c, s_ = math.cos(turn), math.sin(turn)
    grid = [[(r * (x * c - y * s_), r * (x * s_ + y * c), z) for r, z in profile] for x, y in around]
    weights = [[wa * wp for wp in profile_weights] for wa in around_weights]
    return grid, weights


def bspline_sphere():
    # A sphere of radius 10 as one rational biquadratic surface: round the axis, then from the south
    # pole to the north pole, so that its first and last rows of control points each sit on one pole.
    # Its one face is bounded by the meridian at the start of the turn, a rational arc, run up and down.
    s = Step()
    b = Brep(s)
    grid, weights = revolved_grid([(10 * r, 10 * z) for r, z in HALF_POINTS], HALF_WEIGHTS)
    sphere = spline_surface(s, (2, 2), grid, CIRCLE_KNOTS, HALF_KNOTS, weights, (True, False))
    south, north = b.vertex((0, 0, -10)), b.vertex((0, 0, 10))
    seam = b.edge(south, north, rational_curve(s, [(10 * r, 0, 10 * z) for r, z in HALF_POINTS], HALF_WEIGHTS, HALF_KNOTS))
    b.face(sphere, [[(seam, True), (seam, False)]])
    b.representation()
    s.write("sphere_rational_bspline.stp",
            "A sphere of radius 10 about the origin as one rational B-spline face whose first and last rows of control "
            "points are its poles; bounded by its meridian seam.")


def bspline_dome():
    # The upper half of a sphere of radius 10 on a disc at z = 0, its roof four rational patches of a
    # quarter turn each from the equator up to the pole, where each patch's last row of control points
    # meets: each patch is bounded by an arc of the equator and two meridians; the pole is a vertex.
    s = Step()
    b = Brep(s)
    pole = b.vertex((0, 0, 10))
    corners = [b.vertex((10 * math.cos(k * math.pi / 2), 10 * math.sin(k * math.pi / 2), 0)) for k in range(4)]
    equator = b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10)
    arcs = [b.edge(corners[k], corners[(k + 1) % 4], equator) for k in range(4)]
    meridians = []
    for k in range(4):
        a = k * math.pi / 2
        ref = (math.cos(a), math.sin(a), 0)
        meridians.append(b.edge(corners[k], pole, b.circle((0, 0, 0), (math.sin(a), -math.cos(a), 0), ref, 10)))
    quarter = [(10, 0), (10, 10), (0, 10)]
    for k in range(4):
        grid, weights = revolved_grid(quarter, [1, W, 1], CIRCLE_POINTS[:3], CIRCLE_WEIGHTS[:3], k * math.pi / 2)
        patch = spline_surface(s, (2, 2), grid, QUARTER_KNOTS, QUARTER_KNOTS, weights)
        b.face(patch, [[(arcs[k], True), (meridians[(k + 1) % 4], True), (meridians[k], False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(arcs[k], False) for k in (3, 2, 1, 0)]], False)
    b.representation()
    s.write("dome_bspline_quarters.stp",
            "The half of a sphere of radius 10 above z = 0 on its disc: four rational B-spline quarter patches meeting at "
            "the pole, where each has a row of coincident control points.")


def torus_surface(s):
    """The torus of major radius 20 and minor radius 5 about z as one rational biquadratic surface closed
    both ways: round the axis, then round the tube from its outer equator upwards."""
    tube = [(20 + 5 * x, 5 * z) for x, z in CIRCLE_POINTS]
    grid, weights = revolved_grid(tube, CIRCLE_WEIGHTS)
    return spline_surface(s, (2, 2), grid, CIRCLE_KNOTS, CIRCLE_KNOTS, weights, (True, True))


def bspline_torus():
    # The torus of major radius 20 and minor radius 5 as one rational biquadratic surface closed both
    # ways, bounded by its two seams: the tube's circle at the start of the turn and the outer equator.
    s = Step()
    b = Brep(s)
    torus = torus_surface(s)
    corner = b.vertex((25, 0, 0))
    tube_seam = b.edge(corner, corner, b.circle((20, 0, 0), (0, -1, 0), (1, 0, 0), 5))
    equator_seam = b.edge(corner, corner, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 25))
    b.face(torus, [[(equator_seam, True), (tube_seam, True), (equator_seam, False), (tube_seam, False)]])
    b.representation()
    s.write("torus_rational_bspline.stp",
            "The torus of major radius 20 and minor radius 5 as one rational B-spline face closed in both directions, "
            "bounded by its two seam circles.")


# The periodic tube's section: a uniform cubic B-spline closed round eight points of a rounded square.
TUBE_POLYGON = [(8, 0), (6, 6), (0, 8), (-6, 6), (-8, 0), (-6, -6), (0, -8), (6, -6)]


def periodic_cubic(points, t):
    """The uniform cubic B-spline closed round points, at t in [0, len(points))."""
    k = int(math.floor(t)) % len(points)
    f = t - math.floor(t)
    basis = ((1 - f) ** 3 / 6, (3 * f ** 3 - 6 * f * f + 4) / 6, (-3 * f ** 3 + 3 * f * f + 3 * f + 1) / 6, f ** 3 / 6)
    return tuple(sum(basis[i] * points[(k + i) % len(points)][c] for i in range(4)) for c in range(2))


def periodic_cubic_area():
    """The area inside the closed curve by Green's theorem, span by span with Gauss-Legendre points
    (exact: the integrand is a polynomial of degree 5)."""
    nodes = [(-math.sqrt(0.6), 5 / 9), (0, 8 / 9), (math.sqrt(0.6), 5 / 9)]
    area = 0.0
    for k in range(len(TUBE_POLYGON)):
        for x, w in nodes:
            t = k + 0.5 + 0.5 * x
            p = periodic_cubic(TUBE_POLYGON, t)
            # The derivative exactly: differences of the control points with the quadratic basis.
            f = t - k
            quadratic = ((1 - f) ** 2 / 2, (-2 * f * f + 2 * f + 1) / 2, f * f / 2)
            d = [sum(quadratic[i] * (TUBE_POLYGON[(k + i + 1) % 8][c] - TUBE_POLYGON[(k + i) % 8][c]) for i in range(3)) for c in range(2)]
            area += 0.5 * w * 0.5 * (p[0] * d[1] - p[1] * d[0])
    return area


def bspline_periodic_tube():
    # A tube from z = 0 to 10 whose side is one cubic-by-linear B-spline surface closed round its section
    # (uniform knots, its first three columns of control points repeated at its end), its rims the same
    # closed curve at both ends, its seam a line at the start of the turn.
    s = Step()
    b = Brep(s)
    polygon = TUBE_POLYGON + TUBE_POLYGON[:3]
    n = len(polygon)
    u_knots = ([1] * (n + 4), list(range(n + 4)))

    def rim(z):
        return s.add("B_SPLINE_CURVE_WITH_KNOTS('',3,(%s),.UNSPECIFIED.,.T.,.F.,(%s),(%s),.UNIFORM_KNOTS.);"
                     % (refs(s.point((x, y, z)) for x, y in polygon), ",".join("1" for _ in range(n + 4)),
                        numbers(range(n + 4))))

    start = periodic_cubic(TUBE_POLYGON, 0)
    low, high = b.vertex((start[0], start[1], 0)), b.vertex((start[0], start[1], 10))
    bottom = b.edge(low, low, rim(0))
    top = b.edge(high, high, rim(10))
    seam = b.edge(low, high, b.line((start[0], start[1], 0), (start[0], start[1], 10)))
    grid = [[(x, y, 0), (x, y, 10)] for x, y in polygon]
    side = spline_surface(s, (3, 1), grid, u_knots, ((2, 2), (0, 1)), closed=(True, False))
    b.face(side, [[(bottom, True), (seam, True), (top, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write("tube_periodic_bspline.stp",
            "A tube from z = 0 to 10 round a uniform cubic B-spline closed about eight points of a rounded square, its side "
            "one B-spline face closed round it with a seam line; section %.12g mm2." % periodic_cubic_area())


def pcurve(s, surface, origin, direction):
    """A line in a surface's parameter plane."""
    p = s.add("CARTESIAN_POINT('',(%s));" % numbers(origin))
    d = s.add("DIRECTION('',(%s));" % numbers(direction))
    line = s.add("LINE('',#%d,#%d);" % (p, s.add("VECTOR('',#%d,1.);" % d)))
    context = s.add("( GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() REPRESENTATION_CONTEXT('2D SPACE','') );")
    return s.add("PCURVE('',#%d,#%d);" % (surface, s.add("DEFINITIONAL_REPRESENTATION('',(#%d),#%d);" % (line, context))))


def cone_revolved_to_apex(apex_vertex=(0, 0, 10), name="cone_revolved_to_apex.stp",
                          comment="A cone of radius 10 at z = 0 with its apex at z = 10: a surface of revolution of a line "
                                  "ending on the axis, its edges surface and seam curves with lines in the parameter planes."):
    # A cone of radius 10 at z = 0 up to its apex at z = 10: the line from (10, 0, 0) to the apex on the
    # axis revolved about z. Its edges are surface curves with their lines in the parameter planes of the
    # cone and the base: the base circle, and the seam from the rim to the apex.
    s = Step()
    b = Brep(s)
    profile = b.line((10, 0, 0), (0, 0, 10))
    axis = s.add("AXIS1_PLACEMENT('',#%d,#%d);" % (s.point((0, 0, 0)), s.direction((0, 0, 1))))
    cone = s.add("SURFACE_OF_REVOLUTION('',#%d,#%d);" % (profile, axis))
    base = b.plane((0, 0, 0), (0, 0, 1))
    rim, apex = b.vertex((10, 0, 0)), b.vertex(apex_vertex)
    circle = b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10)
    rim_curve = s.add("SURFACE_CURVE('',#%d,(#%d,#%d),.CURVE_3D.);" % (circle, pcurve(s, cone, (0, 0), (1, 0)), pcurve(s, base, (0, 0), (1, 0))))
    seam_line = b.line((10, 0, 0), (0, 0, 10))
    seam_curve = s.add("SEAM_CURVE('',#%d,(#%d,#%d),.CURVE_3D.);" % (seam_line, pcurve(s, cone, (0, 0), (0, 1)), pcurve(s, cone, (2 * math.pi, 0), (0, 1))))
    rim_edge = b.edge(rim, rim, rim_curve)
    seam = b.edge(rim, apex, seam_curve)
    # The revolution's normal (turn x profile) points out of the cone.
    b.face(cone, [[(rim_edge, True), (seam, True), (seam, False)]])
    b.face(base, [[(rim_edge, False)]], False)
    b.representation()
    s.write(name, comment)


def cone_revolved_through_apex():
    # The half on y >= 0 of a cone of radius 10 at z = 0 with its apex at z = 10, its side a surface of
    # revolution of the unbounded line through the apex, given by a point of the side: the revolved
    # line makes both nappes, with a pole between them inside the line's range (off the middle of the
    # range the line is cut to). The side runs from the rim's half up two lines to the apex, which is
    # a vertex of its loop; the cut along y = 0 is a triangle. Edges are plain curves.
    s = Step()
    b = Brep(s)
    profile = b.line((3, 0, 7), (13, 0, -3))
    axis = s.add("AXIS1_PLACEMENT('',#%d,#%d);" % (s.point((0, 0, 0)), s.direction((0, 0, 1))))
    cone = s.add("SURFACE_OF_REVOLUTION('',#%d,#%d);" % (profile, axis))
    east, west, apex = b.vertex((10, 0, 0)), b.vertex((-10, 0, 0)), b.vertex((0, 0, 10))
    arc = b.edge(east, west, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10))
    chord = b.edge(west, east, b.line((-10, 0, 0), (10, 0, 0)))
    east_line = b.edge(east, apex, b.line((10, 0, 0), (0, 0, 10)))
    west_line = b.edge(west, apex, b.line((-10, 0, 0), (0, 0, 10)))
    # The line runs down and out, so the revolution's normal (turn x profile) points into the cone.
    b.face(cone, [[(arc, True), (west_line, True), (east_line, False)]], False)
    b.face(b.plane((0, 0, 0), (0, -1, 0)), [[(chord, True), (east_line, True), (west_line, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(chord, False), (arc, False)]], False)
    b.representation()
    s.write("cone_revolved_through_apex.stp",
            "The half on y >= 0 of a cone of radius 10 at z = 0 with its apex at z = 10: its side a surface of "
            "revolution of the line through the apex, which meets the axis inside its range.")


def sphere_revolved_circle(seam_at_pole=False):
    # A sphere of radius 10 as a surface of revolution of its whole meridian circle about z, bounded by
    # the meridian's half on x >= 0 run up from the south pole and down again: every vertex lies on the
    # axis, and each point of the sphere lies on both halves of the circle turned half a turn apart.
    # The circle starts at (10, 0, 0), or at the south pole.
    s = Step()
    b = Brep(s)
    south, north = b.vertex((0, 0, -10)), b.vertex((0, 0, 10))
    meridian = b.circle((0, 0, 0), (0, -1, 0), (0, 0, -1) if seam_at_pole else (1, 0, 0), 10)
    seam = b.edge(south, north, meridian)
    axis = s.add("AXIS1_PLACEMENT('',#%d,#%d);" % (s.point((0, 0, 0)), s.direction((0, 0, 1))))
    sphere = s.add("SURFACE_OF_REVOLUTION('',#%d,#%d);" % (meridian, axis))
    b.face(sphere, [[(seam, True), (seam, False)]])
    b.representation()
    s.write("sphere_revolved_circle%s.stp" % ("_seam_at_pole" if seam_at_pole else ""),
            "A sphere of radius 10 about the origin as a surface of revolution of its whole meridian circle%s, "
            "bounded by the meridian from pole to pole." % (" starting at the south pole" if seam_at_pole else ""))


def hourglass(revolved):
    # Two cones of radius 5 at z = -5 and z = 5 meeting at their apex at the origin, their side one face
    # on both nappes of the line through the apex revolved about z (or of the cone of 45 degrees placed
    # at z = 5): the face runs from the bottom rim through the apex to the top rim, its seam the line
    # from (-5, 0, -5) to (5, 0, 5). The face faces out of the upper cone, and so into the lower one: a
    # surface's normal turns back through an apex, and no sense faces out of both.
    s = Step()
    b = Brep(s)
    if revolved:
        profile = b.line((5, 0, 5), (-5, 0, -5))
        axis = s.add("AXIS1_PLACEMENT('',#%d,#%d);" % (s.point((0, 0, 0)), s.direction((0, 0, 1))))
        side = s.add("SURFACE_OF_REVOLUTION('',#%d,#%d);" % (profile, axis))
    else:
        side = s.add("CONICAL_SURFACE('',#%d,5.,%s);" % (s.axes((0, 0, 5), (0, 0, 1), (1, 0, 0)), num(math.pi / 4)))
    high, low = b.vertex((5, 0, 5)), b.vertex((-5, 0, -5))
    top = b.edge(high, high, b.circle((0, 0, 5), (0, 0, 1), (1, 0, 0), 5))
    bottom = b.edge(low, low, b.circle((0, 0, -5), (0, 0, 1), (-1, 0, 0), 5))
    seam = b.edge(low, high, b.line((-5, 0, -5), (5, 0, 5)))
    # The revolved line runs down, so its normal (turn x profile) points into the upper cone.
    b.face(side, [[(bottom, True), (seam, True), (top, False), (seam, False)]], not revolved)
    b.face(b.plane((0, 0, -5), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 5), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write("hourglass_%s.stp" % ("revolved" if revolved else "cone"),
            "Two cones of radius 5 at z = -5 and 5 meeting at their apex at the origin, their side one face on both "
            "nappes of %s." % ("the line through the apex revolved about z" if revolved else "a cone"))


def cylinder_on(b, side, radius=5, seam_x=1):
    """A cylinder of the radius about z from z = 0 to 10 whose side face lies on the given surface
    (u round z, v up), closed by a seam line (at x = seam_x times the radius) and two flat ends."""
    x = seam_x * radius
    low, high = b.vertex((x, 0, 0)), b.vertex((x, 0, 10))
    bottom = b.edge(low, low, b.circle((0, 0, 0), (0, 0, 1), (seam_x, 0, 0), radius))
    top = b.edge(high, high, b.circle((0, 0, 10), (0, 0, 1), (seam_x, 0, 0), radius))
    seam = b.edge(low, high, b.line((x, 0, 0), (x, 0, 10)))
    b.face(side, [[(bottom, True), (seam, True), (top, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(top, True)]])
    b.representation()


def cylinder_extruded_circle():
    # A cylinder of radius 5 from z = 0 to 10 whose side is a circle extruded 10 mm up.
    s = Step()
    b = Brep(s)
    base_circle = b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 5)
    cylinder_on(b, s.add("SURFACE_OF_LINEAR_EXTRUSION('',#%d,#%d);" % (base_circle, s.add("VECTOR('',#%d,10.);" % s.direction((0, 0, 1))))))
    s.write("cylinder_extruded_circle.stp", "A cylinder of radius 5 from z = 0 to 10, its side a circle extruded along z.")


def sphere_offset_inward():
    # A sphere of radius 10 whose face lies on the offset by -2 of the sphere of radius 12, bounded by a
    # meridian seam as sphere_seam.stp is.
    s = Step()
    b = Brep(s)
    basis = s.add("SPHERICAL_SURFACE('',#%d,12.);" % s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)))
    offset = s.add("OFFSET_SURFACE('',#%d,-2.,.F.);" % basis)
    south, north = b.vertex((0, 0, -10)), b.vertex((0, 0, 10))
    seam = b.edge(south, north, b.circle((0, 0, 0), (0, -1, 0), (1, 0, 0), 10))
    b.face(offset, [[(seam, True), (seam, False)]])
    b.representation()
    s.write("sphere_offset_inward.stp",
            "A sphere of radius 10 about the origin on the offset by -2 of a sphere of radius 12, bounded by its seam.")


def cylinder_bspline_offset(basis_radius=6, distance=-1, name="cylinder_bspline_offset.stp"):
    # A cylinder of radius 5 from z = 0 to 10 whose side lies on the offset by distance of a rational
    # B-spline cylinder running from z = -2 to 12 (its normal pointing away from its axis): the face uses
    # a part of the offset. Offset past the axis, each point lies opposite its basis point, and the
    # offset's own normal (that of its parameters) points away from the axis where the basis's points
    # back at it.
    s = Step()
    b = Brep(s)
    grid, weights = revolved_grid([(basis_radius, -2), (basis_radius, 12)], [1, 1])
    basis = spline_surface(s, (2, 1), grid, CIRCLE_KNOTS, ((2, 2), (0, 1)), weights, (True, False))
    past_axis = basis_radius + distance < 0
    # The seam where the offset's parameters close: opposite the basis's seam once past the axis.
    side = s.add("OFFSET_SURFACE('',#%d,%s,%s);" % (basis, num(distance), ".T." if past_axis else ".F."))
    cylinder_on(b, side, seam_x=-1 if past_axis else 1)
    s.write(name, "A cylinder of radius 5 from z = 0 to 10 whose side lies on the offset by %g of a rational B-spline "
                  "cylinder of radius %g longer than the face%s." % (distance, basis_radius,
                                                                     ", past its axis (the seam at x = -5)" if past_axis else ""))


def cylinder_pcurve_edges(degrees=False):
    # A cylinder of radius 5 from z = 0 to 10 whose edges are given only in parameter planes: the rims
    # as lines of the cylinder's parameter plane (angle, height), the seam as one along the height.
    # In a context of degrees the angle is in degrees: the rims' lines run to 360.
    s = Step()
    b = Brep(s)
    side = b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 5)
    low, high = b.vertex((5, 0, 0)), b.vertex((5, 0, 10))
    bottom = b.edge(low, low, pcurve(s, side, (0, 0), (1, 0)))
    top = b.edge(high, high, pcurve(s, side, (0, 10), (1, 0)))
    seam = b.edge(low, high, pcurve(s, side, (0, 0), (0, 1)))
    b.face(side, [[(bottom, True), (seam, True), (top, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(top, True)]])
    solid = b.solid()
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context(s, "mm", degrees)))
    s.write("cylinder_pcurve_edges%s.stp" % ("_degrees" if degrees else ""),
            "A cylinder of radius 5 from z = 0 to 10 whose rims and seam are edge curves given as lines in the cylinder's "
            "parameter plane%s." % (", its angles in degrees" if degrees else ""))



def spline_pcurve(s, surface, start, end):
    """A straight run in a surface's parameter plane written as a degree-1 B-spline, as exporters write
    the parameter curves of edges."""
    points = [s.add("CARTESIAN_POINT('',(%s));" % numbers(p)) for p in (start, end)]
    curve = s.add("B_SPLINE_CURVE_WITH_KNOTS('',1,(%s),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);" % refs(points))
    context = s.add("( GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() REPRESENTATION_CONTEXT('2D SPACE','') );")
    return s.add("PCURVE('',#%d,#%d);" % (surface, s.add("DEFINITIONAL_REPRESENTATION('',(#%d),#%d);" % (curve, context))))


def half_pcurve_rims(name, comment, side_surface, radii):
    """The half (y >= 0) of a solid of revolution about z from z = 0 to 10, radius radii[0] at the
    foot and radii[1] at the top: its curved side on side_surface(s, b), whose parameters are the
    angle u in degrees and the height v; its rims edges given only as B-spline curves from u = 0 to 180
    in that parameter plane; its flat side the plane y = 0."""
    s = Step()
    b = Brep(s)
    side = side_surface(s, b)
    east = {z: b.vertex((r, 0, z)) for z, r in zip((0, 10), radii)}
    west = {z: b.vertex((-r, 0, z)) for z, r in zip((0, 10), radii)}
    rim = {z: b.edge(east[z], west[z], spline_pcurve(s, side, (0, z), (180, z))) for z in (0, 10)}
    east_line = b.edge(east[0], east[10], b.line((radii[0], 0, 0), (radii[1], 0, 10)))
    west_line = b.edge(west[0], west[10], b.line((-radii[0], 0, 0), (-radii[1], 0, 10)))
    across = {z: b.edge(west[z], east[z], b.line((-r, 0, z), (r, 0, z))) for z, r in zip((0, 10), radii)}
    b.face(side, [[(rim[0], True), (west_line, True), (rim[10], False), (east_line, False)]])
    b.face(b.plane((0, 0, 0), (0, -1, 0)), [[(across[0], True), (east_line, True), (across[10], False), (west_line, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(rim[0], False), (across[0], False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(rim[10], True), (across[10], True)]])
    solid = b.solid()
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context(s, "mm", True)))
    s.write(name, comment)


def half_cone_pcurve_rims():
    # The half frustum of radius 5 + z / 2: the cone of half angle atan(1 / 2) in degrees.
    half_pcurve_rims(
        "half_cone_pcurve_rims.stp",
        "The half (y >= 0) of a cone frustum from radius 5 at z = 0 to 10 at z = 10, its rims given only as B-spline "
        "curves in the cone's parameter plane, its angles in degrees.",
        lambda s, b: s.add("CONICAL_SURFACE('',#%d,5.,%s);" % (s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)),
                                                               num(math.degrees(math.atan(0.5))))),
        (5, 10))


def half_cylinder_pcurve_rims(offset):
    # The half cylinder of radius 5, its side on a cylinder trimmed to that half, or on the offset by 1
    # of the cylinder of radius 4.
    def side(s, b):
        if offset:
            return s.add("OFFSET_SURFACE('',#%d,1.,.F.);" % b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 4))
        return s.add("RECTANGULAR_TRIMMED_SURFACE('',#%d,0.,180.,0.,10.,.T.,.T.);" % b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 5))
    half_pcurve_rims(
        "half_cylinder_pcurve_rims_%s.stp" % ("offset_surface" if offset else "trimmed_surface"),
        "The half (y >= 0) of a cylinder of radius 5 from z = 0 to 10 on %s, its rims given only as B-spline curves in "
        "the surface's parameter plane, its angles in degrees."
        % ("the offset by 1 of the cylinder of radius 4" if offset else "a cylinder trimmed to that half"),
        side, (5, 5))


# The crescent's height.
CRESCENT_HEIGHT = 1.0


def crescent_uneven_spline_top(name, ends, w, top_last, comment):
    # A prism on the crescent between the straight line from one end to the other and a circular arc
    # bowing w to its left. The top is a flat B-spline, cubic along x with control points at
    # x = 0, 0.2, 0.4 and 10 (x = 0.6u + 9.4u^3), linear along y over 2000 mm: a face on a small part
    # of its surface, for the parameter-plane faceting. In the parameters the line bows far more than
    # in space, and its few chords (straight in the parameters) cut across the arc's.
    s = Step()
    b = Brep(s)
    (x0, y0), (x1, y1) = ends
    h = CRESCENT_HEIGHT
    dx, dy = x1 - x0, y1 - y0
    chord = math.hypot(dx, dy)
    radius = (chord * chord / 4 + w * w) / (2 * w)
    # The arc's centre lies to the right of the line, seen from its start.
    right = (dy / chord, -dx / chord)
    centre = ((x0 + x1) / 2 + right[0] * (radius - w), (y0 + y1) / 2 + right[1] * (radius - w))
    corners = {(k, z): b.vertex((p[0], p[1], z)) for k, p in enumerate(ends) for z in (0, h)}
    line = {z: b.edge(corners[0, z], corners[1, z], b.line((x0, y0, z), (x1, y1, z))) for z in (0, h)}
    ref = ((x1 - centre[0]) / radius, (y1 - centre[1]) / radius, 0)
    arc = {z: b.edge(corners[1, z], corners[0, z], b.circle((centre[0], centre[1], z), (0, 0, 1), ref, radius))
           for z in (0, h)}
    up = {k: b.edge(corners[k, 0], corners[k, h], b.line((p[0], p[1], 0), (p[0], p[1], h))) for k, p in enumerate(ends)}
    grid = [[(x, 0, h), (x, 2000, h)] for x in (0, 0.2, 0.4, 10)]
    top = spline_surface(s, (3, 1), grid, ((4, 4), (0, 1)), ((2, 2), (0, 1)))
    if not top_last:
        b.face(top, [[(line[h], True), (arc[h], True)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(arc[0], False), (line[0], False)]], False)
    b.face(b.plane((x0, y0, 0), (right[0], right[1], 0), (dx / chord, dy / chord, 0)),
           [[(line[0], True), (up[1], True), (line[h], False), (up[0], False)]])
    b.face(b.cylinder((centre[0], centre[1], 0), (0, 0, 1), ref, radius),
           [[(arc[0], True), (up[0], True), (arc[h], False), (up[1], False)]])
    if top_last:
        b.face(top, [[(line[h], True), (arc[h], True)]])
    b.representation()
    s.write(name, "A prism 1 high on the crescent between the line from (%g, %g) to (%g, %g) and an arc bowing %g to its "
            "left, its top a flat B-spline whose u runs far from evenly along x: there the line's chords cross the arc's "
            "in the parameter plane.%s" % (x0, y0, x1, y1, w, " " + comment if comment else ""))

if __name__ == "__main__":
    bspline_sphere()
    bspline_dome()
    bspline_torus()
    bspline_periodic_tube()
    cone_revolved_to_apex()
    cone_revolved_to_apex((9.450684232750966e-5, 7.944981944456703e-5, 10.00006896508496),
                          "cone_revolved_to_apex_moved.stp",
                          "That cone with its apex vertex written 1.4E-4 off the apex, above it and off the axis, as a "
                          "writer's rounding leaves it.")
    cone_revolved_through_apex()
    sphere_revolved_circle()
    sphere_revolved_circle(seam_at_pole=True)
    hourglass(True)
    hourglass(False)
    cylinder_extruded_circle()
    sphere_offset_inward()
    cylinder_bspline_offset()
    cylinder_bspline_offset(3, -8, "cylinder_bspline_offset_past_axis.stp")
    cylinder_pcurve_edges()
    cylinder_pcurve_edges(degrees=True)
    half_cone_pcurve_rims()
    half_cylinder_pcurve_rims(False)
    half_cylinder_pcurve_rims(True)
    crescent_uneven_spline_top("crescent_uneven_spline_top.stp", ((0.02, 0.5), (8.02, 9.5)), 0.6, False, "")
    crescent_uneven_spline_top("crescent_uneven_spline_top_faceted_last.stp", ((0.02, 0.5), (8.02, 9.5)), 0.6, True,
                               "The top is the shell's last face, faceted after its neighbours.")
    crescent_uneven_spline_top("crescent_uneven_spline_top_narrow.stp", ((0.2, 1.0), (7.7, 12.0)), 0.2, False,
                               "Its loop crosses itself so far that the top's own sense takes it for a hole.")
