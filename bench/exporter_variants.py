#!/usr/bin/env python3
"""Writes STEP files again in the instance forms and byte layouts CAD exporters use, and checks the sections.

    exporter_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]

Every variant below holds the same solid as the file it is made from; the runs and the comparison of
their layer areas with the intact file's are those of solid_variants.py (rows, verdicts, summary table):

  rational-complex   B-spline curves and surfaces with knots as complex instances with a
                     rational_b_spline leaf, every weight 2 (the same shape), leaves in the standard's order;
  rational-weights-1 the same with every weight 1;
  knots-piecewise-bezier  every knot_spec of B-splines with knots .PIECEWISE_BEZIER_KNOTS. (the knots are
                     still given: the spec only describes them);
  context-no-uncertainty  the contexts' global_uncertainty_assigned_context leaf left out;
  unit-no-kind-leaf  length units without their length_unit leaf (lax: the SI name still says metre);
  pcurves-swapped    the pcurve lists of surface and seam curves in the other order;
  master-curve-3d    surface and seam curves whose master representation is .CURVE_3D.;
  master-pcurve-swapped  their master representations .PCURVE_S1. and .PCURVE_S2. swapped;
  intersection-curve surface curves on two distinct surfaces written as intersection_curve;
  oriented-shell     a solid's outer closed shell behind an oriented_closed_shell (.T.);
  oriented-face      every face of a closed shell behind an oriented_face (.F.), its sense flipped;
  oriented-edge-nested  every oriented edge of a loop over an oriented edge of the other orientation;
  seam-as-surface-curve  seam curves written as surface_curve, both pcurves on the one surface;
  faces-scrambled    every closed shell's faces listed in a shuffled order;
  faces-duplicated   every closed shell's first face listed a second time at its end;
  items-solid-last   the items of shape representations reordered so that placements come first and
                     solids last;
  mapped-identity    the solid reached through a mapped item whose target is the origin's placement;
  far-offset         the whole part moved by 1e5 mm along x, y and z;
  reals-exponent     every real of the data section written with an exponent (10. as 1.E+01);
  srr-chain          the solid in an advanced_brep_shape_representation of its own, tied to the part's
                     shape representation by a shape_representation_relationship (CATIA-, NX-like);
  srr-chain-reversed the same with the relationship's two representations the other way round;
  angles-other-unit  plane angles in degrees where the file has radians and in radians where it has
                     degrees: cone semi-angles, conic trim parameters and the angular parameters of
                     pcurves converted;
  units-reversed     the contexts' lists of units in the other order;
  unit-dimensions    SI units with their dimensional exponents written out instead of '*';
  no-angle-unit      the radian left out of the contexts' units (the default);
  uncertainty-in-metres  length uncertainties given in metres where the file gives them in its own unit;
  outer-bound-plain  outer bounds written as plain face_bound: the program tells the outer loop itself;
  oriented-edge-vertices  oriented edges with their (derived) start and end vertices written out;
  edge-trimmed-twice line and circle edges on a trimmed curve of a trimmed curve between their vertices;
  void-shell-plain   voids of a brep_with_voids given as the closed shell itself (lax);
  void-shell-outward voids behind an oriented_closed_shell .T., their faces facing into the material;
  context-no-geometric-leaf  contexts without their geometric_representation_context leaf (lax);
  unit-no-named-leaf SI units without their named_unit leaf (lax);
  cr-line-ends       every line ended by CR alone;
  no-final-newline   nothing after the last ';';
  strings-split      every string of 4 characters or more broken over two lines;
  strings-\\S\\        names of products and representations given a Latin-1 letter as \\S\\ escapes;
  strings-\\X\\        names of products, representations, solids, shells and faces given \\X\\ and \\X2\\ escapes;
  one-line           the data section on one line, with no line end at all;
  comments-multiline comments over several lines holding ';', quotes and '*' between attributes;
  spline-form-unspecified  B-spline curves and surfaces of form .UNSPECIFIED. and self_intersect .U.;
  degenerate-torus   tori written as degenerate_toroidal_surface, selecting the sheet their faces lie on
                     (the inner one of a spindle torus where the faces' vertices lie there);
  gzip, zip          the file compressed, under its own name.

A variant that changes nothing in a file is 'n/a'. The exit status is 1 when a verdict is not 'same',
'refused' or 'n/a'.
"""
import gzip
import io
import math
import os
import random
import re
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
import geom_variants as gv  # noqa: E402
import solid_variants as sv  # noqa: E402
from p21_variants import tokens  # noqa: E402
from solid_variants import NotApplicable, Typed, num, ref, refs_in, real  # noqa: E402

