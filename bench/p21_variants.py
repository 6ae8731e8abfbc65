#!/usr/bin/env python3
"""Writes STEP files again in other equivalent ways and checks that the program gives the same CLI.

    p21_variants.py PLYDRUM FILE.stp... [--jobs N] [--only KIND,...] [--args "..."] [--seed S] [--save DIR]

Real writers differ in how they lay out the same data: instance names and order, white space and
line breaks, comments, the case of keywords, the form of reals, string escapes, the header. Each
variant below holds the same data as the file it is made from; it is written to a scratch folder,
the program is run on it, and the CLI digest and exit status are compared with the intact file's
(the CLI file is deleted at once). Variants marked '(lax)' are not valid exchange structures
but are common in files from real writers; the reader accepts them.

Each row: the verdict ('same', 'DIFF' for another CLI, 'rc=N' for another exit status, 'none' for
no CLI), the variant, the file, and the first error line of the run when the verdict is not 'same'.
At the end a table gives the verdicts of each variant over the files.
"""
import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

TOKEN = re.compile(r"""
    (?P<ws>[ \t\r\n]+)
  | (?P<comment>/\*.*?\*/)
  | (?P<string>'(?:[^']|'')*')
  | (?P<binary>"[0-9A-Fa-f]*")
  | (?P<name>\#\d+)
  | (?P<enum>\.[A-Za-z_][A-Za-z0-9_]*\.)
  | (?P<real>[+-]?\d+\.\d*(?:[Ee][+-]?\d+)?)
  | (?P<int>[+-]?\d+)
  | (?P<keyword>!?[A-Za-z_&][A-Za-z0-9_-]*)
  | (?P<punct>[(),;=$*/])
""", re.X | re.S)


def tokens(text):
    """(kind, text) of each token of the file; white space and comments are dropped."""
    out = []
    pos = 0
    n = len(text)
    while pos < n:
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError(f"cannot split the file at offset {pos}: {text[pos:pos + 30]!r}")
        kind = m.lastgroup
        if kind not in ("ws", "comment"):
            out.append((kind, m.group()))
        pos = m.end()
    return out


class Exchange:
    """A file split into its header tokens and its data instances (id, body tokens after '=')."""

    def __init__(self, text):
        toks = tokens(text)
        data = next(i for i, t in enumerate(toks) if t == ("keyword", "DATA"))
        self.header = toks[:data + 2]      # up to "DATA ;"
        self.instances = []
        i = data + 2
        while toks[i] != ("keyword", "ENDSEC"):
            assert toks[i][0] == "name" and toks[i + 1] == ("punct", "="), toks[i:i + 3]
            j = i + 2
            depth = 0
            while True:
                t = toks[j]
                depth += (t == ("punct", "(")) - (t == ("punct", ")"))
                if t == ("punct", ";") and depth == 0:
                    break
                j += 1
            self.instances.append((int(toks[i][1][1:]), toks[i + 2:j]))
            i = j + 1
        self.trailer = toks[i:]            # "ENDSEC ; END-ISO-10303-21 ;"

    def instance_tokens(self, eid, body, renumber=None):
        out = [("name", f"#{renumber.get(eid, eid) if renumber else eid}"), ("punct", "=")]
        for t in body:
            if renumber and t[0] == "name":
                t = ("name", f"#{renumber.get(int(t[1][1:]), int(t[1][1:]))}")
            out.append(t)
        out.append(("punct", ";"))
        return out

    def lines(self, order=None, renumber=None, body_map=None, header=None):
        """Token lists: the header, one per instance, the trailer."""
        insts = self.instances if order is None else order
        yield header if header is not None else self.header
        for eid, body in insts:
            yield self.instance_tokens(eid, body_map(body) if body_map else body, renumber)
        yield self.trailer


def join(tok_list, sep=" "):
    out = []
    prev = None
    for kind, text in tok_list:
        if prev is not None:
            out.append(sep(prev, (kind, text)) if callable(sep) else sep)
        out.append(text)
        prev = (kind, text)
    return "".join(out)


def write(ex, sep=" ", line_end="\n", **kw):
    return line_end.join(join(tl, sep) for tl in ex.lines(**kw)) + line_end


