#pragma once
// libxml2's parse errors in the operator's words: a Portuguese sentence for each error code a
// malformed text gives (xmlParserErrors), libxml2's own message kept after it as detail, for
// whoever must find the spot in the file.
#include <string>
#include <string_view>

namespace nfe::xml {

// The lead of an error whose code has no sentence of its own.
inline constexpr const char* kXmlMalformado = "O XML está malformado";

// The Portuguese sentence of a libxml2 error code, without a final period; null for a code
// that has none.
const char* FraseDoErroDoParser(int codigo);
// " (libxml2: <mensagem>)": libxml2's message as detail after a sentence of ours, on one line
// (its line breaks made blanks); empty when the message is.
std::string DetalheDoLibxml2(std::string_view mensagem);
// "<sentence> (libxml2: <mensagem>)": the code's sentence (kXmlMalformado when it has none),
// then DetalheDoLibxml2.
std::string ErroDoParserEmPortugues(int codigo, std::string_view mensagem);

}  // namespace nfe::xml
