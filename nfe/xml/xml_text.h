#pragma once
// Functions over XML documents held as plain text: the declared encoding and the XML
// declaration, the UTF-8 byte-order mark, character references, the content of an element
// cut out by its name, and tag removal.
//
// A declaration is what begins a document, after a byte-order mark and blanks
// (nfe/xml/inicio_do_documento.h): only there is it looked for, removed or replaced. The same
// characters anywhere else are the document's content and reach the parser as they are: a
// signed note keeps every byte it was signed with.
//
// Texts are UTF-8. A "byte text" holds a document's encoded bytes; for a UTF-8 document
// the two are the same string. Where a function decodes, a document is read by the rule of
// nfe/xml/codificacao.h. Positions count from 1; searches are case-sensitive unless a
// function says otherwise. None of these functions raises, and none parses but
// RemoverDeclaracaoXml of every document, which asks the parser where each document ends.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text's declaration names the encoding UTF-8 within the text's first 50 characters
// ("encoding" before "utf-8", any case).
bool XmlEhUTF8(std::string_view texto);
bool PossuiBOM(std::string_view texto);
std::string RetirarBOM(std::string_view texto);
// The declaration that begins the text, or empty.
std::string ObterDeclaracaoXml(std::string_view texto);
// The text without the declaration that begins it; with todasOcorrencias, without the
// declarations that stand before each of its documents, one after another, as far as the
// notes collection finds them (nfe::xml::TDocumentosDoTexto); the rest stays as it is.
std::string RemoverDeclaracaoXml(std::string_view texto, bool todasOcorrencias = false);
// The declaration put in front when it is one ("<?...?>") and the text has none.
std::string InserirDeclaracaoXml(std::string_view texto, std::string_view declaracao);
// The text as every entry reads a document (nfe::xml::LerComoUmDocumento, the reading the notes
// collection makes of each document of a text), behind <?xml version="1.0" encoding="UTF-8"?>:
// what stands before the document and what is passed over after it (comments, instructions,
// a log line) left out, the document in UTF-8 read in the encoding the one rule gives it over
// its own bytes (what follows it never changes how it reads; a UTF-8 document keeps its bytes).
// Never raises, and loses nothing of a text that is not one document: where a further document
// or what may hide one follows, that rest is kept after it, read by its own bytes (UTF-8 as
// they are when valid, else Windows-1252); where no document reads at the start (an encoding
// the program does not read, bytes not of the one declared, no XML), the text after what stands
// before it is read by the rule, or, refused, by its bytes.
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
