#!/usr/bin/env python3
"""Checks where a CLI file's hatches and offset contours lie against the material they build.

usage: bench/cli_geometry_check.py [--plydrum BIN] [--step-dir DIR] [--files NAME ...] [--sets NAME ...]
                                   [--args "OPTIONS"] [--layers N] [--jobs N] [--timeout S] [--work DIR]
                                   [--keep] [--list]

For every file and option set plydrum runs twice: once with the options and contour 1 at offset 0,
whose contours are the section (the material is where they wind round, holes clockwise), and once
with the options as given, each layer of about --layers (spread evenly over the part) sliced alone
with -first/-last so that the CLI files stay small; a layer that holds no material is skipped.
On each it checks, in millimetres whatever unit and -scale the file is written in:
  - every hatch lies inside the material, at least offset-hatch from its boundary (less a small
    tolerance for the chords and the written rounding): a hatch that leaves the part or crosses a
    hole comes within 0 of the boundary;
  - coverage: along every hatch line the hatched length equals the length of the line lying in the
    material at least offset-hatch from its boundary (pieces longer than --gap missing are named);
    the hatched area (length times spacing) against that of the shrunk region, for -chess with
    -theta, whose cells turn the lines;
  - contour 1 and contour 2: each point (vertices and edge midpoints) lies at its offset from the
    section's boundary and inside the material; each island whose material lies farther than the
    offset from every boundary has points of the contour nearest to it;
  - every block's $$POWER, $$SPEED and $$FOCUS are those the options give.
Thin features narrower than the offsets have no hatch and no contour: the shrunk region has nothing
there either, so they are not flagged. Corners where the material turns away are rounded, whatever
their turn, so no contour point is allowed farther than the tolerance off its offset, nor any piece
of the shrunk section left unhatched beside such a corner. Failures are printed one a line ("FAIL file set: layer i
z=...: what"); the exit status is 1 when any failed. CLI files are deleted unless --keep.
"""

import argparse
import bisect
import concurrent.futures
import math
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SETS = {
    "default": [],
    "rect": ["-rect"],
    "chess-theta-30": ["-chess", "-theta", "30"],
    "rot-67": ["-rot", "67"],
    "hatch-0.3": ["-hatch", "0.3"],
    "offset-hatch-0": ["-offset-hatch", "0"],
    "offsets-0.2-0.4": ["-offset1", "0.2", "-offset2", "0.4"],
    "simple": ["-simple"],
    "int-scale-1000": ["-int", "-scale", "1000"],
    "use-part-unit": ["-use-part-unit"],
    "offsets-wide": ["-offset1", "0.5", "-offset2", "1", "-offset-hatch", "1.5"],
    "chess-small-cells": ["-chess", "-theta", "15", "-length", "2", "-width", "3"],
    "stripes-narrow": ["-width", "3", "-stripe-overlap", "0.05", "-init-rot", "15"],
    "unit-in": ["-unit", "in", "-layer", "0.002", "-hatch", "0.005", "-offset1", "0.003", "-offset2", "0.006",
                "-offset-hatch", "0.0055"],
    "passes": ["-power-hatch", "180", "-speed-hatch", "900", "-focus-hatch", "0.5", "-power-contour1", "120",
               "-speed-contour1", "700", "-focus-contour2", "-1"],
}

MM_PER = {"mm": 1.0, "millimetre": 1.0, "millimeter": 1.0, "cm": 10.0, "m": 1000.0, "metre": 1000.0,
          "meter": 1000.0, "um": 0.001, "micron": 0.001, "in": 25.4, "inch": 25.4, "ft": 304.8, "foot": 304.8}


# --- the options --------------------------------------------------------------------------------

