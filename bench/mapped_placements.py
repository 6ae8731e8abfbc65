#!/usr/bin/env python3
"""Times runs of files that place a body many times, or deep, by mapped items.

    mapped_placements.py PLYDRUM [OTHER_PLYDRUM] [--only NAME,...] [--timeout S] [--limit-kb N] [--args "..."]

Each file is written from a solid of the source tree: its representation is placed by representations
nested LEVELS deep, each mapping the next WIDTH times, every placement at a place of its own (a step
along x, y or z per map, the steps doubling level by level), or at the end of a chain of maps beside
the solid itself. Rows:

  cube-4^6 .. cube-4^8   samples/cube.stp (12 facets) placed 4,096 to 65,536 times: the last is the
                         12 KB file that places more than a run follows;
  torus-4^4, torus-4^6   tests/app/data/solids/torus_ring.stp (some 36,000 facets) placed 256 and
                         4,096 times: the second more facets than a run joins;
  chain-9, chain-5000    the cube beside itself at the end of a chain of 9 and 5,000 maps.

Each run gets --args (by default only the first three layers, so that a run that slices does not write
gigabytes) with its CLI file in a temporary folder, deleted after; with --limit-kb, an address-space
limit. A row per file and program: the exit status, the wall seconds, the peak resident memory, and
the program's last line that is not a layer's. With a second program, each row shows both.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def renumbered(text, old, new):
    """Every reference to entity #old (its definition too) made one to #new."""
    out, key, at = [], "#%d" % old, 0
    while True:
        found = text.find(key, at)
        if found < 0:
            out.append(text[at:])
            return "".join(out)
        end = found + len(key)
        out.append(text[at:found])
        out.append("#%d" % new if end >= len(text) or not text[end].isdigit() else key)
        at = end


IDENTITY = ("#800000=CARTESIAN_POINT('',(0.,0.,0.));\n#800001=DIRECTION('',(0.,0.,1.));\n"
            "#800002=DIRECTION('',(1.,0.,0.));\n#800003=AXIS2_PLACEMENT_3D('',#800000,#800001,#800002);\n")


def placement(ident, x, y, z):
    return ("#%d=CARTESIAN_POINT('',(%.1f,%.1f,%.1f));\n#%d=AXIS2_PLACEMENT_3D('',#%d,#800001,#800002);\n"
            % (ident, x, y, z, ident + 1, ident))


def with_instances(text, instances):
    at = text.rfind("ENDSEC;")
    return text[:at] + instances + text[at:]


def placed_by_maps(body, rep, context, levels, width, step):
    """The body's representation #rep placed width**levels times (as in tests/app/hostile_input_test.cpp)."""
    text = renumbered(body, rep, 990000).replace(",#990000);", ",#500000);")
    data, ident = [IDENTITY], 810000
    for k in range(levels):
        rep_map = ident
        ident += 1
        data.append("#%d=REPRESENTATION_MAP(#800003,#%d);\n" % (rep_map, 500001 + k if k + 1 < levels else 990000))
        items = []
        for j in range(width):
            at = [0.0, 0.0, 0.0]
            for b in range(2):
                bit = 2 * k + b
                if (j >> b) & 1:
                    at[bit % 3] += step * (1 << (bit // 3))
            data.append(placement(ident, *at))
            data.append("#%d=MAPPED_ITEM('',#%d,#%d);\n" % (ident + 2, rep_map, ident + 1))
            items.append("#%d" % (ident + 2))
            ident += 3
        data.append("#%d=SHAPE_REPRESENTATION('',(%s),#%d);\n" % (500000 + k, ",".join(items), context))
    return with_instances(text, "".join(data))


def cube_beside_chain(cube, depth):
    text = renumbered(cube, 168, 990000).replace(",#990000);", ",#500000);")
    data = [IDENTITY, placement(800004, 20, 0, 0)]
    for k in range(depth):
        data.append("#%d=REPRESENTATION_MAP(#800003,#%d);\n" % (700000 + k, 500001 + k if k + 1 < depth else 990000))
        data.append("#%d=MAPPED_ITEM('',#%d,%s);\n" % (600000 + k, 700000 + k, "#800003" if k else "#800005"))
        items = ("#%d" if k else "#158,#%d") % (600000 + k)
        data.append("#%d=SHAPE_REPRESENTATION('',(%s),#167);\n" % (500000 + k, items))
    return with_instances(text, "".join(data))


def read(path):
    with open(os.path.join(ROOT, path)) as f:
        return f.read()


def rows():
    cube, torus = read("samples/cube.stp"), read("tests/app/data/solids/torus_ring.stp")
    for levels in (6, 7, 8):
        yield "cube-4^%d" % levels, lambda levels=levels: placed_by_maps(cube, 168, 167, levels, 4, 11.0)
    for levels in (4, 6):
        yield "torus-4^%d" % levels, lambda levels=levels: placed_by_maps(torus, 30, 29, levels, 4, 60.0)
    for depth in (9, 5000):
        yield "chain-%d" % depth, lambda depth=depth: cube_beside_chain(cube, depth)


def run(program, step, folder, args, timeout, limit_kb):
    """The run's status, seconds, last line and peak resident memory (kB); killed after timeout s."""
    def limit():
        if limit_kb:
            resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
    cli = os.path.join(folder, "out.cli")
    start = time.monotonic()
    child = subprocess.Popen([program, step, "-o", cli] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             preexec_fn=limit)
    timer = threading.Timer(timeout, child.kill)
    timer.start()
    out = child.stdout.read()
    child.stdout.close()
    _, wait_status, usage = os.wait4(child.pid, 0)
    timer.cancel()
    seconds = time.monotonic() - start
    status = child.returncode = os.waitstatus_to_exitcode(wait_status)
    for name in os.listdir(folder):
        if name.startswith("out.cli"):
            os.remove(os.path.join(folder, name))
    lines = [l for l in out.decode(errors="replace").splitlines() if l and not l.startswith("===Slice layer")]
    return status, seconds, lines[-1] if lines else "", usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--only", default="")
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--limit-kb", type=int, default=0)
    parser.add_argument("--args", default="-first 1 -last 4")
    opts = parser.parse_args()
    only = set(filter(None, opts.only.split(",")))
    with tempfile.TemporaryDirectory(prefix="plydrum-mapped-") as folder:
        step = os.path.join(folder, "placed.stp")
        for name, make in rows():
            if only and name not in only:
                continue
            with open(step, "w") as f:
                f.write(make())
            size = os.path.getsize(step)
            for program in opts.programs:
                status, seconds, last, peak = run(program, step, folder, opts.args.split(), opts.timeout,
                                                  opts.limit_kb)
                print("%-11s %8d B  %-32s rc=%-4s %8.2f s %9.1f MB  %s" % (
                    name, size, program[-32:], status, seconds, peak / 1024.0, last[:150]))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