# ---- value rewrites ----

def map_tokens(kind, fn):
    return lambda body: [(k, fn(t)) if k == kind else (k, t) for k, t in body]


def real_parts(text):
    """Sign, digits and the power of ten of the last digit: text == sign digits * 10**power."""
    m = re.fullmatch(r"([+-]?)(\d+)\.(\d*)(?:[Ee]([+-]?\d+))?", text)
    sign, whole, frac, exp = m.groups()
    return sign, whole + frac, int(exp or 0) - len(frac)


def real_exp_form(text):
    """1.5 -> 1.5E+000 (the mantissa as written)."""
    if re.search(r"[Ee]", text):
        return text
    return text + "E+000"


def real_normalised(text):
    """1.5 -> 0.15E1: all digits after the point."""
    sign, digits, power = real_parts(text)
    return f"{sign}0.{digits}E{power + len(digits)}"


def real_plus(text):
    """1.5 -> +1.5: the optional sign written."""
    return text if text[0] in "+-" else "+" + text


def real_no_dot(text):
    """1.5 -> 15E-1 (lax: a real needs its point, but writers leave it out)."""
    sign, digits, power = real_parts(text)
    return f"{sign}{digits}E{power}"


def real_as_int(text):
    """2. -> 2 where the value is whole (lax: an integer where a real is expected)."""
    sign, digits, power = real_parts(text)
    if power >= 0:
        return sign + str(int(digits) * 10 ** power)
    d = digits.rstrip("0") or "0"
    cut = len(digits) - len(d)
    if cut + power >= 0:
        return sign + str(int(d) * 10 ** (cut + power))
    return text


def decode_string(text):
    """The characters of a string token with no directives, or None when it holds a backslash."""
    inner = text[1:-1]
    if "\\" in inner:
        return None
    return inner.replace("''", "'")


def string_x(text):
    s = decode_string(text)
    if s is None:
        return text
    return "'" + "".join(f"\\X\\{ord(c):02X}" if ord(c) < 256 else c for c in s) + "'"


def string_x2(text):
    s = decode_string(text)
    if not s:
        return text
    return "'\\X2\\" + "".join(f"{ord(c):04X}" for c in s) + "\\X0\\'"


def string_x4(text):
    s = decode_string(text)
    if not s:
        return text
    return "'\\X4\\" + "".join(f"{ord(c):08X}" for c in s) + "\\X0\\'"


def string_mixed(text):
    """Plain text, \\PA\\, \\X\\, an \\X2\\ run and '' mixed in one string, broken over lines."""
    s = decode_string(text)
    if not s:
        return text
    out = ["\\PA\\"]
    for i, c in enumerate(s):
        if c == "'":
            out.append("''")
        elif i % 3 == 0:
            out.append(f"\\X\\{ord(c):02X}")
        elif i % 3 == 1:
            out.append(f"\\X2\\{ord(c):04X}\\X0\\")
        else:
            out.append(c)
        if i % 7 == 6:
            out.append("\n")
    return "'" + "".join(out) + "'"


# ---- header rewrites ----

def header_entities(ex):
    """Header entity token lists between "HEADER ;" and "ENDSEC ;"."""
    h = ex.header
    i = h.index(("keyword", "HEADER")) + 2
    ents = []
    while h[i] != ("keyword", "ENDSEC"):
        j = h.index(("punct", ";"), i)
        while sum((t == ("punct", "(")) - (t == ("punct", ")")) for t in h[i:j]) != 0:
            j = h.index(("punct", ";"), j + 1)
        ents.append(h[i:j + 1])
        i = j + 1
    return ents


def header_with(ex, ents):
    return ([("keyword", "ISO-10303-21"), ("punct", ";"), ("keyword", "HEADER"), ("punct", ";")]
            + [t for e in ents for t in e]
            + [("keyword", "ENDSEC"), ("punct", ";"), ("keyword", "DATA"), ("punct", ";")])


def schema_names(ent):
    return [t for t in ent if t[0] == "string"]


