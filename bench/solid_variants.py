#!/usr/bin/env python3
"""Writes STEP files again with the same solid placed, scaled or wrapped another way, and checks the sections.

    solid_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]

Real CAD systems write one solid in many ways: turned and moved in its own frame, in metres or inches,
as a component of an assembly, behind a mapped item, under the schema name of another protocol. Each
variant below is made from a file and holds the same solid; the program is run on it and the areas of
its layers (contour 1 at offset 0, in millimetres) are compared with those of the intact file, layer by
layer from the part's bottom (the CLI file is deleted at once). Every run of a file is faceted at one
chord tolerance, -tol 1e-4 times the diagonal of the intact part's box (the default -ftol follows the
box, which a turn about z widens):

  rotate-z       every point and direction turned 37 degrees about z and moved in x and y;
  shift-z        every point moved 12.5 mm up: the same areas, each layer 12.5 mm higher;
  unit-metre     every length in metres, the unit an SI metre without prefix;
  unit-inch      every length in inches, a conversion-based unit of 25.4 mm;
  unit-inch-m    every length in inches, a conversion-based unit of 0.0254 m;
  unit-mm-conv   the lengths as they are, the unit a conversion-based unit of 0.001 m;
  assembly       the part a component of a new top product, placed turned and moved;
  assembly-scaled  the same with a transformation operator of scale 2 (see mapped-scaled);
  mapped         the solid moved into a representation of its own, reached through a mapped item
                 placed turned and moved;
  mapped-scaled  the same with a transformation operator of scale 2: the run must say it cannot place
                 it and end non-zero, or slice the solid twice as large (areas four times);
  schema-AP203, schema-AP214, schema-AP242
                 the header's schema name (with its object identifier) changed, where every entity of
                 the file exists in that schema (../shared/express; 'n/a' otherwise).

Each row: the verdict ('same' for the same areas and status, 'refused' for a scaled placement the run
declined in one line, 'AREA' for another area, 'LAYERS' for another layer count or heights, 'rc=N' for
another exit status, 'none' for no CLI, 'n/a' when the file cannot be written that way), the variant,
the file, the largest relative area difference, and the first error line of the run ('MSGS' when the
areas are the same but the run says something the intact file's does not). A summary table
of the verdicts follows. The exit status is 1 when a verdict is not 'same', 'refused' or 'n/a'.
"""
import concurrent.futures
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
from option_sweep import read_cli  # noqa: E402  (the CLI reader with per-layer contour areas)
from p21_variants import (Exchange, header_entities, header_with, print_verdicts, read_step, run_on, tokens,
                          variant_arguments, write_step)  # noqa: E402

ANGLE = 37.0
SHIFT_XY_MM = (31.7, -18.3)
SHIFT_Z_MM = 12.5
AREA_TOL = 1e-3
OK = ("same", "refused", "n/a")
RELATIVE_TOL = 1e-4  # the program's default -ftol
EXPRESS = os.path.join(HERE, "..", "..", "shared", "express")  # beside the project, as its step files
SCHEMAS = {
    "schema-AP203": ("CONFIG_CONTROL_DESIGN", "ap203.exp"),
    "schema-AP214": ("AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }", "AP214E3_2010.exp"),
    "schema-AP242": ("AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }",
                     "ap242ed3_mim_lf_v1.152.exp"),
}


class NotApplicable(Exception):
    """The file cannot be written as this variant (said in the row)."""


# ---- a parsed exchange file ----

class Typed:
    """NAME(args): a simple instance's body, a part of a complex one, or a typed parameter."""
    __slots__ = ("name", "args")

    def __init__(self, name, args):
        self.name = name
        self.args = args


def parse_value(toks, i):
    kind, text = toks[i]
    if text == "(":
        out = []
        i += 1
        while toks[i][1] != ")":
            v, i = parse_value(toks, i)
            out.append(v)
            if toks[i][1] == ",":
                i += 1
        return out, i + 1
    if kind == "keyword" and i + 1 < len(toks) and toks[i + 1][1] == "(":
        args, i = parse_value(toks, i + 1)
        return Typed(text.upper(), args), i
    return (kind, text), i + 1


