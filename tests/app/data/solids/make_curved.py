#!/usr/bin/env python3
"""Writes the curved solids of this folder that are built edge by edge, each with a construct CAD
exporters write: flats cut into a sphere, an oblique cut giving an ellipse, an extruded B-spline profile,
partial tori and cones as fillets and chamfers, a hole split into half-cylinders, a part whose own
shape representation is empty beside wireframe geometry, edges written as polylines.

Run from this folder: python3 make_curved.py. The files are committed; this script only shows how they
were made and remakes them when a fixture changes. Sections are in the test's table.
"""
import math

from make_polyhedra import L_OUTLINE, Polyhedron, Step, advanced_brep, newell_normal, num


def flag(value):
    return ".T." if value else ".F."


def refs(ids):
    return ",".join("#%d" % i for i in ids)


class Brep:
    """Vertices, edges and faces of one closed shell, written into a Step as they are added."""

    def __init__(self, s):
        self.s = s
        self.faces = []

    def vertex(self, p):
        return self.s.add("VERTEX_POINT('',#%d);" % self.s.point(p))

    def edge(self, a, b, curve, same_sense=True):
        return self.s.add("EDGE_CURVE('',#%d,#%d,#%d,%s);" % (a, b, curve, flag(same_sense)))

    def face(self, surface, loops, same_sense=True):
        """loops: lists of (edge, orientation), the outer one first."""
        bounds = []
        for k, loop in enumerate(loops):
            oriented = [self.s.add("ORIENTED_EDGE('',*,*,#%d,%s);" % (e, flag(o))) for e, o in loop]
            edge_loop = self.s.add("EDGE_LOOP('',(%s));" % refs(oriented))
            bounds.append(self.s.add("%s('',#%d,.T.);" % ("FACE_OUTER_BOUND" if k == 0 else "FACE_BOUND", edge_loop)))
        self.faces.append(self.s.add("ADVANCED_FACE('',(%s),#%d,%s);" % (refs(bounds), surface, flag(same_sense))))

    def solid(self):
        shell = self.s.add("CLOSED_SHELL('',(%s));" % refs(self.faces))
        return self.s.add("MANIFOLD_SOLID_BREP('',#%d);" % shell)

    def representation(self, unit="mm"):
        solid = self.solid()
        return self.s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, self.s.context(unit)))

    # Geometry.
    def line(self, p, q):
        d = [q[i] - p[i] for i in range(3)]
        length = math.sqrt(sum(c * c for c in d))
        vector = self.s.add("VECTOR('',#%d,%s);" % (self.s.direction([c / length for c in d]), num(length)))
        return self.s.add("LINE('',#%d,#%d);" % (self.s.point(p), vector))

    def circle(self, centre, axis, ref, radius):
        return self.s.add("CIRCLE('',#%d,%s);" % (self.s.axes(centre, axis, ref), num(radius)))

    def plane(self, origin, axis, ref=(1, 0, 0)):
        return self.s.add("PLANE('',#%d);" % self.s.axes(origin, axis, ref))

    def cylinder(self, origin, axis, ref, radius):
        return self.s.add("CYLINDRICAL_SURFACE('',#%d,%s);" % (self.s.axes(origin, axis, ref), num(radius)))


def sphere_with_flats():
    # A sphere of radius 10 about the origin cut by the planes z = -6 and z = 8 and by two side flats
    # x = 7 and x = -7. The side flats reach down to the bottom flat (the sphere's radius there is 8), so
    # the spherical face has two loops: the top circle, and a bottom loop of two arcs of the bottom circle
    # and two arcs of the side circles. No seam.
    s = Step()
    b = Brep(s)
    r15, r51 = math.sqrt(15), math.sqrt(51)
    v1, v2, v3, v4 = (b.vertex(p) for p in ((7, r15, -6), (7, -r15, -6), (-7, -r15, -6), (-7, r15, -6)))
    top_point = b.vertex((6, 0, 8))
    bottom_circle = b.circle((0, 0, -6), (0, 0, 1), (1, 0, 0), 8)
    front = b.edge(v1, v4, bottom_circle)  # through y > 0
    back = b.edge(v3, v2, bottom_circle)  # through y < 0
    right = b.edge(v1, v2, b.circle((7, 0, 0), (1, 0, 0), (0, 1, 0), r51))  # over the top of the flat x = 7
    left = b.edge(v4, v3, b.circle((-7, 0, 0), (1, 0, 0), (0, 1, 0), r51))
    right_foot = b.edge(v2, v1, b.line((7, -r15, -6), (7, r15, -6)))
    left_foot = b.edge(v4, v3, b.line((-7, r15, -6), (-7, -r15, -6)))
    top = b.edge(top_point, top_point, b.circle((0, 0, 8), (0, 0, 1), (1, 0, 0), 6))
    b.face(b.plane((7, 0, 0), (1, 0, 0), (0, 1, 0)), [[(right, True), (right_foot, True)]])
    b.face(b.plane((-7, 0, 0), (-1, 0, 0), (0, 1, 0)), [[(left, False), (left_foot, True)]])
    b.face(b.plane((0, 0, -6), (0, 0, 1)), [[(right_foot, False), (back, False), (left_foot, False), (front, False)]], False)
    b.face(b.plane((0, 0, 8), (0, 0, 1)), [[(top, True)]])
    sphere = s.add("SPHERICAL_SURFACE('',#%d,10.);" % s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)))
    b.face(sphere, [[(front, True), (left, True), (back, True), (right, False)], [(top, False)]])
    b.representation()
    s.write("sphere_with_flats.stp",
            "A sphere of radius 10 cut flat at z = -6, z = 8, x = 7 and x = -7; its spherical face bounded by the top "
            "circle and by a loop of arcs of the bottom and side circles.")


