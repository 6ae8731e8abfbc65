#!/usr/bin/env python3
"""Slices STEP files at two chord tolerances and with level faces' layers nudged, and compares the sections.

    section_convergence.py PLYDRUM FILE.stp... [--jobs N] [--args "..."] [--fine F] [--nudge MM]
                           [--layer MM] [--no-nudge] [--all]

Exact section areas are known at a few heights only; between them a fault shows as a layer that
disagrees with a finer faceting of the same part, or with its neighbours. Contour 1 (at offset 0, as
--args gives by default, with hatches 50 mm apart to keep the CLI files small: the contours do not
depend on them) of every layer is read: its area (material minus holes), its outer loops (run
counter-clockwise) and holes (clockwise), and its length. Three checks per file:

  fine     the file sliced again at -ftol F (default 2.5e-5, 4x finer than the default) and compared
           layer by layer: an area that differs by more than the faceting explains is 'AREA', other
           numbers of outer loops or holes 'LOOPS'. A facet off its face by the chord tolerance t (the
           default 1e-4 of the part's diagonal) moves the section's edge by t / sin(slope), so up to
           2 t (contour length + the area's rate of change with height) is explained, plus 1e-6 of
           the area. The layer grid starts at the mesh's lowest point, so a curved bottom moves every
           layer by up to t: rows whose heights differ say 'dz=' (a level face near such a layer then
           shows as 'AREA'). A grazing ridge within t of a layer shows as 'LOOPS' (a thin strip that
           one faceting breaks into islands).
  spike    a layer whose area or loops differ from both its neighbours while they agree with each
           other (a feature a layer thick does that too, and so does a level extreme such as a
           sphere's equator or a symmetric part's middle).
  nudge    each layer that lies in a flat face (a plane whose normal is +-z, from the file's geometry)
           cut again --nudge mm (default 1e-4) above and below, writing that layer only: its section
           must be one side's ('above', 'below' or 'both'; more loops at a side's area are a loop
           pinched at a vertex in the plane). 'JUMP' is an area neither side has, 'LOOPS' a side's
           area with fewer loops.

Rows are printed for faults and spikes (--all prints every nudged layer too), one a line: the check's
verdict, the file, the layer, its height, and the areas and loops compared. A summary per file
follows. The CLI files are deleted as they are read. The exit status is 1 when a row is a fault.
"""
import concurrent.futures
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
from p21_variants import read_step, variant_arguments  # noqa: E402
from plane_variants import NO_AREA, contour_one_loops, features, thickness  # noqa: E402
from solid_variants import NotApplicable, Step, cli_diagonal, file_mm_per_unit  # noqa: E402
from solid_variants import run as run_variant  # noqa: E402

CHORD = 1e-4  # the program's default -ftol, of the part's diagonal
RELATIVE = 1e-6
ON_LAYER = 2e-6  # mm: a flat face this near a layer's height lies in it (heights are written rounded)


class Section:
    __slots__ = ("z", "area", "outers", "holes", "length")

    def __init__(self, z):
        self.z, self.area, self.outers, self.holes, self.length = z, 0.0, 0, 0, 0.0

    def loops(self):
        return f"{self.outers}+{self.holes}h"


def sections(cli):
    """([Section] of contour 1 per layer, in mm, diagonal in mm)."""
    layers, units = contour_one_loops(cli)
    out = []
    for z, loops in layers:
        s = Section(z)
        for area, length, _ in loops:
            s.area += area
            s.outers += area >= NO_AREA
            s.holes += area <= -NO_AREA
            s.length += length
        out.append(s)
    return out, cli_diagonal(cli, units)


def run(o, args, base, text):
    """(status, [Section] or None, diagonal, first error line)."""
    status, got, errs, _, diagonal = run_variant(o.binary, args, base, text, o.scratch, sections)
    return status, got, diagonal, errs[0][:150] if errs else ""


def allowed(a, b, tol, rate=0.0):
    """The area difference faceting at chord tolerance tol explains between two sections (rate: the
    area's change with height, mm2 per mm)."""
    return 2.0 * (max(a.length, b.length) + rate) * tol + RELATIVE * max(abs(a.area), abs(b.area)) + 1e-9


def rates(layers):
    """The rate of change of each layer's area with height, the lesser of the two sides' (a level
    face beside the layer makes one side's a step, not a slope)."""
    out = []
    for i, s in enumerate(layers):
        sides = [abs(s.area - layers[j].area) / abs(s.z - layers[j].z) for j in (i - 1, i + 1)
                 if 0 <= j < len(layers) and layers[j].z != s.z]
        out.append(min(sides, default=0.0))
    return out


def same_loops(a, b):
    return a.outers == b.outers and a.holes == b.holes


def note(a, b, names):
    return (f"{names[0]} A={a.area:.9g} {a.loops()}  {names[1]} A={b.area:.9g} {b.loops()}  "
            f"diff={b.area - a.area:.3g} allowed={{}}")


def compare_fine(coarse, fine, tol):
    """Rows (verdict, layer, z, note) where the finer faceting's layer disagrees."""
    rows = []
    if len(coarse) != len(fine):
        rows.append(("LAYERS", -1, 0.0, f"{len(coarse)} layers, {len(fine)} finer"))
    rate = rates(coarse)
    for i, (a, b) in enumerate(zip(coarse, fine)):
        t = allowed(a, b, tol, rate[i])
        bad = "AREA" if abs(a.area - b.area) > t else "LOOPS" if not same_loops(a, b) else None
        if bad:
            dz = b.z - a.z
            shifted = f" dz={dz:.3g}" if abs(dz) > 1e-9 else ""
            rows.append((bad, i, a.z, note(a, b, ("default", "fine")).format(f"{t:.3g}") + shifted))
    return rows


