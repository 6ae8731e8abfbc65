#!/usr/bin/env python3
"""Writes STEP files again as sloppy writers leave them, with small gaps and rounded reals, and checks the
sections.

    gap_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]

Real files are not exact: vertices lie a little off their edges' curves, edges a little off their faces'
surfaces, pcurves a little off the 3D curves, reals are written with 6 or 7 significant digits, and a
file states its own tolerance (or none). Every variant below holds the solid of the file it is made
from, up to a gap g; the runs and the comparison of their layer areas with the intact file's are those
of solid_variants.py (rows, verdicts, summary table), with a tolerance that follows g. D is the diagonal
of the box round the file's vertices (in mm), offsets are seeded, and a sign or direction is drawn
for each entity:

  digits-6, digits-7  every real of the data section written with 6 / 7 significant digits;
                      g = 10^(1-n) (M + D), M the largest coordinate of a vertex (a rounded direction
                      turns a point at M + D from its placement);
  vertex-jitter-E     every vertex point moved by E D in a random direction (the point itself is a new
                      instance, so curves sharing it stay); g = E D;
  curve-off-E         the lines of edges moved sideways by E D, the radii of circles and the semi-axes of
                      ellipses changed by E D, B-spline curves moved by E D; g = E D;
  surface-off-E       the planes of faces moved along their normal, the radii of cylinders, cones and
                      spheres and the minor radii of tori changed by E D, B-spline surfaces moved by
                      E D; g = E D;
  pcurve-off-E        the 2D geometry of every pcurve moved in its surface's parameter space by the step
                      that moves a point on the surface by about E D (pcurves on surfaces whose parameter
                      scale the script does not know stay); the 3D curves stay; g = E D;
  uncertainty-L       the length uncertainty of every 3D context with units set, or added, to L mm (L 0,
                      from 1e-6 to 1e-2, and a coarse 1); the geometry stays: g = 0;
  declared-jitter-E   vertex-jitter-E with the file's uncertainty set to 2 E D: the file says how far off
                      its points are; g = E D.

Layer areas agree when, for each layer,
  |A - A0| <= 1e-3 max(A0, 1e-2 Amax) + P (g + c) + S (|z - z0| + g)
with A0, z0, P the intact file's area, height and contour length at that layer, c the chord tolerance of
the runs (-tol, 1e-4 D: two facetings of one surface differ by up to c across the contour), and S the
largest change of the intact area per unit height next to the layer (the layers follow the part's bottom,
which a gap moves). A layer that lies on a face across the part (within g and the CLI's 1e-4 mm of a
plane or a flat spline, of normal z, in the file's frame) cuts that face as the gap tilts it: its area
may lie anywhere between the areas just below and just above the face (its neighbours', and each side's
two nearest layers drawn on to the face). The top layer may come or go when the part's height is a whole
number of layers within g. The largest relative area difference (of the layers not on such a face) is printed. A variant that changes
nothing in a file is 'n/a'. The exit status is 1 when a verdict is not 'same', 'refused' or 'n/a'.
"""
import math
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
import solid_variants as sv  # noqa: E402
from geom_variants import Geom, add, cross, dot, mul, sub, unit  # noqa: E402
from option_sweep import read_cli  # noqa: E402
from solid_variants import NotApplicable, Typed, num, ref, refs_in  # noqa: E402

JITTER = ("1e-7", "1e-6", "1e-5")
KINDS = (["digits-6", "digits-7"] + [f"vertex-jitter-{e}" for e in JITTER] + [f"curve-off-{e}" for e in JITTER]
         + [f"surface-off-{e}" for e in JITTER] + ["pcurve-off-1e-6", "pcurve-off-1e-5"]
         + [f"uncertainty-{l}" for l in ("0", "1e-6", "1e-5", "1e-4", "1e-3", "1e-2", "1")] + ["declared-jitter-1e-5"])


