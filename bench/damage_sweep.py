#!/usr/bin/env python3
"""Damages STEP files in many ways and runs the program on each, printing a table.

    damage_sweep.py PLYDRUM FILE.stp... [--jobs N] [--timeout S] [--only KIND] [--sample N] [--args "..."] [--cpu]

Kinds: cut (the file cut at byte offsets and at line ends of its data), drop (one instance deleted,
a few of each entity type that shapes are built from), swap (a reference pointed at an instance of
another type), number (values made huge, NaN-like, negative, degrees 0 or 40, lists emptied), shape
(spline knots out of order, multiplicities that do not add up, weights 0 or negative, too few control
points, a knot multiplicity above degree + 1, a trimmed curve trimmed outside its range, a loop with an
edge left out, a closed shell with a face left out or listed twice, an edge used by three faces, an edge's
vertex swapped for a far one, oriented edges on themselves or on each other, a surface curve on itself, a zero axis, radii 0 or negative, a face without bounds, the
length unit left out or of factor 0, two representations related both ways), writer (a spline surface
whose poles are one point, the plane angle unit left out, an edge whose vertices are one, an id given
twice), text (a cut inside a
string, names in Latin-1 or \\X2\\ runs whole and broken, very long lines, ids and references past 32
and 64 bits, a placement whose reference direction is its axis), header (schema or section ends
removed or renamed). Each row gives the exit status, seconds, whether a CLI
file was written ('=' the same as the intact file's, 'y' another, 'n' none) and the first
warning or error line of the run. Rows that deserve a look are marked (--sample N runs only N of each file's variants, picked at random but the same each time,
for slow builds such as the sanitizer one; the CLI files are written to a temporary folder and deleted):
'!' status 0 with a CLI file unlike the intact file's although the damage touched the sliced
shape (a cut file, or an instance the shape uses deleted or broken), 'C' a crash (status above 2 or a signal), 'T' a run over the timeout,
'M' more than one warning or error line for one fault.
"""
import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import subprocess
import sys
import tempfile
import time

SHAPE_TYPES = [
    "CARTESIAN_POINT", "DIRECTION", "VECTOR", "AXIS2_PLACEMENT_3D", "LINE", "CIRCLE", "VERTEX_POINT",
    "EDGE_CURVE", "ORIENTED_EDGE", "EDGE_LOOP", "FACE_BOUND", "FACE_OUTER_BOUND", "ADVANCED_FACE",
    "PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "TOROIDAL_SURFACE", "SPHERICAL_SURFACE",
    "B_SPLINE_CURVE_WITH_KNOTS", "B_SPLINE_SURFACE_WITH_KNOTS", "CLOSED_SHELL", "OPEN_SHELL",
    "MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS", "ADVANCED_BREP_SHAPE_REPRESENTATION",
    "SHAPE_REPRESENTATION", "SHAPE_REPRESENTATION_RELATIONSHIP", "GEOMETRIC_REPRESENTATION_CONTEXT",
    "LENGTH_UNIT", "SI_UNIT", "UNCERTAINTY_MEASURE_WITH_UNIT", "PCURVE", "SURFACE_CURVE", "SEAM_CURVE",
]


def statements(text):
    """(start, end, id, type) of each instance of the data section; end is past its ';'."""
    out = []
    data = text.find("DATA;")
    if data < 0:
        return out
    i = data + 5
    n = len(text)
    start = None
    in_string = False
    while i < n:
        c = text[i]
        if in_string:
            if c == "'":
                if i + 1 < n and text[i + 1] == "'":
                    i += 1
                else:
                    in_string = False
        elif c == "'":
            in_string = True
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 1
        elif c == "#" and start is None:
            start = i
        elif c == ";" and start is not None:
            body = text[start:i + 1]
            m = re.match(r"#(\d+)\s*=\s*\(?\s*([A-Za-z_0-9]+)", body)
            if m:
                out.append((start, i + 1, int(m.group(1)), m.group(2).upper()))
            start = None
        elif c == ";" and text.startswith("ENDSEC", max(0, i - 6)):
            break
        i += 1
    return out


def used_ids(text, stmts, roots):
    """Ids reachable from the roots through references."""
    by_id = {s[2]: s for s in stmts}
    seen = set()
    todo = list(roots)
    while todo:
        k = todo.pop()
        if k in seen or k not in by_id:
            continue
        seen.add(k)
        s = by_id[k]
        body = text[s[0]:s[1]]
        body = body[body.find("=") + 1:]
        todo.extend(int(r) for r in re.findall(r"#(\d+)", body))
    return seen


