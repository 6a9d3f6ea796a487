#!/usr/bin/env python3
"""Turns the model table (modelos.txt) into C++: the enumerations with their texts, the model
classes, their member descriptors and the data-packet table definitions.

    gen_modelos.py <modelos.txt> <output folder>

writes <output folder>/modelos_generated.h and modelos_generated.cpp (only when their text
changes). The format of the table is described at the top of modelos.txt.
"""
import os
import re
import shlex
import sys

# the generated files are written as the code tables' are
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'nfe', 'codes'))
import gen_codes  # noqa: E402

SIMPLE = {
    'text': ('std::string', 'Texto', 'texto'),
    'int': ('int32_t', 'Inteiro', 'inteiro'),
    'float': ('double', 'Real', 'real'),
    'fixed': ('plat::Currency', 'Fixo', 'fixo'),
    'bool': ('bool', 'Logico', 'logico'),
    'date': ('plat::TDateTime', 'Data', 'real'),
}
COLUMN_TYPES = {'text': 'Texto', 'float': 'Real', 'currency': 'Moeda', 'datetime': 'DataHora',
                'boolean': 'Logico', 'integer': 'Inteiro'}
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*$')


class TableError(Exception):
    pass


class Enum:
    def __init__(self, name, values, line):
        self.name, self.values, self.line = name, values, line
        self.texts = {}


class Member:
    def __init__(self, name, kind, arg, initial, mode, line):
        self.name, self.kind, self.arg, self.initial, self.mode, self.line = name, kind, arg, initial, mode, line


class Klass:
    def __init__(self, name, base, line):
        self.name, self.base, self.line = name, base, line
        self.members = []
        self.fields = []
        self.methods = []


class Column:
    def __init__(self, name, ctype, size, source, path, line):
        self.name, self.ctype, self.size, self.source, self.path, self.line = name, ctype, size, source, path, line


class Table:
    def __init__(self, name, klass, line):
        self.name, self.klass, self.line = name, klass, line
        self.columns = []


