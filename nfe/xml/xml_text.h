#pragma once
// Functions over XML documents held as plain text: the declared encoding and the XML
// declaration, the UTF-8 byte-order mark, character references, the content of an element
// cut out by its name, and tag removal.
//
// A declaration is what stands at the start of a document: "<?xml" and a blank through its
// own "?>", which comes before any "<", after a byte-order mark and blanks (every character
// <= ' '). Only there is it looked for, removed or replaced. The same characters anywhere
// else (inside a CDATA section, a comment or a processing instruction) are the document's
// content and reach the parser as they are: a signed note keeps every byte it was signed with.
//
// Texts are UTF-8. A "byte text" holds a document's encoded bytes; for a UTF-8 document
// the two are the same string. Where a function decodes, a document is read in the encoding
// its declaration names, and, naming none, bytes that are not valid UTF-8 are read as
// Windows-1252. Positions count from 1; searches are case-sensitive unless a function says
// otherwise. None of these functions raises, and none parses but RemoverDeclaracaoXml of
// every document, which asks the parser where each document ends.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text's declaration names the encoding UTF-8 within the text's first 50 characters
// ("encoding" before "utf-8", any case).
bool XmlEhUTF8(std::string_view texto);
bool PossuiBOM(std::string_view texto);
std::string RetirarBOM(std::string_view texto);
// The declaration that begins the text, as a view into it; empty (no data) when none.
std::string_view DeclaracaoNoInicio(std::string_view texto);

// What stands before a document, where a text holds one after another (files joined, each
// with its own byte-order mark and declaration, or a copy saved after another): one rule for
// every reader of such a text.
struct TInicioDoDocumento {
    // Bytes before the document: byte-order marks, blanks and declarations, as many as follow
    // one another (an empty file joined in brings its own); between documents also comments
    // and processing instructions, which a file carries after its root or a program writes
    // between files. A UTF-16 document's byte-order mark is counted here too.
    std::size_t tamanho = 0;
    // Where a parser is handed a single document so that it reads what the text declares: the
    // last declaration (unless a byte-order mark follows it), else `tamanho`.
    std::size_t inicioDoParse = 0;
    // The encoding the document is in: the one the last declaration names (empty when it
    // names none or a byte-order mark follows it), or "UTF-16LE" / "UTF-16BE" when the
    // document begins with that byte-order mark or in that form ("<?" in UTF-16).
    std::string codificacao;
    // What follows begins as a declaration ("<?xml", "<?XML", ...) but is none: written in
    // another case, without a blank after its name, or without its "?>" before the next "<".
    bool declaracaoMalformada = false;
};
// At the start of a text (`entreDocumentos` false) only marks, blanks and declarations stand
// before the document: a comment there is the document's own, and a declaration after it
// stands where no document begins.
TInicioDoDocumento InicioDoDocumento(std::string_view texto, bool entreDocumentos);
// The encoding names read as UTF-8: none, "UTF-8" and "UTF8", in any case.
bool CodificacaoEhUtf8(std::string_view codificacao);
// Whether the text may hold the end tag of an element of that local name (with a prefix or
// not): for a text the parser could not read to its end, what it cannot tell. A text with
// NUL bytes (UTF-16 or UTF-32) cannot be read this way and may hold anything.
bool PodeConterFimDeElemento(std::string_view texto, std::string_view nome);
// The declaration that begins the text, or empty.
std::string ObterDeclaracaoXml(std::string_view texto);
// The text without the declaration that begins it; with todasOcorrencias, without the
// declarations that stand before each of its documents (InicioDoDocumento), one after
// another, as far as the parser finds them; the rest stays as it is.
std::string RemoverDeclaracaoXml(std::string_view texto, bool todasOcorrencias = false);
// The declaration put in front when it is one ("<?...?>") and the text has none.
std::string InserirDeclaracaoXml(std::string_view texto, std::string_view declaracao);
// A text that declares UTF-8 comes back unchanged; any other loses its byte-order mark and
// declaration and gets <?xml version="1.0" encoding="UTF-8"?> in front of its UTF-8 bytes:
// decoded from the encoding its declaration names, or, naming none (or one unknown, or bytes
// not of it), UTF-8 as it is when valid and Windows-1252 otherwise.
std::string ConverterXmlParaUTF8(std::string_view texto);
// A byte text that declares UTF-8 is decoded (bytes that are not valid UTF-8 read as
// Windows-1252) and loses its declaration; any other comes back unchanged.
std::string ConverterXmlParaNativo(std::string_view texto);

// bReverse false escapes & < > " ' (as &amp; &lt; &gt; &quot; &#39;); true decodes those,
// &#45;, &apos; and the accented Portuguese letters, in a fixed order ("&amp;" first, so a
// doubly escaped "&amp;lt;" ends as "<"). Input and output are UTF-8 here whatever IsUTF8
// says: the flag chose between two string kinds that are one and the same in this program.
std::string ParseTextoXml(std::string_view aStr, bool bReverse = false, bool isUTF8 = true);
std::string SubstituirTexto(std::string_view texto, std::string_view antigo, std::string_view novo);
// Numeric (decimal or hexadecimal, any code point) and named references replaced by their
// characters; unknown names and references that do not convert stay as written.
std::string DecodificarEntidadesHtml(std::string_view texto);
// The character of one named reference such as "&eacute;"; the reference itself when the
// name is unknown ("&nbsp;" gives a plain blank).
std::string ObterCaractereEntidade(std::string_view referencia);
// A CDATA section loses its markers (nothing else decoded); otherwise the five XML
// entities and the hexadecimal references are decoded. The result is trimmed.
std::string DecodificarConteudoXml(std::string_view texto);

// The content (or, with mantemChave, the whole element) of the first element named
// `chave`; with permitePrefixo an element written with a namespace prefix is found too;
// with ignorarCaixa letter case is ignored. Empty when not found.
std::string ExtrairConteudoTag(std::string_view texto, std::string_view chave, bool mantemChave = false,
                               bool permitePrefixo = true, bool ignorarCaixa = true);
// The trimmed result of ExtrairConteudoTag for the first name that yields a non-empty one.
std::string ExtrairConteudoPrimeiraTag(const std::vector<std::string>& chaves, std::string_view texto,
                                       bool mantemChave = false, bool permitePrefixo = true,
                                       bool ignorarCaixa = true);
// The text with every "<...>" tag removed (a tag starts at the last "<" before its ">").
std::string RetirarTags(std::string_view texto);
// The next tag at or after `inicio` (lower-cased) and its position; empty and 0 when none.
std::string ObterProximaTag(std::string_view texto, int inicio, int& posicao);
