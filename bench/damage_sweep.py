#!/usr/bin/env python3
"""Damages STEP files in many ways and runs the program on each, printing a table.

    damage_sweep.py PLYDRUM FILE.stp... [--jobs N] [--timeout S] [--only KIND] [--args "..."]

Kinds: cut (the file cut at byte offsets and at line ends of its data), drop (one instance deleted,
a few of each entity type that shapes are built from), swap (a reference pointed at an instance of
another type), number (values made huge, NaN-like, negative, degrees 0 or 40, lists emptied), header
(schema or section ends removed or renamed). Each row gives the exit status, seconds, whether a CLI
file was written ('=' the same as the intact file's, 'y' another, 'n' none) and the first
warning or error line of the run. Rows that deserve a look are marked:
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


def run(binary, args, timeout, label, content, touches, reference=None):
    with tempfile.TemporaryDirectory(prefix="sweep") as d:
        src = os.path.join(d, "in.stp")
        cli = os.path.join(d, "out.cli")
        with open(src, "w", encoding="latin-1") as f:
            f.write(content)
        start = time.monotonic()
        try:
            p = subprocess.run([binary, src, "-o", cli] + args, capture_output=True, timeout=timeout,
                               text=True, errors="replace")
            status = p.returncode
            err = p.stderr
        except subprocess.TimeoutExpired:
            status = None
            err = ""
        secs = time.monotonic() - start
        wrote = os.path.exists(cli) and os.path.getsize(cli) > 0
        digest = None
        if wrote:
            with open(cli, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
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
    ap.add_argument("--save", default="", help="folder to keep the inputs of marked rows")
    o = ap.parse_args()
    args = o.args.split()
    with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
        for path in o.files:
            rng = random.Random(o.seed)
            jobs = []
            with open(path, encoding="latin-1") as f:
                intact = f.read()
            reference = run(o.binary, args, o.timeout * 4, "", intact, False, "want digest")
            for kind, what, content, touches in variants(path, rng):
                if o.only and kind not in o.only.split(","):
                    continue
                label = f"{os.path.basename(path)} {kind}: {what}"
                jobs.append((pool.submit(run, o.binary, args, o.timeout, label, content, touches, reference), content))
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
