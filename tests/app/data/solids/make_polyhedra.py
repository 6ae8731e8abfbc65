#!/usr/bin/env python3
"""Writes the flat-faced solids of this folder, each stated the way a kind of CAD export states it.

Run from this folder: python3 make_polyhedra.py. The files are committed; this script only shows how
they were made and remakes them when a fixture changes. Sections are in the test's table.
"""
import math
import re


class Step:
    """Numbered instances, written in the order they are added."""

    def __init__(self):
        self.lines = []

    def add(self, text):
        self.lines.append(text)
        return len(self.lines)

    def reserve(self):
        """An id for an instance written later with put: an assembly refers to parts after it."""
        return self.add(None)

    def put(self, id, text):
        self.lines[id - 1] = text

    def point(self, p):
        return self.add("CARTESIAN_POINT('',(%s));" % ",".join(num(c) for c in p))

    def direction(self, d):
        return self.add("DIRECTION('',(%s));" % ",".join(num(c) for c in d))

    def axes(self, origin, z, x):
        return self.add("AXIS2_PLACEMENT_3D('',#%d,#%d,#%d);" % (self.point(origin), self.direction(z), self.direction(x)))

    def context(self, unit):
        mm = self.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );")
        length = mm
        if unit == "inch":
            measure = self.add("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#%d);" % mm)
            dims = self.add("DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);")
            length = self.add("( CONVERSION_BASED_UNIT('INCH',#%d) LENGTH_UNIT() NAMED_UNIT(#%d) );" % (measure, dims))
        angle = self.add("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );")
        solid = self.add("( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );")
        accuracy = self.add("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#%d,'distance_accuracy_value','');" % length)
        return self.add("( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#%d)) "
                        "GLOBAL_UNIT_ASSIGNED_CONTEXT((#%d,#%d,#%d)) REPRESENTATION_CONTEXT('','3D') );"
                        % (accuracy, length, angle, solid))

    def write(self, name, comment):
        with open(name, "w") as f:
            f.write("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n")
            f.write("FILE_NAME('%s','2026-12-14T00:00:00',(''),(''),'','','');\n" % name)
            f.write("FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n/* %s */\n" % comment)
            for i, line in enumerate(self.lines):
                f.write("#%d=%s\n" % (i + 1, line))
            f.write("ENDSEC;\nEND-ISO-10303-21;\n")


def num(c):
    c = float(c)
    if abs(c) < 1e-12:
        c = 0.0  # sines and cosines of right angles
    text = repr(c)
    if "e" in text:
        mantissa, exponent = text.split("e")
        return mantissa + ("" if "." in mantissa else ".") + "E" + exponent
    return text[:-1] if text.endswith(".0") else text


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def newell_normal(points):
    n = [0.0, 0.0, 0.0]
    for i, p in enumerate(points):
        q = points[(i + 1) % len(points)]
        n[0] += (p[1] - q[1]) * (p[2] + q[2])
        n[1] += (p[2] - q[2]) * (p[0] + q[0])
        n[2] += (p[0] - q[0]) * (p[1] + q[1])
    return unit(n)


class Polyhedron:
    """Vertices and faces; a face is a list of loops of vertex indices, its outer loop first and
    counter-clockwise seen from outside, holes clockwise."""

    def __init__(self):
        self.vertices = []
        self.faces = []

    def vertex(self, p):
        self.vertices.append(list(p))
        return len(self.vertices) - 1

    def box(self, lo, hi, inward=False):
        """A box's six faces, facing out (or in, for a void stated as a cavity's wall)."""
        v = [self.vertex((hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2])) for i in range(8)]
        quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
        for q in quads:
            loop = [v[i] for i in q]
            self.faces.append([loop[::-1] if inward else loop])

    def prism(self, outline, z0, z1):
        """A prism over a counter-clockwise outline."""
        bottom = [self.vertex((x, y, z0)) for x, y in outline]
        top = [self.vertex((x, y, z1)) for x, y in outline]
        self.faces.append([bottom[::-1]])
        self.faces.append([top])
        for i in range(len(outline)):
            j = (i + 1) % len(outline)
            self.faces.append([[bottom[i], bottom[j], top[j], top[i]]])


