#!/usr/bin/env python3
"""Writes large but valid STEP files that grow one dimension of the work at a time, so the program's
stages can be timed at x1, x4 and x16 of one input size and their growth read off.

    scaling_steps.py OUTDIR [--scales 1,4,16] [--cases holes,assembly,...]

Cases (x1 sizes; a scale multiplies the count that grows):
  holes     a 1 mm plate with 625 cylindrical through holes (2 faces each) in one shell
  assembly  312 placed copies of a small part ahead of the part itself
  splines   a plate whose top is 625 bicubic B-spline faces
  tall      a thin square tube 50 mm tall: 1,000 layers of 0.05 mm
  disc      a round 1 mm plate of 112 mm with about 600 holes: each hole nests in the faceted outline
  pins      a base plate with 625 square pins: 625 loops in every layer through the pins
  wide      a 200 mm x 200 mm plate 0.25 mm thick: long hatch lines, area grows with the scale
  outline   a 1 mm plate whose outline is 2,000 line edges round a wavy circle: one face, one long loop
  splineloop  the same with 1,000 short cubic B-spline edges
  onpolyline  the outline plate of 1,000 edges with every vertex a point_on_curve on one polyline of its rim
  bodies    625 separate 1 mm cubes, each a solid of its own, in one representation
  voids     a slab with 625 cubic voids inside it, each a shell of its own
  fan       a low pyramid on a 1,000-gon: 1,000 faces and edges meet at its apex
  gear      a ring of 500 teeth 0.3 mm wide round its rim: its radius grows with the scale
  net       a block whose top is one bicubic B-spline face of 50 x 50 poles (the side grows as the root)
  pcurverim a block whose top is one bicubic B-spline face of 12 x 12 poles (the side grows as the root)
            bounded by 40 edges given only as lines in its parameter plane: edges and poles both grow
  styles    a 10 mm cube and 8,000 face styles (10 instances each) listed in one presentation
  strings   a 10 mm cube and a note of 250,000 characters and a polyline of 31,250 points
  chain     a 10 mm cube whose part shape is 100 representations above the solid's, each placing the next
"""
import argparse
import math
import os