KINDS = ["rational-complex", "rational-weights-1", "knots-piecewise-bezier", "context-no-uncertainty", "unit-no-kind-leaf", "pcurves-swapped", "master-curve-3d",
         "master-pcurve-swapped",
         "intersection-curve", "oriented-shell", "oriented-face", "oriented-edge-nested", "seam-as-surface-curve", "faces-scrambled",
         "faces-duplicated", "items-solid-last", "mapped-identity", "far-offset", "reals-exponent", "srr-chain",
         "srr-chain-reversed", "angles-other-unit",
         "units-reversed", "unit-dimensions", "no-angle-unit", "uncertainty-in-metres", "outer-bound-plain",
         "oriented-edge-vertices", "edge-trimmed-twice", "void-shell-plain", "void-shell-outward",
         "context-no-geometric-leaf",
         "unit-no-named-leaf", "cr-line-ends", "no-final-newline", "strings-split",
         "strings-\\S\\", "strings-\\X\\", "one-line", "comments-multiline", "spline-form-unspecified",
         "degenerate-torus", "gzip", "zip"]
SURFACE_CURVES = ("SURFACE_CURVE", "SEAM_CURVE")
WEIGHT = "2."
FAR_MM = 1e5


def plain_args(b):
    return ",".join(sv.text_of(a) for a in b.args)


def simple(g, *names):
    """(id, body) of each simple instance of one of the types, in file order (a list taken first, so
    that instances may be added while walking)."""
    for eid in list(g.s.order):
        b = g.s.inst[eid]
        if isinstance(b, Typed) and b.name in names:
            yield eid, b


def flip(flag):
    return ("enum", ".F." if flag[1].upper() == ".T." else ".T.")


def set_complex(g, eid, text):
    g.s.inst[eid] = sv.Complex(sv.parse_body(tokens(text)))


# ---- complex instances ----

def rational_complex(g, weight=WEIGHT):
    n = 0
    for eid in g.s.order:
        b = g.s.inst[eid]
        if not isinstance(b, Typed):
            continue
        if b.name == "B_SPLINE_CURVE_WITH_KNOTS":
            deg, pts, form, closed, si, mults, knots, spec = (sv.text_of(a) for a in b.args[1:])
            w = "(" + ",".join([weight] * len(b.args[2])) + ")"
            set_complex(g, eid, f"(BOUNDED_CURVE()B_SPLINE_CURVE({deg},{pts},{form},{closed},{si})"
                           f"B_SPLINE_CURVE_WITH_KNOTS({mults},{knots},{spec})CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
                           f"RATIONAL_B_SPLINE_CURVE({w})REPRESENTATION_ITEM({sv.text_of(b.args[0])}))")
            n += 1
        elif b.name == "B_SPLINE_SURFACE_WITH_KNOTS":
            a = [sv.text_of(x) for x in b.args[1:]]
            w = "(" + ",".join("(" + ",".join([weight] * len(row)) + ")" for row in b.args[3]) + ")"
            set_complex(g, eid, f"(BOUNDED_SURFACE()B_SPLINE_SURFACE({','.join(a[:7])})"
                           f"B_SPLINE_SURFACE_WITH_KNOTS({','.join(a[7:])})GEOMETRIC_REPRESENTATION_ITEM()"
                           f"RATIONAL_B_SPLINE_SURFACE({w})REPRESENTATION_ITEM({sv.text_of(b.args[0])})SURFACE())")
            n += 1
    return n