class Gap:
    """What a variant's sections may differ by: the gap and the chord tolerance, in mm. solid_variants
    hands it, as the variant's height shift, to the comparison untouched."""

    def __init__(self, gap_mm, chord_mm, flats_mm):
        self.gap = gap_mm
        self.chord = chord_mm
        self.flats = flats_mm  # heights of the faces across the part


# ---- the file's size ----

def vertex_box(g):
    """(lowest, highest) corner of the box round the vertices in file units; every 3D point's box
    where a file has no vertex (a tessellated part)."""
    pts = [g.vertex(e) for e in g.s.order if g.kind(e) == "VERTEX_POINT"]
    if not pts:
        pts = [tuple(num(a) for a in p.args[1]) for e in g.s.order for p in g.s.parts(e)
               if p.name == "CARTESIAN_POINT" and len(p.args[1]) == 3]
    if not pts:
        raise NotApplicable("no 3D points")
    return [min(p[i] for p in pts) for i in range(3)], [max(p[i] for p in pts) for i in range(3)]


def sizes(g):
    """(file units per mm's reciprocal: mm per unit, diagonal D in mm, largest |coordinate| M in mm)."""
    mm = g.mm_per_unit()
    lo, hi = vertex_box(g)
    return mm, math.dist(lo, hi) * mm, max(abs(x) for x in lo + hi) * mm


def flat_heights(g, mm, diagonal):
    """The heights in mm of the planes, and of the B-spline surfaces flat in z, that faces lie on."""
    out = set()
    for sid in face_surfaces(g):
        s = g.s.inst.get(sid)
        if isinstance(s, Typed) and s.name == "PLANE":
            o, _, _, z = g.frame(ref(s.args[1]))
            if abs(abs(z[2]) - 1.0) < 1e-12:
                out.add(o[2] * mm)
        elif spline_poles(g, sid):
            part, i = spline_poles(g, sid)
            zs = [g.point(ref(r))[2] * mm for row in part.args[i] for r in row]
            if max(zs) - min(zs) <= 1e-9 * diagonal:
                out.add(zs[0])
    return sorted(out)


def random_unit(rng, dim=3):
    while True:
        v = tuple(rng.gauss(0.0, 1.0) for _ in range(dim))
        n = math.sqrt(dot(v, v))
        if n > 1e-6:
            return mul(v, 1.0 / n)


def txt(x):
    return sv.real(x)[1]


def new_point(g, p):
    return g.add(f"CARTESIAN_POINT('',({','.join(txt(x) for x in p)}))")


# ---- reals with fewer digits ----

def rounded(text, digits):
    s = "%.*G" % (digits, float(text))
    mantissa, _, exp = s.partition("E")
    if "." not in mantissa:
        mantissa += "."
    return mantissa + ("E" + str(int(exp)) if exp else "")


def round_reals(v, digits):
    if isinstance(v, Typed):
        v.args = [round_reals(a, digits) for a in v.args]
        return v
    if isinstance(v, list):
        v[:] = [round_reals(a, digits) for a in v]
        return v
    return ("real", rounded(v[1], digits)) if v[0] == "real" else v


def digits(g, n):
    for eid in g.s.order:
        for p in g.s.parts(eid):
            round_reals(p, n)
    return 1


# ---- points and curves off ----

def vertex_jitter(g, offset, rng):
    n = 0
    for eid in g.s.order:
        v = g.only(eid, "VERTEX_POINT")
        if v is None:
            continue
        p = g.point(ref(v.args[1]))
        v.args[1] = ("name", f"#{new_point(g, add(p, mul(random_unit(rng), offset)))}")
        n += 1
    return n


def edge_curves(g):
    """The 3D curves of edges (inside their surface curves), each once, in file order."""
    out = []
    for e in g.s.of_type("EDGE_CURVE"):
        c = g.conic(e)
        if c not in out:
            out.append(c)
    return out


