#pragma once
// A document as text, written straight from its tree with the bytes libxml2's save gives
// without declaration, without empty-element tags and in UTF-8, for the trees a signer
// writes out (elements, text, CDATA sections, comments and processing instructions); the
// rest is left to libxml2.
#include <string>

struct _xmlDoc;

namespace sefaz::sec {

// Appends the document's text to `saida` (each top-level node followed by a line break, as
// libxml2 writes it) and answers true. Answers false, leaving `saida` as it was, when the
// document holds what this writer does not write: a document type declaration, entity
// references, text written unescaped, text that is not UTF-8, a CDATA section holding
// "]]>" or a namespace URI with a quote.
bool TextoDoDocumento(const _xmlDoc* documento, std::string& saida);

}  // namespace sefaz::sec
