#!/usr/bin/env python3
"""Turns the code tables (code_tables.txt) into C++: the scoped enumerations with their
value names, the indexed and lookup tables, the conversion functions and a catalogue of
the conversions by name.

    gen_codes.py <code_tables.txt> <output folder>

writes <output folder>/codes_generated.h and codes_generated.cpp (only when their text
changes, so an unchanged table does not rebuild its users). The format of the tables is
described at the top of code_tables.txt.
"""
import os
import re
import sys

NOT_SET = 255  # row value for "not set", outside the declared values


class TableError(Exception):
    pass


class Enum:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.values = []          # [(name, code or None)]
        self.tables = {}          # name -> [(ordinal, text)]
        self.convs = []           # [(direction, function, mechanism, table, as_type, line)]

    def ordinal(self, value, line):
        for i, (name, _) in enumerate(self.values):
            if name == value:
                return i
        raise TableError(f"line {line}: {value} is not a value of {self.name}")

    def code(self, ordinal, line):
        code = self.values[ordinal][1]
        if code is None:
            raise TableError(f"line {line}: {self.values[ordinal][0]} has no code")
        return code


class Cases:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.rows = []            # [(int, text)]


TOKEN = re.compile(r'\s*(?:"((?:[^"\\]|\\.)*)"|([^\s"#]+))')


def tokens(line):
    out = []
    pos = 0
    while True:
        m = TOKEN.match(line, pos)
        if not m:
            break
        if m.group(1) is not None:
            out.append(('text', m.group(1).replace('\\"', '"').replace('\\\\', '\\')))
        else:
            out.append(('word', m.group(2)))
        pos = m.end()
    rest = line[pos:].strip()
    if rest and not rest.startswith('#'):
        raise TableError(f"cannot read {rest!r}")
    return out


def parse(path):
    enums, cases = [], []
    current = None      # the Enum or Cases being filled
    section = None      # 'values', a table name, or 'cases'
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            try:
                toks = tokens(raw)
            except TableError as e:
                raise TableError(f"line {number}: {e}")
            if not toks:
                continue
            kinds = [k for k, _ in toks]
            words = [w for _, w in toks]
            head = words[0] if kinds[0] == 'word' else None
            if head == 'enum':
                if len(toks) != 2:
                    raise TableError(f"line {number}: enum <Type>")
                current = Enum(words[1], number)
                enums.append(current)
                section = 'values'
            elif head == 'cases':
                if len(toks) != 3 or words[2] != 'int':
                    raise TableError(f"line {number}: cases <Function> int")
                current = Cases(words[1], number)
                cases.append(current)
                section = 'cases'
            elif head == 'table':
                if not isinstance(current, Enum) or len(toks) != 2:
                    raise TableError(f"line {number}: table <name> inside an enum")
                if words[1] in current.tables:
                    raise TableError(f"line {number}: table {words[1]} given twice")
                current.tables[words[1]] = []
                section = words[1]
            elif head in ('write', 'read'):
                if not isinstance(current, Enum):
                    raise TableError(f"line {number}: {head} outside an enum")
                if len(toks) < 3:
                    raise TableError(f"line {number}: {head} <Function> <mechanism>")
                func, mech = words[1], words[2]
                rest = words[3:]
                as_type = None
                if len(rest) >= 2 and rest[-2] == 'as':
                    as_type = rest[-1]
                    rest = rest[:-2]
                if len(rest) > 1:
                    raise TableError(f"line {number}: too many words")
                table = rest[0] if rest else None
                allowed = {'write': ('indexed', 'lookup'), 'read': ('lookup', 'exact')}[head]
                if mech not in allowed:
                    raise TableError(f"line {number}: {head} is {' or '.join(allowed)}")
                if as_type and (head, mech) != ('write', 'indexed'):
                    raise TableError(f"line {number}: only an indexed writing gives another type")
                if mech == 'exact' and table:
                    raise TableError(f"line {number}: the exact reading runs over the codes of the values")
                current.convs.append((head, func, mech, table, as_type, number))
            elif section == 'values':
                if kinds[0] != 'word' or len(toks) > 2 or (len(toks) == 2 and kinds[1] != 'text'):
                    raise TableError(f'line {number}: <value> ["code"]')
                if not re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', words[0]):
                    raise TableError(f"line {number}: {words[0]} is not a name")
                if any(n == words[0] for n, _ in current.values):
                    raise TableError(f"line {number}: {words[0]} given twice")
                current.values.append((words[0], words[1] if len(toks) == 2 else None))
            elif section == 'cases':
                if len(toks) != 2 or kinds != ['word', 'text'] or not re.fullmatch(r'-?\d+', words[0]):
                    raise TableError(f'line {number}: <int> "text"')
                current.rows.append((int(words[0]), words[1]))
            elif section is not None:
                if kinds[0] != 'word' or len(toks) > 2 or (len(toks) == 2 and kinds[1] != 'text'):
                    raise TableError(f'line {number}: <value> ["text"]')
                if words[0] == str(NOT_SET):
                    if len(toks) != 2:
                        raise TableError(f"line {number}: a {NOT_SET} row needs its text")
                    current.tables[section].append((NOT_SET, words[1]))
                else:
                    ordinal = current.ordinal(words[0], number)
                    text = words[1] if len(toks) == 2 else current.code(ordinal, number)
                    current.tables[section].append((ordinal, text))
            else:
                raise TableError(f"line {number}: expected enum or cases")
    return enums, cases


