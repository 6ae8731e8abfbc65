#!/usr/bin/env python3
"""Aims layer planes exactly at a part's features and checks the layers cut there.

    plane_variants.py PLYDRUM FILE.stp... [--jobs N] [--args "..."] [--layer MM] [--features N]
                      [--bspline] [--only KIND,...] [--save DIR]

Real parts are drawn on round numbers, so in real runs a layer plane often passes exactly through a
flat face, a ring of vertices, the top of a sphere or torus, the side line of a horizontal cylinder or
a cone's apex. The program places layer i at the height of the mesh's bottom plus i layer thicknesses,
so a feature h mm above the part's bottom lies on layer k when the thickness is h / k. For each file
the features' heights are read from its geometry:

  flat       planes whose normal is +-z;
  vertex     vertex points;
  sphere     tops and bottoms of spheres;
  torus      tops and bottoms of tori whose axis is z;
  cylinder   the top and bottom side lines of cylinders whose axis is level;
  apex       apexes of cones.

A few features of each kind (spread over the part's height) are picked, k is the whole number nearest
h over the base thickness (--layer), and each is cut in five runs that write the layers k-1..k+1 only:

  exact      thickness h / k: layer k through the feature (the base thickness itself where it divides h);
  near       thickness (h + 1e-9) / k: 1e-9 mm above it, below the slicer's snapping distance;
  above      thickness (h + 1e-6) / k: 1e-6 mm above it;
  below      thickness (h - 1e-6) / k: 1e-6 mm below it;
  moved      as exact, with the part moved in z so that the feature lies at z = 0.

The exact layer is compared with the layers just above and below. Through a flat face its section is
one side's (verdict 'above', 'below', or 'both' where the sides agree); through a tangent point or
line it lies between the two sides. Contour 1 at offset 0 is read; areas agree within 1e-3 of the
larger one or the contours' length times the chord tolerance (1e-4 of the part's diagonal), loop
counts exactly (a tangent plane's sliver aside). Faults: 'MIX' (neither side's area), 'LOOPS' (a
side's area but not its loops), 'OPEN' (an open contour), 'rc=N' (another exit status than the off
runs'), 'MSGS' (a loss said only at the exact plane), 'NEAR' or 'MOVED' (that run differs from
exact), 'NEIGH' (the layers beside the feature differ between the runs), 'none' (no CLI; 'lossy', not
a fault, where every run ends with the same non-zero status, as an open surface model's do). A file
whose bottom is neither a feature nor the lowest vertex of a mesh kest_mesh_files makes (the first
layer's height says so) is 'n/a'.
With --bspline each file is first rewritten by bsplinify.py (the features are the same).
The exit status is 1 when a verdict is a fault.
"""
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
from bsplinify import convert as bsplinify  # noqa: E402
from option_sweep import polygon_area  # noqa: E402
from p21_variants import print_verdicts, read_step, variant_arguments, write_step  # noqa: E402
from solid_variants import NotApplicable, Step, cli_diagonal, file_mm_per_unit, move, new_lines, num, ref  # noqa: E402
from solid_variants import run as run_variant  # noqa: E402

KINDS = ["flat", "vertex", "sphere", "torus", "cylinder", "apex"]
TANGENT = {"sphere", "torus", "cylinder", "apex"}
RUNS = {"exact": 0.0, "near": 1e-9, "above": 1e-6, "below": -1e-6, "moved": 0.0}
AREA_TOL = 1e-3
CHORD = 1e-4  # the program's default -ftol, of the part's diagonal
LEVEL = 1e-9  # a direction's z within this of 0 or 1 is level or upright
NO_AREA = 1e-6  # mm2: a loop enclosing less is not counted (a plane grazing a fillet's foot makes such)
FAULTS = ("MIX", "LOOPS", "OPEN", "rc=", "MSGS", "NEAR", "MOVED", "NEIGH", "none")


# ---- the features ----

def point(step, eid):
    return [num(a) for a in step.part(eid, "CARTESIAN_POINT").args[1]]


def unit_vector(step, v, default):
    d = step.part(ref(v), "DIRECTION") if ref(v) is not None else None
    if d is None:
        return default
    x = [num(a) for a in d.args[1]]
    n = math.sqrt(sum(c * c for c in x))
    return [c / n for c in x] if n > 0 else default


def frame(step, eid):
    """(origin, axis) of an axis placement."""
    p = step.part(eid, "AXIS2_PLACEMENT_3D")
    return point(step, ref(p.args[1])), unit_vector(step, p.args[2], [0.0, 0.0, 1.0])


