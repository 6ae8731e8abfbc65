#!/usr/bin/env python3
"""Times runs of files that hold long chains of conversion-based units.

    unit_chains.py PLYDRUM [OTHER_PLYDRUM] [--counts N,...] [--timeout S] [--args "..."]
    unit_chains.py --write OUT COUNT

Each file is samples/cube.stp with COUNT conversion-based length units added, each defined as 1 times
the next one, the last on the cube's millimetre: a chain COUNT units long that nothing uses. Each unit
is written before the unit it stands on, so that a resolution that settles the units in the order the
file holds them settles one link of the chain per pass over them. Rows (by default 10,000, 20,000,
50,000, 100,000 and 200,000 units, the last some 30 MB): the file's size, then per program the exit
status, the wall seconds, the peak resident memory and the program's last line that is not a layer's.
With --write, the file of COUNT units is written to OUT and nothing is run.
"""
import argparse
import os
import sys
import tempfile

from mapped_placements import run  # a timed run of the program, as the other file benchmarks time it

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIRST = 1000000  # the first unit's entity id; the cube's ids stay below it


def chained_units(count):
    """COUNT units, #FIRST on #FIRST+2 on ... on the cube's millimetre #163 (a unit and its factor each)."""
    lines = []
    for k in range(count):
        unit, factor = FIRST + 2 * k, FIRST + 2 * k + 1
        base = "#%d" % (unit + 2) if k + 1 < count else "#163"
        lines.append("#%d=(CONVERSION_BASED_UNIT('CHAIN%d',#%d)LENGTH_UNIT()NAMED_UNIT(*));\n"
                     "#%d=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),%s);\n" % (unit, k, factor, factor, base))
    return "".join(lines)


def chained_file(count):
    with open(os.path.join(ROOT, "samples", "cube.stp")) as f:
        text = f.read()
    at = text.rfind("ENDSEC;")
    return text[:at] + chained_units(count) + text[at:]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--write":
        with open(sys.argv[2], "w") as f:
            f.write(chained_file(int(sys.argv[3])))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--counts", default="10000,20000,50000,100000,200000")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--args", default="-first 1 -last 4")
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="plydrum-units-") as folder:
        step = os.path.join(folder, "chained.stp")
        for count in (int(c) for c in opts.counts.split(",")):
            with open(step, "w") as f:
                f.write(chained_file(count))
            size = os.path.getsize(step)
            for program in opts.programs:
                status, seconds, last, peak = run(program, step, folder, opts.args.split(), opts.timeout, 0)
                print("%7d units %10d B  %-32s rc=%-4s %8.2f s %9.1f MB  %s" % (
                    count, size, program[-32:], status, seconds, peak / 1024.0, last[:120]))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