def cylinder_oblique_cut():
    # A cylinder of radius 5 on z = 0 cut by the plane z = 10 + x / 2: the top edge is an ellipse of
    # semi-axes 5 sqrt(1.25) and 5. Every edge runs against its curve: the seam line points down, the
    # bottom circle turns clockwise, the ellipse's placement is turned over; so each oriented edge
    # that runs against its edge runs along its curve.
    s = Step()
    b = Brep(s)
    low, high = b.vertex((5, 0, 0)), b.vertex((5, 0, 12.5))
    seam = b.edge(low, high, b.line((5, 0, 12.5), (5, 0, 0)), False)
    bottom = b.edge(low, low, b.circle((0, 0, 0), (0, 0, -1), (1, 0, 0), 5), False)
    ellipse = s.add("ELLIPSE('',#%d,%s,5.);" % (s.axes((0, 0, 10), (0.5, 0, -1), (1, 0, 0.5)), num(5 * math.sqrt(1.25))))
    top = b.edge(high, high, ellipse, False)
    b.face(b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 5), [[(bottom, True), (seam, True), (top, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (-0.5, 0, 1), (1, 0, 0.5)), [[(top, True)]])
    b.representation()
    s.write("cylinder_oblique_cut.stp",
            "A cylinder of radius 5 from z = 0 up to the plane z = 10 + x / 2, whose top edge is an ellipse; each edge "
            "curve runs against its edge and each oriented edge against that.")


def two_span_profile(s, z):
    points = [s.point((x, y, z)) for x, y in ((10, 0), (5, 10), (-5, 10), (-10, 0))]
    return s.add("B_SPLINE_CURVE_WITH_KNOTS('',2,(%s),.UNSPECIFIED.,.F.,.F.,(3,1,3),(0.,2.,4.),.UNSPECIFIED.);" % refs(points))


def bspline_extruded_prism(profile_curve=two_span_profile, name="bspline_extruded_prism.stp",
                           comment="A prism from z = 0 to 10 over the region between y = 0 and y = 10 - x^2 / 10, its "
                                   "curved side a linear extrusion of a two-span quadratic B-spline curve."):
    # A prism from z = 0 to 10 over the region between y = 0 and the parabola y = 10 - x^2 / 10, written
    # as a quadratic B-spline of two spans (the Bezier arc (10, 0), (0, 20), (-10, 0) with a knot inserted
    # at its middle, over parameters 0 .. 4), or as profile_curve(s, z) writes it; the curved side is the
    # profile at z = 0 extruded 12 mm up.
    s = Step()
    b = Brep(s)

    def profile(z):
        return profile_curve(s, z)

    corners = [b.vertex(p) for p in ((10, 0, 0), (-10, 0, 0), (-10, 0, 10), (10, 0, 10))]
    bottom_curve = profile(0)
    arch_bottom = b.edge(corners[0], corners[1], bottom_curve)
    arch_top = b.edge(corners[3], corners[2], profile(10))
    base_bottom = b.edge(corners[1], corners[0], b.line((-10, 0, 0), (10, 0, 0)))
    base_top = b.edge(corners[2], corners[3], b.line((-10, 0, 10), (10, 0, 10)))
    rise_right = b.edge(corners[0], corners[3], b.line((10, 0, 0), (10, 0, 10)))
    rise_left = b.edge(corners[1], corners[2], b.line((-10, 0, 0), (-10, 0, 10)))
    extrusion = s.add("SURFACE_OF_LINEAR_EXTRUSION('',#%d,#%d);" % (bottom_curve, s.add("VECTOR('',#%d,12.);" % s.direction((0, 0, 1)))))
    # The extrusion's normal (curve tangent x up) points out of the region.
    b.face(extrusion, [[(arch_bottom, True), (rise_left, True), (arch_top, False), (rise_right, False)]])
    b.face(b.plane((0, 0, 0), (0, -1, 0)), [[(base_bottom, True), (rise_right, True), (base_top, False), (rise_left, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(arch_bottom, False), (base_bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(arch_top, True), (base_top, True)]])
    b.representation()
    s.write(name, comment)


def polyline_extruded_prism():
    # The L-shaped prism as exporters write an extruded sketch: its sides one face on the closed outline
    # polyline extruded 10 mm up, the caps planes; the outline at each end is one closed polyline edge
    # from the corner at the origin round to it, and a line up that corner closes the side face's loop.
    s = Step()
    b = Brep(s)

    def outline(z):
        points = [s.point((x, y, z)) for x, y in L_OUTLINE + L_OUTLINE[:1]]
        return s.add("POLYLINE('',(%s));" % refs(points))

    foot, head = b.vertex((0, 0, 0)), b.vertex((0, 0, 10))
    bottom_curve = outline(0)
    bottom = b.edge(foot, foot, bottom_curve)
    top = b.edge(head, head, outline(10))
    seam = b.edge(foot, head, b.line((0, 0, 0), (0, 0, 10)))
    extrusion = s.add("SURFACE_OF_LINEAR_EXTRUSION('',#%d,#%d);" % (bottom_curve, s.add("VECTOR('',#%d,10.);" % s.direction((0, 0, 1)))))
    # The outline runs anticlockwise seen from above, so the extrusion's normal (tangent x up) points out.
    b.face(extrusion, [[(bottom, True), (seam, True), (top, False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(bottom, False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(top, True)]])
    b.representation()
    s.write("polyline_extruded_prism.stp",
            "An L-shaped prism of 300 mm2 from z = 0 to 10 whose sides are one face on its closed outline polyline "
            "extruded 10 mm up, each corner of the outline a crease along that face.")


def cylinder_fillet_and_chamfer():
    # A cylinder of radius 10 from z = 0 to 10 with a 45 degree chamfer of 1 mm at its foot (a cone
    # from radius 9 at z = 0 to 10 at z = 1) and a fillet of radius 2 round its top (a quarter of the
    # torus of major radius 8 about the axis, from radius 10 at z = 8 to radius 8 at z = 10). Each of
    # the three curved faces is closed by its own seam line or arc.
    s = Step()
    b = Brep(s)
    p = [b.vertex(q) for q in ((9, 0, 0), (10, 0, 1), (10, 0, 8), (8, 0, 10))]
    rings = [b.edge(p[k], p[k], b.circle((0, 0, z), (0, 0, 1), (1, 0, 0), r)) for k, (z, r) in enumerate(((0, 9), (1, 10), (8, 10), (10, 8)))]
    chamfer_seam = b.edge(p[0], p[1], b.line((9, 0, 0), (10, 0, 1)))
    side_seam = b.edge(p[1], p[2], b.line((10, 0, 1), (10, 0, 8)))
    # The fillet's seam: a quarter of the circle of radius 2 about (8, 0, 8) in the plane y = 0.
    fillet_seam = b.edge(p[2], p[3], b.circle((8, 0, 8), (0, -1, 0), (1, 0, 0), 2))
    cone = s.add("CONICAL_SURFACE('',#%d,9.,%s);" % (s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)), num(math.pi / 4)))
    torus = s.add("TOROIDAL_SURFACE('',#%d,8.,2.);" % s.axes((0, 0, 8), (0, 0, 1), (1, 0, 0)))
    cylinder = b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 10)
    for surface, (lower, upper), seam in ((cone, (0, 1), chamfer_seam), (cylinder, (1, 2), side_seam), (torus, (2, 3), fillet_seam)):
        b.face(surface, [[(rings[lower], True), (seam, True), (rings[upper], False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(rings[0], False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(rings[3], True)]])
    b.representation()
    s.write("cylinder_fillet_and_chamfer.stp",
            "A cylinder of radius 10 from z = 0 to 10 with a 1 mm 45 degree conical chamfer at its foot and a toroidal "
            "fillet of radius 2 round its top.")


def box(b, high, inner, contrary=False, inverted=False):
    """The faces of the box from the origin to high, ordered to turn positively about their outward
    normals; those at x, y or z = 0 are written on planes facing in, and reversed. inner maps z = 0 and
    z = high[2] to the inner loops of the bottom and top faces. contrary writes the top face's sense
    against its loops, as some exporters do; inverted writes the top face wholly facing in, its sense
    and its loops."""
    corner = {}
    for x in (0, high[0]):
        for y in (0, high[1]):
            for z in (0, high[2]):
                corner[x, y, z] = b.vertex((x, y, z))
    edges = {}

    def box_edge(a, c):
        key = (min(a, c), max(a, c))
        if key not in edges:
            edges[key] = b.edge(corner[key[0]], corner[key[1]], b.line(key[0], key[1]))
        return edges[key], a == key[0]

    centre = [c / 2 for c in high]
    for axis in range(3):
        for value in (0, high[axis]):
            points = [k for k in corner if k[axis] == value]
            points.sort(key=lambda k: math.atan2(*[k[i] - centre[i] for i in range(3) if i != axis]))
            outward = [0, 0, 0]
            outward[axis] = 1 if value else -1
            if sum(newell_normal(points)[i] * outward[i] for i in range(3)) < 0:
                points = points[::-1]
            facing_in = min(outward) < 0
            normal = [-c for c in outward] if facing_in else outward
            loop = [box_edge(points[i], points[(i + 1) % len(points)]) for i in range(len(points))]
            top = axis == 2 and value > 0
            flip = contrary and top
            loops = [loop] + (inner.get(value, []) if axis == 2 else [])
            if inverted and top:
                loops = [[(e, not o) for e, o in l][::-1] for l in loops]
                flip = True
            b.face(b.plane(points[0], normal, (0, 0, 1) if axis < 2 else (1, 0, 0)), loops, facing_in == flip)


def box_with_split_hole():
    # A 20 x 20 x 10 box with a hole of radius 4 through it about (10, 10), its wall two half-cylinder
    # faces facing the axis (the surface's normal points out of the hole: the faces are reversed) and its
    # rims two arcs each, as many exporters split periodic faces. The box's faces mix senses: the
    # bottom and the faces at x = 0 and y = 0 lie on planes whose normals point into the box.
    s = Step()
    b = Brep(s)
    east = {z: b.vertex((14, 10, z)) for z in (0, 10)}
    west = {z: b.vertex((6, 10, z)) for z in (0, 10)}
    north, south = {}, {}
    for z in (0, 10):
        circle = b.circle((10, 10, z), (0, 0, 1), (1, 0, 0), 4)
        north[z] = b.edge(east[z], west[z], circle)  # through y > 10
        south[z] = b.edge(west[z], east[z], circle)
    east_line = b.edge(east[0], east[10], b.line((14, 10, 0), (14, 10, 10)))
    west_line = b.edge(west[0], west[10], b.line((6, 10, 0), (6, 10, 10)))
    wall = b.cylinder((10, 10, 0), (0, 0, 1), (1, 0, 0), 4)
    b.face(wall, [[(north[0], False), (east_line, True), (north[10], True), (west_line, False)]], False)
    b.face(wall, [[(south[0], False), (west_line, True), (south[10], True), (east_line, False)]], False)
    box(b, (20, 20, 10), {0: [[(north[0], True), (south[0], True)]], 10: [[(south[10], False), (north[10], False)]]})
    b.representation()
    s.write("box_with_split_hole.stp",
            "A 20 x 20 x 10 box with a hole of radius 4 through it, its wall two reversed half-cylinder faces; the box's "
            "faces at x, y and z = 0 lie on planes facing in.")


def plate_countersunk_hole(contrary=False):
    # A 20 x 20 x 10 plate with a hole of radius 3 about (10, 10) up to z = 7, widened from there by a 45
    # degree countersink to radius 6 at the top. The hole's wall and the countersink are each one face
    # between two circles, with no seam; both face the axis, against their surfaces' normals.
    s = Step()
    b = Brep(s)
    rims = []
    for z, r in ((0, 3), (7, 3), (10, 6)):
        v = b.vertex((10 + r, 10, z))
        rims.append(b.edge(v, v, b.circle((10, 10, z), (0, 0, 1), (1, 0, 0), r)))
    b.face(b.cylinder((10, 10, 0), (0, 0, 1), (1, 0, 0), 3), [[(rims[0], False)], [(rims[1], True)]], False)
    cone = s.add("CONICAL_SURFACE('',#%d,3.,%s);" % (s.axes((10, 10, 7), (0, 0, 1), (1, 0, 0)), num(math.pi / 4)))
    b.face(cone, [[(rims[1], False)], [(rims[2], True)]], False)
    box(b, (20, 20, 10), {0: [[(rims[0], True)]], 10: [[(rims[2], False)]]}, contrary)
    b.representation()
    s.write("plate_countersunk_hole%s.stp" % ("_top_sense_contrary" if contrary else ""),
            "A 20 x 20 x 10 plate with a hole of radius 3 up to z = 7 and a 45 degree countersink from there to radius 6 "
            "at its top; the hole's wall and the countersink are seamless faces between two circles.%s"
            % (" Its top face states the sense contrary to its loops." if contrary else ""))


def torus_flattened():
    # The torus of major radius 20 and minor radius 5 cut flat at z = -3 and z = 3: its outer and inner
    # bands each lie between two circles round the axis (no seam), the flats are annuli.
    s = Step()
    b = Brep(s)
    circles = {}
    for r in (24, 16):
        for z in (-3, 3):
            v = b.vertex((r, 0, z))
            circles[r, z] = b.edge(v, v, b.circle((0, 0, z), (0, 0, 1), (1, 0, 0), r))
    torus = s.add("TOROIDAL_SURFACE('',#%d,20.,5.);" % s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0)))
    b.face(torus, [[(circles[24, -3], True)], [(circles[24, 3], False)]])
    b.face(torus, [[(circles[16, -3], False)], [(circles[16, 3], True)]])
    b.face(b.plane((0, 0, 3), (0, 0, 1)), [[(circles[24, 3], True)], [(circles[16, 3], False)]])
    b.face(b.plane((0, 0, -3), (0, 0, 1)), [[(circles[24, -3], False)], [(circles[16, -3], True)]], False)
    b.representation()
    s.write("torus_flattened.stp",
            "The torus of major radius 20 and minor radius 5 cut flat at z = -3 and 3: two seamless toroidal bands "
            "between circles, and two annuli.")


def part_beside_wireframe():
    # A part as many exporters write it: the product's own shape representation holds only its placement
    # (here away from the origin, which moves nothing: it is where assemblies attach the part), and is
    # tied to a wireframe of construction curves written first and to the B-rep written last.
    s = Step()
    mm = s.context("mm")
    app = s.add("APPLICATION_CONTEXT('automotive design');")
    product = s.add("PRODUCT('part','part','',(#%d));" % s.add("PRODUCT_CONTEXT('',#%d,'mechanical');" % app))
    formation = s.add("PRODUCT_DEFINITION_FORMATION('','',#%d);" % product)
    definition = s.add("PRODUCT_DEFINITION('design','',#%d,#%d);" % (formation, s.add("PRODUCT_DEFINITION_CONTEXT('part definition',#%d,'design');" % app)))
    shape = s.add("PRODUCT_DEFINITION_SHAPE('','',#%d);" % definition)
    part_rep = s.add("SHAPE_REPRESENTATION('part',(#%d),#%d);" % (s.axes((0, 0, -50), (0, 0, 1), (1, 0, 0)), mm))
    s.add("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d);" % (shape, part_rep))
    # Construction curves round the part's outline and above it: none of them is material.
    circle = s.add("CIRCLE('',#%d,30.);" % s.axes((10, 10, 5), (0, 0, 1), (1, 0, 0)))
    outline = s.add("POLYLINE('',(%s));" % refs(s.point((x, y, 20)) for x, y in L_OUTLINE + L_OUTLINE[:1]))
    curves = s.add("GEOMETRIC_CURVE_SET('',(#%d,#%d,#%d));" % (circle, outline, s.point((10, 10, 30))))
    wireframe = s.add("GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#%d),#%d);" % (curves, mm))
    s.add("SHAPE_REPRESENTATION_RELATIONSHIP('','',#%d,#%d);" % (part_rep, wireframe))
    poly = Polyhedron()
    poly.prism(L_OUTLINE, 0, 10)
    solid = s.add("MANIFOLD_SOLID_BREP('',#%d);" % advanced_brep(s, poly))
    brep = s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, mm))
    s.add("SHAPE_REPRESENTATION_RELATIONSHIP('','',#%d,#%d);" % (part_rep, brep))
    s.write("part_beside_wireframe.stp",
            "An L-shaped prism of 300 mm2 from z = 0 to 10, in a B-rep tied to the part's shape representation, which "
            "holds only a placement at z = -50, beside a wireframe of construction curves written before it.")