def knots_piecewise_bezier(g):
    n = 0
    for _, b in simple(g, "B_SPLINE_CURVE_WITH_KNOTS", "B_SPLINE_SURFACE_WITH_KNOTS"):
        b.args[-1] = ("enum", ".PIECEWISE_BEZIER_KNOTS.")
        n += 1
    return n


def drop_leaf(g, leaf, unless=None):
    n = 0
    for eid in g.s.order:
        b = g.s.inst[eid]
        if isinstance(b, sv.Complex) and any(p.name == leaf for p in b) and (unless is None or unless(b)):
            g.s.inst[eid] = sv.Complex(p for p in b if p.name != leaf)
            n += 1
    return n


# ---- edge curves ----

def surface_curves(g):
    return ((eid, b) for eid, b in simple(g, *SURFACE_CURVES) if len(b.args) == 4)


def pcurves_swapped(g):
    n = 0
    for _, b in surface_curves(g):
        if len(b.args[2]) == 2:
            b.args[2] = b.args[2][::-1]
            n += 1
    return n


def master(g, swap):
    """Every master representation .CURVE_3D. (swap false), or .PCURVE_S1. and .PCURVE_S2. swapped."""
    n = 0
    turn = {".PCURVE_S1.": ".PCURVE_S2.", ".PCURVE_S2.": ".PCURVE_S1."}
    for _, b in surface_curves(g):
        was = b.args[3][1].upper()
        now = turn.get(was, was) if swap else ".CURVE_3D."
        if now != was and len(b.args[2]) == 2:
            b.args[3] = ("enum", now)
            n += 1
    return n


def pcurve_surface(g, pid):
    p = g.s.part(pid, "PCURVE")
    return ref(p.args[1]) if p else None


def intersection_curve(g):
    n = 0
    for eid, b in list(surface_curves(g)):
        if b.name == "SURFACE_CURVE" and len(b.args[2]) == 2 and \
                pcurve_surface(g, ref(b.args[2][0])) != pcurve_surface(g, ref(b.args[2][1])):
            g.replace(eid, f"INTERSECTION_CURVE({plain_args(b)})")
            n += 1
    return n


# ---- topology ----

SOLIDS = ("MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS")


def oriented_shell(g):
    n = 0
    for _, b in simple(g, *SOLIDS):
        if g.kind(ref(b.args[1])) == "CLOSED_SHELL":
            oriented = g.add(f"ORIENTED_CLOSED_SHELL('',*,{b.args[1][1]},.T.)")
            b.args[1] = ("name", f"#{oriented}")
            n += 1
    return n


def oriented_face(g):
    n = 0
    for _, b in simple(g, "CLOSED_SHELL"):
        faces = []
        for f in b.args[1]:
            fb = g.s.inst.get(ref(f))
            if isinstance(fb, Typed) and fb.name in gv.FACES:
                # The face element the other way round, the same points: its sense and bounds flipped.
                fb.args[3] = flip(fb.args[3])
                for bound in fb.args[1]:
                    bb = g.s.inst.get(ref(bound))
                    if isinstance(bb, Typed) and bb.name in ("FACE_BOUND", "FACE_OUTER_BOUND"):
                        bb.args[2] = flip(bb.args[2])
                f = ("name", "#%d" % g.add(f"ORIENTED_FACE('',*,{f[1]},.F.)"))
                n += 1
            faces.append(f)
        b.args[1] = faces
    return n


def oriented_edge_nested(g):
    n = 0
    for _, b in simple(g, "ORIENTED_EDGE"):
        if g.kind(ref(b.args[3])) == "EDGE_CURVE":
            inner = g.add(f"ORIENTED_EDGE('',*,*,{b.args[3][1]},.F.)")
            b.args[3] = ("name", f"#{inner}")
            b.args[4] = flip(b.args[4])
            n += 1
    return n


def faces_listed(g, how):
    """Every closed shell's faces shuffled (seeded by the shell's id) or its first face listed again."""
    n = 0
    for eid, b in simple(g, "CLOSED_SHELL"):
        faces = list(b.args[1])
        if how == "shuffle":
            random.Random(eid).shuffle(faces)
        else:
            faces.append(faces[0])
        n += faces != b.args[1]
        b.args[1] = faces
    return n


