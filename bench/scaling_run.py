#!/usr/bin/env python3
"""Times the program's stages on the files of scaling_steps.py and reads off how each stage grows.

    scaling_run.py [--cases holes,...] [--scales 1,4,16] [--out /tmp/x.cli] -- PLYDRUM DIR [extra options]

The options come first and everything after "--" is positional, so the program's own options
(-layer 0.01) can follow the directory.

The stages are cut at the program's own progress lines: "read" ends at "Writing to Cli file", "mesh" at
"Item:", "prepare" at the first layer line, "layers" at the end of the run. Per file it prints the
processor seconds of each stage (all threads; on a shared machine they vary far less than wall time),
the wall time of the whole run, the peak resident memory, and for the second and later scales the
exponent of each stage's growth, log(t2/t1)/log(s2/s1). The CLI file is removed after each run.
"""
import argparse
import math
import os
import subprocess
import time

STAGES = ("read", "mesh", "prepare", "layers")
# The progress lines that end the first three stages.
MARKS = ("Writing to Cli file", "Item:", "===Slice layer")
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of the process so far, all its threads."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except (OSError, IndexError, ValueError):
        return None


def run(binary, path, out, extra):
    cmd = ["stdbuf", "-oL", binary, path, "-o", out] + extra
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    marks = {}
    layers = 0
    for line in proc.stdout:
        now = cpu_seconds(proc.pid)
        for m in MARKS:
            if line.startswith(m) and m not in marks:
                marks[m] = now
        if line.startswith("===Slice layer"):
            layers += 1
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    end = usage.ru_utime + usage.ru_stime
    size = os.path.getsize(out) if os.path.exists(out) else 0
    if os.path.exists(out):
        os.remove(out)
    cuts = [0.0] + [marks.get(m) for m in MARKS] + [end]
    # A stage whose line never came is folded into the next one that did.
    for i in range(len(cuts) - 2, 0, -1):
        if cuts[i] is None:
            cuts[i] = cuts[i + 1]
    times = {s: cuts[i + 1] - cuts[i] for i, s in enumerate(STAGES)}
    times["total"] = end
    times["wall"] = wall
    return times, os.waitstatus_to_exitcode(status), usage.ru_maxrss / 1024.0, layers, size


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("dir")
    parser.add_argument("--cases", default="holes,disc,assembly,splines,tall,pins,wide,outline,splineloop,gear,bodies,voids,fan,net,styles,strings,chain")
    parser.add_argument("--scales", default="1,4,16")
    parser.add_argument("--out", default="/tmp/scaling_run.cli")
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()
    scales = [int(s) for s in args.scales.split(",")]
    cols = STAGES + ("total", "wall")
    print("%-14s %6s %6s %s %9s %8s" % ("file", "status", "layers", " ".join("%9s" % c for c in cols), "peak MiB", "MB out"))
    for case in args.cases.split(","):
        first = None
        for scale in scales:
            name = "%s_x%d" % (case, scale)
            times, status, peak, layers, size = run(args.binary, os.path.join(args.dir, name + ".stp"), args.out, args.extra)
            print("%-14s %6d %6d %s %9.1f %8.1f" % (name, status, layers, " ".join("%9.3f" % times[c] for c in cols),
                                                    peak, size / 1e6), flush=True)
            if first is None:
                first = (scale, times, peak)
                continue
            s0, t0, p0 = first
            k = math.log(scale / s0)
            exps = []
            for c in cols:
                # Stages under 20 ms are noise more than growth.
                exps.append("%9.2f" % (math.log(times[c] / t0[c]) / k) if min(times[c], t0[c]) > 0.02 else "%9s" % "-")
            print("%-14s %6s %6s %s %9.2f" % ("  exponent", "", "", " ".join(exps), math.log(peak / p0) / k), flush=True)


if __name__ == "__main__":
    main()