def polyline_edges():
    # The L-shaped prism with its edges written as polylines, as some exporters write straight edges:
    # the uprights of two points, the outline's sides of three (their middle point on the side).
    def polyline(s, a, b):
        points = [a, b] if a[2] != b[2] else [a, [(a[i] + b[i]) / 2 for i in range(3)], b]
        return s.add("POLYLINE('',(%s));" % refs(s.point(q) for q in points))

    s = Step()
    poly = Polyhedron()
    poly.prism(L_OUTLINE, 0, 10)
    solid = s.add("MANIFOLD_SOLID_BREP('',#%d);" % advanced_brep(s, poly, curve=polyline))
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write("l_prism_polyline_edges.stp",
            "An L-shaped prism of 300 mm2 from z = 0 to 10 whose edges are polylines of two and three points.")


def corner_loop(edges, point, cycle, outward):
    """The loop of edges through the named corners of cycle, turning positively about outward: the
    corners' turning sense about it decides which way round the loop runs. edges maps (from, to) corner
    names to the edge written that way."""
    if sum(newell_normal([point[k] for k in cycle])[i] * outward[i] for i in range(3)) < 0:
        cycle = cycle[::-1]
    sides = []
    for i in range(len(cycle)):
        a, c = cycle[i], cycle[(i + 1) % len(cycle)]
        sides.append((edges[a, c], True) if (a, c) in edges else (edges[c, a], False))
    return sides