def spline_poles(g, eid):
    """(part, argument index) of a B-spline's control points; None for other entities."""
    for name, simple, part in (("B_SPLINE_CURVE_WITH_KNOTS", 2, "B_SPLINE_CURVE"),
                               ("B_SPLINE_SURFACE_WITH_KNOTS", 3, "B_SPLINE_SURFACE")):
        if name in g.s.names(eid):
            b = g.s.inst[eid]
            if isinstance(b, Typed):
                return b, simple
            return g.s.part(eid, part), simple - 1
    return None


def translate_spline(g, eid, shift):
    """Every control point moved by shift, as new points (a vertex may share a spline's end point)."""
    part, i = spline_poles(g, eid)
    moved = {}

    def new(r):
        if ref(r) not in moved:
            moved[ref(r)] = ("name", f"#{new_point(g, add(g.point(ref(r)), shift))}")
        return moved[ref(r)]

    rows = part.args[i]
    part.args[i] = [[new(r) for r in row] for row in rows] if isinstance(rows[0], list) else [new(r) for r in rows]


def curve_off(g, offset, rng):
    n = 0
    for cid in edge_curves(g):
        c = g.s.inst.get(cid)
        if spline_poles(g, cid):
            translate_spline(g, cid, mul(random_unit(rng), offset))
        elif not isinstance(c, Typed):
            continue
        elif c.name == "LINE":
            p = g.point(ref(c.args[1]))
            d = g.direction(ref(g.s.part(ref(c.args[2]), "VECTOR").args[1]))
            side = random_unit(rng)
            side = sub(side, mul(d, dot(side, d)))
            if dot(side, side) < 1e-6:
                side = cross(d, (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0))
            c.args[1] = ("name", f"#{new_point(g, add(p, mul(unit(side), offset)))}")
        elif c.name in ("CIRCLE", "ELLIPSE"):
            for i in (2, 3) if c.name == "ELLIPSE" else (2,):
                c.args[i] = sv.real(num(c.args[i]) + rng.choice((-1.0, 1.0)) * offset)
        else:
            continue
        n += 1
    return n


RADIUS = {"CYLINDRICAL_SURFACE": 2, "CONICAL_SURFACE": 2, "SPHERICAL_SURFACE": 2, "TOROIDAL_SURFACE": 3}


def face_surfaces(g):
    used = {ref(g.s.inst[f].args[2]) for f in g.faces()}
    return [e for e in g.s.order if e in used]


def surface_off(g, offset, rng):
    """Moved in place: pcurves name their surface by its instance."""
    n = 0
    for sid in face_surfaces(g):
        s = g.s.inst.get(sid)
        sign = rng.choice((-1.0, 1.0))
        if spline_poles(g, sid):
            translate_spline(g, sid, mul(random_unit(rng), offset))
        elif not isinstance(s, Typed):
            continue
        elif s.name == "PLANE":
            place = g.only(ref(s.args[1]), "AXIS2_PLACEMENT_3D")
            o, _, _, z = g.frame(ref(s.args[1]))
            moved = f"#{new_point(g, add(o, mul(z, sign * offset)))}"
            s.args[1] = ("name", f"#{g.add(f'AXIS2_PLACEMENT_3D({sv.text_of(place.args[0])},{moved},' + ','.join(sv.text_of(a) for a in place.args[2:]) + ')')}")
        elif s.name in RADIUS:
            i = RADIUS[s.name]
            s.args[i] = sv.real(num(s.args[i]) + sign * min(offset, 0.5 * num(s.args[i])))
        else:
            continue
        n += 1
    return n


# ---- pcurves off ----