def parse(path):
    enums, classes, tables = {}, {}, {}
    order_enums, order_classes, order_tables = [], [], []
    current = None
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            indented = line.startswith(' ')
            if not indented:
                words = line.split()
                if words[0] == 'enum':
                    if len(words) < 3:
                        raise TableError(f"line {number}: an enumeration needs a name and values")
                    e = Enum(words[1], words[2:], number)
                    if e.name in enums:
                        raise TableError(f"line {number}: enumeration {e.name} again")
                    enums[e.name] = e
                    order_enums.append(e)
                    current = e
                elif words[0] == 'class':
                    base = None
                    if len(words) == 4 and words[2] == ':':
                        base = words[3]
                    elif len(words) != 2:
                        raise TableError(f"line {number}: class <Name> [: <Base>]")
                    k = Klass(words[1], base, number)
                    if k.name in classes:
                        raise TableError(f"line {number}: class {k.name} again")
                    classes[k.name] = k
                    order_classes.append(k)
                    current = k
                elif words[0] == 'table':
                    if len(words) != 3:
                        raise TableError(f"line {number}: table <Name> <Class>")
                    t = Table(words[1], words[2], number)
                    if t.name in tables:
                        raise TableError(f"line {number}: table {t.name} again")
                    tables[t.name] = t
                    order_tables.append(t)
                    current = t
                else:
                    raise TableError(f"line {number}: unknown line {words[0]!r}")
                continue
            body = line.strip()
            if isinstance(current, Enum):
                words = shlex.split(body)
                if words[0] != 'text' or len(words) < 2:
                    raise TableError(f"line {number}: text <Function> \"<text>\" ...")
                if len(words) - 2 != len(current.values):
                    raise TableError(f"line {number}: {words[1]} of {current.name} needs one text per value")
                if words[1] not in ('ToString', 'ToValue'):
                    raise TableError(f"line {number}: text function ToString or ToValue")
                current.texts[words[1]] = words[2:]
            elif isinstance(current, Klass):
                if body.startswith('method '):
                    current.methods.append(body[len('method '):])
                    continue
                words = body.split()
                if words[0] == 'field':
                    if len(words) != 3 or words[2] not in SIMPLE:
                        raise TableError(f"line {number}: field <name> <simple kind>")
                    current.fields.append((words[1], words[2]))
                    continue
                name, kind = words[0], words[1] if len(words) > 1 else ''
                rest = words[2:]
                arg = None
                if kind in ('object', 'list'):
                    if not rest:
                        raise TableError(f"line {number}: {kind} needs a class")
                    arg, rest = rest[0], rest[1:]
                initial, mode = None, None
                while rest:
                    if rest[0] == '=' and len(rest) >= 2:
                        initial, rest = rest[1], rest[2:]
                    elif rest[0] in ('setter', 'readonly', 'writeonly'):
                        mode, rest = rest[0], rest[1:]
                    else:
                        raise TableError(f"line {number}: unexpected {rest[0]!r}")
                if not IDENT.match(name):
                    raise TableError(f"line {number}: member name {name!r}")
                current.members.append(Member(name, kind, arg, initial, mode, number))
            elif isinstance(current, Table):
                words = body.split()
                name, ctype = words[0], words[1]
                rest = words[2:]
                if ctype not in COLUMN_TYPES:
                    raise TableError(f"line {number}: column type {ctype!r}")
                size = 0
                if ctype == 'text':
                    if not rest or not rest[0].isdigit():
                        raise TableError(f"line {number}: a text column needs its size")
                    size, rest = int(rest[0]), rest[1:]
                source, path = 'Membro', name
                if rest:
                    if rest[0] != '=' or len(rest) != 2:
                        raise TableError(f"line {number}: = <source>")
                    src = rest[1]
                    m = re.fullmatch(r'(ToString|ToValue|SimNao)\(([A-Za-z_.0-9]+)\)', src)
                    if src == 'none':
                        source, path = 'Nenhuma', ''
                    elif m:
                        source, path = m.group(1), m.group(2)
                    else:
                        path = src
                current.columns.append(Column(name, ctype, size, source, path, number))
            else:
                raise TableError(f"line {number}: an indented line outside a block")
    return order_enums, enums, order_classes, classes, order_tables


def check(order_enums, enums, order_classes, classes, order_tables):
    seen = {}
    for e in order_enums:
        for v in e.values:
            if not IDENT.match(v):
                raise TableError(f"line {e.line}: value {v!r}")
            if v in seen:
                raise TableError(f"line {e.line}: value {v} of {e.name} is also a value of {seen[v]}")
            seen[v] = e.name
    for k in order_classes:
        if k.base and k.base not in classes:
            raise TableError(f"line {k.line}: base class {k.base} unknown")
        names = set()
        for m in k.members:
            if m.name in names:
                raise TableError(f"line {m.line}: member {m.name} twice in {k.name}")
            names.add(m.name)
            if m.kind in SIMPLE or m.kind == 'texts':
                pass
            elif m.kind in ('object', 'list'):
                if m.arg not in classes:
                    raise TableError(f"line {m.line}: class {m.arg} unknown")
            elif m.kind in enums:
                if m.initial is not None and m.initial not in enums[m.kind].values:
                    raise TableError(f"line {m.line}: {m.initial} is no value of {m.kind}")
            else:
                raise TableError(f"line {m.line}: kind {m.kind!r}")
            if m.initial is not None and m.kind not in enums:
                raise TableError(f"line {m.line}: initial values are given for enumerations only")
            if m.mode in ('readonly', 'writeonly') and m.kind not in SIMPLE and m.kind not in enums:
                raise TableError(f"line {m.line}: {m.mode} is for simple members")