class Step:
    """Instances numbered in the order written; repeated points, directions and placements are shared."""

    def __init__(self):
        self.lines = []
        self.cache = {}
        # Points written as a point_on_curve instead: (x, y, z) -> (curve id, parameter).
        self.on_curve = {}

    def add(self, text):
        self.lines.append(text)
        return len(self.lines)

    def shared(self, key, text):
        if key not in self.cache:
            self.cache[key] = self.add(text)
        return self.cache[key]

    def point(self, p):
        return self.add("CARTESIAN_POINT('',(%s));" % ",".join(num(c) for c in p))

    def direction(self, d):
        return self.shared(("d",) + tuple(d), "DIRECTION('',(%s));" % ",".join(num(c) for c in d))

    def axis(self, origin, z, x):
        return self.add("AXIS2_PLACEMENT_3D('',#%d,#%d,#%d);" % (self.point(origin), self.direction(z), self.direction(x)))

    def vertex(self, p):
        on = self.on_curve.get(tuple(p))
        if on:
            return self.add("VERTEX_POINT('',#%d);" % self.add("POINT_ON_CURVE('',#%d,%s);" % (on[0], num(on[1]))))
        return self.add("VERTEX_POINT('',#%d);" % self.point(p))

    def line_edge(self, v0, v1, p0, p1):
        d = [b - a for a, b in zip(p0, p1)]
        length = math.sqrt(sum(c * c for c in d))
        u = [c / length for c in d]
        vec = self.add("VECTOR('',#%d,%s);" % (self.direction(u), num(length)))
        line = self.add("LINE('',#%d,#%d);" % (self.point(p0), vec))
        return self.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (v0, v1, line))

    def bezier_edge(self, v0, v1, p0, p1):
        """A straight edge written as a cubic B-spline curve, as spline-heavy files have them."""
        pts = [[a + (b - a) * t / 3.0 for a, b in zip(p0, p1)] for t in range(4)]
        ids = ",".join("#%d" % self.point(p) for p in pts)
        curve = self.add("B_SPLINE_CURVE_WITH_KNOTS('',3,(%s),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);" % ids)
        return self.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (v0, v1, curve))

    def loop(self, edges, outer):
        oes = ",".join("#%d" % self.add("ORIENTED_EDGE('',*,*,#%d,%s);" % (e, ".T." if s else ".F.")) for e, s in edges)
        loop = self.add("EDGE_LOOP('',(%s));" % oes)
        return self.add("%s('',#%d,.T.);" % ("FACE_OUTER_BOUND" if outer else "FACE_BOUND", loop))

    def face(self, bounds, surface, sense=True):
        return self.add("ADVANCED_FACE('',(%s),#%d,%s);" % (",".join("#%d" % b for b in bounds), surface,
                                                           ".T." if sense else ".F."))

    def plane(self, origin, z, x):
        return self.add("PLANE('',#%d);" % self.axis(origin, z, x))

    def text(self, name, faces, assembly_copies=0, chain_depth=0, tail=None, voids=None):
        """The file: the solid of `faces` in its own part, after `assembly_copies` placements of it in an
        assembly when asked; with `chain_depth`, the part's shape is that many representations above
        the solid's, each placing the one below; `tail(put, ids)` writes further instances after it."""
        out = list(self.lines)
        extra = []

        def put(t):
            extra.append(t)
            return len(out) + len(extra)

        # `faces` is one solid's faces, or a list of such lists for a body of several solids; with
        # `voids`, a list of the void shells' faces of the single solid.
        bodies = faces if faces and isinstance(faces[0], list) else [faces]
        solids = []
        for body in bodies:
            shell = put("CLOSED_SHELL('',(%s));" % ",".join("#%d" % f for f in body))
            if not voids:
                solids.append(put("MANIFOLD_SOLID_BREP('%s',#%d);" % (name, shell)))
                continue
            inner = []
            for void in voids:
                closed = put("CLOSED_SHELL('',(%s));" % ",".join("#%d" % f for f in void))
                inner.append(put("ORIENTED_CLOSED_SHELL('',*,#%d,.F.);" % closed))
            solids.append(put("BREP_WITH_VOIDS('%s',#%d,(%s));" % (name, shell, ",".join("#%d" % v for v in inner))))
        origin = put("CARTESIAN_POINT('',(0.,0.,0.));")
        dz = put("DIRECTION('',(0.,0.,1.));")
        dx = put("DIRECTION('',(1.,0.,0.));")
        frame = put("AXIS2_PLACEMENT_3D('',#%d,#%d,#%d);" % (origin, dz, dx))
        mm = put("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );")
        rad = put("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );")
        sr = put("( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );")
        unc = put("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#%d,'distance_accuracy_value','');" % mm)
        ctx = put("( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#%d)) "
                  "GLOBAL_UNIT_ASSIGNED_CONTEXT((#%d,#%d,#%d)) REPRESENTATION_CONTEXT('','') );" % (unc, mm, rad, sr))
        app = put("APPLICATION_CONTEXT('automotive design');")
        put("APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#%d);" % app)
        pctx = put("PRODUCT_CONTEXT('',#%d,'mechanical');" % app)
        dctx = put("PRODUCT_DEFINITION_CONTEXT('part definition',#%d,'design');" % app)

        def product(pname):
            p = put("PRODUCT('%s','%s','',(#%d));" % (pname, pname, pctx))
            f = put("PRODUCT_DEFINITION_FORMATION('','',#%d);" % p)
            d = put("PRODUCT_DEFINITION('design','',#%d,#%d);" % (f, dctx))
            s = put("PRODUCT_DEFINITION_SHAPE('','',#%d);" % d)
            return d, s

        part_def, part_pds = product(name)
        if assembly_copies:
            # The assembly and its placements come first, so that finding the part's solid walks past them.
            asm_def, asm_pds = product(name + "_assembly")
            frames = []
            for i in range(assembly_copies):
                o = put("CARTESIAN_POINT('',(%s,%s,0.));" % (num(15.0 * (i % 100)), num(15.0 * (i // 100))))
                frames.append(put("AXIS2_PLACEMENT_3D('',#%d,#%d,#%d);" % (o, dz, dx)))
            asm_rep = put("SHAPE_REPRESENTATION('%s_assembly',(#%d,%s),#%d);" % (
                name, frame, ",".join("#%d" % f for f in frames), ctx))
            put("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d);" % (asm_pds, asm_rep))
            # Five instances per copy; the part's representation follows them.
            part_rep_id = len(out) + len(extra) + 1 + 5 * assembly_copies
            for i, f in enumerate(frames):
                nauo = put("NEXT_ASSEMBLY_USAGE_OCCURRENCE('%d','','',#%d,#%d,$);" % (i + 1, asm_def, part_def))
                pds = put("PRODUCT_DEFINITION_SHAPE('','',#%d);" % nauo)
                rel = put("( REPRESENTATION_RELATIONSHIP('','',#%d,#%d) "
                          "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#%d) "
                          "SHAPE_REPRESENTATION_RELATIONSHIP() );" % (part_rep_id, asm_rep,
                                                                      len(out) + len(extra) + 2))
                put("ITEM_DEFINED_TRANSFORMATION('','',#%d,#%d);" % (frame, f))
                put("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#%d,#%d);" % (rel, pds))
        rep = put("ADVANCED_BREP_SHAPE_REPRESENTATION('%s',(#%d,%s),#%d);" % (
            name, frame, ",".join("#%d" % b for b in solids), ctx))
        if assembly_copies:
            assert rep == part_rep_id, (rep, part_rep_id)
        top = rep
        for k in range(chain_depth):
            level = put("SHAPE_REPRESENTATION('%s_level%d',(#%d),#%d);" % (name, k + 1, frame, ctx))
            move = put("ITEM_DEFINED_TRANSFORMATION('','',#%d,#%d);" % (frame, frame))
            put("( REPRESENTATION_RELATIONSHIP('','',#%d,#%d) REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#%d) "
                "SHAPE_REPRESENTATION_RELATIONSHIP() );" % (top, level, move))
            top = level
        put("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d);" % (part_pds, top))
        if tail:
            tail(put, {"faces": faces, "rep": rep, "ctx": ctx, "frame": frame, "product": part_def})
        out.extend(extra)
        head = ("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('%s'),'2;1');\n"
                "FILE_NAME('%s.stp','2026-12-14T00:00:00',(''),(''),'scaling_steps','scaling_steps','');\n"
                "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n" % (name, name))
        body = "".join("#%d=%s\n" % (i + 1, t) for i, t in enumerate(out))
        return head + body + "ENDSEC;\nEND-ISO-10303-21;\n"


def num(x):
    s = repr(float(x))
    if "e" in s or "E" in s:
        mant, exp = s.lower().split("e")
        if "." not in mant:
            mant += "."
        return "%sE%s" % (mant, exp)
    return s if "." in s else s + "."


class Prism:
    """A polygon (counter-clockwise seen from +z) swept from z0 to z1: its vertical side faces and the
    edges of its two rims, which the faces above and below take as their loops."""

    def __init__(self, step, poly, z0, z1, bottom_edges=None, top_edge=None):
        self.n = len(poly)
        lo = [(x, y, z0) for x, y in poly]
        hi = [(x, y, z1) for x, y in poly]
        vlo = [step.vertex(p) for p in lo] if bottom_edges is None else None
        vhi = [step.vertex(p) for p in hi]
        if bottom_edges is None:
            self.bottom = [step.line_edge(vlo[i], vlo[(i + 1) % self.n], lo[i], lo[(i + 1) % self.n])
                           for i in range(self.n)]
            self.vlo = vlo
        else:
            self.bottom, self.vlo = bottom_edges
        vlo = self.vlo
        top_edge = top_edge or step.line_edge
        self.top = [top_edge(vhi[i], vhi[(i + 1) % self.n], hi[i], hi[(i + 1) % self.n]) for i in range(self.n)]
        vert = [step.line_edge(vlo[i], vhi[i], lo[i], hi[i]) for i in range(self.n)]
        self.step, self.z0, self.z1 = step, z0, z1
        self.faces = []
        for i in range(self.n):
            j = (i + 1) % self.n
            dx, dy = poly[j][0] - poly[i][0], poly[j][1] - poly[i][1]
            length = math.hypot(dx, dy)
            normal = (dy / length, -dx / length, 0.0)
            bound = step.loop([(self.bottom[i], True), (vert[j], True), (self.top[i], False), (vert[i], False)], True)
            self.faces.append(step.face([bound], step.plane(lo[i], normal, (dx / length, dy / length, 0.0))))
        self.vhi = vhi

    def caps(self, holes=()):
        """Its top and bottom faces, with the prisms `holes` (running clockwise) as holes in both."""
        step = self.step
        top = step.face([step.loop(self.top_loop(), True)] + [step.loop(h.top_loop(), False) for h in holes],
                        step.plane((0., 0., self.z1), (0., 0., 1.), (1., 0., 0.)))
        bottom = step.face([step.loop(self.bottom_loop(), True)] + [step.loop(h.bottom_loop(), False) for h in holes],
                           step.plane((0., 0., self.z0), (0., 0., -1.), (1., 0., 0.)))
        return [top, bottom]

    def top_loop(self):
        """The rim at z1 as the outer loop of a face looking up."""
        return [(e, True) for e in self.top]

    def bottom_loop(self):
        """The rim at z0 as the outer loop of a face looking down."""
        return [(e, False) for e in reversed(self.bottom)]

    def bottom_as_hole(self):
        """The rim at z0 as a hole in a face looking up (the footprint of a pin)."""
        return [(e, False) for e in reversed(self.bottom)]


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def round_hole(step, cx, cy, r, z0, z1, outer=False):
    """A through hole of two half-cylinder faces (or, outer, the round outline of a disc); answers its
    faces and its loops in the top face (looking up) and the bottom face (looking down)."""
    a0, a1 = step.vertex((cx + r, cy, z1)), step.vertex((cx - r, cy, z1))
    b0, b1 = step.vertex((cx + r, cy, z0)), step.vertex((cx - r, cy, z0))
    ct = step.add("CIRCLE('',#%d,%s);" % (step.axis((cx, cy, z1), (0., 0., 1.), (1., 0., 0.)), num(r)))
    cb = step.add("CIRCLE('',#%d,%s);" % (step.axis((cx, cy, z0), (0., 0., 1.), (1., 0., 0.)), num(r)))
    et0 = step.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (a0, a1, ct))
    et1 = step.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (a1, a0, ct))
    eb0 = step.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (b0, b1, cb))
    eb1 = step.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (b1, b0, cb))
    l0 = step.line_edge(b0, a0, (cx + r, cy, z0), (cx + r, cy, z1))
    l1 = step.line_edge(b1, a1, (cx - r, cy, z0), (cx - r, cy, z1))
    cyl = step.add("CYLINDRICAL_SURFACE('',#%d,%s);" % (step.axis((cx, cy, z0), (0., 0., 1.), (1., 0., 0.)), num(r)))
    if outer:
        f0 = step.face([step.loop([(l1, True), (et0, False), (l0, False), (eb0, True)], True)], cyl)
        f1 = step.face([step.loop([(l0, True), (et1, False), (l1, False), (eb1, True)], True)], cyl)
        return [f0, f1], [(et0, True), (et1, True)], [(eb1, False), (eb0, False)]
    # The wall faces into the hole, against the surface's own normal.
    f0 = step.face([step.loop([(l0, True), (et0, True), (l1, False), (eb0, False)], True)], cyl, False)
    f1 = step.face([step.loop([(l1, True), (et1, True), (l0, False), (eb1, False)], True)], cyl, False)
    return [f0, f1], [(et1, False), (et0, False)], [(eb0, True), (eb1, True)]