def advanced_brep(s, poly, surfaces=None, curve=None, contrary=()):
    """Planes, lines and shared edge curves, as most B-rep writers give flat faces; surfaces maps a
    face's index to a function that writes another surface for it, and curve(s, a, b) may write the
    curve of an edge from point a to point b (None: a line). The faces of the indices in contrary state
    their sense against their loops. Returns the closed shell."""
    points = [s.point(p) for p in poly.vertices]
    vertices = [s.add("VERTEX_POINT('',#%d);" % p) for p in points]
    edges = {}

    def edge(a, b):
        key = (min(a, b), max(a, b))
        if key not in edges:
            pa, pb = poly.vertices[key[0]], poly.vertices[key[1]]
            d = sub(pb, pa)
            length = math.sqrt(sum(c * c for c in d))
            line = curve(s, pa, pb) if curve else None
            if line is None:
                line = s.add("LINE('',#%d,#%d);" % (s.point(pa), s.add("VECTOR('',#%d,%s);" % (s.direction(unit(d)), num(length)))))
            edges[key] = s.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (vertices[key[0]], vertices[key[1]], line))
        return s.add("ORIENTED_EDGE('',*,*,#%d,%s);" % (edges[key], ".T." if a < b else ".F."))

    faces = []
    for index, face in enumerate(poly.faces):
        bounds = []
        for k, loop in enumerate(face):
            oriented = [edge(loop[i], loop[(i + 1) % len(loop)]) for i in range(len(loop))]
            edge_loop = s.add("EDGE_LOOP('',(%s));" % ",".join("#%d" % e for e in oriented))
            bounds.append(s.add("%s('',#%d,.T.);" % ("FACE_OUTER_BOUND" if k == 0 else "FACE_BOUND", edge_loop)))
        outer = [poly.vertices[i] for i in face[0]]
        if surfaces and index in surfaces:
            surface = surfaces[index](s, outer)
        else:
            surface = s.add("PLANE('',#%d);" % s.axes(outer[0], newell_normal(outer), unit(sub(outer[1], outer[0]))))
        sense = ".F." if index in contrary else ".T."
        faces.append(s.add("ADVANCED_FACE('',(%s),#%d,%s);" % (",".join("#%d" % b for b in bounds), surface, sense)))
    return s.add("CLOSED_SHELL('',(%s));" % ",".join("#%d" % f for f in faces))


def bilinear_patch(corners):
    """A degree 1 B-spline surface through four corners (u along the first side, v along the last)."""
    def write(s, outer):
        a, b, c, d = corners
        rows = "(#%d,#%d),(#%d,#%d)" % (s.point(a), s.point(d), s.point(b), s.point(c))
        return s.add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,(%s),.PLANE_SURF.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);" % rows)
    return write


def faceted_brep(s, poly):
    """Poly loops on planes, as faceted B-rep writers give them. Returns the closed shell."""
    points = [s.point(p) for p in poly.vertices]
    faces = []
    for face in poly.faces:
        bounds = []
        for k, loop in enumerate(face):
            poly_loop = s.add("POLY_LOOP('',(%s));" % ",".join("#%d" % points[i] for i in loop))
            bounds.append(s.add("%s('',#%d,.T.);" % ("FACE_OUTER_BOUND" if k == 0 else "FACE_BOUND", poly_loop)))
        outer = [poly.vertices[i] for i in face[0]]
        plane = s.add("PLANE('',#%d);" % s.axes(outer[0], newell_normal(outer), unit(sub(outer[1], outer[0]))))
        faces.append(s.add("FACE_SURFACE('',(%s),#%d,.T.);" % (",".join("#%d" % b for b in bounds), plane)))
    return s.add("CLOSED_SHELL('',(%s));" % ",".join("#%d" % f for f in faces))