def replace_schema(ex, fn):
    ents = header_entities(ex)
    out = []
    for e in ents:
        if e[0][1].upper() == "FILE_SCHEMA":
            e = [("string", fn(t[1])) if t[0] == "string" else t for t in e]
        out.append(e)
    return header_with(ex, out)


def protocol_name(text):
    """The schema name with the object identifier of its protocol."""
    name = text[1:-1].strip().upper()
    if name.startswith("AP242"):
        return "'AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }'"
    if name.startswith("CONFIG_CONTROL"):
        return "'CONFIG_CONTROL_DESIGN'"
    return "'AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'"


def header_desc_multi(ex):
    ents = header_entities(ex)
    out = []
    for e in ents:
        if e[0][1].upper() == "FILE_DESCRIPTION":
            level = [t for t in e if t[0] == "string"][-1]
            e = tokens("FILE_DESCRIPTION(('first line','second line with ''quotes''',"
                       "'\\X2\\00E900E8\\X0\\ \\S\\i','" + "long " * 4000 + "'),") + [level] + tokens(");")
        out.append(e)
    return header_with(ex, out)


def header_drop(ex, name):
    return header_with(ex, [e for e in header_entities(ex) if e[0][1].upper() != name])


def header_extra(ex):
    ents = header_entities(ex)
    extra = tokens("FILE_POPULATION('AUTOMOTIVE_DESIGN','$',());"
                   "!VENDOR_INFO('extra',(1,2.,'x'));")
    return header_with(ex, ents + [extra])


def header_odd_spacing(ex):
    """ISO-10303-21 and END-ISO-10303-21 with blank lines, spaces and a comment around them."""
    body = write(ex)
    body = body.replace("ISO-10303-21;", "  ISO-10303-21 \t ;  \n\n", 1)
    tail = body.rfind("END-ISO-10303-21;")
    return "\n\n/* leading comment */\n" + body[:tail] + "END-ISO-10303-21\n;\n\n  \n"


# ---- complex instances ----

def complex_parts(body):
    """The partial entities of an external-mapping body ( A(...) B(...) ), or None."""
    if not body or body[0] != ("punct", "("):
        return None
    parts = []
    i = 1
    while body[i] != ("punct", ")"):
        j = i + 1
        depth = 0
        while True:
            depth += (body[j] == ("punct", "(")) - (body[j] == ("punct", ")"))
            if depth == 0:
                break
            j += 1
        parts.append(body[i:j + 1])
        i = j + 1
    return parts


def complex_sorted(body):
    parts = complex_parts(body)
    if parts is None:
        return body
    parts.sort(key=lambda p: p[0][1].upper())
    # Each part on its own line, as some writers lay them out.
    return [("punct", "(")] + [t for p in parts for t in p + [("ws", "\n  ")]] + [("punct", ")")]


def complex_reversed(body):
    parts = complex_parts(body)
    if parts is None:
        return body
    return [("punct", "(")] + [t for p in reversed(parts) for t in p] + [("punct", ")")]


def complex_unsorted_count(ex):
    n = 0
    for _, body in ex.instances:
        parts = complex_parts(body)
        if parts and [p[0][1].upper() for p in parts] != sorted(p[0][1].upper() for p in parts):
            n += 1
    return n


def plain_join(tok_list):
    """Token text with single blanks; 'ws' tokens are written as they are."""
    out = []
    for kind, text in tok_list:
        if kind == "ws":
            out.append(text)
        else:
            if out and not out[-1].endswith((" ", "\n")):
                out.append(" ")
            out.append(text)
    return "".join(out)


# ---- the variants ----

def comment_sep(prev, tok):
    return "/* c */" if tok[1] not in ("=",) else " "


def list_comment_sep(prev, tok):
    return "\n/* in list */ " if prev[1] == "," or tok[1] == ")" else " "


def break_sep(prev, tok):
    return "\n"


def ids(ex, rng, big):
    old = [eid for eid, _ in ex.instances]
    if big:
        new = rng.sample(range(100000000, 1000000000), len(old))
    else:
        new = list(range(1, len(old) + 1))
        rng.shuffle(new)
    return dict(zip(old, new))