def parse_body(toks):
    """A simple instance as a Typed, a complex one as a list of Typed."""
    if toks[0][1] == "(":
        parts = []
        i = 1
        while toks[i][1] != ")":
            p, i = parse_value(toks, i)
            parts.append(p)
        return parts
    v, _ = parse_value(toks, 0)
    return v


def text_of(v):
    if isinstance(v, Typed):
        return v.name + "(" + ",".join(text_of(a) for a in v.args) + ")"
    if isinstance(v, list):
        if v and all(isinstance(p, Typed) for p in v) and getattr(v, "complex", False):
            return "(" + "".join(text_of(p) for p in v) + ")"
        return "(" + ",".join(text_of(a) for a in v) + ")"
    return v[1]


class Complex(list):
    complex = True


class Step:
    def __init__(self, text):
        ex = Exchange(text)
        self.header = ex.header
        self.inst = {}
        self.order = []
        for eid, body_tokens in ex.instances:
            body = parse_body(body_tokens)
            self.inst[eid] = Complex(body) if isinstance(body, list) else body
            self.order.append(eid)
        self.next_id = max(self.order) + 1

    def text(self, header=None):
        head, line = [], []
        for kind, t in header or self.header:
            line.append(t)
            if t == ";":
                head.append(" ".join(line[:-1]) + ";")
                line = []
        lines = head
        lines += [f"#{eid}={text_of(self.inst[eid])};" for eid in self.order]
        lines.append("ENDSEC;\nEND-ISO-10303-21;\n")
        return "\n".join(lines)

    def add(self, body_text):
        eid = self.next_id
        self.next_id += 1
        body = parse_body(tokens(body_text))
        self.inst[eid] = Complex(body) if isinstance(body, list) else body
        self.order.append(eid)
        return eid

    def parts(self, eid):
        b = self.inst.get(eid)
        return list(b) if isinstance(b, Complex) else [b] if b is not None else []

    def part(self, eid, name):
        return next((p for p in self.parts(eid) if p.name == name), None)

    def names(self, eid):
        return {p.name for p in self.parts(eid)}

    def of_type(self, name):
        return [e for e in self.order if name in self.names(e)]


def ref(v):
    return int(v[1][1:]) if isinstance(v, tuple) and v[0] == "name" else None


def refs_in(v):
    if isinstance(v, Typed):
        for a in v.args:
            yield from refs_in(a)
    elif isinstance(v, list):
        for a in v:
            yield from refs_in(a)
    elif ref(v) is not None:
        yield ref(v)


def num(v):
    return float(v[1])


def real(x):
    s = repr(float(x))
    if "e" in s or "E" in s:
        m, e = s.split("e") if "e" in s else s.split("E")
        if "." not in m:
            m += "."
        return ("real", f"{m}E{int(e)}")
    return ("real", s if "." in s else s + ".")


# ---- rigid moves of every 3D point and direction ----

def move(step, rot_deg, shift):
    c, s = math.cos(math.radians(rot_deg)), math.sin(math.radians(rot_deg))

    def turn(x, y, z):
        return c * x - s * y, s * x + c * y, z

    def point3(v):
        x, y, z = turn(*(num(a) for a in v))
        return [real(x + shift[0]), real(y + shift[1]), real(z + shift[2])]

    def dir3(v):
        return [real(a) for a in turn(*(num(a) for a in v))]

    for eid in step.order:
        for p in step.parts(eid):
            if p.name == "CARTESIAN_POINT" and len(p.args[1]) == 3:
                p.args[1] = point3(p.args[1])
            elif p.name == "DIRECTION" and len(p.args[1]) == 3:
                p.args[1] = dir3(p.args[1])
            elif p.name == "COORDINATES_LIST":
                p.args[2] = [point3(q) for q in p.args[2]]
            elif p.name in ("TRIANGULATED_FACE", "COMPLEX_TRIANGULATED_FACE", "TRIANGULATED_SURFACE_SET",
                            "COMPLEX_TRIANGULATED_SURFACE_SET", "TESSELLATED_FACE"):
                if isinstance(p.args[3], list):
                    p.args[3] = [dir3(q) if len(q) == 3 else q for q in p.args[3]]


# ---- lengths in another unit ----

