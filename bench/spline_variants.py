#!/usr/bin/env python3
"""Writes STEP files again with every B-spline surface and curve in another exact form, and checks the
sections.

    spline_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]

CAD systems write one spline in many exact forms. Every variant below holds the same solid as the file
it is made from (run bsplinify.py IN OUT --curves first to make every face a spline); the runs and the
comparison of their layer areas with the intact file's are those of solid_variants.py (rows, verdicts,
summary table):

  knot-insert   a knot inserted in the middle of every span (Boehm's algorithm);
  degree-up     the degree raised by one in u and v and on curves (split into Bezier pieces, each
                raised, so every inner knot ends with full multiplicity);
  reparam       the knots mapped by k -> 1000 k + 7; pcurves on such a surface mapped with it, or
                dropped where their 2D geometry is shared with a pcurve on another surface; splines
                that a trim or a point gives parameters on are left alone;
  rational      a polynomial spline written as rational with all weights 1, a rational one with all
                weights times 3;
  knot-expand   the knots written one per multiplicity (every multiplicity 1, knots repeated);
  flags         the closed and self-intersect flags .U., the surface and curve forms .UNSPECIFIED.;
  bezier        a spline without inner knots written as a bezier_surface / bezier_curve complex ('n/a'
                where no spline has that shape or the schema has no such entity).

Splines written in their uniform, quasi-uniform or bezier forms and unclamped ones (for degree-up and
bezier) are left as they are. A variant that changes nothing in a file is 'n/a'. The exit status is 1
when a verdict is not 'same', 'refused' or 'n/a'.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
import solid_variants as sv  # noqa: E402
from solid_variants import NotApplicable, Typed, num, ref, refs_in  # noqa: E402

KINDS = ["knot-insert", "degree-up", "reparam", "rational", "knot-expand", "flags", "bezier"]
SCALE, SHIFT = 1000.0, 7.0
# Users that give a spline's own parameters: such splines keep their knots under reparam.
PARAMETER_USERS = {"TRIMMED_CURVE", "RECTANGULAR_TRIMMED_SURFACE", "POINT_ON_CURVE", "POINT_ON_SURFACE",
                   "CURVE_BOUNDED_SURFACE", "DEGENERATE_PCURVE", "EVALUATED_DEGENERATE_PCURVE"}
SCHEMAS_WITH_BEZIER = re.compile(r"AUTOMOTIVE_DESIGN|CONFIG_CONTROL_DESIGN|AP203|AP242|AP214", re.I)


# ---- one spline: read, changed, written ----

class Spline:
    """A B-spline curve (one direction) or surface (two), its poles homogeneous: (w x, w y, [w z,] w)."""

    def __init__(self, surface, name, degs, poles, rational, knots, form, flags, spec):
        self.surface = surface
        self.name = name
        self.degs = list(degs)
        self.poles = poles  # curve: [pole]; surface: [[pole in v] in u]
        self.rational = rational
        self.knots = knots  # flat knot vector per direction
        self.form = form
        self.flags = flags
        self.spec = spec
        self.bezier = False


def flat(mults, knots):
    out = []
    for m, k in zip(mults, knots):
        out += [num(k)] * int(m[1])
    return out


def grouped(knots):
    mults, values = [], []
    for k in knots:
        if values and k == values[-1]:
            mults[-1] += 1
        else:
            values.append(k)
            mults.append(1)
    return mults, values


def read_spline(step, eid):
    """The spline of a B-spline entity with knots (simple or complex), or None for other forms."""
    names = step.names(eid)
    surface = "B_SPLINE_SURFACE_WITH_KNOTS" in names
    if not surface and "B_SPLINE_CURVE_WITH_KNOTS" not in names:
        return None
    if names & {"BEZIER_SURFACE", "BEZIER_CURVE", "UNIFORM_SURFACE", "UNIFORM_CURVE", "QUASI_UNIFORM_SURFACE",
                "QUASI_UNIFORM_CURVE"}:
        return None
    kind = "SURFACE" if surface else "CURVE"
    nd = 2 if surface else 1
    withk = step.part(eid, f"B_SPLINE_{kind}_WITH_KNOTS")
    if len(names) == 1:  # simple: name, the spline's attributes, then the knots'
        a = withk.args
        name, base, kn = a[0], a[1:2 * nd + 4], a[2 * nd + 4:]
        weights = None
    else:
        rep = step.part(eid, "REPRESENTATION_ITEM")
        name = rep.args[0] if rep else ("string", "''")
        base = step.part(eid, f"B_SPLINE_{kind}").args
        kn = withk.args
        rat = step.part(eid, f"RATIONAL_B_SPLINE_{kind}")
        weights = rat.args[0] if rat else None
    degs = [int(d[1]) for d in base[:nd]]
    pole_refs = base[nd]
    form, flags = base[nd + 1], list(base[nd + 2:])
    knots = [flat(kn[i], kn[nd + i]) for i in range(nd)]
    spec = kn[2 * nd]

    def point(r, w):
        c = [num(x) for x in step.part(ref(r), "CARTESIAN_POINT").args[1]]
        return tuple(x * w for x in c) + (w,)

    if surface:
        ws = [[num(w) for w in row] for row in weights] if weights else [[1.0] * len(r) for r in pole_refs]
        poles = [[point(r, w) for r, w in zip(row, wrow)] for row, wrow in zip(pole_refs, ws)]
    else:
        ws = [num(w) for w in weights] if weights else [1.0] * len(pole_refs)
        poles = [point(r, w) for r, w in zip(pole_refs, ws)]
    return Spline(surface, name, degs, poles, weights is not None, knots, form, flags, spec)


def write_spline(step, eid, s):
    """Replaces the entity by the spline, its poles as new points."""
    def coords(p):
        return "(" + ",".join(sv.real(x / p[-1])[1] for x in p[:-1]) + ")"

    def new_point(p):
        return f"#{step.add('CARTESIAN_POINT(' + chr(39) * 2 + ',' + coords(p) + ')')}"

    def lst(xs):
        return "(" + ",".join(xs) + ")"

    if s.surface:
        refs = lst(lst(new_point(p) for p in row) for row in s.poles)
        weights = lst(lst(sv.real(p[-1])[1] for p in row) for row in s.poles)
    else:
        refs = lst(new_point(p) for p in s.poles)
        weights = lst(sv.real(p[-1])[1] for p in s.poles)
    kind = "SURFACE" if s.surface else "CURVE"
    degs = ",".join(str(d) for d in s.degs)
    groups = [grouped(k) for k in s.knots]
    mults = ",".join(lst(str(m) for m in g[0]) for g in groups)
    values = ",".join(lst(sv.real(v)[1] for v in g[1]) for g in groups)
    base = f"{degs},{refs},{sv.text_of(s.form)},{','.join(sv.text_of(f) for f in s.flags)}"
    knots = f"{mults},{values},{sv.text_of(s.spec)}"
    name = sv.text_of(s.name)
    if s.bezier or s.rational:
        # A complex instance: its parts in alphabetical order.
        parts = [f"BOUNDED_{kind}()", f"B_SPLINE_{kind}({base})", f"{kind}()", "GEOMETRIC_REPRESENTATION_ITEM()",
                 f"REPRESENTATION_ITEM({name})"]
        parts.append(f"BEZIER_{kind}()" if s.bezier else f"B_SPLINE_{kind}_WITH_KNOTS({knots})")
        if s.rational:
            parts.append(f"RATIONAL_B_SPLINE_{kind}({weights})")
        body = "(" + " ".join(sorted(parts, key=lambda t: t.split("(")[0])) + ")"
    else:
        body = f"B_SPLINE_{kind}_WITH_KNOTS({name},{base},{knots})"
    step.inst[eid] = sv.parse_body(sv.tokens(body))
    if isinstance(step.inst[eid], list):
        step.inst[eid] = sv.Complex(step.inst[eid])


# ---- exact changes of one direction: a row of homogeneous poles and its knots ----

def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def insert(p, knots, poles, t):
    """Boehm: the knot t inserted once."""
    k = max(i for i in range(len(knots) - 1) if knots[i] <= t)
    out = list(poles[:k - p + 1])
    for i in range(k - p + 1, k + 1):
        a = (t - knots[i]) / (knots[i + p] - knots[i])
        out.append(lerp(poles[i - 1], poles[i], a))
    out += poles[k:]
    return knots[:k + 1] + [t] + knots[k + 1:], out


def domain(p, knots):
    return knots[p], knots[len(knots) - p - 1]


def clamped(p, knots):
    return knots[:p + 1] == [knots[0]] * (p + 1) and knots[-p - 1:] == [knots[-1]] * (p + 1)


def insert_midpoints(p, knots, poles):
    lo, hi = domain(p, knots)
    values = sorted(set(k for k in knots if lo <= k <= hi))
    for a, b in zip(values, values[1:]):
        knots, poles = insert(p, knots, poles, (a + b) / 2)
    return knots, poles


def elevate(p, knots, poles):
    """The same curve of degree p + 1: split into Bezier pieces, each raised."""
    inner = sorted(set(knots[p + 1:-p - 1]))
    for t in inner:
        for _ in range(p - knots.count(t)):
            knots, poles = insert(p, knots, poles, t)
    out = []
    for s in range(len(inner) + 1):
        seg = poles[s * p:s * p + p + 1]
        raised = [seg[0]] + [lerp(seg[i], seg[i - 1], i / (p + 1)) for i in range(1, p + 1)] + [seg[p]]
        out += raised if s == 0 else raised[1:]
    new = [knots[0]] * (p + 2)
    for t in inner:
        new += [t] * (p + 1)
    return new + [knots[-1]] * (p + 2), out


def along(s, direction, change):
    """Applies change(p, knots, poles) -> (knots, poles) to every row of poles in one direction."""
    p, knots = s.degs[direction], s.knots[direction]
    if not s.surface:
        s.knots[0], s.poles = change(p, knots, s.poles)
        return
    rows = s.poles if direction == 1 else [list(c) for c in zip(*s.poles)]
    done = [change(p, knots, row) for row in rows]
    s.knots[direction] = done[0][0]
    new = [d[1] for d in done]
    s.poles = new if direction == 1 else [list(c) for c in zip(*new)]


def directions(s):
    return range(2 if s.surface else 1)


# ---- the variants ----

def knot_insert(s, _):
    for d in directions(s):
        along(s, d, insert_midpoints)
    return True


def degree_up(s, _):
    if not all(clamped(s.degs[d], s.knots[d]) and max(grouped(s.knots[d][1:-1])[0] + [0]) <= s.degs[d]
               for d in directions(s)):
        return False
    for d in directions(s):
        along(s, d, elevate)
        s.degs[d] += 1
    return True


def reparam(s, eid):
    if eid in REPARAM_SKIP:
        return False
    s.knots = [[SCALE * k + SHIFT for k in ks] for ks in s.knots]
    return True


def rational(s, _):
    if s.rational:
        s.poles = scale_weights(s.poles, 3.0, s.surface)
    s.rational = True
    return True


def scale_weights(poles, k, surface):
    if surface:
        return [[tuple(x * k for x in q) for q in row] for row in poles]
    return [tuple(x * k for x in q) for q in poles]


def knot_expand(s, _):
    return any(len(set(k)) != len(k) for k in s.knots)  # the writer groups; see write_expanded


def flags(s, _):
    s.flags = [("enum", ".U.")] * len(s.flags)
    s.form = ("enum", ".UNSPECIFIED.")
    return True


def bezier(s, _):
    if not all(clamped(s.degs[d], s.knots[d]) and len(s.knots[d]) == 2 * s.degs[d] + 2 for d in directions(s)):
        return False
    s.bezier = True
    return True


CHANGES = {"knot-insert": knot_insert, "degree-up": degree_up, "reparam": reparam, "rational": rational,
           "knot-expand": knot_expand, "flags": flags, "bezier": bezier}
REPARAM_SKIP = set()


def users(step):
    out = {}
    for eid in step.order:
        for p in step.parts(eid):
            for r in refs_in(p):
                out.setdefault(r, set()).add(p.name)
    return out


def pcurve_items(step, eid):
    """The 2D items of a pcurve's definitional representation (simple or complex), or None."""
    rep = step.part(eid, "PCURVE").args[2]
    if "DEFINITIONAL_REPRESENTATION" not in step.names(ref(rep)):
        return None
    body = next((p for p in step.parts(ref(rep)) if len(p.args) == 3 and isinstance(p.args[1], list)), None)
    return list(refs_in(body.args[1])) if body else None


