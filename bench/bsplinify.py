#!/usr/bin/env python3
"""Rewrites a STEP file so that the same solid is written with B-spline geometry, as many CAD systems
export it.

    bsplinify.py IN.stp OUT.stp [--curves] [--knots angle|unit] [--margin F]

Planes become degree-1 B-spline surfaces over a square well beyond their faces' loops; cylinders,
cones, spheres and tori become the exact rational B-splines of degree 2 round the axis, over the full
turn from the placement's reference direction (so seams stay where they were) and a v range that
covers their faces. With --curves, lines on edges become degree-1 B-spline curves over the edge's span
and circles and ellipses rational B-spline curves over the full turn. Topology, vertices and the other
geometry are kept; an edge whose surface curve has a pcurve on a rewritten surface keeps only its 3D
curve, as the pcurve no longer matches. The rewrite is exact to rounding, so sections keep their areas.
--knots unit writes the knots of circles over 0..1 instead of the angle; --margin scales the v range's
margin of cylinders and cones beyond their faces (large values stretch the surface's parameter box).
"""
import argparse
import math
import re
import sys

S2 = math.sqrt(0.5)
# The unit circle as a rational quadratic: nine poles, four quarter arcs.
CIRCLE_POLES = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1), (1, 0)]
CIRCLE_WEIGHTS = [1.0, S2, 1.0, S2, 1.0, S2, 1.0, S2, 1.0]
CIRCLE_MULTS = [3, 2, 2, 2, 3]
MARGIN = 1.0  # scales the v range's margin beyond the faces of cylinders and cones


# ---------------------------------------------------------------------------------------------------
# Reading and writing instances.

class Ref(str):
    """A reference #n."""


class Enum(str):
    """An enumeration .X. or a logical."""


class Raw(str):
    """A token written back as it was read: a number, $ or *."""


def tokenize_params(text, pos):
    """Parses the parameter list that opens at text[pos] == '('; returns (list, position after ')')."""
    assert text[pos] == "("
    pos += 1
    out = []
    n = len(text)
    while pos < n:
        c = text[pos]
        if c in " \t\r\n,":
            pos += 1
        elif c == ")":
            return out, pos + 1
        elif c == "(":
            sub, pos = tokenize_params(text, pos)
            out.append(sub)
        elif c == "'":
            end = pos + 1
            while True:
                if text[end] == "'":
                    if end + 1 < n and text[end + 1] == "'":
                        end += 2
                        continue
                    break
                end += 1
            out.append(text[pos:end + 1])
            pos = end + 1
        elif c == "#":
            m = re.compile(r"#\d+").match(text, pos)
            out.append(Ref(m.group(0)))
            pos = m.end()
        elif c == ".":
            end = text.index(".", pos + 1)
            if re.fullmatch(r"\.[A-Z_0-9]+", text[pos:end]):
                out.append(Enum(text[pos:end + 1]))
                pos = end + 1
            else:  # a number such as .5
                m = re.compile(r"[^,)\s]+").match(text, pos)
                out.append(Raw(m.group(0)))
                pos = m.end()
        elif c.isalpha() or c == "_":
            m = re.compile(r"[A-Za-z_0-9]+").match(text, pos)
            name = m.group(0)
            pos = m.end()
            while text[pos] in " \t\r\n":
                pos += 1
            sub, pos = tokenize_params(text, pos)
            out.append((name, sub))  # a typed parameter
        else:
            m = re.compile(r"[^,)\s]+").match(text, pos)
            out.append(Raw(m.group(0)))
            pos = m.end()
    raise ValueError("unclosed parameter list")


def write_params(items):
    parts = []
    for it in items:
        if isinstance(it, tuple):
            parts.append(it[0] + write_params(it[1]))
        elif isinstance(it, list):
            parts.append(write_params(it))
        elif isinstance(it, float):
            parts.append(num(it))
        else:
            parts.append(str(it))
    return "(" + ",".join(parts) + ")"


def num(x):
    if x == 0:
        return "0."
    s = repr(float(x))
    if "e" in s or "E" in s:
        mant, exp = s.lower().split("e")
        if "." not in mant:
            mant += "."
        return mant + "E" + exp
    return s