SI_PREFIX = {"$": 1.0, ".MILLI.": 1e-3, ".CENTI.": 1e-2, ".MICRO.": 1e-6, ".KILO.": 1e3, ".DECI.": 0.1}


def unit_mm(step, eid, depth=0):
    """Millimetres in one length unit instance, or None."""
    if depth > 5:
        return None
    si = step.part(eid, "SI_UNIT")
    if si and si.args[1][1].upper() == ".METRE.":
        f = SI_PREFIX.get(si.args[0][1].upper())
        return f * 1000.0 if f else None
    cb = step.part(eid, "CONVERSION_BASED_UNIT")
    if cb:
        m = step.inst.get(ref(cb.args[1]))
        mwu = step.parts(ref(cb.args[1])) if m is not None else []
        for p in mwu:
            if p.name.endswith("MEASURE_WITH_UNIT") and len(p.args) >= 2:
                value = p.args[0]
                value = value.args[0] if isinstance(value, Typed) else value
                base = unit_mm(step, ref(p.args[1]), depth + 1)
                return num(value) * base if base else None
    return None


def context_length_units(step):
    """The length unit instances named by the file's contexts."""
    out = set()
    for eid in step.of_type("GLOBAL_UNIT_ASSIGNED_CONTEXT"):
        for u in step.part(eid, "GLOBAL_UNIT_ASSIGNED_CONTEXT").args[0]:
            if "LENGTH_UNIT" in step.names(ref(u)):
                out.add(ref(u))
    return out


def file_mm_per_unit(step):
    mms = {unit_mm(step, u) for u in context_length_units(step)}
    if len(mms) != 1 or None in mms:
        raise NotApplicable("the contexts' length units are none, unknown or differ")
    return mms.pop()


# Length attributes by entity: the argument positions holding a length.
LENGTHS = {"CIRCLE": [2], "ELLIPSE": [2, 3], "HYPERBOLA": [2, 3], "PARABOLA": [2], "VECTOR": [2],
           "CYLINDRICAL_SURFACE": [2], "CONICAL_SURFACE": [2], "SPHERICAL_SURFACE": [2],
           "TOROIDAL_SURFACE": [2, 3], "DEGENERATE_TOROIDAL_SURFACE": [2, 3], "OFFSET_SURFACE": [2],
           "OFFSET_CURVE_3D": [2], "OFFSET_CURVE_2D": [2]}
# How the lengths of a parameter space scale (u, v): None where a uniform change of length does not
# map its curves onto curves of the same kind.
PARAM_SCALE = {"PLANE": "kk", "CYLINDRICAL_SURFACE": "1k", "CONICAL_SURFACE": "1k", "SPHERICAL_SURFACE": "11",
               "TOROIDAL_SURFACE": "11", "DEGENERATE_TOROIDAL_SURFACE": "11", "SURFACE_OF_REVOLUTION": "11",
               "SURFACE_OF_LINEAR_EXTRUSION": "11", "B_SPLINE_SURFACE": "11", "B_SPLINE_SURFACE_WITH_KNOTS": "11",
               "BEZIER_SURFACE": "11", "UNIFORM_SURFACE": "11", "QUASI_UNIFORM_SURFACE": "11",
               "RATIONAL_B_SPLINE_SURFACE": "11"}


def surface_param_scale(step, eid, depth=0):
    names = step.names(eid)
    if "OFFSET_SURFACE" in names and depth < 5:
        return surface_param_scale(step, ref(step.part(eid, "OFFSET_SURFACE").args[1]), depth + 1)
    for n in names:
        if n in PARAM_SCALE:
            return PARAM_SCALE[n]
    raise NotApplicable(f"a pcurve lies on #{eid} {sorted(names)}")


def reached(step, roots):
    seen = set()
    todo = list(roots)
    while todo:
        e = todo.pop()
        if e in seen or e not in step.inst:
            continue
        seen.add(e)
        for p in step.parts(e):
            todo.extend(refs_in(p))
    return seen