def variants(path, rng):
    text = open(path, encoding="latin-1").read()
    stmts = statements(text)
    by_type = {}
    for s in stmts:
        by_type.setdefault(s[3], []).append(s)
    breps = [s[2] for s in stmts if s[3] in ("MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS")]
    used = used_ids(text, stmts, breps[:1]) if breps else set()
    data = text.find("DATA;")
    # (a) cuts: spread byte offsets, and line ends inside the data section
    for k in range(10):
        at = int(len(text) * (k + 0.5) / 10)
        yield ("cut", f"byte {at}", text[:at], True)
    ends = [m.end() for m in re.finditer(r"\n", text) if m.end() > data]
    for at in sorted(rng.sample(ends, min(10, len(ends)))):
        yield ("cut", f"line end {at}", text[:at], True)
    # (b) one instance deleted
    for t in SHAPE_TYPES:
        for s in rng.sample(by_type.get(t, []), min(3, len(by_type.get(t, [])))):
            yield ("drop", f"#{s[2]} {t}", text[:s[0]] + text[s[1]:], s[2] in used)
    # (c) a reference pointed at an instance of another type
    points = by_type.get("CARTESIAN_POINT", [])
    faces = by_type.get("ADVANCED_FACE", [])
    for t in ["EDGE_CURVE", "ORIENTED_EDGE", "EDGE_LOOP", "FACE_OUTER_BOUND", "ADVANCED_FACE",
              "CLOSED_SHELL", "MANIFOLD_SOLID_BREP", "AXIS2_PLACEMENT_3D", "VERTEX_POINT",
              "B_SPLINE_SURFACE_WITH_KNOTS", "CIRCLE"]:
        for s in rng.sample(by_type.get(t, []), min(2, len(by_type.get(t, [])))):
            body = text[s[0]:s[1]]
            eq = body.find("=")
            refs = list(re.finditer(r"#(\d+)", body[eq:]))
            if not refs:
                continue
            r = rng.choice(refs)
            wrong = points if t != "VERTEX_POINT" or not faces else faces
            if t == "AXIS2_PLACEMENT_3D" and faces:
                wrong = faces
            if not wrong:
                continue
            w = rng.choice(wrong)[2]
            nb = body[:eq + r.start()] + f"#{w}" + body[eq + r.end():]
            yield ("swap", f"#{s[2]} {t} ref {r.group(0)}->#{w}", text[:s[0]] + nb + text[s[1]:], s[2] in used)
    # (d) numbers
    reals = [s for s in stmts if s[3] in ("CARTESIAN_POINT", "DIRECTION", "CIRCLE", "CYLINDRICAL_SURFACE",
                                         "B_SPLINE_CURVE_WITH_KNOTS", "B_SPLINE_SURFACE_WITH_KNOTS",
                                         "TOROIDAL_SURFACE", "CONICAL_SURFACE", "VECTOR")]
    for repl in ["1.E308", "1.E999", "-1.E999", "0.", "1.E-320", "NAN", "$", "*", "-0."]:
        for s in rng.sample(reals, min(3, len(reals))):
            body = text[s[0]:s[1]]
            nums = list(re.finditer(r"(?<![#\w.])-?\d+\.\d*(E[-+]?\d+)?", body))
            if not nums:
                continue
            r = rng.choice(nums)
            nb = body[:r.start()] + repl + body[r.end():]
            yield ("number", f"#{s[2]} {s[3]} {r.group(0)}->{repl}", text[:s[0]] + nb + text[s[1]:], s[2] in used)
    splines = by_type.get("B_SPLINE_CURVE_WITH_KNOTS", []) + by_type.get("B_SPLINE_SURFACE_WITH_KNOTS", [])
    for repl in ["0", "40", "-1", "1000000000"]:
        for s in rng.sample(splines, min(2, len(splines))):
            body = text[s[0]:s[1]]
            m = re.search(r"\(\s*'[^']*'\s*,\s*(\d+)", body)
            if m:
                nb = body[:m.start(1)] + repl + body[m.end(1):]
                yield ("number", f"#{s[2]} {s[3]} degree->{repl}", text[:s[0]] + nb + text[s[1]:], s[2] in used)
        for s in rng.sample(splines, min(2, len(splines))):
            body = text[s[0]:s[1]]
            # a knot multiplicity list: the first list of integers only
            m = re.search(r"\((\s*\d+\s*(,\s*\d+\s*)+)\)", body)
            if m:
                ints = m.group(1).split(",")
                ints[0] = repl
                nb = body[:m.start(1)] + ",".join(ints) + body[m.end(1):]
                yield ("number", f"#{s[2]} {s[3]} mult->{repl}", text[:s[0]] + nb + text[s[1]:], s[2] in used)
    for t in ["EDGE_LOOP", "CLOSED_SHELL", "ADVANCED_FACE", "B_SPLINE_SURFACE_WITH_KNOTS", "CARTESIAN_POINT",
              "MANIFOLD_SOLID_BREP", "ADVANCED_BREP_SHAPE_REPRESENTATION"]:
        for s in rng.sample(by_type.get(t, []), min(2, len(by_type.get(t, [])))):
            body = text[s[0]:s[1]]
            inner = body.find("(", body.find("(") + 1)
            if inner < 0:
                continue
            depth = 0
            for j in range(inner, len(body)):
                depth += body[j] == "("
                depth -= body[j] == ")"
                if depth == 0:
                    break
            nb = body[:inner] + "()" + body[j + 1:]
            yield ("number", f"#{s[2]} {t} first list emptied", text[:s[0]] + nb + text[s[1]:], s[2] in used)
    yield from shape_damages(text, stmts, by_type, used, rng)
    yield from text_damages(text, stmts, by_type, used, rng)
    # (e) header
    header_end = text.find("ENDSEC;")
    yield ("header", "FILE_SCHEMA removed", re.sub(r"FILE_SCHEMA\s*\([^;]*;", "", text, count=1), False)
    yield ("header", "unknown schema name", re.sub(r"FILE_SCHEMA\s*\(\s*\(\s*'[^']*'", "FILE_SCHEMA(('NO_SUCH_SCHEMA'", text, count=1), False)
    yield ("header", "header ENDSEC missing", text[:header_end] + text[header_end + 7:], False)
    last = text.rfind("ENDSEC;")
    yield ("header", "data ENDSEC missing", text[:last] + text[last + 7:], True)
    yield ("header", "END-ISO missing", text.replace("END-ISO-10303-21;", ""), True)
    yield ("header", "DATA; missing", text.replace("DATA;", "", 1), True)
    yield ("header", "ISO-10303-21; missing", text.replace("ISO-10303-21;", "", 1), True)
    # last, so that the picks above stay those of earlier sweeps
    yield from writer_damages(text, stmts, by_type, used, rng)