def tessellated_solid(s, poly, first_strip):
    """Faces before first_strip as triangle lists fanned from their first corner, the others (quads)
    as complex faces of one strip. Faces must be convex and without holes."""
    coords = s.add("COORDINATES_LIST('',%d,(%s));" % (
        len(poly.vertices), ",".join("(%s)" % ",".join(num(c) for c in p) for p in poly.vertices)))
    faces = []
    for index, face in enumerate(poly.faces):
        loop = [i + 1 for i in face[0]]
        if index >= first_strip:
            # A quad a b c d as the strip a b d c.
            strip = "(%d,%d,%d,%d)" % (loop[0], loop[1], loop[3], loop[2])
            faces.append(s.add("COMPLEX_TRIANGULATED_FACE('',#%d,%d,(),$,(),(%s),());" % (coords, len(poly.vertices), strip)))
        else:
            tris = ",".join("(%d,%d,%d)" % (loop[0], loop[i], loop[i + 1]) for i in range(1, len(loop) - 1))
            faces.append(s.add("TRIANGULATED_FACE('',#%d,%d,(),$,(),(%s));" % (coords, len(poly.vertices), tris)))
    return s.add("TESSELLATED_SOLID('',(%s),$);" % ",".join("#%d" % f for f in faces))


L_OUTLINE = [(0, 0), (20, 0), (20, 10), (10, 10), (10, 20), (0, 20)]  # 300 mm2


def l_prism():
    poly = Polyhedron()
    poly.prism(L_OUTLINE, 0, 10)
    return poly