class Instance:
    def __init__(self, ident, body):
        self.id = ident
        self.body = body.strip()
        self.parts = None  # [(TYPE, params)], one part unless complex

    def parse(self):
        if self.parts is None:
            b = self.body
            if b.startswith("("):
                parts = []
                pos = 1
                while True:
                    while b[pos] in " \t\r\n":
                        pos += 1
                    if b[pos] == ")":
                        break
                    m = re.compile(r"[A-Za-z_0-9]+").match(b, pos)
                    pos = m.end()
                    while b[pos] in " \t\r\n":
                        pos += 1
                    params, pos = tokenize_params(b, pos)
                    parts.append((m.group(0).upper(), params))
                self.parts = parts
            else:
                m = re.match(r"([A-Za-z_0-9]+)\s*", b)
                params, _ = tokenize_params(b, m.end())
                self.parts = [(m.group(1).upper(), params)]
        return self.parts

    def type(self):
        p = self.parse()
        return p[0][0] if len(p) == 1 else None

    def params(self):
        return self.parse()[0][1]

    def part(self, name):
        for t, p in self.parse():
            if t == name:
                return p
        return None


def split_records(data):
    """Splits the DATA section's text into (id, body) pairs; strings may hold ';'."""
    records = []
    i = 0
    n = len(data)
    start = 0
    in_str = False
    in_comment = False
    while i < n:
        c = data[i]
        if in_comment:
            if data.startswith("*/", i):
                in_comment = False
                i += 1
        elif in_str:
            if c == "'":
                in_str = False
        elif c == "'":
            in_str = True
        elif data.startswith("/*", i):
            in_comment = True
            i += 1
        elif c == ";":
            rec = re.sub(r"/\*.*?\*/", "", data[start:i], flags=re.S).strip()
            start = i + 1
            m = re.match(r"#(\d+)\s*=\s*(.*)$", rec, re.S)
            if m:
                records.append((int(m.group(1)), m.group(2)))
        i += 1
    return records


# ---------------------------------------------------------------------------------------------------
# Geometry.

def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(dot(a, a))
    return mul(a, 1.0 / n)


class Model:
    def __init__(self, text):
        m = re.search(r"\bDATA\s*;", text)
        e = re.search(r"\bENDSEC\s*;", text[m.end():])
        self.head = text[:m.end()]
        self.tail = text[m.end() + e.start():]
        self.order = []
        self.inst = {}
        for ident, body in split_records(text[m.end():m.end() + e.start()]):
            self.order.append(ident)
            self.inst[ident] = Instance(ident, body)
        self.next_id = max(self.order) + 1
        self.added = []
        self.degrees = bool(re.search(r"CONVERSION_BASED_UNIT\s*\(\s*'DEGREES?'[^;]*PLANE_ANGLE_UNIT", text, re.I))

    def get(self, ref):
        return self.inst[int(ref[1:])]

    def add(self, body):
        ident = self.next_id
        self.next_id += 1
        self.inst[ident] = Instance(ident, body)
        self.added.append(ident)
        return Ref("#%d" % ident)

    def point(self, p):
        return self.add("CARTESIAN_POINT('',(%s,%s,%s))" % (num(p[0]), num(p[1]), num(p[2])))

    def coords(self, ref):
        c = self.get(ref).params()[1]
        v = [float(x) for x in c] + [0.0] * (3 - len(c))
        return tuple(v[:3])

    def frame(self, ref):
        """Origin and axes of an AXIS2_PLACEMENT_3D."""
        p = self.get(ref).params()
        origin = self.coords(p[1])
        z = unit(self.coords(p[2])) if isinstance(p[2], Ref) else (0.0, 0.0, 1.0)
        x = self.coords(p[3]) if len(p) > 3 and isinstance(p[3], Ref) else None
        if x is None or math.sqrt(dot(cross(z, x), cross(z, x))) < 1e-12:
            x = (1.0, 0.0, 0.0) if abs(z[0]) < 0.9 else (0.0, 1.0, 0.0)
        x = unit(sub(x, mul(z, dot(x, z))))
        return origin, x, cross(z, x), z

    def angle(self, raw):
        a = float(raw)
        return a * math.pi / 180.0 if self.degrees else a

    def write(self):
        out = [self.head, "\n"]
        for ident in self.order + self.added:
            out.append("#%d=%s;\n" % (ident, self.inst[ident].body))
        out.append(self.tail)
        return "".join(out)


# ---------------------------------------------------------------------------------------------------
# Extents of faces.