class Options:
    """What the geometry and the blocks should be, in millimetres."""

    def __init__(self, args):
        v = {"offset1": 0.08, "offset2": 0.16, "offset-hatch": 0.14, "hatch": 0.12, "theta": 0.0, "rot": 45.0,
             "init-rot": 0.0}
        passes = {"contour1": [90.0, 300.0, None], "contour2": [80.0, 300.0, None], "hatch": [250.0, 1000.0, None]}
        unit = 1.0
        chess = False
        simple = False
        i = 0
        while i < len(args):
            a = args[i]
            nxt = args[i + 1] if i + 1 < len(args) else None
            m = re.fullmatch(r"-(power|speed|focus)-(contour1|contour2|hatch)", a)
            if a[1:] in v and nxt is not None:
                v[a[1:]] = float(nxt)
                i += 1
            elif m and nxt is not None:
                passes[m.group(2)][("power", "speed", "focus").index(m.group(1))] = float(nxt)
                i += 1
            elif a == "-unit" and nxt is not None:
                unit = MM_PER.get(nxt.lower(), 1.0)
                i += 1
            elif a in ("-chess", "-rect"):
                chess = True
            elif a == "-stripe":
                chess = False
            elif a == "-layer-rot" and nxt is not None:
                v["rot"] = float(nxt)
                i += 1
            elif a == "-simple":
                simple = True
            i += 1
        self.offset1 = v["offset1"] * unit
        self.offset2 = v["offset2"] * unit
        self.offset_hatch = v["offset-hatch"] * unit
        self.hatch = v["hatch"] * unit * (10.0 if simple else 1.0)
        self.turned_cells = chess and v["theta"] != 0.0
        self.theta = v["theta"]
        self.rot = v["rot"]
        self.init_rot = v["init-rot"]
        self.passes = [passes["contour1"], passes["contour2"], passes["hatch"]]


# --- reading a CLI file -------------------------------------------------------------------------

class Layer:
    __slots__ = ("z", "blocks", "loops", "hatches")

    def __init__(self, z):
        self.z = z
        self.blocks = []    # [power, speed, focus] per laser block: contour 1, contour 2, fill
        self.loops = [[], [], []]  # closed polylines (x, y lists) by block
        self.hatches = []   # (x1, y1, x2, y2) of the fill block


def read_cli(path, wanted=None):
    """The step of the written numbers in mm (their last decimal's, times the header's unit) and the
    layers; only the geometry of `wanted` layer indices (all when None) is read, scaled to millimetres."""
    units = 1.0
    step = None
    layers = []
    with open(path) as f:
        for line in f:
            if line.startswith("$$UNITS/"):
                units = float(line[8:])
            elif line.startswith("$$GEOMETRYSTART"):
                break
        keep = False
        for line in f:
            slash = line.find("/")
            key = line[:slash]
            body = line[slash + 1:].rstrip("\n")
            if key == "$$LAYER":
                if step is None:
                    step = units * (10.0 ** -(len(body) - body.index(".") - 1) if "." in body else 1.0)
                layers.append(Layer(float(body) * units))
                keep = wanted is None or (len(layers) - 1) in wanted
            elif key == "$$POWER":
                layers[-1].blocks.append([float(body), None, None])
            elif key == "$$SPEED":
                layers[-1].blocks[-1][1] = float(body)
            elif key == "$$FOCUS":
                layers[-1].blocks[-1][2] = float(body)
            elif not keep:
                continue
            elif key == "$$POLYLINE":
                vals = [float(t) * units for t in body.split(",")[3:]]
                layers[-1].loops[len(layers[-1].blocks) - 1].append((vals[0::2], vals[1::2]))
            elif key == "$$HATCHES":
                vals = [float(t) * units for t in body.split(",")[2:]]
                block = len(layers[-1].blocks) - 1
                if block == 2:
                    layers[-1].hatches += [tuple(vals[k:k + 4]) for k in range(0, len(vals) - 3, 4)]
    return step or 0.0, layers


# --- geometry -----------------------------------------------------------------------------------

def loop_area(xs, ys):
    a = 0.0
    n = len(xs) - 1  # closed: the last point repeats the first
    for i in range(n):
        a += xs[i] * ys[i + 1] - xs[i + 1] * ys[i]
    return 0.5 * a


def loop_length(xs, ys):
    return sum(math.hypot(xs[i + 1] - xs[i], ys[i + 1] - ys[i]) for i in range(len(xs) - 1))