def items_solid_last(g):
    n = 0
    for eid in g.s.order:
        if not any(name.endswith("SHAPE_REPRESENTATION") for name in g.s.names(eid)):
            continue
        try:
            rep = sv.rep_part(g.s, eid)
        except NotApplicable:
            continue
        items = sorted(rep.args[1], key=lambda i: g.kind(ref(i)) in SOLIDS)
        n += items != rep.args[1]
        rep.args[1] = items
    return n


def void_shells(g, how):
    """Voids of a brep_with_voids as the closed shell itself (lax) or behind an oriented_closed_shell .T.
    (faces facing into the material: a writer's error the program turns round)."""
    n = 0
    for _, b in simple(g, "BREP_WITH_VOIDS"):
        voids = []
        for v in b.args[2]:
            o = g.s.inst.get(ref(v))
            if isinstance(o, Typed) and o.name == "ORIENTED_CLOSED_SHELL" and o.args[3][1].upper() == ".F.":
                v = o.args[2] if how == "plain" else ("name", "#%d" % g.add(
                    f"ORIENTED_CLOSED_SHELL('',*,{o.args[2][1]},.T.)"))
                n += 1
            voids.append(v)
        b.args[2] = voids
    return n


# ---- shape representations ----

def srr_chain(g, shape_id, reverse):
    """The solid moved into a representation of its own, which keeps the shape's entity id (so that it
    is still the first by id to hold a solid); the shape's representation, under a new id, keeps the rest."""
    s = g.s
    shape = sv.sliced_shape(s, shape_id)
    rep = sv.rep_part(s, shape)
    solids = [i for i in rep.args[1] if g.kind(ref(i)) in SOLIDS]
    if not solids:
        raise NotApplicable("the sliced shape holds no B-rep solid of its own")
    rest = [i for i in rep.args[1] if i not in solids]
    place = [i for i in rest if g.kind(ref(i)) == "AXIS2_PLACEMENT_3D"] or [("name", f"#{sv.origin(s)}")]
    rep.args[1] = rest or place
    moved = s.add("DUMMY()")
    s.inst[moved] = s.inst[shape]
    for eid in s.order:
        if eid != moved:
            s.inst[eid] = sv.parse_body(tokens(re.sub(rf"#{shape}\b", f"#{moved}", sv.text_of(s.inst[eid])))) \
                if f"#{shape}" in sv.text_of(s.inst[eid]) else s.inst[eid]
            if isinstance(s.inst[eid], list) and not isinstance(s.inst[eid], sv.Complex):
                s.inst[eid] = sv.Complex(s.inst[eid])
    items = ",".join(t[1] for t in place[:1] + solids)
    s.inst[shape] = sv.parse_body(tokens(f"ADVANCED_BREP_SHAPE_REPRESENTATION('',({items}),{rep.args[2][1]})"))
    pair = (f"#{shape}", f"#{moved}") if reverse else (f"#{moved}", f"#{shape}")
    g.add(f"SHAPE_REPRESENTATION_RELATIONSHIP('','',{pair[0]},{pair[1]})")
    return 1


# ---- plane angles ----

# The angular parameters of a surface (u, v): 'a' an angle, '1' not.
ANGULAR = {"CYLINDRICAL_SURFACE": "a1", "CONICAL_SURFACE": "a1", "SPHERICAL_SURFACE": "aa", "TOROIDAL_SURFACE": "aa",
           "DEGENERATE_TOROIDAL_SURFACE": "aa", "SURFACE_OF_REVOLUTION": "1a", "PLANE": "11",
           "SURFACE_OF_LINEAR_EXTRUSION": "11", "B_SPLINE_SURFACE_WITH_KNOTS": "11", "B_SPLINE_SURFACE": "11"}
CONIC_2D = ("CIRCLE", "ELLIPSE", "HYPERBOLA", "PARABOLA")


