#!/usr/bin/env python3
"""Writes STEP files again with the same solid in the other topologies CAD systems lay out, and checks
the sections.

    topo_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]

Writers split, share and order a solid's edges and faces each their own way. Every variant below holds
the same solid as the file it is made from; the runs and the comparison of their layer areas with the
intact file's are those of solid_variants.py (rows, verdicts, summary table):

  edge-split     every edge on a line, circle, ellipse or B-spline curve split at a point half way
                 along it into two edges on the same curve, with a new vertex, in every loop using it;
  loop-rotate    every edge loop's list starting at its second edge;
  loop-reverse   every edge loop written the other way round: its edges in reverse order, each
                 oriented edge's orientation flipped and the face bound's orientation flipped, so
                 that the bound means the same;
  face-split     every cylindrical and conical face bounded by two full circles (with or without a
                 seam edge) split into two half faces along the ruling through the circles' vertex
                 and the opposite one: each circle split opposite its vertex, two new line edges
                 along the surface, the seam edge dropped;
  unshared       every face with its own edges, curves and vertices: coincident copies, nothing shared
                 between faces (as in files converted from surface formats);
  dup-vertices   every edge with its own vertex_point objects at its ends' coordinates;
  surface-model  each manifold solid's shells (outer and voids) in a shell_based_surface_model, its
                 representation a manifold_surface_shape_representation.

A variant that changes nothing in a file is 'n/a'. The exit status is 1 when a verdict is not 'same',
'refused' or 'n/a'.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
import geom_variants as gv  # noqa: E402
import solid_variants as sv  # noqa: E402
from geom_variants import add, coords, cross, dot, mul, sub, unit  # noqa: E402
from solid_variants import NotApplicable, Typed, ref, refs_in  # noqa: E402
from spline_variants import domain, lerp, read_spline  # noqa: E402

KINDS = ["edge-split", "loop-rotate", "loop-reverse", "face-split", "unshared", "dup-vertices", "surface-model"]
BOUNDS = ("FACE_BOUND", "FACE_OUTER_BOUND")
SAMPLES = 64


def name(v):
    return ("name", f"#{v}")


def is_true(v):
    return v[1].upper() == ".T."


def flag(b):
    return ".T." if b else ".F."


# ---- a file's loops ----

class Topo(gv.Geom):
    def edge_loops(self):
        return [e for e in self.s.order if self.kind(e) == "EDGE_LOOP"]

    def face_bounds(self, fid):
        """(bound id, its loop id) of a face, for simple bounds with an edge loop."""
        out = []
        for b in refs_in(self.s.inst[fid].args[1]):
            if self.kind(b) in BOUNDS and self.kind(ref(self.s.inst[b].args[1])) == "EDGE_LOOP":
                out.append((b, ref(self.s.inst[b].args[1])))
        return out

    def oriented(self, loop):
        """(edge id, orientation) of each simple oriented edge of a loop; None where one is not simple."""
        out = []
        for oe in refs_in(self.s.inst[loop].args[1]):
            o = self.only(oe, "ORIENTED_EDGE")
            if o is None or self.kind(ref(o.args[3])) != "EDGE_CURVE":
                return None
            out.append((ref(o.args[3]), is_true(o.args[4])))
        return out

    def new_oriented(self, edge, forward):
        return self.add(f"ORIENTED_EDGE('',*,*,#{edge},{flag(forward)})")

    def new_vertex(self, p):
        return self.add(f"VERTEX_POINT('',#{self.add(f'CARTESIAN_POINT({chr(39)}{chr(39)},{coords(p)})')})")

    def split_in_loops(self, pieces):
        """Every use of an edge in `pieces` (edge -> its new edges in the edge's direction) replaced by
        the new edges, in the use's orientation; the number of loops changed."""
        n = 0
        for loop in self.edge_loops():
            uses = list(refs_in(self.s.inst[loop].args[1]))
            out, changed = [], False
            for oe in uses:
                o = self.only(oe, "ORIENTED_EDGE")
                edge = ref(o.args[3]) if o else None
                if edge not in pieces:
                    out.append(oe)
                    continue
                forward = is_true(o.args[4])
                out += [self.new_oriented(p, forward) for p in (pieces[edge] if forward else pieces[edge][::-1])]
                changed = True
            if changed:
                self.s.inst[loop].args[1] = [name(e) for e in out]
                n += 1
        return n


# ---- points along an edge's curve ----

def deboor(p, knots, poles, t):
    """The homogeneous point of a spline at t."""
    n = len(poles)
    k = max(i for i in range(p, n) if knots[i] <= t)
    d = [poles[j + k - p] for j in range(p + 1)]
    for r in range(1, p + 1):
        for j in range(p, r - 1, -1):
            lo, hi = knots[j + k - p], knots[j + 1 + k - r]
            d[j] = lerp(d[j - 1], d[j], (t - lo) / (hi - lo) if hi > lo else 0.0)
    return d[p]


def spline_point(s, t):
    h = deboor(s.degs[0], s.knots[0], s.poles, t)
    return tuple(x / h[-1] for x in h[:-1])


def nearest_param(s, p, lo, hi):
    """The parameter of the point of a spline nearest p: sampled, then narrowed by golden sections."""
    ts = [lo + (hi - lo) * i / SAMPLES for i in range(SAMPLES + 1)]
    i = min(range(len(ts)), key=lambda i: math.dist(spline_point(s, ts[i]), p))
    a, b = ts[max(i - 1, 0)], ts[min(i + 1, SAMPLES)]
    r = (math.sqrt(5) - 1) / 2
    for _ in range(60):
        c, d = b - r * (b - a), a + r * (b - a)
        if math.dist(spline_point(s, c), p) < math.dist(spline_point(s, d), p):
            b = d
        else:
            a = c
    return 0.5 * (a + b)


def conic_point(g, cid, t):
    c = g.s.inst[cid]
    if c.name == "LINE":
        v = g.s.part(ref(c.args[2]), "VECTOR")
        return add(g.point(ref(c.args[1])), mul(g.direction(ref(v.args[1])), t * sv.num(v.args[2])))
    o, x, y, _ = g.frame(ref(c.args[1]))
    a = sv.num(c.args[2])
    b = a if c.name == "CIRCLE" else sv.num(c.args[3])
    t *= g.angle
    return add(o, add(mul(x, a * math.cos(t)), mul(y, b * math.sin(t))))


def edge_middle(g, eid):
    """A point of an edge half way along its curve's parameter, or None for curves of other kinds."""
    edge = g.s.inst[eid]
    cid = g.conic(eid)
    if g.kind(cid) in gv.CONICS:
        t0, t1 = g.edge_range(eid)
        return conic_point(g, cid, 0.5 * (t0 + t1))
    s = read_spline(g.s, cid) if cid in g.s.inst else None
    if s is None or s.surface:
        return None
    lo, hi = domain(s.degs[0], s.knots[0])
    a, b = g.vertex(ref(edge.args[1])), g.vertex(ref(edge.args[2]))
    if not is_true(edge.args[4]):
        a, b = b, a  # along the curve's parameter
    closed = math.dist(spline_point(s, lo), spline_point(s, hi)) <= 1e-9 * (1.0 + math.dist(spline_point(s, lo), (0, 0, 0)))
    ta, tb = nearest_param(s, a, lo, hi), nearest_param(s, b, lo, hi)
    if closed and math.dist(spline_point(s, lo), a) < 1e-7 * (1.0 + math.dist(a, (0, 0, 0))):
        ta = lo
    if closed and math.dist(spline_point(s, hi), b) < 1e-7 * (1.0 + math.dist(b, (0, 0, 0))):
        tb = hi
    if ref(edge.args[1]) == ref(edge.args[2]):
        if not closed:
            return None
        tb = ta + (hi - lo)
    elif tb <= ta:
        if not closed:
            return None
        tb += hi - lo
    t = 0.5 * (ta + tb)
    return spline_point(s, t - (hi - lo) if t > hi else t)


# ---- the variants ----

def edge_split(g):
    pieces = {}
    for e in g.s.of_type("EDGE_CURVE"):
        edge = g.only(e, "EDGE_CURVE")
        if edge is None:
            continue
        m = edge_middle(g, e)
        if m is None:
            continue
        v = g.new_vertex(m)
        rest = f"{sv.text_of(edge.args[3])},{sv.text_of(edge.args[4])}"
        pieces[e] = [g.add(f"EDGE_CURVE({sv.text_of(edge.args[0])},{sv.text_of(edge.args[1])},#{v},{rest})"),
                     g.add(f"EDGE_CURVE({sv.text_of(edge.args[0])},#{v},{sv.text_of(edge.args[2])},{rest})")]
    return g.split_in_loops(pieces) if pieces else 0


def loop_rotate(g):
    n = 0
    for loop in g.edge_loops():
        edges = g.s.inst[loop].args[1]
        if len(edges) > 1:
            g.s.inst[loop].args[1] = edges[1:] + edges[:1]
            n += 1
    return n


def loop_reverse(g):
    n = 0
    for b in g.s.order:
        if g.kind(b) not in BOUNDS:
            continue
        bound = g.s.inst[b]
        loop = ref(bound.args[1])
        uses = g.oriented(loop) if g.kind(loop) == "EDGE_LOOP" else None
        if not uses:
            continue
        back = [g.new_oriented(e, not forward) for e, forward in reversed(uses)]
        bound.args[1] = name(g.add(f"EDGE_LOOP('',({','.join(f'#{o}' for o in back)}))"))
        bound.args[2] = ("enum", flag(not is_true(bound.args[2])))
        n += 1
    return n


def shells_of(g):
    return [e for e in g.s.order if g.kind(e) in ("CLOSED_SHELL", "OPEN_SHELL")]


def face_split(g):
    halves = {}
    pieces = {}
    for f in g.faces():
        face = g.s.inst[f]
        sid = ref(face.args[2])
        if g.kind(sid) not in ("CYLINDRICAL_SURFACE", "CONICAL_SURFACE"):
            continue
        made = split_face(g, f, sid, pieces)
        if made:
            halves[f] = made
    if not halves:
        return 0
    g.split_in_loops(pieces)
    for sh in shells_of(g):
        faces = list(refs_in(g.s.inst[sh].args[1]))
        if any(f in halves for f in faces):
            g.s.inst[sh].args[1] = [name(h) for f in faces for h in halves.get(f, [f])]
    return len(halves)


def split_face(g, f, sid, pieces):
    """The two half faces of a face bounded by two full circles, or None when it is not such a face;
    the circles' halves go into `pieces`, for the other faces using them."""
    bounds = g.face_bounds(f)
    if len(bounds) != len(list(refs_in(g.s.inst[f].args[1]))):
        return None
    circles, others = {}, set()
    for b, loop in bounds:
        uses = g.oriented(loop)
        if uses is None:
            return None
        for e, forward in uses:
            edge = g.s.inst[e]
            if g.kind(g.conic(e)) == "CIRCLE" and ref(edge.args[1]) == ref(edge.args[2]):
                if e in circles:
                    return None
                circles[e] = forward == is_true(g.s.inst[b].args[2])  # along the edge in the face's sense
            else:
                others.add(e)
    if len(circles) != 2 or len(others) > 1 or any(e in pieces for e in circles):
        return None
    o, x, y, z = g.frame(ref(g.s.inst[sid].args[1]))
    (c1, f1), (c2, f2) = circles.items()
    a1, a2 = (g.vertex(ref(g.s.inst[c].args[1])) for c in (c1, c2))
    radial = sub(sub(a1, o), mul(z, dot(sub(a1, o), z)))
    if math.sqrt(dot(radial, radial)) < 1e-9:
        return None
    u = unit(radial)
    normal = cross(z, u)
    r2 = sub(sub(a2, o), mul(z, dot(sub(a2, o), z)))
    if abs(dot(r2, normal)) > 1e-7 * (1.0 + math.sqrt(dot(r2, r2))) or dot(r2, u) <= 0:
        return None  # the vertices are not on one ruling
    halves = {}
    for c, forward in ((c1, f1), (c2, f2)):
        edge = g.s.inst[c]
        circle = g.s.inst[g.conic(c)]
        co, _, _, cz = g.frame(ref(circle.args[1]))
        if abs(abs(dot(cz, z)) - 1.0) > 1e-9:
            return None
        a = g.vertex(ref(edge.args[1]))
        opposite = sub(mul(co, 2.0), a)
        along = unit(mul(cross(cz, sub(a, co)), 1.0 if is_true(edge.args[4]) else -1.0))
        radius = sv.num(circle.args[2])
        halves[c] = (a, opposite, forward, add(co, mul(along, radius)))
    lines = {}
    # Each circle's two halves: (start vertex, end vertex, middle point), in the edge's direction.
    sides = {}
    for c, (a, opposite, forward, middle) in halves.items():
        edge = g.s.inst[c]
        va, vb = ref(edge.args[1]), g.new_vertex(opposite)
        rest = f"{sv.text_of(edge.args[3])},{sv.text_of(edge.args[4])}"
        first = g.add(f"EDGE_CURVE({sv.text_of(edge.args[0])},#{va},#{vb},{rest})")
        second = g.add(f"EDGE_CURVE({sv.text_of(edge.args[0])},#{vb},#{va},{rest})")
        pieces[c] = [first, second]
        side = 1 if dot(sub(middle, o), normal) > 0 else -1
        sides[c] = {side: (first, va, vb, forward), -side: (second, vb, va, forward)}
        lines[c] = (va, vb, a, opposite)
    # The two rulings: through the vertices and through the opposite points.
    rulings = {}
    for i in range(2):
        p, q = lines[c1][2 + i], lines[c2][2 + i]
        e = g.add(f"EDGE_CURVE('',#{lines[c1][i]},#{lines[c2][i]},#{g.new_line(p, unit(sub(q, p)))},.T.)")
        rulings[(lines[c1][i], lines[c2][i])] = (e, True)
        rulings[(lines[c2][i], lines[c1][i])] = (e, False)
    face = g.s.inst[f]
    out = []
    for side in (1, -1):
        chain = []
        ends = []
        for c in (c1, c2):
            e, s, t, forward = sides[c][side]
            chain.append((e, forward))
            ends.append((s, t) if forward else (t, s))
        link1 = rulings.get((ends[0][1], ends[1][0]))
        link2 = rulings.get((ends[1][1], ends[0][0]))
        if link1 is None or link2 is None:
            for c in (c1, c2):
                del pieces[c]
            return None
        loop = [chain[0], link1, chain[1], link2]
        oes = ",".join(f"#{g.new_oriented(e, fw)}" for e, fw in loop)
        bound = g.add(f"FACE_OUTER_BOUND('',#{g.add(f'EDGE_LOOP({chr(39)}{chr(39)},({oes}))')},.T.)")
        out.append(g.add(f"{face.name}({sv.text_of(face.args[0])},(#{bound}),#{sid},{sv.text_of(face.args[3])})"))
    return out


def copy_of(g, eid):
    return g.add(sv.text_of(g.s.inst[eid]))


def unshared(g):
    n = 0
    for f in g.faces():
        edges, vertices = {}, {}

        def vertex(v):
            if v not in vertices:
                vertices[v] = g.new_vertex(g.vertex(v))
            return vertices[v]

        new_bounds = []
        for b in refs_in(g.s.inst[f].args[1]):
            bound = g.s.inst[b]
            loop = ref(bound.args[1]) if g.kind(b) in BOUNDS else None
            uses = g.oriented(loop) if loop and g.kind(loop) == "EDGE_LOOP" else None
            if not uses:
                new_bounds.append(b)
                continue
            oes = []
            for e, forward in uses:
                if e not in edges:
                    edge = g.s.inst[e]
                    edges[e] = g.add(f"EDGE_CURVE({sv.text_of(edge.args[0])},#{vertex(ref(edge.args[1]))},"
                                     f"#{vertex(ref(edge.args[2]))},#{copy_of(g, ref(edge.args[3]))},"
                                     f"{sv.text_of(edge.args[4])})")
                oes.append(g.new_oriented(edges[e], forward))
            new_loop = g.add(f"EDGE_LOOP('',({','.join(f'#{o}' for o in oes)}))")
            new_bounds.append(g.add(f"{bound.name}({sv.text_of(bound.args[0])},#{new_loop},{sv.text_of(bound.args[2])})"))
        g.s.inst[f].args[1] = [name(b) for b in new_bounds]
        n += bool(edges)
    return n


def dup_vertices(g):
    n = 0
    for e in g.s.of_type("EDGE_CURVE"):
        edge = g.only(e, "EDGE_CURVE")
        if edge is None or g.kind(ref(edge.args[1])) != "VERTEX_POINT":
            continue
        start = g.new_vertex(g.vertex(ref(edge.args[1])))
        end = start if ref(edge.args[1]) == ref(edge.args[2]) else g.new_vertex(g.vertex(ref(edge.args[2])))
        edge.args[1], edge.args[2] = name(start), name(end)
        n += 1
    return n


def surface_model(g):
    n = 0
    for rep in g.s.order:
        body = g.s.inst[rep]
        if not isinstance(body, Typed) or not body.name.endswith("SHAPE_REPRESENTATION") or len(body.args) != 3:
            continue
        items = body.args[1]
        solids = [i for i in items if g.kind(ref(i)) in ("MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS")]
        if not solids:
            continue
        new_items = []
        for i in items:
            if i not in solids:
                new_items.append(i)
                continue
            b = g.s.inst[ref(i)]
            shells = [b.args[1]] + (list(b.args[2]) if b.name == "BREP_WITH_VOIDS" else [])
            shell_list = ",".join(sv.text_of(s) for s in shells)
            new_items.append(name(g.add(f"SHELL_BASED_SURFACE_MODEL({sv.text_of(b.args[0])},({shell_list}))")))
            n += 1
        g.replace(rep, f"MANIFOLD_SURFACE_SHAPE_REPRESENTATION({sv.text_of(body.args[0])},"
                       f"({','.join(sv.text_of(i) for i in new_items)}),{sv.text_of(body.args[2])})")
    return n


MAKERS = {
    "edge-split": edge_split,
    "loop-rotate": loop_rotate,
    "loop-reverse": loop_reverse,
    "face-split": face_split,
    "unshared": unshared,
    "dup-vertices": dup_vertices,
    "surface-model": surface_model,
}


def variant(text, kind, shape_id):
    """(file text, area factor, z shift in mm) of one variant."""
    step = sv.Step(text)
    if not MAKERS[kind](Topo(step)):
        raise NotApplicable("nothing of this kind in the file")
    return step.text(), 1.0, 0.0


if __name__ == "__main__":
    sys.exit(sv.main(KINDS, variant))
