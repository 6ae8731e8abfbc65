#!/usr/bin/env python3
"""Writes STEP files again with their solid as a mesh, or with a mesh copy beside it, and checks the sections.

    mesh_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--save DIR]
                     [--meshes KEST_MESH_FILES] [--timeout S]

Files hold solids as triangles too: as tessellated solids and shells, as faceted B-reps of polygon
loops, and often twice, the exact B-rep with a triangulated copy of it for viewers. Each variant below
is made from a file and the facets the program makes of its solid (kest_mesh_files --facets, beside
PLYDRUM unless --meshes names it, at the program's default chord tolerance, as every run here is):

  tess-solid     the sliced solid as a tessellated_solid of triangulated_face, one face and one
                 coordinates_list per face of the solid, without normals;
  tess-solid-n   the same with a normal at every point of every face;
  tess-strips    the same as complex_triangulated_face in triangle strips and fans, all faces indexing
                 one coordinates_list through their pnindex;
  tess-shell     a tessellated_shell (the faces of tess-solid);
  faceted-brep   a faceted_brep of face_surface faces on planes bounded by poly_loops, in a
                 faceted_brep_shape_representation;
  both-rel       the file as it is, plus the tessellated solid (no link to the B-rep) in a
                 tessellated_shape_representation tied to the solid's by a shape_representation_relationship;
  both-pds       the same copy given as a second representation of the product_definition_shape of the
                 solid's representation;
  both-rel-first, both-pds-first
                 the same with the copy's instances numbered before all others (writers that put the
                 triangles first): still the B-rep must be sliced.

The tess-* and faceted-brep variants replace the sliced items in every shape representation listing
them, which becomes a tessellated_shape_representation (a faceted_brep_shape_representation) where it
was a simple instance of another kind. Their facets are those the intact file's run slices, so their layer areas are
compared with that run's (not with exact sections) and must agree to 1e-3 of each layer's area; the
both-* variants must slice one solid (the B-rep): twice the area is 'TWICE'.

Each row: the verdict ('same', 'AREA', 'TWICE', 'LAYERS', 'rc=N' for another exit status, 'none' for no
CLI, 'hang' for a run over the timeout, 'MSGS' for the same areas with an error line the intact run
does not print, 'n/a' when the file cannot be written that way), the variant, the file, the largest
relative area difference and the first such line. A summary table follows; the exit status is 1 when
a verdict is not 'same' or 'n/a'.
"""
import collections
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in bench/
from p21_variants import print_verdicts, read_step, variant_arguments, write_step  # noqa: E402
from solid_variants import (AREA_TOL, NotApplicable, Step, Typed, layers_and_diagonal, new_lines,  # noqa: E402
                            note_intact_status, product_definition_of, ref, rep_part, report_row,
                            status_verdict, text_of)

KINDS = ["tess-solid", "tess-solid-n", "tess-strips", "tess-shell", "faceted-brep", "both-rel", "both-pds",
         "both-rel-first", "both-pds-first"]
OK = ("same", "n/a")


# ---- the facets of a file's meshes ----

class Mesh:
    def __init__(self, item, kind, rep):
        self.item, self.kind, self.rep = item, kind, rep
        self.points = []
        self.facets = []  # (a, b, c, face id)


def read_facets(path):
    """{(item, representation): Mesh} from a kest_mesh_files --facets file."""
    meshes = {}
    mesh = None
    with open(path) as f:
        for line in f:
            t = line.split()
            if not t:
                continue
            if t[0] == "v":
                mesh.points.append(tuple(float(x) for x in t[1:4]))
            elif t[0] == "f":
                mesh.facets.append(tuple(int(x) for x in t[1:5]))
            elif t[0] == "mesh":
                mesh = Mesh(int(t[1]), t[2], int(t[3]))
                meshes[(mesh.item, mesh.rep)] = mesh
    return meshes


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(v):
    n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return (v[0] / n, v[1] / n, v[2] / n) if n > 0 else None


def r(x):
    s = repr(float(x))
    return s if ("." in s or "e" in s or "E" in s) else s + "."


def real_text(x):
    s = r(x)
    if "e" in s:
        m, e = s.split("e")
        return (m if "." in m else m + ".") + "E" + e
    return s


def xyz(p):
    return "(" + ",".join(real_text(c) for c in p) + ")"


def faces_of(mesh):
    """The facets grouped by the face they were made for, in order: [(face id, [(a, b, c)])]."""
    groups = collections.OrderedDict()
    for a, b, c, face in mesh.facets:
        if a == b or b == c or a == c:
            continue  # a facet without area bounds nothing
        groups.setdefault(face, []).append((a, b, c))
    return list(groups.items())


