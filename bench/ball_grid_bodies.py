#!/usr/bin/env python3
"""Times runs of parts of many bodies: N solder balls on a plate, as a board-design tool writes a ball grid
package.

    ball_grid_bodies.py PLYDRUM [OTHER_PLYDRUM] [--counts 10,30,...] [--pitch MM] [--timeout S] [--args "..."]
                        [--write FOLDER] [--cpus LIST]

Each file holds one shape representation of N + 1 manifold solid breps: a box (the substrate, 0.4 mm
thick, reaching 0.5 mm past the outer balls) and N balls of radius 0.18 mm on a square grid of the pitch
(0.65 mm by default), each ball one spherical face with no bounds, its centre 0.14 mm below the plate so
that it sinks 0.04 mm into it. Each run gets --args (by default the first three layers) with its CLI file
in a temporary folder, deleted after; --cpus runs it on those cores only (e.g. 0 for one, 0-5 for six). A row per count
and program: the file's size, the exit status, the wall seconds, the peak resident memory (wait4) and the
program's last line that is not a layer's. --write keeps the files in FOLDER.
"""
import argparse
import math
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "app", "data", "solids"))
sys.path.insert(0, HERE)
from make_polyhedra import Polyhedron, Step, advanced_brep  # noqa: E402  (the fixtures' STEP writer)
from mapped_placements import run  # noqa: E402  (a timed run with its peak memory)

RADIUS = 0.18
SINK = 0.04
THICKNESS = 0.4
MARGIN = 0.5


def ball_grid(count, pitch):
    """The package's STEP text: a plate and `count` balls under it, row by row on a square grid."""
    s = Step()
    side = int(math.ceil(math.sqrt(count)))
    rows = int(math.ceil(count / side))
    plate_z = 2 * RADIUS - SINK
    plate = Polyhedron()
    plate.box((-MARGIN, -MARGIN, plate_z), ((side - 1) * pitch + MARGIN, (rows - 1) * pitch + MARGIN,
                                           plate_z + THICKNESS))
    solids = [s.add("MANIFOLD_SOLID_BREP('substrate',#%d);" % advanced_brep(s, plate))]
    for i in range(count):
        axes = s.axes(((i % side) * pitch, (i // side) * pitch, RADIUS), (0, 0, 1), (1, 0, 0))
        face = s.add("ADVANCED_FACE('',(),#%d,.T.);" % s.add("SPHERICAL_SURFACE('',#%d,%r);" % (axes, RADIUS)))
        solids.append(s.add("MANIFOLD_SOLID_BREP('ball',#%d);" % s.add("CLOSED_SHELL('',(#%d));" % face)))
    context = s.context("mm")
    s.add("ADVANCED_BREP_SHAPE_REPRESENTATION('package',(%s),#%d);" % (",".join("#%d" % x for x in solids), context))
    return s


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--counts", default="10,30,100,196,300,1000")
    parser.add_argument("--pitch", type=float, default=0.65)
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--args", default="-first 1 -last 4")
    parser.add_argument("--write", default="")
    parser.add_argument("--cpus", default="")
    opts = parser.parse_args()
    if opts.cpus:
        # The runs inherit the cores this process may use.
        os.sched_setaffinity(0, {int(c) for part in opts.cpus.split(",") for c in (
            range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))})
    with tempfile.TemporaryDirectory(prefix="plydrum-balls-") as folder:
        for count in (int(c) for c in opts.counts.split(",")):
            step = os.path.join(opts.write or folder, "ball_grid_%d.stp" % count)
            ball_grid(count, opts.pitch).write(step, "%d balls of radius %g mm on a plate, %g mm apart" % (
                count, RADIUS, opts.pitch))
            size = os.path.getsize(step)
            for program in opts.programs:
                status, seconds, last, peak = run(program, step, folder, opts.args.split(), opts.timeout, 0)
                print("N=%-5d %8d B  %-28s rc=%-4s %8.2f s %9.1f MB  %s" % (
                    count, size, program[-28:], status, seconds, peak / 1024.0, last[:120]))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