def check(enums, cases):
    names = set()
    by_name = {}
    for e in enums:
        if e.name in names:
            raise TableError(f"line {e.line}: {e.name} given twice")
        names.add(e.name)
        by_name[e.name] = e
        if not e.values:
            raise TableError(f"line {e.line}: {e.name} has no values")
        if len(e.values) >= NOT_SET:
            raise TableError(f"line {e.line}: {e.name} has too many values")
        for t, rows in e.tables.items():
            if not rows:
                raise TableError(f"line {e.line}: table {t} of {e.name} is empty")
    for c in cases:
        if c.name in names:
            raise TableError(f"line {c.line}: {c.name} given twice")
        names.add(c.name)
    for e in enums:
        for direction, func, mech, table, as_type, line in e.convs:
            if table is not None and table not in e.tables:
                raise TableError(f"line {line}: {e.name} has no table {table}")
            if table is None:
                for i in range(len(e.values)):
                    e.code(i, line)
            elif mech == 'indexed':
                if [o for o, _ in e.tables[table]] != list(range(len(e.values))):
                    raise TableError(f"line {line}: table {table} must hold every value of {e.name} in order")
            if as_type == 'double':
                rows = texts_of(e, table)
                for text in rows:
                    try:
                        float(text)
                    except ValueError:
                        raise TableError(f"line {line}: {text!r} is not a number")
            elif as_type is not None:
                target = by_name.get(as_type)
                if target is None:
                    raise TableError(f"line {line}: no enum {as_type}")
                for text in texts_of(e, table):
                    target.ordinal(text, line)
    return by_name


def texts_of(e, table):
    if table is None:
        return [code for _, code in e.values]
    return [text for _, text in e.tables[table]]


def cpp_string(text):
    out = '"'
    for ch in text.encode('utf-8'):
        c = chr(ch)
        if c in '"\\':
            out += '\\' + c
        elif 32 <= ch < 127:
            out += c
        else:
            out += '\\x%02x""' % ch   # split the literal so a following hex digit stays apart
    return out + '"'


def cpp_double(text):
    return repr(float(text))


