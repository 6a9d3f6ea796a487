#pragma once
// How a note's stored XML is read back: the rule on the stored bytes, without the database
// (so that it can be tried on any bytes).
#include <string>
#include <string_view>

namespace app::data {

// True when the XML holds an XML-DSig `Signature` element (with or without a prefix).
bool XmlAssinado(std::string_view xml);

// The stored bytes as the program reads them. A signed note is never altered after signing: it
// keeps its bytes, less the line breaks before and after its root element (which reading a file
// as lines adds). From any other XML every LF and CR is removed.
std::string XmlComoGuardado(std::string xml);

}  // namespace app::data