def effective(k, classes):
    """Members in JSON order: own first, then the base's not declared again."""
    own = list(k.members)
    if not k.base:
        return [(m, k) for m in own]
    names = {m.name for m in own}
    base = effective(classes[k.base], classes)
    result = []
    for m in own:
        hit = next(((bm, bk) for bm, bk in base if bm.name == m.name), None)
        if hit is None:
            result.append((m, k))
        elif hit[0].kind != m.kind:
            raise TableError(f"line {m.line}: {m.name} declared again with another kind")
        else:
            result.append(hit)
    result += [(bm, bk) for bm, bk in base if bm.name not in names]
    return result


def own_fields(k, classes):
    """The members a class holds itself (those declared again live in the base)."""
    if not k.base:
        return list(k.members)
    base_names = {m.name for m, _ in effective(classes[k.base], classes)}
    return [m for m in k.members if m.name not in base_names]


def sorted_classes(order_classes, classes):
    done, out = set(), []

    def visit(k, stack):
        if k.name in done:
            return
        if k.name in stack:
            raise TableError(f"line {k.line}: {k.name} owns itself")
        stack = stack | {k.name}
        deps = [k.base] if k.base else []
        deps += [m.arg for m in k.members if m.kind in ('object', 'list')]
        for d in deps:
            visit(classes[d], stack)
        done.add(k.name)
        out.append(k)

    for k in order_classes:
        visit(k, set())
    return out


def cpp_type(m, enums):
    if m.kind in SIMPLE:
        return SIMPLE[m.kind][0]
    if m.kind in enums:
        return m.kind
    if m.kind == 'object':
        return m.arg
    if m.kind == 'list':
        return f'TObjectList<{m.arg}>'
    if m.kind == 'texts':
        return 'std::vector<std::string>'
    raise AssertionError(m.kind)


def by_value(m):
    return m.kind in ('int', 'float', 'fixed', 'bool', 'date') or m.kind[0:3] == 'TVQ'