class Box:
    def __init__(self):
        self.lo = [math.inf] * 3
        self.hi = [-math.inf] * 3

    def add(self, p, r=0.0):
        rs = r if isinstance(r, list) else [r] * 3
        for k in range(3):
            self.lo[k] = min(self.lo[k], p[k] - rs[k])
            self.hi[k] = max(self.hi[k], p[k] + rs[k])

    def empty(self):
        return self.lo[0] > self.hi[0]

    def corners(self):
        for i in range(8):
            yield tuple(self.hi[k] if i >> k & 1 else self.lo[k] for k in range(3))

    def size(self):
        return math.sqrt(sum((self.hi[k] - self.lo[k]) ** 2 for k in range(3)))


def curve_extent(model, ref, box, depth=0):
    """Adds to box what bounds the curve's part that edges use (vertices are added apart)."""
    if depth > 8:
        return
    c = model.get(ref)
    t = c.type()
    if t is None:
        pts = c.part("B_SPLINE_CURVE")
        if pts:
            for q in pts[1]:
                box.add(model.coords(q))
        return
    p = c.params()
    if t in ("CIRCLE", "ELLIPSE"):
        r = max(float(x) for x in p[2:])
        if model.get(p[1]).type() != "AXIS2_PLACEMENT_3D":
            return
        o, _, _, z = model.frame(p[1])
        # The disc's extent along each axis: r times the sine of that axis to the circle's normal.
        box.add(o, [r * math.sqrt(max(0.0, 1.0 - z[k] * z[k])) for k in range(3)])
    elif t.startswith("B_SPLINE_CURVE") or t in ("BEZIER_CURVE", "QUASI_UNIFORM_CURVE", "UNIFORM_CURVE"):
        for q in p[2]:
            box.add(model.coords(q))
    elif t in ("SURFACE_CURVE", "SEAM_CURVE", "INTERSECTION_CURVE"):
        curve_extent(model, p[1], box, depth + 1)
    elif t == "TRIMMED_CURVE":
        curve_extent(model, p[1], box, depth + 1)
    elif t == "COMPOSITE_CURVE":
        for s in p[1]:
            curve_extent(model, model.get(s).params()[2], box, depth + 1)
    elif t == "POLYLINE":
        for q in p[1]:
            box.add(model.coords(q))


def vertex_point(model, ref):
    v = model.get(ref)
    return model.coords(v.params()[1]) if v.type() == "VERTEX_POINT" else None


def face_edges(model, face):
    """(EDGE_CURVE instance) for each edge of the face's loops, and the loops' lone vertices."""
    edges, vertices = [], []
    for b in face.params()[1]:
        loop = model.get(model.get(b).params()[1])
        if loop.type() == "EDGE_LOOP":
            for oe in loop.params()[1]:
                e = model.get(model.get(oe).params()[3])
                while e.type() == "ORIENTED_EDGE":
                    e = model.get(e.params()[3])
                edges.append(e)
        elif loop.type() == "VERTEX_LOOP":
            vertices.append(loop.params()[1])
    return edges, vertices


# ---------------------------------------------------------------------------------------------------
# Surfaces.

def plist(refs):
    return "(" + ",".join("(" + ",".join(row) + ")" for row in refs) + ")"


def wlist(ws):
    return "(" + ",".join("(" + ",".join(num(w) for w in row) + ")" for row in ws) + ")"


def nlist(xs):
    return "(" + ",".join(num(x) if isinstance(x, float) else str(x) for x in xs) + ")"


def circle_knots(unit_knots):
    return [0.0, 0.25, 0.5, 0.75, 1.0] if unit_knots else [0.0, math.pi / 2, math.pi, 1.5 * math.pi, 2 * math.pi]


def revolved(model, name, frame, profile, pweights, vmults, vknots, unit_knots):
    """The rational surface swept by the (radius, height) profile round the frame's axis."""
    o, x, y, z = frame
    refs, ws = [], []
    for (cx, cy), cw in zip(CIRCLE_POLES, CIRCLE_WEIGHTS):
        row, wrow = [], []
        for (r, h), pw in zip(profile, pweights):
            row.append(model.point(add(add(o, mul(add(mul(x, cx), mul(y, cy)), r)), mul(z, h))))
            wrow.append(cw * pw)
        refs.append(row)
        ws.append(wrow)
    vdeg = 1 if len(profile) == 2 else 2
    return ("(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,%d,%s,.UNSPECIFIED.,.T.,.F.,.F.) "
            "B_SPLINE_SURFACE_WITH_KNOTS(%s,%s,%s,%s,.UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() "
            "RATIONAL_B_SPLINE_SURFACE(%s) REPRESENTATION_ITEM(%s) SURFACE())" %
            (vdeg, plist(refs), nlist(CIRCLE_MULTS), nlist(vmults), nlist(circle_knots(unit_knots)),
             nlist(vknots), wlist(ws), name))


