#!/usr/bin/env python3
"""Writes STEP files again with the same curves and surfaces in the other entity forms CAD systems use,
and checks the sections.

    geom_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]

Each CAD system writes one surface or curve in its own form. Every variant below holds the same solid
as the file it is made from, one kind of rewrite per variant; the runs and the comparison of their
layer areas with the intact file's are those of solid_variants.py (rows, verdicts, summary table):

  revolve        cylinders, cones, spheres and tori as a surface_of_revolution of a line or circle
                 about their axis, parametrised as before (pcurves stay valid); a sphere's circle
                 trimmed to the half from pole to pole (a cone's line through its apex and the circle
                 of a torus whose tube is wider than its ring cross the axis inside their range);
  extrude        planes and cylinders as a surface_of_linear_extrusion of a line or circle;
  trim-param     lines, circles and ellipses of edges wrapped in a trimmed_curve trimmed by parameter
                 between the edge's vertices, in the basis curve's sense;
  trim-param-rev the same run against the basis curve (sense_agreement false), the edge's same_sense
                 flipped to match;
  trim-point     trimmed by the vertices' points (open edges; closed ones stay as they are);
  trim-point-rev the same against the basis curve;
  composite      circles of edges as a composite_curve of two trimmed halves;
  face-flip      faces on analytic surfaces with their surface's normal the other way (planes: the
                 axis reversed; the other kinds: a surface_of_revolution about the reversed axis) and
                 the face's same_sense flipped; pcurves on the old surfaces dropped;
  edge-flip      lines, circles and ellipses of edges run the other way (direction or axis reversed)
                 with the edge's same_sense flipped;
  rect-trim      analytic surfaces of faces inside a rectangular_trimmed_surface covering the face;
  offset-0       every surface of a face inside an offset_surface of distance 0;
  offset-d       planes moved by -d along their normal, spheres and cylinders of radius r - d, inside
                 an offset_surface of distance d;
  plain-curves   surface curves and seam curves of edges replaced by their 3D curve;
  pcurves        lines of edges on planes as a surface_curve with a pcurve (a 2D line) on each plane;
  vertex-on-curve vertices of edges on lines, circles and ellipses given as a point_on_curve of that curve
                 at the vertex's parameter (angles in the file's unit);
  vertex-on-polyline vertices of edges given as a point_on_curve at 2 on a polyline whose second point
                 is the vertex's (a polyline's parameter counts its points from 1);
  offset-curve   circles of edges (radius r) as an offset_curve_3d by r/2 of the circle of radius r/2,
                 ref_direction the circle's axis;
  brep-voids     manifold_solid_brep as brep_with_voids with an empty list of voids;
  face-surface   advanced_face written as face_surface;
  open-shell     closed_shell written as open_shell (closed all the same); the reader names each
                 one where a closed shell belongs, so the verdict is 'MSGS' when the areas agree.

A variant that changes nothing in a file is 'n/a'. The exit status is 1 when a verdict is not 'same',
'refused' or 'n/a'.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
import solid_variants as sv  # noqa: E402
from p21_variants import tokens  # noqa: E402
from solid_variants import NotApplicable, Typed, num, parse_body, ref, refs_in  # noqa: E402

KINDS = ["revolve", "extrude", "trim-param", "trim-param-rev", "trim-point", "trim-point-rev", "composite",
         "face-flip", "edge-flip", "rect-trim", "offset-0", "offset-d", "plain-curves", "pcurves",
         "vertex-on-curve", "vertex-on-polyline", "offset-curve", "brep-voids", "face-surface", "open-shell"]
ANALYTIC = ("PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "SPHERICAL_SURFACE", "TOROIDAL_SURFACE")
CONICS = ("LINE", "CIRCLE", "ELLIPSE")
FACES = ("ADVANCED_FACE", "FACE_SURFACE")
OFFSET_MM = 1.0


# ---- vectors ----

def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def mul(a, k):
    return tuple(x * k for x in a)


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(dot(a, a))
    return mul(a, 1.0 / n)


def txt(x):
    return sv.real(x)[1]


def coords(a):
    return "(" + ",".join(txt(x) for x in a) + ")"


# ---- a file's geometry ----

class Geom:
    def __init__(self, step):
        self.s = step
        self.angle = self.radians_per_angle_unit()

    def only(self, eid, name):
        """The body of a simple instance of that type, or None (complex instances are left alone)."""
        b = self.s.inst.get(eid)
        return b if isinstance(b, Typed) and b.name == name else None

    def kind(self, eid):
        b = self.s.inst.get(eid)
        return b.name if isinstance(b, Typed) else None

    def replace(self, eid, text):
        self.s.inst[eid] = parse_body(tokens(text))

    def add(self, text):
        return self.s.add(text)

    def point(self, eid):
        return tuple(num(a) for a in self.s.part(eid, "CARTESIAN_POINT").args[1])

    def direction(self, eid):
        return unit(tuple(num(a) for a in self.s.part(eid, "DIRECTION").args[1]))

    def frame(self, eid):
        """(origin, x, y, z) of an axis2_placement_3d; the defaults of absent axes as the standard gives."""
        p = self.only(eid, "AXIS2_PLACEMENT_3D")
        if p is None or len(p.args) != 4:
            raise NotApplicable(f"#{eid} is not an axis2_placement_3d")
        o = self.point(ref(p.args[1]))
        z = self.direction(ref(p.args[2])) if ref(p.args[2]) else (0.0, 0.0, 1.0)
        if ref(p.args[3]):
            v = self.direction(ref(p.args[3]))
        else:
            v = (0.0, 1.0, 0.0) if abs(abs(z[0]) - 1.0) < 1e-12 else (1.0, 0.0, 0.0)
        x = unit(sub(v, mul(z, dot(v, z))))
        return o, x, cross(z, x), z

    def new_frame(self, o, z, x):
        po = self.add(f"CARTESIAN_POINT('',{coords(o)})")
        dz = self.add(f"DIRECTION('',{coords(z)})")
        dx = self.add(f"DIRECTION('',{coords(x)})")
        return self.add(f"AXIS2_PLACEMENT_3D('',#{po},#{dz},#{dx})")

    def new_vector(self, d, magnitude=1.0):
        dd = self.add(f"DIRECTION('',{coords(d)})")
        return self.add(f"VECTOR('',#{dd},{txt(magnitude)})")

    def new_line(self, p, d, magnitude=1.0):
        pp = self.add(f"CARTESIAN_POINT('',{coords(p)})")
        return self.add(f"LINE('',#{pp},#{self.new_vector(d, magnitude)})")

    def radians_per_angle_unit(self):
        s = self.s
        found = set()
        for eid in s.of_type("GLOBAL_UNIT_ASSIGNED_CONTEXT"):
            for u in s.part(eid, "GLOBAL_UNIT_ASSIGNED_CONTEXT").args[0]:
                names = s.names(ref(u))
                if "PLANE_ANGLE_UNIT" not in names:
                    continue
                si = s.part(ref(u), "SI_UNIT")
                cb = s.part(ref(u), "CONVERSION_BASED_UNIT")
                if si and si.args[1][1].upper() == ".RADIAN." and si.args[0][1] == "$":
                    found.add(1.0)
                elif cb:
                    m = next(p for p in s.parts(ref(cb.args[1])) if p.name.endswith("MEASURE_WITH_UNIT"))
                    v = m.args[0]
                    found.add(round(num(v.args[0] if isinstance(v, Typed) else v), 12))
                else:
                    raise NotApplicable(f"plane angle unit #{ref(u)} unknown")
        if len(found) > 1:
            raise NotApplicable("the contexts' plane angle units differ")
        return found.pop() if found else 1.0

    def vertex(self, eid):
        return self.point(ref(self.s.part(eid, "VERTEX_POINT").args[1]))

    def curve_param(self, cid, p):
        """The parameter of a point on a line, circle or ellipse (angles in the file's unit)."""
        c = self.s.inst[cid]
        if c.name == "LINE":
            base = self.point(ref(c.args[1]))
            v = self.s.part(ref(c.args[2]), "VECTOR")
            return dot(sub(p, base), self.direction(ref(v.args[1]))) / num(v.args[2])
        o, x, y, _ = self.frame(ref(c.args[1]))
        a, b = (num(c.args[2]), num(c.args[2])) if c.name == "CIRCLE" else (num(c.args[2]), num(c.args[3]))
        d = sub(p, o)
        return math.atan2(dot(d, y) / b, dot(d, x) / a) / self.angle

    def edge_range(self, eid):
        """(start, end) parameters of an edge's plain curve in the curve's own direction, end > start."""
        e = self.s.inst[eid]
        cid = self.conic(eid)
        a, b = self.vertex(ref(e.args[1])), self.vertex(ref(e.args[2]))
        if e.args[4][1].upper() == ".F.":
            a, b = b, a
        t0, t1 = self.curve_param(cid, a), self.curve_param(cid, b)
        if self.kind(cid) != "LINE":
            turn = 2 * math.pi / self.angle
            t1 = t0 + ((t1 - t0) % turn)
            if t1 - t0 < 1e-9 * turn or ref(e.args[1]) == ref(e.args[2]):
                t1 = t0 + turn
        return t0, t1

    def conic(self, eid):
        """The 3D curve of an edge, inside its surface curve where it has one."""
        cid = ref(self.s.inst[eid].args[3])
        if self.kind(cid) in ("SURFACE_CURVE", "SEAM_CURVE"):
            return ref(self.s.inst[cid].args[1])
        return cid

    def set_curve(self, eid, new):
        """Gives an edge another 3D curve, in a copy of its surface curve where it has one."""
        edge = self.s.inst[eid]
        cid = ref(edge.args[3])
        if self.kind(cid) in ("SURFACE_CURVE", "SEAM_CURVE"):
            sc = self.s.inst[cid]
            rest = ",".join(sv.text_of(a) for a in sc.args[2:])
            new = self.add(f"{sc.name}({sv.text_of(sc.args[0])},#{new},{rest})")
        edge.args[3] = ("name", f"#{new}")

    def plain_edges(self, kinds=CONICS):
        """Simple edge_curves whose 3D curve is a simple curve of those kinds."""
        return [e for e in self.s.of_type("EDGE_CURVE") if self.only(e, "EDGE_CURVE")
                and self.kind(self.conic(e)) in kinds]

    def faces(self):
        return [e for e in self.s.order if self.kind(e) in FACES]

    def face_vertices(self, fid):
        """The points of the vertices on a face's bounds."""
        out = []
        for b in refs_in(self.s.inst[fid].args[1]):
            loop = self.s.inst[ref(self.s.inst[b].args[1])]
            if loop.name == "EDGE_LOOP":
                for oe in refs_in(loop.args[1]):
                    edge = self.s.inst[ref(self.s.inst[oe].args[3])]
                    out += [self.vertex(ref(edge.args[1])), self.vertex(ref(edge.args[2]))]
            elif loop.name == "VERTEX_LOOP":
                out.append(self.vertex(ref(loop.args[1])))
        return out

    def diagonal(self):
        pts = [self.vertex(e) for e in self.s.order if self.kind(e) == "VERTEX_POINT"]
        if not pts:
            raise NotApplicable("no vertex points")
        return math.dist([min(p[i] for p in pts) for i in range(3)], [max(p[i] for p in pts) for i in range(3)])

    def mm_per_unit(self):
        return sv.file_mm_per_unit(self.s)

    def drop_pcurves_on(self, surfaces):
        """Edges whose surface curve has a pcurve on one of the surfaces keep only their 3D curve."""
        for e in self.s.of_type("EDGE_CURVE"):
            edge = self.only(e, "EDGE_CURVE")
            g = self.s.inst.get(ref(edge.args[3])) if edge else None
            if isinstance(g, Typed) and g.name in ("SURFACE_CURVE", "SEAM_CURVE") and any(
                    self.kind(ref(pc)) == "PCURVE" and ref(self.s.inst[ref(pc)].args[1]) in surfaces
                    for pc in g.args[2]):
                edge.args[3] = g.args[1]


# ---- 1: swept surfaces ----

def profile(g, eid, reverse=False):
    """(profile curve, axis origin, axis direction) sweeping an analytic surface of revolution."""
    s = g.s.inst[eid]
    o, x, y, z = g.frame(ref(s.args[1]))
    if s.name == "CYLINDRICAL_SURFACE":
        curve = g.new_line(add(o, mul(x, num(s.args[2]))), z)
    elif s.name == "CONICAL_SURFACE":
        t = math.tan(num(s.args[3]) * g.angle)
        curve = g.new_line(add(o, mul(x, num(s.args[2]))), unit(add(mul(x, t), z)), math.sqrt(1 + t * t))
    elif s.name in ("SPHERICAL_SURFACE", "TOROIDAL_SURFACE"):
        major, minor = (0.0, num(s.args[2])) if s.name == "SPHERICAL_SURFACE" else (num(s.args[2]), num(s.args[3]))
        # In the plane of x and z, so that its parameter is the surface's v.
        curve = g.add(f"CIRCLE('',#{g.new_frame(add(o, mul(x, major)), mul(y, -1.0), x)},{txt(minor)})")
        if s.name == "SPHERICAL_SURFACE":
            # The half from pole to pole: the whole circle would go round the sphere twice.
            quarter = 0.5 * math.pi / g.angle
            poles = [g.add(f"CARTESIAN_POINT('',{coords(add(o, mul(z, k * minor)))})") for k in (-1.0, 1.0)]
            curve = g.add(f"TRIMMED_CURVE('',#{curve},(#{poles[0]},PARAMETER_VALUE({txt(-quarter)})),"
                          f"(#{poles[1]},PARAMETER_VALUE({txt(quarter)})),.T.,.PARAMETER.)")
    else:
        return None
    return curve, o, mul(z, -1.0) if reverse else z


def revolution(g, eid, reverse=False):
    p = profile(g, eid, reverse)
    if p is None:
        return None
    curve, o, z = p
    po = g.add(f"CARTESIAN_POINT('',{coords(o)})")
    dz = g.add(f"DIRECTION('',{coords(z)})")
    a1 = g.add(f"AXIS1_PLACEMENT('',#{po},#{dz})")
    return f"SURFACE_OF_REVOLUTION('',#{curve},#{a1})"


def face_surfaces(g):
    """The surfaces of faces, in file order (other users of a plane, such as clipping planes, stay)."""
    used = {ref(g.s.inst[f].args[2]) for f in g.faces()}
    return [e for e in g.s.order if e in used]


def revolve(g):
    n = 0
    for eid in face_surfaces(g):
        if g.kind(eid) in ANALYTIC[1:]:
            rev = revolution(g, eid)
            if rev:
                g.replace(eid, rev)
                n += 1
    return n


def extrude(g):
    n = 0
    for eid in face_surfaces(g):
        kind = g.kind(eid)
        if kind not in ("PLANE", "CYLINDRICAL_SURFACE"):
            continue
        s = g.s.inst[eid]
        o, x, y, z = g.frame(ref(s.args[1]))
        if kind == "PLANE":
            curve, axis = g.new_line(o, x), y
        else:
            curve, axis = g.add(f"CIRCLE('',{sv.text_of(s.args[1])},{txt(num(s.args[2]))})"), z
        g.replace(eid, f"SURFACE_OF_LINEAR_EXTRUSION('',#{curve},#{g.new_vector(axis)})")
        n += 1
    return n


# ---- 2: trimmed and composite curves ----

def trimmed(g, cid, t0, t1, sense, by_point=None):
    if by_point:
        a, b = by_point
        trims = f"(#{g.add(f'CARTESIAN_POINT({chr(39)}{chr(39)},{coords(a)})')}),"
        trims += f"(#{g.add(f'CARTESIAN_POINT({chr(39)}{chr(39)},{coords(b)})')})"
        master = ".CARTESIAN."
    else:
        trims = f"(PARAMETER_VALUE({txt(t0)})),(PARAMETER_VALUE({txt(t1)}))"
        master = ".PARAMETER."
    return g.add(f"TRIMMED_CURVE('',#{cid},{trims},{'.T.' if sense else '.F.'},{master})")


def trim(g, by_point, reverse):
    n = 0
    for e in g.plain_edges():
        edge = g.s.inst[e]
        cid = g.conic(e)
        t0, t1 = g.edge_range(e)
        ends = None
        if by_point:
            a, b = g.vertex(ref(edge.args[1])), g.vertex(ref(edge.args[2]))
            if ref(edge.args[1]) == ref(edge.args[2]) or math.dist(a, b) < 1e-9:
                continue
            if edge.args[4][1].upper() == ".F.":
                a, b = b, a
            ends = (b, a) if reverse else (a, b)
        g.set_curve(e, trimmed(g, cid, t1, t0, False, ends) if reverse else trimmed(g, cid, t0, t1, True, ends))
        if reverse:
            edge.args[4] = ("enum", ".F." if edge.args[4][1].upper() == ".T." else ".T.")
        n += 1
    return n


def composite(g):
    n = 0
    for e in g.plain_edges(("CIRCLE",)):
        cid = g.conic(e)
        t0, t1 = g.edge_range(e)
        m = 0.5 * (t0 + t1)
        segs = [g.add(f"COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#{trimmed(g, cid, a, b, True)})")
                for a, b in ((t0, m), (m, t1))]
        g.set_curve(e, g.add(f"COMPOSITE_CURVE('',(#{segs[0]},#{segs[1]}),.F.)"))
        n += 1
    return n


# ---- 3: the other sense ----

def flip(v):
    return ("enum", ".F." if v[1].upper() == ".T." else ".T.")


def face_flip(g):
    flipped = set()
    for f in g.faces():
        face = g.s.inst[f]
        sid = ref(face.args[2])
        kind = g.kind(sid)
        if kind not in ANALYTIC:
            continue
        if kind == "PLANE":
            o, x, _, z = g.frame(ref(g.s.inst[sid].args[1]))
            new = g.add(f"PLANE('',#{g.new_frame(o, mul(z, -1.0), x)})")
        else:
            rev = revolution(g, sid, reverse=True)
            if not rev:
                continue
            new = g.add(rev)
        face.args[2] = ("name", f"#{new}")
        face.args[3] = flip(face.args[3])
        flipped.add(sid)
    g.drop_pcurves_on(flipped)
    return len(flipped)


def edge_flip(g):
    n = 0
    for e in g.plain_edges():
        edge = g.s.inst[e]
        c = g.s.inst[g.conic(e)]
        if c.name == "LINE":
            v = g.s.part(ref(c.args[2]), "VECTOR")
            d = mul(g.direction(ref(v.args[1])), -1.0)
            new = g.add(f"LINE('',{sv.text_of(c.args[1])},#{g.new_vector(d, num(v.args[2]))})")
        else:
            o, x, _, z = g.frame(ref(c.args[1]))
            rest = ",".join(sv.text_of(a) for a in c.args[2:])
            new = g.add(f"{c.name}('',#{g.new_frame(o, mul(z, -1.0), x)},{rest})")
        edge.args[3] = ("name", f"#{new}")  # pcurves would run the old way: dropped
        edge.args[4] = flip(edge.args[4])
        n += 1
    return n


# ---- 4: trimmed and offset surfaces ----

def rect_trim(g):
    diag = g.diagonal()
    turn = 2 * math.pi / g.angle
    ranges = {}
    for f in g.faces():
        sid = ref(g.s.inst[f].args[2])
        kind = g.kind(sid)
        if kind not in ANALYTIC:
            continue
        s = g.s.inst[sid]
        o, x, y, z = g.frame(ref(s.args[1]))
        pts = g.face_vertices(f)
        uv = ranges.setdefault(sid, [math.inf, -math.inf, math.inf, -math.inf])
        for p in pts:
            d = sub(p, o)
            u, v = (dot(d, x), dot(d, y)) if kind == "PLANE" else (0.0, dot(d, z))
            uv[:] = [min(uv[0], u), max(uv[1], u), min(uv[2], v), max(uv[3], v)]
    for sid, (u0, u1, v0, v1) in ranges.items():
        s = g.s.inst[sid]
        kind = s.name
        if kind == "PLANE":
            u0, u1, v0, v1 = u0 - diag, u1 + diag, v0 - diag, v1 + diag
        elif kind == "CYLINDRICAL_SURFACE":
            u0, u1, v0, v1 = 0.0, turn, v0 - diag, v1 + diag
        elif kind == "CONICAL_SURFACE":
            t = math.tan(num(s.args[3]) * g.angle)
            apex = -num(s.args[2]) / t if t else -math.inf
            lo = max(v0 - diag, 0.5 * (v0 + apex)) if apex < v0 else v0 - diag
            hi = min(v1 + diag, 0.5 * (v1 + apex)) if apex > v1 else v1 + diag
            u0, u1, v0, v1 = 0.0, turn, lo, hi
        elif kind == "SPHERICAL_SURFACE":
            u0, u1, v0, v1 = 0.0, turn, -turn / 4, turn / 4
        else:
            u0, u1, v0, v1 = 0.0, turn, 0.0, turn
        trimmed_surface = g.add(f"RECTANGULAR_TRIMMED_SURFACE('',#{sid},{txt(u0)},{txt(u1)},{txt(v0)},{txt(v1)},.T.,.T.)")
        for f in g.faces():
            if ref(g.s.inst[f].args[2]) == sid:
                g.s.inst[f].args[2] = ("name", f"#{trimmed_surface}")
    return len(ranges)


def offset(g, distance):
    n = 0
    wrapped = {}
    d_file = OFFSET_MM / g.mm_per_unit() if distance else 0.0
    for f in g.faces():
        face = g.s.inst[f]
        sid = ref(face.args[2])
        if sid not in wrapped:
            base, d = sid, 0.0
            if distance:
                s = g.s.inst[sid]
                kind = g.kind(sid)
                if kind == "PLANE":
                    o, x, _, z = g.frame(ref(s.args[1]))
                    d = d_file
                    base = g.add(f"PLANE('',#{g.new_frame(sub(o, mul(z, d)), z, x)})")
                elif kind in ("SPHERICAL_SURFACE", "CYLINDRICAL_SURFACE"):
                    d = min(d_file, 0.25 * num(s.args[2]))
                    base = g.add(f"{kind}('',{sv.text_of(s.args[1])},{txt(num(s.args[2]) - d)})")
                else:
                    wrapped[sid] = None
                    continue
            wrapped[sid] = g.add(f"OFFSET_SURFACE('',#{base},{txt(d)},.F.)")
            n += 1
        if wrapped[sid] is not None:
            face.args[2] = ("name", f"#{wrapped[sid]}")
    if distance:
        g.drop_pcurves_on({s for s, w in wrapped.items() if w is not None})
    return n


# ---- 5: surface curves and plain curves ----

def plain_curves(g):
    n = 0
    for e in g.s.of_type("EDGE_CURVE"):
        edge = g.only(e, "EDGE_CURVE")
        c = g.s.inst.get(ref(edge.args[3])) if edge else None
        if isinstance(c, Typed) and c.name in ("SURFACE_CURVE", "SEAM_CURVE"):
            edge.args[3] = c.args[1]
            n += 1
    return n


def edge_faces(g):
    """Each edge's faces (by their surface), from the faces' loops."""
    out = {}
    for f in g.faces():
        for b in refs_in(g.s.inst[f].args[1]):
            loop = g.s.inst[ref(g.s.inst[b].args[1])]
            if loop.name == "EDGE_LOOP":
                for oe in refs_in(loop.args[1]):
                    out.setdefault(ref(g.s.inst[oe].args[3]), []).append(f)
    return out


def parameter_context(g):
    return g.add("(GEOMETRIC_REPRESENTATION_CONTEXT(2)PARAMETRIC_REPRESENTATION_CONTEXT()"
                 "REPRESENTATION_CONTEXT('2D SPACE',''))")


def pcurves(g):
    n = 0
    ctx = None
    faces_of = edge_faces(g)
    for e in g.plain_edges(("LINE",)):
        edge = g.s.inst[e]
        line = g.s.inst[ref(edge.args[3])]
        if line.name != "LINE":
            continue  # a surface curve already
        planes = sorted({ref(g.s.inst[f].args[2]) for f in faces_of.get(e, [])
                         if g.kind(ref(g.s.inst[f].args[2])) == "PLANE"})
        if not planes:
            continue
        ctx = ctx or parameter_context(g)
        p = g.point(ref(line.args[1]))
        v = g.s.part(ref(line.args[2]), "VECTOR")
        d = g.direction(ref(v.args[1]))
        pcs = []
        for sid in planes[:2]:
            o, x, y, _ = g.frame(ref(g.s.inst[sid].args[1]))
            q = sub(p, o)
            d2 = (dot(d, x), dot(d, y))
            p2 = g.add(f"CARTESIAN_POINT('',{coords((dot(q, x), dot(q, y)))})")
            dd = g.add(f"DIRECTION('',{coords(d2)})")
            v2 = g.add(f"VECTOR('',#{dd},{txt(num(v.args[2]) * math.hypot(*d2))})")
            l2 = g.add(f"LINE('',#{p2},#{v2})")
            rep = g.add(f"DEFINITIONAL_REPRESENTATION('',(#{l2}),#{ctx})")
            pcs.append(g.add(f"PCURVE('',#{sid},#{rep})"))
        sc = g.add(f"SURFACE_CURVE('',#{ref(edge.args[3])},({','.join(f'#{p}' for p in pcs)}),.CURVE_3D.)")
        edge.args[3] = ("name", f"#{sc}")
        n += 1
    return n


def place_vertices(g, point_on):
    """Writes each plain edge's end vertices once as the point entity point_on(edge, vertex) gives."""
    n = 0
    placed = set()
    for e in g.plain_edges():
        edge = g.s.inst[e]
        for k in (1, 2):
            vid = ref(edge.args[k])
            if vid in placed or g.only(vid, "VERTEX_POINT") is None:
                continue
            try:
                pid = point_on(e, vid)
            except NotApplicable:
                continue
            g.s.inst[vid].args[1] = ("name", f"#{pid}")
            placed.add(vid)
            n += 1
    return n


def vertices_on_curves(g):
    def on_edge_curve(e, vid):
        cid = g.conic(e)
        return g.add(f"POINT_ON_CURVE('',#{cid},{txt(g.curve_param(cid, g.vertex(vid)))})")

    return place_vertices(g, on_edge_curve)


def vertices_on_polylines(g):
    def on_polyline_through(e, vid):
        p = g.vertex(vid)
        ends = [g.add(f"CARTESIAN_POINT('',{coords(add(p, d))})") for d in ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0))]
        mid = g.add(f"CARTESIAN_POINT('',{coords(p)})")
        line = g.add(f"POLYLINE('',(#{ends[0]},#{mid},#{ends[1]}))")
        return g.add(f"POINT_ON_CURVE('',#{line},2.)")

    return place_vertices(g, on_polyline_through)