def angles_other_unit(g):
    s = g.s
    to_deg = g.angle == 1.0
    if not to_deg and abs(g.angle / (math.pi / 180) - 1) > 1e-6:
        raise NotApplicable("the plane angle unit is neither radians nor degrees")
    k = 180 / math.pi if to_deg else g.angle
    units = set()
    for eid in s.of_type("GLOBAL_UNIT_ASSIGNED_CONTEXT"):
        units |= {ref(u) for u in s.part(eid, "GLOBAL_UNIT_ASSIGNED_CONTEXT").args[0]
                  if "PLANE_ANGLE_UNIT" in s.names(ref(u))}
    if to_deg:
        rad = s.add("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))")
        m = s.add(f"PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#{rad})")
        dims = s.add("DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.)")
        new = s.add(f"(CONVERSION_BASED_UNIT('DEGREE',#{m})NAMED_UNIT(#{dims})PLANE_ANGLE_UNIT())")
    else:
        new = s.add("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))")
    for eid in s.of_type("GLOBAL_UNIT_ASSIGNED_CONTEXT"):
        p = s.part(eid, "GLOBAL_UNIT_ASSIGNED_CONTEXT")
        p.args[0] = [("name", f"#{new}") if ref(u) in units else u for u in p.args[0]]
    # The 2D instances of each pcurve's parameter space, and how its two axes scale.
    two_d = {}
    for eid in s.of_type("PCURVE"):
        pc = s.part(eid, "PCURVE")
        names = s.names(ref(pc.args[1]))
        mode = next((ANGULAR[n] for n in names if n in ANGULAR), None)
        if mode is None:
            raise NotApplicable(f"a pcurve lies on #{ref(pc.args[1])} {sorted(names)}")
        rep = next(p for p in s.parts(ref(pc.args[2])) if len(p.args) == 3 and isinstance(p.args[1], list))
        for e in sv.reached(s, list(refs_in(rep.args[1]))):
            if two_d.setdefault(e, mode) != mode:
                raise NotApplicable(f"#{e} lies in two parameter spaces")
    for eid in sorted(s.order, key=lambda e: "VECTOR" not in s.names(e)):
        mode = two_d.get(eid)
        for p in s.parts(eid):
            if mode is not None:
                if p.name in CONIC_2D and mode != "11":
                    raise NotApplicable(f"#{eid}: a 2D conic on an angular parameter space")
                scale_axes(s, p, tuple(k if c == "a" else 1.0 for c in mode))
                continue
            if p.name == "CONICAL_SURFACE":
                p.args[3] = real(num(p.args[3]) * k)
            elif p.name == "TRIMMED_CURVE" and g.kind(ref(p.args[1])) in CONIC_2D:
                for i in (2, 3):
                    # Parameter values typed as the select needs, or bare as some writers give them.
                    p.args[i] = [Typed(t.name, [real(num(t.args[0]) * k)])
                                 if isinstance(t, Typed) and t.name == "PARAMETER_VALUE" else
                                 real(num(t) * k) if isinstance(t, tuple) and t[0] in ("real", "int") else t
                                 for t in p.args[i]]
            elif p.name in ("RECTANGULAR_TRIMMED_SURFACE", "POINT_ON_SURFACE", "POINT_ON_CURVE"):
                raise NotApplicable(f"#{eid} {p.name} has parameters")
            elif any(isinstance(a, Typed) and a.name == "PLANE_ANGLE_MEASURE" for a in p.args) and \
                    p.name != "PLANE_ANGLE_MEASURE_WITH_UNIT":
                p.args = [Typed(a.name, [real(num(a.args[0]) * k)]) if isinstance(a, Typed) and
                          a.name == "PLANE_ANGLE_MEASURE" else a for a in p.args]
    return 1