def faceted_l_prism():
    s = Step()
    shell = faceted_brep(s, l_prism())
    solid = s.add("FACETED_BREP('',#%d);" % shell)
    s.add("FACETED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write("faceted_brep_l_prism.stp", "An L-shaped prism, 300 mm2 from z = 0 to 10, as a faceted B-rep of poly loops.")


def tessellated_l_prism():
    # Convex pieces: the L as two quads, so that every face fans from its first corner.
    poly = Polyhedron()
    lo = [poly.vertex((x, y, 0)) for x, y in L_OUTLINE]
    hi = [poly.vertex((x, y, 10)) for x, y in L_OUTLINE]
    poly.faces.append([[lo[0], lo[3], lo[2], lo[1]]])
    poly.faces.append([[lo[0], lo[5], lo[4], lo[3]]])
    poly.faces.append([[hi[0], hi[1], hi[2], hi[3]]])
    poly.faces.append([[hi[0], hi[3], hi[4], hi[5]]])
    for i in range(6):
        j = (i + 1) % 6
        poly.faces.append([[lo[i], lo[j], hi[j], hi[i]]])
    s = Step()
    solid = tessellated_solid(s, poly, 4)
    s.add("TESSELLATED_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write("tessellated_l_prism.stp",
            "An L-shaped prism, 300 mm2 from z = 0 to 10, as a tessellated solid of triangle strips and triangle lists.")


def tessellated_l_prism_repositioned():
    # The L prism's tessellated solid as a repositioned tessellated item: its location stands the
    # prism on its side, the L's y axis pointing down from z = 20 and its height along y, so that its
    # sections are 200 mm2 from z = 10 to 20 (the L's foot) and 100 mm2 from z = 0 to 10.
    poly = Polyhedron()
    poly.prism(L_OUTLINE, 0, 10)
    s = Step()
    solid = tessellated_solid(s, poly, 2)
    location = s.axes((3, -4, 20), (0, 1, 0), (1, 0, 0))
    items = s.lines[solid - 1][len("TESSELLATED_SOLID('',"):-len(");")]
    s.put(solid, "( GEOMETRIC_REPRESENTATION_ITEM() REPOSITIONED_TESSELLATED_ITEM(#%d) REPRESENTATION_ITEM('') "
                 "TESSELLATED_ITEM() TESSELLATED_SOLID(%s) );" % (location, items))
    s.add("TESSELLATED_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write("tessellated_l_prism_repositioned.stp",
            "The L-shaped prism (300 mm2 from z = 0 to 10) as a tessellated solid repositioned to stand on its side: "
            "200 mm2 from z = 10 to 20, 100 mm2 from z = 0 to 10.")


def box_two_voids():
    s = Step()
    outer = Polyhedron()
    outer.box((0, 0, 0), (10, 10, 10))
    shell = advanced_brep(s, outer)
    voids = []
    for lo, hi in (((2, 2, 2), (4, 4, 4)), ((6, 5, 3), (8, 8, 7))):
        cavity = Polyhedron()
        cavity.box(lo, hi)
        voids.append(s.add("ORIENTED_CLOSED_SHELL('',*,#%d,.F.);" % advanced_brep(s, cavity)))
    solid = s.add("BREP_WITH_VOIDS('',#%d,(%s));" % (shell, ",".join("#%d" % v for v in voids)))
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write("box_two_voids.stp",
            "A 10 mm cube with two box voids: 2 x 2 from z = 2 to 4 and 2 x 3 from z = 3 to 7.")


def roof_height(x):
    """The curved roof: a quadratic B-spline in x over 0 .. 20, z = 10 at its ends and 12 at x = 10."""
    u = x / 20.0
    return 10 + 8 * u * (1 - u)


def roof_curve(s, a, b):
    """The roof's edges along x (a quadratic arc between two roof points at one y); None elsewhere."""
    if a[1] != b[1] or a[0] == b[0] or a[2] != roof_height(a[0]) or b[2] != roof_height(b[0]):
        return None
    u, w = a[0] / 20.0, b[0] / 20.0
    # The middle control point of the piece from u to w of the Bezier arc with heights 10, 14, 10.
    middle = ((a[0] + b[0]) / 2, a[1], (1 - u) * (1 - w) * 10 + ((1 - u) * w + u * (1 - w)) * 14 + u * w * 10)
    return s.add("B_SPLINE_CURVE_WITH_KNOTS('',2,(#%d,#%d,#%d),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.PIECEWISE_BEZIER_KNOTS.);"
                 % (s.point(a), s.point(middle), s.point(b)))


def roof_surface(s, outer):
    rows = ",".join("(#%d,#%d)" % (s.point((x, 0, z)), s.point((x, 10, z))) for x, z in ((0, 10), (10, 14), (20, 10)))
    return s.add("B_SPLINE_SURFACE_WITH_KNOTS('',2,1,(%s),.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);" % rows)


def pocketed_block(name, comment, top_height, top_surface, curve=None, contrary=False):
    # A 20 x 10 block with two square pockets sunk from its top, 4 x 4 to z = 5 and 4 x 4 to z = 2; the
    # top face is a B-spline patch with the pockets as its two inner loops.
    poly = Polyhedron()
    c = [poly.vertex(p) for p in ((0, 0, 0), (20, 0, 0), (20, 10, 0), (0, 10, 0))]
    c += [poly.vertex((x, y, top_height(x))) for x, y in ((0, 0), (20, 0), (20, 10), (0, 10))]
    poly.faces.append([[c[0], c[3], c[2], c[1]]])
    for i in range(4):
        j = (i + 1) % 4
        poly.faces.append([[c[i], c[j], c[4 + j], c[4 + i]]])
    top = [[c[4], c[5], c[6], c[7]]]
    for (x0, y0, x1, y1, floor) in ((3, 3, 7, 7, 5), (13, 3, 17, 7, 2)):
        rim = [poly.vertex((x, y, top_height(x))) for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1))]
        bottom = [poly.vertex((x, y, floor)) for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1))]
        top.append(rim[::-1])
        for i in range(4):
            j = (i + 1) % 4
            poly.faces.append([[rim[i], rim[j], bottom[j], bottom[i]]])
        poly.faces.append([bottom])
    poly.faces.append(top)
    s = Step()
    top_index = len(poly.faces) - 1
    shell = advanced_brep(s, poly, {top_index: top_surface}, curve, (top_index,) if contrary else ())
    solid = s.add("MANIFOLD_SOLID_BREP('',#%d);" % shell)
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, s.context("mm")))
    s.write(name, comment)