def map_pcurves(step, surfaces):
    """Maps the 2D geometry of pcurves on the reparametrised surfaces as their parameters map; drops the
    pcurves whose 2D geometry is shared with pcurves on other surfaces."""
    spaces = {}
    for eid in step.of_type("PCURVE"):
        pc = step.part(eid, "PCURVE")
        on = ref(pc.args[1]) in surfaces
        for e in sv.reached(step, pcurve_items(step, eid) or []):
            spaces.setdefault(e, set()).add(on)
    dropped = set()
    for eid in step.of_type("PCURVE"):
        pc = step.part(eid, "PCURVE")
        if ref(pc.args[1]) not in surfaces:
            continue
        items = pcurve_items(step, eid)
        if items is None or any(len(spaces[e]) > 1 for e in sv.reached(step, items)):
            dropped.add(eid)
    for e, on in spaces.items():
        if on != {True}:
            continue
        for p in step.parts(e):
            if p.name == "CARTESIAN_POINT" and len(p.args[1]) == 2:
                p.args[1] = [sv.real(SCALE * num(a) + SHIFT) for a in p.args[1]]
            elif p.name in ("VECTOR", "CIRCLE"):
                p.args[2] = sv.real(SCALE * num(p.args[2]))
            elif p.name in ("ELLIPSE", "HYPERBOLA"):
                p.args[2], p.args[3] = sv.real(SCALE * num(p.args[2])), sv.real(SCALE * num(p.args[3]))
            elif p.name == "PARABOLA":
                p.args[2] = sv.real(SCALE * num(p.args[2]))
    # An edge whose surface curve has a dropped pcurve keeps only its 3D curve.
    for e in step.of_type("EDGE_CURVE"):
        edge = step.part(e, "EDGE_CURVE")
        g = step.inst.get(ref(edge.args[3]))
        if isinstance(g, Typed) and g.name in ("SURFACE_CURVE", "SEAM_CURVE") and any(
                ref(pc) in dropped for pc in g.args[2]):
            edge.args[3] = g.args[1]
        elif ref(edge.args[3]) in dropped:
            raise NotApplicable(f"edge #{e} lies on a reparametrised surface by its pcurve alone")