def offset_curves(g):
    n = 0
    made = {}
    for e in g.plain_edges(("CIRCLE",)):
        cid = g.conic(e)
        if cid not in made:
            c = g.s.inst[cid]
            try:
                z = g.frame(ref(c.args[1]))[3]
            except NotApplicable:
                continue
            half = num(c.args[2]) / 2
            inner = g.add(f"CIRCLE('',#{ref(c.args[1])},{txt(half)})")
            dz = g.add(f"DIRECTION('',{coords(z)})")
            made[cid] = g.add(f"OFFSET_CURVE_3D('',#{inner},{txt(half)},.F.,#{dz})")
        g.set_curve(e, made[cid])
        n += 1
    return n


# ---- 6: shells and faces ----

def retype(g, old, new, extra=""):
    n = 0
    for eid in g.s.order:
        b = g.only(eid, old)
        if b is not None:
            g.replace(eid, f"{new}({','.join(sv.text_of(a) for a in b.args)}{extra})")
            n += 1
    return n


MAKERS = {
    "revolve": revolve,
    "extrude": extrude,
    "trim-param": lambda g: trim(g, False, False),
    "trim-param-rev": lambda g: trim(g, False, True),
    "trim-point": lambda g: trim(g, True, False),
    "trim-point-rev": lambda g: trim(g, True, True),
    "composite": composite,
    "face-flip": face_flip,
    "edge-flip": edge_flip,
    "rect-trim": rect_trim,
    "offset-0": lambda g: offset(g, False),
    "offset-d": lambda g: offset(g, True),
    "plain-curves": plain_curves,
    "pcurves": pcurves,
    "vertex-on-curve": vertices_on_curves,
    "vertex-on-polyline": vertices_on_polylines,
    "offset-curve": offset_curves,
    "brep-voids": lambda g: retype(g, "MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS", ",()"),
    "face-surface": lambda g: retype(g, "ADVANCED_FACE", "FACE_SURFACE"),
    "open-shell": lambda g: retype(g, "CLOSED_SHELL", "OPEN_SHELL"),
}


def variant(text, kind, shape_id):
    """(file text, area factor, z shift in mm) of one variant."""
    step = sv.Step(text)
    if not MAKERS[kind](Geom(step)):
        raise NotApplicable("nothing of this kind in the file")
    return step.text(), 1.0, 0.0


if __name__ == "__main__":
    sys.exit(sv.main(KINDS, variant))