def generate(enums, cases, by_name, source_name):
    h = []
    c = []
    banner = f"// Generated by gen_codes.py from {source_name}: change the tables there, not this file."
    h += [banner, "#pragma once", "", "#include <array>", "#include <string>", "#include <string_view>", ""]
    h.append("// Enumerations, values in declaration order.")
    for e in enums:
        h.append(f"enum class {e.name} : int {{")
        h += [f"    {name}," for name, _ in e.values]
        h.append("};")
    h += ["", "namespace nfecodes {", "",
          "// The type name and the value names of an enumeration.",
          "template <class E>", "struct EnumInfo;", ""]
    for e in enums:
        n = len(e.values)
        h.append(f"template <>\nstruct EnumInfo<{e.name}> {{")
        h.append(f"    static constexpr std::string_view typeName = {cpp_string(e.name)};")
        h.append(f"    static constexpr std::array<std::string_view, {n}> names{{")
        h += [f"        {cpp_string(name)}," for name, _ in e.values]
        h.append("    };\n};")
    h += ["", "}  // namespace nfecodes", "", "// Conversions."]

    c += [banner, '#include "nfe/codes/codes.h"', "", "#include <iterator>", "#include <utility>", "", "namespace {", "",
          "using nfecodes::detail::Indexado;", ""]
    defs = []
    catalogue = []
    emitted_tables = set()

    def lookup_arrays(e, table):
        key = (e.name, table or '')
        base = f"k{e.name}_{table or 'valores'}"
        if key not in emitted_tables:
            emitted_tables.add(key)
            if table is None:
                rows = [(i, code) for i, (_, code) in enumerate(e.values)]
            else:
                rows = e.tables[table]
            c.append(f"constexpr std::string_view {base}_codigos[] = {{"
                     + ", ".join(cpp_string(t) for _, t in rows) + "};")
            c.append(f"constexpr int {base}_valores[] = {{" + ", ".join(str(o) for o, _ in rows) + "};")
        return f"{base}_codigos", f"{base}_valores"

    def indexed_texts(e, table):
        key = (e.name, table or '', 'idx')
        name = f"k{e.name}_{table or 'codigos'}_indice"
        if key not in emitted_tables:
            emitted_tables.add(key)
            c.append(f"constexpr std::string_view {name}[] = {{"
                     + ", ".join(cpp_string(t) for t in texts_of(e, table)) + "};")
        return name

    seen_decls = set()
    for e in enums:
        for direction, func, mech, table, as_type, line in e.convs:
            T = e.name
            if direction == 'write' and mech == 'indexed' and as_type == 'double':
                arr = f"k{func}_valores"
                c.append(f"constexpr double {arr}[] = {{" + ", ".join(cpp_double(t) for t in texts_of(e, table)) + "};")
                decl = f"double {func}({T} value)"
                body = (f"    const auto i = static_cast<std::size_t>(value);\n"
                        f"    return i < std::size({arr}) ? {arr}[i] : 0.0;")
                wrap = (f"[](int v) -> std::string {{ return nfecodes::detail::TextoNumero({func}(static_cast<{T}>(v))); }}")
            elif direction == 'write' and mech == 'indexed' and as_type is not None:
                arr = f"k{func}_valores"
                c.append(f"constexpr {as_type} {arr}[] = {{"
                         + ", ".join(f"{as_type}::{t}" for t in texts_of(e, table)) + "};")
                decl = f"{as_type} {func}({T} value)"
                body = (f"    const auto i = static_cast<std::size_t>(value);\n"
                        f"    return i < std::size({arr}) ? {arr}[i] : {as_type}{{}};")
                wrap = (f"[](int v) -> std::string {{ return std::string(nfecodes::NomeValor({func}(static_cast<{T}>(v)))); }}")
            elif direction == 'write' and mech == 'indexed':
                arr = indexed_texts(e, table)
                decl = f"std::string {func}({T} value)"
                body = f"    return Indexado({arr}, static_cast<int>(value));"
                wrap = f"[](int v) -> std::string {{ return {func}(static_cast<{T}>(v)); }}"
            elif direction == 'write':
                codes, values = lookup_arrays(e, table)
                decl = f"std::string {func}({T} value)"
                body = f"    return EnumeradoToStr(static_cast<int>(value), {codes}, {values});"
                wrap = f"[](int v) -> std::string {{ return {func}(static_cast<{T}>(v)); }}"
            elif mech == 'lookup':
                codes, values = lookup_arrays(e, table)
                decl = f"{T} {func}(bool& ok, std::string_view s)"
                body = f"    return static_cast<{T}>(StrToEnumerado(ok, s, {codes}, {values}));"
                wrap = f"[](bool& ok, std::string_view s) {{ return static_cast<int>({func}(ok, s)); }}"
            else:
                arr = indexed_texts(e, None)
                decl = f"{T} {func}(std::string_view s)"
                body = (f"    return static_cast<{T}>(nfecodes::detail::LerExato(s, {arr}, "
                        f"nfecodes::EnumInfo<{T}>::typeName));")
                wrap = f"[](std::string_view s) {{ return static_cast<int>({func}(s)); }}"
            if decl in seen_decls:
                raise TableError(f"line {line}: {func} given twice")
            seen_decls.add(decl)
            h.append(decl + ";")
            defs.append(decl + " {\n" + body + "\n}\n")
            kind = {('write', 'indexed'): 'EscritaIndexada', ('write', 'lookup'): 'EscritaBusca',
                    ('read', 'lookup'): 'LeituraBusca', ('read', 'exact'): 'LeituraExata'}[(direction, mech)]
            slot = {'EscritaIndexada': 0, 'EscritaBusca': 0, 'LeituraBusca': 1, 'LeituraExata': 2}[kind]
            fields = ['nullptr', 'nullptr', 'nullptr']
            fields[slot] = wrap
            catalogue.append(f"    {{{cpp_string(func)}, {cpp_string(T)}, nfecodes::Conversao::{kind}, "
                             + ", ".join(fields) + "},")
    for cs in cases:
        arr = f"k{cs.name}_linhas"
        c.append(f"constexpr std::pair<int, std::string_view> {arr}[] = {{"
                 + ", ".join(f"{{{n}, {cpp_string(t)}}}" for n, t in cs.rows) + "};")
        decl = f"std::string {cs.name}(int codigo)"
        h.append(decl + ";")
        defs.append(decl + " {\n"
                    f"    for (const auto& [n, texto] : {arr})\n"
                    f"        if (n == codigo) return std::string(texto);\n"
                    f"    return {{}};\n}}\n")
        catalogue.append(f"    {{{cpp_string(cs.name)}, \"int\", nfecodes::Conversao::EscritaCasos, "
                         f"[](int v) -> std::string {{ return {cs.name}(v); }}, nullptr, nullptr}},")
    c += ["", "}  // namespace", ""] + defs
    c += ["namespace nfecodes {", "",
          "std::span<const Conversao> Catalogo() {",
          "    static const Conversao conversoes[] = {"] + catalogue + [
          "    };", "    return conversoes;", "}", "", "}  // namespace nfecodes", ""]
    h.append("")
    return "\n".join(h), "\n".join(c)


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, out_dir = argv[1], argv[2]
    try:
        enums, cases = parse(source)
        by_name = check(enums, cases)
        header, body = generate(enums, cases, by_name, os.path.basename(source))
    except TableError as e:
        print(f"{source}: {e}", file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, "codes_generated.h"), header)
    write_if_changed(os.path.join(out_dir, "codes_generated.cpp"), body)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