RESERVED = {"ISO-10303-21", "END-ISO-10303-21", "HEADER", "DATA", "ENDSEC"}


def upper_keywords_lower(body):
    return [(k, t.lower()) if k == "keyword" else (k, t) for k, t in body]


def enums_lower(body):
    return [(k, t.lower()) if k == "enum" else (k, t) for k, t in body]


def empty_to_null(body):
    return [("punct", "$") if t == ("string", "''") else (k, t) for k, t in body]


def variants(ex, rng):
    """(kind, text) of each variant of one file."""
    order = list(ex.instances)
    yield "ids-shuffled", write(ex, renumber=ids(ex, rng, False))
    yield "ids-9-digits", write(ex, renumber=ids(ex, rng, True))
    yield "order-reversed", write(ex, order=order[::-1])
    shuffled = order[:]
    rng.shuffle(shuffled)
    yield "order-shuffled", write(ex, order=shuffled)
    yield "ids+order-shuffled", write(ex, order=shuffled, renumber=ids(ex, rng, True))
    yield "one-per-line", write(ex, sep="")
    yield "no-whitespace", write(ex, sep="", line_end="")
    yield "token-per-line", write(ex, sep=break_sep)
    yield "tabs", write(ex, sep="\t", line_end="\t\n")
    yield "crlf", write(ex, line_end="\r\n")
    yield "comments-between-tokens", write(ex, sep=comment_sep)
    yield "comments-in-lists", write(ex, sep=list_comment_sep)
    yield "keywords-lower (lax)", write(ex, body_map=upper_keywords_lower,
                                        header=[(k, t.lower()) if k == "keyword" and t not in RESERVED else (k, t)
                                                for k, t in ex.header])
    yield "all-keywords-lower (invalid)", write(ex, body_map=upper_keywords_lower,
                                                header=[(k, t.lower()) if k == "keyword" else (k, t)
                                                        for k, t in ex.header])
    yield "enums-lower (lax)", write(ex, body_map=enums_lower)
    yield "reals-1.5E+000", write(ex, body_map=map_tokens("real", real_exp_form))
    yield "reals-0.15E1", write(ex, body_map=map_tokens("real", real_normalised))
    yield "reals-+1.5", write(ex, body_map=map_tokens("real", real_plus))
    yield "reals-15E-1 (lax)", write(ex, body_map=map_tokens("real", real_no_dot))
    yield "reals-as-int (lax)", write(ex, body_map=map_tokens("real", real_as_int))
    yield "strings-\\X\\", write(ex, body_map=map_tokens("string", string_x))
    yield "strings-\\X2\\", write(ex, body_map=map_tokens("string", string_x2))
    yield "strings-\\X4\\", write(ex, body_map=map_tokens("string", string_x4))
    yield "strings-mixed", write(ex, body_map=map_tokens("string", string_mixed))
    yield "empty-string-as-$ (lax)", write(ex, body_map=empty_to_null)
    yield "schema-lower", write(ex, header=replace_schema(ex, lambda s: s.lower()))
    yield "schema-with-oid", write(ex, header=replace_schema(ex, protocol_name))
    yield "schema-bare", write(ex, header=replace_schema(ex, lambda s: "'" + re.split(r"[\s{]", s[1:-1].strip())[0] + "'"))
    yield "schema-AP214-oid", write(ex, header=replace_schema(
        ex, lambda s: "'AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'"))
    yield "schema-AP242-oid", write(ex, header=replace_schema(
        ex, lambda s: "'AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }'"))
    yield "schema-AP203", write(ex, header=replace_schema(ex, lambda s: "'CONFIG_CONTROL_DESIGN'"))
    yield "header-description-many", write(ex, header=header_desc_multi(ex))
    yield "header-no-description (lax)", write(ex, header=header_drop(ex, "FILE_DESCRIPTION"))
    yield "header-no-schema (lax)", write(ex, header=header_drop(ex, "FILE_SCHEMA"))
    ents = header_entities(ex)
    yield "header-order-swapped (lax)", write(ex, header=header_with(ex, ents[1::-1] + ents[2:]))
    yield "header-extra-entities", write(ex, header=header_extra(ex))
    yield "header-odd-spacing", header_odd_spacing(ex)
    yield "complex-sorted-lines", "\n".join(plain_join(tl) for tl in ex.lines(body_map=complex_sorted)) + "\n"
    yield "complex-reversed (invalid)", write(ex, body_map=complex_reversed)