def variant(text, kind, shape_id):
    """(file text, area factor, z shift in mm) of one variant."""
    step = sv.Step(text)
    if kind == "bezier" and not SCHEMAS_WITH_BEZIER.search(" ".join(t for _, t in step.header)):
        raise NotApplicable("the schema has no bezier entities")
    splines = [(e, s) for e in step.order for s in [read_spline(step, e)] if s]
    if not splines:
        raise NotApplicable("no B-spline with knots")
    if kind == "reparam":
        used = users(step)
        REPARAM_SKIP.clear()
        REPARAM_SKIP.update(e for e, _ in splines if used.get(e, set()) & PARAMETER_USERS)
        map_pcurves(step, {e for e, s in splines if s.surface and e not in REPARAM_SKIP})
        splines = [(e, read_spline(step, e)) for e, _ in splines]  # poles of 2D curves moved
    changed = 0
    for eid, s in splines:
        if CHANGES[kind](s, eid):
            write_spline(step, eid, s)
            changed += 1
    if not changed:
        raise NotApplicable("no spline of this kind in the file")
    out = step.text()
    if kind == "knot-expand":
        out = expand_knots(out)
    return out, 1.0, 0.0


def expand_knots(text):
    """Writes every B-spline's knots one per multiplicity."""
    step = sv.Step(text)
    for eid in step.order:
        for kind, nd in (("SURFACE", 2), ("CURVE", 1)):
            withk = step.part(eid, f"B_SPLINE_{kind}_WITH_KNOTS")
            if withk is None:
                continue
            first = len(withk.args) - (2 * nd + 1)
            for i in range(nd):
                mults, knots = withk.args[first + i], withk.args[first + nd + i]
                ks = flat(mults, knots)
                withk.args[first + i] = [("integer", "1")] * len(ks)
                withk.args[first + nd + i] = [sv.real(k) for k in ks]
    return step.text()


if __name__ == "__main__":
    sys.exit(sv.main(KINDS, variant))