def split_params(body, at):
    """(start, end) of each top-level parameter of the list opening at body[at] == '('."""
    spans = []
    depth = 0
    start = at + 1
    in_string = False
    for j in range(at, len(body)):
        c = body[j]
        if in_string:
            in_string = c != "'"
            continue
        if c == "'":
            in_string = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                if body[start:j].strip():
                    spans.append((start, j))
                return spans
        elif c == "," and depth == 1:
            spans.append((start, j))
            start = j + 1
    return spans


def entity_params(body, name):
    """Parameters of the part called name of an instance (simple or complex), or None."""
    m = re.search(r"(?<![A-Za-z_0-9])" + name + r"\s*\(", body.upper())
    if not m:
        return None
    return split_params(body, m.end() - 1)


def replace_param(body, span, value):
    return body[:span[0]] + value + body[span[1]:]


def list_items(body, span):
    """(start, end) of the items of the list parameter at span, or None when it is not a list."""
    at = body.find("(", span[0], span[1])
    if at < 0 or body[span[0]:at].strip():
        return None
    return split_params(body, at)


def shape_damages(text, stmts, by_type, used, rng):
    """Damage of the kinds real files suffer in their geometry and topology: splines whose knots,
    multiplicities, weights or control points disagree, loops that do not close, edges whose vertices
    are off their curves, self and cyclic references, zero axes, radii and units."""
    def edit(s, new_body):
        return text[:s[0]] + new_body + text[s[1]:]

    def pick(types, k=2):
        pool = [s for t in types for s in by_type.get(t, [])]
        return rng.sample(pool, min(k, len(pool)))

    def second_list(s, name):
        """The instance's text and the items of its second parameter, a list (a loop's edges, a shell's faces)."""
        body = text[s[0]:s[1]]
        ps = entity_params(body, name)
        return body, (list_items(body, ps[1]) if ps and len(ps) > 1 else None)

    def complex_or(s, simple, part, simple_index, part_index):
        """Span of one parameter, from the simple form's index or the complex form's named part."""
        body = text[s[0]:s[1]]
        ps = entity_params(body, simple) if s[3] == simple else None
        if ps is not None and len(ps) > simple_index:
            return body, ps[simple_index]
        ps = entity_params(body, part)
        if ps is not None and len(ps) > part_index:
            return body, ps[part_index]
        return body, None

    curves = [s for s in stmts if "B_SPLINE_CURVE_WITH_KNOTS" in text[s[0]:s[1]].upper()]
    surfaces = [s for s in stmts if "B_SPLINE_SURFACE_WITH_KNOTS" in text[s[0]:s[1]].upper()]
    for group, simple, part, mult_at, knot_at in (
            (curves, "B_SPLINE_CURVE_WITH_KNOTS", "B_SPLINE_CURVE_WITH_KNOTS", 6, 0),
            (surfaces, "B_SPLINE_SURFACE_WITH_KNOTS", "B_SPLINE_SURFACE_WITH_KNOTS", 8, 0)):
        kind = "curve" if group is curves else "surface"
        for s in rng.sample(group, min(2, len(group))):
            # knots out of order: the knot list reversed
            body, span = complex_or(s, simple, part, mult_at + (1 if kind == "curve" else 2), knot_at + (1 if kind == "curve" else 2))
            items = list_items(body, span) if span else None
            if items and len(items) >= 2:
                values = [body[a:b] for a, b in items]
                nb = body[:items[0][0]] + ",".join(reversed(values)) + body[items[-1][1]:]
                yield ("shape", f"#{s[2]} {kind} knots reversed", edit(s, nb), s[2] in used)
            # multiplicities that do not add up: one more at the second knot
            body, span = complex_or(s, simple, part, mult_at, knot_at)
            items = list_items(body, span) if span else None
            if items and len(items) >= 2:
                a, b = items[1]
                try:
                    nb = body[:a] + str(int(body[a:b]) + 1) + body[b:]
                    yield ("shape", f"#{s[2]} {kind} multiplicity +1", edit(s, nb), s[2] in used)
                except ValueError:
                    pass
        for s in rng.sample(group, min(2, len(group))):
            # a control point list shorter than the degree asks (curves) or a row gone (surfaces)
            body, span = complex_or(s, simple, "B_SPLINE_CURVE" if kind == "curve" else "B_SPLINE_SURFACE",
                                    2 if kind == "curve" else 3, 1 if kind == "curve" else 2)
            items = list_items(body, span) if span else None
            if items and len(items) >= 2:
                keep = 1 if kind == "curve" else len(items) - 1
                nb = body[:items[0][0]] + ",".join(body[a:b] for a, b in items[:keep]) + body[items[-1][1]:]
                yield ("shape", f"#{s[2]} {kind} control points cut to {keep}", edit(s, nb), s[2] in used)
    # a knot multiplicity above degree + 1: the first knot's, of a curve and of a surface (in u)
    for group, kind, base, mult_at in ((curves, "curve", "B_SPLINE_CURVE", 6), (surfaces, "surface", "B_SPLINE_SURFACE", 8)):
        for s in rng.sample(group, min(1, len(group))):
            body, degree_span = complex_or(s, base + "_WITH_KNOTS", base, 1, 0)
            _, span = complex_or(s, base + "_WITH_KNOTS", base + "_WITH_KNOTS", mult_at, 0)
            items = list_items(body, span) if span else None
            try:
                degree = int(body[degree_span[0]:degree_span[1]].strip()) if degree_span else None
            except ValueError:
                degree = None
            if items and degree is not None:
                a, b = items[0]
                nb = body[:a] + str(degree + 2) + body[b:]
                yield ("shape", f"#{s[2]} {kind} multiplicity {degree + 2} over degree {degree}", edit(s, nb),
                       s[2] in used)
    # a trimmed curve trimmed outside its basis curve's range: its parameters made 1000 times larger
    for s in pick(["TRIMMED_CURVE"], 2):
        body = text[s[0]:s[1]]
        ps = entity_params(body, "TRIMMED_CURVE")
        if ps and len(ps) > 3:
            nb = body
            for span in (ps[3], ps[2]):
                seg = nb[span[0]:span[1]]
                seg = re.sub(r"(PARAMETER_VALUE\s*\()\s*(-?[\d.]+(?:E[-+]?\d+)?)",
                             lambda m: m.group(1) + repr(float(m.group(2)) * 1000.0 + 1000.0), seg, flags=re.I)
                if "PARAMETER_VALUE" not in seg.upper():
                    seg = re.sub(r"\(\s*(-?[\d.]+(?:E[-+]?\d+)?)\s*\)",
                                 lambda m: "(" + repr(float(m.group(1)) * 1000.0 + 1000.0) + ")", seg, count=1)
                nb = nb[:span[0]] + seg + nb[span[1]:]
            if nb != body:
                yield ("shape", f"#{s[2]} TRIMMED_CURVE trimmed outside its range", edit(s, nb), s[2] in used)
    # a closed shell with one of its faces left out, and with one listed twice
    for s in pick(["CLOSED_SHELL"], 1):
        body, items = second_list(s, "CLOSED_SHELL")
        if items and len(items) >= 2:
            values = [body[a:b] for a, b in items]
            for k in sorted(rng.sample(range(len(items)), min(3, len(items)))):
                kept = values[:k] + values[k + 1:]
                nb = body[:items[0][0]] + ",".join(kept) + body[items[-1][1]:]
                yield ("shape", f"#{s[2]} CLOSED_SHELL face {values[k].strip()} left out", edit(s, nb), s[2] in used)
            k = rng.randrange(len(items))
            nb = body[:items[0][0]] + ",".join(values + [values[k]]) + body[items[-1][1]:]
            yield ("shape", f"#{s[2]} CLOSED_SHELL face {values[k].strip()} listed twice", edit(s, nb), s[2] in used)
    # an edge used by three faces: an oriented edge of one face pointed at the edge of another's
    oriented_all = by_type.get("ORIENTED_EDGE", [])
    if len(oriented_all) >= 2:
        a, b = rng.sample(oriented_all, 2)
        pa = entity_params(text[a[0]:a[1]], "ORIENTED_EDGE")
        pb = entity_params(text[b[0]:b[1]], "ORIENTED_EDGE")
        if pa and pb and len(pa) > 3 and len(pb) > 3:
            other = text[b[0]:b[1]][pb[3][0]:pb[3][1]].strip()
            yield ("shape", f"#{a[2]} ORIENTED_EDGE on the edge {other} of #{b[2]}",
                   edit(a, replace_param(text[a[0]:a[1]], pa[3], other)), a[2] in used)
    # weights zero or negative
    rational = [s for s in curves + surfaces if "RATIONAL_B_SPLINE" in text[s[0]:s[1]].upper()]
    for s in rng.sample(rational, min(2, len(rational))):
        body = text[s[0]:s[1]]
        off = re.search("RATIONAL_B_SPLINE", body.upper()).end()
        nums = list(re.finditer(r"-?\d+\.\d*(E[-+]?\d+)?", body[off:]))
        if nums:
            r = nums[len(nums) // 2]
            for w in ("0.", "-1."):
                nb = body[:off + r.start()] + w + body[off + r.end():]
                yield ("shape", f"#{s[2]} weight {r.group(0)}->{w}", edit(s, nb), s[2] in used)
    # a loop whose edges do not meet: one edge left out
    for s in pick(["EDGE_LOOP"], 3):
        body, items = second_list(s, "EDGE_LOOP")
        if items and len(items) >= 3:
            k = rng.randrange(len(items))
            values = [body[a:b] for j, (a, b) in enumerate(items) if j != k]
            nb = body[:items[0][0]] + ",".join(values) + body[items[-1][1]:]
            yield ("shape", f"#{s[2]} EDGE_LOOP edge {k} left out", edit(s, nb), s[2] in used)
    # an edge whose vertex lies far from its curve: its start vertex swapped for another one
    vertices = [v[2] for v in by_type.get("VERTEX_POINT", [])]
    for s in pick(["EDGE_CURVE"], 3):
        body = text[s[0]:s[1]]
        ps = entity_params(body, "EDGE_CURVE")
        if ps and len(ps) > 2 and len(vertices) > 2:
            other = rng.choice([v for v in vertices if f"#{v}" != body[ps[1][0]:ps[1][1]].strip()])
            yield ("shape", f"#{s[2]} EDGE_CURVE start vertex ->#{other}",
                   edit(s, replace_param(body, ps[1], f"#{other}")), s[2] in used)
    # an oriented edge pointing at itself, and two pointing at each other
    oriented = pick(["ORIENTED_EDGE"], 3)
    for s in oriented[:1]:
        body = text[s[0]:s[1]]
        ps = entity_params(body, "ORIENTED_EDGE")
        if ps and len(ps) > 3:
            yield ("shape", f"#{s[2]} ORIENTED_EDGE on itself", edit(s, replace_param(body, ps[3], f"#{s[2]}")),
                   s[2] in used)
    if len(oriented) >= 3:
        a, b = sorted(oriented[1:3])
        pa, pb = (entity_params(text[x[0]:x[1]], "ORIENTED_EDGE") for x in (a, b))
        if pa and pb and len(pa) > 3 and len(pb) > 3:
            na = replace_param(text[a[0]:a[1]], pa[3], f"#{b[2]}")
            nb = replace_param(text[b[0]:b[1]], pb[3], f"#{a[2]}")
            cyc = text[:a[0]] + na + text[a[1]:b[0]] + nb + text[b[1]:]
            yield ("shape", f"#{a[2]} and #{b[2]} ORIENTED_EDGE on each other", cyc, a[2] in used or b[2] in used)
    # a surface curve whose 3D curve is itself
    for s in pick(["SURFACE_CURVE", "SEAM_CURVE"], 1):
        body = text[s[0]:s[1]]
        ps = entity_params(body, s[3])
        if ps and len(ps) > 1:
            yield ("shape", f"#{s[2]} {s[3]} on itself", edit(s, replace_param(body, ps[1], f"#{s[2]}")), s[2] in used)
    # a placement with a zero axis
    ids = {x[2]: x for x in stmts}
    for s in pick(["AXIS2_PLACEMENT_3D"], 2):
        body = text[s[0]:s[1]]
        ps = entity_params(body, "AXIS2_PLACEMENT_3D")
        ref = re.match(r"\s*#(\d+)", body[ps[2][0]:ps[2][1]]) if ps and len(ps) > 2 else None
        d = ids.get(int(ref.group(1))) if ref else None
        if d and d[3] == "DIRECTION":
            dbody = text[d[0]:d[1]]
            dps = entity_params(dbody, "DIRECTION")
            if dps and len(dps) > 1:
                yield ("shape", f"#{d[2]} DIRECTION of #{s[2]} zero", edit(d, replace_param(dbody, dps[1], "(0.,0.,0.)")),
                       s[2] in used)
    # radii zero or negative
    for t, at in (("CIRCLE", 2), ("CYLINDRICAL_SURFACE", 2), ("SPHERICAL_SURFACE", 2), ("CONICAL_SURFACE", 2),
                  ("TOROIDAL_SURFACE", 3)):
        for s in pick([t], 1):
            body = text[s[0]:s[1]]
            ps = entity_params(body, t)
            if ps and len(ps) > at:
                for r in ("0.", "-2."):
                    yield ("shape", f"#{s[2]} {t} radius {r}", edit(s, replace_param(body, ps[at], r)), s[2] in used)
    # a face whose bound list is empty
    for s in pick(["ADVANCED_FACE"], 1):
        body = text[s[0]:s[1]]
        ps = entity_params(body, "ADVANCED_FACE")
        if ps and len(ps) > 1:
            yield ("shape", f"#{s[2]} ADVANCED_FACE no bounds", edit(s, replace_param(body, ps[1], "()")), s[2] in used)
    # units: the length unit left out of every context, or one of factor 0 in its place
    last = text.rfind("ENDSEC;")
    top = max((x[2] for x in stmts), default=0)
    contexts = [x for x in stmts if "GLOBAL_UNIT_ASSIGNED_CONTEXT" in text[x[0]:x[1]].upper()]
    left_out, zero, extra, at = [], [], [], 0
    for s in contexts:
        body = text[s[0]:s[1]]
        ps = entity_params(body, "GLOBAL_UNIT_ASSIGNED_CONTEXT")
        items = list_items(body, ps[0]) if ps else None
        for a, b in items or []:
            ref = re.match(r"\s*#(\d+)", body[a:b])
            u = ids.get(int(ref.group(1))) if ref else None
            if not u or "LENGTH_UNIT" not in text[u[0]:u[1]].upper():
                continue
            values = [body[x:y] for x, y in items if (x, y) != (a, b)]
            left_out.append(body[:items[0][0]] + ",".join(values) + body[items[-1][1]:])
            n = top + 1 + 3 * len(extra)
            extra.append(f"#{n}=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.),#{u[2]});\n"
                         f"#{n + 1}=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                         f"#{n + 2}=(CONVERSION_BASED_UNIT('INCH',#{n})LENGTH_UNIT()NAMED_UNIT(#{n + 1}));\n")
            zero.append(body[:a] + f"#{n + 2}" + body[b:])
            break
        else:
            left_out.append(body)
            zero.append(body)

    def with_bodies(bodies, tail):
        out, pos = [], 0
        for s, nb in zip(contexts, bodies):
            out += [text[pos:s[0]], nb]
            pos = s[1]
        rest = text[pos:]
        cut = len(rest) - (len(text) - last)
        return "".join(out) + rest[:cut] + tail + rest[cut:]

    if extra:
        yield ("shape", "length unit left out", with_bodies(left_out, ""), True)
        yield ("shape", "length unit of factor 0", with_bodies(zero, "".join(extra)), True)
    # two representations related to each other both ways
    for s in [x for x in stmts if "SHAPE_REPRESENTATION_RELATIONSHIP" in text[x[0]:x[1]].upper()][:1]:
        body = text[s[0]:s[1]]
        ps = entity_params(body, "REPRESENTATION_RELATIONSHIP")
        if not ps or len(ps) < 4:
            ps = entity_params(body, "SHAPE_REPRESENTATION_RELATIONSHIP")
        if ps and len(ps) >= 4:
            r1, r2 = body[ps[2][0]:ps[2][1]].strip(), body[ps[3][0]:ps[3][1]].strip()
            extra = f"#{top + 1}=SHAPE_REPRESENTATION_RELATIONSHIP('','',{r2},{r1});\n"
            yield ("shape", f"#{s[2]} relationship both ways", text[:last] + extra + text[last:], True)


def writer_damages(text, stmts, by_type, used, rng):
    """Faults that writers leave in real files: a spline surface whose poles all stand on one point,
    the plane angle unit left out, an edge whose two vertices are one, and an id given twice."""
    def edit(s, new_body):
        return text[:s[0]] + new_body + text[s[1]:]

    # a degenerate spline surface: every control point the first one
    surfaces = [x for x in stmts if "B_SPLINE_SURFACE" in text[x[0]:x[1]].upper()]
    for s in rng.sample(surfaces, min(2, len(surfaces))):
        body = text[s[0]:s[1]]
        ps = entity_params(body, "B_SPLINE_SURFACE_WITH_KNOTS") if s[3] == "B_SPLINE_SURFACE_WITH_KNOTS" else None
        span = ps[3] if ps and len(ps) > 3 else None
        if span is None:
            ps = entity_params(body, "B_SPLINE_SURFACE")
            span = ps[2] if ps and len(ps) > 2 else None
        refs = re.findall(r"#\d+", body[span[0]:span[1]]) if span else []
        if len(refs) > 1:
            seg = re.sub(r"#\d+", refs[0], body[span[0]:span[1]])
            yield ("writer", f"#{s[2]} spline surface with all poles at {refs[0]}", edit(s, replace_param(body, span, seg)),
                   s[2] in used)
    # the plane angle unit left out of every context
    ids = {x[2]: x for x in stmts}
    contexts = [x for x in stmts if "GLOBAL_UNIT_ASSIGNED_CONTEXT" in text[x[0]:x[1]].upper()]
    out, pos, changed = [], 0, False
    for s in contexts:
        body = text[s[0]:s[1]]
        ps = entity_params(body, "GLOBAL_UNIT_ASSIGNED_CONTEXT")
        items = list_items(body, ps[0]) if ps else None
        kept = []
        for a, b in items or []:
            ref = re.match(r"\s*#(\d+)", body[a:b])
            u = ids.get(int(ref.group(1))) if ref else None
            if u and "PLANE_ANGLE_UNIT" in text[u[0]:u[1]].upper():
                changed = True
            else:
                kept.append(body[a:b])
        if items and len(kept) != len(items):
            body = body[:items[0][0]] + ",".join(kept) + body[items[-1][1]:]
        out += [text[pos:s[0]], body]
        pos = s[1]
    if changed:
        yield ("writer", "plane angle unit left out", "".join(out) + text[pos:], True)
    # an edge whose end vertex is its start vertex, on a curve that does not close
    for s in rng.sample(by_type.get("EDGE_CURVE", []), min(2, len(by_type.get("EDGE_CURVE", [])))):
        body = text[s[0]:s[1]]
        ps = entity_params(body, "EDGE_CURVE")
        if ps and len(ps) > 3:
            v1, v2 = body[ps[1][0]:ps[1][1]].strip(), body[ps[2][0]:ps[2][1]].strip()
            if v1 != v2:
                yield ("writer", f"#{s[2]} EDGE_CURVE end vertex ->{v1} (its start)",
                       edit(s, replace_param(body, ps[2], v1)), s[2] in used)
    # an id given twice: a point written again under the id of an instance the shape uses
    last = text.rfind("ENDSEC;")
    for t in ("ADVANCED_FACE", "EDGE_CURVE", "VERTEX_POINT"):
        pool = [x for x in by_type.get(t, []) if x[2] in used]
        for s in rng.sample(pool, min(1, len(pool))):
            extra = f"#{s[2]}=CARTESIAN_POINT('',(0.,0.,0.));\n"
            yield ("writer", f"#{s[2]} {t} id given again to a point", text[:last] + extra + text[last:], True)


def text_damages(text, stmts, by_type, used, rng):
    """Damage of the file's text as writers and transfers leave it: a cut inside a string, names of
    other encodings, very long lines, huge ids and references, and a placement whose reference
    direction is its axis."""
    def edit(s, new_body):
        return text[:s[0]] + new_body + text[s[1]:]

    named = [s for s in stmts if "('" in text[s[0]:s[1]]]
    # a cut inside a string: the file ends within a name
    for s in rng.sample(named, min(2, len(named))):
        at = text.find("('", s[0]) + 2
        yield ("text", f"cut inside the name of #{s[2]}", text[:at] + "abc", True)
    # names in other encodings: Latin-1 bytes, a \X2\ run (odd and even lengths) and a broken one
    for s in rng.sample(named, min(2, len(named))):
        body = text[s[0]:s[1]]
        at = body.find("('") + 2
        for name in ("\xc4\xd6\xfc\xff", "\\X2\\00C400D6\\X0\\", "\\X2\\00C\\X0\\", "\\X2\\00C4", "\\X\\", "\\S\\"):
            yield ("text", f"name of #{s[2]} {name!r}", edit(s, body[:at] + name + body[at:]), False)
    # very long lines: a name of 4 MB, and the whole data section on one line
    for s in rng.sample(named, min(1, len(named))):
        body = text[s[0]:s[1]]
        at = body.find("('") + 2
        yield ("text", f"name of #{s[2]} 4 MB long", edit(s, body[:at] + "x" * (4 << 20) + body[at:]), False)
    data = text.find("DATA;")
    last = text.rfind("ENDSEC;")
    if 0 <= data < last:
        yield ("text", "data section on one line", text[:data] + text[data:last].replace("\r", "").replace("\n", "") + text[last:], False)
    # huge ids and references: an instance renumbered past 32 and 64 bits, a reference to a huge id
    for s in rng.sample([x for x in stmts if x[2] in used], min(2, len(used))):
        body = text[s[0]:s[1]]
        for big in ("4294967297", "18446744073709551617", "99999999999999999999999999"):
            yield ("text", f"#{s[2]} renumbered #{big}", edit(s, "#" + big + body[body.find("="):]), True)
        eq = body.find("=")
        refs = list(re.finditer(r"#(\d+)", body[eq:]))
        if refs:
            r = refs[0]
            yield ("text", f"#{s[2]} ref {r.group(0)}->#18446744073709551617",
                   edit(s, body[:eq + r.start()] + "#18446744073709551617" + body[eq + r.end():]), True)
    # a placement whose reference direction is its axis
    for s in rng.sample(by_type.get("AXIS2_PLACEMENT_3D", []), min(2, len(by_type.get("AXIS2_PLACEMENT_3D", [])))):
        body = text[s[0]:s[1]]
        ps = entity_params(body, "AXIS2_PLACEMENT_3D")
        if ps and len(ps) > 3 and body[ps[2][0]:ps[2][1]].strip().startswith("#"):
            yield ("text", f"#{s[2]} reference direction = axis",
                   edit(s, replace_param(body, ps[3], body[ps[2][0]:ps[2][1]])), s[2] in used)


def run(binary, args, timeout, label, content, touches, reference=None, cpu=False):
    with tempfile.TemporaryDirectory(prefix="sweep") as d:
        src = os.path.join(d, "in.stp")
        cli = os.path.join(d, "out.cli")
        times = os.path.join(d, "times")
        with open(src, "w", encoding="latin-1") as f:
            f.write(content)
        # Processor seconds (user + system) through time(1): on a busy machine wall seconds say more
        # about the other jobs than about the run.
        timed = ["/usr/bin/time", "-f", "%U %S", "-o", times] if cpu else []
        start = time.monotonic()
        try:
            p = subprocess.run(timed + [binary, src, "-o", cli] + args, capture_output=True, timeout=timeout,
                               text=True, errors="replace")
            status = p.returncode
            err = p.stderr
        except subprocess.TimeoutExpired:
            status = None
            err = ""
        secs = time.monotonic() - start
        if cpu and status is not None:
            with open(times) as f:
                words = f.read().split()
            try:
                secs = float(words[-2]) + float(words[-1])
            except (IndexError, ValueError):
                pass  # time(1) said nothing usable: the wall seconds stand
        wrote = os.path.exists(cli) and os.path.getsize(cli) > 0
        digest = None
        if wrote:
            h = hashlib.sha1()
            with open(cli, "rb") as f:
                for chunk in iter(lambda: f.read(1 << 20), b""):
                    h.update(chunk)
            digest = h.hexdigest()
    if reference == "want digest":
        return digest
    lines = [l for l in err.splitlines() if l.strip()]
    out = p.stdout if status is not None else ""
    notes = [l for l in out.splitlines() if re.search(r"warning|error|fail|lost|could not|refused", l, re.I)]
    lines = notes + lines
    marks = ""
    if status is None:
        marks += "T"
    elif status < 0 or status > 2:
        marks += "C"
    elif status == 0 and touches and digest != reference:
        marks += "!"
    if len(lines) > 1:
        marks += "M"
    same = "=" if digest == reference else ("y" if wrote else "n")
    return (label, status, secs, same, lines[0][:160] if lines else "", marks, len(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--only", default="")
    ap.add_argument("--args", default="-quick")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--sample", type=int, default=0, help="run only this many variants of each file")
    ap.add_argument("--save", default="", help="folder to keep the inputs of marked rows")
    ap.add_argument("--cpu", action="store_true",
                    help="give processor seconds (user + system, through /usr/bin/time) instead of wall seconds")
    o = ap.parse_args()
    args = o.args.split()
    with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
        for path in o.files:
            rng = random.Random(o.seed)
            jobs = []
            with open(path, encoding="latin-1") as f:
                intact = f.read()
            reference = run(o.binary, args, o.timeout * 4, "", intact, False, "want digest", o.cpu)
            picked = None
            if o.sample:
                count = sum(1 for v in variants(path, random.Random(o.seed))
                            if not o.only or v[0] in o.only.split(","))
                picked = set(random.Random(o.seed).sample(range(count), min(o.sample, count)))
            index = -1
            for kind, what, content, touches in variants(path, rng):
                if o.only and kind not in o.only.split(","):
                    continue
                index += 1
                if picked is not None and index not in picked:
                    continue
                label = f"{os.path.basename(path)} {kind}: {what}"
                jobs.append((pool.submit(run, o.binary, args, o.timeout, label, content, touches, reference, o.cpu), content))
            for fut, content in jobs:
                label, status, secs, wrote, first, marks, nlines = fut.result()
                print(f"{marks:3} {str(status):>4} {secs:6.1f}s cli={wrote} {label} | "
                      f"{first} {'(+%d lines)' % (nlines - 1) if nlines > 1 else ''}", flush=True)
                if marks and o.save:
                    os.makedirs(o.save, exist_ok=True)
                    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", label)[:120] + ".stp"
                    with open(os.path.join(o.save, name), "w", encoding="latin-1") as f:
                        f.write(content)


if __name__ == "__main__":
    sys.exit(main())
