#!/usr/bin/env python3
"""Writes STEP files again with the part's bodies held, or other items set beside them, as writers do,
and checks the sections.

    part_form_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]

The runs and the comparison of their layer areas with the intact file's are those of solid_variants.py
(rows, verdicts, summary table):

  surface-model-shape    each solid of the sliced shape as a shell_based_surface_model of its shell, in a
                         manifold_surface_shape_representation (AP242 writers' other form of a body);
  surface-model-beside   the solid kept, and the same shell as a surface model in a manifold surface
                         shape representation of its own, tied to the shape: one body, sliced once;
  open-shell-beside      a surface model of an open shell of the solid's first face among the shape's
                         items: the solid is sliced, the surface left alone;
  curve-set-beside       construction geometry among the shape's items: a geometric_curve_set of a
                         polyline, a circle and a point;
  wireframe-beside       the same curve set in a geometrically bounded wireframe representation tied to
                         the shape;
  long-polyline-beside   a curve set of one polyline of 100,000 points (one line of some 3 MB);
  second-body            a copy of the solids moved along x beside them (a fifth of their width and 20 mm apart), in the same shape (areas twice);
  second-body-own-shape  the same copy in an advanced B-rep shape representation of its own, tied to the
                         shape by a shape_representation_relationship, as writers keep bodies apart;
  second-body-mapped     the solids and the copy each in a representation of their own that the shape
                         reaches by a mapped item at the origin.

The exit status is 1 when a verdict is not 'same', 'refused' or 'n/a'.
"""
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
import solid_variants as sv  # noqa: E402
from exporter_variants import SOLIDS  # noqa: E402
from geom_variants import Geom  # noqa: E402
from p21_variants import tokens  # noqa: E402
from solid_variants import NotApplicable, num, real, ref  # noqa: E402

KINDS = ["surface-model-shape", "surface-model-beside", "open-shell-beside", "curve-set-beside", "wireframe-beside",
         "long-polyline-beside", "second-body", "second-body-own-shape", "second-body-mapped"]
LONG_POLYLINE = 100000


def shape_solids(g, shape_id):
    """(shape id, its representation part, its solid items)."""
    shape = sv.sliced_shape(g.s, shape_id)
    rep = sv.rep_part(g.s, shape)
    solids = [i for i in rep.args[1] if g.kind(ref(i)) in SOLIDS]
    if not solids:
        raise NotApplicable("the sliced shape holds no B-rep solid of its own")
    return shape, rep, solids


def tied(g, shape, kind, items, ctx):
    """A new representation of the kind holding the items, tied to the shape without a transformation."""
    rep = g.add(f"{kind}('',(#{sv.origin(g.s)},{','.join(f'#{i}' for i in items)}),{ctx})")
    g.add(f"SHAPE_REPRESENTATION_RELATIONSHIP('','',#{shape},#{rep})")


def surface_models(g, shape_id, beside):
    shape, rep, solids = shape_solids(g, shape_id)
    if any(g.kind(ref(s)) != "MANIFOLD_SOLID_BREP" for s in solids):
        raise NotApplicable("a solid with voids has no one shell")
    models = [g.add(f"SHELL_BASED_SURFACE_MODEL('',({sv.text_of(g.s.inst[ref(s)].args[1])}))") for s in solids]
    if beside:
        tied(g, shape, "MANIFOLD_SURFACE_SHAPE_REPRESENTATION", models, sv.text_of(rep.args[2]))
    else:
        rep.args[1] = [i for i in rep.args[1] if i not in solids] + [("name", f"#{m}") for m in models]
        rep.name = "MANIFOLD_SURFACE_SHAPE_REPRESENTATION"


def open_shell_beside(g, shape_id):
    _, rep, solids = shape_solids(g, shape_id)
    shell = g.s.inst[ref(g.s.inst[ref(solids[0])].args[1])]
    face = sv.text_of(shell.args[1][0])
    model = g.add(f"SHELL_BASED_SURFACE_MODEL('',(#{g.add(f'OPEN_SHELL({chr(39) * 2},({face}))')}))")
    rep.args[1] = rep.args[1] + [("name", f"#{model}")]


def box(g, roots):
    """The box round the 3D points the roots reach (lo, hi)."""
    lo, hi = [math.inf] * 3, [-math.inf] * 3
    for e in sv.reached(g.s, roots):
        p = g.s.part(e, "CARTESIAN_POINT")
        if p and len(p.args[1]) == 3:
            for k in range(3):
                lo[k], hi[k] = min(lo[k], num(p.args[1][k])), max(hi[k], num(p.args[1][k]))
    return lo, hi


