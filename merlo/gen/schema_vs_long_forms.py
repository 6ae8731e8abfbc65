#!/usr/bin/env python3
# Lists where an application protocol's long form accepts more than the merged schema data file.
# Usage: merlo/gen/schema_vs_long_forms.py [-v] [EXPRESS_DIR] [MERGED.exp]  (default ../shared/express)
#
# The exchange-file reader checks a reference against the merged attribute's type only (a reference of
# another type is refused and its slot left empty); it does not check OPTIONAL, aggregate bounds or
# redeclarations. So the report is about types first: for every explicit attribute of every merged
# entity, every entity, select member, typed value or enumeration item that a protocol lets a file write
# there and the merged type does not take. OPTIONAL-ness and supertype differences are listed after.
import os
import sys

PROTOCOLS = [
    ("AP203e1", "ap203.exp"),
    ("AP203e2", "ap203e2_mim_lf.exp"),
    ("AP214e3", "AP214E3_2010.exp"),
    ("AP242e2", "ap242ed2_mim_lf_v1.101.exp"),
    ("AP242e3", "ap242ed3_mim_lf_v1.152.exp"),
]
PRIMITIVES = {"REAL", "INTEGER", "NUMBER", "STRING", "BOOLEAN", "LOGICAL", "BINARY"}
NUMERIC = {"REAL", "INTEGER", "NUMBER"}
AGGREGATES = {"LIST", "SET", "BAG", "ARRAY"}
SECTION_ENDS = {"DERIVE", "INVERSE", "UNIQUE", "WHERE", "END_ENTITY"}
# Enumeration items the reader maps onto a merged item by name (kEnumAliases in merlo/merlo_init.cpp).
ENUM_ALIASES = {("interpolation_type", v) for v in ("undefined", "synchronous", "linear")}