def spikes(layers, tol):
    """Rows of layers unlike both neighbours that agree with each other."""
    rows = []
    for i in range(1, len(layers) - 1):
        lo, s, hi = layers[i - 1], layers[i], layers[i + 1]
        if abs(lo.area - hi.area) <= allowed(lo, hi, tol) and same_loops(lo, hi):
            if abs(s.area - lo.area) > allowed(s, lo, tol) and abs(s.area - hi.area) > allowed(s, hi, tol):
                rows.append(("SPIKE", i, s.z, note(lo, s, ("neighbours", "layer")).format(f"{allowed(s, lo, tol):.3g}")))
            elif not same_loops(s, lo):
                rows.append(("SPIKE-L", i, s.z, note(lo, s, ("neighbours", "layer")).format("-")))
    return rows


def flat_layers(path, text, bottom, count, layer):
    """[(k, height above the bottom in mm)] of the layers that lie in a flat face."""
    step = Step(text)
    try:
        mm = file_mm_per_unit(step)
    except NotApplicable:
        mm = 1.0
    found = features(step, text)
    # The bottom as the file gives it where a feature lies there (the CLI writes heights rounded).
    near = [z * mm for _, z in found if abs(z * mm - bottom) <= 1e-3]
    if near:
        bottom = min(near, key=lambda z: abs(z - bottom))
    out = {}
    for kind, z in found:
        h = z * mm - bottom
        k = round(h / layer)
        if kind == "flat" and 0 < k < count and abs(h - k * layer) <= ON_LAYER:
            out[k] = h
    return sorted(out.items())


def nudge_verdict(s, up, down, tol):
    ta, tb = allowed(s, up, tol), allowed(s, down, tol)
    is_up, is_down = abs(s.area - up.area) <= ta, abs(s.area - down.area) <= tb
    if is_up and is_down:
        return "both" if s.outers + s.holes >= min(up.outers + up.holes, down.outers + down.holes) else "LOOPS"
    if is_up:
        return "above" if s.outers + s.holes >= up.outers + up.holes else "LOOPS"
    if is_down:
        return "below" if s.outers + s.holes >= down.outers + down.holes else "LOOPS"
    return "JUMP"


def check_file(o, pool, path):
    """(file name, [rows], summary)."""
    base = os.path.basename(path)
    text = read_step(path)
    args = o.args.split()
    first = pool.submit(run, o, args, base, text)
    fine = pool.submit(run, o, args + ["-ftol", repr(o.fine)], base, text)
    status, coarse, diagonal, err = first.result()
    fstatus, fine_layers, _, ferr = fine.result()
    if not coarse:
        return base, [("none", -1, 0.0, f"rc={status} {err}")], "no CLI"
    tol = CHORD * (diagonal or 0.0)
    rows = []
    if fstatus != status:
        rows.append(("rc", -1, 0.0, f"default rc={status}, fine rc={fstatus}: {ferr or err}"))
    if fine_layers:
        rows += compare_fine(coarse, fine_layers, tol)
    rows += spikes(coarse, tol)
    nudged = []
    if not o.no_nudge:
        for k, h in flat_layers(path, text, coarse[0].z, len(coarse), o.layer):
            runs = [pool.submit(run, o, args + ["-layer", repr(thickness(h, k, o.layer, off)), "-first", str(k),
                                                "-last", str(k + 1)], base, text) for off in (o.nudge, -o.nudge)]
            nudged.append((k, runs))
    sides = {}
    for k, runs in nudged:
        (_, up, _, _), (_, down, _, _) = (r.result() for r in runs)
        s = coarse[k]
        if not up or not down:
            rows.append(("none", k, s.z, "a nudged run wrote no layer"))
            continue
        v = nudge_verdict(s, up[0], down[0], tol)
        sides[v] = sides.get(v, 0) + 1
        line = (f"A={s.area:.9g} {s.loops()}  above A={up[0].area:.9g} {up[0].loops()}  "
                f"below A={down[0].area:.9g} {down[0].loops()}")
        if v in ("JUMP", "LOOPS") or o.all:
            rows.append((v if v in ("JUMP", "LOOPS") else "nudge-" + v, k, s.z, line))
    summary = (f"rc={status} layers={len(coarse)} tol={tol:.3g} flat layers nudged={len(nudged)} "
               + " ".join(f"{k}={n}" for k, n in sorted(sides.items())))
    return base, rows, summary


FAULTS = ("AREA", "LOOPS", "LAYERS", "JUMP", "none", "rc")


def main():
    ap = variant_arguments("-offset1 0 -hatch 50")
    ap.add_argument("--fine", type=float, default=2.5e-5, help="-ftol of the finer run")
    ap.add_argument("--nudge", type=float, default=1e-4, help="mm a flat face's layer is moved each way")
    ap.add_argument("--layer", type=float, default=0.05, help="layer thickness of the runs (mm, as --args)")
    ap.add_argument("--no-nudge", action="store_true", help="skip the nudged runs")
    ap.add_argument("--all", action="store_true", help="print every nudged layer, not only faults")
    o = ap.parse_args()
    bad = 0
    summaries = []
    with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool, \
            concurrent.futures.ThreadPoolExecutor(max(1, o.jobs // 2)) as files:
        for fut in [files.submit(check_file, o, pool, p) for p in o.files]:
            base, rows, summary = fut.result()
            for verdict, k, z, text in rows:
                bad += verdict in FAULTS
                print(f"{verdict:8} {base:32} layer={k:<5} z={z:<11.6g} {text}", flush=True)
            summaries.append((base, summary))
    print()
    for base, summary in summaries:
        print(f"{base:32} {summary}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