def rescale(step, k, replaced):
    """Every length times k; the parameter spaces of pcurves as their surfaces' parameters scale."""
    two_d = {}
    for eid in step.of_type("PCURVE"):
        pc = step.part(eid, "PCURVE")
        mode = surface_param_scale(step, ref(pc.args[1]))
        rep = next((p for p in step.parts(ref(pc.args[2])) if len(p.args) == 3 and isinstance(p.args[1], list)), None)
        if "DEFINITIONAL_REPRESENTATION" not in step.names(ref(pc.args[2])) or rep is None:
            raise NotApplicable(f"pcurve #{eid} has no definitional representation")
        for e in reached(step, list(refs_in(rep.args[1]))):
            if two_d.setdefault(e, mode) != mode:
                raise NotApplicable(f"#{e} lies in two parameter spaces")
    # Vectors first: their magnitudes follow from their directions as written.
    order = sorted(step.order, key=lambda e: "VECTOR" not in step.names(e))
    for eid in order:
        mode = two_d.get(eid)
        for p in step.parts(eid):
            if mode is not None:
                scale_2d(step, p, mode, k)
                continue
            if p.name == "CARTESIAN_POINT" and len(p.args[1]) == 3:
                p.args[1] = [real(num(a) * k) for a in p.args[1]]
            elif p.name == "COORDINATES_LIST":
                p.args[2] = [[real(num(a) * k) for a in q] for q in p.args[2]]
            elif p.name in LENGTHS:
                for i in LENGTHS[p.name]:
                    p.args[i] = real(num(p.args[i]) * k)
            elif p.name == "RECTANGULAR_TRIMMED_SURFACE" or p.name == "POINT_ON_SURFACE":
                raise NotApplicable(f"#{eid} {p.name} has parameters")
            if p.name in ("POLYLINE", "CARTESIAN_POINT", "COORDINATES_LIST") or p.name in LENGTHS:
                continue
            # A measure given in a replaced unit: its value is a length in that unit.
            if any(r in replaced for r in refs_in(p)):
                p.args = [Typed(a.name, [real(num(a.args[0]) * k)]) if isinstance(a, Typed) and
                          a.name == "LENGTH_MEASURE" else a for a in p.args]


def scale_2d(step, p, mode, k):
    su, sv = (k if mode[0] == "k" else 1.0), (k if mode[1] == "k" else 1.0)
    if su == 1.0 and sv == 1.0:
        return
    if p.name == "CARTESIAN_POINT":
        p.args[1] = [real(num(a) * f) for a, f in zip(p.args[1], (su, sv))]
    elif p.name == "VECTOR":
        a, b = (num(x) for x in step.part(ref(p.args[1]), "DIRECTION").args[1])
        n = math.hypot(a * su, b * sv) / math.hypot(a, b)
        p.args[2] = real(num(p.args[2]) * n)
    elif p.name == "DIRECTION" and su != sv:
        a, b = (num(x) for x in p.args[1])
        p.args[1] = [real(a * su), real(b * sv)]
    elif p.name in LENGTHS or p.name in ("AXIS2_PLACEMENT_2D",):
        if su != sv:
            raise NotApplicable(f"a {p.name} in a parameter space scaled unevenly")
        for i in LENGTHS.get(p.name, []):
            p.args[i] = real(num(p.args[i]) * k)


def new_unit(step, kind):
    """A new length unit instance of the kind, and its millimetres."""
    dims = step.add("DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.)")
    if kind == "metre":
        return step.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.))"), 1000.0
    if kind == "inch":
        mm = step.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))")
        m = step.add(f"LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#{mm})")
        return step.add(f"(CONVERSION_BASED_UNIT('INCH',#{m})LENGTH_UNIT()NAMED_UNIT(#{dims}))"), 25.4
    if kind == "inch-m":
        metre = step.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.))")
        m = step.add(f"LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.0254),#{metre})")
        return step.add(f"(CONVERSION_BASED_UNIT('INCH',#{m})LENGTH_UNIT()NAMED_UNIT(#{dims}))"), 25.4
    metre = step.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.))")
    m = step.add(f"LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.001),#{metre})")
    return step.add(f"(CONVERSION_BASED_UNIT('MILLIMETRE',#{m})LENGTH_UNIT()NAMED_UNIT(#{dims}))"), 1.0