def seg_point_dist(px, py, ax, ay, bx, by):
    """Distance from the point to the segment, and whether its nearest point is an end."""
    dx, dy = bx - ax, by - ay
    L2 = dx * dx + dy * dy
    t = 0.0 if L2 == 0.0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / L2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy), t == 0.0 or t == 1.0


class Section:
    """The material of a layer: edges of the section loops (nonzero winding is material), with a
    grid over them for distance queries."""

    def __init__(self, loops):
        self.loops = loops
        self.edges = []  # (ax, ay, bx, by, loop index)
        for k, (xs, ys) in enumerate(loops):
            for i in range(len(xs) - 1):
                if xs[i] != xs[i + 1] or ys[i] != ys[i + 1]:
                    self.edges.append((xs[i], ys[i], xs[i + 1], ys[i + 1], k))
        self.grid = None
        self.rows = None  # edges by the rows of y they span, for the winding number

    def build_grid(self, reach):
        """Cells of side `reach`: a query within reach looks at the 5 x 5 cells around its point."""
        self.h = max(reach, 1e-3)
        grid = {}
        h = self.h
        for e in self.edges:
            ax, ay, bx, by, _ = e
            n = max(1, int(math.hypot(bx - ax, by - ay) / (0.5 * h)) + 1)
            cells = set()
            for j in range(n + 1):
                t = j / n
                cells.add((int(math.floor((ax + t * (bx - ax)) / h)), int(math.floor((ay + t * (by - ay)) / h))))
            for c in cells:
                grid.setdefault(c, []).append(e)
        self.grid = grid

    def nearest(self, px, py):
        """(distance, loop, whether the nearest boundary point is a corner) of the nearest edge within
        the grid's reach, or (inf, -1, False)."""
        h = self.h
        cx, cy = int(math.floor(px / h)), int(math.floor(py / h))
        best, loop, corner = math.inf, -1, False
        seen = set()
        for i in range(cx - 2, cx + 3):
            for j in range(cy - 2, cy + 3):
                for e in self.grid.get((i, j), ()):
                    if id(e) in seen:
                        continue
                    seen.add(id(e))
                    d, end = seg_point_dist(px, py, e[0], e[1], e[2], e[3])
                    if d < best:
                        best, loop, corner = d, e[4], end
        return (best, loop, corner) if best <= 1.5 * h else (math.inf, -1, False)

    def winding(self, px, py):
        if self.rows is None:
            ys = [y for e in self.edges for y in (e[1], e[3])]
            self.row_h = max((max(ys) - min(ys)) / max(1.0, math.sqrt(len(self.edges))), 1e-9)
            self.rows = {}
            for e in self.edges:
                for r in range(int(math.floor(min(e[1], e[3]) / self.row_h)),
                               int(math.floor(max(e[1], e[3]) / self.row_h)) + 1):
                    self.rows.setdefault(r, []).append(e)
        w = 0
        for ax, ay, bx, by, _ in self.rows.get(int(math.floor(py / self.row_h)), ()):
            if ay <= py < by:
                if (bx - ax) * (py - ay) - (px - ax) * (by - ay) > 0:
                    w += 1
            elif by <= py < ay:
                if (bx - ax) * (py - ay) - (px - ax) * (by - ay) < 0:
                    w -= 1
        return w


def rotate(x, y, c, s):
    """Into the frame whose x axis runs along direction (c, s)."""
    return c * x + s * y, -s * x + c * y


