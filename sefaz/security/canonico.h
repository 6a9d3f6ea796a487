#pragma once
// Canonical XML 1.0 without comments of one element and everything below it, as it stands
// in its document (the namespaces in scope there on the element itself), written in one
// walk of that subtree. libxml2's canonicaliser asks a callback about every node of the
// whole document and looks each element's namespaces up through all its ancestors; this
// writes the same bytes from the subtree alone, for the trees a signer meets (elements,
// text, CDATA sections, comments and processing instructions) and leaves the rest to
// libxml2.
#include <string>

struct _xmlNode;

namespace sefaz::sec {

// Appends the canonical form of `elemento`'s subtree to `saida` and answers true. Answers
// false, leaving `saida` as it was, when the document holds what the canonical form would
// take from outside the subtree beyond the namespaces in scope (an xml: attribute on an
// ancestor), what libxml2 refuses (a relative namespace URI anywhere in the document), or
// nodes and namespace links this writer does not follow (entity references, an element
// whose namespace is not the one in scope for its prefix, twin attributes): then libxml2
// decides, as before.
bool CanonicoDoElemento(const _xmlNode* elemento, std::string& saida);

}  // namespace sefaz::sec