def cylinder_side_pocket(across_seam, contrary=False):
    # A cylinder of radius 10 from z = 0 to 10 with a pocket 4 wide sunk into its side to a flat floor
    # 6 from the axis, from z = 3 to 7; the pocket's rim is a hole in the cylinder face, whose other two
    # loops are its end circles (no seam edge). Built with the pocket towards +y and turned a quarter
    # about z when it lies across the surface's parameter seam at +x. contrary states the cylinder
    # face's sense against its loops.
    s = Step()
    b = Brep(s)

    def turn(p):
        return (p[1], -p[0], p[2]) if across_seam else tuple(p)

    rim = math.sqrt(96)
    names = {"A": (-2, rim, 3), "B": (2, rim, 3), "C": (2, rim, 7), "D": (-2, rim, 7),
             "E": (-2, 6, 3), "F": (2, 6, 3), "G": (2, 6, 7), "H": (-2, 6, 7)}
    point = {k: turn(p) for k, p in names.items()}
    vertex = {k: b.vertex(p) for k, p in point.items()}
    edges = {}

    def edge(a, c, curve):
        edges[a, c] = b.edge(vertex[a], vertex[c], curve)

    for a, c in ("BC", "AD", "CG", "DH", "BF", "AE", "EF", "FG", "GH", "HE"):
        edge(a, c, b.line(point[a], point[c]))
    edge("B", "A", b.circle((0, 0, 3), (0, 0, 1), (1, 0, 0), 10))
    edge("C", "D", b.circle((0, 0, 7), (0, 0, 1), (1, 0, 0), 10))

    def loop(cycle, outward):
        return corner_loop(edges, point, cycle, outward)

    # Each wall faces into the pocket, away from the material beside it.
    for cycle, outward, origin in (("BCGF", (-1, 0, 0), "B"), ("ADHE", (1, 0, 0), "A"), ("ABFE", (0, 0, 1), "A"),
                                   ("DCGH", (0, 0, -1), "D"), ("EFGH", (0, 1, 0), "E")):
        normal = turn(outward)
        b.face(b.plane(point[origin], normal, (0, 0, 1) if outward[2] == 0 else turn((1, 0, 0))), [loop(cycle, normal)])
    ends = []
    for z in (0, 10):
        v = b.vertex((10, 0, z))
        ends.append(b.edge(v, v, b.circle((0, 0, z), (0, 0, 1), (1, 0, 0), 10)))
    # The hole runs against the outward normal, towards which its corners' normal points.
    hole = [(e, not o) for e, o in loop("ABCD", turn((0, 1, 0)))][::-1]
    b.face(b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), 10), [[(ends[0], True)], [(ends[1], False)], hole], not contrary)
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(ends[0], False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(ends[1], True)]])
    b.representation()
    name = "cylinder_side_pocket%s%s.stp" % ("_across_seam" if across_seam else "", "_sense_contrary" if contrary else "")
    s.write(name, "A cylinder of radius 10 from z = 0 to 10 with a pocket 4 wide sunk into its side from z = 3 to 7 to a "
                  "floor 6 from the axis%s; its cylinder face has the two end circles and the pocket's rim as loops%s."
            % (", lying across the surface's seam" if across_seam else "",
               ", its sense stated against them" if contrary else ""))