def in_unit(step, kind):
    old_mm = file_mm_per_unit(step)
    olds = context_length_units(step)
    unit, mm = new_unit(step, kind)
    k = old_mm / mm if kind != "mm-conv" else 1.0
    if kind == "mm-conv" and old_mm != 1.0:
        raise NotApplicable("the file is not in millimetres")
    rescale(step, k, olds)
    # The contexts name the new unit where they named the old ones.
    for eid in step.of_type("GLOBAL_UNIT_ASSIGNED_CONTEXT"):
        g = step.part(eid, "GLOBAL_UNIT_ASSIGNED_CONTEXT")
        g.args[0] = [("name", f"#{unit}") if ref(u) in olds else u for u in g.args[0]]
    for eid in step.order:
        for p in step.parts(eid):
            if p.name == "UNCERTAINTY_MEASURE_WITH_UNIT" and ref(p.args[1]) in olds:
                p.args[1] = ("name", f"#{unit}")


# ---- the part placed in an assembly or behind a mapped item ----

def sliced_shape(step, shape_id):
    if shape_id is None or not any(n.endswith("SHAPE_REPRESENTATION") for n in step.names(shape_id)):
        raise NotApplicable("the intact file's run names no shape")
    return shape_id


def rep_part(step, eid):
    """The representation part of a shape representation instance (name, items, context)."""
    for p in step.parts(eid):
        if len(p.args) == 3 and isinstance(p.args[1], list) and ref(p.args[2]) is not None:
            return p
    raise NotApplicable(f"#{eid} is not a representation with items")


def placement(step, angle, shift):
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    o = step.add(f"CARTESIAN_POINT('',({real(shift[0])[1]},{real(shift[1])[1]},{real(shift[2])[1]}))")
    z = step.add("DIRECTION('',(0.,0.,1.))")
    x = step.add(f"DIRECTION('',({real(c)[1]},{real(s)[1]},0.))")
    return step.add(f"AXIS2_PLACEMENT_3D('',#{o},#{z},#{x})")


def origin(step):
    o = step.add("CARTESIAN_POINT('',(0.,0.,0.))")
    z = step.add("DIRECTION('',(0.,0.,1.))")
    x = step.add("DIRECTION('',(1.,0.,0.))")
    return step.add(f"AXIS2_PLACEMENT_3D('',#{o},#{z},#{x})")


def product_definition_of(step, shape):
    """The product definition whose shape the representation (or one it is related to) gives."""
    reps = {shape}
    # Representations in one frame: related without a transformation.
    pairs = [(ref(p.args[2]), ref(p.args[3])) for e in step.order for p in step.parts(e)
             if p.name.endswith("REPRESENTATION_RELATIONSHIP") and len(p.args) == 4
             and "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION" not in step.names(e)]
    for _ in range(3):
        reps |= {r for a, b in pairs if a in reps or b in reps for r in (a, b)}
    for eid in step.of_type("SHAPE_DEFINITION_REPRESENTATION"):
        p = step.part(eid, "SHAPE_DEFINITION_REPRESENTATION")
        if ref(p.args[1]) in reps:
            pds = step.part(ref(p.args[0]), "PRODUCT_DEFINITION_SHAPE")
            pd = ref(pds.args[2]) if pds else None
            if pd and any(n.startswith("PRODUCT_DEFINITION") for n in step.names(pd)):
                return pd, ref(p.args[1])
    raise NotApplicable(f"no product definition has shape #{shape}")