def axial_range(frame, box):
    o, _, _, z = frame
    vs = [dot(sub(c, o), z) for c in box.corners()]
    lo, hi = min(vs), max(vs)
    margin = MARGIN * (0.1 * (hi - lo) + 0.05 * box.size() + 1e-3)
    return lo - margin, hi + margin


def convert_surface(model, surf, box, verts, unit_knots):
    t = surf.type()
    if t is None:
        return None
    p = surf.params()
    name = p[0]
    if t == "PLANE":
        if box.empty():
            return None
        o, x, y, z = model.frame(p[1])
        us = [dot(sub(c, o), x) for c in box.corners()]
        vs = [dot(sub(c, o), y) for c in box.corners()]
        cu, cv = (min(us) + max(us)) / 2, (min(vs) + max(vs)) / 2
        h = 0.75 * max(max(us) - min(us), max(vs) - min(vs)) + 1e-3 * (1 + box.size())
        refs = [[model.point(add(o, add(mul(x, cu + su * h), mul(y, cv + sv * h)))) for sv in (-1, 1)]
                for su in (-1, 1)]
        return ("B_SPLINE_SURFACE_WITH_KNOTS(%s,1,1,%s,.PLANE_SURF.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),"
                ".UNSPECIFIED.)" % (name, plist(refs)))
    if t in ("CYLINDRICAL_SURFACE", "CONICAL_SURFACE"):
        if box.empty():
            return None
        frame = model.frame(p[1])
        r = float(p[2])
        slope = math.tan(model.angle(p[3])) if t == "CONICAL_SURFACE" else 0.0
        v0, v1 = axial_range(frame, box)
        if slope != 0.0:
            apex = -r / slope
            if v0 < apex < v1:  # stop at the apex, on the side of the face's vertices
                side = [dot(sub(q, frame[0]), frame[3]) for q in verts]
                if side and all(s >= apex - 1e-9 for s in side):
                    v0 = apex
                elif side and all(s <= apex + 1e-9 for s in side):
                    v1 = apex
        profile = [(r + v0 * slope, v0), (r + v1 * slope, v1)]
        return revolved(model, name, frame, profile, [1.0, 1.0], [2, 2], [v0, v1], unit_knots)
    if t == "SPHERICAL_SURFACE":
        frame = model.frame(p[1])
        r = float(p[2])
        profile = [(0.0, -r), (r, -r), (r, 0.0), (r, r), (0.0, r)]
        return revolved(model, name, frame, profile, [1, S2, 1, S2, 1], [3, 2, 3],
                        [-math.pi / 2, 0.0, math.pi / 2] if not unit_knots else [0.0, 0.5, 1.0], unit_knots)
    if t == "TOROIDAL_SURFACE":
        frame = model.frame(p[1])
        big, small = float(p[2]), float(p[3])
        profile = [(big + small * cx, small * cy) for cx, cy in CIRCLE_POLES]
        return revolved(model, name, frame, profile, CIRCLE_WEIGHTS, CIRCLE_MULTS, circle_knots(unit_knots),
                        unit_knots)
    return None


# ---------------------------------------------------------------------------------------------------
# Curves.

def line_on_edge(model, line, start, end):
    """A degree-1 B-spline over the part of the line between the edge's vertices, in its direction."""
    p = line.params()
    o = model.coords(p[1])
    d = unit(model.coords(model.get(p[2]).params()[1]))
    ta, tb = dot(sub(start, o), d), dot(sub(end, o), d)
    lo, hi = min(ta, tb), max(ta, tb)
    if hi - lo <= 0:
        return None
    a, b = model.point(add(o, mul(d, lo))), model.point(add(o, mul(d, hi)))
    return model.add("B_SPLINE_CURVE_WITH_KNOTS('',1,(%s,%s),.POLYLINE_FORM.,.F.,.F.,(2,2),(%s,%s),"
                     ".UNSPECIFIED.)" % (a, b, num(lo), num(hi)))


def conic_curve(model, conic, unit_knots):
    t = conic.type()
    p = conic.params()
    if model.get(p[1]).type() != "AXIS2_PLACEMENT_3D":
        return None
    o, x, y, _ = model.frame(p[1])
    a = float(p[2])
    b = float(p[3]) if t == "ELLIPSE" else a
    refs = [model.point(add(o, add(mul(x, a * cx), mul(y, b * cy)))) for cx, cy in CIRCLE_POLES]
    return ("(BOUNDED_CURVE() B_SPLINE_CURVE(2,(%s),.%s.,.T.,.F.) B_SPLINE_CURVE_WITH_KNOTS(%s,%s,"
            ".UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE(%s) "
            "REPRESENTATION_ITEM(%s))" %
            (",".join(refs), "CIRCULAR_ARC" if t == "CIRCLE" else "ELLIPTIC_ARC", nlist(CIRCLE_MULTS),
             nlist(circle_knots(unit_knots)), nlist(CIRCLE_WEIGHTS), p[0]))