def degrees(text):
    """Whether plane angles are written in degrees (a conversion-based unit named so)."""
    return re.search(r"CONVERSION_BASED_UNIT\s*\(\s*'DEGREES?'", text, re.I) is not None


def features(step, text):
    """[(kind, z in the file's unit)] of every feature, as written (assembly placements aside)."""
    out = []
    angle = math.radians if degrees(text) else float
    for eid in step.order:
        for p in step.parts(eid):
            try:
                if p.name == "VERTEX_POINT":
                    out.append(("vertex", point(step, ref(p.args[1]))[2]))
                    continue
                if p.name not in ("PLANE", "SPHERICAL_SURFACE", "TOROIDAL_SURFACE", "CYLINDRICAL_SURFACE",
                                  "CONICAL_SURFACE"):
                    continue
                (x, y, z), axis = frame(step, ref(p.args[1]))
            except (AttributeError, TypeError, IndexError, ValueError):
                continue  # a placement written another way: not a feature this sweep aims at
            upright = abs(abs(axis[2]) - 1.0) <= LEVEL
            if p.name == "PLANE" and upright:
                out.append(("flat", z))
            elif p.name == "SPHERICAL_SURFACE":
                r = num(p.args[2])
                out += [("sphere", z + r), ("sphere", z - r)]
            elif p.name == "TOROIDAL_SURFACE" and upright:
                r = num(p.args[3])
                out += [("torus", z + r), ("torus", z - r)]
            elif p.name == "CYLINDRICAL_SURFACE" and abs(axis[2]) <= LEVEL:
                r = num(p.args[2])
                out += [("cylinder", z + r), ("cylinder", z - r)]
            elif p.name == "CONICAL_SURFACE":
                r, a = num(p.args[2]), angle(num(p.args[3]))
                if math.tan(a) > 0:
                    out.append(("apex", z - axis[2] * r / math.tan(a)))
    return out


def picked(found, bottom, top, per_kind):
    """Up to per_kind features of each kind strictly above the bottom and below the top, spread over
    the height; a height is kept once, under the first kind of KINDS that has it."""
    taken = set()
    out = []
    for kind in KINDS:
        zs = sorted({z for k, z in found if k == kind and bottom + 1e-7 < z < top - 1e-7})
        zs = [z for z in zs if round(z, 7) not in taken]
        if len(zs) > per_kind:
            zs = [zs[round(i * (len(zs) - 1) / (per_kind - 1))] for i in range(per_kind)] if per_kind > 1 else zs[:1]
        for z in zs:
            taken.add(round(z, 7))
            out.append((kind, z))
    return out


# ---- the runs ----

def contour_one_loops(cli):
    """([(height, [(area, length, open) of each loop of contour 1])] per layer, in mm; the file's unit in mm)."""
    units = 1.0
    layers = []
    block = -1
    with open(cli) as f:
        for line in f:
            if line.startswith("$$UNITS/"):
                units = float(line[8:])
            elif line.startswith("$$LAYER/"):
                layers.append((float(line[8:]) * units, []))
                block = -1
            elif line.startswith("$$POWER") and layers:
                block += 1
            elif line.startswith("$$POLYLINE/") and layers and block == 0:
                v = [float(t) for t in line[11:].split(",")[3:]]
                length = units * sum(math.hypot(v[i + 2] - v[i], v[i + 3] - v[i + 1]) for i in range(0, len(v) - 3, 2))
                layers[-1][1].append((polygon_area(v[:-2]) * units * units, length,
                                      len(v) >= 4 and (v[0] != v[-2] or v[1] != v[-1])))
    return layers, units


def layers_loops(cli):
    """([(height, area, loops, open loops, contour length)] in mm per layer of contour 1, diagonal in mm);
    loops enclosing less than NO_AREA are not counted."""
    layers, units = contour_one_loops(cli)
    out = [(z, sum(a for a, _, _ in loops), sum(abs(a) >= NO_AREA for a, _, _ in loops),
            sum(o for _, _, o in loops), sum(l for _, l, _ in loops)) for z, loops in layers]
    return out, cli_diagonal(cli, units)


def layers_count(cli):
    """The first layer's (height, ...) as layers_loops gives it, and the file's layer count."""
    layers, _ = layers_loops(cli)
    with open(cli) as f:
        count = next((int(l[9:]) for l in f if l.startswith("$$LAYERS/")), 0)
    return layers, count