def q(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def header(order_enums, enums, classes_sorted, classes, order_tables):
    out = ['// Generated by gen_modelos.py from modelos.txt. Do not edit.',
           '#pragma once', '#include <cstdint>', '#include <istream>', '#include <memory>',
           '#include <sstream>', '#include <string>', '#include <string_view>', '#include <vector>', '',
           '#include "cloudclient/models/descricao.h"', '#include "cloudclient/models/lista.h"',
           '#include "cloudclient/models/tabela.h"', '#include "platform/datetime.h"',
           '#include "platform/money.h"', '', 'namespace vq {', '',
           '// The text forms of an enumeration: EnumInfo<E>::Dados() describes E.',
           'template <class E>', 'struct EnumInfo;', '']
    for e in order_enums:
        out.append(f'enum class {e.name} : uint8_t {{ {", ".join(e.values)} }};')
        out.append(f'template <>\nstruct EnumInfo<{e.name}> {{\n    static const TEnumeracao& Dados();\n}};')
        if 'ToValue' in e.texts:
            out.append(f'std::string_view ToValue({e.name} value);')
    out.append('')
    for k in classes_sorted:
        out.append(f'class {k.name};')
    out.append('')
    for k in classes_sorted:
        base = f' : public {k.base}' if k.base else ''
        out.append(f'class {k.name}{base} {{')
        out.append('public:')
        out.append('    // The members of the class, as the JSON engine and the data packets walk them.')
        out.append('    static const TClasseModelo& Descricao();')
        fields = []
        for m in own_fields(k, classes):
            t = cpp_type(m, enums)
            ret = k.name
            if m.mode == 'readonly':
                out.append(f'    {t} {m.name}() const;')
                continue
            if m.mode == 'writeonly':
                out.append(f'    {ret}& {m.name}({t} value);')
                continue
            if by_value(m):
                out.append(f'    {t} {m.name}() const {{ return {m.name}_; }}')
            else:
                out.append(f'    const {t}& {m.name}() const {{ return {m.name}_; }}')
                if m.kind in ('object', 'list', 'texts'):
                    out.append(f'    {t}& {m.name}() {{ return {m.name}_; }}')
            if m.mode == 'setter':
                out.append(f'    {ret}& {m.name}({t} value);')
            else:
                out.append(f'    {ret}& {m.name}({t} value) {{\n        {m.name}_ = std::move(value);\n'
                           f'        return *this;\n    }}')
            init = ''
            if m.kind in enums:
                init = f' = {m.kind}::{m.initial or enums[m.kind].values[0]}'
            elif m.kind in ('int', 'float', 'date'):
                init = ' = 0'
            elif m.kind == 'bool':
                init = ' = false'
            fields.append(f'    {t} {m.name}_{init};')
        for name, kind in k.fields:
            fields.append(f'    {SIMPLE[kind][0]} {name}_{{}};')
        for method in k.methods:
            out.append(f'    {method}')
        out.append(f'    bool operator==(const {k.name}&) const = default;')
        if fields:
            out.append('')
            out.append('private:')
            out += fields
        out.append('};')
        out.append('')
    out.append('// The data packets of the listings (models/tabela.h).')
    for t in order_tables:
        out.append(f'const TDefinicaoTabela& Tabela{t.name}();')
    out += ['', '}  // namespace vq', '']
    return '\n'.join(out)


def accessor(m, owner, enums):
    """The designated initialiser of a member's accessors."""
    cast_c = f'static_cast<const {owner}*>(o)'
    cast = f'static_cast<{owner}*>(o)'
    get = m.mode != 'writeonly'
    put = m.mode != 'readonly'
    n = m.name
    if m.kind in SIMPLE:
        t, _, union = SIMPLE[m.kind]
        if m.kind == 'text':
            g = f'[](const void* o) -> const std::string& {{ return {cast_c}->{n}(); }}' if get else 'nullptr'
            s = f'[](void* o, std::string&& v) {{ {cast}->{n}(std::move(v)); }}' if put else 'nullptr'
        else:
            vt = 'double' if m.kind == 'date' else t
            g = f'[](const void* o) -> {vt} {{ return {cast_c}->{n}(); }}' if get else 'nullptr'
            s = f'[](void* o, {vt} v) {{ {cast}->{n}(v); }}' if put else 'nullptr'
        return f'.acesso = {{.{union} = {{{g}, {s}}}}}'
    if m.kind in enums:
        g = f'[](const void* o) -> int {{ return static_cast<int>({cast_c}->{n}()); }}' if get else 'nullptr'
        s = f'[](void* o, int v) {{ {cast}->{n}(static_cast<{m.kind}>(v)); }}' if put else 'nullptr'
        return f'.acesso = {{.enumeracao = {{{g}, {s}}}}}'
    if m.kind == 'object':
        return (f'.acesso = {{.objeto = {{[](const void* o) -> const void* {{ return &{cast_c}->{n}(); }}, '
                f'[](void* o) -> void* {{ return &{cast}->{n}(); }}}}}}')
    if m.kind == 'list':
        return (f'.acesso = {{.lista = {{[](const void* o) {{ return {cast_c}->{n}().Count(); }}, '
                f'[](const void* o, int i) -> const void* {{ return &{cast_c}->{n}()[i]; }}, '
                f'[](void* o) -> void* {{ return &{cast}->{n}().Add(); }}}}}}')
    if m.kind == 'texts':
        return (f'.acesso = {{.textos = {{[](const void* o) {{ return static_cast<int>({cast_c}->{n}().size()); }}, '
                f'[](const void* o, int i) -> const std::string& {{ return {cast_c}->{n}()[static_cast<std::size_t>(i)]; }}, '
                f'[](void* o, std::string&& v) {{ {cast}->{n}().push_back(std::move(v)); }}}}}}')
    raise AssertionError(m.kind)


def kind_name(m, enums):
    if m.kind in SIMPLE:
        return SIMPLE[m.kind][1]
    if m.kind in enums:
        return 'Enumeracao'
    return {'object': 'Objeto', 'list': 'Lista', 'texts': 'Textos'}[m.kind]


def resolve_path(t, col, classes, enums):
    """The members a column's path goes through, checked; returns the last member."""
    k = classes.get(t.klass)
    if k is None:
        raise TableError(f"line {t.line}: class {t.klass} unknown")
    parts = col.path.split('.')
    member = None
    for i, part in enumerate(parts):
        member = next((m for m, _ in effective(k, classes) if m.name == part), None)
        if member is None:
            raise TableError(f"line {col.line}: {k.name} has no member {part}")
        if i < len(parts) - 1:
            if member.kind != 'object':
                raise TableError(f"line {col.line}: {part} is no owned object")
            k = classes[member.arg]
    return member


def check_column(t, col, member, enums):
    kind = member.kind
    bad = lambda why: TableError(f"line {col.line}: column {col.name}: {why}")
    if col.source in ('ToString', 'ToValue'):
        if kind not in enums:
            raise bad(f"{col.source} of a member that is no enumeration")
        if col.source == 'ToValue' and 'ToValue' not in enums[kind].texts:
            raise bad(f"{kind} has no ToValue texts")
        if col.ctype != 'text':
            raise bad("an enumeration text goes into a text column")
    elif col.source == 'SimNao':
        if kind != 'bool' or col.ctype != 'text':
            raise bad("SimNao takes a bool into a text column")
    else:
        allowed = {'text': {'text'} | set(enums), 'float': {'float', 'fixed', 'int'},
                   'currency': {'fixed', 'float'}, 'datetime': {'date'}, 'boolean': {'bool'},
                   'integer': {'int'}}[col.ctype]
        if kind not in allowed:
            raise bad(f"a {kind} member does not go into a {col.ctype} column")


def source(order_enums, enums, classes_sorted, classes, order_tables):
    out = ['// Generated by gen_modelos.py from modelos.txt. Do not edit.',
           '#include "cloudclient/models/modelos.h"', '', '#include <utility>', '', 'namespace vq {', '',
           'namespace {', '']
    for e in order_enums:
        vals = ', '.join(q(v) for v in e.values)
        out.append(f'constexpr std::string_view kValores_{e.name}[] = {{{vals}}};')
        for fn in ('ToString', 'ToValue'):
            if fn in e.texts:
                out.append(f'constexpr std::string_view k{fn}_{e.name}[] = {{{", ".join(q(v) for v in e.texts[fn])}}};')
    out.append('')
    for e in order_enums:
        ts = f'kToString_{e.name}' if 'ToString' in e.texts else 'std::span<const std::string_view>{}'
        tv = f'kToValue_{e.name}' if 'ToValue' in e.texts else 'std::span<const std::string_view>{}'
        out.append(f'const TEnumeracao kEnum_{e.name}{{{q(e.name)}, kValores_{e.name}, {ts}, {tv}}};')
    out += ['', '}  // namespace', '']
    for e in order_enums:
        out.append(f'const TEnumeracao& EnumInfo<{e.name}>::Dados() {{ return kEnum_{e.name}; }}')
        if 'ToValue' in e.texts:
            out.append(f'std::string_view ToValue({e.name} value) {{ return kToValue_{e.name}[static_cast<std::size_t>(value)]; }}')
    out.append('')
    out.append('const TEnumeracao* const kEnumeracoes[] = {')
    out += [f'    &kEnum_{e.name},' for e in order_enums]
    out += ['};', '', 'std::span<const TEnumeracao* const> Enumeracoes() { return kEnumeracoes; }', '']

    for k in classes_sorted:
        members = effective(k, classes)
        out.append('namespace {')
        out.append(f'const TMembroModelo kMembros_{k.name}[] = {{')
        for m, _ in members:
            fields = [f'.nome = {q(m.name)}', f'.tipo = TTipoMembro::{kind_name(m, enums)}']
            if m.mode == 'writeonly':
                fields.append('.escrito = false')
            if m.mode == 'readonly':
                fields.append('.lido = false')
            if m.kind in enums:
                fields.append(f'.enumeracao = &kEnum_{m.kind}')
            if m.kind in ('object', 'list'):
                fields.append(f'.classe = &{m.arg}::Descricao')
            fields.append(accessor(m, k.name, enums))
            out.append('    {' + ',\n     '.join(fields) + '},')
        out.append('};')
        order = sorted(range(len(members)), key=lambda i: members[i][0].name.encode('utf-8'))
        out.append(f'const uint16_t kPorNome_{k.name}[] = {{{", ".join(str(i) for i in order)}}};')
        out.append('}  // namespace')
        out.append(f'const TClasseModelo& {k.name}::Descricao() {{')
        out.append(f'    static const TClasseModelo classe{{{q(k.name)}, kMembros_{k.name}, kPorNome_{k.name},')
        out.append(f'        []() -> void* {{ return new {k.name}(); }},')
        out.append(f'        [](void* o) {{ delete static_cast<{k.name}*>(o); }}}};')
        out.append('    return classe;')
        out.append('}')
        out.append('')
    out.append('namespace {')
    out.append('const TClasseModelo& (*const kClasses[])() = {')
    out += [f'    &{k.name}::Descricao,' for k in sorted(classes_sorted, key=lambda k: k.line)]
    out.append('};')
    out.append('}  // namespace')
    out += ['', 'std::span<const TClasseModelo* const> ClassesModelo() {',
            '    static const std::vector<const TClasseModelo*> todas = [] {',
            '        std::vector<const TClasseModelo*> v;',
            '        for (auto f : kClasses) v.push_back(&f());',
            '        return v;',
            '    }();',
            '    return todas;', '}', '']

    for t in order_tables:
        out.append('namespace {')
        cols = []
        for i, col in enumerate(t.columns):
            path = 'std::span<const std::string_view>{}'
            if col.source != 'Nenhuma':
                member = resolve_path(t, col, classes, enums)
                check_column(t, col, member, enums)
                parts = col.path.split('.')
                out.append(f'constexpr std::string_view kCaminho_{t.name}_{i}[] = {{{", ".join(q(p) for p in parts)}}};')
                path = f'kCaminho_{t.name}_{i}'
            cols.append(f'    {{{q(col.name)}, TTipoColuna::{COLUMN_TYPES[col.ctype]}, {col.size}, '
                        f'TFonteColuna::{col.source}, {path}}},')
        out.append(f'const TColunaTabela kColunas_{t.name}[] = {{')
        out += cols
        out.append('};')
        out.append('}  // namespace')
        out.append(f'const TDefinicaoTabela& Tabela{t.name}() {{')
        out.append(f'    static const TDefinicaoTabela tabela{{{q(t.name)}, &{t.klass}::Descricao, kColunas_{t.name}}};')
        out.append('    return tabela;')
        out.append('}')
        out.append('')
    out.append('namespace {')
    out.append('const TDefinicaoTabela& (*const kTabelas[])() = {')
    out += [f'    &Tabela{t.name},' for t in order_tables]
    out.append('};')
    out.append('}  // namespace')
    out += ['', 'std::span<const TDefinicaoTabela* const> DefinicoesTabela() {',
            '    static const std::vector<const TDefinicaoTabela*> todas = [] {',
            '        std::vector<const TDefinicaoTabela*> v;',
            '        for (auto f : kTabelas) v.push_back(&f());',
            '        return v;',
            '    }();',
            '    return todas;', '}', '', '}  // namespace vq', '']
    return '\n'.join(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        order_enums, enums, order_classes, classes, order_tables = parse(argv[1])
        check(order_enums, enums, order_classes, classes, order_tables)
        classes_sorted = sorted_classes(order_classes, classes)
        h = header(order_enums, enums, classes_sorted, classes, order_tables)
        c = source(order_enums, enums, classes_sorted, classes, order_tables)
    except TableError as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    os.makedirs(argv[2], exist_ok=True)
    gen_codes.write_if_changed(os.path.join(argv[2], 'modelos_generated.h'), h)
    gen_codes.write_if_changed(os.path.join(argv[2], 'modelos_generated.cpp'), c)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