def plate_with_holes(n_side):
    step = Step()
    pitch, r, t = 4.0, 1.2, 1.0
    w = pitch * n_side
    box = Prism(step, rect(0., 0., w, w), 0., t)
    faces = list(box.faces)
    top_holes, bottom_holes = [], []
    for i in range(n_side):
        for j in range(n_side):
            f, top, bottom = round_hole(step, pitch * (i + 0.5), pitch * (j + 0.5), r, 0., t)
            faces += f
            top_holes.append(step.loop(top, False))
            bottom_holes.append(step.loop(bottom, False))
    faces.append(step.face([step.loop(box.top_loop(), True)] + top_holes, step.plane((0., 0., t), (0., 0., 1.), (1., 0., 0.))))
    faces.append(step.face([step.loop(box.bottom_loop(), True)] + bottom_holes,
                           step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def disc_with_holes(radius):
    """A round plate (its outline faceted into thousands of points at large radii) with holes on a
    4 mm grid inside it: every hole is tested against the outline."""
    step = Step()
    pitch, r, t = 4.0, 1.2, 1.0
    faces, top, bottom = round_hole(step, 0.0, 0.0, radius, 0.0, t, outer=True)
    top_bounds, bottom_bounds = [step.loop(top, True)], [step.loop(bottom, True)]
    k = int(radius / pitch) + 1
    for i in range(-k, k + 1):
        for j in range(-k, k + 1):
            cx, cy = pitch * i, pitch * j
            if math.hypot(cx, cy) > radius - 3.0:
                continue
            f, ht, hb = round_hole(step, cx, cy, r, 0.0, t)
            faces += f
            top_bounds.append(step.loop(ht, False))
            bottom_bounds.append(step.loop(hb, False))
    faces.append(step.face(top_bounds, step.plane((0., 0., t), (0., 0., 1.), (1., 0., 0.))))
    faces.append(step.face(bottom_bounds, step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def pins(n_side):
    step = Step()
    pitch, side, t, h = 2.0, 0.8, 1.0, 2.0
    w = pitch * n_side
    base = Prism(step, rect(0., 0., w, w), 0., t)
    faces = list(base.faces)
    footprints = []
    for i in range(n_side):
        for j in range(n_side):
            x, y = pitch * (i + 0.5) - side / 2, pitch * (j + 0.5) - side / 2
            pin = Prism(step, rect(x, y, x + side, y + side), t, t + h)
            faces += pin.faces
            faces.append(step.face([step.loop(pin.top_loop(), True)], step.plane((x, y, t + h), (0., 0., 1.), (1., 0., 0.))))
            footprints.append(step.loop(pin.bottom_as_hole(), False))
    faces.append(step.face([step.loop(base.top_loop(), True)] + footprints, step.plane((0., 0., t), (0., 0., 1.), (1., 0., 0.))))
    faces.append(step.face([step.loop(base.bottom_loop(), True)], step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def spline_plate(n_side):
    """A block whose top is n_side x n_side bicubic patches, each raised in its middle and flat along its
    rim, so the patches meet along straight edges (written as cubic B-spline curves)."""
    step = Step()
    cell, t, bump = 2.0, 2.0, 0.3
    w = cell * n_side
    grid_v = {}
    for i in range(n_side + 1):
        for j in range(n_side + 1):
            grid_v[(i, j)] = step.vertex((cell * i, cell * j, t))
    hx, hy = {}, {}  # edges along x from (i,j) to (i+1,j); along y from (i,j) to (i,j+1)
    for i in range(n_side + 1):
        for j in range(n_side + 1):
            p = (cell * i, cell * j, t)
            if i < n_side:
                hx[(i, j)] = step.bezier_edge(grid_v[(i, j)], grid_v[(i + 1, j)], p, (cell * (i + 1), cell * j, t))
            if j < n_side:
                hy[(i, j)] = step.bezier_edge(grid_v[(i, j)], grid_v[(i, j + 1)], p, (cell * i, cell * (j + 1), t))
    faces = []
    for i in range(n_side):
        for j in range(n_side):
            rows = []
            for a in range(4):
                row = []
                for b in range(4):
                    z = t + (bump if 0 < a < 3 and 0 < b < 3 else 0.0)
                    row.append("#%d" % step.point((cell * (i + a / 3.0), cell * (j + b / 3.0), z)))
                rows.append("(" + ",".join(row) + ")")
            surf = step.add("B_SPLINE_SURFACE_WITH_KNOTS('',3,3,(%s),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),"
                            ".UNSPECIFIED.);" % ",".join(rows))
            bound = step.loop([(hx[(i, j)], True), (hy[(i + 1, j)], True), (hx[(i, j + 1)], False), (hy[(i, j)], False)], True)
            faces.append(step.face([bound], surf))
    # The block under the patches: its rim at z=t is the patch grid's outer edges.
    lo = [(cell * i, 0.0) for i in range(n_side)] + [(w, cell * j) for j in range(n_side)] + \
         [(cell * (n_side - i), w) for i in range(n_side)] + [(0.0, cell * (n_side - j)) for j in range(n_side)]
    top_v = [grid_v[(i, 0)] for i in range(n_side)] + [grid_v[(n_side, j)] for j in range(n_side)] + \
            [grid_v[(n_side - i, n_side)] for i in range(n_side)] + [grid_v[(0, n_side - j)] for j in range(n_side)]
    top_e = [(hx[(i, 0)], True) for i in range(n_side)] + [(hy[(n_side, j)], True) for j in range(n_side)] + \
            [(hx[(n_side - 1 - i, n_side)], False) for i in range(n_side)] + \
            [(hy[(0, n_side - 1 - j)], False) for j in range(n_side)]
    m = len(lo)
    vlo = [step.vertex((x, y, 0.0)) for x, y in lo]
    bottom = [step.line_edge(vlo[k], vlo[(k + 1) % m], lo[k] + (0.0,), lo[(k + 1) % m] + (0.0,)) for k in range(m)]
    vert = [step.line_edge(vlo[k], top_v[k], lo[k] + (0.0,), lo[k] + (t,)) for k in range(m)]
    for k in range(m):
        q = (k + 1) % m
        dx, dy = lo[q][0] - lo[k][0], lo[q][1] - lo[k][1]
        length = math.hypot(dx, dy)
        e, sense = top_e[k]
        bound = step.loop([(bottom[k], True), (vert[q], True), (e, not sense), (vert[k], False)], True)
        faces.append(step.face([bound], step.plane(lo[k] + (0.0,), (dy / length, -dx / length, 0.0),
                                                   (dx / length, dy / length, 0.0))))
    faces.append(step.face([step.loop([(e, False) for e in reversed(bottom)], True)],
                           step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def tube(height):
    step = Step()
    outer = Prism(step, rect(0., 0., 5., 5.), 0., height)
    inner = Prism(step, list(reversed(rect(1., 1., 4., 4.))), 0., height)  # clockwise: its walls face inward
    return step, outer.faces + inner.faces + outer.caps([inner])


def box(w, h, t):
    step = Step()
    b = Prism(step, rect(0., 0., w, h), 0., t)
    return step, b.faces + b.caps()


def outline(n_edges, spline_edges=False, on_polylines=False):
    """A 1 mm plate whose outline is a wavy circle of `n_edges` short edges (lines, or cubic B-spline
    curves), the same shape at every count: its top and bottom faces are each one loop of them. With
    `on_polylines`, each rim's vertices are points on one closed polyline through that rim."""
    step = Step()
    r0, t = 50.0, 1.0
    poly = []
    for k in range(n_edges):
        a = 2.0 * math.pi * k / n_edges
        r = r0 + math.sin(64 * a)
        poly.append((r * math.cos(a), r * math.sin(a)))
    if on_polylines:
        for z in (0., t):
            ids = [step.point((x, y, z)) for x, y in poly]
            curve = step.add("POLYLINE('',(%s));" % ",".join("#%d" % i for i in ids + ids[:1]))
            for k, (x, y) in enumerate(poly):
                step.on_curve[(x, y, z)] = (curve, k + 1.0)
    if not spline_edges:
        p = Prism(step, poly, 0., t)
        return step, p.faces + p.caps()
    lo = [(x, y, 0.0) for x, y in poly]
    hi = [(x, y, t) for x, y in poly]
    vlo, vhi = [step.vertex(q) for q in lo], [step.vertex(q) for q in hi]
    n = n_edges
    bottom = [step.bezier_edge(vlo[i], vlo[(i + 1) % n], lo[i], lo[(i + 1) % n]) for i in range(n)]
    top = [step.bezier_edge(vhi[i], vhi[(i + 1) % n], hi[i], hi[(i + 1) % n]) for i in range(n)]
    vert = [step.line_edge(vlo[i], vhi[i], lo[i], hi[i]) for i in range(n)]
    faces = []
    for i in range(n):
        j = (i + 1) % n
        dx, dy = poly[j][0] - poly[i][0], poly[j][1] - poly[i][1]
        length = math.hypot(dx, dy)
        bound = step.loop([(bottom[i], True), (vert[j], True), (top[i], False), (vert[i], False)], True)
        faces.append(step.face([bound], step.plane(lo[i], (dy / length, -dx / length, 0.0), (dx / length, dy / length, 0.0))))
    faces.append(step.face([step.loop([(e, True) for e in top], True)], step.plane((0., 0., t), (0., 0., 1.), (1., 0., 0.))))
    faces.append(step.face([step.loop([(e, False) for e in reversed(bottom)], True)],
                           step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def cubes(n_side):
    """n_side x n_side separate 1 mm cubes 2 mm apart, each a solid of its own in one representation."""
    step = Step()
    bodies = []
    for i in range(n_side):
        for j in range(n_side):
            x, y = 2.0 * i, 2.0 * j
            b = Prism(step, rect(x, y, x + 1.0, y + 1.0), 0., 1.)
            bodies.append(b.faces + b.caps())
    return step, bodies


def fan(n_sides):
    """A low pyramid on an n_sides-gon of 50 mm radius: n_sides triangular faces and as many edges meet at
    its apex."""
    step = Step()
    r, h = 50.0, 2.0
    base = [(r * math.cos(2 * math.pi * k / n_sides), r * math.sin(2 * math.pi * k / n_sides), 0.0) for k in range(n_sides)]
    top = (0.0, 0.0, h)
    vb = [step.vertex(q) for q in base]
    va = step.vertex(top)
    rim = [step.line_edge(vb[k], vb[(k + 1) % n_sides], base[k], base[(k + 1) % n_sides]) for k in range(n_sides)]
    ribs = [step.line_edge(vb[k], va, base[k], top) for k in range(n_sides)]
    faces = []
    for k in range(n_sides):
        j = (k + 1) % n_sides
        a, b = base[k], base[j]
        u = [b[i] - a[i] for i in range(3)]
        w = [top[i] - a[i] for i in range(3)]
        nrm = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]]
        ln, lu = math.sqrt(sum(c * c for c in nrm)), math.sqrt(sum(c * c for c in u))
        bound = step.loop([(rim[k], True), (ribs[j], True), (ribs[k], False)], True)
        faces.append(step.face([bound], step.plane(a, [c / ln for c in nrm], [c / lu for c in u])))
    faces.append(step.face([step.loop([(e, False) for e in reversed(rim)], True)],
                           step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def cavities(n_side):
    """A 2 mm slab with n_side x n_side cubic voids of 0.5 mm inside it, each a shell of its own."""
    step, faces = box(2.0 * n_side, 2.0 * n_side, 2.0)
    voids = []
    for i in range(n_side):
        for j in range(n_side):
            x, y = 2.0 * i + 0.75, 2.0 * j + 0.75
            b = Prism(step, rect(x, y, x + 0.5, y + 0.5), 0.75, 1.25)
            voids.append(b.faces + b.caps())
    return step, faces, voids


def gear(n_teeth):
    """A ring 5 mm wide of teeth 0.5 mm deep and 0.3 mm wide round its rim, its radius growing with
    their count; the rim is one loop of two line edges per tooth, the bore one of as many."""
    step = Step()
    t = 1.0
    r0 = n_teeth * 0.3 / math.pi
    rim, bore = [], []
    for k in range(2 * n_teeth):
        a = math.pi * k / n_teeth
        r = r0 + (0.5 if k % 2 else 0.0)
        rim.append((r * math.cos(a), r * math.sin(a)))
        bore.append(((r0 - 5.0) * math.cos(-a), (r0 - 5.0) * math.sin(-a)))  # clockwise: its walls face inward
    outer, inner = Prism(step, rim, 0., t), Prism(step, bore, 0., t)
    return step, outer.faces + inner.faces + outer.caps([inner])


def rippled_net(step, where, t, bump=0.3):
    """A bicubic B-spline surface with uniform knots, its poles at x and y in `where` and at height t,
    rippled inside and flat along its rim."""
    n_poles = len(where)
    rows = []
    for i in range(n_poles):
        row = []
        for j in range(n_poles):
            rim = i in (0, n_poles - 1) or j in (0, n_poles - 1)
            z = t + (0.0 if rim else bump * math.sin(0.7 * i) * math.cos(0.9 * j))
            row.append("#%d" % step.point((where[i], where[j], z)))
        rows.append("(" + ",".join(row) + ")")
    spans = n_poles - 3
    mults = ",".join(["4"] + ["1"] * (spans - 1) + ["4"])
    knots = ",".join(num(k / spans) for k in range(spans + 1))
    return step.add("B_SPLINE_SURFACE_WITH_KNOTS('',3,3,(%s),.UNSPECIFIED.,.F.,.F.,.F.,(%s),(%s),(%s),(%s),"
                    ".UNSPECIFIED.);" % (",".join(rows), mults, mults, knots, knots))


def control_net(n_poles):
    """A block whose top is one bicubic B-spline face of n_poles x n_poles poles, rippled inside and flat
    along its rim, so that its bounds are the block's straight top edges."""
    step = Step()
    w, t = 40.0, 2.0
    b = Prism(step, rect(0., 0., w, w), 0., t)
    faces = list(b.faces)
    surf = rippled_net(step, [w * i / (n_poles - 1) for i in range(n_poles)], t)
    faces.append(step.face([step.loop(b.top_loop(), True)], surf))
    faces.append(step.face([step.loop(b.bottom_loop(), True)], step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def pcurve_rim(n_poles, per_side):
    """A block whose top is one bicubic B-spline face of n_poles x n_poles poles, rippled inside and flat
    along its rim, its x and y running with u and v; the top's rim is `per_side` edges on each side, each
    given only as a line in the surface's parameter plane."""
    step = Step()
    w, t = 40.0, 2.0
    spans = n_poles - 3
    knots = [0.0] * 3 + [k / spans for k in range(spans + 1)] + [1.0] * 3
    # Poles at the knots' averages: x and y are then w times u and v exactly.
    surf = rippled_net(step, [w * sum(knots[i + 1:i + 4]) / 3.0 for i in range(n_poles)], t)
    context = step.add("( GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() "
                       "REPRESENTATION_CONTEXT('2D SPACE','') );")

    def pcurve_edge(v0, v1, p0, p1):
        d = [(b - a) / w for a, b in zip(p0[:2], p1[:2])]
        length = math.hypot(*d)
        vec = step.add("VECTOR('',#%d,1.);" % step.add("DIRECTION('',(%s,%s));" % (num(d[0] / length), num(d[1] / length))))
        line = step.add("LINE('',#%d,#%d);" % (step.add("CARTESIAN_POINT('',(%s,%s));" % (num(p0[0] / w), num(p0[1] / w))), vec))
        rep = step.add("DEFINITIONAL_REPRESENTATION('',(#%d),#%d);" % (line, context))
        return step.add("EDGE_CURVE('',#%d,#%d,#%d,.T.);" % (v0, v1, step.add("PCURVE('',#%d,#%d);" % (surf, rep))))

    corners = rect(0., 0., w, w)
    poly = []
    for c in range(4):
        (x0, y0), (x1, y1) = corners[c], corners[(c + 1) % 4]
        poly += [(x0 + (x1 - x0) * k / per_side, y0 + (y1 - y0) * k / per_side) for k in range(per_side)]
    b = Prism(step, poly, 0., t, top_edge=pcurve_edge)
    faces = list(b.faces)
    faces.append(step.face([step.loop(b.top_loop(), True)], surf))
    faces.append(step.face([step.loop(b.bottom_loop(), True)], step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def styles(count):
    """Presentation styles of the part's faces, `count` of them, and one presentation that lists them
    all: instances the solid does not use, which the reading and checking still pass over."""
    def tail(put, ids):
        faces = ids["faces"]
        items = []
        for k in range(count):
            colour = put("COLOUR_RGB('',%s,%s,%s);" % (num((k % 7) / 7.0), num((k % 5) / 5.0), num((k % 3) / 3.0)))
            rendering = put("SURFACE_STYLE_RENDERING_WITH_PROPERTIES(.NORMAL_SHADING.,#%d,());" % colour)
            fill = put("FILL_AREA_STYLE_COLOUR('',#%d);" % colour)
            area = put("FILL_AREA_STYLE('',(#%d));" % fill)
            side = put("SURFACE_STYLE_FILL_AREA(#%d);" % area)
            style = put("SURFACE_SIDE_STYLE('',(#%d,#%d));" % (side, rendering))
            usage = put("SURFACE_STYLE_USAGE(.BOTH.,#%d);" % style)
            psa = put("PRESENTATION_STYLE_ASSIGNMENT((#%d));" % usage)
            items.append(put("STYLED_ITEM('color',(#%d),#%d);" % (psa, faces[k % len(faces)])))
        put("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(%s),#%d);" % (
            ",".join("#%d" % i for i in items), ids["ctx"]))
    return tail


def long_text(length):
    """A string attribute of `length` characters (a part's long note) and a polyline of an eighth as many
    points, each a point of its own."""
    def tail(put, ids):
        note = ("Lorem ipsum dolor sit amet, 'quoted' text. " * (length // 44 + 1))[:length].replace("'", "''")
        put("PRODUCT('note','note','%s',());" % note)
        points = [put("CARTESIAN_POINT('',(%s,0.,0.));" % num(k * 0.5)) for k in range(length // 8)]
        put("POLYLINE('many',(%s));" % ",".join("#%d" % q for q in points))
    return tail


def make(case, scale):
    root = math.sqrt(scale)
    if case == "holes":
        step, faces = plate_with_holes(int(round(25 * root)))
    elif case == "disc":
        step, faces = disc_with_holes(56.0 * root)
    elif case == "pins":
        step, faces = pins(int(round(25 * root)))
    elif case == "splines":
        step, faces = spline_plate(int(round(25 * root)))
    elif case == "tall":
        step, faces = tube(50.0 * scale)
    elif case == "wide":
        step, faces = box(200.0 * root, 200.0 * root, 0.25)
    elif case == "assembly":
        step, faces = box(10.0, 10.0, 10.0)
        return step.text("%s_x%d" % (case, scale), faces, assembly_copies=312 * scale)
    elif case == "outline":
        step, faces = outline(2000 * scale)
    elif case == "onpolyline":
        step, faces = outline(1000 * scale, on_polylines=True)
    elif case == "splineloop":
        step, faces = outline(1000 * scale, spline_edges=True)
    elif case == "bodies":
        step, faces = cubes(int(round(25 * root)))
    elif case == "voids":
        step, faces, voids = cavities(int(round(25 * root)))
        return step.text("%s_x%d" % (case, scale), faces, voids=voids)
    elif case == "fan":
        step, faces = fan(1000 * scale)
    elif case == "gear":
        step, faces = gear(500 * scale)
    elif case == "net":
        step, faces = control_net(int(round(50 * root)))
    elif case == "pcurverim":
        step, faces = pcurve_rim(int(round(12 * root)), 10 * scale)
    elif case == "styles":
        step, faces = box(10.0, 10.0, 10.0)
        return step.text("%s_x%d" % (case, scale), faces, tail=styles(8000 * scale))
    elif case == "strings":
        step, faces = box(10.0, 10.0, 10.0)
        return step.text("%s_x%d" % (case, scale), faces, tail=long_text(250000 * scale))
    elif case == "chain":
        step, faces = box(10.0, 10.0, 10.0)
        return step.text("%s_x%d" % (case, scale), faces, chain_depth=100 * scale)
    else:
        raise SystemExit("unknown case: " + case)
    return step.text("%s_x%d" % (case, scale), faces)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--scales", default="1,4,16")
    parser.add_argument("--cases", default="holes,disc,assembly,splines,tall,pins,wide,outline,onpolyline,splineloop,gear,bodies,voids,fan,net,pcurverim,styles,strings,chain")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for case in args.cases.split(","):
        for scale in (int(s) for s in args.scales.split(",")):
            path = os.path.join(args.outdir, "%s_x%d.stp" % (case, scale))
            with open(path, "w") as f:
                f.write(make(case, scale))
            print(path)


if __name__ == "__main__":
    main()