def capsule_on_line(ax, ay, bx, by, r, y):
    """The x interval of the horizontal line at y lying within r of the segment a-b, or None."""
    lo, hi = math.inf, -math.inf
    for px, py in ((ax, ay), (bx, by)):
        dy = y - py
        if abs(dy) <= r:
            w = math.sqrt(r * r - dy * dy)
            lo, hi = min(lo, px - w), max(hi, px + w)
    dx, dy = bx - ax, by - ay
    L = math.hypot(dx, dy)
    if L > 0.0:
        ux, uy = dx / L, dy / L
        # Points (x, y): along = ux (x - ax) + uy (y - ay) in [0, L], across = -uy (x - ax) + ux (y - ay) in [-r, r].
        a0, a1 = uy * (y - ay), ux                # along = a1 (x - ax) + a0
        c0, c1 = ux * (y - ay), -uy               # across = c1 (x - ax) + c0
        ilo, ihi = -math.inf, math.inf
        for k0, k1, low, high in ((a0, a1, 0.0, L), (c0, c1, -r, r)):
            if abs(k1) < 1e-15:
                if not (low <= k0 <= high):
                    ilo, ihi = math.inf, -math.inf
                continue
            t1, t2 = (low - k0) / k1, (high - k0) / k1
            ilo, ihi = max(ilo, min(t1, t2)), min(ihi, max(t1, t2))
        if ilo <= ihi:
            lo, hi = min(lo, ax + ilo), max(hi, ax + ihi)
    return (lo, hi) if lo <= hi else None


def merge(intervals):
    out = []
    for lo, hi in sorted(intervals):
        if out and lo <= out[-1][1]:
            out[-1][1] = max(out[-1][1], hi)
        else:
            out.append([lo, hi])
    return out


def subtract(spans, cuts):
    """Spans less the (merged, sorted) cuts."""
    out = []
    for lo, hi in spans:
        x = lo
        k = bisect.bisect_left([c[1] for c in cuts], lo) if cuts else 0
        while k < len(cuts) and cuts[k][0] < hi:
            if cuts[k][0] > x:
                out.append((x, cuts[k][0]))
            x = max(x, cuts[k][1])
            k += 1
        if x < hi:
            out.append((x, hi))
    return out


def inside_spans(edges, y):
    """Where the horizontal line at y lies in the material (nonzero winding)."""
    cross = []
    for ax, ay, bx, by in edges:
        if ay <= y < by:
            cross.append((ax + (y - ay) * (bx - ax) / (by - ay), 1))
        elif by <= y < ay:
            cross.append((ax + (y - ay) * (bx - ax) / (by - ay), -1))
    cross.sort()
    spans = []
    w = 0
    start = None
    for x, d in cross:
        was = w != 0
        w += d
        if not was and w != 0:
            start = x
        elif was and w == 0:
            spans.append((start, x))
    return spans


class RotatedSection:
    """The section's edges in the frame of one hatch direction, bucketed by the lines they reach."""

    def __init__(self, section, c, s, spacing, c0, reach):
        self.edges = []
        for ax, ay, bx, by, _ in section.edges:
            ax, ay = rotate(ax, ay, c, s)
            bx, by = rotate(bx, by, c, s)
            self.edges.append((ax, ay, bx, by))
        self.spacing, self.c0, self.reach = spacing, c0, reach
        self.by_line = {}
        for e in self.edges:
            k1 = math.ceil((min(e[1], e[3]) - reach - c0) / spacing)
            k2 = math.floor((max(e[1], e[3]) + reach - c0) / spacing)
            for k in range(k1, k2 + 1):
                self.by_line.setdefault(k, []).append(e)

    def line(self, k, reach=None):
        """(spans of the line in the material, the parts within reach of the boundary) at line k;
        reach at most the one the section was bucketed for."""
        reach = self.reach if reach is None else reach
        y = self.c0 + k * self.spacing
        edges = self.by_line.get(k, [])
        spans = inside_spans(edges, y)
        cuts = []
        for e in edges if reach > 0 else ():
            iv = capsule_on_line(e[0], e[1], e[2], e[3], reach, y)
            if iv:
                cuts.append(iv)
        return spans, merge(cuts)


# --- checks -------------------------------------------------------------------------------------