def scale_axes(step, p, f):
    su, sw = f
    if su == 1.0 and sw == 1.0:
        return
    if p.name == "CARTESIAN_POINT":
        p.args[1] = [real(num(a) * x) for a, x in zip(p.args[1], f)]
    elif p.name == "VECTOR":
        a, b = (num(x) for x in step.part(ref(p.args[1]), "DIRECTION").args[1])
        p.args[2] = real(num(p.args[2]) * math.hypot(a * su, b * sw) / math.hypot(a, b))
    elif p.name == "DIRECTION":
        a, b = (num(x) for x in p.args[1])
        p.args[1] = [real(a * su), real(b * sw)]
    elif p.name in ("AXIS2_PLACEMENT_2D",) and su != sw:
        raise NotApplicable("a 2D placement in a parameter space scaled unevenly")


# ---- units and contexts ----

def context_units(g):
    for eid in g.s.of_type("GLOBAL_UNIT_ASSIGNED_CONTEXT"):
        yield g.s.part(eid, "GLOBAL_UNIT_ASSIGNED_CONTEXT")


def units_reversed(g):
    n = 0
    for p in context_units(g):
        if len(p.args[0]) > 1:
            p.args[0] = p.args[0][::-1]
            n += 1
    return n


DIMENSIONS = {"LENGTH_UNIT": "(1.,0.,0.,0.,0.,0.,0.)", "PLANE_ANGLE_UNIT": "(0.,0.,0.,0.,0.,0.,0.)",
              "SOLID_ANGLE_UNIT": "(0.,0.,0.,0.,0.,0.,0.)"}


def unit_dimensions(g):
    n = 0
    for eid in g.s.order:
        names = g.s.names(eid)
        kind = next((k for k in DIMENSIONS if k in names), None)
        named = g.s.part(eid, "NAMED_UNIT")
        if kind and named and "SI_UNIT" in names and named.args[0][1] == "*":
            named.args[0] = ("name", "#%d" % g.add(f"DIMENSIONAL_EXPONENTS{DIMENSIONS[kind]}"))
            n += 1
    return n


def no_angle_unit(g):
    if g.angle != 1.0:
        raise NotApplicable("the plane angle unit is not the radian")
    n = 0
    for p in context_units(g):
        kept = [u for u in p.args[0] if "PLANE_ANGLE_UNIT" not in g.s.names(ref(u))]
        n += len(kept) != len(p.args[0])
        p.args[0] = kept
    return n


def uncertainty_in_metres(g):
    """Each length uncertainty given in metres where the file gives it in its own unit."""
    s = g.s
    metre = None
    n = 0
    for eid in s.order:
        for p in s.parts(eid):
            if p.name != "UNCERTAINTY_MEASURE_WITH_UNIT" or not isinstance(p.args[0], Typed):
                continue
            mm = sv.unit_mm(s, ref(p.args[1]))
            if not mm or mm == 1000.0:
                continue
            metre = metre or s.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.))")
            p.args[0] = Typed(p.args[0].name, [real(num(p.args[0].args[0]) * mm / 1000.0)])
            p.args[1] = ("name", f"#{metre}")
            n += 1
    return n


# ---- loops ----

def oriented_edge_vertices(g):
    """Oriented edges with their start and end vertices written out (derived, most writers give '*')."""
    n = 0
    for _, b in simple(g, "ORIENTED_EDGE"):
        if g.kind(ref(b.args[3])) == "EDGE_CURVE":
            e = g.s.inst[ref(b.args[3])]
            ends = (e.args[1], e.args[2]) if b.args[4][1].upper() == ".T." else (e.args[2], e.args[1])
            b.args[1], b.args[2] = ends
            n += 1
    return n


def edge_trimmed_twice(g):
    """Line and circle edges whose curve is a trimmed curve of a trimmed curve between the edge's
    vertex points (as some writers give edges)."""
    n = 0
    for _, b in simple(g, "EDGE_CURVE"):
        curve = ref(b.args[3])
        vertices = [g.s.inst.get(ref(b.args[i])) for i in (1, 2)]
        if g.kind(curve) not in ("LINE", "CIRCLE") or \
                any(not isinstance(v, Typed) or v.name != "VERTEX_POINT" for v in vertices):
            continue
        points = [v.args[1][1] for v in vertices]
        if b.args[4][1].upper() == ".F.":
            points.reverse()
        trims = f"({points[0]}),({points[1]}),.T.,.CARTESIAN."
        inner = g.add(f"TRIMMED_CURVE('',#{curve},{trims})")
        b.args[3] = ("name", "#%d" % g.add(f"TRIMMED_CURVE('',#{inner},{trims})"))
        n += 1
    return n