def tokens(text):
    """Identifiers (lower case unless a keyword/primitive in upper case) and punctuation; no comments."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif text.startswith("(*", i):
            depth, i = 1, i + 2
            while i < n and depth:
                if text.startswith("(*", i):
                    depth, i = depth + 1, i + 2
                elif text.startswith("*)", i):
                    depth, i = depth - 1, i + 2
                else:
                    i += 1
        elif text.startswith("--", i):
            while i < n and text[i] != "\n":
                i += 1
        elif c == "'":
            i += 1
            while i < n:
                if text[i] == "'" and text[i + 1 : i + 2] == "'":
                    i += 2
                elif text[i] == "'":
                    i += 1
                    break
                else:
                    i += 1
            out.append("'")
        elif c.isalnum() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            out.append(text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return out


class Schema:
    def __init__(self):
        self.entities = {}  # name -> {"supertypes": [...], "attrs": [(name, type, optional)], "complex": bool}
        self.selects = {}  # name -> [members]
        self.enums = {}  # name -> [items]
        self.defined = {}  # name -> type
        self.derived = {}  # entity -> set of attribute names a subtype derives (merged file)
        self.name = ""  # the schema's name, lower case
        self.file_orders = {}  # (entity, protocol schema name) -> attribute names a file writes (merged file)

    def kind(self, name):
        if name in PRIMITIVES:
            return "primitive"
        for k, table in (("entity", self.entities), ("select", self.selects), ("enum", self.enums), ("defined", self.defined)):
            if name in table:
                return k
        return None

    def ancestors(self, name, memo=None):
        memo = {} if memo is None else memo
        if name in memo:
            return memo[name]
        seen = set()
        stack = list(self.entities.get(name, {}).get("supertypes", []))
        while stack:
            s = stack.pop()
            if s not in seen:
                seen.add(s)
                stack.extend(self.entities.get(s, {}).get("supertypes", []))
        memo[name] = seen
        return seen

    def flat_attrs(self, name, seen=None):
        """Explicit attributes in the order a file writes them: supertypes first, depth first, once each."""
        seen = set() if seen is None else seen
        if name in seen or name not in self.entities:
            return []
        seen.add(name)
        out = []
        for s in self.entities[name]["supertypes"]:
            out += self.flat_attrs(s, seen)
        return out + [a[0] for a in self.entities[name]["attrs"] if "\\" not in a[0]]


class Parser:
    def __init__(self, toks, merged):
        self.t, self.i, self.merged = toks, 0, merged

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else None

    def take(self):
        tok = self.t[self.i]
        self.i += 1
        return tok

    def skip_parens(self):
        depth = 0
        while True:
            tok = self.take()
            if tok == "(":
                depth += 1
            elif tok == ")":
                depth -= 1
                if depth == 0:
                    return

    def name_list(self):
        self.take()  # (
        names = []
        while self.peek() != ")":
            tok = self.take()
            if tok != ",":
                names.append(tok.lower())
        self.take()
        return names

    def type_spec(self):
        """(levels, base): levels outermost first, each ("LIST", lo, hi, optional-elements)."""
        levels = []
        while self.peek().upper() in AGGREGATES:
            kind, lo, hi = self.take().upper(), None, None
            if self.peek() == "[":
                self.take()
                lo = self.take()
                self.take()  # :
                hi = self.take()
                self.take()  # ]
            self.take()  # OF
            opt = False
            while self.peek().upper() in ("UNIQUE", "OPTIONAL"):
                opt |= self.take().upper() == "OPTIONAL"
            levels.append((kind, lo, hi, opt))
        base = self.take()
        base = base.upper() if base.upper() in PRIMITIVES else base.lower()
        if self.peek() == "(":
            self.skip_parens()
        if self.peek() and self.peek().upper() == "FIXED":
            self.take()
        return (tuple(levels), base)

    def entity(self, s):
        name = self.take().lower()
        ent = {"supertypes": [], "attrs": [], "complex": False}
        while self.peek() != ";":
            tok = self.take().upper()
            if tok == "SUPERTYPE" and self.peek().upper() == "OF":
                self.take()
                self.skip_parens()
            elif tok == "SUBTYPE":
                self.take()
                ent["supertypes"] = self.name_list()
            elif tok == "COMPLEX":
                self.take()
                ent["supertypes"] = self.name_list()
                ent["complex"] = True
        self.take()
        derive = False
        while self.peek().upper() != "END_ENTITY":
            if self.merged and self.peek().upper() == "FILE_ORDER":  # another protocol's attribute order
                self.take()
                protocol = self.take().lower()
                self.take()  # (
                written = []
                while True:
                    tok = self.take()
                    if tok == ")":
                        break
                    if tok == ",":
                        continue
                    if self.peek() == ".":  # entity.attribute
                        self.take()
                        tok = self.take()
                    written.append(tok.lower())
                self.take()  # ;
                s.file_orders[(name, protocol)] = written
                continue
            if self.peek().upper() in SECTION_ENDS and not (self.merged and self.peek().upper() == "DERIVE"):
                while self.peek().upper() != "END_ENTITY":
                    self.take()
                break
            if self.peek().upper() == "DERIVE":  # the merged file: a redeclaration the subtype computes
                self.take()
                derive = True
            names = []
            while self.peek() != ":":
                tok = self.take()
                if tok.upper() == "SELF":
                    self.take()  # backslash
                    sup = self.take().lower()
                    self.take()  # .
                    names.append(sup + "\\" + self.take().lower())
                elif tok != ",":
                    names.append(tok.lower())
            self.take()
            optional = self.peek().upper() == "OPTIONAL"
            if optional:
                self.take()
            spec = self.type_spec()
            while self.take() != ";":
                pass
            for n in names:
                if derive:
                    sup, att = n.split("\\")
                    s.derived.setdefault(name, set()).add(att)
                else:
                    ent["attrs"].append((n, spec, optional))
            derive = False
        self.take()
        s.entities[name] = ent

    def type_decl(self, s):
        name = self.take().lower()
        self.take()  # =
        while self.peek().upper() in ("EXTENSIBLE", "GENERIC_ENTITY"):
            self.take()
        head = self.peek().upper()
        if head == "SELECT":
            self.take()
            s.selects[name] = self.name_list() if self.peek() == "(" else []
        elif head == "ENUMERATION":
            self.take()
            self.take()  # OF
            s.enums[name] = self.name_list() if self.peek() == "(" else []
        else:
            s.defined[name] = self.type_spec()
        while self.take() != ";":
            pass

    def parse(self):
        s = Schema()
        while self.i < len(self.t):
            tok = self.take()
            up = tok.upper()
            if up == "ENTITY":
                self.entity(s)
            elif up == "TYPE" and self.peek(1) == "=":
                self.type_decl(s)
            elif up == "SCHEMA" and not s.name:
                s.name = self.take().lower()
            elif up in ("FUNCTION", "RULE", "PROCEDURE"):
                end = "END_" + up
                while self.take().upper() != end:
                    pass
        return s


def load(path, merged=False):
    with open(path, encoding="latin-1") as f:
        return Parser(tokens(f.read()), merged).parse()


class Compare:
    """Whether what protocol P lets a file write for a type fits the merged schema's type M."""

    def __init__(self, m, p):
        self.m, self.p = m, p
        self.m_anc = {}

    def resolve_m(self, base):
        """A merged type name down to an entity/select/enum/primitive, through defined types."""
        levels = ()
        while self.m.kind(base) == "defined":
            lv, base = self.m.defined[base]
            levels += lv
        return levels, base

    def m_select_leaves(self, name, seen=None):
        """Entity and typed-value (defined/enum/primitive) names a merged select takes, nested ones expanded."""
        seen = set() if seen is None else seen
        ents, typed = set(), set()
        if name in seen:
            return ents, typed
        seen.add(name)
        for a in self.m.selects.get(name, []):
            levels, res = self.resolve_m(a)
            if not levels and self.m.kind(res) in ("select", "entity"):
                a = res  # an alias of a select or entity is written untyped
            k = self.m.kind(a)
            if k == "entity":
                ents.add(a)
            elif k == "select":
                e, t = self.m_select_leaves(a, seen)
                ents |= e
                typed |= t
            else:
                typed.add(a)
        return ents, typed

    def m_takes_entity(self, m_base, ent):
        """True when the merged (resolved) type takes an instance of entity `ent`."""
        if self.m.kind(ent) != "entity":
            return False
        anc = self.m.ancestors(ent, self.m_anc) | {ent}
        k = self.m.kind(m_base)
        if k == "entity":
            return m_base in anc
        if k == "select":
            return bool(self.m_select_leaves(m_base)[0] & anc)
        return False

    def misfits(self, p_type, m_type, seen=None):
        """What P lets a file write for p_type that m_type refuses: a list of short phrases."""
        seen = set() if seen is None else seen
        p_levels, p_base = p_type
        m_levels, m_base = m_type
        if p_base == m_base and self.p.kind(p_base) == "defined" and p_levels == m_levels:
            p_type = self.p.defined[p_base]
            m_type = self.m.defined.get(m_base, p_type)
            return self.misfits(p_type, m_type, seen)
        while self.p.kind(p_base) == "defined" and self.m.kind(m_base) != "select":
            lv, p_base = self.p.defined[p_base]
            p_levels += lv
        r_levels, m_res = self.resolve_m(m_base)
        m_levels = m_levels + r_levels
        if len(p_levels) != len(m_levels):
            return ["aggregate depth %d vs %d" % (len(p_levels), len(m_levels))]
        pk = self.p.kind(p_base)
        mk = self.m.kind(m_res)
        if pk == "entity":
            if self.m.kind(p_base) != "entity":
                return ["entity %s not in merged" % p_base]
            return [] if self.m_takes_entity(m_res, p_base) else ["entity " + p_base]
        if pk == "select":
            if p_base in seen:
                return []
            seen = seen | {p_base}
            out = []
            for a in self.p.selects[p_base]:
                out += self.misfits(((), a), ((), m_res), seen)
            return out
        if pk == "enum":
            if mk == "select":
                return [] if p_base in self.m_select_leaves(m_res)[1] else ["typed value " + p_base]
            if mk != "enum":
                return ["enumeration %s vs %s" % (p_base, m_res)]
            missing = [v for v in self.p.enums[p_base] if v not in self.m.enums[m_res] and (m_res, v) not in ENUM_ALIASES]
            return ["item %s.%s" % (p_base, v) for v in missing]
        if pk == "defined":  # only reached when the merged type is a select
            under = self.p.defined[p_base]
            while not under[0] and self.p.kind(under[1]) == "defined":
                under = self.p.defined[under[1]]
            if not under[0] and self.p.kind(under[1]) in ("select", "entity"):
                return self.misfits((p_levels, under[1]), (m_levels, m_res), seen)  # written untyped
            if p_base in self.m_select_leaves(m_res)[1]:
                return []
            return ["typed value " + p_base]
        if pk == "primitive":
            if mk == "primitive":
                if p_base == m_res or (p_base in NUMERIC and m_res in NUMERIC):
                    return []
                if {p_base, m_res} <= {"BOOLEAN", "LOGICAL"}:
                    return []
                return ["%s vs %s" % (p_base, m_res)]
            return ["%s vs %s" % (p_base, m_res)]
        return ["type %s unknown in protocol" % p_base]