def operator(step, angle, shift, scale):
    """A cartesian transformation operator: turned about z, moved and scaled."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    a1 = step.add(f"DIRECTION('',({real(c)[1]},{real(s)[1]},0.))")
    a2 = step.add(f"DIRECTION('',({real(-s)[1]},{real(c)[1]},0.))")
    a3 = step.add("DIRECTION('',(0.,0.,1.))")
    o = step.add(f"CARTESIAN_POINT('',({real(shift[0])[1]},{real(shift[1])[1]},{real(shift[2])[1]}))")
    return step.add(f"CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#{a1},#{a2},#{o},{real(scale)[1]},#{a3})")


def assembly(step, shape_id, shift, scale=None):
    # The component is the representation that gives the part's shape, as writers relate it.
    pd, shape = product_definition_of(step, sliced_shape(step, shape_id))
    rep = rep_part(step, shape)
    ctx = ref(rep.args[2])
    pd_ctx = step.part(pd, "PRODUCT_DEFINITION") or next(p for p in step.parts(pd) if len(p.args) >= 4)
    pdf = step.part(ref(pd_ctx.args[2]), "PRODUCT_DEFINITION_FORMATION") or next(
        p for p in step.parts(ref(pd_ctx.args[2])) if len(p.args) >= 3)
    product = step.part(ref(pdf.args[2]), "PRODUCT")
    part_origin = origin(step)
    rep.args[1] = rep.args[1] + [("name", f"#{part_origin}")]
    top = step.add(f"PRODUCT('top','top','',{text_of(product.args[3])})")
    top_pdf = step.add(f"PRODUCT_DEFINITION_FORMATION('','',#{top})")
    top_pd = step.add(f"PRODUCT_DEFINITION('design','',#{top_pdf},{text_of(pd_ctx.args[3])})")
    top_pds = step.add(f"PRODUCT_DEFINITION_SHAPE('','',#{top_pd})")
    top_origin = origin(step)
    place = placement(step, ANGLE, shift) if scale is None else operator(step, ANGLE, shift, scale)
    top_rep = step.add(f"SHAPE_REPRESENTATION('top',(#{top_origin},#{place}),#{ctx})")
    step.add(f"SHAPE_DEFINITION_REPRESENTATION(#{top_pds},#{top_rep})")
    nauo = step.add(f"NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','','',#{top_pd},#{pd},$)")
    nauo_pds = step.add(f"PRODUCT_DEFINITION_SHAPE('','',#{nauo})")
    idt = step.add(f"ITEM_DEFINED_TRANSFORMATION('','',#{part_origin},#{place})")
    srr = step.add(f"(REPRESENTATION_RELATIONSHIP('','',#{shape},#{top_rep})"
                   f"REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{idt})SHAPE_REPRESENTATION_RELATIONSHIP())")
    step.add(f"CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#{srr},#{nauo_pds})")


def mapped(step, shape_id, shift, scale=None, angle=ANGLE):
    """The sliced shape's solids moved into a representation of their own, reached through a mapped item."""
    shape = sliced_shape(step, shape_id)
    rep = rep_part(step, shape)
    solids = [i for i in rep.args[1] if any(n in step.names(ref(i)) for n in (
        "MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS", "FACETED_BREP", "SHELL_BASED_SURFACE_MODEL",
        "TESSELLATED_SOLID", "CLOSED_SHELL"))]
    if not solids:
        raise NotApplicable(f"shape #{shape} holds no solid directly")
    src_origin = origin(step)
    inner = step.add(f"SHAPE_REPRESENTATION('body',({','.join(text_of(s) for s in solids)},#{src_origin}),"
                     f"{text_of(rep.args[2])})")
    rmap = step.add(f"REPRESENTATION_MAP(#{src_origin},#{inner})")
    if scale is None:
        target = placement(step, angle, shift)
    else:
        target = operator(step, angle, shift, scale)
    item = step.add(f"MAPPED_ITEM('',#{rmap},#{target})")
    rep.args[1] = [i for i in rep.args[1] if i not in solids] + [("name", f"#{item}")]


# ---- schema names ----

_schema_entities = {}


def schema_entities(exp):
    if exp not in _schema_entities:
        with open(os.path.join(EXPRESS, exp), encoding="latin-1") as f:
            _schema_entities[exp] = {m.upper() for m in re.findall(r"^\s*ENTITY\s+(\w+)", f.read(), re.M | re.I)}
    return _schema_entities[exp]


def schema_header(step, kind):
    name, exp = SCHEMAS[kind]
    if not os.path.exists(os.path.join(EXPRESS, exp)):
        raise NotApplicable(f"{exp} is not there")
    have = schema_entities(exp)
    missing = sorted({p.name for e in step.order for p in step.parts(e)} - have)
    if missing:
        raise NotApplicable(f"not in the schema: {', '.join(missing[:3])}{' ...' if len(missing) > 3 else ''}")
    ents = []
    for e in header_entities(Holder(step.header)):
        if e[0][1].upper() == "FILE_SCHEMA":
            e = tokens(f"FILE_SCHEMA(('{name}'));")
        ents.append(e)
    return header_with(None, ents)


class Holder:
    def __init__(self, header):
        self.header = header


# ---- the variants ----