def hatch_groups(hatches, layer_angle, opt):
    """Hatches by the direction asked nearest theirs: the layer's angle, or with -chess -theta that plus
    a whole number of -theta (a cell's). A short hatch's written direction is only as good as the
    rounding of its ends; one turned further than that from every direction asked is named."""
    angles = [layer_angle % 180.0]
    if opt.turned_cells:
        n = max(1, int(round(180.0 / abs(opt.theta))))
        angles = sorted(set(round((layer_angle + k * opt.theta) % 180.0, 9) for k in range(n)))
    groups = {a: [] for a in angles}
    askew = []
    for h in hatches:
        x1, y1, x2, y2 = h
        length = math.hypot(x2 - x1, y2 - y1)
        if length == 0.0:
            continue
        a = math.degrees(math.atan2(y2 - y1, x2 - x1)) % 180.0
        best = min(angles, key=lambda b: min(abs(a - b), 180.0 - abs(a - b)))
        off = min(abs(a - best), 180.0 - abs(a - best))
        if off > 0.05 + math.degrees(2e-3 / length):
            askew.append((off, h))
        groups[best].append(h)
    return [[a, g] for a, g in groups.items() if g or not opt.turned_cells], askew


def check_hatches(sec, layer, layer_angle, opt, tol, gap, say):
    """Hatches against the section shrunk by offset-hatch. Answers the hatched area and that of the
    shrunk section, in mm2."""
    d = opt.offset_hatch
    spacing = opt.hatch
    reach = max(d - tol, 0.0)
    hatched_area = 0.0
    want_area = 0.0
    worst = None  # (distance, x, y, length)
    outside = 0
    groups, askew = hatch_groups(layer.hatches, layer_angle, opt)
    if askew:
        off, h = max(askew)
        say("%d hatches off the directions asked, worst by %.3f deg at (%.4f, %.4f)" % (len(askew), off, h[0], h[1]))
    for angle, segs in groups:
        a = math.radians(angle)
        c, s = math.cos(a), math.sin(a)
        rs = [(rotate(x1, y1, c, s), rotate(x2, y2, c, s)) for x1, y1, x2, y2 in segs]
        # Lines lie at whole multiples of the spacing across them from the origin.
        c0 = 0.0
        rsec = RotatedSection(sec, c, s, spacing, c0, d + tol)
        lines = {}
        off_lines = []
        for p, q in rs:
            y = 0.5 * (p[1] + q[1])
            k = round((y - c0) / spacing)
            if abs(y - c0 - k * spacing) > 0.05 * spacing + tol:
                # A piece shorter than the tolerance (a cell's corner cut off) has no direction to speak of.
                if abs(q[0] - p[0]) > 2 * tol:
                    off_lines.append(y - c0)
                continue
            lines.setdefault(k, []).append((min(p[0], q[0]), max(p[0], q[0])))
        if off_lines:
            say("%d hatches off the lines %.4g mm apart, the first %.4f mm across" % (len(off_lines), spacing,
                                                                                    off_lines[0]))
        lost_here = []
        for k, pieces in lines.items():
            spans, cuts = rsec.line(k, reach)
            got = merge(pieces)
            hatched_area += sum(hi - lo for lo, hi in got) * spacing
            # Any part of a hatch outside the material or within reach of its boundary.
            allowed = subtract(spans, cuts)
            for lo, hi in subtract(got, merge(allowed)):
                if hi - lo <= tol:
                    continue
                xm = 0.5 * (lo + hi)
                y = c0 + k * spacing
                dist = sec.nearest(c * xm - s * y, s * xm + c * y)[0]
                w = sec.winding(c * xm - s * y, s * xm + c * y) != 0
                # A hatch along the boundary itself, at offset-hatch 0, lies on the material's edge.
                if dist <= tol and d <= tol:
                    continue
                outside += 1
                dist = dist if w else -dist
                if worst is None or dist < worst[0]:
                    worst = (dist, c * xm - s * y, s * xm + c * y, hi - lo)
        if opt.turned_cells:
            continue
        # Coverage along every line the direction's family has over the section.
        ks = [k for k in rsec.by_line]
        # What must be hatched: the line at least offset-hatch and the tolerance from the boundary.
        for k in range(min(ks), max(ks) + 1) if ks else ():
            spans, cuts = rsec.line(k)
            want = subtract(spans, cuts)
            want_area += sum(hi - lo for lo, hi in want) * spacing
            got = merge(lines.get(k, []))
            for lo, hi in subtract(want, got):
                if hi - lo > gap:
                    y = c0 + k * spacing
                    xm = 0.5 * (lo + hi)
                    lost_here.append((hi - lo, c * xm - s * y, s * xm + c * y))
        if lost_here:
            lost_here.sort(reverse=True)
            L, x, y = lost_here[0]
            say("%d pieces of hatch lines missing (%.4g mm in all), the longest %.4g mm at (%.4f, %.4f)" % (
                len(lost_here), sum(p[0] for p in lost_here), L, x, y))
    if worst is not None:
        dist, x, y, L = worst
        where = "outside the material, %.4g mm beyond its boundary" % -dist if dist < 0 else \
            "%.4g mm from the boundary (offset-hatch %.4g)" % (dist, d)
        say("%d hatch pieces too near the boundary or outside; worst %.4g mm long at (%.4f, %.4f): %s" % (
            outside, L, x, y, where))
    if opt.turned_cells:
        # The shrunk region's area by lines at a fifth of the spacing, in any direction.
        want_area = 0.0
        step = spacing / 5.0
        rsec = RotatedSection(sec, 1.0, 0.0, step, 0.0, reach)
        for k in rsec.by_line:
            spans, cuts = rsec.line(k)
            want_area += sum(hi - lo for lo, hi in subtract(spans, cuts)) * step
    return hatched_area, want_area


