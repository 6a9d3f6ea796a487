#!/usr/bin/env python3
"""Fails when code of nfe/ or sefaz/ looks for an XML element by searching a document's text.

The notes, their envelopes and the authority's answers are read on the parsed tree, by
namespace and local name: a text search for "<NFe xmlns" misses an NFe that inherits its
namespace, one for "<signature" misses a prefixed ds:Signature, and a cut by text loses the
namespaces a signature covers. What is flagged, in code (comments are skipped):
  - a search call (find, rfind, ReplaceAll, StartsWith, ...) given a literal that opens or
    closes a tag ("<NFe", "</", "<" + name), or names an element of the envelope or of the
    signature ("retEnviNFe", "SignatureMethod"), or an attribute as written ("Id=\\"");
  - a variable built from such a literal and then searched for;
  - a text lower-cased to be searched;
  - the text-based tag readers (ExtrairConteudoTag, TLeitor, ...) used on a document.
The units that are those text functions and the tag writer, which emits tags, are left out.
Run with the source folder as its argument; it first checks itself on the shapes the old
code had and on writers that must pass.
"""
import pathlib
import re
import sys

FOLDERS = ("nfe", "sefaz")
# The layout's text functions and the tag reader, and the tag writer's own trail of the
# groups it opened: they are what the rules below keep the rest of the code from using.
EXEMPT = {"nfe/xml/xml_text.cpp", "nfe/xml/xml_text.h", "nfe/xml/leitor.cpp", "nfe/xml/gerador.cpp",
          "nfe/xml/gerador.h"}

SEARCH = (r"\b(?:find|rfind|find_first_of|find_last_of|search|strstr|contains|starts_with|ends_with|"
          r"StartsWith|EndsWith|Contains|ContainsText|Pos|PosEx|ReplaceAll|ReplaceAllText|SubstituirTexto|"
          r"compare|count)\s*\(")
NAMES = ("infNFe", "nfeProc", "procNFe", "protNFe", "infProt", "infCanc", "infInut", "infEvento",
         "tpEvento", "nProt", "chNFe", "Signature", "SignedInfo", "SignatureMethod", "SignatureValue",
         "DigestValue", "X509Certificate", "Reference", "retEnviNFe", "retConsReciNFe", "retConsSitNFe",
         "procEventoNFe", "schemaLocation")
LITERAL = r'"((?:\\.|[^"\\])*)"'
KINDS = (
    # opens or closes a tag, or is only "<" or "</" (a tag put together with a name)
    (r"</?(?:[A-Za-z_].*)?", "searches the text for a tag"),
    (r"(?:</?)?(?:" + "|".join(NAMES) + r")(?:[^A-Za-z0-9_].*)?", "searches the text for an element's name"),
    (r'\s*[A-Za-z_][\w:]*\s*=\\".*', "searches the text for an attribute as written"),
)


def kind_of(code):
    """What the first literal of `code` that looks for XML stands for, or None."""
    for literal in re.finditer(LITERAL, code):
        for pattern, reason in KINDS:
            if re.fullmatch(pattern, literal.group(1), re.S):
                return reason
    return None


TEXT_READERS = r"\b(?:ExtrairConteudoTag|ExtrairConteudoPrimeiraTag|RetirarTags|ObterProximaTag|TLeitor|rExtrai|rCampo)\b"


def code_only(text):
    """The text with comments blanked out (strings and line breaks kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i)
            end = ")" + text[i + 2:k] + '"'
            j = text.find(end, k)
            j = n if j < 0 else j + len(end)
            out.append(text[i:j])
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            # a character literal says nothing here, and a quote in one would pair with a string's
            out.append(text[i:j + 1] if c == '"' else "'c'")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_arguments(code, start):
    """The text between the parenthesis that opens at `start` and the one that closes it."""
    depth, i = 0, start
    while i < len(code):
        if code[i] == '"':
            j = i + 1
            while j < len(code) and code[j] != '"':
                j += 2 if code[j] == "\\" else 1
            i = j
        elif code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return code[start + 1:i]
        i += 1
    return code[start + 1:]


def findings(code):
    """(line number, reason) of every place the code searches a document's text for a tag."""
    found = []

    def line_of(pos):
        return code.count("\n", 0, pos) + 1

    searched = []  # (position, arguments) of every search call
    for m in re.finditer(SEARCH, code):
        args = call_arguments(code, m.end() - 1)
        searched.append((m.start(), args))
        reason = kind_of(args)
        if reason:
            found.append((line_of(m.start()), reason))
    # a variable made from such a literal, then searched for
    for statement in re.finditer(r"[^;{}]+", code):
        text = statement.group(0)
        for d in re.finditer(r"\b([A-Za-z_]\w*)\s*=\s*([^=,;\n][^,;\n]*)", text):
            name, value = d.group(1), d.group(2)
            if not kind_of(value):
                continue
            for position, args in searched:
                if re.search(r"\b" + re.escape(name) + r"\b", args):
                    found.append((line_of(position), "searches the text for a tag built in '" + name + "'"))
    for m in re.finditer(r"\bLower\w*\s*\(", code):
        rest = code[m.end() - 1:]
        args = call_arguments(rest, 0)
        if re.match(r"\s*\.\s*(?:find|rfind|contains|starts_with)\s*\(", rest[len(args) + 2:]):
            found.append((line_of(m.start()), "searches a lower-cased text"))
    for m in re.finditer(TEXT_READERS, code):
        found.append((line_of(m.start()), "reads the document with a text-based tag reader"))
    return sorted(set(found))


