#!/usr/bin/env python3
"""Writes STEP files again with several of the other sweeps' variants at once, and checks the sections.

    combo_variants.py PLYDRUM FILE.stp... [--combos A+B,...] [--sample N] [--seed S] [--jobs N]
                      [--only KIND,...] [--args "..."] [--scratch DIR] [--save DIR]

Real files carry several writers' habits together: an inch assembly of B-spline faces with unshared
edges and 6-digit reals, for example. A kind here is a chain of the other sweeps' variants joined by
'+', made in this order, as a writer would: the geometry's form, the topology, the placement, and last
the reals as they are written:

  form       bspl (bsplinify.py --curves: surfaces and edge curves as B-splines), and bspl~knot-insert,
             bspl~rational (spline_variants.py on that);
  topology   unshared, dup-vertices, edge-split, loop-reverse (topo_variants.py);
  placement  unit-inch, assembly, mapped, rotate-z (solid_variants.py);
  reals      digits-6, digits-7, vertex-jitter-1e-6, uncertainty-1e-3, uncertainty-1e-5 (gap_variants.py).

--combos may name any variant of those three sweeps in a link (the sample draws from the lists above).

Without --combos, --sample N chains (default 16) are drawn, seeded, with two to four links and each
link's choices spread evenly. Areas are compared layer by layer with the intact file's under
gap_variants.py's rule, with the gap of the reals' link (none without one); rows, verdicts and the
summary table are those of solid_variants.py. A chain whose links run alone give 'same' but which
does not is a fault of the combination. The exit status is 1 when a verdict is not 'same', 'refused'
or 'n/a'.
"""
import itertools
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
import bsplinify  # noqa: E402
import gap_variants  # noqa: E402
import solid_variants as sv  # noqa: E402
import spline_variants  # noqa: E402
import topo_variants  # noqa: E402
from geom_variants import Geom  # noqa: E402

FORMS = ["bspl", "bspl~knot-insert", "bspl~rational"]
TOPOLOGIES = ["unshared", "dup-vertices", "edge-split", "loop-reverse"]
PLACEMENTS = ["unit-inch", "assembly", "mapped", "rotate-z"]
REALS = ["digits-6", "digits-7", "vertex-jitter-1e-6", "uncertainty-1e-3", "uncertainty-1e-5"]
GROUPS = [FORMS, TOPOLOGIES, PLACEMENTS, REALS]


def form(text, kind, _):
    text = bsplinify.convert(text, curves=True)
    for spline_kind in kind.split("~")[1:]:
        text = spline_variants.variant(text, spline_kind, None)[0]
    return text


def link(text, kind, shape_id):
    """The text after one link; the gap of a reals' link is handed back beside it."""
    if kind.startswith("bspl"):
        return form(text, kind, shape_id), None
    if kind in topo_variants.KINDS:
        return topo_variants.variant(text, kind, shape_id)[0], None
    if kind in sv.KINDS:
        return sv.variant(text, kind, shape_id)[0], None
    if kind in gap_variants.KINDS:
        out, _, gap = gap_variants.variant(text, kind, shape_id)
        return out, gap
    raise SystemExit(f"unknown link '{kind}'")


def variant(text, kind, shape_id):
    """(file text, area factor, Gap) of a chain."""
    gap = None
    for k in kind.split("+"):
        text, g = link(text, k, shape_id)
        gap = g or gap
    if gap is None:
        g = Geom(sv.Step(text))
        mm, diagonal, _ = gap_variants.sizes(g)
        gap = gap_variants.Gap(0.0, sv.RELATIVE_TOL * diagonal, gap_variants.flat_heights(g, mm, diagonal))
    return text, 1.0, gap


def sample(n, seed):
    """n chains of two to four links, drawn so that each link's choices come about equally often."""
    rng = random.Random(seed)
    decks = [[] for _ in GROUPS]
    out = []
    while len(out) < n:
        size = rng.choice((2, 3, 3, 4))
        groups = sorted(rng.sample(range(len(GROUPS)), size))
        chain = []
        for g in groups:
            if not decks[g]:
                decks[g] = rng.sample(GROUPS[g], len(GROUPS[g]))
            chain.append(decks[g].pop())
        kind = "+".join(chain)
        if kind not in out:
            out.append(kind)
    return out


def own_option(argv, name, default):
    """Takes `name VALUE` out of argv (the shared sweep's parser does not know it)."""
    if name in argv:
        i = argv.index(name)
        value = argv[i + 1]
        del argv[i:i + 2]
        return value
    return default


def main():
    combos = own_option(sys.argv, "--combos", "")
    n = int(own_option(sys.argv, "--sample", "16"))
    seed = int(own_option(sys.argv, "--seed", "1"))
    kinds = [k for k in combos.split(",") if k] or sample(n, seed)
    known = set(topo_variants.KINDS + sv.KINDS + gap_variants.KINDS)
    for k in itertools.chain.from_iterable(k.split("+") for k in kinds):
        if k not in known and not (k + "~").startswith("bspl~"):
            raise SystemExit(f"unknown link '{k}'")
    return sv.main(kinds, variant, compare_layers=gap_variants.compare, read_layers=gap_variants.layers_box_lengths)


if __name__ == "__main__":
    sys.exit(main())