def parameter_steps(g, sid, offset):
    """The (du, dv) steps that move a point on the surface by about offset; None when unknown."""
    s = g.s.inst.get(sid)
    if not isinstance(s, Typed):
        return None
    a = g.angle  # radians per angle unit
    if s.name == "PLANE":
        return offset, offset
    if s.name in ("CYLINDRICAL_SURFACE", "CONICAL_SURFACE"):
        return offset / num(s.args[2]) / a if num(s.args[2]) > 0 else None, offset
    if s.name == "SPHERICAL_SURFACE":
        return offset / num(s.args[2]) / a, offset / num(s.args[2]) / a
    if s.name == "TOROIDAL_SURFACE":
        return offset / (num(s.args[2]) + num(s.args[3])) / a, offset / num(s.args[3]) / a
    return None


def pcurve_off(g, offset, rng):
    n = 0
    moved = set()
    for eid in g.s.of_type("PCURVE"):
        pc = g.s.part(eid, "PCURVE")
        steps = parameter_steps(g, ref(pc.args[1]), offset)
        rep = g.s.part(ref(pc.args[2]), "DEFINITIONAL_REPRESENTATION")
        if steps is None or None in steps or rep is None:
            continue
        d = random_unit(rng, 2)
        shift = (d[0] * steps[0], d[1] * steps[1])
        for e in sv.reached(g.s, list(refs_in(rep.args[1]))):
            p = g.only(e, "CARTESIAN_POINT")
            if p is not None and len(p.args[1]) == 2 and e not in moved:
                p.args[1] = [sv.real(num(x) + dx) for x, dx in zip(p.args[1], shift)]
                moved.add(e)
        n += 1
    return n


# ---- the file's own tolerance ----

def declare_uncertainty(g, length_mm):
    """Every 3D context with a length unit states length_mm as its length uncertainty."""
    n = 0
    for eid in g.s.of_type("GLOBAL_UNIT_ASSIGNED_CONTEXT"):
        if "GEOMETRIC_REPRESENTATION_CONTEXT" not in g.s.names(eid):
            continue
        units = [ref(u) for u in g.s.part(eid, "GLOBAL_UNIT_ASSIGNED_CONTEXT").args[0]]
        lengths = [u for u in units if "LENGTH_UNIT" in g.s.names(u)]
        unit_mm = sv.unit_mm(g.s, lengths[0]) if lengths else None
        if not unit_mm or not isinstance(g.s.inst[eid], sv.Complex):
            continue
        value = f"LENGTH_MEASURE({txt(length_mm / unit_mm)})"
        assigned = g.s.part(eid, "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT")
        if assigned is None:
            assigned = Typed("GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT", [[]])
            g.s.inst[eid].append(assigned)
            g.s.inst[eid].sort(key=lambda p: p.name)
        found = False
        for u in refs_in(assigned.args[0]):
            m = g.s.part(u, "UNCERTAINTY_MEASURE_WITH_UNIT")
            if m is not None and isinstance(m.args[0], Typed) and m.args[0].name == "LENGTH_MEASURE":
                own_mm = sv.unit_mm(g.s, ref(m.args[1]))
                if not own_mm:
                    raise NotApplicable(f"uncertainty #{u} in an unknown unit")
                m.args[0] = Typed("LENGTH_MEASURE", [sv.real(length_mm / own_mm)])
                found = True
        if not found:
            u = g.add(f"UNCERTAINTY_MEASURE_WITH_UNIT({value},#{lengths[0]},'distance_accuracy_value',"
                      "'the largest gap the file leaves')")
            assigned.args[0] = list(assigned.args[0]) + [("name", f"#{u}")]
        n += 1
    return n


# ---- the variants ----