def pocketed_bspline_top(contrary=False):
    pocketed_block("pocketed_bspline_top%s.stp" % ("_sense_contrary" if contrary else ""),
                   "A 20 x 10 x 10 block with 4 x 4 pockets sunk from its top to z = 5 and z = 2; the top is a B-spline patch with two inner loops%s."
                   % (", its sense stated against its loops" if contrary else ""),
                   lambda x: 10, bilinear_patch([(0, 0, 10), (20, 0, 10), (20, 10, 10), (0, 10, 10)]), contrary=contrary)


def pocketed_curved_roof():
    pocketed_block("pocketed_curved_roof.stp",
                   "A 20 x 10 block under a roof curved in x (z = 10 + 8u(1 - u), u = x / 20) with 4 x 4 pockets sunk from it to "
                   "z = 5 and z = 2: the roof is a B-spline surface with two inner loops bounded partly by B-spline curves.",
                   roof_height, roof_surface, roof_curve)


def assembly_of_inch_part():
    # Product structure: an assembly in millimetres holding a sub-assembly that places one part twice,
    # once through an item-defined transformation and once mirrored by a mapped item. The part is in
    # inches, its solid in an advanced B-rep representation tied to the part's own representation.
    s = Step()
    mm = s.context("mm")
    app = s.add("APPLICATION_CONTEXT('automotive design');")
    product_context = s.add("PRODUCT_CONTEXT('',#%d,'mechanical');" % app)
    definition_context = s.add("PRODUCT_DEFINITION_CONTEXT('part definition',#%d,'design');" % app)

    def product(name):
        p = s.add("PRODUCT('%s','%s','',(#%d));" % (name, name, product_context))
        formation = s.add("PRODUCT_DEFINITION_FORMATION('','',#%d);" % p)
        definition = s.add("PRODUCT_DEFINITION('design','',#%d,#%d);" % (formation, definition_context))
        return definition, s.add("PRODUCT_DEFINITION_SHAPE('','',#%d);" % definition)

    def usage(n, parent, child, child_rep, parent_rep, child_origin, placement):
        occurrence = s.add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('%d','','',#%d,#%d,$);" % (n, parent, child))
        shape = s.add("PRODUCT_DEFINITION_SHAPE('','',#%d);" % occurrence)
        transform = s.add("ITEM_DEFINED_TRANSFORMATION('','',#%d,#%d);" % (placement, child_origin))
        relation = s.add("( REPRESENTATION_RELATIONSHIP('','',#%d,#%d) REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#%d) "
                         "SHAPE_REPRESENTATION_RELATIONSHIP() );" % (child_rep, parent_rep, transform))
        s.add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#%d,#%d);" % (relation, shape))

    top, top_shape = product("assembly")
    middle, middle_shape = product("sub-assembly")
    part, part_shape = product("part")
    top_rep, middle_rep, part_rep = s.reserve(), s.reserve(), s.reserve()

    top_origin = s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0))
    turned = s.axes((100, 0, 0), (0, 0, 1), (0, 1, 0))
    s.put(top_rep, "SHAPE_REPRESENTATION('assembly',(#%d,#%d),#%d);" % (top_origin, turned, mm))
    s.add("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d);" % (top_shape, top_rep))

    middle_origin = s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0))
    tipped = s.axes((0, 50, 0), (0, 1, 0), (1, 0, 0))
    mirror = s.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#%d,#%d,#%d,1.,#%d);" % (
        s.direction((-1, 0, 0)), s.direction((0, 1, 0)), s.point((0, -50, 0)), s.direction((0, 0, 1))))
    part_origin = s.axes((0, 0, 0), (0, 0, 1), (1, 0, 0))
    mapped = s.add("MAPPED_ITEM('',#%d,#%d);" % (s.add("REPRESENTATION_MAP(#%d,#%d);" % (part_origin, part_rep)), mirror))
    s.put(middle_rep, "SHAPE_REPRESENTATION('sub-assembly',(#%d,#%d,#%d),#%d);" % (middle_origin, tipped, mapped, mm))
    s.add("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d);" % (middle_shape, middle_rep))

    usage(1, top, middle, middle_rep, top_rep, middle_origin, turned)
    usage(2, middle, part, part_rep, middle_rep, part_origin, tipped)
    s.add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('3','','',#%d,#%d,$);" % (middle, part))

    inch = s.context("inch")
    s.put(part_rep, "SHAPE_REPRESENTATION('part',(#%d),#%d);" % (part_origin, inch))
    s.add("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d);" % (part_shape, part_rep))
    poly = Polyhedron()
    poly.prism([(x / 10, y / 10) for x, y in L_OUTLINE], 0, 1)
    solid = s.add("MANIFOLD_SOLID_BREP('',#%d);" % advanced_brep(s, poly))
    brep_rep = s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, inch))
    s.add("SHAPE_REPRESENTATION_RELATIONSHIP('','',#%d,#%d);" % (part_rep, brep_rep))
    s.write("assembly_of_inch_part.stp",
            "An assembly in mm placing a sub-assembly that places an inch part twice, turned and mirrored; the part, "
            "an L-shaped prism of 3 square inches from z = 0 to 1 inch, is sliced in its own frame.")