def check_contours(sec, loops, d, tol, name, say):
    if not loops:
        return set()
    bad_far = []
    bad_out = []
    near = set()
    for xs, ys in loops:
        n = len(xs) - 1
        for i in range(n):
            for px, py in ((xs[i], ys[i]), (0.5 * (xs[i] + xs[i + 1]), 0.5 * (ys[i] + ys[i + 1]))):
                dist, loop, corner = sec.nearest(px, py)
                if loop >= 0:
                    near.add(loop)
                if abs(dist - d) > tol:
                    bad_far.append((abs(dist - d) if dist != math.inf else math.inf, dist, px, py))
                if d > 0 and sec.winding(px, py) == 0:
                    bad_out.append((px, py))
    if bad_far:
        bad_far.sort(reverse=True)
        _, dist, x, y = bad_far[0]
        say("%s: %d points not at offset %.4g from the section; worst at (%.4f, %.4f): %s" % (
            name, len(bad_far), d, x, y, "farther than %.4g" % (1.5 * sec.h) if dist == math.inf else
            "%.4g mm" % dist))
    if bad_out:
        say("%s: %d points outside the material, first at (%.4f, %.4f)" % (name, len(bad_out), *bad_out[0]))
    return near


def loop_winding(xs, ys, px, py):
    w = 0
    for i in range(len(xs) - 1):
        ax, ay, bx, by = xs[i], ys[i], xs[i + 1], ys[i + 1]
        if ay <= py < by and (bx - ax) * (py - ay) - (px - ax) * (by - ay) > 0:
            w += 1
        elif by <= py < ay and (bx - ax) * (py - ay) - (px - ax) * (by - ay) < 0:
            w -= 1
    return w


def check_loops_kept(sec, near, d, tol, name, say):
    """Outer section loops no contour point lies nearest to, though material of theirs lies farther
    than the offset (and the tolerance) from every boundary: an island whose contour is lost. A hole
    whose contour is lost leaves the contour of the material round it too near it, which the distance
    check names."""
    if d <= 0:
        return
    reach = d + 2 * tol
    step = min(0.05, 0.5 * d)
    rsec = None
    for k, (xs, ys) in enumerate(sec.loops):
        if k in near or loop_area(xs, ys) <= 0 or loop_area(xs, ys) <= math.pi * reach * reach:
            continue
        if rsec is None:
            rsec = RotatedSection(sec, 1.0, 0.0, step, 0.0, reach)
        for line in range(math.ceil(min(ys) / step), math.floor(max(ys) / step) + 1):
            spans, cuts = rsec.line(line)
            kept = [(lo, hi) for lo, hi in subtract(spans, cuts) if hi - lo > tol and
                    loop_winding(xs, ys, 0.5 * (lo + hi), line * step) != 0]
            if kept:
                lo, hi = kept[0]
                say("%s: no contour round the section's loop at (%.4f, %.4f), though its material at "
                    "(%.4f, %.4f) lies %.4g mm or more from the boundary" % (
                        name, xs[0], ys[0], 0.5 * (lo + hi), line * step, reach))
                break


