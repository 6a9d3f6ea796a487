#!/usr/bin/env python3
"""Turns the layout table (layout_nfe.txt) into C++: the classes of the document model and
the rows of every layout group with their typed read and write functions.

    gen_layout.py <layout_nfe.txt> <code_tables.txt> <output folder>

writes <output folder>/model_generated.h, model_generated.cpp, layout_generated.h and
layout_generated.cpp (only when their text changes). The format of the table is described
at the top of layout_nfe.txt; the code tables give the enumerations and their conversions.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'codes'))
import gen_codes  # noqa: E402

UNBOUNDED = -1
SIMPLE_KINDS = {'text', 'int', 'fixed', 'float', 'date'}
CPP_SIMPLE = {'text': 'std::string', 'int': 'int', 'fixed': 'plat::Currency', 'float': 'double',
              'date': 'plat::TDateTime'}
PLAIN_FORMATS = {
    'text': 'Texto', 'esp': 'Esp', 'digits': 'Digitos', 'numstr': 'NumStr', 'int': 'Inteiro',
    'dec2': 'Dec2', 'dec3': 'Dec3', 'dec4': 'Dec4', 'dec10': 'Dec10', 'pct': 'Pct', 'pct2': 'Pct2',
    'unit': 'Unitario', 'date': 'Data', 'time': 'Hora', 'dh': 'DataHora', 'dhlocal': 'DataHoraLocal',
    'yyyymm': 'AnoMes', 'cnpjcpf': 'CnpjCpf', 'cpf': 'Cpf',
}
# member kinds each format may fill
FORMAT_MEMBERS = {
    'Texto': {'text', 'int'}, 'Esp': {'text', 'int'}, 'Digitos': {'text'}, 'NumStr': {'text', 'int'},
    'Inteiro': {'int', 'text'}, 'Dec2': {'fixed', 'float'}, 'Dec3': {'fixed', 'float'},
    'Dec4': {'fixed', 'float'}, 'Dec10': {'fixed', 'float'}, 'Pct': {'fixed', 'float'},
    'Pct2': {'fixed', 'float'}, 'Unitario': {'fixed', 'float'}, 'Data': {'date'}, 'Hora': {'date'},
    'DataHora': {'date'}, 'DataHoraLocal': {'date'}, 'AnoMes': {'date'}, 'CnpjCpf': {'text'},
    'Cpf': {'text'},
}
FLAGS = {'anyns': 'fQualquerNs', 'zeros': 'fZeros', 'raw': 'fSemAjuste', 'noxsd': 'fForaDoEsquema',
         'ownsize': 'fTamanhoProprio', 'req': 'fObrigatorio', 'opt': 'fOpcional'}
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')


class TableError(Exception):
    pass


class Member:
    def __init__(self, name, kind, arg, arg2, initial, line):
        self.name, self.kind, self.arg, self.arg2, self.initial, self.line = name, kind, arg, arg2, initial, line


class Klass:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.members = []
        self.inits = []          # [(path, value, line)]
        self.list_of = None      # list class with members of its own
        self.extern = None       # header of a class declared elsewhere
        self.property = False    # members reached through getter/setter pairs
        self.nocopy = False      # has no copy operations; copied with Assign

    def member(self, name):
        for m in self.members:
            if m.name == name:
                return m
        return None


class Row:
    def __init__(self, line):
        self.line = line
        self.kind = None      # element, attribute, group, list, values, seq, choice, end, external
        self.id = '-'
        self.tag = ''
        self.key = ''
        self.member = '-'
        self.fuso = None
        self.fmt = None
        self.conv = None      # (write function, read function, exact?)
        self.sub = None
        self.size = (0, 0)
        self.occ = (1, 1)
        self.wver = (0.0, None)
        self.rver = None
        self.desc = ''
        self.flags = []


class Group:
    def __init__(self, key, klass, line):
        self.key, self.klass, self.line = key, klass, line
        self.tag = key
        self.xsd = ''
        self.value = False
        self.rows = []


def tokens(line, number):
    try:
        return gen_codes.tokens(line)
    except gen_codes.TableError as e:
        raise TableError(f"line {number}: {e}")


def parse_range(text, number):
    if text == '-':
        return (0.0, None)
    if text == 'none':
        return (0.0, 0.0)
    m = re.fullmatch(r'(?:>=(\d+\.\d\d))?(?:<(\d+\.\d\d))?', text)
    if not m or not (m.group(1) or m.group(2)):
        raise TableError(f"line {number}: version range {text!r} (-, >=X.YY, <X.YY or >=X.YY<Z.ZZ)")
    return (float(m.group(1) or 0), float(m.group(2)) if m.group(2) else None)


def parse_occ(text, number):
    m = re.fullmatch(r'(\d+)(?:-(\d+|n))?', text)
    if not m:
        raise TableError(f"line {number}: occurrence {text!r} (n, min-max or min-n)")
    lo = int(m.group(1))
    hi = lo if m.group(2) is None else (UNBOUNDED if m.group(2) == 'n' else int(m.group(2)))
    return (lo, hi)


def parse_size(text, number):
    if text == '-':
        return (0, 0)
    m = re.fullmatch(r'(\d+)(?:-(\d+))?', text)
    if not m:
        raise TableError(f"line {number}: size {text!r} (n or min-max)")
    lo = int(m.group(1))
    return (lo, int(m.group(2)) if m.group(2) else lo)


def parse(path):
    classes, groups = {}, {}
    order_classes, order_groups = [], []
    current = None
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            toks = tokens(raw, number)
            if not toks:
                continue
            kinds = [k for k, _ in toks]
            words = [w for _, w in toks]
            head = words[0]
            if head == 'class':
                k = Klass(words[1], number)
                opts = parse_options(words[2:], {'list': True, 'extern': True, 'property': False, 'nocopy': False},
                                     number, 'class <Name> [list <Item>] [extern "header"] [property] [nocopy]')
                k.list_of = opts.get('list')
                k.extern = opts.get('extern')
                k.property = 'property' in opts
                k.nocopy = 'nocopy' in opts
                current = register('class', k.name, k, classes, order_classes, number)
            elif head == 'group':
                if len(words) < 3:
                    raise TableError(f"line {number}: group <Key> <Class> [tag <tag>] [xsd <Type>] [value]")
                g = Group(words[1], words[2], number)
                opts = parse_options(words[3:], {'tag': True, 'xsd': True, 'value': False}, number,
                                     'group <Key> <Class> [tag <tag>] [xsd <Type>] [value]')
                g.tag = opts.get('tag', g.key)
                g.xsd = opts.get('xsd', '')
                g.value = 'value' in opts
                current = register('group', g.key, g, groups, order_groups, number)
            elif isinstance(current, Klass):
                parse_member(current, toks, number)
            elif isinstance(current, Group):
                current.rows.append(parse_row(toks, number, len(current.rows)))
            else:
                raise TableError(f"line {number}: expected class or group")
    return classes, order_classes, groups, order_groups


def register(what, name, obj, by_name, order, number):
    if name in by_name:
        raise TableError(f"line {number}: {what} {name} given twice")
    by_name[name] = obj
    order.append(obj)
    return obj


def parse_options(words, allowed, number, usage):
    """The options of a class or group line: {name: argument} ({name: True} without one)."""
    opts = {}
    i = 0
    while i < len(words):
        name = words[i]
        if name not in allowed or (allowed[name] and i + 1 >= len(words)):
            raise TableError(f"line {number}: {usage}")
        opts[name] = words[i + 1] if allowed[name] else True
        i += 2 if allowed[name] else 1
    return opts


def parse_member(k, toks, number):
    words = [w for _, w in toks]
    if words[0] == 'init':
        if len(words) != 4 or words[2] != '=':
            raise TableError(f"line {number}: init <path> = <value>")
        k.inits.append((words[1], toks[3], number))
        return
    initial = None
    if '=' in words:
        i = words.index('=')
        if i != len(words) - 2:
            raise TableError(f"line {number}: <member> <kind> = <value>")
        initial = toks[i + 1]
        words = words[:i]
    if len(words) < 2 or not IDENT.fullmatch(words[0]):
        raise TableError(f"line {number}: <member> <kind>")
    name, kind = words[0], words[1]
    arg = words[2] if len(words) > 2 else None
    arg2 = words[3] if len(words) > 3 else None
    if kind in ('group', 'list') and not arg:
        raise TableError(f"line {number}: {kind} needs its class")
    if kind == 'computed' and arg != 'text':
        raise TableError(f"line {number}: computed text")
    if k.member(name):
        raise TableError(f"line {number}: member {name} given twice")
    k.members.append(Member(name, kind, arg, arg2, initial, number))


def parse_row(toks, number, index):
    words = [w for _, w in toks]
    r = Row(number)
    if words[0] in ('seq', 'choice'):
        r.kind = {'seq': 'seq', 'choice': 'choice'}[words[0]]
        r.occ = parse_occ(words[1], number) if len(words) > 1 else (1, 1)
        r.key = words[2] if len(words) > 2 and not words[2].startswith(('>', '<')) else f"{words[0]}{index}"
        for w in words[2:]:
            if w.startswith(('>', '<')):
                r.wver = parse_range(w, number)
        return r
    if words[0] == 'end':
        r.kind = 'end'
        r.key = f"end{index}"
        return r
    if len(toks) < 8 or toks[7][0] != 'text':
        raise TableError(f'line {number}: <id> <tag> <member> <format> <size> <occ> <versions> "<description>" [flags]')
    r.id = words[0]
    tag = words[1]
    if ':' in tag:
        tag, r.key = tag.split(':', 1)
    attribute = tag.startswith('@')
    if attribute:
        tag = tag[1:]
    r.tag = tag
    if not r.key:
        r.key = tag
    if not IDENT.fullmatch(r.key):
        raise TableError(f"line {number}: {r.key!r} cannot name a row")
    member = words[2]
    if ',' in member:
        member, r.fuso = member.split(',', 1)
    r.member = member
    fmt = words[3]
    if fmt in PLAIN_FORMATS:
        r.fmt = PLAIN_FORMATS[fmt]
    elif fmt == 'external':
        r.kind = 'external'
    elif m := re.fullmatch(r'(code|code!|codeint):([A-Za-z0-9]+)(?:/([A-Za-z0-9]+))?', fmt):
        r.fmt = 'CodigoInteiro' if m.group(1) == 'codeint' else 'Codigo'
        write = m.group(2) + 'ToStr' if not m.group(3) else m.group(2)
        read = 'StrTo' + m.group(2) if not m.group(3) else m.group(3)
        r.conv = (write, read, m.group(1) == 'code!')
    elif m := re.fullmatch(r'(group|list|values):([A-Za-z0-9_]+)', fmt):
        r.kind = m.group(1)
        r.sub = m.group(2)
    else:
        raise TableError(f"line {number}: unknown format {fmt!r}")
    if attribute:
        if r.kind is not None:
            raise TableError(f"line {number}: an attribute is a simple value")
        r.kind = 'attribute'
    if r.kind is None:
        r.kind = 'element'
    r.size = parse_size(words[4], number)
    r.occ = parse_occ(words[5], number)
    r.wver = parse_range(words[6], number)
    r.desc = words[7]
    for w in words[8:]:
        if w.startswith('r:'):
            r.rver = parse_range(w[2:], number)
        elif w in FLAGS:
            r.flags.append(FLAGS[w])
        else:
            raise TableError(f"line {number}: unknown flag {w!r}")
    if r.member == '-':
        r.flags.append('fSemMembro')
    return r


# ---------------------------------------------------------------------------------------
def check(classes, order_classes, groups, order_groups, enums):
    for k in order_classes:
        for m in k.members:
            if m.kind in SIMPLE_KINDS or m.kind == 'computed':
                continue
            if m.kind == 'group':
                if m.arg not in classes:
                    raise TableError(f"line {m.line}: no class {m.arg}")
            elif m.kind == 'list':
                if m.arg not in classes:
                    raise TableError(f"line {m.line}: no class {m.arg}")
                if m.arg2 and m.arg2 in classes and classes[m.arg2].list_of != m.arg:
                    raise TableError(f"line {m.line}: {m.arg2} is not a list of {m.arg}")
            elif m.kind not in enums:
                raise TableError(f"line {m.line}: {m.kind} is neither a kind nor an enumeration")
            if m.initial is not None:
                initial_cpp(k, m, enums)
        for path, value, line in k.inits:
            resolve_path(classes, k, path, line)
    for g in order_groups:
        if g.klass not in classes:
            raise TableError(f"line {g.line}: no class {g.klass}")
        k = classes[g.klass]
        depth = 0
        keys = set()
        for r in g.rows:
            if r.key in keys:
                raise TableError(f"line {r.line}: row {r.key} given twice in {g.key} (give it tag:key)")
            keys.add(r.key)
            if r.kind in ('seq', 'choice'):
                depth += 1
                continue
            if r.kind == 'end':
                depth -= 1
                if depth < 0:
                    raise TableError(f"line {r.line}: end without a block")
                continue
            if r.kind in ('group', 'list', 'values'):
                if r.sub not in groups:
                    raise TableError(f"line {r.line}: no group {r.sub}")
                sub = groups[r.sub]
                if r.kind == 'values' and not sub.value:
                    raise TableError(f"line {r.line}: {r.sub} is not a value group")
                if r.member == '-':
                    continue
                if r.member == '.':
                    if r.kind == 'group' and sub.klass == g.klass:
                        continue
                    if r.kind == 'list' and k.list_of == sub.klass:
                        continue
                    raise TableError(f"line {r.line}: '.' needs a group of the same class {g.klass}"
                                     f" or a list of the items of a list class")
                m = k.member(r.member)
                if m is None:
                    raise TableError(f"line {r.line}: {g.klass} has no member {r.member}")
                if r.kind == 'group':
                    ok = (m.kind == 'group' and m.arg == sub.klass) or (m.kind == 'list' and m.arg2 == sub.klass)
                else:
                    ok = m.kind == 'list' and m.arg == sub.klass
                if not ok:
                    raise TableError(f"line {r.line}: {g.klass}.{r.member} cannot hold group {r.sub} ({sub.klass})")
                continue
            if r.kind == 'external' or r.member == '-':
                continue
            if '.' in r.member:
                if k.property:
                    raise TableError(f"line {r.line}: a property class takes no member path")
                m = resolve_path(classes, k, r.member, r.line)[1]
            else:
                m = k.member(r.member)
            if m is None:
                raise TableError(f"line {r.line}: {g.klass} has no member {r.member}")
            if r.fmt in ('Codigo', 'CodigoInteiro'):
                conv = resolve_conversion(enums, r)
                if m.kind != conv[0]:
                    raise TableError(f"line {r.line}: {r.conv[0]} converts {conv[0]}, the member is {m.kind}")
            elif m.kind not in FORMAT_MEMBERS[r.fmt]:
                raise TableError(f"line {r.line}: format of {r.tag} cannot fill a {m.kind} member")
            if r.fmt == 'DataHora':
                if not r.fuso:
                    raise TableError(f"line {r.line}: a dh row names its offset member (value,offset)")
                fm = k.member(r.fuso)
                if fm is None or fm.kind != 'text':
                    raise TableError(f"line {r.line}: {g.klass} has no text member {r.fuso}")
        if depth != 0:
            raise TableError(f"line {g.line}: group {g.key} leaves a block open")
        if g.value and len([r for r in g.rows if r.kind == 'element']) != 1:
            raise TableError(f"line {g.line}: a value group has exactly one element row")


def resolve_conversion(enums, r):
    write, read, exact = r.conv
    wenum = renum = None
    rmech = set()
    for e in enums.values():
        for direction, func, mech, table, as_type, line in e.convs:
            if direction == 'write' and func == write and as_type is None:
                wenum = e.name
            if direction == 'read' and func == read:
                renum = e.name
                rmech.add(mech)
    if wenum is None or renum is None or wenum != renum:
        raise TableError(f"line {r.line}: no conversion pair {write}/{read} of one enumeration")
    if exact and 'exact' not in rmech:
        raise TableError(f"line {r.line}: {read} has no exact reading")
    mech = 'exact' if exact or rmech == {'exact'} else 'lookup'
    return (wenum, mech)


def resolve_path(classes, k, path, line):
    cur = k
    parts = path.split('.')
    for p in parts[:-1]:
        m = cur.member(p)
        if m is None or m.kind != 'group':
            raise TableError(f"line {line}: {path}: {p} is no group of {cur.name}")
        cur = classes[m.arg]
    m = cur.member(parts[-1])
    if m is None:
        raise TableError(f"line {line}: {path}: {cur.name} has no {parts[-1]}")
    return cur, m


def initial_cpp(k, m, enums):
    kind, text = m.initial
    if m.kind == 'text':
        if kind != 'text':
            raise TableError(f"line {m.line}: a text member starts at a quoted text")
        return gen_codes.cpp_string(text)
    if m.kind in ('int', 'float', 'date'):
        return text
    if m.kind == 'fixed':
        return f"plat::Currency::FromRaw({int(round(float(text) * 10000))})"
    if m.kind in enums:
        if text == '255':
            return f"static_cast<{m.kind}>(255)"
        enums[m.kind].ordinal(text, m.line)
        return f"{m.kind}::{text}"
    raise TableError(f"line {m.line}: {m.kind} takes no initial value")


# ---------------------------------------------------------------------------------------
def cpp_type(classes, m):
    if m.kind in CPP_SIMPLE:
        return CPP_SIMPLE[m.kind]
    if m.kind == 'group':
        return qual(classes[m.arg])
    if m.kind == 'list':
        return m.arg2 or list_name(m.arg)
    return f"TCodigo<{m.kind}>"


def qual(k):
    return '::' + k.name if k.extern else k.name


def list_name(item):
    return item[:-len('Item')] if item.endswith('CollectionItem') else item + 'Collection'


def class_order(classes, order_classes):
    done, out = set(), []

    def visit(k, stack):
        if k.name in done or k.extern:
            return
        if k.name in stack:
            raise TableError(f"line {k.line}: {k.name} contains itself")
        stack.add(k.name)
        deps = []
        if k.list_of:
            deps.append(k.list_of)
        for m in k.members:
            if m.kind == 'group':
                deps.append(m.arg)
            elif m.kind == 'list':
                deps.append(m.arg)
                if m.arg2:
                    deps.append(m.arg2)
        for d in deps:
            visit(classes[d], stack)
        stack.discard(k.name)
        done.add(k.name)
        out.append(k)

    for k in order_classes:
        visit(k, set())
    return out


def gen_model(classes, order_classes, enums, source):
    banner = f"// Generated by gen_layout.py from {source}: change the table there, not this file."
    h = [banner, "#pragma once", "", "#include <string>", "", '#include "nfe/codes/codes.h"',
         '#include "nfe/model/coded.h"', '#include "nfe/model/object_list.h"', '#include "platform/datetime.h"',
         '#include "platform/money.h"']
    for hdr in sorted({k.extern for k in order_classes if k.extern}):
        h.append(f'#include "{hdr}"')
    h += ["", "namespace nfe::nota {", ""]
    c = [banner, '#include "nfe/model/model_generated.h"', "", "namespace nfe::nota {", ""]
    aliases = set()
    for k in class_order(classes, order_classes):
        # list aliases this class needs, before it
        for m in k.members:
            if m.kind == 'list' and not m.arg2:
                name = list_name(m.arg)
                if name not in aliases:
                    aliases.add(name)
                    h.append(f"using {name} = TIbiraObjectList<{m.arg}>;")
        base = f" : public TIbiraObjectList<{k.list_of}>" if k.list_of else ""
        h.append(f"class {k.name}{base} {{")
        h.append("public:")
        h.append(f"    {k.name}();")
        needs_copy = any(m.kind == 'group' and classes[m.arg].nocopy for m in k.members) or k.list_of
        if needs_copy:
            h.append(f"    {k.name}(const {k.name}& source) : {k.name}() {{ Assign(source); }}")
            h.append(f"    {k.name}& operator=(const {k.name}& source) {{")
            h.append("        if (this != &source) Assign(source);")
            h.append("        return *this;")
            h.append("    }")
        for m in k.members:
            if m.kind == 'computed':
                h.append(f"    std::string {m.name}() const;")
                continue
            t = cpp_type(classes, m)
            init = ''
            if m.initial is not None:
                init = f"{{{initial_cpp(k, m, enums)}}}"
            elif m.kind in ('int', 'float', 'date'):
                init = '{}'
            h.append(f"    {t} {m.name}{init};")
        h.append(f"    // An independent deep copy of the source.")
        h.append(f"    void Assign(const {k.name}& source);")
        h.append("};")
        h.append("")
        # constructor: the owner's initial values of owned groups
        c.append(f"{k.name}::{k.name}() {{")
        for path, (vkind, vtext), line in k.inits:
            owner, m = resolve_path(classes, k, path, line)
            fake = Member(m.name, m.kind, m.arg, m.arg2, (vkind, vtext), line)
            c.append(f"    {path} = {initial_cpp(owner, fake, enums)};")
        c.append("}")
        c.append("")
        c.append(f"void {k.name}::Assign(const {k.name}& s) {{")
        if k.list_of:
            c.append("    if (this == &s) return;")
        for m in k.members:
            if m.kind == 'computed':
                continue
            if m.kind == 'group' and classes[m.arg].nocopy:
                c.append(f"    {m.name}.Assign(s.{m.name});")
            else:
                c.append(f"    {m.name} = s.{m.name};")
        if k.list_of:
            c.append(f"    TIbiraObjectList<{k.list_of}>::Assign(s);")
        c.append("}")
        c.append("")
    h += ["}  // namespace nfe::nota", ""]
    c += ["}  // namespace nfe::nota", ""]
    return "\n".join(h), "\n".join(c)


def ver_cpp(v):
    lo, hi = v
    return f"{{{lo!r}, {hi!r}}}" if hi is not None else f"{{{lo!r}}}"


def gen_layout(classes, order_classes, groups, order_groups, enums, source):
    banner = f"// Generated by gen_layout.py from {source}: change the table there, not this file."
    h = [banner, "#pragma once", "", "#include <memory>", "", '#include "nfe/model/layout.h"',
         '#include "nfe/model/model_generated.h"', "", "namespace nfe::leiaute {", ""]
    rows_all = []
    for g in order_groups:
        for r in g.rows:
            rows_all.append((g, r))
    h.append("// Every row of every group, as <group>_<row>.")
    h.append("enum class C : uint16_t {")
    for g, r in rows_all:
        h.append(f"    {g.key}_{r.key},")
    h.append("};")
    h.append("")
    h.append("enum class G : uint16_t {")
    for g in order_groups:
        h.append(f"    {g.key},")
    h.append("};")
    h.append("")
    h.append("// The typed walks of each group (see layout.h).")
    for g in order_groups:
        cls = qual(classes[g.klass]) if classes[g.klass].extern else f"nota::{g.klass}"
        h.append(f"std::unique_ptr<TIbiraXmlNode> Escrever_{g.key}(TContextoEscrita& ctx, const {cls}& obj,"
                 f" const TRegraEscrita& regra = {{}});")
        h.append(f"void Ler_{g.key}(TContextoLeitura& ctx, const TIbiraXmlNode* no, {cls}& obj,"
                 f" const TRegraLeitura& regra = {{}});")
    h += ["", "}  // namespace nfe::leiaute", ""]

    c = [banner, '#include "nfe/model/layout_generated.h"', "", "namespace nfe::leiaute {", "",
         "namespace {", "", "using namespace nfe::nota;", ""]
    # conversions
    convs = {}
    for g, r in rows_all:
        if r.fmt in ('Codigo', 'CodigoInteiro') and r.conv:
            enum, mech = resolve_conversion(enums, r)
            key = (r.conv[0], r.conv[1], mech)
            if key not in convs:
                name = f"kConv{len(convs)}"
                convs[key] = name
                read = (f".lerExato = [](std::string_view s) {{ return static_cast<int>({r.conv[1]}(s)); }}"
                        if mech == 'exact' else
                        f".lerBusca = [](bool& ok, std::string_view s) {{ return static_cast<int>({r.conv[1]}(ok, s)); }}")
                c.append(f"constexpr TConversao {name}{{.escrita = \"{r.conv[0]}\", .leitura = \"{r.conv[1]}\",")
                c.append(f"    .escrever = [](int v) {{ return {r.conv[0]}(static_cast<{enum}>(v)); }},")
                c.append(f"    {read}}};")
    c.append("")
    c.append("constexpr TCampo kCampos[] = {")
    for g, r in rows_all:
        k = classes[g.klass]
        cls = qual(k) if k.extern else g.klass
        f = []
        f.append(f".chave = C::{g.key}_{r.key}")
        f.append(f".grupo = G::{g.key}")
        linha = {'element': 'Elemento', 'attribute': 'Atributo', 'group': 'Grupo', 'list': 'Lista',
                 'values': 'Valores', 'seq': 'Sequencia', 'choice': 'Escolha', 'end': 'Fim',
                 'external': 'Externo'}[r.kind]
        f.append(f".linha = TLinha::{linha}")
        f.append(f".formato = TFormato::{r.fmt or 'Nenhum'}")
        if r.kind not in ('seq', 'choice', 'end'):
            f.append(f".id = {gen_codes.cpp_string(r.id if r.id != '-' else '')}")
            f.append(f".tag = {gen_codes.cpp_string(r.tag)}")
            f.append(f".membro = {gen_codes.cpp_string(r.member if r.member not in ('-', '.') else '')}")
            f.append(f".descricao = {gen_codes.cpp_string(r.desc)}")
            f.append(f".min = {r.size[0]}, .max = {r.size[1]}")
        f.append(f".minOcorr = {r.occ[0]}, .maxOcorr = {r.occ[1]}")
        f.append(f".escrita = {ver_cpp(r.wver)}")
        f.append(f".leitura = {ver_cpp(r.rver if r.rver else r.wver)}")
        if r.flags:
            f.append(".flags = " + " | ".join(r.flags))
        if r.sub:
            f.append(f".sub = G::{r.sub}, .temSub = true")
        if r.conv:
            enum, mech = resolve_conversion(enums, r)
            f.append(f".conversao = &{convs[(r.conv[0], r.conv[1], mech)]}")
        if r.kind in ('element', 'attribute') and r.member not in ('-',):
            acc = member_access(k, r.member)
            f.append(f".obter = [](const void* o) {{ return ValorDe({acc('static_cast<const ' + cls + '*>(o)')}); }}")
            f.append(f".gravar = [](void* o, const TValor& v) {{ {setter(k, r.member, 'static_cast<' + cls + '*>(o)', 'v')} }}")
            if r.fuso and k.property:
                f.append(f".obterFuso = [](const void* o) {{ return std::string(static_cast<const {cls}*>(o)->{r.fuso}()); }}")
                f.append(f".gravarFuso = [](void* o, std::string s) {{ static_cast<{cls}*>(o)->{r.fuso}(std::move(s)); }}")
            elif r.fuso:
                f.append(f".obterFuso = [](const void* o) {{ return std::string(static_cast<const {cls}*>(o)->{r.fuso}); }}")
                f.append(f".gravarFuso = [](void* o, std::string s) {{ static_cast<{cls}*>(o)->{r.fuso} = std::move(s); }}")
        if r.kind == 'group' and r.member != '-':
            if r.member == '.':
                f.append(".objeto = [](void* o) -> void* { return o; }")
            else:
                f.append(f".objeto = [](void* o) -> void* {{ return &static_cast<{cls}*>(o)->{r.member}; }}")
        if r.kind in ('list', 'values') and r.member != '-':
            lst = '' if r.member == '.' else '.' + r.member
            acc = (lambda c: f"(*static_cast<{c}{cls}*>(o))") if r.member == '.' else (lambda c: f"static_cast<{c}{cls}*>(o)->{r.member}")
            f.append(f".contar = [](const void* o) {{ return {acc('const ')}.Count(); }}")
            f.append(f".item = [](void* o, int i) -> void* {{ return &{acc('')}.Items(i); }}")
            f.append(f".novo = [](void* o) -> void* {{ return &{acc('')}.New(); }}")
        c.append("    {" + ",\n     ".join(f) + "},")
    c.append("};")
    c.append("")
    # groups: rows are contiguous
    for kname in sorted({g.klass for g in order_groups}):
        k = classes[kname]
        cls = qual(k) if k.extern else kname
        c.append(f"const void* Padrao_{kname}() {{")
        c.append(f"    static const {cls} novo;")
        c.append("    return &novo;")
        c.append("}")
    c.append("const TGrupo kGrupos[] = {")
    start = 0
    for g in order_groups:
        n = len(g.rows)
        c.append(f"    {{G::{g.key}, {gen_codes.cpp_string(g.key)}, {gen_codes.cpp_string(g.tag)}, "
                 f"{gen_codes.cpp_string(g.klass)}, {gen_codes.cpp_string(g.xsd)}, {'true' if g.value else 'false'}, "
                 f"std::span<const TCampo>(kCampos + {start}, {n}), &Padrao_{g.klass}}},")
        start += n
    c.append("};")
    # members of every class, extern ones included
    c.append("")
    spans = []
    for k in order_classes:
        cls = qual(k) if k.extern else k.name
        ms = [m for m in k.members if m.kind != 'computed']
        arr = f"kMembros_{k.name}"
        c.append(f"constexpr TMembro {arr}[] = {{")
        for m in ms:
            f = [f".nome = {gen_codes.cpp_string(m.name)}", f".tipo = {gen_codes.cpp_string(m.kind)}"]
            if m.kind == 'group' or (m.kind == 'list' and m.arg2):
                # a list class with members of its own is reached as the object it is
                f[1] = f".tipo = {gen_codes.cpp_string('group')}"
                f.append(f".classe = {gen_codes.cpp_string(m.arg2 if m.kind == 'list' else m.arg)}")
                f.append(f".objeto = [](void* o) -> void* {{ return &static_cast<{cls}*>(o)->{m.name}; }}")
            elif m.kind == 'list':
                f.append(f".classe = {gen_codes.cpp_string(m.arg)}")
                f.append(f".contar = [](const void* o) {{ return static_cast<const {cls}*>(o)->{m.name}.Count(); }}")
                f.append(f".item = [](void* o, int i) -> void* {{ return &static_cast<{cls}*>(o)->{m.name}.Items(i); }}")
                f.append(f".novo = [](void* o) -> void* {{ return &static_cast<{cls}*>(o)->{m.name}.New(); }}")
            else:
                acc = member_access(k, m.name)
                f.append(f".obter = [](const void* o) {{ return ValorDe({acc('static_cast<const ' + cls + '*>(o)')}); }}")
                f.append(f".gravar = [](void* o, const TValor& v) {{ {setter(k, m.name, 'static_cast<' + cls + '*>(o)', 'v')} }}")
            c.append("    {" + ", ".join(f) + "},")
        if k.list_of:
            c.append(f"    {{.nome = \"\", .tipo = \"list\", .classe = {gen_codes.cpp_string(k.list_of)},")
            c.append(f"     .contar = [](const void* o) {{ return static_cast<const {cls}*>(o)->Count(); }},")
            c.append(f"     .item = [](void* o, int i) -> void* {{ return &static_cast<{cls}*>(o)->Items(i); }},")
            c.append(f"     .novo = [](void* o) -> void* {{ return &static_cast<{cls}*>(o)->New(); }}}},")
        c.append("};")
        spans.append((k.name, arr))
    c.append("const TClasse kClasses[] = {")
    for name, arr in spans:
        c.append(f"    {{{gen_codes.cpp_string(name)}, {arr}}},")
    c.append("};")
    c += ["", "}  // namespace", "",
          "std::span<const TClasse> Classes() { return kClasses; }",
          "const TClasse* Classe(std::string_view nome) {",
          "    for (const TClasse& k : kClasses)",
          "        if (k.nome == nome) return &k;",
          "    return nullptr;",
          "}",
          "const TGrupo& Grupo(G g) { return kGrupos[static_cast<std::size_t>(g)]; }",
          "const TCampo& Campo(C c) { return kCampos[static_cast<std::size_t>(c)]; }",
          "std::span<const TGrupo> Grupos() { return kGrupos; }", ""]
    for g in order_groups:
        k = classes[g.klass]
        cls = qual(k) if k.extern else f"nota::{g.klass}"
        c.append(f"std::unique_ptr<TIbiraXmlNode> Escrever_{g.key}(TContextoEscrita& ctx, const {cls}& obj,"
                 f" const TRegraEscrita& regra) {{")
        c.append(f"    return EscreverGrupo(ctx, Grupo(G::{g.key}), &obj, regra);")
        c.append("}")
        c.append(f"void Ler_{g.key}(TContextoLeitura& ctx, const TIbiraXmlNode* no, {cls}& obj,"
                 f" const TRegraLeitura& regra) {{")
        c.append(f"    if (no) LerCampos(ctx, *no, Grupo(G::{g.key}), &obj, regra);")
        c.append("}")
    c += ["", "}  // namespace nfe::leiaute", ""]
    return "\n".join(h), "\n".join(c)


def member_access(k, member):
    if k.property:
        return lambda obj: f"{obj}->{member}()"
    return lambda obj: f"{obj}->{member}"


def setter(k, member, obj, v):
    if k.property:
        return f"auto* p = {obj}; auto x = p->{member}(); Gravar(x, {v}); p->{member}(std::move(x));"
    return f"Gravar({obj}->{member}, {v});"


# ---------------------------------------------------------------------------------------
def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, codes, out_dir = argv[1], argv[2], argv[3]
    try:
        enum_list, cases = gen_codes.parse(codes)
        enums = {e.name: e for e in enum_list}
        classes, order_classes, groups, order_groups = parse(source)
        check(classes, order_classes, groups, order_groups, enums)
        mh, mc = gen_model(classes, order_classes, enums, os.path.basename(source))
        lh, lc = gen_layout(classes, order_classes, groups, order_groups, enums, os.path.basename(source))
    except (TableError, gen_codes.TableError) as e:
        print(f"{source}: {e}", file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    gen_codes.write_if_changed(os.path.join(out_dir, "model_generated.h"), mh)
    gen_codes.write_if_changed(os.path.join(out_dir, "model_generated.cpp"), mc)
    gen_codes.write_if_changed(os.path.join(out_dir, "layout_generated.h"), lh)
    gen_codes.write_if_changed(os.path.join(out_dir, "layout_generated.cpp"), lc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