# Where the form and self_intersect of a B-spline stand: in a simple instance (after its name) and in
# the leaf of a complex one (no name).
SPLINE_FLAGS = {("B_SPLINE_CURVE_WITH_KNOTS", False): (3, 5), ("B_SPLINE_CURVE", True): (2, 4),
                ("B_SPLINE_SURFACE_WITH_KNOTS", False): (4, 7), ("B_SPLINE_SURFACE", True): (3, 6)}


def spline_form_unspecified(g):
    n = 0
    for eid in g.s.order:
        complex_ = isinstance(g.s.inst[eid], sv.Complex)
        for p in g.s.parts(eid):
            at = SPLINE_FLAGS.get((p.name, complex_))
            if at and len(p.args) > at[1] and p.args[at[0]][0] == "enum":
                p.args[at[0]] = ("enum", ".UNSPECIFIED.")
                p.args[at[1]] = ("enum", ".U.")
                n += 1
    return n


def degenerate_torus(g):
    """Tori as degenerate_toroidal_surface: a ring selects its outer part; a spindle torus the sheet its
    faces' vertices lie nearer, (rho - R, h) on the outer sheet's circle of radius r, (rho + R, h) on the inner's."""
    faces_on = {}
    for f in g.faces():
        faces_on.setdefault(ref(g.s.inst[f].args[2]), []).append(f)
    n = 0
    for eid, b in list(simple(g, "TOROIDAL_SURFACE")):
        major, minor = num(b.args[2]), num(b.args[3])
        votes = 0
        if major < minor:
            o, _, _, z = g.frame(ref(b.args[1]))
            for f in faces_on.get(eid, []):
                for v in g.face_vertices(f):
                    d = gv.sub(v, o)
                    h = gv.dot(d, z)
                    rho = math.sqrt(max(gv.dot(d, d) - h * h, 0.0))
                    votes += 1 if abs(math.hypot(rho - major, h) - minor) <= abs(math.hypot(rho + major, h) - minor) else -1
        g.replace(eid, f"DEGENERATE_TOROIDAL_SURFACE({plain_args(b)},{'.T.' if votes >= 0 else '.F.'})")
        n += 1
    return n


STRUCTURAL = {
    "rational-complex": rational_complex,
    "context-no-uncertainty": lambda g: drop_leaf(g, "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT"),
    "unit-no-kind-leaf": lambda g: drop_leaf(g, "LENGTH_UNIT", lambda b: any(p.name == "SI_UNIT" for p in b)),
    "rational-weights-1": lambda g: rational_complex(g, "1."),
    "knots-piecewise-bezier": knots_piecewise_bezier,
    "pcurves-swapped": pcurves_swapped,
    "master-curve-3d": lambda g: master(g, False),
    "master-pcurve-swapped": lambda g: master(g, True),
    "intersection-curve": intersection_curve,
    "seam-as-surface-curve": lambda g: gv.retype(g, "SEAM_CURVE", "SURFACE_CURVE"),
    "faces-scrambled": lambda g: faces_listed(g, "shuffle"),
    "faces-duplicated": lambda g: faces_listed(g, "repeat"),
    "items-solid-last": items_solid_last,
    "oriented-shell": oriented_shell,
    "oriented-face": oriented_face,
    "oriented-edge-nested": oriented_edge_nested,
    "angles-other-unit": angles_other_unit,
    "units-reversed": units_reversed,
    "unit-dimensions": unit_dimensions,
    "no-angle-unit": no_angle_unit,
    "uncertainty-in-metres": uncertainty_in_metres,
    "outer-bound-plain": lambda g: gv.retype(g, "FACE_OUTER_BOUND", "FACE_BOUND"),
    "oriented-edge-vertices": oriented_edge_vertices,
    "edge-trimmed-twice": edge_trimmed_twice,
    "void-shell-plain": lambda g: void_shells(g, "plain"),
    "void-shell-outward": lambda g: void_shells(g, "outward"),
    "context-no-geometric-leaf": lambda g: drop_leaf(g, "GEOMETRIC_REPRESENTATION_CONTEXT",
                                                     lambda b: any(p.name == "GLOBAL_UNIT_ASSIGNED_CONTEXT" for p in b)),
    "unit-no-named-leaf": lambda g: drop_leaf(g, "NAMED_UNIT", lambda b: any(p.name == "SI_UNIT" for p in b)),
    "spline-form-unspecified": spline_form_unspecified,
    "degenerate-torus": degenerate_torus,
}