def curve_set(g, shape_id, where, points=5):
    """A polyline wandering through the solids' box, a circle and a point, as one curve set."""
    shape, rep, solids = shape_solids(g, shape_id)
    lo, hi = box(g, [ref(s) for s in solids])
    ids = []
    for i in range(points):
        t = i / max(points - 1, 1)
        p = [lo[0] + (hi[0] - lo[0]) * t] + [lo[k] + (hi[k] - lo[k]) * (0.5 + 0.5 * math.sin(7 * t + k)) for k in (1, 2)]
        ids.append(g.add(f"CARTESIAN_POINT('',({','.join(real(v)[1] for v in p)}))"))
    polyline = g.add(f"POLYLINE('',({','.join(f'#{p}' for p in ids)}))")
    circle = g.add(f"CIRCLE('',#{sv.origin(g.s)},{real(max(hi[0] - lo[0], 1.0) / 3)[1]})")
    curves = g.add(f"GEOMETRIC_CURVE_SET('',(#{polyline},#{circle},#{ids[0]}))")
    if where == "shape":
        rep.args[1] = rep.args[1] + [("name", f"#{curves}")]
    else:
        tied(g, shape, "GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION", [curves], sv.text_of(rep.args[2]))


def copy_moved(g, roots, shift):
    """The instances the roots reach copied under new ids, their 3D points moved by shift (2D points are
    parameters of pcurves, which a move leaves as they are); the copies of the roots."""
    ids = sorted(sv.reached(g.s, roots))
    new = {e: g.s.next_id + i for i, e in enumerate(ids)}
    g.s.next_id += len(ids)
    for e in ids:
        text = re.sub(r"#(\d+)\b", lambda m: f"#{new.get(int(m.group(1)), int(m.group(1)))}", sv.text_of(g.s.inst[e]))
        body = sv.parse_body(tokens(text))
        body = sv.Complex(body) if isinstance(body, list) else body
        point = next((p for p in (body if isinstance(body, list) else [body]) if p.name == "CARTESIAN_POINT"), None)
        if point and len(point.args[1]) == 3:
            point.args[1] = [real(num(point.args[1][k]) + shift[k]) for k in range(3)]
        g.s.inst[new[e]] = body
        g.s.order.append(new[e])
    return [new[r] for r in roots]


def second_body(g, shape_id, how):
    shape, rep, solids = shape_solids(g, shape_id)
    roots = [ref(s) for s in solids]
    lo, hi = box(g, roots)
    # Clear of the first by a fifth of its width and 20 mm (a sphere's box is its centre alone), and the
    # two within the largest build for the shared files.
    dx = 1.2 * (hi[0] - lo[0]) + 20.0 / sv.file_mm_per_unit(g.s)
    copies = copy_moved(g, roots, (dx, 0.0, 0.0))
    ctx = sv.text_of(rep.args[2])
    if how == "tied":
        tied(g, shape, "ADVANCED_BREP_SHAPE_REPRESENTATION", copies, ctx)
    elif how == "mapped":
        maps = []
        for body in (roots, copies):
            origin = sv.origin(g.s)
            inner = g.add(f"SHAPE_REPRESENTATION('',({','.join(f'#{b}' for b in body)},#{origin}),{ctx})")
            source = g.add(f"REPRESENTATION_MAP(#{origin},#{inner})")
            maps.append(("name", f"#{g.add(f'MAPPED_ITEM({chr(39) * 2},#{source},#{sv.origin(g.s)})')}"))
        rep.args[1] = [i for i in rep.args[1] if i not in solids] + maps
    else:
        rep.args[1] = rep.args[1] + [("name", f"#{c}") for c in copies]


MAKERS = {
    "surface-model-shape": lambda g, s: surface_models(g, s, False),
    "surface-model-beside": lambda g, s: surface_models(g, s, True),
    "open-shell-beside": open_shell_beside,
    "curve-set-beside": lambda g, s: curve_set(g, s, "shape"),
    "wireframe-beside": lambda g, s: curve_set(g, s, "tied"),
    "long-polyline-beside": lambda g, s: curve_set(g, s, "shape", LONG_POLYLINE),
    "second-body": lambda g, s: second_body(g, s, "shape"),
    "second-body-own-shape": lambda g, s: second_body(g, s, "tied"),
    "second-body-mapped": lambda g, s: second_body(g, s, "mapped"),
}


def variant(text, kind, shape_id):
    """(file text, area factor, z shift in mm) of one variant."""
    step = sv.Step(text)
    MAKERS[kind](Geom(step), shape_id)
    return step.text(), 2.0 if kind.startswith("second-body") else 1.0, 0.0


if __name__ == "__main__":
    sys.exit(sv.main(KINDS, variant))