KINDS = ["rotate-z", "shift-z", "unit-metre", "unit-inch", "unit-inch-m", "unit-mm-conv", "assembly", "assembly-scaled", "mapped",
         "mapped-scaled", "schema-AP203", "schema-AP214", "schema-AP242"]


def variant(text, kind, shape_id):
    """(file text, area factor, z shift in mm) of one variant."""
    step = Step(text)
    mm = file_mm_per_unit(step) if kind in ("rotate-z", "shift-z", "assembly", "assembly-scaled", "mapped", "mapped-scaled") else 1.0
    xy = (SHIFT_XY_MM[0] / mm, SHIFT_XY_MM[1] / mm, 0.0)
    if kind == "rotate-z":
        move(step, ANGLE, xy)
    elif kind == "shift-z":
        move(step, 0.0, (0.0, 0.0, SHIFT_Z_MM / mm))
        return step.text(), 1.0, SHIFT_Z_MM
    elif kind.startswith("unit-"):
        in_unit(step, kind[5:])
    elif kind == "assembly":
        assembly(step, shape_id, xy)
    elif kind == "assembly-scaled":
        assembly(step, shape_id, xy, scale=2.0)
        return step.text(), 4.0, None
    elif kind == "mapped":
        mapped(step, shape_id, xy)
    elif kind == "mapped-scaled":
        mapped(step, shape_id, xy, scale=2.0)
        return step.text(), 4.0, None
    elif kind.startswith("schema-"):
        return step.text(header=schema_header(step, kind)), 1.0, 0.0
    return step.text(), 1.0, 0.0


def cli_diagonal(path, units):
    """The diagonal of the box round the contours of a CLI file, in millimetres."""
    lo, hi = [math.inf] * 3, [-math.inf] * 3
    z = 0.0
    with open(path) as f:
        for line in f:
            if line.startswith("$$LAYER/"):
                z = float(line[8:])
                lo[2], hi[2] = min(lo[2], z), max(hi[2], z)
            elif line.startswith("$$POLYLINE/"):
                v = [float(t) for t in line[11:].split(",")[3:]]
                for i, axis in ((0, 0), (1, 1)):
                    lo[axis] = min(lo[axis], min(v[i::2]))
                    hi[axis] = max(hi[axis], max(v[i::2]))
    if not all(math.isfinite(a) for a in lo + hi):
        return None
    return units * math.sqrt(sum((b - a) ** 2 for a, b in zip(lo, hi)))


def layers_and_diagonal(cli):
    head, layers, _, _ = read_cli(cli, False)
    units = head.get("units", 1.0) or 1.0
    return [(l.z * units, l.area * units * units) for l in layers], cli_diagonal(cli, units)


def run(binary, args, name, content, scratch, read_layers=None):
    """(status, layers (height, area in mm) or None, error lines, shape id sliced, diagonal in mm); another
    reader may give more of each layer, as (height, area, ...)."""
    p, read = run_on(binary, args, name, content, scratch, read_layers or layers_and_diagonal)
    layers, diagonal = read or (None, None)
    out = p.stdout + p.stderr
    errs = [l for l in out.splitlines() if re.search(r"error|fail|lost|cannot|not |refus|scale", l, re.I)]
    shape = re.search(r"^Shape: #(\d+)\nItem: #", out, re.M)
    return p.returncode, layers, errs, int(shape.group(1)) if shape else None, diagonal


def new_lines(errs, ref_errs):
    """The error lines of a variant's run that the intact file's run did not say (numbers aside)."""
    def plain(line):
        return re.sub(r"[-+]?\d[\d.eE+-]*", "N", line)
    said = {plain(l) for l in ref_errs}
    return [l for l in errs if plain(l) not in said]


def compare(ref_layers, layers, factor, dz):
    """(verdict, largest relative area difference)."""
    if len(layers) != len(ref_layers):
        return f"LAYERS {len(layers)}/{len(ref_layers)}", None
    if dz is not None and any(abs(z - (rz + dz)) > 1e-3 for (z, _), (rz, _) in zip(layers, ref_layers)):
        return "LAYERS z", None
    top = max((a for _, a in ref_layers), default=0.0) * factor
    worst = 0.0
    for (_, a), (_, ra) in zip(layers, ref_layers):
        want = ra * factor
        worst = max(worst, abs(a - want) / max(abs(want), 1e-2 * top, 1e-12))
    return ("same" if worst <= AREA_TOL else "AREA"), worst