def mesh_bottom(o, base, text, near):
    """The lowest vertex of the mesh (of those the mesher makes of the file's items) whose lowest vertex
    is nearest the height `near`, in the file's unit; None when the mesher gives none."""
    d = tempfile.mkdtemp(prefix="mesh", dir=o.scratch)
    try:
        path, facets = os.path.join(d, base), os.path.join(d, "facets")
        write_step(path, text)
        subprocess.run(["nice", "-n", "5", o.mesher, "--facets", facets, path], capture_output=True)
        lows = []
        with open(facets) as f:
            for line in f:
                if line.startswith("mesh "):
                    lows.append(math.inf)
                elif line.startswith("v ") and lows:
                    lows[-1] = min(lows[-1], float(line.split()[3]))
        return min((z for z in lows if math.isfinite(z)), key=lambda z: abs(z - near), default=None)
    except (OSError, ValueError, IndexError):
        return None
    finally:
        shutil.rmtree(d, ignore_errors=True)


def run(o, args, base, content):
    status, layers, errs, _, diagonal = run_variant(o.binary, args, base, content, o.scratch, layers_loops)
    return status, layers, errs, diagonal


def thickness(h, k, base, off):
    """The thickness that puts layer k at h + off mm (the base itself where it divides h exactly)."""
    if off == 0.0 and abs(h / base - k) <= 1e-9 * k:
        return base
    return (h + off) / k


# ---- the verdict ----

def close(a, b, tol):
    return abs(a - b) <= tol


def verdict(kind, runs, k):
    """(verdict, note) of one feature from its runs {name: (status, layers, errs, diagonal)}."""
    statuses = {name: r[0] for name, r in runs.items()}
    if any(r[1] is None for r in runs.values()):
        # A run that loses loops off the plane as well (an open surface model) tells nothing of the plane.
        lossy = len(set(statuses.values())) == 1 and statuses["exact"] != 0
        return ("lossy" if lossy else "none"), next((r[2][0] for r in runs.values() if r[1] is None and r[2]), "")
    if len(set(statuses.values())) > 1:
        odd = next(n for n, s in statuses.items() if s != statuses["above"])
        return f"rc={statuses[odd]}", f"{odd}: {statuses}"
    at = 1 if k >= 1 else 0
    layer = {name: r[1][at] if len(r[1]) > at else None for name, r in runs.items()}
    if any(l is None for l in layer.values()):
        return "none", "the feature's layer was not written"
    for name, r in runs.items():
        if any(l[3] for l in r[1]):
            return "OPEN", name
    diag = runs["exact"][3] or 0.0
    _, a0, n0, _, len0 = layer["exact"]
    _, aa, na, _, lena = layer["above"]
    _, ab, nb, _, lenb = layer["below"]

    def tol(*areas_lengths):
        return max(AREA_TOL * max(abs(a) for a, _ in areas_lengths), CHORD * diag * max(l for _, l in areas_lengths), 1e-9)

    t = tol((a0, len0), (aa, lena), (ab, lenb))
    extra = new_lines(runs["exact"][2], runs["above"][2] + runs["below"][2])
    note = f"A={a0:.6g} above={aa:.6g} below={ab:.6g} loops={n0}/{na}/{nb}"
    for name in ("near", "moved"):
        _, a, n, _, _ = layer[name]
        if not close(a, a0, t) or n != n0:
            return name.upper(), f"{note}; {name} A={a:.6g} loops={n}"
    for i in range(len(runs["exact"][1])):
        if i == at:
            continue
        for side in ("above", "below"):
            other = runs[side][1]
            mine = runs["exact"][1][i]
            if i < len(other) and (not close(mine[1], other[i][1], tol((mine[1], mine[4]), (other[i][1], other[i][4])))
                                   or mine[2] != other[i][2]):
                return "NEIGH", f"layer {k - at + i}: exact A={runs['exact'][1][i][1]:.6g} {side} A={other[i][1]:.6g}"
    if extra:
        return "MSGS", extra[0][:150]
    up, down = close(a0, aa, t), close(a0, ab, t)
    if kind in TANGENT:
        if min(aa, ab) - t <= a0 <= max(aa, ab) + t and n0 <= max(na, nb):
            return "between", note
        return "MIX", note
    # A loop pinched at a vertex in the plane parts into two with the same area: more loops than a
    # side's at that side's area are not a loss; fewer are.
    if up and down:
        return ("both" if n0 >= min(na, nb) else "LOOPS"), note
    if up:
        return ("above" if n0 >= na else "LOOPS"), note
    if down:
        return ("below" if n0 >= nb else "LOOPS"), note
    return "MIX", note


