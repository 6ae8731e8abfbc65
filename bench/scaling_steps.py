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
"""
import argparse
import math
import os


class Step:
    """Instances numbered in the order written; repeated points, directions and placements are shared."""

    def __init__(self):
        self.lines = []
        self.cache = {}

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

    def text(self, name, faces, assembly_copies=0):
        """The file: the solid of `faces` in its own part, after `assembly_copies` placements of it in an
        assembly when asked."""
        out = list(self.lines)
        extra = []

        def put(t):
            extra.append(t)
            return len(out) + len(extra)

        shell = put("CLOSED_SHELL('',(%s));" % ",".join("#%d" % f for f in faces))
        solid = put("MANIFOLD_SOLID_BREP('%s',#%d);" % (name, shell))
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
        rep = put("ADVANCED_BREP_SHAPE_REPRESENTATION('%s',(#%d,#%d),#%d);" % (name, frame, solid, ctx))
        if assembly_copies:
            assert rep == part_rep_id, (rep, part_rep_id)
        put("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d);" % (part_pds, rep))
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

    def __init__(self, step, poly, z0, z1, bottom_edges=None):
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
        self.top = [step.line_edge(vhi[i], vhi[(i + 1) % self.n], hi[i], hi[(i + 1) % self.n]) for i in range(self.n)]
        vert = [step.line_edge(vlo[i], vhi[i], lo[i], hi[i]) for i in range(self.n)]
        self.faces = []
        for i in range(self.n):
            j = (i + 1) % self.n
            dx, dy = poly[j][0] - poly[i][0], poly[j][1] - poly[i][1]
            length = math.hypot(dx, dy)
            normal = (dy / length, -dx / length, 0.0)
            bound = step.loop([(self.bottom[i], True), (vert[j], True), (self.top[i], False), (vert[i], False)], True)
            self.faces.append(step.face([bound], step.plane(lo[i], normal, (dx / length, dy / length, 0.0))))
        self.vhi = vhi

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
    faces = outer.faces + inner.faces
    faces.append(step.face([step.loop(outer.top_loop(), True), step.loop(inner.top_loop(), False)],
                           step.plane((0., 0., height), (0., 0., 1.), (1., 0., 0.))))
    faces.append(step.face([step.loop(outer.bottom_loop(), True), step.loop(inner.bottom_loop(), False)],
                           step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


def box(w, h, t):
    step = Step()
    b = Prism(step, rect(0., 0., w, h), 0., t)
    faces = list(b.faces)
    faces.append(step.face([step.loop(b.top_loop(), True)], step.plane((0., 0., t), (0., 0., 1.), (1., 0., 0.))))
    faces.append(step.face([step.loop(b.bottom_loop(), True)], step.plane((0., 0., 0.), (0., 0., -1.), (1., 0., 0.))))
    return step, faces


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
    else:
        raise SystemExit("unknown case: " + case)
    return step.text("%s_x%d" % (case, scale), faces)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--scales", default="1,4,16")
    parser.add_argument("--cases", default="holes,disc,assembly,splines,tall,pins,wide")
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