def offset_cylinder(b, origin, basis_radius, distance, self_intersect=False):
    basis = b.cylinder(origin, (0, 0, 1), (1, 0, 0), basis_radius)
    return b.s.add("OFFSET_SURFACE('',#%d,%s,%s);" % (basis, num(distance), flag(self_intersect)))


def half_cylinder_offset_mirrored():
    # The half of a cylinder of radius 5 on y >= 0 from z = 0 to 10, its curved face on the cylinder of
    # radius 1 offset by -6: the offset passes the axis, so each parameter's point lies opposite its
    # basis point, and the surface's normal (that of its parameters) points away from the axis.
    s = Step()
    b = Brep(s)
    east = {z: b.vertex((5, 0, z)) for z in (0, 10)}
    west = {z: b.vertex((-5, 0, z)) for z in (0, 10)}
    arc = {z: b.edge(east[z], west[z], b.circle((0, 0, z), (0, 0, 1), (1, 0, 0), 5)) for z in (0, 10)}
    chord = {z: b.edge(west[z], east[z], b.line((-5, 0, z), (5, 0, z))) for z in (0, 10)}
    east_line = b.edge(east[0], east[10], b.line((5, 0, 0), (5, 0, 10)))
    west_line = b.edge(west[0], west[10], b.line((-5, 0, 0), (-5, 0, 10)))
    curved = offset_cylinder(b, (0, 0, 0), 1, -6, True)
    b.face(curved, [[(arc[0], True), (west_line, True), (arc[10], False), (east_line, False)]])
    b.face(b.plane((0, 0, 0), (0, -1, 0)), [[(chord[0], True), (east_line, True), (chord[10], False), (west_line, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(chord[0], False), (arc[0], False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(arc[10], True), (chord[10], True)]])
    b.representation()
    s.write("half_cylinder_offset_mirrored.stp",
            "The half of a cylinder of radius 5 on y >= 0 from z = 0 to 10; its curved face lies on the cylinder of "
            "radius 1 offset by -6, whose points lie opposite their basis points.")


def cone_frustum_offset(distance, name, trimmed=False):
    # The frustum of radius 10 at z = 0 to 5 at z = 10 (10 - z / 2), its side on the offset by distance of
    # the cone that offset reaches it from. The frustum's cone (axis -z through the origin, radius 10, tan
    # of the semi-angle 1/2) has the normal cos(a) outward less sin(a) along its axis; its basis is that
    # cone moved by -distance: radius 10 - distance cos(a), its origin at z = -distance sin(a). Far enough
    # inward the offset passes the axis: the frustum is then the other nappe of the cone of axis +z
    # through the origin and radius -10, reached from the cone of that axis, radius -10 - distance cos(a),
    # origin at z = distance sin(a); that nappe's normal (that of its parameters) points outward and up.
    s = Step()
    b = Brep(s)
    a = math.atan(0.5)
    past_axis = 10 + distance * math.cos(a) < 0
    bottom, top = b.vertex((10, 0, 0)), b.vertex((5, 0, 10))
    rims = [b.edge(bottom, bottom, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10)),
            b.edge(top, top, b.circle((0, 0, 10), (0, 0, 1), (1, 0, 0), 5))]
    seam = b.edge(bottom, top, b.line((10, 0, 0), (5, 0, 10)))
    if past_axis:
        origin, axis, radius = (0, 0, distance * math.sin(a)), (0, 0, 1), -10 - distance * math.cos(a)
    else:
        origin, axis, radius = (0, 0, -distance * math.sin(a)), (0, 0, -1), 10 - distance * math.cos(a)
    basis = s.add("CONICAL_SURFACE('',#%d,%s,%s);" % (s.axes(origin, axis, (1, 0, 0)), num(radius), num(a)))
    if trimmed:
        # Its parameters' rectangle: a full turn, heights along the axis from -2 to 12.
        basis = s.add("RECTANGULAR_TRIMMED_SURFACE('',#%d,0.,%s,-2.,12.,.T.,.T.);" % (basis, num(2 * math.pi)))
    side = s.add("OFFSET_SURFACE('',#%d,%s,%s);" % (basis, num(distance), flag(past_axis)))
    b.face(side, [[(rims[0], True), (seam, True), (rims[1], False), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(rims[0], False)]], False)
    b.face(b.plane((0, 0, 10), (0, 0, 1)), [[(rims[1], True)]])
    b.representation()
    s.write(name, "A cone frustum, radius 10 at z = 0 to 5 at z = 10, its side on the offset by %s of a cone of radius "
                  "%s%s%s." % (num(distance), num(radius), ", past its axis" if past_axis else "",
                                ", trimmed to a rectangle of its parameters" if trimmed else ""))


def hole_rims(b):
    """The circles of radius 3 about (10, 10) at z = 0 and 10 bounding a hole through a plate."""
    rims = []
    for z in (0, 10):
        v = b.vertex((13, 10, z))
        rims.append(b.edge(v, v, b.circle((10, 10, z), (0, 0, 1), (1, 0, 0), 3)))
    return rims


def plate_offset_hole(basis_radius, distance, name):
    # A 20 x 20 x 10 plate with a hole of radius 3 through it about (10, 10), whose wall is one face
    # between its two rims on an offset cylinder, facing the axis against the surface's normal.
    s = Step()
    b = Brep(s)
    rims = hole_rims(b)
    wall = offset_cylinder(b, (10, 10, 0), basis_radius, distance, distance < -basis_radius)
    b.face(wall, [[(rims[0], False)], [(rims[1], True)]], False)
    box(b, (20, 20, 10), {0: [[(rims[0], True)]], 10: [[(rims[1], False)]]})
    b.representation()
    s.write(name, "A 20 x 20 x 10 plate with a hole of radius 3 through it, its wall a seamless face on the cylinder of "
                  "radius %s offset by %s, stated against the surface's normal." % (num(basis_radius), num(distance)))


def cylinder_staggered_pockets():
    # A cylinder of radius 10 from z = 0 to 40 with three pockets sunk into its side, each 130 degrees
    # wide to a floor 3 from the axis, at staggered heights and turned 120 degrees from each other: together
    # they span every direction, so no straight run up the side between the end circles misses them all,
    # but a slanting one does (from about 155 degrees at z = 0 to 30 at z = 40). The cylinder face has the
    # two end circles and the three rims as loops, no seam.
    s = Step()
    b = Brep(s)
    r, floor, half = 10.0, 3.0, math.radians(65)
    w, rim = r * math.sin(half), r * math.cos(half)
    holes = []
    for centre, z0, z1 in ((55, 5, 8), (180, 16, 19), (300, 27, 30)):
        phi = math.radians(centre - 90)

        def turn(p):
            return (p[0] * math.cos(phi) - p[1] * math.sin(phi), p[0] * math.sin(phi) + p[1] * math.cos(phi), p[2])

        names = {"A": (-w, rim, z0), "B": (w, rim, z0), "C": (w, rim, z1), "D": (-w, rim, z1),
                 "E": (-w, floor, z0), "F": (w, floor, z0), "G": (w, floor, z1), "H": (-w, floor, z1)}
        point = {k: turn(p) for k, p in names.items()}
        vertex = {k: b.vertex(p) for k, p in point.items()}
        edges = {}
        for a, c in ("BC", "AD", "CG", "DH", "BF", "AE", "EF", "FG", "GH", "HE"):
            edges[a, c] = b.edge(vertex[a], vertex[c], b.line(point[a], point[c]))
        edges["B", "A"] = b.edge(vertex["B"], vertex["A"], b.circle((0, 0, z0), (0, 0, 1), (1, 0, 0), r))
        edges["C", "D"] = b.edge(vertex["C"], vertex["D"], b.circle((0, 0, z1), (0, 0, 1), (1, 0, 0), r))

        def loop(cycle, outward):
            return corner_loop(edges, point, cycle, outward)

        # Each face's normal points out of the material, into the pocket.
        for cycle, outward, origin in (("BCGF", (-1, 0, 0), "B"), ("ADHE", (1, 0, 0), "A"), ("ABFE", (0, 0, 1), "A"),
                                       ("DCGH", (0, 0, -1), "D"), ("EFGH", (0, 1, 0), "E")):
            normal = turn(outward)
            b.face(b.plane(point[origin], normal, (0, 0, 1) if outward[2] == 0 else turn((1, 0, 0))), [loop(cycle, normal)])
        holes.append([(e, not o) for e, o in loop("ABCD", turn((0, 1, 0)))][::-1])
    ends = []
    for z in (0, 40):
        v = b.vertex((r, 0, z))
        ends.append(b.edge(v, v, b.circle((0, 0, z), (0, 0, 1), (1, 0, 0), r)))
    b.face(b.cylinder((0, 0, 0), (0, 0, 1), (1, 0, 0), r), [[(ends[0], True)], [(ends[1], False)]] + holes)
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(ends[0], False)]], False)
    b.face(b.plane((0, 0, 40), (0, 0, 1)), [[(ends[1], True)]])
    b.representation()
    s.write("cylinder_staggered_pockets.stp",
            "A cylinder of radius 10 from z = 0 to 40 with three pockets 130 degrees wide sunk to a floor 3 from the "
            "axis, at z = 5 to 8 about 55 degrees, 16 to 19 about 180 and 27 to 30 about 300.")