def find_attr(schema, entity, attr):
    """(owner, type, optional) of `attr` as `entity` or one of its supertypes declares it."""
    for owner in [entity] + sorted(schema.ancestors(entity)):
        for name, spec, opt in schema.entities.get(owner, {}).get("attrs", []):
            if name == attr:
                return owner, spec, opt
    return None


def type_text(spec):
    levels, base = spec
    return "".join(k + " OF " for k, _, _, _ in levels) + base


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    args = [a for a in sys.argv[1:] if a != "-v"]
    express = args[0] if args else os.path.join(root, "..", "shared", "express")
    merged_path = args[1] if len(args) > 1 else os.path.join(root, "merlo", "schema", "step_merged_ap_schema.exp")
    if not os.path.isdir(express):
        print("no long forms at " + express)
        return 0
    m = load(merged_path, merged=True)
    wide, optional, supers, layout, selects, enums, missing = {}, [], [], [], [], [], {}
    for tag, fname in PROTOCOLS:
        p = load(os.path.join(express, fname))
        cmp = Compare(m, p)
        for ename in sorted(m.entities):
            ent = m.entities[ename]
            if ent["complex"] or ename not in p.entities:
                continue
            for aname, mspec, mopt in ent["attrs"]:
                if "\\" in aname:
                    continue
                found = find_attr(p, ename, aname)
                if not found:
                    continue
                owner, pspec, popt = found
                bad = cmp.misfits(pspec, mspec)
                if bad:
                    key = (ename, aname, type_text(mspec))
                    wide.setdefault(key, []).append("%s %s%s: %s" % (tag, "OPTIONAL " if popt else "", type_text(pspec), ", ".join(sorted(set(bad)))))
                if popt and not mopt:
                    optional.append("%s.%s  %s" % (ename, aname, tag))
            mine = m.ancestors(ename)
            theirs = {s for s in p.ancestors(ename) if s in m.entities}
            if theirs - mine:
                supers.append("%s: %s also %s" % (ename, tag, ", ".join(sorted(theirs - mine))))
            fm, fp = m.file_orders.get((ename, p.name)) or m.flat_attrs(ename), p.flat_attrs(ename)
            if fm != fp:
                layout.append("%s: %s %s vs merged %s" % (ename, tag, fp, fm))
        for sname, members in sorted(p.selects.items()):
            if sname in m.selects:
                lacking = [a for a in members if a not in m.selects[sname]]
                if lacking:
                    selects.append("%s: %s adds %s" % (sname, tag, ", ".join(lacking)))
        for ename_, items in sorted(p.enums.items()):
            if ename_ in m.enums:
                lacking = [v for v in items if v not in m.enums[ename_] and (ename_, v) not in ENUM_ALIASES]
                if lacking:
                    enums.append("%s: %s adds %s" % (ename_, tag, ", ".join(lacking)))
        missing[tag] = sorted(e for e in p.entities if e not in m.entities)

    print("== attribute types a protocol accepts more widely (merged entity.attribute : merged type)")
    for (e, a, t), rows in sorted(wide.items()):
        print("%s.%s : %s" % (e, a, t))
        for r in rows:
            print("    " + r)
    sections = [
        ("OPTIONAL in a protocol, required in the merged schema (the reader takes '$' anyway)", optional),
        ("supertypes a protocol gives an entity that the merged schema does not", supers),
        ("entities whose explicit attributes a file writes differ in name, number or order (after FILE_ORDER)", layout),
        ("select members a protocol has and the merged select lacks", selects),
        ("enumeration items a protocol has and the merged enumeration lacks", enums),
    ]
    for title, rows in sections:
        print("\n== " + title)
        for r in rows:
            print("  " + r)
    print("\n== protocol entities absent from the merged schema (counts; names with -v)")
    for tag, names in missing.items():
        print("  %s: %d" % (tag, len(names)) + (": " + " ".join(names) if "-v" in sys.argv else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