def check_passes(layer, opt, say):
    names = ("contour 1", "contour 2", "fill")
    if len(layer.blocks) != 3:
        say("%d laser blocks, 3 expected" % len(layer.blocks))
    for name, got, want in zip(names, layer.blocks, opt.passes):
        for what, g, w in zip(("power", "speed", "focus"), got, want):
            if (g is None) != (w is None) or (g is not None and abs(g - w) > 1e-9 * max(1.0, abs(w))):
                say("%s %s %s, %s asked" % (name, what, g, w))


def check_layer(ref_path, cli_path, index, opt, tol, gap, fails):
    """Checks layer `index`, the one layer each of the two files holds. Answers whether it had material."""
    _, ref = read_cli(ref_path)
    step, cli = read_cli(cli_path)
    # Both files' points are rounded to the written step (0.0001 in is 2.5 um).
    tol += 1.5 * step
    ref = [l for l in ref if l.blocks]
    cli = [l for l in cli if l.blocks]
    if len(ref) != 1 or len(cli) != 1:
        fails.append("layer %d: %d layers written, %d in the run at offset 0" % (index, len(cli), len(ref)))
        return False
    ref, layer = ref[0], cli[0]

    def say(m):
        fails.append("layer %d z=%.4f: %s" % (index, layer.z, m))

    if abs(ref.z - layer.z) > 1e-3:
        say("at z=%.6g in the run at offset 0" % ref.z)
        return False
    check_passes(layer, opt, say)
    loops = ref.loops[0]
    if not loops:
        if layer.loops[0] or layer.loops[1] or layer.hatches:
            say("contours or hatches where the section has no material")
        return False
    sec = Section(loops)
    reach = max(opt.offset1, opt.offset2, opt.offset_hatch) + 4 * tol
    sec.build_grid(reach)
    for block, d in ((0, opt.offset1), (1, opt.offset2)):
        name = "contour %d" % (block + 1)
        near = check_contours(sec, layer.loops[block], d, tol, name, say)
        check_loops_kept(sec, near, d, tol, name, say)
    angle = opt.init_rot + index * opt.rot
    got, want = check_hatches(sec, layer, angle, opt, tol, gap, say)
    # Lines sample an area to within about a spacing's strip along the region's boundary; hatches may
    # also run in the band of the tolerance's width along it, which the shrunk section leaves out (a
    # wall of twice offset-hatch has a sliver of hatches and next to no shrunk section).
    band = 2.0 * tol * sum(loop_length(xs, ys) for xs, ys in loops)
    sampling = 0.05 * want + 2.0 * opt.hatch * math.sqrt(want)
    if want > 0 and (want - got > sampling or got - want > sampling + band):
        say("hatched area %.4g mm2 (length times spacing), the shrunk section %.4g mm2" % (got, want))
    return True


# --- runs ---------------------------------------------------------------------------------------

EMPTY_RUN = ("No layer of the part has contours", "Every section of the part is thinner than the chord")


def run_plydrum(args, path, argv, target, fails):
    cmd = [args.plydrum, path] + argv + ["-o", target]
    if os.path.exists(target):
        os.unlink(target)  # a refused run leaves none: the last window's must not stand for it
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        fails.append("timed out after %d s: %s" % (args.timeout, " ".join(argv)))
        return False
    if not os.path.exists(target):
        text = r.stdout.decode("utf-8", "replace").strip().splitlines()
        # A layer sliced alone that holds no material is refused as a part without contours would be.
        if any(l.startswith(EMPTY_RUN) for l in text):
            return None
        fails.append("status %d, no CLI (%s): %s" % (r.returncode, " ".join(argv), text[-1] if text else ""))
        return False
    return True


