#pragma once
// How a note's stored XML is read back: the rule on the stored bytes, without the database
// (so that it can be tried on any bytes).
//
// The stored text is read as the notes collection reads it (nfe::xml::TDocumentosDoTexto: what
// stands before the document, then the encoding the one rule gives it), and its line breaks are
// characters of that encoding: a CR or LF byte in UTF-8 and the single-byte code pages, a
// 2-byte unit in its order in UTF-16 (counted from where the document begins), never a byte of
// another character. What comes back stays in the stored encoding: the stored bytes, less
// breaks.
//
// - A signed note (an XML-DSig Signature element in its first document, found on the parsed
//   tree by namespace and local name) is never altered after signing: it keeps its bytes from
//   where its document begins (after the byte-order mark, blanks and declaration) through the
//   end tag of its root element, breaks and all; the breaks before and after go (reading a
//   file as lines adds them).
// - From any other text every break goes.
// - The stored text comes back unchanged when its first document cannot be read (a text that
//   is no XML, one over the size the loader takes, an encoding the program does not read, an
//   unknown declared encoding, bytes not of the declared encoding, a malformed declaration), or
//   when the text less its breaks does not read as the stored one does, its document the same
//   characters less those breaks (a break between an element's name and its first attribute,
//   inside a declaration, between the bytes that tell an encoding): the loader then reads the
//   note as stored, or refuses it with its own reason, its lines and columns those of the
//   stored text.
#include <string>
#include <string_view>

namespace app::data {

// True when the text's first document, read in its own encoding, holds an XML-DSig Signature
// element (with or without a prefix). False for a text whose first document cannot be read.
bool XmlAssinado(std::string_view xml);

// The stored bytes as the program reads them (the rule above).
std::string XmlComoGuardado(std::string xml);

}  // namespace app::data