# ---- triangles as tessellated items ----

def local_points(tris):
    """The mesh vertices of a face's triangles in first use order, and the triangles in 1-based local indices."""
    index = {}
    order = []
    local = []
    for t in tris:
        row = []
        for v in t:
            if v not in index:
                index[v] = len(order) + 1
                order.append(v)
            row.append(index[v])
        local.append(tuple(row))
    return order, local


def point_normals(mesh, order, tris):
    """A unit normal per point of a face: the sum of its triangles' normals (area-weighted)."""
    sums = {v: [0.0, 0.0, 0.0] for v in order}
    for a, b, c in tris:
        n = cross(sub(mesh.points[b], mesh.points[a]), sub(mesh.points[c], mesh.points[a]))
        for v in (a, b, c):
            for k in range(3):
                sums[v][k] += n[k]
    out = []
    for v in order:
        n = unit(sums[v]) or (0.0, 0.0, 1.0)
        out.append(n)
    return out


def strips_and_fans(tris):
    """Triangle strips (a triangle j of a strip s: (s[j], s[j+1], s[j+2]) for even j, (s[j], s[j+2],
    s[j+1]) for odd j) made greedily along shared edges, and the triangles left single as fans of three."""
    by_edge = collections.defaultdict(list)
    for i, (a, b, c) in enumerate(tris):
        for e in ((a, b), (b, c), (c, a)):
            by_edge[frozenset(e)].append(i)
    used = [False] * len(tris)

    def same_turn(t, want):
        return any(t[k:] + t[:k] == want for k in range(3))

    strips, fans = [], []
    for i, t in enumerate(tris):
        if used[i]:
            continue
        used[i] = True
        s = list(t)
        while True:
            x, y = s[-2], s[-1]
            j = len(s) - 2
            nxt = None
            for k in by_edge[frozenset((x, y))]:
                if used[k]:
                    continue
                d = [v for v in tris[k] if v not in (x, y)]
                if len(d) != 1:
                    continue
                want = (x, y, d[0]) if j % 2 == 0 else (x, d[0], y)
                if same_turn(tris[k], want):
                    nxt = (k, d[0])
                    break
            if nxt is None:
                break
            used[nxt[0]] = True
            s.append(nxt[1])
        (strips if len(s) > 3 else fans).append(s)
    return strips, fans


def int_list(values):
    return "(" + ",".join(str(v) for v in values) + ")"


def tessellated_faces(step, mesh, kind):
    """The faces of a mesh as tessellated faces: their entity ids."""
    faces = []
    groups = faces_of(mesh)
    if kind == "tess-strips":
        used = sorted({v for _, tris in groups for t in tris for v in t})
        index = {v: i + 1 for i, v in enumerate(used)}
        coords = step.add(f"COORDINATES_LIST('',{len(used)},(" + ",".join(xyz(mesh.points[v]) for v in used) + "))")
        for _, tris in groups:
            order, local = local_points(tris)
            strips, fans = strips_and_fans(local)
            pnindex = [index[v] for v in order]
            faces.append(step.add(f"COMPLEX_TRIANGULATED_FACE('',#{coords},{len(order)},(),$,{int_list(pnindex)},"
                                  f"({','.join(int_list(s) for s in strips)}),({','.join(int_list(f) for f in fans)}))"))
        return faces
    for _, tris in groups:
        order, local = local_points(tris)
        coords = step.add(f"COORDINATES_LIST('',{len(order)},(" + ",".join(xyz(mesh.points[v]) for v in order) + "))")
        normals = "()"
        if kind == "tess-solid-n":
            normals = "(" + ",".join(xyz(n) for n in point_normals(mesh, order, tris)) + ")"
        faces.append(step.add(f"TRIANGULATED_FACE('',#{coords},{len(order)},{normals},$,(),"
                              f"({','.join(int_list(t) for t in local)}))"))
    return faces