# The shapes the old code had, each of which must be flagged, and code that must pass.
MUST_FLAG = [
    'const auto ini = nota.find("<NFe xmlns");',
    'const auto fim = nota.find("</NFe>", ini);',
    'bool XmlEstaAssinado(std::string_view xml) { return plat::LowerAscii(xml).find("<signature") != npos; }',
    'const std::string abre = "<" + g + " xmlns";\nif (const auto i = xml.find(abre); i != npos) {}',
    'const std::string abre = "<" + nome, fecha = "</" + nome;\nfor (auto i = texto.find(fecha); ;) {}',
    'const std::string abre = cancelada ? "<infCanc" : "<infProt";\nconst auto i = arquivo.find(abre);',
    'constexpr std::string_view marca = "Id=\\"NFe";\nconst auto p = nota.find(marca);',
    'ok = prot.XML_prot().find("<nProt>" + prot.nProt() + "</nProt>") != std::string::npos;',
    'prot = plat::ReplaceAll(prot, "<infProt>", "<infProt Id=\\"ID" + numero + "\\">");',
    'if (texto.find("retEnviNFe") != std::string::npos) {}',
    'for (std::size_t p = xml.find("SignatureMethod"); p != std::string::npos;) {}',
    'if (const std::size_t v = RetWS_.find("versao=\\""); v != std::string::npos) {}',
    'const std::size_t eventos = RetWS_.find("<procEventoNFe");',
    'RetWS_ = ExtrairConteudoPrimeiraTag(elementosResultado, RetornoWS_);',
    'TLeitor leitor;',
    'if (AXML.find("<infNFe") != std::string_view::npos) return TSchemaNFe::schNfe;',
]
MUST_PASS = [
    'return "<" + nome + ">" + conteudo + "</" + nome + ">";',
    'std::string x = "<Signature xmlns=\\"" + std::string(kNamespace) + "\\">";\nx += "</Signature>";\nreturn x;',
    'g.wGrupo("nfeProc versao=\\"" + Versao_ + "\\" xmlns=\\"" + ns + "\\"");',
    '// the old code looked for "<NFe xmlns" with nota.find("<NFe xmlns")',
    'for (std::size_t i = texto.find("<?xml"); i != std::string::npos; i = texto.find("<?xml", i)) {}',
    'const std::size_t inicio = texto.rfind(\'<\', fim - 1);',
    'if (local.find("://") != std::string::npos) continue;',
    'DadosMsg_ = "<enviNFe xmlns=\\"" + ns + "\\" versao=\\"" + v + "\\">" + notas + "</enviNFe>";',
]


def self_check():
    problems = []
    for sample in MUST_FLAG:
        if not findings(code_only(sample)):
            problems.append("not flagged: " + sample)
    for sample in MUST_PASS:
        if findings(code_only(sample)):
            problems.append("flagged: " + sample)
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    problems = self_check()
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".cc", ".hpp"):
                continue
            relative = path.relative_to(root).as_posix()
            if relative in EXEMPT:
                continue
            for line, reason in findings(code_only(path.read_text(encoding="utf-8", errors="replace"))):
                problems.append(f"{relative}:{line}: {reason}")
    for p in problems:
        print(p)
    if problems:
        print("Find XML elements on the parsed tree, by namespace and local name (nfe/xml/xml_document.h).")
        return 1
    print("no element of a document is found by searching its text")
    return 0


if __name__ == "__main__":
    sys.exit(main())