def main(all_kinds=KINDS, make=None, compare_layers=None, read_layers=None):
    """Runs the sweep; another sweep of the same kind passes its own variant kinds and maker, and may
    pass its own layer reader and comparison (which gets the maker's third value as it is)."""
    make = make or variant
    compare_layers = compare_layers or compare
    o = variant_arguments("-layer 0.25 -offset1 0").parse_args()
    args = o.args.split()
    only = [k for k in o.only.split(",") if k]
    kinds = [k for k in all_kinds if not only or any(k.startswith(p) for p in only)]
    table = {}
    names = []
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
        for path in o.files:
            base = os.path.basename(path)
            names.append(base)
            text = read_step(path)
            ref_status, ref_layers, ref_err, shape_id, diagonal = run(o.binary, args, base, text, o.scratch, read_layers)
            # The chord tolerance follows the part's box, which a turn about z makes wider: every run
            # of the file is faceted at the one tolerance the intact part gets by default.
            file_args = args
            if diagonal and "-tol" not in args and "-ftol" not in args:
                file_args = args + ["-tol", "%.6g" % (RELATIVE_TOL * diagonal)]
                ref_status, ref_layers, ref_err, shape_id, _ = run(o.binary, file_args, base, text, o.scratch, read_layers)
            jobs = []
            for kind in kinds:
                try:
                    content, factor, dz = make(text, kind, shape_id)
                except NotApplicable as e:
                    jobs.append((kind, None, None, None, str(e)))
                    continue
                jobs.append((kind, content, factor, dz, pool.submit(run, o.binary, file_args, base, content, o.scratch, read_layers)))
            for kind, content, factor, dz, fut in jobs:
                worst = None
                if content is None:
                    verdict, first = "n/a", fut
                else:
                    status, layers, errs, _, _ = fut.result()
                    first = errs[0][:150] if errs else ""
                    if kind.endswith("-scaled") and status != 0 and not layers:
                        verdict = "refused"  # as it should be when the part is not placed at that scale
                        first = next((l[:150] for l in errs if "scale" in l), first)
                    elif status_verdict(ref_status, ref_layers, status, layers):
                        verdict = status_verdict(ref_status, ref_layers, status, layers)
                    else:
                        rotated = table.get("rotate-z", {}).get(base)
                        verdict, worst = compare_layers(ref_layers, layers, factor, dz)
                        extra = new_lines(errs, ref_err)
                        if verdict == "same" and extra:
                            verdict, first = "MSGS", extra[0][:150]
                        if kind == "assembly" and rotated not in (None, "same", "n/a"):
                            verdict += " (rotate-z too)"
                bad += report_row(table, o.save, kind, base, verdict, worst, first, content, OK)
            note_intact_status(base, ref_status, ref_err)
    print_verdicts(table, names)
    return 1 if bad else 0


def status_verdict(ref_status, ref_layers, status, layers):
    """The verdict that the exit statuses and CLI files give alone; None when the areas decide."""
    if ref_layers is None:
        return "same" if layers is None and status == ref_status else f"rc={status}"
    if layers is None:
        return "none"
    if status != ref_status:
        return f"rc={status}"
    return None


def report_row(table, save, kind, base, verdict, worst, first, content, ok, width=15):
    """Prints a variant's row, keeps its verdict in the table and its file in `save` (when given and the
    verdict is not among `ok`); 1 for such a verdict, else 0."""
    table.setdefault(kind, {})[base] = verdict
    diff = "" if worst is None else f"{worst:.1e}"
    print(f"{verdict:8} {kind:{width}} {base:32} {diff:8} {'' if verdict == 'same' else first}", flush=True)
    if verdict in ok:
        return 0
    if save:
        os.makedirs(save, exist_ok=True)
        write_step(os.path.join(save, f"{kind}_{base}"), content)
    return 1


def note_intact_status(base, status, errs):
    if status != 0:
        print(f"note: {base}: the intact file's run ends with status {status}: {errs[0][:150] if errs else ''}")


if __name__ == "__main__":
    sys.exit(main())