def faceted_brep(step, mesh):
    """The mesh as a faceted_brep: a face_surface on a plane per facet, bounded by a poly_loop."""
    points = {}

    def point(v):
        if v not in points:
            points[v] = step.add(f"CARTESIAN_POINT('',{xyz(mesh.points[v])})")
        return points[v]

    faces = []
    for _, tris in faces_of(mesh):
        for a, b, c in tris:
            pa, pb, pc = (mesh.points[v] for v in (a, b, c))
            n = unit(cross(sub(pb, pa), sub(pc, pa)))
            x = unit(sub(pb, pa))
            if n is None or x is None:
                continue
            loop = step.add(f"POLY_LOOP('',(#{point(a)},#{point(b)},#{point(c)}))")
            bound = step.add(f"FACE_OUTER_BOUND('',#{loop},.T.)")
            origin = step.add(f"CARTESIAN_POINT('',{xyz(pa)})")
            axis = step.add(f"DIRECTION('',{xyz(n)})")
            ref_dir = step.add(f"DIRECTION('',{xyz(x)})")
            place = step.add(f"AXIS2_PLACEMENT_3D('',#{origin},#{axis},#{ref_dir})")
            plane = step.add(f"PLANE('',#{place})")
            faces.append(step.add(f"FACE_SURFACE('',(#{bound}),#{plane},.T.)"))
    shell = step.add(f"CLOSED_SHELL('',({','.join(f'#{f}' for f in faces)}))")
    return step.add(f"FACETED_BREP('',#{shell})")


# ---- the variants ----

def retype(step, eid, name):
    """A simple shape representation instance made one of another kind (a complex one is left)."""
    body = step.inst[eid]
    if not isinstance(body, list) and body.name.endswith("SHAPE_REPRESENTATION"):
        body.name = name


def shape_definition_of(step, shape):
    """The product_definition_shape whose shape the representation (or one related to it in the same
    frame) gives."""
    _, rep = product_definition_of(step, shape)
    for eid in step.of_type("SHAPE_DEFINITION_REPRESENTATION"):
        p = step.part(eid, "SHAPE_DEFINITION_REPRESENTATION")
        if ref(p.args[1]) == rep:
            return ref(p.args[0])
    raise NotApplicable(f"no product_definition_shape has shape #{shape}")


def renumber_first(step, first_new):
    """The instances from id first_new on numbered before all others, the references following."""
    new = [e for e in step.order if e >= first_new]
    old = [e for e in step.order if e < first_new]
    to = {e: i + 1 for i, e in enumerate(new)}
    to.update({e: len(new) + i + 1 for i, e in enumerate(old)})

    def moved(v):
        if isinstance(v, Typed):
            v.args = [moved(a) for a in v.args]
            return v
        if isinstance(v, list):
            v[:] = [moved(a) for a in v]
            return v
        e = ref(v)
        return ("name", f"#{to[e]}") if e in to else v

    inst = {}
    for e in step.order:
        body = step.inst[e]
        moved(body)
        inst[to[e]] = body
    step.inst = inst
    step.order = sorted(inst)
    return to


def variant(text, kind, sliced, meshes):
    """The file text of one variant. sliced: (shape, [items]) the intact file's run slices."""
    shape, items = sliced
    step = Step(text)
    found = [meshes.get((i, shape)) for i in items]
    if not items or None in found:
        raise NotApplicable("the facets of the sliced items were not written")
    rep = rep_part(step, shape)
    if kind.startswith("both-"):
        first_new = step.next_id
        faces = [f for m in found for f in tessellated_faces(step, m, "tess-solid")]
        solid = step.add(f"TESSELLATED_SOLID('',({','.join(f'#{f}' for f in faces)}),$)")
        copy = step.add(f"TESSELLATED_SHAPE_REPRESENTATION('viewer copy',(#{solid}),{text_of(rep.args[2])})")
        if kind.startswith("both-rel"):
            step.add(f"SHAPE_REPRESENTATION_RELATIONSHIP('','',#{shape},#{copy})")
        else:
            step.add(f"SHAPE_DEFINITION_REPRESENTATION(#{shape_definition_of(step, shape)},#{copy})")
        if kind.endswith("-first"):
            renumber_first(step, first_new)
        return step.text()
    new = []
    for m in found:
        if kind == "faceted-brep":
            new.append(faceted_brep(step, m))
            continue
        faces = tessellated_faces(step, m, kind)
        listed = ",".join(f"#{f}" for f in faces)
        new.append(step.add(f"TESSELLATED_SHELL('',({listed}),$)" if kind == "tess-shell" else
                            f"TESSELLATED_SOLID('',({listed}),$)"))
    # Every representation listing the sliced items (writers list one solid in two) lists the new ones.
    for eid in step.order:
        holder = next((p for p in step.parts(eid) if p.name.endswith("SHAPE_REPRESENTATION") and len(p.args) == 3
                       and isinstance(p.args[1], list) and any(ref(v) in items for v in p.args[1])), None)
        if holder is None:
            continue
        first = next(k for k, v in enumerate(holder.args[1]) if ref(v) in items)
        kept = [v for v in holder.args[1] if ref(v) not in items]
        holder.args[1] = kept[:first] + [("name", f"#{e}") for e in new] + kept[first:]
        retype(step, eid, "FACETED_BREP_SHAPE_REPRESENTATION" if kind == "faceted-brep"
               else "TESSELLATED_SHAPE_REPRESENTATION")
    return step.text()


