#pragma once
// Whether a note's XML proves its authorisation. The text is read as an XML document, its
// elements found by the layout's namespace and their local names, never searched as text: a "<protNFe" anywhere in it proves nothing (a rejection's protocol,
// another note's protocol, a comment or an element text would all pass such a test). What
// proves it is a protNFe whose infProt names the note's own access key (the Id of the
// document's infNFe, without "NFe") with status 100 (authorised) or 150 (authorised late):
// what an nfeProc envelope of an authorised note holds.
//
// Shared by the services that store, import or upload authorised notes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::servicos {

// One protNFe of a document (its infProt values).
struct TProtocoloNota {
    std::string chNFe;
    int cStat = 0;  // 0 when absent or not a number
    std::string nProt;
    std::string xMotivo;
};

// What a note's XML says of itself.
struct TLeituraNota {
    std::string chave;                        // the first infNFe's Id without "NFe"; empty when none
    std::string tpAmb;                        // that infNFe's ide/tpAmb; empty when none
    std::vector<TProtocoloNota> protocolos;  // every protNFe, in document order
};

// Reads the text's document as every entry reads one (nfe::xml::TextoUtf8DoDocumento); nothing
// when it does not read as one well-formed document (no network, no DTD, no entities).
std::optional<TLeituraNota> LerNotaXml(std::string_view xml);

// The access key of the note the XML holds; empty when it holds none or is not XML.
std::string ChaveDoXml(std::string_view xml);

// The authorising protocol of the XML's own note: a protNFe whose chNFe is the note's key
// and whose status is authorised (TIbiraNFe::CstatAutorizado: 100 or 150); with `chave`, the
// note's key must also be that one. Nothing otherwise (not XML, no note, no such protocol).
std::optional<TProtocoloNota> ProtocoloAutorizacao(std::string_view xml, std::string_view chave = {});

// The same on a text already read.
std::optional<TProtocoloNota> ProtocoloAutorizacao(const TLeituraNota& leitura, std::string_view chave = {});

// True when ProtocoloAutorizacao finds one.
bool XmlAutorizado(std::string_view xml, std::string_view chave = {});

// Why the XML is not the authorised XML of the note `chave`; empty when it is. The reasons, in
// this order and joined by ", ": "XML ilegível" (not well-formed), "sem infNFe" (no note in
// it), "Id de outra chave (<key>)", "sem protNFe", "protNFe sem autorização desta chave" (a
// rejection's protocol, or another key's).
std::string MotivoXmlNaoAutorizado(std::string_view xml, std::string_view chave);

}  // namespace app::servicos