def plate_hole_wall_and_top_inverted():
    # A 20 x 20 x 10 plate with a hole of radius 3 through it whose wall and top face are both written
    # facing into the material, senses and loops alike: they agree with each other along the top rim,
    # which has far more facet edges than the top's four sides.
    s = Step()
    b = Brep(s)
    rims = hole_rims(b)
    b.face(b.cylinder((10, 10, 0), (0, 0, 1), (1, 0, 0), 3), [[(rims[0], True)], [(rims[1], False)]])
    box(b, (20, 20, 10), {0: [[(rims[0], True)]], 10: [[(rims[1], False)]]}, inverted=True)
    b.representation()
    s.write("plate_hole_wall_and_top_inverted.stp",
            "A 20 x 20 x 10 plate with a hole of radius 3 through it; the hole's wall and the top face are written "
            "facing into the material, each agreeing with the other.")


def cone_degenerate_apex(own_loop):
    # A cone of radius 10 at z = 0 with its apex at z = 10, the apex closed by an edge of no length from
    # the apex vertex back to it, as some writers close a pole: a spline whose two control points are
    # the apex, between the seam's way up and down; or a line, alone in a loop of its own beside the rim.
    s = Step()
    b = Brep(s)
    rim, apex = b.vertex((10, 0, 0)), b.vertex((0, 0, 10))
    base = b.edge(rim, rim, b.circle((0, 0, 0), (0, 0, 1), (1, 0, 0), 10))
    cone = s.add("CONICAL_SURFACE('',#%d,10.,%s);" % (s.axes((0, 0, 0), (0, 0, -1), (1, 0, 0)), num(math.pi / 4)))
    if own_loop:
        point = b.edge(apex, apex, b.line((0, 0, 10), (0, 0, 11)))
        b.face(cone, [[(base, True)], [(point, True)]])
    else:
        seam = b.edge(rim, apex, b.line((10, 0, 0), (0, 0, 10)))
        p = s.point((0, 0, 10))
        spline = s.add("B_SPLINE_CURVE_WITH_KNOTS('',1,(#%d,#%d),.POLYLINE_FORM.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);" % (p, p))
        b.face(cone, [[(base, True), (seam, True), (b.edge(apex, apex, spline), True), (seam, False)]])
    b.face(b.plane((0, 0, 0), (0, 0, 1)), [[(base, False)]], False)
    b.representation()
    s.write("cone_degenerate_apex_%s.stp" % ("loop" if own_loop else "seam"),
            "A cone of radius 10 at z = 0 with its apex at z = 10, the apex closed by an edge of no length (%s)."
            % ("a line from the apex to itself, in a loop of its own" if own_loop else
               "a spline whose control points are the apex, between the seam's way up and down"))


if __name__ == "__main__":
    sphere_with_flats()
    cylinder_oblique_cut()
    bspline_extruded_prism()
    polyline_extruded_prism()
    cylinder_fillet_and_chamfer()
    box_with_split_hole()
    plate_countersunk_hole()
    plate_countersunk_hole(contrary=True)
    torus_flattened()
    part_beside_wireframe()
    polyline_edges()
    cylinder_side_pocket(False)
    cylinder_side_pocket(True)
    cylinder_side_pocket(False, contrary=True)
    half_cylinder_offset_mirrored()
    plate_offset_hole(2, 1, "plate_offset_hole.stp")
    plate_offset_hole(1, -4, "plate_offset_hole_mirrored.stp")
    cylinder_staggered_pockets()
    plate_hole_wall_and_top_inverted()
    cone_frustum_offset(2, "cone_frustum_offset_outward.stp")
    cone_frustum_offset(-3, "cone_frustum_offset_inward.stp")
    cone_frustum_offset(-15, "cone_frustum_offset_past_axis.stp")
    cone_frustum_offset(2, "cone_frustum_offset_trimmed_basis.stp", trimmed=True)
    cone_degenerate_apex(False)
    cone_degenerate_apex(True)