def variant(text, kind, shape_id):
    """(file text, area factor, Gap) of one variant."""
    g = Geom(sv.Step(text))
    mm, diagonal, largest = sizes(g)
    chord = sv.RELATIVE_TOL * diagonal
    flats = flat_heights(g, mm, diagonal)
    rng = random.Random(kind)
    name, size = re.fullmatch(r"(.*?)-(\d.*)", kind).groups()
    if kind.startswith("digits-"):
        n = int(size)
        done, gap = digits(g, n), 10.0 ** (1 - n) * (largest + diagonal)
    elif name == "uncertainty":
        done, gap = declare_uncertainty(g, float(size)), 0.0
    else:
        gap = float(size) * diagonal
        maker = {"vertex-jitter": vertex_jitter, "declared-jitter": vertex_jitter, "curve-off": curve_off,
                 "surface-off": surface_off, "pcurve-off": pcurve_off}[name]
        done = maker(g, gap / mm, rng)
        if done and name == "declared-jitter":
            done = declare_uncertainty(g, 2.0 * gap)
    if not done:
        raise NotApplicable("nothing of this kind in the file")
    return g.s.text(), 1.0, Gap(gap, chord, flats)


# ---- the comparison ----

def layers_box_lengths(cli):
    """([(height, area, contour length)] in mm per layer, diagonal of the contours' box in mm)."""
    head, layers, _, _ = read_cli(cli, False)
    units = head.get("units", 1.0) or 1.0
    lengths = []
    with open(cli) as f:
        for line in f:
            if line.startswith("$$LAYER/"):
                lengths.append(0.0)
            elif line.startswith("$$POLYLINE/") and lengths:
                v = [float(t) for t in line[11:].split(",")[3:]]
                lengths[-1] += sum(math.hypot(v[i + 2] - v[i], v[i + 3] - v[i + 1]) for i in range(0, len(v) - 3, 2))
    # Contours of every pass are summed: the length bounds what a gap moves, so more is only looser.
    out = [(l.z * units, l.area * units * units, length * units) for l, length in zip(layers, lengths)]
    return out, sv.cli_diagonal(cli, units)


def compare(ref_layers, layers, factor, gap):
    """(verdict, largest relative area difference) under the tolerance of the module's comment."""
    g, c = gap.gap, gap.chord
    n = min(len(layers), len(ref_layers))
    if len(layers) != len(ref_layers):
        top = ref_layers[-1][0] - ref_layers[0][0]
        dz = ref_layers[1][0] - ref_layers[0][0] if len(ref_layers) > 1 else 0.0
        whole = dz > 0 and abs(top / dz - round(top / dz)) * dz <= g + c
        if abs(len(layers) - len(ref_layers)) > 1 or not whole:
            return f"LAYERS {len(layers)}/{len(ref_layers)}", None
    top_area = max((a for _, a, _ in ref_layers), default=0.0) * factor
    worst = 0.0
    bad = False
    for i in range(n):
        z, a, _ = layers[i]
        rz, ra, length = ref_layers[i]
        near = [ref_layers[j][1] for j in (i - 1, i + 1) if 0 <= j < len(ref_layers)]
        slope = max((abs(b - ra) for b in near), default=0.0) / max(abs(ref_layers[1][0] - ref_layers[0][0]), 1e-12) \
            if len(ref_layers) > 1 else 0.0
        floor = max(abs(ra), 1e-2 * top_area, 1e-12)
        allowed = sv.AREA_TOL * floor + length * (g + c) + slope * (abs(z - rz) + g)
        diff = abs(a - ra)
        if diff <= allowed:
            worst = max(worst, diff / floor)
            continue
        # A layer on a face across the part cuts that face, tilted by the gap, anywhere: its area lies
        # between the areas just below and just above the face (each drawn on from its side's layers).
        if any(abs(rz - h) <= g + 1e-4 for h in gap.flats):
            ends = [2 * ref_layers[i + k][1] - ref_layers[i + 2 * k][1] for k in (-1, 1)
                    if 0 <= i + 2 * k < len(ref_layers)]
            lo, hi = min(near + ends + [ra]), max(near + ends + [ra])
            if lo - allowed <= a <= hi + allowed:
                continue
        worst = max(worst, diff / floor)
        bad = True
    return ("AREA" if bad else "same"), worst


if __name__ == "__main__":
    sys.exit(sv.main(KINDS, variant, compare_layers=compare, read_layers=layers_box_lengths))