# ---- bytes ----

def strings_split(text):
    return re.sub(r"'([^'\r\n]{4,})'", lambda m: "'" + m.group(1)[:2] + "\n" + m.group(1)[2:] + "'", text)


def strings_s(text):
    return re.sub(r"(PRODUCT|SHAPE_REPRESENTATION)\('([^'\\]*)'",
                  lambda m: f"{m.group(1)}('{m.group(2)}\\S\\i\\S\\|'", text)


def strings_x(text):
    return re.sub(r"((?:PRODUCT|SHAPE_REPRESENTATION|MANIFOLD_SOLID_BREP|CLOSED_SHELL|ADVANCED_FACE)\s*\(\s*)'([^'\\]*)'",
                  lambda m: f"{m.group(1)}'Pi\\X\\E8ce \\X2\\00E9203A\\X0\\ {m.group(2)}'", text)


def one_line(text):
    head, _, data = text.partition("DATA;")
    return head + "DATA;" + data.replace("\r", "").replace("\n", "")


def comments_multiline(text):
    def sep(m):
        return m.group(0) + "/* exported;\n  'by' a * writer\n*/"
    head, _, data = text.partition("DATA;")
    return head + "DATA;" + re.sub(r",(?=#)", sep, data)


def reals_exponent(text):
    def exp(m):
        mantissa, e = ("%.15E" % float(m.group(0))).split("E")
        return mantissa.rstrip("0") + "E" + e
    head, _, data = text.partition("DATA;")
    return head + "DATA;" + re.sub(r"(?<![\w#.'])-?\d+\.\d*(?![\dE])", exp, data)


def compressed(text, how):
    data = text.encode("latin-1")
    if how == "gzip":
        return gzip.compress(data).decode("latin-1")
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("part.stp", data)
    return buf.getvalue().decode("latin-1")


LEXICAL = {
    "cr-line-ends": lambda t: t.replace("\r\n", "\n").replace("\n", "\r"),
    "no-final-newline": lambda t: t.rstrip(),
    "strings-split": strings_split,
    "strings-\\S\\": strings_s,
    "strings-\\X\\": strings_x,
    "one-line": one_line,
    "comments-multiline": comments_multiline,
    "reals-exponent": reals_exponent,
    "gzip": lambda t: compressed(t, "gzip"),
    "zip": lambda t: compressed(t, "zip"),
}


def variant(text, kind, shape_id):
    """(file text, area factor, z shift in mm) of one variant."""
    if kind in LEXICAL:
        out = LEXICAL[kind](text)
        if out == text:
            raise NotApplicable("nothing of this kind in the file")
        return out, 1.0, 0.0
    step = sv.Step(text)
    g = gv.Geom(step)
    if kind.startswith("srr-chain"):
        srr_chain(g, shape_id, kind.endswith("reversed"))
    elif kind == "mapped-identity":
        sv.mapped(step, shape_id, (0.0, 0.0, 0.0), angle=0.0)
    elif kind == "far-offset":
        far = FAR_MM / sv.file_mm_per_unit(step)
        sv.move(step, 0.0, (far, far, far))
        return step.text(), 1.0, FAR_MM
    elif not STRUCTURAL[kind](g):
        raise NotApplicable("nothing of this kind in the file")
    return step.text(), 1.0, 0.0


if __name__ == "__main__":
    sys.exit(sv.main(KINDS, variant))