def tessellated_beside_brep(same_shape=False):
    # What AP242 writers give beside an exact B-rep: its triangles, in a representation written first
    # (or listed first in the B-rep's own), naming the B-rep they approximate. Here a 24-sided frustum
    # for the cone of cone_revolved_line.stp.
    s = Step()
    sides = 24
    poly = Polyhedron()
    bottom = [poly.vertex((10 * math.cos(2 * math.pi * k / sides), 10 * math.sin(2 * math.pi * k / sides), 0)) for k in range(sides)]
    top = [poly.vertex((5 * math.cos(2 * math.pi * k / sides), 5 * math.sin(2 * math.pi * k / sides), 10)) for k in range(sides)]
    poly.faces.append([bottom[::-1]])
    poly.faces.append([top])
    for k in range(sides):
        j = (k + 1) % sides
        poly.faces.append([[bottom[k], bottom[j], top[j], top[k]]])
    tessellated_rep = s.reserve()
    solid = tessellated_solid(s, poly, 2)
    # The cone's own lines, renumbered after ours.
    offset = len(s.lines)
    with open("cone_revolved_line.stp") as f:
        data = f.read().split("DATA;\n", 1)[1].split("ENDSEC;", 1)[0]
    for line in data.splitlines():
        if line.startswith("#"):
            s.lines.append(re.sub(r"#(\d+)", lambda m: "#%d" % (int(m.group(1)) + offset), line.split("=", 1)[1]))
    brep = next(i + 1 for i, line in enumerate(s.lines) if line and line.startswith("MANIFOLD_SOLID_BREP"))
    context = next(i + 1 for i, line in enumerate(s.lines) if line and "GEOMETRIC_REPRESENTATION_CONTEXT(3)" in line)
    s.lines[solid - 1] = s.lines[solid - 1].replace(",$);", ",#%d);" % brep)
    if same_shape:
        s.put(tessellated_rep, "SHAPE_REPRESENTATION('',(#%d,#%d),#%d);" % (solid, brep, context))
        s.write("tessellated_twin_in_shape.stp",
                "A cone frustum, radius 10 at z = 0 to 5 at z = 10, exact and as the 24-sided tessellated solid listed "
                "before it in one shape representation, naming it.")
        return
    s.put(tessellated_rep, "TESSELLATED_SHAPE_REPRESENTATION('',(#%d),#%d);" % (solid, context))
    s.write("tessellated_beside_brep.stp",
            "A cone frustum, radius 10 at z = 0 to 5 at z = 10, exact and as the 24-sided tessellated solid written "
            "before it that names it.")


if __name__ == "__main__":
    tessellated_beside_brep()
    tessellated_beside_brep(same_shape=True)
    assembly_of_inch_part()
    faceted_l_prism()
    tessellated_l_prism()
    tessellated_l_prism_repositioned()
    box_two_voids()
    pocketed_bspline_top()
    pocketed_bspline_top(contrary=True)
    pocketed_curved_roof()