def replace_param(inst, index, value):
    params = list(inst.params())
    params[index] = value
    inst.body = inst.type() + write_params(params)
    inst.parts = None


def convert(text, curves=False, unit_knots=False):
    model = Model(text)
    faces = [model.inst[i] for i in model.order if model.inst[i].type() == "ADVANCED_FACE"]
    boxes, verts = {}, {}
    for f in faces:
        s = f.params()[2]
        box = boxes.setdefault(s, Box())
        vs = verts.setdefault(s, [])
        edges, lone = face_edges(model, f)
        for e in edges:
            ep = e.params()
            for v in (ep[1], ep[2]):
                q = vertex_point(model, v)
                if q:
                    box.add(q)
                    vs.append(q)
            curve_extent(model, ep[3], box)
        for v in lone:
            q = vertex_point(model, v)
            if q:
                box.add(q)
                vs.append(q)
    converted = set()
    for s, box in boxes.items():
        surf = model.get(s)
        body = convert_surface(model, surf, box, verts[s], unit_knots)
        if body:
            surf.body = body
            surf.parts = None
            converted.add(s)

    def on_converted(pcurve_ref):
        if pcurve_ref in converted:
            return True
        pc = model.get(pcurve_ref)
        return pc.type() == "PCURVE" and pc.params()[1] in converted

    edge_curves = [model.inst[i] for i in model.order if model.inst[i].type() == "EDGE_CURVE"]
    for e in edge_curves:
        g = model.get(e.params()[3])
        if g.type() in ("SURFACE_CURVE", "SEAM_CURVE", "INTERSECTION_CURVE"):
            if any(on_converted(pc) for pc in g.params()[2] if isinstance(pc, Ref)):
                replace_param(e, 3, g.params()[1])
        elif g.type() == "PCURVE" and g.params()[1] in converted:
            print("warning: edge #%d lies on a rewritten surface by its pcurve alone; kept" % e.id,
                  file=sys.stderr)
    if curves:
        users = {}
        for i in model.order:
            inst = model.inst[i]
            for r in re.findall(r"#\d+", inst.body):
                users.setdefault(r, set()).add(inst.type())
        done = set()
        for e in edge_curves:
            ep = e.params()
            gref = ep[3]
            g = model.get(gref)
            holder = None
            if g.type() in ("SURFACE_CURVE", "SEAM_CURVE", "INTERSECTION_CURVE"):
                holder, gref = g, g.params()[1]
                g = model.get(gref)
            if g.type() == "LINE":
                a, b = vertex_point(model, ep[1]), vertex_point(model, ep[2])
                if not (a and b):
                    continue
                new = line_on_edge(model, g, a, b)
                if not new:
                    continue
                if holder:
                    params = list(holder.params())
                    params[1] = new
                    replace_param(e, 3, model.add(holder.type() + write_params(params)))
                else:
                    replace_param(e, 3, new)
            elif g.type() in ("CIRCLE", "ELLIPSE") and gref not in done:
                # Trims and pcurves may give the conic's own parameters: only rewrite conics that
                # nothing but edges and surface curves use.
                if users.get(gref, set()) - {"EDGE_CURVE", "SURFACE_CURVE", "SEAM_CURVE", "INTERSECTION_CURVE"}:
                    continue
                body = conic_curve(model, g, unit_knots)
                if body:
                    g.body = body
                    g.parts = None
                    done.add(gref)
    return model.write()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--curves", action="store_true", help="also rewrite lines, circles and ellipses of edges")
    ap.add_argument("--knots", choices=["angle", "unit"], default="angle")
    ap.add_argument("--margin", type=float, default=1.0,
                    help="scales the margin of cylinders' and cones' v range beyond their faces")
    a = ap.parse_args()
    global MARGIN
    MARGIN = a.margin
    with open(a.input, encoding="latin-1") as f:
        text = f.read()
    out = convert(text, a.curves, a.knots == "unit")
    with open(a.output, "w", encoding="latin-1") as f:
        f.write(out)


if __name__ == "__main__":
    main()