# ---- the sweep ----

def file_jobs(o, pool, path, args):
    """(name, [(kind, z mm, k, thickness, {run: future})]) of one file, or (name, reason) when n/a."""
    base = os.path.basename(path)
    text = read_step(path)
    if o.bspline:
        text = bsplinify(text)
    step = Step(read_step(path))
    try:
        mm = file_mm_per_unit(step)
    except NotApplicable:
        mm = 1.0
    status, layers, errs, _, count = run_variant(o.binary, args + ["-layer", repr(o.layer), "-last", "1"], base, text, o.scratch, layers_count)
    if not layers or status != 0:
        return base, f"the intact file's run ends with status {status}: {errs[0][:100] if errs else ''}"
    found = features(step, text)
    bottom_mm = layers[0][0]
    step_mm = 10.0 ** -3  # the layer heights are written to a micrometre at least
    bottoms = [z for _, z in found if abs(z * mm - bottom_mm) <= step_mm]
    bottom = min(bottoms, key=lambda z: abs(z * mm - bottom_mm)) if bottoms else mesh_bottom(o, base, text, bottom_mm / mm)
    if bottom is None or abs(bottom * mm - bottom_mm) > step_mm:
        return base, f"neither a feature nor the mesh has the first layer's height {bottom_mm:g} mm"
    top = bottom + (count - 1) * o.layer / mm  # the last layer at the base thickness: none cuts the top face
    jobs = []
    for kind, z in picked(found, bottom, top, o.features):
        h = (z - bottom) * mm
        k = max(1, round(h / o.layer))
        futures = {}
        for name, off in RUNS.items():
            content = text
            if name == "moved":
                moved = Step(text)
                move(moved, 0.0, (0.0, 0.0, -z))
                content = moved.text()
            dz = thickness(h, k, o.layer, off)
            run_args = args + ["-layer", repr(dz), "-first", str(k - 1), "-last", str(k + 2)]
            futures[name] = pool.submit(run, o, run_args, base, content)
        jobs.append((kind, z * mm, k, thickness(h, k, o.layer, 0.0), futures))
    return base, jobs or "no feature between the bottom and the last layer"


def main():
    ap = variant_arguments("-offset1 0")
    ap.add_argument("--layer", type=float, default=0.05, help="base layer thickness in mm")
    ap.add_argument("--features", type=int, default=3, help="features picked of each kind")
    ap.add_argument("--bspline", action="store_true", help="slice each file's B-spline form")
    ap.add_argument("--mesher", default="", help="kest_mesh_files, for a bottom that is no feature "
                    "(default: beside PLYDRUM, or in the build tree's bench/)")
    o = ap.parse_args()
    if not o.mesher:
        here = os.path.dirname(os.path.abspath(o.binary))
        o.mesher = next((p for p in (os.path.join(here, "kest_mesh_files"),
                                     os.path.join(here, "..", "bench", "kest_mesh_files")) if os.path.exists(p)), "")
    args = o.args.split()
    only = [k for k in o.only.split(",") if k]
    table = {}
    names = []
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
        per_file = [pool.submit(file_jobs, o, pool, path, args) for path in o.files]
        for fut in per_file:
            base, jobs = fut.result()
            names.append(base)
            if isinstance(jobs, str):
                print(f"n/a      {'':8} {base:32} {jobs}", flush=True)
                continue
            for kind, z, k, dz, futures in jobs:
                if only and kind not in only:
                    continue
                runs = {name: f.result() for name, f in futures.items()}
                v, note = verdict(kind, runs, k)
                table.setdefault(kind, {})[base] = worst(table.get(kind, {}).get(base), v)
                fault = v.startswith(FAULTS)
                bad += fault
                print(f"{v:8} {kind:8} {base:32} z={z:<12.9g} k={k:<5} dz={dz!r:<20} {note}", flush=True)
                if fault and o.save:
                    os.makedirs(o.save, exist_ok=True)
                    write_step(os.path.join(o.save, f"{kind}_{z:g}_{base}"), read_step(o.files[names.index(base)]))
    print_verdicts(table, names)
    return 1 if bad else 0


def worst(old, new):
    """The verdict a file keeps for a kind: its first fault, else the last side seen."""
    if old and old.startswith(FAULTS):
        return old
    return new


if __name__ == "__main__":
    sys.exit(main())