def read_step(path):
    """A STEP file's text, byte for byte (latin-1 keeps every byte; line ends as written)."""
    with open(path, encoding="latin-1", newline="") as f:
        return f.read()


def write_step(path, text):
    """Writes text as read_step gives it back."""
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)


def run_on(binary, args, name, content, scratch, read):
    """Runs the program on content written as a file of that name in a scratch folder, deleted after:
    (the finished process, read(CLI path) or None when no CLI file was written)."""
    d = tempfile.mkdtemp(prefix="var", dir=scratch)
    try:
        path = os.path.join(d, name)
        cli = os.path.join(d, "out.cli")
        write_step(path, content)
        p = subprocess.run(["nice", "-n", "5", binary, path, "-o", cli] + args, capture_output=True,
                           text=True, errors="replace")
        return p, read(cli) if os.path.exists(cli) else None
    finally:
        shutil.rmtree(d, ignore_errors=True)


def md5_of(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def run(binary, args, src, content, scratch):
    """(status, CLI digest or None, first error line)."""
    p, digest = run_on(binary, args, os.path.basename(src), content, scratch, md5_of)
    errs = [l for l in (p.stderr + p.stdout).splitlines() if re.search(r"error|fail|lost", l, re.I)]
    return p.returncode, digest, errs[0][:160] if errs else ""


def print_verdicts(table, names):
    """The table of verdicts: a row per variant kind (in the table's order), a column per file."""
    print()
    width = max(len(k) for k in table) if table else 10
    print(" " * width + " " + " ".join(f"{i + 1:>4}" for i in range(len(names))))
    for kind, row in table.items():
        print(f"{kind:{width}} " + " ".join(f"{row.get(n, '-')[:4]:>4}" for n in names))
    for i, n in enumerate(names):
        print(f"{i + 1:>4} {n}")


def variant_arguments(args_default=""):
    """The command line of a sweep of variants: the program, the files and how to run them."""
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", default="", help="comma-separated variant kinds (prefixes)")
    ap.add_argument("--args", default=args_default, help="options of every run")
    ap.add_argument("--scratch", default=None, help="folder for the variant files (deleted after each run)")
    ap.add_argument("--save", default="", help="folder to keep the variants whose verdict is not 'same'")
    return ap


def main():
    ap = variant_arguments()
    ap.add_argument("--seed", type=int, default=1)
    o = ap.parse_args()
    args = o.args.split()
    only = [k for k in o.only.split(",") if k]
    table = {}
    names = []
    with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
        for path in o.files:
            base = os.path.basename(path)
            names.append(base)
            text = read_step(path)
            ex = Exchange(text)
            if complex_unsorted_count(ex):
                print(f"note: {base}: {complex_unsorted_count(ex)} complex instances with parts out of order")
            ref = pool.submit(run, o.binary, args, path, text, o.scratch)
            jobs = [(kind, content, pool.submit(run, o.binary, args, path, content, o.scratch))
                    for kind, content in variants(ex, random.Random(o.seed))
                    if not only or any(kind.startswith(k) for k in only)]
            ref_status, ref_digest, _ = ref.result()
            for kind, content, fut in jobs:
                status, digest, first = fut.result()
                if digest is None:
                    verdict = "none"
                elif status != ref_status:
                    verdict = f"rc={status}"
                elif digest != ref_digest:
                    verdict = "DIFF"
                else:
                    verdict = "same"
                table.setdefault(kind, {})[base] = verdict
                print(f"{verdict:5} {kind:28} {base} {'' if verdict == 'same' else first}", flush=True)
                if verdict != "same" and o.save:
                    os.makedirs(o.save, exist_ok=True)
                    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", f"{kind}_{base}")
                    write_step(os.path.join(o.save, name), content)
    print_verdicts(table, names)
    bad = sum(v != "same" for row in table.values() for v in row.values())
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