# ---- runs ----

def run(binary, args, name, content, scratch, timeout):
    """(status or 'hang', layers or None, error lines, (shape, items) sliced)."""
    d = tempfile.mkdtemp(prefix="mesh", dir=scratch)
    try:
        path = os.path.join(d, name)
        cli = os.path.join(d, "out.cli")
        write_step(path, content)
        try:
            p = subprocess.run(["nice", "-n", "5", binary, path, "-o", cli] + args, capture_output=True,
                               text=True, errors="replace", timeout=timeout)
        except subprocess.TimeoutExpired:
            return "hang", None, [], (None, [])
        layers = layers_and_diagonal(cli)[0] if os.path.exists(cli) else None
    finally:
        shutil.rmtree(d, ignore_errors=True)
    out = p.stdout + p.stderr
    errs = [l for l in out.splitlines() if re.search(r"error|fail|lost|cannot|not |refus|miss", l, re.I)]
    shape = re.search(r"^Shape: #(\d+)\nItem: #", out, re.M)  # the shape whose items the run slices
    items = [int(i) for i in re.findall(r"^Item: #(\d+) ", out, re.M)]
    return p.returncode, layers, errs, (int(shape.group(1)) if shape else None, items)


def compare(ref_layers, layers):
    """(verdict, largest relative area difference)."""
    if len(layers) != len(ref_layers):
        return f"LAYERS {len(layers)}/{len(ref_layers)}", None
    if any(abs(z - rz) > 1e-3 for (z, _), (rz, _) in zip(layers, ref_layers)):
        return "LAYERS z", None
    top = max((a for _, a in ref_layers), default=0.0)
    worst, twice = 0.0, True
    for (_, a), (_, ra) in zip(layers, ref_layers):
        scale = max(abs(ra), 1e-2 * top, 1e-12)
        worst = max(worst, abs(a - ra) / scale)
        twice = twice and abs(a - 2 * ra) <= AREA_TOL * scale
    if worst <= AREA_TOL:
        return "same", worst
    return ("TWICE" if twice and top > 0 else "AREA"), worst


def facets_of(meshes_binary, path, scratch):
    d = tempfile.mkdtemp(prefix="facets", dir=scratch)
    try:
        out = os.path.join(d, "facets.txt")
        subprocess.run(["nice", "-n", "5", meshes_binary, "--facets", out, path], capture_output=True, text=True)
        return read_facets(out) if os.path.exists(out) else {}
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = variant_arguments("-layer 0.25 -offset1 0")
    ap.add_argument("--meshes", default="", help="the kest_mesh_files program (default: bench/ beside PLYDRUM)")
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds a run may take before it is a hang")
    o = ap.parse_args()
    args = o.args.split()
    meshes_binary = o.meshes or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(o.binary))), "bench",
                                             "kest_mesh_files")
    only = [k for k in o.only.split(",") if k]
    kinds = [k for k in KINDS if not only or any(k.startswith(p) for p in only)]
    table, names, bad = {}, [], 0
    with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
        for path in o.files:
            base = os.path.basename(path)
            names.append(base)
            text = read_step(path)
            ref_future = pool.submit(run, o.binary, args, base, text, o.scratch, o.timeout)
            meshes = facets_of(meshes_binary, path, o.scratch)
            ref_status, ref_layers, ref_errs, sliced = ref_future.result()
            jobs = []
            for kind in kinds:
                try:
                    content = variant(text, kind, sliced, meshes)
                except NotApplicable as e:
                    jobs.append((kind, None, str(e)))
                    continue
                jobs.append((kind, content, pool.submit(run, o.binary, args, base, content, o.scratch, o.timeout)))
            for kind, content, fut in jobs:
                worst = None
                if content is None:
                    verdict, first = "n/a", fut
                else:
                    status, layers, errs, _ = fut.result()
                    first = errs[0][:150] if errs else ""
                    if status == "hang":
                        verdict = "hang"
                    elif status_verdict(ref_status, ref_layers, status, layers):
                        verdict = status_verdict(ref_status, ref_layers, status, layers)
                    else:
                        verdict, worst = compare(ref_layers, layers)
                        extra = new_lines(errs, ref_errs)
                        if verdict == "same" and extra:
                            verdict, first = "MSGS", extra[0][:150]
                bad += report_row(table, o.save, kind, base, verdict, worst, first, content, OK, width=14)
            note_intact_status(base, ref_status, ref_errs)
    print_verdicts(table, names)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