def run_one(args, path, set_name, set_args):
    """Checks --layers layers of the file, spread evenly, each sliced alone (-first i -last i+1)."""
    name = os.path.basename(path)
    stem = re.sub(r"[^A-Za-z0-9_.-]", "_", name + "." + set_name)
    out = os.path.join(args.work, stem + ".cli")
    ref = os.path.join(args.work, stem + ".ref.cli")
    fails = []
    opt = Options(set_args)
    checked = 0
    try:
        if run_plydrum(args, path, set_args + ["-offset1", "0", "-first", "0", "-last", "1"], ref, fails):
            with open(ref) as f:
                count = next((int(l[9:]) for l in f if l.startswith("$$LAYERS/")), 0)
            layers = list(range(1, count))
            if len(layers) > args.layers:
                layers = [layers[(2 * j + 1) * len(layers) // (2 * args.layers)] for j in range(args.layers)]
            for i in layers:
                window = ["-first", str(i), "-last", str(i + 1)]
                got = run_plydrum(args, path, set_args + ["-offset1", "0"] + window, ref, fails)
                if got:
                    got = run_plydrum(args, path, set_args + window, out, fails)
                if got is None:
                    continue
                if not got:
                    break
                try:
                    checked += check_layer(ref, out, i, opt, args.tol, args.gap, fails)
                except Exception as e:  # a CLI file the reader cannot take is a failure, not a crash of the sweep
                    fails.append("layer %d: could not check: %r" % (i, e))
    finally:
        if not args.keep:
            for p in (out, ref):
                if os.path.exists(p):
                    os.unlink(p)
    return name, set_name, checked, fails


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--plydrum", default=os.path.join(ROOT, "build", "app", "plydrum"))
    ap.add_argument("--step-dir", default=os.path.join(ROOT, "..", "shared", "data", "step"))
    ap.add_argument("--files", nargs="*", help="file names in --step-dir, or paths (default: all there)")
    ap.add_argument("--sets", nargs="*", help="option sets by name (default: all)")
    ap.add_argument("--args", help="one option set of your own, as on the command line (named 'args')")
    ap.add_argument("--layers", type=int, default=12, help="layers checked per run, spread evenly")
    ap.add_argument("--tol", type=float, default=0.002, help="distance tolerance in mm (chords, rounding)")
    ap.add_argument("--gap", type=float, default=0.25, help="missing hatch length (mm) on one line that is named")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=int, default=900)
    ap.add_argument("--work", help="directory for the CLI files (default: a temporary one)")
    ap.add_argument("--keep", action="store_true", help="keep the CLI files")
    ap.add_argument("--list", action="store_true", help="list the option sets")
    args = ap.parse_args()
    if args.list:
        for k, v in SETS.items():
            print("%-18s %s" % (k, " ".join(v)))
        return 0
    if args.args is not None:
        sets = {"args": shlex.split(args.args)}
    else:
        sets = {k: SETS[k] for k in (args.sets or SETS)}
    if args.files:
        files = [f if os.path.exists(f) else os.path.join(args.step_dir, f) for f in args.files]
    else:
        files = sorted(os.path.join(args.step_dir, f) for f in os.listdir(args.step_dir)
                       if f.lower().endswith((".stp", ".step")))
    made_work = None if args.work else tempfile.mkdtemp(prefix="cli_geometry_")
    work = args.work = args.work or made_work
    failed = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        jobs = [pool.submit(run_one, args, f, s, a) for f in files for s, a in sets.items()]
        for job in concurrent.futures.as_completed(jobs):
            name, set_name, checked, fails = job.result()
            for m in fails:
                print("FAIL %s %s: %s" % (name, set_name, m), flush=True)
            if not fails:
                print("ok   %s %s (%d layers checked)" % (name, set_name, checked), flush=True)
            failed += bool(fails)
    if made_work and not args.keep:
        os.rmdir(made_work)
    print("%d passed, %d failed" % (len(files) * len(sets) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
